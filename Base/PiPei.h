// SPDX-License-Identifier: BSD-2-Clause-Patent
// PEI-phase structures of the UEFI PI specification that the module and our
// host PEI foundation share: the PEI services table (in its published order,
// since callers reach every service by position), PPI descriptors, and the
// firmware volume and firmware file headers. Declared from the published
// layouts; every shared layout is pinned below with static_assert.
#ifndef BASE_PIPEI_H_
#define BASE_PIPEI_H_

#include "Base/PiBase.h"

// Declares data layouts, constants and function-pointer types, with no executable code. A PEIM
// entry point receives a pointer to a pointer to the services table, dereferences it twice to
// reach a service, and passes the same pointer on to the services that ask for it. PPIs travel as
// descriptor lists through the install and notify services, while handles from the volume and file
// searches feed the section and information services. The volume, file and section headers
// describe stored bytes, so their widths and order cannot change.
typedef VOID *EFI_PEI_FV_HANDLE;
typedef VOID *EFI_PEI_FILE_HANDLE;
// The one-byte aliases appear inside the stored file and section headers, so widening one would
// shift the fields behind it and trip the asserts.
typedef UINT8 EFI_FV_FILETYPE;
typedef UINT8 EFI_FFS_FILE_ATTRIBUTES;
typedef UINT8 EFI_FFS_FILE_STATE;
typedef UINT8 EFI_SECTION_TYPE;
typedef UINT32 EFI_BOOT_MODE;
typedef UINT32 EFI_FVB_ATTRIBUTES_2;
typedef UINT32 EFI_STATUS_CODE_TYPE;
typedef UINT32 EFI_STATUS_CODE_VALUE;
typedef UINT32 EFI_RESET_TYPE;

// EFI_MEMORY_TYPE values used by PEI allocations.
typedef enum {
  EfiReservedMemoryType = 0,
  EfiLoaderCode = 1,
  EfiLoaderData = 2,
  EfiBootServicesCode = 3,
  EfiBootServicesData = 4,
  // A bound and not a type to allocate. It needs its explicit value, because plain counting after
  // 4 would make it 5.
  EfiMaxMemoryType = 16
} EFI_MEMORY_TYPE;

// An enum is passed to AllocatePages and another is stored inside a status code record, so an
// option that shrinks enums has to stop the build here.
static_assert(sizeof(EFI_MEMORY_TYPE) == 4, "enums are 32-bit in PI");

// AllocatePages and FreePages count in this unit, so byte sizes are rounded up first: 5000 bytes
// take (5000 + 4095) / 4096 = 2 pages.
#define EFI_PAGE_SIZE 4096u

typedef struct {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
} EFI_TABLE_HEADER;

static_assert(sizeof(EFI_TABLE_HEADER) == 24, "EFI_TABLE_HEADER is 24 bytes");

// The low byte 0x50 is 'P', so the value stored little-endian reads in text order: 50 45 49 20 53
// 45 52 56.
#define PEI_SERVICES_SIGNATURE 0x5652455320494550ull  // "PEI SERV"

// ---- PPI descriptors ----

#define EFI_PEI_PPI_DESCRIPTOR_PIC 0x00000001u
#define EFI_PEI_PPI_DESCRIPTOR_PPI 0x00000010u
#define EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK 0x00000020u
#define EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH 0x00000040u
// A mask of both notify kinds, 0x20 | 0x40, so one AND tells a notify descriptor from a PPI
// descriptor.
#define EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES 0x00000060u
// Marks the last entry of a descriptor list, which carries no count. That entry is still a real
// one; without the flag a reader would run on into the memory behind the list.
#define EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST 0x80000000u

typedef struct {
  UINTN Flags;
  EFI_GUID *Guid;
  VOID *Ppi;
} EFI_PEI_PPI_DESCRIPTOR;

// Declared ahead of its body because the service types take pointers to the table, and the table
// is built from those types.
struct EFI_PEI_SERVICES;
typedef struct EFI_PEI_SERVICES EFI_PEI_SERVICES;

// In C++ the struct keyword inside the parameter list declares the descriptor in the enclosing
// namespace, which resolves the circle between this callback type and the structure that holds it.
// In C the name would be local to the prototype.
typedef EFI_STATUS(EFIAPI *EFI_PEIM_NOTIFY_ENTRY_POINT)(
    EFI_PEI_SERVICES **PeiServices, struct EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, VOID *Ppi);

