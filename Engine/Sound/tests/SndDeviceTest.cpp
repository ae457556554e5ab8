/*
 * Checks the two devices that make no sound: the silent one, which refuses every request, and the
 * mute one, which keeps play positions as if sound were heard. Mute time moves only in frames that
 * commit the listener, so the fixture starts the sound system on the mute device and
 * CommittedFrame moves the listener before each update. Positions are in bytes of 16-bit stereo at
 * 44100 Hz, which makes 100 ms equal to 17640 bytes. Buffers are created and released by the tests
 * themselves.
 */
#include <cstring>

#include "Engine/Sound/SndInternal.h"
#include "Engine/Sound/tests/SndTestFixture.h"

namespace {

using sndtest::SndFixture;

constexpr SndWaveFormat CD_FORMAT = {1, 2, 44100, 176400, 4, 16, 0};
// The format's bytes per second, 44100 frames of 4 bytes, so a buffer of this size lasts exactly
// one second.
constexpr u32 ONE_SECOND = 176400;

TEST(SndSilentDevice, AnswersNothingAndIgnoresEverything) {
    CSndDevice* d = SndSilentDevice();
    EXPECT_STREQ(d->GetDeviceName(), "Unknown Device");
    EXPECT_STREQ(d->GetVendorName(), "Unknown Vendor");
    EXPECT_FALSE(d->Initialize());
    EXPECT_EQ(d->CreateSound(0, &CD_FORMAT, 100, nullptr), nullptr);
    EXPECT_EQ(d->DuplicateSound(nullptr), nullptr);
    // The outputs start with values other than null and zero, so the checks show that the device
    // clears them even when it refuses.
    void* part1 = &part1;
    u32 size1 = 7;
    EXPECT_FALSE(d->LockSound(nullptr, 0, 10, &part1, &size1, nullptr, nullptr));
    EXPECT_EQ(part1, nullptr);
    EXPECT_EQ(size1, 0u);
    u32 position = 9;
    EXPECT_FALSE(d->GetPlayPosition(nullptr, &position));
    EXPECT_EQ(position, 0u);
    const u32 queries[] = {d->GetHardwareBuffersInUse(), d->GetHardware2dChannels(), d->GetHardware3dChannels(),
                           u32(d->GetEaxVersion()), u32(d->GetSpeakerLayout()), u32(d->HasFailed()),
                           u32(d->IsSoundPlaying(nullptr))};
    for (u32 q : queries) EXPECT_EQ(q, 0u);
    const float v[3] = {1, 2, 3};
    // These calls return nothing to check. They must merely come back when given null sounds and
    // an out-of-range volume.
    d->SetDistanceModel(1, 2, 3, 4);
    d->UpdateListener(v, v);
    d->SetSoundVolume(nullptr, -20000);
    d->SetForceStereo(true);
    d->Update();
    d->Shutdown();
}

// The mute device is the silent one with sounds that keep time: one form, the same answers to every
// query and the same names, every setting ignored alike.
TEST(SndMuteDevice, SharesTheSilentDevicesAnswers) {
    // The mute device derives from the silent one, so a query that it does not override gets the
    // same answer.
    EXPECT_NE(dynamic_cast<CSndSilentDevice*>(SndMuteDevice()), nullptr);
    for (CSndDevice* d : {SndSilentDevice(), SndMuteDevice()}) {
        SCOPED_TRACE(d == SndMuteDevice() ? "mute" : "silent");
        EXPECT_STREQ(d->GetDeviceName(), "Unknown Device");
        EXPECT_STREQ(d->GetVendorName(), "Unknown Vendor");
        d->SetMaxEaxVersion(5);
        d->SetHardwareBufferLimit(8);
        d->ClearFailed();
        d->SetEnvironment(nullptr);
        const u32 queries[] = {d->GetHardwareBuffersInUse(), d->GetHardware2dChannels(),
                               d->GetHardware3dChannels(),  u32(d->GetEaxVersion()),
                               u32(d->GetSpeakerLayout()),  u32(d->HasFailed())};
        for (u32 q : queries) EXPECT_EQ(q, 0u);
    }
}

// The mute device runs inside the module: its play time comes from frames that commit the listener.
class SndMuteTest : public SndFixture {
protected:
    CSndDevice* m_mute = SndMuteDevice();
    float m_x = 0;

