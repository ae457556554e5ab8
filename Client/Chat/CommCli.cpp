/*
 * Sends the player's chat lines to the game server as message 103 and keeps a full copy of each in
 * a ring of 16 slots. When the server answers with message 263, the slot it names is looked up and
 * that copy goes out through GcSendAuthText. Text for the windows takes another path: player
 * numbers in its arguments become names and the result is broadcast. The ring and its write
 * position live in CtStorage.
 */
#include <cstring>

#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Chat/CtInternal.h"
#include "Client/CliFrame.h"
#include "Net/Session/GcApi.h"

namespace {

constexpr u32 kSendChat[] = {CT_MSG_SEND_CHAT, MsgLayoutWord(MSG_FIELD_STRING, 1, CT_SEND_UNITS),
                             MsgLayoutWord(MSG_FIELD_U32, 1, 0)};
constexpr u32 kResend[] = {CT_MSG_RESEND, MsgLayoutWord(MSG_FIELD_SMALL, 0, 4)};
// The field type fills the low four bits, the middle argument the next four, and the count starts
// at bit 8: 138 is 0x8A, so the text word is 0x8A17.
static_assert(kSendChat[1] == 0x8A17 && kSendChat[2] == 0x10 && kResend[1] == 0x404);

constexpr MsgSendEntry kSend[] = {{kSendChat, 3}};
constexpr MsgRecvEntry kRecv[] = {{kResend, 2, CommCliOnResend}};

struct NoticeText {
    u32 code;
    u32 text;
};
constexpr NoticeText kNoticeTexts[] = {
    {2, 1646},  {23, 501},  {36, 499}, {37, 500},   {44, 1268},  {52, 1922},  {53, 1920},   {54, 1921},
    {55, 1918}, {65, 1924}, {91, 502}, {117, 1919}, {118, 1646}, {123, 1294}, {231, 83574},
};

constexpr u32 kNameText = 8;

// Player numbers become the player's name as text 8; a number without a name gives no text.
const TextWord* PlayerNameText(u32 playerNumber) {
    // The number may come from a server string: only numbers the character module can hold.
    if (playerNumber > 0x0FFFFFFF) return nullptr;
    const char16_t* name = CharCliGetPlayerName(playerNumber);
    if (!name) return nullptr;
    return TextMakeArgs(kNameText, TEXT_ARG_STR1, TextUserText(name), TEXT_ARG_END);
}

void FreeSlots(CtStorage* s) {
    for (char16_t*& line : s->sent) {
        MemFree(line);
        line = nullptr;
    }
}

}  // namespace

void CommCliRegister() {
    MsgChannelRegister(0, 0, kSend, 1, kRecv, 1);
}

const MsgSendEntry* CommCliSendTable(u32* count) {
    *count = 1;
    return kSend;
}

const MsgRecvEntry* CommCliRecvTable(u32* count) {
    *count = 1;
    return kRecv;
}

void CommCliPostText(u32 channel, const TextWord* text) {
    ASSERT(text && TextIsValid(text));
    const CtChatText payload{channel, TextConvertArgs(text, TEXT_ARG_ID1, TEXT_ARG_ID3, PlayerNameText)};
    CliBroadcast(UI_MSG_CHAT_TEXT, payload);
}

void CommCliSendChat(const char16_t* text, u32 channel) {
    ASSERT(text);
    CtStorage* s = CtGetStorage();
    MemFree(s->sent[s->sentPosition]);
    // The ring keeps the line uncut, while the message carries at most 137 units of it. The
    // position wraps from 15 to 0, so the seventeenth line replaces the first.
    s->sent[s->sentPosition] = StrDup(text);
    s->sentPosition = (s->sentPosition + 1) % CT_SENT_SLOTS;

    CtMsgSendChat msg{};
    msg.code = CT_MSG_SEND_CHAT;
    StrCopy(msg.text, text, CT_SEND_UNITS);
    msg.channel = channel;
    CliSend(kSend[0], msg);
}

i32 CommCliOnResend(const MsgRecvEntry*, void*, const void* message) {
    CtMsgResend msg;
    std::memcpy(&msg, message, sizeof msg);
    CommCliResend(msg.slot);
    return 1;
}

void CommCliResend(u32 slot) {
    // The slot can come straight from a server message, so it is bounded before it indexes the
    // ring. A slot without a line sends nothing.
    if (slot >= CT_SENT_SLOTS) return;
    if (const char16_t* text = CtGetStorage()->sent[slot]) GcSendAuthText(text);
}

// The write position stays, unlike in CommCliClearSent, where the next line goes to slot 0 again.
void CommCliFreeSent() {
    FreeSlots(CtGetStorage());
}

void CommCliClearSent() {
    CtStorage* s = CtGetStorage();
    s->sentPosition = 0;
    FreeSlots(s);
}

const char16_t* CommCliGetSent(u32 slot) {
    return slot < CT_SENT_SLOTS ? CtGetStorage()->sent[slot] : nullptr;
}

u32 CommText(u32 code) {
    for (const NoticeText& n : kNoticeTexts)
        if (n.code == code) return n.text;
    DebugTrace(__FILE_NAME__, __LINE__, "CommText: no string for %u", code);
    return 0;
}
