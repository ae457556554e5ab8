// The single values of the character context: the player record, the stats and their counters, the
// visibility word, the own name and the stored words; what breaks a rule of the message is refused
// before anything changes.
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"
#include "Net/Msg/MsgApi.h"
#include "Text/TextApi.h"

namespace {

// Writes single values from messages into the character context and broadcasts UI messages for
// many of them. A stat has a current value, which deltas change, and a reported value, the last
// one announced. The first delta marks a sync as pending and gets StatRefresh queued, which later
// announces the stats whose two values differ. The full stat message sets both values at once and
// announces by itself. CharCodedField and CharSetCoded work as a pair: an invalid coded string
// becomes null, and null frees the stored text.
constexpr u32 STAT_COUNT = 15;
constexpr u32 CHAT_CHANNEL_STATS = 10;
constexpr u32 TEXT_STAT_TIER = 84410;

i32 Refuse(u32 code, const char* rule) { return MsgRefuse(code, rule); }

// Takes six consecutive fields. In message 49 they start at 17, behind the 32-unit name in fields
// 1 to 16; in message 51 there is no name and they start at 1.
void SetInfoValues(CharCliInfo* info, const MsgFields& f, u32 first) {
    for (u32 i = 0; i < 6; ++i) info->values[i] = f[first + i];
}

// Values up to 10 give 5, 11 to 15 give 10, and 16 or more give 15.
u32 StatTier(u32 value) { return value >= 16 ? 15 : value <= 10 ? 5 : 10; }

void StatRefresh(void*) {
    CharCliContext* c = CharCliGetContext();
    // A reset between the queueing and this call cleared the mark: the stats were zeroed with it.
    if (!c || c->m_statSyncPending != 1) return;
    // Cleared before the broadcasts, so that a delta arriving while they run queues a refresh of
    // its own.
    c->m_statSyncPending = 0;
    for (u32 i = 0; i < STAT_COUNT; ++i) {
        CharCliStat& s = c->m_stats[i];
        if (s.current == s.reported) continue;
        // Deltas since the last refresh collapse into one announcement, and those that cancel out,
        // such as +3 and -3, give none.
        s.reported = s.current;
        CharBroadcast(UI_MSG_STAT_CHANGED, i);
        // Only stat 9 goes on to post a chat line, with its value and tier: a value of 12 posts 12
        // and 10.
        if (i != 9) continue;
        if (void (*post)(u32, const TextWord*) = CharGetServices()->CommCliPostText)
            post(CHAT_CHANNEL_STATS,
                 TextMakeArgs(TEXT_STAT_TIER, TEXT_ARG_NUM1, s.current, TEXT_ARG_NUM2, StatTier(s.current), TEXT_ARG_END));
    }
}

// A loss arrives as a wrapped unsigned number: 0xFFFFFFFE lowers the stat by 2. The signed test
// below keeps such a delta from being shown as a gain.
void OnStatDelta(CharCliContext* c, u32 stat, u32 delta) {
    c->m_stats[stat].current += delta;
    if (c->m_controlled && i32(delta) >= 0) {
        const CharServices* s = CharGetServices();
        const u32 agent = c->m_controlled->agentId;
        if (stat == 0) {
            if (s->AvCharShowGain) s->AvCharShowGain(agent, delta);
        } else {
            // The position in this table is the kind passed on, so stat 11 is shown as kind 2.
            // Messages 235 to 238 use the same order.
            static constexpr u32 kStats[4] = {1, 3, 11, 5};
            for (u32 kind = 0; kind < 4; ++kind)
                if (kStats[kind] == stat && s->AvCharShowGainKind) s->AvCharShowGainKind(agent, kind, delta);
        }
    }
    // With a refresh already pending, the delta only adds to current and the refresh picks up the
    // sum. The mark must be set before the lines below, since StatRefresh returns at once without
    // it, and it runs directly when there is no queue service.
    if (c->m_statSyncPending) return;
    c->m_statSyncPending = 1;
    if (void (*queue)(void (*)(void*), void*) = CharGetServices()->AvQueueCallback)
        queue(&StatRefresh, nullptr);
    else
        StatRefresh(nullptr);
}

}  // namespace

// Windows decode these strings, so an invalid one is kept as absent.
const char16_t* CharCodedField(const MsgFields& f, u32 index, u32 units, char16_t* out) {
    // The result points into the caller's buffer, which has to outlive every use of it.
    f.Text(index, units, out);
    if (TextIsValidBounded(out, units)) return out;
    LogPrintA(2, "Invalid coded string received from server");
    return nullptr;
}

