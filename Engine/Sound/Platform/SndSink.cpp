/*
 * Carries rendered 16-bit stereo from the mixer to one of three outputs behind a single sink
 * struct, tagged with its kind. An opener fills the fields its kind needs, and write, pacing and
 * close then work from them. A mixer thread loops over render and write, held to real time either
 * by the clock or by ALSA's blocking writes. The sink has no lock, so one thread at a time may
 * write to it, and the mixer thread must be stopped before the sink or the mixer it borrows is
 * destroyed.
 */
#include "Engine/Sound/Platform/SndSink.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Log.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Thread/OsThread.h"
#include "Os/Platform/Time/OsTime.h"

namespace {

enum SinkKind : u32 { SINK_NULL, SINK_WAV, SINK_ALSA };

// Includes the terminator: snprintf cuts a longer ALSA device name to 95 characters in the
// displayed name, while the open call still gets the full string.
constexpr u32 NAME_CHARS = 96;
// The header's sizes are patched this often, so a killed client leaves a readable file.
constexpr u32 WAV_PATCH_FRAMES = SND_MIX_RATE;
// ALSA's buffer: four 10 ms periods.
constexpr u32 ALSA_LATENCY_US = 40'000;
// The library's own values (its stable interface).
constexpr int ALSA_STREAM_PLAYBACK = 0;
constexpr int ALSA_FORMAT_S16_LE = 2;
constexpr int ALSA_ACCESS_RW_INTERLEAVED = 3;

using AlsaOpen = int (*)(void** pcm, const char* name, int stream, int mode);
using AlsaSetParams = int (*)(void* pcm, int format, int access, unsigned channels, unsigned rate, int resample,
                              unsigned latencyUs);
using AlsaWritei = long (*)(void* pcm, const void* buffer, unsigned long frames);
using AlsaRecover = int (*)(void* pcm, int err, int silent);
using AlsaClose = int (*)(void* pcm);

// Entry points resolved from the library at run time. They stay callable only while lib is loaded,
// so the PCM has to be closed before dlclose.
struct Alsa {
    void* lib = nullptr;
    void* pcm = nullptr;
    AlsaWritei writei = nullptr;
    AlsaRecover recover = nullptr;
    AlsaClose close = nullptr;
};

}  // namespace

// Only a WAV sink has a file and only an ALSA sink has a lib and pcm; closing relies on the others
// being null.
struct SndSink {
    SinkKind kind;
    char name[NAME_CHARS];
    FILE* file = nullptr;
    u32 dataBytes = 0;
    // Frames written since the header was last patched, not bytes.
    u32 sincePatch = 0;
    Alsa alsa;
};

namespace {

void WriteWavHeader(u8* h, u32 dataBytes) {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own 8-byte preamble: 44 - 8 = 36 header bytes plus the samples.
    // One second of sound is 176400 data bytes, giving 176436 here.
    LeWrite32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    LeWrite32(h + 16, 16);
    LeWrite16(h + 20, 1);  // PCM
    LeWrite16(h + 22, SND_MIX_CHANNELS);
    LeWrite32(h + 24, SND_MIX_RATE);
    LeWrite32(h + 28, SND_MIX_RATE * SND_MIX_BLOCK);
    LeWrite16(h + 32, SND_MIX_BLOCK);
    LeWrite16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    LeWrite32(h + 40, dataBytes);
}

void PatchWav(SndSink* sink) {
    u8 h[SND_WAV_HEADER_SIZE];
    WriteWavHeader(h, sink->dataBytes);
    // Remembers the append position; without the seek back, the next samples would overwrite the
    // start of the file.
    const long at = std::ftell(sink->file);
    std::fseek(sink->file, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, sink->file);
    std::fseek(sink->file, at, SEEK_SET);
    // Pushes samples and header out of stdio's buffer, so the sizes on disk don't wait for the
    // close.
    std::fflush(sink->file);
}

template <typename F>
bool Sym(void* lib, const char* name, F* out) {
    *out = reinterpret_cast<F>(dlsym(lib, name));
    return *out != nullptr;
}

}  // namespace

SndSink* SndSinkOpenNull() {
    SndSink* sink = new SndSink{};
    sink->kind = SINK_NULL;
    std::snprintf(sink->name, NAME_CHARS, "Null output");
    return sink;
}

