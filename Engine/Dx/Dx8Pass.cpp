// Material passes of the Direct3D 8 device. Stage records come from material files, so a record
// the tables cannot take fails its pass (logged), never a check; the lists this file writes itself
// are trusted when applied, except for their masks, which are checked as the device's contract.
#include "Engine/Dx/Dx8Pass.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <bit>
#include <cstring>
#include <string>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx8Shader.h"
#include "Engine/Dx/DxDdi.h"
#include "Engine/Dx/DxStageOps.h"
#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Engine/Dx/Gx/GxShaderToken.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"

namespace {

constexpr u32 NONE = DX8_PASS_NONE;

// Record words.
enum : u32 { W_ARGS, W_COLOR_OP, W_ALPHA_OP, W_FLAGS, W_TEXTURE, W_SOURCE, W_TRANSFORM, W_PIXEL, W_VERTEX };

// Stage flags.
constexpr u32 F_CLAMP_U = 0x80;
constexpr u32 F_CLAMP_V = 0x100;
constexpr u32 F_PROJECTED = 0x1000;
constexpr u32 F_ANISOTROPIC = 0x2000;
constexpr u32 F_BIAS_UP = 0x4000;
constexpr u32 F_BIAS_DOWN = 0x8000;
constexpr u32 F_MIP_POINT = 0x10000;
constexpr u32 F_MIP_LINEAR = 0x20000;
constexpr u32 F_COVERAGE_ALPHA = 0x40000;
constexpr u32 F_TRANSFORM_3D = 0x1000000;
constexpr u32 F_WIREFRAME = 0x400000;  // pass record

// Material flag word.
constexpr u32 M_ALPHA_TEST = 0x2;
constexpr u32 M_CULL_CCW = 0x4, M_CULL_CW = 0x8;
constexpr u32 M_STENCIL_A = 0x800000, M_STENCIL_B = 0x1000000, M_STENCIL_C = 0x2000000;
constexpr u32 M_DEPTH_BIAS = 0x40000000;

// Texture stage states.
enum : u32 {
    TSS_COLOROP = 1, TSS_COLORARG1, TSS_COLORARG2, TSS_ALPHAOP, TSS_ALPHAARG1, TSS_ALPHAARG2,
    TSS_TEXCOORDINDEX = 11, TSS_ADDRESSU = 13, TSS_ADDRESSV = 14, TSS_MAGFILTER = 16, TSS_MINFILTER, TSS_MIPFILTER,
    TSS_MIPMAPLODBIAS, TSS_MAXANISOTROPY = 21, TSS_TEXTURETRANSFORMFLAGS = 24,
};
// These are the bits ApplyLists refuses. The complement, 0x012F687E, has bits 1-6, 11, 13, 14,
// 16-19, 21 and 24 set, which are exactly the states enumerated above. A stage state added to the
// enum also needs its bit cleared here, or each list that uses it is refused.
constexpr u32 TSS_INVALID = 0xFED09781;
constexpr u32 TTF_PROJECTED_BIT = 0x100;  // all a vertex shader pass keeps of the transform flags

// Render states.
enum : u32 {
    RS_FILLMODE = 8, RS_ALPHATESTENABLE = 15, RS_SRCBLEND = 19, RS_DESTBLEND = 20, RS_CULLMODE = 22, RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25, RS_ALPHABLENDENABLE = 27, RS_FOGCOLOR = 34, RS_ZBIAS = 47, RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
};
// One word per 32 render states. The clear bits of the first word are 8, 15, 19, 20, 22, 24, 25
// and 27; those of the second are 15, 23 and 24, meaning states 47, 55 and 56. RS_FOGCOLOR (34)
// stays refused on purpose of the lists: ApplyHaze sends it directly and keeps its own record of
// it.
constexpr u32 RS_INVALID[2] = {0xF4A77EFF, 0xFE7F7FFF};

// Generated coordinate sources -1, -2, -3.
constexpr u32 GENERATED[3] = {0x20000, 0x10000, 0x30000};
constexpr u32 SOURCE_SETS = 8;

// 259 is 0x100 + 3, so TTF_PROJECTED_BIT cuts it to 256 under a vertex shader, while TTF_COUNT2 is
// cut to 0.
constexpr u32 TTF_NONE = 0, TTF_COUNT2 = 2, TTF_PROJECTED3 = 259;

// Blend modes: source, destination, alpha test, haze override, haze colour.
constexpr u32 BLEND_MODES = 23;
// The haze colour of a row counts only with hazeOverride; otherwise the pass takes the scene's
// colour from DxPassState. The override colours are those that leave the target nearly or wholly
// unchanged at full haze: black where source and destination are added (2, 2), white where the
// source multiplies the destination (9, 1), and 0x7F grey for (9, 3), which doubles the product: 2
// * 127/255 is about 1.
struct BlendRow {
    u32 src, dest;
    bool alphaTest, hazeOverride;
    u32 hazeColor;
};
// The row number is the blend mode of a material's pass record, so the order is fixed. Render and
// ApplyHaze index it unchecked; Build refuses a mode of 23 or more before anything is written.
constexpr BlendRow BLENDS[BLEND_MODES] = {
    {2, 1, false, false, 0}, {2, 1, true, false, 0},  {2, 1, true, false, 0},  {2, 2, false, true, 0},
    {5, 2, true, true, 0},   {2, 5, true, true, 0},   {2, 4, false, true, 0},  {5, 6, true, false, 0},
    {6, 5, true, false, 0},  {3, 4, false, true, 0},  {4, 3, false, true, 0xFFFFFFFF},
    {2, 6, false, true, 0},  {6, 2, false, true, 0},  {9, 1, false, true, 0xFFFFFFFF},
    {9, 3, false, true, 0xFF7F7F7F}, {1, 4, false, true, 0}, {1, 2, false, false, 0},
    {2, 1, true, false, 0},  {2, 1, true, false, 0},  {5, 2, true, true, 0},   {2, 5, true, true, 0},
    {5, 6, true, false, 0},  {6, 5, true, false, 0},
};

// Validation of bump stages on adapters that want a texture there: a small signed map.
constexpr UINT DUMMY_EDGE = 4, DUMMY_LEVELS = 3;
constexpr D3DFORMAT DUMMY_FORMAT = static_cast<D3DFORMAT>(60);

// Must equal what Direct3D itself holds after a reset. List::Write drops values equal to these,
// and ApplyLists takes them as the current value of any state missing from the last list, so a
// wrong entry here means a state that is never sent. Only stage 0 starts enabled; the operations
// of later stages default to 1, disabled.
u32 StageDefault(u32 stage, u32 state) {
    switch (state) {
        case TSS_COLOROP: return stage == 0 ? 4 : 1;
        case TSS_ALPHAOP: return stage == 0 ? 2 : 1;
        case TSS_COLORARG1:
        case TSS_ALPHAARG1: return 2;
        case TSS_TEXCOORDINDEX: return stage;
        case TSS_COLORARG2:
        case TSS_ALPHAARG2:
        case TSS_ADDRESSU:
        case TSS_ADDRESSV:
        case TSS_MAGFILTER:
        case TSS_MINFILTER:
        case TSS_MAXANISOTROPY: return 1;
        default: return 0;
    }
}

// The same contract as StageDefault, for render states. For example, Render sets cull mode 3 for a
// material with M_CULL_CCW; that is the default, so the written list does not mention it.
u32 RenderDefault(u32 state) {
    switch (state) {
        case RS_FILLMODE:
        case RS_CULLMODE: return 3;
        case RS_SRCBLEND: return 2;
        case RS_DESTBLEND:
        case RS_STENCILPASS: return 1;
        case RS_ALPHAFUNC:
        case RS_STENCILFUNC: return 8;
        default: return 0;
    }
}

// Direct3D takes state values as 32-bit words, so a float travels as its bit pattern: -0.5f goes
// as 0xBF000000.
u32 F32(float f) {
    return std::bit_cast<u32>(f);
}

// A list under construction: states set with their values, defaults dropped when written.
struct List {
    // State s is bit s & 31 of word s >> 5, so state 47 is bit 15 of the second word. A value
    // means something only while its bit is set.
    u32 mask[2] = {};
    u32 values[64] = {};
    void Set(u32 state, u32 value) {
        mask[state >> 5] |= 1u << (state & 31);
        values[state] = value;
    }
    // Writes the masks of all halves first, then the values in ascending state order, which is the
    // order ApplyLists reads them in. For stage 1 with TSS_COLOROP 4 and TSS_COLORARG1 2, the
    // second equals its default and is dropped, leaving the two words 0x2 and 4.
    template <class Default>
    void Write(Array<u32>* out, u32 halves, Default deflt) const {
        u32 kept[2] = {};
        for (u32 h = 0; h < halves; ++h)
            for (u32 bits = mask[h]; bits; bits &= bits - 1) {
                const u32 state = 32 * h + u32(std::countr_zero(bits));
                // `bits & (0u - bits)` is the lowest set bit, the one whose state was just looked
                // up.
                if (values[state] != deflt(state)) kept[h] |= bits & (0u - bits);
            }
        for (u32 h = 0; h < halves; ++h) out->Push(kept[h]);
        for (u32 h = 0; h < halves; ++h)
            for (u32 bits = kept[h]; bits; bits &= bits - 1) out->Push(values[32 * h + u32(std::countr_zero(bits))]);
    }
};

void Check(HRESULT hr, i32 line) {
    if (FAILED(hr)) DxReportFailed(hr, "DxShad", line);
}

// ---- Building a pass ----

struct Builder {
    DxDevice* device;
    DxPassState* ps;
    u32 programId;
    // The row's own array, which also holds the data of its other passes. A Build that fails
    // leaves its partial words behind; DxShadSetPass then empties the whole row.
    Array<u32>* data;
    // Whether the last stage with an alpha operation of its own had F_COVERAGE_ALPHA. Stage writes
    // it and Render reads it for the alpha reference, so the stages must be built first.
    bool coverage = false;

