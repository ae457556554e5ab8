// The props chunk: import of the client form, bloat of the stored form, and the quantisation.
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/tests/support/PropsTestFixture.h"

namespace {

// Feeds built chunks to the props importer and to the bloat and checks what comes out. Client-form
// bytes go straight to PropsImport, which returns a Props or null; source-form bytes go through
// PropsBloat, whose output is read at fixed offsets and then imported in turn. The tables of
// malformed chunks and the truncation loops start from one good input and spoil a single thing,
// and that good input is run as well, so a refusal is owed to the change. Placements and texture
// entries refer by index to the fixture's name list, and the importer's last argument decides
// whether path data is kept.
class PropsChunkTest : public PropsTestBase {
protected:
    // A null list falls back to the fixture's names, so a bloat without any names cannot be asked
    // for through this helper; the test for that calls PropsBloat directly.
    bool Bloat(const MapTestChunk& source, Array<u8>* out, const char16_t* list = nullptr) {
        return PropsBloat(u32(source.size()), source.data(), list ? list : names.c_str(), nullptr, out);
    }
};

// The three values lie on one line: 1/128 plus the code times 255/32768. Code 128 therefore gives
// 257/256 and not exactly 1, and code 255 gives about 1.99222, just short of 2.
TEST_F(PropsChunkTest, ScaleCodesDecodeOnTheQuantisationSteps) {
    EXPECT_EQ(PropsDecodeScale(0), 0.0078125f);
    EXPECT_EQ(PropsDecodeScale(128), 1.00390625f);
    EXPECT_FLOAT_EQ(PropsDecodeScale(255), 1.9922180f);
}

// A code of 64 is a quarter turn. At zero, forward is +y and up is -z, because z grows downwards
// here. The first code tips both axes, the second rolls up around forward, and the third turns
// forward around the vertical and leaves up alone.
TEST_F(PropsChunkTest, AngleCodesGiveTheAxes) {
    struct Case {
        u8 a, b, c;
        float forward[3], up[3];
    };
    const Case cases[] = {
        {0, 0, 0, {0, 1, 0}, {0, 0, -1}},
        {64, 0, 0, {0, 0, -1}, {0, -1, 0}},
        {0, 64, 0, {0, 1, 0}, {-1, 0, 0}},
        {0, 0, 64, {1, 0, 0}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        float f[3], u[3];
        PropsDecodeAxes(c.a, c.b, c.c, f, u);
        for (u32 k = 0; k < 3; ++k) {
            // The quarter turns need not come out as exact zeros and ones in float, so the axes
            // are compared with a tolerance.
            EXPECT_NEAR(f[k], c.forward[k], 1e-6f) << int(c.a) << "," << int(c.b) << "," << int(c.c);
            EXPECT_NEAR(u[k], c.up[k], 1e-6f) << int(c.a) << "," << int(c.b) << "," << int(c.c);
        }
    }
}

TEST_F(PropsChunkTest, ImportReadsPlacementsPointsAndTextures) {
    PropsTestPlacement p = PropsTestAt(100, 200, 1, 0x20, 30.0f);
    p.points = {{1, 2}, {3, 4}};
    // A texture entry is a prop index followed by a name index: {1, 3} gives prop 1 the fourth
    // name. The bad name index in {0, 9} only leaves that prop without a texture, while a bad prop
    // index fails the whole import.
    Load({.placements = {PropsTestAt(10, 20), p}, .textures = true, .textureEntries = {{1, 3}, {0, 9}}});
    ASSERT_EQ(PropsGetCount(props), 2u);
    EXPECT_EQ(P(1)->flags, 0x20u);
    EXPECT_EQ(P(1)->pointCount, 2u);
    ASSERT_EQ(props->points.Count(), 2u);
    // Points of all placements share one array. A prop finds its own through pointStart and
    // pointCount, so the second point of prop 1 is {3, 4}.
    EXPECT_EQ(props->points[P(1)->pointStart + 1].x, 3.0f);
    EXPECT_EQ(std::u16string(P(1)->file->name), u"rock.mdl");
    ASSERT_NE(P(1)->texturePath, nullptr);
    EXPECT_EQ(std::u16string(P(1)->texturePath), u"tex.dds");
    EXPECT_EQ(P(0)->texturePath, nullptr);  // name index 9 is past the list
}

TEST_F(PropsChunkTest, TheTexturesSubChunkIsOptionalButMustStartWithZero) {
    const auto base = PropsTestClientSpec{.placements = {PropsTestAt(10, 20)}};
    props = Import(base);
    EXPECT_NE(props, nullptr);
    // The pointer is about to be overwritten by the second import, so the first result has to be
    // destroyed here.
    PropsDestroy(props);
    auto bad = base;
    bad.textures = true;
    bad.texturesLead = 1;
    props = Import(bad);
    EXPECT_EQ(props, nullptr);
}

TEST_F(PropsChunkTest, MalformedChunksFailTheImport) {
    // Two placements make 0 and 1 the valid prop indices, so an entry that names 2 is the first
    // one out of range.
    const PropsTestClientSpec good{.placements = {PropsTestAt(10, 20), PropsTestAt(30, 40)}, .ids = {{5, 1}}};
    struct Case {
        const char* what;
        PropsTestClientSpec spec;
    };
    // Each change is applied to a fresh copy of the good spec, so the cases cannot affect one
    // another.
    auto with = [&](auto change) {
        PropsTestClientSpec s = good;
        change(s);
        return s;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The name index 4 equals the number of names and so tests the exact limit. The bad floats sit
    // in the second placement, so a check that looked only at the first would let them through.
    const Case cases[] = {
        {"name index equal to the name count", with([](auto& s) { s.placements[0].name = 4; })},
        {"version 16", with([](auto& s) { s.version = 16; })},
        {"no end", with([](auto& s) { s.end = false; })},
        {"id naming a prop past the end", with([](auto& s) { s.ids[0].second = 2; })},
        {"texture naming a prop past the end", with([](auto& s) {
             s.textures = true;
             s.textureEntries = {{7, 0}};
         })},
        {"position not finite", with([inf](auto& s) { s.placements[1].position[2] = inf; })},
        {"axis not a number", with([](auto& s) { s.placements[1].up[0] = std::nanf(""); })},
        {"radius not finite", with([inf](auto& s) { s.placements[1].radius = -inf; })},
        {"scale 0", with([](auto& s) { s.placements[1].scale = 0.0f; })},
        {"scale 10000", with([](auto& s) { s.placements[1].scale = 10000.0f; })},
        {"negative scale", with([](auto& s) { s.placements[1].scale = -1.0f; })},
    };
    for (const Case& c : cases) {
        Props* p = Import(c.spec);
        EXPECT_EQ(p, nullptr) << c.what;
        // On the expected path p is null here. There is something to destroy only when the
        // expectation above has failed.
        PropsDestroy(p);
    }
    // Without this check a fault in the shared base spec would make each case above pass for the
    // wrong reason.
    props = Import(good);
    EXPECT_NE(props, nullptr);
}

TEST_F(PropsChunkTest, EveryTruncationFailsCleanly) {
    PropsTestPlacement p = PropsTestAt(100, 200, 1);
    p.points = {{1, 2}};
    // Placements, points, segments, planes, portals, ids and textures are all filled, so the cuts
    // fall inside the contents of each of them as well as between sub-chunks.
    const MapTestChunk chunk = PropsTestClient({.placements = {p},
                                                .segments = {{1, 2, 3, 0, 2, 0, 0}},
                                                .planes = {0, 0},
                                                .portals = {{1, 2}},
                                                .ids = {{1, 0}},
                                                .textures = true,
                                                .textureEntries = {{0, 3}}});
    // Runs over each length short of the full one. Length zero is asked for separately below, and
    // the full length must import, which shows that the chunk itself is good.
    for (size_t n = 1; n < chunk.size(); ++n) {
        Props* cut = PropsImport(PROPS_TEST_RECT, u32(n), chunk.data(), names.c_str(), 1);
        EXPECT_EQ(cut, nullptr) << n;
        PropsDestroy(cut);
    }
    props = PropsImport(PROPS_TEST_RECT, u32(chunk.size()), chunk.data(), names.c_str(), 1);
    EXPECT_NE(props, nullptr);
    EXPECT_EQ(PropsImport(PROPS_TEST_RECT, 0, chunk.data(), names.c_str(), 1), nullptr);
    // The chunk has a placement, and its name index cannot be resolved without a name list.
    EXPECT_EQ(PropsImport(PROPS_TEST_RECT, u32(chunk.size()), chunk.data(), nullptr, 1), nullptr);
}

TEST_F(PropsChunkTest, CountZeroStillNeedsSubChunks1To4) {
    props = Import({});
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(PropsGetCount(props), 0u);
    MapTestChunk cut = PropsTestClient({});
    // Five bytes of file header, five of sub-chunk head (a one-byte id and a 32-bit size) and the
    // two-byte count make 12 bytes.
    cut.resize(5 + 5 + 2);  // header and sub-chunk 0 alone
    // Id 255 with a size of zero closes the chunk properly, so the refusal comes from the absent
    // sub-chunks and not from a missing end.
    cut.push_back(255);
    for (int i = 0; i < 4; ++i) cut.push_back(0);
    EXPECT_EQ(PropsImport(PROPS_TEST_RECT, u32(cut.size()), cut.data(), names.c_str(), 0), nullptr);
}

TEST_F(PropsChunkTest, PathDataIsKeptOnlyWithTheFlag) {
    const PropsTestClientSpec spec{.placements = {PropsTestAt(10, 20)},
                                   .segments = {{1, 2, 3, 0, 2, 0, 0}, {4, 5, 6, 1, 6, 1, 0}},
                                   .planes = {0, 0},
                                   .portals = {{7, 8}}};
    props = Import(spec, 0);
    ASSERT_NE(props, nullptr);
    // Starts at a value that is not the answer, so the zero below proves that the call writes the
    // count even when there is no table.
    u32 count = 9;
    PropsGetPathPropMap(props, &count);
    EXPECT_EQ(count, 0u);
    Array<PathSegment> segments(4);
    Array<float> points(4);
    PropsAppendPathSegments(props, &segments, &points);
    EXPECT_EQ(segments.Count(), 0u);
    EXPECT_EQ(points.Count(), 0u);
    PropsDestroy(props);

    props = Import(spec, 1);
    ASSERT_NE(props, nullptr);
    const u16* table = PropsGetPathPropMap(props, &count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(table[1], 0u);
    // The arrays were left empty by the import without the flag, so the counts that follow come
    // from this import alone.
    PropsAppendPathSegments(props, &segments, &points);
    ASSERT_EQ(segments.Count(), 2u);
    EXPECT_EQ(segments[1].flags, 6u);
    EXPECT_EQ(segments[1].portal, 1u);
    // Portal data is handed over as plain floats: the single pair {7, 8} gives two entries.
    ASSERT_EQ(points.Count(), 2u);
    EXPECT_EQ(points[1], 8.0f);
}

// Kept path data is read only for the path builder, which indexes props and planes with it.
TEST_F(PropsChunkTest, KeptPathDataNamingMissingPlanesOrPropsFailsTheImport) {
    // The planes table holds the owning prop of each plane, so {0, 0, 1} describes three planes
    // and the second segment, on plane 2, uses the last valid one.
    const PropsTestClientSpec good{.placements = {PropsTestAt(10, 20), PropsTestAt(30, 40)},
                                   .segments = {{1, 2, 3, 0, 2, 0, 0}, {4, 5, 6, 2, 2, 0, 0}},
                                   .planes = {0, 0, 1}};
    struct Case {
        const char* what;
        PropsTestClientSpec spec;
        const char16_t* line;
    };
    auto with = [&](auto change) {
        PropsTestClientSpec s = good;
        change(s);
        return s;
    };
    // In the last case the first segment lies on plane 0 and the table is empty, yet the line
    // names plane 2. Plane 0 is accepted without a table; the others need an entry.
    const Case cases[] = {
        {"plane owned by a prop past the end", with([](auto& s) { s.planes[2] = 2; }),
         u"2 Props: walkable plane 2 names prop 2 of 2\n"},
        {"segment on a plane past the table", with([](auto& s) { s.segments[1].plane = 3; }),
         u"2 Props: a path segment names plane 3 of 3\n"},
        {"segment on a plane without a table", with([](auto& s) { s.planes.clear(); }),
         u"2 Props: a path segment names plane 2 of 0\n"},
    };
    for (const Case& c : cases) {
        // One capture for each case, so the comparison sees only the lines of that import.
        LogCapture log;
        Props* p = Import(c.spec, 1);
        EXPECT_EQ(p, nullptr) << c.what;
        PropsDestroy(p);
        EXPECT_EQ(log.Take(), c.line) << c.what;
        // Not kept, not read.
        p = Import(c.spec, 0);
        EXPECT_NE(p, nullptr) << c.what;
        PropsDestroy(p);
    }
    props = Import(good, 1);
    EXPECT_NE(props, nullptr);
}

TEST_F(PropsChunkTest, EntriesNamingMissingPropsFailTheImportWithALine) {
    LogCapture log;
    props = Import({.placements = {PropsTestAt(10, 20)}, .ids = {{5, 1}}});
    EXPECT_EQ(props, nullptr);
    EXPECT_EQ(log.Take(), u"2 Props: sub-chunk 4 names prop 1 of 1\n");
    props = Import({.placements = {PropsTestAt(10, 20)}, .textures = true, .textureEntries = {{3, 0}}});
    EXPECT_EQ(props, nullptr);
    // The whole text must equal this one line, so the earlier Take has to have emptied the
    // capture.
    EXPECT_EQ(log.Take(), u"2 Props: sub-chunk 6 names prop 3 of 1\n");
}

TEST_F(PropsChunkTest, VersionEighteenReadsAsSeventeen) {
    props = Import({.placements = {PropsTestAt(10, 20)}, .version = 18});
    EXPECT_NE(props, nullptr);
}

TEST_F(PropsChunkTest, BloatWritesTheClientForm) {
    // The radius comes from the first entry whose leading value is 0. Here that is the second
    // entry with 40, neither the 7 before it nor the 9 after it.
    fake.boundEntries[u"tree.mdl"] = {PropsBoundEntry(3, 7.0f), PropsBoundEntry(0, 40.0f),
                                      PropsBoundEntry(0, 9.0f)};
    fake.boundEntries[u"rock.mdl"] = {PropsBoundEntry(3, 7.0f), PropsBoundEntry(5, 11.0f)};
    PropsTestSourcePlacement a;
    a.position = {100.5f, 200.0f, -3.0f};
    a.points = {{-3, 7}, {2, -1}};
    a.scale = 255;
    a.flags = 0x21;
    PropsTestSourcePlacement b;
    b.name = 1;
    b.position = {500, 600, 0};
    b.scale = 128;
    // The source says version 18 while the output must say 17, so the version is written anew and
    // not copied.
    const MapTestChunk source = PropsTestSource({.placements = {a, b},
                                                 .ids = {{70, 1}},
                                                 .textures = true,
                                                 .textureEntries = {{0, 3}},
                                                 .version = 18});
    Array<u8> out(64);
    out.Push(0xEE);  // the bloat appends
    ASSERT_TRUE(Bloat(source, &out));
    ASSERT_GT(out.Count(), 1u);
    // Skips the byte that was in the array before the call; the offsets below count from the start
    // of the appended chunk.
    const u8* c = out.Data() + 1;
    EXPECT_EQ(LeRead32(c), 0x39583392u);
    EXPECT_EQ(c[4], 17u);
    // Sub-chunk 0: size, count, then the first placement.
    EXPECT_EQ(c[5], 0u);
    // The size counts what follows the sub-chunk head: 2 bytes of count, 48 for the first
    // placement, 16 for its two points and 48 for the second placement, 114 in all.
    EXPECT_EQ(LeRead32(c + 6), 2u + 48 + 16 + 48);
    EXPECT_EQ(LeRead16(c + 10), 2u);
    // The first placement starts at 12, after 5 bytes of header, 5 of sub-chunk head and 2 of
    // count.
    const PropPlacement p = PropPlacementRead(c + 12);
    EXPECT_EQ(p.position[0], 100.5f);
    EXPECT_FLOAT_EQ(p.scale, 1.9922180f);
    // The bound is scaled by the decoded scale: 40 times 1.992218 is about 79.69.
    EXPECT_FLOAT_EQ(p.radius, 40.0f * p.scale);
    EXPECT_EQ(p.flags, 0x21u);
    EXPECT_EQ(p.pointCount, 2u);
    EXPECT_EQ(p.forward[1], 1.0f);
    // Source points are offsets from the placement, and the client form holds map positions: 100.5
    // - 3 = 97.5 and 200 + 7 = 207, then 100.5 + 2 = 102.5 and 200 - 1 = 199.
    EXPECT_EQ(LeReadF32(c + 12 + 48), 97.5f);
    EXPECT_EQ(LeReadF32(c + 12 + 52), 207.0f);
    EXPECT_EQ(LeReadF32(c + 12 + 56), 102.5f);
    EXPECT_EQ(LeReadF32(c + 12 + 60), 199.0f);
    // The second placement follows the 48 bytes of the first and its two points of 8 bytes each,
    // hence 64 further on.
    const PropPlacement q = PropPlacementRead(c + 12 + 64);
    EXPECT_FLOAT_EQ(q.radius, 11.0f * 1.00390625f);  // the last entry when none starts with 0

    // The output imports with its path data: the two points form one chain.
    props = PropsImport(PROPS_TEST_RECT, out.Count() - 1, out.Data() + 1, names.c_str(), 1);
    ASSERT_NE(props, nullptr);
    Array<PathSegment> segments(4);
    Array<float> points(4);
    PropsAppendPathSegments(props, &segments, &points);
    // No outlines are set for either model, so both segments come from the points. Flag 2 on the
    // second marks the end of the chain.
    ASSERT_EQ(segments.Count(), 2u);
    EXPECT_EQ(segments[0].flags, 0u);
    EXPECT_EQ(segments[1].flags, 2u);
    EXPECT_EQ(PropsFindById(props, 70), 1u);
    ASSERT_NE(P(0)->texturePath, nullptr);
}

TEST_F(PropsChunkTest, BloatCopiesTheTexturesSubChunkOnlyWhenPresent) {
    auto sub6 = [](const Array<u8>& out) {
        // Walk the client form's sub-chunks.
        const u8* c = out.Data() + 5;
        const u8* end = out.Data() + out.Count();
        // A head of five bytes must fit before it is read. Each step then passes over the head and
        // the size that it states.
        while (c + 5 <= end) {
            if (c[0] == 6) return true;
            c += 5 + LeRead32(c + 1);
        }
        return false;
    };
    Array<u8> with(64), without(64);
    ASSERT_TRUE(Bloat(PropsTestSource({.placements = {{}}, .textures = true}), &with));
    ASSERT_TRUE(Bloat(PropsTestSource({.placements = {{}}}), &without));
    EXPECT_TRUE(sub6(with));
    EXPECT_FALSE(sub6(without));
    // A textures sub-chunk without entries costs 8 bytes: five of head and three of contents.
    EXPECT_EQ(with.Count(), without.Count() + 8);
}

TEST_F(PropsChunkTest, MalformedSourcesFailTheBloat) {
    PropsTestSourcePlacement a;
    a.points = {{1, 1}};
    const MapTestChunk source = PropsTestSource({.placements = {a}, .ids = {{1, 0}}, .textures = true});
    // The cuts stop one byte short of the source, and the whole source must bloat below, so only
    // the missing bytes can cause the failures.
    for (size_t n = 1; n < source.size(); ++n) {
        Array<u8> out(64);
        EXPECT_FALSE(PropsBloat(u32(n), source.data(), names.c_str(), nullptr, &out)) << n;
    }
    Array<u8> out(64);
    EXPECT_TRUE(Bloat(source, &out));
    // Placements need names.
    Array<u8> none(64);
    EXPECT_FALSE(PropsBloat(u32(source.size()), source.data(), nullptr, nullptr, &none));
    // Sub-chunks 4 and 6 pass into the stored form only when each entry names a placed prop.
    struct Case {
        const char* what;
        PropsTestSourceSpec spec;
        const char16_t* line;
    };
    // In the first two cases a valid entry comes before the bad one, so checking the first entry
    // alone is not enough. In the third there are no placements, and even prop 0 is out of range.
    const Case cases[] = {
        {"id for a prop past the end", {.placements = {a}, .ids = {{1, 0}, {2, 1}}},
         u"2 Props: sub-chunk 4 names prop 1 of 1\n"},
        {"texture for a prop past the end", {.placements = {a}, .textures = true, .textureEntries = {{0, 0}, {1, 0}}},
         u"2 Props: sub-chunk 6 names prop 1 of 1\n"},
        {"id without placements", {.ids = {{1, 0}}}, u"2 Props: sub-chunk 4 names prop 0 of 0\n"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Array<u8> rejected(64);
        EXPECT_FALSE(Bloat(PropsTestSource(c.spec), &rejected)) << c.what;
        EXPECT_EQ(log.Take(), c.line) << c.what;
    }
    // A position no outline can be rounded from.
    PropsTestSourcePlacement far;
    far.position = {std::numeric_limits<float>::infinity(), 0, 0};
    Array<u8> bad(64);
    EXPECT_FALSE(Bloat(PropsTestSource({.placements = {far}}), &bad));
}

}  // namespace
