// The level filter against a plain absolute-peak loop over the same samples, the wake-up of the
// idle decode thread by a queued task against a bare condition-variable wake-up, and the frame
// layer of the decoder over a minute of 128 kbit/s stereo frames, and whole decoding of a minute of
// lame-made 128 kbit/s stereo against libmpg123's portable and default decoders where they are
// installed (QZ_BENCH_SMOKE=1: two seconds), and the same for each kind of file lame makes: CBR 32
// to 320 kbit/s, VBR, joint and plain stereo, mono, MPEG-1, MPEG-2 and MPEG-2.5 rates.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchSmoke.h"
#include "Engine/Sound/SndInternal.h"
#include "Engine/Sound/SndMp3.h"
#include "Tools/ContentKit/KitLame.h"

#if __has_include(<mpg123.h>) && defined(QZ_HAVE_MPG123)
#include <mpg123.h>
// The header alone does not switch the comparison on; the build must define QZ_HAVE_MPG123 too.
// Otherwise stubs with the same names are compiled.
#define QZ_BENCH_MPG123 1
#endif

namespace {

// Counts 16-bit values, not bytes: 65,536 values fill 131,072 bytes, hence SAMPLES * 2 where the
// filter is given the buffer.
constexpr u32 SAMPLES = 1 << 16;

// The seed is fixed, so the filter and the plain loop get identical samples. The upper 16 bits of
// the generator are used because its low bits repeat after short cycles.
std::vector<i16> Noise() {
    std::vector<i16> samples(SAMPLES);
    u32 x = 12345;
    for (i16& s : samples) {
        x = x * 1103515245 + 12345;
        s = static_cast<i16>(x >> 16);
    }
    return samples;
}

void BM_LevelFilter(benchmark::State& state) {
    const std::vector<i16> samples = Noise();
    SndFilter* filter = SndFilterCreate(nullptr);
    // The numbers have to agree with each other: 2 channels of 16 bits make 4 bytes a frame, and
    // 44100 x 4 = 176400 bytes a second.
    const SndWaveFormat format{1, 2, 44100, 176400, 4, 16, 0};
    filter->Initialize(&format, 1 << 16);
    for (auto _ : state) SndFilterChainProcess(filter, samples.data(), SAMPLES * 2);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * SAMPLES);
    SndFilterChainRelease(filter);
}
BENCHMARK(BM_LevelFilter);

void BM_PlainPeak(benchmark::State& state) {
    const std::vector<i16> samples = Noise();
    for (auto _ : state) {
        float peak = 0;
        // Widening to float before fabs gives -32768 its magnitude of 32768, which i16 cannot
        // hold.
        for (i16 s : samples) peak = std::max(peak, std::fabs(static_cast<float>(s)));
        // The peak is not read otherwise, so without this the compiler could drop the whole loop.
        benchmark::DoNotOptimize(peak);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * SAMPLES);
}
BENCHMARK(BM_PlainPeak);

// Counts its one Step. The benchmark waits until the counter equals the number of tasks queued, so
// a task stepped twice could push the counter past that number and leave the wait spinning.
class WakeTask final : public SndTask {
public:
    explicit WakeTask(std::atomic<u32>* ran) : m_ran(ran) {}
    bool Step() override {
        m_ran->fetch_add(1, std::memory_order_release);
        return false;
    }
    u32 Interval() override { return 0; }

private:
    // Borrowed from the benchmark's stack, so the counter has to outlive the queued tasks;
    // SndShutdown runs before it goes out of scope.
    std::atomic<u32>* m_ran;
};

void BM_DecodeThreadWake(benchmark::State& state) {
    SndSetDevice(SND_DEVICE_MUTE);
    SndInitialize(7);
    std::atomic<u32> ran{0};
    u32 expected = 0;
    for (auto _ : state) {
        SndThreadQueue(new WakeTask(&ran));
        ++expected;
        // One task is in flight at a time, and this thread spins instead of sleeping, so that its
        // own wake-up is not added to the decode thread's.
        while (ran.load(std::memory_order_acquire) != expected) {
        }
    }
    SndShutdown();
}
BENCHMARK(BM_DecodeThreadWake)->UseRealTime();

