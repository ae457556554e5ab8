// User preferences: typed, numbered settings in five groups plus the key map, each kept in one of
// three stores (account and character on the game server as binary records, local in a profile
// file in the data archive), with delayed saves and change announcements to the user interface.
//
// The module lives in the OS layer (QzCore) but calls the frame system, the language table, the
// graphics device, the session layer and the character module, which all link above QzCore. It
// reaches them only through the PrServices table, which start-up fills (MainStartup, before
// PrStartup) and tests fill with recording doubles. Unset entries behave as described there.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 PR_FLAG_COUNT = 83;
inline constexpr u32 PR_CHOICE_COUNT = 7;
inline constexpr u32 PR_NUMBER_COUNT = 36;
inline constexpr u32 PR_STRING_COUNT = 3;
inline constexpr u32 PR_WINDOW_COUNT = 101;
inline constexpr u32 PR_KEY_COUNT = 117;
inline constexpr u32 PR_STRING_CHARS = 256;  // buffer, terminator included (at most 255 characters)

enum : u32 {
    PR_STORE_ACCOUNT = 0,
    PR_STORE_CHARACTER = 1,
    PR_STORE_LOCAL = 2,
    PR_STORE_COUNT = 3,
};

inline constexpr u16 PR_ACCOUNT_VERSION = 8;
inline constexpr u16 PR_CHARACTER_VERSION = 5;
inline constexpr u32 PR_ACCOUNT_RECORD_LIMIT = 1024;
inline constexpr u32 PR_CHARACTER_RECORD_LIMIT = 256;

// UI messages (FrameBroadcast) with a PrMessageArgs block.
enum : u32 {
    PR_MSG_FLAG_CHANGED = 0x1000013D,    // flag id, the new value
    PR_MSG_NUMBER_CHANGED = 0x1000013E,  // number id, the stored value after the call
    PR_MSG_WINDOW_CHANGED = 0x1000013F,  // placement id, address of the stored PrWindow
};
struct PrMessageArgs {
    uptr id;
    uptr value;  // a value, or the address of the stored PrWindow
};

// PrWindow::flags
enum : u32 {
    PR_WINDOW_SHOWN = 0x01,
    PR_WINDOW_ANCHOR_FLAG = 0x02,  // the frame anchor record's flag 1
    PR_WINDOW_LEFT = 0x04,
    PR_WINDOW_BOTTOM = 0x08,
    PR_WINDOW_RIGHT = 0x10,
    PR_WINDOW_TOP = 0x20,
};

// A window placement. Two placements are equal when their flags are equal and every coordinate
// rounds (MathRound) to the same whole number.
struct PrWindow {
    u32 flags;
    float left;
    float bottom;
    float right;
    float top;
};

// Recommended graphics values (PrDetectQuality).
struct PrQuality {
    i32 extraEffects;
    i32 postProcessing;
    i32 reflections;
    i32 shadow;
    i32 terrain;
    i32 textureDrop;  // texture level-of-detail drop
};

struct FrameAnchors;  // Engine/Frame/FrApi.h

