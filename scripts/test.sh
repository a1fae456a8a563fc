#!/usr/bin/env bash
# Builds and runs the test suite. With no arguments every stage runs; name
# stages to run only those (for the inner loop: scripts/test.sh native).
#   native   the x86-64 build and its whole suite                  (build/),
#            then a packager's build and installation              (build-pkg/)
#            and a build in a layout of absolute directories       (build-pkg-abs/)
#   asan     the same suite built with ASan and UBSan; any report fails it
#                                                                  (build-asan/)
#   ppc      the 32-bit big-endian PowerPC build, its whole suite under
#            qemu-ppc                                              (build-ppc/)
#   fuzz     each libFuzzer target for FUZZ_SECONDS (20) seconds   (build-fuzz/)
#   static   clang-tidy and cppcheck over src/, sim/, tests/ and fuzz/, the
#            layout of the C and C++ sources (scripts/format.sh --check),
#            the shell scripts under shellcheck, the Python sources under
#            flake8                                 (uses build/, build-fuzz/)
#   target   the target form (the C library seam, the blade's platform
#            libraries) for x86-64 and PowerPC, against a null platform and
#            a stand-in /dev/platform                              (build-target/)
#   fresh    scripts/demo.sh, as root, in a copy of the committed checkout
#            on a minimal Debian 12 made with debootstrap; not run where it
#            cannot be (not root, no archive)                      (build-fresh/)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
all=(native asan ppc fuzz static target fresh)
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all[@]}")

# The Debian packages each stage needs besides the base set of
# scripts/deps.sh, which the default configure, build and install need
# (python3-junitparser and perl's prove read back the transcript runner's
# JUnit and TAP reports, and libxml2-utils's xmllint checks the JUnit report
# against its schema; pytest, pytest-xdist, pytest-timeout and
# pytest-rerunfailures run the pytest plugin's tests;
# pandoc remakes the manual page hwx_cmd(1) to check the kept one; debootstrap
# makes the fresh machine).
declare -A need=(
    [native]="man-db groff-base python3-junitparser libxml2-utils perl pandoc python3-pytest python3-pytest-xdist python3-pytest-timeout python3-pytest-rerunfailures"
    [asan]="man-db groff-base python3-junitparser libxml2-utils perl"
    [ppc]="g++-powerpc-linux-gnu binutils-powerpc-linux-gnu qemu-user googletest man-db groff-base python3-junitparser libxml2-utils perl"
    [fuzz]="clang libclang-rt-14-dev"
    [static]="clang libclang-rt-14-dev clang-tidy clang-format cppcheck shellcheck flake8"
    [target]="gcc binutils g++-powerpc-linux-gnu gcc-powerpc-linux-gnu binutils-powerpc-linux-gnu qemu-user"
    [fresh]="debootstrap git"
)
packages=()
for stage in "${stages[@]}"; do
    if [ -z "${need[$stage]+x}" ]; then
        echo "test.sh: unknown stage $stage (stages: ${all[*]})" >&2
        exit 2
    fi
    # Not root, the fresh stage does not run, and needs nothing installed.
    [ "$stage" = fresh ] && [ "$(id -u)" -ne 0 ] && continue
    read -ra words <<<"${need[$stage]}"
    packages+=("${words[@]}")
done
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sed '/^$/d' | sort -u)
"$top/scripts/deps.sh" "${packages[@]}" || exit 1

suite() { # BUILD_DIR: build everything and run the whole suite
    cmake --build "$1" -j "$jobs" >"$1/build.log" 2>&1 || { tail -40 "$1/build.log"; return 1; }
    (cd "$1" && ctest -j "$jobs" --output-on-failure)
}

stage_native() {
    cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DKORVA_WERROR=ON >/dev/null &&
        suite "$top/build" && packager && packager_absolute
}

