// Least form of the skill picture choice, from the skill table and the account's home territory.
#include "Base/rtl/EdError.h"
#include "Net/Session/GcApi.h"
#include "Text/ConstSkill.h"
#include "Ui/UiApi.h"

namespace {
// These two territories show the skills' alternate pictures.
constexpr i32 ALT_TERRITORY_A = 5, ALT_TERRITORY_B = 6;
}  // namespace

u32 UiGetSkillImageFile(u32 skill) {
    const ConstSkill* record = ConstSkillFind(skill);
    ASSERT_MSG(record, "Ui: the picture of an unknown skill");
    const i32 territory = GcGetHomeTerritory();
    if ((territory == ALT_TERRITORY_A || territory == ALT_TERRITORY_B) && record->iconFileIdAlt)
        return record->iconFileIdAlt;
    return record->iconFileId;
}
