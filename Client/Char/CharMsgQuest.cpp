// The quest log, the completed-quest bits, the quest-like entries and the reward notices; what
// breaks a rule of the message is refused before anything changes.
#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"
#include "Net/Msg/MsgApi.h"

namespace {

constexpr u32 NO_MAP = 877;
// Lengths in UTF-16 units, two to a message word: a short text spans 4 words and a long one 64.
constexpr u32 SHORT_TEXT = 8, LONG_TEXT = 128;

i32 Refuse(u32 code, const char* rule) { return MsgRefuse(code, rule); }

// The map is a separate argument because some messages send 0 in its place while the quest keeps
// its own mapId.
CharCliQuestMsg QuestMsg(const CharCliQuest& q, u32 map) {
    return {q.id, q.markerX, q.markerY, q.markerPlane, 0, map, q.flags};
}

void Broadcast(u32 ui, const CharCliQuest& q, u32 map) {
    const CharCliQuestMsg m = QuestMsg(q, map);
    CharBroadcast(ui, uptr(&m));
}

// Marker fields {x, y, plane, map} start at word `at`.
void SetMarker(CharCliQuest& q, const MsgFields& f, u32 at) {
    q.markerX = f.Float(at);
    q.markerY = f.Float(at + 1);
    q.markerPlane = f[at + 2];
    q.markerWord = 0;
    q.mapId = f[at + 3];
}

// The three short texts from word `at`, then the value.
void SetTexts(CharCliQuest& q, const MsgFields& f, u32 at) {
    // One buffer serves all three texts, so each is stored before the next is read. With `at` 7
    // the texts start at words 7, 11 and 15, and the value is word 19.
    char16_t text[SHORT_TEXT];
    CharSetCoded(q.name, CharCodedField(f, at, SHORT_TEXT, text));
    CharSetCoded(q.description, CharCodedField(f, at + SHORT_TEXT / 2, SHORT_TEXT, text));
    CharSetCoded(q.third, CharCodedField(f, at + SHORT_TEXT, SHORT_TEXT, text));
    q.value = f[at + 3 * SHORT_TEXT / 2];
}

// The entry of `id`, inserted (with `flags`) when absent.
CharCliQuest& FindOrInsert(CharCliContext* c, u32 id, u32 flags) {
    const u32 at = CharLowerBound(c->m_quests, id);
    // A quest already in the log keeps its flags; the argument counts only for a new entry. The
    // reference holds until the list next changes.
    if (at < c->m_quests.Count() && c->m_quests[at].id == id) return c->m_quests[at];
    CharCliQuest& q = CharInsertAt(c->m_quests, at);
    q.id = id;
    q.flags = flags;
    return q;
}

void RemoveQuest(CharCliContext* c, u32 id) {
    const u32 at = CharLowerBound(c->m_quests, id);
    if (at < c->m_quests.Count() && c->m_quests[at].id == id) c->m_quests.RemoveAt(at);
    // The active quest must not outlive its entry. This and the broadcast below run even when the
    // id was not in the log.
    if (c->m_activeQuest == id) c->m_activeQuest = 0;
    const u32 arg[1] = {id};
    CharBroadcast(UI_MSG_QUEST_REMOVED, uptr(arg));
}

void BroadcastReward(u32 ui, u32 a, u32 b, u32 c, bool present, u32 f1 = 0, u32 f2 = 0) {
    // The entry stores c ahead of b, so the argument order is not the order in the message.
    const CharCliRewardEntry entry{4, a, c, b};
    // Without a reward the count is 0 and the pointer null. Only the low two bits of f1 and f2 are
    // sent, f2 first: 7 becomes 3.
    const CharCliRewardMsg m{0, present ? 1u : 0u, present ? &entry : nullptr, f2 & 3, f1 & 3};
    CharBroadcast(ui, uptr(&m));
}

}  // namespace

