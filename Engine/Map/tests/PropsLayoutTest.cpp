// The props chunk and the model outline entry byte for byte, from hand-laid bytes rather than the
// test writers, so that a field mistyped alike on both sides of a round trip still shows.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Map/tests/support/PropsTestFixture.h"

namespace {

using Bytes = std::vector<u8>;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Placement of model name 1 at (100.5, 200, -3), up (0.5, 0.25, -1), forward (1, 2, 4), scale 1.5,
// radius 30, flags 0x21 and two points (1, 2), (3, 4).
const Bytes PLACEMENT = {
    0x01, 0x00,                                      // 0: name index
    0x00, 0x00, 0xC9, 0x42, 0x00, 0x00, 0x48, 0x43,  // 2: x 100.5, y 200
    0x00, 0x00, 0x40, 0xC0,                          //    z -3
    0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E,  // 14: up 0.5, 0.25
    0x00, 0x00, 0x80, 0xBF,                          //     -1
    0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40,  // 26: forward 1, 2
    0x00, 0x00, 0x80, 0x40,                          //     4
    0x00, 0x00, 0xC0, 0x3F,                          // 38: scale 1.5
    0x00, 0x00, 0xF0, 0x41,                          // 42: radius 30
    0x21,                                            // 46: flags
    0x02,                                            // 47: point count
};
const Bytes PLACEMENT_POINTS = {
    0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40,  // (1, 2)
    0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x80, 0x40,  // (3, 4)
};

class PropsLayoutTest : public PropsTestBase {};

TEST_F(PropsLayoutTest, APlacementIsFortyEightBytesAtTheStatedOffsets) {
    ASSERT_EQ(PLACEMENT.size(), size_t(PROPS_PLACEMENT_BYTES));
    const PropPlacement p = PropPlacementRead(PLACEMENT.data());
    EXPECT_EQ(p.name, 1u);
    const float position[3] = {100.5f, 200.0f, -3.0f}, up[3] = {0.5f, 0.25f, -1.0f}, forward[3] = {1, 2, 4};
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(p.position[k], position[k]) << k;
        EXPECT_EQ(p.up[k], up[k]) << k;
        EXPECT_EQ(p.forward[k], forward[k]) << k;
    }
    EXPECT_EQ(p.scale, 1.5f);
    EXPECT_EQ(p.radius, 30.0f);
    EXPECT_EQ(p.flags, 0x21u);
    EXPECT_EQ(p.pointCount, 2u);

    Bytes written(PROPS_PLACEMENT_BYTES, 0xEE);
    PropPlacementWrite(written.data(), p);
    EXPECT_EQ(written, PLACEMENT);
}

