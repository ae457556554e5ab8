// Direct3D 9 vertex formats: codes without extension bits go to SetFVF; extended codes go
// through vertex declarations, made once per code and kept in the device's cache.
#include "Base/rtl/EdError.h"
#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/DxCompat.h"

namespace IDx9 {

namespace {

constexpr u32 DECL_INITIAL_BUCKETS = 8;
constexpr u32 DECL_MAX_ELEMENTS = 16;  // position, indices, 3 frame vectors x2, colour, 8 sets, end

struct DeclEntry {
    u32 fvf;  // the key, first (the lookup reads it there)
    IDirect3DVertexDeclaration9* declaration;
    HashNode node;
};

D3DVERTEXELEMENT9 Element(u16 offset, u8 type, u8 usage, u8 index = 0) {
    return {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
}

HashTable* Cache(Dx9Device* device) {
    if (!device->declarations) {
        device->declarations = new HashTable;
        HashConstruct(device->declarations);
        HashInitialize(device->declarations, HASH_NODE_OFFSET(DeclEntry, node), DECL_INITIAL_BUCKETS);
    }
    return device->declarations;
}

}  // namespace

u32 Dx9DeclarationElements(u32 fvf, u32 capFlags, D3DVERTEXELEMENT9* out, u32 capacity) {
    ASSERT(capacity >= DECL_MAX_ELEMENTS);
    u32 n = 0;
    u16 offset = 0;
    out[n++] = Element(offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION);
    offset = 12;
    if ((fvf & DX_FVF_POSITION_MASK) == DX_FVF_XYZB1) {
        // Without UBYTE4 the indices are read as a colour (byte 0 lands in .z).
        const u8 type = (capFlags & DX9_CAP_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR;
        out[n++] = Element(offset, type, D3DDECLUSAGE_BLENDINDICES);
        offset = 16;
    }
    if (fvf & DX_FVF_NORMAL) {
        out[n++] = Element(offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL);
        offset += 12;
    }
    if (fvf & DX9_FVF_TANGENT) {
        out[n++] = Element(offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT);
        offset += 12;
    }
    if (fvf & DX9_FVF_BINORMAL) {
        out[n++] = Element(offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL);
        offset += 12;
    }
    if (fvf & DX_FVF_DIFFUSE) {
        out[n++] = Element(offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR);
        offset += 4;
    }
    if (fvf & DX9_FVF_PACKED_FRAME) {
        out[n++] = Element(offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_NORMAL);
        out[n++] = Element(offset + 4, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TANGENT);
        out[n++] = Element(offset + 8, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BINORMAL);
        offset += 12;
    }
    const u32 sets = (fvf & DX_FVF_TEXCOUNT_MASK) >> 8;
    for (u32 i = 0; i < sets; ++i) {
        out[n++] = Element(offset, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, static_cast<u8>(i));
        offset += 8;
    }
    out[n++] = {D3DDECL_END_STREAM, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
    return n;
}

IDirect3DVertexDeclaration9* Dx9CreateVertexDeclaration(Dx9Device* device, u32 fvf) {
    D3DVERTEXELEMENT9 elements[DECL_MAX_ELEMENTS];
    Dx9DeclarationElements(fvf, device->adapter.capFlags, elements, DECL_MAX_ELEMENTS);
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (FAILED(device->device->CreateVertexDeclaration(elements, &declaration))) return nullptr;
    return declaration;
}

void Dx9SetVertexFormat(Dx9Device* device, u32 fvf) {
    if (!(fvf & DX9_FVF_EXTENSIONS)) {
        const HRESULT hr = device->device->SetFVF(fvf);
        if (FAILED(hr)) Dx9ReportFailed(hr, "Dx9Vert", 62);
        return;
    }
    if ((fvf & DX9_FVF_PACKED_FRAME) && (fvf & (DX_FVF_NORMAL | DX9_FVF_TANGENT | DX9_FVF_BINORMAL)))
        EdErrorAssert("packed frame with a plain frame", "Dx9Vert", 70);
    HashTable* cache = Cache(device);
    auto* entry = static_cast<DeclEntry*>(HashFindU32(cache, fvf));
    if (!entry) {
        IDirect3DVertexDeclaration9* declaration = Dx9CreateVertexDeclaration(device, fvf);
        // Refused: the previous format stays and the next change tries again.
        if (!declaration) return;
        entry = new DeclEntry{fvf, declaration, {}};
        // Grows only once the table holds at least as many entries as the next bucket count.
        const u32 next = 2 * (cache->mask + 1);
        HashSetLimit(cache, HashCount(cache) >= next ? next : 0);
        HashAdd(cache, entry, HashWord(fvf));
    }
    const HRESULT hr = device->device->SetVertexDeclaration(entry->declaration);
    if (FAILED(hr)) Dx9ReportFailed(hr, "Dx9Vert", 84);
}

void Dx9VertexDeclCacheDestroy(Dx9Device* device) {
    HashTable* cache = device->declarations;
    if (!cache) return;
    device->declarations = nullptr;
    while (void* e = HashFirst(cache)) {
        auto* entry = static_cast<DeclEntry*>(e);
        HashRemove(cache, entry);
        Dx9ReleaseRef(&entry->declaration);
        delete entry;
    }
    HashDestroy(cache);
    delete cache;
}

}  // namespace IDx9
