// Skill texts that the windows and the in-game helpers share.
#pragma once
#include "Base/rtl/Types.h"

// A skill's description with its values between two ranks, concise or full, as a coded string.
const char16_t* GmSkDescribeSkillRange(u32 skillId, u32 rankA, u32 rankB, bool concise);
