// The Direct3D 9 command entry: the device table, the record walk and the opcode dispatch.
#include "Engine/Dx/Dx9Ddi.h"

#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/DxDdiCore.h"

namespace IDx9 {

namespace {

// Walks a buffer of command records and runs each one against the device in the given slot.
// Dx9DdiExecute checks the thread, then hands each record to Dx9DdiRunCommand, which reports the
// bytes to step over and a result code. A draw batch counts as one step, and its draws are not
// valid on their own. The file's one table holds the device slots and the core's callbacks. The
// create command stores the callbacks there before it sets up the device, and the buffer code
// reads them back.
constexpr u32 BACK_END = GR_API_DX9;

// Initialised at compile time, so it is usable before any run-time static constructor has run.
constinit DxDeviceTable<Dx9Device> s_table;

#define DX9_LEAF(opcode, call) DX_DDI_LEAF(BACK_END, opcode, call)
#define DX9_LEAF_VOID(opcode, call) DX_DDI_LEAF_VOID(BACK_END, opcode, call)
#define DX9_RELEASE(kind, id, call) DX_DDI_RELEASE(BACK_END, kind, id, call)

// Shared by the release command and by a texture change while the device is lost, so both drop a
// texture in the same way.
void ReleaseTexture(Dx9Device* device, u32 id) { DX9_RELEASE(11, id, DxTexCmdRelease(device, id)); }

}  // namespace

Dx9Device* Dx9DdiGetDevice(u32 deviceIndex) { return s_table.Get(deviceIndex); }
void Dx9DdiSetDevice(u32 deviceIndex, Dx9Device* device) { s_table.Set(deviceIndex, device); }
u32 Dx9DdiDeviceCount() { return s_table.Count(); }
u32 Dx9DdiThreadId() { return s_table.Thread(); }

void Dx9DdiSetCallbacks(const GrDdiCallbacks* table) { s_table.SetCallbacks(table); }
const GrDdiCallbacks* Dx9DdiGetCallbacks() { return s_table.Callbacks(); }

// Needs a device, unlike the commands that work without one. An unknown kind raises an assert.
void Dx9DdiRelease(Dx9Device* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_RELEASE);
    const u32 kind = GrCmdGetU32(record, GR_RELEASE_OFS_TYPE);
    const u32 id = GrCmdGetU32(record, GR_RELEASE_OFS_ID);
    switch (kind) {
        case 4: DX9_RELEASE(4, id, DxBufCmdReleaseGeoset(device, id)); break;
        case 5: DX9_RELEASE(5, id, DxBufCmdReleaseVertices(device, id)); break;
        case 7:
            // Without an overlay there is no graph to remove, so the request is ignored.
            if (device->perfOverlay) DX9_RELEASE(7, id, DxHudRemoveGraph(device->perfOverlay, id));
            break;
        case 8: DX9_RELEASE(8, id, Dx9ReleaseTechnique(device, id)); break;
        case 11: ReleaseTexture(device, id); break;
        default: EdErrorAssert("", "Dx9Ddi", 252);
    }
}

