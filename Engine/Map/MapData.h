// The map record and the tables that say what a map is made of. A map is one MapRecord; each
// component (terrain, props, water, ...) is a row of MapComponentTable whose handlers create it
// empty, import it from its chunk, convert (bloat) its stored chunk and destroy it. MapKindTable
// lists, per map kind, the components and the order in which they are built: the order matters
// (Terrain and Environment attach to Zones; Path and Sight take the parameter words), so the lists
// are never sorted.
//
// The current map is the record in slot 5 of the calling task's property set; one task builds,
// converts, updates and queries it, so no part of the map takes a lock.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Types.h"
#include "Engine/Services/MsProgress.h"

// ---- Components and kinds ---------------------------------------------------------------------
inline constexpr u32 MAP_COMPONENT_COUNT = 23;
inline constexpr u32 MAP_KIND_COUNT = 4;

enum MapComponentId : u32 {
    MAP_COMPONENT_HEADER = 0,
    MAP_COMPONENT_EDITOR_OLD = 1,
    MAP_COMPONENT_TERRAIN = 2,
    MAP_COMPONENT_ZONES = 3,
    MAP_COMPONENT_PROPS = 4,
    MAP_COMPONENT_OBSOLETE_1 = 5,
    MAP_COMPONENT_WATER = 6,
    MAP_COMPONENT_MISSION = 7,
    MAP_COMPONENT_PATH = 8,
    MAP_COMPONENT_ENVIRONMENT = 9,
    MAP_COMPONENT_LOCATIONS = 10,
    MAP_COMPONENT_OBSOLETE_2 = 11,
    MAP_COMPONENT_PARAMS = 12,
    MAP_COMPONENT_EDITOR = 13,
    MAP_COMPONENT_COLLISION = 14,
    MAP_COMPONENT_LIGHT = 15,
    MAP_COMPONENT_SHORE = 16,
    MAP_COMPONENT_SIGHT = 17,
    MAP_COMPONENT_SOUND = 18,
    MAP_COMPONENT_CUBE_MAP = 19,
    MAP_COMPONENT_VIS_DATA = 20,
    MAP_COMPONENT_OCCLUDERS = 21,
    MAP_COMPONENT_PATH_ENGINE = 22,
};

// The kind of the client's own maps, the only one this program loads or converts.
inline constexpr u32 MAP_KIND_CLIENT = 0;

// A default map: two terrain chunks on a side.
inline constexpr float MAP_DEFAULT_EXTENT = 6144.0f;
inline constexpr float MAP_CHUNK_SIDE = 3072.0f;

// ---- Embedded components ----------------------------------------------------------------------
inline constexpr u32 MAP_PARAM_WORDS = 4;

struct MapParams {
    float minX, minY, maxX, maxY;
    u32 flags;                   // bits 24..31: format level; bit 5: level 3 or more
    u32 words[MAP_PARAM_WORDS];  // unmasked; Path and Sight take them as one block
};

// The map rectangle as the components take it: min x, min y, max x, max y.
inline void MapParamsRect(const MapParams& p, float* rect4) {
    rect4[0] = p.minX;
    rect4[1] = p.minY;
    rect4[2] = p.maxX;
    rect4[3] = p.maxY;
}

struct MapMissionPoint {
    float x, y;
    float angle;  // radians
    u32 value;
};

inline constexpr u32 MAP_MISSION_LISTS = 3;
inline constexpr u32 MAP_MISSION_LIST_STEP = 16;

struct MapMission {
    Array<MapMissionPoint> lists[MAP_MISSION_LISTS]{Array<MapMissionPoint>(MAP_MISSION_LIST_STEP),
                                                    Array<MapMissionPoint>(MAP_MISSION_LIST_STEP),
                                                    Array<MapMissionPoint>(MAP_MISSION_LIST_STEP)};
    float start[3];
    float direction[3];
};

