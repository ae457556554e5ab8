// What the map title card shows: whether a map gets one, the kind-of-place line by the map's class,
// and where the two lines go.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 GM_LABEL_NO_TITLE_MAP = 646;
inline constexpr u32 GM_LABEL_TITLE_STYLE = 10;
inline constexpr u32 GM_LABEL_LINE_STYLE = 9;
inline constexpr u32 GM_LABEL_GUILD_STYLE = 8;
inline constexpr u32 GM_LABEL_GUILD_TEXT = 510;
inline constexpr u32 GM_LABEL_HELD_TEXT = 33061;
inline constexpr float GM_LABEL_GAP = 12;

// Whether a map of the class in an instance of the type gets its title.
bool GmLabelMapShowsTitle(u32 mapId, u32 mapClass, u32 instanceType);
struct GmLabelLine {
    u32 textId;  // 0: no second line
    u32 style;
    bool guild;  // the hall guild's name and tag are its arguments
};
// The second line of a map class.
GmLabelLine GmLabelSecondLine(u32 mapClass);
// Lower-left corners of the title (out[0..1]) and the second line (out[2..3]) in a w x h frame.
void GmLabelLayoutLines(float frameW, float frameH, const float title[2], const float line[2], float out[4]);

// The map title's choices once the facts are gathered: whether it shows, its second line (0: none),
// that line's style, and whether the line names the hall guild or is wrapped with the guild that
// holds the map.
struct GmLabelMapPlan {
    bool show;
    u32 lineText;
    u32 lineStyle;
    bool hallGuildLine;
    bool heldLine;
};
// `heldWord`: word 10 of the map's constant record; `hallGuild`: the hall guild's index (0: none);
// `holder`: a guild holds the map.
GmLabelMapPlan GmLabelPlanMapTitle(u32 mapId, u32 mapClass, u32 instanceType, u32 heldWord, u32 hallGuild,
                                   bool holder);
