// Queries against collision geosets (altitude, segments, collected points) and the readers of the
// collision stream's chunks.
#include <bit>
#include <fstream>
#include <string>

#include "Base/rtl/File.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Model/tests/support/MdlAnimFixture.h"
#include "Engine/Model/tests/support/MdlCollisionWriter.h"

namespace {

// Gives the tests two kinds of input. AddFloor appends a square straight to the instance's
// posGeosets, so the order of the calls sets the number, from 1, that the queries use. Stream
// turns bytes into an open file for the chunk readers and records its handle in m_handles, so the
// tests do not close it themselves.
class MdlCollideTest : public MdlAnimFixture {
protected:
    // A square of half size h at height z, as the next collision geoset of the instance.
    static void AddFloor(HModel m, float z, float h = 100.0f) {
        const float v[] = {-h, -h, z, h, -h, z, h, h, z, -h, h, z};
        // Both triangles must be wound the same way. For h = 100 the cross product of (v2 - v0)
        // and (v1 - v0) has z = 200 * 0 - 200 * 200 = -40000, and the second triangle gives the
        // same, so the two face alike.
        const u16 idx[] = {0, 2, 1, 0, 3, 2};  // facing the downward query
        Inst(m)->data->posGeosets.push_back(GrGeosetCreate(4, GR_FVF_POSITION, v, 6, idx, 0));
    }
    // The bytes as a file of the test's folder, opened for reading.
    HFile Stream(const std::vector<u8>& bytes) {
        // The counter gives each call its own file, since one test may open several streams while
        // earlier ones are still open.
        const std::string path = m_dir.path + "/c" + std::to_string(m_files++) + ".bin";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     std::streamsize(bytes.size()));
        HFile f = FileOpen(OsTestProgPath(path).c_str(), FILE_READ, nullptr);
        EXPECT_NE(f, nullptr);
        m_handles.push_back(f);
        return f;
    }
    u32 m_files = 0;
};

TEST_F(MdlCollideTest, AltitudeIsTheFloorWhateverThePointsHeight) {
    HModel m = Make();
    AddFloor(m, 5.0f);
    // Heights far below, just below, on and above the floor must all give the same answer.
    for (float z : {-11000.0f, -3.0f, 0.0f, 5.0f, 2000.0f}) {
        const float p[3] = {10.0f, -20.0f, z};
        float out = -1.0f;
        EXPECT_EQ(ModelQueryAltitude(m, p, 1, 0.0f, &out), 1u) << z;
        EXPECT_FLOAT_EQ(out, 5.0f) << z;
        EXPECT_EQ(ModelQueryAltitude(m, p, 1, 2.0f, &out), 1u) << "swept sphere, " << z;
    }
    // The floor more than 12000 above the point: the query starts beneath it.
    const float deep[3] = {0.0f, 0.0f, 12100.0f};
    float out = -1.0f;
    // The gap is 12100 - 5 = 12095 and nothing is found, while the loop above still succeeded
    // across 5 + 11000 = 11005.
    EXPECT_EQ(ModelQueryAltitude(m, deep, 1, 0.0f, &out), 0u);
    const float p[3] = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(ModelQueryAltitude(m, p, 2, 0.0f, &out), 0u) << "number above the count";
    EXPECT_EQ(ModelQueryAltitude(m, p, 0, 0.0f, &out), 0u) << "numbers count from 1";
    const float off[3] = {500.0f, 0.0f, 0.0f};
    EXPECT_EQ(ModelQueryAltitude(m, off, 1, 0.0f, &out), 0u) << "beside the floor";
    // None of the four failed queries wrote to the output, so callers must go by the return value.
    EXPECT_EQ(out, -1.0f);
    // The instance's placement moves its geosets.
    const float at[3] = {0.0f, 0.0f, 10.0f};
    ModelSetPositionOnly(m, at);
    EXPECT_EQ(ModelQueryAltitude(m, p, 1, 0.0f, &out), 1u);
    // The floor at 5 is raised by the instance's 10.
    EXPECT_FLOAT_EQ(out, 15.0f);
}

