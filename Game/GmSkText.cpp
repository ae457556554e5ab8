// Skill texts: the type name, the description with its highlighted values, type and attribute line,
// and quarter-second times.
#include "Game/GmSkText.h"

#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Mission/MsCliApi.h"
#include "Os/PrApi.h"
#include "Text/ConstChar.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"

namespace {

constexpr u32 F_ELITE = 0x4, F_A = 0x8, F_B = 0x2, F_TYPE6_ALT = 0x800000;
constexpr u32 PREF_CONCISE = 50;
constexpr u32 TEXT_NONE_TYPE = 1, TEXT_FAILED = 3;
constexpr u32 TYPE_ATTACK = 14, TYPE_GLOBAL = 22;
constexpr u32 NO_ATTRIBUTE = 51, NO_TITLE = 48;

// Concise descriptions (flag preference 50); off until the preferences are in.
bool ConcisePref() {
    // The flag is read only once the preferences are loaded.
    return PrIsLoaded() && PrGetFlag(PREF_CONCISE) != 0;
}

// Whether the current map is a deck map; none before the mission module has its state.
bool DeckMap() {
    const PropSet* set = PropGetCurrent();
    return set && set->slots[MS_CLI_SLOT] && MsCliIsDeckMap();
}

// A number, so that it can be added to a base id: in most rows the elite name directly follows the
// plain one, as 956 and 957 for type 3.
u32 E(u32 flags) {
    return flags & F_ELITE ? 1 : 0;
}
// A row that bars some of E, A and B: a record with one of them is a fault of the compiled table.
void Bar(const ConstSkill* s, u32 flags, u32 barred) {
    ASSERT_MSG(!(flags & barred), "GmSkText: a skill's flags have no type name");
    (void)s;
}
// Rows of four cells: B clear (plain, with A) and B set; A with B is barred.
u32 FourWay(const ConstSkill* s, u32 f, u32 plain, u32 plainE, u32 withA, u32 withAE, u32 withB, u32 withBE) {
    // F_A is barred only when F_B is set too; each is allowed alone.
    Bar(s, f, (f & F_A) && (f & F_B) ? F_A : 0);
    if (f & F_B) return E(f) ? withBE : withB;
    if (f & F_A) return E(f) ? withAE : withA;
    return E(f) ? plainE : plain;
}

// Chooses by combo stage first, then by weapon value. A pair without a name is logged and gives
// TEXT_FAILED, so a caller still gets a text id.
u32 AttackText(const ConstSkill* s, u32 f) {
    const u32 w = s->weaponReq, c = s->comboStage;
    auto simple = [&](u32 base) {
        Bar(s, f, F_A | F_B);
        return base + E(f);
    };
    if (c == 0) {
        switch (w) {
            case 1: return simple(913);
            case 2:
                // This weapon value has names for F_A but none for F_B; value 64 below is the
                // reverse. Their ids are not in sequence, so they are written out.
                Bar(s, f, F_B);
                return f & F_A ? (E(f) ? 71973u : 64883u) : (E(f) ? 916u : 915u);
            case 16: return simple(917);
            case 32: return simple(36630);
            case 64:
                Bar(s, f, F_A);
                return f & F_B ? (E(f) ? 71974u : 71975u) : (E(f) ? 36633u : 36632u);
            case 70: return simple(40705);
            case 128: return simple(921);
            case 185: return simple(919);
            case 255: return simple(911);
            default:
                LogPrintA(2, "There is no string to describe an attack skill with attackCompat flags of 0x%04x. (skill %u)", w,
                          s->skillId);
                return TEXT_FAILED;
        }
    }
    // Stage 0 has returned above, so these two rows cover stages 1 to 3.
    if (w == 185 && c <= 3) return simple(919);
    // Stage 3 takes the lowest pair: stages 1, 2 and 3 start at 927, 929 and 925.
    if (w == 8 && c <= 3) return simple(c == 1 ? 927 : c == 2 ? 929 : 925);
    LogPrintA(2,
              "There is no string to describe an attack skill that provides combo state %u and has attackCompat flags "
              "of 0x%04x. (skill %u)",
              c, w, s->skillId);
    return TEXT_FAILED;
}

u32 GlobalText(const ConstSkill* s, u32 f) {
    Bar(s, f, F_A | F_B);
    // The title is tested before the profession, so a skill with title 40 gets this name whatever
    // its profession.
    if (s->title == 40) return 73526 + E(f);
    if (s->profession == 2) return 932 + E(f);
    if (s->profession == 8) return 934 + E(f);
    LogPrintA(2, "There is no string to describe a global skill that is associated with profession %u and title %u. (skill %u)",
              s->profession, s->title, s->skillId);
    return TEXT_FAILED;
}

// Types 14, 17, 18 and 22 are dealt with by GmSkTypeTextIdOf before it calls here.
u32 TypeText(const ConstSkill* s, u32 f) {
    // For types with a single name: even F_ELITE is barred, unlike in `simple`.
    auto fixed = [&](u32 id) {
        Bar(s, f, F_ELITE | F_A | F_B);
        return id;
    };
    auto simple = [&](u32 base) {
        Bar(s, f, F_A | F_B);
        return base + E(f);
    };
    switch (s->type) {
        case 1: return fixed(34036);
        case 2: return fixed(931);
        case 3: return simple(956);
        case 4: return FourWay(s, f, 948, 949, 64890, 71977, 64891, 64889);
        case 5: return FourWay(s, f, 946, 947, 64887, 71976, 64888, 64886);
        case 6:
            Bar(s, f, F_A);
            // The elite id is the lower of the two here, so it cannot be made by adding to a base.
            if (s->flags & F_TYPE6_ALT) return E(f) ? 92312 : 92313;
            return E(f) ? 951 : 950;
        case 7: return FourWay(s, f, 936, 937, 82819, 82818, 64885, 64884);
        case 8: return simple(940);
        case 9: return simple(32224);
        case 10: return FourWay(s, f, 960, 961, 71979, 71978, 64895, 64894);
        case 11: return simple(32222);
        case 12: return simple(952);
        case 13: return fixed(52243);
        case 15: return simple(944);
        case 16: return simple(942);
        case 19: return simple(923);
        case 20: return simple(938);
        case 21: return simple(958);
        case 23: return fixed(32219);
        case 24: return simple(32220);
        case 25: return simple(954);
        case 26:
            Bar(s, f, F_A | F_B);
            return E(f) ? 39729 : 38863;
        case 27: return simple(36382);
        case 28: return simple(18450);
        case 29: return fixed(51773);
        default:
            LogPrintA(2, "There is no string to describe skill %u's type.", s->skillId);
            return TEXT_FAILED;
    }
}

// Shows the value at two ranks: one number when they agree, otherwise both through text 859.
// Colour marks whether the value can scale at all, so a scaling value is coloured even when both
// ranks give the same number.
const TextWord* ValueText(u32 rankA, u32 rankB, u32 low, u32 high) {
    const u32 a = ConstSkillScaleValue(rankA, i32(low), i32(high));
    const u32 b = ConstSkillScaleValue(rankB, i32(low), i32(high));
    const bool scales = low != high;
    const TextWord* t = scales ? TextMakeArgs(8, TEXT_ARG_STR1, u"<c=#8fff8f>", TEXT_ARG_END) : nullptr;
    const TextWord* v = a == b ? TextMakeArgs(4, TEXT_ARG_NUM1, b, TEXT_ARG_END)
                               : TextMakeArgs(859, TEXT_ARG_NUM1, a, TEXT_ARG_NUM2, b, TEXT_ARG_END);
    // A value that is the same at both ends of its scale gets no colour tags.
    if (!scales) return v;
    t = TextConcatCoded(t, v);
    return TextConcatCoded(t, TextMakeArgs(8, TEXT_ARG_STR1, u"</c>", TEXT_ARG_END));
}

}  // namespace

