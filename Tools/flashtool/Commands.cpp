// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tools/flashtool/Commands.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <stdexcept>

#include "Host/ModuleRunner.h"
#include "Peim/Guids.h"
#include "Peim/Layout/SignedImageLayout.h"
#include "Peim/Verify/VerifySteps.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"
#include "Tools/flashtool/FirmwareFiles.h"
#include "Tools/flashtool/KeyPolicy.h"
#include "Tools/flashtool/PeImage.h"
#include "Tools/flashtool/Report.h"

namespace flashtool {
namespace {

using host::ModuleExponent;

KeyUse UseFor(Layout layout) {
  return layout == Layout::kPlain ? KeyUse::kPlainSignature : KeyUse::kMarkedSignature;
}

const char *DigestName(host::Digest d) { return d == host::Digest::kSha256 ? "sha256" : "sha1"; }

Report KeyReport(const host::RsaKey &key, const std::string &location) {
  return Report()
      .Add("location", "from", location)
      .Add("bits", "bits", uint64_t(ModulusBits(key)))
      .Add("exponent", "exponent", uint64_t(PublicExponent(key)))
      .Add("fingerprint", "modulus SHA-256", ModulusFingerprint(key));
}

void AddLayout(Report &report, const LayoutReport &layout) {
  report.Add("layout", "layout", layout.marked ? "marked" : "plain")
      .Add("image_region", "image region", Extent(layout.imageOffset, layout.imageLength))
      .Add("signature_region", "signature region",
           Extent(layout.signatureOffset, layout.signatureLength));
}

Bytes ImageRegion(const Bytes &buffer, const LayoutReport &layout) {
  return Bytes(buffer.begin() + std::ptrdiff_t(layout.imageOffset),
               buffer.begin() + std::ptrdiff_t(layout.imageOffset + layout.imageLength));
}

// The excluded volume, its offset in the image region (as the module
// blanks it) or absent.
void AddExcludedVolume(Report &report, const Bytes &region) {
  if (auto excluded = FindExcludedVolume(region)) {
    report.Add("excluded_volume", "excluded volume (hashed as 0xFF, offset in the image region)",
               Extent(excluded->offset, excluded->length));
  } else {
    report.Add("excluded_volume", "excluded volume", Absent{});
  }
}

Report MemoryReport(const host::MemoryUsage &usage) {
  return Report()
      .Add("pool_bytes", "pool bytes", usage.poolBytes)
      .Add("pool_allocations", "pool allocations", usage.poolAllocations)
      .Add("pages", "pages", usage.pages);
}

host::MemoryUsage Difference(const host::MemoryUsage &after, const host::MemoryUsage &before) {
  return {after.poolAllocations - before.poolAllocations, after.poolBytes - before.poolBytes,
          after.pageAllocations - before.pageAllocations, after.pages - before.pages};
}

// A foundation holding the key as a firmware volume, with the module
// dispatched on it.
struct KeyedModule {
  explicit KeyedModule(const host::RsaKey &key) {
    foundation.SetFillNewMemory(false);
    foundation.AddVolume(KeyFile(key.Modulus(), KeyFormat::kFv));
    ppi = host::DispatchModule(foundation);
    if (ppi == nullptr) throw std::runtime_error("the module did not install its PPI");
  }
  EFI_STATUS Verify(const Bytes &buffer) {
    return host::CallVerify(foundation, *ppi, buffer).status;
  }
  host::PeiFoundation foundation;
  const FLASH_IMAGE_VERIFY_PPI *ppi = nullptr;
};

// The refusals that protect a release from a slip: nothing to sign, or a
// signature already in place.
void RefuseSurprisingImage(const Bytes &image, const std::string &path, const SignOptions &options,
                           const host::RsaKey *key, bool force) {
  if (force) return;
  if (image.empty()) throw FileError(path, "the image is empty (--force signs it anyway)");
  if (options.layout == Layout::kMarked && ContainsBlockMarker(image)) {
    throw FileError(path,
                    "the image already holds a block marker of the marked layout: it looks signed "
                    "(--force signs it anyway)");
  }
  if (options.layout == Layout::kPlain && key != nullptr && image.size() > PLAIN_SIGNATURE_SIZE &&
      KeyedModule(*key).Verify(image) == EFI_SUCCESS) {
    throw FileError(
        path,
        "the image already carries a signature this key verifies; signing it again would "
        "append a second one (--force signs it anyway)");
  }
}

// The offset of a firmware volume (valid header) that starts in the plain
// layout's image region and runs into its signature region: a buffer so
// cut is an unsigned image, its last 256 bytes part of that volume.
std::optional<size_t> VolumeAcrossSignature(const Bytes &buffer, const LayoutReport &layout) {
  if (layout.marked) return std::nullopt;
  const uint8_t signature[4] = {'_', 'F', 'V', 'H'};
  const size_t signatureAt = offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature);
  auto it = buffer.begin();
  while ((it = std::search(it, buffer.end(), signature, signature + 4)) != buffer.end()) {
    size_t at = size_t(it - buffer.begin());
    ++it;
    if (at < signatureAt || (at - signatureAt) % 8 != 0) continue;
    const size_t start = at - signatureAt;
    EFI_FIRMWARE_VOLUME_HEADER header;
    if (start + sizeof header > buffer.size()) continue;
    std::memcpy(&header, buffer.data() + start, sizeof header);
    if (header.HeaderLength < sizeof header || start + header.HeaderLength > buffer.size() ||
        host::VolumeHeaderChecksum(buffer.data() + start, header.HeaderLength) != 0) {
      continue;
    }
    const uint64_t end = start + header.FvLength;
    if (start < layout.imageLength && end > layout.imageLength && end <= buffer.size())
      return start;
  }
  return std::nullopt;
}

// The service's refusal in words, where the status and what we know tell.
std::string WhyRefused(EFI_STATUS status, const LayoutReport &layout,
                       const std::optional<Bytes> &keyFile) {
  if (!keyFile) {
    return "no key file: the firmware holds no RAW file named gImageSigningKeyFileGuid that the "
           "module can read";
  }
  if (layout.status != EFI_SUCCESS) return "layout: the buffer " + layout.reason;
  if (std::string problem = ModulusProblem(*keyFile); !problem.empty()) {
    return "key file: " + problem;
  }
  if (status == EFI_OUT_OF_RESOURCES) return "the module ran out of PEI memory";
  return "signature: it does not verify under the key (a changed signed byte, another key, or a "
         "digest other "
         "than SHA-256 and SHA-1)";
}

// The module's own key search on the foundation: the key file's data, or
// nothing.
std::optional<Bytes> KeyFileData() {
  const UINT8 *contents = nullptr;
  UINTN length = 0;
  if (FindSigningKeyFile(&contents, &length) != EFI_SUCCESS) return std::nullopt;
  return Bytes(contents, contents + length);
}

std::string Sha256Hex(const Bytes &data) {
  return Hex(host::OpenSslDigest(host::Digest::kSha256, data.data(), data.size()));
}

void LoadFirmware(host::PeiFoundation &foundation, const VerifyArguments &arguments,
                  Report &report) {
  if (arguments.firmware.has_value() == arguments.publicKey.has_value()) {
    throw std::runtime_error("give exactly one of --firmware and --key");
  }
  if (arguments.firmware) {
    if (foundation.AddVolumesFromImage(ReadFile(*arguments.firmware)) == 0) {
      throw FileError(*arguments.firmware, "no firmware volume found");
    }
    return;
  }
  host::RsaKey key = LoadKey(*arguments.publicKey);
  CheckKeyPolicy(key, KeyUse::kKeyFile, arguments.publicKey->location);
  report.Add("key", "key", KeyReport(key, arguments.publicKey->location));
  foundation.AddVolume(KeyFile(key.Modulus(), KeyFormat::kFv));
}

std::string Describe(const host::MemoryUsage &usage) {
  return std::to_string(usage.poolBytes) + " pool bytes in " +
         std::to_string(usage.poolAllocations) + " allocations, " + std::to_string(usage.pages) +
         " pages";
}

}  // namespace

