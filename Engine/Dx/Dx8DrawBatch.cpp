// Draw batches of the Direct3D 8 back-end. The gathering and the run and pass walk are the other
// form's; a run is drawn either through the fixed-function pipeline (lights, transforms, FVF) or
// through the replacement vertex shaders with their constants staged in the shadow.
#include <algorithm>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx8Buf.h"
#include "Engine/Dx/Dx8Draw.h"
#include "Engine/Dx/Dx8Pass.h"
#include "Engine/Dx/Dx8Shader.h"
#include "Engine/Dx/Dx8Tex.h"
#include "Engine/Dx/Dx8Twin.h"
#include "Engine/Dx/Dx9Draw.h"
#include "Engine/Dx/DxTwinDraw.h"
#include "Engine/Dx/DxTwinFrame.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrModel.h"

namespace {

using IDx9::DxMatInvert;
using IDx9::DxMatMultiply;
using IDx9::DxMatObliqueProjection;
using IDx9::DxMatTranspose;

// Marks an absent id or transform, and in the cache a value that no real state takes, such as a
// colour write mask of 0, 8 or 15.
constexpr u32 NONE = 0xFFFFFFFF;
constexpr const char* FILE_NAME = "Dx8Draw";

// Direct3D 8 state, transform and compare numbers as plain u32, the type in which the cache stores
// values and SetCached compares them.
constexpr u32 RS_ZENABLE = 7;
constexpr u32 RS_ZWRITEENABLE = 14;
constexpr u32 RS_ZFUNC = 23;
constexpr u32 RS_TEXTUREFACTOR = 60;
constexpr u32 RS_LIGHTING = 137;
constexpr u32 RS_AMBIENT = 139;
constexpr u32 RS_VERTEXBLEND = 151;
constexpr u32 RS_INDEXEDVERTEXBLENDENABLE = 167;
constexpr u32 RS_COLORWRITEENABLE = 168;
constexpr u32 TS_VIEW = 2, TS_PROJECTION = 3, TS_TEXTURE0 = 16, TS_WORLD = 256;
constexpr u32 TSS_BUMPENVMAT00 = 7, TSS_TEXCOORDINDEX = 11;
constexpr u32 CMP_EQUAL = 3, CMP_LESSEQUAL = 4, CMP_ALWAYS = 8;
constexpr u32 COLOR_WRITE_ALPHA = 8, COLOR_WRITE_ALL = 15;
constexpr u32 VERTEXBLEND_0WEIGHTS = 256;
constexpr u32 LIGHT_POINT = 1, LIGHT_DIRECTIONAL = 3;
constexpr u32 COMPAT_OBLIQUE_CLIP = 0x1;
constexpr u32 REGISTERS_PER_BONE = 3;
constexpr u32 FLOATS_PER_BONE = 12;
// The division rounds down: registers left over that cannot hold a whole three-register bone are
// not counted.
constexpr u32 MAX_BONES = (DX8_CONST_SHADOW_MAX - DX8_CONST_BONES) / REGISTERS_PER_BONE;
constexpr float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Start values of the cache. A value here that differed from what a fresh device holds would make
// SetCached skip a call that is needed. The colour write mask starts as NONE, so the first part
// drawn sends its own; lightsKnown starts false, so the first light set is uploaded.
constexpr DxDrawCache TEMPLATE = [] {
    DxDrawCache c = {};
    c.camera[3] = 1.0f;
    c.colorWrite = NONE;
    c.textureFactor = NONE;
    c.zFunc = CMP_LESSEQUAL;
    c.zWrite = 1;
    c.zEnable = 1;
    c.viewId = NONE;
    c.lighting = 1;
    c.fogBits = DX_MAT_NO_HAZE;
    return c;
}();

// The step can raise the item's flag but never clears it: an item that gathering already marked
// for the shader path stays there even when its bones were skinned on the CPU.
void PrepareGeoset(DxDevice* device, u32 programFlags, const void* record, u32* programmable,
                   DxDrawBuffers* out) {
    u32 hardware = 0;
    DxBufPrepareGeoset(device, programFlags, record, &out->worldSpace, &out->fvf, &out->vertices,
                       &out->indices, &out->vertexCount, &hardware);
    // Bones kept for the device are skinned by the replacement shader's palette.
    if (hardware) *programmable = 1;
}
void PrepareDynaset(DxDevice* device, const void* record, DxDrawBuffers* out) {
    DxBufPrepareDynaset(device, record, &out->worldSpace, &out->fvf, &out->vertices, &out->indices,
                        &out->vertexCount);
}
constexpr DxDrawOps STEPS = {PrepareGeoset, PrepareDynaset, DxTexBindStages, DxTexUnbindStages};

// One table for the whole process, so steps put in by DxDrawSetOps apply to all devices.
DxDrawOps& Ops() {
    static DxDrawOps ops = STEPS;
    return ops;
}

// Every device's batches share it; it lives only during one batch.
Array<DxDrawItem>& Items() {
    static Array<DxDrawItem> items{DX_DRAW_ITEM_GROWTH};
    return items;
}

// The line comes from the caller, so the report names the call that failed and not this helper.
void Check(HRESULT hr, i32 line) {
    if (FAILED(hr)) DxReportFailed(hr, FILE_NAME, line);
}

// The cache is written after the call has been checked, so it does not claim a value that the
// device refused. This holds only while other code that sets the same states keeps the cache in
// step or resets it.
void SetCached(DxDevice* d, u32* cached, u32 state, u32 value, i32 line) {
    if (*cached == value) return;
    Check(d->device->SetRenderState(state, value), line);
    *cached = value;
}

const D3DMATRIX* AsMatrix(const float* m) {
    static_assert(sizeof(D3DMATRIX) == 16 * sizeof(float));
    return reinterpret_cast<const D3DMATRIX*>(m);
}

// Working state of one batch. `c` refers to the cache in the device record and so outlasts the
// batch; `pass` is refilled by BeginPass, and the three counts are handed to the performance
// counters in EndBatch.
struct Walk {
    DxDevice* device;
    DxDrawCache& c;
    const GrDdiCallbacks* core;
    DxPassOut pass{};
    bool programmable = false;  // this pass draws with a replacement shader
    u32 draws = 0, materials = 0, stages = 0;
};

// Texture stages of a pass: its records before the pass record.
u32 StageCount(const DxPassOut& p) {
    // The pass record itself is counted in recordCount, so 4 records mean 3 texture stages and 0
    // records mean none. The cap of 7 also bounds the local arrays of the callers, which are sized
    // by DX8_DRAW_STAGES.
    return std::min(p.recordCount ? p.recordCount - 1 : 0, DX8_DRAW_STAGES);
}

void BindTextures(Walk& w, const DxDrawItem& item) {
    u32 ids[DX8_DRAW_STAGES];
    const u32 n = StageCount(w.pass);
    float depth = 0.0f;
    DxTwin::DrawMapTextures(w.core, item.material, w.pass.textures, n, ids, &depth);
    Ops().bindStages(w.device, n, ids, depth);
    ++w.stages;
    // Counted on the first pass alone: a material bound once in each of three passes adds three to
    // `stages` but one to `materials`.
    if (w.c.pass == 0) ++w.materials;
}

// Slots of a light set, highest first, at most eight of each kind.
struct LightPick {
    u32 dir[DX8_DRAW_MAX_LIGHTS], point[DX8_DRAW_MAX_LIGHTS];
    u32 dirCount = 0, pointCount = 0;
};

// Walks the mask from the top slot down. With mask 0b1011, slots 3 and 0 directional and slot 1 a
// point light, `dir` becomes {3, 0} and `point` {1}. Lights of another type are passed over, as is
// a ninth of the same kind. An empty mask gives an empty pick.
LightPick PickLights(const DxDevice* d, u32 lightSet) {
    LightPick p;
    for (u32 slot = DX8_LIGHT_SLOTS; slot-- > 0;) {
        if (!(lightSet & (1u << slot))) continue;
        const u32 type = d->lights[slot].Type;
        if (type == LIGHT_DIRECTIONAL && p.dirCount < DX8_DRAW_MAX_LIGHTS) p.dir[p.dirCount++] = slot;
        if (type == LIGHT_POINT && p.pointCount < DX8_DRAW_MAX_LIGHTS) p.point[p.pointCount++] = slot;
    }
    return p;
}

void FixedLights(Walk& w, bool lit, u32 lightSet) {
    DxDevice* d = w.device;
    SetCached(d, &w.c.lighting, RS_LIGHTING, lit ? 1 : 0, __LINE__);
    // With lighting off the enable flags have no effect, so they stay as they are and
    // lightEnableMask goes on describing them for the next lit part.
    if (!lit) return;
    // The exclusive or leaves just the slots that differ. Held 0b0110 and wanted 0b0011 give
    // 0b0101: slot 2 is switched off, slot 0 on, and slot 1 is not touched.
    const u32 changed = lightSet ^ d->lightEnableMask;
    for (u32 slot = DX8_LIGHT_SLOTS; slot-- > 0;)
        if (changed & (1u << slot)) d->device->LightEnable(slot, (lightSet >> slot) & 1);
    d->lightEnableMask = lightSet;
}

// The light constants go into the shadow only when the set differs from the one they hold.
void ShaderLights(Walk& w, u32 lightSet, const LightPick& pick) {
    DxDevice* d = w.device;
    DxDrawCache& c = w.c;
    // Comparing masks is not enough: lightSetChanged forces an upload for an unchanged mask, as
    // after the device's resources are restored, and lightsKnown is false until the shadow has
    // held a set at all.
    if (c.lightsKnown && !d->lightSetChanged && c.lightsUploaded == lightSet) return;
    // The sum runs over the whole mask and not over the pick, so lights beyond eight of a kind
    // still add their ambient part. Alpha starts at 1, before the lights add theirs.
    float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (u32 slot = DX8_LIGHT_SLOTS; slot-- > 0;) {
        if (!(lightSet & (1u << slot))) continue;
        const D3DCOLORVALUE& a = d->lights[slot].Ambient;
        ambient[0] += a.r;
        ambient[1] += a.g;
        ambient[2] += a.b;
        ambient[3] += a.a;
    }
    DxConstSet1(d, DX8_C_LIGHT_AMBIENT, ambient);
    for (u32 i = 0; i < pick.dirCount; ++i) {
        const D3DLIGHT8& l = d->lights[pick.dir[i]];
        const float dir[4] = {l.Direction.x, l.Direction.y, l.Direction.z, 0.0f};
        const float diffuse[4] = {l.Diffuse.r, l.Diffuse.g, l.Diffuse.b, l.Diffuse.a};
        DxConstSet1(d, DX8_C_LIGHT_DIR0 + i, dir);
        DxConstSet1(d, DX8_C_LIGHT_DIR_DIFFUSE0 + i, diffuse);
    }
    for (u32 i = 0; i < pick.pointCount; ++i) {
        const D3DLIGHT8& l = d->lights[pick.point[i]];
        // A light without falloff has Attenuation1 0: no falloff rather than an infinite one.
        const float falloff = l.Attenuation1 != 0.0f ? 1.0f / l.Attenuation1 : 0.0f;
        // The fourth component carries the reciprocal of the attenuation: an Attenuation1 of 0.05
        // gives 20. The colour below likewise carries the range in place of its alpha.
        const float pos[4] = {l.Position.x, l.Position.y, l.Position.z, falloff};
        const float colour[4] = {l.Diffuse.r, l.Diffuse.g, l.Diffuse.b, l.Range};
        DxConstSet1(d, DX8_C_POINT_POS0 + i, pos);
        DxConstSet1(d, DX8_C_POINT_COLOR0 + i, colour);
    }
    c.lightsUploaded = lightSet;
    c.lightsKnown = true;
    d->lightSetChanged = 0;
}

// Picks the compare function, then lets more specific flags override it, so the order of the tests
// is the order of precedence. The three states go through the cache at the end, which saves calls
// when consecutive parts agree.
void SetDepth(Walk& w, u32 programFlags, u32 materialFlags) {
    DxDevice* d = w.device;
    u32 func, write;
    if (d->targetWithoutDepth) {
        func = CMP_ALWAYS;
        write = 0;
    } else {
        // The first pass tests LESSEQUAL; a later pass tests EQUAL, so it touches just the pixels
        // where its depth matches what is stored. Either of the two flags keeps LESSEQUAL for
        // later passes as well.
        func = w.c.pass > 0 && !(programFlags & DX8_PROG_LATER_LESSEQUAL) &&
                       !(materialFlags & DX_MAT_LATER_LESSEQUAL)
                   ? CMP_EQUAL
                   : CMP_LESSEQUAL;
        write = DxTwin::DrawDepthWrites(programFlags, materialFlags) ? 1 : 0;
        const bool rule = (programFlags & DX_PROG_WRITE_RULE) != 0;
        if (rule && (w.pass.passBits & DX8_PASS_EQUAL_NO_WRITES)) {
            func = CMP_EQUAL;
            write = 0;
        }
    }
    // Comes after both branches, so it overrides the write choice of either one.
    if (programFlags & DX_PROG_DEPTH_WRITE_OFF) write = 0;
    const u32 enable = (programFlags & DX_PROG_DEPTH_TEST_OFF) ? 0 : 1;
    // Tested last, so it wins over the function chosen above.
    if (materialFlags & DX_MAT_DEPTH_EQUAL) func = CMP_EQUAL;
    SetCached(d, &w.c.zFunc, RS_ZFUNC, func, __LINE__);
    SetCached(d, &w.c.zWrite, RS_ZWRITEENABLE, write, __LINE__);
    SetCached(d, &w.c.zEnable, RS_ZENABLE, enable, __LINE__);
}

// Fetches a view's matrices into the cache and sends view and projection to the fixed-function
// pipeline. The shader path later builds its constants from the same cached copies, so both paths
// see one view.
void ReadView(Walk& w, u32 viewId) {
    DxDevice* d = w.device;
    DxDrawCache& c = w.c;
    w.core->viewGetMatrices(viewId, c.view, c.projection, c.camera);
    c.camera[3] = 1.0f;
    const bool oblique = d->clipPlaneCount && (d->adapter.compatFlags & COMPAT_OBLIQUE_CLIP);
    // The first clip plane is folded into the projection matrix itself. This has to happen before
    // viewProj is multiplied and the projection is sent, or the two paths would clip differently.
    if (oblique) {
        if (d->clipPlaneCount > 1)
            EdErrorAssert("Dx8Draw: several clip planes with oblique clipping", __FILE_NAME__, __LINE__);
        DxMatObliqueProjection(c.projection, c.view, c.projection, d->clipPlanes[0].plane);
    }
    DxMatMultiply(c.viewProj, c.view, c.projection);
    Check(d->device->SetTransform(TS_VIEW, AsMatrix(c.view)), __LINE__);
    Check(d->device->SetTransform(TS_PROJECTION, AsMatrix(c.projection)), __LINE__);
    c.viewId = viewId;
}

// Replacement shaders see clip space: the planes follow the snapshot there; the fixed-function
// pipeline takes them in world space.
void PlaceClipPlanes(Walk& w) {
    DxDevice* d = w.device;
    // With oblique clipping the plane is already part of the projection from ReadView, so no
    // device planes are placed.
    if (!d->clipPlaneCount || (d->adapter.compatFlags & COMPAT_OBLIQUE_CLIP)) return;
    if (w.programmable) {
        // clipTransformId names the view whose clip space the planes are in; NO_ID stands for
        // world space. Parts of the same view therefore place the planes once, and a change
        // between the shader and fixed paths places them again.
        if (d->clipTransformId == w.c.viewId) return;
        float inverse[16], planes[16];
        // A plane does not transform like a point: when points go through M, planes go through the
        // inverse of M, transposed. The result takes the world-space planes into the clip space of
        // this view.
        DxMatInvert(inverse, w.c.viewProj);
        DxMatTranspose(planes, inverse);
        DxTwin::ApplyClipPlanes<DxTwinApi8>(d, planes);
        d->clipTransformId = w.c.viewId;
    } else if (d->clipTransformId != DxTwin::NO_ID) {
        DxApplyClipPlanes(d);
    }
}

// The engine multiplies row vectors, while a shader takes one dot product per register, so each
// register must hold a column of `m`. Three registers suffice for world and view matrices, whose
// last column is 0, 0, 0, 1; a projection needs all four.
void SetTransposed(DxDevice* d, u32 reg, u32 registers, const float* m) {
    float t[16];
    DxMatTranspose(t, m);
    if (registers == 4)
        DxConstSet4(d, reg, t);
    else
        DxConstSet3(d, reg, t);
}

void FixedWorld(Walk& w, const DxDrawItem& item, u32 modelId, u32 part) {
    DxDevice* d = w.device;
    if (item.buffers.worldSpace) {
        // Only the identity is remembered, so a row of world-space parts sends it once. Any model
        // matrix must clear the flag below, or the next world-space part would be drawn with that
        // matrix.
        if (w.c.worldIdentity) return;
        Check(d->device->SetTransform(TS_WORLD, AsMatrix(IDENTITY)), __LINE__);
        w.c.worldIdentity = true;
        return;
    }
    const float* m = nullptr;
    if (!DdiModelGetPartMatrices4x4(modelId, part, &m) || !m)
        EdErrorAssert("Dx8Draw: part without section matrices", __FILE_NAME__, __LINE__);
    Check(d->device->SetTransform(TS_WORLD, AsMatrix(m)), __LINE__);
    w.c.worldIdentity = false;
}

// Stages the transforms that the chosen shader reads, as told by `used`, which SelectShader has to
// fill first. The bone palette does not depend on `used` and goes straight to the device, past the
// shadow.
void ShaderWorld(Walk& w, const DxDrawItem& item, u32 modelId, u32 part, u32 used) {
    DxDevice* d = w.device;
    const DxDrawCache& c = w.c;
    float world[16];
    // The identity remains in place for parts already in world space, and otherwise supplies the
    // last column that the 3x4 rows lack.
    std::copy_n(IDENTITY, 16, world);
    if (!item.buffers.worldSpace) {
        const float* rows = nullptr;
        const u32 count = DdiModelGetPartMatrices3x4(modelId, part, &rows);
        if (count == 0 || !rows)
            EdErrorAssert("Dx8Draw: part without section matrices", __FILE_NAME__, __LINE__);
        u32 fit = count;
        // Past the register file a palette would be refused; the rest of the bones keep the last.
        if (count > MAX_BONES) {
            fit = MAX_BONES;
            if (DxTwin::DrawFirstReport(DxTwin::DRAW_REPORT_PALETTE, modelId))
                LogPrintA(2, "Model 0x%x has %u section matrices, more than the %u bones the registers hold.",
                          DdiModelGetDebugId(modelId), count, MAX_BONES);
        }
        static_assert(FLOATS_PER_BONE == 4 * REGISTERS_PER_BONE);
        d->device->SetVertexShaderConstant(DX8_CONST_BONES, rows, fit * REGISTERS_PER_BONE);
        // Turns the first bone's three rows of four into the row-vector form: the translation in
        // rows[3], rows[7] and rows[11] lands in world[12], world[13] and world[14].
        for (u32 j = 0; j < 3; ++j)
            for (u32 i = 0; i < 4; ++i) world[4 * i + j] = rows[4 * j + i];
    }
    if (used & DX8_USES_CAMERA) DxConstSet1(d, DX8_C_CAMERA, c.camera);
    if (used & DX8_USES_VIEW_PROJ) SetTransposed(d, DX8_C_VIEW_PROJ, 4, c.viewProj);
    if (used & DX8_USES_WORLD) SetTransposed(d, DX8_C_WORLD, 3, world);
    if (used & DX8_USES_VIEW) SetTransposed(d, DX8_C_VIEW, 3, c.view);
    // The world-view product is needed for both constants, so it is computed once if either is
    // used.
    if (used & (DX8_USES_WORLD_VIEW | DX8_USES_WORLD_VIEW_PROJ)) {
        float worldView[16], worldViewProj[16];
        DxMatMultiply(worldView, world, c.view);
        DxMatMultiply(worldViewProj, worldView, c.projection);
        if (used & DX8_USES_WORLD_VIEW) SetTransposed(d, DX8_C_WORLD_VIEW, 3, worldView);
        if (used & DX8_USES_WORLD_VIEW_PROJ) SetTransposed(d, DX8_C_WORLD_VIEW_PROJ, 4, worldViewProj);
    }
}

// Sends the per-stage texture transforms and bump matrices of a model. The callbacks are optional,
// and a null result from them ends the loops at once.
void TextureMatrices(Walk& w, u32 modelId, u32 programFlags) {
    DxDevice* d = w.device;
    const DxPassOut& p = w.pass;
    const u32 n = StageCount(p);
    if (p.hasTransforms && n && w.core->modelMatricesForms) {
        u32 forms[DX8_DRAW_STAGES];
        for (u32 i = 0; i < n; ++i) forms[i] = (p.stageFlags[i] & DX8_STAGE_TRANSFORM_3D) ? 1 : 0;
        const float* m = w.core->modelMatricesForms(modelId, n, p.transforms, forms);
        for (u32 i = 0; m && i < n; ++i) {
            // A stage without a transform is skipped but still takes up its 16 floats in the
            // block, so the stage number stays the index.
            if (p.transforms[i] == NONE) continue;
            if (!w.programmable) {
                Check(d->device->SetTransform(TS_TEXTURE0 + i, AsMatrix(m + 16 * i)), __LINE__);
            } else if (i < DX8_TEX_TRANS_STAGES) {
                // Later stages' registers would be the fog constants': the generator leaves them
                // untransformed and says so.
                SetTransposed(d, DX8_C_TEX_TRANS0 + 4 * i, 4, m + 16 * i);
            }
        }
    }
    if ((programFlags & DX8_PROG_BUMP) && n && w.core->modelMatrices2x2) {
        const float* m = w.core->modelMatrices2x2(modelId, n, p.transforms);
        for (u32 i = 0; m && i < n; ++i) {
            if (p.transforms[i] == NONE || !(p.stageFlags[i] & DX8_STAGE_BUMP)) continue;
            for (u32 k = 0; k < 4; ++k) {
                // Model texture animation can carry these anywhere; the device takes [-1, 1].
                const float v = std::clamp(m[4 * i + k], -1.0f, 1.0f);
                // The stage state takes a DWORD holding the bits of the float, not a converted
                // number: 0.5 is sent as 0x3F000000.
                u32 bits;
                std::memcpy(&bits, &v, 4);
                d->device->SetTextureStageState(i, TSS_BUMPENVMAT00 + k, bits);
            }
        }
    }
}

// Chooses what processes the vertices and answers false when no usable shader exists, in which
// case DrawItem leaves the part out of this pass. `used` is written on the shader path alone.
bool SelectShader(Walk& w, const DxDrawItem& item, u32 materialFlags, const LightPick& pick, bool lit,
                  u32* used) {
    DxDevice* d = w.device;
    const u32 fvf = item.buffers.fvf;
    if (!w.programmable) {
        // Direct3D 8 sets format codes and shader handles through the same call, so each replaces
        // the other. Setting a format clears handleSet, and taking a shader zeroes the cached
        // format below; without this a switch of path would keep the wrong one bound.
        if (w.c.fvf != fvf) {
            Check(d->device->SetVertexShader(fvf), __LINE__);
            w.c.fvf = fvf;
            d->shad->handleSet = false;
        }
        return true;
    }
    DxShadDraw draw;
    draw.lightSet = lit;
    draw.dirLights = pick.dirCount;
    draw.pointLights = pick.pointCount;
    draw.stageCount = w.pass.recordCount;
    std::copy_n(w.pass.texIndex, DX8_STAGES, draw.texIndex);
    std::copy_n(w.pass.texFlags, DX8_STAGES, draw.texFlags);
    const DxVsEntry* e =
        DxShadSelectVertexShader(d, draw, fvf, materialFlags, true, w.pass.vertexProgram, used);
    w.c.fvf = 0;
    return e && e->handle;
}

// Reads back the coordinate index of each stage after a draw with software vertex processing and
// sends again those that no longer match what the pass state recorded. DrawCall uses it in that
// mode only.
void RestoreCoordinateIndices(DxDevice* d) {
    const DxPassState* ps = d->shad->passes;
    if (!ps) return;
    for (u32 s = 0; s < DX8_PASS_STAGES; ++s) {
        DWORD held = 0;
        d->device->GetTextureStageState(s, TSS_TEXCOORDINDEX, &held);
        if (held != ps->texIndex[s]) d->device->SetTextureStageState(s, TSS_TEXCOORDINDEX, ps->texIndex[s]);
    }
}

void DrawCall(Walk& w, const DxDrawItem& item) {
    DxDevice* d = w.device;
    const DxDrawBuffers& b = item.buffers;
    // SetStreamSource has no byte offset in Direct3D 8, so the stream starts at the block's
    // beginning. The part's place in the block arrives as the base vertex of DxBufSetIndices or,
    // without indices, as the first vertex of the draw.
    DxBufSetStream(d, b.vertices);
    const bool indexed = b.indices != nullptr;
    u32 first = 0, count = 0;
    if (indexed) {
        DxBufSetIndices(d, b.indices, b.vertices);
        DxBufElementRange(b.indices, &first, &count);
    } else {
        DxBufElementRange(b.vertices, &first, &count);
    }
    HRESULT hr = D3D_OK;
    try {
        if (indexed) {
            // `first` and `count` are in indices here, so 36 indices draw 12 triangles. The plain
            // draw below takes its triangle count from vertexCount instead.
            hr = d->device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, b.vertexCount, first, count / 3);
        } else {
            hr = d->device->DrawPrimitive(D3DPT_TRIANGLELIST, first, b.vertexCount / 3);
        }
    } catch (...) {
        // A driver fault inside the call: handled as the driver's own internal error.
        LogPrintA(2, indexed ? "Exception inside DrawIndexedPrimitive." : "Exception inside DrawPrimitive.");
        hr = D3DERR_DRIVERINTERNALERROR;
    }
    // The request makes Walker::Draw answer false, which stops the walk, and DxDrawBatch then
    // returns the batch error.
    if (hr == D3DERR_DRIVERINTERNALERROR) DxDevRequestReset(d);
    ++w.draws;
    if (d->softwareVertexProcessing) RestoreCoordinateIndices(d);
}

