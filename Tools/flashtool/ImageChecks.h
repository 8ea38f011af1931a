// SPDX-License-Identifier: BSD-2-Clause-Patent
// What flashtool checks of images before it signs them, whether a buffer
// looks signed, why the module refused one, and the layout and excluded
// volume as reports show them.
#ifndef TOOLS_FLASHTOOL_IMAGECHECKS_H_
#define TOOLS_FLASHTOOL_IMAGECHECKS_H_

#include <optional>
#include <string>

#include "Host/RsaSigner.h"
#include "Tools/flashtool/ImageSigner.h"
#include "Tools/flashtool/Report.h"

namespace flashtool {

// The refusals that protect a release from a slip: nothing to sign, or a
// signature already in place (structure, or a signature `key` verifies).
// A marked-layout image holding a block marker is refused even with
// `force`: the module would read that block, not the one written. Throws
// FileError at stage "image".
void RefuseSurprisingImage(const uint8_t *image, size_t size, const std::string &path,
                           const SignOptions &options, const host::RsaKey *key, bool force);

// Why a buffer whose layout resolves does not look signed, or nothing when
// it does: plain, no firmware volume before its last 256 bytes, one running
// into them, or those bytes one repeated byte; marked, a signature region
// of one repeated byte (digest's placeholder).
std::optional<std::string> WhyNotSigned(const uint8_t *buffer, size_t size,
                                        const LayoutReport &layout);

// The service's refusal in words, where the status and what we know tell.
std::string WhyRefused(EFI_STATUS status, const LayoutReport &layout,
                       const std::optional<Bytes> &keyFile);

// The layout's fields of a report (layout, image and signature regions),
// and the excluded volume's (or its absence).
void AddLayout(Report &report, const LayoutReport &layout);
void AddExcludedVolume(Report &report, const std::optional<ExcludedVolume> &excluded);

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_IMAGECHECKS_H_
