// The Direct3D 9 back-end's device record, one per device index of the renderer core. The fields
// the command entry reads are here; the device step gives the record the rest of its fields.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Dx/Gx/GxApi.h"

struct GrDdiCallbacks;

namespace IDx9 {

struct DxPerfHud;  // the performance overlay

struct Dx9Device {
    u32 deviceIndex;
    IDirect3DDevice9* device;  // the Direct3D device, or none
    u32 lost;                  // commands that need the device answer 2 until a reset succeeds
    u32 resetRequest;          // a driver internal error asked for a reset
    u32 inScene;               // BeginScene called and EndScene not yet
    DxPerfHud* perfOverlay;    // or none
};

// The device table: a slot's record or null (an index beyond the table is null).
Dx9Device* Dx9DdiGetDevice(u32 deviceIndex);
// Fills a slot of the table (opcode 12; tests place records the same way). The table grows to the
// index when needed; a record placed by a test is the test's to free.
void Dx9DdiSetDevice(u32 deviceIndex, Dx9Device* device);
// Slots in the table (null ones included), and the thread that owns the entry (0 while empty).
u32 Dx9DdiDeviceCount();
u32 Dx9DdiThreadId();

// The core's callback table as the back-end keeps it (copied whole from opcode 12's table).
void Dx9DdiSetCallbacks(const GrDdiCallbacks* table);
const GrDdiCallbacks* Dx9DdiGetCallbacks();

}  // namespace IDx9
