// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The firmware bench's peer: what a platform team would write without our
  module, a PEIM that finds the signing key's file and verifies a plain
  buffer (the image, then a 256-byte signature) with BaseCryptLib over
  OpensslLib: a SHA-256 digest, then a SHA-1 one, each with RsaPkcs1Verify.
  It reads the cases the bench gives our module (the same file) and prints,
  to the debug port, one line per case:

    PEER <name> <counts> <status> pool=<bytes>/<allocations> pages=<n> stack=<bytes>

  counted as the bench PEIM counts our module (the time-stamp counter,
  guest instructions under QEMU's -icount; the memory pool and allocation
  HOBs the core made; the deepest word written in a pattern painted below
  the stack pointer). It is dispatched before the bench PEIM, which ends
  the boot.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/
#include <PiPei.h>
#include <Library/BaseCryptLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/HobLib.h>
#include <Library/IoLib.h>
#include <Library/PeiServicesLib.h>
#include <Guid/FlashImageVerifyFiles.h>

#define DEBUG_PORT       0x402
#define CASES_DATA1      0xBE7C4CA5
#define NAME_BYTES       24
#define SIGNATURE_BYTES  256
#define RECORD_BYTES     (NAME_BYTES + 5 * 4 + SIGNATURE_BYTES)
#define REPETITIONS      3
#define STACK_PATTERN    0x5AA5F00Fu
#define PAINTED_WORDS    (6 * 1024)
#define PAINT_GAP        256

// The key file's name, from our package's header: the file the platform
// holds its key in.
STATIC CONST EFI_GUID  mKeyFileGuid = IMAGE_SIGNING_KEY_FILE_GUID;

STATIC UINT8  mExponent[3] = { 0x01, 0x00, 0x01 };

STATIC
VOID
Print (
  IN CONST CHAR8  *Text
  )
{
  while (*Text != 0) {
    IoWrite8 (DEBUG_PORT, (UINT8)*Text++);
  }
}

STATIC
VOID
PrintDecimal (
  IN UINT64  Value
  )
{
  CHAR8   Text[24];
  UINTN   At;
  UINT32  Digit;

  At       = 23;
  Text[At] = 0;
  do {
    Value      = DivU64x32Remainder (Value, 10, &Digit);
    Text[--At] = (CHAR8)('0' + Digit);
  } while (Value != 0);

  Print (Text + At);
}

STATIC
UINT32
Le32 (
  IN CONST UINT8  *P
  )
{
  return (UINT32)P[0] | ((UINT32)P[1] << 8) | ((UINT32)P[2] << 16) | ((UINT32)P[3] << 24);
}

typedef struct {
  UINT64    PoolBytes;
  UINT64    PoolAllocations;
  UINT64    Pages;
} MEMORY_TAKEN;

STATIC
MEMORY_TAKEN
MemoryTaken (
  VOID
  )
{
  MEMORY_TAKEN          Memory;
  EFI_PEI_HOB_POINTERS  Hob;

  ZeroMem (&Memory, sizeof (Memory));
  for (Hob.Raw = GetHobList (); !END_OF_HOB_LIST (Hob); Hob.Raw = GET_NEXT_HOB (Hob)) {
    if (GET_HOB_TYPE (Hob) == EFI_HOB_TYPE_MEMORY_POOL) {
      Memory.PoolBytes += GET_HOB_LENGTH (Hob) - sizeof (EFI_HOB_GENERIC_HEADER);
      Memory.PoolAllocations++;
    } else if (GET_HOB_TYPE (Hob) == EFI_HOB_TYPE_MEMORY_ALLOCATION) {
      Memory.Pages += EFI_SIZE_TO_PAGES (Hob.MemoryAllocation->AllocDescriptor.MemoryLength);
    }
  }

  return Memory;
}

STATIC
UINT32 *
StackBottom (
  VOID
  )
{
  return (UINT32 *)((UINTN)__builtin_frame_address (0) - PAINT_GAP) - PAINTED_WORDS;
}

STATIC
VOID
PaintStack (
  IN UINT32  *Bottom
  )
{
  UINTN  Index;

  for (Index = 0; Index < PAINTED_WORDS; Index++) {
    Bottom[Index] = STACK_PATTERN;
  }
}

