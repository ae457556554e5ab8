// What the walks and the two readers share.
#pragma once
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Types.h"
#include "Engine/Model/MdlRecord.h"

// Copies a section of count records that the walk has checked and points at each, sized by
// recordBytes(record).
template <typename SizeFn>
void MdlCopyRecords(ModelRecordList* out, const u8* section, u32 size, u32 count, SizeFn recordBytes) {
    if (count == 0) return;
    out->count = count;
    out->bytes.assign(section, section + size);
    out->records.resize(count);
    u64 pos = 0;
    for (u32 i = 0; i < count; ++i) {
        ASSERT(pos < size);
        out->records[i] = out->bytes.data() + pos;
        pos += recordBytes(out->records[i]);
    }
    ASSERT(pos == size);
}

// Whether count u16 values at p are all below limit.
inline bool MdlIndicesBelow(const u8* p, u64 count, u32 limit) {
    for (u64 i = 0; i < count; ++i)
        if (LeRead16(p + 2 * i) >= limit) return false;
    return true;
}

// Whether the name is a file id name (else a path).
bool MdlIsIdName(const char16_t* name);

// "Model: load failed on '%S' (%u)" at level 2, an id name shown as its id.
void MdlLogLoadFailed(const char16_t* name, u32 code);
