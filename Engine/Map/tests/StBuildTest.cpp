// The sight builder: hull corners, the tree it sorts instances into, the blocks and their order,
// the object rows, which props take part, and a round trip against a brute-force world-space test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Map/StApi.h"
#include "Engine/Map/tests/support/PropsTestFixture.h"
#include "Engine/Map/tests/support/StTestChunk.h"
#include "Engine/Map/tests/support/ZnTestWorld.h"
#include "Engine/Model/MdlAnim.h"
#include "Os/tests/OsTestDir.h"

namespace {

// Builds the sight data from instances, decodes the written blocks by hand and imports them again
// for line queries. Model files go to a temporary folder and are named by the instances or props,
// so they have to exist before a build. The tests enter either through Build, which gives the
// three raw blocks, or through Bloat, which turns a source chunk plus props and ground cover into
// a complete client chunk. The decoded tree shows structure and order, while queries show that the
// result still answers correctly. The last test compares those answers with an independent
// calculation over random placements.
constexpr float MAP[4] = {0.0f, 0.0f, 1024.0f, 1024.0f};

sttest::Volume Tetrahedron() {
    // x >= 0, y >= 0, z >= 0, x + y + z <= 1
    sttest::Volume v;
    // A plane (a, b, c, d) keeps the points with ax + by + cz + d <= 0. The origin gives -1 in the
    // fourth plane and so lies inside it.
    v.planes = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {1, 1, 1, -1}};
    return v;
}

// A corner is a point where three planes meet and that no other plane cuts away. Fewer than three
// planes, or planes that are parallel, therefore give none.
TEST(StCornersTest, CornersOfVolumes) {
    struct Case {
        const char* what;
        sttest::Volume volume;
        u32 corners;
    };
    sttest::Volume slab;
    slab.planes = {{1, 0, 0, -1}, {-1, 0, 0, 0}};
    sttest::Volume parallel;
    parallel.planes = {{1, 0, 0, -1}, {-1, 0, 0, 0}, {1, 0, 0, -2}};
    sttest::Volume empty = sttest::Box({0, 0, 0}, {1, 1, 1});
    // Each meeting point of three planes now breaks either x >= 2 or x <= 1, so no corner is left.
    empty.planes[0] = {-1, 0, 0, 2};  // x >= 2 against x <= 1
    sttest::Volume corner;
    // The volume is unbounded, but its three planes still meet at the origin. One corner alone
    // does not mean a closed volume.
    corner.planes = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}};
    const Case cases[] = {
        {"tetrahedron", Tetrahedron(), 4},
        {"box", sttest::Box({-1, -2, -3}, {1, 2, 3}), 8},
        {"two planes", slab, 0},
        {"parallel planes", parallel, 0},
        {"no planes", sttest::Volume{}, 0},
        {"planes that enclose nothing", empty, 0},
        {"three planes meeting at a point", corner, 1},
    };
    for (const Case& k : cases) {
        std::vector<float> flat;
        for (const auto& p : k.volume.planes) flat.insert(flat.end(), p.begin(), p.end());
        Array<float> out(16);
        EXPECT_EQ(StVolumeCorners(flat.data(), u32(k.volume.planes.size()), &out), k.corners) << k.what;
        // The array holds x, y and z for each corner, so a box gives 24 floats.
        EXPECT_EQ(out.Count(), 3 * k.corners) << k.what;
    }
    // The tetrahedron's corners are its four vertices.
    std::vector<float> flat;
    for (const auto& p : Tetrahedron().planes) flat.insert(flat.end(), p.begin(), p.end());
    Array<float> out(16);
    StVolumeCorners(flat.data(), 4, &out);
    std::vector<std::array<float, 3>> found;
    for (u32 i = 0; i < out.Count(); i += 3) found.push_back({out[i], out[i + 1], out[i + 2]});
    // Sorted so that the test does not depend on the order in which the plane triples are tried.
    std::sort(found.begin(), found.end());
    const std::vector<std::array<float, 3>> want = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    EXPECT_EQ(found, want);
}

// A decoded node block.
struct DNode {
    // `low` and `high` are byte offsets of the children in the node block. 0 means no child, which
    // is unambiguous because the root sits at offset 0 and is nobody's child.
    u32 offset, low, high;
    float split;
    // Indices into the object block. An instance that spans a split is listed in several nodes but
    // has one row there.
    std::vector<u32> objects;
};

