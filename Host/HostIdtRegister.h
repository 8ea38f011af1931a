// SPDX-License-Identifier: BSD-2-Clause-Patent
// The host builds' stand-in for the IDT register: a simulated descriptor
// table whose base has a pointer-sized slot just below it, which our PEI
// foundation fills with the address of its services pointer.
#ifndef HOST_HOSTIDTREGISTER_H_
#define HOST_HOSTIDTREGISTER_H_

#include "Base/PiPei.h"

// Stores `services` in the slot below the simulated IDT base and returns the
// value that was there before.
CONST EFI_PEI_SERVICES **HostSetIdtServicesSlot(CONST EFI_PEI_SERVICES **services);

#endif  // HOST_HOSTIDTREGISTER_H_
