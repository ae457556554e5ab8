// The shader cache of one Direct3D 9 device: programs shared by content under small indices, and
// vertex shader variants by key, each made at most once (a refused one stays filed without a
// shader so it is not retried every draw).
#include <algorithm>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/ByteOrder.h"
#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/Dx9Shader.h"
#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Engine/Gr/GrDdi.h"

namespace IDx9 {

namespace {

constexpr u32 CACHE_INITIAL_BUCKETS = 16;
// The high half of a shader's first token tells its kind: 0xFFFF for a pixel shader, 0xFFFE for a
// vertex shader.
constexpr u32 PIXEL_VERSION_HIGH = 0xFFFF;

// Sorted by name for the lookup; the index is the renderer constant.
struct NamedConst {
    const char* name;
    u32 index;
};
// The order is that of strcmp, so a new name goes in by byte value, with a prefix before its
// longer forms: grView, then grViewProj. An entry out of order can make the binary search miss
// names that are present.
constexpr NamedConst NAMED[] = {
    {"grBones", 53},          {"grCameraPosition", 47}, {"grHazeColor", 50},        {"grHazeHeight", 51},
    {"grHazeParams", 52},     {"grLightAmbient", 6},    {"grLightDirDiffuse0", 7},  {"grLightDirDiffuse1", 8},
    {"grLightDirDiffuse2", 9}, {"grLightDirDiffuse3", 10}, {"grLightDirDiffuse4", 11}, {"grLightDirDiffuse5", 12},
    {"grLightDirDiffuse6", 13}, {"grLightDirDiffuse7", 14}, {"grLightDirDir0", 15},   {"grLightDirDir1", 16},
    {"grLightDirDir2", 17},   {"grLightDirDir3", 18},   {"grLightDirDir4", 19},     {"grLightDirDir5", 20},
    {"grLightDirDir6", 21},   {"grLightDirDir7", 22},   {"grLightPtDiffuse0", 23},  {"grLightPtDiffuse1", 24},
    {"grLightPtDiffuse2", 25}, {"grLightPtDiffuse3", 26}, {"grLightPtDiffuse4", 27}, {"grLightPtDiffuse5", 28},
    {"grLightPtDiffuse6", 29}, {"grLightPtDiffuse7", 30}, {"grLightPtPos0", 31},     {"grLightPtPos1", 32},
    {"grLightPtPos2", 33},    {"grLightPtPos3", 34},    {"grLightPtPos4", 35},      {"grLightPtPos5", 36},
    {"grLightPtPos6", 37},    {"grLightPtPos7", 38},    {"grModelColor", 48},       {"grProjection", 0},
    {"grTexTrans0", 39},      {"grTexTrans1", 40},      {"grTexTrans2", 41},        {"grTexTrans3", 42},
    {"grTexTrans4", 43},      {"grTexTrans5", 44},      {"grTexTrans6", 45},        {"grTexTrans7", 46},
    {"grTime", 49},           {"grView", 1},            {"grViewProj", 2},          {"grWorld", 3},
    {"grWorldView", 4},       {"grWorldViewProj", 5},
};
// This checks the number of entries but not their order. The same count serves as the "not a named
// constant" result, so a valid index must stay below it.
static_assert(std::size(NAMED) == DX9_CONST_NAMED_COUNT);

// The parts are joined by XOR, so the same names in another order give the same hash. That is
// harmless because a hit is confirmed by SameContent.
u32 ContentHash(const Dx9ShaderRecord& r) {
    u32 h = HashBytes(r.tokens.data(), u32(r.tokens.size() * 4));
    h ^= HashBytes(r.placements.data(), u32(r.placements.size() * 4));
    for (const std::string& n : r.names) h ^= HashBytes(n.data(), u32(n.size()));
    return h;
}

bool SameContent(const Dx9ShaderRecord& a, const Dx9ShaderRecord& b) {
    return a.tokens == b.tokens && a.placements == b.placements && a.names == b.names;
}

// Writes pairs of constant index and placement, ordered by index. A placement has the register
// count in its high half and the first register in its low half: 0x00030004 means three registers
// from c4.
void BuildMap(const Dx9ShaderRecord& r, ShaderConstMap* map) {
    map->Truncate(0);
    std::vector<std::pair<u32, u32>> pairs;
    for (size_t i = 0; i < r.placements.size(); ++i)
        pairs.emplace_back(Dx9ShaderConstIndex(r.names[i].c_str(), r.placements[i] >> 16), r.placements[i]);
    // The stable sort keeps entries that share an index in their record order, so equal records
    // give equal maps.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& p : pairs) {
        map->Push(p.first);
        map->Push(p.second);
    }
}

// Turns an index from outside into a program, and stops on an index that is out of range, an
// emptied slot or a program of the other shader kind.
Dx9ShaderProgram* Entry(Dx9ShaderCache* cache, u32 index, bool pixel) {
    if (index >= cache->entries.size()) EdErrorAssert("shader index out of range", __FILE_NAME__, __LINE__);
    Dx9ShaderProgram* p = cache->entries[index];
    if (!p || p->index != index || p->pixel != pixel)
        EdErrorAssert("shader slot does not hold this program", __FILE_NAME__, __LINE__);
    return p;
}

// Takes the variant out of the table before deleting it, because the table links through a node
// inside the variant. The owning program's list is left alone, so the caller has to drop the
// pointer there.
void DestroyVariant(Dx9ShaderCache* cache, Dx9VsVariant* v) {
    HashRemove(&cache->variants, v);
    Dx9ReleaseRef(&v->shader);
    delete v;
}

// Frees the program and its own variants without looking at refs. The slot in entries is not
// touched here; both callers clear it themselves.
void DestroyProgram(Dx9ShaderCache* cache, Dx9ShaderProgram* p) {
    for (Dx9VsVariant* v : p->variants) DestroyVariant(cache, v);
    p->variants.clear();
    Dx9ReleaseRef(&p->pixelShader);
    HashRemove(p->pixel ? &cache->pixelPrograms : &cache->vertexPrograms, p);
    delete p;
}

// The offset tells the table where the link node sits inside an entry. The limit starts at 0 and
// is set again by AddTo before each insertion.
void InitTable(HashTable* t, i32 offset) {
    HashConstruct(t);
    HashInitialize(t, offset, CACHE_INITIAL_BUCKETS);
    HashSetLimit(t, 0);
}

// Grows the table only once it holds as many entries as the next bucket count.
void AddTo(HashTable* t, void* e, u32 hash) {
    // With 16 buckets the mask is 15 and next is 32, so the first insertion that passes a limit
    // other than 0 is the one made when 32 entries are already present.
    const u32 next = 2 * (t->mask + 1);
    HashSetLimit(t, HashCount(t) >= next ? next : 0);
    HashAdd(t, e, hash);
}

}  // namespace

