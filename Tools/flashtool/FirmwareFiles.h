// Firmware files a platform engineer puts into a volume: the module as a
// PEIM file and RAW files, with correct header and data checksums and state
// bits (erase polarity 1).
#ifndef TOOLS_FLASHTOOL_FIRMWAREFILES_H_
#define TOOLS_FLASHTOOL_FIRMWAREFILES_H_

#include <string>
#include <vector>

#include "Host/VolumeBuilder.h"

namespace flashtool {

// "8C8CE578-8A3D-4F1C-9935-896185C32DD3" (braces optional). Throws
// std::runtime_error on anything else.
EFI_GUID ParseGuid(const std::string &text);

// A PEI dependency expression: every GUID must be installed (PUSH each, AND
// them, END). Empty for no GUIDs.
host::Bytes DependencyExpression(const std::vector<EFI_GUID> &all);

// A PEIM file: an optional PEI dependency section, then the PE32 section,
// with a RAW section in front sized so that the image bytes start at an
// address aligned to `alignment` when the file lies at `fileOffset` from a
// volume start that is itself so aligned. The file carries no data checksum
// (IntegrityCheck.File 0xAA): the PEI core relocates an XIP image in place
// when it runs it before memory, which would break one, and the core ends
// its file walks at a file whose checksum fails.
host::Bytes PeimFile(const EFI_GUID &name, const host::Bytes &pe32, const host::Bytes &dependencies,
                     size_t fileOffset, size_t alignment);

// A RAW file holding `contents`; with `large`, a large file (32-byte header
// with ExtendedSize, as firmware file system 3 volumes hold them).
host::Bytes RawFileBytes(const EFI_GUID &name, const host::Bytes &contents, bool large = false);

}  // namespace flashtool

#endif  // TOOLS_FLASHTOOL_FIRMWAREFILES_H_
