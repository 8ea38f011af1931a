// SPDX-License-Identifier: BSD-2-Clause-Patent
// The host builds' simulated CR0 and CR4 (Base/Processor/ControlRegisters.h),
// read by the module where the firmware reads the real ones.
#ifndef HOST_HOSTCONTROLREGISTERS_H_
#define HOST_HOSTCONTROLREGISTERS_H_

#include "Base/PiBase.h"

// Sets the simulated CR4 and returns the value it held.
UINTN HostSetSimulatedCr4(UINTN value);
UINTN HostSimulatedCr4(void);

namespace host {

// While it lives, CR4.OSFXSR reads clear: the module's hash kernels take the
// portable path, as on a platform that has not enabled SSE.
class XmmDisabled {
 public:
  XmmDisabled();
  ~XmmDisabled();
  XmmDisabled(const XmmDisabled &) = delete;
  XmmDisabled &operator=(const XmmDisabled &) = delete;

 private:
  UINTN previousCr4_;
};

}  // namespace host

#endif  // HOST_HOSTCONTROLREGISTERS_H_
