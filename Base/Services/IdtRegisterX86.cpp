// SPDX-License-Identifier: BSD-2-Clause-Patent
// SIDT on the firmware targets (IA32 and X64 alike).
#include "Base/Services/IdtRegister.h"

void ReadIdtRegister(IA32_DESCRIPTOR *descriptor) { PEIM_STORE_IDT_REGISTER(descriptor); }
