// The Direct3D 8 device's vertex shaders by key: made once, with lights dropped while the device
// refuses them, and kept (refused or not) until their program goes or the device does.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx8Device.h"
#include "Engine/Dx/Dx8Pass.h"
#include "Engine/Dx/Dx8Shader.h"
#include "Engine/Dx/DxDdi.h"
#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDdi.h"

namespace {

// Turns the state of a draw into a fixed-size key and the key into a device shader handle. A
// selection builds the key, tries the entry used last, then the hash table, and for a new key has
// declaration and code built and asks the device for a handle before the entry is stored. Entries
// made from a material program are also linked into a second table by program id, so they can be
// found when the program is released. The state hangs off device->shad and must exist before a
// selection; the entry chosen is what the vertex constant upload reads afterwards.
constexpr u32 INITIAL_BUCKETS = 16;
constexpr u32 KEY_BYTES = sizeof(DxVsKey);

u32 ProgramHash(u32 program) {
    return HashBytes(&program, sizeof program);
}

DxVsEntry* FindProgram(const DxShaderState* st, u32 program) {
    return HashFind<DxVsEntry>(&st->programs, ProgramHash(program),
                               [program](const DxVsEntry* e) { return e->key.program == program; });
}

// Unlinks the entry from both tables before freeing it, since the hash nodes live inside the
// entry. The cached pointer and handle are dropped too: a later shader could be given the same
// handle value, and the selection would then skip a SetVertexShader it needs.
void DestroyEntry(DxDevice* device, DxVsEntry* e) {
    DxShaderState* st = device->shad;
    if (e->handle && device->device) device->device->DeleteVertexShader(e->handle);
    if (st->lastEntry == e) st->lastEntry = nullptr;
    if (st->handleSet && st->currentHandle == e->handle) st->handleSet = false;
    HashRemove(&st->shaders, e);
    if (e->key.program != DX8_PROGRAM_NONE) HashRemove(&st->programs, e);
    delete e;
}

void LogRefused(const DxVsKey& k) {
    LogPrintA(2, "Error creating shader: 0x%x fvf, %u dir lights, %u point lights, haze mode: %u, dual light: %s, skinned: %s",
              k.fvf, k.dirLights, k.pointLights, k.hazeMode, k.dualLight ? "on" : "off",
              (k.fvf & DX8_FVF_POSITION_TYPE) == DX8_FVF_SKINNED ? "true" : "false");
    std::string stages;
    for (u32 s = 0; s < DX8_STAGES; ++s) {
        // The longest text is "[0xffffffff 0xffffffff] ", 24 characters and a terminator, so 32
        // bytes are enough.
        char one[32];
        std::snprintf(one, sizeof one, "[0x%x 0x%x] ", k.texIndex[s], k.texFlags[s]);
        stages += one;
    }
    LogPrintA(2, "%s", stages.c_str());
}

// The program's code as the core holds it; false when there is none to read.
bool FetchProgram(u32 program, DxShadProgram* out) {
    const GrDdiCallbacks* core = DxDdiGetCallbacks();
    if (!core || !core->materialProgramOther) return false;
    out->byteCount = core->materialProgramOther(program, &out->bytes, &out->nameCount, &out->names);
    return true;
}

// Makes the entry's shader: lights are dropped, points first, until the device takes it; bad
// program data is not retried.
void Create(DxDevice* device, DxVsEntry* e, bool stageFlag) {
    DxShaderState* st = device->shad;
    // Lights are dropped from this copy; the entry keeps the key that was asked for, so the next
    // draw with the same counts finds it instead of going through the refusals again.
    DxVsKey work = e->key;
    const bool isProgram = work.program != DX8_PROGRAM_NONE;
    DxShadProgram program;
    const char* bad = nullptr;
    if (isProgram && !FetchProgram(work.program, &program)) bad = "no code";
    // Built once ahead of the loop, because the declaration depends on the vertex format and not
    // on the light counts that change between attempts.
    if (!bad && !DxShadBuildDeclaration(device, work.fvf, &st->declaration)) bad = "unusable vertex format";
    while (!bad) {
        std::string error;
        if (!DxShadAsmGenerate(st->capFlags, work, stageFlag, isProgram ? &program : nullptr, &e->tokens, &e->map,
                               &e->usedMatrices)) {
            bad = "malformed code";
            break;
        }
        HRESULT hr = D3DERR_INVALIDCALL;
        // Code the layer's checks refuse is handled as a refusal by the device.
        if (GxShaderValidateVs11(e->tokens.Data(), e->tokens.Count(), DX8_VS_REGISTERS, &error)) {
            hr = device->device->CreateVertexShader(st->declaration.Data(), e->tokens.Data(), &e->handle, 0);
        } else if (isProgram) {
            bad = "refused by the checks";
            break;
        }
        if (SUCCEEDED(hr)) break;
        e->handle = 0;
        e->tokens.Truncate(0);
        e->map.Truncate(0);
        e->usedMatrices = 0;
        // With 3 directional and 2 point lights the attempts are 3+2, 3+1, 3+0, 2+0 and 1+0; after
        // the fifth refusal the loop ends with handle 0.
        if (work.pointLights) --work.pointLights;
        else if (work.dirLights > 1) --work.dirLights;
        else break;
    }
    if (bad) {
        e->handle = 0;
        e->tokens.Truncate(0);
        e->map.Truncate(0);
        e->usedMatrices = 0;
        if (isProgram)
            LogPrintA(2, "Vertex program %u cannot be drawn: %s.", work.program, bad);
        else
            LogPrintA(2, "Vertex format 0x%x cannot be drawn with a vertex shader.", work.fvf);
    } else if (!e->handle) {
        // Logs the reduced counts of the last attempt, not those in the entry's key.
        LogRefused(work);
    }
}

}  // namespace

