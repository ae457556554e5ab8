// Shader constants through their shadows on the recording device, and the matrix operations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Dx/Dx9Draw.h"
#include "Engine/Dx/tests/Dx9RecordFixture.h"

namespace {

using namespace IDx9;
namespace Core = Dx9TestCore;

// (name, first register, count) of each call since the last clear.
struct Sent {
    std::string name;
    u64 first, count;
    bool operator==(const Sent&) const = default;
};
std::vector<Sent> Calls() {
    std::vector<Sent> out;
    for (u32 i = 0; i < GxRecordLogCount(); ++i) {
        const GxCall& c = GxRecordLogAt(i);
        out.push_back({c.name, c.args[0], c.args[2]});
    }
    GxRecordClearLog();
    return out;
}

class Dx9DrawConstTest : public Dx9RecordFixture {};

const char* const VS = "SetVertexShaderConstantF";
const char* const PS = "SetPixelShaderConstantF";

TEST_F(Dx9DrawConstTest, VertexShadowComparesBitsAndPixelShadowComparesNumbers) {
    Dx9Device* d = Create();
    const float negZero[4] = {-0.0f, 1, 2, 3}, zero[4] = {0.0f, 1, 2, 3};
    DxSetVertexConstant(d, 4, negZero);
    DxSetVertexConstant(d, 4, negZero);
    DxSetVertexConstant(d, 4, zero);  // equal as numbers, not as bits
    DxSetPixelConstant(d, 2, negZero);
    DxSetPixelConstant(d, 2, zero);
    EXPECT_EQ(Calls(), (std::vector<Sent>{{VS, 4, 1}, {VS, 4, 1}, {PS, 2, 1}}));
    const float nan[4] = {NAN, 0, 0, 0};
    DxSetPixelConstant(d, 3, nan);
    DxSetPixelConstant(d, 3, nan);  // never equal to itself
    EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(Dx9DrawConstTest, RegistersBeyondTheShadowsGoEveryTime) {
    Dx9Device* d = Create();
    const float v[4] = {1, 2, 3, 4};
    struct Case {
        bool pixel;
        u32 reg;
        size_t sent;  // of two equal calls
    };
    for (const Case c : {Case{false, 52, 1}, {false, 53, 2}, {false, 60, 2}, {true, 7, 1}, {true, 8, 2}}) {
        for (u32 k = 0; k < 2; ++k) c.pixel ? DxSetPixelConstant(d, c.reg, v) : DxSetVertexConstant(d, c.reg, v);
        EXPECT_EQ(Calls().size(), c.sent) << c.pixel << " " << c.reg;
    }
}

TEST_F(Dx9DrawConstTest, BlocksGoWholeWhenOneRegisterDiffers) {
    Dx9Device* d = Create();
    float block[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    DxSetVertexConstants(d, 10 | 3 << 16, block);
    DxSetVertexConstants(d, 10 | 3 << 16, block);
    block[9] = -1;  // the third register only
    DxSetVertexConstants(d, 10 | 3 << 16, block);
    EXPECT_EQ(Calls(), (std::vector<Sent>{{VS, 10, 3}, {VS, 10, 3}}));
    DxSetVertexConstant(d, 12, &block[8]);  // the block filled the shadow
    EXPECT_TRUE(Calls().empty());
    // Reaching past the shadow, or starting beyond it: sent every time.
    DxSetVertexConstants(d, 51 | 3 << 16, block);
    DxSetVertexConstants(d, 51 | 3 << 16, block);
    DxSetVertexConstants(d, 53 | 2 << 16, block);
    DxSetVertexConstants(d, 53 | 2 << 16, block);
    EXPECT_EQ(Calls(), (std::vector<Sent>{{VS, 51, 3}, {VS, 51, 3}, {VS, 53, 2}, {VS, 53, 2}}));
    DxSetVertexConstant(d, 52, &block[4]);  // the shadowed part was kept
    EXPECT_TRUE(Calls().empty());
}

void ExpectNear(const float* got, const float* want, const char* what) {
    for (u32 i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << what << " " << i;
}

TEST(DxMatTest, ProductTransposeAndInverse) {
    const float a[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1};  // scale, then move
    const float b[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // quarter turn about z
    float ab[16];
    DxMatMultiply(ab, a, b);
    const float abWant[16] = {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, -2, 1, 3, 1};
    ExpectNear(ab, abWant, "a.b");
    float t[16];
    DxMatTranspose(t, a);
    EXPECT_EQ(t[3], 1.0f);
    EXPECT_EQ(t[12], 0.0f);
    float inv[16], id[16];
    DxMatInvert(inv, ab);
    DxMatMultiply(id, ab, inv);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ExpectNear(id, identity, "ab.inverse");
    // A mirror has a negative determinant and still an inverse.
    const float mirror[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    DxMatInvert(inv, mirror);
    ExpectNear(inv, mirror, "mirror");
    const float flat[16] = {1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1};  // determinant 1e-9
    DxMatInvert(inv, flat);
    const float zero[16] = {};
    ExpectNear(inv, zero, "singular");
}

TEST(DxMatTest, ObliqueProjectionClipsAtThePlane) {
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};  // the world 5 ahead
    const float proj[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0};
    const float plane[4] = {0, 1, 0, -2};  // y = 2, above it inside
    float out[16], viewOut[16];
    DxMatObliqueProjection(out, view, proj, plane);
    for (u32 i = 0; i < 16; ++i) {
        if (i % 4 == 2) continue;  // only the depth column changes
        EXPECT_EQ(out[i], proj[i]) << i;
    }
    DxMatMultiply(viewOut, view, out);
    struct Case {
        float point[4];
        float z;  // sign of clip-space z: 0 on the plane
    };
    for (const Case& c : {Case{{3, 2, 7, 1}, 0}, Case{{-1, 2, 0, 1}, 0}, Case{{0, 3, 1, 1}, 1}, Case{{0, 1, 1, 1}, -1}}) {
        float z = 0;
        for (u32 k = 0; k < 4; ++k) z += c.point[k] * viewOut[4 * k + 2];
        if (c.z == 0) {
            EXPECT_NEAR(z, 0.0f, 1e-4) << c.point[0] << " " << c.point[1];
        } else {
            EXPECT_EQ(z > 0, c.z > 0) << c.point[0] << " " << c.point[1] << " " << z;
        }
    }
}

}  // namespace
