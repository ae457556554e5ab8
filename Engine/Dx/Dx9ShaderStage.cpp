// The fixed-function technique: the core's stage records of each pass turned into state blocks and
// generated-shader inputs, with one stage fewer each time the device cannot draw what was asked.
// Records come from material files, so a record the tables cannot take fails its pass (and is
// logged), never a check.
#include <bit>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Dx9State.h"
#include "Engine/Dx/Dx9Technique.h"
#include "Engine/Dx/DxStageOps.h"
#include "Engine/Gr/GrDdi.h"

namespace IDx9 {

namespace {

// Turns the stage records of a material program into one flat array of words and later replays it
// on the device. The constructor encodes pass after pass; a pass that cannot be encoded is fetched
// again with one record fewer. A pass is stored as blend mode, pass flags and key flag, then n
// descriptors, n texture slots and n transforms, then a stage and a sampler block per record, then
// the render block. BeginPass and PassInputs find the parts by this same arithmetic, so writer and
// readers must change together. Once built, the array stays put, so pointers into it last as long
// as the object.
constexpr u32 NONE = 0xFFFFFFFF;
constexpr u32 SETTING_FILTERING = 12;

// Record words.
enum : u32 { W_FLAGS_A, W_COLOR_OP, W_ALPHA_OP, W_FLAGS_B, W_SLOT, W_SOURCE, W_TRANSFORM, W_PIXEL, W_VERTEX };

// Flags B.
constexpr u32 B_LIT = 0x60;
constexpr u32 B_CLAMP_U = 0x80;
constexpr u32 B_CLAMP_V = 0x100;
constexpr u32 B_PROJECTED = 0x1000;
constexpr u32 B_ANISOTROPIC = 0x2000;
constexpr u32 B_BIAS_UP = 0x4000;
constexpr u32 B_BIAS_DOWN = 0x8000;
constexpr u32 B_MIP_POINT = 0x10000;
constexpr u32 B_MIP_LINEAR = 0x20000;
constexpr u32 B_ALPHA_REF = 0x40000;
constexpr u32 B_KEEP_DEPTH_TEST = 0x80000;
constexpr u32 B_WIREFRAME = 0x400000;
constexpr u32 B_BUMP = 0x800000;
constexpr u32 B_TRANSFORM_3D = 0x1000000;
// Flags A.
constexpr u32 A_LIT = 0x30;

constexpr u32 OP_BUMP = DX_STAGE_OP_BUMP;
constexpr u32 OP_KEEP_ALPHA = DX_STAGE_OP_KEEP_ALPHA;
constexpr u32 COMPAT_NO_BUMP = 0x400;

// D3DBLEND numbers.
constexpr u32 ZERO = 1, ONE = 2, SRCCOLOR = 3, INVSRCCOLOR = 4, SRCALPHA = 5, INVSRCALPHA = 6, DESTCOLOR = 9;
constexpr u32 HAZE = 0x1;  // stands for the device's haze colour in the fog column
constexpr u32 BLACK = 0, WHITE = 0xFFFFFFFF, GREY = 0xFF7F7F7F;
struct BlendRow {
    u32 src, dest;
    u32 alphaTest;  // 0 none, 1 greater-equal, 2 inverted
    u32 fog;
};
// The row number is the blend mode. The fog colour suits the blend: where the source is simply
// added, black fog adds nothing; DESTCOLOR, ZERO multiplies the target by white and leaves it as
// it was; DESTCOLOR, SRCCOLOR gives twice the product, so 127/255 grey leaves it almost unchanged.
// Row 0 has no factors because mode 0 leaves blending off.
constexpr BlendRow BLENDS[DX9_TABLE_ROWS] = {
    {0, 0, 0, HAZE},
    {ONE, ZERO, 1, HAZE},
    {ONE, ZERO, 2, HAZE},
    {ONE, ONE, 0, BLACK},
    {SRCALPHA, ONE, 1, BLACK},
    {ONE, SRCALPHA, 1, BLACK},
    {ONE, INVSRCCOLOR, 0, BLACK},
    {SRCALPHA, INVSRCALPHA, 1, HAZE},
    {INVSRCALPHA, SRCALPHA, 2, HAZE},
    {SRCCOLOR, INVSRCCOLOR, 0, BLACK},
    {INVSRCCOLOR, SRCCOLOR, 0, WHITE},
    {ONE, INVSRCALPHA, 0, BLACK},
    {INVSRCALPHA, ONE, 1, BLACK},
    {DESTCOLOR, ZERO, 0, WHITE},
    {DESTCOLOR, SRCCOLOR, 0, GREY},
    {ZERO, INVSRCCOLOR, 0, BLACK},
    {ZERO, ONE, 0, HAZE},
    {ONE, ZERO, 1, HAZE},
    {ONE, ZERO, 1, HAZE},
    {SRCALPHA, ONE, 1, BLACK},
    {ONE, SRCALPHA, 1, BLACK},
    {SRCALPHA, INVSRCALPHA, 1, HAZE},
    {INVSRCALPHA, SRCALPHA, 1, HAZE},
    {ZERO, ZERO, 0, HAZE},
};

// Generated coordinate sources as the vertex shader's key writes them.
constexpr u32 GENERATED[3] = {44, 43, 8232};

// A block under construction: states set with their values; defaults are dropped on writing.
struct Block {
    // Bit s tells whether values[s] was set. Sampler and stage states lie below 32 and use the
    // first word only.
    u32 mask[2] = {};
    u32 values[DX9_RENDER_STATES] = {};
    void Set(u32 state, u32 value) {
        mask[state >> 5] |= 1u << (state & 31);
        values[state] = value;
    }
};

// Works in two rounds because the masks must stand before the values, and a mask is known only
// once the defaults are dropped. Stage 0 set to COLOROP 4, COLORARG1 2, COLORARG2 0 has defaults
// 4, 2, 1, so only the last survives and the block is the two words 8, 0.
template <class Default>
void WriteBlock(std::vector<u32>* out, const Block& b, u32 halves, Default deflt) {
    u32 masks[2] = {};
    for (u32 h = 0; h < halves; ++h)
        for (u32 bits = b.mask[h]; bits; bits &= bits - 1) {
            const u32 state = 32 * h + static_cast<u32>(std::countr_zero(bits));
            // bits & (0u - bits) isolates the lowest set bit, the one countr_zero has just
            // numbered.
            if (b.values[state] != deflt(state)) masks[h] |= bits & (0u - bits);
        }
    for (u32 h = 0; h < halves; ++h) out->push_back(masks[h]);
    for (u32 h = 0; h < halves; ++h)
        for (u32 bits = masks[h]; bits; bits &= bits - 1)
            out->push_back(b.values[32 * h + static_cast<u32>(std::countr_zero(bits))]);
}

// Direct3D takes float states as their raw bits in a 32-bit word: 0.5f is sent as 0x3F000000.
u32 F32(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A block carries no length of its own; it follows from the masks, one value for each set bit.
u32 BlockWords(const u32* block, u32 halves) {
    u32 n = halves;
    for (u32 h = 0; h < halves; ++h) n += static_cast<u32>(std::popcount(block[h]));
    return n;
}

}  // namespace

// The base constructor has already entered the object in the device's table. It stays there even
// without passes, so later requests find it instead of building again.
Dx9ShaderStage::Dx9ShaderStage(Dx9Device* dev, u32 id) : Dx9Technique(dev, id) {
    data.reserve(DX9_PASS_DATA_GROWTH);
    const GrDdiCallbacks* cb = Dx9DdiGetCallbacks();
    if (cb && cb->deviceGetSetting) cb->deviceGetSetting(dev->deviceIndex, SETTING_FILTERING, &setting12);
    // A program that never reports its last pass ends with no passes.
    for (u32 p = 0; p < DX9_MAX_PASSES && passCount == 0; ++p)
        if (!BuildPass(p)) break;
    // Only the pass reported as last sets passCount, so a failure in pass 2 discards passes 0 and
    // 1 as well. Data is left here only if an earlier pass was encoded.
    if (passCount == 0) {
        if (data.size() > 0) LogPrintA(2, "Material program %u has no drawable last pass.", programId);
        data.clear();
    }
    Dx9MarkTechniqueHeld(dev, id);
}

bool Dx9ShaderStage::BuildPass(u32 pass) {
    if (pass >= DX9_MAX_PASSES || stageCount[pass] != 0)
        EdErrorAssert("stage pass built twice", __FILE_NAME__, __LINE__);
    const GrDdiCallbacks* cb = Dx9DdiGetCallbacks();
    if (!cb || !cb->stagePassRecords) return false;
    // An index rather than a pointer, since the array may move while it grows.
    const u32 start = static_cast<u32>(data.size());
    // One record more than the device has stages, for the terminating record: 4 texture stages ask
    // for 5 records, unless DX9_MAX_RECORDS is lower.
    u32 want = device->adapter.textureStages + 1 < DX9_MAX_RECORDS ? device->adapter.textureStages + 1
                                                                   : DX9_MAX_RECORDS;
    u32 records[DX9_MAX_RECORDS * DX9_STAGE_WORDS];
    while (want >= 2) {
        u32 flags = 0, last = 0;
        // The entry works both ways: it goes in as the largest count wanted and is read back as
        // the count delivered.
        stageCount[pass] = want;
        if (!cb->stagePassRecords(programId, pass, stageCount, records, &flags, &last)) break;
        const u32 got = stageCount[pass];
        if (got < 2 || got > want) {
            LogPrintA(2, "Material program %u: pass %u came with %u records.", programId, pass, got);
            break;
        }
        offset[pass] = start;
        if (EncodePass(pass, got, records, flags) && got - 1 <= device->adapter.textureStages) {
            if (last) {
                passCount = pass + 1;
                data.shrink_to_fit();
            }
            return true;
        }
        // The half-written words must go before the next try, or the pass would start with them.
        // If 5 records failed, 4 are asked for next; the loop gives up below 2, which is one stage
        // and the terminator.
        data.resize(start);
        want = got - 1;
    }
    stageCount[pass] = 0;
    offset[pass] = 0;
    data.resize(start);
    return false;
}

// The last of the n records is the terminator: its colour-operation word holds the blend mode and
// its flags feed the render states. A false return leaves partial words behind, which BuildPass
// cuts off.
bool Dx9ShaderStage::EncodePass(u32 pass, u32 n, const u32* recs, u32 programFlags) {
    if (n < 2 || n > DX9_MAX_RECORDS)
        EdErrorAssert("stage record count out of range", __FILE_NAME__, __LINE__);
    const u32* term = recs + (n - 1) * DX9_STAGE_WORDS;
    const u32 blend = term[W_COLOR_OP];
    if (blend >= DX9_TABLE_ROWS) {
        LogPrintA(2, "Material program %u: blend mode %u is unknown.", programId, blend);
        return false;
    }
    if (term[W_PIXEL] != NONE || term[W_VERTEX] != NONE) {
        LogPrintA(2, "Material program %u: a stage pass cannot name programs.", programId);
        return false;
    }
    data.push_back(blend);
    u32 passFlags = pass > 0 && (programFlags & 0x44000000) ? DX9_PASS_LESSEQUAL : 0;
    if (programFlags & 0x1800020)
        passFlags |= DX9_PASS_NO_COLOR;
    else if (programFlags & 0x40)
        passFlags |= DX9_PASS_ALPHA_ONLY;
    // Remembered as a position because push_back can move the array. The two words are filled in
    // later, once the loops below have gathered their flags.
    const size_t flagsAt = data.size();
    data.push_back(0);
    data.push_back(0);
    u32 keyFlags = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32* r = recs + i * DX9_STAGE_WORDS;
        const u32 b = r[W_FLAGS_B];
        if ((b & B_LIT) || (r[W_FLAGS_A] & A_LIT)) keyFlags = 1;
        u32 desc = NONE;
        if (r[W_SLOT] != NONE) {
            const i32 source = static_cast<i32>(r[W_SOURCE]);
            const bool generated = source < 0;
            if (generated && source < -3) {
                LogPrintA(2, "Material program %u: coordinate source %d is unknown.", programId, source);
                return false;
            }
            // Sources -1, -2 and -3 pick entries 0, 1 and 2. Source -2 with projection, a 3-D
            // transform and a transform slot gives 43 + 0x100 + 0x10000 = 0x1012B.
            desc = generated ? GENERATED[-source - 1] : static_cast<u32>(source);
            if (b & B_PROJECTED) {
                if (!(b & B_TRANSFORM_3D) || !generated) {
                    LogPrintA(2,
                              "Material program %u: projected coordinates need a generated source and a 3-D "
                              "transform.",
                              programId);
                    return false;
                }
                desc += 0x100;
            }
            if (r[W_TRANSFORM] != NONE)
                desc += (b & B_TRANSFORM_3D) ? 0x10000 : 0x8000;
            else if (generated)
                desc += 0x200;
            // One textured record with this bit is enough to cancel the less-equal flag for the
            // whole pass.
            if (b & B_KEEP_DEPTH_TEST) passFlags &= ~DX9_PASS_LESSEQUAL;
        }
        data.push_back(desc);
    }
    data[flagsAt + 1] = keyFlags;
    for (u32 i = 0; i < n; ++i) data.push_back(recs[i * DX9_STAGE_WORDS + W_SLOT]);
    // The terminating record has no stage of its own, whatever its transform word holds.
    for (u32 i = 0; i + 1 < n; ++i) {
        const u32* r = recs + i * DX9_STAGE_WORDS;
        const bool bump = (r[W_FLAGS_B] & B_BUMP) != 0;
        if (bump) passFlags |= DX9_PASS_BUMP;
        if (r[W_TRANSFORM] != NONE) passFlags |= DX9_PASS_TRANSFORMS;
        data.push_back(r[W_TRANSFORM] == NONE ? NONE : r[W_TRANSFORM] + (bump ? 0x100 : 0));
    }
    // This filler keeps the transform part n words long; with n = 3 the first block then starts at
    // word 3 + 3 * 3 = 12, where BeginPass looks for it.
    data.push_back(NONE);
    bool alphaRef = false;
    for (u32 i = 0; i + 1 < n; ++i)
        if (!EncodeStage(i, recs + i * DX9_STAGE_WORDS, &alphaRef)) return false;
    // Comes after the stages because the alpha reference depends on the flag they leave in
    // alphaRef.
    EncodeRenderStates(term, programFlags, alphaRef);
    data[flagsAt] = passFlags;
    return true;
}

bool Dx9ShaderStage::EncodeStage(u32 stage, const u32* r, bool* alphaRef) {
    const u32 a = r[W_FLAGS_A], b = r[W_FLAGS_B];
    const u32 colorOp = r[W_COLOR_OP], alphaOp = r[W_ALPHA_OP];
    if (colorOp >= DX_STAGE_OP_COUNT || alphaOp >= DX_STAGE_OP_COUNT) {
        LogPrintA(2, "Material program %u: stage operation %u/%u is unknown.", programId, colorOp, alphaOp);
        return false;
    }
    const bool bumpOp = colorOp == OP_BUMP || alphaOp == OP_BUMP;
    // Not logged: this is a limit of the device, and BuildPass answers it by asking for fewer
    // records.
    if (bumpOp && (device->adapter.compatFlags & COMPAT_NO_BUMP)) return false;
    Block st;
    // Translates one channel's operation into an operation and two arguments and stores them under
    // the given states. Any result but Ok fails the stage, and with it this attempt at the pass.
    auto channel = [&](u32 op, const DxStageArgBits& bits, u32 opState, u32 arg1State, u32 arg2State) {
        u32 v[3];
        const DxStageChannelResult res = DxStageChannel(a, op, stage, bits, v);
        if (res == DxStageChannelResult::FirstStageReadsCurrent)
            LogPrintA(2, "Material program %u: the first stage cannot read the current colour.", programId);
        if (res != DxStageChannelResult::Ok) return false;
        st.Set(opState, v[0]);
        st.Set(arg1State, v[1]);
        st.Set(arg2State, v[2]);
        return true;
    };
    if (!channel(colorOp, DX_STAGE_COLOR_ARGS, DX9_TSS_COLOROP, DX9_TSS_COLORARG1, DX9_TSS_COLORARG2)) return false;
    // Selecting argument 2 passes the incoming alpha on, because ALPHAARG2 is left at its default,
    // the current value. alphaRef is not touched either, so the last stage with an alpha operation
    // of its own decides it.
    if (alphaOp == OP_KEEP_ALPHA) {
        st.Set(DX9_TSS_ALPHAOP, DX_TOP_SELECTARG2);
    } else {
        if (!channel(alphaOp, DX_STAGE_ALPHA_ARGS, DX9_TSS_ALPHAOP, DX9_TSS_ALPHAARG1, DX9_TSS_ALPHAARG2))
            return false;
        *alphaRef = (b & B_ALPHA_REF) != 0;
    }
    Block sm;
    sm.Set(DX9_SAMP_MAGFILTER, 2);
    // Anisotropic filtering needs a request, by record or setting, and the capability bit; a bump
    // stage stays with linear.
    const bool aniso = ((b & B_ANISOTROPIC) || setting12 == 1) &&
                       (device->adapter.capFlags & DX9_CAP_ANISOTROPIC) && !bumpOp;
    sm.Set(DX9_SAMP_MINFILTER, aniso ? 3 : 2);
    if (aniso) sm.Set(DX9_SAMP_MAXANISOTROPY, 4);
    // The record's point-mip bit overrules all three reasons for linear mips.
    const bool linearMip = (device->trilinear || (b & B_MIP_LINEAR) || setting12 == 1) && !(b & B_MIP_POINT);
    sm.Set(DX9_SAMP_MIPFILTER, linearMip ? 2 : 1);
    // If both bias bits are set, the downward one wins.
    if (b & B_BIAS_DOWN)
        sm.Set(DX9_SAMP_MIPMAPLODBIAS, F32(-0.5f));
    else if (b & B_BIAS_UP)
        sm.Set(DX9_SAMP_MIPMAPLODBIAS, F32(0.5f));
    if (r[W_SLOT] != NONE) {
        if (b & B_PROJECTED) st.Set(DX9_TSS_TEXTURETRANSFORMFLAGS, 0x100);
        if (b & B_CLAMP_U) sm.Set(DX9_SAMP_ADDRESSU, 3);
        if (b & B_CLAMP_V) sm.Set(DX9_SAMP_ADDRESSV, 3);
    }
    // The stage block goes before the sampler block, the order in which BeginPass consumes them.
    WriteBlock(&data, st, 1, [stage](u32 s) { return Dx9StageStateDefault(stage, s); });
    WriteBlock(&data, sm, 1, Dx9SamplerStateDefault);
    return true;
}

void Dx9ShaderStage::EncodeRenderStates(const u32* term, u32 programFlags, bool alphaRef) {
    const u32 mode = term[W_COLOR_OP];
    const BlendRow& row = BLENDS[mode];
    Block rs;
    // Mode 0 sets none of these states, so applying the block returns blending and alpha test to
    // their off defaults.
    if (mode != 0) {
        rs.Set(DX9_RS_ALPHABLENDENABLE, 1);
        rs.Set(DX9_RS_SRCBLEND, row.src);
        rs.Set(DX9_RS_DESTBLEND, row.dest);
        if (row.alphaTest) {
            rs.Set(DX9_RS_ALPHATESTENABLE, 1);
            // Mode 5 gets reference 0, which lets every alpha through. An inverted test mirrors
            // the reference: mode 2 without alphaRef has c = 128 and passes alpha up to 255 - 128
            // = 127, with alphaRef up to 63.
            const u32 c = mode == 5 ? 0 : alphaRef ? 192 : (mode == 1 || mode == 2) ? 128 : 1;
            const bool inverted = row.alphaTest == 2;
            rs.Set(DX9_RS_ALPHAFUNC, inverted ? 4 : 7);
            rs.Set(DX9_RS_ALPHAREF, inverted ? 255 - c : c);
        }
    }
    // Bit 0x4 wins over 0x8. Its value 3 is the default, so WriteBlock leaves it out.
    rs.Set(DX9_RS_CULLMODE, (programFlags & 0x4) ? 3 : (programFlags & 0x8) ? 2 : 1);
    if (programFlags & 0x800000)
        rs.Set(DX9_RS_STENCILPASS, 4);
    else if (programFlags & 0x1000000)
        rs.Set(DX9_RS_STENCILPASS, 5);
    else if (programFlags & 0x2000000)
        rs.Set(DX9_RS_STENCILFUNC, 2);
    else
        rs.Set(DX9_RS_STENCILPASS, 3);
    if (term[W_FLAGS_B] & B_WIREFRAME) rs.Set(DX9_RS_FILLMODE, 2);
    // The terminating record's stage and sampler: empty, so that stage goes back to disabled.
    data.push_back(0);
    data.push_back(0);
    WriteBlock(&data, rs, 2, Dx9RenderStateDefault);
}

// Replays a stored pass and fills out with pointers into data; the textures and transforms
// themselves are not set here, only handed over.
bool Dx9ShaderStage::BeginPass(u32 pass, Dx9PassSetup* out) {
    if (pass >= passCount) EdErrorAssert("stage pass out of range", __FILE_NAME__, __LINE__);
    const u32 n = stageCount[pass];
    const u32* p = data.data() + offset[pass];
    const u32 blend = p[0];
    out->pixelMap = nullptr;
    out->activeStages = n - 1;
    out->stageCount = n - 1;
    out->passFlags = p[1];
    out->descriptors = p + 3;
    out->textureSlots = p + 3 + n;
    out->transforms = p + 3 + 2 * n;
    Dx9SetFogColor(device, blend);
    const u32* block = p + 3 + 3 * n;
    // Runs over all n records. The terminator's two empty blocks put stage n - 1 back to its
    // default, disabled, which ends the Direct3D stage chain. That needs n >= 2, as the default of
    // stage 0 is not disabled.
    for (u32 s = 0; s < n; ++s) {
        block = Dx9ApplyStageStates(device, s, 1 + static_cast<u32>(std::popcount(block[0])), block);
        block = Dx9ApplySamplerStates(device, s, 1 + static_cast<u32>(std::popcount(block[0])), block);
    }
    Dx9ApplyRenderStates(device, BlockWords(block, 2), block);
    // A bound pixel shader would override the texture stages just set.
    if (device->pixelShader) {
        device->pixelShader = nullptr;
        if (const HRESULT hr = device->device->SetPixelShader(nullptr); FAILED(hr))
            Dx9ReportFailed(hr, __FILE_NAME__, __LINE__);
    }
    return true;
}

// Reads the stored pass without touching the device. The count leaves out the terminator, although
// a descriptor is stored for it too.
void Dx9ShaderStage::PassInputs(u32 pass, u32* program, u32* keyFlags, u32* count,
                                const u32** descriptors) const {
    if (pass >= passCount) EdErrorAssert("stage pass out of range", __FILE_NAME__, __LINE__);
    const u32* p = data.data() + offset[pass];
    *program = DX9_PROGRAM_NONE;
    *keyFlags = p[2];
    *count = stageCount[pass] - 1;
    *descriptors = p + 3;
}

Dx9ShaderStage* Dx9ShaderStageCreate(Dx9Device* device, u32 programId) {
    return new Dx9ShaderStage(device, programId);
}

void Dx9SetFogColor(Dx9Device* device, u32 blendMode) {
    if (blendMode >= DX9_TABLE_ROWS) EdErrorAssert("blend mode out of range", __FILE_NAME__, __LINE__);
    if (!device->hazeOn) return;
    const u32 fog = BLENDS[blendMode].fog;
    // 1 can serve as the marker because the column's other values are 0, 0xFF7F7F7F and
    // 0xFFFFFFFF.
    const u32 colour = fog == HAZE ? device->hazeColorWord : fog;
    // The fog colour has its own cached copy on the device object, apart from the render-state
    // cache, so passes with the same colour send nothing.
    if (colour == device->fogColor) return;
    if (const HRESULT hr = device->device->SetRenderState(DX9_RS_FOGCOLOR, colour); FAILED(hr))
        Dx9ReportFailed(hr, __FILE_NAME__, __LINE__);
    device->fogColor = colour;
}

}  // namespace IDx9
