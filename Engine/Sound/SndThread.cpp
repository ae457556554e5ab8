// The decode thread: decoding, streaming and fading run as tasks here so that the UI task never
// waits for them. One lock guards the task queue and the finished list; it is never held while a
// task steps.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Sound/SndInternal.h"
#include "Engine/Sound/SndMp3.h"
#include "Os/ExeThread.h"
#include "Os/OsEvent.h"
#include "Os/OsLock.h"

// What an HDecodeTask refers to: the task while it lives.
class CDecodeTaskHandle : public HandleObject {
public:
    ~CDecodeTaskHandle() override;
    SndTask* m_task = nullptr;  // guarded by the thread's lock
};

namespace {

// Minimum time between two reaps, in the units of SndClockNow. The intervals below are instead
// upper bounds on the decode thread's sleep, because Pass returns the smallest one among the tasks
// still running.
constexpr u32 REAP_INTERVAL_MS = 166;
constexpr u32 FADE_INTERVAL_MS = 50;
constexpr u32 DECODE_INTERVAL_MS = 1;
constexpr u32 STREAM_INTERVAL_MS = 166;
constexpr u32 STREAM_RING_CHUNKS = 152;
constexpr u32 STREAM_SAFETY_BYTES = 32;  // kept between what is written and what plays
constexpr u32 PLUGIN_RING_MS = 4000;
// One refill step of a plugin ring is a hundredth of it, so 4000 ms / 100 = 40 ms of sound.
constexpr u32 PLUGIN_CHUNKS = 100;

// The sentinel and the pass marker are tasks that never step.
class ListNode final : public SndTask {
public:
    // The walks in Pass, DestroyList and SndThreadReap stop at a head or step past the marker, so
    // neither is ever asked to do work.
    bool Step() override { return false; }
    u32 Interval() override { return SND_THREAD_WAIT_FOREVER; }
};

// Works for whichever list holds the task, since each list is a ring through its head and no link
// is null while a task is in one. The task's own links are cleared, so it must be inserted again
// before it is unlinked again.
void Unlink(SndTask* t) {
    t->m_prev->m_next = t->m_next;
    t->m_next->m_prev = t->m_prev;
    t->m_prev = t->m_next = nullptr;
}
// Passing head.m_prev as the place appends to the tail; passing the head itself puts the task in
// front.
void InsertAfter(SndTask* where, SndTask* t) {
    t->m_prev = where;
    t->m_next = where->m_next;
    where->m_next->m_prev = t;
    where->m_next = t;
}

OsCritSect s_lock;
std::atomic<bool> s_lockReady{false};
ListNode s_queueHead;
ListNode s_finishedHead;
OsEvent* s_event = nullptr;
OsThread* s_thread = nullptr;
// Besides keeping ThreadBody going, this decides whether a task's destructor may run its callback.
std::atomic<bool> s_running{false};
std::atomic<u32> s_decodeTasks{0};
std::atomic<u32> s_passes{0};
u32 s_lastReap = 0;
bool s_reapedOnce = false;

// Every public entry that touches the lists calls this first, so tasks can be queued before
// SndThreadStart. The flag is stored last, so a thread that sees it set also sees a ready lock and
// two empty rings.
void EnsureLock() {
    if (s_lockReady.load(std::memory_order_acquire)) return;
    OsCritSectInit(&s_lock);
    s_queueHead.m_prev = s_queueHead.m_next = &s_queueHead;
    s_finishedHead.m_prev = s_finishedHead.m_next = &s_finishedHead;
    s_lockReady.store(true, std::memory_order_release);
}

CSndDevice* Device() {
    return SndGetDevice();
}

// A task over a file's data holds a duplicate of the file's handle, so the data stays valid, and a
// reference to the filter it feeds.
HandleRecord* HoldSource(SndTask* task, HandleRecord* file, u32 flags, SndFilter* filter) {
    // The references taken here are given back in two places: the derived destructor closes the
    // duplicate handle, and SndTask's destructor releases the filter.
    task->m_flags = flags;
    task->m_filter = filter;
    if (filter) SndFilterChainAddRef(filter);
    return file ? HandleDuplicate(file) : nullptr;
}

// Steps every queued task once and returns how long the thread may sleep, or the wait-forever
// value if no task is left running. The marker holds the place in the queue while the lock is
// dropped for Step. Other threads only append at the tail and only this thread unlinks queued
// tasks, so the stepped task stays linked meanwhile. A task appended during the pass is still
// reached in it.
u32 Pass() {
    ListNode marker;
    u32 result = SND_THREAD_WAIT_FOREVER;
    OsCritSectEnter(&s_lock);
    InsertAfter(&s_queueHead, &marker);
    while (marker.m_next != &s_queueHead) {
        SndTask* task = marker.m_next;
        OsCritSectLeave(&s_lock);
        const bool more = task->Step();
        // Asked before the lock is taken again, and only of a task that goes on; a finished one
        // must not shorten the sleep.
        const u32 interval = more ? task->Interval() : 0;
        OsCritSectEnter(&s_lock);
        if (more) {
            // The marker hops over the task that goes on. In the other branch the task itself is
            // taken out, which already leaves the marker in front of the next one.
            Unlink(&marker);
            InsertAfter(task, &marker);
            result = std::min(result, interval);
        } else {
            Unlink(task);
            // Finished tasks are not deleted here. SndThreadReap does that on the caller's side,
            // so destructors and callbacks do not run on the decode thread.
            InsertAfter(s_finishedHead.m_prev, task);
        }
    }
    Unlink(&marker);
    OsCritSectLeave(&s_lock);
    s_passes.fetch_add(1, std::memory_order_relaxed);
    return result;
}

// The first wait has no timeout, so nothing is stepped until the event is set. After that the last
// pass sets the timeout: with a fade (50) and a decode (1) both queued, the thread wakes after 1
// ms and steps both.
u32 ThreadBody(ExeThreadRecord*) {
    u32 timeout = SND_THREAD_WAIT_FOREVER;
    for (;;) {
        OsEventWait(s_event, timeout);
        if (!s_running.load(std::memory_order_acquire)) break;
        CSndDevice* device = Device();
        // A failed device ends the thread for good. Tasks still queued then stay where they are
        // until SndThreadStop deletes them.
        if (device && device->HasFailed()) break;
        timeout = Pass();
    }
    return 0;
}

// Unlinks before deleting, so the list is whole whenever a destructor runs. It takes no lock
// itself: the callers pass either a private list or lists whose thread has already ended.
void DestroyList(SndTask* head) {
    while (head->m_next != head) {
        SndTask* t = head->m_next;
        Unlink(t);
        delete t;
    }
}

// A sound with a set duration counts as looping too, so its stream starts over at the end of the
// data just as a looped one does.
bool IsLooping(u32 flags) {
    return (flags & (SND_FLAG_LOOP | SND_FLAG_DURATION)) != 0;
}

// ---- Fade ------------------------------------------------------------------------------------------

class FadeTask final : public SndTask {
public:
    // The fade holds its own reference to the sound, which SndTask's destructor releases, so the
    // sound outlives its other users until the fade has been reaped. The clock starts here and not
    // at the first step.
    FadeTask(SndDevSound* sound, u32 timeMs, i32 level) : m_start(SndClockNow()), m_time(timeMs), m_level(level) {
        m_sound = sound;
        Device()->AddRefSound(sound);
    }
    bool Step() override {
        float gain = 0.0f;
        // The unsigned difference read as signed stays right when the clock wraps. With a time of
        // 200, the gain is 0.75 after 50 and 0 after 200; later values go negative and are clamped
        // to 0.
        if (m_time) gain = 1.0f - static_cast<float>(static_cast<i32>(SndClockNow() - m_start)) / static_cast<float>(m_time);
        gain = std::clamp(gain, 0.0f, 1.0f);
        Device()->SetSoundVolume(m_sound, SndLinearToMb(gain) + m_level);
        // The step that reaches zero has already set that volume, so the fade ends silent. A time
        // of 0 gets there in its first step.
        return gain != 0.0f;
    }
    u32 Interval() override { return FADE_INTERVAL_MS; }

private:
    u32 m_start;
    u32 m_time;
    i32 m_level;
};

// ---- Whole-file decode -----------------------------------------------------------------------------

// The optional header of trim counts before the MPEG data.
struct AmpHeader {
    u32 leading = 0;
    u32 trailing = 0;
    bool present = false;
};
// Reads the 3-byte tag and two little-endian counts at offsets 3 and 7. Data that is too short or
// has no tag gives zero counts and present = false, and is then taken as plain MPEG data from its
// first byte.
AmpHeader ReadAmp(const u8* data, u32 size) {
    AmpHeader amp;
    if (size >= SND_AMP_HEADER_BYTES && std::memcmp(data, "AMP", 3) == 0) {
        amp.leading = LeRead32(data + 3);
        amp.trailing = LeRead32(data + 7);
        amp.present = true;
    }
    return amp;
}

class DecodeTask final : public SndTask {
public:
    // Runs on the creating thread: the header is read and the decoder opened before the task is
    // queued. If opening fails the task is queued all the same; its first step then finishes with
    // no bytes and no sound, which is how the poller learns of it.
    DecodeTask(HandleRecord* file, const void* data, u32 size, u32 flags, SndFilter* filter) {
        m_file = HoldSource(this, file, flags, filter);
        const u8* bytes = static_cast<const u8*>(data);
        m_amp = ReadAmp(bytes, size);
        if (m_amp.present) {
            bytes += SND_AMP_HEADER_BYTES;
            size -= SND_AMP_HEADER_BYTES;
        }
        m_opened = Mp3Open(&m_decoder, bytes, size, &m_format) != 0;
        m_output.reserve(std::min(size, SND_DECODE_OUTPUT_CAP));
        if (m_opened && filter) filter->Initialize(&m_format, size);
        s_decodeTasks.fetch_add(1, std::memory_order_relaxed);
    }
    ~DecodeTask() override {
        // The count falls when the task is destroyed, not when decoding ends, so
        // SndThreadGetTaskCount includes finished tasks that have not been reaped.
        s_decodeTasks.fetch_sub(1, std::memory_order_relaxed);
        if (m_file) HandleClose(m_file);
    }
    bool Step() override {
        // Several frames are decoded per pass to cut the number of wake-ups. At least one is
        // forced, since with a setting of 0 the task would stay queued forever without progress.
        const u32 steps = std::max<u32>(SndGetDecodeSteps(), 1);
        for (u32 i = 0; i < steps; ++i)
            if (!DecodeFrame()) return Finish();
        return true;
    }
    u32 Interval() override { return DECODE_INTERVAL_MS; }

