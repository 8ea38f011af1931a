#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""make mutate: mutation testing of the code that decides a verdict.

One-line faults are put into copies of the tree, one at a time, over the
files that decide whether a buffer verifies (the layout, the excluded-volume
rule, the key search, the modulus screen, the PKCS#1 parse, the digest
fallback and the restore). After each, the host unit tests that link the
file are rebuilt (with AddressSanitizer and UndefinedBehaviorSanitizer, as make
test builds them) and run; a mutant is killed when one of them fails (or
runs past its time limit), and survives when all pass. A mutant that does
not compile is stillborn and not counted.

The faults, each applied to one place of one line:
  comparison  <, <=, >, >=, ==, != turned into a neighbour
  logic       && and || swapped
  bound       an integer literal moved by one
  status      a status or boolean swapped for its opposite
  check       an if's condition made false (the check removed)
  statement   a call statement deleted

Survivors listed in Tests/Mutation/equivalents.txt (file, original line,
mutated line, reason, separated by " | ") are equivalent mutants, changes
that cannot alter any result, and are counted apart. The report goes to
build/mutate/report.md; the exit status is 1 when a survivor is not listed.

Usage: mutate.py [--jobs N] [--only SUBSTRING]... [--limit N]
"""
import argparse
import concurrent.futures
import filecmp
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
WORK = os.path.join(ROOT, "build", "mutate")

# The files that decide a verdict, and the host test programs that link
# each: every program run against a mutant of the file (the lean build's
# programs too, for the code only that build compiles).
VERDICT_SERVICE = ["VerifyServiceTests", "BackupPagesKeptTests", "BackupPagesReturnedTests",
                   "VerifyServiceLeanTests"]
TARGETS = {
    "Peim/Layout/SignedImageLayout.cpp": ["PeimLayoutTests"] + VERDICT_SERVICE,
    "Peim/Volume/ExcludedVolume.cpp": ["PeimVolumeTests", "ExcludedVolumeScaleTests"] + VERDICT_SERVICE,
    "Peim/Volume/ExcludedVolumeWalk.cpp": ["PeimVolumeTests", "ExcludedVolumeScaleTests"] + VERDICT_SERVICE,
    "Peim/Volume/ExcludedVolumeSweep.cpp": ["PeimVolumeTests", "ExcludedVolumeScaleTests"] + VERDICT_SERVICE,
    "Peim/Volume/VolumeCandidate.h": ["PeimVolumeTests", "ExcludedVolumeScaleTests"] + VERDICT_SERVICE,
    "Peim/Volume/SigningKeyFile.cpp": ["PeimVolumeTests"] + VERDICT_SERVICE,
    "Peim/Volume/CompareGuids.cpp": ["PeimVolumeTests"] + VERDICT_SERVICE,
    "Crypto/Rsa/RsaModulusScreen.cpp": ["RsaTests", "RsaLeanTests"] + VERDICT_SERVICE,
    "Crypto/Rsa/RsaPkcs1.cpp": ["RsaTests", "RsaLeanTests"] + VERDICT_SERVICE,
    "Peim/Verify/RsaCheck.cpp": VERDICT_SERVICE,
    "Peim/Verify/OneShotDigests.cpp": VERDICT_SERVICE,
    "Peim/Verify/SigningKeyCopy.cpp": VERDICT_SERVICE + ["StatusReportsTests"],
    # The refusal reports are compiled into the diagnostics build alone.
    "Peim/Verify/VerifyWithBackup.cpp": VERDICT_SERVICE + ["StatusReportsTests"],
    "Peim/Verify/VerifyInPlace.cpp": VERDICT_SERVICE + ["StatusReportsTests"],
}
# Code that only a 32-bit build compiles (the modulus screen's 32-bit digit
# steps: a 64-bit host takes a whole limb at a time): its mutants also run
# these programs, with these cases, in a -m32 build of their own.
TARGETS_32 = {
    "Crypto/Rsa/RsaModulusScreen.cpp":
        [("RsaTests", "RsaModulusScreen.*:*PlaceholderTest.*:*RepeatTest.*:-RsaModulusScreen.RealKeysPass")],
}
EQUIVALENTS = os.path.join(ROOT, "Tests", "Mutation", "equivalents.txt")
TEST_TIMEOUT = 300  # seconds for one test program against one mutant
# Programs whose tests are there to catch work that is not linear: their
# time limit (30 s a test in CTest) applies to the whole program here, a few
# times its time under the sanitizers.
TEST_TIMEOUTS = {"ExcludedVolumeScaleTests": 60}
# The tests run as make test runs them under the sanitizers: a mutant that
# reads or writes outside a buffer, or misaligns an access, is killed.
SANITIZERS = "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

SWAPS = [
    ("status", r"\bEFI_SUCCESS\b", "EFI_SECURITY_VIOLATION"),
    ("status", r"\bEFI_SECURITY_VIOLATION\b", "EFI_SUCCESS"),
    ("status", r"\bEFI_NOT_FOUND\b", "EFI_SUCCESS"),
    ("status", r"\bCRYPT_SUCCESS\b", "RSA_E_BAD_PADDING"),
    ("status", r"\bRSA_E_[A-Z_]+\b", "CRYPT_SUCCESS"),
    ("status", r"\bCRYPT_E_[A-Z_]+\b", "CRYPT_SUCCESS"),
    ("status", r"\bTRUE\b", "FALSE"),
    ("status", r"\bFALSE\b", "TRUE"),
    ("logic", r"&&", "||"),
    ("logic", r"\|\|", "&&"),
]
COMPARISONS = {"<": ["<="], "<=": ["<"], ">": [">="], ">=": [">"], "==": ["!="], "!=": ["=="]}
COMPARISON = re.compile(r"(?<![<>=!\-])(<=|>=|==|!=|<|>)(?![<>=])")
LITERAL = re.compile(r"(?<![\w.])(0x[0-9A-Fa-f]+|\d+)(u|U|ull|ULL)?\b")
CALL_STATEMENT = re.compile(r"^\s*[A-Za-z_][\w:]*\s*\(.*\);\s*$")
IF_CONDITION = re.compile(r"\bif \(")


def code_part(line):
    """The line without a trailing // comment; None for lines that hold no
    code worth mutating."""
    stripped = line.strip()
    if (not stripped or stripped.startswith(("//", "#", "static_assert", "*")) or
            "static_assert" in stripped):
        return None
    at = line.find("//")
    return line if at < 0 else line[:at]


def template_bracket(code, at):
    """True when the < or > at `at` is a template's bracket."""
    before = code[:at].rstrip()
    return bool(re.search(r"(template|static_cast|reinterpret_cast|const_cast)\s*$", before)) or \
        bool(re.search(r"\b[A-Z]\w*<\s*$", code[:at + 1])) and code[at] == "<"


