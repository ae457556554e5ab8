// The item-name builder: an item's name, prefix, suffix and description lines as coded strings,
// built from its modifier words. Modifier words are server data: every table index a word carries
// is checked first, and a word that names nothing adds nothing.
#include <initializer_list>

#include "Base/rtl/EdError.h"
#include "Client/Item/ItemCliApi.h"
#include "Text/ConstChar.h"
#include "Text/ConstItem.h"
#include "Text/ConstSkill.h"

namespace {

constexpr u32 NONE = CONST_TEXT_NONE;

// The builder's own bits, distinct from the caller's flags and the item's flags. Caller bit 0x1,
// for example, becomes F_MARKUP, 0x4, in here.
enum : u32 {
    F_MODIFIER_SHOWN = 0x1,
    F_CATEGORY_PREFIX = 0x2,
    F_MARKUP = 0x4,
    F_QUANTITY_FORM = 0x8,
    F_UPGRADE_TAKEN = 0x10,
    F_PREFIX_TAKEN = 0x20,
    F_SUFFIX_TAKEN = 0x40,
    F_NO_MODIFIERS = 0x80,
    F_EXTRA_VALUE = 0x100,
    F_REQ_2369 = 0x200,
    F_REQUIREMENT = 0x400,
    F_FOOTER = 0x800,
    F_SKIP_NAME_PARTS = 0x1000,
    F_SUFFIX_FORM2 = 0x2000,
};

// What the preceding word of a group left behind. It lets a word that follows a name part supply
// the prefix or suffix itself.
enum Mark : u32 { MARK_NONE, MARK_PREFIX, MARK_SUFFIX, MARK_UPGRADE };

// Indexed by line style. Entry 2 is not read, because Flush turns style 2 into one of 3 to 7
// first.
constexpr u32 kStyleText[9] = {2366, 2363, 100267, 2364, 2370, 2368, 2371, 65820, 71727};
// One table shared by four kinds at different offsets: 611 reads at A, 615 at B + 2, 606 at A + 3
// and 609 at A + 11. Kind 609 with A = 2 thus reads entry 13, text 69418.
constexpr u32 kT[16] = {100267, 2444, 2445, 2446, 2448, 2449, 2450, 2447,
                        74690,  74699, 100267, 69416, 69417, 69418, 69419, 69420};

// A requirement attribute of 45 to 50 stands for a group of real attributes, found at index
// attribute - 45. Loops must stop at count: the unused fifth member is 0, which is itself a valid
// attribute.
struct AttrGroup {
    u32 count;
    u32 members[5];
};
constexpr AttrGroup kGroups[6] = {
    {5, {16, 0, 6, 12, 36}}, {4, {0, 1, 2, 3}},   {4, {6, 4, 5, 7}},
    {5, {12, 8, 9, 10, 11}}, {4, {16, 13, 14, 15}}, {4, {32, 33, 34, 36}},
};

// Lists of the name tables (ConstCharGetItemNameText).
enum : u32 { LIST_SLOT = 0, LIST_CATEGORY = 1, LIST_LABEL = 2, LIST_TYPE = 3, LIST_ADJECTIVE = 4 };
// The entry count of each list, by list number. ListText checks against it, and the limits tested
// in Word, such as A > 13 for labels, must agree with it.
constexpr u32 kListSize[5] = {9, 14, 14, 12, 12};

// Word layout: bits 0 to 7 are B, 8 to 17 A, 0 to 17 together V, 18 marks a word to skip, 19 ends
// a group, 20 to 29 are the kind and 30 to 31 a class. 0x24B00507 is kind 587 with A = 5, B = 7
// and V = 1287.
u32 Kind(u32 w) {
    return (w >> 20) & 0x3FF;
}
u32 ArgA(u32 w) {
    return (w >> 8) & 0x3FF;
}
u32 ArgB(u32 w) {
    return w & 0xFF;
}
u32 ArgV(u32 w) {
    return w & 0x3FFFF;
}
// Bit 17 is the top bit of the ten-bit field, so it acts as the sign: a raw 1020 reads as -4.
i32 SignedA(u32 w) {
    return (w & (1u << 17)) ? i32(ArgA(w)) - 1024 : i32(ArgA(w));
}
// The same sign bit over the 18-bit field: a raw 262140 reads as -4.
i32 SignedV(u32 w) {
    return (w & (1u << 17)) ? i32(ArgV(w)) - 262144 : i32(ArgV(w));
}

// The build: the builder's state and the rules that write into it.
struct Build {
    CItemNameBuilder* b;

    // Pieces live in the builder's ring of arrays until the ring comes round again: no piece is
    // kept across more than a few later ones, and a warm build asks the allocator for nothing.
    TextWordArray* Tmp() {
        // The finished name also lies in this ring while the singular name and the joined
        // description are made. Those take up to five more arrays, so the ring must be longer than
        // that.
        TextWordArray* t = &b->m_temp[b->m_tempNext];
        b->m_tempNext = (b->m_tempNext + 1) % ITEM_NAME_TEMP_COUNT;
        return t;
    }
    const TextWord* Coded(u32 id) { return TextBufferSet(Tmp(), id); }
    template <class... A>
    const TextWord* MakeArgs(u32 id, A... args) {
        return TextBufferSetArgs(Tmp(), id, args...);
    }
    // Joins a piece of this build to a section: the pieces were checked when they were made, and a
    // section checked again on every line would cost its length once per line.
    static void AppendPiece(TextWordArray* to, const TextWord* piece) {
        // The last word is the terminator of the text so far. The join word takes its place and
        // the new piece brings its own terminator, so the section is a finished text after each
        // call.
        if (to->Count()) to->Last() = TextWord(CONCAT_STRING);
        to->Append(piece, TextGetLength(piece));
    }
    const TextWord* Concat(const TextWord* first, u32 id) {
        TextWordArray* t = Tmp();
        // A ring array still holds the piece from its last use, and the appends below add to the
        // end.
        t->Clear();
        TextBufferAppendCoded(t, first);
        return TextBufferAppend(t, id);
    }
    // Splits at 1000: 12345 becomes 12 and 345. Zero parts are dropped, but an amount of 0 still
    // shows as 0 of the small unit.
    const TextWord* Money(u32 amount, u32 longForm) {
        const u32 p = amount / 1000, g = amount % 1000;
        if (p == 0) return MakeArgs(2498u, TEXT_ARG_NUM1, g, 0u);
        if (g == 0) return MakeArgs(2499u, TEXT_ARG_NUM1, p, 0u);
        return MakeArgs(longForm ? 2500u : 2501u, TEXT_ARG_NUM1, p, TEXT_ARG_NUM2, g, 0u);
    }
    const TextWord* AttributeText(u32 attribute, u32 rank) {
        const TextWord* a = Coded(ConstAttribGetName(attribute));
        // Ranks 1 to 3 add texts 2394 to 2396; any other rank gives the bare name. The attribute
        // itself must have been checked by the caller.
        if (rank >= 1 && rank <= 3) return MakeArgs(2443u, TEXT_ARG_CODED1, a, TEXT_ARG_CODED2, Coded(2393 + rank), 0u);
        return a;
    }

