#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# EDK2 as an oracle and a test platform: Debian's edk2 source package of a
# suite, fetched with apt-get source with Debian's patches applied, and its
# BaseTools built:
#   edk2-setup.sh           bookworm's (2022.11, the one its ovmf-ia32 package
#                           is built from) into build/edk2/src
#   edk2-setup.sh trixie    trixie's (2025.02) into build/edk2-trixie/src
# Both are done once and kept in the build tree. Exit 77, with the reason,
# when the source package or the tools to build it cannot be had.
set -uo pipefail
cd "$(dirname "$0")/.."
suite=${1:-bookworm}
case "$suite" in
  bookworm) dest=build/edk2 ;;
  trixie) dest=build/edk2-trixie ;;
  *) echo "edk2-setup.sh: unknown suite '$suite' (bookworm or trixie)" >&2; exit 2 ;;
esac
src=$dest/src
done_stamp=$dest/basetools.built
[ -f "$done_stamp" ] && exit 0

skip() {
  echo "edk2: skipped: $*" >&2
  exit 77
}
for need in apt-get dpkg-source make gcc g++ nasm iasl python3; do
  command -v "$need" >/dev/null || skip "$need is missing (the bootstrap installs it)"
done
mkdir -p "$dest"
log=$dest/setup.log
if [ ! -d "$src/BaseTools" ]; then
  rm -rf "$dest/fetch" && mkdir -p "$dest/fetch"
  if ! (cd "$dest/fetch" && apt-get source -qq "edk2/$suite") >"$log" 2>&1; then
    tail -n 5 "$log" >&2
    skip "apt-get source edk2/$suite failed: it needs a deb-src entry for $suite in the distribution's archive, which the bootstrap writes when run as root"
  fi
  fetched=$(find "$dest/fetch" -mindepth 1 -maxdepth 1 -type d -name 'edk2-*' | head -n 1)
  [ -n "$fetched" ] || skip "apt-get source edk2 left no source tree"
  rm -rf "$src" && mv "$fetched" "$src"
  find "$dest/fetch" -maxdepth 1 -name 'edk2_*.dsc' -exec basename {} .dsc \; >"$dest/version"
  rm -rf "$dest/fetch"
fi
echo "edk2: building BaseTools of $(cat "$dest/version" 2>/dev/null)"
# BaseTools' tests run with $(PYTHON_COMMAND), `python` unless told.
if ! make -C "$src/BaseTools" -j "$(nproc)" PYTHON_COMMAND=python3 >"$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "edk2: BaseTools failed to build (see $log)" >&2
  exit 1
fi
touch "$done_stamp"
