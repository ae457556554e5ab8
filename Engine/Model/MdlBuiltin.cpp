// The built-in records of the special part materials, written once by a small writer in the
// renderer's material file form (magic, version, "GRMT" head, "GRSN" layer list) and the glow
// program's record.
//
// Shading (file-side codes, converted by the renderer when it reads them):
// - G2 (glow, sort 2): texture 0 modulated by the vertex colour, texture 1 added on top (op 2);
//   alpha from texture 0. The shading-mode-1 variant lights texture 0 per pixel (stage flag 0x200000)
//   where mode 0 lights it per vertex (0x1).
// - G3 (other sorts): the same two layers, texture 1 blended (op 7) instead of added.
// - G4 (mode 1 only): G3's layers and texture 2 as an environment layer (op 14).
// - The glow program: an 8-byte head ("QGLW", version 1) and twelve 8-byte bindings, one per
//   constant in the program's name order: the constant number and the vertex register it loads.
#include "Base/rtl/ByteOrder.h"
#include "Engine/Model/MdlTexInternal.h"

namespace {

constexpr u32 GLOW_MAGIC = 0x574C4751;  // "QGLW"
constexpr u32 GLOW_VERSION = 1;
constexpr u32 GLOW_CONSTANT_COUNT = 12;
constexpr u32 GLOW_FIRST_REGISTER = 4;

// File-side layer codes.
constexpr u32 FILE_OP_MODULATE = 0;
constexpr u32 FILE_OP_ADD = 2;
constexpr u32 FILE_OP_BLEND = 6;  // the renderer reads it as op 7
constexpr u32 FILE_OP_ENV = 13;   // read as op 14
constexpr u32 FILE_FLAG_VERTEX_LIGHT = 0x1;
constexpr u32 FILE_FLAG_PIXEL_LIGHT = 0x200000;
constexpr u8 SORT_CODE_OPAQUE = 0;
constexpr u8 SORT_CODE_GLOW = 1;
constexpr u32 LEVEL_MASK_ALL = 0xF;

void Put32(std::vector<u8>& b, u32 v) {
    const size_t at = b.size();
    b.resize(at + 4);
    LeWrite32(&b[at], v);
}

struct Layer {
    u32 op;
    i32 source;
    u32 flags;
    u32 slot;
};

std::vector<u8> WriteRecord(u8 sortCode, const std::vector<Layer>& layers) {
    const u32 n = u32(layers.size());
    std::vector<u8> b;
    Put32(b, GR_AMAT_MAGIC);
    Put32(b, GR_AMAT_VERSION);
    b.insert(b.end(), {'G', 'R', 'M', 'T'});
    Put32(b, 24);
    b.insert(b.end(), {u8(1), u8(n), u8(0), sortCode, u8(0), u8(0), u8(0), u8(0)});
    for (u32 i = 0; i < 4; ++i) Put32(b, LEVEL_MASK_ALL);
    b.insert(b.end(), {'G', 'R', 'S', 'N'});
    Put32(b, 24 + 20 * n);
    Put32(b, n);
    // Each array's offset counts from its own offset word.
    for (u32 j = 0; j < 5; ++j) Put32(b, 20 - 4 * j + 4 * n * j);
    for (const Layer& l : layers) Put32(b, l.op);
    for (const Layer& l : layers) Put32(b, u32(l.source));
    for (size_t i = 0; i < layers.size(); ++i) Put32(b, 0);
    for (const Layer& l : layers) Put32(b, l.flags);
    for (const Layer& l : layers) Put32(b, l.slot);
    return b;
}

std::vector<u8> Record(u32 which) {
    const bool mode1 = which == MDL_RECORD_G2_MODE1 || which == MDL_RECORD_G3_MODE1 || which == MDL_RECORD_G4;
    const u32 light = mode1 ? FILE_FLAG_PIXEL_LIGHT : FILE_FLAG_VERTEX_LIGHT;
    const bool glow = which == MDL_RECORD_G2_MODE0 || which == MDL_RECORD_G2_MODE1;
    std::vector<Layer> layers = {{FILE_OP_MODULATE, 0, light, 0}, {glow ? FILE_OP_ADD : FILE_OP_BLEND, 0, 0, 1}};
    if (which == MDL_RECORD_G4) layers.push_back({FILE_OP_ENV, -1, 0, 2});
    return WriteRecord(glow ? SORT_CODE_GLOW : SORT_CODE_OPAQUE, layers);
}

}  // namespace

const std::vector<u8>& MdlBuiltinRecord(u32 which) {
    static const std::vector<u8> records[MDL_RECORD_COUNT] = {Record(0), Record(1), Record(2), Record(3), Record(4)};
    return records[which < MDL_RECORD_COUNT ? which : 0];
}

const std::vector<u8>& MdlBuiltinGlowProgram() {
    static const std::vector<u8> program = [] {
        std::vector<u8> b;
        Put32(b, GLOW_MAGIC);
        Put32(b, GLOW_VERSION);
        for (u32 i = 0; i < GLOW_CONSTANT_COUNT; ++i) {
            Put32(b, i);
            Put32(b, GLOW_FIRST_REGISTER + i);
        }
        return b;
    }();
    return program;
}
