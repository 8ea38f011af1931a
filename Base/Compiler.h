// SPDX-License-Identifier: BSD-2-Clause-Patent
// Compiler extensions used by the module, all behind this one header.
//
// Module code is freestanding C++: it includes only our own headers and the
// compiler's <stdint.h>/<stddef.h>. Everything compiler-specific (calling
// conventions, alignment and packing attributes, inline assembly guards)
// is spelled here so the rest of the code stays portable.
#ifndef BASE_COMPILER_H_
#define BASE_COMPILER_H_

// IA32 firmware aligns 64-bit fields to 8 bytes (the Microsoft ABI that PE32
// firmware follows). Linux's i386 ABI aligns them to 4, so the host's 32-bit
// build would lay shared structures out differently without this attribute.
#define PEIM_ALIGNED(n) __attribute__((aligned(n)))

// Structures whose layout is fixed byte for byte (the IDT register image).
#define PEIM_PACKED __attribute__((packed))

// The calling convention of PI services and of the PPI's function: on IA32
// cdecl, which is also the 32-bit host's default (on the MSVC firmware
// target it is spelled out); on X64 the Microsoft x64 convention, the X64
// firmware target's default and spelled out for the 64-bit host, whose
// foundation then calls the module as the firmware does.
#if defined(__x86_64__)
#define EFIAPI __attribute__((ms_abi))
#elif defined(_MSC_VER) || (defined(__i386__) && defined(_WIN32))
#define EFIAPI __cdecl
#else
#define EFIAPI
#endif

// True on the freestanding firmware builds (IA32 PE32, X64 PE32+).
#if defined(_WIN32) && (defined(__i386__) || defined(__x86_64__))
#define PEIM_FIRMWARE_TARGET 1
#else
#define PEIM_FIRMWARE_TARGET 0
#endif

// A type attribute for word access at any byte alignment that may alias
// any other object (the byte primitives' word copies).
#define PEIM_UNALIGNED_ALIAS __attribute__((may_alias, aligned(1)))

// Stores the IDT register image (SIDT) into *descriptor.
#define PEIM_STORE_IDT_REGISTER(descriptor) __asm__ __volatile__("sidt %0" : "=m"(*(descriptor)))

// True in a build under AddressSanitizer, which cannot see the accesses of
// inline assembly: code that has a C form besides an assembly one uses the
// C form there, so that every access stays checked.
#if defined(__SANITIZE_ADDRESS__)
#define PEIM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEIM_SANITIZED 1
#endif
#endif
#ifndef PEIM_SANITIZED
#define PEIM_SANITIZED 0
#endif

// True where the multiplication kernels' IA32 assembly replaces their C
// form: on IA32, and not under AddressSanitizer, which cannot see the
// assembly's accesses.
#if defined(__i386__) && !PEIM_SANITIZED
#define PEIM_IA32_MULTIPLY_KERNELS 1
#else
#define PEIM_IA32_MULTIPLY_KERNELS 0
#endif

// Likewise for the X64 assembly of the comba kernels, which the host's
// 64-bit builds call through EFIAPI as the firmware does.
#if defined(__x86_64__) && !PEIM_SANITIZED
#define PEIM_X64_MULTIPLY_KERNELS 1
#else
#define PEIM_X64_MULTIPLY_KERNELS 0
#endif

// True where the processor is x86 (IA32 or x86-64): CPUID and the SHA
// extensions exist there.
#if defined(__i386__) || defined(__x86_64__)
#define PEIM_X86 1
#else
#define PEIM_X86 0
#endif

// CPUID leaf `leaf`, sub-leaf `subleaf`, into four UINT32 lvalues.
#define PEIM_CPUID(leaf, subleaf, a, b, c, d) \
  __asm__ __volatile__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(leaf), "c"(subleaf))

// Reads a control register into a UINTN lvalue (ring 0 only).
#define PEIM_READ_CR0(value) __asm__ __volatile__("mov %%cr0, %0" : "=r"(value))
#define PEIM_READ_CR4(value) __asm__ __volatile__("mov %%cr4, %0" : "=r"(value))

// The x86 string moves, ascending (the direction flag is clear on entry
// to UEFI code, as its calling convention requires, and set again by `cld`
// first all the same): `count` dwords or bytes from `source` to
// `destination`, or the dword or byte `value` stored `count` times.
#define PEIM_REP_MOVSD(destination, source, count)                    \
  __asm__ __volatile__("cld\n\trep movsl"                             \
                       : "+D"(destination), "+S"(source), "+c"(count) \
                       :                                              \
                       : "memory", "cc")
#define PEIM_REP_MOVSB(destination, source, count)                    \
  __asm__ __volatile__("cld\n\trep movsb"                             \
                       : "+D"(destination), "+S"(source), "+c"(count) \
                       :                                              \
                       : "memory", "cc")
#define PEIM_REP_STOSD(destination, value, count)       \
  __asm__ __volatile__("cld\n\trep stosl"               \
                       : "+D"(destination), "+c"(count) \
                       : "a"(value)                     \
                       : "memory", "cc")
#define PEIM_REP_STOSB(destination, value, count)       \
  __asm__ __volatile__("cld\n\trep stosb"               \
                       : "+D"(destination), "+c"(count) \
                       : "a"(value)                     \
                       : "memory", "cc")

// A function compiled for the SHA extensions and the SSSE3/SSE4.1 shuffles
// they need, in a module otherwise built without SSE: only code behind the
// run-time check may carry it.
#define PEIM_TARGET_SHA_EXTENSIONS __attribute__((target("sha,sse4.1,ssse3")))
// A function compiled for SSE2 alone (the block copies).
#define PEIM_TARGET_SSE2 __attribute__((target("sse2")))

#define PEIM_ALWAYS_INLINE inline __attribute__((always_inline))
// Kept out of line: a large frame that only some calls need stays off the
// stack of the others.
#define PEIM_NOINLINE __attribute__((noinline))

// A pointer through which no other pointer of the call reaches the same
// memory (the kernels' output arrays, which never overlap their inputs).
#define PEIM_RESTRICT __restrict__

// Asks for a loop to be unrolled n times (both GCC and Clang read this
// pragma).
#define PEIM_UNROLL_PRAGMA(text) _Pragma(#text)
#define PEIM_UNROLL(n) PEIM_UNROLL_PRAGMA(GCC unroll n)

#endif  // BASE_COMPILER_H_
