// Where the mixer's output goes, chosen once from the platform settings (QZ_AUDIO): nowhere (paced
// by the clock), a WAV file of what would be heard, or ALSA opened at run time. A mixer thread
// renders into the sink; tests step the mixer and write to the sink by hand instead.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Sound/Platform/SndMix.h"

struct PlatConfig;
struct SndSink;

inline constexpr u32 SND_SINK_PERIOD_FRAMES = SND_MIX_RATE / 100;  // 10 ms
inline constexpr u32 SND_WAV_HEADER_SIZE = 44;

SndSink* SndSinkOpenNull();
// Null when the file cannot be created.
SndSink* SndSinkOpenWav(const char* path);
// Null when the library or the PCM cannot be opened.
SndSink* SndSinkOpenAlsa(const char* pcm);
// The sink the settings name. An explicit sink that cannot open gives null; the default (ALSA)
// falls back to the null sink with a line in the log.
SndSink* SndSinkOpenConfigured(const PlatConfig* config);
void SndSinkClose(SndSink* sink);

// "Null output", "WAV file", "ALSA <pcm>".
const char* SndSinkName(const SndSink* sink);
// Interleaved stereo frames; a paced sink returns at once and the caller keeps real time.
bool SndSinkWrite(SndSink* sink, const i16* frames, u32 count);
// True when writes return at once, so the mixer thread must wait for the clock itself.
bool SndSinkNeedsPacing(const SndSink* sink);

// Renders `frames` by hand into the sink, a period at a time (tests, instead of the mixer thread).
void SndSinkRenderFrom(SndSink* sink, SndMix* mix, u32 frames);

// The mixer thread: renders a period at a time into the sink until stopped. Null on failure.
struct SndMixThread;
SndMixThread* SndMixThreadStart(SndMix* mix, SndSink* sink);
void SndMixThreadStop(SndMixThread* thread);
