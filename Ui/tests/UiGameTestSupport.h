// The Game frame's neighbours stood in for: every call noted as a line, answers the test sets; a
// pre-game frame that notes its messages and answers the screen query.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/CliFrame.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/View/GmView.h"
#include "Net/Session/GcApi.h"
#include "Ui/UiGame.h"
#include "Ui/UiPregame.h"

struct UiGameStandIns {
    std::vector<std::string> calls;
    bool inGame = false;
    bool observing = false;
    bool connecting = false;
    bool reconnectMatches = false;
    u32 resume = 1;
    u32 instanceType = 0;
    u32 mapType = 2;
    u32 districtLanguage = 0;
    i32 playTerritory = 0;
    i32 homeTerritory = 0;
    i32 prefsState = -1;
    u32 loaded = 1;
    bool mapLoaded = false;
    u32 mapTypeOf = 2;
    // All 17 words are copied out at once, whatever the count word says.
    u32 items[17] = {};  // the player's visible items; count word 0 and appearance 0: none
    bool hasComposite = false;
    bool itemsKnown = true;
    // Written as well as read: a territory handed to the setter service is what the getter service
    // answers next.
    i32 installed = -1;
    // The pre-game stand-in.
    u32 pregameScreen = UI_PREGAME_SCREEN_LOGIN;
    // One text per message, the code and then the value in decimal, such as "80 3"; an auto login
    // is spelled out with its three strings instead.
    std::vector<std::string> pregameHeard;
    // One entry for each pre-game frame created: the word its create value points at.
    std::vector<uptr> pregameParams;
};
inline UiGameStandIns g_uiGame;

inline void UiGameNote(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    // A line longer than 255 characters is cut to fit, so an expected text must not be longer than
    // that.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_uiGame.calls.emplace_back(line);
}

// Keeps the low byte of each unit, so only plain ASCII text comes through unchanged; a null
// pointer gives an empty string.
inline std::string UiGameNarrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out += static_cast<char>(*s);
    return out;
}

