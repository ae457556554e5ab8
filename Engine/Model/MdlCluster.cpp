// Cluster models: many copies of a few one-mesh models drawn from shared geometry. A list of model
// files becomes their level-0 geosets, a table of distinct textures and per-cluster flags.
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelInstance.h"

namespace {

constexpr u32 CLUSTER_STAGE_FLAGS = 0x40000;  // the only stage flag instancing keeps
constexpr u32 CLUSTER_TEXTURE_OP = 7;
constexpr u32 FORMAT_TEXTURE_BITS = 0x300;
constexpr u32 FLAG_TEXTURED = 2;
constexpr u32 FLAG_HEADER_1000 = 1;
constexpr u32 SHOWN_NAME_CHARS = 64;

struct TextureEntry {
    std::u16string dir;  // where the texture is looked for; empty for none
    // Borrowed from the model record, so the table is usable only while ModelLoadClusters holds
    // its references.
    const char16_t* name;
    u32 index;
};

bool HasRenderParts(const CModelData* d) {
    return d->meshes.count || d->emitterCount || d->cloths.count || d->lightningCount || d->streakCount;
}

// Logs the refusal, clears both results and returns false, so that GetClusterInfo can return it
// directly.
bool Refuse(const CModelData* d, const char16_t** fileName, const char16_t** textureName) {
    char16_t shown[SHOWN_NAME_CHARS];
    ModelShownName(d->name, shown, SHOWN_NAME_CHARS);
    LogPrintA(2, "Model: GetClusterInfo failed on '%S' %s", shown, "(undefined)");
    *fileName = nullptr;
    *textureName = nullptr;
    return false;
}

// The directory the texture is found in: the texture's own when it is absolute, else the model's.
std::u16string TextureDir(const char16_t* model, const char16_t* texture) {
    const char16_t* from = PathIsRelative(texture) ? model : texture;
    // Copies everything before the file name, so a path without a directory gives an empty string.
    return std::u16string(from, PathGetFileName(from));
}

// Textures match by directory and name, ignoring case. The same relative name used by models in
// two directories therefore makes two entries, while models in one directory share a texture.
u32 FindOrAddTexture(std::vector<TextureEntry>* table, const char16_t* model, const char16_t* texture,
                     HGrTexture* textures) {
    std::u16string dir = TextureDir(model, texture);
    for (const TextureEntry& e : *table) {
        if (e.dir.size() == dir.size() && StrCmpI(e.dir.c_str(), dir.c_str()) == 0 && StrCmpI(e.name, texture) == 0)
            return e.index;
    }
    const u32 index = u32(table->size());
    char16_t path[PATH_MAX_CHARS];
    if (dir.empty() || !PathIsRelative(texture))
        StrCopy(path, texture, PATH_MAX_CHARS);
    else
        PathJoin(path, dir.c_str(), texture, PATH_MAX_CHARS);
    textures[index] = GrTextureCreateFromFile(path, 0);
    // The directory is moved away here, so this must stay behind the path building that reads it.
    table->push_back({std::move(dir), texture, index});
    return index;
}

}  // namespace

