// The Direct3D 9 device window: the shared window logic over this back-end's record.
#include "Engine/Dx/Dx9Twin.h"

namespace IDx9 {

using WindowApi = Dx9TwinApi;

// Apart from this empty function, the functions here pass their arguments straight to DxTwin,
// mostly to templates instantiated with WindowApi, so a change to window behaviour belongs in the
// shared code and not in these wrappers. Calling this one has no effect.
void Dx9HideMomWindow() {
    // No window of that class exists on this system.
}

u32 Dx9WindowProc(PlatWindow* window, u32 message, u32 first, u32 second) {
    return DxTwin::WindowProc<WindowApi>(window, message, first, second);
}

bool Dx9CreateDeviceWindow(Dx9Device* device) {
    // The call does nothing on this back-end, so the result below depends on the shared creation
    // alone.
    Dx9HideMomWindow();
    return DxTwin::CreateDeviceWindow<WindowApi>(device);
}

bool Dx9WindowClassRegistered() { return DxTwin::WindowClassRegistered(); }
const char* Dx9WindowClassName() { return DxTwin::WindowClassName(); }
void Dx9SetWindowStyle(Dx9Device* device) { DxTwin::SetWindowStyle<WindowApi>(device); }
void Dx9ComputeWindowRect(Dx9Device* device) { DxTwin::ComputeWindowRect<WindowApi>(device); }
void Dx9MoveWindow(Dx9Device* device) { DxTwin::MoveWindow<WindowApi>(device); }
// Both sticky-key calls get the record's two savedStickyKeys words instead of the record, so
// switching off and restoring must use the same device to work on the same pair.
void Dx9StickyKeysOff(Dx9Device* device) { DxTwin::StickyKeysOff(device->savedStickyKeys); }
void Dx9StickyKeysRestore(Dx9Device* device) { DxTwin::StickyKeysRestore(device->savedStickyKeys); }
void Dx9BuildCursor(Dx9Device* device) { DxTwin::BuildCursor<WindowApi>(device); }
void Dx9DestroyCursor(Dx9Device* device) { DxTwin::DestroyCursor<WindowApi>(device); }

u32 Dx9CmdDestroyWindow(Dx9Device* device, const void* record) {
    return DxTwin::CmdDestroyWindow<WindowApi>(device, record);
}
u32 Dx9CmdCursor(Dx9Device* device, const void* record) { return DxTwin::CmdCursor<WindowApi>(device, record); }
u32 Dx9CmdWindowHandle(Dx9Device* device, const void* record) {
    return DxTwin::CmdWindowHandle<WindowApi>(device, record);
}
u32 Dx9CmdIme(Dx9Device* device, const void* record) { return DxTwin::CmdIme<WindowApi>(device, record); }

}  // namespace IDx9
