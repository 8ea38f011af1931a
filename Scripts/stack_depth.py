#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Worst stack depth of a function's call tree in the firmware build.

Usage: stack_depth.py ROOT_SYMBOL_SUBSTRING OBJECT_DIR [IMAGE]

Only the objects of one image count (the default, FlashImageVerifyPeim,
unless IMAGE names another): those of the libraries the firmware build
links into it, which it lists in OBJECT_DIR/IMAGE.libraries. The release's
figures (Scripts/release_figures.py) take the same figures.

Frame sizes come from the compiler's -fstack-usage files (*.su), the call
graph from the relocations of the calls and tail jumps in the objects
(llvm-objdump -dr). Each call adds its callee's frame and the 4-byte return
address. The one recursion in the module, Karatsuba, is bounded by the
largest modulus (512 bytes = 64 limbs: levels of 64, 32 and 16 limbs), so
a recursive edge is followed at most three times.
"""
import glob
import os
import re
import subprocess
import sys

RECURSION_BOUND = 3

# Functions written in assembly have no -fstack-usage file: their frames,
# from their sources (pushed registers and the stack they reserve).
ASSEMBLY_FRAMES = {
    "_Sha256CompressBlocksIa32": 4 * 4 + 556,  # Crypto/Hash/Sha256CompressIa32.S
    "_Sha1CompressIa32": 4 * 4 + 388,  # Crypto/Hash/Sha1CompressIa32.S
    "_BigNumCombaMul16DigitsIa32": 4 * 4,  # Crypto/BigNum/CombaIa32.S
    "_BigNumCombaSqr16DigitsIa32": 4 * 4 + 4,
    "_BigNumMulDigitsIa32": 4 * 4 + 8,  # Crypto/BigNum/DigitProductIa32.S
    "_BigNumSqrDigitsIa32": 4 * 4 + 16,
}


DEFAULT_IMAGE = "FlashImageVerifyPeim"


def image_files(directory, image, suffix):
    """The files ending in `suffix` of the libraries linked into `image`."""
    libraries = open(os.path.join(directory, image + ".libraries")).read().split(";")
    paths = []
    for library in libraries:
        pattern = os.path.join(directory, "**", "CMakeFiles", library + ".dir", "**", "*" + suffix)
        paths += glob.glob(pattern, recursive=True)
    return paths


def frames(directory, image):
    sizes = dict(ASSEMBLY_FRAMES)
    for path in image_files(directory, image, ".su"):
        for line in open(path):
            parts = line.rstrip("\n").split("\t")
            if len(parts) >= 2:
                name = parts[0].split(":")[-1]
                sizes[name] = max(sizes.get(name, 0), int(parts[1]))
    return sizes


def calls(directory, image):
    graph = {}
    objects = image_files(directory, image, ".obj")
    text = subprocess.run(["llvm-objdump", "-dr", *objects], capture_output=True, text=True, check=True).stdout
    current, last_was_branch = None, False
    for line in text.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if header:
            current = header.group(1)
            graph.setdefault(current, set())
            continue
        if re.search(r"\s(calll|callq|call|jmp|jmpl|jmpq)\s", line):
            last_was_branch = True
            continue
        relocation = re.search(r"IMAGE_REL_(?:I386|AMD64)_REL32\s+(\S+)", line)
        if relocation and last_was_branch and current:
            graph[current].add(relocation.group(1))
        last_was_branch = False
    return graph


def depth(name, graph, sizes, stack):
    frame = sizes.get(name, 0) + 4
    worst, path = 0, []
    for callee in graph.get(name, ()):
        if stack.count(callee) >= RECURSION_BOUND:
            continue
        d, p = depth(callee, graph, sizes, stack + [callee])
        if d > worst:
            worst, path = d, p
    return frame + worst, [(name, sizes.get(name, 0))] + path


def worst_depth(root_part, directory, image=DEFAULT_IMAGE):
    """The worst stack depth in `image` of the first function whose name
    holds root_part, and the path that reaches it: (bytes, [(name, frame)])."""
    sizes, graph = frames(directory, image), calls(directory, image)
    roots = [n for n in graph if root_part in n]
    if not roots:
        raise SystemExit(f"stack: no function matching {root_part}")
    return depth(roots[0], graph, sizes, [roots[0]])


def main():
    root_part, directory = sys.argv[1], sys.argv[2]
    image = sys.argv[3] if len(sys.argv) > 3 else DEFAULT_IMAGE
    total, path = worst_depth(root_part, directory, image)
    print(f"worst stack depth of {root_part} in {image}: {total} bytes, through:")
    for name, size in path:
        print(f"  {size:5d}  {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
