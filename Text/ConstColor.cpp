/*
 * Turns compact colour codes into the five floats of a ConstColorTransform and looks up palette
 * and team colour entries in constant tables, keeping no state. An item colour takes one of three
 * routes: undyed values are unpacked from 16 bits, a single dye is read from the dye table as five
 * bytes, and mixed dyes are averaged in RGB by Mix. Mix packs its result into the same five-byte
 * form, so both dye routes end in ConstColorDecode5.
 */
#include "Text/ConstColor.h"

#include <cmath>

#include "Base/rtl/Color.h"
#include "Base/rtl/EdError.h"
#include "Text/ConstData.h"

using namespace ConstData;

namespace {

constexpr float kPi2 = 6.2831855f;
constexpr float kFifteenth = 1.0f / 15.0f;

constexpr u32 kNamedRgb[8] = {0, 0xFF0000FF, 0xFFFF0000, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF00FF00, 0xFF606060};
constexpr u32 kNamedPale[8] = {0xFF606060, 0xFF99CCFF, 0xFFFF9999, 0xFFFFFF99,
                               0xFF99FFFF, 0xFFFF99FF, 0xFF99FF99, 0xFFCCCCCC};

struct DyeRange {
    float min;
    float max;
};
constexpr DyeRange kDyeRange[16] = {
    {-0.4f, 0.4f},  {-0.1f, 0.3f}, {-0.15f, 0.3f}, {-0.1f, 0.7f},  {-1.0f, 0.1f}, {-0.1f, 0.3f},
    {0.1f, 0.5f},   {-0.1f, 0.35f}, {-0.3f, 0.3f}, {-0.5f, 0.0f},  {-0.1f, 0.6f}, {-0.3f, 0.3f},
    {-0.1f, 0.5f},  {-0.4f, 0.7f}, {-0.05f, 0.5f}, {-0.2f, 0.6f},
};

// The 16-bit item form: {width, shift, minimum, maximum}; the step of each field is fixed once.
struct PackedField {
    u32 width;
    u32 shift;
    float min;
    float max;
    float step;
};
// Dividing by the largest field value makes both ends reachable: 2 bits over 0.5 to 1.25 give
// steps of 0.25, so 3 decodes to 1.25.
constexpr PackedField Field(u32 width, u32 shift, float min, float max) {
    return {width, shift, min, max, (max - min) / float((1u << width) - 1)};
}
// Rows follow the member order of ConstColorTransform, because the decoder fills it by position.
// Neutral 0xE038 holds fields 3, 2, 0, 14 and 0, giving lightness 0, scale1 1, hue 0, saturation
// about 1 and scale4 1.
constexpr PackedField kPacked[5] = {
    Field(2, 14, -0.25f, 0.0f), Field(2, 12, 0.5f, 1.25f), Field(5, 7, 0.0f, kPi2),
    Field(5, 2, 0.0f, 2.214f),  Field(2, 0, 1.0f, 1.3f),
};

u8 RoundByte(float v) {
    const long r = std::lrintf(v);
    // Clamping comes before the cast, since 256 would wrap to 0 as a byte.
    return u8(r < 0 ? 0 : r > 255 ? 255 : r);
}

constexpr u32 kMaxDyes = 4;

// The dyes of a mixed value from the lowest nibble, skipping 0, 14 and 15; false when more than
// four are named or none is.
bool MixedDyes(u32 value, u32* dyes, u32* count) {
    u32 n = 0;
    for (u32 v = value; v; v >>= 4) {
        const u32 nibble = v & 0xF;
        if (nibble == 0 || nibble >= 14) continue;
        // Repeats count separately, so 0x11 names two dyes and weights the mix; a fifth usable
        // nibble fails before it can overrun dyes.
        if (n == kMaxDyes) return false;
        dyes[n++] = nibble;
    }
    *count = n;
    return n != 0;
}

void Mix(const u32* dyes, u32 count, u32 material, ConstColorTransform* out) {
    u8 rgb[kMaxDyes * 3];
    u32 sum0 = 0, sum1 = 0;
    for (u32 i = 0; i < count; ++i) {
        const u8* b = kItemDye[dyes[i]][material];
        ConstColorToRgb(b, rgb + i * 3);
        sum0 += b[0];
        sum1 += b[1];
    }
    u8 avg[3];
    ColorAverage(count, rgb, avg);
    // The bytes are in the order ConstColorToRgb writes them: the conversion's third channel first.
    float hue, saturation, lightness;
    RgbToHsl(&hue, &saturation, avg[2] / 255.0f, avg[1] / 255.0f, avg[0] / 255.0f, &lightness);
    u8 mixed[5];
    mixed[0] = u8(sum0 / count);
    // Adds 10 to the average, raising scale1 by 10 * 4 / 256, about 0.16; the cap stops an average
    // above 245 from wrapping.
    const u32 b1 = 10 + sum1 / count;
    mixed[1] = u8(b1 > 255 ? 255 : b1);
    mixed[2] = RoundByte(hue * 255.0f);
    // Saturation is lifted by 0.1 before scaling: 0.5 becomes 38.25, stored as 38, which
    // ConstColorDecode5 reads as about 0.59.
    mixed[3] = RoundByte((saturation + 0.1f) * 63.75f);
    mixed[4] = RoundByte(lightness * 255.0f);
    ConstColorDecode5(mixed, out);
}

void Neutral(ConstColorTransform* out) {
    ConstItemColorDecodePacked(CONST_ITEM_COLOR_NEUTRAL, out);
}

}  // namespace

