// The Sight chunk byte for byte: a chunk laid by hand from the format's field lists must import
// and answer as its fields say, and the builder's blocks must hold each field at its offset.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Engine/Map/StApi.h"
#include "Engine/Map/tests/support/HandBytes.h"
#include "Engine/Map/tests/support/PropsTestFixture.h"
#include "Engine/Map/tests/support/StTestChunk.h"
#include "Os/tests/OsTestDir.h"

namespace {

const float RECT[4] = {0.0f, 0.0f, 1000.0f, 600.0f};

// The box 0 <= x, y, z <= 10 as six planes n.p + d <= 0.
HandBytes& Box10(HandBytes& b) {
    b.F32(-1).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(-10);
    b.F32(0).F32(-1).F32(0).F32(0).F32(0).F32(1).F32(0).F32(-10);
    b.F32(0).F32(0).F32(-1).F32(0).F32(0).F32(0).F32(1).F32(-10);
    return b;
}

HandBytes& Object(HandBytes& b, u32 list, float sx, float tx, u32 id) {
    b.U32(list);
    b.F32(sx).F32(0).F32(0).F32(tx);
    b.F32(0).F32(1).F32(0).F32(0);
    b.F32(0).F32(0).F32(1).F32(0);
    return b.U32(id);
}

// The root (x split 50) holds object 0; its high child, at 20, object 2; its low child, at 40,
// object 1. Object 0 is the box at 100 <= x <= 120 (scaled by one half), object 1 at 20..30,
// object 2 at 70..80. Volume 0 (flags 0x9) counts only in state 1, volume 1 (0x8) always,
// volume 2 is of category 0x4; object 1's list holds volumes 2 and 1.
std::vector<u8> Chunk(u32 objectBlockSize = 3 * 56, bool end = true) {
    HandBytes nodes;
    nodes.U32(40).U32(20).F32(50.0f).U32(1).U32(0);
    nodes.U32(0).U32(0).F32(7.0f).U32(1).U32(2);
    nodes.U32(0).U32(0).F32(-3.0f).U32(1).U32(1);

    HandBytes volumes;
    volumes.U32(0x9).U32(6);
    Box10(volumes);
    volumes.U32(0x8).U32(6);
    Box10(volumes);
    volumes.U32(0x4).U32(6);
    Box10(volumes);
    const u32 list0 = volumes.Size();  // 312
    volumes.U32(1).U32(0);
    const u32 list1 = volumes.Size();
    volumes.U32(2).U32(208).U32(104);
    const u32 list2 = volumes.Size();
    volumes.U32(1).U32(208);

    HandBytes objects;
    Object(objects, list0, 0.5f, -50.0f, 0x1234);
    Object(objects, list1, 1.0f, -20.0f, 0xFFFFFFFF);
    Object(objects, list2, 1.0f, -70.0f, 0x55);

    HandBytes c;
    c.U8('T').U8('H').U8('G').U8('S').U32(2);
    c.U8(0).U32(nodes.Size()).Raw(nodes.b);
    c.U8(1).U32(objectBlockSize).Raw(objects.b);
    c.U8(2).U32(volumes.Size()).Raw(volumes.b);
    if (end) c.U8(255).U32(0);
    return c.b;
}

struct Query {
    const char* what;
    float from[3], to[3];
    u32 flags;
    u32 blocked;
    float fraction;
};

void Ask(SightComponent* s, const Query& q) {
    float f = -7.0f;
    EXPECT_EQ(StQueryLine(s, q.from, q.to, q.flags, &f, 0.0f), q.blocked) << q.what;
    EXPECT_NEAR(f, q.fraction, 1e-6) << q.what;
}

TEST(StLayout, AHandLaidChunkAnswersAsItsFieldsSay) {
    const std::vector<u8> bytes = Chunk();
    SightComponent* s = StImport(RECT, RECT, u32(bytes.size()), bytes.data());
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->data, nullptr);
    ASSERT_EQ(s->data->objects.Count(), 3u);
    const Query queries[] = {
        {"object 0 waits for state 1", {90, 5, 5}, {130, 5, 5}, 0, 0, 1.0f},
        {"object 1 through the low child", {25, -20, 5}, {25, 30, 5}, 0, 1, 0.4f},
        {"object 1's second volume of category 4", {25, -20, 5}, {25, 30, 5}, 4, 1, 0.4f},
        {"object 2 of category 4 against mask 8", {60, 5, 5}, {90, 5, 5}, 0, 0, 1.0f},
        {"object 2 through the high child", {60, 5, 5}, {90, 5, 5}, 4, 1, 1.0f / 3.0f},
    };
    for (const Query& q : queries) Ask(s, q);

