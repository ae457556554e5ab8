#!/usr/bin/env bash
# A test aid that repeats an end-to-end run by hand: the client against the local test peer on
# 127.0.0.1, serving the project's own synthetic content. Not a feature of the client: there are
# no real servers here. Builds Qz.exe, QzContentKit and QzLocalPeer like scripts/run.sh, writes the
# content and a run folder under build/local/, starts the peer, writes the client's starting archive
# with the peer's file port, runs the client there and stops the peer when the client ends.
set -euo pipefail
usage() {
  echo "usage: scripts/run-local.sh [--fresh] [client switches...]"
  echo "  Builds Qz.exe, QzContentKit and QzLocalPeer into build/, writes the synthetic content"
  echo "  (build/local/kit, once) and a new run folder (build/local/run), starts the local test peer"
  echo "  and runs the client against it. With DISPLAY the client opens its window; without one it"
  echo "  runs headless and writes its frames to build/local/run/frames. --fresh rewrites the content."
  echo "  The peer's log is build/local/run/peer.log; the client's data folder build/local/run/home."
}
fresh=0
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  --fresh) fresh=1; shift ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
. "$root/scripts/optimised.sh"
QZ_BUILD_TARGET="Qz QzArc QzContentKit QzLocalPeer" "$root/scripts/build.sh" "$root/build" "${optimised[@]}"

kit_tool="$root/build/Tools/ContentKit/QzContentKit"
peer_tool="$root/build/Tools/LocalPeer/QzLocalPeer"
kit="$root/build/local/kit"
run="$root/build/local/run"
if [ "$fresh" = 1 ] || [ ! -f "$kit/Content.dat" ] || [ ! -f "$kit/peer.ini" ]; then
  rm -rf "$kit"
  "$kit_tool" --out "$kit"
fi
rm -rf "$run"
mkdir -p "$run/home"

# The peer runs while its input stays open: this script holds it and closes it on the way out.
mkfifo "$run/peer.in"
"$peer_tool" --config "$kit/peer.ini" <"$run/peer.in" >"$run/peer.out" 2>"$run/peer.log" &
peer=$!
exec 3>"$run/peer.in"
stop_peer() {
  exec 3>&-
  wait "$peer" 2>/dev/null || true
}
trap stop_peer EXIT
line=""
for _ in $(seq 100); do
  line=$(head -n 1 "$run/peer.out" 2>/dev/null || true)
  [ -n "$line" ] && break
  if ! kill -0 "$peer" 2>/dev/null; then
    cat "$run/peer.log" >&2
    echo "run-local: the local test peer did not start" >&2
    exit 1
  fi
  sleep 0.1
done
[ -n "$line" ] || { echo "run-local: the local test peer named no ports" >&2; exit 1; }
echo "$line"
auth_port=${line##*auth=127.0.0.1:}; auth_port=${auth_port%% *}
file_port=${line##*file=127.0.0.1:}; file_port=${file_port%% *}

# The file port reaches the client only through its starting archive, next to the program.
cp "$root/build/Products/Qz/Qz.exe" "$run/Qz.exe"
"$kit_tool" client-archive --port "$file_port" "$run/Qz.dat"

export QZ_HOME="$run/home" QZ_HOSTS='*.invalid=127.0.0.1'
if [ -z "${DISPLAY:-}" ]; then
  export QZ_VIDEO=headless QZ_AUDIO=${QZ_AUDIO:-null} QZ_FRAME_DUMP="$run/frames"
  mkdir -p "$run/frames"
fi
cd "$run"
status=0
./Qz.exe -authsrv "127.0.0.1:$auth_port" "$@" || status=$?
stop_peer
trap - EXIT
tail -n 1 "$run/peer.log"
exit "$status"
