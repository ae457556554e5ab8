// Render, sampler and texture-stage state blocks of the Direct3D 9 back-end and the caches they
// go through: a pass only sends the states that differ from what the device holds, and puts back
// to its default every state the previous block set and the new one leaves out.
#pragma once
#include "Engine/Dx/Dx9Device.h"

namespace IDx9 {

// A state without a default is never reset, so no block may set it and later drop it.
inline constexpr u32 DX9_NO_DEFAULT = 0xFFFFFFFF;
// The reset sends sampler and stage defaults for one unit more than the caches keep.
inline constexpr u32 DX9_RESET_UNITS = 8;

// Render states by their Direct3D numbers.
inline constexpr u32 DX9_RS_FILLMODE = 8;
inline constexpr u32 DX9_RS_ALPHATESTENABLE = 15;
inline constexpr u32 DX9_RS_SRCBLEND = 19;
inline constexpr u32 DX9_RS_DESTBLEND = 20;
inline constexpr u32 DX9_RS_CULLMODE = 22;
inline constexpr u32 DX9_RS_ALPHAREF = 24;
inline constexpr u32 DX9_RS_ALPHAFUNC = 25;
inline constexpr u32 DX9_RS_ALPHABLENDENABLE = 27;
inline constexpr u32 DX9_RS_FOGCOLOR = 34;
inline constexpr u32 DX9_RS_STENCILPASS = 55;
inline constexpr u32 DX9_RS_STENCILFUNC = 56;
// Sampler states.
inline constexpr u32 DX9_SAMP_ADDRESSU = 1;
inline constexpr u32 DX9_SAMP_ADDRESSV = 2;
inline constexpr u32 DX9_SAMP_MAGFILTER = 5;
inline constexpr u32 DX9_SAMP_MINFILTER = 6;
inline constexpr u32 DX9_SAMP_MIPFILTER = 7;
inline constexpr u32 DX9_SAMP_MIPMAPLODBIAS = 8;
inline constexpr u32 DX9_SAMP_MAXANISOTROPY = 10;
// Texture-stage states.
inline constexpr u32 DX9_TSS_COLOROP = 1;
inline constexpr u32 DX9_TSS_COLORARG1 = 2;
inline constexpr u32 DX9_TSS_COLORARG2 = 3;
inline constexpr u32 DX9_TSS_ALPHAOP = 4;
inline constexpr u32 DX9_TSS_ALPHAARG1 = 5;
inline constexpr u32 DX9_TSS_ALPHAARG2 = 6;
inline constexpr u32 DX9_TSS_BUMPENVMAT00 = 7;
inline constexpr u32 DX9_TSS_BUMPENVMAT11 = 10;
inline constexpr u32 DX9_TSS_TEXCOORDINDEX = 11;
inline constexpr u32 DX9_TSS_TEXTURETRANSFORMFLAGS = 24;

// A block is 32-bit words. Render block: the mask of states 0-31, the mask of states 32-63, then
// one value per set bit, low mask first, ascending. Sampler and stage blocks: one mask, then the
// values. Word counts that do not match the masks are the caller's fault.
u32 Dx9RenderStateDefault(u32 state);
u32 Dx9SamplerStateDefault(u32 state);
u32 Dx9StageStateDefault(u32 stage, u32 state);

void Dx9SetRenderState(Dx9Device* device, u32 state, u32 value);
void Dx9ApplyRenderStates(Dx9Device* device, u32 words, const u32* block);
// Both answer the address just past the block.
const u32* Dx9ApplySamplerStates(Dx9Device* device, u32 sampler, u32 words, const u32* block);
const u32* Dx9ApplyStageStates(Dx9Device* device, u32 stage, u32 words, const u32* block);

// After the Direct3D device is made or reset: every cached state back to its default on the device
// too, and the constant shadows sent as they stand.
void Dx9ResetStates(Dx9Device* device);
// Alpha-blended, point-sampled texture times diffuse, with nothing else in force.
void Dx9SetPlainStates(Dx9Device* device);

}  // namespace IDx9
