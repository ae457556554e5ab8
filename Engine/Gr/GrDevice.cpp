// Graphics devices: creation and teardown, the command buffers and their flush, the frame sequence,
// the setting profiles and the back-end's device callbacks.
#include "Engine/Gr/GrDeviceObject.h"

#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrInternal.h"

namespace {

// Records work for a graphics back-end as commands in per-device byte buffers and hands them over
// in flushes. GrDeviceCreate sends the first record, later calls append more, and
// GrDeviceFlushBuffers runs the buffers in index order through the entry registered for the
// device's back-end. That entry must be set before a device is created. While executing, the
// back-end can read and change the device through the Ddi functions. Changed settings gather as
// bits in pending and are sent by GrDeviceApplyPending, usually when a scene opens. A frame can
// hold several scenes and ends in GrDeviceMeasureFrame.
constexpr u32 BUFFER_STEP = 65536;

// Process-wide; constant-initialised, so no start-up order matters.
constinit CGrDevice* s_default = nullptr;
// Counts constructed devices, including one whose creation later fails; reaching zero triggers the
// shared clean-up in GrDeviceDestroy.
constinit u32 s_liveDevices = 0;
// Zero means not chosen yet. GrDeviceChooseApi fills it once and answers from it afterwards.
constinit u32 s_chosenApi = 0;
// One slot per back-end, indexed by its value minus GR_API_DX8; a null slot makes GrDeviceExecute
// answer GR_RESULT_NO_LIBRARY.
constinit GrCommandEntry s_entries[2] = {};

bool ValidBackEnd(u32 backEnd) {
    return backEnd == GR_API_DX8 || backEnd == GR_API_DX9;
}

// 0xAARRGGBB words whose bytes in memory are 255, 64, 64, 255 and 0, 255, 255, 255.
constexpr u32 GRAPH_COLORS[2] = {0xFF4040FF, 0xFFFFFF00};
constexpr float GRAPH_RANGE[2] = {0.0f, 100.0f};
const char16_t* const GRAPH_LABELS[2] = {u"Time", u"Smooth time"};

}  // namespace

// ---- Command entries ------------------------------------------------------------------------------

void GrDeviceSetCommandEntry(u32 backEnd, GrCommandEntry entry) {
    ASSERT(ValidBackEnd(backEnd));
    s_entries[backEnd - GR_API_DX8] = entry;
}

GrCommandEntry GrDeviceGetCommandEntry(u32 backEnd) {
    ASSERT(ValidBackEnd(backEnd));
    return s_entries[backEnd - GR_API_DX8];
}

u32 GrDeviceExecute(u32 backEnd, u32 deviceIndex, u32 byteCount, const void* firstRecord) {
    ASSERT(ValidBackEnd(backEnd));
    GrCommandEntry entry = s_entries[backEnd - GR_API_DX8];
    return entry ? entry(deviceIndex, byteCount, firstRecord) : GR_RESULT_NO_LIBRARY;
}

// ---- The object -----------------------------------------------------------------------------------

CGrDevice::CGrDevice() {
    GrIdAssign(GR_ID_DEVICE, this);
    // The haze stack starts with one entry and GrDevicePopHaze refuses to remove the last, so
    // haze.Last() can be used without an empty check.
    haze.Add();
    for (u32 p = 0; p < GR_DEVICE_PROFILE_COUNT; ++p) {
        settings[p][GR_SETTING_TECHNIQUE] = 3;
        // Setting a value also needs its mask bit, because the readers treat a setting without the
        // bit as unset.
        setMasks[p] = 1u << GR_SETTING_TECHNIQUE;
    }
    for (Array<u8>& buffer : buffers) buffer.SetStep(BUFFER_STEP);
    ++s_liveDevices;
    graph = GrPerfGraphCreateObject(u"Frame Time (ms)", 2, GRAPH_LABELS, GRAPH_COLORS, GRAPH_RANGE, 0, nullptr);
}

CGrDevice::~CGrDevice() {
    GrDeviceDestroy(this);
}

