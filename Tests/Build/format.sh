#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# The tree's C++ as .clang-format lays it out, checked with the clang-format
# the bootstrap installs (clang-format-14, Debian's), so that every machine
# reads the rules alike. Fix with: clang-format-14 -i FILE...
set -uo pipefail
cd "$(dirname "$0")/../.."
formatter=clang-format-14
command -v "$formatter" >/dev/null || { echo "format check skipped: $formatter is missing"; exit 77; }
mapfile -t sources < <(find Base Crypto Peim Host Tools Tests Bench \
  -name '*.cpp' -o -name '*.h' | sort)
"$formatter" --dry-run -Werror "${sources[@]}"
status=$?
[ "$status" -eq 0 ] && echo "format check: ${#sources[@]} files as .clang-format lays them out"
exit "$status"
