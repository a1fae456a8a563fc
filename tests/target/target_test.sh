#!/usr/bin/env bash
# The target form of hwx_cmd: the platform seam as the C library itself,
# linked with the blade's platform libraries named in
# KORVA_TARGET_PLATFORM_LIBS. Where those libraries are absent it is built
# against stand-ins (this directory's CMakeLists.txt) for each architecture
# named, then checked:
#   - a target configure without KORVA_TARGET_PLATFORM_LIBS stops, naming it;
#   - it installs hwx_cmd, its links, their pages and completion only;
#   - hwx_cmd needs the C library and the named library only, takes every
#     platform operation from that library, holds the C library seam and
#     nothing of the simulator;
#   - diagosc, with /dev/platform answered by the preloaded devrecord, asks
#     the device for the sin_stats record, then for a sin_table of the
#     reported size, and closes it, on every path;
#   - with KORVA_TRACE the commands print and do the same, and the trace's
#     device lines are the calls devrecord recorded.
# Usage: target_test.sh SOURCE_DIR BUILD_DIR ARCH...   (ARCH: x86-64, powerpc)
set -uo pipefail
src=$1
build=$2
shift 2
jobs=$(nproc 2>/dev/null || echo 2)
failures=0
fail() { echo "target: $*" >&2; failures=$((failures + 1)); }

refusal() {
    local dir="$build/refusal" log
    rm -rf "$dir"
    if log=$(cmake -S "$src" -B "$dir" -DKORVA_PLATFORM=target 2>&1); then
        fail "configured KORVA_PLATFORM=target without KORVA_TARGET_PLATFORM_LIBS"
    elif ! grep -q 'needs KORVA_TARGET_PLATFORM_LIBS' <<<"$log"; then
        fail "the refused configure does not name KORVA_TARGET_PLATFORM_LIBS: $log"
    fi
    rm -rf "$dir"
}

