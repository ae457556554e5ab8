// The client form of the props chunk into a props component, and the component's table rows.
#include <cmath>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Services/MsPathPack.h"

using IProps::Prop;

namespace {

// A span being read, with the cursor never meant to pass `end`: Left() is unsigned, so an overrun
// would look like a huge remainder. Readers compare Left() with the size they need before they
// touch bytes.
struct Reader {
    const u8* cursor;
    const u8* end;
    u32 Left() const { return u32(end - cursor); }
};

// Checks the length before reading the magic and the version byte behind it. The cursor moves even
// when the header is refused, which does no harm because the import ends there.
bool ReadHeader(Reader* r) {
    if (r->Left() < PROPS_HEAD_BYTES) return false;
    const u32 magic = LeRead32(r->cursor);
    const u32 version = r->cursor[4];
    r->cursor += PROPS_HEAD_BYTES;
    return magic == PROPS_MAGIC && (version == PROPS_VERSION || version == PROPS_VERSION_ALT);
}

// Narrows the reader to the body of sub-chunk id; `after` gets where the chunk continues.
bool EnterSub(Reader* r, u32 id, Reader* body) {
    u32 size = 0;
    if (!MsChunkRead(PROPS_CHUNK_MODE, &r->cursor, r->end, id, &size)) return false;
    body->cursor = r->cursor;
    body->end = r->cursor + size;
    // The outer reader jumps to the end of the body at once, so whatever a sub-chunk's reader
    // leaves unread does not disturb the next one.
    r->cursor = body->end;
    return true;
}

// Creates one prop per record, with the record's position in the list as its index; ids, textures
// and the plane table refer to props by that index. Props made before a failure stay in `props`,
// and PropsImport destroys them with it.
bool ReadPlacements(Props* props, Reader* r, const char16_t* names, const Array<u32>& offsets) {
    Reader b;
    if (!EnterSub(r, PROPS_SUB_PLACEMENTS, &b) || b.Left() < 2) return false;
    const u32 count = LeRead16(b.cursor);
    b.cursor += 2;
    for (u32 i = 0; i < count; ++i) {
        if (b.Left() < PROPS_PLACEMENT_BYTES) return false;
        const PropPlacement p = PropPlacementRead(b.cursor);
        b.cursor += PROPS_PLACEMENT_BYTES;
        const char16_t* name = MsPathPackName(names, offsets, p.name);
        if (!name || !PropPlacementIsSound(p)) return false;
        Prop* prop = PropCreateFromPlacement(props, i, p, name);
        if (p.pointCount) {
            if (b.Left() < u32(p.pointCount) * PROPS_POINT_BYTES) return false;
            prop->pointCount = p.pointCount;
            // All props share one point array, so each keeps a start index, which stays valid
            // while the array grows.
            prop->pointStart = props->points.Count();
            for (u32 k = 0; k < p.pointCount; ++k, b.cursor += PROPS_POINT_BYTES)
                props->points.Push({LeReadF32(b.cursor), LeReadF32(b.cursor + 4)});
        }
    }
    return true;
}

// Sub-chunks 1 to 3: u32 count, then count elements of `bytes` each, kept only for the path builder.
bool ReadCounted(Reader* r, u32 id, u32 bytes, bool keep, Props* props) {
    Reader b;
    if (!EnterSub(r, id, &b) || b.Left() < 4) return false;
    const u32 count = LeRead32(b.cursor);
    b.cursor += 4;
    // The product is taken in 64 bits. In 32 bits a count of 0x80000000 with 2-byte elements would
    // wrap to 0 and pass.
    if (u64(count) * bytes > b.Left()) return false;
    // The size check comes first, so a chunk with a bad count is refused even when its path data
    // is not wanted.
    if (!keep) return true;
    for (u32 i = 0; i < count; ++i, b.cursor += bytes) {
        switch (id) {
            case PROPS_SUB_SEGMENTS:
                props->pathSegments.Push(PathSegmentRead(b.cursor));
                break;
            case PROPS_SUB_PLANES:
                props->planeTable.Push(LeRead16(b.cursor));
                break;
            default:
                props->portalPoints.Push(LeReadF32(b.cursor));
                props->portalPoints.Push(LeReadF32(b.cursor + 4));
                break;
        }
    }
    return true;
}

// Gives null both for an index past the end and for an empty slot, so callers need one test.
Prop* FilledSlot(Props* props, u32 index) {
    return index < props->props.Count() ? props->props[index] : nullptr;
}

// A prop index of sub-chunk 4 or 6 that names no prop: the chunk is refused.
Prop* NamedProp(Props* props, u32 index, u32 sub) {
    Prop* prop = FilledSlot(props, index);
    if (!prop) LogPrintA(2, "Props: sub-chunk %u names prop %u of %u", sub, index, props->props.Count());
    return prop;
}

// The kept path data must name planes the plane table has, and the table props that exist: the
// path builder and its readers index with them.
bool KeptPathDataIsSound(const Props* props) {
    const u32 planes = props->planeTable.Count();
    // Starts at 1 because slot 0 stands for the shared plane, which belongs to no prop. For the
    // same reason a segment with plane 0 is accepted below, even with an empty table.
    for (u32 n = 1; n < planes; ++n)
        if (props->planeTable[n] >= props->props.Count()) {
            LogPrintA(2, "Props: walkable plane %u names prop %u of %u", n, props->planeTable[n],
                      props->props.Count());
            return false;
        }
    for (const PathSegment& s : props->pathSegments)
        if (s.plane != 0 && s.plane >= planes) {
            LogPrintA(2, "Props: a path segment names plane %u of %u", s.plane, planes);
            return false;
        }
    return true;
}

// Links ids to props, so it must run after ReadPlacements. An id that names no prop refuses the
// chunk, while a repeated id only loses to the first and leaves its node unused.
bool ReadIds(Props* props, Reader* r) {
    Reader b;
    if (!EnterSub(r, PROPS_SUB_IDS, &b) || b.Left() < 2) return false;
    const u32 count = LeRead16(b.cursor);
    b.cursor += 2;
    if (count == 0) return true;
    if (u64(count) * 4 > b.Left()) return false;
    // Sized once: the id table links into these nodes.
    props->idNodes.SetCount(count, true);
    for (u32 i = 0; i < count; ++i, b.cursor += 4) {
        const u32 id = LeRead16(b.cursor);
        const u32 index = LeRead16(b.cursor + 2);
        Prop* prop = NamedProp(props, index, PROPS_SUB_IDS);
        if (!prop) return false;
        if (HashFindU32(&props->idTable, id)) {
            LogPrintA(1, "Props: id %u given twice; prop %u keeps the first", id, index);
            continue;
        }
        PropIdNode& node = props->idNodes[i];
        node.id = id;
        node.index = index;
        HashAdd(&props->idTable, &node, HashWord(id));
        // The prop points into idNodes, as the table does, so the array must not be resized after
        // this. If two different ids name one prop, both find it through the table, but prop->id
        // keeps the later one.
        prop->id = &node;
        // A prop flagged PROP_FLAG_ID_NO_FADE still gets its id, but not PROP_FLAG_HAS_ID.
        if (!(prop->flags & PROP_FLAG_ID_NO_FADE)) prop->flags |= PROP_FLAG_HAS_ID;
    }
    return true;
}

// Textures are optional. The check reads through a copy of the cursor, so when another sub-chunk
// comes next the reader still stands before it and ReadAll can read it as the end.
bool ReadTextures(Props* props, Reader* r, const char16_t* names, const Array<u32>& offsets) {
    const u8* peek = r->cursor;
    u32 id = 0, size = 0;
    if (!MsChunkReadAny(PROPS_CHUNK_MODE, &peek, r->end, &id, &size) || id != PROPS_SUB_TEXTURES) return true;
    Reader b;
    if (!EnterSub(r, PROPS_SUB_TEXTURES, &b) || b.Left() < 3 || b.cursor[0] != 0) return false;
    const u32 count = LeRead16(b.cursor + 1);
    b.cursor += 3;
    for (u32 i = 0; i < count; ++i, b.cursor += 4) {
        if (b.Left() < 4) return false;
        Prop* prop = NamedProp(props, LeRead16(b.cursor), PROPS_SUB_TEXTURES);
        if (!prop) return false;
        const char16_t* name = MsPathPackName(names, offsets, LeRead16(b.cursor + 2));
        // A prop may be listed more than once: the old path is freed and the last entry wins. An
        // entry whose name cannot be found leaves the prop without a path instead of refusing the
        // chunk.
        MemFree(prop->texturePath);
        prop->texturePath = name ? StrDup(name) : nullptr;
    }
    return true;
}

// Reads the sub-chunks in their fixed order and stops at the first that fails. Props come before
// everything that names them by index, and the path data is checked as soon as its three parts are
// in.
bool ReadAll(Props* props, Reader* r, const char16_t* names, u32 keep) {
    Array<u32> offsets(64);
    MsPathPackGetOffsets(names, &offsets);
    if (!ReadHeader(r) || !ReadPlacements(props, r, names, offsets)) return false;
    if (!ReadCounted(r, PROPS_SUB_SEGMENTS, PATH_SEGMENT_BYTES, keep, props) ||
        !ReadCounted(r, PROPS_SUB_PLANES, 2, keep, props) ||
        !ReadCounted(r, PROPS_SUB_PORTALS, PROPS_PORTAL_POINT_BYTES, keep, props) ||
        !KeptPathDataIsSound(props))
        return false;
    if (!ReadIds(props, r) || !ReadTextures(props, r, names, offsets)) return false;
    u32 size = 0;
    return MsChunkRead(PROPS_CHUNK_MODE, &r->cursor, r->end, PROPS_SUB_END, &size) != 0;
}

}  // namespace

