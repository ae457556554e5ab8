#!/usr/bin/env bash
# Makes the README's pictures under a private Xvfb: the splash's failure page of the client run
# without servers (docs/splash-failure.png) and the crash dialog after a failed check
# (docs/crash-dialog.png).
set -euo pipefail
usage() {
  echo "usage: scripts/screenshots.sh"
  echo "  Installs what is missing, builds build-shots/ and remakes docs/splash-failure.png and"
  echo "  docs/crash-dialog.png under a private Xvfb."
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  "") ;;
  *) usage >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# A folder of its own: the crash dialog comes from a test program, and build/ holds no tests. Only
# the three programs the pictures need are built, with build/'s compiler options, so that whatever
# build/ compiled comes out of the compiler cache.
. "$root/scripts/optimised.sh"
QZ_BUILD_TARGET="Qz QzShot os_x11_CrashWindowX11Test" "$root/scripts/build.sh" "$root/build-shots" \
  "${optimised[@]}" -DQZ_TESTS=ON
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 4 -nolisten tcp -screen 0 1024x768x24 4>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")" QZ_VIDEO=x11 QZ_AUDIO=null QZ_HOME="$work/home"
mkdir -p "$work/home" "$root/docs"

# The client without servers: the splash ends on its failure page and waits for the user.
"$root/build-shots/Products/Qz/Qz.exe" >"$work/client.log" 2>&1 &
pids+=($!)
sleep 4
"$root/build-shots/Tools/Shot/QzShot" Vantreth "$root/docs/splash-failure.png" 20

# A failed check with the crash dialog on screen (the crash window test's child program).
mkdir -p "$work/crash"
QZ_X11_CHILD_DISPLAY="$DISPLAY" QZ_CRASH=dialog QZ_CRASH_CHILD_DIR="$work/crash" \
  "$root/build-shots/Os/os_x11_CrashWindowX11Test" --gtest_filter=CrashWindowX11Child.DISABLED_FailedCheck \
  --gtest_also_run_disabled_tests >"$work/crash.log" 2>&1 &
pids+=($!)
"$root/build-shots/Tools/Shot/QzShot" Qz.exe "$root/docs/crash-dialog.png" 20
echo "screenshots: docs/splash-failure.png docs/crash-dialog.png"
