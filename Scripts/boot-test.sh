#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The boot test in a real PI PEI core: builds the module and the caller
# PEIM for IA32, patches a copy of Debian's OVMF with them and boots it under
# QEMU, once for the module as configured by default and once built with
# FIV_RETURN_BACKUP_PAGES. Skipped (exit 77) when the platform's packages
# are missing.
# Arguments: FLASHTOOL WORK_DIR
set -uo pipefail
cd "$(dirname "$0")/.."
flashtool=$1 work=$2
for need in clang lld-link qemu-system-i386 python3; do
  command -v "$need" >/dev/null || { echo "boot test skipped: $need is missing"; exit 77; }
done
for file in /usr/share/OVMF/OVMF32_CODE_4M.secboot.fd /usr/share/OVMF/OVMF32_VARS_4M.fd; do
  [ -f "$file" ] || { echo "boot test skipped: $file is missing"; exit 77; }
done
mkdir -p "$work"
: >"$work/verdicts.txt"
status=0
# variant: build directory, configure options, boot test options
for variant in "firmware||" "firmware-returning|-DFIV_RETURN_BACKUP_PAGES=ON|--returns-backup-pages"; do
  IFS='|' read -r dir configure options <<<"$variant"
  echo "boot test: module from build/$dir ${configure:-(default options)}" | tee -a "$work/verdicts.txt"
  # shellcheck disable=SC2086  # the options are words
  bash Scripts/build-firmware.sh "$work/$dir-build.log" "build/$dir" $configure || exit 1
  # shellcheck disable=SC2086
  python3 Tests/Platform/boot_test.py "$flashtool" "build/$dir" "$work/$dir" $options 2>&1 |
    tee -a "$work/verdicts.txt"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
done
exit "$status"
