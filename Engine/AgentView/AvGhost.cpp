// Ghosts: pooled effect models with their own time-up, particle and sequence triggers.
#include "Engine/AgentView/AvGhost.h"

#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvInternal.h"
#include "Engine/AgentView/CpsInternal.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelApi.h"

namespace {

// Both HandleCreate in NewGhost and HandleGet in G pass this key, so the two must keep using the
// same one.
constexpr u32 GHOST_KEY = HandleKey("ghst");
constexpr u32 CREATE_FLAGS = 2;
constexpr u32 CREATE_FLAGS_OWN = 10;
// Blend for a caller-given duration; BLEND_WHOLE is for a sequence timed by its own length (see
// StartSequence).
constexpr u32 BLEND = 2;
constexpr u32 BLEND_WHOLE = 6;
constexpr float WATER_DEPTH = 0.5f;
constexpr float SCALE_LIMIT = 10000.0f;
constexpr u32 VECTOR_BEAM_FROM = 1;
constexpr u32 VECTOR_BEAM_TO = 2;

// Ended ghosts wait on the ending list for one step, then on the free list, without being told:
// only whether a ghost is active is asked.
enum GhostList : u32 { IN_ACTIVE, IN_ENDED };

// A pooled record. Make resets the fields for each new effect, but slot and handle stay with the
// record until shut-down. The single link means a ghost is on one of the active, ending and free
// lists at a time.
struct Ghost {
    u32 agentId;
    // Taken from the ghost's own model when it is attached; 0 means no link, and Follow then uses
    // the view's position.
    u32 attachLinkId;
    // Called by TimeUp only; ending a ghost through AvGhostEnd does not call it.
    AvGhostEndCallback onEnd;
    float direction[2];
    u32 flags;
    HModel model;
    // Shared by beams and facing: AvGhostSetTarget and AvGhostFaceAgent overwrite each other's
    // agent.
    u32 targetId;
    float position[3];
    // Triggers still pending, kept so that EndNow can cancel them.
    ListHead triggers;
    ListLink link;
    // Not in the record: where it is, its slot (the triggers' value) and its handle.
    GhostList list;
    // Index into State::all, which only grows until shut-down, so a trigger can carry it as a
    // plain number.
    u32 slot;
    HandleRecord* handle;
};

// The handle's object; ghosts live until shut-down, so their handles do too.
class GhostObject : public HandleObject {
public:
    explicit GhostObject(Ghost* g) : ghost(g) {}
    Ghost* ghost;
};

// Kept for water ghosts only, so that AvGhostFindAttached can find them by agent.
struct AttachedPair {
    u32 agentId;
    Ghost* ghost;
};

struct State {
    bool constructed = false;
    ListHead active, ending, free;
    Array<AttachedPair> attached{32};
    Array<Ghost*> all{32};
};

State& S() {
    static State s;
    if (!s.constructed) {
        ListConstruct(&s.active, LIST_OFFSET(Ghost, link));
        ListConstruct(&s.ending, LIST_OFFSET(Ghost, link));
        ListConstruct(&s.free, LIST_OFFSET(Ghost, link));
        s.constructed = true;
    }
    return s;
}

// Views may outlive the module's shut-down and still end their ghosts: a handle is looked up
// among the live ghosts before it is opened, so a closed one is simply unknown.
Ghost* G(HandleRecord* h) {
    if (!h) return nullptr;
    // Finds ended and free ghosts as well, since they stay in this array; callers that need a
    // model go through Live.
    for (Ghost* g : S().all)
        if (g->handle == h) return HandleGet<GhostObject>(h, GHOST_KEY)->ghost;
    return nullptr;
}

// The heads array is indexed by GhostList, so its order must match the enum. A ghost may still be
// on another list when it comes here, and this relies on ListNodeLink to move it.
void MoveTo(Ghost* g, GhostList to) {
    State& s = S();
    ListHead* heads[] = {&s.active, &s.ending};
    ListNodeLink(heads[to], g, LIST_LINK_BEFORE, nullptr);
    g->list = to;
}

void OnGhostTrigger(AvTrigger* t);

void AddTrigger(Ghost* g, i32 kind, float delay) {
    AvTriggerArgs a{delay, g->slot, nullptr};
    AvTrigger* t = AvTriggerCreateCallback(kind, OnGhostTrigger, a);
    ListNodeLink(&g->triggers, t, LIST_LINK_BEFORE, nullptr);
}

void RemoveAttached(Ghost* g) {
    Array<AttachedPair>& pairs = S().attached;
    // Runs backwards so that a removal cannot make the loop skip a pair it has not looked at.
    for (u32 i = pairs.Count(); i-- > 0;)
        if (pairs[i].ghost == g) pairs.RemoveAt(i);
}

// Delays come from effect timing that may be garbage: such a ghost ends at once rather than
// waiting on a time that never comes.
float SafeDelay(float d) {
    // A NaN fails the comparison and gives 0, as a negative delay does. Infinity passes unchanged,
    // which is why StartSequence tests for it first.
    return d >= 0.0f ? d : 0.0f;
}

// A duration of 0 means the sequence's own length, and infinity means no time-up at all. With a
// sequence of 2.5 seconds, d = 0 plays with BLEND_WHOLE and times up after 2.5, while d = 3 plays
// with BLEND and times up after 3.
void StartSequence(Ghost* g, u32 id, float d) {
    u32 count = 0, index = 0;
    ModelFindSequenceRange(g->model, id, &count, &index);
    // An id the model does not have plays its sequence 0 instead.
    if (count == 0) index = 0;
    u32 blend = BLEND;
    if (d == 0.0f) {
        ModelSequenceInfo info;
        ModelQuerySequence(g->model, index, &info);
        d = info.seconds;
        blend = BLEND_WHOLE;
    }
    ModelPlaySequenceIndex(g->model, index, blend);
    if (d != INFINITY) AddTrigger(g, AV_TRIGGER_GHOST_TIME_UP, SafeDelay(d));
}

// Releases what the effect held but keeps the record and its handle, so G still finds the ghost
// while Live refuses it.
void EndNow(Ghost* g) {
    if (g->list != IN_ACTIVE) return;  // already ended: a second end must not touch it again
    if (g->model) HandleClose(g->model);
    g->model = nullptr;
    // The first entry is fetched anew each time round, so the loop depends on AvTriggerCancel
    // taking it off the list. A trigger left pending would later fire on this slot, perhaps for
    // the next effect that uses the record.
    while (auto* t = static_cast<AvTrigger*>(ListFirst(&g->triggers))) {
        while (auto* a = static_cast<AvAction*>(ListFirst(&t->followers))) AvActionFree(a);
        AvTriggerCancel(t);
    }
    if (g->flags & AV_GHOST_WATER) RemoveAttached(g);
    MoveTo(g, IN_ENDED);
}

// The callback runs first, while the ghost still counts as live, so it may use the ghost or end
// it. If stopping the emitters returns 1.5, the ghost is marked ending and drawn for 1.5 seconds
// more before EndNow.
void TimeUp(Ghost* g) {
    if (g->onEnd) g->onEnd(g->handle);
    if (g->list != IN_ACTIVE || !g->model) return;  // the callback ended it
    const float t = ModelStopEmitters(g->model, 1);
    // Written as a negation so that a NaN also ends the ghost at once.
    if (!(t > 0.0f)) {
        EndNow(g);
        return;
    }
    g->flags |= AV_GHOST_ENDING;
    AddTrigger(g, AV_TRIGGER_GHOST_PARTICLES_DEAD, t);
}

// Plays the queued sequences in list order and frees each action, even when there is no model to
// play it on.
void PlayQueued(Ghost* g, AvTrigger* t) {
    while (auto* a = static_cast<AvAction*>(ListFirst(&t->followers))) {
        ASSERT(a->code == AV_GHOST_SEQUENCE_ACTION);
        if (g->model) ModelPlaySequence(g->model, u32(a->args[0]), 0);
        AvActionFree(a);
    }
}

void OnGhostTrigger(AvTrigger* t) {
    State& s = S();
    ASSERT(t->value < s.all.Count());
    Ghost* g = s.all[t->value];
    // Must come before the switch: EndNow cancels whatever is still on the ghost's list, and would
    // otherwise cancel the trigger being handled.
    ListNodeUnlink(&t->ownerLink);
    switch (t->kind) {
        case AV_TRIGGER_GHOST_TIME_UP:
            TimeUp(g);
            break;
        case AV_TRIGGER_GHOST_PARTICLES_DEAD:
            EndNow(g);
            break;
        case AV_TRIGGER_GHOST_SEQUENCES:
            PlayQueued(g, t);
            break;
        default:
            ASSERT(!"ghost trigger kind");
    }
}

// A reused ghost is returned while still on the free list; Make takes it off through MoveTo.
Ghost* NewGhost() {
    State& s = S();
    if (auto* g = static_cast<Ghost*>(ListFirst(&s.free))) return g;
    auto* g = new Ghost{};
    ListInit(&g->link);
    // Read before the Push below, so the count is the index this ghost is about to get.
    g->slot = s.all.Count();
    g->handle = HandleCreate(new GhostObject(g), "HGhost", GHOST_KEY);
    s.all.Push(g);
    return g;
}

// Takes over the caller's model reference, which EndNow closes; callers that were lent a model
// must pass a duplicate.
HandleRecord* Make(HModel model, u32 sequenceId, float duration, const float* position3, u32 flags) {
    // Both flags decide the height in Follow, so they exclude each other.
    ASSERT(!((flags & AV_GHOST_AT_CENTRE) && (flags & AV_GHOST_WATER)));
    Ghost* g = NewGhost();
    g->agentId = 0;
    g->attachLinkId = 0;
    g->onEnd = nullptr;
    g->direction[0] = 1;
    g->direction[1] = 0;
    g->flags = flags;
    g->model = model;
    g->targetId = 0;
    for (u32 i = 0; i < 3; ++i) g->position[i] = position3 ? position3[i] : 0.0f;
    // Must precede StartSequence, which links the time-up trigger here.
    ListConstruct(&g->triggers, PRIQ_NODE_OFFSET(AvTrigger, ownerLink));
    StartSequence(g, sequenceId, duration);
    MoveTo(g, IN_ACTIVE);
    return g->handle;
}

// Only active ghosts take calls: a caller may still hold a ghost that ended this frame.
Ghost* Live(HandleRecord* h) {
    Ghost* g = G(h);
    return g && g->list == IN_ACTIVE && g->model ? g : nullptr;
}

bool Ready(const CAgentView* v) {
    return v && (v->Flags() & AV_VIEW_FLAG_MODEL_READY) && v->Model();
}

// Falls back to the view's centre when there is no link id or the model has no such point.
void EndPoint(CAgentView* v, u32 linkId, float* out3) {
    if (linkId && AvModelGetLinkPoint(v->Model(), linkId, out3)) return;
    v->GetCentre(0, out3);
}

// False when the target cannot be shown; the agent's own view may be gone or not ready as well
// (it is only as good as the last update), so that frame is skipped too.
bool Beam(Ghost* g, CAgentView* agent) {
    CAgentView* target = AvGetView(g->targetId);
    if (!Ready(target) || !Ready(agent)) return false;
    float from[4] = {0, 0, 0, 0}, to[4] = {0, 0, 0, 0};
    EndPoint(agent, g->attachLinkId, from);
    // Both ends use the same link id, the one taken from the ghost's model.
    EndPoint(target, g->attachLinkId, to);
    ModelSetParam(g->model, VECTOR_BEAM_FROM, from);
    ModelSetParam(g->model, VECTOR_BEAM_TO, to);
    return true;
}

// Tries a beam, then the link point, then the agent's own position. A beam that cannot be shown
// this frame falls back to the link point, and a vanished agent leaves the ghost where it was.
void Follow(Ghost* g) {
    ASSERT(g->flags & AV_GHOST_FOLLOW);
    CAgentView* v = AvGetView(g->agentId);
    if (!v) return;
    g->flags |= AV_GHOST_MOVED;
    bool placed = false;
    if (g->attachLinkId && Ready(v)) {
        if ((g->flags & AV_GHOST_BEAM) && Beam(g, v)) {
            // A beam's ends go to the model as parameters, so the ghost itself sits at the agent's
            // position.
            for (u32 i = 0; i < 3; ++i) g->position[i] = v->Position()[i];
            placed = true;
        } else {
            placed = AvModelGetLinkPoint(v->Model(), g->attachLinkId, g->position);
        }
    }
    if (!placed) {
        for (u32 i = 0; i < 3; ++i) g->position[i] = v->Position()[i];
        // With z = 10 and a height of 80 this gives 10 - 40 = -30.
        if (g->flags & AV_GHOST_AT_CENTRE) g->position[2] -= v->Height() * 0.5f;
    }
    // Comes last because it replaces the height from whichever placement was used above.
    if (g->flags & AV_GHOST_WATER) g->position[2] = MapGetWaterLevel() - WATER_DEPTH;
}

// Must run after Follow, since facing is measured from the ghost's new position: a target 3 and 4
// units away along x and y gives (0.6, 0.8). Without a target view, a following ghost takes its
// agent's facing.
void Aim(Ghost* g) {
    if (g->flags & AV_GHOST_FACE) {
        if (CAgentView* t = AvGetView(g->targetId)) {
            const float dx = t->Position()[0] - g->position[0], dy = t->Position()[1] - g->position[1];
            const float len = std::sqrt(dx * dx + dy * dy);
            // A target on the ghost's own spot gives no direction; (0, 0) is mended below.
            g->direction[0] = len > 0.0f ? dx / len : 0.0f;
            g->direction[1] = len > 0.0f ? dy / len : 0.0f;
            g->flags |= AV_GHOST_MOVED;
            return;
        }
    }
    if (g->flags & AV_GHOST_FOLLOW) {
        if (CAgentView* v = AvGetView(g->agentId)) {
            g->direction[0] = v->Facing()[0];
            g->direction[1] = v->Facing()[1];
            g->flags |= AV_GHOST_MOVED;
        }
    }
}

// A missing archive file would still give an (empty) model; its ghost would show nothing and its
// creator would think it made one.
bool ArchiveFileThere(const char16_t* name) {
    const u32 id = FileNameToId(name);
    // A name without an archive id passes unchecked; otherwise either stream is enough.
    return !id || FileIdStreamExists(nullptr, id, MDL_STREAM_BLOATED_MODEL) ||
           FileIdStreamExists(nullptr, id, MDL_STREAM_STORED);
}

// The handle's object only points at the ghost, so the record is deleted separately.
void FreeAll(ListHead* head) {
    while (auto* g = static_cast<Ghost*>(ListFirst(head))) {
        ListNodeUnlink(&g->link);
        HandleClose(g->handle);
        delete g;
    }
}

}  // namespace

