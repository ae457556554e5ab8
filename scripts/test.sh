#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: one clang build with
# AddressSanitizer and UndefinedBehaviorSanitizer that serves the tests, the benchmarks (each run
# once) and the fuzz targets, the whole test suite in that build, the sound tests in a ThreadSanitizer build of their own, a short run of each
# fuzz target from its seed corpus, and GCC's check of the test files. Says how long each phase took.
set -euo pipefail
usage() {
  echo "usage: scripts/test.sh"
  echo "  Installs what is missing, builds build-san/ (sanitizers, tests, benchmarks, fuzz targets)"
  echo "  and build-tsan/ (the sound tests under ThreadSanitizer), runs the benchmarks once,"
  echo "  every test and each fuzz target for up to ${fuzz_seconds} s (the fuzz phase as a whole stays"
  echo "  near ${fuzz_budget} s of wall time: the more targets, the shorter each run, but at least ${fuzz_floor} s)."
  echo "  GCC checks in build-gcc-check/ that the test files build. QZ_JOBS=<n> caps the parallel jobs"
  echo "  (default: all cores)."
}
fuzz_seconds=20
# The phase's wall time stays bounded as targets are added; every target still gets a real run.
fuzz_budget=60 fuzz_floor=1
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  "") ;;
  *) usage >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${QZ_JOBS:-$(nproc)}

# ---- phase clock ----
phase_names=() phase_times=()
run_start=$(date +%s) phase_start=$run_start phase_name=""
phase() {
  local now
  now=$(date +%s)
  if [ -n "$phase_name" ]; then
    phase_names+=("$phase_name") phase_times+=($((now - phase_start)))
  fi
  phase_name=$1 phase_start=$now
  [ -z "$phase_name" ] || echo "== $phase_name"
}
made_home="" gcc_pid=""
summary() {
  local rc=$? i
  # A GCC check still running when the run ends early goes with it.
  [ -z "$gcc_pid" ] || kill "$gcc_pid" 2>/dev/null || true
  # The data folder the tests shared was made here: it goes with the run.
  [ -z "$made_home" ] || rm -rf "$made_home"
  phase ""
  echo "== times (s)"
  for i in "${!phase_names[@]}"; do printf '   %-22s %5d\n' "${phase_names[$i]}" "${phase_times[$i]}"; done
  printf '   %-22s %5d\n' "total" $(($(date +%s) - run_start))
  [ "$rc" -eq 0 ] || echo "FAILED (exit $rc)"
}
trap summary EXIT
# An interrupted run ends through the same summary, which removes what it made.
trap 'exit 130' INT
trap 'exit 143' TERM

phase "set-up"
"$root/scripts/setup.sh"
export QZ_HOME
QZ_HOME=$(mktemp -d)
made_home=$QZ_HOME
export QZ_VIDEO=headless QZ_AUDIO=null
# The pixel tests draw on Mesa's llvmpipe, pinned to one vector width so that every machine draws
# the same pixels, with its shader cache inside the build. It draws in the thread that asks: its own
# threads, one per core in every process that opens a device, cost a GL test program a tenth or more
# of its processor time for the same pixels, while the tests run side by side anyway.
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe LP_NATIVE_VECTOR_WIDTH=128 LP_NUM_THREADS=0
export MESA_SHADER_CACHE_DIR="$root/build-san/mesa-cache"
san_asan=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:allow_user_segv_handler=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Tests, benchmarks and fuzz targets in one build; the libraries carry the fuzzers' coverage hooks.
# A second, optimised build of every library for the benchmarks alone had been a third of a cold run.
phase "sanitizer build"
# Line tables are all that the sanitizers' reports need, for a tenth less compile. Each test program
# runs once for all its tests: started once per test, the programs' start-up under the sanitizers was
# most of this run's time.
# The benchmarks of a module share one program (QZ_BENCH_GROUPS): linking each one's own program under
# the sanitizers was a fifth of this build.
"$root/scripts/build.sh" "$root/build-san" -DCMAKE_BUILD_TYPE=Debug -DQZ_SANITIZE=ON -DQZ_FUZZ=ON -DQZ_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DQZ_TEST_WHOLE_PROGRAMS=ON -DQZ_BENCH=ON -DQZ_BENCH_GROUPS=ON