host::RsaKey LoadKey(const KeyArguments &key) {
  host::KeySource source{key.location, std::nullopt, key.pkcs11Module, std::nullopt};
  if (key.pinSource) source.secret = ReadSecret(*key.pinSource);
  try {
    host::RsaKey loaded = host::RsaKey::Load(source);
    if (source.secret) WipeSecret(*source.secret);
    return loaded;
  } catch (...) {
    if (source.secret) WipeSecret(*source.secret);
    throw;
  }
}

int RunSign(const SignArguments &arguments, std::ostream &out) {
  host::RsaKey key = LoadKey(arguments.key);
  if (!key.IsPrivate()) throw FileError(arguments.key.location, "signing needs a private key");
  CheckKeyPolicy(key, UseFor(arguments.options.layout), arguments.key.location);
  std::vector<std::string> inputs = {arguments.image, arguments.key.location};
  if (arguments.container) inputs.push_back(*arguments.container);
  RefuseOutputThatIsAnInput(arguments.output, inputs);
  Bytes image = ReadFile(arguments.image);
  SignOptions options = arguments.options;
  if (arguments.container) options.container = ReadFile(*arguments.container);
  RefuseSurprisingImage(image, arguments.image, options, &key, arguments.force);
  Bytes signedImage;
  try {
    signedImage = SignImage(image, key, options);
  } catch (const FileError &) {
    throw;
  } catch (const std::runtime_error &e) {
    throw FileError(arguments.image, e.what());
  }
  WriteFileAtomically(arguments.output, signedImage);
  LayoutReport layout = ResolveLayout(signedImage);
  Report report;
  report.Add("input", "signed", arguments.image).Add("output", "to", arguments.output);
  report.Add("bytes", "bytes", uint64_t(signedImage.size()));
  AddLayout(report, layout);
  AddExcludedVolume(report, ImageRegion(signedImage, layout));
  report.Add("digest_algorithm", "digest", DigestName(options.digest))
      .Add("digest", "digest value", Hex(MakeToBeSigned(image, options).digest))
      .Add("key", "key", KeyReport(key, arguments.key.location));
  report.Print(out, arguments.json);
  return kExitDone;
}

