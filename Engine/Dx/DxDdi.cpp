// The Direct3D 8 command entry: the device table, the record walk and the dispatch, inline.
#include "Engine/Dx/DxDdi.h"

#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/DxDdiCore.h"

namespace {

// Passed to the shared dispatch macros so that they know which back-end a call belongs to.
constexpr u32 BACK_END = GR_API_DX8;

// Holds the device slots and callbacks that the accessors and the record walk below share. Being
// constinit, it is ready before any dynamic initialiser runs.
constinit DxDeviceTable<DxDevice> s_table;

// These wrappers fill in the back-end id, so the cases below name only the opcode or kind and the
// call. The call is handed on as source text and not as a computed value.
#define DX_LEAF(opcode, call) DX_DDI_LEAF(BACK_END, opcode, call)
#define DX_LEAF_VOID(opcode, call) DX_DDI_LEAF_VOID(BACK_END, opcode, call)
#define DX_RELEASE(kind, id, call) DX_DDI_RELEASE(BACK_END, kind, id, call)

}  // namespace

DxDevice* DxDdiGetDevice(u32 deviceIndex) { return s_table.Get(deviceIndex); }
// A null device empties the slot, which is how the walk retires a destroyed device.
void DxDdiSetDevice(u32 deviceIndex, DxDevice* device) { s_table.Set(deviceIndex, device); }
u32 DxDdiDeviceCount() { return s_table.Count(); }
u32 DxDdiThreadId() { return s_table.Thread(); }

void DxDdiSetCallbacks(const GrDdiCallbacks* table) { s_table.SetCallbacks(table); }
const GrDdiCallbacks* DxDdiGetCallbacks() { return s_table.Callbacks(); }

// Reads the kind and id from the record and passes the id to the handler for that kind. Unlike the
// other device commands in the walk, it insists on a device before dispatching.
void DxDdiRelease(DxDevice* device, const void* record) {
    ASSERT(device);
    // The size must be checked before the type and id fields are read from the record.
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_RELEASE);
    const u32 kind = GrCmdGetU32(record, GR_RELEASE_OFS_TYPE);
    const u32 id = GrCmdGetU32(record, GR_RELEASE_OFS_ID);
    switch (kind) {
        case 4: DX_RELEASE(4, id, DxBufCmdReleaseGeoset(device, id)); break;
        case 5: DX_RELEASE(5, id, DxBufCmdReleaseVertices(device, id)); break;
        case 7:
            // Graphs belong to the overlay and not to the device, so without an overlay there is
            // nothing to remove and the release is quietly ignored.
            if (device->perfOverlay) DX_RELEASE(7, id, DxHudRemoveGraph(device->perfOverlay, id));
            break;
        case 8: DX_RELEASE(8, id, DxShadReleasePasses(device, id)); break;
        case 9: DX_RELEASE(9, id, DxShadReleasePixelShader(device, id)); break;
        case 10: DX_RELEASE(10, id, DxShadReleaseProgram(device, id)); break;
        case 11: DX_RELEASE(11, id, DxTexCmdRelease(device, id)); break;
        default: EdErrorAssert("", "DxDdi", 52);  // 6 and anything outside 4-11
    }
}

