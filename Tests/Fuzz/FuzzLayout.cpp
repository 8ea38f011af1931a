// SPDX-License-Identifier: BSD-2-Clause-Patent
// The signed-buffer layout on arbitrary buffers: the regions it returns
// always lie inside the buffer, and the buffer is never written.
#include "Peim/Layout/SignedImageLayout.h"
#include "Tests/Fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An exact-size copy: AddressSanitizer sees any read past the end.
  std::vector<uint8_t> buffer(data, data + size);
  const std::vector<uint8_t> before = buffer;
  UINTN io = 0, il = 0, so = 0, sl = 0;
  EFI_STATUS status =
      ResolveSignedImageLayout(buffer.empty() ? nullptr : buffer.data(), size, &io, &il, &so, &sl);
  if (status == EFI_SUCCESS) {
    fuzz::Check(io <= size && il <= size - io, "image region outside the buffer");
    fuzz::Check(so <= size && sl <= size - so, "signature region outside the buffer");
    fuzz::Check(sl == 256 || sl == 128, "signature length other than 256 or 128");
  } else {
    fuzz::Check(status == EFI_INVALID_PARAMETER || status == EFI_SECURITY_VIOLATION,
                "unexpected layout status");
  }
  EFI_STATUS located =
      LocateMarkedBlocks(buffer.empty() ? nullptr : buffer.data(), size, &io, &il, &so, &sl);
  if (located == EFI_SUCCESS) {
    fuzz::Check(io <= size && il <= size - io && so <= size && sl <= size - so,
                "marked block outside the buffer");
  }
  fuzz::Check(buffer == before, "the layout step wrote to the buffer");
  return 0;
}
