// The context of slot 11: construction, the reset between game connections, the per-agent record's
// life, and the owner references.
#include <cstdlib>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliInternal.h"
#include "Engine/Frame/FrApi.h"

namespace {

// Creates the module's context, empties it between connections and destroys it, and builds the
// agent records for the agent engine. CharCliRegisterSlot has to run before the context can be
// made, and CharCliGetContext asserts while the slot is empty. Records form a doubly linked list
// with its ends in the context: each joins at the tail when constructed and leaves when destroyed.
// The service table lives outside the context, so a reset or a new context leaves it as it was.
CharServices s_services{};

}  // namespace

// ---- Owned texts -------------------------------------------------------------------------------

CharText& CharText::operator=(CharText&& o) noexcept {
    // Without this test, assigning a text to itself would free the buffer it is about to take
    // over.
    if (this != &o) {
        Free();
        m_text = o.m_text;
        m_bytes = o.m_bytes;
        o.m_text = nullptr;
        o.m_bytes = 0;
    }
    return *this;
}

// Null is stored as an empty text of 2 bytes, the terminator alone; three characters take 8 bytes.
// The argument must not point into this object's own buffer, which is released before the copy.
void CharText::Set(const char16_t* text) {
    u32 n = 0;
    if (text)
        while (text[n]) ++n;
    Free();
    m_bytes = (n + 1) * 2;
    m_text = static_cast<char16_t*>(std::malloc(m_bytes));
    ASSERT(m_text);
    if (n) std::memcpy(m_text, text, n * 2);
    m_text[n] = 0;
}

void CharText::Free() {
    std::free(m_text);
    m_text = nullptr;
    m_bytes = 0;
}

// ---- Services ----------------------------------------------------------------------------------

void CharSetServices(const CharServices* services) { s_services = services ? *services : CharServices{}; }
const CharServices* CharGetServices() { return &s_services; }

void CharBroadcast(u32 code, uptr value) { FrameBroadcast(code, value, 0); }

// ---- Context -----------------------------------------------------------------------------------

void* CharCliContextCreate() {
    // Placement new on calloc memory means the context must be ended by an explicit destructor
    // call and free, as CharCliContextDestroy does, not by delete.
    void* memory = std::calloc(1, sizeof(CharCliContext));
    ASSERT(memory);
    CharCliContext* c = ::new (memory) CharCliContext();
    AgRegisterAgentType(CHAR_AGENT_TYPE, &CharCliAgentRecordFactory);
    return c;
}

void CharCliContextDestroy(void* context) {
    if (!context) return;
    CharCliContext* c = static_cast<CharCliContext*>(context);
    // Records still alive belong to the agent engine: they only leave the list.
    for (CharCliAgentRecord* r = c->m_recordFirst; r;) {
        CharCliAgentRecord* next = r->next;
        r->prev = r->next = nullptr;
        // A record destroyed after this skips the unlinking in its destructor, and so does not ask
        // for a context that is gone.
        r->linked = false;
        r = next;
    }
    delete c->m_charInfo;
    c->~CharCliContext();
    std::free(c);
}

void CharCliRegisterSlot() {
    PropRegisterCreate(CHAR_SLOT, &CharCliContextCreate);
    PropRegisterDestroy(CHAR_SLOT, &CharCliContextDestroy);
}

CharCliContext* CharCliGetContext() {
    CharCliContext* c = static_cast<CharCliContext*>(PropGetValue(CHAR_SLOT));
    ASSERT(c);
    return c;
}

