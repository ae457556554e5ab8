// The preference engine: values, their setting paths, default sets, range procedures and the
// delayed saves. Records and the local file live in PrRecord.cpp and PrLocal.cpp.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Frame/FrApi.h"  // the anchor record's layout only; no call goes upward
#include "Os/Evt.h"
#include "Os/OsSystem.h"
#include "Os/PrInternal.h"

// Keeps the current preference values in g_pr, fills them with defaults, and saves changed stores
// after a delay. A change goes through PrSetChoiceIndex or a PrApply function, which drops a value
// equal to the stored one, writes a new one, schedules a save if asked and, for flags, windows and
// the key map, passes the news on through a service. Start-up defaults and account resets take the
// same path with saving off. PrScheduleSave restarts one timer per store; PrSaveTimerProc or
// PrSaveAll then writes the local file or builds the store's record. PrStartup must run before
// anything that calls RequireLoaded.
PrValues g_pr;

namespace {

// Each entry may be null, and the code tests it before the call. A missing hook means a built-in
// fallback, or that the step is skipped.
PrServices s_services;
// Stands in for the default key map when no service supplies one, so PrDefaultKeyMap never returns
// null.
const u32 s_zeroKeyMap[PR_KEY_COUNT] = {};

void RequireLoaded() {
    ASSERT_MSG(g_pr.loaded, "Pref: preferences not loaded");
}

// The receiver gets the address of a local structure, so it must copy what it needs before the
// broadcast returns. Without a broadcast service the change is stored silently.
void Announce(u32 code, u32 id, uptr value) {
    if (!s_services.frameBroadcast) return;
    const PrMessageArgs args = {id, value};
    s_services.frameBroadcast(code, reinterpret_cast<uptr>(&args), 0);
}

void HandKeyMapToFrames() {
    if (s_services.frameSetKeyMap) s_services.frameSetKeyMap(PR_KEY_COUNT, g_pr.keyMap);
}

u32 UserLanguage() {
    return static_cast<u32>(OsGetUserLanguage());
}

// The save timer is identified by the procedure and the store, so each store has its own. A
// service table should supply timerStart and timerStop together, or a timer would be started in
// one place and stopped in another.
void TimerStart(u32 store, float seconds) {
    if (s_services.timerStart)
        s_services.timerStart(PrSaveTimerProc, store, seconds);
    else
        EvtTimerStart(PrSaveTimerProc, store, seconds);
}

void TimerStop(u32 store) {
    if (s_services.timerStop)
        s_services.timerStop(PrSaveTimerProc, store);
    else
        EvtTimerStop(PrSaveTimerProc, store);
}

// Choices are stored as an index into the descriptor's value list, not as the value. A value that
// is not in the list becomes index 0, the list's first entry.
u32 ChoiceIndexOf(u32 id, i32 value) {
    const PrChoiceDesc& d = g_prChoiceDesc[id];
    for (u32 i = 0; i < d.count; ++i)
        if (d.values[i] == value) return i;
    return 0;
}

void ApplyChoiceValue(u32 id, i32 value) {
    PrSetChoiceIndex(id, ChoiceIndexOf(id, value), false);
}

void ApplyWindowDefaults() {
    for (u32 id = 0; id < PR_WINDOW_COUNT; ++id) PrSetWindowDefault(id, false);
}

// String 1 is named outright, while flags and numbers are picked by the set in their descriptors.
// With saving off, applying defaults does not mark the store as changed.
void ApplyAccountSet() {
    PrApplyString(1, u"", false);
    for (u32 id = 0; id < PR_FLAG_COUNT; ++id)
        if (g_prFlagDesc[id].set == PR_SET_ACCOUNT) PrApplyFlag(id, g_prFlagDesc[id].defaultValue, false);
    for (u32 id = 0; id < PR_NUMBER_COUNT; ++id)
        if (g_prNumberDesc[id].set == PR_SET_ACCOUNT) PrApplyNumber(id, g_prNumberDesc[id].defaultValue, false);
    PrApplyKeyMap(PrDefaultKeyMap(), false);
}

void ApplyCharacterSet() {
    for (u32 id = 0; id < PR_FLAG_COUNT; ++id)
        if (g_prFlagDesc[id].set == PR_SET_CHARACTER) PrApplyFlag(id, g_prFlagDesc[id].defaultValue, false);
}

// Preferences of the local set whose defaults are computed rather than fixed.
constexpr u32 FLAG_AUDIO_MATCHES_TEXT = 19;
// These ids index the descriptor tables, so they must change with any reordering there.
// ApplyLocalSet both computes these entries and leaves them out of its loops.
constexpr u32 FLAG_POST_PROCESS = 44;
constexpr u32 CHOICE_REFLECTIONS = 2;
constexpr u32 CHOICE_SHADOW = 4;
constexpr u32 CHOICE_TERRAIN = 5;
constexpr u32 NUMBER_LANGUAGE = 10;
constexpr u32 NUMBER_LANGUAGE_AUDIO = 11;
constexpr u32 NUMBER_TEXTURE_LOD = 22;

void ApplyLocalSet() {
    PrApplyNumber(NUMBER_LANGUAGE, UserLanguage(), false);
    PrApplyNumber(NUMBER_LANGUAGE_AUDIO, UserLanguage(), false);
    PrApplyFlag(FLAG_AUDIO_MATCHES_TEXT, 1, false);
    // The adapter query is used here rather than the device settings, so these defaults do not
    // depend on the grGetSetting service.
    PrQuality q;
    PrDetectQuality(false, &q);
    ApplyChoiceValue(CHOICE_REFLECTIONS, q.reflections);
    ApplyChoiceValue(CHOICE_TERRAIN, q.terrain);
    ApplyChoiceValue(CHOICE_SHADOW, q.shadow);
    PrApplyFlag(FLAG_POST_PROCESS, q.postProcessing, false);
    PrApplyNumber(NUMBER_TEXTURE_LOD, static_cast<u32>(q.textureDrop), false);

    // The computed entries are skipped in these loops; otherwise the fixed defaults would replace
    // the values just set above.
    for (u32 id = 0; id < PR_FLAG_COUNT; ++id)
        if (g_prFlagDesc[id].set == PR_SET_LOCAL && id != FLAG_AUDIO_MATCHES_TEXT && id != FLAG_POST_PROCESS)
            PrApplyFlag(id, g_prFlagDesc[id].defaultValue, false);
    for (u32 id = 0; id < PR_CHOICE_COUNT; ++id)
        if (g_prChoiceDesc[id].set == PR_SET_LOCAL && id != CHOICE_REFLECTIONS && id != CHOICE_SHADOW &&
            id != CHOICE_TERRAIN)
            ApplyChoiceValue(id, g_prChoiceDesc[id].defaultValue);
    for (u32 id = 0; id < PR_NUMBER_COUNT; ++id)
        if (g_prNumberDesc[id].set == PR_SET_LOCAL && id != NUMBER_LANGUAGE && id != NUMBER_LANGUAGE_AUDIO &&
            id != NUMBER_TEXTURE_LOD)
            PrApplyNumber(id, g_prNumberDesc[id].defaultValue, false);
    for (u32 id = 0; id < PR_STRING_COUNT; ++id)
        if (g_prStringDesc[id].set == PR_SET_LOCAL) PrApplyString(id, u"", false);
}

i32 RoundCoordinate(float v) {
    return MathRound(v);
}

}  // namespace

