// State of the chat edit line that outlives the chat window: recent whisper names, sent-line history
// with its browsing cursor, the whisper-name completion list and the unsent texts.
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/CliFrame.h"
#include "Client/Friend/FriendCliApi.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliApi.h"

namespace {

constexpr u32 TEXT_NAME = 8;
constexpr u32 kNameCompare = 20;
constexpr u32 kUnsetCursor = 0xFFFFFFFFu;

struct Pending {
    Array<char16_t> text{128};
    u32 flag = 0;
};

struct EditState {
    Array<char16_t> recent[CT_RECENT_NAMES];  // records, reused once all eight are taken
    u32 order[CT_RECENT_NAMES] = {};          // record numbers, most recent first
    u32 recentCount = 0;
    Array<char16_t*> lines{64};  // oldest first
    // Stands before lines[cursor]; kUnsetCursor while the player is not browsing.
    u32 cursor = kUnsetCursor;
    // Borrowed from lines, never freed through this pointer. It marks where browsing starts the
    // next time the cursor is unset.
    const char16_t* lastLine = nullptr;
    Array<char16_t> names{128};
    u32 namesEnabled = 0;
    Pending message;
    Pending name;
};

EditState& State() {
    static EditState s;
    return s;
}

// The terminator counts, so an empty text has a count of 1; a count of 0 means that nothing is
// kept.
void SetText(Array<char16_t>* a, const char16_t* text) {
    a->SetCount(0);
    a->Append(text, StrLen(text) + 1);
}

// Only record numbers move, the texts stay in their records: order {0, 1, 2} with position 2
// becomes {2, 0, 1}.
void ToFront(u32 position) {
    EditState& s = State();
    const u32 record = s.order[position];
    for (u32 i = position; i > 0; --i) s.order[i] = s.order[i - 1];
    s.order[0] = record;
}

void AppendName(Array<char16_t>* list, const char16_t* name) {
    const TextWord* coded = TextMakeArgs(TEXT_NAME, TEXT_ARG_STR1, TextUserText(name), TEXT_ARG_END);
    list->Append(coded, StrLen(coded) + 1);
}

// Compares pointers, not texts, so equal lines in the history stay distinct. A line that is not
// found gives the count.
u32 LinePosition(const char16_t* line) {
    EditState& s = State();
    for (u32 i = 0; i < s.lines.Count(); ++i)
        if (s.lines[i] == line) return i;
    return s.lines.Count();
}

// Starts browsing just behind lastLine. With five lines and lastLine at index 1 the cursor becomes
// 2, so Prev gives lines[1] and Next gives lines[2]. Without a last line it stands at the end, and
// the clamp brings a line that is not found there too.
void LinkCursor() {
    EditState& s = State();
    if (s.cursor != kUnsetCursor) return;
    s.cursor = s.lastLine ? LinePosition(s.lastLine) + 1 : s.lines.Count();
    if (s.cursor > s.lines.Count()) s.cursor = s.lines.Count();
}

u32 GetPending(Pending* p, Array<char16_t>* out, u32* flag) {
    ASSERT(out);
    ASSERT(flag);
    // Nothing kept yet (before the module's start, or after a reset) reads as an empty text.
    SetText(out, p->text.Count() > 0 ? p->text.Data() : u"");
    *flag = p->flag;
    return p->flag;
}

void SetPending(Pending* p, const char16_t* text, u32 flag) {
    ASSERT(text);
    SetText(&p->text, text);
    p->flag = flag;
}

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= 9 && c <= 13);
}

}  // namespace

void CtStartup() {
    CtChatLogCreate();
    CtChatEditInit();
}

void CtShutdown() {
    CtChatLogDestroy();
    CtChatEditReset();
}

// The reset must come first: it frees the pending texts and unregisters the handler, both of which
// are set up again below.
void CtChatEditInit() {
    CtChatEditReset();
    EvtRegisterHandler(EVT_GROUP_APP, CtChatEditOnEvent, 0);
    EditState& s = State();
    SetPending(&s.message, u"", 0);
    SetPending(&s.name, u"", 0);
}

