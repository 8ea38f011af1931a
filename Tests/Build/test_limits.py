#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Every test of a build directory has a time limit of its own (CTest's
TIMEOUT property), so that a test that hangs fails instead of stopping the
run for good. Lists the tests without one and exits 1 if there are any.

Usage: check-test-limits.py BUILD_DIR
"""
import json
import subprocess
import sys


def main():
    build = sys.argv[1]
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True,
                             text=True, check=True).stdout
    tests = json.loads(listing)["tests"]
    unlimited = [t["name"] for t in tests
                 if not any(p["name"] == "TIMEOUT" and float(p["value"]) > 0 for p in t.get("properties", []))]
    for name in unlimited:
        print(f"no time limit: {name}")
    print(f"test limits: {len(tests) - len(unlimited)} of {len(tests)} tests have a time limit")
    return 1 if unlimited else 0


if __name__ == "__main__":
    sys.exit(main())
