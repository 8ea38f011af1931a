// SPDX-License-Identifier: BSD-2-Clause-Patent
// The boot test's caller: a PEIM of ours dispatched by the real PEI core
// after permanent memory and after FLASH_IMAGE_VERIFY_PPI. It finds the PPI
// as any PEIM would, checks that the service runs from the shadowed copy
// (outside every firmware volume), and verifies the test buffers carried in
// RAW files named F1A5C0DE-0000-4000-8000-0000000000NN, each copied into
// pages of its own. One line per case goes to the debug port 0x402, then
// "RESULT: N passed, M failed", and QEMU is ended through isa-debug-exit.
//
// A case file holds: the expected status (UINT32), the name's length
// (UINT32), the name, then the buffer to verify.
//
// A generated case (file B16B16B1-...) holds instead: a seed and an image
// length (UINT32 each), a number of calls N and N expected statuses, then a
// 256-byte signature. The caller takes length + 256 bytes of pages after
// memory is installed, fills the image with 32-bit words i * 0x9E3779B1 +
// seed (the host generates the same bytes to sign them), appends the
// signature and verifies the buffer N times, regenerating it to check that
// each call left it as it was: the calls' backup pages show what PEI memory
// allows.
#include "Base/PiPei.h"
#include "Base/Processor/ProcessorFeatures.h"
#include "Peim/Verify/FlashImageVerify.h"

