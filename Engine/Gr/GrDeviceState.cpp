// Graphics devices: the state they record for the back-end (clear, haze, clip planes, viewport,
// render target, cursor, title, constants), the calls that need its answer, and the adapter queries.
#include <algorithm>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDeviceObject.h"
#include "Engine/Img/ImgBlt.h"
#include "Os/OsStr.h"

namespace {

// Turns state changes and one-off requests into command records on a device. Haze, clip planes and
// viewport are written with an enabled word: inside a frame it is 1, outside it is 0 and a pending
// bit makes the next scene send the state. The title only sets a pending bit, and constants are
// just stored for the back-end to read through its callbacks. Calls that need an answer flush at
// once and return the result, and several first close or forbid an open scene. Adapter queries
// need no device and go straight to a back-end.
constexpr u32 TEXTURE_KEY = HandleKey("grtx");
constexpr u32 MATERIAL_KEY = HandleKey("grmt");

// Resolves a texture handle, failing the check on one that is not a texture; it takes no
// reference.
HandleObject* TextureObject(HGrTexture texture) {
    HandleObject* object = HandleGetObject(texture, TEXTURE_KEY);
    ASSERT(object);
    return object;
}

// The enabled word of state records: 1 inside a frame; outside one the state is also marked
// pending so the next frame begin re-sends it.
u32 EnabledWord(CGrDevice* device, u32 pendingBit) {
    if (device->frameOpen) return 1;
    device->pending |= pendingBit;
    return 0;
}

// Sends the top of the haze stack, so the callers change the stack first.
void WriteHaze(CGrDevice* device) {
    const GrHazeState& top = device->haze.Last();
    u8* record = GrDeviceWrite(device, 2, GR_CMD_SIZE_HAZE, GR_CMD_HAZE);
    GrCmdSetU32(record, GR_HAZE_OFS_COLOR, top.color);
    GrCmdSetF32(record, GR_HAZE_OFS_START, top.start);
    GrCmdSetF32(record, GR_HAZE_OFS_END, top.end);
    GrCmdSetU32(record, GR_HAZE_OFS_ENABLED, EnabledWord(device, GR_PENDING_HAZE));
}

void WriteHazeHeight(CGrDevice* device) {
    const GrHazeState& top = device->haze.Last();
    u8* record = GrDeviceWrite(device, 2, GR_CMD_SIZE_HAZE_HEIGHT, GR_CMD_HAZE_HEIGHT);
    GrCmdSetF32(record, GR_HAZE_HEIGHT_OFS_LOWER, top.heightLower);
    GrCmdSetF32(record, GR_HAZE_HEIGHT_OFS_UPPER, top.heightUpper);
    GrCmdSetU32(record, GR_HAZE_HEIGHT_OFS_ENABLED, EnabledWord(device, GR_PENDING_HAZE));
}

// Swaps a held texture reference.
void Hold(HandleObject** slot, HandleObject* object) {
    // The new object gains its reference before the old one loses its own, so setting the object
    // already held cannot destroy it in between.
    if (object) object->AddRef();
    if (*slot) (*slot)->Release();
    *slot = object;
}

// Sends a record built on the stack straight to a back-end (0: the chosen one), device index 0.
u32 SendDirect(u32 backEnd, const void* record, u32 size) {
    // Resolved here because GrDeviceExecute accepts only a real back-end, never 0.
    if (backEnd == 0) backEnd = GrDeviceChooseApi();
    return GrDeviceExecute(backEnd, 0, size, record);
}

}  // namespace

// ---- Frame ----------------------------------------------------------------------------------------

void GrDeviceClear(HGrDevice handle, u32 flags, const u32* color) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    // A clear counts as drawing, so it opens the frame and scene and sends pending state ahead of
    // itself.
    GrDeviceBeginFrame(device);
    u32 c = color ? *color : 0;
    // Works on local copies, so a debug mode can force the clear flag and colour without changing
    // the caller's colour.
    if (device->debug) GrDebugAdjustClear(device->debug, &flags, &c);
    u8* record = GrDeviceWrite(device, 2, GR_CMD_SIZE_CLEAR, GR_CMD_CLEAR);
    GrCmdSetU32(record, GR_CLEAR_OFS_FLAGS, flags);
    GrCmdSetU32(record, GR_CLEAR_OFS_COLOR, c);
}

