// Helpers shared by the queue and sound tests: own sound events for a test model, and a skill of the
// real skill table to cast.
#pragma once
#include <algorithm>
#include <vector>

#include "Base/rtl/Types.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlRecord.h"
#include "Text/ConstSkill.h"

// The broadcast the windows hear when a cast starts.
inline constexpr u32 AV_TEST_MSG_SKILL_START = 0x10000027;

struct AvTestSound {
    u32 eventId;
    const char16_t* name;
};

// The animation record answers each event with its name (several names may share an event).
inline void AvTestGiveSounds(CModelAnim* anim, std::vector<AvTestSound> sounds) {
    std::stable_sort(sounds.begin(), sounds.end(),
                     [](const AvTestSound& a, const AvTestSound& b) { return a.eventId < b.eventId; });
    anim->soundNames.count = u32(sounds.size());
    anim->soundNames.names.clear();
    anim->sounds.clear();
    for (u32 i = 0; i < sounds.size(); ++i) {
        anim->soundNames.names.push_back(sounds[i].name);
        u8 row[MDL_SOUND_TABLE_BYTES] = {};
        LeWrite32(row, i);
        LeWrite32(row + 8, sounds[i].eventId);
        anim->sounds.insert(anim->sounds.end(), row, row + sizeof row);
    }
    anim->soundEventCount = 0;
    anim->soundTableCount = u32(sounds.size());
}

// The first plain targeted skill (no cast variant, not of the types with their own effects) of this
// activation time; 0 when the table has none.
inline u32 AvTestPlainSkill(float activation) {
    for (u32 id = 1; id < CONST_SKILL_COUNT; ++id) {
        const ConstSkill* s = ConstSkillGet(id);
        if (s->activation == activation && !(s->flags & 0x100) && s->type != 27 && s->type != 14) return id;
    }
    return 0;
}
