// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The platform tests' caller: a PEIM built with EDK2's tool chain from the
  shipped FlashImageVerifyPkg's DEC and C header, as a platform's caller is
  built, and dispatched by the real PEI core after FLASH_IMAGE_VERIFY_PPI and
  permanent memory. It finds the PPI as any PEIM would, checks that the
  service runs from the shadowed copy (outside every firmware volume), and
  verifies the test buffers carried in RAW files named
  F1A5C0DE-0000-4000-8000-0000000000NN, each copied into pages of its own.
  One line per case goes to the debug port 0x402 (with the time-stamp
  counter's count for the call), then "RESULT: N passed, M failed", and
  QEMU is ended through isa-debug-exit.

  A case file holds: the expected status (UINT32), the name's length
  (UINT32), the name, then the buffer to verify.

  A case of the running firmware in the buffer (file F1A5F1A5-...) holds:
  the expected status, the name's length and the name (UINT32, UINT32,
  name), a number of volumes and each one's offset and length in the
  buffer, a number of key files and each one's header offset, then the
  buffer. The caller copies the buffer into pages and publishes those
  volumes where they lie (the FV info PPI), as a platform that runs the
  image it then verifies would, before it calls the service: the key search
  walks them. Afterwards it marks the key files deleted (their State bit),
  so that the next case's search finds no key of this one; the volumes stay
  published, and their pages taken.

  A generated case (file B16B16B1-...) holds instead: a seed and an image
  length (UINT32 each), a number of calls N and N expected statuses, then a
  256-byte signature. The caller takes length + 256 bytes of pages after
  memory is installed, fills the image with 32-bit words i * 0x9E3779B1 +
  seed (the host generates the same bytes to sign them), appends the
  signature and verifies the buffer N times, regenerating it to check that
  each call left it as it was: the calls' backup pages show what PEI memory
  allows. The caller gives its own pages back through FreePages after each
  case, so that only the module's pages stay taken.
**/

#include <PiPei.h>
#include <Library/BaseLib.h>
#include <Library/IoLib.h>
#include <Library/PeiServicesLib.h>
#include <Ppi/FlashImageVerify.h>

#define DEBUG_PORT                  0x402
#define EXIT_PORT                   0xF4
#define CASE_GUID_DATA1             0xF1A5C0DE
#define GENERATED_CASE_GUID_DATA1   0xB16B16B1
#define PUBLISHED_CASE_GUID_DATA1   0xF1A5F1A5
#define SIGNATURE_BYTES             256

typedef struct {
  UINT32    Passed;
  UINT32    Failed;
} TOTALS;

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
PrintBytes (
  IN CONST UINT8  *Text,
  IN UINT32       Length
  )
{
  UINT32  Index;

  for (Index = 0; Index < Length; Index++) {
    IoWrite8 (DEBUG_PORT, Text[Index]);
  }
}

STATIC
VOID
PrintHex (
  IN UINT32  Value
  )
{
  CHAR8  Text[11];
  UINTN  Index;

  Text[0] = '0';
  Text[1] = 'x';
  for (Index = 0; Index < 8; Index++) {
    UINT32  Digit = (Value >> (28 - 4 * Index)) & 15;
    Text[2 + Index] = (CHAR8)(Digit < 10 ? '0' + Digit : 'A' + Digit - 10);
  }

  Text[10] = 0;
  Print (Text);
}

STATIC
VOID
PrintDecimal (
  IN UINT64  Value
  )
{
  CHAR8  Text[24];
  UINTN  At;

  At       = sizeof (Text) - 1;
  Text[At] = 0;
  do {
    Text[--At] = (CHAR8)('0' + (UINTN)ModU64x32 (Value, 10));
    Value      = DivU64x32 (Value, 10);
  } while (Value != 0);

  Print (Text + At);
}

STATIC
UINT32
Le32 (
  IN CONST UINT8  *Bytes
  )
{
  return Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16) | ((UINT32)Bytes[3] << 24);
}

