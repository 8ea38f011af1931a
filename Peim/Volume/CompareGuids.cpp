// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Base/LittleEndian.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"

BOOLEAN CompareGuids(CONST VOID *a, CONST VOID *b) {
  CONST UINT8 *left = (CONST UINT8 *)a;
  CONST UINT8 *right = (CONST UINT8 *)b;
  for (UINTN word = 0; word < 4; ++word) {
    if (ReadLe32(left + 4 * word) != ReadLe32(right + 4 * word)) {
      return FALSE;
    }
  }
  return TRUE;
}
