// The Direct3D 9 command dispatch and the handlers it calls. Each handler belongs to the step that
// builds its opcode; until then it answers 9 (and a release does nothing).
#pragma once
#include "Engine/Dx/Dx9Device.h"

namespace IDx9 {

// Runs one record; *consumed is the record's size, or the batch length for opcode 21.
u32 Dx9DdiRunCommand(u32 deviceIndex, Dx9Device* device, const void* record, u32 remaining, u32* consumed);
// Opcode 28: release a resource by kind.
void Dx9DdiRelease(Dx9Device* device, const void* record);

u32 Dx9CmdClear(Dx9Device* device, const void* record);               // 0
u32 Dx9CmdClipPlanes(Dx9Device* device, const void* record);          // 1
u32 Dx9CmdDestroyWindow(Dx9Device* device, const void* record);       // 2
u32 Dx9CmdCopyBackBuffer(Dx9Device* device, const void* record);      // 3
u32 Dx9CmdCursor(Dx9Device* device, const void* record);              // 4
u32 Dx9CmdDestroyDevice(Dx9Device* device, const void* record);       // 5: frees the record
u32 Dx9CmdClearCapFlags(Dx9Device* device, const void* record);       // 6
u32 Dx9CmdAdapterFamily(Dx9Device* device, const void* record);       // 7
u32 Dx9CmdWindowHandle(Dx9Device* device, const void* record);        // 8
u32 Dx9CmdHaze(Dx9Device* device, const void* record);                // 9
u32 Dx9CmdHazeHeight(Dx9Device* device, const void* record);          // 10
u32 Dx9CmdIme(Dx9Device* device, const void* record);                 // 11
u32 Dx9CmdCreateDevice(u32 deviceIndex, const void* record);          // 12: places the record
u32 Dx9CmdReset(Dx9Device* device, const void* record);               // 13
u32 Dx9CmdPerfOverlay(Dx9Device* device, const void* record);         // 14
u32 Dx9CmdEndFrame(Dx9Device* device, const void* record);            // 15
u32 Dx9CmdReadBack(Dx9Device* device, const void* record);            // 16
u32 Dx9CmdApplySettings(Dx9Device* device, const void* record);       // 17
u32 Dx9CmdRenderTarget(Dx9Device* device, const void* record);        // 18
u32 Dx9CmdViewport(Dx9Device* device, const void* record);            // 20
// 21: the batch of `length` bytes from the record's start (never more than the buffer holds).
u32 Dx9CmdDrawBatch(Dx9Device* device, const void* record, u32 length);
u32 Dx9CmdAdapterQuery(const void* record);                           // 26
u32 Dx9CmdDisplayMode(const void* record);                            // 27
u32 Dx9CmdLight(Dx9Device* device, const void* record);               // 29
u32 DxHudCmdGraphData(Dx9Device* device, const void* record);         // 30
u32 Dx9CmdValidateTechnique(Dx9Device* device, const void* record);   // 32
void DxTexCmdUsed(Dx9Device* device, const void* record);             // 33
void DxTexCmdChanged(Dx9Device* device, const void* record);          // 34

// Opcode 28 by kind.
void DxBufCmdReleaseGeoset(Dx9Device* device, u32 geosetId);          // 4
void DxBufCmdReleaseVertices(Dx9Device* device, u32 vertexStoreId);   // 5
void DxHudRemoveGraph(DxPerfHud* overlay, u32 graphId);               // 7
void Dx9ReleaseTechnique(Dx9Device* device, u32 programId);           // 8
void DxTexCmdRelease(Dx9Device* device, u32 textureId);               // 11, and 34 while lost

}  // namespace IDx9
