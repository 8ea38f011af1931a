// SPDX-License-Identifier: BSD-2-Clause-Patent
// Writes the small seed corpora of the fuzz harnesses, made with the
// project's own volume builder and signer, into Fuzz/corpus/<harness>/.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Host/VolumeBuilder.h"
#include "Peim/Guids.h"
#include "Peim/Layout/SignedImageLayout.h"

namespace {

using host::Bytes;
namespace fs = std::filesystem;

fs::path gRoot;

void Write(const std::string &harness, const std::string &name, const Bytes &bytes) {
  fs::create_directories(gRoot / harness);
  std::ofstream(gRoot / harness / name, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Le16(size_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

const EFI_GUID kOther = host::MakeGuid(0x0F0F0F0F, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10});

// Small volumes (512-byte blocks) so the seeds stay small.
Bytes SmallVolume(bool marked, size_t payload) {
  host::VolumeBuilder b;
  b.SetBlockSize(512);
  if (marked) b.AddFile(host::RawFile(gExcludedVolumeFileGuid, {}));
  b.AddFile(host::RawFile(kOther, Bytes(payload, 0x42)));
  return b.Build();
}

Bytes Block(const CHAR8 *marker, uint32_t area, const Bytes &data) {
  Bytes header(24, 0);
  std::copy(marker, marker + 16, header.begin());
  for (int i = 0; i < 4; ++i) header[16 + i] = uint8_t(area >> (8 * i));
  for (int i = 0; i < 4; ++i) header[20 + i] = uint8_t(data.size() >> (8 * i));
  return Cat({header, data});
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds CORPUS_DIRECTORY\n";
    return 2;
  }
  gRoot = argv[1];
  const Bytes mz = {'M', 'Z', 0, 0};
  const Bytes image = Cat({SmallVolume(false, 300), SmallVolume(true, 100)});

  Write("layout", "plain", Cat({image, Bytes(256, 0x5A)}));
  Write("layout", "marked",
        Cat({mz, Block(gImageBlockMarker, 0, Bytes(64, 1)),
             Block(gCertificateBlockMarker, 256, Bytes(256, 2))}));
  Write("layout", "marked-128",
        Cat({mz, Block(gCertificateBlockMarker, 200, Bytes(128, 2)),
             Block(gImageBlockMarker, 9, Bytes(10, 1))}));
  Write("layout", "marked-no-certificate", Cat({mz, Block(gImageBlockMarker, 0, Bytes(64, 1))}));

  Bytes message(1000);
  for (size_t i = 0; i < message.size(); ++i) message[i] = uint8_t(i * 31 + 7);
  Write("hash", "thousand-bytes", Cat({Bytes{7}, message}));
  Write("hash", "empty", Bytes{0});

  Write("blank", "marked-volume", SmallVolume(true, 40));
  Write("blank", "two-volumes", image);
  host::VolumeBuilder outer;
  outer.SetBlockSize(512)
      .AddFile(host::RawFile(kOther, Bytes(24, 1)))
      .AddFile(host::VolumeImageFile(kOther, SmallVolume(true, 8)));
  Write("blank", "nested", outer.Build());

  // Regions built to make the rule's walk quadratic (joined chains, and two
  // chains that never meet, which the sweep decides), with a marker.
  Bytes tiled = host::TiledVolumeHeaders(64 << 10, 32 << 10);
  Write("blank", "tiled", tiled);
  std::copy_n(reinterpret_cast<const uint8_t *>(&gExcludedVolumeFileGuid), 16,
              tiled.begin() + (48 << 10) + 24);
  Write("blank", "tiled-marker", tiled);
  Bytes interleaved = host::InterleavedChainHeaders(64 << 10, 32 << 10);
  Write("blank", "interleaved", interleaved);
  std::copy_n(reinterpret_cast<const uint8_t *>(&gExcludedVolumeFileGuid), 16,
              interleaved.begin() + (48 << 10) + 50);
  Write("blank", "interleaved-marker", interleaved);
  {
    // A run of files of one Size, among them a name that begins as the
    // marker's, and the marker after them.
    host::VolumeBuilder run;
    run.SetBlockSize(512);
    EFI_GUID nearMarker = gExcludedVolumeFileGuid;
    reinterpret_cast<uint8_t *>(&nearMarker)[9] ^= 0x20;
    for (int i = 0; i < 32; ++i)
      run.AddFile(host::RawFile(i == 20 ? nearMarker : kOther, Bytes(16, 0x33)));
    run.AddFile(host::RawFile(gExcludedVolumeFileGuid, {}));
    Write("blank", "run-of-sizes", run.Build());
  }

  Bytes keyVolume = host::VolumeBuilder()
                        .SetBlockSize(512)
                        .AddFile(host::RawFile(kOther, Bytes(10, 3)))
                        .AddFile(host::RawFile(gImageSigningKeyFileGuid, Bytes(256, 0xC1)))
                        .Build();
  Bytes other = SmallVolume(false, 50);
  Write("keysearch", "key-in-second",
        Cat({Le16(other.size()), other, Le16(keyVolume.size()), keyVolume}));
  Write("keysearch", "no-key", Cat({Le16(other.size()), other}));

  // Firmware images as verify --firmware reads them: erased flash, then the
  // key's volume with an extended header and another volume; and a volume
  // whose extended header's size wraps a 32-bit sum to 16 bytes before it.
  Bytes named = host::VolumeBuilder()
                    .SetBlockSize(512)
                    .SetExtendedHeaderName(kOther)
                    .AddFile(host::RawFile(gImageSigningKeyFileGuid, Bytes(256, 0xC1)))
                    .Build();
  Write("firmware", "key-after-erased-flash", Cat({Bytes(64, 0xFF), named, other}));
  Bytes wrapping = named;
  const uint32_t wrappingSize = 0xFFFFFFA8;  // + ExtHeaderOffset 0x48 = 2^32 - 16
  std::copy_n(reinterpret_cast<const uint8_t *>(&wrappingSize), 4,
              wrapping.begin() + 0x48 + offsetof(EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize));
  Write("firmware", "regression-extended-header-wrap", wrapping);

  for (uint8_t choice = 0; choice < 8; ++choice) {
    Write("verify", "signed-" + std::to_string(choice),
          Cat({Bytes{1, choice}, Le16(image.size()), image, Bytes{0x10, 0x00, 0x01}}));
  }
  Write("verify", "raw", Cat({Bytes{0}, image, Bytes(256, 0x77)}));
  // Images holding the running firmware's volumes (RunningFirmwareImage.h),
  // signed with the other key: an excluded volume over the platform's key
  // volume's header, as the data of a checksummed file before its key file,
  // and in a file's data reaching over the next file's header.
  Write("verify", "running-over-key-volume-header", Bytes{3, 1, 4, 1, 0, 0, 0, 1, 0, 0, 2, 0});
  Write("verify", "running-in-checksummed-file", Bytes{3, 1, 0, 1, 3, 0, 1, 1, 1, 0, 0, 0, 2, 0});
  Write("verify", "running-over-next-file-header",
        Bytes{3, 1, 8, 1, 3, 0, 2, 1, 0, 0, 0, 40, 0x4E, 0, 0, 2, 0});

  // Import four numbers, then one of every operation.
  Bytes program;
  for (uint8_t reg = 0; reg < 4; ++reg) {
    program.push_back(uint8_t(reg << 4));
    program.push_back(uint8_t(10 + 20 * reg));
    for (int i = 0; i < 3 * (10 + 20 * reg); ++i) program.push_back(uint8_t(i * 37 + reg));
  }
  for (uint8_t op = 1; op < 12; ++op) {
    program.push_back(uint8_t(op | 0x40));
    program.push_back(0x41);
    program.push_back(0x00);
  }
  Write("bignum", "every-operation", program);

  // Crafted blocks for the fixed 1024-bit key (mode 1): a DigestInfo block, a
  // bare one, and a lone-01 start.
  Bytes digest(32, 0xD5);
  const Bytes prefix = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                        0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  auto block = [&](Bytes start, const Bytes &payload) {
    Bytes b = start;
    b.resize(128 - payload.size() - 1, 0xFF);
    b.push_back(0);
    return Cat({b, payload});
  };
  Write("rsa", "digestinfo", Cat({Bytes{1, 0}, digest, block({0, 1}, Cat({prefix, digest}))}));
  Write("rsa", "bare", Cat({Bytes{1, 0}, digest, block({0, 1}, digest)}));
  Write("rsa", "lone-01", Cat({Bytes{1, 0}, digest, block({1}, Cat({prefix, digest}))}));
  Write(
      "rsa", "arbitrary-key",
      Cat({Bytes{0, 1}, Bytes(20, 0x11), Le16(64), Bytes(64, 0xEB), Bytes{1, 3}, Bytes(64, 0x22)}));
  return 0;
}
