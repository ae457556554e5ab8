// The environment chunk: table conversions, group flags, shared names, tags and polygons, the
// built-in default, and the chunks the import refuses without keeping anything.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Engine/Map/EnvApi.h"
#include "Tools/ContentKit/EnvTestChunk.h"

namespace {

using envtest::Chunk;

using envtest::kPi;

// Each test describes a chunk, loads it through Load and reads the result from m_state. The
// teardown frees that state and then expects the table of shared names to be empty, so every test
// is also a leak check: one that takes a name reference by hand has to release it before it ends.
class EnvImportTest : public testing::Test {
protected:
    void TearDown() override {
        EnvStateFree(m_state);
        EXPECT_EQ(EnvStrEntryCountForTest(), 0u);
        EnvStrResetForTest();
    }
    // Imports the written chunk in place of the state held so far. The fixture keeps ownership, so
    // a returned pointer dies with the next Load, and a refused chunk leaves m_state null. Entries
    // 0 and 1 of the default list differ in letter case alone; index 3 is the first past its end.
    EnvState* Load(const Chunk& chunk, const std::vector<std::u16string>& names = {u"Sky1.dds", u"SKY1.DDS", u"c.dds"}) {
        const std::vector<u8> bytes = chunk.Write();
        const std::u16string list = envtest::NameList(names);
        EnvStateFree(m_state);
        m_state = EnvImport(u32(bytes.size()), bytes.data(), list.c_str());
        return m_state;
    }
    // Region 0 using table record 1 of every group, to read that record's conversions.
    static Chunk OneRegion() {
        // A new Chunk already has a record 0, so each push_back adds record 1, and index 2 is the
        // first one out of range.
        Chunk c;
        c.clouds.push_back({});
        c.posts.push_back({});
        c.hazes.push_back({});
        c.suns.push_back({});
        // 0xFFFF stands for no name; other indices must lie inside the name list.
        c.names4.push_back(0xFFFF);
        c.skies.push_back({});
        c.waters.push_back({});
        c.winds.push_back({});
        // One table index per group, then x, y and the inner and outer radius. The import stores
        // radii squared: 10 and 20 become 100 and 400.
        c.regions.push_back({{1, 1, 1, 1, 1, 1, 1, 1}, 0, 0, 10, 20});
        return c;
    }
    const EnvSettings& Region0() const { return m_state->regions[0]->settings; }
    EnvState* m_state = nullptr;
};

// Byte values become fractions of 256, so 128 reads as 0.5 and 64 as 0.25. Angle bytes are shares
// of a full turn, which makes 64 a quarter turn.
TEST_F(EnvImportTest, TableConversions) {
    Chunk c = OneRegion();
    c.clouds[1] = {128, 64, 1600, 64, 128, 0xFFFF};
    c.posts[1] = {128, 64, 32, {1, 2, 3}};
    c.hazes[1] = {{10, 20, 30}, 100, 200, -5, 7};
    c.suns[1] = {{1, 2, 3}, 128, {4, 5, 6}, 64};
    // Speeds are 16-bit values centred on 32768: 49152 / 32768 - 1 = 0.5, and 0 gives the lowest
    // speed, -1.
    c.skies[1].speed1 = 49152;
    c.skies[1].speed2 = 0;
    c.skies[1].dome = 128;
    c.skies[1].hazeOffset = 15;
    // The order is azimuth, elevation, variance, strength. Strength counts in steps of 1000 / 256,
    // so 2 gives 7.8125.
    c.winds[1] = {64, 64, 128, 2};
    c.waters[1].kind = 3;
    c.waters[1].flags = 0xFF;
    c.waters[1].values[7] = 0.25f;
    c.waters[1].absorption = {1, 2, 3, 4};
    c.regions[0].x = -300;
    c.regions[0].y = 400;
    ASSERT_NE(Load(c), nullptr);
    const EnvSettings& s = Region0();
    EXPECT_FLOAT_EQ(s.cloud.opacity, 0.5f);
    EXPECT_FLOAT_EQ(s.cloud.fade, 0.25f);
    EXPECT_FLOAT_EQ(s.cloud.altitude, 1600.0f);
    EXPECT_FLOAT_EQ(s.cloud.scale, 4.75f);
    EXPECT_FLOAT_EQ(s.cloud.speed, 0.5f);
    EXPECT_FLOAT_EQ(s.post.level, 0.5f);
    // Colours are stored blue first, so the third byte is red.
    EXPECT_EQ(s.post.tint.red, 3);
    EXPECT_EQ(s.haze.color.blue, 10);
    EXPECT_FLOAT_EQ(s.haze.height1, -5.0f);
    EXPECT_FLOAT_EQ(s.haze.end, 200.0f);
    EXPECT_EQ(s.sun.color2.green, 5);
    EXPECT_FLOAT_EQ(s.sun.intensity1, 0.5f);
    EXPECT_FLOAT_EQ(s.sun.intensity2, 0.25f);
    EXPECT_FLOAT_EQ(s.sky.cloudSpeed1, 0.5f);
    EXPECT_FLOAT_EQ(s.sky.cloudSpeed2, -1.0f);
    EXPECT_FLOAT_EQ(s.sky.domeScale, 0.5f);
    EXPECT_FLOAT_EQ(s.sky.hazeOffset, 15.0f / 256);
    EXPECT_FLOAT_EQ(s.wind.elevation, kPi / 2);
    EXPECT_FLOAT_EQ(s.wind.azimuth, kPi / 2);
    EXPECT_FLOAT_EQ(s.wind.strength, 7.8125f);
    EXPECT_EQ(s.water.kind, 3u);
    EXPECT_EQ(s.water.flags, 7u);  // bits 0-2 only
    EXPECT_FLOAT_EQ(s.water.fresnel, 0.25f);
    EXPECT_EQ(s.water.absorption.alpha, 4);
    EXPECT_FLOAT_EQ(s.x, -300.0f);
    EXPECT_FLOAT_EQ(s.y, 400.0f);
    EXPECT_FLOAT_EQ(s.inner2, 100.0f);
    EXPECT_FLOAT_EQ(s.outer2, 400.0f);
    EXPECT_EQ(s.groupFlags, u32(ENV_GROUP_ALL));
}

TEST_F(EnvImportTest, ElevationAboveAQuarterTurnIsNegative) {
    Chunk c = OneRegion();
    // 64 still reads as plus a quarter turn. For 65 a full turn is taken off: about 1.595 - 6.283
    // = -4.688 radians, the same direction with a negative value.
    c.winds[1].elevation = 65;
    ASSERT_NE(Load(c), nullptr);
    EXPECT_FLOAT_EQ(Region0().wind.elevation, 65 * 2 * kPi / 256 - 2 * kPi);
}

TEST_F(EnvImportTest, ShortSkyRecordsHaveNoHazeOffset) {
    Chunk c = OneRegion();
    // Variant 0 has the shorter sky record. A reader that assumed the long one would be out of
    // step for everything behind it.
    c.variant = 0;
    c.skies[1].hazeHeight = 64;
    c.skies[1].sunSize = 128;
    ASSERT_NE(Load(c), nullptr);
    EXPECT_FLOAT_EQ(Region0().sky.hazeOffset, 0.0f);
    EXPECT_FLOAT_EQ(Region0().sky.hazeHeight, 0.25f);
    EXPECT_FLOAT_EQ(Region0().sky.sunSize, 0.5f);
}

// Index 0 still loads record 0 but leaves the group's flag clear; a non-zero index sets it. The
// default record is the exception and carries all flags whatever its indices are.
TEST_F(EnvImportTest, GroupFlagsFollowTheIndices) {
    Chunk c = OneRegion();
    // Gives record 0 a recognisable value, so region 1 can show that the record was loaded
    // although no flag is set.
    c.clouds[0].opacity = 128;
    c.regions.push_back({});                              // all 0: loads record 0, no flags
    c.regions.push_back({{0, 0, 0, 0, 1, 0, 0, 0}});       // group 4 sets bit 5
    c.regions.push_back({{1, 0, 0, 1, 0, 0, 1, 0}});
    ASSERT_NE(Load(c), nullptr);
    EXPECT_EQ(m_state->regions[1]->settings.groupFlags, 0u);
    EXPECT_FLOAT_EQ(m_state->regions[1]->settings.cloud.opacity, 0.5f);
    EXPECT_EQ(m_state->regions[2]->settings.groupFlags, u32(ENV_GROUP_NAME4));
    EXPECT_EQ(m_state->regions[3]->settings.groupFlags, u32(ENV_GROUP_CLOUD | ENV_GROUP_SUN | ENV_GROUP_WATER));
    EXPECT_EQ(m_state->defaultRecord.settings.groupFlags, u32(ENV_GROUP_ALL));
    for (EnvRecord* r : m_state->regions) {
        // The fifth index sets bit 5 instead of bit 4, so bit 4 stays clear even in region 0,
        // which uses a non-zero index for every group.
        EXPECT_EQ(r->settings.groupFlags & (1u << 4), 0u);
        EXPECT_EQ(r->regionIndex, -1);
        EXPECT_EQ(r->tag, nullptr);
    }
}

TEST_F(EnvImportTest, DefaultRecordTakesSunAngle) {
    Chunk c;
    // The sun angle belongs to the chunk and not to a sun record.
    c.sunAngle = 64;
    c.defaultGroups = {0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_NE(Load(c), nullptr);
    EXPECT_FLOAT_EQ(m_state->defaultRecord.settings.sun.angle, kPi / 2);
    EXPECT_EQ(m_state->defaultRecord.settings.groupFlags, u32(ENV_GROUP_ALL));
    EXPECT_EQ(m_state->regions.Count(), 0u);
}

// Names are matched without regard to letter case and stored once with a count. The entry keeps
// the spelling that came first; the import shares the cloud name before the sky names, so the kept
// text is that of index 1.
TEST_F(EnvImportTest, NamesShareOneEntryAcrossLetterCase) {
    Chunk c = OneRegion();
    c.skies[1].tex[0] = 0;  // "Sky1.dds"
    c.clouds[1].name = 1;   // "SKY1.DDS"
    ASSERT_NE(Load(c), nullptr);
    const EnvSettings& s = Region0();
    EXPECT_EQ(s.sky.textures[0], s.cloud.texture);
    EXPECT_EQ(EnvStrEntryCountForTest(), 1u);
    EXPECT_EQ(EnvStrRefCountForTest(u"sky1.dds"), 2u);
    const char16_t* kept = s.sky.textures[0];
    // The field must be cleared after this release, or freeing the state would release it again.
    // The sky's reference keeps the text alive for the last check.
    EnvStrRelease(s.cloud.texture);
    m_state->regions[0]->settings.cloud.texture = nullptr;
    EXPECT_EQ(EnvStrRefCountForTest(u"Sky1.dds"), 1u);
    EXPECT_EQ(std::u16string(kept), u"SKY1.DDS");  // the cloud texture, shared first
}

// A release goes by the shared pointer and not by the text. The name is shared first, so an equal
// string is in the table and the plain pointer must still be rejected. EXPECT_DEATH runs its
// statement in a child process, which leaves the count here untouched.
TEST_F(EnvImportTest, ReleasingAPlainNameIsAFailedCheck) {
    const std::u16string plain = u"Sky1.dds";
    const char16_t* shared = EnvStrAddRef(plain.c_str());
    EXPECT_DEATH(EnvStrRelease(plain.c_str()), "");
    EnvStrRelease(shared);
}

TEST_F(EnvImportTest, AddRefAndReleaseWholeSettings) {
    const std::u16string a = u"water.dds", b = u"WATER.dds";
    EnvSettings s = EnvDefaultSettings();
    s.water.surfaceTexture = a.c_str();
    s.water.bumpTexture = b.c_str();
    s.name4 = a.c_str();
    // Swaps the plain strings for shared pointers, which the later release needs. Three fields in
    // two spellings make three references to one entry.
    EnvRecordAddRefStrings(&s);
    EXPECT_EQ(EnvStrRefCountForTest(u"water.DDS"), 3u);
    // A struct copy duplicates the pointers without counting them. Without references of its own,
    // releasing both would give back six where three were taken.
    EnvSettings copy = s;
    EnvRecordAddRefStrings(&copy);  // a copy takes its own references
    EXPECT_EQ(EnvStrRefCountForTest(u"water.DDS"), 6u);
    EnvRecordReleaseStrings(&s);
    EXPECT_EQ(s.water.surfaceTexture, nullptr);
    EXPECT_EQ(EnvStrRefCountForTest(u"water.DDS"), 3u);
    EnvRecordReleaseStrings(&copy);
}

TEST_F(EnvImportTest, TagsPointAtTheirRecords) {
    Chunk c = OneRegion();
    // A tag is its number, a region index and the disabled mark. Index 0xFFFF means the default
    // record and is stored as -1. Record and tag point at each other.
    c.tags = {{7, 0xFFFF, 1}, {0x1234, 0, 0}};
    ASSERT_NE(Load(c), nullptr);
    EnvTag* d = EnvFindTag(m_state, 7);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->envIndex, -1);
    EXPECT_EQ(d->disabled, 1u);
    EXPECT_EQ(m_state->defaultRecord.tag, d);
    EnvTag* r = EnvFindTag(m_state, 0x1234);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->envIndex, 0);
    EXPECT_EQ(m_state->regions[0]->tag, r);
    EXPECT_EQ(EnvFindTag(m_state, 8), nullptr);
}

