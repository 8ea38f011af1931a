// SPDX-License-Identifier: BSD-2-Clause-Patent
// The module's service on our host PEI foundation, as the commands call it:
// with a key's volume in the foundation, on bytes that may not be written,
// and what a call consumed.
#ifndef TOOLS_FLASHTOOL_MODULEONHOST_H_
#define TOOLS_FLASHTOOL_MODULEONHOST_H_

#include <optional>

#include "Host/ModuleRunner.h"
#include "Tools/flashtool/ImageSigner.h"
#include "Tools/flashtool/Report.h"

namespace flashtool {

// The service's in-place form on bytes that may not be written (a
// read-only mapping of a file), on the foundation that is current.
EFI_STATUS VerifyReadOnly(const uint8_t *buffer, size_t size);

// A foundation holding the key as a firmware volume, with the module
// dispatched on it.
struct KeyedModule {
  explicit KeyedModule(const host::RsaKey &key);
  EFI_STATUS Verify(const Bytes &buffer) {
    return host::CallVerify(foundation, *ppi, buffer).status;
  }
  host::PeiFoundation foundation;
  const FLASH_IMAGE_VERIFY_PPI *ppi = nullptr;
};

// The module's own key search on the current foundation: the key file's
// data, or nothing.
std::optional<Bytes> KeyFileData();

// What a call consumed: the difference of the foundation's usage after and
// before it, as reports show it.
host::MemoryUsage Difference(const host::MemoryUsage &after, const host::MemoryUsage &before);
Report MemoryReport(const host::MemoryUsage &usage);
std::string Describe(const host::MemoryUsage &usage);

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_MODULEONHOST_H_
