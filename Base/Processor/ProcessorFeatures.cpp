// SPDX-License-Identifier: BSD-2-Clause-Patent
// CPUID and the control registers, read on every call.
#include "Base/Processor/ProcessorFeatures.h"

#include "Base/Processor/ControlRegisters.h"

// Answers two separate questions: whether the instructions exist, from CPUID, and whether SSE code
// runs without faulting, from CR0 and CR4. SHA kernels need both answers to be TRUE.
#define CPUID1_ECX_SSSE3 (1u << 9)
#define CPUID1_ECX_SSE41 (1u << 19)
#define CPUID1_EDX_SSE (1u << 25)
#define CPUID1_EDX_SSE2 (1u << 26)
#define CPUID7_EBX_SHA (1u << 29)

BOOLEAN CpuHasShaExtensions(void) {
#if PEIM_X86
  UINT32 a, b, c, d;
  PEIM_CPUID(0u, 0u, a, b, c, d);
  // Leaf 0 returns the highest standard leaf in EAX; data for a leaf above it would be
  // meaningless.
  if (a < 7) {
    return FALSE;
  }
  PEIM_CPUID(1u, 0u, a, b, c, d);
  // Saved before the next query overwrites all four variables.
  UINT32 leaf1Ecx = c, leaf1Edx = d;
  PEIM_CPUID(7u, 0u, a, b, c, d);
  UINT32 leaf7Ebx = b;
  return ((leaf7Ebx & CPUID7_EBX_SHA) != 0 &&
          (leaf1Ecx & (CPUID1_ECX_SSSE3 | CPUID1_ECX_SSE41)) ==
              (CPUID1_ECX_SSSE3 | CPUID1_ECX_SSE41) &&
          (leaf1Edx & (CPUID1_EDX_SSE | CPUID1_EDX_SSE2)) == (CPUID1_EDX_SSE | CPUID1_EDX_SSE2));
#else
  return FALSE;
#endif
}

BOOLEAN XmmInstructionsEnabled(void) {
  return ((ReadCr0() & (CR0_EM | CR0_TS)) == 0 && (ReadCr4() & CR4_OSFXSR) != 0);
}