// Clears flags before looking up the name, so the result depends on the mode. A type 4 skill with
// F_ELITE and F_B gives 948 when plain, 949 when not concise and 64889 when concise. The bars on
// F_A and F_B therefore only apply to concise names.
u32 GmSkTypeTextIdOf(const ConstSkill* s, bool plain, bool concise, bool deckMap) {
    ASSERT(s);
    // GmSkDescribeOf tests for this id and then leaves the type out of the text.
    if (s->type == 17 || s->type == 18) return TEXT_NONE_TYPE;
    if (s->type == 29 && deckMap) return TEXT_NONE_TYPE;
    u32 f = s->flags;
    if (plain) f &= ~(F_B | F_ELITE | F_A);
    if (!concise) f &= ~(F_B | F_A);
    if (s->type == TYPE_ATTACK) return AttackText(s, f);
    if (s->type == TYPE_GLOBAL) return GlobalText(s, f);
    return TypeText(s, f);
}

u32 GmSkGetTypeTextId(u32 skill, bool plain) {
    return GmSkTypeTextIdOf(ConstSkillGet(skill), plain, ConcisePref(), DeckMap());
}

// Asks for the plain form, so the name does not vary with the elite flag or the concise
// preference.
const TextWord* GmSkGetTypeName(u32 skill) {
    return TextMake(GmSkGetTypeTextId(skill, true));
}

float GmSkGetActivationTime(u32 skill) {
    return ConstSkillGet(skill)->activation;
}

const TextWord* GmSkGetAttributeName(u32 skill) {
    const ConstSkill* s = ConstSkillGet(skill);
    // Attribute values from NO_ATTRIBUTE upward name no attribute and must not reach
    // ConstAttribGetName.
    if (s->attribute >= NO_ATTRIBUTE) return TextMake(1);
    return TextMake(ConstAttribGetName(s->attribute));
}

