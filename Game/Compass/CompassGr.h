// The compass components' render models: archive textures, one-stage materials, placed quads and
// texture transforms. Every model lives in the compass frame's content coordinates.
#pragma once
#include "Base/rtl/Handle.h"
#include "Game/Compass/CompassMap.h"

// The texture of an archive file id.
HandleRecord* CompassTextureOfFile(u32 file, u32 textureFlags);
// One stage of a texture; the texture handle stays the caller's.
HandleRecord* CompassMaterial(HandleRecord* texture, u32 op, u32 stageFlags, u32 materialFlags, u32 sort);
// One stage of an archive file.
HandleRecord* CompassFileMaterial(u32 file, u32 op, u32 stageFlags, u32 materialFlags, u32 sort);
// The quad (x0, y0)-(x1, y1) with the unit square's texture coordinates (texture mode 1) or
// (-1, -1)-(1, 1) (mode 0), drawn with the material (kept by the model; the caller keeps its handle),
// renderer layer 6.
HandleRecord* CompassQuadModel(float x0, float y0, float x1, float y1, HandleRecord* material, u32 textureMode = 1);
// Transform 0: translate (x, y), uniform scale s, then a turn by `angle` about (0, 0, -1).
void CompassPlaceModel(HandleRecord* model, float x, float y, float s, float angle = 0);
// Texture transform of a stage: u' = su u + tu, v' = sv v + tv.
void CompassSetTexScale(HandleRecord* model, u32 stage, float su, float sv, float tu, float tv);
// Texture transform of a stage from its three rows.
void CompassSetTexRows(HandleRecord* model, u32 stage, const CompassTexRows& rows);