// The map's ground overlays: their animation clock (seconds), the live overlays (linked inside each)
// and the camera-moved mark that has every visible one rebuilt at the next draw.
struct MapOverlayList {
    double time;
    ListHead overlays;
    u32 reproject;
};
// The record's destruction detaches the overlays still listed (their handles stay valid).
void MapOverlayListInit(MapOverlayList* list);
void MapOverlayListRelease(MapOverlayList* list);

// ---- The record -------------------------------------------------------------------------------
inline constexpr u32 MAP_SPARE_STEP = 16;
inline constexpr u32 MAP_RENDER_LIST_STEP = 64;
inline constexpr u32 MAP_VIEW_FLAGS_START = 0xFFFFFFFF;

struct MapRecord {
    u32 kind = 0;
    MapParams params{};
    void* locations = nullptr;
    MapMission mission{};
    void* path = nullptr;
    void* pathEngine = nullptr;
    void* props = nullptr;
    void* sight = nullptr;
    void* terrain = nullptr;
    void* collision = nullptr;
    u32 id = 0;
    Array<u32> spare[2]{Array<u32>(MAP_SPARE_STEP), Array<u32>(MAP_SPARE_STEP)};
    u32 frameCount = 0;
    float lastEye[3]{}, lastTarget[3]{}, lastUp[3]{};
    u32 frozen = 0;
    u32 updateFlags = 0;
    void* cubeMap = nullptr;
    u32 pathTextureShown = 0;
    void* environment = nullptr;
    void* light = nullptr;
    MapOverlayList overlays{};
    u32 viewFlags = MAP_VIEW_FLAGS_START;
    Array<HandleRecord*> renderList{MAP_RENDER_LIST_STEP};  // graphics model handles of one pass
    void* occluders = nullptr;
    void* shore = nullptr;
    void* sound = nullptr;
    void* visData = nullptr;
    void* water = nullptr;
    void* zones = nullptr;

    MapRecord() { MapOverlayListInit(&overlays); }
    ~MapRecord() { MapOverlayListRelease(&overlays); }
    MapRecord(const MapRecord&) = delete;
    MapRecord& operator=(const MapRecord&) = delete;
};

// Scratch of one conversion: what earlier bloat handlers built for later ones (Path and Sight use
// the props, zones, terrain and collision objects). Zeroed at the start, released at the end.
struct MapBloatContext {
    MapParams params;
    void* props;
    void* zones;
    void* terrain;
    void* collision;
};
// Destroys the objects a conversion left behind; each component's step adds its own release.
void MapBloatContextRelease(MapBloatContext* context);

// ---- Component handlers -----------------------------------------------------------------------
// extent: width and height in world units. dependencies: terminated 16-bit names ending with an
// empty one, or null without a Dependencies chunk. data is null only beside a lone Dependencies
// chunk.
using MapCreateDefaultProc = void (*)(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress,
                                      MapRecord* record);
using MapDestroyProc = void (*)(u32 chunkCode, MapRecord* record);
using MapImportProc = u32 (*)(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size,
                              const void* data, const char16_t* dependencies, MsProgress* progress,
                              MapRecord* record);
using MapWriteProc = u32 (*)(Array<u8>* out);
// A handler that succeeds and appends nothing lets the converter copy the stored chunk.
using MapBloatProc = u32 (*)(u32 targetCode, u32 kind, u32 size, const void* data,
                             const char16_t* dependencies, MapBloatContext* context, MsProgress* progress,
                             Array<u8>* out);

struct MapComponentDesc {
    MapCreateDefaultProc createDefault;
    MapDestroyProc destroy;
    MapImportProc import;
    MapWriteProc write;
    MapBloatProc bloat;
    float loadWeight;  // kept for the record: every component gets an equal share of progress
    const char16_t* name;
};

inline constexpr u32 MAP_KIND_ENTRY_NO_DEPENDENCIES = 1;  // the stored form has no Dependencies chunk

struct MapKindEntry {
    u32 component;
    u32 flags;
};

struct MapKindDesc {
    u32 count;
    const MapKindEntry* entries;
    u32 chunkCode;
    u32 convertedType;  // chunk-file type of a converted file
};

extern const MapComponentDesc MapComponentTable[MAP_COMPONENT_COUNT];
extern const MapKindDesc MapKindTable[MAP_KIND_COUNT];