    // One frame more; false once decoding has ended (the trim is then applied).
    bool DecodeFrame() {
        if (!m_opened) return false;
        const size_t old = m_output.size();
        // Checked before decoding, with room for the largest frame. Going past the cap throws the
        // whole output away, so Finish makes no sound rather than a cut-off one.
        if (old + MP3_MAX_FRAME_OUTPUT > SND_DECODE_OUTPUT_CAP) {
            LogPrintA(2, "Sound decode exceeds %u bytes", SND_DECODE_OUTPUT_CAP);
            m_output.clear();
            m_output.shrink_to_fit();
            return false;
        }
        if (old + MP3_MAX_FRAME_OUTPUT > m_output.capacity()) Grow(old);
        u8 frame[MP3_MAX_FRAME_OUTPUT];
        u8* at = frame;
        u32 free = MP3_MAX_FRAME_OUTPUT;
        // The decoder moves the pointer past what it wrote, so the bytes from frame up to it are
        // the new output, possibly none.
        const int result = Mp3DecodeFrame(&m_decoder, &at, &free);
        m_output.insert(m_output.end(), frame, at);
        // A frame that was found but gave no output does not end the data. Only when neither holds
        // is decoding over and the trim applied, so the trim runs once.
        if (result > 0 || Mp3FoundFrame(&m_decoder)) return true;
        Trim();
        return false;
    }
    const std::vector<u8>& Output() const { return m_output; }
    const SndWaveFormat& Format() const { return m_format; }

private:
    // The output's room is reserved ahead of the decoder, never cleared: frames of a few dozen bytes
    // would otherwise move it many times over. The rate so far foretells the whole, never past the cap.
    void Grow(size_t old) {
        u64 wanted = std::max<u64>(u64(m_output.capacity()) * 2, old + MP3_MAX_FRAME_OUTPUT);
        // Example: 100000 bytes of output after 10000 of 80000 input bytes foretell 100000 * 80000
        // / 10000 = 800000, plus one frame of slack. The product is taken in 64 bits, before the
        // division.
        if (m_decoder.position && m_decoder.size > m_decoder.position)
            wanted = std::max<u64>(wanted, u64(old) * m_decoder.size / m_decoder.position + MP3_MAX_FRAME_OUTPUT);
        // Capping still leaves room for the next frame, because DecodeFrame has already checked
        // that it fits under the cap.
        m_output.reserve(static_cast<size_t>(std::min<u64>(wanted, SND_DECODE_OUTPUT_CAP)));
    }
    // Counts are in sample values; a cut inside a sample frame would swap the channels, so it is
    // rounded down to whole frames.
    void Trim() {
        const u64 align = std::max<u32>(m_format.blockAlign, 1);
        const u64 perSample = m_format.bitsPerSample / 8;
        // Example for 16-bit stereo: 1105 values are 2210 bytes, rounded down to 2208 for a 4-byte
        // sample frame.
        u64 head = static_cast<u64>(m_amp.leading) * perSample / align * align;
        u64 tail = static_cast<u64>(m_amp.trailing) * perSample / align * align;
        const u64 size = m_output.size();
        // Trims that meet or overlap leave nothing, and the subtraction below would wrap if tail
        // were larger than size.
        if (head + tail >= size) {
            m_output.clear();
            return;
        }
        // The tail goes first, while size still matches the vector, and so that erasing the head
        // moves fewer bytes.
        m_output.resize(size - tail);
        m_output.erase(m_output.begin(), m_output.begin() + static_cast<std::ptrdiff_t>(head));
    }
    bool Finish() {
        m_bytes = static_cast<u32>(m_output.size());
        if (m_bytes) {
            m_sound = Device()->CreateSound(m_flags, &m_format, m_bytes, m_output.data());
            SndFilterChainProcess(m_filter, m_output.data(), m_bytes);
        }
        // Published last with release order: SndDecodeTaskPoll reads m_sound, m_bytes and m_format
        // without the lock once it has seen this flag.
        m_done.store(1, std::memory_order_release);
        return false;
    }