    // Always returns false, so a caller can log and fail in one statement. The implicit `this`
    // counts as argument 1 for the format attribute, hence 2 and 3. Text that does not fit the
    // buffer is cut.
    __attribute__((format(printf, 2, 3))) bool Fail(const char* format, ...) const {
        char text[160];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        LogPrintA(2, "Material program %u: %s", programId, text);
        return false;
    }

    // The pass record and stages without a texture take their own number. Otherwise sources 0 to 7
    // pass through as coordinate sets, and -1 to -3 pick a generated source: -2 gives
    // GENERATED[1], 0x10000. Anything else fails the pass.
    bool TexIndex(const u32* rec, u32 record, bool isStage, u32* out) const {
        if (!isStage || rec[W_TEXTURE] == NONE) {
            *out = record;
            return true;
        }
        const i32 source = static_cast<i32>(rec[W_SOURCE]);
        if (source >= 0 && u32(source) < SOURCE_SETS) {
            *out = u32(source);
            return true;
        }
        if (source < 0 && source >= -3) {
            *out = GENERATED[-source - 1];
            return true;
        }
        return Fail("coordinate source %d is unknown.", static_cast<i32>(rec[W_SOURCE]));
    }

    bool TexFlags(const u32* rec, bool isStage, u32* out) const {
        if (!isStage) {
            *out = TTF_NONE;
            return true;
        }
        if (rec[W_FLAGS] & F_PROJECTED) {
            // The source is stored unsigned but read as signed: a negative one is generated.
            // Projection without both conditions is refused because the projected flags ask for
            // three transformed coordinates.
            if (!(rec[W_FLAGS] & F_TRANSFORM_3D) || static_cast<i32>(rec[W_SOURCE]) >= 0)
                return Fail("projected coordinates need a generated source and a 3-D transform.");
            *out = TTF_PROJECTED3;
        } else {
            *out = rec[W_TRANSFORM] == NONE ? TTF_NONE : TTF_COUNT2;
        }
        return true;
    }

