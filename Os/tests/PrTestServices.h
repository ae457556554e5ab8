// Recording doubles for the preference module's services, shared by the preference tests.
// PrTestInstall() resets the preferences to process start and installs the doubles; tests then read
// what the module announced, handed over and scheduled.
#pragma once
#include <cstring>
#include <vector>

#include "Base/rtl/Time.h"
#include "Os/Evt.h"
#include "Os/OsSystem.h"
#include "Os/PrApi.h"
#include "Os/PrInternal.h"

struct PrTestMessage {
    u32 code;
    u32 id;
    uptr value;
};

struct PrTestTimer {
    bool start;  // false: a stop
    u32 store;
    float seconds;
};

struct PrTestWorld {
    std::vector<PrTestMessage> messages;
    std::vector<std::vector<u32>> keyMaps;  // what the frame system received
    std::vector<std::vector<u8>> accountRecords;
    std::vector<std::vector<u8>> characterRecords;
    std::vector<u32> accountRecordTimes;  // TimeGetMs at each hand-over
    std::vector<PrTestTimer> timers;      // only with fake timers
    u32 defaultKeyMap[PR_KEY_COUNT];
    u32 settings[24];  // graphics device settings
    u32 adapterCaps;
    u32 adapterMemory;
    i32 homeTerritory;
    u32 accountResult = 1;

    u32 Count(u32 code) const {
        u32 n = 0;
        for (const PrTestMessage& m : messages) n += m.code == code;
        return n;
    }
};

inline PrTestWorld& PrTestGetWorld() {
    static PrTestWorld world;
    return world;
}

inline bool PrTestPrimaryAllowed(u32 language) {
    return language != 7;
}
inline bool PrTestSecondaryAllowed(u32 language) {
    return language <= 5 || language == 7;
}
inline u32 PrTestPickAudio(u32 language) {
    if (PrTestSecondaryAllowed(language)) return language;
    const u32 user = static_cast<u32>(OsGetUserLanguage());
    return PrTestSecondaryAllowed(user) ? user : 0;
}

// realTimers: use the event system's timers (the test runs the preferences inside a task); else the
// timers are only recorded and the test fires PrSaveTimerProc itself.
inline void PrTestInstall(bool realTimers = false) {
    PrTestWorld& w = PrTestGetWorld();
    w = PrTestWorld{};
    for (u32 i = 0; i < PR_KEY_COUNT; ++i) w.defaultKeyMap[i] = (i * 7 + 3) % 254;
    PrServices s{};
    s.frameBroadcast = [](u32 code, uptr value, uptr) {
        PrMessageArgs a;
        std::memcpy(&a, reinterpret_cast<const void*>(value), sizeof(a));
        PrTestGetWorld().messages.push_back({code, static_cast<u32>(a.id), a.value});
    };
    s.frameSetKeyMap = [](u32 count, const u32* entries) {
        PrTestGetWorld().keyMaps.emplace_back(entries, entries + count);
    };
    s.langIsPrimaryAllowed = PrTestPrimaryAllowed;
    s.langIsSecondaryAllowed = PrTestSecondaryAllowed;
    s.langPickAudio = PrTestPickAudio;
    s.constKeyGetDefaultMap = []() -> const u32* { return PrTestGetWorld().defaultKeyMap; };
    s.grGetSetting = [](u32 index) { return index < 24 ? PrTestGetWorld().settings[index] : 0u; };
    s.grQueryAdapter = [](u32* caps, u32* memory) {
        *caps = PrTestGetWorld().adapterCaps;
        *memory = PrTestGetWorld().adapterMemory;
    };
    s.gcGetHomeTerritory = [] { return PrTestGetWorld().homeTerritory; };
    s.gcSetAccountPrefs = [](u32 size, const void* record) {
        const u8* p = static_cast<const u8*>(record);
        PrTestGetWorld().accountRecords.emplace_back(p, p + size);
        PrTestGetWorld().accountRecordTimes.push_back(TimeGetMs());
        return PrTestGetWorld().accountResult;
    };
    s.charSendPrefs = [](u32 size, const void* record) {
        const u8* p = static_cast<const u8*>(record);
        PrTestGetWorld().characterRecords.emplace_back(p, p + size);
    };
    if (!realTimers) {
        s.timerStart = [](void (*)(EvtDispatchState*, const void*), u32 store, float seconds) {
            PrTestGetWorld().timers.push_back({true, store, seconds});
        };
        s.timerStop = [](void (*)(EvtDispatchState*, const void*), u32 store) {
            PrTestGetWorld().timers.push_back({false, store, 0.0f});
        };
    }
    PrResetForTest();
    PrSetServices(&s);
}

// Runs the save timer's procedure for a store as the event system would.
inline void PrTestFireSave(u32 store) {
    EvtTimerPayload payload{store, 0.0f};
    PrSaveTimerProc(nullptr, &payload);
}
