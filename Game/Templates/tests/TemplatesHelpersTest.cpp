// The helpers that need no client module: kind and profession texts, the skill-version rules on the
// maps the test names, and the bound check against the account module's writer and reader.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Base/rtl/tests/LogCapture.h"
#include "Game/Templates/TemplatesHelpers.h"
#include "Text/ConstChar.h"
#include "Text/ConstSkill.h"

namespace templates_helpers_test {

// Skill 2 of the real table made a variant whose base is skill 4; skill 4 has skill 2 as its variant.
ConstSkill g_variant, g_base;
u32 g_mapFlags = 0, g_mapType = 0, g_mapId = 0;

const ConstSkill* FakeSkill(u32 id) {
    if (id == 2) return &g_variant;
    if (id == 4) return &g_base;
    return ConstSkillFind(id);
}

class TemplatesVersionTest : public testing::Test {
protected:
    void SetUp() override {
        g_variant = *ConstSkillGet(2);
        g_variant.flags |= 0x400000;
        g_variant.counterpartSkill = 4;
        g_base = *ConstSkillGet(4);
        g_base.flags &= ~0x400000u;
        g_base.counterpartSkill = 2;
        g_mapFlags = g_mapType = g_mapId = 0;
        m_world = TemplatesWorldNow();
        m_world.skill = FakeSkill;
        m_world.mapFlags = [] { return g_mapFlags; };
        m_world.mapType = [] { return g_mapType; };
        m_world.mapId = [] { return g_mapId; };
        TemplatesSetWorldForTest(&m_world);
    }
    void TearDown() override { TemplatesSetWorldForTest(nullptr); }
    TemplatesWorld m_world{};
};

TEST(TemplatesTextTest, KindAndProfessionNames) {
    EXPECT_EQ(TemplatesKindText(0, TEMPLATE_TYPE_SKILLS), 54246u);
    EXPECT_EQ(TemplatesKindText(0, TEMPLATE_TYPE_EQUIPMENT), 54245u);
    // Professions are server state: none and anything past the table name no profession.
    for (u32 p : {0u, 11u, 12u, 0xFFFFFFFFu}) EXPECT_EQ(TemplatesProfessionName(p), 3u) << p;
    for (u32 p : {1u, 10u}) EXPECT_EQ(TemplatesProfessionName(p), ConstCharGetProfessionName(p)) << p;
}

TEST(TemplatesTextTest, TemplateSlotsAreTwoToEight) {
    for (u32 slot = 0; slot < 12; ++slot)
        EXPECT_EQ(TemplatesIsTemplateSlot(slot), slot >= 2 && slot <= 8) << slot;
}

TEST_F(TemplatesVersionTest, BaseVersionTakesTheOtherOfAVariantThenTheSuccessor) {
    const std::pair<u32, u32> cases[] = {
        {2, 4},        // variant -> base
        {4, 4},        // base stays
        {3068, 411},   // retired skill
        {411, 411},    //
        {0, 0},        // empty slot
        {3410, 3410},  // past the table: left for the bound check
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(TemplatesSkillBaseVersion(in), out) << in;
}

TEST_F(TemplatesVersionTest, DisplayVersionOnlyOnVariantMaps) {
    struct Case {
        u32 flags, type, map, skill, shown;
    } cases[] = {
        {0, 0, 796, 4, 4},             // an ordinary map shows what the template holds
        {0, 0, 796, 411, 411},         //
        {0x40000, 0, 0, 4, 2},         // flag: the base shows its variant
        {0x40000, 0, 0, 2, 2},         // a variant stays
        {0, 4, 0, 4, 2},               // map type 4 likewise
        {0x40000, 0, 0, 411, 411},     // the successor turns back only where variants are used
        {0x40000, 0, 796, 411, 3068},  //
        {0, 4, 830, 411, 3068},        //
        {0x40000, 0, 796, 0, 0},       //
    };
    for (const Case& c : cases) {
        g_mapFlags = c.flags;
        g_mapType = c.type;
        g_mapId = c.map;
        EXPECT_EQ(TemplatesSkillDisplayVersion(c.skill), c.shown)
            << std::hex << c.flags << std::dec << " type " << c.type << " map " << c.map << " skill "
            << c.skill;
    }
}

// ---- Bound check ----

// A skill of the profession that templates allow, after `after`; one they do not (of the profession
// or common to all).
u32 TemplateSkill(u32 profession, u32 after = 0) {
    for (u32 id = after + 1; id < CONST_SKILL_COUNT; ++id) {
        const ConstSkill* s = ConstSkillGet(id);
        if (s->profession == profession && s->availability == 1) return id;
    }
    ADD_FAILURE() << "no skill of profession " << profession;
    return 0;
}
u32 SkillNotInTemplates(u32 profession) {
    for (u32 id = 1; id < CONST_SKILL_COUNT; ++id) {
        const ConstSkill* s = ConstSkillGet(id);
        if ((s->profession == profession || s->profession == 0) && s->availability != 1) return id;
    }
    ADD_FAILURE() << "no refused skill of profession " << profession;
    return 0;
}
// An attribute of the profession that is not its primary one, and one of another profession.
u32 Attribute(u32 profession, bool own) {
    for (u32 id = 0; id < CONST_ATTRIB_COUNT; ++id) {
        const ConstAttrib* a = ConstAttribGet(id);
        if (a->profession == 11 || a->primary) continue;
        if ((a->profession == profession) == own) return id;
    }
    ADD_FAILURE() << "no attribute";
    return 0;
}

SkillTemplate ValidSkills() {
    SkillTemplate t{};
    t.primary = 3;
    t.attributeCount = 1;
    t.attributeIds[0] = Attribute(3, true);
    t.attributeValues[0] = 12;
    t.skills[0] = TemplateSkill(3);
    t.skills[7] = TemplateSkill(3, t.skills[0]);
    return t;
}

EquipmentTemplate ValidEquipment() {
    EquipmentTemplate t{};
    t.count = 2;
    t.items[0] = {7, 339, 3, {389, 0, 12}, 13};
    t.items[1] = {2, 0, 1, {5, 0, 0}, 0};
    return t;
}

u32 LevelTwoLines(const LogCapture&) {
    u32 n = 0;
    for (const LogCapture::Line& l : LogCapture::s_lines) n += l.level == 2;
    return n;
}

TEST(TemplatesBoundCheckTest, SkillTemplatesWithinWriterAndReader) {
    {
        LogCapture log;
        const SkillTemplate t = ValidSkills();
        EXPECT_TRUE(TemplatesBoundCheckSkills(&t));
        EXPECT_EQ(LevelTwoLines(log), 0u);
    }
    const u32 refused = SkillNotInTemplates(3), foreignAttribute = Attribute(3, false);
    struct Case {
        const char* what;
        std::function<void(SkillTemplate&)> change;
    } cases[] = {
        // The writer's preconditions.
        {"primary 11", [](SkillTemplate& t) { t.primary = 11; }},
        {"secondary 11", [](SkillTemplate& t) { t.secondary = 11; }},
        {"12 attributes", [](SkillTemplate& t) { t.attributeCount = 12; }},
        {"attribute 51", [](SkillTemplate& t) { t.attributeIds[0] = 51; }},
        {"value 13", [](SkillTemplate& t) { t.attributeValues[0] = 13; }},
        {"skill 3410", [](SkillTemplate& t) { t.skills[3] = 3410; }},
        // Written, but the reader refuses the code.
        {"skill not allowed in templates", [&](SkillTemplate& t) { t.skills[3] = refused; }},
        {"primary 0", [](SkillTemplate& t) { t.primary = 0; }},
        {"attribute of another profession", [&](SkillTemplate& t) { t.attributeIds[0] = foreignAttribute; }},
    };
    for (const Case& c : cases) {
        LogCapture log;
        SkillTemplate t = ValidSkills();
        c.change(t);
        EXPECT_FALSE(TemplatesBoundCheckSkills(&t)) << c.what;
        EXPECT_EQ(LevelTwoLines(log), 1u) << c.what;
    }
}

TEST(TemplatesBoundCheckTest, EquipmentTemplatesWithinTheReadersRanges) {
    {
        LogCapture log;
        const EquipmentTemplate t = ValidEquipment();
        EXPECT_TRUE(TemplatesBoundCheckEquipment(&t));
        EXPECT_EQ(LevelTwoLines(log), 0u);
        const EquipmentTemplate empty{};
        EXPECT_TRUE(TemplatesBoundCheckEquipment(&empty));
    }
    struct Case {
        const char* what;
        std::function<void(EquipmentTemplate&)> change;
    } cases[] = {
        {"8 items", [](EquipmentTemplate& t) { t.count = 8; }},
        {"slot 8", [](EquipmentTemplate& t) { t.items[1].slot = 8; }},
        {"item 340", [](EquipmentTemplate& t) { t.items[0].item = 340; }},
        {"4 upgrades", [](EquipmentTemplate& t) { t.items[0].upgradeCount = 4; }},
        {"upgrade 390", [](EquipmentTemplate& t) { t.items[1].upgrades[0] = 390; }},
        {"colour 1", [](EquipmentTemplate& t) { t.items[0].colour = 1; }},
        {"colour 14", [](EquipmentTemplate& t) { t.items[0].colour = 14; }},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EquipmentTemplate t = ValidEquipment();
        c.change(t);
        EXPECT_FALSE(TemplatesBoundCheckEquipment(&t)) << c.what;
        EXPECT_EQ(LevelTwoLines(log), 1u) << c.what;
    }
    // Upgrades past the count are not part of the template.
    EquipmentTemplate t = ValidEquipment();
    t.items[1].upgrades[2] = 9999;
    EXPECT_TRUE(TemplatesBoundCheckEquipment(&t));
}

// A template that passes encodes to a code that reads back equal.
TEST(TemplatesBoundCheckTest, PassingTemplatesReadBackAsWritten) {
    const SkillTemplate s = ValidSkills();
    ASSERT_TRUE(TemplatesBoundCheckSkills(&s));
    Array<char16_t> code;
    AcctTemplateSkillsToText(&s, &code);
    SkillTemplate back{};
    u32 result = 0;
    ASSERT_TRUE(AcctTemplateTextToSkills(code.Data(), &back, &result));
    EXPECT_EQ(0, std::memcmp(&back, &s, sizeof s));
    const EquipmentTemplate e = ValidEquipment();
    ASSERT_TRUE(TemplatesBoundCheckEquipment(&e));
    AcctTemplateEquipmentToText(&e, &code);
    EquipmentTemplate eback{};
    ASSERT_TRUE(AcctTemplateTextToEquipment(code.Data(), &eback, &result));
    EXPECT_EQ(0, std::memcmp(&eback, &e, sizeof e));
}

}  // namespace templates_helpers_test
