// Archive ids of the shell's art, for the code that draws it and the tools that write test content.
#pragma once
#include "Base/rtl/Types.h"

// ---- Start-up files ----------------------------------------------------------------------------------
inline constexpr u32 UI_FORM_FILE = 96337;  // the form file every screen applies its forms from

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

// ---- Sound settings the start-up loads (INI-style profiles) ---------------------------------------
inline constexpr u32 UI_FILE_SOUND_CATEGORIES = 175192;  // one section per sound category
inline constexpr u32 UI_FILE_SOUND_ROOMS = 175191;       // one room preset per section

// ---- Pre-game stage: what the scene behind the login screen opens ---------------------------------
inline constexpr u32 UI_FILE_STAGE = 301007;  // its link 36543 is the stand
inline constexpr u32 UI_FILE_STAGE_HIGHLIGHT = 301072;
inline constexpr u32 UI_FILE_STAGE_LOW_SHADER = 300852;
inline constexpr u32 UI_FILE_STAGE_HIGH_SHADER = 300851;
inline constexpr u32 UI_FILE_STAGE_REFLECTIVE = 229360;
inline constexpr u32 UI_FILE_STAGE_STAND = 164377;
inline constexpr u32 UI_FILE_STAGE_SKY = 301069;
inline constexpr u32 UI_FILE_STAGE_EXTRA_A = 301016;
inline constexpr u32 UI_FILE_STAGE_EXTRA_B = 301026;
inline constexpr u32 UI_SOUND_STAGE_OPENING = 96693;
// The composite data the start task reads before any screen.
inline constexpr u32 UI_FILE_COMPOSITE_DATA = 13290;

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
// The height slider's track (32 x 32): the backdrop under the slider and the strip across it.
inline constexpr u32 UI_ART_CR_SLIDER_TRACK = 310056;
// The download indicator's icons: eight 32 x 32 cells in 128 x 64.
inline constexpr u32 UI_ART_CR_DOWNLOAD_ICONS = 310055;

// ---- Options pages (also opened from the login screen) ----------------------------------------------
// The music plug-in status picture (128 x 128, four 64 x 64 cells): the project's own file id (no
// file is named for it). Without the file the icon keeps its cell and tip and draws no picture.
inline constexpr u32 UI_ART_SOUND_STATUS = 310090;

