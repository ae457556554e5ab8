// The load window (TempltLoadEquip and TempltLoadSkill): applies a stored template to an agent, the
// controlled character or a hero. The player browses the type's folders, sees each template
// summarised, finds the templates that do not fit the agent greyed with the reason as the load
// button's tooltip, and loads one; the result goes to the chat log.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

u32 TemplatesLoadProc(const FrameMsg* msg, uptr value, uptr out);

// Creation record (the game view's 0x100001B4).
struct TemplatesLoadRecord {
    u32 type;   // 0 skills, 1 equipment
    u32 agent;  // not 0
};

enum : u32 {
    TEMPLLOAD_CLOSE = 0,
    TEMPLLOAD_LOAD = 1,
    TEMPLLOAD_OPEN = 2,
    TEMPLLOAD_REFRESH = 3,
    TEMPLLOAD_LIST = 4,
    TEMPLLOAD_SUMMARY = 5,
    TEMPLLOAD_GONE = 6,
};

// The chat line's text id of a load that could not read its template, by the account module's result.
u32 TemplatesLoadResultText(u32 result);

// Tests: what the window holds.
struct TemplatesLoadState {
    u32 agent;  // 0 once the agent is gone
    u32 type;
};
TemplatesLoadState TemplatesLoadStateOf(u32 window);
