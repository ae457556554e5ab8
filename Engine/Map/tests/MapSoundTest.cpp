// Map sound sources: the chunk's gate, the interned names, and the two mix layers frame by frame,
// with the sound system's calls as it recorded them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/SoundApi.h"
#include "Tools/ContentKit/MapTestChunks.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"

namespace {

// A name index of this value means that the source or default has no sound for that layer.
constexpr u16 NONE = MAP_SOUND_NO_NAME;

// Drives one sound data object at a time, owned by the fixture. The first name of a source or
// default feeds the blend layer and the second the choice layer, so a test isolates a layer by
// giving the other one no names.
class MapSoundTest : public testing::Test {
protected:
    void SetUp() override { SndRecordedCalls().clear(); }
    void TearDown() override {
        // Destroying the data releases its names, so the count below catches a leaked reference in
        // any test. Tests that never load anything rely on a null pointer being accepted here.
        MapSoundDestroy(m_data);
        MapSoundSetPlayForTest(nullptr);
        EXPECT_EQ(MapSoundNameCountForTest(), 0u);
        MapSoundNamesResetForTest();
        SndRecordedCalls().clear();
    }
    // Source entries read first name, second name, x, y, inner, outer, middle, with the middle
    // radius last. The name list is a local string that is gone after the return, so the data must
    // live on its interned names.
    MapSoundData* Load(u16 first, u16 second, const std::vector<MapTestSoundSource>& sources,
                       const std::vector<std::u16string>& names = {u"a.wav", u"b.wav", u"c.wav", u"d.wav"}) {
        const MapTestChunk chunk = MapTestSound(first, second, sources);
        const std::u16string list = MapTestNames(names);
        MapSoundDestroy(m_data);
        m_data = MapSoundImport(chunk.data(), u32(chunk.size()), list.c_str());
        return m_data;
    }
    // One frame at (x, y); the calls it made.
    std::vector<SndCall> Frame(float x, float y) {
        // The record keeps growing across calls, so it is emptied first to leave this frame's
        // calls alone in the result.
        SndRecordedCalls().clear();
        const float at[3] = {x, y, 0};
        MapSoundUpdate(m_data, at);
        return SndRecordedCalls();
    }
    // Per played name: the flags of its SndPlay and its volume this frame.
    struct Played {
        u32 flags;
        float volume;
    };
    // Volume calls carry only a handle, so a first pass ties handles to file names through the
    // create calls. A sound started in an earlier frame has no create call here and its volume is
    // left out; Volumes covers that case.
    static std::map<std::u16string, Played> Plays(const std::vector<SndCall>& calls) {
        std::map<std::u16string, Played> out;
        std::map<HSound, std::u16string> names;
        for (const SndCall& c : calls)
            if (std::string(c.name) == "SndCreate") names[c.sound] = c.file;
        for (const SndCall& c : calls) {
            if (std::string(c.name) == "SndPlay") out[c.file].flags = c.a;
            if (std::string(c.name) == "SndSetSoundVolume" && names.count(c.sound)) out[names[c.sound]].volume = c.value;
        }
        return out;
    }
    // Volume per live voice's name, from the layer itself.
    static std::map<std::u16string, float> Volumes(const std::vector<SndCall>& calls, const MapSoundLayer& layer) {
        std::map<std::u16string, float> out;
        // Matching goes by the handle in the layer's current voices, so sounds from earlier frames
        // count too, and sounds belonging to the other layer are ignored. If a handle gets several
        // volume calls, the last one stands.
        for (const MapSoundVoice& v : layer.voices)
            for (const SndCall& c : calls)
                if (std::string(c.name) == "SndSetSoundVolume" && c.sound == v.sound) out[v.name] = c.value;
        return out;
    }
    static u32 Count(const std::vector<SndCall>& calls, const char* name) {
        u32 n = 0;
        for (const SndCall& c : calls) n += std::string(c.name) == name;
        return n;
    }
    MapSoundData* m_data = nullptr;
};

TEST_F(MapSoundTest, WithoutAChunkNothingPlays) {
    m_data = MapSoundCreate();
    EXPECT_EQ(Count(Frame(0, 0), "SndPlay"), 0u);
    // The frame counters advance even though there is nothing to play.
    EXPECT_EQ(m_data->blend.frame, 1u);
    EXPECT_EQ(m_data->choice.frame, 1u);
}

TEST_F(MapSoundTest, NoSourcesPlayBothDefaultsAtFullVolume) {
    ASSERT_NE(Load(0, 1, {}), nullptr);
    const auto plays = Plays(Frame(0, 0));
    ASSERT_EQ(plays.size(), 2u);
    // Flags tell the layers apart: the blend layer plays with 0 and the choice layer with 3.
    EXPECT_EQ(plays.at(u"a.wav").flags, 0u);
    EXPECT_EQ(plays.at(u"a.wav").volume, 1.0f);
    EXPECT_EQ(plays.at(u"b.wav").flags, 3u);
    EXPECT_EQ(plays.at(u"b.wav").volume, 1.0f);
    // The next frame keeps them playing: no new sound.
    EXPECT_EQ(Count(Frame(0, 0), "SndPlay"), 0u);
}

TEST_F(MapSoundTest, HalfwayInSquaredDistanceSharesWithTheDefault) {
    // inner 4, outer 8: d^2 = 40 lies halfway between 16 and 64.
    ASSERT_NE(Load(0, NONE, {{2, NONE, 0, 0, 4, 8, 6}}), nullptr);
    // The weight is (64 - 40) / (64 - 16) = 0.5, and the default gets what is left up to 1.
    const auto calls = Frame(6, 2);
    EXPECT_EQ(Volumes(calls, m_data->blend), (std::map<std::u16string, float>{{u"a.wav", 0.5f}, {u"c.wav", 0.5f}}));
    // Inside the inner radius the source alone plays.
    Frame(1, 1);
    ASSERT_EQ(m_data->blend.voices.Count(), 1u);
    // A voice's key is the index of its source, so 0 here is the source and not the default.
    EXPECT_EQ(m_data->blend.voices[0].key, 0);
}

TEST_F(MapSoundTest, WeightsAboveOneAreNormalisedWithoutADefault) {
    // inner 1, outer 11, d^2 = 49: weight 72 / 120 = 0.6 each.
    ASSERT_NE(Load(0, NONE, {{1, NONE, 7, 0, 1, 11, 5}, {2, NONE, -7, 0, 1, 11, 5}, {3, NONE, 0, 7, 1, 11, 5}}), nullptr);
    // The weights add up to 1.8, so each is divided by that sum and ends at a third. Nothing is
    // left for the default, which the count of three confirms.
    const auto volumes = Volumes(Frame(0, 0), m_data->blend);
    ASSERT_EQ(volumes.size(), 3u);
    for (const auto& [name, volume] : volumes) EXPECT_EQ(volume, 0.6f / 1.8f) << std::string(name.begin(), name.end());
}

TEST_F(MapSoundTest, FourBlendVoicesAndTheOnePushedOutStopsWithAFade) {
    std::vector<MapTestSoundSource> sources;
    // From x = 0 the squared distances are 0, 1, 4, 9, 2500 and 2601, so the first four sources
    // win the voices. From x = 51 they are 2601, 2500, 2401, 2304, 1 and 0, which leaves sources 2
    // to 5.
    for (i32 x : {0, 1, 2, 3, 50, 51}) sources.push_back({u16(sources.size()), NONE, x, 0, 1, 100, 50});
    ASSERT_NE(Load(NONE, NONE, sources, {u"0", u"1", u"2", u"3", u"4", u"5"}), nullptr);
    auto calls = Frame(0, 0);
    EXPECT_EQ(Count(calls, "SndPlay"), 4u);
    std::map<i32, HSound> first;
    for (const MapSoundVoice& v : m_data->blend.voices) first[v.key] = v.sound;
    EXPECT_EQ(first.size(), 4u);
    for (i32 key : {0, 1, 2, 3}) EXPECT_NE(first[key], nullptr) << key;
    // Now 4 and 5 weigh most: 0 and 1 drop out with a 1000 ms fade, then their handles close.
    calls = Frame(51, 0);
    std::vector<HSound> stopped;
    for (const SndCall& c : calls)
        if (std::string(c.name) == "SndStop") {
            EXPECT_EQ(c.b, 1000u);
            stopped.push_back(c.sound);
        }
    // The order in which voices stop is not part of the rule, so both lists are sorted before they
    // are compared.
    std::sort(stopped.begin(), stopped.end());
    std::vector<HSound> want{first[0], first[1]};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(stopped, want);
    EXPECT_EQ(SndCountHandlesForTest(), 4u);  // the stopped voices' handles are closed
    std::vector<i32> keys;
    for (const MapSoundVoice& v : m_data->blend.voices) keys.push_back(v.key);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<i32>{2, 3, 4, 5}));
}

