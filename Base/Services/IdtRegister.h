// SPDX-License-Identifier: BSD-2-Clause-Patent
// The one place where the module touches the processor: reading the IDT
// register. On the firmware builds this is the SIDT instruction; host
// builds link our PEI foundation's simulated register instead. The PEI
// services pointer lies in the pointer-sized slot just below the IDT's base
// (four bytes on IA32, eight on X64).
#ifndef BASE_SERVICES_IDTREGISTER_H_
#define BASE_SERVICES_IDTREGISTER_H_

#include "Base/PiBase.h"

// The IDT register image as SIDT stores it: a 16-bit limit directly followed
// by the linear base address (six bytes on IA32, ten on X64, no gap).
typedef struct PEIM_PACKED {
  UINT16 Limit;
  UINTN Base;
} IA32_DESCRIPTOR;

#if defined(__i386__)
static_assert(sizeof(IA32_DESCRIPTOR) == 6, "SIDT stores six bytes on IA32");
#elif defined(__x86_64__)
static_assert(sizeof(IA32_DESCRIPTOR) == 10, "SIDT stores ten bytes in 64-bit mode");
#endif

// Stores the current IDT register into *descriptor.
void ReadIdtRegister(IA32_DESCRIPTOR *descriptor);

#endif  // BASE_SERVICES_IDTREGISTER_H_
