#!/usr/bin/env bash
# Installs what is missing, builds the client (the program and its libraries only: no tests, no
# benchmarks) and runs it. The build folder and its options are those of scripts/test.sh, which
# later reuses what is built here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
. "$root/scripts/optimised.sh"
QZ_BUILD_TARGET=Qz "$root/scripts/build.sh" "$root/build" "${optimised[@]}"
exec "$root/build/Products/Qz/Qz.exe" "$@"
