// A weapon streak reaches pixels on the OpenGL executor (EGL surfaceless; llvmpipe in CI): a kind-3
// streak (the built-in colour texture, turned by its hue and value) swept by a blade turning about
// its base over three frames, seen head-on. The frame matches its golden image beside this test
// (written with QZ_GOLDEN_OUT set, checked by eye).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Handle.h"
#include "Engine/AgentView/AvStreak.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/tests/support/MapGlGolden.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelInstance.h"
#include "Os/tests/ExeTestReport.h"

namespace {

constexpr u32 STREAK_EDGE = 64;
constexpr float DISTANCE = 100;
constexpr float BASE_RADIUS = 6, TIP_RADIUS = 40;

class AvStreakPixelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GxGlAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core through EGL here";
        ASSERT_TRUE(GxGlLoadScript("", nullptr));
    }
    void TearDown() override {
        AvStreakShutdown();
        if (m_weapon) HandleClose(m_weapon);
        m_scene.Close();
    }
    // A blade whose two streak points are posed by hand, base and tip along the angle a (radians,
    // in the plane the camera faces).
    void MakeWeapon() {
        CModelAnim* anim = ModelAnimCreate(u"blade");
        anim->linkLocationCount = 2;
        anim->linkLocations.resize(2 * MDL_LINK_LOCATION_BYTES);
        for (u32 i = 0; i < 2; ++i)
            LeWrite32(anim->linkLocations.data() + i * MDL_LINK_LOCATION_BYTES, AV_STREAK_LINK_ID);
        auto* inst = new CModelInstance;
        const float origin[3] = {DISTANCE, 0, 0};
        ModelInstanceConstruct(inst, anim, ModelDataCreate(u"blade"), 0, origin);
        inst->flags |= MODEL_FLAG_CONTENT | MODEL_FLAG_POSED;
        m_weapon = HandleCreate(inst, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY);
    }
    void Swing(float a) {
        CModelInstance* inst = ModelFromHandle(m_weapon);
        const float c = std::cos(a), s = std::sin(a);
        const float base[3] = {DISTANCE, BASE_RADIUS * c, BASE_RADIUS * s};
        const float tip[3] = {DISTANCE, TIP_RADIUS * c, TIP_RADIUS * s};
        std::copy_n(base, 3, inst->linkLocations[0].position);
        std::copy_n(tip, 3, inst->linkLocations[1].position);
    }
    Dx9DrawScene m_scene;
    HModel m_weapon = nullptr;
};

TEST_F(AvStreakPixelTest, AKindThreeStreakSweptOverThreeFramesMatchesTheGolden) {
    ASSERT_TRUE(m_scene.Open(PLAT_GX_GL, ExeTestDataDir(), "", STREAK_EDGE, STREAK_EDGE));
    // The camera looks along +x from the origin, the height axis down.
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushPerspective(GR_TRANS_PROJECTION, 3.14159265f / 3, 5000.0f);
    GrTransPushLookAt(GR_TRANS_VIEW, {0, 0, 0}, {DISTANCE, 0, 0}, {0, 0, -1});
    MakeWeapon();
    Swing(-0.4f);
    // Emitted over 0.1 s at 30 frames a second: 42, 85 and all 128 segments, the older ones fading.
    ASSERT_EQ(AvStreakCreate(3, m_weapon, 0.1f, AV_STREAK_LIST_ONLY), nullptr);
    ASSERT_EQ(AvStreakListCount(), 1u);
    Array<HGrModel> models{2};
    for (u32 frame = 1; frame <= 3; ++frame) {
        Swing(-0.4f + 0.9f * float(frame));
        models.Clear();
        ASSERT_TRUE(AvStreakUpdateAll(&models, 1.0f / 30));
    }
    ASSERT_EQ(models.Count(), 1u);

    // The first frame hands the texture to the executor; the second shows it.
    MapDrawGlFrame(m_scene.Device(), models);
    MapDrawGlFrame(m_scene.Device(), models);
    const std::vector<u8> frame = MapCaptureGlRgb(m_scene.Device(), STREAK_EDGE);
    ASSERT_EQ(frame.size(), STREAK_EDGE * STREAK_EDGE * 3u);
    const u8 clear[3] = {u8(Dx9DrawScene::CLEAR >> 16), u8(Dx9DrawScene::CLEAR >> 8),
                         u8(Dx9DrawScene::CLEAR)};
    u32 touched = 0;
    for (u32 i = 0; i < STREAK_EDGE * STREAK_EDGE; ++i)
        touched += !std::equal(clear, clear + 3, &frame[3 * i]);
    EXPECT_TRUE(std::equal(clear, clear + 3, &frame[0])) << "the corners stay clear";
    EXPECT_GT(touched, STREAK_EDGE * STREAK_EDGE / 16) << "the ribbon covers part of the frame";
    Dx9TestFrame::MatchGolden(frame, STREAK_EDGE, "AvStreakKind3Sweep.png", "Engine/AgentView/tests/gl");
}

}  // namespace
