// Draw batches of the Direct3D 9 back-end: gathering the parts into runs of one vertex type, then
// the walk run by run and pass by pass with every state, texture and constant sent on change only.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Dx/Dx9Buf.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Dx9Draw.h"
#include "Engine/Dx/Dx9Light.h"
#include "Engine/Dx/Dx9State.h"
#include "Engine/Dx/Dx9Technique.h"
#include "Engine/Dx/Dx9Tex.h"
#include "Engine/Dx/DxTwinDraw.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrModel.h"

namespace IDx9 {

namespace {

// Draws a batch of model parts through Direct3D 9, sending mostly what differs from a cache of
// device state. DxDrawBatch opens the scene if needed, gathers the parts into a chain of items,
// and gives that chain to the shared walk, which calls back through Walker. Walker starts runs and
// passes, binds textures and draws single parts. For a part, the vertex shader is chosen first,
// because that fills the register table through which the named vertex constants are then sent.
// EndBatch unbinds everything and forgets the bindings, while other cached states carry over to
// the next batch.
constexpr u32 NONE = 0xFFFFFFFF;
constexpr u32 COUNT_SHIFT = 16;
constexpr u32 REGISTER_MASK = 0xFFFF;
constexpr u32 MATRIX_REGISTERS = 4;
constexpr u32 BONE_FLOATS = 12;

// Direct3D 9's own render state numbers, as SetRenderState takes them.
constexpr u32 RS_ZENABLE = 7;
constexpr u32 RS_ZWRITEENABLE = 14;
constexpr u32 RS_ZFUNC = 23;
constexpr u32 RS_TEXTUREFACTOR = 60;
constexpr u32 RS_AMBIENT = 139;
constexpr u32 RS_COLORWRITEENABLE = 168;
constexpr u32 RS_DEPTHBIAS = 195;
constexpr u32 CMP_EQUAL = 3, CMP_LESSEQUAL = 4, CMP_ALWAYS = 8;
constexpr u32 COLOR_WRITE_ALPHA = 8, COLOR_WRITE_ALL = 15;
constexpr u32 LIGHT_DIRECTIONAL = 0, LIGHT_POINT = 1;
constexpr u32 HAZE_ON = 0, HAZE_HEIGHT = 1, HAZE_OFF = 2;
constexpr u32 TC_3D_FORM = 0x10000;
constexpr u32 TRANSFORM_BUMP = 0x100;

// The cache as it stands after a device is made or reset. A value here that the device does not
// really hold would make SetCached skip a send that is needed. The depth fields therefore start at
// Direct3D's usual less-equal, writing and testing, while colorWrite starts at NONE, which
// DrawItem never computes, so the first part drawn sends it.
constexpr DxDrawCache TEMPLATE = [] {
    DxDrawCache c = {};
    c.camera[3] = 1.0f;
    c.colorWrite = NONE;
    c.textureFactor = NONE;
    c.zFunc = CMP_LESSEQUAL;
    c.zWrite = 1;
    c.zEnable = 1;
    c.viewId = NONE;
    for (u32& s : c.dirSlots) s = NONE;
    for (u32& s : c.pointSlots) s = NONE;
    for (u32& r : c.registers) r = NONE;
    return c;
}();

void Check(HRESULT hr, i32 line) {
    if (FAILED(hr)) Dx9ReportFailed(hr, "Dx9Draw", line);
}

const GrDdiCallbacks* Core() {
    const GrDdiCallbacks* cb = Dx9DdiGetCallbacks();
    ASSERT(cb);
    return cb;
}

// Every device's batches share it; it lives only during one batch.
Array<DxDrawItem>& Items() {
    static Array<DxDrawItem> items{DX_DRAW_ITEM_GROWTH};
    return items;
}

// SetRenderState and SetTextureStageState take 32-bit words, so float states travel as their bit
// pattern: 1.0f goes as 0x3F800000, not as 1. The memcpy keeps this within the language's aliasing
// rules.
u32 FloatBits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Compares as numbers, not bits: 0.0 and -0.0 count as the same, and a NaN never equals anything,
// so a value holding one is treated as changed.
bool SameFloats(const float* a, const float* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

void SetState(Dx9Device* device, u32 state, u32 value, i32 line) {
    Check(device->device->SetRenderState(state, value), line);
}

// The cached word is updated only after the call succeeded, since Check does not return on a
// failure. The cache thus never claims a value that the device refused.
void SetCached(Dx9Device* device, u32* cached, u32 state, u32 value, i32 line) {
    if (*cached == value) return;
    SetState(device, state, value, line);
    *cached = value;
}

// A named constant through the register table; never more registers than `registers` of data.
void SendNamed(Dx9Device* device, const u32* table, u32 index, const float* data, u32 registers) {
    // An entry holds the first register in its low half and the register count in its high half.
    // For example, 0x00040008 means four registers from register 8; with only one register of data
    // the count is cut to 1 and 0x00010008 is sent. NONE means that the current shader does not
    // use the constant, so callers can offer constants without checking first.
    const u32 entry = table[index];
    if (entry == NONE) return;
    const u32 count = std::min(entry >> COUNT_SHIFT, registers);
    if (count == 0) return;
    DxSetVertexConstants(device, (entry & REGISTER_MASK) | count << COUNT_SHIFT, data);
}

// Matrices here are for row vectors, so the transpose puts one column in each register and a
// shader gets each output component with one dot product. A shader that declares only three
// registers then receives the first three columns, with the translation still in their fourth
// components.
void SendMatrix(Dx9Device* device, const u32* table, u32 index, const float* m) {
    float t[16];
    DxMatTranspose(t, m);
    SendNamed(device, table, index, t, MATRIX_REGISTERS);
}

u32 HazeMode(const Dx9Device* device, u32 materialFlags) {
    if (!device->hazeOn || (materialFlags & DX_MAT_NO_HAZE)) return HAZE_OFF;
    return device->heightHazeOn ? HAZE_HEIGHT : HAZE_ON;
}

// ---- The walk ----

struct Walk {
    // The cache is held by reference: what the walk writes to c stays in the device's draw state
    // after the batch. The setup is refilled for each pass, and the three counts are reported by
    // EndBatch.
    Dx9Device* device;
    DxDrawCache& c;
    const GrDdiCallbacks* core;
    Dx9PassSetup setup{};
    u32 draws = 0, materials = 0, stages = 0;
};

void BindTextures(Walk& w, const DxDrawItem& item) {
    u32 ids[DX_TEX_MAX_STAGES];
    // The clamp keeps the pass's stage count within the ids array.
    const u32 n = std::min(w.setup.activeStages, DX_TEX_MAX_STAGES);
    float depth = 0.0f;
    DxTwin::DrawMapTextures(w.core, item.material, w.setup.textureSlots, n, ids, &depth);
    DxTexBindStages(w.device, n, ids, depth);
    ++w.stages;
    // A material is counted in the first pass only, while the stage counter above goes up at every
    // bind, so a material bound in three passes adds one to materials and three to stages.
    if (w.c.pass == 0) ++w.materials;
}

// Turns a part's light mask into slot lists by kind, before the shader is chosen, because the two
// counts are part of the shader key. Slots are taken from 31 down to 0, so when more than eight
// lights of a kind are set, the ones in the highest slots are kept.
void SelectLights(Walk& w, u32 lightSet, u32 materialFlags) {
    DxDrawCache& c = w.c;
    c.dirCount = c.pointCount = 0;
    for (u32 i = 0; i < DX_DRAW_MAX_LIGHTS; ++i) c.dirSlots[i] = c.pointSlots[i] = NONE;
    c.ambient[0] = c.ambient[1] = c.ambient[2] = c.ambient[3] = 0.0f;
    const Dx9LightSlot* slots = Dx9Lights(w.device);
    for (u32 slot = DX9_LIGHT_SLOTS; slot-- > 0;) {
        if (!(lightSet & (1u << slot))) continue;
        const Dx9LightSlot& l = slots[slot];
        if (l.type == LIGHT_DIRECTIONAL) {
            if (c.dirCount < DX_DRAW_MAX_LIGHTS && !(materialFlags & DX_MAT_NO_DIRECTIONAL))
                c.dirSlots[c.dirCount++] = slot;
        } else if (l.type == LIGHT_POINT) {
            if (c.pointCount < DX_DRAW_MAX_LIGHTS) c.pointSlots[c.pointCount++] = slot;
        } else {
            EdErrorAssert("Dx9Draw: light of unknown kind", __FILE_NAME__, __LINE__);
        }
        // This runs for every light in the mask, also for one left out of the lists because its
        // kind was full or the material takes no directional light. Such a light still adds its
        // ambient part.
        for (u32 k = 0; k < 3; ++k) c.ambient[k] += l.ambient[k];
    }
}

// Must run after Dx9SelectVertexShader, which rewrites the register table used here. The position
// in list order picks the constant: the second directional light goes to DX9_CONST_LIGHT_DIR_DIR0
// + 1, whatever its slot number.
void SendLights(Walk& w) {
    DxDrawCache& c = w.c;
    const Dx9LightSlot* slots = Dx9Lights(w.device);
    const float ambient[4] = {c.ambient[0], c.ambient[1], c.ambient[2], 0.0f};
    SendNamed(w.device, c.registers, DX9_CONST_LIGHT_AMBIENT, ambient, 1);
    for (u32 i = 0; i < c.dirCount; ++i) {
        const Dx9LightSlot& l = slots[c.dirSlots[i]];
        const float dir[4] = {l.vector[0], l.vector[1], l.vector[2], 0.0f};
        SendNamed(w.device, c.registers, DX9_CONST_LIGHT_DIR_DIR0 + i, dir, 1);
        SendNamed(w.device, c.registers, DX9_CONST_LIGHT_DIR_DIFFUSE0 + i, l.diffuse, 1);
    }
    for (u32 i = 0; i < c.pointCount; ++i) {
        const Dx9LightSlot& l = slots[c.pointSlots[i]];
        // The first of the slot's two distances is the falloff (32 / far), the second the range.
        const float pos[4] = {l.vector[0], l.vector[1], l.vector[2], 1.0f / l.falloff};
        const float diffuse[4] = {l.diffuse[0], l.diffuse[1], l.diffuse[2], l.range};
        SendNamed(w.device, c.registers, DX9_CONST_LIGHT_PT_POS0 + i, pos, 1);
        SendNamed(w.device, c.registers, DX9_CONST_LIGHT_PT_DIFFUSE0 + i, diffuse, 1);
    }
    // Registers keep their contents between draws, so a shader that still reads the first
    // directional light would otherwise see the one of an earlier part.
    if (c.dirCount == 0) {
        const float zero[4] = {};
        SendNamed(w.device, c.registers, DX9_CONST_LIGHT_DIR_DIR0, zero, 1);
        SendNamed(w.device, c.registers, DX9_CONST_LIGHT_DIR_DIFFUSE0, zero, 1);
    }
}

void SetDepth(Walk& w, u32 programFlags, u32 passFlags, u32 materialFlags) {
    Dx9Device* d = w.device;
    u32 func, write;
    if (d->targetWithoutDepth) {
        func = CMP_ALWAYS;
        write = 0;
    } else {
        // Later passes use EQUAL by default, so they touch only pixels whose depth the first pass
        // left behind. Either less-equal flag relaxes this.
        func = w.c.pass > 0 && !(passFlags & DX9_PASS_LESSEQUAL) && !(materialFlags & DX_MAT_LATER_LESSEQUAL)
                   ? CMP_EQUAL
                   : CMP_LESSEQUAL;
        write = DxTwin::DrawDepthWrites(programFlags, materialFlags) ? 1 : 0;
    }
    if ((programFlags & DX_PROG_DEPTH_WRITE_OFF) || (passFlags & DX9_PASS_DEPTH_WRITE_OFF)) write = 0;
    const u32 enable = (programFlags & DX_PROG_DEPTH_TEST_OFF) || (passFlags & DX9_PASS_DEPTH_TEST_OFF) ? 0 : 1;
    if (materialFlags & DX_MAT_DEPTH_EQUAL) func = CMP_EQUAL;
    SetCached(d, &w.c.zFunc, RS_ZFUNC, func, __LINE__);
    SetCached(d, &w.c.zWrite, RS_ZWRITEENABLE, write, __LINE__);
    SetCached(d, &w.c.zEnable, RS_ZENABLE, enable, __LINE__);
    // The bias grows with the pass number: pass 2 gets -2/65535, about -0.00003, which pulls it
    // slightly towards the viewer. Pass 0 and programs without the flag get 0, which also clears
    // the bias left by an earlier part.
    const float bias = w.c.pass > 0 && (programFlags & DX_PROG_BIAS) ? static_cast<float>(w.c.pass) * DX_DRAW_BIAS_STEP
                                                                      : 0.0f;
    SetCached(d, &w.c.depthBias, RS_DEPTHBIAS, FloatBits(bias), __LINE__);
}

// Loads a view's matrices and camera into the cache and derives the combined matrix. DrawItem
// calls it only when the view id changes, and EndBatch resets the id, so matrices are read anew in
// every batch even if the id stays the same.
void ReadView(Walk& w, u32 viewId) {
    Dx9Device* d = w.device;
    DxDrawCache& c = w.c;
    w.core->viewGetMatrices(viewId, c.view, c.projection, c.camera);
    c.camera[3] = 1.0f;
    // With this compatibility bit the clip plane is folded into the projection itself, so no clip
    // transform is set in this branch. The combined matrix has to be computed after the projection
    // has been replaced.
    if (d->clipPlaneCount && (d->adapter.compatFlags & DX9_COMPAT_OBLIQUE_CLIP)) {
        if (d->clipPlaneCount > 1) EdErrorAssert("Dx9Draw: several clip planes with oblique clipping", __FILE_NAME__, __LINE__);
        DxMatObliqueProjection(c.projection, c.view, c.projection, d->clipPlanes[0].plane);
        DxMatMultiply(c.viewProj, c.view, c.projection);
    } else {
        DxMatMultiply(c.viewProj, c.view, c.projection);
        // A plane does not transform like a point: when points go through a matrix, planes written
        // as rows go through the transpose of its inverse. The transform is skipped when the
        // device already holds the one for this view.
        if (d->clipPlaneCount && d->clipTransformId != viewId) {
            float inverse[16], planes[16];
            DxMatInvert(inverse, c.viewProj);
            DxMatTranspose(planes, inverse);
            Dx9SetClipTransform(d, planes, viewId);
        }
    }
    c.viewId = viewId;
}

void SendWorld(Walk& w, const DxDrawItem& item, u32 modelId, u32 part) {
    Dx9Device* d = w.device;
    DxDrawCache& c = w.c;
    // Vertices already in world space keep this identity matrix, and no bones are sent for them.
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (!item.worldSpace) {
        const float* rows = nullptr;
        const u32 count = DdiModelGetPartMatrices3x4(modelId, part, &rows);
        if (count == 0 || !rows) EdErrorAssert("Dx9Draw: part without section matrices", __FILE_NAME__, __LINE__);
        u32 fit = count;
        // A palette larger than the device's bones would run past the constant registers.
        if (count > d->boneCount) {
            fit = d->boneCount;
            if (DxTwin::DrawFirstReport(DxTwin::DRAW_REPORT_MODEL, modelId))
                LogPrintA(2, "Model 0x%x has %u section matrices, more than the device's %u bones; the rest are not sent.",
                          DdiModelGetDebugId(modelId), count, d->boneCount);
        }
        // Each matrix is three rows of four floats, one register a row, so a part with two
        // matrices sends six registers. The data must not be transposed, unlike the 4x4 matrices
        // sent below.
        SendNamed(d, c.registers, DX9_CONST_BONES, rows, fit * DX9_REGISTERS_PER_BONE);
        // Only the first section matrix becomes the world matrix. It is stored for column vectors,
        // so it is flipped for the row-vector products below: its translation in rows[3], rows[7]
        // and rows[11] ends up in world[12], world[13] and world[14].
        for (u32 j = 0; j < 3; ++j)
            for (u32 i = 0; i < 4; ++i) world[4 * i + j] = rows[4 * j + i];
    }
    static_assert(BONE_FLOATS == 4 * DX9_REGISTERS_PER_BONE);
    float worldView[16], worldViewProj[16];
    DxMatMultiply(worldView, world, c.view);
    DxMatMultiply(worldViewProj, worldView, c.projection);
    SendNamed(d, c.registers, DX9_CONST_CAMERA_POSITION, c.camera, 1);
    SendMatrix(d, c.registers, DX9_CONST_WORLD, world);
    SendMatrix(d, c.registers, DX9_CONST_WORLD_VIEW, worldView);
    SendMatrix(d, c.registers, DX9_CONST_WORLD_VIEW_PROJ, worldViewProj);
}

// Resolves a pixel shader's user constant from the part's list or the device's values. When
// neither holds the key, the result is zero and a trace names the constant and model, so the draw
// goes on with a defined value.
void UserConstant(Walk& w, const u8* record, u32 key, float out[4]) {
    const u8* list = GrCmdGetPtrAs<const u8>(record, GR_DRAW_OFS_CONSTANTS_PTR);
    const u32 count = GrCmdGetU32(record, GR_DRAW_OFS_CONSTANT_COUNT);
    const float* values = nullptr;
    const u32 deviceCount = w.core->deviceGetConstants(w.device->deviceIndex, &values);
    if (DxFindUserConstant(list, count, key, values, deviceCount, out)) return;
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    const char* name = w.core->constGetName(key);
    const u32 model = w.core->modelGetIdentifier(GrCmdGetU32(record, GR_DRAW_OFS_MODEL));
    DebugTrace(__FILE_NAME__, __LINE__, "Shader constant %u (\"%s\") has not been set (model=0x%x.", key,
               name ? name : "", model);
}

void SendPixelConstants(Walk& w, const u8* record, u32 materialFlags, const float* modelColour) {
    const ShaderConstMap& map = *w.setup.pixelMap;
    const DxDrawCache& c = w.c;
    const Dx9LightSlot* first = c.dirCount && !(materialFlags & DX_MAT_NO_DIRECTIONAL)
                                    ? &Dx9Lights(w.device)[c.dirSlots[0]]
                                    : nullptr;
    // The map is a flat list of pairs, a constant index followed by its register entry. Named
    // constants without a case here are skipped and their registers stay untouched; indices from
    // DX9_CONST_NAMED_COUNT on are user constants. Light values stay zero when the part has no
    // directional light, so nothing from an earlier part shows through.
    for (u32 i = 0; i + 1 < map.Count(); i += 2) {
        const u32 index = map[i], reg = map[i + 1] & REGISTER_MASK;
        float v[4] = {};
        switch (index) {
            case DX9_CONST_LIGHT_AMBIENT: std::copy(c.ambient, c.ambient + 3, v); break;
            case DX9_CONST_LIGHT_DIR_DIFFUSE0:
                if (first) std::copy(first->diffuse, first->diffuse + 4, v);
                break;
            case DX9_CONST_LIGHT_DIR_DIR0:
                if (first) std::copy(first->vector, first->vector + 3, v);
                break;
            case DX9_CONST_MODEL_COLOR: std::copy(modelColour, modelColour + 4, v); break;
            case DX9_CONST_HAZE_COLOR: std::copy(w.device->hazeColor, w.device->hazeColor + 4, v); break;
            default:
                if (index < DX9_CONST_NAMED_COUNT) continue;
                UserConstant(w, record, index - DX9_CONST_USER, v);
        }
        DxSetPixelConstant(w.device, reg, v);
    }
}

void SendTextureMatrices(Walk& w, u32 modelId) {
    const Dx9PassSetup& s = w.setup;
    if (!(s.passFlags & (DX9_PASS_TRANSFORMS | DX9_PASS_BUMP))) return;
    if (s.stageCount > DX_DRAW_MAX_STAGES) EdErrorAssert("Dx9Draw: too many stages", __FILE_NAME__, __LINE__);
    if (s.passFlags & DX9_PASS_TRANSFORMS) {
        u32 forms[DX_DRAW_MAX_STAGES];
        for (u32 i = 0; i < s.stageCount; ++i) forms[i] = (s.descriptors[i] & TC_3D_FORM) ? 1 : 0;
        // The core returns one 4x4 matrix per stage, so stage i starts at float 16 * i. Stages
        // without a transform still take up their place in the result.
        const float* m = w.core->modelMatricesForms(modelId, s.stageCount, s.transforms, forms);
        for (u32 i = 0; i < s.stageCount; ++i)
            if (s.transforms[i] != NONE) SendMatrix(w.device, w.c.registers, DX9_CONST_TEX_TRANS0 + i, m + 16 * i);
    }
    if (s.passFlags & DX9_PASS_BUMP) {
        const float* m = w.core->modelMatrices2x2(modelId, s.stageCount, s.transforms);
        Dx9StateCache& states = w.device->states;
        for (u32 i = 0; i < s.stageCount; ++i) {
            if (s.transforms[i] == NONE || !(s.transforms[i] & TRANSFORM_BUMP)) continue;
            for (u32 k = 0; k < 4; ++k) {
                // Model texture animation can carry these anywhere; the device takes [-1, 1].
                const u32 value = FloatBits(std::clamp(m[4 * i + k], -1.0f, 1.0f));
                const u32 state = DX9_TSS_BUMPENVMAT00 + k;
                Check(w.device->device->SetTextureStageState(i, state, value), __LINE__);
                // These stage states go to the device directly, so the shared state cache must be
                // told as well. Without the mask bit and value, it would take the states to be at
                // their defaults.
                if (i < DX9_CACHED_UNITS) {
                    states.stageMask[i] |= 1u << state;
                    states.stageValues[i][state] = value;
                }
            }
        }
    }
}

// Everything of one part in one pass, up to its draw.
void DrawItem(Walk& w, const DxDrawItem& item, u32 programId, u32 programFlags) {
    Dx9Device* d = w.device;
    DxDrawCache& c = w.c;
    const u8* r = item.record;
    const u32 materialFlags = GrCmdGetU32(r, GR_DRAW_OFS_MATERIAL_FLAGS);
    const u32 modelId = GrCmdGetU32(r, GR_DRAW_OFS_MODEL), part = GrCmdGetU32(r, GR_DRAW_OFS_PART);
    const u32 format = item.vertices->vertexType;
    c.drawRecord = r;
    // Vertex colours stand in for lighting.
    const bool lit = (programFlags & DX_PROG_LIT) && !(format & DX9_VF_DIFFUSE);
    if (lit)
        SelectLights(w, GrCmdGetU32(r, GR_DRAW_OFS_LIGHT_MASK), materialFlags);
    else
        c.dirCount = c.pointCount = 0;
    const u8* constants = GrCmdGetPtrAs<const u8>(r, GR_DRAW_OFS_CONSTANTS_PTR);
    const u32 constantCount = GrCmdGetU32(r, GR_DRAW_OFS_CONSTANT_COUNT);
    if (!Dx9SelectVertexShader(d, programId, materialFlags, c.pass, format, c.dirCount, c.pointCount, constants,
                               constantCount, c.registers))
        return;
    if (lit) SendLights(w);

    const u32 passFlags = w.setup.passFlags;
    SetCached(d, &c.colorWrite, RS_COLORWRITEENABLE,
              (passFlags & DX9_PASS_NO_COLOR) ? 0 : (passFlags & DX9_PASS_ALPHA_ONLY) ? COLOR_WRITE_ALPHA : COLOR_WRITE_ALL,
              __LINE__);
    const u32 colour = GrCmdGetU32(r, GR_DRAW_OFS_COLOR);
    // A program with neither flag leaves the texture factor as the last part set it.
    if (programFlags & DX_PROG_FACTOR_ZERO)
        SetCached(d, &c.textureFactor, RS_TEXTUREFACTOR, 0, __LINE__);
    else if (programFlags & DX_PROG_FACTOR_COLOUR)
        SetCached(d, &c.textureFactor, RS_TEXTUREFACTOR, colour, __LINE__);
    float modelColour[4];
    DxTwin::DrawColour(colour, modelColour);
    SendNamed(d, c.registers, DX9_CONST_MODEL_COLOR, modelColour, 1);

    DxTwin::DrawFogBits(&c.fogBits, materialFlags | (d->hazeOn ? 0 : DX_MAT_NO_HAZE), d->multisampleType != 0,
                        [d](u32 state, u32 value) { SetState(d, state, value, __LINE__); });
    SetDepth(w, programFlags, passFlags, materialFlags);

    const float hazeHeight[4] = {d->heightHazeBottom, d->heightHazeHalfInvRange, d->heightHazeInvRange,
                                 d->heightHazeTopOverRange};
    const float hazeParams[4] = {d->hazeStart, d->hazeEnd, d->hazeInvRange, d->hazeEndOverRange};
    SendNamed(d, c.registers, DX9_CONST_HAZE_COLOR, d->hazeColor, 1);
    SendNamed(d, c.registers, DX9_CONST_HAZE_HEIGHT, hazeHeight, 1);
    SendNamed(d, c.registers, DX9_CONST_HAZE_PARAMS, hazeParams, 1);

    const u32 viewId = GrCmdGetU32(r, GR_DRAW_OFS_VIEW);
    // Has to come before the matrices are sent, and before SendWorld, which multiplies by the
    // cached view and projection.
    if (viewId != c.viewId) ReadView(w, viewId);
    SendMatrix(d, c.registers, DX9_CONST_VIEW, c.view);
    SendMatrix(d, c.registers, DX9_CONST_PROJECTION, c.projection);
    SendMatrix(d, c.registers, DX9_CONST_VIEW_PROJ, c.viewProj);
    SendWorld(w, item, modelId, part);
    if (w.setup.pixelMap) SendPixelConstants(w, r, materialFlags, modelColour);

    // The modulo keeps the value below 28,800 seconds, so a float still has fine steps; raw file
    // time would lose them. The conversion goes through double and is narrowed only at the end.
    const float seconds = static_cast<float>(static_cast<double>(TimeGetFileTime() % DX_DRAW_TIME_CYCLE) * 1e-7);
    const float time[4] = {seconds, seconds, seconds, seconds};
    SendNamed(d, c.registers, DX9_CONST_TIME, time, 1);
    SendTextureMatrices(w, modelId);

    DxBufSetStream(d, item.vertices);
    u32 firstVertex = 0, vertexElements = 0;
    DxBufElementRange(item.vertices, &firstVertex, &vertexElements);
    HRESULT hr;
    if (item.indices) {
        DxBufSetIndices(d, item.indices);
        u32 firstIndex = 0, indexCount = 0;
        DxBufElementRange(item.indices, &firstIndex, &indexCount);
        // The first vertex is given as the base added to each index, so indices count from the
        // part's own start. Thirty-six indices make 12 triangles.
        hr = d->device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<i32>(firstVertex), 0, item.vertexCount,
                                             firstIndex, indexCount / 3);
    } else {
        hr = d->device->DrawPrimitive(D3DPT_TRIANGLELIST, firstVertex, item.vertexCount / 3);
    }
    // The error is turned into a reset request, which Walker::Draw reports to the walk by
    // returning false and DxDrawBatch by its result.
    if (hr == D3DERR_DRIVERINTERNALERROR) Dx9DevRequestReset(d);
    ++w.draws;
}

// Takes buffers, textures and shaders off the device and clears the matching cache fields
// together. If only the device side were cleared, the next batch would find its shader still
// cached and skip setting it. Material and program point into the batch's records, so they must
// not be compared with those of a later batch.
void EndBatch(Walk& w) {
    Dx9Device* d = w.device;
    DxDrawCache& c = w.c;
    Check(d->device->SetStreamSource(0, nullptr, 0, 0), __LINE__);
    Check(d->device->SetIndices(nullptr), __LINE__);
    DxBufSetInsideBatch(d, false);
    DxTexUnbindStages(d);
    Check(d->device->SetPixelShader(nullptr), __LINE__);
    Check(d->device->SetVertexShader(nullptr), __LINE__);
    c.material = nullptr;
    c.viewId = NONE;
    c.program = nullptr;
    c.vertexShader = nullptr;
    d->pixelShader = nullptr;
    if (Dx9BufferSet* set = d->buffers) set->binding = {};
    w.core->perfAddCounter(DX_DRAW_COUNTER_DRAWS, w.draws);
    w.core->perfAddCounter(DX_DRAW_COUNTER_MATERIALS, w.materials);
    w.core->perfAddCounter(DX_DRAW_COUNTER_STAGES, w.stages);
}

// What the shared walk asks of this back-end.
struct Walker {
    // Adapts Walk to the callbacks that the shared walk expects. A run is made of items with the
    // same program record, compared by address, and a pass is set up from the run's head item, so
    // all parts of the run share that setup.
    Walk& w;
    bool Lost() const { return w.device->lost != 0; }
    bool InRun(const DxDrawItem& item) const { return item.program == w.c.program; }
    void StartRun(const DxDrawItem& item) { w.c.program = item.program; }
    bool BeginPass(const DxDrawItem& head, u32 pass, bool* last) {
        w.c.pass = pass;
        if (!Dx9BeginPass(w.device, GrCmdGetU32(head.program, GR_STAGE_OFS_ID), pass, &w.setup, last))
            return false;
        w.c.activeStages = w.setup.activeStages;
        w.c.stageCount = w.setup.stageCount;
        return true;
    }
    void DropRun() { w.c.program = nullptr; }
    static bool HasVertices(const DxDrawItem& item) { return item.vertices != nullptr; }
    const u8* Material() const { return w.c.material; }
    void BindTextures(const DxDrawItem& item) {
        w.c.material = item.material;
        ::IDx9::BindTextures(w, item);
    }
    bool Draw(const DxDrawItem& item) {
        DrawItem(w, item, GrCmdGetU32(item.program, GR_STAGE_OFS_ID),
                 GrCmdGetU32(item.program, GR_STAGE_OFS_FLAGS));
        // False tells the walk that a reset has been requested.
        return !w.device->resetRequest;
    }
};

}  // namespace

Dx9DrawState* DxDrawState(Dx9Device* device) {
    return DxTwin::DrawStateOf(device->drawState, TEMPLATE);
}

void DxDrawStateFree(Dx9Device* device) {
    DxTwin::DrawStateFree(device->drawState);
}

void DxDrawCacheReset(Dx9Device* device) {
    DxTwin::DrawCacheReset(device->drawState, TEMPLATE);
}

// Zero is also the template's value, so the next part with a nonzero format sets its vertex
// declaration again.
void DxDrawCacheForgetFormat(Dx9Device* device) { DxDrawState(device)->cache.vertexFormat = 0; }

const Array<DxDrawItem>& DxDrawItems() { return Items(); }

bool DxFindUserConstant(const u8* list, u32 count, u32 key, const float* deviceValues, u32 deviceCount,
                        float out[4]) {
    // A binary search for the first entry whose key is not below the wanted one. With keys 2, 5
    // and 9 and key 5 wanted, the range shrinks from [0, 3) to [0, 1) and then to the empty range
    // at 1, where the key matches. The list must be sorted; among equal keys the first wins, and
    // an empty list goes straight to the device's values.
    u32 lo = 0, hi = count;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (GrCmdGetU32(list + size_t{mid} * DX_DRAW_CONSTANT_BYTES, 0) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < count) {
        const u8* e = list + size_t{lo} * DX_DRAW_CONSTANT_BYTES;
        if (GrCmdGetU32(e, 0) == key) {
            for (u32 k = 0; k < 4; ++k) out[k] = GrCmdGetF32(e, 4 + 4 * k);
            return true;
        }
    }
    if (key < deviceCount && deviceValues) {
        std::copy(deviceValues + 4 * size_t{key}, deviceValues + 4 * size_t{key} + 4, out);
        return true;
    }
    return false;
}

u32 Dx9VertexShaderKey(u32 keyFlags, u32 hazeMode, u32 pointCount, u32 dirCount) {
    // Eight lights of a kind wrap to 0 in their three bits; the shader key keeps that.
    return keyFlags << 8 | hazeMode << DX9_VS_HAZE_SHIFT | (pointCount & 7) << DX9_VS_POINT_SHIFT | (dirCount & 7);
}

IDirect3DVertexShader9* Dx9SelectVertexShader(Dx9Device* device, u32 programId, u32 materialFlags, u32 pass,
                                              u32 vertexFormat, u32 dirCount, u32 pointCount, const u8* constants,
                                              u32 constantCount, u32* registers) {
    Dx9TechniqueSet* set = device->techniques;
    if (!set || programId >= set->table.size() || !set->table[programId])
        EdErrorAssert("Dx9Draw: no technique for the program", __FILE_NAME__, __LINE__);
    u32 program = DX9_PROGRAM_NONE, keyFlags = 0, count = 0;
    const u32* descriptors = nullptr;
    set->table[programId]->PassInputs(pass, &program, &keyFlags, &count, &descriptors);
    if (materialFlags & DX_MAT_KEY_BIT) keyFlags += 8;
    const u32 key = Dx9VertexShaderKey(keyFlags, HazeMode(device, materialFlags), pointCount, dirCount);
    const ShaderConstMap* map = nullptr;
    IDirect3DVertexShader9* shader = Dx9ShaderCacheGetVertexShader(device->shaderCache, &map, program, key,
                                                                    vertexFormat, count, descriptors, device->boneCount);
    // Returns before the device, the cache or the register table is touched, so a failed lookup
    // leaves the previous shader in place.
    if (!shader || !map) return nullptr;
    DxDrawCache& c = DxDrawState(device)->cache;
    if (shader != c.vertexShader) {
        Check(device->device->SetVertexShader(shader), __LINE__);
        c.vertexShader = shader;
    }
    if (vertexFormat != c.vertexFormat) {
        Dx9SetVertexFormat(device, vertexFormat);
        c.vertexFormat = vertexFormat;
    }
    // The table is cleared for every part, as a named constant missing from this shader's map must
    // read as unused and not keep a register of the previous shader.
    for (u32 i = 0; i < DX9_CONST_NAMED_COUNT; ++i) registers[i] = NONE;
    const float* deviceValues = nullptr;
    u32 deviceCount = 0;
    bool deviceRead = false;
    for (u32 i = 0; i + 1 < map->Count(); i += 2) {
        const u32 index = (*map)[i], entry = (*map)[i + 1];
        if (index < DX9_CONST_NAMED_COUNT) {
            registers[index] = entry;
            continue;
        }
        // The device's constants are fetched at most once per call, and only when the map holds a
        // user constant.
        if (!deviceRead) {
            deviceCount = Core()->deviceGetConstants(device->deviceIndex, &deviceValues);
            deviceRead = true;
        }
        float v[4];
        // A constant that neither the part nor the device holds leaves its register unchanged.
        if (!DxFindUserConstant(constants, constantCount, index - DX9_CONST_USER, deviceValues, deviceCount, v))
            continue;
        const u32 reg = entry & REGISTER_MASK;
        // Registers from DX9_CONSTANT_SHADOW (53) on have no shadow to compare with, so they are
        // always sent. The bounds test has to come first, as it also guards the array access.
        if (reg >= DX9_CONSTANT_SHADOW || !SameFloats(device->constantShadow[reg], v)) DxSetVertexConstant(device, reg, v);
    }
    return shader;
}

i32 DxDrawGather(Dx9Device* device, const void* record, u32 length) {
    // The callback readies a part's buffers according to the command kind and returns its vertex
    // type, by which the parts are grouped. The items land in an array shared by all devices, so a
    // second gather replaces the first one's chain.
    return DxTwin::DrawGather(Items(), record, length, [device](DxDrawItem& item, u32 opcode) {
        u32 type = 0;
        if (opcode == GR_CMD_DRAW_GEOSET)
            DxBufPrepareGeoset(device, GrCmdGetU32(item.program, GR_STAGE_OFS_FLAGS), item.record,
                               &item.worldSpace, &type, &item.vertices, &item.indices, &item.vertexCount);
        else
            DxBufPrepareDynaset(device, item.record, &item.worldSpace, &type, &item.vertices, &item.indices,
                                &item.vertexCount);
        return type;
    });
}

u32 DxDrawBatch(Dx9Device* device, const void* record, u32 length) {
    if (!device || !device->device) return GR_RESULT_NO_DEVICE;
    // A scene that cannot begin ends the batch with its own result code. The lost flag is tested
    // after this, so a loss found while beginning the scene is seen as well.
    if (!device->inScene)
        if (const u32 r = Dx9BeginScene(device)) return r;
    if (device->lost) return GR_RESULT_DEVICE_LOST;
    Dx9DrawState* state = DxDrawState(device);
    const u32 ambient = GrCmdGetU32(record, GR_BATCH_OFS_AMBIENT);
    // Ambient is sent before gathering, so a batch with nothing to draw still updates it.
    if (ambient != state->ambient) {
        SetState(device, RS_AMBIENT, ambient, __LINE__);
        state->ambient = ambient;
    }
    i32 at = DxDrawGather(device, record, length);
    if (at < 0) return GR_RESULT_OK;
    // Gathering can itself lead to a reset request; stopping here means nothing has been bound yet
    // and EndBatch is not needed.
    if (device->resetRequest) return GR_RESULT_BATCH_ERROR;

    Walk w{device, state->cache, Core()};
    DxBufSetInsideBatch(device, true);
    w.c.pass = 0;
    Walker walker{w};
    DxTwin::DrawWalk(Items(), at, walker);
    // Runs however the walk ended, so bindings and the inside-batch mark never outlast the batch,
    // even when a part asked for a reset.
    EndBatch(w);
    return device->resetRequest ? GR_RESULT_BATCH_ERROR : GR_RESULT_OK;
}

u32 Dx9CmdDrawBatch(Dx9Device* device, const void* record, u32 length) { return DxDrawBatch(device, record, length); }

}  // namespace IDx9
