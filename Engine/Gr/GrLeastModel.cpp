// Least forms of the render-model services: plain-colour materials. The
// render-model step replaces these bodies.
#include "Engine/Gr/GrLeast.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrMaterial.h"

namespace {

GrColorMaterialSeen s_seen;

}  // namespace

HandleRecord* GrBuildColorMaterial(u32 color, u32 flags, u32 sort) {
    ++s_seen.built;
    s_seen.color = color;
    s_seen.flags = flags;
    s_seen.sort = sort;
    HandleRecord* texture = GrBuildColorTexture(color, 4, 4);
    const u32 op = (color >> 24) == 0xFF ? 0 : 7;
    HandleRecord* material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, flags, sort);
    HandleClose(texture);
    return material;
}

const GrColorMaterialSeen* GrGetColorMaterialSeenForTest() {
    static const bool counting = (GrMaterialCountInto(&s_seen.live), true);
    (void)counting;
    return &s_seen;
}
