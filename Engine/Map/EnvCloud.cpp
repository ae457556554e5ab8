// Low cloud layers: up to two flat discs around the camera at a layer's altitude, scrolled by the
// wind, and masked where the terrain rises through them by an alpha texture made once per map.
#include <algorithm>
#include <bit>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/EnvSkyInternal.h"
#include "Engine/Map/MapApi.h"

namespace {

constexpr float TWO_PI = 6.2831855f;
constexpr u32 CLOUD_LAYER = 4;
constexpr u32 CLOUD_PASS_OP = 7;
constexpr u32 CLOUD_FLAGS = 0xC0;
constexpr u32 CLOUD_SORT = 8;
constexpr u32 CLOUD_NO_TRANSFORM = 0xFFFFFFFF;
// Texture scroll per second for a wind component of 1 and a layer speed of 1.
constexpr float CLOUD_WIND_RATE = 0.01f;
constexpr float CLOUD_FADE_RATE = 0.002f;  // fully visible 500 units from the layer
constexpr u32 WHITE_RGB = 0x00FFFFFF;

// The two material forms: stage tables per stage as the renderer's multi-stage call takes them.
struct CloudForm {
    // How many leading entries of the arrays below are in use; the plain form leaves the third
    // entry at zero.
    u32 stages;
    u32 samplers[3];
    u32 usage[3], colourOps[3], alphaOps[3];
    i32 sets[3];
    u32 transforms[3];
};
// Stage 0 samples the cloud texture and stage 1 the mask, each through the texture transform of
// the same number that CloudDraw sets. The last stage has neither texture nor transform.
constexpr CloudForm CLOUD_MASKED = {3, {0xE00, 0x980, 0}, {35, 3, 8}, {13, 13, 16}, {13, 13, 13}, {0, 0, 0},
                                    {0, 1, CLOUD_NO_TRANSFORM}};
constexpr CloudForm CLOUD_PLAIN = {2, {0xE00, 0}, {35, 8}, {13, 16}, {13, 13}, {0, 0}, {0, CLOUD_NO_TRANSFORM}};

// Accepts an empty slot and leaves the slot null, so closing it again does nothing.
void Close(HandleRecord** handle) {
    if (*handle) HandleClose(*handle);
    *handle = nullptr;
}

HGrMaterial MakeForm(const CloudForm& form, HGrTexture texture, HGrTexture mask) {
    // The order matches the stages. In the plain form the mask is null, which gives its second and
    // last stage no texture.
    const HGrTexture textures[3] = {texture, mask, nullptr};
    const u32 passOps[1] = {CLOUD_PASS_OP};
    const u32 perPass[1] = {form.stages};
    HGrMaterial m = GrMaterialCreateMultiStage(1, passOps, perPass, form.stages, form.usage, textures, form.colourOps,
                                               form.alphaOps, form.samplers, form.sets, form.transforms, CLOUD_FLAGS,
                                               CLOUD_SORT);
    // A material the device rejects is closed here and reported as null, so the caller can try a
    // simpler form. One that passes belongs to the caller.
    if (m && GrDeviceValidateMaterial(nullptr, m)) return m;
    if (m) HandleClose(m);
    return nullptr;
}

// Tries the masked form first and falls back to the plain one if there is no mask or the device
// refuses it. *masked reports which was built, since CloudDraw must set the second texture
// transform for the masked form.
HGrMaterial CloudMaterial(HGrTexture texture, HGrTexture mask, u32* masked) {
    *masked = 0;
    if (mask) {
        if (HGrMaterial m = MakeForm(CLOUD_MASKED, texture, mask)) {
            *masked = 1;
            return m;
        }
    }
    return MakeForm(CLOUD_PLAIN, texture, nullptr);
}

// A missing or undecodable file draws as clear black rather than reaching the device.
HGrTexture CloudTexture(const char16_t* name) {
    ImgSize size{};
    if (!GrImageLoadFile(name, nullptr, nullptr, nullptr, &size, nullptr)) return GrBuildColorTexture(0, 0);
    return GrTextureCreateFromFile(name, 0);
}

// Comparing floats exactly works because altitudes holds the value copied unchanged from the
// record. Null means the layer is drawn without a mask.
HGrTexture FindMask(const EnvClouds* c, float altitude) {
    for (u32 i = 0; i < CLOUD_MASKS; ++i)
        if (c->masks[i] && c->altitudes[i] == altitude) return c->masks[i];
    return nullptr;
}

// Remakes the models of the first two list entries. Model, masked flag and list entry share one
// index, so the list order must be settled before this runs.
void CloudRebuildModels(EnvClouds* c) {
    // The disc is the same for every layer, so it is built once and kept until CloudDestroy.
    if (!c->disc) {
        std::vector<EnvVertex> vertices;
        std::vector<u16> indices;
        CloudDiscGeometry(&vertices, &indices);
        c->disc = GrGeosetCreate(u32(vertices.size()), ENV_VERTEX_FORMAT, vertices.data(), u32(indices.size()),
                                 indices.data(), 0);
    }
    for (HandleRecord*& m : c->models) Close(&m);
    c->masked[0] = c->masked[1] = 0;
    for (u32 i = 0; i < c->list.Count() && i < 2; ++i) {
        const EnvCloudGroup& g = EnvSettingsOfKey(c->owner, c->list[i].key).cloud;
        // The slot stays null for a layer with no texture, and CloudDraw passes over it.
        if (!g.texture) continue;
        HGrTexture texture = CloudTexture(g.texture);
        HGrMaterial material = CloudMaterial(texture, FindMask(c, g.altitude), &c->masked[i]);
        // The local texture handle is dropped once the material has been made from it, whether or
        // not that worked; the material's goes the same way after the model takes it. Just the
        // model is kept.
        HandleClose(texture);
        if (!material) continue;
        c->models[i] = GrModelCreate(1, &c->disc);
        GrModelSetMaterial(c->models[i], material);
        GrModelSetLayer(c->models[i], CLOUD_LAYER);
        HandleClose(material);
    }
}

// Half the next power of two, but never below the renderer's smallest side.
u32 MaskSide(u32 samples) {
    // 200 samples give 256 / 2 = 128, and 257 give 512 / 2 = 256.
    return std::max(std::bit_ceil(samples) / 2, ENV_TEXTURE_MIN_SIDE);
}

}  // namespace