struct Blocks {
    Array<u8> nodes{256}, objects{256}, volumes{256};
    std::vector<DNode> Nodes() const {
        std::vector<DNode> out;
        // Nodes follow one another without padding: 16 bytes of head, then 4 bytes for each object
        // index. A node with five objects takes 16 + 20 = 36 bytes.
        for (u32 at = 0; at + ST_NODE_HEAD_BYTES <= nodes.Count();) {
            const u8* p = nodes.Data() + at;
            DNode n{at, LeRead32(p), LeRead32(p + 4), LeReadF32(p + 8), {}};
            const u32 count = LeRead32(p + 12);
            for (u32 i = 0; i < count; ++i) n.objects.push_back(LeRead32(p + 16 + 4 * i));
            out.push_back(n);
            at += ST_NODE_HEAD_BYTES + 4 * count;
        }
        return out;
    }
    const DNode& At(u32 offset) const {
        // Static, so that the returned reference outlives the call. The next call refills the
        // vector and ends that reference, which is why callers copy the node when they need it for
        // longer.
        static std::vector<DNode> all;
        all = Nodes();
        for (const DNode& n : all)
            if (n.offset == offset) return n;
        ADD_FAILURE() << "no node at " << offset;
        // Keeps the test running after the failure is noted; it relies on the block having at
        // least a root.
        return all[0];
    }
    u32 ObjectCount() const { return objects.Count() / ST_OBJECT_BYTES; }
    float Row(u32 object, u32 row, u32 column) const {
        // An object is 4 bytes, then three rows of four floats, then its id. Row 0, column 3 is
        // thus at byte 4 + 12 = 16.
        return LeReadF32(objects.Data() + ST_OBJECT_BYTES * object + 4 + 16 * row + 4 * column);
    }
    // The id follows the rows: 4 + 3 x 16 = 52.
    u32 Id(u32 object) const { return LeRead32(objects.Data() + ST_OBJECT_BYTES * object + 52); }
    // The client chunk of these blocks.
    MapTestChunk Chunk() const {
        sttest::Chunk c;
        c.nodeBlock = MapTestChunk(nodes.begin(), nodes.end());
        c.objectBlock = MapTestChunk(objects.begin(), objects.end());
        c.volumeBlock = MapTestChunk(volumes.begin(), volumes.end());
        return c.Write();
    }
};

