// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the module's IA32 assembly files share beyond Assembly.h: the
// registers a cdecl function keeps for its caller. Preprocessor macros
// only: the file is included by assembly, never by C or C++.
#ifndef BASE_PROCESSOR_IA32ASSEMBLY_H_
#define BASE_PROCESSOR_IA32ASSEMBLY_H_

#include "Base/Processor/Assembly.h"

// The macros are assembly, which clang-format would lay out as C.
// clang-format off

// The four registers cdecl has the callee keep (%eax, %ecx and %edx are
// the caller's to save), pushed on entry: 16 bytes between a function's
// own frame and its return address.
#define SAVE_REGISTERS \
  pushl %ebp;          \
  pushl %ebx;          \
  pushl %esi;          \
  pushl %edi
#define RESTORE_REGISTERS_AND_RETURN \
  popl %edi;                         \
  popl %esi;                         \
  popl %ebx;                         \
  popl %ebp;                         \
  ret

// clang-format on

#endif  // BASE_PROCESSOR_IA32ASSEMBLY_H_
