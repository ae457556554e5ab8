// The stored form of the props chunk (quantised placements, relative points) into the client form,
// with the walkable outlines of the props that the path builder reads.
#include <cmath>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/PrApi.h"

namespace {

constexpr float TWO_PI = 6.2831855f;

// A read position in the stored chunk. `end` is the end of the whole chunk, so Left() does not
// stop at the current sub-chunk.
struct Source {
    const u8* cursor;
    const u8* end;
    u32 Left() const { return u32(end - cursor); }
};

// Steps past the header of sub-chunk `id`. The size is not asked for, so each reader has to work
// out its body's length from its own counts and move the cursor exactly to the next header.
bool EnterSource(Source* s, u32 id) {
    return MsChunkRead(PROPS_SOURCE_CHUNK_MODE, &s->cursor, s->end, id, nullptr) != 0;
}

// The position is kept as an offset and Data() is called after SetCount, since growing the array
// may move its storage. Put32 and PutF32 follow the same order.
void Put16(Array<u8>* out, u32 v) {
    const u32 at = out->Count();
    out->SetCount(at + 2);
    LeWrite16(out->Data() + at, u16(v));
}
void Put32(Array<u8>* out, u32 v) {
    const u32 at = out->Count();
    out->SetCount(at + 4);
    LeWrite32(out->Data() + at, v);
}
void PutF32(Array<u8>* out, float v) {
    const u32 at = out->Count();
    out->SetCount(at + 4);
    LeWriteF32(out->Data() + at, v);
}

// Expands each stored placement into the client record, then has the collision builder fill in the
// radii and collect the path data. A false return leaves `out` partly written.
bool WritePlacements(Source* src, const char16_t* names, MsProgress* progress, Array<u8>* out,
                     Array<PathSegment>* segments, Array<u16>* planes, Array<float>* portals, u32* countOut) {
    if (!EnterSource(src, PROPS_SUB_PLACEMENTS) || src->Left() < 2) return false;
    u32 sizePos = 0;
    MsChunkWriteBegin(PROPS_CHUNK_MODE, PROPS_SUB_PLACEMENTS, 0, &sizePos, out);
    const u32 count = LeRead16(src->cursor);
    *countOut = count;
    src->cursor += 2;
    Put16(out, count);
    // An offset and not a pointer, because `out` grows with each placement. It marks where the
    // records start, after the count, which is the span PropsBuildCollision walks.
    const u32 first = out->Count();
    for (u32 i = 0; i < count; ++i) {
        if (src->Left() < PROPS_SOURCE_PLACEMENT_BYTES) return false;
        const u8* r = src->cursor;
        src->cursor += PROPS_SOURCE_PLACEMENT_BYTES;
        // Zeroed so that the radius, which the stored form lacks, is 0 until PropsBuildCollision
        // writes it into the finished record.
        PropPlacement p{};
        p.name = LeRead16(r);
        for (u32 k = 0; k < 3; ++k) p.position[k] = LeReadF32(r + 2 + 4 * k);
        PropsDecodeAxes(r[14], r[15], r[16], p.forward, p.up);
        p.scale = PropsDecodeScale(r[17]);
        p.flags = r[18];
        p.pointCount = r[19];
        const u32 at = out->Count();
        out->SetCount(at + PROPS_PLACEMENT_BYTES);
        PropPlacementWrite(out->Data() + at, p);
        if (src->Left() < u32(p.pointCount) * PROPS_SOURCE_POINT_BYTES) return false;
        for (u32 k = 0; k < p.pointCount; ++k, src->cursor += PROPS_SOURCE_POINT_BYTES) {
            // Stored points are signed 16-bit offsets from the prop, while client points are
            // absolute: 0xFFF6 is -10, which at position 100 gives 90.
            PutF32(out, float(i16(LeRead16(src->cursor))) + p.position[0]);
            PutF32(out, float(i16(LeRead16(src->cursor + 2))) + p.position[1]);
        }
    }
    // Without placements the builder is skipped, and segments, planes and portals get nothing.
    if (count) {
        Array<float> pairs(PROPS_PORTAL_STEP);
        // This has to follow the loop, since it needs every record in place. `out` must not grow
        // during the call, which writes through the pointer given here.
        if (!PropsBuildCollision(count, out->Count() - first, out->Data() + first, names, progress, segments,
                                 planes, &pairs))
            return false;
        // Each triple is one portal end point. The height is dropped, as the client form stores
        // only x and y.
        for (u32 i = 0; i + 3 <= pairs.Count(); i += 3) {
            portals->Push(pairs[i]);
            portals->Push(pairs[i + 1]);
        }
    }
    MsChunkWriteEnd(PROPS_CHUNK_MODE, sizePos, out);
    return true;
}

// Writes a u32 count and then the items, the layout ReadCounted expects. Space for all items is
// reserved first, so `write` must fill exactly `bytes` bytes and must not touch `out`.
template <typename T, typename Write>
void WriteCounted(u32 id, const Array<T>& items, u32 bytes, Write write, Array<u8>* out) {
    u32 sizePos = 0;
    MsChunkWriteBegin(PROPS_CHUNK_MODE, id, 0, &sizePos, out);
    Put32(out, items.Count());
    const u32 at = out->Count();
    out->SetCount(at + items.Count() * bytes);
    for (u32 i = 0; i < items.Count(); ++i) write(out->Data() + at + i * bytes, items[i]);
    MsChunkWriteEnd(PROPS_CHUNK_MODE, sizePos, out);
}

// Sub-chunks 4 and 6 keep their bodies: `lead` bytes before the u16 count, four bytes an entry.
// Each entry's prop index is checked here, so that no stored chunk names a prop it lacks.
bool CopyEntries(Source* src, u32 id, u32 lead, u32 propCount, Array<u8>* out) {
    if (!EnterSource(src, id) || src->Left() < lead + 2) return false;
    // Where a lead byte exists it must be 0; ReadTextures makes the same demand of the client
    // form.
    if (lead && src->cursor[0] != 0) return false;
    const u32 count = LeRead16(src->cursor + lead);
    // The count has 16 bits, so this stays below 256 KiB plus a few bytes and cannot overflow.
    const u32 bytes = lead + 2 + count * 4;
    if (src->Left() < bytes) return false;
    // Sub-chunk 4 holds {id, prop index}, sub-chunk 6 {prop index, name index}.
    const u32 indexAt = id == PROPS_SUB_IDS ? 2 : 0;
    for (u32 i = 0; i < count; ++i) {
        const u32 index = LeRead16(src->cursor + lead + 2 + 4 * i + indexAt);
        if (index >= propCount) {
            LogPrintA(2, "Props: sub-chunk %u names prop %u of %u", id, index, propCount);
            return false;
        }
    }
    u32 sizePos = 0;
    MsChunkWriteBegin(PROPS_CHUNK_MODE, id, 0, &sizePos, out);
    out->Append(src->cursor, bytes);
    src->cursor += bytes;
    MsChunkWriteEnd(PROPS_CHUNK_MODE, sizePos, out);
    return true;
}

// Writes the sub-chunks in the order in which ReadAll takes them: placements, segments, planes,
// portals, ids, optional textures, end. Changing the order here means changing it there.
bool BloatAll(Source* src, const char16_t* names, MsProgress* progress, Array<u8>* out,
              Array<PathSegment>* segments, Array<u16>* planes, Array<float>* portals) {
    if (src->Left() < PROPS_HEAD_BYTES || LeRead32(src->cursor) != PROPS_MAGIC) return false;
    const u32 version = src->cursor[4];
    if (version != PROPS_VERSION && version != PROPS_VERSION_ALT) return false;
    src->cursor += PROPS_HEAD_BYTES;
    Put32(out, PROPS_MAGIC);
    // The output carries PROPS_VERSION whichever of the two accepted versions the source had.
    out->Push(u8(PROPS_VERSION));
    u32 propCount = 0;
    // Runs first because it fills the arrays written next and the prop count that CopyEntries
    // checks indices against.
    if (!WritePlacements(src, names, progress, out, segments, planes, portals, &propCount)) return false;
    WriteCounted(
        PROPS_SUB_SEGMENTS, *segments, PATH_SEGMENT_BYTES,
        [](u8* p, const PathSegment& s) { PathSegmentWrite(p, s); }, out);
    WriteCounted(
        PROPS_SUB_PLANES, *planes, 2, [](u8* p, u16 v) { LeWrite16(p, v); }, out);
    Array<PropPoint> points(PROPS_PORTAL_STEP);
    for (u32 i = 0; i + 2 <= portals->Count(); i += 2) points.Push({(*portals)[i], (*portals)[i + 1]});
    WriteCounted(
        PROPS_SUB_PORTALS, points, PROPS_PORTAL_POINT_BYTES,
        [](u8* p, const PropPoint& v) {
            LeWriteF32(p, v.x);
            LeWriteF32(p + 4, v.y);
        },
        out);
    if (!CopyEntries(src, PROPS_SUB_IDS, 0, propCount, out)) return false;
    // Textures are optional, so the id byte is peeked at before entering. Anything else here has
    // to be the end sub-chunk.
    if (src->Left() >= 1 && src->cursor[0] == PROPS_SUB_TEXTURES &&
        !CopyEntries(src, PROPS_SUB_TEXTURES, 1, propCount, out))
        return false;
    if (!EnterSource(src, PROPS_SUB_END)) return false;
    u32 sizePos = 0;
    MsChunkWriteBegin(PROPS_CHUNK_MODE, PROPS_SUB_END, 0, &sizePos, out);
    MsChunkWriteEnd(PROPS_CHUNK_MODE, sizePos, out);
    return true;
}

}  // namespace

