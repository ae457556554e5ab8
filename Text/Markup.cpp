#include "Text/Markup.h"

#include <atomic>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"

namespace {

constexpr i32 V(u32 value) {
    return static_cast<i32>(value);
}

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

const TokenTablePair s_colorList[MARKUP_COLOR_TOKEN_COUNT] = {
    {u"CinName", V(0xFFFFD373)},       {u"ItemCommon", V(0xFFFFFFFF)}, {u"ItemEnhance", V(0xFFA0F5F8)},
    {u"ItemUncommon", V(0xFFB38AEC)},  {u"ItemRare", V(0xFFFFD24F)},   {u"ItemUnique", V(0xFF00FF00)},
    {u"ItemUniquePvp", V(0xFFED1C24)}, {u"ItemDull", V(0xFFA0A0A0)},   {u"ItemBasic", V(0xFFFFFFFF)},
    {u"ItemBonus", V(0xFFA0F5F8)},     {u"ItemAssign", V(0xFF6CC16D)}, {u"ItemCustom", V(0xFFA0A0A0)},
    {u"ItemRestrict", V(0xFFF67D4D)},  {u"ItemSell", V(0xFFFFFF00)},   {u"Label", V(0xFFFFEAB8)},
    {u"Quest", V(0xFF00FF00)},         {u"SkillDull", V(0xFFA0A0A0)},  {u"Warning", V(0xFFED0002)},
};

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

constinit std::atomic<MarkupStyleFinder> s_styleFinder{nullptr};
// Shared by every markup control; its storage is kept between passes and freed at exit.
constinit Array<MarkupStackEntry> s_tagStack(3);

const TokenTable* Build(TokenTable* table, u32 count, const TokenTablePair* list) {
    TokenTableInit(table, count, list);
    return table;
}

bool IsWhite(char16_t ch) {
    return ch == u' ' || (ch >= 9 && ch <= 13);
}

const char16_t* SkipWhite(const char16_t* p) {
    while (IsWhite(*p)) ++p;
    return p;
}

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
        for (++p; *p && *p != u'"'; ++p) {
            if (n == MARKUP_NAME_MAX) return false;
            name[n++] = *p;
        }
        if (*p != u'"') return false;  // unterminated
        ++p;
    } else {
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

// Characters of a log context: up to and including the first ">", or the whole rest.
int ContextLength(const char16_t* text) {
    const char16_t* end = StrChr(text, u'>');
    const u32 n = end && *end ? static_cast<u32>(end - text) + 1 : StrLen(text);
    return static_cast<int>(n < LOG_TEXT_CHARS ? n : LOG_TEXT_CHARS);
}

void LogContext(int level, const char16_t* format, const char16_t* context) {
    LogPrint(level, format, ContextLength(context), context);
}

// Past a failed parameter: on to the next white space or ">".
const char16_t* SkipBad(const char16_t* p) {
    while (*p && !IsWhite(*p) && *p != u'>') ++p;
    return p;
}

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

bool MarkupReadNumber(const char16_t** cursor, u32* value) {
    ASSERT(cursor && *cursor && value);
    const char16_t* p = *cursor;
    u32 v = 0;
    if (*p == u'#') {
        for (u32 i = 1; i <= 6; ++i) {
            const i32 h = HexValue(p[i]);
            if (h < 0) return false;
            v = v << 4 | static_cast<u32>(h);
        }
        v |= 0xFF000000u;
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
            if (style < 0) return false;
            v = static_cast<u32>(style);
        }
    } else if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) {
        p += 2;
        u32 digits = 0;
        for (i32 h; digits < 8 && (h = HexValue(*p)) >= 0; ++p, ++digits) v = v << 4 | static_cast<u32>(h);
        if (digits == 0) return false;
    } else if (*p >= u'0' && *p <= u'9') {
        u64 n = 0;
        for (; *p >= u'0' && *p <= u'9'; ++p) {
            n = n * 10 + static_cast<u64>(*p - u'0');
            if (n > 0xFFFFFFFFu) return false;
        }
        v = static_cast<u32>(n);
    } else {
        return false;
    }
    *value = v;
    *cursor = p;
    return true;
}

bool MarkupReadPair(const char16_t** cursor, float pair[2]) {
    ASSERT(cursor && *cursor && pair);
    const char16_t* p = *cursor;
    if (*p != u'(') return false;
    u32 a, b;
    p = SkipWhite(p + 1);
    if (!MarkupReadNumber(&p, &a)) return false;
    p = SkipWhite(p);
    if (*p != u',') return false;
    p = SkipWhite(p + 1);
    if (!MarkupReadNumber(&p, &b)) return false;
    p = SkipWhite(p);
    if (*p != u')') return false;
    pair[0] = static_cast<float>(a);
    pair[1] = static_cast<float>(b);
    *cursor = p + 1;
    return true;
}