def mutants_of_line(code):
    """(kind, mutated code) for every fault this line can take."""
    out = []
    for m in COMPARISON.finditer(code):
        if template_bracket(code, m.start()):
            continue
        for replacement in COMPARISONS[m.group(1)]:
            out.append(("comparison", code[:m.start()] + replacement + code[m.end():]))
    for kind, pattern, replacement in SWAPS:
        for m in re.finditer(pattern, code):
            out.append((kind, code[:m.start()] + replacement + code[m.end():]))
    for m in LITERAL.finditer(code):
        text, suffix = m.group(1), m.group(2) or ""
        value = int(text, 0)
        for moved in (value + 1, value - 1):
            if moved < 0:
                continue
            written = hex(moved) if text.lower().startswith("0x") else str(moved)
            out.append(("bound", code[:m.start()] + written + suffix + code[m.end():]))
    for m in IF_CONDITION.finditer(code):
        out.append(("check", code[:m.end()] + "0 && (" + code[m.end():].replace(") {", ")) {", 1)))
    if CALL_STATEMENT.match(code) and not code.strip().startswith("return"):
        out.append(("statement", ""))
    return [(k, c) for k, c in out if c != code]


def all_mutants(only):
    mutants = []
    for path in TARGETS:
        if only and not any(part in path for part in only):
            continue
        lines = open(os.path.join(ROOT, path)).read().split("\n")
        for number, line in enumerate(lines):
            code = code_part(line)
            if code is None:
                continue
            for kind, mutated in mutants_of_line(code):
                rest = line[len(code):]
                new_line = mutated + rest if mutated else ""
                mutants.append({"file": path, "line": number + 1, "kind": kind,
                                "original": line, "mutated": new_line})
    return mutants


