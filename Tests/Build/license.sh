#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Every source, script and build file of the tree carries the project's
# license line (LICENSE) at its top: the first line, or the second after a
# '#!' line. Files that cannot hold a
# comment (JSON, the fuzz corpora's binary seeds) and the Markdown texts are
# not looked at.
set -uo pipefail
cd "$(dirname "$0")/../.."
tag='SPDX-License-Identifier: BSD-2-Clause-Patent'
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard)
else
  mapfile -t files < <(find . -path ./build -prune -o -path ./.git -prune -o -type f -print | sed 's|^\./||')
fi
missing=0 checked=0
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  case $file in
    Tests/Fuzz/corpus/* | *.md | *.json | LICENSE) continue ;;
  esac
  checked=$((checked + 1))
  # The first line, or the second when the first is a '#!' line.
  top=$(awk 'NR == 1 && /^#!/ { next } { print; exit }' "$file")
  if [[ $top != *"$tag"* ]]; then
    echo "$file: no '$tag' line at its top"
    missing=$((missing + 1))
  fi
done
[ "$missing" -eq 0 ] || exit 1
echo "license check: $checked files carry the license line"
