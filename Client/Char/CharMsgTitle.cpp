// Titles, title tiers, the progress bit sets and the location bits; what breaks a rule of the
// message is refused before anything changes.
#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"
#include "Net/Msg/MsgApi.h"

namespace {

// Keeps title tiers, titles, five progress bit sets and the location bits in the character
// context. Bit sets are either replaced whole from a counted array or changed bit by bit, while
// the two title tables grow to the index a message names. A title has to be filled by message 247
// before 246 can change its single value. Changes to tiers and a full replacement of the location
// bits are stored without a broadcast.
constexpr u32 NAME_UNITS = 8;
constexpr u32 SET_ROOM = 32;

i32 Refuse(u32 code, const char* rule) { return MsgRefuse(code, rule); }

// The set becomes the array whose count word is at `at`.
void Replace(BitArray& bits, const MsgFields& f, u32 at) {
    u32 words[SET_ROOM];
    const u32 n = f.Array(at, SET_ROOM, words);
    bits.Clear();
    bits.Append(words, n);
}

}  // namespace

i32 CharMsgOnTitle(const MsgRecvEntry*, void*, const void* message) {
    const MsgFields f(message);
    const u32 code = f[0];
    CharCliContext* c = CharCliGetContext();
    switch (code) {
        case 149:
            // Each set takes 33 fields, a count and room for 32 words, so the five start at fields
            // 1, 34, 67, 100 and 133.
            for (u32 i = 0; i < 5; ++i) Replace(c->m_progressSets[i], f, 1 + i * (SET_ROOM + 1));
            CharBroadcast(UI_MSG_PROGRESS_SETS, 0);
            return 1;
        case 150: {
            const u32 item = f[1], flags = f[2];
            // Flag 4 picks sets 2 and 3 in place of 0 and 1; flags 1 and 2 then set or clear the
            // item in each of the two. Flags 5 sets it in set 2 and clears it in set 3.
            BitArray* pair = c->m_progressSets + ((flags & 4) ? 2 : 0);
            BitArraySetBit(&pair[0], item, flags & 1);
            BitArraySetBit(&pair[1], item, flags & 2);
            CharBroadcast(UI_MSG_PROGRESS_SETS, 0);
            return 1;
        }
        case 154: {
            BitArraySetBit(&c->m_progressSets[4], f[1], true);
            const u32 arg[2] = {f[1], f[2]};
            CharBroadcast(UI_MSG_PROGRESS_ITEM, uptr(arg));
            return 1;
        }
        case 244: {
            if (f[1] >= CHAR_INDEX_LIMIT) return Refuse(code, "tier index above the cap");
            // Index 6 on an empty table makes seven entries, the earlier ones waiting for their
            // own messages.
            if (c->m_titleTiers.Count() <= f[1]) c->m_titleTiers.SetCount(f[1] + 1);
            CharCliTitleTier& t = c->m_titleTiers[f[1]];
            t.flags = f[2];
            t.rank = f[3];
            char16_t name[NAME_UNITS];
            CharSetCoded(t.name, CharCodedField(f, 4, NAME_UNITS, name));
            return 1;
        }
        case 246: {
            const u32 title = f[1];
            if (title >= c->m_titles.Count()) return 1;
            CharCliTitle& t = c->m_titles[title];
            // A title without a description is left alone, and the message still counts as
            // accepted.
            if (!t.description.Present() || !t.description.Get()[0]) return 1;
            t.data[1] = f[2];
            CharBroadcast(UI_MSG_TITLE_CHANGED, title);
            return 1;
        }
        case 247: {
            const u32 title = f[1];
            if (title >= CHAR_INDEX_LIMIT) return Refuse(code, "title index above the cap");
            if (c->m_titles.Count() <= title) c->m_titles.SetCount(title + 1);
            CharCliTitle& t = c->m_titles[title];
            for (u32 i = 0; i < 8; ++i) t.data[i] = f[2 + i];
            char16_t text[NAME_UNITS];
            CharSetCoded(t.name, CharCodedField(f, 10, NAME_UNITS, text));
            // The name's 8 units take fields 10 to 13, so the description starts at 14.
            CharSetCoded(t.description, CharCodedField(f, 10 + NAME_UNITS / 2, NAME_UNITS, text));
            CharBroadcast(UI_MSG_TITLE_CHANGED, title);
            return 1;
        }
        case 251:
            Replace(c->m_locationBits, f, 1);
            return 1;
        case 252: {
            BitArraySetBit(&c->m_locationBits, f[1], true);
            // The message refers to this entry by address, so both stay in scope until the
            // broadcast returns.
            const CharCliRewardEntry entry{4, f[2], 0, f[3]};
            const CharCliRewardMsg m{0, 1, &entry, 0, 0};
            CharBroadcast(UI_MSG_PROGRESS_REWARD, uptr(&m));
            return 1;
        }
        default:
            return 1;
    }
}
