// The level follower: windows, the bounded acceleration, the ring read behind the writer.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Sound/SndInternal.h"

namespace {

// Mono, 16 bits: a frame is 2 bytes, hence twice the rate in bytes a second.
SndWaveFormat Format(u32 rate) {
    return SndWaveFormat{1, 1, rate, rate * 2, 2, 16, 0};
}

// Owns the one reference that creation returns and drops it when the test ends, also after a
// failed check. Do not copy a holder: both copies would release the same filter.
struct FilterHolder {
    SndLevelFilter* filter = static_cast<SndLevelFilter*>(SndFilterCreate(nullptr));
    ~FilterHolder() { SndFilterChainRelease(filter); }
};

// Feeds one window's worth of samples; the window closes on the first sample of the next call.
void Feed(SndLevelFilter* f, i16 value, u32 samples) {
    std::vector<i16> data(samples, value);
    // Process takes a size in bytes, at 2 bytes a sample.
    f->Process(data.data(), samples * 2);
}

TEST(SndFilter, TheWindowIsOneMillisecondOfSamples) {
    // The length is the rate divided by 1000, rounded down: 44100 gives 44, and 999 gives a window
    // of 0 samples.
    const std::pair<u32, u32> cases[] = {{44100, 44}, {22050, 22}, {8000, 8}, {999, 0}};
    for (auto [rate, window] : cases) {
        FilterHolder h;
        const SndWaveFormat format = Format(rate);
        h.filter->Initialize(&format, 400);
        EXPECT_EQ(h.filter->m_windowLength, window) << rate;
    }
}

TEST(SndFilter, FullScaleRisesWithBoundedAccelerationToTheCeiling) {
    FilterHolder h;
    const SndWaveFormat format = Format(44100);
    h.filter->Initialize(&format, 1000);
    // Fills the first window but leaves it open, so each pass of the loop below closes exactly
    // one.
    Feed(h.filter, 32767, 44);
    float velocity = 0;
    for (int window = 0; window < 400; ++window) {
        // Negative full scale has to count as loud too, so the level follows magnitude and not
        // sign.
        Feed(h.filter, -32767, 44);
        // One closed window may add at most 0.00009 to the velocity; the extra 1e-7 absorbs float
        // rounding.
        EXPECT_LE(h.filter->m_velocity - velocity, 0.00009f + 1e-7f);
        velocity = h.filter->m_velocity;
    }
    EXPECT_FLOAT_EQ(h.filter->m_level.load(), 0.4f);
    // The velocity must be cleared at the ceiling. Any remainder would shift the first silent
    // window away from the -0.00004 expected below.
    EXPECT_EQ(h.filter->m_velocity, 0.0f);
    // Silence: the velocity falls by 0.00004 a window until the level is 0 (the first call closes
    // the last loud window).
    Feed(h.filter, 0, 44);
    Feed(h.filter, 0, 44);
    EXPECT_NEAR(h.filter->m_velocity, -0.00004f, 1e-9f);
    Feed(h.filter, 0, 44);
    EXPECT_NEAR(h.filter->m_velocity, -0.00008f, 1e-9f);
    for (int window = 0; window < 400; ++window) Feed(h.filter, 0, 44);
    EXPECT_EQ(h.filter->m_level.load(), 0.0f);
    EXPECT_EQ(h.filter->m_velocity, 0.0f);
}

TEST(SndFilter, QueriesReadBehindTheWriterAndStopAtIt) {
    FilterHolder h;
    const SndWaveFormat format = Format(1000);  // one sample a window
    h.filter->Initialize(&format, 300);
    SndFilterChainSetLag(h.filter, 5);
    EXPECT_EQ(h.filter->GetLevel(), 0.0f);  // before data: the level
    Feed(h.filter, 32767, 1);
    // With the sample before it, 211 samples have gone in. The last window is still open, so 210
    // are closed, and the 300-entry ring has not wrapped.
    Feed(h.filter, 32767, 210);  // 210 windows closed: write index 210
    ASSERT_EQ(h.filter->m_write.load(), 210u);
    const float first = h.filter->GetLevel();
    EXPECT_GT(first, 0.0f);
    EXPECT_EQ(h.filter->m_read.load(), 205u);
    // A lag larger than the whole ring must not carry the read index past the writer: it goes from
    // 205 to 210 and no further.
    SndFilterChainSetLag(h.filter, 1000);
    h.filter->GetLevel();
    EXPECT_EQ(h.filter->m_read.load(), 210u);  // stopped at the write index
    EXPECT_EQ(h.filter->GetLevel(), 0.0f);     // read = write: nothing, and no move
    EXPECT_EQ(h.filter->m_read.load(), 210u);
    SndFilterChainReset(h.filter);
    EXPECT_EQ(h.filter->m_read.load(), 200u);
}

TEST(SndFilter, SmallRingsIndexModuloTheirSizeAndAnEmptyRingTakesNothing) {
    FilterHolder small;
    const SndWaveFormat format = Format(1000);
    small.filter->Initialize(&format, 7);
    EXPECT_LT(small.filter->m_read.load(), 7u);
    // Of the 30 one-sample windows 29 close, more than four times round a ring of 7, so an index
    // that did not wrap would fail the check.
    Feed(small.filter, 1000, 30);
    EXPECT_LT(small.filter->m_write.load(), 7u);
    SndFilterChainSetLag(small.filter, 3);
    small.filter->GetLevel();
    EXPECT_LT(small.filter->m_read.load(), 7u);

    FilterHolder empty;
    // A ring with no entries has no valid index, and a modulo by its size would divide by zero.
    // Feeding and querying must both leave it alone.
    empty.filter->Initialize(&format, 0);
    Feed(empty.filter, 1000, 30);
    EXPECT_EQ(empty.filter->m_write.load(), 0u);
    SndFilterChainSetLag(empty.filter, 3);
    EXPECT_EQ(empty.filter->GetLevel(), 0.0f);
}

TEST(SndFilter, ASecondInitialisationKeepsTheFirstRingAndFormat) {
    FilterHolder h;
    const SndWaveFormat first = Format(44100);
    const SndWaveFormat second = Format(22050);
    h.filter->Initialize(&first, 500);
    float* ring = h.filter->m_ring;
    // Had this call taken effect, the ring would have 9 entries and the window 22 samples.
    // Comparing the pointer also rules out a new ring of the old size.
    h.filter->Initialize(&second, 9);
    EXPECT_EQ(h.filter->m_ring, ring);
    EXPECT_EQ(h.filter->m_ringEntries, 500u);
    EXPECT_EQ(h.filter->m_windowLength, 44u);
}

TEST(SndFilter, ReferencesCountOnTheChainsLastFilter) {
    // Creation already counts one reference, so the added one makes two and it takes two releases
    // to let go. The filter is not read after the second.
    SndFilter* f = SndFilterCreate(nullptr);
    SndFilterChainAddRef(f);
    EXPECT_EQ(f->m_refs.load(), 2u);
    SndFilterChainRelease(f);
    EXPECT_EQ(f->m_refs.load(), 1u);
    SndFilterChainRelease(f);
}

TEST(SndFilterDeathTest, ADescriptionIsMisuse) {
    int description = 0;
    // The call runs in a child process, so its abort does not end the test run.
    EXPECT_DEATH(SndFilterCreate(&description), "");
}

}  // namespace