void BM_ConditionWake(benchmark::State& state) {
    std::mutex lock;
    std::condition_variable wake;
    u32 requested = 0;
    std::atomic<u32> done{0};
    bool stop = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            // The predicate covers spurious wake-ups and a request made before the worker sleeps.
            // After the first request, requested is 1 and done is 0, so the wait ends; done then
            // becomes 1 and the next wait sleeps.
            wake.wait(hold, [&] { return stop || requested != done.load(); });
            if (stop) return;
            done.fetch_add(1, std::memory_order_release);
        }
    });
    for (auto _ : state) {
        u32 want;
        {
            std::lock_guard<std::mutex> hold(lock);
            want = ++requested;
        }
        // Notifying after the lock is released spares the worker from waking only to block on the
        // mutex.
        wake.notify_one();
        while (done.load(std::memory_order_acquire) != want) {
        }
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        // Set under the lock, or the worker could test the predicate, miss the change and sleep
        // through the notification, and join would never return.
        stop = true;
    }
    wake.notify_one();
    worker.join();
}
BENCHMARK(BM_ConditionWake)->UseRealTime();

// A minute of 44.1 kHz stereo at 128 kbit/s: 2,297 frames.
void BM_Mp3FrameLayer(benchmark::State& state) {
    Mp3Initialize();
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, stereo: 417-byte frames.
    constexpr u32 FRAME = 417;
    // A Layer III frame at this rate holds 1152 samples per channel, so 2297 x 1152 / 44100 is
    // just over 60 s. Its length is 144 x 128000 / 44100 = 417.96, cut to 417 bytes without
    // padding.
    std::vector<u8> file(2297 * FRAME);
    for (size_t at = 0; at < file.size(); at += FRAME) {
        // The fourth header byte stays 0, which selects plain stereo, and the zeroed side
        // information announces no Huffman data, so the frames are valid to parse but carry no
        // coded spectrum.
        file[at] = 0xFF;
        file[at + 1] = 0xFB;
        file[at + 2] = 0x90;
    }
    auto decoder = std::make_unique<Mp3Decoder>();
    // Room for the largest output of every frame, since at and free are not reset between the
    // frames of a pass.
    std::vector<u8> out(2297 * MP3_MAX_FRAME_OUTPUT);
    for (auto _ : state) {
        Mp3Open(decoder.get(), file.data(), u32(file.size()), nullptr);
        u8* at = out.data();
        u32 free = u32(out.size());
        while (Mp3DecodeFrame(decoder.get(), &at, &free) > 0) {
        }
        benchmark::DoNotOptimize(at);
    }
}
BENCHMARK(BM_Mp3FrameLayer)->UseRealTime();

}  // namespace

