// The remaining character messages: the agent values list, the weapon-bar texts, the score words
// handed to the score series, the server-stored preference data, a party value and plain notices.
#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"
#include "Net/Msg/MsgApi.h"
#include "Os/PrApi.h"

namespace {

// Handlers return this result directly, so a refusal ends the message at that point; the other
// paths return 1.
i32 Refuse(u32 code, const char* rule) { return MsgRefuse(code, rule); }

void Broadcast(u32 code, std::initializer_list<u32> words) {
    // Holds at most six words, which the widest caller, message 71, fills exactly. Shorter lists
    // leave zeros behind them.
    u32 arg[6] = {};
    u32 n = 0;
    for (u32 w : words) arg[n++] = w;
    // The address is that of a local array, so it is good only until this function returns.
    CharBroadcast(code, uptr(arg));
}

}  // namespace

i32 CharMsgOnOther(const MsgRecvEntry*, void*, const void* message) {
    const MsgFields f(message);
    const u32 code = f[0];
    CharCliContext* c = CharCliGetContext();
    switch (code) {
        case 53:
            // The service may be unset; the message then counts as handled and its two words are
            // dropped.
            if (void (*set)(u32, u32) = CharGetServices()->PartyCliSetCallValue) set(f[1], f[2]);
            return 1;
        case 69:
            Broadcast(UI_MSG_PAIR_69, {f[1], f[2]});
            return 1;
        case 70:
            Broadcast(UI_MSG_AGENT_PAIR, {f[1], f[2], f[3]});
            return 1;
        case 71:
            Broadcast(UI_MSG_POINT_PAIR, {f[1], f[2], f[3], f[4], f[5], 0});
            return 1;
        case 107: {
            // Word 2 goes first and word 1 is scaled to a fifth: 7 is sent as 1.4.
            const CharCliScaledValueMsg msg{f[2], f32(f[1]) * 0.2f};
            CharBroadcast(UI_MSG_SCALED_VALUE, uptr(&msg));
            return 1;
        }
        case 148: {
            const u32 agent = f[1], value = f[2];
            // Tested before anything is written, since an accepted message adds one entry.
            if (c->m_agentValues.Count() >= CHAR_BUFFER_LIMIT) return Refuse(code, "agent values above their cap");
            for (CharCliAgentValue& v : c->m_agentValues)
                if (v.agentId == agent) v.value = value;
            c->m_agentValues.Push({agent, value});
            Broadcast(UI_MSG_AGENT_VALUE_LISTED, {agent, value});
            return 1;
        }
        case 182: {
            // An empty record is handed as no bytes at all.
            const u32 count = f[1];
            // The data starts at byte 8, after the two 4-byte words for code and count.
            PrLoadCharacterData(count, count ? static_cast<const u8*>(message) + 8 : nullptr);
            return 1;
        }
        case 186: {
            if (c->m_textList.Count() >= CHAR_BUFFER_LIMIT) return Refuse(code, "text list above its cap");
            char16_t text[128];
            f.Text(1, 128, text);
            CharCliValueText& entry = c->m_textList.Add();
            // The 128 UTF-16 units fill 64 words, 1 to 64, so the value sits in word 65.
            entry.value = f[65];
            CharSetCoded(entry.text, CharGateCoded(text));
            const CharCliTextListMsg msg{entry.text.Get(), entry.value};
            CharBroadcast(UI_MSG_TEXT_LIST_ADDED, uptr(&msg));
            return 1;
        }
        case 187:
            c->m_textList.Free();
            CharBroadcast(UI_MSG_TEXT_LIST_CLEARED, 0);
            return 1;
        case 192: {
            u32 words[64];
            const u32 n = f.Array(1, 64, words);
            // Score words gather here over several messages until 194 or 195 hands them on: 64
            // words and then 10 make one run of 74, in arrival order.
            if (c->m_scoreArgs.Count() + n > CHAR_BUFFER_LIMIT) return Refuse(code, "score words above their cap");
            c->m_scoreArgs.Append(words, n);
            return 1;
        }
        case 194:
            if (!CharCliScoresReplace(f[1], f[2], c->m_scoreArgs.Count(), c->m_scoreArgs.Data()))
                return Refuse(code, "score words that the series refuse");
            CharBroadcast(UI_MSG_SCORE_LIST, 0);
            // Emptied once the series has taken the words, so the next batch starts from nothing.
            c->m_scoreArgs.Free();
            return 1;
        case 195:
            if (!CharCliScoresAppend(f[1], f[2], c->m_scoreArgs.Count(), c->m_scoreArgs.Data()))
                return Refuse(code, "score words that the series refuse");
            c->m_scoreArgs.Clear();
            // Read after the append, so the count sent includes the new samples.
            Broadcast(UI_MSG_SCORE_VALUE, {c->m_scores.sampleCount});
            return 1;
        default:
            return 1;
    }
}
