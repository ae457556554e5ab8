// Room effects: one blend of four scripted sources with its change test (goal: under 5 us), beside a
// plain loop of the same 92 multiply-adds; and the line-of-sight queries one update of many distant
// voices costs (at most three besides first tests), counted on a query of the benchmark's own.
// QZ_BENCH_SMOKE=1 keeps 20 voices.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/Profile.h"
#include "Engine/Sound/SndApi.h"
#include "Engine/Sound/SndInternal.h"
#include "Engine/Sound/tests/support/SndScriptWriter.h"

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}

u32 s_now = 1000;
u32 BenchClock() {
    return s_now;
}
void Update(u32 ms) {
    s_now += ms;
    SndUpdate();
}

constexpr u32 SOURCES = 4;
constexpr u32 FIELDS = sizeof(SndRoomProps) / 4;

const char16_t* const PRESETS =
    u"\uFEFF[a]\nRoomEffect=-500\nDecayTime=4.5\n[b]\nRoomEffect=-9000\nReflections=500\n"
    u"[c]\nDecayTime=0.5\nReverbPan=0.5,0.25,-0.5\n[d]\nAirAbsorptionHF=-3\nReverb=-300\n";

// Sound on the mute device with the four presets, and a scripted sound naming each; the files live in
// a folder of the benchmark's own.
class RoomScene {
public:
    bool Start() {
        m_dir = "/tmp/qz-sndroombench-XXXXXX";
        if (!mkdtemp(m_dir.data())) return false;
        SndSetClockForTest(BenchClock);
        SndSetDevice(SND_DEVICE_MUTE);
        SndInitialize(1);
        SndSetEnvironmentEffects(1);
        HProfile profile = ProfileCreate();
        ProfileParseText(profile, PRESETS, static_cast<u32>(std::char_traits<char16_t>::length(PRESETS)));
        SndLoadRoomProfile(profile);
        HandleClose(profile);
        for (u32 i = 0; i < SOURCES; ++i) {
            SndAsm a;
            a.Push(static_cast<i32>(i)).Op(SND_OP_ROOM).Push(300000).Op(SND_OP_WAIT);
            const std::string path = m_dir + "/room" + std::to_string(i) + ".scr";
            const std::vector<u8> bytes = SndScriptFile({}, a.code);
            FILE* f = std::fopen(path.c_str(), "wb");
            if (!f) return false;
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
            const std::u16string name(path.begin(), path.end());
            SndParams p;
            p.volume = -static_cast<i32>(i) * 300;
            m_sounds.push_back(SndCreate(name.c_str(), &p));
        }
        // The files load on other threads: up to five seconds.
        for (int i = 0; i < 5000 && SndGetStat(SND_STAT_SCRIPTED) < SOURCES; ++i) {
            Update(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Update(1);
        return SndGetStat(SND_STAT_SCRIPTED) == SOURCES;
    }
    ~RoomScene() {
        for (HSound s : m_sounds) HandleClose(s);
        SndShutdown();
        SndSetClockForTest(nullptr);
        std::error_code ignored;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
    }

private:
    std::string m_dir;
    std::vector<HSound> m_sounds;
};

void BM_SndRoomBlendOfFour(benchmark::State& state) {
    RoomScene scene;
    if (!scene.Start()) {
        state.SkipWithError("the scripted sources did not start");
        return;
    }
    for (auto _ : state) {
        SndUpdateRoom();
        benchmark::DoNotOptimize(SndRoomCurrent()->room);
    }
    // The blend must hold every source: each preset moves it off the lower bounds.
    if (SndRoomCurrent()->room == SND_MB_SILENT) state.SkipWithError("no source was blended");
}
BENCHMARK(BM_SndRoomBlendOfFour);

// The same 92 multiply-adds on plain arrays, with the same change test.
void BM_PlainBlendOfFour(benchmark::State& state) {
    float presets[SOURCES][FIELDS], low[FIELDS], current[FIELDS] = {};
    for (u32 s = 0; s < SOURCES; ++s)
        for (u32 i = 0; i < FIELDS; ++i) presets[s][i] = static_cast<float>(s * 31 + i);
    for (u32 i = 0; i < FIELDS; ++i) low[i] = -static_cast<float>(i);
    const float weights[SOURCES] = {1.0f, std::pow(10.0f, -0.15f), std::pow(10.0f, -0.3f), std::pow(10.0f, -0.45f)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(presets);
        float out[FIELDS];
        std::memcpy(out, low, sizeof out);
        for (u32 s = 0; s < SOURCES; ++s)
            for (u32 i = 0; i < FIELDS; ++i) out[i] += (presets[s][i] - low[i]) * weights[s];
        if (std::memcmp(out, current, sizeof out) != 0) std::memcpy(current, out, sizeof out);
        benchmark::DoNotOptimize(current);
    }
}
BENCHMARK(BM_PlainBlendOfFour);

u32 s_queries = 0;
bool MapUp() {
    return true;
}
bool SightBlocked(const float*, const float*, u32, float* fraction) {
    ++s_queries;
    *fraction = 0.5f;
    return true;
}

struct Voice {
    SndSoundRoomProps props;
    float target = 1.0f;
    float next = 0.0f;
    float at[3];
};

// Every voice is far away and due; after the first update only three may be tested per update.
void BM_SndSightQueriesPerUpdate(benchmark::State& state) {
    static constexpr SndMapServices MAP = {MapUp, SightBlocked};
    SndSetClockForTest(BenchClock);
    SndSetDevice(SND_DEVICE_MUTE);
    SndInitialize(1);
    SndSetMapServices(&MAP);
    SndSetEnvironmentEffects(1);
    SndSetQuality(3);
    const float origin[3] = {0, 0, 120}, front[3] = {0, 1, 0};
    SndSetListener(origin, front);
    std::vector<Voice> voices(Smoke() ? 20 : 500);
    for (size_t i = 0; i < voices.size(); ++i) {
        SndGetDefaultSoundRoomProps(&voices[i].props);
        voices[i].at[0] = 1000.0f + static_cast<float>(i);
        voices[i].at[1] = voices[i].at[2] = 0;
    }
    auto step = [&] {
        Update(16);
        for (Voice& v : voices) SndUpdateSoundOcclusion(v.at, -300, &v.props, &v.target, &v.next);
    };
    step();  // every first test runs
    u32 most = 0, updates = 0;
    s_queries = 0;
    for (auto _ : state) {
        const u32 before = s_queries;
        step();
        most = std::max(most, s_queries - before);
        ++updates;
    }
    if (most > 3) state.SkipWithError("more than three sight queries in one update");
    state.counters["queries_per_update"] = updates ? static_cast<double>(s_queries) / updates : 0.0;
    state.counters["most_in_one_update"] = most;
    SndSetMapServices(nullptr);
    SndShutdown();
    SndSetClockForTest(nullptr);
}
BENCHMARK(BM_SndSightQueriesPerUpdate);

}  // namespace