DxShaderState* DxShadStateCreate(u32 capFlags) {
    auto* st = new DxShaderState;
    st->capFlags = capFlags;
    HashConstruct(&st->shaders);
    HashInitialize(&st->shaders, HASH_NODE_OFFSET(DxVsEntry, node), INITIAL_BUCKETS);
    HashConstruct(&st->programs);
    HashInitialize(&st->programs, HASH_NODE_OFFSET(DxVsEntry, programNode), INITIAL_BUCKETS);
    // 384 zeros, one register's worth for each index below 96, so DxShadConstValue can read that
    // range without checking the array's size.
    for (u32 i = 0; i < 4 * DX8_VS_REGISTERS; ++i) st->constants.Push(0.0f);
    return st;
}

void DxShadStateDestroy(DxDevice* device) {
    DxShaderState* st = device->shad;
    if (!st) return;
    DxShadPassesDestroy(device);
    while (void* e = HashFirst(&st->shaders)) DestroyEntry(device, static_cast<DxVsEntry*>(e));
    HashDestroy(&st->shaders);
    HashDestroy(&st->programs);
    delete st;
    device->shad = nullptr;
}

// Reduces the draw to what changes the generated code, so draws that differ elsewhere share a
// shader: light counts become 0 without a normal or a light set. The selection passes an
// uninitialised key that is compared as raw bytes, so a member added to the key must be assigned
// here too.
void DxShadMakeKey(const DxShaderState& st, const DxShadDraw& draw, u32 fvf, u32 stateFlags, u32 program,
                   DxVsKey* out) {
    const bool normal = fvf & DX8_FVF_NORMAL;
    const bool lit = normal && draw.lightSet;
    out->dualLight = normal && (stateFlags & DX8_STATE_DUAL_LIGHT) ? 1 : 0;
    out->fvf = fvf;
    out->hazeMode = !draw.lightSet || !st.hazeOn ? DX8_HAZE_NONE : st.heightRange ? DX8_HAZE_HEIGHT : DX8_HAZE_DISTANCE;
    out->dirLights = lit ? draw.dirLights : 0;
    out->pointLights = lit ? draw.pointLights : 0;
    out->farDepth = stateFlags & DX8_STATE_FAR_DEPTH ? 1 : 0;
    // One less than the draw's count, taken unsigned: a count of 0 sets every stage.
    const u32 n = std::min(draw.stageCount - 1, DX8_STAGES);
    for (u32 s = 0; s < DX8_STAGES; ++s) {
        // A stage past the count gets its own number and no flags, which TexCoords skips if the
        // vertex has no such set. A draw count of 3 gives n = 2: stages 0 and 1 are copied, 2 to 6
        // get the default.
        out->texIndex[s] = s < n ? draw.texIndex[s] : s;
        out->texFlags[s] = s < n ? draw.texFlags[s] : 0;
    }
    out->program = program;
}

