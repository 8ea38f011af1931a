// SPDX-License-Identifier: BSD-2-Clause-Patent
// SIDT on the IA32 firmware target.
#include "Base/Services/IdtRegister.h"

void ReadIdtRegister(IA32_DESCRIPTOR *descriptor) { PEIM_STORE_IDT_REGISTER(descriptor); }
