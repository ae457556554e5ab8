/*
 * Checks how a map's parameter and mission chunks turn into fields of a map record, and which
 * chunks are refused. The tests import into a plain record owned by the fixture and then read it
 * back. Model-mode reports go through a callback into a process-wide list, so a test that compares
 * the list needs it emptied beforehand. The mission fixture builds on the parameter one and
 * assembles its chunks byte by byte from a head and up to three counted lists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "Engine/Map/MapApi.h"
#include "Tools/ContentKit/MapTestMap.h"

namespace {

// The callback takes no user pointer, so what it records has to live outside the fixture.
std::vector<u32> g_paramModes;
u32 RecordParamMode(u32 on) {
    g_paramModes.push_back(on);
    return 0;
}

class MapParamsTest : public testing::Test {
protected:
    void SetUp() override {
        g_paramModes.clear();
        MapSetModelModeProc(RecordParamMode);
    }
    void TearDown() override {
        // The map goes before the callback is dropped, because destroying a map reports a mode too
        // and that report should still reach the recorder.
        MapSetCurrent(nullptr);
        MapSetModelModeProc(nullptr);
    }
    MapRecord record;

    // Every import writes into the same record, so a test has to check one result before importing
    // the next chunk.
    u32 Import(const MapTestBytes& b, const char16_t* name = u"map") {
        return MapParamsImport(MAP_CODE_BLOATED, name, 0, 0, u32(b.size()), b.data(), nullptr, nullptr, &record);
    }
};

// Chunks are 3072 wide and half of them, rounded down, lie below zero. A width of 9216 is three
// chunks, one below and two above, so it runs from -3072 to 6144; a height of 15360 is five and
// runs from -6144 to 9216.
TEST_F(MapParamsTest, DefaultRectangleIsCentredWithTheOddChunkPositive) {
    const struct {
        float w, h;
        float rect[4];
    } cases[] = {
        {6144, 6144, {-3072, -3072, 3072, 3072}},
        {9216, 3072, {-3072, 0, 6144, 3072}},
        {3072, 15360, {0, -6144, 3072, 9216}},
    };
    for (const auto& c : cases) {
        const float extent[2] = {c.w, c.h};
        MapParamsCreateDefault(extent, 0, MAP_CODE_BLOATED, nullptr, &record);
        const MapParams& p = record.params;
        EXPECT_EQ(std::vector<float>({p.minX, p.minY, p.maxX, p.maxY}), std::vector<float>(c.rect, c.rect + 4));
        EXPECT_EQ(p.flags, 0x03000020u);
    }
    EXPECT_EQ(g_paramModes, std::vector<u32>(3, 1));
    const float odd[2] = {1000, 3072};
    // 1000 is not a whole number of chunks. The death check runs in a child process, so the record
    // and the recorded modes here are untouched, and the empty pattern accepts any message.
    EXPECT_DEATH(MapParamsCreateDefault(odd, 0, MAP_CODE_BLOATED, nullptr, &record), "");
}

// The level sits in the top byte of the flags. A stored 0 is raised to 1, level 2 passes
// unchanged, and levels 3 and 7 gain bit 0x20 and report model mode 1 where the lower ones report
// 0.
TEST_F(MapParamsTest, LevelAndModelMode) {
    const struct {
        u32 stored, kept, mode;
    } cases[] = {
        {0x00000001, 0x01000001, 0},
        {0x03000000, 0x03000020, 1},
        {0x02000004, 0x02000004, 0},
        {0x07000000, 0x07000020, 1},
    };
    for (const auto& c : cases) {
        // Emptied per case so that the comparison below also proves that one import makes exactly
        // one report.
        g_paramModes.clear();
        ASSERT_EQ(Import(MapTestParams(MAP_TEST_RECT, c.stored)), 1u) << c.stored;
        EXPECT_EQ(record.params.flags, c.kept);
        EXPECT_EQ(g_paramModes, std::vector<u32>{c.mode});
    }
}

TEST_F(MapParamsTest, RefusesShortOrForeignChunks) {
    const MapTestBytes good = MapTestParams(MAP_TEST_RECT, 0x03000000);
    MapTestBytes magic = good, version = good;
    magic[0] ^= 1;
    version[4] = 1;
    // The first 40 bytes are not enough for a chunk, while one byte too many, tried at the end, is
    // accepted.
    EXPECT_EQ(Import(MapTestBytes(good.begin(), good.begin() + 40)), 0u);
    EXPECT_EQ(Import(magic), 0u);
    EXPECT_EQ(Import(version), 0u);
    MapTestBytes longer = good;
    longer.push_back(9);
    EXPECT_EQ(Import(longer), 1u);
}

TEST_F(MapParamsTest, RefusesRectanglesThatCannotBePartitioned) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        float rect[4];
        u32 result;
    } cases[] = {
        {"not finite", {nan, -3072, 3072, 3072}, 0},
        {"infinite", {-inf, -3072, 3072, 3072}, 0},
        {"beyond the limit", {-3072, 2097152, 3072, 2097152 + 3072}, 0},
        {"empty", {0, 0, 0, 3072}, 0},
        {"inverted", {3072, 0, 0, 3072}, 0},
        {"not whole chunks", {0, 0, 3000, 3072}, 0},
        {"too many chunks", {0, 0, 128 * 3072, 3072}, 0},
        {"the most chunks", {-127 * 1536, 0, 127 * 1536, 3072}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Import(MapTestParams(c.rect, 0x03000000)), c.result) << c.name;
}

TEST_F(MapParamsTest, WordsAreUnmaskedWithTheNameTheyWereLoadedUnder) {
    const u32 words[4] = {1, 2, 0xFFFFFFFF, 0x12345678};
    const MapTestBytes b = MapTestParams(MAP_TEST_RECT, 0x03000000, words, u"Alpha");
    ASSERT_EQ(Import(b, u"alpha"), 1u);  // the hash folds case
    EXPECT_EQ(std::vector<u32>(record.params.words, record.params.words + 4), std::vector<u32>(words, words + 4));
    ASSERT_EQ(Import(b, u"Beta"), 1u);
    // The chunk holds each word XORed with Alpha's mask and loading applies Beta's, so a word
    // comes out changed by the XOR of both masks. Under the right name the two cancel.
    const u32 mask = MapParamsMask(u"Beta") ^ MapParamsMask(u"Alpha");
    EXPECT_NE(mask, 0u);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(record.params.words[i], words[i] ^ mask) << i;
    EXPECT_DEATH(MapParamsMask(u""), "");
}

TEST_F(MapParamsTest, BloatCopiesTheChunkAndUnmasksWithTheFixedName) {
    const u32 words[4] = {5, 6, 7, 8};
    const MapTestBytes b = MapTestParams(MAP_TEST_RECT, 0x03000000, words, MAP_PARAMS_BLOAT_NAME);
    MapBloatContext context{};
    Array<u8> out;
    EXPECT_EQ(MapParamsBloat(MAP_CODE_BLOATED, 0, u32(b.size()), b.data(), nullptr, &context, nullptr, &out), 1u);
    EXPECT_EQ(MapTestBytes(out.begin(), out.end()), b);
    EXPECT_EQ(std::vector<u32>(context.params.words, context.params.words + 4), std::vector<u32>(words, words + 4));
    Array<u8> other;
    // For the stripped target the call still succeeds but writes no chunk, which is why it gets an
    // array of its own.
    EXPECT_EQ(MapParamsBloat(MAP_CODE_STRIPPED, 0, u32(b.size()), b.data(), nullptr, &context, nullptr, &other), 1u);
    EXPECT_EQ(other.Count(), 0u);
}

// ---- Mission ------------------------------------------------------------------------------------------
MapTestBytes MissionHead() {
    // The magic takes bytes 0 to 3 and the version byte 4, so the floats that follow are
    // unaligned: the start begins at byte 5 and the third direction component lies at byte 25.
    MapTestBytes b(MAP_MISSION_HEAD_BYTES, 0);
    LeWrite32(b.data(), MAP_MISSION_MAGIC);
    b[4] = MAP_MISSION_VERSION;
    LeWriteF32(b.data() + 5, 1.5f);
    LeWriteF32(b.data() + 25, -2.0f);
    return b;
}

// The count is a little-endian 16-bit number and is not checked against the records, so a test can
// claim more than it appends.
void PushList(MapTestBytes* b, u16 count, const std::vector<u8>& records) {
    b->push_back(u8(count));
    b->push_back(u8(count >> 8));
    b->insert(b->end(), records.begin(), records.end());
}

// A record is 13 packed bytes: x and y as 32-bit integers, a signed angle byte at 8 and the value
// at 9.
std::vector<u8> Point(i32 x, i32 y, i8 angle, u32 value) {
    std::vector<u8> r(13);
    LeWrite32(r.data(), u32(x));
    LeWrite32(r.data() + 4, u32(y));
    r[8] = u8(angle);
    LeWrite32(r.data() + 9, value);
    return r;
}

class MapMissionTest : public MapParamsTest {
protected:
    u32 ImportMission(const MapTestBytes& b) {
        return MapMissionImport(MAP_CODE_BLOATED, u"m", 0, 0, u32(b.size()), b.data(), nullptr, nullptr, &record);
    }
    u32 Count(u32 list) { return record.mission.lists[list].Count(); }
};

TEST_F(MapMissionTest, HeadLengthDecides) {
    const MapTestBytes head = MissionHead();
    // One byte short of the head is refused, while a head with no lists behind it is a valid
    // mission with three empty lists.
    EXPECT_EQ(ImportMission(MapTestBytes(head.begin(), head.end() - 1)), 0u);
    EXPECT_EQ(ImportMission(head), 1u);
    EXPECT_EQ(Count(0) + Count(1) + Count(2), 0u);
    EXPECT_EQ(record.mission.start[0], 1.5f);
    EXPECT_EQ(record.mission.direction[2], -2.0f);
    MapTestBytes magic = head;
    magic[1] ^= 1;
    EXPECT_EQ(ImportMission(magic), 0u);
}

// The angle byte is scaled so that 127 becomes pi and -127 becomes -pi. The empty middle list
// still needs its count, since lists are told apart only by their order, and the third list's
// records are just two floats, 8 bytes each.
TEST_F(MapMissionTest, AnglesAndPoints) {
    MapTestBytes b = MissionHead();
    std::vector<u8> recs = Point(-5, 7, -127, 9);
    const std::vector<u8> second = Point(1, 2, 127, 0);
    recs.insert(recs.end(), second.begin(), second.end());
    PushList(&b, 2, recs);
    PushList(&b, 0, {});
    std::vector<u8> spot(8);
    LeWriteF32(spot.data(), 0.25f);
    LeWriteF32(spot.data() + 4, -0.5f);
    PushList(&b, 1, spot);
    ASSERT_EQ(ImportMission(b), 1u);
    ASSERT_EQ(Count(0), 2u);
    const MapMissionPoint& p = record.mission.lists[0][0];
    EXPECT_EQ(p.x, -5.0f);
    EXPECT_EQ(p.y, 7.0f);
    EXPECT_NEAR(p.angle, -std::numbers::pi_v<float>, 1e-6f);
    EXPECT_EQ(p.value, 9u);
    EXPECT_NEAR(record.mission.lists[0][1].angle, std::numbers::pi_v<float>, 1e-6f);
    ASSERT_EQ(Count(2), 1u);
    EXPECT_EQ(record.mission.lists[2][0].y, -0.5f);
}

TEST_F(MapMissionTest, AListRunningPastTheChunkLeavesItAndTheRestEmpty) {
    MapTestBytes b = MissionHead();
    PushList(&b, 1, Point(1, 1, 0, 0));
    PushList(&b, 3, Point(1, 1, 0, 0));  // claims three, holds one
    PushList(&b, 0, {});
    // An overrun is no import error. The lists before it stay, but the one record that did fit in
    // the second list is dropped with it.
    EXPECT_EQ(ImportMission(b), 1u);
    EXPECT_EQ(Count(0), 1u);
    EXPECT_EQ(Count(1), 0u);
    EXPECT_EQ(Count(2), 0u);
}

TEST_F(MapMissionTest, DefaultsAndQueries) {
    MapTestInstallDefault();
    float start[3], direction[3];
    MapMissionGetStart(start, direction);
    EXPECT_EQ(std::vector<float>(start, start + 3), (std::vector<float>{0, 0, -7000}));
    EXPECT_EQ(std::vector<float>(direction, direction + 3), (std::vector<float>{0, 1, 0}));
    for (u32 list = 0; list < 3; ++list) {
        ASSERT_EQ(MapMissionGetPointCount(list), 1u);
        const MapMissionPoint* p = MapMissionGetPoint(list, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->x + p->y + p->angle + float(p->value), 0.0f);
        EXPECT_EQ(MapMissionGetPoint(list, 1), nullptr);
    }
    EXPECT_DEATH(MapMissionGetPointCount(3), "");
    // With no current map the start query is a failed check, unlike an index past the end of a
    // list, which gives null.
    MapSetCurrent(nullptr);
    EXPECT_DEATH(MapMissionGetStart(start, direction), "");
}

}  // namespace