/**
  A status in the 32-bit encoding the case files use (error bit 31), as
  IA32 PEI returns it; on X64 PEI the error bit is bit 63.
**/
STATIC
UINT32
CaseStatus (
  IN EFI_STATUS  Status
  )
{
  return (UINT32)(((Status & MAX_BIT) != 0 ? BIT31 : 0) | (Status & 0x7FFFFFFF));
}

STATIC
UINT32
FileSize (
  IN CONST EFI_FFS_FILE_HEADER  *File
  )
{
  return File->Size[0] | (File->Size[1] << 8) | (File->Size[2] << 16);
}

STATIC
VOID
Record (
  IN OUT TOTALS  *Totals,
  IN BOOLEAN     Ok
  )
{
  Print (Ok ? " PASS\n" : " FAIL\n");
  if (Ok) {
    Totals->Passed++;
  } else {
    Totals->Failed++;
  }
}

STATIC
VOID *
Pages (
  IN UINTN  Bytes
  )
{
  EFI_PHYSICAL_ADDRESS  Address;

  if (EFI_ERROR (PeiServicesAllocatePages (EfiBootServicesData, Bytes / EFI_PAGE_SIZE + 1, &Address))) {
    return NULL;
  }

  return (VOID *)(UINTN)Address;
}

/**
  Gives back pages taken by Pages (): the cases that follow need the memory.
**/
STATIC
VOID
ReleasePages (
  IN VOID   *Pages,
  IN UINTN  Bytes
  )
{
  if (Pages != NULL) {
    PeiServicesFreePages ((EFI_PHYSICAL_ADDRESS)(UINTN)Pages, Bytes / EFI_PAGE_SIZE + 1);
  }
}

/**
  The service on Buffer, with the time-stamp counter read around it.
**/
STATIC
EFI_STATUS
TimedVerify (
  IN  CONST FLASH_IMAGE_VERIFY_PPI  *Ppi,
  IN  VOID                          *Buffer,
  IN  UINTN                         Size,
  OUT UINT64                        *Counts
  )
{
  UINT64      Start;
  EFI_STATUS  Status;

  Start   = AsmReadTsc ();
  Status  = Ppi->VerifyFlashImage (Buffer, Size);
  *Counts = AsmReadTsc () - Start;
  return Status;
}

STATIC
VOID
PrintOutcome (
  IN UINTN       Length,
  IN UINT32      Expected,
  IN EFI_STATUS  Status,
  IN BOOLEAN     Restored,
  IN UINT64      Counts
  )
{
  Print (": ");
  PrintDecimal (Length);
  Print (" bytes, expected ");
  PrintHex (Expected);
  Print (", got ");
  PrintHex (CaseStatus (Status));
  Print (Restored ? ", buffer restored" : ", buffer CHANGED");
  Print (", ");
  PrintDecimal (Counts);
  Print (" counts");
}

/**
  Verifies Work, checks that the call left it as Original, prints the
  outcome and counts it.
**/
STATIC
VOID
VerifyAndRecord (
  IN CONST FLASH_IMAGE_VERIFY_PPI  *Ppi,
  IN UINT8                         *Work,
  IN CONST UINT8                   *Original,
  IN UINT32                        Length,
  IN UINT32                        Expected,
  IN OUT TOTALS                    *Totals
  )
{
  EFI_STATUS  Status;
  BOOLEAN     Restored;
  UINT64      Counts;
  UINT32      Index;

  Status   = TimedVerify (Ppi, Work, Length, &Counts);
  Restored = TRUE;
  for (Index = 0; Index < Length; Index++) {
    Restored = Restored && Work[Index] == Original[Index];
  }

  PrintOutcome (Length, Expected, Status, Restored, Counts);
  Record (Totals, CaseStatus (Status) == Expected && Restored);
}