    // DxStageChannel answers the operation and its two arguments in `v`. They go to three
    // consecutive states, so this relies on the enum keeping each operation directly before its
    // first and second argument. Only a first stage reading the current colour is logged here;
    // other refusals fail the pass silently.
    bool Channel(u32 argFlags, u32 op, u32 stage, const DxStageArgBits& bits, List* list, u32 opState) const {
        u32 v[3];
        const DxStageChannelResult r = DxStageChannel(argFlags, op, stage, bits, v);
        if (r == DxStageChannelResult::FirstStageReadsCurrent) return Fail("the first stage cannot read the current colour.");
        if (r != DxStageChannelResult::Ok) return false;
        list->Set(opState, v[0]);
        list->Set(opState + 1, v[1]);
        list->Set(opState + 2, v[2]);
        return true;
    }

    // Appends one stage's list: a mask word, then the values that differ from the stage's
    // defaults. Both operations are checked against the table size before DxStageChannel gets
    // them.
    bool Stage(u32 stage, const u32* rec, u32 texIndex, u32 texFlags) {
        const u32 a = rec[W_ARGS], f = rec[W_FLAGS];
        const u32 colorOp = rec[W_COLOR_OP], alphaOp = rec[W_ALPHA_OP];
        if (colorOp >= DX_STAGE_OP_COUNT || alphaOp >= DX_STAGE_OP_COUNT)
            return Fail("stage operation %u/%u is unknown.", colorOp, alphaOp);
        const bool bump = colorOp == DX_STAGE_OP_BUMP || alphaOp == DX_STAGE_OP_BUMP;
        // Refused without a log line: it depends on the adapter's compatibility word, not on the
        // material record alone.
        if (bump && (ps->compatFlags & DX8_COMPAT_NO_BUMP)) return false;
        List list;
        if (!Channel(a, colorOp, stage, DX_STAGE_COLOR_ARGS, &list, TSS_COLOROP)) return false;
        // Selecting the second argument, left at its default (1, the current colour), hands the
        // alpha of the stage before on unchanged. `coverage` is left alone too, so the earlier
        // stage that made this alpha still decides the alpha reference.
        if (alphaOp == DX_STAGE_OP_KEEP_ALPHA) {
            list.Set(TSS_ALPHAOP, DX_TOP_SELECTARG2);
        } else {
            if (!Channel(a, alphaOp, stage, DX_STAGE_ALPHA_ARGS, &list, TSS_ALPHAOP)) return false;
            coverage = (f & F_COVERAGE_ALPHA) != 0;
        }
        list.Set(TSS_MAGFILTER, 2);
        const bool aniso = (f & F_ANISOTROPIC) && device->shad && (device->shad->capFlags & DX8_CAP_ANISOTROPIC) && !bump;
        list.Set(TSS_MINFILTER, aniso ? 3 : 2);
        if (aniso) list.Set(TSS_MAXANISOTROPY, 4);
        // F_MIP_POINT wins over both F_MIP_LINEAR and the trilinear setting.
        list.Set(TSS_MIPFILTER, (ps->trilinear || (f & F_MIP_LINEAR)) && !(f & F_MIP_POINT) ? 2 : 1);
        if (f & F_BIAS_DOWN)
            list.Set(TSS_MIPMAPLODBIAS, F32(-0.5f));
        else if (f & F_BIAS_UP)
            list.Set(TSS_MIPMAPLODBIAS, F32(0.5f));
        // Without a texture the coordinate and addressing states stay out of the list and so
        // return to their defaults when the pass is applied.
        if (rec[W_TEXTURE] != NONE) {
            list.Set(TSS_TEXTURETRANSFORMFLAGS, texFlags);
            list.Set(TSS_TEXCOORDINDEX, texIndex);
            if (f & F_CLAMP_U) list.Set(TSS_ADDRESSU, 3);
            if (f & F_CLAMP_V) list.Set(TSS_ADDRESSV, 3);
        }
        list.Write(data, 1, [stage](u32 s) { return StageDefault(stage, s); });
        return true;
    }