// Builds a centre vertex followed by rings of equal vertex count. Vertex i of ring k has index 1 +
// k * n + i, and the total must fit the u16 indices.
void CloudDiscGeometry(std::vector<EnvVertex>* vertices, std::vector<u16>* indices) {
    vertices->clear();
    indices->clear();
    vertices->push_back(EnvVertex{0, 0, 0, 0xFFFFFFFF, 0, 0});
    for (u32 k = 0; k < CLOUD_RINGS; ++k) {
        const float d = float(k) / float(CLOUD_RINGS - 1);
        // Opacity falls with the square of the distance, so the rim vanishes without a hard edge:
        // halfway out it is 0.75 * 255, cut to 191, and at the rim 0.
        const u32 alpha = u32((1 - d * d) * 255.0f);
        for (u32 i = 0; i < SKY_RING_VERTICES; ++i) {
            // Dividing by one less than the count puts the last vertex at the same angle as the
            // first, so the ring closes on itself.
            const float a = float(i) / float(SKY_RING_VERTICES - 1) * TWO_PI;
            const float ca = std::cos(a), sa = std::sin(a);
            // Texture coordinates run from -0.5 to 0.5 across the disc, with 0 at the centre, so
            // CloudDraw's translation is the coordinate under the camera.
            vertices->push_back(EnvVertex{ca * CLOUD_RADIUS * d, sa * CLOUD_RADIUS * d, 0, WHITE_RGB | alpha << 24,
                                          ca * d / 2, sa * d / 2});
        }
    }
    const u32 n = SKY_RING_VERTICES;
    // A fan from the centre to the first ring, (0, 1, 2) up to (0, n - 1, n); the line after it
    // adds the closing triangle.
    for (u32 i = 0; i + 1 < n; ++i)
        for (u32 v : {0u, i + 1, i + 2}) indices->push_back(u16(v));
    for (u32 v : {0u, n, 1u}) indices->push_back(u16(v));
    for (u32 b = 0; b + 1 < CLOUD_RINGS; ++b)
        for (u32 i = 0; i + 1 < n; ++i) {
            const u32 j = i + 1;
            // Two triangles join a step of one ring to the same step of the next. The fixed 25
            // equals n + 1 for rings of 24 vertices, so it is tied to SKY_RING_VERTICES. The first
            // quad is then (1, 26, 2) and (1, 25, 26).
            for (u32 v : {n * b + j, n * b + 25 + j % n, n * b + 1 + j % n, n * b + j, n * b + j + n, n * b + 25 + j % n})
                indices->push_back(u16(v));
        }
}

