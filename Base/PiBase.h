// SPDX-License-Identifier: BSD-2-Clause-Patent
// Base types of the UEFI PI specification, declared from their published
// definitions on top of the compiler's own <stdint.h>/<stddef.h>.
//
// Widths follow the target: UINTN is pointer-sized (32 bits on IA32 and in
// the host's -m32 build). UINT64/INT64 carry an explicit 8-byte alignment so
// that every structure has the firmware's layout in every build.
#ifndef BASE_PIBASE_H_
#define BASE_PIBASE_H_

#include <stddef.h>
#include <stdint.h>

#include "Base/Compiler.h"

typedef uint8_t UINT8;
typedef int8_t INT8;
typedef uint16_t UINT16;
typedef int16_t INT16;
typedef uint32_t UINT32;
typedef int32_t INT32;
typedef unsigned long long UINT64 PEIM_ALIGNED(8);
typedef long long INT64 PEIM_ALIGNED(8);
typedef uintptr_t UINTN;
typedef intptr_t INTN;
typedef char CHAR8;
typedef UINT8 BOOLEAN;
typedef void VOID;

#define CONST const
// The PI headers' argument annotations, which say nothing to the compiler.
#define IN
#define OUT
#define TRUE ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)
#ifndef NULL
#define NULL 0
#endif

static_assert(sizeof(UINT64) == 8 && alignof(UINT64) == 8, "UINT64 layout");
static_assert(sizeof(UINTN) == sizeof(void *), "UINTN is pointer-sized");

typedef UINTN EFI_STATUS;
typedef UINT64 EFI_PHYSICAL_ADDRESS;

// Error statuses have the top bit of UINTN set; warnings do not.
#define EFI_MAX_BIT (((UINTN)1) << (sizeof(UINTN) * 8 - 1))
#define EFI_ENCODE_ERROR(code) (EFI_MAX_BIT | (UINTN)(code))

#define EFI_SUCCESS ((EFI_STATUS)0)
#define EFI_LOAD_ERROR EFI_ENCODE_ERROR(1)
#define EFI_INVALID_PARAMETER EFI_ENCODE_ERROR(2)
#define EFI_UNSUPPORTED EFI_ENCODE_ERROR(3)
#define EFI_BAD_BUFFER_SIZE EFI_ENCODE_ERROR(4)
#define EFI_BUFFER_TOO_SMALL EFI_ENCODE_ERROR(5)
#define EFI_NOT_READY EFI_ENCODE_ERROR(6)
#define EFI_DEVICE_ERROR EFI_ENCODE_ERROR(7)
#define EFI_OUT_OF_RESOURCES EFI_ENCODE_ERROR(9)
#define EFI_NOT_FOUND EFI_ENCODE_ERROR(14)
#define EFI_ALREADY_STARTED EFI_ENCODE_ERROR(20)
#define EFI_ABORTED EFI_ENCODE_ERROR(21)
#define EFI_SECURITY_VIOLATION EFI_ENCODE_ERROR(26)

// Warnings: the high bit clear, non-zero.
#define EFI_WARN_UNKNOWN_GLYPH ((EFI_STATUS)1)
#define EFI_WARN_BUFFER_TOO_SMALL ((EFI_STATUS)4)

// A status counts as an error exactly when its high bit is set.
static inline BOOLEAN EfiIsError(EFI_STATUS status) { return (status & EFI_MAX_BIT) != 0; }

// EFI_GUID: 32-bit, two 16-bit and eight 8-bit fields, little-endian,
// 16 bytes aligned to 4.
typedef struct {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
} EFI_GUID;

static_assert(sizeof(EFI_GUID) == 16, "EFI_GUID is 16 bytes");

#endif  // BASE_PIBASE_H_
