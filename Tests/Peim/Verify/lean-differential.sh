#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The lean build's service against the default's on the same generated
# buffers: both programs (VerdictsOfGeneratedBuffers.cpp, one linked with
# each build's code) print a line per buffer with both forms' statuses, and
# every line must be the same.
# Usage: lean-differential.sh DEFAULT_PROGRAM LEAN_PROGRAM WORK_DIR EXPONENT COUNT
set -euo pipefail
default=$1 lean=$2 work=$3 exponent=$4 count=$5
mkdir -p "$work"
for key in key other; do
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 \
    -pkeyopt "rsa_keygen_pubexp:$exponent" -out "$work/$key.pem" 2>/dev/null
done
seed=$((RANDOM * 32768 + RANDOM))
"$default" "$work/key.pem" "$work/other.pem" "$seed" "$count" >"$work/default.txt" 2>/dev/null
"$lean" "$work/key.pem" "$work/other.pem" "$seed" "$count" >"$work/lean.txt" 2>"$work/lean-pool.txt"
if ! diff "$work/default.txt" "$work/lean.txt" >"$work/differences.txt"; then
  echo "lean differential: the builds disagree (seed $seed):"
  head -n 20 "$work/differences.txt"
  exit 1
fi
echo "lean differential: $count buffers (seed $seed), the same verdicts from both builds:"
awk '{print $2}' "$work/default.txt" | sort | uniq -c
awk '{ if ($3 > bytes) bytes = $3; if ($5 > allocations) allocations = $5 }
     END { printf "the lean in-place call took at most %d pool bytes in %d allocations\n", bytes, allocations }' \
  "$work/lean-pool.txt"
