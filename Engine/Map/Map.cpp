// The calling task's current map: loading it, dropping it and the record queries.
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Sound/SndApi.h"

namespace {

// Sounds of the old map fade out rather than stop dead.
constexpr u32 UNLOAD_SOUND_FADE_MS = 500;
constexpr u32 NAME_ARRAY_STEP = 4096;
constexpr u32 REBLOAT_OUT_STEP = 256;
constexpr u32 LOAD_PROGRESS_RESERVE = 4;
// Width and height of the map made for the null name or after a failed load.
constexpr float DEFAULT_EXTENT[2] = {MAP_DEFAULT_EXTENT, MAP_DEFAULT_EXTENT};
// What stopped a component: MISSING when it has no chunk and may not be defaulted, CORRUPT when
// its dependencies or its import failed. It picks the word in the log line.
enum class Failure { NONE, MISSING, CORRUPT };

// While set, this replaces the file layer for each stream opened through MapOpenStream; null
// restores it.
MapStreamOpenProc s_openForTest = nullptr;

HFile OpenWithFileLayer(const char16_t* name, u32 fileId, u32 stream, u32 flags) {
    u32 error = 0;
    // Without a file id the name is opened as it stands and the stream number has no effect, so
    // such a file has no separate stored stream to convert again.
    if (!fileId)
        return FileOpen(name, flags, &error);
    char16_t idName[FILE_ID_NAME_CHARS];
    FileIdStreamToName(fileId, stream, idName);
    return FileOpen(idName, flags, &error);
}

// Reads a whole stream and hands it to use(size, bytes) when it is not empty.
template <class Use>
void WithStream(const char16_t* name, u32 fileId, u32 stream, Use use) {
    // A stream that does not open is skipped silently. Callers learn of it because the result they
    // set inside use keeps its initial value.
    HFile file = MapOpenStream(name, fileId, stream, FILE_READ);
    if (!file)
        return;
    u32 size = 0;
    const void* data = FileReadData(file, &size);
    if (data && size)
        use(size, data);
    // Data may be non-null with a size of zero: use is then skipped, but the data is still freed.
    // The bytes last only as long as the call to use, which must not keep pointers into them.
    if (data)
        FileFreeData(file, data);
    HandleClose(file);
}

// Destroys the components built before index, in reverse, and frees the record.
void Unwind(MapRecord* record, const MapKindDesc& desc, u32 index) {
    const MapComponentDesc* table = MapGetComponentTable();
    // With index 2, entries 1 and 0 are destroyed in that order. The entry at index is the one
    // that failed and gets no destroy call, so an import that fails must clean up after itself.
    for (u32 i = index; i-- > 0;) {
        const u32 component = desc.entries[i].component;
        if (table[component].destroy)
            table[component].destroy(desc.chunkCode, record);
    }
    MapRecordFree(record);
}

}  // namespace

HandleRecord* MapOpenStream(const char16_t* name, u32 fileId, u32 stream, u32 flags) {
    return s_openForTest ? s_openForTest(name, fileId, stream, flags) : OpenWithFileLayer(name, fileId, stream, flags);
}

void MapSetStreamOpenForTest(MapStreamOpenProc proc) {
    s_openForTest = proc;
}

// ---- Current map ----------------------------------------------------------------------------------
bool MapIsLoaded() {
    return MapGetCurrent() != nullptr;
}

void MapGetCamera(float eye[3], float target[3]) {
    // Without a map both points read as the origin.
    const MapRecord* record = MapGetCurrent();
    for (u32 i = 0; i < 3; ++i) {
        eye[i] = record ? record->lastEye[i] : 0;
        target[i] = record ? record->lastTarget[i] : 0;
    }
}

u32 MapGetId() {
    const MapRecord* record = MapGetCurrent();
    return record ? record->id : 0;
}

void MapSetId(u32 id) {
    MapRecord* record = MapGetCurrent();
    // Unlike MapGetId, which answers 0 without a map, setting an id needs a current map.
    ASSERT_MSG(record, "no map");
    record->id = id;
}

void MapGetRect(float* outRect4) {
    ASSERT(outRect4);
    const MapRecord* record = MapGetCurrent();
    if (!record) {
        // An empty rectangle stands for no map; otherwise the order is minimum x, y, then maximum
        // x, y.
        outRect4[0] = outRect4[1] = outRect4[2] = outRect4[3] = 0.0f;
        return;
    }
    outRect4[0] = record->params.minX;
    outRect4[1] = record->params.minY;
    outRect4[2] = record->params.maxX;
    outRect4[3] = record->params.maxY;
}

