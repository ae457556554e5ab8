/*
 * Builds model vertex format codes and packs separate component arrays into interleaved vertices.
 * MdlFvfMake returns a model code, but its stride is measured on the renderer code converted from
 * it. MdlFvfInterleave tests renderer bits, so it needs the converted code with that stride. The
 * comparison works on vertices already packed.
 */
#include "Engine/Model/MdlFvf.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrFvf.h"

namespace {

constexpr u32 MODEL_POSITION = 0x1, MODEL_BONE = 0x2, MODEL_NORMAL = 0x4, MODEL_TEX0 = 0x10,
              MODEL_SECOND_SET = 0x1000, MODEL_THIRD_SET = 0x2000;
constexpr u32 TEX_SETS_MAX = 8;
constexpr u32 TEX_PAIR_BYTES = 8;
// Texture coordinates that differ by no more than this are one coordinate when models combine.
constexpr float TEX_COORD_TOLERANCE = 1.0f / 256.0f;

void CopyComponent(u8* dst, u32 stride, u32 offset, u32 bytes, u32 vertices, const float* src) {
    // A null source leaves the component's bytes in dst as they were.
    if (!src) return;
    ASSERT(offset + bytes <= stride && bytes % 4 == 0);
    const u8* s = reinterpret_cast<const u8*>(src);
    // Widened to 64 bits so large vertex counts cannot wrap the byte offsets.
    for (u32 v = 0; v < vertices; ++v) std::memcpy(dst + u64{v} * stride + offset, s + u64{v} * bytes, bytes);
}

}  // namespace

u32 MdlFvfMake(bool position, bool secondSet, bool thirdSet, bool boneFlag, u32 texSets, u32 groups, u32* stride) {
    ASSERT(texSets <= TEX_SETS_MAX);
    u32 code = MODEL_POSITION;
    // Sets take consecutive bits from MODEL_TEX0: two sets give 0x10 | 0x20 = 0x30.
    for (u32 n = 0; n < texSets; ++n) code |= MODEL_TEX0 << n;
    if (position) code |= MODEL_NORMAL;
    if (secondSet) code |= MODEL_SECOND_SET;
    if (thirdSet) code |= MODEL_THIRD_SET;
    // A single group needs no per-vertex index unless boneFlag forces one.
    if (boneFlag || groups > 1) code |= MODEL_BONE;
    *stride = GrFvfGetStride(MdlFvfToRenderer(code));
    return code;
}

u32 MdlFvfOffset(u32 rendererCode, u32 bit) { return GrFvfFieldOffset(rendererCode, bit); }

void MdlFvfInterleave(u8* dst, u32 code, u32 stride, u32 vertices, const MdlFvfSources& src) {
    if (code & GR_FVF_POSITION)
        CopyComponent(dst, stride, MdlFvfOffset(code, GR_FVF_POSITION), 12, vertices, src.positions);
    if (code & GR_FVF_NORMAL) CopyComponent(dst, stride, MdlFvfOffset(code, GR_FVF_NORMAL), 12, vertices, src.normals);
    const u32 tex0 = MdlFvfOffset(code, GR_FVF_TEX0);
    // Stops at the first clear bit, so sets must be contiguous from 0.
    for (u32 n = 0; n < TEX_SETS_MAX && (code & (GR_FVF_TEX0 << n)); ++n)
        CopyComponent(dst, stride, tex0 + TEX_PAIR_BYTES * n, TEX_PAIR_BYTES, vertices, src.texSets ? src.texSets[n] : nullptr);
    if (code & GR_FVF_TANGENT)
        CopyComponent(dst, stride, MdlFvfOffset(code, GR_FVF_TANGENT), 12, vertices, src.secondSet);
    if (code & GR_FVF_BINORMAL)
        CopyComponent(dst, stride, MdlFvfOffset(code, GR_FVF_BINORMAL), 12, vertices, src.thirdSet);
    if ((code & GR_FVF_MATRIX_INDEX) && src.groupCounts) {
        const u32 offset = MdlFvfOffset(code, GR_FVF_MATRIX_INDEX);
        ASSERT(offset + 4 <= stride);
        // Vertices are laid out group after group: counts {2, 3} write 0, 0, 1, 1, 1. Vertices
        // beyond the counts' sum keep their old bytes.
        u32 v = 0;
        for (u32 g = 0; g < src.groups && v < vertices; ++g)
            for (u32 i = 0; i < src.groupCounts[g] && v < vertices; ++i, ++v) LeWrite32(dst + u64{v} * stride + offset, g);
    }
}

bool MdlFvfTexCoordsEqual(u32 code, u32 stride, const u8* a, const u8* b) {
    ASSERT(code & 0xFF00);
    // The stride of the low-byte components alone is where the first pair starts.
    for (u32 off = GrFvfGetStride(code & 0xFF); off + TEX_PAIR_BYTES <= stride; off += TEX_PAIR_BYTES)
        for (u32 half = 0; half < TEX_PAIR_BYTES; half += 4) {
            const float d = std::fabs(LeReadF32(a + off + half) - LeReadF32(b + off + half));
            // Negated so that a NaN difference counts as unequal.
            if (!(d <= TEX_COORD_TOLERANCE)) return false;
        }
    return true;
}
