// The vocabulary of the markup in multi-line text controls: tags in angle brackets ("<img size=(32,32)
// fileId=1337>", "<c=#32F00d>...</c>"), their parameters and values, named colours, and the stack of
// open elements that every markup pass shares. The control owns parsing, layout and drawing; this
// module says what each keyword and value means.
//
// Keyword lookups: ASCII letters compare without case, every other character exactly. Lookups at a
// cursor take the first keyword in list order that the text begins with (no longest-match rule: the
// tag list puts "<brx" before "<br" before "<b"); colour names are matched whole.
#pragma once
#include <cstddef>

#include "Base/rtl/Array.h"
#include "Base/rtl/TokenTable.h"
#include "Base/rtl/Types.h"

// Tag values: the tag number, and for elements with a closing tag the paired and closing bits.
inline constexpr u32 MARKUP_TAG_NUMBER_MASK = 0x3FFFFFFF;
// PAIRED: opens or closes an element kept on the open-element stack; CLOSE: closes it (only
// together with PAIRED).
inline constexpr u32 MARKUP_TAG_PAIRED = 0x40000000;
inline constexpr u32 MARKUP_TAG_CLOSE = 0x80000000;

// Tag numbers.
inline constexpr u32 MARKUP_TAG_BR = 0;
inline constexpr u32 MARKUP_TAG_BRX = 1;  // line break one and a half lines down
inline constexpr u32 MARKUP_TAG_IMG = 2;
inline constexpr u32 MARKUP_TAG_P = 3;
inline constexpr u32 MARKUP_TAG_QUOTE = 4;  // literal run
inline constexpr u32 MARKUP_TAG_A = 5;      // link
inline constexpr u32 MARKUP_TAG_B = 6;      // bold
inline constexpr u32 MARKUP_TAG_C = 7;      // colour
inline constexpr u32 MARKUP_TAG_FONT = 8;   // text style
inline constexpr u32 MARKUP_TAG_INDENT = 9;
inline constexpr u32 MARKUP_TAG_LI = 10;  // list item
inline constexpr u32 MARKUP_TAG_U = 11;   // underline
inline constexpr u32 MARKUP_TAG_S = 12;   // strike-through
inline constexpr u32 MARKUP_TAG_INVALID = 13;

// Parameter numbers (the values of the parameter keywords).
inline constexpr u32 MARKUP_PARAM_HALIGN = 0;       // "halign="
inline constexpr u32 MARKUP_PARAM_ART_SIZE = 1;     // "artSize="
inline constexpr u32 MARKUP_PARAM_CONSUME_V = 2;    // "consumeV="
inline constexpr u32 MARKUP_PARAM_FILE_ID = 3;      // "fileId="
inline constexpr u32 MARKUP_PARAM_COLOR = 4;        // "color="
inline constexpr u32 MARKUP_PARAM_SIZE = 5;         // "size="
inline constexpr u32 MARKUP_PARAM_HOVER_COLOR = 6;  // "hoverColor="
inline constexpr u32 MARKUP_PARAM_TEXT_FLOW = 7;    // "textFlow="
inline constexpr u32 MARKUP_PARAM_VIEW_POS = 8;     // "viewPos="
inline constexpr u32 MARKUP_PARAM_VIEW_SIZE = 9;    // "viewSize="
inline constexpr u32 MARKUP_PARAM_VALUE = 10;       // "=": the tag's own value, as in "img=3"
inline constexpr u32 MARKUP_PARAM_COUNT = 11;

// Kinds of parameter values.
inline constexpr u32 MARKUP_KIND_ALIGN = 0;     // a name of the alignment table
inline constexpr u32 MARKUP_KIND_COLOR = 1;     // number reader; failures read "Invalid color"
inline constexpr u32 MARKUP_KIND_PAIR = 2;      // "(a, b)", each by the number reader, stored as floats
inline constexpr u32 MARKUP_KIND_UNSIGNED = 3;  // number reader; failures read "Invalid unsigned integer"

inline constexpr u32 MARKUP_ALIGN_CENTER = 1;
inline constexpr u32 MARKUP_ALIGN_LEFT = 2;
inline constexpr u32 MARKUP_ALIGN_RIGHT = 3;

// Font flags the elements add to the current style.
inline constexpr u32 MARKUP_FONT_BOLD = 0x01;
inline constexpr u32 MARKUP_FONT_STRIKE = 0x80;
inline constexpr u32 MARKUP_FONT_UNDERLINE = 0x100;

inline constexpr u32 MARKUP_TAG_TOKEN_COUNT = 21;
inline constexpr u32 MARKUP_ALIGN_TOKEN_COUNT = 3;
inline constexpr u32 MARKUP_COLOR_TOKEN_COUNT = 18;
inline constexpr u32 MARKUP_NAME_MAX = 79;  // characters of an "@" or "$" name

// The parameters of one tag. A field means something only while its bit (1 << parameter number)
// is set in `present`; readers apply the defaults.
struct MarkupTagParams {
    u32 present;
    float artSize[2];
    u32 halign;
    u32 consumeV;
    u32 fileId;
    u32 textFlow;
    u32 color;
    float size[2];
    u32 hoverColor;
    float viewPos[2];
    float viewSize[2];
    u32 value;
};

// Per parameter number: the kind of its value and the field of MarkupTagParams that receives it.
struct MarkupParamInfo {
    u32 kind;
    u32 offset;  // offsetof(MarkupTagParams, field)
};
extern const MarkupParamInfo s_paramInfo[MARKUP_PARAM_COUNT];