u32 ConstColorGetRgb(u32 index) {
    return kNamedRgb[index > 7 ? 7 : index];
}

u32 ConstColorGetRgbAlt(u32 index) {
    return kNamedPale[index > 7 ? 7 : index];
}

u32 ConstColorGetName(u32 index) {
    ASSERT(index != 0);
    return index >= 7 ? CONST_TEXT_UNKNOWN : kNamedNameText[index];
}

const ConstColorRecord* ConstColorGet(u32 index) {
    return &kNamedRecord[index > 7 ? 7 : index];
}

u32 ConstColorPack(u32 colour, u32 shade) {
    ASSERT(colour < 16 && shade < 16);
    return shade | colour << 4;
}

void ConstColorUnpack(u32 packed, u32* colour, u32* shade) {
    ASSERT(packed < 256);
    ASSERT(colour && shade);
    *colour = packed >> 4;
    *shade = packed & 0xF;
}

void ConstColorDyeTransform(u32 colour, u32 shade, ConstColorTransform* out) {
    ASSERT(colour < 16 && shade < 16);
    ASSERT(out);
    *out = kDyeBase[colour];
    const DyeRange& r = kDyeRange[colour];
    // Shade 0 gives the minimum and 15 the maximum, replacing the lightness copied from the base:
    // colour 3 runs from -0.1 to 0.7.
    out->lightness = r.min + (r.max - r.min) * float(shade) * kFifteenth;
}

void ConstColorFromByte(u32 packed, ConstColorTransform* out) {
    u32 colour, shade;
    ConstColorUnpack(packed, &colour, &shade);
    ConstColorDyeTransform(colour, shade, out);
}

void ConstColorDecode5(const u8* b, ConstColorTransform* out) {
    ASSERT(b && out);
    // 128 is the zero point, so the result runs from about -0.5 to 0.5; for the scales below, 64
    // in b[1] or b[3] and 128 in b[4] mean 1.0.
    out->lightness = (float(b[0]) - 128.0f) / 255.0f;
    out->scale1 = float(b[1]) * 4.0f / 256.0f;
    out->hueAngle = float(b[2]) * 2.0f * 3.14159265f / 256.0f;
    out->saturation = float(b[3]) * 4.0f / 256.0f;
    out->scale4 = float(b[4]) * 2.0f / 256.0f;
}

void ConstColorDecode3(const u8* b, float* angle, float* scaleA, float* scaleB) {
    ASSERT(b && angle && scaleA && scaleB);
    u32 h = b[0];
    // A negative byte is a backward turn in hundredths; adding 100 modulo 256 makes it the equal
    // forward turn, so 0xCE (-50) becomes 50, about pi. Bytes below -100 stay negative.
    if (h & 0x80) h = u8(h + 100);
    *angle = float(i8(u8(h))) * 0.06283186f;
    *scaleA = 1.0f + float(i8(b[1])) * 0.01f;
    *scaleB = 1.0f + float(i8(b[2])) * 0.01f;
}

