/*
 * Tests the sound core, from its volume arithmetic through quality, mixing modes, start and stop
 * to the listener, sound creation, global values and callbacks. The fixture-based tests drive the
 * public functions, advance a test clock with Update, and then compare the state read back or the
 * calls that a recording device has kept as text. A test that needs a running device picks its
 * kind with StartOn; the others work with sound not started. Order matters within a test: device
 * properties that start-up reports are set before StartOn, and recorded calls are cleared just
 * before the part being counted.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Random.h"
#include "Engine/Sound/SndInternal.h"
#include "Engine/Sound/tests/SndTestFixture.h"
#include "Os/OsSystem.h"

namespace {

using sndtest::g_log;
using sndtest::g_now;
using sndtest::SndFixture;

// ---- Conversions and volume channels ---------------------------------------------------------------

TEST(SndUtility, LinearVolumesBecomeMillibelsTruncatedTowardZeroAndBack) {
    struct Case {
        float linear;
        i32 mb;
    };
    // The level is 2000 * log10(linear) cut toward zero: 0.8 gives -193.8 and becomes -193, not
    // -194. Below 0.01 the curve is left and the result is the floor of -10000, though 0.01 itself
    // still gives -4000.
    const Case cases[] = {{0.0f, -10000}, {0.005f, -10000}, {0.0099f, -10000}, {0.01f, -4000},
                          {0.5f, -602},   {0.8f, -193},     {1.0f, 0}};
    for (const Case& c : cases) EXPECT_EQ(SndLinearToMb(c.linear), c.mb) << c.linear;
    EXPECT_FLOAT_EQ(SndMbToLinear(0), 1.0f);
    EXPECT_NEAR(SndMbToLinear(-602), 0.5f, 0.0005f);
    // The cut is not undone on the way back: -193 becomes about 0.8007, not 0.8.
    EXPECT_FLOAT_EQ(SndMbToLinear(-193), std::pow(10.0f, -193 * 0.0005f));
}

TEST(SndUtilityDeathTest, AVolumeOutsideZeroToOneIsMisuse) {
    // The conversion does not clamp. SndSetVolume is the place that accepts such values and brings
    // them into range.
    EXPECT_DEATH(SndLinearToMb(1.5f), "");
    EXPECT_DEATH(SndLinearToMb(-0.1f), "");
}

using SndChannelTest = SndFixture;

TEST_F(SndChannelTest, SetVolumeClampsAndReadsBackThroughMillibels) {
    SndSetVolume(1, 0.8f);
    EXPECT_FLOAT_EQ(SndGetVolume(1), std::pow(10.0f, -193 / 2000.0f));
    EXPECT_EQ(SndGetChannelLevel(1), -193);
    struct Case {
        float in;
        i32 mb;
    };
    // Values above 1 end at 0 and negative ones at the floor. NaN also ends at the floor, so it
    // mutes the channel instead of passing into later sums.
    const Case cases[] = {{2.0f, 0}, {-1.0f, -10000}, {std::numeric_limits<float>::quiet_NaN(), -10000}, {0.5f, -602}};
    for (const Case& c : cases) {
        SndSetVolume(4, c.in);
        EXPECT_EQ(SndGetChannelLevel(4), c.mb) << c.in;
    }
}

TEST_F(SndChannelTest, AStalledFrameCountsAsTwoHundredMilliseconds) {
    // This first update gives the next one a time to measure its step from.
    SndUpdate();
    Update(5000);
    // Only the step is capped; the clock still moves on by the full 5000 ms. The cap leaves no
    // debt behind, so the next frame reports its plain 16.
    EXPECT_EQ(SndGetStep(), 200u);
    EXPECT_FLOAT_EQ(SndGetStepSeconds(), 0.2f);
    EXPECT_EQ(SndGetTime(), g_now.load());
    Update(16);
    EXPECT_EQ(SndGetStep(), 16u);
}

TEST_F(SndChannelTest, AChannelFadeStepsEveryFadeIntervalAlongTheStraightLine) {
    SndUpdate();
    // The gain runs in a straight line from 1.0 to 0.25 and is turned into millibels afterwards.
    // After 50 ms it is 0.9625, about -33; half way it is 0.625, which gives -408.
    SndFadeChannel(2, 1000, 0.25f);
    // Steps come only when a fade interval (40 ms at level 2) has passed since the last one.
    Update(50);
    const i32 first = SndGetFader(2).currentMb;
    EXPECT_LT(first, 0);
    // Only 20 ms have passed since the last step, so nothing moves. The next 30 ms make it 50 and
    // allow a step.
    Update(20);
    EXPECT_EQ(SndGetFader(2).currentMb, first);
    Update(30);  // 100 ms in
    EXPECT_LT(SndGetFader(2).currentMb, first);
    while (g_now < 100000 + 500) Update(50);
    EXPECT_EQ(SndGetFader(2).currentMb, -408);  // 0.625
    // Fader and channel volume add up in millibels: -408 from the fade and -193 from the channel's
    // own volume.
    EXPECT_EQ(SndGetChannelLevel(2), -408 - 193);
    while (g_now < 100000 + 1000) Update(50);
    EXPECT_EQ(SndGetFader(2).currentMb, -1204);
    // The step that lands on the target leaves the fade marked as running. The next one, 50 ms
    // later, clears the mark without changing the level.
    EXPECT_EQ(SndGetFader(2).fading, 1);
    Update(50);
    EXPECT_EQ(SndGetFader(2).currentMb, -1204);
    EXPECT_EQ(SndGetFader(2).fading, 0);
    // The next fade starts where this one ended.
    SndFadeChannel(2, 0, 1.0f);
    EXPECT_NEAR(SndGetFader(2).from, 0.25f, 0.001f);
}

TEST_F(SndChannelTest, SoundLevelFollowsTheChannelTheSoundAndItsCategory) {
    SndParams p;
    p.flags = 2;
    p.volume = -100;
    p.volumeOffset = -50;
    // -193 is the channel's level and -150 the sound's volume plus its offset. The category value
    // of -300 is ignored until the category flag is set.
    EXPECT_EQ(SndComputeVolume(&p, -300), -193 - 150);
    p.flags |= SND_FLAG_CATEGORY;
    EXPECT_EQ(SndComputeVolume(&p, -300), -193 - 450);
    p.volume = -9900;
    // The sum is -193 - 9900 - 50 - 300 = -10443, which is held at the floor. The next case sums
    // to 4757 and is held at 0.
    EXPECT_EQ(SndComputeVolume(&p, -300), -10000);
    p.volume = 5000;
    EXPECT_EQ(SndComputeVolume(&p, 0), 0);
    // Inactive and not playing in the background: silence.
    SndSetActive(0);
    EXPECT_EQ(SndComputeVolume(&p, 0), -10000);
    SndSetPlayInBackground(7);  // any word counts as on
    EXPECT_EQ(SndGetPlayInBackground(), 1u);
    p.volume = -100;
    // Sound is still inactive here; the background setting alone brings the full sum back.
    EXPECT_EQ(SndComputeVolume(&p, -300), -193 - 450);
    for (u32 kind : {3u, 5u, 99u}) EXPECT_EQ(SndGetStat(kind), 0u);
}

// ---- Quality and mixing ----------------------------------------------------------------------------

using SndOptionsTest = SndFixture;

TEST_F(SndOptionsTest, QualityIsClampedAndCopiesItsRow) {
    struct Case {
        int asked, level;
    };
    // Levels run from 0 to 4, so -3 is raised to 0 and 7 lowered to 4. The getters must then agree
    // with the tuning row of the clamped level.
    for (const Case& c : {Case{-3, 0}, Case{0, 0}, Case{3, 3}, Case{4, 4}, Case{7, 4}}) {
        SndSetQuality(c.asked);
        EXPECT_EQ(SndGetQuality(), c.level) << c.asked;
        EXPECT_EQ(SndGetFadeInterval(), SndGetTuningRow(c.level).fadeIntervalMs);
        EXPECT_EQ(SndGetDecodeSteps(), SndGetTuningRow(c.level).decodeSteps);
        EXPECT_EQ(SndGetVoiceLimit(), SndGetTuningRow(c.level).voiceLimit);  // software mixing
    }
    SndSetQuality(2);
    EXPECT_EQ(SndGetFadeInterval(), 40u);
    EXPECT_EQ(SndGetVoiceLimit(), 44u);
    EXPECT_EQ(SndGetDecodeTaskLimit(), 10u);
    // This is compared with a squared distance: 576 is 24 * 24.
    EXPECT_FLOAT_EQ(SndGetMoveThreshold(), 576.0f);
}

TEST_F(SndOptionsTest, HardwareMixingNeedsTwentyEightChannelsForItsOwnMode) {
    struct Case {
        u32 channels2d;
        int mode;
        u32 limits[5];  // per quality level
    };
    // A request for hardware mixing gets mode 0 with 28 2-D channels and falls to mode 1 with 27.
    // In both, the voice limit is one fixed number and no longer follows the quality level as it
    // does in mode 2, software mixing.
    const Case cases[] = {{28, 0, {16, 16, 16, 16, 16}}, {27, 1, {28, 28, 28, 28, 28}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels2d);
        Reset();
        m_device.channels2d = c.channels2d;
        m_device.channels3d = 16;
        StartOn(SND_DEVICE_DIRECT);
        EXPECT_EQ(SndGetMixingMode(), 2);
        SndSetEnvironmentEffects(1);
        SndSetHardwareMixing(1);
        EXPECT_EQ(SndGetMixingMode(), c.mode);
        EXPECT_EQ(SndGetEnvironmentEffects(), 1u);
        for (int level = 0; level < 5; ++level) {
            SndSetQuality(level);
            EXPECT_EQ(SndGetVoiceLimit(), c.limits[level]) << level;
        }
        SndSetQuality(2);
        // Going back to software mixing also turns off the environment effects that held under
        // hardware mixing.
        SndSetHardwareMixing(0);
        EXPECT_EQ(SndGetMixingMode(), 2);
        EXPECT_EQ(SndGetVoiceLimit(), 44u);
        EXPECT_EQ(SndGetEnvironmentEffects(), 0u);
    }
    EXPECT_TRUE(SndHasHardware3d());
    // Sixteen 3-D channels are enough and 15 are not. The device's present values count, so
    // changing its fields here takes effect without a restart.
    m_device.channels3d = 15;
    EXPECT_FALSE(SndHasHardware3d());
    EXPECT_FALSE(SndHasEax());
    m_device.eax = 2;
    EXPECT_TRUE(SndHasEax());
}

TEST_F(SndOptionsTest, ForceStereoChangedWhileOnStartsTheDeviceAgain) {
    StartOn(SND_DEVICE_DIRECT);
    m_device.calls.clear();
    SndSetForceStereo(1);
    ASSERT_GE(m_device.calls.size(), 3u);
    // The order of these three matters: the old run is shut down before the device is given the
    // new setting. Initialize follows and is counted on its own below.
    const std::vector<std::string> start(m_device.calls.begin(), m_device.calls.begin() + 3);
    EXPECT_EQ(start, (std::vector<std::string>{"ClearFailed", "Shutdown", "SetForceStereo 1"}));
    EXPECT_EQ(m_device.Count("Initialize"), 1u);
    EXPECT_FALSE(SndIsOff());
    m_device.calls.clear();
    SndSetForceStereo(1);  // unchanged: nothing happens
    EXPECT_TRUE(m_device.calls.empty());
    // Switching back to 0 is a change too and restarts the device. A restart that fails is logged
    // and leaves sound off.
    m_device.failInitialize = true;
    SndSetForceStereo(0);
    EXPECT_TRUE(Heard(2, u"Sound failed to re-initialize"));
    EXPECT_TRUE(SndIsOff());
}

TEST_F(SndOptionsTest, AChangeOfMixingMovesToTheDirectDeviceButAMuteRunStaysMute) {
    SndRecordingDevice direct;
    SndSetDeviceForTest(SND_DEVICE_DIRECT, &direct);
    StartOn(SND_DEVICE_KIT);
    SndSetHardwareMixing(1);  // too few channels: mode 1, which the kit does not serve
    EXPECT_EQ(SndGetMixingMode(), 1);
    // The running kit is shut down and the direct device is started in its place.
    EXPECT_EQ(SndGetDevice(), &direct);
    EXPECT_EQ(m_device.Count("Shutdown"), 1u);
    EXPECT_EQ(direct.Count("Initialize"), 1u);
    Reset();
    // The mute device stays in use, so the direct device's Initialize count is still the 1 from
    // the first half.
    StartOn(SND_DEVICE_MUTE);
    SndSetHardwareMixing(1);
    EXPECT_EQ(SndGetDevice(), &m_device);
    EXPECT_EQ(direct.Count("Initialize"), 1u);
    EXPECT_FALSE(SndIsOff());
}

// ---- Start, update and stop ------------------------------------------------------------------------

using SndLifeTest = SndFixture;

TEST_F(SndLifeTest, NoSoundSettingStartsNothingAndTouchesNoDevice) {
    // The recording device sits in every slot below the silent one, so a call to any of them would
    // be kept and fail the last check.
    for (u32 s = 0; s < SND_DEVICE_SILENT; ++s) SndSetDeviceForTest(s, &m_device);
    SndSetDevice(SND_DEVICE_SILENT);
    SndInitialize(0);
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(SndGetDevice(), SndSilentDevice());
    // With sound off the caller still gets a real handle, which it has to close, and operations on
    // it fail quietly. A fire-and-forget sound returns null, so there is nothing to close.
    HSound sound = SndPlay(u"ab", 1);
    ASSERT_NE(sound, nullptr);
    EXPECT_FALSE(SndIsPlaying(sound));
    EXPECT_FALSE(SndSetPosition(sound, std::vector<float>{1, 2, 3}.data()));
    EXPECT_EQ(SndGetSoundLevel(sound), 0.0f);
    EXPECT_EQ(SndPlay(u"ab", SND_FLAG_FIRE_AND_FORGET), nullptr);
    const u32 open = SndCountHandlesForTest();
    HandleClose(sound);
    EXPECT_EQ(SndCountHandlesForTest(), open - 1);
    Update(16);
    SndStopAll(500);
    SndShutdown();
    EXPECT_TRUE(m_device.calls.empty());
}

// Read as the program starts, before any test has started sound.
const u32 g_seedAtStart = SndGetScriptRandom()->seed;

TEST_F(SndLifeTest, TheScriptGeneratorTakesTheSeedOrDrawsOneFromTheThread) {
    // The script generator holds seed 1 until SndInitialize gives it another.
    EXPECT_EQ(g_seedAtStart, 1u);
    SndSetDevice(SND_DEVICE_SILENT);
    SndInitialize(7);
    EXPECT_EQ(SndGetScriptRandom()->seed, 7u);
    // Seeding the thread's generator twice with the same pair replays it, so its first draw is
    // known in advance. SndInitialize(0) must take exactly that draw; any earlier draw inside it
    // would fail the check.
    RandomSeed(5, 6);
    const u32 drawn = RandomNext();
    RandomSeed(5, 6);
    SndInitialize(0);
    EXPECT_EQ(SndGetScriptRandom()->seed, drawn);
}

TEST_F(SndLifeTest, StartUpReportsTheDeviceSetsItsModelAndClearsTheMusicWords) {
    m_device.name = "A recording device with a long name";
    m_device.vendor = "A vendor with a long name";
    m_device.channels2d = 28;
    m_device.channels3d = 16;
    m_device.eax = 2;
    // This value is set before the start and must survive it, until SndShutdown resets it to 0.
    // The four values that follow are cleared by the start itself.
    SndSetGlobalValue(SND_SETTING_ASIO, 1);
    for (u32 id : {SND_VALUE_MUSIC_MODE, SND_VALUE_MUSIC_ID, SND_VALUE_MUSIC_PARAM, SND_SETTING_CLEARED_AT_START})
        SndSetGlobalValue(id, 5);
    StartOn(SND_DEVICE_KIT);
    EXPECT_FALSE(SndIsOff());
    EXPECT_EQ(SndGetDevice(), &m_device);
    OsSystemFacts facts;
    OsSystemFactsGather(&facts);
    // The device name is cut to 23 characters and the vendor to 15.
    EXPECT_STREQ(facts.soundText, "A recording device with");
    EXPECT_STREQ(facts.soundText2, "A vendor with a");
    // The word equals 16 << 16 | 28 << 4 | 2: the 3-D channels, the 2-D channels and the EAX value
    // set above.
    EXPECT_EQ(facts.soundWord, 0x1001C2u);
    EXPECT_EQ(m_device.Count("SetDistanceModel 1 0.3 100 1080"), 1u);
    EXPECT_EQ(m_device.Count("UpdateListener 0 0 0 / 0 1 0"), 1u);
    // Both numbers follow from the distance model 1, 0.3, 100, 1080: the first is 100 squared, the
    // second 100 * 1080 squared.
    EXPECT_FLOAT_EQ(SndGetMaxDistanceFactorSq(), 10000.0f);
    EXPECT_FLOAT_EQ(SndGetAudibleDistanceSq(), 108000.0f * 108000.0f);
    for (u32 id : {SND_VALUE_MUSIC_MODE, SND_VALUE_MUSIC_ID, SND_VALUE_MUSIC_PARAM, SND_SETTING_CLEARED_AT_START})
        EXPECT_EQ(SndGetGlobalValue(id), 0u) << std::hex << id;
    EXPECT_EQ(SndGetGlobalValue(SND_SETTING_ASIO), 1u);
    EXPECT_EQ(m_device.Count("SetForceStereo 0"), 1u);

    SndRegisterCallback([](u32) { return 0u; }, 9, 0);
    SndShutdown();
    EXPECT_TRUE(SndIsOff());
    EXPECT_EQ(SndGetGlobalValue(SND_SETTING_ASIO), 0u);
    for (u32 kind = 0; kind < 6; ++kind) EXPECT_EQ(SndGetStat(kind), 0u);
    EXPECT_EQ(m_device.calls.back(), "Shutdown");
}

TEST_F(SndLifeTest, UpdateRunsTheDeviceAndItsFailureTurnsSoundOff) {
    StartOn(SND_DEVICE_DIRECT);
    m_device.calls.clear();
    Update(16);
    EXPECT_EQ(m_device.Count("Update"), 1u);
    // The device is asked about failure once per update, so an error is noticed in the next frame.
    EXPECT_EQ(m_device.Count("HasFailed"), 1u);
    m_device.failed = true;
    Update(16);
    // The message is counted, not just searched for: one failure must log it exactly once.
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(),
                         std::pair<int, std::u16string>{2, u"A serious sound error occurred, turning off sound."}),
              1);
    EXPECT_TRUE(SndIsOff());
    // The failure shuts the device down. From then on neither updates nor new sounds reach it.
    EXPECT_EQ(m_device.Count("Shutdown"), 1u);
    m_device.calls.clear();
    SndParams p;
    HSound sound = SndCreate(u"ab", &p);
    EXPECT_FALSE(SndIsPlaying(sound));
    HandleClose(sound);
    Update(16);
    EXPECT_TRUE(m_device.calls.empty());
}

TEST_F(SndLifeTest, ADeviceThatFailsToStartLeavesSoundOff) {
    m_device.failInitialize = true;
    StartOn(SND_DEVICE_MUTE);
    EXPECT_TRUE(Heard(2, u"Sound failed to init"));
    EXPECT_TRUE(SndIsOff());
    // A start that fails still ends with a shutdown of the device.
    EXPECT_EQ(m_device.Count("Shutdown"), 1u);
    // Without a platform device yet, the default setting fails the same way.
    g_log.clear();
    Reset();
    SndInitialize(0);
    // The log was emptied after the first failure, so this message can only come from the second
    // start.
    EXPECT_TRUE(Heard(2, u"Sound failed to init"));
    EXPECT_TRUE(SndIsOff());
}

// ---- Listener --------------------------------------------------------------------------------------

using SndListenerTest = SndFixture;

TEST_F(SndListenerTest, SmallMovesAndTurnsAreKeptBackButStillCommitted) {
    StartOn(SND_DEVICE_DIRECT);
    const float north[3] = {0, 1, 0};
    const float near[3] = {20, 10, 0};  // 500 < 576
    // 0.1 radian is about 5.7 degrees.
    const float slightlyTurned[3] = {std::sin(0.1f), std::cos(0.1f), 0};  // under 12 degrees
    // Starting the device sends a listener update of its own, so the record is emptied before
    // counting.
    m_device.calls.clear();
    SndSetListener(near, slightlyTurned);
    // Neither the move nor the turn reaches its limit, so the old values stay. The call still
    // marks the listener as due, and the next commit sends those old values.
    EXPECT_EQ(SndGetListenerPosition()[0], 0.0f);
    EXPECT_EQ(SndGetListenerFront()[1], 1.0f);
    Update(100);  // the software commit interval at level 2
    EXPECT_EQ(m_device.Count("UpdateListener 0 0 0 / 0 1 0"), 1u);
    // Far enough, or turned about: stored.
    const float far[3] = {25, 0, 0};
    // 25 * 25 is 625, which is over the threshold of 576.
    SndSetListener(far, north);
    EXPECT_EQ(SndGetListenerPosition()[0], 25.0f);
    const float south[3] = {0, -1, 0};
    SndSetListener(far, south);
    EXPECT_EQ(SndGetListenerFront()[1], -1.0f);
    const float east[3] = {1, 0, 0};
    SndSetListener(far, east);
    EXPECT_EQ(SndGetListenerFront()[0], 1.0f);
    // The listener was set three times since the last commit, but one call goes out, with the
    // latest values.
    Update(100);
    EXPECT_EQ(m_device.Count("UpdateListener 25 0 0 / 1 0 0"), 1u);
    // Without a move nothing is committed.
    Update(100);
    Update(100);
    EXPECT_EQ(m_device.Count("UpdateListener"), 2u);
}

TEST_F(SndListenerTest, SoftwareMixingCommitsNoMoreOftenThanItsInterval) {
    StartOn(SND_DEVICE_DIRECT);
    SndSetQuality(0);  // 200 ms, and the mark is dropped between commits
    const float front[3] = {0, 1, 0};
    u32 x = 0;
    m_device.calls.clear();
    for (int frame = 0; frame < 20; ++frame) {
        x += 100;
        const float at[3] = {float(x), 0, 0};
        SndSetListener(at, front);
        Update(50);
    }
    // Twenty frames of 50 ms at a 200 ms interval leave room for 5 commits, although the listener
    // moves in each frame.
    EXPECT_EQ(m_device.Count("UpdateListener"), 5u);  // 1000 ms of frames
}

// ---- Creating sounds -------------------------------------------------------------------------------

using SndCreateTest = SndFixture;

TEST_F(SndCreateTest, FlagsHandedOnFollowRangeAndPan) {
    const float at[3] = {1, 2, 3};
    struct Case {
        u32 flags;
        float range;
        u32 handedOn;
    };
    // The 3-D call adds 0x400, and 0x1000 as well once a range is given. A fire-and-forget sound,
    // bit 0x40, also gains 0x80000000 before it is created.
    const Case cases[] = {
        {0x2, 0.0f, 0x402},
        {0x2, 50.0f, 0x1402},
        {SND_FLAG_FIRE_AND_FORGET, 0.0f, 0x80000440},
    };
    for (const Case& c : cases) {
        SndRecordedCalls().clear();
        HSound sound = SndPlay3d(u"ab", c.flags, at, c.range);
        const std::vector<SndCall> made = SndRecordedCalls("SndCreate");
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].params.flags, c.handedOn) << std::hex << c.flags;
        EXPECT_EQ(made[0].params.position[2], 3.0f);
        EXPECT_EQ(made[0].params.range, c.range);
        EXPECT_EQ(made[0].sound, sound);
        if (sound) HandleClose(sound);
    }
    // Pan control wins over 3-D.
    SndRecordedCalls().clear();
    SndParams p;
    p.flags = SND_FLAG_PAN | SND_FLAG_3D | SND_FLAG_RANGED;
    p.range = 10.0f;
    HandleClose(SndCreate(u"ab", &p));
    // 0x1100 is the pan bit 0x100 with the range bit 0x1000; the 3-D bit 0x400 has been taken out.
    EXPECT_EQ(SndRecordedCalls("SndCreate")[0].params.flags, 0x1100u);
    SndRecordedCalls().clear();
    EXPECT_EQ(SndPlay(u"ab", SND_FLAG_FIRE_AND_FORGET | 3), nullptr);
    EXPECT_EQ(SndRecordedCalls("SndCreate")[0].params.flags, 0x80000043u);
}

TEST_F(SndCreateTest, TheRecorderSeesTheInterfaceCallsInOrder) {
    SndRecordedCalls().clear();
    HSound sound = SndPlay(u"ab", 1);
    const float at[3] = {4, 5, 6};
    const float front[3] = {0, -1, 0};
    SndSetPosition(sound, at);
    SndSetSoundVolume(sound, 0.5f);
    SndStop(sound, 250);
    SndStopAll(100);
    SndSetListener(at, front);
    SndSetMusic(2, 7);
    SndRegisterCallback([](u32) { return 0u; }, 12, 3);
    SndUnregisterCallback(12);
    std::vector<std::string> names;
    for (const SndCall& c : SndRecordedCalls()) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"SndPlay", "SndCreate", "SndSetPosition", "SndSetSoundVolume", "SndStop",
                                               "SndStopAll", "SndSetListener", "SndSetMusic", "SndRegisterCallback",
                                               "SndUnregisterCallback"}));
    // SndPlay is recorded and then the SndCreate it makes, so the calls after it start at index 2.
    const std::vector<SndCall>& calls = SndRecordedCalls();
    EXPECT_EQ(calls[2].sound, sound);
    EXPECT_EQ(calls[2].position[2], 6.0f);
    EXPECT_EQ(calls[3].value, 0.5f);
    EXPECT_EQ(calls[4].b, 250u);
    EXPECT_EQ(calls[5].b, 100u);
    EXPECT_EQ(calls[6].front[1], -1.0f);
    EXPECT_EQ(calls[7].a, 2u);
    EXPECT_EQ(calls[7].b, 7u);
    EXPECT_EQ(calls[8].a, 12u);
    EXPECT_EQ(calls[8].b, 3u);
    HandleClose(sound);
}

TEST(SndCreateDeathTest, ForbiddenFlagsLoopingFireAndForgetAndForeignHandlesAreMisuse) {
    const float at[3] = {0, 0, 0};
    // 0x400 and 0x1000 are bits that SndPlay3d adds, and 0x80000000 is added for fire-and-forget
    // sounds, so a caller may not pass them. EXPECT_DEATH runs its statement in a child process,
    // which leaves this process's state as it was.
    for (u32 bit : {0x80u, 0x400u, 0x1000u, 0x10000000u, 0x80000000u})
        EXPECT_DEATH(SndPlay(u"ab", bit), "") << std::hex << bit;
    for (u32 bit : {0x80u, 0x100u, 0x200u, 0x40000000u}) EXPECT_DEATH(SndPlay3d(u"ab", bit, at, 0), "") << bit;
    SndParams p;
    // Looping and fire-and-forget exclude each other: with no handle returned, the caller could
    // not stop that one sound.
    p.flags = SND_FLAG_FIRE_AND_FORGET | SND_FLAG_LOOP;
    EXPECT_DEATH(SndCreate(u"ab", &p), "");
    EXPECT_DEATH(SndPlay(nullptr, 0), "");
    EXPECT_DEATH(SndSetVolume(5, 0.5f), "");
    EXPECT_DEATH(SndFadeChannel(0, 10, 1.5f), "");
    EXPECT_DEATH(SndSetDistanceModel(11.0f, 0.3f, 100.0f, 1080.0f), "");
    // This handle is valid but its object is not a sound, so the calls below have to check the
    // type and not only that a handle exists.
    struct Other : HandleObject {};
    HandleRecord* other = HandleCreate(new Other, "HOther", HandleKey("othr"));
    EXPECT_DEATH(SndStop(other, 0), "");
    EXPECT_DEATH(SndSetSoundVolume(other, 0.5f), "");
    HandleClose(other);
}

// ---- Global values, music and callbacks ------------------------------------------------------------

using SndValueTest = SndFixture;

TEST_F(SndValueTest, ValuesSurviveTheTableGrowingAndMusicWordsReachTheMusicState) {
    for (u32 i = 0; i < 3000; ++i) SndSetGlobalValue(i * 8, i + 1);  // one low-bit pattern: long chains
    for (u32 i = 0; i < 3000; ++i) ASSERT_EQ(SndGetGlobalValue(i * 8), i + 1) << i;
    // Key 16 already holds 3 from the loop, and the second write replaces it. Key 5 is no multiple
    // of 8, was not set and reads as 0.
    SndSetGlobalValue(16, 77);
    EXPECT_EQ(SndGetGlobalValue(16), 77u);
    EXPECT_EQ(SndGetGlobalValue(5), 0u);
    SndSetMusic(2, 7);
    EXPECT_EQ(SndGetMusicMode(), 2u);
    EXPECT_EQ(SndGetMusicId(), 7u);
    // Each music word is kept both in the value table and in the music state, and the two must
    // agree after one call.
    EXPECT_EQ(SndMusicStateGet(SND_VALUE_MUSIC_MODE), 2u);
    EXPECT_EQ(SndMusicStateGet(SND_VALUE_MUSIC_ID), 7u);
    SndSetMusicParam(9);
    EXPECT_EQ(SndMusicStateGet(SND_VALUE_MUSIC_PARAM), 9u);
    EXPECT_EQ(SndGetGlobalValue(SND_VALUE_MUSIC_PARAM), 9u);
}

// The callbacks are lambdas without captures, so they report what they were given through this
// variable.
u32 g_heardParameter = 0;

TEST_F(SndValueTest, TheFirstCallbackOfAnIdAnswersUntilItIsRemoved) {
    g_heardParameter = 0;
    // Both callbacks share id 40, with parameters 1 and 2. The first answers with 1; once it is
    // removed the second answers with 2 + 100 = 102.
    SndRegisterCallback([](u32 p) { return g_heardParameter = p; }, 40, 1);
    SndRegisterCallback([](u32 p) { return g_heardParameter = p + 100; }, 40, 2);
    SndInvokeCallback(40);
    EXPECT_EQ(g_heardParameter, 1u);
    SndUnregisterCallback(40);
    SndInvokeCallback(40);
    EXPECT_EQ(g_heardParameter, 102u);
    SndUnregisterCallback(40);
    g_heardParameter = 0;
    // With no callback left under an id, invoking or removing it does nothing, so the zero set
    // above stays.
    SndInvokeCallback(40);
    SndInvokeCallback(41);
    SndUnregisterCallback(41);
    EXPECT_EQ(g_heardParameter, 0u);
}

}  // namespace
