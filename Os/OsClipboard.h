// Unicode text on the clipboard: the desktop's when windows reach a screen, else an in-process store.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// Copies at most n - 1 characters of the clipboard's text into the empty array, then always appends a
// terminator; returns the array's count with the terminator (1 when nothing was copied). n of 0, a null
// array or an array that is not empty are failed checks.
u32 OsClipboardGetText(u32 n, Array<char16_t>* text);
// Replaces the clipboard's content with the text (kept with its terminator); false when the
// clipboard cannot be opened.
bool OsClipboardSetText(const char16_t* text);

// The same entries under the names the text controls use.
inline u32 StrClipboardGet(u32 n, Array<char16_t>* text) {
    return OsClipboardGetText(n, text);
}
inline bool StrClipboardSet(const char16_t* text) {
    return OsClipboardSetText(text);
}

// Test hooks: make the clipboard refuse to open (as when another program holds it open), and empty it.
void OsPlatClipboardSetAvailable(bool available);
void OsPlatClipboardClear();
