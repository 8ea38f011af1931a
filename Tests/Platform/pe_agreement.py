#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""flashtool pecheck and llvm-readobj must read a PE32 image alike.

Usage: pe_agreement.py FLASHTOOL IMAGE.efi...

For each image: machine, subsystem, entry point, image size, section and
file alignment, the sizes of the relocation and import directories, and
each section's name, virtual address and size in the file, as pecheck
prints them and as llvm-readobj reports them. Exit 1 on any difference.
"""
import re
import subprocess
import sys


def pecheck(flashtool, image):
    text = subprocess.run([flashtool, "pecheck", image], capture_output=True, text=True).stdout
    head = re.search(r"PE32\+?, entry 0x([0-9a-f]+), image size 0x([0-9a-f]+), alignment 0x([0-9a-f]+)", text)
    line = re.search(r"machine 0x([0-9a-f]+), subsystem 0x([0-9a-f]+), file alignment 0x([0-9a-f]+), "
                     r"relocations 0x([0-9a-f]+) bytes, imports 0x([0-9a-f]+) bytes", text)
    if not head or not line:
        return None
    facts = dict(zip(("entry", "image size", "section alignment"), (int(v, 16) for v in head.groups())))
    facts.update(zip(("machine", "subsystem", "file alignment", "relocations", "imports"),
                     (int(v, 16) for v in line.groups())))
    facts["sections"] = [(m.group(1), int(m.group(3), 16), int(m.group(2)))
                         for m in re.finditer(r"^  (\.\S+)\s+(\d+) bytes at 0x([0-9a-f]+)$", text, re.M)]
    return facts


def readobj(image):
    text = subprocess.run(["llvm-readobj", "--file-headers", "--sections", image],
                          capture_output=True, text=True, check=True).stdout

    def number(field):
        value = re.search(r"^\s*" + field + r": (?:\S+ \()?(0x[0-9A-Fa-f]+|\d+)\)?$", text, re.M).group(1)
        return int(value, 0)

    facts = {
        "machine": number("Machine"), "subsystem": number("Subsystem"), "entry": number("AddressOfEntryPoint"),
        "image size": number("SizeOfImage"), "section alignment": number("SectionAlignment"),
        "file alignment": number("FileAlignment"), "relocations": number("BaseRelocationTableSize"),
        "imports": number("ImportTableSize"),
    }
    facts["sections"] = [(m.group(1), int(m.group(2), 16), int(m.group(3)))
                         for m in re.finditer(r"Name: (\S+) \(.*?\)\n(?:.*\n)*?\s+VirtualAddress: (0x[0-9A-F]+)\n"
                                              r"\s+RawDataSize: (\d+)", text)]
    return facts


def main():
    flashtool, images = sys.argv[1], sys.argv[2:]
    status = 0
    for image in images:
        ours, theirs = pecheck(flashtool, image), readobj(image)
        if ours is None:
            print(f"{image}: pecheck printed no headers")
            status = 1
            continue
        for key in theirs:
            if ours.get(key) != theirs[key]:
                print(f"{image}: {key}: pecheck {ours.get(key)}, llvm-readobj {theirs[key]}")
                status = 1
        if status == 0:
            print(f"{image}: pecheck and llvm-readobj agree")
    return status


if __name__ == "__main__":
    sys.exit(main())
