#!/usr/bin/env bash
# An installation in the build's own layout, staged under DESTDIR: hwx_cmd and
# its links (relative, beside it), bladesim, the versioned simulator library,
# its stand-ins, the pytest plugin and the manual pages, every file of it in
# install_manifest.txt. It needs no C++ runtime, refers to nothing of the
# build tree, and works with no set-up at all, as the build tree, laid out the
# same way, does.
# Usage: install_test.sh BUILD_DIR [WRAPPER [STANDINS]]
#   WRAPPER runs a cross-built program (an emulator); STANDINS is then a
#   directory of stand-ins of this machine for diagosc's test method, since an
#   emulated process cannot start the installed one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
wrapper=${2:-}
standins=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install: $*" >&2; exit 1; }

# The layout and the link names, as the build has them.
prefix='' buildbin='' bindir='' libdir='' libexecdir='' mandir='' needed='' links=''
# shellcheck disable=SC1091 # written by the build
. "$build/install_layout.sh"
# Installed under another prefix than the configured one: the run paths are
# relative. A bin, library or libexec directory given as an absolute path
# stays where it is, so the others stay under the configured prefix too.
case ":$bindir:$libdir:$libexecdir" in
    *:/*) ;;
    *) prefix=/opt/korva ;;
esac
dest="$work/dest"
DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" >/dev/null
at() { case $1 in /*) echo "$dest$1" ;; *) echo "$dest$prefix/$1" ;; esac; }
bin=$(at "$bindir") lib=$(at "$libdir") standin=$(at "$libexecdir")/korva-sim man=$(at "$mandir")/man1

# The manifest lists exactly what was installed (without DESTDIR).
manifest() { # WHEN: the installed files are those of the manifest
    if ! diff <(sort "$build/install_manifest.txt") <(cd "$dest" && find . ! -type d | sed 's/^\.//' | sort) >"$work/diff"; then
        cat "$work/diff" >&2
        fail "install_manifest.txt (<) and the installed files (>) differ$1"
    fi
}
manifest ""

n=0
for l in $links; do
    [ "$(readlink "$bin/$l")" = hwx_cmd ] || fail "$l is not a relative link to hwx_cmd"
    [ "$(cat "$man/$l.1")" = ".so man1/hwx_cmd.1" ] || fail "no manual page $l.1 that is hwx_cmd(1)"
    n=$((n + 1))
done
[ "$(find "$bin" -type l | wc -l)" -eq "$n" ] || fail "links other than the $n of the build"
[ -x "$bin/bladesim" ] || fail "no bladesim"
for f in "$standin/oscillatortest" "$standin/forceerror" "$standin/bin/spinfab"; do
    [ -x "$f" ] || fail "no stand-in $f"
done
for page in hwx_cmd.1 bladesim.1 bladesim-test.1; do
    [ -s "$man/$page" ] || fail "no manual page $page"
done

# The library: versioned file, the usual links, the version in its SONAME.
[ -f "$lib/libkorvasim.so.1.0" ] && [ "$(readlink "$lib/libkorvasim.so.1")" = libkorvasim.so.1.0 ] &&
    [ "$(readlink "$lib/libkorvasim.so")" = libkorvasim.so.1 ] ||
    fail "libkorvasim.so.1.0 with the links libkorvasim.so.1 and libkorvasim.so not in $lib"
objdump=${OBJDUMP:-objdump}
[ "$("$objdump" -p "$lib/libkorvasim.so.1.0" | awk '/SONAME/ {print $2}')" = libkorvasim.so.1 ] ||
    fail "the library's SONAME is not libkorvasim.so.1"
# It exports the platform's functions, as the platform's headers in
# src/platform declare them (the trace's own headers there aside), and
# nothing else.
declared=$(sed -nE 's/^[A-Za-z_][A-Za-z0-9_ ]*[ *]([A-Za-z_][A-Za-z0-9_]*)\(.*/\1/p' \
    "$top"/src/platform/{hil,diag,platform_io}.h | sort -u)
exported=$("$objdump" -T "$lib/libkorvasim.so.1.0" | awk '$2 == "g" && $4 != "*UND*" {print $NF}' | sort -u)
[ "$declared" = "$exported" ] ||
    fail "exported symbols differ from the platform's functions:$(diff <(echo "$declared") <(echo "$exported") | grep '^[<>]' | tr '\n' ' ')"

# The executable's needed libraries: the C library and the platform library
# only, the latter by its way from the executable's directory. A sanitizer
# build adds the sanitizers' own runtimes, and nothing else.
has=$("$objdump" -p "$bin/hwx_cmd" | awk '/NEEDED/ {print $2}' | sort |
    if [ -n "${KORVA_SANITIZER_RUNTIME:-}" ]; then grep -Ev '^lib(asan|ubsan)\.so'; else cat; fi |
    tr '\n' ' ')
[ "$has" = "$needed libc.so.6 " ] || fail "hwx_cmd needs: $has, not $needed libc.so.6"
for f in "$bin/hwx_cmd" "$lib/libkorvasim.so.1.0" "$bin/bladesim" "$standin/oscillatortest"; do
    if "$objdump" -p "$f" | grep -E 'NEEDED +lib(stdc\+\+|gcc_s)' >/dev/null; then
        fail "$f needs the C++ runtime"
    fi
    if "$objdump" -p "$f" | grep -F "$build" >/dev/null; then
        fail "$f refers to the build tree"
    fi
