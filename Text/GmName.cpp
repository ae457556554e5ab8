/*
 * Tidies names in place and checks names, e-mail addresses and chat text against constant rules.
 * The checks copy the input into a caller's buffer of size characters, put a mark over what they
 * refuse and report why as a result code or fault bits. Three thin wrappers pick a row of lengths
 * and flags and share ValidateName, which turns characters into class bits and judges each by the
 * one before it. A territory number selects the name types on offer and the scripts chat may use.
 * No state is kept between calls.
 */
#include "Base/rtl/CharCjk.h"
#include "Base/rtl/CharClass.h"
#include "Base/rtl/EdError.h"
#include "Text/GmNameApi.h"

namespace {

// Replaces one character by one, so positions in the copy match the input. Names and e-mail
// addresses refuse this character itself.
constexpr char16_t MARK = u'#';

bool IsWhite(char16_t ch) {
    return ch == u' ' || (ch >= 9 && ch <= 13);
}

// ---- Name checks ---------------------------------------------------------------------------------

// Character classes, one bit each; CLS_AT_FAULT is added to a class refused where it stands.
enum : u32 {
    // As the previous class it means a refused character; the tables let letters follow it, so one
    // bad character does not mark its neighbour.
    CLS_REFUSED = 0x001,  // also the start in mode MODE_START
    CLS_SPACE = 0x002,
    CLS_SMALL = 0x004,
    CLS_CAPITAL = 0x008,
    CLS_DIGIT = 0x010,
    CLS_HANGUL = 0x020,
    CLS_CJK = 0x040,
    CLS_KANA = 0x080,
    CLS_DOT = 0x100,
    CLS_PROLONG = 0x200,
    CLS_AT_FAULT = 0x400,
    CLS_ANY = 0x3FF,
    CLS_WIDE = CLS_CJK | CLS_KANA | CLS_DOT | CLS_PROLONG,
};

// Type-flag bits.
enum : u32 {
    TF_SCRIPT = 0x04,     // a character of the type's own script is required
    TF_NO_DIGITS = 0x20,  // read for Korean only; the other types refuse digits by their tables
    TF_NO_SPACES = 0x40,
    TF_REQUIRED = 0x01 | 0x02 | 0x10,
};

// Mode bits.
enum : u32 {
    MODE_ONE_WORD = 0x01,  // Latin: no second word required
    MODE_START = 0x02,     // starts like after a start position; capitals may follow any letter
    MODE_NARROW = 0x04,    // wide characters count once
};

struct NameKind {
    u32 typeFlags[GM_NAME_TYPE_COUNT];
    u32 minimum[GM_NAME_TYPE_COUNT];
    u32 maximum[GM_NAME_TYPE_COUNT];
    u32 mode;
};

// Columns run in type order: simplified Chinese, traditional Chinese, Latin, Japanese, Korean. The
// second row differs from the first only in allowing 31 instead of 19 for Latin and Korean.
constexpr NameKind KINDS[GM_NAME_KIND_COUNT] = {
    {{0x77, 0x77, 0x3B, 0x77, 0x17}, {4, 3, 3, 4, 3}, {16, 16, 19, 16, 19}, 0},
    {{0x77, 0x77, 0x3B, 0x77, 0x17}, {4, 3, 3, 4, 3}, {16, 16, 31, 16, 31}, 0},
    {{0x73, 0x73, 0x73, 0x73, 0x73}, {2, 2, 2, 2, 2}, {4, 4, 4, 4, 4}, MODE_START | MODE_NARROW},
};

// Classes that may stand before each class, by type; index = bit number of the class.
struct ClassRules {
    // A class fits when the class before it is in its mask; 0 means it fits nowhere.
    u32 before[10];
    u32 capitalInStartMode;  // added to the capital's set in mode MODE_START
    u8 cjkBit;               // national-set bit an ideograph needs (0: any ideograph is a CJK class)
    u32 script;              // classes of the type's own script
};

constexpr u32 START = CLS_REFUSED;
constexpr u32 LETTERS = CLS_SMALL | CLS_CAPITAL;

//  before: refused, space, small, capital, digit, hangul, cjk, kana, dot, prolong
constexpr ClassRules CHINESE_SIMPLIFIED = {
    {0, 0, START | LETTERS | CLS_CJK, START | CLS_SPACE, 0, 0, CLS_ANY, 0, 0, 0},
    LETTERS | CLS_CJK,
    0x40,
    CLS_CJK};
constexpr ClassRules CHINESE_TRADITIONAL = {
    {0, 0, START | LETTERS | CLS_CJK, START | CLS_SPACE, 0, 0, CLS_ANY, 0, 0, 0},
    LETTERS | CLS_CJK,
    0x10,
    CLS_CJK};
// A space may follow anything but a space, and outside start mode a name begins as if after one,
// which bars leading and double spaces. A capital does not fit after a letter there, so the D of
// "McDonald" is refused.
constexpr ClassRules LATIN = {
    {0, CLS_ANY & ~CLS_SPACE, START | LETTERS, START | CLS_SPACE, 0, 0, 0, 0, 0, 0}, LETTERS, 0, 0};
// The dot cannot open a name or follow another dot, and the prolong mark needs an ideograph or
// kana before it.
constexpr ClassRules JAPANESE = {
    {0, 0, START | LETTERS | CLS_CJK | CLS_KANA, START | CLS_SPACE, 0, 0, CLS_ANY, CLS_ANY,
     LETTERS | CLS_DIGIT | CLS_HANGUL | CLS_CJK | CLS_KANA, CLS_CJK | CLS_KANA},
    LETTERS | CLS_CJK | CLS_KANA,
    0x04,
    CLS_CJK | CLS_KANA};
constexpr ClassRules KOREAN = {{0, CLS_ANY & ~CLS_SPACE, START | LETTERS | CLS_DIGIT | CLS_HANGUL,
                                START | CLS_SPACE, CLS_ANY, CLS_ANY, 0, 0, 0, 0},
                               LETTERS | CLS_HANGUL,
                               0,
                               CLS_HANGUL};

constexpr const ClassRules* RULES[GM_NAME_TYPE_COUNT] = {&CHINESE_SIMPLIFIED, &CHINESE_TRADITIONAL, &LATIN,
                                                         &JAPANESE, &KOREAN};

// Gives exactly one class bit. An ideograph outside the type's national set becomes refused and so
// weighs one; where the type has no national bit it stays CJK and weighs two outside narrow mode,
// even though the table then refuses it.
u32 ClassOf(char16_t ch, const ClassRules& rules) {
    if (ch == u' ') return CLS_SPACE;
    if (ch >= u'a' && ch <= u'z') return CLS_SMALL;
    if (ch >= u'A' && ch <= u'Z') return CLS_CAPITAL;
    if (ch >= u'0' && ch <= u'9') return CLS_DIGIT;
    if (ch >= 0xAC00 && ch <= 0xD7A3) return CLS_HANGUL;
    if (ch >= CHAR_CJK_FIRST && ch <= CHAR_CJK_LAST)
        return (rules.cjkBit == 0 || (CharCjkFlags(ch) & rules.cjkBit)) ? CLS_CJK : CLS_REFUSED;
    if ((ch >= 0x3041 && ch <= 0x3094) || (ch >= 0x30A1 && ch <= 0x30FA)) return CLS_KANA;
    if (ch == 0x30FB) return CLS_DOT;
    if (ch == 0x30FC) return CLS_PROLONG;
    return CLS_REFUSED;
}

u32 BitIndex(u32 cls) {
    return static_cast<u32>(__builtin_ctz(cls));
}

// Walks the name once, copying and marking, then turns the classes seen into faults. size is the
// room in out, terminator included; a name with no terminator within it is too long whatever its
// weight. out must be a separate buffer, since name is read again after marks are written. left,
// if given, receives the weight still free, down to 0.
bool ValidateName(const NameKind& kind, char16_t* out, const char16_t* name, u32 size, u32 type, u32* faults,
                  u32* left) {
    ASSERT(name && faults);
    ASSERT(type < GM_NAME_TYPE_COUNT);
    const u32 flags = kind.typeFlags[type];
    ASSERT((flags & TF_REQUIRED) == TF_REQUIRED);
    if (type != GM_NAME_TYPE_LATIN && type != GM_NAME_TYPE_KOREAN)
        ASSERT((flags & (TF_NO_DIGITS | TF_NO_SPACES)) == (TF_NO_DIGITS | TF_NO_SPACES));
    const ClassRules& rules = *RULES[type];
    const u32 minimum = kind.minimum[type];
    const u32 maximum = kind.maximum[type];
    const bool narrow = (kind.mode & MODE_NARROW) != 0;
    // After a space a capital fits but a small letter does not; after the refused class both fit.
    const u32 start = (kind.mode & MODE_START) ? CLS_REFUSED : CLS_SPACE;

    u32 charsLeft = maximum;
    if (size == 0) {
        *faults = GM_NAME_FAULT_LONG;
        if (left) *left = charsLeft;
        return false;
    }
    ASSERT(out);

    u32 fault = 0;
    u32 seen = 0;
    u32 weight = 0;
    u32 length = 0;
    u32 previous = start;
    bool ended = false;
    for (u32 i = 0; i < size; ++i) {
        const char16_t ch = name[i];
        out[i] = ch;
        if (ch == 0) {
            ended = true;
            break;
        }
        u32 cls = ClassOf(ch, rules);
        if (cls != CLS_REFUSED) {
            // Latin "aB" becomes "##" outside start mode: the a stands at the start and the B
            // follows a small letter.
            u32 before = rules.before[BitIndex(cls)];
            if (cls == CLS_CAPITAL && (kind.mode & MODE_START)) before |= rules.capitalInStartMode;
            // After a Latin digit, itself refused, the next letter is judged as at the start:
            // following "Ab1", a C fits and a c does not, outside start mode.
            const u32 prev = (type == GM_NAME_TYPE_LATIN && previous == CLS_DIGIT) ? start : previous;
            if (!(before & prev)) cls |= CLS_AT_FAULT;
        }
        // The next character is judged by the class standing here, whether or not it was accepted.
        const u32 base = cls & ~CLS_AT_FAULT;
        if ((cls & (CLS_REFUSED | CLS_AT_FAULT)) || ((flags & TF_NO_SPACES) && base == CLS_SPACE) ||
            ((flags & TF_NO_DIGITS) && base == CLS_DIGIT))
            out[i] = MARK;
        const bool wide = (base & CLS_WIDE) && !narrow;
        if (charsLeft > 0) --charsLeft;
        // The second test keeps the unsigned count from wrapping when a wide character meets one
        // free place.
        if (wide && charsLeft > 0) --charsLeft;
        weight += wide ? 2 : 1;
        seen |= cls;
        previous = base;
        length = i + 1;
    }

    if (ended) {
        if (weight < minimum) fault |= GM_NAME_FAULT_SHORT;
        if (length == 0) {
            fault |= type == GM_NAME_TYPE_LATIN ? GM_NAME_FAULT_WORDS : GM_NAME_FAULT_SCRIPT;
        } else {
            if (weight > maximum) fault |= GM_NAME_FAULT_LONG;
            if (seen & (CLS_REFUSED | CLS_AT_FAULT)) fault |= GM_NAME_FAULT_CHARS;
            if (seen & CLS_DIGIT) {
                if (type != GM_NAME_TYPE_KOREAN || (flags & TF_NO_DIGITS)) fault |= GM_NAME_FAULT_DIGITS;
            }
            if (flags & TF_NO_SPACES) {
                if (seen & CLS_SPACE) fault |= GM_NAME_FAULT_SPACE;
            } else {
                // The loop judges a space only by what precedes it, so a closing one has to be
                // caught here.
                const char16_t last = name[length - 1];
                const bool finalFault = last == u' '
                                            ? type == GM_NAME_TYPE_LATIN || type == GM_NAME_TYPE_KOREAN ||
                                                  type == GM_NAME_TYPE_JAPANESE
                                            : last == 0x30FB && type == GM_NAME_TYPE_JAPANESE;
                if (finalFault) {
                    out[length - 1] = MARK;
                    fault |= GM_NAME_FAULT_CHARS;
                }
                if (type == GM_NAME_TYPE_LATIN && !(seen & CLS_SPACE) && !(kind.mode & MODE_ONE_WORD))
                    fault |= GM_NAME_FAULT_WORDS;
            }
            // One character of the script is enough: a Japanese name may contain Latin letters but
            // not consist of them.
            if ((flags & TF_SCRIPT) && !(seen & rules.script)) fault |= GM_NAME_FAULT_SCRIPT;
        }
    } else {
        // Only the length is reported now, though marks already made stay in out.
        fault |= GM_NAME_FAULT_LONG;
    }

    if (fault & GM_NAME_FAULT_LONG) {
        if (!ended) out[size - 1] = 0;
        // Show what lies beyond the maximum, weighed as above.
        u32 sum = 0;
        // Weighs name, not out, because a mark over a wide character would count one. With a
        // maximum of 16, the ninth of nine ideographs brings the sum to 18 and is marked.
        for (u32 i = 0; out[i]; ++i) {
            const bool wide = (ClassOf(name[i], rules) & CLS_WIDE) && !narrow;
            sum += wide ? 2 : 1;
            if (sum > maximum) out[i] = MARK;
        }
    }

    *faults = fault;
    if (left) *left = charsLeft;
    return fault == 0;
}

// ---- Territories ---------------------------------------------------------------------------------

constexpr u32 TYPES_0[] = {GM_NAME_TYPE_LATIN};
constexpr u32 TYPES_1[] = {GM_NAME_TYPE_KOREAN, GM_NAME_TYPE_LATIN};
constexpr u32 TYPES_3[] = {GM_NAME_TYPE_CHINESE_TRADITIONAL, GM_NAME_TYPE_LATIN};
constexpr u32 TYPES_4[] = {GM_NAME_TYPE_JAPANESE, GM_NAME_TYPE_LATIN};
constexpr u32 TYPES_5[] = {GM_NAME_TYPE_CHINESE_SIMPLIFIED, GM_NAME_TYPE_LATIN};

struct TypeList {
    const u32* types;
    u32 count;
};

// The first type in each list is the one GmNameDefaultType gives, so the order within a list
// matters.
constexpr TypeList TERRITORY_TYPES[7] = {
    {TYPES_0, 1}, {TYPES_1, 2}, {TYPES_0, 1}, {TYPES_3, 2}, {TYPES_4, 2}, {TYPES_5, 2}, {TYPES_5, 2},
};

const TypeList& TypesOf(i32 territory) {
    return TERRITORY_TYPES[(territory >= 0 && territory < 7) ? territory : 0];
}

// ---- Chat ----------------------------------------------------------------------------------------

struct ChatRule {
    u32 scripts;  // bit n: script range n allowed
    u8 cjk;       // national-set bits that admit an ideograph
};

constexpr u32 RANGE_CJK = 11;
constexpr u32 ALL_RANGES = (1u << STR_CHAR_RANGE_COUNT) - 1;

// A mask of 0x1E admits ranges 1 to 4. Bit 11 has no effect in the filter, where the cjk bits
// decide on ideographs.
constexpr ChatRule CHAT_RULES[8] = {
    {0x1E, 0x00},    {0x17C76, 0x03}, {0x1E, 0x00},    {0x16A76, 0x10},
    {0x1E9FE, 0x0C}, {0x16856, 0xC0}, {0x16856, 0xC0}, {ALL_RANGES, 0xFF},
};

}  // namespace

