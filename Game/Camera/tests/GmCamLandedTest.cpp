// The camera on the map's own terrain queries, views placed in the agent views and the character
// module's context: the terrain-following pitch and the lift read a height grid through the map,
// the fade of the controlled character reaches the views as recorded calls.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/AgentView/tests/support/AvPlacedAgents.h"
#include "Engine/Map/Terrain/tests/TrnQueryFixture.h"
#include "Engine/Map/Terrain/tests/TrnUpdateFixture.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Game/Camera/GmCam.h"

namespace {

constexpr float GCL_CELL = 96.0f;
constexpr float GCL_EXTENT = 6144.0f;  // 2 x 2 chunks of 32 samples
constexpr float GCL_RECT[4] = {0, 0, GCL_EXTENT, GCL_EXTENT};
constexpr u32 GCL_AGENT = 7;
constexpr float GCL_RIDGE_Z = -300.0f;  // 300 above the plain
constexpr u32 GCL_RIDGE_FIRST = 25, GCL_RIDGE_LAST = 26;

// Flat ground at z 0, or a north-south ridge on two sample columns.
float GclFlat(u32, u32) { return 0.0f; }
float GclRidge(u32 x, u32) { return x >= GCL_RIDGE_FIRST && x <= GCL_RIDGE_LAST ? GCL_RIDGE_Z : 0.0f; }

// The ridge world's ground under world x, straight from the sample columns (constant along y).
double GclRidgeGround(double x) {
    const double c = x / GCL_CELL;
    const double c0 = std::floor(c);
    const double f = c - c0;
    const double a = GclRidge(u32(c0), 0), b = GclRidge(u32(c0) + 1, 0);
    return a + (b - a) * f;
}

class GmCamLandedTest : public ::testing::Test {
protected:
    void SetUp() override {
        AgPropRegister();
        CharCliRegisterSlot();
        m_set = PropSetCreate(0);
        PropSetCurrent(m_set);
        m_placed = std::make_unique<AvPlacedAgents>();
        m_record = MapTestInstallBare(GCL_RECT);
        RandomSeed(11, 22);
        GmCamSetHostForTest(nullptr);
        GmCamSetFactoryForTest(nullptr);
        GmCamInit();
    }
    void TearDown() override {
        GmCamReset();
        m_record->terrain = nullptr;
        MapTestRemoveBare();
        m_world.Destroy();
        m_placed.reset();
        PropSetCurrent(nullptr);
        PropSetDestroy(m_set);
    }
    void Ground(float (*height)(u32, u32)) {
        m_world.Create(2, 2, height);
        m_record->terrain = &m_world.terrain;
    }
    // The controlled agent's view at (x, y) on the plain, 100 high, facing +x.
    void PlaceAgent(float x, float y) {
        CAgentView* view = m_placed->Place(GCL_AGENT, x, y, 0, 100);
        view->SetFacingForTest(0);
        AvManagerSetControlledAgent(GCL_AGENT);
    }
    static void Frame(float dt, float* eye, float* target) {
        float fov = 0;
        GmCamUpdate(dt, eye, target, &fov);
    }

