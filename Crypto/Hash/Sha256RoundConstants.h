// SPDX-License-Identifier: BSD-2-Clause-Patent
// The 64 SHA-256 round constants of FIPS 180-4, section 4.2.2, shared by
// the portable kernel and the SHA extension kernel.
#ifndef CRYPTO_HASH_SHA256ROUNDCONSTANTS_H_
#define CRYPTO_HASH_SHA256ROUNDCONSTANTS_H_

#include "Base/PiBase.h"

extern CONST UINT32 kSha256RoundConstants[64];

#endif  // CRYPTO_HASH_SHA256ROUNDCONSTANTS_H_
