// The save window as the game view opens it, over the template files of a temporary home folder:
// typed names, list selections into the name box, the buttons, saving with its chat line, the
// equipment details of an agent and an agent that leaves.
#include <cstring>

#include "Client/Char/CharCliApi.h"
#include "Game/Templates/TemplatesSave.h"
#include "Game/Templates/tests/TemplatesWindowTestSupport.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace templwin {
namespace {

// These tests open the save window with a record, act on it through frame messages and notices as
// a player would, and read its state back. A skill save is followed to its end: the typed name,
// the chat line, the file on disk, then a second window that reads the folder again. The file is
// written on another thread, so the tests poll its contents before comparing them. Equipment takes
// another path: the window starts without data and becomes ready when the details message of its
// agent's owner arrives, so the hero must be delivered before the window is opened.
constexpr u32 HERO = 4, HERO_AGENT = 60, HERO_OWNER = 500;

class TemplatesSaveTest : public TemplatesWindowTest {
protected:
    // A null template pointer leaves that part of the record zeroed. With an agent and no template
    // the window gathers the data itself; with agent 0 the handed template is what it has to work
    // with.
    u32 OpenSave(u32 type, u32 agent, const SkillTemplate* skills = nullptr,
                 const EquipmentTemplate* equipment = nullptr) {
        TemplatesSaveRecord rec{};
        rec.type = type;
        rec.agent = agent;
        if (skills) rec.skills = *skills;
        if (equipment) rec.equipment = *equipment;
        return Open(TemplatesSaveProc, &rec, type ? u"TempltSaveEquip" : u"TempltSaveSkill");
    }
    // The player types: the name box's text and its change notification.
    void Type(u32 w, const char16_t* text) {
        InTask([&] {
            const u32 box = FrameGetChild(w, TEMPLSAVE_NAME);
            CtlEditSetText(box, text);
            FrameNotifyParent(box, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    }
    // The array and the length passed to the box come from the same constant and must stay equal.
    // The result ends at the first zero character, so an empty box gives an empty string.
    std::u16string NameBox(u32 w) {
        return Read<std::u16string>([&] {
            char16_t text[TEMPLSAVE_NAME_CHARS];
            CtlEditGetText(FrameGetChild(w, TEMPLSAVE_NAME), TEMPLSAVE_NAME_CHARS, text);
            return std::u16string(text);
        });
    }
    // Visibility is a separate question from Enabled: save and open take turns being shown,
    // depending on the selection, while a shown save button can still be disabled for want of a
    // name or of data.
    bool Shown(u32 w, u32 id) {
        return Read<bool>([&] { return FrameIsVisible(FrameGetChild(w, id)); });
    }
    u32 List(u32 w) { return Child(w, TEMPLSAVE_LIST); }
    TemplatesSaveState SaveState(u32 w) {
        return Read<TemplatesSaveState>([&] { return TemplatesSaveStateOf(w); });
    }
    void Click(u32 w, u32 id) {
        InTask([&] { FrameSendMsg(FrameGetChild(w, id), CTL_BTN_ACTIVATE, 0, 0); });
    }
    // Builds the expected chat line as coded words, not as readable text: the template kind goes
    // in as a coded argument and the name as user text. The closing word is left out by the length
    // minus one. The name has to be the full path from the root, such as \Sub\Build.
    std::u16string Line(u32 text, u32 type, const char16_t* name) {
        return Read<std::u16string>([&] {
            const TextWord* t = TextMakeArgs(text, TEXT_ARG_CODED1, TextMake(TemplatesKindText(0, type)),
                                             TEXT_ARG_STR2, TextUserText(name), TEXT_ARG_END);
            return std::u16string(t, TextGetLength(t) - 1);
        });
    }
    // A file that does not exist yet reads as an empty string, so the polling loops may call this
    // before the writer has made it. Binary mode keeps the bytes as they are on disk.
    static std::string FileText(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(TemplatesSaveTest, SavingIntoASubfolderWritesTheFileAndAReloadListsIt) {
    const u32 w = OpenSave(TEMPLATE_TYPE_SKILLS, ME);
    EXPECT_EQ(SaveState(w).ready, 1u);
    EXPECT_TRUE(Shown(w, TEMPLSAVE_SAVE));
    EXPECT_FALSE(Enabled(w, TEMPLSAVE_SAVE)) << "no name yet";
    EXPECT_FALSE(Shown(w, TEMPLSAVE_OPEN));
    // Nothing in this test makes the folder Sub beforehand, so the save has to create it as well
    // as the file.
    Type(w, u"Sub\\Build");
    EXPECT_TRUE(Enabled(w, TEMPLSAVE_SAVE));
    Click(w, TEMPLSAVE_SAVE);
    EXPECT_FALSE(Alive(w)) << "the window closes after a save";
    const fs::path file = skills / "Sub" / "Build.txt";
    ASSERT_TRUE(Appears(file));
    SkillTemplate built{};
    built.primary = PRIMARY;  // the secondary used by nothing is dropped
    const std::string expected = Code(built);
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_EQ(g_chat[0].first, 10u);
    EXPECT_EQ(g_chat[0].second, Line(50529, TEMPLATE_TYPE_SKILLS, u"\\Sub\\Build"));
    // The file can appear before its contents are complete, so its existence is not enough. The
    // loop gives the writer up to 5000 waits of at least 1 ms, about five seconds, and the check
    // after it reports what was found.
    for (int i = 0; i < 5000 && FileText(file) != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(FileText(file), expected);

    // A new window reads the disk again: Sub is there, and the template in it.
    const u32 again = OpenSave(TEMPLATE_TYPE_SKILLS, ME);
    EXPECT_EQ(Names(List(again)), (std::vector<std::u16string>{u"Sub"}));
    // The last argument tells the two kinds of ids apart: 0 selects a folder, 1 a template. A
    // selected folder swaps the save button for the open button.
    Select(List(again), FolderIdOf(u"Sub"), 0);
    EXPECT_TRUE(Shown(again, TEMPLSAVE_OPEN));
    EXPECT_FALSE(Shown(again, TEMPLSAVE_SAVE));
    Click(again, TEMPLSAVE_OPEN);
    EXPECT_EQ(Folder(List(again)), u"\\Sub\\");
    EXPECT_EQ(Names(List(again)), (std::vector<std::u16string>{u"..", u"Build"}));
}

TEST_F(TemplatesSaveTest, AnExistingNameIsReplacedWithoutAQuestion) {
    // The old file holds another profession than the agent's, so a save that left it untouched
    // would fail the comparison of contents below.
    WriteSkills("Build.txt", OTHER);
    const u32 w = OpenSave(TEMPLATE_TYPE_SKILLS, ME);
    // The id is taken after the window has opened, since opening is what reads the folder. The
    // save must then report this same id as changed, once, and not add a second template.
    const u32 id = IdOf(u"Build");
    Type(w, u"Build");
    EXPECT_EQ(Selection(List(w)).index, id);
    Click(w, TEMPLSAVE_SAVE);
    EXPECT_FALSE(Alive(w));
    EXPECT_EQ(g_changed, std::vector<u32>{id});
    // The file layer writes on its own threads; the next window reads the disk again.
    const std::string expected = Code(Skills(PRIMARY));
    // The file was there from the start, so waiting for it to appear would prove nothing; only its
    // contents show that the write is done.
    for (int i = 0; i < 5000 && FileText(skills / "Build.txt") != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(FileText(skills / "Build.txt"), expected);
    const u32 again = OpenSave(TEMPLATE_TYPE_SKILLS, ME);
    EXPECT_EQ(Names(List(again)), (std::vector<std::u16string>{u"Build"}));
    SkillTemplate read{};
    // The second window has read the disk again, so the id is looked up anew and the one from
    // before the save is not relied on.
    const u32 now = IdOf(u"Build");
    EXPECT_TRUE(Read<bool>([&] {
        u32 result = 0;
        return AcctCliTemplateGetSkills(now, &read, &result);
    }));
    EXPECT_EQ(read.primary, PRIMARY);
}

TEST_F(TemplatesSaveTest, TypedNamesSelectFoldersTheParentAndTemplatesInAnyCase) {
    WriteSkills("Sub/Inner.txt");
    WriteSkills("Build.txt");
    const u32 w = OpenSave(TEMPLATE_TYPE_SKILLS, ME);
    const u32 list = List(w);
    // A folder followed by a backslash: selected, the box emptied; Enter then opens it.
    Type(w, u"sub\\");
    EXPECT_EQ(Selection(list).index, FolderIdOf(u"Sub"));
    EXPECT_EQ(Selection(list).isTemplate, 0u);
    EXPECT_EQ(NameBox(w), u"");
    EXPECT_TRUE(Shown(w, TEMPLSAVE_OPEN));
    EXPECT_FALSE(Shown(w, TEMPLSAVE_SAVE));
    Notify(w, TEMPLSAVE_NAME, CTL_EDIT_NOTIFY_ENTER);
    EXPECT_EQ(Folder(list), u"\\Sub\\");
    // ".." with a backslash selects the parent entry; at the root there is none.
    Type(w, u"..\\");
    // Index 0 has two meanings, told apart by isTemplate: with 0 it is the parent entry, with 1 it
    // means that nothing is selected. The checks after the return to the root and after the
    // partial name below rely on the second.
    EXPECT_EQ(Selection(list).index, 0u);
    EXPECT_EQ(Selection(list).isTemplate, 0u);
    EXPECT_EQ(NameBox(w), u"");
    Notify(w, TEMPLSAVE_NAME, CTL_EDIT_NOTIFY_ENTER);
    EXPECT_EQ(Folder(list), u"\\");
    Type(w, u"..\\");
    EXPECT_EQ(Selection(list).isTemplate, 1u) << "cleared";
    // Another folder name that matches nothing stays as typed.
    Type(w, u"Nowhere\\");
    EXPECT_EQ(NameBox(w), u"Nowhere\\");
    // A template name in another case selects it; a non-ASCII case difference does not.
    Type(w, u"bUILD");
    EXPECT_EQ(Selection(list).index, IdOf(u"Build"));
    EXPECT_EQ(Selection(list).isTemplate, 1u);
    // The beginning of a name is no match: the selection of Build is cleared, yet the button stays
    // enabled because Bui is a valid name for a new template.
    Type(w, u"Bui");
    EXPECT_EQ(Selection(list).index, 0u);
    EXPECT_TRUE(Enabled(w, TEMPLSAVE_SAVE));
}

TEST_F(TemplatesSaveTest, AListSelectionFillsTheNameBoxWithoutTypingNotices) {
    WriteSkills("Sub/Inner.txt");
    WriteSkills("Build.txt");
    const u32 w = OpenSave(TEMPLATE_TYPE_SKILLS, ME);
    Select(List(w), IdOf(u"Build"), 1);
    EXPECT_EQ(NameBox(w), u"Build");
    // The box still holds Build from the step before, so finding it empty shows that the folder
    // selection cleared it.
    Select(List(w), FolderIdOf(u"Sub"), 0);
    EXPECT_EQ(NameBox(w), u"") << "a folder empties the box";
    EXPECT_EQ(Selection(List(w)).index, FolderIdOf(u"Sub")) << "and no typing notice undid the selection";
    // The parent entry exists only inside a folder, so Sub is opened before index 0 is selected as
    // a folder.
    Click(w, TEMPLSAVE_OPEN);
    Type(w, u"Keep");
    Select(List(w), 0, 0);
    EXPECT_EQ(NameBox(w), u"Keep") << "the parent entry leaves it";
    EXPECT_TRUE(Shown(w, TEMPLSAVE_OPEN));
}

TEST_F(TemplatesSaveTest, AHandedTemplateOutsideTheCodesRangesIsNeitherShownNorSaved) {
    SkillTemplate bad{};
    bad.primary = 11;  // past the professions
    const u32 w = OpenSave(TEMPLATE_TYPE_SKILLS, 0, &bad);
    EXPECT_EQ(SaveState(w).ready, 0u);
    // With a name typed, the missing name can no longer be the reason for the disabled button;
    // what remains is the template itself.
    Type(w, u"Bad");
    EXPECT_FALSE(Enabled(w, TEMPLSAVE_SAVE));
    // A disabled button would swallow a click, so its notice is sent straight to the window, which
    // has to refuse the save by itself.
    Notify(w, TEMPLSAVE_SAVE, CTL_NOTIFY_MAIN);
    EXPECT_TRUE(Alive(w)) << "nothing saved, nothing closed";
    EXPECT_TRUE(g_chat.empty());
    SkillTemplate good = Skills(PRIMARY);
    const u32 w2 = OpenSave(TEMPLATE_TYPE_SKILLS, 0, &good);
    EXPECT_EQ(SaveState(w2).ready, 1u);
    EXPECT_EQ(SaveState(w2).skills.primary, PRIMARY);
}

TEST_F(TemplatesSaveTest, ANameThatCleansToNothingReportsIt) {
    const u32 w = OpenSave(TEMPLATE_TYPE_SKILLS, ME);
    Type(w, u"...");
    Click(w, TEMPLSAVE_SAVE);
    EXPECT_FALSE(Alive(w));
    ASSERT_EQ(g_chat.size(), 1u);
    // The failure has its own text, 54104 instead of the 50529 of a successful save, and shows the
    // name as typed behind the root's backslash. The window closes in both cases.
    EXPECT_EQ(g_chat[0].second, Line(54104, TEMPLATE_TYPE_SKILLS, u"\\..."));
}

class TemplatesSaveEquipmentTest : public TemplatesSaveTest {
protected:
    void SetUp() override {
        TemplatesSaveTest::SetUp();
        Deliver({115, HERO, 12, 1, 2, 0xC, 0xD, 5, 0});
        // This ties agent 60 to owner 500. The details message names an owner and no agent, so
        // without this link the window could not tell that the details belong to its agent.
        Deliver({114, HERO, HERO_AGENT, HERO_OWNER, 1});
        Deliver({325, 7, 0});
        Deliver({325, HERO_OWNER, 1});
    }
    // The server's equipment details: {slot, PvP item, upgrade count, three upgrades, colour} each.
    void Details(u32 owner, const std::vector<std::vector<u32>>& items) {
        // The third word counts items, not words, and each item must have exactly seven values or
        // the ones after it shift. Two items make 3 + 2 * 7 = 17 slots.
        std::vector<uptr> slots = {350, owner, items.size()};
        for (const auto& item : items)
            for (u32 v : item) slots.push_back(v);
        DeliverSlots(slots);
    }
};

TEST_F(TemplatesSaveEquipmentTest, DetailsWithoutSlotsSevenAndEightMakeTheTemplate) {
    const u32 w = OpenSave(TEMPLATE_TYPE_EQUIPMENT, HERO_AGENT);
    EXPECT_EQ(SaveState(w).ready, 0u);
    EXPECT_FALSE(Enabled(w, TEMPLSAVE_SAVE));
    Details(HERO_OWNER + 1, {{2, 10, 0, 0, 0, 0, 0}});  // another owner's
    EXPECT_EQ(SaveState(w).ready, 0u);
    // Four items arrive and two remain: slots 7 and 8 are dropped, and slots 2 and 4 close up to
    // indexes 0 and 1 in the order received.
    Details(
        HERO_OWNER,
        {{2, 10, 1, 20, 0, 0, 3}, {7, 11, 0, 0, 0, 0, 0}, {4, 12, 0, 0, 0, 0, 0}, {8, 13, 0, 0, 0, 0, 0}});
    const TemplatesSaveState st = SaveState(w);
    EXPECT_EQ(st.ready, 1u);
    ASSERT_EQ(st.equipment.count, 2u);
    EXPECT_EQ(st.equipment.items[0].slot, 2u);
    EXPECT_EQ(st.equipment.items[0].item, 10u);
    EXPECT_EQ(st.equipment.items[0].upgrades[0], 20u);
    EXPECT_EQ(st.equipment.items[0].colour, 3u);
    EXPECT_EQ(st.equipment.items[1].slot, 4u);
    EXPECT_EQ(st.equipment.items[1].item, 12u);
    // Once ready, the agent leaving changes nothing visible.
    InTask([&] {
        CharCliHero gone{};
        gone.heroId = HERO;
        gone.agentId = HERO_AGENT;
        FrameBroadcast(UI_MSG_HERO_DEACTIVATED, reinterpret_cast<uptr>(&gone), 0);
    });
    // The window forgets the agent but keeps the template it already has, so it stays ready and
    // puts up no notice.
    EXPECT_EQ(SaveState(w).agent, 0u);
    EXPECT_EQ(Child(w, TEMPLSAVE_GONE), 0u);
    EXPECT_EQ(SaveState(w).ready, 1u);
}

TEST_F(TemplatesSaveEquipmentTest, DetailsOutsideTheCodesRangesLeaveTheDataNotReady) {
    const u32 w = OpenSave(TEMPLATE_TYPE_EQUIPMENT, HERO_AGENT);
    // The owner is the right one and the message is well formed, so the item's range is the one
    // thing that can keep ready at 0.
    Details(HERO_OWNER, {{2, 400, 0, 0, 0, 0, 0}});  // a PvP item past the table
    EXPECT_EQ(SaveState(w).ready, 0u);
    EXPECT_FALSE(Enabled(w, TEMPLSAVE_SAVE));
}

TEST_F(TemplatesSaveEquipmentTest, AnAgentGoneBeforeItsDetailsShowsTheNotice) {
    const u32 w = OpenSave(TEMPLATE_TYPE_EQUIPMENT, HERO_AGENT);
    // The record's first word is the hero id: a hero whose id is the agent's number is not it.
    InTask([&] {
        CharCliHero other{};
        other.heroId = HERO_AGENT;
        other.agentId = HERO_AGENT + 1;
        FrameBroadcast(UI_MSG_HERO_DEACTIVATED, reinterpret_cast<uptr>(&other), 0);
    });
    EXPECT_EQ(SaveState(w).agent, HERO_AGENT);
    InTask([&] {
        CharCliHero gone{};
        gone.heroId = HERO;
        gone.agentId = HERO_AGENT;
        FrameBroadcast(UI_MSG_HERO_DEACTIVATED, reinterpret_cast<uptr>(&gone), 0);
    });
    EXPECT_EQ(SaveState(w).agent, 0u);
    EXPECT_NE(Child(w, TEMPLSAVE_GONE), 0u);
    // The list holds the agent in its own state, so the window has to clear it there too.
    EXPECT_EQ(State(List(w)).agent, 0u);
    EXPECT_FALSE(Enabled(w, TEMPLSAVE_SAVE));
    // Details arriving now find no agent.
    Details(HERO_OWNER, {{2, 10, 0, 0, 0, 0, 0}});
    EXPECT_EQ(SaveState(w).ready, 0u);
}

}  // namespace
}  // namespace templwin
