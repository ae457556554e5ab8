// Shore chunks and chains: what the import accepts and refuses, the overlap query and the texture
// size that is read once.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/ShrApi.h"
#include "Engine/Map/tests/support/ShrTestChunk.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/ExeTestReport.h"

namespace {

// Writes shore chunks with shrtest::Chunk, passes them through ShrImport and inspects the chains
// that come out. A Shore obtained this way has to go to ShrDestroy, because
// ShrChainGetLiveCountForTest counts the chains still alive and a leftover would upset a later
// check. The texture tests skip the chunk and create chains directly, since a chain's texture size
// is read on the first request and not during the import.
const float kRect[4] = {0, 0, 6144, 6144};
const std::u16string kNames = MapTestNames({u"surf.dds", u"foam.dds"});

// The chunk's bytes are gone when this returns, so nothing that a test later reads from the Shore
// may point into them.
Shore* Import(const shrtest::Chunk& c, const std::u16string& names = kNames) {
    const MapTestChunk bytes = c.Write();
    return ShrImport(kRect, u32(bytes.size()), bytes.data(), names.c_str());
}

shrtest::Chain Open(std::vector<std::pair<float, float>> points, u32 texture = 0) {
    shrtest::Chain c;
    c.points = std::move(points);
    c.texture = texture;
    return c;
}

// Counts segments from the strip that is really built rather than from the number of points, so a
// closing segment shows only if the builder makes it. The area is wide enough to hold the points
// used here.
u32 Segments(const ShrChain* c) {
    Array<ShrVertex> v;
    Array<u16> idx;
    const float everywhere[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
    const u32 size[2] = {64, 64};
    ShrStripBuild(everywhere, c->points.Count(), c->points.Data(), c->slope, c->closed, size, c->opacity, &v, &idx);
    return idx.Count() / SHR_INDICES_PER_SEGMENT;
}

TEST(ShrImportTest, ZeroChainsImportAnEmptyComponent) {
    shrtest::Chunk c;
    Shore* s = Import(c);
    // A chunk without chains is valid, so the result is an empty component and not the null of a
    // refusal.
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->chains.IsEmpty());
    EXPECT_EQ(s->map.materialFlags, SHR_MATERIAL_TEST_PENDING);
    ShrDestroy(s);
}

TEST(ShrImportTest, ChainsKeepTheirFieldsBoundsAndNames) {
    shrtest::Chunk c;
    shrtest::Chain a = Open({{10, 20}, {-5, 40}, {30, 25}}, 1);
    a.flags = 3;  // only bit 0 means closed
    a.slope = 2.5f;
    a.opacity = 0.5f;
    a.rate = -0.25f;
    c.chains = {a, Open({{1, 1}, {2, 2}})};
    Shore* s = Import(c);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->chains.Count(), 2u);
    const ShrChain* k = s->chains[0];
    EXPECT_EQ(k->closed, 1u);
    EXPECT_EQ(k->slope, 2.5f);
    EXPECT_EQ(k->opacity, 0.5f);
    EXPECT_EQ(k->waveRate, -0.25f);  // kept; the phases bring it into the cycle
    // The bounds span all the points, not just the two ends: -5 and 40 come from the middle one.
    EXPECT_EQ(k->minX, -5.0f);
    EXPECT_EQ(k->maxX, 30.0f);
    EXPECT_EQ(k->minY, 20.0f);
    EXPECT_EQ(k->maxY, 40.0f);
    EXPECT_EQ(std::u16string(k->textureName), u"foam.dds");
    // Zero means that the size has not been asked for yet.
    EXPECT_EQ(k->textureSize[0], 0u);
    EXPECT_EQ(s->chains[1]->closed, 0u);
    ShrDestroy(s);
}

