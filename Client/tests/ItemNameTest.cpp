// The item-name builder and the item type table. Coded strings are compared as trees of
// (text id, numbers, nested strings); expected ids come from the constant tables.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Client/Item/ItemCliApi.h"
#include "Text/ConstChar.h"
#include "Text/ConstItem.h"
#include "Text/ConstSkill.h"
#include "Text/TextParse.h"

namespace {

// ---- A coded string as a tree ------------------------------------------------------------------------
struct Seg;
using Segs = std::vector<Seg>;
// One text reference with its parameters, keyed by parameter kind counted from WORD_VALUE_BASE.
// Because the maps are sorted and compared member by member, the order in which parameters stand
// in the coded string does not affect equality, while the order of joined segments in a Segs list
// does.
struct Seg {
    u32 id = 0;
    std::map<u32, u32> nums;
    std::map<u32, Segs> strs;
    std::map<u32, std::u16string> lits;
    bool operator==(const Seg&) const = default;
};

// Declared ahead because the two printers call each other: a segment prints its nested strings,
// and a string prints its segments.
std::ostream& operator<<(std::ostream& o, const Segs& s);
std::ostream& operator<<(std::ostream& o, const Seg& s) {
    o << s.id;
    for (const auto& [k, v] : s.nums) o << " n" << k << "=" << v;
    for (const auto& [k, v] : s.strs) o << " s" << k << "=(" << v << ")";
    // Literals print only their length, so two different literals of equal length look alike in a
    // failure message although they compare unequal.
    for (const auto& [k, v] : s.lits) o << " l" << k << "=" << v.size();
    return o;
}
std::ostream& operator<<(std::ostream& o, const Segs& s) {
    for (size_t i = 0; i < s.size(); ++i) o << (i ? " + " : "") << "[" << s[i] << "]";
    return o;
}

// Reads one number and leaves p on the word after it. The words are digits in base
// WORD_VALUE_RANGE, highest first, each stored with WORD_VALUE_BASE added; WORD_BIT_MORE is set on
// every digit but the last. Digits 2 and 5 therefore give 2 * WORD_VALUE_RANGE + 5.
u32 ReadNumber(const TextWord*& p) {
    u32 v = 0;
    for (;;) {
        const u32 w = *p++;
        v = v * WORD_VALUE_RANGE + ((w & 0x7FFF) - WORD_VALUE_BASE);
        if (!(w & WORD_BIT_MORE)) return v;
    }
}

// One string up to its closing word 1 or 0 (consumed); joined segments become list entries.
Segs Parse(const TextWord*& p) {
    Segs out;
    for (;;) {
        Seg s;
        // A segment begins with its text id, coded like any other number, so the id must be read
        // before the parameters are looked for.
        s.id = ReadNumber(p);
        while (IsParam(*p)) {
            // Subtracting the base gives the small keys used in the expected trees, such as 1 for
            // the first number or 10 for the first nested string. The predicates below want the
            // raw word, hence the base is added back.
            const u32 kind = *p++ - WORD_VALUE_BASE;
            if (IsParamNumeric(kind + WORD_VALUE_BASE)) {
                s.nums[kind] = ReadNumber(p);
            } else if (IsParamLiteral(kind + WORD_VALUE_BASE)) {
                std::u16string text;
                while (*p != TERM_INTERMEDIATE) {
                    // A backslash escapes the next word: the backslash is dropped and the next
                    // word is kept as it is, even if it equals the terminator that would otherwise
                    // end the literal.
                    if (*p == u'\\') ++p;
                    text.push_back(*p++);
                }
                ++p;
                s.lits[kind] = text;
            } else {
                // The nested call consumes its own closing word, so p stands on this segment's
                // next parameter when it returns.
                s.strs[kind] = Parse(p);
            }
        }
        out.push_back(s);
        // A concatenation word starts another segment of the same string. Any other word here is
        // taken as the closing word and stepped over without a check, so Parse relies on
        // well-formed input.
        if (*p == CONCAT_STRING) {
            ++p;
            continue;
        }
        ++p;
        return out;
    }
}

// Null gives an empty list, so a tree alone cannot tell null from a string without segments;
// Result keeps a separate flag for that. The validity check is an EXPECT, which records a failure
// but still goes on to parse.
Segs Tree(const TextWord* coded) {
    if (!coded) return {};
    EXPECT_TRUE(TextIsValid(coded));
    const TextWord* p = coded;
    return Parse(p);
}

// Builders of expected trees.
Seg T(u32 id, std::map<u32, u32> nums = {}, std::map<u32, Segs> strs = {}) {
    // Literals are left empty here, so an expected tree that contains the item's literal name has
    // to take it from Base().
    return Seg{id, std::move(nums), std::move(strs), {}};
}
Segs One(Seg s) {
    return Segs{std::move(s)};
}
Segs Id(u32 id) {
    return One(T(id));
}
// The segment that stands between two description lines. A qualifier follows its line directly,
// without this break.
const Seg kBreak = T(2);

// ---- The builder on the test thread ----------------------------------------------------------------------
constexpr u32 W(u32 kind, u32 a = 0, u32 b = 0) {
    // Builds a modifier word: kind from bit 20, a from bit 8, b in the low 8 bits. W(528, 0, 5) is
    // 0x21000005. Argument a has room for 10 bits (up to 0x3FF) before it would run into the two
    // flag bits 18 and 19, and b must stay below 256.
    return (kind << 20) | (a << 8) | b;
}
// Bit 19 marks the last word of a group; the next word then opens a new one.
constexpr u32 END = 1u << 19;
// Bit 18 keeps a word from writing its own line, yet other words can still read it: a hidden 542
// supplies the attribute for an earlier 644.
constexpr u32 HIDDEN = 1u << 18;
// The same word with its low 18 bits used as one value, for kinds that don't split it into a and
// b. The largest value is 0x3FFFF, which a signed kind reads as -1.
constexpr u32 WV(u32 kind, u32 v) {
    return (kind << 20) | v;
}
// Name parts: n in bits 1-16; bit 0 suffix, bit 17 upgrade.
constexpr u32 PREFIX(u32 n) {
    // PREFIX(10) is 0x700014: kind 7, and 10 shifted past the suffix bit.
    return W(7) | (n << 1);
}
constexpr u32 SUFFIX(u32 n) {
    return W(7) | (n << 1) | 1;
}
// UPGRADE(4) is 0x720008; bit 17 is the only difference from PREFIX(4).
constexpr u32 UPGRADE(u32 n) {
    return W(7) | (n << 1) | (1u << 17);
}

// Holds parsed trees instead of the pointers the builder returned, so a result can still be
// compared after further builds or after the scratch texts are released.
struct Result {
    Segs name, singular, description;
    bool nullDescription;
};

// One builder serves all builds of a test, so anything a build left behind in it would show up in
// the next result. Init and Free are paired around each test because gtest creates a new fixture
// object for every one.
class ItemNameTest : public testing::Test {
protected:
    void SetUp() override { ItemNameBuilderInit(&builder); }
    void TearDown() override {
        ItemNameBuilderFree(&builder);
        TextReleaseScratch();
    }