void CtChatEditReset() {
    EditState& s = State();
    for (Array<char16_t>& r : s.recent) r.Free();
    s.recentCount = 0;
    s.cursor = kUnsetCursor;
    for (char16_t* line : s.lines) MemFree(line);
    s.lines.Free();
    s.lastLine = nullptr;
    s.message.text.Free();
    s.name.text.Free();
    // Runs after recentCount is 0, so the freed records are not read. If names are enabled, the
    // windows get the list without the recent names; namesEnabled itself survives the reset.
    CtChatEditRebuildNames();
    EvtUnregisterHandler(EVT_GROUP_APP, CtChatEditOnEvent);
}

void CtChatEditEnableNames() {
    State().namesEnabled = 1;
    CtChatEditRebuildNames();
}

// The last list stays readable through CtChatEditGetNames; rebuilds do nothing until names are
// enabled again.
void CtChatEditDisableNames() {
    State().namesEnabled = 0;
}

void CtChatEditRefreshNames() {
    CtChatEditRebuildNames();
}

void CtChatEditRefreshNames2() {
    CtChatEditRebuildNames();
}

// Collects recent names, party players, friends and guild members in that order, each as a coded
// text with its terminator, and leaves out the player's own name. The windows are told only when
// the units differ from the last list, so calling this often costs no extra broadcasts.
void CtChatEditRebuildNames() {
    EditState& s = State();
    if (!s.namesEnabled) return;
    Array<char16_t> list{128};
    // Most rebuilds give a list of the old size: grow once, not once per 128 units.
    list.Reserve(s.names.Count());
    const char16_t* own = GuildCliGetPlayerName();
    if (!own) own = u"";
    for (u32 i = 0; i < s.recentCount; ++i) {
        const char16_t* name = s.recent[s.order[i]].Data();
        if (StrCmp(name, own) != 0) AppendName(&list, name);
    }
    const u32 local = MsCliGetPlayerNumber();
    const u32 players = PartyCliGetPartyPlayerCount(0);
    for (u32 i = 0; i < players; ++i) {
        const PartyPlayer* p = PartyCliGetPartyPlayer(0, i);
        ASSERT(p);
        if (!(p->flags & 1) || p->playerNumber == local) continue;
        const char16_t* full = CharCliGetPlayerSecondNameAlt(p->playerNumber);
        if (!full) continue;
        Array<char16_t> base{32};
        // Room for the whole name and its terminator, so CtCopyNameBase cannot cut it short here.
        base.SetCount(StrLen(full) + 1);
        CtCopyNameBase(base.Data(), full, base.Count());
        AppendName(&list, base.Data());
    }
    u32 cursor = 0;
    while (const FriendEntry* e = FriendCliNext(&cursor))
        if (FriendGetStatus(e) != 0 && StrCmp(FriendGetDisplayName(e), own) != 0)
            AppendName(&list, FriendGetDisplayName(e));
    cursor = 0;
    while (const GuildMember* m = GuildCliNextMember(&cursor))
        if (m->status != 0 && StrCmp(m->displayName, own) != 0) AppendName(&list, m->displayName);

    const bool same = list.Count() == s.names.Count() &&
                      (list.Count() == 0 || std::memcmp(list.Data(), s.names.Data(), 2 * list.Count()) == 0);
    // The swap comes before the broadcast so that a receiver calling CtChatEditGetNames already
    // reads the new list. The old one is then in list and is freed below.
    std::swap(s.names, list);
    if (!same) CliBroadcast(UI_MSG_CHAT_NAMES, s.names);
    list.Free();
}

void CtChatEditOnEvent(EvtDispatchState*, const void* payload) {
    EvtAppHead head;
    std::memcpy(&head, payload, sizeof head);
    if (head.type == 38 || head.type == 44) CtChatEditRebuildNames();
}

void CtChatEditGetNames(Array<char16_t>* out) {
    ASSERT(out);
    out->SetCount(0);
    out->Append(State().names.Data(), State().names.Count());
}

// A known name only moves to the front. A new one takes the next unused record, so the fourth name
// goes to record 3; once all eight are taken it overwrites the least recently used, order[7].
void CtChatEditAddRecentName(const char16_t* name) {
    ASSERT(name);
    EditState& s = State();
    for (u32 i = 0; i < s.recentCount; ++i)
        if (StrCmp(s.recent[s.order[i]].Data(), name, kNameCompare) == 0) return ToFront(i);
    u32 position;
    if (s.recentCount < CT_RECENT_NAMES) {
        position = s.recentCount;
        s.order[position] = s.recentCount++;
    } else {
        position = CT_RECENT_NAMES - 1;
    }
    SetText(&s.recent[s.order[position]], name);
    CtChatEditRebuildNames();
    ToFront(position);
}

