/*
 * Brings the interface up and takes it down again, and offers small services for sounds, names and
 * pictures. UiStartup copies the start record, obtains and checks the graphics device, starts the
 * systems that depend on it, and then loads settings, fonts, styles and forms. The order matters:
 * failures that end the start are settled before the frame system exists, and the settings are
 * applied after the device and sound window are set. UiShutdown undoes the work, using a flag kept
 * here to know whether the driver error handler was registered. Failures and driver errors ask the
 * task to exit rather than ending the process on the spot.
 */
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Sound/SndApi.h"
#include "Game/View/GmApi.h"
#include "Net/Download/DnAlert.h"
#include "Net/Session/GcApi.h"
#include "Os/AppIdentity.h"
#include "Os/Evt.h"
#include "Os/OsWindow.h"
#include "Os/Param.h"
#include "Os/PrApi.h"
#include "Text/ConstFont.h"
#include "Text/ConstKey.h"
#include "Text/ConstSkill.h"
#include "Text/ConstTxtEmb.h"
#include "Text/ConstTxtStyle.h"
#include "Text/LangApi.h"
#include "Ui/Controls/UiCtl.h"

namespace {
// A private copy, so the caller's buffer may go once UiStartup returns. UiShutdown does not clear
// it.
u8 s_startRecord[MAIN_START_RECORD_BYTES] = {};
// Set as the last step of UiStartup, so it stays false when the start fails at the device or the
// video card.
bool s_started = false;
bool s_driverErrorsHandled = false;  // UiOnDriverError is registered with the task

// The preferences the start-up reads.
enum : u32 {
    PREF_NUMBER_LAST_DEVICE = 12,
    PREF_CHOICE_UI_SCALE = 6,
};

// Device capability bits that "noshaders" clears: vertex shaders and the first pixel shader level.
constexpr u32 NO_SHADER_FLAGS = 0x181000;
constexpr u32 KEY_MAP_ENTRIES = 117;

// Video cards that start-up warns about: (vendor, first device id, last device id), inclusive.
struct CardRange {
    u32 vendor, first, last;
};
// Checked before the remembered device id, so a card listed here brings up the question at each
// start.
constexpr CardRange CARDS_ALWAYS[] = {
    {0x10DE, 0x0020, 0x0020}, {0x10DE, 0x0028, 0x002D}, {0x10DE, 0x002E, 0x002F},
    {0x10DE, 0x00A0, 0x00A0}, {0x5333, 0x8A26, 0x8A26}, {0x5333, 0x8D04, 0x8D04},
};
// Checked only when the device id differs from the one remembered at an earlier start.
constexpr CardRange CARDS_ONCE[] = {
    {0x1002, 0x4337, 0x4337}, {0x1002, 0x4C59, 0x4C5A}, {0x1002, 0x4C57, 0x4C57}, {0x1002, 0x5159, 0x515A},
    {0x1002, 0x5144, 0x5144}, {0x1002, 0x5157, 0x5157}, {0x8086, 0x7800, 0x7800}, {0x8086, 0x7120, 0x712A},
    {0x8086, 0x1132, 0x1132}, {0x8086, 0x2562, 0x2562}, {0x8086, 0x3582, 0x3582}, {0x8086, 0x2572, 0x2572},
    {0x10DE, 0x0100, 0x010F}, {0x10DE, 0x0110, 0x011F}, {0x10DE, 0x0150, 0x015F},
};
// Only these vendors are looked up in the once-per-device table.
constexpr u32 ONCE_VENDORS[] = {0x1002, 0x10DE, 0x8086};

template <size_t N>
bool CardListed(const CardRange (&table)[N], u32 vendor, u32 device) {
    // Both ends of a range match: vendor 0x8086 with device 0x7125 falls within 0x7120 to 0x712A.
    for (const CardRange& r : table)
        if (r.vendor == vendor && device >= r.first && device <= r.last) return true;
    return false;
}

u32 RecordWord(const u8* record, u32 offset) { return LeRead32(record + offset); }

void DefineFonts() {
    // The character ranges are converted once, and the same array is passed with all fonts.
    FrameFontRange ranges[CONST_FONT_RANGES];
    for (u32 k = 0; k < CONST_FONT_RANGES; ++k) ranges[k] = {ConstFontGetRanges()[k].first, ConstFontGetRanges()[k].end};
    for (u32 i = 0; i < CONST_FONT_COUNT; ++i) {
        const ConstFont* f = ConstFontGet(i);
        FrameDefineFont(f->fontSet, f->textSize, f->slot, f->flags, f->glyphWidth, f->glyphHeight, CONST_FONT_RANGES,
                        f->glyphFiles, ranges);
    }
}

// Opaque colours; the named styles ("Body", "Header1" ...) keep their names for the markup.
void DefineTextStyles() {
    for (u32 i = 0; i < CONST_TXT_STYLE_COUNT; ++i) {
        const ConstTxtStyle* s = ConstTxtStyleGet(i);
        char16_t name[32] = {};
        // Widens the byte name to UTF-16. The cast to unsigned char keeps bytes from 0x80 up from
        // being sign-extended, and stopping at 31 characters leaves the zeroed last element as
        // terminator.
        for (u32 k = 0; k + 1 < 32 && s->name[k]; ++k) name[k] = static_cast<unsigned char>(s->name[k]);
        // Packs the colour as alpha, red, green, blue from the top byte down: red 255, green 128,
        // blue 0 become 0xFFFF8000. A style without a name passes null instead of an empty string.
        FrameDefineTextStyle(s->index, s->fontSlot, s->flags, 0xFF000000u | s->red << 16 | s->green << 8 | s->blue,
                             name[0] ? name : nullptr);
    }
}

// The bullet of markup lists: a 16 x 16 image drawn 16 x 16, three pixels down.
void SetMarkupImage() {
    char16_t file[FILE_ID_NAME_CHARS];
    FileIdToName(UI_ART_LINK_BULLET, file);
    const float artSize[2] = {16.0f, 16.0f};
    const float viewPos[2] = {0.0f, 0.0f};
    const float offset[2] = {0.0f, 3.0f};
    const float bulletSize[2] = {16.0f, 16.0f};
    CtlTextMlSetBulletArt(file, artSize, viewPos, offset, bulletSize);
}

// The start-up's failure path: the device (if any) goes and the task is asked to end.
void EndStartup(HandleRecord* device) {
    if (device) HandleClose(device);
    EvtTaskRequestExit();
}
}  // namespace