// Everything of one part in one pass, up to its draw.
void DrawItem(Walk& w, const DxDrawItem& item) {
    DxDevice* d = w.device;
    DxDrawCache& c = w.c;
    const u8* r = item.record;
    const u32 programFlags = GrCmdGetU32(item.program, GR_STAGE_OFS_FLAGS);
    const u32 materialFlags = GrCmdGetU32(r, GR_DRAW_OFS_MATERIAL_FLAGS);
    const u32 modelId = GrCmdGetU32(r, GR_DRAW_OFS_MODEL), part = GrCmdGetU32(r, GR_DRAW_OFS_PART);
    const u32 fvf = item.buffers.fvf;
    // Vertex colours stand in for lighting.
    const bool lit = (programFlags & DX_PROG_LIT) && !(fvf & DX8_FVF_DIFFUSE);
    // An unlit part gets an empty mask, so the pick is empty too and the shader is selected with
    // no lights of either kind.
    const u32 lightSet = lit ? GrCmdGetU32(r, GR_DRAW_OFS_LIGHT_MASK) : 0;
    const LightPick pick = PickLights(d, lightSet);
    if (w.programmable)
        ShaderLights(w, lightSet, pick);
    else
        FixedLights(w, lit, lightSet);
    u32 used = 0;
    // Selection comes after the lights are picked, because their counts take part in choosing the
    // shader, and before the transforms, which need `used`.
    if (!SelectShader(w, item, materialFlags, pick, lit, &used)) return;

    SetCached(d, &c.colorWrite, RS_COLORWRITEENABLE,
              (programFlags & DX8_PROG_NO_COLOR)     ? 0
              : (programFlags & DX8_PROG_ALPHA_ONLY) ? COLOR_WRITE_ALPHA
                                                     : COLOR_WRITE_ALL,
              __LINE__);
    const u32 colour = GrCmdGetU32(r, GR_DRAW_OFS_COLOR);
    // A program with neither flag keeps the factor that was last set, so nothing is sent for it.
    u32 factor = c.textureFactor;
    if (programFlags & DX_PROG_FACTOR_ZERO)
        factor = 0;
    else if (programFlags & DX_PROG_FACTOR_COLOUR)
        factor = colour;
    if (factor != c.textureFactor) {
        SetCached(d, &c.textureFactor, RS_TEXTUREFACTOR, factor, __LINE__);
        float v[4] = {};
        if (factor) DxTwin::DrawColour(factor, v);
        // The same colour goes into the shader constants, so both paths see one factor. A factor
        // of 0 stages four zeros.
        DxConstSet1(d, DX8_C_CONST_COLOR, v);
    }

    DxTwin::DrawFogBits(
        &c.fogBits, materialFlags | (d->hazeOn ? 0 : DX_MAT_NO_HAZE), d->multisampleType != 0,
        [d](u32 state, u32 value) { Check(d->device->SetRenderState(state, value), __LINE__); });
    SetDepth(w, programFlags, materialFlags);

    const u32 viewId = GrCmdGetU32(r, GR_DRAW_OFS_VIEW);
    // Must come before the clip planes and the world step, which read the view, projection and
    // camera from the cache.
    if (viewId != c.viewId) ReadView(w, viewId);
    PlaceClipPlanes(w);
    DxShadPartConsts constants;
    constants.entries = GrCmdGetPtrAs<const u8>(r, GR_DRAW_OFS_CONSTANTS_PTR);
    constants.count = GrCmdGetU32(r, GR_DRAW_OFS_CONSTANT_COUNT);
    if (w.programmable) {
        ShaderWorld(w, item, modelId, part, used);
    } else {
        FixedWorld(w, item, modelId, part);
    }
    TextureMatrices(w, modelId, programFlags);
    // Uploads come after the lights, the factor, the transforms and the texture matrices have been
    // staged; a constant staged later would miss this draw.
    if (w.programmable) DxShadUploadVsConstants(d, &constants);
    DxShadUploadPsConstants(d, w.pass.pixelMap, programFlags, &constants);

    // Zero weights with indexed blending lets the bone index of a vertex choose a single matrix
    // for it. The two states change together, and just when the format's bit differs from the last
    // part's.
    const u32 blend = fvf & DX8_FVF_LASTBETA_UBYTE4;
    if (blend != c.vertexBlend) {
        Check(d->device->SetRenderState(RS_VERTEXBLEND, blend ? VERTEXBLEND_0WEIGHTS : 0), __LINE__);
        Check(d->device->SetRenderState(RS_INDEXEDVERTEXBLENDENABLE, blend ? 1 : 0), __LINE__);
        c.vertexBlend = blend;
    }
    DrawCall(w, item);
}

