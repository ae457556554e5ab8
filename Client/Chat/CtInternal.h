// The chat module's storage: built on first use, freed from the exit list.
#pragma once
#include "Base/rtl/Array.h"
#include "Client/Chat/CtApi.h"

struct CChatLog;
struct CtWordMatcher;

struct CtStorage {
    char16_t* sent[CT_SENT_SLOTS] = {};
    u32 sentPosition = 0;
    CChatLog* log = nullptr;
    Array<char16_t> words;             // the filter's word list; count 0 = not loaded
    CtWordMatcher* matcher = nullptr;  // made from `words` on first use
};

CtStorage* CtGetStorage();
void CtChatLogFree(CChatLog* log);
// Replaces the chat log without the session-notice subscription (benchmarks run without a task).
void CtChatLogCreateUnsubscribed();

// The word list's one-pass matcher over a terminated run of words. Apply masks as the word-by-word
// search would; false when the list is too large for its tables (the caller searches then).
CtWordMatcher* CtWordMatcherCreate(const char16_t* words);
void CtWordMatcherFree(CtWordMatcher* matcher);
bool CtWordMatcherApply(CtWordMatcher* matcher, char16_t* text);
// The list changed: the matcher is made again on next use.
void CtFilterWordsChanged();

// Tests: forget the word list so that the next filtered text loads it again.
void CtFilterResetForTest();