// ---- Forms of the form file (UI_FORM_FILE) that the screens apply -----------------------------------
inline constexpr const char16_t* UI_FORM_SCREEN = u"SCREEN";
inline constexpr const char16_t* UI_FORM_ROOT = u"UiRoot";
inline constexpr const char16_t* UI_FORM_OPTIONS = u"UiOptions";
inline constexpr const char16_t* UI_FORM_RECONNECT = u"DlgReconnect";
inline constexpr const char16_t* UI_FORM_PREGAME = u"UiPregame";
inline constexpr const char16_t* UI_FORM_GROUP_HEADER = u"UiCtlGroupHeader";
inline constexpr const char16_t* UI_FORM_MOTD = u"Motd";
inline constexpr const char16_t* UI_FORM_LOGIN_FRAME = u"ActFrLogin";
inline constexpr const char16_t* UI_FORM_LOGIN_DIALOG = u"ActDlgLogin";
inline constexpr const char16_t* UI_FORM_LOGIN_CONTROL = u"ActCtlLogin";
inline constexpr const char16_t* UI_FORM_CHAR_SELECT = u"UiCharSelect";
// The game view and its two window modes.
inline constexpr const char16_t* UI_FORM_GAME_VIEW = u"GmView";
inline constexpr const char16_t* UI_FORM_GAME_VIEW_FULL_SCREEN = u"GmView-FullScreen";
inline constexpr const char16_t* UI_FORM_GAME_VIEW_WINDOWED = u"GmView-Windowed";
inline constexpr const char16_t* UI_FORM_GAME_VIEW_PARTY = u"GmView-Party";
inline constexpr const char16_t* UI_FORM_GAME_VIEW_DIALOG = u"GmView-Dialog";
inline constexpr const char16_t* UI_FORM_GAME_VIEW_TRADE = u"GmView-Trade";
inline constexpr const char16_t* UI_FORM_GAME_VIEW_TRADE_PROMPT = u"GmView-Trade-Prompt";
inline constexpr const char16_t* UI_FORM_GAME_VIEW_POPUP = u"GmView-Popup";
inline constexpr const char16_t* UI_FORM_GAME_VIEW_VENDOR = u"GmView-Vendor";
inline constexpr const char16_t* UI_FORM_GAME_VIEW_VENDOR_BIG = u"GmView-Vendor-Big";
// The world map's info panel: a plain map, a guild hall (no district choice) and a port (its list).
inline constexpr const char16_t* UI_FORM_MAP_INFO = u"GmMapInfo";
inline constexpr const char16_t* UI_FORM_MAP_INFO_GUILD_HALL = u"GmMapInfo-GuildHall";
inline constexpr const char16_t* UI_FORM_MAP_INFO_PORTS = u"GmMapInfo-UsingPortList";
// A row of the quest log: the highlight behind the whole row, the name inside it.
inline constexpr const char16_t* UI_FORM_QUEST_ENTRY = u"GmQuestLog-Entry";
// The loading screen: places its map name ("Mission") and the server's address ("ServerIp").
inline constexpr const char16_t* UI_FORM_LOADING = u"Loading";
// The chat window: its log, strip, filters and mode button; then the inputs of its open modes (the
// message alone, or the whisper name beside it).
inline constexpr const char16_t* UI_FORM_CHAT = u"GmChat";
inline constexpr const char16_t* UI_FORM_CHAT_MESSAGE = u"GmChat-MessageOnly";
inline constexpr const char16_t* UI_FORM_CHAT_WHISPER = u"GmChat-NameAndMessage";
inline constexpr const char16_t* UI_FORMS[] = {
    UI_FORM_SCREEN,       UI_FORM_ROOT,        UI_FORM_OPTIONS,       UI_FORM_RECONNECT,
    UI_FORM_PREGAME,      UI_FORM_GROUP_HEADER, UI_FORM_MOTD,         UI_FORM_LOGIN_FRAME,
    UI_FORM_LOGIN_DIALOG, UI_FORM_LOGIN_CONTROL, UI_FORM_CHAR_SELECT, UI_FORM_GAME_VIEW,
    UI_FORM_GAME_VIEW_FULL_SCREEN, UI_FORM_GAME_VIEW_WINDOWED, UI_FORM_GAME_VIEW_PARTY, UI_FORM_GAME_VIEW_DIALOG,
    UI_FORM_GAME_VIEW_TRADE, UI_FORM_GAME_VIEW_TRADE_PROMPT, UI_FORM_GAME_VIEW_POPUP, UI_FORM_GAME_VIEW_VENDOR,
    UI_FORM_GAME_VIEW_VENDOR_BIG, UI_FORM_MAP_INFO, UI_FORM_MAP_INFO_GUILD_HALL, UI_FORM_MAP_INFO_PORTS,
    UI_FORM_QUEST_ENTRY,
    UI_FORM_LOADING,
    UI_FORM_CHAT, UI_FORM_CHAT_MESSAGE, UI_FORM_CHAT_WHISPER,
};

// ---- Cursors (32 x 32) by cursor kind, with their hot spots ------------------------------------------
struct UiCursorArt {
    u32 file;
    u32 hotSpot[2];
};
inline constexpr UiCursorArt UI_ART_CURSORS[6] = {
    {8957, {0, 0}},     {134682, {8, 0}},   {134688, {16, 16}},
    {134690, {16, 16}}, {134692, {16, 16}}, {134694, {16, 16}},
};

// ---- Character selector: portrait backgrounds by background index (some share a picture) -------------
inline constexpr u32 UI_ART_PORTRAIT_BACKGROUNDS[26] = {
    164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420, 164408, 164416, 164412, 256676,
    256674, 256670, 256672, 256678, 283980, 283986, 283982, 283984, 293931, 256674, 283984, 164412, 164400};
inline constexpr u32 UI_ART_PORTRAIT_BACKGROUND_FALLBACK = 164400;

// ---- Skin art of the controls the shell and login screens draw (the controls' own file constants) ----
inline constexpr u32 UI_ART_CONTROL_SKINS[] = {
    31522,  104946, 107270, 122685, 134696, 134697, 134698, 134700, 134702, 134703, 134704, 134705,
    134707, 134708, 134709, 195338, 134710, 134711, 134712, 134713, 134714,
    134715, 134716, 134717, 134720, 134721, 134722, 134731, 134732, 142998, 143005, 143760, 144524,
    156340, 158484, 164469, 164483, 205424, 284000, 293020, 293021, 294789, 300838, 329728,
};

