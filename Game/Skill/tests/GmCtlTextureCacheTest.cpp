// The icon texture cache: counted references, least-recently-used trimming, the creation format,
// and the module's single cache with its two holders.
#include <gtest/gtest.h>

#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgFmt.h"
#include "Game/Skill/tests/GmSkillTestSupport.h"

namespace {

// Works on a cache of its own, apart from the module's shared one. A test must give back every
// reference it acquires, because destroying a cache that still has a referenced icon is a failed
// check.
class GmCtlTextureCacheTest : public GmSkillDeviceFixture {
protected:
    void SetUp() override {
        GmSkillDeviceFixture::SetUp();
        m_cache = GmCtlTextureCacheCreate();
    }
    void TearDown() override {
        if (m_cache) GmCtlTextureCacheDestroy(m_cache);
        GmSkillDeviceFixture::TearDown();
    }
    // Lists the cached ids from the least to the most recently used, which is the order in which a
    // trim considers them. The vector is sized from the count first.
    std::vector<u32> Order() {
        std::vector<u32> ids(GmCtlTextureCacheCount(m_cache));
        GmCtlTextureCacheOrder(m_cache, ids.data(), static_cast<u32>(ids.size()));
        return ids;
    }
    GmCtlTextureCache* m_cache = nullptr;
};

TEST_F(GmCtlTextureCacheTest, ReleaseKeepsTheTextureAndATrimToZeroKeepsAReferencedIcon) {
    HGrTexture a = nullptr, b = nullptr;
    GmCtlTextureCacheAcquire(m_cache, 700, &a);
    GmCtlTextureCacheAcquire(m_cache, 700, &b);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);  // each caller gets a handle of its own
    // Handles and references are separate: closing both handles leaves the count at 2, and only
    // Release lowers it. One release therefore leaves 1, enough to keep the icon through a trim to
    // zero.
    HandleClose(a);
    HandleClose(b);
    GmCtlTextureCacheRelease(m_cache, 700);
    EXPECT_EQ(GmCtlTextureCacheReferences(m_cache, 700), 1u);
    GmCtlTextureCacheTrim(m_cache, 0);
    EXPECT_EQ(GmCtlTextureCacheCount(m_cache), 1u);
    GmCtlTextureCacheRelease(m_cache, 700);
    EXPECT_EQ(GmCtlTextureCacheReferences(m_cache, 700), 0u);
    EXPECT_NE(GmCtlTextureCachePeek(m_cache, 700), nullptr);  // released, still cached
    GmCtlTextureCacheTrim(m_cache, 0);
    EXPECT_EQ(GmCtlTextureCacheCount(m_cache), 0u);
}

TEST_F(GmCtlTextureCacheTest, TrimDropsTheLeastRecentlyUsedUnreferencedEntriesOnly) {
    // 150 entries in id order; every second one of the first 120 is referenced (60 of them), so the
    // oldest entry is referenced.
    for (u32 id = 1; id <= 150; ++id) {
        // The odd ids 1 to 119 are acquired and keep a count of 1; the other 90 are preloaded and
        // have none.
        if (id <= 120 && id % 2 == 1)
            GmCtlTextureCacheAcquire(m_cache, id, nullptr);
        else
            GmCtlTextureCachePreload(m_cache, id);
    }
    ASSERT_EQ(GmCtlTextureCacheCount(m_cache), 150u);
    // 50 entries have to go. The trim passes over the referenced odd ids, so it reaches as far as
    // id 100 to find 50 even ones.
    GmCtlTextureCacheTrim(m_cache, 100);
    EXPECT_EQ(GmCtlTextureCacheCount(m_cache), 100u);
    // The 50 oldest unreferenced: the even ids 2..100.
    for (u32 id = 1; id <= 150; ++id) {
        const bool gone = id <= 100 && id % 2 == 0;
        EXPECT_EQ(GmCtlTextureCachePeek(m_cache, id) == nullptr, gone) << id;
    }
    // Being passed over does not move an entry: id 1 is still the oldest.
    EXPECT_EQ(Order().front(), 1u);
    // Referenced entries are never dropped, so a trim may leave more than asked.
    GmCtlTextureCacheTrim(m_cache, 0);
    EXPECT_EQ(GmCtlTextureCacheCount(m_cache), 60u);
    // Without these releases TearDown would destroy a cache with referenced icons.
    for (u32 id = 1; id <= 120; id += 2) GmCtlTextureCacheRelease(m_cache, id);
}

