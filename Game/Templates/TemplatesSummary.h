// The template summary: a control that shows what a skill or equipment template holds (a title, the
// profession line, then the attributes and eight skills, or the PvP items with their upgrades), either
// a stored template read from the account module by its id or one handed to it. The profession line
// marks in the warning colour what does not fit the agent it compares against. With the code-button
// style it offers the template's code for the chat (the code window opens on 0x100001B7); passive, it
// takes no mouse input and serves as the template list's tooltip (TemplatesTipProc).
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Templates/TemplatesHelpers.h"
#include "Text/TextApi.h"

u32 TemplatesSummaryProc(const FrameMsg* msg, uptr value, uptr out);
// The summary's two parts (children 1 and 2); owners use the summary, never a part alone.
u32 TemplatesSummarySkillsProc(const FrameMsg* msg, uptr value, uptr out);
u32 TemplatesSummaryEquipProc(const FrameMsg* msg, uptr value, uptr out);
// A passive summary in a tooltip panel; creation record TemplatesTipCreate.
u32 TemplatesTipProc(const FrameMsg* msg, uptr value, uptr out);

// The coded text wrapped in the warning colour's markup, in the scratch pool.
const TextWord* TemplatesWarningMarkup(const TextWord* coded);

// Style flags of the summary frame.
enum : u32 {
    TEMPLATES_SUMMARY_CODE_BUTTON = 0x400,  // child 0 while a template is shown
    TEMPLATES_SUMMARY_PASSIVE = 0x800,      // no mouse input anywhere; not with the code button
};
// Style flag of a part: passive.
inline constexpr u32 TEMPLATES_PART_PASSIVE = 0x400;

// Control messages of the summary.
enum : u32 {
    CTL_TEMPLSUMMARY_SET_CODED_TITLE = 64,  // value: const TextWord* (null clears); copied
    CTL_TEMPLSUMMARY_SET_TITLE =
        65,  // value: const char16_t* literal title; copied, from the next refresh on
    CTL_TEMPLSUMMARY_SET_AGENT = 66,      // value: compare agent id (0 none)
    CTL_TEMPLSUMMARY_SET_EQUIPMENT = 67,  // value: const EquipmentTemplate*; copied
    CTL_TEMPLSUMMARY_SET_TEMPLATE = 68,   // value: stored template id (0 shows nothing)
    CTL_TEMPLSUMMARY_SET_SKILLS = 69,     // value: const SkillTemplate*; copied
};
// Control messages of both parts.
enum : u32 {
    CTL_TEMPLPART_SET_AGENT = 64,     // value: compare agent id
    CTL_TEMPLPART_SET_TEMPLATE = 65,  // value: const SkillTemplate* or const EquipmentTemplate*
};

// Children of the summary by id.
enum : u32 {
    TEMPLATES_SUMMARY_CODE = 0,
    TEMPLATES_SUMMARY_SKILLS = 1,
    TEMPLATES_SUMMARY_EQUIPMENT = 2,
    TEMPLATES_SUMMARY_ERROR = 4,
    TEMPLATES_SUMMARY_TITLE = 5,
};
// Children of the skill part: skill images 0..7 by slot, then these.
enum : u32 {
    TEMPLATES_SKILLS_ATTRIBUTES = 9,
    TEMPLATES_SKILLS_PROFESSIONS = 10,
};
// Children of the equipment part: the profession line, and for item row r (1..7) the item image r
// and its upgrade images r + 10, r + 20, r + 30.
enum : u32 {
    TEMPLATES_EQUIP_PROFESSION = 0,
    TEMPLATES_EQUIP_ROWS = 7,
    TEMPLATES_EQUIP_UPGRADE_STEP = 10,
};

// Opens the template code window of the record's type, closing an open one first; the record is the
// window's creation parameter.
inline constexpr u32 TEMPLATES_UI_OPEN_CODE = 0x100001B7;
struct TemplatesCodeRecord {
    u32 agent;              // 0 from a summary or a chat link
    u32 type;               // TemplateType 0 or 1
    Array<char16_t> code;   // the text code with its terminator; may be empty
    const char16_t* title;  // shown title (empty or null for none); valid during the broadcast
};

// Creation record of TemplatesTipProc.
struct TemplatesTipCreate {
    u32 templateId;  // not 0
    u32 agent;
};

// The text id a failed read of a stored template shows, by the account module's result.
u32 TemplatesSummaryReadErrorText(u32 result);

// Tests: what a summary holds.
struct TemplatesSummaryState {
    u32 type;        // TemplateType
    u32 templateId;  // 0 for a handed template
    u32 agent;
    u32 refreshes;  // summary refreshes so far
};
TemplatesSummaryState TemplatesSummaryStateOf(u32 frame);
// Tests: how often a part took a new template (a template equal to the held one is not one).
u32 TemplatesSummaryPartBuildsOf(u32 partFrame);
