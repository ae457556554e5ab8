// The template list over template files the test writes: folders and order, selection, navigation,
// reloads, the compare agent and the store's announcements.
#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/FrParts.h"
#include "Game/Templates/tests/TemplatesWindowTestSupport.h"

namespace templwin {
namespace {

using NameList = std::vector<std::u16string>;

// Adds no state or helpers to the shared fixture; the name of its own groups these tests as one
// suite.
class TemplatesListTest : public TemplatesWindowTest {};

TEST_F(TemplatesListTest, FoldersFirstThenTemplatesInNaturalOrderOneEntryPerRecord) {
    WriteSkills("T10.txt");
    WriteSkills("T2.txt");
    WriteSkills("Build.txt");
    WriteSkills("build.txt");  // the same record on a case-sensitive disk
    WriteSkills("B/Inner.txt");
    WriteSkills("A10/x.txt");
    WriteSkills("A9/x.txt");
    Write("B/readme.md", "not a template");
    const u32 list = MakeList(TEMPLATE_TYPE_SKILLS);
    const NameList names = Names(list);
    // Seven template files and a readme give six entries. The folders A9, A10 and B stand for the
    // three nested files, Build.txt and build.txt share one record, T2 and T10 follow, and the .md
    // file adds nothing. Where the disk ignores case the second write hits the same file, so the
    // count holds there too.
    ASSERT_EQ(names.size(), 6u);
    // Digits compare as numbers: 9 comes before 10, although by character "A10" would sort before
    // "A9". The templates T2 and T10 below follow the same rule.
    EXPECT_EQ(NameList(names.begin(), names.begin() + 3), (NameList{u"A9", u"A10", u"B"}));
    EXPECT_TRUE(names[3] == u"Build" || names[3] == u"build") << "one entry for the two files";
    EXPECT_EQ(NameList(names.begin() + 4, names.end()), (NameList{u"T2", u"T10"}));
    EXPECT_EQ(Folder(list), u"\\");
    const TemplatesListState st = State(list);
    // Comparing the two counters leaves open how many rebuilds creation takes and still catches a
    // rebuild that sorts twice or not at all.
    EXPECT_EQ(st.rebuilds, st.sorts) << "a rebuild sorts once";
}

TEST_F(TemplatesListTest, SelectionAnswersAndTheRootHasNoParent) {
    WriteSkills("One.txt");
    WriteSkills("Sub/Two.txt");
    const u32 list = MakeList(TEMPLATE_TYPE_SKILLS);
    const u32 one = IdOf(u"One"), sub = FolderIdOf(u"Sub");
    // IdOf answers 0 for a path without a record. A 0 passed on to Select would clear the
    // selection instead of choosing something, so the lookup is checked first.
    ASSERT_NE(one, 0u);
    ASSERT_NE(sub, 0u);
    // Nothing selected reads like a template selection without a template; opening does nothing.
    EXPECT_EQ(Selection(list).index, 0u);
    EXPECT_EQ(Selection(list).isTemplate, 1u);
    // The answer 1 means that no folder was opened; for an opened folder the message answers 0, as
    // the next test shows.
    EXPECT_EQ(Send(list, CTL_TEMPLLIST_OPEN), 1u);

    Select(list, one, 1);
    EXPECT_EQ(Selection(list).index, one);
    EXPECT_EQ(Selection(list).isTemplate, 1u);
    ASSERT_FALSE(g_told.empty());
    EXPECT_EQ(g_told.back().code, u32(TEMPLLIST_NOTIFY_SELECTED));
    EXPECT_EQ(g_told.back().selection.index, one);
    EXPECT_EQ(Send(list, CTL_TEMPLLIST_OPEN), 1u) << "a template does not open";

    // At the root {0, 0} names no entry: the selection clears, and leaving a template says which.
    g_told.clear();
    Select(list, 0, 0);
    EXPECT_EQ(Selection(list).index, 0u);
    EXPECT_EQ(Selection(list).isTemplate, 1u);
    // Exactly one notification: the cleared selection is not announced as a new SELECTED as well.
    // LEFT carries the record id of the template that was dropped.
    ASSERT_EQ(g_told.size(), 1u);
    EXPECT_EQ(g_told[0].code, u32(TEMPLLIST_NOTIFY_LEFT));
    EXPECT_EQ(g_told[0].arg, uptr(one));

    // An entry the list does not hold (the template inside Sub) clears as well.
    Select(list, sub, 0);
    // Sub was selected just before, so the zero index below shows that this selection was dropped
    // and not kept. The template exists in the store, but the list is showing the root.
    Select(list, IdOf(u"Sub\\Two"), 1);
    EXPECT_EQ(Selection(list).index, 0u);
    // The refused selection does not move the list into Sub either.
    EXPECT_EQ(Names(list), (NameList{u"Sub", u"One"}));
}

TEST_F(TemplatesListTest, OpeningFoldersAndGoingUp) {
    WriteSkills("A/B/Deep.txt");
    WriteSkills("A/Mid.txt");
    const u32 list = MakeList(TEMPLATE_TYPE_SKILLS);
    // The last argument is the selection's isTemplate word: 0 makes the id a folder's, 1 a
    // template's.
    Select(list, FolderIdOf(u"A"), 0);
    EXPECT_EQ(Send(list, CTL_TEMPLLIST_OPEN), 0u);
    EXPECT_EQ(Folder(list), u"\\A\\");
    // Below the root the parent entry comes first, then the folders, then the templates.
    EXPECT_EQ(Names(list), (NameList{u"..", u"B", u"Mid"}));
    Select(list, FolderIdOf(u"A\\B"), 0);
    Send(list, CTL_TEMPLLIST_OPEN);
    EXPECT_EQ(Folder(list), u"\\A\\B\\");
    EXPECT_EQ(Names(list), (NameList{u"..", u"Deep"}));
    // {0, 0} is the parent entry below the root.
    Select(list, 0, 0);
    EXPECT_EQ(Selection(list).index, 0u);
    // isTemplate 0 is what tells the parent entry {0, 0} from an empty selection, which reads {0,
    // 1}.
    EXPECT_EQ(Selection(list).isTemplate, 0u);
    Send(list, CTL_TEMPLLIST_OPEN);
    EXPECT_EQ(Folder(list), u"\\A\\");
    Select(list, 0, 0);
    Send(list, CTL_TEMPLLIST_OPEN);
    EXPECT_EQ(Folder(list), u"\\");
    EXPECT_EQ(Names(list), (NameList{u"A"}));
}

TEST_F(TemplatesListTest, DoubleClicksChooseATemplateOrOpenAFolder) {
    WriteSkills("Sub/In.txt");
    WriteSkills("Top.txt");
    const u32 list = MakeList(TEMPLATE_TYPE_SKILLS);
    // Hands the mouse message straight to the entry's own frame, so the result does not depend on
    // where the entry lies on screen. The frame is used without a check, so the child must exist
    // in the folder being shown.
    const auto doubleClick = [&](u32 child) {
        InTask([&] {
            const FrameMouseMsg m = {0, 1, 2, 2, 1, 0, 0};
            FrameDeliver(&FrameFromId(FrameGetChild(TemplatesListEntries(list), child))->msg,
                         FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uptr>(&m), 0);
        });
    };
    const u32 top = TemplatesListTemplateChild(IdOf(u"Top"));
    g_told.clear();
    doubleClick(top);
    // SELECTED has to come before CHOSEN: a parent that acts on the choice then finds the template
    // already selected.
    ASSERT_EQ(g_told.size(), 2u);
    EXPECT_EQ(g_told[0].code, u32(TEMPLLIST_NOTIFY_SELECTED));
    EXPECT_EQ(g_told[1].code, u32(TEMPLLIST_NOTIFY_CHOSEN));
    // CHOSEN carries the entry's child id as made by TemplatesListTemplateChild, while LEFT
    // carries the plain record id.
    EXPECT_EQ(g_told[1].arg, uptr(top));
    g_told.clear();
    doubleClick(TemplatesListFolderChild(FolderIdOf(u"Sub")));
    EXPECT_EQ(Folder(list), u"\\Sub\\");
    ASSERT_FALSE(g_told.empty());
    // Only the last notification is checked, since selecting Sub and then entering it can each
    // send one. Its argument is 0, where leaving a selected template would give that template's
    // id.
    EXPECT_EQ(g_told.back().code, u32(TEMPLLIST_NOTIFY_LEFT));
    EXPECT_EQ(g_told.back().arg, 0u);
}

TEST_F(TemplatesListTest, AReloadReadsTheDiskAgainAndReselects) {
    WriteSkills("Keep.txt");
    WriteSkills("Other.txt");
    const u32 list = MakeList(TEMPLATE_TYPE_SKILLS);
    Select(list, IdOf(u"Keep"), 1);
    // Written after the list was made, so Later can appear below only if the reload reads the disk
    // again.
    Write("Later.txt", Code(Skills(PRIMARY)));
    Send(list, CTL_TEMPLLIST_RELOAD);
    EXPECT_EQ(Names(list), (NameList{u"Keep", u"Later", u"Other"}));
    const TemplatesListSelection s = Selection(list);
    EXPECT_EQ(s.isTemplate, 1u);
    // The id is looked up again after the reload. One kept from before would not do, because a
    // re-read can give the file a new record id.
    EXPECT_EQ(s.index, IdOf(u"Keep")) << "the same file, whatever its new record id";
    // A selected folder comes back too.
    WriteSkills("Dir/x.txt");
    Send(list, CTL_TEMPLLIST_RELOAD);
    Select(list, FolderIdOf(u"Dir"), 0);
    // The reload before this one only made Dir known to the list; this one has a selected folder
    // to bring back.
    Send(list, CTL_TEMPLLIST_RELOAD);
    EXPECT_EQ(Selection(list).index, FolderIdOf(u"Dir"));
    EXPECT_EQ(Selection(list).isTemplate, 0u);
}

TEST_F(TemplatesListTest, TheSameTypeDoesNothingAnotherReadsItsFiles) {
    WriteSkills("S.txt");
    // The last argument 1 puts the file in the equipment folder. Its content is no code, yet E is
    // listed below, because the names come from the files and not from what they hold.
    Write("E.txt", "garbage", 1);
    const u32 list = MakeList(TEMPLATE_TYPE_SKILLS);
    // A repeated type must leave this counter where it is; a needless rebuild would raise it even
    // if the names came out the same.
    const u32 rebuilds = State(list).rebuilds;
    Send(list, CTL_TEMPLLIST_SET_TYPE, TEMPLATE_TYPE_SKILLS);
    EXPECT_EQ(State(list).rebuilds, rebuilds);
    Send(list, CTL_TEMPLLIST_SET_TYPE, TEMPLATE_TYPE_EQUIPMENT);
    EXPECT_EQ(State(list).type, u32(TEMPLATE_TYPE_EQUIPMENT));
    EXPECT_EQ(Names(list), (NameList{u"E"}));
    Send(list, CTL_TEMPLLIST_SET_TYPE, TEMPLATE_TYPE_NONE);
    EXPECT_TRUE(Names(list).empty());
}

TEST_F(TemplatesListTest, ACompareAgentMarksAndSortsTheUnusableLast) {
    WriteSkills("Zeta.txt", PRIMARY);
    WriteSkills("Alpha.txt", OTHER);
    Write("Broken.txt", "!!!!");
    Write("Huge.txt", std::string(2 << 20, 'A'));  // a file far past any code is not read
    const u32 list = MakeList(TEMPLATE_TYPE_SKILLS);
    EXPECT_EQ(Names(list), (NameList{u"Alpha", u"Broken", u"Huge", u"Zeta"}));
    Send(list, CTL_TEMPLLIST_SET_AGENT, ME);
    // Zeta fits the agent and moves to the front. Alpha (another profession), Broken (no code) and
    // Huge (not read) are unusable and keep their name order among themselves.
    EXPECT_EQ(Names(list), (NameList{u"Zeta", u"Alpha", u"Broken", u"Huge"}));
    // Asks the entry's frame for its word, 1 for unusable and 0 for usable. The entry is found
    // anew on each call, so the answer holds after a re-sort.
    const auto unusable = [&](const char16_t* name) {
        const u32 id = IdOf(name);
        return Read<u32>([&] {
            const u32 f = FrameGetChild(TemplatesListEntries(list), TemplatesListTemplateChild(id));
            return FrameSendMsg(f, CTL_TEMPLENTRY_GET_WORD, 0, 0);
        });
    };
    EXPECT_EQ(unusable(u"Zeta"), 0u);
    EXPECT_EQ(unusable(u"Alpha"), 1u);
    EXPECT_EQ(unusable(u"Broken"), 1u);
    // The place changes with it: observing makes every template unusable.
    g_world.observing = true;
    // Besides testing the unmarked state, clearing the agent makes the ME that follows a real
    // change of agent, so the marks are worked out again with observing set.
    Send(list, CTL_TEMPLLIST_SET_AGENT, 0);
    EXPECT_EQ(unusable(u"Zeta"), 0u) << "no agent, nothing unusable";
    Send(list, CTL_TEMPLLIST_SET_AGENT, ME);
    EXPECT_EQ(unusable(u"Zeta"), 1u);
    // With every entry unusable the mark no longer separates them, and the order is by name again.
    EXPECT_EQ(Names(list), (NameList{u"Alpha", u"Broken", u"Huge", u"Zeta"}));
}

TEST_F(TemplatesListTest, SavedTemplatesShowWhereTheyLieAndRemovedOnesGo) {
    WriteSkills("Sub/x.txt");
    const u32 list = MakeList(TEMPLATE_TYPE_SKILLS);
    // Saves through the store and sends the list no reload, so what appears afterwards comes from
    // the store's announcement. The leading backslash starts the path at the root.
    const auto save = [&](const char16_t* name) {
        InTask([&] {
            const SkillTemplate t = Skills(PRIMARY);
            u32 result = 0;
            AcctCliTemplateSaveSkills(0, name, &t, &result);
        });
    };
    save(u"\\Here");
    save(u"\\Sub\\There");
    // There lies in Sub and so does not show at the root, while Here does.
    EXPECT_EQ(Names(list), (NameList{u"Sub", u"Here"}));
    // The file layer writes on its own threads: a file still being written cannot be deleted yet.
    const u32 here = IdOf(u"Here");
    ASSERT_TRUE(Appears(skills / "Here.txt"));
    bool deleted = false;
    // Up to 5000 tries with a pause of at least 1 ms after a refusal, so about five seconds or
    // more pass before the test gives up.
    for (int i = 0; i < 5000 && !deleted; ++i) {
        deleted = Read<bool>([&] {
            u32 result = 0;
            return AcctCliTemplateDelete(here, &result);
        });
        if (!deleted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(deleted);
    EXPECT_EQ(Names(list), (NameList{u"Sub"}));
    Select(list, FolderIdOf(u"Sub"), 0);
    Send(list, CTL_TEMPLLIST_OPEN);
    // There was saved while the list showed the root; entering Sub finds it without a reload.
    EXPECT_EQ(Names(list), (NameList{u"..", u"There", u"x"}));
}

// The template path has no leading backslash, while the folder has one at both ends. Whole folder
// names must match: "XA\x" is not in "\A\" although its end looks alike, and "B\A\x" is not
// because A is not at the root there. A template called A is not inside a folder A, and an empty
// path is in no folder, not even the root.
TEST(TemplatesPathTest, DirectlyInAFolderWithoutLetterCase) {
    struct Case {
        const char16_t* path;
        const char16_t* folder;
        bool in;
    } cases[] = {
        {u"Top", u"\\", true},         {u"A\\Top", u"\\", false},       {u"A\\x", u"\\A\\", true},
        {u"a\\x", u"\\A\\", true},     {u"XA\\x", u"\\A\\", false},     {u"B\\A\\x", u"\\A\\", false},
        {u"A\\B\\x", u"\\A\\", false}, {u"A\\B\\x", u"\\A\\B\\", true}, {u"A", u"\\A\\", false},
        {u"", u"\\", false},
    };
    // A failure prints the path, narrowed character by character, which loses nothing as the paths
    // are plain ASCII.
    for (const Case& c : cases)
        EXPECT_EQ(TemplatesPathInFolder(c.path, c.folder), c.in)
            << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
}

}  // namespace
}  // namespace templwin
