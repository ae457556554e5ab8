// The Direct3D 9 binding.
#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/DxBindCore.h"

namespace IDx9 {

namespace {

// Ties Direct3D 9 to the shared DxBinding template, which takes the library name, creator name,
// SDK version and adapter callbacks from this traits struct, while the functions below forward to
// one binding private to the file.
struct Dx9BindTraits {
    using Object = IDirect3D9;
    using CreateProc = GxCreate9Proc;
    static constexpr const char* MODULE = "d3d9.dll";
    static constexpr const char* CREATOR = "Direct3DCreate9";
    static constexpr u32 SDK_VERSION = D3D9_SDK_VERSION;
    static constexpr const char* EXCEPTION_TEXT = "Direct3D9 initialization exception caught";
    static constexpr const char* FILE = "Dx9Bind";
    static constexpr i32 LINE_EXIT = 87;
    static constexpr i32 LINE_RELEASE = 134;
    static void Enumerate(IDirect3D9* d3d) { Dx9EnumerateAdapters(d3d); }
    static void FreeAdapters() { Dx9FreeAdapters(); }
};

// constinit makes the compiler reject a run-time initialiser, so static initialisers in other
// files cannot meet the binding before it is set up.
constinit DxBinding<Dx9BindTraits> s_binding;

}  // namespace

IDirect3D9* Dx9GetDirect3D() { return s_binding.Get(); }
bool Dx9AddUser() { return s_binding.AddUser(); }
void Dx9ReleaseUser() { s_binding.ReleaseUser(); }
bool Dx9BindDirect3D() { return s_binding.Bind(); }
void Dx9UnbindDirect3D() { s_binding.Unbind(); }
u32 Dx9BindUsers() { return s_binding.Users(); }
void Dx9BindShutdown() { s_binding.Shutdown(); }

}  // namespace IDx9
