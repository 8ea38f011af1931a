#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""What make test prints of one configuration's ctest run.

Usage:
  ctest ... | ctest_summary.py progress NAME
      passes ctest's output through without its line per test, and says
      instead, as the run goes: a failure when it happens, a test that took
      30 s or more when it ends, and every 30 s how far the run is, so that
      no phase is silent for long.
  ctest_summary.py results NAME JUNIT.xml
      lists the skipped tests with their reasons, then prints the
      configuration's line: "NAME: N passed, M failed, K skipped".
      Exit status 1 when a test failed or none ran.
"""
import re
import sys
import time
import xml.etree.ElementTree as ElementTree

RESULT = re.compile(r"^\s*(\d+)/(\d+) Test\s+#\d+: (\S+) .*?(Passed|\*\*\*\w+|\w+[^.]*?)\s+([\d.]+) sec")
START = re.compile(r"^\s*Start\s+\d+: ")
EVERY = 30


def progress(name):
    started = last = time.monotonic()
    done = failed = skipped = 0
    total = "?"
    for line in sys.stdin:
        result = RESULT.match(line)
        if START.match(line):
            continue
        if not result:
            sys.stdout.write(line)
            sys.stdout.flush()
            continue
        done, total = int(result.group(1)), result.group(2)
        test, outcome, seconds = result.group(3), result.group(4), float(result.group(5))
        if "Skipped" in outcome or "Not Run" in outcome:
            skipped += 1
        elif outcome != "Passed":
            failed += 1
            print(f"{name}: FAILED {test} ({outcome.strip('*')}, {seconds:.0f} s)", flush=True)
        elif seconds >= EVERY:
            print(f"{name}: {test} passed in {seconds:.0f} s", flush=True)
        now = time.monotonic()
        if now - last >= EVERY:
            last = now
            print(f"{name}: {done} of {total} tests done ({failed} failed, {skipped} skipped), "
                  f"{(now - started) / 60:.1f} min", flush=True)


def skip_reason(output):
    """A GoogleTest skip's message (the line after "...: Skipped"), else the
    output's last line: a script's "... skipped: why"."""
    lines = [l for l in (output or "").splitlines() if l.strip() and not l.startswith("[")]
    for i, line in enumerate(lines[:-1]):
        if line.endswith(": Skipped"):
            return lines[i + 1].strip()
    return lines[-1].strip() if lines else "no reason given"


def results(name, path):
    cases = ElementTree.parse(path).getroot().iter("testcase")
    passed = failed = 0
    skipped = []
    for case in cases:
        status = case.get("status")
        if status == "run":
            passed += 1
        elif case.find("skipped") is not None or status in ("notrun", "disabled"):
            out = case.find("system-out")
            skipped.append((case.get("name"), skip_reason(out.text if out is not None else "")))
        else:
            failed += 1
    for test, reason in skipped:
        print(f"{name}: skipped {test}: {reason}")
    print(f"{name}: {passed} passed, {failed} failed, {len(skipped)} skipped")
    return 1 if failed or passed == 0 else 0


def main():
    mode, name = sys.argv[1], sys.argv[2]
    if mode == "progress":
        progress(name)
        return 0
    return results(name, sys.argv[3])


if __name__ == "__main__":
    sys.exit(main())
