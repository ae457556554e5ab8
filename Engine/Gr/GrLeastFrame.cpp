// Least forms of the parts of the frame system's render models (see GrLeastFrame.h).
#include "Engine/Gr/GrLeastFrame.h"

#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrInternal.h"
#include "Engine/Gr/GrLeast.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr u32 GEOSET_KEY = HandleKey("grgs");

GrLeastLive s_live;
GrLeastFrustum s_frustum;

class Geoset final : public GrIdObject {
public:
    Geoset() { ++s_live.geosets; }
    ~Geoset() override { --s_live.geosets; }
    u32 format = 0;
    std::vector<float> vertices;
    std::vector<u16> indices;
};

}  // namespace

HandleRecord* GrBuildColorTexture(u32 color, u32 width, u32 height) {
    void* image = ImgMemAlloc(IMG_FMT_ARGB_8888, {width, height}, 1);
    auto* p = static_cast<u32*>(ImgLevels(image)[0]);
    std::fill(p, p + size_t{width} * height, color);
    const u32 size[2] = {width, height};
    return GrTextureCreate(image, IMG_FMT_ARGB_8888, size, 1, GR_TEX_HAND_OVER);
}

HandleRecord* GrGeosetCreate(u32 format, u32 vertexCount, const float* vertices, u32 indexCount,
                             const u16* indices) {
    ASSERT(format == GR_FVF_FRAME);
    ASSERT(vertexCount && vertices && indexCount && indices);
    auto* g = new Geoset;
    GrIdAssign(GR_ID_GEOSET, g);
    g->format = format;
    g->vertices.assign(vertices, vertices + size_t{vertexCount} * 5);
    g->indices.assign(indices, indices + indexCount);
    for (u16 i : g->indices) ASSERT(i < vertexCount);
    return HandleCreate(g, "HGrGeoset", GEOSET_KEY);
}

GrIdObject* GrLeastGeosetFromHandle(HandleRecord* geoset) {
    auto* g = HandleGet<Geoset>(geoset, GEOSET_KEY);
    ASSERT_MSG(g, "GrModel: no geoset");
    return g;
}

const std::vector<float>& GrLeastGeosetVertices(const GrIdObject* geoset) {
    return static_cast<const Geoset*>(geoset)->vertices;
}

const std::vector<u16>& GrLeastGeosetIndices(const GrIdObject* geoset) {
    return static_cast<const Geoset*>(geoset)->indices;
}

void GrLeastCountModel(int delta) {
    s_live.models += static_cast<u32>(delta);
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

GrLeastMaterialView GrLeastGetMaterial(HandleRecord* material) {
    return GrLeastGetMaterialObject(GrMaterialFromHandle(material));
}

GrLeastMaterialView GrLeastGetMaterialObject(HandleObject* material) {
    const std::vector<HandleObject*> textures = GrMaterialGetTexturesForTest(material);
    GrLeastMaterialView v{};
    v.textures = u32(textures.size());
    v.texture0 = textures.empty() ? nullptr : textures[0];
    GrStageProgramGetLayerForTest(GrMaterialGetProgramForTest(material), 0, &v.blendOp, &v.blendParam);
    GrMaterialDescribe(material, nullptr, nullptr, nullptr, &v.flags, &v.sort);
    return v;
}

GrLeastLive GrLeastGetLive() {
    GrLeastLive live = s_live;
    live.materials = GrMaterialGetCountsForTest().materials;
    live.textures = GrTextureGetLiveCount();
    return live;
}

const GrLeastFrustum& GrLeastGetFrustum() {
    return s_frustum;
}
