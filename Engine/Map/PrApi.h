// The placed model instances of a map (trees, rocks, bridges, doors): their records, their lazily
// made model instances, per-prop colour and texture adjustments, sequences and ids, the per-frame
// visibility, animation and occlusion fade, the ray tests, and the chunk that carries them with its
// conversion, which also builds the walkable outlines the path builder reads.
//
// The chunk and its file-name list are map-file data: every read is checked against what remains,
// and a placement that could not be drawn (non-finite numbers, a scale the models refuse) fails the
// chunk instead of reaching a failed check later.
#pragma once
#include <unordered_map>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Types.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/PathSegment.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Services/MsProgress.h"

// ---- Chunk format ---------------------------------------------------------------------------------
inline constexpr u32 PROPS_MAGIC = 0x39583392;
inline constexpr u32 PROPS_VERSION = 17;
inline constexpr u32 PROPS_VERSION_ALT = 18;  // read exactly like 17
inline constexpr u32 PROPS_HEAD_BYTES = 5;
inline constexpr u32 PROPS_PLACEMENT_BYTES = 48;
inline constexpr u32 PROPS_SOURCE_PLACEMENT_BYTES = 20;
inline constexpr u32 PROPS_POINT_BYTES = 8;
inline constexpr u32 PROPS_SOURCE_POINT_BYTES = 4;
inline constexpr u32 PROPS_PORTAL_POINT_BYTES = 8;
enum : u32 {
    PROPS_SUB_PLACEMENTS = 0,
    PROPS_SUB_SEGMENTS = 1,
    PROPS_SUB_PLANES = 2,
    PROPS_SUB_PORTALS = 3,
    PROPS_SUB_IDS = 4,
    PROPS_SUB_TEXTURES = 6,
    PROPS_SUB_END = 255,
};
// The client form frames sub-chunks with a size, the stored form with the id alone.
inline constexpr u32 PROPS_CHUNK_MODE = 2;
inline constexpr u32 PROPS_SOURCE_CHUNK_MODE = 1;

// A model's scale must lie inside (0, PROPS_SCALE_LIMIT) (the model services' own range).
inline constexpr float PROPS_SCALE_LIMIT = 10000.0f;

struct PropPlacement {
    u16 name;
    float position[3];
    float up[3];
    float forward[3];
    float scale;
    float radius;  // model radius x scale; 0 in a chunk written before the outlines were built
    u8 flags;
    u8 pointCount;
};
PropPlacement PropPlacementRead(const u8* p);
void PropPlacementWrite(u8* p, const PropPlacement& placement);

// ---- Prop flags ----------------------------------------------------------------------------------
enum : u32 {
    PROP_FLAG_NO_OUTLINE = 0x01,   // no collision outline; diagnostic modes 0 and 2 skip it
    PROP_FLAG_GLOBAL = 0x02,       // drawn in every pass, never faded by distance
    PROP_FLAG_ID_NO_FADE = 0x04,   // an id does not set PROP_FLAG_HAS_ID
    PROP_FLAG_MODEL_40 = 0x08,     // the model is made with model option 0x40
    PROP_FLAG_HAS_ID = 0x10,       // never faded by distance
    PROP_FLAG_CUBE_MAP = 0x20,     // slot 4: the map's cube texture at the prop
    PROP_FLAG_POST_TARGET = 0x40,  // slot 5: post-processing target 3; also on the caller's second list
    PROP_FLAG_NO_SIGHT = 0x80,     // left out of the sight data; diagnostic modes 1 and 2 skip it
};

// ---- Records -------------------------------------------------------------------------------------
inline constexpr u32 PROP_MODEL_FILE_BOUNDS = 0x1;
inline constexpr u32 PROP_MODEL_FILE_NO_FADE = 0x2;
inline constexpr u32 PROP_MODEL_FILE_FLAG_NO_FADE = 0x40;  // the model file flag that asks for it

// One per model file name: the bound set 0 of its first instance.
struct PropModelFile {
    char16_t* name = nullptr;
    float radius = 0.0f;
    float upper = 0.0f;
    float lower = 0.0f;
    u32 flags = 0;
    HashNode node;
};

