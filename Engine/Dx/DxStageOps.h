// The core's stage operations as texture stage operations and arguments: one table and one argument
// rule for both back-ends, whose pass builders differ only in where the states go.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 DX_STAGE_OP_COUNT = 24;
inline constexpr u32 DX_STAGE_OP_BUMP = 23;       // needs the bump environment map operation
inline constexpr u32 DX_STAGE_OP_KEEP_ALPHA = 16;  // on the alpha channel: keep the current alpha

// Texture stage operations and arguments by Direct3D number (the same in both versions).
inline constexpr u32 DX_TOP_DISABLE = 1, DX_TOP_SELECTARG2 = 3;
inline constexpr u32 DX_TA_DIFFUSE = 0, DX_TA_CURRENT = 1, DX_TA_TEXTURE = 2, DX_TA_TFACTOR = 3, DX_TA_COMPLEMENT = 0x10;

struct DxStageOpRow {
    u32 op;             // DX_TOP_DISABLE: not available
    bool textureInArg2;  // the arguments swap
    bool complement;     // the first argument is complemented unless the record asks for it
};
inline constexpr DxStageOpRow DX_STAGE_OPS[DX_STAGE_OP_COUNT] = {
    {2, false, false},  {1, false, false},  {1, false, false}, {7, false, false},  {1, false, false},
    {18, false, false}, {11, false, false}, {13, false, false}, {1, false, false}, {1, false, false},
    {1, false, false},  {15, false, false}, {1, false, false}, {4, false, false},  {5, false, false},
    {4, false, true},   {3, false, false},  {1, false, false}, {1, false, false},  {18, true, false},
    {1, false, false},  {16, false, false}, {16, true, false}, {22, false, false},
};

// Argument flag bits of one channel: the first argument's sources and complement, the second's.
struct DxStageArgBits {
    u32 texture, diffuse, factor, complement, diffuse2, factor2, complement2;
};
inline constexpr DxStageArgBits DX_STAGE_COLOR_ARGS = {0x1, 0x10, 0x4, 0x40, 0x400, 0x100, 0x1000};
inline constexpr DxStageArgBits DX_STAGE_ALPHA_ARGS = {0x2, 0x20, 0x8, 0x80, 0x800, 0x200, 0x2000};

enum class DxStageChannelResult : u8 { Ok, Unavailable, FirstStageReadsCurrent };

// The operation and its two arguments for core operation `op` (below DX_STAGE_OP_COUNT).
inline DxStageChannelResult DxStageChannel(u32 argFlags, u32 op, u32 stage, const DxStageArgBits& bits, u32 out[3]) {
    const DxStageOpRow& row = DX_STAGE_OPS[op];
    if (row.op == DX_TOP_DISABLE) return DxStageChannelResult::Unavailable;
    u32 tex = (argFlags & bits.texture)   ? DX_TA_TEXTURE
              : (argFlags & bits.diffuse) ? DX_TA_DIFFUSE
              : (argFlags & bits.factor)  ? DX_TA_TFACTOR
                                          : DX_TA_CURRENT;
    if (tex == DX_TA_CURRENT && stage == 0) return DxStageChannelResult::FirstStageReadsCurrent;
    if (((argFlags & bits.complement) != 0) != row.complement) tex |= DX_TA_COMPLEMENT;
    u32 second = (argFlags & bits.diffuse2) ? DX_TA_DIFFUSE : (argFlags & bits.factor2) ? DX_TA_TFACTOR : DX_TA_CURRENT;
    if (argFlags & bits.complement2) second |= DX_TA_COMPLEMENT;
    out[0] = row.op;
    out[1] = row.textureInArg2 ? second : tex;
    out[2] = row.textureInArg2 ? tex : second;
    return DxStageChannelResult::Ok;
}
