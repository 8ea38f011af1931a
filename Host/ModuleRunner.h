// SPDX-License-Identifier: BSD-2-Clause-Patent
// Runs the real module on our PEI foundation the way the firmware does:
// dispatches its entry (both calls of the shadowing pattern), then finds the
// PPI by GUID as another PEIM would and calls the service.
#ifndef HOST_MODULERUNNER_H_
#define HOST_MODULERUNNER_H_

#include <string>
#include <vector>

#include "Host/PeiFoundation.h"
#include "Host/StatusNames.h"
#include "Peim/Verify/FlashImageVerify.h"

namespace host {

// The result of one VerifyFlashImage call.
struct VerifyOutcome {
  EFI_STATUS status = EFI_SUCCESS;
  MemoryUsage consumed;  // pool and pages this one call took
  bool bufferRestored = false;
};

// Dispatches PeimEntry and locates FLASH_IMAGE_VERIFY_PPI. Returns null when
// the module did not install it.
const FLASH_IMAGE_VERIFY_PPI *DispatchModule(PeiFoundation &foundation);

// Calls the service on a copy of `buffer` and checks that the copy comes
// back byte for byte.
VerifyOutcome CallVerify(PeiFoundation &foundation, const FLASH_IMAGE_VERIFY_PPI &ppi,
                         const std::vector<uint8_t> &buffer);

// The public exponent compiled into the module (mRsaPublicExponent); inline,
// so that a test linking one form of the service alone can read it too.
inline unsigned long ModuleExponent() {
  return (unsigned long)mRsaPublicExponent[0] << 16 | (unsigned long)mRsaPublicExponent[1] << 8 |
         mRsaPublicExponent[2];
}

}  // namespace host

#endif  // HOST_MODULERUNNER_H_
