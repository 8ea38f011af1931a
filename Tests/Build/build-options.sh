#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Every build option's non-default value, once: one 64-bit host build with
# all of them (they combine), its tests run (the ones that need outside
# platforms excepted: those run in the default build), and the module's IA32
# image built with them and checked for loading in place.
# Arguments: FLASHTOOL (the default build's, for pecheck)
set -uo pipefail
cd "$(dirname "$0")/../.."
flashtool=$1
options=(-DFIV_SHA_EXTENSIONS=OFF -DFIV_MONTGOMERY=OFF -DFIV_HASH_IN_PLACE=ON
         -DFIV_RETURN_BACKUP_PAGES=ON -DFIV_RSA_PUBLIC_EXPONENT=000003)
host=build/options
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "build options: ${options[*]}"
if ! { cmake --preset host64 -B "$host" -DFIV_BUILD_BENCH=OFF "${options[@]}" &&
       cmake --build "$host" -j "$(nproc)"; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "build options: the host build failed"
  exit 1
fi
# The tests of outside platforms and of the tree itself (its presets, its
# release, its documents, its rules) run in the default build; here,
# everything that runs the code built with the options.
tree_tests='BootTestInRealPeiCore|FirmwareImageChecks|Edk2ToolsAgreement|BuildOptions|PresetsBuild'
tree_tests+='|ReproducibleRelease|DocumentedCommands|SourceFormatting|SourceLicense|TestTableNames'
tree_tests+='|GuidsWrittenOnce|TestTimeLimits'
if ! (cd "$host" && ctest -j "$(nproc)" --output-on-failure --timeout 300 -E "^($tree_tests)\$" \
        >"$log" 2>&1); then
  grep -E 'Failed|\*\*\*|tests passed' "$log" | head -n 40
  echo "build options: tests failed"
  exit 1
fi
grep -E 'tests passed' "$log"
if command -v clang >/dev/null && command -v lld-link >/dev/null; then
  bash Scripts/build-firmware.sh "$log" build/options-firmware "${options[@]}" || exit 1
  "$flashtool" pecheck build/options-firmware/FlashImageVerifyPeim.efi || exit 1
else
  echo "build options: the IA32 image is not built here: clang or lld-link is missing"
fi
