// The template storage menu: a small drop-down button through which the deck builder and the equipment
// window reach the template windows of their type and agent (code, load, manage, save). Choosing an
// entry broadcasts the UI message on which the game view opens that window; an entry whose window is
// open already is offered disabled. The button and the entries' icons are toggle boxes painted by
// TemplatesStorageMenuEntryProc.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

u32 TemplatesStorageMenuProc(const FrameMsg* msg, uptr value, uptr out);
// A toggle box's skin; creation parameter: const u32* its value, 0 for the menu's button, else the
// entry's icon (1 load, 2 save, 3 manage, 4 code).
u32 TemplatesStorageMenuEntryProc(const FrameMsg* msg, uptr value, uptr out);

// Control messages of the menu.
enum : u32 {
    CTL_TEMPLMENU_SET_AGENT = 64,  // value: agent id, 0 none
    CTL_TEMPLMENU_SET_TYPE = 65,   // value: TemplateType 0, 1 or 2 (none)
};
// The menu's only child: the drop menu.
inline constexpr u32 TEMPLMENU_DROP = 0;

// The template windows as the game view keeps them.
enum TemplateWindowKind : u32 {
    TEMPLATE_WINDOW_CODE_EQUIPMENT = 0,
    TEMPLATE_WINDOW_CODE_SKILLS = 1,
    TEMPLATE_WINDOW_LOAD_EQUIPMENT = 2,
    TEMPLATE_WINDOW_LOAD_SKILLS = 3,
    TEMPLATE_WINDOW_MANAGE = 4,
    TEMPLATE_WINDOW_SAVE_EQUIPMENT = 5,
    TEMPLATE_WINDOW_SAVE_SKILLS = 6,
};
// UI messages of the template windows (the code window's is TEMPLATES_UI_OPEN_CODE).
enum : u32 {
    TEMPLATES_UI_CLOSE = 0x100001B2,        // value: TemplateWindowKind
    TEMPLATES_UI_IS_OPEN = 0x100001B3,      // value: TemplateWindowKind; out: u32* set to 1 when open
    TEMPLATES_UI_OPEN_LOAD = 0x100001B4,    // value: const TemplatesOpenRecord*
    TEMPLATES_UI_OPEN_MANAGE = 0x100001B5,  // value: const u32* type word
    TEMPLATES_UI_OPEN_SAVE = 0x100001B6,    // value: const TemplatesSaveRecord*
};
struct TemplatesOpenRecord {
    u32 type;
    u32 agent;
};

// Menu entries (the drop menu's entry values).
enum : u32 {
    TEMPLMENU_ENTRY_CODE = 0,
    TEMPLMENU_ENTRY_LOAD = 1,
    TEMPLMENU_ENTRY_MANAGE = 2,
    TEMPLMENU_ENTRY_SAVE = 3,
};

// The icon art: backgrounds, icons and the hover glow.
enum : u32 {
    TEMPLMENU_ART_BACKGROUNDS = 0,
    TEMPLMENU_ART_ICONS = 1,
    TEMPLMENU_ART_HOVER = 2,
};
// Tests: an image list while the entry procedure is registered, else null.
struct HandleRecord;
HandleRecord* TemplatesStorageMenuArtForTest(u32 list);

// Tests: what the menu holds.
struct TemplatesStorageMenuState {
    u32 agent;
    u32 type;
    u32 fills;  // times the open list was filled
};
TemplatesStorageMenuState TemplatesStorageMenuStateOf(u32 menu);