TEST_F(GmCtlTextureCacheTest, PreloadKeepsThePlaceAndGetMovesToTheBack) {
    GmCtlTextureCacheAcquire(m_cache, 10, nullptr);
    GmCtlTextureCachePreload(m_cache, 11);
    GmCtlTextureCachePreload(m_cache, 12);
    // Preloading an id that is already cached returns 1 and changes neither its place nor its
    // count.
    EXPECT_EQ(GmCtlTextureCachePreload(m_cache, 10), 1u);
    EXPECT_EQ(Order(), (std::vector<u32>{10, 11, 12}));
    EXPECT_EQ(GmCtlTextureCacheReferences(m_cache, 10), 1u);
    HGrTexture t = nullptr;
    // Get hands out a handle and marks the icon as used without adding a reference; the caller
    // must already hold one.
    GmCtlTextureCacheGet(m_cache, 10, &t);
    ASSERT_NE(t, nullptr);
    HandleClose(t);
    EXPECT_EQ(Order(), (std::vector<u32>{11, 12, 10}));
    EXPECT_EQ(GmCtlTextureCacheReferences(m_cache, 10), 1u);
    // Acquire moves an existing entry too.
    GmCtlTextureCacheAcquire(m_cache, 11, nullptr);
    EXPECT_EQ(Order(), (std::vector<u32>{12, 10, 11}));
    GmCtlTextureCacheRelease(m_cache, 10);
    GmCtlTextureCacheRelease(m_cache, 11);
}

TEST_F(GmCtlTextureCacheTest, ThousandsOfIdsAreFoundAndTheBucketsStopAt1024) {
    EXPECT_EQ(GmCtlTextureCacheBucketCount(m_cache), 8u);
    // The factor spreads the ids out; the largest, 5000 * 7919 = 39595000, still fits in 32 bits.
    // With 1024 buckets about five ids share one on average, so lookups have to tell them apart.
    for (u32 id = 1; id <= 5000; ++id) GmCtlTextureCachePreload(m_cache, id * 7919u);
    EXPECT_EQ(GmCtlTextureCacheCount(m_cache), 5000u);
    EXPECT_EQ(GmCtlTextureCacheBucketCount(m_cache), 1024u);
    // A count of 0 means cached but unreferenced, while an id that is not cached gives 0xFFFFFFFF.
    // 3 is no multiple of 7919, so it was never loaded.
    for (u32 id = 1; id <= 5000; ++id) EXPECT_EQ(GmCtlTextureCacheReferences(m_cache, id * 7919u), 0u) << id;
    EXPECT_EQ(GmCtlTextureCacheReferences(m_cache, 3), 0xFFFFFFFFu);
}

TEST_F(GmCtlTextureCacheTest, TheCreationFormatAppliesToLaterLoadsOnly) {
    GmCtlTextureCachePreload(m_cache, 20);
    const GmCtlTextureFormat dxt1 = {IMG_FMT_DXT1, 64, 64};
    GmCtlTextureCacheSetFormat(m_cache, &dxt1);
    GmCtlTextureCachePreload(m_cache, 21);
    // Unlike the handles from Acquire and Get, the one Peek returns is not closed by the caller.
    CIGrTexture* converted = GrTextureFromHandle(GmCtlTextureCachePeek(m_cache, 21));
    EXPECT_EQ(converted->data->format, static_cast<u32>(IMG_FMT_DXT1));
    EXPECT_EQ(converted->data->width, 64u);
    EXPECT_EQ(converted->data->height, 64u);
    EXPECT_EQ(converted->data->flags & 0x30u, 0x30u);
    // The entry loaded before keeps the texture it was loaded with.
    CIGrTexture* plain = GrTextureFromHandle(GmCtlTextureCachePeek(m_cache, 20));
    EXPECT_NE(plain->data, converted->data);
    EXPECT_NE(plain->data->format, static_cast<u32>(IMG_FMT_DXT1));  // nothing loaded: no pixels yet
    // Removing the format: later loads keep the format of their files again.
    GmCtlTextureCacheSetFormat(m_cache, nullptr);
    GmCtlTextureCachePreload(m_cache, 22);
    EXPECT_NE(GrTextureFromHandle(GmCtlTextureCachePeek(m_cache, 22))->data->format,
              static_cast<u32>(IMG_FMT_DXT1));
}

using GmCtlTextureCacheDeathTest = GmCtlTextureCacheTest;

