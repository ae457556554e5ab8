// Room effects: presets from the settings file, their blend by the scripted sounds that name them,
// and what reaches the device.
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/File.h"
#include "Engine/Sound/tests/SndTestFixture.h"
#include "Engine/Sound/tests/support/SndScriptWriter.h"

namespace sndtest {
namespace {

// Parses the text as the settings file would be, with the byte order mark in front. The profile is
// closed straight after the load, so the presets hold their own values and do not point into it.
void LoadRooms(const std::u16string& text) {
    const std::u16string whole = u"\uFEFF" + text;
    HProfile profile = ProfileCreate();
    ProfileParseText(profile, whole.data(), static_cast<u32>(whole.size()));
    SndLoadRoomProfile(profile);
    HandleClose(profile);
}

class SndRoomTest : public SndPlayFixture {
protected:
    // Order matters in this list: a test that closes one of the sounds itself must also remove it,
    // or TearDown closes it again.
    std::vector<HSound> m_sounds;
    u32 m_files = 0;
    void TearDown() override {
        for (HSound s : m_sounds) HandleClose(s);
        SndPlayFixture::TearDown();
    }
    // A scripted sound that declares the preset and waits; with a second wait it declares it again.
    void Source(i32 preset, i32 volumeMb, u32 againAfterMs = 0) {
        // Builds a script that names the preset, waits and names it once more. Without a second
        // wait time the first wait is 100 seconds, longer than the tests run, so the repeat is not
        // reached.
        SndAsm a;
        a.Push(preset)
            .Op(SND_OP_ROOM)
            .Push(static_cast<i32>(againAfterMs ? againAfterMs : 100000))
            .Op(SND_OP_WAIT);
        a.Push(preset).Op(SND_OP_ROOM).Push(100000).Op(SND_OP_WAIT);
        // The running number gives each source a file of its own, even when two of them name the
        // same preset.
        const std::u16string file =
            WriteFile("room" + std::to_string(m_files++) + ".scr", SndScriptFile({}, a.code));
        SndParams p;
        p.volume = volumeMb;
        // Several sources can be alive at once, so the wait is for a rise above the present count,
        // not for a count of 1.
        const u32 before = SndGetStat(SND_STAT_SCRIPTED);
        m_sounds.push_back(SndCreate(file.c_str(), &p));
        EXPECT_TRUE(WaitFor([&] {
            Update(1);
            return SndGetStat(SND_STAT_SCRIPTED) > before;
        }));
        Update(1);
    }
};

// The sections are chosen for what they leave out or exceed: hall is within bounds, cave has
// reflections above the upper bound, small has a decay time below the lower one, and fields not
// named take their defaults.
const char16_t* const kThree =
    u"[hall]\nRoomEffect=-500\nDecayTime=4.5\nReverbPan=0.5,0.25,-0.5\n"
    u"[cave]\nRoomEffect=-9000\nReflections=5000\n"
    u"[small]\nDecayTime=0.01\nAirAbsorptionHF=-3\n";

TEST_F(SndRoomTest, ThreeSectionsGiveThreePresetsWithDefaultsAndBounds) {
    LoadRooms(kThree);
    ASSERT_EQ(SndRoomPresetCount(), 3u);
    EXPECT_EQ(SndRoomPreset(0)->room, -500);
    EXPECT_FLOAT_EQ(SndRoomPreset(0)->decayTime, 4.5f);
    EXPECT_FLOAT_EQ(SndRoomPreset(0)->reverbPan[1], 0.25f);
    // This section gives no decay time, so the default of 1.49 stands. The same goes for its
    // roomHf of -100 below.
    EXPECT_FLOAT_EQ(SndRoomPreset(1)->decayTime, 1.49f);
    EXPECT_EQ(SndRoomPreset(1)->reflections, 1000);  // clamped at load
    EXPECT_EQ(SndRoomPreset(1)->roomHf, -100);
    // The file says 0.01, which the load raises to the lower bound of 0.1.
    EXPECT_FLOAT_EQ(SndRoomPreset(2)->decayTime, 0.1f);
    EXPECT_FLOAT_EQ(SndRoomPreset(2)->reverbPan[0], 1.0f);
    EXPECT_FLOAT_EQ(SndRoomPreset(2)->airAbsorptionHf, -3.0f);
    // Presets are numbered from 0, so an index equal to the count is the first one to give null.
    EXPECT_EQ(SndRoomPreset(3), nullptr);
}

TEST_F(SndRoomTest, AMissingFileLogsItsNameOrItsIdName) {
    EXPECT_FALSE(SndLoadRoomFile(u"nothing-here.ini"));
    EXPECT_TRUE(Heard(2, u"Sound: Failed to load eax init file nothing-here.ini"));
    char16_t idName[FILE_ID_NAME_CHARS] = {};
    // 175191 is 0x2AC57, and the log shows it in that form, padded to six digits, where a plain
    // file name is shown as it was given.
    FileIdToName(175191, idName);
    EXPECT_FALSE(SndLoadRoomFile(idName));
    EXPECT_TRUE(Heard(2, u"Sound: Failed to load eax init file 0x02ac57"));
    // A null name is refused with false like a missing file.
    EXPECT_FALSE(SndLoadRoomFile(nullptr));
}

TEST_F(SndRoomTest, OneSourceAtFullVolumeGivesItsPreset) {
    LoadRooms(kThree);
    Source(0, 0);
    SndUpdateRoom();
    const SndRoomProps* out = SndRoomCurrent();
    const SndRoomProps* p = SndRoomPreset(0);
    // The blend starts from each field's lower bound and adds the source's weight times the
    // distance to the preset. At 0 millibels the weight is 1, so the sum lands on the preset
    // itself.
    EXPECT_EQ(out->room, p->room);
    EXPECT_EQ(out->reverb, p->reverb);
    EXPECT_FLOAT_EQ(out->decayTime, p->decayTime);
    EXPECT_FLOAT_EQ(out->reverbPan[2], p->reverbPan[2]);
    EXPECT_FLOAT_EQ(out->airAbsorptionHf, p->airAbsorptionHf);
}

TEST_F(SndRoomTest, TwoSourcesAddTheirShareAndAQuietOneCountsATenth) {
    LoadRooms(kThree);
    Source(1, 0);
    Source(1, 0);
    SndUpdateRoom();
    // The preset's room value of -9000 lies 1000 above the lower bound of -10000. Two sources at
    // weight 1 add that distance twice, which gives -8000.
    EXPECT_EQ(SndRoomCurrent()->room, -10000 + 2 * 1000);
    // The sum before the clamp would be -10000 + 2 * 11000 = 12000. Clamping after each source
    // instead of at the end could give other results as soon as sources are mixed.
    EXPECT_EQ(SndRoomCurrent()->reflections, 1000);  // clamped after the sum
    EXPECT_FLOAT_EQ(SndRoomCurrent()->decayTime, 0.1f + 2 * (1.49f - 0.1f));
    HandleClose(m_sounds[1]);
    // The handle is already closed, so it leaves the list before the next source is added.
    m_sounds.pop_back();
    // -2000 millibels is a linear level of 0.1, and that is the weight of this source.
    Source(0, -2000);
    SndUpdateRoom();
    // 1000 from the first and 9500 × 0.1 from the quiet one.
    EXPECT_EQ(SndRoomCurrent()->room, -10000 + 1000 + 950);
    // Worked out, this is 0.1 + 1.39 + 0.44 = 1.93: the full distance of the first preset and a
    // tenth of that of the second.
    EXPECT_FLOAT_EQ(SndRoomCurrent()->decayTime, 0.1f + (1.49f - 0.1f) + 0.1f * (4.5f - 0.1f));
}

TEST_F(SndRoomTest, OnlyTheFirstFourCountAndARaisedSignalMovesASourceToTheEnd) {
    // The two presets lie 4 and 100 above the lower bound, so the sum tells which sources were
    // counted.
    LoadRooms(u"[a]\nRoomEffect=-9996\n[b]\nRoomEffect=-9900\n");
    Source(0, 0, 500);
    for (int i = 0; i < 3; ++i) Source(0, 0);
    Source(1, 0);
    SndUpdateRoom();
    // Four sources of preset a give 4 * 4 = 16. The one with preset b came fifth and adds nothing
    // yet.
    EXPECT_EQ(SndRoomCurrent()->room, -10000 + 4 * 4);
    // One second of updates takes the first source past its wait of 500 ms. It names its preset
    // again and so goes behind the source with b, which moves up into the first four.
    for (int i = 0; i < 10; ++i) Update(100);
    SndUpdateRoom();
    // Three times 4 and once 100 give -9888: b now counts and the source that spoke again does
    // not.
    EXPECT_EQ(SndRoomCurrent()->room, -10000 + 3 * 4 + 100);
}

TEST_F(SndRoomTest, AChangedBlendReachesTheDeviceOnceAndSwitchingOffSendsTheResetRecord) {
    LoadRooms(kThree);
    SndSetEnvironmentEffects(1);
    Source(0, 0);
    // Clears what the setup sent, so the counts below cover the two room updates alone. The second
    // finds the blend unchanged and sends nothing.
    m_device.ClearCalls();
    SndUpdateRoom();
    SndUpdateRoom();
    EXPECT_EQ(m_device.Count("SetEnvironment"), 1u);
    EXPECT_EQ(m_device.Count("SetEnvironment -500 -100 0"), 1u);
    SndSetEnvironmentEffects(0);
    // The record goes out from the switch itself, with no room update in between.
    EXPECT_EQ(m_device.Count("SetEnvironment -10000 0 0"), 1u);
}

TEST_F(SndRoomTest, ShutDownResetsTheRoomSoTheNextStartSendsItsBlendAgain) {
    LoadRooms(kThree);
    SndSetEnvironmentEffects(1);
    Source(0, 0);
    SndUpdateRoom();
    for (HSound s : m_sounds) HandleClose(s);
    // The handles were closed above, so the list is emptied or TearDown would close them twice.
    m_sounds.clear();
    m_device.ClearCalls();
    SndShutdown();
    EXPECT_EQ(m_device.Count("SetEnvironment -10000 0 0"), 1u);
    EXPECT_EQ(SndRoomCurrent()->room, SND_MB_SILENT);
    // The presets are gone after the shutdown too, which is why they are loaded again before the
    // second blend.
    EXPECT_EQ(SndRoomPresetCount(), 0u);

    // Hardware mixing keeps the effects on through the start: nothing else resets the room.
    SndSetHardwareMixing(1);
    m_device.ClearCalls();
    StartOn(SND_DEVICE_DIRECT);
    // If the start had switched the effects off and on again, that could have sent the reset by
    // itself and the test would prove nothing.
    ASSERT_EQ(SndGetEnvironmentEffects(), 1u);
    LoadRooms(kThree);
    Source(0, 0);
    SndUpdateRoom();
    // The blend equals the one sent before the shutdown. It goes out again because the shutdown
    // also reset what the next blend is compared with.
    EXPECT_EQ(m_device.Count("SetEnvironment -500 -100 0"), 1u);
}

TEST_F(SndRoomTest, WithEffectsOffABlendIsKeptButNotSent) {
    LoadRooms(kThree);
    SndSetEnvironmentEffects(0);
    Source(2, 0);
    m_device.ClearCalls();
    SndUpdateRoom();
    EXPECT_EQ(m_device.Count("SetEnvironment"), 0u);
    EXPECT_FLOAT_EQ(SndRoomCurrent()->decayTime, 0.1f);
}

TEST_F(SndRoomTest, SourcesNamingNoPresetAreSkipped) {
    LoadRooms(kThree);
    // Three presets are loaded, so 7 and -1 both name none. They add nothing to the sum, and the
    // result is the same as with the third source alone.
    Source(7, 0);
    Source(-1, 0);
    Source(0, 0);
    SndUpdateRoom();
    EXPECT_EQ(SndRoomCurrent()->room, -500);
}

// A source's weight follows its volume, even one far outside what a sound plays at: a field at its
// lower bound gets no share whatever the weight, the others at most their upper bound.
TEST(SndRoomBlend, VolumesFromSilentToBeyondFull) {
    SndRoomProps p;
    std::memset(&p, 0, sizeof p);
    // All fields are zero before the clamp, which moves any that may not be zero into its bounds.
    // After that the room alone is set to its lower bound of -10000.
    SndClampRoomProps(&p);
    p.room = -10000;
    // The largest volume gives an enormous weight. For the room it multiplies a distance of 0, and
    // if the weight became infinite that product would not be a number; the expected -10000
    // catches this. Reflections run to their upper bound of 1000. The smallest volume gives a
    // weight of 0, which leaves each field at its lower bound, such as -100 for the air
    // absorption.
    struct Case {
        i32 volume;
        i32 room, reflections;
        float airAbsorptionHf;
    } cases[] = {
        {std::numeric_limits<i32>::max(), -10000, 1000, 0.0f},
        {0, -10000, 0, 0.0f},
        {std::numeric_limits<i32>::min(), -10000, -10000, -100.0f},
    };
    for (const Case& c : cases) {
        const SndRoomSource source = {&p, c.volume};
        SndRoomProps out;
        SndBlendRoom(&source, 1, &out);
        EXPECT_EQ(out.room, c.room) << c.volume;
        EXPECT_EQ(out.reflections, c.reflections) << c.volume;
        EXPECT_EQ(out.airAbsorptionHf, c.airAbsorptionHf) << c.volume;
    }
}

TEST(SndRoomClamp, EveryFieldWithinItsBounds) {
    SndRoomProps r;
    // As an integer this pattern is about 2.1 billion and as a float about 3.4e38, so each field
    // starts far above its range.
    std::memset(&r, 0x7F, sizeof r);
    // Not-a-number fails every comparison, so a plain minimum and maximum could let it through.
    // The clamp has to turn it into the lower bound.
    r.decayTime = std::numeric_limits<float>::quiet_NaN();
    SndClampRoomProps(&r);
    EXPECT_EQ(r.room, 0);
    EXPECT_EQ(r.reflections, 1000);
    EXPECT_FLOAT_EQ(r.decayTime, 0.1f);
    EXPECT_FLOAT_EQ(r.airAbsorptionHf, 0.0f);
    SndSoundRoomProps s;
    // The same idea from below: the integers become about -2.1 billion. The floats become a tiny
    // negative number, which the ratio's bound of 0 still has to catch.
    std::memset(&s, 0x80, sizeof s);
    s.occlusionRoomRatio = 7.0f;
    SndClampSoundRoomProps(&s);
    EXPECT_EQ(s.direct, -10000);
    // 7 lies within this ratio's range, so it must come through unchanged.
    EXPECT_FLOAT_EQ(s.occlusionRoomRatio, 7.0f);
    EXPECT_FLOAT_EQ(s.exclusionLfRatio, 0.0f);
}

}  // namespace
}  // namespace sndtest

