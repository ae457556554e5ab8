// The per-frame blend of the regions around the camera with the default record, and what the blend
// is handed to.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Model/ModelApi.h"

namespace {

// The gust: two slow sines of unrelated periods make a wandering direction in the plane.
constexpr float GUST_RATE_X = 2.223f;
constexpr float GUST_RATE_Y = 3.223f;
constexpr float GUST_PHASE_Y = 0.1243123f;
constexpr float BYTE_LIMIT = 255.5f;  // a blended channel at or above this is a program fault

// Process-wide, like the map task that alone runs the environment.
struct Shared {
    // Refilled by GatherCandidates and read by Blend in the same frame. It borrows the records:
    // nothing here owns or frees them.
    Array<EnvRecord*> candidates{ENV_REGION_STEP};
    // Seconds of gusting so far. It advances where UpdateWind gets past its early return, so it
    // stands still while a steady wind is unchanged.
    float windClock = 0;
};
Shared& S() {
    static Shared s;
    return s;
}

// The groups that are averaged by weight (the cloud layer, the group-4 name and the texture names
// come from one record instead).
enum BlendGroup : u32 { BLEND_POST, BLEND_HAZE, BLEND_SUN, BLEND_SKY, BLEND_WATER, BLEND_WIND, BLEND_GROUPS };
constexpr u32 BLEND_BITS[BLEND_GROUPS] = {ENV_GROUP_POST, ENV_GROUP_HAZE,  ENV_GROUP_SUN,
                                          ENV_GROUP_SKY,  ENV_GROUP_WATER, ENV_GROUP_WIND};
// Must be at least the field count of the largest group VisitGroup walks, because Accumulator
// indexes its sums with no bounds check. A field added to the water group needs this raised too.
constexpr u32 BLEND_MAX_FIELDS = 17;  // the water: nine floats and two four-byte colours

// Leaves alpha out. The water colours, whose alpha is blended as well, visit it separately after
// this call.
template <class C, class F>
void Color3(C& c, F& f) {
    f(c.blue);
    f(c.green);
    f(c.red);
}

// Visits the blended fields of one group in a fixed order: floats as float, colour channels as u8.
template <class S, class F>
void VisitGroup(u32 group, S& s, F&& f) {
    // Accumulator numbers the fields by the order of these calls, so Add and Finish agree just
    // because both come through here. A blended field belongs in this function once; one left out
    // keeps the default record's value.
    switch (group) {
        case BLEND_POST:
            f(s.post.level);
            f(s.post.tintAmount);
            f(s.post.tintValue);
            Color3(s.post.tint, f);
            break;
        case BLEND_HAZE:
            Color3(s.haze.color, f);
            f(s.haze.start);
            f(s.haze.end);
            f(s.haze.height1);
            f(s.haze.height2);
            break;
        case BLEND_SUN:
            Color3(s.sun.color1, f);
            f(s.sun.intensity1);
            Color3(s.sun.color2, f);
            f(s.sun.intensity2);
            break;
        // The sun texture is a name and can't be averaged; Blend takes it from the strongest sky
        // region.
        case BLEND_SKY:
            f(s.sky.domeScale);
            f(s.sky.hazeOffset);
            f(s.sky.hazeHeight);
            f(s.sky.cloudSpeed1);
            f(s.sky.cloudSpeed2);
            f(s.sky.sunSize);
            break;
        // Kind, flags, height and the two texture names are absent because Blend copies them from
        // one record.
        case BLEND_WATER: {
            auto& w = s.water;
            for (auto* v : {&w.waveAmplitude, &w.patternScale, &w.bumpStrength, &w.bumpSpeed, &w.surfaceScale,
                            &w.surfaceSpeed, &w.fresnel, &w.specular, &w.glintSize})
                f(*v);
            Color3(w.absorption, f);
            f(w.absorption.alpha);
            Color3(w.pattern, f);
            f(w.pattern.alpha);
            break;
        }
        // Stands for BLEND_WIND, the last group before the count.
        default:
            f(s.wind.azimuth);
            f(s.wind.elevation);
            f(s.wind.variance);
            f(s.wind.strength);
            break;
    }
}

// Holds weighted sums for one frame. It must start from zero, so Blend makes a fresh one per call.
struct Accumulator {
    float sums[BLEND_GROUPS][BLEND_MAX_FIELDS] = {};

