/*
 * Looks up character constants in the ConstData tables; the plain table getters assert their index
 * and return the entry. Appearance choices convert both ways between a group-local number and a
 * position in the profession's full list: the group counts give the offsets, except for field 7,
 * which has start positions of its own. The weekly rotations turn minutes into a week number and
 * take it modulo the list length. The attribute index is sorted on first use and then kept.
 */
#include "Text/ConstChar.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Time.h"
#include "Text/ConstData.h"
#include "Text/ConstSort.h"

using namespace ConstData;

namespace {

// The lengths 9 and 6 are repeated as the modulo in the two At functions and must change with the
// lists. The same pair of entries comes round again after 18 weeks.
constexpr u32 kRotationA[9] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
constexpr u32 kRotationB[6] = {28, 9, 14, 92, 6, 30};
constexpr u32 kMinutesPerWeek = 10080;

struct AttribIndex {
    const ConstAttrib* byProfession[CONST_ATTRIB_COUNT];
    AttribIndex() {
        ConstSortIndex(kAttribs, CONST_ATTRIB_COUNT, byProfession, [](const ConstAttrib& a) { return a.profession; });
    }
};

// Where groups 1 and 2 of appearance field 7 begin in a profession's full list.
struct Field7Starts {
    u32 group1;
    u32 group2;
};
// Indexed by profession. Rows 0 and 7 to 10 are not read, as both conversions return early for
// them.
constexpr Field7Starts kField7[CONST_PROFESSION_COUNT] = {
    {0, 0}, {8, 14}, {7, 13}, {7, 12}, {7, 12}, {6, 11}, {9, 14}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
};

// For profession 1, group 1, choices 0 to 4 give 8 to 12, 5 gives 0 and 6 gives 6 + 8 - 1 = 13,
// just below group 2's start at 14.
u32 Field7ToFull(u32 profession, u32 group, u32 t) {
    if (group == 0 || profession == 0 || profession >= 7) return t;
    const Field7Starts& s = kField7[profession];
    // Profession 5's choice 7 lands on 6, not on 7 + 11 = 18; converted back, 6 reads as group 1,
    // choice 0.
    if (group == 2) return (profession == 5 && t == 7) ? 6 : t + s.group2;
    // Choice 5 shares position 0 with group 0, so it converts back as group 0, choice 0.
    if (t == 5) return 0;
    // Professions 1 and 2 fold the choice after 5 back by one.
    if ((profession == 1 || profession == 2) && t > 5) return t + s.group1 - 1;
    return t + s.group1;
}

void Field7FromFull(u32 profession, u32 full, u32* local, u32* group) {
    if (profession == 0 || profession >= 7) {
        *local = full;
        *group = 0;
        return;
    }
    const Field7Starts& s = kField7[profession];
    // The higher start is tested first, since a position in group 2 is past group 1's start too.
    if (full >= s.group2) {
        *local = full - s.group2;
        *group = 2;
    } else if (full >= s.group1) {
        u32 t = full - s.group1;
        // Reopens the gap at choice 5: for profession 1, full 13 gives 13 - 8 = 5 and so choice 6.
        if ((profession == 1 || profession == 2) && t >= 5) ++t;
        *local = t;
        *group = 1;
    } else {
        *local = full;
        *group = 0;
    }
}

}  // namespace

u32 ConstCharGetProfessionName(u32 profession) {
    ASSERT(profession < CONST_PROFESSION_COUNT);
    return kProfessionName[profession];
}

u32 ConstCharGetProfessionAbbrev(u32 profession) {
    ASSERT(profession < CONST_PROFESSION_COUNT);
    return kProfessionAbbrev[profession];
}

u32 ConstCharGetProfessionChapter(u32 profession) {
    ASSERT(profession < CONST_PROFESSION_COUNT);
    // Professions 0 to 6 give chapter 0, 7 and 8 give 2, the rest 3; chapter 1 is never returned.
    return profession <= 6 ? 0 : profession <= 8 ? 2 : 3;
}

u32 ConstCharGetProfessionText(u32 profession, u32 table) {
    ASSERT(profession < CONST_PROFESSION_COUNT);
    ASSERT(table < 2);
    return kProfessionText[table][profession];
}

u32 ConstCharGetFactionName(u32 faction) {
    ASSERT(faction < 4);
    return kFactionName[faction];
}

u32 ConstCharGetSlotKind(u32 n) {
    ASSERT(n < 8);
    return 28 + n;
}

bool ConstCharIsNoneTag(u32 tag) {
    return tag == 0x6E6F6E63 || tag == 0x6E6F6E6E;
}

u32 ConstCharGetItemNameText(u32 list, u32 index) {
    ASSERT(list < 5);
    ASSERT(index < kItemNameListCount[list]);
    return kItemNameList[list][index];
}

u32 ConstCharGetQuestText(u32 index) {
    ASSERT(index >= 1 && index <= 3);
    // The index is used unshifted, so entry 0 of the table is not reachable here.
    return kQuestText[index];
}

u32 ConstChapterGetName(u32 chapter) {
    ASSERT(chapter < CONST_CHAPTER_COUNT);
    return kChapterText[0][chapter];
}

u32 ConstChapterGetText2(u32 chapter) {
    ASSERT(chapter < CONST_CHAPTER_COUNT);
    return kChapterText[1][chapter];
}

