// The software mixer at full load: 128 looping voices, half of them placed in 3-D, every one at a
// rate other than the output's, rendered in the sink's 10 ms periods for 60 s of output (goal: at
// most 1.2 s of one core). The allocations counter must stay 0: nothing is allocated per period.
// Beside it, the same 128 sources rendered by OpenAL Soft on a loopback device, where that library
// is installed. QZ_BENCH_SMOKE=1 renders a tenth of a second.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "Engine/Sound/Platform/SndMix.h"
#include "bench/BenchAllocCount.h"
#include "Engine/Sound/Platform/SndSink.h"

#if __has_include(<AL/alext.h>) && defined(QZ_HAVE_OPENAL)
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#define QZ_BENCH_OPENAL 1
#endif

namespace {

constexpr u32 VOICES = 128;
// Four rates against the even and odd split of the voices: the mono 3-D ones get 22050 or 48000,
// the stereo ones 32000 or 11025.
constexpr u32 RATES[] = {22050, 32000, 48000, 11025};

bool Smoke() {
    // Only the variable's presence counts, so QZ_BENCH_SMOKE=0 also selects the short run.
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}

u32 OutputFrames() {
    return Smoke() ? SND_MIX_RATE / 10 : SND_MIX_RATE * 60;
}

// One second of a tone per voice: 3-D voices are mono, the others stereo.
SndMixVoice* MakeVoice(SndMix* mix, u32 index) {
    const bool is3d = index % 2 == 0;
    const u32 channels = is3d ? 1 : 2;
    const u32 rate = RATES[index % (sizeof RATES / sizeof RATES[0])];
    // The buffer holds one second of 16-bit samples: 22050 x 1 x 2 = 44100 bytes for voice 0,
    // 32000 x 2 x 2 = 128000 for voice 1.
    SndMixVoice* voice = SndMixVoiceCreate(mix, channels, rate, rate * channels * 2);
    void *p1 = nullptr, *p2 = nullptr;
    u32 n1 = 0, n2 = 0;
    if (SndMixVoiceLock(mix, voice, 0, rate * channels * 2, &p1, &n1, &p2, &n2)) {
        auto* samples = static_cast<i16*>(p1);
        // The pitch is a whole number of hertz, from 200 for voice 0 to 1470 for voice 127, so one
        // second holds whole cycles and loops without a jump.
        const double step = 2.0 * 3.14159265358979 * (200.0 + 10.0 * index) / rate;
        // n1 is in bytes, two to a sample. Dividing i by channels gives both samples of a stereo
        // frame the same value.
        for (u32 i = 0; i < n1 / 2; ++i) samples[i] = static_cast<i16>(8000.0 * std::sin(step * (i / channels)));
        SndMixVoiceUnlock(mix, voice);
    }
    SndMixVoiceSetVolumeMb(mix, voice, -600);
    if (is3d) {
        SndMixVoiceSet3d(mix, voice, true);
        SndMixVoiceSetDistances(mix, voice, 100.0f, 10000.0f);
        // Places the voices on a circle of radius 300 around the listener, between the two
        // distances set above, so that distance affects their level.
        const float angle = static_cast<float>(index) * 0.1f;
        SndMixVoiceSetPosition3d(mix, voice, {std::cos(angle) * 300.0f, std::sin(angle) * 300.0f, 0.0f});
    } else {
        // The product is cast before the subtraction so that the result can be negative. Odd
        // voices run from -9450 (voice 1) to 9450 (voice 127), evenly about the centre.
        SndMixVoiceSetPanMb(mix, voice, static_cast<i32>(index * 150) - 9600);
    }
    SndMixVoicePlay(mix, voice, true);
    return voice;
}

void BM_Mix128Voices(benchmark::State& state) {
    SndMix* mix = SndMixCreate();
    SndMixSetListener(mix, {0, 0, 0}, {0, 1, 0}, {0, 0, -1});
    std::vector<SndMixVoice*> voices;
    for (u32 i = 0; i < VOICES; ++i) voices.push_back(MakeVoice(mix, i));
    // Allocated before the counted section and reused for every period, so it does not show in the
    // allocations counter.
    std::vector<i16> period(SND_SINK_PERIOD_FRAMES * SND_MIX_CHANNELS);
    const u32 frames = OutputFrames();
    u64 allocations = 0;
    u64 periods = 0;
    for (auto _ : state) {
        const u64 before = BenchAllocations();
        // Rounds up to whole periods if frames is not a multiple of the period.
        for (u32 done = 0; done < frames; done += SND_SINK_PERIOD_FRAMES) {
            SndMixRender(mix, period.data(), SND_SINK_PERIOD_FRAMES);
            ++periods;
        }
        allocations += BenchAllocations() - before;
        benchmark::DoNotOptimize(period.data());
    }
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["periods"] = static_cast<double>(periods);
    state.counters["output_s"] = static_cast<double>(frames) / SND_MIX_RATE;
    // The voices are released while the mixer they belong to still exists.
    for (SndMixVoice* v : voices) SndMixVoiceRelease(mix, v);
    SndMixDestroy(mix);
}
// One iteration already renders the whole output, so the counters are totals for a single pass.
BENCHMARK(BM_Mix128Voices)->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef QZ_BENCH_OPENAL
// The same voices as OpenAL sources: one buffer each, inverse distance clamped for the 3-D ones.
ALuint MakeSource(u32 index) {
    // Channels, rate, pitch and position follow the same formulas as MakeVoice; change both
    // together, or the two benchmarks no longer mix the same load.
    const bool is3d = index % 2 == 0;
    const u32 channels = is3d ? 1 : 2;
    const u32 rate = RATES[index % (sizeof RATES / sizeof RATES[0])];
    std::vector<i16> samples(size_t(rate) * channels);
    const double step = 2.0 * 3.14159265358979 * (200.0 + 10.0 * index) / rate;
    for (u32 i = 0; i < samples.size(); ++i) samples[i] = static_cast<i16>(8000.0 * std::sin(step * (i / channels)));
    ALuint buffer = 0;
    ALuint source = 0;
    alGenBuffers(1, &buffer);
    // OpenAL copies the samples, so the local vector may go when the function returns.
    alBufferData(buffer, is3d ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples.data(),
                 static_cast<ALsizei>(samples.size() * 2), static_cast<ALsizei>(rate));
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(source, AL_LOOPING, AL_TRUE);
    alSourcef(source, AL_GAIN, 0.5f);  // -600 mB
    if (is3d) {
        alSourcef(source, AL_REFERENCE_DISTANCE, 100.0f);
        alSourcef(source, AL_MAX_DISTANCE, 10000.0f);
        const float angle = static_cast<float>(index) * 0.1f;
        alSource3f(source, AL_POSITION, std::cos(angle) * 300.0f, std::sin(angle) * 300.0f, 0.0f);
    } else {
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    }
    alSourcePlay(source);
    return source;
}

void BM_OpenAlLoopback128Sources(benchmark::State& state) {
    // The loopback calls belong to an extension, so they are looked up at run time and may be
    // null.
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    ALCdevice* device = open ? open(nullptr) : nullptr;
    if (!device || !render) {
        state.SkipWithError("OpenAL Soft offers no loopback device");
        return;
    }
    // Pairs of name and value, ended by 0. The 64 mono and 64 stereo sources match the even and
    // odd split in MakeSource.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, static_cast<ALCint>(SND_MIX_RATE), ALC_MONO_SOURCES, VOICES / 2,
                                 ALC_STEREO_SOURCES, VOICES / 2, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
    // With reference distance 100 and the default rolloff of 1, a source at 300 gets a gain of 100
    // / (100 + 200) = 1/3.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // The forward vector comes first, then up: the same two directions the mixer's listener is
    // given.
    const ALfloat orientation[] = {0, 1, 0, 0, 0, -1};
    alListenerfv(AL_ORIENTATION, orientation);
    std::vector<ALuint> sources;
    for (u32 i = 0; i < VOICES; ++i) sources.push_back(MakeSource(i));
    std::vector<i16> period(SND_SINK_PERIOD_FRAMES * SND_MIX_CHANNELS);
    const u32 frames = OutputFrames();
    for (auto _ : state) {
        for (u32 done = 0; done < frames; done += SND_SINK_PERIOD_FRAMES)
            render(device, period.data(), static_cast<ALCsizei>(SND_SINK_PERIOD_FRAMES));
        benchmark::DoNotOptimize(period.data());
    }
    state.counters["output_s"] = static_cast<double>(frames) / SND_MIX_RATE;
    for (ALuint s : sources) {
        ALint buffer = 0;
        // The buffer's name is kept only in its source, so it is read before the source goes. The
        // source is deleted first because OpenAL refuses to delete a buffer still attached to one.
        alGetSourcei(s, AL_BUFFER, &buffer);
        alDeleteSources(1, &s);
        const ALuint b = static_cast<ALuint>(buffer);
        alDeleteBuffers(1, &b);
    }
    // The context must not be current when it is destroyed, and it has to go before its device is
    // closed.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
#else
void BM_OpenAlLoopback128Sources(benchmark::State& state) {
    state.SkipWithError("OpenAL Soft is not installed (scripts/setup.sh): no comparison");
    for (auto _ : state) {
    }
}
#endif
BENCHMARK(BM_OpenAlLoopback128Sources)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

