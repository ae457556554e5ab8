// Vertex format codes, the texture and plane helpers, and conversion between formats.
#include "Engine/Gr/GrFvf.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"

namespace {

// One bit for each of the eight texture coordinate pairs, bits 8 to 15; a pair takes 8 bytes in
// the vertex.
constexpr u32 TEX_BITS = 0xFF00;
constexpr u32 BASIS_FIELDS = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BINORMAL;
// The index word directly follows the 12-byte position, so code using this offset needs a format
// that has a position.
constexpr u32 INDEX_OFFSET = 12;

// Vertex words are in the program's own (little-endian) order.
inline float LoadF(const u8* p) {
    return LeReadF32(p);
}
inline void StoreF(u8* p, float v) {
    LeWriteF32(p, v);
}

// Row r of the record applied to a point (with translation) or a direction (without).
inline float Row(const GrMatrixRecord& m, u32 r, const float* v) {
    // A matrix row is four floats, and the fourth is the translation, which is left to the caller.
    return m.m[r * 4] * v[0] + m.m[r * 4 + 1] * v[1] + m.m[r * 4 + 2] * v[2];
}
inline void TransformPoint(u8* out, const u8* in, const GrMatrixRecord& m) {
    // All three components are read before the first is written, so out may be the same address as
    // in.
    float v[3] = {LoadF(in), LoadF(in + 4), LoadF(in + 8)};
    for (u32 r = 0; r < 3; ++r) StoreF(out + 4 * r, Row(m, r, v) + m.m[r * 4 + 3]);
}
// The translation is left out and the length is not normalised. The result stays in floats so that
// packing can encode it without a trip through the vertex.
inline void RotateInto(float* out, const u8* in, const GrMatrixRecord& m) {
    float v[3] = {LoadF(in), LoadF(in + 4), LoadF(in + 8)};
    for (u32 r = 0; r < 3; ++r) out[r] = Row(m, r, v);
}
inline void RotateVector(u8* out, const u8* in, const GrMatrixRecord& m) {
    float v[3];
    RotateInto(v, in, m);
    for (u32 r = 0; r < 3; ++r) StoreF(out + 4 * r, v[r]);
}
inline void LoadVector(float* out, const u8* in) {
    for (u32 r = 0; r < 3; ++r) out[r] = LoadF(in + 4 * r);
}

// Only the low byte of the index word counts, so the palette can be addressed up to entry 255. A
// source without an index uses entry 0, so a transform needs at least one matrix.
inline const GrMatrixRecord& PaletteMatrix(const u8* srcVertex, u32 srcFormat, const GrMatrixRecord* matrices) {
    if (srcFormat & GR_FVF_MATRIX_INDEX) return matrices[LeRead32(srcVertex + INDEX_OFFSET) & 0xFF];
    return matrices[0];
}

// ---- Generic path: one plan per call, applied to every vertex.
enum StepKind : u8 { STEP_COPY, STEP_ZERO, STEP_POINT, STEP_DIRECTION, STEP_PACK, STEP_PACK_ROTATED };

// Offsets are counted from the start of a vertex. With every field present a vertex has 132 bytes,
// so they fit a u8.
struct Step {
    StepKind kind;
    u8 bytes;    // copy and zero
    u8 dstOff;
    u8 srcOff;   // pack: the normal; tangent and binormal follow at srcOff2, srcOff3
    u8 srcOff2;
    u8 srcOff3;
};

// At most 7 basis and position fields plus 8 pairs.
constexpr u32 MAX_STEPS = 16;

// Writes the steps for one vertex and returns their number. Steps follow the destination's fields;
// a field only the source has gets none. The offsets are worked out once here and not again for
// each vertex.
u32 Plan(Step* steps, u32 dstFormat, u32 srcFormat, u32 t) {
    u32 n = 0;
    auto add = [&](StepKind kind, u32 bytes, u32 mask) {
        // The source offset is taken even when the source lacks the field; the step is then
        // STEP_ZERO, which does not read it.
        steps[n++] = {kind, u8(bytes), u8(GrFvfFieldOffset(dstFormat, mask)), u8(GrFvfFieldOffset(srcFormat, mask)),
                      0, 0};
    };
    // Copy, zero or skip: the field in both, only in the destination, only in the source.
    auto plain = [&](u32 mask, u32 bytes) {
        if (!(dstFormat & mask)) return;
        add((srcFormat & mask) ? STEP_COPY : STEP_ZERO, bytes, mask);
    };
    auto computed = [&](u32 mask, StepKind kind) {
        if (!(dstFormat & mask)) return;
        add((srcFormat & mask) ? kind : STEP_ZERO, 12, mask);
    };
    // With a transform there is no step for the matrix index: the callers assert that the
    // destination has none.
    if (t) {
        computed(GR_FVF_POSITION, STEP_POINT);
        computed(GR_FVF_NORMAL, STEP_DIRECTION);
        plain(GR_FVF_DIFFUSE, 4);
        computed(GR_FVF_TANGENT, STEP_DIRECTION);
        computed(GR_FVF_BINORMAL, STEP_DIRECTION);
    } else {
        plain(GR_FVF_POSITION, 12);
        plain(GR_FVF_MATRIX_INDEX, 4);
        plain(GR_FVF_NORMAL, 12);
        plain(GR_FVF_DIFFUSE, 4);
        plain(GR_FVF_TANGENT, 12);
        plain(GR_FVF_BINORMAL, 12);
    }
    if (dstFormat & GR_FVF_PACKED_BASIS) {
        if (srcFormat & GR_FVF_PACKED_BASIS) {
            add(STEP_COPY, 12, GR_FVF_PACKED_BASIS);
        } else if ((srcFormat & BASIS_FIELDS) == BASIS_FIELDS) {
            // Packing needs normal, tangent and binormal together; with any of them absent the
            // packed field is zeroed. The three source offsets replace the one that add stored,
            // which was looked up for the packed field.
            add(t ? STEP_PACK_ROTATED : STEP_PACK, 12, GR_FVF_PACKED_BASIS);
            steps[n - 1].srcOff = u8(GrFvfFieldOffset(srcFormat, GR_FVF_NORMAL));
            steps[n - 1].srcOff2 = u8(GrFvfFieldOffset(srcFormat, GR_FVF_TANGENT));
            steps[n - 1].srcOff3 = u8(GrFvfFieldOffset(srcFormat, GR_FVF_BINORMAL));
        } else {
            add(STEP_ZERO, 12, GR_FVF_PACKED_BASIS);
        }
    }
    // Each pair keeps its number, so unlike the fast paths this also handles formats with gaps
    // between their pairs.
    for (u32 k = 0; k < 8; ++k) plain(GR_FVF_TEX0 << k, 8);
    return n;
}

// ---- Fast paths: the same fields and formulas, with every offset a constant.
template <u32 D, u32 S, u32 T>
void FastConvert(u8* out, u8* outEnd, const u8* src, u32 count, const GrMatrixRecord* matrices) {
    // These checks turn a bad registration into a build error. Without them a conversion could
    // lose the index of an unskinned vertex, or keep one after skinning and have it applied a
    // second time.
    static_assert(T || !(S & GR_FVF_MATRIX_INDEX) || (D & GR_FVF_MATRIX_INDEX), "dropping an index skins");
    static_assert(!T || !(D & GR_FVF_MATRIX_INDEX), "a skinned vertex keeps no index");
    static_assert(!(D & (GR_FVF_DIFFUSE | GR_FVF_TANGENT | GR_FVF_BINORMAL)), "left to the generic path");
    static_assert((D & S & GR_FVF_POSITION) != 0, "fast paths carry positions");
    constexpr u32 dstStride = GrFvfGetStride(D);
    constexpr u32 srcStride = GrFvfGetStride(S);
    constexpr auto dOf = [](u32 mask) { return GrFvfFieldOffset(D, mask); };
    constexpr auto sOf = [](u32 mask) { return GrFvfFieldOffset(S, mask); };
    // For D 0x0705 and S 0x0305 the common bits are 0x0300, so two pairs are copied, and the
    // remaining 0x0400 is one pair to zero.
    constexpr u32 COPY_PAIRS = u32(std::popcount(D & S & TEX_BITS));
    constexpr u32 ZERO_PAIRS = u32(std::popcount(D & ~S & TEX_BITS));
    // One memcpy and one memset are right only if the pairs are contiguous: the common ones must
    // be the lowest and the zeroed ones must follow at once.
    static_assert((D & S & TEX_BITS) == (((1u << COPY_PAIRS) - 1) << 8), "pairs from pair 0");
    static_assert((D & TEX_BITS) == (((1u << (COPY_PAIRS + ZERO_PAIRS)) - 1) << 8), "pairs from pair 0");
    for (u32 n = 0; n < count; ++n, out += dstStride, src += srcStride) {
        [[maybe_unused]] const GrMatrixRecord* m = nullptr;
        // Chosen anew for each vertex, because the source's index word can differ from one to the
        // next.
        if constexpr (T != 0) m = &PaletteMatrix(src, S, matrices);
        if constexpr ((D & GR_FVF_POSITION) != 0) {
            if constexpr (T != 0)
                TransformPoint(out, src, *m);
            else
                std::memcpy(out, src, 12);
        }
        // A source without an index gets 0, which selects the first matrix.
        if constexpr ((D & GR_FVF_MATRIX_INDEX) != 0) {
            if constexpr ((S & GR_FVF_MATRIX_INDEX) != 0)
                std::memcpy(out + dOf(GR_FVF_MATRIX_INDEX), src + sOf(GR_FVF_MATRIX_INDEX), 4);
            else
                LeWrite32(out + dOf(GR_FVF_MATRIX_INDEX), 0);
        }
        if constexpr ((D & GR_FVF_NORMAL) != 0) {
            u8* o = out + dOf(GR_FVF_NORMAL);
            if constexpr ((S & GR_FVF_NORMAL) == 0)
                std::memset(o, 0, 12);
            else if constexpr (T != 0)
                RotateVector(o, src + sOf(GR_FVF_NORMAL), *m);
            else
                std::memcpy(o, src + sOf(GR_FVF_NORMAL), 12);
        }
        if constexpr ((D & GR_FVF_PACKED_BASIS) != 0) {
            static_assert((S & BASIS_FIELDS) == BASIS_FIELDS, "fast packing needs the whole basis");
            u8* o = out + dOf(GR_FVF_PACKED_BASIS);
            // The packed field is three words in this order: normal, tangent, binormal.
            constexpr u32 offs[3] = {sOf(GR_FVF_NORMAL), sOf(GR_FVF_TANGENT), sOf(GR_FVF_BINORMAL)};
            for (u32 i = 0; i < 3; ++i) {
                float v[3];
                if constexpr (T != 0)
                    RotateInto(v, src + offs[i], *m);
                else
                    LoadVector(v, src + offs[i]);
                LeWrite32(o + 4 * i, GrFvfPack(v));
            }
        }
        // Pairs run from pair 0 without gaps: the common ones are copied in one go, the
        // destination's further ones zeroed.
        if constexpr (COPY_PAIRS != 0) std::memcpy(out + dOf(GR_FVF_TEX0), src + sOf(GR_FVF_TEX0), COPY_PAIRS * 8);
        if constexpr (ZERO_PAIRS != 0) std::memset(out + dOf(GR_FVF_TEX0) + COPY_PAIRS * 8, 0, ZERO_PAIRS * 8);
    }
    // Catches a destination stride that differs from the one the caller used to work out outEnd.
    ASSERT(out == outEnd);
}

// The registry: the table and its converters, in registration order.
struct Registry {
    HashTable table;
    // Exactly as many as are registered below; another QZ_FVF line needs a larger array, since
    // Register does not check the bound.
    GrFvfConverter converters[44];
    u32 count = 0;

