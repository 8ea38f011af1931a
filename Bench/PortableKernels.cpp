// SPDX-License-Identifier: BSD-2-Clause-Patent
// Linked into the benchmark's copy of flashtool (flashtool_portable): the
// simulated CR4.OSFXSR is cleared before main, so that the module's code
// runs its portable hash kernels, as on a platform without SSE; it stands
// beside OpenSSL restricted to integer code. The shipped flashtool has no
// such switch.
#include "Host/HostControlRegisters.h"

namespace {

const host::XmmDisabled kPortableKernels;

}  // namespace
