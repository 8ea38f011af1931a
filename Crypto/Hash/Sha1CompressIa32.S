// SPDX-License-Identifier: BSD-2-Clause-Patent
// SHA-1's compression function for IA32, in assembly: the five working
// variables, one scratch register and the schedule pointer take all seven
// usable general registers, and each round also makes a schedule word, so
// that its independent work fills the round's wait on a.
//
// void Sha1CompressIa32(UINT32 state[5], const UINT8 block[64])   (cdecl)
//
// Adds the compression of one block to state[0..4] (FIPS 180-4, 6.1.2).
//
// The schedule lives in 96 words on the stack: W[0..15] are the block's
// big-endian words, and round t (0 <= t < 80) makes W[t + 16] =
// rotl1(W[t + 13] ^ W[t + 8] ^ W[t + 2] ^ W[t]) from words made before it.
// Rounds 64 to 79 make words 80 to 95, which no round reads: every round is
// then the same code. The rounds run five per pass, which brings the
// variables' renaming back to its start (as in the C rounds), in four
// loops, one per round function and constant.
//
// Registers: a..e in %eax, %ebx, %ecx, %edx, %esi (renamed, not moved, from
// round to round), scratch %edi, &W[t] of the pass's first round in %ebp.
#include "Base/Processor/Ia32Assembly.h"

#if defined(__i386__)

// Round t's common start, at W + 4 * J from %ebp: e += W[t] + K, and
// W[t + 16] made.
#define ROUND_START(E, K, J)         \
  movl 4 * (J)(%ebp), %edi;          \
  leal K(E, %edi), E;                \
  movl 4 * ((J) + 2)(%ebp), %edi;    \
  xorl 4 * ((J) + 8)(%ebp), %edi;    \
  xorl 4 * ((J) + 13)(%ebp), %edi;   \
  xorl 4 * (J)(%ebp), %edi;          \
  roll $1, %edi;                     \
  movl %edi, 4 * ((J) + 16)(%ebp)

// Round t's common end: e += rotl5(a), b = rotl30(b); e now holds the new a.
#define ROUND_END(A, B, E) \
  movl A, %edi;            \
  roll $5, %edi;           \
  addl %edi, E;            \
  rorl $2, B

// The round functions (FIPS 180-4, 4.1.1), added into e. Ch as
// d ^ (b & (c ^ d)); Maj as the sum of the disjoint terms b & c and
// d & (b ^ c).
#define ADD_CH(B, C, D, E) \
  movl C, %edi;            \
  xorl D, %edi;            \
  andl B, %edi;            \
  xorl D, %edi;            \
  addl %edi, E
#define ADD_PARITY(B, C, D, E) \
  movl B, %edi;                \
  xorl C, %edi;                \
  xorl D, %edi;                \
  addl %edi, E
#define ADD_MAJ(B, C, D, E) \
  movl B, %edi;             \
  andl C, %edi;             \
  addl %edi, E;             \
  movl B, %edi;             \
  xorl C, %edi;             \
  andl D, %edi;             \
  addl %edi, E

#define ROUND(A, B, C, D, E, F, K, J) \
  ROUND_START(E, K, J);               \
  F(B, C, D, E);                      \
  ROUND_END(A, B, E)

#define A %eax
#define B %ebx
#define C %ecx
#define D %edx
#define E %esi

// Five rounds, then on to the next five words.
#define FIVE_ROUNDS(F, K)          \
  ROUND(A, B, C, D, E, F, K, 0);   \
  ROUND(E, A, B, C, D, F, K, 1);   \
  ROUND(D, E, A, B, C, F, K, 2);   \
  ROUND(C, D, E, A, B, F, K, 3);   \
  ROUND(B, C, D, E, A, F, K, 4);   \
  addl $20, %ebp

#define SCHEDULE_BYTES 384  /* W[0..95] */
#define PASS_END SCHEDULE_BYTES  /* where the current loop's %ebp stops */
#define FRAME (SCHEDULE_BYTES + 4)
#define STATE_ARG (FRAME + 20)  /* above the frame, 4 saved registers and the return address */
#define BLOCK_ARG (FRAME + 24)

// Twenty rounds of one function: four passes.
#define TWENTY_ROUNDS(F, K, LABEL) \
  addl $80, PASS_END(%esp);        \
  .p2align 4;                      \
LABEL:                             \
  FIVE_ROUNDS(F, K);               \
  cmpl PASS_END(%esp), %ebp;       \
  jne LABEL##b

FUNCTION_BEGIN(Sha1CompressIa32, 6)
  SAVE_REGISTERS
  subl $FRAME, %esp
  // W[0..15]: the block's words, big-endian.
  movl BLOCK_ARG(%esp), %esi
  .set blockWord, 0
  .rept 16
  movl 4 * blockWord(%esi), %eax
  bswapl %eax
  movl %eax, 4 * blockWord(%esp)
  .set blockWord, blockWord + 1
  .endr
  movl STATE_ARG(%esp), %edi
  movl 0(%edi), A
  movl 4(%edi), B
  movl 8(%edi), C
  movl 12(%edi), D
  movl 16(%edi), E
  movl %esp, %ebp
  movl %esp, PASS_END(%esp)

  TWENTY_ROUNDS(ADD_CH, 0x5A827999, 1)
  TWENTY_ROUNDS(ADD_PARITY, 0x6ED9EBA1, 2)
  TWENTY_ROUNDS(ADD_MAJ, 0x8F1BBCDC, 3)
  TWENTY_ROUNDS(ADD_PARITY, 0xCA62C1D6, 4)

  movl STATE_ARG(%esp), %edi
  addl A, 0(%edi)
  addl B, 4(%edi)
  addl C, 8(%edi)
  addl D, 12(%edi)
  addl E, 16(%edi)
  addl $FRAME, %esp
  RESTORE_REGISTERS_AND_RETURN
FUNCTION_END(Sha1CompressIa32)

#endif  // __i386__

NO_EXECUTABLE_STACK
