// SPDX-License-Identifier: BSD-2-Clause-Patent
// The one-shot digests of the verify service, over the wrapper layer of
// each engine. A region's erased extent is fed as 0xFF bytes from a small
// buffer on the stack, so that the caller's bytes are never written.
#include "Base/Services/BytePrimitives.h"
#include "Base/Services/PeiServicesAccess.h"
#include "Crypto/Hash/Sha1.h"
#include "Crypto/Hash/Sha256.h"
#include "Peim/Verify/FlashImageVerify.h"
#include "Peim/Verify/VerifySteps.h"

typedef BOOLEAN (*HASH_UPDATE)(VOID *context, CONST VOID *data, UINTN length);

// Feeds `length` 0xFF bytes. The buffer lives only here, so it adds to the
// stack of hashing a region with an erased extent, and not to that of the
// default form's hashing or of the RSA check that follows it.
static PEIM_NOINLINE BOOLEAN FeedErased(VOID *context, HASH_UPDATE update, UINTN length) {
  UINT8 erased[512];
  SetBytes(erased, sizeof(erased), 0xFF);
  while (length > 0) {
    UINTN take = length < sizeof(erased) ? length : sizeof(erased);
    if (!update(context, erased, take)) {
      return FALSE;
    }
    length -= take;
  }
  return TRUE;
}

// `length` bytes from `offset` in the image. An empty piece is not fed: its
// address may be the one past the region's last byte, which wraps to 0 for
// a region that ends at the top of the address space (flash mapped below
// 4 GiB), and the engines refuse a null pointer.
static BOOLEAN FeedBytes(VOID *context, HASH_UPDATE update, CONST UINT8 *image, UINTN offset,
                         UINTN length) {
  return length == 0 || update(context, image + offset, length);
}

// The region's bytes in order: those before the erased extent, 0xFF over
// it, those after it. Without an erased extent, one update of the whole.
// Only offsets are added, never the region's end.
static BOOLEAN FeedRegion(VOID *context, HASH_UPDATE update, CONST HashedRegion *region) {
  if (region->ErasedLength == 0) {
    return update(context, region->Image, region->Length);
  }
  UINTN after = region->ErasedOffset + region->ErasedLength;  // <= Length
  return (FeedBytes(context, update, region->Image, 0, region->ErasedOffset) &&
          FeedErased(context, update, region->ErasedLength) &&
          FeedBytes(context, update, region->Image, after, region->Length - after));
}

// The one-shot digest of both hash services: the output zeroed first, a
// context of the wrapper's size from the pool (never released), then Init,
// the region and Final. EFI_OUT_OF_RESOURCES without a context,
// EFI_SECURITY_VIOLATION when an engine step fails.
template <UINTN digestSize, UINTN (*contextSize)(void), BOOLEAN (*init)(VOID *), HASH_UPDATE update,
          BOOLEAN (*finalize)(VOID *, UINT8 *)>
static EFI_STATUS HashRegion(CONST HashedRegion *region, UINT8 *digest) {
  SetBytes(digest, digestSize, 0);
  VOID *context = AllocateFromPool(contextSize());
  if (context == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!init(context) || !FeedRegion(context, update, region)) {
    return EFI_SECURITY_VIOLATION;
  }
  return finalize(context, digest) ? EFI_SUCCESS : EFI_SECURITY_VIOLATION;
}

EFI_STATUS Sha256HashRegion(CONST HashedRegion *region, UINT8 *digest) {
  return HashRegion<SHA256_DIGEST_SIZE, Sha256CtxSize, Sha256CtxInit, Sha256CtxUpdate,
                    Sha256CtxFinal>(region, digest);
}

EFI_STATUS Sha1HashRegion(CONST HashedRegion *region, UINT8 *digest) {
  return HashRegion<SHA1_DIGEST_SIZE, Sha1CtxSize, Sha1CtxInit, Sha1CtxUpdate, Sha1CtxFinal>(
      region, digest);
}

EFI_STATUS Sha256HashBuffer(CONST VOID *Data, UINTN Length, UINT8 *Digest) {
  HashedRegion region = {(CONST UINT8 *)Data, Length, 0, 0};
  return Sha256HashRegion(&region, Digest);
}

EFI_STATUS Sha1HashBuffer(CONST VOID *Data, UINTN Length, UINT8 *Digest) {
  HashedRegion region = {(CONST UINT8 *)Data, Length, 0, 0};
  return Sha1HashRegion(&region, Digest);
}
