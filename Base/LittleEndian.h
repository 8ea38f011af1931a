// SPDX-License-Identifier: BSD-2-Clause-Patent
// Little-endian field reads from byte pointers at any alignment. Headers
// found inside a caller's buffer may lie at any address, so the module never
// reads them through a casted structure pointer.
#ifndef BASE_LITTLEENDIAN_H_
#define BASE_LITTLEENDIAN_H_

#include "Base/PiBase.h"

static inline UINT32 ReadLe16(CONST UINT8 *p) { return (UINT32)p[0] | ((UINT32)p[1] << 8); }

static inline UINT32 ReadLe24(CONST UINT8 *p) {
  return (UINT32)p[0] | ((UINT32)p[1] << 8) | ((UINT32)p[2] << 16);
}

static inline UINT32 ReadLe32(CONST UINT8 *p) {
  return (UINT32)p[0] | ((UINT32)p[1] << 8) | ((UINT32)p[2] << 16) | ((UINT32)p[3] << 24);
}

static inline UINT64 ReadLe64(CONST UINT8 *p) {
  return (UINT64)ReadLe32(p) | ((UINT64)ReadLe32(p + 4) << 32);
}

#endif  // BASE_LITTLEENDIAN_H_
