// Colour constants: the colour transform and its packed forms, dye colours, named team colours,
// item dyes, skin and hair palettes.
#pragma once
#include "Base/rtl/Types.h"

// The form in which the renderer receives the colour of a dyed or tinted texture.
struct ConstColorTransform {
    float lightness;
    float scale1;
    float hueAngle;
    float saturation;
    float scale4;
};

struct ConstColorRecord {
    u8 bytes[20];
};

inline constexpr u32 CONST_ITEM_COLOR_NEUTRAL = 57400;  // 0xE038
inline constexpr u32 CONST_ITEM_FLAG_DYED = 0x20000000;
inline constexpr u32 CONST_ITEM_DYES = 14;
inline constexpr u32 CONST_ITEM_MATERIALS = 50;
inline constexpr u32 CONST_SKIN_ENTRIES = 161;
inline constexpr u32 CONST_HAIR_ENTRIES = 243;

// Named team colours, index 0..7 (above 7 taken as 7).
u32 ConstColorGetRgb(u32 index);
u32 ConstColorGetRgbAlt(u32 index);
u32 ConstColorGetName(u32 index);  // 0 is a failed check; 2180 from 7 up
const ConstColorRecord* ConstColorGet(u32 index);

u32 ConstColorPack(u32 colour, u32 shade);
void ConstColorUnpack(u32 packed, u32* colour, u32* shade);
void ConstColorDyeTransform(u32 colour, u32 shade, ConstColorTransform* out);
void ConstColorFromByte(u32 packed, ConstColorTransform* out);
void ConstColorDecode5(const u8* bytes5, ConstColorTransform* out);
void ConstColorDecode3(const u8* bytes3, float* angle, float* scaleA, float* scaleB);
void ConstColorToRgb(const u8* bytes5, u8* rgb3);
// The 16-bit item form.
void ConstItemColorDecodePacked(u32 packed, ConstColorTransform* out);

// Palette entry pointer (5-byte transforms) of a group 0..3, variant, profession 0..10.
const u8* ConstColorSkinGet(u32 group, u32 variant, u32 profession, u32* flags);
const u8* ConstColorHairGet(u32 group, u32 variant, u32 profession, u32* flags);
const u8* ConstColorSkinEntry(u32 index);  // 4 bytes, 0..160
const u8* ConstColorHairEntry(u32 index);  // 4 bytes, 0..242

const u8* ConstItemColorGet(u32 dye, u32 material);  // 5 bytes; dye 0..13, material 0..49
// The colour of an item: 16-bit packed form, or (flag 0x20000000) its dye value over the material.
// A zero dye value or more than four dyes is a failed check here.
void ConstItemColorResolve(u32 dyeValue, u32 itemFlags, u32 material, ConstColorTransform* out);
// The same for values from servers: false (and the neutral colour) where the strict form would fail.
bool ConstItemColorTryResolve(u32 dyeValue, u32 itemFlags, u32 material, ConstColorTransform* out);
bool ConstItemColorIsDefault(u32 dyeValue, u32 itemFlags);
