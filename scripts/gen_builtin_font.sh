#!/bin/sh
# Regenerates Engine/Gr/GrFontBuiltinData.cpp (needs libfreetype-dev and fonts-dejavu-core).
set -e
case "${1:-}" in
  -h|--help)
    echo "usage: scripts/gen_builtin_font.sh [font file]"
    echo "  Rewrites Engine/Gr/GrFontBuiltinData.cpp from the font (default: DejaVu Sans)."
    exit 0 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
c++ -std=c++20 -O1 -I"$root" $(pkg-config --cflags freetype2) "$root/scripts/gen_builtin_font.cpp" \
    $(pkg-config --libs freetype2) -o "$tmp/gen"
# Into place only when whole (a failed run leaves the source as it was) and only when it changed
# (an unchanged source keeps its time, so nothing rebuilds).
"$tmp/gen" "$@" > "$tmp/out.cpp"
cmp -s "$tmp/out.cpp" "$root/Engine/Gr/GrFontBuiltinData.cpp" || mv "$tmp/out.cpp" "$root/Engine/Gr/GrFontBuiltinData.cpp"
