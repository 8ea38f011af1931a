#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# make check: the edit-test cycle on the 64-bit host build; make test stays
# the whole gate. Builds only the test programs it runs (and flashtool for
# the tool's tests), then runs their cases, the slow ones left out:
#   make check                           every part's unit cases
#   make check PART=Peim/Layout          one part's own tests (a folder, or
#                                        a file in it or in its tests'
#                                        folder); several with commas
#   make check PART=Crypto/BigNum REACH=1
#                                        every test program that links the
#                                        part: what a change there reaches
#   make check SLOW=1                    with the slow cases too
# The parts are the CTest labels Tests/CMakeLists.txt gives each program.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
build=build/host64
log=build-check.log
part=${PART:-} reach=${REACH:-} slow=${SLOW:-}
# Configure once; later builds reconfigure when a CMakeLists.txt changes.
if [ ! -f "$build/CMakeCache.txt" ] && ! cmake --preset host64 >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "check: CONFIGURE FAILED (see $log)"
  exit 1
fi
# A part named by a path: its folder, the tests' mirror folded onto it.
part_of() {
  sed -E -e 's|^\./||' -e 's|^Tests/||' <<<"$1" |
    sed -E -n -e 's@^((Crypto|Peim)/[^/]+)(/.*)?$@\1@p' -e 't' -e 's@^([^/]+)(/.*)?$@\1@p'
}
labels=""
if [ -n "$part" ]; then
  IFS=, read -r -a requested <<<"$part"
  for each in "${requested[@]}"; do
    labels+="${labels:+|}$(part_of "$each")"
  done
  prefix=${reach:+reach:}
  label_regex="^${prefix}(${labels})\$"
else
  label_regex='^unit$'
fi
[ -f "$build/check-parts.txt" ] || cmake --preset host64 >"$log" 2>&1
# The programs that carry the labels (check-parts.txt: part, program,
# reached parts), and flashtool where the tool's tests run.
if [ -n "$part" ]; then
  field=$([ -n "$reach" ] && echo 3 || echo 1)
  targets=$(awk -v field="$field" -v want="$labels" '
    BEGIN { n = split(want, parts, "|") }
    { for (i = 1; i <= n; i++) {
        if (field == 1 && $1 == parts[i]) print $2
        if (field == 3 && index(";" $3 ";", ";reach:" parts[i] ";")) print $2 } }' \
    "$build/check-parts.txt" | sort -u)
else
  targets=$(awk '{ print $2 }' "$build/check-parts.txt" | sort -u)
fi
if [ -z "$targets" ]; then
  echo "check: no tests for PART=$part (parts: $(awk '{ print $1 }' "$build/check-parts.txt" | sort -u | tr '\n' ' '))"
  exit 64
fi
grep -qx FlashToolTests <<<"$targets" && targets+=$'\nflashtool'
# shellcheck disable=SC2086
if ! cmake --build "$build" -j "$jobs" --target $targets >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "check: BUILD FAILED (see $log)"
  exit 1
fi
rm -f "$log"
exclude=()
[ -n "$slow" ] || exclude=(-LE '^slow$')
ctest --test-dir "$build" -L "$label_regex" "${exclude[@]}" -j "$jobs" --output-on-failure 2>&1 |
  grep -E -v '^ *(Start|[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed)|^(Label Time Summary:|Total Test time|Internal ctest|[A-Za-z:/]+ += )' |
  grep -v -E '^$'
exit "${PIPESTATUS[0]}"
