#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Each of the package's GUIDs is written once: the PPI's and the files'
in the package's C headers (Package/Include), each build's FILE_GUID in
cmake/Package.cmake; the DEC, the FDF lines, the module and the tests take
them from there. Fails, naming the file, when another file of the tree
writes one of them (in registry form or as its first C field).

Usage: guids_once.py SOURCE_DIR
"""
import os
import re
import subprocess
import sys


def header_guids(root):
    """{registry form: defining file} of the headers' GUID macros."""
    guids = {}
    for header in ("Ppi/FlashImageVerify.h", "Guid/FlashImageVerifyFiles.h"):
        path = os.path.join("Package", "Include", header)
        text = open(os.path.join(root, path)).read()
        for body in re.findall(r"#define \w+_GUID[^{]*(\{[^}]*\}[^}]*\})", text):
            n = [int(x, 16) for x in re.findall(r"0x([0-9a-fA-F]+)", body)]
            registry = f"{n[0]:08X}-{n[1]:04X}-{n[2]:04X}-{n[3]:02X}{n[4]:02X}-" + "".join(f"{b:02X}" for b in n[5:])
            guids[registry] = path
    return guids


def build_guids(root):
    path = os.path.join("cmake", "Package.cmake")
    text = open(os.path.join(root, path)).read()
    return {g: path for g in re.findall(r"fiv_package_build\(\w+ ([0-9A-F-]{36})", text)}


def main():
    root = sys.argv[1]
    guids = {**header_guids(root), **build_guids(root)}
    files = subprocess.run(["git", "ls-files"], cwd=root, capture_output=True, text=True, check=True).stdout.split()
    problems = 0
    for name in files:
        try:
            text = open(os.path.join(root, name), encoding="utf-8").read().upper()
        except (UnicodeDecodeError, IsADirectoryError, FileNotFoundError):
            continue
        for guid, home in guids.items():
            if name == home:
                continue
            first = "0X" + guid[:8]
            if guid in text or re.search(first + r"\b", text):
                print(f"{name}: writes {guid}, whose one place is {home}")
                problems += 1
    print(f"GUIDs written once: {len(guids)} GUIDs, {problems} other places")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
