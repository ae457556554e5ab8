// The chat module: the player's lines to the game server and their resends, the chat texts handed
// to the windows, the session notices of the authentication server turned into chat texts, the
// chat log with its dumps and whisper sound, and the chat filter. Its state is module storage (no
// property-set slot); everything runs on the thread of the start task.
#pragma once
#include "Base/rtl/Types.h"
#include "Net/Msg/MsgApi.h"
#include "Os/Evt.h"
#include "Text/TextApi.h"

struct EvtDispatchState;

// Chat channels 0..14; 15 marks "no line" in enumeration.
inline constexpr u32 CT_CHANNEL_COUNT = 15;
inline constexpr u32 CT_CHANNEL_NONE = 15;
inline constexpr u32 CT_CHANNEL_UNSTORED = 7;
inline constexpr u32 CT_CHANNEL_NOTICE = 10;
inline constexpr u32 CT_CHANNEL_WHISPER_NOTICE = 13;
inline constexpr u32 CT_CHANNEL_WHISPER = 14;

inline constexpr u32 CT_PREF_NONE = 83;  // a channel without a hide preference

inline constexpr u32 UI_MSG_CHAT_TEXT = 0x1000007E;   // CtChatText
inline constexpr u32 UI_MSG_NOTICE_231 = 0x10000144;  // CtNotice231

// The text lives in scratch during the broadcast only: keep a copy.
struct CtChatText {
    u32 channel;
    const TextWord* text;
};
struct CtNotice231 {
    u32 values[3];
};

// ---- Messages and the sent-line ring ---------------------------------------------------------------
inline constexpr u32 CT_MSG_SEND_CHAT = 103;
inline constexpr u32 CT_MSG_RESEND = 263;
inline constexpr u32 CT_SENT_SLOTS = 16;
inline constexpr u32 CT_SEND_UNITS = 138;  // room with the terminator: at most 137 travel

struct CtMsgSendChat {
    u32 code;
    char16_t text[CT_SEND_UNITS];
    u32 channel;
};
static_assert(sizeof(CtMsgSendChat) == 284);

struct CtMsgResend {
    u32 code;
    u32 slot;
};

// Registers the send table (103) and receive table (263) of the game protocol; once per process.
void CommCliRegister();
const MsgSendEntry* CommCliSendTable(u32* count);
const MsgRecvEntry* CommCliRecvTable(u32* count);

// A malformed coded string is a failed check: callers with server strings check TextIsValid first.
void CommCliPostText(u32 channel, const TextWord* text);
void CommCliSendChat(const char16_t* text, u32 channel);
i32 CommCliOnResend(const MsgRecvEntry* entry, void* context, const void* message);
void CommCliResend(u32 slot);
void CommCliFreeSent();
void CommCliClearSent();
// The text id of a notice code, 0 for none.
u32 CommText(u32 code);
// The ring slot's text, or null (tests and callers that look back at a sent line).
const char16_t* CommCliGetSent(u32 slot);

// ---- Session notices ---------------------------------------------------------------------------------
// Group-30 handler, subscribed while the chat log exists (a null chat log is a failed check).
void CtChatLogOnEvent(EvtDispatchState* state, const void* payload);

// ---- Chat log ------------------------------------------------------------------------------------------
inline constexpr u32 CT_LOG_LINES = 256;

void CtChatLogCreate();
void CtChatLogDestroy();
bool CtChatLogExists();
void CtChatLogAdd(const TextWord* text, u32 channel);
// From the oldest line; *position starts at 0. Null (channel 15) at the end or without a chat log.
const TextWord* CtChatLogEnum(u32* position, u32* channel);
u32 CtChatLogGetChannelPref(u32 channel);
u32 CtChatLogIsChannelHidden(u32 channel);
void CtChatLogDump();
// The decode callback of CtChatLogDump.
void CtChatLogWriteDump(uptr param, const char16_t* text);

enum : u32 {
    CT_DUMP_CHOSEN = 0,
    CT_DUMP_NO_FOLDER = 1,
    CT_DUMP_ALL_USED = 2,
};
inline constexpr u32 CT_DUMP_PATH_UNITS = 260;
// path receives the file to write (result 0) or the folder (results 1 and 2).
u32 CtChatLogChooseDumpFile(char16_t* path, u32 room);

inline constexpr u32 CT_WHISPER_QUIET_MS = 180000;
inline constexpr u32 CT_WHISPER_SOUND_FILE = 152357;
void CtChatLogNoteWhisper(const char16_t* name);

// ---- Chat filter -------------------------------------------------------------------------------------
void CtFilterText(char16_t* text, u32 level);
void CtFilterApplyWordList(char16_t* text);
void CtFilterLoadWordList(const char16_t* path);
// The loaded words, each with its terminator, then one more terminator; empty while not loaded.
const Array<char16_t>& CtFilterGetWordList();

// ---- Chat edit line: recent names, history, completion and pending texts --------------------------
inline constexpr u32 UI_MSG_CHAT_NAMES = 0x1000007D;  // the completion list (Array<char16_t>*)
inline constexpr u32 CT_RECENT_NAMES = 8;
inline constexpr u32 CT_HISTORY_LINES = 50;
void CtStartup();
void CtShutdown();
void CtChatEditInit();
void CtChatEditReset();
void CtChatEditEnableNames();
void CtChatEditDisableNames();
void CtChatEditRefreshNames();
void CtChatEditRefreshNames2();
void CtChatEditRebuildNames();
void CtChatEditOnEvent(EvtDispatchState* state, const void* payload);
void CtChatEditGetNames(Array<char16_t>* out);
void CtChatEditAddRecentName(const char16_t* name);
const char16_t* CtChatEditGetRecentName();
void CtChatEditAddHistory(const char16_t* text);
const char16_t* CtChatEditHistoryPrev();
const char16_t* CtChatEditHistoryNext();
void CtChatEditHistoryReset();
void CtChatEditSetPendingMessage(const char16_t* text, u32 flag);
void CtChatEditSetPendingName(const char16_t* text, u32 flag);
u32 CtChatEditGetPendingMessage(Array<char16_t>* out, u32* flag);
u32 CtChatEditGetPendingName(Array<char16_t>* out, u32* flag);
// A display name without its trailing bracketed or parenthesised decorations.
void CtCopyNameBase(char16_t* dst, const char16_t* src, u32 dstSize);
