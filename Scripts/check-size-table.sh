#!/usr/bin/env bash
# Builds the firmware image and compares its size table with the README's
# (written by `make firmware`), so that the figures there are never stale.
# Skipped (exit 77) where the firmware compiler or linker is missing.
set -uo pipefail
cd "$(dirname "$0")/.."
for need in clang lld-link python3; do
  command -v "$need" >/dev/null || { echo "size table check skipped: $need is missing"; exit 77; }
done
log=$(mktemp)
if ! { cmake --preset firmware && cmake --build --preset firmware; } >"$log" 2>&1; then
  tail -n 30 "$log"
  rm -f "$log"
  exit 1
fi
rm -f "$log"
image=build/firmware/FlashImageVerifyPeim
python3 Scripts/size_report.py "$image.efi" "$image.map" build/firmware --readme README.md --check
