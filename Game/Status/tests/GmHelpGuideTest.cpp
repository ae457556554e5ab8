// The help guide window on the character, guild and mission modules fed by the local test peer's game
// server on 127.0.0.1: which groups show, what they list and in which order, the open state that
// outlives the window, and the search button's address (0x10000179 as the shell hears it).
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Os/OsUrl.h"
#include "Game/Status/GmHelpGuide.h"
#include "Text/ConstSkill.h"
#include "Text/tests/TextCacheTestFiles.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlPanels.h"
#include "Ui/UiMsgIds.h"

namespace gm_help_guide_test {

// The string count given both to the file source and to the test's string file; the quest text ids
// below must stay under it.
constexpr u32 STRINGS = 64;
constexpr u32 QUEST9_TEXT = 20, QUEST10_TEXT = 21, QUEST2_TEXT = 22;
constexpr u32 OWN = 0x51;
// The bytes not listed are zero, so the keys differ in their first two bytes.
const u8 kKeyA[16] = {0xA0, 1}, kKeyB[16] = {0xB0, 2}, kKeyC[16] = {0xC0, 3};

// The first map of the constant table with this type.
u32 MapOfType(u32 type) {
    for (u32 id = 0; id <= GM_HELP_MAP_LAST; ++id)
        if (ConstMissionGet(id)->mapType == type) return id;
    return GM_HELP_NO_MAP;
}

std::vector<std::string> g_opened;
// Copies each address into a string while the message is being handled, so the record does not
// depend on the sender's buffer.
u32 OpenRecorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == UI_MSG_OPEN_URL && value) g_opened.push_back(reinterpret_cast<const char*>(value));
    return FrameDefaultProc(msg, value, out);
}

