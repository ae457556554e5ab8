#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12; does nothing when all is present.
set -euo pipefail
usage() {
  echo "usage: scripts/setup.sh"
  echo "  Installs with apt-get (through sudo unless run as root) the Debian 12 packages that the"
  echo "  build, the tests and the client's helpers need; does nothing when all are present."
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  "") ;;
  *) usage >&2; exit 2 ;;
esac
pkgs=(g++ clang lld cmake ninja-build ccache pkg-config
      libgtest-dev libgmock-dev libbenchmark-dev
      libbox2d-dev  # the contact-scan comparison of the agent benchmark
      libclang-rt-14-dev libglib2.0-dev
      zlib1g-dev libssl-dev libgmp-dev libicu-dev libeigen3-dev
      libx11-dev libxext-dev libxcursor-dev libfreetype-dev fonts-dejavu-core
      xvfb xauth libxtst-dev
      libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libpng-dev  # OpenGL pixels, PNG reading in tests
      iproute2 iputils-tracepath mesa-utils)  # the route tracer and graphics report of the network diagnostic
pkgs+=(python3)  # the generators, and the tests that their output is what is committed
pkgs+=(libboost-dev)
pkgs+=(libre2-dev)  # the word-list comparison of the chat filter benchmark
pkgs+=(libfmt-dev)  # the formatting comparison of the item name benchmark
pkgs+=(libsquish-dev)  # the block decoder of the solid-colour block tests
pkgs+=(libpixman-1-dev)  # the blend comparison of the pixel blend benchmark
pkgs+=(libstb-dev)  # the rectangle packing comparison of the text benchmark
pkgs+=(libprotobuf-dev)  # the varint comparison of the manifest list benchmark
pkgs+=(libnanoflann-dev)  # the exact nearest-colour search of the inverse palette benchmark
pkgs+=(libmeshoptimizer-dev)  # the simplifier comparison of the mesh reduction benchmark
pkgs+=(libjpeg62-turbo-dev)  # JPEG screenshots (opened at run time) and reading them back in tests
pkgs+=(liblua5.4-dev)  # the interpreter comparison of the sound script benchmark
pkgs+=(lame libmpg123-dev)  # MPEG audio made and checked by the sound tests, never linked into the client
pkgs+=(libopenal-dev)  # the mixing comparison of the sound mixer benchmark
pkgs+=(librecast-dev)  # the nearest-polygon comparison of the path location benchmark
pkgs+=(libglm-dev)  # the pose loop comparison of the model animation benchmark
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi
