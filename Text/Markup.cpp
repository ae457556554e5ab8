/*
 * Parses markup tags out of a text and works out the style that the open tags give. MarkupReadTag
 * matches a keyword, then MarkupReadParams fills a MarkupTagParams through ReadNumber and
 * ReadPair; a bad tag or parameter is logged and skipped so that the rest of the text still
 * parses. MarkupStackApply pushes or removes paired tags on one shared stack, and
 * MarkupStyleRebuild replays that stack over a base style. MarkupStackBegin has to start each
 * pass, and passes must not overlap, because the stack has no lock.
 */
#include "Text/Markup.h"

#include <atomic>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"

namespace {

// Token tables hold signed values. A colour such as 0xFFFFD373 turns negative here and is cast
// back to u32 after the lookup, so no bits are lost.
constexpr i32 V(u32 value) {
    return static_cast<i32>(value);
}

// The bit of a parameter in MarkupTagParams::present; param must be below 32.
constexpr u32 BIT(u32 param) {
    return 1u << param;
}

}  // namespace

const TokenTablePair s_tagList[MARKUP_TAG_TOKEN_COUNT] = {
    // A keyword that begins with another stands before it: the first match in list order wins.
    {u"<brx", V(MARKUP_TAG_BRX)},
    {u"<br", V(MARKUP_TAG_BR)},
    {u"<img", V(MARKUP_TAG_IMG)},
    {u"<p", V(MARKUP_TAG_P)},
    {u"<quote", V(MARKUP_TAG_QUOTE)},
    {u"<a", V(MARKUP_TAG_PAIRED | MARKUP_TAG_A)},
    {u"</a", V(MARKUP_TAG_PAIRED | MARKUP_TAG_CLOSE | MARKUP_TAG_A)},
    {u"<b", V(MARKUP_TAG_PAIRED | MARKUP_TAG_B)},
    {u"</b", V(MARKUP_TAG_PAIRED | MARKUP_TAG_CLOSE | MARKUP_TAG_B)},
    {u"<c", V(MARKUP_TAG_PAIRED | MARKUP_TAG_C)},
    {u"</c", V(MARKUP_TAG_PAIRED | MARKUP_TAG_CLOSE | MARKUP_TAG_C)},
    {u"<font", V(MARKUP_TAG_PAIRED | MARKUP_TAG_FONT)},
    {u"</font", V(MARKUP_TAG_PAIRED | MARKUP_TAG_CLOSE | MARKUP_TAG_FONT)},
    {u"<indent", V(MARKUP_TAG_PAIRED | MARKUP_TAG_INDENT)},
    {u"</indent", V(MARKUP_TAG_PAIRED | MARKUP_TAG_CLOSE | MARKUP_TAG_INDENT)},
    {u"<li", V(MARKUP_TAG_PAIRED | MARKUP_TAG_LI)},
    {u"</li", V(MARKUP_TAG_PAIRED | MARKUP_TAG_CLOSE | MARKUP_TAG_LI)},
    {u"<u", V(MARKUP_TAG_PAIRED | MARKUP_TAG_U)},
    {u"</u", V(MARKUP_TAG_PAIRED | MARKUP_TAG_CLOSE | MARKUP_TAG_U)},
    {u"<s", V(MARKUP_TAG_PAIRED | MARKUP_TAG_S)},
    {u"</s", V(MARKUP_TAG_PAIRED | MARKUP_TAG_CLOSE | MARKUP_TAG_S)},
};

// The bare "=" serves a value written straight after the tag name: in "<c=#FF0000>" the tag match
// takes "<c" and the parameter match then takes "=".
const TokenTablePair s_paramList[MARKUP_PARAM_COUNT] = {
    {u"halign=", V(MARKUP_PARAM_HALIGN)},
    {u"artSize=", V(MARKUP_PARAM_ART_SIZE)},
    {u"consumeV=", V(MARKUP_PARAM_CONSUME_V)},
    {u"fileId=", V(MARKUP_PARAM_FILE_ID)},
    {u"color=", V(MARKUP_PARAM_COLOR)},
    {u"size=", V(MARKUP_PARAM_SIZE)},
    {u"hoverColor=", V(MARKUP_PARAM_HOVER_COLOR)},
    {u"textFlow=", V(MARKUP_PARAM_TEXT_FLOW)},
    {u"viewPos=", V(MARKUP_PARAM_VIEW_POS)},
    {u"viewSize=", V(MARKUP_PARAM_VIEW_SIZE)},
    {u"=", V(MARKUP_PARAM_VALUE)},
};

