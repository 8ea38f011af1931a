// SPDX-License-Identifier: BSD-2-Clause-Patent
// The firmware benchmark's PEIM: dispatched by the real PEI core after the
// module's PPI and permanent memory, it reads the time-stamp counter around
// each call of the service and of the module's modulus screen, and writes
// one line per case to the debug port 0x402:
//
//   BENCH <name> <counts> <status> pool=<bytes>/<allocations> pages=<n> stack=<bytes>
//
// then ends QEMU through isa-debug-exit. Under QEMU's TCG with -icount
// shift=0,align=off,sleep=off the counter advances by one per guest
// instruction, so the counts are instructions, the same from boot to boot.
//
// The cases come from a RAW file named BE7C4CA5-0000-4000-8000-000000000001,
// a count (UINT32) then one record per case:
//   name[24] (NUL-padded), kind, seed, length, expected, tamper (UINT32
//   each), signature[256]
// kind 1: a generated image of `length` bytes (32-bit words i * 0x9E3779B1 +
// seed, as the host generates them to sign them) with the signature after
// it and, unless `tamper` is 0xFFFFFFFF, that byte flipped; the service
// must return `expected`. kind 2: the key check (the modulus screen: small
// factors and repeating bytes) on the key file's modulus. kind 3: the
// public exponent (three bytes in the signature's place), for the peer
// PEIM that reads the same cases; skipped here. The buffer lives in pages
// taken once, for the longest image.
//
// What one call takes, from its first call: the pool (the memory pool HOBs
// the core made for it: their data bytes and their number), the pages (the
// memory allocation HOBs left after it: pages given back are not counted)
// and the stack (the deepest word written below the caller's stack pointer,
// found in a pattern painted there first).
#include "Base/PiPei.h"
#include "Crypto/BigNum/BigNum.h"
#include "Crypto/Rsa/RsaModulusScreen.h"
#include "Peim/Verify/FlashImageVerify.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"

