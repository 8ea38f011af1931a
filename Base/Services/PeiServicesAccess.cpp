#include "Base/Services/PeiServicesAccess.h"

#include "Base/Services/IdtRegister.h"

CONST EFI_PEI_SERVICES **FetchPeiServices(void) {
  IA32_DESCRIPTOR idtr;
  ReadIdtRegister(&idtr);
  // The slot is pointer-sized: four bytes on IA32.
  CONST EFI_PEI_SERVICES ***slot =
      (CONST EFI_PEI_SERVICES ***)(idtr.Base - sizeof(UINTN));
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
  EFI_STATUS status =
      (*services)->AllocatePages(services, EfiBootServicesData, pages, &address);
  if (EfiIsError(status)) {
    return NULL;
  }
  return (VOID *)(UINTN)address;
}

void ReleaseBuffer(VOID *buffer) { (void)buffer; }