# A distribution's build: its own install directories, no tests. Every
# variable it passes is used, nothing of GoogleTest is looked for, and the
# installation in that layout passes the install test.
packager() {
    local pkg="$top/build-pkg"
    rm -rf "$pkg"
    mkdir -p "$pkg"
    cmake -S "$top" -B "$pkg" -DCMAKE_BUILD_TYPE=Release -DKORVA_WERROR=ON \
        -DBUILD_TESTING=OFF -DCMAKE_INSTALL_LIBDIR=lib64 -DCMAKE_INSTALL_LIBEXECDIR=libexec \
        >"$pkg/configure.log" 2>&1 || { cat "$pkg/configure.log"; return 1; }
    if grep -q 'not used by the project' "$pkg/configure.log"; then
        grep -A5 'not used by the project' "$pkg/configure.log"
        echo "packager: the configure left variables unused" >&2
        return 1
    fi
    if grep -qi gtest "$pkg/CMakeCache.txt" || [ -e "$pkg/googletest" ]; then
        echo "packager: a build without tests looked for GoogleTest" >&2
        return 1
    fi
    # The manual pages are kept made: no build looks for a document converter.
    if grep -qi pandoc "$pkg/CMakeCache.txt"; then
        echo "packager: the build looked for pandoc" >&2
        return 1
    fi
    cmake --build "$pkg" -j "$jobs" >"$pkg/build.log" 2>&1 || { tail -40 "$pkg/build.log"; return 1; }
    "$top/tests/install_test.sh" "$pkg" | sed 's/^install:/packager install (lib64, libexec):/'
}

# A distribution's layout with directories given as absolute paths, one of
# them outside the prefix, and other names for the rest: the build tree is laid
# out as that installation, and the whole suite passes in it.
packager_absolute() {
    local pkg="$top/build-pkg-abs"
    rm -rf "$pkg"
    mkdir -p "$pkg"
    cmake -S "$top" -B "$pkg" -DCMAKE_BUILD_TYPE=Release -DKORVA_WERROR=ON \
        -DCMAKE_INSTALL_PREFIX=/usr/local -DCMAKE_INSTALL_BINDIR=sbin \
        -DCMAKE_INSTALL_LIBDIR=/usr/lib64 -DCMAKE_INSTALL_LIBEXECDIR=lib/korva \
        -DCMAKE_INSTALL_DATADIR=/usr/local/share >"$pkg/configure.log" 2>&1 ||
        { cat "$pkg/configure.log"; return 1; }
    echo "packager (absolute directories):"
    suite "$pkg"
}

stage_asan() {
    cmake -S "$top" -B "$top/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVA_WERROR=ON \
        -DKORVA_SANITIZE=address,undefined >/dev/null && suite "$top/build-asan"
}

stage_ppc() {
    # The toolchain file alone: the tests build the stand-ins they start
    # (programs of this machine) themselves.
    cmake -S "$top" -B "$top/build-ppc" -DCMAKE_BUILD_TYPE=Release -DKORVA_WERROR=ON \
        -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-powerpc.cmake" >/dev/null &&
        suite "$top/build-ppc" || return 1
    # ELF header: byte 5 is 2 for big-endian, bytes 18-19 the machine, 20 for PowerPC.
    [ "$(od -An -tx1 -j5 -N1 "$top/build-ppc/bin/hwx_cmd" | tr -d ' ')" = 02 ] &&
        [ "$(od -An -tx1 -j18 -N2 "$top/build-ppc/bin/hwx_cmd" | tr -d ' ')" = 0014 ] ||
        { echo "ppc: hwx_cmd is not a big-endian PowerPC program" >&2; return 1; }
    # Flash on the blade is small: the stripped executable stays under 64 KiB.
    powerpc-linux-gnu-strip -o "$top/build-ppc/hwx_cmd.stripped" "$top/build-ppc/bin/hwx_cmd" || return 1
    local size
    size=$(stat -c %s "$top/build-ppc/hwx_cmd.stripped")
    echo "ppc: stripped hwx_cmd is $size bytes"
    [ "$size" -lt 65536 ] || { echo "ppc: hwx_cmd exceeds 64 KiB" >&2; return 1; }
    # The installation holds PowerPC programs only.
    local dest="$top/build-ppc/dest" f elves=0
    rm -rf "$dest"
    DESTDIR="$dest" cmake --install "$top/build-ppc" >/dev/null || return 1
    while IFS= read -r -d '' f; do
        [ "$(od -An -c -N4 "$f" | tr -d ' ')" = '177ELF' ] || continue
        elves=$((elves + 1))
        [ "$(od -An -tx1 -j5 -N1 "$f" | tr -d ' ')" = 02 ] &&
            [ "$(od -An -tx1 -j18 -N2 "$f" | tr -d ' ')" = 0014 ] ||
            { echo "ppc: installed ${f#"$dest"} is not a big-endian PowerPC file" >&2; return 1; }
    done < <(find "$dest" -type f -print0)
    echo "ppc: the installation's $elves ELF files are all PowerPC"
    # The same tests as the native suite, when that one is configured.
    if [ -f "$top/build/CTestTestfile.cmake" ]; then
        diff <(cd "$top/build" && ctest -N | grep 'Test *#' | sed 's/.*: //' | sort) \
             <(cd "$top/build-ppc" && ctest -N | grep 'Test *#' | sed 's/.*: //' | sort) ||
            { echo "ppc: the PowerPC suite's tests differ from the native ones" >&2; return 1; }
    fi
}

