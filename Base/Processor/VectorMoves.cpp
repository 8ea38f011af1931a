// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Base/Processor/VectorMoves.h"

#include "Base/Processor/ProcessorFeatures.h"

#define CPUID1_EDX_SSE2 (1u << 26)

BOOLEAN VectorMovesUsable(void) {
#if PEIM_X86
  UINT32 a, b, c, d;
  PEIM_CPUID(1u, 0u, a, b, c, d);
  return (d & CPUID1_EDX_SSE2) != 0 && XmmInstructionsEnabled();
#else
  return FALSE;
#endif
}

#if PEIM_X86

// The compiler's own intrinsics, for this file's function only: module code
// is otherwise built without SSE.
#include <emmintrin.h>

PEIM_TARGET_SSE2
void VectorMoveBlocks(VOID *destination, CONST VOID *source, UINTN blocks) {
  __m128i *to = (__m128i *)destination;
  CONST __m128i *from = (CONST __m128i *)source;
  for (; blocks > 0; --blocks, to += 4, from += 4) {
    __m128i first = _mm_loadu_si128(from), second = _mm_loadu_si128(from + 1);
    __m128i third = _mm_loadu_si128(from + 2), fourth = _mm_loadu_si128(from + 3);
    _mm_storeu_si128(to, first);
    _mm_storeu_si128(to + 1, second);
    _mm_storeu_si128(to + 2, third);
    _mm_storeu_si128(to + 3, fourth);
  }
}

#else

void VectorMoveBlocks(VOID *, CONST VOID *, UINTN) {}  // never called: never usable

#endif
