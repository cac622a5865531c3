#!/usr/bin/env bash
# Checks that every tracked C++ source and header is formatted as .clang-format says; lists the
# files that are not and fails. bash scripts/check-format.sh [clang-format binary]
set -euo pipefail
cd "$(dirname "$0")/.."
format=${1:-clang-format}
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
if ! report=$("$format" --dry-run --Werror "${files[@]}" 2>&1); then
  echo "Not clang-formatted (clang-format -i <file> mends them):" >&2
  grep -Eo '^[^:]+:[0-9]+:[0-9]+: error' <<<"$report" | cut -d: -f1 | sort -u >&2 || echo "$report" >&2
  exit 1
fi
echo "clang-format: ${#files[@]} files formatted"