TEST_F(MdlCollideTest, SegmentReportsTheFirstGeosetInListOrder) {
    HModel m = Make();
    AddFloor(m, 50.0f);
    AddFloor(m, 10.0f);  // nearer to the start, but second in the list
    const float a[3] = {0, 0, 0}, b[3] = {0, 0, 100};
    // Goes in as the upper bound of the search and comes out as the fraction of the way from a to
    // b, so it has to be set again before each query.
    float hit = 1.0f;
    u32 number = 99;
    EXPECT_EQ(ModelIntersectSegment(m, a, b, 0.0f, &hit, &number), 1u);
    EXPECT_EQ(number, 1u);
    // The floor at z = 50 on a segment from 0 to 100 gives 0.5, although the floor at 10 would
    // give 0.1.
    EXPECT_FLOAT_EQ(hit, 0.5f);
    // The caller's parameter bounds every geoset's search: the first lies beyond it.
    hit = 0.3f;
    EXPECT_EQ(ModelIntersectSegment(m, a, b, 0.0f, &hit, &number), 1u);
    EXPECT_EQ(number, 2u);
    EXPECT_FLOAT_EQ(hit, 0.1f);
    hit = 0.05f;
    // Both floors, at 0.5 and 0.1, lie beyond 0.05. A miss sets the number to 0 and leaves the
    // parameter alone.
    EXPECT_EQ(ModelIntersectSegment(m, a, b, 0.0f, &hit, &number), 0u);
    EXPECT_EQ(number, 0u);
    EXPECT_FLOAT_EQ(hit, 0.05f);
    // The full range again, so that the bound cannot be what makes the next query miss.
    hit = 1.0f;
    EXPECT_EQ(ModelIntersectSegment(m, a, a, 0.0f, &hit, &number), 0u) << "an empty segment hits nothing";
}

TEST_F(MdlCollideTest, SignatureIsOverTheBitPatterns) {
    const Vec3 one{1.0f, 0.0f, 0.0f}, zero{0.0f, 0.0f, 0.0f}, negZero{-0.0f, 0.0f, 0.0f};
    // The signature starts as the count; each point shifts it left by 4 and XORs in the bits of
    // its coordinates. For the single point (1, 0, 0) that is 1 << 4 = 0x10, then 0x10 ^
    // 0x3F800000 = 0x3F800010.
    EXPECT_EQ(ModelCollisionSignature(&one, 1), 0x3F800000u ^ (1u << 4));
    // The two zeros compare equal as floats but differ in the sign bit: 0x00000010 against
    // 0x80000010.
    EXPECT_NE(ModelCollisionSignature(&zero, 1), ModelCollisionSignature(&negZero, 1));
    const Vec3 two[2] = {one, {0.0f, 2.0f, 0.0f}};
    const u32 s1 = 0x3F800010u;
    // The count gives 0x20 and the first point 0x3F800020. The next shift drops the top digit,
    // leaving 0xF8000200, and the 2.0f of the second point makes it 0xB8000200.
    EXPECT_EQ(ModelCollisionSignature(two, 2), 0x40000000u ^ ((2u << 4) ^ 0x3F800000u) << 4)
        << "seeded with the count";
    EXPECT_NE(s1, ModelCollisionSignature(two, 2));
    // With a count of 0 the seed is 0 and the null pointer is not read.
    EXPECT_EQ(ModelCollisionSignature(nullptr, 0), 0u);
}

TEST_F(MdlCollideTest, CollectedPointsKeepTheGeosetWhileUnchanged) {
    HModel m = Make();
    AddFloor(m, 5.0f);
    const float p[3] = {10.0f, -20.0f, 0.0f};
    HGrGeoset g = nullptr;
    u32 signature = 0, changed = 9;
    ModelCollisionPoints(m, p, 1, 0.0f, &g, &signature, &changed);
    EXPECT_EQ(changed, 1u);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(signature, 0u);
    const CGrGeoset* made = GrGeosetFromHandle(g);
    // The floor has 6 indices. Point (10, -20) lies on the (100, -100) side of the diagonal that
    // splits the square, so only the first triangle is collected.
    EXPECT_EQ(GrGeosetGetIndexCount(made), 3u) << "one triangle under the point";
    const u32 kept = signature;
    ModelCollisionPoints(m, p, 1, 0.0f, &g, &signature, &changed);
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(GrGeosetFromHandle(g), made);
    EXPECT_EQ(signature, kept);
    // Nothing under the point: the caller's geoset is closed and the signature cleared.
    const u32 live = GrGeosetGetLiveCountForTest();
    const float off[3] = {500.0f, 0.0f, 0.0f};
    ModelCollisionPoints(m, off, 1, 0.0f, &g, &signature, &changed);
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(signature, 0u);
    // The live count shows that the geoset was really released and not just dropped from the
    // caller's variable.
    EXPECT_EQ(GrGeosetGetLiveCountForTest(), live - 1);
}

