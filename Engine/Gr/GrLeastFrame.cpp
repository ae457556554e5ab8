// Least forms of the parts of the frame system's render models (see GrLeastFrame.h).
#include "Engine/Gr/GrLeastFrame.h"

#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrInternal.h"
#include "Engine/Gr/GrLeast.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"

namespace {

GrLeastLive s_live;
GrLeastFrustum s_frustum;

}  // namespace

HandleRecord* GrBuildColorTexture(u32 color, u32 width, u32 height) {
    void* image = ImgMemAlloc(IMG_FMT_ARGB_8888, {width, height}, 1);
    auto* p = static_cast<u32*>(ImgLevels(image)[0]);
    std::fill(p, p + size_t{width} * height, color);
    const u32 size[2] = {width, height};
    return GrTextureCreate(image, IMG_FMT_ARGB_8888, size, 1, GR_TEX_HAND_OVER);
}

GrIdObject* GrLeastGeosetFromHandle(HandleRecord* geoset) {
    return GrGeosetFromHandle(geoset);
}

std::vector<float> GrLeastGeosetVertices(const GrIdObject* geoset) {
    const auto* g = static_cast<const CGrGeoset*>(geoset);
    const auto* p = reinterpret_cast<const float*>(g->store->bytes);
    return std::vector<float>(p, p + size_t{g->store->vertexCount} * g->stride / 4);
}

std::vector<u16> GrLeastGeosetIndices(const GrIdObject* geoset) {
    const auto* g = static_cast<const CGrGeoset*>(geoset);
    return std::vector<u16>(g->indices, g->indices + g->indexCount);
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
    live.models = GrModelGetLiveCountForTest();
    live.geosets = GrGeosetGetLiveCountForTest();
    live.materials = GrMaterialGetCountsForTest().materials;
    live.textures = GrTextureGetLiveCount();
    return live;
}

const GrLeastFrustum& GrLeastGetFrustum() {
    return s_frustum;
}