    void Register(u32 dst, u32 src, u32 t, GrFvfConvertFn fn) {
        // Dropping an index word always implies a transform.
        ASSERT(t || !(src & GR_FVF_MATRIX_INDEX) || (dst & GR_FVF_MATRIX_INDEX));
        GrFvfConverter& c = converters[count++];
        c.dstFormat = dst;
        c.srcFormat = src;
        c.transform = t;
        // The key is set before HashAdd and must not change afterwards, or lookup and removal
        // would go to the wrong bucket.
        c.key = GrFvfKey(dst, src, t);
        c.convert = fn;
        HashAdd(&table, &c, c.key);
    }

    Registry() {
        HashConstruct(&table);
        HashInitialize(&table, HASH_NODE_OFFSET(GrFvfConverter, node), 8);
// Passes the same three values to the template and to the table entry, so the key cannot disagree
// with the function it leads to.
#define QZ_FVF(d, s, t) Register(d, s, t, FastConvert<d, s, t>)
        QZ_FVF(0x0001, 0x0005, 0);
        QZ_FVF(0x0005, 0x0001, 0);
        QZ_FVF(0x0005, 0x0007, 1);
        QZ_FVF(0x0101, 0x0105, 0);
        QZ_FVF(0x0105, 0x0101, 0);
        QZ_FVF(0x0105, 0x0105, 1);
        QZ_FVF(0x0101, 0x0103, 1);
        QZ_FVF(0x0105, 0x0107, 1);
        QZ_FVF(0x0301, 0x0305, 0);
        QZ_FVF(0x0305, 0x0301, 0);
        QZ_FVF(0x0305, 0x0305, 1);
        QZ_FVF(0x0305, 0x0307, 1);
        QZ_FVF(0x0701, 0x0705, 0);
        QZ_FVF(0x0705, 0x0701, 0);
        QZ_FVF(0x0705, 0x0705, 1);
        QZ_FVF(0x0705, 0x0707, 1);
        QZ_FVF(0x0F01, 0x0F05, 0);
        QZ_FVF(0x0F05, 0x0F01, 0);
        QZ_FVF(0x0F05, 0x0F05, 1);
        QZ_FVF(0x0F05, 0x0F07, 1);
        QZ_FVF(0x0005, 0x0105, 0);
        QZ_FVF(0x0005, 0x0305, 0);
        QZ_FVF(0x0005, 0x0705, 0);
        QZ_FVF(0x0005, 0x0F05, 0);
        QZ_FVF(0x0005, 0x0107, 1);
        QZ_FVF(0x0005, 0x0307, 1);
        QZ_FVF(0x0005, 0x0707, 1);
        QZ_FVF(0x0005, 0x0F07, 1);
        QZ_FVF(0x0705, 0x0105, 0);
        QZ_FVF(0x0705, 0x0305, 0);
        QZ_FVF(0x0105, 0x0305, 0);
        QZ_FVF(0x0705, 0x0105, 1);
        QZ_FVF(0x0705, 0x0305, 1);
        QZ_FVF(0x0105, 0x0305, 1);
        QZ_FVF(0x0141, 0x0135, 0);
        QZ_FVF(0x0341, 0x0335, 0);
        QZ_FVF(0x0341, 0x0337, 1);
        QZ_FVF(0x0343, 0x0337, 0);
        QZ_FVF(0x0741, 0x0735, 0);
        QZ_FVF(0x0741, 0x0737, 1);
        QZ_FVF(0x0743, 0x0737, 0);
        QZ_FVF(0x0F41, 0x0F37, 1);
        QZ_FVF(0x0F43, 0x0F37, 0);
        QZ_FVF(0x0F41, 0x0F35, 0);
#undef QZ_FVF
    }
    // Unlinks the converters while both the table and their nodes still exist, last registered
    // first, and only then destroys the table.
    ~Registry() {
        for (u32 i = count; i-- > 0;) HashRemove(&table, &converters[i]);
        HashDestroy(&table);
    }
};

Registry& GetRegistry() {
    // Built on first use, so code running during static initialisation can convert too; the
    // language makes this first construction happen once even with several threads.
    static Registry registry;
    return registry;
}

}  // namespace