class StBuildTest : public PropsTestBase {
protected:
    // A model file in the test's folder; the name the program opens it by.
    std::u16string Model(const std::string& file, const std::vector<sttest::Volume>& volumes) {
        const std::vector<u8> bytes = sttest::ModelVolumes(volumes);
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before a build opens it.
        std::ofstream(m_dir.path + "/" + file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        m_names.push_back(OsTestProgPath(m_dir.path + "/" + file));
        return m_names.back();
    }
    // The source is made from the string's character pointer. The model name must outlive the
    // build, so tests hold it in a named variable.
    StSource At(const std::u16string& model, float x, float y, float scale = 1.0f, u32 id = ST_NO_ID) {
        return StSource{model.c_str(), {x, y, 0.0f}, {0, 1, 0}, {0, 0, -1}, scale, id};
    }
    void Build(const std::vector<StSource>& sources, Blocks* b) {
        StBuildBlocks(MAP, sources.data(), u32(sources.size()), &b->nodes, &b->objects, &b->volumes);
    }
    // The whole source chunk is nine bytes: magic, version and the end id. It carries no sight
    // data of its own; the content comes from the props and zones given to Bloat.
    static MapTestChunk Source(u32 magic = ST_MAGIC, u32 version = ST_VERSION, bool end = true) {
        MapTestWriter w;
        w.U32(magic).U32(version);
        if (end) w.U8(ST_END_ID);
        return w.b;
    }
    // The converted chunk of the source chunk over these props (null: none).
    MapTestChunk Bloat(Props* withProps, u32* ok, const MapTestChunk& source = Source(),
                       ZnZones* zones = nullptr, const float* rect4 = MAP) {
        // Of the context only the map rectangle is filled in; everything else stays zero.
        MapBloatContext context{};
        context.params.minX = rect4[0];
        context.params.minY = rect4[1];
        context.params.maxX = rect4[2];
        context.params.maxY = rect4[3];
        Array<u8> out(256);
        *ok = StBloat(&context, u32(source.size()), source.data(), withProps, zones, &out);
        return MapTestChunk(out.begin(), out.end());
    }

    // The loaded props converted and the result imported; null when either fails.
    SightComponent* Rebuild() {
        u32 ok = 0;
        const MapTestChunk out = Bloat(props, &ok);
        // The caller owns the result and destroys it. The conversion and the import use the same
        // rectangle, as the tree's node bounds follow from it.
        return ok ? StImport(MAP, MAP, u32(out.size()), out.data()) : nullptr;
    }

    OsTestFolder m_dir{"sight"};
    std::vector<std::u16string> m_names;
};

TEST_F(StBuildTest, EmptyMapWritesTheRootAlone) {
    u32 ok = 0;
    const MapTestChunk out = Bloat(nullptr, &ok);
    ASSERT_EQ(ok, 1u);
    MapTestWriter want;
    want.U32(ST_MAGIC).U32(ST_VERSION);
    // Sub-chunk 0 holds 16 bytes, a root without children or objects. Its split of 512 is the
    // middle of 0..1024 in x and is written even though nothing is divided.
    want.U8(0).U32(16).U32(0).U32(0).F32(512.0f).U32(0);
    // The object and volume sub-chunks are present with size 0, and the closing one has a size
    // field too, unlike the single end byte of the source chunk.
    want.U8(1).U32(0).U8(2).U32(0).U8(255).U32(0);
    EXPECT_EQ(out, want.b);
    SightComponent* s = StImport(MAP, MAP, u32(out.size()), out.data());
    ASSERT_NE(s, nullptr);
    StDestroy(s);
}

TEST_F(StBuildTest, SourceChunkMustBeWhole) {
    struct Case {
        const char* what;
        MapTestChunk source;
    };
    MapTestChunk cut = Source();
    // Six bytes end in the middle of the version field.
    cut.resize(6);
    MapTestChunk wrongEnd = Source(ST_MAGIC, ST_VERSION, false);
    wrongEnd.push_back(3);
    const Case cases[] = {
        {"wrong magic", Source(0x12345678)},
        {"wrong version", Source(ST_MAGIC, 3)},
        {"no end", Source(ST_MAGIC, ST_VERSION, false)},
        {"another sub-chunk", wrongEnd},
        {"short", cut},
        {"nothing", {}},
    };
    for (const Case& k : cases) {
        // 9 is neither success nor failure, so a path that forgets to set the result is noticed.
        u32 ok = 9;
        Bloat(nullptr, &ok, k.source);
        EXPECT_EQ(ok, 0u) << k.what;
    }
}

TEST_F(StBuildTest, TreeSplitsOnTheSixthSmallInstance) {
    const std::u16string box = Model("box.mdl", {sttest::Box({-1, -1, -1}, {1, 1, 1})});
    // All five lie below 512 in both x and y, so once the root splits they go to the same child.
    std::vector<StSource> s = {At(box, 100, 100), At(box, 100, 300), At(box, 300, 100), At(box, 300, 300),
                               At(box, 200, 200)};
    Blocks five;
    Build(s, &five);
    ASSERT_EQ(five.Nodes().size(), 1u);
    EXPECT_EQ(five.Nodes()[0].objects.size(), 5u);

    // A node holds up to five small instances. The sixth splits the root in x at 512, and 700
    // falls on the high side.
    s.push_back(At(box, 700, 700));
    Blocks six;
    Build(s, &six);
    const DNode root = six.At(0);
    EXPECT_TRUE(root.objects.empty());
    ASSERT_NE(root.low, 0u);
    ASSERT_NE(root.high, 0u);
    EXPECT_EQ(six.At(root.low).objects.size(), 5u);
    EXPECT_EQ(six.At(root.high).objects.size(), 1u);
    // The axes alternate: the root divides x, its children divide y.
    EXPECT_EQ(six.At(root.low).split, 512.0f) << "the children split y at the middle of the root";
    EXPECT_EQ(six.ObjectCount(), 6u);
    // One model, one volume list, written once.
    EXPECT_EQ(six.volumes.Count(), 8u + 8u + 6 * 16u);
}

TEST_F(StBuildTest, LargeAndStraddlingInstances) {
    const std::u16string box = Model("box.mdl", {sttest::Box({-1, -1, -1}, {1, 1, 1})});
    const std::u16string big = Model("big.mdl", {sttest::Box({-300, -300, 0}, {300, 300, 10})});
    // Four small ones on the low side and two on the high side split the root; the large one
    // stays there; the last one straddles x = 512.
    std::vector<StSource> s = {At(box, 100, 100),           At(box, 100, 300),          At(box, 300, 100),
                               At(box, 300, 300),           At(box, 700, 700),          At(box, 800, 200),
                               At(big, 600, 600, 1.0f, 77), At(box, 512, 800, 1.0f, 78)};
    Blocks b;
    Build(s, &b);
    ASSERT_EQ(b.ObjectCount(), 8u) << "each instance written once";
    const DNode root = b.At(0);
    ASSERT_NE(root.low, 0u);
    ASSERT_EQ(root.objects.size(), 1u) << "more than a quarter of the root stays there";
    EXPECT_EQ(b.Id(root.objects[0]), 77u);
    const DNode low = b.At(root.low), high = b.At(root.high);
    // Looks an instance up by id, because its index in the object block depends on the order of
    // writing.
    auto holds = [&](const DNode& n, u32 id) {
        for (u32 o : n.objects)
            if (b.Id(o) == id) return true;
        return false;
    };
    EXPECT_TRUE(holds(low, 78));
    EXPECT_TRUE(holds(high, 78));
    EXPECT_EQ(low.objects.size(), 5u);
    EXPECT_EQ(high.objects.size(), 3u);

    // Output order: the root first, children after their parent, the high subtree first.
    EXPECT_GT(root.high, 0u);
    // The root takes 16 + 4 = 20 bytes, so high starts at 20. High has three objects and takes 16
    // + 12 = 28, which puts low at 48.
    EXPECT_LT(root.high, root.low);

    // What was written imports, and a query meets the shared instance once.
    const MapTestChunk chunk = b.Chunk();
    SightComponent* sight = StImport(MAP, MAP, u32(chunk.size()), chunk.data());
    ASSERT_NE(sight, nullptr);
    float f = 0.0f;
    const float from[3] = {400, 800, 0.5f}, to[3] = {600, 800, 0.5f};
    EXPECT_EQ(StQueryLine(sight, from, to, 0, &f, 0.0f), 1u);
    // The box starts at x = 511, and (511 - 400) / 200 = 0.555 of the way along the line.
    EXPECT_NEAR(f, 111.0f / 200.0f, 1e-6);
    StDestroy(sight);
}

TEST_F(StBuildTest, OutputOrderIsDepthFirstHighChildFirst) {
    const std::u16string box = Model("box.mdl", {sttest::Box({-1, -1, -1}, {1, 1, 1})});
    // The seed fixes the generator's numbers, but the distribution may map them differently in
    // another standard library. The checks below therefore concern the order and not particular
    // positions.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> at(2.0f, 1022.0f);
    std::vector<StSource> s;
    for (int i = 0; i < 300; ++i) s.push_back(At(box, at(rng), at(rng)));
    Blocks b;
    Build(s, &b);
    const std::vector<DNode> nodes = b.Nodes();
    // Makes sure the tree is deep enough for the order to mean something.
    ASSERT_GT(nodes.size(), 7u);
    EXPECT_EQ(nodes[0].offset, 0u);
    // In block order every node is the next one of a depth-first walk that takes high first.
    std::vector<u32> pending{0}, walk;
    while (!pending.empty()) {
        const DNode n = b.At(pending.back());
        pending.pop_back();
        walk.push_back(n.offset);
        if (n.low) {
            EXPECT_GT(n.low, n.offset);
            // Low is pushed before high, so the stack gives high back first and the walk goes
            // through its whole subtree before low.
            pending.push_back(n.low);
        }
        if (n.high) {
            EXPECT_GT(n.high, n.offset);
            pending.push_back(n.high);
        }
    }
    // Equal counts show that each written node is reached from the root and that none is reached
    // twice.
    ASSERT_EQ(walk.size(), nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(walk[i], nodes[i].offset);
}

TEST_F(StBuildTest, StackedInstancesStopAtTheDepthCap) {
    // The box is only 0.002 wide, so it stays small against the cells far down the tree and is
    // passed on instead of being kept there as a large one.
    const std::u16string box = Model("box.mdl", {sttest::Box({-0.001f, -0.001f, -1}, {0.001f, 0.001f, 1})});
    // Forty instances on one point cannot be separated by any split: each level hands them on
    // together, and only the depth cap ends it.
    std::vector<StSource> s(40, At(box, 100.3f, 100.3f));
    Blocks b;
    Build(s, &b);
    EXPECT_EQ(b.ObjectCount(), 40u);
    u32 deepest = 0;
    std::vector<std::pair<u32, u32>> pending{{0, 0}};
    while (!pending.empty()) {
        const auto [offset, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        const DNode n = b.At(offset);
        if (n.low) pending.push_back({n.low, depth + 1});
        if (n.high) pending.push_back({n.high, depth + 1});
    }
    // Equality and not just a bound: the build must go down to the cap and stop there, with all
    // forty objects still written.
    EXPECT_EQ(deepest, ST_BUILD_DEPTH_MAX);
    const MapTestChunk chunk = b.Chunk();
    SightComponent* sight = StImport(MAP, MAP, u32(chunk.size()), chunk.data());
    ASSERT_NE(sight, nullptr);
    float f = 0.0f;
    const float from[3] = {100.3f, 100.3f, -5}, to[3] = {100.3f, 100.3f, 5};
    EXPECT_EQ(StQueryLine(sight, from, to, 0, &f, 0.0f), 1u);
    // The line runs from z = -5 to 5 and the box starts at -1, so it is met after 4 of 10 units.
    EXPECT_NEAR(f, 0.4f, 1e-5);
    StDestroy(sight);
}

// Map Parameters are map data: a rectangle that is none keeps every instance at the root instead
// of failing a check, and the data still answer.
TEST_F(StBuildTest, MapRectangleThatIsNoneKeepsEverythingAtTheRoot) {
    const std::u16string box = Model("box.mdl", {sttest::Box({-1, -1, -1}, {1, 1, 1})});
    std::vector<StSource> s;
    // Twelve instances are well over the five that a node takes, so a proper rectangle of this
    // extent would be split.
    for (int i = 0; i < 12; ++i) s.push_back(At(box, 50.0f * float(i), 20.0f));
    const float nan = std::nanf("");
    // Maximum below minimum in x, the same in y, and NaN at either end. A comparison with NaN is
    // false, so a test written the wrong way round would let the last two through.
    const float rects[][4] = {{100, 0, 0, 100}, {0, 100, 100, 0}, {nan, 0, 100, 100}, {0, 0, 100, nan}};
    for (const auto& r : rects) {
        Blocks b;
        StBuildBlocks(r, s.data(), u32(s.size()), &b.nodes, &b.objects, &b.volumes);
        const std::vector<DNode> nodes = b.Nodes();
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0].objects.size(), 12u);
        const MapTestChunk chunk = b.Chunk();
        SightComponent* sight = StImport(r, r, u32(chunk.size()), chunk.data());
        ASSERT_NE(sight, nullptr);
        float f = 0.0f;
        const float from[3] = {-10, 20, 0}, to[3] = {10, 20, 0};
        EXPECT_EQ(StQueryLine(sight, from, to, 0, &f, 0.0f), 1u);
        // The first box spans x = -1 to 1, and the line from -10 reaches it after 9 of 20 units.
        EXPECT_NEAR(f, 0.45f, 1e-6);
        StDestroy(sight);
    }
}

TEST_F(StBuildTest, ModelsWithoutUsableVolumesAreLeftOut) {
    const std::u16string box = Model("box.mdl", {sttest::Box({-1, -1, -1}, {1, 1, 1})});
    sttest::Volume slab;
    slab.planes = {{1, 0, 0, -1}, {-1, 0, 0, -1}};
    // The first volume is a good box, but the slab beside it has no corners. One such volume takes
    // the whole model out.
    const std::u16string flat = Model("flat.mdl", {sttest::Box({-1, -1, -1}, {1, 1, 1}), slab});
    const std::u16string none = Model("none.mdl", {});
    const std::u16string missing = OsTestProgPath(m_dir.path + "/missing.mdl");
    sttest::Volume many = sttest::Box({-1, -1, -1}, {1, 1, 1});
    while (many.planes.size() <= ST_VOLUME_PLANES_MAX) many.planes.push_back({0, 0, 1, -2});
    // The box's six planes are filled up to 129, one over the limit. The added plane z <= 2 cuts
    // nothing off, so only the count can be the reason for leaving the model out.
    const std::u16string heavy = Model("heavy.mdl", {many});
    // Drops earlier log lines, so the messages looked for below must come from this build.
    Lines().clear();
    // The flat model comes up three times, so the remembered result of its first load has to
    // refuse it as well.
    const std::vector<StSource> s = {At(flat, 10, 10), At(box, 20, 20),     At(flat, 30, 30),
                                     At(none, 40, 40), At(missing, 50, 50), At(flat, 60, 60),
                                     At(heavy, 70, 70)};
    Blocks b;
    Build(s, &b);
    ASSERT_EQ(b.ObjectCount(), 1u);
    // The rows lead from the world into the model, so the box at x = 20 shows up as a shift of
    // -20. This proves which of the seven was kept.
    EXPECT_EQ(b.Row(0, 0, 3), -20.0f);
    EXPECT_TRUE(Logged(u"missing.mdl' could not be opened"));
    EXPECT_TRUE(Logged(u"heavy.mdl' has 129 planes; it is left out"));
}

TEST_F(StBuildTest, ModelNamesMatchWithoutCaseAndStreamsOpenOnce) {
    Model("box.mdl", {sttest::Box({-1, -1, -1}, {1, 1, 1}, ST_VOLUME_CATEGORIES)});
    const std::u16string lower = m_names.back();
    std::u16string upper = lower;
    // Replaces the seven characters of the file name only; the folder part stays as it was.
    upper.replace(upper.size() - 7, 7, u"BOX.MDL");
    const std::vector<StSource> s = {At(lower, 10, 10), At(upper, 20, 20)};
    Blocks b;
    Build(s, &b);
    ASSERT_EQ(b.ObjectCount(), 2u);
    // One list of one volume: the second name found the first one's entry.
    EXPECT_EQ(b.volumes.Count(), 8u + 8u + 6 * 16u);
    // The categories are the first field of the volume, right behind the 8 bytes of the list head.
    EXPECT_EQ(LeRead32(b.volumes.Data() + 8), ST_VOLUME_CATEGORIES);
}

TEST_F(StBuildTest, ObjectRowsInvertThePlacement) {
    const std::u16string box = Model("box.mdl", {sttest::Box({-1, -1, -1}, {1, 1, 1})});
    names = MapTestNames({box});
    PropsTestClientSpec spec;
    PropsTestPlacement p = PropsTestAt(300, 400);
    p.position = {300, 400, 50};
    p.scale = 2.0f;
    spec.placements = {p};
    Load(spec, 1);
    u32 ok = 0;
    const MapTestChunk out = Bloat(props, &ok);
    ASSERT_EQ(ok, 1u);
    // Head, node block (root with one object), then the object block.
    const u8* objects = out.data() + 8 + 5 + 20 + 5;
    ASSERT_EQ(LeRead32(out.data() + 8 + 5 + 20 + 1), ST_OBJECT_BYTES);
    // Applies the rows as a 3 x 4 matrix to a world point, which gives the point in the model's
    // space.
    auto map = [&](const float* q, float* r) {
        for (u32 i = 0; i < 3; ++i) {
            const u8* row = objects + 4 + 16 * i;
            r[i] = LeReadF32(row) * q[0] + LeReadF32(row + 4) * q[1] + LeReadF32(row + 8) * q[2] +
                   LeReadF32(row + 12);
        }
    };
    struct Case {
        float world[3], volume[3];
    };
    // The placement is undone in reverse, first the position and then the scale: x = 302 gives
    // (302 - 300) / 2 = 1, and z = 51 gives 0.5.
    const Case cases[] = {
        {{300, 400, 50}, {0, 0, 0}},
        {{302, 400, 50}, {1, 0, 0}},
        {{300, 404, 50}, {0, 2, 0}},
        {{300, 400, 51}, {0, 0, 0.5f}},
    };
    for (const Case& k : cases) {
        float r[3];
        map(k.world, r);
        for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(r[i], k.volume[i], 1e-5) << k.world[0] << " " << i;
    }
}

TEST_F(StBuildTest, PropsWithoutSightAreLeftOutAndIdsKept) {
    const std::u16string box = Model("box.mdl", {sttest::Box({-1, -1, -1}, {1, 1, 1})});
    names = MapTestNames({box});
    PropsTestClientSpec spec;
    spec.placements = {PropsTestAt(100, 100), PropsTestAt(200, 200, 0, ST_PROP_NO_SIGHT),
                       PropsTestAt(300, 300)};
    // Gives id 0x1234 to placement 2. Placement 1 is left out, so that prop becomes object 1, and
    // its id must not shift along with the index.
    spec.ids = {{0x1234, 2}};
    Load(spec, 1);
    SightComponent* s = Rebuild();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->data->objects.Count(), 2u);
    EXPECT_EQ(s->data->objects[0].id, ST_NO_ID);
    EXPECT_EQ(s->data->objects[1].id, 0x1234u);
    float f = 0.0f;
    // The line at y = 200 passes only the prop without sight; the other two boxes end at y = 101
    // and begin at 299.
    const float a[3] = {0, 200, 0}, b[3] = {400, 200, 0};
    EXPECT_EQ(StQueryLine(s, a, b, 0, &f, 0.0f), 0u) << "the prop without sight does not block";
    const float c[3] = {0, 300, 0}, d[3] = {400, 300, 0};
    EXPECT_EQ(StQueryLine(s, c, d, 0, &f, 0.0f), 1u);
    StDestroy(s);
}