// Unbinds the buffers and textures and forgets what was tied to this batch. Depth, colour and the
// other render states stay in the cache, since the device keeps them between batches.
void EndBatch(Walk& w) {
    DxDevice* d = w.device;
    DxDrawCache& c = w.c;
    Check(d->device->SetStreamSource(0, nullptr, 0), __LINE__);
    Check(d->device->SetIndices(nullptr, 0), __LINE__);
    DxBufSetInsideBatch(d, false);
    Ops().unbindStages(d);
    c.material = nullptr;
    // Forces the next batch to fetch its matrices again, even when it uses the same view id.
    c.viewId = NONE;
    c.program = nullptr;
    // The cached buffer binding must be cleared along with the device's, or the next batch could
    // take a buffer for bound that was unbound above.
    if (DxBufferSet* set = d->buffers) set->binding = {};
    if (w.core->perfAddCounter) {
        w.core->perfAddCounter(DX_DRAW_COUNTER_DRAWS, w.draws);
        w.core->perfAddCounter(DX_DRAW_COUNTER_MATERIALS, w.materials);
        w.core->perfAddCounter(DX_DRAW_COUNTER_STAGES, w.stages);
    }
}

// What the shared walk asks of this back-end.
struct Walker {
    Walk& w;
    bool Lost() const { return w.device->lost != 0; }
    // A run is a stretch of parts with the same program record, compared by address, and the same
    // shader flag.
    bool InRun(const DxDrawItem& item) const {
        return item.program == w.c.program && item.programmable == w.c.runProgrammable;
    }
    void StartRun(const DxDrawItem& item) {
        w.c.program = item.program;
        w.c.runProgrammable = item.programmable;
    }
    // Sets up one pass of the run and tells the walk through `last` whether another follows. False
    // means that the pass could not be set.
    bool BeginPass(const DxDrawItem& head, u32 pass, bool* last) {
        w.c.pass = pass;
        w.pass = {};
        // Every pass of a run takes the run's flag, not the head's: a part whose own flag joined it
        // (a skinned geoset) needs the shader path on later passes too.
        if (!DxShadSetPass(w.device, GrCmdGetU32(head.program, GR_STAGE_OFS_ID), pass,
                           w.c.runProgrammable != 0, &w.pass))
            return false;
        *last = w.pass.lastPass;
        // A pass with a vertex program of its own needs the shader path even when the run did not
        // ask for it.
        w.programmable = w.c.runProgrammable || w.pass.vertexProgram != DX8_PASS_NONE;
        // The run's flag is fixed by its first pass: changing it on a later pass would make the run
        // test drop parts that pass 0 skipped or draw them twice.
        if (pass == 0 && w.programmable) w.c.runProgrammable = 1;
        return true;
    }
    // No gathered part has a null program, so InRun then fails and the next part has to start a
    // run.
    void DropRun() { w.c.program = nullptr; }
    static bool HasVertices(const DxDrawItem& item) { return item.buffers.vertices != nullptr; }
    const u8* Material() const { return w.c.material; }
    // The material is noted so that the walk can ask for it through Material(). The scope operator
    // is needed because this member hides the free function of the same name.
    void BindTextures(const DxDrawItem& item) {
        w.c.material = item.material;
        ::BindTextures(w, item);
    }
    bool Draw(const DxDrawItem& item) {
        DrawItem(w, item);
        return !w.device->resetRequest;
    }
};

}  // namespace

