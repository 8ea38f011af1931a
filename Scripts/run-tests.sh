#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Configures, builds and tests each preset named on the command line, then
# prints one summary line per preset and a closing total.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
summary=()
total_passed=0
total_failed=0
status=0

for preset in "$@"; do
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >"build-$preset.log" 2>&1 ||
     ! cmake --build --preset "$preset" -j "$jobs" >>"build-$preset.log" 2>&1; then
    tail -n 60 "build-$preset.log"
    summary+=("$preset: BUILD FAILED (see build-$preset.log)")
    status=1
    continue
  fi
  rm -f "build-$preset.log"
  echo "=== $preset: test"
  log=$(mktemp)
  # ctest's own status: the filter's group keeps a grep that prints nothing
  # from replacing it (a `|| true` after the pipeline would).
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log" | { grep -E -v '^ *(Start|[0-9]+/[0-9]+ Test) ' || true; }
  result=${PIPESTATUS[0]}
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -n 1)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  failed=$(sed -E 's/.*, ([0-9]+) tests failed.*/\1/' <<<"$line")
  total=${total:-0}
  failed=${failed:-0}
  passed=$((total - failed))
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  if [ "$result" -ne 0 ] || [ "$total" -eq 0 ] || [ "$failed" -ne 0 ]; then
    status=1
    summary+=("$preset: FAILED ($passed passed, $failed failed)")
  else
    summary+=("$preset: all $passed tests passed")
  fi
  rm -f "$log"
  verdicts="build/$preset/boottest/verdicts.txt"
  if [ -f "$verdicts" ]; then
    echo "--- boot test in the real PEI core:"
    grep -E '^(BOOTTEST|CASE|RESULT|boot test)' "$verdicts"
  fi
done

echo
echo "=== summary"
for line in "${summary[@]}"; do
  echo "$line"
done
echo "test: $total_passed passed, $total_failed failed"
exit $status
