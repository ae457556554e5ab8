// Skill and equipment template codes: the bit layouts, their validation and the six-bit text form.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Client/Acct/AcctCliApi.h"
#include "Os/OsStr.h"
#include "Text/ConstChar.h"
#include "Text/ConstSkill.h"

namespace {

// A value's text character is its position here. The closing zero of the string is not among the
// 64 entries copied into Decode, so a text's terminator decodes as 0xFF and ends the code.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr u32 TYPE_SKILLS = 14;
constexpr u32 TYPE_EQUIPMENT = 15;
constexpr u32 TYPE_HEADERLESS_EQUIPMENT = 1;
// The writer states both widths in the code itself, so ReadEquipmentBody follows whatever widths
// it finds and does not depend on these constants.
constexpr u32 ITEM_WIDTH = 9;     // highest bit of 341, plus one
constexpr u32 UPGRADE_WIDTH = 9;  // highest bit of 391, plus one
constexpr u32 PROFESSION_NONE = 11;
// Bytes of a code the kind is read from: more than the longest read of any layout (502 bits).
constexpr u32 KIND_WINDOW_BYTES = 80;

// Character -> value, 0xFF outside the alphabet.
struct Decode {
    u8 value[256];
    constexpr Decode() : value{} {
        // Filling with 0xFF first matters because 0 is a real value, that of 'A'; a zeroed table
        // would take every foreign character for an 'A'.
        for (u8& v : value) v = 0xFF;
        for (u32 i = 0; i < 64; ++i) value[u8(kAlphabet[i])] = u8(i);
    }
};
constexpr Decode kDecode;

// The value must not be zero, since __builtin_clz is undefined there; the callers below pass 1
// instead.
u32 HighBit(u32 v) {
    return 31 - __builtin_clz(v);
}

// Turns the largest profession into the two-bit code p for a field of 2 * p + 4 bits. Up to 15
// gives 0 and four bits; 16 has highest bit 4, so p is 1 and the field six bits wide.
u32 ProfessionCode(u32 m) {
    const u32 h = HighBit(m ? m : 1);
    if (h + 1 < 5) return 0;
    const u32 p = (h - 2) / 2;
    return p < 3 ? p : 3;
}

// The field is a + 4 bits wide: 50 has highest bit 5, which gives a = 2 and six bits, while 15 or
// less gives 0 and four bits.
u32 AttributeCode(u32 m) {
    const u32 h = HighBit(m ? m : 1);
    return h + 1 < 5 ? 0 : h - 3;
}

// The field is s + 8 bits wide: 255 still gives 0, 256 gives 1 and nine bits, and 3409 has highest
// bit 11, so s is 4 and the field twelve bits.
u32 SkillCode(u32 m) {
    const u32 h = HighBit(m ? m : 1);
    return h + 1 < 9 ? 0 : h - 7;
}

// Reads the whole body first and judges it afterwards. On a refusal the struct keeps what was read
// so far; FromText is what clears it for its callers.
bool ReadSkillBody(AcctSkillTemplate* t, BitReader* r) {
    std::memset(t, 0, sizeof *t);
    const u32 p = BitReaderRead(r, 2);
    t->primary = BitReaderRead(r, 2 * p + 4);
    t->secondary = BitReaderRead(r, 2 * p + 4);
    t->attributeCount = BitReaderRead(r, 4);
    const u32 a = BitReaderRead(r, 4);
    // The four-bit count can reach 15, so the loop is held to 12 pairs. A count of 12 or more is
    // refused only after the reads.
    const u32 pairs = t->attributeCount < 12 ? t->attributeCount : 12;
    for (u32 i = 0; i < pairs; ++i) {
        t->attributeIds[i] = BitReaderRead(r, a + 4);
        t->attributeValues[i] = BitReaderRead(r, 4);
    }
    const u32 s = BitReaderRead(r, 4);
    for (u32& skill : t->skills) skill = BitReaderRead(r, s + 8);
    // One check after the last read stands for the whole body, and comes before any value is used
    // for a table lookup.
    if (r->error) return false;

    // A primary profession is required, but a secondary of 0 means there is none and passes.
    if (t->primary < 1 || t->primary > 10 || t->secondary > 10 || t->attributeCount >= 12) return false;
    for (u32 i = 0; i < pairs; ++i) {
        const u32 id = t->attributeIds[i];
        // The id must be in range before ConstAttribGet is asked for it, as six or more bits can
        // name ids past the table.
        if (id >= CONST_ATTRIB_COUNT || t->attributeValues[i] > 12) return false;
        const ConstAttrib* attrib = ConstAttribGet(id);
        if (attrib->profession == PROFESSION_NONE) return false;
        if (attrib->profession != t->primary && attrib->profession != t->secondary) return false;
        // An attribute marked primary is refused when it belongs to the secondary profession, even
        // though the line before lets that profession's other attributes through.
        if (attrib->primary && attrib->profession != t->primary) return false;
    }
    for (u32 id : t->skills) {
        // Zero is an empty skill slot, so a bar with gaps stays valid.
        if (!id) continue;
        const ConstSkill* skill = ConstSkillFind(id);
        if (!skill || skill->availability != 1) return false;
        // A skill of profession 0 fits any pair of professions; the others must belong to one of
        // the two.
        if (skill->profession != 0 && skill->profession != t->primary && skill->profession != t->secondary)
            return false;
    }
    return true;
}

// The three-bit item count and two-bit upgrade count cannot exceed 7 and 3, which bounds both
// loops without a further check. The widths wi and wu come from the code and may be up to 15 bits.
bool ReadEquipmentBody(AcctEquipmentTemplate* t, BitReader* r) {
    std::memset(t, 0, sizeof *t);
    const u32 wi = BitReaderRead(r, 4);
    const u32 wu = BitReaderRead(r, 4);
    t->count = BitReaderRead(r, 3);
    // A bad value only clears this flag, so that reading goes on to the end and the values and the
    // reader's error are judged together.
    bool valid = true;
    for (u32 i = 0; i < t->count; ++i) {
        AcctEquipmentItem& item = t->items[i];
        item.slot = BitReaderRead(r, 3);
        item.item = BitReaderRead(r, wi);
        item.upgradeCount = BitReaderRead(r, 2);
        item.colour = BitReaderRead(r, 4);
        for (u32 k = 0; k < item.upgradeCount; ++k) {
            item.upgrades[k] = BitReaderRead(r, wu);
            if (item.upgrades[k] >= ACCT_PVP_UPGRADES) valid = false;
        }
        if (item.item > 339 || item.colour > 13 || item.colour == 1) valid = false;
    }
    return valid && !r->error;
}

// 8-bit form of a code; characters past the alphabet end it anyway.
void Narrow(const char16_t* text, Array<char>* out) {
    const u32 n = OsStrNarrowLength(text, OS_CP_DEFAULT);
    out->SetCount(n + 1);
    OsStrToAnsi(out->Data(), text, int(n + 1));
}

void BitsOfText(const char16_t* text, Array<u8>* bits) {
    Array<char> narrow;
    Narrow(text, &narrow);
    AcctTemplateTextToBits(narrow.Data(), bits);
}

void Widen(const Array<u8>& bits, Array<char16_t>* text) {
    Array<char> narrow;
    AcctTemplateBitsToText(bits, &narrow);
    // AcctTemplateBitsToText adds no terminator, so it is pushed before the conversion, and the
    // resulting array's count includes it.
    narrow.Push(0);
    text->SetCount(narrow.Count());
    OsStrToWide(text->Data(), narrow.Data(), int(narrow.Count()));
}

template <class T>
void ToText(const T* t, Array<char16_t>* text, void (*write)(BitWriter*, const T*)) {
    ASSERT(t && text);
    Array<u8> bits(256);
    BitWriter w;
    BitWriterInit(&w, &bits);
    write(&w, t);
    // Bits still held by the writer must reach the array before it is turned into text, or the end
    // of the code would be missing.
    BitWriterFlush(&w);
    Widen(bits, text);
}

template <class T>
bool FromText(const char16_t* text, T* out, u32* result, bool (*read)(T*, BitReader*)) {
    ASSERT(text && out && result);
    *result = ACCT_TEMPLATE_DONE;
    Array<u8> bits;
    BitsOfText(text, &bits);
    BitReader r;
    BitReaderInitArray(&r, bits);
    if (read(out, &r)) return true;
    // A refused read may have filled part of the struct; clearing it leaves the caller an empty
    // template beside the invalid result.
    std::memset(out, 0, sizeof *out);
    *result = ACCT_TEMPLATE_INVALID;
    return false;
}

}  // namespace

