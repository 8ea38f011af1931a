#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Every configure preset builds, in parallel, from a clean copy of the tree
# (the files git knows, as a fresh clone has them): those that make test
# builds anyway (host64, host32, asan, fuzz32) are left out, every other
# one in CMakePresets.json is configured and built with -j there. Then one
# benchmark of each benchmark program of host64, host32 and the copy's
# fwcc32 runs for a moment, as make bench would run them all, and the
# instruction count in OVMF's PEI core runs its first case (where QEMU and
# OVMF are).
# Arguments: WORK_DIR
set -uo pipefail
cd "$(dirname "$0")/../.."
work=$1
tested_elsewhere=" host64 host32 asan fuzz32 "
rm -rf "$work" && mkdir -p "$work/tree"
copy=$work/tree
git ls-files --cached --others --exclude-standard -z | while IFS= read -r -d '' name; do
  [ -f "$name" ] && mkdir -p "$copy/$(dirname "$name")" && cp -p "$name" "$copy/$name"
done
presets=$(python3 -c "import json; print(' '.join(p['name'] for p in json.load(open('CMakePresets.json'))['configurePresets'] if not p.get('hidden')))")
status=0
for preset in $presets; do
  [[ "$tested_elsewhere" == *" $preset "* ]] && continue
  started=$SECONDS
  if (cd "$copy" && cmake --preset "$preset" && cmake --build "build/$preset" -j "$(nproc)") \
       >"$work/$preset.log" 2>&1; then
    echo "preset $preset: built in parallel from a clean copy in $((SECONDS - started)) s"
  else
    tail -n 30 "$work/$preset.log"
    echo "preset $preset: FAILED to build (see $work/$preset.log)"
    status=1
  fi
done
# One benchmark of each program, briefly.
for program in build/host64/Bench/*_bench build/host32/Bench/*_bench "$copy"/build/fwcc32/Bench/*_bench; do
  [ -x "$program" ] || continue
  first=$("$program" --benchmark_list_tests 2>/dev/null | grep -v -E "^(===|$)" | head -n 1)
  if [ -z "$first" ]; then
    echo "benchmark $program: lists no benchmark"; status=1; continue
  fi
  if "$program" --benchmark_filter="^${first}\$" --benchmark_min_time=0.01 >"$work/bench.log" 2>&1; then
    echo "benchmark $(basename "$program") ($program): $first ran"
  else
    tail -n 20 "$work/bench.log"
    echo "benchmark $program: $first FAILED"; status=1
  fi
done
if command -v qemu-system-i386 >/dev/null && [ -f /usr/share/OVMF/OVMF32_CODE_4M.secboot.fd ]; then
  if python3 Bench/Firmware/firmware_bench.py build/host64/Tools/flashtool "$copy/build/firmware" \
       "$work/firmware-bench" --quick >"$work/firmware-bench.log" 2>&1; then
    echo "firmware bench: $(grep -m1 '^rsa2048' "$work/firmware-bench.log")"
  else
    tail -n 20 "$work/firmware-bench.log"
    echo "firmware bench: FAILED"; status=1
  fi
else
  echo "firmware bench: not run here (no QEMU or OVMF); the boot test says why"
fi
exit "$status"