    bool Markup() const { return b->m_flags & F_MARKUP; }
    // Fails only for an item that has flag 0x10 without 0x10000000. Such an item gets no prefix or
    // suffix in its name.
    bool FlagTestPasses() const {
        return !((b->m_itemFlags & 0x10) && !(b->m_itemFlags & 0x10000000));
    }

    // ---- Lines and qualifiers ----
    void Line(u32 section, u32 style, const TextWord* text) {
        // Text is added to the line under construction, so several calls before a Flush end up in
        // one line. Section and style are those of the last call.
        b->m_section = section;
        b->m_lineStyle = style;
        TextBufferAppendCoded(&b->m_line, text);
    }
    void Line(const TextWord* text) { Line(1, 2, text); }
    void Qualifier(const TextWord* text) {
        // Qualifiers collect apart from the line, joined by text 2475. A rule may therefore add
        // its qualifier before or after its line, as long as both come before the Flush.
        if (b->m_qualifier.Count()) TextBufferAppend(&b->m_qualifier, 2475);
        TextBufferAppendCoded(&b->m_qualifier, text);
    }
    void Requirement(const TextWord* text) {
        Qualifier(text);
        b->m_flags |= F_REQUIREMENT;
    }
    void Flush() {
        // Without a line nothing is written and the qualifiers stay, so they attach to the next
        // line that is flushed.
        if (!b->m_line.Count()) return;
        ASSERT(b->m_section < 3);
        TextWordArray* section = &b->m_sections[b->m_section];
        if (section->Count()) AppendPiece(section, Coded(2));
        u32 style = b->m_lineStyle;
        // Style 2 means a modifier line whose look follows the item's flags. The bit set here is
        // read by ComposeName, so all lines must be flushed before the name is composed.
        if (style == 2) {
            b->m_flags |= F_MODIFIER_SHOWN;
            const u32 f = b->m_itemFlags;
            if (f & 0x10)
                style = (f & 0x10000000) ? 7 : 6;
            else if (f & 0x400000)
                style = 4;
            else if (f & 0x20000)
                style = 5;
            else
                style = 3;
        }
        // A builder that has only been initialised holds style 9 and section 3, so a line flushed
        // without a set style or section trips the asserts.
        ASSERT(style <= 8 && kStyleText[style] != NONE);
        if (Markup())
            AppendPiece(section, MakeArgs(kStyleText[style], TEXT_ARG_CODED1, b->m_line.Data(), 0u));
        else
            AppendPiece(section, b->m_line.Data());
        if (b->m_qualifier.Count()) {
            const TextWord* q = MakeArgs(2472u, TEXT_ARG_CODED1, b->m_qualifier.Data(), 0u);
            if (Markup()) {
                // Text 2369 needs both the caller's flag 0x200 and a requirement among the
                // qualifiers. The requirement bit is cleared below, so it counts for this line
                // only.
                const bool alt = (b->m_flags & (F_REQ_2369 | F_REQUIREMENT)) == (F_REQ_2369 | F_REQUIREMENT);
                AppendPiece(section, MakeArgs(alt ? 2369u : 2366u, TEXT_ARG_CODED1, q, 0u));
            } else {
                AppendPiece(section, q);
            }
            b->m_flags &= ~F_REQUIREMENT;
            b->m_qualifier.Clear();
        }
        b->m_line.Clear();
    }

    // ---- Table lookups; null (or NONE) when the index names nothing ----
    const TextWord* Attr(u32 n) { return n <= 50 ? Coded(ConstAttribGetName(n)) : nullptr; }
    // NONE covers an index past the list as well as an entry without text, and callers that use
    // unchecked indexes must test for it.
    static u32 ListText(u32 list, u32 index) {
        return index < kListSize[list] ? ConstCharGetItemNameText(list, index) : NONE;
    }

    // ---- The line shapes of the rule table ----
    void Plus(u32 section, u32 style, const TextWord* label, i64 x) {
        // The value is 64 bits wide so that unsigned fields and negative signed ones both fit. -4
        // is shown as text 2430 with 4, not as a plus line with a huge number.
        if (x >= 0)
            Line(section, style, MakeArgs(2436u, TEXT_ARG_CODED1, label, TEXT_ARG_NUM1, u32(x), 0u));
        else
            Line(section, style, MakeArgs(2430u, TEXT_ARG_CODED1, label, TEXT_ARG_NUM1, u32(-x), 0u));
    }
    void Minus(const TextWord* label, u32 x) {
        Line(MakeArgs(2430u, TEXT_ARG_CODED1, label, TEXT_ARG_NUM1, x, 0u));
    }
    void Percent(u32 section, u32 style, const TextWord* label, i64 x) {
        const u32 id = x >= 0 ? 2437 : 2431;
        Line(section, style, MakeArgs(id, TEXT_ARG_CODED1, label, TEXT_ARG_NUM1, u32(x >= 0 ? x : -x), 0u));
    }
    void Equals(u32 section, u32 style, const TextWord* label, u32 x) {
        Line(section, style, MakeArgs(2438u, TEXT_ARG_CODED1, label, TEXT_ARG_NUM1, x, 0u));
    }
    void Plus(u32 label, i64 x) { Plus(1, 2, Coded(label), x); }
    void PlusPercent(u32 label, i64 x) { Percent(1, 2, Coded(label), x); }
    void MinusPercent(u32 label, u32 x) {
        Line(MakeArgs(2431u, TEXT_ARG_CODED1, Coded(label), TEXT_ARG_NUM1, x, 0u));
    }
    void Q(u32 id) { Qualifier(Coded(id)); }
    void QNum(u32 id, u32 n) { Qualifier(MakeArgs(id, TEXT_ARG_NUM1, n, 0u)); }
    void QTextNum(u32 id, u32 s1, u32 n) {
        Qualifier(MakeArgs(id, TEXT_ARG_CODED1, Coded(s1), TEXT_ARG_NUM1, n, 0u));
    }
    // Requirement of attribute n with value v (text 2473); nothing for an attribute beyond the table.
    void Req(u32 id, u32 n, u32 v) {
        if (const TextWord* a = Attr(n)) Requirement(MakeArgs(id, TEXT_ARG_CODED1, a, TEXT_ARG_NUM1, v, 0u));
    }
    // Relies on the 633 scan in ItemNameBuild. Without such a word the attribute is 51, which Attr
    // turns down, so no requirement is added.
    void OwnRequirement() { Req(2473, b->m_reqAttribute, b->m_reqValue); }