TEST(ShrImportTest, RefusedChunksReturnNullAndKeepNoChain) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const shrtest::Chain good = Open({{0, 0}, {10, 0}});
    // The full length of the two-chain chunk, from which the cut cases count back: one drops the
    // last 15 bytes, the other only the last.
    const u32 whole = u32(shrtest::Chunk{.chains = {good, good}}.Write().size());
    struct Case {
        const char* what;
        shrtest::Chunk chunk;
        bool ok;
    };
    // Starts each case from two good chains, and the changes to a chain go to the second. The
    // first is then valid when the import fails, so a refusal that forgot to free it would show in
    // the live count.
    auto with = [&](auto change) {
        shrtest::Chunk c;
        c.chains = {good, good};
        change(c);
        return c;
    };
    // The limits themselves are accepted: opacity 0 and 1, and SHR_COORD_LIMIT with either sign.
    // Texture 2 is the first index beyond the two names. The promised counts far exceed what the
    // bytes can hold and must be refused.
    const Case cases[] = {
        {"opacity 1", with([](shrtest::Chunk& c) { c.chains[1].opacity = 1.0f; }), true},
        {"opacity 0", with([](shrtest::Chunk& c) { c.chains[1].opacity = 0.0f; }), true},
        {"opacity 1.0001", with([](shrtest::Chunk& c) { c.chains[1].opacity = 1.0001f; }), false},
        {"opacity below 0", with([](shrtest::Chunk& c) { c.chains[1].opacity = -0.0001f; }), false},
        {"opacity NaN", with([&](shrtest::Chunk& c) { c.chains[1].opacity = nan; }), false},
        {"cut inside a chain", with([&](shrtest::Chunk& c) { c.cutAt = whole - 5 - 10; }), false},
        {"cut before the end", with([&](shrtest::Chunk& c) { c.cutAt = whole - 1; }), false},
        {"wrong magic", with([](shrtest::Chunk& c) { c.magic = 0x524F4853; }), false},
        {"version 2", with([](shrtest::Chunk& c) { c.version = 2; }), false},
        {"no sub-chunk 255", with([](shrtest::Chunk& c) { c.end = false; }), false},
        {"one point", with([](shrtest::Chunk& c) { c.chains[1].points.resize(1); }), false},
        {"no point", with([](shrtest::Chunk& c) { c.chains[1].points.clear(); }), false},
        {"texture beyond the names", with([](shrtest::Chunk& c) { c.chains[1].texture = 2; }), false},
        {"more chains than bytes", with([](shrtest::Chunk& c) { c.promisedChains = 0x40000000; }), false},
        {"more points than bytes", with([](shrtest::Chunk& c) { c.chains[1].promisedPoints = 0x7FFFFFFF; }), false},
        {"point NaN", with([&](shrtest::Chunk& c) { c.chains[1].points[1].second = nan; }), false},
        {"point infinite", with([&](shrtest::Chunk& c) { c.chains[1].points[0].first = -inf; }), false},
        {"slope infinite", with([&](shrtest::Chunk& c) { c.chains[1].slope = inf; }), false},
        {"slope at the limit", with([](shrtest::Chunk& c) { c.chains[1].slope = -SHR_COORD_LIMIT; }), true},
        {"slope beyond it", with([](shrtest::Chunk& c) { c.chains[1].slope = 2.2e6f; }), false},
        {"point at the limit", with([](shrtest::Chunk& c) { c.chains[1].points[0].first = SHR_COORD_LIMIT; }), true},
        {"point far beyond", with([](shrtest::Chunk& c) { c.chains[1].points[1].second = -1e38f; }), false},
        {"rate NaN", with([&](shrtest::Chunk& c) { c.chains[1].rate = nan; }), false},
    };
    for (const Case& c : cases) {
        Shore* s = Import(c.chunk);
        EXPECT_EQ(s != nullptr, c.ok) << c.what;
        // For a refused chunk s is null here, so ShrDestroy has to accept null.
        ShrDestroy(s);
        EXPECT_EQ(ShrChainGetLiveCountForTest(), 0u) << c.what;
    }
    // Without a name list every texture index is beyond it.
    shrtest::Chunk one;
    one.chains = {good};
    // Both temporary chunks live until the end of the full expression, so the data pointer stays
    // valid throughout the call.
    EXPECT_EQ(ShrImport(kRect, u32(one.Write().size()), one.Write().data(), nullptr), nullptr);
    EXPECT_EQ(ShrChainGetLiveCountForTest(), 0u);
}

