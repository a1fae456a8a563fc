#!/usr/bin/env bash
# Lays out the C and C++ sources of src/, sim/, tests/ and fuzz/ by
# .clang-format, in place. With --check it changes nothing and fails, naming
# each place, where a source is not laid out so (the static stage of
# scripts/test.sh runs it so).
#   scripts/format.sh [--check]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
case "${1:-}" in
    --check) mode=(--dry-run -Werror) ;;
    '') mode=(-i) ;;
    *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
mapfile -d '' files < <(find src sim tests fuzz -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "format: no sources found under $top" >&2; exit 2; }
clang-format --style=file "${mode[@]}" "${files[@]}"