    HandleRecord* m_file = nullptr;
    AmpHeader m_amp;
    bool m_opened = false;
    Mp3Decoder m_decoder;
    std::vector<u8> m_output;
};

// ---- Streams ---------------------------------------------------------------------------------------

class StreamTask : public SndTask {
public:
    bool IsStream() const override { return true; }
    u32 Interval() override { return STREAM_INTERVAL_MS; }
    // The first step opens the ring and reports the result; later steps refill it. A failed open
    // ends the task at once.
    bool Step() override {
        if (!m_sound && !m_opened) {
            m_opened = true;
            const bool ok = OpenBuffer();
            m_bytes = m_sound ? m_bufferBytes : 0;
            m_done.store(1, std::memory_order_release);
            return ok;
        }
        // Closing the handle clears m_owner, and that is how a stream is stopped: its next step
        // ends it here. Setting a callback stops it too, and the callback then runs when the task
        // is reaped.
        if (!m_sound || !m_owner.load(std::memory_order_acquire) || m_callback.load(std::memory_order_acquire))
            return false;
        return Refill();
    }

protected:
    // Sets the format, the chunk and the buffer size.
    virtual bool Open() = 0;
    // Fills the region (zeros where the source has nothing); false once the source has ended.
    virtual bool Fill(u8* region, u32 bytes) = 0;

