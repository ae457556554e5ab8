// The decode thread and its tasks: the queue, fades, whole-file decodes with their trim, streams on
// the recording device, polls and callbacks.
#include <chrono>
#include <cstring>
#include <thread>

#include "Engine/Sound/SndInternal.h"
#include "Engine/Sound/SndMp3.h"
#include "Engine/Sound/tests/SndTestFixture.h"

namespace {

using sndtest::g_now;
using sndtest::WaitFor;

// Runs tasks on the real decode thread and judges them by what the recording device logged, the
// references left on its sounds and the module's counters. The thread works while the test does,
// so tests wait on a condition instead of assuming a step has happened. Time for the tasks comes
// from the hand-moved g_now, which the thread also reads. A task goes from its create call to
// steps on the thread, then to a poll by the test, and is dropped when an update reaps it, which
// is when its reference on the device sound goes.
class CountingTask final : public SndTask {
public:
    // The counter is borrowed and usually lives on the test's stack, so a test has to see the last
    // expected step before it returns.
    explicit CountingTask(std::atomic<u32>* steps, u32 runs = 1, bool spawn = false)
        : m_steps(steps), m_runs(runs), m_spawn(spawn) {}
    bool Step() override {
        m_steps->fetch_add(1);
        if (m_spawn) {
            m_spawn = false;
            // Runs on the decode thread itself, so a queue lock held across Step would block here.
            // The new task has the default single run and no spawn, so the chain stops at two
            // steps.
            SndThreadQueue(new CountingTask(m_steps));
        }
        // True asks for another step. With m_runs 3 the results are true, true, false; starting
        // from 0 would wrap round and keep the task going.
        return --m_runs != 0;
    }
    u32 Interval() override { return 1; }

private:
    std::atomic<u32>* m_steps;
    u32 m_runs;
    bool m_spawn;
};

class SndThreadTest : public sndtest::SndFixture {
protected:
    void SetUp() override {
        // The base set-up comes first because its reset clears the device behind every setting,
        // which would undo StartOn.
        SndFixture::SetUp();
        m_device.keepBuffers = true;
        StartOn(SND_DEVICE_DIRECT);
    }
    // Polls until done, reaping as the update would.
    bool PollUntilDone(HDecodeTask* handle, SndDevSound** sound, u32* bytes, SndWaveFormat* format) {
        // Each round moves the fake clock 200 ms and updates before polling, while the time-out of
        // WaitFor counts real time. The handle goes in by address because the poll clears it once
        // a whole-file decode is done.
        return WaitFor([&] {
            Update(200);
            return SndDecodeTaskPoll(handle, sound, bytes, format);
        });
    }
    // One call is enough to drop a finished task; the reference counts checked straight after it
    // rely on that.
    void Reap() { Update(200); }
};

TEST_F(SndThreadTest, ATaskQueuedFromAStepRunsWithoutDeadlock) {
    std::atomic<u32> steps{0};
    SndThreadQueue(new CountingTask(&steps, 1, true));
    EXPECT_TRUE(WaitFor([&] { return steps.load() == 2; }));
}

TEST_F(SndThreadTest, NoPassRunsWhileNothingIsQueued) {
    std::atomic<u32> steps{0};
    SndThreadQueue(new CountingTask(&steps, 3));
    ASSERT_TRUE(WaitFor([&] { return steps.load() == 3; }));
    // The third count is seen from inside a pass, so this pause lets that pass end before the
    // counter is read. With an interval of 1 ms, a thread that kept waking with an empty queue
    // would show in the 200 ms that follow.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const u32 passes = SndThreadGetPassCountForTest();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(SndThreadGetPassCountForTest(), passes);
}

TEST_F(SndThreadTest, AThousandTasksQueuedPolledAndClosedFinish) {
    // Half-length single-channel frames: the queue is under test here, not the decoder.
    SndMp3FrameSpec spec;
    spec.version = 2;
    spec.mode = 3;
    std::vector<u8> file = SndMp3Stream(spec, 2);
    std::vector<HDecodeTask> handles;
    for (int i = 0; i < 1000; ++i) handles.push_back(SndDecodeTaskCreate(nullptr, file.data(), u32(file.size()), 0, nullptr));
    for (size_t i = 0; i < handles.size(); ++i) {
        SndDevSound* sound = nullptr;
        // Half are polled to the end, half are dropped while they may still run.
        if (i % 2 == 0) {
            ASSERT_TRUE(PollUntilDone(&handles[i], &sound, nullptr, nullptr));
            if (sound) m_device.ReleaseSound(sound);
        }
        // A poll that finished has already cleared its handle, so this closes only the dropped
        // ones.
        if (handles[i]) HandleClose(handles[i]);
    }
    // Dropped tasks keep running or waiting until an update reaps them, and may hold a sound until
    // then, so the buffers can be counted only after the task count reaches 0.
    EXPECT_TRUE(WaitFor([&] {
        Reap();
        return SndGetStat(SND_STAT_DECODE_TASKS) == 0;
    }));
    // A lower bound, since a dropped task may have made its sound before it ended.
    EXPECT_GE(m_device.Count("CreateSound"), 500u);  // every polled task made its sound
    EXPECT_EQ(m_device.LiveBuffers(), 0u);
}

// ---- Fades -----------------------------------------------------------------------------------------

TEST_F(SndThreadTest, FadeHalfwayIsTheLevelLessSixHundredTwoMillibels) {
    SndDevSound* sound = m_device.CreateSound(0, nullptr, 16, nullptr);
    m_device.ClearCalls();
    g_now = 200000;
    // Fades over 1000 ms from -100 millibels. At 500 ms half the amplitude is left, 2000 *
    // log10(0.5) = -602, giving -702; at the end the level is -100 - 10000 = -10100.
    SndFadeTaskCreate(sound, 1000, -100);
    // Makes sure the fade has stepped at 200000 before the clock moves on.
    ASSERT_TRUE(WaitFor([&] { return m_device.Count("SetSoundVolume") >= 1; }));
    g_now = 200500;
    SndThreadWakeForTest();
    ASSERT_TRUE(WaitFor([&] { return m_device.Count("SetSoundVolume -702") == 1; }));
    g_now = 201000;
    SndThreadWakeForTest();
    ASSERT_TRUE(WaitFor([&] { return m_device.Count("SetSoundVolume -10100") == 1; }));
    // The device sound stays alive while the fade holds it, even after its other holder lets go.
    m_device.ReleaseSound(sound);
    // Exact because no update has run since the fade was created: the finished task still holds
    // its reference until the loop below reaps it.
    EXPECT_EQ(m_device.LiveBuffers(), 1u);
    EXPECT_TRUE(WaitFor([&] {
        Reap();
        return m_device.LiveBuffers() == 0;
    }));
}

TEST_F(SndThreadTest, AFadeOfNoTimeIsSilentAtItsFirstStep) {
    SndDevSound* sound = m_device.CreateSound(0, nullptr, 16, nullptr);
    SndFadeTaskCreate(sound, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return m_device.Count("SetSoundVolume") == 1; }));
    // A length of zero leaves no fraction to work out, so the level goes straight to 0 - 10000.
    // Together with the count of 1 above, this shows that no other level was set first.
    EXPECT_EQ(m_device.Count("SetSoundVolume -10000"), 1u);
    m_device.ReleaseSound(sound);
}

