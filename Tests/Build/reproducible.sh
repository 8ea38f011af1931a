#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The release's files are the same bytes wherever the tree is built: the
# tree's sources are copied to another path, built there into a build
# directory of another name, and every file of the package (images, symbols,
# INFs, DEC, headers) is compared with this tree's build; so is the FFS
# file flashtool makes of each default image. The release archive is made
# in both trees, here under umask 022 and there under umask 077, and must be
# the same bytes, its directories 0755 and its files 0644. Skipped (exit 77)
# where the firmware compiler or linker is missing.
# Arguments: FLASHTOOL WORK_DIR
set -uo pipefail
cd "$(dirname "$0")/../.."
flashtool=$1 work=$2
for need in clang lld-link python3 git; do
  command -v "$need" >/dev/null || { echo "reproducibility check skipped: $need is missing"; exit 77; }
done
here=build/firmware
log=$(mktemp)
trap 'rm -f "$log"' EXIT
bash Scripts/build-firmware.sh "$log" "$here" || exit 1

# Another path of another length, and another build directory's name.
rm -rf "$work" && mkdir -p "$work/elsewhere/source-copy"
copy=$work/elsewhere/source-copy
git ls-files --cached --others --exclude-standard -z | while IFS= read -r -d '' name; do
  [ -f "$name" ] && mkdir -p "$copy/$(dirname "$name")" && cp -p "$name" "$copy/$name"
done
(cd "$copy" && umask 077 && bash Scripts/build-firmware.sh "$log" out/other-firmware-build) || exit 1
there=$copy/out/other-firmware-build

status=0
compared=0
while IFS= read -r -d '' file; do
  name=${file#"$here/FlashImageVerifyPkg/"}
  compared=$((compared + 1))
  cmp -s "$file" "$there/FlashImageVerifyPkg/$name" || { echo "not reproducible: $name"; status=1; }
done < <(find "$here/FlashImageVerifyPkg" -type f -print0)
ffs_of() {  # the PEIM file flashtool makes of a build's default image
  "$flashtool" ffs peim --pe32 "$1/FlashImageVerifyPeim.efi" \
    --name "$(sed -n 's/^  FILE_GUID *= //p' "$1/FlashImageVerifyPkg/FlashImageVerifyPeim.inf")" \
    --ui FlashImageVerifyPeim --version-string 1 -o "$2" >/dev/null
}
ffs_of "$here" "$work/here.ffs" && ffs_of "$there" "$work/there.ffs" || exit 1
cmp -s "$work/here.ffs" "$work/there.ffs" || { echo "not reproducible: the PEIM's FFS file"; status=1; }
[ "$compared" -ge 16 ] || { echo "reproducibility check: only $compared package files"; status=1; }

archive_of() {  # the release archive of the tree at $1, built into $2, under umask $3
  (cd "$1" && umask "$3" && bash Scripts/release.sh "$2") | sed -n 's/^release: \([^ ]*\.tar\.gz\) .*/\1/p'
}
here_archive=$(archive_of . "$here" 022) && there_archive=$(archive_of "$copy" out/other-firmware-build 077) || exit 1
if ! cmp -s "$here_archive" "$copy/$there_archive"; then
  echo "not reproducible: the release archive under umask 022 and 077"; status=1
fi
odd_modes=$(tar -tvzf "$here_archive" | awk '($1 ~ /^d/ && $1 != "drwxr-xr-x") || ($1 ~ /^-/ && $1 != "-rw-r--r--")')
[ -z "$odd_modes" ] || { echo "release archive entries of other modes:"; echo "$odd_modes"; status=1; }
[ "$status" -eq 0 ] && echo "reproducible: $compared package files, the PEIM's FFS file and the release archive, built at $here (umask 022) and at $there (umask 077)"
exit "$status"
