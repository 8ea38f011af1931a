#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Builds the firmware images and checks them from outside: flashtool
# pecheck against llvm-readobj on every image, IA32 (PE32) and X64 (PE32+).
# Skipped (exit 77) where the firmware compiler, linker or llvm-readobj is
# missing.
# Arguments: FLASHTOOL
set -uo pipefail
cd "$(dirname "$0")/../.."
flashtool=$1
for need in clang lld-link llvm-readobj python3; do
  command -v "$need" >/dev/null || { echo "firmware image check skipped: $need is missing"; exit 77; }
done
log=$(mktemp)
bash Scripts/build-firmware.sh "$log"
built=$?
rm -f "$log"
[ "$built" -eq 0 ] || exit 1
status=0
python3 Tests/Platform/pe_agreement.py "$flashtool" build/firmware/FlashImageVerifyPkg/IA32/*.efi \
  build/firmware/FlashImageVerifyPkg/X64/*.efi build/firmware/BenchPeim.efi build/firmware/X64/BenchPeim.efi || status=1
exit "$status"
