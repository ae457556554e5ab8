#!/bin/sh
# Regenerates Engine/Gr/GrFontBuiltinData.cpp (needs libfreetype-dev and fonts-dejavu-core).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
c++ -std=c++20 -O1 -I"$root" $(pkg-config --cflags freetype2) "$root/scripts/gen_builtin_font.cpp" \
    $(pkg-config --libs freetype2) -o "$tmp/gen"
"$tmp/gen" "$@" > "$root/Engine/Gr/GrFontBuiltinData.cpp"
