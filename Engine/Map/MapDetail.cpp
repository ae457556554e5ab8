// The detail preferences, the one-line forwards to the map's components and the API's test recorder.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapQueryInternal.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

// The detail values belong to the program and not to a map record, so they survive a change of map
// and can be set before any map is loaded.
u32 s_drawSetting = 0;
u32 s_reflectionQuality = MAP_DETAIL_REFLECTION_DEFAULT;

// The prop of a server id and the props it lives in; false for an unknown id or no map.
bool FindProp(const char* entry, u32 propId, Props** propsOut, u32* indexOut) {
    // The entry argument is the public function's name, handed on so that a report can say which
    // call came without a map.
    MapRecord* record = MapCurrentOrLog(entry);
    auto* props = record ? static_cast<Props*>(record->props) : nullptr;
    if (!props) return false;
    // PropsFindById answers 0xFFFFFFFF for an id it does not know. Both outputs are written only
    // past this test, so callers may use them only after a true result.
    const u32 index = PropsFindById(props, propId);
    if (index == 0xFFFFFFFF) return false;
    *propsOut = props;
    *indexOut = index;
    return true;
}

// No map and a map without an environment both give null, so callers need a single test.
EnvState* CurrentEnvironment(const char* entry) {
    MapRecord* record = MapCurrentOrLog(entry);
    return record ? static_cast<EnvState*>(record->environment) : nullptr;
}

TrnTerrain* CurrentTerrain(const char* entry) {
    MapRecord* record = MapCurrentOrLog(entry);
    return record ? static_cast<TrnTerrain*>(record->terrain) : nullptr;
}

// A sample rect the terrain's iterators accept; a bad one is logged here instead of reaching their
// checks.
bool SampleRectFits(const TrnTerrain* terrain, const u32* rect4, const char* entry) {
    const TrnRect r{rect4[0], rect4[1], rect4[2], rect4[3]};
    // The upper corner may reach count + 1: with countX at 64, an x1 of 65 passes and 66 is
    // refused. Together with x0 <= x1 this bounds the lower corner too, and equal corners pass as
    // an empty rect. The values are unsigned, so a negative number cast by a caller arrives huge
    // and fails.
    if (r.x0 <= r.x1 && r.y0 <= r.y1 && r.x1 <= terrain->countX + 1 && r.y1 <= terrain->countY + 1)
        return true;
    LogPrintA(2, "%s() invalid sample rect (%u,%u,%u,%u)", entry, r.x0, r.y0, r.x1, r.y1);
    return false;
}

}  // namespace

// One list for the whole program, built on first use and returned by reference, so a test reads
// and clears the same vector that MapEnvFade and the two fireworks calls append to.
std::vector<MapCall>& MapCallsForTest() {
    static std::vector<MapCall> calls;
    return calls;
}

u32 MapGetDetailPref(u32 number) {
    if (number == MAP_DETAIL_DRAW) return s_drawSetting;
    if (number == MAP_DETAIL_REFLECTION) return s_reflectionQuality;
    ASSERT(number == MAP_DETAIL_TEXTURE);
    // The texture detail has no copy here; the terrain preferences are its only store, and the
    // setter writes there too.
    return TrnPrefsGet(TRN_PREF_TEXTURE_DETAIL);
}

// Only stores values. A terrain that already exists gets the terrain preferences from
// MapApplyDetailPrefs, so several can be set first and applied once. Unlike the getter, an unknown
// number is ignored without an assert.
void MapSetDetailPref(u32 number, u32 value) {
    switch (number) {
        case MAP_DETAIL_DRAW:
            s_drawSetting = value;
            break;
        case MAP_DETAIL_REFLECTION:
            s_reflectionQuality = value;
            // Reflection quality is stored twice: the copy above answers MapGetDetailPref, and
            // this one reaches the terrain through its own preferences. Both must change together.
            TrnPrefsSet(TRN_PREF_TERRAIN_SETTING, value);
            break;
        case MAP_DETAIL_TEXTURE:
            TrnPrefsSet(TRN_PREF_TEXTURE_DETAIL, value);
            break;
        default:
            break;
    }
}

void MapApplyDetailPrefs() {
    // Asks for the map without the logging lookup, because having none is an ordinary case here:
    // the stored values simply wait.
    MapRecord* record = MapGetCurrent();
    if (record && record->terrain) TrnPrefsApply(static_cast<TrnTerrain*>(record->terrain));
}

void MapSetTerrainUpdating(u32 enable) {
    if (TrnTerrain* terrain = CurrentTerrain("MapSetTerrainUpdating")) TrnSetUpdating(terrain, enable);
}

const char16_t* MapGetPropModelFileName(u32 propIndex) {
    MapRecord* record = MapCurrentOrLog("MapGetPropModelFileName");
    const auto* props = record ? static_cast<const Props*>(record->props) : nullptr;
    // Takes an index into the props and not a server id as the calls below do, so it is checked
    // against the count. An index equal to the count already gives null.
    if (!props || propIndex >= PropsGetCount(props)) return nullptr;
    return PropsGetModelFileName(props, propIndex);
}