TEST_F(EnvImportTest, PolygonReplacesCentreAndOuterRadius) {
    Chunk c = OneRegion();
    c.regions[0].inner = 30;
    c.withPolygons = true;
    // The centre of this 4 by 2 rectangle is (2, 1), and the squared distance to a corner, 2 x 2 +
    // 1 x 1 = 5, replaces the outer radius. The inner radius now serves as the fade distance from
    // the edges and stays 30 x 30 = 900.
    c.polygons = {{0, {{0, 0}, {4, 0}, {4, 2}, {0, 2}}}};
    ASSERT_NE(Load(c), nullptr);
    const EnvRecord& r = *m_state->regions[0];
    EXPECT_EQ(r.polygon.Count(), 4u);
    EXPECT_FLOAT_EQ(r.settings.x, 2.0f);
    EXPECT_FLOAT_EQ(r.settings.y, 1.0f);
    EXPECT_FLOAT_EQ(r.settings.outer2, 5.0f);
    EXPECT_FLOAT_EQ(r.settings.inner2, 900.0f);  // the squared fade distance stays
}

TEST_F(EnvImportTest, BuiltInDefault) {
    const EnvSettings& s = EnvDefaultSettings();
    EXPECT_EQ(s.groupFlags, u32(ENV_GROUP_ALL));
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ((std::array<u8, 3>{s.haze.color.blue, s.haze.color.green, s.haze.color.red}),
              (std::array<u8, 3>{128, 128, 96}));
    EXPECT_EQ(s.haze.start, 5000.0f);
    EXPECT_EQ(s.haze.end, 15000.0f);
    EXPECT_EQ(s.haze.height1, -1000.0f);
    EXPECT_EQ(s.haze.height2, -1000.0f);
    EXPECT_EQ((std::array<u8, 3>{s.sun.color1.blue, s.sun.color1.green, s.sun.color1.red}),
              (std::array<u8, 3>{255, 200, 200}));
    EXPECT_EQ(s.sun.intensity1, 0.7f);
    EXPECT_EQ((std::array<u8, 3>{s.sun.color2.blue, s.sun.color2.green, s.sun.color2.red}),
              (std::array<u8, 3>{128, 255, 255}));
    EXPECT_EQ(s.sun.intensity2, 0.8f);
    EXPECT_FLOAT_EQ(s.sun.angle, kPi / 4);
    EXPECT_EQ(s.water.kind, 1u);
    EXPECT_EQ(s.water.flags, 7u);
    EXPECT_EQ(s.water.fresnel, 0.5f);
    EXPECT_EQ(s.water.glintSize, 0.5f);
    EXPECT_EQ(s.water.waveAmplitude, 1.0f);
    EXPECT_EQ(s.water.specular, 0.0f);
    EXPECT_EQ((std::array<u8, 4>{s.water.absorption.blue, s.water.absorption.green, s.water.absorption.red,
                                 s.water.absorption.alpha}),
              (std::array<u8, 4>{208, 176, 128, 192}));
    EXPECT_EQ((std::array<u8, 4>{s.water.pattern.blue, s.water.pattern.green, s.water.pattern.red,
                                 s.water.pattern.alpha}),
              (std::array<u8, 4>{128, 128, 128, 96}));
    EXPECT_EQ(s.cloud.altitude, 1600.0f);
    EXPECT_EQ(s.cloud.scale, 4.0f);
    EXPECT_EQ(s.cloud.speed, 0.5f);
    EXPECT_EQ(s.cloud.opacity, 1.0f);
    EXPECT_EQ(s.post.tintAmount, 1.0f);
    EXPECT_EQ(s.sky.domeScale, 1.0f);
    EXPECT_EQ(s.sky.textures[0], nullptr);
}