DxVsEntry* DxShadSelectVertexShader(DxDevice* device, const DxShadDraw& draw, u32 fvf, u32 stateFlags,
                                    bool stageFlag, u32 program, u32* outUsedMatrices) {
    ASSERT(device && device->device && device->shad);
    DxShaderState* st = device->shad;
    DxVsKey key;
    DxShadMakeKey(*st, draw, fvf, stateFlags, program, &key);
    // Consecutive draws often need the same shader, so the last entry is compared before the key
    // is hashed.
    DxVsEntry* e = st->lastEntry;
    if (!e || std::memcmp(&e->key, &key, KEY_BYTES) != 0)
        e = static_cast<DxVsEntry*>(HashFindKeyBytes(&st->shaders, &key, KEY_BYTES));
    if (!e) {
        e = new DxVsEntry;
        e->key = key;
        Create(device, e, stageFlag);
        HashAdd(&st->shaders, e, HashBytes(&key, KEY_BYTES));
        if (program != DX8_PROGRAM_NONE) {
            HashAdd(&st->programs, e, ProgramHash(program));
            const GrDdiCallbacks* core = DxDdiGetCallbacks();
            if (core && core->idMarkHeld) core->idMarkHeld(device->deviceIndex, GR_ID_MATERIAL_PROGRAM, program);
        }
    }
    // Set even when the entry has handle 0; DxShadUploadVsConstants then sees that handle and
    // sends nothing.
    st->lastEntry = e;
    *outUsedMatrices = e->usedMatrices;
    if (e->handle && !(st->handleSet && st->currentHandle == e->handle)) {
        device->device->SetVertexShader(e->handle);
        st->currentHandle = e->handle;
        st->handleSet = true;
    }
    return e;
}

// One program can have several entries, for instance one per vertex format, so the search is
// repeated until none is left. Each pass removes the entry it found, which is what ends the loop.
void DxShadReleaseProgram(DxDevice* device, u32 program) {
    if (!device || !device->shad) return;
    while (DxVsEntry* e = FindProgram(device->shad, program)) DestroyEntry(device, e);
}

// Empties the tables but keeps the state itself, so selections can go on and will create their
// shaders anew.
void DxShaderReleaseAll(DxDevice* device) {
    DxShaderState* st = device->shad;
    if (!st) return;
    DxShadReleaseAllPixelShaders(device);
    while (void* e = HashFirst(&st->shaders)) DestroyEntry(device, static_cast<DxVsEntry*>(e));
    st->handleSet = false;
}

bool DxShadBuildDeclaration(DxDevice* device, u32 fvf, Array<u32>* out) {
    out->Truncate(0);
    if (!DxShadFormatInLayout(fvf)) return false;
    const u32 sets = (fvf >> DX8_FVF_TEX_SHIFT) & DX8_FVF_TEX_MASK;
    // Stream elements follow each other in memory in the order they are pushed, so this order must
    // match the vertex. Format 0x116 (skinned, normal, one set) puts position at byte 0, bone
    // indices at 12, normal at 16 and texture coordinates at 28, 36 bytes in all.
    out->Push(GxVsdStream(0));
    out->Push(GxVsdRegister(DX8_V_POSITION, GX_VSD_FLOAT3));
    if ((fvf & DX8_FVF_POSITION_TYPE) == DX8_FVF_SKINNED) {
        const bool ubyte4 = device->shad && (device->shad->capFlags & DX8_CAP_BONE_UBYTE4);
        out->Push(GxVsdRegister(DX8_V_BONES, ubyte4 ? GX_VSD_UBYTE4 : GX_VSD_COLOR));
    }
    if (fvf & DX8_FVF_NORMAL) out->Push(GxVsdRegister(DX8_V_NORMAL, GX_VSD_FLOAT3));
    if (fvf & DX8_FVF_DIFFUSE) out->Push(GxVsdRegister(DX8_V_COLOR, GX_VSD_COLOR));
    for (u32 i = 0; i < sets; ++i) out->Push(GxVsdRegister(DX8_V_TEX0 + i, GX_VSD_FLOAT2));
    out->Push(GX_VSD_END);
    return true;
}
