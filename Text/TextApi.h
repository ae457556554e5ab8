// Coded strings and the text-building API.
//
// A coded string is an array of 16-bit words ended by word 0. It names strings of the per-language
// string files by id and carries their arguments; display text exists only after a decode. Words:
// 0 ends the string, 1 ends a nested string or a literal run, 2 joins a further id segment, 3 starts
// a literal run; characters are 10 and up; a value is a run of digit words 0x100 + digit (base
// 0x7F00, most significant first) with bit 15 on every word but the last; parameter words are
// 0x101..0x10F. An id may be followed by a 64-bit key (present when the word after the id has bit
// 15), which only servers send.
//
// Everything acts on the calling thread's text context (property slot 6). Strings built in scratch
// (TextMake ... TextConvertArgs) live until the thread's next TextReleaseScratch, i.e. the end of
// the current frame step: keep one longer, or hand one to another thread, only through a copy
// (TextDup, or a caller-owned array with TextBufferAppendCoded).
#pragma once
#include <concepts>
#include <type_traits>

#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

using TextWord = char16_t;
using TextWordArray = Array<TextWord>;

enum : u32 {
    TERM_FINAL = 0,
    TERM_INTERMEDIATE = 1,
    CONCAT_STRING = 2,
    CONCAT_LITERAL = 3,
    STRING_CHAR_FIRST = 10,
    WORD_VALUE_BASE = 0x100,
    WORD_VALUE_RANGE = 0x7F00,
    WORD_BIT_MORE = 0x8000,
};

// Argument kinds of the typed lists: 1..6 and 13..15 numbers (u32), 7..9 plain zero-terminated
// UTF-16 text (const char16_t*), 10..12 coded strings (const TextWord*). A list ends with kind 0.
enum TextArgKind : u32 {
    TEXT_ARG_END = 0,
    TEXT_ARG_NUM1 = 1,
    TEXT_ARG_NUM2 = 2,
    TEXT_ARG_NUM3 = 3,
    TEXT_ARG_NUM4 = 4,
    TEXT_ARG_NUM5 = 5,
    TEXT_ARG_NUM6 = 6,
    TEXT_ARG_STR1 = 7,
    TEXT_ARG_STR2 = 8,
    TEXT_ARG_STR3 = 9,
    TEXT_ARG_CODED1 = 10,
    TEXT_ARG_CODED2 = 11,
    TEXT_ARG_CODED3 = 12,
    TEXT_ARG_ID1 = 13,
    TEXT_ARG_ID2 = 14,
    TEXT_ARG_ID3 = 15,
};

inline constexpr u32 TEXT_LANGUAGE_COUNT = 18;
inline constexpr u32 TEXT_SCRATCH_KEEP = 16;  // free scratch buffers kept between frame steps
// Deepest nesting of coded-string arguments that the parser accepts; deeper strings are malformed,
// so that no walker recurses without bound on a string from outside.
inline constexpr u32 TEXT_MAX_DEPTH = 32;

// Callback of TextConvertArgs: a value -> a coded string, or null. It may build strings in scratch
// but must not call TextReleaseScratch.
using TextConvertProc = const TextWord* (*)(u32 value);

// ---- Building in the thread's scratch pool --------------------------------------------------------
// A malformed input or result is a failed check: these are for the program's own strings. Plain
// text arguments (kinds 7..9) must hold no character below 10; pass user text through
// TextUserText first.
const TextWord* TextMake(u32 id);
const TextWord* TextMakeArgsC(u32 id, ...);
const TextWord* TextMakeCodedArgsC(const TextWord* coded, ...);
const TextWord* TextConcat(const TextWord* coded, u32 id);
const TextWord* TextConcatArgsC(const TextWord* coded, u32 id, ...);
const TextWord* TextConcatCoded(const TextWord* first, const TextWord* second);
// Never fails on the callback's results: a malformed outcome gives the string of id 0.
const TextWord* TextConvertArgs(const TextWord* coded, u32 firstKind, u32 lastKind, TextConvertProc proc);
// Every scratch buffer of the thread becomes free; at most TEXT_SCRATCH_KEEP stay allocated.
void TextReleaseScratch();

