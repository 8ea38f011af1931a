#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Builds the benchmarks for the 64-bit and the 32-bit host (GCC) and for the
# module built as the firmware compiler builds it (preset fwcc32: clang's
# -O2 -march=i686 -mno-sse -mno-mmx code, on Linux i686) and runs each
# program; every program runs itself with OpenSSL as installed and with
# OpenSSL restricted to integer code, and ends with a table of ratios.
# Extra arguments go to every benchmark program (for example
# --benchmark_filter=Sha256). Without arguments each benchmark runs three
# times, the repetitions of all the program's benchmarks in random order so
# that ours and the reference's alternate, and the table shows the medians:
# this machine is shared, and its load changes from minute to minute.
# A preset that does not build, or a program that fails, is reported and
# the others still run; the exit status is 1 when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
if [ "$#" -eq 0 ]; then
  set -- --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
fi
failed=()
for preset in host64 host32 fwcc32; do
  log=build/bench-$preset.log
  mkdir -p build
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$(nproc)"; } >"$log" 2>&1; then
    tail -n 30 "$log"
    failed+=("$preset: the build failed (see $log)")
    continue
  fi
  for program in build/"$preset"/Bench/*_bench; do
    echo
    echo "##### $preset: $(basename "$program")"
    "$program" "$@" || failed+=("$preset: $(basename "$program") failed")
  done
done

# The module in a real PEI core, its cost counted in guest instructions
# beside the peer's (Bench/Firmware/firmware_bench.py: the peer is built
# into OVMF from EDK2's source, which Scripts/edk2-setup.sh fetches once):
# run where QEMU and OVMF are, unless FIV_BENCH_FIRMWARE=0.
if [ "${FIV_BENCH_FIRMWARE:-1}" != 0 ] && command -v qemu-system-i386 >/dev/null &&
   [ -f /usr/share/OVMF/OVMF32_CODE_4M.secboot.fd ]; then
  echo
  echo "##### firmware: the module in OVMF's PEI core, in instructions, beside the peer"
  edk2=()
  if bash Scripts/edk2-setup.sh; then
    edk2=(--edk2 build/edk2)
  else
    echo "firmware: no EDK2 source tree, so no peer (Scripts/edk2-setup.sh said why)"
  fi
  # The X64 images too, in Debian's OVMF for X64 PEI, where it is installed.
  x64=()
  if command -v qemu-system-x86_64 >/dev/null && [ -f /usr/share/OVMF/OVMF_CODE.secboot.fd ]; then
    x64=(--x64)
  fi
  if bash Scripts/build-firmware.sh build/firmware-bench.log build/firmware; then
    python3 Bench/Firmware/firmware_bench.py build/host64/Tools/flashtool build/firmware build/bench-firmware \
      "${edk2[@]}" "${x64[@]}" || failed+=("firmware: the instruction counts failed")
  else
    failed+=("firmware: the build failed (see build/firmware-bench.log)")
  fi
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo
  printf 'bench: %s\n' "${failed[@]}"
  exit 1
fi
