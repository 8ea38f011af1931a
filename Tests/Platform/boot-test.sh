#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The boot test in a real PI PEI core: the release archive's modules (make
# release), a caller PEIM built from C with EDK2's build through the
# archive's package, Debian's OVMF for IA32 and for X64 PEI patched with
# them and booted under QEMU (Tests/Platform/boot_test.py). Skipped (exit 77) when the platform's
# packages or EDK2's source are missing.
# Arguments: FLASHTOOL WORK_DIR [RUNNING_FIRMWARE_CASES]
set -uo pipefail
cd "$(dirname "$0")/../.."
flashtool=$1 work=$2 cases=${3:-}
for need in clang lld-link qemu-system-i386 qemu-system-x86_64 python3; do
  command -v "$need" >/dev/null || { echo "boot test skipped: $need is missing"; exit 77; }
done
for file in /usr/share/OVMF/OVMF32_CODE_4M.secboot.fd /usr/share/OVMF/OVMF32_VARS_4M.fd \
            /usr/share/OVMF/OVMF_CODE.secboot.fd /usr/share/OVMF/OVMF_VARS.fd; do
  [ -f "$file" ] || { echo "boot test skipped: $file is missing"; exit 77; }
done
bash Scripts/edk2-setup.sh
setup=$?
[ "$setup" -eq 0 ] || exit "$setup"
mkdir -p "$work"
release=$(bash Scripts/release.sh build/firmware) || { echo "$release"; exit 1; }
echo "$release" | tee "$work/verdicts.txt"
archive=$(echo "$release" | sed -n 's/^release: \([^ ]*\.tar\.gz\) .*/\1/p')
python3 Tests/Platform/boot_test.py "$flashtool" "$archive" "$work/run" build/edk2 $cases 2>&1 | tee -a "$work/verdicts.txt"
exit "${PIPESTATUS[0]}"
