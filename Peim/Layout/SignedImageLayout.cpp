// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Peim/Layout/SignedImageLayout.h"

#include "Base/LittleEndian.h"
#include "Base/Services/BytePrimitives.h"

CONST CHAR8 gImageBlockMarker[MARKED_BLOCK_MARKER_SIZE] = {'$', '_', 'K', 'A', 'L', 'D', 'O', 'R',
                                                           '_', 'B', 'I', 'O', 'S', 'I', 'M', 'G'};
CONST CHAR8 gCertificateBlockMarker[MARKED_BLOCK_MARKER_SIZE] = {
    '$', '_', 'K', 'A', 'L', 'D', 'O', 'R', '_', 'B', 'I', 'O', 'S', 'C', 'E', 'R'};

static CONST UINTN kHeaderSize = sizeof(MARKED_BLOCK_HEADER);

// Positions p < size - 16 are examined; position size - 16 itself is not.
static BOOLEAN IsSearchPosition(UINTN p, UINTN size) {
  return (size > MARKED_BLOCK_MARKER_SIZE && p < size - MARKED_BLOCK_MARKER_SIZE);
}

static BOOLEAN MarkerAt(CONST UINT8 *bytes, UINTN p, CONST CHAR8 *marker) {
  return CompareBytes(bytes + p, marker, MARKED_BLOCK_MARKER_SIZE) == 0;
}

static BOOLEAN HeaderFits(UINTN p, UINTN size) { return (UINT64)p + kHeaderSize <= (UINT64)size; }

// The block's data must end inside the buffer. Evaluated in 64 bits, so a
// DataLength near 4 GiB can never wrap around on IA32.
static BOOLEAN DataFits(UINTN p, UINT32 dataLength, UINTN size) {
  return (UINT64)p + kHeaderSize + dataLength <= (UINT64)size;
}

static BOOLEAN IsQualifyingCertificate(CONST UINT8 *header) {
  UINT32 areaSize = ReadLe32(header + offsetof(MARKED_BLOCK_HEADER, AreaSize));
  UINT32 dataLength = ReadLe32(header + offsetof(MARKED_BLOCK_HEADER, DataLength));
  if (areaSize < dataLength) {
    return FALSE;
  }
  return (dataLength == 256 || dataLength == 128);
}

// The data of the block whose header is at p: its DataLength bytes right
// after the header, which must end inside the buffer. The one place a
// block's extent is taken from the header, for both kinds of block.
static EFI_STATUS BlockData(CONST UINT8 *bytes, UINTN size, UINTN p, UINTN *offset, UINTN *length) {
  UINT32 dataLength = ReadLe32(bytes + p + offsetof(MARKED_BLOCK_HEADER, DataLength));
  if (!DataFits(p, dataLength, size)) {
    return EFI_NOT_FOUND;
  }
  *offset = p + kHeaderSize;
  *length = dataLength;
  return EFI_SUCCESS;
}

static EFI_STATUS LocateImageBlock(CONST UINT8 *bytes, UINTN size, UINTN *offset, UINTN *length) {
  for (UINTN p = 0; IsSearchPosition(p, size); ++p) {
    if (!MarkerAt(bytes, p, gImageBlockMarker)) {
      continue;
    }
    // The first image marker decides: a broken first block is never
    // replaced by a later one.
    if (!HeaderFits(p, size)) {
      return EFI_NOT_FOUND;
    }
    return BlockData(bytes, size, p, offset, length);
  }
  return EFI_NOT_FOUND;
}

// The first certificate marker whose header fits and qualifies decides;
// one that does not qualify is stepped over.
static EFI_STATUS LocateCertificateBlock(CONST UINT8 *bytes, UINTN size, UINTN *offset,
                                         UINTN *length) {
  for (UINTN p = 0; IsSearchPosition(p, size); ++p) {
    if (MarkerAt(bytes, p, gCertificateBlockMarker) && HeaderFits(p, size) &&
        IsQualifyingCertificate(bytes + p)) {
      return BlockData(bytes, size, p, offset, length);
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS LocateMarkedBlocks(CONST VOID *buffer, UINTN size, UINTN *imageOffset,
                              UINTN *imageLength, UINTN *signatureOffset, UINTN *signatureLength) {
  if (buffer == NULL || size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  CONST UINT8 *bytes = (CONST UINT8 *)buffer;
  EFI_STATUS status = LocateImageBlock(bytes, size, imageOffset, imageLength);
  if (status != EFI_SUCCESS) {
    return status;
  }
  return LocateCertificateBlock(bytes, size, signatureOffset, signatureLength);
}

static BOOLEAN StartsWithMz(CONST UINT8 *bytes, UINTN size) {
  return (size >= 2 && bytes[0] == 0x4D && bytes[1] == 0x5A);
}

EFI_STATUS ResolveSignedImageLayout(CONST VOID *buffer, UINTN size, UINTN *imageOffset,
                                    UINTN *imageLength, UINTN *signatureOffset,
                                    UINTN *signatureLength) {
  if (buffer == NULL || size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  CONST UINT8 *bytes = (CONST UINT8 *)buffer;
  if (StartsWithMz(bytes, size)) {
    UINTN foundImageOffset = 0, foundImageLength = 0;
    UINTN foundSignatureOffset = 0, foundSignatureLength = 0;
    if (LocateMarkedBlocks(buffer, size, &foundImageOffset, &foundImageLength,
                           &foundSignatureOffset, &foundSignatureLength) != EFI_SUCCESS) {
      return EFI_SECURITY_VIOLATION;
    }
    *imageOffset = foundImageOffset;
    *imageLength = foundImageLength;
    *signatureOffset = foundSignatureOffset;
    *signatureLength = foundSignatureLength;
    return EFI_SUCCESS;
  }
  // A plain buffer must at least hold its signature; a shorter one would
  // give a negative image length.
  if (size < PLAIN_SIGNATURE_SIZE) {
    return EFI_SECURITY_VIOLATION;
  }
  *imageOffset = 0;
  *imageLength = size - PLAIN_SIGNATURE_SIZE;
  *signatureOffset = size - PLAIN_SIGNATURE_SIZE;
  *signatureLength = PLAIN_SIGNATURE_SIZE;
  return EFI_SUCCESS;
}