void CloudConstruct(EnvClouds* c, EnvState* owner) {
    c->owner = owner;
    c->key = EnvListKey{};
    // Makes the first CloudUpdate build the models even if its key equals the empty one.
    c->mustRebuild = true;
}

void CloudDestroy(EnvClouds* c) {
    for (HandleRecord*& m : c->masks) Close(&m);
    for (HandleRecord*& m : c->models) Close(&m);
    Close(&c->disc);
    c->list.Clear();
}

// Just marks the models as stale; the next CloudUpdate rebuilds them.
void CloudInvalidate(EnvClouds* c) {
    c->mustRebuild = true;
}

// Makes a texture whose alpha is full over low ground and falls to 0 where the terrain reaches the
// layer. The caller owns the result, which is null when there is no terrain to sample.
HandleRecord* CloudMaskTexture(float altitude, float fade, const EnvHeightSource& terrain) {
    if (!terrain.width || !terrain.height || !terrain.sample) return nullptr;
    const ImgSize size{MaskSide(terrain.width), MaskSide(terrain.height)};
    void* argb = GrImageAlloc(IMG_FMT_ARGB_8888, size, 0);
    u32* texels = static_cast<u32*>(ImgLevels(argb)[0]);
    // The fade ends exactly at the altitude. With altitude 400 and fade 0.25 the band is 200 and
    // the threshold 200: ground at 300 gets alpha 0.5, ground at 400 gets 0.
    const float band = 2 * altitude * fade;
    const float threshold = altitude - band;
    for (u32 r = 0; r < size.height; ++r) {
        // Widened to 64 bits so the product can't overflow. As r stays below size.height, the row
        // stays inside the terrain; columns work alike.
        const u32 row = u32(u64(r) * terrain.height / size.height);
        for (u32 c = 0; c < size.width; ++c) {
            const u32 column = u32(u64(c) * terrain.width / size.width);
            // Samples count downward, so the sign is turned to get height above zero.
            const float above = -terrain.sample(terrain.context, column, row);
            float alpha = above <= threshold ? 1.0f : 1.0f - std::min((above - threshold) / band, 1.0f);
            // A negative altitude or fade would give more than full or less than none.
            if (!(alpha >= 0)) alpha = 0;
            alpha = std::min(alpha, 1.0f);
            texels[u64(r) * size.width + c] = WHITE_RGB | u32(alpha * 255.0f) << 24;
        }
    }
    HGrTexture texture = EnvTextureFromArgb(argb, size, IMG_FMT_DXT5);
    // The pixels are needed until the texture has been built from them.
    GrImageFree(argb);
    return texture;
}

void CloudAddMask(EnvClouds* c, const EnvSettings& record, const EnvHeightSource& terrain) {
    const EnvCloudGroup& g = record.cloud;
    // Layers that would not be drawn, or that have no fade, don't use up a slot.
    if (!(record.groupFlags & ENV_GROUP_CLOUD) || !g.texture || g.fade == 0) return;
    u32 slot = 0;
    for (; slot < CLOUD_MASKS; ++slot) {
        if (!c->masks[slot]) break;
        // One mask serves all layers at an altitude, so the fade of the first record added there
        // decides for the rest.
        if (c->altitudes[slot] == g.altitude) return;
    }
    // Layers beyond the limit are still drawn: FindMask returns null for them and they get the
    // plain material.
    if (slot == CLOUD_MASKS) {
        LogPrintA(1, "Maps can have a maximum of %d cloud alpha textures.", int(CLOUD_MASKS));
        return;
    }
    c->altitudes[slot] = g.altitude;
    // A null result leaves the slot free for the next record.
    c->masks[slot] = CloudMaskTexture(g.altitude, g.fade, terrain);
}

void CloudBuildMasks(EnvClouds* c, const EnvHeightSource& terrain) {
    for (u32 i = 0; i < CLOUD_MASKS; ++i) {
        c->altitudes[i] = 0;
        Close(&c->masks[i]);
    }
    // The default goes first, so it gets a slot before the regions can fill them.
    CloudAddMask(c, c->owner->defaultRecord.settings, terrain);
    for (const EnvRecord* r : c->owner->regions) CloudAddMask(c, r->settings, terrain);
    // The current models were made with the old masks.
    CloudInvalidate(c);
}

