#!/usr/bin/env bash
# Installs what is missing, builds the client and the archive tool (the programs and their
# libraries only: no tests, no benchmarks) and runs the client. The build folder's options
# (scripts/optimised.sh) are also those that benchmark figures are taken with.
set -euo pipefail
case "${1:-}" in
  -h|--help)
    echo "usage: scripts/run.sh [client switches...]"
    echo "  Installs the Debian packages the build needs (scripts/setup.sh), builds the client and"
    echo "  QzArc into build/ and runs build/Products/Qz/Qz.exe with the switches given (e.g. -diag)."
    exit 0 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
. "$root/scripts/optimised.sh"
QZ_BUILD_TARGET="Qz QzArc" "$root/scripts/build.sh" "$root/build" "${optimised[@]}"
exec "$root/build/Products/Qz/Qz.exe" "$@"
