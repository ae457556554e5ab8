// Texts the server addresses to the player, the accumulation buffers that carry long strings and
// word lists in pieces, and the vendor dialogs. What breaks a rule of the message is refused before
// anything changes; every closing message empties its buffer.
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"
#include "Net/Msg/MsgApi.h"
#include "Text/TextApi.h"

namespace {

// Collects strings and word lists that arrive in pieces, then turns them into UI broadcasts when a
// closing message comes. Codes 93 and 128 fill the chat and notice texts, which 94 to 97 and 129
// close; the two pending word lists are used by the list messages and by some vendor dialogs, and
// records gather for 152. Message 197 stores the agent and the new-dialog mark that later vendor
// dialogs carry. Broadcast records point into these buffers or into local arrays, so a buffer is
// emptied only after its broadcast.
constexpr u32 SHEET_APPEARANCE = 3;
constexpr u32 TEXT_SUFFIX_FEMALE = 10;
constexpr u32 TEXT_SUFFIX_MALE = 11;
constexpr u32 TIMED_RESERVED_FLAG = 0x10000000;
constexpr u32 VENDOR_SPLIT_KIND = 10;

i32 Refuse(u32 code, const char* rule) { return MsgRefuse(code, rule); }

// The words go to a local array first and are appended only if the total stays within the cap, so
// a refusal leaves the list as it was. The room is the fixed array size in the message and must
// not exceed the 64 words held here.
bool AppendWords(Array<u32>& list, const MsgFields& f, u32 countIndex, u32 room) {
    u32 words[64];
    const u32 n = f.Array(countIndex, room, words);
    if (list.Count() + n > CHAR_BUFFER_LIMIT) return false;
    list.Append(words, n);
    return true;
}

// A buffer holding nothing but a terminator counts as no text, just like an empty one.
// CharTextAppend keeps the terminator inside the array, so Data() can be read as a complete
// string.
const char16_t* BufferText(const Array<char16_t>& buffer) {
    return buffer.Count() && buffer[0] ? buffer.Data() : nullptr;
}

// Player numbers in a line become the players' names; a number without a valid name gives no text.
const TextWord* PlayerNameArg(u32 playerNumber) {
    // A number that needs more than 28 bits gives no text, without a lookup.
    if (playerNumber > 0x0FFFFFFF) return nullptr;
    const char16_t* name = CharCliGetPlayerName(playerNumber);
    return name && TextIsValid(name) ? name : nullptr;
}

const char16_t* ConvertPlayers(const char16_t* text) {
    // A null text stays null, so a chat line without buffered text is still sent, with no text in
    // it.
    return text ? TextConvertArgs(text, TEXT_ARG_ID1, TEXT_ARG_ID3, PlayerNameArg) : nullptr;
}

bool IsIgnored(const char16_t* name) {
    bool (*ignored)(const char16_t*) = CharGetServices()->FriendCliIsIgnored;
    // A missing name or an absent friend service means not ignored, so the line is shown.
    return name && ignored && ignored(name);
}

// The chat buffer's text when it may be shown: false (with the line) for one that does not parse.
bool ChatText(const CharCliContext* c, const char16_t** out) {
    *out = BufferText(c->m_chatText);
    // No text at all counts as showable and leaves a null in the output; only a text that is
    // present and fails to parse holds the line back.
    if (!*out || TextIsValid(*out)) return true;
    LogPrintA(2, "Invalid coded string received from server");
    return false;
}

// The speaker's sex as a suffix of the line, when the speaker is in the player table.
const char16_t* WithSexSuffix(const CharCliContext* c, const char16_t* text, u32 speaker) {
    // The player number is used directly as the table index, so one past the end returns the line
    // unchanged.
    if (!text || speaker >= c->m_players.Count()) return text;
    const u32 sex = CharCliAppearanceUnpack(CHAR_APPEARANCE_SEX, c->m_players[speaker].sheet.words[SHEET_APPEARANCE]);
    if (sex == 1) return TextConcat(text, TEXT_SUFFIX_FEMALE);
    if (sex == 0) return TextConcat(text, TEXT_SUFFIX_MALE);
    return text;
}

// A text field for windows to decode.
const char16_t* Coded(const MsgFields& f, u32 index, u32 units, char16_t* out) {
    // The result is either the caller's buffer or null. The callers declare the buffer next to the
    // message record, so that it lives through the broadcast.
    f.Text(index, units, out);
    return CharGateCoded(out);
}

// The mark is cleared after the broadcast, so of several dialogs that follow one message 197 only
// the first is sent as new.
void VendorDialog(CharCliContext* c, CharCliVendorDialogMsg& msg) {
    msg.agent = c->m_dialogAgent;
    msg.newDialog = c->m_newDialog;
    CharBroadcast(UI_MSG_VENDOR_DIALOG, uptr(&msg));
    c->m_newDialog = 0;
}

CharCliVendorDialogMsg DialogHead(u32 kind, u32 value) {
    // The braces initialise the whole record, so a code that sets only some of the members does
    // not send leftover stack contents in the others.
    CharCliVendorDialogMsg m{};
    m.kind = kind;
    m.value = value;
    return m;
}

i32 OnChat(CharCliContext* c, const MsgFields& f, u32 code) {
    const char16_t* text = nullptr;
    const bool valid = ChatText(c, &text);
    if (valid) {
        switch (code) {
            case 94: {
                const u32 player = f[1];
                // This break leaves only the inner switch, so an ignored speaker's text is still
                // cleared at the end. Player 0 is not looked up here; the next line takes the
                // local player as the speaker for the suffix.
                if (player && IsIgnored(CharCliGetPlayerSecondNameAlt(player))) break;
                const u32 speaker = player ? player : c->m_localPlayer;
                const CharCliChatLineMsg msg{f[2], WithSexSuffix(c, ConvertPlayers(text), speaker)};
                CharBroadcast(UI_MSG_CHAT_LINE, uptr(&msg));
                break;
            }
            case 95: {
                char16_t extra[8];
                f.Text(3, 8, extra);
                const CharCliChatAgentLineMsg msg{f[2], ConvertPlayers(text), extra, f[1], 0};
                CharBroadcast(UI_MSG_CHAT_AGENT_LINE, uptr(&msg));
                break;
            }
            case 96: {
                char16_t name[32], tag[6];
                f.Text(2, 32, name);
                f.Text(18, 6, tag);
                if (IsIgnored(name)) break;
                const CharCliChatNamedLineMsg msg{f[1], ConvertPlayers(text), name, tag};
                CharBroadcast(UI_MSG_CHAT_NAMED_LINE, uptr(&msg));
                break;
            }
            default: {  // 97
                const u32 player = f[1];
                if (player && IsIgnored(CharCliGetPlayerSecondNameAlt(player))) break;
                const CharCliChatPlayerLineMsg msg{f[2], ConvertPlayers(text), player};
                CharBroadcast(UI_MSG_CHAT_PLAYER_LINE, uptr(&msg));
                break;
            }
        }
    }
    // Runs for shown, ignored and invalid lines alike; otherwise the next piece from message 93
    // would be joined to the old text.
    c->m_chatText.Clear();
    return 1;
}

i32 OnVendorDialog(CharCliContext* c, const MsgFields& f, u32 code) {
    const u32 kind = f[1];
    switch (code) {
        case 196: {
            CharCliVendorDialogMsg m = DialogHead(kind, f[2]);
            VendorDialog(c, m);
            return 1;
        }
        case 198: {
            // The first pending word is sent apart from the rest. With an empty list there would
            // be no word 0, and the count less one would wrap to a huge number.
            if (c->m_pendingArgs.IsEmpty()) return Refuse(code, "no pending words");
            char16_t text[122];
            CharCliVendorDialogMsg m = DialogHead(kind, 0);
            m.scale = 1.0f;
            m.count = c->m_pendingArgs.Count() - 1;
            // The list 7, 20, 21 is sent as first 7, count 2 and words 20, 21.
            m.words = c->m_pendingArgs.Data() + 1;
            m.text = Coded(f, 2, 122, text);
            m.first = c->m_pendingArgs[0];
            VendorDialog(c, m);
            c->m_pendingArgs.Clear();
            return 1;
        }
        case 200: {
            u32 words[16];
            CharCliVendorDialogMsg m = DialogHead(kind, f[2]);
            // This code brings its own words, so the pending list is neither read nor cleared.
            m.count = f.Array(3, 16, words);
            m.words = words;
            VendorDialog(c, m);
            return 1;
        }
        case 201:
        case 202: {
            CharCliVendorDialogMsg m = DialogHead(kind, 0);
            m.a = f[2];
            if (code == 201) m.b = f[3];
            VendorDialog(c, m);
            return 1;
        }
        case 203: {
            CharCliVendorDialogMsg m = DialogHead(kind, 0);
            m.a = f[2];
            m.count = c->m_pendingArgs.Count();
            m.words = c->m_pendingArgs.Data();
            VendorDialog(c, m);
            c->m_pendingArgs.Clear();
            return 1;
        }
        case 204: {
            if (kind == VENDOR_SPLIT_KIND) {
                Array<u32> pairs;
                // Each pending word becomes two: the low 31 bits and the top bit. 0x80000005 turns
                // into 5 and 1. The count sent below is the number of pairs, half the length of
                // the array.
                pairs.SetCount(2 * c->m_pendingArgs.Count());
                for (u32 i = 0; i < c->m_pendingArgs.Count(); ++i) {
                    pairs[2 * i] = c->m_pendingArgs[i] & 0x7FFFFFFF;
                    pairs[2 * i + 1] = c->m_pendingArgs[i] >> 31;
                }
                CharCliVendorDialogMsg m = DialogHead(kind, 0);
                m.count = c->m_pendingArgs.Count();
                m.words = pairs.Data();
                VendorDialog(c, m);
            }
            // The words are dropped for other kinds too, though no dialog is broadcast for them;
            // left in place, they would run into the next list.
            c->m_pendingArgs.Clear();
            return 1;
        }
        default: {  // 206
            // Only kinds 12 and 13 give a dialog; the rest are accepted without effect. Kind 12
            // carries one value more than kind 13.
            if (kind != 12 && kind != 13) return 1;
            CharCliVendorDialogMsg m = DialogHead(kind, 0);
            m.a = f[2];
            m.b = f[3];
            if (kind == 12) m.c = f[4];
            VendorDialog(c, m);
            return 1;
        }
    }
}

i32 OnLists(CharCliContext* c, const MsgFields& f, u32 code) {
    Array<u32>& first = c->m_pendingArgs;
    Array<u32>& second = c->m_pendingArgs2;
    switch (code) {
        case 133: {
            const CharCliListMsg msg{f[1], first.Count(), first.Data()};
            CharBroadcast(UI_MSG_VENDOR_LIST, uptr(&msg));
            // Only the first list is used and emptied here; words waiting in the second stay for a
            // later message.
            first.Clear();
            return 1;
        }
        case 134: {
            // The pair message has a single count for both arrays, so with unequal lists a reader
            // would run past the shorter one.
            if (first.Count() != second.Count()) return Refuse(code, "pending lists of unequal counts");
            const CharCliListPairMsg msg{f[1], first.Count(), first.Data(), second.Data()};
            CharBroadcast(UI_MSG_VENDOR_LIST_PAIR, uptr(&msg));
            break;
        }
        case 226: {
            const CharCliListsMsg msg{f[1], first.Count(), first.Data(), second.Count(), second.Data()};
            CharBroadcast(UI_MSG_VENDOR_LISTS, uptr(&msg));
            break;
        }
        default: {  // 213
            // The second list goes ahead of the first here, the reverse of message 226.
            const CharCliPendingListsMsg msg{second.Count(), second.Data(), first.Count(), first.Data()};
            CharBroadcast(UI_MSG_PENDING_LISTS, uptr(&msg));
            break;
        }
    }
    // The messages above point into the lists, so these calls have to come after the broadcasts.
    first.Clear();
    second.Clear();
    return 1;
}

i32 OnVendorItems(const MsgFields& f) {
    // Words the records do not carry are zero.
    u32 records[32 * CHAR_VENDOR_ITEM_WORDS] = {};
    // The local records have room for 32 items, so a larger count is cut to 32.
    const u32 count = f[2] < 32 ? f[2] : 32;
    for (u32 i = 0; i < count; ++i) {
        // Each item takes five fields from field 3 on, so item 2 starts at field 13.
        const u32 at = 3 + 5 * i;
        u32* r = records + CHAR_VENDOR_ITEM_WORDS * i;
        r[0] = f[at];
        r[2] = 20;
        r[3] = f[at + 1];
        r[5] = f[at + 2];
        r[6] = f[at + 3];
        // A nonzero fifth field becomes 2, whatever its value: 1 and 7 both give 2.
        r[8] = f[at + 4] ? 2 : 0;
    }
    const CharCliListMsg msg{f[1], count, records};
    CharBroadcast(UI_MSG_VENDOR_ITEMS, uptr(&msg));
    return 1;
}

void OpenWindow(const MsgFields& f) {
    const u32 agent = f[1], flags = f[3];
    switch (f[2]) {
        case 0: {
            // The second flag keeps its bit value: flags 3 sends 1 and 2, so it has to be tested
            // against zero and not against 1.
            const u32 arg[3] = {agent, flags & 1, flags & 2};
            CharBroadcast(UI_MSG_OPEN_STORAGE, uptr(arg));
            break;
        }
        case 1: {
            const u32 arg[1] = {agent};
            CharBroadcast(UI_MSG_OPEN_TOURNAMENT, uptr(arg));
            break;
        }
        case 2: {
            const u32 arg[2] = {agent, flags};
            CharBroadcast(UI_MSG_OPEN_FEAT_BOARD, uptr(arg));
            break;
        }
        case 3:
            CharBroadcast(UI_MSG_OPEN_HAIR_STYLE, 0);
            break;
        case 4:
            CharBroadcast(UI_MSG_OPEN_MERCENARY_ROSTER, 0);
            break;
        case 5:
            CharBroadcast(UI_MSG_OPEN_KIND_5, 0);
            break;
        default:
            break;
    }
}

void Words2(u32 code, u32 a, u32 b) {
    const u32 arg[2] = {a, b};
    CharBroadcast(code, uptr(arg));
}

}  // namespace