namespace {

constexpr UINT16 kDebugPort = 0x402;
constexpr UINT16 kExitPort = 0xF4;
constexpr UINT32 kCaseGuidData1 = 0xF1A5C0DE;
constexpr UINT32 kGeneratedCaseGuidData1 = 0xB16B16B1;
constexpr UINT32 kSignatureBytes = 256;

const EFI_GUID kVerifyPpiGuid = {
    0xDD12E306, 0xD1D3, 0x48ED, {0xAF, 0xF5, 0x95, 0xC9, 0x7D, 0xF3, 0x6F, 0x0E}};

void Out8(UINT16 port, UINT8 value) {
  __asm__ __volatile__("outb %0, %1" : : "a"(value), "Nd"(port));
}
void Out32(UINT16 port, UINT32 value) {
  __asm__ __volatile__("outl %0, %1" : : "a"(value), "Nd"(port));
}

void Print(const char *text) {
  while (*text) Out8(kDebugPort, (UINT8)*text++);
}

void PrintBytes(const UINT8 *text, UINT32 length) {
  for (UINT32 i = 0; i < length; ++i) Out8(kDebugPort, text[i]);
}

void PrintHex(UINT32 value) {
  char text[11] = "0x";
  for (int i = 0; i < 8; ++i) {
    UINT32 digit = (value >> (28 - 4 * i)) & 15;
    text[2 + i] = (char)(digit < 10 ? '0' + digit : 'A' + digit - 10);
  }
  text[10] = 0;
  Print(text);
}

void PrintDecimal(UINT32 value) {
  char text[12];
  int at = 11;
  text[at] = 0;
  do {
    text[--at] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Print(text + at);
}

UINT32 Le32(const UINT8 *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((UINT32)p[3] << 24); }

bool NameStartsWith(const EFI_FFS_FILE_HEADER *file, UINT32 data1) {
  return Le32((const UINT8 *)&file->Name) == data1;
}

UINT32 FileSize(const EFI_FFS_FILE_HEADER *file) {
  return file->Size[0] | (file->Size[1] << 8) | (file->Size[2] << 16);
}

struct Totals {
  UINT32 passed = 0, failed = 0;
};

void Record(Totals *totals, bool ok) {
  Print(ok ? " PASS\n" : " FAIL\n");
  if (ok)
    ++totals->passed;
  else
    ++totals->failed;
}

void *Pages(CONST EFI_PEI_SERVICES **services, UINTN bytes) {
  EFI_PHYSICAL_ADDRESS address = 0;
  if (EfiIsError((*services)->AllocatePages(services, EfiBootServicesData,
                                            bytes / EFI_PAGE_SIZE + 1, &address))) {
    return nullptr;
  }
  return (void *)(UINTN)address;
}

void RunCase(CONST EFI_PEI_SERVICES **services, const FLASH_IMAGE_VERIFY_PPI *ppi,
             const EFI_FFS_FILE_HEADER *file, Totals *totals) {
  const UINT8 *data = (const UINT8 *)(file + 1);
  UINT32 size = FileSize(file) - sizeof(EFI_FFS_FILE_HEADER);
  UINT32 expected = Le32(data), nameLength = Le32(data + 4);
  const UINT8 *name = data + 8;
  const UINT8 *buffer = name + nameLength;
  UINT32 length = size - 8 - nameLength;
  Print("CASE ");
  PrintBytes(name, nameLength);
  // The buffer and a reference copy, each in pages of its own.
  UINT8 *work = (UINT8 *)Pages(services, length);
  UINT8 *reference = (UINT8 *)Pages(services, length);
  if (work == nullptr || reference == nullptr) {
    Print(": no pages");
    Record(totals, false);
    return;
  }
  for (UINT32 i = 0; i < length; ++i) work[i] = reference[i] = buffer[i];
  EFI_STATUS status = ppi->VerifyFlashImage(work, length);
  bool restored = true;
  for (UINT32 i = 0; i < length; ++i) restored = restored && work[i] == reference[i];
  Print(": ");
  PrintDecimal(length);
  Print(" bytes, expected ");
  PrintHex((UINT32)expected);
  Print(", got ");
  PrintHex((UINT32)status);
  Print(restored ? ", buffer restored" : ", buffer CHANGED");
  Record(totals, status == expected && restored);
}

UINT32 GeneratedWord(UINT32 index, UINT32 seed) { return index * 0x9E3779B1u + seed; }

// The image words, then the signature.
void Generate(UINT32 *words, UINT32 length, UINT32 seed, const UINT8 *signature) {
  for (UINT32 i = 0; i < length / 4; ++i) words[i] = GeneratedWord(i, seed);
  UINT8 *tail = (UINT8 *)words + length;
  for (UINT32 i = 0; i < kSignatureBytes; ++i) tail[i] = signature[i];
}

bool StillGenerated(const UINT32 *words, UINT32 length, UINT32 seed, const UINT8 *signature) {
  for (UINT32 i = 0; i < length / 4; ++i) {
    if (words[i] != GeneratedWord(i, seed)) return false;
  }
  const UINT8 *tail = (const UINT8 *)words + length;
  for (UINT32 i = 0; i < kSignatureBytes; ++i) {
    if (tail[i] != signature[i]) return false;
  }
  return true;
}

void RunGeneratedCase(CONST EFI_PEI_SERVICES **services, const FLASH_IMAGE_VERIFY_PPI *ppi,
                      const EFI_FFS_FILE_HEADER *file, Totals *totals) {
  const UINT8 *data = (const UINT8 *)(file + 1);
  UINT32 seed = Le32(data), length = Le32(data + 4), calls = Le32(data + 8);
  const UINT8 *expected = data + 12;
  const UINT8 *signature = expected + 4 * calls;
  UINT32 *words = (UINT32 *)Pages(services, length + kSignatureBytes);
  if (words == nullptr) {
    Print("CASE generated: no pages for the buffer");
    Record(totals, false);
    return;
  }
  Generate(words, length, seed, signature);
  for (UINT32 call = 0; call < calls; ++call) {
    EFI_STATUS status = ppi->VerifyFlashImage(words, length + kSignatureBytes);
    bool restored = StillGenerated(words, length, seed, signature);
    Print("CASE generated-call-");
    PrintDecimal(call + 1);
    Print(": ");
    PrintDecimal(length + kSignatureBytes);
    Print(" bytes, expected ");
    PrintHex(Le32(expected + 4 * call));
    Print(", got ");
    PrintHex((UINT32)status);
    Print(restored ? ", buffer restored" : ", buffer CHANGED");
    Record(totals, status == Le32(expected + 4 * call) && restored);
  }
}

}  // namespace

extern "C" EFI_STATUS EFIAPI CallerEntry(EFI_PEI_FILE_HANDLE, CONST EFI_PEI_SERVICES **services) {
  Totals totals;
  Print("BOOTTEST: caller dispatched; services table revision ");
  PrintHex((*services)->Hdr.Revision);
  Print("\n");
  // What this run's processor and platform allow the module's hash kernels.
  bool sha = CpuHasShaExtensions(), xmm = XmmInstructionsEnabled();
  Print("BOOTTEST: processor ");
  Print(sha ? "offers" : "lacks");
  Print(" the SHA extensions, SSE ");
  Print(xmm ? "enabled" : "disabled");
  Print(": the module hashes with the ");
  Print(sha && xmm ? "SHA extension kernels\n" : "portable kernels\n");
  VOID *found = nullptr;
  const FLASH_IMAGE_VERIFY_PPI *ppi = nullptr;
  if (!EfiIsError((*services)->LocatePpi(services, &kVerifyPpiGuid, 0, nullptr, &found))) {
    ppi = (const FLASH_IMAGE_VERIFY_PPI *)found;
  }
  Print("CASE ppi-located:");
  Record(&totals, ppi != nullptr);
  if (ppi != nullptr) {
    // Installed from the shadowed copy: the service lies in no volume.
    UINTN service = (UINTN)ppi->VerifyFlashImage;
    bool inVolume = false;
    EFI_PEI_FV_HANDLE volume = nullptr;
    for (UINTN i = 0; !EfiIsError((*services)->FfsFindNextVolume(services, i, &volume)); ++i) {
      const EFI_FIRMWARE_VOLUME_HEADER *header = (const EFI_FIRMWARE_VOLUME_HEADER *)volume;
      UINTN start = (UINTN)volume;
      inVolume = inVolume || (service >= start && service - start < (UINTN)header->FvLength);
    }
    Print("CASE service-runs-from-memory: service at ");
    PrintHex((UINT32)service);
    Record(&totals, !inVolume);
    for (UINTN i = 0; !EfiIsError((*services)->FfsFindNextVolume(services, i, &volume)); ++i) {
      EFI_PEI_FILE_HANDLE file = nullptr;
      UINT32 rawFiles = 0, largeFiles = 0;
      while (
          !EfiIsError((*services)->FfsFindNextFile(services, EFI_FV_FILETYPE_RAW, volume, &file))) {
        const EFI_FFS_FILE_HEADER *header = (const EFI_FFS_FILE_HEADER *)file;
        ++rawFiles;
        if ((header->Attributes & FFS_ATTRIB_LARGE_FILE) != 0) ++largeFiles;
        if (NameStartsWith(header, kCaseGuidData1)) RunCase(services, ppi, header, &totals);
        if (NameStartsWith(header, kGeneratedCaseGuidData1))
          RunGeneratedCase(services, ppi, header, &totals);
      }
      UINT32 allFiles = 0;
      UINTN last = 0;
      for (file = nullptr; !EfiIsError(
               (*services)->FfsFindNextFile(services, EFI_FV_FILETYPE_ALL, volume, &file));) {
        ++allFiles;
        last = (UINTN)file;
      }
      Print("BOOTTEST: volume at ");
      PrintHex((UINT32)(UINTN)volume);
      Print(" holds ");
      PrintDecimal(rawFiles);
      Print(" RAW files (");
      PrintDecimal(largeFiles);
      Print(" large) of ");
      PrintDecimal(allFiles);
      Print(", the last at ");
      PrintHex((UINT32)last);
      Print("\n");
    }
  }
  Print("RESULT: ");
  PrintDecimal(totals.passed);
  Print(" passed, ");
  PrintDecimal(totals.failed);
  Print(" failed\n");
  // isa-debug-exit: QEMU exits with (value << 1) | 1.
  Out32(kExitPort, totals.failed == 0 && totals.passed > 2 ? 0x10 : 0x20);
  return EFI_SUCCESS;
}
