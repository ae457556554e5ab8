// The map title card's choices.
#include "Game/Labels/GmLabelPlan.h"

namespace {

struct GmLabelClassLine {
    u32 mapClass;
    u32 textId;
};
constexpr GmLabelClassLine GM_LABEL_LINES[] = {
    {0, 819},    {1, 23682},  {12, 23682}, {15, 23682}, {2, 23681},  {14, 23681}, {5, 31435},  {6, 31435},
    {7, 818},    {8, 1213},   {9, 820},    {10, 32240}, {11, 31434}, {13, 32241}, {18, 71287}, {19, 77605},
};
constexpr u32 GM_LABEL_GUILD_CLASS = 4;

}  // namespace

bool GmLabelMapShowsTitle(u32 mapId, u32 mapClass, u32 instanceType) {
    if (mapId == GM_LABEL_NO_TITLE_MAP) return false;
    // Combat instances show it only for these classes; outposts and towns always.
    if (instanceType != 0 && mapClass != 2 && mapClass != 14 && mapClass != 18) return false;
    return true;
}

GmLabelLine GmLabelSecondLine(u32 mapClass) {
    if (mapClass == GM_LABEL_GUILD_CLASS) return {GM_LABEL_GUILD_TEXT, GM_LABEL_GUILD_STYLE, true};
    for (const GmLabelClassLine& l : GM_LABEL_LINES)
        if (l.mapClass == mapClass) return {l.textId, GM_LABEL_LINE_STYLE, false};
    return {0, GM_LABEL_LINE_STYLE, false};
}

void GmLabelLayoutLines(float frameW, float frameH, const float title[2], const float line[2], float out[4]) {
    // One block of both lines with the gap, centred; frame y grows upward, so the second line is below.
    const float lineY = (frameH - (title[1] + line[1] + GM_LABEL_GAP)) / 2;
    out[2] = (frameW - line[0]) / 2;
    out[3] = lineY;
    out[0] = (frameW - title[0]) / 2;
    out[1] = lineY + line[1] + GM_LABEL_GAP;
}

GmLabelMapPlan GmLabelPlanMapTitle(u32 mapId, u32 mapClass, u32 instanceType, u32 heldWord, u32 hallGuild,
                                   bool holder) {
    GmLabelMapPlan plan = {};
    plan.show = GmLabelMapShowsTitle(mapId, mapClass, instanceType);
    if (!plan.show) return plan;
    const GmLabelLine line = GmLabelSecondLine(mapClass);
    plan.lineText = line.textId;
    plan.lineStyle = line.style;
    plan.hallGuildLine = line.guild;
    // The hall guild is not known yet: no line rather than a guild without a name.
    if (line.guild && hallGuild == 0) {
        plan.lineText = 0;
        plan.lineStyle = GM_LABEL_LINE_STYLE;
        plan.hallGuildLine = false;
    }
    if (heldWord != 0 && holder) {
        plan.heldLine = true;
        plan.lineStyle = GM_LABEL_GUILD_STYLE;
    }
    return plan;
}
