#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Every test of a build directory has a time limit of its own (CTest's
TIMEOUT property), so that a test that hangs fails instead of stopping the
run for good. Lists the tests without one and exits 1 if there are any.

Usage: test_limits.py BUILD_DIR

The tests are listed by ctest --show-only in a copy of the build's test
files: ctest rewrites Testing/Temporary/LastTest.log wherever it runs, even
to list, and the build's own log is the run's record of every test's
output and time.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile


def listing(build):
    """ctest's JSON listing of the build's tests, made in a scratch copy of
    its CTestTestfile.cmake files (the files they include are read where
    they are)."""
    with tempfile.TemporaryDirectory() as scratch:
        for directory, _, files in os.walk(build):
            if "CTestTestfile.cmake" in files:
                target = os.path.join(scratch, os.path.relpath(directory, build))
                os.makedirs(target, exist_ok=True)
                shutil.copy(os.path.join(directory, "CTestTestfile.cmake"), target)
        return subprocess.run(["ctest", "--show-only=json-v1"], cwd=scratch, capture_output=True,
                              text=True, check=True).stdout


def main():
    build = sys.argv[1]
    tests_listing = listing(build)
    tests = json.loads(tests_listing)["tests"]
    unlimited = [t["name"] for t in tests
                 if not any(p["name"] == "TIMEOUT" and float(p["value"]) > 0 for p in t.get("properties", []))]
    for name in unlimited:
        print(f"no time limit: {name}")
    print(f"test limits: {len(tests) - len(unlimited)} of {len(tests)} tests have a time limit")
    return 1 if unlimited else 0


if __name__ == "__main__":
    sys.exit(main())