// ---- Skin lists of the controls: texture size and cell size (the controls' own list constants) -------
struct UiSkinListArt {
    u32 file;
    u32 texture[2];
    u32 cell[2];
};
inline constexpr UiSkinListArt UI_ART_CONTROL_SKIN_LISTS[] = {
    {8959, {128, 128}, {17, 17}},  {108147, {32, 16}, {13, 13}}, {134699, {128, 32}, {21, 21}},
    {134723, {64, 16}, {16, 16}},  {134724, {64, 16}, {16, 16}}, {134733, {64, 16}, {16, 16}},
    {151818, {32, 16}, {16, 16}},  {151820, {32, 16}, {16, 16}}, {193142, {32, 32}, {16, 16}},
};

// ---- Loading screen and the connection indicator -------------------------------------------------
// The loading art by a map row's art index (1024 x 512 textures shown at 1024 x 768).
inline constexpr u32 UI_ART_LOADING_ARTS[27] = {
    134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522, 164516, 164520, 164518, 205497, 205495,
    205491, 205493, 205499, 283969, 283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352,
};
inline constexpr u32 UI_ART_LOADING_STRIP = 205453;  // 8 x 32, stretched along the bottom edge
// The indicator's quality icons (three 16 x 16 cells in 64 x 16) and its download icon (16 x 16).
inline constexpr UiSkinListArt UI_ART_DN_STAT_ICONS = {277147, {64, 16}, {16, 16}};
inline constexpr u32 UI_ART_DN_STAT_DOWNLOAD = 8976;

// ---- World: the test map and the files the game view opens in it ----------------------------------
inline constexpr u32 UI_WORLD_MAP_FILE = 320001;  // the map (stored form; the client expands it)
inline constexpr u32 UI_WORLD_MINIMAP = 320002;   // the map's local picture, 128 x 128 in DXT1
inline constexpr u32 UI_WORLD_NPC_MODEL = 320003;
inline constexpr u32 UI_WORLD_PROP_MODELS[3] = {320004, 320005, 320006};
inline constexpr u32 UI_WORLD_TERRAIN_TEXTURE = 320007;  // the ground's one texture, 256 x 256 (terrain form)
// The game view's cursors over a friendly and a hostile agent (32 x 32), and its leave sound.
inline constexpr u32 UI_CURSOR_AGENT = 9075;
inline constexpr u32 UI_CURSOR_HOSTILE = 9077;
inline constexpr u32 UI_SOUND_GAME_LEAVE = 265626;
// The overlays': the target display's clear button (three 16 x 16 images in 64 x 16) and the sound of
// an NPC's dialogue entry appearing.
inline constexpr u32 UI_ART_TARGET_CLEAR = 293019;
inline constexpr u32 UI_SOUND_DIALOGUE_SHOWN = 175322;
// The sound of a flag shown or moved on the compass (the archive's own id for it is the ring texture's).
inline constexpr u32 UI_SOUND_COMPASS_FLAG = 330001;

// ---- World row values (not files): the test map's row of the mission table --------------------------
inline constexpr u32 UI_WORLD_MAP_ID = 202;         // an outpost of world 0
inline constexpr u32 UI_WORLD_MAP_TYPE = 2;         // a town: the reconnect record is kept
inline constexpr u32 UI_WORLD_MAP_NAME_TEXT = 60404;
inline constexpr u32 UI_WORLD_MAP_DESCRIPTION_TEXT = 60405;

// ---- Item image: the class materials' sheets ----------------------------------------------------------
inline constexpr u32 UI_ART_ITEM_BACKGROUNDS = 108152;  // 128 x 128 in 52 x 64 cells
inline constexpr u32 UI_ART_ITEM_FRAMES = 108154;       // as the backgrounds
inline constexpr u32 UI_ART_ITEM_MARKS = 107278;        // the small mark and the digits: 128 x 64 in 20 x 20 cells
inline constexpr u32 UI_ART_ITEM_KEYS = 143031;         // key glyphs: 128 x 128 in 24 x 24 cells
inline constexpr u32 UI_ART_ITEM_FIXED_ICON = 197730;   // 64 x 64
inline constexpr u32 UI_ART_ITEM_LARGE_MARK = 337391;   // 64 x 64

