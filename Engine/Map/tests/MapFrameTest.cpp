// The map's frame: the update's order and side effects, the sound listener, the freeze switches, the
// modified cameras, the main pass's clear colour and the snapshot, on the recording renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/SoundApi.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/ZnApi.h"
#include "Engine/Map/ZnMap.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Sound/SndApi.h"

namespace {

// Drives the map's update, draw, reflection and snapshot calls on a default map and reads the
// outcome from the record, the recorded graphics commands, the matrix stacks and a hook on the
// sound calls. The fixture installs a fresh map for a test and empties the sound logs. Drawing
// tests call Update first to give the map a camera. Several tests preset an output with an
// unlikely value, so that a call which writes nothing can be told from one which writes zero.
GR_TEST_ENVIRONMENT();

// Height grows towards negative z in these tests, so an eye at z -500 is above the flat ground at
// -10.
constexpr float UP[3] = {0, 0, -1};

struct Listener {
    float position[3];
    float front[3];
};
// At file level because the hook lambda captures nothing and has no other place to write to; SetUp
// empties both lists.
std::vector<Listener> g_listeners;
// The listener and mixer calls in the order the frame made them.
std::vector<std::string> g_soundOrder;

// Gives the visibility a flat grid of heights over the default map's two tiles.
void SetFlatHeights(TrnHeightGrid* grid) {
    // Two tiles of 32 cells give 64 cells a side, and the grid has a sample on both edges: the
    // loops run to 64 inclusive, so 65 x 65 samples are written. Stopping at 63 would leave the
    // last row and column unset.
    const u32 samples = 2 * 32;
    TrnHeightGridCreate(grid, samples, samples);
    for (u32 y = 0; y <= samples; ++y)
        for (u32 x = 0; x <= samples; ++x) *TrnGridSampleAt(&grid->tiles, x, y) = -10.0f;
    // The visibility now works from this grid, so callers run MapVisClear before
    // TrnHeightGridFree.
    MapVisSetHeights(&grid->tiles);
}

class MapFrameTest : public GrSceneFixture {
protected:
    void SetUp() override {
        GrSceneFixture::SetUp();
        GrTransResetForTests();
        g_listeners.clear();
        g_soundOrder.clear();
        // The hook outlasts the test unless it is removed, which is why TearDown clears it first.
        // Listener calls are logged with their numbers; listener and mixer calls both go into the
        // order list by name.
        SndSetCallHookForTest([](const SndCallNote& note) {
            const std::string name = note.name;
            if (name == "SndSetListener")
                g_listeners.push_back({{note.position[0], note.position[1], note.position[2]},
                                       {note.front[0], note.front[1], note.front[2]}});
            if (name == "SndSetListener" || name == "SndUpdate") g_soundOrder.push_back(name);
        });
        m_record = MapTestInstallDefault();
    }
    void TearDown() override {
        SndSetCallHookForTest(nullptr);
        if (m_record) m_record->renderList.Clear();
        MapSetCurrent(nullptr);
        GrViewSnapshotPoolFree();
        GrTransResetForTests();
        GrSceneFixture::TearDown();
    }
    // Runs one frame with a fixed step of 0.02 and the usual up vector. MapUpdate is handed a
    // scratch array when the caller has no use for the view direction.
    u32 Update(const float* eye, const float* target, float* viewDir = nullptr) {
        float scratch[3];
        return MapUpdate(eye, target, 0.02f, UP, viewDir ? viewDir : scratch);
    }
    // Counts the commands recorded since the last GrRecordClear, so a test clears the record right
    // before the calls it measures.
    static size_t Count(u32 opcode) { return GrRecordOfOpcode(opcode).size(); }

