// The renderer core: graphics devices, Gr id objects and resource residency, and the entry points of
// the renderer's other parts that the device calls. Everything runs on the interactive thread.
#pragma once
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

struct PlatWindow;
class CGrDevice;

using HGrDevice = HandleRecord*;
using HGrTexture = HandleRecord*;
using HGrMaterial = HandleRecord*;

// ---- Performance counters ------------------------------------------------------------------------
// 18 running counters that only grow (wrapping); one snapshot of them per frame end, kept for about
// the last second.
inline constexpr u32 GR_PERF_COUNTERS = 18;
inline constexpr u32 GR_PERF_MODE_COUNT = 5;
// The renderer's own adds (the back-ends add through GrPerfAddCounter, GrDdi.h).
void GrPerfAdd(u32 counter, u32 amount);
// A counter read by mode: 0 the average per frame over the history (0 while it holds no frame),
// 1 the amount so far in the current frame, 2 the amount of the last complete frame (0 with one
// snapshot), 3 the amount over the history, 4 the value at the newest snapshot. GrPerfGetCounter
// (4, 3) is the frame rate.
u32 GrPerfGetCounter(u32 counter, u32 mode);
// The live value of a counter.
u32 GrPerfGetTotal(u32 counter);
// The silent report of a blit without a direct blitter: the text goes to the debug trace.
void GrPerfWarnNoDirectBlitter(const char16_t* name, u32 destFormat, u32 srcFormat, u32 flags);
// The text of that report -> its length.
int GrPerfFormatNoDirectBlitter(char16_t* out, u32 size, const char16_t* name, u32 destFormat, u32 srcFormat,
                                u32 flags);
// Start-up: hands the report to the image library's hook.
void GrPerfRegister();
// Tests: the millisecond clock of the history (null: TimeGetMs); a fresh start (zero counters, one
// snapshot stamped now, smoothing restarted, every record freed); what the history holds.
void GrPerfSetClockForTest(u32 (*clock)());
void GrPerfResetForTest();
struct GrPerfHistoryView {
    u32 snapshots;  // in the history
    u32 spare;      // records on the free list
    u32 allocated;  // records allocated since the last reset
    u32 oldestTime;
    u32 newestTime;
};
GrPerfHistoryView GrPerfGetHistoryForTest();

// ---- Performance graphs --------------------------------------------------------------------------
using HGrPerfGraph = HandleRecord*;
inline constexpr u32 GR_PERF_GRAPH_EXTRA_MAX = 32;
// A graph of seriesCount series (labels and 0xAARRGGBB colours copied), a value range {minimum,
// maximum} and up to 32 extra labels. A null name, labels or colours, no series or too many extra
// labels is a failed check.
HGrPerfGraph GrPerfGraphCreate(const char16_t* name, u32 seriesCount, const char16_t* const* labels,
                               const u32* colors, const float* range, u32 extraCount,
                               const char16_t* const* extraLabels);
// Stores one sample per series and tells the default device's back-end (a sample record pointing at
// the graph's own array); without a default device a failed check.
void GrPerfGraphSetSamples(HGrPerfGraph graph, const float* samples);

// ---- Gr id objects ---------------------------------------------------------------------------------
inline constexpr u32 GR_ID_TYPE_COUNT = 12;
inline constexpr u32 GR_ID_NONE = 0xFFFFFFFF;
inline constexpr u32 GR_ID_TYPE_NONE = 12;  // the type of an object without id
enum : u32 {
    GR_ID_TEXTURE_SET = 0,
    GR_ID_DEVICE = 1,
    GR_ID_DYNASET = 2,
    GR_ID_VIEW_SNAPSHOT = 3,
    GR_ID_GEOSET = 4,
    GR_ID_VERTEX_DATA = 5,
    GR_ID_MODEL = 6,
    GR_ID_PERF_GRAPH = 7,
    GR_ID_STAGE_PROGRAM = 8,
    GR_ID_MATERIAL_PROGRAM_0 = 9,
    GR_ID_MATERIAL_PROGRAM = 10,
    GR_ID_TEXTURE = 11,
};

