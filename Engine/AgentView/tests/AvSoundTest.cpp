// Agent sounds as the sound module's recorder sees them: which file, with which flags, range and
// script values; the material pick, the impact rate's extra layers and the model's own events.
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Random.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/tests/AvQueueTestSupport.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/tests/support/MdlAnimFixture.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"

namespace {

// Calls the agent sound functions and compares what reaches the sound recorder with expected
// files, flags, positions and script values. The recorder is one shared log: each test acts, then
// reads it through filters for plays and script values, and tests that run several cases clear it
// between them. Sounds taken from a model are expected by their literal names, the others by file
// id turned into a name. Random picks are checked by counting many draws under a fixed seed, and
// time passes just where a test advances the trigger clock.
std::u16string Name(u32 fileId) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(fileId, name);
    return name;
}

using ModelSound = AvTestSound;

class AvSoundTest : public MdlAnimFixture {
protected:
    // The clock is reset and the generator seeded with constants so that rate windows and random
    // picks repeat from run to run. The quality is saved because the surface test changes it, and
    // the recorder is cleared last so that no call made during start-up is counted by a test.
    void SetUp() override {
        MdlAnimFixture::SetUp();
        AvTriggerClockReset();
        AvSoundStartup();
        RandomSeed(17, 29);
        m_quality = SndGetQuality();
        SndRecordedCalls().clear();
    }
    void TearDown() override {
        // The impact table test has already shut the sounds down when it gets here, so a second
        // shutdown in a row has to be harmless.
        AvSoundShutdown();
        SndSetQuality(m_quality);
        SndRecordedCalls().clear();
        MdlAnimFixture::TearDown();
    }
    // A model whose own sound table answers these events (several names may share an event).
    HModel MakeWithSounds(std::vector<ModelSound> sounds) {
        HModel h = Make();
        // The sounds belong to the animation record, which the instance reaches through a const
        // pointer, hence the cast. An empty list or a missing event is how a test makes the model
        // silent for that event.
        AvTestGiveSounds(const_cast<CModelAnim*>(Inst(h)->anim), std::move(sounds));
        return h;
    }
    static std::vector<SndCall> Plays() { return SndRecordedCalls("SndPlay3d"); }
    // The script values set, by key.
    static std::map<u32, u32> Values() {
        std::map<u32, u32> out;
        // A key set twice keeps its last value, so comparing this map shows which values were set
        // but not how often.
        for (const SndCall& c : SndRecordedCalls("SndSetScriptValue")) out[c.a] = c.b;
        return out;
    }
    static u32 CountOf(const std::u16string& name) {
        u32 n = 0;
        for (const SndCall& c : Plays()) n += c.file == name;
        return n;
    }
    int m_quality = 0;
    const float m_at[3] = {10, 20, -30};
};

}  // namespace

TEST_F(AvSoundTest, PickBitChoosesEachSetBitEquallyOften) {
    std::map<u32, u32> seen;
    // The result is the value of the chosen bit, not its position: 0b1010 yields 2 or 8. With
    // 10000 draws each is expected 5000 times with a standard deviation of 50, so the tolerance of
    // 250 is five deviations.
    for (int i = 0; i < 10000; ++i) ++seen[AvSoundPickBit(0b1010)];
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(double(seen[2]), 5000.0, 250.0);
    EXPECT_NEAR(double(seen[8]), 5000.0, 250.0);
    for (u32 single : {1u, 0x200u, 0x80000000u})
        for (int i = 0; i < 100; ++i) ASSERT_EQ(AvSoundPickBit(single), single);
    // An empty mask has no bit to return and must end the process, so callers have to pass at
    // least one bit. The death test runs the call in a child process and leaves this one intact.
    EXPECT_DEATH(AvSoundPickBit(0), "");
}

