#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# make check: the 64-bit host build and its unit tests (CTest label `unit`),
# for the edit-test cycle; make test stays the whole gate. The last lines
# say what passed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
log=build-check.log
if ! { cmake --preset host64 && cmake --build --preset host64 -j "$jobs"; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "check: BUILD FAILED (see $log)"
  exit 1
fi
rm -f "$log"
ctest --preset host64 -L unit -j "$jobs" 2>&1 | grep -E -v '^ *(Start|[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed)'
