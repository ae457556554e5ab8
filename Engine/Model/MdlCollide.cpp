// Queries of an instance against its collision geosets, and the readers of the collision stream's
// chunks. The scratch arrays are program-wide and reused by every call.
#include <bit>
#include <cmath>
#include <limits>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelApi.h"

namespace {

constexpr float DOWN[3] = {0.0f, 0.0f, 1.0f};  // up is -z
constexpr u32 POINT_GROWTH = 21;
constexpr u32 INDEX_GROWTH = 128;
// The collected points become one geoset of 16-bit indexes.
constexpr u32 POINTS_MAX = 65535;
constexpr u32 SHAPE_VERSION = 1;
constexpr u32 FLAGS_VERSION = 1;
// The version word and the two values read at offsets 4 and 8 take four bytes each, so 12 is the
// least that holds them.
constexpr u32 FLAGS_MIN_BYTES = 12;
// Codes handed to the caller for the shape kinds 0-4 of chunk 4011.
constexpr u32 SHAPE_CODES[] = {12, 13, 14, 4, 8};

// Both arrays are cleared at the start of ModelCollisionPoints, the one function that fills them,
// so their contents mean nothing between calls and two calls must not overlap.
Array<Vec3> s_points{POINT_GROWTH};
Array<u16> s_indices{INDEX_GROWTH};

// The list belongs to the model's data and is returned by reference, so it must not be kept past
// the model. The handle has to be valid, as its lookup is dereferenced at once.
const std::vector<HGrGeoset>& Geosets(HModel model) {
    return ModelFromHandle(model)->data->posGeosets;
}

// Runs fn with the instance's root frame on the model stack, without touching its render models.
template <typename Fn>
auto InRootFrame(HModel model, Fn fn) {
    GrTransSave(GR_TRANS_MODEL);
    ModelSetRootFrame(ModelFromHandle(model), 0);
    // The result is held until the stack is restored, so fn has to return a value. A return inside
    // fn leaves only fn, and the restore below still runs.
    auto result = fn();
    GrTransRestore(GR_TRANS_MODEL, 1);
    return result;
}

// The whole stream's bytes, freed with the scope.
struct StreamBytes {
    explicit StreamBytes(HFile f) : file(f) {
        if (file) data = FileReadData(file, &size);
        // Keeps the pair consistent after a missing file or a failed read: no data means size 0,
        // whatever the read wrote there.
        if (!data) size = 0;
    }
    ~StreamBytes() {
        if (data) FileFreeData(file, data);
    }
    // A copy would free the same bytes a second time.
    StreamBytes(const StreamBytes&) = delete;
    StreamBytes& operator=(const StreamBytes&) = delete;
    HFile file;
    const void* data = nullptr;
    u32 size = 0;
};

// Bytes as a type-2 chunk file read in place; null leaves the outputs alone.
struct ChunkFile {
    ChunkFile(const void* data, u32 size) {
        // The type is tested before opening, so other data leaves riff null and the readers return
        // early. The bytes must outlive this object, since the open file reads from them.
        if (data && RiffGetType(size, data) == MDL_FILE_TYPE_MODEL) riff = RiffOpen(RIFF_FLAG_USER_DATA, size, data);
    }
    ~ChunkFile() {
        if (riff) HandleClose(riff);
    }
    ChunkFile(const ChunkFile&) = delete;
    ChunkFile& operator=(const ChunkFile&) = delete;
    HRiff riff = nullptr;
};

// A chunk read for the length of one scope.
struct Chunk {
    // Declare it after the ChunkFile it reads from: locals are destroyed in reverse order, so the
    // chunk is released before the file closes.
    Chunk(HRiff r, u32 chunkId) : riff(r), id(chunkId) {
        if (riff) bytes = static_cast<const u8*>(RiffReadChunk(riff, id, &size));
    }
    ~Chunk() {
        if (bytes) RiffReleaseChunk(riff, id);
    }
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;
    HRiff riff;
    u32 id;
    u32 size = 0;
    const u8* bytes = nullptr;
};

ModelCollisionRecord ReadRecord(const u8* p) {
    return {{LeRead32(p), LeRead32(p + 4), LeRead32(p + 8), LeRead32(p + 12)}};
}

// Does no bounds check of its own; both callers compare n records with the chunk size first.
void AppendRecords(const u8* p, u32 n, Array<ModelCollisionRecord>* out) {
    for (u32 i = 0; i < n; ++i) out->Push(ReadRecord(p + i * MDL_COLLISION_RECORD_ITEM_BYTES));
}

// A list chunk of the version with exactly its n records after the head.
void ReadList(HRiff riff, u32 id, u32 version, u32 minCount, Array<ModelCollisionRecord>* out) {
    const Chunk c(riff, id);
    if (!c.bytes || c.size < MDL_COLLISION_HEAD_BYTES || LeRead32(c.bytes) != version) return;
    const u32 n = LeRead32(c.bytes + 4);
    // The product is taken in 64 bits because n comes from the file: with 16-byte items, n =
    // 0x10000000 would wrap to 0 in 32 bits and pass. A refused list leaves out untouched.
    if (n < minCount || MDL_COLLISION_HEAD_BYTES + u64{n} * MDL_COLLISION_RECORD_ITEM_BYTES != c.size) return;
    AppendRecords(c.bytes + MDL_COLLISION_HEAD_BYTES, n, out);
}

}  // namespace