// The record is packed: name at 0, position at 2, up at 14, forward at 26, scale at 38, radius at
// 42, flags at 46 and point count at 47. The floats are not aligned, so they are read bytewise by
// offset and not through a struct.
PropPlacement PropPlacementRead(const u8* p) {
    PropPlacement out;
    out.name = LeRead16(p);
    for (u32 k = 0; k < 3; ++k) {
        out.position[k] = LeReadF32(p + 2 + 4 * k);
        out.up[k] = LeReadF32(p + 14 + 4 * k);
        out.forward[k] = LeReadF32(p + 26 + 4 * k);
    }
    out.scale = LeReadF32(p + 38);
    out.radius = LeReadF32(p + 42);
    out.flags = p[46];
    out.pointCount = p[47];
    return out;
}

// Must mirror PropPlacementRead field for field. The collision builder also uses offsets 42 and 47
// directly, so a change of layout has to reach it too.
void PropPlacementWrite(u8* p, const PropPlacement& in) {
    LeWrite16(p, in.name);
    for (u32 k = 0; k < 3; ++k) {
        LeWriteF32(p + 2 + 4 * k, in.position[k]);
        LeWriteF32(p + 14 + 4 * k, in.up[k]);
        LeWriteF32(p + 26 + 4 * k, in.forward[k]);
    }
    LeWriteF32(p + 38, in.scale);
    LeWriteF32(p + 42, in.radius);
    p[46] = in.flags;
    p[47] = in.pointCount;
}