HandleRecord* AvGhostCreate(const char16_t* name, u32 sequenceId, float duration, const float* position3,
                            u32 flags) {
    if (!name || !name[0] || !ArchiveFileThere(name)) {
        AvLog(2, u"AvGhost: model file '%s' is missing", name ? name : u"");
        return nullptr;
    }
    // Unlike a missing file, this null is not logged.
    if (!(flags & AV_GHOST_NO_WAIT) && !ModelPreload(name)) return nullptr;
    HModel m =
        ModelCreate(name, position3, (flags & AV_GHOST_OWN_FLAGS) ? CREATE_FLAGS_OWN : CREATE_FLAGS, nullptr);
    if (!m) return nullptr;
    // Only models created here are put on this layer; the two functions below leave the layer as
    // it was.
    ModelSetLayer(m, AV_GHOST_LAYER);
    return Make(m, sequenceId, duration, position3, flags);
}

HandleRecord* AvGhostCreateFromModel(HModel model, u32 sequenceId, float duration, const float* position3,
                                     u32 flags) {
    if (!model) return nullptr;
    // The ghost gets its own reference, so the caller still has to close the one it passed.
    return Make(HandleDuplicate(model), sequenceId, duration, position3, flags);
}

// Reads the agent's position once; following it takes AvGhostAttachToAgent. With no view for the
// agent, the ghost starts at the origin.
HandleRecord* AvGhostCreateAtAgent(HModel model, u32 sequenceId, float duration, u32 agentId, u32 flags) {
    if (!model) return nullptr;
    float p[3] = {0, 0, 0};
    if (CAgentView* v = AvGetView(agentId)) {
        for (u32 i = 0; i < 3; ++i) p[i] = v->Position()[i];
        if (flags & AV_GHOST_AT_CENTRE) p[2] -= v->Height() * 0.5f;
    }
    HModel m = HandleDuplicate(model);
    // Needed because AvGhostUpdateAll places only ghosts marked as moved, and Make does not set
    // that mark.
    ModelSetPositionOnly(m, p);
    return Make(m, sequenceId, duration, p, flags);
}