int RunDigest(const DigestArguments &arguments, std::ostream &out) {
  std::optional<host::RsaKey> key;
  size_t signatureBits = arguments.signatureBits;
  if (arguments.key) {
    key = LoadKey(*arguments.key);
    signatureBits = ModulusBits(*key);
  }
  std::vector<std::string> inputs = {arguments.image};
  if (arguments.container) inputs.push_back(*arguments.container);
  for (const std::string &output : {arguments.output, arguments.toBeSigned})
    RefuseOutputThatIsAnInput(output, inputs);
  if (key) CheckKeyPolicy(*key, UseFor(arguments.options.layout), arguments.key->location);
  Bytes image = ReadFile(arguments.image);
  SignOptions options = arguments.options;
  if (arguments.container) options.container = ReadFile(*arguments.container);
  RefuseSurprisingImage(image, arguments.image, options, key ? &*key : nullptr, arguments.force);
  Bytes prepared;
  try {
    prepared = PrepareImage(image, (signatureBits + 7) / 8, options);
  } catch (const std::runtime_error &e) {
    throw FileError(arguments.image, e.what());
  }
  ToBeSigned tbs = MakeToBeSigned(image, options);
  WriteFileAtomically(arguments.output, prepared);
  WriteFileAtomically(arguments.toBeSigned, tbs.block);
  if (arguments.digestOutput) WriteFileAtomically(*arguments.digestOutput, tbs.digest);
  LayoutReport layout = ResolveLayout(prepared);
  Report report;
  report.Add("input", "prepared", arguments.image).Add("output", "to", arguments.output);
  report.Add("to_be_signed", "to be signed", arguments.toBeSigned);
  AddLayout(report, layout);
  AddExcludedVolume(report, ImageRegion(prepared, layout));
  report.Add("digest_algorithm", "digest", DigestName(options.digest))
      .Add("payload", "payload", options.payload == host::Payload::kBare ? "bare" : "digestinfo")
      .Add("digest", "digest value", Hex(tbs.digest))
      .Add("block", "block to sign", Hex(tbs.block));
  if (key) report.Add("key", "key", KeyReport(*key, arguments.key->location));
  report.Print(out, arguments.json);
  return kExitDone;
}

