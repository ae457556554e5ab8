// The graphics device and its game window: the wanted full-screen mode from the preferences and
// the adapter's modes, both setting profiles, the first profile tried and the fallback modes.
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Os/Param.h"
#include "Os/PrApi.h"
#include "Ui/UiApi.h"
#include "Ui/UiDisplayMode.h"

namespace {

// Preferences of the device (numbers, flags, choices).
enum : u32 {
    PREF_NUMBER_FULLSCREEN_GAMMA = 8,
    PREF_NUMBER_REFRESH = 13,
    PREF_NUMBER_SCREEN_SIZE_X = 14,
    PREF_NUMBER_SCREEN_SIZE_Y = 15,
    PREF_NUMBER_TEX_FILTER_MODE = 23,
    PREF_NUMBER_WINDOW_POS_X = 30,
    PREF_NUMBER_WINDOW_POS_Y = 31,
    PREF_NUMBER_WINDOW_SIZE_X = 32,
    PREF_NUMBER_WINDOW_SIZE_Y = 33,
    PREF_FLAG_WINDOWED = 46,
    PREF_FLAG_VERTICAL_SYNC = 65,
    PREF_CHOICE_MULTISAMPLE = 1,
    PREF_CHOICE_SHADER_QUALITY = 3,
};

// GrDeviceCreate chooses Direct3D 9 when it can, else 8.
constexpr u32 BACK_END_AUTO = 0;
// The full-screen mode is always asked at this depth; the safe one is 800 x 600 at the default rate.
constexpr u32 WANTED_DEPTH = 24;
constexpr u32 SAFE_WIDTH = 800, SAFE_HEIGHT = 600;

// Tried in order, full screen at the default rate, once both profiles were refused.
struct Fallback {
    u32 width, height, depth;
};
constexpr Fallback FALLBACKS[] = {
    {1024, 768, 32}, {1024, 768, 16}, {800, 600, 32}, {800, 600, 16}, {640, 480, 16}};

void Set(HandleRecord* device, u32 profile, u32 setting, u32 value) {
    GrDeviceSetSetting(device, profile, setting, value);
}

bool Apply(HandleRecord* device, u32 profile) {
    GrDeviceSelectProfile(device, profile);
    return GrDeviceApplySettings(device);
}

}  // namespace

bool UiCreateGraphicsDevice(HandleRecord** out, u32 safeMode) {
    *out = nullptr;
    HandleRecord* device = GrDeviceCreate(ParamGetFlag(PARAM_DX8) ? GR_API_DX8 : BACK_END_AUTO, 0, nullptr);
    if (!device) return false;
    *out = device;

    // A stored size or rate the adapter does not list (a hand-edited file, another card) is not
    // asked for: the mode falls back to the safe size, the rate to the default.
    u32 width = PrGetNumber(PREF_NUMBER_SCREEN_SIZE_X);
    u32 height = PrGetNumber(PREF_NUMBER_SCREEN_SIZE_Y);
    u32 refresh = PrGetNumber(PREF_NUMBER_REFRESH);
    {
        UiDisplayModeSet modes;
        UiDisplayModesGather(GrDeviceGetApi(device), &modes);
        const UiDisplayMode* mode = safeMode ? nullptr : modes.Find(width, height, WANTED_DEPTH);
        if (!mode) {
            width = SAFE_WIDTH;
            height = SAFE_HEIGHT;
            refresh = 0;
        } else if (!UiDisplayModeSet::HasRefreshRate(mode, refresh)) {
            refresh = 0;
        }
    }

    Set(device, GR_PROFILE_WINDOWED, GR_SETTING_WINDOW_LEFT, PrGetNumber(PREF_NUMBER_WINDOW_POS_X));
    Set(device, GR_PROFILE_WINDOWED, GR_SETTING_WINDOW_TOP, PrGetNumber(PREF_NUMBER_WINDOW_POS_Y));
    Set(device, GR_PROFILE_WINDOWED, GR_SETTING_WIDTH, PrGetNumber(PREF_NUMBER_WINDOW_SIZE_X));
    Set(device, GR_PROFILE_WINDOWED, GR_SETTING_HEIGHT, PrGetNumber(PREF_NUMBER_WINDOW_SIZE_Y));
    Set(device, GR_PROFILE_FULL_SCREEN, GR_SETTING_WIDTH, width);
    Set(device, GR_PROFILE_FULL_SCREEN, GR_SETTING_HEIGHT, height);
    Set(device, GR_PROFILE_FULL_SCREEN, GR_SETTING_REFRESH_RATE, refresh);
    Set(device, GR_PROFILE_FULL_SCREEN, GR_SETTING_COLOR_DEPTH, WANTED_DEPTH);
    for (u32 profile : {GR_PROFILE_FULL_SCREEN, GR_PROFILE_WINDOWED}) {
        Set(device, profile, GR_SETTING_GAMMA, PrGetNumber(PREF_NUMBER_FULLSCREEN_GAMMA));
        Set(device, profile, GR_SETTING_VSYNC, static_cast<u32>(PrGetFlag(PREF_FLAG_VERTICAL_SYNC)));
        Set(device, profile, GR_SETTING_MULTISAMPLE, static_cast<u32>(PrGetOption(PREF_CHOICE_MULTISAMPLE)));
        Set(device, profile, GR_SETTING_TECHNIQUE, static_cast<u32>(PrGetOption(PREF_CHOICE_SHADER_QUALITY)));
        Set(device, profile, GR_SETTING_ANISOTROPIC, PrGetNumber(PREF_NUMBER_TEX_FILTER_MODE));
    }
    GrDeviceSetTitle(device, u"Vantreth");

    const bool windowedFirst =
        !ParamGetFlag(PARAM_MCE) && (PrGetFlag(PREF_FLAG_WINDOWED) || ParamGetFlag(PARAM_WINDOWED));
    if (!windowedFirst && Apply(device, GR_PROFILE_FULL_SCREEN)) return true;
    if (Apply(device, GR_PROFILE_WINDOWED)) return true;

    // Multisampling is the likeliest refusal: the fallbacks go without it.
    Set(device, GR_PROFILE_WINDOWED, GR_SETTING_MULTISAMPLE, 0);
    Set(device, GR_PROFILE_FULL_SCREEN, GR_SETTING_MULTISAMPLE, 0);
    GrDeviceSelectProfile(device, GR_PROFILE_FULL_SCREEN);
    Set(device, GR_PROFILE_FULL_SCREEN, GR_SETTING_REFRESH_RATE, 0);
    for (const Fallback& f : FALLBACKS) {
        Set(device, GR_PROFILE_FULL_SCREEN, GR_SETTING_WIDTH, f.width);
        Set(device, GR_PROFILE_FULL_SCREEN, GR_SETTING_HEIGHT, f.height);
        Set(device, GR_PROFILE_FULL_SCREEN, GR_SETTING_COLOR_DEPTH, f.depth);
        if (GrDeviceApplySettings(device)) return true;
    }
    return false;
}