// The keyword lists in table order (values are the tag values, parameter numbers, alignment values
// and ARGB colours, stored as the token table's 32-bit words).
extern const TokenTablePair s_tagList[MARKUP_TAG_TOKEN_COUNT];
extern const TokenTablePair s_paramList[MARKUP_PARAM_COUNT];
extern const TokenTablePair s_alignList[MARKUP_ALIGN_TOKEN_COUNT];
extern const TokenTablePair s_colorList[MARKUP_COLOR_TOKEN_COUNT];

// The four token tables, built on first use (thread-safe) and read-only afterwards.
const TokenTable* MarkupTagTokens();
const TokenTable* MarkupParamTokens();
const TokenTable* MarkupAlignTokens();
const TokenTable* MarkupColorTokens();

// ---- Lookups (no logging) --------------------------------------------------------------------------
// At a cursor: true with the value and the cursor past the keyword; else false, value 0xFFFFFFFF and
// the cursor unchanged. The tag cursor stands on the "<".
bool MarkupMatchTag(const char16_t** cursor, u32* tagValue);
bool MarkupMatchParam(const char16_t** cursor, u32* param);
bool MarkupMatchAlign(const char16_t** cursor, u32* align);
// Whole-name colour lookup; on a miss false and 0xFFFFFFFF (which is also the value of "ItemCommon":
// only the result tells a miss).
bool MarkupFindColor(const char16_t* name, u32* color);

// ---- Values ------------------------------------------------------------------------------------------
// Turns the name of a frame text style into its index, -1 when none. The frame system installs it;
// without one every "$name" fails.
using MarkupStyleFinder = i32 (*)(const char16_t* name);
void MarkupSetStyleFinder(MarkupStyleFinder finder);

// The number reader (quiet; parameter values log their errors through MarkupReadParams): "#rrggbb" (opaque colour), "@name" (named colour), "$name" (text style index),
// "0x" and one to eight hex digits, or decimal digits (up to 4294967295). A name runs to the next
// white space, ">" or the end (at most 79 characters) or, in double quotes, to the closing quote.
// On success the cursor moves past the value; on failure it stays and the result is false.
bool MarkupReadNumber(const char16_t** cursor, u32* value);
// "(" number "," number ")" with white space allowed around the numbers.
bool MarkupReadPair(const char16_t** cursor, float pair[2]);

// ---- Tags (with the control's log lines) -------------------------------------------------------------
// Reads one tag at a "<": the keyword, then its parameters, to just past its ">" (or to the end of
// the text when there is none). An unknown keyword logs "Invalid tag name", gives false with
// MARKUP_TAG_INVALID and drops the whole tag. params is cleared first.
bool MarkupReadTag(const char16_t** cursor, u32* tagValue, MarkupTagParams* params);
// Reads the parameters of a tag from *cursor up to (not past) its ">" or the end of the text. tag
// points at the tag's "<" (the context of the redundancy warning). A failed parameter or value is
// logged (the value's own error, then the parameter's), skipped to the next white space or ">" and
// leaves its bit clear; a repeated parameter keeps its first value. A decimal value followed by ','
// or '.' keeps its digits with a warning, and the rest of the value is skipped. Every line is at
// level 2.
void MarkupReadParams(const char16_t** cursor, const char16_t* tag, MarkupTagParams* params);
// Characters of the log context that starts at text: up to and including its first ">" (the tag
// alone), at most a log line. The markup's messages print it with "%.*s".
int MarkupContextLength(const char16_t* text);
// Characters of the literal run that follows a "<quote" tag: its "=" value held to the characters
// left in the text, or all of them without "=".
u32 MarkupQuoteLength(const MarkupTagParams* params, const char16_t* rest);

// ---- The open-element stack ----------------------------------------------------------------------
// One stack shared by every markup control. A pass must end before another starts: no pass may run
// from inside another's handlers.
struct MarkupStackEntry {
    u32 number;
    MarkupTagParams params;
};
// Open elements a pass keeps at most: the style is rebuilt from the whole stack after every tag, so
// an unbounded stack would make a long run of opening tags cost quadratic time.
inline constexpr u32 MARKUP_STACK_MAX = 64;
// Empties the stack at the start of a pass (its storage is kept).
void MarkupStackBegin();
// An opening tag pushes {number, params}; a closing tag removes the entry nearest the top with its
// number (nothing when there is none); single tags do nothing. True when the tag was paired, i.e. the
// current style must be rebuilt. An opening tag past MARKUP_STACK_MAX is ignored (false); the first
// of a pass is logged with the tag as context when one is given.
bool MarkupStackApply(u32 tagValue, const MarkupTagParams* params, const char16_t* tag = nullptr);
const Array<MarkupStackEntry>& MarkupStack();

// The style that the open elements give the text.
struct MarkupStyle {
    u32 fontFlags;
    u32 color;      // ARGB
    i32 textStyle;  // -1: the control's own
    u32 indent;     // indent levels
    bool link;
    i32 linkId;
    u32 linkColor;
    u32 linkHoverColor;
};
// Starts from the control's own style and applies every open element from the bottom of the stack
// up: later colours, text styles and links override earlier ones; font flags and indents add up.
void MarkupStyleRebuild(const MarkupStyle* base, MarkupStyle* out);
