// The sound tests' fixture: a private home, an injected clock, a recording device behind any setting,
// the log lines heard, and the module returned to its start state around every test.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Sound/SndApi.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Os/tests/InTestHome.h"

namespace sndtest {

// Waits (polling each millisecond) until done() holds; false after the time-out.
template <class F>
bool WaitFor(F done, u32 timeoutMs = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline u32 g_now = 0;
inline u32 FakeClock() {
    return g_now;
}
inline std::vector<std::pair<int, std::u16string>> g_log;
inline void Hear(int level, const char16_t* text) {
    g_log.emplace_back(level, text);
}
// Every line reaches the listeners: no repeat falls within the repeat filter's window.
inline u32 LogClock() {
    static u32 now = 0;
    return now += 60000;
}

class SndFixture : public testing::Test {
protected:
    InTestHome m_home{"sound"};
    SndRecordingDevice m_device;

    void SetUp() override {
        g_now = 100000;
        SndSetClockForTest(FakeClock);
        Reset();
        g_log.clear();
        LogSetClock(LogClock);
        LogAddListener(Hear);
    }
    void TearDown() override {
        Reset();
        SndSetClockForTest(nullptr);
        LogRemoveListener(Hear);
        LogSetClock(nullptr);
        SndRecordedCalls().clear();
    }
    static void Reset() {
        SndShutdown();
        for (u32 s = 0; s < SND_DEVICE_SETTINGS; ++s) SndSetDeviceForTest(s, nullptr);
        SndRestoreDefaults();
        SndSetActive(1);
        SndSetDevice(SND_DEVICE_DEFAULT);
    }
    // Starts sound with the recording device behind the setting, and settles the clock.
    void StartOn(u32 setting) {
        SndSetDeviceForTest(setting, &m_device);
        SndSetDevice(setting);
        SndInitialize(7);
        SndUpdate();
    }
    static void Update(u32 ms) {
        g_now += ms;
        SndUpdate();
    }
    static bool Heard(int level, const std::u16string& text) {
        for (const auto& l : g_log)
            if (l.first == level && l.second == text) return true;
        return false;
    }
};

}  // namespace sndtest