    StSetObjectState(s, 0x1234, 1);
    Ask(s, {"object 0 in state 1", {90, 5, 5}, {130, 5, 5}, 0, 1, 0.25f});
    StSetObjectState(s, 0x55, 1);
    StSetObjectState(s, 0x1234, 2);
    Ask(s, {"object 0 in state 2", {90, 5, 5}, {130, 5, 5}, 0, 0, 1.0f});
    StDestroy(s);
}

TEST(StLayout, TheMagicIsTheBytesTHGSAndTheObjectBlockComesInFiftySixes) {
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        bool imports;
    };
    std::vector<u8> reversed = Chunk();
    std::swap(reversed[0], reversed[3]);
    std::swap(reversed[1], reversed[2]);
    std::vector<u8> version3 = Chunk();
    version3[4] = 3;
    const Case cases[] = {
        {"as laid", Chunk(), true},
        {"magic in the other byte order", reversed, false},
        {"version 3", version3, false},
        {"object block one byte short of its records", Chunk(3 * 56 - 1), false},
        {"no end", Chunk(3 * 56, false), false},
    };
    for (const Case& k : cases) {
        SightComponent* s = StImport(RECT, RECT, u32(k.bytes.size()), k.bytes.data());
        EXPECT_EQ(s != nullptr, k.imports) << k.what;
        StDestroy(s);
    }
}

// The test writer lays out the same chunk byte for byte: tests and fuzz seeds built with it mean
// what they say.
TEST(StLayout, TheTestWriterLaysTheSameBytes) {
    sttest::Chunk c;
    sttest::Node root, high, low;
    root.low = 2;
    root.high = 1;
    root.split = 50.0f;
    root.objects = {0};
    high.split = 7.0f;
    high.objects = {2};
    low.split = -3.0f;
    low.objects = {1};
    c.nodes = {root, high, low};
    c.volumes = {sttest::Box({0, 0, 0}, {10, 10, 10}, 0x9), sttest::Box({0, 0, 0}, {10, 10, 10}, 0x8),
                 sttest::Box({0, 0, 0}, {10, 10, 10}, 0x4)};
    const float shifts[3] = {-50.0f, -20.0f, -70.0f};
    const u32 ids[3] = {0x1234, 0xFFFFFFFF, 0x55};
    const std::vector<u32> lists[3] = {{0}, {2, 1}, {2}};
    for (u32 k = 0; k < 3; ++k) {
        sttest::Object o;
        o.volumes = lists[k];
        o.rows[0][0] = k == 0 ? 0.5f : 1.0f;
        o.rows[0][3] = shifts[k];
        o.id = ids[k];
        c.objects.push_back(o);
    }
    const MapTestChunk written = c.Write();
    EXPECT_EQ(std::vector<u8>(written.begin(), written.end()), Chunk());
}

// ---- What the builder writes.

TEST(StLayout, AnEmptyMapConvertsToTheseBytes) {
    const std::vector<u8> source = {'T', 'H', 'G', 'S', 2, 0, 0, 0, 255};
    MapBloatContext context{};
    context.params.minX = RECT[0];
    context.params.minY = RECT[1];
    context.params.maxX = RECT[2];
    context.params.maxY = RECT[3];
    Array<u8> out(64);
    ASSERT_EQ(StBloat(&context, u32(source.size()), source.data(), nullptr, nullptr, &out), 1u);
    HandBytes want;
    want.U8('T').U8('H').U8('G').U8('S').U32(2);
    want.U8(0).U32(16).U32(0).U32(0).F32(500.0f).U32(0);  // the root alone, splitting x mid-map
    want.U8(1).U32(0);
    want.U8(2).U32(0);
    want.U8(255).U32(0);
    EXPECT_EQ(std::vector<u8>(out.Data(), out.Data() + out.Count()), want.b);
}

