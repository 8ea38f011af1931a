// SPDX-License-Identifier: BSD-2-Clause-Patent
// The screen a modulus passes before any signature is checked under it.
//
// A real RSA modulus is the product of two large primes: it is odd and has
// no small prime factor. A modulus that fails this is no key at all but a
// placeholder or damage: erased flash (every byte 0xFF gives 2^(8k) - 1,
// divisible by 3, 5, 17, 257, 641 and 65537), a repeated byte pattern
// (0xA5...A5 is 0xA5 times (2^(8k) - 1) / 255), or a wiped key area. Such a
// modulus is easy to factor, so anyone could make signatures that verify
// under it; the screen keeps them from ever doing so.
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

#endif  // CRYPTO_RSA_RSAMODULUSSCREEN_H_
