#!/usr/bin/env bash
# The boot test in a real PI PEI core: builds the module and the caller
# PEIM for IA32, patches a copy of Debian's OVMF with them and boots it under
# QEMU. Skipped (exit 77) when the platform's packages are missing.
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
if ! { cmake --preset firmware && cmake --build --preset firmware; } >"$work/firmware-build.log" 2>&1; then
  tail -n 30 "$work/firmware-build.log"
  exit 1
fi
python3 Firmware/BootTest/boot_test.py "$flashtool" build/firmware "$work" 2>&1 | tee "$work/verdicts.txt"
exit "${PIPESTATUS[0]}"