// Runs from the destructor, with the members still alive. The order matters: the destroy record
// needs the device's id and back-end for its flush, so the id is forgotten only after that flush,
// and the held objects are released last.
void GrDeviceDestroy(CGrDevice* device) {
    const u32 id = device->Id();
    GrModelQueueRelease(id);
    GrFontFrameUpdate();
    GrDeviceWrite(device, 2, GR_CMD_SIZE_DESTROY_DEVICE, GR_CMD_DESTROY_DEVICE);
    GrDeviceFlushBuffers(device);
    GrIdForgetDevice(id);
    if (device->debug) device->debug->Release();
    if (device->cursor) device->cursor->Release();
    if (device->target) device->target->Release();
    if (device->title) MemFree(device->title);
    if (device->graph) device->graph->Release();
    // Cleared so that nothing running later in the destruction finds a released object or a freed
    // title.
    device->debug = device->cursor = device->target = device->graph = nullptr;
    device->title = nullptr;
    // No other device takes over as default; until one is set or created, a null handle fails the
    // check in GrDeviceFromHandle.
    if (s_default == device) s_default = nullptr;
    ASSERT(s_liveDevices != 0);
    if (--s_liveDevices == 0) {
        GrViewSnapshotPoolFree();
        FntColorAge(1);
    }
    // Buffers, constants and haze go with the members; the id with the base.
}

CGrDevice* GrDeviceFromHandle(HGrDevice handle) {
    // A null handle stands for the default device, so the public calls that resolve their handle
    // here accept null once a default exists.
    if (!handle) {
        ASSERT(s_default);
        return s_default;
    }
    return static_cast<CGrDevice*>(GrIdObjectFromHandle(GR_ID_DEVICE, handle));
}

CGrDevice* GrDeviceFromId(u32 deviceId) {
    return static_cast<CGrDevice*>(GrIdLookup(GR_ID_DEVICE, deviceId));
}

u32 GrDeviceGetId(HGrDevice handle) {
    return GrDeviceFromHandle(handle)->Id();
}

// ---- Creation and identity ------------------------------------------------------------------------

u32 GrDeviceChooseApi() {
    if (s_chosenApi) return s_chosenApi;
    static constexpr u32 PREFERENCE[] = {GR_API_DX9, GR_API_DX8};
    u32 chosen = 0;
    for (u32 backEnd : PREFERENCE) {
        ASSERT(ValidBackEnd(backEnd));
        u32 flags = 0;
        // The back-end is passed explicitly, since a query with 0 would call back into this
        // function to choose one.
        if (!GrDeviceQueryAdapter(backEnd, 0, 0, nullptr, &flags, nullptr)) continue;
        if (flags & 0x8000) continue;  // a reference rasteriser only
        if (backEnd == GR_API_DX9 && !(flags & 0x100000)) continue;  // no vertex shader hardware
        chosen = backEnd;
        break;
    }
    // Falls back to DX8 when no candidate passes. A DX9 adapter reporting flags 0 is skipped for
    // lack of 0x100000, while a DX8 adapter with the same flags is accepted.
    s_chosenApi = chosen ? chosen : GR_API_DX8;
    return s_chosenApi;
}