// Header of every renderer object that a back-end names by (type, id). Without an id, id is
// GR_ID_NONE and type GR_ID_TYPE_NONE; the destructor checks that the two agree, releases a
// remaining id, and the handle object checks the count is 0.
class GrIdObject : public HandleObject {
public:
    GrIdObject() = default;
    ~GrIdObject() override;
    u32 Id() const { return m_id; }
    u32 Type() const { return m_type; }

protected:
    friend u32 GrIdAssign(u32 type, GrIdObject* object);
    friend void GrIdObjectReleaseId(GrIdObject* object);
    friend void GrIdObjectDestroy(GrIdObject* object);
    u32 m_id = GR_ID_NONE;
    u32 m_type = GR_ID_TYPE_NONE;
};

// Gives the object (not null) an id in the table of `type` (0-11): the most recently freed id, else
// the next one (the first object of a type gets 1). Stores id and type in the object.
u32 GrIdAssign(u32 type, GrIdObject* object);
// The object behind a handle, checked against the type's tag and type (failed checks; a type
// mismatch logs "Unexpected type on id object.  Expected %u, got %u.\n" at level 2 first).
GrIdObject* GrIdObjectFromHandle(u32 type, HandleRecord* handle);
// The object of (type, id): id in range, slot in use, object not null (logs "Dereferenced id
// object of type %u is null.\n" at level 2 first), matching type; each a failed check.
GrIdObject* GrIdLookup(u32 type, u32 id);
// The object of (type, id), or null when the id is out of range or its slot is empty (never a
// failed check: for callers that must tolerate stale ids).
GrIdObject* GrIdFind(u32 type, u32 id);
// Frees the object's id (after telling holding devices to drop their copies).
void GrIdObjectReleaseId(GrIdObject* object);
// The base destruction: checks the no-id invariant and releases a remaining id.
void GrIdObjectDestroy(GrIdObject* object);
// Four-character tag of a type's handles, 0 for the types without handle lookups.
u32 GrIdTypeTag(u32 type);

// ---- Residency -------------------------------------------------------------------------------------
// Back-end callback: the device's back-end holds its own copy of (type, id).
void GrIdMarkHeld(u32 deviceId, u32 type, u32 id);
// Queues a release record {type, id} in buffer 0 of every device holding it (highest device id
// first) and clears the held bits. Returns 0.
u32 GrIdRelease(u32 type, u32 id);
// Marks textures for the coming frame: entries of -1 are skipped; below 32 entries only those whose
// mask bit is set. A negative weight is a failed check.
void GrIdMarkUsed(u32 deviceId, u32 count, const u32* ids, u32 mask, float weight);
// Queues the used-texture set in buffer 1 when the device ever marked one (start of a flush).
void GrIdSendUsedTextures(u32 deviceId);
// Zeroes the used set, keeping its length (end of a flush).
void GrIdClearUsed(u32 deviceId);
// Queues a texture-changed record {id, x0, y0, x1, y1} in buffer 1 of every device holding it.
void GrIdNotifyTextureChanged(u32 textureId, const u32* region);
// Frees a device's residency bit sets (device destruction).
void GrIdForgetDevice(u32 deviceId);
// What a device's residency record holds (tests, overlays).
bool GrIdIsHeld(u32 deviceId, u32 type, u32 id);
bool GrIdIsUsed(u32 deviceId, u32 id);
u32 GrIdGetUsedCount(u32 deviceId);
u32 GrIdGetUsedWordCount(u32 deviceId);

// ---- Devices ---------------------------------------------------------------------------------------
// Every entry taking a device handle uses the default device for null; without a device it fails a
// check and returns its neutral value.
inline constexpr u32 GR_DEVICE_SETTING_COUNT = 24;
inline constexpr u32 GR_DEVICE_PROFILE_COUNT = 3;
inline constexpr u32 GR_DEVICE_PROFILE_NONE = 3;
inline constexpr u32 GR_DEVICE_BUFFER_COUNT = 3;
inline constexpr u32 GR_DEVICE_DEBUG_MODE_COUNT = 6;
enum : u32 {
    GR_PROFILE_FULL_SCREEN = 0,
    GR_PROFILE_HIDDEN = 1,
    GR_PROFILE_WINDOWED = 2,
};
enum : u32 {
    GR_SETTING_COLOR_DEPTH = 0,
    GR_SETTING_RESET = 1,
    GR_SETTING_DIALOG_MODE = 2,
    GR_SETTING_FRAME_LIMIT = 3,
    GR_SETTING_GAMMA = 4,
    GR_SETTING_MULTISAMPLE = 5,
    GR_SETTING_WINDOW_LEFT = 6,
    GR_SETTING_WINDOW_TOP = 7,
    GR_SETTING_REFRESH_RATE = 8,
    GR_SETTING_TECHNIQUE = 9,
    GR_SETTING_WIDTH = 10,
    GR_SETTING_HEIGHT = 11,
    GR_SETTING_ANISOTROPIC = 12,
    GR_SETTING_DETAIL_REDUCTION = 13,
    GR_SETTING_LINEAR_MIP = 14,
    GR_SETTING_VSYNC = 15,
    GR_SETTING_DEVICE_ID = 16,
    GR_SETTING_VENDOR_ID = 17,
    GR_SETTING_CAPS = 18,
    GR_SETTING_PERF_CLASS_A = 19,
    GR_SETTING_PERF_CLASS_B = 20,
    GR_SETTING_RESERVED_21 = 21,
    GR_SETTING_RESERVED_22 = 22,
    GR_SETTING_VIDEO_MEMORY = 23,
};
// Pending-mask bits other than a setting's own.
enum : u32 {
    GR_PENDING_CLIP_PLANES = 0x2,
    GR_PENDING_HAZE = 0x40,
    GR_PENDING_TITLE = 0x10000,
    GR_PENDING_VIEWPORT = 0x40000,
    GR_PENDING_ALL = 0xFFFFFFFF,
};
// The pending bit a setting sets when changed with marking; 0 for settings 16-23.
u32 GrDeviceSettingPendingBit(u32 setting);

