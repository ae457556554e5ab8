/*
 * Mixes 16-bit mono and stereo voices into one interleaved stereo stream. Each voice reads
 * reference-counted samples through its own fixed-point cursor, which sets pitch by its step;
 * duplicates share the samples but nothing else. SndMixRender sums the playing voices into a float
 * buffer chunk by chunk, then rounds and clamps to 16 bits. One lock per mixer guards voices,
 * samples and listener, so setters and rendering can run on different threads. The helpers in the
 * unnamed namespaces take no lock and rely on their caller holding it.
 */
#include "Engine/Sound/Platform/SndMix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Os/OsLock.h"

namespace {

constexpr u32 CHUNK_FRAMES = 1024;  // rendered per pass, so the mix never allocates per period
// One whole frame in the cursor's 32.32 format.
constexpr u64 FRAC_ONE = 1ull << 32;

// Samples shared by a voice and its duplicates, interleaved when stereo. The count changes only
// under the mixer's lock, and the vector keeps its size from creation on.
struct MixData {
    u32 refs;
    std::vector<i16> samples;
};

bool Finite(float v) { return std::isfinite(v); }
float LengthOf(SndMixVec v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

struct SndMixVoice {
    MixData* data;
    u32 channels;
    u32 rate;
    u32 frames;
    u32 frequency;   // 0: the buffer's own rate
    // The high half is the frame index and the low half the fraction: frame 1.5 is 0x180000000.
    u64 cursor;      // frames in 32.32 fixed point
    bool playing;
    bool looping;
    float gain;      // linear volume
    float panLeft;   // pan gains (2-D voices)
    float panRight;
    bool is3d;
    SndMixVec position;
    float minDistance;
    float maxDistance;
    // An open lock: the caller writes a copy, put back at the unlock, so no lock is held between
    // the two calls (the devices hold their own lock around each and would deadlock against it).
    bool locked;
    u32 lockOffset;
    u32 lockBytes;
    std::vector<u8> staging;
};

struct SndMix {
    OsCritSect lock;
    // Held by pointer so a voice's address, which callers keep as their handle, survives growth of
    // the vector.
    std::vector<std::unique_ptr<SndMixVoice>> voices;
    SndMixVec listener{0, 0, 0};
    // Unit vector to the listener's right, or zero when the orientation gives none.
    SndMixVec right{1, 0, 0};
    float rolloff = 1;
    // Left and right sums in 16-bit sample units; kept here because SndMixRender reuses it for
    // each chunk under the lock.
    float accum[CHUNK_FRAMES * SND_MIX_CHANNELS];
};

namespace {

struct Hold {
    explicit Hold(const SndMix* mix) : cs(&const_cast<SndMix*>(mix)->lock) { OsCritSectEnter(cs); }
    ~Hold() { OsCritSectLeave(cs); }
    OsCritSect* cs;
};

// Infinity becomes silence, not full volume, and NaN is caught because clamping would let it
// through.
float Clamp01(float v) { return Finite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// A balance, not an equal-power pan: the near side stays at 1 and only the far side drops. A pan
// of 0.25 gives left 0.75 and right 1.
void BalanceGains(float pan, float* left, float* right) {
    if (!Finite(pan)) {
        *left = *right = 0;
        return;
    }
    pan = std::clamp(pan, -1.0f, 1.0f);
    *left = std::min(1.0f, 1.0f - pan);
    *right = std::min(1.0f, 1.0f + pan);
}

// The gains of one voice for the current listener.
void VoiceGains(const SndMix* mix, const SndMixVoice* v, float* left, float* right) {
    float gain = v->gain;
    float l = v->panLeft;
    float r = v->panRight;
    // For a 3-D voice the stored pan gains are replaced, not combined.
    if (v->is3d) {
        const SndMixVec d{v->position.x - mix->listener.x, v->position.y - mix->listener.y,
                          v->position.z - mix->listener.z};
        const float dist = LengthOf(d);
        gain *= SndMixDistanceGain(dist, v->minDistance, v->maxDistance, mix->rolloff);
        float pan = 0;
        // The share of the direction that points right, from -1 to 1. An offset of (3, 0, 4) with
        // right (1, 0, 0) has distance 5 and pan 0.6, so left 0.4 and right 1. Front and back
        // sound alike. A voice at the listener stays centred, which also avoids dividing by zero.
        if (dist > 0) pan = (d.x * mix->right.x + d.y * mix->right.y + d.z * mix->right.z) / dist;
        BalanceGains(pan, &l, &r);
    }
    if (!Finite(gain)) gain = 0;
    *left = gain * l;
    *right = gain * r;
}

// Source frames advanced per output frame, in 32.32. A voice at half the mix rate steps by
// 0x80000000, half a frame. Widening before the shift keeps the fraction.
u64 StepOf(const SndMixVoice* v) {
    const u32 hz = v->frequency ? v->frequency : v->rate;
    return (static_cast<u64>(hz) << 32) / SND_MIX_RATE;
}

// Adds up to `frames` frames of one voice into the chunk; stops it at the end unless it loops.
void MixVoice(SndMix* mix, SndMixVoice* v, u32 frames) {
    float gl, gr;
    VoiceGains(mix, v, &gl, &gr);
    const u64 step = StepOf(v);
    const u64 end = static_cast<u64>(v->frames) << 32;
    const i16* s = v->data->samples.data();
    const u32 ch = v->channels;
    // While both frames of every step lie inside the buffer, the run needs no end checks.
    const u64 inside = static_cast<u64>(v->frames - 1) << 32;
    constexpr float FRAC_SCALE = 1.0f / static_cast<float>(FRAC_ONE);
    for (u32 i = 0; i < frames;) {
        if (v->cursor < inside) {
            // Rounded up, this counts the steps that still start before the last frame: with 2.5
            // frames left and a step of 1 it is 3, reading at 0, 1 and 2. The cursor may then land
            // past the last frame, which the slower path below handles.
            const u64 run = std::min<u64>((inside - v->cursor + step - 1) / step, frames - i);
            u64 c = v->cursor;
            float* acc = mix->accum + i * 2;
            for (u64 k = 0; k < run; ++k, c += step, acc += 2) {
                const i16* p = s + static_cast<u32>(c >> 32) * ch;
                const float t = static_cast<float>(c & (FRAC_ONE - 1)) * FRAC_SCALE;
                // The index ch - 1 is the right sample in stereo and the same sample again in
                // mono, so both layouts share this code. The next frame lies ch samples further
                // on.
                const float a0 = p[0], b0 = p[ch - 1];
                acc[0] += (a0 + (p[ch] - a0) * t) * gl;
                acc[1] += (b0 + (p[ch + ch - 1] - b0) * t) * gr;
            }
            v->cursor = c;
            i += static_cast<u32>(run);
            continue;
        }
        if (v->cursor >= end) {
            // Found only when another frame is wanted, so a voice that ends exactly with the
            // request still reports playing until the next render. The rewind makes a later play
            // start from the beginning, unlike a stop.
            if (!v->looping) {
                v->playing = false;
                v->cursor = 0;
                return;
            }
            // The remainder keeps the overshoot, so loops do not drift: in a 100-frame buffer,
            // 100.25 becomes 0.25. It also copes with a step longer than the buffer.
            v->cursor %= end;
        }
        const u32 f0 = static_cast<u32>(v->cursor >> 32);
        u32 f1 = f0 + 1;
        const float t = static_cast<float>(v->cursor & (FRAC_ONE - 1)) / static_cast<float>(FRAC_ONE);
        bool haveNext = true;
        // The last frame blends towards frame 0 when looping, for a seamless join, and towards
        // silence otherwise.
        if (f1 >= v->frames) {
            f1 = 0;
            haveNext = v->looping;
        }
        float a0 = s[f0 * ch];
        float b0 = s[f0 * ch + ch - 1];
        float a1 = haveNext ? s[f1 * ch] : 0.0f;
        float b1 = haveNext ? s[f1 * ch + ch - 1] : 0.0f;
        if (t == 0) {
            a1 = a0;
            b1 = b0;
        }
        mix->accum[i * 2] += (a0 + (a1 - a0) * t) * gl;
        mix->accum[i * 2 + 1] += (b0 + (b1 - b0) * t) * gr;
        v->cursor += step;
        ++i;
    }
}

// The caller must already have counted this voice's reference in the data. The voice starts
// stopped at frame 0, at full gain and centred. The mixer owns it; the returned pointer is only a
// handle.
SndMixVoice* NewVoice(SndMix* mix, MixData* data, u32 channels, u32 rate, u32 frames) {
    auto v = std::make_unique<SndMixVoice>();
    v->data = data;
    v->channels = channels;
    v->rate = rate;
    v->frames = frames;
    v->frequency = 0;
    v->cursor = 0;
    v->playing = v->looping = v->is3d = v->locked = false;
    v->gain = v->panLeft = v->panRight = 1;
    v->position = {0, 0, 0};
    v->minDistance = 1;
    v->maxDistance = 1e9f;
    SndMixVoice* raw = v.get();
    mix->voices.push_back(std::move(v));
    return raw;
}

}  // namespace

SndMix* SndMixCreate() {
    SndMix* mix = new SndMix;
    OsCritSectInit(&mix->lock);
    return mix;
}

// Voices go through SndMixVoiceRelease because destroying one does not drop its reference to the
// samples. Nothing may still be rendering, as the lock itself is deleted.
void SndMixDestroy(SndMix* mix) {
    if (!mix) return;
    while (!mix->voices.empty()) SndMixVoiceRelease(mix, mix->voices.back().get());
    OsCritSectDelete(&mix->lock);
    delete mix;
}

SndMixVoice* SndMixVoiceCreate(SndMix* mix, u32 channels, u32 rate, u32 bytes) {
    // The length must be whole frames: 8 bytes of stereo make 2 frames, while 6 are refused.
    if (channels < 1 || channels > 2 || bytes == 0 || bytes % (channels * 2) != 0) return nullptr;
    // The samples start at zero, so an unfilled voice is silent.
    auto* data = new MixData{1, std::vector<i16>(bytes / 2)};
    Hold hold(mix);
    return NewVoice(mix, data, channels, rate, bytes / (channels * 2));
}

// Copies the settings but not the cursor, the playing state or an open lock. Original and copy can
// be released in either order; the samples go with the last one.
SndMixVoice* SndMixVoiceDuplicate(SndMix* mix, SndMixVoice* voice) {
    Hold hold(mix);
    ++voice->data->refs;
    SndMixVoice* copy = NewVoice(mix, voice->data, voice->channels, voice->rate, voice->frames);
    copy->frequency = voice->frequency;
    copy->looping = voice->looping;
    copy->gain = voice->gain;
    copy->panLeft = voice->panLeft;
    copy->panRight = voice->panRight;
    copy->is3d = voice->is3d;
    copy->position = voice->position;
    copy->minDistance = voice->minDistance;
    copy->maxDistance = voice->maxDistance;
    return copy;
}

void SndMixVoiceRelease(SndMix* mix, SndMixVoice* voice) {
    if (!voice) return;
    Hold hold(mix);
    auto it = std::find_if(mix->voices.begin(), mix->voices.end(), [&](const auto& p) { return p.get() == voice; });
    ASSERT(it != mix->voices.end());
    // Done before the erase, which destroys the voice that points to the data. A lock still open
    // is dropped without being written back.
    if (--voice->data->refs == 0) delete voice->data;
    mix->voices.erase(it);
}

u32 SndMixVoiceSize(SndMix* mix, const SndMixVoice* voice) {
    Hold hold(mix);
    return voice->frames * voice->channels * 2;
}

u32 SndMixVoiceBlockAlign(SndMix*, const SndMixVoice* voice) { return voice->channels * 2; }

// Hands out a copy of a range that may wrap past the end. In a 1000-byte buffer, offset 800 with
// 300 bytes gives a first part of 200 and a second of 100 from the start. A second lock on the
// same voice fails until the unlock.
bool SndMixVoiceLock(SndMix* mix, SndMixVoice* voice, u32 offset, u32 bytes, void** part1, u32* size1, void** part2,
                     u32* size2) {
    *part1 = nullptr;
    *size1 = 0;
    if (part2) *part2 = nullptr;
    if (size2) *size2 = 0;
    Hold hold(mix);
    const u32 size = voice->frames * voice->channels * 2;
    // The min keeps the unsigned subtraction from underflowing when the offset lies beyond the
    // buffer.
    const bool wraps = bytes > size - std::min(offset, size);
    if (voice->locked || offset >= size || bytes == 0 || bytes > size || (wraps && (!part2 || !size2))) return false;
    const u8* base = reinterpret_cast<const u8*>(voice->data->samples.data());
    const u32 first = std::min(bytes, size - offset);
    // Filled with the current samples, because the unlock puts back the whole range, including
    // bytes the caller left alone.
    voice->staging.resize(bytes);
    std::memcpy(voice->staging.data(), base + offset, first);
    std::memcpy(voice->staging.data() + first, base, bytes - first);
    voice->locked = true;
    voice->lockOffset = offset;
    voice->lockBytes = bytes;
    *part1 = voice->staging.data();
    *size1 = first;
    if (first < bytes) {
        *part2 = voice->staging.data() + first;
        *size2 = bytes - first;
    }
    return true;
}

// Rendering hears the new samples only from here on. The split is worked out as in the lock, and
// without an open lock nothing happens. The pointers handed out must not be used afterwards.
void SndMixVoiceUnlock(SndMix* mix, SndMixVoice* voice) {
    Hold hold(mix);
    if (!voice->locked) return;
    u8* base = reinterpret_cast<u8*>(voice->data->samples.data());
    const u32 size = voice->frames * voice->channels * 2;
    const u32 first = std::min(voice->lockBytes, size - voice->lockOffset);
    std::memcpy(base + voice->lockOffset, voice->staging.data(), first);
    std::memcpy(base, voice->staging.data() + first, voice->lockBytes - first);
    voice->locked = false;
}

// Leaves the cursor alone, so a stopped voice resumes where it was and a playing one only takes
// the new loop flag.
void SndMixVoicePlay(SndMix* mix, SndMixVoice* voice, bool loop) {
    Hold hold(mix);
    voice->playing = true;
    voice->looping = loop;
}

void SndMixVoiceStop(SndMix* mix, SndMixVoice* voice) {
    Hold hold(mix);
    voice->playing = false;
}

bool SndMixVoiceIsPlaying(SndMix* mix, const SndMixVoice* voice) {
    Hold hold(mix);
    return voice->playing;
}

void SndMixVoiceSetLoop(SndMix* mix, SndMixVoice* voice, bool loop) {
    Hold hold(mix);
    voice->looping = loop;
}

bool SndMixVoiceIsLooping(SndMix* mix, const SndMixVoice* voice) {
    Hold hold(mix);
    return voice->looping;
}

u32 SndMixVoiceGetPosition(SndMix* mix, const SndMixVoice* voice) {
    Hold hold(mix);
    return static_cast<u32>(voice->cursor >> 32) * voice->channels * 2;
}

void SndMixVoiceSetPosition(SndMix* mix, SndMixVoice* voice, u32 bytes) {
    Hold hold(mix);
    // Rounded down to a whole frame, so 10 bytes of stereo select frame 2; a position at or past
    // the end goes to the start.
    const u32 frame = bytes / (voice->channels * 2);
    voice->cursor = static_cast<u64>(frame < voice->frames ? frame : 0) << 32;
}

// Converts hundredths of a decibel to a linear factor: -2000 gives 0.1. Positive values count as
// 0, so a voice is never amplified.
float SndMixGainFromMb(i32 mb) {
    if (mb <= SND_MIX_MB_SILENT) return 0;
    return std::pow(10.0f, static_cast<float>(std::min(mb, 0)) / 2000.0f);
}

// Full volume up to the minimum distance, then falling as min / (min + rolloff * (distance -
// min)): with minimum 2, distance 6 and rolloff 1 it is 2 / 6. Past the maximum the voice is cut
// to silence, and any non-finite input is silent too.
float SndMixDistanceGain(float distance, float minDistance, float maxDistance, float rolloff) {
    if (!Finite(distance) || !Finite(minDistance) || !Finite(maxDistance) || !Finite(rolloff)) return 0;
    if (distance <= minDistance) return 1;
    if (distance > maxDistance) return 0;
    const float denom = minDistance + std::max(rolloff, 0.0f) * (distance - minDistance);
    return denom > 0 ? minDistance / denom : 0;
}

void SndMixVoiceSetVolumeMb(SndMix* mix, SndMixVoice* voice, i32 mb) {
    Hold hold(mix);
    voice->gain = SndMixGainFromMb(mb);
}

void SndMixVoiceSetGain(SndMix* mix, SndMixVoice* voice, float gain) {
    Hold hold(mix);
    voice->gain = Clamp01(gain);
}

// Lowers only the side opposite the pan: 1000 leaves the right at 1 and brings the left to about
// 0.32.
void SndMixVoiceSetPanMb(SndMix* mix, SndMixVoice* voice, i32 pan) {
    Hold hold(mix);
    voice->panLeft = pan > 0 ? SndMixGainFromMb(-pan) : 1.0f;
    voice->panRight = pan < 0 ? SndMixGainFromMb(pan) : 1.0f;
}

void SndMixVoiceSetPanBalance(SndMix* mix, SndMixVoice* voice, float pan) {
    Hold hold(mix);
    BalanceGains(pan, &voice->panLeft, &voice->panRight);
}

void SndMixVoiceSetFrequency(SndMix* mix, SndMixVoice* voice, u32 hz) {
    Hold hold(mix);
    // Zero is kept apart from the clamp because it means the buffer's own rate.
    voice->frequency = hz == 0 ? 0 : std::clamp(hz, SND_MIX_FREQ_MIN, SND_MIX_FREQ_MAX);
}

u32 SndMixVoiceGetFrequency(SndMix* mix, const SndMixVoice* voice) {
    Hold hold(mix);
    return voice->frequency ? voice->frequency : voice->rate;
}

void SndMixVoiceSet3d(SndMix* mix, SndMixVoice* voice, bool enabled) {
    Hold hold(mix);
    voice->is3d = enabled;
}

void SndMixVoiceSetPosition3d(SndMix* mix, SndMixVoice* voice, SndMixVec position) {
    Hold hold(mix);
    voice->position = position;
}

void SndMixVoiceSetDistances(SndMix* mix, SndMixVoice* voice, float minDistance, float maxDistance) {
    Hold hold(mix);
    voice->minDistance = minDistance;
    voice->maxDistance = maxDistance;
}

// Stored unchecked; SndMixDistanceGain treats a negative value as 0 and a non-finite one as
// silence.
void SndMixSetRolloff(SndMix* mix, float rolloff) {
    Hold hold(mix);
    mix->rolloff = rolloff;
}

void SndMixSetListener(SndMix* mix, SndMixVec position, SndMixVec front, SndMixVec top) {
    Hold hold(mix);
    mix->listener = position;
    // Top crossed with front: top (0, 1, 0) and front (0, 0, 1) give right (1, 0, 0). Normalising
    // below lets the inputs have any length. If they are parallel there is no right, and the zero
    // vector centres 3-D voices while distance still applies.
    SndMixVec r{top.y * front.z - top.z * front.y, top.z * front.x - top.x * front.z, top.x * front.y - top.y * front.x};
    const float len = LengthOf(r);
    mix->right = (Finite(len) && len > 0) ? SndMixVec{r.x / len, r.y / len, r.z / len} : SndMixVec{0, 0, 0};
}

// Needs room for two samples per frame in the output. The lock is held throughout, so a setter on
// another thread waits and takes effect with the next call.
void SndMixRender(SndMix* mix, i16* out, u32 frames) {
    Hold hold(mix);
    while (frames > 0) {
        const u32 n = std::min(frames, CHUNK_FRAMES);
        std::fill_n(mix->accum, n * 2, 0.0f);
        for (auto& v : mix->voices)
            if (v->playing) MixVoice(mix, v.get(), n);
        for (u32 i = 0; i < n * 2; ++i) {
            // Clamping after the sum makes loud mixes saturate, 40000 becoming 32767, where a bare
            // cast could not hold the value.
            const float s = std::nearbyint(mix->accum[i]);
            out[i] = static_cast<i16>(Finite(s) ? std::clamp(s, -32768.0f, 32767.0f) : 0.0f);
        }
        out += n * 2;
        frames -= n;
    }
}