    MapRecord* m_record = nullptr;
};

TEST_F(MapFrameTest, FirstUpdateResetsVisibilityAndPresentsOneFrame) {
    EXPECT_EQ(m_record->updateFlags, 0u);
    const float eye[3] = {100, 200, -500}, target[3] = {400, 200, -100};
    GrRecordClear();
    float viewDir[3];
    EXPECT_EQ(Update(eye, target, viewDir), 1u);
    EXPECT_EQ(Count(GR_CMD_PRESENT), 1u);
    EXPECT_EQ(m_record->updateFlags, MAP_UPDATE_STARTED | MAP_UPDATE_PRESENTED);
    EXPECT_EQ(m_record->frameCount, 1u);
    // Target minus eye is (300, 0, 400), which is 500 long, so the unit direction is (0.6, 0,
    // 0.8).
    EXPECT_NEAR(viewDir[0], 0.6f, 0.005f);
    EXPECT_NEAR(viewDir[1], 0.0f, 0.005f);
    EXPECT_NEAR(viewDir[2], 0.8f, 0.005f);
    // Without terrain heights every cell is visible.
    EXPECT_EQ(MapVisGetBits(0, 0)[0], 0xFFFFFFFFu);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_record->lastEye[i], eye[i]);
        EXPECT_EQ(m_record->lastTarget[i], target[i]);
        EXPECT_EQ(m_record->lastUp[i], UP[i]);
    }
    // Without this the present of the first frame would still be counted. The two frames that
    // follow present nothing, though they do raise the frame count to 3.
    GrRecordClear();
    Update(eye, target);
    Update(target, eye);
    EXPECT_EQ(Count(GR_CMD_PRESENT), 0u);
    EXPECT_EQ(m_record->frameCount, 3u);
}

