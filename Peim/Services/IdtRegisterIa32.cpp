// SIDT on the IA32 firmware target.
#include "Peim/Services/IdtRegister.h"

void ReadIdtRegister(IA32_DESCRIPTOR *descriptor) {
  __asm__ __volatile__("sidt %0" : "=m"(*descriptor));
}
