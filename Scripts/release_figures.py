#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The published figures of a release: FIGURES.md in the release archive.

Usage: release_figures.py BUILD_DIR STAGE_DIR

Writes STAGE_DIR/FIGURES.md from the firmware build in BUILD_DIR: the
SHA-256, sections, size and worst stack depth of VerifyFlashImage
(Scripts/stack_depth.py) of every image the package ships, and the default
image's .text per library (Scripts/size_report.py). Then checks them: each
image's SHA-256 is the one the staged package holds (the figures describe
these very files), and every stack depth is within its budget. Exit 1 when
a check fails.
"""
import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import size_report  # noqa: E402
import stack_depth  # noqa: E402

PACKAGE = "FlashImageVerifyPkg"
# What a platform may count on per call: the worst stack depth of the
# service's call tree, in bytes.
STACK_BUDGET = 1024


def images(directory):
    return sorted(f for f in os.listdir(os.path.join(directory, PACKAGE)) if f.endswith(".efi"))


def sha256(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def depths(build_dir):
    """{image file: worst stack depth of VerifyFlashImage in it}."""
    return {name: stack_depth.worst_depth("VerifyFlashImage", build_dir, name[:-len(".efi")])[0]
            for name in images(build_dir)}


def figures(build_dir):
    package = os.path.join(build_dir, PACKAGE)
    stacks = depths(build_dir)
    lines = ["# The figures of this release", "",
             "Written by `make release` from the build it packages (`Scripts/release_figures.py`).", "",
             "## The images", "",
             "| image | bytes | sections (bytes) | stack (bytes) | SHA-256 |", "|---|---|---|---|---|"]
    for name in images(build_dir):
        path = os.path.join(package, name)
        sections = ", ".join(f"`{s}` {size:,}" for s, size in size_report.pe_sections(path))
        lines.append(f"| `{name}` | {os.path.getsize(path):,} | {sections} | {stacks[name]:,} | `{sha256(path)}` |")
    default = os.path.join(build_dir, "FlashImageVerifyPeim")
    lines += ["", f"The stack column is the worst stack depth of `VerifyFlashImage`'s call tree in the image "
                  f"(budget {STACK_BUDGET} bytes).", "",
              "## The default image's `.text`, per library", "",
              size_report.table(default + ".efi", default + ".map", build_dir), ""]
    return "\n".join(lines), stacks


def check(stage_dir, text, stacks):
    problems = []
    for name in images(stage_dir):
        if f"`{sha256(os.path.join(stage_dir, PACKAGE, name))}`" not in text:
            problems.append(f"FIGURES.md does not hold the SHA-256 of the staged {name}")
    for name, depth in sorted(stacks.items()):
        if depth > STACK_BUDGET:
            problems.append(f"{name}: the worst stack depth, {depth} bytes, is over its budget of {STACK_BUDGET}")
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