// Haze (fog) state: colour 0xAARRGGBB, start and end distances, height upper and lower bounds.
struct GrHazeState {
    u32 color;
    float start;
    float end;
    float heightUpper;
    float heightLower;
};

// Creation and identity.
HGrDevice GrDeviceCreate(u32 backEnd, u32 adapter, HGrDevice templateDevice);
u32 GrDeviceChooseApi();
void GrDeviceSetDefault(HGrDevice device);
bool GrDeviceExists();
u32 GrDeviceGetDefaultId();
u32 GrDeviceGetApi(HGrDevice device);
PlatWindow* GrDeviceGetWindow(HGrDevice device);
u32 GrDeviceGetResetCount(HGrDevice device);
// The device object of a handle (null: the default device); no device is a failed check.
CGrDevice* GrDeviceFromHandle(HGrDevice device);
// The id of a device handle (null: the default device).
u32 GrDeviceGetId(HGrDevice device);

// Adapter queries, sent straight to a back-end (0: the chosen one) with device index 0.
bool GrDeviceQueryAdapter(u32 backEnd, u32 adapter, u32 nameCapacity, char16_t* name, u32* outFlags,
                          u32* outVideoMemory);
bool GrDeviceGetDisplayMode(u32 backEnd, u32 adapter, u32 mode, u32* outWidth, u32* outHeight, u32* outBits,
                            u32* outRefreshRate);

// Frame.
void GrDeviceClear(HGrDevice device, u32 flags, const u32* color);
bool GrDeviceFlush(HGrDevice device);
void GrDeviceMeasureFrame(HGrDevice device);
void GrDeviceReset(HGrDevice device);
bool GrDeviceCopyBackBuffer(HGrDevice device, HGrTexture texture);
// size: {width, height}. True when the back-end captured.
bool GrDeviceCaptureFrame(HGrDevice device, u32 format, const u32* size, void* dest);
// The capture callback that the capture record carries.
void GrDeviceCaptureCallback(void* dest, u32 format, const u32* size, const void* srcPixels, u32 srcFormat,
                             const u32* srcSize, u32 srcPitch);
void GrDeviceMarkTexturesUsed(HGrDevice device, u32 count, const HGrTexture* textures);

// Haze.
void GrDeviceSetHaze(HGrDevice device, const u32* color, float start, float end);
void GrDeviceSetHazeHeight(HGrDevice device, float lower, float upper);
u32 GrDevicePushHaze(HGrDevice device);
void GrDevicePopHaze(HGrDevice device);

// Other state.
void GrDeviceSetClipPlanes(HGrDevice device, u32 count, const float* planes);  // count x four floats
void GrDeviceSetViewport(HGrDevice device, const float* rect);                 // left, top, right, bottom
void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, u32 depth);
void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, const i32* hotSpot);  // {x, y}
void GrDeviceSetTitle(HGrDevice device, const char16_t* title);
void GrDeviceSetConstant(HGrDevice device, u32 index, const float* vector);  // four floats
void GrDeviceSetDebugMode(HGrDevice device, u32 mode);
u32 GrDeviceGetDebugMode(HGrDevice device);
void GrDeviceClearFlags(HGrDevice device, u32 bits);
void GrDeviceImeControl(HGrDevice device, u32 operation, u32 a, u32 b);
bool GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material);