    // Writes the pass record's part: an empty stage list, then the render states. Blend mode 0
    // sets neither blending nor an alpha test, even with M_ALPHA_TEST, because both are inside the
    // first condition.
    void Render(u32 pass, u32 materialFlags, const u32* term) {
        const u32 mode = term[W_COLOR_OP];
        const BlendRow& row = BLENDS[mode];
        List list;
        if (mode != 0) {
            list.Set(RS_ALPHABLENDENABLE, 1);
            list.Set(RS_SRCBLEND, row.src);
            list.Set(RS_DESTBLEND, row.dest);
            if (row.alphaTest || (materialFlags & M_ALPHA_TEST)) {
                list.Set(RS_ALPHATESTENABLE, 1);
                // `d` is how far from the transparent end a texel must be to pass. Mode 1 without
                // coverage keeps alpha >= 128. The modes in `below` count from the other end: mode
                // 2 keeps alpha <= 255 - 128 = 127, and mode 8 keeps alpha <= 254. With coverage,
                // mode 7 keeps alpha >= 192. In mode 5 `d` is 0, so every alpha passes.
                const u32 d = mode == 5 ? 0 : coverage ? 192 : (mode == 1 || mode == 2) ? 128 : 1;
                const bool below = mode == 2 || mode == 8 || mode == 12;
                list.Set(RS_ALPHAFUNC, below ? 4 : 7);
                list.Set(RS_ALPHAREF, below ? 255 - d : d);
            }
        }
        list.Set(RS_CULLMODE, (materialFlags & M_CULL_CCW) ? 3 : (materialFlags & M_CULL_CW) ? 2 : 1);
        // The first stencil flag found wins. With M_STENCIL_C only the comparison is set, so the
        // pass operation falls back to its default of 1; with no flag the operation is 3.
        if (materialFlags & M_STENCIL_A)
            list.Set(RS_STENCILPASS, 4);
        else if (materialFlags & M_STENCIL_B)
            list.Set(RS_STENCILPASS, 5);
        else if (materialFlags & M_STENCIL_C)
            list.Set(RS_STENCILFUNC, 2);
        else
            list.Set(RS_STENCILPASS, 3);
        // Later passes of a program whose stages end passes early lie over the first: each is
        // biased one whole step further toward the eye, as a wireframe pass is.
        if (pass > 0 && (materialFlags & M_DEPTH_BIAS)) list.Set(RS_ZBIAS, pass);
        if (term[W_FLAGS] & F_WIREFRAME) {
            list.Set(RS_FILLMODE, 2);
            list.Set(RS_ZBIAS, pass);
        }
        // ApplyLists reads one mask for each record, so this word must stand between the stage
        // lists and the render lists. The stage is never stage 0, because Compile refuses fewer
        // than two records; stage 0's default operation would not be disabled.
        data->Push(0);  // the pass record's stage: back to its defaults, which is disabled
        list.Write(data, 2, RenderDefault);
    }