// Casts a beam down from MODEL_QUERY_HEIGHT above the point and turns the distance back into a z.
// With a point at z 5 and a hit 2 units below it, the distance is the height plus 2 and *z becomes
// 7. On a miss *z keeps its old value.
u32 ModelQueryAltitude(HModel model, const float* point, u32 number, float radius, float* z) {
    ASSERT(z && point);
    // The number comes from map data: 0 is refused like one above the count.
    const std::vector<HGrGeoset>& geosets = Geosets(model);
    if (number == 0 || number > geosets.size()) return 0;
    const float origin[3] = {point[0], point[1], point[2] - MODEL_QUERY_HEIGHT};
    float distance = std::numeric_limits<float>::infinity();
    const u32 hit = InRootFrame(
        model, [&] { return GrGeosetIntersectBeam(geosets[number - 1], origin, DOWN, radius, &distance); });
    if (!hit) return 0;
    *z = origin[2] + distance;
    return 1;
}

// *hit goes in and out as a fraction of the segment: the caller must set it before the call, and
// it changes only on a hit. *number is the 1-based geoset, or 0 for none. The first geoset in list
// order that reports a hit ends the search.
u32 ModelIntersectSegment(HModel model, const float* start, const float* end, float radius, float* hit,
                          u32* number) {
    ASSERT(start && end && hit && number);
    *number = 0;
    const float d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Written as a negation so that NaN fails too. A zero length would otherwise divide by zero
    // below.
    if (!(length > 0.0f) || !std::isfinite(length)) return 0;
    const float dir[3] = {d[0] / length, d[1] / length, d[2] / length};
    const std::vector<HGrGeoset>& geosets = Geosets(model);
    return InRootFrame(model, [&]() -> u32 {
        for (u32 i = 0; i < geosets.size(); ++i) {
            // Beams work in distance, callers in fractions: over a length of 10, *hit = 1 starts
            // at 10, and a hit at 4 gives 0.4. It is set anew for each geoset, so a miss cannot
            // carry a distance over.
            float nearest = *hit * length;
            if (GrGeosetIntersectBeam(geosets[i], start, dir, radius, &nearest)) {
                *hit = nearest / length;
                *number = i + 1;
                return 1;
            }
        }
        return 0;
    });
}

// Hashes the exact float bits, so 0.0 and -0.0 count as different. The shift makes point order
// matter. One point (1, 0, 0) gives 0x3F800000 ^ (1 << 4) = 0x3F800010.
u32 ModelCollisionSignature(const Vec3* points, u32 count) {
    u32 s = count;
    for (u32 i = 0; i < count; ++i) {
        s = std::bit_cast<u32>(points[i].z) ^ (s << 4) ^ std::bit_cast<u32>(points[i].x) ^
            std::bit_cast<u32>(points[i].y);
    }
    return s;
}

// The caller owns *geoset and keeps it with *signature between calls; this function closes the old
// geoset when it replaces or drops it. *changed is 0 when the number is refused or the points are
// the same, and then both are left as they were.
void ModelCollisionPoints(HModel model, const float* point, u32 number, float radius, HGrGeoset* geoset,
                          u32* signature, u32* changed) {
    ASSERT(point && geoset && signature && changed);
    const std::vector<HGrGeoset>& geosets = Geosets(model);
    *changed = 0;
    // The number comes from map data, so a wrong one is refused rather than trusted.
    if (number == 0 || number > geosets.size()) {
        LogPrintA(2, "ModelCollisionPoints: no collision geoset %u (of %u)", number, u32(geosets.size()));
        return;
    }
    s_points.Clear();
    s_indices.Clear();
    const float origin[3] = {point[0], point[1], point[2] - MODEL_QUERY_HEIGHT};
    InRootFrame(model, [&] {
        GrGeosetCollectHits(geosets[number - 1], origin, DOWN, radius, &s_points);
        const GrMatrixRecord& frame = GrTransTop(GR_TRANS_MODEL);
        // Must happen before InRootFrame restores the stack, while the top is still the root frame
        // that the points are moved through.
        for (u32 i = 0; i < s_points.Count(); ++i) s_points[i] = GrMatrixTransformPoint(frame, s_points[i]);
        return 0;
    });
    // The cap stays a multiple of 3 so no triple is cut: 65535 % 3 is 0, leaving 65535 points with
    // indexes 0 to 65534.
    const u32 count = s_points.Count() < POINTS_MAX ? s_points.Count() : POINTS_MAX - POINTS_MAX % 3;
    *changed = 1;
    if (count == 0) {
        *signature = 0;
        HandleCloseSafe(*geoset);
        *geoset = nullptr;
        return;
    }
    const u32 s = ModelCollisionSignature(s_points.Data(), count);
    // The signature alone is not enough: a caller holding no geoset still needs one built, even if
    // the value happens to match.
    if (s == *signature && *geoset) {
        *changed = 0;
        return;
    }
    HandleCloseSafe(*geoset);
    // Points are not shared, so the indexes simply count up; the cap above keeps the cast to 16
    // bits lossless.
    for (u32 i = 0; i < count; ++i) s_indices.Push(u16(i));
    *geoset = GrGeosetCreate(count, GR_FVF_POSITION, s_points.Data(), count, s_indices.Data(), 0);
    *signature = s;
}

