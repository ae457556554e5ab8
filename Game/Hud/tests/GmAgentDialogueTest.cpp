// NPC dialogue entries in a frame queue: how long they stay, how a newer entry ends or shortens the
// shown one, what a shown entry tells the chat, and the speaker's portrait.
#include "Client/Char/CharCliApi.h"
#include "Client/UiMsgIds.h"
#include "Game/Hud/tests/GmHudTestSupport.h"
#include "Game/Items/GmDoll.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// An empty handle object. The tests only need a composite or model handle that is not null and can
// be closed.
struct GmadObject : HandleObject {};

std::vector<std::string> g_gmadChat;
// Listens for the chat echo and keeps each as "channel agent zero length length", the lengths
// being those of the text and the extra text. Lengths are compared because the texts are coded
// words.
u32 GmadChatProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, UI_MSG_CHAT_AGENT_LINE);
    if (msg->code == UI_MSG_CHAT_AGENT_LINE) {
        const auto* l = reinterpret_cast<const CharCliChatAgentLineMsg*>(value);
        g_gmadChat.push_back(std::to_string(l->channel) + " " + std::to_string(l->agent) + " " +
                             std::to_string(l->zero) + " " + std::to_string(TextGetLength(l->text)) + " " +
                             std::to_string(TextGetLength(l->extra)));
    }
    return FrameDefaultProc(msg, value, out);
}

class GmAgentDialogueTest : public GmHudFixture {
protected:
    void SetUp() override {
        GmHudFixture::SetUp();
        g_gmadChat.clear();
        GmDollRecordsClear();
        // Static, so that the address handed to the queue stays good after SetUp returns.
        static const i32 priority = 3;
        m_queue = Make(UiFrameQueueProc, reinterpret_cast<uptr>(&priority), 0, 0, 0, 400, 100);
        Make(GmadChatProc, 0, 0, 0, 0, 1, 1);
    }
    // The tests hand their objects to the fake host, which leaves the references to be closed
    // here, before the fixture's own tear-down.
    void TearDown() override {
        HandleCloseSafe(g_hud.composite);
        HandleCloseSafe(g_hud.model);
        GmHudFixture::TearDown();
    }
    // Queues an entry and runs one step, so the queue has already reacted when a test looks at it.
    // A time of 0 asks the entry to derive its time from the text.
    u32 Add(const char16_t* message, u32 ms, u32 agent = 9) {
        const GmDialogueRecord r = {agent, Literal(u"Speaker"), Literal(message), ms};
        const u32 entry = GmAgentDialogueAdd(m_queue, 0, &r);
        Step();
        return entry;
    }
    static HandleRecord* Object() { return HandleCreate(new GmadObject, "GmadObject", HandleKey("gmad")); }
    u32 m_queue = 0;
};

// The text has 20 characters. The entry is still current after 3300 ms and gone from the queue
// after 3600 ms, which puts the derived time of 3.5 s between the two checks.
TEST_F(GmAgentDialogueTest, DerivedTimeShowsOnceDecodedAndStaysThreeAndAHalfSeconds) {
    const u32 entry = Add(u"twenty characters!!!", 0);
    ASSERT_NE(entry, 0u);
    Steps(3);
    EXPECT_EQ(UiFrameQueueGetCurrent(), entry);
    EXPECT_EQ(g_hud.calls, (std::vector<std::string>{"sound 175322"}));
    ASSERT_EQ(g_gmadChat.size(), 1u);
    // Channel 11, agent 9 and a third field of 1. The two text lengths that follow are left out,
    // as they depend on how the literals are coded.
    EXPECT_EQ(g_gmadChat[0].substr(0, 7), "11 9 1 ");
    Advance(3300);
    EXPECT_EQ(UiFrameQueueGetCurrent(), entry);
    Advance(300);
    EXPECT_EQ(UiFrameQueueGetCurrent(), 0u);
    // The entry fades out over a second and goes.
    Advance(600);
    // About 4.2 s have passed, so the fade that began near 3.5 s still has some way to go. The
    // next 600 ms take it past its end near 4.5 s.
    EXPECT_TRUE(FrameIsValid(entry));
    Advance(600);
    Step();
    // Destruction may still be under way at this point, so a frame that is closing counts as gone.
    EXPECT_FALSE(FrameIsValid(entry) && !FrameIsClosing(entry));
}

// The first entry has 10 s but has already been shown for 5, longer than the 4 s that a waiting
// entry leaves it. It therefore ends in the same step that adds the second.
TEST_F(GmAgentDialogueTest, SecondEntryAfterFiveSecondsEndsTheFirstAtOnce) {
    const u32 first = Add(u"long words", 10000);
    EXPECT_EQ(UiFrameQueueGetCurrent(), first);
    Advance(5000);
    const u32 second = Add(u"next", 1000);
    EXPECT_EQ(UiFrameQueueGetCurrent(), second);
}

// Here the first entry is only 2 s old when the second arrives, so its 6 s are cut to 4 in total.
// It is still current at 3.9 s and replaced by 4.1 s.
TEST_F(GmAgentDialogueTest, SecondEntryAfterTwoSecondsShortensTheFirstToFour) {
    const u32 first = Add(u"long words", 6000);
    Advance(2000);
    const u32 second = Add(u"next", 1000);
    EXPECT_EQ(UiFrameQueueGetCurrent(), first);
    Advance(1900);
    EXPECT_EQ(UiFrameQueueGetCurrent(), first);
    Advance(200);
    EXPECT_EQ(UiFrameQueueGetCurrent(), second);
}

