// The skill and skill-bar messages: each unpacks its fields and calls the skill-bar container;
// what breaks a rule of the message is refused before anything changes.
#include <cstring>

#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"
#include "Net/Msg/MsgApi.h"

namespace {

// Dispatches on the message code in field 0 and hands the remaining fields to the matching skill
// or skill-bar call. Where the call returns a success value, a failure goes through Refuse with
// the code and the broken rule; the other calls are answered with 1 whatever they do. A code
// without a case also returns 1, so it counts as accepted and changes nothing.
i32 Refuse(u32 code, const char* rule) { return MsgRefuse(code, rule); }

}  // namespace

i32 CharMsgOnSkill(const MsgRecvEntry*, void*, const void* message) {
    const MsgFields f(message);
    const u32 code = f[0];
    switch (code) {
        case 100:
            return CharCliSkillbarSetFlag(f[1], f[2], f[3]) ? 1 : Refuse(code, "slot above 7");
        case 101:
            CharCliSkillbarSetFlags(f[1], f[2]);
            return 1;
        case 104:
            CharCliSkillbarStartSlot(f[1], f[2], f[3]);
            return 1;
        case 105:
            CharCliSkillbarEndSlot(f[1]);
            return 1;
        case 208:
            CharCliSkillbarAddCharge(f[1], f[2]);
            return 1;
        case 209:
            CharCliSkillbarClearCharges(f[1]);
            return 1;
        case 210:
            return CharCliSkillbarSetCharge(f[1], f[2], f[3], f[4]) ? 1 : Refuse(code, "skill id 0");
        case 211:
            return CharCliSkillbarSpendCharge(f[1], f[2], f[3]) ? 1 : Refuse(code, "skill id 0");
        case 212:
        // Both codes carry one counted array at field 1 with room for 128 words; the code only
        // picks which set is replaced.
        case 220: {
            u32 words[128];
            const u32 n = f.Array(1, 128, words);
            if (code == 212)
                CharCliSkillSetReplace(n, words);
            else
                CharCliKnownSkillsReplace(n, words);
            return 1;
        }
        case 214:
            CharBroadcast(UI_MSG_SKILL_SIGNAL, 0);
            return 1;
        case 215:
            // The third field is the copy index of the old skill that is given up.
            return CharCliSkillReplaceCopy(f[1], f[2], f[3])
                       ? 1
                       : Refuse(code, "new skill equal to the old, already with copies, or copy index past the count");
        case 218:
            return CharCliSkillbarPlace(f[1], f[2], f[3], f[4]) ? 1 : Refuse(code, "slot above 7");
        case 219: {
            u32 skills[8], copies[8];
            // An array's count word stands before its elements, and the room is fixed. The skills
            // take fields 2 to 10 and the copies 11 to 19, so the last argument is field 20
            // however few elements are used.
            const u32 n = f.Array(2, 8, skills);
            const u32 k = f.Array(11, 8, copies);
            CharCliSkillbarLoadAll(f[1], n, skills, k, copies, f[20]);
            return 1;
        }
        case 221:
            return CharCliSkillAddCopies(f[1], f[2]) ? 1 : Refuse(code, "copy count 0 or above the limit");
        case 222:
            return CharCliSkillSetCopies(f[1], f[2]) ? 1 : Refuse(code, "copy count above the limit");
        case 223:
            CharCliSkillForget(f[1]);
            return 1;
        case 224:
            CharCliSkillPrefsSet(f[1], f[2]);
            return 1;
        case 227:
        case 228:
            // The code is not passed on, so the callee cannot tell 227 from 228.
            CharCliSkillbarAnswerPending(f[1], f[2], f[3]);
            return 1;
        case 229:
            CharCliSkillbarAddPending(f[1], f[2], f[3]);
            return 1;
        case 230:
            CharCliSkillbarRecharge(f[1], f[2], f[3], f[4]);
            return 1;
        case 231:
            CharCliSkillbarReady(f[1], f[2], f[3]);
            return 1;
        case 232:
            CharCliSkillbarDisable(f[1], f[2], f[3]);
            return 1;
        case 233: {
            const u32 bits = f[5];
            f32 seconds;
            // Field 5 holds the bits of a float, so they are copied and not converted: 0x3F800000
            // becomes 1.0f, where a cast would give 1065353216.0f.
            std::memcpy(&seconds, &bits, 4);
            CharCliSkillbarSetRecharge(f[1], f[2], f[3], f[4], seconds);
            return 1;
        }
        default:
            return 1;
    }
}
