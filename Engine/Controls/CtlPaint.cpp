/*
 * Builds a material of the given colour, adds it to the frame as one quad over the rectangle, then
 * closes its own handle to the material.
 */
#include "Engine/Controls/CtlPaint.h"

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrBuild.h"

namespace {
constexpr u32 COLOR_MATERIAL_FLAGS = 992;
}  // namespace

void CtlPaintFlat(u32 frame, const FrameRect* rect, u32 color, u32 layer, HandleRecord** modelOut) {
    HandleRecord* material = GrBuildColorMaterial(color, COLOR_MATERIAL_FLAGS, 0);
    const float size[2] = {1, 1};
    const float origin[2] = {0, 0};
    FrameAddQuad(frame, rect, material, size, origin, layer, modelOut);
    HandleClose(material);
}
