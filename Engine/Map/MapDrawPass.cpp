// The map's draw passes: the water reflection, the main pass and the snapshot for the loading frame.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Map/MapQueryInternal.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/OccludersApi.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/ShrApi.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/ZnApi.h"
#include "Engine/Model/ModelApi.h"

namespace {

constexpr u32 CLEAR_COLOR_AND_DEPTH = 3;
constexpr u32 DEPTH_WITH_TARGET = 1;
constexpr u32 LIGHTS_GLOBAL = 0;
constexpr u32 LIGHTS_SKY = 2;
// The terrain and the shores take visibility at the coarsest level: one bit a chunk.
constexpr u32 CHUNK_LEVEL = MAP_VIS_LEVELS - 1;
// Up is negative z. The vector already has length 1, so it can serve as the fallback in
// MapSetCamera.
constexpr float DRAW_UP[3] = {0, 0, -1};

// The occluder quads near the eye clip what the renderer culls; then the models get the view.
void AttachWithOccluders(MapRecord* record, Array<HandleRecord*>* list) {
    // Without an occluder component the clip quads are left as they were.
    if (auto* occluders = static_cast<Occluders*>(record->occluders)) {
        Array<Vec3> corners(16);
        u32 quads = 0;
        OccludersCollectNear(occluders, record->lastEye, &corners, &quads);
        // The corners lie four to a quad in one flat array, which is why it can be passed as rows
        // of Vec3[4].
        GrTransSetClipQuads(quads, reinterpret_cast<const Vec3(*)[4]>(corners.Data()));
    }
    if (list->Count()) GrModelAttachViewList(list->Count(), list->Data());
}

// Attaches the models from index first on and hands back how many there are.
u32 AttachFrom(Array<HandleRecord*>* list, u32 first) {
    // first must not exceed the list's count, or the unsigned difference wraps.
    const u32 count = list->Count() - first;
    if (count) GrModelAttachViewList(count, list->Data() + first);
    return count;
}

// A map without water mirrors at height 0.
float WaterLevel(const MapRecord* record) {
    return record->water ? WaterGetHeight(static_cast<const MapWater*>(record->water)) : 0.0f;
}

// What the last reflection pass handed to the water (tests).
u32 s_reflectionScene = 0, s_reflectionSky = 0;

Vec3 V(const float* v) {
    return {v[0], v[1], v[2]};
}

}  // namespace

// Pushes a view made from the camera, first moved to the origin and then mirrored as the options
// ask. It doesn't pop anything: the draw passes call GrTransSave before their first use and
// GrTransRestore at the end. The up vector is never mirrored.
void MapSetCamera(u32 options, const float* eye3, const float* target3, const float* up3, float height) {
    ASSERT(options != 0);
    Vec3 eye = V(eye3), target = V(target3);
    if (options & MAP_CAMERA_ORIGIN_XY) {
        // The target moves before the eye is zeroed, since it needs the old eye. Eye x 100 and
        // target x 130 become 0 and 30, so the direction stays the same.
        target.x -= eye.x;
        target.y -= eye.y;
        eye.x = eye.y = 0;
    }
    if (options & MAP_CAMERA_ORIGIN_Z) {
        target.z -= eye.z;
        eye.z = 0;
    }
    if (options & MAP_CAMERA_MIRROR_Z) {
        // Reflects both points in the plane z = height: with height 20, an eye at z -100 goes to
        // 140.
        eye.z = 2 * height - eye.z;
        target.z = 2 * height - target.z;
    }
    // The renderer takes only a unit up vector: a camera that never had one looks down the z axis.
    Vec3 up = V(up3);
    const float length = std::sqrt(up.x * up.x + up.y * up.y + up.z * up.z);
    // A NaN fails the first test and an infinite length the second, so both end at the fallback
    // along with a zero vector.
    if (length > 0 && std::isfinite(length))
        up = {up.x / length, up.y / length, up.z / length};
    else
        up = V(DRAW_UP);
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushLookAt(GR_TRANS_VIEW, eye, target, up);
}

