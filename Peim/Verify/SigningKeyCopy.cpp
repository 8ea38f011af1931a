// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform's key, read into the call's own memory before anything of
// the caller's buffer is blanked or hashed.
//
// The key search walks the running firmware's volumes, and those may lie
// inside the caller's buffer: a firmware image verified where it is also
// the running one. Were the search to run after the excluded volume is
// blanked, whoever chose that volume's extent could cut the walk short
// (over the key volume's header, over a file before the key file) and so
// hide the platform's key, or expose a key in a volume the walk reaches
// next. Read first, the key is what the firmware holds, whatever the call
// then does to the buffer, in both forms of the service: the form that
// blanks copies it (the key file may lie in the blanked span), the form
// that never writes reads it where it lies.
#include "Base/Services/BytePrimitives.h"
#include "Base/Services/PeiServicesAccess.h"
#include "Crypto/Rsa/RsaPkcs1.h"
#include "Peim/Verify/VerifySteps.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"

EFI_STATUS ReadSigningKey(SigningKey *key, RefusalStage *stage, BOOLEAN copy) {
  CONST UINT8 *contents = NULL;
  UINTN length = 0;
  *stage = RefusalStage::kKeyFile;
  EFI_STATUS status = FindSigningKeyFile(&contents, &length);
  if (status != EFI_SUCCESS) {
    return status;
  }
  key->FileLength = length;
  // Leading zero bytes are no part of the number; what remains is at most
  // the longest modulus the RSA check takes, or no signature could verify.
  while (length > 0 && contents[0] == 0) {
    ++contents;
    --length;
  }
  if (length > RSA_MAX_MODULUS_BYTES) {
    *stage = RefusalStage::kKeyTooLong;
    return EFI_SECURITY_VIOLATION;
  }
  key->Modulus = contents;
  key->Length = length;
  // A zero modulus (an empty file, or zeros alone) needs no copy: its
  // record reads no bytes, and the screen refuses it.
  if (copy && length > 0) {
    UINT8 *bytes = (UINT8 *)AllocateFromPool(length);
    if (bytes == NULL) {
      *stage = RefusalStage::kKeyMemory;
      return EFI_SECURITY_VIOLATION;
    }
    CopyBytes(bytes, contents, length);
    key->Modulus = bytes;
  }
  return EFI_SUCCESS;
}
