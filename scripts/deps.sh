#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing:
# always the base set, which the default configure, build and install need
# (scripts/demo.sh asks for it alone), and the packages named, which
# scripts/test.sh adds for each of its stages.
# Usage: scripts/deps.sh [PACKAGE...]
set -euo pipefail
base=(cmake make g++ python3 libgtest-dev)
want=("${base[@]}" "$@")
missing=()
for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "deps: missing Debian packages: ${missing[*]}" >&2
    echo "deps: install them as root: apt-get install ${missing[*]}" >&2
    exit 1
fi
echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
