#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The firmware image's size, per library and per section.

Usage: size_report.py IMAGE.efi IMAGE.map BUILD_DIR

Each library's .text is what the linker kept of its objects (after /OPT:REF
and /OPT:ICF), from the link map: every public symbol in .text runs up to
the next one, and belongs to the object the map names; an object belongs to
the library whose CMake object directory holds it. The image's sections
come from its PE headers. The release's figures (Scripts/release_figures.py)
take the same table.
"""
import collections
import glob
import os
import re
import struct
import sys

def pe_sections(path):
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    sections = []
    for i in range(count):
        name, virtual_size = struct.unpack_from("<8sI", data, table + 40 * i)
        sections.append((name.rstrip(b"\0").decode(), virtual_size))
    return sections


def text_by_object(map_path):
    """{object: bytes of .text}, and the section's length: its contributions
    run from .text itself through the .text$NAME sections of the assembly."""
    lines = open(map_path).read().splitlines()
    text_section, text_length = None, 0
    for line in lines:
        m = re.match(r"\s*(\d{4}):([0-9a-f]{8})\s+([0-9a-f]{8})H\s+\.text(\$\S*)?\s", line)
        if m:
            text_section = m.group(1)
            text_length = max(text_length, int(m.group(2), 16) + int(m.group(3), 16))
    symbols = []
    for line in lines:
        m = re.match(r"\s*(\d{4}):([0-9a-f]{8})\s+\S+\s+[0-9a-f]{16}\s+(\S+)\s*$", line)
        if m and m.group(1) == text_section:
            symbols.append((int(m.group(2), 16), m.group(3)))
    symbols.sort()
    sizes = collections.Counter()
    for i, (offset, obj) in enumerate(symbols):
        end = symbols[i + 1][0] if i + 1 < len(symbols) else text_length
        sizes[obj] += end - offset
    return sizes, text_length


def library_of(obj, build_dir, libraries):
    """The library among the image's that holds the object `obj` (the map
    names objects without their directories)."""
    for path in glob.glob(os.path.join(build_dir, "**", obj), recursive=True):
        m = re.search(r"CMakeFiles/([^/]+)\.dir/", path)
        if m and m.group(1) in libraries:
            return m.group(1)
    return obj


def table(image, map_path, build_dir):
    by_object, text_length = text_by_object(map_path)
    name = os.path.splitext(os.path.basename(image))[0]
    libraries = open(os.path.join(build_dir, name + ".libraries")).read().split(";")
    by_library = collections.Counter()
    for obj, size in by_object.items():
        by_library[library_of(obj, build_dir, libraries)] += size
    rows = ["| library | `.text` bytes |", "|---|---|"]
    for library, size in sorted(by_library.items(), key=lambda kv: -kv[1]):
        rows.append(f"| `{library}` | {size:,} |")
    sections = ", ".join(f"`{name}` {size:,}" for name, size in pe_sections(image))
    rows.append(f"| the image | {sections} (bytes) |")
    return "\n".join(rows)


def main():
    image, map_path, build_dir = sys.argv[1:4]
    print(table(image, map_path, build_dir))
    return 0


if __name__ == "__main__":
    sys.exit(main())