// ---- Whole-file decodes ----------------------------------------------------------------------------

std::vector<u8> WithAmp(const std::vector<u8>& mp3, u32 leading, u32 trailing) {
    // Builds an 11-byte header: the three letters, then both counts as 32-bit little-endian
    // numbers, so 1105 becomes 51 04 00 00 in hex. The MP3 data follows directly.
    std::vector<u8> out = {'A', 'M', 'P'};
    for (u32 v : {leading, trailing})
        for (int i = 0; i < 4; ++i) out.push_back(u8(v >> (8 * i)));
    out.insert(out.end(), mp3.begin(), mp3.end());
    return out;
}

// Mono MPEG-1 frames of 1152 samples at 128 kbit/s.
std::vector<u8> MonoStream(u32 frames) {
    SndMp3FrameSpec spec;
    spec.mode = 3;
    return SndMp3Stream(spec, frames);
}

TEST_F(SndThreadTest, ShouldStreamFollowsSizeLoopingAndTrim) {
    // The size is passed apart from the data, so one buffer serves both sides of the threshold. A
    // size equal to the threshold is still decoded whole. Above it, a looping sound streams only
    // when its trim is zero, and the duration flag also forces a whole decode.
    const std::vector<u8> big = WithAmp(MonoStream(700), 1105, 0);
    const std::vector<u8> zero = WithAmp(MonoStream(700), 0, 0);
    struct Case {
        const void* data;
        u32 size;
        u32 flags;
        bool stream;
    } cases[] = {
        {big.data(), SND_STREAM_THRESHOLD, SND_FLAG_LOOP, false},
        {big.data(), SND_STREAM_THRESHOLD, 0, false},
        {big.data(), SND_STREAM_THRESHOLD + 1, 0, true},
        {big.data(), SND_STREAM_THRESHOLD + 1, SND_FLAG_LOOP, false},
        {big.data(), SND_STREAM_THRESHOLD + 1, SND_FLAG_DURATION, false},
        {zero.data(), SND_STREAM_THRESHOLD + 1, SND_FLAG_LOOP, true},
    };
    for (const Case& c : cases) EXPECT_EQ(SndShouldStream(c.data, c.size, c.flags), c.stream) << c.size << " " << c.flags;
}