// Maps -1..1 to 0..255 by moving the value into [1, 2), where the exponent is fixed and the top 8
// mantissa bits count evenly: -1 gives 0, 0 gives 1.5 and so 128, and 1 gives 255. The input is
// not clamped; outside the range the exponent changes and the result no longer follows the value.
u32 GrFvfEncode(float v) {
    // One rounding of the product and the sum together; 0x3EFFFFF0 keeps +1 below 2.0.
    const float s = std::fmaf(v, std::bit_cast<float>(0x3EFFFFF0u), 1.5f);
    return (std::bit_cast<u32>(s) >> 15) & 0xFF;
}

u32 GrFvfPack(const float* v) {
    // The first component goes to bits 16-23, the second to 8-15 and the third to 0-7, with the
    // top byte 0: (0, 0, 1) packs to 0x008080FF.
    return (GrFvfEncode(v[0]) << 16) | (GrFvfEncode(v[1]) << 8) | GrFvfEncode(v[2]);
}

void GrFvfMake(u32 hasNormal, u32 texPairCount, u32 matrixCount, u32* outFormat, u32* outStride) {
    ASSERT(texPairCount <= 8);
    // Fills the pairs from pair 0 upwards: three pairs give 7 << 8 = 0x0700.
    u32 format = GR_FVF_POSITION | (((1u << texPairCount) - 1) << 8);
    if (hasNormal) format |= GR_FVF_NORMAL;
    // A single matrix needs no index, since vertices without one use entry 0 anyway.
    if (matrixCount > 1) format |= GR_FVF_MATRIX_INDEX;
    *outFormat = format;
    *outStride = GrFvfGetStride(format);
}

