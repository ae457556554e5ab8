// The 3-D model view (light replacement, the draw's order of calls, draws before it is ready, model
// files without render models) and the drag model (its own reference, the layers it fills).
#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Controls/tests/CtlModelFixture.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 MODEL_ID = 0x1234;
constexpr u32 EMPTY_MODEL_ID = 0x1235;

class Ctl3dModelTest : public CtlModelFixture {
protected:
    void SetUp() override {
        CtlModelFixture::SetUp();
        Write(MODEL_ID, CtlModelFile(1));
        Write(EMPTY_MODEL_ID, CtlModelFile(0));
    }
    u32 View() { return Make(Ctl3dModelProc, 0, 0, 100, 100, 300, 300); }
    static void Lit(u32 v, float intensity = 0.8f, float second = 0.5f) {
        const float direction[3] = {0, -1, 0};
        Ctl3dModelSetLight(v, direction, 0xFF804020u, intensity, 0xFF102030u, second);
    }
    static u32 Live() { return HandleGetPoolStats().live; }
};

TEST_F(Ctl3dModelTest, LightsReplaceEachOtherAndZeroIntensitiesLeaveNone) {
    const u32 v = View();
    const u32 before = Live();
    Lit(v);
    EXPECT_EQ(Live(), before + 2);  // a light and its zone
    Lit(v, 0.3f, 0.2f);
    EXPECT_EQ(Live(), before + 2);
    const GrLightState s = GrLightGetState(Ctl3dModelGetLightForTest(v));
    EXPECT_EQ(s.type, GR_LIGHT_DIRECTIONAL);
    EXPECT_EQ(s.enabled, 0u);  // off between draws
    EXPECT_NEAR(s.vector[1], -1.0f, 0.01f);
    // The first colour is the light's own (diffuse), the second its ambient one.
    EXPECT_FLOAT_EQ(s.diffuse[2], 0x80 * 0.3f / 255);
    EXPECT_FLOAT_EQ(s.ambient[2], 0x10 * 0.2f / 255);
    Lit(v, 0, 0);
    EXPECT_EQ(Live(), before);
    EXPECT_EQ(Ctl3dModelGetLightForTest(v), nullptr);
    Lit(v, 0, 0.5f);  // one intensity is enough for a light
    EXPECT_NE(Ctl3dModelGetLightForTest(v), nullptr);
    FrameDestroy(v);
    Step();
    EXPECT_EQ(Live(), before);
}

TEST_F(Ctl3dModelTest, MessageSixtySixChangesNothing) {
    const u32 v = View();
    Lit(v);
    HandleRecord* light = Ctl3dModelGetLightForTest(v);
    const u32 live = Live();
    EXPECT_EQ(FrameSendMsg(v, CTL_3DMODEL_UNUSED, 12345, 0), 0u);
    EXPECT_EQ(Ctl3dModelGetLightForTest(v), light);
    EXPECT_EQ(Live(), live);
}

TEST_F(Ctl3dModelTest, ADrawClearsDepthDrawsUnlitByHazeAndRestoresTheStacks) {
    const u32 v = View();
    const float eye[3] = {0, 0, 10}, target[3] = {0, 0, 0};
    Ctl3dModelSetEye(v, eye);
    Ctl3dModelSetTarget(v, target);
    Ctl3dModelSetModel(v, CtlIdName(MODEL_ID).c_str());
    Step();
    GrRecordClear();
    Step();  // no light yet: nothing of its own is drawn
    const auto clears = [] {
        u32 n = 0;
        for (const GrRecorded& r : GrRecordOfOpcode(GR_CMD_CLEAR)) n += r.U32(8) == 2;
        return n;
    };
    EXPECT_EQ(clears(), 0u);

    Lit(v);
    const u32 depth0 = GrTransGetStack(GR_TRANS_PROJECTION).depth;
    const u32 depth1 = GrTransGetStack(GR_TRANS_VIEW).depth;
    GrRecordClear();
    Step();
    EXPECT_EQ(clears(), 1u);
    EXPECT_EQ(GrTransGetStack(GR_TRANS_PROJECTION).depth, depth0);
    EXPECT_EQ(GrTransGetStack(GR_TRANS_VIEW).depth, depth1);
    EXPECT_EQ(GrLightGetState(Ctl3dModelGetLightForTest(v)).enabled, 0u);
    // The clear, then the haze set to none, then the model drawn, then the haze of before.
    std::vector<u32> order;
    for (const GrRecorded& r : GrRecordLog()) {
        const u32 op = r.Opcode();
        if ((op == GR_CMD_CLEAR && r.U32(8) == 2) || op == GR_CMD_HAZE) order.push_back(op);
    }
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], u32(GR_CMD_CLEAR));
    EXPECT_EQ(order[1], u32(GR_CMD_HAZE));
}

TEST_F(Ctl3dModelTest, AModelWithoutRenderModelsIsLoggedAndKeptAsNone) {
    const u32 v = View();
    Lit(v);
    // The model system may list a stand-in while it still builds under load: only a model that lists
    // nothing at once is the case here.
    HandleRecord* probe = Instance(EMPTY_MODEL_ID);
    Array<HandleRecord*> list;
    ModelUpdate(probe, &list, 0, 0);
    const bool empty = list.IsEmpty();
    HandleClose(probe);
    if (!empty) GTEST_SKIP() << "the model system listed a stand-in";
    LogCapture log;
    Ctl3dModelSetModel(v, CtlIdName(EMPTY_MODEL_ID).c_str());
    Ctl3dModelPlaySequence(v, 7, 0);  // nothing to play it on
    Step();                           // nor to draw
    const std::u16string lines = log.All();
    EXPECT_NE(lines.find(u"2 Ctl3dModel: a model file without render models"), std::u16string::npos)
        << std::string(lines.begin(), lines.end());
}

TEST_F(Ctl3dModelTest, TheDragModelHoldsItsOwnReference) {
    HandleRecord* instance = Instance(MODEL_ID);
    Array<HandleRecord*> list;
    ModelUpdate(instance, &list, 0, 0);
    ASSERT_GE(list.Count(), 1u);
    HandleRecord* model = HandleDuplicate(list[0]);
    HandleRecord* none = nullptr;
    const u32 drag = Make(CtlDragModelProc, reinterpret_cast<uptr>(&none), 0, 10, 10, 50, 50);
    Step();
    EXPECT_EQ(LayerOf(drag, 4).Count(), 0u);  // nothing until a model is given
    FrameSendMsg(drag, CTL_DRAGMODEL_SET_MODEL, reinterpret_cast<uptr>(&model), 0);
    HandleClose(model);  // the caller lets go: the frame keeps its own
    Step();
    EXPECT_EQ(LayerOf(drag, 4).Count(), 1u);
    FrameSendMsg(drag, CTL_DRAGMODEL_SET_MODEL, reinterpret_cast<uptr>(&none), 0);
    Step();
    EXPECT_EQ(LayerOf(drag, 4).Count(), 0u);
    EXPECT_DEATH(FrameSendMsg(drag, CTL_DRAGMODEL_SET_MODEL, 0, 0), "");
    FrameDestroy(drag);
    Step();
    HandleClose(instance);
}

}  // namespace
