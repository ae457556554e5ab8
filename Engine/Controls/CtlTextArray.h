// The text of every text control: the source (coded or literal) with its terminator, then, from the
// decode mark, the decoded text with its terminator.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

inline constexpr u32 CTL_TEXT_STEP = 128;  // growth step of a control's text
inline constexpr i32 CTL_MARK_WAITING = -1;
inline constexpr i32 CTL_MARK_LITERAL = 0;
inline constexpr u32 CTL_TEXT_NO_LIMIT = 0xFFFFFFFFu;

struct CtlTextArray {
    Array<char16_t> chars{CTL_TEXT_STEP};
    i32 mark = CTL_MARK_WAITING;
};

// Copies the text up to its terminator or `largest` characters, whichever comes first; null leaves
// no text at all. The mark becomes the given one (waiting or literal).
void CtlTextArraySet(CtlTextArray* t, const char16_t* text, i32 mark, u32 largest = CTL_TEXT_NO_LIMIT);
bool CtlTextArrayHasSource(const CtlTextArray* t);
// Characters of the source before its terminator.
u32 CtlTextArraySourceLength(const CtlTextArray* t);
// The decoded text goes after the source, replacing any decoded before.
void CtlTextArrayPlaceDecoded(CtlTextArray* t, const char16_t* decoded);
// Back to waiting: the decoded part is dropped.
void CtlTextArrayDropDecoded(CtlTextArray* t);
// A coded source whose decoded text follows it (not literal, not empty).
bool CtlTextArrayIsDecoded(const CtlTextArray* t);
// Drops the decoded text and asks the frame system to decode the source again; the answer carries
// the cookie.
void CtlTextArrayRequestAgain(u32 frame, CtlTextArray* t, u32 cookie);
// What is shown; null while waiting or without text.
const char16_t* CtlTextArrayShown(const CtlTextArray* t);
// The source for decoding; null without text.
const char16_t* CtlTextArraySource(const CtlTextArray* t);
// Copies into `out` (emptied first) the text and its terminator; null gives only the terminator.
void CtlTextArrayCopyOut(const char16_t* text, Array<char16_t>* out);
// Whether a coded text from the owner can be decoded; one that cannot (server text need not be well
// formed) is logged under the control's name and is to be kept as no text.
bool CtlTextIsDecodable(const char16_t* coded, const char* control);