// Returns false when no device can be made or the video card is refused; the exit has then been
// requested already. The context created first is still there in that case, and UiShutdown is what
// destroys it.
bool UiStartup(u32, const u8* startRecord) {
    UiContextCreate();
    // A given record must hold all 1,132 bytes, as the whole length is copied. Null gives a record
    // of zeros, which among other things means no safe mode and all volumes at 0.
    if (startRecord) std::memcpy(s_startRecord, startRecord, MAIN_START_RECORD_BYTES);
    else std::memset(s_startRecord, 0, MAIN_START_RECORD_BYTES);

    HandleRecord* device = nullptr;
    if (!UiCreateGraphicsDevice(&device, RecordWord(s_startRecord, MAIN_START_SAFE_MODE))) {
        AlertShow(ConstTxtEmbGet(UI_TEXT_EMB_NO_3D), UI_LINK_NO_3D);
        EndStartup(device);
        return false;
    }
    // Asked before any handler or the frame system is set up, so EndStartup has just the device to
    // give back.
    if (!UiCheckVideoCard(device)) {
        EndStartup(device);
        return false;
    }
    EvtRegisterHandler(EVT_GROUP_IME_FIRST, UiOnDriverError, 0);
    s_driverErrorsHandled = true;
    // UiApplyStartSettings later passes a null device to GrDeviceSetSetting, so the default has to
    // be in place before it.
    GrDeviceSetDefault(device);
    // The capability bits go before FrameSystemInit receives the device, so the frame system
    // starts with the reduced set.
    if (ParamGetFlag(PARAM_NOSHADERS)) GrDeviceClearFlags(device, NO_SHADER_FLAGS);
    FrameSystemInit(device);

    UiLanguageChooseAtStartup();
    UiLanguageRegisterFiles();
    FrameSetTextSize(PrGetOption(PREF_CHOICE_UI_SCALE));

    // The window is taken from the device while the local handle is still open; `device` must not
    // be used after the close below.
    SndSetWindow(GrDeviceGetWindow(device));
    HandleClose(device);  // the frame system and the task hold it from here

    if (ParamGetFlag(PARAM_NOUI)) {
        FrameShowInterface(false);
        AvOverlaysHide();
    }
    FrameSetKeyMap(KEY_MAP_ENTRIES, ConstKeyGetDefaultMap());
    // A zero word skips post-processing, though UiShutdown calls PostProcShutdown either way.
    if (RecordWord(s_startRecord, MAIN_START_POST_PROCESS)) PostProcInit();
    UiApplyStartSettings(s_startRecord);

    ModelImpostorStartup();
    // A missing or refused table is logged and leaves every effect key on the fallback material.
    char16_t effects[FILE_ID_NAME_CHARS];
    FileIdToName(MODEL_EFFECTS_ARCHIVE_FILE_ID, effects);
    ModelEffectsInitialize(MODEL_EFFECTS_ARCHIVE, effects);

    // Fonts come before text styles because a style refers to its font by slot.
    DefineFonts();
    DefineTextStyles();
    SetMarkupImage();
    char16_t forms[FILE_ID_NAME_CHARS];
    FileIdToName(UI_FORM_FILE, forms);
    FrameLoadFormFile(forms);
    s_started = true;
    return true;
}