SndSink* SndSinkOpenWav(const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return nullptr;
    u8 h[SND_WAV_HEADER_SIZE];
    // A header with zero sizes reserves the first 44 bytes, so samples can be appended straight
    // after it and the sizes filled in later.
    WriteWavHeader(h, 0);
    if (std::fwrite(h, 1, sizeof h, f) != sizeof h) {
        std::fclose(f);
        return nullptr;
    }
    SndSink* sink = new SndSink{};
    sink->kind = SINK_WAV;
    sink->file = f;
    std::snprintf(sink->name, NAME_CHARS, "WAV file");
    return sink;
}

SndSink* SndSinkOpenAlsa(const char* pcm) {
    const char* device = (pcm && pcm[0]) ? pcm : "default";
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    Alsa a;
    a.lib = lib;
    AlsaOpen open = nullptr;
    AlsaSetParams setParams = nullptr;
    // The short-circuit order matters: the device is opened only once every symbol is found, so a
    // failure in this condition leaves no PCM to close, just the library.
    if (!Sym(lib, "snd_pcm_open", &open) || !Sym(lib, "snd_pcm_set_params", &setParams) ||
        !Sym(lib, "snd_pcm_writei", &a.writei) || !Sym(lib, "snd_pcm_recover", &a.recover) ||
        !Sym(lib, "snd_pcm_close", &a.close) || open(&a.pcm, device, ALSA_STREAM_PLAYBACK, 0) < 0) {
        dlclose(lib);
        return nullptr;
    }
    // The 1 lets ALSA resample in software when the device does not run at 44.1 kHz.
    if (setParams(a.pcm, ALSA_FORMAT_S16_LE, ALSA_ACCESS_RW_INTERLEAVED, SND_MIX_CHANNELS, SND_MIX_RATE, 1,
                  ALSA_LATENCY_US) < 0) {
        a.close(a.pcm);
        dlclose(lib);
        return nullptr;
    }
    SndSink* sink = new SndSink{};
    sink->kind = SINK_ALSA;
    sink->alsa = a;
    std::snprintf(sink->name, NAME_CHARS, "ALSA %s", device);
    return sink;
}

SndSink* SndSinkOpenConfigured(const PlatConfig* config) {
    switch (config->audio) {
        case PLAT_AUDIO_NULL:
            return SndSinkOpenNull();
        case PLAT_AUDIO_WAV:
            return SndSinkOpenWav(config->audioArg);
        case PLAT_AUDIO_ALSA:
            break;
    }
    SndSink* sink = SndSinkOpenAlsa(config->audioArg);
    // An explicitly chosen ALSA output returns its null to the caller; only the default choice
    // goes on to the silent fallback.
    if (sink || config->audioExplicit) return sink;
    LogPrintA(1, "ALSA output could not open; sound goes to the null output");
    return SndSinkOpenNull();
}

void SndSinkClose(SndSink* sink) {
    if (!sink) return;
    if (sink->file) {
        // Writes the final sizes, covering frames added since the last periodic patch.
        PatchWav(sink);
        std::fclose(sink->file);
    }
    if (sink->alsa.pcm) sink->alsa.close(sink->alsa.pcm);
    if (sink->alsa.lib) dlclose(sink->alsa.lib);
    delete sink;
}

const char* SndSinkName(const SndSink* sink) { return sink->name; }

// The ALSA PCM is opened in blocking mode (mode 0), so a full buffer holds the writer back and
// sets the pace.
bool SndSinkNeedsPacing(const SndSink* sink) { return sink->kind != SINK_ALSA; }

