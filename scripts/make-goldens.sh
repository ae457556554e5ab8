#!/usr/bin/env bash
# Remakes every golden image the pixel tests compare with, each a *.png beside its test:
#   Engine/Dx/tests/gl: Dx9Frame.png, Dx9ShaderLit.png, Dx9GlDrawBoxes.png, Dx9Stages.png,
#     Dx9ShaderPs14.png, Dx9ShaderPs20.png, Dx9PostProcBloom.png, Dx9PostProcSaturation.png,
#     DxHudOverlay.png;
#   Engine/Map/tests/gl: EnvSkyDome.png, EnvFireworksFlash.png, MapOverlayRing.png, MapSnapshot.png,
#     MapVisDebugQuad.png, ShrStrip.png, TrnTerrainChunks.png, WaterDisc.png, WaterReflection.png,
#     ZnClusterBlock.png;
#   Engine/Map/tests: MapVisDebug.png (drawn without OpenGL);
#   Engine/AgentView/tests/gl: AvCharBarHalfHighlighted.png, AvFootprintPlain.png, AvFootprintLit.png,
#     AvMarkerShape2.png, AvShadowBoxSilhouette.png, AvStreakKind3Sweep.png;
#   Engine/Controls/tests/gl: CtlLabelButton.png, CtlMarkupBullets.png, CtlSkinnedDialog.png;
#   Ui/tests/gl: UiArtWindowButtonsPanel.png, UiCardSelectThree.png, ActPagePictureEmailBand.png,
#     ActMatrixGrid.png, UiChSelectorTwoPortraits.png, ActFrLoginScreen.png, UiPregameStageFigure.png,
#     CrAppearancePickTen.png, CrSexCardTarget.png;
#   Game/Compass/tests/gl: CompassThreeDots.png, CompassStrokePingsFlag.png;
#   Game/Map/tests/gl: GmMapZoom0.png, GmMapZoom1.png, GmMapWindowChecker.png,
#     GmMapWorldTwoTags.png;
#   Game/Labels/tests/gl: AtBubble.png, AtNumberPlusSeven.png;
#   Game/Hud/tests/gl: GmCinematicBars.png;
#   Game/Skill/tests/gl: GmSkImageThree.png, GmSkBarTwoFilled.png;
#   Game/tests/gl: GmChatBtnMode0.png, GmChatBtnMode1.png, GmChatTabHighlight.png;
#   Game/Info/tests/gl: QuestLogGroupRows.png;
#   Game/Status/tests/gl: LdFrameFortyPercent.png, GmStartMenuTopFiveRows.png.
# Each test draws its frame on this machine's OpenGL (llvmpipe pinned as in the test run) and, told
# where by QZ_GOLDEN_OUT, writes it there. Check the new images by eye before committing. A golden
# added beside a test gets its name above and its "golden" line below (scripts_tests checks both).
set -euo pipefail
usage() {
  echo "usage: scripts/make-goldens.sh"
  echo "  Installs what is missing, builds the pixel tests in build-goldens/ and rewrites every golden"
  echo "  image beside them (Engine/*/tests/gl/*.png, Ui/tests/gl/*.png, Game/*/tests/gl/*.png and"
  echo "  Engine/Map/tests/MapVisDebug.png)."
}
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  "") ;;
  *) usage >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
QZ_BUILD_TARGET="dx_gl_tests dx_gl_stage_tests map_gl_tests map_tests agentview_gl_tests \
  controls_gl_tests ui_gl_tests gamecompass_gl_tests gamelabels_gl_tests gamemap_gl_tests gamehud_gl_tests \
  gameskill_gl_tests game_gl_tests gameinfo_gl_tests gamestatus_gl_tests" \
  "$root/scripts/build.sh" "$root/build-goldens" -DCMAKE_BUILD_TYPE=Debug -DQZ_TESTS=ON
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The same Mesa as the test run: llvmpipe with a fixed vector width.
export QZ_VIDEO=headless QZ_AUDIO=null QZ_HOME="$work" LP_NATIVE_VECTOR_WIDTH=128 \
  MESA_SHADER_CACHE_DIR="$root/build-goldens/mesa-cache" LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