HGrDevice GrDeviceCreate(u32 backEnd, u32 adapter, HGrDevice templateDevice) {
    if (backEnd == 0) backEnd = GrDeviceChooseApi();
    ASSERT(ValidBackEnd(backEnd));
    CGrDevice* templ = templateDevice ? GrDeviceFromHandle(templateDevice) : nullptr;
    auto* device = new CGrDevice();
    // Must be set before the first flush, as the constructor's placeholder 0xFFFFFFFF selects no
    // entry.
    device->backEnd = backEnd;
    if (templ) {
        // Only settings, their masks, the profile and the title come from the template. Haze,
        // constants, debug mode and held textures start fresh.
        std::memcpy(device->settings, templ->settings, sizeof device->settings);
        std::memcpy(device->setMasks, templ->setMasks, sizeof device->setMasks);
        device->profile = templ->profile;
        ASSERT(!device->title);
        // Each device frees its own title, so the text is duplicated, with 1 added to the length
        // for the terminator.
        if (templ->title) device->title = static_cast<char*>(MEM_DUP(templ->title, u32(std::strlen(templ->title) + 1), 0));
    }
    u8* record = GrDeviceWrite(device, 2, GR_CMD_SIZE_CREATE_DEVICE, GR_CMD_CREATE_DEVICE);
    GrCmdSetU32(record, GR_CREATE_OFS_ADAPTER, adapter);
    GrCmdSetPtr(record, GR_CREATE_OFS_CALLBACKS_PTR, &GR_DDI_CALLBACKS);
    // The device exists for callers only if the back-end accepted the create record. On failure
    // the destructor still sends a destroy record, and the caller gets null.
    if (!GrDeviceFlushBuffers(device)) {
        delete device;
        return nullptr;
    }
    // The first device created successfully becomes the default; later ones leave it alone until
    // GrDeviceSetDefault.
    if (!s_default) s_default = device;
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(device, "HGrDevice", HandleKey("grdv"));
}

void GrDeviceSetDefault(HGrDevice handle) {
    auto* device = static_cast<CGrDevice*>(HandleGetObject(handle, HandleKey("grdv")));
    ASSERT(device);
    s_default = device;
}

bool GrDeviceExists() {
    return s_default != nullptr;
}

u32 GrDeviceGetDefaultId() {
    return s_default ? s_default->Id() : GR_ID_NONE;
}

u32 GrDeviceGetApi(HGrDevice handle) {
    if (!handle && !s_default) return GR_API_NONE;
    return GrDeviceFromHandle(handle)->backEnd;
}

u32 GrDeviceGetResetCount(HGrDevice handle) {
    return GrDeviceFromHandle(handle)->resetCount;
}

// ---- Command buffers and the flush ----------------------------------------------------------------

namespace {

u8* Reserve(CGrDevice* device, u32 buffer, u32 bytes) {
    // A callback writing while its buffer executes must not touch the records being read.
    if (buffer == device->executing) buffer = (buffer + 1) % GR_DEVICE_BUFFER_COUNT;
    Array<u8>& out = device->buffers[buffer];
    // Records are packed end to end. Fill the returned record before reserving another, because
    // growing the buffer can move its bytes.
    const u32 at = out.Count();
    out.SetCount(at + bytes);
    return out.Data() + at;
}

}  // namespace

u8* GrDeviceWrite(CGrDevice* device, u32 buffer, u32 bytes, u32 opcode) {
    u8* record = Reserve(device, buffer, bytes);
    GrCmdSetHeader(record, bytes, opcode);
    return record;
}

// Unlike GrDeviceWrite, this fills in only the size; the caller must store the opcode, as
// GrDebugCreate does.
void* GrDeviceCommandAlloc(u32 deviceId, u32 buffer, u32 bytes) {
    CGrDevice* device = GrDeviceFromId(deviceId);
    ASSERT(buffer < GR_DEVICE_BUFFER_COUNT);
    u8* record = Reserve(device, buffer, bytes);
    GrCmdSetU32(record, GR_CMD_OFS_SIZE, bytes);
    return record;
}

// Sends used textures and texture changes first, so they are with the back-end before the records
// that draw with them. With all buffers empty nothing is executed and the result is true.
bool GrDeviceFlushBuffers(CGrDevice* device) {
    ASSERT(device->executing == GR_DEVICE_BUFFER_COUNT);  // no flush inside a flush
    const u32 id = device->Id();
    GrIdSendUsedTextures(id);
    GrTextureFlushChanges();
    bool result = true;
    for (u32 b = 0; b < GR_DEVICE_BUFFER_COUNT; ++b) {
        // Set before the empty test and kept during the call, so Reserve can steer callback writes
        // away from the buffer being read.
        device->executing = b;
        Array<u8>& buffer = device->buffers[b];
        if (buffer.IsEmpty()) continue;
        // Only a clean 0 counts: the entry already reports 2 and 3 as 0.
        result = GrDeviceExecute(device->backEnd, id, buffer.Count(), buffer.Data()) == GR_RESULT_OK;
        // Emptied whatever the result was: failed records are dropped, not retried.
        buffer.Truncate(0);
    }
    // The value one past the last buffer means idle, which the check at the top of the next flush
    // relies on.
    device->executing = GR_DEVICE_BUFFER_COUNT;
    GrIdClearUsed(id);
    return result;
}

