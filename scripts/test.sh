#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal build with its
# benchmarks, a sanitizer build, and a short run of each fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/setup.sh"
export QZ_HOME
QZ_HOME=$(mktemp -d)
export QZ_VIDEO=headless QZ_AUDIO=null

echo "== build (tests, benchmarks)"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_WERROR=ON -DQZ_BENCH=ON

echo "== benchmarks (one pass each)"
shopt -s nullglob
for b in "$root"/build/bench/bench_*; do
  [ -x "$b" ] || continue
  "$b" --benchmark_min_time=0.01 >/dev/null || { echo "benchmark failed: $b"; exit 1; }
done

echo "== sanitizer build"
"$root/scripts/build.sh" "$root/build-san" -DCMAKE_BUILD_TYPE=Debug -DQZ_SANITIZE=ON -DQZ_WERROR=ON
(cd "$root/build-san" && ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:allow_user_segv_handler=1 \
   ctest -j "$jobs" -LE x11 --output-on-failure --timeout 300 >ctest-san.log 2>&1) || { tail -n 60 "$root/build-san/ctest-san.log"; echo "sanitizer tests failed"; exit 1; }
tail -n 3 "$root/build-san/ctest-san.log"

if [ -d "$root/fuzz" ] && command -v clang++ >/dev/null; then
  echo "== fuzz targets"
  QZ_BUILD_TARGET=fuzz_all "$root/scripts/build.sh" "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_TESTS=OFF -DQZ_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  for f in "$root"/build-fuzz/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    corpus=$(mktemp -d)
    "$f" -max_total_time=20 -rss_limit_mb=2048 "$corpus" >/dev/null 2>"$corpus.log" || { tail -n 40 "$corpus.log"; echo "fuzz target failed: $f"; exit 1; }
    rm -rf "$corpus" "$corpus.log"
  done
fi

echo "== tests"
cd "$root/build"
ctest -j "$jobs" -LE x11 --output-on-failure --timeout 300

# Tests that need a display (label x11): each starts its own Xvfb; xvfb-run keeps any developer's
# DISPLAY out of reach.
echo "== display tests"
(unset QZ_VIDEO; xvfb-run -a ctest -j "$jobs" -L x11 --output-on-failure --timeout 300)
(cd "$root/build-san" && unset QZ_VIDEO && ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:allow_user_segv_handler=1 \
   xvfb-run -a ctest -j "$jobs" -L x11 --output-on-failure --timeout 300)
