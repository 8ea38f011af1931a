#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# make release: the archive a platform drops into its tree,
# build/release/FlashImageVerify-VERSION.tar.gz, holding
#   FlashImageVerifyPkg/   the EDK2 package (DEC, C headers, an INF with the
#                          IA32 and X64 images, dependency expression and symbols of each
#                          build, the FDF lines and rule)
#   SHA256SUMS             of every other file in the archive
#   FIGURES.md             the images' SHA-256 and sizes, the stack depth
#   LICENSE, CHANGELOG.md, INTEGRATION.md, SECURITY.md
# The firmware is built as make firmware builds it; the archive is written
# reproducibly (sorted names, fixed times and owners, gzip without a name or
# time), so that two builds of one tree give the same bytes.
# Arguments: [FIRMWARE_BUILD_DIR] (default build/firmware)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/firmware}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
bash Scripts/build-firmware.sh "$log" "$build"
version=$(sed -n 's/^  VERSION_STRING = //p' "$build/FlashImageVerifyPkg/FlashImageVerifyPeim.inf")
name=FlashImageVerify-$version
stage=build/release/$name
rm -rf "$stage" && mkdir -p "$stage"
cp -r "$build/FlashImageVerifyPkg" "$stage/"
cp LICENSE CHANGELOG.md Package/INTEGRATION.md SECURITY.md "$stage/"
# The published figures (hashes, sizes, stack), checked against the staged files.
python3 Scripts/release_figures.py "$build" "$stage"
(cd "$stage" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum > SHA256SUMS)
# Fixed modes, whatever the umask the files were made under: directories
# 0755, every file 0644 (nothing in the package runs on the host).
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
archive=build/release/$name.tar.gz
tar --sort=name --mtime='2026-01-01 00:00:00 UTC' --owner=0 --group=0 --numeric-owner \
    -C build/release -cf - "$name" | gzip -n -9 > "$archive"
echo "release: $archive ($(stat -c %s "$archive") bytes), SHA-256 $(sha256sum "$archive" | cut -d' ' -f1)"
grep -E "(IA32|X64)/FlashImageVerifyPeim[A-Za-z]*\.efi$" "$stage/SHA256SUMS" | sed 's/^/release: /'
