// Builders of simple geometry and plain colours for callers without model files: boxes,
// cylinders, discs and rectangles as geosets or one-part models, and one-colour textures and
// materials. Everything returned is an ordinary handle the caller owns and closes; each creation
// must run on the interactive thread.
#pragma once
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrFvf.h"

// Position, normal and one texture pair: 32 bytes per vertex.
inline constexpr u32 GR_BUILD_FORMAT = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEX0;
inline constexpr u32 GR_BUILD_BOX_VERTICES = 26;
inline constexpr u32 GR_BUILD_BOX_INDICES = 48;
// Fewer segments close no volume.
inline constexpr u32 GR_BUILD_MIN_SEGMENTS = 3;

// An axis-aligned box; a maximum below the minimum on any axis is a failed check (equal is allowed).
HandleRecord* GrBuildBoxGeoset(const float minimum[3], const float maximum[3]);
// A closed cylinder about centre (x, y) between heights[0] and heights[1]: 4n + 6 vertices, 12n
// indices; n below 3 is a failed check.
HandleRecord* GrBuildRoundGeoset(const float centre[2], const float heights[2], float radius, u32 segments);
// The same as a one-part model drawn with the material (not checked here).
HandleRecord* GrBuildRoundModel(const float centre[2], const float heights[2], float radius, u32 segments,
                                HandleRecord* material);
// A flat disc facing -z: n + 1 vertices, 3n indices. Texture mode 1 maps it into the unit square,
// any other mode spans (-1, -1) to (1, 1). The material must resolve (a failed check otherwise).
HandleRecord* GrBuildDiscModel(const float centre[3], u32 segments, float radius, u32 textureMode,
                               HandleRecord* material);
// A one-part model of the vertices (GR_BUILD_FORMAT) and indices; the material must resolve.
HandleRecord* GrBuildModelFromVertices(u32 vertexCount, const float* vertices, u32 indexCount, const u16* indices,
                                       HandleRecord* material);
// The rectangle (x0, y0, x1, y1) at depth z facing -z: 4 vertices, 6 indices. Texture mode 1 gives
// the unit square (v down), any other mode (-1, -1) to (1, 1).
HandleRecord* GrBuildQuadGeoset(const float rect[4], u32 textureMode, float z);
// The same as a one-part model drawn with the material (not checked here).
HandleRecord* GrBuildQuadModel(const float rect[4], u32 textureMode, float z, HandleRecord* material);

// A 4 x 4 texture (three levels) of one colour (0xAARRGGBB), block-compressed: DXT1 when the alpha
// is 0 (wholly transparent) or 255, else DXT5.
HandleRecord* GrBuildColorTexture(u32 color, u32 textureFlags);
HandleRecord* GrBuildColorTextureDefault(u32 color);
// Six faces of that texture.
HandleRecord* GrBuildColorTextureCube(u32 color, u32 textureFlags);
// One layer of the colour texture, opaque when the alpha is 255, else blended.
HandleRecord* GrBuildColorMaterial(u32 color, u32 materialFlags, u32 textureFlags);
HandleRecord* GrBuildColorMaterialDefault(u32 color);

// ---- Tests ----------------------------------------------------------------------------------------
struct GrColorMaterialSeen {
    u32 built;  // materials built so far
    u32 live;   // materials of any kind not yet freed
    u32 color;  // of the last one built
    u32 flags;
    u32 textureFlags;
};
const GrColorMaterialSeen* GrGetColorMaterialSeenForTest();