struct PropColorAdjust {
    u32 key;          // XOR of the five words
    float values[5];  // brightness, contrast, hue, saturation, value
};

using PropTextureHookProc = void (*)(HandleRecord* texture, u32 key, u32 fromSlot2);
struct PropTextureHook {
    u32 key;
    PropTextureHookProc callback;
};

// The id must stay first: the table looks nodes up by their first word.
struct PropIdNode {
    u32 id;
    u32 index;
    HashNode node;
};

namespace IProps {
struct Prop {
    u16 colorIndex;
    u16 hookIndex;
    PartitionNode node;  // word0, word1: the main-list and reflection-list stamps
    u32 index;
    float position[3];
    float forward[3];
    float up[3];
    float scale;
    PropModelFile* file;
    HandleRecord* model;
    u32 lastKey;
    u32 lastDraw;
    u32 runStart, runCount;
    u32 sequence, sequenceFlags;
    u32 flags;
    float opacity;
    float fadeTimer;
    u32 pointCount, pointStart;
    PropIdNode* id;
    char16_t* texturePath;
};
}  // namespace IProps

struct PropPoint {
    float x, y;
};

inline constexpr u32 PROPS_STEP = 64;
inline constexpr u32 PROPS_COLOR_STEP = 10;
inline constexpr u32 PROPS_HOOK_STEP = 32;
inline constexpr u32 PROPS_PATH_SEGMENT_STEP = 10;
inline constexpr u32 PROPS_PLANE_STEP = 128;
inline constexpr u32 PROPS_PORTAL_STEP = 32;
inline constexpr u32 PROPS_POINT_STEP = 256;
inline constexpr u32 PROPS_CELL_FACTOR = 16;  // cells of 1536 units
inline constexpr u32 PROPS_VIS_LEVEL = 3;
inline constexpr float PROPS_FAR_LIMIT = 21504.0f;
inline constexpr float PROPS_DEFAULT_RADIUS = 200.0f;
inline constexpr u32 PROPS_MODEL_LAYER = 3;
inline constexpr u32 PROPS_DIAG_MODES = 7;
inline constexpr u32 PROPS_TABLE_LIMIT = 65535;  // 16-bit indexes
inline constexpr u32 PROPS_ID_HASH = 844963502;

struct Props {
    Array<PropIdNode> idNodes{16};
    HashTable idTable;
    HashTable modelFiles;
    Array<PropColorAdjust> colors{PROPS_COLOR_STEP};
    Array<PropTextureHook> hooks{PROPS_HOOK_STEP};
    // Entries by key, so that a full table is not searched from the start for each new entry.
    std::unordered_multimap<u32, u16> colorsByKey;
    std::unordered_map<u32, u16> hooksByKey;
    float cameraDistance = 0.0f;
    float camera[3]{};
    float view[3]{};
    float unitView[3]{};
    Array<PropPoint> points{PROPS_POINT_STEP};
    u32 fadeOff = 0;
    u32 diagMode = 6;
    Array<IProps::Prop*> globals{PROPS_STEP};
    MapVisPartition vis;
    Array<IProps::Prop*> props{PROPS_STEP};
    BlockPool pool{nullptr, nullptr, PROPS_STEP};
    Array<HandleRecord*> renderModels{PROPS_STEP};
    Array<IProps::Prop*> reflection{PROPS_STEP};
    u32 drawCounter = 1;
    Array<IProps::Prop*> main{PROPS_STEP};
    Array<PathSegment> pathSegments{PROPS_PATH_SEGMENT_STEP};
    Array<u16> planeTable{PROPS_PLANE_STEP};
    Array<float> portalPoints{PROPS_PORTAL_STEP};  // x, y pairs
    HandleRecord* postTarget = nullptr;
    u32 viewInvalid = 0;  // the update's unit view vector cannot be used: no occlusion tests this frame
};