    // Byte channels are summed as floats, so no fraction is lost between regions: 200 at weight
    // 0.25 and 100 at 0.75 give 50 + 75 = 125.
    void Add(u32 group, const EnvSettings& s, float weight) {
        u32 i = 0;
        VisitGroup(group, s, [&](const auto& v) { sums[group][i++] += weight * float(v); });
    }
    // Turns the sums into values by dividing by the weight that went in, then writes them over the
    // fields of *out. Fields that VisitGroup doesn't reach are left as they were.
    void Finish(u32 group, float divisor, EnvSettings* out) {
        u32 i = 0;
        VisitGroup(group, *out, [&](auto& v) {
            const float x = sums[group][i++] / divisor;
            // The field's own type picks the path: a colour channel is checked and rounded, a
            // float is stored as it is. The check comes before the cast because 255.5 could round
            // to 256, which doesn't fit a u8.
            if constexpr (std::is_same_v<std::remove_reference_t<decltype(v)>, u8>) {
                ASSERT_MSG(x < BYTE_LIMIT, "EnvUpdate: blended colour channel out of range");
                v = u8(MathRound(x));
            } else {
                v = x;
            }
        });
    }
};

// Tracks the heaviest region that sets a given group. The start weight of -1 lets a region with
// weight 0, such as one whose rim the camera stands on, still be chosen. The strict comparison
// keeps the earlier candidate on a tie.
struct Best {
    const EnvRecord* record = nullptr;
    float weight = -1;
    void Offer(const EnvRecord* r, float w) {
        if (w > weight) {
            record = r;
            weight = w;
        }
    }
};

// Builds a sky or cloud list in candidate order. Each region enters once a frame (stamps), so only
// the default's key can repeat: region keys are appended without a search.
struct ListFill {
    Array<EnvListEntry>* list;
    // Position of the default's entry in the list, or -1 while it has none.
    i32 defaultAt = -1;
    // Regions that lack the group come in with key -1 and share one entry. Adds of (3, 0.5), (-1,
    // 0.2), (-1, 0.1) leave two entries: 3 at 0.5 and -1 at 0.3.
    void Add(i32 key, float weight) {
        if (key >= 0) {
            list->Push({key, weight});
        } else if (defaultAt < 0) {
            defaultAt = i32(list->Count());
            list->Push({-1, weight});
        } else {
            (*list)[u32(defaultAt)].weight += weight;
        }
    }
};

// Fills the shared list with the regions whose partition cells lie at the camera. This is a coarse
// pick by cell; Blend then asks EnvRegionWeight whether the camera is really inside.
void GatherCandidates(EnvState* state, const Vec3& camera) {
    Array<EnvRecord*>& out = S().candidates;
    // Cleared ahead of the early returns, so that leaving early means no candidates and not those
    // of the last frame.
    out.Clear();
    Partition* p = &state->partition;
    // A camera off the map's numbers (game view, cinematics) sees the default alone.
    if (!p->initialized || !std::isfinite(camera.x) || !std::isfinite(camera.y)) return;
    const PartitionCellRect cells = PartitionRectToCells(
        p, {camera.x, camera.y, camera.x + ENV_CANDIDATE_SPAN, camera.y + ENV_CANDIDATE_SPAN});
    // An empty range would leave the previous query's cells in the result.
    if (cells.x0 >= cells.x1 || cells.y0 >= cells.y1) return;
    PartitionQueryRect(p, cells);
    // A new stamp value per query marks regions already taken. A region tagged in several cells is
    // met several times but pushed once, which ListFill relies on.
    const u32 stamp = ++state->partitionStamp;
    for (PartitionCell* cell : p->result)
        for (PartitionTag* tag = cell->tags; tag; tag = tag->cellNext) {
            // The cast holds as long as the objects tagged in this partition are EnvRecords.
            auto* r = static_cast<EnvRecord*>(tag->object);
            if (r->membership.word0 == stamp) continue;
            r->membership.word0 = stamp;
            out.Push(r);
        }
}

// The blend of this frame into *next (names borrowed from the records).
void Blend(EnvState* state, const Vec3& camera, EnvSettings* next) {
    // The default stands in wherever a region doesn't set a group, and fills up the weight when
    // the regions together reach less than 1.
    const EnvSettings& def = state->defaultRecord.settings;
    Accumulator acc;
    Best cloud, sky, water;
    ListFill cloudList{&state->clouds.list}, skyList{&state->sky.list};
    float total = 0;
    for (const EnvRecord* r : S().candidates) {
        // A record without a tag counts as enabled.
        if (r->tag && r->tag->disabled) continue;
        float w = 0;
        if (!EnvRegionWeight(camera.x, camera.y, *r, &w)) continue;
        const EnvSettings& s = r->settings;
        const u32 flags = s.groupFlags;
        if (flags & ENV_GROUP_CLOUD) cloud.Offer(r, w);
        if (flags & ENV_GROUP_SKY) sky.Offer(r, w);
        if (flags & ENV_GROUP_WATER) water.Offer(r, w);
        // A region without the group passes its weight to the default, so both lists add up to the
        // same total as the numeric groups.
        cloudList.Add(flags & ENV_GROUP_CLOUD ? r->regionIndex : -1, w);
        skyList.Add(flags & ENV_GROUP_SKY ? r->regionIndex : -1, w);
        total += w;
        // Every group receives the full weight of the region, from its own settings or from the
        // default's, so one divisor fits all groups in Finish.
        for (u32 g = 0; g < BLEND_GROUPS; ++g) acc.Add(g, flags & BLEND_BITS[g] ? s : def, w);
    }
    // Overlapping regions can exceed 1: weights 0.8 and 0.6 give 1.4, and everything is divided by
    // that. Below 1 the default supplies the rest, so a lone region at 0.3 leaves it 0.7.
    if (total >= 1) {
        CloudListNormalize(&state->clouds, total);
        SkyListNormalize(&state->sky, total);
    } else {
        CloudListAdd(&state->clouds, -1, 1 - total);
        SkyListAdd(&state->sky, -1, 1 - total);
    }
    *next = def;
    // Uses the same test on total as the lists above. After the default's share is added the
    // weights sum to 1, hence the divisor of 1.
    for (u32 g = 0; g < BLEND_GROUPS; ++g) {
        if (total < 1) acc.Add(g, def, 1 - total);
        acc.Finish(g, total < 1 ? 1.0f : total, next);
    }
    // The cloud group is taken whole, since its layers are drawn from the records in the list and
    // not from averaged values.
    if (cloud.record) next->cloud = cloud.record->settings.cloud;
    if (sky.record) next->sky.sunTexture = sky.record->settings.sky.sunTexture;
    // Just the fields that can't be averaged are replaced; the blended ones stay. A region that
    // names no texture falls back to the default's.
    if (water.record) {
        const EnvWaterGroup& w = water.record->settings.water;
        next->water.kind = w.kind;
        next->water.flags = w.flags;
        next->water.height = w.height;
        next->water.surfaceTexture = w.surfaceTexture ? w.surfaceTexture : def.water.surfaceTexture;
        next->water.bumpTexture = w.bumpTexture ? w.bumpTexture : def.water.bumpTexture;
    }
}

// Sent every frame without comparing, unlike the haze. The base values are set before
// PostProcUpdate so that its step sees this frame's blend.
void SendPost(const EnvPostGroup& post, float dt) {
    PostProcSetBase(0, post.level);
    const u32 tint = EnvColorWord(post.tint);
    PostProcSetBaseTint(&tint, post.tintValue, post.tintAmount);
    PostProcUpdate(dt);
}

// Colour and distances go out in one call and the two heights in another, so a change in one set
// doesn't resend the other.
void SendHazeChanges(const EnvHazeGroup& previous, const EnvHazeGroup& next) {
    if (!EnvSameColor(previous.color, next.color) || previous.start != next.start || previous.end != next.end)
        EnvSendHaze(next);
    if (previous.height1 != next.height1 || previous.height2 != next.height2) EnvSendHazeHeights(next);
}

void UpdateWind(EnvState* state, float dt, const EnvWindGroup& previous, const EnvWindGroup& w) {
    // With no variance and unchanged settings the wind already handed to the models still holds.
    // Written as !(variance > 0), the test also treats a NaN as no variance. windChanged forces
    // one pass even when the settings are equal.
    if (!(w.variance > 0) && !state->windChanged && std::memcmp(&previous, &w, sizeof w) == 0) return;
    state->windChanged = false;
    float& clock = S().windClock;
    clock += dt;
    float gx = std::sin(clock * GUST_RATE_X), gy = std::sin(clock * GUST_RATE_Y + GUST_PHASE_Y);
    const float g = std::sqrt(gx * gx + gy * gy);
    // Both sines can be zero together, and dividing by that length would put NaNs into the wind.
    if (g > 0) {
        gx /= g;
        gy /= g;
    }
    const float ce = std::cos(w.elevation);
    const Vec3 d{ce * std::cos(w.azimuth), ce * std::sin(w.azimuth), std::sin(w.elevation)};
    // The steady direction, without the gust, is what the clouds and the water use; just the
    // models get the gusting vector below.
    state->windDirection = d;
    // Moves from the steady direction toward the gust: variance 0 leaves d, variance 1 gives the
    // gust alone, flat in the plane.
    Vec3 v{d.x + w.variance * (gx - d.x), d.y + w.variance * (gy - d.y), d.z + w.variance * (0 - d.z)};
    // The mix of two unit vectors is shorter than 1, so it is normalized before the strength sets
    // its length.
    Vec3NormalizeSelf(&v);
    Vec3ScaleAssign(&v, w.strength);
    ModelSetWind(&v.x);
}

// Intensity may exceed 1 as long as the product stays in range: 200 at 1.2 gives 240, while 200 at
// 1.3 gives 260 and trips the assert.
u8 ScaledChannel(u8 channel, float intensity) {
    const float x = float(channel) * intensity;
    ASSERT_MSG(x < BYTE_LIMIT, "EnvUpdate: sun colour channel out of range");
    return u8(MathRound(x));
}

void UpdateWater(EnvState* state, MapWater* water, float dt, const Vec3& camera, const EnvSettings& previous,
                 const EnvSettings& next) {
    const EnvWaterGroup& w = next.water;
    // The textures are set again just when the name differs from last frame's, while the numeric
    // settings below are passed every frame.
    if (w.surfaceTexture != previous.water.surfaceTexture)
        WaterSetSurfaceTexture(water, w.surfaceTexture ? w.surfaceTexture : u"");
    if (w.bumpTexture != previous.water.bumpTexture)
        WaterSetBumpTexture(water, w.bumpTexture ? w.bumpTexture : u"");
    WaterSettings ws{};
    ws.height = w.height;
    ws.radius = WATER_RADIUS;
    ws.waveAmplitude = w.waveAmplitude;
    ws.patternScale = w.patternScale;
    ws.bumpStrength = w.bumpStrength;
    ws.bumpSpeed = w.bumpSpeed;
    ws.surfaceScale = w.surfaceScale;
    ws.surfaceSpeed = w.surfaceSpeed;
    ws.fresnel = w.fresnel;
    ws.specular = w.specular;
    ws.glintSize = w.glintSize;
    ws.absorption = w.absorption;
    ws.pattern = w.pattern;
    // A wind straight up or down has no direction in the plane: the water keeps its start direction.
    const float len = std::sqrt(state->windDirection.x * state->windDirection.x +
                                state->windDirection.y * state->windDirection.y);
    ws.windX = len > 0 ? state->windDirection.x / len : 1.0f;
    ws.windY = len > 0 ? state->windDirection.y / len : 0.0f;
    const EnvSunGroup& sun = next.sun;
    const EnvColor sunColor{ScaledChannel(sun.color2.blue, sun.intensity2),
                            ScaledChannel(sun.color2.green, sun.intensity2),
                            ScaledChannel(sun.color2.red, sun.intensity2), 0};
    // Reads the light's direction, so EnvLightUpdate must have run earlier in the frame.
    state->reflectionWanted = WaterUpdate(water, camera, dt, EnvLightDirection(&state->light), sunColor, ws);
}

}  // namespace