// Accepts a model with exactly one mesh and one part, no emitters or cloth, and at least one
// texture name. The returned names point into the record and live no longer than it does.
bool GetClusterInfo(const CModelData* d, const char16_t** fileName, const char16_t** textureName) {
    ASSERT(d && fileName && textureName);
    if (d->meshes.count != 1 || d->parts.size() + d->effectParts.size() != 1 || d->emitterCount != 0 ||
        d->cloths.count != 0 || d->textureNames.count == 0)
        return Refuse(d, fileName, textureName);
    if (!d->parts.empty()) {
        const ModelPart& part = d->parts[0];
        if ((part.renderWord & ~u32{GR_MATERIAL_DISABLE_CULLING}) != 0 || part.stageCount == 0 ||
            d->stages[MODEL_STAGE_FLAGS].empty())
            return Refuse(d, fileName, textureName);
        // Only the first stage is examined: it must use the cluster texture operation and carry no
        // flag besides the permitted one.
        if ((d->stages[MODEL_STAGE_FLAGS][0] & ~CLUSTER_STAGE_FLAGS) != 0 ||
            d->stages[MODEL_STAGE_OP][0] != CLUSTER_TEXTURE_OP)
            return Refuse(d, fileName, textureName);
        // Culling left on is only worth a warning; the model is still accepted.
        if (!(part.renderWord & GR_MATERIAL_DISABLE_CULLING)) {
            char16_t shown[SHOWN_NAME_CHARS];
            ModelShownName(d->name, shown, SHOWN_NAME_CHARS);
            LogPrintA(1, "ClusterModel '%S' doesn't use GR_MATERIAL_DISABLE_CULLING", shown);
        }
    }
    *fileName = d->name;
    *textureName = d->textureNames.names[0];
    return true;
}

// Works in three passes: open all streams, parse and reference the records, then fill the output
// arrays. The arrays need room for count entries, textures included, since each model may bring
// its own.
void ModelLoadClusters(u32 count, const char16_t* const* names, HGrGeoset* geosets, u32* textureCount,
                       u32* textureIndex, HGrTexture* textures, u32* flags) {
    ASSERT(count && names && geosets && textureCount && textureIndex && textures && flags);
    // Every read is under way before the first parse waits for its own.
    std::vector<HFile> streams(count);
    for (u32 i = 0; i < count; ++i) streams[i] = ModelStreamOpen(names[i], FILE_READ);
    std::vector<CModelData*> data(count, nullptr);
    for (u32 i = 0; i < count; ++i) {
        if (!streams[i]) continue;
        CModelData* d = nullptr;
        HFile parsed = nullptr;
        ModelFileOpen(names[i], &d, nullptr, &parsed);
        HandleCloseSafe(parsed);
        HandleCloseSafe(streams[i]);
        if (!d) continue;
        // This reference keeps the record alive until the last loop; a record with nothing to draw
        // gives it back at once.
        ModelRecordAddRef(d);
        if (HasRenderParts(d))
            data[i] = d;
        else
            ModelRecordRelease(d, 1);
    }
    std::vector<TextureEntry> table;
    for (u32 i = 0; i < count; ++i) {
        CModelData* d = data[i];
        if (!d) {
            geosets[i] = nullptr;
            textureIndex[i] = 0;
            continue;
        }
        const char16_t* fileName;
        const char16_t* textureName;
        if (!GetClusterInfo(d, &fileName, &textureName)) {
            textureIndex[i] = 0;
            continue;
        }
        ModelDataMakeGeosets(d, d->boneCount);
        const HGrGeoset level0 = d->geosets[0].empty() ? nullptr : d->geosets[0][0];
        // The duplicate gives the caller a handle of its own, so the record can be released below.
        geosets[i] = level0 ? HandleDuplicate(level0) : nullptr;
        textureIndex[i] = FindOrAddTexture(&table, fileName, textureName, textures);
        // Record 0 exists because GetClusterInfo accepted only a model with one mesh.
        const u32 format = LeRead32(d->meshes.records[0] + MDL_MESH_OFF_FORMAT);
        // A textured format on a model with the header flag gives 2 + 1 = 3.
        flags[i] = ((format & FORMAT_TEXTURE_BITS) ? FLAG_TEXTURED : 0) |
                   ((d->flags & MODEL_DATA_FLAG_HEADER_1000) ? FLAG_HEADER_1000 : 0);
    }
    *textureCount = u32(table.size());
    // With five models sharing two textures, entries 2 to 4 are set to null.
    for (u32 i = u32(table.size()); i < count; ++i) textures[i] = nullptr;
    // Released only now because the table's names point into these records.
    for (CModelData* d : data)
        if (d) ModelRecordRelease(d, 1);
}
