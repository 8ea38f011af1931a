#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The module's cost in a real PI PEI core, beside the peer a platform team
would otherwise write: OVMF for IA32 patched with the module, the benchmark
PEIM (BenchPeim.cpp), the key file and the cases, booted under QEMU's TCG
with -icount shift=0,align=off,sleep=off, where the guest's time-stamp
counter counts its instructions. The PEIMs read the counter around each
call, so the figures are the same from boot to boot and free of this
machine's load: the measure for A/B decisions on the IA32 code.
Instructions are not cycles: a SHA instruction or one step of a rep movs
counts one. Each call's pool and pages come from the HOBs the core makes,
its stack from a pattern painted below the caller's.

The peer (PeerBenchPkg: BaseCryptLib over OpensslLib, SHA-256 then SHA-1
and RsaPkcs1Verify on the same cases) is built into OVMF from EDK2's source
(Scripts/edk2-setup.sh's tree) and the module's files patched into that
same image; without EDK2's source the bench runs on Debian's OVMF alone.
The table gives, for the default and the lean build and both processor
models, each row's figures and peer/ours (above 1: ours needs less).

Usage: firmware_bench.py FLASHTOOL FIRMWARE_BUILD_DIR WORK_DIR [--quick] [--module NAME]
         [--edk2 EDK2_DIR] [--x64]
Exit status 0 when every case returned the status it expects, ours and the
peer's alike. --quick runs the small image's case alone, on one processor
model, the named module alone and no peer (a check that the bench still
runs, for make test). --x64 counts the X64 images (FIRMWARE_BUILD_DIR/X64)
in Debian's OVMF for X64 under qemu-system-x86_64, beside the IA32 counts
it prints after them, and gives X64/IA32 per case.
"""
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "Tests", "Platform"))
import boot_test  # noqa: E402  (OVMF's volumes, the generator and the QEMU command)
import edk2_build  # noqa: E402

BENCH_GUID = "6F2B1A3C-5D4E-4F60-8172-93A4B5C6D7EA"
CASES_GUID = "BE7C4CA5-0000-4000-8000-000000000001"
NO_TAMPER = 0xFFFFFFFF
KIND_VERIFY, KIND_KEY_CHECK, KIND_EXPONENT = 1, 2, 3
BUILDS = ["FlashImageVerifyPeim", "FlashImageVerifyPeimLean"]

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
    records = []
    for name, length, seed, tamper, _ in cases:
        open(w("image.bin"), "wb").write(boot_test.generated_image(length, seed))
        signature = tool.signed(name, w("image.bin"))[-256:]
        expected = boot_test.SUCCESS if tamper == NO_TAMPER else boot_test.SECURITY_VIOLATION
        records.append(struct.pack("<24s5I", name.encode(), KIND_VERIFY, seed, length, expected, tamper)
                       + signature)
    records.append(struct.pack("<24s5I", b"key-check-2048", KIND_KEY_CHECK, 0, 0, 0, NO_TAMPER) + bytes(256))
    described = subprocess.run([tool.flashtool, "keyfile", "--key", w("key.pem"), "--format", "raw",
                                "-o", w("key.bin"), "--json"], capture_output=True, text=True, check=True)
    exponent = json.loads(described.stdout)["key"]["exponent"]
    records.append(struct.pack("<24s5I", b"exponent", KIND_EXPONENT, 0, 0, 0, NO_TAMPER)
                   + exponent.to_bytes(3, "big") + bytes(253))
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


LINE = re.compile(r"(BENCH|PEER) (\S+) (\d+) (\S+)( pool=(\d+)/(\d+) pages=(\d+) stack=(\d+))?$")


def boot(tool, code, variables, cpu, name, qemu="qemu-system-i386", x64_pei=False):
    """One boot with instruction counting: ({case: counts}, {case: (pool
    bytes, allocations, pages, stack)}, the peer's two likewise, whether
    every case returned what it expects)."""
    w = tool.path
    shutil.copyfile(variables, w("vars.fd"))
    exit_code, lines = boot_test.run_ovmf(code, w("vars.fd"), w(f"bench-{name}-{cpu}.log"), cpu, qemu=qemu,
                                          seconds=1800, extra=["-icount", "shift=0,align=off,sleep=off"],
                                          x64_pei=x64_pei)
    found = {"BENCH": ({}, {}), "PEER": ({}, {})}
    ok = exit_code == boot_test.GUEST_DONE
    for line in lines:
        m = LINE.match(line)
        if m:
            counts, memory = found[m.group(1)]
            counts[m.group(2)] = int(m.group(3))
            if m.group(5):
                memory[m.group(2)] = tuple(int(m.group(i)) for i in range(6, 10))
            ok = ok and m.group(4) == "as-expected"
    return found["BENCH"] + found["PEER"] + (ok and bool(found["BENCH"][0]),)


PEER_PACKAGE = os.path.join(HERE, "PeerBenchPkg")
PEER_INF = "PeerBenchPkg/PeerBenchPeim/PeerBenchPeim.inf"
PEI_ANCHOR = re.compile(r"^!include OvmfPkg/OvmfTpmPei\.fdf\.inc\r?\n", re.M)
DEBIAN_FLAGS = ["-DFD_SIZE_4MB", "-DSECURE_BOOT_ENABLE=TRUE", "-DSMM_REQUIRE=TRUE"]
PEER_OUTPUT = "Build/OvmfIa32PeerBench"


def peer_ovmf(edk2, firmware_dir, work):
    """OVMF for IA32 (RELEASE, Debian's flags) built from EDK2's source with
    the peer PEIM in PEIFV, once per peer source: (OVMF_CODE.fd,
    OVMF_VARS.fd, the peer's .efi), or None without EDK2's source."""
    src = os.path.join(edk2, "src")
    if not os.path.exists(os.path.join(edk2, "basetools.built")):
        return None
    digest = hashlib.sha256()
    for root, _, files in sorted(os.walk(PEER_PACKAGE)):
        for f in sorted(files):
            digest.update(open(os.path.join(root, f), "rb").read())
    out = os.path.join(src, PEER_OUTPUT, "RELEASE_GCC5")
    stamp = os.path.join(work, "peer-ovmf.stamp")
    result = (os.path.join(out, "FV", "OVMF_CODE.fd"), os.path.join(out, "FV", "OVMF_VARS.fd"),
              os.path.join(out, "IA32", "PeerBenchPeim.efi"))
    if os.path.exists(stamp) and open(stamp).read() == digest.hexdigest() and all(map(os.path.exists, result)):
        return result
    packages = os.path.join(work, "peer-packages")
    shutil.rmtree(packages, ignore_errors=True)
    shutil.copytree(PEER_PACKAGE, os.path.join(packages, "PeerBenchPkg"))
    dsc = open(os.path.join(src, "OvmfPkg", "OvmfPkgIa32.dsc"), newline="").read()
    dsc = re.sub(r"(OUTPUT_DIRECTORY\s*=\s*)\S+", r"\g<1>" + PEER_OUTPUT, dsc, count=1)
    dsc += ("\n[Components]\n  " + PEER_INF + " {\n    <LibraryClasses>\n"
            "      BaseCryptLib|CryptoPkg/Library/BaseCryptLib/PeiCryptLib.inf\n  }\n")
    open(os.path.join(src, "OvmfPkg", "OvmfPkgIa32PeerBench.dsc"), "w", newline="").write(dsc)
    fdf = open(os.path.join(src, "OvmfPkg", "OvmfPkgIa32.fdf"), newline="").read()
    assert len(PEI_ANCHOR.findall(fdf)) == 1, "OvmfPkgIa32.fdf no longer holds the PEI anchor once"
    fdf = PEI_ANCHOR.sub(lambda m: m.group(0) + f"INF  {PEER_INF}\n", fdf)
    open(os.path.join(src, "OvmfPkg", "OvmfPkgIa32PeerBench.fdf"), "w", newline="").write(fdf)
    arguments = ["-p", "OvmfPkg/OvmfPkgIa32PeerBench.dsc", "-f", "OvmfPkg/OvmfPkgIa32PeerBench.fdf",
                 "-t", "GCC5", "-b", "RELEASE", "-a", "IA32", *DEBIAN_FLAGS]
    # The peer names the key file by the package's header: the firmware
    # build's package lies on PACKAGES_PATH.
    env = edk2_build.environment(src, packages, firmware_dir)
    seconds = edk2_build.run_build(src, arguments, env, os.path.join(work, "peer-ovmf-build.log"))
    print(f"firmware bench: OVMF with the peer built from {open(os.path.join(edk2, 'version')).read().strip()} "
          f"in {seconds:.0f} s")
    open(stamp, "w").write(digest.hexdigest())
    return result


# The rows of the peer table: a case's instructions, or a figure of what a
# call takes ("memory" of the 1 MiB case), or the image's file size.
ROWS = [("RSA-2048 verify (4 KiB image)", "counts", "rsa2048-4KiB"),
        ("verify 1 MiB", "counts", "verify-1MiB"),
        ("verify 16 MiB", "counts", "verify-16MiB"),
        ("refused 1 MiB (both digests)", "counts", "refused-1MiB"),
        ("pool bytes per call (1 MiB)", 0, "verify-1MiB"),
        ("pool allocations per call (1 MiB)", 1, "verify-1MiB"),
        ("pages per call (1 MiB)", 2, "verify-1MiB"),
        ("stack bytes (deepest call)", 3, None),
        ("image file bytes", "size", None)]


def row_values(kind, case, counts, memory, size):
    if kind == "counts":
        return counts.get(case)
    if kind == "size":
        return size
    if case is None:
        return max((m[kind] for m in memory.values()), default=None)
    return memory[case][kind] if case in memory else None


def ratio(peer, ours):
    if peer is None or ours is None:
        return "-"
    if ours == 0:
        return "inf" if peer > 0 else "1.00"
    return f"{peer / ours:.2f}"


def cell(value):
    return "-" if value is None else f"{value:,}"


def peer_table(results, peer_size, sizes):
    print()
    print("Ours beside the peer (CryptoPkg's BaseCryptLib over OpensslLib, built from EDK2's source into the")
    print("same OVMF), per call in the real PEI core: instructions (QEMU -icount), the pool and pages the core")
    print("recorded in its HOBs, the deepest stack written; peer/ours above 1 means ours needs less.")
    for cpu in ("max", "max,-sha-ni"):
        print()
        print(f"-cpu {cpu}")
        header = f"{'':<36} {'peer':>13}"
        for build in BUILDS:
            short = "default" if build == BUILDS[0] else build.replace("FlashImageVerifyPeim", "").lower()
            header += f" {short:>13} {'peer/' + short:>13}"
        print(header)
        peer_counts, peer_memory = results[BUILDS[0]][cpu][2:4]
        for label, kind, case in ROWS:
            peer = row_values(kind, case, peer_counts, peer_memory, peer_size)
            line = f"{label:<36} {cell(peer):>13}"
            for build in BUILDS:
                counts, memory = results[build][cpu][0:2]
                ours = row_values(kind, case, counts, memory, sizes[build])
                line += f" {cell(ours):>13} {ratio(peer, ours):>13}"
            print(line)


def x64_counts(tool, firmware_dir, builds, cases, ia32):
    """The X64 images' counts in Debian's OVMF for X64, and X64/IA32 per
    case beside the IA32 counts `ia32` ({build: {cpu: figures}})."""
    ok = True
    code = open(boot_test.OVMF_X64_CODE, "rb").read()
    bench = os.path.join(firmware_dir, "X64", "BenchPeim.efi")
    for build in builds:
        module = os.path.join(firmware_dir, "X64", build + ".efi")
        patched = boot_test.patch(code, lambda pei, dxe: place_files(tool, module, bench, pei, dxe))
        open(tool.path("bench-x64.fd"), "wb").write(patched)
        print()
        print(f"{build} for X64, in Debian's OVMF for X64 (qemu-system-x86_64): instructions per call, and")
        print("X64 / IA32 (the IA32 image in OVMF for IA32 above)")
        print(f"{'case':<18} {'SHA ext.':>13} {'X64/IA32':>9} {'portable':>13} {'X64/IA32':>9}  pool/allocations, pages, stack")
        results = {}
        for cpu in ("max", "max,-sha-ni"):
            counts, memory, _, _, booted = boot(tool, tool.path("bench-x64.fd"), boot_test.OVMF_X64_VARS, cpu,
                                                build + "-x64", qemu="qemu-system-x86_64", x64_pei=True)
            results[cpu] = (counts, memory)
            ok = ok and booted
        for name in [c[0] for c in cases] + ["key-check-2048"]:
            line = f"{name:<18}"
            for cpu in ("max", "max,-sha-ni"):
                x64 = results[cpu][0].get(name)
                base = ia32.get(build, {}).get(cpu, [{}])[0].get(name)
                line += f" {cell(x64):>13} {(f'{x64 / base:.2f}' if x64 and base else '-'):>9}"
            memory = results["max"][1].get(name)
            if memory:
                line += f"  {memory[0]:,}/{memory[1]}, {memory[2]}, {memory[3]:,}"
            print(line)
    return ok


def main():
    flashtool, firmware_dir, work = (os.path.abspath(a) for a in sys.argv[1:4])
    quick = "--quick" in sys.argv[4:]
    builds = ([sys.argv[sys.argv.index("--module") + 1]] if "--module" in sys.argv
              else BUILDS[:1] if quick else BUILDS)
    edk2 = os.path.abspath(sys.argv[sys.argv.index("--edk2") + 1]) if "--edk2" in sys.argv else None
    cases = CASES[:1] if quick else CASES
    tool = boot_test.Tool(flashtool, work)
    bench = os.path.join(firmware_dir, "BenchPeim.efi")
    make_cases(tool, cases)
    peer = None if quick or edk2 is None else peer_ovmf(edk2, firmware_dir, work)
    code_path, variables = (peer[0], peer[1]) if peer else (boot_test.OVMF_CODE, boot_test.OVMF_VARS)
    if not quick and peer is None:
        print("firmware bench: no EDK2 source tree (Scripts/edk2-setup.sh): Debian's OVMF, and no peer")
    code = open(code_path, "rb").read()
    results, ok = {}, True
    for build in builds:
        module = os.path.join(firmware_dir, build + ".efi")
        patched = boot_test.patch(code, lambda pei, dxe: place_files(tool, module, bench, pei, dxe))
        open(tool.path("bench.fd"), "wb").write(patched)
        results[build] = {}
        for cpu in ("max",) if quick else ("max", "max,-sha-ni"):
            *figures, booted = boot(tool, tool.path("bench.fd"), variables, cpu, build)
            results[build][cpu] = figures
            ok = ok and booted
        print()
        print(f"{build}: instructions per call in OVMF's PEI core (QEMU TCG, -icount shift=0: the guest TSC")
        print("counts instructions; not cycles: a SHA instruction or a rep movs step counts one). Fewest of")
        print("three calls; one for 16 MiB.")
        print(f"{'case':<18} {'SHA extensions':>16} {'portable kernels':>17}  "
              f"{'pool/allocations, pages, stack':<31} what it shows")
        descriptions = {name: text for name, _, _, _, text in CASES}
        descriptions["key-check-2048"] = "the key check alone (small factors, repeating bytes), 2048-bit key"
        for name in [c[0] for c in cases] + ["key-check-2048"]:
            cells = [f"{results[build][cpu][0][name]:,}" if name in results[build][cpu][0] else "-"
                     for cpu in results[build]] + ["-"]
            memory = results[build]["max"][1].get(name)
            taken = f"{memory[0]:,}/{memory[1]}, {memory[2]}, {memory[3]:,}" if memory else "-"
            print(f"{name:<18} {cells[0]:>16} {cells[1]:>17}  {taken:<31} {descriptions[name]}")
        for cpu, figures in results[build].items():
            counts = figures[0]
            if counts.get("rsa2048-4KiB") and "key-check-2048" in counts:
                share = counts["key-check-2048"] / counts["rsa2048-4KiB"]
                print(f"key check / RSA-2048 verify ({cpu}): {100 * share:.2f}%")
    if "--x64" in sys.argv:
        ok = x64_counts(tool, firmware_dir, builds, cases, results) and ok
    if peer and not quick and set(BUILDS) <= set(results):
        sizes = {build: os.path.getsize(os.path.join(firmware_dir, build + ".efi")) for build in BUILDS}
        peer_table(results, os.path.getsize(peer[2]), sizes)
    if not ok:
        print("firmware bench: a case did not return the status it expects (ours or the peer's), "
              "or QEMU did not finish")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