TEST_F(GmCtlTextureCacheDeathTest, MisuseIsAFailedCheck) {
    // In this style each death statement runs in a fresh process that repeats the test up to that
    // point. The failed check ends that process only, so the cache here stays usable for the next
    // line.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HGrTexture t = nullptr;
    EXPECT_DEATH(GmCtlTextureCacheGet(m_cache, 5, &t), "Assertion");
    EXPECT_DEATH(GmCtlTextureCacheRelease(m_cache, 5), "Assertion");
    // The id is cached now but has no reference, and Get and Release must refuse it just as they
    // refused the missing one.
    GmCtlTextureCachePreload(m_cache, 5);
    EXPECT_DEATH(GmCtlTextureCacheGet(m_cache, 5, &t), "Assertion");
    EXPECT_DEATH(GmCtlTextureCacheRelease(m_cache, 5), "Assertion");
    GmCtlTextureCacheAcquire(m_cache, 5, nullptr);
    EXPECT_DEATH({ GmCtlTextureCacheDestroy(m_cache); }, "Assertion");
    // Balances the acquire above so that TearDown can destroy the cache.
    GmCtlTextureCacheRelease(m_cache, 5);
}

// ---- The module's cache ----

using GmCtlSkImageCacheTest = GmSkillDeviceFixture;

TEST_F(GmCtlSkImageCacheTest, TheFirstCloseKeepsTheCacheAndTheSecondDestroysIt) {
    GmCtlTextureCache* cls = GmCtlSkImageCacheOpen();   // the skill image class
    GmCtlTextureCache* game = GmCtlSkImageCacheOpen();  // the game frame
    EXPECT_EQ(cls, game);
    // 31 is given twice but cached once, hence a count of 2.
    const u32 ids[3] = {31, 32, 31};
    const GmCtlSkImageIcons icons = {3, ids};
    GmCtlSkImagePreloadIcons(&icons);
    EXPECT_EQ(GmCtlTextureCacheCount(game), 2u);
    // A null array is allowed when the count is 0; with a count of 1 it is a failed check, as the
    // death test below shows.
    const GmCtlSkImageIcons none = {0, nullptr};
    GmCtlSkImagePreloadIcons(&none);
    GmCtlSkImageCacheClose();
    EXPECT_EQ(GmCtlSkImageCache(), game);
    EXPECT_EQ(GmCtlTextureCacheCount(game), 2u);
    GmCtlSkImageTrimCache();  // at most 100: both stay
    EXPECT_EQ(GmCtlTextureCacheCount(game), 2u);
    GmCtlSkImageCacheClose();
    EXPECT_EQ(GmCtlSkImageCache(), nullptr);
    EXPECT_EQ(GmCtlSkImageCacheUses(), 0u);
}

TEST_F(GmCtlSkImageCacheTest, TrimKeepsAHundred) {
    GmCtlTextureCache* cache = GmCtlSkImageCacheOpen();
    std::vector<u32> ids(130);
    for (u32 i = 0; i < 130; ++i) ids[i] = 1000 + i;
    const GmCtlSkImageIcons icons = {130, ids.data()};
    GmCtlSkImagePreloadIcons(&icons);
    GmCtlSkImageTrimCache();
    EXPECT_EQ(GmCtlTextureCacheCount(cache), 100u);
    // The ids run from 1000 to 1129 and 30 of them must go, so 1029 is the last one dropped and
    // 1030 the first one kept.
    EXPECT_EQ(GmCtlTextureCachePeek(cache, 1029), nullptr);
    EXPECT_NE(GmCtlTextureCachePeek(cache, 1030), nullptr);
    GmCtlSkImageCacheClose();
}

using GmCtlSkImageCacheDeathTest = GmSkillDeviceFixture;

TEST_F(GmCtlSkImageCacheDeathTest, MisuseIsAFailedCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GmCtlSkImageCacheClose(), "Assertion");
    EXPECT_DEATH(GmCtlSkImageTrimCache(), "Assertion");
    const GmCtlSkImageIcons icons = {1, nullptr};
    // Checked once with no cache open and once with one open, so the second failure comes from the
    // null array and not from a missing cache.
    EXPECT_DEATH(GmCtlSkImagePreloadIcons(&icons), "Assertion");
    GmCtlSkImageCacheOpen();
    EXPECT_DEATH(GmCtlSkImagePreloadIcons(&icons), "Assertion");
    GmCtlSkImageCacheClose();
    // Puts a cache in place while the use count is 0, a state that Open must refuse.
    GmCtlTextureCache* stray = GmCtlTextureCacheCreate();
    GmCtlSkImageCacheSetForTest(stray);
    EXPECT_DEATH(GmCtlSkImageCacheOpen(), "Assertion");
    // The module's pointer is cleared before the cache is destroyed, so it never refers to a dead
    // one.
    GmCtlSkImageCacheSetForTest(nullptr);
    GmCtlTextureCacheDestroy(stray);
}

}  // namespace
