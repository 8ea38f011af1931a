// SPDX-License-Identifier: BSD-2-Clause-Patent
// Firmware files a platform engineer puts into a volume: the module as a
// PEIM file and RAW files, with correct header checksums, written
// standalone the way EDK2's GenFfs writes them (state bits in the
// erase-polarity-0 form, which a volume builder inverts for a polarity-1
// volume).
#ifndef TOOLS_FLASHTOOL_FIRMWAREFILES_H_
#define TOOLS_FLASHTOOL_FIRMWAREFILES_H_

#include <optional>
#include <string>
#include <vector>

#include "Host/VolumeBuilder.h"

namespace flashtool {

// "8C8CE578-8A3D-4F1C-9935-896185C32DD3" (braces optional). Throws
// std::runtime_error on anything else.
EFI_GUID ParseGuid(const std::string &text);
// Each of `texts` as ParseGuid reads it, in order.
std::vector<EFI_GUID> ParseGuids(const std::vector<std::string> &texts);

// An offset in a volume: decimal or 0x-prefixed hexadecimal, non-negative
// and a multiple of 8 (files start on 8-byte boundaries). Throws
// std::runtime_error naming the rule.
size_t ParseFileOffset(const std::string &text);

// A PEI dependency expression: every GUID must be installed (PUSH each, AND
// them, END). Empty for no GUIDs.
host::Bytes DependencyExpression(const std::vector<EFI_GUID> &all);

// A dependency expression file for an EDK2 binary INF (PEI_DEPEX|...): the
// expression of `all`, or TRUE END for a module that needs none (the PEI
// core then dispatches it in its first pass).
host::Bytes DependencyExpressionFile(const std::vector<EFI_GUID> &all);

struct PeimFileOptions {
  EFI_GUID name{};
  host::Bytes pe32;
  size_t imageAlignment = 1;  // the PE32 image's section alignment
  host::Bytes dependencies;   // a dependency expression, or empty
  // Where the file will lie in its volume; without it, wherever the
  // volume builder puts it under the file's data-alignment attribute.
  std::optional<size_t> fileOffset;
  std::optional<std::string> userInterfaceName, versionString;
};

// A PEIM file: an optional PEI dependency section, a RAW pad section, the
// PE32 section, and optional user-interface and version sections. The pad
// puts the image bytes on the image's section alignment, so that the PEI
// core can run the image in place before memory:
// - without a file offset, relative to the file's data, whose alignment the
//   file's data-alignment attribute states (the smallest the attribute can
//   state that covers the image's; a volume builder places the file so);
// - with one, at that offset in a volume whose start is so aligned; the
//   attribute then states the data alignment the file has there.
// The file carries no data checksum (IntegrityCheck.File 0xAA): the PEI
// core relocates an XIP image in place when it runs it before memory, which
// would break one. Throws std::runtime_error for an image alignment the
// attribute cannot state (above 64 KiB).
host::Bytes PeimFile(const PeimFileOptions &options);

// A RAW file holding `contents`; with `large`, a large file (32-byte header
// with ExtendedSize, as firmware file system 3 volumes hold them).
host::Bytes RawFileBytes(const EFI_GUID &name, const host::Bytes &contents, bool large = false);

// A standalone file: `file` with state bits in the polarity-0 form.
host::Bytes StandaloneFile(const host::FfsFile &file);

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_FIRMWAREFILES_H_