// The terrain's pump runs on the first frame even though the visibility was just built, and later
// only on frames whose visibility held still. A deferred frame is seeded before each step so that
// the step's own choice shows: a pumping frame clears the mark, a skipped one leaves it.
TEST_F(MapFrameTest, TerrainPumpsOnTheFirstFrameAndWhileTheVisibilityHoldsStill) {
    auto* terrain = static_cast<TrnTerrain*>(m_record->terrain);
    ASSERT_NE(terrain, nullptr);
    TrnHeightGrid grid{};
    SetFlatHeights(&grid);
    struct Step {
        float eye[3];
        bool pumps;
        const char* what;
    } const steps[] = {
        {{1000, 1000, -400}, true, "first frame, visibility built"},
        {{1000, 1000, -400}, true, "same camera"},
        {{1000, 1000, -2000}, false, "eye raised, visibility recomputed"},
        {{1000, 1000, -2000}, true, "same camera again"},
        {{4500, 1000, -2000}, false, "window moved to the next tile"},
        {{4500, 1000, -2000}, true, "settled"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        terrain->update.flags |= TRN_UPDATE_DEFERRED;
        const float target[3] = {step.eye[0] + 300, step.eye[1], step.eye[2] + 100};
        EXPECT_EQ(Update(step.eye, target), 1u);
        EXPECT_EQ(terrain->update.flags & TRN_UPDATE_DEFERRED, step.pumps ? 0u : u32{TRN_UPDATE_DEFERRED});
        // The camera reaches the terrain on skipped frames too: the pump is held back, not the
        // hand-over.
        EXPECT_EQ(terrain->update.camera.x, step.eye[0]);
    }
    MapVisClear();
    TrnHeightGridFree(&grid);
}

// The mixer runs right after the listener moves, on every frame, also frozen or with a bad camera.
TEST_F(MapFrameTest, SoundUpdatesAfterTheListenerEveryFrame) {
    const float eye[3] = {0, 0, -300}, target[3] = {100, 0, -300};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float badEye[3] = {nan, 0, 0};
    Update(eye, target);
    Update(eye, target);
    // The third frame is frozen and the fourth has a NaN eye; both must still add their pair,
    // which makes four pairs and eight entries.
    m_record->frozen = 1;
    Update(target, eye);
    m_record->frozen = 0;
    Update(badEye, target);
    const std::vector<std::string> expected = {"SndSetListener", "SndUpdate", "SndSetListener", "SndUpdate",
                                               "SndSetListener", "SndUpdate", "SndSetListener", "SndUpdate"};
    EXPECT_EQ(g_soundOrder, expected);
}

TEST_F(MapFrameTest, OverlaysAreMarkedOnlyWhenTheCameraMoves) {
    const float eye[3] = {0, 0, -300}, target[3] = {100, 0, 0}, other[3] = {100, 0.5f, 0};
    const u32 before = MapOverlaysReprojectMarksForTest();
    Update(eye, target);
    Update(eye, target);
    // Two updates give one mark: the first has a new camera, the second repeats it exactly.
    EXPECT_EQ(MapOverlaysReprojectMarksForTest() - before, 1u);
    Update(eye, other);
    EXPECT_EQ(MapOverlaysReprojectMarksForTest() - before, 2u);
    // Eye and target stay the same and the up vector alone turns; 0.36 + 0.64 = 1, so it is still
    // a unit vector. A roll must count as movement too.
    const float tilted[3] = {0, 0.6f, -0.8f};
    float viewDir[3];
    MapUpdate(eye, other, 0, tilted, viewDir);
    EXPECT_EQ(MapOverlaysReprojectMarksForTest() - before, 3u);
}

// With the target at x 0, the listener follows the eye up to 360 units and no further: an eye 1000
// behind gives -360, one 200 behind gives -200, and 360 is the limit itself. Freezing turns the
// limit off, so the last case hears from the eye at -1000.
TEST_F(MapFrameTest, ListenerStaysNearTheTargetUnlessFrozen) {
    struct Case {
        float back;  // the eye's distance behind the target along x
        bool frozen;
        float expectedX;
    } const cases[] = {
        {1000, false, -360},
        {200, false, -200},
        {360, false, -360},
        {1000, true, -1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "back " << c.back << " frozen " << c.frozen);
        m_record->frozen = c.frozen;
        g_listeners.clear();
        const float eye[3] = {-c.back, 50, -20}, target[3] = {0, 50, -20};
        Update(eye, target);
        ASSERT_EQ(g_listeners.size(), 1u);
        EXPECT_NEAR(g_listeners[0].position[0], c.expectedX, 0.5f);
        EXPECT_FLOAT_EQ(g_listeners[0].position[1], 50);
        EXPECT_FLOAT_EQ(g_listeners[0].position[2], -20);
        EXPECT_NEAR(g_listeners[0].front[0], 1, 0.005f);
    }
}

TEST_F(MapFrameTest, NonFiniteCameraKeepsThePreviousOneAndLogsOnce) {
    const float eye[3] = {10, 20, -300}, target[3] = {110, 20, -300};
    Update(eye, target);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float badEye[3] = {nan, 0, 0}, badTarget[3] = {0, inf, 0};
    LogCapture log;
    g_listeners.clear();
    float viewDir[3];
    // A bad camera still counts as a frame: the call returns 1, and the direction written is that
    // of the kept camera, (100, 0, 0) scaled to (1, 0, 0).
    EXPECT_EQ(Update(badEye, target, viewDir), 1u);
    Update(eye, badTarget);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_record->lastEye[i], eye[i]);
        EXPECT_EQ(m_record->lastTarget[i], target[i]);
    }
    EXPECT_NEAR(viewDir[0], 1, 0.005f);
    ASSERT_EQ(g_listeners.size(), 2u);
    EXPECT_FLOAT_EQ(g_listeners[1].position[0], 10);
    u32 lines = 0;
    for (const auto& l : LogCapture::s_lines)
        lines += l.text.find(u"non-finite camera") != std::u16string::npos;
    // Two bad frames may not give two lines. None at all also passes, since the sound order test
    // feeds a NaN eye as well and may have used up the one message.
    EXPECT_LE(lines, 1u);
}

TEST_F(MapFrameTest, EyeOnTargetKeepsAFiniteViewDirection) {
    const float eye[3] = {0, 0, -100}, target[3] = {0, 100, -100};
    Update(eye, target);
    float viewDir[3];
    // Eye minus eye has no length and so no direction to normalise; dividing by it would give NaN.
    // The result has to stay at the previous frame's (0, 1, 0).
    Update(eye, eye, viewDir);
    for (float v : viewDir) EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(viewDir[1], 1, 0.005f);
}