    u32 m_chunk = 0;
    u32 m_bufferBytes = 0;

private:
    bool FillPart(void* part, u32 bytes) {
        // An absent part counts as "more", so a lock that did not wrap is not mistaken for the end
        // of the source.
        if (!part || !bytes) return true;
        const bool more = Fill(static_cast<u8*>(part), bytes);
        SndFilterChainProcess(m_filter, part, bytes);
        return more;
    }
    // The second part is filled only while the source has data; else it is silence.
    void FillParts(void* p1, u32 s1, void* p2, u32 s2) {
        m_more = FillPart(p1, s1);
        if (m_more) {
            m_more = FillPart(p2, s2);
        } else if (p2) {
            std::memset(p2, 0, s2);
        }
    }
    bool OpenBuffer() {
        // Refill divides by the chunk and takes remainders by the buffer size, so a source that
        // gives zero for either is refused.
        if (!Open() || !m_chunk || !m_bufferBytes) return false;
        CSndDevice* device = Device();
        m_sound = device->CreateSound(m_flags, &m_format, m_bufferBytes, nullptr);
        if (!m_sound) return false;
        // Must come before FillParts, which already runs the first data through the filter.
        if (m_filter) m_filter->Initialize(&m_format, m_bufferBytes);
        void* p1 = nullptr;
        void* p2 = nullptr;
        u32 s1 = 0;
        u32 s2 = 0;
        if (!device->LockSound(m_sound, 0, m_bufferBytes, &p1, &s1, &p2, &s2)) {
            device->ReleaseSound(m_sound);
            m_sound = nullptr;
            return false;
        }
        FillParts(p1, s1, p2, s2);
        device->UnlockSound(m_sound, p1, s1, p2, s2);
        // The whole ring has just been filled, so the next write belongs at its start, once
        // playback has moved on from there.
        m_write = 0;
        return true;
    }
    // Writes as many whole chunks as fit behind the play position. Returning true without writing
    // means trying again on the next pass, which also covers a position or lock the device did not
    // give.
    bool Refill() {
        CSndDevice* device = Device();
        u32 play = 0;
        if (!device->GetPlayPosition(m_sound, &play)) return true;
        play %= m_bufferBytes;
        // Equal positions mean a full ring, not an empty one, as they do right after OpenBuffer.
        // The second case is the wrap: play 100, write 900 in a ring of 1000 leaves 200 free.
        const u32 free = play >= m_write ? play - m_write : play + m_bufferBytes - m_write;
        if (free <= m_chunk + STREAM_SAFETY_BYTES) return true;
        // Example: chunk 4608, write 0, play 10000 gives (10000 - 32) / 4608 = 2 chunks, or 9216
        // bytes, and the writer stays short of the play position.
        const u32 bytes = (free - STREAM_SAFETY_BYTES) / m_chunk * m_chunk;
        if (bytes > m_bufferBytes) return true;
        void* p1 = nullptr;
        void* p2 = nullptr;
        u32 s1 = 0;
        u32 s2 = 0;
        if (!device->LockSound(m_sound, m_write, bytes, &p1, &s1, &p2, &s2)) return true;
        FillParts(p1, s1, p2, s2);
        device->UnlockSound(m_sound, p1, s1, p2, s2);
        // After the source ends the ring still repeats, so silence is written over old sound until
        // the write position reaches the ring's end. Only then is the device told to play to the
        // end, and the task finishes.
        if (m_more || m_write + bytes < m_bufferBytes) {
            m_write = (m_write + bytes) % m_bufferBytes;
            return true;
        }
        device->PlayToEnd(m_sound);
        return false;
    }