// ---- Skill image: the default icon, the border atlas and the overlays' art ------------------------------
inline constexpr u32 UI_ART_SKILL_DEFAULT_ICON = 265559;  // 64 x 64
// 256 x 256, a 4 x 4 grid of 56 x 56 border cells.
inline constexpr u32 UI_ART_SKILL_BORDERS = 265556;
inline constexpr u32 UI_ART_SKILL_CAPTURE = 85012;      // the capture flash's texture, 256 x 256
inline constexpr u32 UI_ART_SKILL_UNAVAILABLE = 122685;  // 64 x 64, copied into a 56 x 56 cell
// The overlays' image lists: file, image size, cell size.
inline constexpr UiSkinListArt UI_ART_SKILL_OVERLAYS[] = {
    {157942, {64, 64}, {32, 32}},   {143772, {256, 256}, {64, 64}}, {265557, {64, 64}, {56, 56}},
    {143032, {128, 128}, {24, 24}}, {257172, {64, 64}, {56, 56}},   {144753, {64, 64}, {64, 64}},
    {143774, {256, 256}, {64, 64}}, {143776, {64, 64}, {64, 64}},   {265562, {64, 64}, {56, 56}},
    {164476, {128, 64}, {32, 32}},  {164477, {128, 64}, {32, 32}},  {158160, {128, 128}, {21, 64}},
    {158162, {64, 64}, {56, 56}},
};

// ---- Effect monitor: the status icons' art ----------------------------------------------------------------
// The map status icon's two 56 x 56 cells (128 x 64), the status value icon and the status percent icon's
// two pictures (above and below neutral).
inline constexpr UiSkinListArt UI_ART_EFFECT_MAP_STATUS = {294307, {128, 64}, {56, 56}};
inline constexpr u32 UI_ART_EFFECT_VALUE = 193934;
inline constexpr u32 UI_ART_EFFECT_PERCENT[2] = {33000, 33001};

// ---- The world map: its cursors (32 x 32), the player marker, the tag icons' cursor, the info panel's
// frame (32 x 32, cut in thirds) and the location tags' image lists with their picture sizes (a file two
// lists cut differently is served at the larger size).
inline constexpr u32 UI_MAP_CURSORS[3] = {52793, 52795, 89821};
inline constexpr u32 UI_MAP_TAG_CURSOR = 36880;
inline constexpr u32 UI_MAP_PLAYER_MARKER = 23867;
inline constexpr u32 UI_MAP_INFO_FRAME = 175175;
struct UiMapTagArt {
    u32 file;
    u32 size[2];
};
inline constexpr UiMapTagArt UI_MAP_TAG_LISTS[] = {
    {55410, {128, 64}}, {79517, {128, 128}}, {79518, {128, 128}}, {164508, {256, 128}}, {164510, {128, 64}},
    {164512, {256, 128}}, {337393, {128, 64}}, {175139, {256, 128}}, {175141, {128, 128}},
    {175143, {128, 128}}, {175145, {128, 128}}, {175147, {128, 64}}, {175149, {64, 32}}, {175151, {128, 64}},
    {175153, {128, 64}}, {175155, {256, 128}}, {175157, {256, 128}}, {175159, {128, 128}},
    {175161, {128, 128}}, {175163, {128, 128}}, {175165, {128, 128}}, {175167, {256, 128}},
    {175169, {128, 64}}, {175171, {256, 128}}, {265592, {128, 128}}, {265594, {128, 128}},
    {265596, {256, 128}}, {229446, {256, 128}}, {229448, {256, 128}}, {229452, {128, 128}},
    {229454, {128, 128}}, {229456, {128, 128}}, {229458, {256, 128}}, {205483, {256, 128}},
    {205485, {256, 128}}, {275558, {256, 128}}, {229462, {256, 128}}, {229464, {256, 128}},
    {229468, {128, 128}}, {229470, {128, 128}}, {229472, {128, 128}}, {205487, {256, 128}},
    {205489, {256, 128}}, {329775, {128, 64}}, {329777, {128, 64}}, {329776, {128, 64}}, {284001, {256, 128}},
    {284003, {256, 128}}, {284005, {128, 128}}, {284007, {128, 128}}, {284009, {128, 128}},
    {284011, {128, 128}}, {284013, {256, 128}}, {329779, {128, 64}}, {329778, {128, 64}},
};
// ---- The map window: the player's arrow while observing (32 x 32; otherwise the world map's player
// marker) and the focus marker's highlight; its pan cursor is the world map's third.
inline constexpr u32 UI_MAP_ARROW_OBSERVING = 158487;
inline constexpr u32 UI_MAP_MARKER_HIGHLIGHT = 191421;

