#!/usr/bin/env bash
# build.sh <folder> [cmake options...]: configure (once) and build with Ninja.
# QZ_BUILD_TARGET names the targets to build instead of all (blanks between); QZ_JOBS caps the
# parallel jobs.
set -euo pipefail
usage() {
  echo "usage: scripts/build.sh <build folder> [cmake options...]"
  echo "  Configures the folder with Ninja (once) and builds it. QZ_BUILD_TARGET=\"<target>...\" builds"
  echo "  only those; QZ_JOBS=<n> caps the parallel jobs (default: all cores)."
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  "") usage >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
# Cache hits across checkouts in other folders (CI clones afresh).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# The test programs share a precompiled header; ccache can cache what uses it only this way.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
target=()
if [ -n "${QZ_BUILD_TARGET:-}" ]; then
  read -ra names <<<"$QZ_BUILD_TARGET"
  target=(--target "${names[@]}")
fi
cmake --build "$dir" --parallel "${QZ_JOBS:-$(nproc)}" "${target[@]}" -- -k 0