TEST_F(MapSoundTest, ChoicePicksByClassThenDistanceWithTiesToTheLater) {
    // In the first case the squared distances are 25 and 36, yet the second source wins because 36
    // is within its inner 49 while 25 is beyond the first one's inner 1. In the last case both lie
    // between inner and middle, so 25 beats 36.
    const struct {
        std::vector<MapTestSoundSource> sources;
        float x, y;
        i32 key;
    } cases[] = {
        // Inside the first's middle radius and the second's inner radius: the second, though farther.
        {{{NONE, 0, 0, 0, 1, 20, 10}, {NONE, 1, 3, 10, 7, 9, 8}}, 3, 4, 1},
        // Equal class and distance: the later.
        {{{NONE, 0, 5, 0, 1, 20, 10}, {NONE, 1, -5, 0, 1, 20, 10}}, 0, 0, 1},
        {{{NONE, 0, 5, 0, 1, 20, 10}, {NONE, 1, -6, 0, 1, 20, 10}}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ASSERT_NE(Load(NONE, 3, c.sources), nullptr);
        Frame(c.x, c.y);
        ASSERT_EQ(m_data->choice.voices.Count(), 1u);
        EXPECT_EQ(m_data->choice.voices[0].key, c.key);
    }
}

TEST_F(MapSoundTest, BetweenMiddleAndOuterTheDefaultSecondTakesOver) {
    // inner 1, middle 2, outer 4.
    ASSERT_NE(Load(NONE, 3, {{NONE, 1, 0, 0, 1, 4, 2}}), nullptr);
    Frame(1, 0);
    ASSERT_EQ(m_data->choice.voices.Count(), 1u);
    const HSound own = m_data->choice.voices[0].sound;
    const auto calls = Frame(3, 0);  // d^2 = 9
    // The layer holds one voice, so the source's own sound has to stop when the default takes its
    // place.
    ASSERT_EQ(Count(calls, "SndStop"), 1u);
    for (const SndCall& c : calls)
        if (std::string(c.name) == "SndStop") {
            EXPECT_EQ(c.sound, own);
        }
    // The default's volume rises from 0 at the middle radius to 1 at the outer one, in squared
    // distance: 5 / 12, about 0.42.
    EXPECT_EQ(Volumes(calls, m_data->choice), (std::map<std::u16string, float>{{u"d.wav", (9.0f - 4.0f) / (16.0f - 4.0f)}}));
}

TEST_F(MapSoundTest, ImpossibleRadiiAreSkippedAndTheRestLoads) {
    // Radii must be above zero and in the order inner, middle, outer. The first source has inner
    // 0, the second a middle of 11 beyond its outer 10, and the third a middle of 5 below its
    // inner 6.
    ASSERT_NE(Load(NONE, NONE,
                   {{0, NONE, 0, 0, 0, 10, 5}, {0, NONE, 0, 0, 1, 10, 11}, {0, NONE, 0, 0, 6, 10, 5},
                    {1, 2, 7, -7, 3, 5, 4}}),
              nullptr);
    ASSERT_EQ(m_data->sources.Count(), 1u);
    const MapSoundSource& s = m_data->sources[0];
    EXPECT_EQ(s.x, 7.0f);
    EXPECT_EQ(s.y, -7.0f);
    // Radii are stored squared, so a frame can compare them with squared distances and needs no
    // root.
    EXPECT_EQ(s.inner2, 9.0f);
    EXPECT_EQ(s.middle2, 16.0f);
    EXPECT_EQ(s.outer2, 25.0f);
}

TEST_F(MapSoundTest, MalformedChunksFailAndLeaveTheNamesAsBefore) {
    // A name held from outside gives a count that is not zero. A failing import must release what
    // it had interned so far without touching this reference.
    const char16_t* held = MapSoundNameIntern(u"held.wav");
    const u32 before = MapSoundNameCountForTest();
    const std::u16string names = MapTestNames({u"a.wav", u"b.wav"});
    const MapTestChunk good = MapTestSound(0, 1, {{0, 1, 0, 0, 1, 2, 2}});
    MapTestChunk wrongEnd = good;
    wrongEnd.back() = 254;
    MapTestChunk wrongId = good;
    wrongId[8] = 1;
    const MapTestChunk cases[] = {
        MapTestSound(0, 1, {{0, 2, 0, 0, 1, 2, 2}}),  // name index equal to the name count
        MapTestSound(2, 1, {}),
        MapTestSound(0, 1, {{0, 1, 0, 0, 1, 2, 2}}, 1),
        MapTestChunk(good.begin(), good.end() - 1),
        MapTestChunk(good.begin(), good.end() - 2),
        MapTestChunk(good.begin(), good.begin() + 15),
        MapTestChunk(good.begin(), good.begin() + 12),
        MapTestChunk(good.begin(), good.begin() + 7),
        wrongEnd,
        wrongId,
    };
    for (const MapTestChunk& c : cases) {
        EXPECT_EQ(MapSoundImport(c.data(), u32(c.size()), names.c_str()), nullptr);
        EXPECT_EQ(MapSoundNameCountForTest(), before);
    }
    // Without a name list every index but none is out of range.
    const MapTestChunk unnamed = MapTestSound(NONE, NONE, {{NONE, NONE, 0, 0, 1, 2, 2}});
    MapSoundData* d = MapSoundImport(unnamed.data(), u32(unnamed.size()), nullptr);
    EXPECT_NE(d, nullptr);
    MapSoundDestroy(d);
    // The same chunk that is good with two names fails here, because its index 0 no longer names
    // anything.
    EXPECT_EQ(MapSoundImport(good.data(), u32(good.size()), nullptr), nullptr);
    // Given back so that the count in TearDown reaches zero.
    MapSoundNameRelease(held);
}

TEST_F(MapSoundTest, NamesDifferingInCaseShareOneString) {
    // The default and the source use different entries of the list, and both must end up with the
    // same pointer.
    ASSERT_NE(Load(0, NONE, {{1, NONE, 0, 0, 1, 2, 2}}, {u"Wind.wav", u"WIND.WAV"}), nullptr);
    EXPECT_EQ(m_data->defaults.first, m_data->sources[0].first);
    EXPECT_EQ(MapSoundNameCountForTest(), 1u);
    const char16_t* again = MapSoundNameIntern(u"wind.WAV");
    EXPECT_EQ(again, m_data->defaults.first);
    // Each intern call adds a reference, even for a name already in the set, and needs its own
    // release.
    MapSoundNameRelease(again);
    // Many names: the set grows and every one is still found.
    std::vector<const char16_t*> held;
    std::vector<std::u16string> texts;
    // The letter runs through A to Z and the digit counts the rounds, so all 100 names differ: 27
    // gives nB1.
    for (u32 i = 0; i < 100; ++i) texts.push_back(u"n" + std::u16string(1, char16_t(u'A' + i % 26)) + char16_t(u'0' + i / 26));
    for (const auto& t : texts) held.push_back(MapSoundNameIntern(t.c_str()));
    for (u32 i = 0; i < texts.size(); ++i) EXPECT_EQ(MapSoundNameIntern(texts[i].c_str()), held[i]);
    for (const char16_t* h : held) {
        // Two releases per name, one for the call that filled the list and one for the lookup that
        // checked it.
        MapSoundNameRelease(h);
        MapSoundNameRelease(h);
    }
    EXPECT_EQ(MapSoundNameCountForTest(), 1u);
    // Releasing a name that is not in the set is a failed check.
    EXPECT_DEATH(MapSoundNameRelease(u"never.wav"), "");
}

TEST_F(MapSoundTest, SwitchingTheChoiceLayerOffFadesItAndBlendGoesOn) {
    ASSERT_NE(Load(0, 1, {}), nullptr);
    Frame(0, 0);
    const HSound choice = m_data->choice.voices[0].sound;
    SndRecordedCalls().clear();
    // The first switch is for the choice layer and the second for the blend layer. The fade starts
    // inside this call, with no frame needed.
    MapSoundEnableLayers(m_data, 0, 1);
    const auto calls = SndRecordedCalls();
    ASSERT_EQ(Count(calls, "SndStop"), 1u);
    for (const SndCall& c : calls)
        if (std::string(c.name) == "SndStop") {
            EXPECT_EQ(c.sound, choice);
            EXPECT_EQ(c.b, 500u);
        }
    EXPECT_TRUE(m_data->choice.voices.IsEmpty());
    auto frame = Frame(0, 0);
    EXPECT_EQ(Count(frame, "SndPlay"), 0u);
    EXPECT_EQ(Count(frame, "SndSetSoundVolume"), 1u);  // the blend voice
    EXPECT_EQ(m_data->choice.frame, 2u);                // advances while off
    MapSoundEnableLayers(m_data, 1, 1);
    // Switched on again, the layer starts its sound anew, since the old voice was dropped.
    EXPECT_EQ(Plays(Frame(0, 0)).count(u"b.wav"), 1u);
}

TEST_F(MapSoundTest, AVoiceWithoutASoundKeepsItsWeightAndIsNotRetried) {
    // Set before the first frame, because that is when voices are started. Here b.wav gets no
    // sound while other names play as usual.
    MapSoundSetPlayForTest([](const char16_t* name, u32 flags) -> HSound {
        return std::u16string(name) == u"b.wav" ? nullptr : SndPlay(name, flags);
    });
    ASSERT_NE(Load(NONE, NONE, {{0, NONE, 0, 0, 5, 9, 6}, {1, NONE, 1, 1, 5, 9, 6}}), nullptr);
    auto calls = Frame(0, 0);
    // Both sources lie within their inner radius and weigh 1 each. The silent voice keeps its
    // half, so a.wav stays at 0.5 and does not rise to 1.
    EXPECT_EQ(Volumes(calls, m_data->blend), (std::map<std::u16string, float>{{u"a.wav", 0.5f}}));
    ASSERT_EQ(m_data->blend.voices.Count(), 2u);
    calls = Frame(0, 0);
    EXPECT_EQ(Count(calls, "SndPlay"), 0u);
    EXPECT_EQ(Volumes(calls, m_data->blend), (std::map<std::u16string, float>{{u"a.wav", 0.5f}}));
}

TEST_F(MapSoundTest, ExtremeRadiiKeepWeightsWithinZeroAndOne) {
    const u32 top = 0xFFFFFFFF;
    // Equal radii make the span between the squares zero, and top - 255 and top are neighbouring
    // float values, so both strain the division behind a weight. The last source sits at the ends
    // of the 32-bit coordinate range.
    ASSERT_NE(Load(0, 1,
                   {{2, 3, 0, 0, 1, top, top}, {2, 3, 0, 0, top - 255, top, top - 128}, {2, 3, 0, 0, top, top, top},
                    {2, 3, 100, 0, 1, 1, 1}, {2, 3, -2147483647 - 1, 2147483647, 1, top, 2}}),
              nullptr);
    // The square of 3e38 overflows a float to infinity, so at that point the weights have to come
    // out finite from an infinite distance.
    const float points[][2] = {{0, 0},        {1, 0},        {4.2949673e9f, 0}, {3e9f, 3e9f},
                               {-3e38f, 3e38f}, {100, 0.5f}, {2, 2},            {1e5f, 1e5f}};
    for (const auto& p : points) {
        Frame(p[0], p[1]);
        for (const MapSoundLayer* layer : {&m_data->blend, &m_data->choice})
            for (const MapSoundVoice& v : layer->voices) {
                EXPECT_TRUE(std::isfinite(v.weight)) << p[0];
                EXPECT_GE(v.weight, 0.0f) << p[0];
                EXPECT_LE(v.weight, 1.0f) << p[0];
            }
    }
}

TEST_F(MapSoundTest, ANonFiniteListenerSkipsTheFrameWithOneLine) {
    ASSERT_NE(Load(0, 1, {}), nullptr);
    LogCapture log;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(Frame(nan, 0).empty());
    EXPECT_TRUE(Frame(0, inf).empty());
    // A skipped frame does not count, and the two skipped ones share a single log line.
    EXPECT_EQ(m_data->blend.frame, 0u);
    ASSERT_EQ(LogCapture::s_lines.size(), 1u);
    EXPECT_EQ(LogCapture::s_lines[0].level, 2);
    // The skipped frames leave nothing behind: the next finite position starts both defaults as a
    // first frame would.
    EXPECT_EQ(Count(Frame(0, 0), "SndPlay"), 2u);
}

// The middle is (inner + outer + 1) / 2, so 100 and 301 give 201. For 1 and 0xFFFFFFFF the sum no
// longer fits 32 bits and would wrap; in 64 bits it gives 0x80000000.
TEST(MapSoundUpgradeTest, MiddleIsTheRoundedMeanInSixtyFourBits) {
    const struct {
        u32 inner, outer, middle;
    } cases[] = {{100, 301, 201}, {100, 300, 200}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {1, 0xFFFFFFFF, 0x80000000}};
    for (const auto& c : cases) {
        const MapTestChunk v1 = MapTestSound(0, NONE, {{0, NONE, -3, 4, c.inner, c.outer, 0}}, 1);
        Array<u8> out;
        ASSERT_EQ(MapSoundUpgradeV1(v1.data(), u32(v1.size()), &out), 1u);
        EXPECT_EQ(MapTestChunk(out.begin(), out.end()),
                  MapTestSound(0, NONE, {{0, NONE, -3, 4, c.inner, c.outer, c.middle}}));
    }
    const MapTestChunk v2 = MapTestSound(0, NONE, {});
    const MapTestChunk v1 = MapTestSound(0, NONE, {{0, NONE, 0, 0, 1, 2, 0}}, 1);
    Array<u8> out;
    // A chunk already in the newer layout is refused, as is a cut one, and neither writes to the
    // output.
    EXPECT_EQ(MapSoundUpgradeV1(v2.data(), u32(v2.size()), &out), 0u);
    EXPECT_EQ(MapSoundUpgradeV1(v1.data(), u32(v1.size()) - 2, &out), 0u);
    EXPECT_TRUE(out.IsEmpty());
}

}  // namespace

namespace {

TEST(MapSoundFreezeTest, FreezingTheMapSilencesTheChoiceLayerUntilItThaws) {
    MapRecord* record = MapTestInstallDefault();
    auto* sound = static_cast<MapSoundData*>(record->sound);
    ASSERT_NE(sound, nullptr);
    MapFreezeUpdates();
    EXPECT_EQ(sound->choice.enabled, 0u);
    EXPECT_EQ(sound->blend.enabled, 1u);
    MapUnfreezeUpdates();
    EXPECT_EQ(sound->choice.enabled, 1u);
    // This destroys the record together with its sound data, so the sound pointer must not be used
    // from here on.
    MapSetCurrent(nullptr);
    MapFreezeUpdates();  // without a map only the call is noted
    MapUnfreezeUpdates();
    // The noted calls are kept outside the map, so they are cleared to keep them from later tests.
    MapCallsForTest().clear();
}

}  // namespace