// Both directions pack least significant bit first, as the bit writer and reader do, in one pass.
void AcctTemplateTextToBits(const char* text, Array<u8>* bits) {
    ASSERT(text && bits);
    u32 buffer = 0, held = 0;
    for (const u8* c = reinterpret_cast<const u8*>(text);; ++c) {
        const u8 v = kDecode.value[*c];
        if (v == 0xFF) break;
        // Fewer than eight bits are held here, so at most one byte becomes ready per character.
        // "OA" holds 14 and 0: the first byte is 0x0E, that is type 14 in the low four bits and 0
        // in the next four.
        buffer |= u32(v) << held;
        held += 6;
        if (held >= 8) {
            bits->Push(u8(buffer));
            buffer >>= 8;
            held -= 8;
        }
    }
    // The leftover bits become a last byte padded with zeros, so a round trip can gain one: byte
    // 0xFF becomes "/D", whose twelve bits decode to 0xFF and 0x00.
    if (held) bits->Push(u8(buffer));
}

void AcctTemplateBitsToText(const Array<u8>& bits, Array<char>* text) {
    ASSERT(text);
    const u32 count = bits.Count();
    // Rounds up to whole characters: two bytes are 16 bits and need (16 + 5) / 6 = 3.
    text->Reserve(text->Count() + (8 * count + 5) / 6);
    u32 buffer = 0, held = 0;
    for (u32 i = 0; i < count; ++i) {
        buffer |= u32(bits[i]) << held;
        // Each byte yields one or two characters; every third byte empties the buffer, so three
        // bytes make exactly four characters.
        for (held += 8; held >= 6; held -= 6) {
            text->Push(kAlphabet[buffer & 63]);
            buffer >>= 6;
        }
    }
    if (held) text->Push(kAlphabet[buffer & 63]);
}

