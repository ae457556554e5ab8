// The model tables: draw distances and obstacles from a model file's info records, and the cluster
// models with their texture size classes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/ZnApi.h"
#include "Engine/Model/tests/support/MdlArchiveTest.h"
#include "Engine/Model/tests/support/MdlCollisionWriter.h"

namespace {

// Word 0 holds the kind, word 1 a size or radius and word 2 a height. The floats are copied bit by
// bit because the record stores plain words; this also carries infinities and NaN through
// unchanged.
ModelCollisionRecord Record(u32 kind, float a, float b) {
    ModelCollisionRecord r{{kind, 0, 0, 0}};
    std::memcpy(&r.words[1], &a, 4);
    std::memcpy(&r.words[2], &b, 4);
    return r;
}

struct InfoCase {
    const char* what;
    std::vector<ModelCollisionRecord> records;
    u32 flags;
    float drawDistance, height, obstacleRadius;
    u32 noOcclusionFade;
};

TEST(ZnModelTest, InfoRecordsSetDrawDistanceHeightAndObstacle) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Draw distance grows by about 13.575 per unit of size and is held between 3000 and 16000: 500
    // gives 6787.6 and 800 gives 10860.2, while 20 would give 272 and is raised, and 1500 would
    // give 20363 and is cut. The first height found stays, whichever kind of record brought it.
    // Bit 0x40 of the flags sets noOcclusionFade.
    const InfoCase cases[] = {
        {"none", {}, 0, 3000.0f, 0, 0, 0},
        {"small", {Record(0, 20, 100)}, 0, 3000.0f, 100, 0, 0},
        {"medium", {Record(0, 500, 0)}, 0, 6787.632f, 0, 0, 0},
        {"large", {Record(0, 1500, 0)}, 0, 16000.0f, 0, 0, 0},
        {"height kept from the first", {Record(0, 10, 40), Record(0, 10, 90)}, 0, 3000.0f, 40, 0, 0},
        {"obstacle", {Record(1, 30, 80)}, 0x40, 3000.0f, 80, 30, 1},
        {"obstacle then size", {Record(1, 30, 80), Record(0, 800, 50)}, 0x41, 10860.21f, 80, 30, 1},
        {"other kinds", {Record(2, 900, 900)}, 0x20, 3000.0f, 0, 0, 0},
        {"not finite", {Record(0, inf, nan), Record(1, nan, -inf)}, 0, 3000.0f, 0, 0, 0},
    };
    for (const InfoCase& c : cases) {
        // Each row gets a new info, since a height left over from the row before would be kept.
        IZones::ModelInfo info;
        ZnModelInfoApply(&info, c.flags, c.records.data(), u32(c.records.size()));
        EXPECT_NEAR(info.drawDistance, c.drawDistance, 0.01f) << c.what;
        EXPECT_EQ(info.height, c.height) << c.what;
        EXPECT_EQ(info.obstacleRadius, c.obstacleRadius) << c.what;
        EXPECT_EQ(info.noOcclusionFade, c.noOcclusionFade) << c.what;
    }
}

TEST(ZnModelTest, SizeClassesDoubleWidthFirst) {
    // Class k has a height of 8 shifted left by k / 2, and odd classes are twice as wide as high.
    // Class 5 is therefore 8 << 2 = 32 high and 64 wide, and class 16 is 8 << 8 = 2048 square.
    const ZnTexSize expected[] = {{8, 8},       {16, 8},     {16, 16},   {32, 16},    {32, 32},
                                  {64, 32},     {64, 64},    {128, 64},  {128, 128},  {256, 128},
                                  {256, 256},   {512, 256},  {512, 512}, {1024, 512}, {1024, 1024},
                                  {2048, 1024}, {2048, 2048}};
    static_assert(ZnTexSizeClass(16).width == 2048);
    for (u32 k = 0; k < ZN_TEX_SIZE_CLASSES; ++k) {
        EXPECT_EQ(ZnTexSizeClass(k).width, expected[k].width) << k;
        EXPECT_EQ(ZnTexSizeClass(k).height, expected[k].height) << k;
    }
}

// Gives each test an open archive and empty model tables. The tables are set up after the archive
// and destroyed before it closes, so the archive is there for as long as the tables can look up
// files in it.
class ZnModelTableTest : public MdlArchiveTest {
protected:
    ZnModelTableTest() : MdlArchiveTest("zn-model") {}
    void SetUp() override {
        OpenArchive();
        ZnModelTableInit(&m_tables);
    }
    void TearDown() override {
        ZnModelTableDestroy(&m_tables);
        CloseArchive();
    }
    // Returns a string that owns its characters. Callers must keep it alive while they use its
    // c_str().
    static std::u16string IdName(u32 id) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(id, name);
        return name;
    }
    ZnModelTable m_tables;
};

