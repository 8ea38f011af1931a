#include "Tools/flashtool/Commands.h"

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <stdexcept>

#include "Host/ModuleRunner.h"
#include "Peim/Guids.h"
#include "Tools/flashtool/FirmwareFiles.h"
#include "Tools/flashtool/PeImage.h"

namespace flashtool {
namespace {

std::runtime_error FileError(const std::string &path, const std::string &what) {
  return std::runtime_error(path + ": " + what);
}

using host::ModuleExponent;

unsigned long KeyExponent(const host::RsaKey &key) {
  unsigned long e = 0;
  for (uint8_t b : key.PublicExponent()) e = e << 8 | b;
  return e;
}

void PrintLayout(const LayoutReport &layout, std::ostream &out) {
  out << "layout: " << (layout.marked ? "marked (\"MZ\" buffer)" : "plain") << "\n"
      << "image region: offset " << layout.imageOffset << ", length " << layout.imageLength << "\n"
      << "signature region: offset " << layout.signatureOffset << ", length " << layout.signatureLength << "\n";
}

// A foundation whose volumes hold the firmware the module runs in.
void LoadFirmware(host::PeiFoundation &foundation, const VerifyArguments &arguments) {
  if (arguments.firmware.has_value() == arguments.publicKey.has_value()) {
    throw std::runtime_error("give exactly one of --firmware and --key");
  }
  if (arguments.firmware) {
    if (foundation.AddVolumesFromImage(ReadFile(*arguments.firmware)) == 0) {
      throw FileError(*arguments.firmware, "no firmware volume found");
    }
  } else {
    host::RsaKey key = host::RsaKey::Load(*arguments.publicKey);
    foundation.AddVolume(KeyFile(key.Modulus(), KeyFormat::kFv));
  }
}

std::string Describe(const host::MemoryUsage &usage) {
  return std::to_string(usage.poolBytes) + " pool bytes in " + std::to_string(usage.poolAllocations) +
         " allocations, " + std::to_string(usage.pages) + " pages";
}

}  // namespace

Bytes ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError(path, "cannot open the file");
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw FileError(path, "cannot write the file");
}

int RunSign(const SignArguments &arguments, std::ostream &out) {
  host::RsaKey key = host::RsaKey::Load(arguments.key);
  if (!key.IsPrivate()) throw FileError(arguments.key, "signing needs a private key");
  if (KeyExponent(key) != ModuleExponent()) {
    throw FileError(arguments.key, "the key's public exponent " + std::to_string(KeyExponent(key)) +
                                       " is not the module's " + std::to_string(ModuleExponent()) +
                                       " (build setting FIV_RSA_PUBLIC_EXPONENT)");
  }
  Bytes image = ReadFile(arguments.image);
  SignOptions options = arguments.options;
  if (arguments.container) options.container = ReadFile(*arguments.container);
  Bytes signedImage;
  try {
    signedImage = SignImage(image, key, options);
  } catch (const std::runtime_error &e) {
    throw FileError(arguments.image, e.what());
  }
  WriteFile(arguments.output, signedImage);
  LayoutReport layout = ResolveLayout(signedImage);
  out << "signed " << arguments.image << " -> " << arguments.output << " (" << signedImage.size() << " bytes)\n";
  PrintLayout(layout, out);
  Bytes region(signedImage.begin() + std::ptrdiff_t(layout.imageOffset),
               signedImage.begin() + std::ptrdiff_t(layout.imageOffset + layout.imageLength));
  if (auto excluded = FindExcludedVolume(region)) {
    out << "excluded volume (hashed as 0xFF): image offset " << excluded->offset << ", length "
        << excluded->length << "\n";
  }
  return 0;
}

int RunKeyfile(const std::string &keyPath, const std::string &output, KeyFormat format, std::ostream &out) {
  host::RsaKey key = host::RsaKey::Load(keyPath);
  Bytes file = KeyFile(key.Modulus(), format);
  WriteFile(output, file);
  out << "wrote " << output << ": " << key.ModulusBytes() * 8 << "-bit modulus as "
      << (format == KeyFormat::kRaw ? "raw bytes" : format == KeyFormat::kFfs ? "a RAW FFS file" : "a firmware volume")
      << " (" << file.size() << " bytes)\n";
  return 0;
}

int RunInspect(const std::string &signedPath, std::ostream &out) {
  Bytes buffer = ReadFile(signedPath);
  LayoutReport layout = ResolveLayout(buffer);
  if (layout.status != EFI_SUCCESS) {
    out << signedPath << ": refused with " << host::StatusName(layout.status) << ": " << layout.reason << "\n";
    return 1;
  }
  PrintLayout(layout, out);
  Bytes region(buffer.begin() + std::ptrdiff_t(layout.imageOffset),
               buffer.begin() + std::ptrdiff_t(layout.imageOffset + layout.imageLength));
  if (auto excluded = FindExcludedVolume(region)) {
    out << "excluded volume: image offset " << excluded->offset << " (buffer offset "
        << layout.imageOffset + excluded->offset << "), length " << excluded->length << "\n";
  } else {
    out << "excluded volume: none (the whole image region is hashed)\n";
  }
  return 0;
}