TEST_F(MapFrameTest, FreezeStopsEveryComponentAndUnfreezeRestartsThem) {
    auto* terrain = static_cast<TrnTerrain*>(m_record->terrain);
    auto* props = static_cast<Props*>(m_record->props);
    auto* zones = static_cast<ZnZones*>(m_record->zones);
    auto* sound = static_cast<MapSoundData*>(m_record->sound);
    ASSERT_TRUE(terrain && props && zones && sound);
    // The argument is the frozen flag, 0 or 1, and doubles as the index into the terrain's mode
    // table. The sound choice runs the other way round, 1 - frozen, while the blend stays enabled
    // in both states.
    const auto expect = [&](u32 frozen) {
        EXPECT_EQ(m_record->frozen, frozen);
        EXPECT_EQ(terrain->update.base, TRN_UPDATE_MODE_BASE[frozen]);
        EXPECT_EQ(props->fadeOff, frozen);
        EXPECT_EQ(zones->map.frozen, frozen);
        EXPECT_EQ(sound->choice.enabled, 1 - frozen);
        EXPECT_EQ(sound->blend.enabled, 1u);
    };
    MapFreezeUpdates();
    expect(1);
    MapUnfreezeUpdates();
    expect(0);
}

TEST_F(MapFrameTest, TerrainUpdateModeRefusesUnknownModes) {
    auto* terrain = static_cast<TrnTerrain*>(m_record->terrain);
    // Starts from mode 2 so that a refused call has something to spoil. Of the two bad values
    // below, TRN_UPDATE_MODES is the first past the known modes and the other is the largest a u32
    // can hold.
    MapSetTerrainUpdateMode(2);
    EXPECT_EQ(terrain->update.base, TRN_UPDATE_MODE_BASE[2]);
    LogCapture log;
    MapSetTerrainUpdateMode(TRN_UPDATE_MODES);
    MapSetTerrainUpdateMode(0xFFFFFFFF);
    EXPECT_EQ(terrain->update.base, TRN_UPDATE_MODE_BASE[2]);
    EXPECT_NE(log.All().find(u"unknown mode"), std::u16string::npos);
}

TEST_F(MapFrameTest, WithoutAMapEveryEntryDoesNothing) {
    MapSetCurrent(nullptr);
    // Cleared by hand so that TearDown does not touch the record of a map that is no longer
    // installed.
    m_record = nullptr;
    LogCapture log;
    const float eye[3] = {0, 0, -100}, target[3] = {10, 0, -100};
    float viewDir[3] = {7, 7, 7};
    EXPECT_EQ(MapUpdate(eye, target, 0, UP, viewDir), 0u);
    EXPECT_EQ(MapUpdate(eye, target, 0, UP, viewDir), 0u);
    EXPECT_EQ(viewDir[0], 7);
    Array<HandleRecord*> list;
    // The preset 5 has to become 0, so MapDraw writes its answer even without a map; viewDir
    // above, by contrast, must keep its 7.
    u32 clearWanted = 5, clearColor = 0;
    MapDraw(&list, nullptr, 0, &clearWanted, &clearColor);
    EXPECT_EQ(clearWanted, 0u);
    EXPECT_EQ(list.Count(), 0u);
    MapDrawReflection(0, nullptr, 0);
    MapRenderSnapshot(eye, target, UP, nullptr);
    MapFreezeUpdates();
    MapUnfreezeUpdates();
    MapSetTerrainUpdateMode(1);
    u32 updateLines = 0;
    for (const auto& l : LogCapture::s_lines) {
        EXPECT_EQ(l.level, 1);
        updateLines += l.text.find(u"MapUpdate") != std::u16string::npos;
    }
    EXPECT_LE(updateLines, 1u);
}