void AvGhostAttachToAgent(HandleRecord* ghost, u32 agentId) {
    Ghost* g = Live(ghost);
    if (!g) return;
    g->agentId = agentId;
    g->attachLinkId = ModelGetAttachLocation(g->model);
    g->flags |= AV_GHOST_FOLLOW | AV_GHOST_MOVED;
    if (g->flags & AV_GHOST_WATER) S().attached.Push(AttachedPair{agentId, g});
}

// The beam is drawn from Follow, so it shows only on a ghost that is attached and whose model has
// an attach link.
void AvGhostSetTarget(HandleRecord* ghost, u32 agentId) {
    if (Ghost* g = Live(ghost)) {
        g->targetId = agentId;
        g->flags |= AV_GHOST_BEAM | AV_GHOST_MOVED;
    }
}

void AvGhostFaceAgent(HandleRecord* ghost, u32 agentId) {
    if (Ghost* g = Live(ghost)) {
        g->targetId = agentId;
        g->flags |= AV_GHOST_FACE | AV_GHOST_MOVED;
    }
}

void AvGhostSetDirection(HandleRecord* ghost, const float* direction2) {
    Ghost* g = Live(ghost);
    if (!g || !direction2) return;
    // A direction that is no number would reach the model's orientation.
    const bool finite = std::isfinite(direction2[0]) && std::isfinite(direction2[1]);
    g->direction[0] = finite ? direction2[0] : 0.0f;
    g->direction[1] = finite ? direction2[1] : 0.0f;
    // Facing is cleared, or Aim would overwrite the direction at the next update. A following
    // ghost still takes its agent's facing.
    g->flags = (g->flags & ~AV_GHOST_FACE) | AV_GHOST_MOVED;
}

