#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# make fuzz: builds the Clang sanitizer configuration and runs every harness
# for FUZZ_SECONDS seconds (default 180), all at once, keeping their corpora
# under build/fuzz/ between runs.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-180}
cmake --preset asan >/dev/null && cmake --build --preset asan -j "$(nproc)" >/dev/null || exit 1
status=0
pids=()
for corpus in layout blank keysearch firmware verify hash bignum rsa; do
  name=fuzz_$corpus
  bash Tests/Fuzz/fuzz-run.sh "build/asan/Tests/Fuzz/$name" "$seconds" "Tests/Fuzz/corpus/$corpus" "build/fuzz/$corpus" \
    > "build/fuzz-$corpus.txt" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
cat build/fuzz-*.txt
exit $status
