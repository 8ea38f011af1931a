// SPDX-License-Identifier: BSD-2-Clause-Patent
// The real control registers, on the IA32 firmware target (ring 0).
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
