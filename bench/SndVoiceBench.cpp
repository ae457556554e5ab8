// Sound objects at scale: one update with 256 voiced and 1,000 virtual looping 3-D sounds, the voice
// selection at a listener commit (goal: under 0.5 ms), its quicksort beside std::sort on the same
// candidates, cache lookups among 5,000 entries beside std::unordered_map over the same names, and
// an update with 255 volume envelopes (their device calls come only at fade intervals).
// QZ_BENCH_SMOKE=1 shrinks every size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Engine/Sound/SndInternal.h"

namespace {

// Measures sound updates, voice selection and cache lookups on a mute device, with
// standard-library counterparts for the sort and the lookup. The scenes built on a real file go
// through Start, create their sounds, run the timed loop, close the sounds and then call Stop.
// Time inside the sound code comes from s_now, which Step moves on, so a timed update sees the
// same 16 ms however fast the machine is. Only the wait for the file to load uses real sleep.
bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}
u32 Voiced() {
    return Smoke() ? 16 : 256;
}
u32 Virtual() {
    return Smoke() ? 50 : 1000;
}
u32 Entries() {
    return Smoke() ? 200 : 5000;
}

// Stop does not reset this value, so the clock keeps rising from one benchmark to the next and
// never jumps back between scenes.
u32 s_now = 1000;
u32 BenchClock() {
    return s_now;
}
// The clock moves before SndUpdate runs, so the update already sees the ms that have passed.
void Step(u32 ms) {
    s_now += ms;
    SndUpdate();
}

// A silent mono file of Layer III frames (no coded values), written once into a private folder.
const std::u16string& SoundFile() {
    // The lambda runs once, on the first call. Its string is never deleted, so the returned
    // reference stays valid for the whole process. An empty string means that no folder could be
    // made, and Start turns that into false.
    static const std::u16string* name = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qz-sndbench-XXXXXX";
        // mkdtemp replaces the six X's in place, so dir holds the real folder name from here on.
        if (!mkdtemp(dir.data())) return new std::u16string();
        const std::string path = dir + "/voice.mp3";
        // A frame takes 144 * 128000 / 44100 = 417.96 bytes, cut to 417 when the padding byte is
        // absent.
        constexpr u32 FRAME_BYTES = 417;  // 128 kbit/s at 44.1 kHz, no padding
        std::vector<unsigned char> bytes;
        for (u32 f = 0; f < 8; ++f) {
            const unsigned char header[4] = {0xFF, 0xFB, 0x90, 0xC0};
            bytes.insert(bytes.end(), header, header + 4);
            // resize fills the 413 bytes after each header with zeros, so the eight frames make a
            // file of 3,336 bytes.
            bytes.resize(bytes.size() + FRAME_BYTES - 4);
        }
        if (FILE* out = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
        // An atexit handler takes no captures, so the path has to be static. It is constructed
        // before atexit is called, hence the handler runs before the string is destroyed.
        static std::string folder = dir;
        atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
        return new std::u16string(path.begin(), path.end());
    }();
    return *name;
}

