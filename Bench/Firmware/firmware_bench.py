#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The module's cost in instructions, in a real PI PEI core: Debian's OVMF
for IA32 patched with the module, the benchmark PEIM (BenchPeim.cpp), the
key file and the cases, booted under QEMU's TCG with
-icount shift=0,align=off,sleep=off, where the guest's time-stamp counter
counts its instructions. The PEIM reads the counter around each call, so
the figures are the same from boot to boot and free of this machine's load:
the measure for A/B decisions on the IA32 code. Instructions are not
cycles: a SHA instruction or one step of a rep movs counts one.

Usage: firmware_bench.py FLASHTOOL FIRMWARE_BUILD_DIR WORK_DIR [--quick] [--module NAME]
Exit status 0 when every case returned the status it expects. --quick runs
the small image's case alone, on one processor model (a check that the
bench still runs, for make test).
"""
import os
import re
import shutil
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Tests", "Platform"))
import boot_test  # noqa: E402  (OVMF's volumes, the generator and the QEMU command)

BENCH_GUID = "6F2B1A3C-5D4E-4F60-8172-93A4B5C6D7EA"
CASES_GUID = "BE7C4CA5-0000-4000-8000-000000000001"
NO_TAMPER = 0xFFFFFFFF
KIND_VERIFY, KIND_KEY_CHECK = 1, 2

# name, image bytes, seed, the byte flipped (or none), what the case shows
CASES = [
    ("rsa2048-4KiB", 4 << 10, 0x1001, NO_TAMPER, "a small image: the RSA-2048 check and little hashing"),
    ("verify-1MiB", 1 << 20, 0x1002, NO_TAMPER, "SHA-256 of 1 MiB, the backup's copy and restore"),
    ("verify-16MiB", 16 << 20, 0x1003, NO_TAMPER, "the same for 16 MiB"),
    ("refused-1MiB", 1 << 20, 0x1004, 1000, "a changed byte: both digests and both RSA checks"),
]


def make_cases(tool, cases):
    """The cases file: each generated image signed by flashtool, and the
    key check."""
    w = tool.path
    tool("genkey", "--force", "--bits", "2048", "-o", w("key.pem"))
    tool("keyfile", "--key", w("key.pem"), "--format", "raw", "-o", w("key.bin"))
    records = []
    for name, length, seed, tamper, _ in cases:
        open(w("image.bin"), "wb").write(boot_test.generated_image(length, seed))
        signature = tool.signed(name, w("image.bin"))[-256:]
        expected = boot_test.SUCCESS if tamper == NO_TAMPER else boot_test.SECURITY_VIOLATION
        records.append(struct.pack("<24s5I", name.encode(), KIND_VERIFY, seed, length, expected, tamper)
                       + signature)
    records.append(struct.pack("<24s5I", b"key-check-2048", KIND_KEY_CHECK, 0, 0, 0, NO_TAMPER) + bytes(256))
    open(w("cases.bin"), "wb").write(struct.pack("<I", len(records)) + b"".join(records))


def place_files(tool, module, bench, pei, dxe):
    """The module (a-priori, so dispatched before memory), the bench PEIM
    after the PPI and memory, the key file and the cases, in PEIFV."""
    w = tool.path
    boot_test.add_to_apriori(pei, boot_test.module_guid(module))
    at = pei.free_space_start()
    files = [
        ("module.ffs", ["ffs", "peim", "--pe32", module, "--name", boot_test.module_guid(module), "--offset"]),
        ("bench.ffs", ["ffs", "peim", "--pe32", bench, "--name", BENCH_GUID, "--depex", boot_test.VERIFY_PPI_GUID,
                       "--depex", boot_test.MEMORY_DISCOVERED_PPI_GUID, "--offset"]),
        ("key.ffs", ["ffs", "raw", "--name", boot_test.KEY_FILE_GUID, "--data", w("key.bin")]),
        ("cases.ffs", ["ffs", "raw", "--name", CASES_GUID, "--data", w("cases.bin")]),
    ]
    for name, command in files:
        if command[-1] == "--offset":
            command = command + [str(at)]
        tool(*command, "-o", w(name))
        data = open(w(name), "rb").read()
        pei.place(at, data)
        at = boot_test.align(at + len(data), 8)


def boot(tool, code, cpu):
    """One boot with instruction counting: {case: instructions}."""
    w = tool.path
    shutil.copyfile(boot_test.OVMF_VARS, w("vars.fd"))
    exit_code, lines = boot_test.run_ovmf(code, w("vars.fd"), w(f"bench-{cpu}.log"), cpu, seconds=900,
                                          extra=["-icount", "shift=0,align=off,sleep=off"])
    counts, ok = {}, exit_code == boot_test.GUEST_DONE
    for line in lines:
        m = re.match(r"BENCH (\S+) (\d+) (\S+)$", line)
        if m:
            counts[m.group(1)] = int(m.group(2))
            ok = ok and m.group(3) == "as-expected"
    return counts, ok and bool(counts)


def main():
    flashtool, firmware_dir, work = (os.path.abspath(a) for a in sys.argv[1:4])
    quick = "--quick" in sys.argv[4:]
    name = sys.argv[sys.argv.index("--module") + 1] if "--module" in sys.argv else "FlashImageVerifyPeim"
    cases = CASES[:1] if quick else CASES
    tool = boot_test.Tool(flashtool, work)
    module, bench = (os.path.join(firmware_dir, f) for f in (name + ".efi", "BenchPeim.efi"))
    make_cases(tool, cases)
    code = open(boot_test.OVMF_CODE, "rb").read()
    patched = boot_test.patch(code, lambda pei, dxe: place_files(tool, module, bench, pei, dxe))
    open(tool.path("bench.fd"), "wb").write(patched)
    results, ok = {}, True
    for cpu in ("max",) if quick else ("max", "max,-sha-ni"):
        counts, booted = boot(tool, tool.path("bench.fd"), cpu)
        results[cpu] = counts
        ok = ok and booted
    print()
    print("Instructions per call in OVMF's PEI core (QEMU TCG, -icount shift=0: the guest TSC counts")
    print("instructions; not cycles: a SHA instruction or a rep movs step counts one). Fewest of")
    print("three calls; one for 16 MiB.")
    print(f"{'case':<18} {'SHA extensions':>16} {'portable kernels':>17}  what it shows")
    descriptions = {name: text for name, _, _, _, text in CASES}
    descriptions["key-check-2048"] = "the key check alone (small factors, repeating bytes), 2048-bit key"
    for name in [c[0] for c in cases] + ["key-check-2048"]:
        cells = [f"{results[cpu][name]:,}" if name in results[cpu] else "-" for cpu in results] + ["-"]
        print(f"{name:<18} {cells[0]:>16} {cells[1]:>17}  {descriptions[name]}")
    for cpu, counts in results.items():
        if counts.get("rsa2048-4KiB") and "key-check-2048" in counts:
            share = counts["key-check-2048"] / counts["rsa2048-4KiB"]
            print(f"key check / RSA-2048 verify ({cpu}): {100 * share:.2f}%")
    if not ok:
        print("firmware bench: a case did not return the status it expects, or QEMU did not finish")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