// ---- The services the props call: the model and renderer operations, replaceable in tests --------
struct PropsServices {
    HandleRecord* (*modelCreate)(const char16_t* name, const float* position, u32 options,
                                 HandleRecord* const* textures);
    void (*modelPlaySequence)(HandleRecord* model, u32 id, u32 flags);
    void (*modelSetFadeDistance)(HandleRecord* model, float distance);
    void (*modelGetBounds)(HandleRecord* model, u32 set, float* out3);
    u32 (*modelGetFileFlags)(HandleRecord* model);
    void (*modelSetPositionUp)(HandleRecord* model, const float* position, const float* forward,
                               const float* up);
    void (*modelSetScale)(HandleRecord* model, float scale);
    void (*modelSetLayer)(HandleRecord* model, u32 layer);
    HandleRecord* (*modelGetTexture)(HandleRecord* model, u32 slot);  // a new reference, or null
    void (*modelUpdateTextureSlot)(HandleRecord* model, u32 slot);
    void (*modelSetTexture)(HandleRecord* model, u32 slot, HandleRecord* texture);
    u32 (*modelSetDisplayMode)(HandleRecord* model, u32 mode);
    u32 (*modelSetOverlayKind)(HandleRecord* model, u32 kind);
    u32 (*modelQueryAltitude)(HandleRecord* model, const float* point, u32 number, float radius, float* z);
    u32 (*modelUpdate)(HandleRecord* model, Array<HandleRecord*>* renderList, float seconds, u32 options);
    void (*modelSetOpacity)(HandleRecord* model, u32 opacity);
    u32 (*modelIntersectSegment)(HandleRecord* model, const float* start, const float* end, float radius,
                                 float* hit, u32* number);
    // Opens the model's collision stream, appends its outline and bound entries, closes it; false
    // when it does not open.
    bool (*modelReadCollision)(const char16_t* name, Array<ModelCollisionRecord>* outline,
                               Array<ModelCollisionRecord>* bounds);
    // False for an archive id name whose stored stream is missing; true for any other name.
    bool (*modelFileExists)(const char16_t* name, u32* fileIdOut);
    HandleRecord* (*textureCreateFromFile)(const char16_t* path);
    void (*textureAdjustColor)(HandleRecord* texture, const float* values5);
    HandleRecord* (*postProcTarget)(u32 index);  // not a new reference
    u32 (*renderModelIntersectRay)(HandleRecord* renderModel, const float* origin, const float* direction,
                                   float* distance);
    HandleRecord* (*cubeTexture)(const float* position);  // not a new reference
    const u32* (*visBits)(u32 set, u32 level);
    HandleRecord* (*duplicate)(HandleRecord* handle);
    void (*close)(HandleRecord* handle);
};
const PropsServices* PropsGetServices();
// Null restores the real services.
void PropsSetServicesForTest(const PropsServices* services);

// ---- The component -------------------------------------------------------------------------------
// rect4: min x, min y, max x, max y. A rectangle the grid cannot hold leaves the partition out:
// only global props are then ever listed.
Props* PropsCreate(const float* rect4);
// The client form into a new component; null when the chunk or its name list is malformed.
// keepPathData keeps sub-chunks 1 to 3 for the path builder.
Props* PropsImport(const float* rect4, u32 size, const void* data, const char16_t* names, u32 keepPathData);
// Appends the client form made from the stored form; false when the stored form is malformed (the
// output may then hold part of a chunk: the caller drops it).
bool PropsBloat(u32 size, const void* data, const char16_t* names, MsProgress* progress, Array<u8>* out);
// Null allowed.
void PropsDestroy(Props* props);

u32 PropsGetCount(const Props* props);
const char16_t* PropsGetModelFileName(const Props* props, u32 index);
// A new reference, which the caller closes; null without a model.
HandleRecord* PropsGetModel(const Props* props, u32 index);
// 0xFFFFFFFF for an unknown id.
u32 PropsFindById(const Props* props, u32 id);
u32 PropsRefreshTextureSlot(Props* props, u32 index, u32 slot);
void PropsPlaySequence(Props* props, u32 index, u32 sequence, u32 blendFlags);
// values5: brightness, contrast, hue, saturation, value; all five zero select "none". Refused with
// a level-2 line when a value is not finite or the table is full.
void PropsSetColorAdjust(Props* props, u32 index, const float* values5);
void PropsSetTextureHook(Props* props, u32 index, u32 key, PropTextureHookProc callback);
// Returns the mode it left.
u32 PropsCycleDiagMode(Props* props);
// radius goes to the model's query unchanged (0: a thin ray).
u32 PropsQueryAltitude(Props* props, u32 index, u32 plane, const float* point, float radius, float* result);

