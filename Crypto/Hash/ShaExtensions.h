// SPDX-License-Identifier: BSD-2-Clause-Patent
// The second way to run the two compression functions: the x86 SHA
// extensions, many blocks per call. The kernels compute exactly what the
// portable ones compute, on the same contexts; the engines choose between
// them on every call that has whole blocks to compress.
#ifndef CRYPTO_HASH_SHAEXTENSIONS_H_
#define CRYPTO_HASH_SHAEXTENSIONS_H_

#include "Crypto/Hash/Sha1.h"
#include "Crypto/Hash/Sha256.h"

// Set by the build: 1 unless built with FIV_SHA_EXTENSIONS=OFF, for
// platforms whose PEI phase must not touch the XMM registers.
#ifndef FIV_SHA_EXTENSIONS
#define FIV_SHA_EXTENSIONS 0
#endif

// TRUE when the kernels below may run: built in, offered by the processor
// (CPUID) and enabled by the platform (CR0/CR4). Asked afresh each time.
BOOLEAN ShaExtensionsUsable(void);

// `blocks` consecutive 64-byte blocks from `data` into the context's State.
// Only after ShaExtensionsUsable() said TRUE. They use XMM0-XMM7 and leave
// nothing in them that the caller relies on (no XMM register is preserved
// across calls on IA32).
void Sha256CompressBlocksShaExtensions(Sha256Context *context, CONST UINT8 *data, UINTN blocks);
void Sha1CompressBlocksShaExtensions(Sha1Context *context, CONST UINT8 *data, UINTN blocks);

#endif  // CRYPTO_HASH_SHAEXTENSIONS_H_
