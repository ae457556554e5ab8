// The overlays' plain colour materials.
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Game/Hud/GmHudInternal.h"

namespace {
// Builds materials from a single plain-colour texture and puts them on image controls at unit
// scale and zero offset.
constexpr u32 STAGE_FLAGS = 18;
constexpr u32 MATERIAL_FLAGS = 992;
}  // namespace

// The caller owns the returned reference and must close it; null means the texture could not be
// built.
HandleRecord* GmHudColourMaterial(u32 colour, u32 blend) {
    HandleRecord* texture = GrBuildColorTextureDefault(colour);
    if (!texture) return nullptr;
    HandleRecord* material =
        GrMaterialCreate(1, &texture, &blend, &STAGE_FLAGS, nullptr, nullptr, MATERIAL_FLAGS, 0);
    // Closed whether or not the material was made.
    HandleClose(texture);
    return material;
}

void GmHudSetPicture(u32 frame, HandleRecord* material) {
    static constexpr float SCALE[2] = {1, 1}, OFFSET[2] = {0, 0}, NATURAL[2] = {0, 0};
    CtlImgSetImage(frame, material, SCALE, OFFSET, NATURAL);
}
