// Vertex format codes: which fields a vertex carries, always in increasing bit order with no padding,
// so the code alone gives the stride and every field's place. Conversion between codes, with
// software skinning by a matrix palette, goes through a registry of fast paths and one generic path.
//
// Formats, index words and positions come from model files and are trusted here: no entry carries a
// palette size or plane count. The model loader must refuse index words at or beyond its palette and
// formats with bit 7 or bits 16-31 set (they add nothing to the stride, so a vertex array would be
// misread rather than overrun).
#pragma once
#include "Base/rtl/Hash.h"
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrMatrix.h"

using GrVertexFormat = u32;

enum : u32 {
    GR_FVF_POSITION = 0x0001,      // three floats
    GR_FVF_MATRIX_INDEX = 0x0002,  // u32 palette index at byte 12; conversion reads its low 8 bits
    GR_FVF_NORMAL = 0x0004,        // three floats
    GR_FVF_DIFFUSE = 0x0008,       // one colour word
    GR_FVF_TANGENT = 0x0010,       // three floats
    GR_FVF_BINORMAL = 0x0020,      // three floats
    GR_FVF_PACKED_BASIS = 0x0040,  // three packed unit vectors: normal, tangent, binormal
    GR_FVF_TEX0 = 0x0100,          // texture pairs, two floats each, used from pair 0 up
    GR_FVF_TEX1 = 0x0200,
    GR_FVF_TEX2 = 0x0400,
    GR_FVF_TEX3 = 0x0800,
    GR_FVF_TEX4 = 0x1000,
    GR_FVF_TEX5 = 0x2000,
    GR_FVF_TEX6 = 0x4000,
    GR_FVF_TEX7 = 0x8000,
};

// Size tables: each entry is the sum of the sizes of the bits set in its index.
inline constexpr u8 GR_FVF_SIZE_A[16] = {0, 12, 4, 16, 12, 24, 16, 28, 4, 16, 8, 20, 16, 28, 20, 32};
inline constexpr u8 GR_FVF_SIZE_B[8] = {0, 12, 12, 24, 12, 24, 24, 36};
inline constexpr u8 GR_FVF_SIZE_C[16] = {0, 8, 8, 16, 8, 16, 16, 24, 8, 16, 16, 24, 16, 24, 24, 32};

constexpr u32 GrFvfGetStride(u32 format) {
    return u32(GR_FVF_SIZE_A[format & 0xF]) + GR_FVF_SIZE_B[(format >> 4) & 7] + GR_FVF_SIZE_C[(format >> 8) & 0xF] +
           GR_FVF_SIZE_C[(format >> 12) & 0xF];
}

// Byte offset of a field (its mask) inside a vertex of the format: the size of the fields before it.
constexpr u32 GrFvfFieldOffset(u32 format, u32 fieldMask) {
    return GrFvfGetStride(format & (fieldMask - 1));
}

// One byte of a packed unit vector: v x 0.49999952 + 1.5 with one single-precision rounding; the top
// 8 fraction bits. Components outside [-1, 1] wrap.
u32 GrFvfEncode(float v);
// bits 16-23 x, 8-15 y, 0-7 z; the top byte 0.
u32 GrFvfPack(const float* v);

// The format and stride of a generated mesh: position, texPairCount (0-8) pairs, a normal when
// hasNormal, an index word when more than one matrix.
void GrFvfMake(u32 hasNormal, u32 texPairCount, u32 matrixCount, u32* outFormat, u32* outStride);
// Transforms texture pair `pair` of count vertices from firstVertex in place by the 2-D part of the
// record (flags 0: translation only; 2: diagonal scale and translation; else general). A pair at or
// beyond the format's pair slots is a failed check.
void GrFvfTransformTexCoords(void* vertices, u32 firstVertex, u32 format, u32 pair, u32 count,
                             const GrMatrixRecord* matrix);
// One distance per vertex from the plane (four floats) that its whole index word selects, else
// planes[0].
void DdiComputePlaneDistances(float* out, const void* vertices, u32 format, u32 count, const float* planes);

// Writes count vertices of dstFormat at vertex dstFirst of dst from count vertices of srcFormat.
// transform 1 (or dropping an index word) transforms positions and directions by matrices[index]
// (matrices[0] without index words); a transforming conversion into a format with an index word is a
// failed check. The arrays must not overlap.
void ConvertFvf(void* dst, u32 dstFirst, u32 dstFormat, const void* src, u32 srcFormat, u32 count,
                const GrMatrixRecord* matrices, u32 transform);
// Callback entry 15: ConvertFvf from vertex 0 without a requested transform.
void DdiConvertFvf(void* dst, u32 dstFormat, const void* src, u32 srcFormat, u32 count,
                   const GrMatrixRecord* matrices);

// ---- Fast paths
using GrFvfConvertFn = void (*)(u8* out, u8* outEnd, const u8* src, u32 count, const GrMatrixRecord* matrices);

constexpr u32 GrFvfKey(u32 dst, u32 src, u32 transform) {
    return dst ^ (dst >> 4) ^ (src << 1) ^ transform;
}

// One fast path: the triple it serves, its key, and its place in the registry (the node's entry ring
// is the list of all converters, its bucket ring the key's chain).
struct GrFvfConverter {
    u32 dstFormat;
    u32 srcFormat;
    u32 transform;
    u32 key;
    HashNode node;
    GrFvfConvertFn convert;
};

// The registry, built with its 44 fast paths in their fixed order on first use.
const HashTable* GrFvfConverterTable();
// The converter of the triple, or null.
const GrFvfConverter* GrFvfFindConverter(u32 dstFormat, u32 srcFormat, u32 transform);
// The field-by-field conversion every fast path must agree with; t is the effective transform flag.
void GrFvfConvertGeneric(u8* out, u32 dstFormat, const u8* src, u32 srcFormat, u32 count,
                         const GrMatrixRecord* matrices, u32 t);