// An unknown id or a missing map gives 0, which a caller cannot tell apart from a 0 returned by
// PropsRefreshTextureSlot itself.
u32 MapPropRefreshTextureSlot(u32 propId, u32 slot) {
    Props* props = nullptr;
    u32 index = 0;
    return FindProp("MapPropRefreshTextureSlot", propId, &props, &index)
               ? PropsRefreshTextureSlot(props, index, slot)
               : 0;
}

void MapPropPlaySequence(u32 propId, u32 sequence, u32 blendFlags) {
    Props* props = nullptr;
    u32 index = 0;
    if (FindProp("MapPropPlaySequence", propId, &props, &index))
        PropsPlaySequence(props, index, sequence, blendFlags);
}

void MapPropSetColorAdjust(u32 propId, const float* values5) {
    ASSERT(values5);
    Props* props = nullptr;
    u32 index = 0;
    if (FindProp("MapPropSetColorAdjust", propId, &props, &index)) PropsSetColorAdjust(props, index, values5);
}

void MapPropSetTextureHook(u32 propId, u32 key, MapPropTextureHookProc callback) {
    Props* props = nullptr;
    u32 index = 0;
    if (FindProp("MapPropSetTextureHook", propId, &props, &index))
        PropsSetTextureHook(props, index, key, callback);
}

void MapEnvFade(u32 fromTag, u32 toTag, float seconds) {
    // Recorded before the environment is looked up, so a test sees the call even when no map is
    // current.
    MapCallsForTest().push_back({"MapEnvFade", fromTag, toTag, seconds, {}});
    if (EnvState* env = CurrentEnvironment("MapEnvFade")) EnvFade(env, fromTag, toTag, seconds);
}

void MapEnvFireworksBegin(const char16_t* const textures[4], const char16_t* sky, const char16_t* sound,
                          u32 paletteFlag) {
    MapCall call{"MapEnvFireworksBegin", paletteFlag, 0, 0.0f, {}};
    // A null name is recorded as an empty string to keep positions fixed: 0 to 3 are the textures,
    // 4 the sky and 5 the sound. EnvFireworksBegin below still receives the caller's own pointers,
    // nulls included.
    for (u32 i = 0; i < 4; ++i) call.names.emplace_back(textures[i] ? textures[i] : u"");
    call.names.emplace_back(sky ? sky : u"");
    call.names.emplace_back(sound ? sound : u"");
    // The record is moved into the list, so call must not be read after this.
    MapCallsForTest().push_back(std::move(call));
    if (EnvState* env = CurrentEnvironment("MapEnvFireworksBegin"))
        EnvFireworksBegin(env, textures, sky, sound, static_cast<i32>(paletteFlag));
}

void MapEnvFireworksStop() {
    MapCallsForTest().push_back({"MapEnvFireworksStop", 0, 0, 0.0f, {}});
    if (EnvState* env = CurrentEnvironment("MapEnvFireworksStop")) EnvFireworksStop(env);
}

float MapGetWaterLevel() {
    MapRecord* record = MapCurrentOrLog("MapGetWaterLevel");
    // A map without water and a missing map both report 0, the same as water lying at height 0, so
    // the result alone does not prove that there is water.
    return record && record->water ? WaterGetHeight(static_cast<const MapWater*>(record->water)) : 0.0f;
}

u32 MapGetWaterKind() {
    EnvState* env = CurrentEnvironment("MapGetWaterKind");
    return env ? EnvGetWaterKind(env) : 0;
}

void MapSetEnvLightMode(u32 value) {
    // Tested before the lookup, so a bad mode is logged with or without a map. Modes 0, 1 and 2 go
    // through.
    if (value > 2) {
        LogPrintA(2, "MapSetEnvLightMode() unknown light mode %u", value);
        return;
    }
    if (EnvState* env = CurrentEnvironment("MapSetEnvLightMode")) EnvSelectLightZone(&env->light, value);
}

// With which at 0 it copies what EnvGetSun reports for the environment; with 1 it copies the sun
// stored in the default record's settings. When it returns 0 the output is left unwritten, so
// callers must check the result first.
u32 MapGetSunGroup(u32 which, EnvSunGroup* out) {
    ASSERT(out);
    ASSERT_MSG(which <= 1, "MapGetSunGroup: 0 or 1");
    EnvState* env = CurrentEnvironment("MapGetSunGroup");
    if (!env) return 0;
    *out = which == 0 ? EnvGetSun(env) : env->defaultRecord.settings.sun;
    return 1;
}

