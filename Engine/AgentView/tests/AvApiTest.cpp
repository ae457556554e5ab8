// The agent-view interface: module control and the shadow preference, view queries, the messages the
// windows hear, the model link points and the calls reported to the observer.
#include <climits>
#include <vector>

#include "Base/rtl/Time.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/tests/AvViewFixture.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Model/tests/support/MdlAnimFixture.h"
#include "bench/FrameBenchScope.h"

namespace {

struct Heard {
    u32 code;
    std::vector<u32> words;
    bool operator==(const Heard&) const = default;
};
std::vector<Heard> g_heard;

// Records live only for the broadcast: keep their words.
u32 Recorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    if (msg->code == AV_MSG_MARKER_OBSERVED) {
        const u32* r = reinterpret_cast<const u32*>(value);
        g_heard.push_back({msg->code, std::vector<u32>(r, r + 5)});
    } else {
        g_heard.push_back({msg->code, {u32(value)}});
    }
    return 0;
}

class AvApiTest : public AvViewFixture {
protected:
    void SetUp() override {
        m_frames = new FrameBenchScope;
        AvViewFixture::SetUp();
        TimeSetRecorded(1000, TIME_FILE_TIME_2001);
        const u32 f = FrameCreate(0, 0, 0, Recorder, 0, nullptr);
        for (u32 code :
             {AV_MSG_VIEW_CREATED, AV_MSG_VIEW_DESTROYED, AV_MSG_CONTROLLED, AV_MSG_MARKER_OBSERVED})
            FrameSubscribe(f, code);
        g_heard.clear();
        AvShadowSetLevel(AV_SHADOW_LEVEL_MAX);
    }
    void TearDown() override {
        AvViewFixture::TearDown();
        delete m_frames;
    }
    static std::vector<Heard> Take() {
        std::vector<Heard> h;
        h.swap(g_heard);
        return h;
    }
    FrameBenchScope* m_frames = nullptr;
};