void ModelReadCollisionData(HFile file, u32* a, u32* b, Array<ModelCollisionRecord>* first,
                            Array<ModelCollisionRecord>* second) {
    const StreamBytes bytes(file);
    ModelReadCollisionDataBytes(bytes.data, bytes.size, a, b, first, second);
}

void ModelReadCollisionShapes(HFile file, Array<u32>* codes, Array<u32>* counts,
                              Array<ModelCollisionRecord>* records) {
    ASSERT(codes && counts && records);
    const StreamBytes bytes(file);
    ModelReadCollisionShapesBytes(bytes.data, bytes.size, codes, counts, records);
}

// Any output may be null and is then skipped. *a and *b are zeroed first, so they read 0 when the
// file or chunk is refused, while the arrays are appended to and never cleared.
void ModelReadCollisionDataBytes(const void* data, u32 size, u32* a, u32* b, Array<ModelCollisionRecord>* first,
                                 Array<ModelCollisionRecord>* second) {
    if (a) *a = 0;
    if (b) *b = 0;
    const ChunkFile s(data, size);
    if (!s.riff) return;
    if (a || b) {
        const Chunk c(s.riff, MDL_CHUNK_COLLISION_FLAGS);
        if (c.bytes && c.size >= FLAGS_MIN_BYTES && LeRead32(c.bytes) == FLAGS_VERSION) {
            // The stored order is the reverse of the parameters: b's word comes before a's.
            if (a) *a = LeRead32(c.bytes + 8);
            if (b) *b = LeRead32(c.bytes + 4);
        }
    }
    if (first) ReadList(s.riff, MDL_CHUNK_COLLISION_SHAPES, MDL_COLLISION_SHAPES_VERSION, 0, first);
    if (second) ReadList(s.riff, MDL_CHUNK_COLLISION_BOUNDS, MDL_LIST_VERSION, 1, second);
}

// Appends one code and one count per kept record, and all their items end to end in records, so a
// caller finds a record's items by summing the counts before it.
void ModelReadCollisionShapesBytes(const void* data, u32 size, Array<u32>* codes, Array<u32>* counts,
                                   Array<ModelCollisionRecord>* records) {
    ASSERT(codes && counts && records);
    const ChunkFile s(data, size);
    if (!s.riff) return;
    const Chunk c(s.riff, MDL_CHUNK_COLLISION_RECORDS);
    if (!c.bytes || c.size < MDL_COLLISION_HEAD_BYTES || LeRead32(c.bytes) != SHAPE_VERSION) return;
    const u32 n = LeRead32(c.bytes + 4);
    // Kept in 64 bits so that adding a huge item count from the file cannot wrap past the size
    // checks.
    u64 at = MDL_COLLISION_HEAD_BYTES;
    for (u32 i = 0; i < n; ++i) {
        if (at + MDL_COLLISION_RECORD_HEAD_BYTES > c.size) break;
        const u32 kind = LeRead32(c.bytes + at), items = LeRead32(c.bytes + at + 4);
        at += MDL_COLLISION_RECORD_HEAD_BYTES;
        // A record that runs past the chunk ends the reading: nothing of it is kept.
        const u64 bytes = u64{items} * MDL_COLLISION_RECORD_ITEM_BYTES;
        if (at + bytes > c.size) break;
        // An unknown kind is skipped whole; the records after it still read.
        if (kind < std::size(SHAPE_CODES)) {
            // A record of kind 3 with 2 items pushes code 4, count 2 and two entries in records.
            codes->Push(SHAPE_CODES[kind]);
            counts->Push(items);
            AppendRecords(c.bytes + at, items, records);
        } else {
            LogPrintA(2, "ModelReadCollisionShapes: unknown kind %u skipped", kind);
        }
        // Advances for skipped kinds as well, which keeps the next record head aligned.
        at += bytes;
    }
}
