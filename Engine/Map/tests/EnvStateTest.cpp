// The environment object: region weights, the per-frame blend and what it sends, tagged fades and
// the fireworks' night, on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/tests/support/EnvRenderFixture.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/ModelApi.h"

namespace {

using envtest::Chunk;

// The map rectangle handed to every environment here. It contains the ordinary cameras and region
// centres used below; (3072, 3072) is its middle.
constexpr float ENV_RECT[4] = {0, 0, 6144, 6144};
const Vec3 VIEW{1, 0, 0};

// ---- Region weights -------------------------------------------------------------------------------
EnvRecord Circle(float x, float y, float inner, float outer) {
    // Takes plain radii and stores them squared, as the import does.
    EnvRecord r;
    r.settings = EnvDefaultSettings();
    r.settings.x = x;
    r.settings.y = y;
    r.settings.inner2 = inner * inner;
    r.settings.outer2 = outer * outer;
    return r;
}

// A circle's weight falls with the squared distance d2: (outer2 - d2) / (outer2 - inner2), and 1
// inside the inner radius. A polygon's weight is the squared distance to the nearest edge divided
// by inner2, at most 1: 25 / 100 = 0.25. Equal radii and a fade of 0 would both divide by zero and
// must give 1.
TEST(EnvRegionWeight, CirclesAndPolygons) {
    EnvRecord square = Circle(0, 0, 10, 0);  // fade value 100
    for (Vec2 v : {Vec2{0, 0}, Vec2{100, 0}, Vec2{100, 100}, Vec2{0, 100}}) square.polygon.Push(v);
    EnvRecord hardSquare = Circle(0, 0, 0, 0);
    hardSquare.polygon = square.polygon;
    const EnvRecord ring = Circle(0, 0, 10, 20);
    const EnvRecord rim = Circle(0, 0, 20, 20);
    const struct {
        const char* what;
        // A reference, so the records above have to outlive the table.
        const EnvRecord& region;
        float x, y;
        bool covered;
        float weight;
    } cases[] = {
        {"inside the inner circle", ring, 5, 0, true, 1.0f},
        {"between the radii", ring, 0, 14, true, (400.0f - 196.0f) / 300.0f},
        {"on the outer rim", ring, 20, 0, true, 0.0f},
        {"outside", ring, 20, 1, false, 0},
        {"rim of equal radii", rim, 0, 20, true, 1.0f},
        {"polygon, squared edge distance 25", square, 5, 50, true, 0.25f},
        {"polygon, far from every edge", square, 50, 50, true, 1.0f},
        {"polygon without fade", hardSquare, 1, 50, true, 1.0f},
        {"outside the polygon", square, 150, 50, false, 0},
    };
    for (const auto& c : cases) {
        // The weight means something for covered points alone, so it is not compared for the
        // others.
        float w = -1;
        EXPECT_EQ(EnvRegionWeight(c.x, c.y, c.region, &w), c.covered) << c.what;
        if (c.covered) {
            EXPECT_FLOAT_EQ(w, c.weight) << c.what;
        }
    }
}

// ---- The blend ----------------------------------------------------------------------------------
class EnvStateTest : public EnvRenderFixture {
protected:
    // The post-processing state and the wind live outside the environment object and would carry
    // over from one test to the next, so both are put back to a known start.
    void SetUp() override {
        EnvRenderFixture::SetUp();
        EnvResetForTest();
        PostProcResetStateForTest();
        const float still[3] = {0, 0, 0};
        ModelSetWind(still);
    }
    // The environment goes before the base teardown because destroying it still sends commands to
    // the device. Tests that destroy it themselves set m_env to null so that this does not do it
    // twice.
    void TearDown() override {
        EnvDestroy(m_env);
        m_env = nullptr;
        EnvResetForTest();
        EnvRenderFixture::TearDown();
    }
    // Builds an environment without height source or water and keeps it in m_env; the previous one
    // is destroyed first. A failure is reported with EXPECT, since ASSERT cannot be used in a
    // function that returns a value.
    EnvState* Create(const Chunk& chunk, const std::vector<std::u16string>& names = {}) {
        const std::vector<u8> bytes = chunk.Write();
        const std::u16string list = envtest::NameList(names);
        EnvDestroy(m_env);
        m_env = EnvCreateFromChunk(ENV_RECT, u32(bytes.size()), bytes.data(), list.c_str(), nullptr, nullptr);
        EXPECT_NE(m_env, nullptr);
        return m_env;
    }
    void Update(const Vec3& camera, float dt = 0.1f) { EnvUpdate(m_env, nullptr, dt, camera, VIEW); }
    // Flushes the device, returns the recorded commands of one opcode and then clears the whole
    // record. To look at two opcodes of the same frame, flush once and read both before clearing,
    // as the haze test does.
    static std::vector<GrRecorded> Sent(u32 opcode) {
        GrDeviceFlush(nullptr);
        std::vector<GrRecorded> r = GrRecordOfOpcode(opcode);
        GrRecordClear();
        return r;
    }
    // Turns a list into pairs, which compare and print as a whole. The weights are compared
    // exactly.
    static std::vector<std::pair<i32, float>> List(const Array<EnvListEntry>& list) {
        std::vector<std::pair<i32, float>> out;
        for (const EnvListEntry& e : list) out.push_back({e.key, e.weight});
        return out;
    }
    static std::array<u32, 8> All(u32 index) {
        return {index, index, index, index, index, index, index, index};
    }
    // Haze records 0 (the default), 1 and 2 start at 1000, 1000 and 3000; every table has three
    // records so that regions can name 1 or 2.
    static Chunk ThreeRecords() {
        Chunk c;
        c.clouds.resize(3);
        c.posts.resize(3);
        // The haze start tells where a blended value came from: 3000 means record 2, and values
        // between 1000 and 3000 show its share.
        c.hazes = {{{10, 20, 30}, 1000, 9000, -100, -200},
                   {{40, 50, 60}, 1000, 8000, -100, -200},
                   {{70, 80, 90}, 3000, 7000, -300, -400}};
        c.suns.resize(3);
        // These entries are written out because a plain resize would make them 0, which is the
        // first name of the list and not the mark for no name.
        c.names4 = {0xFFFF, 0xFFFF, 0xFFFF};
        c.skies.resize(3);
        c.waters.resize(3);
        c.winds.resize(3);
        return c;
    }
    EnvState* m_env = nullptr;
};

// Camera (3000, 3000): region 0 lies 10 away inside outer radius 20 (weight 0.75), region 1 10 away
// with radii 2 and 14 (weight 0.5).
constexpr Vec3 CAMERA{3000, 3000, -100};

TEST_F(EnvStateTest, NoRegionNearGivesTheDefaultAndBothListsWholly) {
    Chunk c = ThreeRecords();
    c.regions.push_back({All(1), 5000, 5000, 0, 20});
    EnvState* st = Create(c);
    Update(CAMERA);
    // The bytes are compared because with no region near the default must come through exactly,
    // without rounding from a blend.
    EXPECT_EQ(std::memcmp(&st->blended.haze, &st->defaultRecord.settings.haze, sizeof(EnvHazeGroup)), 0);
    EXPECT_EQ(std::memcmp(&st->blended.water, &st->defaultRecord.settings.water, sizeof(EnvWaterGroup)), 0);
    // Key -1 is the default.
    const std::vector<std::pair<i32, float>> whole{{-1, 1.0f}};
    EXPECT_EQ(List(st->sky.list), whole);
    EXPECT_EQ(List(st->clouds.list), whole);
}

TEST_F(EnvStateTest, OverlappingCirclesBlendByTheirShareOfTheTotal) {
    Chunk c = ThreeRecords();
    c.regions.push_back({All(1), 2990, 3000, 0, 20});
    c.regions.push_back({All(2), 3000, 3010, 2, 14});
    EnvState* st = Create(c);
    Update(CAMERA);
    // The weights 0.75 and 0.5 add up to 1.25, more than 1, so each is divided by that sum: 0.6 x
    // 1000 + 0.4 x 3000 = 1800. The default has no share.
    EXPECT_FLOAT_EQ(st->blended.haze.start, 1800.0f);
    EXPECT_FLOAT_EQ(st->blended.haze.end, (0.75f * 8000 + 0.5f * 7000) / 1.25f);
    EXPECT_EQ(st->blended.haze.color.blue, 52);  // (0.75 x 40 + 0.5 x 70) / 1.25 = 52
    ASSERT_EQ(st->sky.list.Count(), 2u);
    EXPECT_EQ(st->sky.list[0].key, 0);
    EXPECT_FLOAT_EQ(st->sky.list[0].weight, 0.6f);
    EXPECT_EQ(st->sky.list[1].key, 1);
    EXPECT_FLOAT_EQ(st->sky.list[1].weight, 0.4f);
    ASSERT_EQ(st->clouds.list.Count(), 2u);
    EXPECT_FLOAT_EQ(st->clouds.list[0].weight, 0.6f);
    EXPECT_FLOAT_EQ(EnvGetHazeEnd(st), st->blended.haze.end);
    u8 haze[3];
    EnvGetHazeColor(st, haze);
    EXPECT_EQ(haze[0], 52);
}

TEST_F(EnvStateTest, ARegionWithoutTheHazeBitAddsTheDefaultsHazeWithItsWeight) {
    Chunk c = ThreeRecords();
    std::array<u32, 8> noHaze = All(1);
    // Index 2 is the haze group; 0 leaves its flag clear, so this region has no haze of its own to
    // add.
    noHaze[2] = 0;
    c.regions.push_back({noHaze, 2990, 3000, 0, 20});
    c.regions.push_back({All(2), 3000, 3010, 2, 14});
    EnvState* st = Create(c);
    Update(CAMERA);
    // The default's 1000 weighs 0.75, not 1 - 0.5 (which would give 2000).
    EXPECT_FLOAT_EQ(st->blended.haze.start, 1800.0f);
}

TEST_F(EnvStateTest, ALoneLightRegionIsFilledUpWithTheDefault) {
    Chunk c = ThreeRecords();
    c.regions.push_back({All(2), 3000, 3010, 2, 14});
    EnvState* st = Create(c);
    Update(CAMERA);
    // A total below 1 is not scaled up. The default takes the missing 0.5, giving 2000, and joins
    // the sky list behind the region.
    EXPECT_FLOAT_EQ(st->blended.haze.start, 0.5f * 3000 + 0.5f * 1000);
    const std::vector<std::pair<i32, float>> half{{0, 0.5f}, {-1, 0.5f}};
    EXPECT_EQ(List(st->sky.list), half);
}

TEST_F(EnvStateTest, ADisabledRegionNeverContributes) {
    Chunk c = ThreeRecords();
    c.regions.push_back({All(2), 3000, 3000, 50, 100});
    // The third value disables region 0. The camera stands at its centre, so it would otherwise
    // have full weight.
    c.tags.push_back({5, 0, 1});
    EnvState* st = Create(c);
    Update(CAMERA);
    EXPECT_FLOAT_EQ(st->blended.haze.start, 1000.0f);
    const std::vector<std::pair<i32, float>> whole{{-1, 1.0f}};
    EXPECT_EQ(List(st->sky.list), whole);
}

// Water kind, flags and height and the cloud altitude come whole from the region with the greatest
// weight. A blend of the heights would give (0.75 x -50 + 1 x -70) / 1.75, about -61.4, a level
// that neither region has.
TEST_F(EnvStateTest, TheHeaviestRegionGivesWaterAndCloudLayer) {
    Chunk c = ThreeRecords();
    c.waters[1].kind = 2;
    c.waters[1].values[0] = -50;
    c.waters[2].kind = 3;
    c.waters[2].values[0] = -70;
    c.waters[2].flags = 5;
    c.clouds[2].altitude = 777;
    c.regions.push_back({All(1), 2990, 3000, 0, 20});  // 0.75
    c.regions.push_back({All(2), 3000, 3000, 0, 40});  // 1: heavier
    EnvState* st = Create(c);
    Update(CAMERA);
    EXPECT_EQ(EnvGetWaterKind(st), 3u);
    EXPECT_EQ(EnvGetWaterFlags(st), 5u);
    EXPECT_FLOAT_EQ(EnvGetWaterHeight(st), -70.0f);  // taken, not blended
    EXPECT_FLOAT_EQ(st->blended.cloud.altitude, 777.0f);
}

TEST_F(EnvStateTest, ACameraOffTheNumbersSeesTheDefaultAndNoCloudLayer) {
    Chunk c = ThreeRecords();
    c.regions.push_back({All(2), 3000, 3000, 50, 100});
    EnvState* st = Create(c);
    // Comparisons with NaN are false, so a test such as x < minimum does not catch this camera;
    // turning it into a cell index would be undefined.
    const Vec3 lost{NAN, 3000, NAN};
    Update(lost);
    EXPECT_FLOAT_EQ(st->blended.haze.start, 1000.0f);
    Array<HandleRecord*> models;
    EnvGatherModels(st, lost, &models);
    // None of the gathered models may be a cloud layer, because a layer cannot be placed around a
    // position that is not a number.
    for (HandleRecord* m : models)
        for (HandleRecord* layer : st->clouds.models) EXPECT_NE(m, layer);
}

TEST_F(EnvStateTest, EachRegionIsVisitedOncePerFrame) {
    // A region as wide as several cells is linked into each; the blend must count it once.
    Chunk c = ThreeRecords();
    c.regions.push_back({All(2), 3072, 3072, 5000, 6000});
    EnvState* st = Create(c);
    // This camera is well inside the inner radius, so the region has weight 1 and the default adds
    // nothing.
    Update(Vec3{3064, 3064, 0});
    EXPECT_FLOAT_EQ(st->blended.haze.start, 3000.0f);
    const std::vector<std::pair<i32, float>> one{{0, 1.0f}};
    EXPECT_EQ(List(st->sky.list), one);
}

// A map loaded on another task (a loader) must not make graphics objects there: the lights, the
// cloud masks and the haze wait for the first update on the interactive task.
TEST_F(EnvStateTest, AnEnvironmentBuiltOffTheInteractiveTaskMakesItsGraphicsOnItsFirstUpdate) {
    Chunk c;
    c.clouds = {envtest::Cloud{.opacity = 200, .fade = 64, .altitude = 1000, .name = 0}};
    c.hazes = {envtest::Haze{.color = {10, 20, 30}, .start = 100, .end = 9000}};
    const std::vector<u8> bytes = c.Write();
    const std::u16string names = envtest::NameList({u"clouds.tga"});
    // A flat 4 by 4 height field. The lambda captures nothing, so it converts to the plain
    // function pointer the source holds.
    const EnvHeightSource flat{4, 4, nullptr, [](const void*, u32, u32) { return 0.0f; }};
    PropSet* loader = PropSetCreate(PROP_FLAG_NO_SLOTS);
    {
        // The new property set is current inside this block alone, and while it is, the code
        // counts as not interactive. The block ends before the set is destroyed, so the current
        // set is never a dead one.
        CPropScope scope(loader);
        ASSERT_FALSE(PropIsInteractive());
        m_env = EnvCreateFromChunk(ENV_RECT, u32(bytes.size()), bytes.data(), names.c_str(), &flat, nullptr);
    }
    PropSetDestroy(loader);
    ASSERT_NE(m_env, nullptr);
    // These checks come before the first update, which is what creates the missing objects.
    EXPECT_EQ(m_env->light.sun, nullptr);
    EXPECT_EQ(m_env->clouds.masks[0], nullptr);
    EXPECT_TRUE(Sent(GR_CMD_HAZE).empty());
    Update(Vec3{100, 100, -500});
    EXPECT_NE(m_env->light.sun, nullptr);
    EXPECT_NE(m_env->light.fill, nullptr);
    EXPECT_NE(m_env->light.sunCopy, nullptr);
    EXPECT_NE(m_env->clouds.masks[0], nullptr);
    EXPECT_FALSE(Sent(GR_CMD_HAZE).empty());
    // Made once.
    HandleRecord* sun = m_env->light.sun;
    // A second update must keep the same sun light; creating it every frame would leak one light
    // after another.
    Update(Vec3{100, 100, -500});
    EXPECT_EQ(m_env->light.sun, sun);
}

TEST_F(EnvStateTest, TheMapRowBuildsFromTheChunkOrRefusesIt) {
    MapRecord record;
    record.params = {ENV_RECT[0], ENV_RECT[1], ENV_RECT[2], ENV_RECT[3], 0, {}};
    const std::vector<u8> good = ThreeRecords().Write();
    std::vector<u8> bad = good;
    // One byte short, which the import refuses. The handler then returns 0 and leaves the record
    // without an environment.
    bad.resize(bad.size() - 1);
    const std::u16string names(1, u'\0');
    EXPECT_EQ(EnvImportHandler(MAP_CODE_BLOATED, u"m", 0, 0, u32(bad.size()), bad.data(), names.c_str(),
                               nullptr, &record),
              0u);
    EXPECT_EQ(record.environment, nullptr);
    ASSERT_EQ(EnvImportHandler(MAP_CODE_BLOATED, u"m", 0, 0, u32(good.size()), good.data(), names.c_str(),
                               nullptr, &record),
              1u);
    // The haze end tells the two sources apart: 9000 is haze record 0 of the chunk, while 15000
    // below is the built-in default.
    EXPECT_EQ(static_cast<EnvState*>(record.environment)->defaultRecord.settings.haze.end, 9000.0f);
    // The handler also clears the pointer in the record, so the same record can take the next
    // environment.
    EnvDestroyHandler(MAP_CODE_BLOATED, &record);
    EXPECT_EQ(record.environment, nullptr);
    EnvCreateDefaultHandler(nullptr, 0, MAP_CODE_BLOATED, nullptr, &record);
    EXPECT_EQ(static_cast<EnvState*>(record.environment)->defaultRecord.settings.haze.end, 15000.0f);
    EnvDestroyHandler(MAP_CODE_BLOATED, &record);
}

// ---- What the blend sends -----------------------------------------------------------------------
TEST_F(EnvStateTest, HazeGoesToTheDeviceOnlyWhenItChanges) {
    Chunk c = ThreeRecords();
    c.regions.push_back({All(2), 3000, 3000, 50, 100});
    // Drops what the setup sent, so that the next read shows the commands of the creation alone.
    Sent(GR_CMD_HAZE);
    GrRecordClear();
    EnvState* st = Create(c);
    std::vector<GrRecorded> haze = Sent(GR_CMD_HAZE);
    ASSERT_EQ(haze.size(), 1u);
    // The colour is packed as alpha, red, green, blue: the stored bytes 10, 20, 30 are blue 0x0A,
    // green 0x14 and red 0x1E.
    EXPECT_EQ(haze[0].U32(GR_HAZE_OFS_COLOR), 0xFF1E140Au);
    EXPECT_EQ(haze[0].F32(GR_HAZE_OFS_START), 1000.0f);
    EXPECT_EQ(haze[0].F32(GR_HAZE_OFS_END), 9000.0f);
    // This camera is far from the region, so the blend equals the haze sent at creation and
    // nothing needs sending.
    Update(Vec3{100, 100, 0});
    EXPECT_TRUE(Sent(GR_CMD_HAZE).empty());
    EXPECT_TRUE(Sent(GR_CMD_HAZE_HEIGHT).empty());
    Update(CAMERA);  // region 0 at full weight: colour, start, end and both heights change
    // Flushed by hand because Sent would clear the record before the heights are read.
    GrDeviceFlush(nullptr);
    haze = GrRecordOfOpcode(GR_CMD_HAZE);
    const std::vector<GrRecorded> heights = GrRecordOfOpcode(GR_CMD_HAZE_HEIGHT);
    GrRecordClear();
    ASSERT_EQ(haze.size(), 1u);
    EXPECT_EQ(haze[0].U32(GR_HAZE_OFS_COLOR), 0xFF5A5046u);
    EXPECT_EQ(haze[0].F32(GR_HAZE_OFS_START), 3000.0f);
    ASSERT_EQ(heights.size(), 1u);
    // Heights are sent with their sign turned: the stored -300 and -400 go up negative z, and the
    // device gets 300 and 400.
    EXPECT_EQ(heights[0].F32(GR_HAZE_HEIGHT_OFS_LOWER), 300.0f);
    EXPECT_EQ(heights[0].F32(GR_HAZE_HEIGHT_OFS_UPPER), 400.0f);
    // Only the start differs: heights stay.
    st->regions[0]->settings.haze.start = 3500;
    Update(CAMERA);
    GrDeviceFlush(nullptr);
    EXPECT_EQ(GrRecordOfOpcode(GR_CMD_HAZE).size(), 1u);
    EXPECT_TRUE(GrRecordOfOpcode(GR_CMD_HAZE_HEIGHT).empty());
    GrRecordClear();
}

// Haze and post-processing outlast the environment, so destroying it has to send neutral values;
// otherwise the last map's haze and tint would stay on the screen.
TEST_F(EnvStateTest, DestroyLeavesTheHazeAndPostProcessingNeutral) {
    Chunk c = ThreeRecords();
    c.posts[0] = {128, 64, 32, {0, 0, 255}};
    Create(c);
    Update(CAMERA);
    // Shows that the tint was not neutral before, or the checks after the destroy would prove
    // nothing.
    EXPECT_NE(PostProcStateForTest().baseTintPair[0], 0.0f);
    GrRecordClear();
    EnvDestroy(m_env);
    m_env = nullptr;
    GrDeviceFlush(nullptr);
    const std::vector<GrRecorded> haze = GrRecordOfOpcode(GR_CMD_HAZE);
    const std::vector<GrRecorded> heights = GrRecordOfOpcode(GR_CMD_HAZE_HEIGHT);
    ASSERT_EQ(haze.size(), 1u);
    EXPECT_EQ(haze[0].U32(GR_HAZE_OFS_COLOR), 0u);
    EXPECT_EQ(haze[0].F32(GR_HAZE_OFS_START), 0.0f);
    EXPECT_EQ(haze[0].F32(GR_HAZE_OFS_END), 0.0f);
    ASSERT_EQ(heights.size(), 1u);
    EXPECT_EQ(heights[0].F32(GR_HAZE_HEIGHT_OFS_LOWER), 0.0f);
    EXPECT_EQ(heights[0].F32(GR_HAZE_HEIGHT_OFS_UPPER), 0.0f);
    EXPECT_EQ(PostProcStateForTest().baseTintPair[0], 0.0f);
    EXPECT_EQ(PostProcStateForTest().baseTintPair[1], 1.0f);
}

TEST_F(EnvStateTest, PostProcessingTakesTheBlendedLevelAndTint) {
    Chunk c = ThreeRecords();
    // Level 128 is 0.5, and the two tint values 64 and 32 are also divided by 256. The colour is
    // stored blue first and its 255 must become 1.0, so colours are divided by 255.
    c.posts[2] = {128, 64, 32, {0, 0, 255}};
    c.regions.push_back({All(2), 3000, 3000, 50, 100});
    Create(c);
    Update(CAMERA);
    const PostProcState& pp = PostProcStateForTest();
    EXPECT_FLOAT_EQ(pp.baseLevel, 0.5f);
    EXPECT_FLOAT_EQ(pp.baseTintPair[0], 32.0f / 256);  // the second tint value first
    EXPECT_FLOAT_EQ(pp.baseTintPair[1], 64.0f / 256);
    EXPECT_FLOAT_EQ(pp.baseTintColor[0], 1.0f);  // red
    EXPECT_FLOAT_EQ(pp.baseTintColor[2], 0.0f);
}

TEST_F(EnvStateTest, WindIsSentFirstThenOnlyWhenItChangesOrVaries) {
    Chunk c = ThreeRecords();
    c.winds[0] = {64, 0, 0, 10};  // azimuth a quarter turn, strength 39.0625
    EnvState* st = Create(c);
    Update(CAMERA);
    const float* wind = ModelGetWind();
    // A tolerance is needed because the cosine of a quarter turn is not exactly 0 in floating
    // point.
    EXPECT_NEAR(wind[0], 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(wind[1], 39.0625f);
    EXPECT_NEAR(wind[2], 0.0f, 1e-4f);
    // A value no update would produce. If it is still there after the next update, the unchanged
    // wind was not sent again.
    const float marker[3] = {-7, -7, -7};
    ModelSetWind(marker);
    Update(CAMERA);
    EXPECT_EQ(ModelGetWind()[0], -7.0f);
    // Replacing the default's wind while the environment runs must be noticed by the next update.
    // Both angles are 0, so the wind blows along x with its full strength of 100.
    st->defaultRecord.settings.wind = {0, 0, 0, 100};
    Update(CAMERA);
    EXPECT_EQ(ModelGetWind()[0], 100.0f);
    EXPECT_EQ(ModelGetWind()[1], 0.0f);
    EXPECT_EQ(ModelGetWind()[2], 0.0f);
    EXPECT_FLOAT_EQ(EnvGetWindSway(st), 0.125f);
    EXPECT_EQ(st->windDirection.x, 1.0f);
}

TEST_F(EnvStateTest, GustsMoveTheWindEveryFrame) {
    Chunk c = ThreeRecords();
    c.winds[0] = {0, 0, 128, 64};  // variance 0.5, strength 250
    Create(c);
    // With a variance the wind is sent in each update. The gusts turn its direction and keep its
    // length at 250.
    Update(CAMERA, 0.5f);
    // Copied because ModelGetWind returns a pointer, and the next update changes the wind behind
    // it.
    const float first[3] = {ModelGetWind()[0], ModelGetWind()[1], ModelGetWind()[2]};
    EXPECT_FLOAT_EQ(std::sqrt(first[0] * first[0] + first[1] * first[1] + first[2] * first[2]), 250.0f);
    Update(CAMERA, 0.5f);
    EXPECT_NE(ModelGetWind()[1], first[1]);
}

TEST_F(EnvStateTest, TheWaterGetsTheBlendedNamesAndGivesTheReflectionFlag) {
    Caps(0x10000, true);  // the pattern level, which reflects
    Chunk c = ThreeRecords();
    c.waters[0].surface = 0;
    c.waters[0].bump = 1;
    c.waters[2].surface = 2;  // no bump name: the default's stays
    c.waters[2].absorption = {1, 2, 3, 200};
    c.waters[2].values[0] = -70;
    c.regions.push_back({All(2), 3000, 3000, 50, 100});
    const std::vector<u8> bytes = c.Write();
    const std::u16string names = envtest::NameList({u"sea.dds", u"ripple.dds", u"lake.dds"});
    MapWater* water = WaterCreateDefault();
    // Called directly because Create passes no water. The names reach the water at creation,
    // before any update.
    m_env = EnvCreateFromChunk(ENV_RECT, u32(bytes.size()), bytes.data(), names.c_str(), nullptr, water);
    ASSERT_NE(m_env, nullptr);
    EXPECT_EQ(std::u16string(water->surfaceName), u"sea.dds");
    EXPECT_EQ(std::u16string(water->bumpName), u"ripple.dds");
    EnvUpdate(m_env, water, 0.1f, Vec3{100, 100, -50}, VIEW);
    EXPECT_EQ(EnvGetReflectionWanted(m_env), 0u);  // the default's absorption is clear
    // At full weight the region gives its surface name. It has no bump name, so the default's
    // remains in use instead of being cleared.
    EnvUpdate(m_env, water, 0.1f, CAMERA, VIEW);
    EXPECT_EQ(std::u16string(water->surfaceName), u"lake.dds");
    EXPECT_EQ(std::u16string(water->bumpName), u"ripple.dds");
    EXPECT_EQ(EnvGetReflectionWanted(m_env), 1u);
    EXPECT_FLOAT_EQ(EnvGetWaterHeight(m_env), -70.0f);
    // The test owns the water and the environment does not free it, so it is released here, after
    // the environment that was working with it.
    EnvDestroy(m_env);
    m_env = nullptr;
    WaterFree(water);
}

// ---- Tags ---------------------------------------------------------------------------------------
class EnvFadeTest : public EnvStateTest {
protected:
    // Tag 1 names the default, tag 2 a disabled region with its own names, tag 3 the same region.
    EnvState* Tagged() {
        Chunk c = ThreeRecords();
        c.skies[0].tex[0] = 0;
        c.skies[2].tex[0] = 1;
        c.skies[2].tex[1] = 2;
        // The region is disabled and lies far from CAMERA, so the updates in these tests show the
        // default record alone.
        c.regions.push_back({All(2), 4000, 4000, 5, 30});
        c.tags = {{1, 0xFFFF, 0}, {2, 0, 1}, {3, 0, 1}};
        return Create(c, {u"day.dds", u"night.dds", u"stars.dds"});
    }
};

TEST_F(EnvFadeTest, CopiesTheSourceGroupsIntoTheTargetAndBalancesNames) {
    EnvState* st = Tagged();
    // A plain copy that holds no name references. After the fade its name pointers may be dead, so
    // the numbers alone are compared.
    const EnvSettings before = st->defaultRecord.settings;
    const EnvSettings& source = st->regions[0]->settings;
    const char16_t* night = source.sky.textures[0];
    // Other holders may have references to these names too, so the test compares changes in the
    // counts and not absolute numbers.
    const u32 nightRefs = EnvStrRefCountForTest(u"night.dds"), dayRefs = EnvStrRefCountForTest(u"day.dds");
    // Cleared so that the checks below can show that the fade itself sets them.
    st->sky.mustRebuild = st->clouds.mustRebuild = false;
    // The target tag comes first, then the source. The new settings are in the target as soon as
    // the call returns, even with a time of 3.
    EnvFade(st, 1, 2, 3.0f);
    const EnvSettings& after = st->defaultRecord.settings;
    EXPECT_EQ(after.haze.start, 3000.0f);
    EXPECT_EQ(after.sky.textures[0], night);
    // Position, radius and group flags belong to the target and are not copied; a faded region
    // would otherwise jump to the place of its source.
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.outer2, before.outer2);
    EXPECT_EQ(after.groupFlags, before.groupFlags);
    EXPECT_EQ(EnvStrRefCountForTest(u"night.dds"), nightRefs + 1);
    EXPECT_EQ(EnvStrRefCountForTest(u"day.dds"), dayRefs - 1);
    EXPECT_TRUE(st->sky.mustRebuild);
    EXPECT_TRUE(st->clouds.mustRebuild);
    Update(CAMERA);
    EXPECT_FLOAT_EQ(st->blended.haze.start, 3000.0f);
}

TEST_F(EnvFadeTest, TwoTagsOfOneRecordKeepItsNames) {
    EnvState* st = Tagged();
    const u32 refs = EnvStrRefCountForTest(u"night.dds");
    // Tags 2 and 3 share one record, so source and target are the same settings. Releasing the old
    // names before taking the new references could free the very names being copied.
    EnvFade(st, 3, 2, 0);
    EXPECT_EQ(EnvStrRefCountForTest(u"night.dds"), refs);
    EXPECT_EQ(StrCmp(st->regions[0]->settings.sky.textures[0], u"night.dds"), 0);
}

TEST_F(EnvFadeTest, TheSameTagTwiceOnlyRebuilds) {
    EnvState* st = Tagged();
    const EnvSettings before = st->regions[0]->settings;
    st->sky.mustRebuild = st->clouds.mustRebuild = false;
    // With one tag as source and target nothing is copied, but sky and clouds are still marked for
    // a rebuild.
    EnvFade(st, 2, 2, 0);
    EXPECT_EQ(std::memcmp(&before, &st->regions[0]->settings, sizeof before), 0);
    EXPECT_TRUE(st->sky.mustRebuild);
    EXPECT_TRUE(st->clouds.mustRebuild);
}

TEST_F(EnvFadeTest, AnUnknownOrDefaultSourceIsLoggedAndChangesNothing) {
    EnvState* st = Tagged();
    const EnvSettings before = st->defaultRecord.settings;
    st->sky.mustRebuild = false;
    LogCapture log;
    // Tag 7 does not exist. The next call names an existing tag, but the default is refused as a
    // source with the same message.
    EnvFade(st, 2, 7, 0);
    EnvFade(st, 2, 1, 0);  // the default is no source
    EXPECT_EQ(log.Take(), std::u16string(u"2 EnvFade() could not find tagged environment 7\n"
                                         u"2 EnvFade() could not find tagged environment 1\n"));
    EXPECT_EQ(std::memcmp(&before, &st->defaultRecord.settings, sizeof before), 0);
    EXPECT_FALSE(st->sky.mustRebuild);
}

TEST_F(EnvFadeTest, NamesTheBlendStillShowsOutliveTheFade) {
    // The default's only "day.dds" goes with the fade; the next update compares against it.
    EnvState* st = Tagged();
    // This update gives the blend its own reference to "day.dds".
    Update(CAMERA);
    EnvFade(st, 1, 2, 0);
    // The reference left is the blend's. It keeps the text valid for the comparison in the next
    // update, which then replaces it and lets the name go.
    EXPECT_EQ(EnvStrRefCountForTest(u"day.dds"), 1u);
    Update(CAMERA);
    EXPECT_EQ(EnvStrRefCountForTest(u"day.dds"), 0u);
}

// ---- Fireworks ----------------------------------------------------------------------------------
class EnvFireworksTest : public EnvStateTest {
protected:
    EnvState* WithSkies() {
        // All three layers of the default sky have a name, so a test can see which ones the
        // fireworks remove.
        Chunk c = ThreeRecords();
        c.skies[0].tex[0] = 0;
        c.skies[0].tex[1] = 1;
        c.skies[0].tex[2] = 2;
        return Create(c, {u"day.dds", u"clouds.dds", u"upper.dds"});
    }
    static constexpr const char16_t* TEXTURES[4] = {u"a.dds", u"b.dds", u"c.dds", u"d.dds"};
};

TEST_F(EnvFireworksTest, BeginDarkensTheDefaultOnceAndStopRestoresIt) {
    EnvState* st = WithSkies();
    const EnvSettings before = st->defaultRecord.settings;
    // Taken before the show starts, as the count to return to after it ends.
    const u32 cloudRefs = EnvStrRefCountForTest(u"clouds.dds");
    EnvFireworksBegin(st, TEXTURES, u"night.dds", nullptr, 0);
    EnvFireworks* first = st->fireworks;
    ASSERT_NE(first, nullptr);
    // A second start during a running show changes nothing, even with other arguments. Darkening
    // twice would also save the night as the state to restore.
    EnvFireworksBegin(st, TEXTURES, u"night.dds", u"boom.wav", 1);
    EXPECT_EQ(st->fireworks, first);
    const EnvSettings& night = st->defaultRecord.settings;
    const EnvColor sun1 = night.sun.color1, sun2 = night.sun.color2;
    EXPECT_EQ(std::vector<u8>({sun1.blue, sun1.green, sun1.red}), std::vector<u8>({118, 116, 105}));
    EXPECT_FLOAT_EQ(night.sun.intensity1, 0.2f);
    EXPECT_EQ(std::vector<u8>({sun2.blue, sun2.green, sun2.red}), std::vector<u8>({255, 127, 118}));
    EXPECT_FLOAT_EQ(night.sun.intensity2, 0.896094f);
    EXPECT_EQ(night.sky.sunSize, 0.0f);
    EXPECT_EQ(night.sky.hazeHeight, 1.0f);
    EXPECT_FLOAT_EQ(night.post.level, 0.6f);
    // The OR of the three channels is 0 only if each of them is 0, so this checks for black haze.
    EXPECT_EQ(night.haze.color.blue | night.haze.color.green | night.haze.color.red, 0);
    EXPECT_EQ(night.sky.textures[1], nullptr);
    EXPECT_EQ(night.sky.textures[2], nullptr);
    EXPECT_EQ(night.sky.textures[0], before.sky.textures[0]);
    EXPECT_EQ(EnvStrRefCountForTest(u"clouds.dds"), cloudRefs);  // the save area holds the other
    // Carries the darkened settings into the blend and out to post-processing, and makes the blend
    // give up the names that were removed.
    Update(CAMERA);
    EXPECT_FLOAT_EQ(PostProcStateForTest().baseLevel, 0.6f);
    st->sky.mustRebuild = false;
    EnvFireworksStop(st);
    EXPECT_EQ(st->fireworks, nullptr);
    // The restored bytes include the name pointers. That works because the saved settings kept
    // their references during the show.
    EXPECT_EQ(std::memcmp(&before, &st->defaultRecord.settings, sizeof before), 0);
    EXPECT_TRUE(st->sky.mustRebuild);
    Update(CAMERA);  // the blend holds its references again
    EXPECT_EQ(EnvStrRefCountForTest(u"clouds.dds"), cloudRefs);
    // Clouds and upper layer are named by the same record in the same way, so one count serves for
    // both.
    EXPECT_EQ(EnvStrRefCountForTest(u"upper.dds"), cloudRefs);
}

TEST_F(EnvFireworksTest, StoppingWithoutFireworksOnlyRebuildsTheSky) {
    EnvState* st = WithSkies();
    const EnvSettings before = st->defaultRecord.settings;
    st->sky.mustRebuild = false;
    // No saved settings exist here, so the default must stay as it is; the rebuild mark is set all
    // the same.
    EnvFireworksStop(st);
    EXPECT_EQ(std::memcmp(&before, &st->defaultRecord.settings, sizeof before), 0);
    EXPECT_TRUE(st->sky.mustRebuild);
}

TEST_F(EnvFireworksTest, DestroyEndsARunningShow) {
    EnvState* st = WithSkies();
    EnvFireworksBegin(st, TEXTURES, u"night.dds", nullptr, 0);
    Update(CAMERA);
    // The saved settings hold references of their own during a show. Destroying the environment
    // must release those along with the rest, or the name table would not be empty.
    EnvDestroy(m_env);
    m_env = nullptr;
    EXPECT_EQ(EnvStrEntryCountForTest(), 0u);
}

}  // namespace