// ---- Services ----------------------------------------------------------------------------------------

void PrSetServices(const PrServices* services) {
    // The table is copied, so the caller's structure need not outlive the call. Null clears every
    // hook and brings back the fallbacks.
    if (services)
        s_services = *services;
    else
        s_services = PrServices{};
}

const PrServices* PrGetServices() {
    return &s_services;
}

const u32* PrDefaultKeyMap() {
    if (!s_services.constKeyGetDefaultMap) return s_zeroKeyMap;
    const u32* map = s_services.constKeyGetDefaultMap();
    ASSERT(map);
    return map;
}

// ---- Range procedures ------------------------------------------------------------------------------

u32 PrCheckLanguage(u32, u32 value) {
    // Accepts 0 to 10 and 17; anything else becomes the user's language. Read as signed,
    // 0xFFFFFFFF is -1 and is replaced, as is 12. If the service then refuses the result, 0 is
    // returned without a second check.
    i32 language = static_cast<i32>(value);
    if (language != 17 && (language < 0 || language > 10)) language = static_cast<i32>(UserLanguage());
    const u32 result = static_cast<u32>(language);
    const bool allowed = s_services.langIsPrimaryAllowed ? s_services.langIsPrimaryAllowed(result) : true;
    return allowed ? result : 0;
}