class StLayoutBuild : public PropsTestBase {
protected:
    void SetUp() override {
        PropsTestBase::SetUp();
        // One volume of flags 0xD: -1 <= x <= 1, -2 <= y <= 2, 0 <= z <= 3, planes in this order.
        sttest::Volume v;
        v.flags = 0xD;
        v.planes = {{-1, 0, 0, -1}, {1, 0, 0, -1}, {0, -1, 0, -2},
                    {0, 1, 0, -2},  {0, 0, -1, 0}, {0, 0, 1, -3}};
        const std::vector<u8> file = sttest::ModelVolumes({v});
        std::ofstream(m_dir.path + "/box.mdl", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        m_box = OsTestProgPath(m_dir.path + "/box.mdl");
    }
    StSource At(float x, float y, u32 id = ST_NO_ID) const {
        return StSource{m_box.c_str(), {x, y, 0.0f}, {0, 1, 0}, {0, 0, -1}, 1.0f, id};
    }
    void Build(const std::vector<StSource>& sources) {
        Array<u8> n(256), o(256), v(256);
        StBuildBlocks(RECT, sources.data(), u32(sources.size()), &n, &o, &v);
        nodes.assign(n.Data(), n.Data() + n.Count());
        objects.assign(o.Data(), o.Data() + o.Count());
        volumes.assign(v.Data(), v.Data() + v.Count());
    }

    OsTestFolder m_dir{"sightlayout"};
    std::u16string m_box;
    std::vector<u8> nodes, objects, volumes;
};

TEST_F(StLayoutBuild, VolumesObjectsAndTheRootHoldEachFieldAtItsOffset) {
    StSource turned = At(100, 200, 0x42);
    turned.position[2] = 30;
    turned.forward[0] = 1;
    turned.forward[1] = 0;
    turned.scale = 2;
    // A determinant not above 1e-8 keeps the placement's rows: a mirrored placement, and one
    // scaled down to 0.002 (determinant 8e-9).
    StSource mirrored = At(800, 100, 0x43);
    mirrored.position[2] = 5;
    mirrored.scale = -1;
    StSource tiny = At(400, 500, 0x44);
    tiny.scale = 0.002f;
    Build({turned, At(600, 300), mirrored, tiny});

    HandBytes v;
    v.U32(1).U32(8);  // the model's list: one volume, at 8
    v.U32(0xD).U32(6);
    v.F32(-1).F32(0).F32(0).F32(-1).F32(1).F32(0).F32(0).F32(-1);
    v.F32(0).F32(-1).F32(0).F32(-2).F32(0).F32(1).F32(0).F32(-2);
    v.F32(0).F32(0).F32(-1).F32(0).F32(0).F32(0).F32(1).F32(-3);
    EXPECT_EQ(volumes, v.b) << "one list and one volume for every instance";

    struct Want {
        float rows[3][4];
        u32 id;
    };
    const Want want[] = {
        // Forward (1, 0, 0), up (0, 0, -1), scale 2 at (100, 200, 30): the placement's rows are
        // (0, 2, 0, 100), (-2, 0, 0, 200), (0, 0, 2, 30); the object holds their inverse.
        {{{0, -0.5f, 0, 100}, {0.5f, 0, 0, -50}, {0, 0, 0.5f, -15}}, 0x42},
        {{{1, 0, 0, -600}, {0, 1, 0, -300}, {0, 0, 1, 0}}, 0xFFFFFFFF},
        {{{-1, 0, 0, 800}, {0, -1, 0, 100}, {0, 0, -1, 5}}, 0x43},
        {{{0.002f, 0, 0, 400}, {0, 0.002f, 0, 500}, {0, 0, 0.002f, 0}}, 0x44},
    };
    ASSERT_EQ(objects.size(), 4u * 56);
    for (u32 k = 0; k < 4; ++k) {
        const size_t at = 56 * k;
        EXPECT_EQ(HandU32(objects, at), 0u) << k;
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c)
                EXPECT_NEAR(HandF32(objects, at + 4 + 16 * r + 4 * c), want[k].rows[r][c], 1e-6)
                    << k << " row " << r << " column " << c;
        EXPECT_EQ(HandU32(objects, at + 52), want[k].id) << k;
    }

    HandBytes n;
    n.U32(0).U32(0).F32(500.0f).U32(4).U32(0).U32(1).U32(2).U32(3);
    EXPECT_EQ(nodes, n.b);
}

TEST_F(StLayoutBuild, ChildrenFollowTheirParentHighSubtreeFirst) {
    // Five small instances west of the split, then one east: the sixth splits the root.
    Build({At(100, 100, 1), At(100, 400, 2), At(300, 100, 3), At(300, 400, 4), At(200, 250, 5),
           At(800, 250, 6)});
    ASSERT_EQ(objects.size(), 6u * 56);
    // The high child is written first, so its instance is object 0; the low child's follow.
    const u32 ids[6] = {6, 1, 2, 3, 4, 5};
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(HandU32(objects, 56 * k + 52), ids[k]) << k;

    HandBytes n;
    n.U32(36).U32(16).F32(500.0f).U32(0);              // root: low at 36, high at 16
    n.U32(0).U32(0).F32(300.0f).U32(1).U32(0);         // high child: y split mid-map
    n.U32(0).U32(0).F32(300.0f).U32(5).U32(1).U32(2);  // low child
    n.U32(3).U32(4).U32(5);
    EXPECT_EQ(nodes, n.b);
}

}  // namespace
