// Inside the mission module: the handlers of the clock, progress, observable game, feat, tournament,
// team and score messages, and what their files share.
#pragma once
#include <cstring>
#include <new>

#include "Base/rtl/Mem.h"
#include "Client/CliFrame.h"
#include "Client/Mission/MsCliApi.h"

// The receive handler of a server code of these groups, or null for another code.
MsgRecvHandler MsCliInstanceHandler(u32 code);

namespace mscli {

// Zero-filled and constructed; freed with Delete.
template <class T>
T* New(const char* file) {
    return ::new (MemAlloc(sizeof(T), MEM_FLAG_ZERO, file, __LINE__)) T();
}
template <class T>
void Delete(T* p) {
    if (!p) return;
    p->~T();
    MemFree(p);
}

// A caption that windows decode: a heap copy, or null when empty or not a well-formed coded string
// (logged at level 2 with the message code).
TextWord* CaptionCopy(const char16_t* field, u32 code);
// The same check without a copy: the field itself, or null.
const TextWord* CaptionView(const char16_t* field, u32 code);

void SendRequest(u32 code, const u32* words, u32 count);

// Each file's handlers by code (null for a code of another file).
MsgRecvHandler ClockHandler(u32 code);
MsgRecvHandler GamesHandler(u32 code);
MsgRecvHandler TourneyHandler(u32 code);
MsgRecvHandler TeamsHandler(u32 code);

// The groups' resets.
void ResetClock(MsCliContext* c);
void ResetObservers(MsCliContext* c);
void ResetFeats(MsCliContext* c);
void ResetTournaments(MsCliContext* c);
void ResetTeams(MsCliContext* c);

}  // namespace mscli
