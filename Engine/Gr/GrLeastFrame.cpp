// Least forms of the render models and their parts for the frame system (see GrLeastFrame.h).
#include "Engine/Gr/GrLeastFrame.h"

#include <string>
#include <unordered_map>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrInternal.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr u32 TEXTURE_KEY = HandleKey("grtx");
constexpr u32 MATERIAL_KEY = HandleKey("grmt");
constexpr u32 GEOSET_KEY = HandleKey("grgs");
constexpr u32 MODEL_KEY = HandleKey("grmd");

GrLeastLive s_live;
GrLeastFrustum s_frustum;

std::unordered_map<std::u16string, HandleObject*>& FileTextures() {
    static std::unordered_map<std::u16string, HandleObject*> map;
    return map;
}

class Texture final : public HandleObject {
public:
    Texture() { ++s_live.textures; }
    ~Texture() override {
        --s_live.textures;
        if (!path.empty()) FileTextures().erase(path);
    }
    u32 width = 0, height = 0, flags = 0;
    std::vector<u32> pixels;
    std::u16string path;
};

class Material final : public HandleObject {
public:
    Material() { ++s_live.materials; }
    ~Material() override {
        --s_live.materials;
        for (HandleObject* t : textures) t->Release();
    }
    std::vector<HandleObject*> textures;
    u32 blendOp = 0, blendParam = 0, flags = 0, sort = 0;
};

class Geoset final : public HandleObject {
public:
    Geoset() { ++s_live.geosets; }
    ~Geoset() override { --s_live.geosets; }
    u32 format = 0;
    std::vector<float> vertices;
    std::vector<u16> indices;
};

struct Part {
    Geoset* geoset = nullptr;
    HandleObject* material = nullptr;  // plain-colour materials too
};

class Model final : public HandleObject {
public:
    Model() { ++s_live.models; }
    ~Model() override {
        --s_live.models;
        ASSERT_MSG(locks == 0, "GrModel: destroyed while locked for a draw");
        for (Part& p : parts) {
            p.geoset->Release();
            if (p.material) p.material->Release();
        }
        if (view) GrViewSnapshotRelease(view);
    }
    std::vector<Part> parts;
    u32 alpha = 255;
    bool visible = true;
    u32 debugId = 0;
    u32 layer = 0;
    u32 locks = 0;
    GrViewSnapshot* view = nullptr;
    bool hasTransform0 = false;
    GrMatrixRecord transform0{};
};

Model* ModelOf(HandleRecord* h) {
    Model* m = HandleGet<Model>(h, MODEL_KEY);
    ASSERT_MSG(m, "GrModel: no model");
    return m;
}

HandleRecord* NewTexture(u32 width, u32 height) {
    auto* t = new Texture;
    t->width = width;
    t->height = height;
    t->pixels.assign(size_t{width} * height, 0);
    return HandleCreate(t, "HGrTexture", TEXTURE_KEY);
}

}  // namespace

HandleRecord* GrTextureCreate(u32 width, u32 height, const u32* pixels) {
    ASSERT(width && height && pixels);
    HandleRecord* h = NewTexture(width, height);
    auto* t = HandleGet<Texture>(h, TEXTURE_KEY);
    t->pixels.assign(pixels, pixels + size_t{width} * height);
    return h;
}

HandleRecord* GrTextureCreateFromFile(const char16_t* path, u32 flags) {
    ASSERT(path);
    auto& map = FileTextures();
    auto it = map.find(path);
    if (it != map.end()) {
        it->second->AddRef();
        HandleRecord* h = HandleCreate(it->second, "HGrTexture", TEXTURE_KEY);
        it->second->Release();
        return h;
    }
    // Files are not read here: every file shows the placeholder.
    HandleRecord* h = NewTexture(1, 1);
    auto* t = HandleGet<Texture>(h, TEXTURE_KEY);
    t->flags = flags;
    t->path = path;
    map.emplace(t->path, t);
    return h;
}

HandleRecord* GrBuildColorTexture(u32 color, u32 width, u32 height) {
    HandleRecord* h = NewTexture(width, height);
    auto* t = HandleGet<Texture>(h, TEXTURE_KEY);
    t->pixels.assign(size_t{width} * height, color);
    return h;
}

HandleRecord* GrMaterialCreate(u32 textureCount, HandleRecord* const* textures, u32 blendOp, u32 blendParam,
                               u32 flags, u32 sort) {
    auto* m = new Material;
    for (u32 i = 0; i < textureCount; ++i) {
        HandleObject* t = HandleGetObject(textures[i], TEXTURE_KEY);
        ASSERT_MSG(t, "GrMaterial: no texture");
        t->AddRef();
        m->textures.push_back(t);
    }
    m->blendOp = blendOp;
    m->blendParam = blendParam;
    m->flags = flags;
    m->sort = sort;
    return HandleCreate(m, "HGrMaterial", MATERIAL_KEY);
}

HandleRecord* GrGeosetCreate(u32 format, u32 vertexCount, const float* vertices, u32 indexCount,
                             const u16* indices) {
    ASSERT(format == GR_FVF_FRAME);
    ASSERT(vertexCount && vertices && indexCount && indices);
    auto* g = new Geoset;
    g->format = format;
    g->vertices.assign(vertices, vertices + size_t{vertexCount} * 5);
    g->indices.assign(indices, indices + indexCount);
    for (u16 i : g->indices) ASSERT(i < vertexCount);
    return HandleCreate(g, "HGrGeoset", GEOSET_KEY);
}

