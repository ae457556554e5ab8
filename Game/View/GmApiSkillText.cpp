// A skill's description for the shell, over the whole rank range of its kind of skill.
#include "Game/GmSkText.h"
#include "Game/View/GmApi.h"
#include "Text/ConstSkill.h"

// The record's title byte (offset 42) reads '0' exactly when the skill has no title: such skills
// reach rank 12 from their attribute, title skills rank 15.
const char16_t* GmApiSkillText(u32 skillId, u32 concise) {
    const ConstSkill* skill = ConstSkillGet(skillId);
    const u32 last = skill->title == CONST_TITLE_NONE ? GM_SKILL_TEXT_RANK_ATTRIBUTE : GM_SKILL_TEXT_RANK_TITLE;
    return GmSkDescribeSkillRange(skillId, 0, last, concise != 0);
}
