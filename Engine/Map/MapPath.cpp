/*
 * Converts a chunk of file names between its stored little-endian form and an array of
 * zero-terminated strings laid end to end. Reading and writing share MapPathCheckName, so both
 * refuse an empty or overlong name.
 */
#include "Engine/Map/MapPath.h"

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MapData.h"

u32 MapPathRead(u32 size, const void* data, Array<char16_t>* names) {
    ASSERT(size && data && names);
    if (size < MAP_PATH_HEAD_BYTES) {
        MapLogError(u"MapPath: Invalid size");
        return 0;
    }
    const u8* p = static_cast<const u8*>(data);
    const u32 signature = LeRead32(p);
    if (signature != MAP_PATH_SIGNATURE && signature != MAP_PATH_SIGNATURE_OLD) {
        MapLogError(u"MapPath: Invalid signature (expected %x, found %x)", MAP_PATH_SIGNATURE, signature);
        return 0;
    }
    if (p[4] != MAP_PATH_VERSION) {
        MapLogError(u"MapPath: Invalid version (found %u, expected %u)", u32(p[4]), MAP_PATH_VERSION);
        return 0;
    }
    // Names are appended to what the array already holds; a bad name cuts it back to this count,
    // removing the names this call added.
    const u32 entryCount = names->Count();
    // Whole characters only: an odd last byte is ignored.
    const u32 chars = (size - MAP_PATH_HEAD_BYTES) / 2;
    const u8* text = p + MAP_PATH_HEAD_BYTES;
    u32 at = 0;
    while (at < chars) {
        u32 end = at;
        while (end < chars && LeRead16(text + 2 * end) != 0) ++end;
        if (end == chars)
            break;  // no terminator inside the chunk: the list ends here
        const u32 start = names->Count();
        const u32 length = end - at;
        // Growing may move the storage, so the name pointer is taken afterwards.
        names->SetCount(start + length + 1);
        char16_t* name = names->Data() + start;
        for (u32 i = 0; i < length; ++i) name[i] = char16_t(LeRead16(text + 2 * (at + i)));
        name[length] = 0;
        // Two terminators in a row give a name of length 0, which fails the whole read.
        if (!MapPathCheckName(name, nullptr)) {
            names->SetCount(entryCount);
            return 0;
        }
        at = end + 1;
    }
    return 1;
}

u32 MapPathCheckName(const char16_t* name, u32* lengthOut) {
    ASSERT(name);
    const u32 length = StrLen(name);
    if (length >= 1 && length <= MAP_PATH_NAME_CHARS_MAX) {
        if (lengthOut)
            *lengthOut = length;
        return 1;
    }
    char16_t shown[MAP_DISPLAY_NAME_CHARS];
    MapDisplayName(name, shown, MAP_DISPLAY_NAME_CHARS);
    MapLogError(u"MapPath: Invalid filename '%s'", shown);
    return 0;
}

void MapPathWrite(const char16_t* names, Array<u8>* out) {
    ASSERT(names && out);
    const u32 head = out->Count();
    out->SetCount(head + MAP_PATH_HEAD_BYTES);
    LeWrite32(out->Data() + head, MAP_PATH_SIGNATURE);
    out->Data()[head + 4] = u8(MAP_PATH_VERSION);
    // The input ends with an empty name, so the last name needs two zeros after it. That closing
    // zero is not written.
    for (const char16_t* name = names; *name;) {
        u32 length = 0;
        const u32 valid = MapPathCheckName(name, &length);
        ASSERT(valid);
        const u32 at = out->Count();
        out->SetCount(at + 2 * (length + 1));
        for (u32 i = 0; i <= length; ++i) LeWrite16(out->Data() + at + 2 * i, name[i]);
        name += length + 1;
    }
}