    bool m_opened = false;
    bool m_more = true;
    u32 m_write = 0;
};

class Mp3StreamTask final : public StreamTask {
public:
    Mp3StreamTask(HandleRecord* file, const void* data, u32 size, u32 flags, SndFilter* filter)
        : m_data(data), m_size(size) {
        m_file = HoldSource(this, file, flags, filter);
    }
    ~Mp3StreamTask() override {
        if (m_file) HandleClose(m_file);
    }

private:
    bool Open() override {
        if (!Mp3Open(&m_decoder, m_data, m_size, &m_format)) return false;
        // Set before OpenBuffer passes m_flags to CreateSound.
        m_flags |= SND_FLAG_STREAMED;
        m_chunk = Mp3FrameBytes(m_format.samplesPerSec, m_format.channels, 2);
        m_bufferBytes = m_chunk * STREAM_RING_CHUNKS;
        return true;
    }
    // Frames and regions rarely match in size, so the rest of a frame waits in m_pending for the
    // next call. If a frame gives 4608 bytes and 1000 are wanted, the next call starts with the
    // other 3608. Once m_ended is set nothing more is decoded and each further region is silence.
    bool Fill(u8* region, u32 bytes) override {
        while (bytes) {
            if (m_pendingAt < m_pendingBytes) {
                const u32 n = std::min(bytes, m_pendingBytes - m_pendingAt);
                std::memcpy(region, m_pending + m_pendingAt, n);
                m_pendingAt += n;
                region += n;
                bytes -= n;
                continue;
            }
            if (m_ended || !NextFrame()) {
                m_ended = true;
                std::memset(region, 0, bytes);
                return false;
            }
        }
        return !m_ended;
    }
    // Decodes into the pending frame; a looping stream starts over at the end of its data.
    bool NextFrame() {
        bool reopened = false;
        for (;;) {
            u8* at = m_pending;
            u32 free = sizeof m_pending;
            const int result = Mp3DecodeFrame(&m_decoder, &at, &free);
            if (result > 0) {
                m_pendingBytes = sizeof m_pending - free;
                m_pendingAt = 0;
                return true;
            }
            if (Mp3FoundFrame(&m_decoder)) continue;
            // A data block that yields nothing from its start would loop forever.
            if (!IsLooping(m_flags) || reopened || !Mp3Open(&m_decoder, m_data, m_size, nullptr)) return false;
            reopened = true;
        }
    }

