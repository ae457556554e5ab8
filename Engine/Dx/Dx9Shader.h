// The Direct3D 9 back-end's shaders: the registry of material programs, the vertex shader variants
// by key (generated ones replace the fixed-function pipeline), and the constant map of each shader
// that tells the draw code what to upload where.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Types.h"
#include "Engine/Dx/Gx/GxApi.h"

namespace IDx9 {

// Renderer constants with a fixed index; any other name is DX9_CONST_USER + its registered index.
enum Dx9RendererConst : u32 {
    DX9_CONST_PROJECTION = 0,
    DX9_CONST_VIEW = 1,
    DX9_CONST_VIEW_PROJ = 2,
    DX9_CONST_WORLD = 3,
    DX9_CONST_WORLD_VIEW = 4,
    DX9_CONST_WORLD_VIEW_PROJ = 5,
    DX9_CONST_LIGHT_AMBIENT = 6,
    DX9_CONST_LIGHT_DIR_DIFFUSE0 = 7,
    DX9_CONST_LIGHT_DIR_DIR0 = 15,
    DX9_CONST_LIGHT_PT_DIFFUSE0 = 23,
    DX9_CONST_LIGHT_PT_POS0 = 31,
    DX9_CONST_TEX_TRANS0 = 39,
    DX9_CONST_CAMERA_POSITION = 47,
    DX9_CONST_MODEL_COLOR = 48,
    DX9_CONST_TIME = 49,
    DX9_CONST_HAZE_COLOR = 50,
    DX9_CONST_HAZE_HEIGHT = 51,
    DX9_CONST_HAZE_PARAMS = 52,
    DX9_CONST_BONES = 53,
    DX9_CONST_USER = 54,
};
inline constexpr u32 DX9_CONST_NAMED_COUNT = 54;

// Index 0-53 of a predefined name ("gr" and an exact match), else DX9_CONST_NAMED_COUNT.
u32 Dx9ConstantIndexFromName(const char* name);
// Index of a constant name: predefined ("gr" and an exact match) or registered with its count.
u32 Dx9ShaderConstIndex(const char* name, u32 registerCount);
const char* Dx9ShaderConstName(u32 index);  // predefined names only, else null

// Pairs (constant index, first register | register count << 16).
using ShaderConstMap = Array<u32>;
inline constexpr u32 DX9_MAP_GROWTH = 64;

inline constexpr u32 DX9_VS_DESCRIPTORS = 8;  // room in a key; at most 7 are used
inline constexpr u32 DX9_PROGRAM_NONE = 0xFFFFFFFF;

// State word fields of a generated key.
inline constexpr u32 DX9_VS_DIR_LIGHTS = 0x7;
inline constexpr u32 DX9_VS_POINT_LIGHTS = 0x38;
inline constexpr u32 DX9_VS_POINT_SHIFT = 3;
inline constexpr u32 DX9_VS_HAZE_SHIFT = 6;
inline constexpr u32 DX9_VS_HAZE_MASK = 0xC0;
inline constexpr u32 DX9_VS_HAZE_NONE = 2;
inline constexpr u32 DX9_VS_DIFFUSE = 0x100;
inline constexpr u32 DX9_VS_SPECULAR = 0x200;
inline constexpr u32 DX9_VS_VIEW_FACTOR = 0x400;
inline constexpr u32 DX9_VS_WRAPPED = 0x800;
inline constexpr u32 DX9_VS_HALF = 0x1000;

// Vertex format bits read by generation.
inline constexpr u32 DX9_VF_POSITION_TYPE = 0x400E;
inline constexpr u32 DX9_VF_SKINNED = 0x006;
inline constexpr u32 DX9_VF_NORMAL = 0x10;
inline constexpr u32 DX9_VF_DIFFUSE = 0x40;
inline constexpr u32 DX9_VF_TEX_SHIFT = 8;
inline constexpr u32 DX9_VF_TANGENT = 0x10000;
inline constexpr u32 DX9_VF_BINORMAL = 0x20000;
inline constexpr u32 DX9_VF_PACKED_FRAME = 0x40000;

// Texture-coordinate descriptor.
inline constexpr u32 DX9_TC_UNUSED = 0xFFFFFFFF;
inline constexpr u32 DX9_TC_WRITE4 = 1u << 8;
inline constexpr u32 DX9_TC_WRITE3 = 1u << 9;
inline constexpr u32 DX9_TC_SCREEN = 1u << 10;
inline constexpr u32 DX9_TC_REFLECT = 1u << 13;
inline constexpr u32 DX9_TC_TRANSFORM2 = 1u << 15;
inline constexpr u32 DX9_TC_TRANSFORM3 = 1u << 16;
inline constexpr u32 DX9_TC_COLOR = 1u << 17;
inline constexpr u32 DX9_TC_COLOR_WYZX = 1u << 18;
inline constexpr u32 DX9_TC_CLIP_DEPTH = 13;

struct Dx9VsKey {
    u32 state;
    u32 fvf;
    u32 program;
    u32 count;
    u32 descriptors[DX9_VS_DESCRIPTORS];
};
u32 Dx9VsKeyHash(const Dx9VsKey& key);
bool Dx9VsKeyEqual(const Dx9VsKey& a, const Dx9VsKey& b);

struct Dx9VsVariant {
    Dx9VsKey key;
    ShaderConstMap map{DX9_MAP_GROWTH};
    IDirect3DVertexShader9* shader = nullptr;
    HashNode node;
};

// A shader record read out of material data: "SHAD", size, token count, rel code, constant count,
// rel placements, rel names; every rel word must land inside the record.
struct Dx9ShaderRecord {
    std::vector<u32> tokens;
    std::vector<u32> placements;
    std::vector<std::string> names;
};
inline constexpr u32 DX9_SHADER_RECORD_HEADER = 28;
inline constexpr u32 DX9_SHADER_NAME_MAX = 256;      // longer names are refused
inline constexpr u32 DX9_SHADER_TOKENS_MAX = 0x10000;  // the graphics layer's own bound
// Reads a record of `size` bytes; false (and nothing kept) when anything lies outside it.
bool Dx9ShaderRecordRead(const void* record, u32 size, Dx9ShaderRecord* out);

struct Dx9ShaderProgram {
    u32 refs = 0;
    u32 index = 0;
    bool pixel = false;
    u32 contentHash = 0;
    Dx9ShaderRecord record;
    ShaderConstMap map{DX9_MAP_GROWTH};             // pixel programs
    IDirect3DPixelShader9* pixelShader = nullptr;  // none until first made
    bool pixelRefusalLogged = false;
    std::vector<Dx9VsVariant*> variants;           // vertex programs
    HashNode node;
};

struct Dx9ShaderCache {
    Array<u32> tokens{64};
    IDirect3DDevice9* device = nullptr;
    HashTable variants;
    std::vector<Dx9ShaderProgram*> entries;
    Array<u32> freeIndices{64};
    HashTable pixelPrograms;
    HashTable vertexPrograms;
};

Dx9ShaderCache* Dx9ShaderCacheCreate(IDirect3DDevice9* device);
void Dx9ShaderCacheDestroy(Dx9ShaderCache* cache);
// The registry index of the program (one more reference), or DX9_PROGRAM_NONE when the record
// holds no tokens.
u32 Dx9ShaderCacheAddProgram(Dx9ShaderCache* cache, const Dx9ShaderRecord& record);
void Dx9ShaderCacheReleaseProgram(Dx9ShaderCache* cache, u32 index);
IDirect3DPixelShader9* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* cache, u32 index, const ShaderConstMap** outMap);
IDirect3DVertexShader9* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* cache, const ShaderConstMap** outMap,
                                                      u32 program, u32 state, u32 fvf, u32 count,
                                                      const u32* descriptors, u32 boneCount);

// Writes a vertex shader 1.1 for the key into `tokens` and the constants it places into `map`
// (handed in empty). False when the shader cannot be made within the constant registers (named
// constants past the bone palette, immediates reaching it when skinned) or the outputs: the
// caller treats that as a refusal.
bool Dx9ShaderGenerate(Array<u32>* tokens, ShaderConstMap* map, u32 state, u32 fvf, u32 count,
                       const u32* descriptors, u32 boneCount);

}  // namespace IDx9
