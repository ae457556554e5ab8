// The map's per-frame update: every time-dependent component in a fixed order, then the sound
// listener, and the camera kept for the draw passes and the overlays.
#include "Engine/Map/MapFrame.h"

#include <cmath>

#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapQueryInternal.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/ShrApi.h"
#include "Engine/Map/SoundApi.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/ZnApi.h"
#include "Engine/Sound/SndApi.h"

namespace {

// The listener stays this close to what the camera looks at, so that a far camera still hears it.
constexpr float LISTENER_REACH = 360.0f;
// A map without an environment never cuts props off by haze.
constexpr float NO_HAZE_END = 1.0e30f;

bool Finite3(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The view direction when eye and target meet: the last good one.
float s_lastViewDir[3] = {1, 0, 0};

}  // namespace

// Keeps each good direction for later calls. A squared length that is NaN, or so large that it
// overflows to infinity, takes the fallback just as a zero one does.
void MapViewDirection(const float* eye, const float* target, float* out) {
    const float d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float lengthSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // The fast root of 0 is not 0: meeting points are caught before it.
    if (!(lengthSq > 0) || !std::isfinite(lengthSq)) {
        for (u32 i = 0; i < 3; ++i) out[i] = s_lastViewDir[i];
        return;
    }
    // The root is computed in place, so length holds the squared length until the call.
    float length = lengthSq;
    MathFastSqrt(&length);
    for (u32 i = 0; i < 3; ++i) out[i] = s_lastViewDir[i] = d[i] / length;
}

namespace {

// Pulls the listener along the view line towards the target. With the eye at x 0 and the target at
// x 900, back is 0.4 and the listener stands at x 540, 360 short of the target. While the map is
// frozen it stays at the eye.
void UpdateListener(const MapRecord& record, const float* eye, const float* target, const float* viewDir) {
    const float d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float position[3] = {eye[0], eye[1], eye[2]};
    if (!record.frozen && distance > LISTENER_REACH) {
        const float back = LISTENER_REACH / distance;
        for (u32 i = 0; i < 3; ++i) position[i] = target[i] - d[i] * back;
    }
    SndSetListener(position, viewDir);
    SndUpdate();
}

void UpdateSunLight(MapRecord& record, EnvState* env) {
    const EnvSunGroup sun = EnvGetSun(env);
    const Vec3 direction = EnvGetSunDirection(env);
    // The colours are passed as byte pointers starting at blue, so blue must stay the first byte
    // of the colour's layout.
    const u8* sunColour = &sun.color1.blue;
    const u8* ambientColour = &sun.color2.blue;
    TrnSetLightConstants(sunColour, sun.intensity1, ambientColour, sun.intensity2, direction);
    // The shore gets the same sun values as the terrain, so the two match where they meet.
    if (record.shore) {
        const float light[3] = {direction.x, direction.y, direction.z};
        ShrSetLighting(static_cast<Shore*>(record.shore), light, sunColour, sun.intensity1, ambientColour,
                       sun.intensity2);
    }
}

}  // namespace

// Returns 0 without a map and otherwise 1, or the result of the debug build when the draw detail
// is 1. The order matters: the environment is updated before its sun, water height and haze are
// read, and the old camera and STARTED bit stay in the record until the end because steps in
// between compare with them.
u32 MapUpdate(const float* eye3, const float* target3, float timeStep, const float* up3, float* viewDirOut3) {
    MapRecord* record = MapCurrentOrLog("MapUpdate");
    if (!record) return 0;
    // A camera gone wrong (a NaN from a script or a divide) keeps the map where it was.
    float eye[3], target[3], up[3];
    // One bad component rejects the whole camera, so eye, target and up always come from the same
    // source.
    const bool finite = Finite3(eye3) && Finite3(target3) && Finite3(up3);
    if (!finite) {
        // Logged once per run, as a broken camera could otherwise fill the log each frame.
        static bool s_logged = false;
        if (!s_logged) {
            s_logged = true;
            LogPrintA(1, "MapUpdate() non-finite camera ignored; the previous camera is kept");
        }
    }
    for (u32 i = 0; i < 3; ++i) {
        eye[i] = finite ? eye3[i] : record->lastEye[i];
        target[i] = finite ? target3[i] : record->lastTarget[i];
        up[i] = finite ? up3[i] : record->lastUp[i];
    }
    // A negative or non-finite step counts as no time, so no effect runs backwards.
    if (!std::isfinite(timeStep) || timeStep < 0) timeStep = 0;

    auto* env = static_cast<EnvState*>(record->environment);
    auto* water = static_cast<MapWater*>(record->water);
    auto* terrain = static_cast<TrnTerrain*>(record->terrain);

    // Counted before drawing: the draw passes hand this number to the props and zones.
    ++record->frameCount;
    if (record->sound) MapSoundUpdate(static_cast<MapSoundData*>(record->sound), target);

    float viewDir[3];
    MapViewDirection(eye, target, viewDir);
    if (viewDirOut3)
        for (u32 i = 0; i < 3; ++i) viewDirOut3[i] = viewDir[i];

    if (env)
        EnvUpdate(env, water, timeStep, {target[0], target[1], target[2]},
                  {viewDir[0], viewDir[1], viewDir[2]});
    if (record->shore)
        ShrUpdate(static_cast<Shore*>(record->shore), eye, timeStep, water ? WaterGetHeight(water) : 0.0f);

    u32 visChanged = 0, waterVisible = 0;
    // The environment's water height is negated for the visibility test; without an environment
    // the plane lies at 0.
    MapVisUpdate(&visChanged, &waterVisible, eye[0], eye[1], eye[2], env ? -EnvGetWaterHeight(env) : 0.0f);
    // Only the water bit changes here. The draw passes read it to decide on reflection, shore,
    // water and clear colour.
    record->viewFlags =
        waterVisible ? record->viewFlags | MAP_VIEW_WATER : record->viewFlags & ~MAP_VIEW_WATER;

    // Comes after MapVisUpdate so that its result can't undo the reset. This happens on the first
    // update and whenever the snapshot has cleared the bit.
    if (!(record->updateFlags & MAP_UPDATE_STARTED)) MapVisSetAll();
    if (!(record->updateFlags & MAP_UPDATE_PRESENTED)) {
        // The loading screen's last picture goes before the first frame of the map is built.
        if (GrDeviceExists()) GrDeviceMeasureFrame(nullptr);
        // Set even when there is no device, so the step is tried only once.
        record->updateFlags |= MAP_UPDATE_PRESENTED;
    }

    if (env) UpdateSunLight(*record, env);
    if (terrain) {
        // The conditional covers the whole && test: run is 0 only if the map has started and
        // visibility changed, and 1 on a first update.
        const u32 run = (record->updateFlags & MAP_UPDATE_STARTED) && visChanged ? 0 : 1;
        TrnUpdate(terrain, {eye[0], eye[1], eye[2]}, target, run);
    }
    if (record->props)
        PropsUpdate(static_cast<Props*>(record->props), eye, target, env ? EnvGetHazeEnd(env) : NO_HAZE_END);
    if (record->zones) ZnUpdate(static_cast<ZnZones*>(record->zones), eye, target);

    UpdateListener(*record, eye, target, viewDir);

    // An exact comparison is enough, since the record holds copies of the values used last. A kept
    // camera therefore never counts as moved.
    bool moved = false;
    for (u32 i = 0; i < 3; ++i)
        moved = moved || eye[i] != record->lastEye[i] || target[i] != record->lastTarget[i] ||
                up[i] != record->lastUp[i];
    if (moved) {
        // Overlays are reprojected only after a camera change.
        MapOverlaysMarkReproject(record);
        for (u32 i = 0; i < 3; ++i) {
            record->lastEye[i] = eye[i];
            record->lastTarget[i] = target[i];
            record->lastUp[i] = up[i];
        }
    }

    // Set last, because the visibility reset and the terrain's run value above depend on its old
    // state.
    record->updateFlags |= MAP_UPDATE_STARTED;
    if (MapGetDetailPref(MAP_DETAIL_DRAW) == 1) return MapVisDebugBuild();
    return 1;
}

// The call is recorded even when there is no map. Each component has its own switch, and
// MapUnfreezeUpdates must reverse every one set here.
void MapFreezeUpdates() {
    MapCallsForTest().push_back({"MapFreezeUpdates", 0, 0, 0.0f, {}});
    MapRecord* record = MapCurrentOrLog("MapFreezeUpdates");
    if (!record) return;
    // Read by UpdateListener, which then leaves the listener at the eye.
    record->frozen = 1;
    if (record->terrain) TrnSetUpdateMode(static_cast<TrnTerrain*>(record->terrain), 1);
    if (record->props) PropsSetFadeEnabled(static_cast<Props*>(record->props), 0);
    if (record->zones) ZnSetUpdatesEnabled(static_cast<ZnZones*>(record->zones), false);
    if (record->sound) MapSoundEnableLayers(static_cast<MapSoundData*>(record->sound), 0, 1);
}

void MapUnfreezeUpdates() {
    MapCallsForTest().push_back({"MapUnfreezeUpdates", 0, 0, 0.0f, {}});
    // Having no map is accepted here without going through MapCurrentOrLog.
    MapRecord* record = MapGetCurrent();
    if (!record) return;
    record->frozen = 0;
    if (auto* terrain = static_cast<TrnTerrain*>(record->terrain)) {
        TrnSetUpdateMode(terrain, 0);
        // Updating is also switched on explicitly, though MapFreezeUpdates only changes the mode.
        TrnSetUpdating(terrain, 1);
    }
    if (record->props) PropsSetFadeEnabled(static_cast<Props*>(record->props), 1);
    if (record->zones) ZnSetUpdatesEnabled(static_cast<ZnZones*>(record->zones), true);
    if (record->sound) MapSoundEnableLayers(static_cast<MapSoundData*>(record->sound), 1, 1);
}

// Freezing sets mode 1 and unfreezing mode 0, so either replaces a mode chosen here. A refused
// mode is still recorded as a call.
void MapSetTerrainUpdateMode(u32 mode) {
    MapCallsForTest().push_back({"MapSetTerrainUpdateMode", mode, 0, 0.0f, {}});
    MapRecord* record = MapCurrentOrLog("MapSetTerrainUpdateMode");
    if (!record || !record->terrain) return;
    // Cinematic scripts choose the mode: one the terrain does not know is refused here.
    if (mode >= TRN_UPDATE_MODES) {
        LogPrintA(1, "MapSetTerrainUpdateMode() unknown mode %u ignored", mode);
        return;
    }
    TrnSetUpdateMode(static_cast<TrnTerrain*>(record->terrain), mode);
}
