// SPDX-License-Identifier: BSD-2-Clause-Patent
// The real control registers, on the firmware targets (ring 0, IA32 and X64
// alike).
#include "Base/Processor/ControlRegisters.h"

UINTN ReadCr0(void) {
  UINTN value;
  PEIM_READ_CR0(value);
  return value;
}

UINTN ReadCr4(void) {
  UINTN value;
  PEIM_READ_CR4(value);
  return value;
}
