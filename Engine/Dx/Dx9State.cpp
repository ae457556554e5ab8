// The state caches and the application of blocks through them.
#include "Engine/Dx/Dx9State.h"

#include <bit>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx9Shader.h"

namespace IDx9 {

namespace {

// Keeps a copy of what the Direct3D device holds and sends only the differences. A set mask bit
// means the device holds the cached value; a clear bit means it holds the default from the tables
// here. Applying a block first returns the states it leaves out to their defaults, then sends the
// values that differ, and finally takes over the block's mask. All this rests on Dx9ResetStates
// having put the defaults on the device first, and on states in these caches not being changed
// behind their back.
constexpr u32 N = DX9_NO_DEFAULT;

constexpr u32 RENDER_DEFAULTS[DX9_RENDER_STATES] = {
    N, N, N, N, N, N, N, N, 3, N, N, N, N, N, N, 0,  // 8 FILLMODE, 15 ALPHATESTENABLE
    N, N, N, 2, 1, N, 3, N, 0, 8, N, 0, N, N, N, N,  // 19-20 blends, 22 CULLMODE, 24-25 alpha test, 27
    N, N, 0, N, N, N, N, N, N, N, N, N, N, N, N, N,  // 34 FOGCOLOR
    N, N, N, N, N, N, N, 1, 8, N, N, N, N, N, N, N,  // 55 STENCILPASS, 56 STENCILFUNC
};

// Wrapped addressing, point filtering, no mip filter, no bias and an anisotropy of 1.
constexpr u32 SAMPLER_DEFAULTS[DX9_UNIT_STATES] = {
    N, 1, 1, N, N, 1, 1, 0, 0, N, 1, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
};

// Stage 0 modulates texture by current colour and selects texture alpha; later stages are off.
// TEXCOORDINDEX of a later stage defaults to the stage number (filled in by the lookup).
constexpr u32 STAGE0_DEFAULTS[DX9_UNIT_STATES] = {
    N, 4, 2, 1, 2, 2, 1, 0, 0, 0, 0, 0, N, N, N, N, N, N, N, N, N, N, N, N, 0, N, N, N, N, N, N, N,
};
// Operation 1 is Direct3D's disable. An empty block on a later stage therefore switches it off and
// ends the stage chain there.
constexpr u32 STAGEN_DEFAULTS[DX9_UNIT_STATES] = {
    N, 1, 2, 1, 1, 2, 1, 0, 0, 0, 0, N, N, N, N, N, N, N, N, N, N, N, N, N, 0, N, N, N, N, N, N, N,
};

void Check(HRESULT hr, i32 line) {
    if (FAILED(hr)) Dx9ReportFailed(hr, __FILE_NAME__, line);
}

// A state the previous block set must come back to a default; one without is a broken block.
u32 Required(u32 value, u32 state) {
    if (value == DX9_NO_DEFAULT) {
        LogPrintA(2, "index %u", state);
        EdErrorAssert("state has no default to return to", __FILE_NAME__, __LINE__);
    }
    return value;
}

// A wrong length would make the reader take values for masks from the next block on. A mask with
// three bits needs four words.
void CheckUnitWords(u32 words, const u32* block) {
    if (words < 1 || words != 1 + static_cast<u32>(std::popcount(block[0])))
        EdErrorAssert("state block length does not match its mask", __FILE_NAME__, __LINE__);
}

void CheckUnit(u32 unit) {
    if (unit >= DX9_CACHED_UNITS) EdErrorAssert("state unit out of range", __FILE_NAME__, __LINE__);
}

// One unit (sampler or stage): drop what the new mask leaves out, then set what differs.
template <class Default, class Send>
const u32* ApplyUnit(u32* mask, u32* values, u32 words, const u32* block, Default deflt, Send send) {
    CheckUnitWords(words, block);
    const u32 next = block[0];
    // With states 1 and 3 held and 3 and 4 in the new block, only state 1 is dropped here and gets
    // its default.
    for (u32 drop = *mask & ~next; drop; drop &= drop - 1) {
        const u32 state = static_cast<u32>(std::countr_zero(drop));
        send(state, Required(deflt(state), state));
    }
    const u32* v = block + 1;
    for (u32 bits = next; bits; bits &= bits - 1) {
        const u32 state = static_cast<u32>(std::countr_zero(bits));
        // The mask is tested first because values[state] is stale while its bit is clear; the
        // device then holds the default, whatever the array says.
        if (!(*mask & (1u << state)) || values[state] != *v) send(state, *v);
        values[state] = *v++;
    }
    *mask = next;
    // The values have been read to their end, so this is where the next block of a pass begins.
    return v;
}

}  // namespace

u32 Dx9RenderStateDefault(u32 state) {
    if (state >= DX9_RENDER_STATES) EdErrorAssert("render state out of range", __FILE_NAME__, __LINE__);
    return RENDER_DEFAULTS[state];
}

u32 Dx9SamplerStateDefault(u32 state) {
    if (state >= DX9_UNIT_STATES) EdErrorAssert("sampler state out of range", __FILE_NAME__, __LINE__);
    return SAMPLER_DEFAULTS[state];
}

u32 Dx9StageStateDefault(u32 stage, u32 state) {
    // The limit is the number of units reset, not the number cached, so the lookup also answers
    // for the extra unit.
    if (stage >= DX9_RESET_UNITS || state >= DX9_UNIT_STATES)
        EdErrorAssert("stage state out of range", __FILE_NAME__, __LINE__);
    if (stage == 0) return STAGE0_DEFAULTS[state];
    // The table has no entry for the coordinate index because it differs from stage to stage:
    // stage 3 defaults to 3.
    return state == DX9_TSS_TEXCOORDINDEX ? stage : STAGEN_DEFAULTS[state];
}

// Sets a single state outside any block. The next render block that does not name the state puts
// it back to its default, so a state without a default must not be set here and then left out.
void Dx9SetRenderState(Dx9Device* device, u32 state, u32 value) {
    const u32 deflt = Dx9RenderStateDefault(state);
    Dx9StateCache& c = device->states;
    const u32 bit = 1u << (state & 31);
    u32& mask = c.renderMask[state >> 5];
    // With the bit clear the device holds the default, so that is what the new value is compared
    // with.
    if (value == ((mask & bit) ? c.renderValues[state] : deflt)) return;
    Check(device->device->SetRenderState(state, value), __LINE__);
    if (value == deflt) {
        // A value equal to the default is recorded as a clear bit; otherwise the next block would
        // send the same default again.
        mask &= ~bit;
    } else {
        mask |= bit;
        c.renderValues[state] = value;
    }
}

void Dx9ApplyRenderStates(Dx9Device* device, u32 words, const u32* block) {
    // Two masks with 3 and 1 bits set need 2 + 3 + 1 = 6 words.
    if (words < 2 || words != 2 + static_cast<u32>(std::popcount(block[0]) + std::popcount(block[1])))
        EdErrorAssert("render block length does not match its masks", __FILE_NAME__, __LINE__);
    Dx9StateCache& c = device->states;
    IDirect3DDevice9* dev = device->device;
    // Both halves are returned to defaults before any new value is sent. The old masks are needed
    // for that and again below, so each is replaced only after its half is done.
    for (u32 half = 0; half < 2; ++half)
        for (u32 drop = c.renderMask[half] & ~block[half]; drop; drop &= drop - 1) {
            const u32 state = 32 * half + static_cast<u32>(std::countr_zero(drop));
            Check(dev->SetRenderState(state, Required(RENDER_DEFAULTS[state], state)), __LINE__);
        }
    const u32* v = block + 2;
    for (u32 half = 0; half < 2; ++half) {
        for (u32 bits = block[half]; bits; bits &= bits - 1) {
            const u32 bit = bits & (0u - bits);
            const u32 state = 32 * half + static_cast<u32>(std::countr_zero(bits));
            // Sent if the state was at its default until now or held another value; the cached
            // value counts only while its bit is set.
            if (!(c.renderMask[half] & bit) || c.renderValues[state] != *v)
                Check(dev->SetRenderState(state, *v), __LINE__);
            c.renderValues[state] = *v++;
        }
        c.renderMask[half] = block[half];
    }
}

const u32* Dx9ApplySamplerStates(Dx9Device* device, u32 sampler, u32 words, const u32* block) {
    CheckUnit(sampler);
    IDirect3DDevice9* dev = device->device;
    return ApplyUnit(&device->states.samplerMask[sampler], device->states.samplerValues[sampler], words,
                     block, Dx9SamplerStateDefault, [&](u32 state, u32 value) {
                         Check(dev->SetSamplerState(sampler, state, value), __LINE__);
                     });
}

const u32* Dx9ApplyStageStates(Dx9Device* device, u32 stage, u32 words, const u32* block) {
    CheckUnit(stage);
    IDirect3DDevice9* dev = device->device;
    return ApplyUnit(
        &device->states.stageMask[stage], device->states.stageValues[stage], words, block,
        [stage](u32 state) { return Dx9StageStateDefault(stage, state); },
        [&](u32 state, u32 value) { Check(dev->SetTextureStageState(stage, state, value), __LINE__); });
}

void Dx9ResetStates(Dx9Device* device) {
    Dx9StateCache& c = device->states;
    // Clear masks claim that the device holds the defaults, which the loops below make true.
    // Without a device only the cache is cleared, and the claim holds once this runs again with
    // one.
    c.renderMask[0] = c.renderMask[1] = 0;
    for (u32& v : c.renderValues) v = 0;
    for (u32 i = 0; i < DX9_CACHED_UNITS; ++i) c.samplerMask[i] = c.stageMask[i] = 0;
    IDirect3DDevice9* dev = device->device;
    if (!dev) return;
    // Made again here after Dx9ReleaseAllTechniques has destroyed it.
    if (!device->shaderCache) device->shaderCache = Dx9ShaderCacheCreate(dev);
    // Sent directly, past the cache, because after a device reset nothing the cache knew still
    // applies.
    for (u32 s = 0; s < DX9_RENDER_STATES; ++s)
        if (RENDER_DEFAULTS[s] != DX9_NO_DEFAULT) Check(dev->SetRenderState(s, RENDER_DEFAULTS[s]), __LINE__);
    for (u32 unit = 0; unit < DX9_RESET_UNITS; ++unit) {
        for (u32 s = 0; s < DX9_UNIT_STATES; ++s)
            if (SAMPLER_DEFAULTS[s] != DX9_NO_DEFAULT)
                Check(dev->SetSamplerState(unit, s, SAMPLER_DEFAULTS[s]), __LINE__);
        // A later stage's coordinate index is its own number already.
        const u32* table = unit == 0 ? STAGE0_DEFAULTS : STAGEN_DEFAULTS;
        for (u32 s = 0; s < DX9_UNIT_STATES; ++s)
            if (table[s] != DX9_NO_DEFAULT) Check(dev->SetTextureStageState(unit, s, table[s]), __LINE__);
    }
    // Shader constants are lost in a device reset too, so the shadow copies are sent whole.
    Check(dev->SetPixelShaderConstantF(0, &device->pixelConstantShadow[0][0], DX9_PIXEL_CONSTANT_SHADOW),
          __LINE__);
    Check(dev->SetVertexShaderConstantF(0, &device->constantShadow[0][0], DX9_CONSTANT_SHADOW), __LINE__);
}

void Dx9SetPlainStates(Dx9Device* device) {
    // A bound pixel shader would take the place of the stage set up below.
    if (device->pixelShader) {
        device->pixelShader = nullptr;
        Check(device->device->SetPixelShader(nullptr), __LINE__);
    }
    // Built as every block is, without the values that are defaults already (point filtering,
    // texture as first argument, modulate on stage 0).
    static constexpr u32 RENDER[] = {
        (1u << DX9_RS_SRCBLEND) | (1u << DX9_RS_DESTBLEND) | (1u << DX9_RS_ALPHABLENDENABLE), 0, 5, 6, 1};
    // Colour argument 2 becomes 0, diffuse, and the alpha operation 4, modulate. Alpha argument 2
    // keeps its default, current, which on stage 0 is diffuse as well.
    static constexpr u32 STAGE0[] = {(1u << DX9_TSS_COLORARG2) | (1u << DX9_TSS_ALPHAOP), 0, 4};
    static constexpr u32 EMPTY[] = {0};
    // Five words: two masks and the values for states 19, 20 and 27 in ascending order. Alpha
    // test, wireframe and other cached states the block does not name fall back to their defaults.
    Dx9ApplyRenderStates(device, 5, RENDER);
    // The other units go back to their defaults too, so nothing a pass left behind takes part.
    for (u32 unit = 0; unit < DX9_CACHED_UNITS; ++unit) {
        Dx9ApplySamplerStates(device, unit, 1, EMPTY);
        if (unit == 0)
            Dx9ApplyStageStates(device, 0, 3, STAGE0);
        else
            Dx9ApplyStageStates(device, unit, 1, EMPTY);
    }
}

}  // namespace IDx9
