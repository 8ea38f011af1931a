// SPDX-License-Identifier: BSD-2-Clause-Patent
// The control registers whose bits decide whether SSE instructions run:
// CR0.EM (bit 2) and CR0.TS (bit 3) must be clear, CR4.OSFXSR (bit 9) set.
// The firmware build reads the real registers (the service runs at ring 0);
// host builds read registers simulated by our PEI foundation's host side,
// which is how tests make the module take its SSE-free paths. Nothing here
// writes a control register: setting them is the platform's business.
#ifndef BASE_PROCESSOR_CONTROLREGISTERS_H_
#define BASE_PROCESSOR_CONTROLREGISTERS_H_

#include "Base/PiBase.h"

#define CR0_EM (1u << 2)
#define CR0_TS (1u << 3)
#define CR4_OSFXSR (1u << 9)

UINTN ReadCr0(void);
UINTN ReadCr4(void);

#endif  // BASE_PROCESSOR_CONTROLREGISTERS_H_
