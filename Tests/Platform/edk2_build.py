#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""EDK2 on the tests' side: the release archive unpacked as a platform
unpacks it, and the tests' caller PEIM (FlashImageVerifyTestPkg) built with
EDK2's own build from the shipped package's DEC and C header.

EDK2_DIR holds Debian's edk2 source tree with BaseTools built (src, see
Scripts/edk2-setup.sh).
"""
import os
import shutil
import subprocess
import tarfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = "FlashImageVerifyPkg"


def unpack_release(archive, packages_dir):
    """The archive's FlashImageVerifyPkg in packages_dir (replacing one
    there), its files checked against the archive's SHA256SUMS. Returns the
    release directory the archive held."""
    os.makedirs(packages_dir, exist_ok=True)
    with tarfile.open(archive) as tar:
        top = tar.getnames()[0].split("/")[0]
        shutil.rmtree(os.path.join(packages_dir, top), ignore_errors=True)
        tar.extractall(packages_dir)
    release = os.path.join(packages_dir, top)
    subprocess.run(["sha256sum", "--quiet", "-c", "SHA256SUMS"], cwd=release, check=True)
    target = os.path.join(packages_dir, PACKAGE)
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(os.path.join(release, PACKAGE), target)
    return release


def environment(src, *package_paths):
    return dict(os.environ, WORKSPACE=src, PACKAGES_PATH=":".join((src,) + package_paths),
                EDK_TOOLS_PATH=os.path.join(src, "BaseTools"))


def run_build(src, arguments, env, log_path, must_succeed=True):
    """EDK2's build as a platform runs it; its time in seconds, or None when
    it failed and need not succeed."""
    command = f". ./edksetup.sh >/dev/null && build {' '.join(arguments)} -n {os.cpu_count() or 1}"
    started = time.monotonic()
    with open(log_path, "w") as log:
        result = subprocess.run(["bash", "-c", command], cwd=src, env=env, stdout=log, stderr=subprocess.STDOUT)
    if result.returncode != 0 and not must_succeed:
        return None
    if result.returncode != 0:
        print(open(log_path).read()[-3000:])
        raise SystemExit(f"EDK2 build failed (see {log_path})")
    return time.monotonic() - started


def build_caller(edk2, packages_dir, log_path, arch="IA32"):
    """The caller PEIM for `arch` (IA32 or X64), built from C through the
    shipped package in packages_dir. Returns its .efi."""
    src = os.path.join(edk2, "src")
    env = environment(src, packages_dir, HERE)
    run_build(src, ["-p", "FlashImageVerifyTestPkg/FlashImageVerifyTestPkg.dsc", "-a", arch, "-t", "GCC5",
                    "-b", "RELEASE"], env, log_path)
    return os.path.join(src, "Build", "FlashImageVerifyTest", "RELEASE_GCC5", arch, "BootTestCallerPeim.efi")