// Points at the copy held here, not at a new one. It reads as zeros before UiStartup has run.
const u8* UiGetStartRecord() { return s_startRecord; }

// A nonzero result means the start may go on. Cards in CARDS_ALWAYS go straight to the question;
// for the others it appears only if the device id is new and the card is in CARDS_ONCE.
u32 UiCheckVideoCard(HandleRecord* device) {
    const u32 deviceId = GrDeviceGetSetting(device, GR_SETTING_DEVICE_ID);
    const u32 vendor = GrDeviceGetSetting(device, GR_SETTING_VENDOR_ID);
    if (!CardListed(CARDS_ALWAYS, vendor, deviceId)) {
        if (deviceId == PrGetNumber(PREF_NUMBER_LAST_DEVICE)) return 1;
        // Stored before the question, so a card from CARDS_ONCE is asked about once whatever the
        // answer, as long as the remembered id stays the same.
        PrSetNumber(PREF_NUMBER_LAST_DEVICE, deviceId);
        bool checked = false;
        for (u32 v : ONCE_VENDORS) checked |= v == vendor;
        if (!checked || !CardListed(CARDS_ONCE, vendor, deviceId)) return 1;
    }
    PlatWindow* window = GrDeviceGetWindow(device);
    // The window is out of the way while the question is up. It is restored only on a yes, since a
    // no ends the start.
    OsWindowMinimize(window);
    const u32 answer = AlertAsk(ConstTxtEmbGet(UI_TEXT_EMB_UNSUPPORTED_CARD), ConstTxtEmbGet(UI_TEXT_EMB_CONTINUE),
                                UI_LINK_UNSUPPORTED_CARD);
    if (!answer) return 0;
    OsWindowRestore(window);
    // The device settings are applied again after the restore, and a failure there counts like a
    // refusal.
    return GrDeviceApplySettings(device) ? answer : 0;
}

// Hands the words of a record to the map, agent view, sound and graphics systems. It reads only
// its argument, not the stored copy.
void UiApplyStartSettings(const u8* record) {
    MapSetDetailPref(1, RecordWord(record, MAIN_START_REFLECTIONS));
    MapSetDetailPref(2, RecordWord(record, MAIN_START_TERRAIN_QUALITY));
    MapApplyDetailPrefs();
    AvPrefSet(0, static_cast<i32>(RecordWord(record, MAIN_START_SHADOW_QUALITY)));
    // Pairs sound channels with record offsets; the channel numbers do not follow the record's
    // order, so each pair has to stay together. A stored 75 becomes a volume of 0.75.
    const struct {
        u32 channel, offset;
    } volumes[] = {{3, MAIN_START_VOL_MUSIC}, {0, MAIN_START_VOL_BACKGROUND}, {1, MAIN_START_VOL_EFFECT},
                   {4, MAIN_START_VOL_DIALOG}, {2, MAIN_START_VOL_UI}};
    // Percentages; the sound system clamps what a preference file pushed out of range.
    for (const auto& v : volumes) SndSetVolume(v.channel, static_cast<float>(RecordWord(record, v.offset)) * 0.01f);
    const u32 quality = RecordWord(record, MAIN_START_SOUND_QUALITY);
    // The limit is tested while the value is unsigned, so a huge word such as 0xFFFFFFFF becomes 4
    // and not -1.
    SndSetQuality(quality > 4 ? 4 : static_cast<int>(quality));
    SndSetHardwareMixing(RecordWord(record, MAIN_START_SOUND_HARDWARE_3D));
    SndSetEnvironmentEffects(RecordWord(record, MAIN_START_SOUND_EAX));
    SndSetPlayInBackground(RecordWord(record, MAIN_START_SOUND_GLOBAL_FOCUS));
    const u32 lod = RecordWord(record, MAIN_START_TEXTURE_LOD);
    // Both profiles get the same value, so the texture detail does not depend on whether the
    // window or the full screen is in use.
    GrDeviceSetSetting(nullptr, GR_PROFILE_WINDOWED, GR_SETTING_DETAIL_REDUCTION, lod);
    GrDeviceSetSetting(nullptr, GR_PROFILE_FULL_SCREEN, GR_SETTING_DETAIL_REDUCTION, lod);
}

