// flashtool: signs, packages, inspects and verifies flash images with the
// module's own code running on our host PEI foundation.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "Host/PeiFoundation.h"
#include "Host/VolumeBuilder.h"
#include "Peim/Guids.h"
#include "Peim/Layout/SignedImageLayout.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"

namespace {

// The built-in sample: a plain-layout buffer whose image holds two volumes,
// the second marked as excluded.
int RunDemo() {
  host::PeiFoundation foundation;
  const EFI_GUID other = host::MakeGuid(0x5A5A0001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1});
  host::Bytes code = host::VolumeBuilder().AddFile(host::RawFile(other, host::Bytes(300, 0x11))).Build();
  host::Bytes data = host::VolumeBuilder()
                         .AddFile(host::RawFile(gExcludedVolumeFileGuid, {}))
                         .AddFile(host::RawFile(other, host::Bytes(500, 0x22)))
                         .Build();
  host::Bytes buffer = code;
  buffer.insert(buffer.end(), data.begin(), data.end());
  buffer.resize(buffer.size() + PLAIN_SIGNATURE_SIZE, 0);

  UINTN io = 0, il = 0, so = 0, sl = 0;
  EFI_STATUS status = ResolveSignedImageLayout(buffer.data(), buffer.size(), &io, &il, &so, &sl);
  std::printf("layout: status 0x%llx, image [%zu, +%zu), signature [%zu, +%zu)\n",
              (unsigned long long)status, (size_t)io, (size_t)il, (size_t)so, (size_t)sl);
  status = BlankExcludedVolume(buffer.data() + io, il);
  std::printf("excluded volume: %s (volume at offset %zu blanked: first byte now 0x%02X)\n",
              status == EFI_SUCCESS ? "found" : "not found", code.size(), buffer[code.size()]);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"flashtool: sign, package, inspect and verify signed flash images"};
  app.require_subcommand(1);
  CLI::App *demo = app.add_subcommand("demo", "Run the embedded sample");
  CLI11_PARSE(app, argc, argv);
  if (demo->parsed()) {
    return RunDemo();
  }
  return 0;
}