// Gathers the scene under a mirrored camera and then the sky under one at the x/y origin, and
// hands both to the water as one list. It uses the camera that the last MapUpdate stored, and
// fills and empties the record's own list.
void MapDrawReflection(u32 extraCount, HandleRecord* const* extraModels, float timeStep) {
    MapRecord* record = MapCurrentOrLog("MapDrawReflection");
    if (!record) return;
    auto* env = static_cast<EnvState*>(record->environment);
    // MAP_VIEW_WATER comes from the visibility step of MapUpdate, so that must have run first for
    // this frame.
    if (!(record->viewFlags & MAP_VIEW_WATER) || !env || !EnvGetReflectionWanted(env)) return;
    const u32 waterFlags = EnvGetWaterFlags(env);
    const float level = WaterLevel(record);
    GrTransSave(GR_TRANS_VIEW);
    MapSetCamera(MAP_CAMERA_MIRROR_Z, record->lastEye, record->lastTarget, DRAW_UP, level);
    // The same mirroring as in MapSetCamera, repeated because the model code needs the eye and
    // direction as plain values.
    const float eye[3] = {record->lastEye[0], record->lastEye[1], 2 * level - record->lastEye[2]};
    const float target[3] = {record->lastTarget[0], record->lastTarget[1], 2 * level - record->lastTarget[2]};
    float dir[3];
    MapViewDirection(eye, target, dir);
    ModelViewChanged(eye[0], eye[1], eye[2], dir[0], dir[1], dir[2]);

    Array<HandleRecord*>& list = record->renderList;
    ASSERT_MSG(list.Count() == 0, "the render list must be empty before the reflection pass");
    // At 0 only the environment's models are reflected. From 1 the terrain joins if water flag 4
    // is set, and from 2 the extra models (flag 1) and the props and zones (flag 2). Exactly 3
    // takes them all whatever the flags say.
    const u32 quality = MapGetDetailPref(MAP_DETAIL_REFLECTION);
    const bool all = quality == 3;
    if (quality >= 2) {
        if (extraModels && (all || (waterFlags & 1))) list.Append(extraModels, extraCount);
        if (all || (waterFlags & 2)) {
            // Pass 1 is the reflection and pass 0 the main view, here as well as in the zone and
            // visibility calls.
            if (record->props)
                PropsDraw(static_cast<Props*>(record->props), 1, timeStep, record->frameCount, &list,
                          nullptr);
            if (record->zones)
                ZnDraw(static_cast<ZnZones*>(record->zones), 1, timeStep, EnvGetWindSway(env),
                       record->frameCount, &list);
        }
    }
    if (((quality >= 1 && (waterFlags & 4)) || all) && record->terrain)
        TrnCollectModels(static_cast<TrnTerrain*>(record->terrain), MapVisGetBits(1, CHUNK_LEVEL), &list);
    // The scene must be attached before the camera changes below, so that it gets the mirrored
    // view and not the sky's.
    AttachWithOccluders(record, &list);

    // The sky's view leaves out the eye's x and y, so the sky doesn't shift as the camera travels.
    // The height stays in, as the mirroring needs it.
    MapSetCamera(MAP_CAMERA_ORIGIN_XY | MAP_CAMERA_MIRROR_Z, record->lastEye, record->lastTarget, DRAW_UP,
                 level);
    // Marks where the sky begins, so that only the models added after it get the second view.
    const u32 first = list.Count();
    EnvGatherModels(env, V(eye), &list);
    AttachFrom(&list, first);
    s_reflectionScene = first;
    s_reflectionSky = list.Count() - first;

    if (record->water) WaterDrawReflection(static_cast<MapWater*>(record->water), list.Count(), list.Data());
    // The next reflection pass or snapshot asserts that this list is empty.
    list.Clear();
    GrTransRestore(GR_TRANS_VIEW, 1);
}