int RunAttach(const AttachArguments &arguments, std::ostream &out) {
  RefuseOutputThatIsAnInput(arguments.output,
                            {arguments.prepared, arguments.signature, arguments.key.location});
  host::RsaKey key = LoadKey(arguments.key);
  Bytes buffer = ReadFile(arguments.prepared);
  LayoutReport layout = ResolveLayout(buffer);
  if (layout.status != EFI_SUCCESS)
    throw FileError(arguments.prepared, "the layout does not resolve: it " + layout.reason);
  CheckKeyPolicy(key, layout.marked ? KeyUse::kMarkedSignature : KeyUse::kPlainSignature,
                 arguments.key.location);
  if (!arguments.force && !HoldsPlaceholder(buffer)) {
    throw FileError(arguments.prepared,
                    "the signature region holds more than the placeholder that flashtool "
                    "digest writes: it is signed already (--force replaces it)");
  }
  Bytes signature = ReadFile(arguments.signature);
  try {
    PlaceSignature(buffer, signature);
  } catch (const std::runtime_error &e) {
    throw FileError(arguments.signature, e.what());
  }
  EFI_STATUS status = KeyedModule(key).Verify(buffer);
  Report report;
  report.Add("input", "attached to", arguments.prepared).Add("output", "to", arguments.output);
  AddLayout(report, layout);
  report.Add("key", "key", KeyReport(key, arguments.key.location));
  report.Add("status", "status", host::StatusName(status))
      .Add("accepted", "accepted", status == EFI_SUCCESS);
  if (status != EFI_SUCCESS) {
    report.Add("why", "why",
               "the module does not accept this signature under the key; nothing was written");
    report.Print(out, arguments.json);
    return kExitNotVerified;
  }
  WriteFileAtomically(arguments.output, buffer);
  report.Print(out, arguments.json);
  return kExitDone;
}

int RunKeyfile(const KeyArguments &keyArguments, const std::string &output, KeyFormat format,
               bool json, std::ostream &out) {
  RefuseOutputThatIsAnInput(output, {keyArguments.location});
  host::RsaKey key = LoadKey(keyArguments);
  CheckKeyPolicy(key, KeyUse::kKeyFile, keyArguments.location);
  Bytes file = KeyFile(key.Modulus(), format);
  WriteFileAtomically(output, file);
  Report report;
  report.Add("output", "wrote", output)
      .Add("format", "as",
           format == KeyFormat::kRaw   ? "raw"
           : format == KeyFormat::kFfs ? "ffs"
                                       : "fv")
      .Add("bytes", "bytes", uint64_t(file.size()))
      .Add("key", "key", KeyReport(key, keyArguments.location));
  report.Print(out, json);
  return kExitDone;
}

int RunInspect(const std::string &signedPath, bool json, std::ostream &out) {
  Bytes buffer = ReadFile(signedPath);
  LayoutReport layout = ResolveLayout(buffer);
  Report report;
  report.Add("file", "file", signedPath);
  if (layout.status != EFI_SUCCESS) {
    report.Add("status", "status", host::StatusName(layout.status))
        .Add("signed", "signed", false)
        .Add("why", "why", "the layout is refused: it " + layout.reason);
    report.Print(out, json);
    return kExitNotVerified;
  }
  AddLayout(report, layout);
  std::optional<size_t> cut = VolumeAcrossSignature(buffer, layout);
  if (cut) {
    report.Add("excluded_volume", "excluded volume", Absent{})
        .Add("signed", "signed", false)
        .Add("why", "why",
             "the last 256 bytes lie inside the firmware volume at offset " + std::to_string(*cut) +
                 ": this looks like an unsigned image");
    report.Print(out, json);
    return kExitNotVerified;
  }
  AddExcludedVolume(report, ImageRegion(buffer, layout));
  report.Add("signed", "signed", true);
  report.Print(out, json);
  return kExitDone;
}