// The view matrix MapSetCamera leaves against a plain look-at of the expected camera.
TEST_F(MapFrameTest, SetCameraMovesAndMirrorsTheCamera) {
    // The expected cameras come from eye (1000, 2000, -200) and target (1300, 1600, 100).
    // ORIGIN_XY takes the eye's x and y off both points, leaving (300, -400) for the target.
    // ORIGIN_Z does the same with z: 100 + 200 = 300. MIRROR_Z reflects at height 25, z becoming 2
    // x 25 - z: -200 turns into 250 and 100 into -50.
    struct Case {
        u32 options;
        float eye[3], target[3];
    } const cases[] = {
        {MAP_CAMERA_ORIGIN_XY, {0, 0, -200}, {300, -400, 100}},
        {MAP_CAMERA_ORIGIN_Z, {1000, 2000, 0}, {1300, 1600, 300}},
        {MAP_CAMERA_ORIGIN_XY | MAP_CAMERA_ORIGIN_Z, {0, 0, 0}, {300, -400, 300}},
        {MAP_CAMERA_MIRROR_Z, {1000, 2000, 250}, {1300, 1600, -50}},
        {MAP_CAMERA_ORIGIN_XY | MAP_CAMERA_MIRROR_Z, {0, 0, 250}, {300, -400, -50}},
    };
    const float eye[3] = {1000, 2000, -200}, target[3] = {1300, 1600, 100};
    const float height = 25;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "options " << c.options);
        GrTransResetForTests();
        GrTransPushIdentity(GR_TRANS_VIEW);
        GrTransPushLookAt(GR_TRANS_VIEW, {c.eye[0], c.eye[1], c.eye[2]},
                          {c.target[0], c.target[1], c.target[2]}, {0, 0, -1});
        // Taken by value: the stack is reset and filled again before the comparison, so a
        // reference could show the new matrix instead.
        const GrMatrixRecord expected = GrTransTop(GR_TRANS_VIEW);
        GrTransResetForTests();
        MapSetCamera(c.options, eye, target, UP, height);
        const GrMatrixRecord& got = GrTransTop(GR_TRANS_VIEW);
        for (int i = 0; i < 12; ++i) EXPECT_NEAR(got.m[i], expected.m[i], 1e-3f) << i;
    }
}

TEST_F(MapFrameTest, SetCameraTakesAnUpOfAnyLength) {
    const float eye[3] = {0, 0, -200}, target[3] = {300, 0, 0};
    const float longUp[3] = {0, 0, -5}, noUp[3] = {0, 0, 0};
    GrTransResetForTests();
    MapSetCamera(MAP_CAMERA_ORIGIN_XY, eye, target, UP, 0);
    const GrMatrixRecord expected = GrTransTop(GR_TRANS_VIEW);
    // Up vectors of length 5 and of length 0 must both give the view that the unit vector gives:
    // the length is scaled out, and a zero vector ends up with the usual up.
    for (const float* up : {longUp, noUp}) {
        GrTransResetForTests();
        MapSetCamera(MAP_CAMERA_ORIGIN_XY, eye, target, up, 0);
        for (int i = 0; i < 12; ++i) EXPECT_NEAR(GrTransTop(GR_TRANS_VIEW).m[i], expected.m[i], 1e-4f);
    }
}

TEST_F(MapFrameTest, DrawAsksForAHazeClearOnlyWhileTheWaterIsSeen) {
    const float eye[3] = {3000, 3000, -400}, target[3] = {3300, 3000, -300};
    Update(eye, target);
    auto* env = static_cast<EnvState*>(m_record->environment);
    ASSERT_NE(env, nullptr);
    env->blended.haze.color = {0x30, 0x20, 0x10, 0x00};  // blue, green, red
    // The haze bytes 0x30, 0x20, 0x10 become 0xFF102030: red above green above blue, with a full
    // alpha in place of the stored 0. The water flag alone decides; the overlay flag changes
    // nothing.
    struct Case {
        u32 viewFlags;
        u32 wanted, colour;
    } const cases[] = {
        {MAP_VIEW_WATER, 1, 0xFF102030},
        {MAP_VIEW_WATER | MAP_VIEW_OVERLAYS, 1, 0xFF102030},
        {MAP_VIEW_OVERLAYS, 0, 0x12345678},
        {0, 0, 0x12345678},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "viewFlags " << c.viewFlags);
        m_record->viewFlags = c.viewFlags;
        Array<HandleRecord*> list;
        // Where no clear is wanted the flag still turns from 9 to 0, but the colour keeps its
        // preset value.
        u32 wanted = 9, colour = 0x12345678;
        MapDraw(&list, nullptr, 0, &wanted, &colour);
        EXPECT_EQ(wanted, c.wanted);
        EXPECT_EQ(colour, c.colour);
        // The view stack is as it was: the sky's camera is popped again.
        EXPECT_EQ(GrTransGetStack(GR_TRANS_VIEW).depth, 0u);
        GrDeviceFlush(m_device);
    }
}