TEST_F(PropsLayoutTest, AHandLaidClientChunkImportsEverySubChunk) {
    const Bytes chunk = Cat({
        {0x92, 0x33, 0x58, 0x39, 0x12},              // magic, version 18
        {0x00, 0x42, 0x00, 0x00, 0x00, 0x01, 0x00},  // sub-chunk 0, 66 bytes, one placement
        PLACEMENT,
        PLACEMENT_POINTS,
        {0x01, 0x1C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},                    // sub-chunk 1, one segment
        {0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0xE0, 0x40, 0x00, 0x00, 0x80, 0xBF},  // 10, 7, -1
        {0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00},                          // plane 1, flags 0x0C
        {0x05, 0x00, 0x01, 0x00},                                                  // portal 5, target plane 1
        {0x02, 0x08, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // plane table
        {0x03, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},              // sub-chunk 3, one portal point
        {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x40},                    // (0.5, 2)
        {0x04, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x34, 0x12, 0x00, 0x00},  // id 0x1234 -> prop 0
        {0x06, 0x07, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00},  // prop 0 -> name 3
        {0xFF, 0x00, 0x00, 0x00, 0x00},
    });
    props = PropsImport(PROPS_TEST_RECT, u32(chunk.size()), chunk.data(), names.c_str(), 1);
    ASSERT_NE(props, nullptr);
    ASSERT_EQ(PropsGetCount(props), 1u);
    EXPECT_EQ(std::u16string(P(0)->file->name), u"rock.mdl");
    EXPECT_EQ(P(0)->position[0], 100.5f);
    EXPECT_EQ(P(0)->up[1], 0.25f);
    EXPECT_EQ(P(0)->forward[2], 4.0f);
    EXPECT_EQ(P(0)->scale, 1.5f);
    EXPECT_EQ(P(0)->flags, 0x21u | PROP_FLAG_HAS_ID);
    ASSERT_EQ(P(0)->pointCount, 2u);
    EXPECT_EQ(props->points[P(0)->pointStart + 1].x, 3.0f);
    EXPECT_EQ(props->points[P(0)->pointStart + 1].y, 4.0f);

    ASSERT_EQ(props->pathSegments.Count(), 1u);
    const PathSegment& s = props->pathSegments[0];
    EXPECT_EQ(s.x, 10.0f);
    EXPECT_EQ(s.y, 7.0f);
    EXPECT_EQ(s.z, -1.0f);
    EXPECT_EQ(s.plane, 1u);  // a plane the table holds
    EXPECT_EQ(s.flags, 0x0Cu);
    EXPECT_EQ(s.portal, 5u);
    EXPECT_EQ(s.target, 1u);
    EXPECT_EQ(props->planeTable.Count(), 2u);
    ASSERT_EQ(props->portalPoints.Count(), 2u);
    EXPECT_EQ(props->portalPoints[0], 0.5f);
    EXPECT_EQ(props->portalPoints[1], 2.0f);
    EXPECT_EQ(PropsFindById(props, 0x1234), 0u);
    ASSERT_NE(P(0)->texturePath, nullptr);
    EXPECT_EQ(std::u16string(P(0)->texturePath), u"tex.dds");
}

TEST_F(PropsLayoutTest, AHandLaidSourceChunkBloatsToTheStatedBytes) {
    fake.boundEntries[u"tree.mdl"] = {PropsBoundEntry(0, 40.0f)};
    const Bytes source = {
        0x92, 0x33, 0x58, 0x39, 0x12,                    // magic, version 18
        0x00, 0x01, 0x00,                                // sub-chunk 0 (bare id), one record
        0x00, 0x00,                                      // 0: name index 0
        0x00, 0x00, 0xC9, 0x42, 0x00, 0x00, 0x48, 0x43,  // 2: x 100.5, y 200
        0x00, 0x00, 0x40, 0xC0,                          //    z -3
        0x40, 0x00, 0x00,                                // 14: angle codes a 64, b 0, c 0
        0x80,                                            // 17: scale code 128
        0x21,                                            // 18: flags (0x01: no outline)
        0x02,                                            // 19: two points
        0xFD, 0xFF, 0x07, 0x00, 0x02, 0x00, 0xFF, 0xFF,  // (-3, 7), (2, -1)
        0x04, 0x01, 0x00, 0x46, 0x00, 0x00, 0x00,        // sub-chunk 4: id 70 -> prop 0
        0xFF,
    };
    // The client form, with the axes (offsets 26 to 49) left to a tolerance: they come from sin and cos.
    const Bytes want = Cat({
        {0x92, 0x33, 0x58, 0x39, 0x11},              // version 17
        {0x00, 0x42, 0x00, 0x00, 0x00, 0x01, 0x00},  // 66 bytes, one placement
        {0x00, 0x00},                                // name index
        {0x00, 0x00, 0xC9, 0x42, 0x00, 0x00, 0x48, 0x43, 0x00, 0x00, 0x40, 0xC0},
        Bytes(24, 0),              // up, forward
        {0x00, 0x80, 0x80, 0x3F},  // scale 1.00390625
        {0x00, 0xA0, 0x20, 0x42},  // radius 40 x 1.00390625
        {0x21, 0x02},
        {0x00, 0x00, 0xC3, 0x42, 0x00, 0x00, 0x4F, 0x43},        // (97.5, 207)
        {0x00, 0x00, 0xCD, 0x42, 0x00, 0x00, 0x47, 0x43},        // (102.5, 199)
        {0x01, 0x34, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00},  // two ground segments
        {0x00, 0x00, 0xC3, 0x42, 0x00, 0x00, 0x4F, 0x43, 0x00, 0x00, 0x00, 0x00},
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x00, 0x00, 0xCD, 0x42, 0x00, 0x00, 0x47, 0x43, 0x00, 0x00, 0x00, 0x00},
        {0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // ends the chain
        {0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},                    // no planes
        {0x03, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},                    // no portal points
        {0x04, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x46, 0x00, 0x00, 0x00},
        {0xFF, 0x00, 0x00, 0x00, 0x00},
    });
    Array<u8> out(256);
    ASSERT_TRUE(PropsBloat(u32(source.size()), source.data(), names.c_str(), nullptr, &out));
    ASSERT_EQ(out.Count(), u32(want.size()));
    constexpr u32 AXES = 12 + 14, AXES_END = 12 + 38;
    for (u32 i = 0; i < want.size(); ++i)
        if (i < AXES || i >= AXES_END) {
            EXPECT_EQ(out[i], want[i]) << "byte " << i;
        }
    // Angle code a = 64 is a quarter turn: up (0, -1, 0), forward (0, 0, -1).
    const float up[3] = {0, -1, 0}, forward[3] = {0, 0, -1};
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_NEAR(LeReadF32(out.Data() + AXES + 4 * k), up[k], 1e-6f) << k;
        EXPECT_NEAR(LeReadF32(out.Data() + AXES + 12 + 4 * k), forward[k], 1e-6f) << k;
    }
}

