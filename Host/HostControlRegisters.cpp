// SPDX-License-Identifier: BSD-2-Clause-Patent
// The host builds' stand-in for the control registers: a simulated CR0 and
// CR4, SSE enabled by default (as every host OS runs), which tests change to
// make the module take its SSE-free paths.
#include "Host/HostControlRegisters.h"

#include "Base/Processor/ControlRegisters.h"

namespace {

UINTN gCr0 = 0x80000033u & ~(UINTN)(CR0_EM | CR0_TS);  // PG, NE, ET, MP, PE
UINTN gCr4 = CR4_OSFXSR;

}  // namespace

UINTN ReadCr0(void) { return gCr0; }
UINTN ReadCr4(void) { return gCr4; }

UINTN HostSetSimulatedCr4(UINTN value) {
  UINTN previous = gCr4;
  gCr4 = value;
  return previous;
}

namespace host {

XmmDisabled::XmmDisabled()
    : previousCr4_(HostSetSimulatedCr4(HostSimulatedCr4() & ~(UINTN)CR4_OSFXSR)) {}
XmmDisabled::~XmmDisabled() { HostSetSimulatedCr4(previousCr4_); }

}  // namespace host

UINTN HostSimulatedCr4(void) { return gCr4; }
