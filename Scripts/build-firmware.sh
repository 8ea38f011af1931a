#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Configures and builds the module's IA32 image (preset firmware) for the
# scripts that test it: into BUILD_DIR (default build/firmware) with any
# further configure options, its output in LOG, whose last lines are shown
# when the build fails.
# Arguments: LOG [BUILD_DIR [CONFIGURE_OPTION...]]
set -uo pipefail
cd "$(dirname "$0")/.."
log=$1
dir=${2:-build/firmware}
shift $(($# < 2 ? $# : 2))
if ! { cmake --preset firmware -B "$dir" "$@" && cmake --build "$dir"; } >"$log" 2>&1; then
  tail -n 30 "$log"
  exit 1
fi
