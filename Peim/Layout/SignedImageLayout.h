// SPDX-License-Identifier: BSD-2-Clause-Patent
// The two layouts of a signed buffer, and the search that finds the image
// and signature regions in it.
//
// Plain layout: the image followed by a 256-byte signature.
//
// Marked layout: the buffer begins with "MZ" and carries, anywhere inside,
// an image block and a certificate block, each a 24-byte header followed by
// its data (all integers little-endian, no alignment):
//
//   offset  size  field
//   0       16    Marker      "$_KALDOR_BIOSIMG" or "$_KALDOR_BIOSCER"
//   16      4     AreaSize    certificate: room for the signature, >= DataLength
//   20      4     DataLength  bytes of data after the header
//   24      ...   data        image bytes, or a 256- or 128-byte signature
//
// Nothing else of an "MZ" buffer is interpreted.
#ifndef PEIM_LAYOUT_SIGNEDIMAGELAYOUT_H_
#define PEIM_LAYOUT_SIGNEDIMAGELAYOUT_H_

#include "Base/PiBase.h"

#define MARKED_BLOCK_MARKER_SIZE 16u
#define PLAIN_SIGNATURE_SIZE 256u

typedef struct {
  CHAR8 Marker[MARKED_BLOCK_MARKER_SIZE];
  UINT32 AreaSize;
  UINT32 DataLength;
} MARKED_BLOCK_HEADER;

static_assert(sizeof(MARKED_BLOCK_HEADER) == 24, "MARKED_BLOCK_HEADER is 24 bytes");
static_assert(offsetof(MARKED_BLOCK_HEADER, AreaSize) == 16, "AreaSize");
static_assert(offsetof(MARKED_BLOCK_HEADER, DataLength) == 20, "DataLength");

extern CONST CHAR8 gImageBlockMarker[MARKED_BLOCK_MARKER_SIZE];
extern CONST CHAR8 gCertificateBlockMarker[MARKED_BLOCK_MARKER_SIZE];

// The verify service's argument checks and layout choice. On EFI_SUCCESS the
// four byte counts (from the buffer start) describe regions that lie wholly
// inside the buffer. Results:
//   EFI_INVALID_PARAMETER   buffer NULL or size 0;
//   EFI_SECURITY_VIOLATION  an "MZ" buffer whose blocks cannot be located,
//                           or a buffer too short for the plain layout
//                           (under 256 bytes);
//   EFI_SUCCESS             otherwise.
// Reads only inside the buffer and writes nothing but the four outputs.
EFI_STATUS ResolveSignedImageLayout(CONST VOID *buffer, UINTN size, UINTN *imageOffset,
                                    UINTN *imageLength, UINTN *signatureOffset,
                                    UINTN *signatureLength);

// Finds the first image block and the first qualifying certificate block
// (AreaSize >= DataLength, DataLength exactly 256 or 128). Both searches
// start at position 0 and examine positions p < size - 16. The first image
// marker decides even if its block is out of bounds. Results EFI_SUCCESS,
// EFI_INVALID_PARAMETER (NULL or size 0) or EFI_NOT_FOUND; the outputs are
// meaningful only on success.
EFI_STATUS LocateMarkedBlocks(CONST VOID *buffer, UINTN size, UINTN *imageOffset,
                              UINTN *imageLength, UINTN *signatureOffset, UINTN *signatureLength);

#endif  // PEIM_LAYOUT_SIGNEDIMAGELAYOUT_H_