inline u32 UiGamePregameStandIn(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            // Only recorded here; the break lets the default procedure handle the creation too.
            g_uiGame.pregameParams.push_back(*reinterpret_cast<const uptr*>(value));
            break;
        case UI_PREGAME_GET_SCREEN:
            *reinterpret_cast<u32*>(out) = g_uiGame.pregameScreen;
            return 0;
        case UI_PREGAME_AUTO_LOGIN: {
            const auto* a = reinterpret_cast<const UiPregameAutoLogin*>(value);
            // The strings are copied into the note, so the test can read them after the message
            // has returned.
            g_uiGame.pregameHeard.push_back("73 " + UiGameNarrow(a->account) + " " + UiGameNarrow(a->password) + " " +
                                            UiGameNarrow(a->character));
            return 0;
        }
        default:
            // Reached only by codes without a case above. Those in the user range are noted and
            // answered with 0; those from 0x10000000 up go on to the default procedure unnoted.
            if (msg->code >= FRAME_MSG_USER && msg->code < 0x10000000u) {
                g_uiGame.pregameHeard.push_back(std::to_string(msg->code) + " " + std::to_string(value));
                return 0;
            }
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// The entries are matched to the fields of UiGameServices by position alone. Two neighbours with
// the same signature can be swapped without a compile error, so a new service must go in at its
// field's place. The table is static, so the pointer stays valid after the call.
inline const UiGameServices* UiGameStandInServices() {
    static const UiGameServices s = {
        [] { UiGameNote("flush"); },
        [](u32 m) { UiGameNote("stage %u", m); },
        [](u32 w) { UiGameNote("transfer %#x", w); },
        [] { UiGameNote("background"); },
        [] { UiGameNote("cancel downloads"); },
        [] { UiGameNote("reset session"); },
        [] { return g_uiGame.homeTerritory; },
        [] { return g_uiGame.playTerritory; },
        [] { return g_uiGame.prefsState; },
        [](void*, u32) -> u32 { return 0; },
        [](GcCharacterEntry* e) { *e = {}; },
        [](u32 f) { UiGameNote("default server %u", f); },
        [](u32 k, const UiTravelRequest* r) { UiGameNote("server for target %u kind %u", k, r->kind); },
        [](u32 k, u32 m, i32 t, u32 d, i32 l) { UiGameNote("server %u %u %d %u %d", k, m, t, d, l); },
        [](u32 m, u32 f) -> u32 { return 7 + f; },
        [] { UiGameNote("retry"); },
        [] { UiGameNote("cancel connect"); },
        [] {
            UiGameNote("resume");
            return g_uiGame.resume;
        },
        [] { return g_uiGame.reconnectMatches; },
        [] { UiGameNote("delete record"); },
        [] { return g_uiGame.inGame; },
        [] { return g_uiGame.observing; },
        [] { return false; },
        [] { return g_uiGame.connecting; },
        [] { return g_uiGame.instanceType; },
        [] { return g_uiGame.mapType; },
        [] { return g_uiGame.districtLanguage; },
        [](bool on) { UiGameNote("mission events %d", on ? 1 : 0); },
        [](const UiTravelRequest* r, u32 f) { UiGameNote("180 kind %u flag %u", r->kind, f); },
        [](u32 m, i32 t, u32 d, i32 l, u32 f) { UiGameNote("181 %u %d %u %d %u", m, t, d, l, f); },
        [](u32 f) { UiGameNote("182 %u", f); },
        [](bool on) { UiGameNote("friend events %d", on ? 1 : 0); },
        [](u32 s) { UiGameNote("friend status %u", s); },
        [] { UiGameNote("guild reset"); },
        [](const char16_t*) {
            UiGameNote("load map");
            return g_uiGame.loaded;
        },
        [](const MsCliMapData* d) { UiGameNote("prepare %u", d->mapId); },
        [] { return g_uiGame.mapLoaded; },
        [] { UiGameNote("free world"); },
        [] {},
        [](u32) { return g_uiGame.mapTypeOf; },
        [](u32* list) -> u32 {
            // The caller's list must have room for all 17 words; the result tells only whether
            // there is a composite.
            std::memcpy(list, g_uiGame.items, sizeof g_uiGame.items);
            return g_uiGame.hasComposite ? 1 : 0;
        },
        [](u32) { return g_uiGame.itemsKnown; },
        []() -> u32 { return 1; },
        []() -> u32 { return 0; },
        []() -> u32 { return 0; },
        [](const char16_t* name, const u8* value, u32 size, const u8*) {
            // Only the first byte of the value is noted: name "abc", first byte 0x0A and size 16
            // give "upload abc 0a 16". A null value reads as ff, just like a value that begins
            // with 0xFF.
            UiGameNote("upload %s %02x %u", UiGameNarrow(name).c_str(), value ? value[0] : 0xFFu, size);
        },
        [] { return g_uiGame.installed; },
        [](i32 t) { g_uiGame.installed = t; },
    };
    return &s;
}

// Installs the stand-ins (and the mission context of the current property set).
inline void UiGameInstallStandIns() {
    g_uiGame = UiGameStandIns{};
    UiGameSetServicesForTest(UiGameStandInServices());
    UiGameSetPregameProcForTest(UiGamePregameStandIn);
    GmViewSetQuietForTest(true);  // the game view made here meets no character or item module
    // A context already in the slot is kept, so a property set must be current before this runs.
    if (!PropGetValue(MS_CLI_SLOT)) PropSetValue(MS_CLI_SLOT, MsCliContextCreate());
}

// Undoes the installation, and also clears a start record the test may have set itself. The
// mission context in the slot is destroyed even if it was there before the installation. The notes
// in g_uiGame are not cleared here.
inline void UiGameRemoveStandIns() {
    UiGameSetServicesForTest(nullptr);
    UiGameSetPregameProcForTest(nullptr);
    UiGameSetStartRecordForTest(nullptr);
    GmViewSetQuietForTest(false);
    if (void* ctx = PropGetValue(MS_CLI_SLOT)) {
        MsCliContextDestroy(ctx);
        PropSetValue(MS_CLI_SLOT, nullptr);
    }
    UiGameResetForTest();
}
