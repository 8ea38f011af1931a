// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Base/Processor/StringMoves.h"

#include "Base/Processor/VectorMoves.h"

// Copies at least this long take the SSE2 block moves where they run: the
// test costs a CPUID, which a virtual machine traps.
static CONST UINTN kVectorMoveMinimum = 4096;

#if PEIM_X86 && !PEIM_SANITIZED

static void MoveWordsThenBytes(VOID *destination, CONST VOID *source, UINTN length) {
  UINTN words = length / 4;
  UINTN bytes = length % 4;
  PEIM_REP_MOVSD(destination, source, words);
  PEIM_REP_MOVSB(destination, source, bytes);  // the registers moved on past the words
}

void StringStore(VOID *destination, UINTN count, UINT8 value) {
  UINTN words = count / 4;
  UINTN bytes = count % 4;
  // Repeats the byte in all four positions: 0xAB becomes 0xABABABAB.
  UINT32 word = 0x01010101u * value;
  PEIM_REP_STOSD(destination, word, words);
  // Continues where the word store left destination; a zero count stores nothing.
  PEIM_REP_STOSB(destination, value, bytes);
}

#else

// Word access through a may_alias type: at any byte alignment, without
// breaking strict aliasing.
typedef UINT32 PEIM_UNALIGNED_ALIAS UnalignedWord;

static void MoveWordsThenBytes(VOID *destination, CONST VOID *source, UINTN length) {
  UINT8 *to = (UINT8 *)destination;
  CONST UINT8 *from = (CONST UINT8 *)source;
  UINTN words = length / 4;
  for (UINTN i = 0; i < words; ++i) {
    ((UnalignedWord *)to)[i] = ((CONST UnalignedWord *)from)[i];
  }
  for (UINTN i = words * 4; i < length; ++i) {
    to[i] = from[i];
  }
}

// Through a volatile pointer, as the string instructions are: a fill that
// wipes a buffer about to be released is never dropped as a dead store.
void StringStore(VOID *destination, UINTN count, UINT8 value) {
  volatile UINT8 *bytes = (volatile UINT8 *)destination;
  for (UINTN i = 0; i < count; ++i) {
    bytes[i] = value;
  }
}

#endif

void StringMoveForward(VOID *destination, CONST VOID *source, UINTN length) {
  if (length >= kVectorMoveMinimum && VectorMovesUsable()) {
    UINTN blocks = length / 64;
    VectorMoveBlocks(destination, source, blocks);
    destination = (UINT8 *)destination + blocks * 64;
    source = (CONST UINT8 *)source + blocks * 64;
    length %= 64;
  }
  MoveWordsThenBytes(destination, source, length);
}
