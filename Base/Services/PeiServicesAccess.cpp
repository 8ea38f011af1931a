// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Base/Services/PeiServicesAccess.h"

#include "Base/Services/IdtRegister.h"

// Allocation and release requests go through a services table found from the IDT base at the time
// of the request, and a reported error becomes NULL or FALSE. The IDT register must therefore
// already point just above a valid services pointer.
CONST EFI_PEI_SERVICES **FetchPeiServices(void) {
  IA32_DESCRIPTOR idtr;
  ReadIdtRegister(&idtr);
  // The slot is pointer-sized: four bytes on IA32.
  CONST EFI_PEI_SERVICES ***slot = (CONST EFI_PEI_SERVICES ***)(idtr.Base - sizeof(UINTN));
  // With an IDT base of 0x1000 on IA32, the pointer is read from 0xFFC.
  return *slot;
}

VOID *AllocateFromPool(UINTN size) {
  CONST EFI_PEI_SERVICES **services = FetchPeiServices();
  VOID *buffer = NULL;
  EFI_STATUS status = (*services)->AllocatePool(services, size, &buffer);
  if (EfiIsError(status)) {
    return NULL;
  }
  return buffer;
}

VOID *AllocateDataPages(UINTN pages) {
  if (pages == 0) {
    return NULL;
  }
  CONST EFI_PEI_SERVICES **services = FetchPeiServices();
  EFI_PHYSICAL_ADDRESS address = 0;
  EFI_STATUS status = (*services)->AllocatePages(services, EfiBootServicesData, pages, &address);
  if (EfiIsError(status)) {
    return NULL;
  }
  return (VOID *)(UINTN)address;
}

// PI 1.7 added FreePages at the end of the services table.
static CONST UINT32 kFreePagesRevision = (1u << 16) | 70u;

BOOLEAN FreeDataPages(VOID *memory, UINTN pages) {
  CONST EFI_PEI_SERVICES **services = FetchPeiServices();
  CONST EFI_PEI_SERVICES *table = *services;
  // The order matters: revision and header size are tested before FreePages is read, because a
  // shorter, older table ends before that field. Revision (1 << 16) | 40, for example, stops at
  // the revision test.
  if (memory == NULL || pages == 0 || table->Hdr.Revision < kFreePagesRevision ||
      table->Hdr.HeaderSize < offsetof(EFI_PEI_SERVICES, FreePages) + sizeof(table->FreePages) ||
      table->FreePages == NULL) {
    return FALSE;
  }
  EFI_STATUS status = table->FreePages(services, (EFI_PHYSICAL_ADDRESS)(UINTN)memory, pages);
  return EfiIsError(status) ? FALSE : TRUE;
}

void ReleaseBuffer(VOID *buffer) { (void)buffer; }
