// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the processor offers, as the hash kernels choose between them. Each
// call asks the processor afresh: the module keeps no writable state.
#ifndef BASE_PROCESSOR_PROCESSORFEATURES_H_
#define BASE_PROCESSOR_PROCESSORFEATURES_H_

#include "Base/PiBase.h"

// TRUE when CPUID reports the SHA extensions (leaf 7 sub-leaf 0, EBX bit 29)
// and the shuffles their kernels use: SSSE3 (leaf 1, ECX bit 9) and SSE4.1
// (ECX bit 19), with SSE and SSE2 (EDX bits 25 and 26). FALSE on a
// processor whose highest standard leaf is below 7, and off x86.
BOOLEAN CpuHasShaExtensions(void);

// TRUE when SSE instructions execute rather than fault: CR0.EM and CR0.TS
// clear, CR4.OSFXSR set (the platform's choice; never changed here).
BOOLEAN XmmInstructionsEnabled(void);

#endif  // BASE_PROCESSOR_PROCESSORFEATURES_H_
