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

// A decoded message: every integer field one word, texts with room for their maximum.
struct Fields {
    const u8* m;
    u32 Word(u32 index) const {
        u32 v;
        std::memcpy(&v, m + 4 * index, 4);
        return v;
    }
    float Float(u32 index) const {
        float v;
        std::memcpy(&v, m + 4 * index, 4);
        return v;
    }
    // The unpacker terminates a text within its room.
    const char16_t* Text(u32 index) const { return reinterpret_cast<const char16_t*>(m + 4 * index); }
};
inline Fields FieldsOf(const void* message) {
    return Fields{static_cast<const u8*>(message)};
}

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
