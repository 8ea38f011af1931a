// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Tools/flashtool/ModuleOnHost.h"

#include <stdexcept>

#include "Peim/Verify/VerifySteps.h"
#include "Peim/Volume/FirmwareVolumeWalk.h"

namespace flashtool {

EFI_STATUS VerifyReadOnly(const uint8_t *buffer, size_t size) {
  return VerifyInPlace(const_cast<uint8_t *>(size ? buffer : nullptr), size);
}

KeyedModule::KeyedModule(const host::RsaKey &key) {
  foundation.SetFillNewMemory(false);
  foundation.AddVolume(KeyFile(key.Modulus(), KeyFormat::kFv));
  ppi = host::DispatchModule(foundation);
  if (ppi == nullptr) throw std::runtime_error("the module did not install its PPI");
}

std::optional<Bytes> KeyFileData() {
  const UINT8 *contents = nullptr;
  UINTN length = 0;
  if (FindSigningKeyFile(&contents, &length) != EFI_SUCCESS) return std::nullopt;
  return Bytes(contents, contents + length);
}

host::MemoryUsage Difference(const host::MemoryUsage &after, const host::MemoryUsage &before) {
  return {after.poolAllocations - before.poolAllocations, after.poolBytes - before.poolBytes,
          after.pageAllocations - before.pageAllocations, after.pages - before.pages};
}

Report MemoryReport(const host::MemoryUsage &usage) {
  return Report()
      .Add("pool_bytes", "pool bytes", usage.poolBytes)
      .Add("pool_allocations", "pool allocations", usage.poolAllocations)
      .Add("pages", "pages", usage.pages);
}

std::string Describe(const host::MemoryUsage &usage) {
  return std::to_string(usage.poolBytes) + " pool bytes in " +
         std::to_string(usage.poolAllocations) + " allocations, " + std::to_string(usage.pages) +
         " pages";
}

}  // namespace flashtool