// Finds the largest ids first, because the field widths stand in the code ahead of the values they
// apply to. The order of the writes must stay that of ReadSkillBody.
void AcctTemplateWriteSkills(BitWriter* w, const AcctSkillTemplate* t) {
    ASSERT(w && t);
    ASSERT(t->primary <= 10 && t->secondary <= 10 && t->attributeCount <= 11);
    u32 attribMax = 0, skillMax = 0;
    for (u32 i = 0; i < t->attributeCount; ++i) {
        ASSERT(t->attributeIds[i] <= 50 && t->attributeValues[i] <= 12);
        if (t->attributeIds[i] > attribMax) attribMax = t->attributeIds[i];
    }
    for (u32 skill : t->skills) {
        ASSERT(skill <= 3409);
        if (skill > skillMax) skillMax = skill;
    }
    const u32 p = ProfessionCode(t->primary > t->secondary ? t->primary : t->secondary);
    const u32 a = AttributeCode(attribMax);
    const u32 s = SkillCode(skillMax);
    ASSERT(a <= 15 && s <= 15);
    BitWriterWrite(w, 4, TYPE_SKILLS);
    BitWriterWrite(w, 4, 0);
    BitWriterWrite(w, 2, p);
    BitWriterWrite(w, 2 * p + 4, t->primary);
    BitWriterWrite(w, 2 * p + 4, t->secondary);
    BitWriterWrite(w, 4, t->attributeCount);
    BitWriterWrite(w, 4, a);
    for (u32 i = 0; i < t->attributeCount; ++i) {
        BitWriterWrite(w, a + 4, t->attributeIds[i]);
        BitWriterWrite(w, 4, t->attributeValues[i]);
    }
    BitWriterWrite(w, 4, s);
    for (u32 skill : t->skills) BitWriterWrite(w, s + 8, skill);
}

// The order of fields must match ReadEquipmentBody. The count limits asserted here are what three
// and two bits can hold.
void AcctTemplateWriteEquipment(BitWriter* w, const AcctEquipmentTemplate* t) {
    ASSERT(w && t);
    ASSERT(t->count <= 7);
    BitWriterWrite(w, 4, TYPE_EQUIPMENT);
    BitWriterWrite(w, 4, 0);
    BitWriterWrite(w, 4, ITEM_WIDTH);
    BitWriterWrite(w, 4, UPGRADE_WIDTH);
    BitWriterWrite(w, 3, t->count);
    for (u32 i = 0; i < t->count; ++i) {
        const AcctEquipmentItem& item = t->items[i];
        ASSERT(item.upgradeCount <= 3);
        BitWriterWrite(w, 3, item.slot);
        BitWriterWrite(w, ITEM_WIDTH, item.item);
        BitWriterWrite(w, 2, item.upgradeCount);
        BitWriterWrite(w, 4, item.colour);
        for (u32 k = 0; k < item.upgradeCount; ++k) BitWriterWrite(w, UPGRADE_WIDTH, item.upgrades[k]);
    }
}

// Only type 14 is followed by a second four-bit field, which must be 0. Types 0 to 13 count as
// codes without that field, whose body starts at once. A refusal by header leaves the struct
// untouched.
bool AcctTemplateReadSkills(AcctSkillTemplate* out, BitReader* r) {
    ASSERT(out && r);
    const u32 type = BitReaderRead(r, 4);
    if (type == TYPE_EQUIPMENT) return false;
    if (type == TYPE_SKILLS && BitReaderRead(r, 4) != 0) return false;
    return ReadSkillBody(out, r);
}

bool AcctTemplateReadEquipment(AcctEquipmentTemplate* out, BitReader* r) {
    ASSERT(out && r);
    const u32 type = BitReaderRead(r, 4);
    if (type == TYPE_SKILLS) return false;
    if (type == TYPE_EQUIPMENT && BitReaderRead(r, 4) != 0) return false;
    return ReadEquipmentBody(out, r);
}