// Settings.
void GrDeviceSetSetting(HGrDevice device, u32 profile, u32 setting, u32 value);
void GrDeviceSelectProfile(HGrDevice device, u32 profile);
u32 GrDeviceGetSetting(HGrDevice device, u32 setting);
u32 GrDeviceGetProfileSetting(HGrDevice device, u32 profile, u32 setting);
u32 GrDeviceGetProfile(HGrDevice device);
bool GrDeviceApplySettings(HGrDevice device);

// Internal operations of the core.
void* GrDeviceCommandAlloc(u32 deviceId, u32 buffer, u32 bytes);
u32 GrDeviceGetTechniqueLevel(u32 deviceId);
bool GrDeviceFlushBuffers(CGrDevice* device);
void GrDeviceBeginFrame(CGrDevice* device);
bool GrDeviceEndScene(CGrDevice* device);
// The last reference's release: the device's teardown.
void GrDeviceDestroy(CGrDevice* device);

// Device callbacks (entries 2-9 of the callback table).
u32 DdiDeviceGetConstants(u32 deviceId, const float** outVectors);
u32 DdiDeviceGetSetting(u32 deviceId, u32 setting, u32* outValue);
u32 DdiDeviceGetProfile(u32 deviceId, u32* outProfile);
u32 DdiDeviceIsFrameless(u32 deviceId);
const char* DdiDeviceGetTitle(u32 deviceId);
void DdiDeviceSetSetting(u32 deviceId, u32 profile, u32 setting, u32 value, u32 mark);
void DdiDeviceSelectProfile(u32 deviceId, u32 profile, u32 mark);
void DdiDeviceNotifyReset(u32 deviceId);

// Tests only: forgets the back-end choice, the default device, the registered command entries, the
// id tables and the residency records. No Gr id object may be alive.
void GrResetForTest();

// ---- Entry points of the renderer's other parts that the device calls ------------------------------
// Fonts.
void GrFontFrameUpdate();
void FntColorAge(u32 freeAll);
// Lights.
void GrLightFrameStats();
void GrLightResetSlots(u32 deviceId);
// Performance counters and graphs. Exactly one frame end per frame (the device's); the smoothing
// keeps its average and carry across calls. The inner graph creation has no handle and holds one
// reference for the caller.
void GrPerfEndFrame();
float GrPerfSmoothFrameTime(float seconds);
HandleObject* GrPerfGraphCreateObject(const char16_t* name, u32 seriesCount, const char16_t* const* labels,
                                      const u32* colors, const float* range, u32 extraCount,
                                      const char16_t* const* extraLabels);
void GrPerfGraphSetSamplesObject(HandleObject* graph, const float* samples);
// Textures (texture objects behind "grtx" handles).
void GrTextureBeginFrame();
void GrTextureFrameUpdate();
void GrTextureCubeLoadPump();
void GrTextureFlushChanges();
u32 GrTextureGetId(HandleObject* texture);
void GrTextureEnsureReady(HandleObject* texture);
// Materials ("grmt" handles): the poll of changed material files, and what validation needs: false
// for a material that is not valid, else true with its stage program id.
void GrMaterialFilePoll();
bool GrMaterialGetValidation(HandleObject* material, u32* outStageProgramId);
// Debug drawing: the mode's object (null for modes without one; holds one reference) after
// switching the performance overlay (on for mode 1 only); its adjustment of a clear's flags and
// colour; and its replacement of a part's material values (stage program id and flags, texture set
// id, material flags), which no draw path calls.
HandleObject* GrDebugCreate(u32 mode);
void GrDebugAdjustClear(HandleObject* debug, u32* flags, u32* color);
void GrDebugReplaceMaterialInfo(HandleObject* debug, u32* programId, u32* programFlags, u32* textureSetId,
                                u32* materialFlags);
// A replacement entry: its material (a counted reference of the debug object) and that material's
// values.
struct GrDebugEntry {
    HandleObject* material;
    u32 programId;
    u32 programFlags;
    u32 textureSetId;
    u32 materialFlags;
};
u32 GrDebugGetEntryCount(HandleObject* debug);
const GrDebugEntry& GrDebugGetEntry(HandleObject* debug, u32 index);
// Render models and view snapshots.
void GrModelQueueRelease(u32 deviceId);
void GrViewSnapshotPoolFree();