// Services above the OS layer. PrSetServices copies the table; null pointers mean:
//   frameBroadcast, frameSetKeyMap, charSendPrefs: nothing is delivered;
//   langIsPrimaryAllowed, langIsSecondaryAllowed: every language is allowed;
//   langPickAudio: the language itself;
//   constKeyGetDefaultMap: an all-zero map;
//   grGetSetting, grQueryAdapter: zeros (as the graphics stand-in answers);
//   gcGetHomeTerritory: 0; gcSetAccountPrefs: the record is dropped;
//   timerStart, timerStop: EvtTimerStart, EvtTimerStop (tests may drive saves without a task).
// Start-up maps them to FrameBroadcast, FrameSetKeyMap, LangIsPrimaryAllowed,
// LangIsSecondaryAllowed, LangChooseSecondary, ConstKeyGetDefaultMap, GrDeviceGetSetting (null
// device), GrDeviceQueryAdapter (zero back-end, adapter and name capacity; no name) -- both zeros
// while no graphics device exists --, GcGetHomeTerritory,
// GcSetAccountPrefs and CharCliSendPreferenceData.
struct EvtDispatchState;
struct PrServices {
    void (*frameBroadcast)(u32 code, uptr value, uptr out);  // value: the address of a PrMessageArgs
    void (*frameSetKeyMap)(u32 count, const u32* entries);
    bool (*langIsPrimaryAllowed)(u32 language);
    bool (*langIsSecondaryAllowed)(u32 language);
    u32 (*langPickAudio)(u32 language);
    const u32* (*constKeyGetDefaultMap)();  // PR_KEY_COUNT entries
    u32 (*grGetSetting)(u32 index);         // current device, setting 0..23
    void (*grQueryAdapter)(u32* outCaps, u32* outVideoMemory);
    i32 (*gcGetHomeTerritory)();
    u32 (*gcSetAccountPrefs)(u32 size, const void* record);
    void (*charSendPrefs)(u32 size, const void* record);
    void (*timerStart)(void (*proc)(EvtDispatchState*, const void*), u32 param, float seconds);
    void (*timerStop)(void (*proc)(EvtDispatchState*, const void*), u32 param);
};
void PrSetServices(const PrServices* services);  // null clears every entry
const PrServices* PrGetServices();

// ---- Life cycle ----------------------------------------------------------------------------------
// Once per process (later calls do nothing): sets the loaded flag, cancels pending saves, applies the
// placement defaults and the account, character and local sets without saves, then reads the local
// file. Runs before any task exists: schedules no save.
void PrStartup();
// At login: drops pending saves of stores 0 and 1 (stopping their timers), then applies the placement
// defaults and the account and character sets without saves.
void PrResetAccount();
// Apply a record received from the game server (store 0 / store 1). A zero count with a non-null
// record is a failed check; bad records are ignored or applied up to the damage. The account form
// hands the key map to the frame system whatever the outcome.
void PrLoadAccountData(u32 size, const void* record);
void PrLoadCharacterData(u32 size, const void* record);

// Saves every store with a pending save now and stops its save timer (before the program leaves
// the world, where a pending save would be lost). Requires loaded.
void PrSaveAll();

// Whether PrStartup has loaded the values: readers that may run earlier ask this first.
bool PrIsLoaded();

// ---- Values (ids beyond their group and calls before PrStartup are failed checks) -----------------
i32 PrGetFlag(u32 id);
void PrSetFlag(u32 id, i32 value);
i32 PrGetOption(u32 id);              // the value at the stored index
void PrSetChoice(u32 id, i32 value);  // index of the first equal entry, 0 when none
u32 PrGetNumber(u32 id);
void PrSetNumber(u32 id, u32 value);
// The constant (value, code) table of a number, two u32 words per entry; null and 0 without one.
// Usable before PrStartup: the tables are constants.
void PrGetNumberCodes(u32 id, const void** table, u32* count);
const char16_t* PrGetString(u32 id);  // PR_STRING_CHARS buffer
void PrSetString(u32 id, const char16_t* text);
void PrGetWindow(u32 id, PrWindow* out);
void PrSetWindow(u32 id, const PrWindow* window);
bool PrIsWindowShown(u32 id);
void PrSetWindowShown(u32 id, bool shown);  // does not require the loaded flag
void PrResetWindow(u32 id);
bool PrIsWindowDefault(u32 id);
const u32* PrGetKeyMap();  // PR_KEY_COUNT entries
void PrSetKeyMap(u32 count, const u32* entries);

// 3 when the home territory is 5 or 6; else 2 with flag 2; else 0 with flag 3; else 1.
u32 PrGetChatFilterLevel();
void PrSetChatFilterLevel(u32 level);

// Recommended graphics values from the current device (fromDevice) or the default adapter.
void PrDetectQuality(bool fromDevice, PrQuality* out);

// Conversion to and from the frame system's anchor record. PrWindowFromAnchors starts from the
// stored placement and keeps its other flag bits; it stores nothing.
void PrWindowToAnchors(const PrWindow* window, FrameAnchors* out);
void PrWindowFromAnchors(u32 id, const FrameAnchors* anchors, PrWindow* out);
