// Render models of the compass components.
#include "Game/Compass/CompassGr.h"

#include <cmath>

#include "Base/rtl/File.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"

namespace {
// Wraps the engine's texture, material, model and transform calls for the compass. A file id
// becomes a texture, the texture a one-stage material, and the material a quad, which is then
// placed on the frame or given a texture transform. A file whose texture does not load ends as a
// null material.
constexpr u32 kLayer = 6;
}

HandleRecord* CompassTextureOfFile(u32 file, u32 textureFlags) {
    char16_t name[32] = {};
    FileIdToName(file, name);
    return GrTextureCreateFromFile(name, textureFlags);
}

HandleRecord* CompassMaterial(HandleRecord* texture, u32 op, u32 stageFlags, u32 materialFlags, u32 sort) {
    return GrMaterialCreate(1, &texture, &op, &stageFlags, nullptr, nullptr, materialFlags, sort);
}

HandleRecord* CompassFileMaterial(u32 file, u32 op, u32 stageFlags, u32 materialFlags, u32 sort) {
    HandleRecord* texture = CompassTextureOfFile(file, 0);
    HandleRecord* material = texture ? CompassMaterial(texture, op, stageFlags, materialFlags, sort) : nullptr;
    // The texture handle is closed on both paths, so the caller is left with the material alone.
    HandleCloseSafe(texture);
    return material;
}

HandleRecord* CompassQuadModel(float x0, float y0, float x1, float y1, HandleRecord* material, u32 textureMode) {
    const float rect[4] = {x0, y0, x1, y1};
    HandleRecord* model = GrBuildQuadModel(rect, textureMode, 0, material);
    if (model) GrModelSetLayer(model, kLayer);
    return model;
}

void CompassPlaceModel(HandleRecord* model, float x, float y, float s, float angle) {
    const float c = std::cos(angle) * s, n = std::sin(angle) * s;
    // For s = 2 and angle 0 this puts the quad corner (1, 1) at (x + 2, y + 2).
    GrMatrixRecord m = {{c, n, 0, x, -n, c, 0, y, 0, 0, s, 0}, 0};
    if (angle != 0) m.flags |= GR_MATRIX_ROTATION;
    if (s != 1) m.flags |= GR_MATRIX_SCALE;
    GrModelSetTransform(model, 0, m);
}

void CompassSetTexScale(HandleRecord* model, u32 stage, float su, float sv, float tu, float tv) {
    const CompassTexRows rows = {{{su, 0, 0, tu}, {0, sv, 0, tv}, {0, 0, 1, 0}}};
    CompassSetTexRows(model, stage, rows);
}

void CompassSetTexRows(HandleRecord* model, u32 stage, const CompassTexRows& rows) {
    GrMatrixRecord m{};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) m.m[r * 4 + k] = rows.m[r][k];
    m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_UNEVEN_SCALE;
    // GrModelSetTexTransform is passed no matrix, so the push has to come before it.
    GrTransPushMatrixRecord(GR_TRANS_TEXTURE, m);
    GrModelSetTexTransform(model, stage);
}
