// The Direct3D 8 binding, and the back-end's result assertion.
#include "Engine/Dx/DxBindCore.h"
#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/DxDevice.h"

namespace {

// Sets up the Direct3D 8 binding by giving the DxBinding template its library, creator function,
// version and adapter hooks. One file-local binding holds the state, and the free functions below
// forward to it. The file also serves both back-ends: failure reports go through the Direct3D 9
// form, and shutdown covers both bindings.
struct DxBindTraits {
    using Object = IDirect3D8;
    using CreateProc = GxCreate8Proc;
    static constexpr const char* MODULE = "d3d8.dll";
    static constexpr const char* CREATOR = "Direct3DCreate8";
    static constexpr u32 SDK_VERSION = D3D8_SDK_VERSION;
    static constexpr const char* EXCEPTION_TEXT = "Direct3D initialization exception caught";
    static constexpr const char* FILE = "DxBind";
    static constexpr i32 LINE_EXIT = 54;
    static constexpr i32 LINE_RELEASE = 99;
    static void Enumerate(IDirect3D8* d3d) { DxEnumerateAdapters(d3d); }
    static void FreeAdapters() { DxFreeAdapters(); }
};

// Initialised at compile time, so it is ready before any static constructor runs.
constinit DxBinding<DxBindTraits> s_binding;

}  // namespace

IDirect3D8* DxGetDirect3D() { return s_binding.Get(); }
bool DxAddUser() { return s_binding.AddUser(); }
void DxReleaseUser() { s_binding.ReleaseUser(); }
bool DxBindDirect3D() { return s_binding.Bind(); }
void DxUnbindDirect3D() { s_binding.Unbind(); }
u32 DxBindUsers() { return s_binding.Users(); }
void DxBindShutdown() { s_binding.Shutdown(); }

// The same text and buffer as the Direct3D 9 form.
void DxReportFailed(HRESULT result, const char* file, i32 line) { IDx9::Dx9ReportFailed(result, file, line); }

void DxDdiShutdown() {
    IDx9::Dx9BindShutdown();
    DxBindShutdown();
}
