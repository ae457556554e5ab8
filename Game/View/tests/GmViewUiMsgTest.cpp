/*
 * Feeds GmViewOnUiMessage hand-built records and checks what each does to the view's child frames,
 * the camera, the flags and the hover. The fixture makes a view before each test and then empties
 * the recorded calls and log lines, so a test counts what its own messages cause. Chat lines are
 * caught by a watcher frame that copies them into g_lines, and refused records show up as lines in
 * g_gmvtLog.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Client/Char/CharCliApi.h"
#include "Game/Camera/GmCam.h"
#include "Game/Templates/TemplatesSummary.h"
#include "Game/View/tests/GmViewTestSupport.h"

namespace {

// Five words per chat line: channel, text pointer, extra pointer, agent and the zero field. The
// pointers are compared by address, so a match means the very same text was handed on.
std::vector<std::vector<uptr>> g_lines;
u32 GmvuWatch(const FrameMsg* msg, uptr value, uptr out) {
    // The frame subscribes itself as it is created, so it must exist before the message under test
    // is sent. Every message still goes on to FrameDefaultProc.
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, 0x1000007f);
    if (msg->code == 0x1000007f && value) {
        const CharCliChatAgentLineMsg* m = reinterpret_cast<const CharCliChatAgentLineMsg*>(value);
        g_lines.push_back({m->channel, reinterpret_cast<uptr>(m->text), reinterpret_cast<uptr>(m->extra), m->agent, m->zero});
    }
    return FrameDefaultProc(msg, value, out);
}

class GmViewUiMsgTest : public GmViewFixture {
protected:
    void SetUp() override {
        GmViewFixture::SetUp();
        LogAddListener(GmvtLogListener);
        MakeView();
        g_gmva.calls.clear();
        g_gmvtLog.clear();
    }
    void TearDown() override {
        LogRemoveListener(GmvtLogListener);
        GmViewFixture::TearDown();
    }
    // Passes no place for an answer; tests of messages that write one call GmViewOnUiMessage
    // directly.
    bool Ui(u32 code, const void* record) { return GmViewOnUiMessage(m_view, code, reinterpret_cast<uptr>(record), 0); }
    // The records are u32 arrays, so a float travels as its bit pattern. A plain conversion would
    // turn 0.33f into 0.
    static u32 Bits(float f) {
        u32 b;
        std::memcpy(&b, &f, 4);
        return b;
    }
};

TEST_F(GmViewUiMsgTest, SpeechGoesToItsSlotOrToChatWhileRefused) {
    FrameCreate(parent, 0, 78, GmvuWatch, 0, nullptr);
    g_lines.clear();
    // The entries each queue holds, as its children.
    const auto entries = [this](u32 id) {
        std::vector<u32> out;
        const u32 queue = Child(id);
        for (u32 e = FrameGetRelative(queue, FRAME_REL_FIRST_CREATED, 0); e; e = FrameGetRelative(queue, FRAME_REL_NEXT_CREATED, e))
            out.push_back(e);
        return out;
    };
    CharCliSpeechMsg m{12, TextMake(27), TextMake(28), 3000, 0};
    Ui(0x1000000c, &m);
    m.kind = 1;
    Ui(0x1000000c, &m);
    const std::vector<u32> slot0 = entries(GMVIEW_CHILD_NPC_DIALOGUE2), slot1 = entries(GMVIEW_CHILD_NPC_DIALOGUE1);
    ASSERT_EQ(slot0.size(), 1u);
    ASSERT_EQ(slot1.size(), 1u);
    EXPECT_TRUE(FrameTestStyle(slot0[0], 1024));
    EXPECT_FALSE(FrameTestStyle(slot1[0], 1024));
    // The queued entries post their own lines once shown (bubble flag 1); none is a chat-only line.
    const auto chatOnly = [] {
        // Index 4 is the record's zero field: 0 marks a line meant for chat alone, which a queued
        // bubble's own line is not.
        size_t n = 0;
        for (const std::vector<uptr>& l : g_lines) n += l[4] == 0 ? 1 : 0;
        return n;
    };
    EXPECT_EQ(chatOnly(), 0u);
    // Drops the lines the two queued entries may have posted, so the counts below see the refused
    // speech alone.
    g_lines.clear();
    // With its placement refused, the kind 1 queue keeps its one old entry and the same record
    // becomes a chat line on channel 11 instead, still naming agent 12.
    GmViewAllowChild(m_view, GMVIEW_CHILD_NPC_DIALOGUE1, false, GMVIEW_REFUSE_PLACEMENT);
    Ui(0x1000000c, &m);
    EXPECT_EQ(entries(GMVIEW_CHILD_NPC_DIALOGUE1), slot1);
    ASSERT_EQ(chatOnly(), 1u);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], (std::vector<uptr>{11, reinterpret_cast<uptr>(m.text), reinterpret_cast<uptr>(m.name), 12, 0}));
    // A record without a text is refused with a line.
    m.text = nullptr;
    Ui(0x1000000c, &m);
    EXPECT_EQ(g_lines.size(), 1u);
    ASSERT_FALSE(g_gmvtLog.empty());
    EXPECT_NE(g_gmvtLog.back().find("0x1000000c"), std::string::npos) << g_gmvtLog.back();
}

TEST_F(GmViewUiMsgTest, ShakeFromAnAgentLosesAmplitudeWithDistance) {
    // The two agents stand 100 apart (60 and 80 along the axes). The expected results put the loss
    // at 0.32 over that distance: 0.32 leaves no shake, 0.33 leaves 0.01, and the duration of 2 is
    // not reduced.
    g_gmva.positions = {{7, {0, 0, 0}}, {30, {60, 80, 0}}};
    float a = 0, d = 0;
    // Clears any earlier shake, so a zero duration after the weak record shows that none was
    // started.
    GmCamShake(0, 0);
    const u32 weak[3] = {Bits(0.32f), Bits(2.0f), 30};
    Ui(0x10000072, weak);
    GmCamGetShake(&a, &d);
    EXPECT_EQ(d, 0.0f);
    const u32 strong[3] = {Bits(0.33f), Bits(2.0f), 30};
    Ui(0x10000072, strong);
    GmCamGetShake(&a, &d);
    EXPECT_NEAR(a, 0.01f, 1e-5);
    EXPECT_EQ(d, 2.0f);
}

TEST_F(GmViewUiMsgTest, HeroBehaviourOutsideItsModesIsRefused) {
    const u32 ok[4] = {1, 20, 0, 2};
    Ui(0x1000003a, ok);
    EXPECT_EQ(g_gmva.calls, std::vector<std::string>{"post 11"});
    // Differs from the accepted record in its last word alone: 2 leads to a post, 3 adds a log
    // line and no call.
    const u32 bad[4] = {1, 20, 0, 3};
    Ui(0x1000003a, bad);
    EXPECT_EQ(g_gmva.calls.size(), 1u);
    EXPECT_EQ(g_gmvtLog.size(), 1u);
}

TEST_F(GmViewUiMsgTest, UnansweredAndQueryMessagesChangeNothing) {
    const u32 flags = GmViewGetFlags();
    const u32 record[4] = {1, 2, 3, 4};
    for (u32 code : {0x10000090u, 0x10000091u, 0x10000109u}) EXPECT_FALSE(Ui(code, record));
    EXPECT_TRUE(Ui(0x100000a1, record));
    EXPECT_TRUE(Ui(0x100000e0, record));
    // Starts at a value other than 0, so reading 0 afterwards proves that the handler wrote its
    // answer.
    u32 held = 7;
    EXPECT_TRUE(GmViewOnUiMessage(m_view, 0x10000199, 0, reinterpret_cast<uptr>(&held)));
    EXPECT_EQ(held, 0u);
    float eye[3], target[3], fov;
    // The record is three pointers to storage owned by the test, not the floats themselves. What
    // lands there is not checked, just that the flags and calls stay as they were.
    float* view3[3] = {eye, target, &fov};
    Ui(0x1000006e, view3);
    EXPECT_EQ(GmViewGetFlags(), flags);
    EXPECT_TRUE(g_gmva.calls.empty());
}

TEST_F(GmViewUiMsgTest, ErrorLineFadesAndSounds) {
    const CharCliChatLineMsg line{7, TextMake(25)};
    Ui(0x1000007e, &line);
    const u32 child = Child(GMVIEW_CHILD_ERROR_LINE);
    ASSERT_NE(child, 0u);
    // Four bytes packed from the lowest up, which makes 0xFFFC423B.
    EXPECT_EQ(FrameGetUserData(child), 59u | (66u << 8) | (252u << 16) | (255u << 24));
    EXPECT_TRUE(std::find(g_gmvt.calls.begin(), g_gmvt.calls.end(), "sound 230194 0") != g_gmvt.calls.end());
    // Another kind is no error line.
    const CharCliChatLineMsg other{3, TextMake(26)};
    Ui(0x1000007e, &other);
    // The same frame id as before shows that the line was neither removed nor replaced.
    EXPECT_EQ(Child(GMVIEW_CHILD_ERROR_LINE), child);
}

TEST_F(GmViewUiMsgTest, CinematicStartAndEndMoveTheCameraAndTheHud) {
    // Start and end carry no record, so null is valid here, unlike for the flash. The end must
    // undo both effects of the start: the camera condition and the refusal of the chat child.
    Ui(0x10000075, nullptr);
    EXPECT_EQ(GmCamGetCondition(GMCAM_COND_CINEMATIC), 1u);
    EXPECT_FALSE(GmViewIsChildAllowedFor(GMVIEW_CHILD_CHAT, GMVIEW_REFUSE_CINEMATIC));
    Ui(0x10000079, nullptr);
    EXPECT_EQ(GmCamGetCondition(GMCAM_COND_CINEMATIC), 0u);
    EXPECT_TRUE(GmViewIsChildAllowedFor(GMVIEW_CHILD_CHAT, GMVIEW_REFUSE_CINEMATIC));
}

TEST_F(GmViewUiMsgTest, AFlashIsChildNine) {
    // A flash without its colour is refused with a line.
    Ui(0x1000001f, nullptr);
    EXPECT_EQ(Child(GMVIEW_CHILD_FLASH), 0u);
    ASSERT_FALSE(g_gmvtLog.empty());
    EXPECT_NE(g_gmvtLog.back().find("0x1000001f"), std::string::npos) << g_gmvtLog.back();
    const u32 colour[1] = {0xFFFF0000u};
    Ui(0x1000001f, colour);
    const u32 first = Child(GMVIEW_CHILD_FLASH);
    ASSERT_NE(first, 0u);
    // A second flash arrives while the first may still be there. A flash child must exist
    // afterwards; whether it is the same frame is left open.
    Ui(0x1000001f, colour);
    EXPECT_NE(Child(GMVIEW_CHILD_FLASH), 0u);
}

TEST_F(GmViewUiMsgTest, HoveredAgentHoldsTheHover) {
    const u32 on[1] = {25};
    Ui(0x10000183, on);
    EXPECT_TRUE(GmViewGetFlags() & GMVIEW_HOVER_HELD);
    EXPECT_EQ(GmViewHoveredAgent(), 25u);
    // Agent 0 stands for no agent and releases the hold.
    const u32 off[1] = {0};
    Ui(0x10000183, off);
    EXPECT_FALSE(GmViewGetFlags() & GMVIEW_HOVER_HELD);
}

TEST_F(GmViewUiMsgTest, CodeWindowOpensForTheRecordsType) {
    // {agent, type, code, title}: a summary's link names agent 0 and type 1 for equipment. The
    // record is the window's creation record, whole.
    TemplatesCodeRecord equipment{};
    equipment.type = 1;
    Ui(0x100001b7, &equipment);
    EXPECT_TRUE(GmViewIsWindowOpen(m_view, 46));
    EXPECT_FALSE(GmViewIsWindowOpen(m_view, 47));
    TemplatesCodeRecord skills{};
    skills.type = 0;
    Ui(0x100001b7, &skills);
    EXPECT_TRUE(GmViewIsWindowOpen(m_view, 47));
}

// Each template kind closes and asks after its own window only: 0, 1 code, 2, 3 load, 4 manage, 5, 6
// save (the storage menu asks after the code window of one type while the load window is open).
TEST_F(GmViewUiMsgTest, TemplateKindsNameOneWindowEach) {
    // The kind travels as the value itself, not as a pointer to a record. The word starts at 0, so
    // a kind that is refused without an answer also reads as 0.
    auto open = [&](u32 kind) {
        u32 word = 0;
        GmViewOnUiMessage(m_view, 0x100001b3, kind, reinterpret_cast<uptr>(&word));
        return word;
    };
    TemplatesCodeRecord equipment{};
    equipment.type = 1;
    Ui(0x100001b7, &equipment);
    ASSERT_TRUE(GmViewIsWindowOpen(m_view, 46));
    // Kinds are numbered apart from record types: the window opened by type 1 above is the one
    // kind 0 asks after.
    const u32 expected[7] = {1, 0, 0, 0, 0, 0, 0};
    for (u32 kind = 0; kind < 7; ++kind) EXPECT_EQ(open(kind), expected[kind]) << kind;
    GmViewOnUiMessage(m_view, 0x100001b2, 2, 0);  // the load window of the same type
    EXPECT_TRUE(GmViewIsWindowOpen(m_view, 46));
    GmViewOnUiMessage(m_view, 0x100001b2, 0, 0);
    EXPECT_FALSE(GmViewIsWindowOpen(m_view, 46));
    g_gmvtLog.clear();
    // 7 is one past the last kind: it reads as not open and leaves exactly one log line.
    EXPECT_EQ(open(7), 0u);
    ASSERT_EQ(g_gmvtLog.size(), 1u);
}

}  // namespace