// Returns null for empty input or a chunk that fails any check, after destroying the half-filled
// component. On success the caller owns the result and releases it with PropsDestroy.
Props* PropsImport(const float* rect4, u32 size, const void* data, const char16_t* names, u32 keepPathData) {
    ASSERT(rect4);
    if (!size || !data) return nullptr;
    Props* props = PropsCreate(rect4);
    Reader r{static_cast<const u8*>(data), static_cast<const u8*>(data) + size};
    if (!ReadAll(props, &r, names, keepPathData)) {
        PropsDestroy(props);
        return nullptr;
    }
    return props;
}

// ---- Rows of the component table -----------------------------------------------------------------------
void PropsCreateDefaultHandler(const float*, u32, u32, MsProgress*, MapRecord* record) {
    ASSERT(record && !record->props);
    float rect[4];
    MapParamsRect(record->params, rect);
    record->props = PropsCreate(rect);
}

u32 PropsImportHandler(u32, const char16_t*, u32, u32, u32 size, const void* data,
                       const char16_t* dependencies, MsProgress*, MapRecord* record) {
    ASSERT(record && !record->props);
    float rect[4];
    MapParamsRect(record->params, rect);
    // Passing 0 means the path data is checked for size but not stored. On failure the record's
    // pointer is null and the handler returns 0.
    record->props = PropsImport(rect, size, data, dependencies, 0);
    return record->props ? 1 : 0;
}

u32 PropsBloatHandler(u32 targetCode, u32, u32 size, const void* data, const char16_t* dependencies,
                      MapBloatContext* context, MsProgress* progress, Array<u8>* out) {
    ASSERT(context && out);
    // Another target code or absent data is no error: the handler reports success and writes
    // nothing. Data that is present but has size 0 counts as a failure.
    if (targetCode != MAP_CODE_BLOATED || !data) return 1;
    if (!size) return 0;
    // `out` may already hold other bytes, so this marks where the new chunk begins and the import
    // below reads only from there.
    const u32 at = out->Count();
    if (!PropsBloat(size, data, dependencies, progress, out)) return 0;
    // The old component goes only after the conversion succeeded; a failed conversion leaves the
    // context as it was. If the import then fails, the context holds null and not a freed pointer.
    PropsDestroy(static_cast<Props*>(context->props));
    float rect[4];
    MapParamsRect(context->params, rect);
    // Reads back the chunk just written, which puts it through the importer's checks. Passing 1
    // keeps the segments, planes and portal points in the context's component.
    context->props = PropsImport(rect, out->Count() - at, out->Data() + at, dependencies, 1);
    return context->props ? 1 : 0;
}

void PropsDestroyHandler(u32, MapRecord* record) {
    ASSERT(record);
    PropsDestroy(static_cast<Props*>(record->props));
    // Cleared so that the record can take a new component; the create and import handlers assert
    // that it is null.
    record->props = nullptr;
}
