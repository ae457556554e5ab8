// The save window (TempltSaveEquip and TempltSaveSkill): stores the current build of an agent, or a
// template handed to it, under a name typed by the player into a folder chosen in the template list,
// and reports the result in the chat log.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Templates/TemplatesHelpers.h"

u32 TemplatesSaveProc(const FrameMsg* msg, uptr value, uptr out);

// Creation record: the template is read only without an agent.
struct TemplatesSaveRecord {
    u32 type;   // 0 skills, 1 equipment
    u32 agent;  // 0 none
    union {
        SkillTemplate skills;
        EquipmentTemplate equipment;
    };
};

enum : u32 {
    TEMPLSAVE_CLOSE = 0,
    TEMPLSAVE_OPEN = 1,
    TEMPLSAVE_SAVE = 2,
    TEMPLSAVE_REFRESH = 3,
    TEMPLSAVE_NAME = 4,
    TEMPLSAVE_LIST = 5,
    TEMPLSAVE_SUMMARY = 6,
    TEMPLSAVE_GONE = 7,
    TEMPLSAVE_CAPTION = 8,
};
// The name box's limit, terminator included.
inline constexpr u32 TEMPLSAVE_NAME_CHARS = 260;

// Tests: what the window holds.
struct TemplatesSaveState {
    u32 agent;
    u32 type;
    u32 ready;
    SkillTemplate skills;
    EquipmentTemplate equipment;
};
TemplatesSaveState TemplatesSaveStateOf(u32 window);