int RunVerify(const VerifyArguments &arguments, std::ostream &out) {
  host::PeiFoundation foundation;
  foundation.SetFillNewMemory(false);
  Report report;
  report.Add("file", "file", arguments.signedPath);
  LoadFirmware(foundation, arguments, report);
  MappedFile buffer(arguments.signedPath);
  const FLASH_IMAGE_VERIFY_PPI *ppi = host::DispatchModule(foundation);
  if (ppi == nullptr) throw std::runtime_error("the module did not install its PPI");
  std::optional<Bytes> keyFile = KeyFileData();
  if (arguments.firmware) {
    if (keyFile) {
      report.Add("key_file", "key file",
                 Report()
                     .Add("bytes", "bytes", uint64_t(keyFile->size()))
                     .Add("fingerprint", "SHA-256", Sha256Hex(*keyFile)));
    } else {
      report.Add("key_file", "key file", Absent{});
    }
  }
  LayoutReport layout = ResolveLayout(buffer.data(), buffer.size());
  if (layout.status == EFI_SUCCESS) AddLayout(report, layout);
  // The service's in-place form, on the read-only mapping of the file: the
  // default form's verdict for every buffer (the tests and the verify
  // fuzzer hold the two to that), without a copy of the image and without
  // writing the file's pages, which could not be written anyway.
  const host::MemoryUsage before = foundation.Usage();
  EFI_STATUS status =
      VerifyInPlace(const_cast<uint8_t *>(buffer.size() ? buffer.data() : nullptr), buffer.size());
  const host::MemoryUsage consumed = Difference(foundation.Usage(), before);
  report.Add("status", "status", host::StatusName(status))
      .Add("verified", "verified", status == EFI_SUCCESS);
  if (status != EFI_SUCCESS) report.Add("why", "why", WhyRefused(status, layout, keyFile));
  report.Add("memory", "consumed", MemoryReport(consumed));
  report.Print(out, arguments.json);
  return status == EFI_SUCCESS ? kExitDone : kExitNotVerified;
}

int RunDemo(std::ostream &out) {
  out << "Generating a TEST KEY (2048-bit RSA, e = " << ModuleExponent()
      << ") for this demo only: never ship images signed with it.\n";
  host::RsaKey key = host::RsaKey::Generate(2048, ModuleExponent());
  ExcludedVolume excluded;
  Bytes image = SampleFirmwareImage(&excluded);
  out << "Sample firmware image: " << image.size()
      << " bytes in three volumes; the variable store at offset " << excluded.offset << " ("
      << excluded.length << " bytes) is excluded from the signature.\n\n";

  KeyedModule module(key);
  out << std::left << std::setw(8) << "layout" << std::setw(9) << "digest" << std::setw(24)
      << "as signed" << std::setw(24) << "signed byte changed" << std::setw(24)
      << "excluded byte changed"
      << "memory per call\n";
  bool allAsExpected = true;
  for (Layout layout : {Layout::kPlain, Layout::kMarked}) {
    for (host::Digest digest : {host::Digest::kSha256, host::Digest::kSha1}) {
      SignOptions options;
      options.layout = layout;
      options.digest = digest;
      Bytes signedImage = SignImage(image, key, options);
      LayoutReport where = ResolveLayout(signedImage);
      Bytes tampered = signedImage;
      tampered[where.imageOffset + 100] ^= 0x01;
      Bytes excludedChanged = signedImage;
      excludedChanged[where.imageOffset + excluded.offset + excluded.length - 1] ^= 0x01;
      host::VerifyOutcome asSigned = host::CallVerify(module.foundation, *module.ppi, signedImage);
      host::VerifyOutcome changed = host::CallVerify(module.foundation, *module.ppi, tampered);
      host::VerifyOutcome outside =
          host::CallVerify(module.foundation, *module.ppi, excludedChanged);
      allAsExpected = allAsExpected && asSigned.status == EFI_SUCCESS &&
                      changed.status == EFI_SECURITY_VIOLATION && outside.status == EFI_SUCCESS &&
                      asSigned.bufferRestored && changed.bufferRestored && outside.bufferRestored;
      out << std::setw(8) << (layout == Layout::kPlain ? "plain" : "marked") << std::setw(9)
          << (digest == host::Digest::kSha256 ? "SHA-256" : "SHA-1") << std::setw(24)
          << host::StatusName(asSigned.status) << std::setw(24) << host::StatusName(changed.status)
          << std::setw(24) << host::StatusName(outside.status) << Describe(asSigned.consumed)
          << "\n";
    }
  }
  out << "\nEvery buffer was restored byte for byte after each call.\n";
  return allAsExpected ? kExitDone : kExitNotVerified;
}