bool GrDeviceCopyBackBuffer(HGrDevice handle, HGrTexture texture) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    // The caller must end the scene first. The flush at the end makes the copy happen before this
    // returns.
    ASSERT(!device->sceneOpen);
    const u32 id = GrTextureGetId(TextureObject(texture));
    u8* record = GrDeviceWrite(device, 2, GR_CMD_SIZE_COPY_BACK_BUFFER, GR_CMD_COPY_BACK_BUFFER);
    GrCmdSetU32(record, GR_COPY_OFS_TEXTURE, id);
    return GrDeviceFlushBuffers(device);
}

bool GrDeviceCaptureFrame(HGrDevice handle, u32 format, const u32* size, void* dest) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    // Block formats are refused because the callback works out its row size from whole pixels.
    ASSERT(!(ImgFmtGetFlags(format) & IMG_FMT_FLAG_BLOCK));
    ASSERT(dest);
    ASSERT(size);
    // Flushes what has been drawn so far, so it is part of the captured picture. The scene stays
    // closed until the next call that begins one.
    if (device->sceneOpen) GrDeviceEndScene(device);
    u8* record = GrDeviceWrite(device, 2, GR_CMD_SIZE_CAPTURE, GR_CMD_CAPTURE);
    GrCmdSetCaptureCallback(record, GrDeviceCaptureCallback);
    GrCmdSetU32(record, GR_CAPTURE_OFS_FORMAT, format);
    GrCmdSetU32(record, GR_CAPTURE_OFS_WIDTH, size[0]);
    GrCmdSetU32(record, GR_CAPTURE_OFS_HEIGHT, size[1]);
    // Only the pointer is recorded, so dest must stay valid until the flush below has run the
    // callback. It needs room for width times height pixels of the format.
    GrCmdSetPtr(record, GR_CAPTURE_OFS_DEST_PTR, dest);
    return GrDeviceFlushBuffers(device);
}

void GrDeviceCaptureCallback(void* dest, u32 format, const u32* size, const void* srcPixels, u32 srcFormat,
                             const u32* srcSize, u32 srcPitch) {
    // Rows are packed without padding: 640 pixels of 32 bits give 640 * 32 / 8 = 2560 bytes. The
    // product is taken in 64 bits so a large width cannot overflow before the division.
    const u32 destPitch = u32(u64(size[0]) * ImgFmtGetBitsPerPixel(format) / 8);
    if (!srcPixels) {
        // The destination holds width x height pixels of its own format; never clear past it.
        std::memset(dest, 0, u64(destPitch) * size[1]);
        return;
    }
    // Crops to the common area and never scales. A 640 x 480 frame captured into 800 x 600 fills
    // 640 x 480 pixels, still stepping by the full destination row, and the rest of the
    // destination is left as it was.
    const u32 width = std::min(size[0], srcSize[0]);
    const u32 height = std::min(size[1], srcSize[1]);
    if (!width || !height) return;
    void* destLevels[1] = {dest};
    const void* srcLevels[1] = {srcPixels};
    // A frame has any size; the rectangle blit wants sides that halve.
    ImgBltLevels(destLevels, nullptr, format, &destPitch, srcLevels, nullptr, srcFormat, &srcPitch,
                 ImgSize{width, height}, 1, 0, nullptr);
}

void GrDeviceMarkTexturesUsed(HGrDevice handle, u32 count, const HGrTexture* textures) {
    if (count == 0) return;
    CGrDevice* device = GrDeviceFromHandle(handle);
    Array<u32> ids(64);
    ids.SetCount(count);
    for (u32 i = 0; i < count; ++i) ids[i] = GrTextureGetId(TextureObject(textures[i]));
    GrIdMarkUsed(device->Id(), count, ids.Data(), 0xFFFFFFFF, 0.0f);
    // Flushing sends the marked textures even when no command is buffered, because
    // GrDeviceFlushBuffers passes the used list on before it looks at the buffers.
    GrDeviceFlushBuffers(device);
}

// ---- Haze -----------------------------------------------------------------------------------------

void GrDeviceSetHaze(HGrDevice handle, const u32* color, float start, float end) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    GrHazeState& top = device->haze.Last();
    // Changes the top entry in place, so after a push the values below it are kept for the
    // matching pop.
    top.color = color ? *color : 0;
    top.start = start;
    top.end = end;
    WriteHaze(device);
}

void GrDeviceSetHazeHeight(HGrDevice handle, float lower, float upper) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    GrHazeState& top = device->haze.Last();
    top.heightLower = lower;
    top.heightUpper = upper;
    WriteHazeHeight(device);
}