// Without the permission hook every value passes unchanged. A refused one is replaced by the
// hook's pick for the user's language, or by that language itself.
u32 PrCheckAudioLanguage(u32, u32 value) {
    const bool allowed = s_services.langIsSecondaryAllowed ? s_services.langIsSecondaryAllowed(value) : true;
    if (allowed) return value;
    const u32 user = UserLanguage();
    return s_services.langPickAudio ? s_services.langPickAudio(user) : user;
}

// ---- Setting paths ---------------------------------------------------------------------------------

void PrApplyFlag(u32 id, i32 value, bool withSave) {
    ASSERT(id < PR_FLAG_COUNT);
    // Only zero against non-zero counts as a change: setting 2 over a stored 1 leaves the 1 and
    // sends no message.
    if ((value != 0) == (g_pr.flags[id] != 0)) return;
    g_pr.flags[id] = value;
    if (withSave) PrScheduleSave(g_prFlagDesc[id].store, PR_DELAY_KIND_VALUE);
    Announce(PR_MSG_FLAG_CHANGED, id, static_cast<u32>(value));
}

void PrSetChoiceIndex(u32 id, u32 index, bool withSave) {
    ASSERT(id < PR_CHOICE_COUNT);
    // Indexes come from the user-editable local file too: one the list does not have is never used.
    if (index >= g_prChoiceDesc[id].count) index = 0;
    // Compared after the correction to 0, so a bad index causes no save when 0 is already stored.
    if (index == g_pr.choices[id]) return;
    g_pr.choices[id] = index;
    if (withSave) PrScheduleSave(g_prChoiceDesc[id].store, PR_DELAY_KIND_VALUE);
}

void PrApplyNumber(u32 id, u32 value, bool withSave) {
    ASSERT(id < PR_NUMBER_COUNT);
    const PrNumberDesc& d = g_prNumberDesc[id];
    // The range procedure runs before the comparison, so a value corrected to the stored one
    // counts as no change.
    if (d.range) value = d.range(id, value);
    if (value == g_pr.numbers[id]) return;
    g_pr.numbers[id] = value;
    // The code is kept beside the number and must be renewed with it, or the two would disagree.
    if (d.codes) g_pr.codes[id] = PrNumberToCode(id, value);
    if (withSave) PrScheduleSave(d.store, PR_DELAY_KIND_VALUE);
}

// For a number without a code table the code is taken as the number itself.
void PrApplyNumberCode(u32 id, u32 code, bool withSave) {
    ASSERT(id < PR_NUMBER_COUNT);
    PrApplyNumber(id, g_prNumberDesc[id].codes ? PrCodeToNumber(id, code) : code, withSave);
}

void PrApplyString(u32 id, const char16_t* text, bool withSave) {
    ASSERT(id < PR_STRING_COUNT);
    ASSERT(text);
    const PrStringDesc& d = g_prStringDesc[id];
    // Unless the descriptor asks for case sensitivity, a new text that differs only in case is
    // treated as equal and the old spelling stays.
    const bool same = (d.flags & PR_STRING_CASE_SENSITIVE) ? StrCmp(text, g_pr.strings[id]) == 0
                                                          : StrCmpI(text, g_pr.strings[id]) == 0;
    if (same) return;
    StrCopy(g_pr.strings[id], text, PR_STRING_CHARS);
    if (withSave) PrScheduleSave(d.store, PR_DELAY_KIND_VALUE);
}

// Coordinates are compared after rounding, so 10.2 and 10.4 are equal and such a tiny move is
// neither stored nor saved. Flags must match exactly.
bool PrWindowEqual(const PrWindow* a, const PrWindow* b) {
    return a->flags == b->flags && RoundCoordinate(a->left) == RoundCoordinate(b->left) &&
           RoundCoordinate(a->bottom) == RoundCoordinate(b->bottom) &&
           RoundCoordinate(a->right) == RoundCoordinate(b->right) &&
           RoundCoordinate(a->top) == RoundCoordinate(b->top);
}