// Gives the camera's weight in one region, from 0 to 1. On false *weight is not written. A region
// with no polygon is a circle around its x and y.
bool EnvRegionWeight(float x, float y, const EnvRecord& region, float* weight) {
    ASSERT(weight);
    const EnvSettings& s = region.settings;
    const Vec2 point{x, y};
    if (region.polygon.IsEmpty()) {
        const float dx = x - s.x, dy = y - s.y;
        // The radii are stored squared, so no root is needed and the falloff is linear in squared
        // distance. With radii 10 and 20 and the point 15 away, the weight is (400 - 225) / (400 -
        // 100), about 0.58.
        const float d2 = dx * dx + dy * dy;
        if (!(d2 <= s.outer2)) return false;
        // Equal radii make the rim 0/0: the whole circle is inside.
        *weight = d2 < s.inner2 || s.outer2 <= s.inner2 ? 1.0f : (s.outer2 - d2) / (s.outer2 - s.inner2);
        return true;
    }
    if (!PolyContainsPoint(point, region.polygon)) return false;
    *weight = 1;
    // For a polygon inner2 is the squared depth of the fade inside the edge, and 0 means full
    // weight right up to it. With inner2 100 and the nearest edge 5 away, the weight is 25 / 100 =
    // 0.25.
    if (s.inner2 != 0) {
        const u32 n = region.polygon.Count();
        float nearest = INFINITY;
        for (u32 i = 0; i < n; ++i) {
            // The modulo joins the last corner to the first, closing the outline.
            const float d2 = MathDistSqPointSegment2d(point, region.polygon[i], region.polygon[(i + 1) % n]);
            if (d2 < nearest) nearest = d2;
        }
        *weight = std::fmin(nearest / s.inner2, 1.0f);
    }
    return true;
}