TEST_F(AvSoundTest, TheImpactTableHoldsEveryClassAndMaterial) {
    EXPECT_EQ(AvSoundImpactTableCountForTest(), AV_SOUND_IMPACT_ENTRIES);
    struct Case {
        // The rows with file 0 are misses: classes 0 and 8 lie just outside the 1 to 7 found here,
        // 1024 is a bit without an entry, 3 has two bits set and 0 has none. A lookup needs
        // exactly one material bit.
        u32 soundClass, bit, file;
    } cases[] = {
        {1, 1, 79815},    {1, 2, 87269},   {1, 512, 79839},  {2, 32, 111855},
        {3, 1, 78959},    {3, 32, 111856}, {4, 256, 175311}, {5, 16, 205590},
        {6, 128, 205712}, {7, 1, 80405},   {7, 512, 79085},  {0, 1, 0},
        {8, 1, 0},        {1, 1024, 0},    {1, 3, 0},        {1, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AvSoundImpactFile(c.soundClass, c.bit), c.file) << c.soundClass << " " << c.bit;
    AvSoundShutdown();
    EXPECT_EQ(AvSoundImpactTableCountForTest(), 0u);
    // A pair that was found before the shutdown now gives 0, the same answer as a miss.
    EXPECT_EQ(AvSoundImpactFile(1, 1), 0u);
}

TEST_F(AvSoundTest, AnImpactOfIndexZeroWithoutOwnSoundsUsesClassThree) {
    HModel bare = Make();
    // A null model and a model without sounds must take the same path.
    for (HModel model : {HModel(nullptr), bare}) {
        SndRecordedCalls().clear();
        // Mask 0x20 is the single bit 32, so the pick is certain, and class 3 with bit 32 is file
        // 111856 in the table.
        AvSoundImpact(model, 0, 0x20, m_at, 250.0f, false, false, false);
        const auto plays = Plays();
        ASSERT_EQ(plays.size(), 1u);
        EXPECT_EQ(plays[0].file, Name(111856));
        EXPECT_EQ(plays[0].a, AV_SOUND_PLAY_KEPT);
        EXPECT_EQ(plays[0].value, 250.0f);
        EXPECT_EQ(plays[0].position[2], -30.0f);
        // The kept play hands back a handle that the impact must give up again with one detach;
        // the handle count of zero after the loop shows that none is left over.
        EXPECT_EQ(SndRecordedCalls("SndDetach").size(), 1u);
        EXPECT_TRUE(Values().empty());
    }
    EXPECT_EQ(SndCountHandlesForTest(), 0u);
}

TEST_F(AvSoundTest, AnImpactOfIndexZeroPrefersTheModelsOwnSounds) {
    // Material bit 1 (mask 2): preferred 0x34BCBF43, then 0x33D97C67, then the fallback.
    struct Case {
        // The sounds are listed out of order of preference, so a pick that simply took the first
        // entry of the model would fail the first row.
        std::vector<ModelSound> sounds;
        const char16_t* expected;
    } cases[] = {
        {{{0x33D97C67, u"second"}, {0x34BCBF43, u"first"}, {AV_SOUND_MATERIAL_FALLBACK_EVENT, u"fallback"}},
         u"first"},
        {{{0x33D97C67, u"second"}, {AV_SOUND_MATERIAL_FALLBACK_EVENT, u"fallback"}}, u"second"},
        {{{AV_SOUND_MATERIAL_FALLBACK_EVENT, u"fallback"}}, u"fallback"},
        {{{0x301369CE, u"other material"}}, nullptr},
    };
    for (const Case& c : cases) {
        SndRecordedCalls().clear();
        AvSoundImpact(MakeWithSounds(c.sounds), 0, 2, m_at, 0, true, true, true);
        const auto plays = Plays();
        ASSERT_EQ(plays.size(), 1u);
        // A null expectation stands for a model that has a sound for another material alone: the
        // model is then passed over and a file chosen by id plays instead.
        EXPECT_EQ(plays[0].file, c.expected ? std::u16string(c.expected) : Name(78970));
        EXPECT_EQ(plays[0].a, AV_SOUND_PLAY_KEPT_ATTACHED);
        EXPECT_EQ(Values(), (std::map<u32, u32>{{AV_SOUND_VALUE_FLAG_A, 1}, {AV_SOUND_VALUE_FLAG_B, 1}}));
    }
}

TEST_F(AvSoundTest, AnIndexWithoutATableEntryFallsBackToItsDefault) {
    struct Case {
        // Mask 64 has no entry for these indices, so the default of the index is used. 16 and
        // 0x10001 have no default and stay silent; the latter would pass for index 1 if it were
        // cut to 16 bits.
        u32 index;
        u32 file;  // 0: nothing plays
    } cases[] = {{8, 111858}, {9, 107746}, {14, 111860}, {15, 230194}, {6, 205701}, {16, 0}, {0x10001, 0}};
    for (const Case& c : cases) {
        SndRecordedCalls().clear();
        AvSoundImpact(nullptr, c.index, 64, m_at, 0, false, true, false);
        const auto plays = Plays();
        if (!c.file) {
            EXPECT_TRUE(plays.empty()) << c.index;
            continue;
        }
        ASSERT_EQ(plays.size(), 1u) << c.index;
        EXPECT_EQ(plays[0].file, Name(c.file)) << c.index;
        // Of the three switches just the middle one is on, and it sets flag B. A switch that is
        // off makes no call at all, rather than setting its value to 0.
        EXPECT_EQ(Values(), (std::map<u32, u32>{{AV_SOUND_VALUE_FLAG_B, 1}}));
    }
}

TEST_F(AvSoundTest, PastFifteenImpactsInTheWindowTheExtraLayerComesOnceInSix) {
    const std::u16string extra = Name(78953);  // index 3's layer
    // The clock stands still during this test, so all impacts fall in one window. The fifteenth
    // still adds no layer; the chance begins with the sixteenth.
    for (int i = 0; i < 15; ++i) AvSoundImpact(nullptr, 3, 1, m_at, 0, false, false, false);
    EXPECT_EQ(CountOf(extra), 0u);
    EXPECT_EQ(AvSoundRateTotalForTest(), 15u);
    const int further = 1200;
    for (int i = 0; i < further; ++i) AvSoundImpact(nullptr, 3, 1, m_at, 0, false, false, false);
    // 1200 further impacts at one in six give 200 expected layers, with a standard deviation of
    // about 13.
    EXPECT_NEAR(double(CountOf(extra)), further / 6.0, 35.0);
    for (const SndCall& c : Plays())
        if (c.file == extra) {
            // The layer is played without being kept, unlike the impact's main sound.
            EXPECT_EQ(c.a, AV_SOUND_PLAY);
        }
    // An index without a layer never adds one.
    SndRecordedCalls().clear();
    // The window still holds the 1215 impacts from above, so the rate is high enough for a layer,
    // and 100 plays for 100 impacts show that index 1 has none.
    for (int i = 0; i < 100; ++i) AvSoundImpact(nullptr, 1, 1, m_at, 0, false, false, false);
    EXPECT_EQ(Plays().size(), 100u);
}

TEST_F(AvSoundTest, TheRateWindowSlidesAndRestarts) {
    EXPECT_FLOAT_EQ(AvSoundRateWindowForTest(), 6.0f);
    for (int i = 0; i < 10; ++i) AvSoundImpact(nullptr, 1, 1, m_at, 0, false, false, false);
    AvTriggerAdvance(3.0f);
    for (int i = 0; i < 10; ++i) AvSoundImpact(nullptr, 1, 1, m_at, 0, false, false, false);
    EXPECT_EQ(AvSoundRateTotalForTest(), 20u);
    // 6.5 s on: the first bucket (the first ten) has left the window.
    AvTriggerAdvance(3.5f);
    AvSoundImpact(nullptr, 1, 1, m_at, 0, false, false, false);
    // The ten impacts made at 3 s are 3.5 s old and still count, and this one makes eleven.
    EXPECT_EQ(AvSoundRateTotalForTest(), 11u);
    // Eight buckets of quiet start afresh.
    AvTriggerAdvance(12.0f);
    AvSoundImpact(nullptr, 1, 1, m_at, 0, false, false, false);
    EXPECT_EQ(AvSoundRateTotalForTest(), 1u);
    AvSoundResetRate();
    // The reset shortens the window from the 6 s of start-up to 1 s. The 2 s gap below, which the
    // longer window would have spanned, therefore drops the earlier impact.
    EXPECT_FLOAT_EQ(AvSoundRateWindowForTest(), 1.0f);
    AvSoundImpact(nullptr, 1, 1, m_at, 0, false, false, false);
    AvTriggerAdvance(2.0f);
    AvSoundImpact(nullptr, 1, 1, m_at, 0, false, false, false);
    EXPECT_EQ(AvSoundRateTotalForTest(), 1u);
    // A clock set back (a new map) restarts the window too.
    AvTriggerClockReset();
    AvSoundImpact(nullptr, 1, 1, m_at, 0, false, false, false);
    EXPECT_EQ(AvSoundRateTotalForTest(), 1u);
}

TEST_F(AvSoundTest, ModelEventsPlayTheModelsSoundForTheirTableEntry) {
    HModel model = MakeWithSounds({{0xD5197425, u"k1v1s0"},
                                   {0xD51976C0, u"k1v2s1"},
                                   {AV_SOUND_EVENT_IDS[239], u"last"},
                                   {AV_SOUND_INDEXED_EVENT_IDS[5], u"indexed"}});
    struct Case {
        // The table index is (kind - 1) * 20 + (variant - 1) * 2 + side: kind 1, variant 2, side 1
        // gives 3, and kind 12, variant 10, side 1 gives 239, the last entry used here. Variant 0
        // finds the same sound as variant 2. Kinds 0, 13 and 0xFFFFFFFF are out of range, while
        // kind 2 is in range but the model has no sound for it.
        u32 kind, variant, side;
        const char16_t* expected;  // null: nothing plays
    } cases[] = {
        {1, 1, 0, u"k1v1s0"}, {1, 2, 1, u"k1v2s1"},        {1, 0, 1, u"k1v2s1"},
        {12, 10, 1, u"last"}, {13, 1, 0, nullptr},         {0, 1, 0, nullptr},
        {0, 0, 0, nullptr},   {0xFFFFFFFF, 1, 0, nullptr}, {2, 1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SndRecordedCalls().clear();
        AvSoundModelEvent(model, c.kind, c.variant, c.side, m_at, true);
        const auto plays = Plays();
        if (!c.expected) {
            EXPECT_TRUE(plays.empty()) << c.kind;
            continue;
        }
        ASSERT_EQ(plays.size(), 1u) << c.kind;
        EXPECT_EQ(plays[0].file, c.expected);
        EXPECT_EQ(plays[0].a, AV_SOUND_PLAY_ATTACHED);
    }
    SndRecordedCalls().clear();
    // Model events have no file to fall back on, unlike impacts: a null model or an event the
    // model does not answer plays nothing.
    AvSoundModelEvent(nullptr, 1, 1, 0, m_at, false);
    AvSoundModelIndexed(nullptr, 5, m_at, false);
    AvSoundModelIndexed(model, 6, m_at, false);
    EXPECT_TRUE(Plays().empty());
    AvSoundModelIndexed(model, 5, m_at, false);
    ASSERT_EQ(Plays().size(), 1u);
    EXPECT_EQ(Plays()[0].file, u"indexed");
    EXPECT_EQ(Plays()[0].a, AV_SOUND_PLAY);
}

TEST_F(AvSoundTest, SeveralModelSoundsForAnEventAreChosenAtRandom) {
    HModel model = MakeWithSounds({{0xD5197425, u"a"}, {0xD5197425, u"b"}, {0xD5197425, u"c"}});
    for (int i = 0; i < 300; ++i) AvSoundModelEvent(model, 1, 1, 0, m_at, false);
    // Three sounds share 300 plays, so each is expected 100 times, with a standard deviation of
    // about 8.
    for (const char16_t* name : {u"a", u"b", u"c"}) EXPECT_NEAR(double(CountOf(name)), 100.0, 35.0);
}

TEST_F(AvSoundTest, TheWhooshPlaysNearTheTargetWithItsSpeedValue) {
    struct Case {
        // The values follow 1000 * speed - 220 with a floor of 100: 1.0 gives 780 and 2.5 gives
        // 2280, while 0.3 would give 80 and is raised to 100. NaN takes the floor and infinity the
        // largest signed 32-bit value, since neither can be converted to an integer directly.
        float speed;
        u32 value;
    } cases[] = {
        {0.0f, 100},  {0.22f, 100}, {0.3f, 100}, {1.0f, 780},
        {2.5f, 2280}, {-5.0f, 100}, {NAN, 100},  {INFINITY, 0x7FFFFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(AvSoundWhooshValue(c.speed), c.value) << c.speed;
    const float from[3] = {0, 0, 0}, to[3] = {100, 200, -10};
    AvSoundWhoosh(from, to, 1.0f, false);
    AvSoundWhoosh(from, to, 1.0f, true);
    const auto plays = Plays();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].file, Name(AV_SOUND_WHOOSH_FILE));
    EXPECT_EQ(plays[0].a, AV_SOUND_PLAY_KEPT);
    EXPECT_EQ(plays[1].a, AV_SOUND_PLAY_KEPT_ATTACHED);
    // The sound sits nine tenths of the way from the start to the target: 0.9 * (100, 200, -10) is
    // (90, 180, -9).
    EXPECT_FLOAT_EQ(plays[0].position[0], 90.0f);
    EXPECT_FLOAT_EQ(plays[0].position[1], 180.0f);
    EXPECT_FLOAT_EQ(plays[0].position[2], -9.0f);
    EXPECT_EQ(Values(), (std::map<u32, u32>{{AV_SOUND_VALUE_WHOOSH, 780}}));
    EXPECT_EQ(SndRecordedCalls("SndDetach").size(), 2u);
}

TEST_F(AvSoundTest, SurfaceSoundsFollowQualityFlagsAndKind) {
    struct Case {
        // Quality 0 silences even important sounds, quality 1 lets through the important one
        // alone, and quality 2 plays both sorts. Where several flags are set, as in 0x22 or 0x242,
        // a single file still plays. Flags 0x1 and 0x4 select nothing, and neither does kind 2.
        int quality;
        u32 kind, flags;
        bool important;
        u32 file;  // 0: nothing
    } cases[] = {
        {0, 0, 0x20, true, 0},        {1, 0, 0x20, false, 0},       {1, 0, 0x20, true, 230139},
        {2, 0, 0x20, false, 230139},  {2, 1, 0x22, false, 230128},  {2, 0, 0x2, false, 230040},
        {2, 1, 0x242, false, 230029}, {2, 0, 0x240, false, 230106}, {2, 1, 0x40, false, 230062},
        {2, 0, 0x1 | 0x4, false, 0},  {2, 2, 0x20, false, 0},
    };
    for (const Case& c : cases) {
        SndSetQuality(c.quality);
        SndRecordedCalls().clear();
        AvSoundSurface(c.kind, c.flags, m_at, c.important);
        const auto plays = Plays();
        if (!c.file) {
            EXPECT_TRUE(plays.empty()) << c.quality << " " << c.kind << " " << c.flags;
            continue;
        }
        ASSERT_EQ(plays.size(), 1u) << c.quality << " " << c.kind << " " << c.flags;
        EXPECT_EQ(plays[0].file, Name(c.file));
        // Importance does double duty: besides passing the quality check it makes the play
        // attached.
        EXPECT_EQ(plays[0].a, c.important ? AV_SOUND_PLAY_ATTACHED : AV_SOUND_PLAY);
    }
}

TEST_F(AvSoundTest, DamageTypesMapToSoundIndices) {
    const std::map<u32, u32> expected = {{3, 9}, {4, 12}, {5, 13}, {6, 8}, {7, 10}, {8, 14}, {11, 11}};
    // The range runs past 11, the highest type with an index of its own, to show that the types in
    // the gaps and beyond get index 3.
    for (u32 type = 0; type < 20; ++type) {
        const auto it = expected.find(type);
        EXPECT_EQ(AvSoundIndexOfType(type), it == expected.end() ? 3u : it->second) << type;
    }
    EXPECT_EQ(AvSoundIndexOfType(0xFFFFFFFF), 3u);
}

TEST_F(AvSoundTest, FixedFileAndScriptedSounds) {
    AvSoundPlayFixed(0, m_at, false);
    AvSoundPlayFixed(-3, m_at, true);
    AvSoundPlayFile(u"zz", m_at, false);
    AvSoundPlayFile(nullptr, m_at, false);
    AvSoundPlayFile(u"", m_at, false);
    auto plays = Plays();
    // Five calls leave three plays, because a null or empty file name is dropped before it reaches
    // the sound module.
    ASSERT_EQ(plays.size(), 3u);
    EXPECT_EQ(plays[0].file, Name(AV_SOUND_FIXED_FILE));
    EXPECT_EQ(plays[0].a, AV_SOUND_PLAY);
    EXPECT_EQ(plays[1].a, AV_SOUND_PLAY_ATTACHED);
    EXPECT_EQ(plays[2].file, u"zz");
    // Zero and negative arguments are accepted above; a positive one must end the process.
    EXPECT_DEATH(AvSoundPlayFixed(1, m_at, false), "");

    struct Case {
        // The second script value is the position of the highest set bit: 0x28 is binary 101000,
        // so 5. Zero has no set bit and gives 0, the same as 0x1. The other two values pass
        // through unchanged.
        u32 b, high;
    } cases[] = {{0x1, 0}, {0x28, 5}, {0x80000000, 31}, {0, 0}};
    for (const Case& c : cases) {
        SndRecordedCalls().clear();
        AvSoundScripted(7, c.b, 9, m_at, false);
        plays = Plays();
        ASSERT_EQ(plays.size(), 1u);
        EXPECT_EQ(plays[0].file, Name(AV_SOUND_SCRIPTED_FILE));
        EXPECT_EQ(Values(), (std::map<u32, u32>{{AV_SOUND_VALUE_SCRIPT_A, 7},
                                                {AV_SOUND_VALUE_SCRIPT_C, 9},
                                                {AV_SOUND_VALUE_SCRIPT_B, c.high}}))
            << c.b;
    }
}

TEST_F(AvSoundTest, TheEventTableBeginsWithTheDataAndHoldsNoDuplicates) {
    // The order matters as much as the ids, since model events compute an index into this table;
    // entry 3 is kind 1, variant 2, side 1.
    EXPECT_EQ(AV_SOUND_EVENT_IDS[0], 0xD5197425u);
    EXPECT_EQ(AV_SOUND_EVENT_IDS[1], 0xD51974AFu);
    EXPECT_EQ(AV_SOUND_EVENT_IDS[2], 0xD5197636u);
    EXPECT_EQ(AV_SOUND_EVENT_IDS[3], 0xD51976C0u);
    std::map<u32, int> seen;
    for (u32 id : AV_SOUND_EVENT_IDS) ++seen[id];
    for (u32 id : AV_SOUND_INDEXED_EVENT_IDS) ++seen[id];
    // Material ids are erased rather than counted, so one that also appeared in the other two
    // tables would leave the map short, just as an id repeated within those tables would.
    for (const auto& pair : AV_SOUND_MATERIAL_EVENT_IDS) seen.erase(pair[0]), seen.erase(pair[1]);
    EXPECT_EQ(seen.size(), AV_SOUND_EVENT_COUNT + AV_SOUND_INDEXED_EVENTS);
}