    void SetSuffix(const TextWord* x) {
        // The first suffix set stays; later ones are ignored. Callers can offer one without
        // checking what is there.
        if (FlagTestPasses() && !b->m_suffix.Count()) TextBufferAppendCoded(&b->m_suffix, x);
    }
    const TextWord* Wrap8(const TextWord* x) { return MakeArgs(8u, TEXT_ARG_CODED1, x, 0u); }

    // ---- Line helpers ----
    void Tiered(u32 templ, const TextWord* label, u32 value) {
        auto one = [&](u32 v) { Line(MakeArgs(templ, TEXT_ARG_CODED1, label, TEXT_ARG_NUM1, v, 0u)); };
        // The listed types have one fixed multiple, so they get a single line. Any other type
        // falls through to the table of all three.
        switch (b->m_itemType) {
            case 4:
            case 13:
            case 16: one(value); Flush(); return;
            case 7: one(3 * value); Flush(); return;
            case 19: one(2 * value); Flush(); return;
            default: break;
        }
        // The type does not settle the factor here, so each case gets a line with its own
        // qualifier. A value of 10 gives 30 with text 51815, 20 with 51816 and 10 with 51817.
        const u32 factor[3] = {3, 2, 1};
        const u32 qual[3] = {51815, 51816, 51817};
        for (u32 i = 0; i < 3; ++i) {
            Q(qual[i]);
            one(factor[i] * value);
            Flush();
        }
    }
    // Writes one flushed line per number, with the same value and a different qualifier.
    // Qualifiers already waiting go to the first line only, because Flush clears them.
    void ByNumber(u32 label, u32 value, u32 qual, std::initializer_list<u32> numbers) {
        for (u32 k : numbers) {
            Plus(label, value);
            QNum(qual, k);
            Flush();
        }
    }
    void ByNumberText(u32 label, u32 value, u32 qual, u32 text, std::initializer_list<u32> numbers) {
        for (u32 k : numbers) {
            Plus(label, value);
            QTextNum(qual, text, k);
            Flush();
        }
    }
    void ByAttribute(u32 label, u32 value, std::initializer_list<u32> attributes, u32 reqValue) {
        for (u32 a : attributes) {
            Plus(label, value);
            Req(2473, a, reqValue);
            Flush();
        }
    }
    void RangeLine(u32 minimum, u32 maximum) {
        // Category 14 means that no category word came before, so the range has no label. The
        // category must therefore stand ahead of the range word in the list.
        if (b->m_category == 14) {
            Line(0, 1, MakeArgs(2440u, TEXT_ARG_CODED1, Coded(2382), TEXT_ARG_NUM1, minimum, TEXT_ARG_NUM2, maximum,
                                    0u));
        } else {
            const TextWord* label = Coded(ListText(LIST_LABEL, b->m_category));
            // A category that also gave the item its prefix came from a modifier, so the line
            // takes the modifier style instead of the base style.
            Line(0, (b->m_flags & F_CATEGORY_PREFIX) ? 2 : 1,
                 MakeArgs(2441u, TEXT_ARG_CODED1, Coded(2382), TEXT_ARG_CODED2, label, TEXT_ARG_NUM1, minimum,
                              TEXT_ARG_NUM2, maximum, 0u));
        }
    }
    void DamageLine(u32 minimum, u32 maximum, u32 attribute) {
        RangeLine(minimum, maximum);
        Req(2473, attribute, b->m_reqValue);
        Flush();
    }
    void SkillLine(u32 skillId, u32 rank, Mark mark) {
        const ConstSkill* skill = ConstSkillFind(skillId);
        // A skill id that is not in the table adds neither a line nor a suffix.
        if (!skill) return;
        if (mark == MARK_SUFFIX) {
            const TextWord* x = Coded(skill->nameTextId);
            if (rank >= 1 && rank <= 3)
                x = MakeArgs(2443u, TEXT_ARG_CODED1, x, TEXT_ARG_CODED2, Coded(2393 + rank), 0u);
            SetSuffix(Wrap8(x));
        }
        // Flag 0x10000 is tested first, so it decides when both bits are set.
        if (skill->flags & 0x10000)
            Qualifier(Wrap8(Coded(2481)));
        else if (skill->flags & 0x20000)
            Qualifier(Wrap8(Coded(2482)));
        // Spreads ranks over the scale from 0 to 15, rounding half up: rank 1 gives (0 + 1) / 2 =
        // 0, rank 2 gives 16 / 2 = 8 and rank 3 gives 31 / 2 = 15. Rank 0 is treated like rank 1.
        const u32 level = ((rank >= 1 ? rank - 1 : 0) * 15 + 1) / 2;
        const u32 value = ConstSkillScaleValue(level, i32(skill->scale1At0), i32(skill->scale1At15));
        const TextWord* d = MakeArgs(skill->descTextId, TEXT_ARG_NUM1, value, 0u);
        Line(1, 2, Wrap8(d));
        Flush();
    }

    // Looks through the rest of the whole list, across group ends, and reports the first match
    // after the index. Some kinds use it to let their last word win, others to fetch data that
    // stands further on.
    bool LaterOfKind(u32 index, u32 kind, u32* found = nullptr) const {
        for (u32 j = index + 1; j < b->m_count; ++j) {
            if (Kind(b->m_list[j]) == kind) {
                if (found) *found = b->m_list[j];
                return true;
            }
        }
        return false;
    }

    // ---- Name parts ----
    Mark NamePart(u32 w) {
        // Name words have their own layout: bit 0 tells suffix from prefix, bits 1 to 16 are the
        // name index and bit 17 marks an upgrade name. Low bits 0x15 are index 10 with the suffix
        // bit set.
        const u32 n = (w >> 1) & 0xFFFF;
        if (n > 548) return MARK_NONE;
        const u32 t = ConstItemGetNameText1(n);
        if (w & (1u << 17)) {
            if (!(b->m_flags & F_UPGRADE_TAKEN)) {
                b->m_upgradeName = t;
                // An item of type 8 gets no line for this, because ComposeName makes the upgrade
                // name its whole name.
                if (b->m_itemType != 8 && t != NONE) {
                    Line(MakeArgs(56261u, TEXT_ARG_CODED1, Coded(t), 0u));
                    Flush();
                }
            }
            b->m_flags |= F_UPGRADE_TAKEN;
            return MARK_UPGRADE;
        }
        if (w & 1) {
            if (!(b->m_flags & F_SUFFIX_TAKEN) && t != NONE) SetSuffix(Coded(t));
            // The place counts as taken even if the entry had no text, so a second name part
            // cannot fill it. The mark returned lets the next word in the group offer a suffix
            // instead.
            b->m_flags |= F_SUFFIX_TAKEN;
            return MARK_SUFFIX;
        }
        // A prefix may already be there from a category word, and it is then kept.
        if (!(b->m_flags & F_PREFIX_TAKEN) && t != NONE && FlagTestPasses() && !b->m_prefix.Count())
            TextBufferAppend(&b->m_prefix, t);
        b->m_flags |= F_PREFIX_TAKEN;
        return MARK_PREFIX;
    }

