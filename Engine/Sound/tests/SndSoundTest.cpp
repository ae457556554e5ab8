// Sound objects: priority classes and stealing, 3-D sounds and the voice selection, handles,
// collection, envelopes, and what the front reads of them.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Sound/SndInternal.h"
#include "Engine/Sound/tests/SndTestFixture.h"

namespace {

using sndtest::WaitFor;

// The tests below lean on these helpers in one pattern: load a file, create sounds from it that
// start at once, then move the listener or advance time with Update.
class SndSoundTest : public sndtest::SndPlayFixture {
protected:
    // A loaded mono file, with its entry ready for sounds that start at once.
    std::u16string Ready(const std::string& file, u32 flags = 0, bool stereo = false) {
        const std::u16string name = WriteFile(file, stereo ? Stereo() : Mono());
        SndParams p;
        // The first sound loops so that closing its handle ends it. The loaded entry stays behind
        // and the sound count is back at zero before the test proper begins.
        p.flags = flags | SND_FLAG_LOOP;
        HSound first = SndCreate(name.c_str(), &p);
        EXPECT_TRUE(Loaded(name, flags));
        HandleClose(first);
        return name;
    }
    static HSound Create(const std::u16string& name, u32 flags, u32 category = 0, const float* at = nullptr,
                         float range = 0) {
        SndParams p;
        // Category 0 stands for none: the flag is left off, so the zero stored in the next line
        // carries no request.
        p.flags = flags | (category ? SND_FLAG_CATEGORY : 0);
        p.category = category;
        if (at)
            for (int i = 0; i < 3; ++i) p.position[i] = at[i];
        p.range = range;
        return SndCreate(name.c_str(), &p);
    }
    // The listener moves there and commits at the next update.
    static void ListenAt(float x) {
        const float at[3] = {x, 0, 0};
        const float front[3] = {0, 1, 0};
        SndSetListener(at, front);
        // The mark has to come before the update, so that this same update commits the new
        // position and callers can check voices as soon as ListenAt returns.
        SndMarkListenerDirty();
        Update(10);
    }
};

TEST(SndPriorityClass, FollowsLoopChannelAndPriority) {
    // Each row pairs flags with the expected class. The priority flag lifts channels 0 and 1 to
    // class 2 but stays below channel 2, and a loop outranks them all: with channel 4 it is still
    // 6, not 5.
    const std::pair<u32, u32> rows[] = {
        {0, 0},
        {1, 1},
        {SND_FLAG_PRIORITY, 2},
        {1 | SND_FLAG_PRIORITY, 2},
        {2, 3},
        {3, 4},
        {4, 5},
        {SND_FLAG_LOOP, 6},
        {SND_FLAG_LOOP | 4, 6},
    };
    for (const auto& [flags, cls] : rows) EXPECT_EQ(SndPriorityClass(flags), cls) << std::hex << flags;
}

TEST(SndVoiceSort, OrdersByCategoryThenDistance) {
    std::vector<SndVoiceCandidate> items;
    u32 seed = 12345;
    for (u32 i = 0; i < 300; ++i) {
        // The fixed seed and wrapping 32-bit arithmetic give the same list on each run. The top
        // two bits make a category from 0 to 3, other bits a distance from 0 to 999. The first
        // seed becomes 3554416254, which gives category 3 and distance 438.
        seed = seed * 1103515245 + 12345;
        items.push_back({seed >> 30, static_cast<float>((seed >> 8) % 1000), nullptr});
    }
    // Zero and one are the sizes with nothing to order, two and three the smallest that need work.
    // Each size sorts a fresh copy of the unsorted prefix.
    for (u32 n : {0u, 1u, 2u, 3u, 300u}) {
        std::vector<SndVoiceCandidate> part(items.begin(), items.begin() + n);
        SndSortVoiceCandidates(part.data(), n);
        for (u32 i = 1; i < n; ++i) {
            // Equal distances within a category pass in either order, so the sort need not be
            // stable.
            const bool ordered = part[i - 1].category < part[i].category ||
                                 (part[i - 1].category == part[i].category && part[i - 1].distanceSq <= part[i].distanceSq);
            ASSERT_TRUE(ordered) << n << " at " << i;
        }
    }
    // Already sorted, reversed and all equal: the middle pivot keeps each to a shallow stack.
    std::vector<SndVoiceCandidate> same(1000, SndVoiceCandidate{1, 5.0f, nullptr});
    // With all keys equal there is no order to check; the call only has to come back.
    SndSortVoiceCandidates(same.data(), 1000);
    std::vector<SndVoiceCandidate> down;
    for (u32 i = 0; i < 1000; ++i) down.push_back({0, static_cast<float>(1000 - i), nullptr});
    SndSortVoiceCandidates(down.data(), 1000);
    EXPECT_EQ(down.front().distanceSq, 1.0f);
    EXPECT_EQ(down.back().distanceSq, 1000.0f);
}

TEST_F(SndSoundTest, AFullVoiceQueueRefusesTheSameClassButALoopStealsTheLowest) {
    // The category's limits are raised so that the voice queue is the limit these sounds run into.
    LoadCategories(u"[crowd]\r\nMinSounds=256\r\nMaxSounds=256\r\n");
    const u32 crowd = SndCategoryIdOfName(u"crowd");
    const std::u16string name = Ready("crowd.mp3");
    // The queue takes one sound fewer than SND_VOICE_QUEUE_MAX. The returned handles are dropped,
    // which fire-and-forget sounds allow.
    for (u32 i = 0; i < SND_VOICE_QUEUE_MAX - 1; ++i) Create(name, SND_FLAG_FIRE_AND_FORGET, crowd);
    ASSERT_EQ(SndSoundsCount(), SND_VOICE_QUEUE_MAX - 1);
    HSound refused = Create(name, 0, crowd);
    EXPECT_FALSE(SndIsPlaying(refused));
    EXPECT_EQ(SndSoundsCount(), SND_VOICE_QUEUE_MAX - 1);
    // A loop is class 6, above the sounds that fill the queue, so one of them gives up its place.
    // One leaves and one enters, and both the total and the category's count stay the same.
    HSound loop = Create(name, SND_FLAG_LOOP, crowd);
    EXPECT_TRUE(SndIsPlaying(loop));
    EXPECT_EQ(SndSoundsCount(), SND_VOICE_QUEUE_MAX - 1);
    EXPECT_EQ(SndGetCategory(crowd)->GetCount(), SND_VOICE_QUEUE_MAX - 1);
    HandleClose(refused);
    HandleClose(loop);
}

TEST_F(SndSoundTest, ACategoryAtItsLimitRefusesMoreAndCountsOnlyStartedSounds) {
    LoadCategories(u"[pair]\r\nMinSounds=2\r\nMaxSounds=2\r\n");
    const u32 pair = SndCategoryIdOfName(u"pair");
    const std::u16string name = Ready("pair.mp3");
    HSound a = Create(name, SND_FLAG_LOOP, pair);
    HSound b = Create(name, SND_FLAG_LOOP, pair);
    // The third loop is refused, yet it still yields a handle that is queried and closed like the
    // others.
    HSound c = Create(name, SND_FLAG_LOOP, pair);
    EXPECT_TRUE(SndIsPlaying(a));
    EXPECT_TRUE(SndIsPlaying(b));
    EXPECT_FALSE(SndIsPlaying(c));
    EXPECT_EQ(SndGetCategory(pair)->GetCount(), 2u);
    HandleClose(a);
    EXPECT_EQ(SndGetCategory(pair)->GetCount(), 1u);
    HandleClose(b);
    // The refused sound was never counted, so closing it must not take one off. The count is
    // already 0 after b, and as an unsigned value it would wrap if lowered again.
    HandleClose(c);
    EXPECT_EQ(SndGetCategory(pair)->GetCount(), 0u);
}

TEST_F(SndSoundTest, BusyGainFallsWithTheVoicesInUse) {
    LoadCategories(u"[crowd]\r\nMinSounds=256\r\nMaxSounds=256\r\n");
    const u32 crowd = SndCategoryIdOfName(u"crowd");
    const std::u16string name = Ready("busy.mp3");
    ASSERT_EQ(SndGetVoiceLimit(), 44u);
    std::vector<HSound> held;
    for (u32 i = 0; i < 22; ++i) held.push_back(Create(name, SND_FLAG_LOOP, crowd));
    ASSERT_EQ(SndGetStat(SND_STAT_VOICES), 22u);
    // Setting the gain to 1 here makes the expected 0.9 the work of the single update that
    // follows, with 22 of 44 voices in use, whatever the gain did while the sounds were created.
    SndSetBusyGainForTest(1.0f);
    Update(200);
    EXPECT_NEAR(SndGetBusyGain(), 0.9f, 1e-5f);
    for (HSound h : held) HandleClose(h);
}

TEST_F(SndSoundTest, AStereoFilePlayedIn3dPlaysIn2d) {
    const std::u16string name = Ready("stereo.mp3", SND_FLAG_3D, true);
    const float at[3] = {3, 0, 0};
    // Ready has played a sound of its own, so the calls are cleared to count only what this one
    // causes.
    m_device.ClearCalls();
    HSound sound = SndPlay3d(name.c_str(), 0, at, 50);
    EXPECT_TRUE(SndIsPlaying(sound));
    EXPECT_EQ(SoundOf(sound)->m_params.flags & SND_FLAG_3D, 0u);
    EXPECT_EQ(m_device.Count("PlaySound"), 1u);
    EXPECT_TRUE(Heard(0, u"CSoundImp: 3d sound not mono (" + name + u")"));
    HandleClose(sound);
}

TEST_F(SndSoundTest, AnOutOfRangeLoopingSoundWaitsVirtualAndPlaysFromTheStartWhenNear) {
    const std::u16string name = Ready("far.mp3", SND_FLAG_3D);
    const float at[3] = {5000, 0, 0};
    m_device.ClearCalls();
    HSound sound = SndPlay3d(name.c_str(), SND_FLAG_LOOP, at, 10);  // audible within 10 x 100
    // From 0 the sound is 5000 away, beyond its reach of 1000. From 4500 it is 500 away and gets a
    // voice.
    ListenAt(0);
    // A virtual loop counts as playing although the device has been asked for nothing.
    EXPECT_TRUE(SndIsPlaying(sound));
    EXPECT_TRUE(SoundOf(sound)->IsVirtual());
    EXPECT_EQ(m_device.Count("PlaySound"), 0u);
    ListenAt(4500);
    EXPECT_FALSE(SoundOf(sound)->IsVirtual());
    EXPECT_EQ(m_device.Count("DuplicateSound"), 1u);
    EXPECT_EQ(m_device.Count("PlaySound"), 1u);
    // Away again the voice goes; back, a new copy plays from its start.
    ListenAt(0);
    EXPECT_TRUE(SoundOf(sound)->IsVirtual());
    EXPECT_FALSE(SoundOf(sound)->GetDeviceSound());
    ListenAt(4500);
    // The counts run on from the first approach, so 2 means one new copy and one new start for the
    // return.
    EXPECT_EQ(m_device.Count("DuplicateSound"), 2u);
    EXPECT_EQ(m_device.Count("PlaySound"), 2u);
    HandleClose(sound);
}

TEST_F(SndSoundTest, AOneShotOutOfRangeDoesNotStart) {
    const std::u16string name = Ready("shot.mp3", SND_FLAG_3D);
    const float at[3] = {5000, 0, 0};
    // Unlike a loop, a one-shot is not kept virtual. It is turned down at creation, before any
    // update runs.
    HSound sound = SndPlay3d(name.c_str(), 0, at, 10);
    EXPECT_FALSE(SndIsPlaying(sound));
    HandleClose(sound);
}

TEST_F(SndSoundTest, VoicesGoToTheNearestOfEachCategoryUpToItsLimit) {
    LoadCategories(u"[alpha]\r\nMinSounds=2\r\nMaxSounds=2\r\n[beta]\r\nMinSounds=1\r\nMaxSounds=1\r\n");
    const u32 alpha = SndCategoryIdOfName(u"alpha");
    const u32 beta = SndCategoryIdOfName(u"beta");
    const std::u16string name = Ready("voices.mp3", SND_FLAG_3D);
    struct Row {
        u32 category;
        // The rows are mixed so that creation order cannot give the right answer. Alpha has 30, 10
        // and 20 with two voices, so 30 loses; beta has 25 and 15 with one voice, so 25 loses
        // though it was created before 15.
        float x;
        bool voiced;
    } rows[] = {{alpha, 30, false}, {beta, 25, false}, {alpha, 10, true}, {beta, 15, true}, {alpha, 20, true}};
    std::vector<HSound> sounds;
    for (const Row& r : rows) {
        const float at[3] = {r.x, 0, 0};
        sounds.push_back(Create(name, SND_FLAG_LOOP | SND_FLAG_3D | SND_FLAG_RANGED, r.category, at, 0));
    }
    // One listener update makes the selection. Sounds over the limit are kept as virtual loops
    // here, not refused.
    ListenAt(0);
    for (u32 i = 0; i < sounds.size(); ++i) {
        EXPECT_EQ(!SoundOf(sounds[i])->IsVirtual(), rows[i].voiced) << i;
        EXPECT_EQ(SoundOf(sounds[i])->GetDeviceSound() != nullptr, rows[i].voiced) << i;
    }
    for (HSound h : sounds) HandleClose(h);
}

TEST_F(SndSoundTest, ClosingAOneShotsHandleLetsItFinishButEndsALoop) {
    const std::u16string name = Ready("close.mp3");
    HSound shot = SndPlay(name.c_str(), 0);
    HSound loop = SndPlay(name.c_str(), SND_FLAG_LOOP);
    ASSERT_EQ(SndSoundsCount(), 2u);
    // The loop is gone as soon as its handle closes, with no update in between.
    HandleClose(loop);
    EXPECT_EQ(SndSoundsCount(), 1u);
    HandleClose(shot);
    Update(10);
    EXPECT_EQ(SndSoundsCount(), 1u);
    // The one-shot without a handle lives until the device reports that it no longer plays, and
    // the next update collects it.
    m_device.playing = false;
    Update(10);
    EXPECT_EQ(SndSoundsCount(), 0u);
}

TEST_F(SndSoundTest, CollectionLooksAtOneLivingSoundPerFrame) {
    const std::u16string name = Ready("collect.mp3");
    HSound alive = SndPlay(name.c_str(), 0);
    SndParams p;
    p.flags = SND_FLAG_DURATION;
    // A duration of zero has run out at once, but only a collection pass acts on it, so the sound
    // still reads as playing right after creation.
    p.duration = 0;
    HSound timed = SndCreate(name.c_str(), &p);
    EXPECT_TRUE(SndIsPlaying(timed));
    Update(10);  // the living head ends this pass before the timed sound is reached
    EXPECT_TRUE(SndIsPlaying(timed));
    // This pass gets to the timed sound first, so the living one cannot shield it a second time.
    Update(10);
    EXPECT_FALSE(SndIsPlaying(timed));
    EXPECT_TRUE(SndIsPlaying(alive));
    HandleClose(alive);
    HandleClose(timed);
}

TEST_F(SndSoundTest, DetachedAndStoppedSoundsLeaveTheirHandles) {
    const std::u16string name = Ready("detach.mp3");
    HSound detached = SndPlay(name.c_str(), SND_FLAG_LOOP);
    // Detaching empties the handle but leaves the sound in the count. Closing the handle then no
    // longer ends the loop, as it would for an attached one.
    SndDetach(detached);
    EXPECT_FALSE(SndIsPlaying(detached));
    EXPECT_EQ(SndSoundsCount(), 1u);
    HandleClose(detached);
    EXPECT_EQ(SndSoundsCount(), 1u);  // plays on without its handle
    HSound stopped = SndPlay(name.c_str(), SND_FLAG_LOOP);
    const u32 refs = m_device.Count("AddRefSound");
    // The handle lets go at once, while the fade still needs the device sound for 200 more. The
    // extra reference keeps that sound alive for the fade.
    SndStop(stopped, 200);
    EXPECT_FALSE(SndIsPlaying(stopped));
    EXPECT_EQ(m_device.Count("AddRefSound"), refs + 1);  // the fade task's
    HandleClose(stopped);
    // The detached loop has no handle left to end it, so only stopping everything brings the count
    // to zero.
    SndStopAll(0);
    EXPECT_EQ(SndSoundsCount(), 0u);
}

TEST_F(SndSoundTest, AVolumeEnvelopeStepsAtTheFadeIntervalAndEnds) {
    const std::u16string name = Ready("env.mp3");
    // The channels' start-up fades settle first: their steps set volumes too.
    ASSERT_TRUE(WaitFor([] {
        // Fades advance inside updates, so each poll has to run one or the wait would never see
        // them end.
        Update(10);
        for (u32 ch = 0; ch < SND_CHANNELS; ++ch)
            if (SndGetFader(ch).fading) return false;
        return true;
    }));
    SndParams p;
    p.flags = SND_FLAG_LOOP | SND_FLAG_VOLUME_ENVELOPE;
    // Points are a value and its time. From -10000 at 0 to 0 at 1000 the volume rises by 10 per
    // unit of time.
    p.volumeEnvelope.points.Push({-10000, 0});
    p.volumeEnvelope.points.Push({0, 1000});
    HSound sound = SndCreate(name.c_str(), &p);
    CSoundImp* s = SoundOf(sound);
    ASSERT_TRUE(s && s->GetDeviceSound());
    EXPECT_EQ(s->m_params.volumeOffset, -10000);
    const u32 interval = SndGetFadeInterval();
    // The loop below relies on this value: steps of 20 fall between intervals every other time, at
    // 20, 60, 100 and so on.
    ASSERT_EQ(interval, 40u);
    for (u32 t = 20; t <= 500; t += 20) {
        const u32 before = m_device.Count("SetSoundVolume");
        Update(20);
        // Between fade intervals the device hears nothing.
        if (t % interval) {
            EXPECT_EQ(m_device.Count("SetSoundVolume"), before) << t;
        }
    }
    // At 500 the exact line is at -5000, but the last step ran at 480 and left -5200. The bounds
    // allow a lag of one interval, 40 x 10 = 400.
    EXPECT_GE(s->m_params.volumeOffset, -5000 - static_cast<i32>(interval) * 10);
    EXPECT_LE(s->m_params.volumeOffset, -5000);
    EXPECT_EQ(s->GetLevel(), s->m_params.volumeOffset);  // the channel is at full volume
    // Another 600 brings the time to 1100, past the last point. The envelope then rests on its end
    // value, clears its flag and leaves the list.
    for (int i = 0; i < 30; ++i) Update(20);
    EXPECT_EQ(s->m_params.volumeOffset, 0);
    EXPECT_EQ(s->m_params.flags & SND_FLAG_VOLUME_ENVELOPE, 0u);
    EXPECT_FALSE(ListIsLinked(&s->m_envelopeLink));
    HandleClose(sound);
}

TEST_F(SndSoundTest, APitchEnvelopeSetsTheFrequencyFromTheFormatsRate) {
    const std::u16string name = Ready("pitch.mp3");
    SndParams p;
    p.flags = SND_FLAG_LOOP | SND_FLAG_PITCH_ENVELOPE;
    p.pitchEnvelope.points.Push({1.0f, 0});
    p.pitchEnvelope.points.Push({2.0f, 100});
    HSound sound = SndCreate(name.c_str(), &p);
    const u32 rate = SndCacheFind(name.c_str(), 0)->m_format.samplesPerSec;
    ASSERT_GT(rate, 0u);
    // Ten updates of 40 run well past the last point at 100. The pitch is held at 2, so the
    // frequency of twice the rate is set once, and the envelope ends there.
    for (int i = 0; i < 10; ++i) Update(40);
    EXPECT_EQ(m_device.Count("SetSoundFrequency " + std::to_string(2 * rate)), 1u);
    EXPECT_EQ(SoundOf(sound)->m_params.flags & SND_FLAG_PITCH_ENVELOPE, 0u);
    HandleClose(sound);
}

TEST_F(SndSoundTest, ChannelVolumeReachesTheSoundsOfThatChannel) {
    const std::u16string name = Ready("channel.mp3", 2);
    HSound sound = SndPlay(name.c_str(), SND_FLAG_LOOP | 2);
    m_device.ClearCalls();
    SndSetVolume(1, 0.5f);
    EXPECT_EQ(m_device.Count("SetSoundVolume"), 0u);
    SndSetVolume(2, 0.5f);
    EXPECT_EQ(m_device.Count("SetSoundVolume " + std::to_string(SndLinearToMb(0.5f))), 1u);
    SndSetSoundVolume(sound, 0.5f);
    // Levels are logarithmic, so the channel's half and the sound's half add up where linear gains
    // would multiply to 0.25.
    EXPECT_EQ(SoundOf(sound)->GetLevel(), 2 * SndLinearToMb(0.5f));
    HandleClose(sound);
}

TEST_F(SndSoundTest, AMovableSoundIgnoresSmallMoves) {
    const std::u16string name = Ready("move.mp3", SND_FLAG_3D);
    const float at[3] = {1, 0, 0};
    HSound sound = SndPlay3d(name.c_str(), SND_FLAG_LOOP | SND_FLAG_MOVABLE, at, 0);
    // The sound gets its voice before the calls are cleared, so that only the moves below are
    // counted.
    ListenAt(0);
    m_device.ClearCalls();
    const float near[3] = {2, 0, 0};
    // The move from 1 to 2 succeeds for the caller even though the device is not told. The jump to
    // 200 is large enough to be passed on.
    EXPECT_TRUE(SndSetPosition(sound, near));
    EXPECT_EQ(m_device.Count("SetSoundPosition"), 0u);
    const float far[3] = {200, 0, 0};
    SndSetPosition(sound, far);
    EXPECT_EQ(m_device.Count("SetSoundPosition 200 0 0"), 1u);
    HandleClose(sound);
}

TEST_F(SndSoundTest, ReinitialisingDropsSoundsAndDeviceData) {
    const std::u16string name = Ready("reinit.mp3");
    HSound sound = SndPlay(name.c_str(), SND_FLAG_LOOP);
    // The handle is still open while its sound, the cache entry and the device buffers go. It must
    // read as not playing and still be closable afterwards.
    SndReinitialize();
    EXPECT_FALSE(SndIsPlaying(sound));
    EXPECT_EQ(SndSoundsCount(), 0u);
    EXPECT_EQ(SndCacheCountForTest(), 0u);
    EXPECT_EQ(m_device.LiveBuffers(), 0u);
    HandleClose(sound);
}

}  // namespace
