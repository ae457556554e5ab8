// The title card over the game view: a title and a second line that fade in, hold and fade out.
#pragma once
#include "Base/rtl/Types.h"
#include "Text/TextApi.h"

struct FrameMsg;

// Creation parameters of a title card.
struct GmLabelTitle {
    const TextWord* title;
    const TextWord* line;  // may be empty
    u32 lineStyle;
    u32 color;  // ARGB for both lines; 0 keeps the controls' own
    float delay, hold, fade;  // seconds
};
// A general title as the game view asks for one.
struct GmLabelShowRecord {
    const TextWord* title;
    const TextWord* line;
    u32 guildLine;  // non-zero: the second line names a guild
    float hold;     // 0 or less: 4 s
    u32 color;
};

u32 GmLabelTitleProc(const FrameMsg* msg, uptr value, uptr out);
// Fades every open title out and shows this one as child `childId` of `parent`.
u32 GmLabelShow(u32 parent, u32 childId, const GmLabelShowRecord* record);

// The second line's text style: the guild style only for a non-empty line with the flag.
u32 GmLabelLineStyle(const TextWord* line, u32 guildLine);

// Where the map title's facts come from (the mission, constant and guild modules by default).
struct GuildLocationHolder;
struct GmLabelMapSource {
    u32 (*mapId)();
    u32 (*instanceType)();
    u32 (*mapClass)(u32 mapId);
    u32 (*nameText)(u32 mapId);   // word 29 of the map's constant record; 0: no title
    u32 (*heldWord)(u32 mapId);   // word 10
    u32 (*hallGuild)();           // index, 0: none
    const char16_t* (*guildName)(u32 index);
    const char16_t* (*guildTag)(u32 index);
    const GuildLocationHolder* (*holder)(u32 mapId);
};
// Null restores the modules.
void GmLabelSetMapSourceForTest(const GmLabelMapSource* source);
// The title card's parameters of the last map title shown (title null: none was).
const GmLabelTitle* GmLabelLastMapTitleForTest();

// Tests: the open titles.
u32 GmLabelOpenCountForTest();