    // One word at list position j of the group that starts at `start`; returns the mark it leaves.
    Mark Word(u32 w, u32 j, u32 start, Mark mark) {
        const u32 kind = Kind(w), A = ArgA(w), B = ArgB(w), V = ArgV(w);
        const bool afterSuffix = mark == MARK_SUFFIX;
        // Most cases only add to the line and the qualifiers; Walk flushes them when the group
        // ends. Cases that write several lines flush in between. Name parts return their own mark,
        // and the others fall out to MARK_NONE.
        switch (kind) {
            // ---- base properties ----
            case 1: Req(2473, A, B); break;
            case 3: Q(2477); break;
            case 4: Q(2480); break;
            case 5: Qualifier(MakeArgs(2476u, TEXT_ARG_CODED1, Coded(A >= 14 ? 3 : ListText(LIST_LABEL, A)), 0u)); break;
            case 6:
                // With class 2 the number becomes a requirement attached to a line; in any other
                // class it is a line of its own in the last section.
                if ((w >> 30) == 2)
                    Requirement(MakeArgs(2473u, TEXT_ARG_CODED1, Coded(2390), TEXT_ARG_NUM1, A, 0u));
                else
                    Line(2, 0, MakeArgs(2474u, TEXT_ARG_CODED1, Coded(2389), TEXT_ARG_NUM1, A, 0u));
                break;
            case 7:
            case 595: return NamePart(w);
            case 8:
                if (A > 11) break;
                Qualifier(MakeArgs(2479u, TEXT_ARG_CODED1, Coded(ListText(LIST_TYPE, A)), 0u));
                // Kept for kinds 546 and 548, which may turn it into a suffix two words later.
                b->m_pendingValue = A;
                break;
            case 9: Q(2484); break;
            case 10: Q(2496); break;
            case 11:
            case 20:
                if (const u32 c = ItemNameClassText(A); c != NONE)
                    Requirement(MakeArgs(kind == 11 ? 52124u : 52125u, TEXT_ARG_CODED1, Coded(c), 0u));
                break;
            case 12: Q(2489); break;
            case 13: Q(2495); break;
            case 14: Req(2483, A, B); break;
            case 15: QNum(27726, A); break;
            case 16: QNum(31874, A); break;
            case 17: Q(2490); break;
            case 18: Q(52062); break;
            case 19: Q(52064); break;
            case 513: Q(2484); Minus(Coded(2372), B); break;
            // ---- modifiers ----
            case 514: Q(2485); Minus(Coded(2372), B); break;
            // A holds the share that is left: 80 is shown as minus 20 percent.
            case 515: MinusPercent(2374, 100 - A); break;
            case 516: MinusPercent(2375, 100 - A); break;
            case 517: MinusPercent(2379, B); break;
            case 518: MinusPercent(2380, B); break;
            case 519: QTextNum(2439, 2376, A); Minus(Coded(56143), B); break;
            case 520: Q(2487); Minus(Coded(56143), B); break;
            case 521: Q(2488); Minus(Coded(56143), B); break;
            case 522: Q(2490); Minus(Coded(56143), B); break;
            case 523: Minus(Coded(2383), B); break;
            case 524: Minus(Coded(2385), B); break;
            case 525: Minus(Coded(2386), B); break;
            case 526: Minus(Coded(2387), B); break;
            case 527: Plus(2372, SignedA(w)); break;
            case 528: Plus(2372, B); break;
            case 529:
                if (A > 13) break;
                Qualifier(MakeArgs(2476u, TEXT_ARG_CODED1, Coded(ListText(LIST_LABEL, A)), 0u));
                Plus(2372, B);
                break;
            case 530:
            case 531: Q(2477); Plus(2372, B); break;
            case 532:
                if (A > 11) break;
                Qualifier(MakeArgs(2479u, TEXT_ARG_CODED1, Coded(ListText(LIST_TYPE, A)), 0u));
                Plus(2372, B);
                break;
            case 533:
            case 534: Q(2480); Plus(2372, B); break;
            case 535: Q(2484); Plus(2372, B); break;
            case 536: Q(2485); Plus(2372, B); break;
            case 537: Q(2487); Plus(2372, B); break;
            case 538: QTextNum(2492, 2386, A); Plus(2372, B); break;
            case 539: QTextNum(2491, 2386, A); Plus(2372, B); break;
            case 540: Q(2488); Plus(2372, B); break;
            case 541: PlusPercent(2374, A); break;
            case 542:
            case 543: {
                const TextWord* a = Attr(A);
                if (!a) break;
                // Straight after a suffix name part, the attribute itself can name the item.
                // SetSuffix accepts it only if that name part had no text of its own.
                if (afterSuffix) SetSuffix(Wrap8(AttributeText(A, B)));
                Q(kind == 542 ? 2482 : 2481);
                Plus(1, 2, a, B);
                break;
            }
            case 544: QTextNum(2439, 2376, A); Line(MakeArgs(2432u, TEXT_ARG_CODED1, Coded(2375), 0u)); break;
            case 545:
                if (!Attr(B)) break;
                QTextNum(2439, 2376, A);
                Line(MakeArgs(2433u, TEXT_ARG_CODED1, Coded(2375), TEXT_ARG_CODED2, Attr(B), 0u));
                break;
            case 546:
            case 548:
                // Expects the order kind 8, suffix name part, then this word. The test against
                // start keeps the look back inside the group, and the limit 12 is the size of the
                // adjective list.
                if (afterSuffix && j >= start + 2 && Kind(b->m_list[j - 2]) == 8 && b->m_pendingValue < 12)
                    SetSuffix(Coded(ListText(LIST_ADJECTIVE, b->m_pendingValue)));
                if (kind == 546)
                    Plus(2382, SignedA(w));
                else
                    PlusPercent(2382, SignedA(w));
                break;
            case 547: PlusPercent(2380, B); break;
            case 549: Q(2478); PlusPercent(2380, B); break;
            case 550: Q(2487); PlusPercent(2380, B); break;
            case 551: QTextNum(2492, 2386, A); PlusPercent(2380, B); break;
            case 552: QTextNum(2491, 2386, A); PlusPercent(2380, B); break;
            case 553: Q(2488); PlusPercent(2380, B); break;
            case 554: Q(2490); PlusPercent(2380, B); break;
            case 555: Line(MakeArgs(2466u, TEXT_ARG_NUM1, B, 0u)); break;
            case 556:
                // When the kind occurs more than once, only the last word in the list writes the
                // line.
                if (!LaterOfKind(j, kind)) Plus(0, 1, Coded(2071), SignedA(w));
                break;
            case 557: Plus(2383, B); break;
            case 558: Plus(2072, SignedA(w)); break;
            case 559: Q(2487); Plus(2383, B); break;
            case 560: QTextNum(2492, 2386, A); Plus(2383, B); break;
            case 561: QTextNum(2491, 2386, A); Plus(2383, B); break;
            case 562: Q(2488); Plus(2383, B); break;
            case 563: Plus(2069, SignedA(w)); break;
            case 564: Plus(2386, A); break;
            case 565: Plus(2070, SignedA(w)); break;
            case 566: Q(2487); Plus(2386, A); break;
            case 567: Q(2488); Plus(2386, A); break;
            case 568: Q(2490); Plus(2386, A); break;
            case 569:
                if (!Attr(B)) break;
                QTextNum(2439, 2376, A);
                Line(MakeArgs(2433u, TEXT_ARG_CODED1, Coded(2392), TEXT_ARG_CODED2, Attr(B), 0u));
                break;
            case 570:
                QTextNum(2439, 2376, A);
                if (B == 1)
                    Line(0, 1, MakeArgs(2432u, TEXT_ARG_CODED1, Coded(2392), 0u));
                else
                    Line(1, 2, MakeArgs(2432u, TEXT_ARG_CODED1, Coded(2392), 0u));
                break;
            case 571: QTextNum(2439, 2376, B); Line(Coded(2465)); break;
            case 572:
                if (!LaterOfKind(j, kind)) Equals(0, 1, Coded(2372), A);
                break;
            case 573: {
                // Level 0 shows the range from B to A. Any other level shows one number, a
                // twentieth of the way per level: B = 4, A = 16 and level 10 give 4 + 12 * 10 / 20
                // = 10.
                if (b->m_level != 0) {
                    // A maximum below the minimum is shown as signed arithmetic gives it.
                    const i32 v = i32(B) + (i32(A) - i32(B)) * i32(b->m_level) / 20;
                    Equals(0, 1, Coded(2372), u32(v));
                } else {
                    Line(0, 1, MakeArgs(2440u, TEXT_ARG_CODED1, Coded(2372), TEXT_ARG_NUM1, B, TEXT_ARG_NUM2, A, 0u));
                }
                Q(51163);
                break;
            }
            case 574: PlusPercent(2373, B); break;
            case 575: QTextNum(2439, 2376, A); PlusPercent(2373, B); break;
            case 577: {
                const TextWord* a = Attr(A);
                if (!a) break;
                if (afterSuffix) SetSuffix(a);
                QNum(2497, B);
                Plus(1, 2, a, 1);
                break;
            }
            case 578: {
                const ConstSkill* skill = ConstSkillFind(V);
                // The attribute and value come from a kind 579 word, which has to stand earlier in
                // the list.
                const TextWord* a = Attr(b->m_pendingAttribute);
                if (!skill || !a) break;
                if (afterSuffix) SetSuffix(Wrap8(Coded(skill->nameTextId)));
                Qualifier(MakeArgs(2494u, TEXT_ARG_CODED1, Coded(skill->nameTextId), 0u));
                Plus(1, 2, a, b->m_pendingValue);
                break;
            }
            case 579:
                // Writes nothing by itself; it only leaves both fields for a following 578.
                b->m_pendingValue = B;
                b->m_pendingAttribute = A;
                break;
            case 580: Line(0, 1, MakeArgs(2464u, TEXT_ARG_NUM1, A, 0u)); break;
            case 581: Equals(1, 0, Coded(2377), V); break;
            case 582:
            case 583: {
                const ConstSkill* skill = ConstSkillFind(V);
                if (!skill) break;
                Q(2481);
                Line(MakeArgs(kind == 582 ? 2468u : 2471u, TEXT_ARG_CODED1, Coded(skill->nameTextId), 0u));
                break;
            }
            case 584:
                if (LaterOfKind(j, kind)) break;
                RangeLine(B, A);
                // Only the first range after the category gets the modifier style.
                b->m_flags &= ~F_CATEGORY_PREFIX;
                break;
            case 585:
                // A is a percentage of the normal value: 115 shows as plus 15, and 100 or less
                // shows nothing.
                if (A >= 101) Percent(1, 1, Coded(2380), A - 100);
                break;
            case 587:
                if (A > 13) break;
                b->m_category = A;
                // The category becomes the prefix only directly after a prefix name part.
                // Otherwise it just labels the range line that follows.
                if (mark == MARK_PREFIX) {
                    if (FlagTestPasses() && !b->m_prefix.Count()) TextBufferAppend(&b->m_prefix, ListText(LIST_CATEGORY, A));
                    b->m_flags |= F_CATEGORY_PREFIX;
                }
                if (b->m_itemType == 8)
                    Line(MakeArgs(2443u, TEXT_ARG_CODED1, Coded(2380), TEXT_ARG_CODED2,
                                      Coded(ListText(LIST_LABEL, A)), 0u));
                break;
            case 589: {
                if (A > 13 || A == 0) break;
                const u32 g = ConstItemGetKindName(A);
                if (A == 1) Line(0, 1, MakeArgs(2442u, TEXT_ARG_CODED1, Coded(2378), TEXT_ARG_CODED2, Coded(g), 0u));
                SetSuffix(Wrap8(Coded(g)));
                // Makes ComposeName use the second suffix form, for example text 2356 instead of
                // 2355.
                b->m_flags |= F_SUFFIX_FORM2;
                break;
            }
            case 593: Equals(1, 2, Coded(2384), B); break;
            case 594: Equals(1, 2, Coded(2388), A); break;
            case 596: Line(MakeArgs(2439u, TEXT_ARG_CODED1, Coded(2391), TEXT_ARG_NUM1, B, 0u)); break;
            case 600:
                // A later 601 carries the rank, so the skill id is only stored and the line is
                // left to that word. Without one the skill is shown at rank 1.
                if (LaterOfKind(j, 601))
                    b->m_pendingValue = V;
                else
                    SkillLine(V, 1, mark);
                break;
            case 601: SkillLine(b->m_pendingValue, V + 1, mark); break;
            case 602: QTextNum(2439, 2376, B); Line(Coded(2467)); break;
            case 603: {
                if (A >= ITEM_TYPE_COUNT) break;
                const u32 t = ItemTypeGetName(A);
                if (t == NONE) break;
                const TextWord* x = b->m_itemType == 8 && (b->m_itemFlags & 0x4000000)
                                        ? MakeArgs(56363u, TEXT_ARG_CODED1, Coded(t), 0u)
                                        : Coded(t);
                Line(2, 0, MakeArgs(37404u, TEXT_ARG_CODED1, x, 0u));
                break;
            }
            case 606:
                // Depends on F_FOOTER, which Header sets before the modifiers are walked.
                if ((b->m_flags & F_FOOTER) && A + 3 < 16 && kT[A + 3] != NONE) Line(2, 0, Coded(kT[A + 3]));
                break;
            case 607: Line(Coded(2470)); break;
            case 608: Line(Coded(2469)); break;
            case 609:
                if (b->m_itemType == 5 && A + 11 < 16)
                    Line(2, 0, MakeArgs(69415u, TEXT_ARG_CODED1, Coded(kT[A + 11]), 0u));
                break;
            case 610: Line(1, 1, Coded(2505)); break;
            case 611:
                if (A < 16 && kT[A] != NONE) Line(2, 0, Coded(kT[A]));
                break;
            case 613: Plus(2071, SignedA(w)); break;
            case 615:
                if (B + 2 < 16) Line(2, 1, MakeArgs(kT[B + 2], TEXT_ARG_NUM1, A, 0u));
                break;
            case 619: Plus(56143, SignedA(w)); break;
            case 620: Tiered(2436, Coded(2383), B); break;
            case 621: Tiered(2436, Coded(2386), A); break;
            case 622: ByNumber(2372, A, 27726, {1, 3, 5}); break;
            case 623: ByNumber(2372, A, 31874, {1, 2, 3}); break;
            case 624: ByAttribute(2372, A, {8, 9, 10, 11}, B); break;
            case 625:
                if (const u32 c = ItemNameClassText(B); c != NONE) ByNumberText(2372, A, 52126, c, {1, 2, 3, 4});
                break;
            case 626: ByNumber(2372, A, 52063, {1, 3, 5}); break;
            case 627: ByNumberText(2372, A, 2491, 2386, {80, 60, 40, 20}); break;
            case 628: Q(53730); Plus(2372, A); break;
            case 629:
            case 646:
                if (B < 14) Tiered(53729, Coded(ListText(LIST_LABEL, B)), A);
                break;
            case 631:
                // Both indexes must name a slot, or neither line is written. The first line is
                // flushed here and the second is left to Walk.
                if (B == 9 || A == 9 || B > 8 || A > 8) break;
                Q(2482);
                Line(MakeArgs(2471u, TEXT_ARG_CODED1, Coded(ListText(LIST_SLOT, B)), 0u));
                Flush();
                Q(2482);
                Line(MakeArgs(2471u, TEXT_ARG_CODED1, Coded(ListText(LIST_SLOT, A)), 0u));
                break;
            case 632:
                if (V <= 353) Line(2, 0, Coded(ConstItemGetNameText2(V)));
                break;
            case 634:
                // A group attribute is written out as one damage line per member: 46 picks the
                // second group and gives four lines, for attributes 0, 1, 2 and 3.
                if (b->m_reqAttribute >= 45 && b->m_reqAttribute <= 50) {
                    const AttrGroup& g = kGroups[b->m_reqAttribute - 45];
                    for (u32 i = 0; i < g.count; ++i) DamageLine(B, A, g.members[i]);
                } else {
                    DamageLine(B, A, b->m_reqAttribute);
                }
                b->m_flags &= ~F_CATEGORY_PREFIX;
                break;
            case 635: Equals(0, 1, Coded(2372), A); OwnRequirement(); break;
            case 636:
                // Only group 45 is split into one line per member here; any other attribute is
                // named as it stands.
                if (b->m_reqAttribute != 45) {
                    Plus(0, 1, Coded(2071), SignedA(w));
                    OwnRequirement();
                } else {
                    const AttrGroup& g = kGroups[0];
                    for (u32 i = 0; i < g.count; ++i) {
                        Plus(0, 1, Coded(2071), SignedA(w));
                        Req(2473, g.members[i], b->m_reqValue);
                        Flush();
                    }
                }
                break;
            case 637: Plus(0, 1, Coded(2069), SignedA(w)); OwnRequirement(); break;
            // The low 16 bits are the skill id and the next two the rank less one: V = 0x10005 is
            // skill 5 at rank 2.
            case 638: SkillLine(w & 0xFFFF, ((w >> 16) & 3) + 1, mark); break;
            case 639: Minus(Coded(56143), A); break;
            case 640:
            case 642: {
                const u32 label = kind == 640 ? 2375 : 2392;
                QTextNum(2439, 2376, A);
                // 51 means that no 633 word named an attribute, so the text without one is used.
                if (b->m_reqAttribute == 51)
                    Line(MakeArgs(56260u, TEXT_ARG_CODED1, Coded(label), 0u));
                else if (const TextWord* a = Attr(b->m_reqAttribute))
                    Line(MakeArgs(2433u, TEXT_ARG_CODED1, Coded(label), TEXT_ARG_CODED2, a, 0u));
                break;
            }
            case 641: Plus(2372, SignedA(w)); OwnRequirement(); break;
            case 643: {
                const TextWord* x = b->m_reqAttribute == 51 ? Coded(56454) : Attr(b->m_reqAttribute);
                QTextNum(2439, 2376, A);
                if (x) Plus(1, 2, x, 1);
                break;
            }
            case 644: {
                Q(2481);
                u32 later = 0;
                // The attribute is taken from the next 542 word, if there is one. An attribute
                // beyond the table gives null and then no line.
                const TextWord* x = LaterOfKind(j, 542, &later) ? Attr(ArgA(later)) : Coded(56454);
                if (x) Plus(1, 2, x, B);
                break;
            }
            case 645:
                if (A == 9 || A > 8) break;
                Q(2481);
                Line(MakeArgs(2471u, TEXT_ARG_CODED1, Coded(ListText(LIST_SLOT, A)), 0u));
                break;
            case 649: Plus(2069, SignedV(w)); break;
            default: break;
        }
        return MARK_NONE;
    }

