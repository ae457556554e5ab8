/*
 * Checks the sizes in command records before a walk steps by them, keeps the test hook pointer,
 * and installs one command entry per Direct3D back-end.
 */
#include "Engine/Dx/DxDdiCore.h"

#include "Engine/Dx/DxApi.h"

namespace {
const DxDdiHooks* s_hooks;
}  // namespace

u32 DxDdiRecordSize(const u8* record, u32 remaining) {
    ASSERT_MSG(remaining >= GR_CMD_HEADER_SIZE, "command record cut short");
    const u32 size = GrCmdSize(record);
    ASSERT_MSG(size >= GR_CMD_HEADER_SIZE && size % 4 == 0 && size <= remaining, "bad command record size");
    return size;
}

u32 DxDdiBatchLength(const u8* record, u32 remaining) {
    const u32 size = DxDdiRecordSize(record, remaining);
    ASSERT_MSG(size >= GR_BATCH_OFS_SIZE + 4, "draw batch record cut short");
    const u32 length = GrCmdGetU32(record, GR_BATCH_OFS_SIZE);
    // The length includes the batch's own record, so it can't be below size.
    ASSERT_MSG(length >= size && length % 4 == 0, "bad draw batch length");
    return length;
}

// Keeps the pointer, not a copy: the hooks must outlive their use, and null restores the
// back-ends' handlers.
void DxDdiSetHooks(const DxDdiHooks* hooks) { s_hooks = hooks; }
const DxDdiHooks* DxDdiGetHooks() { return s_hooks; }

void DxDdiRegister() {
    GrDeviceSetCommandEntry(GR_API_DX9, Dx9DdiExecute);
    GrDeviceSetCommandEntry(GR_API_DX8, DxDdiExecute);
}
