// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Crypto/Hash/ShaExtensions.h"

#include "Base/Processor/ProcessorFeatures.h"

BOOLEAN ShaExtensionsUsable(void) {
#if FIV_SHA_EXTENSIONS
  // The platform's CR0/CR4 first: CPUID may cost a VM exit.
  return (XmmInstructionsEnabled() && CpuHasShaExtensions());
#else
  return FALSE;
#endif
}
