# shellcheck shell=sh
greet() { echo "hi $1"; }