// Returns DX9_CONST_NAMED_COUNT for a name that is not in the table. The prefix test turns away
// most material constants cheaply, and on an empty string it stops before reading a second
// character.
u32 Dx9ConstantIndexFromName(const char* name) {
    if (name[0] != 'g' || name[1] != 'r') return DX9_CONST_NAMED_COUNT;
    const auto* end = std::end(NAMED);
    // The search yields the first entry not below the name, which need not be a match: "grViewPro"
    // lands on grViewProj, and the strcmp that follows rejects it.
    const auto* it = std::lower_bound(std::begin(NAMED), end, name,
                                      [](const NamedConst& c, const char* n) { return std::strcmp(c.name, n) < 0; });
    return it != end && std::strcmp(it->name, name) == 0 ? it->index : DX9_CONST_NAMED_COUNT;
}

// Named constants keep their table index whatever their register count. Other names are numbered
// from DX9_CONST_USER upwards, and the register count takes part in that number.
u32 Dx9ShaderConstIndex(const char* name, u32 registerCount) {
    const u32 named = Dx9ConstantIndexFromName(name);
    return named < DX9_CONST_NAMED_COUNT ? named : DX9_CONST_USER + GrMatConstRegister(name, registerCount);
}

// The table is sorted by name, so finding an index takes a linear scan. Indices outside the table,
// such as those of material constants, give nullptr.
const char* Dx9ShaderConstName(u32 index) {
    for (const NamedConst& c : NAMED)
        if (c.index == index) return c.name;
    return nullptr;
}

