#!/usr/bin/env bash
# The README's first command on a fresh machine: makes a minimal Debian 12
# (debootstrap --variant=minbase bookworm) in WORK_DIR/root, copies the
# committed checkout into it (git archive of HEAD) and runs scripts/demo.sh
# there as root, as the README says; then a packager's build without tests,
# on that machine without pandoc, must install every manual page, and
# man getcpslot show hwx_cmd(1). Fails when either fails, showing its last
# lines. The minimal system has a /dev of its own (a tmpfs with the few
# device nodes a build needs), and /proc and /sys mounted; everything mounted
# is unmounted and the system removed at the end, also when interrupted.
# Exit status 77 (not run), with one line saying why, when not run as root or
# when debootstrap cannot reach the archive.
# Usage: fresh_machine.sh TOP WORK_DIR
#   The archive is the one the machine's apt sources name for bookworm
#   (KORVA_FRESH_MIRROR sets another); WORK_DIR/cache keeps the packages
#   debootstrap fetched, which it checks against the archive's signed index
#   before using them again.
set -uo pipefail
if [ "$(id -u)" -ne 0 ]; then
    echo "fresh: not run: debootstrap and chroot need root"
    exit 77
fi
top=$(cd "$1" && pwd)
mkdir -p "$2" || exit 1
work=$(cd "$2" && pwd)
root=$work/root
for tool in debootstrap chroot git; do
    command -v "$tool" >/dev/null || { echo "fresh: not run: no $tool (scripts/deps.sh $tool)"; exit 77; }
done

# The archive the machine's apt sources name for bookworm: a deb822 stanza
# of /etc/apt/sources.list.d/*.sources whose Suites hold bookworm, or a
# one-line entry of a sources.list.
mirror() {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk 'function stanza() { if (uri != "" && suite && !printed) { print uri; printed = 1 } uri = ""; suite = 0 }
            /^[[:space:]]*#/ { next }
            /^[[:space:]]*$/ { stanza(); next }
            $1 == "URIs:" { uri = $2 }
            $1 == "Suites:" { for (i = 2; i <= NF; i++) if ($i == "bookworm") suite = 1 }
            END { stanza() }' "$f"
    done
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -nE 's/^deb +(\[[^]]*\] +)?([^ ]+) +bookworm( .*)?$/\2/p'
}
archive=${KORVA_FRESH_MIRROR:-$(mirror | head -1)}
[ -n "$archive" ] || { echo "fresh: not run: no bookworm archive in the machine's apt sources"; exit 77; }

