// The diagnostics provider and DirectDraw as the video memory measurement sees them: both answer
// from adapter 0 of the recorder's version 9 profile, and every call passes the fault script. With
// the OpenGL executor the provider answers what that adapter reports, and no call is recorded.
#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Os/Platform/PlatConfig.h"

namespace {

bool Recording() {
    return PlatConfigGet()->gx == PLAT_GX_RECORD;
}

// Sends a call to the fault script as one argument, with the remaining argument slots zero. When
// not recording it answers D3D_OK at once, so the callers' failure checks do nothing. Callers turn
// any failure from here into E_FAIL, so the script's own code does not reach the application.
HRESULT Call(const char* name, u32 arg = 0) {
    if (!Recording()) return D3D_OK;
    GxCall c{name, 1, 0, {arg}};
    return GxRecordOnCall(c);
}

// Reference counting shared by the small objects here.
template <class I>
class Counted : public I {
public:
    DWORD AddRef() override { return ++m_refs; }
    DWORD Release() override {
        // The count is copied first because the member is gone once the object deletes itself.
        const DWORD left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    virtual ~Counted() = default;

private:
    DWORD m_refs = 1;
};

// Widens byte by byte without decoding. The cast through u8 keeps bytes above 0x7F positive: 0xE9
// becomes 0x00E9, not 0xFFE9.
std::u16string Wide(const char* text) {
    std::u16string w;
    while (*text) w += static_cast<char16_t>(static_cast<u8>(*text++));
    return w;
}

// A text given by the profile wins over the computed one. Otherwise bytes are shifted down to
// whole MiB, dropping any remainder: 268435456 gives "256 MB".
std::string MemoryText() {
    const GxAdapterProfile& a = Recording() ? GxRecordAdapters(9).front() : GxGlAdapter();
    if (!a.displayMemory.empty()) return a.displayMemory;
    char text[32];
    std::snprintf(text, sizeof text, "%u MB", a.videoMemory >> 20);
    return text;
}

// Containers by depth: 0 the root, 1 "DxDiag_DisplayDevices", 2 its device "0".
class Container final : public Counted<IDxDiagContainer> {
public:
    explicit Container(u32 depth) : m_depth(depth) {}
    HRESULT GetChildContainer(const char16_t* name, IDxDiagContainer** out) override {
        if (FAILED(Call("GetChildContainer", m_depth))) return E_FAIL;
        if (!name || !out) return D3DERR_INVALIDCALL;
        // Each depth knows one child name, and depth 2 has none, so every request there ends in
        // D3DERR_NOTFOUND. A match creates a fresh container one level deeper, which holds no link
        // to its parent.
        const std::u16string want = m_depth == 0 ? u"DxDiag_DisplayDevices" : m_depth == 1 ? u"0" : u"";
        if (want.empty() || want != name) return D3DERR_NOTFOUND;
        *out = new Container(m_depth + 1);
        return D3D_OK;
    }
    HRESULT GetProp(const char16_t* name, GxVariant* out) override {
        if (FAILED(Call("GetProp", m_depth))) return E_FAIL;
        if (!name || !out) return D3DERR_INVALIDCALL;
        // The one property lives on the device container; the same name asked at depth 0 or 1 is
        // not found.
        if (m_depth != 2 || std::u16string(name) != u"szDisplayMemoryEnglish") return D3DERR_NOTFOUND;
        const std::u16string text = Wide(MemoryText().c_str());
        out->vt = VT_BSTR;
        // The caller owns this array and must hand it to GxSysFreeString, whose delete[] matches
        // the new[] here. The extra unit holds the terminator: "256 MB" takes 7 units, 14 bytes.
        out->bstrVal = new char16_t[text.size() + 1];
        std::memcpy(out->bstrVal, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        return D3D_OK;
    }

private:
    u32 m_depth;
};

class Provider final : public Counted<IDxDiagProvider> {
public:
    HRESULT Initialize(DXDIAG_INIT_PARAMS* params) override {
        if (FAILED(Call("Initialize"))) return E_FAIL;
        if (!params || (params->dwSize != sizeof(DXDIAG_INIT_PARAMS) && params->dwSize != 16)) return D3DERR_INVALIDCALL;
        m_ready = true;
        return D3D_OK;
    }
    HRESULT GetRootContainer(IDxDiagContainer** out) override {
        if (FAILED(Call("GetRootContainer"))) return E_FAIL;
        // Fails until one Initialize has succeeded; a later failing Initialize does not clear
        // m_ready.
        if (!out || !m_ready) return D3DERR_INVALIDCALL;
        *out = new Container(0);
        return D3D_OK;
    }

private:
    bool m_ready = false;
};

class DirectDraw7 final : public Counted<IDirectDraw7> {
public:
    HRESULT GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free) override {
        if (FAILED(Call("GetAvailableVidMem", caps ? caps->dwCaps : 0))) return E_FAIL;
        if (!caps) return D3DERR_INVALIDCALL;
        const u32 memory = GxRecordAdapters(9).front().videoMemory;
        // Total and free get the same figure, as no use is tracked; either pointer may be null.
        if (total) *total = memory;
        if (free) *free = memory;
        return D3D_OK;
    }
};

class DirectDraw final : public Counted<IDirectDraw> {
public:
    HRESULT QueryInterface(const GxGuid& iid, void** out) override {
        if (FAILED(Call("QueryInterface"))) return E_FAIL;
        if (!out) return D3DERR_INVALIDCALL;
        // The new object has its own count, so it outlives the DirectDraw it was asked from.
        if (!(iid == IID_IDirectDraw7)) return E_FAIL;
        *out = static_cast<IDirectDraw7*>(new DirectDraw7());
        return D3D_OK;
    }
};

}  // namespace

HRESULT GxCoInitialize(void*) { return D3D_OK; }
void GxCoUninitialize() {}

HRESULT GxCoCreateInstance(const GxGuid& clsid, void*, u32, const GxGuid& iid, void** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The provider exists where an executor knows the adapter's memory: the recorder from its
    // profile, OpenGL from what the driver tells (else its default).
    const PlatGx gx = PlatConfigGet()->gx;
    if (gx != PLAT_GX_RECORD && (gx != PLAT_GX_GL || !GxGlAvailable())) return E_FAIL;
    if (FAILED(Call("CoCreateInstance"))) return E_FAIL;
    // Checked after the call is reported, so a request for another class is recorded too; it
    // leaves the result null.
    if (!(clsid == CLSID_DxDiagProvider) || !(iid == IID_IDxDiagProvider)) return E_FAIL;
    *out = static_cast<IDxDiagProvider*>(new Provider());
    return D3D_OK;
}

void GxSysFreeString(char16_t* text) { delete[] text; }

HRESULT GxRecordDirectDrawCreate(const GxGuid*, IDirectDraw** out, void*) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (FAILED(Call("DirectDrawCreate"))) return E_FAIL;
    *out = new DirectDraw();
    return D3D_OK;
}