def load_equivalents():
    known = {}
    if os.path.exists(EQUIVALENTS):
        for raw in open(EQUIVALENTS):
            if raw.startswith("#") or not raw.strip():
                continue
            path, original, mutated, reason = [p.strip() for p in raw.rstrip("\n").split(" | ", 3)]
            known[(path, original, mutated)] = reason
    return known


def key(mutant):
    return (mutant["file"], mutant["original"].strip(), mutant["mutated"].strip() or "(deleted)")


def run(command, cwd, timeout=None):
    return subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=timeout)


class Worker:
    """A copy of the tree with a build of its own."""

    def __init__(self, index):
        self.tree = os.path.join(WORK, f"tree{index}")
        self.build = os.path.join(self.tree, "build", "mutate-host")
        self.build32 = os.path.join(self.tree, "build", "mutate-host32")

    def prepare(self):
        # The sources as they are now (tracked and new files, not the builds).
        files = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"],
                               cwd=ROOT, capture_output=True, text=True, check=True).stdout.split("\n")
        # Only files whose bytes differ are copied, and as new files: a
        # copy that kept the source's older time would leave a mutant's
        # object file of an earlier run looking newer than its source.
        for name in filter(None, files):
            source, target = os.path.join(ROOT, name), os.path.join(self.tree, name)
            if os.path.isfile(source) and not (os.path.isfile(target) and
                                               filecmp.cmp(source, target, shallow=False)):
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copyfile(source, target)
                shutil.copymode(source, target)
        flags = ["-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_C_FLAGS=" + SANITIZERS, "-DCMAKE_CXX_FLAGS=" + SANITIZERS,
                 "-DCMAKE_EXE_LINKER_FLAGS=" + SANITIZERS, "-DFIV_BUILD_BENCH=OFF"]
        builds = [(self.build, ["-DCMAKE_C_COMPILER=clang", "-DCMAKE_CXX_COMPILER=clang++"],
                   sorted({t for tests in TARGETS.values() for t in tests})),
                  (self.build32, ["-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(self.tree, "cmake", "host32-clang.cmake")],
                   sorted({t for tests in TARGETS_32.values() for t, _ in tests}))]
        for build, compilers, targets in builds:
            result = run(["cmake", "-S", self.tree, "-B", build] + compilers + flags, self.tree)
            if result.returncode != 0:
                raise SystemExit("mutate: configure failed:\n" + result.stdout[-2000:])
            result = run(["cmake", "--build", build, "-j", "2", "--target"] + targets, self.tree)
            if result.returncode != 0:
                raise SystemExit("mutate: the unmutated build failed:\n" + result.stdout[-2000:])

    def killed(self, build, tests):
        """Whether a test of the (program, gtest filter) pairs fails on the
        mutant built in `build`; None when the mutant does not compile."""
        built = run(["cmake", "--build", build, "-j", "2", "--target"] + [t for t, _ in tests], self.tree)
        if built.returncode != 0:
            return None
        for test, cases in tests:
            program = os.path.join(build, "Tests", test)
            try:
                result = run([program, "--gtest_fail_fast", "--gtest_brief=1", "--gtest_filter=" + cases],
                             self.tree, timeout=TEST_TIMEOUTS.get(test, TEST_TIMEOUT))
            except subprocess.TimeoutExpired:
                return True
            if result.returncode != 0:
                return True
        return False

    def test(self, mutant):
        path = os.path.join(self.tree, mutant["file"])
        original = open(path).read()
        lines = original.split("\n")
        lines[mutant["line"] - 1] = mutant["mutated"]
        open(path, "w").write("\n".join(lines))
        try:
            killed = self.killed(self.build, [(t, "*") for t in TARGETS[mutant["file"]]])
            if killed is None:
                return "stillborn"
            if not killed and mutant["file"] in TARGETS_32:
                # A mutant of code the 64-bit build leaves out compiles
                # there, and is seen by the 32-bit build alone.
                killed = self.killed(self.build32, TARGETS_32[mutant["file"]])
                if killed is None:
                    return "stillborn"
            return "killed" if killed else "survived"
        finally:
            open(path, "w").write(original)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--only", action="append", default=[],
                        help="mutate only the files whose path holds this (repeatable)")
    parser.add_argument("--limit", type=int, default=0)
    args = parser.parse_args()
    mutants = all_mutants(args.only)
    if args.limit:
        mutants = mutants[:args.limit]
    print(f"mutate: {len(mutants)} mutants in {len({m['file'] for m in mutants})} files, "
          f"{args.jobs} workers")
    os.makedirs(WORK, exist_ok=True)
    workers = [Worker(i) for i in range(args.jobs)]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        list(pool.map(Worker.prepare, workers))
    started = time.monotonic()
    results = [None] * len(mutants)
    free = list(workers)

    def job(index):
        worker = free.pop()
        try:
            results[index] = worker.test(mutants[index])
        finally:
            free.append(worker)
        done = sum(r is not None for r in results)
        if done % 25 == 0:
            print(f"mutate: {done}/{len(mutants)} after {time.monotonic() - started:.0f} s", flush=True)

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        list(pool.map(job, range(len(mutants))))
    write_report(mutants, results, time.monotonic() - started)
    equivalents = load_equivalents()
    unexplained = [m for m, r in zip(mutants, results) if r == "survived" and key(m) not in equivalents]
    return 1 if unexplained else 0


