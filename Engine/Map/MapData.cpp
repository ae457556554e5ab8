// The component and kind tables and the record's life.
#include "Engine/Map/MapData.h"

#include <cstdarg>
#include <new>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/CollApi.h"
#include "Engine/Map/CubeMapApi.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/LocApi.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/MapMission.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapVisData.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/OccludersApi.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PeApi.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/ShrApi.h"
#include "Engine/Map/StApi.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/SoundApi.h"
#include "Engine/Map/ZnApi.h"
#include "Os/Evt.h"

namespace {

// A row with every handler null. Code walking the table tests a handler before calling it, so such
// a component still takes its place in a kind's list and its share of progress, but does nothing.
constexpr MapComponentDesc NONE(const char16_t* name) {
    return {nullptr, nullptr, nullptr, nullptr, nullptr, 0.0f, name};
}

// The entries stand in build order, which differs from id order: PARAMS has id 12 but is built
// second, ahead of PATH and SIGHT, which need it. Destruction walks the same list backwards, so
// moving an entry changes both orders.
constexpr MapKindEntry KIND_CLIENT[] = {
    {MAP_COMPONENT_HEADER, 0},    {MAP_COMPONENT_PARAMS, 0},      {MAP_COMPONENT_PROPS, 0},
    {MAP_COMPONENT_ZONES, 0},     {MAP_COMPONENT_COLLISION, 0},   {MAP_COMPONENT_CUBE_MAP, 0},
    {MAP_COMPONENT_TERRAIN, 0},   {MAP_COMPONENT_MISSION, 0},     {MAP_COMPONENT_WATER, 0},
    {MAP_COMPONENT_PATH, 0},      {MAP_COMPONENT_ENVIRONMENT, 0}, {MAP_COMPONENT_LOCATIONS, 0},
    {MAP_COMPONENT_LIGHT, 0},     {MAP_COMPONENT_SHORE, 0},       {MAP_COMPONENT_SIGHT, 0},
    {MAP_COMPONENT_SOUND, 0},     {MAP_COMPONENT_VIS_DATA, 0},    {MAP_COMPONENT_OCCLUDERS, 0},
    {MAP_COMPONENT_PATH_ENGINE, 0},
};
// The client's 19 components in the same relative order, plus EDITOR_OLD and EDITOR. Both extra
// rows are NONE in MapComponentTable, so they create and destroy nothing.
constexpr MapKindEntry KIND_EDITOR[] = {
    {MAP_COMPONENT_HEADER, 0},      {MAP_COMPONENT_PARAMS, 0},    {MAP_COMPONENT_EDITOR_OLD, 0},
    {MAP_COMPONENT_PROPS, 0},       {MAP_COMPONENT_ZONES, 0},     {MAP_COMPONENT_COLLISION, 0},
    {MAP_COMPONENT_CUBE_MAP, 0},    {MAP_COMPONENT_TERRAIN, 0},   {MAP_COMPONENT_MISSION, 0},
    {MAP_COMPONENT_WATER, 0},       {MAP_COMPONENT_PATH, 0},      {MAP_COMPONENT_ENVIRONMENT, 0},
    {MAP_COMPONENT_LOCATIONS, 0},   {MAP_COMPONENT_LIGHT, 0},     {MAP_COMPONENT_SHORE, 0},
    {MAP_COMPONENT_SIGHT, 0},       {MAP_COMPONENT_SOUND, 0},     {MAP_COMPONENT_VIS_DATA, 0},
    {MAP_COMPONENT_OCCLUDERS, 0},   {MAP_COMPONENT_PATH_ENGINE, 0}, {MAP_COMPONENT_EDITOR, 0},
};
// A subset of nine. Components left out, such as ZONES and COLLISION, never have their create or
// destroy handler run for this kind.
constexpr MapKindEntry KIND_SERVER[] = {
    {MAP_COMPONENT_HEADER, 0},
    {MAP_COMPONENT_PARAMS, 0},
    {MAP_COMPONENT_PROPS, MAP_KIND_ENTRY_NO_DEPENDENCIES},
    {MAP_COMPONENT_TERRAIN, MAP_KIND_ENTRY_NO_DEPENDENCIES},
    {MAP_COMPONENT_MISSION, 0},
    {MAP_COMPONENT_PATH, 0},
    {MAP_COMPONENT_LOCATIONS, 0},
    {MAP_COMPONENT_SIGHT, 0},
    {MAP_COMPONENT_PATH_ENGINE, 0},
};

constexpr u32 CONVERTED_CLIENT = 3;
constexpr u32 CONVERTED_OTHER = 1;

// Null selects MapComponentTable. The pointer is borrowed, so a test's table must outlive its use
// here.
const MapComponentDesc* s_tableForTest = nullptr;
MapModelModeProc s_modelMode = nullptr;

// The property slot may be empty, while MapRecordDestroy asserts a record, so null is filtered out
// here.
void DestroySlot(void* object) {
    if (object)
        MapRecordDestroy(static_cast<MapRecord*>(object));
}

}  // namespace