void MapGetTerrainSpacing(float* out2, u32 kind) {
    ASSERT(out2);
    // Cleared before the kind is checked, so a refused kind leaves zeros and not stale values. The
    // spacing is asked for by kind alone and needs no current map.
    out2[0] = out2[1] = 0.0f;
    ASSERT_MSG(kind <= 1, "MapGetTerrainSpacing: kind 0 or 1");
    if (kind > 1) return;
    const Vec2 spacing = TrnQuerySpacing(kind);
    out2[0] = spacing.x;
    out2[1] = spacing.y;
}

void MapGetTerrainSampleRect(u32* out4) {
    ASSERT(out4);
    // Without a terrain the caller gets the empty rect 0,0,0,0, since there is no return value to
    // report it.
    out4[0] = out4[1] = out4[2] = out4[3] = 0;
    if (const TrnTerrain* terrain = CurrentTerrain("MapGetTerrainSampleRect")) {
        const TrnRect rect = TrnQueryFullSampleRect(terrain);
        out4[0] = rect.x0;
        out4[1] = rect.y0;
        out4[2] = rect.x1;
        out4[3] = rect.y1;
    }
}

u32 MapTerrainSampleIterBegin(TileGridIter* iter, const u32* rect4) {
    ASSERT(iter && rect4);
    *iter = TileGridIter{};
    const TrnTerrain* terrain = CurrentTerrain("MapTerrainSampleIterBegin");
    // The order of the tests matters: the null test must come before the mode is read, and the
    // rect is compared with this terrain's counts. Any refusal returns 0 with the iterator already
    // reset to its default state.
    if (!terrain || terrain->mode != 0 || !SampleRectFits(terrain, rect4, "MapTerrainSampleIterBegin"))
        return 0;
    TrnHeightIterBegin(iter, terrain, TrnRect{rect4[0], rect4[1], rect4[2], rect4[3]});
    return 1;
}

u32 MapTerrainGroundIterBegin(TiledGridIter* iter, const u32* rect4) {
    ASSERT(iter && rect4);
    *iter = TiledGridIter{};
    const TrnTerrain* terrain = CurrentTerrain("MapTerrainGroundIterBegin");
    // Unlike the height iterator this one does not look at the terrain's mode, so it can succeed
    // on a terrain where MapTerrainSampleIterBegin returns 0.
    if (!terrain || !SampleRectFits(terrain, rect4, "MapTerrainGroundIterBegin")) return 0;
    TrnGroundIterBegin(iter, terrain, TrnRect{rect4[0], rect4[1], rect4[2], rect4[3]});
    return 1;
}

const u32* MapGetTerrainGroundTypes(u32* countOut) {
    ASSERT(countOut);
    *countOut = 0;
    const TrnTerrain* terrain = CurrentTerrain("MapGetTerrainGroundTypes");
    // The count was zeroed above, so a null result comes with a count of 0 and a loop over it runs
    // no steps.
    return terrain ? TrnGetGroundTypes(terrain, countOut) : nullptr;
}

const u16* MapGetTerrainTextureColours(u32* countOut) {
    ASSERT(countOut);
    *countOut = 0;
    const TrnTerrain* terrain = CurrentTerrain("MapGetTerrainTextureColours");
    return terrain ? TrnGetTextureColours(terrain, countOut) : nullptr;
}

u32 MapSnapSampleRect(const float* rect4, u32 stride, u32* out4, i32* centreOut2, i32* sizeOut2) {
    ASSERT(rect4);
    ASSERT_MSG(out4, "MapSnapSampleRect: an out record");
    if (!out4) return 0;
    const TrnTerrain* terrain = CurrentTerrain("MapSnapSampleRect");
    if (!terrain) return 0;
    TrnRect rect{};
    TrnSampleOffset centre{}, size{};
    // The query fills local records first, and they are copied out below even when it fails, so
    // the result decides whether out4 means anything. On the early returns above out4 is not
    // written at all.
    const u32 result = TrnQuerySampleRect(terrain, TrnWorldRect{rect4[0], rect4[1], rect4[2], rect4[3]},
                                          stride, &rect, &centre, &size)
                           ? 1
                           : 0;
    out4[0] = rect.x0;
    out4[1] = rect.y0;
    out4[2] = rect.x1;
    out4[3] = rect.y1;
    // The comma keeps both assignments under the one condition; splitting them into two statements
    // needs braces. The centre and the size are optional, each with its own null test.
    if (centreOut2) centreOut2[0] = centre.x, centreOut2[1] = centre.y;
    if (sizeOut2) sizeOut2[0] = size.x, sizeOut2[1] = size.y;
    return result;
}

u32 MapQueryTerrainLine(const float* from2, const float* to2, Array<Vec3>* points) {
    ASSERT(from2 && to2 && points);
    TrnTerrain* terrain = CurrentTerrain("MapQueryTerrainLine");
    if (!terrain) return 0;
    // Only x and y of the two ends are read, and the points go to the caller's array. Without a
    // terrain the function has already returned 0 and left that array alone.
    return TrnQueryLine(terrain, Vec2{from2[0], from2[1]}, Vec2{to2[0], to2[1]}, points) ? 1 : 0;
}
