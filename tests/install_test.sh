#!/usr/bin/env bash
# An installation holds hwx_cmd, its 13 links (relative, beside it), bladesim,
# the simulator and the manual pages, needs no C++ runtime, and works with no
# set-up at all.
# Usage: install_test.sh BUILD_DIR [WRAPPER]
set -euo pipefail
build=$1
wrapper=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/korva >/dev/null
bin="$work/dest/opt/korva/bin"
fail() { echo "install: $*" >&2; exit 1; }

links="voltagemargin referenceclock getbladeparameters savebladeparameters getpllstatus
burninlogmode getcpslot logdata setMMI getMMI hwtrigger diagosc spinfab"
for l in $links; do
    [ "$(readlink "$bin/$l")" = hwx_cmd ] || fail "$l is not a relative link to hwx_cmd"
done
[ "$(find "$bin" -type l | wc -l)" -eq 13 ] || fail "not exactly 13 links"
[ -x "$bin/bladesim" ] || fail "no bladesim"
lib="$work/dest/opt/korva/lib"
for f in "$lib/korva-sim/oscillatortest" "$lib/korva-sim/forceerror" "$lib/korva-sim/bin/spinfab"; do
    [ -x "$f" ] || fail "no stand-in $f"
done

# The manual pages.
for page in hwx_cmd.1 bladesim.1 bladesim-test.1; do
    [ -s "$work/dest/opt/korva/share/man/man1/$page" ] || fail "no manual page $page"
done

# The executable's needed libraries: the C library and the platform library only.
objdump=${OBJDUMP:-objdump}
# A sanitizer build adds the sanitizers' own runtimes, and nothing else.
needed=$("$objdump" -p "$bin/hwx_cmd" | awk '/NEEDED/ {print $2}' | sort |
    if [ -n "${KORVA_SANITIZER_RUNTIME:-}" ]; then grep -Ev '^lib(asan|ubsan)\.so'; else cat; fi |
    tr '\n' ' ')
[ "$needed" = "libc.so.6 libkorvasim.so " ] || fail "hwx_cmd needs: $needed"
for f in "$bin/hwx_cmd" "$lib/libkorvasim.so" "$bin/bladesim"; do
    if "$objdump" -p "$f" | grep -E 'NEEDED +lib(stdc\+\+|gcc_s)' >/dev/null; then
        fail "$f needs the C++ runtime"
    fi
done

# No set-up: the state is created under HOME on first use.
home="$work/home"
mkdir -p "$home"
if [ -n "$wrapper" ]; then run=($wrapper -0 getcpslot "$bin/hwx_cmd"); else run=("$bin/getcpslot"); fi
out=$(env -i HOME="$home" PATH=/usr/bin:/bin "${run[@]}")
[ "$out" = "getCPSlot: slot 5" ] || fail "installed getcpslot printed: $out"
[ -s "$home/.local/state/korva-sim/state" ] || fail "no state created under HOME"

# bladesim test starts the runner installed beside the stand-ins, on the
# installed commands.
printf '== slot\n$ getcpslot\ngetCPSlot: slot 5\n' > "$work/slot.t"
out=$(env -i HOME="$home" PATH=/usr/bin:/bin ${wrapper:+BLADESIM_TEST_WRAPPER="$wrapper"} \
    $wrapper "$bin/bladesim" test "$work/slot.t" 2>&1) ||
    fail "installed bladesim test failed: $out"
[ "$out" = "bladesim test: 1 passed, 0 failed" ] || fail "installed bladesim test printed: $out"
echo "install: 2 passed, 0 failed"