void GrFvfTransformTexCoords(void* vertices, u32 firstVertex, u32 format, u32 pair, u32 count,
                             const GrMatrixRecord* matrix) {
    // The first test keeps MathHighBit from being asked about zero when the format has no pairs.
    ASSERT((format & TEX_BITS) != 0 && pair < MathHighBit(format & TEX_BITS) - 7);
    const float* m = matrix->m;
    const u32 flags = matrix->flags;
    // Flags 0 is handled as a pure translation, so with both offsets zero the vertices would not
    // change.
    if (flags == 0 && m[3] == 0.0f && m[7] == 0.0f) return;
    const u32 stride = GrFvfGetStride(format);
    // The pairs come last in a vertex, so the stride of the format without them is the offset of
    // pair 0.
    u8* p = static_cast<u8*>(vertices) + size_t(firstVertex) * stride + GrFvfGetStride(format & ~TEX_BITS) + 8 * pair;
    if (flags == 0) {
        for (u32 n = 0; n < count; ++n, p += stride) {
            StoreF(p, LoadF(p) + m[3]);
            StoreF(p + 4, LoadF(p + 4) + m[7]);
        }
    } else if (flags == 2) {
        // Only the scale and offset entries are used here; m[1] and m[4] are ignored.
        for (u32 n = 0; n < count; ++n, p += stride) {
            StoreF(p, LoadF(p) * m[0] + m[3]);
            StoreF(p + 4, LoadF(p + 4) * m[5] + m[7]);
        }
    } else {
        for (u32 n = 0; n < count; ++n, p += stride) {
            // Both coordinates are read first, because the second result still needs the old u.
            const float u = LoadF(p), v = LoadF(p + 4);
            StoreF(p, u * m[0] + v * m[1] + m[3]);
            StoreF(p + 4, u * m[4] + v * m[5] + m[7]);
        }
    }
}

