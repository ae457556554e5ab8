// The load window as the game view opens it, over template files of a temporary home folder: the
// load button's state and tooltip by selection, place, party and agent, loading with its requests at
// the local peer and its chat line, an agent that leaves, and the layout.
#include <cmath>

#include "Client/Char/CharCliApi.h"
#include "Game/Templates/TemplatesLoad.h"
#include "Game/Templates/TemplatesSummary.h"
#include "Game/Templates/tests/TemplatesPartyWindowTestSupport.h"

namespace templwin {
namespace {

// The text number of the chat line for a successful load. Failed reads use 54096 to 54098 with the
// same arguments.
constexpr u32 TEXT_LOADED = 50524;

// The helpers take the window's id and look its children up on each call, so they see children
// that the window creates or removes during a test, such as the notice for an agent that left.
class TemplatesLoadTest : public TemplatesPartyWindowTest {
protected:
    u32 OpenLoad(u32 type, u32 agent) {
        const TemplatesLoadRecord rec{type, agent};
        // Type 0 opens under the skill name and a nonzero type under the equipment name, so the
        // two windows can stand side by side, as the busy-party test needs.
        return Open(TemplatesLoadProc, &rec, type ? u"TempltLoadEquip" : u"TempltLoadSkill");
    }
    u32 List(u32 w) { return Child(w, TEMPLLOAD_LIST); }
    bool Shown(u32 w, u32 id) {
        return Read<bool>([&] { return FrameIsVisible(FrameGetChild(w, id)); });
    }
    // The unusable flag of a template's entry in the window's list.
    u32 Greyed(u32 w, u32 id) {
        return Read<u32>([&] {
            const u32 entry = FrameGetChild(TemplatesListEntries(FrameGetChild(w, TEMPLLOAD_LIST)),
                                            TemplatesListTemplateChild(id));
            // 0xFF is neither flag value, so a missing entry fails a check for 0 as well as one
            // for 1 instead of passing as usable.
            return entry ? FrameSendMsg(entry, CTL_TEMPLENTRY_GET_WORD, 0, 0) : 0xFFu;
        });
    }
    // The list's double click on the selected template.
    void DoubleClick(u32 w, u32 id) {
        // No mouse message is involved. The template is selected first and the list's CHOSEN
        // notification is then given to the window, in the order a real double click produces.
        Select(List(w), id, 1);
        Notify(w, TEMPLLOAD_LIST, TEMPLLIST_NOTIFY_CHOSEN);
    }
    // Builds the expected chat line from its parts: the agent's name, the kind of template and the
    // template's name. Success and failure lines differ only in the text number.
    std::u16string Line(u32 text, u32 agent, u32 type, const char16_t* name) {
        return Coded([&] {
            return TextMakeArgs(text, TEXT_ARG_CODED1, NameOf(agent), TEXT_ARG_CODED2,
                                TextMake(TemplatesKindText(0, type)), TEXT_ARG_STR3, TextUserText(name),
                                TEXT_ARG_END);
        });
    }
    TemplatesSummaryState SummaryOf(u32 w) {
        return Read<TemplatesSummaryState>([&] { return TemplatesSummaryStateOf(FrameGetChild(w, TEMPLLOAD_SUMMARY)); });
    }
};

TEST_F(TemplatesLoadTest, NothingSelectedShowsLoadDisabledWithoutATooltip) {
    WriteSkills("Fit.txt");
    const u32 w = OpenLoad(TEMPLATE_TYPE_SKILLS, ME);
    EXPECT_EQ(State(List(w)).type, TEMPLATE_TYPE_SKILLS);
    EXPECT_EQ(State(List(w)).agent, ME);
    EXPECT_EQ(SummaryOf(w).agent, ME);
    EXPECT_TRUE(Shown(w, TEMPLLOAD_LOAD));
    EXPECT_FALSE(Enabled(w, TEMPLLOAD_LOAD));
    // The helper answers "(none)" when the button has no tooltip, which keeps that apart from a
    // tooltip with empty text.
    EXPECT_EQ(TipOf(w, TEMPLLOAD_LOAD), u"(none)");
    EXPECT_FALSE(Shown(w, TEMPLLOAD_OPEN));
    EXPECT_TRUE(Enabled(w, TEMPLLOAD_CLOSE));
    // The notice is not a hidden child: it does not exist until the agent leaves, so its id reads
    // 0.
    EXPECT_EQ(Child(w, TEMPLLOAD_GONE), 0u);
}

TEST_F(TemplatesLoadTest, ATemplateOfAnotherProfessionIsGreyedWithTheReasonAsTooltip) {
    WriteSkills("Fit.txt");
    WriteSkills("Other.txt", OTHER);
    const u32 w = OpenLoad(TEMPLATE_TYPE_SKILLS, ME);
    const u32 fit = IdOf(u"Fit"), other = IdOf(u"Other");
    EXPECT_EQ(Greyed(w, fit), 0u);
    EXPECT_EQ(Greyed(w, other), 1u);
    Select(List(w), other, 1);
    EXPECT_FALSE(Enabled(w, TEMPLLOAD_LOAD));
    const std::u16string tip = TipOf(w, TEMPLLOAD_LOAD);
    // The text number is checked by itself because the next line calls TemplatesProblemText for
    // its expected value. A wrong number inside that function would be wrong on both sides there
    // and go unnoticed.
    EXPECT_EQ(clitest::DecodeCoded(tip.c_str()).id, 47356u);
    EXPECT_EQ(tip, Coded([] { return TemplatesProblemText(ME, TEMPLATE_PROBLEM_PROFESSION, OTHER, 0); }));
    EXPECT_EQ(SummaryOf(w).templateId, other) << "the selection is summarised";
    // A fitting one: enabled, the tooltip gone.
    Select(List(w), fit, 1);
    EXPECT_TRUE(Enabled(w, TEMPLLOAD_LOAD));
    EXPECT_EQ(TipOf(w, TEMPLLOAD_LOAD), u"(none)");
    EXPECT_EQ(SummaryOf(w).templateId, fit);
}

TEST_F(TemplatesLoadTest, InCombatEveryTemplateIsUnusableWithoutATooltip) {
    WriteSkills("Fit.txt");
    // Set before the window opens, so the entry is already greyed when the list is first filled.
    // Here the place is at fault and not the template, and the button gets no reason to show.
    g_world.instance = 1;
    const u32 w = OpenLoad(TEMPLATE_TYPE_SKILLS, ME);
    const u32 fit = IdOf(u"Fit");
    EXPECT_EQ(Greyed(w, fit), 1u);
    Select(List(w), fit, 1);
    EXPECT_FALSE(Enabled(w, TEMPLLOAD_LOAD));
    EXPECT_EQ(TipOf(w, TEMPLLOAD_LOAD), u"(none)");
}

TEST_F(TemplatesLoadTest, DoubleClickLoadsAUsableTemplateAndClosesButIgnoresAnUnusableOne) {
    WriteSkills("Fit.txt");
    WriteSkills("Other.txt", OTHER);
    const u32 w = OpenLoad(TEMPLATE_TYPE_SKILLS, ME);
    // Remembers how far the sent messages have come; SentSince then picks out the later ones with
    // the listed codes.
    const size_t from = Mark();
    DoubleClick(w, IdOf(u"Other"));
    EXPECT_TRUE(Alive(w));
    EXPECT_TRUE(g_chat.empty());
    EXPECT_TRUE(SentSince(from, {16, 96}).empty());

    DoubleClick(w, IdOf(u"Fit"));
    EXPECT_FALSE(Alive(w));
    // Code 69 is listed although none is expected, so the count of two also shows that it was not
    // sent.
    const std::vector<LocalPeerMessage> sent = SentSince(from, {69, 16, 96});
    ASSERT_EQ(sent.size(), 2u);
    // Attributes {agent, ids, values}, then the bar {agent, eight skills}.
    EXPECT_EQ(sent[0].code, 16u);
    EXPECT_EQ(sent[0].U32(0), ME);
    // A counted array takes two indices, so the ids begin at 1 and the values at 3. Both are empty
    // because the template sets no attributes.
    EXPECT_TRUE(sent[0].Words(1).empty());
    EXPECT_TRUE(sent[0].Words(3).empty());
    EXPECT_EQ(sent[1].code, 96u);
    EXPECT_EQ(sent[1].U32(0), ME);
    // The bar is sent in full, eight zeros for a template without skills, not cut short to an
    // empty array.
    EXPECT_EQ(sent[1].Words(1), std::vector<u32>(8, 0));
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_EQ(g_chat[0].first, 10u);
    EXPECT_EQ(g_chat[0].second, Line(TEXT_LOADED, ME, TEMPLATE_TYPE_SKILLS, u"Fit"));
}

TEST_F(TemplatesLoadTest, ATemplateThatCannotBeReadPostsWhyAndCloses) {
    struct Case {
        const char* file;
        std::string content;
        const char16_t* name;
        u32 text;
    };
    // All three files are listed and greyed but fail at different points: Garbled does not decode,
    // Gear decodes as the other type, and Huge, with (1 << 20) + 1 = 1048577 characters, is not
    // read at all. The first two report 54096, the last 54097.
    const Case cases[] = {
        {"Garbled.txt", "!!!!", u"Garbled", 54096},                            // not a code
        {"Gear.txt", EquipmentCode(Gear()), u"Gear", 54096},                   // a code of the other type
        {"Huge.txt", std::string((1u << 20) + 1, 'A'), u"Huge", 54097},       // the store will not read it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The chat log is shared by the passes and has to be emptied for the count of one below.
        // The files of earlier passes stay in the folder, which is why each case looks up its own
        // name.
        g_chat.clear();
        Write(c.file, c.content);
        const u32 w = OpenLoad(TEMPLATE_TYPE_SKILLS, ME);
        const u32 id = IdOf(std::u16string(c.name));
        ASSERT_NE(id, 0u);
        EXPECT_EQ(Greyed(w, id), 1u);
        Select(List(w), id, 1);
        EXPECT_FALSE(Enabled(w, TEMPLLOAD_LOAD));
        EXPECT_EQ(TipOf(w, TEMPLLOAD_LOAD), u"(none)") << "no problem word, no text";
        const size_t from = Mark();
        // The button is disabled, so its notification is given to the window directly. The window
        // then reads the template, posts the reason and closes without sending a request.
        Notify(w, TEMPLLOAD_LOAD, CTL_NOTIFY_MAIN);
        EXPECT_FALSE(Alive(w));
        EXPECT_TRUE(SentSince(from, {69, 16, 96}).empty());
        ASSERT_EQ(g_chat.size(), 1u);
        EXPECT_EQ(g_chat[0].first, 10u);
        EXPECT_EQ(g_chat[0].second, Line(c.text, ME, TEMPLATE_TYPE_SKILLS, c.name));
    }
}

TEST_F(TemplatesLoadTest, ReadResultsNameTheirTexts) {
    const std::pair<u32, u32> cases[] = {{ACCT_TEMPLATE_INVALID, 54096},
                                         {ACCT_TEMPLATE_FILE_ERROR, 54097},
                                         {ACCT_TEMPLATE_EMPTY_NAME, 54098},
                                         {ACCT_TEMPLATE_DONE, 54098}};
    // DONE shares 54098 with the empty name. A successful load is not reported through this
    // function's text but with TEXT_LOADED.
    for (const auto& [result, text] : cases) EXPECT_EQ(TemplatesLoadResultText(result), text) << result;
}

TEST_F(TemplatesLoadTest, AfterTheAgentLeavesNothingIsGreyedAndNothingLoads) {
    WriteSkills("Fit.txt");
    WriteSkills("Other.txt", OTHER);
    // Opened for a hero's agent, since the event under test is about a hero going away.
    const u32 w = OpenLoad(TEMPLATE_TYPE_SKILLS, HERO_AGENT);
    const u32 other = IdOf(u"Other"), fit = IdOf(u"Fit");
    // Greyed at first, so the 0 after the agent has left is a real change.
    EXPECT_EQ(Greyed(w, other), 1u);
    // Hero number and agent number are set separately, so a call can match the window's agent in
    // one and miss it in the other.
    const auto deactivate = [&](u32 heroId, u32 agent) {
        InTask([&] {
            CharCliHero gone{};
            gone.heroId = heroId;
            gone.agentId = agent;
            FrameBroadcast(UI_MSG_HERO_DEACTIVATED, reinterpret_cast<uptr>(&gone), 0);
        });
    };
    // The agent is the record's second word: a hero numbered as the agent is another one.
    deactivate(HERO_AGENT, HERO_AGENT + 1);
    EXPECT_EQ(Read<TemplatesLoadState>([&] { return TemplatesLoadStateOf(w); }).agent, HERO_AGENT);
    EXPECT_EQ(Child(w, TEMPLLOAD_GONE), 0u);

    // Now the agent matches. The window drops it to 0, creates the notice and passes the loss on
    // to its list and its summary.
    deactivate(HERO, HERO_AGENT);
    EXPECT_EQ(Read<TemplatesLoadState>([&] { return TemplatesLoadStateOf(w); }).agent, 0u);
    const u32 notice = Child(w, TEMPLLOAD_GONE);
    ASSERT_NE(notice, 0u);
    EXPECT_TRUE(Read<bool>([&] { return FrameIsVisible(notice); }));
    EXPECT_EQ(State(List(w)).agent, 0u);
    EXPECT_EQ(SummaryOf(w).agent, 0u);
    // Without an agent there is nothing to measure a template against, so the mark goes, yet the
    // load button stays disabled even for the fitting template.
    EXPECT_EQ(Greyed(w, other), 0u);
    Select(List(w), fit, 1);
    EXPECT_FALSE(Enabled(w, TEMPLLOAD_LOAD));
    EXPECT_EQ(TipOf(w, TEMPLLOAD_LOAD), u"(none)");
    const size_t from = Mark();
    DoubleClick(w, fit);
    // Both ways to load are tried, the double click and the button's notification. Each would
    // close the window on a load, so its being alive shows that both were ignored.
    Notify(w, TEMPLLOAD_LOAD, CTL_NOTIFY_MAIN);
    EXPECT_TRUE(Alive(w));
    EXPECT_TRUE(g_chat.empty());
    EXPECT_TRUE(SentSince(from, {69, 16, 96}).empty());
}

TEST_F(TemplatesLoadTest, WhileThePartyIsBusyAFittingSkillTemplateCannotLoadButEquipmentCan) {
    WriteSkills("Fit.txt");
    Write("Gear.txt", EquipmentCode(Gear()), 1);
    const u32 skills = OpenLoad(TEMPLATE_TYPE_SKILLS, ME);
    // The second window is open at the same time, so one change of the party's state is seen by
    // both.
    const u32 gear = OpenLoad(TEMPLATE_TYPE_EQUIPMENT, HERO_AGENT);
    Select(List(skills), IdOf(u"Fit"), 1);
    Select(List(gear), IdOf(u"Gear", 1), 1);
    EXPECT_TRUE(Enabled(skills, TEMPLLOAD_LOAD));
    EXPECT_TRUE(Enabled(gear, TEMPLLOAD_LOAD));
    // The selections were made before this, so the buttons have to follow the party's state by
    // themselves, without a new selection.
    Busy(true);
    EXPECT_FALSE(Enabled(skills, TEMPLLOAD_LOAD));
    EXPECT_EQ(TipOf(skills, TEMPLLOAD_LOAD), u"(none)");
    EXPECT_EQ(Greyed(skills, IdOf(u"Fit")), 0u) << "busy is no problem of the template";
    EXPECT_TRUE(Enabled(gear, TEMPLLOAD_LOAD));
    Busy(false);
    EXPECT_TRUE(Enabled(skills, TEMPLLOAD_LOAD));
    EXPECT_TRUE(Enabled(gear, TEMPLLOAD_LOAD));
}

TEST_F(TemplatesLoadTest, LoadingEquipmentCreatesTheItemsForTheAgent) {
    Write("Gear.txt", EquipmentCode(Gear()), 1);
    const u32 w = OpenLoad(TEMPLATE_TYPE_EQUIPMENT, HERO_AGENT);
    Select(List(w), IdOf(u"Gear", 1), 1);
    const size_t from = Mark();
    Click(w, TEMPLLOAD_LOAD);
    EXPECT_FALSE(Alive(w));
    // The request names the owner, HERO_OWNER, although the window was opened for HERO_AGENT: the
    // window has to go from the agent to its owner.
    const std::vector<LocalPeerMessage> sent = SentSince(from, {137});
    ASSERT_EQ(sent.size(), 1u);
    // {owner, PvP item, upgrade ids (a counted array of 16-bit ids), colour, slot, 255}
    EXPECT_EQ(sent[0].U32(0), HERO_OWNER);
    EXPECT_EQ(sent[0].U32(1), 10u);
    // One 16-bit upgrade id, low byte first: 20 + 0 * 256 = 20. The array takes indices 2 and 3,
    // so the colour is read at 4.
    EXPECT_EQ(sent[0].Bytes(2), (std::vector<u8>{20, 0}));
    EXPECT_EQ(sent[0].U32(4), 3u);
    EXPECT_EQ(sent[0].U32(5), 2u);
    EXPECT_EQ(sent[0].U32(6), 255u);
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_EQ(g_chat[0].second, Line(TEXT_LOADED, HERO_AGENT, TEMPLATE_TYPE_EQUIPMENT, u"Gear"));
}

TEST_F(TemplatesLoadTest, FoldersShowTheOpenButtonAndTheLayoutStacksTheRows) {
    WriteSkills("Sub/Inner.txt");
    const u32 w = OpenLoad(TEMPLATE_TYPE_SKILLS, ME);
    Select(List(w), FolderIdOf(u"Sub"), 0);
    EXPECT_FALSE(Shown(w, TEMPLLOAD_LOAD));
    EXPECT_FALSE(Enabled(w, TEMPLLOAD_LOAD));
    EXPECT_TRUE(Shown(w, TEMPLLOAD_OPEN));
    Click(w, TEMPLLOAD_OPEN);
    EXPECT_EQ(Folder(List(w)), u"\\Sub\\");
    // An empty selection counts as a template selection. That is why entering the folder brings
    // the load button back in place of the open button.
    EXPECT_EQ(Selection(List(w)).isTemplate, 1u) << "nothing selected in the new folder";
    EXPECT_TRUE(Shown(w, TEMPLLOAD_LOAD));
    // Below the root this is the parent entry, which opens like a folder. It also keeps the open
    // button shown while the boxes are measured.
    Select(List(w), 0, 0);
    EXPECT_TRUE(Shown(w, TEMPLLOAD_OPEN));

    // Content gives width and height; Box gives left, bottom, width and height, with heights
    // counted from the bottom edge.
    const std::vector<float> content = Content(w);
    const std::vector<float> close = Box(w, TEMPLLOAD_CLOSE), open = Box(w, TEMPLLOAD_OPEN),
                             refresh = Box(w, TEMPLLOAD_REFRESH), summary = Box(w, TEMPLLOAD_SUMMARY),
                             list = Box(w, TEMPLLOAD_LIST);
    // The row is filled from the right: close ends at the window's edge, open ends where close
    // begins, and refresh stands at the left edge.
    EXPECT_FLOAT_EQ(close[0] + close[2], content[0]);
    EXPECT_FLOAT_EQ(open[0] + open[2], close[0]);
    EXPECT_FLOAT_EQ(refresh[0], 0);
    for (const auto* b : {&close, &open, &refresh}) {
        EXPECT_GE((*b)[2], 100.0f);
        EXPECT_FLOAT_EQ((*b)[1], 0);
    }
    // The tallest button sets the height of the row, so nothing above it overlaps a button.
    const float row = std::max({close[3], open[3], refresh[3]});
    EXPECT_FLOAT_EQ(summary[1], row + 1);
    EXPECT_FLOAT_EQ(list[1], summary[1] + summary[3] + 3);
    EXPECT_FLOAT_EQ(list[1] + list[3], content[1]);
    const float height = Read<float>([&] {
        float size[2] = {};
        FrameGetDefaultSize(w, size);
        return size[1];
    });
    // The default height gives the list 120 above the other rows. With a row of 20 and a summary
    // of 50, the summary starts at 21, the list at 21 + 50 + 3 = 74, and the height is 74 + 120 =
    // 194.
    EXPECT_FLOAT_EQ(height, std::round(row + 1 + 120 + summary[3] + 3));
}

}  // namespace
}  // namespace templwin
