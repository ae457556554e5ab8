// The frame-free rules of the graphics options page and its advanced panel.
#include "Ui/Options/UiOptGraphics.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Base/rtl/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Map/MapApi.h"
#include "Os/PrApi.h"

namespace {

// Preference ids of the presets.
constexpr u32 OPT_GR_CHOICE_REFLECTIONS = 2;
constexpr u32 OPT_GR_CHOICE_SHADER = 3;
constexpr u32 OPT_GR_CHOICE_SHADOW = 4;
constexpr u32 OPT_GR_CHOICE_TERRAIN = 5;
constexpr u32 OPT_GR_NUMBER_TEXTURE_LOD = 22;
constexpr u32 OPT_GR_NUMBER_FILTER = 23;
constexpr u32 OPT_GR_FLAG_POST_PROCESS = 44;
constexpr u32 OPT_GR_FLAG_PLAYER_RESOLUTION = 82;
constexpr u32 OPT_GR_MAP_REFLECTIONS = 1;
constexpr u32 OPT_GR_MAP_TERRAIN = 2;

// Both profiles get the value, so a preset holds in windowed and full-screen mode alike.
void OptGrSetBoth(u32 setting, u32 value) {
    GrDeviceSetSetting(nullptr, UI_OPT_GR_PROFILE_WINDOWED, setting, value);
    GrDeviceSetSetting(nullptr, UI_OPT_GR_PROFILE_FULL_SCREEN, setting, value);
}

// Width fills the upper 32 bits and height the lower, so comparing keys compares width first: 800
// x 600 sorts before 1024 x 768. The cast must come before the shift, as a 32-bit value cannot be
// shifted by 32.
u64 OptGrSizeKey(u32 width, u32 height) {
    return u64(width) << 32 | height;
}

}  // namespace

// Groups the adapter's rates by size, then writes the sizes out in order. All rates share one
// list, and each record marks its own stretch of it.
UiOptGrResolutions UiOptGrBuildResolutions(UiOptGrModeProc mode) {
    UiOptGrResolutions out;
    // The windowed record owns refresh[0], the single default rate, so the first full-screen
    // record starts at index 1.
    out.records.push_back({UI_OPT_GR_PROFILE_WINDOWED, 0, 0, 0, 1});
    out.refresh.push_back(0);
    std::unordered_map<u64, std::vector<u32>> groups;
    u32 width = 0, height = 0, bits = 0, rate = 0;
    for (u32 i = 0; i < UI_OPT_GR_MAX_MODES && mode(i, &width, &height, &bits, &rate); ++i) {
        if (bits < UI_OPT_GR_MIN_BITS || width < UI_OPT_GR_MIN_WIDTH || height < UI_OPT_GR_MIN_HEIGHT) continue;
        std::vector<u32>& rates = groups[OptGrSizeKey(width, height)];
        // Each size starts with one 0, the default rate, added when its first mode turns up.
        if (rates.empty()) rates.push_back(0);
        rates.push_back(rate);
    }
    std::vector<u64> sizes;
    sizes.reserve(groups.size());
    // The map has no useful order, so its keys are copied out to be sorted.
    for (const auto& g : groups) sizes.push_back(g.first);
    std::sort(sizes.begin(), sizes.end());  // width, then height
    for (u64 key : sizes) {
        std::vector<u32>& rates = groups[key];
        std::sort(rates.begin(), rates.end());
        // unique drops only neighbours, so the sort must come first. Rates 0, 75, 60, 60 become 0,
        // 60, 75, with the default still in front.
        rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
        // The list's size is taken before this record's rates are appended, which makes it their
        // first index.
        out.records.push_back({UI_OPT_GR_PROFILE_FULL_SCREEN, u32(key >> 32), u32(key), u32(out.refresh.size()),
                               u32(rates.size())});
        out.refresh.insert(out.refresh.end(), rates.begin(), rates.end());
    }
    return out;
}

bool UiOptGrAdapterMode(u32 index, u32* width, u32* height, u32* bits, u32* refresh) {
    return GrDeviceGetDisplayMode(0, 0, index, width, height, bits, refresh);
}

void UiOptGrApplyPreset(u32 level) {
    ASSERT_MSG(level < UI_OPT_GR_QUALITY_LEVELS, "UiOptGr: a quality level off the slider");
    const UiOptGrPreset& p = UI_OPT_GR_PRESETS[level];
    MapSetDetailPref(OPT_GR_MAP_TERRAIN, p.terrain);
    PrSetChoice(OPT_GR_CHOICE_TERRAIN, i32(p.terrain));
    MapSetDetailPref(OPT_GR_MAP_REFLECTIONS, p.reflections);
    PrSetChoice(OPT_GR_CHOICE_REFLECTIONS, i32(p.reflections));
    OptGrSetBoth(GR_SETTING_TECHNIQUE, p.shader);
    PrSetChoice(OPT_GR_CHOICE_SHADER, i32(p.shader));
    OptGrSetBoth(GR_SETTING_ANISOTROPIC, p.filter);
    PrSetNumber(OPT_GR_NUMBER_FILTER, p.filter);
    AvPrefSet(AV_PREF_SHADOW_LEVEL, i32(p.shadow));
    PrSetChoice(OPT_GR_CHOICE_SHADOW, i32(p.shadow));
    OptGrSetBoth(GR_SETTING_DETAIL_REDUCTION, p.textureLod);
    PrSetNumber(OPT_GR_NUMBER_TEXTURE_LOD, p.textureLod);
    if (p.postProcess)
        PostProcInit();
    else
        PostProcShutdown();
    PrSetFlag(OPT_GR_FLAG_POST_PROCESS, i32(p.postProcess));
    PrSetFlag(OPT_GR_FLAG_PLAYER_RESOLUTION, i32(p.playerResolution));
    MapApplyDetailPrefs();
}

// Each preset's values give back that preset's own level. The last test overrides terrain:
// reflections and shadows at 3 give level 3 even with terrain 1.
u32 UiOptGrQualityLevel(u32 terrain, u32 reflections, i32 shadow, bool postProcess) {
    u32 level = terrain <= 1 ? 0 : terrain == 2 ? 1 : 2;
    if (postProcess) level = std::max(level, 2u);
    if (reflections == 3 && shadow == 3) level = 3;
    return level;
}

// A setting of 65536 is gamma 1.0: 0.5 / 3 * 1000 is 166.67, cut to 166.
u32 UiOptGrGammaPosition(u32 setting) {
    double gamma = setting ? setting / 65536.0 : 1.0;
    gamma = std::clamp(gamma, 0.5, 3.5);
    return u32(std::floor((gamma - 0.5) / 3.0 * UI_OPT_GR_GAMMA_POSITIONS));
}

// Position 0 gives 32768 (0.5) and 1000 gives 229376 (3.5). Position 166 gives 65404, just under
// 1.0.
u32 UiOptGrGammaSetting(u32 position) {
    ASSERT_MSG(position <= UI_OPT_GR_GAMMA_POSITIONS, "UiOptGr: a gamma position off the slider");
    return u32(std::floor((position * 3 * 0.001 + 0.5) * 65536.0));
}

u32 UiOptGrCountdownStep(u32 remaining, float elapsed) {
    if (!(elapsed > 0.0f)) return remaining;  // also NaN
    // With 15 left, 1.0 s leaves 14, and 0.4 s rounds to 0 and leaves 15. The comparison is made
    // in double before the cast, so a huge elapsed time ends at 0 and is never converted.
    const double rounded = std::floor(double(elapsed) + 0.5);
    return rounded >= remaining ? 0 : remaining - u32(rounded);
}