// Writes one value a vertex, ax + by + cz + d for a plane of four floats: plane (0, 0, 1, -5) and
// a point with z 8 give 3. This is a true distance only if the plane's normal has length 1. An
// indexed format needs a plane for each index in use, the others just the first.
void DdiComputePlaneDistances(float* out, const void* vertices, u32 format, u32 count, const float* planes) {
    const u32 stride = GrFvfGetStride(format);
    const u8* p = static_cast<const u8*>(vertices);
    const bool indexed = (format & GR_FVF_MATRIX_INDEX) != 0;
    for (u32 n = 0; n < count; ++n, p += stride) {
        // The whole index word picks the plane, unlike the conversion's low byte.
        const float* plane = planes + (indexed ? size_t(LeRead32(p + INDEX_OFFSET)) * 4 : 0);
        out[n] = plane[0] * LoadF(p) + plane[1] * LoadF(p + 4) + plane[2] * LoadF(p + 8) + plane[3];
    }
}

const HashTable* GrFvfConverterTable() {
    return &GetRegistry().table;
}

// Returns null if the pair has no fast path. The transform is compared as a number, so callers
// pass exactly 0 or 1.
const GrFvfConverter* GrFvfFindConverter(u32 dstFormat, u32 srcFormat, u32 transform) {
    const HashTable* table = GrFvfConverterTable();
    const u32 key = GrFvfKey(dstFormat, srcFormat, transform);
    for (void* e = HashBucketFirst(table, key); e; e = HashBucketNext(table, e)) {
        const auto* c = static_cast<const GrFvfConverter*>(e);
        // The key alone does not decide: the formats and the transform are compared as well, so
        // two conversions sharing a key could not be mixed up.
        if (c->key == key && c->dstFormat == dstFormat && c->srcFormat == srcFormat && c->transform == transform)
            return c;
    }
    return nullptr;
}