// Gives each word a capital and small ASCII letters, shrinks inner white space to one space and
// drops it at both ends: "  jOHN   sMITH " becomes "John Smith". The name is rewritten even when
// fewer than two characters, spaces not counted, make it bad form.
u32 GmNameNormalize(char16_t* name) {
    ASSERT(name);
    const char16_t* r = name;
    char16_t* w = name;  // never passes r
    u32 written = 0;
    while (IsWhite(*r)) ++r;
    while (*r) {
        if (IsWhite(*r)) {
            while (IsWhite(*r)) ++r;
            if (*r) *w++ = u' ';
            continue;
        }
        bool first = true;
        for (; *r && !IsWhite(*r); ++r, ++written) {
            *w++ = first ? StrCharToUpperAscii(*r) : StrCharToLowerAscii(*r);
            first = false;
        }
    }
    *w = 0;
    return written < 2 ? GM_NAME_BAD_FORM : GM_NAME_OK;
}

// ASCII capitals are refused, so callers must pass lower case.
bool GmNameEmailCharAllowed(char16_t ch, u32 flags) {
    if ((ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9')) return true;
    switch (ch) {
        case u'+':
        case u'-':
        case u'.':
        case u'@':
        case u'_':
            return true;
        case u';':
        case u'\\':
            return (flags & GM_EMAIL_EXTRA_CHARS) != 0;
        default:
            return false;
    }
}

u32 GmNameValidateEmail(char16_t* out, const char16_t* address, u32 size, u32 flags) {
    ASSERT(address);
    if (size == 0) return GM_NAME_TOO_LONG;
    ASSERT(out);
    const char16_t* pattern = (flags & GM_EMAIL_NO_DOT) ? u"*@*" : u"*@*.*";
    u32 star = 0;  // the pattern's current '*'
    u32 result = GM_NAME_OK;
    char16_t previous = 0;
    for (u32 i = 0; i < size; ++i) {
        const char16_t original = address[i];
        out[i] = original;
        if (original == 0) {
            if (pattern[star + 1] != 0) result = GM_NAME_BAD_FORM;
            return result;
        }
        // With the flag a backslash counts as @ in the tests below, while out keeps the backslash.
        const char16_t ch = ((flags & GM_EMAIL_EXTRA_CHARS) && original == u'\\') ? u'@' : original;
        const bool afterAt = star >= 2;
        bool literal = false;
        if (pattern[star + 1] != 0 && ch == pattern[star + 1]) {
            if (i == 0) result = GM_NAME_BAD_FORM;
            star += 2;
            literal = true;
        }
        const char16_t next = address[i + 1];
        const bool alnum = (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9');
        // An address must end in a small letter or digit, and a plus may stand only before the @.
        const bool refused = !GmNameEmailCharAllowed(original, flags) || (next == 0 && !alnum) ||
                             (ch == u'+' && afterAt) || (ch == u'@' && !literal) ||
                             ((ch == u'.' || ch == u'@') && (previous == u'.' || previous == u'@'));
        if (refused) {
            out[i] = MARK;
            result = GM_NAME_BAD_CHAR;
        }
        previous = ch;
    }
    // Reached only without a terminator within size; being too long outranks any earlier result.
    out[size - 1] = 0;
    return GM_NAME_TOO_LONG;
}

bool GmNameValidate(char16_t* out, const char16_t* name, u32 size, u32 type, u32* faults, u32* left) {
    return ValidateName(KINDS[0], out, name, size, type, faults, left);
}

bool GmNameValidateLong(char16_t* out, const char16_t* name, u32 size, u32 type, u32* faults, u32* left) {
    return ValidateName(KINDS[1], out, name, size, type, faults, left);
}

bool GmNameValidateTag(char16_t* out, const char16_t* name, u32 size, u32 type, u32* faults, u32* left) {
    return ValidateName(KINDS[2], out, name, size, type, faults, left);
}

// A kind's type flags are the fault bits its check can raise.
u32 GmNameGetRuleFlags(u32 kind, u32 type) {
    ASSERT(kind < GM_NAME_KIND_COUNT && type < GM_NAME_TYPE_COUNT);
    return KINDS[kind].typeFlags[type];
}

// Lengths are weights: eight ideographs reach a maximum of 16, except in tags, where each counts
// once.
void GmNameGetLengths(u32 kind, u32 type, u32* minimum, u32* maximum) {
    ASSERT(kind < GM_NAME_KIND_COUNT && type < GM_NAME_TYPE_COUNT && minimum && maximum);
    *minimum = KINDS[kind].minimum[type];
    *maximum = KINDS[kind].maximum[type];
}

const u32* GmNameTypesOfTerritory(i32 territory, u32* count) {
    const TypeList& list = TypesOf(territory);
    if (count) *count = list.count;
    return list.types;
}

const u32* GmNameDefaultType(i32 territory, u32* count) {
    if (count) *count = 1;
    return TypesOf(territory).types;
}

// unrestricted lifts the script limits but not the control check, and a single fault refuses the
// whole text.
u32 GmChatTextFilter(char16_t* out, const char16_t* text, u32 size, i32 territory, bool unrestricted,
                     u32* faults) {
    ASSERT(text && faults);
    u32 fault = 0;
    if (size == 0) {
        *faults = GM_CHAT_FAULT_CUT;
        return GM_CHAT_TEXT_REFUSED;
    }
    ASSERT(out);
    const ChatRule& rule = CHAT_RULES[(territory >= 0 && territory < 8) ? territory : 0];
    const u32 scripts = unrestricted ? ALL_RANGES : rule.scripts;
    const u8 cjk = unrestricted ? 0xFF : rule.cjk;
    bool ended = false;
    for (u32 i = 0; i < size; ++i) {
        const char16_t ch = text[i];
        out[i] = ch;
        if (ch == 0) {
            ended = true;
            break;
        }
        const i32 range = StrCharRange(ch);
        // Has to come before the shift below, which needs a range that is not negative.
        if (range <= 0) {
            fault |= GM_CHAT_FAULT_CONTROL;
            out[i] = MARK;
            continue;
        }
        bool allowed;
        // One shared bit admits the ideograph; 0xFF admits it even when it has none.
        if (static_cast<u32>(range) == RANGE_CJK)
            allowed = cjk == 0xFF || (CharCjkFlags(ch) & cjk) != 0;
        else
            allowed = (scripts >> range) & 1;
        if (!allowed) {
            fault |= GM_CHAT_FAULT_SCRIPT;
            out[i] = MARK;
        }
    }
    if (!ended) {
        out[size - 1] = 0;
        fault |= GM_CHAT_FAULT_CUT;
    }
    *faults = fault;
    return fault ? GM_CHAT_TEXT_REFUSED : GM_NAME_OK;
}