// Every malformed chunk: null, and the shared names exactly as before the call.
TEST_F(EnvImportTest, RefusedChunksKeepNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<void(Chunk&)> edit;
    };
    // Range cases use the first value out of range: kind 4 after the valid 3, record 2 of two,
    // name 3 of three, region 1 of one.
    const Case cases[] = {
        {"magic", [](Chunk& c) { c.magic ^= 1; }},
        {"format", [](Chunk& c) { c.format = 15; }},
        {"water kind 4", [](Chunk& c) { c.waters[1].kind = 4; }},
        {"group index equal to the count", [](Chunk& c) { c.regions.push_back({{0, 0, 2, 0, 0, 0, 0, 0}}); }},
        {"default group index equal to the count", [](Chunk& c) { c.defaultGroups[7] = 2; }},
        {"name index at the list's end", [](Chunk& c) { c.skies[1].tex[2] = 3; }},
        {"tag naming no region", [](Chunk& c) { c.tags = {{1, 1, 0}}; }},
        {"polygon naming no region",
         [](Chunk& c) {
             c.withPolygons = true;
             c.polygons = {{1, {{0, 0}}}};
         }},
        {"polygon of no points",
         [](Chunk& c) {
             c.withPolygons = true;
             c.polygons = {{0, {}}};
         }},
        {"non-finite polygon point",
         [inf](Chunk& c) {
             c.withPolygons = true;
             c.polygons = {{0, {{0, 0}, {inf, 1}}}};
         }},
        {"polygon overflowing the float range",
         [](Chunk& c) {
             c.withPolygons = true;
             // Every coordinate is finite here, but 3e38 + 3e38 passes the largest float, about
             // 3.4e38. Checking the points alone is not enough; the values computed from them need
             // a check too.
             c.polygons = {{0, {{3e38f, 0}, {3e38f, 0}, {-3e38f, 0}}}};
         }},
        {"NaN water value", [nan](Chunk& c) { c.waters[1].values[3] = nan; }},
        {"infinite glint", [inf](Chunk& c) { c.waters[1].values[9] = inf; }},
    };
    // One name already shared with a count of 2 before every attempt.
    const char16_t* held = EnvStrAddRef(u"sky1.DDS");
    EnvStrAddRef(held);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Chunk c = OneRegion();
        // Valid names in records that are in use: an import that has already taken references when
        // it meets the defect must give them back. Both names resolve to the held entry, so a leak
        // would raise its count above 2.
        c.clouds[1].name = 0;
        c.skies[0].tex[1] = 1;
        c.defaultGroups = {1, 0, 0, 0, 0, 0, 0, 0};
        // The edit runs last so that it can overwrite the valid setup, as the defaultGroups case
        // does.
        k.edit(c);
        EXPECT_EQ(Load(c), nullptr);
        EXPECT_EQ(EnvStrEntryCountForTest(), 1u);
        EXPECT_EQ(EnvStrRefCountForTest(u"Sky1.dds"), 2u);
    }
    EnvStrRelease(held);
    EnvStrRelease(held);
}