void GrFvfConvertGeneric(u8* out, u32 dstFormat, const u8* src, u32 srcFormat, u32 count,
                         const GrMatrixRecord* matrices, u32 t) {
    Step steps[MAX_STEPS];
    // Planned once for the whole call, since the steps depend on the formats and the transform but
    // not on the vertex.
    const u32 stepCount = Plan(steps, dstFormat, srcFormat, t);
    const u32 dstStride = GrFvfGetStride(dstFormat);
    const u32 srcStride = GrFvfGetStride(srcFormat);
    for (u32 n = 0; n < count; ++n, out += dstStride, src += srcStride) {
        const GrMatrixRecord* m = nullptr;
        if (t) {
            // Once a vertex is transformed its index must go, or a later conversion would apply
            // the palette again.
            ASSERT(!(dstFormat & GR_FVF_MATRIX_INDEX));
            m = &PaletteMatrix(src, srcFormat, matrices);
        }
        for (u32 i = 0; i < stepCount; ++i) {
            const Step& s = steps[i];
            u8* o = out + s.dstOff;
            switch (s.kind) {
            case STEP_COPY: std::memcpy(o, src + s.srcOff, s.bytes); break;
            case STEP_ZERO: std::memset(o, 0, s.bytes); break;
            case STEP_POINT: TransformPoint(o, src + s.srcOff, *m); break;
            case STEP_DIRECTION: RotateVector(o, src + s.srcOff, *m); break;
            case STEP_PACK:
            case STEP_PACK_ROTATED: {
                // STEP_PACK and STEP_PACK_ROTATED share this body and differ only in whether each
                // vector goes through the matrix before encoding.
                const u8 offs[3] = {s.srcOff, s.srcOff2, s.srcOff3};
                for (u32 k = 0; k < 3; ++k) {
                    float v[3];
                    if (s.kind == STEP_PACK_ROTATED)
                        RotateInto(v, src + offs[k], *m);
                    else
                        LoadVector(v, src + offs[k]);
                    LeWrite32(o + 4 * k, GrFvfPack(v));
                }
                break;
            }
            }
        }
    }
}

void ConvertFvf(void* dst, u32 dstFirst, u32 dstFormat, const void* src, u32 srcFormat, u32 count,
                const GrMatrixRecord* matrices, u32 transform) {
    const u32 dstStride = GrFvfGetStride(dstFormat);
    // dstFirst skips vertices in the destination only; the source is read from its start.
    u8* out = static_cast<u8*>(dst) + size_t(dstFirst) * dstStride;
    u8* outEnd = out + size_t(count) * dstStride;
    const u8* in = static_cast<const u8*>(src);
    // Equal formats without a transform are a plain copy. Only this path allows source and
    // destination to overlap freely, and an index word is kept as it is.
    if (dstFormat == srcFormat && !transform) {
        if (count) std::memmove(out, in, size_t(count) * dstStride);
        return;
    }
    // Dropping the index forces the transform even if the caller did not ask for it, because
    // afterwards nothing would tell which matrix belongs to the vertex. The matrices must then be
    // valid.
    const bool dropsIndex = (srcFormat & GR_FVF_MATRIX_INDEX) && !(dstFormat & GR_FVF_MATRIX_INDEX);
    // Any nonzero transform becomes 1, the value the converters are registered with; passing
    // another number on would miss the fast path.
    const u32 t = (transform || dropsIndex) ? 1 : 0;
    ASSERT(!t || !(dstFormat & GR_FVF_MATRIX_INDEX));
    if (const GrFvfConverter* c = GrFvfFindConverter(dstFormat, srcFormat, t)) {
        c->convert(out, outEnd, in, count, matrices);
        return;
    }
    // Reports the formats so that a frequent conversion can be noticed and registered; the call
    // still completes, through the generic path.
    DebugTrace(__FILE_NAME__, __LINE__, "ConvertFvf(): No fast path for conversion from 0x%x to 0x%x transform %s",
               srcFormat, dstFormat, t ? "true" : "false");
    GrFvfConvertGeneric(out, dstFormat, in, srcFormat, count, matrices, t);
}

void DdiConvertFvf(void* dst, u32 dstFormat, const void* src, u32 srcFormat, u32 count,
                   const GrMatrixRecord* matrices) {
    // Asks for no transform, so the matrices matter only when the destination drops the source's
    // index.
    ConvertFvf(dst, 0, dstFormat, src, srcFormat, count, matrices, 0);
}