u32 GrDevicePushHaze(HGrDevice handle) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    ASSERT(!device->haze.IsEmpty());
    device->haze.Push(device->haze.Last());
    // Returns the new depth: the first push on a fresh device gives 2. No record is written, since
    // the copied top equals what was already in force.
    return device->haze.Count();
}

void GrDevicePopHaze(HGrDevice handle) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    // The bottom entry must stay, as the haze functions read Last() without checking.
    ASSERT(device->haze.Count() > 1);
    device->haze.Pop();
    // Both records go out, because the uncovered entry may differ from the popped one in colour,
    // distances and heights.
    WriteHaze(device);
    WriteHazeHeight(device);
}

// ---- Other state ----------------------------------------------------------------------------------

void GrDeviceSetClipPlanes(HGrDevice handle, u32 count, const float* planes) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    // Bounds the count so that the size computed below cannot overflow or exceed the largest
    // allocation.
    ASSERT(count <= (MEM_MAX_SIZE - GR_CMD_SIZE_CLIP_PLANES) / GR_CMD_SIZE_CLIP_PLANE);
    ASSERT(count == 0 || planes);
    // The record varies in length: a fixed part followed by count planes. A count of 0 is valid,
    // needs no planes pointer and sends only the fixed part.
    const u32 size = GR_CMD_SIZE_CLIP_PLANES + GR_CMD_SIZE_CLIP_PLANE * count;
    u8* record = GrDeviceWrite(device, 2, size, GR_CMD_CLIP_PLANES);
    GrCmdSetU32(record, GR_CLIP_OFS_ENABLED, EnabledWord(device, GR_PENDING_CLIP_PLANES));
    GrCmdSetU32(record, GR_CLIP_OFS_COUNT, count);
    if (count) std::memcpy(record + GR_CLIP_OFS_PLANES, planes, GR_CMD_SIZE_CLIP_PLANE * count);
}

void GrDeviceSetViewport(HGrDevice handle, const float* rect) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    const float left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
    // The sides are fractions from 0 to 1, and together these checks keep all four in range. An
    // empty rectangle, with left equal to right, passes.
    ASSERT(left >= 0.0f);
    ASSERT(top >= 0.0f);
    ASSERT(right >= left);
    ASSERT(bottom >= top);
    ASSERT(right <= 1.0f);
    ASSERT(bottom <= 1.0f);
    u8* record = GrDeviceWrite(device, 2, GR_CMD_SIZE_VIEWPORT, GR_CMD_VIEWPORT);
    GrCmdSetF32(record, GR_VIEWPORT_OFS_LEFT, left);
    GrCmdSetF32(record, GR_VIEWPORT_OFS_TOP, top);
    GrCmdSetF32(record, GR_VIEWPORT_OFS_RIGHT, right);
    GrCmdSetF32(record, GR_VIEWPORT_OFS_BOTTOM, bottom);
    GrCmdSetU32(record, GR_VIEWPORT_OFS_ENABLED, EnabledWord(device, GR_PENDING_VIEWPORT));
}

void GrDeviceSetRenderTarget(HGrDevice handle, HGrTexture texture, u32 depth) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    ASSERT(texture || depth);
    HandleObject* object = texture ? TextureObject(texture) : nullptr;
    ASSERT(!device->sceneOpen);
    GrDeviceApplyPending(device);
    // Needed besides the line above, which flushes only if something is pending. Records already
    // buffered thus run against the old target before the device drops its reference to it.
    GrDeviceFlushBuffers(device);
    Hold(&device->target, object);
    u8* record = GrDeviceWrite(device, 2, GR_CMD_SIZE_RENDER_TARGET, GR_CMD_RENDER_TARGET);
    GrCmdSetU32(record, GR_TARGET_OFS_TEXTURE, object ? GrTextureGetId(object) : GR_ID_NONE);
    // With no texture, depth must be nonzero; the record then carries GR_ID_NONE as its texture.
    GrCmdSetU32(record, GR_TARGET_OFS_DEPTH, depth);
    GrDeviceBeginFrame(device);
    // With a texture the scene stays open for drawing into it. Without one it is closed at once,
    // which flushes the target record, though the frame remains open.
    if (!object && device->sceneOpen) GrDeviceEndScene(device);
}

