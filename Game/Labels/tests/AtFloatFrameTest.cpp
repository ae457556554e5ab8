// Floating texts and numbers on real frames over placed agents; their steps are the frame message
// that starts a rendered frame, sent with the test's frame time.
#include <memory>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/tests/TestFileEnv.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/tests/support/AvPlacedAgents.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/tests/FrTestSupport.h"
#include "Os/PrApi.h"
#include "Engine/Gr/GrTrans.h"
#include "Game/Labels/AtModelFloat.h"
#include "Game/View/GmApi.h"
#include "Os/tests/ExeTestReport.h"
#include "Text/ConstSkill.h"
#include "Ui/Controls/UiCtl.h"
#include "Game/Labels/tests/AtTestPrefs.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 ATFF_AGENT = 7;
constexpr u32 ATFF_CHILD_BASE = 0x1000000;

class AtFloatFrameTest : public FrSystemTest {
protected:
    void SetUp() override {
        // The preferences load before any task exists.
        AtTestPrefsStart();
        FrSystemTest::SetUp();
        placed = std::make_unique<AvPlacedAgents>();
        agentSet = PropGetCurrent();
        // The glyph textures and the icon list are made on the device's side of the task.
        agentSet->notInteractive = 0;
        AtFloatListInit();
        UiIconOverlaysLoad();
        AtModelFloatInit();
        GmViewSetSize(800, 600);
        view = FrameCreate(0, 0, 1, FrameDefaultProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {800, 600};
        FrameSetRect(view, pos, size);
        GrTransResetForTests();
        GrTransPushIdentity(GR_TRANS_VIEW);
        GrTransPushIdentity(GR_TRANS_PROJECTION);
        GrTransPushFrustum(GR_TRANS_PROJECTION, Vec4{-10000, -10000, 10000, 10000}, 10000.0f);
        GrTransPushLookAt(GR_TRANS_VIEW, {0, 0, 0}, {0, 100, 0}, {0, 0, -1});
        placed->Place(ATFF_AGENT, 0, 1000, 0, 100);
        Run(1);
        PropSetCurrent(agentSet);
    }
    void TearDown() override {
        FrameDestroy(view);
        AtModelFloatShutdown();
        UiIconOverlaysRelease();
        // The skill pictures the icons cached go before the device.
        UiIconCachesClear();
        AtFloatListInit();
        GrTransResetForTests();
        GmViewSetSize(0, 0);
        FrSystemTest::TearDown();
        PropSetCurrent(agentSet);
        placed.reset();
        PrSetServices(nullptr);
    }
    u32 Text(u32 riseFlag) {
        const AvAnnounceText r = {ATFF_AGENT, 0, nullptr, 0xFF102030u, 0, riseFlag};
        return FrameCreate(view, 0, ATFF_CHILD_BASE + next++, AtFloatProc, reinterpret_cast<uptr>(&r), nullptr);
    }
    u32 Number(u32 kind, i32 number, u32 skill = 0, u32 iconMode = 0) {
        const AvAnnounceRecord r = {{ATFF_AGENT, kind, 0, 0, 0, 0, skill, iconMode, 0, static_cast<u32>(number)}};
        return FrameCreate(view, 0, ATFF_CHILD_BASE + next++, AtModelNumberProc, reinterpret_cast<uptr>(&r), nullptr);
    }
    // One rendered frame `dt` seconds long for every floating label (`frame` the one looked at).
    static void Step(u32 /*frame*/, float dt) {
        const struct {
            float smoothed, raw;
            uptr extra;
        } begin = {dt, dt, 0};
        FrameBroadcastDeliver(FRAME_MSG_RENDER_BEGIN, reinterpret_cast<uptr>(&begin), 0);
    }
    // Steps until the frame is gone; the seconds that took (or -1 after `limit` steps).
    static float StepsToDestroy(u32 frame, float dt, u32 limit) {
        for (u32 i = 1; i <= limit; ++i) {
            Step(frame, dt);
            if (!FrameIsValid(frame)) return dt * static_cast<float>(i);
        }
        return -1;
    }
    static AtFloating* Find(u32 frame) {
        for (AtFloating* l = AtFloatFirst(); l; l = l->nextFloat)
            if (l->frame == frame) return l;
        return nullptr;
    }
    std::unique_ptr<AvPlacedAgents> placed;
    PropSet* agentSet = nullptr;
    u32 view = 0;
    u32 next = 0;
};

TEST_F(AtFloatFrameTest, TextRisesFiftyUnitsThenGoes) {
    // Kind 0 (flag set) at 40 a second, kind 1 at 25: the rise ends at 1.25 s and 2 s.
    struct Row {
        u32 flag;
        float seconds;
    };
    for (const Row& r : {Row{1, 1.25f}, Row{0, 2.0f}}) {
        const u32 f = Text(r.flag);
        AtFloating* label = Find(f);
        ASSERT_NE(label, nullptr);
        EXPECT_FLOAT_EQ(label->offset[1], AT_FLOAT_START_Y);
        EXPECT_TRUE(label->flags & AT_FLAG_OVER_HEAD);
        EXPECT_FALSE(FrameIsEnabled(f));
        EXPECT_FLOAT_EQ(StepsToDestroy(f, 0.25f, 20), r.seconds + 0.25f) << r.flag;
        EXPECT_EQ(Find(f), nullptr);
    }
    EXPECT_EQ(AtFloatCount(), 0u);
}

TEST_F(AtFloatFrameTest, TextAlphaFadesOut) {
    const u32 f = Text(1);
    // 45 of 50 units: p = 0.9, past the fade-out start of 0.5.
    Step(f, 1.125f);
    u32 colour = 0;
    FrameSendMsg(FrameGetChild(f, AT_FLOAT_CHILD_TEXT), CTL_TEXT_GET_COLOR, 0, reinterpret_cast<uptr>(&colour));
    EXPECT_EQ(colour, (51u << 24) | 0x102030u);
    EXPECT_FALSE(Find(f)->flags & AT_FLAG_HIDDEN);
}

TEST_F(AtFloatFrameTest, TextsOverOneAgentPushOffAlternatingSides) {
    // Each is pushed off the others as it is created, from the sizes it has then: the second just
    // past the first and its offset 4 further, the third the same on the other side.
    AtFloatSetSideForTest(false);
    const u32 a = Text(1), b = Text(1), c = Text(1);
    const AtFloating* la = Find(a);
    const AtFloating* lb = Find(b);
    const AtFloating* lc = Find(c);
    const float width = la->rect[2] - la->rect[0];
    EXPECT_FLOAT_EQ(la->offset[0], 0);
    EXPECT_FLOAT_EQ(lb->rect[0], la->rect[2]);
    EXPECT_FLOAT_EQ(lb->offset[0], width + 4);
    EXPECT_FLOAT_EQ(lc->rect[2], la->rect[0]);
    EXPECT_FLOAT_EQ(lc->offset[0], -(width + 4));
    EXPECT_EQ(AtFloatCount(), 3u);
    // Placed again at those sizes, they stand 4 apart.
    for (u32 f : {a, b, c}) Step(f, 0);
    EXPECT_FLOAT_EQ(lb->offset[0] - la->offset[0], width + 4);
}

TEST_F(AtFloatFrameTest, NumberModelSizeAndLifetime) {
    struct Row {
        u32 kind;
        i32 number;
        u32 curve;
        float width;
    };
    const Row rows[] = {{0, 7, AT_CURVE_KIND_POSITIVE, 32}, {0, -1234, AT_CURVE_KIND_NEGATIVE, 80},
                        {1, 0, AT_CURVE_KIND_NEGATIVE, 16}, {2, 123456, AT_CURVE_KIND_POSITIVE, 96}};
    for (const Row& r : rows) {
        const u32 f = Number(r.kind, r.number);
        auto* label = static_cast<AtModelLabel*>(Find(f));
        ASSERT_NE(label, nullptr) << r.number;
        EXPECT_EQ(label->curveKind, r.curve);
        EXPECT_FLOAT_EQ(label->modelWidth, r.width);
        EXPECT_FLOAT_EQ(label->modelHeight, 52);
        EXPECT_NE(label->model, nullptr);
        EXPECT_TRUE(label->flags & AT_FLAG_OVER_CHEST);
        // The label measures the model at its base scale; the rect adds the usual 3.
        float size[2] = {};
        const float offered[2] = {0, 0};
        FrameCalcSize(size, f, offered);
        EXPECT_FLOAT_EQ(size[0], r.width * label->baseScale);
        EXPECT_FLOAT_EQ(label->rect[3] - label->rect[1], 52 * label->baseScale + 3);
        // Alive through 1.2 s, gone by 1.25 s, when the alpha curves reach 0.
        for (int i = 0; i < 24; ++i) Step(f, 0.05f);
        ASSERT_TRUE(FrameIsValid(f)) << r.number;
        EXPECT_GT(label->offset[1], label->baseOffset[1]);
        Step(f, 0.0625f);
        EXPECT_FALSE(FrameIsValid(f)) << r.number;
    }
    EXPECT_EQ(AtFloatCount(), 0u);
}

TEST_F(AtFloatFrameTest, NumberKindAboveTwoMakesNoLabel) {
    const u32 f = Number(3, 5);
    EXPECT_EQ(Find(f), nullptr);
    EXPECT_EQ(AtFloatCount(), 0u);
    // The empty frame goes at the next frame's start.
    Step(f, 0.01f);
    EXPECT_FALSE(FrameIsValid(f));
}

TEST_F(AtFloatFrameTest, SkillIconTakesItsOwnCellAndFreesIt) {
    u32 skill = 0;
    for (u32 id = 1; !skill && id < 3410; ++id)
        if (ConstSkillFind(id)) skill = id;
    ASSERT_NE(skill, 0u);
    const u32 a = Number(0, 12, skill, AT_NUMBER_ICON_IN_MODEL);
    const u32 b = Number(0, 34, skill, AT_NUMBER_ICON_IN_MODEL);
    const u32 cellA = AtModelNumberIconCellForTest(a), cellB = AtModelNumberIconCellForTest(b);
    EXPECT_NE(cellA, AT_MODEL_NO_CELL);
    EXPECT_NE(cellB, AT_MODEL_NO_CELL);
    EXPECT_NE(cellA, cellB);
    // Two glyphs of three plus the icon and its gap.
    EXPECT_FLOAT_EQ(static_cast<AtModelLabel*>(Find(a))->modelWidth, 48 + 42);
    FrameDestroy(a);
    // The freed cell serves the next number.
    const u32 c = Number(0, 56, skill, AT_NUMBER_ICON_IN_MODEL);
    EXPECT_EQ(AtModelNumberIconCellForTest(c), cellA);
    // An id that names no skill gives no icon; a text line instead of the icon is no icon either.
    const u32 d = Number(0, 78, 0xFFFFFFF0u, AT_NUMBER_ICON_IN_MODEL);
    EXPECT_EQ(AtModelNumberIconCellForTest(d), AT_MODEL_NO_CELL);
    EXPECT_FLOAT_EQ(static_cast<AtModelLabel*>(Find(d))->modelWidth, 48);
    const u32 e = Number(0, 9, skill, AT_NUMBER_ICON_AS_TEXT);
    EXPECT_EQ(AtModelNumberIconCellForTest(e), AT_MODEL_NO_CELL);
    EXPECT_NE(FrameGetChild(e, AT_FLOAT_CHILD_TEXT), 0u);
}

TEST_F(AtFloatFrameTest, NumbersOverOneAgentSeparate) {
    AtFloatSetSideForTest(false);
    const u32 a = Number(0, 5);
    const u32 b = Number(0, 6);
    Step(a, 0);
    Step(b, 0);
    const float* ra = Find(a)->rect;
    const float* rb = Find(b)->rect;
    // Only the first was listed when the second came: it sits 10 beyond it.
    EXPECT_TRUE(rb[2] <= ra[0] - 9.99f || rb[0] >= ra[2] + 9.99f) << ra[0] << " " << rb[0];
}

TEST_F(AtFloatFrameTest, TextModelWithoutADecodableTextGoes) {
    // No text, and words that are no coded text: no model, and the frame goes at the next start.
    const char16_t broken[] = {0xFFFF, 0};
    for (const TextWord* text : {static_cast<const TextWord*>(nullptr), static_cast<const TextWord*>(broken)}) {
        const AvAnnounceRecord r = {{ATFF_AGENT, 0, reinterpret_cast<uptr>(text), 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0}};
        const u32 f = FrameCreate(view, 0, ATFF_CHILD_BASE + next++, AtModelTextProc, reinterpret_cast<uptr>(&r), nullptr);
        EXPECT_EQ(Find(f), nullptr);
        Step(f, 0.01f);
        EXPECT_FALSE(FrameIsValid(f));
    }
    EXPECT_EQ(AtFloatCount(), 0u);
}

}  // namespace