# The mounts under the root, deepest first.
mounted() { awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/mounts | sort -r; }
demo=''
# Ends the session the demo (or the packager's build) runs in, and waits
# until nothing of it is left writing under the root (at most 15 s).
stop() {
    local i
    kill -TERM -- "-$demo" 2>/dev/null || return 0
    wait "$demo" 2>/dev/null
    for i in $(seq 75); do
        [ "$i" != 50 ] || kill -KILL -- "-$demo" 2>/dev/null
        kill -0 -- "-$demo" 2>/dev/null || return 0
        sleep 0.2
    done
}
cleanup() {
    [ -z "$demo" ] || stop
    local m
    for m in dev/pts dev sys proc; do
        ! mountpoint -q "$root/$m" 2>/dev/null || umount -l "$root/$m"
    done
    # Anything else mounted under it (nothing is, unless what ran inside did).
    for m in $(mounted); do umount -l "$m"; done
    if [ -n "$(mounted)" ]; then
        echo "fresh: $root still has mounts; left in place" >&2
        return
    fi
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cleanup

start=$SECONDS
mkdir -p "$work/cache"
if ! debootstrap --variant=minbase --cache-dir="$work/cache" bookworm "$root" "$archive" \
    >"$work/debootstrap.log" 2>&1; then
    if grep -qiE "couldn't download|failed getting release|failure trying to run: .*(wget|apt)|temporary failure|could not resolve|unable to connect|no route" \
        "$work/debootstrap.log"; then
        echo "fresh: not run: debootstrap cannot reach the archive $archive ($(grep -iE 'E:|failed|couldn' "$work/debootstrap.log" | tail -1))"
        exit 77
    fi
    tail -20 "$work/debootstrap.log"
    echo "fresh: debootstrap failed; its log: $work/debootstrap.log"
    exit 1
fi
echo "fresh: minimal Debian 12 made in $((SECONDS - start)) s from $archive"

# Its own /dev: the nodes a build and a shell use, nothing of the machine's.
# (The machine's /dev bound in would let what runs inside replace its nodes.)
mount -t proc proc "$root/proc" && mount -t sysfs sysfs "$root/sys" &&
    mount -t tmpfs -o mode=0755,nosuid,size=64m tmpfs "$root/dev" || exit 1
mknod -m 666 "$root/dev/null" c 1 3 && mknod -m 666 "$root/dev/zero" c 1 5 &&
    mknod -m 666 "$root/dev/full" c 1 7 && mknod -m 666 "$root/dev/random" c 1 8 &&
    mknod -m 666 "$root/dev/urandom" c 1 9 && mknod -m 666 "$root/dev/tty" c 5 0 || exit 1
ln -s /proc/self/fd "$root/dev/fd" && ln -s /proc/self/fd/0 "$root/dev/stdin" &&
    ln -s /proc/self/fd/1 "$root/dev/stdout" && ln -s /proc/self/fd/2 "$root/dev/stderr" || exit 1
mkdir -m 1777 "$root/dev/shm" && mkdir "$root/dev/pts" || exit 1
# A private instance of the terminals, for apt's log: none of the machine's.
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts" &&
    ln -s pts/ptmx "$root/dev/ptmx" || exit 1
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# The committed checkout, as a clean clone has it.
mkdir "$root/root/hwx" && git -C "$top" archive --format=tar HEAD | tar -x -C "$root/root/hwx" || exit 1

# In a session of its own, so that an interruption ends all it started.
start=$SECONDS
setsid chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 /bin/bash -c 'cd /root/hwx && scripts/demo.sh' </dev/null >"$work/demo.log" 2>&1 &
demo=$!
wait "$demo"
status=$?
demo=''
if [ $status -ne 0 ]; then
    tail -30 "$work/demo.log"
    echo "fresh: scripts/demo.sh exited with $status on a minimal Debian 12; its output: $work/demo.log"
    exit 1
fi
# It shows the commands' output, to the end of the session.
grep -q '^getCPSlot: slot 5$' "$work/demo.log" && grep -q '^\$ bladesim calls$' "$work/demo.log" || {
    tail -30 "$work/demo.log"
    echo "fresh: scripts/demo.sh ended 0 without the session's output; its output: $work/demo.log"
    exit 1
}
echo "fresh: scripts/demo.sh ended 0 on a minimal Debian 12 in $((SECONDS - start)) s ($(grep -c '^\$ ' "$work/demo.log") commands shown)"

# A packager's build on the same machine, which has no pandoc: every manual
# page is installed, and man shows a command's page of the installation.
start=$SECONDS
setsid chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 /bin/bash -c 'set -e
        cd /root/hwx
        if command -v pandoc; then echo "pandoc is installed"; exit 1; fi
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq man-db >/dev/null
        cmake -S . -B b -DBUILD_TESTING=OFF >/dev/null && cmake --build b -j "$(nproc)" >/dev/null
        cmake --install b --prefix /tmp/P >/dev/null
        ls /tmp/P/share/man/man1 /tmp/P/share/man/man7
        MANWIDTH=80 man -M /tmp/P/share/man -P cat getcpslot | head -n 1' </dev/null >"$work/packager.log" 2>&1 &
demo=$!
wait "$demo"
status=$?
demo=''
pages=$(grep -cE '^[A-Za-z_-]+\.[17]$' "$work/packager.log")
if [ $status -ne 0 ] || ! grep -q '^HWX_CMD(1) *User Commands *HWX_CMD(1)$' "$work/packager.log"; then
    tail -30 "$work/packager.log"
    echo "fresh: a packager's build without pandoc did not install hwx_cmd(1) for man getcpslot; its output: $work/packager.log"
    exit 1
fi
echo "fresh: a packager's build without pandoc installed $pages manual pages, man getcpslot shows hwx_cmd(1) ($((SECONDS - start)) s)"