// The trim counts single 16-bit samples, not sample frames: 1105 * 2 = 2210 bytes, which stereo
// rounds down to a multiple of 4, 2208. Four mono frames hold 9216 bytes, so 7006 remain; four
// stereo frames hold 18432, so 16224 remain.
struct TrimCase {
    u32 mode;
    u32 leading;
    u32 trailing;
    u32 cutFront;  // bytes
    u32 cutBack;
};

TEST_F(SndThreadTest, TheTrimCutsWholeSampleFramesFromBothEnds) {
    const TrimCase cases[] = {
        {3, 1105, 0, 2210, 0},  // mono: two bytes a sample
        {0, 1105, 0, 2208, 0},  // stereo: rounded down to whole pairs
        {3, 0, 100, 0, 200},
        {3, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0},  // more than the data: nothing is left
    };
    for (const TrimCase& c : cases) {
        SndMp3FrameSpec spec;
        spec.mode = c.mode;
        const u32 frames = 4;
        const u32 whole = frames * 1152 * (c.mode == 3 ? 2 : 4);
        const std::vector<u8> file = WithAmp(SndMp3Stream(spec, frames), c.leading, c.trailing);
        HDecodeTask h = SndDecodeTaskCreate(nullptr, file.data(), u32(file.size()), SND_FLAG_LOOP, nullptr);
        SndDevSound* sound = nullptr;
        u32 bytes = 0;
        SndWaveFormat format{};
        ASSERT_TRUE(PollUntilDone(&h, &sound, &bytes, &format));
        EXPECT_EQ(h, nullptr);
        // This value marks the case where nothing is left: the poll still answers done, but there
        // is no sound to release.
        if (c.cutFront == 0xFFFFFFFF) {
            EXPECT_EQ(sound, nullptr);
            EXPECT_EQ(bytes, 0u);
            continue;
        }
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(bytes, whole - c.cutFront - c.cutBack) << c.leading << " " << c.mode;
        EXPECT_EQ(format.channels, c.mode == 3 ? 1 : 2);
        m_device.ReleaseSound(sound);
        Reap();
    }
}

TEST_F(SndThreadTest, ADecodePastTheLargestCacheBudgetEndsWithNoSound) {
    SndMp3FrameSpec spec;
    spec.bitrateIndex = 0;  // free format: 36 bytes give a whole frame of silence
    // A stereo frame decodes to 1152 * 4 = 4608 bytes. The division rounds down, so one frame more
    // goes past the cap: a cap of 10000 would give 3 frames, 13824 bytes.
    const std::vector<u8> file = SndMp3Stream(spec, SND_DECODE_OUTPUT_CAP / 4608 + 1);
    SndWaveFormat format{};
    EXPECT_TRUE(SndDecodeWholeForTest(file.data(), u32(file.size()), &format).empty());
    // The overrun is logged once, not once per frame.
    u32 lines = 0;
    for (const auto& line : sndtest::g_log) lines += line.first == 2;
    EXPECT_EQ(lines, 1u);
}

TEST_F(SndThreadTest, AFinishedDecodeHandsTheCallerItsOwnReferenceAndClosesTheHandle) {
    const std::vector<u8> file = MonoStream(3);
    HDecodeTask h = SndDecodeTaskCreate(nullptr, file.data(), u32(file.size()), 0, nullptr);
    EXPECT_EQ(SndGetStat(SND_STAT_DECODE_TASKS), 1u);
    SndDevSound* sound = nullptr;
    ASSERT_TRUE(PollUntilDone(&h, &sound, nullptr, nullptr));
    EXPECT_EQ(h, nullptr);
    ASSERT_NE(sound, nullptr);
    // One reference is the caller's and the other the task's, which the reap below gives up.
    EXPECT_EQ(m_device.BufferRefs(sound), 2u);
    Reap();
    EXPECT_EQ(m_device.BufferRefs(sound), 1u);
    EXPECT_EQ(SndGetStat(SND_STAT_DECODE_TASKS), 0u);
    m_device.ReleaseSound(sound);
}

