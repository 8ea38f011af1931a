#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The tests with EDK2 from source (Scripts/edk2-setup.sh), on the module as
# the firmware build makes it:
#   tools     EDK2's BaseTools as oracles for flashtool's files and volumes
#             (Tests/Platform/edk2_tools_test.py);
#   platform  OVMF built with the release archive's package taken in
#             through its FDF lines, then booted: IA32, and IA32 PEI with
#             X64 DXE, from bookworm's EDK2 (2022.11); X64, and IA32 again,
#             from trixie's (2025.02) (Tests/Platform/platform_test.py).
# Skipped (exit 77) when EDK2's source, its build tools or the platform's
# packages cannot be had.
# Arguments: tools|platform FLASHTOOL WORK_DIR
set -uo pipefail
cd "$(dirname "$0")/../.."
mode=$1 flashtool=$2 work=$3
needs=(clang lld-link python3)
[ "$mode" = platform ] && needs+=(qemu-system-i386 qemu-system-x86_64)
for need in "${needs[@]}"; do
  command -v "$need" >/dev/null || { echo "edk2 $mode test skipped: $need is missing"; exit 77; }
done
bash Scripts/edk2-setup.sh
setup=$?
[ "$setup" -eq 0 ] || exit "$setup"
if [ "$mode" = platform ]; then
  bash Scripts/edk2-setup.sh trixie
  setup=$?
  [ "$setup" -eq 0 ] || exit "$setup"
fi
mkdir -p "$work"
bash Scripts/build-firmware.sh "$work/firmware-build.log" || exit 1
case $mode in
  tools) python3 Tests/Platform/edk2_tools_test.py "$flashtool" build/firmware "$work" \
           build/edk2/src/BaseTools/Source/C/bin ;;
  platform)
    # What ships is what is tested: the release archive, unpacked.
    release=$(bash Scripts/release.sh build/firmware) || { echo "$release"; exit 1; }
    echo "$release"
    archive=$(echo "$release" | sed -n 's/^release: \([^ ]*\.tar\.gz\) .*/\1/p')
    python3 Tests/Platform/platform_test.py "$flashtool" "$archive" "$work" build/edk2 build/edk2-trixie 2>&1 |
      tee "$work/verdicts.txt"
    exit "${PIPESTATUS[0]}" ;;
  *) echo "edk2-test.sh: unknown mode $mode" >&2; exit 64 ;;
esac