const TokenTablePair s_alignList[MARKUP_ALIGN_TOKEN_COUNT] = {
    {u"center", V(MARKUP_ALIGN_CENTER)},
    {u"left", V(MARKUP_ALIGN_LEFT)},
    {u"right", V(MARKUP_ALIGN_RIGHT)},
};

// Colours for the "@name" form of a number, with the top byte as alpha: "<c=@Warning>" gives
// 0xFFED0002.
const TokenTablePair s_colorList[MARKUP_COLOR_TOKEN_COUNT] = {
    {u"CinName", V(0xFFFFD373)},       {u"ItemCommon", V(0xFFFFFFFF)}, {u"ItemEnhance", V(0xFFA0F5F8)},
    {u"ItemUncommon", V(0xFFB38AEC)},  {u"ItemRare", V(0xFFFFD24F)},   {u"ItemUnique", V(0xFF00FF00)},
    {u"ItemUniquePvp", V(0xFFED1C24)}, {u"ItemDull", V(0xFFA0A0A0)},   {u"ItemBasic", V(0xFFFFFFFF)},
    {u"ItemBonus", V(0xFFA0F5F8)},     {u"ItemAssign", V(0xFF6CC16D)}, {u"ItemCustom", V(0xFFA0A0A0)},
    {u"ItemRestrict", V(0xFFF67D4D)},  {u"ItemSell", V(0xFFFFFF00)},   {u"Label", V(0xFFFFEAB8)},
    {u"Quest", V(0xFF00FF00)},         {u"SkillDull", V(0xFFA0A0A0)},  {u"Warning", V(0xFFED0002)},
};

// Indexed by parameter number, so the rows must follow the MARKUP_PARAM values. The kind chooses
// both the reader and the number of bytes stored at the offset, and has to agree with the field: a
// pair fills two floats, any other kind 32 bits.
const MarkupParamInfo s_paramInfo[MARKUP_PARAM_COUNT] = {
    {MARKUP_KIND_ALIGN, offsetof(MarkupTagParams, halign)},
    {MARKUP_KIND_PAIR, offsetof(MarkupTagParams, artSize)},
    {MARKUP_KIND_UNSIGNED, offsetof(MarkupTagParams, consumeV)},
    {MARKUP_KIND_UNSIGNED, offsetof(MarkupTagParams, fileId)},
    {MARKUP_KIND_COLOR, offsetof(MarkupTagParams, color)},
    {MARKUP_KIND_PAIR, offsetof(MarkupTagParams, size)},
    {MARKUP_KIND_COLOR, offsetof(MarkupTagParams, hoverColor)},
    {MARKUP_KIND_UNSIGNED, offsetof(MarkupTagParams, textFlow)},
    {MARKUP_KIND_PAIR, offsetof(MarkupTagParams, viewPos)},
    {MARKUP_KIND_PAIR, offsetof(MarkupTagParams, viewSize)},
    {MARKUP_KIND_UNSIGNED, offsetof(MarkupTagParams, value)},
};