// Matches the PPI descriptor up to the third field, so code walking a list can read Flags and Guid
// first and then decide whether a callback or an interface follows.
typedef struct EFI_PEI_NOTIFY_DESCRIPTOR {
  UINTN Flags;
  EFI_GUID *Guid;
  EFI_PEIM_NOTIFY_ENTRY_POINT Notify;
} EFI_PEI_NOTIFY_DESCRIPTOR;

// ---- Firmware file information (FfsGetFileInfo / FfsGetVolumeInfo) ----

typedef struct {
  EFI_GUID FileName;
  EFI_FV_FILETYPE FileType;
  EFI_FFS_FILE_ATTRIBUTES FileAttributes;
  // Two bytes of padding follow the one-byte type and attributes on IA32, which puts this pointer
  // at offset 20; with 8-byte pointers it lies at 24.
  VOID *Buffer;
  UINT32 BufferSize;
} EFI_FV_FILE_INFO;

typedef struct {
  EFI_FV_FILE_INFO FileInfo;
  UINT32 AuthenticationStatus;
} EFI_FV_FILE_INFO2;

typedef struct {
  EFI_FVB_ATTRIBUTES_2 FvAttributes;
  EFI_GUID FvFormat;
  EFI_GUID FvName;
  VOID *FvStart;
  // Stays 64 bits wide on IA32, where UINTN has 32, so it needs a range check before it is
  // narrowed for arithmetic on FvStart.
  UINT64 FvSize;
} EFI_FV_INFO;

// ---- The PEI services table ----

typedef EFI_STATUS(EFIAPI *EFI_PEI_INSTALL_PPI)(CONST EFI_PEI_SERVICES **PeiServices,
                                                CONST EFI_PEI_PPI_DESCRIPTOR *PpiList);
typedef EFI_STATUS(EFIAPI *EFI_PEI_REINSTALL_PPI)(CONST EFI_PEI_SERVICES **PeiServices,
                                                  CONST EFI_PEI_PPI_DESCRIPTOR *OldPpi,
                                                  CONST EFI_PEI_PPI_DESCRIPTOR *NewPpi);
// Instance counts from 0 among the PPIs installed under one GUID, so raising it until an error
// comes back visits each of them.
typedef EFI_STATUS(EFIAPI *EFI_PEI_LOCATE_PPI)(CONST EFI_PEI_SERVICES **PeiServices,
                                               CONST EFI_GUID *Guid, UINTN Instance,
                                               EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor, VOID **Ppi);
typedef EFI_STATUS(EFIAPI *EFI_PEI_NOTIFY_PPI)(CONST EFI_PEI_SERVICES **PeiServices,
                                               CONST EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList);
typedef EFI_STATUS(EFIAPI *EFI_PEI_GET_BOOT_MODE)(CONST EFI_PEI_SERVICES **PeiServices,
                                                  EFI_BOOT_MODE *BootMode);
typedef EFI_STATUS(EFIAPI *EFI_PEI_SET_BOOT_MODE)(CONST EFI_PEI_SERVICES **PeiServices,
                                                  EFI_BOOT_MODE BootMode);
typedef EFI_STATUS(EFIAPI *EFI_PEI_GET_HOB_LIST)(CONST EFI_PEI_SERVICES **PeiServices,
                                                 VOID **HobList);
// Length covers the whole HOB with its generic header, and its 16 bits keep one HOB below 64 KiB.
typedef EFI_STATUS(EFIAPI *EFI_PEI_CREATE_HOB)(CONST EFI_PEI_SERVICES **PeiServices, UINT16 Type,
                                               UINT16 Length, VOID **Hob);
typedef EFI_STATUS(EFIAPI *EFI_PEI_FFS_FIND_NEXT_VOLUME2)(CONST EFI_PEI_SERVICES **PeiServices,
                                                          UINTN Instance,
                                                          EFI_PEI_FV_HANDLE *VolumeHandle);
// FileHandle is input and output: NULL asks for the volume's first file, and each returned handle
// is passed back to get the next. Resetting it inside a loop would find the same file again.
typedef EFI_STATUS(EFIAPI *EFI_PEI_FFS_FIND_NEXT_FILE2)(CONST EFI_PEI_SERVICES **PeiServices,
                                                        EFI_FV_FILETYPE SearchType,
                                                        CONST EFI_PEI_FV_HANDLE FvHandle,
                                                        EFI_PEI_FILE_HANDLE *FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_PEI_FFS_FIND_SECTION_DATA2)(CONST EFI_PEI_SERVICES **PeiServices,
                                                           EFI_SECTION_TYPE SectionType,
                                                           EFI_PEI_FILE_HANDLE FileHandle,
                                                           VOID **SectionData);