// Level-1 obstacles of the ground cover beside props: each ground-cover item is an object without
// an id, items without an obstacle size are left out, and a prop keeps its id.
TEST_F(StBuildTest, GroundCoverObstaclesJoinTheProps) {
    const std::u16string rock = Model("rock.mdl", {sttest::Box({-2, -2, -4}, {2, 2, 0})});
    const std::u16string fern = Model("fern.mdl", {sttest::Box({-2, -2, -4}, {2, 2, 0})});
    names = MapTestNames({rock});
    PropsTestClientSpec spec;
    spec.placements = {PropsTestAt(100, 100)};
    spec.ids = {{0x55, 0}};
    Load(spec, 1);

    ZnFake zfake;
    const float rect[4] = {-3072, -3072, 3072, 3072};
    ZnZones* zones = ZnCreate(rect, 0);
    ZnSetTerrain(zones, ZnFakeTerrain());
    // Flat ground at one height, away from the prop, which stands at height 0.
    zfake.height = [](u32, u32) { return -100.0f; };
    ZnTestDef rocks, ferns;
    rocks.layers = {ZnLayer(30, {{rock, 1.0f, 0}})};
    ferns.layers = {ZnLayer(30, {{fern, 1.0f, 0}})};
    const u32 rockDef = rocks.Create(&zones->defs)->id, fernDef = ferns.Create(&zones->defs)->id;
    // Adds a rectangular zone 3000 units long in y. Rocks fill the side of negative x and ferns
    // the other, so both kinds are present when the obstacles are gathered.
    auto add = [&](u32 def, float x0, float x1) {
        const std::vector<Vec2> v = {{x0, -1500}, {x0, 1500}, {x1, 1500}, {x1, -1500}};
        IZones::Zone* z =
            ZnZoneCreate(&zones->zoneSet, def, 4, v.data(), 7, 10000.0f, ZN_COVERAGE_COMPUTE, nullptr);
        ZnZoneSetInsert(&zones->zoneSet, z);
    };
    add(rockDef, -1500, 0);
    add(fernDef, 0, 1500);
    // The radius is set by hand on the cached model info. Rock gets one and counts as an obstacle;
    // fern gets 0 and must not appear.
    ZnModelInfoGet(&zones->models, rock.c_str())->obstacleRadius = 8;
    ZnModelInfoGet(&zones->models, fern.c_str())->obstacleRadius = 0;
    Array<ZnExportRecord> obstacles(64);
    // The same level 1 export that the conversion is expected to use, taken here as the reference
    // for the object count.
    ZnExport(zones, 1, true, &obstacles);
    ASSERT_GT(obstacles.Count(), 0u);

    u32 ok = 0;
    const MapTestChunk out = Bloat(props, &ok, Source(), zones, rect);
    ASSERT_EQ(ok, 1u);
    SightComponent* s = StImport(rect, rect, u32(out.size()), out.data());
    ASSERT_NE(s, nullptr);
    // One object for each exported obstacle, and one for the single prop.
    ASSERT_EQ(s->data->objects.Count(), obstacles.Count() + 1);
    u32 withId = 0;
    for (const SightObject& o : s->data->objects) {
        if (o.id == 0x55)
            ++withId;
        else
            EXPECT_EQ(o.id, ST_NO_ID);
    }
    EXPECT_EQ(withId, 1u);
    // A vertical line through the first obstacle meets it.
    const ZnExportRecord& g = obstacles[0];
    // Height grows towards negative z here, so the point above has the smaller z. The rock fills 4
    // units up from its position, well within the 100 of the line.
    const float above[3] = {g.position[0], g.position[1], g.position[2] - 50},
                below[3] = {g.position[0], g.position[1], g.position[2] + 50};
    float f = 0.0f;
    EXPECT_EQ(StQueryLine(s, above, below, 0, &f, 0.0f), 1u);
    StDestroy(s);
    ZnDestroy(zones);
}

