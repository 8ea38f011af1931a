// SPDX-License-Identifier: BSD-2-Clause-Patent
// Big-endian 32-bit words read and written at any alignment: the byte
// strings of keys, signatures and encoded blocks, a word at a time. The
// compiler makes each a load or a store and a byte swap where it can.
#ifndef BASE_BIGENDIAN_H_
#define BASE_BIGENDIAN_H_

#include "Base/PiBase.h"

static inline UINT32 ReadBe32(CONST UINT8 *p) {
  return ((UINT32)p[0] << 24) | ((UINT32)p[1] << 16) | ((UINT32)p[2] << 8) | (UINT32)p[3];
}

static inline void WriteBe32(UINT8 *p, UINT32 value) {
  p[0] = (UINT8)(value >> 24);
  p[1] = (UINT8)(value >> 16);
  p[2] = (UINT8)(value >> 8);
  p[3] = (UINT8)value;
}

#endif  // BASE_BIGENDIAN_H_
