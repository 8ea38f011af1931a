#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Configures, builds and tests each preset named on the command line, then
# prints one summary line per preset and a closing total. While a preset's
# tests run, a line says how far they are at least every 30 s; failures
# show as they happen; skipped tests are listed with their reasons
# (Scripts/ctest_summary.py).
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
summary=()
total_passed=0
total_failed=0
total_skipped=0
status=0

for preset in "$@"; do
  echo "=== $preset: configure and build"
  started=$SECONDS
  if ! cmake --preset "$preset" >"build-$preset.log" 2>&1 ||
     ! cmake --build --preset "$preset" -j "$jobs" >>"build-$preset.log" 2>&1; then
    tail -n 60 "build-$preset.log"
    summary+=("$preset: BUILD FAILED (see build-$preset.log)")
    status=1
    continue
  fi
  rm -f "build-$preset.log"
  echo "=== $preset: built in $((SECONDS - started)) s; test"
  junit=$PWD/build/$preset/test-results.xml
  rm -f "$junit"
  ctest --preset "$preset" -j "$jobs" --output-junit "$junit" 2>&1 |
    python3 Scripts/ctest_summary.py progress "$preset"
  result=${PIPESTATUS[0]}
  if [ ! -f "$junit" ]; then
    summary+=("$preset: FAILED (ctest wrote no results)")
    status=1
    continue
  fi
  lines=$(python3 Scripts/ctest_summary.py results "$preset" "$junit")
  counted=$?
  grep -v -E '^[^:]+: [0-9]+ passed' <<<"$lines"
  line=$(tail -n 1 <<<"$lines")
  read -r passed failed skipped < <(sed -E 's/.*: ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped/\1 \2 \3/' <<<"$line")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  total_skipped=$((total_skipped + skipped))
  if [ "$result" -ne 0 ] || [ "$counted" -ne 0 ]; then
    status=1
    summary+=("$line: FAILED")
  else
    summary+=("$line")
  fi
  for platform in boottest; do
    verdicts="build/$preset/$platform/verdicts.txt"
    [ -f "$verdicts" ] || continue
    echo "--- $platform: boots of real PEI cores (every case: $verdicts)"
    grep -E '^(boot|platform) test: .*(cases passed|FAILED)|^CASE .*FAIL' "$verdicts"
  done
done

echo
echo "=== summary"
for line in "${summary[@]}"; do
  echo "$line"
done
echo "test: $total_passed passed, $total_failed failed, $total_skipped skipped"
exit $status
