#!/usr/bin/env bash
# The maintainer's command that remakes the manual page hwx_cmd(1),
# docs/man/hwx_cmd.1, of the command reference docs/commands.md with pandoc
# (Debian package pandoc) and the filter docs/man/hwx_cmd.lua. The page is
# kept in the tree and installed as it stands, so that a build needs no
# pandoc; run this after changing docs/commands.md or the filter, and commit
# the page with them.
# Usage: scripts/man.sh            remakes docs/man/hwx_cmd.1
#        scripts/man.sh --check    fails when the kept page differs from what
#                                  docs/commands.md gives (77: no pandoc)
# KORVA_PANDOC names the pandoc to run (default: pandoc on PATH).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
page=$top/docs/man/hwx_cmd.1
pandoc=${KORVA_PANDOC:-pandoc}
check=0
case ${1:-} in
    --check) check=1 ;;
    '') ;;
    *) echo "usage: scripts/man.sh [--check]" >&2; exit 2 ;;
esac
if ! command -v "$pandoc" >/dev/null 2>&1; then
    echo "man.sh: no pandoc ($pandoc) to make docs/man/hwx_cmd.1 with (Debian package pandoc)" >&2
    exit $((check ? 77 : 1))
fi
version=$(sed -nE 's/^project\(hwx_cmd VERSION ([0-9.]+).*/\1/p' "$top/CMakeLists.txt")
[ -n "$version" ] || { echo "man.sh: no version in CMakeLists.txt" >&2; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$pandoc" --standalone --from=markdown-smart --to=man --wrap=preserve \
    --lua-filter="$top/docs/man/hwx_cmd.lua" --variable=adjusting=l \
    --metadata=hyphenate=false --metadata=title=HWX_CMD --metadata=section=1 \
    --metadata=date=2026-12-31 "--metadata=footer=hwx_cmd $version" \
    "--metadata=header=User Commands" --output="$out" "$top/docs/commands.md"
if [ $check -eq 0 ]; then
    cat "$out" >"$page"
    echo "man.sh: made docs/man/hwx_cmd.1 of docs/commands.md"
elif ! cmp -s "$page" "$out"; then
    diff -u "$page" "$out" | head -20 || true
    echo "man.sh: docs/man/hwx_cmd.1 is not what docs/commands.md gives; remake it with scripts/man.sh and commit it"
    exit 1
fi
