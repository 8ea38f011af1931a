#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The module in a platform build: OVMF for IA32 built from EDK2's source
with the module taken in through our INF and FDF lines, and our boot-test
caller and verdict cases beside it, then booted under QEMU.

Usage: platform_test.py FLASHTOOL FIRMWARE_BUILD_DIR WORK_DIR EDK2_DIR

EDK2_DIR holds the source tree (src, with BaseTools built: see
Scripts/edk2-setup.sh). The platform's own files stay as they are: the
build reads a copy of its FDF with our !include lines added, and our files
come from a package directory on PACKAGES_PATH. The module is dispatched by
the PEI core through the dependency expression in its INF (TRUE), without
an a-priori entry. Exit status 0 only when every verdict case passes, on a
processor with the SHA extensions and with them masked.
"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boot_test  # noqa: E402  (the verdict cases and the QEMU boot)

# The package a platform takes in, as the tree holds it.
PACKAGE_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Package")
PACKAGE = "FlashImageVerifyPkg"
PLATFORM_DSC = "OvmfPkg/OvmfPkgIa32.dsc"
PLATFORM_FDF = "OvmfPkg/OvmfPkgIa32.fdf"
DERIVED_FDF = "OvmfPkg/OvmfPkgIa32FlashImageVerify.fdf"
# Debian's own build flags for its OVMF IA32 image.
BUILD_FLAGS = ["-a", "IA32", "-t", "GCC5", "-b", "RELEASE", "-DFD_SIZE_4MB", "-DSECURE_BOOT_ENABLE=TRUE",
               "-DSMM_REQUIRE=TRUE"]
OUTPUT = "Build/OvmfIa32/RELEASE_GCC5/FV"

# Where our lines go in the platform's FDF: after these lines, in order.
PEI_ANCHOR = "!include OvmfPkg/OvmfTpmPei.fdf.inc\n"
DXE_ANCHOR = "INF  MdeModulePkg/Core/Dxe/DxeMain.inf\n"

CALLER_INF = """[Defines]
  INF_VERSION    = 0x00010005
  BASE_NAME      = BootTestCallerPeim
  FILE_GUID      = {guid}
  MODULE_TYPE    = PEIM
  VERSION_STRING = 1.0

[Binaries.IA32]
  PE32|BootTestCallerPeim.efi|*
  PEI_DEPEX|BootTestCallerPeim.depex|*
"""


def raw_file(guid, path):
    return f"FILE RAW = {guid} {{\n  {PACKAGE}/{path}\n}}\n"


def make_package(tool, firmware_dir, package_dir, cases):
    """Our package: the module's INF, binaries and FDF lines as a platform
    takes them in, and the test's caller and cases."""
    shutil.rmtree(package_dir, ignore_errors=True)
    os.makedirs(os.path.join(package_dir, "Cases"))
    for name in ("FlashImageVerifyPeim.inf", "FlashImageVerify.fdf.inc", "BinaryPeimRule.fdf.inc"):
        shutil.copy(os.path.join(PACKAGE_SOURCE, name), package_dir)
    shutil.copy(os.path.join(firmware_dir, "FlashImageVerifyPeim.efi"), package_dir)
    tool("ffs", "depex", "-o", os.path.join(package_dir, "FlashImageVerifyPeim.depex"))
    shutil.copy(tool.path("key.bin"), os.path.join(package_dir, "SigningKey.bin"))
    # The caller: after our PPI and permanent memory.
    shutil.copy(os.path.join(firmware_dir, "BootTestCallerPeim.efi"), package_dir)
    tool("ffs", "depex", "--ppi", boot_test.VERIFY_PPI_GUID, "--ppi", boot_test.MEMORY_DISCOVERED_PPI_GUID,
         "-o", os.path.join(package_dir, "BootTestCallerPeim.depex"))
    with open(os.path.join(package_dir, "BootTestCallerPeim.inf"), "w") as f:
        f.write(CALLER_INF.format(guid=boot_test.CALLER_GUID))
    pei = [f"INF  {PACKAGE}/BootTestCallerPeim.inf\n"]
    shutil.copy(tool.path("generated-case.bin"), os.path.join(package_dir, "Cases", "generated.bin"))
    pei.append(raw_file(boot_test.GENERATED_CASE_GUID, "Cases/generated.bin"))
    dxe = []
    for number, (name, expected, buffer, to_dxe) in enumerate(cases):
        with open(os.path.join(package_dir, "Cases", f"{name}.bin"), "wb") as f:
            f.write(boot_test.case_contents(name, expected, buffer))
        (dxe if to_dxe else pei).append(raw_file(boot_test.case_guid(number), f"Cases/{name}.bin"))
    with open(os.path.join(package_dir, "BootTestPei.fdf.inc"), "w") as f:
        f.writelines(pei)
    with open(os.path.join(package_dir, "BootTestDxe.fdf.inc"), "w") as f:
        f.writelines(dxe)


