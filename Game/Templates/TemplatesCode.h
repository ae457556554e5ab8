// The code window (TempltCodeEquip and TempltCodeSkill): shows a template as its text code and
// turns pasted or linked codes back into templates. From it the player copies the code, applies a
// decoded template to the own character, opens the save window with it, or posts a chat link, the
// name and the code as "[name;code]", that other players can follow.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Templates/TemplatesHelpers.h"

// Creation record: TemplatesCodeRecord (TemplatesSummary.h), the game view's 0x100001B7.
u32 TemplatesCodeProc(const FrameMsg* msg, uptr value, uptr out);

enum : u32 {
    TEMPLCODE_CLOSE = 0,
    TEMPLCODE_LOAD = 1,
    TEMPLCODE_SAVE = 2,
    TEMPLCODE_LINK = 3,
    TEMPLCODE_CODE = 4,
    TEMPLCODE_NAME = 5,
    TEMPLCODE_SUMMARY = 6,
    TEMPLCODE_CODE_CAPTION = 8,
    TEMPLCODE_NAME_CAPTION = 9,
};
// The decoded name's request with the text module.
inline constexpr u32 TEMPLCODE_NAME_COOKIE = 5;
// A link's name is cut to this many characters.
inline constexpr u32 TEMPLCODE_LINK_NAME_CHARS = 259;
// The boxes' width in the window.
inline constexpr float TEMPLCODE_BOX_WIDTH = 300;

// A text code of the type turned into a template: false, with both templates zeroed, unless the
// account module's reader takes it and the template would also be written back as it reads.
bool TemplatesCodeParse(u32 type, const char16_t* code, SkillTemplate* skills, EquipmentTemplate* equipment);

// Tests: what the window holds.
struct TemplatesCodeState {
    u32 agent;
    u32 type;
    u32 ready;
    u32 valid;
    SkillTemplate skills;
    EquipmentTemplate equipment;
};
TemplatesCodeState TemplatesCodeStateOf(u32 window);