// The count is left out and descriptor order does not matter to XOR, so different keys may
// collide; Dx9VsKeyEqual settles those. Equal keys still hash alike, which is what the lookup
// needs.
u32 Dx9VsKeyHash(const Dx9VsKey& key) {
    u32 h = key.state ^ key.fvf ^ key.program;
    for (u32 i = 0; i < key.count && i < DX9_VS_DESCRIPTORS; ++i) h ^= key.descriptors[i];
    return h;
}

// Compares just the descriptors in use, so whatever lies beyond count cannot make two equal keys
// differ.
bool Dx9VsKeyEqual(const Dx9VsKey& a, const Dx9VsKey& b) {
    return a.state == b.state && a.fvf == b.fvf && a.program == b.program && a.count == b.count &&
           std::memcmp(a.descriptors, b.descriptors, 4 * std::min(a.count, DX9_VS_DESCRIPTORS)) == 0;
}

// Parses a little-endian record: tag, length, token count and offset, constant count, then offsets
// to the placements and to the name offsets. The result is built aside and moved out at the end,
// so a failed read leaves an empty record.
bool Dx9ShaderRecordRead(const void* record, u32 size, Dx9ShaderRecord* out) {
    *out = {};
    const u8* base = static_cast<const u8*>(record);
    if (!record || size < DX9_SHADER_RECORD_HEADER || std::memcmp(base, "SHAD", 4) != 0) return false;
    // The length word does not count the first 8 bytes. A length of 60 in a 100-byte buffer gives
    // an end of 68, and the 64-bit sum keeps a huge length from wrapping.
    const u64 end = std::min<u64>(size, 8ull + LeRead32(base + 4));
    if (end < DX9_SHADER_RECORD_HEADER) return false;
    // A rel word's target, when `bytes` from it lie inside the record.
    auto target = [&](u32 field, u64 bytes, u64* at) {
        // Offsets are signed and relative to their own field: a value of 20 at byte 12 points to
        // byte 32. The 64-bit sum lets a target before the record show up as negative.
        const i64 t = i64(field) + i32(LeRead32(base + field));
        // The target is compared with end first, so that end minus target cannot wrap below zero
        // in the last test.
        if (t < 0 || u64(t) > end || bytes > end - u64(t)) return false;
        *at = u64(t);
        return true;
    };
    const u32 tokenCount = LeRead32(base + 8);
    const u32 constCount = LeRead32(base + 16);
    u64 code = 0, placements = 0, names = 0;
    if (tokenCount == 0 || tokenCount > DX9_SHADER_TOKENS_MAX || !target(12, 4ull * tokenCount, &code)) return false;
    // Each constant needs a 4-byte placement, so a larger count cannot fit and is refused before
    // the arrays are looked at.
    if (constCount > end / 4) return false;
    if (constCount && (!target(20, 4ull * constCount, &placements) || !target(24, 4ull * constCount, &names)))
        return false;
    Dx9ShaderRecord r;
    r.tokens.resize(tokenCount);
    for (u32 i = 0; i < tokenCount; ++i) r.tokens[i] = LeRead32(base + code + 4ull * i);
    for (u32 i = 0; i < constCount; ++i) {
        const u32 placement = LeRead32(base + placements + 4ull * i);
        // A constant that covers no registers makes the whole record invalid.
        if ((placement >> 16) == 0) return false;
        u64 at;
        // A name offset is relative to its own word in the array, not to the array's start. At
        // least one byte must follow, for the terminator.
        if (!target(u32(names + 4ull * i), 1, &at)) return false;
        const u8* s = base + at;
        // The terminator has to be found within this room, so the longest accepted name is one
        // character shorter than DX9_SHADER_NAME_MAX.
        const u64 room = std::min<u64>(end - at, DX9_SHADER_NAME_MAX);
        const void* zero = std::memchr(s, 0, room);
        if (!zero) return false;
        r.placements.push_back(placement);
        r.names.emplace_back(reinterpret_cast<const char*>(s), static_cast<const u8*>(zero) - s);
    }
    *out = std::move(r);
    return true;
}