TEST_F(SndThreadTest, DataWithoutFramesIsDoneWithNoSound) {
    const std::vector<u8> file(5000, 0);
    HDecodeTask h = SndDecodeTaskCreate(nullptr, file.data(), u32(file.size()), 0, nullptr);
    // Starts as a non-null marker, so the check below proves that the poll wrote null. An MP3
    // frame header begins with set bits, so zeros contain no frame.
    SndDevSound* sound = reinterpret_cast<SndDevSound*>(1);
    ASSERT_TRUE(PollUntilDone(&h, &sound, nullptr, nullptr));
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(m_device.Count("CreateSound"), 0u);
}

int g_called = 0;
int g_first = 1;
int g_second = 2;
// The value behind the argument tells which of the two registrations ran.
void Note(void* p) {
    g_called = *static_cast<int*>(p);
}

TEST_F(SndThreadTest, ACallbackRunsAtReapAndAPollOfTheGoneTaskClosesTheHandle) {
    const std::vector<u8> file = MonoStream(1);
    HDecodeTask h = SndDecodeTaskCreate(nullptr, file.data(), u32(file.size()), 0, nullptr);
    g_called = 0;
    SndDecodeTaskSetCallback(h, Note, &g_first);
    // The callback runs inside the update, on the test's own thread, which is why g_called can be
    // a plain int.
    ASSERT_TRUE(WaitFor([&] {
        Reap();
        return g_called == 1;
    }));
    // The task is gone: a new callback runs at once, and the poll answers done with nothing.
    SndDecodeTaskSetCallback(h, Note, &g_second);
    EXPECT_EQ(g_called, 2);
    SndDevSound* sound = reinterpret_cast<SndDevSound*>(1);
    u32 bytes = 9;
    EXPECT_TRUE(SndDecodeTaskPoll(&h, &sound, &bytes, nullptr));
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(m_device.LiveBuffers(), 0u);  // the task's master went with it
}

// ---- Streams ---------------------------------------------------------------------------------------

class SndStreamTest : public SndThreadTest {
protected:
    // MPEG-1 mono frames: chunk = 2304 bytes, ring = 152 chunks.
    static constexpr u32 CHUNK = 2304;
    static constexpr u32 RING = CHUNK * 152;
    std::vector<u8> m_file = MonoStream(400);
    HDecodeTask m_handle = nullptr;
    SndDevSound* m_sound = nullptr;

    void Open(u32 flags, u32 frames = 400) {
        m_file = MonoStream(frames);
        m_handle = SndDecodeTaskCreate(nullptr, m_file.data(), u32(m_file.size()), flags | SND_FLAG_STREAMED, nullptr);
        u32 bytes = 0;
        // For a stream, done means the ring is ready, not that the data has ended. The size
        // reported is the ring's 350208 bytes however short the data is.
        ASSERT_TRUE(PollUntilDone(&m_handle, &m_sound, &bytes, nullptr));
        ASSERT_NE(m_handle, nullptr);  // a stream keeps its handle
        ASSERT_NE(m_sound, nullptr);
        EXPECT_EQ(bytes, RING);
    }
    void TearDown() override {
        // The sound and handle are let go while the module is still running, since the base
        // tear-down shuts it down. Tests that close the handle themselves must null it.
        if (m_sound) m_device.ReleaseSound(m_sound);
        if (m_handle) HandleClose(m_handle);
        SndThreadTest::TearDown();
    }
    // Moves the play position and waits for a pass that began after the move: the second pass after
    // two wake-ups (the first may have been under way already). A later refill finds no room.
    void Play(u32 position) {
        m_device.playPosition = position;
        const u32 before = SndThreadGetPassCountForTest();
        for (u32 pass = 1; pass <= 2; ++pass) {
            SndThreadWakeForTest();
            ASSERT_TRUE(WaitFor([&] { return SndThreadGetPassCountForTest() >= before + pass; }));
        }
    }
};

