// The chat module's storage: built on first use, freed from the exit list.
#pragma once
#include "Base/rtl/Array.h"
#include "Client/Chat/CtApi.h"

struct CChatLog;

struct CtStorage {
    char16_t* sent[CT_SENT_SLOTS] = {};
    u32 sentPosition = 0;
    CChatLog* log = nullptr;
    Array<char16_t> words;  // the filter's word list; count 0 = not loaded
};

CtStorage* CtGetStorage();
void CtChatLogFree(CChatLog* log);

// Tests: forget the word list so that the next filtered text loads it again.
void CtFilterResetForTest();