// Spreads the code evenly from 1/128 upwards: 0 gives 0.0078, 128 gives 1.0039 and 255 gives
// 1.9922. No code yields a scale of 0, or one of 2 or more.
float PropsDecodeScale(u8 code) {
    return float(code) * (2.0f - 1.0f / 128.0f) / 256.0f + 1.0f / 128.0f;
}

// Each byte is an angle in 256ths of a turn, so 64 is a quarter. The results are unit vectors at
// right angles, up to rounding. All zeros give forward (0,1,0) and up (0,0,-1), so up points
// towards negative z; c = 64 turns forward to (1,0,0).
void PropsDecodeAxes(u8 a, u8 b, u8 c, float* forward, float* up) {
    const float ra = float(a) * TWO_PI / 256.0f;
    const float rb = float(b) * TWO_PI / 256.0f;
    const float rc = float(c) * TWO_PI / 256.0f;
    const float sa = std::sin(ra), ca = std::cos(ra);
    const float sb = std::sin(rb), cb = std::cos(rb);
    const float sc = std::sin(rc), cc = std::cos(rc);
    forward[0] = sc * cb - sa * sb * cc;
    forward[1] = ca * cc;
    forward[2] = -sb * sc - sa * cb * cc;
    up[0] = -ca * sb;
    up[1] = -sa;
    up[2] = -ca * cb;
}

// Appends to `out` and keeps what is already there. When it returns false, `out` may end in an
// unfinished chunk that the caller must not use.
bool PropsBloat(u32 size, const void* data, const char16_t* names, MsProgress* progress, Array<u8>* out) {
    ASSERT(out);
    if (!size || !data) return false;
    Source src{static_cast<const u8*>(data), static_cast<const u8*>(data) + size};
    Array<PathSegment> segments(PROPS_PATH_SEGMENT_STEP);
    Array<u16> planes(PROPS_PLANE_STEP);
    Array<float> portals(PROPS_PORTAL_STEP);
    return BloatAll(&src, names, progress, out, &segments, &planes, &portals);
}