void PrApplyWindow(u32 id, const PrWindow* window, bool withSave) {
    ASSERT(id < PR_WINDOW_COUNT);
    ASSERT(window);
    PrWindow* stored = &g_pr.windows[id];
    if (PrWindowEqual(window, stored)) return;
    *stored = *window;
    if (withSave) PrScheduleSave(g_prWindowDesc[id].store, PR_DELAY_KIND_WINDOW);
    // The message carries a pointer into g_pr, sent after the write, so a receiver reads the new
    // placement. Later changes to the window show through the same pointer.
    Announce(PR_MSG_WINDOW_CHANGED, id, reinterpret_cast<uptr>(stored));
}

void PrApplyWindowShown(u32 id, bool shown, bool withSave) {
    ASSERT(id < PR_WINDOW_COUNT);
    PrWindow* stored = &g_pr.windows[id];
    if (((stored->flags & PR_WINDOW_SHOWN) != 0) == shown) return;
    stored->flags = shown ? (stored->flags | PR_WINDOW_SHOWN) : (stored->flags & ~PR_WINDOW_SHOWN);
    if (withSave) PrScheduleSave(g_prWindowDesc[id].store, PR_DELAY_KIND_WINDOW);
    Announce(PR_MSG_WINDOW_CHANGED, id, reinterpret_cast<uptr>(stored));
}

void PrApplyKeyMap(const u32* entries, bool withSave) {
    ASSERT(entries);
    // Compares and copies the whole table, so entries must hold PR_KEY_COUNT values. An unchanged
    // map is not handed to the frames again.
    if (std::memcmp(entries, g_pr.keyMap, sizeof(g_pr.keyMap)) == 0) return;
    std::memcpy(g_pr.keyMap, entries, sizeof(g_pr.keyMap));
    if (withSave) PrScheduleSave(PR_STORE_ACCOUNT, PR_DELAY_KIND_VALUE);
    HandKeyMapToFrames();
}

void PrDefaultWindow(u32 id, PrWindow* out) {
    ASSERT(id < PR_WINDOW_COUNT);
    ASSERT(out);
    *out = PrWindow{};
    // The anchor flag is set in either case; the descriptor decides only whether the window starts
    // shown.
    out->flags = (g_prWindowDesc[id].flags & PR_WINDOW_SHOWN_BY_DEFAULT) ? PR_WINDOW_SHOWN | PR_WINDOW_ANCHOR_FLAG
                                                                        : PR_WINDOW_ANCHOR_FLAG;
}

void PrSetWindowDefault(u32 id, bool withSave) {
    PrWindow window;
    PrDefaultWindow(id, &window);
    PrApplyWindow(id, &window, withSave);
}

// ---- Save scheduling -------------------------------------------------------------------------------

void PrScheduleSave(u32 store, u32 kind) {
    ASSERT(store < PR_STORE_COUNT);
    ASSERT(kind <= PR_DELAY_KIND_WINDOW);
    // The first unsaved change starts the clock, and later ones get only what is left of the
    // delay. With a delay of 5000 ms, say, a change 2000 ms after the first restarts the timer at
    // 3000 ms, so steady changes of one kind cannot put the save off for ever.
    PrSaveState& s = g_pr.save[store];
    const u32 now = TimeGetMs();
    i64 elapsed = 0;
    if (!s.firstChangePending) {
        s.firstChangeMs = now;
        s.firstChangePending = true;
    } else {
        // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF6 to 10 gives
        // 20. A difference too large for a signed number turns negative and counts as 0.
        elapsed = static_cast<i32>(now - s.firstChangeMs);
        if (elapsed < 0) elapsed = 0;
    }
    const i64 delay = kind == PR_DELAY_KIND_WINDOW ? PR_DELAY_WINDOW_MS : PR_DELAY_VALUE_MS;
    const u32 remaining = delay > elapsed ? static_cast<u32>(delay - elapsed) : 0;
    // The delay last scheduled is not reduced by the time passed since: a save may come later than
    // its nominal delay, never sooner.
    const u32 newDelay = remaining < s.delayMs ? remaining : s.delayMs;
    // The store's running timer is stopped first, since the new delay replaces it.
    TimerStop(store);
    TimerStart(store, static_cast<float>(newDelay * 0.001));
    s.delayMs = newDelay;
    s.saveScheduled = true;
}