// The sky and the water, appended last, are lit by the sky's zone; the scene before them keeps its
// own, and the default zone is back to the global lights afterwards.
TEST_F(MapFrameTest, SkyAndWaterTakeTheSkyLightsAndTheGlobalLightsReturn) {
    const float eye[3] = {3000, 3000, -400}, target[3] = {3300, 3000, -300};
    MapSetTerrainUpdateMode(2);
    for (int i = 0; i < 4; ++i) Update(eye, target);
    auto* env = static_cast<EnvState*>(m_record->environment);
    auto* water = static_cast<MapWater*>(m_record->water);
    ASSERT_TRUE(env && water && env->light.zone2);
    GrLightZone* const sky = GrLightZoneFromHandle(env->light.zone2);
    GrLightZone* const global = GrLightZoneGetDefault();
    ASSERT_NE(sky, global);
    m_record->viewFlags |= MAP_VIEW_WATER;
    Array<HandleRecord*> list;
    MapDraw(&list, nullptr, 0, nullptr, nullptr);
    ASSERT_GT(list.Count(), 0u);
    // Walks back from the end while the models carry the sky's zone, so first stops at the start
    // of that run. What lies from first on is lit as sky, what lies before it is the scene.
    u32 first = list.Count();
    while (first > 0 && GrModelFromHandle(list[first - 1])->lightZone == sky) --first;
    EXPECT_LT(first, list.Count());
    EXPECT_GT(first, 0u);  // the terrain's chunks
    for (u32 i = 0; i < first; ++i) EXPECT_NE(GrModelFromHandle(list[i])->lightZone, sky) << i;
    if (water->visible) {
        EXPECT_EQ(list[list.Count() - 1], water->model);
    }
    EXPECT_EQ(GrLightZoneGetDefault(), global);
    GrDeviceFlush(m_device);
}

// On the default map (no props, no zones) the scene part of the reflection is the terrain alone.
TEST_F(MapFrameTest, ReflectionQualityAndWaterFlagsChooseWhatIsMirrored) {
    const float eye[3] = {3000, 3000, -400}, target[3] = {3300, 3000, -300};
    MapSetTerrainUpdateMode(2);
    for (int i = 0; i < 4; ++i) Update(eye, target);
    auto* env = static_cast<EnvState*>(m_record->environment);
    const u32 depth = GrTransGetStack(GR_TRANS_VIEW).depth;
    // Mirrors one frame under the given settings and reports how many scene and sky models were
    // taken. On the way it checks that the render list is empty again and the view stack is back
    // at its old depth, since leftovers would carry over into the next pass.
    const auto run = [&](u32 quality, u32 waterFlags, u32 wanted, u32 viewFlags, u32* scene, u32* sky) {
        MapSetDetailPref(MAP_DETAIL_REFLECTION, quality);
        m_record->viewFlags = viewFlags;
        env->reflectionWanted = wanted;
        env->blended.water.flags = waterFlags;
        MapDrawReflection(0, nullptr, 0.02f);
        MapReflectionCountsForTest(scene, sky);
        EXPECT_EQ(m_record->renderList.Count(), 0u);
        EXPECT_EQ(GrTransGetStack(GR_TRANS_VIEW).depth, depth);
        GrDeviceFlush(m_device);
    };
    u32 terrain = 0, sky = 0;
    run(3, 0, 1, MAP_VIEW_WATER, &terrain, &sky);
    ASSERT_GT(terrain, 0u);
    EXPECT_GT(sky, 0u);
    // Quality 0 leaves the terrain out even with flags 7, and quality 3 takes it in even with
    // none. Qualities 1 and 2 follow the flags: 4 brings the terrain in, while 3 at quality 1 and
    // 0 at quality 2 do not. The sky count is the same in all cases.
    struct Case {
        u32 quality, waterFlags;
        bool terrain;
    } const cases[] = {
        {0, 7, false}, {1, 3, false}, {1, 4, true}, {2, 0, false}, {2, 4, true}, {3, 0, true}, {3, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << " flags " << c.waterFlags);
        u32 scene = 99, skyNow = 0;
        run(c.quality, c.waterFlags, 1, MAP_VIEW_WATER, &scene, &skyNow);
        EXPECT_EQ(scene, c.terrain ? terrain : 0u);
        EXPECT_EQ(skyNow, sky);
    }
    // Nothing is mirrored unless the water is seen and the environment asks: the counts stay.
    u32 scene = 0, skyNow = 0;
    run(3, 7, 0, MAP_VIEW_WATER, &scene, &skyNow);
    EXPECT_EQ(scene, terrain);  // of the last case
    // Sets the scene count to 0 first. The next run asks for quality 3 but without the water in
    // view; had it mirrored anything, the count would be back at the terrain's number.
    run(0, 7, 1, MAP_VIEW_WATER, &scene, &skyNow);
    run(3, 7, 1, MAP_VIEW_OVERLAYS, &scene, &skyNow);
    EXPECT_EQ(scene, 0u);
    MapSetDetailPref(MAP_DETAIL_REFLECTION, MAP_DETAIL_REFLECTION_DEFAULT);
}

