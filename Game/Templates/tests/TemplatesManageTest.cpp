// The manage window as the game view opens it, over the template files of a temporary home folder:
// its pages, the buttons by selection, deleting and renaming with their chat lines, files removed or
// blocked behind the program's back, and the rename dialog's life.
#include "Engine/Controls/CtlApi.h"
#include "Game/Templates/TemplatesManage.h"
#include "Game/Templates/tests/TemplatesWindowTestSupport.h"

namespace templwin {
namespace {

// The helpers work on two levels: the window, which holds the paging control, and a page, which
// has its own list, buttons and rename dialog. Most tests fetch the page once and then pass it to
// Click, Enabled and List.
class TemplatesManageTest : public TemplatesWindowTest {
protected:
    u32 OpenManage(u32 type) {
        const u32 word = type;
        return Open(TemplatesManageProc, &word, u"TempltManage");
    }
    u32 Page(u32 w, u32 type) {
        // The type doubles as the page number, 0 for skills and 1 for equipment.
        return Read<u32>([&] { return CtlPageGetPage(FrameGetChild(w, TEMPLMANAGE_PAGES), i32(type)); });
    }
    i32 Current(u32 w) {
        return Read<i32>([&] {
            // Starts at a value no case expects, so a message that goes unanswered cannot pass for
            // page 0.
            i32 current = -2;
            FrameSendMsg(FrameGetChild(w, TEMPLMANAGE_PAGES), CTL_PAGE_GET_CURRENT, 0,
                         reinterpret_cast<uptr>(&current));
            return current;
        });
    }
    u32 List(u32 page) { return Child(page, TEMPLPAGE_LIST); }
    bool Shown(u32 f, u32 id) {
        return Read<bool>([&] { return FrameIsVisible(FrameGetChild(f, id)); });
    }
    // Activates the button itself. Notify, by contrast, gives the parent the button's notification
    // without going through the button, which lets a test reach the handler behind a disabled one.
    void Click(u32 f, u32 id) {
        InTask([&] { FrameSendMsg(FrameGetChild(f, id), CTL_BTN_ACTIVATE, 0, 0); });
    }
    // The player types into the dialog's name box.
    void Type(u32 dialog, const char16_t* text) {
        InTask([&] {
            const u32 box = FrameGetChild(dialog, TEMPLRENAME_NAME);
            // The text is set before the change is announced, so the dialog finds the new text in
            // the box when it updates its rename button.
            CtlEditSetText(box, text);
            FrameNotifyParent(box, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    }
    // Selects the template of a store path on the page and opens the rename dialog for it.
    u32 RenameDialog(u32 page, const std::u16string& path) {
        // The template must lie in the folder the list is showing, or the selection clears. The
        // result is 0 when no dialog opened.
        Select(List(page), IdOf(path), 1);
        Click(page, TEMPLPAGE_RENAME);
        return Child(page, TEMPLPAGE_DIALOG);
    }
    void Rename(u32 page, const std::u16string& path, const char16_t* typed) {
        const u32 dialog = RenameDialog(page, path);
        // A failed ASSERT leaves this helper and not the calling test, so the test goes on to its
        // own checks without a rename.
        ASSERT_NE(dialog, 0u);
        // Typing comes first because the rename button of a new dialog is disabled until the box
        // holds text.
        Type(dialog, typed);
        Click(dialog, TEMPLRENAME_RENAME);
    }
    std::u16string Line(u32 text, const char16_t* name, const char16_t* newName = nullptr,
                        u32 type = TEMPLATE_TYPE_SKILLS) {
        // The coded text is copied into a string inside the call, so no pointer into the text
        // system is kept. The copy stops one short of the length, which leaves out the end mark.
        return Read<std::u16string>([&] {
            const TextWord* kind = TextMake(TemplatesKindText(0, type));
            const TextWord* t =
                newName ? TextMakeArgs(text, TEXT_ARG_CODED1, kind, TEXT_ARG_STR2, TextUserText(name),
                                       TEXT_ARG_STR3, TextUserText(newName), TEXT_ARG_END)
                        : TextMakeArgs(text, TEXT_ARG_CODED1, kind, TEXT_ARG_STR2, TextUserText(name),
                                       TEXT_ARG_END);
            return std::u16string(t, TextGetLength(t) - 1);
        });
    }
    static std::string FileText(const fs::path& p) {
        // Binary, so line ends are compared as they stand on disk. A file that is missing or not
        // yet written reads as an empty string, which lets a caller poll for its content.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The file layer writes and deletes on its own threads.
    static bool Gone(const fs::path& p) {
        // Polls for about five seconds or more and then answers false, leaving it to the caller to
        // report the failure.
        for (int i = 0; i < 5000; ++i) {
            if (!fs::exists(p)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

TEST_F(TemplatesManageTest, TheCreationTypeChoosesThePageAndTypeTwoIsSkills) {
    struct Case {
        u32 type;
        i32 page;
    };
    // Type 2 is no page number of its own and must come out as page 0, the skills.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 0}}) {
        const u32 w = OpenManage(c.type);
        EXPECT_EQ(Current(w), c.page) << c.type;
        EXPECT_TRUE(Read<bool>([&] { return FrameIsVisible(CtlPageGetPage(FrameGetChild(w, 0), c.page)); }));
        // Both pages exist whichever one is shown, and each list keeps its own type regardless of
        // the type the window was opened with.
        EXPECT_EQ(State(List(Page(w, 0))).type, TEMPLATE_TYPE_SKILLS);
        EXPECT_EQ(State(List(Page(w, 1))).type, TEMPLATE_TYPE_EQUIPMENT);
        const std::vector<float> size = Read<std::vector<float>>([&] {
            float s[2] = {0, 0};
            FrameGetDefaultSize(w, s);
            return std::vector<float>{s[0], s[1]};
        });
        EXPECT_EQ(size, (std::vector<float>{370, 200}));
    }
}

TEST_F(TemplatesManageTest, ButtonsFollowTheSelection) {
    WriteSkills("Sub/Inner.txt");
    WriteSkills("Build.txt");
    const u32 page = Page(OpenManage(0), 0);
    // The list's id stays good while the test goes into Sub and back: opening a folder refills the
    // same list.
    const u32 list = List(page);
    // As created: delete disabled, open hidden, rename disabled.
    EXPECT_TRUE(Shown(page, TEMPLPAGE_DELETE));
    EXPECT_FALSE(Enabled(page, TEMPLPAGE_DELETE));
    EXPECT_FALSE(Shown(page, TEMPLPAGE_OPEN));
    EXPECT_FALSE(Enabled(page, TEMPLPAGE_RENAME));

    Select(list, IdOf(u"Build"), 1);
    EXPECT_TRUE(Shown(page, TEMPLPAGE_DELETE));
    EXPECT_TRUE(Enabled(page, TEMPLPAGE_DELETE));
    EXPECT_FALSE(Shown(page, TEMPLPAGE_OPEN));
    EXPECT_TRUE(Enabled(page, TEMPLPAGE_RENAME));

    // A folder: no delete, open shown, no rename; the open button goes in.
    Select(list, FolderIdOf(u"Sub"), 0);
    EXPECT_FALSE(Shown(page, TEMPLPAGE_DELETE));
    EXPECT_FALSE(Enabled(page, TEMPLPAGE_DELETE));
    EXPECT_TRUE(Shown(page, TEMPLPAGE_OPEN));
    EXPECT_FALSE(Enabled(page, TEMPLPAGE_RENAME));
    // The button is disabled for a folder; activating it must not bring up a dialog for something
    // that cannot be renamed.
    Click(page, TEMPLPAGE_RENAME);
    EXPECT_EQ(Child(page, TEMPLPAGE_DIALOG), 0u);
    Click(page, TEMPLPAGE_OPEN);
    EXPECT_EQ(Folder(list), u"\\Sub\\");

    // The parent entry: open (up) shown, rename disabled; up again.
    Select(list, 0, 0);
    EXPECT_TRUE(Shown(page, TEMPLPAGE_OPEN));
    EXPECT_FALSE(Shown(page, TEMPLPAGE_DELETE));
    EXPECT_FALSE(Enabled(page, TEMPLPAGE_RENAME));
    Click(page, TEMPLPAGE_OPEN);
    EXPECT_EQ(Folder(list), u"\\");

    // Nothing selected: delete shown and disabled, rename enabled and doing nothing.
    Select(list, IdOf(u"Build"), 1);
    // {0, 1} is the empty template selection. Build is selected first, so that there is a
    // selection to clear.
    Select(list, 0, 1);
    EXPECT_EQ(Selection(list).index, 0u);
    EXPECT_TRUE(Shown(page, TEMPLPAGE_DELETE));
    EXPECT_FALSE(Enabled(page, TEMPLPAGE_DELETE));
    // The same empty selection left rename disabled when the page was created. Once a template
    // selection has been cleared the button stays enabled, so the handler has to check the index
    // for itself.
    EXPECT_TRUE(Enabled(page, TEMPLPAGE_RENAME));
    Click(page, TEMPLPAGE_RENAME);
    EXPECT_EQ(Child(page, TEMPLPAGE_DIALOG), 0u);
    // Sent past the disabled button to show that the handler stops at index 0 too: no chat line,
    // no file removed.
    Notify(page, TEMPLPAGE_DELETE, CTL_NOTIFY_MAIN);
    EXPECT_TRUE(g_chat.empty());
    EXPECT_TRUE(fs::exists(skills / "Build.txt"));
}

TEST_F(TemplatesManageTest, DeleteAsksNothingAndTheEntryLeavesEveryListOfTheType) {
    WriteSkills("Build.txt");
    WriteSkills("Keep.txt");
    const u32 w = OpenManage(0);
    const u32 page = Page(w, 0);
    // A list outside the window, which the page does not know about. Its entry can go only through
    // the store's announcement.
    const u32 other = MakeList(TEMPLATE_TYPE_SKILLS);
    const u32 id = IdOf(u"Build");
    Select(List(page), id, 1);
    Click(page, TEMPLPAGE_DELETE);
    // The file is removed on another thread, so the test has to wait for it; the record and the
    // entries checked below are gone already when the click returns.
    EXPECT_TRUE(Gone(skills / "Build.txt"));
    EXPECT_TRUE(fs::exists(skills / "Keep.txt"));
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_EQ(g_chat[0].first, 10u);
    EXPECT_EQ(g_chat[0].second, Line(54102, u"Build"));
    EXPECT_EQ(IdOf(u"Build"), 0u);
    EXPECT_EQ(Names(List(page)), std::vector<std::u16string>{u"Keep"});
    EXPECT_EQ(Names(other), std::vector<std::u16string>{u"Keep"});
    // The buttons follow wherever the selection went with the entry.
    const TemplatesListSelection now = Selection(List(page));
    // Which entry is selected after the removal is left open. The test only demands that delete is
    // enabled for a real template and disabled for an empty selection or a folder.
    EXPECT_EQ(Enabled(page, TEMPLPAGE_DELETE), now.isTemplate && now.index);
    EXPECT_TRUE(Enabled(page, TEMPLPAGE_RENAME));
    EXPECT_TRUE(Alive(w));
}

// The file vanished, or something that is no file stands in its place: the entry stays, and no file
// is lost.
TEST_F(TemplatesManageTest, ADeleteTheDiskRefusesReports54100AndKeepsTheEntry) {
    struct Case {
        const char* what;
        // A plain function pointer: the lambdas below capture nothing and get the path of the
        // template's file as argument.
        void (*spoil)(const fs::path& file);
    };
    const Case cases[] = {
        {"removed", [](const fs::path& file) { fs::remove(file); }},
        {"blocked",
         [](const fs::path& file) {
             fs::remove(file);
             // A folder with something in it, under the file's name. Being non-empty it could not
             // be removed by a simple delete, and its content shows afterwards whether anything
             // was lost.
             fs::create_directories(file / "inside");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_chat.clear();
        WriteSkills("Build.txt");
        const u32 page = Page(OpenManage(0), 0);
        const u32 id = IdOf(u"Build");
        ASSERT_NE(id, 0u);
        // Spoiled after the window has read the files, so the store still holds a record for what
        // is gone from the disk.
        c.spoil(skills / "Build.txt");
        Select(List(page), id, 1);
        Click(page, TEMPLPAGE_DELETE);
        ASSERT_EQ(g_chat.size(), 1u);
        EXPECT_EQ(g_chat[0].second, Line(54100, u"Build"));
        // The same id, so the record was kept and not dropped and read in anew.
        EXPECT_EQ(IdOf(u"Build"), id);
        EXPECT_EQ(Names(List(page)), std::vector<std::u16string>{u"Build"});
        // Only the blocked case leaves a folder here; after the removed case nothing stands at
        // this path.
        if (fs::is_directory(skills / "Build.txt")) {
            EXPECT_TRUE(fs::exists(skills / "Build.txt" / "inside"));
        }
        // Clears the way for the next pass, whose WriteSkills needs the name Build.txt for a file
        // again.
        fs::remove_all(skills / "Build.txt");
    }
}

TEST_F(TemplatesManageTest, RenamingIntoAFolderFromTheRootMakesTheFolderAndMovesTheFile) {
    WriteSkills("Build.txt", OTHER);
    // Read before the rename, because the source file is gone afterwards.
    const std::string content = FileText(skills / "Build.txt");
    const u32 page = Page(OpenManage(0), 0);
    const u32 dialog = RenameDialog(page, u"Build");
    ASSERT_NE(dialog, 0u);
    // The dialog holds on to the record's id and not to its name, which is why it has to close
    // when ids are handed out anew.
    EXPECT_EQ(Read<u32>([&] { return TemplatesRenameIndexOf(dialog); }), IdOf(u"Build"));
    EXPECT_EQ(Read<u32>([] { return FrameGetFocus(); }), Child(dialog, TEMPLRENAME_NAME));
    // The rename button follows the box.
    EXPECT_FALSE(Enabled(dialog, TEMPLRENAME_RENAME));
    Type(dialog, u"x");
    EXPECT_TRUE(Enabled(dialog, TEMPLRENAME_RENAME));
    // Emptying the box disables the button again, so its state depends on the text as it is now
    // and not on whether something was ever typed.
    Type(dialog, u"");
    EXPECT_FALSE(Enabled(dialog, TEMPLRENAME_RENAME));
    // Typed without a leading backslash, the path counts from the folder shown. That is the root
    // here, so the result is \Sub\New.
    Type(dialog, u"Sub\\New");
    Click(dialog, TEMPLRENAME_RENAME);
    EXPECT_FALSE(Alive(dialog));
    const fs::path moved = skills / "Sub" / "New.txt";
    ASSERT_TRUE(Appears(moved));
    EXPECT_TRUE(Gone(skills / "Build.txt"));
    // Appears tells that the file exists, not that it is complete, so its content is polled until
    // it matches or about five seconds have passed.
    for (int i = 0; i < 5000 && FileText(moved) != content; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(FileText(moved), content);
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_EQ(g_chat[0].first, 10u);
    // The old name is given bare and the new one as a full path from the root.
    EXPECT_EQ(g_chat[0].second, Line(63269, u"Build", u"\\Sub\\New"));
    EXPECT_EQ(IdOf(u"Build"), 0u);
    EXPECT_NE(IdOf(u"Sub\\New"), 0u);
    // Build has left the root and New lies in Sub, so the list is empty. The new folder does not
    // show until the refresh below rebuilds the list.
    EXPECT_TRUE(Names(List(page)).empty());
    Click(page, TEMPLPAGE_REFRESH);
    EXPECT_EQ(Names(List(page)), std::vector<std::u16string>{u"Sub"});
}

TEST_F(TemplatesManageTest, ARenameInsideAFolderKeepsItThere) {
    WriteSkills("Sub/Old.txt");
    const u32 page = Page(OpenManage(0), 0);
    Select(List(page), FolderIdOf(u"Sub"), 0);
    Click(page, TEMPLPAGE_OPEN);
    // The list is showing Sub, so the bare name Young becomes \Sub\Young and the file does not
    // move to the root.
    Rename(page, u"Sub\\Old", u"Young");
    EXPECT_TRUE(Appears(skills / "Sub" / "Young.txt"));
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_EQ(g_chat[0].second, Line(63269, u"Old", u"\\Sub\\Young"));
    // Unlike a new folder, a renamed template that stays in the folder shown appears without a
    // refresh.
    EXPECT_EQ(Names(List(page)), (std::vector<std::u16string>{u"..", u"Young"}));
}

// Another template's name, the template's own in another case, or its very name: refused, both
// templates and their files as they were.
TEST_F(TemplatesManageTest, RenamingOntoAnExistingNameIsRefusedAndLosesNothing) {
    WriteSkills("Build.txt", PRIMARY);
    WriteSkills("Other.txt", OTHER);
    const std::string build = FileText(skills / "Build.txt"), other = FileText(skills / "Other.txt");
    // The two files must differ, or one overwriting the other would go unseen in the comparisons
    // below.
    ASSERT_NE(build, other);
    const u32 page = Page(OpenManage(0), 0);
    const u32 buildId = IdOf(u"Build"), otherId = IdOf(u"Other");
    // Names are compared without letter case, so oTHER meets Other and BUILD meets the template
    // itself. "\Build" is the same place written from the root.
    for (const char16_t* typed : {u"Other", u"oTHER", u"build", u"BUILD", u"Build", u"\\Build"}) {
        SCOPED_TRACE(std::string(typed, typed + std::char_traits<char16_t>::length(typed)));
        g_chat.clear();
        // Emptied on every pass, so the check below speaks for this rename alone: a refusal must
        // not announce a change to the store.
        g_changed.clear();
        Rename(page, u"Build", typed);
        ASSERT_EQ(g_chat.size(), 1u);
        EXPECT_EQ(g_chat[0].second, Line(63270, u"Build"));
        EXPECT_TRUE(g_changed.empty());
        // Unchanged ids show that neither record was removed and made again on the way to the
        // refusal.
        EXPECT_EQ(IdOf(u"Build"), buildId);
        EXPECT_EQ(IdOf(u"Other"), otherId);
        EXPECT_EQ(FileText(skills / "Build.txt"), build);
        EXPECT_EQ(FileText(skills / "Other.txt"), other);
        EXPECT_EQ(Child(page, TEMPLPAGE_DIALOG), 0u) << "the dialog closes";
    }
    Click(page, TEMPLPAGE_REFRESH);
    EXPECT_EQ(Names(List(page)), (std::vector<std::u16string>{u"Build", u"Other"}));
    // Two files on disk: no refused attempt left a stray one, such as a second spelling of Build
    // on a disk that tells letter case apart.
    EXPECT_EQ(std::distance(fs::directory_iterator(skills), fs::directory_iterator()), 2);
}

TEST_F(TemplatesManageTest, ARenameTheDiskRefusesReports63270AndKeepsTheEntry) {
    struct Case {
        const char* what;
        const char16_t* typed;
        void (*spoil)(const fs::path& folder);
    };
    // One short of the box's size, which leaves room for the terminator. The string has to outlive
    // the table below, which keeps only a pointer to its characters.
    const std::u16string longest(TEMPLRENAME_NAME_CHARS - 1, u'n');
    // The failures come from different places: the source is missing, a folder holds the target's
    // name, a file stands where the folder would have to be made, the typed name has nothing left
    // after cleaning, or it is too long for the disk. The outcome must be the same for all five.
    const Case cases[] = {
        {"source removed", u"New", [](const fs::path& folder) { fs::remove(folder / "Build.txt"); }},
        {"target blocked", u"New",
         [](const fs::path& folder) { fs::create_directories(folder / "New.txt" / "in"); }},
        {"folder blocked", u"Sub\\New",
         [](const fs::path& folder) { std::ofstream(folder / "Sub", std::ios::binary) << "x"; }},
        {"empty after cleaning", u"...", [](const fs::path&) {}},
        // As long as the box allows: more than a file name may hold.
        {"name too long", longest.c_str(), [](const fs::path&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_chat.clear();
        WriteSkills("Build.txt");
        const u32 page = Page(OpenManage(0), 0);
        const u32 id = IdOf(u"Build");
        // Done after the window has opened, so the store goes by what it read earlier and meets
        // the obstacle only during the rename.
        c.spoil(skills);
        Rename(page, u"Build", c.typed);
        ASSERT_EQ(g_chat.size(), 1u);
        EXPECT_EQ(g_chat[0].second, Line(63270, u"Build"));
        EXPECT_EQ(IdOf(u"Build"), id);
        // No record may be left under the new name when the file could not be moved; only one of
        // the two cases using each name would show it.
        EXPECT_EQ(IdOf(u"New"), 0u);
        EXPECT_EQ(IdOf(u"Sub\\New"), 0u);
        EXPECT_EQ(Names(List(page)), std::vector<std::u16string>{u"Build"});
        // The first case removed the source itself; in the others the refused rename must have
        // left it in place. The label is made a string because comparing two char pointers would
        // compare addresses.
        if (std::string(c.what) != "source removed") {
            EXPECT_TRUE(fs::is_regular_file(skills / "Build.txt"));
        }
        // Removes the whole folder with whatever the case put in the way, so the next pass starts
        // with nothing but its own Build.txt.
        fs::remove_all(skills);
    }
}

TEST_F(TemplatesManageTest, OneDialogAtATimeAndItsCloseButtonClosesOnlyIt) {
    WriteSkills("Build.txt");
    const u32 w = OpenManage(0);
    const u32 page = Page(w, 0);
    const u32 dialog = RenameDialog(page, u"Build");
    ASSERT_NE(dialog, 0u);
    Type(dialog, u"Typed");
    // The page's rename button is used again while the dialog is open. It must neither open a
    // second dialog nor replace the first.
    Click(page, TEMPLPAGE_RENAME);
    EXPECT_EQ(Child(page, TEMPLPAGE_DIALOG), dialog);
    EXPECT_TRUE(Enabled(dialog, TEMPLRENAME_RENAME)) << "the same dialog, typed text and all";
    // Closing drops the typed name: no rename, no chat line, and the window behind stays open.
    Click(dialog, TEMPLRENAME_CLOSE);
    EXPECT_FALSE(Alive(dialog));
    EXPECT_TRUE(Alive(w));
    EXPECT_TRUE(g_chat.empty());
    EXPECT_TRUE(fs::exists(skills / "Build.txt"));
}

// Its template deleted or the type re-read (record ids are handed out anew): the dialog closes rather
// than rename whatever the id names next.
TEST_F(TemplatesManageTest, TheDialogClosesWhenItsTemplateLeavesTheStore) {
    WriteSkills("Build.txt");
    WriteSkills("Other.txt");
    const u32 page = Page(OpenManage(0), 0);
    u32 dialog = RenameDialog(page, u"Other");
    ASSERT_NE(dialog, 0u);
    // The dialog is for Other. Deleting Build through the store announces a change that does not
    // concern it, so it must stay open.
    const u32 build = IdOf(u"Build");
    InTask([&] {
        u32 result = 0;
        AcctCliTemplateDelete(build, &result);
    });
    EXPECT_TRUE(Alive(dialog)) << "another template left";
    // Other.txt is still on disk and is read in again, but under an id the dialog cannot rely on.
    // It closes even though its template has not gone away.
    Click(page, TEMPLPAGE_REFRESH);
    EXPECT_FALSE(Alive(dialog));
    EXPECT_EQ(Child(page, TEMPLPAGE_DIALOG), 0u);
    EXPECT_TRUE(g_chat.empty());
    EXPECT_TRUE(fs::exists(skills / "Other.txt"));
}

TEST_F(TemplatesManageTest, APagesCloseButtonClosesTheWindow) {
    const u32 w = OpenManage(1);
    const u32 page = Page(w, 1);
    // The button belongs to the page, but the whole window has to close and not the page alone.
    Click(page, TEMPLPAGE_CLOSE);
    EXPECT_FALSE(Alive(w));
}

TEST_F(TemplatesManageTest, EquipmentTemplatesAreDeletedFromTheirPage) {
    EquipmentTemplate t{};
    Array<char16_t> code;
    AcctTemplateEquipmentToText(&t, &code);
    // The code's last character is its terminator and is left out of the file. The rest is
    // narrowed from 16-bit to 8-bit characters.
    Write("Gear.txt", std::string(code.begin(), code.end() - 1), 1);
    const u32 page = Page(OpenManage(1), 1);
    const u32 id = IdOf(u"Gear", 1);
    ASSERT_NE(id, 0u);
    Select(List(page), id, 1);
    Click(page, TEMPLPAGE_DELETE);
    EXPECT_TRUE(Gone(equipment / "Gear.txt"));
    ASSERT_EQ(g_chat.size(), 1u);
    // The chat line names the equipment kind; nullptr selects the form with a single name.
    EXPECT_EQ(g_chat[0].second, Line(54102, u"Gear", nullptr, TEMPLATE_TYPE_EQUIPMENT));
}

TEST_F(TemplatesManageTest, ButtonRowsAtTheBottomAndTheListAbove) {
    WriteSkills("Build.txt");
    const u32 page = Page(OpenManage(0), 0);
    // Content gives width and height; a box is left, bottom, width and height, counted from the
    // bottom edge.
    const std::vector<float> c = Content(page);
    const std::vector<float> close = Box(page, TEMPLPAGE_CLOSE), del = Box(page, TEMPLPAGE_DELETE),
                             rename = Box(page, TEMPLPAGE_RENAME), refresh = Box(page, TEMPLPAGE_REFRESH),
                             list = Box(page, TEMPLPAGE_LIST);
    for (const auto* b : {&close, &del, &rename, &refresh}) {
        EXPECT_EQ((*b)[1], 0);
        EXPECT_GE((*b)[2], 100);
    }
    // From the right edge leftwards come close, delete and rename without gaps, while refresh
    // keeps to the left edge.
    EXPECT_FLOAT_EQ(close[0] + close[2], c[0]);
    EXPECT_FLOAT_EQ(del[0] + del[2], close[0]);
    EXPECT_FLOAT_EQ(rename[0] + rename[2], del[0]);
    EXPECT_EQ(refresh[0], 0);
    // The list starts 2 above the tallest button and takes the rest of the height. With buttons 20
    // high it starts at 22, and in a page 200 high it is 178 tall.
    EXPECT_FLOAT_EQ(list[1], std::max({close[3], del[3], rename[3], refresh[3]}) + 2);
    EXPECT_FLOAT_EQ(list[1] + list[3], c[1]);
    EXPECT_FLOAT_EQ(list[2], c[0]);

    // The dialog: its buttons at the bottom, close at the right; caption and box in one row above.
    const u32 dialog = RenameDialog(page, u"Build");
    ASSERT_NE(dialog, 0u);
    const std::vector<float> shut = Box(dialog, TEMPLRENAME_CLOSE), act = Box(dialog, TEMPLRENAME_RENAME),
                             caption = Box(dialog, TEMPLRENAME_CAPTION), box = Box(dialog, TEMPLRENAME_NAME);
    const std::vector<float> d = Content(dialog);  // laid out by now
    EXPECT_FLOAT_EQ(shut[0] + shut[2], d[0]);
    EXPECT_FLOAT_EQ(act[0] + act[2], shut[0]);
    EXPECT_GE(act[2], 100);
    EXPECT_EQ(caption[1], box[1]);
    // The caption starts above the top of the close button, so the row with the box does not touch
    // the buttons.
    EXPECT_GT(caption[1], shut[3]);
    // A real gap is demanded between caption and box, and the box must still have some width left
    // beside the caption.
    EXPECT_LT(caption[0] + caption[2], box[0]);
    EXPECT_GT(box[2], 0);
}

}  // namespace
}  // namespace templwin
