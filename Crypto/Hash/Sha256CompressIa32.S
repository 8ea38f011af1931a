// SHA-256's 64 rounds for IA32, in assembly: with seven usable general
// registers, a C compiler spills several working variables every round.
//
// void Sha256RoundsIa32(UINT32 working[8], const UINT32 wk[64])   (cdecl)
//
// `working` holds a..h on entry and the variables after round 63 on exit;
// wk[t] is W[t] + K[t], the schedule word with its round constant added
// (FIPS 180-4, 6.2.2 step 3). The rounds run as a loop over wk, eight per
// pass, so that the variables' renaming comes back to its start.
//
// The variables live in eight stack slots whose names rotate with the
// round: in round j of a pass, a is slot -j, b slot 1 - j, ..., h slot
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
// b ^ c in %edi or %esi (alternating with a ^ b), the pass's wk in %ebp;
// %ecx is scratch.
#if defined(__i386__)

#if defined(_WIN32)
#define FUNCTION(name) _##name
#else
#define FUNCTION(name) name
#endif

// Slots of a, b, d, f, g and h as stack offsets, and wk[j]'s offset. RA
// holds a and RT receives the new a; RBC holds b ^ c and RX receives a ^ b
// (the next round's b ^ c), serving as scratch for Sigma1 before that. The
// pairs swap from one round to the next.
#define ROUND(A, B, D, F, G, H, WK, RA, RT, RX, RBC)                            \
  movl F(%esp), %ecx;    /* f */                                                \
  movl H(%esp), RT;      /* h */                                                \
  xorl G(%esp), %ecx;    /* f ^ g */                                            \
  addl WK(%ebp), RT;     /* h + W + K */                                        \
  andl %ebx, %ecx;       /* (f ^ g) & e */                                      \
  movl %ebx, RX;                                                                \
  xorl G(%esp), %ecx;    /* Ch(e, f, g) */                                      \
  rorl $6, RX;                                                                  \
  addl %ecx, RT;         /* h + W + K + Ch */                                   \
  movl %ebx, %ecx;                                                              \
  rorl $11, %ecx;                                                               \
  rorl $25, %ebx;                                                               \
  xorl %ecx, RX;                                                                \
  xorl %ebx, RX;         /* Sigma1(e), its rotations side by side */            \
  movl D(%esp), %ebx;                                                           \
  addl RX, RT;           /* T1 */                                               \
  addl RT, %ebx;         /* the new e = d + T1 */                               \
  movl %ebx, D(%esp);                                                           \
  movl RA, %ecx;                                                                \
  rorl $9, %ecx;                                                                \
  movl RA, RX;                                                                  \
  xorl B(%esp), RX;      /* a ^ b */                                            \
  xorl RA, %ecx;                                                                \
  andl RX, RBC;          /* (a ^ b) & (b ^ c) */                                \
  rorl $11, %ecx;                                                               \
  xorl B(%esp), RBC;     /* Maj(a, b, c) */                                     \
  xorl RA, %ecx;                                                                \
  addl RBC, RT;                                                                 \
  rorl $2, %ecx;         /* Sigma0(a) */                                        \
  addl %ecx, RT;         /* the new a = T1 + T2 */                              \
  movl RT, H(%esp)

#define WORKING 60  /* arguments, above 40 bytes of slots, 4 saved registers and the return address */
#define WK_ARG 64
#define WK_END 32

  .text
  .globl FUNCTION(Sha256RoundsIa32)
#if defined(__ELF__)
  .type FUNCTION(Sha256RoundsIa32), @function
#endif
  .p2align 6
FUNCTION(Sha256RoundsIa32):
  pushl %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  subl $40, %esp
  movl WORKING(%esp), %esi
  movl 0(%esi), %eax
  movl %eax, 0(%esp)
  movl 4(%esi), %ecx
  movl %ecx, 4(%esp)
  movl 8(%esi), %edi
  movl %edi, 8(%esp)
  xorl %ecx, %edi        /* b ^ c */
  movl 12(%esi), %ecx
  movl %ecx, 12(%esp)
  movl 16(%esi), %ebx
  movl %ebx, 16(%esp)
  movl 20(%esi), %ecx
  movl %ecx, 20(%esp)
  movl 24(%esi), %ecx
  movl %ecx, 24(%esp)
  movl 28(%esi), %ecx
  movl %ecx, 28(%esp)
  movl WK_ARG(%esp), %ebp
  leal 256(%ebp), %ecx
  movl %ecx, WK_END(%esp)
  .p2align 4
1:
  ROUND(0, 4, 12, 20, 24, 28, 0, %eax, %edx, %esi, %edi)
  ROUND(28, 0, 8, 16, 20, 24, 4, %edx, %eax, %edi, %esi)
  ROUND(24, 28, 4, 12, 16, 20, 8, %eax, %edx, %esi, %edi)
  ROUND(20, 24, 0, 8, 12, 16, 12, %edx, %eax, %edi, %esi)
  ROUND(16, 20, 28, 4, 8, 12, 16, %eax, %edx, %esi, %edi)
  ROUND(12, 16, 24, 0, 4, 8, 20, %edx, %eax, %edi, %esi)
  ROUND(8, 12, 20, 28, 0, 4, 24, %eax, %edx, %esi, %edi)
  ROUND(4, 8, 16, 24, 28, 0, 28, %edx, %eax, %edi, %esi)
  addl $32, %ebp
  cmpl WK_END(%esp), %ebp
  jne 1b
  movl WORKING(%esp), %esi
  movl 0(%esp), %ecx
  movl %ecx, 0(%esi)
  movl 4(%esp), %ecx
  movl %ecx, 4(%esi)
  movl 8(%esp), %ecx
  movl %ecx, 8(%esi)
  movl 12(%esp), %ecx
  movl %ecx, 12(%esi)
  movl 16(%esp), %ecx
  movl %ecx, 16(%esi)
  movl 20(%esp), %ecx
  movl %ecx, 20(%esi)
  movl 24(%esp), %ecx
  movl %ecx, 24(%esi)
  movl 28(%esp), %ecx
  movl %ecx, 28(%esi)
  addl $40, %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
#if defined(__ELF__)
  .size FUNCTION(Sha256RoundsIa32), . - FUNCTION(Sha256RoundsIa32)
#endif

#endif  // __i386__

#if defined(__ELF__)
  .section .note.GNU-stack, "", @progbits
#endif
