// The attribute, buff, profession, morale, hero and pet messages, and the removal of an agent from
// every per-agent container (the groups, looks and agent set leave with message 62 instead): each unpacks its fields and calls its container; what breaks a rule of
// the message is refused before anything changes.
#include "Client/Char/CharCliInternal.h"
#include "Net/Msg/MsgApi.h"

namespace {

// Lets a handler end with a refusal in one expression: 1 means the message was taken, and a
// refusal passes on what MsgRefuse returns.
i32 Refuse(u32 code, const char* rule) {
    return MsgRefuse(code, rule);
}

// In 16-bit units, so a name field covers 64 bytes, or 16 words of the message.
constexpr u32 NAME_UNITS = 32;

void RemoveAgent(u32 agent) {
    CharCliAttribSetRemove(agent);
    BuffAgentRemove(agent);
    HeroAgentGone(agent);
    PetAgentGone(agent);
    CharCliProfessionRemove(agent);
    CharCliSkillbarRemove(agent);
    // Only the first pair goes, and the rest keep their order.
    Array<CharCliAgentValue>& values = CharCliGetContext()->m_agentValues;
    for (u32 i = 0; i < values.Count(); ++i) {
        if (values[i].agentId != agent) continue;
        values.RemoveAt(i);
        break;
    }
}

// Serves both hero data messages. The short one, 115, stops at word 8, so look, parts, dyes and
// name go on as zeros; only 116 has the words from 9 up read.
i32 OnHeroData(const MsgFields& f, bool full) {
    u32 parts[5] = {}, dyes[5] = {};
    char16_t name[NAME_UNITS] = {};
    u32 look = 0;
    if (full) {
        look = f[9];
        // Parts are words 10 to 14 and dyes 15 to 19, two separate runs and not pairs, which
        // leaves the name to start at word 20.
        for (u32 i = 0; i < 5; ++i) {
            parts[i] = f[10 + i];
            dyes[i] = f[15 + i];
        }
        f.Text(20, NAME_UNITS, name);
    }
    HeroDataAdd(f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], look, parts, dyes, name);
    return 1;
}

}  // namespace

// Field 0 is the code and the message's own fields start at 1. Containers that can fail report it
// through their result, which becomes a refusal here; the other calls count as taken.
i32 CharMsgOnContainer(const MsgRecvEntry*, void*, const void* message) {
    const MsgFields f(message);
    const u32 code = f[0];
    switch (code) {
        case 55:
            return CharCliAttribChangeDone(f[1], f[2])
                       ? 1
                       : Refuse(code, "change id not the oldest pending change");
        case 56:
            return CharCliAttribSetCreate(f[1], f[2], f[3])
                       ? 1
                       : Refuse(code, "attributes of the agent exist already");
        case 57:
            return CharCliAttribSetUnspent(f[1], f[2]) ? 1 : Refuse(code, "no attributes for the agent");
        case 58:
            return CharCliAttribSetTotal(f[1], f[2]) ? 1 : Refuse(code, "no attributes for the agent");
        case 59: {
            u32 words[48];
            // One array carries three columns end to end, not interleaved. Seven words give n = 2:
            // the columns are words 0-1, 2-3 and 4-5, and the seventh is ignored.
            const u32 n = f.Array(2, 48, words) / 3;  // a remainder is dropped
            return CharCliAttribSetAll(f[1], n, words, words + n, words + 2 * n)
                       ? 1
                       : Refuse(code, "no attributes for the agent, or an attribute id above 50");
        }
        case 60:
            return CharCliAttribSetOne(f[1], f[2], f[3], f[4])
                       ? 1
                       : Refuse(code, "no attributes for the agent, or an attribute id above 50");
        case 63:
            BuffSourceAdd(f[1], f[2], f[3], f[4], f[5]);
            return 1;
        case 64:
            BuffSourceRemove(f[1], f[2]);
            return 1;
        case 65:
            BuffTargetAdd(f[1], f[2], f[3], f[4], f[5]);
            return 1;
        case 66:
            BuffTargetAddTimed(f[1], f[2], f[3], f[4], f[5]);
            return 1;
        case 67:
            return BuffTargetExtendTimed(f[1], f[2], f[3], f[4])
                       ? 1
                       : Refuse(code, "the buff is a maintained one");
        case 68:
            BuffTargetRemove(f[1], f[2]);
            return 1;
        case 98:
            // The hero and the pet containers both get the same fields, with no test here of which
            // one the agent belongs to. Message 99 works the same way.
            HeroSetAiMode(f[1], f[2]);
            PetSetAiMode(f[1], f[2]);
            return 1;
        case 99:
            HeroSetTarget(f[1], f[2]);
            PetSetTarget(f[1], f[2]);
            return 1;
        case 102:
            // Words 2 and 3 hold float bits and must be read with Float; word 4, the plane, is a
            // plain integer.
            CommandMoveToPoint(f[1], AgPosition{f.Float(2), f.Float(3), f[4], 0});
            return 1;
        case 114:
            return HeroActivate(f[1], f[2], f[3], f[4]) ? 1 : Refuse(code, "hero not in the hero pool");
        case 115:
        case 116:
            return OnHeroData(f, code == 116);
        case 117:
            HeroDeactivate(f[1]);
            return 1;
        case 118:
            HeroDisable(f[1]);
            return 1;
        case 119:
            HeroEnable(f[1]);
            return 1;
        case 121:
            HeroSetValueD(f[1], f[2]);
            return 1;
        case 157:
            CharCliMoraleSet(f[1], f[2]);
            return 1;
        case 179: {
            char16_t name[NAME_UNITS];
            f.Text(3, NAME_UNITS, name);
            // The name fills words 3 to 18, so the next field is word 19. Changing NAME_UNITS
            // would break this step.
            PetAdd(f[1], f[2], name, f[19], f[20], f[21]);
            return 1;
        }
        case 180:
            PetRemove(f[1]);
            return 1;
        case 181: {
            char16_t name[NAME_UNITS];
            f.Text(2, NAME_UNITS, name);
            PetRename(f[1], name);
            return 1;
        }
        case 183:
            OnProfessionSecondaryBits(f[1], f[2]);
            return 1;
        case 184:
            // The last field is reduced to 0 or 1, so any non-zero word counts as set. The
            // professions are stored before the attribute list is refreshed.
            CharCliProfessionSet(f[1], f[2], f[3], f[4] ? 1 : 0);
            // Agents without attributes (most of them) only take the professions.
            CharCliAttribRefreshList(f[1]);
            return 1;
        case 249:
            RemoveAgent(f[1]);
            return 1;
        default:
            // A code without a case is taken without changing anything, not refused.
            return 1;
    }
}