// Indexed directly by MapComponentId, so a row's position is its id. The obsolete rows must stay:
// dropping "Obsolete (1)" at 5 would shift Water from 6 to 5 and every later row with it. Mission
// and Map Parameters have no destroy handler because MapRecord holds them by value and its
// destructor ends them.
const MapComponentDesc MapComponentTable[MAP_COMPONENT_COUNT] = {
    {nullptr, nullptr, MapHeaderImport, MapHeaderWrite, nullptr, 0.0f, u"Header"},
    NONE(u"Editor (old)"),
    {MapTerrainCreateDefault, MapTerrainDestroy, MapTerrainImport, nullptr, MapTerrainBloat, 0.5f, u"Terrain"},
    {ZnCreateDefaultHandler, ZnDestroyHandler, ZnImportHandler, nullptr, ZnBloatHandler, 0.05f, u"Zones"},
    {PropsCreateDefaultHandler, PropsDestroyHandler, PropsImportHandler, nullptr, PropsBloatHandler, 0.15f,
     u"Props"},
    NONE(u"Obsolete (1)"),
    {WaterCreateDefaultHandler, WaterDestroyHandler, WaterImportHandler, nullptr, nullptr, 0.0f, u"Water"},
    {MapMissionCreateDefault, nullptr, MapMissionImport, nullptr, nullptr, 0.0f, u"Mission"},
    {PathCreateDefaultHandler, PathDestroyHandler, PathImportHandler, nullptr, PathBloatHandler, 0.15f, u"Path"},
    {EnvCreateDefaultHandler, EnvDestroyHandler, EnvImportHandler, nullptr, nullptr, 0.0f, u"Environment"},
    {LocCreateDefault, LocDestroyHandler, LocImportHandler, nullptr, LocBloatHandler, 0.0f, u"Locations"},
    NONE(u"Obsolete (2)"),
    {MapParamsCreateDefault, nullptr, MapParamsImport, nullptr, MapParamsBloat, 0.0f, u"Map Parameters"},
    NONE(u"Editor"),
    {CollCreateDefault, CollDestroyHandler, CollImportHandler, nullptr, CollBloat, 0.0f, u"Collision"},
    {MapLightCreateDefault, MapLightDestroyHandler, MapLightImport, nullptr, nullptr, 0.0f, u"Light"},
    {ShrCreateDefault, ShrDestroyHandler, ShrImportHandler, nullptr, nullptr, 0.0f, u"Shore"},
    {StCreateDefaultHandler, StDestroyHandler, StImportHandler, nullptr, StBloatHandler, 0.1f, u"Sight"},
    {MapSoundCreateDefault, MapSoundDestroyHandler, MapSoundImportHandler, nullptr, nullptr, 0.0f, u"Sound"},
    {CubeMapCreateDefault, CubeMapDestroyHandler, CubeMapImportHandler, nullptr, nullptr, 0.0f, u"CubeMap"},
    {MapVisDataCreateDefault, MapVisDataDestroy, MapVisDataImport, nullptr, nullptr, 0.03f, u"VisData"},
    {OccludersCreateDefault, OccludersDestroyHandler, OccludersImportHandler, nullptr, nullptr, 0.02f,
     u"Occluders"},
    {PeCreateDefaultHandler, PeDestroyHandler, PeImportHandler, nullptr, PeBloatHandler, 0.0f, u"PathEngine"},
};