void MapUnload() {
    MapVisClear();
    SndStopAll(UNLOAD_SOUND_FADE_MS);
    // Dropped last, so the visibility and sound calls above run while the old map is still
    // current.
    MapSetCurrent(nullptr);
}

// ---- Loading --------------------------------------------------------------------------------------
void MapLogChunkError(int level, const char16_t* fileName, const char16_t* what, const char16_t* componentName,
                      u32 code, u32 flag) {
    ASSERT(code <= MAP_CODE_BLOATED);
    ASSERT(flag <= 1);
    // Messages of level 2 and up are left out during playback; the chunk failures of MapRecordLoad
    // are logged at level 2.
    if (level >= 2 && MapIsPlayingBack())
        return;
    static constexpr const char16_t* CODE_NAMES[] = {u"Raw", u"Stripped", u"Bloated"};
    char16_t shown[MAP_DISPLAY_NAME_CHARS];
    MapDisplayName(fileName, shown, MAP_DISPLAY_NAME_CHARS);
    LogPrint(level, u"Map '%s' %s chunk '%s %s %s'", shown, what, componentName, CODE_NAMES[code],
             flag ? u"Dependencies" : u"Data");
}

// Builds a record from a RIFF image, one component at a time in the order of the kind's entries.
// For each, the dependency names are read first, then the data chunk goes to the component's
// import, or its default is made. The first failure destroys what was built and returns null, so
// the caller gets a complete record or none.
MapRecord* MapRecordLoad(u32 kind, const char16_t* fileName, u32 loadArgument, u32 size, const void* data,
                         MsProgress* progress) {
    ASSERT(kind < MAP_KIND_COUNT);
    ASSERT(fileName && size && data && progress);
    const u32 type = RiffGetType(size, data);
    HRiff riff = (type == 1 || type == 3) ? RiffOpen(RIFF_FLAG_USER_DATA, size, data) : nullptr;
    if (!riff) {
        char16_t shown[MAP_DISPLAY_NAME_CHARS];
        MapDisplayName(fileName, shown, MAP_DISPLAY_NAME_CHARS);
        MapLogError(u"Map '%s' is not a valid riff type", shown);
        return nullptr;
    }
    void* block = MEM_ALLOC(sizeof(MapRecord), 2);
    auto* record = ::new (block) MapRecord();
    record->kind = kind;
    Array<char16_t> names(NAME_ARRAY_STEP);
    const MapKindDesc& desc = MapKindTable[kind];
    const MapComponentDesc* table = MapGetComponentTable();
    const u32 code = desc.chunkCode;
    for (u32 i = 0; i < desc.count; ++i) {
        const u32 component = desc.entries[i].component;
        ASSERT(component < MAP_COMPONENT_COUNT);
        const MapComponentDesc& row = table[component];
        ASSERT(row.import);
        // Each component gets an equal share of the progress range: with four entries, a quarter
        // each.
        MsProgressPush(progress, 1.0f / float(desc.count));
        Failure failed = Failure::NONE;
        u32 flag = 0;
        // One array serves all the components, so the names passed to an import last only until
        // the next component clears them.
        names.Clear();
        bool hasNames = false;
        const u32 depsId = MapChunkIdDependencies(component, code);
        u32 depsSize = 0;
        if (const void* deps = RiffReadChunk(riff, depsId, &depsSize)) {
            const u32 ok = MapPathRead(depsSize, deps, &names);
            RiffReleaseChunk(riff, depsId);
            if (ok) {
                // An extra zero ends the list, since the import gets a bare pointer and no length.
                // It also means that an empty list still has data to point at.
                names.Push(0);
                hasNames = true;
            } else {
                failed = Failure::CORRUPT;
                flag = 1;
            }
        }
        // Corrupt dependencies skip the data chunk altogether; flag 1 makes the log name the
        // dependency chunk as the bad one.
        if (failed == Failure::NONE) {
            const u32 dataId = MapChunkId(component, code);
            u32 dataSize = 0;
            const void* body = RiffReadChunk(riff, dataId, &dataSize);
            // Names alone are enough to call the import, which then gets null data and a size of 0
            // and must cope with both.
            if (!body && !hasNames) {
                // A missing rectangle must not become a default one of zero extent.
                if (row.createDefault && component != MAP_COMPONENT_PARAMS) {
                    // The extent comes from the record's params, so their entry has to precede any
                    // component that may be defaulted.
                    const float extent[2] = {record->params.maxX - record->params.minX,
                                             record->params.maxY - record->params.minY};
                    row.createDefault(extent, kind, code, progress, record);
                } else {
                    failed = Failure::MISSING;
                }
            } else {
                const u32 ok = row.import(code, fileName, kind, loadArgument, dataSize, body,
                                          hasNames ? names.Data() : nullptr, progress, record);
                if (body)
                    RiffReleaseChunk(riff, dataId);
                if (!ok)
                    failed = Failure::CORRUPT;
            }
        }
        // The range is popped on failure too, so that a retry starts from a balanced stack.
        MsProgressPop(progress);
        if (failed != Failure::NONE) {
            MapLogChunkError(2, fileName, failed == Failure::CORRUPT ? u"corrupt" : u"missing", row.name, code, flag);
            Unwind(record, desc, i);
            HandleClose(riff);
            return nullptr;
        }
    }
    HandleClose(riff);
    // Reached only when all components are in, so a failed load leaves the model mode alone.
    MapSwitchModelMode(&record->params);
    return record;
}