// Frame, text and list calls go through InTask, since they belong to the task's thread, and
// RunTask lets that task go on. A test delivers server messages or notes recent items, opens the
// window, and reads its groups through the helpers below. State that should be there at the first
// fill must be set before Open; changes after it test the window's own refresh.
class GmHelpGuideTest : public charpeer::CharPeerTest {
protected:
    void RegisterModule() override { CliRegisterModules(); }
    void MirrorModule() override { clitest::MirrorTablesOnce(GuildCliSendTable, GuildCliRecvTable); }

    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        OsUrlSetLanguage(OS_URL_LANG_EN);  // the links' addresses need one, as after start-up
        g_opened.clear();
        InTask([this] {
            // The file access belongs to the calling thread's cache: the task's.
            m_files = new MemFiles;
            TextSetFileSource(&MemFiles::OnRequest, STRINGS);
            const auto names = m_files->Names(0, 1);
            TextSetLanguageFiles(0, 1, names.data());
            TextSetLanguage(0);
            (*m_files)[MemFiles::NameOf(0)].data =
                StringFile(STRINGS, {{QUEST9_TEXT, TextRecord(u"Quest 9")},
                                     {QUEST10_TEXT, TextRecord(u"Quest 10")},
                                     {QUEST2_TEXT, TextRecord(u"Quest 2")}});
            FrameSetScreenSize(1280, 1024);
            // Created before any window, so maps and skills can be noted ahead of Open and survive
            // Close.
            GmHelpGuideCreateLists();
            const u32 f = FrameCreate(0, 0, 0, OpenRecorder, 0, nullptr);
            FrameSubscribe(f, UI_MSG_OPEN_URL);
        });
    }
    void TearDown() override {
        // The window goes before the lists it reads. The test files are deleted last, after the
        // base teardown, so text requests can still be served until then.
        InTask([this] {
            if (FrameIsValid(m_guide)) FrameDestroy(m_guide);
            GmHelpGuideDestroyLists();
        });
        RunTask(17);
        charpeer::CharPeerTest::TearDown();
        delete m_files;
    }

    void Open() {
        InTask([this] {
            m_guide = FrameCreate(0, 0, 16, GmHelpGuideProc, 0, nullptr);
            const float at[2] = {0, 0}, size[2] = {400, 600};
            FrameSetRect(m_guide, at, size);
        });
        RunTask(3);
    }
    void Close() {
        InTask([this] { FrameDestroy(m_guide); });
        // Zeroed so that TearDown does not destroy the same window a second time.
        m_guide = 0;
    }
    u32 Content() const { return CtlViewGetContent(FrameGetChild(m_guide, GM_HELP_CHILD_VIEW)); }
    // Group frames by kind: the fixed links are child 0 of list 0, the topics children 1..5 of list 1.
    u32 Group(u32 kind) const {
        // Translates a group kind to its child id, as the two numberings are separate. A kind not
        // listed here makes at() throw instead of reading some other group.
        static const std::map<u32, u32> ids = {{GM_HELP_GROUP_FIXED, 0}, {GM_HELP_GROUP_QUESTS, 1},
                                               {GM_HELP_GROUP_CHARACTER, 2}, {GM_HELP_GROUP_SKILLS, 3},
                                               {GM_HELP_GROUP_MAPS, 4}, {GM_HELP_GROUP_GUILDS, 5}};
        const u32 list = FrameGetChild(Content(), kind == GM_HELP_GROUP_FIXED ? 0 : 1);
        return FrameGetChild(list, ids.at(kind));
    }
    // A hidden group still exists as a frame, so finding it proves nothing; its parent list has to
    // be asked whether that child is shown.
    bool Shown(u32 kind) {
        return Read<bool>([&] {
            const u32 list = FrameGetChild(Content(), kind == GM_HELP_GROUP_FIXED ? 0 : 1);
            return CtlFrameListIsChildShown(list, FrameGetChildId(Group(kind))) != 0;
        });
    }
    u32 Count(u32 kind) {
        return Read<u32>([&] { return GmHelpGroupCountOf(Group(kind)); });
    }
    // The entries' labels as shown, in list order.
    std::vector<std::u16string> Labels(u32 kind) {
        std::vector<std::u16string> out;
        InTask([&] {
            const u32 list = FrameGetChild(Group(kind), GM_HELP_GROUP_LIST);
            u32 entry = 0, id = 0;
            // The walk hands back both the entry and its id, and the id is the starting point for
            // the next step. An entry of 0 ends the loop, which also covers an empty list.
            CtlFrameListWalk(list, CTL_FRAMELIST_WALK_FIRST, 0, &entry, &id);
            while (entry) {
                Array<char16_t> label;
                FrameSendMsg(entry, CTL_WEBLINK_GET_LABEL, 0, reinterpret_cast<uptr>(&label));
                // An entry without a label is kept as an empty string, so the result has as many
                // items as the list has entries.
                out.push_back(label.IsEmpty() ? u"" : label.Data());
                CtlFrameListWalk(list, CTL_FRAMELIST_WALK_NEXT, id, &entry, &id);
            }
        });
        return out;
    }
    // The first entry's label as its text holds it, before decoding.
    std::u16string FirstLabelSource(u32 kind) {
        std::u16string label;
        InTask([&] {
            const u32 list = FrameGetChild(Group(kind), GM_HELP_GROUP_LIST);
            u32 entry = 0, id = 0;
            CtlFrameListWalk(list, CTL_FRAMELIST_WALK_FIRST, 0, &entry, &id);
            Array<char16_t> source;
            // Child 0 of a link entry is its text button. With no entry in the group the result
            // stays empty.
            if (entry) CtlTextBtnGetSource(FrameGetChild(entry, 0), &source);
            if (!source.IsEmpty()) label = source.Data();
        });
        return label;
    }
    // 70139 {10 the map's name, 11 the type text}.
    std::u16string MapLabel(u32 map, u32 type) {
        std::u16string label;
        InTask([&] {
            const TextWord* t = TextMakeArgs(70139u, TEXT_ARG_CODED1, TextMake(ConstMissionGet(map)->nameTextId),
                                             TEXT_ARG_CODED2, TextMake(type), TEXT_ARG_END);
            // The length counts the terminating word, hence the minus one. The words are copied
            // while still inside the task that made them.
            label.assign(t, TextGetLength(t) - 1);
        });
        return label;
    }
    // A quest whose name is the coded string of a text id, as a server sends it (80).
    void Quest(u32 id, u32 text) {
        std::u16string name;
        InTask([&] {
            const TextWord* coded = TextMake(text);
            name.assign(coded, TextGetLength(coded) - 1);
        });
        // The member vector keeps the name alive past this call. The pointers below are taken
        // after the push, because growing the vector can move strings already in it.
        names.push_back(name);
        // The same coded name fills all three text fields, so the entry's label does not depend on
        // which one the window uses.
        Deliver({80, id, 0, uptr(names.back().c_str()), uptr(names.back().c_str()), uptr(names.back().c_str()), 5});
    }
    void Settle() {
        // Texts are decoded over several rounds, each needing the task to run and the text queue
        // to be pumped. Labels, and an order that depends on them, should be read after this.
        for (int i = 0; i < 20; ++i) {
            RunTask(17);
            InTask([] { TextPump(32); });
        }
    }

    u32 m_guide = 0;
    MemFiles* m_files = nullptr;
    std::vector<std::u16string> names;
};