// ---- Building into a caller-owned array; each returns the array's data ----------------------------
const TextWord* TextBufferSet(TextWordArray* array, u32 id);
const TextWord* TextBufferSetArgsC(TextWordArray* array, u32 id, ...);
const TextWord* TextBufferAppend(TextWordArray* array, u32 id);
const TextWord* TextBufferAppendArgsC(TextWordArray* array, u32 id, ...);
const TextWord* TextBufferAppendCoded(TextWordArray* array, const TextWord* coded);

// ---- Checking and copying -------------------------------------------------------------------------
// 1 when the string starts with an id segment and parses to its final 0; never fails, whatever the
// words (strings from servers and data files come here first). The string must be terminated.
u32 TextIsValid(const TextWord* coded);
// The same for a field of at most maxWords words that need not hold its terminator: 0 when no word 0
// lies within it.
u32 TextIsValidBounded(const TextWord* coded, u32 maxWords);
// Number of words including the final 0.
u32 TextGetLength(const TextWord* coded);
// A heap copy (MemFree it) that outlives the scratch pool and may cross threads.
TextWord* TextDup(const TextWord* coded);
// User text made safe as a plain-text argument: a scratch copy in which every character below 10
// (a tab, for one; a line feed is 10 and stays) is a space. Lives as long as scratch strings do.
const char16_t* TextUserText(const char16_t* text);

// ---- Language and set-up ---------------------------------------------------------------------------
u32 TextGetLanguage();
void TextSetLanguage(u32 language);  // not range-checked; decodes under way keep theirs
u32 TextGetPlayerFemale();
void TextSetPlayerFemale(u32 female);
// The enciphered-id set: bit i of bits[i / 32] marks id i (ids below count). The bits are not
// copied. A second call with another count is a failed check; the same count replaces the pointer.
void TextSetSecurityBits(u32 count, const u32* bits);

// ---- String files and decoding ---------------------------------------------------------------------
// Asked once per string file that the archive lacks; the file is then polled until it arrives.
using TextFileRequestProc = void (*)(u32 fileId);
// Receives the display text, valid only during the call. May start or cancel decodes.
using TextDecodeProc = void (*)(uptr param, const char16_t* text);

// Configures the calling thread's string cache (usually 1024 strings per file).
void TextSetFileSource(TextFileRequestProc proc, u32 stringsPerFile);
// The archive id names of a language's string files (copied); once per language 0..17.
void TextSetLanguageFiles(u32 language, u32 count, const char16_t* const* names);
// Decodes a well-formed coded string (a failed check otherwise: test outside strings with
// TextIsValid first) in the current language. The callback may run before this returns.
void TextRequestDecode(const TextWord* coded, TextDecodeProc callback, uptr param);
// Every decode in flight with exactly this pair ends without calling back.
void TextCancelDecode(TextDecodeProc callback, uptr param);
// Once per frame step: evictions, string-file loads and waiting decodes.
void TextPump(u32 elapsedMs);

// ---- Typed front ends of the variadic builders -----------------------------------------------------
// Arguments are (kind, value) pairs ending in kind 0; numbers must be at most 32 bits wide, texts
// and coded strings pointers to 16-bit units. Checked at compile time, then handed on as C varargs.
template <class T>
concept TextArgValue = (std::is_integral_v<T> && sizeof(T) <= 4) || (std::is_enum_v<T> && sizeof(T) <= 4) ||
                       std::is_same_v<T, const char16_t*> || std::is_same_v<T, char16_t*>;

template <TextArgValue... A>
requires(sizeof...(A) % 2 == 1) const TextWord* TextMakeArgs(u32 id, A... args) {
    return TextMakeArgsC(id, args...);
}
template <TextArgValue... A>
requires(sizeof...(A) % 2 == 1) const TextWord* TextMakeCodedArgs(const TextWord* coded, A... args) {
    return TextMakeCodedArgsC(coded, args...);
}
template <TextArgValue... A>
requires(sizeof...(A) % 2 == 1) const TextWord* TextConcatArgs(const TextWord* coded, u32 id, A... args) {
    return TextConcatArgsC(coded, id, args...);
}
template <TextArgValue... A>
requires(sizeof...(A) % 2 == 1) const TextWord* TextBufferSetArgs(TextWordArray* array, u32 id, A... args) {
    return TextBufferSetArgsC(array, id, args...);
}
template <TextArgValue... A>
requires(sizeof...(A) % 2 == 1) const TextWord* TextBufferAppendArgs(TextWordArray* array, u32 id,
                                                                     A... args) {
    return TextBufferAppendArgsC(array, id, args...);
}
