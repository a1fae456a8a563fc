#!/usr/bin/env bash
# Runs one of the project's case files as ctest runs it: the command and the
# environment of its test in the build (ctest --show-only=json-v1), with the
# runner's options given before the file, as --update or --filter.
# Usage: scripts/run_case.sh [--build BUILD_DIR] [OPTION...] FILE
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
if [ "${1:-}" = --build ]; then build=$2; shift 2; fi
[ $# -ge 1 ] || { echo "usage: scripts/run_case.sh [--build BUILD_DIR] [OPTION...] FILE" >&2; exit 2; }
file=$(realpath -- "${!#}")
tests=$(cd "$build" && ctest --show-only=json-v1) || { echo "run_case: no tests in $build: build it first" >&2; exit 2; }
exec python3 -c '
import json, os, sys
tests, file, options = json.loads(sys.argv[1]), sys.argv[2], sys.argv[3:]
for test in tests["tests"]:
    command = test.get("command") or []
    if command and command[-1] == file:
        env = dict(os.environ)
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                env.update(v.split("=", 1) for v in prop["value"])
        os.execvpe(command[0], command[:-1] + options + [file], env)
sys.exit("run_case: no test of the build runs " + file)
' "$tests" "$file" "${@:1:$#-1}"