    HandleRecord* m_file = nullptr;
    const void* m_data;
    u32 m_size;
    Mp3Decoder m_decoder{};
    u8 m_pending[MP3_MAX_FRAME_OUTPUT] = {};
    u32 m_pendingBytes = 0;
    u32 m_pendingAt = 0;
    bool m_ended = false;
};

// The outside library's format is outside input: only plain 16-bit PCM is played.
bool PluginFormatUsable(const SndWaveFormat& f) {
    // The byte rate is compared in 64 bits so that a huge sample rate cannot wrap round to a
    // matching value. Open divides by blockAlign, which this check makes 2 or 4.
    return f.formatTag == 1 && f.bitsPerSample == 16 && (f.channels == 1 || f.channels == 2) && f.samplesPerSec &&
           f.blockAlign == f.channels * 2 && f.avgBytesPerSec == static_cast<u64>(f.samplesPerSec) * f.blockAlign;
}

class PluginStreamTask final : public StreamTask {
public:
    PluginStreamTask(u32 token, u32 flags, SndFilter* filter) : m_token(token) { HoldSource(this, nullptr, flags, filter); }
    // The task owns the token and stops it even when Open refused the format or was never reached.
    ~PluginStreamTask() override { SndMusicPluginStop(m_token); }

private:
    bool Open() override {
        if (!SndMusicPluginGetFormat(m_token, &m_format) || !PluginFormatUsable(m_format)) return false;
        // Example: 44100 Hz stereo is 176400 bytes a second, so the ring is 705600 bytes and the
        // chunk 7056. A ring under 100 bytes would give a chunk of 0, which OpenBuffer refuses.
        const u64 ring = static_cast<u64>(m_format.avgBytesPerSec) * PLUGIN_RING_MS / 1000;
        m_bufferBytes = static_cast<u32>(std::min<u64>(ring / m_format.blockAlign * m_format.blockAlign, SND_DECODE_OUTPUT_CAP));
        m_chunk = m_bufferBytes / PLUGIN_CHUNKS;
        return true;
    }
    bool Fill(u8* region, u32 bytes) override {
        // The count from the library is limited to what was asked for, or bytes - got would wrap.
        // A short read is padded with silence and the stream goes on; only an empty read counts as
        // the end.
        const u32 got = std::min(SndMusicPluginGetData(m_token, region, bytes), bytes);
        std::memset(region + got, 0, bytes - got);
        return got != 0;
    }

    u32 m_token;
};

}  // namespace

// ---- Tasks and handles -----------------------------------------------------------------------------

SndTask::~SndTask() {
    // List heads and the pass marker hold nothing.
    if (!m_owner.load(std::memory_order_acquire) && !m_sound && !m_filter && !m_callback.load()) return;
    // The callback runs when the task is destroyed, not when it finishes, and before the sound and
    // filter are released. SndThreadStop clears s_running first, so tasks deleted during shutdown
    // do not call back.
    if (SndTaskCallback callback = m_callback.load(std::memory_order_acquire); callback && s_running.load())
        callback(m_callbackParam);
    CSndDevice* device = SndGetDevice();
    if (m_sound && device) device->ReleaseSound(m_sound);
    if (m_filter) SndFilterChainRelease(m_filter);
    OsCritSectHold hold(&s_lock);
    // Task and handle object point at each other, and whichever dies first clears the other's
    // pointer under the lock. A handle left behind then reads as "task gone" in SndDecodeTaskPoll.
    if (CDecodeTaskHandle* owner = m_owner.load(std::memory_order_relaxed)) owner->m_task = nullptr;
}