namespace {

// Tones and a little noise in both channels, encoded once per run; empty without lame.
const std::vector<u8>& LameFile() {
    // The first call does the encoding. Callers fetch the file before their timed loop, so it is
    // not measured.
    static const std::vector<u8> file = [] {
        const u32 seconds = std::getenv("QZ_BENCH_SMOKE") ? 2 : 60;
        std::vector<i16> pcm(size_t(44100) * seconds * 2);
        u32 noise = 1;
        for (size_t i = 0; i < pcm.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            // Samples are interleaved, so i / 2 is the frame and i % 2 the channel: 660 Hz in the
            // first, 440 Hz in the second.
            const double t = double(i / 2) / 44100;
            // The shifted noise lies in 0 to 4095, which becomes -0.03 to about 0.0325. With the
            // tone the peak is about 0.333, so the cast to i16 cannot overflow.
            const double v = 0.3 * std::sin(2 * M_PI * (i % 2 ? 440.0 : 660.0) * t) + double(noise >> 20) / 65536.0 - 0.03;
            pcm[i] = static_cast<i16>(v * 32767);
        }
        std::string dir = (std::filesystem::temp_directory_path() / "qz-bench-mp3-XXXXXX").string();
        std::vector<u8> mp3;
        // mkdtemp replaces the X's in place, so dir must be writable and afterwards names the new
        // directory. If it fails, mp3 stays empty and the callers skip.
        if (mkdtemp(dir.data())) {
            SndLameEncode(pcm, 44100, 2, {"-m", "j", "-b", "128"}, dir, &mp3);
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
        return mp3;
    }();
    return file;
}

void BM_Mp3DecodeMinute(benchmark::State& state) {
    const std::vector<u8>& file = LameFile();
    if (file.empty()) {
        state.SkipWithError("lame is not installed (scripts/setup.sh)");
        return;
    }
    Mp3Initialize();
    auto decoder = std::make_unique<Mp3Decoder>();
    std::vector<u8> out(MP3_MAX_FRAME_OUTPUT);
    for (auto _ : state) {
        Mp3Open(decoder.get(), file.data(), u32(file.size()), nullptr);
        for (;;) {
            // Reset for every frame, so a buffer for one frame's output is enough however long the
            // file is.
            u8* at = out.data();
            u32 free = u32(out.size());
            // A result other than 1 ends the pass only if Mp3FoundFrame is false as well; after a
            // frame that was found, decoding goes on.
            if (Mp3DecodeFrame(decoder.get(), &at, &free) != 1 && !Mp3FoundFrame(decoder.get())) break;
            benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_Mp3DecodeMinute)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QZ_BENCH_MPG123
// A null decoderName leaves the choice of decoder to the library. The handle is made and deleted
// inside the timed loop, so its set-up counts in each pass.
void DecodeWithMpg123(benchmark::State& state, const char* decoderName) {
    const std::vector<u8>& file = LameFile();
    if (file.empty()) {
        state.SkipWithError("lame is not installed (scripts/setup.sh)");
        return;
    }
    mpg123_init();
    std::vector<unsigned char> out(1 << 16);
    for (auto _ : state) {
        int err = 0;
        mpg123_handle* h = mpg123_new(decoderName, &err);
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        mpg123_open_feed(h);
        // The whole file is fed at once; when it is used up, mpg123_read asks for more data, and
        // that result ends the loop.
        mpg123_feed(h, file.data(), file.size());
        for (;;) {
            size_t done = 0;
            const int r = mpg123_read(h, out.data(), out.size(), &done);
            // MPG123_NEW_FORMAT only announces the stream's format before its audio, so it must
            // not be taken for the end.
            if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
        }
        mpg123_delete(h);
    }
}
void BM_Mpg123GenericMinute(benchmark::State& state) {
    DecodeWithMpg123(state, "generic");
}
void BM_Mpg123DefaultMinute(benchmark::State& state) {
    DecodeWithMpg123(state, nullptr);
}
#else
void BM_Mpg123GenericMinute(benchmark::State& state) {
    // After SkipWithError the range loop runs no iterations, so the benchmark keeps its name in
    // the results and reports why it has no time.
    state.SkipWithError("libmpg123 is not installed (scripts/setup.sh): no comparison");
    for (auto _ : state) {
    }
}
void BM_Mpg123DefaultMinute(benchmark::State& state) {
    BM_Mpg123GenericMinute(state);
}
#endif
BENCHMARK(BM_Mpg123GenericMinute)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mpg123DefaultMinute)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

namespace {

// One kind of file: twenty seconds of a chord, a slow sweep and a little noise, both channels
// different so that joint stereo has a side to code.
struct FileKind {
    const char* name;
    // Rate of the samples given to lame, which also decides the MPEG version: 32000 and above is
    // MPEG-1, 22050 and 24000 are MPEG-2, 11025 is MPEG-2.5.
    u32 rate;
    u32 channels;
    std::vector<std::string> options;
};

// Where --resample is given, it repeats the row's rate in kHz, so that lame does not pick a lower
// rate to suit a low bit rate. Keep the two in step.
const FileKind FILE_KINDS[] = {
    {"Mpeg1Mono32k", 44100, 1, {"-b", "32", "--resample", "44.1"}},
    {"Mpeg1Mono96k", 44100, 1, {"-b", "96"}},
    {"Mpeg1Joint128k", 44100, 2, {"-m", "j", "-b", "128"}},
    {"Mpeg1Stereo192k", 48000, 2, {"-m", "s", "-b", "192"}},
    {"Mpeg1Stereo320k", 44100, 2, {"-m", "s", "-b", "320"}},
    {"Mpeg1JointVbr2", 44100, 2, {"-m", "j", "-V", "2"}},
    {"Mpeg1JointVbr6", 32000, 2, {"-m", "j", "-V", "6", "--resample", "32"}},
    {"Mpeg2Joint64k", 22050, 2, {"-m", "j", "-b", "64"}},
    {"Mpeg2Mono32k", 24000, 1, {"-b", "32", "--resample", "24"}},
    {"Mpeg25Mono16k", 11025, 1, {"-b", "16", "--resample", "11.025"}},
};
constexpr u32 KIND_COUNT = sizeof FILE_KINDS / sizeof FILE_KINDS[0];

std::vector<u8> EncodeKind(const FileKind& kind) {
    const u32 seconds = bench::SmokeOr(1u, 20u);
    const u32 frames = kind.rate * seconds;
    std::vector<i16> pcm(size_t(frames) * kind.channels);
    u32 noise = 7;
    for (u32 i = 0; i < frames; ++i) {
        const double t = double(i) / kind.rate;
        for (u32 c = 0; c < kind.channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            // The phase is sweep * t, so the pitch heard rises twice as fast as sweep does: in 20
            // s the first channel goes from 200 to 1800 Hz, the second to 1960 Hz.
            const double sweep = 200.0 + 40.0 * t * (c ? 1.1 : 1.0);
            // The amplitudes add up to at most 0.2 + 0.15 + 0.15 + 0.03 = 0.53, well inside the
            // i16 range after scaling.
            const double v = 0.2 * std::sin(2 * M_PI * (c ? 330.0 : 262.0) * t) + 0.15 * std::sin(2 * M_PI * 392.0 * t) +
                             0.15 * std::sin(2 * M_PI * sweep * t) + (double(noise >> 20) / 4096.0 - 0.5) * 0.06;
            pcm[size_t(i) * kind.channels + c] = static_cast<i16>(v * 32767);
        }
    }
    std::string dir = (std::filesystem::temp_directory_path() / "qz-bench-mp3-XXXXXX").string();
    std::vector<u8> mp3;
    if (mkdtemp(dir.data())) {
        SndLameEncode(pcm, kind.rate, kind.channels, kind.options, dir, &mp3);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    return mp3;
}

// Encoded on first use, so that a filter that leaves out a kind does not encode it.
const std::vector<u8>& KindFile(u32 index) {
    static std::vector<u8> files[KIND_COUNT];
    static std::once_flag once[KIND_COUNT];
    // Each kind has its own flag and is filled once, so the returned reference stays valid and
    // unchanged. The index is not checked and must be below KIND_COUNT.
    std::call_once(once[index], [index] { files[index] = EncodeKind(FILE_KINDS[index]); });
    return files[index];
}

void BM_Mp3DecodeKind(benchmark::State& state, u32 index) {
    const std::vector<u8>& file = KindFile(index);
    if (file.empty()) {
        state.SkipWithError("lame is not installed (scripts/setup.sh)");
        return;
    }
    Mp3Initialize();
    auto decoder = std::make_unique<Mp3Decoder>();
    std::vector<u8> out(MP3_MAX_FRAME_OUTPUT);
    for (auto _ : state) {
        Mp3Open(decoder.get(), file.data(), u32(file.size()), nullptr);
        for (;;) {
            u8* at = out.data();
            u32 free = u32(out.size());
            if (Mp3DecodeFrame(decoder.get(), &at, &free) != 1 && !Mp3FoundFrame(decoder.get())) break;
            benchmark::DoNotOptimize(out.data());
        }
    }
}

#ifdef QZ_BENCH_MPG123
void BM_Mpg123DefaultKind(benchmark::State& state, u32 index) {
    const std::vector<u8>& file = KindFile(index);
    if (file.empty()) {
        state.SkipWithError("lame is not installed (scripts/setup.sh)");
        return;
    }
    mpg123_init();
    std::vector<unsigned char> out(1 << 16);
    for (auto _ : state) {
        int err = 0;
        mpg123_handle* h = mpg123_new(nullptr, &err);
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        mpg123_open_feed(h);
        mpg123_feed(h, file.data(), file.size());
        for (;;) {
            size_t done = 0;
            const int r = mpg123_read(h, out.data(), out.size(), &done);
            if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
        }
        mpg123_delete(h);
    }
}
#else
// Takes the unused index so that the registration below compiles with or without the library.
void BM_Mpg123DefaultKind(benchmark::State& state, u32) {
    state.SkipWithError("libmpg123 is not installed (scripts/setup.sh): no comparison");
    for (auto _ : state) {
    }
}
#endif

// Each kind's pair side by side: ours, then the library's default decoder.
[[maybe_unused]] const bool s_kindsRegistered = [] {
    for (u32 i = 0; i < KIND_COUNT; ++i) {
        const std::string name = FILE_KINDS[i].name;
        benchmark::RegisterBenchmark(("BM_Mp3Decode/" + name).c_str(), BM_Mp3DecodeKind, i)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_Mpg123Default/" + name).c_str(), BM_Mpg123DefaultKind, i)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace
