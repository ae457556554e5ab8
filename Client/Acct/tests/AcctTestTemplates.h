// Templates the account tests build.
#pragma once
#include "Client/Acct/AcctCliApi.h"

// A skill template with only its professions set.
inline AcctSkillTemplate SkillTemplate(u32 primary, u32 secondary = 0) {
    AcctSkillTemplate t{};
    t.primary = primary;
    t.secondary = secondary;
    return t;
}