    // Splits the list into groups, each closed by a word with bit 19 or by the end of the list.
    // The mark starts afresh per group, and unless a rule flushes earlier, the group's pieces form
    // one line.
    void Walk(u32 count, const u32* list) {
        b->m_list = list;
        b->m_count = count;
        u32 i = 0;
        while (i < count) {
            const u32 start = i;
            u32 end = i;
            while (end + 1 < count && !(list[end] & (1u << 19))) ++end;
            Mark mark = MARK_NONE;
            for (u32 j = start; j <= end; ++j) {
                const u32 w = list[j];
                // Skipped words leave the mark untouched, so a name part still reaches the next
                // word that is used.
                if ((w >> 30) == 3 || (w & (1u << 18))) continue;
                const u32 kind = Kind(w);
                if ((b->m_flags & F_SKIP_NAME_PARTS) && (kind == 7 || kind == 595)) {
                    // The word after a name part is dropped with it, since it belongs to that
                    // name. For kinds 7, 543, 542 only the 542 is shown.
                    if (j < end) ++j;
                    mark = MARK_NONE;
                    continue;
                }
                mark = Word(w, j, start, mark);
            }
            Flush();
            i = end + 1;
        }
        // The list belongs to the caller and may be gone after the build, so no pointer to it is
        // kept.
        b->m_list = nullptr;
        b->m_count = 0;
    }