TEST_F(MdlCollideTest, CollectedPointsRefuseNumbersOutsideTheList) {
    HModel m = Make();
    AddFloor(m, 5.0f);
    const float p[3] = {0, 0, 0};
    HGrGeoset g = nullptr;
    u32 signature = 7, changed = 9;
    LogCapture log;
    for (u32 number : {0u, 2u}) {
        ModelCollisionPoints(m, p, number, 0.0f, &g, &signature, &changed);
        // A refusal does write the changed word, from 9 to 0, but leaves the signature and the
        // geoset as they were.
        EXPECT_EQ(changed, 0u);
        EXPECT_EQ(signature, 7u);
        EXPECT_EQ(g, nullptr);
    }
    ASSERT_EQ(LogCapture::s_lines.size(), 2u);
    EXPECT_EQ(LogCapture::s_lines[1].level, 2);
    // The last geoset is valid: numbers count from 1.
    ModelCollisionPoints(m, p, 1, 0.0f, &g, &signature, &changed);
    EXPECT_EQ(changed, 1u);
    HandleCloseSafe(g);
}

// One stream and what the reader should make of it: chunks pairs a chunk number with its payload,
// a and b are the expected words, first and second the expected record counts.
struct DataCase {
    const char* what;
    std::vector<std::pair<u32, std::vector<u8>>> chunks;
    u32 a, b, first, second;
};

TEST_F(MdlCollideTest, CollisionDataReadsOnlyChunksOfTheirVersionAndSize) {
    const auto flags = [](u32 v, std::vector<u32> words) {
        std::vector<u8> o;
        MdlTestPut32(&o, v);
        for (u32 w : words) MdlTestPut32(&o, w);
        return o;
    };
    // A 4012 payload is the version and two words, so 12 bytes is its least size. In the overflow
    // row 0x10000000 records of 16 bytes make 2^32, which wraps to 0 in 32 bits and would seem to
    // fit the empty list.
    const DataCase cases[] = {
        {"4012 gives b its second word and a its third", {{4012, flags(1, {7, 9})}}, 9, 7, 0, 0},
        {"4012 may be longer", {{4012, flags(1, {7, 9, 11})}}, 9, 7, 0, 0},
        {"4012 of another version", {{4012, flags(2, {7, 9})}}, 0, 0, 0, 0},
        {"4012 under 12 bytes", {{4012, flags(1, {7})}}, 0, 0, 0, 0},
        {"4004 of version 2", {{4004, MdlTestCollisionList(2, 3, MdlTestCollisionItems(3, 1))}}, 0, 0, 3, 0},
        {"4004 of version 1 is ignored", {{4004, MdlTestCollisionList(1, 3, MdlTestCollisionItems(3, 1))}}, 0, 0, 0, 0},
        {"4004 shorter than its count", {{4004, MdlTestCollisionList(2, 3, MdlTestCollisionItems(2, 1))}}, 0, 0, 0, 0},
        {"4004 count overflowing 32 bits",
         {{4004, MdlTestCollisionList(2, 0x10000000, MdlTestCollisionItems(0, 1))}}, 0, 0, 0, 0},
        {"4007 of version 1", {{4007, MdlTestCollisionList(1, 2, MdlTestCollisionItems(2, 1))}}, 0, 0, 0, 2},
        {"4007 without records", {{4007, MdlTestCollisionList(1, 0, {})}}, 0, 0, 0, 0},
        {"4007 of version 2", {{4007, MdlTestCollisionList(2, 1, MdlTestCollisionItems(1, 1))}}, 0, 0, 0, 0},
    };
    for (const DataCase& c : cases) {
        // Nonzero at the start, since the reader must clear both words even when it accepts no
        // chunk.
        u32 a = 55, b = 66;
        Array<ModelCollisionRecord> first(4), second(4);
        ModelReadCollisionData(Stream(MdlTestCollisionStream(c.chunks)), &a, &b, &first, &second);
        EXPECT_EQ(a, c.a) << c.what;
        EXPECT_EQ(b, c.b) << c.what;
        EXPECT_EQ(first.Count(), c.first) << c.what;
        EXPECT_EQ(second.Count(), c.second) << c.what;
    }
}

