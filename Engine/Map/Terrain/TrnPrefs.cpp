// The terrain's two detail preferences, shared by every terrain of the process.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

u32 s_terrainSetting = 0;
u32 s_textureDetail = 0;

}  // namespace

u32 TrnPrefsGet(u32 type) {
    ASSERT(type == TRN_PREF_TERRAIN_SETTING || type == TRN_PREF_TEXTURE_DETAIL);
    return type == TRN_PREF_TEXTURE_DETAIL ? s_textureDetail : s_terrainSetting;
}

void TrnPrefsSet(u32 type, u32 value) {
    // The values come from the user's preference file: a bad one keeps the old value.
    if (type == TRN_PREF_TERRAIN_SETTING) {
        if (value < TRN_TERRAIN_SETTINGS)
            s_terrainSetting = value;
        else
            LogPrint(2, u"Terrain setting %u refused; %u kept.", value, s_terrainSetting);
    } else if (type == TRN_PREF_TEXTURE_DETAIL) {
        if (value < TRN_TEXTURE_DETAILS)
            s_textureDetail = value;
        else
            LogPrint(2, u"Terrain texture detail %u refused; %u kept.", value, s_textureDetail);
    }
}

void TrnPrefsApply(TrnTerrain* terrain) {
    ASSERT(terrain);
    ASSERT(terrain->mode == 0);
    if (s_textureDetail == terrain->texSet.detail) return;
    TrnTexSetSetDetail(terrain, s_textureDetail);
    TrnUpdateRequestWindow(terrain, 0);
    TrnUpdateFlush(terrain);
}