// The table is copied, so the caller's need not outlive the call. Members left null are filled
// from the standard steps, which lets a test replace just one of them.
void DxDrawSetOps(const DxDrawOps* ops) {
    DxDrawOps& o = Ops();
    o = ops ? *ops : STEPS;
    if (!o.prepareGeoset) o.prepareGeoset = STEPS.prepareGeoset;
    if (!o.prepareDynaset) o.prepareDynaset = STEPS.prepareDynaset;
    if (!o.bindStages) o.bindStages = STEPS.bindStages;
    if (!o.unbindStages) o.unbindStages = STEPS.unbindStages;
}

DxDrawState* DxDrawStateGet(DxDevice* device) {
    return DxTwin::DrawStateOf(device->drawState, TEMPLATE);
}

void DxDrawStateFree(DxDevice* device) {
    DxTwin::DrawStateFree(device->drawState);
}

void DxDrawCacheReset(DxDevice* device) {
    DxTwin::DrawCacheReset(device->drawState, TEMPLATE);
}

// Forgets both the format and the shader handle, because the next part may be drawn by either
// path. It tests for the draw state first and so does not create one just to clear it.
void DxDrawCacheForgetFormat(DxDevice* device) {
    if (device->drawState) DxDrawStateGet(device)->cache.fvf = 0;
    if (device->shad) device->shad->handleSet = false;
}