CDecodeTaskHandle::~CDecodeTaskHandle() {
    OsCritSectHold hold(&s_lock);
    if (m_task) m_task->m_owner.store(nullptr, std::memory_order_release);
}

namespace {

// The two are linked before the task is queued, because the decode thread may step it at once and
// a task without an owner counts as abandoned. The returned handle keeps a finished task from
// being reaped until it is closed or a callback is set.
HDecodeTask QueueWithHandle(SndTask* task) {
    auto* owner = new CDecodeTaskHandle;
    owner->m_task = task;
    task->m_owner.store(owner, std::memory_order_release);
    HDecodeTask handle = HandleCreate(owner, "HDecodeTask", SND_KEY_DECODE_TASK);
    SndThreadQueue(task);
    return handle;
}

}  // namespace

// ---- Thread ----------------------------------------------------------------------------------------

bool SndThreadStart() {
    EnsureLock();
    Mp3Initialize();
    SndMusicPluginLoad();
    // Must be set before the thread is created, since ThreadBody leaves its loop when it finds
    // this false.
    s_running.store(true, std::memory_order_release);
    s_event = OsEventCreate(false, false);
    if (!s_event) return false;
    s_thread = ExeThreadCreate(ThreadBody, nullptr, u"DsDecodeThread");
    if (!s_thread) {
        OsEventDestroy(s_event);
        s_event = nullptr;
        return false;
    }
    OsThreadSetPriorityAboveNormal(s_thread);
    return true;
}

void SndThreadStop() {
    EnsureLock();
    // Cleared before the event is set, so the woken thread sees it. The thread is joined before
    // the event and the lists go, as it uses both.
    s_running.store(false, std::memory_order_release);
    if (s_thread) {
        OsEventSet(s_event);
        OsThreadWait(s_thread, OS_WAIT_INFINITE);
        OsThreadClose(s_thread);
        s_thread = nullptr;
    }
    if (s_event) {
        OsEventDestroy(s_event);
        s_event = nullptr;
    }
    // Both lists are emptied before the plugin is unloaded, because destroying a plugin stream
    // still calls into it. Handles that are still open stay valid and find their task gone.
    DestroyList(&s_queueHead);
    DestroyList(&s_finishedHead);
    SndMusicPluginUnload();
    s_reapedOnce = false;
}

void SndThreadQueue(SndTask* task) {
    ASSERT(task);
    EnsureLock();
    {
        OsCritSectHold hold(&s_lock);
        InsertAfter(s_queueHead.m_prev, task);
    }
    // Before the thread is started there is no event, and the task simply waits in the queue.
    if (s_event) OsEventSet(s_event);
}

void SndThreadReap() {
    EnsureLock();
    const u32 now = SndClockNow();
    // The first call always goes through, because s_lastReap holds no real time yet. The signed
    // difference copes with a clock that wraps.
    if (s_reapedOnce && static_cast<i32>(now - s_lastReap) < static_cast<i32>(REAP_INTERVAL_MS)) return;
    s_reapedOnce = true;
    s_lastReap = now;
    ListNode local;
    local.m_prev = local.m_next = &local;
    {
        OsCritSectHold hold(&s_lock);
        while (s_finishedHead.m_next != &s_finishedHead) {
            SndTask* t = s_finishedHead.m_next;
            Unlink(t);
            // A task whose handle is open and has no callback must stay, as the poller may still
            // want its result. It goes to the back and the round ends, otherwise the loop would
            // keep meeting it. With held A before free B, this reap leaves B, A and the next one
            // frees B.
            if (t->m_owner.load(std::memory_order_acquire) && !t->m_callback.load(std::memory_order_acquire)) {
                InsertAfter(s_finishedHead.m_prev, t);
                break;
            }
            InsertAfter(local.m_prev, t);
        }
    }
    // Done after the lock is dropped: the destructors run callbacks and release sounds, and take
    // the lock themselves.
    DestroyList(&local);
}

u32 SndThreadGetTaskCount() {
    return s_decodeTasks.load(std::memory_order_relaxed);
}