STATIC
VOID
RunCase (
  IN CONST FLASH_IMAGE_VERIFY_PPI  *Ppi,
  IN CONST EFI_FFS_FILE_HEADER     *File,
  IN OUT TOTALS                    *Totals
  )
{
  CONST UINT8  *Data       = (CONST UINT8 *)(File + 1);
  UINT32       Size        = FileSize (File) - sizeof (EFI_FFS_FILE_HEADER);
  UINT32       Expected    = Le32 (Data);
  UINT32       NameLength  = Le32 (Data + 4);
  CONST UINT8  *Name       = Data + 8;
  CONST UINT8  *Buffer     = Name + NameLength;
  UINT32       Length      = Size - 8 - NameLength;
  UINT8        *Work;
  UINT8        *Reference;
  UINT32       Index;

  Print ("CASE ");
  PrintBytes (Name, NameLength);
  // The buffer and a reference copy, each in pages of its own.
  Work      = Pages (Length);
  Reference = Pages (Length);
  if ((Work == NULL) || (Reference == NULL)) {
    Print (": no pages");
    Record (Totals, FALSE);
    ReleasePages (Work, Length);
    ReleasePages (Reference, Length);
    return;
  }

  for (Index = 0; Index < Length; Index++) {
    Work[Index]      = Buffer[Index];
    Reference[Index] = Buffer[Index];
  }

  VerifyAndRecord (Ppi, Work, Reference, Length, Expected, Totals);
  ReleasePages (Work, Length);
  ReleasePages (Reference, Length);
}

/**
  Marks a file deleted as a volume of erase polarity 1 stores its state:
  the EFI_FILE_DELETED bit cleared. The header checksum leaves State out.
**/
STATIC
VOID
MarkDeleted (
  IN OUT EFI_FFS_FILE_HEADER  *File
  )
{
  File->State = (EFI_FFS_FILE_STATE)(File->State & ~EFI_FILE_DELETED);
}

STATIC
VOID
RunPublishedCase (
  IN CONST FLASH_IMAGE_VERIFY_PPI  *Ppi,
  IN CONST EFI_FFS_FILE_HEADER     *File,
  IN OUT TOTALS                    *Totals
  )
{
  CONST UINT8  *Data       = (CONST UINT8 *)(File + 1);
  UINT32       Size        = FileSize (File) - sizeof (EFI_FFS_FILE_HEADER);
  UINT32       Expected    = Le32 (Data);
  UINT32       NameLength  = Le32 (Data + 4);
  CONST UINT8  *Name       = Data + 8;
  CONST UINT8  *Volumes    = Name + NameLength;
  UINT32       VolumeCount = Le32 (Volumes);
  CONST UINT8  *Keys       = Volumes + 4 + 8 * VolumeCount;
  UINT32       KeyCount    = Le32 (Keys);
  CONST UINT8  *Buffer     = Keys + 4 + 4 * KeyCount;
  UINT32       Length      = Size - (UINT32)(Buffer - Data);
  UINT8        *Work;
  UINT32       Index;

  Print ("CASE ");
  PrintBytes (Name, NameLength);
  Work = Pages (Length);
  if (Work == NULL) {
    Print (": no pages");
    Record (Totals, FALSE);
    return;
  }

  for (Index = 0; Index < Length; Index++) {
    Work[Index] = Buffer[Index];
  }

  for (Index = 0; Index < VolumeCount; Index++) {
    PeiServicesInstallFvInfoPpi (
      NULL,
      Work + Le32 (Volumes + 4 + 8 * Index),
      Le32 (Volumes + 8 + 8 * Index),
      NULL,
      NULL
      );
  }

  VerifyAndRecord (Ppi, Work, Buffer, Length, Expected, Totals);
  for (Index = 0; Index < KeyCount; Index++) {
    MarkDeleted ((EFI_FFS_FILE_HEADER *)(Work + Le32 (Keys + 4 + 4 * Index)));
  }
}

STATIC
UINT32
GeneratedWord (
  IN UINT32  Index,
  IN UINT32  Seed
  )
{
  return Index * 0x9E3779B1u + Seed;
}

STATIC
VOID
Generate (
  OUT UINT32      *Words,
  IN UINT32       Length,
  IN UINT32       Seed,
  IN CONST UINT8  *Signature
  )
{
  UINT32  Index;
  UINT8   *Tail = (UINT8 *)Words + Length;

  for (Index = 0; Index < Length / 4; Index++) {
    Words[Index] = GeneratedWord (Index, Seed);
  }

  for (Index = 0; Index < SIGNATURE_BYTES; Index++) {
    Tail[Index] = Signature[Index];
  }
}