// ---- Frame sequence -------------------------------------------------------------------------------

bool GrDeviceApplyPending(CGrDevice* device) {
    if (!device->pending) return true;
    u8* record = GrDeviceWrite(device, 2, GR_CMD_SIZE_APPLY_CHANGES, GR_CMD_APPLY_CHANGES);
    GrCmdSetU32(record, GR_APPLY_OFS_MASK, device->pending);
    const bool ok = GrDeviceFlushBuffers(device);
    // The bits survive a failed flush, so the next attempt sends the same changes again.
    if (ok) device->pending = 0;
    return ok;
}

// Safe to call repeatedly: with a scene already open it only confirms the frame. Pending state
// goes out before the scene is marked open, so drawing starts from current settings.
void GrDeviceBeginFrame(CGrDevice* device) {
    device->frameOpen = 1;
    if (device->sceneOpen) return;
    if (device->pending) GrDeviceApplyPending(device);
    device->sceneOpen = 1;
}

// Closes the scene but not the frame, so a later GrDeviceBeginFrame can open another scene within
// it. The queue and light slots are reset only once the records have run.
bool GrDeviceEndScene(CGrDevice* device) {
    ASSERT(device->sceneOpen);
    const bool ok = GrDeviceFlushBuffers(device);
    GrModelQueueRelease(device->Id());
    GrLightResetSlots(device->Id());
    device->sceneOpen = 0;
    return ok;
}

// Opens a scene if there is none, because GrDeviceEndScene insists on one.
bool GrDeviceFlush(HGrDevice handle) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    GrDeviceBeginFrame(device);
    return GrDeviceEndScene(device);
}

void GrDeviceMeasureFrame(HGrDevice handle) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    GrDeviceBeginFrame(device);
    ASSERT(device->frameOpen);
    if (device->graph) {
        const u64 now = TimeGetFileTime();
        // File time counts units of 100 ns, so 0.0001 turns it into milliseconds: 166667 units
        // become about 16.67. The smoother takes seconds, hence the further 0.001, and its answer
        // is scaled back by 1000.
        const double elapsed = double(now - device->lastFrameTime);
        float samples[2];
        samples[0] = float(elapsed * 0.0001);
        samples[1] = GrPerfSmoothFrameTime(float(elapsed * 0.0001 * 0.001)) * 1000.0f;
        device->lastFrameTime = now;
        GrPerfGraphSetSamplesObject(device->graph, samples);
    }
    u8* record = GrDeviceWrite(device, 2, GR_CMD_SIZE_PRESENT, GR_CMD_PRESENT);
    GrCmdSetU32(record, GR_PRESENT_OFS_RESET_SEEN, device->resetSeen);
    // Cleared before the flush below, so a reset reported while the present record runs sets it
    // again and travels with the next present.
    device->resetSeen = 0;
    // GrDeviceBeginFrame left a scene open, so this flush is what actually sends the present
    // record.
    if (device->sceneOpen) GrDeviceEndScene(device);
    device->frameOpen = 0;
    // The per-frame upkeep runs after the frame is closed, when its records have already been
    // executed.
    GrFontFrameUpdate();
    GrLightFrameStats();
    GrPerfEndFrame();
    GrTextureBeginFrame();
    GrMaterialFilePoll();
    GrTextureFrameUpdate();
    GrTextureCubeLoadPump();
    FntColorAge(0);
}