const char16_t* CtChatEditGetRecentName() {
    EditState& s = State();
    return s.recentCount ? s.recent[s.order[0]].Data() : nullptr;
}

void CtChatEditAddHistory(const char16_t* text) {
    ASSERT(text && text[0]);
    EditState& s = State();
    // While browsing, the line before the cursor is the one last shown. Sending it unchanged adds
    // no copy, but lastLine remembers it, so the next browsing starts there.
    if (s.cursor != kUnsetCursor && s.cursor > 0) {
        s.lastLine = s.lines[s.cursor - 1];
        if (StrCmp(text, s.lastLine) == 0) return;
    } else {
        s.lastLine = nullptr;
    }
    const u32 units = StrLen(text) + 1;
    auto* line = static_cast<char16_t*>(MemAlloc(2 * units, 0, "CtChatEdit", 390));
    std::memcpy(line, text, 2 * units);
    s.lines.Add() = line;
    if (s.lines.Count() > CT_HISTORY_LINES) {
        MemFree(s.lines[0]);
        s.lines.RemoveAt(0);
        // Removing the oldest line shifts the rest down by one; a cursor of 10 becomes 9 and still
        // stands before the same line.
        if (s.cursor != kUnsetCursor && s.cursor > 0) --s.cursor;
    }
    // Set after the removal, because lastLine may have pointed to the line just freed.
    s.lastLine = line;
}

// The first call places the cursor and gives the line before it without stepping. With three lines
// and the cursor at the end, the calls give lines[2], lines[1], lines[0] and then lines[0] again.
// Null means that no line stands before the cursor.
const char16_t* CtChatEditHistoryPrev() {
    EditState& s = State();
    if (s.cursor == kUnsetCursor)
        LinkCursor();
    else if (s.cursor >= 2)
        --s.cursor;
    return s.cursor > 0 ? s.lines[s.cursor - 1] : nullptr;
}

const char16_t* CtChatEditHistoryNext() {
    EditState& s = State();
    LinkCursor();
    if (s.cursor >= s.lines.Count()) return nullptr;
    // The cursor passes the line it returns, so that line becomes the one before the cursor, as
    // after Prev. At the newest line the cursor stays put.
    return s.lines[s.cursor++];
}

// lastLine is kept, so the next browsing resumes from it and not from the end.
void CtChatEditHistoryReset() {
    State().cursor = kUnsetCursor;
}

void CtChatEditSetPendingMessage(const char16_t* text, u32 flag) {
    SetPending(&State().message, text, flag);
}
void CtChatEditSetPendingName(const char16_t* text, u32 flag) {
    SetPending(&State().name, text, flag);
}
u32 CtChatEditGetPendingMessage(Array<char16_t>* out, u32* flag) {
    return GetPending(&State().message, out, flag);
}
u32 CtChatEditGetPendingName(Array<char16_t>* out, u32* flag) {
    return GetPending(&State().name, out, flag);
}

// Copies word by word up to the first word that begins with a bracket or parenthesis: "Ann Lee
// [Tag]" gives "Ann Lee". A bracket inside a word does not stop it, so "Ann(x)" stays whole, and a
// name that begins with one gives an empty text.
void CtCopyNameBase(char16_t* dst, const char16_t* src, u32 dstSize) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstSize != 0);
    u32 copied = 0;
    const char16_t* p = src;
    for (;;) {
        const char16_t* word = p;
        while (IsSpace(*word)) ++word;
        if (*word == 0 || *word == u'(' || *word == u'[') break;
        const char16_t* end = word;
        while (*end && !IsSpace(*end)) ++end;
        const u32 room = dstSize - 1 - copied;
        // Counted from p, not word, so the spaces before a word travel with it and those before a
        // dropped decoration do not.
        u32 n = u32(end - p);
        if (n > room) n = room;
        std::memcpy(dst + copied, p, 2 * n);
        copied += n;
        p = end;
        // The buffer is full but for the terminator. With a dstSize of 5, "Ann Lee" ends as "Ann"
        // and one space.
        if (copied == dstSize - 1) break;
    }
    dst[copied] = 0;
}