STATIC
BOOLEAN
StillGenerated (
  IN CONST UINT32  *Words,
  IN UINT32        Length,
  IN UINT32        Seed,
  IN CONST UINT8   *Signature
  )
{
  UINT32       Index;
  CONST UINT8  *Tail = (CONST UINT8 *)Words + Length;

  for (Index = 0; Index < Length / 4; Index++) {
    if (Words[Index] != GeneratedWord (Index, Seed)) {
      return FALSE;
    }
  }

  for (Index = 0; Index < SIGNATURE_BYTES; Index++) {
    if (Tail[Index] != Signature[Index]) {
      return FALSE;
    }
  }

  return TRUE;
}

STATIC
VOID
RunGeneratedCase (
  IN CONST FLASH_IMAGE_VERIFY_PPI  *Ppi,
  IN CONST EFI_FFS_FILE_HEADER     *File,
  IN OUT TOTALS                    *Totals
  )
{
  CONST UINT8  *Data      = (CONST UINT8 *)(File + 1);
  UINT32       Seed       = Le32 (Data);
  UINT32       Length     = Le32 (Data + 4);
  UINT32       Calls      = Le32 (Data + 8);
  CONST UINT8  *Expected  = Data + 12;
  CONST UINT8  *Signature = Expected + 4 * Calls;
  UINT32       *Words;
  UINT32       Call;
  EFI_STATUS   Status;
  BOOLEAN      Restored;
  UINT64       Counts;

  Words = Pages (Length + SIGNATURE_BYTES);
  if (Words == NULL) {
    Print ("CASE generated: no pages for the buffer");
    Record (Totals, FALSE);
    return;
  }

  Generate (Words, Length, Seed, Signature);
  for (Call = 0; Call < Calls; Call++) {
    Status   = TimedVerify (Ppi, Words, Length + SIGNATURE_BYTES, &Counts);
    Restored = StillGenerated (Words, Length, Seed, Signature);
    Print ("CASE generated-call-");
    PrintDecimal (Call + 1);
    PrintOutcome (Length + SIGNATURE_BYTES, Le32 (Expected + 4 * Call), Status, Restored, Counts);
    Record (Totals, CaseStatus (Status) == Le32 (Expected + 4 * Call) && Restored);
  }

  ReleasePages (Words, Length + SIGNATURE_BYTES);
}

/**
  TRUE when the module will hash with the SHA extension kernels: the
  processor offers them (CPUID leaf 7 EBX bit 29, with SSSE3, SSE4.1, SSE and
  SSE2) and the platform has enabled SSE (CR0.EM and CR0.TS clear, CR4.OSFXSR
  set).
**/
STATIC
BOOLEAN
ShaExtensionsRun (
  VOID
  )
{
  UINT32  MaxLeaf;
  UINT32  Ecx;
  UINT32  Edx;
  UINT32  Ebx;

  AsmCpuid (0, &MaxLeaf, NULL, NULL, NULL);
  if (MaxLeaf < 7) {
    return FALSE;
  }

  AsmCpuid (1, NULL, NULL, &Ecx, &Edx);
  AsmCpuidEx (7, 0, NULL, &Ebx, NULL, NULL);
  if (((Ebx & BIT29) == 0) || ((Ecx & (BIT9 | BIT19)) != (BIT9 | BIT19)) ||
      ((Edx & (BIT25 | BIT26)) != (BIT25 | BIT26)))
  {
    return FALSE;
  }

  return (AsmReadCr0 () & (BIT2 | BIT3)) == 0 && (AsmReadCr4 () & BIT9) != 0;
}

