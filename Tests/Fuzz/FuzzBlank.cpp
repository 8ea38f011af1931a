// SPDX-License-Identifier: BSD-2-Clause-Patent
// The excluded-volume scan on arbitrary regions, against the reference
// model of the rule (Tests/Support/ExcludedVolumeModel.h). Three forms of the
// module's scan must agree with it: BlankExcludedVolume (which must blank
// exactly the bytes the model selects, so nothing outside the one volume
// changes, and touch nothing outside the region), and LocateExcludedVolume
// with the walk's budget at 0 (the sweep alone) and at 1 (the walk cut
// short, then the sweep), neither of which may write. The model stays fast
// on large inputs, so a slow input is a finding against the module.
#include "Host/PeiFoundation.h"
#include "Peim/Volume/ExcludedVolumeScan.h"
#include "Tests/Fuzz/FuzzSupport.h"
#include "Tests/Support/ExcludedVolumeModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  host::PeiFoundation foundation;  // pages for the sweep of BlankExcludedVolume
  const std::vector<uint8_t> original(data, data + size);
  std::vector<uint8_t> expected = original;
  uint64_t offset = 0, length = 0;
  bool selected = test_support::SelectExcludedVolume(original, &offset, &length);
  if (selected) std::fill_n(expected.begin() + std::ptrdiff_t(offset), size_t(length), 0xFF);

  std::vector<uint8_t> region = original;  // exactly sized: ASan sees any access past it
  EFI_STATUS status = BlankExcludedVolume(region.empty() ? nullptr : region.data(), size);
  fuzz::Check(status == (selected ? EFI_SUCCESS : EFI_NOT_FOUND), "status differs from the rule");
  fuzz::Check(region == expected, "blanked bytes differ from the rule");

  std::vector<uint8_t> scratch(ExcludedVolumeScratchSize(size));
  for (UINT64 budget : {UINT64{0}, UINT64{1}}) {
    ExcludedVolumeExtent volume{};
    region = original;
    status = LocateExcludedVolumeWithBudget(region.empty() ? nullptr : region.data(), size,
                                            scratch.data(), scratch.size(), budget, &volume);
    fuzz::Check(status == (selected ? EFI_SUCCESS : EFI_NOT_FOUND),
                "sweep status differs from the rule");
    fuzz::Check(!selected || (volume.Offset == offset && volume.Length == length),
                "sweep selects another volume");
    fuzz::Check(region == original, "locating wrote to the region");
  }
  return 0;
}
