// Model vertex formats: the code a mesh gets, its renderer code, component offsets, interleaving
// and the texture coordinate comparison of combining.
#include <gtest/gtest.h>

#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlFvf.h"

namespace {

// Checks the pure functions behind vertex formats with hand-worked tables and small buffers,
// without a device or a model file. A format code decides which components a vertex holds, so the
// expected offsets and strides are sums of the components present: 12 bytes for each vector, 4 for
// the bone index and 8 for each texture set. Interleaving and comparison take the code together
// with its stride, which the tests get from the renderer's own function so that both sides agree
// on the layout.
TEST(MdlFvfTest, MakeAndConvert) {
    struct Case {
        const char* name;
        bool second, third, bone;
        u32 texSets, groups;
        u32 model, renderer, stride;
    };
    // The two code forms keep their flags in different bits. Texture sets start at bit 4 in the
    // model code and at bit 8 in the renderer code, and the two extra vector sets move from bits
    // 12 and 13 to bits 4 and 5, so 0x3015 becomes 0x0135.
    const Case cases[] = {
        {"one texture set", false, false, false, 1, 1, 0x0015, 0x0105, 32},
        {"two groups add the bone index", false, false, false, 1, 2, 0x0017, 0x0107, 36},
        {"bone flag", false, false, true, 1, 0, 0x0017, 0x0107, 36},
        {"both vector sets", true, true, false, 1, 1, 0x3015, 0x0135, 56},
        {"eight texture sets", false, false, false, 8, 1, 0x0FF5, 0xFF05, 88},
        {"no texture set", false, false, false, 0, 0, 0x0005, 0x0005, 24},
    };
    for (const Case& c : cases) {
        u32 stride = 0;
        EXPECT_EQ(MdlFvfMake(true, c.second, c.third, c.bone, c.texSets, c.groups, &stride), c.model) << c.name;
        EXPECT_EQ(MdlFvfToRenderer(c.model), c.renderer) << c.name;
        EXPECT_EQ(stride, c.stride) << c.name;
    }
}

TEST(MdlFvfTest, ComponentOffsets) {
    EXPECT_EQ(MdlFvfOffset(0x0105, GR_FVF_TEX0), 24u);
    EXPECT_EQ(MdlFvfOffset(0x0107, GR_FVF_NORMAL), 16u);
    const u32 both = 0x0135;
    EXPECT_EQ(MdlFvfOffset(both, GR_FVF_POSITION), 0u);
    EXPECT_EQ(MdlFvfOffset(both, GR_FVF_NORMAL), 12u);
    EXPECT_EQ(MdlFvfOffset(both, GR_FVF_TANGENT), 24u);
    EXPECT_EQ(MdlFvfOffset(both, GR_FVF_BINORMAL), 36u);
    EXPECT_EQ(MdlFvfOffset(both, GR_FVF_TEX0), 48u);
}

TEST(MdlFvfTest, InterleaveFillsEachComponentAndBoneRuns) {
    const u32 code = 0x0337;  // position, bone, normal, both vector sets, two texture sets
    const u32 stride = GrFvfGetStride(code);
    ASSERT_EQ(stride, 12u + 4 + 12 + 24 + 16);
    const u32 n = 3;
    std::vector<float> pos, nrm, s2, s3, t0, t1;
    for (u32 v = 0; v < n; ++v) {
        for (u32 i = 0; i < 3; ++i) {
            // Each value encodes its source array, vertex and component, so a mixed-up stream or
            // index shows in the number: 412 is the third set, vertex 1, component 2.
            pos.push_back(float(100 + 10 * v + i));
            nrm.push_back(float(200 + 10 * v + i));
            s2.push_back(float(300 + 10 * v + i));
            s3.push_back(float(400 + 10 * v + i));
        }
        for (u32 i = 0; i < 2; ++i) {
            t0.push_back(float(500 + 10 * v + i));
            t1.push_back(float(600 + 10 * v + i));
        }
    }
    const float* sets[] = {t0.data(), t1.data()};
    const u16 runs[] = {1, 5};  // the second run is cut at the last vertex
    MdlFvfSources src;
    src.positions = pos.data();
    src.normals = nrm.data();
    src.secondSet = s2.data();
    src.thirdSet = s3.data();
    src.texSets = sets;
    src.groups = 2;
    src.groupCounts = runs;
    // The extra byte at the end is a guard that shows a write past n * stride.
    std::vector<u8> out(n * stride + 1, 0xEE);
    MdlFvfInterleave(out.data(), code, stride, n, src);
    for (u32 v = 0; v < n; ++v) {
        const u8* p = out.data() + v * stride;
        EXPECT_EQ(LeReadF32(p + 0), float(100 + 10 * v));
        // Run lengths 1 and 5 give vertex 0 to bone 0 and the rest to bone 1.
        EXPECT_EQ(LeRead32(p + 12), v == 0 ? 0u : 1u);
        EXPECT_EQ(LeReadF32(p + 16 + 8), float(202 + 10 * v));
        EXPECT_EQ(LeReadF32(p + 28), float(300 + 10 * v));
        EXPECT_EQ(LeReadF32(p + 40), float(400 + 10 * v));
        EXPECT_EQ(LeReadF32(p + 52), float(500 + 10 * v));
        EXPECT_EQ(LeReadF32(p + 60 + 4), float(601 + 10 * v));
    }
    EXPECT_EQ(out.back(), 0xEE);  // nothing past the vertices
}

TEST(MdlFvfTest, TexCoordsCompareWithinOneIn256) {
    const u32 code = 0x0205 | 0x0100;  // two sets: the second is compared too
    const u32 stride = GrFvfGetStride(code);
    struct Case {
        float a, b;
        bool equal;
    };
    const Case cases[] = {{0.5f, 0.503f, true}, {0.5f, 0.51f, false}, {0.5f, 0.49f, false}, {-1.0f, -1.0f, true}};
    for (const Case& c : cases)
        for (u32 slot = 0; slot < 4; ++slot) {
            // Both buffers start zeroed, so the slot under test is the only difference between
            // them.
            std::vector<u8> a(stride), b(stride);
            LeWriteF32(a.data() + 24 + 4 * slot, c.a);
            LeWriteF32(b.data() + 24 + 4 * slot, c.b);
            EXPECT_EQ(MdlFvfTexCoordsEqual(code, stride, a.data(), b.data()), c.equal) << c.a << " " << c.b << " " << slot;
        }
}

}  // namespace
