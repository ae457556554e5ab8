// Archive ids of the shell's art, for the code that draws it and the tools that write test content.
#pragma once
#include "Base/rtl/Types.h"

// ---- Shell art -------------------------------------------------------------------------------------
// Nine-slice selection frames, each a 16 x 16 pattern cut in thirds.
inline constexpr u32 UI_ART_SELECTION_HOVERED = 122679;  // hovered only
inline constexpr u32 UI_ART_SELECTION = 122681;          // selected only
inline constexpr u32 UI_ART_SELECTION_BOTH = 122683;     // selected and hovered
// Window buttons: six 21 x 21 cells (exit, restore, minimise; each idle then pressed) in 128 x 32.
inline constexpr u32 UI_ART_WINDOW_BUTTONS = 143762;
// Two-state button: three 32 x 16 cells (idle, lit, disabled) in 64 x 32.
inline constexpr u32 UI_ART_TOGGLE = 151338;
inline constexpr u32 UI_ART_PANEL = 164437;        // 128 x 128 nine-slice
inline constexpr u32 UI_ART_LINK_BULLET = 192402;  // 16 x 16
inline constexpr u32 UI_ART_HEADER_BAND = 164426;  // 256 x 64, tiled
inline constexpr u32 UI_ART_LOADING_BAND = 205455;

// ---- Reconnect dialog -------------------------------------------------------------------------------
// Its icons: four 64 x 64 cells in 256 x 64; the dialog shows cell 1.
inline constexpr u32 UI_ART_RECONNECT_ICONS = 144535;

// ---- Character selection ------------------------------------------------------------------------------
inline constexpr u32 UI_SOUND_CLICK = 175328;  // a click on the select screen's controls
// ---- Login frame and message of the day --------------------------------------------------------------
inline constexpr u32 UI_ART_LOGIN_LOGO_WIDE = 134737;  // 512 x 128
inline constexpr u32 UI_ART_LOGIN_LOGO_A = 164309;     // 512 x 256, text or user language 6
inline constexpr u32 UI_ART_LOGIN_LOGO_B = 199311;     // 512 x 256, language 7
inline constexpr u32 UI_ART_LOGIN_RATING = 106033;     // 256 x 128: three 85 x 128 cells, reason at left
inline constexpr u32 UI_ART_MOTD_BORDER = 192406;      // 128 x 128 nine-slice
inline constexpr u32 UI_SOUND_MOTD_TOGGLE = 175330;
inline constexpr u32 UI_FILE_MOTD = 10;                // the message file, an INI-style profile

// ---- Account creation and editor ----------------------------------------------------------------------
inline constexpr u32 UI_ART_ACCOUNT_BANNER = 192400;     // the start page's banner, 512 x 64
inline constexpr u32 UI_ART_ACCOUNT_PICTURE_A = 191398;  // the pages' picture band
inline constexpr u32 UI_ART_ACCOUNT_PICTURE_B = 191400;
inline constexpr u32 UI_ART_ACCOUNT_STATUS = 157942;     // four 32 x 32 status cells in 64 x 64

// ---- Graphics options ----------------------------------------------------------------------------------
inline constexpr char16_t UI_FORM_OPTIONS_GRAPHICS[] = u"Options-Graphics";
inline constexpr char16_t UI_FORM_DLG_GRAPHICS[] = u"DlgGraphics";

// ---- Account dialogs of the login road -----------------------------------------------------------------
inline constexpr u32 UI_ART_MATRIX_CELL = 282827;  // 32 x 32, drawn over every cell of the matrix card

// ---- Character creation ----------------------------------------------------------------------------------
// The PvP/PvE choice's cards: a character for the whole game, a PvP-only character.
inline constexpr u32 UI_ART_CR_CARD_WHOLE_GAME = 164471;
inline constexpr u32 UI_ART_CR_CARD_PVP_ONLY = 164473;
// Step marks: four 32 x 32 cells in 64 x 64 (cell 2 the base, cell 1 a finished step).
inline constexpr u32 UI_ART_CR_STEP_MARKS = 310001;
// The current step's strip: 64 x 32, two 16-pixel ends and a middle.
inline constexpr u32 UI_ART_CR_STEP_STRIP = 310002;
inline constexpr u32 UI_ART_CR_CAMERA_HELP = 310003;  // 128 x 64
// Card pictures: chapters 1..3, professions 1..10, sexes 0 and 1 (256 x 512).
inline constexpr u32 UI_ART_CR_CHAPTER_FIRST = 310011;
inline constexpr u32 UI_ART_CR_PROFESSION_FIRST = 310021;
inline constexpr u32 UI_ART_CR_SEX_FIRST = 310041;
// Appearance pickers: the frame around a head (64 x 64), the picture behind a label (256 x 64) and
// the picker's background (128 x 128, borders one third).
inline constexpr u32 UI_ART_CR_HEAD_FRAME = 310051;
inline constexpr u32 UI_ART_CR_LABEL_BACKDROP = 310052;
inline constexpr u32 UI_ART_CR_PICK_BACKGROUND = 310053;
inline constexpr u32 UI_ART_CR_SLIDER_MARKER = 310054;  // 32 x 32, borders one third
// The download indicator's icons: eight 32 x 32 cells in 128 x 64.
inline constexpr u32 UI_ART_CR_DOWNLOAD_ICONS = 310055;
