#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The published figures of a release: FIGURES.md in the release archive.

Usage: release_figures.py BUILD_DIR STAGE_DIR

Writes STAGE_DIR/FIGURES.md from the firmware build in BUILD_DIR: the
SHA-256, sections, size and worst stack depth of VerifyFlashImage
(Scripts/stack_depth.py) of every image the package ships, for each
architecture (the IA32 build in BUILD_DIR, the X64 one in BUILD_DIR/X64),
and the default image's .text per library (Scripts/size_report.py). Then
checks them: each image's SHA-256 is the one the staged package holds (the
figures describe these very files), and every stack depth is within its
architecture's budget. Exit 1 when a check fails.
"""
import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import size_report  # noqa: E402
import stack_depth  # noqa: E402

PACKAGE = "FlashImageVerifyPkg"
# What a platform may count on per call: the worst stack depth of the
# service's call tree, in bytes. X64 frames are wider: 8-byte registers and
# pointers, and the 32 bytes of register shadow space the Microsoft x64
# convention has every caller reserve.
STACK_BUDGET = {"IA32": 1024, "X64": 2560}
# Each architecture's images: the package's subdirectory, and the build
# directory under BUILD_DIR that linked them.
ARCHITECTURES = {"IA32": "", "X64": "X64"}


def images(directory):
    """The package's images in `directory`, as (architecture, file name)."""
    found = []
    for arch in ARCHITECTURES:
        folder = os.path.join(directory, PACKAGE, arch)
        if os.path.isdir(folder):
            found += [(arch, f) for f in sorted(os.listdir(folder)) if f.endswith(".efi")]
    return found


def sha256(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def depths(build_dir):
    """{(architecture, image file): worst stack depth of VerifyFlashImage in it}."""
    return {(arch, name): stack_depth.worst_depth("VerifyFlashImage", os.path.join(build_dir, ARCHITECTURES[arch]),
                                                  name[:-len(".efi")])[0]
            for arch, name in images(build_dir)}


def figures(build_dir):
    package = os.path.join(build_dir, PACKAGE)
    stacks = depths(build_dir)
    lines = ["# The figures of this release", "",
             "Written by `make release` from the build it packages (`Scripts/release_figures.py`).", "",
             "## The images", "",
             "| image | bytes | sections (bytes) | stack (bytes) | SHA-256 |", "|---|---|---|---|---|"]
    for arch, name in images(build_dir):
        path = os.path.join(package, arch, name)
        sections = ", ".join(f"`{s}` {size:,}" for s, size in size_report.pe_sections(path))
        lines.append(f"| `{arch}/{name}` | {os.path.getsize(path):,} | {sections} | {stacks[arch, name]:,} "
                     f"| `{sha256(path)}` |")
    budgets = ", ".join(f"{arch} {budget:,}" for arch, budget in STACK_BUDGET.items())
    lines += ["", f"The stack column is the worst stack depth of `VerifyFlashImage`'s call tree in the image "
                  f"(budgets: {budgets} bytes)."]
    for arch, subdir in ARCHITECTURES.items():
        directory = os.path.join(build_dir, subdir)
        default = os.path.join(directory, "FlashImageVerifyPeim")
        if os.path.exists(default + ".map"):
            lines += ["", f"## The default {arch} image's `.text`, per library", "",
                      size_report.table(default + ".efi", default + ".map", directory)]
    lines.append("")
    return "\n".join(lines), stacks


def check(stage_dir, text, stacks):
    problems = []
    for arch, name in images(stage_dir):
        if f"`{sha256(os.path.join(stage_dir, PACKAGE, arch, name))}`" not in text:
            problems.append(f"FIGURES.md does not hold the SHA-256 of the staged {arch}/{name}")
    for (arch, name), depth in sorted(stacks.items()):
        if depth > STACK_BUDGET[arch]:
            problems.append(f"{arch}/{name}: the worst stack depth, {depth} bytes, is over its budget of "
                            f"{STACK_BUDGET[arch]}")
    return problems


def main():
    build_dir, stage_dir = sys.argv[1:3]
    text, stacks = figures(build_dir)
    open(os.path.join(stage_dir, "FIGURES.md"), "w").write(text)
    problems = check(stage_dir, text, stacks)
    for problem in problems:
        print(f"release figures: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