const Array<DxDrawItem>& DxDrawItems() {
    return Items();
}

// Builds the chain of parts and prepares their buffers before anything is drawn. The callback runs
// once the item's record and program are known, and its result, the vertex format, is the bucket
// key for the chain.
i32 DxDrawGather(DxDevice* device, const void* record, u32 length) {
    return DxTwin::DrawGather(Items(), record, length, [device](DxDrawItem& item, u32 opcode) {
        const u32 programFlags = GrCmdGetU32(item.program, GR_STAGE_OFS_FLAGS);
        const u32 materialFlags = GrCmdGetU32(item.record, GR_DRAW_OFS_MATERIAL_FLAGS);
        // Height haze sends a part down the shader path unless its material opts out. The flag is
        // set before the geoset step, which may still raise it for bones kept on the device.
        item.programmable = (programFlags & DX8_PROG_PROGRAMMABLE) ||
                                    (device->heightHazeOn && !(materialFlags & DX_MAT_NO_HAZE))
                                ? 1
                                : 0;
        if (opcode == GR_CMD_DRAW_GEOSET)
            Ops().prepareGeoset(device, programFlags, item.record, &item.programmable, &item.buffers);
        else
            Ops().prepareDynaset(device, item.record, &item.buffers);
        // Read after the buffer step, which is what fills in the format.
        return item.buffers.fvf;
    });
}