void AvGhostSetColor(HandleRecord* ghost, u32 colourIndex) {
    Ghost* g = Live(ghost);
    if (!g) return;
    HGrTexture texture = CompositeModelTexture(g->model, 0);
    if (!texture) return;
    float v[5];
    CompositeNamedColourValues(colourIndex, v);
    GrTextureAdjustColor(texture, v[0], v[1], v[2], v[3], v[4]);
    HandleClose(texture);
}

// Zero is ignored without a log line; negative values, NaN and 10000 or more are refused with one.
void AvGhostSetScale(HandleRecord* ghost, float scale) {
    Ghost* g = Live(ghost);
    if (!g || scale == 0.0f) return;
    // Scales come from agent sizes; the model takes only (0, 10000).
    if (!(scale > 0.0f && scale < SCALE_LIMIT)) {
        AvLog(2, u"AvGhost: scale %g refused", double(scale));
        return;
    }
    ModelSetScale(g->model, scale);
}

void AvGhostPlay(HandleRecord* ghost, u32 sequenceId) {
    if (Ghost* g = Live(ghost)) ModelPlaySequence(g->model, sequenceId, 0);
}

void AvGhostStopAfter(HandleRecord* ghost, float seconds) {
    Ghost* g = Live(ghost);
    if (!g) return;
    // The pair goes at once, so AvGhostFindAttached stops reporting the ghost while it is still
    // being drawn.
    if (g->flags & AV_GHOST_WATER) RemoveAttached(g);
    AddTrigger(g, AV_TRIGGER_GHOST_TIME_UP, SafeDelay(seconds));
}