// An empty string gives null without a log line; only a text that is present and invalid is
// logged. No length is passed, so the text must be terminated.
const char16_t* CharGateCoded(const char16_t* text) {
    if (!text || !text[0]) return nullptr;
    if (TextIsValid(text)) return text;
    LogPrintA(2, "Invalid coded string received from server");
    return nullptr;
}

bool CharTextAppend(Array<char16_t>* buffer, const char16_t* piece, u32 limit) {
    u32 n = 0;
    while (piece[n]) ++n;
    // The last element of a filled buffer is the terminator, which is left out so that the pieces
    // join into one string. A buffer with "ab" has three elements and keeps 2; adding "cd" makes
    // five.
    const u32 kept = buffer->Count() ? buffer->Count() - 1 : 0;
    // The new terminator counts towards the limit, so the "cd" example needs a limit of at least
    // 5. The test comes before Truncate, so a refused piece leaves the earlier text whole.
    if (kept + n + 1 > limit) return false;
    buffer->Truncate(kept);
    buffer->Append(piece, n);
    buffer->Push(0);
    return true;
}

void CharCliOnNpcInteract(const CharCliNpcInteractMsg* record) { CharBroadcast(UI_MSG_NPC_INTERACT, uptr(record)); }

i32 CharMsgOnText(const MsgRecvEntry*, void*, const void* message) {
    const MsgFields f(message);
    const u32 code = f[0];
    CharCliContext* c = CharCliGetContext();
    switch (code) {
        case 93:
        case 128: {
            char16_t piece[122];
            f.Text(1, 122, piece);
            if (!CharTextAppend(code == 93 ? &c->m_chatText : &c->m_noticeText, piece, CHAR_BUFFER_LIMIT))
                return Refuse(code, "text buffer above its cap");
            return 1;
        }
        case 132:
        case 216:
        case 250:
        case 217:
        case 225: {
            // Message 225 names its list in field 1, where 2 means the second and other values the
            // first; its count word therefore moves to field 2.
            const bool second = code == 217 || code == 250 || (code == 225 && f[1] == 2);
            const u32 countIndex = code == 225 ? 2 : 1;
            const u32 room = code == 216 ? 8 : code == 217 ? 4 : 16;
            if (!AppendWords(second ? c->m_pendingArgs2 : c->m_pendingArgs, f, countIndex, room))
                return Refuse(code, "pending list above its cap");
            return 1;
        }
        case 153: {
            // The list counts words while the cap is in records, so the limit is multiplied by the
            // record size.
            if (c->m_recordList.Count() + CHAR_RECORD_WORDS > CHAR_BUFFER_LIMIT * CHAR_RECORD_WORDS)
                return Refuse(code, "record list above its cap");
            const u32 record[CHAR_RECORD_WORDS] = {f[1], f[2], f[3], f[4]};
            c->m_recordList.Append(record, CHAR_RECORD_WORDS);
            return 1;
        }
        case 94:
        case 95:
        case 96:
        case 97:
            return OnChat(c, f, code);
        case 129: {
            const u32 agent = f[1];
            if (c->m_controlled) CharCliFaceAgent(c->m_controlled, agent);
            const CharCliDialogTextMsg msg{1, agent, CharGateCoded(BufferText(c->m_noticeText))};
            CharBroadcast(UI_MSG_AGENT_DIALOG_TEXT, uptr(&msg));
            c->m_noticeText.Clear();
            return 1;
        }
        case 61: {
            char16_t a[8], b[128];
            // Two text units share a field: 8 units fill fields 1 to 4 and 128 units fill 5 to 68,
            // which puts the plain values at 69 and 70. Each text needs its own buffer, as the
            // record points to both.
            const CharCliServerTextMsg msg{Coded(f, 1, 8, a), Coded(f, 5, 128, b), f[69], -1.0f, f[70]};
            CharBroadcast(UI_MSG_SERVER_TEXT, uptr(&msg));
            return 1;
        }
        case 122: {
            if (f[1] & TIMED_RESERVED_FLAG) return Refuse(code, "timed message flag bit 28");
            char16_t text[8];
            // Field 6 is multiplied by 1000 and 500 is added, so 3 is sent as 3500.
            const CharCliTimedMsg msg{f[1], Coded(f, 2, 8, text), f[7], f[6] * 1000 + 500, f[8]};
            CharBroadcast(UI_MSG_TIMED_MESSAGE, uptr(&msg));
            return 1;
        }
        case 123: {
            const u32 arg[1] = {f[1]};
            CharBroadcast(UI_MSG_TIMED_MESSAGE_END, uptr(arg));
            return 1;
        }
        case 159: {
            char16_t name[32], text[122];
            f.Text(2, 32, name);
            const CharCliSpeechMsg msg{f[1], name, Coded(f, 19, 122, text), 0, f[18]};
            CharBroadcast(UI_MSG_AGENT_SPEECH, uptr(&msg));
            return 1;
        }
        case 166: {
            char16_t text[122];
            const CharCliAgentTextMsg msg{f[1], Coded(f, 2, 122, text), {0, 0}};
            CharBroadcast(UI_MSG_AGENT_TEXT, uptr(&msg));
            return 1;
        }
        case 193: {
            char16_t s1[128], s2[128];
            const CharCliTextPairMsg msg{f[1], Coded(f, 4, 128, s1), f[2], Coded(f, 68, 128, s2), f[3]};
            CharBroadcast(UI_MSG_TEXT_PAIR, uptr(&msg));
            return 1;
        }
        case 254: {
            char16_t text[32];
            const CharCliNamedNoticeMsg msg{f[17], Coded(f, 1, 32, text)};
            CharBroadcast(UI_MSG_NAMED_NOTICE, uptr(&msg));
            return 1;
        }
        case 126: {
            char16_t text[128];
            const CharCliNpcInteractMsg msg{f[1], Coded(f, 2, 128, text), f[66], f[67]};
            CharCliOnNpcInteract(&msg);
            return 1;
        }
        case 130: {
            const u32 skill = f[2];
            const BitArray& known = c->m_knownSkills;
            // The word index is checked first, so a skill past the end of the set counts as
            // unknown. Skill 70 is bit 6 of word 2.
            const u32 isKnown = skill / 32 < known.Count() && ((known[skill / 32] >> (skill % 32)) & 1);
            const u32 arg[3] = {f[1], skill, isKnown};
            CharBroadcast(UI_MSG_SKILL_OFFER, uptr(arg));
            return 1;
        }
        case 131:
            OpenWindow(f);
            return 1;
        case 120:
            return OnVendorItems(f);
        case 133:
        case 134:
        case 226:
        case 213:
            return OnLists(c, f, code);
        case 152: {
            char16_t text[128];
            const CharCliRecordListMsg msg{f[1], c->m_recordList.Count() / CHAR_RECORD_WORDS, c->m_recordList.Data(),
                                           Coded(f, 2, 128, text)};
            CharBroadcast(UI_MSG_RECORD_LIST, uptr(&msg));
            // Freed only now because the record list message points into this data.
            c->m_recordList.Free();
            return 1;
        }
        case 197: {
            // This has to arrive before the dialogs it belongs to, since VendorDialog takes both
            // values from the context.
            c->m_dialogAgent = f[1];
            c->m_newDialog = 1;
            if (c->m_controlled) CharCliFaceAgent(c->m_controlled, f[1]);
            return 1;
        }
        case 196:
        case 198:
        case 200:
        case 201:
        case 202:
        case 203:
        case 204:
        case 206:
            return OnVendorDialog(c, f, code);
        case 199:
        case 248:
            Words2(code == 199 ? UI_MSG_VENDOR_VALUE : UI_MSG_VENDOR_QUOTE, f[1], f[2]);
            return 1;
        case 205: {
            const u32 arg[1] = {f[1]};
            CharBroadcast(UI_MSG_VENDOR_RESULT, uptr(arg));
            return 1;
        }
        case 207: {
            const u32 arg[3] = {15, f[1], f[2]};
            CharBroadcast(UI_MSG_VENDOR_UNLOCK, uptr(arg));
            return 1;
        }
        default:
            return 1;
    }
}
