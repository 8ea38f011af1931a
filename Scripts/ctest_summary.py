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
import threading
import time
import xml.etree.ElementTree as ElementTree

RESULT = re.compile(r"^\s*(\d+)/(\d+) Test\s+#\d+: (\S+) .*?(Passed|\*\*\*\w+|\w+[^.]*?)\s+([\d.]+) sec")
START = re.compile(r"^\s*Start\s+\d+: ")
EVERY = 30


def progress(name):
    started = time.monotonic()
    state = {"done": 0, "total": "?", "failed": 0, "skipped": 0, "said": started}
    lock = threading.Lock()

    def say(text):
        with lock:
            state["said"] = time.monotonic()
            print(text, flush=True)

    def how_far():
        return (f"{name}: {state['done']} of {state['total']} tests done "
                f"({state['failed']} failed, {state['skipped']} skipped), "
                f"{(time.monotonic() - started) / 60:.1f} min")

    # A line every 30 s even while one long test runs and none ends.
    finished = threading.Event()

    def heartbeat():
        while not finished.wait(1):
            if time.monotonic() - state["said"] >= EVERY:
                say(how_far())

    threading.Thread(target=heartbeat, daemon=True).start()
    for line in sys.stdin:
        result = RESULT.match(line)
        if START.match(line):
            continue
        if not result:
            say(line.rstrip("\n"))
            continue
        test, outcome, seconds = result.group(3), result.group(4), float(result.group(5))
        with lock:
            state["done"], state["total"] = int(result.group(1)), result.group(2)
            if "Skipped" in outcome or "Not Run" in outcome:
                state["skipped"] += 1
            elif outcome != "Passed":
                state["failed"] += 1
        if outcome != "Passed" and "Skipped" not in outcome and "Not Run" not in outcome:
            say(f"{name}: FAILED {test} ({outcome.strip('*')}, {seconds:.0f} s)")
        elif outcome == "Passed" and seconds >= EVERY:
            say(f"{name}: {test} passed in {seconds:.0f} s")
    finished.set()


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
