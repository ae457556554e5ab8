/*
 * Keeps a copy of the last character preference record meant for the game server, with its size
 * and a running count, for the test functions to read. A received record goes straight to
 * PrLoadCharacterData.
 */
#include "Engine/Agent/CharPrefs.h"

#include <cstring>

#include "Base/rtl/EdError.h"
#include "Engine/Agent/AgApi.h"
#include "Os/PrApi.h"

namespace {

u8 s_lastSent[CHAR_PREFS_MAX_BYTES];
u32 s_lastSentSize = 0;
u32 s_sentCount = 0;

}  // namespace

void CharCliSendPreferenceData(u32 size, const void* record) {
    ASSERT(size <= CHAR_PREFS_MAX_BYTES);
    ASSERT(size == 0 || record != nullptr);
    if (!AgGetGameConnection()) return;
    if (size) std::memcpy(s_lastSent, record, size);
    s_lastSentSize = size;
    ++s_sentCount;
}

void PrCharPrefsReceived(u32 size, const void* record) { PrLoadCharacterData(size, record); }

u32 CharGetSentPrefsCountForTest() { return s_sentCount; }

const u8* CharGetSentPrefsForTest(u32* size) {
    *size = s_lastSentSize;
    // Only the first size bytes belong to the last record; an empty record or a reset leaves older
    // bytes behind.
    return s_lastSent;
}

void CharResetPrefsForTest() {
    s_lastSentSize = 0;
    s_sentCount = 0;
}