Dx9ShaderCache* Dx9ShaderCacheCreate(IDirect3DDevice9* device) {
    auto* cache = new Dx9ShaderCache;
    cache->device = device;
    // Pixel and vertex programs can use the same node member because a program is filed in just
    // one of the two tables.
    InitTable(&cache->variants, HASH_NODE_OFFSET(Dx9VsVariant, node));
    InitTable(&cache->pixelPrograms, HASH_NODE_OFFSET(Dx9ShaderProgram, node));
    InitTable(&cache->vertexPrograms, HASH_NODE_OFFSET(Dx9ShaderProgram, node));
    return cache;
}

void Dx9ShaderCacheDestroy(Dx9ShaderCache* cache) {
    if (!cache) return;
    // Programs go first and take their own variants along, whatever their reference counts. What
    // the loop below still finds in the table are generated variants, which no program owns.
    for (Dx9ShaderProgram*& p : cache->entries) {
        if (p) DestroyProgram(cache, p);
        p = nullptr;
    }
    while (void* e = HashFirst(&cache->variants)) DestroyVariant(cache, static_cast<Dx9VsVariant*>(e));
    HashDestroy(&cache->variants);
    HashDestroy(&cache->pixelPrograms);
    HashDestroy(&cache->vertexPrograms);
    delete cache;
}

// Gives the caller one reference to a program with this content, to be returned through
// Dx9ShaderCacheReleaseProgram. No device shader is made yet; that waits for the first request.
u32 Dx9ShaderCacheAddProgram(Dx9ShaderCache* cache, const Dx9ShaderRecord& record) {
    if (record.tokens.empty() || record.names.size() != record.placements.size()) return DX9_PROGRAM_NONE;
    const bool pixel = (record.tokens[0] >> 16) == PIXEL_VERSION_HIGH;
    HashTable* table = pixel ? &cache->pixelPrograms : &cache->vertexPrograms;
    const u32 hash = ContentHash(record);
    Dx9ShaderProgram* found = HashFind<Dx9ShaderProgram>(
        table, hash, [&](const Dx9ShaderProgram* p) { return SameContent(p->record, record); });
    if (found) {
        ++found->refs;
        return found->index;
    }
    auto* p = new Dx9ShaderProgram;
    p->pixel = pixel;
    p->record = record;
    p->contentHash = hash;
    // Freed indices are used again, last freed first, which keeps entries compact. With three
    // slots and slot 1 freed, the next program gets index 1 rather than 3.
    if (cache->freeIndices.Count()) {
        p->index = cache->freeIndices.Last();
        cache->freeIndices.Pop();
    } else {
        p->index = u32(cache->entries.size());
    }
    if (p->index >= cache->entries.size()) cache->entries.resize(p->index + 1, nullptr);
    cache->entries[p->index] = p;
    AddTo(table, p, hash);
    p->refs = 1;
    return p->index;
}

// Gives back one reference. After the last one the index may be handed to a different program, and
// maps or shaders obtained through it are gone.
void Dx9ShaderCacheReleaseProgram(Dx9ShaderCache* cache, u32 index) {
    if (index >= cache->entries.size() || !cache->entries[index])
        EdErrorAssert("released shader index is empty", __FILE_NAME__, __LINE__);
    Dx9ShaderProgram* p = cache->entries[index];
    if (--p->refs) return;
    cache->entries[index] = nullptr;
    cache->freeIndices.Push(index);
    DestroyProgram(cache, p);
}

// Creates the shader on first request. The map returned through outMap lives inside the program
// and is valid as long as the program is.
IDirect3DPixelShader9* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* cache, u32 index, const ShaderConstMap** outMap) {
    Dx9ShaderProgram* p = Entry(cache, index, true);
    if (!p->pixelShader) {
        // A refusal is tried again at the next request; the map is rebuilt from empty each time.
        const std::vector<u32>& code = p->record.tokens;
        // A failed frame check is given an error code of its own, so that both kinds of refusal
        // take the same logging path.
        const HRESULT hr = GxShaderFrame(code.data(), u32(code.size()), nullptr)
                               ? cache->device->CreatePixelShader(code.data(), &p->pixelShader)
                               : D3DERR_INVALIDCALL;
        // Asked again at every pass begun, so one line per program tells enough.
        if (FAILED(hr) && !p->pixelRefusalLogged) {
            p->pixelShader = nullptr;
            p->pixelRefusalLogged = true;
            LogPrintA(2, "Pixel shader program %u refused (0x%08x).", index, u32(hr));
        }
        // The map is filled after a refusal too, so outMap is usable even when the returned shader
        // is null.
        BuildMap(p->record, &p->map);
    }
    *outMap = &p->map;
    return p->pixelShader;
}