// The model's collision reader hands each 16-byte entry on as four little-endian words.
ModelCollisionRecord EntryFromBytes(const Bytes& b) {
    ModelCollisionRecord r{};
    for (u32 w = 0; w < 4; ++w) r.words[w] = LeRead32(b.data() + 4 * w);
    return r;
}

TEST_F(PropsLayoutTest, AnOutlineEntryIsPlaneFlagsPortalTargetThenThreePositions) {
    fake.outlines[u"tree.mdl"] = {
        EntryFromBytes({0x02, 0x08, 0x05, 0x01,  // plane 2, flags 0x08, portal 5, target plane 1
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0x80, 0x40}),  // 0, 10, 4
        EntryFromBytes({0x02, 0x02, 0x00, 0x00,  // plane 2, ends the chain
                        0x00, 0x00, 0xA0, 0x41, 0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0x80,
                        0x40}),  // 20, 10, 4
    };
    // A bare placement of tree.mdl at the origin facing +y, scale 1.
    Bytes block(PROPS_PLACEMENT_BYTES, 0);
    const u8 up[4] = {0x00, 0x00, 0x80, 0xBF}, one[4] = {0x00, 0x00, 0x80, 0x3F};
    std::memcpy(block.data() + 22, up, 4);
    std::memcpy(block.data() + 30, one, 4);
    std::memcpy(block.data() + 38, one, 4);
    Array<PathSegment> segments(4);
    Array<u16> planes(4);
    Array<float> pairs(4);
    ASSERT_EQ(PropsBuildCollision(1, u32(block.size()), block.data(), names.c_str(), nullptr, &segments,
                                  &planes, &pairs),
              1u);
    ASSERT_EQ(segments.Count(), 2u);
    const struct {
        float x, y, z;
        u32 plane, flags, portal, target;
    } want[] = {{0, 10, 4, 2, 0x08 | 0x04, 5, 1}, {20, 10, 4, 2, 0x02, 0, 0}};
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(segments[i].x, want[i].x) << i;
        EXPECT_EQ(segments[i].y, want[i].y) << i;
        EXPECT_EQ(segments[i].z, want[i].z) << i;
        EXPECT_EQ(segments[i].plane, want[i].plane) << i;
        EXPECT_EQ(segments[i].flags, want[i].flags) << i;
        EXPECT_EQ(segments[i].portal, want[i].portal) << i;
        EXPECT_EQ(segments[i].target, want[i].target) << i;
    }
    const u16 table[3] = {0, 0, 0};
    ASSERT_EQ(planes.Count(), 3u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(planes[i], table[i]) << i;
}

}  // namespace