TEST_F(MdlCollideTest, CollisionDataAppendsWhatIsAskedOnly) {
    const std::vector<u8> bytes =
        MdlTestCollisionStream({{4004, MdlTestCollisionList(2, 2, MdlTestCollisionItems(2, 4))},
                                {4007, MdlTestCollisionList(1, 1, MdlTestCollisionItems(1, 5))}});
    Array<ModelCollisionRecord> first(4), second(4);
    first.Push({{1, 2, 3, 4}});
    ModelReadCollisionData(Stream(bytes), nullptr, nullptr, &first, nullptr);
    ASSERT_EQ(first.Count(), 3u);
    EXPECT_EQ(first[0].words[0], 1u) << "appended after the caller's";
    // The test items encode their place as 1000 * seed + 10 * record + word, so seed 4, record 1,
    // word 0 is 4010. The caller's record sits at index 0, which moves this one to index 2.
    EXPECT_EQ(first[2].words[0], 4010u);
    EXPECT_EQ(first[2].words[3], 4013u);
    ModelReadCollisionData(Stream(bytes), nullptr, nullptr, nullptr, &second);
    ASSERT_EQ(second.Count(), 1u);
    EXPECT_EQ(second[0].words[1], 5001u);
    // Another chunk-file type, or no stream: nothing, the words cleared.
    u32 a = 3, b = 4;
    ModelReadCollisionData(Stream(MdlTestCollisionStream({{4004, MdlTestCollisionList(2, 2, MdlTestCollisionItems(2, 4))}}, 3)),
                           &a, &b, &first, nullptr);
    EXPECT_EQ(first.Count(), 3u);
    EXPECT_EQ(a + b, 0u);
    a = b = 3;
    ModelReadCollisionData(nullptr, &a, &b, &first, &second);
    EXPECT_EQ(a + b, 0u);
    ModelReadCollisionData(Stream({'n', 'o'}), &a, &b, &first, &second);
    // Two bytes are no chunk file. The 3 + 1 records from the earlier calls must still be there,
    // with nothing added.
    EXPECT_EQ(first.Count() + second.Count(), 4u);
}

TEST_F(MdlCollideTest, ShapesMapKindsToCodesAndStopAtATruncatedRecord) {
    const std::vector<u8> bytes = MdlTestCollisionStream({{4011, MdlTestCollisionShapes(1, 8,
                                                                                         {{0, 1, 1},
                                                                                          {1, 0, 0},
                                                                                          {2, 2, 2},
                                                                                          {7, 1, 1},  // unknown: skipped
                                                                                          {3, 1, 1},
                                                                                          {4, 1, 1},
                                                                                          {0, 3, 2}})}});  // runs past the end
    Array<u32> codes(4), counts(4);
    Array<ModelCollisionRecord> records(4);
    LogCapture log;
    ModelReadCollisionShapes(Stream(bytes), &codes, &counts, &records);
    // Kinds 0, 1, 2, 3 and 4 become 12, 13, 14, 4 and 8. The last shape claims 3 records but has
    // 2, so it adds no code, no count and no records.
    const std::vector<u32> wantCodes{12, 13, 14, 4, 8}, wantCounts{1, 0, 2, 1, 1};
    EXPECT_EQ(std::vector<u32>(codes.begin(), codes.end()), wantCodes);
    EXPECT_EQ(std::vector<u32>(counts.begin(), counts.end()), wantCounts);
    ASSERT_EQ(records.Count(), 5u);
    EXPECT_EQ(records[0].words[0], 1000u);
    EXPECT_EQ(records[1].words[0], 3000u);
    EXPECT_EQ(records[2].words[0], 3010u);
    // The thousands give the shape's place in the list. After 3000 comes 5000, so the reader
    // stepped over the unknown fourth shape together with its record.
    EXPECT_EQ(records[3].words[0], 5000u) << "after the skipped record";
    EXPECT_EQ(log.Take().substr(0, 1), u"2");
}

TEST_F(MdlCollideTest, ShapesRefuseOtherVersionsAndHugeCounts) {
    Array<u32> codes(4), counts(4);
    Array<ModelCollisionRecord> records(4);
    ModelReadCollisionShapes(Stream(MdlTestCollisionStream({{4011, MdlTestCollisionShapes(2, 1, {{0, 1, 1}})}})),
                             &codes, &counts, &records);
    EXPECT_EQ(codes.Count(), 0u);
    // n x 16 wraps a 32-bit sum to a small one: still past the end.
    ModelReadCollisionShapes(
        Stream(MdlTestCollisionStream({{4011, MdlTestCollisionShapes(1, 2, {{0, 0x10000001, 1}, {1, 0, 0}})}})),
        &codes, &counts, &records);
    // 0x10000001 * 16 wraps to 16 in 32 bits, just the size of the one record present. Reading
    // stops at this shape, so the valid one after it is not reported either.
    EXPECT_EQ(codes.Count(), 0u);
    EXPECT_EQ(records.Count(), 0u);
}

}  // namespace