typedef EFI_STATUS(EFIAPI *EFI_PEI_INSTALL_PEI_MEMORY)(CONST EFI_PEI_SERVICES **PeiServices,
                                                       EFI_PHYSICAL_ADDRESS MemoryBegin,
                                                       UINT64 MemoryLength);
// The result is a 64-bit address even on IA32. Passing the address of a 4-byte pointer variable
// instead would let the service write 8 bytes over it.
typedef EFI_STATUS(EFIAPI *EFI_PEI_ALLOCATE_PAGES)(CONST EFI_PEI_SERVICES **PeiServices,
                                                   EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                                   EFI_PHYSICAL_ADDRESS *Memory);
// The table has no service that frees pool memory; FreePages takes back pages only.
typedef EFI_STATUS(EFIAPI *EFI_PEI_ALLOCATE_POOL)(CONST EFI_PEI_SERVICES **PeiServices, UINTN Size,
                                                  VOID **Buffer);
typedef VOID(EFIAPI *EFI_PEI_COPY_MEM)(VOID *Destination, CONST VOID *Source, UINTN Length);
// The size comes before the value, the reverse of memset. Swapped arguments still compile, since
// both are integers.
typedef VOID(EFIAPI *EFI_PEI_SET_MEM)(VOID *Buffer, UINTN Size, UINT8 Value);
typedef EFI_STATUS(EFIAPI *EFI_PEI_REPORT_STATUS_CODE)(CONST EFI_PEI_SERVICES **PeiServices,
                                                       EFI_STATUS_CODE_TYPE Type,
                                                       EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                       CONST EFI_GUID *CallerId, CONST VOID *Data);
typedef EFI_STATUS(EFIAPI *EFI_PEI_RESET_SYSTEM)(CONST EFI_PEI_SERVICES **PeiServices);
// Takes no PeiServices argument, unlike most earlier services. The argument list has to match
// exactly, because a cdecl callee finds its arguments by stack position.
typedef EFI_STATUS(EFIAPI *EFI_PEI_FFS_FIND_BY_NAME)(CONST EFI_GUID *FileName,
                                                     EFI_PEI_FV_HANDLE VolumeHandle,
                                                     EFI_PEI_FILE_HANDLE *FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_PEI_FFS_GET_FILE_INFO)(EFI_PEI_FILE_HANDLE FileHandle,
                                                      EFI_FV_FILE_INFO *FileInfo);
typedef EFI_STATUS(EFIAPI *EFI_PEI_FFS_GET_VOLUME_INFO)(EFI_PEI_FV_HANDLE VolumeHandle,
                                                        EFI_FV_INFO *VolumeInfo);
// Success registers the PEIM to be loaded into memory and entered again; EFI_ALREADY_STARTED
// reports an earlier registration. An entry point can tell its two runs apart by this status.
typedef EFI_STATUS(EFIAPI *EFI_PEI_REGISTER_FOR_SHADOW)(EFI_PEI_FILE_HANDLE FileHandle);
typedef EFI_STATUS(EFIAPI *EFI_PEI_FFS_FIND_SECTION_DATA3)(
    CONST EFI_PEI_SERVICES **PeiServices, EFI_SECTION_TYPE SectionType, UINTN SectionInstance,
    EFI_PEI_FILE_HANDLE FileHandle, VOID **SectionData, UINT32 *AuthenticationStatus);
typedef EFI_STATUS(EFIAPI *EFI_PEI_FFS_GET_FILE_INFO2)(EFI_PEI_FILE_HANDLE FileHandle,
                                                       EFI_FV_FILE_INFO2 *FileInfo);
typedef VOID(EFIAPI *EFI_PEI_RESET2_SYSTEM)(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus,
                                            UINTN DataSize, VOID *ResetData);
typedef EFI_STATUS(EFIAPI *EFI_PEI_FREE_PAGES)(CONST EFI_PEI_SERVICES **PeiServices,
                                               EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);