void ConstColorToRgb(const u8* b, u8* rgb) {
    ASSERT(b && rgb);
    const float hue = float(b[2]) / 255.0f;
    float saturation = float(b[3]) / 64.0f;
    if (saturation > 1.0f) saturation = 1.0f;
    // The lightness byte covers only the middle range, 0.25 to 0.75, so no entry comes out black
    // or white.
    const float lightness = float(b[4]) / 510.0f + 0.25f;
    float red, green, blue;
    HslToRgb(&red, &green, hue, saturation, lightness, &blue);
    rgb[0] = RoundByte(blue * 255.0f);
    rgb[1] = RoundByte(green * 255.0f);
    rgb[2] = RoundByte(red * 255.0f);
}

void ConstItemColorDecodePacked(u32 packed, ConstColorTransform* out) {
    ASSERT(out);
    float v[5];
    for (u32 i = 0; i < 5; ++i) {
        const PackedField& f = kPacked[i];
        const u32 field = (packed >> f.shift) & ((1u << f.width) - 1);
        v[i] = f.min + float(field) * f.step;
    }
    *out = {v[0], v[1], v[2], v[3], v[4]};
}

const u8* ConstColorSkinGet(u32 group, u32 variant, u32 profession, u32* flags) {
    ASSERT(group < 4 && profession < 11 && flags);
    const u32* pick = kSkinPick[group][profession];
    *flags = pick[1];
    // A non-zero variant selects the entry kPaletteVariantBack places earlier, so the picked index
    // must then be at least that large.
    return kSkinPalette[pick[0] - (variant ? kPaletteVariantBack : 0)];
}

const u8* ConstColorHairGet(u32 group, u32 variant, u32 profession, u32* flags) {
    ASSERT(group < 4 && profession < 11 && flags);
    const u32* pick = kHairPick[group][profession];
    *flags = pick[1];
    return kHairPalette[pick[0] - (variant ? kPaletteVariantBack : 0)];
}

const u8* ConstColorSkinEntry(u32 index) {
    ASSERT(index < CONST_SKIN_ENTRIES);
    return kSkinEntries[index];
}

const u8* ConstColorHairEntry(u32 index) {
    ASSERT(index < CONST_HAIR_ENTRIES);
    return kHairEntries[index];
}

const u8* ConstItemColorGet(u32 dye, u32 material) {
    ASSERT(dye < CONST_ITEM_DYES && material < CONST_ITEM_MATERIALS);
    return kItemDye[dye][material];
}

void ConstItemColorResolve(u32 dyeValue, u32 itemFlags, u32 material, ConstColorTransform* out) {
    ASSERT(out);
    if (!(itemFlags & CONST_ITEM_FLAG_DYED)) {
        ConstItemColorDecodePacked(dyeValue & 0xFFFF, out);
        return;
    }
    // Index 1 stands in for an unknown material and keeps the dye table read in range.
    if (material >= CONST_ITEM_MATERIALS) material = 1;
    ASSERT(dyeValue != 0);
    if (dyeValue < 16) {
        ConstColorDecode5(ConstItemColorGet(dyeValue, material), out);
        return;
    }
    u32 dyes[kMaxDyes], count = 0;
    ASSERT(MixedDyes(dyeValue, dyes, &count));
    Mix(dyes, count, material, out);
}

bool ConstItemColorTryResolve(u32 dyeValue, u32 itemFlags, u32 material, ConstColorTransform* out) {
    ASSERT(out);
    if (!(itemFlags & CONST_ITEM_FLAG_DYED)) {
        ConstItemColorDecodePacked(dyeValue & 0xFFFF, out);
        return true;
    }
    if (material >= CONST_ITEM_MATERIALS) material = 1;
    // Dyes 14 and 15 have no row in the 14-row table, so this test must precede the direct read
    // below.
    if (dyeValue == 0 || dyeValue == 14 || dyeValue == 15) {
        Neutral(out);
        return false;
    }
    if (dyeValue < 16) {
        ConstColorDecode5(kItemDye[dyeValue][material], out);
        return true;
    }
    u32 dyes[kMaxDyes], count = 0;
    // 0xEE, for example, holds no usable dye, and going on to Mix would divide by zero.
    if (!MixedDyes(dyeValue, dyes, &count)) {
        Neutral(out);
        return false;
    }
    Mix(dyes, count, material, out);
    return true;
}

bool ConstItemColorIsDefault(u32 dyeValue, u32 itemFlags) {
    if (itemFlags & CONST_ITEM_FLAG_DYED) return dyeValue == 0;
    return dyeValue == CONST_ITEM_COLOR_NEUTRAL;
}
