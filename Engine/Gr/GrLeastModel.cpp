// Least forms of the render-model services: plain-colour materials. The
// render-model step replaces these bodies.
#include "Engine/Gr/GrLeast.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"

#include <cmath>
#include <vector>

namespace {

GrColorMaterialSeen s_seen;

}  // namespace

HandleRecord* GrBuildColorMaterial(u32 color, u32 flags, u32 sort) {
    ++s_seen.built;
    s_seen.color = color;
    s_seen.flags = flags;
    s_seen.sort = sort;
    HandleRecord* texture = GrBuildColorTexture(color, 4, 4);
    // A fully opaque colour, whose top byte is 0xFF, gets op 0, and any lower alpha gets op 7:
    // 0xFF336699 gives 0, 0x80336699 gives 7.
    const u32 op = (color >> 24) == 0xFF ? 0 : 7;
    HandleRecord* material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, flags, sort);
    // The texture handle made here is closed once the material is built, so the caller has just
    // the material to close.
    HandleClose(texture);
    return material;
}

HandleRecord* GrBuildColorMaterialDefault(u32 color, u32 flags, u32 sort) {
    return GrBuildColorMaterial(color, flags, sort);
}

HandleRecord* GrBuildRoundModel(const float centre[2], const float heights[2], float radius, u32 segments,
                                HandleRecord* material) {
    // A ring of quads between the two heights: enough to be seen where a model is missing.
    constexpr u32 MIN_SEGMENTS = 3, MAX_SEGMENTS = 64;
    // Clamped so that 0 becomes 3 and 100 becomes 64. At most 128 vertices result, which the u16
    // indices hold easily.
    const u32 n = segments < MIN_SEGMENTS ? MIN_SEGMENTS : segments > MAX_SEGMENTS ? MAX_SEGMENTS : segments;
    std::vector<float> vertices;
    std::vector<u16> indices;
    for (u32 i = 0; i < n; ++i) {
        const float a = 6.28318530718f * float(i) / float(n);
        for (u32 h = 0; h < 2; ++h) {
            vertices.push_back(centre[0] + radius * std::cos(a));
            vertices.push_back(centre[1] + radius * std::sin(a));
            vertices.push_back(heights[h]);
        }
        // Segment i owns vertex 2i at heights[0] and 2i+1 at heights[1]. The modulo closes the
        // ring: with n = 3 and i = 2, the quad joins vertices 4 and 5 to 0 and 1.
        const u16 a0 = u16(2 * i), a1 = u16(2 * i + 1), b0 = u16(2 * ((i + 1) % n)), b1 = u16(b0 + 1);
        indices.insert(indices.end(), {a0, b0, a1, a1, b0, b1});
    }
    HandleRecord* geoset = GrGeosetCreate(2 * n, GR_FVF_POSITION, vertices.data(), u32(indices.size()),
                                          indices.data(), 0);
    HandleRecord* model = GrModelCreate(1, &geoset);
    HandleClose(geoset);
    // A null material is allowed and leaves part 0 as GrModelCreate set it up.
    if (material) GrModelSetPartMaterial(model, 0, material);
    return model;
}

const GrColorMaterialSeen* GrGetColorMaterialSeenForTest() {
    // The static's initializer runs once, so the live counter is registered on the first call and
    // later calls just return the record.
    static const bool counting = (GrMaterialCountInto(&s_seen.live), true);
    (void)counting;
    return &s_seen;
}