// On IA32 each pointer takes 4 bytes after the 24-byte header, so LocatePpi, at index 2, lies at
// 0x18 + 2 * 4 = 0x20. Inserting or reordering a field would send callers to the wrong function.
struct EFI_PEI_SERVICES {
  EFI_TABLE_HEADER Hdr;
  // PPI functions
  EFI_PEI_INSTALL_PPI InstallPpi;
  EFI_PEI_REINSTALL_PPI ReInstallPpi;
  EFI_PEI_LOCATE_PPI LocatePpi;
  EFI_PEI_NOTIFY_PPI NotifyPpi;
  // Boot mode functions
  EFI_PEI_GET_BOOT_MODE GetBootMode;
  EFI_PEI_SET_BOOT_MODE SetBootMode;
  // HOB functions
  EFI_PEI_GET_HOB_LIST GetHobList;
  EFI_PEI_CREATE_HOB CreateHob;
  // Firmware volume functions
  EFI_PEI_FFS_FIND_NEXT_VOLUME2 FfsFindNextVolume;
  EFI_PEI_FFS_FIND_NEXT_FILE2 FfsFindNextFile;
  EFI_PEI_FFS_FIND_SECTION_DATA2 FfsFindSectionData;
  // PEI memory functions
  EFI_PEI_INSTALL_PEI_MEMORY InstallPeiMemory;
  EFI_PEI_ALLOCATE_PAGES AllocatePages;
  EFI_PEI_ALLOCATE_POOL AllocatePool;
  EFI_PEI_COPY_MEM CopyMem;
  EFI_PEI_SET_MEM SetMem;
  // Status code
  EFI_PEI_REPORT_STATUS_CODE ReportStatusCode;
  // Reset
  EFI_PEI_RESET_SYSTEM ResetSystem;
  // I/O abstractions (PPIs the module never uses)
  VOID *CpuIo;
  // The two I/O pointers hold their places for the fields behind them: without them
  // FfsFindFileByName would move from 0x68 to 0x60 on IA32.
  VOID *PciCfg;
  // Later additions
  EFI_PEI_FFS_FIND_BY_NAME FfsFindFileByName;
  EFI_PEI_FFS_GET_FILE_INFO FfsGetFileInfo;
  EFI_PEI_FFS_GET_VOLUME_INFO FfsGetVolumeInfo;
  EFI_PEI_REGISTER_FOR_SHADOW RegisterForShadow;
  EFI_PEI_FFS_FIND_SECTION_DATA3 FindSectionData3;
  EFI_PEI_FFS_GET_FILE_INFO2 FfsGetFileInfo2;
  EFI_PEI_RESET2_SYSTEM ResetSystem2;
  EFI_PEI_FREE_PAGES FreePages;
};

// The published IA32 positions of the services the module calls.
#if defined(__i386__)
static_assert(offsetof(EFI_PEI_SERVICES, InstallPpi) == 0x18, "InstallPpi");
static_assert(offsetof(EFI_PEI_SERVICES, LocatePpi) == 0x20, "LocatePpi");
static_assert(offsetof(EFI_PEI_SERVICES, FfsFindNextVolume) == 0x38, "FfsFindNextVolume");
static_assert(offsetof(EFI_PEI_SERVICES, FfsFindNextFile) == 0x3C, "FfsFindNextFile");
static_assert(offsetof(EFI_PEI_SERVICES, AllocatePages) == 0x48, "AllocatePages");
static_assert(offsetof(EFI_PEI_SERVICES, AllocatePool) == 0x4C, "AllocatePool");
static_assert(offsetof(EFI_PEI_SERVICES, RegisterForShadow) == 0x74, "RegisterForShadow");
// 24 header bytes plus 28 pointers of 4 bytes make 136, or 0x88. This also catches a field added
// behind the last checked offset.
static_assert(sizeof(EFI_PEI_SERVICES) == 0x88, "EFI_PEI_SERVICES");
static_assert(sizeof(EFI_PEI_PPI_DESCRIPTOR) == 12, "EFI_PEI_PPI_DESCRIPTOR");
#endif

// PEIM entry point type (EFI_PEIM_ENTRY_POINT2).
typedef EFI_STATUS(EFIAPI *EFI_PEIM_ENTRY_POINT2)(EFI_PEI_FILE_HANDLE FileHandle,
                                                  CONST EFI_PEI_SERVICES **PeiServices);

// ---- Firmware volumes ----

typedef struct {
  UINT32 NumBlocks;
  UINT32 Length;
} EFI_FV_BLOCK_MAP_ENTRY;

