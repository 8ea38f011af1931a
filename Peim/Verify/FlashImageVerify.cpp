// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Peim/Verify/FlashImageVerify.h"

#include "Base/Services/PeiServicesAccess.h"
#include "Peim/Guids.h"
#include "Peim/Verify/StatusReports.h"
#include "Peim/Verify/VerifySteps.h"

constinit CONST FLASH_IMAGE_VERIFY_PPI mFlashImageVerifyPpi = {VerifyFlashImage};

constinit CONST EFI_PEI_PPI_DESCRIPTOR mFlashImageVerifyPpiList = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    (EFI_GUID *)&gFlashImageVerifyPpiGuid, (VOID *)&mFlashImageVerifyPpi};

extern "C" EFI_STATUS EFIAPI PeimEntry(EFI_PEI_FILE_HANDLE FileHandle,
                                       CONST EFI_PEI_SERVICES **PeiServices) {
  (void)PeiServices;
  CONST EFI_PEI_SERVICES **services = FetchPeiServices();
  EFI_STATUS status = (*services)->RegisterForShadow(FileHandle);
  if (!EfiIsError(status)) {
    return EFI_SUCCESS;  // running from flash: the foundation calls us again from memory
  }
  status = InstallVerifyPpi();
  if (status == EFI_SUCCESS) {
    ReportInstalled();
  }
  return status;
}

EFI_STATUS InstallVerifyPpi(void) {
  CONST EFI_PEI_SERVICES **services = FetchPeiServices();
  return (*services)->InstallPpi(services, &mFlashImageVerifyPpiList);
}

// The default keeps the steps as they are written: copy, blank, hash,
// restore. Built with FIV_HASH_IN_PLACE the service writes nothing and takes
// no backup pages.
#ifndef FIV_HASH_IN_PLACE
#define FIV_HASH_IN_PLACE 0
#endif

EFI_STATUS EFIAPI VerifyFlashImage(VOID *Buffer, UINTN Size) {
#if FIV_HASH_IN_PLACE
  return VerifyInPlace(Buffer, Size);
#else
  return VerifyWithBackup(Buffer, Size);
#endif
}