TEST(ShrImportTest, AClosedChainOfThreePointsHasThreeSegmentsAnOpenOneTwo) {
    shrtest::Chunk c;
    c.chains = {Open({{0, 0}, {100, 0}, {50, 80}}), Open({{0, 0}, {100, 0}, {50, 80}})};
    c.chains[0].flags = SHR_CHAIN_FLAG_CLOSED;
    Shore* s = Import(c);
    ASSERT_NE(s, nullptr);
    // Closing adds the segment from the last point back to the first.
    EXPECT_EQ(Segments(s->chains[0]), 3u);
    EXPECT_EQ(Segments(s->chains[1]), 2u);
    ShrDestroy(s);
}

TEST(ShrImportTest, CollectingIsStrictOnTheCellBorder) {
    shrtest::Chunk c;
    c.chains = {
        Open({{3072, 100}, {3072, 900}}),    // on the cell's right border
        Open({{100, 3072}, {900, 3200}}),    // touches its top border from above
        Open({{-500, 1000}, {4000, 1200}}),  // crosses it
        Open({{5000, 5000}, {6000, 6000}}),  // elsewhere
    };
    Shore* s = Import(c);
    ASSERT_NE(s, nullptr);
    Array<ShrChain*> got;
    const float cell[4] = {0, 0, 3072, 3072};
    ShrCollectChains(s, cell, &got);
    // Only the third chain overlaps the inside of the cell. Both its ends lie outside, at x -500
    // and 4000, so a test of single points would miss it; the first two merely touch the border at
    // 3072.
    ASSERT_EQ(got.Count(), 1u);
    EXPECT_EQ(got[0], s->chains[2]);
    ShrDestroy(s);
}

class ShrTextureTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The variable must be set before the reload, which is what makes the configuration pick
        // it up.
        setenv("QZ_HOME", ExeTestDataDir().c_str(), 1);
        PlatConfigReload();
    }
    static std::u16string Path(const char* name) {
        std::u16string p;
        // Turns slashes into backslashes and widens char by char, which is right only for ASCII
        // paths.
        for (const char ch : ExeTestDataDir() + "/" + name) p.push_back(ch == '/' ? u'\\' : char16_t(ch));
        return p;
    }
};

TEST_F(ShrTextureTest, AnUnreadableTextureIs128SquareLoggedOncePerChain) {
    const std::u16string missing = Path("no-such-surf.dds");
    const Vec2 pts[2] = {{0, 0}, {1, 1}};
    ShrChain* a = ShrChainCreate(0, 1, 1, 1, 2, pts, missing.c_str());
    ShrChain* b = ShrChainCreate(0, 1, 1, 1, 2, pts, missing.c_str());
    LogCapture log;
    // The fallback is remembered as well: three requests give the same 128 x 128 but a single log
    // line.
    for (int i = 0; i < 3; ++i) {
        const u32* size = ShrChainGetTextureSize(a);
        EXPECT_EQ(size[0], 128u);
        EXPECT_EQ(size[1], 128u);
    }
    // Take empties the capture, so the next call counts only the line of chain b. That chain logs
    // for itself although it names the same file.
    const auto once = [&] {
        ASSERT_EQ(LogCapture::s_lines.size(), 1u);
        EXPECT_EQ(LogCapture::s_lines[0].level, 2);
        EXPECT_EQ(LogCapture::s_lines[0].text.find(u"Could not get texture dimensions for shore texture."), 0u);
        log.Take();
    };
    once();
    ShrChainGetTextureSize(b);
    once();
    ShrChainDestroy(a);
    ShrChainDestroy(b);
}

TEST_F(ShrTextureTest, AReadableTextureGivesItsOwnSize) {
    const std::u16string path = Path("surf-32x128.dds");
    // Unequal sides, of which only the height equals the fallback's 128, show both a swapped pair
    // and a failed read.
    void* image = GrImageAlloc(IMG_FMT_ARGB_8888, {32, 128}, 1);
    ASSERT_EQ(GrImageSaveFile(path.c_str(), ImgLevels(image), nullptr, IMG_FMT_ARGB_8888, {32, 128}, 1), 1u);
    GrImageFree(image);
    const Vec2 pts[2] = {{0, 0}, {1, 1}};
    ShrChain* c = ShrChainCreate(0, 1, 1, 1, 2, pts, path.c_str());
    LogCapture log;
    const u32* size = ShrChainGetTextureSize(c);
    EXPECT_EQ(size[0], 32u);
    EXPECT_EQ(size[1], 128u);
    EXPECT_EQ(log.Take(), u"");
    ShrChainDestroy(c);
}

}  // namespace