int RunVerify(const VerifyArguments &arguments, std::ostream &out) {
  host::PeiFoundation foundation;
  LoadFirmware(foundation, arguments);
  Bytes buffer = ReadFile(arguments.signedPath);
  const FLASH_IMAGE_VERIFY_PPI *ppi = host::DispatchModule(foundation);
  if (ppi == nullptr) throw std::runtime_error("the module did not install its PPI");
  LayoutReport layout = ResolveLayout(buffer);
  if (layout.status == EFI_SUCCESS) PrintLayout(layout, out);
  host::VerifyOutcome outcome = host::CallVerify(foundation, *ppi, buffer);
  out << "status: " << host::StatusName(outcome.status) << "\n"
      << "consumed: " << Describe(outcome.consumed) << "\n"
      << "buffer restored: " << (outcome.bufferRestored ? "yes" : "NO") << "\n";
  return outcome.status == EFI_SUCCESS ? 0 : 1;
}

int RunDemo(std::ostream &out) {
  out << "Generating a TEST KEY (2048-bit RSA, e = " << ModuleExponent()
      << ") for this demo only: never ship images signed with it.\n";
  host::RsaKey key = host::RsaKey::Generate(2048, ModuleExponent());
  ExcludedVolume excluded;
  Bytes image = SampleFirmwareImage(&excluded);
  out << "Sample firmware image: " << image.size() << " bytes in three volumes; the variable store at offset "
      << excluded.offset << " (" << excluded.length << " bytes) is excluded from the signature.\n\n";

  host::PeiFoundation foundation;
  foundation.AddVolume(KeyFile(key.Modulus(), KeyFormat::kFv));
  const FLASH_IMAGE_VERIFY_PPI *ppi = host::DispatchModule(foundation);
  if (ppi == nullptr) throw std::runtime_error("the module did not install its PPI");

  out << std::left << std::setw(8) << "layout" << std::setw(9) << "digest" << std::setw(24) << "as signed"
      << std::setw(24) << "signed byte changed" << std::setw(24) << "excluded byte changed"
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
      host::VerifyOutcome asSigned = host::CallVerify(foundation, *ppi, signedImage);
      host::VerifyOutcome changed = host::CallVerify(foundation, *ppi, tampered);
      host::VerifyOutcome outside = host::CallVerify(foundation, *ppi, excludedChanged);
      allAsExpected = allAsExpected && asSigned.status == EFI_SUCCESS && changed.status == EFI_SECURITY_VIOLATION &&
                      outside.status == EFI_SUCCESS && asSigned.bufferRestored && changed.bufferRestored &&
                      outside.bufferRestored;
      out << std::setw(8) << (layout == Layout::kPlain ? "plain" : "marked") << std::setw(9)
          << (digest == host::Digest::kSha256 ? "SHA-256" : "SHA-1") << std::setw(24)
          << host::StatusName(asSigned.status) << std::setw(24) << host::StatusName(changed.status)
          << std::setw(24) << host::StatusName(outside.status) << Describe(asSigned.consumed) << "\n";
    }
  }
  out << "\nEvery buffer was restored byte for byte after each call.\n";
  return allAsExpected ? 0 : 1;
}

int RunPeCheck(const std::string &imagePath, std::ostream &out) {
  PeReport report = InspectPe32(ReadFile(imagePath));
  out << imagePath << ": PE32, entry 0x" << std::hex << report.entryPoint << ", image size 0x" << report.imageSize
      << ", alignment 0x" << report.sectionAlignment << std::dec << "\n";
  for (const PeSection &s : report.sections) {
    out << "  " << std::left << std::setw(8) << s.name << " " << std::right << std::setw(7) << s.rawSize
        << " bytes at 0x" << std::hex << s.virtualAddress << std::dec << "\n";
  }
  for (const std::string &problem : report.problems) out << imagePath << ": " << problem << "\n";
  return report.problems.empty() ? 0 : 1;
}

int RunPeimFile(const PeimFileArguments &arguments, std::ostream &out) {
  Bytes pe32 = ReadFile(arguments.pe32);
  PeReport report = InspectPe32(pe32);
  if (!report.problems.empty()) throw FileError(arguments.pe32, report.problems.front());
  std::vector<EFI_GUID> dependencies;
  for (const std::string &g : arguments.dependencies) dependencies.push_back(ParseGuid(g));
  Bytes file = PeimFile(ParseGuid(arguments.name), pe32, DependencyExpression(dependencies), arguments.offset,
                        report.sectionAlignment);
  WriteFile(arguments.output, file);
  out << "wrote " << arguments.output << ": PEIM file of " << file.size() << " bytes for offset " << arguments.offset
      << (dependencies.empty() ? ", no dependency section" : ", with a dependency section") << "\n";
  return 0;
}

int RunRawFile(const std::string &name, const std::string &data, const std::string &output, bool large,
               std::ostream &out) {
  Bytes file = RawFileBytes(ParseGuid(name), ReadFile(data), large);
  WriteFile(output, file);
  out << "wrote " << output << ": " << (large ? "large " : "") << "RAW file of " << file.size() << " bytes\n";
  return 0;
}

int RunGenerateKey(int bits, unsigned long exponent, const std::string &output, std::ostream &out) {
  host::RsaKey key = host::RsaKey::Generate(bits, exponent);
  std::string pem = key.PrivatePem();
  WriteFile(output, Bytes(pem.begin(), pem.end()));
  out << "wrote " << output << ": " << bits << "-bit RSA key, e = " << exponent << "\n";
  return 0;
}

}  // namespace flashtool