// `concise` picks the description and `concisePref` the type name. They are separate so that
// GmSkDescribeSkillRange can take the first from its caller while the second follows the
// preference.
const TextWord* GmSkDescribeOf(const ConstSkill* s, u32 rankA, u32 rankB, bool concise, bool concisePref,
                               bool deckMap) {
    ASSERT(s);
    const TextWord* v1 = ValueText(rankA, rankB, s->scale1At0, s->scale1At15);
    const TextWord* v2 = ValueText(rankA, rankB, s->scale2At0, s->scale2At15);
    const TextWord* v3 = ValueText(rankA, rankB, s->scale3At0, s->scale3At15);
    const TextWord* attribute;
    // A title comes before the attribute: a type 8 skill gets no attribute line, yet still shows a
    // title if it has one.
    if (s->title < NO_TITLE) {
        const ConstTitle* title = ConstTitleGet(s->title);
        attribute = TextMakeArgs(70166, TEXT_ARG_CODED1, TextMake(title->nameTextId), TEXT_ARG_END);
    } else if (s->attribute >= NO_ATTRIBUTE || s->type == 8) {
        attribute = TextMake(1);
    } else {
        attribute = TextMakeArgs(878, TEXT_ARG_CODED1, TextMake(ConstAttribGetName(s->attribute)), TEXT_ARG_END);
    }
    const TextWord* body = TextMakeArgs(concise ? s->conciseTextId : s->descTextId, TEXT_ARG_CODED1, v1,
                                        TEXT_ARG_CODED2, v2, TEXT_ARG_CODED3, v3, TEXT_ARG_END);
    // Not plain, so the elite flag counts here, unlike in GmSkGetTypeName.
    const u32 type = GmSkTypeTextIdOf(s, false, concisePref, deckMap);
    if (type == TEXT_NONE_TYPE)
        return TextMakeArgs(877, TEXT_ARG_CODED1, body, TEXT_ARG_CODED2, attribute, TEXT_ARG_END);
    // Text 876 takes type, body and attribute in that order; 877 above takes only the last two.
    return TextMakeArgs(876, TEXT_ARG_CODED1, TextMake(type), TEXT_ARG_CODED2, body, TEXT_ARG_CODED3, attribute,
                        TEXT_ARG_END);
}

const char16_t* GmSkDescribeSkillRange(u32 skillId, u32 rankA, u32 rankB, bool concise) {
    return GmSkDescribeOf(ConstSkillGet(skillId), rankA, rankB, concise, ConcisePref(),
                          DeckMap());
}

const TextWord* GmSkDescribeSkillAtRank(u32 skill, u32 rank) {
    return GmSkDescribeAtRankOf(ConstSkillGet(skill), rank);
}

const TextWord* GmSkDescribeSkill(u32 skill) {
    return GmSkDescribeSkillOf(ConstSkillGet(skill));
}

const TextWord* GmSkDescribeAtRankOf(const ConstSkill* s, u32 rank) {
    const bool concise = ConcisePref();
    // The same rank twice makes ValueText show single numbers instead of ranges.
    return GmSkDescribeOf(s, rank, rank, concise, concise, DeckMap());
}

const TextWord* GmSkDescribeSkillOf(const ConstSkill* s) {
    ASSERT(s);
    const bool concise = ConcisePref();
    // The range runs from rank 0 to 15 for a skill with a title and to 12 for the rest.
    return GmSkDescribeOf(s, 0, s->title < NO_TITLE ? 15 : 12, concise, concise, DeckMap());
}

// Rounds to quarters and writes the whole part followed by a fraction sign. For 1.75, q is 7: the
// whole part is 7 / 4 = 1 and 7 % 4 = 3 picks the third sign, three quarters.
const TextWord* GmSkFormatQuarters(float x) {
    ASSERT_MSG(x >= 0, "GmSkText: a negative time");
    u32 q = static_cast<u32>(std::lround(4.0 * x));
    // A time above zero never shows as none: 0.05 rounds to 0 quarters and is raised to one.
    if (x > 0 && q == 0) q = 1;
    // Below one second text 1 takes the place of the number, so no leading 0 is written; a time of
    // exactly 0 gives text 1 alone.
    const TextWord* t = q < 4 ? TextMake(1) : TextMakeArgs(4, TEXT_ARG_NUM1, q / 4, TEXT_ARG_END);
    static constexpr char16_t FRACTIONS[3][2] = {{u'\u00BC', 0}, {u'\u00BD', 0}, {u'\u00BE', 0}};
    if (q % 4) t = TextConcatCoded(t, TextMakeArgs(8, TEXT_ARG_STR1, FRACTIONS[q % 4 - 1], TEXT_ARG_END));
    return t;
}
