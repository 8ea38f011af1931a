// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Host/StatusNames.h"

#include <cstdio>

namespace host {
namespace {

// Turns status codes into text by linear search through two constant tables that pair a value with
// its spelling. Each lookup returns the first entry whose value matches, so of two entries with
// equal values the later one would never be reached. A value missing from its table is not an
// error: the EFI lookup falls back to hex digits, and the crypto lookup to a decimal number behind
// a fixed prefix.
template <typename Status>
struct Named {
  Status status;
  const char *name;
};

constexpr Named<EFI_STATUS> kEfiStatuses[] = {
    {EFI_SUCCESS, "EFI_SUCCESS"},
    {EFI_LOAD_ERROR, "EFI_LOAD_ERROR"},
    {EFI_INVALID_PARAMETER, "EFI_INVALID_PARAMETER"},
    {EFI_UNSUPPORTED, "EFI_UNSUPPORTED"},
    {EFI_BAD_BUFFER_SIZE, "EFI_BAD_BUFFER_SIZE"},
    {EFI_BUFFER_TOO_SMALL, "EFI_BUFFER_TOO_SMALL"},
    {EFI_NOT_READY, "EFI_NOT_READY"},
    {EFI_DEVICE_ERROR, "EFI_DEVICE_ERROR"},
    {EFI_OUT_OF_RESOURCES, "EFI_OUT_OF_RESOURCES"},
    {EFI_NOT_FOUND, "EFI_NOT_FOUND"},
    {EFI_ALREADY_STARTED, "EFI_ALREADY_STARTED"},
    {EFI_ABORTED, "EFI_ABORTED"},
    {EFI_SECURITY_VIOLATION, "EFI_SECURITY_VIOLATION"},
    {EFI_WARN_UNKNOWN_GLYPH, "EFI_WARN_UNKNOWN_GLYPH"},
    {EFI_WARN_BUFFER_TOO_SMALL, "EFI_WARN_BUFFER_TOO_SMALL"},
};

constexpr Named<CRYPT_STATUS> kCryptStatuses[] = {
    {CRYPT_SUCCESS, "CRYPT_SUCCESS"},
    {CRYPT_E_INVALID_ARG, "CRYPT_E_INVALID_ARG"},
    {CRYPT_E_DIVIDE_BY_ZERO, "CRYPT_E_DIVIDE_BY_ZERO"},
    {CRYPT_E_TOO_LARGE, "CRYPT_E_TOO_LARGE"},
    {CRYPT_E_BAD_MODULUS, "CRYPT_E_BAD_MODULUS"},
    {CRYPT_E_BUFFER_TOO_SMALL, "CRYPT_E_BUFFER_TOO_SMALL"},
    {CRYPT_E_OUT_OF_MEMORY, "CRYPT_E_OUT_OF_MEMORY"},
    {RSA_E_DIGEST_MISMATCH, "RSA_E_DIGEST_MISMATCH"},
    {RSA_E_NO_CONTEXT, "RSA_E_NO_CONTEXT"},
    {RSA_E_BAD_PADDING, "RSA_E_BAD_PADDING"},
    {RSA_E_SIGNATURE_OUT_OF_RANGE, "RSA_E_SIGNATURE_OUT_OF_RANGE"},
    {RSA_E_NO_PUBLIC_EXPONENT, "RSA_E_NO_PUBLIC_EXPONENT"},
    {RSA_E_MODULUS_TOO_LARGE, "RSA_E_MODULUS_TOO_LARGE"},
};

}  // namespace

std::string StatusName(EFI_STATUS status) {
  for (const auto &n : kEfiStatuses) {
    if (n.status == status) return n.name;
  }
  // The longest result is "0x", sixteen hex digits of a 64-bit value and the terminator, 19 bytes
  // in all, so nothing is cut off.
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(status));
  return text;
}

std::string CryptStatusName(CRYPT_STATUS status) {
  for (const auto &n : kCryptStatuses) {
    if (n.status == status) return n.name;
  }
  return "CRYPT_STATUS " + std::to_string(status);
}

}  // namespace host
