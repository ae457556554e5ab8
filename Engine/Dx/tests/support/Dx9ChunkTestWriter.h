// Authored-shader chunks for tests and benchmarks, written field by field: the bytes after the tag
// and size word, with every table, record and list placed after the field that points to it.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Types.h"
#include "Engine/Dx/Gx/GxShaderToken.h"

namespace Dx9ChunkTest {

inline constexpr u32 NONE = 0xFFFFFFFF;

inline std::vector<u32> Ps11() {
    return {GX_PS_11_VERSION,
            GxTokenInstruction(66, 1),
            GxTokenDest(3, 0, 0xF),
            GxTokenInstruction(GX_OP_MOV, 2),
            GxTokenDest(GX_REG_TEMP, 0, 0xF),
            GxTokenSource(3, 0, 0xE4, false, false),
            GX_SHADER_END};
}
inline std::vector<u32> Ps20() {
    return {GX_PS_20_VERSION,
            GxTokenInstruction(GX_OP_DCL, 2),
            GX_PARAM_BIT,
            GxTokenDest(3, 0, 0xF),
            GxTokenInstruction(GX_OP_DCL, 2),
            GX_PARAM_BIT | 0x10000000,
            GxTokenDest(10, 0, 0xF),
            GxTokenInstruction(66, 3),
            GxTokenDest(GX_REG_TEMP, 0, 0xF),
            GxTokenSource(3, 0, 0xE4, false, false),
            GxTokenSource(10, 0, 0xE4, false, false),
            GxTokenInstruction(GX_OP_MOV, 2),
            GxTokenDest(8, 0, 0xF),
            GxTokenSource(GX_REG_TEMP, 0, 0xE4, false, false),
            GX_SHADER_END};
}
inline std::vector<u32> Vs11() {
    return {GX_VS_11_VERSION,
            GxTokenInstruction(GX_OP_DCL, 2),
            GxTokenUsage(GX_USAGE_POSITION, 0),
            GxTokenDest(GX_REG_INPUT, 0, 0xF),
            GxTokenInstruction(GX_OP_MOV, 2),
            GxTokenDest(GX_REG_RASTOUT, 0, 0xF),
            GxTokenSource(GX_REG_INPUT, 0, 0xE4, false, false),
            GX_SHADER_END};
}

struct PassDesc {
    std::vector<u32> render{0, 0};  // masks and values
    u32 renderWords = NONE;         // NONE: as the block says
    std::vector<u32> samplers;      // sampler block indices
    u32 pixel = 0, vertex = NONE;
    std::vector<u32> descriptors, transforms;
    u32 keyFlags = 0, flags = 0;
    const char* tag = "PASS";
};
struct TechDesc {
    std::string name;
    u16 ps, vs;
    std::vector<PassDesc> passes{PassDesc{}};
};
struct SamplerDesc {
    u32 slot;
    std::vector<u32> block;  // mask and values
    u32 words = NONE;
};
struct ChunkDesc {
    std::vector<SamplerDesc> samplers;
    std::vector<std::vector<u32>> shaders{Ps11(), Ps20(), Vs11()};
    std::vector<TechDesc> techs;
    u32 techTableShift = 0;  // added to the technique table's rel word
};

// The chunk's bytes after its tag and size word, every rel word pointing forward.
struct Writer {
    std::vector<u8> b;
    u32 Word(u32 v) {
        const u32 at = u32(b.size());
        b.resize(at + 4);
        LeWrite32(b.data() + at, v);
        return at;
    }
    void Rel(u32 field, u32 target) { LeWrite32(b.data() + field, target - field); }
    void Set(u32 at, u32 v) { LeWrite32(b.data() + at, v); }
    u32 Words(const std::vector<u32>& w) {
        const u32 at = u32(b.size());
        for (u32 v : w) Word(v);
        return at;
    }
};

inline std::vector<u8> Build(const ChunkDesc& c) {
    Writer w;
    w.Word(u32(c.samplers.size()));
    const u32 samplerTableField = w.Word(0);
    w.Word(u32(c.shaders.size()));
    const u32 shaderTableField = w.Word(0);
    w.Word(u32(c.techs.size()));
    const u32 techTableField = w.Word(0);

    w.Rel(samplerTableField, u32(w.b.size()));
    std::vector<u32> entries;
    for (size_t i = 0; i < c.samplers.size(); ++i) entries.push_back(w.Word(0));
    for (size_t i = 0; i < c.samplers.size(); ++i) {
        const SamplerDesc& s = c.samplers[i];
        w.Rel(entries[i], w.Word(s.slot));
        w.Word(s.words == NONE ? u32(s.block.size()) : s.words);
        const u32 f = w.Word(0);
        w.Rel(f, w.Words(s.block));
    }
    w.Rel(shaderTableField, u32(w.b.size()));
    entries.clear();
    for (size_t i = 0; i < c.shaders.size(); ++i) entries.push_back(w.Word(0));
    for (size_t i = 0; i < c.shaders.size(); ++i) {
        const u32 rec = w.Word(0x44414853);  // "SHAD"
        w.Rel(entries[i], rec);
        const u32 size = w.Word(0);
        w.Word(u32(c.shaders[i].size()));
        const u32 code = w.Word(0);
        w.Word(0);
        w.Word(0);
        w.Word(0);
        w.Rel(code, w.Words(c.shaders[i]));
        w.Set(size, u32(w.b.size()) - rec - 8);
    }
    w.Set(techTableField, u32(w.b.size()) - techTableField + c.techTableShift);
    entries.clear();
    for (size_t i = 0; i < c.techs.size(); ++i) entries.push_back(w.Word(0));
    for (size_t i = 0; i < c.techs.size(); ++i) {
        const TechDesc& t = c.techs[i];
        const u32 rec = w.Word(0x48434554);  // "TECH"
        w.Rel(entries[i], rec);
        const u32 size = w.Word(0);
        const u32 name = w.Word(0);
        w.Word(0);
        w.Word(u32(t.passes.size()));
        const u32 table = w.Word(0);
        w.Word(t.ps | u32(t.vs) << 16);
        w.Rel(name, u32(w.b.size()));
        for (char ch : t.name) w.b.push_back(u8(ch));
        w.b.push_back(0);
        w.b.resize((w.b.size() + 3) & ~size_t(3));
        w.Rel(table, u32(w.b.size()));
        std::vector<u32> passFields;
        for (size_t p = 0; p < t.passes.size(); ++p) passFields.push_back(w.Word(0));
        w.Set(size, u32(w.b.size()) - rec - 8);
        for (size_t p = 0; p < t.passes.size(); ++p) {
            const PassDesc& d = t.passes[p];
            const u32 prec = u32(w.b.size());
            w.b.insert(w.b.end(), d.tag, d.tag + 4);
            w.Rel(passFields[p], prec);
            const u32 psize = w.Word(0);
            w.Word(d.renderWords == NONE ? u32(d.render.size()) : d.renderWords);
            const u32 render = w.Word(0);
            w.Word(u32(d.samplers.size()));
            const u32 list = w.Word(0);
            w.Word(d.pixel);
            w.Word(d.vertex);
            w.Word(u32(d.descriptors.size()));
            const u32 desc = w.Word(0);
            const u32 trans = w.Word(0);
            w.Word(d.keyFlags);
            w.Word(d.flags);
            w.Rel(list, w.Words(d.samplers));
            w.Rel(desc, w.Words(d.descriptors));
            w.Rel(trans, w.Words(d.transforms));
            w.Rel(render, w.Words(d.render));
            w.Set(psize, u32(w.b.size()) - prec - 8);
        }
    }
    return w.b;
}

}  // namespace Dx9ChunkTest