namespace {

// Null until MarkupSetStyleFinder is called; until then each "$name" fails to read. Atomic, so it
// can be set while another thread reads numbers.
constinit std::atomic<MarkupStyleFinder> s_styleFinder{nullptr};
// Shared by every markup control; its storage is kept between passes and freed at exit.
constinit Array<MarkupStackEntry> s_tagStack(3);
// Limits the full-stack warning to one per pass; MarkupStackBegin clears it.
bool s_stackFullLogged = false;

// Returns the table so that the call can initialise a local static in the accessors below.
const TokenTable* Build(TokenTable* table, u32 count, const TokenTablePair* list) {
    TokenTableInit(table, count, list);
    return table;
}

// Space and the controls 9 to 13 (tab to carriage return). The terminator is not white, which is
// what stops SkipWhite at the end of the text.
bool IsWhite(char16_t ch) {
    return ch == u' ' || (ch >= 9 && ch <= 13);
}

const char16_t* SkipWhite(const char16_t* p) {
    while (IsWhite(*p)) ++p;
    return p;
}

// The terminator gives -1 like any other non-digit, so the hex loops cannot run past the end of
// the text.
i32 HexValue(char16_t ch) {
    if (ch >= u'0' && ch <= u'9') return ch - u'0';
    if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
    return -1;
}

// The name after "@" or "$" into name[MARKUP_NAME_MAX + 1].
bool ReadName(const char16_t** cursor, char16_t* name) {
    const char16_t* p = *cursor;
    u32 n = 0;
    if (*p == u'"') {
        // Within quotes, white space and '>' are part of the name.
        for (++p; *p && *p != u'"'; ++p) {
            // A name of exactly MARKUP_NAME_MAX characters is accepted; one more fails the read
            // instead of being cut, which could match a different name.
            if (n == MARKUP_NAME_MAX) return false;
            name[n++] = *p;
        }
        if (*p != u'"') return false;  // unterminated
        ++p;
    } else {
        // A bare name ends only at white space, '>' or the end of the text, so ',' and ')' count
        // as part of it.
        for (; *p && !IsWhite(*p) && *p != u'>'; ++p) {
            if (n == MARKUP_NAME_MAX) return false;
            name[n++] = *p;
        }
    }
    if (n == 0) return false;
    name[n] = 0;
    *cursor = p;
    return true;
}

int ContextLength(const char16_t* text) {
    return MarkupContextLength(text);
}

void LogContext(int level, const char16_t* format, const char16_t* context) {
    // The length and text feed a single "%.*s", so each format passed here must contain exactly
    // that one placeholder.
    LogPrint(level, format, ContextLength(context), context);
}

// Past a failed parameter: on to the next white space or ">".
const char16_t* SkipBad(const char16_t* p) {
    while (*p && !IsWhite(*p) && *p != u'>') ++p;
    return p;
}

// Adds 30 to each of the three colour bytes and leaves the alpha byte alone. The cap at 255 keeps
// a bright byte from carrying into its neighbour. 0xFF6CC16D becomes 0xFF8ADF8B.
u32 Brighten(u32 color) {
    u32 out = color & 0xFF000000u;
    for (u32 shift = 0; shift <= 16; shift += 8) {
        u32 c = ((color >> shift) & 0xFF) + 30;
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}

}  // namespace

const TokenTable* MarkupTagTokens() {
    static TokenTable s_tagTokens;
    // The initialiser of a local static runs once, on the first call, even if several threads
    // arrive together; later calls only return the pointer.
    static const TokenTable* table = Build(&s_tagTokens, MARKUP_TAG_TOKEN_COUNT, s_tagList);
    return table;
}

const TokenTable* MarkupParamTokens() {
    static TokenTable s_paramTokens;
    static const TokenTable* table = Build(&s_paramTokens, MARKUP_PARAM_COUNT, s_paramList);
    return table;
}

const TokenTable* MarkupAlignTokens() {
    static TokenTable s_alignTokens;
    static const TokenTable* table = Build(&s_alignTokens, MARKUP_ALIGN_TOKEN_COUNT, s_alignList);
    return table;
}

const TokenTable* MarkupColorTokens() {
    static TokenTable s_colorTokens;
    static const TokenTable* table = Build(&s_colorTokens, MARKUP_COLOR_TOKEN_COUNT, s_colorList);
    return table;
}

namespace {

// On a hit the cursor has to stand just past the keyword, because callers read parameters or a
// value from there.
bool Match(const TokenTable* table, const char16_t** cursor, u32* value) {
    ASSERT(cursor && *cursor && value);
    i32 v;
    const int hit = TokenTableMatch(table, cursor, &v);
    *value = static_cast<u32>(v);
    return hit != 0;
}

}  // namespace

bool MarkupMatchTag(const char16_t** cursor, u32* tagValue) {
    return Match(MarkupTagTokens(), cursor, tagValue);
}

bool MarkupMatchParam(const char16_t** cursor, u32* param) {
    return Match(MarkupParamTokens(), cursor, param);
}

bool MarkupMatchAlign(const char16_t** cursor, u32* align) {
    return Match(MarkupAlignTokens(), cursor, align);
}

bool MarkupFindColor(const char16_t* name, u32* color) {
    ASSERT(name && color);
    i32 v;
    const int hit = TokenTableFind(MarkupColorTokens(), name, &v);
    *color = static_cast<u32>(v);
    return hit != 0;
}

void MarkupSetStyleFinder(MarkupStyleFinder finder) {
    s_styleFinder.store(finder);
}

namespace {

// Where a number was read: quiet (lookups), a parameter value (logged, separators end it) or one
// coordinate of a pair (logged through the pair's own messages, ',' is the delimiter).
enum class ReadMode { Quiet, Value, Coordinate };

// Reads one of five forms: "#" with six hex digits, "@" colour name, "$" style name, "0x" hex, or
// plain decimal. The cursor and *value change only on success, so a caller can log or skip from
// the old position after a failure.
bool ReadNumber(const char16_t** cursor, u32* value, ReadMode mode) {
    ASSERT(cursor && *cursor && value);
    const char16_t* p = *cursor;
    u32 v = 0;
    if (*p == u'#') {
        for (u32 i = 1; i <= 6; ++i) {
            const i32 h = HexValue(p[i]);
            if (h < 0) {
                if (mode != ReadMode::Quiet)
                    LogContext(2,
                               u"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some "
                               u"text that should be a set of six hex digits. Both upper and lower case letters "
                               u"are accepted. Example of a correct number: \"#32F00d\". Context: \"%.*s\".",
                               *cursor);
                return false;
            }
            v = v << 4 | static_cast<u32>(h);
        }
        // Six digits carry no alpha, so the colour is made opaque: "#32F00d" gives 0xFF32F00D.
        v |= 0xFF000000u;
        // The '#' and its six digits; a further hex digit stays unread.
        p += 7;
    } else if (*p == u'@' || *p == u'$') {
        const bool colour = *p == u'@';
        char16_t name[MARKUP_NAME_MAX + 1];
        ++p;
        if (!ReadName(&p, name)) return false;
        if (colour) {
            if (!MarkupFindColor(name, &v)) return false;
        } else {
            const MarkupStyleFinder finder = s_styleFinder.load();
            const i32 style = finder ? finder(name) : -1;
            // No finder, or a negative answer from it, means the style is unknown.
            if (style < 0) return false;
            v = static_cast<u32>(style);
        }
    } else if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) {
        p += 2;
        u32 digits = 0;
        // Stops after eight digits, which fill 32 bits. Unlike the '#' form no alpha is added:
        // "0xFF00" stays 0x0000FF00.
        for (i32 h; digits < 8 && (h = HexValue(*p)) >= 0; ++p, ++digits) v = v << 4 | static_cast<u32>(h);
        if (digits == 0) return false;
    } else if (*p >= u'0' && *p <= u'9') {
        u64 n = 0;
        for (; *p >= u'0' && *p <= u'9'; ++p) {
            n = n * 10 + static_cast<u64>(*p - u'0');
            // Tested after each digit, so n never exceeds ten times the 32-bit limit plus 9 and
            // the u64 cannot wrap. "4294967295" is read, "4294967296" is refused.
            if (n > 0xFFFFFFFFu) return false;
        }
        v = static_cast<u32>(n);
        // A decoded number with digit grouping: its leading digits are kept and the rest of the
        // value is skipped, so that no second error follows.
        if (mode == ReadMode::Value && (*p == u',' || *p == u'.')) {
            LogContext(2,
                       u"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found "
                       u"inside of text for an unsigned integer. If this is because of a numerical substitution "
                       u"being made during text decoding, please use \"[nosep]\" to remove these digit "
                       u"serperators. Context: \"%.*s\".",
                       *cursor);
            p = SkipBad(p);
        }
    } else {
        return false;
    }
    *value = v;
    *cursor = p;
    return true;
}

constexpr u32 PAIR_DIMENSIONS = 2;

void LogPair(const char16_t* format, const char16_t* context) {
    LogContext(2, format, context);
}

void LogPairCount(const char16_t* format, u32 parsed, const char16_t* context) {
    // Each format needs "%u", "%u" and "%.*s" in this order: expected count, parsed count,
    // context.
    LogPrint(2, format, PAIR_DIMENSIONS, parsed, ContextLength(context), context);
}

// Reads "(x, y)", with white space allowed around both numbers. As in ReadNumber, the cursor moves
// and pair is written only on success.
bool ReadPair(const char16_t** cursor, float pair[2], bool log) {
    ASSERT(cursor && *cursor && pair);
    const char16_t* start = *cursor;
    const char16_t* p = start;
    if (*p != u'(') {
        if (log)
            LogPair(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left "
                    u"parenthesis. Example: \"(200, 100)\" Context: \"%.*s\".",
                    start);
        return false;
    }
    u32 values[PAIR_DIMENSIONS];
    u32 parsed = 0;
    p = SkipWhite(p + 1);
    for (;;) {
        // Leaves the loop instead of returning, so that the count check below reports how many
        // numbers were read: "(200, x)" reports 1 of 2.
        if (!ReadNumber(&p, &values[parsed], log ? ReadMode::Coordinate : ReadMode::Quiet)) break;
        ++parsed;
        p = SkipWhite(p);
        // Leaving before a delimiter is looked for keeps values within its two slots. For
        // "(1,2,3)" p then rests on the second ',' and the test for ')' refuses the text.
        if (parsed == PAIR_DIMENSIONS) break;
        // "(200)" ends here with one number and fails the count check.
        if (*p == u')') break;
        if (*p != u',') {
            if (log)
                LogPair(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, "
                        u"but could not be found. Context: \"%.*s\".",
                        start);
            return false;
        }
        p = SkipWhite(p + 1);
    }
    if (parsed < PAIR_DIMENSIONS) {
        if (log)
            LogPairCount(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but only "
                         u"%u dimension(s) could be parsed out. Context: \"%.*s\".",
                         parsed, start);
        return false;
    }
    if (*p != u')') {
        if (log)
            LogPairCount(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but the "
                         u"coordinate's end was not found after %u dimensions were parsed out. Context: "
                         u"\"%.*s\".",
                         parsed, start);
        return false;
    }
    // Both numbers were read as unsigned, so a minus sign has already failed; a float holds them
    // exactly up to 16777216.
    pair[0] = static_cast<float>(values[0]);
    pair[1] = static_cast<float>(values[1]);
    *cursor = p + 1;
    return true;
}

}  // namespace