namespace sndtest {
namespace {

// Counts the sight queries. Tests read it to learn whether a sound was tested at all, not just
// what came of the test.
u32 g_queries = 0;
float g_hitAt = 2.0f;  // beyond 1: no hit
bool MapUp() {
    return true;
}
// Stands in for the map's line query. It reports a hit at the fraction of the way that the test
// has set, and checks on each call that the engine passes the expected flags.
bool Sight(const float*, const float*, u32 flags, float* fraction) {
    ++g_queries;
    EXPECT_EQ(flags, 0x1Cu);
    *fraction = g_hitAt;
    return g_hitAt <= 1.0f;
}

class SndOcclusionTest : public SndPlayFixture {
protected:
    void SetUp() override {
        SndPlayFixture::SetUp();
        // Static, because the engine is handed the address of the table and goes on using it after
        // SetUp has returned. TearDown takes it away before the engine shuts down.
        static constexpr SndMapServices MAP = {MapUp, Sight};
        SndSetMapServices(&MAP);
        SndSetEnvironmentEffects(1);
        SndSetQuality(3);
        const float origin[3] = {0, 0, 120}, front[3] = {0, 1, 0};
        SndSetListener(origin, front);
        g_queries = 0;
        g_hitAt = 2.0f;
        // Moves the clock away from zero, so that a next test time of 0.001 s, used below, lies in
        // the past.
        Update(1000);
    }
    void TearDown() override {
        SndSetMapServices(nullptr);
        SndPlayFixture::TearDown();
    }
    // What the engine keeps for one sound between updates. A next time of 0 marks a sound that has
    // not been tested yet; Step passes -300 as the room send.
    struct Voice {
        SndSoundRoomProps props;
        float target = 1.0f;
        float next = 0.0f;
        float at[3] = {1000, 0, 0};
        Voice() { SndGetDefaultSoundRoomProps(&props); }
        void Step() { SndUpdateSoundOcclusion(at, -300, &props, &target, &next); }
    };
    // The level behind an obstacle falls from 0.4 close by to 0.2 far off, by the square of the
    // distance. At 1000 units it is about 0.394; the factor reaches 1, and the fall stops, at
    // roughly 5995 units.
    static float Occluded(float d2) { return 0.4f - 0.2f * std::fmin(d2 * 2.7822294e-8f, 1.0f); }
};

TEST_F(SndOcclusionTest, ANearSoundIsNeverTestedAndGoesToFullLevel) {
    Voice v;
    v.at[0] = 200;
    v.props.occlusion = -3000;
    // A hit close to the listener is on offer, so full level can come from nothing but the short
    // distance of 200 units.
    g_hitAt = 0.1f;
    v.Step();
    EXPECT_EQ(g_queries, 0u);
    EXPECT_EQ(v.props.occlusion, 0);
    EXPECT_EQ(v.props.room, -300);
    // The time stays at 0, so the sound still gets its immediate first test once it moves further
    // away.
    EXPECT_EQ(v.next, 0.0f);
}

TEST_F(SndOcclusionTest, AHitCountsOnlyBeforeThreeQuartersOfTheWay) {
    struct Case {
        float hitAt;
        // The bound itself does not count: a hit at 0.74 of the way occludes, one at 0.75 is taken
        // as part of the sound's surroundings, and 2.0 is no hit at all.
        i32 occlusion;
    } cases[] = {{0.74f, SndLinearToMb(Occluded(1000.0f * 1000.0f))}, {0.75f, 0}, {2.0f, 0}};
    for (const Case& c : cases) {
        g_hitAt = c.hitAt;
        Voice v;
        v.Step();  // a first test sets the level at once
        EXPECT_EQ(v.props.occlusion, c.occlusion) << c.hitAt;
        // The next test falls between 1.5 and 2 seconds later, so a sound is not tested on every
        // update.
        EXPECT_GE(v.next, SndGetTimeSeconds() + 1.5f);
        EXPECT_LE(v.next, SndGetTimeSeconds() + 2.0f);
    }
}

TEST_F(SndOcclusionTest, TheFaderCapsEveryOcclusion) {
    SndFadeOcclusion(0, 0.5f);
    SndUpdateOcclusionFader();
    // Half level is -602 millibels. A fade over 0 ms takes effect with the next fader update, not
    // with the call itself.
    EXPECT_EQ(SndGetOcclusionFader().currentMb, -602);
    Voice v;
    v.Step();
    // No hit was reported, so the sound alone would be at 0; the fader's lower level wins.
    EXPECT_EQ(v.props.occlusion, -602);
    // Puts the fader back to full level for whatever runs next.
    SndFadeOcclusion(0, 1.0f);
    SndUpdateOcclusionFader();
}

TEST_F(SndOcclusionTest, AtMostThreeTestsPerUpdateBesidesFirstTests) {
    SndUpdateOcclusionFader();
    std::vector<Voice> voices(6);
    for (Voice& v : voices) v.next = 0.001f;  // due, but not a first test
    Voice first;
    first.Step();
    for (Voice& v : voices) v.Step();
    Voice another;
    another.Step();
    // The first test uses one of the three, so two of the six due voices get theirs. The last
    // voice is over the limit but runs as a first test, which makes 1 + 2 + 1 = 4.
    EXPECT_EQ(g_queries, 4u);  // first tests always run but count towards the three

    // This call also opens a new round of three tests. Four of the six voices are still due, so
    // three more queries bring the total to 7.
    SndUpdateOcclusionFader();
    for (Voice& v : voices) v.Step();
    EXPECT_EQ(g_queries, 7u);
}

// The room send comes from the sound's category and the occlusion is capped by the fader.
TEST_F(SndOcclusionTest, EachVoiceHandsItsRecordToTheDevice) {
    const std::u16string file = WriteFile("far.mp3", Mono());
    SndFadeOcclusion(0, 0.5f);
    // Far enough away to be tested; in the near range no query would be made.
    const float at[3] = {1000, 0, 0};
    HSound sound = SndPlay3d(file.c_str(), 0, at, 5000);
    ASSERT_TRUE(WaitFor([&] {
        Update(10);
        return m_device.Count("SetSoundOcclusion") > 0;
    }));
    EXPECT_GE(g_queries, 1u);  // the update reached the map through the table
    SndFadeOcclusion(0, 1.0f);
    SndUpdateOcclusionFader();
    // The same send value fills the first two fields of the record, and the fader's -602 the
    // third.
    const i32 send = SndGetCategory(SND_CATEGORY_DEFAULT_ID)->GetEffects();
    const std::string record = "SetSoundOcclusion " + std::to_string(send) + " " + std::to_string(send) + " -602";
    for (const std::string& call : m_device.calls)
        if (call.rfind("SetSoundOcclusion", 0) == 0) {
            EXPECT_EQ(call, record);
        }
    HandleClose(sound);
}

// The program starts with a loaded-map check but no sight query yet: nothing is ever occluded.
TEST_F(SndOcclusionTest, WithoutASightQueryNothingIsOccluded) {
    static constexpr SndMapServices NO_SIGHT = {MapUp, nullptr};
    SndSetMapServices(&NO_SIGHT);
    Voice v;
    v.props.occlusion = -3000;
    v.Step();
    EXPECT_EQ(v.props.occlusion, 0);
    // The target goes back to full level as well, so the sound does not drift towards an old
    // occlusion afterwards.
    EXPECT_EQ(v.target, 1.0f);
}

TEST_F(SndOcclusionTest, LaterChangesMoveAtHalfALevelPerSecond) {
    Voice v;
    v.Step();
    EXPECT_EQ(v.props.occlusion, 0);
    // The obstacle appears after the first test, so the voice learns of it at its next due test,
    // up to 2 seconds later.
    g_hitAt = 0.1f;
    u32 ms = 0;
    while (v.props.occlusion > SndLinearToMb(Occluded(1000.0f * 1000.0f)) + 1 && ms < 5000) {
        Update(100);
        ms += 100;
        // Called on each step because it renews the number of tests allowed.
        SndUpdateOcclusionFader();
        v.Step();
    }
    // From 1.0 down to about 0.394 at 0.5 a second takes some 1.2 seconds, the least that can
    // pass. The wait for the next test comes on top, and 5000 ms is the point where the loop gives
    // up.
    EXPECT_GE(ms, 1200u);
    EXPECT_LT(ms, 5000u);
}

}  // namespace
}  // namespace sndtest