// ---- Skill bar and skill statistic lines ------------------------------------------------------------------
// The bar's backgrounds, 64 x 64: locked wide and tall, unlocked wide and tall.
inline constexpr u32 UI_ART_SKILL_BAR_BACKGROUNDS[] = {143788, 143789, 143790, 143791};
// A slot's skill drag: the cursor while the target accepts, else the refusing cursor with the named
// one over it (32 x 32).
inline constexpr u32 UI_ART_SKILL_DRAG_ACCEPT = 9330;
inline constexpr u32 UI_ART_SKILL_DRAG_REFUSE = 9212;
inline constexpr u32 UI_ART_SKILL_DRAG_NAMED = 90331;
// The statistic icons: 128 x 32, eleven 16 x 16 cells.
inline constexpr UiSkinListArt UI_ART_SKILL_STAT_ICONS = {9131, {128, 32}, {16, 16}};

// ---- Skill progress glows and the weapon bar ------------------------------------------------------------
// The progress control's three glows: completion, interruption flash and interruption afterglow, each
// a 16 x 16 nine-slice.
inline constexpr u32 UI_ART_SKILL_GLOWS[3] = {155927, 155929, 155931};
// The weapon bar's slot art (its two halves side by side, 128 x 64; art reference 0x01023875) and the
// key-glyph sheet (five columns of cells 0.1875 of the texture; 128 x 128; art reference 0x010231B7).
inline constexpr u32 UI_ART_WEAPON_SLOT = 145525;
inline constexpr u32 UI_ART_WEAPON_KEYS = 143799;

// ---- Chat window: the tab strip's highlight (32 x 32 nine-slice cut in thirds) and the mode button's
// picture sheet (64 x 64, cells 40 x 32: closed, then open) --------------------------------------------
inline constexpr u32 UI_ART_CHAT_TAB_HIGHLIGHT = 134735;
inline constexpr UiSkinListArt UI_ART_CHAT_MODE_BUTTON = {134736, {64, 64}, {40, 32}};
// The score chart's glyph file: the characters "(" to ">" of its time labels.
inline constexpr u32 UI_FILE_SCORE_CHART_FONT = 143812;
// The tournament party view's own pictures (no file is named for them): the view-mode menu's icon
// lists A (four 24 x 24 cells in 128 x 32), B (three 24 x 24 cells in 64 x 64) and C (one 32 x 32
// cell), and the marker at the right of a matched pair (64 x 64, drawn 16 wide across both rows).
inline constexpr UiSkinListArt UI_ART_ATN_MENU_ICONS[3] = {
    {310101, {128, 32}, {24, 24}}, {310102, {64, 64}, {24, 24}}, {310103, {32, 32}, {32, 32}}};
inline constexpr u32 UI_ART_ATN_PAIR_MARKER = 310104;
inline constexpr u32 UI_ART_ATN_PAIR_MARKER_SIZE[2] = {64, 64};
// The feat board's medals for the first three places (cell = rank) and its detail pictures (cell =
// min(rank, 3)).
inline constexpr UiSkinListArt UI_ART_FEAT_MEDALS = {193161, {128, 32}, {32, 32}};
inline constexpr UiSkinListArt UI_ART_FEAT_PICTURES = {193163, {256, 128}, {64, 96}};

// ---- Template storage menu: the toggle boxes' backgrounds (two 24 x 24 cells in 64 x 32: plain, toggled),
// their icons (ten 24 x 24 cells in 128 x 64: plain then toggled for the button, load, save, manage and
// code) and the hover glow (32 x 32) -------------------------------------------------------------------
inline constexpr UiSkinListArt UI_ART_TEMPLATE_MENU_BACKGROUNDS = {265577, {64, 32}, {24, 24}};
inline constexpr UiSkinListArt UI_ART_TEMPLATE_MENU_ICONS = {265579, {128, 64}, {24, 24}};
inline constexpr UiSkinListArt UI_ART_TEMPLATE_MENU_HOVER = {152636, {32, 32}, {32, 32}};
// ---- Colour picker and the Salvage window's choices -----------------------------------------------------
// The colour swatch: the frame (cell 0), the highlighted frame (2) and the neutral swatch each colour
// recolours (3).
inline constexpr UiSkinListArt UI_ART_COLOR_SWATCH = {175123, {128, 32}, {32, 32}};
// A Salvage choice's selection art (cell 13 lies behind a selected icon), the second for characters whose
// appearance asks for it, and the placeholder icons (cell 3 stands for a choice without an item).
inline constexpr UiSkinListArt UI_ART_SALVAGE_SELECTION[2] = {{137445, {256, 256}, {52, 64}},
                                                              {137446, {256, 256}, {52, 64}}};
inline constexpr UiSkinListArt UI_ART_SALVAGE_PLACEHOLDER = {137447, {256, 256}, {64, 64}};