// Indexed by the record's kind. Kinds 1 and 3 share the editor list and differ only in chunk code,
// raw against bloated, which is what the handlers are given to tell them apart.
const MapKindDesc MapKindTable[MAP_KIND_COUNT] = {
    {u32(std::size(KIND_CLIENT)), KIND_CLIENT, MAP_CODE_BLOATED, CONVERTED_CLIENT},
    {u32(std::size(KIND_EDITOR)), KIND_EDITOR, MAP_CODE_RAW, CONVERTED_OTHER},
    {u32(std::size(KIND_SERVER)), KIND_SERVER, MAP_CODE_BLOATED, CONVERTED_OTHER},
    {u32(std::size(KIND_EDITOR)), KIND_EDITOR, MAP_CODE_BLOATED, CONVERTED_OTHER},
};

const MapComponentDesc* MapGetComponentTable() {
    return s_tableForTest ? s_tableForTest : MapComponentTable;
}

// Create and destroy each look the table up when they run, so a record built under one table and
// destroyed under another meets the wrong handlers. Swap tables only while no record is alive.
void MapSetComponentTableForTest(const MapComponentDesc* table) {
    s_tableForTest = table;
}

// ---- Pieces filled by later steps -------------------------------------------------------------
void MapBloatContextRelease(MapBloatContext* context) {
    CollDestroy(static_cast<Collision*>(context->collision));
    PropsDestroy(static_cast<Props*>(context->props));
    if (context->zones)
        ZnDestroy(static_cast<ZnZones*>(context->zones));
    if (context->terrain)
        TrnDestroy(static_cast<TrnTerrain*>(context->terrain));
    // The context outlives its objects, so the pointers are cleared to leave none dangling. The
    // params are plain values and stay as they are.
    context->props = context->zones = context->terrain = context->collision = nullptr;
}

// ---- Header -----------------------------------------------------------------------------------
u32 MapHeaderParse(u32 size, const void* data) {
    // The size test comes before any read, since the magic takes bytes 0 to 3 and the version
    // bytes 4 to 7. A longer chunk passes and its extra bytes are ignored.
    if (!data || size < MAP_HEADER_BYTES)
        return 0;
    // A wrong magic fails silently; only a wrong version is logged.
    if (LeRead32(data) != MAP_HEADER_MAGIC)
        return 0;
    const u32 version = LeRead32(static_cast<const u8*>(data) + 4);
    if (version != MAP_HEADER_VERSION) {
        MapLogError(u"Map incorrect header version (found %u, expected %u)", version, MAP_HEADER_VERSION);
        return 0;
    }
    return 1;
}

// Checks the chunk and leaves the record untouched, as a header carries no map data. A result of 0
// means the chunk was refused.
u32 MapHeaderImport(u32, const char16_t*, u32, u32, u32 size, const void* data, const char16_t*, MsProgress*,
                    MapRecord*) {
    return MapHeaderParse(size, data);
}

u32 MapHeaderWrite(Array<u8>* out) {
    ASSERT(out);
    // The header is appended, so the old count is its offset: with 20 bytes present, the magic
    // goes to 20, the version to 24 and the count becomes 28. Data() is fetched again after
    // SetCount because growing may move the storage.
    const u32 at = out->Count();
    out->SetCount(at + MAP_HEADER_BYTES);
    LeWrite32(out->Data() + at, MAP_HEADER_MAGIC);
    LeWrite32(out->Data() + at + 4, MAP_HEADER_VERSION);
    return 1;
}

// ---- Records ----------------------------------------------------------------------------------
MapRecord* MapRecordCreate(u32 kind, const float* extent2, MsProgress* progress) {
    ASSERT(kind < MAP_KIND_COUNT);
    ASSERT(extent2);
    // Stands in when the caller passes no progress, so the handlers and the push and pop below
    // need no null test. It lives on the stack, so no handler may keep the pointer beyond this
    // call.
    MsProgress local;
    if (!progress) {
        MsProgressInit(&local, nullptr, nullptr);
        progress = &local;
    }
    // Allocated raw and then constructed in place. MapRecordFree undoes both halves, an explicit
    // destructor call and then MemFree, so such a record must not be given to delete.
    void* block = MEM_ALLOC(sizeof(MapRecord), 2);
    auto* record = ::new (block) MapRecord();
    record->kind = kind;
    const MapKindDesc& desc = MapKindTable[kind];
    const MapComponentDesc* table = MapGetComponentTable();
    for (u32 i = 0; i < desc.count; ++i) {
        const u32 component = desc.entries[i].component;
        ASSERT(component < MAP_COMPONENT_COUNT);
        // Pushed even for a component without a createDefault, so that the shares still add up to
        // one: a client map gives each of its 19 entries 1/19, Header included. Each push needs
        // its pop before the next entry.
        MsProgressPush(progress, 1.0f / float(desc.count));
        if (table[component].createDefault)
            table[component].createDefault(extent2, kind, desc.chunkCode, progress, record);
        MsProgressPop(progress);
    }
    return record;
}