void GrDeviceSetCursor(HGrDevice handle, HGrTexture texture, const i32* hotSpot) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    HandleObject* object = texture ? TextureObject(texture) : nullptr;
    ASSERT(!device->sceneOpen);
    GrDeviceApplyPending(device);
    // Earlier records run while the old cursor texture is still held, before Hold swaps the
    // reference.
    GrDeviceFlushBuffers(device);
    if (object) GrTextureEnsureReady(object);
    Hold(&device->cursor, object);
    u8* record = GrDeviceWrite(device, 2, GR_CMD_SIZE_CURSOR, GR_CMD_CURSOR);
    GrCmdSetU32(record, GR_CURSOR_OFS_TEXTURE, object ? GrTextureGetId(object) : GR_ID_NONE);
    // A null hot spot means 0, 0. The record stays buffered until the next flush.
    GrCmdSetI32(record, GR_CURSOR_OFS_X, hotSpot ? hotSpot[0] : 0);
    GrCmdSetI32(record, GR_CURSOR_OFS_Y, hotSpot ? hotSpot[1] : 0);
}

void GrDeviceSetTitle(HGrDevice handle, const char16_t* title) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    ASSERT(title);
    // Up to 4 bytes a unit covers every UTF-16 content, unpaired surrogates included.
    const u64 capacity = u64(StrLen(title)) * 4 + 1;
    ASSERT(capacity <= MEM_MAX_SIZE);
    auto* copy = static_cast<char*>(MEM_ALLOC(u32(capacity), 0));
    OsStrToAnsi(copy, title, int(capacity));
    if (device->title) MemFree(device->title);
    device->title = copy;
    // No record is written here; the pending bit goes out with the next apply, and
    // DdiDeviceGetTitle serves the stored copy.
    device->pending |= GR_PENDING_TITLE;
}

void GrDeviceSetConstant(HGrDevice handle, u32 index, const float* vector) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    // The largest index is refused because index + 1 would wrap to a count of 0.
    ASSERT(index != 0xFFFFFFFF);
    // Setting index 5 on an empty array grows it to 6 vectors. The count never shrinks, and the
    // back-end reads the array through DdiDeviceGetConstants.
    if (index >= device->constants.Count()) device->constants.SetCount(index + 1, true);
    std::memcpy(device->constants[index].v, vector, sizeof(GrVec4));
}

void GrDeviceSetDebugMode(HGrDevice handle, u32 mode) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    ASSERT(mode < GR_DEVICE_DEBUG_MODE_COUNT);
    if (device->debug) device->debug->Release();
    // Takes over the reference GrDebugCreate returns. Modes 0 and 1 yield null, which turns
    // replacement off and lets clears pass unchanged.
    device->debug = GrDebugCreate(mode);
    device->debugMode = mode;
}

u32 GrDeviceGetDebugMode(HGrDevice handle) {
    return GrDeviceFromHandle(handle)->debugMode;
}

void GrDeviceClearFlags(HGrDevice handle, u32 bits) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    u8* record = GrDeviceWrite(device, 2, GR_CMD_SIZE_CLEAR_FLAGS, GR_CMD_CLEAR_FLAGS);
    GrCmdSetU32(record, GR_CLEAR_FLAGS_OFS_BITS, bits);
    GrDeviceFlushBuffers(device);
}

void GrDeviceImeControl(HGrDevice handle, u32 operation, u32 a, u32 b) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    // The operation runs at once through the flush below, so a scene must not be open: flushing
    // would send its records without the resets GrDeviceEndScene does.
    ASSERT(!device->sceneOpen);
    u8* record = GrDeviceWrite(device, 2, GR_CMD_SIZE_IME, GR_CMD_IME);
    GrCmdSetU32(record, GR_IME_OFS_OPERATION, operation);
    GrCmdSetU32(record, GR_IME_OFS_A, a);
    GrCmdSetU32(record, GR_IME_OFS_B, b);
    GrDeviceFlushBuffers(device);
}

bool GrDeviceValidateMaterial(HGrDevice handle, HGrMaterial material) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    HandleObject* object = HandleGetObject(material, MATERIAL_KEY);
    ASSERT(object);
    // Models build their materials when they are rebuilt, and screens rebuild figures in their
    // per-frame update while the frame draws: the frame so far goes first, as for a capture.
    if (device->sceneOpen) GrDeviceEndScene(device);
    u32 stageProgram = 0;
    // A material with nothing to validate, as this call reports it, returns false without asking
    // the back-end; by then an open scene has already been closed.
    if (!GrMaterialGetValidation(object, &stageProgram)) return false;
    u8* record = GrDeviceWrite(device, 2, GR_CMD_SIZE_VALIDATE_MATERIAL, GR_CMD_VALIDATE_MATERIAL);
    GrCmdSetU32(record, GR_VALIDATE_OFS_STAGE_PROGRAM, stageProgram);
    return GrDeviceFlushBuffers(device);
}