    // Runs before the modifiers for two reasons: its lines must come first in their sections, and
    // Walk and ComposeName depend on the bits it sets.
    void Header(u32 callerFlags, u32 extraValue) {
        const u32 f = b->m_itemFlags, type = b->m_itemType;
        if ((callerFlags & 0x8) && extraValue) b->m_flags |= F_EXTRA_VALUE;
        if (callerFlags & 0x20) b->m_flags |= F_FOOTER;
        if (f & 0x800000) {
            Line(1, 2, Coded(2453));
            Flush();
        }
        if ((f & 0x8000000) && !(f & 0x4000000)) {
            Line(2, 2, Coded(55327));
            Flush();
        }
        if ((f & 0x2) && (f & 0x4000) && type != 0) {
            Line(2, 1, Coded(70534));
            Flush();
        }
        if (callerFlags & 0x40) {
            u32 t = NONE;
            switch (type) {
                case 0:
                case 17: t = 2461; break;
                case 8: t = 2454; break;
                case 11:
                    if (!(f & (0x100 | 0x20000))) t = (f & 0x20) ? 2458 : 2457;
                    break;
                case 21: t = 2460; break;
                default: break;
            }
            if (t != NONE) Line(0, 1, Coded(t));
        }
        // Type 17 keeps its header and footer, but its modifier words are not walked.
        if (type == 17) b->m_flags |= F_NO_MODIFIERS;
        Flush();
        if ((f & 0x200000) && type != 5) {
            Line(2, 0, Coded(type == 32 ? 2451 : 2452));
            Flush();
        }
    }

