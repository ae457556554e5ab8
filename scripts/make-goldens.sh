#!/usr/bin/env bash
# Remakes the golden images the pixel tests compare with (Engine/Dx/tests/gl/Dx9Frame.png,
# Dx9ShaderLit.png, Dx9GlDrawBoxes.png, Dx9Stages.png, Dx9ShaderPs14.png, Dx9ShaderPs20.png,
# Dx9PostProcBloom.png and Dx9PostProcSaturation.png, and Engine/Map/tests/gl/EnvSkyDome.png,
# MapVisDebugQuad.png, ShrStrip.png, TrnTerrainChunks.png, WaterDisc.png and WaterReflection.png, and
# Engine/Controls/tests/gl/CtlLabelButton.png, CtlMarkupBullets.png and CtlSkinnedDialog.png): each test draws its
# frame on this machine's OpenGL (llvmpipe pinned as in the test run) and, told where by
# QZ_GOLDEN_OUT, writes it there. Check the new image by eye before committing.
set -euo pipefail
usage() {
  echo "usage: scripts/make-goldens.sh"
  echo "  Installs what is missing, builds the pixel tests in build-goldens/ and rewrites the golden"
  echo "  images beside them (Engine/Dx/tests/gl/*.png, Engine/Map/tests/gl/*.png)."
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  "") ;;
  *) usage >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
QZ_BUILD_TARGET="dx_gl_tests dx_gl_stage_tests map_gl_tests controls_gl_tests" "$root/scripts/build.sh" "$root/build-goldens" -DCMAKE_BUILD_TYPE=Debug -DQZ_TESTS=ON
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The same Mesa as the test run: llvmpipe with a fixed vector width.
export QZ_VIDEO=headless QZ_AUDIO=null QZ_HOME="$work" LP_NATIVE_VECTOR_WIDTH=128 \
  MESA_SHADER_CACHE_DIR="$root/build-goldens/mesa-cache" LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
QZ_GOLDEN_OUT="$root/Engine/Dx/tests/gl" "$root/build-goldens/Engine/Dx/dx_gl_tests" \
  --gtest_filter='Dx9PixelTest.AClearedTriangleFrameMatchesTheGoldenAndMapsPixelCentres:Dx9ShaderPixelTest.ADirectionallyLitTriangleMatchesItsGolden:Dx9GlDrawTest.TwoBoxesFromTheCoreMatchTheGolden:Dx9ShaderBinaryGlTest.*:Dx9PostProcGlTest.*:DxHudGlTest.*'
QZ_GOLDEN_OUT="$root/Engine/Dx/tests/gl" "$root/build-goldens/Engine/Dx/dx_gl_stage_tests" \
  --gtest_filter='Dx9StagePixelTest.EachStageCaseDrawsItsTileOfTheGolden'
QZ_GOLDEN_OUT="$root/Engine/Map/tests/gl" "$root/build-goldens/Engine/Map/map_gl_tests" \
  --gtest_filter='EnvSkyPixelTest.OneSkyDomeMatchesTheGolden:MapVisDebugPixelTest.DebugQuadMatchesTheGolden:ShrStripPixelTest.OneClosedStripMatchesTheGolden:TrnTerrainPixel.TwoGroundsOverFourChunksMatchTheGolden:WaterPixelTest.*'
QZ_GOLDEN_OUT="$root/Engine/Controls/tests/gl" "$root/build-goldens/Engine/Controls/controls_gl_tests" \
  --gtest_filter='CtlGlPixelTest.*'
echo "written: Engine/Controls/tests/gl/CtlLabelButton.png Engine/Controls/tests/gl/CtlMarkupBullets.png Engine/Controls/tests/gl/CtlSkinnedDialog.png Engine/Map/tests/gl/EnvSkyDome.png Engine/Map/tests/gl/MapVisDebugQuad.png Engine/Map/tests/gl/ShrStrip.png Engine/Map/tests/gl/TrnTerrainChunks.png Engine/Map/tests/gl/WaterDisc.png Engine/Map/tests/gl/WaterReflection.png Engine/Dx/tests/gl/Dx9Frame.png Engine/Dx/tests/gl/Dx9ShaderLit.png Engine/Dx/tests/gl/Dx9GlDrawBoxes.png Engine/Dx/tests/gl/Dx9Stages.png Engine/Dx/tests/gl/Dx9ShaderPs14.png Engine/Dx/tests/gl/Dx9ShaderPs20.png Engine/Dx/tests/gl/Dx9PostProcBloom.png Engine/Dx/tests/gl/Dx9PostProcSaturation.png Engine/Dx/tests/gl/DxHudOverlay.png"