// Walks a buffer of consecutive records, dispatches each by its opcode and returns the result of
// the last one that set it. An error from an earlier record is therefore overwritten by a later
// success.
u32 DxDdiExecute(u32 deviceIndex, u32 byteCount, const void* firstRecord) {
    s_table.CheckThread("DxDdi", 76);
    DxDevice* device = s_table.Lookup(deviceIndex);
    // Scoped to the function, so it stays in force for every handler call and ends at either
    // return.
    DxFpuSingle single;
    // Tested before the pointer, so an empty buffer may come with a null record. The thread check
    // and the device lookup have run by then.
    if (byteCount == 0) return 0;
    ASSERT(firstRecord);
    const u8* cursor = static_cast<const u8*>(firstRecord);
    u32 remaining = byteCount;
    // Lives across records, because a skipped draw batch or texture change leaves it as it was.
    u32 result = 0;
    do {
        const void* record = cursor;
        // The opcode is read only if a full header remains, so a short tail does not cause a read
        // past the end.
        const u32 opcode = remaining >= GR_CMD_HEADER_SIZE ? GrCmdOpcode(cursor) : 0;
        u32 consumed;
        if (opcode == GR_CMD_DRAW_BATCH) {
            consumed = DxDdiBatchLength(cursor, remaining);
            // A batch covers its nested draw records, so its computed length has to fit in what is
            // left of the buffer.
            if (consumed > remaining) EdErrorAssert("", "DxDdi", 190);
            // Skipped only while a reset is requested, keeping the previous result.
            if (!(device && device->resetRequest)) result = DX_LEAF(opcode, DxCmdDrawBatch(device, record, consumed));
        } else {
            consumed = DxDdiRecordSize(cursor, remaining);
            switch (opcode) {
                case GR_CMD_CLEAR: result = DX_LEAF(opcode, DxCmdClear(device, record)); break;
                case GR_CMD_CLIP_PLANES: result = DX_LEAF(opcode, DxCmdClipPlanes(device, record)); break;
                case GR_CMD_DESTROY_WINDOW: result = DX_LEAF(opcode, DxCmdDestroyWindow(device, record)); break;
                case GR_CMD_COPY_BACK_BUFFER: result = DX_LEAF(opcode, DxCmdCopyBackBuffer(device, record)); break;
                case GR_CMD_CURSOR: result = DX_LEAF(opcode, DxCmdCursor(device, record)); break;
                case GR_CMD_DESTROY_DEVICE:
                    result = DX_LEAF(opcode, DxCmdDestroyDevice(device, record));
                    // The handler frees the device record, so the slot must be emptied before the
                    // loop fetches the device again, or the next record would get a dangling
                    // pointer.
                    s_table.Set(deviceIndex, nullptr);
                    s_table.Trim();
                    break;
                case GR_CMD_CLEAR_FLAGS: result = DX_LEAF(opcode, DxCmdClearCapFlags(device, record)); break;
                case GR_CMD_DEVICE_DESCRIPTION: result = DX_LEAF(opcode, DxCmdAdapterFamily(device, record)); break;
                case GR_CMD_WINDOW: result = DX_LEAF(opcode, DxCmdWindowHandle(device, record)); break;
                case GR_CMD_HAZE: result = DX_LEAF(opcode, DxCmdHaze(device, record)); break;
                case GR_CMD_HAZE_HEIGHT: result = DX_LEAF(opcode, DxCmdHazeHeight(device, record)); break;
                case GR_CMD_IME: result = DX_LEAF(opcode, DxCmdIme(device, record)); break;
                // Takes the index and not the device, because the handler itself places the new
                // record in that slot.
                case GR_CMD_CREATE_DEVICE: result = DX_LEAF(opcode, DxCmdCreateDevice(deviceIndex, record)); break;
                case GR_CMD_RESET: result = DX_LEAF(opcode, DxCmdReset(device, record)); break;
                case GR_CMD_PERF_OVERLAY: result = DX_LEAF(opcode, DxCmdPerfOverlay(device, record)); break;
                case GR_CMD_PRESENT: result = DX_LEAF(opcode, DxCmdEndFrame(device, record)); break;
                case GR_CMD_CAPTURE: result = DX_LEAF(opcode, DxCmdReadBack(device, record)); break;
                case GR_CMD_APPLY_CHANGES: result = DX_LEAF(opcode, DxCmdApplySettings(device, record)); break;
                case GR_CMD_RENDER_TARGET: result = DX_LEAF(opcode, DxCmdRenderTarget(device, record)); break;
                case GR_CMD_VIEWPORT: result = DX_LEAF(opcode, DxCmdViewport(device, record)); break;
                case GR_CMD_TEXTURE_SET:
                case GR_CMD_DRAW_DYNASET:
                // These opcodes are valid only inside a batch. The case has no break and counts on
                // FATAL not returning, or control would run on into the adapter query.
                case GR_CMD_DRAW_GEOSET: FATAL("Encountered draw command outside of draw batch");
                case GR_CMD_ADAPTER_QUERY:
                    result = DX_LEAF(opcode, DxCmdAdapterQuery(record));
                    s_table.Trim();
                    break;
                case GR_CMD_DISPLAY_MODE: result = DX_LEAF(opcode, DxCmdDisplayMode(record)); break;
                case GR_CMD_RELEASE:
                    DxDdiRelease(device, record);
                    // The release returns nothing, so the result is set here and does not carry
                    // over from the record before.
                    result = 0;
                    break;
                case GR_CMD_LIGHT: result = DX_LEAF(opcode, DxCmdLight(device, record)); break;
                case GR_CMD_PERF_SAMPLES: result = DX_LEAF(opcode, DxHudCmdGraphData(device, record)); break;
                case GR_CMD_VALIDATE_MATERIAL: result = DX_LEAF(opcode, DxCmdValidateTechnique(device, record)); break;
                case GR_CMD_TEXTURES_USED:
                    DX_LEAF_VOID(opcode, DxTexCmdUsed(device, record));
                    result = 0;
                    break;
                case GR_CMD_TEXTURE_CHANGED:
                    // Nothing is released while lost; the previous result stays.
                    if (!(device && device->lost)) DX_LEAF_VOID(opcode, DxTexCmdChanged(device, record));
                    break;
                default: EdErrorAssert("", "DxDdi", 250);  // 19, 25, 31 and above 34
            }
        }
        // Codes 2 and 3 count as success for the caller and never leave this function.
        if (result == 2 || result == 3) result = 0;
        // Limits the step to what is left, so the unsigned remainder reaches exactly 0 and cannot
        // wrap round.
        const u32 step = consumed < remaining ? consumed : remaining;
        cursor += step;
        remaining -= step;
        // Fetched again after each record, since a create fills the slot and a destroy empties it,
        // and later records in the same buffer must see that.
        device = s_table.Get(deviceIndex);
    } while (remaining);
    return result;
}