typedef struct {
  UINT8 ZeroVector[16];
  EFI_GUID FileSystemGuid;
  UINT64 FvLength;
  UINT32 Signature;
  EFI_FVB_ATTRIBUTES_2 Attributes;
  UINT16 HeaderLength;
  // Makes the header's 16-bit words sum to zero modulo 0x10000, so a change to any header field
  // requires a new value. If the other words sum to 0x1234, it is 0xEDCC.
  UINT16 Checksum;
  // Counted from the start of the volume; 0 means there is no extended header, so it is tested
  // before use.
  UINT16 ExtHeaderOffset;
  UINT8 Reserved[1];
  UINT8 Revision;
  // The first entry of a list that ends with an all-zero entry, so HeaderLength and not sizeof
  // gives the real header size: one run and the terminator make 56 + 2 * 8 = 72 bytes.
  EFI_FV_BLOCK_MAP_ENTRY BlockMap[1];
} EFI_FIRMWARE_VOLUME_HEADER;

// These checks apply to every build, since the header holds no pointers; the services table is
// checked on IA32 only because its offsets follow the pointer width.
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid) == 16, "FileSystemGuid");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength) == 32, "FvLength");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature) == 40, "Signature");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes) == 44, "Attributes");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength) == 48, "HeaderLength");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum) == 50, "Checksum");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset) == 52, "ExtHeaderOffset");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Revision) == 55, "Revision");
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap) == 56, "BlockMap");
static_assert(sizeof(EFI_FIRMWARE_VOLUME_HEADER) == 64, "EFI_FIRMWARE_VOLUME_HEADER");

typedef struct {
  EFI_GUID FvName;
  UINT32 ExtHeaderSize;
} EFI_FIRMWARE_VOLUME_EXT_HEADER;

static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) == 20, "EFI_FIRMWARE_VOLUME_EXT_HEADER");

#define EFI_FVH_SIGNATURE 0x4856465Fu  // "_FVH"
#define EFI_FVH_REVISION 0x02u
// Set when erased bits read as 1. Programming flash moves bits only away from the erased value,
// which is why a file's state advances by adding bits.
#define EFI_FVB2_ERASE_POLARITY 0x00000800u

// ---- Firmware files ----

typedef struct {
  EFI_GUID Name;
  union {
    struct {
      // Makes the header bytes sum to zero modulo 256, with File and State counted as zero because
      // those are settled separately.
      UINT8 Header;
      UINT8 File;
    } Checksum;
    UINT16 Checksum16;
  } IntegrityCheck;
  EFI_FV_FILETYPE Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  // A little-endian 24-bit count that includes the header: bytes 34 12 00 mean 0x1234, leaving
  // 0x121C bytes after a 24-byte header. An array avoids the padding a UINT32 would bring.
  UINT8 Size[3];
  EFI_FFS_FILE_STATE State;
} EFI_FFS_FILE_HEADER;

// Shares its first 24 bytes with the short header, so a reader can check FFS_ATTRIB_LARGE_FILE
// before touching ExtendedSize. In a file without that flag those 8 bytes are already file
// contents.
typedef struct {
  EFI_GUID Name;
  union {
    struct {
      UINT8 Header;
      UINT8 File;
    } Checksum;
    UINT16 Checksum16;
  } IntegrityCheck;
  EFI_FV_FILETYPE Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  UINT8 Size[3];
  EFI_FFS_FILE_STATE State;
  UINT64 ExtendedSize;
} EFI_FFS_FILE_HEADER2;

static_assert(offsetof(EFI_FFS_FILE_HEADER, Name) == 0, "Name");
static_assert(offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) == 16, "IntegrityCheck");
static_assert(offsetof(EFI_FFS_FILE_HEADER, Type) == 18, "Type");
static_assert(offsetof(EFI_FFS_FILE_HEADER, Attributes) == 19, "Attributes");
static_assert(offsetof(EFI_FFS_FILE_HEADER, Size) == 20, "Size");
static_assert(offsetof(EFI_FFS_FILE_HEADER, State) == 23, "State");
static_assert(sizeof(EFI_FFS_FILE_HEADER) == 24, "EFI_FFS_FILE_HEADER");
static_assert(offsetof(EFI_FFS_FILE_HEADER2, ExtendedSize) == 24, "ExtendedSize");
static_assert(sizeof(EFI_FFS_FILE_HEADER2) == 32, "EFI_FFS_FILE_HEADER2");