u32 DxDrawBatch(DxDevice* device, const void* record, u32 length) {
    if (!device || !device->device) return GR_RESULT_NO_DEVICE;
    // A batch may arrive before a scene is open; it is then begun here, and a failure to do so
    // becomes the batch's result.
    if (!device->inScene)
        if (const u32 r = DxBeginScene(device)) return r;
    if (device->lost) return GR_RESULT_DEVICE_LOST;
    DxDrawState* state = DxDrawStateGet(device);
    const u32 ambient = GrCmdGetU32(record, GR_BATCH_OFS_AMBIENT);
    if (ambient != state->ambient) {
        Check(device->device->SetRenderState(RS_AMBIENT, ambient), __LINE__);
        state->ambient = ambient;
    }
    const i32 at = DxDrawGather(device, record, length);
    if (at < 0) return GR_RESULT_OK;
    // Preparing the buffers can itself request a reset, so this is tested before the device is
    // given any draw of the walk.
    if (device->resetRequest) return GR_RESULT_BATCH_ERROR;
    if (!device->shad) device->shad = DxShadStateCreate(device->adapter.capFlags);

    Walk w{device, state->cache, DxDdiGetCallbacks()};
    // The mark covers the whole walk and is cleared in EndBatch, so a return added between the two
    // would leave the device marked as inside a batch.
    DxBufSetInsideBatch(device, true);
    w.c.pass = 0;
    Walker walker{w};
    DxTwin::DrawWalk(Items(), at, walker);
    EndBatch(w);
    // Tested again because a driver error during the walk raises the request after the earlier
    // test.
    return device->resetRequest ? GR_RESULT_BATCH_ERROR : GR_RESULT_OK;
}

u32 DxCmdDrawBatch(DxDevice* device, const void* record, u32 length) {
    return DxDrawBatch(device, record, length);
}
