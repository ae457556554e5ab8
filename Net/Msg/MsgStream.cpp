// The connection's cipher, its bit reader, the flush throttle, the byte-rate counters and the clock
// they share.
#include <atomic>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/MemOps.h"
#include "Base/rtl/Time.h"
#include "Net/Msg/MsgApi.h"
#include "Os/OsLock.h"

namespace {

std::atomic<u32 (*)()> s_clock{nullptr};

inline u32 Rotl(u32 v, u32 n) {
    return (v << n) | (v >> (32 - n));
}

}  // namespace

// Null returns to TimeGetMs. The byte-rate counters read this clock themselves, whereas the
// throttle takes its time from the caller.
void MsgSetClockForTest(u32 (*clock)()) {
    s_clock.store(clock);
}

u32 MsgGetTimeMs() {
    u32 (*clock)() = s_clock.load();
    return clock ? clock() : TimeGetMs();
}

// ---- RC4 ---------------------------------------------------------------------------------------

void MsgRc4Init(MsgRc4* state, u32 keyLength, const void* key) {
    // Derives the RC4 key from the caller's key by a mixing step, then runs the usual key
    // schedule. A shorter key is padded with zeros to MSG_KEY_SIZE. Both ends need the same key
    // and the same rc4MixConstants to get matching streams.
    ASSERT(state);
    ASSERT_MSG(keyLength <= MSG_KEY_SIZE, "init");
    ASSERT(key || keyLength == 0);
    u8 block[MSG_KEY_SIZE] = {};
    const u8* in = static_cast<const u8*>(key);
    for (u32 i = 0; i < keyLength; ++i)
        block[i] ^= in[i];
    // Ten rounds in the manner of the SHA-1 compression, alternating choice and parity.
    const u32* k = MsgGetSettings()->rc4MixConstants;
    u32 w[5];
    for (u32 i = 0; i < 5; ++i)
        w[i] = LeRead32(block + 4 * i);
    u32 a = w[0], b = w[1], c = w[2], d = w[3], e = w[4];
    for (u32 r = 0; r < 10; ++r) {
        const u32 f = (r & 1) ? (b ^ c ^ d) : ((b & c) | (~b & d));
        // Computed before the words shift along, since it needs the old a and e. Ten rounds use
        // each of the five key words twice; round 7, for example, takes w[2].
        const u32 t = Rotl(a, 5) + f + e + w[r % 5] + k[r];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    // The mixed words alone are the key: the starting words are not added back.
    const u32 mixed[5] = {a, b, c, d, e};
    for (u32 i = 0; i < 5; ++i)
        LeWrite32(block + 4 * i, mixed[i]);
    for (u32 i = 0; i < 256; ++i)
        state->s[i] = u8(i);
    u32 j = 0;
    // Only swaps are made, so s remains a permutation of 0 to 255.
    for (u32 i = 0; i < 256; ++i) {
        j = (j + state->s[i] + block[i % MSG_KEY_SIZE]) & 255;
        const u8 t = state->s[i];
        state->s[i] = state->s[j];
        state->s[j] = t;
    }
    state->i = state->j = 0;
}

// Encrypts and decrypts alike, as it XORs with the key stream. The position carries over: calls of
// 10 and 5 bytes equal one of 15, so data must be passed in stream order. Input and output may be
// the same buffer, because each byte is read before it is written.
void MsgRc4Crypt(MsgRc4* state, u32 length, const void* in, void* out) {
    ASSERT(state);
    const u8* src = static_cast<const u8*>(in);
    u8* dst = static_cast<u8*>(out);
    u32 i = state->i;
    u32 j = state->j;
    u8* s = state->s;
    for (u32 n = 0; n < length; ++n) {
        i = (i + 1) & 255;
        j = (j + s[i]) & 255;
        const u8 t = s[i];
        s[i] = s[j];
        s[j] = t;
        dst[n] = src[n] ^ s[(s[i] + s[j]) & 255];
    }
    state->i = i;
    state->j = j;
}

// ---- Bit reader ----------------------------------------------------------------------------------

i32 MsgBitRead(MsgBitReader* reader, u32 bits, u32 mask, void* out, u32 outBytes) {
    // Reads whole bytes, low byte first, and returns 1, or 0 when the input runs out. Bytes
    // already taken stay in the reader, so the same request can be repeated once cursor and end
    // cover more data.
    ASSERT(reader);
    ASSERT(bits != 0 && bits <= 32 && bits % 8 == 0);
    ASSERT(outBytes <= 4 && (out || outBytes == 0));
    while (reader->bits < bits) {
        if (reader->cursor >= reader->end)
            return 0;
        reader->buffer |= u32(*reader->cursor++) << reader->bits;
        reader->bits += 8;
    }
    u8* dst = static_cast<u8*>(out);
    u32 buffer = reader->buffer;
    for (u32 i = 0; i < outBytes; ++i) {
        // The mask moves along with the data: bytes FF FF under mask 0x7FFF come out as FF 7F.
        dst[i] = u8(buffer & mask & 0xFF);
        buffer >>= 8;
        mask >>= 8;
    }
    reader->bits -= bits;
    // Nothing is left to keep, because the loop above stops exactly at the requested width. This
    // relies on a failed request being repeated with at least the same width.
    reader->buffer = 0;
    return 1;
}

// ---- Throttle ----------------------------------------------------------------------------------

void MsgThrottleInit(MsgThrottle* throttle) {
    ASSERT(throttle);
    // A zero window means the throttle is off: nothing is blocked or recorded until
    // MsgThrottleSet.
    throttle->windowMs = 0;
    throttle->most = 0;
    FifoClear(&throttle->times);
}

void MsgThrottleSet(MsgThrottle* throttle, u32 windowMs, u32 most) {
    ASSERT(throttle);
    ASSERT(windowMs != 0);
    throttle->windowMs = windowMs;
    throttle->most = most;
}

void MsgThrottlePrune(MsgThrottle* throttle, u32 now) {
    ASSERT(throttle);
    // Times are queued oldest first, so the loop can stop at the first one still inside the
    // window. With a window of 1000, an entry made at 0 stays at 999 and goes at 1000. Unsigned
    // subtraction keeps the age right when the clock wraps.
    while (FifoCount(&throttle->times) && now - FifoPeek(&throttle->times) >= throttle->windowMs)
        FifoPop(&throttle->times);
}

bool MsgThrottleIsBlocked(MsgThrottle* throttle, u32 now) {
    ASSERT(throttle);
    if (!throttle->windowMs)
        return false;
    MsgThrottlePrune(throttle, now);
    // Checking does not count as an event; the caller reports one through MsgThrottleRecord. With
    // most at 0 an active throttle is always blocked.
    return FifoCount(&throttle->times) >= throttle->most;
}

void MsgThrottleRecord(MsgThrottle* throttle, u32 now) {
    ASSERT(throttle);
    if (!throttle->windowMs)
        return;
    MsgThrottlePrune(throttle, now);
    FifoPush(&throttle->times, now);
}

// ---- Byte-rate counters -------------------------------------------------------------------------

namespace {

// total is a running sum up to the end of this slot, not the slot's own bytes; start is a multiple
// of 512 ms.
struct PerfBucket {
    u32 start;
    u32 total;
    bool used;
};

// The buckets form a ring, with current as the newest.
struct PerfCounter {
    u32 current;
    PerfBucket buckets[8];
};

struct PerfState {
    OsCritSect lock;
    PerfCounter counters[2];
    PerfState() : counters{} { OsCritSectInit(&lock); }
};

PerfState& Perf() {
    static PerfState state;
    return state;
}

}  // namespace

void MsgPerfCount(u32 direction, u32 bytes) {
    ASSERT(direction <= 1);
    PerfState& perf = Perf();
    PerfCounter& counter = perf.counters[direction];
    // Rounds down to a 512 ms slot: 1300 becomes 1024.
    const u32 b = MsgGetTimeMs() & ~511u;
    {
        OsCritSectHold hold(&perf.lock);
        PerfBucket& current = counter.buckets[counter.current];
        // A bucket is opened only when bytes arrive in a new slot, so quiet slots leave gaps. The
        // sum is carried over to keep totals comparable between buckets.
        if (!current.used || current.start != b) {
            const u32 next = (counter.current + 1) & 7;
            counter.buckets[next].total = current.total;
            counter.buckets[next].start = b;
            counter.buckets[next].used = true;
            counter.current = next;
        }
        AtomicAdd(&counter.buckets[counter.current].total, i32(bytes));
    }
}

u32 MsgPerfGetRate(u32 direction) {
    ASSERT(direction <= 1);
    PerfState& perf = Perf();
    OsCritSectHold hold(&perf.lock);
    const PerfCounter& counter = perf.counters[direction];
    const u32 b = MsgGetTimeMs() & ~511u;
    const PerfBucket& current = counter.buckets[counter.current];
    // Starts just after current, at the oldest place in the ring, and uses the first bucket at
    // most 4096 ms old.
    for (u32 k = 1; k < 8; ++k) {
        const PerfBucket& bucket = counter.buckets[(counter.current + k) & 7];
        if (!bucket.used || b - bucket.start >= 4097)
            continue;
        // Returns before the division below could have a zero divisor.
        if (bucket.start == b)
            return 0;
        // If the older bucket began at 1024 with total 3000, and current has 5000 at slot 2048,
        // the rate is 2000 * 1000 / 1024 = 1953 bytes per second. The 32-bit difference survives a
        // wrapped total, and widening it keeps the product from overflowing.
        return u32(u64(current.total - bucket.total) * 1000 / (b - bucket.start));
    }
    return 0;
}

void MsgPerfResetForTest() {
    PerfState& perf = Perf();
    OsCritSectHold hold(&perf.lock);
    // Clears the counters alone; the lock beside them is held at this point and must stay intact.
    std::memset(perf.counters, 0, sizeof perf.counters);
}
