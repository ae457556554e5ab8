// The water's built-in programs and material image (generated), its texture slots, the disc's
// vertex and the generated texel rules; shared by the water, its tests and its benchmark.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Map/MapWater.h"

struct WaterBlob {
    const u8* bytes;
    u32 size;
};
// Pixel programs 1 and 2, then vertex programs 1 and 2.
enum : u32 {
    WATER_PROGRAM_PIXEL_ONE = 0,
    WATER_PROGRAM_PIXEL_TWO = 1,
    WATER_PROGRAM_VERTEX_ONE = 2,
    WATER_PROGRAM_VERTEX_TWO = 3,
    WATER_PROGRAM_COUNT = 4,
};
WaterBlob WaterProgramBytes(u32 which);
WaterBlob WaterImageBytes();

// The constants every water program names, in register order.
inline constexpr u32 WATER_CONSTANT_COUNT = 25;
inline constexpr const char* WATER_CONSTANT_NAMES[WATER_CONSTANT_COUNT] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "grWorldViewProjT3", "grWorldViewT0",
    "grWorldViewT1",     "grWorldViewT2",     "grZhot",            "grTexTrans0T0",     "grTexTrans0T1",
    "grTexTrans1T0",     "grTexTrans1T1",     "grTexTrans1T2",     "grTexTrans3T0",     "grTexTrans3T1",
    "grWorldT0",         "grWorldT1",         "grWorldT2",         "grCamera",          "waterFresnel",
    "waterPattern",      "waterAbsorption",   "grFogColor",        "grOne",             "waterSpecularColor",
};

// Texture transform slots of the model.
inline constexpr u32 WATER_SLOT_SURFACE = 0;
inline constexpr u32 WATER_SLOT_REFLECTION = 1;
inline constexpr u32 WATER_SLOT_PATTERN = 2;  // pattern or bump
inline constexpr u32 WATER_SLOT_GLINT = 3;

inline constexpr u32 WATER_CLEAR_DEPTH = 2;

// Vertex format 5: position and normal.
struct WaterVertex {
    float x, y, z;
    float nx, ny, nz;
};
static_assert(sizeof(WaterVertex) == 24);
void WaterDiscGeometry(float radius, std::vector<WaterVertex>* vertices, std::vector<u16>* indices);

// Drops model, materials and textures (level back to none); names and programs stay.
void WaterRelease(MapWater* water);

// Generated textures, every level of a full chain filled in place (tight rows).
inline constexpr u32 WATER_RAMP_WIDTH = 256, WATER_RAMP_HEIGHT = 4;
inline constexpr u32 WATER_BUMP_SIDE = 256;
inline constexpr u32 WATER_GLINT_SIDE = 256;
// A8: floor(255 / (1 + i / width)^8).
void WaterFillFresnel(void* const* levels, ImgSize size);
// V8U8: U then V of the four waves, the amplitude x 0.75 per level.
void WaterFillBump(void* const* levels, ImgSize size);
// L8: floor(min((1 - 1.6666666 d)^8 x 255, 255)), d the distance from the centre.
void WaterFillGlint(void* const* levels, ImgSize size);