int RunPeCheck(const std::string &imagePath, std::ostream &out) {
  PeReport report = InspectPe32(ReadFile(imagePath));
  out << imagePath << ": PE32, entry 0x" << std::hex << report.entryPoint << ", image size 0x"
      << report.imageSize << ", alignment 0x" << report.sectionAlignment << std::dec << "\n";
  out << "  machine 0x" << std::hex << report.machine << ", subsystem 0x" << report.subsystem
      << ", file alignment 0x" << report.fileAlignment << ", relocations 0x"
      << report.relocationSize << " bytes, imports 0x" << report.importSize << " bytes" << std::dec
      << "\n";
  for (const PeSection &s : report.sections) {
    out << "  " << std::left << std::setw(8) << s.name << " " << std::right << std::setw(7)
        << s.rawSize << " bytes at 0x" << std::hex << s.virtualAddress << std::dec << "\n";
  }
  for (const std::string &problem : report.problems) out << imagePath << ": " << problem << "\n";
  return report.problems.empty() ? kExitDone : kExitNotVerified;
}

int RunPeimFile(const PeimFileArguments &arguments, std::ostream &out) {
  RefuseOutputThatIsAnInput(arguments.output, {arguments.pe32});
  PeimFileOptions options;
  if (arguments.offset) options.fileOffset = ParseFileOffset(*arguments.offset);
  options.pe32 = ReadFile(arguments.pe32);
  PeReport report = InspectPe32(options.pe32);
  if (!report.problems.empty()) throw FileError(arguments.pe32, report.problems.front());
  const std::vector<EFI_GUID> dependencies = ParseGuids(arguments.dependencies);
  options.name = ParseGuid(arguments.name);
  options.imageAlignment = report.sectionAlignment;
  options.dependencies = DependencyExpression(dependencies);
  options.userInterfaceName = arguments.userInterfaceName;
  options.versionString = arguments.versionString;
  Bytes file;
  try {
    file = PeimFile(options);
  } catch (const std::runtime_error &e) {
    throw FileError(arguments.pe32, e.what());
  }
  WriteFileAtomically(arguments.output, file);
  const uint32_t dataAlignment =
      host::DataAlignmentOf(file[offsetof(EFI_FFS_FILE_HEADER, Attributes)]);
  out << "wrote " << arguments.output << ": PEIM file of " << file.size()
      << " bytes, data alignment " << dataAlignment
      << (options.fileOffset ? " at offset " + std::to_string(*options.fileOffset) : "")
      << " (image alignment " << report.sectionAlignment << ")"
      << (dependencies.empty() ? ", no dependency section" : ", with a dependency section") << "\n";
  return kExitDone;
}

int RunDepex(const std::vector<std::string> &ppis, const std::string &output, std::ostream &out) {
  const std::vector<EFI_GUID> guids = ParseGuids(ppis);
  Bytes depex = DependencyExpressionFile(guids);
  WriteFileAtomically(output, depex);
  out << "wrote " << output << ": " << depex.size() << "-byte dependency expression, "
      << (guids.empty() ? "TRUE (no PPI needed)"
                        : std::to_string(guids.size()) + " PPIs, all required")
      << "\n";
  return kExitDone;
}

int RunRawFile(const std::string &name, const std::string &data, const std::string &output,
               bool large, std::ostream &out) {
  RefuseOutputThatIsAnInput(output, {data});
  Bytes contents = ReadFile(data);
  Bytes file;
  try {
    file = RawFileBytes(ParseGuid(name), contents, large);
  } catch (const std::length_error &) {
    throw FileError(
        data,
        "too large for a file's 24-bit size (16 MiB); --large makes a large file, which "
        "volumes of the firmware file system 3 hold");
  }
  WriteFileAtomically(output, file);
  out << "wrote " << output << ": " << (large ? "large " : "") << "RAW file of " << file.size()
      << " bytes\n";
  return kExitDone;
}

int RunGenerateKey(size_t bits, uint64_t exponent, const std::string &output, bool force,
                   std::ostream &out) {
  CheckKeyRequest(bits, exponent);
  if (!force && ::access(output.c_str(), F_OK) == 0) {
    throw FileError(output, "exists; a key is never overwritten (--force replaces it)");
  }
  host::RsaKey key =
      host::RsaKey::Generate(int(bits), (unsigned long)exponent);  // the module's: 24 bits
  std::string pem = key.PrivatePem();
  WriteFileAtomically(output, Bytes(pem.begin(), pem.end()), 0600);
  OPENSSL_cleanse(pem.data(), pem.size());
  out << "wrote " << output << " (mode 0600): " << bits << "-bit RSA key, e = " << exponent
      << ", modulus SHA-256 " << ModulusFingerprint(key) << "\n";
  return kExitDone;
}

}  // namespace flashtool
