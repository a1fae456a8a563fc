#!/usr/bin/env bash
# Start-up cost of each command against two floors, C programs that only
# return 0, built on the spot with the same compiler and flags: a plain one,
# and one linked with the platform library (libkorvasim), which is what
# every command pays before its own work. Counts instructions with callgrind
# (repeatable on a noisy machine), then times each command against the floor
# side by side with hyperfine, a write command against a read one in
# alternating rounds, and reports the stripped size of the
# executable for each build found. Fails when a command's start-up costs
# more than 1.30 times the linked floor (diagosc without its test-method
# runs: those are its test).
# Usage: scripts/bench_startup.sh [BUILD_DIR [PPC_BUILD_DIR]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
ppc=$(cd "${2:-$top/build-ppc}" 2>/dev/null && pwd || echo "${2:-$top/build-ppc}")
"$top/scripts/deps.sh" valgrind hyperfine >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
cc=$(cache CMAKE_C_COMPILER)
type=$(cache CMAKE_BUILD_TYPE)
flags="$(cache CMAKE_C_FLAGS) $(cache "CMAKE_C_FLAGS_${type^^}")"
printf 'int main(void){return 0;}\n' > "$work/floor.c"
# shellcheck disable=SC2086
"$cc" $flags -o "$work/floor" "$work/floor.c"
# shellcheck disable=SC2086
"$cc" $flags -o "$work/floor-lib" "$work/floor.c" -L"$build/lib" -Wl,--no-as-needed -lkorvasim \
    -Wl,-rpath,"$build/lib"

export KORVA_SIM_DIR="$work/blade" KORVA_SIM_LIBEXEC="$build/libexec/korva-sim"
export PATH="$build/libexec/korva-sim/bin:$PATH"
unset KORVA_SLOTNO
"$build/bin/bladesim" reset
# diagosc's own cost without its ten test-method runs: on a blade of its own
# whose test method cannot be opened, it ends at the first run.
KORVA_SIM_DIR="$work/refused" "$build/bin/bladesim" reset
KORVA_SIM_DIR="$work/refused" "$build/bin/bladesim" fail diagOpenTmethod 1
cd "$work"
bin=$build/bin

# A typical invocation of each command, as burn-in scripts run them.
cases=(
    "floor|$work/floor"
    "floor-lib|$work/floor-lib"
    "voltagemargin|$bin/voltagemargin --slot 3 -margin LOW"
    "referenceclock|$bin/referenceclock"
    "getbladeparameters|$bin/getbladeparameters --slot 3"
    "savebladeparameters|$bin/savebladeparameters --slot 3 -data run42"
    "getpllstatus|$bin/getpllstatus --slot 3"
    "burninlogmode|$bin/burninlogmode --slot 3 -get"
    "getcpslot|$bin/getcpslot"
    "logdata|$bin/logdata $work/burnin.log pass"
    "setMMI|$bin/setMMI -reg DIAG_STATUS -data POST_INIT"
    "getMMI|$bin/getMMI -reg DIAG_STATUS"
    "hwtrigger|$bin/hwtrigger -slot 3 -state 1"
    "diagosc|$bin/diagosc"
    "diagosc-startup|KORVA_SIM_DIR=$work/refused $bin/diagosc"
    "spinfab|$bin/spinfab -nmegs 10"
)

instructions() { # "[VAR=VALUE] COMMAND ARGS..."
    local words
    read -ra words <<<"$1"
    local assign=()
    [[ ${words[0]} == *=* ]] && { assign=("${words[0]}"); words=("${words[@]:1}"); }
    # A command's own failing status is no failure of the count.
    { env "${assign[@]}" valgrind --tool=callgrind --callgrind-out-file=/dev/null "${words[@]}" 2>&1 >/dev/null || true; } |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

declare -A ir
for c in "${cases[@]}"; do
    name=${c%%|*}
    ir[$name]=$(instructions "${c#*|}")
done
floor=${ir[floor]}
floorlib=${ir[floor-lib]}

hyper=()
for c in "${cases[@]}"; do
    [[ ${c#*|} == *=* ]] || hyper+=(-n "${c%%|*}" "${c#*|}")
done
hyperfine -N --warmup 20 --runs 300 --export-json "$work/wall.json" "${hyper[@]}" >/dev/null 2>&1
wall() {
    python3 - "$work/wall.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
for k, v in r.items():
    print(k, f"{v / r['floor']:.2f}")
PY
}
declare -A wallratio
while read -r k v; do wallratio[$k]=$v; done < <(wall)

echo "| command | instructions | ratio to floor | ratio to linked floor | wall-time ratio |"
echo "|---|---:|---:|---:|---:|"
worst=0
for c in "${cases[@]}"; do
    name=${c%%|*}
    ratio=$(awk -v a="${ir[$name]}" -v b="$floor" 'BEGIN {printf "%.2f", a / b}')
    libratio=$(awk -v a="${ir[$name]}" -v b="$floorlib" 'BEGIN {printf "%.2f", a / b}')
    echo "| $name | ${ir[$name]} | $ratio | $libratio | ${wallratio[$name]:-} |"
    [ "$name" = diagosc ] && continue
    awk -v r="$libratio" -v w="$worst" 'BEGIN {exit !(r > w)}' && worst=$libratio
done
echo
echo "Highest instruction ratio to the linked floor: $worst (limit 1.30; diagosc counted without its runs)"
# A write against a read, side by side: 21 rounds of 100 runs of the pair,
# each round's ratio of medians, and the median of those, so that a change
# in the machine's load falls on both alike.
pair=()
for _ in $(seq 21); do
    hyperfine -N --warmup 10 --runs 100 --export-json "$work/pair.json" \
        "$bin/hwtrigger -slot 3 -state 1" "$bin/getcpslot" >/dev/null 2>&1
    pair+=("$(python3 - "$work/pair.json" <<'PY'
import json, sys
r = [x["median"] for x in json.load(open(sys.argv[1]))["results"]]
print(f"{r[0] / r[1]:.3f}")
PY
)")
done
sorted=$(printf '%s\n' "${pair[@]}" | sort -n)
echo "Write against read, wall time (hwtrigger / getcpslot, median of 21 rounds): $(sed -n 11p <<<"$sorted") (limit 1.20; rounds from $(head -1 <<<"$sorted") to $(tail -1 <<<"$sorted"))"
echo
echo "| build | stripped hwx_cmd (bytes) |"
echo "|---|---:|"
strip -o "$work/hwx.x86" "$bin/hwx_cmd"
echo "| x86-64 | $(stat -c %s "$work/hwx.x86") |"
if [ -x "$ppc/bin/hwx_cmd" ] && command -v powerpc-linux-gnu-strip >/dev/null; then
    powerpc-linux-gnu-strip -o "$work/hwx.ppc" "$ppc/bin/hwx_cmd"
    echo "| PowerPC | $(stat -c %s "$work/hwx.ppc") |"
fi
awk -v r="$worst" 'BEGIN {exit !(r <= 1.30)}'