bool MarkupReadNumber(const char16_t** cursor, u32* value) {
    // Quiet also means that digit grouping is not skipped: "1,234" gives 1 and leaves the cursor
    // on the comma.
    return ReadNumber(cursor, value, ReadMode::Quiet);
}

bool MarkupReadPair(const char16_t** cursor, float pair[2]) {
    return ReadPair(cursor, pair, false);
}

// Reads parameters up to '>' or the end of the text and leaves the cursor on it. params is not
// cleared here: bits already set in present count as parameters already given. tag only supplies
// the log context for duplicates and may be null.
void MarkupReadParams(const char16_t** cursor, const char16_t* tag, MarkupTagParams* params) {
    ASSERT(cursor && *cursor && params);
    const char16_t* p = *cursor;
    for (;;) {
        p = SkipWhite(p);
        if (*p == 0 || *p == u'>') break;
        // p moves while name and value are read; start keeps the whole parameter for the messages.
        const char16_t* start = p;
        u32 number;
        if (!MarkupMatchParam(&p, &number)) {
            LogContext(
                2,
                u"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"%.*s\".",
                start);
            // start is neither white space, '>' nor the terminator, so each round moves forward
            // and the loop ends.
            p = SkipBad(p);
            continue;
        }
        const MarkupParamInfo& info = s_paramInfo[number];
        u32 word = 0;
        float pair[2] = {};
        bool ok = false;
        const char16_t* failure = nullptr;
        switch (info.kind) {
            case MARKUP_KIND_ALIGN:
                ok = MarkupMatchAlign(&p, &word);
                failure =
                    u"CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: "
                    u"\"%.*s\".";
                break;
            case MARKUP_KIND_COLOR:
                // Colours go through the same reader as plain numbers, so every number form is
                // accepted; only the failure message differs.
                ok = ReadNumber(&p, &word, ReadMode::Value);
                failure =
                    u"CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"%.*s\".";
                break;
            case MARKUP_KIND_PAIR:
                ok = ReadPair(&p, pair, true);
                failure =
                    u"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: "
                    u"\"%.*s\".";
                break;
            default:
                ok = ReadNumber(&p, &word, ReadMode::Value);
                failure =
                    u"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: "
                    u"\"%.*s\".";
                break;
        }
        if (!ok) {
            LogContext(2, failure, start);
            // Skips to the next white space only. In "size=(200 100)" the pair fails, the skip
            // stops after "(200", and "100)" is then reported as an invalid name.
            p = SkipBad(p);
            continue;
        }
        // The first value wins: "size=(1,2) size=(3,4)" keeps (1,2). The repeated value has been
        // read by now, so p is already past it and needs no skip.
        if (params->present & BIT(number)) {
            LogContext(
                2,
                u"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full "
                u"Context: \"%.*s\".",
                tag ? tag : start);
            continue;
        }
        // Copying bytes to an offset lets one path fill fields of different types.
        char* field = reinterpret_cast<char*>(params) + info.offset;
        if (info.kind == MARKUP_KIND_PAIR)
            std::memcpy(field, pair, sizeof(pair));
        else
            std::memcpy(field, &word, sizeof(word));
        params->present |= BIT(number);
    }
    *cursor = p;
}