// Ends at once, without the callback and without waiting for particles. A null, unknown or already
// ended ghost is left alone.
void AvGhostEnd(HandleRecord* ghost) {
    if (Ghost* g = G(ghost)) EndNow(g);
}

void AvGhostSetEndCallback(HandleRecord* ghost, AvGhostEndCallback callback) {
    if (Ghost* g = Live(ghost)) g->onEnd = callback;
}

// The caller hangs its sequence actions on the returned trigger's followers, and PlayQueued plays
// them when it fires. AddTrigger appends, so the last trigger is the new one.
AvTrigger* AvGhostQueueSequences(HandleRecord* ghost, float delay) {
    Ghost* g = Live(ghost);
    if (!g) return nullptr;
    AddTrigger(g, AV_TRIGGER_GHOST_SEQUENCES, SafeDelay(delay));
    return static_cast<AvTrigger*>(ListLast(&g->triggers));
}

HandleRecord* AvGhostFindAttached(u32 agentId) {
    for (const AttachedPair& p : S().attached)
        if (p.agentId == agentId) return p.ghost->handle;
    return nullptr;
}

bool AvGhostUpdateAll(float dt, Array<HGrModel>* list) {
    State& s = S();
    // Done before the loop, so a ghost that ended since the last update is not reused until this
    // one has begun.
    ListSplice(&s.free, &s.ending, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    const u32 before = list->Count();
    for (Ghost* g = static_cast<Ghost*>(ListFirst(&s.active)); g;
         g = static_cast<Ghost*>(ListNext(&s.active, g))) {
        if (g->flags & AV_GHOST_FOLLOW) Follow(g);
        if (g->flags & (AV_GHOST_FACE | AV_GHOST_FOLLOW)) Aim(g);
        // Mends a zero direction, which Aim or AvGhostSetDirection can leave, to (1, 0).
        if (g->direction[0] == 0.0f && g->direction[1] == 0.0f) g->direction[0] = 1.0f;
        if (g->flags & AV_GHOST_MOVED) {
            const float forward[3] = {g->direction[0], g->direction[1], 0.0f};
            ModelSetPosition(g->model, g->position, forward);
        }
        ModelUpdate(g->model, list, dt, g->flags & AV_GHOST_ENDING);
        // Cleared after each update, so a ghost that stays put is not placed again.
        g->flags &= ~AV_GHOST_MOVED;
    }
    return list->Count() != before;
}

void AvGhostShutdown() {
    State& s = S();
    while (auto* g = static_cast<Ghost*>(ListFirst(&s.active))) EndNow(g);
    // Must follow the loop above, which moves the active ghosts onto this list.
    FreeAll(&s.ending);
    FreeAll(&s.free);
    s.attached.Free();
    // With this array empty, G knows no handle, so a late AvGhostEnd does nothing.
    s.all.Free();
}

u32 AvGhostFlags(HandleRecord* ghost) {
    Ghost* g = G(ghost);
    return g ? g->flags : 0;
}
const float* AvGhostPosition(HandleRecord* ghost) {
    return G(ghost)->position;
}
const float* AvGhostDirection(HandleRecord* ghost) {
    return G(ghost)->direction;
}
// The model is lent, not duplicated, and is null once the ghost has ended.
HModel AvGhostModel(HandleRecord* ghost) {
    Ghost* g = G(ghost);
    return g ? g->model : nullptr;
}
bool AvGhostIsActive(HandleRecord* ghost) {
    return Live(ghost) != nullptr;
}
AvGhostCounts AvGhostCountsForTest() {
    State& s = S();
    return {ListCount(&s.active), ListCount(&s.ending), ListCount(&s.free), s.attached.Count()};
}