TEST_F(ZnModelTableTest, InfoComesFromTheFilesChunksOnceAndDefaultsWhenItCannotOpen) {
    std::vector<u8> flags;
    // Of the three words just the second has bit 0x40, so noOcclusionFade coming out as 1 shows
    // which word is taken as the flags.
    for (u32 w : {1u, 0x40u, 7u}) MdlTestPut32(&flags, w);
    std::vector<u8> items;
    for (const ModelCollisionRecord& r : {Record(0, 500, 0), Record(1, 25, 60)})
        for (u32 w : r.words) MdlTestPut32(&items, w);
    Write(0x4100, MDL_STREAM_COLLISION,
          MdlTestCollisionStream(
              {{MDL_CHUNK_COLLISION_FLAGS, flags},
               {MDL_CHUNK_COLLISION_BOUNDS, MdlTestCollisionList(MDL_LIST_VERSION, 2, items)}}));
    const std::u16string name = IdName(0x4100);
    IZones::ModelInfo* info = ZnModelInfoGet(&m_tables, name.c_str());
    ASSERT_NE(info, nullptr);
    EXPECT_NEAR(info->drawDistance, 6787.632f, 0.01f);
    // The first record has height 0, which does not count as a height found, so the 60 of the
    // obstacle record is used.
    EXPECT_EQ(info->height, 60.0f);
    EXPECT_EQ(info->obstacleRadius, 25.0f);
    EXPECT_EQ(info->noOcclusionFade, 1u);
    // The same pointer and a table of one entry show that the second request was answered from the
    // table.
    EXPECT_EQ(ZnModelInfoGet(&m_tables, name.c_str()), info);
    EXPECT_EQ(HashCount(&m_tables.modelInfos), 1u);

    // The capture starts after the good file was read, so whatever it holds comes from the missing
    // one.
    LogCapture log;
    const std::u16string missing = IdName(0x4101);
    IZones::ModelInfo* none = ZnModelInfoGet(&m_tables, missing.c_str());
    EXPECT_EQ(none->drawDistance, 3000.0f);
    EXPECT_EQ(none->height, 0.0f);
    EXPECT_EQ(none->obstacleRadius, 0.0f);
    EXPECT_EQ(none->noOcclusionFade, 0u);
    EXPECT_NE(log.All(), u"");
}

TEST_F(ZnModelTableTest, ClusterModelsAreNumberedInListOrderAndReplacedAsAWhole) {
    const char16_t* names[] = {u"a", u"B", u"A", u"c"};
    // Names match without regard to case, so the third entry repeats the first. It uses up no
    // number, which makes c number 3 and not 4, and its 64 by 64 size is dropped in favour of the
    // 8 by 8 given first.
    const ZnTexSize sizes[] = {{8, 8}, {16, 8}, {64, 64}, {32, 16}};
    ZnClusterModelsRegister(&m_tables, 4, names, sizes);
    EXPECT_EQ(HashCount(&m_tables.clusterModels), 3u);
    ASSERT_NE(ZnClusterModelFind(&m_tables, u"A"), nullptr);
    EXPECT_EQ(ZnClusterModelFind(&m_tables, u"A")->number, 1u);
    EXPECT_EQ(ZnClusterModelFind(&m_tables, u"b")->number, 2u);
    EXPECT_EQ(ZnClusterModelFind(&m_tables, u"c")->number, 3u);
    ZnTexSize out[2];
    const char16_t* asked[] = {u"C", u"a"};
    // Sizes come back in the order asked, not in the order registered.
    ZnClusterModelSizes(&m_tables, 2, asked, out);
    EXPECT_EQ(out[0].width, 32u);
    EXPECT_EQ(out[0].height, 16u);
    EXPECT_EQ(out[1].width, 8u);

    const char16_t* again[] = {u"c"};
    // Registering drops the earlier list entirely and numbers from 1 again. The asked list still
    // names a, which is now unknown, so asking for its size fails a check.
    ZnClusterModelsRegister(&m_tables, 1, again, sizes);
    EXPECT_EQ(ZnClusterModelFind(&m_tables, u"a"), nullptr);
    EXPECT_EQ(ZnClusterModelFind(&m_tables, u"c")->number, 1u);
    EXPECT_DEATH(ZnClusterModelSizes(&m_tables, 2, asked, out), "");
}

}  // namespace