    void SetUp() override {
        SndFixture::SetUp();
        SndSetDevice(SND_DEVICE_MUTE);
        SndInitialize(1);
        SndUpdate();
        // Every test below depends on the module having accepted the mute device; otherwise its
        // clock would not run.
        ASSERT_EQ(SndGetDevice(), m_mute);
    }
    // One frame whose listener is committed (a move, and the commit interval passed).
    void CommittedFrame(u32 ms) {
        // The listener must be in a new place in each frame, because a frame with an unchanged
        // listener commits nothing and play time would stand still.
        m_x += 100;
        const float at[3] = {m_x, 0, 0};
        const float front[3] = {0, 1, 0};
        SndSetListener(at, front);
        Update(ms);
    }
    u32 Position(SndDevSound* s) {
        u32 at = 0;
        EXPECT_TRUE(m_mute->GetPlayPosition(s, &at));
        return at;
    }
};

TEST_F(SndMuteTest, ASoundPlaysForItsLengthOfCommittedFramesThenStopsAtItsLastByte) {
    EXPECT_STREQ(m_mute->GetDeviceName(), "Unknown Device");
    SndDevSound* s = m_mute->CreateSound(0, &CD_FORMAT, ONE_SECOND, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(m_mute->IsSoundPlaying(s));
    m_mute->PlaySound(nullptr, &CD_FORMAT, s);
    for (int frame = 0; frame < 9; ++frame) CommittedFrame(100);
    EXPECT_TRUE(m_mute->IsSoundPlaying(s));
    // Nine frames of 100 ms are 0.9 seconds, or 158760 bytes.
    EXPECT_EQ(Position(s), ONE_SECOND * 9 / 10);
    // Frames that commit nothing leave it where it is.
    Update(100);
    Update(100);
    EXPECT_EQ(Position(s), ONE_SECOND * 9 / 10);
    CommittedFrame(100);
    EXPECT_FALSE(m_mute->IsSoundPlaying(s));
    // A sound that has ended rests on its last byte, 176399, and does not go back to zero or to
    // the size itself, which would lie outside the buffer.
    EXPECT_EQ(Position(s), ONE_SECOND - 1);
    m_mute->ReleaseSound(s);
}

TEST_F(SndMuteTest, LoopingWrapsCopiesShareOnePositionAndPlayToEndEndsTheLoop) {
    SndDevSound* master = m_mute->CreateSound(SND_FLAG_LOOP, &CD_FORMAT, ONE_SECOND, nullptr);
    SndDevSound* copy = m_mute->DuplicateSound(master);
    m_mute->PlaySound(nullptr, &CD_FORMAT, copy);
    for (int frame = 0; frame < 12; ++frame) CommittedFrame(100);
    EXPECT_TRUE(m_mute->IsSoundPlaying(master));
    // Twelve frames are 1.2 seconds, which wraps once to 0.2 seconds or 35280 bytes. Only the copy
    // was started, yet the master reports the same position.
    EXPECT_EQ(Position(copy), ONE_SECOND / 5);
    EXPECT_EQ(Position(master), ONE_SECOND / 5);
    m_mute->PlayToEnd(copy);
    // From 0.2 seconds, seven frames reach 0.9 and the sound still plays. The eighth reaches the
    // end, where it now stops instead of wrapping.
    for (int frame = 0; frame < 7; ++frame) CommittedFrame(100);
    EXPECT_TRUE(m_mute->IsSoundPlaying(master));
    CommittedFrame(100);
    EXPECT_FALSE(m_mute->IsSoundPlaying(master));
    EXPECT_EQ(Position(master), ONE_SECOND - 1);
    // Each reference goes on its own; the last frees it.
    m_mute->ReleaseSound(copy);
    EXPECT_EQ(Position(master), ONE_SECOND - 1);
    m_mute->ReleaseSound(master);
}

TEST_F(SndMuteTest, AnEmptyLoopingSoundEndsInsteadOfDividingByItsSize) {
    SndDevSound* s = m_mute->CreateSound(SND_FLAG_STREAMED, &CD_FORMAT, 0, nullptr);
    m_mute->PlaySound(nullptr, &CD_FORMAT, s);
    CommittedFrame(100);
    EXPECT_FALSE(m_mute->IsSoundPlaying(s));
    // For an empty sound, size minus one would wrap round in a u32, so the end position is zero.
    EXPECT_EQ(Position(s), 0u);
    m_mute->ReleaseSound(s);
}

TEST_F(SndMuteTest, ALockHandsOutTheScratchBufferGrownToTheBytesAsked) {
    SndDevSound* s = m_mute->CreateSound(SND_FLAG_STREAMED, &CD_FORMAT, ONE_SECOND, nullptr);
    // 4,410,000 bytes are 25 seconds in this format.
    EXPECT_GE(SndMuteScratchSize(), 4'410'000u);
    const u32 before = SndMuteScratchSize();
    void* part1 = nullptr;
    void* part2 = &part2;
    u32 size1 = 0, size2 = 9;
    ASSERT_TRUE(m_mute->LockSound(s, 100, 4096, &part1, &size1, &part2, &size2));
    EXPECT_EQ(size1, 4096u);
    EXPECT_EQ(part2, nullptr);
    EXPECT_EQ(size2, 0u);
    std::memset(part1, 0x5A, size1);
    m_mute->UnlockSound(s, part1, size1, part2, size2);
    // The 4096 bytes fit, so the buffer kept its size.
    EXPECT_EQ(SndMuteScratchSize(), before);
    // A request for exactly the current size does make it grow, by 4096 bytes. Filling all of it
    // afterwards touches every byte that was handed out.
    ASSERT_TRUE(m_mute->LockSound(s, 0, before, &part1, &size1, &part2, &size2));
    EXPECT_EQ(SndMuteScratchSize(), before + 4096);
    std::memset(part1, 0x5A, size1);
    m_mute->UnlockSound(s, part1, size1, part2, size2);
    m_mute->ReleaseSound(s);
}

using SndMuteDeathTest = SndMuteTest;

TEST_F(SndMuteDeathTest, NestedLocksAndUnmatchedUnlocksAreMisuse) {
    SndDevSound* s = m_mute->CreateSound(SND_FLAG_STREAMED, &CD_FORMAT, ONE_SECOND, nullptr);
    void* part1 = nullptr;
    u32 size1 = 0;
    // The statement dies in a child process, so the device in this process keeps its state. The
    // empty pattern accepts whatever message is printed.
    EXPECT_DEATH(m_mute->UnlockSound(s, nullptr, 0, nullptr, 0), "");
    ASSERT_TRUE(m_mute->LockSound(s, 0, 16, &part1, &size1, nullptr, nullptr));
    EXPECT_DEATH(m_mute->LockSound(s, 0, 16, &part1, &size1, nullptr, nullptr), "");
    // The nested lock was tried only in the child, so one unlock is enough to balance the books
    // here.
    m_mute->UnlockSound(s, part1, size1, nullptr, 0);
    m_mute->ReleaseSound(s);
}

}  // namespace
