#!/usr/bin/env bash
# The transcript runner's cost: a file of 200 one-command cases through
# bladesim test, beside a plain shell loop that does the same 200 resets and
# commands, timed side by side with hyperfine; prints the ratio, which is to
# stay within 1.5.
# Usage: scripts/bench_runner.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
"$top/scripts/deps.sh" hyperfine >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$build/bin
for i in $(seq 200); do
    printf '== case %d\n$ getcpslot\ngetCPSlot: slot 5\n\n' "$i"
done > "$work/cases.t"
cat > "$work/loop.sh" <<LOOP
export KORVA_SIM_DIR=$work/blade PATH=$bin:\$PATH
for i in \$(seq 200); do
    bladesim reset
    [ "\$(getcpslot)" = "getCPSlot: slot 5" ]
done
LOOP
unset KORVA_SLOTNO
"$bin/bladesim" test "$work/cases.t" >/dev/null # both run as they will be timed

hyperfine --warmup 2 --runs "${RUNS:-10}" --export-json "$work/times.json" \
    -n loop "sh $work/loop.sh" -n runner "$bin/bladesim test $work/cases.t" >&2
python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
loop, runner = r["loop"]["mean"], r["runner"]["mean"]
print(f"200 cases: runner {runner * 1000:.0f} ms, shell loop {loop * 1000:.0f} ms, "
      f"ratio {runner / loop:.2f} (limit 1.5)")
sys.exit(0 if runner / loop <= 1.5 else 1)
PY
