// SPDX-License-Identifier: BSD-2-Clause-Patent
// The diagnostics of a module built with FIV_STATUS_REPORTS. Each message is
// formed in a buffer on the stack and handed to ReportStatusCode, whose
// status is not looked at: a platform without a handler simply loses it.
#include "Peim/Verify/StatusReports.h"

#include "Base/Services/PeiServicesAccess.h"
#include "Crypto/BigNum/BigNum.h"
#include "Crypto/Hash/ShaExtensions.h"
#include "Crypto/Rsa/RsaModulusScreen.h"
#include "Crypto/Rsa/RsaPkcs1.h"
#include "Peim/Guids.h"
#include "Peim/Verify/FlashImageVerify.h"
#include "Peim/Verify/VerifySteps.h"

#ifndef FIV_VERSION_STRING
// This must expand to a string literal, because ReportInstalled joins it to its neighbours by
// literal concatenation.
#define FIV_VERSION_STRING "unversioned"
#endif

// A line under construction, reported in pieces of at most 159 characters
// and a NUL: a status-code handler prints each report's string as it comes,
// and takes only so much of one (OVMF's at most 199 characters), so a line
// longer than a piece goes out in several, the newline ending the last.
typedef struct {
  CHAR8 Text[160];
  // Characters held so far, not counting the NUL; also the index where the next one goes.
  UINTN Length;
} ReportLine;

static void ReportPiece(ReportLine *message);

static void Append(ReportLine *message, CONST CHAR8 *text) {
  for (; *text != 0; ++text) {
    if (message->Length + 1 == sizeof(message->Text)) {
      ReportPiece(message);
    }
    message->Text[message->Length++] = *text;
  }
  message->Text[message->Length] = 0;
}

static void AppendHexByte(ReportLine *message, UINT8 byte) {
  static CONST CHAR8 kDigits[] = "0123456789abcdef";
  CHAR8 two[3] = {kDigits[byte >> 4], kDigits[byte & 15], 0};
  Append(message, two);
}

static void AppendDecimal(ReportLine *message, UINT32 value) {
  CHAR8 text[11];
  UINTN at = sizeof(text) - 1;
  text[at] = 0;
  do {
    text[--at] = (CHAR8)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Append(message, text + at);
}

static void AppendStatus(ReportLine *message, EFI_STATUS status) {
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

// The text so far as a debug string; the message starts over empty.
static void ReportPiece(ReportLine *message) {
  message->Text[message->Length] = 0;
  EFI_STATUS_CODE_STRING_DATA data;
  data.DataHeader.HeaderSize = (UINT16)sizeof(EFI_STATUS_CODE_DATA);
  data.DataHeader.Size = (UINT16)(sizeof(data) - sizeof(EFI_STATUS_CODE_DATA));
  data.DataHeader.Type = gEfiStatusCodeDataTypeStringGuid;
  data.StringType = EfiStringAscii;
  data.String.Ascii = message->Text;
  Report(EFI_DEBUG_CODE, EFI_SOFTWARE_PEI_MODULE | EFI_DC_UNSPECIFIED, &data.DataHeader);
  message->Length = 0;
}

// The line's end: its newline and its last piece.
static void ReportText(ReportLine *message) {
  Append(message, "\n");
  ReportPiece(message);
}

static void Start(ReportLine *message, CONST CHAR8 *text) {
  message->Length = 0;
  Append(message, "FlashImageVerify: ");
  Append(message, text);
}

// The key file as the service will read it (ReadSigningKey), in one line.
static void DescribeKeyFile(ReportLine *message) {
  SigningKey key;
  RefusalStage stage;
  EFI_STATUS status = ReadSigningKey(&key, &stage, FALSE);
  if (stage == RefusalStage::kKeyFile && status != EFI_SUCCESS) {
    Append(message,
           "no key file (a RAW file named gImageSigningKeyFileGuid) in the firmware "
           "volumes: every call returns EFI_NOT_FOUND");
    return;
  }
  Append(message, "key file of ");
  AppendDecimal(message, (UINT32)key.FileLength);
  Append(message, " bytes");
  if (stage == RefusalStage::kKeyMemory) {
    Append(message, ": no pool memory to read it");
    return;
  }
  if (stage == RefusalStage::kKeyTooLong) {
    Append(message,
           ": a modulus longer than any the module takes (512 bytes), so every call is "
           "refused");
    return;
  }
  if (key.Length != key.FileLength) {
    Append(message, " (a ");
    AppendDecimal(message, (UINT32)key.Length);
    Append(message, "-byte modulus after zero bytes)");
  }
  UINT8 digest[32];
  if (Sha256HashBuffer(key.Modulus, key.Length, digest) == EFI_SUCCESS) {
    Append(message, ", modulus SHA-256 ");
    for (UINTN i = 0; i < sizeof(digest); ++i) {
      AppendHexByte(message, digest[i]);
    }
  }
  UINT64 limbs[RSA_MAX_MODULUS_BYTES / 8];
  UINT32 used = BigNumLimbsFromBytes(key.Modulus, (UINT32)key.Length, limbs);
  if (RsaModulusRefused(limbs, used)) {
    Append(message, ": no RSA key's modulus (erased or a placeholder), so every call is refused");
  }
}

void ReportInstalled(void) {
  ReportLine message;
  Start(&message, "version " FIV_VERSION_STRING " installed its PPI");
  ReportText(&message);
  Start(&message, "");
  DescribeKeyFile(&message);
  ReportText(&message);
  Start(&message, ShaExtensionsUsable() ? "hashing with the SHA extension kernels"
                                        : "hashing with the portable kernels");
  ReportText(&message);
}

void ReportRefused(RefusalStage stage, EFI_STATUS status) {
  static CONST CHAR8 *CONST kStages[] = {"",
                                         "the layout: no image and signature regions in the buffer",
                                         "the backup: no pages for it",
                                         "the key: no key file",
                                         "the signature: it does not verify",
                                         "the key: its modulus is longer than 512 bytes",
                                         "the key: no pool memory to read it",
                                         "the signature: no pool memory for its copy"};
  ReportLine message;
  Start(&message, "refused at ");
  Append(&message, kStages[(UINT32)stage]);
  Append(&message, " (");
  AppendStatus(&message, status);
  Append(&message, ")");
  ReportText(&message);
  Report(EFI_ERROR_CODE | EFI_ERROR_MINOR,
         EFI_SOFTWARE_PEI_MODULE | EFI_OEM_SPECIFIC | (UINT32)stage, NULL);
}
