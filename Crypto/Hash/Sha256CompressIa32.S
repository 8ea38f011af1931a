// SPDX-License-Identifier: BSD-2-Clause-Patent
// SHA-256's compression function for IA32, in assembly: with seven usable
// general registers, a C compiler spills several working variables every
// round, and a schedule made in a pass of its own costs more than the
// rounds leave idle.
//
// void Sha256CompressBlocksIa32(UINT32 state[8], const UINT8 *blocks,
//                               UINTN count, const UINT32 k[64])   (cdecl)
//
// Adds the compression of `count` consecutive 64-byte blocks to state[0..7]
// (FIPS 180-4, 6.2.2); k is the 64 round constants. count may be 0.
//
// The schedule lives in a ring of 16 words on the stack: word t in slot
// t mod 16. Before the rounds it holds the block's 16 big-endian words;
// round t >= 16 makes W[t] = sigma1(W[t - 2]) + W[t - 7] + sigma0(W[t - 15])
// + W[t - 16] over W[t - 16]'s slot (round t is that word's last reader), and
// uses it at once. The rounds run 16 per pass, which brings both the ring
// and the variables' renaming back to their start: one pass with the
// block's words, then a loop of three passes that make theirs.
//
// The working variables live in eight stack slots whose names rotate with
// the round: in round j of a pass, a is slot -j, b slot 1 - j, ..., h slot
// 7 - j (mod 8); a round writes the new e over d's slot and the new a over
// h's. a and e also stay in registers from one round to the next, and so
// does b ^ c: Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), and this round's a ^ b
// is the next round's b ^ c. Sigma0 nests its rotations, ror(x, 2) ^
// ror(x, 13) ^ ror(x, 22) = ror(ror(ror(x, 9) ^ x, 11) ^ x, 2), which takes
// fewer instructions; Sigma1 keeps its three side by side, since it lies on
// the path from one round's e to the next and the nested form would make
// that path five operations long instead of three.
//
// Registers: a in %eax or %edx (alternating with the new a), e in %ebx,
// b ^ c in %edi or %esi (alternating with a ^ b), &k[t] of the pass's first
// round in %ebp; %ecx is scratch. The schedule word is made in the new a's
// register and a ^ b's, free until the round needs them.
#include "Base/Processor/Ia32Assembly.h"

#if defined(__i386__)

// The frame: the eight variable slots, the schedule ring, the call's locals.
#define SLOTS 0
#define RING 32
#define BLOCK 96        /* the next block */
#define BLOCKS_LEFT 100
#define LAST_PASS 104   /* &k[48], where the loop of passes ends */
#define FRAME 108
#define STATE_ARG (FRAME + 20)  /* above the frame, 4 saved registers and the return address */
#define BLOCKS_ARG (FRAME + 24)
#define COUNT_ARG (FRAME + 28)
#define K_ARG (FRAME + 32)

// Round j's variable slot k (0 for a .. 7 for h), and word t's ring slot.
#define SLOT(k, J) (SLOTS + 4 * (((k) - (J)) & 7))
#define WORD(t) (RING + 4 * ((t) & 15))

// Round j's schedule word into RT, from the ring: the block's word, or
// W[t] = sigma1(W[t - 2]) + W[t - 7] + sigma0(W[t - 15]) + W[t - 16], made
// and stored. The schedule's sigmas nest their two rotations:
// ror(ror(x, 2) ^ x, 17) = ror(x, 19) ^ ror(x, 17), and
// ror(ror(x, 11) ^ x, 7) = ror(x, 18) ^ ror(x, 7).
#define BLOCK_WORD(J, RT, RX) movl WORD(J)(%esp), RT
#define NEW_WORD(J, RT, RX)           \
  movl WORD((J) - 2)(%esp), RT;       \
  movl RT, %ecx;                      \
  rorl $2, %ecx;                      \
  xorl RT, %ecx;                      \
  shrl $10, RT;                       \
  rorl $17, %ecx;                     \
  xorl %ecx, RT;  /* sigma1 */        \
  movl WORD((J) - 15)(%esp), %ecx;    \
  movl %ecx, RX;                      \
  rorl $11, RX;                       \
  xorl %ecx, RX;                      \
  shrl $3, %ecx;                      \
  rorl $7, RX;                        \
  xorl RX, %ecx;  /* sigma0 */        \
  addl %ecx, RT;                      \
  addl WORD((J) - 7)(%esp), RT;       \
  addl WORD(J)(%esp), RT;             \
  movl RT, WORD(J)(%esp)

// Round j of a pass. RA holds a and RT receives the new a; RBC holds b ^ c
// and RX receives a ^ b (the next round's b ^ c), serving as scratch
// before that. The pairs swap from one round to the next.
#define ROUND(J, SCHEDULE, RA, RT, RX, RBC)                                     \
  SCHEDULE(J, RT, RX);                                                          \
  movl SLOT(5, J)(%esp), %ecx;   /* f */                                        \
  addl 4 * (J)(%ebp), RT;        /* W + K */                                    \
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

#define TWO_ROUNDS(J, SCHEDULE)                      \
  ROUND(J, SCHEDULE, %eax, %edx, %esi, %edi);        \
  ROUND((J) + 1, SCHEDULE, %edx, %eax, %edi, %esi)
#define PASS(SCHEDULE)                                          \
  TWO_ROUNDS(0, SCHEDULE); TWO_ROUNDS(2, SCHEDULE);              \
  TWO_ROUNDS(4, SCHEDULE); TWO_ROUNDS(6, SCHEDULE);              \
  TWO_ROUNDS(8, SCHEDULE); TWO_ROUNDS(10, SCHEDULE);             \
  TWO_ROUNDS(12, SCHEDULE); TWO_ROUNDS(14, SCHEDULE)

  .text
FUNCTION_BEGIN(Sha256CompressBlocksIa32, 6)
  SAVE_REGISTERS
  subl $FRAME, %esp
  movl BLOCKS_ARG(%esp), %eax
  movl %eax, BLOCK(%esp)
  movl COUNT_ARG(%esp), %eax
  movl %eax, BLOCKS_LEFT(%esp)
  testl %eax, %eax
  jz 9f
  movl K_ARG(%esp), %eax
  addl $4 * 48, %eax
  movl %eax, LAST_PASS(%esp)

1:  // One block: its words, big-endian, into the ring.
  movl BLOCK(%esp), %esi
  .set blockWord, 0
  .rept 16
  movl 4 * blockWord(%esi), %eax
  bswapl %eax
  movl %eax, WORD(blockWord)(%esp)
  .set blockWord, blockWord + 1
  .endr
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
  movl K_ARG(%esp), %ebp
  PASS(BLOCK_WORD)
  .p2align 4
2:
  addl $4 * 16, %ebp
  PASS(NEW_WORD)
  cmpl LAST_PASS(%esp), %ebp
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
