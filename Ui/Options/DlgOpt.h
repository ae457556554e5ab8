// The general, sound, key-binding and window-layout pages of the options window.
#pragma once
#include "Engine/Frame/FrApi.h"

// ---- Sound page -----------------------------------------------------------------------------------
enum : u32 {
    DLG_OPT_SOUND_HEADER = 0,
    DLG_OPT_SOUND_BACKGROUND = 11,  // checked while sound stays silent in the background
    DLG_OPT_SOUND_QUALITY = 15,
    DLG_OPT_SOUND_HARDWARE = 16,
    DLG_OPT_SOUND_EAX = 17,
    DLG_OPT_SOUND_DEFAULTS = 18,
    DLG_OPT_SOUND_STATUS = 19,
};
// Volume sliders (children 2, 4, 6, 8, 10): the sound channel and the number preference of each.
struct DlgOptSoundVolume {
    u32 child;
    u32 channel;
    u32 number;
};
inline constexpr DlgOptSoundVolume DLG_OPT_SOUND_VOLUMES[5] = {
    {2, 3, 27}, {4, 0, 24}, {6, 1, 26}, {8, 4, 25}, {10, 2, 28},
};
inline constexpr u32 DLG_OPT_SOUND_QUALITY_NUMBER = 19;
inline constexpr u32 DLG_OPT_SOUND_FLAG_EAX = 54;
inline constexpr u32 DLG_OPT_SOUND_FLAG_BACKGROUND = 55;
inline constexpr u32 DLG_OPT_SOUND_FLAG_HARDWARE = 56;
u32 DlgOptSoundProc(const FrameMsg* msg, uptr value, uptr out);

// The music plug-in's status icon: statuses 1, 2, 3 show a cell with a tip, any other shows nothing.
struct DlgOptSoundStatusLook {
    u32 tipText;
    i32 cell;
};
inline constexpr DlgOptSoundStatusLook DLG_OPT_SOUND_STATUS_LOOKS[4] = {{0, -1}, {481, 1}, {482, 3}, {483, 0}};
inline constexpr u32 DLG_OPT_SOUND_STATUS_ICON = 0;  // the icon's child id
u32 DlgOptSoundStatusProc(const FrameMsg* msg, uptr value, uptr out);
// The status the icon reads (the sound system's by default); null restores it.
void DlgOptSoundSetStatusSourceForTest(u32 (*source)());
// The tip text the icon of a status frame shows, 0 when none.
u32 DlgOptSoundStatusTipForTest(u32 statusFrame);

// ---- General page ---------------------------------------------------------------------------------
enum : u32 {
    DLG_OPT_GENERAL_TEXT_LIST = 2,
    DLG_OPT_GENERAL_VOICE_LIST = 4,
    DLG_OPT_GENERAL_FILTER_LIST = 6,
    DLG_OPT_GENERAL_RATINGS = 10,  // only in home territory 1
    DLG_OPT_GENERAL_FLOATER_SLIDER = 22,
    DLG_OPT_GENERAL_ERROR_BOX = 23,  // a refused language's box
};
inline constexpr u32 DLG_OPT_GENERAL_OWN_NAMES = 11;  // languages 0..10 have their own names
inline constexpr u32 DLG_OPT_GENERAL_FOLLOW = 0xFFFF;  // the voice list's "as the text" entry
inline constexpr u32 DLG_OPT_GENERAL_FLAG_FOLLOW = 19;
inline constexpr u32 DLG_OPT_GENERAL_FLOATER_NUMBER = 7;
inline constexpr u32 UI_MSG_CHAT_FILTER_CHANGED = 0x1000013C;  // the new chat filter level
// The page stacks its children in one column; it measures against a height it never reaches.
inline constexpr float DLG_OPT_GENERAL_MEASURE_HEIGHT = 100000;
// A check box over a flag preference; inverted boxes are checked while the flag is 0.
struct DlgOptGeneralCheck {
    u32 child;
    const char16_t* name;
    u32 text;
    u32 flag;
    bool inverted;
};
inline constexpr DlgOptGeneralCheck DLG_OPT_GENERAL_CHECKS[] = {
    {7, u"CheckMouseDisableAction", 1392, 21, true},
    {8, u"CheckMouseDisableWalk", 1393, 23, true},
    {9, u"CheckMouseInvertVertical", 1394, 22, false},
    {10, u"CheckShowKoreanRatings", 73953, 18, false},
    {11, u"CheckSkillDescriptionUseConciseText", 76863, 50, false},
    {12, u"CheckSkillEffectDisableTip", 55297, 51, false},
    {13, u"CheckSkillHotkeyDisableTip", 55110, 52, false},
    {14, u"CheckTargetEnableAutoForCombat", 73529, 57, false},
    {15, u"CheckTargetEnableAutoForNonCombat", 73530, 58, false},
    {16, u"CheckTargetHighlight", 1405, 59, false},
    {17, u"CheckTargetTagDistanceFadeEnable", 78225, 60, true},
    {18, u"CheckWalkDoubleTap", 1415, 66, false},
    {19, u"CheckWindowDisableClose", 55111, 69, false},
    {20, u"CheckFloaterSkillShowText", 56289, 17, false},
};
// Create parameter: not 0 disables the chat filter list.
u32 DlgOptGeneralProc(const FrameMsg* msg, uptr value, uptr out);
// How the page asks for its own-language names (FrameRequestText by default); null restores it.
using DlgOptGeneralRequestProc = void (*)(u32 frame, const char16_t* coded, u32 cookie);
void DlgOptGeneralSetRequestForTest(DlgOptGeneralRequestProc proc);
// The text of the box that tells why the slot refuses the language: 1382 outside the territories that
// speak it, 40930 where the store has no pages in it, else 0 (no box).
u32 DlgOptGeneralRefusalText(u32 language, u32 slot);

