// The diagnostic displays of a model: the colours and shapes they are made of, the display
// geometry kept with the model data, and the second render model an instance draws with them.
// Interactive thread only.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Model/ModelApi.h"

class CModelData;
class CModelInstance;

// Material view kinds.
enum : u32 {
    MDL_VIEW_NORMAL = 0,
    MDL_VIEW_MIP_LEVEL = 1,
    MDL_VIEW_COMPLEXITY = 2,
};

// Display kinds.
enum : u32 {
    MDL_DISPLAY_NONE = 0,
    MDL_DISPLAY_HULLS = 1,
    MDL_DISPLAY_SHAPES = 2,
    MDL_DISPLAY_SHAPES_HULLS = 3,
    MDL_DISPLAY_MARKERS = 4,
    MDL_DISPLAY_NORMALS = 5,
    MDL_DISPLAY_BONES = 6,
    MDL_DISPLAY_BOUND0 = 7,
    MDL_DISPLAY_BOUND1 = 8,
    MDL_DISPLAY_LIGHTS = 9,
    MDL_DISPLAY_SOUNDS = 10,
};

// The debug id of a diagnostic model: the file id with these bits.
inline constexpr u32 MDL_DIAG_DEBUG_ID = 0xD0000000;
// Position, normal and one texture pair: the hull solids' vertices.
inline constexpr u32 MDL_DIAG_HULL_FORMAT = 261;
inline constexpr u32 MDL_DIAG_HULL_FLOATS = 8;
// Position only: the shape and marker quads.
inline constexpr u32 MDL_DIAG_SHAPE_FORMAT = 1;
// Position, index word and colour: the bone-influence copies.
inline constexpr u32 MDL_DIAG_BONE_FORMAT = 11;
// The clipping is quadratic in the planes, and a hull's fanned vertices (at most n x (n + 3)) must
// stay within 16-bit indices.
inline constexpr u32 MDL_DIAG_HULL_PLANES_MAX = 128;
// A quad geoset of 16-bit indices holds this many quads.
inline constexpr u32 MDL_DIAG_QUADS_MAX = 16384;

// Material view colour of a model of n render parts (alpha 255): white to green, yellow, red.
u32 MdlTexComplexityColor(u32 parts);
// Part colour of a collision hull by its flags word.
u32 MdlTexHullColor(u32 flags);
// Vertex colour of a vertex whose section follows `count` bones; counts outside 1-4 give white.
u32 MdlTexBoneColor(u32 count);
// Heights (from, to) of the round model of a bound set (radius, a, b).
void MdlTexBoundHeights(const float* bound, float* heights);

enum : u32 {
    MDL_HULL_OK = 0,
    MDL_HULL_BAD_PLANE = 1,  // a normal not of unit length: the plane point misses its plane
    MDL_HULL_TOO_MANY = 2,
};
// The convex solid of count planes (normal x, y, z, distance; inside where dot + distance < 0):
// vertices of MDL_DIAG_HULL_FORMAT appended to *vertices and triangles to *indices. Planes that
// enclose nothing give no triangles; a refused hull appends nothing.
u32 MdlTexHullSolid(const float* planes, u32 count, std::vector<float>* vertices, std::vector<u16>* indices);

// One geoset's worth of position-only quads.
struct MdlDiagQuads {
    std::vector<float> vertices;  // x, y, z
    std::vector<u16> indices;
    u32 dropped = 0;  // quads beyond MDL_DIAG_QUADS_MAX
};
// The walk over the shape records of the collision stream: the marker squares and strips (kind 4:
// segments of kind byte 0, other segments, points) and the upright quads (kinds 2 and 3: kind byte
// 0, other). Returns false when a segment had nothing to run to (the walk stopped there).
bool MdlTexShapeWalk(const ModelCollisionRecord* records, u32 count, MdlDiagQuads markers[3],
                     MdlDiagQuads shapes[2]);

// Two vertices per normal line in one geoset of 16-bit indices.
inline constexpr u32 MDL_DIAG_LINES_MAX = 32768;
inline constexpr float MDL_DIAG_LINE_LENGTH = 4.0f;

// A copy of one mesh record's geometry for a display (vertices in the format given).
struct MdlDiagMesh {
    u32 format = 0;
    u32 vertexCount = 0;
    std::vector<u8> vertices;
    std::vector<u16> indices;
    u32 dropped = 0;  // lines beyond MDL_DIAG_LINES_MAX
};
// Lines from each vertex to vertex + 4 x each direction it carries (normal, tangent, binormal, or
// the three packed ones), as degenerate triangles (a, b, b): the renderer draws triangle lists only.
// The lines keep the vertex's index word so that they follow its bones. False without positions.
bool MdlTexNormalLines(const u8* meshRecord, MdlDiagMesh* out);
// The mesh's triangles over vertices of MDL_DIAG_BONE_FORMAT coloured by the bone count of their
// section. False without positions.
bool MdlTexBoneCopy(const u8* meshRecord, MdlDiagMesh* out);

// The display geometry of one model file, made on first use and released with the record.
struct ModelDiagGeometry {
    bool hullsMade = false;
    std::vector<HGrGeoset> hulls;
    std::vector<u32> hullColors;
    bool shapesMade = false;
    HGrGeoset shapes[2] = {};
    HGrGeoset markers[3] = {};
    bool meshesMade = false;
    std::vector<HGrGeoset> normals;     // per mesh; null where it has no positions
    std::vector<HGrGeoset> boneColors;  // per mesh
};
// Closes the display geometry of the model data.
void MdlTexDiagRelease(CModelData* data);

// The instance side (the API's handle-checked functions call these); each answers 0 for a kind it
// does not know.
u32 MdlTexSetDebugMaterial(CModelInstance* inst, u32 kind);
u32 MdlTexSetDebugDisplay(CModelInstance* inst, u32 kind);