HandleRecord* GrModelCreate(u32 partCount, HandleRecord* const* geosets) {
    ASSERT(partCount && geosets);
    auto* m = new Model;
    for (u32 i = 0; i < partCount; ++i) {
        auto* g = HandleGet<Geoset>(geosets[i], GEOSET_KEY);
        ASSERT_MSG(g, "GrModel: no geoset");
        g->AddRef();
        m->parts.push_back(Part{g, nullptr});
    }
    return HandleCreate(m, "HGrModel", MODEL_KEY);
}

void GrModelSetPartMaterial(HandleRecord* model, u32 part, HandleRecord* material) {
    Model* m = ModelOf(model);
    ASSERT(part < m->parts.size());
    HandleObject* mt = HandleGetObject(material, MATERIAL_KEY);
    ASSERT_MSG(mt, "GrModel: no material");
    mt->AddRef();
    if (m->parts[part].material) m->parts[part].material->Release();
    m->parts[part].material = mt;
}

void GrModelSetAlpha(HandleRecord* model, u32 alpha) {
    ASSERT(alpha <= 255);
    ModelOf(model)->alpha = alpha;
}

void GrModelSetVisible(HandleRecord* model, bool visible) {
    ModelOf(model)->visible = visible;
}

void GrModelSetTransform(HandleRecord* model, u32 index, const GrMatrixRecord& transform) {
    ASSERT(index == 0);
    Model* m = ModelOf(model);
    m->hasTransform0 = true;
    m->transform0 = transform;
}

void GrModelSetDebugId(HandleRecord* model, u32 id) {
    ModelOf(model)->debugId = id;
}

void GrModelSetLayer(HandleRecord* model, u32 layer) {
    ModelOf(model)->layer = layer;
}

void GrModelAttachView(HandleRecord* model, GrViewSnapshot* snapshot) {
    Model* m = ModelOf(model);
    if (snapshot) GrViewSnapshotAddRef(snapshot);
    if (m->view) GrViewSnapshotRelease(m->view);
    m->view = snapshot;
}

void GrModelAttachViewList(u32 count, HandleRecord* const* models) {
    if (!count) return;
    GrViewSnapshot* snapshot = GrViewSnapshotGet();
    for (u32 i = 0; i < count; ++i) GrModelAttachView(models[i], snapshot);
}

void GrModelLockList(u32 count, HandleRecord* const* models) {
    for (u32 i = 0; i < count; ++i) {
        ++ModelOf(models[i])->locks;
    }
}

void GrModelUnlockList(u32 count, HandleRecord* const* models) {
    for (u32 i = 0; i < count; ++i) {
        Model* m = ModelOf(models[i]);
        ASSERT_MSG(m->locks > 0, "GrModel: unlocked more often than locked");
        --m->locks;
    }
}

void GrDeviceDrawModels(HGrDevice device, u32 count, HandleRecord* const* models, u32) {
    GrDeviceFromHandle(device);
    ASSERT_MSG(count && models, "GrDevice: an empty model run");
    std::vector<HandleObject*> run;
    for (u32 i = 0; i < count; ++i) run.push_back(ModelOf(models[i]));
    GrLeastDrawLog().push_back(std::move(run));
    GrLeastTrace("GrDeviceDrawModels", count);
}

void GrTransPushScaleTranslate(u32 stack, const float scale[3], const float translate[3]) {
    GrMatrixRecord r{};
    r.m[0] = scale[0];
    r.m[5] = scale[1];
    r.m[10] = scale[2];
    r.m[3] = translate[0];
    r.m[7] = translate[1];
    r.m[11] = translate[2];
    r.flags = GR_MATRIX_SCALE | GR_MATRIX_UNEVEN_SCALE;
    GrTransPushMatrixRecord(stack, r);
    GrViewSnapshotInvalidate();
}

void GrTransPushFrustum(u32, float left, float bottom, float right, float top, float nearDistance) {
    ++s_frustum.calls;
    s_frustum.left = left;
    s_frustum.bottom = bottom;
    s_frustum.right = right;
    s_frustum.top = top;
    s_frustum.nearDistance = nearDistance;
    GrViewSnapshotInvalidate();
}

GrLeastModelView GrLeastGetModel(HandleRecord* model) {
    Model* m = ModelOf(model);
    GrLeastModelView v{};
    v.parts = static_cast<u32>(m->parts.size());
    v.alpha = m->alpha;
    v.visible = m->visible;
    v.debugId = m->debugId;
    v.layer = m->layer;
    v.locks = m->locks;
    v.viewId = m->view ? m->view->Id() : 0;
    v.hasTransform0 = m->hasTransform0;
    v.transform0 = m->transform0;
    v.vertices = m->parts[0].geoset->vertices;
    v.indices = m->parts[0].geoset->indices;
    v.material = m->parts[0].material;
    return v;
}

GrLeastMaterialView GrLeastGetMaterial(HandleRecord* material) {
    return GrLeastGetMaterialObject(HandleGetObject(material, MATERIAL_KEY));
}

GrLeastMaterialView GrLeastGetMaterialObject(HandleObject* material) {
    auto* m = dynamic_cast<Material*>(material);
    ASSERT_MSG(m, "GrMaterial: not a textured material");
    return {static_cast<u32>(m->textures.size()), m->blendOp, m->blendParam, m->flags, m->sort,
            m->textures.empty() ? nullptr : m->textures[0]};
}

GrLeastTextureView GrLeastGetTexture(HandleObject* texture) {
    auto* t = static_cast<Texture*>(texture);
    return {t->width, t->height, t->flags, t->pixels};
}

GrLeastLive GrLeastGetLive() {
    return s_live;
}

std::vector<std::vector<HandleObject*>>& GrLeastDrawLog() {
    static std::vector<std::vector<HandleObject*>> log;
    return log;
}

const GrLeastFrustum& GrLeastGetFrustum() {
    return s_frustum;
}