// Serves two kinds of request through one table: a given program, keyed by its index alone, or a
// shader generated from state, vertex format and texture descriptors.
IDirect3DVertexShader9* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* cache, const ShaderConstMap** outMap,
                                                      u32 program, u32 state, u32 fvf, u32 count,
                                                      const u32* descriptors, u32 boneCount) {
    Dx9VsKey key = {};
    if (program != DX9_PROGRAM_NONE) {
        // These values do not affect a given program. Zeroing them makes every request for that
        // program find the same variant.
        state = fvf = count = 0;
    } else {
        if (count >= DX9_VS_DESCRIPTORS) EdErrorAssert("too many texture descriptors", __FILE_NAME__, __LINE__);
        if (count) std::memcpy(key.descriptors, descriptors, 4 * count);
    }
    key.state = state;
    key.fvf = fvf;
    key.program = program;
    key.count = count;
    const u32 hash = Dx9VsKeyHash(key);
    Dx9VsVariant* v = HashFind<Dx9VsVariant>(&cache->variants, hash,
                                             [&](const Dx9VsVariant* e) { return Dx9VsKeyEqual(e->key, key); });
    if (v) {
        *outMap = &v->map;
        return v->shader;
    }
    // The program is checked before the variant is allocated and filed.
    Dx9ShaderProgram* p = program != DX9_PROGRAM_NONE ? Entry(cache, program, false) : nullptr;
    v = new Dx9VsVariant;
    v->key = key;
    // Filed before creation is tried and under the key as requested, so a refused or simplified
    // shader is found again by the same request.
    AddTo(&cache->variants, v, hash);
    if (p) {
        // The program's list lets DestroyProgram find this variant when the program goes away.
        p->variants.push_back(v);
        BuildMap(p->record, &v->map);
        // Program code comes from material files: a refusal leaves the part undrawn, not the game.
        // Code that is not framed within the record never reaches the device, which reads to the end.
        const std::vector<u32>& code = p->record.tokens;
        const HRESULT hr = GxShaderFrame(code.data(), u32(code.size()), nullptr)
                               ? cache->device->CreateVertexShader(code.data(), &v->shader)
                               : D3DERR_INVALIDCALL;
        if (FAILED(hr)) {
            v->shader = nullptr;
            LogPrintA(2, "Vertex shader program %u refused (0x%08x).", program, u32(hr));
        }
    } else {
        // Each failure drops one feature and tries again: point lights one by one, then
        // directional lights, then haze. Two point lights and one directional light with haze
        // allow four reductions before giving up. The key keeps the full request, so this search
        // runs once per key.
        for (;;) {
            v->map.Truncate(0);
            if (Dx9ShaderGenerate(&cache->tokens, &v->map, state, fvf, count, descriptors, boneCount) &&
                SUCCEEDED(cache->device->CreateVertexShader(&cache->tokens[0], &v->shader)))
                break;
            v->shader = nullptr;
            LogPrintA(2, "Failed to create vertex shader, reducing complexity.\n");
            const u32 haze = (state & DX9_VS_HAZE_MASK) >> DX9_VS_HAZE_SHIFT;
            if (state & DX9_VS_POINT_LIGHTS) {
                // Takes one off the point light count inside its bit field. The field is known not
                // to be zero, so nothing is borrowed from the bits above.
                state -= 1u << DX9_VS_POINT_SHIFT;
            } else if (state & DX9_VS_DIR_LIGHTS) {
                state -= 1;
            } else if (haze == DX9_VS_HAZE_NONE) {
                // Nothing is left to drop. The variant stays filed with a null shader and an empty
                // map.
                v->map.Truncate(0);
                break;
            } else {
                state = (state & ~0xFFu) | (DX9_VS_HAZE_NONE << DX9_VS_HAZE_SHIFT);
            }
        }
    }
    *outMap = &v->map;
    return v->shader;
}

}  // namespace IDx9
