// SPDX-License-Identifier: BSD-2-Clause-Patent
// SHA-256's compression function for IA32, in assembly: with seven usable
// general registers, a C compiler spills several working variables every
// round.
//
// void Sha256CompressBlocksIa32(UINT32 state[8], const UINT8 *blocks,
//                               UINTN count, const UINT32 k[64])   (cdecl)
//
// Adds the compression of `count` consecutive 64-byte blocks to state[0..7]
// (FIPS 180-4, 6.2.2); k is the 64 round constants. count may be 0.
//
// Each block's schedule is expanded into 64 words on the stack first, and
// the 64 rounds then run in a loop of eight rounds per pass. A copy of the
// constants lies beside the schedule (made once per call), so that one
// register, moved on by eight words each pass, reaches both W[t] and K[t];
// the rounds have no other register to spare.
//
// The working variables live in eight stack slots whose names rotate with
// the round: in round j of a pass, a is slot -j, b slot 1 - j, ..., h slot
// 7 - j (mod 8), which a pass of eight rounds brings back to its start; a
// round writes the new e over d's slot and the new a over h's. a and e also
// stay in registers from one round to the next, and so does b ^ c:
// Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), and this round's a ^ b is the
// next round's b ^ c. Sigma0 nests its rotations, ror(x, 2) ^ ror(x, 13) ^
// ror(x, 22) = ror(ror(ror(x, 9) ^ x, 11) ^ x, 2), which takes fewer
// instructions; Sigma1 keeps its three side by side, since it lies on the
// path from one round's e to the next and the nested form would make that
// path five operations long instead of three.
//
// Registers in the rounds: a in %eax or %edx (alternating with the new a),
// e in %ebx, b ^ c in %edi or %esi (alternating with a ^ b), the pass's
// first word in %ebp (as an offset from %esp's frame); %ecx is scratch.
#include "Base/Processor/Ia32Assembly.h"

#if defined(__i386__)

// The frame: the eight variable slots, the schedule, the constants' copy,
// the call's locals.
#define SLOTS 0
#define WORDS 32
#define CONSTANTS (WORDS + 4 * 64)
#define BLOCK (CONSTANTS + 4 * 64)  /* the next block */
#define BLOCKS_LEFT (BLOCK + 4)
#define ROUNDS_END (BLOCK + 8)      /* %ebp after the last pass */
#define FRAME (BLOCK + 12)
#define STATE_ARG (FRAME + 20)  /* above the frame, 4 saved registers and the return address */
#define BLOCKS_ARG (FRAME + 24)
#define COUNT_ARG (FRAME + 28)
#define K_ARG (FRAME + 32)

// Round j's variable slot k (0 for a .. 7 for h).
#define SLOT(k, J) (SLOTS + 4 * (((k) - (J)) & 7))

// W[t] = sigma1(W[t - 2]) + W[t - 7] + sigma0(W[t - 15]) + W[t - 16] at
// OFFSET(%esi), with %esi at W[t] less OFFSET. The sigmas nest their two
// rotations: ror(ror(x, 2) ^ x, 17) = ror(x, 19) ^ ror(x, 17), and
// ror(ror(x, 11) ^ x, 7) = ror(x, 18) ^ ror(x, 7).
#define EXPAND(OFFSET)                          \
  movl (OFFSET) - 8(%esi), %eax;                \
  movl %eax, %ecx;                              \
  rorl $2, %ecx;                                \
  xorl %eax, %ecx;                              \
  shrl $10, %eax;                               \
  rorl $17, %ecx;                               \
  xorl %ecx, %eax;  /* sigma1 */                \
  movl (OFFSET) - 60(%esi), %ecx;               \
  movl %ecx, %edx;                              \
  rorl $11, %edx;                               \
  xorl %ecx, %edx;                              \
  shrl $3, %ecx;                                \
  rorl $7, %edx;                                \
  xorl %edx, %ecx;  /* sigma0 */                \
  addl %ecx, %eax;                              \
  addl (OFFSET) - 28(%esi), %eax;               \
  addl (OFFSET) - 64(%esi), %eax;               \
  movl %eax, (OFFSET)(%esi)