// Expects the cursor at the '<' of a tag. An unknown tag is skipped through its '>' and gives
// false with MARKUP_TAG_INVALID, so the caller can go on with the text after it.
bool MarkupReadTag(const char16_t** cursor, u32* tagValue, MarkupTagParams* params) {
    ASSERT(cursor && *cursor && tagValue && params);
    // Clears present as well, which MarkupReadParams relies on to recognise duplicates.
    std::memset(params, 0, sizeof(*params));
    const char16_t* tag = *cursor;
    const char16_t* p = tag;
    u32 value;
    if (!MarkupMatchTag(&p, &value)) {
        LogContext(2, u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%.*s\".", tag);
        while (*p && *p != u'>') ++p;
        // At the end of the text p is on the terminator and must not step over it.
        if (*p) ++p;
        *cursor = p;
        *tagValue = MARKUP_TAG_INVALID;
        return false;
    }
    MarkupReadParams(&p, tag, params);
    // A tag cut off by the end of the text, such as a final "<b", is still accepted.
    if (*p == u'>') ++p;
    *cursor = p;
    *tagValue = value;
    return true;
}

// The length includes the closing '>': "<b>text" gives 3.
int MarkupContextLength(const char16_t* text) {
    ASSERT(text);
    // Bounded: a context never needs more than a log line holds.
    const char16_t* end = text;
    while (*end && *end != u'>' && static_cast<u32>(end - text) < LOG_TEXT_CHARS) ++end;
    const u32 n = static_cast<u32>(end - text) + (*end == u'>' ? 1 : 0);
    // A '>' exactly at the limit would make n one too many, hence the second bound.
    return static_cast<int>(n < LOG_TEXT_CHARS ? n : LOG_TEXT_CHARS);
}