# GCC must build the tests too (this run builds nothing else with GCC; the sanitizer build is clang's
# and its shared precompiled header hides a file's missing includes): GCC compiles every test file,
# in the batches the test programs build in, for its errors and warnings only, at low priority beside
# the test phases, which leave cores idle while their programs wait. Its time shows as "gcc tests".
# The test programs' batches, the test files built alone and the libraries that only the tests build,
# straight from the compile commands: Ninja would first build what the test programs depend on. Its
# configuration goes with it into the background, off the run's own path.
# Parsing the test framework's header was about half of a unit's check, and GCC loads it precompiled
# in half that time (not less: the file is large), so it is parsed once, into a precompiled header,
# which each unit whose first file includes only system headers before it takes first (the same
# declarations: system headers do not depend on their order). A unit that includes anything of its
# own first parses everything itself, so the check still finds the includes a file lacks; where a
# unit's flags differ from the header's, GCC parses the header instead.
mkdir -p "$root/build-gcc-check"
(nice -n 10 cmake -S "$root" -B "$root/build-gcc-check" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ_TESTS=ON \
   -DQZ_WERROR=ON -DQZ_TEST_SYNTAX_ONLY=ON -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ >/dev/null &&
 exec nice -n 10 python3 - "$root/build-gcc-check" "$jobs") >"$root/build-gcc-check/check.log" 2>&1 <<'EOF' &
import collections, json, os, re, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor
build, jobs = sys.argv[1], int(sys.argv[2])
entries = [e for e in json.load(open(os.path.join(build, "compile_commands.json")))
           if re.search(r"\.dir/Unity/unity_[0-9]+_cxx\.cxx$", e["file"]) or "/tests/" in e["file"]]
FRAMEWORK = "gtest/gtest.h"
def flags(e):
    # The compiler and its options, without what names this unit's input and output.
    args = shlex.split(e["command"])
    if "-o" in args:
        i = args.index("-o")
        args = args[:i] + args[i + 2:]
    return [a for a in args if a not in ("-c", e["file"])]
def first_file(e):
    if "/Unity/unity_" not in e["file"]:
        return e["file"]
    with open(e["file"]) as f:
        m = re.search(r'^#include "([^"]+)"', f.read(), re.M)
    return m.group(1) if m else None
def framework_first(e):
    # Only comments, blank lines and system headers before the framework's header.
    if "-fsyntax-only" not in flags(e) or not (path := first_file(e)):
        return False
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("//"):
                continue
            m = re.match(r"#\s*include\s*<([^>]+)>", line)
            if not m:
                return False
            if m.group(1) == FRAMEWORK:
                return True
    return False
pch_entries = [e for e in entries if framework_first(e)]
pch = os.path.join(build, "pch", "gtest.h")
def make_pch():
    if not pch_entries:
        return False
    # Made with the options most such units share; debug information plays no part in a check.
    common = collections.Counter(tuple(flags(e)) for e in pch_entries).most_common(1)[0][0]
    args = [a for a in common if a != "-fsyntax-only"] + ["-g0", "-x", "c++-header", pch, "-o", pch + ".gch"]
    os.makedirs(os.path.dirname(pch), exist_ok=True)
    with open(pch, "w") as f:
        f.write("#include <%s>\n" % FRAMEWORK)
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode:
        print("the framework's header was not precompiled, each unit parses it:\n" + r.stdout)
    return r.returncode == 0
