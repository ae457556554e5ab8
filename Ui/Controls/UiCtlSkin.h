// Control skins: procedures that give the standard controls the game's art. Class skins name a
// standard control as their base; hooks sit above an existing frame and read their variant bits from
// their handler entry's flags word.
#pragma once
#include <vector>

#include "Engine/Frame/FrApi.h"
#include "Ui/UiMsgIds.h"

// Hook flags of the button skin.
enum : u32 {
    UI_CTL_BTN_ALTERNATE = 0x1,
    UI_CTL_BTN_MIN_100 = 0x2,
    UI_CTL_BTN_MIN_120 = 0x4,
};
// The button style that asks the skin for background art and insets.
inline constexpr u32 UI_CTL_BTN_STYLE_ART = 0x8000;

u32 UiCtlBtnProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlMsgDlgProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlViewProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlListProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlDropListProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlDropListPopupProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlPageProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlPageBodyProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlPageTabProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlScrollProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlDlgProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlTipProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlEditProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlEditBoxProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlTitleTextProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlBackgroundProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlSelectableTextProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlFlatBtnProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlBtnExpandProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlImeReadingProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlImeCandProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlImeCandNextProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlImeCandPrevProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlImeCandEntryProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiCtlImeCandCounterProc(const FrameMsg* msg, uptr value, uptr out);
// Hook flags of the background skin.
enum : u32 {
    UI_CTL_BG_OVERLAY = 0x1,
    UI_CTL_BG_PLAIN_2 = 0x2,
    UI_CTL_BG_PLAIN_4 = 0x4,
    UI_CTL_BG_FRAMED = 0x8,
    UI_CTL_BG_PLAIN_10 = 0x10,
    UI_CTL_BG_HALF_TINT = 0x20,
};
// The input-method indicator's cell from the platform's input-method pair; -1 draws nothing.
i32 UiCtlEditIndicatorCell();

// Hook flags of the window skin.
enum : u32 {
    UI_CTL_DLG_CLOSE_BOX = 0x1,
    UI_CTL_DLG_NO_ESCAPE = 0x2,
    UI_CTL_DLG_NO_BROADCAST = 0x4,
    UI_CTL_DLG_SIZE_WIDTH = 0x8,
    UI_CTL_DLG_SIZE_HEIGHT = 0x10,
    UI_CTL_DLG_THIN = 0x20,
    UI_CTL_DLG_TITLE = 0x40,
    UI_CTL_DLG_TINTED = 0x80,
};
// Control message of the window and panel skins.
enum : u32 {
    UI_MSG_SET_FILL = 0x7FFFFFFF,  // value: ARGB fill colour, 0 none
};
// The longest window title shown, in characters.
inline constexpr u32 UI_CTL_DLG_TITLE_CHARS = 64;
// Hook flag of the panel skin.
inline constexpr u32 UI_CTL_TIP_CLOSE_BOX = 0x1;
// Hint panels: a class without base or a hook.
u32 UiCtlHintProc(const FrameMsg* msg, uptr value, uptr out);
enum : u32 {
    UI_CTL_HINT_CLOSE_BOX = 0x1,
    UI_CTL_HINT_ART_2 = 0x2,
    UI_CTL_HINT_ART_4 = 0x4,
};

// ---- Art handed to the frame system -------------------------------------------------------------------
// Every piece of skin art goes through these, so that what a skin chose can be checked.
enum : u32 {
    UI_ART_NINE_SLICE = 0,
    UI_ART_IMAGE = 1,
    UI_ART_CELL = 2,
    UI_ART_QUAD = 3,
    UI_ART_TEXT = 4,
};
struct UiSkinArtSeen {
    u32 frame;
    u32 kind;    // UI_ART_*
    u32 fileId;  // art file; 0 for quads and text
    float texSize[2];
    i32 cell;  // image-list cell, else -1
    u32 layer;
    FrameRect rect;
    u32 color;     // quads and text
    u32 options[2];  // material options; text: layout flags, style word
};
// The pieces recorded since the last call (recording is on while `record` was last given true).
void UiSkinArtRecord(bool record);
std::vector<UiSkinArtSeen> UiSkinArtTake();

// A class-wide image list from one art file: created on code 5 and closed on code 6.
struct UiSkinList {
    HandleRecord* list;
    u32 fileId;
};
struct UiSkinListSpec {
    u32 fileId;
    u32 cell[2];
    u32 texture[2];
    u32 cells;
    u32 options[3];
};
// A second creation is a failed check with the skin's source name and line; without a source name the
// old list is replaced.
void UiSkinListCreate(UiSkinList* slot, const UiSkinListSpec& spec, const char* source, u32 line);
void UiSkinListClose(UiSkinList* slot);
u32 UiSkinListCreatedForTest();  // creations so far

void UiSkinNineSlice(u32 frame, const FrameRect* rect, u32 fileId, float texW, float texH, u32 layer,
                     HandleRecord** modelOut, u32 opt0 = 7, u32 opt1 = 0);
// Borders given {left, bottom, right, top} in texture units instead of thirds.
void UiSkinNineSliceBorders(u32 frame, const FrameRect* rect, u32 fileId, const float texSize[2], const float borders[4],
                            u32 layer, u32 opt0 = 7, u32 opt1 = 0);
// The whole source square stretched over the rectangle.
void UiSkinImage(u32 frame, const FrameRect* rect, u32 fileId, float texW, float texH, const float srcOrigin[2],
                 const float srcSize[2], u32 opt0, u32 opt1, u32 layer, HandleRecord** modelOut);
void UiSkinCell(u32 frame, const FrameRect* rect, const UiSkinList& list, u32 cell, u32 layer, HandleRecord** modelOut);
void UiSkinQuad(u32 frame, const FrameRect* rect, u32 color, u32 layer, HandleRecord** modelOut);
void UiSkinText(u32 frame, const char16_t* text, i32 count, const FrameRect* rect, u32 layoutFlags, u32 styleWord,
                u32 color, u32 layer, FrameTextOutput* output = nullptr, Array<HandleRecord*>* models = nullptr,
                i32 style = -1);
// A control's text record drawn in a colour of the skin's choosing.
void UiSkinTextRec(u32 frame, const FrameTextRec* rec, u32 addLayout, u32 addStyle, u32 color, u32 layer);
