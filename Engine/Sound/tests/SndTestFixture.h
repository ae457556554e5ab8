// The sound tests' fixture: a private home, an injected clock, a recording device behind any setting,
// the log lines heard, and the module returned to its start state around every test.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Sound/SndInternal.h"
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

// The decode thread reads the clock too.
inline std::atomic<u32> g_now{0};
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

// Sounds on the recording device, which keeps buffers and reports them playing; files are written
// into the home folder, categories start from no file and every channel is at full volume.
class SndPlayFixture : public SndFixture {
protected:
    void SetUp() override {
        SndFixture::SetUp();
        SndCategoriesResetForTest();
        SndSetBusyGainForTest(1.0f);
        m_device.keepBuffers = true;
        m_device.playing = true;
        StartOn(SND_DEVICE_DIRECT);
        for (u32 ch = 0; ch < SND_CHANNELS; ++ch) SndSetVolume(ch, 1.0f);
    }
    void TearDown() override {
        SndFixture::TearDown();
        SndCategoriesResetForTest();
        SndSetBusyGainForTest(1.0f);
    }
    // Writes the bytes under the name in the home folder; the path as the cache is given it.
    std::u16string WriteFile(const std::string& name, const std::vector<u8>& bytes) const {
        const std::string path = m_home.path + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_TRUE(f);
        if (!f) return u"";
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return std::u16string(path.begin(), path.end());
    }
    static std::vector<u8> Mono(u32 frames = 8) {
        SndMp3FrameSpec spec;
        spec.mode = 3;
        return SndMp3Stream(spec, frames);
    }
    static std::vector<u8> Stereo(u32 frames = 8) { return SndMp3Stream(SndMp3FrameSpec{}, frames); }
    // Updates in 10 ms steps until the entry has loaded or failed; the entry.
    static CSndCacheImp* Loaded(const std::u16string& name, u32 flags = 0) {
        CSndCacheImp* entry = nullptr;
        WaitFor([&] {
            Update(10);
            entry = SndCacheFind(name.c_str(), flags);
            return entry && (entry->m_master || !entry->m_valid || (entry->m_flags & SND_FLAG_STREAMED));
        });
        return entry;
    }
    static CSoundImp* SoundOf(HSound sound) {
        CSoundHandle* h = HandleGet<CSoundHandle>(sound, SND_KEY_SOUND);
        return h ? h->m_sound : nullptr;
    }
    // A settings text for the categories, as the file would be read.
    static void LoadCategories(const std::u16string& text) {
        const std::u16string whole = u"\uFEFF" + text;
        HProfile profile = ProfileCreate();
        ProfileParseText(profile, whole.data(), static_cast<u32>(whole.size()));
        SndLoadCategoryProfile(profile);
        HandleClose(profile);
    }
};

}  // namespace sndtest