    void Footer(u32 callerFlags, u32 quantity, u32 value, u32 extraValue) {
        const u32 type = b->m_itemType;
        // The amount shown is for the whole stack: quantity 3 at value 150 gives 450. Types 3 and
        // 20 and items without flag 0x1 show none.
        if ((callerFlags & 0x80) && value && type != 20 && type != 3 && (b->m_itemFlags & 0x1)) {
            Line(2, 0, MakeArgs(2442u, TEXT_ARG_CODED1, Coded(2393), TEXT_ARG_CODED2,
                                    Money(quantity * value, 1), 0u));
            Flush();
        }
        if (b->m_flags & F_EXTRA_VALUE) {
            Line(2, 8, MakeArgs(2442u, TEXT_ARG_CODED1, Coded(71728), TEXT_ARG_CODED2,
                                    Money(extraValue, 1), 0u));
            Flush();
        }
        if (b->m_flags & F_FOOTER) {
            u32 t = NONE;
            switch (type) {
                case 0:
                case 17: t = 2462; break;
                case 8: t = 2455; break;
                case 10: t = 2456; break;
                case 14: t = 2459; break;
                case 31: t = 2463; break;
                case 33: t = 771; break;
                case 34: t = 770; break;
                default: break;
            }
            if (t != NONE) Line(2, 0, Coded(t));
            Flush();
        }
    }

    // Called twice per build, with the real quantity and with 1, so it must leave the prefix,
    // suffix and flags as they are.
    const TextWord* ComposeName(u32 quantity) {
        ASSERT_MSG(b->m_name, "ItemName: no base name");
        // A named upgrade skips the base name, the quantity form and the markup altogether.
        if (b->m_itemType == 8 && b->m_upgradeName != NONE)
            return MakeArgs(56261u, TEXT_ARG_CODED1, Coded(b->m_upgradeName), 0u);
        const TextWord* N = b->m_name;
        const TextWord* P = b->m_prefix.Count() ? b->m_prefix.Data() : nullptr;
        const TextWord* S = b->m_suffix.Count() ? b->m_suffix.Data() : nullptr;
        const bool form2 = b->m_flags & F_SUFFIX_FORM2;
        const TextWord* name;
        // F_QUANTITY_FORM forces the counted texts even for a quantity of 1. Without prefix and
        // suffix the uncounted form is the caller's own name, not a copy.
        if (quantity > 1 || (b->m_flags & F_QUANTITY_FORM)) {
            if (P && S)
                name = MakeArgs(form2 ? 2360u : 2359u, TEXT_ARG_NUM1, quantity, TEXT_ARG_CODED1, N, TEXT_ARG_CODED2, P,
                                    TEXT_ARG_CODED3, S, 0u);
            else if (P)
                name = MakeArgs(2358u, TEXT_ARG_NUM1, quantity, TEXT_ARG_CODED1, N, TEXT_ARG_CODED2, P, 0u);
            else if (S)
                name = MakeArgs(form2 ? 2362u : 2361u, TEXT_ARG_NUM1, quantity, TEXT_ARG_CODED1, N, TEXT_ARG_CODED2,
                                    S, 0u);
            else
                name = MakeArgs(2357u, TEXT_ARG_NUM1, quantity, TEXT_ARG_CODED1, N, 0u);
        } else {
            if (P && S)
                name = MakeArgs(form2 ? 2354u : 2353u, TEXT_ARG_CODED1, N, TEXT_ARG_CODED2, P, TEXT_ARG_CODED3, S, 0u);
            else if (P)
                name = MakeArgs(2352u, TEXT_ARG_CODED1, N, TEXT_ARG_CODED2, P, 0u);
            else if (S)
                name = MakeArgs(form2 ? 2356u : 2355u, TEXT_ARG_CODED1, N, TEXT_ARG_CODED2, S, 0u);
            else
                name = N;
        }
        if (Markup()) {
            const u32 f = b->m_itemFlags;
            u32 wrap;
            if ((f & 0x10) && (f & 0x10000000))
                wrap = 65820;
            else if (f & 0x10)
                wrap = 2371;
            else if (f & 0x20000)
                wrap = 2368;
            else if (f & 0x400000)
                wrap = 2370;
            else if (b->m_flags & F_MODIFIER_SHOWN)
                wrap = 2367;
            else
                wrap = 2365;
            name = MakeArgs(wrap, TEXT_ARG_CODED1, name, 0u);
        }
        if (b->m_flags & F_EXTRA_VALUE) name = Concat(name, 71729);
        return name;
    }