// How much of rest a quote covers: all of it without a "=" value, otherwise no more than that
// value, so "<quote=5>" covers at most 5 characters.
u32 MarkupQuoteLength(const MarkupTagParams* params, const char16_t* rest) {
    ASSERT(params && rest);
    // Read no further than the quote reaches: a text of many short quotes stays linear.
    if (!(params->present & BIT(MARKUP_PARAM_VALUE))) return StrLen(rest);
    return StrLenMax(rest, params->value);
}

void MarkupStackBegin() {
    // Tags left open by the previous text would otherwise style this one.
    s_tagStack.Truncate(0);
    s_stackFullLogged = false;
}

// False for tags that are not paired and for an opening tag refused because the stack is full. A
// closing tag gives true even when nothing was open for it.
bool MarkupStackApply(u32 tagValue, const MarkupTagParams* params, const char16_t* tag) {
    if (!(tagValue & MARKUP_TAG_PAIRED)) return false;
    const u32 number = tagValue & MARKUP_TAG_NUMBER_MASK;
    if (tagValue & MARKUP_TAG_CLOSE) {
        // Searches from the innermost entry outwards and may remove one from the middle:
        // "<b><u></b>" drops the b entry and keeps u. Testing before the decrement keeps the
        // unsigned index valid, also for an empty stack.
        for (u32 i = s_tagStack.Count(); i-- > 0;) {
            if (s_tagStack[i].number == number) {
                s_tagStack.RemoveAt(i);
                break;
            }
        }
    } else {
        if (s_tagStack.Count() >= MARKUP_STACK_MAX) {
            if (!s_stackFullLogged && tag)
                LogContext(2,
                           u"CtlTextMl::Markup() WARNING: Too many open tags; deeper opening tags are ignored. "
                           u"Context: \"%.*s\".",
                           tag);
            s_stackFullLogged = true;
            return false;
        }
        MarkupStackEntry entry = {};
        entry.number = number;
        // Copied, so the caller can reuse its params for the next tag. With null params the entry
        // stays zeroed and counts as having no parameters.
        if (params) entry.params = *params;
        s_tagStack.Push(entry);
    }
    return true;
}

