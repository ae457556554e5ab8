// The environment's life, its row of the component table, the blended queries, tagged fades and
// the fireworks' night.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/ZnApi.h"

namespace {

// The night of the fireworks: a dim bluish sun, no sun disc, a low sky haze, darkened screen and
// black haze.
constexpr EnvColor NIGHT_SUN1 = {118, 116, 105, 0};
constexpr float NIGHT_SUN1_INTENSITY = 0.2f;
constexpr EnvColor NIGHT_SUN2 = {255, 127, 118, 0};
constexpr float NIGHT_SUN2_INTENSITY = 0.896094f;
constexpr float NIGHT_SKY_HAZE_HEIGHT = 1.0f;
constexpr float NIGHT_POST_LEVEL = 0.6f;

void InsertRegions(EnvState* state, const float* rect) {
    Partition* p = &state->partition;
    PartitionConstruct(p);
    state->partitionStamp = 0;
    for (u32 i = 0; i < state->regions.Count(); ++i) state->regions[i]->regionIndex = i32(i);
    const PartitionRect world{rect[0], rect[1], rect[2], rect[3]};
    u32 columns = 0, rows = 0;
    if (!PartitionCellsFor(world, ENV_PARTITION_CELL_FACTOR, &columns, &rows)) {
        // The rectangle comes from the map file: without a partition no region is ever near.
        if (!state->regions.IsEmpty())
            LogPrintA(2, "Environment regions ignored: the map rectangle does not fit the region grid");
        return;
    }
    PartitionInitialize(p, world, ENV_PARTITION_CELL_FACTOR);
    p->nodeOffset = 0;
    for (EnvRecord* r : state->regions) {
        const EnvSettings& s = r->settings;
        const float half = std::sqrt(s.outer2);
        PartitionInsertRect(p, r, {s.x - half, s.y - half, s.x + half, s.y + half});
    }
}

// The eight setting groups, not the position, radii or flags.
void CopyGroups(EnvSettings* to, const EnvSettings& from) {
    to->cloud = from.cloud;
    to->post = from.post;
    to->haze = from.haze;
    to->sun = from.sun;
    to->name4 = from.name4;
    to->sky = from.sky;
    to->water = from.water;
    to->wind = from.wind;
}

}  // namespace

// A map loaded without a renderer (tools, conversion), or off the interactive task, has no device
// to tell.
void EnvSendHaze(const EnvHazeGroup& haze) {
    if (!GrDeviceExists() || !PropIsInteractive()) return;
    const u32 color = EnvColorWord(haze.color);
    GrDeviceSetHaze(nullptr, &color, haze.start, haze.end);
}

void EnvSendHazeHeights(const EnvHazeGroup& haze) {
    // The device's heights grow upwards; the records' limits are map z, which grows downwards.
    if (GrDeviceExists() && PropIsInteractive()) GrDeviceSetHazeHeight(nullptr, -haze.height1, -haze.height2);
}

// ---- Life -----------------------------------------------------------------------------------------
void EnvStoreBlended(EnvState* state, const EnvSettings& settings) {
    // References first: the new names may be the old ones.
    EnvSettings held = settings;
    EnvRecordAddRefStrings(&held);
    EnvRecordReleaseStrings(&state->blendedNames);
    state->blendedNames = held;
    state->blended = settings;
}

void EnvMakeGraphics(EnvState* state, const EnvHeightSource* terrain) {
    if (!PropIsInteractive()) {
        state->graphicsPending = true;
        state->pendingTerrain = terrain ? *terrain : EnvHeightSource{};
        return;
    }
    // The terrain may be the kept one: copied before it is let go.
    const EnvHeightSource heights = terrain ? *terrain : EnvHeightSource{};
    state->graphicsPending = false;
    state->pendingTerrain = EnvHeightSource{};
    // Lights are renderer objects: a map loaded without one (tools, conversion) only keeps the
    // sun's direction. They start from the last blend, which the next update compares with.
    if (GrDeviceExists()) EnvLightCreate(&state->light, state->rect, state->blended.sun);
    if (terrain) CloudBuildMasks(&state->clouds, heights);
    EnvSendHaze(state->blended.haze);
    EnvSendHazeHeights(state->blended.haze);
}

