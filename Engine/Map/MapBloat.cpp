/*
 * Converts a map image chunk by chunk to the next code and stores the result. MapBloat walks the
 * component table of the map's kind, reads each component's data and name list at the source code,
 * and writes both at the target code. MapRebloat runs it for an archive entry and writes the image
 * back to that entry; MapDownloadBloat wraps this with its own progress object and ignores the
 * outcome. MapDownloadNeeds walks the client table too, but only gathers archive ids from the name
 * lists. One failed component abandons the whole image, so a partly converted map is not written.
 */
#include "Engine/Map/MapBloat.h"

#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

constexpr u32 NAME_ARRAY_STEP = 128;
constexpr u32 DOWNLOAD_OUT_STEP = 256;

}  // namespace

u32 MapBloat(const char16_t* fileName, u32 size, const void* data, u32 kind, u32 targetCode, MsProgress* progress,
             Array<u8>* out) {
    ASSERT(fileName && size && data && out && progress);
    ASSERT(kind < MAP_KIND_COUNT);
    ASSERT(targetCode <= MAP_CODE_BLOATED);
    ASSERT(kind != 1 || targetCode == MAP_CODE_RAW);
    out->SetStep(MAP_BLOAT_OUT_STEP);
    const u32 type = RiffGetType(size, data);
    HRiff source = (type == 1 || type == 3) ? RiffOpen(RIFF_FLAG_USER_DATA, size, data) : nullptr;
    // An unaccepted type and a failed open both leave source null, so they share one log line and
    // return before target exists.
    if (!source) {
        char16_t shown[MAP_DISPLAY_NAME_CHARS];
        MapDisplayName(fileName, shown, MAP_DISPLAY_NAME_CHARS);
        MapLogError(u"Map '%s' is not a valid riff type", shown);
        return 0;
    }
    // Target 2 reads chunks of code 1. Target 0 has no code below it, so it reads code 0 and
    // writes code 0 again.
    const u32 sourceCode = targetCode ? targetCode - 1 : 0;
    const MapKindDesc& desc = MapKindTable[kind];
    const MapComponentDesc* table = MapGetComponentTable();
    HRiff target = RiffCreate(desc.convertedType);
    // One context serves all components of the map, so a bloat function can see what earlier table
    // entries left in it. It is released after the loop, on failure too.
    MapBloatContext context{};
    Array<char16_t> names(NAME_ARRAY_STEP);
    u32 converted = 1;
    for (u32 i = 0; i < desc.count && converted; ++i) {
        const u32 component = desc.entries[i].component;
        ASSERT(component < MAP_COMPONENT_COUNT);
        const MapComponentDesc& row = table[component];
        // Each component gets an equal share of the progress, 0.25 with four entries. Failures
        // only clear converted and never leave the loop body early, so the pop below always
        // matches this push.
        MsProgressPush(progress, 1.0f / float(desc.count));
        names.Clear();
        bool hasNames = false;
        if (!(desc.entries[i].flags & MAP_KIND_ENTRY_NO_DEPENDENCIES)) {
            const u32 depsId = MapChunkIdDependencies(component, sourceCode);
            u32 depsSize = 0;
            if (const void* deps = RiffReadChunk(source, depsId, &depsSize)) {
                const u32 ok = MapPathRead(depsSize, deps, &names);
                RiffReleaseChunk(source, depsId);
                if (ok) {
                    // Each name already ends in its own 0; this extra one ends the list, as in
                    // "a", 0, "b", 0, 0. An empty list becomes a single 0 and still counts as
                    // present.
                    names.Push(0);
                    hasNames = true;
                } else {
                    MapLogChunkError(2, fileName, u"corrupt", row.name, sourceCode, 1);
                    converted = 0;
                }
            }
        }
        if (converted) {
            const u32 dataId = MapChunkId(component, sourceCode);
            u32 dataSize = 0;
            const void* body = RiffReadChunk(source, dataId, &dataSize);
            // A name list alone is enough to convert a component; body is then null when it
            // reaches the bloat function.
            if (body || hasNames) {
                const u32 outId = MapChunkId(component, targetCode);
                Array<u8>* chunk = RiffBeginChunk(target, outId);
                chunk->SetStep(MAP_BLOAT_OUT_STEP);
                u32 ok = 1;
                if (row.bloat)
                    ok = row.bloat(targetCode, kind, dataSize, body, hasNames ? names.Data() : nullptr, &context,
                                   progress, chunk);
                // A component without a bloat function, or whose function succeeds but writes
                // nothing, keeps its source bytes unchanged under the new code.
                if (ok && chunk->IsEmpty() && body)
                    chunk->Append(static_cast<const u8*>(body), dataSize);
                if (body)
                    RiffReleaseChunk(source, dataId);
                // The data chunk is ended even after a failure, and before the names chunk begins,
                // so target has one chunk open at a time.
                RiffEndChunk(target, outId);
                if (!ok) {
                    MapLogChunkError(2, fileName, u"corrupt", row.name, sourceCode, 0);
                    converted = 0;
                } else if (hasNames) {
                    const u32 namesId = MapChunkIdDependencies(component, targetCode);
                    MapPathWrite(names.Data(), RiffBeginChunk(target, namesId));
                    RiffEndChunk(target, namesId);
                }
            } else if (!row.createDefault) {
                // With neither data nor names, only a component that has createDefault may be
                // absent; it is then left out of the target without a log line.
                MapLogChunkError(2, fileName, u"missing", row.name, sourceCode, 0);
                converted = 0;
            }
        }
        MsProgressPop(progress);
    }
    MapBloatContextRelease(&context);
    // After a failure out keeps the contents it came with; MapRebloat clears it beforehand, so its
    // callers find it empty.
    if (converted)
        RiffWrite(target, out);
    HandleClose(target);
    HandleClose(source);
    return converted;
}