// Refers to the shared stack itself, so its contents change with the next MarkupStackBegin or
// MarkupStackApply.
const Array<MarkupStackEntry>& MarkupStack() {
    return s_tagStack;
}

// Starts again from base each time, because a closing tag can remove an entry from the middle and
// its effect could not simply be undone. Entries apply in opening order, so for a colour or text
// style the innermost tag wins, while font flags and indents add up.
void MarkupStyleRebuild(const MarkupStyle* base, MarkupStyle* out) {
    ASSERT(base && out);
    MarkupStyle style = *base;
    for (const MarkupStackEntry& entry : s_tagStack) {
        const MarkupTagParams& params = entry.params;
        const bool hasValue = (params.present & BIT(MARKUP_PARAM_VALUE)) != 0;
        switch (entry.number) {
            case MARKUP_TAG_A:
                style.link = true;
                // A link without a value is still a link, with id -1.
                style.linkId = hasValue ? static_cast<i32>(params.value) : -1;
                if (params.present & BIT(MARKUP_PARAM_COLOR)) {
                    style.linkColor = params.color;
                    // The hover colour follows the link colour unless given itself, so this must
                    // come before the hoverColor test. "color=#102030" alone gives a hover colour
                    // of 0xFF2E3E4E.
                    style.linkHoverColor = Brighten(params.color);
                }
                if (params.present & BIT(MARKUP_PARAM_HOVER_COLOR)) style.linkHoverColor = params.hoverColor;
                break;
            case MARKUP_TAG_B:
                style.fontFlags |= MARKUP_FONT_BOLD;
                break;
            case MARKUP_TAG_C:
                // Without a value the text turns opaque white; it does not fall back to the colour
                // of base.
                style.color = hasValue ? params.value : 0xFFFFFFFFu;
                break;
            case MARKUP_TAG_FONT:
                style.textStyle = hasValue ? static_cast<i32>(params.value) : -1;
                break;
            case MARKUP_TAG_INDENT:
            case MARKUP_TAG_LI:
                // Both tags add one level, so an li inside an indent stands two levels beyond
                // base.
                ++style.indent;
                break;
            case MARKUP_TAG_U:
                style.fontFlags |= MARKUP_FONT_UNDERLINE;
                break;
            case MARKUP_TAG_S:
                style.fontFlags |= MARKUP_FONT_STRIKE;
                break;
            default:
                break;
        }
    }
    *out = style;
}