bool SndSinkWrite(SndSink* sink, const i16* frames, u32 count) {
    switch (sink->kind) {
        case SINK_NULL:
            return true;
        case SINK_WAV: {
            // Through the shared writer, so the file's byte order never depends on the machine.
            u8 buf[SND_SINK_PERIOD_FRAMES * SND_MIX_BLOCK];
            u32 done = 0;
            while (done < count) {
                // Splits the write to fit the stack buffer: 1000 frames go out as 441, 441 and
                // 118.
                const u32 n = std::min<u32>(count - done, SND_SINK_PERIOD_FRAMES);
                for (u32 i = 0; i < n * SND_MIX_CHANNELS; ++i)
                    LeWrite16(buf + i * 2, static_cast<u16>(frames[done * SND_MIX_CHANNELS + i]));
                if (std::fwrite(buf, 1, n * SND_MIX_BLOCK, sink->file) != n * SND_MIX_BLOCK) return false;
                sink->dataBytes += n * SND_MIX_BLOCK;
                sink->sincePatch += n;
                done += n;
            }
            // With 441-frame periods this is reached on every 100th write, about once a second.
            if (sink->sincePatch >= WAV_PATCH_FRAMES) {
                sink->sincePatch = 0;
                PatchWav(sink);
            }
            return true;
        }
        case SINK_ALSA: {
            u32 done = 0;
            while (done < count) {
                // May accept fewer frames than asked, so the loop resumes after those taken.
                const long n = sink->alsa.writei(sink->alsa.pcm, frames + done * SND_MIX_CHANNELS, count - done);
                if (n < 0) {
                    // Recovers from errors such as an underrun; done has not moved, so the same
                    // frames are tried again. An error that cannot be recovered ends the write.
                    if (sink->alsa.recover(sink->alsa.pcm, static_cast<int>(n), 1) < 0) return false;
                    continue;
                }
                done += static_cast<u32>(n);
            }
            return true;
        }
    }
    return false;
}

struct SndMixThread {
    SndMix* mix;
    SndSink* sink;
    std::atomic<bool> stop{false};
    OsThread* thread = nullptr;
};

namespace {

// Paces against the total frames rendered since the start rather than sleeping a fixed time per
// period, so sleep errors do not add up. A late thread renders without sleeping until it has
// caught up.
u32 MixThreadMain(void* arg) {
    SndMixThread* t = static_cast<SndMixThread*>(arg);
    OsThreadSetName("SndMix");
    i16 period[SND_SINK_PERIOD_FRAMES * SND_MIX_CHANNELS];
    const u64 start = OsTimeGetPerfCounter();
    u64 rendered = 0;
    while (!t->stop.load(std::memory_order_acquire)) {
        if (SndSinkNeedsPacing(t->sink)) {
            // Nanoseconds at which the next period is due: after one period of 441 frames,
            // 10,000,000.
            const u64 due = rendered * 1'000'000'000ull / SND_MIX_RATE;
            const u64 now = OsTimeGetPerfCounter() - start;
            if (now < due) {
                // Rounds up so that less than a millisecond left still sleeps instead of spinning.
                // With 7.4 ms to go it sleeps 8, then checks the stop flag and the clock again.
                OsSleep(static_cast<u32>((due - now) / 1'000'000 + 1));
                continue;
            }
        }
        SndMixRender(t->mix, period, SND_SINK_PERIOD_FRAMES);
        SndSinkWrite(t->sink, period, SND_SINK_PERIOD_FRAMES);
        rendered += SND_SINK_PERIOD_FRAMES;
    }
    return 0;
}

}  // namespace

// Does no pacing of its own, so a null or WAV sink takes the frames as fast as they render. The
// last period may be short.
void SndSinkRenderFrom(SndSink* sink, SndMix* mix, u32 frames) {
    i16 period[SND_SINK_PERIOD_FRAMES * SND_MIX_CHANNELS];
    while (frames > 0) {
        const u32 n = frames < SND_SINK_PERIOD_FRAMES ? frames : SND_SINK_PERIOD_FRAMES;
        SndMixRender(mix, period, n);
        SndSinkWrite(sink, period, n);
        frames -= n;
    }
}

SndMixThread* SndMixThreadStart(SndMix* mix, SndSink* sink) {
    SndMixThread* t = new SndMixThread;
    t->mix = mix;
    t->sink = sink;
    // The mix and sink are set first because the new thread may read them at once.
    t->thread = OsThreadCreate(MixThreadMain, t, false);
    if (!t->thread) {
        delete t;
        return nullptr;
    }
    return t;
}

void SndMixThreadStop(SndMixThread* t) {
    if (!t) return;
    t->stop.store(true, std::memory_order_release);
    // The thread finishes its current sleep or write before it sees the flag. It reads t until it
    // exits, so t can be deleted only after this wait.
    OsThreadWait(t->thread, OS_WAIT_INFINITE);
    OsThreadClose(t->thread);
    delete t;
}