u32 MapRebloat(u32 fileId, u32 kind, u32 size, const void* data, Array<u8>* out, MsProgress* progress) {
    ASSERT(out);
    out->Clear();
    // Only archive entries have a stream to write back to.
    if (!fileId || !FileIdHasName(fileId))
        return 0;
    char16_t idName[FILE_ID_NAME_CHARS];
    FileIdToName(fileId, idName);
    if (!MapBloat(idName, size, data, kind, MAP_CODE_BLOATED, progress, out))
        return 0;
    // The write stream is opened only after the conversion succeeded, so a map that fails to
    // convert leaves the stored entry alone. If the open fails, out still holds the converted
    // image.
    HFile file = MapOpenStream(idName, fileId, MAP_STREAM_BLOATED, FILE_WRITE);
    if (!file) {
        char16_t shown[MAP_DISPLAY_NAME_CHARS];
        MapDisplayName(idName, shown, MAP_DISPLAY_NAME_CHARS);
        MapLogError(u"Map '%s' could not be opened for writing", shown);
        return 0;
    }
    FileWrite(file, out->Data(), out->Count());
    HandleClose(file);
    return 1;
}

u32 MapDownloadBloat(u32 fileId, u32 size, const void* bytes, Array<u8>* out, MsProgressCallback callback,
                     void* userData) {
#ifndef NDEBUG
    // Conversion and loading share the map-owning task; components' scratch relies on it.
    ASSERT(PropIsInteractive());
#endif
    if (!bytes || !size)
        return 1;
    MsProgress progress;
    MsProgressInit(&progress, callback, userData);
    // Takes the converted image when the caller passes no out, since MapRebloat requires an array.
    Array<u8> own(DOWNLOAD_OUT_STEP);
    MapRebloat(fileId, MAP_KIND_CLIENT, size, bytes, out ? out : &own, &progress);
    return 1;
}

void MapDownloadNeeds(u32 size, const void* bytes, Array<u32>* ids) {
    const u32 type = bytes ? RiffGetType(size, bytes) : 0;
    HRiff source = (type == 1 || type == 3) ? RiffOpen(RIFF_FLAG_USER_DATA, size, bytes) : nullptr;
    if (!source)
        return;
    const MapKindDesc& desc = MapKindTable[MAP_KIND_CLIENT];
    Array<char16_t> names(NAME_ARRAY_STEP);
    for (u32 i = 0; i < desc.count; ++i) {
        if (desc.entries[i].flags & MAP_KIND_ENTRY_NO_DEPENDENCIES)
            continue;
        const u32 depsId = MapChunkIdDependencies(desc.entries[i].component, MAP_CODE_STRIPPED);
        u32 depsSize = 0;
        const void* deps = RiffReadChunk(source, depsId, &depsSize);
        if (!deps)
            continue;
        // Unlike MapBloat, no closing 0 is pushed here: the walk below stops at Count, and an
        // extra 0 would be read as an empty name.
        names.Clear();
        // A damaged list fails the conversion itself; what it held up to there is still read.
        MapPathRead(depsSize, deps, &names);
        RiffReleaseChunk(source, depsId);
        // Every name the reader keeps is terminated and not empty.
        for (u32 at = 0; at < names.Count(); at += StrLen(names.Data() + at) + 1) {
            // With "ab", 0, "c", 0 the walk visits offsets 0 and 3, then stops at 5. An id of 0
            // means the name designates no archive entry.
            const u32 id = FileNameToId(names.Data() + at);
            // The search covers the ids the caller already had in the list, so one list can be
            // filled from several maps without duplicates.
            if (id && std::find(ids->begin(), ids->end(), id) == ids->end())
                ids->Push(id);
        }
    }
    HandleClose(source);
}

u32 MapDownloadBloatTerrainTexture(u32 size, const void* bytes, Array<u8>* out) {
    ASSERT(out);
    return TrnTextureBloat(size, bytes, out);
}