TEST_F(GmHelpGuideTest, TheFixedLinksShowAndEmptyGroupsHide) {
    Open();
    EXPECT_TRUE(Shown(GM_HELP_GROUP_FIXED));
    EXPECT_EQ(Count(GM_HELP_GROUP_FIXED), 4u);
    for (u32 kind : {GM_HELP_GROUP_QUESTS, GM_HELP_GROUP_GUILDS, GM_HELP_GROUP_MAPS, GM_HELP_GROUP_SKILLS,
                     GM_HELP_GROUP_CHARACTER})
        EXPECT_FALSE(Shown(kind)) << kind;
    // Only the topics' groups have headers.
    EXPECT_FALSE(Read<bool>([this] { return FrameGetChild(Group(GM_HELP_GROUP_FIXED), GM_HELP_GROUP_HEADER) != 0; }));
    // This group is hidden at this point, yet its header already exists.
    EXPECT_TRUE(Read<bool>([this] { return FrameGetChild(Group(GM_HELP_GROUP_QUESTS), GM_HELP_GROUP_HEADER) != 0; }));
}

TEST_F(GmHelpGuideTest, QuestsSortNaturallyAndTheGroupShowsWithItsFirstEntry) {
    Open();
    EXPECT_FALSE(Shown(GM_HELP_GROUP_QUESTS));
    // Delivered in the order 10, 9, 2, so neither arrival order nor plain text order, which puts
    // "Quest 10" before "Quest 2", gives the expected list.
    Quest(10, QUEST10_TEXT);
    EXPECT_TRUE(Shown(GM_HELP_GROUP_QUESTS));
    Quest(9, QUEST9_TEXT);
    Quest(2, QUEST2_TEXT);
    Quest(1500, QUEST2_TEXT);  // the link control would refuse it: no entry
    Settle();
    EXPECT_EQ(Count(GM_HELP_GROUP_QUESTS), 3u);
    EXPECT_EQ(Labels(GM_HELP_GROUP_QUESTS), (std::vector<std::u16string>{u"Quest 2", u"Quest 9", u"Quest 10"}));
}