// Tries the bloated stream and, if that fails, converts the stored stream and tries once more. The
// null name gives a default map without opening a file. Returns null when both attempts fail, when
// there is no file id or when the conversion fails.
MapRecord* MapLoadFile(const char16_t* fileName, u32 kind, u32 loadArgument, MsProgress* progress) {
    ASSERT(fileName);
    if (StrCmp(fileName, MAP_NULL_NAME) == 0)
        return MapRecordCreate(kind, DEFAULT_EXTENT, progress);
    const u32 fileId = FileNameToId(fileName);
    char16_t shown[MAP_DISPLAY_NAME_CHARS];
    MapDisplayName(fileName, shown, MAP_DISPLAY_NAME_CHARS);
    for (u32 attempt = 1;; ++attempt) {
        MapRecord* record = nullptr;
        WithStream(fileName, fileId, MAP_STREAM_BLOATED, [&](u32 size, const void* data) {
            record = MapRecordLoad(kind, fileName, loadArgument, size, data, progress);
        });
        if (record)
            return record;
        // The second attempt is the last, so a file that converts but still does not load cannot
        // loop.
        if (attempt == 2 || fileId == 0)
            break;
        LogPrint(1, u"Map file '%s' failed to load.  Attempting to re-bloat.", shown);
        u32 rebloated = 0;
        WithStream(fileName, fileId, MAP_STREAM_STORED, [&](u32 size, const void* data) {
            // The converted bytes are dropped with this array; the next attempt opens the bloated
            // stream again. The conversion reports to a progress of its own, leaving the caller's
            // range as it was.
            Array<u8> out(REBLOAT_OUT_STEP);
            MsProgress quiet;
            MsProgressInit(&quiet, nullptr, nullptr);
            rebloated = MapRebloat(fileId, kind, size, data, &out, &quiet);
        });
        if (!rebloated)
            break;
    }
    MapLogError(u"Map '%s' failed to load", shown);
    return nullptr;
}

u32 MapLoadOrCreateDefault(const char16_t* fileName, u32 kind, u32 loadArgument, u32 createDefault,
                           MsProgress* progress) {
    ASSERT(progress);
    MapRecord* record = MapLoadFile(fileName, kind, loadArgument, progress);
    if (!record) {
        // Returning here leaves the current map as it was.
        if (!createDefault)
            return 0;
        MapLogError(u"Creating default map");
        // The default map fills the range the failed load used, not what lies after it.
        progress->value = progress->position = MsProgressTop(progress).start;
        MsProgressNotify(progress, 0);
        record = MapRecordCreate(kind, DEFAULT_EXTENT, progress);
    }
    MapSetCurrent(record);
    return 1;
}

u32 MapLoad(const char16_t* fileName, u32 loadArgument, MsProgressCallback callback, void* userData) {
    ASSERT(fileName);
    // Comes before the load starts, so it happens even when the file turns out to be unreadable.
    MapVisReset();
    MsProgress progress;
    MsProgressInit(&progress, callback, userData);
    MsProgressReserve(&progress, LOAD_PROGRESS_RESERVE);
    // With createDefault set, a file that fails to load is replaced by a default map and the
    // result is still 1; callers cannot tell the two apart by it.
    return MapLoadOrCreateDefault(fileName, MAP_KIND_CLIENT, loadArgument, 1, &progress);
}
