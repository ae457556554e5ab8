// The coded-string parser: checking, walking, substitution and number markup.
//
// Walkers take the string's start and `term`, one word past its final 0, and return the position
// after what they consumed. With `check` set a malformed string is a failed check (after the string
// is dumped to the log); with it clear they return null and never fail.
#pragma once
#include "Base/rtl/Array.h"
#include "Text/TextApi.h"

inline bool IsParam(u32 w) {
    return w >= 0x101 && w <= 0x10F;
}
inline bool IsParamNumeric(u32 w) {
    return (w >= 0x101 && w <= 0x106) || (w >= 0x10D && w <= 0x10F);
}
inline bool IsParamLiteral(u32 w) {
    return w >= 0x107 && w <= 0x109;
}
inline bool IsParamSegment(u32 w) {
    return w >= 0x10A && w <= 0x10C;
}

// Top-level parses: the whole string to its final 0 (a string that ends early at a word 1 returns
// that position, short of term), or null.
const TextWord* TextValidate(const TextWord* data, const TextWord* term, bool check);

const TextWord* TextReadValue(const TextWord* data, const TextWord* term, u32* value);
const TextWord* TextReadValue64(const TextWord* data, const TextWord* term, u64* value);
const TextWord* TextReadHead(const TextWord* data, const TextWord* term, u32* id, u64* key);
const TextWord* TextSkipHead(const TextWord* data, const TextWord* term, bool check);
const TextWord* TextSkipValue(const TextWord* data, const TextWord* term, bool check);
// From the first character to just after the closing word 1.
const TextWord* TextSkipLiteral(const TextWord* data, const TextWord* term, bool check);
// A numeric or literal parameter with its payload; a segment parameter is refused.
const TextWord* TextSkipParam(const TextWord* data, const TextWord* term, bool check);

// Appends the ids whose segments wait for no nested id segment (top-level parse, checking).
const TextWord* TextCollectIds(const TextWord* data, const TextWord* term, Array<u32>* ids);
// Sets *key to the key of every segment of that id in reading order (0 for a segment without one).
const TextWord* TextFindKey(const TextWord* data, const TextWord* term, u32 id, u64* key);
// The copy of TextConvertArgs (checking); appends to out.
const TextWord* TextConvertParams(const TextWord* data, const TextWord* term, u32 firstKind, u32 lastKind,
                                  TextConvertProc proc, TextWordArray* out);
// Appends the string with every replaceable segment of `id` turned into a literal run of the filled
// template (zero-terminated), and appends to ids the segments that became ready. *replaced is set to
// 1 when a segment was replaced (left as it is otherwise).
const TextWord* TextSubstitute(const TextWord* data, const TextWord* term, u32 id, const char16_t* templ,
                               TextWordArray* out, Array<u32>* ids, u32* replaced);
// data: the segment's first parameter (or what follows its head). Returns the position after the
// segment's parameters.
const TextWord* TextFillTemplate(const TextWord* data, const TextWord* term, const char16_t* templ,
                                 TextWordArray* out);
const TextWord* TextFormatNumber(const TextWord* data, const TextWord* term, TextWordArray* out);
const TextWord* TextCopyLiteral(const TextWord* data, const TextWord* term, TextWordArray* out);
const TextWord* TextCopyConcatLiterals(const TextWord* data, const TextWord* term, TextWordArray* out);

// The parse record: a stack, so that a callback running inside a top-level parse may build and
// check strings of its own. The dump shows the innermost record.
inline constexpr u32 TEXT_PARSE_DEPTH = 16;
void TextParseBegin(const TextWord* data, const TextWord* term);
void TextParseBeginSubst(const TextWord* data, const TextWord* term, u32 id, const char16_t* templ);
void TextParseEnd();
void TextParseDump();
// Records on the calling thread's stack (tests).
u32 TextParseGetDepth();
