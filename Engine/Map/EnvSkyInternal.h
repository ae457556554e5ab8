// The sky's built-in programs and material images (generated) and the tables its material forms
// follow; shared by the sky and its tests.
#pragma once
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Img/ImgFmt.h"

struct SkyBlob {
    const u8* bytes;
    u32 size;
};

// Programs: pixel programs in the order of EnvSky::pixelPrograms, then the two vertex programs.
enum : u32 {
    SKY_PROGRAM_DOME_ONE = 0,
    SKY_PROGRAM_DOME_TWO = 1,
    SKY_PROGRAM_UPPER_ONE = 2,
    SKY_PROGRAM_UPPER_TWO = 3,
    SKY_PROGRAM_VERTEX_UPPER = 4,
    SKY_PROGRAM_VERTEX_DOME = 5,
    SKY_PROGRAM_COUNT = 6,
};
// Material images: the dome for one and two skies, the upper dome for one and two skies.
enum : u32 {
    SKY_IMAGE_DOME_ONE = 0,
    SKY_IMAGE_DOME_TWO = 1,
    SKY_IMAGE_UPPER_ONE = 2,
    SKY_IMAGE_UPPER_TWO = 3,
    SKY_IMAGE_COUNT = 4,
};
SkyBlob SkyProgramBytes(u32 which);
SkyBlob SkyImageBytes(u32 which);

// The constants every sky program names, in register order.
inline constexpr u32 SKY_CONSTANT_COUNT = 8;
inline constexpr const char* SKY_CONSTANT_NAMES[SKY_CONSTANT_COUNT] = {
    "grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2", "skyCloudScroll1",
    "skyHazeScale",      "skyCloudScroll2",   "grFogColor",        "skyBlendWeights0",
};

// The fixed-function dome: one row per case (skies, with cloud layers).
struct SkyFixedForm {
    u32 count;
    u32 slots[4];  // (sky << 1) | slot of each stage's texture
    u32 ops[4];
    u32 flags[4];
};
inline constexpr SkyFixedForm SKY_FIXED_FORMS[4] = {
    {1, {0}, {0}, {0x300}},
    {2, {0, 1}, {0, 7}, {0x300, 0xB00}},
    {2, {0, 2}, {0, 7}, {0x300, 0x312}},
    {4, {0, 1, 2, 3}, {0, 7, 7, 7}, {0x300, 0xB00, 0x312, 0xB12}},
};

// A texture of the pixel format from a full-chain ARGB 8888 image whose top level is filled: the
// lower levels are made here. The image stays the caller's.
HandleRecord* EnvTextureFromArgb(void* argb, ImgSize size, u32 format);
inline constexpr u32 ENV_TEXTURE_MIN_SIDE = 4;  // the renderer's smallest texture side
bool EnvTextureSizeFits(ImgSize size);
