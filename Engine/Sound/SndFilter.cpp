// The level follower: a smoothed loudness of what a sound decodes, read by the sound's update a
// fixed number of millisecond windows behind the decoder.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Engine/Sound/SndInternal.h"

namespace {

// Turns decoded 16-bit samples into one smoothed level per window and hands the levels to a reader
// through a ring. SndFilterChainProcess feeds the samples to the filters of a chain;
// SndLevelFilter::Process writes the ring and GetLevel reads it, stepping by the lag. The indices
// are atomic so that one writer and one reader can work at the same time. Until Initialize has
// made a ring, levels are kept in m_level alone.
constexpr float PEAK_SCALE = 2.746582e-5f;  // 0.9 / 32768
constexpr float ACCEL_MIN = -0.00004f;
// The level may speed up faster than it slows down. From silence at full scale the velocity grows
// by 0.00009 a window, so the level reaches 0.4 after about 94 windows.
constexpr float ACCEL_MAX = 0.00009f;
constexpr float LEVEL_MAX = 0.4f;
constexpr u32 MS_PER_SECOND = 1000;

SndFilter* Last(SndFilter* filter) {
    while (filter->m_next) filter = filter->m_next;
    return filter;
}

}  // namespace

void SndFilter::Initialize(const SndWaveFormat* format, u32 ringEntries) {
    m_format = *format;
    m_ringEntries = ringEntries;
    m_lag.store(SndClockNow(), std::memory_order_relaxed);
}

SndLevelFilter::~SndLevelFilter() {
    delete[] m_ring;
}

// Several streams may share one filter: a second initialisation keeps the first ring and format.
void SndLevelFilter::Initialize(const SndWaveFormat* format, u32 ringEntries) {
    if (m_ring) return;
    // Comes before Reset, which wraps the read index by the m_ringEntries set here.
    SndFilter::Initialize(format, ringEntries);
    Reset();
    m_ring = ringEntries ? new float[ringEntries]() : nullptr;
    // 44100 samples a second give windows of 44; the remainder is dropped.
    m_windowLength = format->samplesPerSec / MS_PER_SECOND;
}

float SndLevelFilter::GetLevel() {
    if (!m_lag.load(std::memory_order_relaxed) || !m_hasData.load(std::memory_order_acquire))
        return m_level.load(std::memory_order_relaxed);
    u32 read = m_read.load(std::memory_order_relaxed);
    // Acquire pairs with the release store in Process, so the entries before this index are fully
    // written.
    const u32 write = m_write.load(std::memory_order_acquire);
    if (read == write || !m_ring || read >= m_ringEntries) return 0.0f;
    const float result = m_ring[read];
    const u32 lag = m_lag.load(std::memory_order_relaxed);
    // Stops at the write index, so the reader cannot pass the writer. With 100 entries, read 98,
    // write 5 and a lag of 4, it wraps and ends at 2.
    for (u32 i = 0; i < lag && read != write; ++i) read = (read + 1) % m_ringEntries;
    m_read.store(read, std::memory_order_relaxed);
    return result;
}

void SndLevelFilter::Process(const void* samples, u32 bytes) {
    const u8* at = static_cast<const u8*>(samples);
    float level = m_level.load(std::memory_order_relaxed);
    // Count, peak and velocity are members, so a window may span two calls. An odd last byte is
    // ignored.
    for (u32 i = 0; i + 1 < bytes; i += 2) {
        if (m_windowCount == m_windowLength) {
            const float accel = std::clamp(m_peak * PEAK_SCALE - level - m_velocity, ACCEL_MIN, ACCEL_MAX);
            m_velocity += accel;
            level += m_velocity;
            if (level < 0.0f) {
                level = 0.0f;
                // Without its old speed the level can turn back at once when it leaves a bound.
                m_velocity = 0.0f;
            } else if (level > LEVEL_MAX) {
                level = LEVEL_MAX;
                m_velocity = 0.0f;
            }
            m_level.store(level, std::memory_order_relaxed);
            // A ring of 0 entries takes nothing; the index is published after the entry.
            if (m_ring && m_ringEntries) {
                const u32 write = m_write.load(std::memory_order_relaxed) % m_ringEntries;
                m_ring[write] = level;
                m_write.store((write + 1) % m_ringEntries, std::memory_order_release);
            }
            m_windowCount = 0;
            m_peak = 0.0f;
        }
        i16 sample;
        std::memcpy(&sample, at + i, sizeof sample);
        m_peak = std::max(m_peak, std::fabs(static_cast<float>(sample)));
        ++m_windowCount;
    }
    m_hasData.store(1, std::memory_order_release);
}

void SndLevelFilter::Reset() {
    // Fewer entries than the gap: the read index wraps into the ring.
    m_read.store(m_ringEntries ? READ_GAP % m_ringEntries : READ_GAP, std::memory_order_relaxed);
}

SndFilter* SndFilterCreate(const void* description) {
    ASSERT(!description);
    if (description) return nullptr;
    SndFilter* filter = new SndLevelFilter;
    // This first reference belongs to the caller, who gives it back through SndFilterChainRelease.
    filter->m_refs.store(1, std::memory_order_relaxed);
    return filter;
}

void SndFilterChainAddRef(SndFilter* filter) {
    // The count lives in the last filter, so appending to a chain that is already shared would
    // lose it.
    if (filter) Last(filter)->m_refs.fetch_add(1, std::memory_order_relaxed);
}

void SndFilterChainRelease(SndFilter* filter) {
    if (!filter) return;
    SndFilter* last = Last(filter);
    ASSERT(last->m_refs.load(std::memory_order_relaxed) != 0);
    // fetch_sub returns the count before the drop, so 1 means this was the last holder.
    if (last->m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete last;
}

void SndFilterChainReset(SndFilter* filter) {
    for (; filter; filter = filter->m_next) filter->Reset();
}

void SndFilterChainProcess(SndFilter* filter, const void* samples, u32 bytes) {
    for (; filter; filter = filter->m_next) filter->Process(samples, bytes);
}

void SndFilterChainSetLag(SndFilter* filter, u32 lag) {
    for (; filter; filter = filter->m_next) filter->m_lag.store(lag, std::memory_order_relaxed);
}
