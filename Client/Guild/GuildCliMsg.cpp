// The guild channel: 13 client and 31 server messages, and their handlers.
#include <cstring>

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/Chat/CtApi.h"
#include "Client/CliFrame.h"
#include "Client/Guild/GuildCliInternal.h"
#include "Client/Mission/MsCliApi.h"
#include "Net/Msg/MsgApi.h"
#include "Text/TextApi.h"

using GuildClient::Guild;

namespace {

// Describes the guild channel's messages as field lists and turns each server message into changes
// of the guild context. A handler reads its fields by word position, calls the functions that
// store guilds, members, invitations, events or alliance entries, and then in many cases
// broadcasts a UI code. State is changed before the handler's own broadcast, so listeners can
// query the new values. Order between messages matters: a guild must be stored by 289 or 290
// before 281 can make it the own guild or a value message can change it, and staged member fields
// wait for 299. GuildCliRegister hands both tables and the context's create and destroy functions
// to the client frame.
constexpr u32 U8 = 0x104;
constexpr u32 U16 = 0x204;
constexpr u32 U32 = 0x404;
constexpr u32 KEY = 0x1005;
constexpr u32 T6 = 0x617;
constexpr u32 T20 = 0x1417;
constexpr u32 T32 = 0x2017;
constexpr u32 T64 = 0x4017;
constexpr u32 T256 = 0x10017;
// Seven fields, matching the seven words that Cape reads. Each takes a full word in the received
// message, whatever its declared width.
#define CAPE U8, U8, U8, U8, U8, U16, U8

constexpr u32 TEXT_GUILD_MOTD = 532;
constexpr u32 CHAT_CHANNEL_GUILD = 10;

// ---- Client messages ----
constexpr u32 C183[] = {183, U32, T20};
constexpr u32 C184[] = {184, U32, T20};
constexpr u32 C185[] = {185, U32, T32, U8};
constexpr u32 C186[] = {186, U32, KEY, U8};
constexpr u32 C187[] = {187, U32, KEY, U8};
constexpr u32 C188[] = {188, U32, T20};
constexpr u32 C189[] = {189, U32, U16};
constexpr u32 C190[] = {190, U32, T20};
constexpr u32 C191[] = {191, U32};
constexpr u32 C192[] = {192, U32};
constexpr u32 C193[] = {193, U32, T20};
constexpr u32 C194[] = {194, U32, T256};
constexpr u32 C195[] = {195, U32, U8, T32};

// ---- Server messages ----
constexpr u32 S279[] = {279, U16, KEY, U8, U32};
constexpr u32 S280[] = {280, KEY};
constexpr u32 S281[] = {281, U16, KEY, U8};
constexpr u32 S282[] = {282};
constexpr u32 S283[] = {283, U16, U8, U8, U32, T32, T6, CAPE};
constexpr u32 S284[] = {284, U32, U8};
constexpr u32 S285[] = {285};
constexpr u32 S286[] = {286, U8};
constexpr u32 S287[] = {287, U16, U32};
constexpr u32 S288[] = {288, U32, T64};
constexpr u32 S289[] = {289, U16, KEY, T32, T6, U8, CAPE, U8, U32, U8};
constexpr u32 S290[] = {290, U16, KEY, T32, T6, U8, U8, CAPE, U8, U32, U32, U32, U32, U8};
// Positions used by On290: the code is word 0, the index 1, the key 2 to 5, the name 6 to 21, the
// tag 22 to 24, two values 25 and 26, the cape 27 to 33, and the rest 34 to 39. Inserting a field
// shifts every later position in the handler.
constexpr u32 S291[] = {291, U16, U8, U32};
constexpr u32 S292[] = {292, KEY, T32, T6, T20, U32, U32, U8};
constexpr u32 S293[] = {293, KEY, U8};
constexpr u32 S294[] = {294, U16, U32};
constexpr u32 S295[] = {295, U16, U8};
constexpr u32 S296[] = {296, T20, T20, T20, T64, U32, U32, U32, U32, U8};
// The three short texts take 10 words each (1, 11, 21) and the long one 32 (31 to 62). The first
// number is therefore word 63, and On296 reads from 64 on.
constexpr u32 S297[] = {297, T20};
constexpr u32 S298[] = {298, T20};
constexpr u32 S299[] = {299, T20};
constexpr u32 S300[] = {300, U32, T64};
constexpr u32 S301[] = {301, U32, U32};
constexpr u32 S302[] = {302, U8};
constexpr u32 S303[] = {303, U16};
constexpr u32 S304[] = {304, T256, T20};
constexpr u32 S305[] = {305, U16, U32};
constexpr u32 S306[] = {306};
constexpr u32 S307[] = {307, U32, U8};
constexpr u32 S308[] = {308, U32};
constexpr u32 S309[] = {309};
#undef CAPE

// Needs the array itself, since sizeof on a pointer would give a wrong length. The length includes
// the message code: C191 has 2 elements.
#define GUILD_ENTRY(L) \
    MsgSendEntry { L, u32(sizeof L / sizeof L[0]) }

// 192 is registered before 191.
constexpr MsgSendEntry kClient[] = {
    GUILD_ENTRY(C183), GUILD_ENTRY(C184), GUILD_ENTRY(C185), GUILD_ENTRY(C186), GUILD_ENTRY(C187),
    GUILD_ENTRY(C188), GUILD_ENTRY(C189), GUILD_ENTRY(C190), GUILD_ENTRY(C192), GUILD_ENTRY(C191),
    GUILD_ENTRY(C193), GUILD_ENTRY(C194), GUILD_ENTRY(C195),
};
constexpr MsgSendEntry kServer[] = {
    GUILD_ENTRY(S279), GUILD_ENTRY(S280), GUILD_ENTRY(S281), GUILD_ENTRY(S282), GUILD_ENTRY(S283),
    GUILD_ENTRY(S284), GUILD_ENTRY(S285), GUILD_ENTRY(S286), GUILD_ENTRY(S287), GUILD_ENTRY(S288),
    GUILD_ENTRY(S289), GUILD_ENTRY(S290), GUILD_ENTRY(S291), GUILD_ENTRY(S292), GUILD_ENTRY(S293),
    GUILD_ENTRY(S294), GUILD_ENTRY(S295), GUILD_ENTRY(S296), GUILD_ENTRY(S297), GUILD_ENTRY(S298),
    GUILD_ENTRY(S299), GUILD_ENTRY(S300), GUILD_ENTRY(S301), GUILD_ENTRY(S302), GUILD_ENTRY(S303),
    GUILD_ENTRY(S304), GUILD_ENTRY(S305), GUILD_ENTRY(S306), GUILD_ENTRY(S307), GUILD_ENTRY(S308),
    GUILD_ENTRY(S309),
};
#undef GUILD_ENTRY
constexpr u32 CLIENT_COUNT = 13;
constexpr u32 SERVER_COUNT = 31;
// Ties the counts reported to the frame to the real table sizes, so adding a message without
// raising its count does not compile.
static_assert(sizeof kClient / sizeof kClient[0] == CLIENT_COUNT);
static_assert(sizeof kServer / sizeof kServer[0] == SERVER_COUNT);

// Short names for the shared reader's fields.
u32 Word(const void* m, u32 index) { return MsgFields(m).Word(index); }
const u8* Bytes(const void* m, u32 word) { return MsgFields(m).Bytes(word); }
const char16_t* Text(const void* m, u32 word) { return MsgFields(m).Text(word); }
GuildCape Cape(const void* m, u32 word) {
    GuildCape cape;
    for (u32 i = 0; i < 7; ++i) cape.words[i] = Word(m, word + i);
    return cape;
}

template <class T>
void Broadcast(u32 code, const T& payload) {
    CliBroadcast(code, payload);
}
// The pair is a local array and lives only until this function returns.
void Broadcast2(u32 code, u32 a, u32 b) {
    const u32 payload[2] = {a, b};
    CliBroadcast(code, payload);
}

// A missing character name is stored as an empty one, which GuildCliGetPlayerName reports as null.
void CopyPlayerName(GuildCliContext* c) {
    const char16_t* name = MsCliGetCharacterName();
    StrCopy(c->playerName, name ? name : u"", 20);
}

i32 On279(const MsgRecvEntry*, void*, const void* m) {
    const u32 index = Word(m, 1);
    const u32 role = Word(m, 6);
    // Index 0 is ruled out first, because GuildFind would take it as the own guild.
    Guild* g = index ? GuildFind(GuildCliGetContext(), index) : nullptr;
    if (!g) {
        // An unknown guild is only logged and the message still counts as handled, unlike in the
        // handlers that call CliRefuse.
        LogPrintA(2, "Guild: %d Rank: %d", int(index), int(role));
        return 1;
    }
    // Role 2 also removes the invitations of kind 0, each with its own broadcast.
    if (role == 2) GuildCliInvitationRemoveKind(0);
    GuildCliAllianceAdd(index, Bytes(m, 2), Word(m, 7), role);
    g->flags |= GUILD_FLAG_ALLIANCE;
    return 1;
}

// The member entries are looked at before the own entry; an entry of the own guild empties the list.
i32 On280(const MsgRecvEntry*, void*, const void* m) {
    GuildCliContext* c = GuildCliGetContext();
    const u8* key = Bytes(m, 1);
    // The record's flag is cleared by key, whether or not an alliance entry is found below.
    if (Guild* g = GuildFindByKey(c, key)) g->flags &= ~GUILD_FLAG_ALLIANCE;
    const GuildAllianceEntry* found = nullptr;
    for (const GuildAllianceEntry* e = GuildCliEnumAllianceMembers(nullptr); e; e = GuildCliEnumAllianceMembers(e)) {
        if (std::memcmp(e->key, key, GUILD_KEY_SIZE) == 0) {
            found = e;
            break;
        }
    }
    // The own entry is not in the member list, so the loop above cannot meet it.
    if (!found && c->alliance.ownEntry && std::memcmp(c->alliance.ownEntry->e.key, key, GUILD_KEY_SIZE) == 0)
        found = &c->alliance.ownEntry->e;
    if (!found) return 1;
    if (found->index == c->ownIndex)
        GuildCliAllianceEmpty();
    else
        GuildCliAllianceRemove(key);
    return 1;
}

i32 On281(const MsgRecvEntry*, void*, const void* m) {
    GuildCliContext* c = GuildCliGetContext();
    const u32 index = Word(m, 1);
    Guild* g = index ? GuildFind(c, index) : nullptr;
    // Requires the record from an earlier 289 or 290; nothing has been changed yet when this
    // refuses.
    if (!g) return CliRefuse(281, "own guild without a record");
    c->ownIndex = index;
    std::memcpy(c->ownKey, Bytes(m, 2), GUILD_KEY_SIZE);
    c->ownRank = Word(m, 6);
    // Silent, unlike the removal in On279: no broadcast for the invitations of kind 2 that go.
    GuildCliInvitationDropKind(2);
    CopyPlayerName(c);
    GuildCliAllianceSetOwn(index);
    Broadcast(GUILD_UI_OWN_SET, GuildUiOwnGuild{g->name, g->tag, g->cape});
    return 1;
}

i32 On282(const MsgRecvEntry*, void*, const void*) {
    GuildCliContext* c = GuildCliGetContext();
    GuildLeave(c);
    // GuildLeave keeps the player name, so it is read anew here, before listeners hear of the
    // change.
    CopyPlayerName(c);
    CliBroadcast(GUILD_UI_LEFT);
    return 1;
}

i32 On283(const MsgRecvEntry*, void*, const void* m) {
    // The texts take 16 and 3 words, so the name at 5 is followed by the tag at 21 and the cape at
    // 24. Nothing is announced until 284 closes the list.
    GuildCliLocationHolderAdd(Word(m, 1), Word(m, 2), Word(m, 3), Word(m, 4), Text(m, 5), Text(m, 21), Cape(m, 24));
    return 1;
}

i32 On284(const MsgRecvEntry*, void*, const void* m) {
    GuildCliLocationHoldersComplete(Word(m, 1), Word(m, 2));
    CliBroadcast(GUILD_UI_LOCATIONS_DONE);
    return 1;
}

i32 On285(const MsgRecvEntry*, void*, const void*) {
    // Leaving the guild does not clear this; GuildCliReset does.
    GuildCliGetContext()->accessFlag = 1;
    CliBroadcast(GUILD_UI_ACCESS);
    return 1;
}

i32 On286(const MsgRecvEntry*, void*, const void* m) {
    GuildCliGetContext()->ownRank = Word(m, 1);
    Broadcast(GUILD_UI_RANK, Word(m, 1));
    return 1;
}

i32 On288(const MsgRecvEntry*, void*, const void* m) {
    Broadcast(GUILD_UI_EVENT, *GuildCliEventAdd(Word(m, 1), Text(m, 2)));
    return 1;
}

i32 On292(const MsgRecvEntry*, void*, const void* m) {
    // The message carries name, tag, inviter, two values and kind, while the function takes the
    // kind and the inviter earlier, hence the mixed positions. The time is the local clock on
    // arrival, not a field of the message.
    GuildCliInvitationAdd(Bytes(m, 1), Word(m, 36), Word(m, 34), Word(m, 35), TimeGetMs(), Text(m, 24), Text(m, 5),
                          Text(m, 21));
    return 1;
}

i32 On293(const MsgRecvEntry*, void*, const void* m) {
    // Slot 0 means no match, and then the message is passed over. Otherwise only the lowest
    // matching slot is removed.
    if (const u32 slot = GuildCliInvitationFind(Bytes(m, 1), Word(m, 5))) GuildCliInvitationRemove(slot);
    return 1;
}

i32 On296(const MsgRecvEntry*, void*, const void* m) {
    const char16_t* name = Text(m, 1);
    const char16_t* display = Text(m, 11);
    // A member without a display name is shown under the plain name.
    GuildCliMemberAdd(name, display[0] ? display : name, Text(m, 21), Text(m, 31), Word(m, 64), TimeGetMs(),
                      Word(m, 65), Word(m, 66), Word(m, 67));
    return 1;
}

i32 On297(const MsgRecvEntry*, void*, const void* m) {
    // An unknown name is ignored and the message still counts as handled.
    if (const GuildMember* member = GuildCliMemberFind(Text(m, 1))) GuildCliMemberRemove(member);
    return 1;
}

// 298, 300, 301 and 302 stage one part of a member update each.
template <u32 Code>
i32 OnStage(const MsgRecvEntry*, void*, const void* m) {
    // Each part goes into the same staged record, and its flag marks it as present. A repeated
    // part overwrites the earlier one; nothing reaches a member until 299 names it.
    GuildStagedMember* s = GuildStaged(GuildCliGetContext());
    switch (Code) {
        case 298:
            StrCopy(s->displayName, Text(m, 1), 20);
            s->flags |= GUILD_STAGED_DISPLAY_NAME;
            break;
        case 300:
            // The text starts at word 2, after a number that is not used here.
            StrCopy(s->note, Text(m, 2), 64);
            s->flags |= GUILD_STAGED_NOTE;
            break;
        case 301:
            // Both values share one flag, so they are staged together.
            s->awayTime = Word(m, 1);
            s->status = Word(m, 2);
            s->flags |= GUILD_STAGED_AWAY;
            break;
        case 302:
            s->category = Word(m, 1);
            s->flags |= GUILD_STAGED_CATEGORY;
            break;
    }
    return 1;
}

i32 On299(const MsgRecvEntry*, void*, const void* m) {
    // Only -1, nothing staged, is refused. An unknown member gives 0 and passes.
    if (GuildApplyStaged(Text(m, 1)) < 0) return CliRefuse(299, "member update without staged fields");
    return 1;
}

// 287, 291, 294, 295 and 305: a value for a known guild; the own guild's is announced.
template <u32 Code>
i32 OnGuildValue(const MsgRecvEntry*, void*, const void* m) {
    GuildCliContext* c = GuildCliGetContext();
    const u32 index = Word(m, 1);
    // Index 0 is refused here and not read as the own guild.
    Guild* g = index ? GuildFind(c, index) : nullptr;
    if (!g) return CliRefuse(Code, "guild index without a record");
    const u32 value = Word(m, 2);
    const bool own = index == c->ownIndex;
    switch (Code) {
        case 287:
            g->statB = value;
            if (own) Broadcast(GUILD_UI_STAT_B, value);
            break;
        case 291:
            g->faction = value;
            g->factionPoints = Word(m, 3);
            if (own) Broadcast2(GUILD_UI_FACTION, value, g->factionPoints);
            break;
        case 294:
            g->rating = value;
            if (own) Broadcast(GUILD_UI_RATING, value);
            break;
        case 295:
            g->progress = value;
            // Announced for any known guild together with its index, while the other values are
            // broadcast only for the own guild.
            Broadcast2(GUILD_UI_PROGRESS, index, value);
            break;
        case 305:
            g->statA = value;
            if (own) Broadcast(GUILD_UI_STAT_A, value);
            break;
    }
    return 1;
}

// A stored record whose key has an alliance entry gives that entry its (new) index. The record is
// taken from its slot: index 0 would name the own guild to the queries.
void MarkAllied(u32 index, const u8* key) {
    // Must run after the store: the slot has to hold a record, and a full store has just reset the
    // flags, the alliance bit among them.
    if (GuildCliAllianceSetIndex(key, index)) GuildCliGetContext()->guilds.byIndex[index]->flags |= GUILD_FLAG_ALLIANCE;
}

i32 On289(const MsgRecvEntry*, void*, const void* m) {
    const u32 index = Word(m, 1);
    GuildCliSetGuildPartial(index, Bytes(m, 2), Text(m, 6), Text(m, 22), Word(m, 25), Cape(m, 26), Word(m, 33),
                            Word(m, 34), Word(m, 35));
    MarkAllied(index, Bytes(m, 2));
    // Comes last, so listeners find both the record and its alliance flag in place.
    Broadcast(GUILD_UI_PARTIAL_STORED, index);
    return 1;
}

i32 On290(const MsgRecvEntry*, void*, const void* m) {
    const u32 index = Word(m, 1);
    GuildCliSetGuildFull(index, Bytes(m, 2), Text(m, 6), Text(m, 22), Word(m, 25), Word(m, 26), Cape(m, 27),
                         Word(m, 34), Word(m, 35), Word(m, 36), Word(m, 37), Word(m, 38), Word(m, 39));
    MarkAllied(index, Bytes(m, 2));
    Broadcast(GUILD_UI_FULL_STORED, index);
    return 1;
}

i32 On303(const MsgRecvEntry*, void*, const void* m) {
    // Stored and announced whatever the guild's progress; GuildCliGetHallMap applies the limit of
    // 40 when asked.
    GuildCliGetContext()->hallMap = Word(m, 1);
    Broadcast(GUILD_UI_HALL_MAP, Word(m, 1));
    return 1;
}

i32 On304(const MsgRecvEntry*, void*, const void* m) {
    GuildCliContext* c = GuildCliGetContext();
    StrCopy(c->motd, Text(m, 1), 256);
    // The message text takes 256 characters, two to a word, so it fills words 1 to 128 and the
    // author starts at 129.
    StrCopy(c->motdAuthor, Text(m, 129), 20);
    // An empty message posts no chat line but is still broadcast, with an empty author, so that
    // windows can clear theirs.
    if (c->motd[0]) {
        CommCliPostText(CHAT_CHANNEL_GUILD, TextMakeArgs(TEXT_GUILD_MOTD, TEXT_ARG_STR1, TextUserText(c->motdAuthor),
                                                         TEXT_ARG_STR2, TextUserText(c->motd), TEXT_ARG_END));
    }
    Broadcast(GUILD_UI_MOTD, GuildUiMotd{c->motd, GuildCliGetMotdAuthor()});
    return 1;
}

i32 On306(const MsgRecvEntry*, void*, const void*) {
    GuildCliContext* c = GuildCliGetContext();
    GuildLeave(c);
    // GuildLeave keeps this value, so disbanding clears it here; leaving through 282 does not.
    c->serverValue = 0;
    // The cursor is already past the returned slot, so removing inside the loop is fine. Each
    // removal is announced, whereas a reset empties the table silently.
    for (u32 cursor = 0; const GuildInvitation* inv = GuildCliNextInvitation(&cursor);)
        GuildCliInvitationRemove(inv->slot);
    CliBroadcast(GUILD_UI_LEFT);
    return 1;
}

i32 On307(const MsgRecvEntry*, void*, const void* m) {
    Broadcast2(GUILD_UI_RESULT, Word(m, 1), Word(m, 2));
    return 1;
}

i32 On308(const MsgRecvEntry*, void*, const void* m) {
    GuildCliContext* c = GuildCliGetContext();
    const u32 v = Word(m, 1);
    // Zero resets the value; otherwise it can only rise. Receiving 5, 3, 8, 0 leaves 5, 5, 8, 0.
    c->serverValue = v == 0 ? 0 : (v > c->serverValue ? v : c->serverValue);
    return 1;
}

i32 On309(const MsgRecvEntry*, void*, const void*) {
    CliBroadcast(GUILD_UI_309);
    return 1;
}

// Covers each code in kServer. A message added to that table needs a case here too, or its handler
// is null.
MsgRecvHandler HandlerFor(u32 code) {
    switch (code) {
        case 279: return On279;
        case 280: return On280;
        case 281: return On281;
        case 282: return On282;
        case 283: return On283;
        case 284: return On284;
        case 285: return On285;
        case 286: return On286;
        case 287: return OnGuildValue<287>;
        case 288: return On288;
        case 289: return On289;
        case 290: return On290;
        case 291: return OnGuildValue<291>;
        case 294: return OnGuildValue<294>;
        case 292: return On292;
        case 293: return On293;
        case 295: return OnGuildValue<295>;
        case 296: return On296;
        case 297: return On297;
        case 298: return OnStage<298>;
        case 299: return On299;
        case 300: return OnStage<300>;
        case 301: return OnStage<301>;
        case 302: return OnStage<302>;
        case 303: return On303;
        case 304: return On304;
        case 305: return OnGuildValue<305>;
        case 306: return On306;
        case 307: return On307;
        case 308: return On308;
        case 309: return On309;
        default: return nullptr;
    }
}

}  // namespace

// The entries come in registration order, with 192 before 191, so a position in the table does not
// follow from the message code.
const MsgSendEntry* GuildCliSendTable(u32* outCount) {
    *outCount = CLIENT_COUNT;
    return kClient;
}

const MsgRecvEntry* GuildCliRecvTable(u32* outCount) {
    // Built from kServer and HandlerFor on the first call and kept for the rest of the program, so
    // the returned entries stay valid.
    static const CliRecvTable table(kServer, HandlerFor);
    *outCount = SERVER_COUNT;
    return table.entries;
}

// The slot given here is the one GuildCliGetContext looks up, so the guild functions that use the
// context need it registered and created first.
void GuildCliRegister() {
    CliRegisterModule(GuildCliSendTable, GuildCliRecvTable, GUILD_CLI_SLOT, GuildCliContextCreate,
                      GuildCliContextDestroy);
}