void EnvUpdate(EnvState* state, MapWater* water, float dt, const Vec3& camera, const Vec3& view) {
    ASSERT(state);
    // Graphics wait until the program is interactive. The stored terrain is passed on if it has a
    // sampler, otherwise null.
    if (state->graphicsPending && PropIsInteractive())
        EnvMakeGraphics(state, state->pendingTerrain.sample ? &state->pendingTerrain : nullptr);
    if (state->fireworks) FwUpdate(state->fireworks, dt, camera, view);
    // Blend appends to both lists, so last frame's entries must go first.
    state->clouds.list.Clear();
    state->sky.list.Clear();
    GatherCandidates(state, camera);
    EnvSettings next;
    Blend(state, camera, &next);
    // Still last frame's blend. It is a reference, so every comparison against it has to come
    // before EnvStoreBlended overwrites it.
    const EnvSettings& previous = state->blended;
    SendPost(next.post, dt);
    SendHazeChanges(previous.haze, next.haze);
    UpdateWind(state, dt, previous.wind, next.wind);
    // Comes after UpdateWind, which sets the direction the clouds scroll along.
    CloudUpdate(&state->clouds, dt, state->windDirection);
    EnvLightUpdate(&state->light, view, previous.sun, next.sun);
    SkyUpdate(&state->sky, dt, state, next);
    if (water)
        UpdateWater(state, water, dt, camera, previous, next);
    else
        state->reflectionWanted = 0;
    EnvStoreBlended(state, next);
}

// Relies on EnvUpdate having run for this frame: it draws from the lists and the blended sky that
// were left in state.
void EnvGatherModels(EnvState* state, const Vec3& camera, Array<HandleRecord*>* models) {
    ASSERT(state && models);
    // The layers' alpha comes from the camera's height: a NaN would be cut into a byte.
    if (std::isfinite(camera.x) && std::isfinite(camera.y) && std::isfinite(camera.z))
        CloudDraw(&state->clouds, camera, models);
    SkyDraw(&state->sky, state->blended.sky, models);
    if (state->fireworks) FwAppendModel(state->fireworks, models);
}

// The shared data outlives any EnvState, so a test would otherwise start with the previous one's
// gust phase.
void EnvResetForTest() {
    S().candidates.Clear();
    S().windClock = 0;
}
