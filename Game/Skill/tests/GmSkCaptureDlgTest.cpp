// The skill capture offer over the character module fed by the local test peer on 127.0.0.1: the
// message it chooses, capture and decline answering the server once, and skills learned meanwhile.
#include "Game/Skill/tests/GmSkDialogTestSupport.h"

namespace gmskcapture_test {

using namespace gmskdlg;

class GmSkCaptureDlgTest : public SkDialogTest {
protected:
    // The window for the agents and skills, in the character module's record.
    u32 OpenWith(std::vector<u32> agents, std::vector<u32> skills) {
        const CharCliPendingListsMsg r = {u32(agents.size()), agents.data(), u32(skills.size()), skills.data()};
        return Open(GmSkCaptureProc, &r, u"DlgSkillCapture");
    }
    u32 List(u32 f) { return Child(f, GM_SKCAPTURE_LIST); }
};

TEST_F(GmSkCaptureDlgTest, TheMessageSaysWhetherAnythingNewIsOffered) {
    const u32 a = PlainSkill(), b = PlainSkill(a);
    Learn(a);
    struct Case {
        std::vector<u32> skills;
        u32 text;
        u32 listed;
    };
    const Case cases[] = {
        {{}, GM_TEXT_SKCAPTURE_NONE, 0},
        {{a, b}, GM_TEXT_SKCAPTURE_SOME_NEW, 2},
        {{a}, GM_TEXT_SKCAPTURE_ALL_KNOWN, 1},
        // A skill no table knows is left out, and counts for nothing.
        {{CONST_SKILL_COUNT + 5}, GM_TEXT_SKCAPTURE_NONE, 0},
        {{CONST_SKILL_COUNT, b}, GM_TEXT_SKCAPTURE_SOME_NEW, 1},
    };
    for (const Case& c : cases) {
        const u32 f = OpenWith({OWN, 77}, c.skills);
        EXPECT_EQ(Read<u32>([f] { return GmSkCaptureMessageOf(f); }), c.text) << c.skills.size();
        u32 listed = 0;
        for (u32 s : {a, b}) listed += FlagsOf(List(f), s) >= 0;
        EXPECT_EQ(listed, c.listed);
        // One name per agent of the record.
        EXPECT_EQ(Read<u32>([&] { return CtlFrameListGetChild(FrameGetChild(f, GM_SKCAPTURE_AGENTS), 1) != 0; }), 1u);
        // Capture is offered only while an unknown skill is selected.
        const GmSkListEntry e = Selection(List(f));
        EXPECT_EQ(Enabled(f, GM_SKCAPTURE_CAPTURE), e.skill != 0 && e.flags == 0);
        InTask([f] { FrameDestroy(f); });
    }
}

TEST_F(GmSkCaptureDlgTest, AKnownSkillIsDimmedAndTaggedAndCannotBeCaptured) {
    const u32 a = PlainSkill(), b = PlainSkill(a);
    Learn(a);
    const u32 f = OpenWith({OWN}, {a, b});
    EXPECT_EQ(FlagsOf(List(f), a), 3);
    EXPECT_EQ(FlagsOf(List(f), b), 0);
    Select(List(f), a);
    EXPECT_EQ(Selection(List(f)).skill, a);
    EXPECT_FALSE(Enabled(f, GM_SKCAPTURE_CAPTURE));
    Select(List(f), b);
    EXPECT_TRUE(Enabled(f, GM_SKCAPTURE_CAPTURE));
    // A press that comes while disabled sends nothing.
    Select(List(f), a);
    const u32 before = server.CountOf(94);
    Notify(f, GM_SKCAPTURE_CAPTURE, FRAME_NOTIFY_ACTIVATED);
    EXPECT_TRUE(Alive(f));
    EXPECT_TRUE(SentSince(94, before, 1).empty());
}

TEST_F(GmSkCaptureDlgTest, CaptureSendsTheSelectedSkillOnceAndTheWindowIsGone) {
    const u32 a = PlainSkill(), b = PlainSkill(a);
    const u32 f = OpenWith({OWN}, {a, b});
    Select(List(f), b);
    const u32 captures = server.CountOf(94), declines = server.CountOf(93);
    Notify(f, GM_SKCAPTURE_CAPTURE, FRAME_NOTIFY_ACTIVATED);
    EXPECT_FALSE(Alive(f));
    EXPECT_EQ(SentSince(94, captures, 1), (std::vector<std::vector<u32>>{{b}}));
    EXPECT_EQ(server.CountOf(93), declines);
}

TEST_F(GmSkCaptureDlgTest, DeclineAndTheCloseRequestEachSendTheRefusalOnce) {
    const u32 a = PlainSkill();
    for (bool close : {false, true}) {
        const u32 f = OpenWith({OWN}, {a});
        const u32 declines = server.CountOf(93), captures = server.CountOf(94);
        if (close)
            InTask([f] { FrameRequestClose(f); });
        else
            Notify(f, GM_SKCAPTURE_DECLINE, FRAME_NOTIFY_ACTIVATED);
        EXPECT_FALSE(Alive(f)) << close;
        EXPECT_EQ(SentSince(93, declines, 0).size(), 1u) << close;
        EXPECT_EQ(server.CountOf(94), captures);
    }
}

TEST_F(GmSkCaptureDlgTest, ASkillLearnedWhileOfferedTurnsKnownAndTheSignalClosesWithoutAnAnswer) {
    const u32 a = PlainSkill(), b = PlainSkill(a), other = PlainSkill(b);
    const u32 f = OpenWith({OWN}, {a});
    Select(List(f), a);
    ASSERT_TRUE(Enabled(f, GM_SKCAPTURE_CAPTURE));
    Learn(a);
    EXPECT_EQ(FlagsOf(List(f), a), 3);
    EXPECT_FALSE(Enabled(f, GM_SKCAPTURE_CAPTURE));
    // A skill the window does not offer is not added; the others keep their entries.
    InTask([f] { FrameDestroy(f); });
    const u32 g = OpenWith({OWN}, {b, a});
    Learn(other);
    EXPECT_EQ(FlagsOf(List(g), other), -1);
    EXPECT_EQ(FlagsOf(List(g), b), 0);
    EXPECT_EQ(FlagsOf(List(g), a), 3);
    const u32 declines = server.CountOf(93);
    InTask([] { FrameBroadcast(UI_MSG_SKILL_SIGNAL, 0, 0); });
    EXPECT_FALSE(Alive(g));
    EXPECT_TRUE(SentSince(93, declines, 0).empty());
}

TEST_F(GmSkCaptureDlgTest, LayoutMessageTextNamesAndTheListDownToTheButtons) {
    const u32 f = OpenWith({OWN, 77}, {PlainSkill()});
    const auto size = Content(f);
    const auto capture = Box(f, GM_SKCAPTURE_CAPTURE), decline = Box(f, GM_SKCAPTURE_DECLINE);
    const auto message = Box(f, GM_SKCAPTURE_MESSAGE), text = Box(f, GM_SKCAPTURE_TEXT);
    const auto names = Box(f, GM_SKCAPTURE_AGENTS), list = Box(f, GM_SKCAPTURE_LIST);
    const float line = Read<float>([f] { return FrameGetTextHeight(f); });
    EXPECT_FLOAT_EQ(decline[0] + decline[2], size[0]);
    EXPECT_FLOAT_EQ(capture[0] + capture[2], decline[0]);
    EXPECT_GE(decline[2], GM_SKCAPTURE_BUTTON_WIDTH);
    EXPECT_GE(capture[2], GM_SKCAPTURE_BUTTON_WIDTH);
    // From the top: the message, a line, the text, the names indented, a line, the list.
    EXPECT_FLOAT_EQ(message[1] + message[3], size[1]);
    EXPECT_FLOAT_EQ(text[1] + text[3] + line, message[1]);
    EXPECT_FLOAT_EQ(names[0], GM_SKCAPTURE_AGENT_INDENT);
    EXPECT_FLOAT_EQ(names[1] + names[3], text[1]);
    EXPECT_FLOAT_EQ(list[1] + list[3] + line, names[1]);
    EXPECT_FLOAT_EQ(list[0], 0);
    EXPECT_FLOAT_EQ(list[2], size[0]);
    EXPECT_GE(list[1], decline[3]);
}

}  // namespace gmskcapture_test