done
# No run path, installed or in the build tree: the loader would search its
# subdirectories (and take an empty entry as the current directory).
for f in "$bin/hwx_cmd" "$buildbin/hwx_cmd"; do
    has=$("$objdump" -p "$f" | awk '/RUNPATH|RPATH/ {print $2}')
    [ -z "$has" ] || fail "$f has the run path $has"
done

# Each link's page opens the command reference.
command -v man >/dev/null || fail "no man to read the pages with (scripts/deps.sh man-db)"
for l in $links; do
    page=$(MANPATH="$(dirname "$man")" MANWIDTH=80 man -P cat "$l" 2>&1) || true
    [ "$(head -1 <<<"$page" | tr -s ' ')" = "HWX_CMD(1) User Commands HWX_CMD(1)" ] ||
        fail "man $l does not open hwx_cmd(1): $(head -3 <<<"$page")"
done

# No set-up: the state is created under HOME on first use, and each link runs
# its command (none is refused by the dispatcher). The same holds of the build
# tree, which is laid out as the installation.
works() { # BIN_DIR WHAT: the commands of BIN_DIR find their library, stand-ins and runner
    local bin=$1 what=$2 home="$work/home-${1//\//_}" out status l
    mkdir -p "$home"
    run() { # NAME ARGS...: a command of $bin, in a clean environment
        local name=$1 env=(env -i HOME="$home" PATH=/usr/bin:/bin)
        shift
        if [ -n "$wrapper" ]; then
            env+=(KORVA_SIM_LIBEXEC="$standins")
            "${env[@]}" $wrapper -0 "$name" "$bin/hwx_cmd" "$@"
        else
            "${env[@]}" "$bin/$name" "$@"
        fi
    }
    out=$(run getcpslot)
    [ "$out" = "getCPSlot: slot 5" ] || fail "$what getcpslot printed: $out"
    [ -s "$home/.local/state/korva-sim/state" ] || fail "no state created under HOME"
    # diagosc starts the test method beside it, found from where the library is.
    status=0
    out=$(run diagosc -passcnt 2) || status=$?
    [ $status -eq 0 ] && [ "$(tail -1 <<<"$out")" = PASSED ] ||
        fail "$what diagosc exited with $status and printed: $out"
    grep -q '^oscillatortest ' "$home/.local/state/korva-sim/calls" ||
        fail "$what diagosc did not run the test method"
    for l in $links; do
        out=$(run "$l" </dev/null 2>&1) || true
        case $out in *"Can not call directly"*) fail "the dispatcher refuses the link $l" ;; esac
    done

    # bladesim test starts the runner beside the stand-ins, on the commands
    # beside it.
    printf '== slot\n$ getcpslot\ngetCPSlot: slot 5\n' > "$work/slot.t"
    out=$(env -i HOME="$home" PATH=/usr/bin:/bin ${wrapper:+BLADESIM_TEST_WRAPPER="$wrapper"} \
        $wrapper "$bin/bladesim" test "$work/slot.t" 2>&1) ||
        fail "$what bladesim test failed: $out"
    [ "$out" = "bladesim test: 1 passed, 0 failed" ] || fail "$what bladesim test printed: $out"
}
works "$bin" installed

# The pytest plugin is installed where the Python that runs pytest finds it
# for the prefix, and finds the installed commands and runner from there: a
# case of its own names the installed bladesim. (The sanitizer and cross
# builds do not run pytest.)
# Unless the build fixes it, the directory is chosen for the prefix given at
# install time: the one under its lib/ that this Python searches, else
# lib/python3/dist-packages (so for /opt/korva), as building.md says.
pythondir='' pytest_python=''
# shellcheck disable=SC1091 # written by the build
. "$build/install_python.sh"
if [ -z "$pythondir" ]; then
    pythondir=$("$pytest_python" -I -c 'import os, sys
under = os.path.join(sys.argv[1], "lib") + os.sep
found = [p for p in sys.path if p.startswith(under) and p.endswith("-packages")]
print(os.path.relpath(found[0], sys.argv[1]) if found else "")' "$prefix")
    [ -n "$pythondir" ] || pythondir=lib/python3/dist-packages
fi
plugin=$(at "$pythondir")
[ -f "$plugin/bladesim_pytest/__init__.py" ] && [ -f "$plugin/bladesim_pytest/layout.py" ] ||
    fail "no pytest plugin bladesim_pytest in $plugin: $(grep -F /bladesim_pytest/__init__.py "$build/install_manifest.txt")"
[ -s "$(at "$mandir")/man7/bladesim_pytest.7" ] || fail "no manual page bladesim_pytest.7"
if [ -z "$wrapper" ] && [ -z "${KORVA_SANITIZER_RUNTIME:-}" ]; then
    mkdir -p "$work/pytest/home"
    printf '== the installed commands\n$ command -v bladesim\n%s\n' "$bin/bladesim" >"$work/pytest/kit.t"
    out=$(cd "$work/pytest" && env -i HOME="$work/pytest/home" PATH=/usr/bin:/bin \
        PYTHONPATH="$plugin" PYTHONDONTWRITEBYTECODE=1 \
        "$pytest_python" -m pytest -p bladesim_pytest -p no:cacheprovider -q kit.t 2>&1) ||
        fail "pytest with the installed plugin failed: $out"
fi
# The runner's modules were installed compiled: its run wrote no compiled
# module of its own, nor did pytest's.
manifest " after bladesim test ran"
works "$buildbin" "the build tree's"
echo "install: 1 passed, 0 failed"
