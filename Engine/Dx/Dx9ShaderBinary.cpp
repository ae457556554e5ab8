// The authored-shader technique: a material file's shader chunk checked whole, one technique chosen
// for the device, and its passes turned into shader-cache programs and state blocks. The chunk is
// outside input: every read is preceded by a bounds check in 64 bits, and a refusal leaves the
// program to the fixed-function kind.
#include <bit>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Dx9State.h"
#include "Engine/Dx/Dx9Technique.h"
#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Engine/Gr/GrDdi.h"

namespace IDx9 {

namespace {

constexpr u32 TAG_DX9S = 0x53395844;  // "DX9S" read little-endian
constexpr u32 SETTING_TECHNIQUE_LEVEL = 9;
constexpr u32 SETTING_FILTERING = 12;
// The levels match the first letter of a technique's name: 3 admits 'h', 2 admits 'm', 1 admits
// 'l', and 0 turns authored techniques off.
constexpr u32 LEVEL_DEFAULT = 3;

// Chunk header, counted from the first byte after the tag and size word.
constexpr u32 H_SAMPLER_COUNT = 0, H_SAMPLER_TABLE = 4, H_SHADER_COUNT = 8, H_SHADER_TABLE = 12,
              H_TECH_COUNT = 16, H_TECH_TABLE = 20, H_BYTES = 24;
// Sampler block record.
constexpr u32 SB_SLOT = 0, SB_WORDS = 4, SB_BLOCK = 8, SB_BYTES = 12;
// Technique record.
constexpr u32 T_NAME = 8, T_PASS_COUNT = 16, T_PASS_TABLE = 20, T_PS_VERSION = 24, T_VS_VERSION = 26,
              T_BYTES = 28;
// Pass record.
constexpr u32 P_RENDER_WORDS = 8, P_RENDER_BLOCK = 12, P_SAMPLER_COUNT = 16, P_SAMPLER_LIST = 20,
              P_PIXEL = 24, P_VERTEX = 28, P_COORD_COUNT = 32, P_DESCRIPTORS = 36, P_TRANSFORMS = 40,
              P_KEY_FLAGS = 44, P_FLAGS = 48, P_BYTES = 52;

// The high half of a shader's first token tells its kind and the low half its version, so
// 0xFFFE0101 is a vertex shader 1.1.
constexpr u32 PIXEL_VERSION_HIGH = 0xFFFF;
constexpr u32 VERTEX_VERSION_HIGH = 0xFFFE;
constexpr u32 SAMPLER_STATES = 32;
// The most constant registers an adapter offers; a device with fewer refuses the rest itself.
constexpr u32 VS_CONSTANTS_MAX = 256;

// Pass flags read here.
constexpr u32 PF_CULL_CCW = 0x1, PF_CULL_CW = 0x2, PF_FOG_BLACK = 0x80, PF_FOG_GREY = 0x100,
              PF_FOG_WHITE = 0x200;
// Program flags read here.
constexpr u32 PROG_CULL_CCW = 0x4, PROG_CULL_CW = 0x8, PROG_CULL_NONE = 0x10, PROG_KEY_HALF = 0x1000;
constexpr u32 KEY_HALF = 0x10;
constexpr u32 CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3;
constexpr u32 FOG_GREY = 0xFF7F7F7F, FOG_WHITE = 0xFFFFFFFF;

constexpr u32 TRANSFORM_NONE = 0xFFFFFFFF;
// This bit of a transform word is not part of the index. BuildPasses masks it off for the lookup
// and adds it back to the result.
constexpr u32 TRANSFORM_BUMP = 0x100;
constexpr u32 DESCRIPTOR_PROJECTED = 0x100;
constexpr u32 TTF_PROJECTED = 0x100;

// Forced anisotropic filtering.
constexpr u32 FILTER_ANISOTROPIC = 3, FILTER_LINEAR = 2, ANISOTROPY = 4;

// The chunk as bounded reads: a position is a byte offset from its start.
struct Chunk {
    const u8* base;
    u64 size;