def check(e, pch_made):
    args = shlex.split(e["command"])
    if "-o" in args:
        os.makedirs(os.path.join(e["directory"], os.path.dirname(args[args.index("-o") + 1])), exist_ok=True)
    if e in pch_entries and pch_made.result():
        args[1:1] = ["-include", pch]
    r = subprocess.run(args, cwd=e["directory"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return e["file"], r.returncode, r.stdout
with ThreadPoolExecutor(jobs) as pool:
    pch_made = pool.submit(make_pch)
    failed = [(f, out) for f, code, out in pool.map(lambda e: check(e, pch_made), entries) if code]
for f, out in failed:
    print("FAILED: " + f + "\n" + out)
print("%d files checked (%d with the framework's header precompiled), %d failed"
      % (len(entries), len(pch_entries), len(failed)))
sys.exit(1 if failed or not entries else 0)
EOF
gcc_pid=$!

# A smoke run: every benchmark runs, for the shortest time, in the sanitizer build; no figure is read
# here (the figures come from the optimised build that scripts/run.sh makes), so the programs run side
# by side, as many at once as there are jobs. The build lists its programs (the module groups and the
# benchmarks with a main of their own); the folder may still hold programs of an earlier build.
phase "benchmarks"
bench_one() {
  local log
  log=$(mktemp)
  if ASAN_OPTIONS=$san_asan QZ_BENCH_SMOKE=1 "$1" --benchmark_min_time=0.01 >"$log" 2>&1; then
    rm -f "$log"
  else
    tail -n 20 "$log"
    echo "benchmark failed: $1 (log $log)"
    return 1
  fi
}
export -f bench_one
export san_asan
shopt -s nullglob
benches=()
[ -f "$root/build-san/bench/bench-programs.txt" ] || { echo "no list of benchmark programs in build-san/bench"; exit 1; }
while read -r b; do
  [ -z "$b" ] && continue
  [ -x "$b" ] || { echo "benchmark program not built: $b"; exit 1; }
  benches+=("$b")
done <"$root/build-san/bench/bench-programs.txt"
if ((${#benches[@]})); then
  printf '%s\n' "${benches[@]}" | xargs -P "$jobs" -I{} bash -c 'bench_one "$1"' _ {} \
    || { echo "benchmarks failed"; exit 1; }
  echo "   ${#benches[@]} programs"
fi

# What a failed test said, last, where a short view of the run's end still shows it.
failure_lines() {
  echo "== what the failed tests said"
  grep -E -A6 ': Failure$|ERROR: (Address|Undefined|Thread)Sanitizer|runtime error:|Failed check|\bFatal' "$1" \
    | cut -c1-240 | head -n 40 || true
}

phase "sanitizer tests"
(cd "$root/build-san" && ASAN_OPTIONS=$san_asan ctest -j "$jobs" -LE x11 --output-on-failure --timeout 300 >ctest-san.log 2>&1) \
  || { tail -n 60 "$root/build-san/ctest-san.log"; failure_lines "$root/build-san/ctest-san.log"
         echo "sanitizer tests failed"; exit 1; }
tail -n 3 "$root/build-san/ctest-san.log"

# ThreadSanitizer cannot share the sanitizer build: the sound module's test program, whose decode
# thread meets the UI task, is built alone with it and runs here.
phase "thread sanitizer"
QZ_BUILD_TARGET=sound_tests "$root/scripts/build.sh" "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DQZ_TSAN=ON \
  -DQZ_WERROR=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only
(cd "$root/build-tsan/Engine/Sound" && TSAN_OPTIONS=halt_on_error=1 ctest -j "$jobs" --output-on-failure --timeout 300 \
   >ctest-tsan.log 2>&1) \
  || { tail -n 60 "$root/build-tsan/Engine/Sound/ctest-tsan.log"; failure_lines "$root/build-tsan/Engine/Sound/ctest-tsan.log"
         echo "thread sanitizer tests failed"; exit 1; }
tail -n 3 "$root/build-tsan/Engine/Sound/ctest-tsan.log"

# Each target runs for the same time, from its committed seeds (fuzz/corpus/NAME/, the generators'
# output, and fuzz/kept/NAME/, inputs kept from fuzz runs, when there are any) into a scratch corpus;
# as many targets at once as there are jobs.
phase "fuzzing"
fuzz_one() {
  local f=$1 name work
  name=$(basename "$f")
  work=$(mktemp -d)
  local seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds+=("$root/fuzz/corpus/$name")
  [ -d "$root/fuzz/kept/$name" ] && seeds+=("$root/fuzz/kept/$name")
  if "$f" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" \
       "$work" "${seeds[@]}" >"$work.log" 2>&1; then
    rm -rf "$work" "$work.log"
  else
    tail -n 40 "$work.log"
    echo "fuzz target failed: $name (log $work.log, input kept in $work/)"
    return 1
  fi
}
export -f fuzz_one
export root fuzz_seconds
targets=()
for f in "$root"/build-san/fuzz/fuzz_*; do [ -x "$f" ] && targets+=("$f"); done
if ((${#targets[@]})); then
  share=$((fuzz_budget * jobs / ${#targets[@]}))
  ((share < fuzz_seconds)) && fuzz_seconds=$share
  ((fuzz_seconds < fuzz_floor)) && fuzz_seconds=$fuzz_floor
  printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1"' _ {} \
    || { echo "fuzzing failed"; exit 1; }
  echo "   ${#targets[@]} targets, ${fuzz_seconds} s each"
fi

# Tests that need a display (label x11): each starts its own Xvfb; xvfb-run keeps any developer's
# DISPLAY out of reach.
phase "display tests"
(cd "$root/build-san" && unset QZ_VIDEO && ASAN_OPTIONS=$san_asan \
   xvfb-run -a ctest -j "$jobs" -L x11 --output-on-failure --timeout 300)

phase "gcc tests"
gcc_status=0
wait "$gcc_pid" || gcc_status=$?
gcc_pid=""
if ((gcc_status)); then
  grep -E "error|FAILED" "$root/build-gcc-check/check.log" | head -n 60
  echo "GCC does not build the tests (log build-gcc-check/check.log)"
  exit 1
fi
echo "   $(tail -n 1 "$root/build-gcc-check/check.log")"
