// The Direct3D 8 command dispatch (inline in its entry) and the handlers it calls. Each handler
// belongs to the step that builds its opcode; until then it answers 9 (and a release does nothing).
#pragma once
#include "Engine/Dx/DxDevice.h"

// Opcode 28: release a resource by kind.
void DxDdiRelease(DxDevice* device, const void* record);

// The returned value becomes the walk's result, where 2 and 3 are turned into 0. The walk does not
// test the device first, so a handler can be called with null when the slot is empty.
u32 DxCmdClear(DxDevice* device, const void* record);               // 0
u32 DxCmdClipPlanes(DxDevice* device, const void* record);          // 1
u32 DxCmdDestroyWindow(DxDevice* device, const void* record);       // 2
u32 DxCmdCopyBackBuffer(DxDevice* device, const void* record);      // 3
u32 DxCmdCursor(DxDevice* device, const void* record);              // 4
// The walk empties the device's slot right after this returns and does not use the old pointer
// again.
u32 DxCmdDestroyDevice(DxDevice* device, const void* record);       // 5: frees the record
u32 DxCmdClearCapFlags(DxDevice* device, const void* record);       // 6
u32 DxCmdAdapterFamily(DxDevice* device, const void* record);       // 7
u32 DxCmdWindowHandle(DxDevice* device, const void* record);        // 8
u32 DxCmdHaze(DxDevice* device, const void* record);                // 9
u32 DxCmdHazeHeight(DxDevice* device, const void* record);          // 10
u32 DxCmdIme(DxDevice* device, const void* record);                 // 11
// The walk reads the slot again afterwards, so records that follow in the same buffer already get
// the new device.
u32 DxCmdCreateDevice(u32 deviceIndex, const void* record);         // 12: places the record
u32 DxCmdReset(DxDevice* device, const void* record);               // 13
u32 DxCmdPerfOverlay(DxDevice* device, const void* record);         // 14
u32 DxCmdEndFrame(DxDevice* device, const void* record);            // 15
u32 DxCmdReadBack(DxDevice* device, const void* record);            // 16
u32 DxCmdApplySettings(DxDevice* device, const void* record);       // 17
u32 DxCmdRenderTarget(DxDevice* device, const void* record);        // 18
u32 DxCmdViewport(DxDevice* device, const void* record);            // 20
// The length covers the whole batch with its nested records, and the walk has already checked it
// against the buffer.
u32 DxCmdDrawBatch(DxDevice* device, const void* record, u32 length);  // 21
// Needs no device, so it can be sent before one exists. The same holds for the display mode
// command.
u32 DxCmdAdapterQuery(const void* record);                          // 26
u32 DxCmdDisplayMode(const void* record);                           // 27
u32 DxCmdLight(DxDevice* device, const void* record);               // 29
u32 DxHudCmdGraphData(DxDevice* device, const void* record);        // 30
u32 DxCmdValidateTechnique(DxDevice* device, const void* record);   // 32
// Has no result of its own, so the walk records 0 for it.
void DxTexCmdUsed(DxDevice* device, const void* record);            // 33
// Not called while the device is lost. The walk's previous result stays in either case.
void DxTexCmdChanged(DxDevice* device, const void* record);         // 34

// Opcode 28 by kind.
void DxBufCmdReleaseGeoset(DxDevice* device, u32 geosetId);         // 4
void DxBufCmdReleaseVertices(DxDevice* device, u32 vertexStoreId);  // 5
// Takes the overlay directly, and the dispatcher calls it only when the device has one.
void DxHudRemoveGraph(DxPerfHud* overlay, u32 graphId);             // 7
void DxShadReleasePasses(DxDevice* device, u32 programId);          // 8
void DxShadReleasePixelShader(DxDevice* device, u32 programId);     // 9
void DxShadReleaseProgram(DxDevice* device, u32 programId);         // 10
void DxTexCmdRelease(DxDevice* device, u32 textureId);              // 11