// Where the segment p -> q first enters the box in the placement's own space, by slabs in double
// precision; a start inside is no block, as for the plain test.
bool BruteForce(const float (*rows)[4], const std::array<float, 3>& lo, const std::array<float, 3>& hi,
                const float* p, const float* q, double* t) {
    // Inverse of the 3 x 3 part by cofactors.
    double m[3][3];
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) m[r][c] = rows[r][c];
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    double inv[3][3];
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) {
            // Taking the row and column indices in a cycle gives the cofactor its sign without a
            // separate factor. For r = 0, c = 1 this is (m21 m02 - m22 m01) / det, already
            // transposed.
            const u32 r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    double a[3], b[3];
    for (u32 r = 0; r < 3; ++r) {
        a[r] = b[r] = 0;
        for (u32 c = 0; c < 3; ++c) {
            // Column 3 holds the placement's position, which is subtracted before the inverse is
            // applied. The mapping is affine, so a fraction along the line means the same in both
            // spaces.
            a[r] += inv[r][c] * (p[c] - rows[c][3]);
            b[r] += inv[r][c] * (q[c] - rows[c][3]);
        }
    }
    bool inside = true;
    double enter = 0.0, exit = 1.0;
    for (u32 i = 0; i < 3; ++i) {
        inside = inside && a[i] >= lo[i] && a[i] <= hi[i];
        const double d = b[i] - a[i];
        // The line runs parallel to this pair of faces. It either misses the box outright or is
        // not limited on this axis, and the division below must not be reached.
        if (d == 0.0) {
            if (a[i] < lo[i] || a[i] > hi[i]) return false;
            continue;
        }
        double t0 = (lo[i] - a[i]) / d, t1 = (hi[i] - a[i]) / d;
        // A line running towards smaller values meets the upper face first.
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        exit = std::min(exit, t1);
    }
    // The box is met only if the latest entry comes no later than the earliest exit.
    if (inside || enter > exit) return false;
    *t = enter;
    return true;
}