TEST_F(SndStreamTest, RefillsWriteWholeChunksBehindThePlayPositionAndWrapInTwoParts) {
    Open(0);
    m_device.ClearCalls();
    Play(CHUNK + 32);  // exactly a chunk and the safety: nothing yet
    EXPECT_EQ(m_device.Count("LockSound"), 0u);
    // 7012 bytes are free; less the 32 of safety, three whole chunks fit, so 6912 bytes go in at
    // offset 0 and the write position becomes 6912.
    Play(3 * CHUNK + 100);
    EXPECT_EQ(m_device.Count("LockSound 0 " + std::to_string(3 * CHUNK)), 1u);
    // Free space is 350208 - 6912 + 4608 = 347904 bytes, room for 150 chunks after the safety. The
    // 345600 bytes split into 343296 up to the ring's end and 2304 at its start.
    Play(2 * CHUNK);  // behind the write position: the free space wraps, and so does the write
    EXPECT_EQ(m_device.Count("LockSound " + std::to_string(3 * CHUNK) + " " + std::to_string(RING - 2 * CHUNK)), 1u);
    EXPECT_EQ(m_device.Count("UnlockSound " + std::to_string(RING - 3 * CHUNK) + " " + std::to_string(CHUNK)), 1u);
    // Only 4628 - 2304 = 2324 bytes are free, short of the 2336 needed.
    Play(2 * CHUNK + 20);  // the write position is one chunk behind: too little room
    EXPECT_EQ(m_device.Count("LockSound"), 2u);
}

TEST_F(SndStreamTest, ANonLoopingStreamThatEndsPlaysToTheEndOnceAndFinishes) {
    Open(0, 160);  // eight frames more than the ring holds
    m_device.ClearCalls();
    // The data ends in the first refill; the write goes on until it passes the ring's end.
    Play(RING / 2);
    Play(0);
    EXPECT_EQ(m_device.Count("PlayToEnd"), 0u);
    Play(RING / 2);
    EXPECT_EQ(m_device.Count("PlayToEnd"), 1u);
    // A live stream reads the play position when it is stepped, so an unchanged count after a
    // wake-up shows that the task no longer runs.
    const u32 positions = m_device.Count("GetPlayPosition");
    SndThreadWakeForTest();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_device.Count("GetPlayPosition"), positions);  // finished
    SndDevSound* sound = nullptr;
    // No update has run since the stream ended, so the task is still there to answer. This poll
    // hands out a further reference, released below; the one in m_sound goes in the tear-down.
    EXPECT_TRUE(SndDecodeTaskPoll(&m_handle, &sound, nullptr, nullptr));
    EXPECT_EQ(sound, m_sound);
    m_device.ReleaseSound(sound);
}

TEST_F(SndStreamTest, ALoopingStreamGoesOnPastTheEndOfItsData) {
    Open(SND_FLAG_LOOP, 10);
    // Four rounds write 607 chunks from ten frames of data, so a stream that did not rewind would
    // have ended long before.
    for (u32 round = 0; round < 4; ++round) {
        Play(RING / 2);
        Play(0);
    }
    EXPECT_EQ(m_device.Count("PlayToEnd"), 0u);
}

TEST_F(SndStreamTest, ClosingTheOwnersHandleEndsTheTaskAtItsNextRefill) {
    Open(0);
    HandleClose(m_handle);
    m_handle = nullptr;
    m_device.ClearCalls();
    // Half a ring of free space would make a live stream lock and write, so the absence of a lock
    // shows that it ended instead.
    m_device.playPosition = RING / 2;
    SndThreadWakeForTest();
    EXPECT_TRUE(WaitFor([&] {
        Reap();
        return m_device.BufferRefs(m_sound) == 1;
    }));
    EXPECT_EQ(m_device.Count("LockSound"), 0u);
}

TEST_F(SndStreamTest, AFailedLockFailsTheOpenWithNoSound) {
    // Set before the task is created so that the first fill of the ring fails. The live buffer
    // count then shows that no ring sound is left behind.
    m_device.failLock = true;
    const std::vector<u8> file = MonoStream(10);
    HDecodeTask h = SndDecodeTaskCreate(nullptr, file.data(), u32(file.size()), SND_FLAG_STREAMED, nullptr);
    SndDevSound* sound = nullptr;
    ASSERT_TRUE(PollUntilDone(&h, &sound, nullptr, nullptr));
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(m_device.LiveBuffers(), 0u);
}

}  // namespace
