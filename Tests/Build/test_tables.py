#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Every table of test cases (INSTANTIATE_TEST_SUITE_P) names its cases
with a name generator, its fourth argument: a failing case is then named
for what it holds, not by its index, a byte dump or an address.

Usage: check-test-tables.py [SOURCE_DIR]
"""
import glob
import os
import sys


def arguments(call):
    """The top-level arguments of a macro call's text, parentheses included."""
    depth, count, text = 0, 1, call[call.index("(") + 1:-1]
    quoted = False
    for i, c in enumerate(text):
        if c == '"' and (i == 0 or text[i - 1] != "\\"):
            quoted = not quoted
        if quoted:
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            count += 1
    return count


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    unnamed, tables = [], 0
    for path in sorted(glob.glob(os.path.join(root, "Tests", "**", "*.cpp"), recursive=True)):
        text = open(path).read()
        at = text.find("INSTANTIATE_TEST_SUITE_P(")
        while at >= 0:
            end, depth = text.index("(", at) + 1, 1
            while depth:
                depth += {"(": 1, ")": -1}.get(text[end], 0)
                end += 1
            tables += 1
            if arguments(text[at:end]) < 4:
                unnamed.append(f"{os.path.relpath(path, root)}:{text.count(chr(10), 0, at) + 1}")
            at = text.find("INSTANTIATE_TEST_SUITE_P(", end)
    for where in unnamed:
        print(f"{where}: a table of cases without a name generator")
    print(f"test tables: {tables - len(unnamed)} of {tables} name their cases")
    return 1 if unnamed else 0


if __name__ == "__main__":
    sys.exit(main())