def write_report(mutants, results, seconds):
    equivalents = load_equivalents()
    counted = [(m, r) for m, r in zip(mutants, results) if r != "stillborn"]
    killed = sum(r == "killed" for _, r in counted)
    survivors = [m for m, r in counted if r == "survived"]
    equivalent = [m for m in survivors if key(m) in equivalents]
    unexplained = [m for m in survivors if key(m) not in equivalents]
    stillborn = len(mutants) - len(counted)
    lines = ["# Mutation report", "",
             f"{len(counted)} mutants ({stillborn} more did not compile), {killed} killed, "
             f"{len(equivalent)} equivalent, {len(unexplained)} surviving; {seconds:.0f} s.", "",
             "| file | mutants | killed | equivalent | surviving |", "|---|---|---|---|---|"]
    for path in TARGETS:
        mine = [(m, r) for m, r in counted if m["file"] == path]
        if not mine:
            continue
        lines.append(f"| `{path}` | {len(mine)} | {sum(r == 'killed' for _, r in mine)} | "
                     f"{sum(m in equivalent for m, _ in mine)} | {sum(m in unexplained for m, _ in mine)} |")
    lines += ["", "## Surviving", ""]
    for m in unexplained:
        lines.append(f"- `{m['file']}:{m['line']}` ({m['kind']}): `{m['original'].strip()}` -> "
                     f"`{m['mutated'].strip() or '(deleted)'}`")
    lines += ["", "## Equivalent", ""]
    for m in equivalent:
        lines.append(f"- `{m['file']}:{m['line']}`: `{m['original'].strip()}` -> "
                     f"`{m['mutated'].strip() or '(deleted)'}`: {equivalents[key(m)]}")
    report = os.path.join(WORK, "report.md")
    open(report, "w").write("\n".join(lines) + "\n")
    print("\n".join(lines[:4]))
    print(f"mutate: report in {os.path.relpath(report, ROOT)}")


if __name__ == "__main__":
    sys.exit(main())
