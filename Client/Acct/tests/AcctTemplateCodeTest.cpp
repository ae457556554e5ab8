// Template codes: the bit layouts against hand-packed bits, the six-bit text, and codes from outside
// (other players, chat links, files) with every flaw giving an invalid result.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Acct/AcctCliApi.h"
#include "Client/Acct/tests/AcctTestTemplates.h"
#include "Os/OsStr.h"
#include "Text/ConstChar.h"
#include "Text/ConstSkill.h"

namespace {

// A skill usable on a bar (availability 1) of that profession; 0 when there is none.
u32 SkillOf(u32 profession) {
    // Ids start at 1 because skill 0 stands for an empty slot, which leaves 0 free to mean none.
    // The lowest matching id is returned, so the tests name no particular skill and follow the
    // skill table if it changes.
    for (u32 id = 1; id < CONST_SKILL_COUNT; ++id) {
        const ConstSkill* s = ConstSkillGet(id);
        if (s->availability == 1 && s->profession == profession) return id;
    }
    return 0;
}

// The same scan with the availability left to the caller: the rule tests ask for 0, 2 and 3, the
// values that SkillOf passes over, to get a skill that must be refused on a bar.
u32 SkillWithAvailability(u32 availability, u32 profession) {
    for (u32 id = 1; id < CONST_SKILL_COUNT; ++id) {
        const ConstSkill* s = ConstSkillGet(id);
        if (s->availability == availability && s->profession == profession) return id;
    }
    return 0;
}

// An attribute of the profession, marked primary or not; 51 when there is none.
u32 AttributeOf(u32 profession, bool primary) {
    // Unlike skills, attributes begin at id 0, so 0 cannot mean none here and callers have to
    // compare with CONST_ATTRIB_NONE before they use the id.
    for (u32 id = 0; id < CONST_ATTRIB_COUNT; ++id) {
        const ConstAttrib* a = ConstAttribGet(id);
        if (a->profession == profession && (a->primary != 0) == primary) return id;
    }
    return CONST_ATTRIB_NONE;
}

// The bytes that the writer under test produces, without the text step. The flush has to come
// before the copy, since a template seldom ends on a byte boundary: the smallest one has 94 bits,
// which leaves the twelfth byte two bits short.
std::vector<u8> Bits(const AcctSkillTemplate& t) {
    Array<u8> bits;
    BitWriter w;
    BitWriterInit(&w, &bits);
    AcctTemplateWriteSkills(&w, &t);
    BitWriterFlush(&w);
    return {bits.begin(), bits.end()};
}

// Six bits become one character, lowest bits first. The array holds no terminator here, unlike the
// output of AcctTemplateSkillsToText, so its whole range is the string.
std::string Text(const std::vector<u8>& bytes) {
    Array<u8> bits;
    bits.Append(bytes.data(), u32(bytes.size()));
    Array<char> text;
    AcctTemplateBitsToText(bits, &text);
    return {text.begin(), text.end()};
}

// Widens char by char, which is right only for ASCII; the code alphabet stays within it.
std::u16string Wide(const std::string& s) {
    return {s.begin(), s.end()};
}

// Fields packed least significant bit first.
struct Packer {
    // The tests' own packing, independent of BitWriter, so that an error in the writer cannot hide
    // in the expected bytes.
    std::vector<u8> bytes;
    u32 bit = 0;
    // Appends the low `width` bits of the value at the running position and returns itself for
    // chaining; higher bits are dropped. After Put(4, 14).Put(4, 0).Put(2, 0) the position is 10,
    // so Put(4, 1) sets bit 2 of byte 1 and the bytes are 0x0E, 0x04.
    Packer& Put(u32 width, u32 value) {
        for (u32 i = 0; i < width; ++i, ++bit) {
            // A byte is added only when a bit falls into it, so zero fields still lengthen the
            // vector and the unused top bits of the last byte stay 0, as a comparison with the
            // writer's output needs.
            if (bit / 8 >= bytes.size()) bytes.push_back(0);
            if (value >> i & 1) bytes[bit / 8] |= u8(1 << bit % 8);
        }
        return *this;
    }
    // The text step is the module's own, so codes made here check the bit layout and the readers,
    // while the alphabet is pinned by the literal codes in the tests.
    std::u16string Code() const { return Wide(Text(bytes)); }
};

TEST(AcctTemplateCode, TheSmallestSkillTemplateIsTwelveBytesAndSixteenCharacters) {
    const AcctSkillTemplate t = SkillTemplate(1);
    const std::vector<u8> bits = Bits(t);
    // Header 14 fills the low half of byte 0 and version 0 the high half; after two zero bits,
    // primary 1 starts at bit 10, which gives 0x04. The rest is zero: 30 bits of head and eight
    // skills of 8 bits make 94 bits, rounded up to 12 bytes.
    EXPECT_EQ(bits, (std::vector<u8>{0x0E, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The first six bits of 0x0E are 14, the letter O. The next six take two zero bits from byte 0
    // and four from byte 1, which makes 16, the letter Q. Twelve bytes are exactly sixteen
    // characters.
    EXPECT_EQ(Text(bits), "OQAAAAAAAAAAAAAA");

    AcctSkillTemplate back;
    // Filled with a non-zero pattern so that the later memcmp fails if the reader leaves a field
    // unwritten, including the unused attribute entries.
    std::memset(&back, 0xCC, sizeof back);
    u32 result = 99;
    EXPECT_TRUE(AcctTemplateTextToSkills(u"OQAAAAAAAAAAAAAA", &back, &result));
    EXPECT_EQ(result, ACCT_TEMPLATE_DONE);
    EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);

    Array<char16_t> text;
    // An element already in the array shows that the output replaces the old content instead of
    // being appended to it.
    text.Push(u'x');
    AcctTemplateSkillsToText(&t, &text);
    EXPECT_EQ(std::u16string(text.Data()), u"OQAAAAAAAAAAAAAA");
    // Sixteen characters and the terminator, which the count includes.
    EXPECT_EQ(text.Count(), 17u);
}

TEST(AcctTemplateCode, WidthCodesAreTheNarrowestThatHoldTheValues) {
    // A full template: attribute ids up to 50 take a = 2 (6 bits), a skill id of 3409 s = 4 (12 bits).
    const u32 attribute = AttributeOf(2, false), primary = AttributeOf(2, true);
    const u32 skill = SkillOf(2);
    ASSERT_NE(attribute, CONST_ATTRIB_NONE);
    ASSERT_NE(skill, 0u);
    AcctSkillTemplate t = SkillTemplate(2);
    t.attributeCount = 2;
    t.attributeIds[0] = attribute;
    t.attributeValues[0] = 12;
    t.attributeIds[1] = primary;
    t.attributeValues[1] = 3;
    t.skills[0] = skill;
    t.skills[7] = skill;

    // One width code serves all attribute ids of the template, so the largest decides it.
    const u32 attribMax = std::max(attribute, primary);
    // The field is a + 4 bits wide, and 31 minus the leading zeros is the index of the highest set
    // bit. For 50 that index is 5, so a = 2 and the width 6. Values below 16 take the other
    // branch, which also keeps 0 away from __builtin_clz, where its result is undefined.
    const u32 a = attribMax < 16 ? 0 : 31 - __builtin_clz(attribMax) - 3;
    // Same rule with a base width of 8: 256 has its highest bit at index 8, so s = 1 and the field
    // is 9 bits; 3409 has it at 11, so s = 4 and the field is 12.
    const u32 s = skill < 256 ? 0 : 31 - __builtin_clz(skill) - 7;
    Packer p;
    p.Put(4, 14).Put(4, 0).Put(2, 0).Put(4, 2).Put(4, 0).Put(4, 2).Put(4, a);
    p.Put(a + 4, attribute).Put(4, 12).Put(a + 4, primary).Put(4, 3).Put(4, s);
    // All eight slots are written at the same width, the empty ones as 0; there is no count of
    // skills in the layout.
    for (u32 k = 0; k < 8; ++k) p.Put(s + 8, t.skills[k]);
    EXPECT_EQ(Bits(t), p.bytes);

    AcctSkillTemplate back{};
    u32 result = 0;
    // Reads the hand-packed code, not the writer's output, so a mistake shared by writer and
    // reader would not pass unnoticed.
    ASSERT_TRUE(AcctTemplateTextToSkills(p.Code().c_str(), &back, &result));
    EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);
}

TEST(AcctTemplateCode, EquipmentUsesNineBitIdsAndReadsBack) {
    AcctEquipmentTemplate t{};
    t.count = 2;
    // 339 and 389 are the highest item and upgrade ids that the readers accept; the rule test
    // below shows 340 and 390 refused.
    t.items[0] = {7, 339, 3, {389, 0, 5}, 13};
    t.items[1] = {0, 0, 0, {}, 0};
    Array<u8> bits;
    BitWriter w;
    BitWriterInit(&w, &bits);
    AcctTemplateWriteEquipment(&w, &t);
    BitWriterFlush(&w);

    Packer p;
    p.Put(4, 15).Put(4, 0).Put(4, 9).Put(4, 9).Put(3, 2);
    // The colour goes before the upgrades in the bits although it follows them in the struct. Only
    // as many upgrades are written as the 2-bit count says, so this item takes 18 + 3 x 9 = 45
    // bits and the plain one after it 18.
    p.Put(3, 7).Put(9, 339).Put(2, 3).Put(4, 13).Put(9, 389).Put(9, 0).Put(9, 5);
    p.Put(3, 0).Put(9, 0).Put(2, 0).Put(4, 0);
    EXPECT_EQ(std::vector<u8>(bits.begin(), bits.end()), p.bytes);

    Array<char16_t> text;
    AcctTemplateEquipmentToText(&t, &text);
    AcctEquipmentTemplate back{};
    u32 result = 0;
    ASSERT_TRUE(AcctTemplateTextToEquipment(text.Data(), &back, &result));
    EXPECT_EQ(result, ACCT_TEMPLATE_DONE);
    EXPECT_EQ(std::memcmp(&back, &t, sizeof t), 0);
    EXPECT_EQ(AcctTemplateCodeKind(text.Data()), ACCT_CODE_EQUIPMENT);
}

TEST(AcctTemplateCode, TextToBitsStopsAtTheFirstCharacterOutsideTheAlphabet) {
    struct Case {
        const char* text;
        std::vector<u8> bits;
    } cases[] = {
        {"", {}},
        {"A", {0}},
        {"/", {0x3F}},
        {"+/", {0xFE, 0x0F}},
        {"BA\nBB", {0x01, 0}},
        {"BA BB", {0x01, 0}},
        {"B=", {0x01}},
        {"B\xC3\xA9", {0x01}},
    };
    // Each character adds six bits and the result is rounded up to whole bytes. "+/" is 62 and 63,
    // so 62 | 63 << 6 = 0xFFE, stored as 0xFE, 0x0F. In "BA BB" the letters after the blank add
    // nothing, and "=" ends the text like any other outside character.
    for (const Case& c : cases) {
        Array<u8> bits;
        AcctTemplateTextToBits(c.text, &bits);
        EXPECT_EQ(std::vector<u8>(bits.begin(), bits.end()), c.bits) << c.text;
    }
}

// The kind read straight from the units answers as the narrow form of the same units does, for
// codes that end early, carry units past ASCII or unpaired surrogates, or run on far past any layout.
TEST(AcctTemplateCode, TheKindOfAPartOfATextIsThatOfItsNarrowForm) {
    // The reference path: narrow the text, turn it into bits and let the general reader name the
    // kind. The direct functions must give the same answer without these buffers.
    auto narrowKind = [](const std::u16string& text) {
        Array<char> narrow;
        // One more than the narrow length, for the terminator.
        narrow.SetCount(OsStrNarrowLength(text.c_str(), OS_CP_DEFAULT) + 1);
        OsStrToAnsi(narrow.Data(), text.c_str(), int(narrow.Count()));
        Array<u8> bits;
        AcctTemplateTextToBits(narrow.Data(), &bits);
        BitReader r;
        BitReaderInitArray(&r, bits);
        AcctSkillTemplate s;
        AcctEquipmentTemplate e;
        return AcctTemplateReadAny(&r, &s, &e);
    };
    // The longest read there is: widths of 15 bits, seven items of three upgrades each (502 bits).
    Packer p;
    // The count and the id widths are at the top of what their fields can hold. The head is 19
    // bits and an item 3 + 15 + 2 + 4 + 3 x 15 = 69, so 19 + 7 x 69 = 502 bits, or 84 characters.
    p.Put(4, 15).Put(4, 0).Put(4, 15).Put(4, 15).Put(3, 7);
    for (u32 i = 0; i < 7; ++i) p.Put(3, i).Put(15, 300).Put(2, 3).Put(4, 2).Put(15, 1).Put(15, 2).Put(15, 3);
    ASSERT_EQ(p.bit, 502u);
    const std::u16string longest = p.Code();
    const std::u16string skills = u"OQAAAAAAAAAAAAAA";
    // U+0141 has the low byte 0x41, the letter A, so a reader that merely cut units to bytes would
    // take that text for a whole skill code.
    const std::u16string texts[] = {
        u"", u"A", skills, skills + u"]x", skills.substr(0, 8) + u"\u0141AAAAAAAA",
        skills.substr(0, 8) + char16_t(0xD800) + u"AAAAAAA", u"\u00e9" + skills, longest,
        longest + std::u16string(400, u'A'), longest.substr(0, longest.size() - 1), skills + std::u16string(300, u'/'),
        std::u16string(200, u'/'),
    };
    for (const std::u16string& t : texts) {
        SCOPED_TRACE(t.size());
        EXPECT_EQ(AcctTemplateCodeKindOf(t.data(), u32(t.size())), narrowKind(t));
        EXPECT_EQ(AcctTemplateCodeKind(t.c_str()), narrowKind(t));
        // Only the given units count: what follows them is not read.
        for (u32 n : {0u, 1u, 3u, 16u, 90u}) {
            // A length beyond the text would let the function read past its units.
            if (n > t.size()) continue;
            EXPECT_EQ(AcctTemplateCodeKindOf(t.data(), n), narrowKind(t.substr(0, n))) << n;
        }
    }
    // The loop only shows that two paths agree; these fix what the answer is, so both cannot be
    // wrong in the same way.
    EXPECT_EQ(AcctTemplateCodeKindOf(longest.data(), u32(longest.size())), ACCT_CODE_EQUIPMENT);
    EXPECT_EQ(AcctTemplateCodeKindOf(skills.data(), u32(skills.size())), ACCT_CODE_SKILLS);
    EXPECT_EQ(AcctTemplateCodeKindOf(nullptr, 0), ACCT_CODE_NONE);
}

TEST(AcctTemplateCode, TrailingBlanksAndLineBreaksEndTheCodeWithoutError) {
    // In " junk" the letters belong to the alphabet, but the blank has already ended the code. The
    // sixteen characters before it hold the full 94 bits.
    for (const char16_t* tail : {u"\n", u"\r\n", u"   ", u" junk", u"\u00e9"}) {
        AcctSkillTemplate t{};
        u32 result = 0;
        EXPECT_TRUE(
            AcctTemplateTextToSkills((std::u16string(u"OQAAAAAAAAAAAAAA") + tail).c_str(), &t, &result));
        EXPECT_EQ(t.primary, 1u);
    }
}

TEST(AcctTemplateCode, AnEquipmentCodeIsNoSkillCodeAndViceVersa) {
    AcctEquipmentTemplate e{};
    Array<char16_t> code;
    AcctTemplateEquipmentToText(&e, &code);

    AcctSkillTemplate s;
    // Non-zero bytes beforehand prove that a refused code clears the whole output, so callers
    // never see half-read fields.
    std::memset(&s, 0xCC, sizeof s);
    u32 result = 3;
    EXPECT_FALSE(AcctTemplateTextToSkills(code.Data(), &s, &result));
    EXPECT_EQ(result, ACCT_TEMPLATE_INVALID);
    const AcctSkillTemplate zeroSkills{};
    EXPECT_EQ(std::memcmp(&s, &zeroSkills, sizeof s), 0) << "cleared to zero";
    EXPECT_EQ(AcctTemplateCodeKind(code.Data()), ACCT_CODE_EQUIPMENT);

    std::memset(&e, 0xCC, sizeof e);
    EXPECT_FALSE(AcctTemplateTextToEquipment(u"OQAAAAAAAAAAAAAA", &e, &result));
    EXPECT_EQ(result, ACCT_TEMPLATE_INVALID);
    const AcctEquipmentTemplate zeroEquipment{};
    EXPECT_EQ(std::memcmp(&e, &zeroEquipment, sizeof e), 0);
    EXPECT_EQ(AcctTemplateCodeKind(u"OQAAAAAAAAAAAAAA"), ACCT_CODE_SKILLS);
}

TEST(AcctTemplateCode, ReadAnyTakesHeaderlessCodesAsEquipmentOnlyAfterAOne) {
    // Bodies with no header: an empty equipment body (wi, wu, n = 0) and a skill body of primary 1.
    auto equipmentBody = [](Packer& p) { p.Put(4, 9).Put(4, 9).Put(3, 0); };
    auto skillBody = [](Packer& p) {
        p.Put(2, 0).Put(4, 1).Put(4, 0).Put(4, 0).Put(4, 0).Put(4, 0);
        for (int k = 0; k < 8; ++k) p.Put(8, 0);
    };
    struct Case {
        u32 first4;
        bool equipment;
        u32 kind;
    } cases[] = {
        {1, true, ACCT_CODE_EQUIPMENT}, {0, true, ACCT_CODE_NONE},     {0, false, ACCT_CODE_SKILLS},
        {2, false, ACCT_CODE_SKILLS},   {13, false, ACCT_CODE_SKILLS},
    };
    for (const Case& c : cases) {
        Packer p;
        p.Put(4, c.first4);
        if (c.equipment)
            equipmentBody(p);
        else
            skillBody(p);
        SCOPED_TRACE(testing::Message() << c.first4 << (c.equipment ? " equipment" : " skills"));
        EXPECT_EQ(AcctTemplateCodeKind(p.Code().c_str()), c.kind);
        // The plain readers take any header other than the other kind's.
        AcctSkillTemplate s{};
        AcctEquipmentTemplate e{};
        u32 result = 0;
        if (c.equipment) {
            // Includes the header 0 case that has no kind above: here the caller names the kind,
            // so nothing has to be told apart.
            EXPECT_TRUE(AcctTemplateTextToEquipment(p.Code().c_str(), &e, &result));
        } else {
            EXPECT_TRUE(AcctTemplateTextToSkills(p.Code().c_str(), &s, &result));
            EXPECT_EQ(s.primary, 1u);
        }
    }
    // A valid skill body after a 1 is read as equipment or as nothing, never as skills.
    for (u32 primary = 1; primary <= 10; ++primary) {
        Packer p;
        // Read as equipment, these bits give widths of (primary & 3) x 4 and primary >> 2 and a
        // count of 0; primary 6, for example, gives widths 8 and 1 and no items.
        p.Put(4, 1).Put(2, 0).Put(4, primary).Put(4, 0).Put(4, 0).Put(4, 0).Put(4, 0);
        for (int k = 0; k < 8; ++k) p.Put(8, 0);
        EXPECT_NE(AcctTemplateCodeKind(p.Code().c_str()), ACCT_CODE_SKILLS) << primary;
    }
}

TEST(AcctTemplateCode, VersionsOtherThanZeroAreInvalid) {
    // The bodies are otherwise valid, so the version is the only reason for refusal; 15 is the
    // largest that four bits hold.
    for (u32 version : {1u, 7u, 15u}) {
        Packer skills;
        skills.Put(4, 14).Put(4, version).Put(2, 0).Put(4, 1).Put(4, 0).Put(4, 0).Put(4, 0).Put(4, 0);
        for (int k = 0; k < 8; ++k) skills.Put(8, 0);
        Packer equipment;
        equipment.Put(4, 15).Put(4, version).Put(4, 9).Put(4, 9).Put(3, 0);
        AcctSkillTemplate s{};
        AcctEquipmentTemplate e{};
        u32 result = 3;
        EXPECT_FALSE(AcctTemplateTextToSkills(skills.Code().c_str(), &s, &result)) << version;
        EXPECT_FALSE(AcctTemplateTextToEquipment(equipment.Code().c_str(), &e, &result)) << version;
        EXPECT_EQ(AcctTemplateCodeKind(skills.Code().c_str()), ACCT_CODE_NONE);
        EXPECT_EQ(AcctTemplateCodeKind(equipment.Code().c_str()), ACCT_CODE_NONE);
    }
}

// Skill bodies that break one rule each; the valid base is primary 2, secondary 3.
TEST(AcctTemplateCode, SkillBodiesThatBreakARuleAreInvalid) {
    const u32 own = SkillOf(2), second = SkillOf(3), common = SkillOf(0);
    u32 third = 0;
    // Takes the first profession after 3 that has a usable skill, so the skill belongs to neither
    // profession of the base template.
    for (u32 p = 4; p <= 10 && !third; ++p) third = SkillOf(p);
    u32 unavailable = 0;
    for (u32 a : {0u, 2u, 3u}) unavailable = unavailable ? unavailable : SkillWithAvailability(a, 2);
    const u32 secondPrimary = AttributeOf(3, true), secondPlain = AttributeOf(3, false);
    // Looks for an attribute filed under 11, beyond the valid professions 1 to 10, whether it is
    // marked primary or not.
    const u32 none =
        AttributeOf(11, false) != CONST_ATTRIB_NONE ? AttributeOf(11, false) : AttributeOf(11, true);
    ASSERT_NE(own, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_NE(third, 0u);

    constexpr u32 NO = 0xFFFF;  // no attribute entry
    struct Case {
        const char* what;
        u32 primary, secondary, attribute, value, skill;
        bool valid;
    } cases[] = {
        {"base", 2, 3, NO, 0, own, true},
        {"secondary's skill", 2, 3, NO, 0, second, true},
        {"third profession's skill", 2, 3, NO, 0, third, false},
        {"primary 0", 0, 3, NO, 0, 0, false},
        {"primary 11", 11, 3, NO, 0, 0, false},
        {"secondary 11", 2, 11, NO, 0, 0, false},
        {"skill 3410", 2, 3, NO, 0, 3410, false},
        {"skill 4095", 2, 3, NO, 0, 4095, false},
        {"secondary's attribute", 2, 3, secondPlain, 12, 0, secondPlain != CONST_ATTRIB_NONE},
        {"secondary's primary attribute", 2, 3, secondPrimary, 1, 0, false},
        {"attribute value 13", 2, 3, secondPlain, 13, 0, false},
        {"attribute 51", 2, 3, 51, 0, 0, false},
        {"attribute 63", 2, 3, 63, 0, 0, false},
    };
    // The expected result for the secondary's plain attribute depends on the table: without such
    // an attribute the id is 51, which is itself refused.
    for (const Case& c : cases) {
        Packer p;
        p.Put(4, 14).Put(4, 0).Put(2, 0).Put(4, c.primary).Put(4, c.secondary);
        // Width code 2 gives 6-bit attribute ids, so 51 and 63 can be expressed; code 4 further
        // down gives 12-bit skills for 3410 and 4095.
        p.Put(4, c.attribute == NO ? 0 : 1).Put(4, 2);
        if (c.attribute != NO) p.Put(6, c.attribute).Put(4, c.value);
        p.Put(4, 4);
        for (int k = 0; k < 8; ++k) p.Put(12, k == 3 ? c.skill : 0);
        AcctSkillTemplate t{};
        u32 result = 0;
        EXPECT_EQ(AcctTemplateTextToSkills(p.Code().c_str(), &t, &result), c.valid) << c.what;
    }
    if (common) {
        Packer p;
        p.Put(4, 14).Put(4, 0).Put(2, 0).Put(4, 2).Put(4, 0).Put(4, 0).Put(4, 0).Put(4, 4);
        // The same skill fills all eight slots, so a repeated skill is no reason to refuse a
        // template.
        for (int k = 0; k < 8; ++k) p.Put(12, common);
        AcctSkillTemplate t{};
        u32 result = 0;
        EXPECT_TRUE(AcctTemplateTextToSkills(p.Code().c_str(), &t, &result)) << "common skills";
    }
    if (unavailable) {
        Packer p;
        p.Put(4, 14).Put(4, 0).Put(2, 0).Put(4, 2).Put(4, 0).Put(4, 0).Put(4, 0).Put(4, 4).Put(12,
                                                                                               unavailable);
        for (int k = 1; k < 8; ++k) p.Put(12, 0);
        AcctSkillTemplate t{};
        u32 result = 0;
        EXPECT_FALSE(AcctTemplateTextToSkills(p.Code().c_str(), &t, &result)) << "availability not 1";
    }
    if (none != CONST_ATTRIB_NONE) {
        Packer p;
        // The value is 0 so that only the attribute's profession can be at fault.
        p.Put(4, 14).Put(4, 0).Put(2, 0).Put(4, 2).Put(4, 0).Put(4, 1).Put(4, 2).Put(6, none).Put(4, 0).Put(
            4, 0);
        for (int k = 0; k < 8; ++k) p.Put(8, 0);
        AcctSkillTemplate t{};
        u32 result = 0;
        EXPECT_FALSE(AcctTemplateTextToSkills(p.Code().c_str(), &t, &result)) << "attribute of no profession";
    }
}

TEST(AcctTemplateCode, TwelveOrMoreAttributesAreReadWithinBoundsAndRefused) {
    for (u32 n : {11u, 12u, 15u}) {
        Packer p;
        p.Put(4, 14).Put(4, 0).Put(2, 0).Put(4, 2).Put(4, 0).Put(4, n).Put(4, 0);
        const u32 attribute = AttributeOf(2, false);
        // No more than 12 entries are packed. With a count of 15 the reader takes the remaining
        // ones from the bits that follow, and must still stay within the template's arrays.
        for (u32 i = 0; i < std::min(n, 12u); ++i) p.Put(4, attribute < 16 ? attribute : 0).Put(4, 1);
        p.Put(4, 0);
        for (int k = 0; k < 8; ++k) p.Put(8, 0);
        AcctSkillTemplate t{};
        u32 result = 0;
        const bool valid = AcctTemplateTextToSkills(p.Code().c_str(), &t, &result);
        EXPECT_EQ(valid, n < 12 && attribute < 16) << n;
        // After a refusal the count is 0 again, not the count read from the code.
        EXPECT_EQ(t.attributeCount, valid ? n : 0u);
    }
}

TEST(AcctTemplateCode, EquipmentItemsThatBreakARuleAreInvalid) {
    struct Case {
        const char* what;
        u32 item, upgrades, upgrade, colour;
        bool valid;
    } cases[] = {
        {"plain", 339, 1, 389, 13, true},     {"colour 0", 1, 0, 0, 0, true},
        {"colour 1", 1, 0, 0, 1, false},      {"colour 14", 1, 0, 0, 14, false},
        {"item 340", 340, 0, 0, 2, false},    {"upgrade 390", 1, 1, 390, 2, false},
        {"upgrade 511", 1, 3, 511, 2, false},
    };
    for (const Case& c : cases) {
        Packer p;
        p.Put(4, 15).Put(4, 0).Put(4, 9).Put(4, 9).Put(3, 1);
        p.Put(3, 4).Put(9, c.item).Put(2, c.upgrades).Put(4, c.colour);
        // The id cases use colour 2, which is accepted, so only the id can cause the refusal. 511
        // is the largest value of a 9-bit field.
        for (u32 k = 0; k < c.upgrades; ++k) p.Put(9, c.upgrade);
        AcctEquipmentTemplate t{};
        u32 result = 0;
        EXPECT_EQ(AcctTemplateTextToEquipment(p.Code().c_str(), &t, &result), c.valid) << c.what;
        EXPECT_EQ(AcctTemplateCodeKind(p.Code().c_str()), c.valid ? ACCT_CODE_EQUIPMENT : ACCT_CODE_NONE)
            << c.what;
    }
}

TEST(AcctTemplateCode, CodesThatRunOutEarlyAreInvalid) {
    Array<char16_t> full;
    AcctEquipmentTemplate e{};
    e.count = 3;
    AcctTemplateEquipmentToText(&e, &full);
    const std::u16string skills = u"OQAAAAAAAAAAAAAA";
    // The cut to fifteen characters is left out on purpose: its 90 bits round up to 12 bytes,
    // which are enough for the 94 bits of the layout. Fourteen give 84 bits, or 11 bytes, and run
    // out.
    for (u32 cut = 0; cut < skills.size() - 1; ++cut) {
        AcctSkillTemplate t{};
        u32 result = 3;
        EXPECT_FALSE(AcctTemplateTextToSkills(skills.substr(0, cut).c_str(), &t, &result)) << cut;
        EXPECT_EQ(result, ACCT_TEMPLATE_INVALID);
    }
    const std::u16string equipment(full.Data());
    // With 9-bit ids three plain items need 19 + 3 x 18 = 73 bits. Twelve characters give 72, one
    // too few, while thirteen round up to ten bytes and would suffice.
    for (u32 cut = 0; cut + 1 < equipment.size(); ++cut) {
        AcctEquipmentTemplate t{};
        u32 result = 3;
        EXPECT_FALSE(AcctTemplateTextToEquipment(equipment.substr(0, cut).c_str(), &t, &result)) << cut;
        EXPECT_EQ(AcctTemplateCodeKind(equipment.substr(0, cut).c_str()), ACCT_CODE_NONE) << cut;
    }
}

TEST(AcctTemplateCode, AnyTextGivesAResultWithoutAFailedCheck) {
    // A fixed pseudo-random walk over lengths, alphabet characters and others.
    u32 seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    const std::u16string alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 3000; ++i) {
        std::u16string text;
        // Up to 119 characters, or 714 bits, so some texts are longer than the longest layout of
        // 502 bits.
        const u32 length = next() % 120;
        for (u32 k = 0; k < length; ++k)
            text.push_back(next() % 50 ? alphabet[next() % 64] : char16_t(next() % 0xD800));
        AcctSkillTemplate s;
        AcctEquipmentTemplate e;
        u32 result = 0;
        const bool skills = AcctTemplateTextToSkills(text.c_str(), &s, &result);
        EXPECT_EQ(result, skills ? ACCT_TEMPLATE_DONE : ACCT_TEMPLATE_INVALID);
        if (skills) {
            // What reads as valid writes again without a failed check.
            Array<char16_t> again;
            AcctTemplateSkillsToText(&s, &again);
        }
        const bool equipment = AcctTemplateTextToEquipment(text.c_str(), &e, &result);
        if (equipment) {
            Array<char16_t> again;
            AcctTemplateEquipmentToText(&e, &again);
        }
        const u32 kind = AcctTemplateCodeKind(text.c_str());
        EXPECT_LE(kind, 2u);
    }
}

TEST(AcctTemplateCode, TheSecondaryProfessionIsUsedByItsAttributesOrSkills) {
    const u32 second = SkillOf(3), attribute = AttributeOf(3, false), common = SkillOf(0);
    ASSERT_NE(second, 0u);
    AcctSkillTemplate t = SkillTemplate(2, 3);
    EXPECT_FALSE(AcctTemplateUsesSecondary(&t));
    // A skill of profession 0 belongs to everyone and does not count as use of the secondary.
    t.skills[5] = common;
    EXPECT_FALSE(AcctTemplateUsesSecondary(&t));
    t.skills[6] = second;
    EXPECT_TRUE(AcctTemplateUsesSecondary(&t));
    // The return value tells whether the secondary stays: true leaves it at 3 here, false further
    // down goes with its reset to 0.
    EXPECT_TRUE(AcctTemplateDropUnusedSecondary(&t));
    EXPECT_EQ(t.secondary, 3u);
    t.skills[6] = 0;
    if (attribute != CONST_ATTRIB_NONE) {
        t.attributeCount = 1;
        // The value of this entry is still 0, so an attribute counts as use by being listed,
        // whatever its rank.
        t.attributeIds[0] = attribute;
        EXPECT_TRUE(AcctTemplateUsesSecondary(&t));
        t.attributeCount = 0;  // entries past the count do not count
        EXPECT_FALSE(AcctTemplateUsesSecondary(&t));
    }
    EXPECT_FALSE(AcctTemplateDropUnusedSecondary(&t));
    EXPECT_EQ(t.secondary, 0u);
    EXPECT_FALSE(AcctTemplateUsesSecondary(&t));
}

}  // namespace