void UiShutdown() {
    // Icon textures and the overlay list go before the graphics device does.
    UiIconCachesClear();
    UiIconOverlaysRelease();
    CtlTextMlSetBulletArt(nullptr, nullptr, nullptr, nullptr, nullptr);
    // The flag guards against removing a handler that a failed start did not reach, and clearing
    // it keeps a second call from removing it twice.
    if (s_driverErrorsHandled) EvtUnregisterHandler(EVT_GROUP_IME_FIRST, UiOnDriverError);
    s_driverErrorsHandled = false;
    SndSetWindow(nullptr);
    PostProcShutdown();
    ModelImpostorShutdown();
    // The context goes after the frame system, mirroring UiStartup, where it is created first.
    FrameSystemShutdown();
    UiContextDestroy();
    s_started = false;
}

bool UiIsStarted() { return s_started; }

// Reports the error and asks the task to end; the teardown itself is left to UiShutdown.
void UiOnDriverError(EvtDispatchState*, const void*) {
    AlertShow(ConstTxtEmbGet(UI_TEXT_EMB_DRIVER_ERROR), UI_LINK_DRIVER_ERROR);
    LogPrintA(2, "Driver internal error encountered.");
    EvtTaskRequestExit();
}

void UiPlaySound(const char16_t* fileName, u32 flag) {
    SndPlay(fileName, flag ? UI_SOUND_FLAGS_WITH_FLAG : UI_SOUND_FLAGS);
}

void UiPlayClick() {
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(UI_SOUND_CLICK, name);
    UiPlaySound(name, 0);
}

// The outputs are preset to null and 0, so a kind for which GmApiTableForKind writes nothing reads
// as an empty table.
void UiPrefValueTable(u32 kind, const void** table, u32* count) {
    *table = nullptr;
    *count = 0;
    GmApiTableForKind(kind, table, count);
}

u32 UiTerritoryNameTextId(i32 territory) {
    // Territories -2 (international) and 0..6; 5 and 6 share a name.
    static constexpr u32 NAMES[] = {2576, 2580, 2578, 2581, 2579, 2577, 2577};
    // -2 and the range are dealt with first because the territory is used directly as the index: 3
    // gives 2581, while -1 or 7 gives the fallback 100267.
    if (territory == -2) return 2575;
    if (territory < 0 || territory > 6) return 100267;
    return NAMES[territory];
}

namespace {
// These two territories show the skills' alternate pictures.
constexpr i32 ALT_TERRITORY_A = 5, ALT_TERRITORY_B = 6;
}  // namespace

// Territories 5 and 6 get the alternate picture when the skill has one; a zero alternate id falls
// back to the normal picture. The skill must exist in the table, which the assertion checks before
// the record is read.
u32 UiGetSkillImageFile(u32 skill) {
    const ConstSkill* record = ConstSkillFind(skill);
    ASSERT_MSG(record, "Ui: the picture of an unknown skill");
    const i32 territory = GcGetHomeTerritory();
    if ((territory == ALT_TERRITORY_A || territory == ALT_TERRITORY_B) && record->iconFileIdAlt)
        return record->iconFileIdAlt;
    return record->iconFileId;
}