void EnvInit(EnvState* state, const float* rect, const EnvHeightSource* terrain, MapWater* water) {
    ASSERT(state && rect);
    const EnvSettings& def = state->defaultRecord.settings;
    EnvStoreBlended(state, def);
    state->windDirection = Vec3{1, 0, 0};
    state->reflectionWanted = 0;
    // A map whose wind never varies would otherwise keep the previous map's wind on the models.
    state->windChanged = true;
    for (u32 i = 0; i < 4; ++i) state->rect[i] = rect[i];
    state->light.sunDirection = EnvSunDirection(def.sun.angle);
    SkySetOwner(&state->sky, state);
    state->sky.radius = SKY_RADIUS;
    InsertRegions(state, rect);
    if (water && def.water.surfaceTexture) WaterSetSurfaceTexture(water, def.water.surfaceTexture);
    if (water && def.water.bumpTexture) WaterSetBumpTexture(water, def.water.bumpTexture);
    EnvMakeGraphics(state, terrain);
}

EnvState* EnvCreateDefault(const float* rect) {
    auto* state = new EnvState;
    state->defaultRecord.settings = EnvDefaultSettings();
    EnvRecordAddRefStrings(&state->defaultRecord.settings);
    EnvInit(state, rect, nullptr, nullptr);
    return state;
}

EnvState* EnvCreateFromChunk(const float* rect, u32 size, const void* data, const char16_t* names,
                             const EnvHeightSource* terrain, MapWater* water) {
    EnvState* state = EnvImport(size, data, names);
    if (state) EnvInit(state, rect, terrain, water);
    return state;
}

void EnvDestroy(EnvState* state) {
    if (!state) return;
    if (state->fireworks) EnvFireworksStop(state);
    EnvStateFree(state);
    if (GrDeviceExists() && PropIsInteractive()) {
        const u32 black = 0;
        GrDeviceSetHaze(nullptr, &black, 0, 0);
        GrDeviceSetHazeHeight(nullptr, 0, 0);
    }
    PostProcReset();
}

// ---- Component handlers -----------------------------------------------------------------------
// The environment is built without terrain; the zones, imported before it, are handed it.
void EnvCreateDefaultHandler(const float*, u32, u32, MsProgress*, MapRecord* record) {
    ASSERT(record && !record->environment);
    const MapParams& p = record->params;
    const float rect[4] = {p.minX, p.minY, p.maxX, p.maxY};
    record->environment = EnvCreateDefault(rect);
    ZnSetEnvironment(record->zones, record->environment);
}

u32 EnvImportHandler(u32, const char16_t*, u32, u32, u32 size, const void* data, const char16_t* names,
                     MsProgress*, MapRecord* record) {
    ASSERT(record && !record->environment);
    const MapParams& p = record->params;
    const float rect[4] = {p.minX, p.minY, p.maxX, p.maxY};
    // The terrain, imported before, gives the cloud masks their heights.
    const EnvHeightSource heights = MapTerrainHeightSource(record);
    record->environment = EnvCreateFromChunk(rect, size, data, names, heights.sample ? &heights : nullptr,
                                             static_cast<MapWater*>(record->water));
    ZnSetEnvironment(record->zones, record->environment);
    return record->environment ? 1 : 0;
}

void EnvDestroyHandler(u32, MapRecord* record) {
    ASSERT(record && record->environment);
    EnvDestroy(static_cast<EnvState*>(record->environment));
    record->environment = nullptr;
}

// ---- Queries --------------------------------------------------------------------------------------
float EnvGetWaterHeight(const EnvState* state) {
    return state->blended.water.height;
}

float EnvGetHazeEnd(const EnvState* state) {
    return state->blended.haze.end;
}

