// SPDX-License-Identifier: BSD-2-Clause-Patent
// The 64 SHA-256 round constants of FIPS 180-4, section 4.2.2, shared by
// the portable kernel and the SHA extension kernel.
#ifndef CRYPTO_HASH_SHA256ROUNDCONSTANTS_H_
#define CRYPTO_HASH_SHA256ROUNDCONSTANTS_H_

#include "Base/PiBase.h"

// On a 16-byte boundary, so that the SHA extension kernel loads each group
// of four with an aligned move (the image's sections are aligned, and PI's
// file alignment keeps them so).
extern PEIM_ALIGNED(16) CONST UINT32 kSha256RoundConstants[64];

#endif  // CRYPTO_HASH_SHA256ROUNDCONSTANTS_H_