TEST_F(StBuildTest, RoundTripAgreesWithBruteForce) {
    const std::array<float, 3> lo[3] = {{-5, -5, 0}, {-20, -3, 0}, {-40, -40, -10}};
    const std::array<float, 3> hi[3] = {{5, 5, 20}, {20, 3, 8}, {40, 40, 30}};
    std::vector<std::u16string> models;
    // The three boxes differ in shape and size, from 10 units across to 80, so instances end up at
    // various depths of the tree.
    for (u32 i = 0; i < 3; ++i)
        models.push_back(Model("m" + std::to_string(i) + ".mdl", {sttest::Box(lo[i], hi[i])}));
    names = MapTestNames(models);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    PropsTestClientSpec spec;
    for (int i = 0; i < 200; ++i) {
        PropsTestPlacement p;
        p.name = u32(i % 3);
        // Centres stay between 20 and 1004. The largest box can still reach over the map's edge,
        // which the tree has to cope with.
        p.position = {20 + 984 * unit(rng), 20 + 984 * unit(rng), 10 * unit(rng)};
        const float angle = 6.2831853f * unit(rng);
        // A unit vector in the ground plane, so props turn about the vertical axis only.
        p.forward = {std::sin(angle), std::cos(angle), 0};
        p.scale = 0.5f + 1.5f * unit(rng);
        spec.placements.push_back(p);
    }
    Load(spec, 1);
    SightComponent* sight = Rebuild();
    ASSERT_NE(sight, nullptr);

    Array<PropSightExport> placed(256);
    // The placements are read back from the props, so that the reference works with what was
    // loaded and not with the values first written to the spec.
    PropsExportForSight(props, &placed);
    ASSERT_EQ(placed.Count(), 200u);
    std::vector<std::array<float[4], 3>> rows(200);
    // 99 stands for no match; the assertion in the loop catches a file name that fits none of the
    // three models.
    std::vector<u32> model(200, 99);
    for (u32 i = 0; i < 200; ++i) {
        ModelBuildFrameMatrix(placed[i].position, placed[i].forward, placed[i].up, placed[i].scale,
                              rows[i][0], rows[i][1], rows[i][2]);
        for (u32 k = 0; k < 3; ++k)
            if (models[k] == placed[i].modelFileName) model[i] = k;
        ASSERT_LT(model[i], 3u);
    }

    u32 blocked = 0;
    for (int n = 0; n < 10000; ++n) {
        const float a[3] = {1024 * unit(rng), 1024 * unit(rng), 40 * unit(rng) - 5};
        // Long enough that the rows' own rounding stays well below the tolerance.
        const float heading = 6.2831853f * unit(rng), length = 100 + 300 * unit(rng);
        const float b[3] = {a[0] + length * std::cos(heading), a[1] + length * std::sin(heading),
                            40 * unit(rng) - 5};
        // 1.0 is the end of the line, which is also what the query must report when nothing blocks
        // it.
        double best = 1.0;
        bool hit = false;
        for (u32 i = 0; i < 200; ++i) {
            const float(*r)[4] = rows[i].data();
            double t = 1.0;
            if (BruteForce(r, lo[model[i]], hi[model[i]], a, b, &t)) {
                hit = true;
                // Each instance is tried and the nearest entry kept. The query must find the same
                // one although it visits only part of the tree.
                best = std::min(best, t);
            }
        }
        float f = -1.0f;
        const u32 got = StQueryLine(sight, a, b, 0, &f, 0.0f);
        ASSERT_EQ(got, hit ? 1u : 0u) << n;
        ASSERT_NEAR(f, hit ? best : 1.0, 1e-5) << n;
        blocked += got;
    }
    // Guards the test itself: if nearly all lines were blocked, or nearly none, agreement between
    // the two methods would prove little.
    EXPECT_GT(blocked, 500u);
    EXPECT_LT(blocked, 9500u);
    StDestroy(sight);
}

}  // namespace