void GrDeviceReset(HGrDevice handle) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    // Buffered records run before the reset. The reset itself is built on the stack and executed
    // at once, bypassing the buffers.
    GrDeviceFlushBuffers(device);
    u8 record[GR_CMD_SIZE_RESET];
    GrCmdSetHeader(record, GR_CMD_SIZE_RESET, GR_CMD_RESET);
    GrDeviceExecute(device->backEnd, device->Id(), sizeof record, record);
    ++device->resetCount;
}

// ---- Settings -------------------------------------------------------------------------------------

u32 GrDeviceSettingPendingBit(u32 setting) {
    // Settings may share a bit: 6 and 7 both map to 0x400, 8 and 15 to 0x800, 10 and 11 to 0x2000.
    // Settings from 16 up map to 0, so changing them schedules nothing.
    static constexpr u32 BITS[GR_DEVICE_SETTING_COUNT] = {
        0x1,    0x4,    0x8,    0x10,   0x20,    0x100, 0x400, 0x400, 0x800, 0x1000, 0x2000, 0x2000,
        0x4000, 0x8000, 0x20000, 0x800, 0,       0,     0,     0,     0,     0,      0,      0,
    };
    ASSERT(setting < GR_DEVICE_SETTING_COUNT);
    return BITS[setting];
}

namespace {

void StoreSetting(CGrDevice* device, u32 profile, u32 setting, u32 value, bool mark) {
    device->settings[profile][setting] = value;
    device->setMasks[profile] |= 1u << setting;
    // A change to an inactive profile needs no mark, because selecting that profile with marking
    // on makes everything pending. With mark false the value is stored without being sent.
    if (mark && profile == device->profile) device->pending |= GrDeviceSettingPendingBit(setting);
}

void ChooseProfile(CGrDevice* device, u32 profile, bool mark) {
    if (profile == device->profile) return;
    device->profile = profile;
    // Any setting may differ between two profiles, so all of the state is sent again instead of
    // comparing rows.
    if (mark) device->pending = GR_PENDING_ALL;
}

// Outside a frame the values the back-end reports must be current first.
void RefreshOutsideFrame(CGrDevice* device) {
    // This can flush every buffer, so the getters using it must not run inside a back-end callback
    // while changes are pending and no frame is open.
    if (!device->frameOpen) GrDeviceApplyPending(device);
}

u32 ProfileValue(const CGrDevice* device, u32 profile, u32 setting) {
    // The shift binds tighter than the mask, so this tests the setting's bit; an unset setting
    // reads as 0.
    return (device->setMasks[profile] >> setting & 1) ? device->settings[profile][setting] : 0;
}

}  // namespace

void GrDeviceSetSetting(HGrDevice handle, u32 profile, u32 setting, u32 value) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    ASSERT(profile < GR_DEVICE_PROFILE_COUNT);
    ASSERT(setting < GR_DEVICE_SETTING_COUNT);
    ASSERT(setting != GR_SETTING_RESERVED_21 && setting != GR_SETTING_RESERVED_22);
    StoreSetting(device, profile, setting, value, true);
}

void GrDeviceSelectProfile(HGrDevice handle, u32 profile) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    ASSERT(profile < GR_DEVICE_PROFILE_COUNT);
    ChooseProfile(device, profile, true);
}

u32 GrDeviceGetSetting(HGrDevice handle, u32 setting) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    ASSERT(setting < GR_DEVICE_SETTING_COUNT);
    RefreshOutsideFrame(device);
    // No profile selected has no row: answer as the technique level does.
    if (device->profile >= GR_DEVICE_PROFILE_COUNT) return setting == GR_SETTING_TECHNIQUE ? 3 : 0;
    return ProfileValue(device, device->profile, setting);
}

u32 GrDeviceGetProfileSetting(HGrDevice handle, u32 profile, u32 setting) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    ASSERT(profile < GR_DEVICE_PROFILE_COUNT);
    ASSERT(setting < GR_DEVICE_SETTING_COUNT);
    RefreshOutsideFrame(device);
    return ProfileValue(device, profile, setting);
}

