// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the module's assembly files (.S, run through the C preprocessor)
// share on every architecture: C's names for their symbols, a function's
// start and end in a section of its own, and the mark of an object that
// needs no executable stack. Preprocessor macros only: the file is included
// by assembly, never by C or C++.
#ifndef BASE_PROCESSOR_ASSEMBLY_H_
#define BASE_PROCESSOR_ASSEMBLY_H_

// The macros are assembly, which clang-format would lay out as C.
// clang-format off

// A C name as the linker sees it: with a leading underscore in 32-bit COFF
// (the PE32 image), as written in 64-bit COFF (the PE32+ image) and in ELF
// (the host builds).
#if defined(_WIN32) && defined(__i386__)
#define FUNCTION(name) _##name
#else
#define FUNCTION(name) name
#endif

// ELF symbols carry their type and size; COFF has neither directive.
#if defined(__ELF__)
#define FUNCTION_TYPE(name) .type FUNCTION(name), @function
#define FUNCTION_SIZE(name) .size FUNCTION(name), . - FUNCTION(name)
#define NO_EXECUTABLE_STACK .section .note.GNU-stack, "", @progbits
#else
#define FUNCTION_TYPE(name)
#define FUNCTION_SIZE(name)
#define NO_EXECUTABLE_STACK
#endif

// Each function in a code section of its own, which the linker drops when
// nothing calls the function: a COMDAT section in COFF (lld-link keeps
// every other section), a .text.NAME section in ELF (--gc-sections).
#if defined(_WIN32)
#define FUNCTION_SECTION(name) .section .text$##name, "xr", discard, FUNCTION(name)
#elif defined(__ELF__)
#define FUNCTION_SECTION(name) .section .text.##name, "ax", @progbits
#else
#define FUNCTION_SECTION(name) .text
#endif

// A global function starting on a 2^ALIGNMENT-byte boundary, in its own
// section, and its end.
#define FUNCTION_BEGIN(name, ALIGNMENT) \
  FUNCTION_SECTION(name);               \
  .globl FUNCTION(name);                \
  FUNCTION_TYPE(name);                  \
  .p2align ALIGNMENT;                   \
  FUNCTION(name):
#define FUNCTION_END(name) FUNCTION_SIZE(name)

// clang-format on

#endif  // BASE_PROCESSOR_ASSEMBLY_H_