// The table the record operations walk: MapComponentTable unless a test put a fake in its place
// (null restores it).
const MapComponentDesc* MapGetComponentTable();
void MapSetComponentTableForTest(const MapComponentDesc* table);

// ---- Header (component 0) ---------------------------------------------------------------------
inline constexpr u32 MAP_HEADER_MAGIC = 0x39871124;
inline constexpr u32 MAP_HEADER_VERSION = 3;
inline constexpr u32 MAP_HEADER_BYTES = 8;

// 1 for a valid header; a wrong version is logged.
u32 MapHeaderParse(u32 size, const void* data);
u32 MapHeaderImport(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size,
                    const void* data, const char16_t* dependencies, MsProgress* progress, MapRecord* record);
u32 MapHeaderWrite(Array<u8>* out);

// ---- Records ----------------------------------------------------------------------------------
// Runs the createDefault handlers of the kind in list order, one equal progress share each.
MapRecord* MapRecordCreate(u32 kind, const float* extent2, MsProgress* progress);
// Switches the model mode off and destroys the components in reverse list order.
void MapRecordDestroy(MapRecord* record);
// Frees a record whose components are gone already.
void MapRecordFree(MapRecord* record);

// Destroys the calling task's current map, if any, then stores this one (null: none).
void MapSetCurrent(MapRecord* record);
// The calling task's map, or null.
MapRecord* MapGetCurrent();
void MapSetId(u32 id);
// Registers slot 5's destructor, so that ending a task destroys its map. Call at start-up.
void MapPropRegister();

// ---- Model mode -------------------------------------------------------------------------------
// The model system's global mode follows the format level: on from level 3. The model system
// provides the switch; until it is wired (or in tests) a hook stands in (null: no switch).
using MapModelModeProc = u32 (*)(u32 on);
void MapSetModelModeProc(MapModelModeProc proc);
void MapSwitchModelMode(const MapParams* params);
void MapModelModeOff();

// ---- Logging ----------------------------------------------------------------------------------
// Level-2 lines of loading and conversion are not written while recorded events play back.
bool MapIsPlayingBack();
void MapLogError(const char16_t* format, ...);
// The map's name in log texts: an archive id as "%#08x", else the name (cut to fit).
inline constexpr u32 MAP_DISPLAY_NAME_CHARS = 512;
void MapDisplayName(const char16_t* fileName, char16_t* out, u32 size);

// ---- Loading and conversion (the parts beneath MapLoad) ---------------------------------------
inline constexpr char16_t MAP_NULL_NAME[] = u"(null)";  // builds an empty map, touching no file
inline constexpr u32 MAP_STREAM_STORED = 0;
inline constexpr u32 MAP_STREAM_BLOATED = 1;

// Loads fileName as the current map; without one and with createDefault set, an empty default
// map becomes current. 1 when a map became current.
u32 MapLoadOrCreateDefault(const char16_t* fileName, u32 kind, u32 loadArgument, u32 createDefault,
                           MsProgress* progress);
// Reads stream 1 (or the path) and builds a record, converting stream 0 again once when that fails.
MapRecord* MapLoadFile(const char16_t* fileName, u32 kind, u32 loadArgument, MsProgress* progress);
// Builds a record from a chunk-file image in memory; null, logged, when a component fails.
MapRecord* MapRecordLoad(u32 kind, const char16_t* fileName, u32 loadArgument, u32 size, const void* data,
                         MsProgress* progress);
// Clears the map visibility when a map goes: resets it, forgets the terrain's heights and leaves
// everything visible.
void MapVisClear();

// Every map stream the loader and converter open goes through one opener, which tests may count
// (null restores the file layer's). fileId 0 opens the path name instead.
using MapStreamOpenProc = HandleRecord* (*)(const char16_t* name, u32 fileId, u32 stream, u32 flags);
void MapSetStreamOpenForTest(MapStreamOpenProc proc);
HandleRecord* MapOpenStream(const char16_t* name, u32 fileId, u32 stream, u32 flags);