// Clears only the bookkeeping and does not stop the timer. A caller that cancels a save with a
// timer still running must also call TimerStop, as PrSaveAll and PrResetAccount do.
void PrCancelSave(u32 store) {
    ASSERT(store < PR_STORE_COUNT);
    PrSaveState& s = g_pr.save[store];
    // A delayMs left at 0, as after PrResetForTest, would win the minimum in PrScheduleSave and
    // make the next save immediate.
    s.delayMs = PR_DELAY_NONE;
    s.firstChangeMs = TimeGetMs();
    s.firstChangePending = false;
    s.saveScheduled = false;
}

void PrSaveTimerProc(EvtDispatchState*, const void* payload) {
    ASSERT(payload);
    EvtTimerPayload timer;
    // Copied out rather than read through a cast, so the payload needs no particular alignment.
    std::memcpy(&timer, payload, sizeof(timer));
    ASSERT_MSG(g_pr.save[0].saveScheduled || g_pr.save[1].saveScheduled || g_pr.save[2].saveScheduled,
               "Pref: save timer without a scheduled save");
    const u32 store = timer.param;
    ASSERT(store < PR_STORE_COUNT);
    // Ignores a timer whose own store has nothing pending. The check above fails only when no
    // store at all has a scheduled save.
    if (!g_pr.save[store].saveScheduled) return;
    if (store == PR_STORE_LOCAL)
        PrSaveLocalFile();
    else
        PrBuildRecord(store);
    // Done after the save, so the next change starts a new delay period.
    PrCancelSave(store);
}

// Saves at once what the timers would have saved later; stores without a scheduled save are
// skipped.
void PrSaveAll() {
    RequireLoaded();
    for (u32 store = 0; store < PR_STORE_COUNT; ++store) {
        if (!g_pr.save[store].saveScheduled) continue;
        if (store == PR_STORE_LOCAL)
            PrSaveLocalFile();
        else
            PrBuildRecord(store);
        PrCancelSave(store);
        TimerStop(store);
    }
}

// ---- Life cycle ------------------------------------------------------------------------------------

void PrStartup() {
    if (g_pr.started) return;
    g_pr.started = true;
    g_pr.loaded = true;
    // Must come before any PrScheduleSave, which relies on delayMs being PR_DELAY_NONE when
    // nothing is scheduled.
    for (u32 store = 0; store < PR_STORE_COUNT; ++store) PrCancelSave(store);
    ApplyWindowDefaults();
    ApplyAccountSet();
    ApplyCharacterSet();
    ApplyLocalSet();
    // Comes last, so the defaults above cannot overwrite what the file supplies.
    PrLoadLocalFile();
}

// Drops pending account and character saves without writing them, then restores those defaults.
// Local preferences and a pending local save are left alone, but all windows go back to their
// defaults.
void PrResetAccount() {
    RequireLoaded();
    for (u32 store = PR_STORE_ACCOUNT; store <= PR_STORE_CHARACTER; ++store) {
        PrCancelSave(store);
        TimerStop(store);
    }
    ApplyWindowDefaults();
    ApplyAccountSet();
    ApplyCharacterSet();
}

void PrResetForTest() {
    std::memset(&g_pr, 0, sizeof(g_pr));
}

// ---- Public getters and setters ----------------------------------------------------------------------

bool PrIsLoaded() {
    return g_pr.loaded;
}

i32 PrGetFlag(u32 id) {
    RequireLoaded();
    ASSERT(id < PR_FLAG_COUNT);
    return g_pr.flags[id];
}

void PrSetFlag(u32 id, i32 value) {
    RequireLoaded();
    PrApplyFlag(id, value, true);
}

i32 PrGetOption(u32 id) {
    RequireLoaded();
    ASSERT(id < PR_CHOICE_COUNT);
    // The stored index needs no check here because PrSetChoiceIndex keeps it below the list's
    // count.
    return g_prChoiceDesc[id].values[g_pr.choices[id]];
}