    // Turns `r` records, the last of them the pass record, into the words ApplyPass and Report
    // read: four header words, five runs of `r` words (the L_ order), `r` stage lists, then the
    // render lists. With r = 3 the runs start at word 4 and the stage lists at 4 + 5 * 3 = 19.
    bool Build(u32 pass, const u32* recs, u32 r, u32 materialFlags) {
        const u32* term = recs + (r - 1) * DX8_PASS_RECORD_WORDS;
        if (term[W_COLOR_OP] >= BLEND_MODES) return Fail("blend mode %u is unknown.", term[W_COLOR_OP]);
        data->Push(term[W_COLOR_OP]);
        data->Push(term[W_PIXEL]);
        data->Push(term[W_VERTEX]);
        // Kept as an index, not a pointer: the pushes that follow can move the array.
        const u32 bitsAt = data->Count();
        data->Push(term[W_ARGS]);
        u32 texIndex[DX8_PASS_RECORDS_MAX], texFlags[DX8_PASS_RECORDS_MAX];
        bool transforms = false;
        for (u32 i = 0; i < r; ++i) {
            const u32* rec = recs + i * DX8_PASS_RECORD_WORDS;
            if (!TexIndex(rec, i, i + 1 < r, &texIndex[i]) || !TexFlags(rec, i + 1 < r, &texFlags[i])) return false;
            transforms |= texFlags[i] != TTF_NONE;
        }
        if (transforms) (*data)[bitsAt] |= DX8_PASS_HAS_TRANSFORMS;
        data->Append(texIndex, r);
        data->Append(texFlags, r);
        // The pass record has no stage: its texture, flags and transform read as none.
        for (u32 w : {u32(W_TEXTURE), u32(W_FLAGS), u32(W_TRANSFORM)})
            for (u32 i = 0; i < r; ++i)
                data->Push(i + 1 < r ? recs[i * DX8_PASS_RECORD_WORDS + w] : (w == W_FLAGS ? 0 : NONE));
        coverage = false;
        for (u32 i = 0; i + 1 < r; ++i)
            if (!Stage(i, recs + i * DX8_PASS_RECORD_WORDS, texIndex[i], texFlags[i])) return false;
        // After the stages, because the alpha reference needs the `coverage` they leave.
        Render(pass, materialFlags, term);
        return true;
    }
};

// Pass data layout.
constexpr u32 H_BLEND = 0, H_PIXEL = 1, H_VERTEX = 2, H_BITS = 3, H_WORDS = 4;
// The order of the runs Build writes after the header. ApplyPass uses L_COUNT to skip them and
// Report uses the rest to find them, so a change here must be made in Build as well.
enum : u32 { L_TEX_INDEX, L_TEX_FLAGS, L_TEXTURE, L_STAGE_FLAGS, L_TRANSFORM, L_COUNT };

// ---- Applying a pass ----

void SetStage(DxDevice* device, DxPassState* ps, u32 stage, u32 state, u32 value) {
    Check(device->device->SetTextureStageState(stage, state, value), __LINE__);
    // Held apart from stageValues because a vertex shader pass sets this state without having it
    // in its mask.
    if (state == TSS_TEXCOORDINDEX) ps->texIndex[stage] = value;
}

void SetRender(DxDevice* device, u32 state, u32 value) {
    Check(device->device->SetRenderState(state, value), __LINE__);
}

// A stage state back to its stage number under a vertex shader, unless it holds it already.
void OwnCoordinates(DxDevice* device, DxPassState* ps, u32 stage) {
    if (ps->texIndex[stage] != stage) SetStage(device, ps, stage, TSS_TEXCOORDINDEX, stage);
}

bool BindPixelProgram(DxDevice* device, DxPassState* ps, u32 programId, const Array<u32>** outMap);

// Applies the lists of `n` stages and the render states starting at `cursor`; `f`: a vertex shader
// makes the coordinates.
bool ApplyLists(DxDevice* device, DxPassState* ps, const u32* cursor, u32 n, bool f) {
    // Checked before anything is sent, so a refusal here leaves the device and its record as they
    // were.
    if (f && !(device->shad && (device->shad->capFlags & DX8_CAP_VERTEX_SHADERS))) return false;
    for (u32 i = 0; i < n; ++i) {
        const u32 mask = *cursor++;
        if (mask & TSS_INVALID) {
            LogPrintA(2, "Invalid bits 0x%08x in TSS mask 0x%08x", mask & TSS_INVALID, mask);
            return false;
        }
        const u32 old = ps->stageMask[i];
        // States the last list set and this one does not mention go back to their defaults; a list
        // tells only what differs from them.
        for (u32 bits = old & ~mask; bits; bits &= bits - 1) {
            const u32 state = u32(std::countr_zero(bits));
            SetStage(device, ps, i, state, StageDefault(i, state));
        }
        if (f) OwnCoordinates(device, ps, i);
        for (u32 bits = mask; bits; bits &= bits - 1) {
            const u32 state = u32(std::countr_zero(bits));
            u32 v = *cursor++;
            // The value has already been taken from the list, so skipping it keeps the cursor in
            // step. OwnCoordinates has set this state.
            if (f && state == TSS_TEXCOORDINDEX) continue;
            if (f && state == TSS_TEXTURETRANSFORMFLAGS) v &= TTF_PROJECTED_BIT;
            // A held value counts only if the last mask had the state. Otherwise stageValues may
            // still hold something from an older list, and the device is at the default.
            const u32 current = (old >> state) & 1 ? ps->stageValues[i][state] : StageDefault(i, state);
            if (current != v) SetStage(device, ps, i, state, v);
            ps->stageValues[i][state] = v;
        }
        // The stage now uses its own number, which is also the default, so dropping the bit keeps
        // the mask true to the device.
        ps->stageMask[i] = f ? mask & ~(1u << TSS_TEXCOORDINDEX) : mask;
    }
    if (f)
        for (u32 i = n; i < DX8_PASS_STAGES; ++i) {
            // A vertex shader pass also puts the coordinates of the stages past its list in order.
            // Other passes leave those stages as they are, with masks that still describe them for
            // the next longer list.
            OwnCoordinates(device, ps, i);
            ps->stageMask[i] &= ~(1u << TSS_TEXCOORDINDEX);
            if (ps->stageMask[i] & (1u << TSS_TEXTURETRANSFORMFLAGS)) {
                u32& v = ps->stageValues[i][TSS_TEXTURETRANSFORMFLAGS];
                if ((v & TTF_PROJECTED_BIT) != v) SetStage(device, ps, i, TSS_TEXTURETRANSFORMFLAGS, v &= TTF_PROJECTED_BIT);
            }
        }
    // Both masks are checked before any render state is sent, so a bad second word does not leave
    // the first half applied.
    const u32 masks[2] = {cursor[0], cursor[1]};
    cursor += 2;
    for (u32 h = 0; h < 2; ++h)
        if (masks[h] & RS_INVALID[h]) {
            LogPrintA(2, h ? "Invalid bits 0x%08x in RS1 mask 0x%08x" : "Invalid bits 0x%08x in RS0 mask 0x%08x",
                      masks[h] & RS_INVALID[h], masks[h]);
            return false;
        }
    for (u32 h = 0; h < 2; ++h) {
        const u32 old = ps->renderMask[h];
        for (u32 bits = old & ~masks[h]; bits; bits &= bits - 1) {
            const u32 state = 32 * h + u32(std::countr_zero(bits));
            SetRender(device, state, RenderDefault(state));
        }
    }
    for (u32 h = 0; h < 2; ++h) {
        const u32 old = ps->renderMask[h];
        for (u32 bits = masks[h]; bits; bits &= bits - 1) {
            const u32 bit = u32(std::countr_zero(bits)), state = 32 * h + bit;
            const u32 v = *cursor++;
            const u32 current = (old >> bit) & 1 ? ps->renderValues[state] : RenderDefault(state);
            if (current != v) SetRender(device, state, v);
            ps->renderValues[state] = v;
        }
        ps->renderMask[h] = masks[h];
    }
    return true;
}

// The fog colour depends on the blend mode and the scene's haze, so it is settled each time a pass
// is applied and not stored in its list. With haze off nothing is sent, and the remembered colour
// stays valid.
void ApplyHaze(DxDevice* device, DxPassState* ps, u32 blendMode) {
    if (!device->shad || !device->shad->hazeOn) return;
    const BlendRow& row = BLENDS[blendMode];
    const u32 colour = row.hazeOverride ? row.hazeColor : ps->hazeColor;
    if (ps->fogColorKnown && ps->fogColor == colour) return;
    SetRender(device, RS_FOGCOLOR, colour);
    ps->fogColor = colour;
    ps->fogColorKnown = true;
}

// Handle 0 means no pixel shader. The handle is compared only while pixelShaderKnown holds;
// deleting the bound shader clears it, as a new shader could get the same handle value.
void SetPixelShader(DxDevice* device, DxPassState* ps, DWORD handle) {
    if (ps->pixelShaderKnown && ps->pixelShader == handle) return;
    Check(device->device->SetPixelShader(handle), __LINE__);
    ps->pixelShader = handle;
    ps->pixelShaderKnown = true;
}

// Each step runs only if `bad` is still null, so the first failure is the one logged: fetch the
// code from the core, relocate it into tokens and a constant map, check the tokens, then create
// the shader.
bool MakePixelShader(DxDevice* device, u32 programId, DxPassPixelShader* out) {
    const GrDdiCallbacks* core = DxDdiGetCallbacks();
    const char* bad = nullptr;
    DxShadProgram program;
    Array<u32> tokens(64);
    std::string error;
    if (!core || !core->materialProgram0)
        bad = "no code";
    else
        program.byteCount = core->materialProgram0(programId, &program.bytes, &program.nameCount, &program.names);
    if (!bad && !DxShadAsmRelocate(program.byteCount, program.bytes, program.nameCount, program.names,
                                   GX_PS_11_VERSION, &tokens, &out->map))
        bad = "malformed code";
    if (!bad && !GxShaderValidatePs(tokens.Data(), tokens.Count(), &error)) bad = "refused by the checks";
    if (!bad && FAILED(device->device->CreatePixelShader(tokens.Data(), &out->handle))) bad = "refused by the device";
    if (!bad) return true;
    LogPrintA(2, "Pixel program %u cannot be drawn: %s.", programId, bad);
    return false;
}

bool BindPixelProgram(DxDevice* device, DxPassState* ps, u32 programId, const Array<u32>** outMap) {
    *outMap = nullptr;
    if (programId == NONE) {
        SetPixelShader(device, ps, 0);
        return true;
    }
    if (!(device->shad->capFlags & DX8_CAP_PIXEL_SHADERS)) return false;
    auto it = ps->pixelShaders.find(programId);
    if (it == ps->pixelShaders.end()) {
        DxPassPixelShader made;
        // A failure is not remembered, so the next attempt to bind this program tries to make it
        // again.
        if (!MakePixelShader(device, programId, &made)) return false;
        it = ps->pixelShaders.emplace(programId, std::move(made)).first;
        if (const GrDdiCallbacks* core = DxDdiGetCallbacks(); core && core->idMarkHeld)
            core->idMarkHeld(device->deviceIndex, GR_ID_MATERIAL_PROGRAM_0, programId);
    }
    SetPixelShader(device, ps, it->second.handle);
    *outMap = &it->second.map;
    return true;
}

bool ApplyPass(DxDevice* device, DxPassState* ps, const DxPassRow& row, u32 pass, bool f, const Array<u32>** outMap) {
    const u32* p = row.data.Data() + row.offset[pass];
    const u32 r = row.recordCount[pass];
    // A pass with a vertex program of its own is a vertex shader pass whatever the caller asked
    // for.
    if (p[H_VERTEX] != NONE) f = true;
    if (!ApplyLists(device, ps, p + H_WORDS + L_COUNT * r, r, f)) return false;
    ApplyHaze(device, ps, p[H_BLEND]);
    return BindPixelProgram(device, ps, p[H_PIXEL], outMap);
}

// A record count of 0 is what makes DxShadSetPass compile a pass again, and a pass count of 0
// means the row's last pass is not known.
void EmptyRow(DxPassRow* row) {
    row->passCount = 0;
    std::fill(std::begin(row->recordCount), std::end(row->recordCount), 0u);
    std::fill(std::begin(row->offset), std::end(row->offset), 0u);
    row->data.Truncate(0);
}

// Validation of the pass the device now holds: textures off its stages, dummies on bump stages
// where the adapter wants them.
HRESULT Validate(DxDevice* device, DxPassState* ps, const u32* recs, u32 r, DWORD* passes) {
    // Asks the device whether it can draw the states already applied. The stages are cleared
    // before and after, so no texture of an earlier draw affects the answer and the dummy is
    // unbound before it is released. One dummy serves all bump stages.
    IDirect3DDevice8* d = device->device;
    for (u32 s = 0; s < r; ++s) Check(d->SetTexture(s, nullptr), __LINE__);
    IDirect3DTexture8* dummy = nullptr;
    if (ps->compatFlags & DX8_COMPAT_BUMP_DUMMIES)
        for (u32 s = 0; s < r; ++s) {
            const u32* rec = recs + s * DX8_PASS_RECORD_WORDS;
            if (rec[W_COLOR_OP] != DX_STAGE_OP_BUMP && rec[W_ALPHA_OP] != DX_STAGE_OP_BUMP) continue;
            if (!dummy && FAILED(d->CreateTexture(DUMMY_EDGE, DUMMY_EDGE, DUMMY_LEVELS, 0, DUMMY_FORMAT,
                                                  D3DPOOL_MANAGED, &dummy)))
                break;
            Check(d->SetTexture(s, dummy), __LINE__);
        }
    *passes = 0;
    const HRESULT hr = d->ValidateDevice(passes);
    for (u32 s = 0; s < r; ++s) Check(d->SetTexture(s, nullptr), __LINE__);
    if (dummy) dummy->Release();
    return hr;
}

// Compiles one pass by trial: take up to `want` records from the core, build and apply them, and
// ask the device. If it refuses, or needs more than one rendering pass, the data is cut back and
// the core is asked for one record fewer. A refused pass of 4 records is retried with at most 3.
// At 2 records the trial ends without validation, so the loop always finishes.
bool Compile(DxDevice* device, DxPassState* ps, DxPassRow* row, u32 programId, u32 pass, bool f,
             const Array<u32>** outMap) {
    const GrDdiCallbacks* core = DxDdiGetCallbacks();
    if (!core || !core->stagePassRecords) return false;
    // One more than the stage limit for the pass record, and never under two: a stage and the pass
    // record.
    u32 want = std::min(ps->stageLimit + 1, DX8_PASS_RECORDS_MAX);
    want = std::max(want, 2u);
    const u32 start = row->data.Count();
    u32 recs[DX8_PASS_RECORDS_MAX * DX8_PASS_RECORD_WORDS];
    u32 last = 0;
    for (;;) {
        u32 capacities[DX8_PASSES_MAX] = {};
        // The core also gets the counts already settled for the other passes, so the passes must
        // be compiled in ascending order for it to know how far the earlier ones reached.
        std::copy(std::begin(row->recordCount), std::end(row->recordCount), capacities);
        capacities[pass] = want;
        u32 materialFlags = 0;
        if (!core->stagePassRecords(programId, pass, capacities, recs, &materialFlags, &last)) return false;
        const u32 got = capacities[pass];
        if (got < 2 || got > want) {
            LogPrintA(2, "Material program %u: pass %u came with %u records.", programId, pass, got);
            return false;
        }
        // Set before ApplyPass, which finds the new data through these two fields.
        row->recordCount[pass] = got;
        row->offset[pass] = start;
        Builder b{device, ps, programId, &row->data, false};
        if (!b.Build(pass, recs, got, materialFlags) || !ApplyPass(device, ps, *row, pass, f, outMap)) return false;
        if (got < 3) break;
        DWORD passes = 0;
        const HRESULT hr = Validate(device, ps, recs, got, &passes);
        if (hr == D3DERR_DEVICELOST) return false;
        if (SUCCEEDED(hr) && passes == 1) break;
        want = got - 1;
        row->data.Truncate(start);
    }
    // The pass count becomes known only here. Until then it stays 0, and DxShadSetPass goes on
    // compiling passes when asked for them.
    if (last) {
        row->passCount = pass + 1;
        row->data.Resize(row->data.Count(), row->data.Count());
        if (core->idMarkHeld) core->idMarkHeld(device->deviceIndex, GR_ID_STAGE_PROGRAM, programId);
    }
    return true;
}

// `lastPass` stays false while the row's pass count is still 0, which is how callers know to ask
// for another pass.
void Report(const DxPassRow& row, u32 pass, DxPassOut* out) {
    const u32* p = row.data.Data() + row.offset[pass];
    const u32 r = row.recordCount[pass];
    const u32* lists = p + H_WORDS;
    out->recordCount = r;
    std::copy_n(lists + L_TEX_INDEX * r, r, out->texIndex);
    std::copy_n(lists + L_TEX_FLAGS * r, r, out->texFlags);
    std::copy_n(lists + L_TEXTURE * r, r, out->textures);
    std::copy_n(lists + L_STAGE_FLAGS * r, r, out->stageFlags);
    std::copy_n(lists + L_TRANSFORM * r, r, out->transforms);
    out->hasTransforms = (p[H_BITS] & DX8_PASS_HAS_TRANSFORMS) != 0;
    out->passBits = p[H_BITS];
    out->vertexProgram = p[H_VERTEX];
    out->lastPass = pass + 1 == row.passCount;
}

}  // namespace

