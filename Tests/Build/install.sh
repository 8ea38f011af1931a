#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# flashtool as it is installed: cmake --install into a fresh prefix puts
# exactly the tool and its manual page there, and the installed tool runs;
# cpack makes a Debian package holding the same two files. Skipped (exit
# 77) where cpack or dpkg-deb (with dpkg-shlibdeps) is missing.
# Arguments: BUILD_DIR WORK_DIR
set -uo pipefail
build=$1 work=$2
for need in cpack dpkg-deb dpkg-shlibdeps python3; do
  command -v "$need" >/dev/null || { echo "install check skipped: $need is missing"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work"
fail() { echo "install check: $*"; exit 1; }
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || fail "cmake --install failed"
installed=$(cd "$work/prefix" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
[ "$installed" = "./bin/flashtool ./share/man/man1/flashtool.1.gz " ] || fail "installed: $installed"
"$work/prefix/bin/flashtool" --version | grep -q '^flashtool ' || fail "the installed tool does not run"
python3 -c "import gzip,sys; t = gzip.open(sys.argv[1]).read().decode(); \
sys.exit(0 if t.startswith('.TH FLASHTOOL 1') and '.SS sign' in t and '--expect-fingerprint' in t else 1)" \
  "$work/prefix/share/man/man1/flashtool.1.gz" || fail "the manual page lacks the commands"
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || fail "cpack failed (see $work/cpack.log)"
deb=$(ls "$work"/package/flashtool_*.deb) || fail "no package written"
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | LC_ALL=C sort | tr '\n' ' ')
[ "$contents" = "./usr/bin/flashtool ./usr/share/man/man1/flashtool.1.gz " ] || fail "package holds: $contents"
dpkg-deb -f "$deb" Depends | grep -q libssl3 || fail "the package does not depend on libssl3"
echo "installed: bin/flashtool and its manual page; packaged: $(basename "$deb")"