void PrSetChoice(u32 id, i32 value) {
    RequireLoaded();
    ASSERT(id < PR_CHOICE_COUNT);
    PrSetChoiceIndex(id, ChoiceIndexOf(id, value), true);
}

u32 PrGetNumber(u32 id) {
    RequireLoaded();
    ASSERT(id < PR_NUMBER_COUNT);
    return g_pr.numbers[id];
}

void PrSetNumber(u32 id, u32 value) {
    RequireLoaded();
    ASSERT(id < PR_NUMBER_COUNT);
    const PrNumberDesc& d = g_prNumberDesc[id];
    // Callers hand on values from sliders, saved windows and the server: a wrong one is logged and
    // stored as its range allows, never the end of the program.
    if ((d.flags & PR_NUMBER_CHECKED) && d.range) {
        // This call only serves the log; PrApplyNumber runs the range procedure again and stores
        // its result.
        const u32 allowed = d.range(id, value);
        if (allowed != value)
            LogPrintA(2, "Pref: Client value out of range (pref: %u, value: %u, clamped: %u)", id, value,
                      allowed);
    }
    PrApplyNumber(id, value, true);
    // Sent even when the number did not change, and with the stored value rather than the
    // requested one. PrApplyNumber itself sends nothing, so defaults set no number messages off.
    Announce(PR_MSG_NUMBER_CHANGED, id, g_pr.numbers[id]);
}

// Returns the stored buffer, not a copy: a later PrSetString changes the text behind the pointer.
const char16_t* PrGetString(u32 id) {
    RequireLoaded();
    ASSERT(id < PR_STRING_COUNT);
    return g_pr.strings[id];
}

void PrSetString(u32 id, const char16_t* text) {
    RequireLoaded();
    PrApplyString(id, text, true);
}

void PrGetWindow(u32 id, PrWindow* out) {
    RequireLoaded();
    ASSERT(id < PR_WINDOW_COUNT);
    ASSERT(out);
    *out = g_pr.windows[id];
}

void PrSetWindow(u32 id, const PrWindow* window) {
    RequireLoaded();
    PrApplyWindow(id, window, true);
}

bool PrIsWindowShown(u32 id) {
    RequireLoaded();
    ASSERT(id < PR_WINDOW_COUNT);
    return (g_pr.windows[id].flags & PR_WINDOW_SHOWN) != 0;
}

void PrSetWindowShown(u32 id, bool shown) {
    // Callable before start-up; a change then is not saved: a save before the values are loaded
    // would overwrite the stored preferences with unloaded ones (and no task exists to run it).
    PrApplyWindowShown(id, shown, g_pr.loaded);
}

void PrResetWindow(u32 id) {
    RequireLoaded();
    PrSetWindowDefault(id, true);
}

bool PrIsWindowDefault(u32 id) {
    RequireLoaded();
    PrWindow window;
    PrDefaultWindow(id, &window);
    return PrWindowEqual(&window, &g_pr.windows[id]);
}

const u32* PrGetKeyMap() {
    RequireLoaded();
    return g_pr.keyMap;
}

void PrSetKeyMap(u32 count, const u32* entries) {
    RequireLoaded();
    ASSERT(count == PR_KEY_COUNT);
    PrApplyKeyMap(entries, true);
}

u32 PrGetChatFilterLevel() {
    const i32 home = s_services.gcGetHomeTerritory ? s_services.gcGetHomeTerritory() : 0;
    // These two territories override both flags, so a level set by PrSetChatFilterLevel has no
    // effect on the result there.
    if (home == 5 || home == 6) return 3;
    if (PrGetFlag(2)) return 2;
    if (PrGetFlag(3)) return 0;
    return 1;
}

// Level 2 sets flag 2, level 0 sets flag 3, and any other level clears both, which reads back as
// 1. The getter tests flag 2 first, so it wins if both are set.
void PrSetChatFilterLevel(u32 level) {
    PrSetFlag(2, level == 2);
    PrSetFlag(3, level == 0);
}

// ---- Graphics recommendations and anchors --------------------------------------------------------------