TEST_F(GmHelpGuideTest, RecentSkillsLeaveOutTheBarAndStopAtTen) {
    MakeControlled(OWN);
    // Zeros are empty slots, so the bar holds three skills. Twelve are noted below, 101 to 112,
    // and leaving out the three on the bar gives nine entries.
    LoadBar(OWN, {101, 102, 103, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 1);
    InTask([] {
        for (u32 s = 101; s <= 112; ++s) GmHelpGuideNoteSkill(s);
    });
    Open();
    EXPECT_EQ(Count(GM_HELP_GROUP_SKILLS), 9u);
    EXPECT_EQ(Count(GM_HELP_GROUP_CHARACTER), 3u);  // three bar skills: no profession is known yet (11)
    InTask([] {
        // Eighteen new skills, none of them on the bar, offer more than the group takes, so the
        // count stops at ten.
        for (u32 s = 201; s <= 218; ++s) GmHelpGuideNoteSkill(s);
    });
    EXPECT_EQ(Count(GM_HELP_GROUP_SKILLS), 10u);
}

TEST_F(GmHelpGuideTest, AGuildThatInvitesAndIsInTheTableAppearsOnce) {
    // Message 289 puts a guild in the table and 292 is an invitation. The first guild comes by
    // both ways but must be listed once, the second is in the table alone, and the third only
    // invites, so it is left out: two entries.
    Deliver({289, 4, uptr(kKeyA), uptr(u"Iron Wolves"), uptr(u"IW"), 1, 1, 2, 3, 4, 5, 600, 7, 2, 300, 0});
    Deliver({289, 6, uptr(kKeyB), uptr(u"Ash"), uptr(u"AS"), 1, 1, 2, 3, 4, 5, 600, 7, 2, 300, 0});
    Deliver({292, uptr(kKeyA), uptr(u"Iron Wolves"), uptr(u"IW"), uptr(u"Inviter"), 100, 200, 0});
    Deliver({292, uptr(kKeyC), uptr(u"Stranger"), uptr(u"ST"), uptr(u"Inviter"), 100, 200, 0});  // not in the table
    Open();
    EXPECT_TRUE(Shown(GM_HELP_GROUP_GUILDS));
    EXPECT_EQ(Count(GM_HELP_GROUP_GUILDS), 2u);
}

TEST_F(GmHelpGuideTest, RecentMapsListNewestFirstAndRefillOnTheirMessage) {
    Open();
    EXPECT_FALSE(Shown(GM_HELP_GROUP_MAPS));
    // Noted while the window is open, so the group has to fill from the lists' own message.
    InTask([] {
        GmHelpGuideNoteMap(10, 0);
        GmHelpGuideNoteMap(11, 1);
    });
    EXPECT_TRUE(Shown(GM_HELP_GROUP_MAPS));
    EXPECT_EQ(Count(GM_HELP_GROUP_MAPS), 2u);
    InTask([] { GmHelpGuideReset(); });
    // Sent by hand, so the refill is tested whether or not the reset announces anything. The
    // refill must remove the old entries and hide the group again.
    InTask([] { FrameBroadcast(GM_UI_RECENT_MAPS, 0, 0); });
    EXPECT_FALSE(Shown(GM_HELP_GROUP_MAPS));
    EXPECT_EQ(Count(GM_HELP_GROUP_MAPS), 0u);
}

TEST_F(GmHelpGuideTest, AClosedGroupStaysClosedWhenTheWindowOpensAgain) {
    Open();
    InTask([this] {
        // Speaks for the header, telling its parent that it is now closed (value 0).
        FrameNotifyParent(FrameGetChild(Group(GM_HELP_GROUP_QUESTS), GM_HELP_GROUP_HEADER), UI_GROUPHEADER_NOTIFY_OPEN, 0,
                          0);
    });
    EXPECT_FALSE(Read<bool>([] { return GmHelpGuideIsGroupOpen(GM_HELP_GROUP_QUESTS); }));
    Close();
    Open();
    const auto headerOpen = [this](u32 kind) {
        // Starts at 2, which is neither answer, so a query nobody handles cannot pass for open or
        // closed.
        u32 open = 2;
        InTask([&] {
            FrameSendMsg(FrameGetChild(Group(kind), GM_HELP_GROUP_HEADER), CTL_GROUPHEADER_IS_OPEN, 0,
                         reinterpret_cast<uptr>(&open));
        });
        return open;
    };
    EXPECT_EQ(headerOpen(GM_HELP_GROUP_QUESTS), 0u);
    // The state is kept per group: closing the quests leaves the skills open.
    EXPECT_EQ(headerOpen(GM_HELP_GROUP_SKILLS), 1u);
}

TEST_F(GmHelpGuideTest, SearchOpensTheMainPageWhenEmptyAndTheEscapedSearchOtherwise) {
    Open();
    const auto enter = [this](const char16_t* text) {
        // Cleared on each call, so the returned list holds just the addresses opened by this
        // search.
        g_opened.clear();
        InTask([&] {
            const u32 field = FrameGetChild(m_guide, GM_HELP_CHILD_FIELD);
            CtlEditSetText(field, text);
            FrameNotifyParent(field, CTL_EDIT_NOTIFY_ENTER, 0, 0);
        });
        // The task must run before the record is read, as the address may arrive after the
        // notification returns.
        RunTask(2);
        return g_opened;
    };
    EXPECT_EQ(enter(u""), std::vector<std::string>{"https://wiki.vantreth.invalid/wiki/Main_Page"});
    // The space becomes a plus and the ampersand %26; left as it is, the ampersand would end the
    // search text and start another parameter.
    EXPECT_EQ(enter(u"Fire & Ice"), std::vector<std::string>{"https://wiki.vantreth.invalid/wiki/?search=Fire+%26+Ice"});
}

TEST_F(GmHelpGuideTest, MapKindsGiveTheirTypeTextsAndAMissingOneIsLogged) {
    struct Case {
        u32 kind, flag, text;
    };
    // A result of 0 means there is no type text for that kind and flag. Text 3 is a real answer
    // for kind 20, so it must not be taken as a sign of a missing one.
    for (const Case& c : {Case{1, 1, 70150}, Case{12, 1, 70150}, Case{16, 0, 70141}, Case{20, 1, 3}, Case{2, 0, 0},
                          Case{4, 1, 0}, Case{19, 0, 77604}, Case{18, 1, 71286}, Case{14, 0, 0}})
        EXPECT_EQ(GmHelpMapTypeText(c.kind, c.flag), c.text) << c.kind << " " << c.flag;
    // Kind 2 with flag 0 is one of the rows above without a type text, so filling the group has to
    // log the error.
    const u32 explorable = MapOfType(2);
    ASSERT_LE(explorable, GM_HELP_MAP_LAST);
    LogCapture log;
    // Noted before Open and with the log capture already running, so the message from the first
    // fill is caught.
    InTask([explorable] { GmHelpGuideNoteMap(explorable, 0); });
    Open();
    // The missing text is logged but does not cost the map its entry.
    EXPECT_EQ(Count(GM_HELP_GROUP_MAPS), 1u);
    const std::string expect = "CHelpEntryGroupFrame::CreateEntryForWikiMission() ERROR: There's no type string for "
                               "missionId " + std::to_string(explorable) + " and missionMap (0)";
    // Widening character by character is enough because the expected message is plain ASCII.
    const std::u16string wide(expect.begin(), expect.end());
    u32 found = 0;
    for (const LogCapture::Line& l : LogCapture::s_lines) found += l.level == 2 && l.text.find(wide) != std::u16string::npos;
    const std::u16string all = log.All();
    // Exactly one, so the entry is not built twice on opening. On failure the whole captured log
    // is printed.
    EXPECT_EQ(found, 1u) << std::string(all.begin(), all.end());
}

TEST_F(GmHelpGuideTest, AMapEntryIsLabelledWithTheMapsNameAndItsTypeText) {
    struct Case {
        u32 kind, flag, type;
        bool logged;
    };
    // The constant table has maps of kinds 0 to 8 only: the type texts of kinds 12, 16 and 20 are checked
    // by the table above.
    const Case cases[] = {{1, 1, 70150, false}, {0, 0, 70144, false}, {4, 1, 3, true}, {2, 0, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.flag));
        const u32 map = MapOfType(c.kind);
        ASSERT_LE(map, GM_HELP_MAP_LAST);
        // A new capture for each case, so an error logged by an earlier one is not counted again.
        LogCapture log;
        InTask([&] {
            // Without the reset the maps of earlier cases would still be listed, and the count of
            // 1 below would fail.
            GmHelpGuideReset();
            GmHelpGuideNoteMap(map, c.flag);
        });
        Open();
        ASSERT_EQ(Count(GM_HELP_GROUP_MAPS), 1u);
        // Compares the coded text before decoding, so the test's string file need not hold the map
        // names or type texts.
        EXPECT_EQ(FirstLabelSource(GM_HELP_GROUP_MAPS), MapLabel(map, c.type));
        u32 complaints = 0;
        for (const LogCapture::Line& l : LogCapture::s_lines)
            complaints += l.level == 2 && l.text.find(u"CreateEntryForWikiMission") != std::u16string::npos;
        EXPECT_EQ(complaints, c.logged ? 1u : 0u);
        // Closed so that the next case fills a new window; Open overwrites m_guide and the old
        // frame would be lost.
        Close();
    }
}