// Writes *consumed before any handler runs, so the caller can step on whatever the result is. The
// device may be null, and the cases that do not check it pass it on as it is.
u32 Dx9DdiRunCommand(u32 deviceIndex, Dx9Device* device, const void* record, u32 remaining, u32* consumed) {
    const u8* rec = static_cast<const u8*>(record);
    const u32 opcode = GrCmdOpcode(rec);
    if (opcode == GR_CMD_DRAW_BATCH) {
        const u32 length = DxDdiBatchLength(rec, remaining);
        *consumed = length;
        // With a scene open on a lost device, or one waiting for a reset, the draws are dropped.
        // *consumed already covers the whole batch, so the walk goes on behind it.
        if (device && (device->lost || device->resetRequest) && device->inScene) return 0;
        // A batch longer than the buffer ends the walk; its records are never read past the end.
        const u32 inside = length < remaining ? length : remaining;
        return DX9_LEAF(opcode, Dx9CmdDrawBatch(device, record, inside));
    }
    *consumed = DxDdiRecordSize(rec, remaining);
    switch (opcode) {
        case GR_CMD_CLEAR: return DX9_LEAF(opcode, Dx9CmdClear(device, record));
        case GR_CMD_CLIP_PLANES: return DX9_LEAF(opcode, Dx9CmdClipPlanes(device, record));
        case GR_CMD_DESTROY_WINDOW: return DX9_LEAF(opcode, Dx9CmdDestroyWindow(device, record));
        case GR_CMD_COPY_BACK_BUFFER: return DX9_LEAF(opcode, Dx9CmdCopyBackBuffer(device, record));
        case GR_CMD_CURSOR: return DX9_LEAF(opcode, Dx9CmdCursor(device, record));
        // The handler deletes the record, so the slot is emptied straight afterwards. The device
        // pointer must not be used past this point, which is why the result is saved first.
        case GR_CMD_DESTROY_DEVICE: {
            const u32 result = DX9_LEAF(opcode, Dx9CmdDestroyDevice(device, record));
            s_table.Set(deviceIndex, nullptr);
            s_table.Trim();
            return result;
        }
        case GR_CMD_CLEAR_FLAGS: return DX9_LEAF(opcode, Dx9CmdClearCapFlags(device, record));
        case GR_CMD_DEVICE_DESCRIPTION: return DX9_LEAF(opcode, Dx9CmdAdapterFamily(device, record));
        case GR_CMD_WINDOW: return DX9_LEAF(opcode, Dx9CmdWindowHandle(device, record));
        case GR_CMD_HAZE: return DX9_LEAF(opcode, Dx9CmdHaze(device, record));
        case GR_CMD_HAZE_HEIGHT: return DX9_LEAF(opcode, Dx9CmdHazeHeight(device, record));
        case GR_CMD_IME: return DX9_LEAF(opcode, Dx9CmdIme(device, record));
        // Takes the slot index in place of a device, because the handler makes the record and
        // places it there itself.
        case GR_CMD_CREATE_DEVICE: return DX9_LEAF(opcode, Dx9CmdCreateDevice(deviceIndex, record));
        case GR_CMD_RESET: return DX9_LEAF(opcode, Dx9CmdReset(device, record));
        case GR_CMD_PERF_OVERLAY: return DX9_LEAF(opcode, Dx9CmdPerfOverlay(device, record));
        case GR_CMD_PRESENT: return DX9_LEAF(opcode, Dx9CmdEndFrame(device, record));
        case GR_CMD_CAPTURE: return DX9_LEAF(opcode, Dx9CmdReadBack(device, record));
        case GR_CMD_APPLY_CHANGES: return DX9_LEAF(opcode, Dx9CmdApplySettings(device, record));
        case GR_CMD_RENDER_TARGET: return DX9_LEAF(opcode, Dx9CmdRenderTarget(device, record));
        case GR_CMD_VIEWPORT: return DX9_LEAF(opcode, Dx9CmdViewport(device, record));
        case GR_CMD_TEXTURE_SET:
        case GR_CMD_DRAW_DYNASET:
        case GR_CMD_DRAW_GEOSET: EdErrorAssert("Encountered draw command outside of draw batch", "Dx9Ddi", 156);
        case GR_CMD_ADAPTER_QUERY: {
            const u32 result = DX9_LEAF(opcode, Dx9CmdAdapterQuery(record));
            s_table.Trim();
            return result;
        }
        case GR_CMD_DISPLAY_MODE: return DX9_LEAF(opcode, Dx9CmdDisplayMode(record));
        case GR_CMD_RELEASE: Dx9DdiRelease(device, record); return 0;
        case GR_CMD_LIGHT: return DX9_LEAF(opcode, Dx9CmdLight(device, record));
        case GR_CMD_PERF_SAMPLES: return DX9_LEAF(opcode, DxHudCmdGraphData(device, record));
        // Answers 4 without a device and 2 while it is lost. Dx9DdiExecute turns the 2 into 0, so
        // a lost device does not show as a failure to its caller.
        case GR_CMD_VALIDATE_MATERIAL:
            if (!device || !device->device) return 4;
            if (device->lost) return 2;
            return DX9_LEAF(opcode, Dx9CmdValidateTechnique(device, record));
        // Skipped without an error when there is no working device.
        case GR_CMD_TEXTURES_USED:
            if (device && device->device && !device->lost) DX9_LEAF_VOID(opcode, DxTexCmdUsed(device, record));
            return 0;
        case GR_CMD_TEXTURE_CHANGED:
            if (device && device->lost) {
                // Released now, made afresh once the device is back.
                ASSERT(GrCmdSize(rec) >= GR_CHANGED_OFS_TEXTURE + 4);
                ReleaseTexture(device, GrCmdGetU32(rec, GR_CHANGED_OFS_TEXTURE));
            } else {
                DX9_LEAF_VOID(opcode, DxTexCmdChanged(device, record));
            }
            return 0;
        default: return 9;  // 19, 25, 31 and above 34
    }
}

}  // namespace IDx9

// Returns the result of the last record only: a 9 followed by a 0 gives 0. An empty buffer gives 0
// once the thread check is done, and firstRecord may then be null.
u32 Dx9DdiExecute(u32 deviceIndex, u32 byteCount, const void* firstRecord) {
    using namespace IDx9;
    s_table.CheckThread("Dx9Ddi", 279);
    Dx9Device* device = s_table.Lookup(deviceIndex);
    DxFpuSingle single;
    if (byteCount == 0) return 0;
    ASSERT(firstRecord);
    const u8* cursor = static_cast<const u8*>(firstRecord);
    u32 remaining = byteCount;
    u32 result = 0;
    do {
        u32 consumed = 0;
        result = Dx9DdiRunCommand(deviceIndex, device, cursor, remaining, &consumed);
        // Codes 2 and 3 are not passed on to the caller as failures.
        if (result == 2 || result == 3) result = 0;
        // Clamped because remaining is unsigned and would wrap below zero. A record that claims 40
        // bytes with 24 left moves the cursor by 24 and ends the walk.
        const u32 step = consumed < remaining ? consumed : remaining;
        cursor += step;
        remaining -= step;
        // Opcodes 12 and 5 place and remove the record: later records see the slot as it is now.
        device = s_table.Get(deviceIndex);
    } while (remaining);
    return result;
}