std::vector<u8> SndDecodeWholeForTest(const void* data, u32 size, SndWaveFormat* format) {
    // The task is never queued and Finish is not called, so no sound is made and no device is
    // needed.
    DecodeTask task(nullptr, data, size, 0, nullptr);
    while (task.DecodeFrame()) {
    }
    if (format) *format = task.Format();
    return task.Output();
}

u32 SndThreadGetPassCountForTest() {
    return s_passes.load(std::memory_order_relaxed);
}

void SndThreadWakeForTest() {
    if (s_event) OsEventSet(s_event);
}

// Small data decodes whole; so does a looping sound with a trim, whose loop must join without a gap.
bool SndShouldStream(const void* data, u32 size, u32 flags) {
    if (size <= SND_STREAM_THRESHOLD) return false;
    if (!IsLooping(flags)) return true;
    // An AMP header whose counts are both zero has nothing to trim and does not prevent streaming.
    const AmpHeader amp = ReadAmp(static_cast<const u8*>(data), size);
    return !(amp.present && (amp.leading || amp.trailing));
}

HDecodeTask SndDecodeTaskCreate(HandleRecord* file, const void* data, u32 size, u32 flags, SndFilter* filter) {
    EnsureLock();
    // The caller's flag alone picks the kind of task; the size is not looked at again here.
    if (flags & SND_FLAG_STREAMED) return QueueWithHandle(new Mp3StreamTask(file, data, size, flags, filter));
    return QueueWithHandle(new DecodeTask(file, data, size, flags, filter));
}

HDecodeTask SndPluginStreamCreate(u32 token, u32 flags, SndFilter* filter) {
    ASSERT(token);
    EnsureLock();
    return QueueWithHandle(new PluginStreamTask(token, flags, filter));
}

void SndFadeTaskCreate(SndDevSound* sound, u32 timeMs, i32 levelMb) {
    ASSERT(sound);
    EnsureLock();
    // A fade has no handle, so nothing holds it back from being reaped once it is done.
    SndThreadQueue(new FadeTask(sound, timeMs, levelMb));
}

// Returns false while the result is pending. True means it is settled: with a sound, which carries
// a reference the caller must release, or with zeroed outputs if opening or decoding failed or the
// task is gone.
bool SndDecodeTaskPoll(HDecodeTask* handle, SndDevSound** sound, u32* bytes, SndWaveFormat* format) {
    ASSERT(handle && *handle);
    EnsureLock();
    auto* owner = HandleGet<CDecodeTaskHandle>(*handle, SND_KEY_DECODE_TASK);
    if (sound) *sound = nullptr;
    if (bytes) *bytes = 0;
    if (format) *format = SndWaveFormat{};
    SndTask* task = nullptr;
    {
        OsCritSectHold hold(&s_lock);
        task = owner->m_task;
    }
    if (!task) {
        HandleClose(*handle);
        *handle = nullptr;
        return true;
    }
    // The task is destroyed only by this thread (reap, stop), so it stays valid here.
    if (!task->m_done.load(std::memory_order_acquire)) return false;
    if (task->m_sound) {
        SndGetDevice()->AddRefSound(task->m_sound);
        if (sound) *sound = task->m_sound;
        if (bytes) *bytes = task->m_bytes;
        if (format) *format = task->m_format;
    }
    // The handle is closed and nulled once it has served its purpose. A working stream keeps it,
    // since closing it would clear m_owner and stop the refills.
    if (!task->IsStream() || !task->m_sound) {
        HandleClose(*handle);
        *handle = nullptr;
    }
    return true;
}

void SndDecodeTaskSetCallback(HDecodeTask handle, SndTaskCallback callback, void* parameter) {
    EnsureLock();
    auto* owner = HandleGet<CDecodeTaskHandle>(handle, SND_KEY_DECODE_TASK);
    {
        OsCritSectHold hold(&s_lock);
        if (SndTask* task = owner->m_task) {
            // The parameter is stored before the callback is published, so whoever loads the
            // callback also sees its parameter. From then on a finished task may be reaped even
            // though its handle is open.
            task->m_callbackParam = parameter;
            task->m_callback.store(callback, std::memory_order_release);
            return;
        }
    }
    // The task is already gone, so no destructor will make the call; it is made here at once,
    // outside the lock.
    if (callback) callback(parameter);
}
