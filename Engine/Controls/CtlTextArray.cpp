/*
 * Keeps a control's source text and its decoded form in one character array, with the mark telling
 * where the shown text begins. Setting a text stores the source; when the frame system answers a
 * request, the decoded text is appended and the mark moves to its start. Asking again drops the
 * decoded part and returns to waiting. Pointers handed out lead into the array and hold only until
 * it next changes.
 */
#include "Engine/Controls/CtlTextArray.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrApi.h"
#include "Text/TextApi.h"

void CtlTextArraySet(CtlTextArray* t, const char16_t* text, i32 mark, u32 largest) {
    t->chars.Clear();
    t->mark = mark;
    if (!text) return;
    const u32 n = largest == CTL_TEXT_NO_LIMIT ? StrLen(text) : StrLenMax(text, largest);
    t->chars.Reserve(n + 1);
    t->chars.Append(text, n);
    t->chars.Push(0);
}

bool CtlTextArrayHasSource(const CtlTextArray* t) {
    return t->chars.Count() != 0;
}

u32 CtlTextArraySourceLength(const CtlTextArray* t) {
    return t->chars.Count() ? StrLen(t->chars.Data()) : 0;
}

void CtlTextArrayPlaceDecoded(CtlTextArray* t, const char16_t* decoded) {
    ASSERT(decoded);
    if (!t->chars.Count()) t->chars.Push(0);
    // For the source "ab", start is 3: two characters and a terminator. Even an empty source gives
    // 1, so the mark of a decoded text never equals CTL_MARK_LITERAL.
    const u32 start = CtlTextArraySourceLength(t) + 1;
    t->chars.Truncate(start);
    const u32 n = StrLen(decoded);
    t->chars.Reserve(start + n + 1);
    t->chars.Append(decoded, n);
    t->chars.Push(0);
    t->mark = static_cast<i32>(start);
}

void CtlTextArrayDropDecoded(CtlTextArray* t) {
    if (t->chars.Count()) t->chars.Truncate(CtlTextArraySourceLength(t) + 1);
    t->mark = CTL_MARK_WAITING;
}

const char16_t* CtlTextArrayShown(const CtlTextArray* t) {
    if (t->mark < 0 || !t->chars.Count()) return nullptr;
    return t->chars.Data() + t->mark;
}

const char16_t* CtlTextArraySource(const CtlTextArray* t) {
    return t->chars.Count() ? t->chars.Data() : nullptr;
}

void CtlTextArrayCopyOut(const char16_t* text, Array<char16_t>* out) {
    out->Clear();
    if (text) out->Append(text, StrLen(text));
    out->Push(0);
}

bool CtlTextArrayIsDecoded(const CtlTextArray* t) {
    // Also true while decoding is pending, so a waiting text is requested again too.
    return CtlTextArrayHasSource(t) && t->mark != CTL_MARK_LITERAL;
}

void CtlTextArrayRequestAgain(u32 frame, CtlTextArray* t, u32 cookie) {
    CtlTextArrayDropDecoded(t);
    FrameRequestText(frame, CtlTextArraySource(t), cookie);
}

bool CtlTextIsDecodable(const char16_t* coded, const char* control) {
    if (TextIsValid(coded)) return true;
    LogPrintA(2, "%s: a text that is not a well-formed coded string is shown empty\n", control);
    return false;
}