// Fills at most one of the two structs, as the type decides which body is read.
u32 AcctTemplateReadAny(BitReader* r, AcctSkillTemplate* skills, AcctEquipmentTemplate* equipment) {
    ASSERT(r && skills && equipment);
    const u32 type = BitReaderRead(r, 4);
    if (type == TYPE_EQUIPMENT)
        return BitReaderRead(r, 4) == 0 && ReadEquipmentBody(equipment, r) ? ACCT_CODE_EQUIPMENT : ACCT_CODE_NONE;
    if (type == TYPE_SKILLS)
        return BitReaderRead(r, 4) == 0 && ReadSkillBody(skills, r) ? ACCT_CODE_SKILLS : ACCT_CODE_NONE;
    // Here type 1 goes to equipment, while 0 and 2 to 13 fall through to skills;
    // AcctTemplateReadSkills by itself would read type 1 as skills.
    if (type == TYPE_HEADERLESS_EQUIPMENT) return ReadEquipmentBody(equipment, r) ? ACCT_CODE_EQUIPMENT : ACCT_CODE_NONE;
    return ReadSkillBody(skills, r) ? ACCT_CODE_SKILLS : ACCT_CODE_NONE;
}

void AcctTemplateSkillsToText(const AcctSkillTemplate* t, Array<char16_t>* text) {
    ToText(t, text, AcctTemplateWriteSkills);
}

void AcctTemplateEquipmentToText(const AcctEquipmentTemplate* t, Array<char16_t>* text) {
    ToText(t, text, AcctTemplateWriteEquipment);
}

bool AcctTemplateTextToSkills(const char16_t* text, AcctSkillTemplate* out, u32* result) {
    return FromText(text, out, result, AcctTemplateReadSkills);
}

bool AcctTemplateTextToEquipment(const char16_t* text, AcctEquipmentTemplate* out, u32* result) {
    return FromText(text, out, result, AcctTemplateReadEquipment);
}

u32 AcctTemplateCodeKind(const char16_t* text) {
    ASSERT(text);
    u32 length = 0;
    while (text[length]) ++length;
    return AcctTemplateCodeKindOf(text, length);
}

u32 AcctTemplateCodeKindOf(const char16_t* text, u32 length) {
    ASSERT(text || !length);
    // The narrow form would end at the first unit past ASCII (its bytes are outside the alphabet),
    // so the units are decoded as they stand. No layout reads more than 502 bits: the bytes past
    // the window never change the answer.
    u8 bytes[KIND_WINDOW_BYTES];
    u32 count = 0, buffer = 0, held = 0;
    // The longest equipment code is 19 bits of header and 7 items of 3 + 15 + 2 + 4 + 3 * 15 = 69
    // bits, 502 in all, well within the window's 640.
    for (u32 i = 0; i < length && count < KIND_WINDOW_BYTES; ++i) {
        // The range test comes first because a 16-bit unit could index past the 256 entries.
        const u8 v = text[i] < 0x80 ? kDecode.value[text[i]] : 0xFF;
        if (v == 0xFF) break;
        buffer |= u32(v) << held;
        held += 6;
        if (held >= 8) {
            bytes[count++] = u8(buffer);
            buffer >>= 8;
            held -= 8;
        }
    }
    if (held && count < KIND_WINDOW_BYTES) bytes[count++] = u8(buffer);
    BitReader r;
    BitReaderInit(&r, bytes, count);
    AcctSkillTemplate skills;
    AcctEquipmentTemplate equipment;
    return AcctTemplateReadAny(&r, &skills, &equipment);
}

bool AcctTemplateUsesSecondary(const AcctSkillTemplate* t) {
    ASSERT(t);
    // Must come before the searches: a skill open to every profession has profession 0 and would
    // otherwise match a missing secondary.
    if (t->secondary == 0) return false;
    const u32 pairs = t->attributeCount < 12 ? t->attributeCount : 12;
    for (u32 i = 0; i < pairs; ++i)
        if (t->attributeIds[i] < CONST_ATTRIB_COUNT && ConstAttribGet(t->attributeIds[i])->profession == t->secondary)
            return true;
    for (u32 id : t->skills)
        if (const ConstSkill* skill = id ? ConstSkillFind(id) : nullptr; skill && skill->profession == t->secondary)
            return true;
    return false;
}

// Returns whether the secondary was kept; a template that had none also answers false.
bool AcctTemplateDropUnusedSecondary(AcctSkillTemplate* t) {
    ASSERT(t);
    const bool uses = AcctTemplateUsesSecondary(t);
    if (!uses) t->secondary = 0;
    return uses;
}