// ---- Key bindings page ----------------------------------------------------------------------------
// One page at a time: its tables are program-wide while it exists.
enum : u32 {
    DLG_KEY_ACTIONS = 2,      // scrolling view over a frame list of selectable texts, child id = action
    DLG_KEY_DESCRIPTION = 3,
    DLG_KEY_KEYS = 5,         // the keys bound to the selected action, row user word = key
    DLG_KEY_CAPTURED = 7,     // what the captured key does now
    DLG_KEY_CAPTURE = 8,
    DLG_KEY_ASSIGN = 9,
    DLG_KEY_REMOVE = 10,
    DLG_KEY_DEFAULTS = 11,
    DLG_KEY_REVERT = 12,
};
inline constexpr u32 DLG_KEY_NOTIFY_CAPTURED = 12;  // the capture field's key, -1 when cleared
inline constexpr u32 DLG_KEY_NOTHING_TEXT = 1;
inline constexpr u32 DLG_KEY_DOES_TEXT = 164;      // {what the key does}
inline constexpr u32 DLG_KEY_DOES_NOTHING_TEXT = 165;
u32 DlgKeyProc(const FrameMsg* msg, uptr value, uptr out);
// An edit box that takes no typing: the next key pressed shows its name and goes to the parent.
u32 DlgKeyCaptureProc(const FrameMsg* msg, uptr value, uptr out);
// The page's working table, the action selected and the key captured (-1 none); only while a page exists.
const u32* DlgKeyWorkingTable();
u32 DlgKeySelectedAction();
i32 DlgKeyCapturedKey();
// Selects the action as a click on its entry does.
void DlgKeySelectAction(u32 action);

// ---- Window layout page ---------------------------------------------------------------------------
enum : u32 {
    DLG_CUSTOMIZE_DEFAULTS = 0,
    DLG_CUSTOMIZE_REVERT = 1,
    DLG_CUSTOMIZE_LIST = 5,  // scrolling view over the check list
};
inline constexpr u32 UI_MSG_HUD_PLACEMENTS = 0x10000167;  // out: GmHudPlacementTable*, filled by the game view
inline constexpr u32 DLG_CUSTOMIZE_HANDLE_STYLE = 1;
inline constexpr u32 DLG_CUSTOMIZE_CHECK_STYLE = 8960;
inline constexpr u32 DLG_CUSTOMIZE_CHECK_TEXT = 8;  // {the window's label}
u32 DlgCustomizeProc(const FrameMsg* msg, uptr value, uptr out);
// The check list; create parameter: const GmHudPlacementTable* (read during creation).
u32 DlgCustomizeListProc(const FrameMsg* msg, uptr value, uptr out);