TEST_F(AvApiTest, ThePreferenceIsTheShadowLevelClampedToItsRange) {
    struct Case {
        i32 value, level;
        bool logged;
    };
    const Case cases[] = {{0, 0, false}, {1, 1, false},      {3, 3, false},     {-1, 0, true},
                          {4, 3, true},  {INT_MIN, 0, true}, {INT_MAX, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        LogCapture log;
        AvPrefSet(AV_PREF_SHADOW_LEVEL, c.value);
        EXPECT_EQ(c.level, AvPrefGet(AV_PREF_SHADOW_LEVEL));
        EXPECT_EQ(c.level, AvShadowGetLevel());
        EXPECT_EQ(c.logged, log.All().find(u"out of range") != std::u16string::npos);
    }
}

TEST_F(AvApiTest, TheCinematicPairHoldsFlagOverlaysAndShadowLevelAndGivesThemBack) {
    AvPrefSet(AV_PREF_SHADOW_LEVEL, 2);
    AvCinematicBegin();
    EXPECT_TRUE(AvIsCinematic());
    EXPECT_EQ(AV_MANAGER_FLAG_CINEMATIC, AvManagerTestFlags(AV_MANAGER_FLAG_CINEMATIC));
    EXPECT_FALSE(AvManagerOverlaysShown());
    EXPECT_EQ(1, AvPrefGet(AV_PREF_SHADOW_LEVEL));
    // A second begin keeps the user's level to give back, not the cinematic's own.
    AvCinematicBegin();
    AvCinematicEnd();
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_EQ(2, AvPrefGet(AV_PREF_SHADOW_LEVEL));
    // The doubled begin hid the overlays twice: one show remains owed.
    EXPECT_FALSE(AvManagerOverlaysShown());
    AvOverlaysShow();
    EXPECT_TRUE(AvManagerOverlaysShown());
    // An end without a begin changes nothing.
    AvPrefSet(AV_PREF_SHADOW_LEVEL, 3);
    AvCinematicEnd();
    EXPECT_TRUE(AvManagerOverlaysShown());
    EXPECT_EQ(3, AvPrefGet(AV_PREF_SHADOW_LEVEL));
    AvOverlaysHide();
    EXPECT_FALSE(AvManagerOverlaysShown());
    AvOverlaysShow();
    EXPECT_TRUE(AvManagerOverlaysShown());
}

TEST_F(AvApiTest, TheAnnounceStyleAndTheSavedLogLine) {
    AvSetAnnounceStyle(2);
    EXPECT_EQ(2u, AvGetAnnounceStyle());
    AvSetAnnounceStyle(0);
    EXPECT_EQ(0u, AvGetAnnounceStyle());
    LogCapture log;
    AvSaveLog(u"ignored");
    EXPECT_NE(std::u16string::npos, log.All().find(u"AgentView log saved to disk"));
}

TEST_F(AvApiTest, ViewQueriesAnswerFromTheViewAndZeroWithoutOne) {
    AvTestView* gadget = AddView(5, 100, 200, AV_VIEW_GADGET, 0, 1);
    gadget->SetPositionForTest(100, 200, -30);
    EXPECT_EQ(AV_VIEW_GADGET, AvGetViewType(5));
    EXPECT_EQ(0u, AvGetViewType(6));
    float d[2] = {9, 9};
    EXPECT_EQ(d, AvGetAgentDirection(d, 5));
    EXPECT_FLOAT_EQ(gadget->Facing()[0], d[0]);
    EXPECT_FLOAT_EQ(gadget->Facing()[1], d[1]);
    float m[3] = {9, 9, 9};
    EXPECT_EQ(m, AvGetAgentMotion(m, 5));
    EXPECT_EQ(0.0f, m[0]);
    AvSetBaseOpacity(5, 0x1280);
    EXPECT_EQ(0x80, gadget->m_baseOpacity);
    Array<u32> ids(4);
    AvQueryAgents(AV_VIEW_GADGET, &ids);
    EXPECT_EQ(1u, ids.Count());
    ids.Clear();
    AvQueryAgents(AV_VIEW_ITEM, &ids);
    EXPECT_EQ(0u, ids.Count());
}

TEST_F(AvApiTest, ControlAndObservationAreBroadcast) {
    AddView(5, 100, 200);
    AvSetControlledAgent(5);
    EXPECT_EQ(Take(), (std::vector<Heard>{{AV_MSG_CONTROLLED, {5}}}));
    AvServices s{};
    s.CharCliGetMarker = [](u32 marker, AvMarkerPoint* out) {
        if (marker != 3) return false;
        *out = {10.5f, -2.0f, 4, 77};
        return true;
    };
    AvSetServices(&s);
    AvObserveMarker(3);
    EXPECT_EQ(3u, AvGetObservedMarker());
    EXPECT_EQ(0u, AvGetControlledAgent());
    u32 x, y;
    const float fx = 10.5f, fy = -2.0f;
    std::memcpy(&x, &fx, 4);
    std::memcpy(&y, &fy, 4);
    EXPECT_EQ(Take(), (std::vector<Heard>{{AV_MSG_MARKER_OBSERVED, {3, x, y, 4, 77}}}));
}

TEST_F(AvApiTest, EachCallIsReportedWithItsArgumentWords) {
    AddView(5, 100, 200);
    AvCallRecorder recorder;
    AvSetBaseOpacity(5, 7);
    AvPrefSet(AV_PREF_SHADOW_LEVEL, 2);
    EXPECT_EQ(recorder.Take(),
              (std::vector<AvRecordedCall>{{"AvSetBaseOpacity", {5, 7}}, {"AvPrefSet", {0, 2}}}));
}

// ---- Link points -----------------------------------------------------------------------------------

// Before its first pose every location of a model lies at its placement.
class AvLinkPointTest : public MdlAnimFixture {
protected:
    HModel Placed() {
        HModel m = Make({}, {{HAND}, {BACK}, {HAND}});
        const float at[3] = {4, 5, 6}, forward[3] = {1, 0, 0};
        ModelSetPosition(m, at, forward);
        return m;
    }
    static constexpr u32 HAND = 0x100, BACK = 0x200;
};

TEST_F(AvLinkPointTest, TheFirstLocationOrTheOrigin) {
    HModel m = Placed();
    float p[3] = {9, 9, 9};
    EXPECT_TRUE(AvModelGetLinkPoint(m, HAND, p));
    EXPECT_EQ((std::vector<float>{4, 5, 6}), std::vector<float>(p, p + 3));
    EXPECT_FALSE(AvModelGetLinkPoint(m, 0x999, p));
    EXPECT_EQ((std::vector<float>{0, 0, 0}), std::vector<float>(p, p + 3));
    // The scratch list was left empty: another call does not stop at its check.
    EXPECT_TRUE(AvModelGetLinkPoint(m, BACK, p));
    EXPECT_EQ(4.0f, p[0]);
}

TEST_F(AvLinkPointTest, AllAskedPointsOrNone) {
    HModel m = Placed();
    struct Case {
        u32 count;
        bool found;
    };
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, false}}) {
        SCOPED_TRACE(c.count);
        std::vector<float> out(9, -1.0f);
        EXPECT_EQ(c.found, AvModelGetLinkPoints(m, HAND, c.count, out.data()));
        const std::vector<float> all = {4, 5, 6, 4, 5, 6};
        for (u32 i = 0; i < 9; ++i) {
            const bool written = c.found && i < 3 * c.count;
            EXPECT_EQ(written ? all[i] : -1.0f, out[i]) << i;
        }
    }
    // Asking 3 of 2 left nothing behind.
    float p[3];
    EXPECT_TRUE(AvModelGetLinkPoint(m, HAND, p));
}

}  // namespace