void EnvGetHazeColor(const EnvState* state, u8* out3) {
    ASSERT(out3);
    const EnvColor& c = state->blended.haze.color;
    out3[0] = c.blue;
    out3[1] = c.green;
    out3[2] = c.red;
}

EnvSunGroup EnvGetSun(const EnvState* state) {
    return state->blended.sun;
}

Vec3 EnvGetSunDirection(const EnvState* state) {
    return EnvLightDirection(&state->light);
}

u32 EnvGetWaterFlags(const EnvState* state) {
    return state->blended.water.flags;
}

u32 EnvGetWaterKind(const EnvState* state) {
    return state->blended.water.kind;
}

u32 EnvGetReflectionWanted(const EnvState* state) {
    return state->reflectionWanted;
}

float EnvGetWindSway(const EnvState* state) {
    return state->blended.wind.strength * ENV_WIND_SWAY;
}

// ---- Tags -----------------------------------------------------------------------------------------
void EnvFade(EnvState* state, u32 fromTag, u32 toTag, float) {
    ASSERT(state);
    const EnvTag* to = EnvFindTag(state, toTag);
    if (!to) {
        LogPrintA(2, "EnvFade() could not find tagged environment %u", toTag);
        return;
    }
    const EnvTag* from = EnvFindTag(state, fromTag);
    if (from != to) {
        // The source must be a region; a tag naming the default is refused as if it were unknown.
        if (to->envIndex < 0 || u32(to->envIndex) >= state->regions.Count()) {
            LogPrintA(2, "EnvFade() could not find tagged environment %u", toTag);
            return;
        }
        EnvRecord* target =
            !from || from->envIndex < 0 ? &state->defaultRecord : state->regions[u32(from->envIndex)];
        // References first: the source and the target may be one record under two tags.
        EnvSettings source = state->regions[u32(to->envIndex)]->settings;
        EnvRecordAddRefStrings(&source);
        EnvRecordReleaseStrings(&target->settings);
        CopyGroups(&target->settings, source);
    }
    CloudInvalidate(&state->clouds);
    SkyInvalidate(&state->sky);
}

// ---- Fireworks ------------------------------------------------------------------------------------
void EnvNightOverride(EnvSettings* s) {
    s->sun.color1 = NIGHT_SUN1;
    s->sun.intensity1 = NIGHT_SUN1_INTENSITY;
    s->sun.color2 = NIGHT_SUN2;
    s->sun.intensity2 = NIGHT_SUN2_INTENSITY;
    s->sky.sunSize = 0;
    s->sky.hazeHeight = NIGHT_SKY_HAZE_HEIGHT;
    s->post.level = NIGHT_POST_LEVEL;
    s->haze.color.blue = s->haze.color.green = s->haze.color.red = 0;
    for (u32 i = 1; i < 3; ++i) {
        EnvStrRelease(s->sky.textures[i]);
        s->sky.textures[i] = nullptr;
    }
}

void EnvFireworksBegin(EnvState* state, const char16_t* const textures[4], const char16_t* sky,
                       const char16_t* sound, i32 paletteFlag) {
    ASSERT(state && textures);
    if (state->fireworks) return;
    state->fireworks = FwCreate(textures, sound, paletteFlag);
    state->saved = state->defaultRecord.settings;
    EnvRecordAddRefStrings(&state->saved);
    EnvNightOverride(&state->defaultRecord.settings);
    SkyInvalidate(&state->sky);
    // The cache lives with the built sky; before the first update the sky loads what it needs.
    if (state->sky.built) SkyCacheTexture(&state->sky, sky);
}

void EnvFireworksStop(EnvState* state) {
    ASSERT(state);
    if (state->fireworks) {
        FwDestroy(state->fireworks);
        state->fireworks = nullptr;
        EnvRecordReleaseStrings(&state->defaultRecord.settings);
        state->defaultRecord.settings = state->saved;
        state->saved = EnvSettings{};
    }
    SkyInvalidate(&state->sky);
}
