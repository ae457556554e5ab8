/*
 * Builds map chunk ids and reads and writes the small records inside a component's chunk. The
 * readers share ReadHead, which moves the caller's cursor past one header and reports separately
 * whether the body fits before the end. The mode picks the header: one id byte when stripped,
 * otherwise an id and a little-endian u32 size. Writing takes two steps, with MsChunkWriteEnd
 * patching the size once the body has been appended.
 */
#include "Engine/Map/MsChunk.h"

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"

// Component 3 with code 2 gives 0x20000003; the asserts keep the component clear of the
// dependencies bit and the code inside its four bits.
u32 MapChunkId(u32 component, u32 code) {
    ASSERT(component <= MAP_CHUNK_COMPONENT_MAX);
    ASSERT(code <= MAP_CHUNK_CODE_MAX);
    return component | (code << MAP_CHUNK_CODE_SHIFT);
}

u32 MapChunkIdDependencies(u32 component, u32 code) {
    return MapChunkId(component, code) | MAP_CHUNK_DEPENDENCIES;
}

namespace {

// Returns 0 with the cursor unmoved when the header itself is cut short. A body that doesn't fit
// still returns 1, with *fits false.
u32 ReadHead(u32 mode, const u8** cursor, const u8* end, u32* idOut, u32* sizeOut, bool* fits) {
    ASSERT(cursor && *cursor && end);
    ASSERT(mode <= MAP_CODE_BLOATED);
    const u8* p = *cursor;
    ASSERT(p <= end);
    const size_t remaining = size_t(end - p);
    if (mode == MAP_CODE_STRIPPED) {
        ASSERT(!sizeOut);
        if (remaining < 1)
            return 0;
        *idOut = p[0];
        *cursor = p + 1;
        *fits = true;
        return 1;
    }
    if (remaining < MS_CHUNK_HEAD_BYTES)
        return 0;
    *idOut = p[0];
    const u32 size = LeRead32(p + 1);
    *cursor = p + MS_CHUNK_HEAD_BYTES;
    if (sizeOut)
        *sizeOut = size;
    *fits = size <= remaining - MS_CHUNK_HEAD_BYTES;
    return 1;
}

}  // namespace

u32 MsChunkRead(u32 mode, const u8** cursor, const u8* end, u32 id, u32* sizeOut) {
    ASSERT(id < MS_CHUNK_ID_LIMIT);
    u32 found = 0;
    bool fits = false;
    // The size is stored only for the wanted id.
    u32 size = 0;
    if (!ReadHead(mode, cursor, end, &found, mode == MAP_CODE_STRIPPED ? sizeOut : &size, &fits))
        return 0;
    if (found != id)
        return 0;
    if (sizeOut)
        *sizeOut = size;
    return fits ? 1 : 0;
}

u32 MsChunkReadAny(u32 mode, const u8** cursor, const u8* end, u32* idOut, u32* sizeOut) {
    ASSERT(idOut);
    bool fits = false;
    if (!ReadHead(mode, cursor, end, idOut, sizeOut, &fits))
        return 0;
    return fits ? 1 : 0;
}

u32 MsChunkSkip(u32 mode, const u8** cursor, const u8* end) {
    ASSERT(mode != MAP_CODE_STRIPPED);
    u32 id = 0;
    u32 size = 0;
    bool fits = false;
    if (!ReadHead(mode, cursor, end, &id, &size, &fits))
        return 0;
    if (!fits) {
        *cursor = end;
        return 0;
    }
    *cursor += size;
    return 1;
}

void MsChunkWriteBegin(u32 mode, u32 id, u32 sizeValue, u32* sizePosOut, Array<u8>* out) {
    ASSERT(out);
    ASSERT(id < MS_CHUNK_ID_LIMIT);
    ASSERT(mode <= MAP_CODE_BLOATED);
    out->Push(u8(id));
    if (mode == MAP_CODE_STRIPPED)
        return;
    const u32 pos = out->Count();
    out->SetCount(pos + 4);
    LeWrite32(out->Data() + pos, sizeValue);
    if (sizePosOut)
        *sizePosOut = pos;
}

// With sizePos 1 and a ten-byte body the array holds 15 bytes, so 15 - 1 - 4 stores 10.
void MsChunkWriteEnd(u32 mode, u32 sizePos, Array<u8>* out) {
    ASSERT(out);
    ASSERT(mode == MAP_CODE_RAW || mode == MAP_CODE_BLOATED);
    ASSERT(u64(sizePos) + 4 <= out->Count());
    LeWrite32(out->Data() + sizePos, out->Count() - sizePos - 4);
}