    // Subtracting from size, after at is known not to exceed it, avoids the wrap that at + bytes
    // could suffer. With size 100, 4 bytes at 96 fit and 4 bytes at 97 do not.
    bool Has(u64 at, u64 bytes) const { return at <= size && bytes <= size - at; }
    // Word and Half check nothing themselves, so the caller must have covered the position with
    // Has, Rel or Record.
    u32 Word(u64 at) const { return LeRead32(base + at); }
    u16 Half(u64 at) const { return u16(base[at] | base[at + 1] << 8); }
    // The target of the rel word at `field` when `bytes` from it lie inside; rel words may be
    // negative, and a target before the chunk is outside it.
    bool Rel(u64 field, u64 bytes, u64* out) const {
        if (!Has(field, 4)) return false;
        // The offset counts from the field itself, not from the chunk's start: a word of -8 stored
        // at 20 points to 12. Signed 64-bit arithmetic keeps a negative result visible to the next
        // test.
        const i64 t = i64(field) + i32(Word(field));
        if (t < 0 || !Has(u64(t), bytes)) return false;
        *out = u64(t);
        return true;
    }
    // A count of 4-byte items that could fit the chunk at all; keeps every loop bounded.
    bool Count(u64 field, u32* out) const {
        if (!Has(field, 4)) return false;
        *out = Word(field);
        // This is only a ceiling. The table the count describes still needs its own Rel with the
        // full byte length.
        return *out <= size / 4;
    }
    // Asks for 8 bytes although it compares 4, because Record goes on to read the size word that
    // follows the tag.
    bool Tag(u64 at, const char* tag) const { return Has(at, 8) && std::memcmp(base + at, tag, 4) == 0; }
    // A record with its tag whose stated size fits the chunk; *end is its end.
    bool Record(u64 at, const char* tag, u64 header, u64* end) const {
        if (!Tag(at, tag) || !Has(at, header)) return false;
        // The stated size leaves out the tag and the size word, so a record that states 44
        // occupies 52 bytes.
        const u64 bytes = 8ull + Word(at + 4);
        if (!Has(at, bytes)) return false;
        *end = at + bytes;
        return true;
    }
    // Proves that a terminator lies inside the chunk, so that the name can later be read without a
    // length.
    bool String(u64 at) const { return at < size && std::memchr(base + at, 0, size - at) != nullptr; }
};

u32 MaskWords(u32 mask) {
    return u32(std::popcount(mask));
}

// A state block's masks must match its word count and name only states with a default.
bool BlockOk(const Chunk& c, u64 at, u32 words, u32 halves) {
    // The mask words count towards the block's length too. Two render masks of 0x5 and 0x1 need 2
    // + 2 + 1 = 5 words. The caller must ensure at least as many words as masks, since the masks
    // are read before the length is compared.
    u32 expected = halves;
    for (u32 h = 0; h < halves; ++h) {
        const u32 mask = c.Word(at + 4 * h);
        expected += MaskWords(mask);
        for (u32 s = 0; s < 32; ++s) {
            if (!(mask & (1u << s))) continue;
            const u32 state = 32 * h + s;
            // Two masks mean a render state block covering states 0-63, and one mask means a
            // sampler state block covering 0-31.
            const u32 def = halves == 2 ? Dx9RenderStateDefault(state) : Dx9SamplerStateDefault(state);
            if (def == DX9_NO_DEFAULT) return false;
        }
    }
    return expected == words;
}

// Version word of shader i (the record checked already), or 0.
u32 ShaderVersion(const Chunk& c, u64 table, u32 i) {
    u64 rec = 0, code = 0;
    // The code rel word sits 12 bytes into the shader record. A result of 0 matches neither shader
    // kind, so a failed lookup makes PassOk refuse a pixel index.
    if (!c.Rel(table + 4ull * i, DX9_SHADER_RECORD_HEADER, &rec) || !c.Rel(rec + 12, 4, &code)) return 0;
    return c.Word(code);
}

bool ShaderOk(const Chunk& c, u64 table, u32 i) {
    u64 rec = 0, end = 0;
    if (!c.Rel(table + 4ull * i, DX9_SHADER_RECORD_HEADER, &rec) ||
        !c.Record(rec, "SHAD", DX9_SHADER_RECORD_HEADER, &end))
        return false;
    Dx9ShaderRecord r;
    if (!Dx9ShaderRecordRead(c.base + rec, u32(end - rec), &r)) return false;
    const u32* words = r.tokens.data();
    const u32 count = u32(r.tokens.size());
    // The framed length must equal the token count exactly, so neither a short program nor
    // trailing words get through.
    if (GxShaderFrame(words, count, nullptr) != count) return false;
    // The first token picks the validator, and a high half that names neither kind refuses the
    // whole chunk.
    switch (words[0] >> 16) {
        case PIXEL_VERSION_HIGH:
            return GxShaderValidatePs(words, count, nullptr);
        case VERTEX_VERSION_HIGH:
            return GxShaderValidateVs11(words, count, VS_CONSTANTS_MAX, nullptr);
        default:
            return false;
    }
}

// Checks a pass before BuildPasses reads it without checks. A field that BuildPasses comes to use
// needs its test here as well.
bool PassOk(const Chunk& c, u64 at, u32 samplerBlocks, u32 shaders, u64 shaderTable) {
    u64 end = 0, p = 0;
    if (!c.Record(at, "PASS", P_BYTES, &end)) return false;
    const u32 renderWords = c.Word(at + P_RENDER_WORDS);
    if (renderWords > c.size / 4) return false;
    // No words at all means no render block, but a block that exists needs its two masks. The test
    // for fewer than 2 words must therefore come before BlockOk, which reads both.
    if (renderWords && (!c.Rel(at + P_RENDER_BLOCK, 4ull * renderWords, &p) || renderWords < 2 ||
                        !BlockOk(c, p, renderWords, 2)))
        return false;
    const u32 samplers = c.Word(at + P_SAMPLER_COUNT);
    if (samplers > DX9_BINARY_MAX_SAMPLERS) return false;
    if (samplers) {
        if (!c.Rel(at + P_SAMPLER_LIST, 4ull * samplers, &p)) return false;
        // The list holds indices into the chunk's sampler table, and BuildPasses follows them
        // without a further test.
        for (u32 s = 0; s < samplers; ++s)
            if (c.Word(p + 4ull * s) >= samplerBlocks) return false;
    }
    const u32 pixel = c.Word(at + P_PIXEL);
    // A pixel shader is compulsory, so a chunk without shaders can only pass validation if its
    // techniques have no passes.
    if (pixel >= shaders || (ShaderVersion(c, shaderTable, pixel) >> 16) != PIXEL_VERSION_HIGH) return false;
    const u32 vertex = c.Word(at + P_VERTEX);
    // The vertex shader is optional: an index at or beyond the shader count is accepted and means
    // that the pass brings none.
    if (vertex < shaders && (ShaderVersion(c, shaderTable, vertex) >> 16) != VERTEX_VERSION_HIGH)
        return false;
    const u32 coords = c.Word(at + P_COORD_COUNT);
    if (coords > DX9_BINARY_MAX_COORDS) return false;
    // Descriptors and transforms are parallel arrays that share one count, and both must fit in
    // full.
    return coords == 0 ||
           (c.Rel(at + P_DESCRIPTORS, 4ull * coords, &p) && c.Rel(at + P_TRANSFORMS, 4ull * coords, &p));
}

bool TechniqueOk(const Chunk& c, u64 at, u32 samplerBlocks, u32 shaders, u64 shaderTable) {
    u64 end = 0, p = 0, table = 0;
    if (!c.Record(at, "TECH", T_BYTES, &end)) return false;
    if (!c.Rel(at + T_NAME, 1, &p) || !c.String(p)) return false;
    u32 passes = 0;
    // A technique with no passes is valid here. The constructor later treats it as no technique at
    // all.
    if (!c.Count(at + T_PASS_COUNT, &passes) || !c.Rel(at + T_PASS_TABLE, passes ? 4ull * passes : 1, &table))
        return false;
    for (u32 i = 0; i < passes; ++i)
        if (!c.Rel(table + 4ull * i, P_BYTES, &p) || !PassOk(c, p, samplerBlocks, shaders, shaderTable))
            return false;
    return true;
}

u32 Setting(const Dx9Device* device, u32 setting, u32 fallback) {
    // The fallback is loaded first, so it stands when the callback is absent or leaves the value
    // alone.
    u32 value = fallback;
    const GrDdiCallbacks* cb = Dx9DdiGetCallbacks();
    if (cb && cb->deviceGetSetting) cb->deviceGetSetting(device->deviceIndex, setting, &value);
    return value;
}

}  // namespace

// Everything is checked here once, including techniques that the device will not use. The
// constructor and BuildPasses rely on this and ignore the results of their Rel calls, so they must
// not run on a chunk that failed.
bool Dx9ShaderBinaryValidate(const void* data, u32 size) {
    if (!data) return false;
    const Chunk c{static_cast<const u8*>(data), size};
    // Covers the whole header, which lets later code read the header counts directly.
    if (!c.Has(0, H_BYTES)) return false;
    u32 samplerBlocks = 0, shaders = 0, techniques = 0;
    u64 samplerTable = 0, shaderTable = 0, techTable = 0, p = 0;
    if (!c.Count(H_SAMPLER_COUNT, &samplerBlocks) || !c.Count(H_SHADER_COUNT, &shaders) ||
        !c.Count(H_TECH_COUNT, &techniques))
        return false;
    // An empty table must still start inside the chunk, as every item does.
    if (!c.Rel(H_SAMPLER_TABLE, samplerBlocks ? 4ull * samplerBlocks : 1, &samplerTable) ||
        (shaders && !c.Rel(H_SHADER_TABLE, 4ull * shaders, &shaderTable)) ||
        !c.Rel(H_TECH_TABLE, techniques ? 4ull * techniques : 1, &techTable))
        return false;
    for (u32 i = 0; i < samplerBlocks; ++i) {
        if (!c.Rel(samplerTable + 4ull * i, SB_BYTES, &p)) return false;
        const u32 words = c.Word(p + SB_WORDS);
        if (words > c.size / 4) return false;
        u64 block = 0;
        if (words && (!c.Rel(p + SB_BLOCK, 4ull * words, &block) || !BlockOk(c, block, words, 1)))
            return false;
    }
    // Shaders are checked before techniques, because a pass looks up the version words of the
    // shaders it names.
    for (u32 i = 0; i < shaders; ++i)
        if (!ShaderOk(c, shaderTable, i)) return false;
    for (u32 i = 0; i < techniques; ++i)
        if (!c.Rel(techTable + 4ull * i, T_BYTES, &p) ||
            !TechniqueOk(c, p, samplerBlocks, shaders, shaderTable))
            return false;
    return true;
}

// Fetches the chunk, validates it, picks a technique and builds its passes. Each early return
// comes before the chunk is stored or a program is referenced, so it has nothing to undo.
Dx9ShaderBinary::Dx9ShaderBinary(Dx9Device* dev, u32 id) : Dx9Technique(dev, id) {
    const GrDdiCallbacks* cb = Dx9DdiGetCallbacks();
    if (!cb || !cb->stageFileData || !dev->shaderCache) return;
    if (cb->stageIsFileBased && !cb->stageIsFileBased(id)) return;
    u32 programFlags = 0, transformCount = 0, size = 0;
    const void* transforms = nullptr;
    const void* data = cb->stageFileData(id, TAG_DX9S, &programFlags, &transformCount, &transforms, &size);
    if (!data) return;
    if (!Dx9ShaderBinaryValidate(data, size)) {
        LogPrintA(2, "Invalid shader data for %u.", id);
        return;
    }
    // The chunk is borrowed from the callback, not copied. The built passes hold their own copies
    // of the words they need, so BeginPass does not read it.
    chunk = static_cast<const u8*>(data);
    chunkSize = size;
    const Chunk c{chunk, size};
    // Only the low half, major and minor version, is kept, so that it compares with the
    // technique's 16-bit fields: 0x0200 for 2.0 exceeds 0x0104 for 1.4.
    const u32 ps = dev->adapter.psVersion & 0xFFFF;
    const u32 vs = dev->adapter.vsVersion & 0xFFFF;
    const u32 level = Setting(dev, SETTING_TECHNIQUE_LEVEL, LEVEL_DEFAULT);
    i32 supported = -1;
    if (level != 0) {
        const u32 count = c.Word(H_TECH_COUNT);
        u64 table = 0;
        c.Rel(H_TECH_TABLE, 1, &table);
        bool chosen = false;
        // The search takes techniques in file order and stops at the first one that the level
        // admits. With level 2 and 'h', 'm', 'l' all supported, 'h' is noted but passed over and
        // 'm' ends the search.
        for (u32 i = 0; i < count && !chosen; ++i) {
            u64 t = 0, name = 0;
            c.Rel(table + 4ull * i, T_BYTES, &t);
            if (c.Half(t + T_PS_VERSION) > ps || c.Half(t + T_VS_VERSION) > vs) continue;
            // Recorded before the level is tested, so the last supported technique serves as a
            // fallback. If the device can run only an 'h' technique, that one is used even at
            // level 1.
            supported = i32(i);
            c.Rel(t + T_NAME, 1, &name);
            switch (chunk[name]) {
                case 'h':
                    chosen = level >= 3;
                    break;
                case 'm':
                    chosen = level >= 2;
                    break;
                case 'l':
                    chosen = level >= 1;
                    break;
                // An unknown first letter is logged, yet the technique is accepted and ends the
                // search.
                default:
                    chosen = true;
                    LogPrintA(2, "Invalid shader technique name for %u.", id);
                    break;
            }
        }
    }
    if (supported >= 0) {
        u64 table = 0, t = 0;
        c.Rel(H_TECH_TABLE, 1, &table);
        c.Rel(table + 4ull * u32(supported), T_BYTES, &t);
        technique = supported;
        // A missing transform map is passed as a count of 0, which makes BuildPasses map every
        // transform to none without touching the pointer.
        BuildPasses(u32(t), programFlags, transforms ? transformCount : 0,
                    static_cast<const u32*>(transforms));
    }
    // Reached when no technique was supported, the level was 0, or the chosen technique has no
    // passes. Resetting technique to -1 makes BeginPass and PassInputs assert if they are called
    // anyway.
    if (passes.empty()) {
        chunk = nullptr;
        chunkSize = 0;
        technique = -1;
        return;
    }
    Dx9MarkTechniqueHeld(dev, id);
}

Dx9ShaderBinary::~Dx9ShaderBinary() {
    // Gives back the references that BuildPasses took, one for each program in each pass. The
    // shader cache must therefore outlive this object.
    for (const Dx9BinaryPass& p : passes) {
        if (p.pixelProgram != DX9_PROGRAM_NONE)
            Dx9ShaderCacheReleaseProgram(device->shaderCache, p.pixelProgram);
        if (p.vertexProgram != DX9_PROGRAM_NONE)
            Dx9ShaderCacheReleaseProgram(device->shaderCache, p.vertexProgram);
    }
}

// Copies one validated technique into passes, resolving indices and offsets now so that BeginPass
// only hands out or applies ready arrays.
void Dx9ShaderBinary::BuildPasses(u32 at, u32 programFlags, u32 transformCount, const u32* transformMap) {
    const Chunk c{chunk, chunkSize};
    u64 samplerTable = 0, shaderTable = 0, passTable = 0;
    c.Rel(H_SAMPLER_TABLE, 1, &samplerTable);
    const u32 shaders = c.Word(H_SHADER_COUNT);
    if (shaders) c.Rel(H_SHADER_TABLE, 4ull * shaders, &shaderTable);
    const u32 count = c.Word(at + T_PASS_COUNT);
    c.Rel(at + T_PASS_TABLE, 1, &passTable);
    const bool forceAniso = Setting(device, SETTING_FILTERING, 0) == 1;
    // A shader record as the cache takes it (the chunk was validated, so this read succeeds).
    auto addProgram = [&](u32 index) {
        u64 rec = 0, end = 0;
        c.Rel(shaderTable + 4ull * index, DX9_SHADER_RECORD_HEADER, &rec);
        c.Record(rec, "SHAD", DX9_SHADER_RECORD_HEADER, &end);
        Dx9ShaderRecord r;
        if (!Dx9ShaderRecordRead(chunk + rec, u32(end - rec), &r))
            EdErrorAssert("shader record", __FILE_NAME__, __LINE__);
        // Each call takes a new reference, even when two passes name the same shader, which
        // matches the release per pass in the destructor.
        return Dx9ShaderCacheAddProgram(device->shaderCache, r);
    };
    passes.reserve(count);
    for (u32 i = 0; i < count; ++i) {
        u64 p = 0, q = 0;
        c.Rel(passTable + 4ull * i, P_BYTES, &p);
        Dx9BinaryPass e;
        e.passFlags = c.Word(p + P_FLAGS);
        // Program flags outrank the pass's own flags, and within each set CCW is tested before CW.
        // A program with PROG_CULL_NONE thus draws unculled even if the pass asks for PF_CULL_CW.
        if (programFlags & PROG_CULL_CCW)
            e.cullMode = CULL_CCW;
        else if (programFlags & PROG_CULL_CW)
            e.cullMode = CULL_CW;
        else if (programFlags & PROG_CULL_NONE)
            e.cullMode = CULL_NONE;
        else if (e.passFlags & PF_CULL_CCW)
            e.cullMode = CULL_CCW;
        else if (e.passFlags & PF_CULL_CW)
            e.cullMode = CULL_CW;
        else
            e.cullMode = CULL_NONE;

        const u32 renderWords = c.Word(p + P_RENDER_WORDS);
        if (renderWords) {
            c.Rel(p + P_RENDER_BLOCK, 4ull * renderWords, &q);
            for (u32 w = 0; w < renderWords; ++w) e.renderBlock.push_back(c.Word(q + 4ull * w));
        } else {
            // Two empty masks stand in for a missing block, so BeginPass can apply the render
            // block the same way for each pass.
            e.renderBlock = {0, 0};
        }

        const u32 samplers = c.Word(p + P_SAMPLER_COUNT);
        // One array holds the sampler count, then an offset for each sampler, then the blocks.
        // With two samplers the first block starts at 3. If its mask has three states it fills
        // words 3-6, and the second block starts at 7.
        e.samplerData.assign(1 + samplers, 0);
        e.samplerData[0] = samplers;
        if (samplers) c.Rel(p + P_SAMPLER_LIST, 4ull * samplers, &q);
        for (u32 s = 0; s < samplers; ++s) {
            u64 rec = 0, block = 0;
            c.Rel(samplerTable + 4ull * c.Word(q + 4ull * s), SB_BYTES, &rec);
            e.textureSlots.push_back(c.Word(rec + SB_SLOT));
            const u32 words = c.Word(rec + SB_WORDS);
            u32 mask = 0;
            if (words) {
                c.Rel(rec + SB_BLOCK, 4ull * words, &block);
                mask = c.Word(block);
            }
            // The offset must be taken before the mask is pushed, while the array's size is still
            // the index of the new block.
            e.samplerData[1 + s] = u32(e.samplerData.size());
            const u32 forced =
                (1u << DX9_SAMP_MINFILTER) | (1u << DX9_SAMP_MIPFILTER) | (1u << DX9_SAMP_MAXANISOTROPY);
            // Forcing adds the three filter states to the mask even where the file does not set
            // them, and each added bit needs a value in the loop below.
            const u32 outMask = forceAniso ? mask | forced : mask;
            e.samplerData.push_back(outMask);
            u32 v = 0;
            for (u32 state = 0; state < SAMPLER_STATES; ++state) {
                if (!(outMask & (1u << state))) continue;
                // v advances only for states in the file's own mask, since only those have a
                // stored word. If the file sets MINFILTER and MAXANISOTROPY but not MIPFILTER, the
                // added MIPFILTER consumes nothing and MAXANISOTROPY still reads the second value.
                u32 value = (mask & (1u << state)) ? c.Word(block + 4ull * (1 + v++)) : 0;
                if (forceAniso) {
                    if (state == DX9_SAMP_MINFILTER) value = FILTER_ANISOTROPIC;
                    if (state == DX9_SAMP_MIPFILTER) value = FILTER_LINEAR;
                    if (state == DX9_SAMP_MAXANISOTROPY) value = ANISOTROPY;
                }
                e.samplerData.push_back(value);
            }
        }

        const u32 coords = c.Word(p + P_COORD_COUNT);
        u64 desc = 0, trans = 0;
        if (coords) {
            c.Rel(p + P_DESCRIPTORS, 4ull * coords, &desc);
            c.Rel(p + P_TRANSFORMS, 4ull * coords, &trans);
        }
        for (u32 k = 0; k < coords; ++k) {
            e.descriptors.push_back(c.Word(desc + 4ull * k));
            const u32 word = c.Word(trans + 4ull * k);
            u32 mapped = TRANSFORM_NONE;
            // The low byte indexes the program's transform map. A word of 0x102 with 5 at entry 2
            // gives 0x105, and an index beyond the map gives TRANSFORM_NONE.
            if (word != TRANSFORM_NONE && (word & 0xFF) < transformCount)
                mapped = transformMap[word & 0xFF] + (word & TRANSFORM_BUMP);
            e.transforms.push_back(mapped);
        }

        e.pixelProgram = addProgram(c.Word(p + P_PIXEL));
        const u32 vertex = c.Word(p + P_VERTEX);
        // The same range test as in PassOk: an index outside the table adds no program, and
        // vertexProgram keeps its initial value.
        if (vertex < shaders) e.vertexProgram = addProgram(vertex);
        e.keyFlags = c.Word(p + P_KEY_FLAGS) + ((programFlags & PROG_KEY_HALF) ? KEY_HALF : 0);
        passes.push_back(std::move(e));
    }
}

// Sets the pixel side of a pass on the device and fills out for the rest of the draw. The pointers
// in out refer to this object's arrays, so they hold only while it lives. An index past the last
// pass returns false before anything changes.
bool Dx9ShaderBinary::BeginPass(u32 pass, Dx9PassSetup* out) {
    if (technique < 0) EdErrorAssert("shader pass without a technique", __FILE_NAME__, __LINE__);
    if (pass >= passes.size()) return false;
    const Dx9BinaryPass& e = passes[pass];
    const u32 samplers = e.samplerData[0];
    out->activeStages = samplers;
    out->textureSlots = e.textureSlots.data();
    out->stageCount = u32(e.descriptors.size());
    out->descriptors = e.descriptors.data();
    out->transforms = e.transforms.data();
    out->passFlags = e.passFlags;
    IDirect3DPixelShader9* shader =
        Dx9ShaderCacheGetPixelShader(device->shaderCache, e.pixelProgram, &out->pixelMap);

    Dx9ApplyRenderStates(device, u32(e.renderBlock.size()), e.renderBlock.data());
    // Set after the render block, so the cull mode resolved in BuildPasses wins over one in the
    // file's states.
    Dx9SetRenderState(device, DX9_RS_CULLMODE, e.cullMode);
    static constexpr u32 PROJECTED[2] = {1u << DX9_TSS_TEXTURETRANSFORMFLAGS, TTF_PROJECTED};
    static constexpr u32 EMPTY[1] = {0};
    for (u32 s = 0; s < samplers; ++s) {
        // There may be more samplers than descriptors. A stage without a descriptor counts as not
        // projected and gets the empty block.
        const bool projected = s < e.descriptors.size() && (e.descriptors[s] & DESCRIPTOR_PROJECTED);
        Dx9ApplyStageStates(device, s, projected ? 2 : 1, projected ? PROJECTED : EMPTY);
    }
    for (u32 s = 0; s < samplers; ++s) {
        const u32* block = e.samplerData.data() + e.samplerData[1 + s];
        // The length is the mask word plus one value for each set bit, the same layout that
        // BuildPasses wrote.
        Dx9ApplySamplerStates(device, s, 1 + MaskWords(block[0]), block);
    }
    // The device record remembers the bound shader, which spares a call when consecutive passes
    // share one.
    if (shader != device->pixelShader) {
        if (const HRESULT hr = device->device->SetPixelShader(shader); FAILED(hr))
            Dx9ReportFailed(hr, __FILE_NAME__, __LINE__);
        device->pixelShader = shader;
    }
    if (device->hazeOn) {
        // With haze on, a pass can replace the scene's haze colour. Black is tested first, then
        // grey, then white, so a pass with both the black and grey flags gets black.
        const u32 colour = (e.passFlags & PF_FOG_BLACK)   ? 0
                           : (e.passFlags & PF_FOG_GREY)  ? FOG_GREY
                           : (e.passFlags & PF_FOG_WHITE) ? FOG_WHITE
                                                          : device->hazeColorWord;
        // fogColor holds the last colour sent, so it has to be updated together with the device
        // state.
        if (colour != device->fogColor) {
            if (const HRESULT hr = device->device->SetRenderState(DX9_RS_FOGCOLOR, colour); FAILED(hr))
                Dx9ReportFailed(hr, __FILE_NAME__, __LINE__);
            device->fogColor = colour;
        }
    }
    return true;
}

// Supplies the vertex side of a pass, which BeginPass leaves to the caller. The descriptors
// pointer refers to the pass's own array and is valid only while this object lives.
void Dx9ShaderBinary::PassInputs(u32 pass, u32* program, u32* keyFlags, u32* count,
                                 const u32** descriptors) const {
    if (technique < 0 || pass >= passes.size())
        EdErrorAssert("shader pass out of range", __FILE_NAME__, __LINE__);
    const Dx9BinaryPass& e = passes[pass];
    *program = e.vertexProgram;
    *keyFlags = e.keyFlags;
    *count = u32(e.descriptors.size());
    *descriptors = e.descriptors.data();
}

Dx9ShaderBinary* Dx9ShaderBinaryCreate(Dx9Device* device, u32 programId) {
    // Returns an object even when the chunk was refused, in which case it has no passes. The
    // caller owns it.
    return new Dx9ShaderBinary(device, programId);
}

}  // namespace IDx9