STATIC
UINT32
StackUsed (
  IN CONST UINT32  *Bottom
  )
{
  UINTN  Index;

  for (Index = 0; Index < PAINTED_WORDS && Bottom[Index] == STACK_PATTERN; Index++) {
  }

  return (UINT32)((PAINTED_WORDS - Index) * 4 + PAINT_GAP);
}

/**
  The data of the first RAW file named Name in any firmware volume.
**/
STATIC
CONST UINT8 *
RawFileData (
  IN  CONST EFI_GUID  *Name,
  OUT UINTN           *Length
  )
{
  EFI_PEI_FV_HANDLE    Volume;
  EFI_PEI_FILE_HANDLE  File;
  EFI_FFS_FILE_HEADER  *Header;
  UINTN                Instance;
  UINTN                HeaderSize;
  UINTN                Size;

  for (Instance = 0; !EFI_ERROR (PeiServicesFfsFindNextVolume (Instance, &Volume)); Instance++) {
    if (EFI_ERROR (PeiServicesFfsFindFileByName (Name, Volume, &File))) {
      continue;
    }

    Header = (EFI_FFS_FILE_HEADER *)File;
    if (IS_FFS_FILE2 (Header)) {
      HeaderSize = sizeof (EFI_FFS_FILE_HEADER2);
      Size       = FFS_FILE2_SIZE (Header);
    } else {
      HeaderSize = sizeof (EFI_FFS_FILE_HEADER);
      Size       = FFS_FILE_SIZE (Header);
    }

    *Length = Size - HeaderSize;
    return (CONST UINT8 *)Header + HeaderSize;
  }

  return NULL;
}

/**
  The peer's verify: the key found anew, SHA-256 then SHA-1, as the module
  tries them; TRUE when one verifies.
**/
STATIC
BOOLEAN
PeerVerify (
  IN CONST UINT8  *Buffer,
  IN UINTN        Size
  )
{
  CONST UINT8  *Key;
  UINTN        KeyLength;
  VOID         *Rsa;
  UINT8        Digest[SHA256_DIGEST_SIZE];
  BOOLEAN      Verified;
  UINTN        ImageLength;

  Key = RawFileData (&mKeyFileGuid, &KeyLength);
  if ((Key == NULL) || (Size < SIGNATURE_BYTES)) {
    return FALSE;
  }

  while (KeyLength > 0 && *Key == 0) {
    Key++;
    KeyLength--;
  }

  ImageLength = Size - SIGNATURE_BYTES;
  Rsa         = RsaNew ();
  if (Rsa == NULL) {
    return FALSE;
  }

  Verified = FALSE;
  if (RsaSetKey (Rsa, RsaKeyN, Key, KeyLength) && RsaSetKey (Rsa, RsaKeyE, mExponent, sizeof (mExponent))) {
    Verified = Sha256HashAll (Buffer, ImageLength, Digest) &&
               RsaPkcs1Verify (Rsa, Digest, SHA256_DIGEST_SIZE, Buffer + ImageLength, SIGNATURE_BYTES);
    if (!Verified) {
      Verified = Sha1HashAll (Buffer, ImageLength, Digest) &&
                 RsaPkcs1Verify (Rsa, Digest, SHA1_DIGEST_SIZE, Buffer + ImageLength, SIGNATURE_BYTES);
    }
  }

  RsaFree (Rsa);
  return Verified;
}

STATIC
VOID
Line (
  IN CONST UINT8         *Name,
  IN UINT64              Counts,
  IN CONST CHAR8         *Status,
  IN CONST MEMORY_TAKEN  *Memory,
  IN UINT32              Stack
  )
{
  CHAR8  Text[NAME_BYTES + 1];
  UINTN  Index;

  for (Index = 0; Index < NAME_BYTES && Name[Index] != 0; Index++) {
    Text[Index] = (CHAR8)Name[Index];
  }

  Text[Index] = 0;
  Print ("PEER ");
  Print (Text);
  Print (" ");
  PrintDecimal (Counts);
  Print (" ");
  Print (Status);
  Print (" pool=");
  PrintDecimal (Memory->PoolBytes);
  Print ("/");
  PrintDecimal (Memory->PoolAllocations);
  Print (" pages=");
  PrintDecimal (Memory->Pages);
  Print (" stack=");
  PrintDecimal (Stack);
  Print ("\n");
}