PlatWindow* GrDeviceGetWindow(HGrDevice handle) {
    CGrDevice* device = GrDeviceFromHandle(handle);
    ASSERT(!device->sceneOpen);
    // Brings the back-end up to date before asking for its window.
    GrDeviceApplyPending(device);
    PlatWindow* window = nullptr;
    u8* record = GrDeviceWrite(device, 2, GR_CMD_SIZE_WINDOW, GR_CMD_WINDOW);
    // The record points at a local variable, so the flush must happen before this returns. It
    // empties the buffers even on failure, so the pointer cannot be used later. The result stays
    // null if the back-end writes nothing.
    GrCmdSetPtr(record, GR_WINDOW_OFS_RESULT_PTR, &window);
    GrDeviceFlushBuffers(device);
    return window;
}

// ---- Adapter queries ------------------------------------------------------------------------------

bool GrDeviceQueryAdapter(u32 backEnd, u32 adapter, u32 nameCapacity, char16_t* name, u32* outFlags,
                          u32* outVideoMemory) {
    // Every output given is cleared first, so a back-end that fails without writing leaves an
    // empty name and zeros.
    if (nameCapacity && name) name[0] = 0;
    if (outFlags) *outFlags = 0;
    if (outVideoMemory) *outVideoMemory = 0;
    // Without room a name buffer is not passed at all.
    char16_t* nameOut = nameCapacity ? name : nullptr;
    u8 record[GR_CMD_SIZE_ADAPTER_QUERY] = {};
    GrCmdSetHeader(record, GR_CMD_SIZE_ADAPTER_QUERY, GR_CMD_ADAPTER_QUERY);
    GrCmdSetU32(record, GR_ADAPTER_OFS_ADAPTER, adapter);
    // Capacity and pointer always agree: a null name sends capacity 0 even if the caller gave a
    // larger one.
    GrCmdSetU32(record, GR_ADAPTER_OFS_CAPACITY, nameOut ? nameCapacity : 0);
    GrCmdSetPtr(record, GR_ADAPTER_OFS_NAME_PTR, nameOut);
    GrCmdSetPtr(record, GR_ADAPTER_OFS_FLAGS_PTR, outFlags);
    GrCmdSetPtr(record, GR_ADAPTER_OFS_MEMORY_PTR, outVideoMemory);
    const bool ok = SendDirect(backEnd, record, sizeof record) == GR_RESULT_OK;
    if (nameOut) nameOut[nameCapacity - 1] = 0;  // terminated whatever the back-end wrote
    return ok;
}

bool GrDeviceGetDisplayMode(u32 backEnd, u32 adapter, u32 mode, u32* outWidth, u32* outHeight, u32* outBits,
                            u32* outRefreshRate) {
    // All four outputs are required here, unlike in GrDeviceQueryAdapter, where each may be null.
    ASSERT(outWidth);
    ASSERT(outHeight);
    ASSERT(outBits);
    ASSERT(outRefreshRate);
    *outWidth = *outHeight = *outBits = *outRefreshRate = 0;
    u8 record[GR_CMD_SIZE_DISPLAY_MODE] = {};
    GrCmdSetHeader(record, GR_CMD_SIZE_DISPLAY_MODE, GR_CMD_DISPLAY_MODE);
    GrCmdSetU32(record, GR_MODE_OFS_ADAPTER, adapter);
    GrCmdSetU32(record, GR_MODE_OFS_MODE, mode);
    GrCmdSetPtr(record, GR_MODE_OFS_WIDTH_PTR, outWidth);
    GrCmdSetPtr(record, GR_MODE_OFS_HEIGHT_PTR, outHeight);
    GrCmdSetPtr(record, GR_MODE_OFS_BITS_PTR, outBits);
    GrCmdSetPtr(record, GR_MODE_OFS_REFRESH_PTR, outRefreshRate);
    // Success means exactly GR_RESULT_OK. With no entry registered for the back-end the answer is
    // false and the outputs keep the zeros set above.
    return SendDirect(backEnd, record, sizeof record) == GR_RESULT_OK;
}