u32 GrDeviceGetProfile(HGrDevice handle) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    RefreshOutsideFrame(device);
    return device->profile;
}

bool GrDeviceApplySettings(HGrDevice handle) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    ASSERT(!device->sceneOpen);
    return GrDeviceApplyPending(device);
}

// Takes an id and never flushes, unlike GrDeviceGetSetting, so it can be used while a flush is
// running.
u32 GrDeviceGetTechniqueLevel(u32 deviceId) {
    const CGrDevice* device = GrDeviceFromId(deviceId);
    if (device->profile >= GR_DEVICE_PROFILE_COUNT) return 3;
    const u32 p = device->profile;
    return (device->setMasks[p] >> GR_SETTING_TECHNIQUE & 1) ? device->settings[p][GR_SETTING_TECHNIQUE] : 3;
}

// ---- Device callbacks -----------------------------------------------------------------------------

u32 DdiDeviceGetConstants(u32 deviceId, const float** outVectors) {
    CGrDevice* device = GrDeviceFromId(deviceId);
    *outVectors = device->constants.IsEmpty() ? nullptr : device->constants.Data()->v;
    // The count is in vectors of four floats. The pointer leads into the device's own array, so it
    // must be fetched again after GrDeviceSetConstant has grown it.
    return device->constants.Count();
}

u32 DdiDeviceGetSetting(u32 deviceId, u32 setting, u32* outValue) {
    const CGrDevice* device = GrDeviceFromId(deviceId);
    ASSERT(device->profile < GR_DEVICE_PROFILE_COUNT);
    ASSERT(setting < GR_DEVICE_SETTING_COUNT);
    // Returning 0 tells the back-end the setting is unset, and *outValue is left untouched.
    if (!(device->setMasks[device->profile] >> setting & 1)) return 0;
    *outValue = device->settings[device->profile][setting];
    return 1;
}

u32 DdiDeviceGetProfile(u32 deviceId, u32* outProfile) {
    const CGrDevice* device = GrDeviceFromId(deviceId);
    if (device->profile >= GR_DEVICE_PROFILE_COUNT) return 0;
    *outProfile = device->profile;
    return 1;
}

u32 DdiDeviceIsFrameless(u32 deviceId) {
    return GrDeviceFromId(deviceId)->frameFlag;
}

const char* DdiDeviceGetTitle(u32 deviceId) {
    const CGrDevice* device = GrDeviceFromId(deviceId);
    return device->title ? device->title : "Untitled";
}

void DdiDeviceSetSetting(u32 deviceId, u32 profile, u32 setting, u32 value, u32 mark) {
    CGrDevice* device = GrDeviceFromId(deviceId);
    ASSERT(profile < GR_DEVICE_PROFILE_COUNT);
    ASSERT(setting < GR_DEVICE_SETTING_COUNT);
    // A mark of 0 lets the back-end write a value back without making it pending again.
    // GrDeviceSetSetting always marks.
    StoreSetting(device, profile, setting, value, mark != 0);
}

void DdiDeviceSelectProfile(u32 deviceId, u32 profile, u32 mark) {
    CGrDevice* device = GrDeviceFromId(deviceId);
    ASSERT(profile < GR_DEVICE_PROFILE_COUNT);
    ChooseProfile(device, profile, mark != 0);
}

void DdiDeviceNotifyReset(u32 deviceId) {
    CGrDevice* device = GrDeviceFromId(deviceId);
    // Held until GrDeviceMeasureFrame puts it into the next present record.
    device->resetSeen = 1;
    ++device->resetCount;
}

// ---- Tests ----------------------------------------------------------------------------------------

void GrResetForTest() {
    ASSERT(s_liveDevices == 0);
    s_default = nullptr;
    s_chosenApi = 0;
    s_entries[0] = s_entries[1] = nullptr;
    GrIdResetForTest();
}