TEST_F(EnvImportTest, TruncatedChunksAreRefused) {
    Chunk c = OneRegion();
    c.tags = {{3, 0, 0}};
    c.withPolygons = true;
    c.polygons = {{0, {{0, 0}, {2, 2}}}};
    const std::vector<u8> whole = c.Write();
    const std::u16string list = envtest::NameList({u"a"});
    for (size_t n = 0; n < whole.size(); ++n) {
        // The copy holds exactly n bytes, so a read past the end leaves the buffer instead of
        // finding the rest of the chunk.
        const std::vector<u8> part(whole.begin(), whole.begin() + std::ptrdiff_t(n));
        EXPECT_EQ(EnvImport(u32(n), part.data(), list.c_str()), nullptr) << n;
    }
    // The uncut chunk loads, so the refusals above come from the missing bytes alone.
    ASSERT_NE(Load(c), nullptr);
    EXPECT_EQ(EnvImport(0, nullptr, nullptr), nullptr);
}

TEST_F(EnvImportTest, WithoutPolygonsTheEndFollowsTheTags) {
    Chunk c = OneRegion();
    ASSERT_NE(Load(c), nullptr);
    EXPECT_EQ(m_state->regions[0]->polygon.Count(), 0u);
    // A stray sub-chunk in place of the polygons or the end is refused.
    std::vector<u8> bytes = c.Write();
    // The last byte is the chunk's end mark. It becomes 10, and a new 255 behind it ends the chunk
    // again.
    bytes.back() = 10;
    bytes.push_back(255);
    EXPECT_EQ(EnvImport(u32(bytes.size()), bytes.data(), nullptr), nullptr);
}

}  // namespace