stage_target() {
    "$top/tests/target/target_test.sh" "$top" "$top/build-target" x86-64 powerpc
}

stage_fresh() {
    "$top/tests/fresh_machine.sh" "$top" "$top/build-fresh"
}

stage_fuzz() {
    "$top/scripts/fuzz.sh" "${FUZZ_SECONDS:-20}"
}

stage_static() {
    local build="$top/build" ok=0
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVA_WERROR=ON >/dev/null || return 1
    lint_cpp "$build" || ok=1
    lint_format "$build" || ok=1
    lint_shell "$build" || ok=1
    lint_python || ok=1
    return $ok
}

# clang-tidy (.clang-tidy) and cppcheck over the C and C++ sources: src/,
# sim/, the tests and the C bench programs with the compile commands of BUILD; the target form's
# stand-ins with their own project's, configured in BUILD/tidy-target; the
# fuzz targets with the fuzz build's (clang), configured only.
lint_cpp() {
    local build=$1 ok=0
    cmake -S "$top/tests/target" -B "$build/tidy-target" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
        >/dev/null || return 1
    "$top/scripts/fuzz.sh" --configure || return 1
    local sources=("$top"/src/*/*.cpp "$top"/sim/*/*.cpp "$top"/tests/{unit,bench,completion}/*.cpp)
    local standins=("$top"/tests/target/*.c "$top"/tests/target/*.cpp) fuzz=("$top"/fuzz/*.cpp)
    local c_sources=() f
    for f in "$top"/tests/bench/*.c; do
        [ -e "$f" ] && c_sources+=("$f")
    done
    # The compile commands are gcc's: clang-tidy skips the warnings it lacks.
    local tidy=(clang-tidy --quiet --extra-arg=-Wno-unknown-warning-option)
    if { printf '%s\n' "${sources[@]}" "${c_sources[@]}" | xargs -P "$jobs" -n 2 "${tidy[@]}" -p "$build" &&
        printf '%s\n' "${standins[@]}" | xargs -P "$jobs" -n 1 "${tidy[@]}" -p "$build/tidy-target" &&
        printf '%s\n' "${fuzz[@]}" | xargs -P "$jobs" -n 1 "${tidy[@]}" -p "$top/build-fuzz"; } \
        >"$build/clang-tidy.log" 2>&1; then
        echo "static: clang-tidy clean ($(( ${#sources[@]} + ${#c_sources[@]} + ${#standins[@]} + ${#fuzz[@]} )) files)"
    else
        grep -E 'warning:|error:' -A3 "$build/clang-tidy.log" | head -60
        echo "static: clang-tidy FAILED; its log: $build/clang-tidy.log"
        ok=1
    fi
    # cppcheck reads the C stand-in and the C bench programs as C, everything
    # else as C++ with GoogleTest's macros known.
    local cppcheck=(cppcheck "--enable=warning,style,performance,portability" --error-exitcode=1
        --inline-suppr --quiet --suppressions-list="$top/.cppcheck-suppressions")
    if "${cppcheck[@]}" --std=c++20 --language=c++ --library=googletest -j "$jobs" -I "$top/src/main" \
        -I "$top/src/platform" -I "$top/sim" \
        "$top/src" "$top/sim" "$top/fuzz" "$top/tests/unit" "$top/tests/completion" \
        "$top"/tests/bench/*.cpp "$top/tests/target/null_platform.cpp" &&
        "${cppcheck[@]}" --std=c11 --language=c "$top/tests/target/dev_record.c" "${c_sources[@]}"; then
        echo "static: cppcheck clean"
    else
        echo "static: cppcheck FAILED"
        ok=1
    fi
    return $ok
}

# The layout of the C and C++ sources (.clang-format), as scripts/format.sh
# checks it.
lint_format() {
    local build=$1
    if "$top/scripts/format.sh" --check >"$build/clang-format.log" 2>&1; then
        echo "static: clang-format clean"
    else
        grep -E 'error:' "$build/clang-format.log" | head -20
        echo "static: clang-format FAILED (scripts/format.sh lays the sources out); its log: $build/clang-format.log"
        return 1
    fi
}

# lint TOOL FILE...: runs TOOL over the files from the top of the tree; fails
# on any finding.
lint() {
    local tool=$1
    shift
    [ $# -eq 0 ] || (cd "$top" && "$tool" "$@")
}
shellcheck_warnings() { shellcheck -S warning -x "$@"; }

# The shell scripts as kept in the repository (sources followed, fragments
# named by their directives) and as installed: the stand-ins the build
# configures and the completion files it writes.
lint_shell() {
    local build=$1 f kept=() installed=()
    for f in "$top"/scripts/*.sh "$top"/tests/*.sh "$top"/tests/*/*.sh "$top"/sim/standins/*.sh \
        "$top"/examples/*.sh "$top"/completion/*.bash "$top"/completion/*.bash.in; do
        [ -e "$f" ] && kept+=("${f#"$top"/}")
    done
    for f in "$build"/libexec/korva-sim/forceerror "$build"/libexec/korva-sim/bin/spinfab \
        "$build"/completion/completions/hwx_cmd "$build"/completion/completions/bladesim; do
        [ -e "$f" ] && installed+=("$f")
    done
    if lint shellcheck_warnings "${kept[@]}" && lint shellcheck_warnings "${installed[@]}"; then
        echo "static: shellcheck clean (${#kept[@]} files kept, ${#installed[@]} as installed)"
    else
        echo "static: shellcheck FAILED"
        return 1
    fi
}

# The Python sources: the transcript runner and its package, the pytest
# plugin, the scripts, the tests and the example (flake8, with the settings
# of .flake8: among them no function with more than 15 ways through it).
lint_python() {
    local f files=()
    for f in "$top"/sim/runner/*.py "$top"/sim/runner/*/*.py "$top"/sim/pytest/*/*.py \
        "$top"/scripts/*.py "$top"/tests/*.py "$top"/tests/*/*.py "$top"/examples/*.py; do
        [ -e "$f" ] && files+=("${f#"$top"/}")
    done
    if lint flake8 "${files[@]}"; then
        echo "static: flake8 clean (${#files[@]} files)"
    else
        echo "static: flake8 FAILED"
        return 1
    fi
}

results=()
status=0
for stage in "${stages[@]}"; do
    echo "=== stage $stage"
    start=$SECONDS
    # A stage that could not run here (status 77) has said why: it counts as
    # not run, neither passed nor failed.
    "stage_$stage"
    case $? in
        0) r=passed ;;
        77) r="not run" ;;
        *) r=FAILED; status=1 ;;
    esac
    results+=("$(printf '%-10s %s (%ds)' "$stage" "$r" $((SECONDS - start)))")
    echo "=== stage $stage: $r"
done
echo "=== summary"
printf '%s\n' "${results[@]}"
exit $status