// The contract of a frame: MapUpdate first (the zones draw only what an update since their last
// change placed), then MapDrawReflection, then MapDraw into the caller's list, which the caller
// draws and empties before the next frame; the record's own list must be empty whenever a
// reflection pass or a snapshot starts.
void MapDraw(Array<HandleRecord*>* renderList, Array<HandleRecord*>* extraList, float timeStep,
             u32* clearWantedOut, u32* clearColorOut) {
    // The two clear outputs are given together or not at all. Without a map the clear is reported
    // as not wanted and the colour is left unwritten.
    ASSERT(renderList);
    ASSERT((clearWantedOut == nullptr) == (clearColorOut == nullptr));
    MapRecord* record = MapCurrentOrLog("MapDraw");
    if (!record) {
        if (clearWantedOut) *clearWantedOut = 0;
        return;
    }
    auto* env = static_cast<EnvState*>(record->environment);
    if (record->props)
        PropsDraw(static_cast<Props*>(record->props), 0, timeStep, record->frameCount, renderList, extraList);
    if (record->zones)
        ZnDraw(static_cast<ZnZones*>(record->zones), 0, timeStep, env ? EnvGetWindSway(env) : 0.0f,
               record->frameCount, renderList);
    if (record->viewFlags & MAP_VIEW_OVERLAYS) MapOverlaysDraw(record, renderList, timeStep);
    if (record->terrain)
        TrnCollectModels(static_cast<TrnTerrain*>(record->terrain), MapVisGetBits(0, CHUNK_LEVEL),
                         renderList);
    if ((record->viewFlags & MAP_VIEW_WATER) && record->shore)
        ShrDraw(static_cast<Shore*>(record->shore), renderList);
    const bool debug = MapGetDetailPref(MAP_DETAIL_DRAW) == 1;
    // The boxes join before the attach below, so they are drawn in the scene's view.
    if (debug)
        if (HandleRecord* boxes = MapVisDebugBoxes()) renderList->Push(boxes);
    if (record->path) PathDrawCollect(static_cast<PathComponent*>(record->path), renderList);

    AttachWithOccluders(record, renderList);
    // The extra list gets the same view as the scene, so this too must come before the sky's
    // camera is pushed.
    if (extraList && extraList->Count()) GrModelAttachViewList(extraList->Count(), extraList->Data());

    GrTransSave(GR_TRANS_VIEW);
    // The main view keeps the camera's own up vector, where the reflection uses DRAW_UP. The
    // height is not used without the mirror option.
    MapSetCamera(MAP_CAMERA_ORIGIN_XY, record->lastEye, record->lastTarget, record->lastUp, 0);
    const u32 first = renderList->Count();
    if (env) EnvGatherModels(env, V(record->lastEye), renderList);
    if ((record->viewFlags & MAP_VIEW_WATER) && record->water)
        WaterAppendModel(static_cast<MapWater*>(record->water), renderList);
    // The sky and the water are lit by the sky's own lights, not the zone of the map cell they
    // happen to sit in.
    if (const u32 count = AttachFrom(renderList, first)) {
        // The selection holds only for the clearing call between the two: the global lights are
        // put back right after it.
        if (env) EnvSelectLightZone(&env->light, LIGHTS_SKY);
        GrModelClearLightZone(count, renderList->Data() + first);
        if (env) EnvSelectLightZone(&env->light, LIGHTS_GLOBAL);
    }
    GrTransRestore(GR_TRANS_VIEW, 1);

    // Pushed after both attach steps, so this pass gives the quad neither the scene's view nor the
    // sky's.
    if (debug)
        if (HandleRecord* quad = MapVisDebugQuad()) renderList->Push(quad);
    if (!clearWantedOut) return;
    *clearWantedOut = 0;
    // The caller is asked to clear only when water is in view and there is an environment to give
    // the haze colour.
    if ((record->viewFlags & MAP_VIEW_WATER) && env) {
        u8 haze[3];
        // Bytes 0x10, 0x20, 0x30 give 0xFF302010: the first byte is the lowest and alpha is full.
        EnvGetHazeColor(env, haze);
        *clearWantedOut = 1;
        *clearColorOut = 0xFFu << 24 | u32(haze[2]) << 16 | u32(haze[1]) << 8 | haze[0];
    }
}

