// SPDX-License-Identifier: BSD-2-Clause-Patent
// Access to the PEI services table and to PEI memory.
//
// The services pointer is never cached: every allocation fetches it anew
// from the IDT convention below, so no global variable holds it.
#ifndef BASE_SERVICES_PEISERVICESACCESS_H_
#define BASE_SERVICES_PEISERVICESACCESS_H_

#include "Base/PiPei.h"

// Returns the EFI_PEI_SERVICES ** stored in the pointer-sized slot just below
// the IDT base (the IA32 PEI convention). Only reads that slot.
CONST EFI_PEI_SERVICES **FetchPeiServices(void);

// Pool memory of at least `size` bytes, not cleared, or NULL when the
// foundation's AllocatePool reports an error (warnings count as success).
// The buffer is never given back to the foundation.
VOID *AllocateFromPool(UINTN size);

// `pages` 4096-byte pages of EfiBootServicesData, or NULL on error. Zero
// pages gives NULL without calling the foundation. The 64-bit physical
// address is turned into a pointer as (VOID *)(UINTN), its low 32 bits on
// IA32.
VOID *AllocateDataPages(UINTN pages);

// Gives `pages` pages from AllocateDataPages back through the PEI FreePages
// service, where the services table has one: PI 1.7 and later, that is a
// table whose revision is at least 1.70 and whose header size covers the
// entry. Elsewhere the pages stay taken. TRUE when they were given back.
BOOLEAN FreeDataPages(VOID *memory, UINTN pages);

// Pairs with AllocateFromPool and does nothing for any argument: PEI memory
// is never returned.
void ReleaseBuffer(VOID *buffer);

#endif  // BASE_SERVICES_PEISERVICESACCESS_H_
