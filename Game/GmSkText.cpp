// The skill helpers' description, so far only its body: the text with its three value texts between
// the two ranks; no highlight, type or attribute line yet.
#include "Game/GmSkText.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"

namespace {
const TextWord* ValueText(u32 rankA, u32 rankB, u32 low, u32 high) {
    const u32 a = ConstSkillScaleValue(rankA, i32(low), i32(high));
    const u32 b = ConstSkillScaleValue(rankB, i32(low), i32(high));
    return a == b ? TextMakeArgs(4, TEXT_ARG_NUM1, b, TEXT_ARG_END)
                  : TextMakeArgs(859, TEXT_ARG_NUM1, a, TEXT_ARG_NUM2, b, TEXT_ARG_END);
}
}  // namespace

const char16_t* GmSkDescribeSkillRange(u32 skillId, u32 rankA, u32 rankB, bool concise) {
    const ConstSkill* s = ConstSkillGet(skillId);
    return TextMakeArgs(concise ? s->conciseTextId : s->descTextId, TEXT_ARG_CODED1,
                        ValueText(rankA, rankB, s->scale1At0, s->scale1At15), TEXT_ARG_CODED2,
                        ValueText(rankA, rankB, s->scale2At0, s->scale2At15), TEXT_ARG_CODED3,
                        ValueText(rankA, rankB, s->scale3At0, s->scale3At15), TEXT_ARG_END);
}
