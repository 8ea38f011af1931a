#!/usr/bin/env bash
# The module in a platform build: OVMF for IA32 built from EDK2's source
# with the module taken in through its INF and FDF lines, then booted under
# QEMU (Firmware/Edk2/platform_test.py). Skipped (exit 77) when EDK2's
# source, its build tools or the platform's packages cannot be had.
# Arguments: FLASHTOOL WORK_DIR
set -uo pipefail
cd "$(dirname "$0")/.."
flashtool=$1 work=$2
for need in clang lld-link qemu-system-i386 python3; do
  command -v "$need" >/dev/null || { echo "platform test skipped: $need is missing"; exit 77; }
done
bash Scripts/edk2-setup.sh
setup=$?
[ "$setup" -eq 0 ] || exit "$setup"
mkdir -p "$work"
if ! { cmake --preset firmware && cmake --build --preset firmware; } >"$work/firmware-build.log" 2>&1; then
  tail -n 30 "$work/firmware-build.log"
  exit 1
fi
python3 Firmware/Edk2/platform_test.py "$flashtool" build/firmware "$work" build/edk2
