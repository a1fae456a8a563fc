# shellcheck shell=sh
# Read by the shell of every case of good.t (its "source" line).
greet() { echo "hello, $1"; }
export GREETING_FROM=helpers.sh