TEST_F(GmAgentDialogueTest, QueueRemovalAnswersZeroWithoutNotification) {
    const u32 entry = Add(u"words", 10000);
    FrTestLog().clear();
    // Starts at 1 so that the 0 below can only come from the entry's answer.
    u32 answer = 1;
    FrameSendMsg(entry, CTL_FRAMEQUEUE_ASK_HIDE, reinterpret_cast<uptr>(&answer), 0);
    EXPECT_EQ(answer, 0u);
    EXPECT_EQ(UiFrameQueueGetCurrent(), entry);  // no notification 7 reached the queue
}

TEST_F(GmAgentDialogueTest, DoubleClickDestroysTheEntry) {
    const u32 entry = Add(u"words", 10000);
    // Straight to the procedure, as the frame system hands a press on.
    const FrameMsg down{entry, FRAME_MSG_MOUSE_DOWN, nullptr, 0, 0, 0};
    const FrameMouseMsg single = {0, 0, 5, 5, 0, 0, 0};
    GmAgentDialogueProc(&down, reinterpret_cast<uptr>(&single), 0);
    EXPECT_TRUE(FrameIsValid(entry) && !FrameIsClosing(entry));
    // The second word is set here as in the double click below, but the first names another
    // button. Both words have to match before the entry goes.
    const FrameMouseMsg right = {1, 1, 5, 5, 0, 0, 0};
    GmAgentDialogueProc(&down, reinterpret_cast<uptr>(&right), 0);
    EXPECT_TRUE(FrameIsValid(entry) && !FrameIsClosing(entry));
    const FrameMouseMsg twice = {0, 1, 5, 5, 0, 0, 0};
    GmAgentDialogueProc(&down, reinterpret_cast<uptr>(&twice), 0);
    EXPECT_FALSE(FrameIsValid(entry) && !FrameIsClosing(entry));
}

// Only the model is set, which shows that a model without a composite is not enough. Child 2 of an
// entry is its portrait.
TEST_F(GmAgentDialogueTest, SpeakerWithoutCompositeHasNoPortrait) {
    g_hud.model = Object();
    const u32 entry = Add(u"words", 1000);
    EXPECT_EQ(FrameGetChild(entry, 2), 0u);
}

// Each part word is split in two: 0x00020011 gives 0x11 from the low half and 2 from the high
// half, followed by the dye of the same slot, 7. Slot 4 moves up to the second place once the
// empty ones are dropped, yet keeps its own dye, 8.
TEST_F(GmAgentDialogueTest, PlayerCompositeSendsItsLookAndNonEmptyParts) {
    g_hud.composite = Object();
    g_hud.look = 0x5151;
    g_hud.parts[0] = 0x00020011;
    g_hud.parts[1] = 0x00030000;  // low word 0: left out
    g_hud.parts[4] = 0x00000022;
    g_hud.dyes[0] = 7;
    g_hud.dyes[4] = 8;
    const u32 entry = Add(u"words", 1000);
    const u32 portrait = FrameGetChild(entry, 2);
    ASSERT_NE(portrait, 0u);
    const GmDollRecord* d = GmDollRecordOf(portrait);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->models, 1u);
    EXPECT_EQ(d->model, 0u);
    EXPECT_EQ(d->word, 0x5151u);
    ASSERT_EQ(d->partCount, 2u);
    EXPECT_EQ((std::vector<u32>{d->parts[0][0], d->parts[0][1], d->parts[0][2]}), (std::vector<u32>{0x11, 2, 7}));
    EXPECT_EQ((std::vector<u32>{d->parts[1][0], d->parts[1][1], d->parts[1][2]}), (std::vector<u32>{0x22, 0, 8}));
    EXPECT_EQ((std::vector<u32>{d->camera[0], d->camera[1], d->camera[2]}), (std::vector<u32>{0, 0, 14}));
    EXPECT_EQ((std::vector<u32>{d->view[0], d->view[1]}), (std::vector<u32>{3, 1}));
    // The portrait's opacity follows the entry's fade.
    Advance(500);
    Step();
    EXPECT_NEAR(d->opacity, FrameGetOpacity(entry), 0.05f);
    // The lower bound keeps the comparison above from passing with both opacities at 0.
    EXPECT_GT(d->opacity, 0.3f);
}

// A null text counts as length 1, the closing zero alone, so the echo ends in "1 1". Agent 0 is
// passed on as it is.
TEST_F(GmAgentDialogueTest, NullTextsShowEmptyAndStillEcho) {
    const GmDialogueRecord r = {0, nullptr, nullptr, 1000};
    const u32 entry = GmAgentDialogueAdd(m_queue, 0, &r);
    Step();
    EXPECT_EQ(UiFrameQueueGetCurrent(), entry);
    ASSERT_EQ(g_gmadChat.size(), 1u);
    EXPECT_EQ(g_gmadChat[0], "11 0 1 1 1");
}

}  // namespace