    // Appends sections 1 and 2 onto section 0 itself, so it may run only once per build and after
    // Footer has written its lines.
    const TextWord* JoinSections() {
        TextWordArray* top = &b->m_sections[0];
        for (u32 s = 1; s < 3; ++s) {
            if (!b->m_sections[s].Count()) continue;
            if (top->Count()) AppendPiece(top, Coded(2));
            AppendPiece(top, b->m_sections[s].Data());
        }
        // Null, not an empty text, stands for no lines; callers that append notes test for it.
        return top->Count() ? top->Data() : nullptr;
    }
};

}  // namespace

// Reserves room up front so that ordinary builds find their arrays large enough. The values set
// here are a resting state, and ItemNameBuild sets them anew for each build.
void ItemNameBuilderInit(CItemNameBuilder* builder) {
    for (TextWordArray& t : builder->m_temp) t.Reserve(32);
    builder->m_tempNext = 0;
    builder->m_qualifier.Reserve(32);
    for (TextWordArray& s : builder->m_sections) s.Reserve(32);
    builder->m_prefix.Reserve(16);
    builder->m_line.Reserve(16);
    builder->m_suffix.Reserve(16);
    builder->m_name = nullptr;
    builder->m_lineStyle = 9;
    builder->m_category = 14;
    builder->m_upgradeName = NONE;
    builder->m_itemType = ITEM_TYPE_COUNT;
    builder->m_section = 3;
    builder->m_reqValue = builder->m_reqAttribute = builder->m_flags = builder->m_itemFlags = 0;
    builder->m_level = builder->m_pendingValue = builder->m_pendingAttribute = 0;
    builder->m_list = nullptr;
    builder->m_count = 0;
}

// The base name is not released, because the builder only ever borrows it from the caller.
void ItemNameBuilderFree(CItemNameBuilder* builder) {
    builder->m_qualifier.Free();
    builder->m_prefix.Free();
    builder->m_line.Free();
    for (TextWordArray& s : builder->m_sections) s.Free();
    builder->m_suffix.Free();
    for (TextWordArray& t : builder->m_temp) t.Free();
}

// One complete build: reset, header, modifiers, footer, then the names and the description.
// Results lie in the builder's arrays, or are the caller's name itself, and last until the next
// build. Each output pointer may be null.
void ItemNameBuild(CItemNameBuilder* b, const TextWord* name, u32 quantity, u32 itemType, u32 level,
                   u32 callerFlags, u32 itemFlags, u32 value, u32 extraValue, u32 modifierCount, const u32* modifiers,
                   const TextWord** outName, const TextWord** outSingular, const TextWord** outDescription) {
    b->m_name = name;
    b->m_itemType = itemType;
    b->m_level = level;
    b->m_itemFlags = itemFlags;
    b->m_reqAttribute = 51;
    b->m_reqValue = 0;
    b->m_lineStyle = 1;
    b->m_category = 14;
    b->m_flags = 0;
    b->m_upgradeName = NONE;
    b->m_pendingValue = 0;
    b->m_pendingAttribute = 0;
    b->m_section = 2;
    b->m_qualifier.Clear();
    b->m_line.Clear();
    for (TextWordArray& s : b->m_sections) s.Clear();
    b->m_suffix.Clear();
    b->m_prefix.Clear();
    if (callerFlags & 0x1) b->m_flags |= F_MARKUP;
    if (callerFlags & 0x200) b->m_flags |= F_REQ_2369;
    if (callerFlags & 0x400) b->m_flags |= F_QUANTITY_FORM;
    if (callerFlags & 0x100) b->m_flags |= F_SKIP_NAME_PARTS;
    Build build{b};
    build.Header(callerFlags, extraValue);
    if (!modifiers) modifierCount = 0;
    // The requirement is collected before the walk because words that use it may stand ahead of it
    // in the list. If there are several, the last one counts.
    for (u32 i = 0; i < modifierCount; ++i) {
        if (Kind(modifiers[i]) == 633) {
            b->m_reqValue = ArgB(modifiers[i]);
            b->m_reqAttribute = ArgA(modifiers[i]);
        }
    }
    if (!(b->m_flags & F_NO_MODIFIERS)) build.Walk(modifierCount, modifiers);
    build.Footer(callerFlags, quantity, value, extraValue);
    // For type 20 the value is the number shown in the name, and the quantity is not used there.
    if (outName) *outName = build.ComposeName(itemType == 20 ? value : quantity);
    if (outSingular) *outSingular = build.ComposeName(1);
    const TextWord* description = build.JoinSections();
    if (outDescription) *outDescription = description;
}

// Splits the amount as the builder does, but makes the text outside the builder's ring, so later
// name builds do not overwrite it. 2000 gives 2 and 0 and takes text 2499.
const TextWord* ItemNameFormatMoney(u32 amount, u32 longForm) {
    const u32 p = amount / 1000, g = amount % 1000;
    if (p == 0) return TextMakeArgs(2498u, TEXT_ARG_NUM1, g, 0u);
    if (g == 0) return TextMakeArgs(2499u, TEXT_ARG_NUM1, p, 0u);
    return TextMakeArgs(longForm ? 2500u : 2501u, TEXT_ARG_NUM1, p, TEXT_ARG_NUM2, g, 0u);
}

// The numbering has gaps: 0, 13, 17, 18, 22 and anything above 29 give NONE, and the rules that
// call this then add nothing.
u32 ItemNameClassText(u32 value) {
    switch (value) {
        case 1: return 34036;
        case 2: return 931;
        case 3: return 956;
        case 4: return 948;
        case 5: return 946;
        case 6: return 950;
        case 7: return 936;
        case 8: return 940;
        case 9: return 32224;
        case 10: return 960;
        case 11: return 32222;
        case 12: return 952;
        case 14: return 911;
        case 15: return 944;
        case 16: return 942;
        case 19: return 923;
        case 20: return 938;
        case 21: return 958;
        case 23: return 32219;
        case 24: return 32220;
        case 25: return 954;
        case 26: return 38863;
        case 27: return 36382;
        case 28: return 18450;
        case 29: return 51773;
        default: return NONE;
    }
}

// The standalone counterpart of the builder's ranked attribute text. It asserts on an attribute
// above 50, whereas the builder's rules quietly pass over one.
const TextWord* ItemNameAttributeText(u32 attribute, u32 rank) {
    ASSERT(attribute <= 50);
    const TextWord* a = TextMake(ConstAttribGetName(attribute));
    if (rank >= 1 && rank <= 3) return TextMakeArgs(2443u, TEXT_ARG_CODED1, a, TEXT_ARG_CODED2, TextMake(2393 + rank), 0u);
    return a;
}