// Moves the map to the given camera, draws one frame with a time step of 0 and moves it back with
// a second MapUpdate. Each of the two updates also advances the record's frame count.
void MapRenderSnapshot(const float* eye3, const float* target3, const float* up3,
                       HandleRecord* renderTarget) {
    MapRecord* record = MapCurrentOrLog("MapRenderSnapshot");
    if (!record) return;
    // The old camera is copied because the MapUpdate below overwrites the record's.
    float eye[3], target[3], up[3];
    for (u32 i = 0; i < 3; ++i) {
        eye[i] = record->lastEye[i];
        target[i] = record->lastTarget[i];
        up[i] = record->lastUp[i];
    }
    // With the bit cleared, MapUpdate marks everything visible and runs the terrain as on a first
    // update, which a jump of the camera needs. The same is done again before the way back.
    record->updateFlags &= ~MAP_UPDATE_STARTED;
    ASSERT_MSG(record->renderList.Count() == 0, "the render list must be empty before a snapshot");
    float viewDir[3];
    MapUpdate(eye3, target3, 0, up3, viewDir);

    // Both immediate modes cover the reflection and the main pass and are switched off once the
    // models are gathered.
    ModelSetImmediateOpacity(1);
    ModelImmediateMaterials(1);
    MapDrawReflection(0, nullptr, 0);
    // The reflection pass may have left the model code with the mirrored eye, so the real one is
    // set again. It is read from the record because MapUpdate keeps the previous camera when the
    // given one isn't finite.
    const float* shotEye = record->lastEye;
    ModelViewChanged(shotEye[0], shotEye[1], shotEye[2], viewDir[0], viewDir[1], viewDir[2]);
    const u32 viewFlags = record->viewFlags;
    record->viewFlags &= ~MAP_VIEW_OVERLAYS;
    u32 clearWanted = 0, clearColor = 0;
    MapDraw(&record->renderList, nullptr, 0, &clearWanted, &clearColor);
    // Only the overlay bit is put back; the other bits stay as they are after the draw.
    record->viewFlags = (record->viewFlags & ~MAP_VIEW_OVERLAYS) | (viewFlags & MAP_VIEW_OVERLAYS);
    ModelSetImmediateOpacity(0);
    ModelImmediateMaterials(0);

    Array<HandleRecord*>& list = record->renderList;
    if (renderTarget) {
        // The renderer switches targets only between scenes.
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, renderTarget, DEPTH_WITH_TARGET);
        // A given target is cleared whether or not MapDraw asked for it; the colour is 0 if it
        // didn't.
        GrDeviceClear(nullptr, CLEAR_COLOR_AND_DEPTH, &clearColor);
        GrDeviceDrawModels(nullptr, list.Count(), list.Data(), 0);
        GrDeviceFlush(nullptr);
        // The null target ends drawing into the caller's, after the flush has finished the scene.
        GrDeviceSetRenderTarget(nullptr, nullptr, DEPTH_WITH_TARGET);
    } else {
        PostProcDraw(&list, nullptr, clearWanted, &clearColor);
    }
    list.Clear();
    record->updateFlags &= ~MAP_UPDATE_STARTED;
    // Puts the camera back where it was before the snapshot, again with no time passing.
    MapUpdate(eye, target, 0, up, viewDir);
}

// A reflection pass that returns early leaves the counts of the one before.
void MapReflectionCountsForTest(u32* sceneOut, u32* skyOut) {
    *sceneOut = s_reflectionScene;
    *skyOut = s_reflectionSky;
}