void CloudUpdate(EnvClouds* c, float dt, const Vec3& wind) {
    // Ordered before the key is taken, so that the key and the models describe the same pair.
    EnvListSortPair(&c->list);
    const EnvListKey key = EnvListKeyOf(c->list);
    if (c->mustRebuild || !(key == c->key)) {
        c->key = key;
        c->mustRebuild = false;
        CloudRebuildModels(c);
    }
    // The speed is averaged by weight over the whole list: 2 at 0.75 and 4 at 0.25 give 2.5. Both
    // layers share the one scroll.
    float speed = 0;
    for (const EnvListEntry& e : c->list) speed += EnvSettingsOfKey(c->owner, e.key).cloud.speed * e.weight;
    // Summed up step by step, so a change of wind or speed alters the rate from here on without
    // making the clouds jump.
    c->scrollX += dt * (wind.x * CLOUD_WIND_RATE * speed);
    c->scrollY += dt * (wind.y * CLOUD_WIND_RATE * speed);
}

void CloudDraw(EnvClouds* c, const Vec3& camera, Array<HandleRecord*>* models) {
    for (u32 i = 0; i < c->list.Count() && i < 2; ++i) {
        const EnvCloudGroup& g = EnvSettingsOfKey(c->owner, c->list[i].key).cloud;
        HGrModel model = c->models[i];
        if (!g.texture || !model) continue;
        GrTransSave(GR_TRANS_TEXTURE);
        GrTransPushIdentity(GR_TRANS_TEXTURE);
        // The camera's position is added to the scroll because the disc travels with the camera;
        // without it the clouds would appear to follow the viewer.
        const float ox = camera.x / CLOUD_SPAN + c->scrollX, oy = camera.y / CLOUD_SPAN + c->scrollY;
        GrTransPushScaleTranslate(GR_TRANS_TEXTURE, Vec3{g.scale, g.scale, 1}, Vec3{g.scale * ox, g.scale * oy, 0});
        GrModelSetTexTransform(model, 0);
        GrTransRestore(GR_TRANS_TEXTURE, 1);
        if (c->masked[i]) {
            float rect[4];
            MapGetRect(rect);
            const float w = rect[2] - rect[0], h = rect[3] - rect[1];
            // Without a map there is no rectangle to lay the mask on: it stays where it was.
            if (w > 0 && h > 0) {
                GrTransSave(GR_TRANS_TEXTURE);
                GrTransPushIdentity(GR_TRANS_TEXTURE);
                // Maps the disc onto the map rectangle, with the second axis flipped. A camera at
                // the rectangle's minimum corner sees mask coordinate (0, 1), and one in the
                // middle (0.5, 0.5).
                GrTransPushScaleTranslate(GR_TRANS_TEXTURE, Vec3{CLOUD_SPAN / w, -CLOUD_SPAN / h, 1},
                                          Vec3{(camera.x - rect[0]) / w, 1 - (camera.y - rect[1]) / h, 0});
                GrModelSetTexTransform(model, 1);
                GrTransRestore(GR_TRANS_TEXTURE, 1);
            }
        }
        // Height is the negated z. The layer thins out as the camera nears it, so passing through
        // shows no hard plane: 250 units away k is 0.5, and with full opacity and weight the alpha
        // is 0.25 * 255, cut to 63.
        const float k = std::min(std::fabs(-camera.z - g.altitude) * CLOUD_FADE_RATE, 1.0f);
        const float level = std::clamp(k * k * g.opacity * c->list[i].weight * 255.0f, 0.0f, 255.0f);
        const u32 alpha = u32(level);
        if (alpha == 0) break;
        const u32 color = WHITE_RGB | alpha << 24;
        GrModelSetColor(model, &color);
        GrTransSave(GR_TRANS_MODEL);
        GrTransPushIdentity(GR_TRANS_MODEL);
        // Moves just the height, since the disc's centre stays at the camera in the plane.
        GrTransTranslate(GR_TRANS_MODEL, Vec3{0, 0, -g.altitude});
        GrModelSetTransform(model, 0, GrTransTop(GR_TRANS_MODEL));
        GrTransRestore(GR_TRANS_MODEL, 1);
        // The list borrows the model, which a later rebuild or CloudDestroy closes, so it must not
        // be kept past the next CloudUpdate.
        models->Add() = model;
    }
}
