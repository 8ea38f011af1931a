// SPDX-License-Identifier: BSD-2-Clause-Patent
// The diagnostics of a module built with FIV_STATUS_REPORTS. Each message is
// formed in a buffer on the stack and handed to ReportStatusCode, whose
// status is not looked at: a platform without a handler simply loses it.
#include "Peim/Verify/StatusReports.h"

#include "Base/Services/PeiServicesAccess.h"
#include "Crypto/BigNum/BigNum.h"
#include "Crypto/Hash/ShaExtensions.h"
#include "Crypto/Rsa/RsaModulusScreen.h"
#include "Peim/Guids.h"
#include "Peim/Verify/FlashImageVerify.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"

#ifndef FIV_VERSION_STRING
// This must expand to a string literal, because ReportInstalled joins it to its neighbours by
// literal concatenation.
#define FIV_VERSION_STRING "unversioned"
#endif

// A message under construction: at most 159 characters and its NUL.
typedef struct {
  CHAR8 Text[160];
  // Characters held so far, not counting the NUL; also the index where the next one goes.
  UINTN Length;
} MESSAGE;

// Text that does not fit is dropped: copying stops at Length 159, which leaves the last byte for
// the NUL. The NUL is written even when nothing is copied, so Text is a valid string after each
// call.
static void Append(MESSAGE *message, CONST CHAR8 *text) {
  while (*text != 0 && message->Length + 1 < sizeof(message->Text)) {
    message->Text[message->Length++] = *text++;
  }
  message->Text[message->Length] = 0;
}

// The high nibble comes first: 0xA7 gives "a7".
static void AppendHexByte(MESSAGE *message, UINT8 byte) {
  static CONST CHAR8 kDigits[] = "0123456789abcdef";
  CHAR8 two[3] = {kDigits[byte >> 4], kDigits[byte & 15], 0};
  Append(message, two);
}

// Digits are produced from the lowest up, so the text is filled backwards from its end: 256 stores
// '6', '5', '2' and at stops at 7. Eleven bytes hold the longest value, 4294967295, and its NUL.
// The do loop makes 0 print as "0".
static void AppendDecimal(MESSAGE *message, UINT32 value) {
  CHAR8 text[11];
  UINTN at = sizeof(text) - 1;
  text[at] = 0;
  do {
    text[--at] = (CHAR8)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Append(message, text + at);
}

static void AppendStatus(MESSAGE *message, EFI_STATUS status) {
  Append(message, status == EFI_SECURITY_VIOLATION  ? "EFI_SECURITY_VIOLATION"
                  : status == EFI_NOT_FOUND         ? "EFI_NOT_FOUND"
                  : status == EFI_INVALID_PARAMETER ? "EFI_INVALID_PARAMETER"
                                                    : "an error status");
}

static void Report(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value,
                   CONST EFI_STATUS_CODE_DATA *data) {
  CONST EFI_PEI_SERVICES **services = FetchPeiServices();
  (void)(*services)->ReportStatusCode(services, type, value, 0, &gFlashImageVerifyPpiGuid, data);
}

// One line of text, as a debug string.
static void ReportText(MESSAGE *message) {
  Append(message, "\n");
  EFI_STATUS_CODE_STRING_DATA data;
  data.DataHeader.HeaderSize = (UINT16)sizeof(EFI_STATUS_CODE_DATA);
  // Size counts only what follows the header, as the PI status code data format requires.
  data.DataHeader.Size = (UINT16)(sizeof(data) - sizeof(EFI_STATUS_CODE_DATA));
  data.DataHeader.Type = gEfiStatusCodeDataTypeStringGuid;
  data.StringType = EfiStringAscii;
  // Only a pointer is stored, so the message must stay alive until Report returns.
  data.String.Ascii = message->Text;
  Report(EFI_DEBUG_CODE, EFI_SOFTWARE_PEI_MODULE | EFI_DC_UNSPECIFIED, &data.DataHeader);
}

// Resetting Length is enough to reuse a message, and it must come before the first Append, since a
// fresh MESSAGE is uninitialised.
static void Start(MESSAGE *message, CONST CHAR8 *text) {
  message->Length = 0;
  Append(message, "FlashImageVerify: ");
  Append(message, text);
}

// The key file as the service will find it, in one line.
static void DescribeKeyFile(MESSAGE *message) {
  CONST UINT8 *key = NULL;
  UINTN length = 0;
  if (FindSigningKeyFile(&key, &length) != EFI_SUCCESS) {
    Append(message,
           "no key file (a RAW file named gImageSigningKeyFileGuid) in the firmware "
           "volumes: every call returns EFI_NOT_FOUND");
    return;
  }
  Append(message, "key file of ");
  AppendDecimal(message, (UINT32)length);
  UINT8 digest[32];
  // The length test comes first, so an oversized file is neither hashed nor converted into the
  // fixed limb array below.
  if (length > 512 || Sha256HashBuffer(key, length, digest) != EFI_SUCCESS) {
    Append(message, " bytes: longer than any modulus the module takes");
    return;
  }
  Append(message, " bytes, modulus SHA-256 ");
  for (UINTN i = 0; i < sizeof(digest); ++i) {
    AppendHexByte(message, digest[i]);
  }
  UINT64 limbs[64];  // 512 bytes at most
  // A 256-byte key fills 32 of the 64 limbs.
  UINT32 used = BigNumLimbsFromBytes(key, (UINT32)length, limbs);
  // An RSA modulus is the product of large primes, so a small factor rules it out. Erased flash
  // shows this: a number made up of 0xFF bytes is divisible by 3.
  if (RsaModulusSmallFactor(limbs, used) != 0) {
    Append(message, ": no RSA key's modulus (erased or a placeholder), so every call is refused");
  }
}

void ReportInstalled(void) {
  MESSAGE message;
  Start(&message, "version " FIV_VERSION_STRING " installed its PPI");
  ReportText(&message);
  // The empty text leaves just the prefix, which DescribeKeyFile continues.
  Start(&message, "");
  DescribeKeyFile(&message);
  ReportText(&message);
  Start(&message, ShaExtensionsUsable() ? "hashing with the SHA extension kernels"
                                        : "hashing with the portable kernels");
  ReportText(&message);
}

void ReportRefused(RefusalStage stage, EFI_STATUS status) {
  // Indexed by the RefusalStage value; the empty entry stands for 0, which no stage uses. A new
  // stage needs its string at the matching position.
  static CONST CHAR8 *CONST kStages[] = {
      "", "the layout: no image and signature regions in the buffer", "the backup: no pages for it",
      "the key: no key file", "the signature: it does not verify"};
  MESSAGE message;
  Start(&message, "refused at ");
  Append(&message, kStages[(UINT32)stage]);
  Append(&message, " (");
  AppendStatus(&message, status);
  Append(&message, ")");
  ReportText(&message);
  // The stage sits in the low bits, so a signature refusal ends in 4.
  Report(EFI_ERROR_CODE | EFI_ERROR_MINOR,
         EFI_SOFTWARE_PEI_MODULE | EFI_OEM_SPECIFIC | (UINT32)stage, NULL);
}
