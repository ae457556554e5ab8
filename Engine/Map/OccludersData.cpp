// The Occluders chunk and the component's rows.
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/OccludersApi.h"

namespace {

// Reads a u16 count and then that many records, leaving the cursor on the byte after the last one.
// On failure the quads already added stay in c, and OccludersImport destroys them with it.
bool ReadRecords(Occluders* c, const u8** cursor, const u8* end) {
    if (!MsChunkRead(MAP_CODE_STRIPPED, cursor, end, OCCLUDERS_RECORDS_ID, nullptr) || end - *cursor < 2)
        return false;
    const u32 count = LeRead16(*cursor);
    *cursor += 2;
    // Room only for the records the bytes can hold.
    const u32 fit = u32(size_t(end - *cursor) / (OCCLUDERS_RECORD_HEAD_BYTES + OCCLUDERS_CORNERS * OCCLUDERS_CORNER_BYTES));
    c->items.Reserve(c->items.Count() + (count < fit ? count : fit));
    for (u32 i = 0; i < count; ++i) {
        if (size_t(end - *cursor) < OCCLUDERS_RECORD_HEAD_BYTES)
            return false;
        const u32 n = (*cursor)[0];
        const u32 tag = LeRead32(*cursor + 1);
        *cursor += OCCLUDERS_RECORD_HEAD_BYTES;
        // Anything but a quad is refused: the renderer reads four corners per quad, and none would
        // divide by zero for the centre.
        if (n != OCCLUDERS_CORNERS || size_t(end - *cursor) < size_t(n) * OCCLUDERS_CORNER_BYTES)
            return false;
        Vec3 corners[OCCLUDERS_CORNERS];
        for (u32 k = 0; k < n; ++k, *cursor += OCCLUDERS_CORNER_BYTES)
            corners[k] = {LeReadF32(*cursor), LeReadF32(*cursor + 4), LeReadF32(*cursor + 8)};
        OccludersAdd(c, tag, corners, n);
    }
    return true;
}

}  // namespace

Occluders* OccludersImport(u32 size, const void* data) {
    Occluders* c = OccludersCreate();
    const u8* cursor = static_cast<const u8*>(data);
    const u8* end = cursor + (data ? size : 0);
    // The order matters: data and size are tested before the eight head bytes are read.
    bool ok = data && size >= OCCLUDERS_HEAD_BYTES && LeRead32(cursor) == OCCLUDERS_MAGIC &&
              LeRead32(cursor + 4) == OCCLUDERS_VERSION;
    if (ok) {
        cursor += OCCLUDERS_HEAD_BYTES;
        // Stripped ids carry no size, so the end id is found only if the records were consumed
        // exactly; a wrong count shows up here.
        ok = ReadRecords(c, &cursor, end) && MsChunkRead(MAP_CODE_STRIPPED, &cursor, end, OCCLUDERS_END_ID, nullptr);
    }
    if (!ok) {
        OccludersDestroy(c);
        return nullptr;
    }
    return c;
}

void OccludersCreateDefault(const float*, u32, u32, MsProgress*, MapRecord* record) {
    ASSERT(record && !record->occluders);
    record->occluders = OccludersCreate();
}

u32 OccludersImportHandler(u32, const char16_t*, u32, u32, u32 size, const void* data, const char16_t*, MsProgress*,
                           MapRecord* record) {
    ASSERT(record && !record->occluders);
    // A refused chunk leaves the record's pointer null and makes the row return 0.
    record->occluders = OccludersImport(size, data);
    return record->occluders ? 1 : 0;
}

void OccludersDestroyHandler(u32, MapRecord* record) {
    ASSERT(record);
    OccludersDestroy(static_cast<Occluders*>(record->occluders));
    // Cleared so that a later create or import passes its assert. A null pointer is fine above,
    // since OccludersDestroy accepts it.
    record->occluders = nullptr;
}
