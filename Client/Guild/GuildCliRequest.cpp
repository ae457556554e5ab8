// The guild window's requests: each checks locally whether the player may ask, and either sends its
// message or answers at once with the result the server would give.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Client/CliFrame.h"
#include "Client/Guild/GuildCliInternal.h"

namespace {

// Ranks are compared as numbers, so a higher value includes the rights of the lower ones: a leader
// at 5 also passes a check for an officer at 4.
constexpr u32 RANK_LEADER = 5;
constexpr u32 RANK_OFFICER = 4;

struct Name20 {
    u32 code;
    u32 cookie;
    char16_t name[20];
};
// Name185 and Name195 hold the same fields and both come to 76 bytes, but here mode follows the
// name and there it precedes it. The size check below can't tell them apart, so the order has to
// be kept by hand.
struct Name185 {
    u32 code;
    u32 cookie;
    char16_t name[32];
    u32 mode;
};
struct Answer {
    u32 code;
    u32 cookie;
    u8 key[16];
    u32 kind;
};
struct Value189 {
    u32 code;
    u32 cookie;
    u32 value;
};
struct Cookie {
    u32 code;
    u32 cookie;
};
struct Motd194 {
    u32 code;
    u32 cookie;
    char16_t message[256];
};
struct Name195 {
    u32 code;
    u32 cookie;
    u32 mode;
    char16_t name[32];
};
// The sizes are the plain sums of the fields, for example 4 + 4 + 20 * 2 = 48 for Name20 and 4 + 4
// + 256 * 2 = 520 for Motd194. A resized field or any padding stops the build.
static_assert(sizeof(Name20) == 48 && sizeof(Name185) == 76 && sizeof(Answer) == 28 && sizeof(Value189) == 12 &&
              sizeof(Cookie) == 8 && sizeof(Motd194) == 520 && sizeof(Name195) == 76);

// Finds the layout whose first word equals the message's code, so T needs a code member and the
// send table needs an entry for that code. A code without an entry ends in FATAL.
template <class T>
void Send(const T& message) {
    u32 count = 0;
    const MsgSendEntry* table = GuildCliSendTable(&count);
    for (u32 i = 0; i < count; ++i)
        if (table[i].layout[0] == message.code) return CliSend(table[i], message);
    FATAL("GuildCli: no send layout");
}

// Nothing goes to the server here. The caller's cookie comes first in the payload, so a listener
// can tell which request the result belongs to.
void Refuse(u32 cookie, u32 result) {
    const u32 payload[2] = {cookie, result};
    CliBroadcast(GUILD_UI_RESULT, payload);
}

// The rank check of most requests; false after broadcasting the refusal.
bool RankAtLeast(u32 rank, u32 cookie) {
    if (GuildCliGetContext()->ownRank >= rank) return true;
    Refuse(cookie, GUILD_RESULT_RANK_TOO_LOW);
    return false;
}

// Checks no rank itself, so callers do that first. The struct starts zeroed, which leaves zeros in
// the units a short name doesn't fill.
void SendName20(u32 code, const char16_t* name, u32 cookie) {
    Name20 m{code, cookie, {}};
    StrCopy(m.name, name, 20);
    Send(m);
}

// The caller passes the rank because it depends on the mode: mode 0 needs a leader, modes 1 and 2
// an officer.
void Request185(const char16_t* name, u32 cookie, u32 mode, u32 rank) {
    if (!RankAtLeast(rank, cookie)) return;
    Name185 m{185, cookie, {}, mode};
    StrCopy(m.name, name, 32);
    Send(m);
}

void Request195(const char16_t* name, u32 cookie, u32 mode) {
    if (!RankAtLeast(RANK_OFFICER, cookie)) return;
    Name195 m{195, cookie, mode, {}};
    StrCopy(m.name, name, 32);
    Send(m);
}

// The message identifies the invitation by its key and kind, not by the local slot, so the
// invitation must still be stored when the player answers. No rank is needed.
void AnswerInvitation(u32 code, u32 slot, u32 cookie) {
    // Slot 0 is never an invitation.
    const GuildInvitation* inv = slot ? GuildCliGetInvitation(slot) : nullptr;
    if (!inv) return Refuse(cookie, GUILD_RESULT_NO_INVITATION);
    Answer m{code, cookie, {}, inv->kind};
    std::memcpy(m.key, inv->key, sizeof m.key);
    Send(m);
}

}  // namespace

void GuildCliRequest183(const char16_t* name, u32 cookie) {
    if (RankAtLeast(RANK_LEADER, cookie)) SendName20(183, name, cookie);
}

// Asks for exactly rank 5, where GuildCliRequest183 accepts 5 or more.
void GuildCliRequest184(const char16_t* name, u32 cookie) {
    if (GuildCliGetContext()->ownRank != RANK_LEADER) return Refuse(cookie, GUILD_RESULT_RANK_TOO_LOW);
    SendName20(184, name, cookie);
}

void GuildCliRequest185(const char16_t* name, u32 cookie) {
    Request185(name, cookie, 0, RANK_LEADER);
}

void GuildCliRequest185Mode1(const char16_t* name, u32 cookie) {
    Request185(name, cookie, 1, RANK_OFFICER);
}

void GuildCliRequest185Mode2(const char16_t* name, u32 cookie) {
    Request185(name, cookie, 2, RANK_OFFICER);
}

void GuildCliAnswerInvitation186(u32 slot, u32 cookie) {
    AnswerInvitation(186, slot, cookie);
}

void GuildCliAnswerInvitation187(u32 slot, u32 cookie) {
    AnswerInvitation(187, slot, cookie);
}

void GuildCliRequest188(const char16_t* name, u32 cookie) {
    if (RankAtLeast(RANK_OFFICER, cookie)) SendName20(188, name, cookie);
}

void GuildCliRequest189(u32 value, u32 cookie) {
    if (RankAtLeast(RANK_LEADER, cookie)) Send(Value189{189, cookie, value});
}

void GuildCliRequest190(const char16_t* name, u32 cookie) {
    if (RankAtLeast(RANK_OFFICER, cookie)) SendName20(190, name, cookie);
}

void GuildCliRequest191(u32 cookie) {
    Send(Cookie{191, cookie});
}

// When the alliance index equals the own guild's index, the call ends with neither a message nor a
// result for the cookie.
void GuildCliRequest192(u32 cookie) {
    if (GuildCliGetAlliance() == GuildCliGetContext()->ownIndex) return;
    Send(Cookie{192, cookie});
}

void GuildCliRequest193(const char16_t* name, u32 cookie) {
    if (RankAtLeast(RANK_OFFICER, cookie)) SendName20(193, name, cookie);
}

// The text is bounded to the 256 units of the message field, terminator included.
void GuildCliSetMotd(const char16_t* message, u32 cookie) {
    if (!RankAtLeast(RANK_OFFICER, cookie)) return;
    Motd194 m{194, cookie, {}};
    StrCopy(m.message, message, 256);
    Send(m);
}

void GuildCliRequest195(const char16_t* name, u32 cookie) {
    Request195(name, cookie, 0);
}

void GuildCliRequest195Mode2(const char16_t* name, u32 cookie) {
    Request195(name, cookie, 2);
}
