// SPDX-License-Identifier: BSD-2-Clause-Patent
// The module's diagnostics, for platform bring-up: built in only with
// FIV_STATUS_REPORTS (off by default, when the module reports nothing and
// these calls compile to nothing). They go through the PEI ReportStatusCode
// service, the portable PI route to a platform's log:
//   - debug strings (EFI_DEBUG_CODE, EFI_SOFTWARE_PEI_MODULE |
//     EFI_DC_UNSPECIFIED, data of gEfiStatusCodeDataTypeStringGuid, ASCII),
//     which a DEBUG platform's status-code handler prints, each beginning
//     "FlashImageVerify: ";
//   - for each refusal, an error code (EFI_ERROR_CODE | EFI_ERROR_MINOR,
//     EFI_SOFTWARE_PEI_MODULE | EFI_OEM_SPECIFIC | stage) with the PPI's
//     GUID as the caller, for tools that read codes rather than text.
// The caller id of both is gFlashImageVerifyPpiGuid.
#ifndef PEIM_VERIFY_STATUSREPORTS_H_
#define PEIM_VERIFY_STATUSREPORTS_H_

#include "Base/PiPei.h"

// Where a call was refused; the low bits of its error code's value.
enum class RefusalStage : UINT32 {
  kLayout = 1,           // no image and signature region in the buffer
  kBackupPages = 2,      // no pages for the backup (the default form)
  kKeyFile = 3,          // the key search ended without a key file
  kSignature = 4,        // neither digest verifies under the key
  kKeyTooLong = 5,       // the key file's modulus is longer than 512 bytes
  kKeyMemory = 6,        // no pool memory for the call's copy of the key
  kSignatureMemory = 7,  // no pool memory for the in-place form's copy of a
                         // signature that reaches into the excluded volume
};

#ifndef FIV_STATUS_REPORTS
#define FIV_STATUS_REPORTS 0
#endif

#if FIV_STATUS_REPORTS
// At installation: the version; the key file's size and modulus SHA-256
// (the fingerprint flashtool prints), or that there is none or that its
// modulus is no key's; and which hash kernels this processor runs.
void ReportInstalled(void);
// A call refused at `stage`, returning `status`.
void ReportRefused(RefusalStage stage, EFI_STATUS status);
#else
static inline void ReportInstalled(void) {}
static inline void ReportRefused(RefusalStage, EFI_STATUS) {}
#endif

#endif  // PEIM_VERIFY_STATUSREPORTS_H_