DxPassState* DxShadPasses(DxDevice* device) {
    ASSERT(device && device->shad);
    if (!device->shad->passes) {
        device->shad->passes = new DxPassState;
        // Each stage starts on its own coordinate set, matching StageDefault.
        for (u32 s = 0; s < DX8_PASS_STAGES; ++s) device->shad->passes->texIndex[s] = s;
    }
    return device->shad->passes;
}

void DxShadPassesDestroy(DxDevice* device) {
    if (!device->shad || !device->shad->passes) return;
    DxShadReleaseAllPixelShaders(device);
    delete device->shad->passes;
    device->shad->passes = nullptr;
}

void DxShadReleaseAllPixelShaders(DxDevice* device) {
    if (!device->shad || !device->shad->passes) return;
    DxPassState* ps = device->shad->passes;
    for (auto& [id, shader] : ps->pixelShaders)
        if (device->device && shader.handle) device->device->DeletePixelShader(shader.handle);
    ps->pixelShaders.clear();
    // Whatever was bound is gone, so the next pass sends its shader even if the handle value
    // matches.
    ps->pixelShaderKnown = false;
}

// Call when the Direct3D device was just made or reset. It sends no stage or render state; empty
// masks record that all of them are at their defaults. Compiled rows and pixel shaders are kept.
// The fog colour is marked unknown, so the next hazed pass sends it.
void DxShadResetState(DxDevice* device) {
    DxPassState* ps = DxShadPasses(device);
    std::memset(ps->stageMask, 0, sizeof ps->stageMask);
    std::memset(ps->stageValues, 0, sizeof ps->stageValues);
    std::memset(ps->renderMask, 0, sizeof ps->renderMask);
    std::memset(ps->renderValues, 0, sizeof ps->renderValues);
    for (u32 s = 0; s < DX8_PASS_STAGES; ++s) ps->texIndex[s] = s;
    ps->pixelShader = 0;
    ps->pixelShaderKnown = true;
    ps->fogColorKnown = false;
    if (ps->rows.empty()) ps->rows.reserve(DX8_PASS_ROWS_RESERVE);
    Array<float>& constants = device->shad->constants;
    // Keeps the constants already there and fills up with zeros to exactly four floats for each
    // register.
    constants.Truncate(std::min(constants.Count(), 4 * DX8_VS_REGISTERS));
    while (constants.Count() < 4 * DX8_VS_REGISTERS) constants.Push(0.0f);
    DxShadWriteFixedConstants(device);
}

