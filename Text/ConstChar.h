// Character constants: professions, chapters, factions, attributes, titles, appearance choices and
// the weekly rotation lists.
#pragma once
#include "Base/rtl/Types.h"
#include "Text/ConstSkill.h"

struct ConstAttrib {
    u32 profession;
    u32 attributeId;
    u32 nameTextId;
    u32 descTextId;
    u32 primary;  // 1 for the profession's primary attribute
};

struct ConstTitle {
    u32 track;
    u32 nameTextId;
};

inline constexpr u32 CONST_APPEARANCE_FIELDS = 8;
inline constexpr u32 CONST_APPEARANCE_GROUPS = 3;
inline constexpr u32 CONST_APPEARANCE_FULL_LIMIT = 32;  // full-list indices from here count as 0

u32 ConstCharGetProfessionName(u32 profession);
u32 ConstCharGetProfessionAbbrev(u32 profession);
u32 ConstCharGetProfessionChapter(u32 profession);
// table 0 or 1: the third name form and the description.
u32 ConstCharGetProfessionText(u32 profession, u32 table);
u32 ConstCharGetFactionName(u32 faction);
u32 ConstCharGetSlotKind(u32 n);  // 28 + n, n 0..7
bool ConstCharIsNoneTag(u32 tag);
// The lists used by item names: list 0..4 of 9, 14, 14, 12 and 12 entries.
u32 ConstCharGetItemNameText(u32 list, u32 index);
u32 ConstCharGetQuestText(u32 index);  // 1..3

// The dye colours offered at creation, in offer order; 0 (none) past the end.
inline constexpr u32 CR_CREATION_DYE_COUNT = 8;
inline constexpr u32 CR_CREATION_DYES[CR_CREATION_DYE_COUNT] = {9, 2, 3, 4, 5, 6, 7, 8};
constexpr u32 CrCreationDyeList(u32 index) {
    return index < CR_CREATION_DYE_COUNT ? CR_CREATION_DYES[index] : 0;
}

u32 ConstChapterGetName(u32 chapter);
// The creation cards' texts: a chapter's caption (chapter 0..5) and a profession's card title
// (profession 0..10).
u32 ConstChapterGetCaption(u32 chapter);
u32 ConstCharGetProfessionTitle(u32 profession);
u32 ConstChapterGetText2(u32 chapter);
u32 ConstChapterGetText3(u32 chapter);

u32 ConstAttribGetPrimary(u32 attribute);
u32 ConstAttribGetProfession(u32 attribute);
u32 ConstAttribGetName(u32 attribute);
u32 ConstAttribGetDescription(u32 attribute);
const ConstAttrib* ConstAttribGet(u32 attribute);
// Next attribute of the profession in table order (cursor 0 to start), 51 at the end.
u32 ConstAttribNextOfProfession(u32 profession, u32* cursor);
// The 51 records sorted by profession (stable).
const ConstAttrib* const* ConstAttribIndexByProfession();

const ConstTitle* ConstTitleGet(u32 title);

// Appearance choices: counts per (field 0..7, group 0..2, profession 1..10, sex 0..1).
u32 ConstCharGetAppearanceCount(u32 field, u32 group, u32 profession, u32 sex);
// Group-local choice -> index in the profession's full list.
u32 ConstCharAppearanceToFull(u32 field, u32 profession, u32 group, u32 local);
// Full-list index -> (local choice, group); 32 and above count as 0.
void ConstCharAppearanceFromFull(u32 field, u32 profession, u32 full, u32* local, u32* group);
// The stylist's per-profession counts (hair colours, hair styles by sex, skin colours).
u32 ConstCharGetHairColorCount(u32 profession);
u32 ConstCharGetHairStyleCount(u32 profession, u32 sex);
u32 ConstCharGetSkinColorCount(u32 profession);

// Weekly rotation: week = (minutes since 2001-01-01 - 222660) / 10080, 0 before that epoch.
inline constexpr u32 CONST_WEEK_EPOCH_MINUTES = 222660;
u32 ConstWeekNumber(u32 minutes);
u32 ConstWeeklyRotationAAt(u32 minutes);  // list of 9
u32 ConstWeeklyRotationBAt(u32 minutes);  // list of 6
u32 ConstWeeklyRotationA();               // at TimeGetMinutes()
u32 ConstWeeklyRotationB();
