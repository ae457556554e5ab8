// The character module's side of the character preference record: sending it to the game server
// and handing a received one to the preferences. Least forms until the character module exists.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 CHAR_PREFS_MSG = 73;      // game message carrying the record
inline constexpr u32 CHAR_PREFS_MAX_BYTES = 256;

// While the game connection is up, sends the record as game message 73; a record over 256 bytes
// is a failed check; without a connection nothing is sent.
void CharCliSendPreferenceData(u32 size, const void* record);
// A character preference record received from the game server: applied by the preferences.
void PrCharPrefsReceived(u32 size, const void* record);

// ---- Tests -----------------------------------------------------------------------------------------
// The game protocol's send table for message 73 arrives with the character module; until then the
// last record that would have gone out is kept here.
u32 CharGetSentPrefsCountForTest();
const u8* CharGetSentPrefsForTest(u32* size);
void CharResetPrefsForTest();