namespace {

constexpr UINT16 kDebugPort = 0x402;
constexpr UINT16 kExitPort = 0xF4;
constexpr UINT32 kCasesGuidData1 = 0xBE7C4CA5;
constexpr UINT32 kSignatureBytes = 256;
constexpr UINT32 kNameBytes = 24;
constexpr UINT32 kRecordBytes = kNameBytes + 5 * 4 + kSignatureBytes;
constexpr UINT32 kRepetitions = 3;

void Out8(UINT16 port, UINT8 value) {
  __asm__ __volatile__("outb %0, %1" : : "a"(value), "Nd"(port));
}
void Out32(UINT16 port, UINT32 value) {
  __asm__ __volatile__("outl %0, %1" : : "a"(value), "Nd"(port));
}

// The time-stamp counter: guest instructions under QEMU's -icount.
UINT64 ReadTsc() {
  UINT32 low, high;
  __asm__ __volatile__("rdtsc" : "=a"(low), "=d"(high));
  return ((UINT64)high << 32) | low;
}

void Print(const char *text) {
  while (*text) Out8(kDebugPort, (UINT8)*text++);
}

void PrintDecimal(UINT64 value) {
  char text[24];
  int at = 23;
  text[at] = 0;
  do {
    text[--at] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Print(text + at);
}

UINT32 Le32(const UINT8 *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((UINT32)p[3] << 24); }

// The HOB list's pool and page allocations so far.
struct Memory {
  UINT64 poolBytes = 0, poolAllocations = 0, pages = 0;
};

constexpr UINT16 kHobMemoryAllocation = 0x0002, kHobMemoryPool = 0x0007, kHobEnd = 0xFFFF;

Memory MemoryTaken(CONST EFI_PEI_SERVICES **services) {
  Memory memory;
  VOID *list = nullptr;
  if (EfiIsError((*services)->GetHobList(services, &list))) return memory;
  for (const UINT8 *hob = (const UINT8 *)list;;) {
    UINT16 type = (UINT16)(hob[0] | hob[1] << 8), length = (UINT16)(hob[2] | hob[3] << 8);
    if (type == kHobEnd || length == 0) break;
    if (type == kHobMemoryPool) {
      memory.poolBytes += length - 8u;  // the generic header, then the pool's data
      ++memory.poolAllocations;
    } else if (type == kHobMemoryAllocation) {
      // The descriptor after the header: a GUID, the base, then the length.
      UINT64 bytes = 0;
      for (int i = 7; i >= 0; --i) bytes = bytes << 8 | hob[8 + 16 + 8 + i];
      memory.pages += bytes / EFI_PAGE_SIZE;
    }
    hob += length;
  }
  return memory;
}

// The stack below the caller's: painted before a call, read after it.
constexpr UINT32 kStackPattern = 0x5AA5F00Fu;
constexpr UINT32 kPaintedWords = 6 * 1024;  // 24 KiB, well within the PEI core's 128 KiB stack
constexpr UINT32 kPaintGap = 256;           // left below this frame for the painting itself

// Below the stack pointer of the caller (inlined into it), by the gap that
// the painting's own frame takes.
PEIM_ALWAYS_INLINE UINT32 *StackBottom() {
  UINTN sp;
#if defined(__x86_64__)
  __asm__ __volatile__("movq %%rsp, %0" : "=r"(sp));
#else
  __asm__ __volatile__("movl %%esp, %0" : "=r"(sp));
#endif
  return (UINT32 *)(sp - kPaintGap) - kPaintedWords;
}

PEIM_NOINLINE void PaintStack(UINT32 *bottom) {
  for (UINT32 i = 0; i < kPaintedWords; ++i) bottom[i] = kStackPattern;
}

// Bytes of the painted area written since, from its top down.
UINT32 StackUsed(const UINT32 *bottom) {
  UINT32 i = 0;
  while (i < kPaintedWords && bottom[i] == kStackPattern) ++i;
  return (kPaintedWords - i) * 4 + kPaintGap;
}

void *Pages(CONST EFI_PEI_SERVICES **services, UINTN bytes) {
  EFI_PHYSICAL_ADDRESS address = 0;
  if (EfiIsError((*services)->AllocatePages(services, EfiBootServicesData,
                                            bytes / EFI_PAGE_SIZE + 1, &address))) {
    return nullptr;
  }
  return (void *)(UINTN)address;
}

const EFI_FFS_FILE_HEADER *FindCases(CONST EFI_PEI_SERVICES **services) {
  EFI_PEI_FV_HANDLE volume = nullptr;
  for (UINTN i = 0; !EfiIsError((*services)->FfsFindNextVolume(services, i, &volume)); ++i) {
    EFI_PEI_FILE_HANDLE file = nullptr;
    while (
        !EfiIsError((*services)->FfsFindNextFile(services, EFI_FV_FILETYPE_RAW, volume, &file))) {
      const EFI_FFS_FILE_HEADER *header = (const EFI_FFS_FILE_HEADER *)file;
      if (Le32((const UINT8 *)&header->Name) == kCasesGuidData1) return header;
    }
  }
  return nullptr;
}

void Line(const UINT8 *name, UINT64 counts, const char *status, const Memory *memory = nullptr,
          UINT32 stack = 0) {
  Print("BENCH ");
  char text[kNameBytes + 1];
  UINT32 i = 0;
  for (; i < kNameBytes && name[i] != 0; ++i) text[i] = (char)name[i];
  text[i] = 0;
  Print(text);
  Print(" ");
  PrintDecimal(counts);
  Print(" ");
  Print(status);
  if (memory != nullptr) {
    Print(" pool=");
    PrintDecimal(memory->poolBytes);
    Print("/");
    PrintDecimal(memory->poolAllocations);
    Print(" pages=");
    PrintDecimal(memory->pages);
    Print(" stack=");
    PrintDecimal(stack);
  }
  Print("\n");
}

// A case record's status is written in the 32-bit encoding (error bit 31);
// on X64 PEI the error bit is bit 63.
EFI_STATUS StatusFromRecord(UINT32 value) {
  return (value & 0x80000000u) != 0 ? EFI_ENCODE_ERROR(value & 0x7FFFFFFFu) : (EFI_STATUS)value;
}

// What the first call takes (its memory and its stack), then the fewest
// counts of kRepetitions calls of the service on the image.
bool VerifyCase(CONST EFI_PEI_SERVICES **services, const FLASH_IMAGE_VERIFY_PPI *ppi, UINT32 *words,
                const UINT8 *record) {
  UINT32 seed = Le32(record + kNameBytes + 4), length = Le32(record + kNameBytes + 8);
  const EFI_STATUS expected = StatusFromRecord(Le32(record + kNameBytes + 12));
  UINT32 tamper = Le32(record + kNameBytes + 16);
  const UINT8 *signature = record + kNameBytes + 20;
  for (UINT32 i = 0; i < length / 4; ++i) words[i] = i * 0x9E3779B1u + seed;
  UINT8 *bytes = (UINT8 *)words;
  for (UINT32 i = 0; i < kSignatureBytes; ++i) bytes[length + i] = signature[i];
  if (tamper != 0xFFFFFFFFu) bytes[tamper] ^= 1;
  UINT32 *bottom = StackBottom();
  PaintStack(bottom);
  const Memory before = MemoryTaken(services);
  UINT64 start = ReadTsc();
  bool ok = ppi->VerifyFlashImage(words, length + kSignatureBytes) == expected;
  UINT64 fewest = ReadTsc() - start;
  const Memory after = MemoryTaken(services);
  const UINT32 stack = StackUsed(bottom);
  const Memory taken = {after.poolBytes - before.poolBytes,
                        after.poolAllocations - before.poolAllocations, after.pages - before.pages};
  // One call of a 16 MiB image takes 16 MiB of PEI memory for its backup:
  // the first call is the only one.
  UINT32 repetitions = length > (4u << 20) ? 1 : kRepetitions;
  for (UINT32 r = 1; r < repetitions; ++r) {
    start = ReadTsc();
    EFI_STATUS status = ppi->VerifyFlashImage(words, length + kSignatureBytes);
    UINT64 counts = ReadTsc() - start;
    fewest = counts < fewest ? counts : fewest;
    ok = ok && status == expected;
  }
  Line(record, fewest, ok ? "as-expected" : "WRONG-STATUS", &taken, stack);
  return ok;
}

// The key check on the key file's modulus, as the RSA check runs it.
bool KeyCheckCase(const UINT8 *record) {
  CONST UINT8 *key = nullptr;
  UINTN keyLength = 0;
  if (FindSigningKeyFile(&key, &keyLength) != EFI_SUCCESS || keyLength > 512) {
    Line(record, 0, "NO-KEY");
    return false;
  }
  UINT64 limbs[64];  // 512 bytes at most
  UINT32 used = BigNumLimbsFromBytes(key, (UINT32)keyLength, limbs);
  UINT64 fewest = ~(UINT64)0;
  BOOLEAN refused = FALSE;
  for (UINT32 r = 0; r < kRepetitions; ++r) {
    UINT64 start = ReadTsc();
    refused = RsaModulusRefused(limbs, used);
    UINT64 counts = ReadTsc() - start;
    fewest = counts < fewest ? counts : fewest;
  }
  Line(record, fewest, refused ? "KEY-REFUSED" : "as-expected");
  return !refused;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI BenchEntry(EFI_PEI_FILE_HANDLE, CONST EFI_PEI_SERVICES **services) {
  VOID *found = nullptr;
  const EFI_FFS_FILE_HEADER *cases = FindCases(services);
  bool ok = cases != nullptr && !EfiIsError((*services)->LocatePpi(
                                    services, &gFlashImageVerifyPpiGuid, 0, nullptr, &found));
  if (ok) {
    const FLASH_IMAGE_VERIFY_PPI *ppi = (const FLASH_IMAGE_VERIFY_PPI *)found;
    const UINT8 *data = (const UINT8 *)(cases + 1);
    UINT32 count = Le32(data);
    UINT32 longest = 0;
    for (UINT32 c = 0; c < count; ++c) {
      UINT32 length = Le32(data + 4 + c * kRecordBytes + kNameBytes + 8);
      longest = length > longest ? length : longest;
    }
    UINT32 *words = (UINT32 *)Pages(services, longest + kSignatureBytes);
    ok = words != nullptr;
    for (UINT32 c = 0; ok && c < count; ++c) {
      const UINT8 *record = data + 4 + c * kRecordBytes;
      UINT32 kind = Le32(record + kNameBytes);
      if (kind == 1) {
        ok = VerifyCase(services, ppi, words, record) && ok;
      } else if (kind == 2) {
        ok = KeyCheckCase(record) && ok;
      }
    }
  }
  Print(ok ? "BENCH done\n" : "BENCH failed\n");
  // isa-debug-exit: QEMU exits with (value << 1) | 1.
  Out32(kExitPort, ok ? 0x10 : 0x20);
  return EFI_SUCCESS;
}
