#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The module in a platform build, from the release archive: OVMF built from
EDK2's source with the archive's FlashImageVerifyPkg taken in through its
FDF lines, a C caller built with EDK2 through the package's DEC and header,
and the boot test's verdict cases beside them; then booted under QEMU on a
processor with the SHA extensions and with them masked.

Usage: platform_test.py FLASHTOOL RELEASE_ARCHIVE WORK_DIR EDK2_DIR NEXT_EDK2_DIR

EDK2_DIR holds bookworm's EDK2 (2022.11), NEXT_EDK2_DIR trixie's (2025.02),
each with BaseTools built (Scripts/edk2-setup.sh). Four platforms, as
platform teams build them:
  - OvmfPkgIa32 (IA32 PEI and DXE) from 2022.11, RELEASE, the default build
    of the module;
  - OvmfPkgIa32X64 (IA32 PEI, X64 DXE: the usual layout of Intel platforms)
    from 2022.11, DEBUG, the diagnostics build (FLASH_IMAGE_VERIFY_BUILD on
    the build's command line) with the status codes printed on the serial
    port: the core names the module as it loads it (the image's CodeView
    entry), and the module reports its version, its key file and its
    refusals;
  - OvmfPkgX64 (X64 PEI and DXE) from 2025.02, RELEASE, the default build's
    X64 image, the caller built for X64;
  - OvmfPkgIa32 from 2025.02, RELEASE, the lean build.
The platform's own files stay as they are: the build reads a copy of its
FDF with our !include lines added, and our files come from directories on
PACKAGES_PATH. The module is dispatched through the dependency expression
in its INF (TRUE), after PlatformPei, without an a-priori entry. Exit
status 0 only when every verdict case passes on every boot and the
diagnostics say what they should.
"""
import hashlib
import os
import re
import shutil
import sys

import boot_test  # noqa: E402  (beside this file: the verdict cases and the QEMU boot)
import edk2_build  # noqa: E402

PACKAGE = edk2_build.PACKAGE
TEST_FILES = "FlashImageVerifyTestFiles"  # the caller and the cases, beside the package

# "third_call_fits": whether PEI memory holds the caller's 16 MiB buffer and
# three calls' backups of it: OVMF for IA32 and for X64 leave the third call
# of the default build without pages; the IA32 with X64 DXE build gives PEI
# more memory, and all three fit; so do the builds that take no pages.
# "edk2": which EDK2 tree builds it (0: EDK2_DIR, 1: NEXT_EDK2_DIR); "pei":
# the architecture of its PEI, the module's and the caller's.
PLATFORMS = [
    {"name": "OvmfPkgIa32", "edk2": 0, "arches": ["IA32"], "pei": "IA32", "target": "RELEASE",
     "output": "Build/OvmfIa32", "qemu": "qemu-system-i386", "build": None, "third_call_fits": False},
    {"name": "OvmfPkgIa32X64", "edk2": 0, "arches": ["IA32", "X64"], "pei": "IA32", "target": "DEBUG",
     "output": "Build/Ovmf3264", "qemu": "qemu-system-x86_64", "build": "FlashImageVerifyPeimDiagnostics",
     "third_call_fits": True},
    {"name": "OvmfPkgX64", "edk2": 1, "arches": ["X64"], "pei": "X64", "target": "RELEASE",
     "output": "Build/OvmfX64", "qemu": "qemu-system-x86_64", "build": None, "third_call_fits": False},
    {"name": "OvmfPkgIa32", "edk2": 1, "arches": ["IA32"], "pei": "IA32", "target": "RELEASE",
     "output": "Build/OvmfIa32", "qemu": "qemu-system-i386", "build": "FlashImageVerifyPeimLean",
     "third_call_fits": True},
]
# Debian's own build flags for its OVMF images.
DEBIAN_FLAGS = ["-DFD_SIZE_4MB", "-DSECURE_BOOT_ENABLE=TRUE", "-DSMM_REQUIRE=TRUE"]

# Where our lines go in the platform's FDF: after these lines (2025.02 keeps
# OVMF's FDF includes under OvmfPkg/Include/Fdf/).
PEI_ANCHOR = re.compile(r"^!include OvmfPkg/(Include/Fdf/)?OvmfTpmPei\.fdf\.inc\r?\n", re.M)
DXE_ANCHOR = re.compile(r"^INF  MdeModulePkg/Core/Dxe/DxeMain\.inf\r?\n", re.M)

CALLER_INF = """## @file
#  The boot test's caller (built with EDK2 from FlashImageVerifyTestPkg), as
#  a binary module.
##
[Defines]
  INF_VERSION    = 0x00010005
  BASE_NAME      = BootTestCallerPeim
  FILE_GUID      = {guid}
  MODULE_TYPE    = PEIM
  VERSION_STRING = 1.0

[Binaries.{arch}]
  PE32|BootTestCallerPeim.efi|*
  PEI_DEPEX|BootTestCallerPeim.depex|*
"""


def raw_file(guid, path):
    return f"FILE RAW = {guid} {{\n  {TEST_FILES}/{path}\n}}\n"


def make_test_files(tool, caller, arch, test_dir, cases):
    """The caller (built for `arch`) and the cases as a platform would take
    files in: a directory on PACKAGES_PATH, and FDF lines for PEIFV and
    DXEFV."""
    shutil.rmtree(test_dir, ignore_errors=True)
    os.makedirs(os.path.join(test_dir, "Cases"))
    shutil.copy(caller, test_dir)
    tool("ffs", "depex", "--ppi", boot_test.VERIFY_PPI_GUID, "--ppi", boot_test.MEMORY_DISCOVERED_PPI_GUID,
         "-o", os.path.join(test_dir, "BootTestCallerPeim.depex"))
    with open(os.path.join(test_dir, "BootTestCallerPeim.inf"), "w") as f:
        f.write(CALLER_INF.format(guid=boot_test.CALLER_GUID, arch=arch))
    pei = [f"INF  USE = {arch} {TEST_FILES}/BootTestCallerPeim.inf\n"]
    shutil.copy(tool.path("generated-case.bin"), os.path.join(test_dir, "Cases", "generated.bin"))
    pei.append(raw_file(boot_test.GENERATED_CASE_GUID, "Cases/generated.bin"))
    dxe = []
    for number, (name, expected, buffer, to_dxe) in enumerate(cases):
        with open(os.path.join(test_dir, "Cases", f"{name}.bin"), "wb") as f:
            f.write(boot_test.case_contents(name, expected, buffer))
        (dxe if to_dxe else pei).append(raw_file(boot_test.case_guid(number), f"Cases/{name}.bin"))
    with open(os.path.join(test_dir, "BootTestPei.fdf.inc"), "w") as f:
        f.writelines(pei)
    with open(os.path.join(test_dir, "BootTestDxe.fdf.inc"), "w") as f:
        f.writelines(dxe)


def derive_fdf(src, platform):
    """The platform's FDF with our !include lines: the shipped module lines
    and the test's files in PEIFV, the large case in DXEFV, the binary PEIM
    rule at the end. Written beside the platform's own."""
    fdf = f"OvmfPkg/{platform['name']}.fdf"
    text = open(os.path.join(src, fdf), newline="").read()
    for anchor in (PEI_ANCHOR, DXE_ANCHOR):
        assert len(anchor.findall(text)) == 1, f"{fdf} no longer holds {anchor.pattern!r} once"
    text = PEI_ANCHOR.sub(lambda m: m.group(0) + f"!include {PACKAGE}/FlashImageVerify.fdf.inc\n"
                          f"!include {TEST_FILES}/BootTestPei.fdf.inc\n", text)
    text = DXE_ANCHOR.sub(lambda m: m.group(0) + f"!include {TEST_FILES}/BootTestDxe.fdf.inc\n", text)
    text += f"\n!include {PACKAGE}/BinaryPeimRule.fdf.inc\n"
    derived = f"OvmfPkg/{platform['name']}FlashImageVerify.fdf"
    with open(os.path.join(src, derived), "w", newline="") as f:
        f.write(text)
    return derived


def build_arguments(src, platform, build=None):
    derived = derive_fdf(src, platform)
    arguments = ["-p", f"OvmfPkg/{platform['name']}.dsc", "-f", derived, "-t", "GCC5", "-b", platform["target"]]
    for arch in platform["arches"]:
        arguments += ["-a", arch]
    arguments += DEBIAN_FLAGS
    if build:
        arguments += [f"-DFLASH_IMAGE_VERIFY_BUILD={build}"]
    return arguments


def build_platform(src, packages, test_dir, platform, log_path):
    arguments = build_arguments(src, platform, platform["build"])
    if platform["build"] == "FlashImageVerifyPeimDiagnostics":
        arguments += ["--pcd", "gEfiMdeModulePkgTokenSpaceGuid.PcdStatusCodeUseSerial=TRUE"]
    env = edk2_build.environment(src, packages, os.path.dirname(test_dir))
    return edk2_build.run_build(src, arguments, env, log_path)


# A build named wrongly stops the platform's build with the package's
# message, before anything is built.
WRONG_CHOICES = [
    ({"build": "FlashImageVerifyPeimNoSuchBuild"}, "FLASH_IMAGE_VERIFY_BUILD is none of"),
]


def wrong_choices_fail(src, packages, test_dir, platform, log_path):
    ok = True
    env = edk2_build.environment(src, packages, os.path.dirname(test_dir))
    for choice, message in WRONG_CHOICES:
        failed = not edk2_build.run_build(src, build_arguments(src, platform, **choice), env, log_path,
                                          must_succeed=False)
        said = message in open(log_path).read()
        print(f"platform test: {'ok' if failed and said else 'NOT REFUSED'}: {choice} stops the build ({message})")
        ok = ok and failed and said
    return ok


def diagnostics_hold(tool, platform, serial, debug_log):
    """In the DEBUG boot: the core names the module's image as it loads it,
    and the module reports its version, the key's fingerprint and a refusal."""
    fingerprint = open(tool.path("key.fingerprint")).read().strip()
    expected = [
        (debug_log, f"{platform['build']}.efi", "the PEI core names the module's image (its CodeView entry)"),
        (serial, "FlashImageVerify: version ", "the module reports its version"),
        (serial, f"modulus SHA-256 {fingerprint}", "the module reports the key file's fingerprint"),
        (serial, "FlashImageVerify: refused at the signature", "the module reports a refusal's stage"),
    ]
    ok = True
    for path, text, what in expected:
        content = open(path, "rb").read().decode("latin-1") if os.path.exists(path) else ""
        found = text in content
        for line in content.splitlines():
            if text in line:
                print(f"platform test: {line.strip()}")
                break
        print(f"platform test: {'ok' if found else 'MISSING'}: {what}")
        ok = ok and found
    return ok


def prepare_trees(trees, archive, tool):
    """Each EDK2 tree with the archive unpacked into its packages: [(src,
    packages, version)]."""
    prepared = []
    for edk2 in trees:
        packages = os.path.join(edk2, "packages")
        release = edk2_build.unpack_release(archive, packages)
        version = open(os.path.join(edk2, "version")).read().strip()
        print(f"platform test: {os.path.basename(release)} unpacked into {version}'s packages")
        prepared.append((os.path.join(edk2, "src"), packages, version))
    return prepared


def main():
    flashtool, archive, work = (os.path.abspath(a) for a in sys.argv[1:4])
    trees = [os.path.abspath(a) for a in sys.argv[4:6]]
    tool = boot_test.Tool(flashtool, work)
    prepared = prepare_trees(trees, archive, tool)
    callers = {}
    ok = True
    for platform in PLATFORMS:
        src, packages, version = prepared[platform["edk2"]]
        arch = platform["pei"]
        if (platform["edk2"], arch) not in callers:
            callers[platform["edk2"], arch] = edk2_build.build_caller(
                trees[platform["edk2"]], packages, tool.path(f"caller-build-{arch}.log"), arch)
        test_dir = os.path.join(packages, TEST_FILES)
        cases = boot_test.make_cases(tool, returns_pages=platform["third_call_fits"])
        # The platform's key, written into the package as the integration
        # note says.
        shutil.copy(tool.path("key.bin"), os.path.join(packages, PACKAGE, "SigningKey.bin"))
        with open(tool.path("key.fingerprint"), "w") as f:
            f.write(hashlib.sha256(open(tool.path("key.bin"), "rb").read()).hexdigest())
        make_test_files(tool, callers[platform["edk2"], arch], arch, test_dir, cases)
        seconds = build_platform(src, packages, test_dir, platform, tool.path(f"{platform['name']}-build.log"))
        module = platform["build"] or "FlashImageVerifyPeim"
        print(f"platform test: {platform['name']} {platform['target']} built from {version} with {arch}/{module} "
              f"in {seconds:.0f} s")
        fv = os.path.join(src, platform["output"], f"{platform['target']}_GCC5", "FV")
        shutil.copy(os.path.join(fv, "OVMF_CODE.fd"), tool.path("platform-code.fd"))
        for cpu in ("max", "max,-sha-ni"):
            serial = tool.path("serial.log") if platform["build"] else None
            booted = boot_test.boot(tool.path, tool.path("platform-code.fd"), os.path.join(fv, "OVMF_VARS.fd"), cpu,
                                    qemu=platform["qemu"], serial=serial,
                                    name=f"{platform['name']} ({version}) {arch}/{module}",
                                    x64_pei=arch == "X64")
            if booted and platform["build"] == "FlashImageVerifyPeimDiagnostics":
                booted = diagnostics_hold(tool, platform, serial, tool.path("debug.log"))
            ok = booted and ok
        if platform is PLATFORMS[0]:
            ok = wrong_choices_fail(src, packages, test_dir, platform, tool.path("wrong-choice-build.log")) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