// Sound on the mute device, the bench category able to hold every voice, and the file loaded.
bool Start() {
    // Clock and device are chosen before SndInitialize. Every failing return lies after it, which
    // is why callers run Stop even when Start gives false.
    SndSetClockForTest(BenchClock);
    SndSetDevice(SND_DEVICE_MUTE);
    SndInitialize(1);
    SndCategoriesResetForTest();
    const std::u16string text = u"\uFEFF[bench]\r\nMinSounds=256\r\nMaxSounds=256\r\n";
    HProfile profile = ProfileCreate();
    ProfileParseText(profile, text.data(), static_cast<u32>(text.size()));
    SndLoadCategoryProfile(profile);
    HandleClose(profile);
    const std::u16string& name = SoundFile();
    if (name.empty()) return false;
    SndParams p;
    p.flags = SND_FLAG_LOOP | SND_FLAG_3D;
    // This sound exists only to have the file loaded before anything is timed.
    HSound first = SndCreate(name.c_str(), &p);
    // Each pass moves the benchmark clock by 16 ms but sleeps for one real millisecond, so loading
    // gets at least five real seconds, or 80 seconds of sound time, before the loop gives up.
    for (int i = 0; i < 5000; ++i) {
        Step(16);
        const CSndCacheImp* entry = SndCacheFind(name.c_str(), SND_FLAG_3D);
        if (entry && entry->m_master) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    HandleClose(first);
    // The entry is looked up again once the sound is closed: the pointer from the loop is not
    // reused, and the result says whether the loaded entry outlived its only sound.
    const CSndCacheImp* entry = SndCacheFind(name.c_str(), SND_FLAG_3D);
    return entry && entry->m_master;
}

// The benchmark library may call a benchmark function several times to settle its iteration count,
// so each call has to undo its whole setup. BM_SndCacheLookup also ends here, though it does not
// use Start.
void Stop() {
    SndShutdown();
    SndCategoriesResetForTest();
    SndSetClockForTest(nullptr);
}

// Voiced sounds nearest the listener; the rest farther, beyond the category's limit.
std::vector<HSound> PlayLoops3d() {
    std::vector<HSound> sounds;
    const u32 category = SndCategoryIdOfName(u"bench");
    for (u32 i = 0; i < Voiced() + Virtual(); ++i) {
        SndParams p;
        p.flags = SND_FLAG_LOOP | SND_FLAG_3D | SND_FLAG_CATEGORY;
        p.category = category;
        // Sounds stand one unit apart along x, the first at 1 and, at full size, the last at 1256.
        // No two are equally far from the listener at the origin, so ties cannot blur the
        // selection.
        p.position[0] = 1.0f + static_cast<float>(i);
        sounds.push_back(SndCreate(SoundFile().c_str(), &p));
    }
    const float at[3] = {0, 0, 0};
    const float front[3] = {0, 1, 0};
    SndSetListener(at, front);
    SndMarkListenerDirty();
    // One untimed update follows the placing of the listener, so the timed loops do not pay for
    // it.
    Step(16);
    return sounds;
}

void CloseAll(const std::vector<HSound>& sounds) {
    for (HSound h : sounds) HandleClose(h);
}

void BM_SndUpdateVoicedAndVirtual(benchmark::State& state) {
    if (!Start()) {
        state.SkipWithError("no sound file");
        Stop();
        return;
    }
    const std::vector<HSound> sounds = PlayLoops3d();
    for (auto _ : state) Step(16);
    // Reports the queue's real count beside the time, so a run that held fewer voices than
    // intended can be recognised.
    state.counters["voiced"] = static_cast<double>(SndSoundsVoiceQueueCount());
    CloseAll(sounds);
    Stop();
}
BENCHMARK(BM_SndUpdateVoicedAndVirtual)->Unit(benchmark::kMicrosecond);

void BM_SndSelectVoicesAtCommit(benchmark::State& state) {
    if (!Start()) {
        state.SkipWithError("no sound file");
        Stop();
        return;
    }
    const std::vector<HSound> sounds = PlayLoops3d();
    // Selection is called directly and the clock stands still, so every pass works on the same
    // sounds and positions.
    for (auto _ : state) SndSoundsSelectVoices3d();
    CloseAll(sounds);
    Stop();
}
BENCHMARK(BM_SndSelectVoicesAtCommit)->Unit(benchmark::kMicrosecond);

std::vector<SndVoiceCandidate> Candidates() {
    std::vector<SndVoiceCandidate> items;
    u32 x = 0x9E3779B9u;
    for (u32 i = 0; i < Voiced() + Virtual(); ++i) {
        // A fixed start value gives both sorts the same input on every run. The top three bits
        // pick one of eight categories and the upper 24 bits give the distance, which a float
        // holds exactly: x = 0xE0000100 gives category 0x30000007 and distance 14680065.
        x = x * 1664525u + 1013904223u;
        items.push_back({0x30000000u + (x >> 29), static_cast<float>(x >> 8), nullptr});
    }
    return items;
}

void BM_SndVoiceQuickSort(benchmark::State& state) {
    const std::vector<SndVoiceCandidate> items = Candidates();
    std::vector<SndVoiceCandidate> work;
    for (auto _ : state) {
        // Restores the unsorted order on each pass; otherwise every pass after the first would
        // sort sorted data. Both sort benchmarks include this copy in their time.
        work = items;
        SndSortVoiceCandidates(work.data(), static_cast<u32>(work.size()));
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_SndVoiceQuickSort)->Unit(benchmark::kMicrosecond);

void BM_StdSortCandidates(benchmark::State& state) {
    const std::vector<SndVoiceCandidate> items = Candidates();
    std::vector<SndVoiceCandidate> work;
    for (auto _ : state) {
        work = items;
        std::sort(work.begin(), work.end(), [](const SndVoiceCandidate& a, const SndVoiceCandidate& b) {
            // Category decides first, then the smaller squared distance. Equal pairs may end in
            // either order, since std::sort is not stable.
            return a.category != b.category ? a.category < b.category : a.distanceSq < b.distanceSq;
        });
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_StdSortCandidates)->Unit(benchmark::kMicrosecond);

std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    for (u32 i = 0; i < Entries(); ++i) {
        // The largest product is 4999 * 7919 = 39,587,081, far below the u32 limit, so nothing
        // wraps and all names differ.
        const std::string n = "Sounds/Effects/effect_" + std::to_string(i * 7919u) + ".mp3";
        names.emplace_back(n.begin(), n.end());
    }
    return names;
}

// Entries of missing files: they stay, unavailable and idle, within any budget.
void BM_SndCacheLookup(benchmark::State& state) {
    SndSetClockForTest(BenchClock);
    SndSetDevice(SND_DEVICE_MUTE);
    SndInitialize(1);
    const std::vector<std::u16string> names = Names();
    // The handle is closed at once, as only the cache entry is wanted. The lookups below pass the
    // same flags, 0.
    for (const std::u16string& n : names) HandleClose(SndPlay(n.c_str(), 0));
    for (auto _ : state) {
        u32 found = 0;
        for (const std::u16string& n : names) found += SndCacheFind(n.c_str(), 0) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(names.size()));
    Stop();
}
BENCHMARK(BM_SndCacheLookup)->Unit(benchmark::kMicrosecond);

void BM_UnorderedMapLookup(benchmark::State& state) {
    const std::vector<std::u16string> names = Names();
    std::unordered_map<std::u16string, u32> map;
    for (u32 i = 0; i < names.size(); ++i) map.emplace(names[i], i);
    for (auto _ : state) {
        u32 found = 0;
        // The key is a ready string of known length, while SndCacheFind is given only a pointer to
        // the characters.
        for (const std::u16string& n : names) found += map.find(n) != map.end();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_UnorderedMapLookup)->Unit(benchmark::kMicrosecond);

void BM_SndUpdateEnvelopes(benchmark::State& state) {
    if (!Start()) {
        state.SkipWithError("no sound file");
        Stop();
        return;
    }
    std::vector<HSound> sounds;
    const u32 category = SndCategoryIdOfName(u"bench");
    // The voice queue counts a new sound before it starts: 255 looping sounds fill it.
    for (u32 i = 0; i + 1 < Voiced(); ++i) {
        SndParams p;
        p.flags = SND_FLAG_LOOP | SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_CATEGORY;
        p.category = category;
        p.volumeEnvelope.points.Push({-10000, 0});
        // The second point stands at 2147483647. In steps of 16 that is about 134 million updates
        // away, so the envelopes are still running when the timing ends.
        p.volumeEnvelope.points.Push({0, 0x7FFFFFFF});
        sounds.push_back(SndCreate(SoundFile().c_str(), &p));
    }
    for (auto _ : state) Step(16);
    CloseAll(sounds);
    Stop();
}
BENCHMARK(BM_SndUpdateEnvelopes)->Unit(benchmark::kMicrosecond);

}  // namespace