// Resets the context in place. The linked list of agent records is left alone, since those records
// belong to the agent engine and unlink themselves.
void CharCliOnGameDisconnect() {
    CharCliContext* c = CharCliGetContext();
    delete c->m_charInfo;
    // Cleared so that the next disconnect or CharCliContextDestroy does not delete it a second
    // time.
    c->m_charInfo = nullptr;
    c->m_chatText.Free();
    c->m_noticeText.Free();
    c->m_pendingArgs.Free();
    c->m_pendingArgs2.Free();
    c->m_exploreStream.data.Free();
    c->m_exploreStream.width = c->m_exploreStream.height = c->m_exploreStream.fill = 0;
    c->m_recordList.Free();
    c->m_scoreArgs.Free();
    c->m_agentPools.Free();
    c->m_agentGroups.Free();
    c->m_viewPoint = CharNoPosition();
    c->m_attributes.Free();
    c->m_textList.Free();
    CharCliBuffsReset(c);
    c->m_activeQuest = 0;
    c->m_quests.Free();
    c->m_flags = 0;
    c->m_requestedFiles.Free();
    for (u32& p : c->m_hitParams) p = 0;
    c->m_textRecords.Free();
    c->m_agentIdSet.Free();
    CharCliHeroesReset(c);
    c->m_agentValues.Free();
    c->m_morale.Reset();
    c->m_pendingValue = 0;
    c->m_observer.Release();
    c->m_lastPos = CharNoPosition();
    c->m_statSyncPending = 0;
    c->m_localPlayer = 0;
    c->m_controlled = nullptr;
    c->m_partyValue = 0;
    c->m_gameFrameValue = 0;
    c->m_value125 = 0;
    c->m_markedAgent = 0;
    c->m_controlledGroup = 0;
    c->m_charName.Free();
    CharCliPetsReset(c);
    c->m_professions.Free();
    CharCliScoresReset(c);
    c->m_adrenalineQueue.Free();
    c->m_skillbars.Free();
    c->m_skillSet.Free();
    c->m_knownSkills.Free();
    c->m_skillCopies.Free();
    // Either service may be null, so each is tested. A handle is stopped before it is closed, and
    // the list is freed only after the loop has used it.
    for (HSound handle : c->m_sounds) {
        if (s_services.SndStop) s_services.SndStop(handle, 500);
        if (s_services.SndClose) s_services.SndClose(handle);
    }
    c->m_sounds.Free();
    for (CharCliStat& s : c->m_stats) s = {0, 0};
    for (u32 i = 0; i < 3; ++i) c->m_factionCounters[i] = 0;
    c->m_visibility = 0;
    c->m_agentLooks.Free();
    c->m_markers.Free();
    c->m_npcs.Free();
    c->m_players.Free();
    c->m_titles.Free();
    c->m_effectWords[0] = c->m_effectWords[1] = 0;
}

// ---- Players on demand -------------------------------------------------------------------------

CharCliPlayer& CharPlayerGrow(CharCliContext* c, u32 playerNumber) {
    ASSERT(playerNumber <= 0x0FFFFFFF);
    // The player number is the index itself: with 3 entries, asking for 7 grows the array to 8, so
    // 3 to 6 come into being as well.
    if (c->m_players.Count() <= playerNumber) c->m_players.SetCount(playerNumber + 1);
    return c->m_players[playerNumber];
}

// ---- The per-agent record's life -----------------------------------------------------------------

u32 CharEffectiveRef(const CharCliAgentRecord* r) { return r->overrideRef ? r->overrideRef : r->ownerRef; }

void CharCliAgentRecordFactory(u32 agentId, u32 ownerRef, u32, void (**outCallback)(const AgNotification*),
                               void** outRecord) {
    // Plain operator new matches the delete in CharCliAgentRecordDestruct.
    void* memory = ::operator new(sizeof(CharCliAgentRecord));
    *outRecord = CharCliAgentRecordConstruct(memory, agentId, ownerRef);
    *outCallback = &CharCliAgentNotify;
}

CharCliAgentRecord* CharCliAgentRecordConstruct(void* memory, u32 agentId, u32 ownerRef) {
    CharCliContext* c = CharCliGetContext();
    CharCliAgentRecord* r = ::new (memory) CharCliAgentRecord();
    r->agentId = agentId;
    r->ownerRef = ownerRef;
    for (AgPosition& w : r->waypoints) w = {CHAR_INF, CHAR_INF, 0, 0};
    // Flags already stored for this agent id are picked up here; an id past the end of the table
    // keeps the record's default.
    if (agentId < c->m_agentPools.Count()) r->poolFlags = c->m_agentPools[agentId].flags;
    r->prev = c->m_recordLast;
    if (c->m_recordLast)
        c->m_recordLast->next = r;
    else
        c->m_recordFirst = r;
    c->m_recordLast = r;
    r->linked = true;
    return r;
}

CharCliAgentRecord::~CharCliAgentRecord() {
    // A null prev means this record is the first, so the context's head moves on to next; a null
    // next moves the tail back in the same way.
    if (linked) {
        CharCliContext* c = CharCliGetContext();
        (prev ? prev->next : c->m_recordFirst) = next;
        (next ? next->prev : c->m_recordLast) = prev;
        prev = next = nullptr;
        linked = false;
    }
    // A timer still scheduled would otherwise be left holding a destroyed record.
    if (m_queue) AgTimerUnschedule(this);
}

// With free false only the destructor runs, and the memory stays with the caller.
void CharCliAgentRecordDestruct(CharCliAgentRecord* record, bool free) {
    ASSERT(record);
    if (free)
        delete record;
    else
        record->~CharCliAgentRecord();
}