struct PropSightExport {
    const char16_t* modelFileName;
    float position[3];
    float forward[3];
    float up[3];
    float scale;
    u32 id;  // 0xFFFFFFFF without one
    u32 flags;
};
void PropsExportForSight(const Props* props, Array<PropSightExport>* out);
const u16* PropsGetPathPropMap(const Props* props, u32* countOut);
// portalPoints receives x, y pairs.
void PropsAppendPathSegments(const Props* props, Array<PathSegment>* segments, Array<float>* portalPoints);

// ---- Per frame -----------------------------------------------------------------------------------
inline constexpr float PROPS_FADE_MIN_HEIGHT = 36.0f;
inline constexpr float PROPS_FADE_DELAY = 1.5f;
inline constexpr float PROPS_FADE_OUT_RATE = 2.0f;
inline constexpr float PROPS_FADE_FLOOR = 0.2f;
inline constexpr float PROPS_RECOVER_DELAY = 0.5f;
inline constexpr float PROPS_FADE_IN_RATE = 4.0f;
inline constexpr u32 PROPS_RATE_COUNT = 7;
inline constexpr u32 PROPS_POST_TARGET = 3;
inline constexpr u32 PROPS_REFLECTION_UPDATE = 2;

void PropsUpdate(Props* props, const float* camera3, const float* target3, float farDistance);
// pass 0: the main view (second may be null); pass 1: the reflection.
void PropsDraw(Props* props, u32 pass, float seconds, u32 frameKey, Array<HandleRecord*>* renderList,
               Array<HandleRecord*>* second);
void PropsSetFadeEnabled(Props* props, u32 on);
u32 PropsIntersectBounds(Props* props, u32 index, const float* origin, const float* direction,
                         float* distance);
u32 PropsIntersectModels(Props* props, u32 index, const float* origin, const float* direction,
                         float* distance);
bool PropsPickCollision(Props* props, const float* origin, const float* direction, float* distance,
                        u32* indexOut, u32* geometryOut);

// ---- Internals shared by the prop files ----------------------------------------------------------
IProps::Prop* PropCreateFromPlacement(Props* props, u32 index, const PropPlacement& placement,
                                      const char16_t* modelFile);
void PropCreateModel(Props* props, IProps::Prop* prop);
void PropApplyDiagMode(IProps::Prop* prop, u32 mode, u32 previous);
namespace IProps {
void UpdateOpacity(Props* props, Prop* prop, float seconds);
}
// Whether a placement is one a model can take: finite numbers, scale inside the model range.
bool PropPlacementIsSound(const PropPlacement& placement);
// Source-form quantisation.
float PropsDecodeScale(u8 code);
void PropsDecodeAxes(u8 a, u8 b, u8 c, float* forward3, float* up3);

// ---- Outline builder -----------------------------------------------------------------------------
// Over count placements (each followed by its points) in the first `bytes` bytes: ground segments
// then layered ones, the plane-to-prop table and, per ground segment with the portal flag, its own
// point and the next one (x, y, z each). Writes each placement's radius. 1 on success.
u32 PropsBuildCollision(u32 count, u32 bytes, u8* first, const char16_t* names, MsProgress* progress,
                        Array<PathSegment>* segments, Array<u16>* planeTable, Array<float>* portalPointPairs);

// ---- Rows of the component table -----------------------------------------------------------------
void PropsCreateDefaultHandler(const float* extent2, u32 kind, u32 chunkCode, MsProgress* progress,
                               MapRecord* record);
u32 PropsImportHandler(u32 chunkCode, const char16_t* fileName, u32 kind, u32 loadArgument, u32 size,
                       const void* data, const char16_t* dependencies, MsProgress* progress,
                       MapRecord* record);
u32 PropsBloatHandler(u32 targetCode, u32 kind, u32 size, const void* data, const char16_t* dependencies,
                      MapBloatContext* context, MsProgress* progress, Array<u8>* out);
void PropsDestroyHandler(u32 chunkCode, MapRecord* record);