// File types.
#define EFI_FV_FILETYPE_ALL 0x00
#define EFI_FV_FILETYPE_RAW 0x01
#define EFI_FV_FILETYPE_FREEFORM 0x02
#define EFI_FV_FILETYPE_SECURITY_CORE 0x03
#define EFI_FV_FILETYPE_PEI_CORE 0x04
#define EFI_FV_FILETYPE_DXE_CORE 0x05
#define EFI_FV_FILETYPE_PEIM 0x06
#define EFI_FV_FILETYPE_DRIVER 0x07
#define EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER 0x08
#define EFI_FV_FILETYPE_APPLICATION 0x09
#define EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE 0x0B
#define EFI_FV_FILETYPE_FFS_PAD 0xF0

// File attributes.
#define FFS_ATTRIB_LARGE_FILE 0x01
#define FFS_ATTRIB_DATA_ALIGNMENT_2 0x02
#define FFS_ATTRIB_FIXED 0x04
// A three-bit field: (Attributes & 0x38) >> 3 gives an index from 0 to 7 into a table of
// alignments, not an exponent. FFS_ATTRIB_DATA_ALIGNMENT_2 switches to the larger alignments.
#define FFS_ATTRIB_DATA_ALIGNMENT 0x38
#define FFS_ATTRIB_CHECKSUM 0x40

// File state bits, as written with erase polarity 0 (inverted when the
// volume's erase polarity is 1). The highest set bit decides the state.
#define EFI_FILE_HEADER_CONSTRUCTION 0x01
#define EFI_FILE_HEADER_VALID 0x02
// A completely written file has 0x01, 0x02 and 0x04 set, 0x07 in all. With erase polarity 1 the
// stored byte is 0xF8 and must be inverted before testing.
#define EFI_FILE_DATA_VALID 0x04
// The file stays usable in this state, as it is the good copy until its replacement is complete.
#define EFI_FILE_MARKED_FOR_UPDATE 0x08
#define EFI_FILE_DELETED 0x10
#define EFI_FILE_HEADER_INVALID 0x20

// IntegrityCheck.File when the file carries no data checksum.
#define FFS_FIXED_CHECKSUM 0xAA

// Section headers (used by the tools that package firmware files).
typedef struct {
  // Includes these 4 header bytes, while padding to the next 4-byte boundary is not counted: 10
  // data bytes give a size of 14, and the next section starts at 16.
  UINT8 Size[3];
  EFI_SECTION_TYPE Type;
} EFI_COMMON_SECTION_HEADER;

static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4, "EFI_COMMON_SECTION_HEADER");

#define EFI_SECTION_PE32 0x10
#define EFI_SECTION_RAW 0x19
#define EFI_SECTION_PEI_DEPEX 0x1B
#define EFI_SECTION_USER_INTERFACE 0x15
#define EFI_SECTION_VERSION 0x14

// ---- Status codes (PI volume 3), for the module's opt-in diagnostics ----

#define EFI_ERROR_CODE 0x00000002u
#define EFI_DEBUG_CODE 0x00000003u
#define EFI_ERROR_MINOR 0x40000000u
// The class sits in the top byte, the subclass in the next and the operation in the low 16 bits,
// so OR with EFI_OEM_SPECIFIC gives 0x03028000.
#define EFI_SOFTWARE_PEI_MODULE 0x03020000u  // EFI_SOFTWARE class, PEI module subclass
#define EFI_OEM_SPECIFIC 0x00008000u
#define EFI_DC_UNSPECIFIED 0x00000000u

// The header of a status code's data: HeaderSize bytes of header, then Size
// bytes of data of the kind Type names.
typedef struct {
  UINT16 HeaderSize;
  UINT16 Size;
  EFI_GUID Type;
} EFI_STATUS_CODE_DATA;

typedef enum { EfiStringAscii = 0, EfiStringUnicode = 1, EfiStringToken = 2 } EFI_STRING_TYPE;

// Data of type gEfiStatusCodeDataTypeStringGuid: a string, here ASCII.
typedef struct {
  // The bytes behind this 20-byte header are the string type and a pointer, not the characters: 8
  // bytes on IA32, 12 with 8-byte pointers.
  EFI_STATUS_CODE_DATA DataHeader;
  EFI_STRING_TYPE StringType;
  union {
    CHAR8 *Ascii;
    VOID *Other;
  } String;
} EFI_STATUS_CODE_STRING_DATA;

static_assert(sizeof(EFI_STATUS_CODE_DATA) == 20, "EFI_STATUS_CODE_DATA");
static_assert(offsetof(EFI_STATUS_CODE_STRING_DATA, StringType) == 20, "StringType");
static_assert(offsetof(EFI_STATUS_CODE_STRING_DATA, String) == 24, "String");

#endif  // BASE_PIPEI_H_