# golden <folder of the images> <test program under build-goldens/> <the tests that write them>
golden() {
  QZ_GOLDEN_OUT="$root/$1" "$root/build-goldens/$2" --gtest_filter="$3"
  written+=("$1")
}
written=()
golden Engine/Dx/tests/gl Engine/Dx/dx_gl_tests 'Dx9PixelTest.AClearedTriangleFrameMatchesTheGoldenAndMapsPixelCentres:Dx9ShaderPixelTest.ADirectionallyLitTriangleMatchesItsGolden:Dx9GlDrawTest.TwoBoxesFromTheCoreMatchTheGolden:Dx9ShaderBinaryGlTest.*:Dx9PostProcGlTest.*:DxHudGlTest.*'
golden Engine/Dx/tests/gl Engine/Dx/dx_gl_stage_tests 'Dx9StagePixelTest.EachStageCaseDrawsItsTileOfTheGolden'
golden Engine/Map/tests/gl Engine/Map/map_gl_tests 'EnvSkyPixelTest.OneSkyDomeMatchesTheGolden:EnvFireworksPixelTest.AFlashMatchesTheGolden:MapOverlayPixel.ARingDiscOnFlatGroundMatchesTheGolden:MapSnapshotPixelTest.ASmallMapMatchesTheGolden:MapVisDebugPixelTest.DebugQuadMatchesTheGolden:ShrStripPixelTest.OneClosedStripMatchesTheGolden:TrnTerrainPixel.TwoGroundsOverFourChunksMatchTheGolden:WaterPixelTest.*:ZnClusterPixelTest.OneBlockOfFallbackQuadsMatchesTheGolden'
golden Engine/Map/tests Engine/Map/map_tests 'MapVisDebugTest.PictureMatchesTheGolden'
golden Engine/AgentView/tests/gl Engine/AgentView/agentview_gl_tests 'AvCharBarPixelTest.*:AvFootprintPixelTest.*:AvMarkerPixelTest.*:AvShadowPixelTest.*:AvStreakPixelTest.*'
golden Engine/Controls/tests/gl Engine/Controls/controls_gl_tests 'CtlGlPixelTest.*'
golden Ui/tests/gl Ui/ui_gl_tests 'UiArtGlPixelTest.*:UiCardSelectPixelTest.*:ActPagePicturePixelTest.*:ActMatrixGridPixelTest.*:UiChSelectorPixelTest.*:ActFrLoginPixelTest.*:UiPregamePixelTest.*Golden:CrPickPixelTest.*:CrSexPixelTest.*'
golden Game/Compass/tests/gl Game/Compass/gamecompass_gl_tests 'CompassGlPixelTest.*'
golden Game/Labels/tests/gl Game/Labels/gamelabels_gl_tests 'AtGlPixelTest.*'
golden Game/Map/tests/gl Game/Map/gamemap_gl_tests 'GmMapGlPixelTest.*:GmMapWindowGlPixelTest.*:GmMapWorldGlPixelTest.*'
golden Game/Hud/tests/gl Game/Hud/gamehud_gl_tests 'GmHudGlPixelTest.*'
golden Game/Skill/tests/gl Game/Skill/gameskill_gl_tests 'GmSkImageGlPixelTest.*:GmSkBarGlPixelTest.*'
golden Game/tests/gl Game/game_gl_tests '*GmChatGlPixelTest.*'
golden Game/Info/tests/gl Game/Info/gameinfo_gl_tests 'QuestLogGlPixelTest.*'
golden Game/Status/tests/gl Game/Status/gamestatus_gl_tests 'GmStartMenuGlPixelTest.*:LdFrameGlPixelTest.*'
echo "written (check each by eye):"
for dir in $(printf '%s\n' "${written[@]}" | sort -u); do
  find "$root/$dir" -maxdepth 1 -name '*.png' -newer "$work" -printf "  $dir/%f\n" | sort
done
