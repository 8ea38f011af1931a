#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Runs one fuzz harness for a bounded time: HARNESS SECONDS SEEDS WORKDIR.
# New inputs go to WORKDIR/corpus, findings to WORKDIR/findings; the
# committed seeds are only read. Inputs grow up to 1 MiB (FUZZ_MAX_LEN), and
# an input that takes more than 5 seconds is a finding: work that grows
# faster than the input does shows up as one. Prints the executions and
# coverage reached and exits non-zero on a finding.
set -uo pipefail
harness=$1 seconds=$2 seeds=$3 work=$4
mkdir -p "$work/corpus" "$work/findings"
log="$work/log.txt"
"$harness" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=5 -max_len="${FUZZ_MAX_LEN:-1048576}" -print_final_stats=1 \
  -artifact_prefix="$work/findings/" "$work/corpus" "$seeds" >"$log" 2>&1
status=$?
name=$(basename "$harness")
stats=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
execs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
findings=$(find "$work/findings" -type f | wc -l)
echo "$name: ${execs:-?} executions in ${seconds}s; last: ${stats:-none}; findings: $findings"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  grep -E 'FINDING|ERROR|SUMMARY' "$log" | head -n 20
  exit 1
fi