EFI_STATUS
EFIAPI
PeerBenchEntry (
  IN EFI_PEI_FILE_HANDLE     FileHandle,
  IN CONST EFI_PEI_SERVICES  **PeiServices
  )
{
  STATIC CONST EFI_GUID  CasesGuid = {
    CASES_DATA1, 0x0000, 0x4000, { 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01 }
  };
  CONST UINT8           *Cases;
  UINTN                 CasesLength;
  UINT32                Count;
  UINT32                Longest;
  UINT32                Index;
  UINT32                *Words;
  EFI_PHYSICAL_ADDRESS  Address;

  Cases = RawFileData (&CasesGuid, &CasesLength);
  if (Cases == NULL) {
    Print ("PEER failed: no cases\n");
    return EFI_SUCCESS;
  }

  Count   = Le32 (Cases);
  Longest = 0;
  for (Index = 0; Index < Count; Index++) {
    CONST UINT8  *Record = Cases + 4 + Index * RECORD_BYTES;
    if (Le32 (Record + NAME_BYTES) == 1) {
      Longest = MAX (Longest, Le32 (Record + NAME_BYTES + 8));
    } else if (Le32 (Record + NAME_BYTES) == 3) {
      CopyMem (mExponent, Record + NAME_BYTES + 20, sizeof (mExponent));
    }
  }

  if (EFI_ERROR (PeiServicesAllocatePages (EfiBootServicesData, EFI_SIZE_TO_PAGES (Longest + SIGNATURE_BYTES), &Address))) {
    Print ("PEER failed: no pages\n");
    return EFI_SUCCESS;
  }

  Words = (UINT32 *)(UINTN)Address;
  for (Index = 0; Index < Count; Index++) {
    CONST UINT8   *Record = Cases + 4 + Index * RECORD_BYTES;
    UINT32        Seed, Length, Expected, Tamper, Word, Repetitions, Run;
    UINT8         *Bytes;
    UINT32        *Bottom;
    MEMORY_TAKEN  Before, After, Taken;
    UINT64        Start, Counts, Fewest;
    BOOLEAN       Verified, AsExpected;
    UINT32        Stack;

    if (Le32 (Record + NAME_BYTES) != 1) {
      continue;
    }

    Seed     = Le32 (Record + NAME_BYTES + 4);
    Length   = Le32 (Record + NAME_BYTES + 8);
    Expected = Le32 (Record + NAME_BYTES + 12);
    Tamper   = Le32 (Record + NAME_BYTES + 16);
    for (Word = 0; Word < Length / 4; Word++) {
      Words[Word] = Word * 0x9E3779B1u + Seed;
    }

    Bytes = (UINT8 *)Words;
    CopyMem (Bytes + Length, Record + NAME_BYTES + 20, SIGNATURE_BYTES);
    if (Tamper != 0xFFFFFFFFu) {
      Bytes[Tamper] ^= 1;
    }

    Bottom = StackBottom ();
    PaintStack (Bottom);
    Before     = MemoryTaken ();
    Start      = AsmReadTsc ();
    Verified   = PeerVerify (Bytes, Length + SIGNATURE_BYTES);
    Fewest     = AsmReadTsc () - Start;
    After      = MemoryTaken ();
    Stack      = StackUsed (Bottom);
    AsExpected = Verified == (Expected == 0);
    Repetitions = Length > (4u << 20) ? 1 : REPETITIONS;
    for (Run = 1; Run < Repetitions; Run++) {
      Start    = AsmReadTsc ();
      Verified = PeerVerify (Bytes, Length + SIGNATURE_BYTES);
      Counts   = AsmReadTsc () - Start;
      Fewest   = MIN (Fewest, Counts);
      AsExpected = AsExpected && (Verified == (Expected == 0));
    }

    Taken.PoolBytes       = After.PoolBytes - Before.PoolBytes;
    Taken.PoolAllocations = After.PoolAllocations - Before.PoolAllocations;
    Taken.Pages           = After.Pages - Before.Pages;
    Line (Record, Fewest, AsExpected ? "as-expected" : "WRONG-STATUS", &Taken, Stack);
  }

  return EFI_SUCCESS;
}
