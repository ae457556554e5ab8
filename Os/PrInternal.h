// Shared state and internal operations of the user preferences (Pr.cpp, PrTables.cpp, the record
// and local-file code). Not for callers outside the preference module.
#pragma once
#include "Base/rtl/Types.h"
#include "Os/PrApi.h"

// ---- Descriptor tables (PrTables.cpp). Ids, names and record bits are stored formats. ------------
using PrRangeProc = u32 (*)(u32 id, u32 value);

struct PrCodePair {
    u32 value;
    u32 code;
};

// Default sets (our own columns beside the stored ones).
enum : u32 {
    PR_SET_NONE = 0,  // never reset: 0 at process start
    PR_SET_ACCOUNT = 1,
    PR_SET_CHARACTER = 2,
    PR_SET_LOCAL = 3,  // at start-up only
};

struct PrFlagDesc {
    const char16_t* name;  // null unless the flag is local
    u32 bit;               // record bit
    u32 store;
    u32 set;
    i32 defaultValue;  // flag 44 takes the recommended value instead
};

struct PrChoiceDesc {
    const char16_t* name;
    u32 count;
    const i32* values;
    u32 store;
    u32 set;
    i32 defaultValue;  // choices 2, 4 and 5 take recommended values instead
};

inline constexpr u32 PR_STRING_CASE_SENSITIVE = 1;  // PrStringDesc::flags
struct PrStringDesc {
    const char16_t* name;
    u32 flags;
    u32 store;
    u32 set;  // the default is always the empty string
};

inline constexpr u32 PR_NUMBER_CHECKED =
    1;  // PrNumberDesc::flags: PrSetNumber logs a value its range changes
struct PrNumberDesc {
    const char16_t* name;
    u32 flags;
    u32 bit;
    u32 store;
    PrRangeProc range;        // null: stored as given
    const PrCodePair* codes;  // null: no code table
    u32 codeCount;
    u32 set;
    u32 defaultValue;  // numbers 10, 11 and 22 take computed values instead
};

inline constexpr u32 PR_WINDOW_SHOWN_BY_DEFAULT = 1;  // PrWindowDesc::flags
struct PrWindowDesc {
    u32 bit;
    u32 store;
    u32 flags;
};

extern const PrFlagDesc g_prFlagDesc[PR_FLAG_COUNT];
extern const PrChoiceDesc g_prChoiceDesc[PR_CHOICE_COUNT];
extern const PrNumberDesc g_prNumberDesc[PR_NUMBER_COUNT];
extern const PrStringDesc g_prStringDesc[PR_STRING_COUNT];
extern const PrWindowDesc g_prWindowDesc[PR_WINDOW_COUNT];

// Range procedures.
u32 PrClampNumber(u32 id, u32 value);
u32 PrCheckLanguage(u32 id, u32 value);
u32 PrCheckAudioLanguage(u32 id, u32 value);

// Ids by record bit within a store; -1 when no preference of that store has the bit.
i32 PrFindFlagByBit(u32 store, u32 bit);
i32 PrFindNumberByBit(u32 store, u32 bit);
i32 PrFindWindowByBit(u32 store, u32 bit);

// Code tables: value -> code (a value missing from the table is a failed check); code -> value (an
// unknown code gives the first pair's value). Only for numbers with a code table.
u32 PrNumberToCode(u32 id, u32 value);
u32 PrCodeToNumber(u32 id, u32 code);

// ---- Values (Pr.cpp) -------------------------------------------------------------------------------
inline constexpr u32 PR_DELAY_NONE = 0xFFFFFFFF;
inline constexpr u32 PR_DELAY_KIND_VALUE = 0;   // 3,000 ms
inline constexpr u32 PR_DELAY_KIND_WINDOW = 1;  // 120,000 ms
inline constexpr u32 PR_DELAY_VALUE_MS = 3000;
inline constexpr u32 PR_DELAY_WINDOW_MS = 120000;

struct PrSaveState {
    u32 firstChangeMs;
    u32 delayMs;  // last scheduled, PR_DELAY_NONE when none
    bool firstChangePending;
    bool saveScheduled;
};

struct PrValues {
    i32 flags[PR_FLAG_COUNT];
    u32 choices[PR_CHOICE_COUNT];  // stored indexes
    u32 numbers[PR_NUMBER_COUNT];
    u32 codes[PR_NUMBER_COUNT];  // code of the current value, numbers with a code table
    char16_t strings[PR_STRING_COUNT][PR_STRING_CHARS];
    PrWindow windows[PR_WINDOW_COUNT];
    u32 keyMap[PR_KEY_COUNT];
    bool loaded;
    bool started;  // PrStartup ran
    PrSaveState save[PR_STORE_COUNT];
};
extern PrValues g_pr;

// The shared setting paths: the public setters add their checks, loaders call these with
// withSave = false. Announcements (flags, placements) and the key map hand-over happen either way.
void PrApplyFlag(u32 id, i32 value, bool withSave);
void PrSetChoiceIndex(u32 id, u32 index, bool withSave);  // an index at or beyond the list: index 0
void PrApplyNumber(u32 id, u32 value, bool withSave);     // through the range procedure
void PrApplyNumberCode(u32 id, u32 code, bool withSave);  // a record's code (or value) for the number
void PrApplyString(u32 id, const char16_t* text, bool withSave);
void PrApplyWindow(u32 id, const PrWindow* window, bool withSave);
void PrApplyWindowShown(u32 id, bool shown, bool withSave);
void PrApplyKeyMap(const u32* entries, bool withSave);
void PrDefaultWindow(u32 id, PrWindow* out);
void PrSetWindowDefault(u32 id, bool withSave);
bool PrWindowEqual(const PrWindow* a, const PrWindow* b);
const u32* PrDefaultKeyMap();  // through PrServices

// Save scheduling: store 0..2, delay kind 0..1.
void PrScheduleSave(u32 store, u32 kind);
void PrSaveTimerProc(EvtDispatchState* state, const void* payload);
void PrCancelSave(u32 store);

// ---- Records and the local file (PrRecord.cpp, PrLocal.cpp) -----------------------------------------
// Builds the store's record (0 or 1) and hands it to GcSetAccountPrefs / CharCliSendPreferenceData.
void PrBuildRecord(u32 store);
// Upgrades and applies a record; false when it was ignored or its parse failed.
bool PrParseRecord(u32 store, u32 size, const void* record);
void PrSaveLocalFile();
// Reads the local file; the last step of PrStartup.
void PrLoadLocalFile();

// ---- Tests -----------------------------------------------------------------------------------------
// Back to process start: every value zero, not loaded, PrStartup may run again. Services are kept.
void PrResetForTest();