void CharSetCoded(CharText& text, const char16_t* coded) {
    if (coded)
        text.Set(coded);
    else
        text.Free();
}

i32 CharMsgOnState(const MsgRecvEntry*, void*, const void* message) {
    const MsgFields f(message);
    const u32 code = f[0];
    CharCliContext* c = CharCliGetContext();
    switch (code) {
        case 49: {
            // Message 49 has to come before 50 and 51, which need the record. A second one is
            // refused, as the new record would overwrite the only pointer to the old.
            if (c->m_charInfo) return Refuse(code, "player record exists already");
            char16_t name[32];
            f.Text(1, 32, name);
            c->m_charInfo = new CharCliInfo;
            c->m_charInfo->name.Set(name);
            SetInfoValues(c->m_charInfo, f, 17);
            CharBroadcast(UI_MSG_PLAYER_RECORD_CREATED, uptr(c->m_charInfo));
            return 1;
        }
        case 50: {
            if (!c->m_charInfo) return Refuse(code, "no player record");
            char16_t name[32];
            f.Text(1, 32, name);
            c->m_charInfo->name.Set(name);
            CharBroadcast(UI_MSG_PLAYER_RECORD_NAME, uptr(c->m_charInfo));
            return 1;
        }
        case 51:
            if (!c->m_charInfo) return Refuse(code, "no player record");
            SetInfoValues(c->m_charInfo, f, 1);
            CharBroadcast(UI_MSG_PLAYER_RECORD_VALUES, uptr(c->m_charInfo));
            return 1;
        case 52: {
            char16_t text[64];
            CharBroadcast(UI_MSG_ANNOUNCEMENT, uptr(CharCodedField(f, 1, 64, text)));
            return 1;
        }
        case 91:
            c->m_flags = f[1];
            return 1;
        case 112: {
            c->m_partyValue = f[1];
            const u32 arg[1] = {f[1]};
            CharBroadcast(UI_MSG_PARTY_VALUE, uptr(arg));
            return 1;
        }
        case 124:
            c->m_gameFrameValue = f[1];
            return 1;
        case 125:
            c->m_value125 = f[1];
            return 1;
        case 172:
            c->m_textList.Free();
            c->m_textRecords.Free();
            c->m_lastPos = CharNoPosition();
            CharBroadcast(UI_MSG_AGENT_INIT_REPORTING, 0);
            return 1;
        case 176: {
            char16_t name[32];
            CharSetCoded(c->m_charName, CharCodedField(f, 1, 32, name));
            return 1;
        }
        case 185: {
            const u32 arg[3] = {0, 0, 1};
            CharBroadcast(UI_MSG_ACCOUNT_TIMER_WARNING, uptr(arg));
            return 1;
        }
        case 234:
            for (u32 i = 0; i < STAT_COUNT; ++i) {
                CharCliStat& s = c->m_stats[i];
                const u32 old = s.reported;
                s.current = s.reported = f[1 + i];
                // A first fill from zero is silent: 0 to 30 sends nothing, while 30 to 40 and 30
                // to 0 are both announced.
                if (old != 0 && old != s.reported) CharBroadcast(UI_MSG_STAT_CHANGED, i);
            }
            return 1;
        case 235:
        case 236:
        case 237:
        case 238: {
            static constexpr u32 kMsg[4] = {UI_MSG_STAT_COUNTER_1, UI_MSG_STAT_COUNTER_3, UI_MSG_STAT_COUNTER_11,
                                            UI_MSG_STAT_COUNTER_5};
            c->m_factionCounters[code - 235] = f[1];
            CharBroadcast(kMsg[code - 235], 0);
            return 1;
        }
        case 239:
            if (f[1] >= STAT_COUNT) return Refuse(code, "stat index above 14");
            OnStatDelta(c, f[1], f[2]);
            return 1;
        case 240: {
            // Field 2 selects the bits to clear and field 1 the bits to set afterwards: 0110 with
            // mask 0010 and value 0001 becomes 0101.
            c->m_visibility = f[1] | (c->m_visibility & ~f[2]);
            const u32 arg[2] = {f[2], c->m_visibility};
            CharBroadcast(UI_MSG_VISIBILITY_FLAGS, uptr(arg));
            return 1;
        }
        case 243:
            c->m_controlledGroup = f[1];
            return 1;
        case 253: {
            c->m_effectWords[0] = f[1];
            c->m_effectWords[1] = f[2];
            CharBroadcast(UI_MSG_EFFECT_VALUES, uptr(c->m_effectWords));
            return 1;
        }
        default:
            return 1;
    }
}
