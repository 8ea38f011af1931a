// SPDX-License-Identifier: BSD-2-Clause-Patent
// The screen a modulus passes before any signature is checked under it.
//
// A real RSA modulus is the product of two large primes: it is odd and has
// no small prime factor. A modulus that fails this is no key at all but a
// placeholder or damage: erased flash (every byte 0xFF gives 2^(8k) - 1,
// divisible by 3, 5, 17, 257, 641 and 65537), a repeated byte pattern
// (0xA5...A5 is 0xA5 times (2^(8k) - 1) / 255), or a wiped key area. Such a
// modulus is easy to factor, so anyone could make signatures that verify
// under it; the screen keeps them from ever doing so. A placeholder whose
// bytes repeat a longer unit (a "replace this key" text, a 64-bit word)
// may have no small factor, but its factors are public all the same.
#ifndef CRYPTO_RSA_RSAMODULUSSCREEN_H_
#define CRYPTO_RSA_RSAMODULUSSCREEN_H_

#include "Base/PiBase.h"

// A prime factor of the number held in `used` 64-bit limbs (least
// significant first) among 2, every prime below 256, 257, 641, 65537 and
// 6700417, or 0 when it has none of them. Zero gives 2. Reads exactly
// limbs[0..used); allocates nothing.
//
// The residues modulo 2^32 - 1 (= 3 * 5 * 17 * 257 * 65537) and 2^32 + 1
// (= 641 * 6700417) are sums and alternating sums of the 32-bit digits; the
// other primes are taken in products below 2^15, whose residues come digit
// by digit from 32-bit multiplications (no division): about 2.5% of a
// 2048-bit signature check.
UINT32 RsaModulusSmallFactor(CONST UINT64 *limbs, UINT32 used);

// The shortest period, in bytes, with which the number's big-endian bytes
// (no leading zeros) repeat, if it is at most half their count; else 0.
// Such a number is a placeholder's repeated unit (a text, a 64-bit word):
// m whole repetitions of a p-byte unit u make u (2^(8pm) - 1) / (2^(8p) - 1),
// whose factors are known, and a partial unit at the top changes little.
// With at least two whole repetitions no real key matches by chance (a
// random 2048-bit modulus does with odds below 2^-1024), while periods
// longer than half would refuse keys whose first and last bytes merely
// agree. Each period is tested by comparing the number with itself shifted
// by that many bytes, up to the first difference: a few hundred reads for
// a real key. Reads exactly limbs[0..used); allocates nothing.
UINT32 RsaModulusRepeats(CONST UINT64 *limbs, UINT32 used);

// TRUE when the screen refuses the modulus: a small prime factor (zero and
// even numbers included) or a repeating pattern, as above.
BOOLEAN RsaModulusRefused(CONST UINT64 *limbs, UINT32 used);

#endif  // CRYPTO_RSA_RSAMODULUSSCREEN_H_