u32 ConstChapterGetText3(u32 chapter) {
    ASSERT(chapter < CONST_CHAPTER_COUNT);
    return kChapterText[2][chapter];
}

const ConstAttrib* ConstAttribGet(u32 attribute) {
    ASSERT(attribute < CONST_ATTRIB_COUNT);
    return &kAttribs[attribute];
}

u32 ConstAttribGetPrimary(u32 attribute) {
    return ConstAttribGet(attribute)->primary;
}

u32 ConstAttribGetProfession(u32 attribute) {
    return ConstAttribGet(attribute)->profession;
}

u32 ConstAttribGetName(u32 attribute) {
    return ConstAttribGet(attribute)->nameTextId;
}

u32 ConstAttribGetDescription(u32 attribute) {
    return ConstAttribGet(attribute)->descTextId;
}

u32 ConstAttribNextOfProfession(u32 profession, u32* cursor) {
    ASSERT(cursor);
    // The cursor holds the table position to resume from. At the end it is left at the count, so
    // further calls keep returning CONST_ATTRIB_NONE.
    for (u32 i = *cursor; i < CONST_ATTRIB_COUNT; ++i) {
        if (kAttribs[i].profession == profession) {
            *cursor = i + 1;
            return kAttribs[i].attributeId;
        }
    }
    *cursor = CONST_ATTRIB_COUNT;
    return CONST_ATTRIB_NONE;
}

const ConstAttrib* const* ConstAttribIndexByProfession() {
    // The array lives until the program ends and points into kAttribs, so callers free nothing.
    static const AttribIndex s_index;
    return s_index.byProfession;
}

const ConstTitle* ConstTitleGet(u32 title) {
    ASSERT(title < CONST_TITLE_COUNT);
    return &kTitles[title];
}

u32 ConstCharGetAppearanceCount(u32 field, u32 group, u32 profession, u32 sex) {
    ASSERT(field < CONST_APPEARANCE_FIELDS && group < CONST_APPEARANCE_GROUPS);
    ASSERT(profession >= 1 && profession < CONST_PROFESSION_COUNT && sex < 2);
    return kAppearanceCount[field][group][profession][sex];
}

u32 ConstCharAppearanceToFull(u32 field, u32 profession, u32 group, u32 local) {
    ASSERT(field < CONST_APPEARANCE_FIELDS && group < CONST_APPEARANCE_GROUPS);
    ASSERT(profession < CONST_PROFESSION_COUNT);
    if (field == 7) return Field7ToFull(profession, group, local);
    u32 offset = 0;
    // Sex 0's counts set the offsets for both sexes, and the way back must use the same column.
    // With counts 6 and 4 before it, choice 2 of group 2 becomes 12.
    for (u32 g = 0; g < group; ++g) offset += kAppearanceCount[field][g][profession][0];
    return local + offset;
}

void ConstCharAppearanceFromFull(u32 field, u32 profession, u32 full, u32* local, u32* group) {
    ASSERT(field < CONST_APPEARANCE_FIELDS && profession < CONST_PROFESSION_COUNT);
    ASSERT(local && group);
    // Done before the split by field, so the limit holds for field 7 too.
    if (full >= CONST_APPEARANCE_FULL_LIMIT) full = 0;
    if (field == 7) {
        Field7FromFull(profession, full, local, group);
        return;
    }
    u32 g = 0;
    // An empty next group stops the walk, and the remainder stays in the current group even past
    // its count. With counts 6, 4 and 0, full 8 gives group 1, choice 2, and full 11 gives group
    // 1, choice 5.
    while (g + 1 < CONST_APPEARANCE_GROUPS && full >= kAppearanceCount[field][g][profession][0] &&
           kAppearanceCount[field][g + 1][profession][0] != 0) {
        full -= kAppearanceCount[field][g][profession][0];
        ++g;
    }
    *local = full;
    *group = g;
}

u32 ConstCharGetHairColorCount(u32 profession) {
    ASSERT(profession < CONST_PROFESSION_COUNT);
    return kHairColorCount[profession];
}

u32 ConstCharGetHairStyleCount(u32 profession, u32 sex) {
    ASSERT(profession < CONST_PROFESSION_COUNT && sex < 2);
    return kHairStyleCount[profession][sex];
}

u32 ConstCharGetSkinColorCount(u32 profession) {
    ASSERT(profession < CONST_PROFESSION_COUNT);
    return kSkinColorCount[profession];
}

u32 ConstWeekNumber(u32 minutes) {
    // A clock before the rotation's epoch would wrap to a huge week; it stays in week 0.
    return minutes < CONST_WEEK_EPOCH_MINUTES ? 0 : (minutes - CONST_WEEK_EPOCH_MINUTES) / kMinutesPerWeek;
}

u32 ConstWeeklyRotationAAt(u32 minutes) {
    return kRotationA[ConstWeekNumber(minutes) % 9];
}

u32 ConstWeeklyRotationBAt(u32 minutes) {
    return kRotationB[ConstWeekNumber(minutes) % 6];
}

// Reads the clock on each call. To get both lists for one and the same week, pass a single minute
// value to the two At functions.
u32 ConstWeeklyRotationA() {
    return ConstWeeklyRotationAAt(TimeGetMinutes());
}

u32 ConstWeeklyRotationB() {
    return ConstWeeklyRotationBAt(TimeGetMinutes());
}
