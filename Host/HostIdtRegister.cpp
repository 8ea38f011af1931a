// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Host/HostIdtRegister.h"

#include <cstring>

#include "Base/Services/IdtRegister.h"

namespace {

// A small descriptor table with room for the slot in front of it. Only the
// slot is ever read; the table itself is never used on the host.
constexpr size_t kSlotSize = sizeof(UINTN);
alignas(16) unsigned char gSimulatedIdt[16 + 256 * 8];

unsigned char *SlotAddress() { return gSimulatedIdt + 16 - kSlotSize; }

}  // namespace

void ReadIdtRegister(IA32_DESCRIPTOR *descriptor) {
  descriptor->Limit = 256 * 8 - 1;
  descriptor->Base = reinterpret_cast<UINTN>(gSimulatedIdt + 16);
}

CONST EFI_PEI_SERVICES **HostSetIdtServicesSlot(CONST EFI_PEI_SERVICES **services) {
  CONST EFI_PEI_SERVICES **previous = nullptr;
  std::memcpy(&previous, SlotAddress(), kSlotSize);
  std::memcpy(SlotAddress(), &services, kSlotSize);
  return previous;
}
