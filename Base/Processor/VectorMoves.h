// SPDX-License-Identifier: BSD-2-Clause-Patent
// Forward copies of 64-byte blocks with SSE2 moves: a third fewer
// instructions than the string moves' dword steps, for the backup copy and
// restore of whole images. Only where the processor has SSE2 and the
// platform has enabled SSE (the module never enables it itself).
#ifndef BASE_PROCESSOR_VECTORMOVES_H_
#define BASE_PROCESSOR_VECTORMOVES_H_

#include "Base/PiBase.h"

// TRUE when SSE2 moves run here: CPUID leaf 1 reports SSE2 (EDX bit 26) and
// XmmInstructionsEnabled holds. FALSE off x86. Asks the processor afresh.
BOOLEAN VectorMovesUsable(void);

// Copies `blocks` 64-byte blocks from `source` to `destination`, ascending,
// each block's bytes all read before any of them is written, so that the
// regions may overlap when source >= destination. Either pointer may have
// any alignment. Only after VectorMovesUsable() returned TRUE.
void VectorMoveBlocks(VOID *destination, CONST VOID *source, UINTN blocks);

#endif  // BASE_PROCESSOR_VECTORMOVES_H_
