// The device that outputs nothing: sounds keep their play state and positions move with the frames
// that commit the listener, so streams, scripts and music run as on a real device. The decode
// thread creates, releases and locks sounds while the UI task advances them.
#include <atomic>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Sound/SndInternal.h"
#include "Os/OsLock.h"

namespace {

constexpr u32 LOOP_FLAGS = SND_FLAG_LOOP | SND_FLAG_DURATION | SND_FLAG_STREAMED;
constexpr u32 SCRATCH_RESERVE = 4'410'000;  // 25 s of 44.1 kHz 16-bit stereo
constexpr u32 SCRATCH_SLACK = 4096;

struct MuteSound {
    std::atomic<u32> refs;
    MuteSound* prev;
    MuteSound* next;
    SndWaveFormat format;
    u32 flags;
    std::atomic<bool> playing;
    std::atomic<bool> looping;
    u32 size;
    std::atomic<u32> position;
};

MuteSound* Mute(SndDevSound* sound) {
    ASSERT(sound);
    return reinterpret_cast<MuteSound*>(sound);
}

// The silent device's answers and its ignored settings, with sounds that keep time.
class CMuteDevice final : public CSndSilentDevice {
public:
    constexpr CMuteDevice() = default;

    void AddRefSound(SndDevSound* sound) override { Mute(sound)->refs.fetch_add(1); }

    SndDevSound* CreateSound(u32 flags, const SndWaveFormat* format, u32 bytes, const void*) override {
        ASSERT(format);
        MuteSound* s = new MuteSound{};
        s->refs = 1;
        s->format = *format;
        s->flags = flags;
        s->looping = (flags & LOOP_FLAGS) != 0;
        s->size = bytes;
        OsCritSectHold hold(&m_lock);
        s->next = m_first;
        if (m_first) m_first->prev = s;
        m_first = s;
        return reinterpret_cast<SndDevSound*>(s);
    }

    void Shutdown() override { m_scratch.Free(); }

    SndDevSound* DuplicateSound(SndDevSound* master) override {
        AddRefSound(master);
        return master;
    }

    bool GetPlayPosition(SndDevSound* sound, u32* position) override {
        ASSERT(position);
        *position = Mute(sound)->position.load();
        return true;
    }

    bool Initialize() override {
        m_scratch.Reserve(m_scratch.Count() + SCRATCH_RESERVE);
        return true;
    }

    bool LockSound(SndDevSound*, u32, u32 bytes, void** part1, u32* size1, void** part2, u32* size2) override {
        ASSERT(part1 && size1);
        ASSERT(!m_locked.exchange(true));
        if (bytes >= m_scratch.Capacity()) m_scratch.Resize(bytes + SCRATCH_SLACK, m_scratch.Count());
        *part1 = m_scratch.Data();
        *size1 = bytes;
        if (part2) *part2 = nullptr;
        if (size2) *size2 = 0;
        return true;
    }

    void PlaySound(const SndParams*, const SndWaveFormat*, SndDevSound* sound) override {
        MuteSound* s = Mute(sound);
        s->position = 0;
        s->playing = true;
    }

    bool IsSoundPlaying(SndDevSound* sound) override { return Mute(sound)->playing; }

    void ReleaseSound(SndDevSound* sound) override {
        MuteSound* s = Mute(sound);
        OsCritSectHold hold(&m_lock);
        const u32 before = s->refs.fetch_sub(1);
        ASSERT(before != 0);
        if (before != 1) return;
        if (s->prev) s->prev->next = s->next;
        else m_first = s->next;
        if (s->next) s->next->prev = s->prev;
        delete s;
    }

    void PlayToEnd(SndDevSound* sound) override { Mute(sound)->looping = false; }

    // Play time passes only on frames that commit the listener.
    void UpdateListener(const float*, const float*) override {
        const u64 stepMs = SndGetStep();
        OsCritSectHold hold(&m_lock);
        for (MuteSound* s = m_first; s; s = s->next) {
            if (!s->playing) continue;
            const u64 at = s->position + stepMs * s->format.avgBytesPerSec / 1000;
            if (at < s->size) {
                s->position = static_cast<u32>(at);
            } else if (s->looping && s->size) {
                s->position = static_cast<u32>(at % s->size);
            } else {
                // An empty buffer has no last byte: it ends where it starts.
                s->position = s->size ? s->size - 1 : 0;
                s->playing = false;
            }
        }
    }

    void UnlockSound(SndDevSound*, void*, u32, void*, u32) override { ASSERT(m_locked.exchange(false)); }

    u32 ScratchSize() const { return m_scratch.Capacity(); }

private:
    OsCritSect m_lock{PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
    MuteSound* m_first = nullptr;
    Array<u8> m_scratch;
    std::atomic<bool> m_locked{false};
};

constinit CMuteDevice s_mute;

}  // namespace

CSndDevice* SndMuteDevice() {
    return &s_mute;
}

u32 SndMuteScratchSize() {
    return s_mute.ScratchSize();
}