    PropSet* m_set = nullptr;
    std::unique_ptr<AvPlacedAgents> m_placed;
    MapRecord* m_record = nullptr;
    trntest::GridWorld m_world;
};

TEST_F(GmCamLandedTest, FlatTerrainKeepsThePitchAndARidgeIsCleared) {
    // The terrain line follows the drawn surface: the chunks around the aim point are built first.
    const float aim[3] = {2880, 3024, -92}, back[2] = {1, 0};
    GmCamState* s = GmCamGetState();
    // The terrain's build runs in the process's own property set.
    const auto build = [&](trntest::UpdateWorld* world, float (*height)(u32, u32)) {
        PropSetCurrent(nullptr);
        world->Create(2, 2, height);
        const u32 frames = world->RunUntilIdle({aim[0], aim[1], -100}, 300);
        PropSetCurrent(m_set);
        return frames;
    };
    {
        trntest::UpdateWorld flat;
        ASSERT_LE(build(&flat, GclFlat), 300u);
        m_record->terrain = &flat.terrain;
        EXPECT_EQ(GmCamTerrainPitch(s, back, 0.2f, 400, aim), 0.2f);
        m_record->terrain = nullptr;
    }
    trntest::UpdateWorld ridge;
    ASSERT_LE(build(&ridge, GclRidge), 300u);
    m_record->terrain = &ridge.terrain;
    const float distance = 750;
    const float pitch = GmCamTerrainPitch(s, back, 0.1f, distance, aim);
    m_record->terrain = nullptr;
    EXPECT_GT(pitch, 0.1f);
    // Every ground point between the aim point and the eye lies below the line of sight.
    const double slope = -std::tan(double(pitch));
    const double reach = distance * std::cos(double(pitch));
    for (double h = 25; h <= reach; h += 2) {
        const double line = aim[2] + slope * h;
        EXPECT_LE(line, GclRidgeGround(aim[0] - h) + 1e-3) << h;
    }
}

TEST_F(GmCamLandedTest, TheLiftReadsTheMapsSamples) {
    Ground(GclFlat);
    struct Case {
        Vec3 in;
        float z;
    } cases[] = {
        {{1000, 1000, -30}, -50},  // within 50 of the ground: lifted to 50 above it
        {{1000, 1000, -60}, -60},  // clear already
        {{-100, 1000, -30}, -30},  // outside the map rectangle
        {{1000, GCL_EXTENT + 10, -30}, -30},
    };
    for (const Case& c : cases) {
        const Vec3 out = GmCamLiftAboveTerrain(c.in, GMCAM_LIFT_RADIUS);
        EXPECT_FLOAT_EQ(out.z, c.z) << c.in.x << " " << c.in.y << " " << c.in.z;
        EXPECT_EQ(out.x, c.in.x);
        EXPECT_EQ(out.y, c.in.y);
    }
}

TEST_F(GmCamLandedTest, PlacingAtAPointStandsOnTheTerrain) {
    Ground(GclRidge);
    float eye[3], target[3];
    GmCamPlaceAtPoint(GCL_CELL * GCL_RIDGE_FIRST, 3024, 0, eye, target);
    EXPECT_FLOAT_EQ(target[2], GCL_RIDGE_Z - 80);
    EXPECT_FLOAT_EQ(target[0], GCL_CELL * GCL_RIDGE_FIRST);
    const float dx = target[0] - eye[0], dz = target[2] - eye[2];
    EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 400, 1e-3);
    EXPECT_NEAR(std::atan2(dz, dx), 0.224, 1e-5);
}

TEST_F(GmCamLandedTest, CloseEyesFadeTheControlledViewAndHideItForTheCharacterModule) {
    Ground(GclFlat);
    PlaceAgent(1000, 1000);
    GmCamFollowAgent(GCL_AGENT);
    ASSERT_NE(GmCamGetController(), nullptr);
    GmCamState* s = GmCamGetState();
    struct Case {
        float distance;
        uptr alpha;
        u32 hidden;
    } cases[] = {{50, 0, 1}, {60, 128, 0}, {70, 255, 0}};
    for (const Case& c : cases) {
        AvCallRecorder recorder;
        // Fresh smoothing: the eye lands on its goal.
        GmCamStateReset(s);
        s->pitchMode = 1;
        s->pitch = s->pitchGoal = 0.2f;
        s->distance = s->distanceGoal = c.distance;
        float eye[3], target[3];
        Frame(0.1f, eye, target);
        EXPECT_FLOAT_EQ(target[2], -92.0f);
        const std::vector<AvRecordedCall> set = recorder.Named("AvSetBaseOpacity");
        ASSERT_EQ(set.size(), 1u) << c.distance;
        EXPECT_EQ(set[0].args, std::vector<uptr>({GCL_AGENT, c.alpha})) << c.distance;
        EXPECT_EQ(CharCliIsCameraHidden(), c.hidden) << c.distance;
    }
}

TEST_F(GmCamLandedTest, AViewThatGoesKeepsThePreviousOutput) {
    Ground(GclFlat);
    PlaceAgent(1000, 1000);
    GmCamFollowAgent(GCL_AGENT);
    float eye[3], target[3];
    Frame(0.1f, eye, target);
    EXPECT_FLOAT_EQ(target[0], 1000.0f);
    m_placed->RemoveView(GCL_AGENT);
    float eye2[3] = {0, 0, 0}, target2[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        eye2[i] = -1;
        target2[i] = -1;
    }
    Frame(0.1f, eye2, target2);
    // Nothing written: the frame keeps what it showed.
    EXPECT_EQ(eye2[0], -1.0f);
    float view[3], look[3], fov;
    GmCamGetView(view, look, &fov);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(look[i], target[i]);
}

TEST_F(GmCamLandedTest, AMarkerTheCharacterModuleDoesNotHoldGivesNoController) {
    Ground(GclFlat);
    GmCamFollowMarker(3);
    GmCamSetCondition(GMCAM_COND_OBSERVE, 1);
    EXPECT_EQ(GmCamGetController(), nullptr);
    float eye[3] = {5, 5, 5}, target[3] = {6, 6, 6};
    Frame(0.1f, eye, target);
    EXPECT_EQ(eye[0], 5.0f);
}

}  // namespace