# build ARCH: the stand-ins, then hwx_cmd linked with the null platform.
build() {
    local arch=$1 toolchain=()
    [ "$arch" = powerpc ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-powerpc.cmake")
    local standins="$build/$arch/standins" hwx="$build/$arch/hwx"
    { cmake -S "$src/tests/target" -B "$standins" -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" &&
        cmake --build "$standins" -j "$jobs" &&
        cmake -S "$src" -B "$hwx" -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" -DKORVA_WERROR=ON \
            -DKORVA_PLATFORM=target -DKORVA_TARGET_PLATFORM_LIBS="$standins/lib/libnullplatform.so" &&
        cmake --build "$hwx" -j "$jobs"; } >"$build/$arch/build.log" 2>&1 ||
        { tail -30 "$build/$arch/build.log"; return 1; }
}

# linkage ARCH: what hwx_cmd needs, takes and holds.
linkage() {
    local arch=$1 tools='' format=elf64-x86-64
    [ "$arch" = powerpc ] && tools=powerpc-linux-gnu- format=elf32-powerpc
    local exe="$build/$arch/hwx/bin/hwx_cmd" lib="$build/$arch/standins/lib/libnullplatform.so"
    "${tools}objdump" -f "$exe" | grep -q "file format $format" || fail "$arch: hwx_cmd is not $format"
    local needed
    needed=$("${tools}objdump" -p "$exe" | awk '/NEEDED/ {print $2}' | sort | tr '\n' ' ')
    [ "$needed" = "libc.so.6 libnullplatform.so " ] || fail "$arch: hwx_cmd needs: $needed"
    # An empty run-path entry is the current directory, searched for every
    # library at every start.
    local runpath
    runpath=$("${tools}readelf" -d "$exe" | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]/\1/p')
    case ":$runpath:" in
        ::) ;;
        *::*) fail "$arch: hwx_cmd's run path has an empty entry: '$runpath'" ;;
    esac
    # Every symbol it takes from outside the C library, the null platform
    # defines, and it takes every one of the platform's operations.
    local taken given
    taken=$("${tools}nm" -D --undefined-only "$exe" | awk '$1 == "U" && $2 !~ /@GLIBC_/ {print $2}' | sort)
    given=$("${tools}nm" -D --defined-only "$lib" | awk '$2 == "T" {print $3}' | sort)
    [ "$taken" = "$given" ] ||
        fail "$arch: the platform symbols taken differ from the null platform's:" \
            "$(diff <(echo "$taken") <(echo "$given") | grep '^[<>]' | tr '\n' ' ')"
    # The seam is the C library itself, linked into the executable.
    local fn
    for fn in platformOpen platformIoctl platformClose platformSystem platformKeepsFile; do
        "${tools}nm" --defined-only "$exe" | grep -qw "$fn" || fail "$arch: hwx_cmd does not define $fn"
    done
    for fn in open ioctl close system; do
        "${tools}nm" -D --undefined-only "$exe" | grep -q " $fn@GLIBC_" ||
            fail "$arch: hwx_cmd does not take $fn from the C library"
    done
    # Nothing of the simulator: none of its sources, names or settings.
    local files
    files=$("${tools}readelf" -sW "$exe" | awk '$4 == "FILE" {print $8}')
    grep -qx platform_io_libc.cpp <<<"$files" || fail "$arch: platform_io_libc.cpp is not linked in"
    local f
    for f in "$src"/sim/*/*.cpp; do
        ! grep -qx "$(basename "$f")" <<<"$files" || fail "$arch: hwx_cmd holds $(basename "$f")"
    done
    ! "${tools}nm" "$exe" | grep -q '_ZN3sim' || fail "$arch: hwx_cmd holds symbols of namespace sim"
    ! grep -aq -e KORVA_SIM -e korva-sim -e korvasim "$exe" || fail "$arch: hwx_cmd names the simulator"
}

# installation ARCH: the target form installs hwx_cmd, its links, their
# manual pages and completion, every file in install_manifest.txt, and
# nothing of the simulator.
installation() {
    local arch=$1
    local hwx="$build/$arch/hwx" dest="$build/$arch/dest"
    rm -rf "$dest"
    DESTDIR="$dest" cmake --install "$hwx" --prefix /usr >/dev/null || { fail "$arch: does not install"; return; }
    local links='' l expected
    # shellcheck disable=SC1091 # written by the build
    links=$(. "$hwx/install_layout.sh" && echo "$links")
    expected=$(for l in hwx_cmd $links; do
        echo "/usr/bin/$l"
        echo "/usr/share/man/man1/$l.1"
        echo "/usr/share/bash-completion/completions/$l"
    done | sort)
    local installed
    installed=$(cd "$dest" && find . ! -type d | sed 's/^\.//' | sort)
    [ "$installed" = "$expected" ] ||
        fail "$arch: the installation differs (- expected, + installed):" \
            "$(diff <(echo "$expected") <(echo "$installed") | sed -n 's/^</-/p; s/^>/+/p' | tr '\n' ' ')"
    [ "$(sort "$hwx/install_manifest.txt")" = "$expected" ] ||
        fail "$arch: install_manifest.txt is not the installation"
}

# run ARCH COMMAND [ARG...]: the command under its link name, its library the
# null platform, with devrecord preloaded.
run() {
    local arch=$1 cmd=$2
    shift 2
    local libs="$build/$arch/standins/lib" hwx="$build/$arch/hwx/bin"
    if [ "$arch" = powerpc ]; then
        qemu-ppc -L /usr/powerpc-linux-gnu -E LD_LIBRARY_PATH="$libs" \
            -E LD_PRELOAD="$libs/libdevrecord.so" -0 "$cmd" "$hwx/hwx_cmd" "$@"
    else
        LD_LIBRARY_PATH="$libs" LD_PRELOAD="$libs/libdevrecord.so" "$hwx/$cmd" "$@"
    fi
}

# The device calls devrecord recorded, as the platform trace writes them
# (the descriptor as FD, a table's entries left out).
as_traced() {
    sed -E -e 's/^open \/dev\/platform flags=0x0 -> ok$/dev.open -> FD/' \
        -e 's/^open \/dev\/platform .* -> ENOENT$/dev.open -> -1 errno 2/' \
        -e 's/^ioctl 0x40043004 .* -> 0, 16 bytes: ([0-9]+) entries$/dev.stats -> 0 record 0 0 \1 0/' \
        -e 's/^ioctl 0x40043004 .* -> EIO$/dev.stats -> -1 errno 5/' \
        -e 's/^ioctl 0x40043005 .* -> 0, [0-9]+ bytes: ([0-9]+) entries$/dev.table -> 0 entries \1/' \
        -e 's/^ioctl 0x40043005 .* -> EIO$/dev.table -> -1 errno 5/' \
        -e 's/^close -> 0$/dev.close -> 0/' "$1"
}

# check ARCH NAME TABLE FAIL "COMMAND ARG..." STATUS STDOUT STDERR CALLS [TRACE]
# runs the command twice, without and with KORVA_TRACE: the same output,
# status and device calls both times, and the trace's device lines are the
# calls devrecord recorded. TRACE, when given, is the whole trace, the
# process id left out of each line, the time and the directory of the
# name in the first as TIME and the descriptor of /dev/platform as FD.
check() {
    # shellcheck disable=SC2034 # out, err and calls are read as ${!what}
    local arch=$1 name=$2 table=$3 failing=$4 line=$5 status=$6 out=$7 err=$8 calls=$9 trace=${10-}
    local work traced
    work=$(mktemp -d)
    for traced in '' "$work/trace"; do
        local got_status=0
        # shellcheck disable=SC2086 # the command line is split into words
        DEVRECORD_LOG="$work/calls" DEVRECORD_TABLE="$table" DEVRECORD_FAIL="$failing" \
            KORVA_TRACE=$traced run "$arch" $line >"$work/out" 2>"$work/err" </dev/null || got_status=$?
        touch "$work/calls"
        local what
        for what in out err calls; do
            diff <(printf '%s' "${!what}${!what:+$'\n'}") "$work/$what" >"$work/diff" ||
                fail "$arch: $name: $line${traced:+ (traced)}: $what differs (- expected, + got):"$'\n'"$(
                    sed -n 's/^</-/p; s/^>/+/p' "$work/diff")"
        done
        [ "$got_status" = "$status" ] ||
            fail "$arch: $name: $line${traced:+ (traced)}: exit status $got_status, not $status"
        [ -z "$traced" ] || break
        rm -f "$work/calls"
    done
    if [ ! -f "$work/trace" ]; then
        fail "$arch: $name: $line: no trace written"
    else
        # One line when the process starts, one when it ends, with its status.
        [ "$(sed -nE '1s/^[0-9]+ trace 1 [0-9T:-]+Z ([^ ]*\/)?//p' "$work/trace")" = "$line" ] ||
            fail "$arch: $name: the trace's first line is not the start of $line: $(head -1 "$work/trace")"
        [ "$(tail -1 "$work/trace" | cut -d' ' -f2-)" = "exit $status" ] ||
            fail "$arch: $name: the trace's last line is not exit $status: $(tail -1 "$work/trace")"
        [ "$(cut -d' ' -f1 "$work/trace" | sort -u | wc -l)" = 1 ] ||
            fail "$arch: $name: the trace's lines are not all of one process"
        local traced_calls='s/^[0-9]+ (dev\.[a-z]+ -> (0 entries [0-9]+|-1 errno [0-9]+|0 record [0-9]+ [0-9]+ [0-9]+ [0-9]+|[0-9]+))( .*)?$/\1/p'
        diff <(as_traced "$work/calls") <(sed -nE "$traced_calls" "$work/trace" |
            sed -E 's/^dev.open -> [0-9]+$/dev.open -> FD/') >"$work/diff" ||
            fail "$arch: $name: the trace's device lines differ from devrecord's calls (- devrecord, + trace):"$'\n'"$(
                sed -n 's/^</-/p; s/^>/+/p' "$work/diff")"
        [ -z "$trace" ] || diff <(printf '%s\n' "$trace") <(sed -E 's/^[0-9]+ //; 1s/^trace 1 [0-9T:-]+Z ([^ ]*\/)?/trace 1 TIME /
            s/^dev.open -> [0-9]+$/dev.open -> FD/' "$work/trace") >"$work/diff" ||
            fail "$arch: $name: the trace differs (- expected, + got):"$'\n'"$(sed -n 's/^</-/p; s/^>/+/p' "$work/diff")"
        [ "$(stat -c %a "$work/trace")" = 600 ] || fail "$arch: $name: the trace is not created 0600"
    fi
    rm -rf "$work"
}

cases() {
    local arch=$1 shown
    shown=$'-passcnt\t=   1 (0x01)\n-slot\t\t=  -1 (0xFFFFFFFF)\n-ppm\t\t=  -1 (0xFFFFFFFF)\n-burnin\t\t=   0 (0x00)'
    local three='9/0/50000000 9/1/833333000 9/1/1000000' open='open /dev/platform flags=0x0 -> ok'
    local stats3='ioctl 0x40043004 buffer=stack -> 0, 16 bytes: 3 entries'
    # The three entries as the trace writes them: 21 words each, type, index
    # and value at words 3, 4 and 6.
    local entries='' e z14=',0,0,0,0,0,0,0,0,0,0,0,0,0,0'
    for e in 9,0,0,50000000 9,1,0,833333000 9,1,0,1000000; do entries+="${entries:+ }0,0,0,$e$z14"; done

    check "$arch" "the first entry of type 9, index 1 is the CPU clock" "$three" "" \
        "diagosc -show 1" 1 "$shown
diagOSC: cpuFreq 833333.00Khz measureDelta 4999
Limits:  max: 212542.50Khz   min: 212457.50Khz
Switch blade must be disabled, use switchDisable
FAILED" "" "$open
$stats3
ioctl 0x40043005 buffer=252 -> 0, 252 bytes: 3 entries
close -> 0" "trace 1 TIME diagosc -show 1
dev.open -> FD
dev.stats -> 0 record 0 0 3 0
dev.table -> 0 entries 3 $entries
dev.close -> 0
diagOpenTmethod oscillatortest -> null
exit 1"

    check "$arch" "no CPU clock entry" "9/0/50000000 3/1/833333000" "" \
        "diagosc -show 1" 1 "$shown
diagOSC: cpuFreq 0.00Khz measureDelta 0
FAILED" "" "$open
ioctl 0x40043004 buffer=stack -> 0, 16 bytes: 2 entries
ioctl 0x40043005 buffer=168 -> 0, 168 bytes: 2 entries
close -> 0"

    check "$arch" "the device cannot be opened" "$three" open \
        "diagosc -show 1" 1 "$shown
diagOSC: cpuFreq -5.00Khz measureDelta 0
FAILED" "diagOsc: open /dev/platform failed: No such file or directory" \
        "open /dev/platform flags=0x0 -> ENOENT"

    check "$arch" "the sin_stats request fails" "$three" stats \
        "diagosc -show 1" 1 "$shown
diagOSC: cpuFreq -1.00Khz measureDelta 0
FAILED" "diagOsc: get sin_stats failed: Input/output error, rc=-1" "$open
ioctl 0x40043004 buffer=stack -> EIO
close -> 0"

    check "$arch" "the sin_table request fails" "$three" table \
        "diagosc" 1 "FAILED" "diagOsc: get sin_table failed: Input/output error, rc=-1" "$open
$stats3
ioctl 0x40043005 buffer=252 -> EIO
close -> 0"

    # On a blade the spinfab wrapper first on the search path refuses to run
    # itself (the simulator puts its stand-in first there instead).
    local got status=0 bin="$build/$arch/hwx/bin"
    got=$(PATH="$bin:/usr/bin:/bin" run "$arch" spinfab -nmegs 1 </dev/null 2>&1) || status=$?
    [ "$status" = 255 ] && [ "$got" = "Spinfab Args Parsed ---> spinfab -nmegs 1 
Spinfab command on the search path is this wrapper: $bin/spinfab
cmdSpinFabTest - Return value from spinfab - -1" ] ||
        fail "$arch: spinfab first on the search path exited with $status and printed: $got"

    # The blade commands reach the named library: it never opens the module.
    check "$arch" "a blade command" "$three" "" "getcpslot" 1 "getCPSlot: sysModInit() failed." "" "" \
        "trace 1 TIME getcpslot
sysModInit_v1 -> 0 handle 0
exit 1"
}

refusal
for arch in "$@"; do
    case $arch in
    x86-64 | powerpc) ;;
    *) echo "target_test.sh: unknown architecture $arch (x86-64, powerpc)" >&2; exit 2 ;;
    esac
    mkdir -p "$build/$arch"
    before=$failures
    if build "$arch"; then
        linkage "$arch"
        installation "$arch"
        cases "$arch"
    else
        fail "$arch: the target form does not build (log: $build/$arch/build.log)"
    fi
    [ $failures -eq "$before" ] && echo "target: $arch: built, linked and run as expected"
done
[ $failures -eq 0 ]