/**
  TRUE when the service lies in no firmware volume: installed from the
  shadowed copy in memory.
**/
STATIC
BOOLEAN
ServiceRunsFromMemory (
  IN CONST FLASH_IMAGE_VERIFY_PPI  *Ppi
  )
{
  UINTN              Service = (UINTN)Ppi->VerifyFlashImage;
  UINTN              Instance;
  EFI_PEI_FV_HANDLE  Volume;
  BOOLEAN            InVolume;

  Print ("CASE service-runs-from-memory: service at ");
  PrintHex ((UINT32)Service);
  InVolume = FALSE;
  for (Instance = 0; !EFI_ERROR (PeiServicesFfsFindNextVolume (Instance, &Volume)); Instance++) {
    CONST EFI_FIRMWARE_VOLUME_HEADER  *Header = (CONST EFI_FIRMWARE_VOLUME_HEADER *)Volume;
    UINTN                             Start   = (UINTN)Volume;

    InVolume = InVolume || ((Service >= Start) && (Service - Start < (UINTN)Header->FvLength));
  }

  return !InVolume;
}

STATIC
VOID
RunVolumeCases (
  IN CONST FLASH_IMAGE_VERIFY_PPI  *Ppi,
  IN EFI_PEI_FV_HANDLE             Volume,
  IN OUT TOTALS                    *Totals
  )
{
  EFI_PEI_FILE_HANDLE        File;
  CONST EFI_FFS_FILE_HEADER  *Header;
  UINT32                     RawFiles = 0;
  UINT32                     AllFiles = 0;

  File = NULL;
  while (!EFI_ERROR (PeiServicesFfsFindNextFile (EFI_FV_FILETYPE_RAW, Volume, &File))) {
    Header = (CONST EFI_FFS_FILE_HEADER *)File;
    RawFiles++;
    if (Header->Name.Data1 == CASE_GUID_DATA1) {
      RunCase (Ppi, Header, Totals);
    }

    if (Header->Name.Data1 == GENERATED_CASE_GUID_DATA1) {
      RunGeneratedCase (Ppi, Header, Totals);
    }

    if (Header->Name.Data1 == PUBLISHED_CASE_GUID_DATA1) {
      RunPublishedCase (Ppi, Header, Totals);
    }
  }

  for (File = NULL; !EFI_ERROR (PeiServicesFfsFindNextFile (EFI_FV_FILETYPE_ALL, Volume, &File));) {
    AllFiles++;
  }

  Print ("BOOTTEST: volume at ");
  PrintHex ((UINT32)(UINTN)Volume);
  Print (" holds ");
  PrintDecimal (RawFiles);
  Print (" RAW files of ");
  PrintDecimal (AllFiles);
  Print ("\n");
}

EFI_STATUS
EFIAPI
CallerEntry (
  IN EFI_PEI_FILE_HANDLE     FileHandle,
  IN CONST EFI_PEI_SERVICES  **PeiServices
  )
{
  TOTALS                  Totals;
  VOID                    *Found;
  FLASH_IMAGE_VERIFY_PPI  *Ppi;
  EFI_PEI_FV_HANDLE       Volume;
  UINTN                   Instance;

  Totals.Passed = 0;
  Totals.Failed = 0;
  Print ("BOOTTEST: caller dispatched; services table revision ");
  PrintHex ((*PeiServices)->Hdr.Revision);
  Print ("\nBOOTTEST: the module hashes with the ");
  Print (ShaExtensionsRun () ? "SHA extension kernels\n" : "portable kernels\n");
  Ppi = NULL;
  if (!EFI_ERROR (PeiServicesLocatePpi (&gFlashImageVerifyPpiGuid, 0, NULL, &Found))) {
    Ppi = (FLASH_IMAGE_VERIFY_PPI *)Found;
  }

  Print ("CASE ppi-located:");
  Record (&Totals, Ppi != NULL);
  if (Ppi != NULL) {
    Record (&Totals, ServiceRunsFromMemory (Ppi));
    for (Instance = 0; !EFI_ERROR (PeiServicesFfsFindNextVolume (Instance, &Volume)); Instance++) {
      RunVolumeCases (Ppi, Volume, &Totals);
    }
  }

  Print ("RESULT: ");
  PrintDecimal (Totals.Passed);
  Print (" passed, ");
  PrintDecimal (Totals.Failed);
  Print (" failed\n");
  // isa-debug-exit: QEMU exits with (value << 1) | 1.
  IoWrite32 (EXIT_PORT, Totals.Failed == 0 && Totals.Passed > 2 ? 0x10 : 0x20);
  return EFI_SUCCESS;
}