void MarkupReadParams(const char16_t** cursor, const char16_t* tag, MarkupTagParams* params) {
    ASSERT(cursor && *cursor && params);
    const char16_t* p = *cursor;
    for (;;) {
        p = SkipWhite(p);
        if (*p == 0 || *p == u'>') break;
        const char16_t* start = p;
        u32 number;
        if (!MarkupMatchParam(&p, &number)) {
            LogContext(
                2,
                u"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"%.*s\".",
                start);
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
                ok = MarkupReadNumber(&p, &word);
                failure =
                    u"CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"%.*s\".";
                break;
            case MARKUP_KIND_PAIR:
                ok = MarkupReadPair(&p, pair);
                failure =
                    u"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: "
                    u"\"%.*s\".";
                break;
            default:
                ok = MarkupReadNumber(&p, &word);
                failure =
                    u"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: "
                    u"\"%.*s\".";
                break;
        }
        if (!ok) {
            LogContext(2, failure, start);
            p = SkipBad(p);
            continue;
        }
        if (params->present & BIT(number)) {
            LogContext(
                1,
                u"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full "
                u"Context: \"%.*s\".",
                tag ? tag : start);
            continue;
        }
        char* field = reinterpret_cast<char*>(params) + info.offset;
        if (info.kind == MARKUP_KIND_PAIR)
            std::memcpy(field, pair, sizeof(pair));
        else
            std::memcpy(field, &word, sizeof(word));
        params->present |= BIT(number);
    }
    *cursor = p;
}

bool MarkupReadTag(const char16_t** cursor, u32* tagValue, MarkupTagParams* params) {
    ASSERT(cursor && *cursor && tagValue && params);
    std::memset(params, 0, sizeof(*params));
    const char16_t* tag = *cursor;
    const char16_t* p = tag;
    u32 value;
    if (!MarkupMatchTag(&p, &value)) {
        LogContext(2, u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%.*s\".", tag);
        while (*p && *p != u'>') ++p;
        if (*p) ++p;
        *cursor = p;
        *tagValue = MARKUP_TAG_INVALID;
        return false;
    }
    MarkupReadParams(&p, tag, params);
    if (*p == u'>') ++p;
    *cursor = p;
    *tagValue = value;
    return true;
}

u32 MarkupQuoteLength(const MarkupTagParams* params, const char16_t* rest) {
    ASSERT(params && rest);
    const u32 available = StrLen(rest);
    if (!(params->present & BIT(MARKUP_PARAM_VALUE))) return available;
    return params->value < available ? params->value : available;
}

void MarkupStackBegin() {
    s_tagStack.Truncate(0);
}

bool MarkupStackApply(u32 tagValue, const MarkupTagParams* params) {
    if (!(tagValue & MARKUP_TAG_PAIRED)) return false;
    const u32 number = tagValue & MARKUP_TAG_NUMBER_MASK;
    if (tagValue & MARKUP_TAG_CLOSE) {
        for (u32 i = s_tagStack.Count(); i-- > 0;) {
            if (s_tagStack[i].number == number) {
                s_tagStack.RemoveAt(i);
                break;
            }
        }
    } else {
        MarkupStackEntry entry = {};
        entry.number = number;
        if (params) entry.params = *params;
        s_tagStack.Push(entry);
    }
    return true;
}

const Array<MarkupStackEntry>& MarkupStack() {
    return s_tagStack;
}

void MarkupStyleRebuild(const MarkupStyle* base, MarkupStyle* out) {
    ASSERT(base && out);
    MarkupStyle style = *base;
    for (const MarkupStackEntry& entry : s_tagStack) {
        const MarkupTagParams& params = entry.params;
        const bool hasValue = (params.present & BIT(MARKUP_PARAM_VALUE)) != 0;
        switch (entry.number) {
            case MARKUP_TAG_A:
                style.link = true;
                style.linkId = hasValue ? static_cast<i32>(params.value) : -1;
                if (params.present & BIT(MARKUP_PARAM_COLOR)) {
                    style.linkColor = params.color;
                    style.linkHoverColor = Brighten(params.color);
                }
                if (params.present & BIT(MARKUP_PARAM_HOVER_COLOR)) style.linkHoverColor = params.hoverColor;
                break;
            case MARKUP_TAG_B:
                style.fontFlags |= MARKUP_FONT_BOLD;
                break;
            case MARKUP_TAG_C:
                style.color = hasValue ? params.value : 0xFFFFFFFFu;
                break;
            case MARKUP_TAG_FONT:
                style.textStyle = hasValue ? static_cast<i32>(params.value) : -1;
                break;
            case MARKUP_TAG_INDENT:
            case MARKUP_TAG_LI:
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