TEST_F(GmHelpGuideTest, TheQuestsGroupNamesTheCurrentMapOnlyInAnOutpostOrACombatInstance) {
    const u32 map = MapOfType(1);  // a kind with a type text for both flags
    ASSERT_LE(map, GM_HELP_MAP_LAST);
    std::u16string objective;
    InTask([&] {
        const TextWord* t = TextMake(QUEST9_TEXT);
        objective.assign(t, TextGetLength(t) - 1);
    });
    // Raised before each use, so every objective sent has a new id, starting at 1.
    u32 objectives = 0;
    // 188: an objective; the quests group fills again.
    const auto addObjective = [&] { Deliver({188, ++objectives, 0, uptr(objective.c_str())}); };
    Open();
    addObjective();
    // The objective by itself adds no entry; it just makes the group fill again.
    EXPECT_EQ(Count(GM_HELP_GROUP_QUESTS), 0u);  // no current map yet
    const struct {
        u32 instanceType;
        u32 type;  // 0: no entry
    } cases[] = {{0, 70151}, {1, 70150}, {2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instanceType);
        // Sets the current map and its instance type. The objective after it triggers the refill
        // that reads them.
        Deliver({418, 1, map, c.instanceType, 1, 0, 0, 0, 0, 0, 0, 0, 0, uptr(u"Ann")});
        addObjective();
        // The same window stays open through all three cases, so in the last one the refill must
        // also take away the entry left by the case before.
        EXPECT_EQ(Count(GM_HELP_GROUP_QUESTS), c.type ? 1u : 0u);
        if (c.type) {
            // Read only when an entry is expected; an empty group would give an empty string here.
            EXPECT_EQ(FirstLabelSource(GM_HELP_GROUP_QUESTS), MapLabel(map, c.type));
        }
    }
}

}  // namespace gm_help_guide_test