// The destructor releases only what the record holds by value, such as the overlay list and the
// arrays. The components behind void pointers must be gone already, or they leak.
void MapRecordFree(MapRecord* record) {
    ASSERT(record);
    record->~MapRecord();
    MemFree(record);
}

void MapRecordDestroy(MapRecord* record) {
    ASSERT(record);
    ASSERT(record->kind < MAP_KIND_COUNT);
    MapModelModeOff();
    const MapKindDesc& desc = MapKindTable[record->kind];
    const MapComponentDesc* table = MapGetComponentTable();
    // Testing before decrementing lets an unsigned index count down through 0: a count of 19
    // visits 18 to 0. A condition of i >= 0 would never turn false.
    for (u32 i = desc.count; i-- > 0;) {
        const u32 component = desc.entries[i].component;
        ASSERT(component < MAP_COMPONENT_COUNT);
        if (table[component].destroy)
            table[component].destroy(desc.chunkCode, record);
    }
    MapRecordFree(record);
}

MapRecord* MapGetCurrent() {
    return static_cast<MapRecord*>(PropGetValue(PROP_SLOT_MAP));
}

void MapSetCurrent(MapRecord* record) {
    MapRecord* current = MapGetCurrent();
    // Installing the current record again must not free it under the caller.
    if (current == record)
        return;
    if (current) {
        // The slot is emptied first, so a destroy handler that calls MapGetCurrent gets null and
        // not a record that is half taken apart.
        PropSetValue(PROP_SLOT_MAP, nullptr);
        // The visibility must not keep heights that go with the record.
        if (const TileGrid* heights = MapTerrainHeightGrid(current); heights && heights == MapVisGetHeights())
            MapVisSetHeights(nullptr);
        MapRecordDestroy(current);
    }
    // From here the slot owns the record: the next MapSetCurrent with a different record destroys
    // it, and so does the end of the task once MapPropRegister has run. The caller must not free
    // it.
    PropSetValue(PROP_SLOT_MAP, record);
    // The visibility is the drawing task's: a map loaded elsewhere (a tool, a conversion) leaves it.
    if (PropIsInteractive() && MapTerrainHeightGrid(record)) MapVisSetHeights(MapTerrainHeightGrid(record));
}

// Without this registration a task that ends with a map still in its slot would not destroy it
// through DestroySlot.
void MapPropRegister() {
    PropRegisterDestroy(PROP_SLOT_MAP, DestroySlot);
}

// ---- Model mode -------------------------------------------------------------------------------
void MapSetModelModeProc(MapModelModeProc proc) {
    s_modelMode = proc;
}

// The shift leaves only the format level from the top byte, so the lower flag bits cannot affect
// the comparison. Level 3 passes 1 to the hook and level 2 passes 0.
void MapSwitchModelMode(const MapParams* params) {
    ASSERT(params);
    if (s_modelMode)
        s_modelMode((params->flags >> MAP_PARAMS_LEVEL_SHIFT) >= MAP_PARAMS_LEVEL_HIGH ? 1 : 0);
}

void MapModelModeOff() {
    if (s_modelMode)
        s_modelMode(0);
}

// ---- Logging ----------------------------------------------------------------------------------
bool MapIsPlayingBack() {
    // Maps load on a task; without one (tools, tests) nothing is being played back.
    return PropGetCurrent() && EvtGetCurrentTask() && EvtIsPlayback();
}

// Only the line is dropped during playback; callers still fail as usual. MapHeaderParse, for one,
// returns 0 for a wrong version whether or not it was logged.
void MapLogError(const char16_t* format, ...) {
    if (MapIsPlayingBack())
        return;
    va_list args;
    va_start(args, format);
    LogVPrint(2, format, args);
    va_end(args);
}

// The width of 8 counts the 0x prefix, so id 0x1234 is shown as 0x001234. An id of 0 means the
// name is not an archive id and is copied as text.
void MapDisplayName(const char16_t* fileName, char16_t* out, u32 size) {
    ASSERT(fileName && out && size);
    const u32 id = FileNameToId(fileName);
    if (id)
        StrPrintf(out, size, u"%#08x", id);
    else
        StrCopy(out, fileName, size);
}
