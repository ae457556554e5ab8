// The game view's developer dialogs: the text-style list (every text style with a sample, its font,
// effects, colour and line height, then the named markup colours) and the sound dialog, which tunes
// the sound device's distance model and shows a slider per sound category. Both hold literal English
// texts: they are for the developers only.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

struct ConstTxtStyle;
struct FrameMsg;

u32 DlgDevTextProc(const FrameMsg* msg, uptr value, uptr out);
// The description of a text style as the list shows it: name, font, effects, colour and line height.
void DlgDevTextDescribe(const ConstTxtStyle& style, float lineHeight, Array<char16_t>* out);
inline constexpr u32 DLG_DEV_TEXT_NAMED_COLORS = 15;
// The markup sample of named colour i (0..14).
void DlgDevTextColorSample(u32 index, Array<char16_t>* out);

u32 DlgDevSoundProc(const FrameMsg* msg, uptr value, uptr out);
inline constexpr u32 DLG_DEV_SOUND_CHILDREN = 83;
inline constexpr u32 DLG_DEV_SOUND_CATEGORIES = 23;
// Children: label, slider and value text of the four settings (from 0, three a row), the two default
// distances, then label, slider and value text of each category.
enum : u32 {
    DLG_DEV_SOUND_ROLLOFF = 1,  // sliders; each value text follows its slider
    DLG_DEV_SOUND_MIN = 4,
    DLG_DEV_SOUND_MAX = 7,
    DLG_DEV_SOUND_DEFAULT = 10,
    DLG_DEV_SOUND_DEF_MIN_TEXT = 12,
    DLG_DEV_SOUND_DEF_MAX_TEXT = 13,
    DLG_DEV_SOUND_FIRST_CATEGORY = 14,  // category k: label 14 + 3k, slider 15 + 3k, value text 16 + 3k
};
// The settings the sound dialog keeps for the run, back to their first values.
void DlgDevSoundResetForTest();
