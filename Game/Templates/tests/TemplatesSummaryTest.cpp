// The template summary, its parts and the template tooltip on the headless frame system, with the
// character module fed by the local test peer's game server on 127.0.0.1 and the account module's
// template files written by the test under a temporary home. Texts are compared as the coded strings
// (text id and arguments) the children were given.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Client/Acct/AcctCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Items/GmCtlItemImage.h"
#include "Game/Skill/GmCtlSkImage.h"
#include "Game/Skill/tests/GmSkDialogTestSupport.h"
#include "Game/Templates/TemplatesSummary.h"
#include "Os/tests/InTestHome.h"
#include "Text/ConstChar.h"
#include "Text/ConstItem.h"
#include "Text/ConstSkill.h"

namespace templates_summary_test {

namespace fs = std::filesystem;

constexpr u32 ME = gmskdlg::OWN;  // the controlled character
constexpr u32 HERO = 4;           // a hero of the pool
constexpr u32 HERO_AGENT = 60;    // and its agent
constexpr u32 ODD_AGENT = 70;     // an agent whose profession the server gives as 13
// ME is given 3 and 5 as its professions and HERO_AGENT 3 alone, so a template of OTHER (4)
// mismatches the primary of both, while SECONDARY (5) can only match or mismatch through the bits
// of message 183.
constexpr u32 PRIMARY = 3, SECONDARY = 5, OTHER = 4;

// What the test answers for the map, the mission module and the PvP professions.
struct World {
    // Read afresh on each call through m_world.mapFlags, so a test may change it halfway; the
    // summary isn't told and shows the effect at its next rebuild.
    u32 mapFlags = 0;
    // The one answer for whatever item is asked about. The default means that items name no
    // profession, which hides the equipment part's profession line.
    u32 itemProfession = TEMPLATE_PROFESSION_NONE;
    ConstSkill base{};                       // skill 4 given skill 2 as its variant
    // This list, linkCodes and linkTitles grow together in LinkListener: index i in all three
    // belongs to the same link message.
    std::vector<std::pair<u32, u32>> links;  // agent, type
    std::vector<std::u16string> linkCodes, linkTitles;
};
// Global because the world's answers and the frame procedure are plain functions that capture
// nothing. SetUp resets it, so nothing carries over between tests.
World g_w;

// Replaces the table's entry for id 4 alone; every other id still gets the real lookup, so ids
// past the table, such as 5000, take the normal path.
const ConstSkill* WorldSkill(u32 id) {
    return id == 4 ? &g_w.base : ConstSkillFind(id);
}

// Stands in for whoever receives a template link. It copies the record's texts into g_w, since the
// checks run after the message has returned. A null title is stored as "(null)" so that a test can
// tell it from an empty one. Other messages, and the open code without a value, go to the default
// procedure.
u32 LinkListener(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == TEMPLATES_UI_OPEN_CODE && value) {
        const auto* r = reinterpret_cast<const TemplatesCodeRecord*>(value);
        g_w.links.emplace_back(r->agent, r->type);
        g_w.linkCodes.emplace_back(r->code.Count() ? r->code.Data() : u"");
        g_w.linkTitles.emplace_back(r->title ? r->title : u"(null)");
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// Returns the first skill of the profession with availability 1 and an id above `after`. Passing
// an earlier result gives a different skill, which is how Build fills slots 0 and 5. Id 0 is
// skipped, as it stands for an empty slot. When nothing matches, the test is marked failed but
// runs on with 0.
u32 SkillOf(u32 profession, u32 after = 0) {
    for (u32 id = after + 1; id < CONST_SKILL_COUNT; ++id) {
        const ConstSkill* s = ConstSkillGet(id);
        if (s->profession == profession && s->availability == 1) return id;
    }
    ADD_FAILURE() << "no skill of " << profession;
    return 0;
}
// Returns the first non-primary attribute of the profession after the given id. Unlike SkillOf,
// the scan has to include id 0, so "from the start" is expressed by CONST_ATTRIB_COUNT, which
// can't be a valid id. Passing 0 starts at 1.
u32 AttributeOf(u32 profession, u32 after = CONST_ATTRIB_COUNT) {
    for (u32 id = after == CONST_ATTRIB_COUNT ? 0 : after + 1; id < CONST_ATTRIB_COUNT; ++id)
        if (ConstAttribGet(id)->profession == profession && !ConstAttribGet(id)->primary) return id;
    ADD_FAILURE() << "no attribute of " << profession;
    return 0;
}

// Until the first 0 word.
std::u16string Words(const Array<char16_t>& a) {
    std::u16string s;
    // The count is checked before the element, so an array without a closing 0 is read to its end
    // and no further.
    for (u32 i = 0; i < a.Count() && a[i]; ++i) s.push_back(a[i]);
    return s;
}
std::u16string Words(const TextWord* t) {
    // TextGetLength counts the closing 0 as well; taking one off gives the same form as the array
    // overload, so that strings from both compare equal. Null becomes "(none)", the word the text
    // readers below use for a missing child.
    return t ? std::u16string(t, TextGetLength(t) - 1) : u"(none)";
}

// The skill windows' fixture: the character module on the peer, an empty string file, the controlled
// character.
class TemplatesSummaryTest : public gmskdlg::SkDialogTest {
protected:
    // Order matters here: the data home is redirected before the account module registers, the
    // character module must be up before messages are delivered, and the world must be in place
    // before a test creates its first summary.
    void SetUp() override {
        InTestInit();
        setenv("XDG_DATA_HOME", m_home.path.c_str(), 1);
        AcctCliRegisterSlot();
        gmskdlg::SkDialogTest::SetUp();
        // Must come before the lines that fill base, as it clears the whole struct, including the
        // links recorded by an earlier test.
        g_w = {};
        // Works on a copy, so the shared skill table keeps its values. Fields not set below, such
        // as the profession, stay those of the real skill 4.
        g_w.base = *ConstSkillGet(4);
        g_w.base.flags &= ~0x400000u;
        g_w.base.counterpartSkill = 2;
        // Starts from the current answers and replaces those the tests control; any entry not
        // assigned below keeps its real function.
        m_world = TemplatesWorldNow();
        m_world.skill = WorldSkill;
        m_world.observing = [] { return false; };
        m_world.instanceType = [] { return 0u; };
        m_world.mapId = [] { return 0u; };
        m_world.mapFlags = [] { return g_w.mapFlags; };
        m_world.mapType = [] { return 0u; };
        // The item id is ignored and upgrades name no profession, so the profession line depends
        // on g_w.itemProfession alone.
        m_world.pvpItemProfession = [](u32) { return g_w.itemProfession; };
        m_world.pvpUpgradeProfession = [](u32) { return TEMPLATE_PROFESSION_NONE; };
        InTask([this] {
            // Hands over the address of a member, so m_world has to stay alive and in place until
            // TearDown passes null.
            TemplatesSetWorldForTest(&m_world);
            m_listener = FrameCreate(0, 0, 0, LinkListener, 0, nullptr);
            FrameSubscribe(m_listener, TEMPLATES_UI_OPEN_CODE);
        });
        // The first number of each delivery is the message id. The hero's entry is delivered
        // before message 114 ties it to HERO_AGENT.
        Deliver({115, HERO, 12, 1, 2, 0xC, 0xD, 5, 0});
        Deliver({114, HERO, HERO_AGENT, 500, 1});
        // Message 184 carries the agent, its primary and its secondary profession; a 0 as the
        // secondary means that the agent has none.
        Deliver({184, ME, PRIMARY, SECONDARY, 0});
        Deliver({184, HERO_AGENT, PRIMARY, 0, 0});
        Deliver({184, ODD_AGENT, 13, 0, 0});
        // One bit for each secondary profession the agent may take: 1 << 5 = 32 allows SECONDARY.
        // ProfessionLineMarksWhatDoesNotFitTheAgent sends 1 << 2 = 4 to withdraw it.
        Deliver({183, ME, 1u << SECONDARY});
    }
    void TearDown() override {
        InTask([this] {
            // The summaries are destroyed while the test's world is still installed, then the
            // world is withdrawn before m_world goes away with the fixture. The validity check
            // skips frames that are already gone.
            for (u32 f : m_frames)
                if (FrameIsValid(f)) FrameDestroy(f);
            FrameDestroy(m_listener);
            TemplatesSetWorldForTest(nullptr);
        });
        gmskdlg::SkDialogTest::TearDown();
        unsetenv("XDG_DATA_HOME");
    }

    // Creates a summary without a parent and records it for TearDown. InTask returns once its
    // function has run, which is why f can be captured by reference and read right after.
    u32 Summary(u32 style, float width = 300) {
        u32 f = 0;
        InTask([&] {
            f = FrameCreate(0, style, 200, TemplatesSummaryProc, 0, nullptr);
            const float pos[2] = {10, 10}, size[2] = {width, 200};
            FrameSetRect(f, pos, size);
        });
        m_frames.push_back(f);
        return f;
    }
    // Takes a copy inside the task, so checks made outside it compare a snapshot. Call it again
    // after each message.
    TemplatesSummaryState State(u32 f) {
        return Read<TemplatesSummaryState>([&] { return TemplatesSummaryStateOf(f); });
    }
    void Send(u32 f, u32 code, uptr value) {
        InTask([&] { FrameSendMsg(f, code, value, 0); });
    }
    void SendSkills(u32 f, const SkillTemplate& t) { Send(f, CTL_TEMPLSUMMARY_SET_SKILLS, uptr(&t)); }
    void SendEquipment(u32 f, const EquipmentTemplate& t) {
        Send(f, CTL_TEMPLSUMMARY_SET_EQUIPMENT, uptr(&t));
    }
    // Gives 0 both for a missing child and for an invalid parent. Nested calls such as
    // Child(Child(f, a), b) therefore end in 0 instead of asking a frame that isn't there.
    u32 Child(u32 f, u32 id) {
        return Read<u32>([&] { return FrameIsValid(f) ? FrameGetChild(f, id) : 0u; });
    }
    bool Visible(u32 f) {
        return Read<bool>([&] { return f && FrameIsVisible(f); });
    }
    // The coded text a multi-line text child holds, or "(none)" without the child.
    std::u16string MlText(u32 f) {
        // A missing child and one holding an empty text stay apart: the first gives "(none)", the
        // second an empty string.
        if (!f) return u"(none)";
        return Read<std::u16string>([&] {
            Array<char16_t> a;
            CtlTextMlGetSourceText(f, &a);
            return Words(a);
        });
    }
    std::u16string Title(u32 summary) {
        // The title is a single-line text child, so it is read with CtlTextGetText and not with
        // the multi-line call that MlText uses.
        const u32 f = Child(summary, TEMPLATES_SUMMARY_TITLE);
        if (!f) return u"(none)";
        return Read<std::u16string>([&] {
            Array<char16_t> a;
            CtlTextGetText(f, &a);
            return Words(a);
        });
    }
    // A coded string built in the task.
    std::u16string Coded(const std::function<const TextWord*()>& make) {
        // The coded words are built and copied within the same task, so no pointer from the text
        // functions is used after it ends.
        return Read<std::u16string>([&] { return Words(make()); });
    }
    void Layout() {
        // Runs the layout at once. Tests that read rectangles call this first, since messages
        // alone needn't have placed the children yet.
        InTask([] { FrameLayoutPass(); });
    }
    // Asks for the size the frame wants at an offered width, with 0 offered as height. It reads
    // the size calculation and does not resize the frame.
    std::pair<float, float> Measure(u32 f, float width) {
        float size[2] = {0, 0};
        InTask([&] {
            const float offered[2] = {width, 0};
            FrameCalcSize(size, f, offered);
        });
        return {size[0], size[1]};
    }

    // Template files as the user keeps them, then loaded by the account module.
    void WriteFile(const char* kindFolder, const std::string& name, const std::string& content) {
        // Has to match the folder the account module derives from XDG_DATA_HOME, otherwise Load
        // finds nothing. Binary mode writes the bytes unchanged, which the broken file with its
        // control bytes relies on.
        const fs::path p = fs::path(m_home.path) / "Vantreth" / "Templates" / kindFolder / (name + ".txt");
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    // Encodes with the account module's own writer, so files written from it are in the form its
    // reader expects. Each character is narrowed to a char; the link test widens them again and
    // gets the same code back.
    std::string CodeOf(const SkillTemplate& t) {
        return Read<std::string>([&] {
            Array<char16_t> code;
            AcctTemplateSkillsToText(&t, &code);
            std::string s;
            for (u32 i = 0; i < code.Count() && code[i]; ++i) s.push_back(char(code[i]));
            return s;
        });
    }
    // Loads the kind's templates from disk and then searches by name from the beginning. On a hit
    // the cursor holds the template's id, otherwise the result is 0, the id that means "no
    // template". Files must therefore be written before this call, and callers check the id before
    // using it.
    u32 Load(u32 kind, const char16_t* name) {
        return Read<u32>([&] {
            AcctCliTemplatesLoad(kind);
            u32 cursor = 0;
            return AcctCliTemplateFind(kind, name, &cursor) ? cursor : 0u;
        });
    }

    // Makes a template that encodes and reads back: two attributes with ranks 9 and 4 and skills
    // in slots 0 and 5, the rest empty. The secondary is always set, but counts as used only when
    // slot 7 gets a skill of it; with useSecondary false the profession line shows the primary
    // alone.
    SkillTemplate Build(u32 primary, bool useSecondary) {
        SkillTemplate t{};
        t.primary = primary;
        t.secondary = SECONDARY;
        t.attributeCount = 2;
        t.attributeIds[0] = AttributeOf(primary);
        t.attributeValues[0] = 9;
        t.attributeIds[1] = AttributeOf(primary, t.attributeIds[0]);
        t.attributeValues[1] = 4;
        t.skills[0] = SkillOf(primary);
        t.skills[5] = SkillOf(primary, t.skills[0]);
        if (useSecondary) t.skills[7] = SkillOf(SECONDARY);
        return t;
    }

    InTestHome m_home{"templsummary"};
    TemplatesWorld m_world{};
    u32 m_listener = 0;
    std::vector<u32> m_frames;
};

// ---- Types, parts and the code button ----

TEST_F(TemplatesSummaryTest, TemplateZeroRemovesThePartAndTheCodeButton) {
    const SkillTemplate t = Build(PRIMARY, false);
    WriteFile("Skills", "Build", CodeOf(t));
    const u32 id = Load(ACCT_TEMPLATE_KIND_SKILLS, u"Build");
    // With id 0 the first message would show nothing, and the checks below would say nothing about
    // removing a part.
    ASSERT_NE(id, 0u);

    const u32 f = Summary(TEMPLATES_SUMMARY_CODE_BUTTON);
    EXPECT_EQ(Child(f, TEMPLATES_SUMMARY_CODE), 0u) << "no button while nothing is shown";
    Send(f, CTL_TEMPLSUMMARY_SET_TEMPLATE, id);
    EXPECT_NE(Child(f, TEMPLATES_SUMMARY_SKILLS), 0u);
    EXPECT_NE(Child(f, TEMPLATES_SUMMARY_CODE), 0u);
    // Without a title of its own the summary shows the template's name, passed as the literal
    // argument of text 8.
    EXPECT_EQ(Title(f), Coded([] { return TextMakeArgs(8, TEXT_ARG_STR1, u"Build", TEXT_ARG_END); }));
    EXPECT_EQ(State(f).type, u32{TEMPLATE_TYPE_SKILLS});

    // The shown template has a non-zero id here, so 0 really clears it. With a template handed
    // over directly the same message has no effect, as SwitchingTypesSwapsTheParts shows.
    Send(f, CTL_TEMPLSUMMARY_SET_TEMPLATE, 0);
    EXPECT_EQ(Child(f, TEMPLATES_SUMMARY_SKILLS), 0u);
    EXPECT_EQ(Child(f, TEMPLATES_SUMMARY_EQUIPMENT), 0u);
    EXPECT_EQ(Child(f, TEMPLATES_SUMMARY_CODE), 0u);
    EXPECT_EQ(Title(f), u"(none)");
    EXPECT_EQ(State(f).type, u32{TEMPLATE_TYPE_NONE});

    // Without the style there is never a button.
    const u32 plain = Summary(0);
    Send(plain, CTL_TEMPLSUMMARY_SET_TEMPLATE, id);
    EXPECT_NE(Child(plain, TEMPLATES_SUMMARY_SKILLS), 0u);
    EXPECT_EQ(Child(plain, TEMPLATES_SUMMARY_CODE), 0u);
}

// Each type has its own part under its own child id. Changing the type must remove the old part as
// well as create the new one, while the code button is there for both.
TEST_F(TemplatesSummaryTest, SwitchingTypesSwapsTheParts) {
    const u32 f = Summary(TEMPLATES_SUMMARY_CODE_BUTTON);
    SendSkills(f, Build(PRIMARY, false));
    const u32 skills = Child(f, TEMPLATES_SUMMARY_SKILLS);
    EXPECT_NE(skills, 0u);
    EquipmentTemplate e{};
    e.count = 1;
    // The fields are slot, item, number of upgrades, the three upgrades and the colour.
    e.items[0] = {3, 10, 0, {0, 0, 0}, 0};
    SendEquipment(f, e);
    EXPECT_EQ(Child(f, TEMPLATES_SUMMARY_SKILLS), 0u);
    EXPECT_NE(Child(f, TEMPLATES_SUMMARY_EQUIPMENT), 0u);
    EXPECT_NE(Child(f, TEMPLATES_SUMMARY_CODE), 0u);
    // A handed template is shown with index 0; 68 with 0 then changes nothing.
    Send(f, CTL_TEMPLSUMMARY_SET_TEMPLATE, 0);
    EXPECT_NE(Child(f, TEMPLATES_SUMMARY_EQUIPMENT), 0u);
}

// A part compares an incoming template with the one it shows and counts a build only when they
// differ. Other tests depend on this: to make a part read changed world answers, they must also
// change the template.
TEST_F(TemplatesSummaryTest, TheSameTemplateTwiceRebuildsNothing) {
    const u32 f = Summary(0);
    const SkillTemplate t = Build(PRIMARY, false);
    SendSkills(f, t);
    const u32 part = Child(f, TEMPLATES_SUMMARY_SKILLS);
    EXPECT_EQ(Read<u32>([&] { return TemplatesSummaryPartBuildsOf(part); }), 1u);
    SendSkills(f, t);
    // Goes straight to the part, past the summary, so the comparison has to hold in the part
    // itself.
    Send(part, CTL_TEMPLPART_SET_TEMPLATE, uptr(&t));
    EXPECT_EQ(Read<u32>([&] { return TemplatesSummaryPartBuildsOf(part); }), 1u);
    SkillTemplate other = t;
    // A single changed slot is enough for a rebuild. The search starts after the skill in slot 5,
    // so this one is new to the template.
    other.skills[3] = SkillOf(PRIMARY, t.skills[5]);
    SendSkills(f, other);
    // The handle from before is still the right one: a template of the same type is rebuilt inside
    // the existing part.
    EXPECT_EQ(Read<u32>([&] { return TemplatesSummaryPartBuildsOf(part); }), 2u);

    EquipmentTemplate e{};
    e.count = 1;
    e.items[0] = {3, 10, 0, {0, 0, 0}, 0};
    SendEquipment(f, e);
    const u32 equip = Child(f, TEMPLATES_SUMMARY_EQUIPMENT);
    SendEquipment(f, e);
    EXPECT_EQ(Read<u32>([&] { return TemplatesSummaryPartBuildsOf(equip); }), 1u);
}

// ---- Skill part ----

TEST_F(TemplatesSummaryTest, AttributesListFromLowestToHighest) {
    SkillTemplate t = Build(PRIMARY, false);
    // Three different attributes; the profession needs at least that many non-primary ones, or
    // AttributeOf reports a failure.
    const u32 a = AttributeOf(PRIMARY), b = AttributeOf(PRIMARY, a), c = AttributeOf(PRIMARY, b);
    t.attributeCount = 3;
    t.attributeIds[0] = a;
    t.attributeValues[0] = 3;
    t.attributeIds[1] = b;
    t.attributeValues[1] = 12;
    t.attributeIds[2] = c;
    t.attributeValues[2] = 8;
    const u32 f = Summary(0);
    SendSkills(f, t);
    const u32 line = Child(Child(f, TEMPLATES_SUMMARY_SKILLS), TEMPLATES_SKILLS_ATTRIBUTES);
    EXPECT_TRUE(Visible(line));
    // Builds one expected entry, the value and the attribute's name. It calls the text functions,
    // so it is used inside Coded, which runs it in the task.
    const auto entry = [](u32 value, u32 attribute) {
        return TextMakeArgs(47348, TEXT_ARG_NUM1, value, TEXT_ARG_CODED1,
                            TextMake(ConstAttribGetName(attribute)), TEXT_ARG_END);
    };
    EXPECT_EQ(MlText(line), Coded([&] {
                  // The template holds a = 3, b = 12, c = 8, so the expected order is 3 a, 8 c, 12
                  // b. Text 9 is the separator and stands between entries, not after the last one.
                  const TextWord* s = TextConcatCoded(TextConcat(entry(3, a), 9), entry(8, c));
                  return TextConcatCoded(TextConcat(s, 9), entry(12, b));
              }));

    // Equal values: in reverse template order. No attributes: the line is hidden.
    t.attributeValues[0] = t.attributeValues[1] = t.attributeValues[2] = 5;
    SendSkills(f, t);
    EXPECT_EQ(MlText(line), Coded([&] {
                  const TextWord* s = TextConcatCoded(TextConcat(entry(5, c), 9), entry(5, b));
                  return TextConcatCoded(TextConcat(s, 9), entry(5, a));
              }));
    // The three ids and values are still in the arrays; the count alone decides that there is
    // nothing to list.
    t.attributeCount = 0;
    SendSkills(f, t);
    EXPECT_FALSE(Visible(line));
}

// Skill 4 from WorldSkill is shown as itself on a map without the flag and as its counterpart 2
// when 0x40000 is set. Skills without such a counterpart, like the one in slot 0, stay the same on
// both.
TEST_F(TemplatesSummaryTest, SkillsShowTheVersionTheMapUses) {
    SkillTemplate t = Build(PRIMARY, false);
    t.skills[2] = 4;  // its variant is skill 2
    const u32 f = Summary(0);
    SendSkills(f, t);
    const u32 part = Child(f, TEMPLATES_SUMMARY_SKILLS);
    const auto shown = [&](u32 slot) {
        // The image children use the slot number, 0 to 7, as their id.
        const u32 image = Child(part, slot);
        return Read<u32>([&] { return GmCtlSkImageStateOf(image).skill; });
    };
    EXPECT_EQ(shown(2), 4u);
    EXPECT_EQ(shown(0), t.skills[0]);
    EXPECT_EQ(shown(1), 0u);
    // Changing the flag doesn't touch the images already built, and sending t again would be
    // dropped as the same template. The extra skill in slot 6 forces the rebuild that reads the
    // flag.
    g_w.mapFlags = 0x40000;
    SkillTemplate again = t;
    again.skills[6] = t.skills[0];  // a new template rebuilds the images
    SendSkills(f, again);
    EXPECT_EQ(shown(2), 2u);
    EXPECT_EQ(shown(0), t.skills[0]);
    // Tooltips on the skills, none on empty slots; the rank is the template's value of the skill's
    // attribute.
    EXPECT_TRUE(Read<bool>([&] { return FrameHasTooltip(FrameGetChild(part, 0)); }));
    EXPECT_FALSE(Read<bool>([&] { return FrameHasTooltip(FrameGetChild(part, 1)); }));
}

TEST_F(TemplatesSummaryTest, ProfessionLineMarksWhatDoesNotFitTheAgent) {
    const u32 f = Summary(0);
    // `uses` has a skill of SECONDARY in slot 7. `other` names the same secondary but has no skill
    // of it, so its line must leave the secondary out.
    const SkillTemplate uses = Build(PRIMARY, true), other = Build(OTHER, false);
    const auto line = [&] {
        return MlText(Child(Child(f, TEMPLATES_SUMMARY_SKILLS), TEMPLATES_SKILLS_PROFESSIONS));
    };
    const auto name = [](u32 p) { return TextMake(ConstCharGetProfessionName(p)); };

    // No compare agent: nothing is marked; a used secondary makes text 767.
    SendSkills(f, uses);
    EXPECT_EQ(line(), Coded([&] {
                  return TextMakeArgs(767, TEXT_ARG_CODED1, name(PRIMARY), TEXT_ARG_CODED2, name(SECONDARY),
                                      TEXT_ARG_END);
              }));
    // The controlled character may not take the secondary: it is marked.
    Deliver({183, ME, 1u << 2});
    Send(f, CTL_TEMPLSUMMARY_SET_AGENT, ME);
    EXPECT_EQ(line(), Coded([&] {
                  return TextMakeArgs(767, TEXT_ARG_CODED1, name(PRIMARY), TEXT_ARG_CODED2,
                                      TemplatesWarningMarkup(name(SECONDARY)), TEXT_ARG_END);
              }));
    // The bits change for the agent: the line follows.
    Deliver({183, ME, 1u << SECONDARY});
    EXPECT_EQ(line(), Coded([&] {
                  return TextMakeArgs(767, TEXT_ARG_CODED1, name(PRIMARY), TEXT_ARG_CODED2, name(SECONDARY),
                                      TEXT_ARG_END);
              }));
    // Another primary: the primary is marked, alone when the secondary is unused.
    SendSkills(f, other);
    EXPECT_EQ(line(), Coded([&] { return TemplatesWarningMarkup(name(OTHER)); }));
    // The markup as it stands.
    EXPECT_EQ(Coded([&] { return TemplatesWarningMarkup(TextMake(77)); }), Coded([] {
                  // The markup is three coded pieces in a row: the opening tag as a literal, the
                  // wrapped text untouched, and the closing tag. The wrapped text stays coded and
                  // isn't turned into a plain string.
                  const TextWord* s = TextMakeArgs(8, TEXT_ARG_STR1, u"<c=@Warning>", TEXT_ARG_END);
                  s = TextConcatCoded(s, TextMake(77));
                  return TextConcatCoded(s, TextMakeArgs(8, TEXT_ARG_STR1, u"</c>", TEXT_ARG_END));
              }));
}

TEST_F(TemplatesSummaryTest, ValuesPastTheTablesShowWithoutStopping) {
    // A template built from server data may hold what no table knows.
    SkillTemplate t{};
    t.primary = 13;
    t.attributeCount = 12;
    for (u32 i = 0; i < 12; ++i) {
        // Entry 0 is a real attribute, and entries 1 to 11 get the ids 61 to 71, which are past
        // the table. The line below must list the one known entry and drop the other eleven.
        t.attributeIds[i] = i == 0 ? AttributeOf(PRIMARY) : 60 + i;
        t.attributeValues[i] = 20;
    }
    t.skills[0] = 5000;
    t.skills[1] = SkillOf(PRIMARY);
    // Has to exist before the first template is sent, as the last check looks for the message
    // logged while the templates are handled.
    LogCapture log;
    const u32 f = Summary(TEMPLATES_SUMMARY_CODE_BUTTON);
    SendSkills(f, t);
    const u32 part = Child(f, TEMPLATES_SUMMARY_SKILLS);
    EXPECT_EQ(Read<u32>([&] { return GmCtlSkImageStateOf(FrameGetChild(part, 0)).skill; }), 0u);
    EXPECT_EQ(Read<u32>([&] { return GmCtlSkImageStateOf(FrameGetChild(part, 1)).skill; }), t.skills[1]);
    // Profession 13 has no name in the table, so text 3 takes its place.
    EXPECT_EQ(MlText(Child(part, TEMPLATES_SKILLS_PROFESSIONS)), Coded([] { return TextMake(3); }));
    EXPECT_EQ(MlText(Child(part, TEMPLATES_SKILLS_ATTRIBUTES)), Coded([&] {
                  return TextMakeArgs(47348, TEXT_ARG_NUM1, 20u, TEXT_ARG_CODED1,
                                      TextMake(ConstAttribGetName(t.attributeIds[0])), TEXT_ARG_END);
              }));
    // It would not read back as written: no code is offered for it.
    const u32 button = Child(f, TEMPLATES_SUMMARY_CODE);
    // The button exists, since a template is shown, but it is disabled. That differs from showing
    // nothing, where there is no button at all.
    EXPECT_FALSE(Read<bool>([&] { return FrameIsEnabled(button); }));
    // Compared with an agent whose profession from the server is past the table as well.
    Send(f, CTL_TEMPLSUMMARY_SET_AGENT, ODD_AGENT);
    EXPECT_EQ(MlText(Child(part, TEMPLATES_SKILLS_PROFESSIONS)), Coded([] { return TextMake(3); }));
    // The primary is valid again and differs from the agent's 13, so it is marked. The bad skill
    // and attributes are still in the template and must not disturb the line.
    t.primary = PRIMARY;
    SendSkills(f, t);
    EXPECT_EQ(MlText(Child(part, TEMPLATES_SKILLS_PROFESSIONS)),
              Coded([] { return TemplatesWarningMarkup(TextMake(ConstCharGetProfessionName(PRIMARY))); }));

    EquipmentTemplate e{};
    e.count = 9;  // past the seven items
    // The item id is past the table and the upgrade count of 7 is larger than the three upgrades
    // an entry can hold, so neither count may be used as a loop bound unchecked.
    e.items[0] = {3, 5000, 7, {1, 2, 3}, 1};
    SendEquipment(f, e);
    const u32 equip = Child(f, TEMPLATES_SUMMARY_EQUIPMENT);
    EXPECT_NE(equip, 0u);
    EXPECT_FALSE(Read<bool>([&] { return FrameIsEnabled(FrameGetChild(f, TEMPLATES_SUMMARY_CODE)); }));
    EXPECT_NE(log.All().find(u"not valid"), std::u16string::npos);
}

// ---- Equipment part ----

TEST_F(TemplatesSummaryTest, EquipmentRowsShowItemsAndUpgrades) {
    EquipmentTemplate e{};
    e.count = 4;
    // The slot picks the row: slot 3 goes to row 1 and slot 6 to row 4. Within a row the item's
    // child id is the row itself and its upgrades are row + 10, + 20 and + 30, so row 1 uses 1,
    // 11, 21 and 31.
    e.items[0] = {3, 20, 2, {30, 31, 0}, 5};
    e.items[1] = {7, 21, 0, {0, 0, 0}, 0};  // slot 7 is not shown
    e.items[2] = {4, 0, 1, {32, 0, 0}, 0};  // no PvP item: the row is hidden
    e.items[3] = {6, 22, 3, {33, 34, 35}, 13};
    const u32 f = Summary(0);
    // Another template first: what it showed must not stay in the rows the new one leaves out.
    EquipmentTemplate full{};
    full.count = 7;
    // The slots run 2, 3, 4, 5, 6, 2, 3, each with three upgrades, so rows that the next template
    // leaves empty have held images before.
    for (u32 i = 0; i < 7; ++i) full.items[i] = {2 + (i % 5), 40 + i, 3, {50, 51, 52}, 0};
    SendEquipment(f, full);
    SendEquipment(f, e);
    const u32 part = Child(f, TEMPLATES_SUMMARY_EQUIPMENT);
    struct Shown {
        bool visible;
        u32 extra, item, kind;
        bool operator==(const Shown&) const = default;
    };
    const auto at = [&](u32 id) {
        const u32 image = Child(part, id);
        return Read<Shown>([&] {
            const GmCtlItemImageState s = GmCtlItemImageStateOf(image);
            return Shown{FrameIsVisible(image), s.extra, s.item, s.kind};
        });
    };
    // The item's image carries the template's colour, here 5, as its extra value; the upgrade
    // images checked below carry 0 and not their item's colour.
    EXPECT_EQ(at(1), (Shown{true, 5, 20, GM_ITEMIMAGE_KIND_PVP_ITEM}));
    EXPECT_EQ(at(11), (Shown{true, 0, 30, GM_ITEMIMAGE_KIND_PVP_UPGRADE}));
    EXPECT_EQ(at(21), (Shown{true, 0, 31, GM_ITEMIMAGE_KIND_PVP_UPGRADE}));
    // The item has two upgrades, so the third image of its row is hidden, although the template
    // sent before had filled it.
    EXPECT_FALSE(at(31).visible);
    for (u32 row : {2u, 3u, 5u, 6u, 7u})
        for (u32 id : {row, row + 10, row + 20, row + 30}) EXPECT_FALSE(at(id).visible) << id;
    EXPECT_EQ(at(4), (Shown{true, 13, 22, GM_ITEMIMAGE_KIND_PVP_ITEM}));
    EXPECT_EQ(at(34), (Shown{true, 0, 35, GM_ITEMIMAGE_KIND_PVP_UPGRADE}));

    // Columns left to right, the upgrades below their item.
    Layout();
    const auto rect = [&](u32 id) {
        return Read<FrameRect>([&] { return FrameGetFrameRect(FrameGetChild(part, id)); });
    };
    // Rows 2 and 3 lie between these two by number but are hidden and take up no space, so row 4
    // sits one column width of 29.25 to the right of row 1.
    EXPECT_FLOAT_EQ(rect(4).left - rect(1).left, 29.25f);
    // Vertical positions grow upwards: the item's top is the larger value, and each upgrade starts
    // 36 below the one above it.
    EXPECT_FLOAT_EQ(rect(1).top - rect(11).top, 36.0f);
    EXPECT_FLOAT_EQ(rect(11).top - rect(21).top, 36.0f);
    EXPECT_FLOAT_EQ(rect(1).right - rect(1).left, 29.25f);
}

TEST_F(TemplatesSummaryTest, EquipmentProfessionLineByAgent) {
    EquipmentTemplate e{};
    e.count = 1;
    e.items[0] = {3, 20, 0, {0, 0, 0}, 0};
    const u32 f = Summary(0);
    const auto line = [&] {
        return Child(Child(f, TEMPLATES_SUMMARY_EQUIPMENT), TEMPLATES_EQUIP_PROFESSION);
    };
    // Items that name no profession: no line.
    SendEquipment(f, e);
    EXPECT_FALSE(Visible(line()));
    // The controlled character is no PvP character: equipment templates never apply, no line.
    g_w.itemProfession = OTHER;
    // Changing the colour makes the template differ from the one shown. Without it the part would
    // skip the message and not ask for the item's profession again.
    e.items[0].colour = 2;
    SendEquipment(f, e);
    EXPECT_FALSE(Visible(line()));
    // A hero of another profession: the item's profession in the warning markup.
    Send(f, CTL_TEMPLSUMMARY_SET_AGENT, HERO_AGENT);
    EXPECT_TRUE(Visible(line()));
    EXPECT_EQ(MlText(line()),
              Coded([] { return TemplatesWarningMarkup(TextMake(ConstCharGetProfessionName(OTHER))); }));
    // Now equal to the hero's primary 3, so the plain name is expected. The new colour again
    // forces the rebuild.
    g_w.itemProfession = PRIMARY;
    e.items[0].colour = 3;
    SendEquipment(f, e);
    EXPECT_EQ(MlText(line()), Coded([] { return TextMake(ConstCharGetProfessionName(PRIMARY)); }));
}

// ---- Titles, stored templates and read results ----

TEST_F(TemplatesSummaryTest, ReadResultsShowTheirTexts) {
    // Results 0 and 2 have texts of their own; 1, 3 and the unknown 99 share 47350, so a result
    // outside the known ones still gives a text.
    for (u32 r : {0u, 1u, 2u, 3u, 99u}) {
        const u32 want = r == 0 ? 47349u : r == 2 ? 47351u : 47350u;
        EXPECT_EQ(TemplatesSummaryReadErrorText(r), want) << r;
    }
    WriteFile("Skills", "Broken", "not a code at all \x01\xff");
    WriteFile("Skills", "Gone", CodeOf(Build(PRIMARY, false)));
    const u32 broken = Load(ACCT_TEMPLATE_KIND_SKILLS, u"Broken");
    // This loads the folder a second time. The id in `broken` from the first load is used
    // afterwards, so it must survive a reload.
    const u32 gone = Load(ACCT_TEMPLATE_KIND_SKILLS, u"Gone");
    ASSERT_NE(broken, 0u);
    ASSERT_NE(gone, 0u);
    // The file is deleted after loading: the account module still has the record and its id, but
    // reading the contents fails. Removed earlier, the template wouldn't be found at all and the
    // id would be 0.
    fs::remove(fs::path(m_home.path) / "Vantreth" / "Templates" / "Skills" / "Gone.txt");

    const u32 f = Summary(TEMPLATES_SUMMARY_CODE_BUTTON);
    const auto error = [&] { return MlText(Child(f, TEMPLATES_SUMMARY_ERROR)); };
    Send(f, CTL_TEMPLSUMMARY_SET_TEMPLATE, broken);
    EXPECT_EQ(error(), Coded([] { return TextMake(47349); }));
    // The title comes from the record and not from the contents, so it shows even when the code
    // can't be read.
    EXPECT_EQ(Title(f), Coded([] { return TextMakeArgs(8, TEXT_ARG_STR1, u"Broken", TEXT_ARG_END); }));
    EXPECT_EQ(Child(f, TEMPLATES_SUMMARY_SKILLS), 0u);
    EXPECT_EQ(Child(f, TEMPLATES_SUMMARY_CODE), 0u);
    Send(f, CTL_TEMPLSUMMARY_SET_TEMPLATE, gone);
    EXPECT_EQ(error(), Coded([] { return TextMake(47351); }));
    // A template that reads: the error text goes.
    SendSkills(f, Build(PRIMARY, false));
    EXPECT_EQ(error(), u"(none)");
}

// The title is chosen at each refresh: a coded title first, then the literal one, then the
// template's name. The second half covers the refresh caused by saving to disk.
TEST_F(TemplatesSummaryTest, TitlesAndChangesOnDisk) {
    WriteFile("Skills", "Mine", CodeOf(Build(PRIMARY, false)));
    const u32 id = Load(ACCT_TEMPLATE_KIND_SKILLS, u"Mine");
    ASSERT_NE(id, 0u);
    const u32 f = Summary(0);
    Send(f, CTL_TEMPLSUMMARY_SET_TEMPLATE, id);
    const u32 before = State(f).refreshes;
    // The literal title counts from the next refresh on; a coded title wins over both.
    Send(f, CTL_TEMPLSUMMARY_SET_TITLE, uptr(u"Literal"));
    EXPECT_EQ(Title(f), Coded([] { return TextMakeArgs(8, TEXT_ARG_STR1, u"Mine", TEXT_ARG_END); }));
    Send(f, CTL_TEMPLSUMMARY_SET_AGENT, ME);
    EXPECT_EQ(Title(f), Coded([] { return TextMakeArgs(8, TEXT_ARG_STR1, u"Literal", TEXT_ARG_END); }));
    // Kept in a local, so the pointer sent below stays valid for both messages.
    const std::u16string coded = Coded([] { return TextMake(58904); });
    Send(f, CTL_TEMPLSUMMARY_SET_CODED_TITLE, uptr(coded.c_str()));
    EXPECT_EQ(Title(f), coded);
    const u32 refreshes = State(f).refreshes;
    Send(f, CTL_TEMPLSUMMARY_SET_CODED_TITLE, uptr(coded.c_str()));
    EXPECT_EQ(State(f).refreshes, refreshes) << "the same coded title changes nothing";
    // Null takes the coded title away. The literal set earlier was kept underneath and shows
    // again.
    Send(f, CTL_TEMPLSUMMARY_SET_CODED_TITLE, 0);
    EXPECT_EQ(Title(f), Coded([] { return TextMakeArgs(8, TEXT_ARG_STR1, u"Literal", TEXT_ARG_END); }));
    EXPECT_GT(refreshes, before);

    // Saving over the template refreshes summaries showing it, and only those.
    const u32 other = Summary(0);
    // This summary was handed its template directly and has no template id, so a change on disk
    // doesn't concern it.
    SendSkills(other, Build(PRIMARY, false));
    const u32 otherRefreshes = State(other).refreshes;
    const u32 mine = State(f).refreshes;
    const SkillTemplate changed = Build(OTHER, false);
    InTask([&] {
        u32 result = 0;
        EXPECT_TRUE(AcctCliTemplateSaveSkills(0, u"Mine", &changed, &result));
    });
    // Exactly one more: the save must not refresh the summary twice.
    EXPECT_EQ(State(f).refreshes, mine + 1);
    EXPECT_EQ(State(other).refreshes, otherRefreshes);
    // The agent is still ME from above with primary 3, and the saved template has primary 4, so
    // the new contents show up with the markup.
    EXPECT_EQ(MlText(Child(Child(f, TEMPLATES_SUMMARY_SKILLS), TEMPLATES_SKILLS_PROFESSIONS)),
              Coded([] { return TemplatesWarningMarkup(TextMake(ConstCharGetProfessionName(OTHER))); }));
}

TEST_F(TemplatesSummaryTest, ARemovedTemplateIsNoLongerShown) {
    WriteFile("Skills", "Old", CodeOf(Build(PRIMARY, false)));
    const u32 id = Load(ACCT_TEMPLATE_KIND_SKILLS, u"Old");
    ASSERT_NE(id, 0u);
    const u32 f = Summary(TEMPLATES_SUMMARY_CODE_BUTTON);
    Send(f, CTL_TEMPLSUMMARY_SET_TEMPLATE, id);
    InTask([&] {
        u32 result = 0;
        // Deleted while it is on show. The test sends the summary nothing, so it has to drop the
        // id, the part and the button on its own.
        EXPECT_TRUE(AcctCliTemplateDelete(id, &result));
    });
    EXPECT_EQ(State(f).templateId, 0u);
    EXPECT_EQ(Child(f, TEMPLATES_SUMMARY_SKILLS), 0u);
    EXPECT_EQ(Child(f, TEMPLATES_SUMMARY_CODE), 0u);
    // Later refreshes read nothing of the dead record.
    Send(f, CTL_TEMPLSUMMARY_SET_AGENT, ME);
    EXPECT_EQ(Title(f), u"(none)");
}

// ---- Link ----

TEST_F(TemplatesSummaryTest, TheCodeButtonLinksTheShownTemplate) {
    const SkillTemplate t = Build(PRIMARY, true);
    const u32 f = Summary(TEMPLATES_SUMMARY_CODE_BUTTON);
    SendSkills(f, t);
    const u32 button = Child(f, TEMPLATES_SUMMARY_CODE);
    EXPECT_TRUE(Read<bool>([&] { return FrameIsEnabled(button); }));
    // Sends the parent the same notification a press of the button gives, without any mouse input.
    InTask([&] { FrameNotifyParent(button, FRAME_NOTIFY_ACTIVATED, 0, 0); });
    // Stops the test here if no link arrived, as the lines below index the list.
    ASSERT_EQ(g_w.links.size(), 1u);
    // No agent was set on this summary, so the record carries 0.
    EXPECT_EQ(g_w.links[0].first, 0u);
    EXPECT_EQ(g_w.links[0].second, u32{TEMPLATE_TYPE_SKILLS});
    const std::string code = CodeOf(t);
    EXPECT_EQ(g_w.linkCodes[0], std::u16string(code.begin(), code.end()));
    // No title: empty, not missing.
    EXPECT_EQ(g_w.linkTitles[0], u"");

    EquipmentTemplate e{};
    e.count = 1;
    e.items[0] = {3, 20, 1, {30, 0, 0}, 2};
    SendEquipment(f, e);
    InTask(
        [&] { FrameNotifyParent(FrameGetChild(f, TEMPLATES_SUMMARY_CODE), FRAME_NOTIFY_ACTIVATED, 0, 0); });
    ASSERT_EQ(g_w.links.size(), 2u);
    EXPECT_EQ(g_w.links[1].second, u32{TEMPLATE_TYPE_EQUIPMENT});
    const std::u16string want = Read<std::u16string>([&] {
        Array<char16_t> a;
        AcctTemplateEquipmentToText(&e, &a);
        return Words(a);
    });
    EXPECT_EQ(g_w.linkCodes[1], want);

    // A template the code's reader would refuse is never encoded, even when the button is pressed.
    SkillTemplate bad = t;
    bad.skills[4] = 5000;
    SendSkills(f, bad);
    EXPECT_FALSE(Read<bool>([&] { return FrameIsEnabled(FrameGetChild(f, TEMPLATES_SUMMARY_CODE)); }));
    InTask(
        [&] { FrameNotifyParent(FrameGetChild(f, TEMPLATES_SUMMARY_CODE), FRAME_NOTIFY_ACTIVATED, 0, 0); });
    EXPECT_EQ(g_w.links.size(), 2u);
}

// ---- Layout, measure and the tooltip ----

TEST_F(TemplatesSummaryTest, PassiveSummariesMeasureTheirPart) {
    EquipmentTemplate e{};
    e.count = 1;
    e.items[0] = {3, 20, 0, {0, 0, 0}, 0};
    const u32 passive = Summary(TEMPLATES_SUMMARY_PASSIVE);
    SendEquipment(passive, e);
    // A passive equipment summary has a width of its own: 400, whether 150 or 900 is offered. With
    // 0 offered at least that much is expected.
    EXPECT_GE(Measure(passive, 0).first, 400.0f);
    EXPECT_FLOAT_EQ(Measure(passive, 150).first, 400.0f);
    EXPECT_FLOAT_EQ(Measure(passive, 900).first, 400.0f);

    const u32 active = Summary(0);
    SendEquipment(active, e);
    EXPECT_FLOAT_EQ(Measure(active, 150).first, 150.0f) << "an active summary takes the offered width";

    // A passive skill part: cells of 32, eight of them.
    const u32 skills = Summary(TEMPLATES_SUMMARY_PASSIVE);
    SendSkills(skills, Build(PRIMARY, false));
    EXPECT_FLOAT_EQ(Measure(skills, 900).first, Measure(Child(skills, TEMPLATES_SUMMARY_SKILLS), 900).first);
    // Skills behave differently from equipment: an offer smaller than the eight cells is taken as
    // the width.
    EXPECT_FLOAT_EQ(Measure(skills, 100).first, 100.0f);
    // 8 cells of 32 make 256, the least the part asks for when there is room.
    EXPECT_GE(Measure(Child(skills, TEMPLATES_SUMMARY_SKILLS), 900).first, 256.0f);
    // Passive: no mouse input, no skill tooltips.
    EXPECT_FALSE(Read<bool>(
        [&] { return FrameHasTooltip(FrameGetChild(FrameGetChild(skills, TEMPLATES_SUMMARY_SKILLS), 0)); }));
}

TEST_F(TemplatesSummaryTest, LayoutStacksTitlePartAndButton) {
    WriteFile("Skills", "Stack", CodeOf(Build(PRIMARY, false)));
    const u32 id = Load(ACCT_TEMPLATE_KIND_SKILLS, u"Stack");
    // The width of 320 gives round numbers below: an eighth of it is 40, the side of a skill
    // image.
    const u32 f = Summary(TEMPLATES_SUMMARY_CODE_BUTTON, 320);
    Send(f, CTL_TEMPLSUMMARY_SET_TEMPLATE, id);
    Layout();
    const auto rect = [&](u32 child) {
        return Read<FrameRect>([&] { return FrameGetFrameRect(FrameGetChild(f, child)); });
    };
    const FrameRect title = rect(TEMPLATES_SUMMARY_TITLE), part = rect(TEMPLATES_SUMMARY_SKILLS),
                    button = rect(TEMPLATES_SUMMARY_CODE);
    // With positions growing upwards, the gap between two stacked children is the upper one's
    // bottom minus the lower one's top.
    EXPECT_FLOAT_EQ(title.bottom - part.top, 2.0f);
    const float half = Read<float>([&] { return FrameGetTextHeight(f) * 0.5f; });
    EXPECT_FLOAT_EQ(part.bottom - button.top, half) << "no error text: one gap only";
    EXPECT_FLOAT_EQ(part.right - part.left, 320.0f);
    // The skill images: eight squares an eighth of the width wide.
    const u32 skillPart = Child(f, TEMPLATES_SUMMARY_SKILLS);
    const FrameRect image = Read<FrameRect>([&] { return FrameGetFrameRect(FrameGetChild(skillPart, 7)); });
    EXPECT_FLOAT_EQ(image.right - image.left, 40.0f);
    EXPECT_FLOAT_EQ(image.top - image.bottom, 40.0f);
    // The measured height is the stack's.
    const auto size = Measure(f, 320);
    // Measured at the same 320 the summary was laid out with, since the images' height follows
    // from the width. The sum includes the gap of 2 and the half line above the button.
    EXPECT_FLOAT_EQ(size.second, title.top - button.bottom);
}

TEST_F(TemplatesSummaryTest, TheTooltipIsAPassiveSummaryOfTheTemplate) {
    EquipmentTemplate e{};
    e.count = 1;
    e.items[0] = {3, 20, 0, {0, 0, 0}, 0};
    const std::string code = Read<std::string>([&] {
        Array<char16_t> a;
        AcctTemplateEquipmentToText(&e, &a);
        std::string s;
        for (u32 i = 0; i < a.Count() && a[i]; ++i) s.push_back(char(a[i]));
        return s;
    });
    WriteFile("Equipment", "Gear", code);
    const u32 id = Load(ACCT_TEMPLATE_KIND_EQUIPMENT, u"Gear");
    ASSERT_NE(id, 0u);
    u32 tip = 0;
    InTask([&] {
        // This record lives only until the task ends, so the tooltip has to take the id and the
        // agent while it is being created. The state read below shows that both arrived.
        const TemplatesTipCreate r = {id, HERO_AGENT};
        tip = FrameCreate(0, 0, 300, TemplatesTipProc, uptr(&r), nullptr);
    });
    m_frames.push_back(tip);
    const u32 summary = Child(tip, 0);
    ASSERT_NE(summary, 0u);
    // Asking with all bits set returns the whole style, and the mask keeps the low 12 bits, the
    // ones compared here.
    EXPECT_EQ(Read<u32>([&] { return FrameTestStyle(summary, 0xFFFFFFFFu) & 0xFFFu; }), 0xA80u);
    const TemplatesSummaryState s = State(summary);
    EXPECT_EQ(s.templateId, id);
    EXPECT_EQ(s.agent, u32{HERO_AGENT});
    EXPECT_EQ(s.type, u32{TEMPLATE_TYPE_EQUIPMENT});
    EXPECT_EQ(Child(summary, TEMPLATES_SUMMARY_CODE), 0u);
    const auto tipSize = Measure(tip, 0);
    // The tooltip is offered no width and must still be at least as wide as the 400 of the
    // equipment summary inside it.
    EXPECT_GE(tipSize.first, 400.0f);
}

}  // namespace templates_summary_test
