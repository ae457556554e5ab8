// The code window as the game view opens it: codes pasted or linked and parsed on every change,
// the own character's build shown with its decoded caption, the buttons by validity, name and party,
// loading onto the controlled character with the requests read at the local peer, saving and the
// chat link as broadcasts, equipment details, and the layout.
#include <cmath>
#include <map>

#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/CharCliApi.h"
#include "Game/GmChat.h"
#include "Game/GmChatLog.h"
#include "Game/Templates/TemplatesCode.h"
#include "Game/Templates/TemplatesSave.h"
#include "Game/Templates/TemplatesSummary.h"
#include "Game/Templates/tests/TemplatesPartyWindowTestSupport.h"
#include "Text/ConstSkill.h"
#include "Text/tests/TextCacheTestFiles.h"

namespace templwin {
namespace {

constexpr u32 UI_OPEN_SAVE = 0x100001B6;
constexpr u32 PER_FILE = gmskdlg::STRINGS;
constexpr u32 TEXT_IDS = 60000;  // past the window's texts

// What the window broadcast: chat links and save records.
struct Broadcasts {
    std::vector<std::u16string> links;
    std::vector<TemplatesSaveRecord> saves;
};
// Global because the listener is a plain frame procedure with no pointer to the fixture. SetUp
// empties it, so each test counts only its own broadcasts.
Broadcasts g_sent;

// Records what the window broadcasts. The link text and the save record are copied here, so the
// tests can read them after the broadcast has returned. A message with a null value, or any other
// code, falls through to the default procedure.
u32 BroadcastListener(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == GM_UI_CHAT_INSERT && value) {
        g_sent.links.emplace_back(reinterpret_cast<const char16_t*>(value));
        return 0;
    }
    if (msg->code == UI_OPEN_SAVE && value) {
        g_sent.saves.push_back(*reinterpret_cast<const TemplatesSaveRecord*>(value));
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// Skill V made the variant of skill B (both of profession 9) for the test's skill table.
struct Variant {
    u32 base = 0, variant = 0;
    ConstSkill record{};
};
// Global so that VariantSkill, installed as a plain function, can reach it.
Variant g_variant;

// Replaces the record of one id only; every other id is answered from the real skill table.
const ConstSkill* VariantSkill(u32 id) {
    return id == g_variant.variant ? &g_variant.record : ConstSkillFind(id);
}

// Returns the lowest id above "after" that belongs to the profession and has availability 1. With
// the default it starts at id 1, so id 0 is never a candidate; passing an earlier result as
// "after" yields the next match, which is how SetUp gets two different skills of profession 9.
// When nothing matches, the test is marked failed and 0 comes back, because a fatal assertion
// cannot be used in a function that returns a value.
u32 SkillOf(u32 profession, u32 after = 0) {
    for (u32 id = after + 1; id < CONST_SKILL_COUNT; ++id) {
        const ConstSkill* s = ConstSkillGet(id);
        if (s->profession == profession && s->availability == 1) return id;
    }
    ADD_FAILURE() << "no skill of " << profession;
    return 0;
}

// Fixture for the code window. Tests run on their own thread and reach frames through InTask and
// Read, which run a lambda in the game's task. A typical test opens a window from a record,
// changes a box or delivers a peer message, then compares the window's state, its summary, its
// buttons, the messages sent to the local peer and the broadcasts held in g_sent.
class TemplatesCodeTest : public TemplatesPartyWindowTest {
protected:
    void SetUp() override {
        TemplatesPartyWindowTest::SetUp();
        g_sent = {};
        g_variant = {};
        // The variant is searched from the base onward, so the two ids always differ. Its record
        // is a copy, which leaves the real table unchanged when the flag and the counterpart are
        // set.
        g_variant.base = SkillOf(9);
        g_variant.variant = SkillOf(9, g_variant.base);
        g_variant.record = *ConstSkillGet(g_variant.variant);
        g_variant.record.flags |= 0x400000;
        g_variant.record.counterpartSkill = g_variant.base;
        m_world.skill = VariantSkill;
        InTask([this] {
            TemplatesSetWorldForTest(&m_world);
            // A listener without a parent; it receives these two broadcasts because it subscribes
            // to them, and must exist before a test clicks save or link.
            m_listener = FrameCreate(0, 0, 0, BroadcastListener, 0, nullptr);
            FrameSubscribe(m_listener, GM_UI_CHAT_INSERT);
            FrameSubscribe(m_listener, UI_OPEN_SAVE);
            UseNamedTexts();
        });
    }
    void TearDown() override {
        // The listener is destroyed before the base teardown, since that call stops the task
        // InTask runs in.
        InTask([this] {
            if (FrameIsValid(m_listener)) FrameDestroy(m_listener);
        });
        TemplatesPartyWindowTest::TearDown();
        delete m_named;  // the task's text cache read through it until the task stopped
    }

    // Language 1 covers every text id, with the decoded captions holding the agent's name. The
    // files are the task's own (a file source belongs to the thread that sets it).
    void UseNamedTexts() {
        m_named = new MemFiles;
        // Rounded up, so a last, partly used file still covers the highest ids.
        const u32 files = (TEXT_IDS + PER_FILE - 1) / PER_FILE;
        // Keyed by file, then by position in the file: an id lands in file id / PER_FILE at
        // position id % PER_FILE.
        std::map<u32, std::map<u32, std::vector<u8>>> records;
        records[3 / PER_FILE][3 % PER_FILE] = TextRecord(u"Nobody");
        // The %str1% stands where the coded agent name passed as the first argument is inserted on
        // decoding.
        records[44160 / PER_FILE][44160 % PER_FILE] = TextRecord(u"Skills of %str1%");
        records[59955 / PER_FILE][59955 % PER_FILE] = TextRecord(u"Gear of %str1%");
        const auto names = m_named->Names(1, files);
        // Indexing the map creates an empty entry for a file without records, so every file gets
        // content and not just those holding the named texts.
        for (u32 i = 0; i < files; ++i) (*m_named)[names[i]].data = StringFile(PER_FILE, records[i]);
        TextSetLanguageFiles(1, files, names.data());
        TextSetLanguage(1);
    }

    // Opens the window as a dialog of 600 by 700 and lays it out, so boxes can be measured right
    // away. The record lives only until the lambda ends, so the window can read it during creation
    // but must not keep a pointer to it. An empty code leaves the array empty, without even a
    // terminator, which is the case of a window opened with no code.
    u32 OpenCode(u32 agent, u32 type, const std::u16string& code = {}, const char16_t* title = nullptr) {
        u32 f = 0;
        InTask([&] {
            TemplatesCodeRecord rec{};
            rec.agent = agent;
            rec.type = type;
            if (!code.empty()) {
                rec.code.Append(code.data(), u32(code.size()));
                rec.code.Push(0);
            }
            rec.title = title;
            f = FrameCreate(0, 0x20, 0, TemplatesCodeProc, reinterpret_cast<uptr>(&rec),
                            type ? u"TempltCodeEquip" : u"TempltCodeSkill");
            FramePushHandler(f, UiCtlDlgProc, 0);
            const float pos[2] = {10, 10}, size[2] = {600, 700};
            FrameSetRect(f, pos, size);
            FrameLayoutPass();
        });
        m_windows.push_back(f);
        return f;
    }
    std::u16string BoxText(u32 w, u32 id) {
        return Read<std::u16string>([&] {
            const u32 box = FrameGetChild(w, id);
            const u32 n = CtlEditGetLength(box);
            // One element more than the length, for the terminator the edit box writes; the resize
            // then drops it, so comparisons see the text alone.
            std::u16string s(n + 1, u'\0');
            CtlEditGetText(box, n + 1, s.data());
            s.resize(n);
            return s;
        });
    }
    // The player types (or pastes) into a box.
    void Type(u32 w, u32 id, const std::u16string& text) {
        InTask([&] {
            const u32 box = FrameGetChild(w, id);
            CtlEditSetText(box, text.c_str());
            // Sent by hand so that the window gets the change notice it parses the code and
            // updates its buttons on.
            FrameNotifyParent(box, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    }
    TemplatesCodeState CodeState(u32 w) {
        return Read<TemplatesCodeState>([&] { return TemplatesCodeStateOf(w); });
    }
    TemplatesSummaryState SummaryOf(u32 w) {
        return Read<TemplatesSummaryState>(
            [&] { return TemplatesSummaryStateOf(FrameGetChild(w, TEMPLCODE_SUMMARY)); });
    }
    // Which of load, save and link are enabled.
    std::vector<bool> Buttons(u32 w) {
        return {Enabled(w, TEMPLCODE_LOAD), Enabled(w, TEMPLCODE_SAVE), Enabled(w, TEMPLCODE_LINK)};
    }
    // A frame step with the text module's pump, as the game's frame runs it.
    void Pump() {
        InTask([] { TextPump(32); });
        RunTask(1);
    }
    // The text module's display text of a coded string, as the frame system would hand it over.
    std::u16string Decode(const std::function<const TextWord*()>& make) {
        static std::u16string got;
        static bool done;
        got.clear();
        done = false;
        InTask([&] {
            TextRequestDecode(make(), [](uptr, const char16_t* text) {
                got = text;
                done = true;
            }, 0);
        });
        for (int i = 0; i < 50 && !done; ++i) Pump();
        return got;
    }
    // Frames run until the name box shows text.
    std::u16string NameBoxOnceDecoded(u32 w) {
        // Bounded like Decode: after 50 rounds an empty name is returned and the caller's check
        // fails.
        for (int i = 0; i < 50 && BoxText(w, TEMPLCODE_NAME).empty(); ++i) Pump();
        return BoxText(w, TEMPLCODE_NAME);
    }
    static std::u16string SkillCode(const SkillTemplate& t) {
        Array<char16_t> code;
        AcctTemplateSkillsToText(&t, &code);
        // The string is built up to the terminator, so this relies on the conversion writing one
        // into the array.
        return code.Data();
    }
    static std::u16string GearCode(const EquipmentTemplate& t) {
        Array<char16_t> code;
        AcctTemplateEquipmentToText(&t, &code);
        return code.Data();
    }

    u32 m_listener = 0;
    MemFiles* m_named = nullptr;
};

TEST_F(TemplatesCodeTest, ASkillCodePastedIntoTheEquipmentWindowIsNotValid) {
    const u32 w = OpenCode(0, TEMPLATE_TYPE_EQUIPMENT, {}, nullptr);
    EXPECT_EQ(CodeState(w).valid, 0u) << "an empty code";
    EXPECT_EQ(CodeState(w).ready, 1u);
    // The name is filled first, so that the link button can only be off because the code is not
    // valid.
    Type(w, TEMPLCODE_NAME, u"Mine");
    Type(w, TEMPLCODE_CODE, SkillCode(Skills(PRIMARY)));
    EXPECT_EQ(CodeState(w).valid, 0u);
    EXPECT_EQ(Buttons(w), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(Enabled(w, TEMPLCODE_CLOSE));
    EXPECT_EQ(SummaryOf(w).type, TEMPLATE_TYPE_EQUIPMENT) << "showing the zeroed template";
    // The equipment code of the same box is taken.
    Type(w, TEMPLCODE_CODE, GearCode(Gear()));
    EXPECT_EQ(CodeState(w).valid, 1u);
    EXPECT_EQ(CodeState(w).equipment.items[0].item, 10u);
    EXPECT_EQ(Buttons(w), (std::vector<bool>{false, true, true})) << "the character is not PvP-only";
    EXPECT_EQ(SummaryOf(w).type, TEMPLATE_TYPE_EQUIPMENT);
}

TEST_F(TemplatesCodeTest, PastedTextsTheReaderRefusesLeaveNothingValid) {
    const u32 w = OpenCode(0, TEMPLATE_TYPE_SKILLS, {}, u"Name");
    SkillTemplate foreign = Skills(PRIMARY);
    // The template still names its own professions, so only the membership of this one skill makes
    // the code unacceptable.
    foreign.skills[0] = SkillOf(OTHER);  // a skill of neither profession
    // In order: stray brackets, a link with neither name nor code, an overlong run of slashes, a
    // valid code cut to three characters, a well-formed code with a foreign skill, and a code of
    // the other template type.
    const std::u16string texts[] = {
        u"]]]]",
        u"[;]",
        std::u16string(5000, u'/'),
        SkillCode(Skills(PRIMARY)).substr(0, 3),
        SkillCode(foreign),
        GearCode(Gear()),
    };
    for (const std::u16string& text : texts) {
        // Each round starts from a valid code. Without it, the zeroed template left by the
        // previous text would satisfy the checks even if the new text had been ignored.
        Type(w, TEMPLCODE_CODE, SkillCode(Skills(PRIMARY)));
        ASSERT_EQ(CodeState(w).valid, 1u);
        Type(w, TEMPLCODE_CODE, text);
        EXPECT_EQ(CodeState(w).valid, 0u) << text.size();
        EXPECT_EQ(CodeState(w).skills.primary, 0u) << "zeroed";
        EXPECT_EQ(Buttons(w), (std::vector<bool>{false, false, false}));
        EXPECT_EQ(SummaryOf(w).type, TEMPLATE_TYPE_SKILLS) << "showing the zeroed template";
    }
}

TEST_F(TemplatesCodeTest, FromTheStorageMenuTheOwnBuildShowsWithItsDecodedCaption) {
    LoadBar(ME, {SkillOf(PRIMARY)}, {0}, 1);
    const u32 w = OpenCode(ME, TEMPLATE_TYPE_SKILLS);
    SkillTemplate built{};
    // The expected build is made directly from the character, so the box is compared with the
    // helper's result and not with the window's own state.
    InTask([&] { TemplatesBuildSkills(ME, &built); });
    EXPECT_EQ(BoxText(w, TEMPLCODE_CODE), SkillCode(built));
    EXPECT_EQ(CodeState(w).valid, 1u);
    EXPECT_EQ(SummaryOf(w).type, TEMPLATE_TYPE_SKILLS);
    EXPECT_EQ(SummaryOf(w).agent, ME);
    EXPECT_EQ(CodeState(w).skills.skills[0], SkillOf(PRIMARY)) << "the held template";
    // The caption arrives as decoded text (frame message 48); the link follows it.
    const std::u16string caption = NameBoxOnceDecoded(w);
    // Both sides go through the same text files. The prefix check that follows is needed because
    // two empty strings would also compare equal.
    EXPECT_EQ(caption, Decode([] { return TextMakeArgs(44160, TEXT_ARG_CODED1, NameOf(ME), TEXT_ARG_END); }));
    EXPECT_EQ(caption.rfind(u"Skills of ", 0), 0u) << std::string(caption.begin(), caption.end());
    EXPECT_EQ(Buttons(w), (std::vector<bool>{true, true, true}));
}

TEST_F(TemplatesCodeTest, TheOwnEquipmentWaitsForItsDetailsWithoutSlotsSevenAndEight) {
    // Marked before the window opens, because the details request is sent while it is being
    // created.
    const size_t from = Mark();
    const u32 w = OpenCode(ME, TEMPLATE_TYPE_EQUIPMENT);
    EXPECT_EQ(CodeState(w).ready, 0u);
    EXPECT_EQ(Buttons(w), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(BoxText(w, TEMPLCODE_CODE), u"");
    const std::vector<LocalPeerMessage> asked = SentSince(from, {136});
    // Exactly one request, naming the inventory's owner and not the agent.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].U32(0), MY_OWNER);
    // The party's busy state while the details are on their way does not take the empty box.
    Busy(true);
    EXPECT_EQ(CodeState(w).ready, 0u);
    Details(HERO_OWNER, {{2, 10, 0, 0, 0, 0, 0}});  // another owner's
    EXPECT_EQ(CodeState(w).ready, 0u);
    // Items arrive for slots 2, 7 and 8. Slots 7 and 8 are left out of the template, so the count
    // is 1 and the remaining item carries its first upgrade, 20.
    Details(MY_OWNER, {{2, 10, 1, 20, 0, 0, 3}, {7, 11, 0, 0, 0, 0, 0}, {8, 12, 0, 0, 0, 0, 0}});
    const TemplatesCodeState st = CodeState(w);
    EXPECT_EQ(st.ready, 1u);
    EXPECT_EQ(st.valid, 1u);
    ASSERT_EQ(st.equipment.count, 1u);
    EXPECT_EQ(st.equipment.items[0].upgrades[0], 20u);
    EXPECT_EQ(BoxText(w, TEMPLCODE_CODE), GearCode(st.equipment));
    const std::u16string caption = NameBoxOnceDecoded(w);
    EXPECT_EQ(caption, Decode([] { return TextMakeArgs(59955, TEXT_ARG_CODED1, NameOf(ME), TEXT_ARG_END); }));
    EXPECT_EQ(caption.rfind(u"Gear of ", 0), 0u);
    EXPECT_EQ(Buttons(w), (std::vector<bool>{false, true, true}));
}

TEST_F(TemplatesCodeTest, DetailsOutsideTheCodesRangesLeaveTheWindowWithoutData) {
    const u32 w = OpenCode(ME, TEMPLATE_TYPE_EQUIPMENT);
    // The answer comes from the right owner, but item 400 cannot be expressed in a code, so the
    // window stays not ready, with an empty box and no button enabled.
    Details(MY_OWNER, {{2, 400, 0, 0, 0, 0, 0}});  // a PvP item past the table
    EXPECT_EQ(CodeState(w).ready, 0u);
    EXPECT_EQ(BoxText(w, TEMPLCODE_CODE), u"");
    EXPECT_EQ(Buttons(w), (std::vector<bool>{false, false, false}));
}

TEST_F(TemplatesCodeTest, ALinkFromABarHoldingAVariantCarriesTheBaseVersions) {
    // Gives the character professions 9 and 2, which the variant's profession and the expected
    // template below both depend on.
    Deliver({184, ME, 9, 2, 0});
    LoadBar(ME, {g_variant.variant, TEMPLATE_SKILL_RETIRED}, {0, 0}, 1);
    const u32 w = OpenCode(ME, TEMPLATE_TYPE_SKILLS);
    ASSERT_EQ(CodeState(w).valid, 1u);
    // Building from the bar already replaces both skills: the variant by its base, the retired
    // skill by its successor.
    EXPECT_EQ(CodeState(w).skills.skills[0], g_variant.base);
    EXPECT_EQ(CodeState(w).skills.skills[1], TEMPLATE_SKILL_SUCCESSOR);
    // The link button needs a name, and the caption only arrives after some frames, so the click
    // has to wait for it.
    const std::u16string name = NameBoxOnceDecoded(w);
    Click(w, TEMPLCODE_LINK);
    SkillTemplate base{};
    base.primary = 9;
    base.secondary = 2;
    base.skills[0] = g_variant.base;
    base.skills[1] = TEMPLATE_SKILL_SUCCESSOR;
    ASSERT_EQ(g_sent.links.size(), 1u);
    // A link is the name and the code between square brackets, separated by a semicolon.
    EXPECT_EQ(g_sent.links[0], u"[" + name + u";" + SkillCode(base) + u"]");

    // A pasted code holding the variants links their base versions too.
    SkillTemplate pasted = base;
    // Unlike a build read from the bar, a pasted code is kept unchanged in the window's state; the
    // replacement happens when the link is made, so the second link carries the same code as the
    // first.
    pasted.skills[0] = g_variant.variant;
    pasted.skills[1] = TEMPLATE_SKILL_RETIRED;
    Type(w, TEMPLCODE_CODE, SkillCode(pasted));
    ASSERT_EQ(CodeState(w).valid, 1u);
    EXPECT_EQ(CodeState(w).skills.skills[0], g_variant.variant) << "held as pasted";
    Type(w, TEMPLCODE_NAME, u"Pasted");
    Click(w, TEMPLCODE_LINK);
    ASSERT_EQ(g_sent.links.size(), 2u);
    EXPECT_EQ(g_sent.links[1], u"[Pasted;" + SkillCode(base) + u"]");
}

TEST_F(TemplatesCodeTest, ALongNameIsCutForTheLink) {
    const u32 w = OpenCode(0, TEMPLATE_TYPE_SKILLS, SkillCode(Skills(PRIMARY)), u"Title");
    EXPECT_EQ(BoxText(w, TEMPLCODE_NAME), u"Title");
    // Of 300 characters 259 reach the link, while the code after the semicolon stays whole.
    Type(w, TEMPLCODE_NAME, std::u16string(300, u'n'));
    Click(w, TEMPLCODE_LINK);
    ASSERT_EQ(g_sent.links.size(), 1u);
    EXPECT_EQ(g_sent.links[0], u"[" + std::u16string(259, u'n') + u";" + SkillCode(Skills(PRIMARY)) + u"]");
}

TEST_F(TemplatesCodeTest, ClearingTheNameDisablesOnlyTheLink) {
    const u32 w = OpenCode(0, TEMPLATE_TYPE_SKILLS, SkillCode(Skills(PRIMARY)), u"Build");
    EXPECT_EQ(Buttons(w), (std::vector<bool>{true, true, true}));
    Type(w, TEMPLCODE_NAME, u"");
    EXPECT_EQ(Buttons(w), (std::vector<bool>{true, true, false}));
    // The notice is sent straight to the window, past the disabled button, so this checks the
    // handler's own test for a name.
    Notify(w, TEMPLCODE_LINK, CTL_NOTIFY_MAIN);
    EXPECT_TRUE(g_sent.links.empty()) << "no link without a name";
}

TEST_F(TemplatesCodeTest, WhileThePartyIsBusyAValidSkillCodeSavesAndLinksButDoesNotLoad) {
    const u32 w = OpenCode(0, TEMPLATE_TYPE_SKILLS, SkillCode(Skills(PRIMARY)), u"Build");
    Busy(true);
    EXPECT_EQ(Buttons(w), (std::vector<bool>{false, true, true}));
    const size_t from = Mark();
    // Again past the disabled button: the handler itself has to refuse while the party is busy,
    // and none of the three load messages may go out.
    Notify(w, TEMPLCODE_LOAD, CTL_NOTIFY_MAIN);
    EXPECT_TRUE(SentSince(from, {69, 16, 96}).empty());
    Click(w, TEMPLCODE_SAVE);
    ASSERT_EQ(g_sent.saves.size(), 1u);
    EXPECT_EQ(g_sent.saves[0].type, TEMPLATE_TYPE_SKILLS);
    // The save record carries the agent the window was opened with, here none.
    EXPECT_EQ(g_sent.saves[0].agent, 0u);
    EXPECT_EQ(g_sent.saves[0].skills.primary, PRIMARY);
    Click(w, TEMPLCODE_LINK);
    EXPECT_EQ(g_sent.links.size(), 1u);
    Busy(false);
    EXPECT_EQ(Buttons(w), (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(Alive(w)) << "nothing here closes the window";
}

// The window is opened for a hero, and its build is shown, but loading sends requests for the
// controlled character.
TEST_F(TemplatesCodeTest, LoadAppliesToTheControlledCharacterWhateverAgentTheRecordNames) {
    const u32 w = OpenCode(HERO_AGENT, TEMPLATE_TYPE_SKILLS);
    ASSERT_EQ(CodeState(w).valid, 1u);
    EXPECT_EQ(CodeState(w).skills.primary, PRIMARY);
    EXPECT_EQ(BoxText(w, TEMPLCODE_NAME), u"") << "no caption for a hero";
    const size_t from = Mark();
    Click(w, TEMPLCODE_LOAD);
    // The filter also lets 69 through, so an unexpected message of that code would raise the count
    // above two. What remains is 16 followed by 96, both with the controlled character as their
    // first value.
    const std::vector<LocalPeerMessage> sent = SentSince(from, {69, 16, 96});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, 16u);
    EXPECT_EQ(sent[0].U32(0), ME);
    EXPECT_EQ(sent[1].code, 96u);
    EXPECT_EQ(sent[1].U32(0), ME);
    EXPECT_TRUE(Alive(w));
    // Another profession's template cannot be loaded onto the character.
    Type(w, TEMPLCODE_CODE, SkillCode(Skills(OTHER)));
    // Load is off because of the profession; link is off for another reason, the name box still
    // being empty.
    EXPECT_EQ(Buttons(w), (std::vector<bool>{false, true, false}));
}

TEST_F(TemplatesCodeTest, AFollowedChatLinkOpensWithItsCodeAndName) {
    // The chat log's record, as the game view hands it on.
    u32 w = 0;
    InTask([&] {
        // The chat log's message is passed where the window expects a TemplatesCodeRecord, so the
        // two structs must keep the same layout: agent, type, code, title. Changing one without
        // the other breaks followed links, and this test is what shows it.
        GmChatTemplateLinkMsg m{0, TEMPLATE_TYPE_SKILLS, Array<char16_t>(64), u"Linked"};
        const std::u16string code = SkillCode(Skills(PRIMARY));
        m.code.Append(code.data(), u32(code.size()));
        m.code.Push(0);
        w = FrameCreate(0, 0x20, 0, TemplatesCodeProc, reinterpret_cast<uptr>(&m), u"TempltCodeSkill");
    });
    m_windows.push_back(w);
    EXPECT_EQ(BoxText(w, TEMPLCODE_NAME), u"Linked");
    EXPECT_EQ(BoxText(w, TEMPLCODE_CODE), SkillCode(Skills(PRIMARY)));
    EXPECT_EQ(CodeState(w).valid, 1u);
    EXPECT_EQ(SummaryOf(w).type, TEMPLATE_TYPE_SKILLS);
}

TEST_F(TemplatesCodeTest, TheRowsStackUnderTheSummaryWithBoxesThreeHundredWide) {
    const u32 w = OpenCode(0, TEMPLATE_TYPE_SKILLS, SkillCode(Skills(PRIMARY)), u"Build");
    const std::vector<float> content = Content(w);
    const std::vector<float> summary = Box(w, TEMPLCODE_SUMMARY), name = Box(w, TEMPLCODE_NAME),
                             code = Box(w, TEMPLCODE_CODE), close = Box(w, TEMPLCODE_CLOSE),
                             save = Box(w, TEMPLCODE_SAVE), load = Box(w, TEMPLCODE_LOAD),
                             link = Box(w, TEMPLCODE_LINK), nameCaption = Box(w, TEMPLCODE_NAME_CAPTION);
    // Boxes are x, y, width and height with y growing upwards, so the summary's upper edge equals
    // the content height.
    EXPECT_FLOAT_EQ(summary[1] + summary[3], content[1]);
    EXPECT_FLOAT_EQ(name[2], 300);
    EXPECT_FLOAT_EQ(code[2], 300);
    EXPECT_FLOAT_EQ(name[0], code[0]);
    EXPECT_FLOAT_EQ(nameCaption[0], 0);
    // Strictly less, so each row lies below the one before with a gap between them: summary, name,
    // code, buttons.
    EXPECT_LT(name[1] + name[3], summary[1]);
    EXPECT_LT(code[1] + code[3], name[1]);
    EXPECT_LT(close[1] + close[3], code[1]);
    // The buttons are packed from the right edge without gaps, each ending where the next begins;
    // read from the left they are link, load, save, close.
    EXPECT_FLOAT_EQ(close[0] + close[2], content[0]);
    EXPECT_FLOAT_EQ(save[0] + save[2], close[0]);
    EXPECT_FLOAT_EQ(load[0] + load[2], save[0]);
    EXPECT_FLOAT_EQ(link[0] + link[2], load[0]);
    for (const auto* b : {&close, &save, &load}) EXPECT_GE((*b)[2], 100.0f);
    // The measure (of the window's own procedure, no dialog around it): the same rows, the skill
    // summary at most 300 wide.
    u32 bare = 0;
    // No dialog procedure is pushed here, so the measured size is the content alone, without a
    // frame or title around it.
    InTask([&] {
        TemplatesCodeRecord rec{};
        rec.type = TEMPLATE_TYPE_SKILLS;
        const std::u16string text = SkillCode(Skills(PRIMARY));
        rec.code.Append(text.data(), u32(text.size()));
        rec.code.Push(0);
        bare = FrameCreate(0, 0x20, 0, TemplatesCodeProc, reinterpret_cast<uptr>(&rec), u"TempltCodeSkill");
    });
    m_windows.push_back(bare);
    const std::vector<float> measured = Read<std::vector<float>>([&] {
        float size[2] = {}, summarySize[2] = {};
        // The window is offered 1000 by 1000, while its summary is measured separately at a width
        // of 300, the limit the window is expected to apply to it.
        const float offered[2] = {1000, 1000}, summaryOffered[2] = {300, 1000};
        FrameCalcSize(size, bare, offered);
        FrameCalcSize(summarySize, FrameGetChild(bare, TEMPLCODE_SUMMARY), summaryOffered);
        return std::vector<float>{size[0], size[1], summarySize[0], summarySize[1]};
    });
    EXPECT_FLOAT_EQ(measured[2], 300);
    EXPECT_GE(measured[0], 300.0f);
    EXPECT_LT(measured[0], 1000.0f);
    const float half = Read<float>([&] { return FrameGetTextHeight(bare) * 0.5f; });
    // The height is the summary, three gaps of half a text line, and the name, code and button
    // rows. With a text height of 16, for example, the gaps add 3 * 8 = 24. The tolerance absorbs
    // rounding in the sum of floats.
    EXPECT_NEAR(measured[1], measured[3] + 3 * half + name[3] + code[3] + close[3], 0.01f);
}

TEST_F(TemplatesCodeTest, AnAgentWhoseInventoryIsUnknownGetsNoDetailsRequest) {
    // Sets up a second hero whose owner id is one the module holds no inventory for.
    Deliver({115, HERO + 1, 12, 1, 2, 0xC, 0xD, 5, 0});
    Deliver({114, HERO + 1, HERO_AGENT + 1, HERO_OWNER + 1, 1});  // an inventory the module lacks
    // Created before the window opens, so that lines logged during creation are captured.
    LogCapture log;
    const size_t from = Mark();
    const u32 w = OpenCode(HERO_AGENT + 1, TEMPLATE_TYPE_EQUIPMENT);
    EXPECT_TRUE(SentSince(from, {136}).empty());
    EXPECT_EQ(CodeState(w).ready, 0u);
    EXPECT_EQ(Buttons(w), (std::vector<bool>{false, false, false}));
    u32 lines = 0;
    // Each comparison adds 0 or 1, which counts the lines of level 2; at least one has to report
    // the unknown inventory.
    for (const LogCapture::Line& l : LogCapture::s_lines) lines += l.level == 2;
    EXPECT_GE(lines, 1u);
}

}  // namespace
}  // namespace templwin