    // The defaults describe a single item of type 1 without flags, level or value. The order
    // differs from ItemNameBuild, which takes quantity before type and level before both flag
    // words, so arguments can't be copied from one call to the other.
    Result Build(std::vector<u32> mods, u32 type = 1, u32 quantity = 1, u32 callerFlags = 0,
                 u32 itemFlags = 0, u32 level = 0, u32 value = 0, u32 extraValue = 0) {
        const TextWord *name = nullptr, *singular = nullptr, *description = nullptr;
        ItemNameBuild(&builder, base.c_str(), quantity, type, level, callerFlags, itemFlags, value,
                      extraValue, u32(mods.size()), mods.data(), &name, &singular, &description);
        return {Tree(name), Tree(singular), Tree(description), description == nullptr};
    }
    static Segs Label(u32 id) { return Id(id); }
    static Segs Attr(u32 a) { return Id(ConstAttribGetName(a)); }
    // The base name goes through the same parser as the results, so its literal text is compared
    // too.
    Segs Base() const { return Tree(base.c_str()); }

    CItemNameBuilder builder;
    const std::u16string base{TextMakeArgs(8u, 7u, u"sword", 0u)};
};

// With no modifiers and no flags the name and singular form are the base name unwrapped, and the
// description pointer is null.
TEST_F(ItemNameTest, APlainItemIsItsBaseNameWithoutDescription) {
    const Result r = Build({});
    EXPECT_EQ(r.name, Base());
    EXPECT_EQ(r.singular, Base());
    EXPECT_TRUE(r.nullDescription);
}

// Text 2357 puts number 1 in front of the base name. The number is the quantity, which flag 0x400
// forces out even at 1; type 20 shows its value there instead, so a quantity of 1 still gives 7.
TEST_F(ItemNameTest, QuantityFormsOfTheName) {
    struct Case {
        const char* what;
        u32 type, quantity, callerFlags, value, number;
    } const cases[] = {
        {"quantity 2", 1, 2, 0, 0, 2},
        {"caller flag 0x400 with quantity 1", 1, 1, 0x400, 0, 1},
        {"type 20 names its value", 20, 1, 0, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Build({}, c.type, c.quantity, c.callerFlags, 0, 0, c.value);
        EXPECT_EQ(r.name, One(T(2357, {{1, c.number}}, {{10, Base()}})));
    }
    // The singular form stays the bare base name even where the name carries a number.
    EXPECT_EQ(Build({}, 20, 1, 0, 0, 0, 7).singular, Base());
}

TEST_F(ItemNameTest, AnUpgradeComponentIsNamedByItsUpgradeNameAlone) {
    const u32 t = ConstItemGetNameText1(4);
    // Quantity 3, the markup flag 0x1 and the prefix and suffix parts would each change an
    // ordinary name; on type 8 the upgrade name overrides them all, and the base name is dropped
    // as well.
    const Result r = Build({UPGRADE(4), PREFIX(5), SUFFIX(6)}, 8, 3, 0x1);
    EXPECT_EQ(r.name, One(T(56261, {}, {{10, Id(t)}})));
    // On another type the upgrade part writes its line instead.
    const Result other = Build({UPGRADE(4)}, 2);
    EXPECT_EQ(other.name, Base());
    EXPECT_EQ(other.description, One(T(56261, {}, {{10, Id(t)}})));
}

// The text id encodes which parts a name has: 2352 prefix, 2355 suffix, 2353 both, 2357 a number,
// 2358 a number and a prefix. Kind 10 is the base name, 11 the first part and 12 the suffix when
// both are there.
TEST_F(ItemNameTest, OnlyTheFirstPrefixAndSuffixPartsCount) {
    const u32 p = ConstItemGetNameText1(10), s = ConstItemGetNameText1(11);
    const Result r = Build({PREFIX(10), PREFIX(12), SUFFIX(11), SUFFIX(13)});
    EXPECT_EQ(r.name, One(T(2353, {}, {{10, Base()}, {11, Id(p)}, {12, Id(s)}})));
    EXPECT_EQ(Build({PREFIX(10), PREFIX(12)}, 1, 2).name,
              One(T(2358, {{1, 2}}, {{10, Base()}, {11, Id(p)}})));
    // Item flag 0x10 without 0x10000000 refuses both.
    EXPECT_EQ(Build({PREFIX(10), SUFFIX(11)}, 1, 1, 0, 0x10).name, Base());
}

TEST_F(ItemNameTest, MarkupWrapsTheNameAndModifierLinesByItemFlags) {
    // Caller flag 0x1 turns markup on, and the two item flags change the wrappers: the name goes
    // from 2367 to 2368, and the line is wrapped in 2370.
    const Result r = Build({W(528, 0, 5)}, 1, 1, 0x1, 0x20000 | 0x400000);
    EXPECT_EQ(r.name, One(T(2368, {}, {{10, Base()}})));
    EXPECT_EQ(r.description, One(T(2370, {}, {{10, One(T(2436, {{1, 5}}, {{10, Label(2372)}}))}})));
    // Without item flags a shown modifier line makes the name 2367; without one it is 2365.
    EXPECT_EQ(Build({W(528, 0, 5)}, 1, 1, 0x1).name, One(T(2367, {}, {{10, Base()}})));
    EXPECT_EQ(Build({}, 1, 1, 0x1).name, One(T(2365, {}, {{10, Base()}})));
}

TEST_F(ItemNameTest, TypeSeventeenShowsHeaderAndFooterButNoModifierLine) {
    // The 528 word writes a line on type 1 but is dropped for type 17, so only the two fixed lines
    // and the break between them remain.
    const Result r = Build({W(528, 0, 5)}, 17, 1, 0x40 | 0x20);
    EXPECT_EQ(r.description, (Segs{T(2461), kBreak, T(2462)}));
}

// A break comes only between lines, with none before the first or after the last, even when the
// lines come from different groups.
TEST_F(ItemNameTest, LinesOfASectionAreJoinedByOneBreak) {
    const Result r = Build({W(528, 0, 1) | END, W(528, 0, 2)});
    const Seg first = T(2436, {{1, 1}}, {{10, Label(2372)}});
    const Seg second = T(2436, {{1, 2}}, {{10, Label(2372)}});
    EXPECT_EQ(r.description, (Segs{first, kBreak, second}));
    // A qualifier whose group wrote no line attaches to the next flushed line.
    const Result q = Build({W(3) | END, W(528, 0, 1)});
    EXPECT_EQ(q.description, (Segs{first, T(2472, {}, {{10, Id(2477)}})}));
}

// Amounts split at 1000: 1500 becomes 1 and 500. An exact multiple uses a text with one number, so
// no zero remainder is shown, and anything below 1000, zero included, is shown whole. The second
// argument only chooses between 2500 and 2501 for the split form.
TEST_F(ItemNameTest, GoldAmounts) {
    struct Case {
        u32 amount, longForm;
        Seg expected;
    } const cases[] = {
        {1000, 1, T(2499, {{1, 1}})},
        {1500, 1, T(2500, {{1, 1}, {2, 500}})},
        {1500, 0, T(2501, {{1, 1}, {2, 500}})},
        {999, 1, T(2498, {{1, 999}})},
        {0, 1, T(2498, {{1, 0}})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tree(ItemNameFormatMoney(c.amount, c.longForm)), One(c.expected)) << c.amount;
    TextReleaseScratch();
}

// In the list below the 546 word is at index 2, so it looks at index 0 for a kind-8 word and takes
// that word's 3 as the adjective's index. With a 528 word in that place no suffix is chosen.
TEST_F(ItemNameTest, AnAdjectiveSuffixNeedsTheTypeWordTwoPlacesBefore) {
    const Segs adjective = Id(ConstCharGetItemNameText(4, 3));
    const Seg line = T(2436, {{1, 15}}, {{10, Label(2382)}});
    const Seg qualifier = T(2472, {}, {{10, One(T(2479, {}, {{10, Id(ConstCharGetItemNameText(3, 3))}}))}});
    // Name parts without a text of their own let the later word choose the suffix.
    u32 noText = 549;
    for (u32 n = 0; n < 549 && noText == 549; ++n)
        if (ConstItemGetNameText1(n) == CONST_TEXT_NONE) noText = n;
    if (noText < 549) {
        const Result r = Build({W(8, 3), SUFFIX(noText), W(546, 15)});
        EXPECT_EQ(r.name, One(T(2355, {}, {{10, Base()}, {11, adjective}})));
        EXPECT_EQ(r.description, (Segs{line, qualifier}));
        EXPECT_EQ(Build({W(528), SUFFIX(noText), W(546, 15)}).name, Base());
    }
    // A suffix part with a text sets the suffix itself; the later word leaves it.
    const Result own = Build({W(8, 3), SUFFIX(20), W(546, 15)});
    EXPECT_EQ(own.name, One(T(2355, {}, {{10, Base()}, {11, Id(ConstItemGetNameText1(20))}})));
}

// Argument b is the value at level 0 and a the value at level 20; level 0 shows both ends as a
// range. At level 10, W(573, 30, 10) gives 10 + (30 - 10) * 10 / 20 = 20. With 0 and 20 the same
// sum is 20 + (0 - 20) * 10 / 20 = 10.
TEST_F(ItemNameTest, RangesInterpolateByLevel) {
    EXPECT_EQ(Build({W(573, 30, 10)}).description,
              (Segs{T(2440, {{1, 10}, {2, 30}}, {{10, Label(2372)}}), T(2472, {}, {{10, Id(51163)}})}));
    for (auto [level, value] : {std::pair{10u, 20u}, std::pair{20u, 30u}})
        EXPECT_EQ(Build({W(573, 30, 10)}, 1, 1, 0, 0, level).description.front(),
                  T(2438, {{1, value}}, {{10, Label(2372)}}));
    // A maximum below the minimum: signed arithmetic, shown as it comes out.
    EXPECT_EQ(Build({W(573, 0, 20)}, 1, 1, 0, 0, 10).description.front(),
              T(2438, {{1, 10}}, {{10, Label(2372)}}));
}

TEST_F(ItemNameTest, KindsWithThresholdsAndLastOfKind) {
    EXPECT_TRUE(Build({W(585, 100)}).nullDescription);
    // Kind 585 shows the excess over 100, so 115 gives 15, and 100 itself writes no line.
    EXPECT_EQ(Build({W(585, 115)}).description, One(T(2437, {{1, 15}}, {{10, Label(2380)}})));
    // Only the later of two 556 words writes; a negative A reads through its sign bit.
    EXPECT_EQ(Build({W(556, 3), W(556, 0x3FE)}).description, One(T(2430, {{1, 2}}, {{10, Label(2071)}})));
}

// The 633 word names attribute group 46 with requirement 12, and the 634 word then repeats its 4
// to 9 damage line for each of the group's attributes 0 to 3, in that order, each with its own
// requirement qualifier.
TEST_F(ItemNameTest, DamageLinesFollowTheRequirementGroup) {
    const auto damage = [](u32 attribute) {
        return Segs{T(2440, {{1, 4}, {2, 9}}, {{10, Label(2382)}}),
                    T(2472, {}, {{10, One(T(2473, {{1, 12}}, {{10, Attr(attribute)}}))}})};
    };
    Segs expected;
    for (u32 a : {0u, 1u, 2u, 3u}) {
        if (!expected.empty()) expected.push_back(kBreak);
        for (const Seg& s : damage(a)) expected.push_back(s);
    }
    EXPECT_EQ(Build({W(633, 46, 12), W(634, 9, 4)}).description, expected);
    // Without a requirement word the qualifier is left out and one line is written.
    EXPECT_EQ(Build({W(634, 9, 4)}).description, One(T(2440, {{1, 4}, {2, 9}}, {{10, Label(2382)}})));
}

TEST_F(ItemNameTest, TieredLinesByItemType) {
    EXPECT_EQ(Build({W(620, 0, 5)}, 7).description, One(T(2436, {{1, 15}}, {{10, Label(2383)}})));
    Segs three;
    for (auto [factor, qualifier] : {std::pair{3u, 51815u}, std::pair{2u, 51816u}, std::pair{1u, 51817u}}) {
        if (!three.empty()) three.push_back(kBreak);
        three.push_back(T(2436, {{1, 5 * factor}}, {{10, Label(2383)}}));
        three.push_back(T(2472, {}, {{10, Id(qualifier)}}));
    }
    EXPECT_EQ(Build({W(620, 0, 5)}, 0).description, three);
}

TEST_F(ItemNameTest, ASkillPairWritesOneLineAtItsRank) {
    u32 skillId = CONST_SKILL_COUNT;
    // The chosen skill must have different values at levels 0 and 15, or the two ranks below would
    // give the same text and the test could not tell them apart.
    for (u32 s = 1; s < CONST_SKILL_COUNT && skillId == CONST_SKILL_COUNT; ++s) {
        const ConstSkill* k = ConstSkillGet(s);
        if (k->scale1At0 != k->scale1At15 && !(k->flags & 0x30000)) skillId = s;
    }
    // Stops the test if no skill qualifies, because the index would then lie one past the table
    // when it is looked up.
    ASSERT_LT(skillId, CONST_SKILL_COUNT);
    const ConstSkill* k = ConstSkillGet(skillId);
    const auto line = [&](u32 value) { return One(T(8, {}, {{10, One(T(k->descTextId, {{1, value}}))}})); };
    // The 601 word raises the rank of the skill named by the 600 word before it; without that word
    // the rank is 1.
    EXPECT_EQ(Build({WV(600, skillId), WV(601, 2)}).description, line(k->scale1At15));  // rank 3, level 15
    EXPECT_EQ(Build({WV(600, skillId)}).description, line(k->scale1At0));               // rank 1, level 0
    EXPECT_TRUE(Build({WV(600, CONST_SKILL_COUNT)}).nullDescription);
}

// A suffix part without a text leaves a mark that lets a later word supply the suffix. The hidden
// 528 word in between must not take the mark, so that 542 can still name the item after attribute
// 5.
TEST_F(ItemNameTest, AHiddenWordDoesNotUseUpTheSuffixMark) {
    const Segs attributeText = One(T(8, {}, {{10, One(T(2443, {}, {{10, Attr(5)}, {11, Id(2395)}}))}}));
    u32 noText = 549;
    for (u32 n = 0; n < 549 && noText == 549; ++n)
        if (ConstItemGetNameText1(n) == CONST_TEXT_NONE) noText = n;
    if (noText < 549) {
        const Result r = Build({SUFFIX(noText), W(528, 0, 1) | HIDDEN, W(542, 5, 2)});
        EXPECT_EQ(r.name, One(T(2355, {}, {{10, Base()}, {11, attributeText}})));
    }
    // Without the suffix part no suffix is taken; the line is written either way.
    const Result plain = Build({W(542, 5, 2)});
    EXPECT_EQ(plain.name, Base());
    EXPECT_EQ(plain.description, (Segs{T(2436, {{1, 2}}, {{10, Attr(5)}}), T(2472, {}, {{10, Id(2482)}})}));
}

TEST_F(ItemNameTest, SkippingNamePartsStopsAtTheGroupEnd) {
    const Seg one = T(2436, {{1, 1}}, {{10, Label(2372)}});
    const Seg two = T(2436, {{1, 2}}, {{10, Label(2372)}});
    // Caller flag 0x100 skips name parts. The prefix closes its group here, so the skip ends with
    // it and the second 528 word, in the next group, still writes its line.
    const Result skipped = Build({W(528, 0, 1), PREFIX(10) | END, W(528, 0, 2)}, 1, 1, 0x100);
    EXPECT_EQ(skipped.name, Base());
    EXPECT_EQ(skipped.description, (Segs{one, kBreak, two}));
    // Inside a group the word after the name part goes with it.
    EXPECT_EQ(Build({PREFIX(10), W(528, 0, 1) | END, W(528, 0, 2)}, 1, 1, 0x100).description, One(two));
    EXPECT_EQ(Build({W(528, 0, 1), PREFIX(10) | END}).name,
              One(T(2352, {}, {{10, Base()}, {11, Id(ConstItemGetNameText1(10))}})));
}

// Every word here indexes past the end of its table, some only after the builder adds an offset:
// 606 with 13 reads position 13 + 3 = 16. Such a word must add neither a line nor a name part.
TEST_F(ItemNameTest, IndicesBeyondTheirTablesAddNothing) {
    struct Case {
        const char* what;
        u32 word;
    } const cases[] = {
        {"attribute 51", W(1, 51, 3)},  {"requirement attribute 60", W(14, 60, 3)},
        {"type name 12", W(8, 12)},     {"type table 46", W(603, 46)},
        {"category 14", W(587, 14)},    {"category label 14", W(529, 14, 2)},
        {"slot 10", W(645, 10)},        {"grade 14", W(589, 14)},
        {"name part 549", PREFIX(549)}, {"note 354", WV(632, 354)},
        {"T position 16", W(611, 16)},  {"T position 13 + 3", W(606, 13)},
        {"skill 3410", WV(600, 3410)},  {"attribute of 542", W(542, 51, 1)},
        {"class text 13", W(11, 13)},   {"damage type 600 + 2", W(615, 1, 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Build({c.word}, 1, 1, 0x20 | 0x1);
        EXPECT_TRUE(r.nullDescription) << r.description;
        // Text 2365 is the markup name for an item without a modifier line; had the word counted
        // as a shown line, this would be 2367.
        EXPECT_EQ(r.name, One(T(2365, {}, {{10, Base()}})));
    }
    // A skill pair whose first word names no skill.
    EXPECT_TRUE(Build({WV(600, 5000), WV(601, 1)}).nullDescription);
    // Category 14 and above in a kind-5 qualifier keeps its text 3.
    EXPECT_EQ(
        Build({W(5, 20), W(528, 0, 1)}).description,
        (Segs{T(2436, {{1, 1}}, {{10, Label(2372)}}), T(2472, {}, {{10, One(T(2476, {}, {{10, Id(3)}}))}})}));
}

TEST_F(ItemNameTest, EveryKindBuildsWellFormedTextsFromAnyArguments) {
    // Every kind with extreme arguments, alone and after each sort of name part.
    for (u32 kind = 0; kind < 1024; ++kind) {
        // The arguments are no bits, all 18 value bits, alternating low bits, and only the top
        // bit, which makes a signed 18-bit value as negative as it can be.
        for (u32 arg : {0u, 0x3FFFFu, 0x155u, 0x20000u}) {
            for (u32 lead : {0u, PREFIX(1), SUFFIX(2), UPGRADE(3), W(8, 3)}) {
                std::vector<u32> mods;
                if (lead) mods.push_back(lead);
                mods.push_back((kind << 20) | arg);
                for (u32 type : {0u, 8u, 45u, 200u}) {
                    const TextWord *name = nullptr, *description = nullptr;
                    // The singular pointer may be null when a caller doesn't want that form. The
                    // name must come back valid each time, whereas the description may be null.
                    ItemNameBuild(&builder, base.c_str(), 2, type, 7, 0xFFFF, 0xFFFFFFFF, 1234, 5,
                                  u32(mods.size()), mods.data(), &name, nullptr, &description);
                    ASSERT_TRUE(TextIsValid(name)) << kind;
                    if (description) {
                        ASSERT_TRUE(TextIsValid(description)) << kind;
                    }
                }
            }
        }
        // Released once per kind, after 4 * 5 * 4 = 80 builds, so the scratch texts don't pile up
        // over all 1024 kinds. No returned pointer is used after this.
        TextReleaseScratch();
    }
}

TEST_F(ItemNameTest, HeaderAndFooterLinesByFlags) {
    // Price and extra value in section 2 after a header line of type 0 in section 0.
    const Result r = Build({}, 0, 2, 0x80 | 0x40 | 0x8, 0x1, 0, 750, 9);
    // The price is value times quantity: 750 * 2 = 1500, shown in the long form 2500 as 1 and 500.
    // The extra value 9 is not multiplied.
    const Segs price = One(T(2442, {}, {{10, Id(2393)}, {11, One(T(2501 - 1, {{1, 1}, {2, 500}}))}}));
    const Segs extra = One(T(2442, {}, {{10, Id(71728)}, {11, One(T(2498, {{1, 9}}))}}));
    Segs expected = {T(2461), kBreak};
    expected.push_back(price.front());
    expected.push_back(kBreak);
    expected.push_back(extra.front());
    EXPECT_EQ(r.description, expected);
    // The extra value appends text 71729 to the name.
    EXPECT_EQ(r.name, (Segs{T(2357, {{1, 2}}, {{10, Base()}}), T(71729)}));
}

// These kinds depend on more than their own arguments: on the item type, the item flags, a
// constant table or another word in the list. An empty expected description also matches a null
// one, because Tree maps null to an empty list.
TEST_F(ItemNameTest, KindsThatReadTablesAndLookAhead) {
    const Segs label2372 = Label(2372);
    struct Case {
        const char* what;
        std::vector<u32> mods;
        u32 type, itemFlags;
        Segs description;
    };
    const u32 typeName12 = ItemTypeGetName(12);
    const std::vector<Case> cases = {
        {"603 names the target type", {W(603, 12)}, 1, 0, One(T(37404, {}, {{10, Id(typeName12)}}))},
        {"603 on a class-A component", {W(603, 12)}, 8, 0x4000000,
         One(T(37404, {}, {{10, One(T(56363, {}, {{10, Id(typeName12)}}))}}))},
        {"631 writes two slot lines", {W(631, 2, 3)}, 1, 0,
         Segs{T(2471, {}, {{10, Id(ConstCharGetItemNameText(0, 3))}}), T(2472, {}, {{10, Id(2482)}}), kBreak,
              T(2471, {}, {{10, Id(ConstCharGetItemNameText(0, 2))}}), T(2472, {}, {{10, Id(2482)}})}},
        {"631 with slot 9 writes nothing", {W(631, 9, 3)}, 1, 0, {}},
        {"644 takes the attribute of a later 542", {W(644, 0, 4) | END, W(542, 6, 1) | HIDDEN}, 1, 0,
         Segs{T(2436, {{1, 4}}, {{10, Attr(6)}}), T(2472, {}, {{10, Id(2481)}})}},
        {"644 without one", {W(644, 0, 4)}, 1, 0,
         Segs{T(2436, {{1, 4}}, {{10, Id(56454)}}), T(2472, {}, {{10, Id(2481)}})}},
        {"632 writes its note", {WV(632, 353)}, 1, 0, Id(ConstItemGetNameText2(353))},
        {"611 reads T", {W(611, 2)}, 1, 0, Id(2445)},
        {"615 reads T two places on", {W(615, 7, 1)}, 1, 0, One(T(2446, {{1, 7}}))},
        {"609 only on type 5", {W(609, 1)}, 5, 0, One(T(69415, {}, {{10, Id(69417)}}))},
        {"609 elsewhere", {W(609, 1)}, 1, 0, {}},
        {"649 with a negative V", {WV(649, 0x3FFFF)}, 1, 0, One(T(2430, {{1, 1}}, {{10, Label(2069)}}))},
        {"6 of class 2 is a requirement", {W(6, 5) | (2u << 30), W(528, 0, 1)}, 1, 0,
         Segs{T(2436, {{1, 1}}, {{10, label2372}}), T(2472, {}, {{10, One(T(2473, {{1, 5}}, {{10, Id(2390)}}))}})}},
        {"625 with a class text", {W(625, 3, 1)}, 1, 0, [&] {
             Segs out;
             // One 625 word writes four lines that differ only in the number 1 to 4 in their
             // qualifier.
             for (u32 k : {1u, 2u, 3u, 4u}) {
                 if (!out.empty()) out.push_back(kBreak);
                 out.push_back(T(2436, {{1, 3}}, {{10, label2372}}));
                 out.push_back(T(2472, {}, {{10, One(T(52126, {{1, k}}, {{10, Id(34036)}}))}}));
             }
             return out;
         }()},
        {"636 over group 45 writes one line per member", {W(633, 45, 7), W(636, 2)}, 1, 0, [&] {
             Segs out;
             // The members of group 45 appear in table order, which is not sorted, so this list
             // has to keep the same sequence.
             for (u32 a : {16u, 0u, 6u, 12u, 36u}) {
                 if (!out.empty()) out.push_back(kBreak);
                 out.push_back(T(2436, {{1, 2}}, {{10, Label(2071)}}));
                 out.push_back(T(2472, {}, {{10, One(T(2473, {{1, 7}}, {{10, Attr(a)}}))}}));
             }
             return out;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Build(c.mods, c.type, 1, 0, c.itemFlags);
        EXPECT_EQ(r.description, c.description);
    }
}

TEST_F(ItemNameTest, GradeAndCategoryWordsShapeTheName) {
    // The same grade text serves twice, wrapped in text 8 as the name's suffix and bare in the
    // description line.
    const u32 grade = ConstItemGetKindName(1);
    // Grade 1: its line in section 0, the suffix in text 8 and the second suffix form.
    const Result r = Build({W(589, 1)});
    EXPECT_EQ(r.name, One(T(2356, {}, {{10, Base()}, {11, One(T(8, {}, {{10, Id(grade)}}))}})));
    EXPECT_EQ(r.description, One(T(2442, {}, {{10, Id(2378)}, {11, Id(grade)}})));
    // A category word after a prefix part leaves a prefix already taken, and lifts the range line
    // to style 2 either way.
    const Result c = Build({PREFIX(9), W(587, 4), W(584, 9, 3)}, 1, 1, 0x1);
    EXPECT_EQ(c.name,
              One(T(2367, {}, {{10, One(T(2352, {}, {{10, Base()}, {11, Id(ConstItemGetNameText1(9))}}))}})));
    EXPECT_EQ(c.description,
              One(T(2364, {},
                    {{10, One(T(2441, {{1, 3}, {2, 9}},
                                {{10, Label(2382)}, {11, Id(ConstCharGetItemNameText(2, 4))}}))}})));
}

TEST_F(ItemNameTest, RequirementQualifiersInMarkup) {
    const auto described = [&](u32 callerFlags) {
        return Build({W(1, 3, 8), W(528, 0, 1)}, 1, 1, callerFlags).description;
    };
    // Markup wraps the whole qualifier segment, 2472 included, and not just the requirement text
    // inside it.
    const Segs q = One(T(2472, {}, {{10, One(T(2473, {{1, 8}}, {{10, Attr(3)}}))}}));
    // Style 2 lines show as 2364; the qualifier as 2366, or 2369 with caller flag 0x200.
    EXPECT_EQ(described(0x1), (Segs{T(2364, {}, {{10, One(T(2436, {{1, 1}}, {{10, Label(2372)}}))}}),
                                    T(2366, {}, {{10, q}})}));
    EXPECT_EQ(described(0x201).back(), T(2369, {}, {{10, q}}));
}

// ---- Item type table
// ----------------------------------------------------------------------------------------
TEST(ItemTypeTable, SlotsAndMasks) {
    // The mask is 1 << slot, so slot 8 gives 256 and slot 2 gives 4. Slot 9 means the type has no
    // slot and gives mask 0; types past the table, such as 46 and 1000, answer the same way.
    struct Case {
        u32 type, slot, mask;
    } const cases[] = {{45, 8, 256}, {8, 9, 0}, {46, 9, 0}, {0, 2, 4}, {3, 9, 0}, {12, 1, 2}, {1000, 9, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ItemTypeGetEquipSlot(c.type), c.slot) << c.type;
        EXPECT_EQ(ItemCliGetTypeEquipSlot(c.type), c.slot) << c.type;
        EXPECT_EQ(ItemTypeGetSlotMask(c.type), c.mask) << c.type;
    }
    EXPECT_EQ(ItemTypeGetName(44), 89031u);
    // Type 23 is inside the table but has no name, and it answers with the same value as type 46
    // beyond the end.
    EXPECT_EQ(ItemTypeGetName(23), CONST_TEXT_NONE);
    EXPECT_EQ(ItemTypeGetName(46), CONST_TEXT_NONE);
}

TEST(ItemTypeTable, TargetGroups) {
    // A type matches itself as a target; the other matches go by the bits of a mask.
    EXPECT_TRUE(ItemTypeMatchesTargetGroup(7, 7));
    EXPECT_TRUE(ItemTypeMatchesTargetGroup(40, 2));   // bit 0
    EXPECT_TRUE(ItemTypeMatchesTargetGroup(0, 4));    // bit 1
    // 489 is 256 + 128 + 64 + 32 + 8 + 1, so the bit worth 4 is clear.
    EXPECT_FALSE(ItemTypeMatchesTargetGroup(41, 2));  // 489 lacks bit 2
    EXPECT_TRUE(ItemTypeMatchesTargetGroup(41, 22));
    EXPECT_FALSE(ItemTypeMatchesTargetGroup(5, 2));
    EXPECT_FALSE(ItemTypeMatchesTargetGroup(0, 46));
}

TEST(ItemTypeTable, UpgradeClasses) {
    // The three upgrade class flags; an upgrade must carry exactly one of them to fit. The loop
    // over all types clears target flag 0x4000, because that flag refuses B by itself and would
    // hide whether the pair A | B is what gets refused.
    constexpr u32 A = 0x4000000, B = 0x10000, C = 0x100000;
    // Strict asks for more from the target: C then needs 0x400, and B on a target with 0x42 needs
    // 0x400 as well, while both pass without it when strict is 0. Target flag 0x8000 refuses C and
    // 0x4000 refuses B even then. The type matters too, as B fits type 2 but not type 12.
    struct Case {
        u32 upgrade, type, target, strict;
        bool fits;
    } const cases[] = {
        {A | B, 2, 0x8000000, 0, false},
        {A | C, 12, 0x8000000, 0, false},
        {A, 12, 0x8000000, 1, true},
        {A, 12, 0, 1, false},
        {C, 12, 0x400, 1, true},
        {C, 12, 0, 1, false},
        {C, 12, 0, 0, true},
        {C, 12, 0x400 | 0x8000, 0, false},
        {B, 12, 0, 0, false},
        {B, 2, 0, 1, true},
        {B, 2, 0x42, 1, false},
        {B, 2, 0x42, 0, true},
        {B, 2, 0x442, 1, true},
        {B, 2, 0x4000, 0, false},
        {0, 2, 0, 0, false},
        {A, 46, 0x8000000, 0, false},
    };
    // Two classes at once fit no type, on any target.
    for (u32 type = 0; type < ITEM_TYPE_COUNT; ++type)
        for (u32 strict : {0u, 1u})
            EXPECT_FALSE(ItemTypeAcceptsUpgrade(A | B, type, 0xFFFFFFFF & ~0x4000u, strict)) << type;
    for (const Case& c : cases)
        EXPECT_EQ(ItemTypeAcceptsUpgrade(c.upgrade, c.type, c.target, c.strict), c.fits)
            << std::hex << c.upgrade << " type " << std::dec << c.type << " target " << std::hex << c.target;
}

}  // namespace
