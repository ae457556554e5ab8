#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12; does nothing when all is present.
set -euo pipefail
pkgs=(g++ clang cmake ninja-build ccache pkg-config
      libgtest-dev libgmock-dev libbenchmark-dev
      libclang-rt-14-dev
      zlib1g-dev libssl-dev libgmp-dev libicu-dev
      libx11-dev libxext-dev libxcursor-dev libfreetype-dev fonts-dejavu-core
      xvfb xauth libxtst-dev)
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