void PrDetectQuality(bool fromDevice, PrQuality* out) {
    // When no hook answers, caps and memory stay 0 and the result is the lowest: no reflections,
    // terrain 1, shadow 1, no effects and textureDrop 2.
    ASSERT(out);
    u32 caps = 0;
    // Held in bytes and rounded to the nearest megabyte below: 16252928 (15.5 MB) plus 524288 is
    // 16777216, which gives 16.
    u32 memory = 0;
    i32 a = 1;
    i32 b = 1;
    if (fromDevice) {
        if (s_services.grGetSetting) {
            caps = s_services.grGetSetting(18);
            memory = s_services.grGetSetting(23);
            a = static_cast<i32>(s_services.grGetSetting(19));
            b = static_cast<i32>(s_services.grGetSetting(20));
        } else {
            a = b = 0;
        }
    } else if (s_services.grQueryAdapter) {
        // On this path a and b stay 1, so reflections reach at most 2 and extraEffects stays 0. An
        // adapter with 64 MB and all the tested bits gets reflections 2, terrain 3, shadow 2 and
        // postProcessing 1.
        s_services.grQueryAdapter(&caps, &memory);
    }
    // Widened: near 4 GB the 32-bit sum would wrap to 0 MB.
    const u64 mb = (static_cast<u64>(memory) + 524288) / 1048576;
    const bool shader = (caps & 0x40) != 0;
    const bool modern = (caps & 0x1000) != 0;
    const bool effects = modern && (caps & 0x100000) != 0;

    out->reflections = 0;
    if (shader && mb >= 32) out->reflections = b < 1 ? 1 : b < 2 ? 2 : 3;
    out->terrain = 1;
    if (mb >= 16 && shader && (a != 0 || b != 0)) out->terrain = mb > 32 && modern ? 3 : 2;
    // Exactly 32 MB is not enough for shadow 2 or terrain 3, although it is enough for
    // reflections.
    out->shadow = mb > 32 && b >= 1 ? 2 : 1;
    out->postProcessing = effects && mb >= 64 && a >= 1 ? 1 : 0;
    out->extraEffects = effects && a >= 2 ? 1 : 0;
    out->textureDrop = mb <= 8 ? 2 : mb <= 16 ? 1 : 0;
}

namespace {

struct AnchorBit {
    u32 window;
    u32 anchor;
};
// Top and bottom are crossed between the two layouts, and both conversions read this one table.
// The coordinate copies below must cross in the same way, or an edge's flag would end up with the
// other edge's distance.
constexpr AnchorBit ANCHOR_BITS[] = {
    {PR_WINDOW_ANCHOR_FLAG, FRAME_ANCHOR_FORM}, {PR_WINDOW_LEFT, FRAME_ANCHOR_LEFT},
    {PR_WINDOW_BOTTOM, FRAME_ANCHOR_TOP},      {PR_WINDOW_RIGHT, FRAME_ANCHOR_RIGHT},
    {PR_WINDOW_TOP, FRAME_ANCHOR_BOTTOM},
};

}  // namespace

void PrWindowToAnchors(const PrWindow* window, FrameAnchors* out) {
    ASSERT(out);
    ASSERT(window);
    *out = FrameAnchors{};
    // Window flags outside the table, such as PR_WINDOW_SHOWN, have no anchor counterpart and are
    // dropped.
    for (const AnchorBit& bit : ANCHOR_BITS)
        if (window->flags & bit.window) out->flags |= bit.anchor;
    out->left = window->left;
    out->bottom = window->top;
    out->right = window->right;
    out->top = window->bottom;
}

void PrWindowFromAnchors(u32 id, const FrameAnchors* anchors, PrWindow* out) {
    ASSERT(out);
    ASSERT(anchors);
    ASSERT(id < PR_WINDOW_COUNT);
    *out = g_pr.windows[id];
    // The output starts as the stored window, so flags outside the table, such as PR_WINDOW_SHOWN,
    // survive. Each table bit is cleared first so that an anchor no longer set does not linger.
    // The stored window itself is not changed.
    for (const AnchorBit& bit : ANCHOR_BITS) {
        out->flags &= ~bit.window;
        if (anchors->flags & bit.anchor) out->flags |= bit.window;
    }
    out->left = anchors->left;
    // Undoes the crossing in PrWindowToAnchors: a window top of 5 becomes an anchor bottom of 5
    // and returns here as top 5.
    out->top = anchors->bottom;
    out->right = anchors->right;
    out->bottom = anchors->top;
}