def derive_fdf(src):
    """The platform's FDF with our !include lines: the module's lines and
    the test's files in PEIFV, the large case in DXEFV, the binary PEIM
    rule at the end."""
    text = open(os.path.join(src, PLATFORM_FDF)).read()
    for anchor in (PEI_ANCHOR, DXE_ANCHOR):
        assert text.count(anchor) == 1, f"{PLATFORM_FDF} no longer holds {anchor.strip()!r} once"
    text = text.replace(PEI_ANCHOR, PEI_ANCHOR + f"!include {PACKAGE}/FlashImageVerify.fdf.inc\n"
                        f"!include {PACKAGE}/BootTestPei.fdf.inc\n")
    text = text.replace(DXE_ANCHOR, DXE_ANCHOR + f"!include {PACKAGE}/BootTestDxe.fdf.inc\n")
    text += f"\n!include {PACKAGE}/BinaryPeimRule.fdf.inc\n"
    with open(os.path.join(src, DERIVED_FDF), "w") as f:
        f.write(text)


def build(src, packages, log_path):
    """EDK2's build, as a platform runs it; its time in seconds."""
    command = (f". ./edksetup.sh >/dev/null && build -p {PLATFORM_DSC} -f {DERIVED_FDF} "
               f"{' '.join(BUILD_FLAGS)} -n {os.cpu_count() or 1}")
    environment = dict(os.environ, WORKSPACE=src, PACKAGES_PATH=f"{src}:{packages}",
                       EDK_TOOLS_PATH=os.path.join(src, "BaseTools"))
    started = time.monotonic()
    with open(log_path, "w") as log:
        result = subprocess.run(["bash", "-c", command], cwd=src, env=environment, stdout=log, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        print(open(log_path).read()[-3000:])
        raise SystemExit(f"platform test: the OVMF build failed (see {log_path})")
    return time.monotonic() - started


def main():
    flashtool, firmware_dir, work, edk2 = (os.path.abspath(a) for a in sys.argv[1:5])
    src, packages = os.path.join(edk2, "src"), os.path.join(edk2, "packages")
    tool = boot_test.Tool(flashtool, work)
    cases = boot_test.make_cases(tool, returns_pages=False)
    make_package(tool, firmware_dir, os.path.join(packages, PACKAGE), cases)
    derive_fdf(src)
    seconds = build(src, packages, tool.path("platform-build.log"))
    print(f"platform test: OVMF IA32 built from {open(os.path.join(edk2, 'version')).read().strip()} "
          f"with the module in {seconds:.0f} s")
    code, variables = os.path.join(src, OUTPUT, "OVMF_CODE.fd"), os.path.join(src, OUTPUT, "OVMF_VARS.fd")
    shutil.copy(code, tool.path("platform-code.fd"))
    ok = True
    for cpu in ("max", "max,-sha-ni"):
        started = time.monotonic()
        ok = boot_test.boot(tool.path, tool.path("platform-code.fd"), variables, cpu) and ok
        print(f"platform test: boot with -cpu {cpu} took {time.monotonic() - started:.0f} s")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