TEST_F(MapFrameTest, DrawSettingOneShowsTheVisibilityDebugModels) {
    const float eye[3] = {3000, 3000, -400}, target[3] = {3300, 3000, -300};
    const auto contains = [](const Array<HandleRecord*>& list, HandleRecord* model) {
        for (HandleRecord* m : list)
            if (m == model) return true;
        return false;
    };
    // The debug drawing shows the terrain's heights.
    TrnHeightGrid grid{};
    SetFlatHeights(&grid);
    // Setting 1 comes first so that the debug models exist when setting 0 has to leave them out,
    // and the loop ends with the debug drawing turned off.
    for (u32 setting : {1u, 0u}) {
        SCOPED_TRACE(testing::Message() << "setting " << setting);
        MapSetDetailPref(MAP_DETAIL_DRAW, setting);
        EXPECT_EQ(Update(eye, target), 1u);  // the debug build succeeds with heights
        Array<HandleRecord*> list;
        MapDraw(&list, nullptr, 0, nullptr, nullptr);
        HandleRecord* quad = MapVisDebugQuad();
        if (setting) {
            ASSERT_NE(quad, nullptr);
            EXPECT_EQ(list[list.Count() - 1], quad);  // drawn over everything
            if (HandleRecord* boxes = MapVisDebugBoxes()) {
                EXPECT_TRUE(contains(list, boxes));
            }
        } else if (quad) {
            EXPECT_FALSE(contains(list, quad));
        }
        GrDeviceFlush(m_device);
    }
    // Freed from user to source: the debug models, then the visibility, then the heights it was
    // given.
    MapVisDebugFree();
    MapVisClear();
    TrnHeightGridFree(&grid);
}

TEST_F(MapFrameTest, SnapshotDrawsIntoTheTargetAndLeavesTheMapAsItWas) {
    const float eye[3] = {3000, 3000, -400}, target[3] = {3300, 3000, -300};
    Update(eye, target);
    const u32 opacity = ModelGetImmediateOpacityCount();
    const u32 size[2] = {128, 96};
    HandleRecord* texture = Keep(GrTextureCreateRenderTarget(size, 0));
    ASSERT_NE(texture, nullptr);
    // Flushes what came before and empties the record, so the commands counted below belong to the
    // snapshot.
    GrDeviceFlush(m_device);
    GrRecordClear();
    const float shotEye[3] = {100, 100, -900}, shotTarget[3] = {600, 100, -500};
    MapRenderSnapshot(shotEye, shotTarget, UP, texture);
    const std::vector<GrRecorded> targets = GrRecordOfOpcode(GR_CMD_RENDER_TARGET);
    ASSERT_GE(targets.size(), 2u);
    EXPECT_GE(Count(GR_CMD_CLEAR), 1u);
    EXPECT_EQ(Count(GR_CMD_PRESENT), 0u);
    // The shot used another eye and target, so a snapshot that stored its own camera in the record
    // would show here.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_record->lastEye[i], eye[i]);
        EXPECT_EQ(m_record->lastTarget[i], target[i]);
        EXPECT_EQ(m_record->lastUp[i], UP[i]);
    }
    EXPECT_EQ(m_record->renderList.Count(), 0u);
    EXPECT_EQ(ModelGetImmediateOpacityCount(), opacity);
    EXPECT_EQ(m_record->updateFlags, MAP_UPDATE_STARTED | MAP_UPDATE_PRESENTED);
}

}  // namespace