void DxShadApplyDefaults(DxDevice* device) {
    DxPassState* ps = DxShadPasses(device);
    // One stage selecting its first argument for colour and alpha, blended as the overlay draws.
    const u32 list[] = {
        (1u << TSS_COLOROP) | (1u << TSS_COLORARG1) | (1u << TSS_COLORARG2) | (1u << TSS_ALPHAOP) | (1u << TSS_ALPHAARG1),
        2, 4, 0, 2, 4,
        (1u << RS_SRCBLEND) | (1u << RS_DESTBLEND) | (1u << RS_ALPHABLENDENABLE), 0,
        1, 6, 5,
    };
    ApplyLists(device, ps, list, 1, false);
    SetPixelShader(device, ps, 0);
}

void DxShadSetPlainStates(DxDevice* device) {
    DxPassState* ps = DxShadPasses(device);
    // Texture modulated by the vertex colour, alpha blended; only what differs from the defaults is
    // listed, so every other stage and render state a pass left goes back to its default.
    const u32 list[] = {
        (1u << TSS_COLORARG2) | (1u << TSS_ALPHAOP), 0, 4, 0, 0, 0, 0, 0, 0,
        (1u << RS_SRCBLEND) | (1u << RS_DESTBLEND) | (1u << RS_ALPHABLENDENABLE), 0, 5, 6, 1,
    };
    // The list must carry one mask for each of DX8_PASS_STAGES stages: the first with its values 0
    // and 4, then the zero masks of the other stages. The render values 5, 6 and 1 belong to
    // source blend, destination blend and blend enable, in ascending state order.
    ApplyLists(device, ps, list, DX8_PASS_STAGES, false);
    SetPixelShader(device, ps, 0);
}