i32 CharMsgOnQuest(const MsgRecvEntry*, void*, const void* message) {
    const MsgFields f(message);
    const u32 code = f[0];
    CharCliContext* c = CharCliGetContext();
    const u32 id = f[1];
    switch (code) {
        case 73: {
            // Words 2 to 5 hold the marker, word 6 the flags, and the texts start at word 7.
            CharCliQuest& q = FindOrInsert(c, id, f[6]);
            SetTexts(q, f, 7);
            SetMarker(q, f, 2);
            c->m_activeQuest = id;
            CharCliQuestMsg m = QuestMsg(q, q.mapId);
            // The broadcast carries the flags of the message, which can differ from the stored
            // ones when the quest was already in the log.
            m.flags = f[6];
            CharBroadcast(UI_MSG_QUEST_UPDATED, uptr(&m));
            return 1;
        }
        case 74:
            // The id is used as a bit index below, so it is bounded first.
            if (id >= CHAR_INDEX_LIMIT) return Refuse(code, "quest id above the cap");
            BitArraySetBit(&c->m_questsDone, id, true);
            RemoveQuest(c, id);
            return 1;
        case 75: {
            u32 words[64];
            const u32 n = f.Array(1, 64, words);
            // The words replace the whole set: a bit set earlier by message 74 stays only if they
            // contain it.
            c->m_questsDone.Clear();
            c->m_questsDone.Append(words, n);
            return 1;
        }
        case 76: {
            CharCliQuest* q = CharFind(c->m_quests, id);
            if (!q) return Refuse(code, "quest not in the log");
            char16_t text[LONG_TEXT];
            // Bit 0 records that the details have arrived; message 84 does nothing without it.
            q->flags |= 1;
            CharSetCoded(q->text4, CharCodedField(f, 2, LONG_TEXT, text));
            // The second text starts at word 66, after the 64 words of the first.
            CharSetCoded(q->text5, CharCodedField(f, 2 + LONG_TEXT / 2, LONG_TEXT, text));
            Broadcast(UI_MSG_QUEST_DETAILS, *q, 0);
            return 1;
        }
        case 77:
        case 81:
        case 83: {
            CharCliQuest* q = CharFind(c->m_quests, id);
            if (!q) return Refuse(code, "quest not in the log");
            // All three codes store the marker; they differ only in what follows.
            SetMarker(*q, f, 2);
            if (code == 77) {
                q->flags |= 2;
                Broadcast(UI_MSG_QUEST_MARKER_SET, *q, q->mapId);
            } else if (code == 83) {
                c->m_activeQuest = id;
                // Making the quest active comes with its new marker, so one broadcast covers both.
                Broadcast(UI_MSG_QUEST_ACTIVE, *q, q->mapId);
            } else if (c->m_activeQuest == id) {
                // Message 81 updates the stored marker of any listed quest, but announces it only
                // for the active one.
                Broadcast(UI_MSG_QUEST_MARKER, *q, q->mapId);
            }
            return 1;
        }
        case 78:
            BroadcastReward(UI_MSG_QUEST_REWARD, f[1], f[2], f[3], f[1] || f[2] || f[3]);
            return 1;
        case 80: {
            // Bit 0 is left to message 76, which brings the detail texts along.
            if (f[2] & 1) return Refuse(code, "details flag set");
            CharCliQuest& q = FindOrInsert(c, id, f[2]);
            // Also overwrites the flags of a quest already listed, so its details bit is cleared
            // until message 76 comes again.
            q.flags = f[2];
            SetTexts(q, f, 3);
            // This message has no marker words, so infinite coordinates and NO_MAP replace any
            // earlier marker.
            q.markerX = q.markerY = CHAR_INF;
            q.markerPlane = q.markerWord = 0;
            q.mapId = NO_MAP;
            Broadcast(UI_MSG_QUEST_UPDATED, q, NO_MAP);
            return 1;
        }
        case 82:
            RemoveQuest(c, id);
            return 1;
        case 84: {
            CharCliQuest* q = CharFind(c->m_quests, id);
            if (!q) return Refuse(code, "quest not in the log");
            // Without details there is no text to update, so the message is accepted and dropped.
            // Otherwise only the second long text changes.
            if (!(q->flags & 1)) return 1;
            char16_t text[LONG_TEXT];
            CharSetCoded(q->text5, CharCodedField(f, 2, LONG_TEXT, text));
            Broadcast(UI_MSG_QUEST_DETAILS, *q, 0);
            return 1;
        }
        case 108:
            BroadcastReward(UI_MSG_REWARD_SHOWN, f[1], f[2], f[3], f[1] || f[2] || f[3]);
            return 1;
        case 151:
            // The reward starts at word 3 here; words 1 and 2 are the values masked to two bits.
            BroadcastReward(UI_MSG_LOCATION_REWARD, f[3], f[4], f[5], f[3] || f[5], f[1], f[2]);
            return 1;
        case 188: {
            const u32 at = CharLowerBound(c->m_textRecords, id);
            // A known id is left as it is; its text changes through message 190.
            if (at < c->m_textRecords.Count() && c->m_textRecords[at].id == id) return 1;
            char16_t text[LONG_TEXT];
            CharCliTextRecord& r = CharInsertAt(c->m_textRecords, at);
            r.id = id;
            r.flags = f[2];
            CharSetCoded(r.text, CharCodedField(f, 3, LONG_TEXT, text));
            // The text pointer refers to the record's own storage, or is null when no text was
            // stored.
            const CharCliQuestEntryMsg m{id, r.text.Present() ? r.text.Get() : nullptr, r.flags};
            CharBroadcast(UI_MSG_QUEST_ENTRY_ADDED, uptr(&m));
            return 1;
        }
        case 189:
        case 190: {
            CharCliTextRecord* r = CharFind(c->m_textRecords, id);
            // An unknown id is accepted and ignored here, while the quest updates above refuse
            // one.
            if (!r) return 1;
            if (code == 189) {
                r->flags |= 2;
            } else {
                char16_t text[LONG_TEXT];
                CharSetCoded(r->text, CharCodedField(f, 2, LONG_TEXT, text));
            }
            const u32 arg[1] = {id};
            CharBroadcast(code == 189 ? UI_MSG_QUEST_ENTRY_FLAGGED : UI_MSG_QUEST_ENTRY_TEXT, uptr(arg));
            return 1;
        }
        default:
            return 1;
    }
}
