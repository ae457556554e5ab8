/*
 * Reads and converts two lists of placed points held in a map chunk, and ties them to the map
 * record that owns them. Import checks the head, then walks sub-chunks until the end id, each
 * adding records to the list its id selects. Bloating walks a stored chunk the same way but writes
 * a loaded chunk, decoding the angle and value codes into floats. Both move one cursor through
 * bounds-checked readers and give up at the first malformed piece. The record's locations pointer
 * must be null before creation or import.
 */
#include "Engine/Map/LocApi.h"

#include <bit>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Map/MsChunk.h"

namespace {

bool ReadHead(u32 size, const void* data) {
    return data && size >= LOC_HEAD_BYTES && LeRead32(data) == LOC_MAGIC &&
           LeRead32(static_cast<const u8*>(data) + 4) == LOC_VERSION;
}

// One list's count and records; the cursor ends past them.
bool ReadList(const u8** cursor, const u8* end, Array<LocPoint>* list) {
    if (end - *cursor < 2)
        return false;
    const u32 count = LeRead16(*cursor);
    *cursor += 2;
    if (size_t(end - *cursor) < size_t(count) * LOC_POINT_BYTES)
        return false;
    // A sub-chunk id may repeat, so the records are added to those the list already holds.
    list->Reserve(list->Count() + count);
    for (u32 i = 0; i < count; ++i, *cursor += LOC_POINT_BYTES) {
        const u8* p = *cursor;
        list->Push({LeReadF32(p), LeReadF32(p + 4), LeReadF32(p + 8), LeReadF32(p + 12)});
    }
    return true;
}

// Widens one list: three points take 2 + 33 stored bytes and give 2 + 48 loaded ones. The cursor
// moves only on success.
bool BloatList(const u8** cursor, const u8* end, Array<u8>* out) {
    if (end - *cursor < 2)
        return false;
    const u32 count = LeRead16(*cursor);
    if (size_t(end - *cursor - 2) < size_t(count) * LOC_STORED_BYTES)
        return false;
    const u32 at = out->Count();
    out->SetCount(at + 2 + count * LOC_POINT_BYTES);
    u8* w = out->Data() + at;
    LeWrite16(w, u16(count));
    w += 2;
    const u8* p = *cursor + 2;
    for (u32 i = 0; i < count; ++i, p += LOC_STORED_BYTES, w += LOC_POINT_BYTES) {
        LeWriteF32(w, LeReadF32(p));
        LeWriteF32(w + 4, LeReadF32(p + 4));
        // The stored point has its angle code at byte 8, ahead of the value code; the loaded one
        // has the value first.
        LeWriteF32(w + 8, LocDecodeValue(LeRead16(p + 9)));
        LeWriteF32(w + 12, LocDecodeAngle(p[8]));
    }
    *cursor = p;
    return true;
}

}  // namespace

float LocDecodeAngle(u8 code) {
    // Code 64 gives a quarter turn, about 1.5708; code 255 stops one step short of a full turn.
    return float(code) * std::bit_cast<float>(LOC_ANGLE_STEP_BITS);
}

float LocDecodeValue(u16 code) {
    // The step is just under one: code 256 gives 255.99609375.
    return float(code) * std::bit_cast<float>(LOC_VALUE_STEP_BITS);
}

Locations* LocCreate() {
    return new Locations;
}

Locations* LocImport(u32 size, const void* data) {
    if (!ReadHead(size, data))
        return nullptr;
    Locations* loc = LocCreate();
    const u8* cursor = static_cast<const u8*>(data) + LOC_HEAD_BYTES;
    const u8* end = static_cast<const u8*>(data) + size;
    for (;;) {
        u32 id = 0;
        // The range test must come before the id indexes lists. The end id passes it without a
        // list being read.
        if (!MsChunkReadAny(MAP_CODE_BLOATED, &cursor, end, &id, nullptr) || (id != LOC_END_ID && id >= LOC_LISTS) ||
            (id < LOC_LISTS && !ReadList(&cursor, end, &loc->lists[id]))) {
            LocDestroy(loc);
            return nullptr;
        }
        if (id == LOC_END_ID)
            return loc;
    }
}

void LocDestroy(Locations* locations) {
    ASSERT(locations);
    delete locations;
}

u32 LocBloat(u32 size, const void* data, Array<u8>* out) {
    ASSERT(out);
    if (!ReadHead(size, data))
        return 0;
    out->Append(static_cast<const u8*>(data), LOC_HEAD_BYTES);
    const u8* cursor = static_cast<const u8*>(data) + LOC_HEAD_BYTES;
    const u8* end = static_cast<const u8*>(data) + size;
    for (;;) {
        u32 id = 0;
        if (!MsChunkReadAny(MAP_CODE_STRIPPED, &cursor, end, &id, nullptr) || (id != LOC_END_ID && id >= LOC_LISTS))
            return 0;
        u32 sizePos = 0;
        MsChunkWriteBegin(MAP_CODE_BLOATED, id, 0, &sizePos, out);
        // The end sub-chunk carries no list, so the conversion is done once its header is written.
        if (id == LOC_END_ID)
            return 1;
        if (!BloatList(&cursor, end, out))
            return 0;
        MsChunkWriteEnd(MAP_CODE_BLOATED, sizePos, out);
    }
}

void LocCreateDefault(const float*, u32, u32, MsProgress*, MapRecord* record) {
    ASSERT(record && !record->locations);
    record->locations = LocCreate();
}

u32 LocImportHandler(u32 chunkCode, const char16_t*, u32, u32, u32 size, const void* data, const char16_t*,
                     MsProgress*, MapRecord* record) {
    ASSERT(chunkCode == MAP_CODE_BLOATED);
    ASSERT(record && !record->locations);
    record->locations = LocImport(size, data);
    return record->locations ? 1 : 0;
}

void LocDestroyHandler(u32, MapRecord* record) {
    ASSERT(record);
    if (record->locations)
        LocDestroy(static_cast<Locations*>(record->locations));
    record->locations = nullptr;
}

u32 LocBloatHandler(u32 targetCode, u32 kind, u32 size, const void* data, const char16_t*, MapBloatContext*,
                    MsProgress*, Array<u8>* out) {
    // For another target nothing is converted: the handler reports success and leaves out
    // untouched.
    if (targetCode != MAP_CODE_BLOATED)
        return 1;
    ASSERT_MSG(kind != 2, "Only servers can bloat server maps");
    return LocBloat(size, data, out);
}
