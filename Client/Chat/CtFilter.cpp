/*
 * Masks words in chat text, first with the built-in filter and then, at any level but 0, with a
 * word list read from the message of the day file. The list is loaded when first needed and stays
 * in the module storage as consecutive terminated words closed by an empty one. A matcher built
 * from it does the masking; a list too large for its tables is searched word by word.
 */
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Client/Chat/CtInternal.h"
#include "Net/Session/GcApi.h"
#include "Text/ConstFilter.h"

namespace {

constexpr u32 kMotdFile = 10;

void AppendWord(Array<char16_t>* words, const char16_t* word) {
    words->Append(word, StrLen(word) + 1);
}

}  // namespace

void CtFilterText(char16_t* text, u32 level) {
    ASSERT(text);
    // Levels above 3 leave the built-in filter idle; its own argument is signed.
    ConstFilterChat(text, i32(std::min(level, 4u)));
    if (level != 0) CtFilterApplyWordList(text);
}

void CtFilterApplyWordList(char16_t* text) {
    ASSERT(text);
    Array<char16_t>& words = CtGetStorage()->words;
    if (words.Count() == 0) {
        // Until the message of the day has been handled there is nothing to load; try again later.
        if (GcGetFile10State() != 0) return;
        char16_t path[FILE_ID_NAME_CHARS];
        FileIdToName(kMotdFile, path);
        CtFilterLoadWordList(path);
        ASSERT(words.Count() != 0);
    }
    CtStorage* s = CtGetStorage();
    if (!s->matcher) s->matcher = CtWordMatcherCreate(words.Data());
    if (CtWordMatcherApply(s->matcher, text)) return;
    // List order matters: each word masks its first match in text that earlier words may already
    // have changed.
    for (const char16_t* word = words.Data(); *word;) {
        const u32 length = StrLen(word);
        if (char16_t* found = const_cast<char16_t*>(StrStrI(text, word)))
            std::fill(found, found + length, u'-');
        word += length + 1;
    }
}

void CtFilterWordsChanged() {
    CtStorage* s = CtGetStorage();
    CtWordMatcherFree(s->matcher);
    s->matcher = nullptr;
}

void CtFilterLoadWordList(const char16_t* path) {
    ASSERT(path);
    Array<char16_t>& words = CtGetStorage()->words;
    words.Clear();
    // The matcher keeps a pointer into the words, so it must go before new words are appended.
    CtFilterWordsChanged();
    HProfile profile = ProfileCreate();
    if (!ProfileLoad(profile, path)) {
        LogPrint(1, u"Failed to load message of the day file.");
        HandleClose(profile);
        // The lone terminator makes the count 1, so a failed load stands as an empty list and is
        // not retried.
        words.Push(0);
        return;
    }
    HProfKeyEnum keys = ProfileEnumKeys(profile, u"ChatFilter");
    while (const char16_t* key = ProfileKeyEnumNext(keys)) AppendWord(&words, key);
    words.Push(0);
    HandleClose(keys);
    HandleClose(profile);
}

const Array<char16_t>& CtFilterGetWordList() {
    return CtGetStorage()->words;
}

void CtFilterResetForTest() {
    CtGetStorage()->words.Clear();
    CtFilterWordsChanged();
}