// Makes the device hold one pass of a material and reports what the draw needs from it. A pass is
// compiled on first use and otherwise replayed from its row. False means nothing should be drawn,
// with `out` empty if the pass number was within DX8_PASSES_MAX.
bool DxShadSetPass(DxDevice* device, u32 materialId, u32 pass, bool vertexShaderPass, DxPassOut* out) {
    ASSERT(device && device->device && out);
    DxPassState* ps = DxShadPasses(device);
    if (pass >= DX8_PASSES_MAX) return false;
    // Growing the table can move the rows, so the reference is taken afterwards.
    if (ps->rows.size() <= materialId) ps->rows.resize(size_t{materialId} + 1);
    DxPassRow& row = ps->rows[materialId];
    *out = DxPassOut{};
    // Past the compiled passes: nothing to draw, and nothing wrong with the ones there.
    if (row.passCount != 0 && pass >= row.passCount) return false;
    const bool ok = row.recordCount[pass] == 0
                        ? Compile(device, ps, &row, materialId, pass, vertexShaderPass, &out->pixelMap)
                        : ApplyPass(device, ps, row, pass, vertexShaderPass, &out->pixelMap);
    if (!ok) {
        // The whole row goes, including passes that compiled, so the next request starts over with
        // clean offsets.
        EmptyRow(&row);
        *out = DxPassOut{};
        return false;
    }
    Report(row, pass, out);
    return true;
}

void DxShadReleasePasses(DxDevice* device, u32 programId) {
    if (!device || !device->shad || !device->shad->passes) return;
    DxPassState* ps = device->shad->passes;
    // The row is emptied, not erased, because program ids are positions in the table.
    if (programId < ps->rows.size()) EmptyRow(&ps->rows[programId]);
}

void DxShadReleasePixelShader(DxDevice* device, u32 programId) {
    if (!device || !device->shad || !device->shad->passes) return;
    DxPassState* ps = device->shad->passes;
    const auto it = ps->pixelShaders.find(programId);
    if (it == ps->pixelShaders.end()) return;
    if (device->device && it->second.handle) device->device->DeletePixelShader(it->second.handle);
    // Otherwise a new shader given the same handle value would be taken as already bound.
    if (ps->pixelShader == it->second.handle) ps->pixelShaderKnown = false;
    ps->pixelShaders.erase(it);
}

u32 DxCmdValidateTechnique(DxDevice* device, const void* record) {
    if (GrCmdSize(record) < GR_CMD_SIZE_VALIDATE_MATERIAL) EdErrorAssert("", "DxShad", __LINE__);
    if (!device || !device->device) return 4;
    if (device->lost) return 2;
    const u32 programId = GrCmdGetU32(record, GR_CMD_HEADER_SIZE);
    DxPassState* ps = DxShadPasses(device);
    if (ps->rows.size() <= programId) ps->rows.resize(size_t{programId} + 1);
    // A known pass count means every pass up to the last has compiled, so there is nothing to try.
    if (ps->rows[programId].passCount != 0) return 0;
    // Passes are tried in order until one reports itself the last. A program that never does fails
    // at DX8_PASSES_MAX, where DxShadSetPass returns false. What compiles stays in the row, so the
    // first draw need not compile it again.
    for (u32 pass = 0;; ++pass) {
        DxPassOut out;
        if (!DxShadSetPass(device, programId, pass, false, &out)) return 7;
        if (out.lastPass) return 0;
    }
}