// Round j of a pass. RA holds a and RT receives the new a; RBC holds b ^ c
// and RX receives a ^ b (the next round's b ^ c), serving as scratch
// before that. The pairs swap from one round to the next.
#define ROUND(J, RA, RT, RX, RBC)                                               \
  movl WORDS + 4 * (J)(%esp, %ebp), RT;                                         \
  movl SLOT(5, J)(%esp), %ecx;   /* f */                                        \
  addl CONSTANTS + 4 * (J)(%esp, %ebp), RT;  /* W + K */                        \
  xorl SLOT(6, J)(%esp), %ecx;   /* f ^ g */                                    \
  addl SLOT(7, J)(%esp), RT;     /* h + W + K */                                \
  andl %ebx, %ecx;               /* (f ^ g) & e */                              \
  movl %ebx, RX;                                                                \
  xorl SLOT(6, J)(%esp), %ecx;   /* Ch(e, f, g) */                              \
  rorl $6, RX;                                                                  \
  addl %ecx, RT;                 /* h + W + K + Ch */                           \
  movl %ebx, %ecx;                                                              \
  rorl $11, %ecx;                                                               \
  rorl $25, %ebx;                                                               \
  xorl %ecx, RX;                                                                \
  xorl %ebx, RX;                 /* Sigma1(e), its rotations side by side */    \
  movl SLOT(3, J)(%esp), %ebx;                                                  \
  addl RX, RT;                   /* T1 */                                       \
  addl RT, %ebx;                 /* the new e = d + T1 */                       \
  movl %ebx, SLOT(3, J)(%esp);                                                  \
  movl RA, %ecx;                                                                \
  rorl $9, %ecx;                                                                \
  movl RA, RX;                                                                  \
  xorl SLOT(1, J)(%esp), RX;     /* a ^ b */                                    \
  xorl RA, %ecx;                                                                \
  andl RX, RBC;                  /* (a ^ b) & (b ^ c) */                        \
  rorl $11, %ecx;                                                               \
  xorl SLOT(1, J)(%esp), RBC;    /* Maj(a, b, c) */                             \
  xorl RA, %ecx;                                                                \
  addl RBC, RT;                                                                 \
  rorl $2, %ecx;                 /* Sigma0(a) */                                \
  addl %ecx, RT;                 /* the new a = T1 + T2 */                      \
  movl RT, SLOT(7, J)(%esp)

#define TWO_ROUNDS(J)                        \
  ROUND(J, %eax, %edx, %esi, %edi);          \
  ROUND((J) + 1, %edx, %eax, %edi, %esi)

FUNCTION_BEGIN(Sha256CompressBlocksIa32, 6)
  SAVE_REGISTERS
  subl $FRAME, %esp
  movl BLOCKS_ARG(%esp), %eax
  movl %eax, BLOCK(%esp)
  movl COUNT_ARG(%esp), %eax
  movl %eax, BLOCKS_LEFT(%esp)
  testl %eax, %eax
  jz 9f
  movl $4 * 64, ROUNDS_END(%esp)
  // The 64 constants beside the schedule.
  movl K_ARG(%esp), %esi
  leal CONSTANTS(%esp), %edi
  movl $64, %ecx
  cld
  rep movsl

1:  // One block: its words, big-endian, then the rest of the schedule.
  movl BLOCK(%esp), %esi
  .set blockWord, 0
  .rept 16
  movl 4 * blockWord(%esi), %eax
  bswapl %eax
  movl %eax, WORDS + 4 * blockWord(%esp)
  .set blockWord, blockWord + 1
  .endr
  leal WORDS + 4 * 16(%esp), %esi
  leal WORDS + 4 * 64(%esp), %edi
  .p2align 4
3:
  EXPAND(0)
  EXPAND(4)
  addl $8, %esi
  cmpl %edi, %esi
  jne 3b
  // The working variables from the state: all eight into their slots,
  // and a, e and b ^ c into their registers.
  movl STATE_ARG(%esp), %esi
  .set slot, 0
  .rept 8
  movl slot(%esi), %ecx
  movl %ecx, SLOTS + slot(%esp)
  .set slot, slot + 4
  .endr
  movl SLOTS + 0(%esp), %eax
  movl SLOTS + 16(%esp), %ebx
  movl SLOTS + 4(%esp), %edi
  xorl SLOTS + 8(%esp), %edi
  xorl %ebp, %ebp
  .p2align 4
2:  // Rounds 8p .. 8p + 7, with %ebp = 32p.
  TWO_ROUNDS(0)
  TWO_ROUNDS(2)
  TWO_ROUNDS(4)
  TWO_ROUNDS(6)
  addl $4 * 8, %ebp
  cmpl ROUNDS_END(%esp), %ebp
  jne 2b

  // The state plus the variables after round 63.
  movl STATE_ARG(%esp), %esi
  .set slot, 0
  .rept 8
  movl SLOTS + slot(%esp), %ecx
  addl %ecx, slot(%esi)
  .set slot, slot + 4
  .endr
  addl $64, BLOCK(%esp)
  decl BLOCKS_LEFT(%esp)
  jnz 1b
9:
  addl $FRAME, %esp
  RESTORE_REGISTERS_AND_RETURN
FUNCTION_END(Sha256CompressBlocksIa32)

#endif  // __i386__

NO_EXECUTABLE_STACK
