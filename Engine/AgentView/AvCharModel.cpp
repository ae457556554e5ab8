// Character model: the composite body, polymorphs, the doll copy for windows, linked models and the
// loading linked objects, NPC markers, flourishes, tints and the character's sounds.
#include <algorithm>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharEquip.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Text/ConstColor.h"
#include "Text/ConstWorld.h"

namespace {

constexpr float ORIGIN[3] = {0, 0, 0};
constexpr u32 LINK_CREATE_FLAGS = 2;
constexpr u32 LINK_LAYER = 2;
constexpr u32 LINK_OPTIONS = 2;
constexpr u32 LOADING_LINK_OPTIONS = 3;
constexpr u32 PREF_FULL_TEXTURES = 82;
constexpr u32 DOLL_SEQUENCE = 0x8985FC38;
constexpr u32 TALK_SEQUENCE = 0x339EC012;
constexpr u32 TEAM_COLOURS = 0x40000;
constexpr u32 VARIANT_TINT = 10;
constexpr u32 FILE_FLAG_GHOST = 0x200;
// A radius of 28 gives an effect scale of 2, a radius of 7 gives 0.5.
constexpr float RADIUS_SCALE = 1.0f / 14.0f;
constexpr float SCALE_MIN = 0.05f, SCALE_MAX = 20.0f;

// Loading linked objects: the global list, oldest first.
ListHead& LoadingList() {
    // The list is built on the first call with the offset of the link inside AvLinkRecord, so it
    // is ready however early a caller comes.
    static ListHead head = [] {
        ListHead h;
        ListConstruct(&h, LIST_OFFSET(AvLinkRecord, link));
        return h;
    }();
    return head;
}

// Flourish ghosts, sorted by agent id.
struct FlourishGhost {
    u32 agentId;
    HandleRecord* ghost;
};
Array<FlourishGhost>& FlourishGhosts() {
    static Array<FlourishGhost> pairs{8};
    return pairs;
}

bool ShowsTeamColours() {
    return (AvMapGetMissionFlags() & TEAM_COLOURS) != 0;
}

// Outside the open range the composite keeps scale 1: sizes come from the server.
float CheckedScale(const CCharAgentView* v, float scale) {
    // A NaN fails both comparisons and so ends as 1 like any other bad value. A scale of 0.5
    // passes unchanged, 25 is logged and replaced.
    if (scale > SCALE_MIN && scale < SCALE_MAX) return scale;
    AvLog(2, u"AvChar: agent %u has a composite scale of %g", v->AgentId(), double(scale));
    return 1.0f;
}

}  // namespace

// ---- Linked models ----------------------------------------------------------------------------------
// The view's lists hold this file's records; the constructor leaves their offsets to it.
void CCharAgentView::EnsureModelLists() {
    // An offset is set while it still has its unset value and is then left alone, so calling this
    // again does not disturb a list that holds records. The functions that add a record call it
    // first.
    if (m_linked.offset == LIST_OFFSET_UNSET) ListSetOffset(&m_linked, LIST_OFFSET(AvLinkObject, link));
    if (m_sounds.offset == LIST_OFFSET_UNSET) ListSetOffset(&m_sounds, LIST_OFFSET(AvPositionalSound, link));
}

// The table entry for the kind comes first, then the attach location stored in the model itself.
// Either one is dropped for the default when the character has no animation set or the set lacks
// that id, so the result depends on m_animSet at the time of the call.
u32 CCharAgentView::LinkLocation(u32 kind, u32 model, HModel child) const {
    u32 location = AvLinkLocation(kind, model);
    if (location == 0 && child) location = ModelGetAttachLocation(child);
    if (location == 0 || !m_animSet || !AvCharAnimHasId(m_animSet, location))
        return AV_LOCATION_DEFAULT_FALLBACK;
    return location;
}

// Adds one record to m_linked and creates its models. Flag 0x2 skips the preload test; without it,
// a model that is not ready yet means no link at all, and nothing here tries again later. Flag 0x1
// refuses a second link of the same kind and key, though a record that is fading out does not
// count as a duplicate.
void CCharAgentView::LinkModel(u32 kind, u32 key, const char16_t* name, float scale, u32 flags) {
    if ((m_charFlags & AV_CHAR_DEAD) || kind >= AV_LINK_KINDS || !name || !name[0]) return;
    EnsureModelLists();
    if (!(flags & 0x2) && !ModelPreload(name)) return;
    if (flags & 0x1) {
        for (auto* r = static_cast<AvLinkObject*>(ListFirst(&m_linked)); r;
             r = static_cast<AvLinkObject*>(ListNext(&m_linked, r)))
            if (r->kind == kind && r->key == key && !r->fading) return;
    }
    if (m_model) {
        // An attach scale on the body replaces the caller's scale instead of multiplying it: 1.5
        // on the body and 2 from the caller give 1.5.
        const float linkScale = ModelGetAttachScale(m_model);
        if (linkScale != 1.0f) scale = linkScale;
    }
    auto* r = static_cast<AvLinkObject*>(AvPoolAlloc(AV_POOL_LINK_OBJECT, sizeof(AvLinkObject)));
    *r = AvLinkObject{};
    r->kind = kind;
    r->key = key;
    ListInit(&r->link);
    // The record goes in at the end of the list. LinkModelFile relies on this when it takes the
    // last record as the new one.
    ListNodeLink(&m_linked, r, LIST_LINK_BEFORE, nullptr);
    for (u32 i = 0; i < AvLinkModelCount(kind); ++i) {
        HModel m = ModelCreate(name, ORIGIN, LINK_CREATE_FLAGS, nullptr);
        // A model that cannot be created leaves its slot null and the record stays, so code that
        // walks r->models has to test for null.
        if (!m) continue;
        if (scale != 0.0f && scale != 1.0f) ModelSetScale(m, scale);
        ModelSetLayer(m, LINK_LAYER);
        r->models[i] = m;
        // The location is kept in the record because FreeLinked must unlink the model from the
        // same place.
        r->locations[i] = LinkLocation(kind, i, m);
        if (m_model) ModelLinkByHandle(m_model, r->locations[i], m, LINK_OPTIONS);
    }
}

void CCharAgentView::LinkModelFile(u32 kind, u32 key, u32 fileId, float scale, u32 flags) {
    if (fileId == 0) return;
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    FileIdToName(fileId, name);
    // LinkModel may decline without saying so, and the list count tells whether it added a record.
    // With 3 before and 4 after, the last record is the new one; with 3 and 3, the last one
    // belongs to an earlier link and must keep its file id.
    const u32 before = ListCount(&m_linked);
    LinkModel(kind, key, name, scale, flags);
    if (ListCount(&m_linked) != before) static_cast<AvLinkObject*>(ListLast(&m_linked))->fileId = fileId;
}

// Gives the file of the oldest record of the kind, fading ones included. The result is 0 when
// there is no such record, and also when the record was linked by name instead of by file.
u32 CCharAgentView::LinkedFile(u32 kind) const {
    for (auto* r = static_cast<AvLinkObject*>(ListFirst(&m_linked)); r;
         r = static_cast<AvLinkObject*>(ListNext(&m_linked, r)))
        if (r->kind == kind) return r->fileId;
    return 0;
}

u32 CCharAgentView::LinkedCount(u32 kind) const {
    u32 n = 0;
    for (auto* r = static_cast<AvLinkObject*>(ListFirst(&m_linked)); r;
         r = static_cast<AvLinkObject*>(ListNext(&m_linked, r)))
        n += r->kind == kind;
    return n;
}

HModel CCharAgentView::LinkedModel(u32 kind, u32 model) const {
    // The handle stays the record's own, so it is good until FreeLinked closes it. A model number
    // above 1 gives null.
    for (auto* r = static_cast<AvLinkObject*>(ListFirst(&m_linked)); r;
         r = static_cast<AvLinkObject*>(ListNext(&m_linked, r)))
        if (r->kind == kind && model < 2) return r->models[model];
    return nullptr;
}

// Unlinks from the body before closing the handle, then takes the record off the list and returns
// it to the pool. The pointer is dead on return, so a caller that walks the list must have its
// next record already.
void CCharAgentView::FreeLinked(AvLinkObject* r) {
    for (u32 i = 0; i < 2; ++i) {
        if (!r->models[i]) continue;
        if (m_model) ModelUnlinkByHandle(m_model, r->locations[i], r->models[i]);
        HandleClose(r->models[i]);
    }
    ListNodeUnlink(&r->link);
    AvPoolFree(AV_POOL_LINK_OBJECT, r);
}

// Frees the record at once, or lets its emitters run out first. The longest run-out of its models
// counts: 0.5 s and 1.2 s keep the record for 1.2 s. The trigger carries kind and key, the pair
// RemoveFaded searches by.
void CCharAgentView::RemoveLinked(AvLinkObject* r, bool now) {
    float fade = 0;
    if (!now)
        for (HModel m : r->models)
            if (m) fade = std::max(fade, ModelStopEmitters(m, 1));
    if (fade > 0) {
        // The mark keeps UnlinkModel and UnlinkKind from starting a second fade, and lets
        // LinkModel add a fresh link with the same kind and key meanwhile.
        r->fading = 1;
        AddTrigger(fade, AV_TRIGGER_UNLINK_FADED, r->key, reinterpret_cast<void*>(uptr(r->kind)));
        return;
    }
    FreeLinked(r);
}

void CCharAgentView::UnlinkModel(u32 kind, u32 key) {
    RemoveLinkedIf([=](const AvLinkObject& r) { return r.kind == kind && r.key == key && !r.fading; }, false);
}

void CCharAgentView::UnlinkAll(bool now, u32 exceptKind) {
    // With now set, fading records are freed as well. Without it they are passed over, because
    // their trigger is already running. Records of exceptKind stay in both cases.
    RemoveLinkedIf([=](const AvLinkObject& r) { return r.kind != exceptKind && (now || !r.fading); }, now);
}

void CCharAgentView::UnlinkKind(u32 kind) {
    RemoveLinkedIf([=](const AvLinkObject& r) { return r.kind == kind && !r.fading; }, false);
}

void CCharAgentView::RemoveFaded(u32 kind, u32 key) {
    // Matches fading records alone, so a newer link made under the same kind and key during the
    // fade survives the old one's trigger.
    RemoveLinkedIf([=](const AvLinkObject& r) { return r.kind == kind && r.key == key && r.fading; }, true);
}

// ---- Loading linked objects --------------------------------------------------------------------------
namespace {

// The model ends up in one of two ways. It is linked to the owner's body if flag 0x1 is set, the
// model names an attach location, its file is not marked as a ghost and the owner has a body;
// otherwise it becomes a ghost in the world. The caller frees the record in every case, also when
// no model could be created.
void CreateLoaded(AvLinkRecord* r) {
    auto* owner = AvCharFromView(r->owner);
    HModel m =
        ModelCreate(r->modelName, r->position, r->modelFlags | ((r->flags2 & 0x4) ? 0xA : 0x2), nullptr);
    if (!m) return;
    ModelSetLayer(m, LINK_LAYER);
    const u32 fileFlags = ModelGetFileFlags(m);
    const u32 location = ModelGetAttachLocation(m);
    if ((r->flags & 0x1) && location && !(fileFlags & FILE_FLAG_GHOST) && owner && owner->Model()) {
        // One model cannot hang in two places, so a second one is created for the right hand and
        // the first goes to the left. If the copy fails, the left hand is still filled.
        if (location == AV_LOCATION_BOTH_HANDS) {
            HModel copy = ModelCreate(r->modelName, r->position, r->modelFlags | 0x2, nullptr);
            if (copy) {
                ModelSetLayer(copy, LINK_LAYER);
                ModelLinkByHandle(owner->Model(), AV_LOCATION_RIGHT_HAND, copy, LOADING_LINK_OPTIONS);
                HandleClose(copy);
            }
            ModelLinkByHandle(owner->Model(), AV_LOCATION_LEFT_HAND, m, LOADING_LINK_OPTIONS);
        } else {
            ModelLinkByHandle(owner->Model(), location, m, LOADING_LINK_OPTIONS);
        }
        // No record is kept of a model linked this way, so the handle from its creation is closed
        // here.
        HandleClose(m);
        return;
    }
    const u32 ownerId = r->owner ? r->owner->AgentId() : 0;
    const u32 ghostFlags = (r->flags2 & 0x8) ? 0x8 : 0;
    // Flag 0x8, or a missing owner, places the ghost at the position stored in the record;
    // otherwise it starts at the owner's agent.
    HandleRecord* g = (r->flags & 0x8) || !ownerId
                          ? AvGhostCreateFromModel(m, r->sequenceId, r->time, r->position, ghostFlags)
                          : AvGhostCreateAtAgent(m, r->sequenceId, r->time, ownerId, ghostFlags);
    if (g) {
        // Any one of four signs makes the ghost follow its owner: record flag 0x4, flags2 bit 0x8,
        // animation flag 0x10 of the model, or the ghost mark of its file. Without an owner it
        // stays where it was made.
        const bool follow = (r->flags & 0x4) || (ModelGetAnimFlags(m) & 0x10) || (r->flags2 & 0x8) ||
                            (fileFlags & FILE_FLAG_GHOST);
        if (follow && ownerId) AvGhostAttachToAgent(g, ownerId);
        CCharAgentView* target = r->targetAgentId ? AvCharGetView(r->targetAgentId) : nullptr;
        // A target that has no view or is dead is ignored, and the ghost plays without one.
        if (target && !(target->CharFlags() & AV_CHAR_DEAD)) {
            if (fileFlags & FILE_FLAG_GHOST)
                AvGhostSetTarget(g, r->targetAgentId);
            else if (ModelGetAnimFlags(m) & 0x20)
                AvGhostFaceAgent(g, r->targetAgentId);
        }
        // Colour 0 means that the model keeps its own colours.
        if (r->colour) AvGhostSetColor(g, r->colour);
        if ((r->flags & 0x2) && r->owner) AvGhostSetScale(g, r->owner->Radius() * RADIUS_SCALE);
    }
    HandleClose(m);
}

void (*s_loadingObserver)(const AvLinkRecord* record) = nullptr;

}  // namespace

// At once when its model is ready, else the record waits in the loading list.
void AvCharStartLoading(AvLinkRecord* r) {
    // The observer runs first because the record may be freed before this function returns. From
    // the call on, the record belongs to the loading code and the caller must not touch it again.
    if (s_loadingObserver) s_loadingObserver(r);
    if (!ModelPreload(r->modelName)) {
        // AvCharLoadLinkedObjects asks again for the waiting records, and AvCharFreeLoadingFor
        // drops them if the owner or target goes away first.
        ListNodeLink(&LoadingList(), r, LIST_LINK_BEFORE, nullptr);
        return;
    }
    CreateLoaded(r);
    AvLinkRecordFree(r);
}

void CCharAgentView::LinkEffect(const char16_t* name, u32 target) {
    if (!name || !name[0]) return;
    // Record flag 0x1 allows CreateLoaded to hang the model on the body if it names an attach
    // location.
    AvLinkRecord* r = AvLinkRecordCreate(this, name, 0, 0, 0x1);
    r->modelFlags = (m_charFlags & AV_CHAR_CONTROLLED) ? 8 : 0;
    r->targetAgentId = target;
    // A copy from the moment of the call: a record that has to wait for its model keeps this
    // position even if the character moves on.
    std::copy(m_position, m_position + 3, r->position);
    AvCharStartLoading(r);
}

void CCharAgentView::LinkEffectFile(u32 fileId, u32 target) {
    if (fileId == 0) return;
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    FileIdToName(fileId, name);
    LinkEffect(name, target);
}

void CCharAgentView::LinkEffectSequence(const char16_t* name, u32 target, u32 sequenceId, float time,
                                        u32 flags2) {
    if (!name || !name[0]) return;
    // Record flags are 0 here, so CreateLoaded does not attach the model to the body but makes a
    // ghost, which plays the given sequence for the given time.
    AvLinkRecord* r = AvLinkRecordCreate(this, name, sequenceId, time, 0);
    r->modelFlags = (m_charFlags & AV_CHAR_CONTROLLED) ? 10 : 2;
    r->flags2 = flags2;
    r->targetAgentId = target;
    std::copy(m_position, m_position + 3, r->position);
    AvCharStartLoading(r);
}

// One pass asks for each waiting model once. Records whose model is ready are created and freed,
// the others stay in their order for the next call.
void AvCharLoadLinkedObjects() {
    ListHead& list = LoadingList();
    auto* r = static_cast<AvLinkRecord*>(ListFirst(&list));
    while (r) {
        // Fetched first, because the record and the link inside it may be freed below.
        auto* next = static_cast<AvLinkRecord*>(ListNext(&list, r));
        if (ModelPreload(r->modelName)) {
            CreateLoaded(r);
            AvLinkRecordFree(r);
        }
        r = next;
    }
}

u32 AvCharLoadingCountForTest() {
    return ListCount(&LoadingList());
}

void AvCharSetLoadingObserverForTest(void (*observer)(const AvLinkRecord* record)) {
    s_loadingObserver = observer;
}

void AvCharFreeLoadingFor(CAgentView* owner, u32 agentId) {
    ListHead& list = LoadingList();
    auto* r = static_cast<AvLinkRecord*>(ListFirst(&list));
    while (r) {
        auto* next = static_cast<AvLinkRecord*>(ListNext(&list, r));
        // Waiting records hold a plain pointer to their owner, so they must go before the view
        // does. An agent id of 0 switches the target test off; otherwise records without a target
        // would match it.
        if (r->owner == owner || (agentId && r->targetAgentId == agentId)) AvLinkRecordFree(r);
        r = next;
    }
}

void AvCharModelShutdown() {
    // The own character's body stops being the program's player composite with the views.
    CompositeSetPlayer(nullptr);
    FlourishGhosts().Clear();
    AvCharDropsShutdown();
    // The loop takes the first record until none is left, which relies on AvLinkRecordFree
    // removing the record from the list.
    ListHead& list = LoadingList();
    while (auto* r = static_cast<AvLinkRecord*>(ListFirst(&list))) AvLinkRecordFree(r);
}

void CCharAgentView::LinkArrival() {
    const u32 type = AvMapGetMissionType();
    // Flags 3 combine no duplicates with no wait for the preload, so RebuildModel and EndPolymorph
    // can both ask for the link without doubling it.
    if (IsPlayer() && (type == 3 || type == 19)) LinkModelFile(AV_LINK_ARRIVAL, 0, AV_ARRIVAL_FILE, 1.0f, 3);
}

// ---- Body ---------------------------------------------------------------------------------------------
namespace {

// Part words: low 16 bits the file id, high 16 bits the variant (43 below 0x10000).
void SetCompositeParts(CCharAgentView* v, HComposite composite, const AvCharCompositeData& data) {
    for (u32 part = 0; part < AV_CHAR_COMPOSITE_PARTS; ++part) {
        const u32 word = data.parts[part];
        if (word == 0) continue;
        // For example, 0x00051234 is file 0x1234 in variant 5, while 0x00001234 is the same file
        // in variant 43.
        const u32 file = word & 0xFFFF, variant = word < 0x10000 ? 43 : word >> 16;
        // Part 2 may be an animated model, which is linked as an aura instead of being built into
        // the composite. The probe exists just to answer that question and is closed at once. A
        // file that is not preloaded yet counts as not animated and goes to the composite.
        if (part == 2 && file) {
            char16_t name[FILE_ID_NAME_CHARS + 1] = {};
            FileIdToName(file, name);
            HModel probe =
                ModelPreload(name) ? ModelCreate(name, ORIGIN, LINK_CREATE_FLAGS, nullptr) : nullptr;
            const bool animated = probe && ModelIsAnimated(probe);
            if (probe) HandleClose(probe);
            if (animated) {
                v->LinkModel(AV_LINK_AURA, AV_CHAR_PART_KEY, name, 1.0f, 0x2);
                continue;
            }
        }
        CompositeSetItem(composite, file, data.dyes[part], variant);
    }
}

}  // namespace

// Builds the body anew. The data comes from the agent's composite data if there is any, for other
// players from the defaults of the type, and for the rest from agent and type id. Links, animation
// set and composite of the old body are released first, so whoever needs its slots must read them
// before the call, as RebuildAppearance does.
void CCharAgentView::RebuildModel() {
    EnsureModelLists();
    // Freed without a fade and while m_model is still the body they hang on. Links of kind
    // AV_LINK_KEPT stay.
    UnlinkAll(true, AV_LINK_KEPT);
    const AvServices* base = AvGetServices();
    const u32 instanceType = base->MsCliGetInstanceType ? base->MsCliGetInstanceType() : 0;
    const AvCharServices* s = AvCharGetServices();
    const bool fullTextures = s->PrGetFlag && s->PrGetFlag(PREF_FULL_TEXTURES);
    // The value is 0 for the own character, in instance type 1 and with the full texture
    // preference set; otherwise it is 1.
    const u32 low = !((m_charFlags & AV_CHAR_OWN) || instanceType == 1 || fullTextures);
    if (m_animSet) AvCharAnimRelease(m_animSet);
    m_animSet = nullptr;
    if (m_composite) HandleClose(m_composite);
    m_composite = nullptr;

    AvCharCompositeData data{};
    HModel model = nullptr;
    float scale = 1;
    if (s->CharCliGetAgentCompositeData && s->CharCliGetAgentCompositeData(m_agentId, &data)) {
        m_composite =
            CompositePlayerCreate(data.creationFlags, low, data.appearance, m_position, &model, &scale);
        if (m_composite) SetCompositeParts(this, m_composite, data);
    } else if (IsPlayer()) {
        // Cleared first, so that nothing the failed call may have written reaches the creation
        // below. If the type gives no data either, the zeros are used.
        data = AvCharCompositeData{};
        if (s->CharCliGetTypeCompositeData) s->CharCliGetTypeCompositeData(m_typeId, &data);
        m_composite =
            CompositePlayerCreate(data.creationFlags, low, data.appearance, m_position, &model, &scale);
    } else {
        m_composite = CompositeCreateForAgent(m_agentId, m_typeId, m_position, &model, &scale);
    }
    // During a polymorph the new body gets its animation set but is not shown: model and scale
    // stay those of the polymorph until EndPolymorph fetches the body from m_composite.
    if (!m_polyTypeId) {
        SetModel(model);
        if (model) m_animSet = AvCharAnimAcquire(model, (TypeInfo().flags & 0x200) != 0);
    } else if (model) {
        m_animSet = AvCharAnimAcquire(model, (TypeInfo().flags & 0x200) != 0);
    }
    if (model) HandleClose(model);
    LinkArrival();
    if (m_charFlags & AV_CHAR_OWN) CompositeSetPlayer(m_composite);
    if (!m_polyTypeId) SetScale(CheckedScale(this, scale), false);
}

void CCharAgentView::RebuildAppearance() {
    u32 slots[AV_CHAR_SLOTS] = {};
    // Read before RebuildModel, which closes the composite that holds them.
    for (u32 i = 0; i < AV_CHAR_SLOTS; ++i) slots[i] = m_composite ? CompositeGetSlot(m_composite, i) : 0;
    RebuildModel();
    for (u32 i = 0; i < AV_CHAR_SLOTS; ++i) {
        if (m_composite) CompositeSetSlot(m_composite, i, slots[i], 0);
        // The polymorph takes the first two slots alone, the same two that Polymorph fills with
        // the main and off item.
        if (i < 2 && m_polyComposite) CompositeSetSlot(m_polyComposite, i, slots[i], 0);
    }
    RefreshCapeAndTint();
    AvAnimSet* set = m_polyAnimSet ? m_polyAnimSet : m_animSet;
    u32 sequenceId = 0, index = 0;
    // Action 6 starts at its natural speed. If the set has no sequence for it in this stance, the
    // current action goes on.
    if (set && AvCharAnimFind(set, m_stance, 6, &sequenceId, &index))
        PlayAction(6, sequenceId, i32(index), INFINITY);
}

// Leaves m_polyTypeId to the callers: Polymorph has already stored the new type by then, and
// EndPolymorph clears it afterwards. The pointers are set to null, so a second call finds nothing
// to release.
void CCharAgentView::ReleasePolymorph() {
    if (m_polyAnimSet) AvCharAnimRelease(m_polyAnimSet);
    m_polyAnimSet = nullptr;
    if (m_polyComposite) HandleClose(m_polyComposite);
    m_polyComposite = nullptr;
}

// Shows the composite of another type in place of the body. m_composite and m_animSet are not
// touched, since EndPolymorph goes back to them. Calling it during a polymorph replaces the
// previous one.
void CCharAgentView::Polymorph(u32 typeId) {
    m_polyTypeId = typeId;
    UnlinkAll(true, AV_LINK_KEPT);
    ReleasePolymorph();
    HitFlash(false);
    HModel model = nullptr;
    float scale = 1;
    m_polyComposite = CompositeCreateForAgent(m_agentId, typeId, m_position, &model, &scale);
    SetModel(model);
    if (model) {
        m_polyAnimSet = AvCharAnimAcquire(model, false);
        HandleClose(model);
    }
    SetScale(CheckedScale(this, scale), false);
    if (m_polyComposite) {
        CompositeSetSlot(m_polyComposite, 0, m_mainItem, 0);
        CompositeSetSlot(m_polyComposite, 1, m_offItem, 0);
    }
    u32 sequenceId = 0, index = 0;
    // Action 15 opens the polymorph, and IdleAfter leads from it to standing or moving. A type
    // without that sequence goes there directly.
    if (m_polyAnimSet && AvCharAnimFind(m_polyAnimSet, m_stance, 15, &sequenceId, &index))
        PlayAction(15, sequenceId, i32(index), INFINITY);
    else
        PlayStandingOrMovement();
    ApplyHeldOverride();
    ApplyMainHandOverride();
}

void CCharAgentView::EndPolymorph() {
    UnlinkAll(true, AV_LINK_KEPT);
    // Must come before the animation is chosen below, because ResolveAction prefers m_polyAnimSet
    // for as long as it is set.
    ReleasePolymorph();
    m_polyTypeId = 0;
    if (!m_composite) {
        // Without a body there is nothing to go back to; the character stays without a model.
        AvLog(2, u"AvChar: agent %u ends a polymorph without a composite", m_agentId);
        SetModel(nullptr);
        return;
    }
    HModel model = CompositeGetModel(m_composite);
    SetModel(model);
    LinkArrival();
    // The scale is read from the body's own model, since RebuildModel does not apply one while a
    // polymorph lasts.
    SetScale(model ? ModelGetScale(model) : 1.0f, false);
    PlayStandingOrMovement();
    ApplyHeldOverride();
    ApplyMainHandOverride();
}

// Makes a second model and composite at the origin, apart from those of the character. Nothing
// here keeps them, so closing them is up to the caller, and either may come back null.
void CCharAgentView::CreateDollModel(HModel* outModel, HComposite* outComposite) {
    *outModel = nullptr;
    *outComposite = nullptr;
    float scale = 1;
    if (m_polyTypeId) {
        *outComposite = CompositeCreateForAgent(m_agentId, m_polyTypeId, ORIGIN, outModel, &scale);
    } else if (IsPlayer()) {
        const AvCharServices* s = AvCharGetServices();
        AvCharCompositeData data{};
        if (s->CharCliGetTypeCompositeData) s->CharCliGetTypeCompositeData(m_typeId, &data);
        *outComposite =
            CompositePlayerCreate(data.creationFlags, 0, data.appearance, ORIGIN, outModel, &scale);
        // The doll of a player starts from the defaults of the type, so the items worn are copied
        // over slot by slot. Without a composite on either side nothing is copied.
        for (u32 i = 0; i < AV_CHAR_SLOTS && *outComposite && m_composite; ++i)
            CompositeSetSlot(*outComposite, i, CompositeGetSlot(m_composite, i), 0);
    } else {
        *outComposite = CompositeCreateForAgent(m_agentId, m_typeId, ORIGIN, outModel, &scale);
    }
    if (*outModel) ModelPlaySequence(*outModel, DOLL_SEQUENCE, 0);
}

// ---- Tints ------------------------------------------------------------------------------------------
namespace {

void SetTint(HModel model, u32 rgba, float alpha) {
    // For example, 0xFF8000 gives about 1.0, 0.5 and 0.0. Bits above the low 24 are ignored and
    // alpha comes separately.
    const float tint[4] = {float((rgba >> 16) & 0xFF) / 255.0f, float((rgba >> 8) & 0xFF) / 255.0f,
                           float(rgba & 0xFF) / 255.0f, alpha};
    ModelSetParam(model, 0, tint);
}

}  // namespace

void CCharAgentView::RefreshCapeAndTint() {
    if (!(m_flags & AV_VIEW_FLAG_MODEL_READY)) return;
    // Data still pending is newer than m_data, so its team and guild win.
    const u8 team = m_pending ? m_pending->teamColor : m_data.teamColor;
    const bool teamColours = ShowsTeamColours();
    // Team colours override a hidden cape: with the cape hidden, team 3 still shows on a map with
    // team colours but not on another map. Team 0 counts as no team.
    const bool apply = (teamColours && team) || !(m_charFlags & AV_CHAR_CAPE_HIDDEN);
    const u32 colourIndex = apply ? team : 0;
    if (IsPlayer()) {
        if (!m_composite) return;
        // The old cape goes first, so a hidden cape or a player without guild and team ends with
        // none.
        CompositeClearCape(m_composite);
        if (!apply) return;
        const u32 colour = teamColours && colourIndex ? ConstColorGetRgb(colourIndex) : 0;
        const AvCharServices* s = AvCharGetServices();
        const u16 guild = m_pending ? m_pending->guild : m_data.guild;
        u32 cape[CPS_CAPE_WORDS] = {};
        if (guild && s->GuildCliGetGuildCape && s->GuildCliGetGuildCape(guild, cape))
            CompositeSetCape(m_composite, cape, colour);
        else if (colour)
            CompositeSetCapeColor(m_composite, colour);
        return;
    }
    if (!m_model) return;
    if (colourIndex && teamColours) {
        // The flag records that the variant is on the model, so it is added once while the colour
        // below can change on every call.
        if (!(m_charFlags & AV_CHAR_TEAM_TINT)) {
            ModelAddTextureVariant(m_model, VARIANT_TINT);
            m_charFlags |= AV_CHAR_TEAM_TINT;
        }
        const u32 rgba = ConstColorGetRgb(colourIndex);
        // Alpha sits in the lowest byte: 0x11223380 becomes colour 0x112233 with an alpha of about
        // 0.5.
        SetTint(m_model, rgba >> 8, float(rgba & 0xFF) / 255.0f);
    } else if (m_charFlags & AV_CHAR_TEAM_TINT) {
        // The glow uses the same texture variant, so the variant stays on while a glow is set.
        if (!(m_charFlags & AV_CHAR_GLOW)) {
            ModelRemoveTextureVariant(m_model, VARIANT_TINT);
            m_charFlags &= ~AV_CHAR_TEAM_TINT;
        }
    }
}

void CCharAgentView::SetGlowColor(u32 index) {
    if (index >= CONST_GLOW_COUNT) return;
    // Both flags are set before the model is tested. The glow flag keeps RefreshCapeAndTint from
    // removing the variant later.
    m_charFlags |= AV_CHAR_TEAM_TINT | AV_CHAR_GLOW;
    if (!m_model) return;
    ModelAddTextureVariant(m_model, VARIANT_TINT);
    SetTint(m_model, ConstGlowGet(index)->colour, 1.0f);
}

void CCharAgentView::SetCapeShown(bool on) {
    SetCharFlag(AV_CHAR_CAPE_HIDDEN, !on);
    RefreshCapeAndTint();
}

// ---- NPC markers and flourishes -------------------------------------------------------------------------
void CCharAgentView::ShowNpcMarker(u32 kind) {
    if (kind >= CONST_NPC_BANG_COUNT) return;
    const ConstNpcBang* bang = ConstNpcBangGet(kind);
    const u32 typeFlags = TypeInfo().flags;
    // Type flag 0x40 wins if both flags are set.
    const u32 file = (typeFlags & 0x40)   ? bang->fileIds[1]
                     : (typeFlags & 0x80) ? bang->fileIds[2]
                                          : bang->fileIds[0];
    // Markers of another kind fade out, one of the same kind stays. Flag 0x1 in the next call then
    // finds it and adds no second one, so repeated calls do not restart the marker.
    RemoveLinkedIf(
        [=](const AvLinkObject& r) { return r.kind == AV_LINK_NPC_MARKER && r.key != kind && !r.fading; },
        false);
    LinkModelFile(AV_LINK_NPC_MARKER, kind, file, 1.0f, 0x1);
    m_charFlags |= AV_CHAR_NPC_MARKER;
    RefreshLabel();
}

void CCharAgentView::RefreshLabel() {
    if (ShowsLabel(m_flags)) NotifyLabel(0, m_flags);
}

void CCharAgentView::HideNpcMarker() {
    UnlinkKind(AV_LINK_NPC_MARKER);
    m_charFlags &= ~AV_CHAR_NPC_MARKER;
    // The marker made the view answer the marker query: the label masks may no longer match it.
    AvManagerEvaluateLabels(this);
}

void CCharAgentView::LinkFlourish(u32 flags) {
    const u32 profession = GetProfession(0);
    // The linked model and the ghost further down are left out during a polymorph and when their
    // flag says they are already shown.
    if ((flags & 0x1) && !m_polyTypeId && !(m_charFlags & AV_CHAR_FLOURISH)) {
        LinkModelFile(AV_LINK_FLOURISH, 0, AvFlourishFile(profession), 1.0f, 0);
        m_charFlags |= AV_CHAR_FLOURISH;
    }
    if ((flags & 0x4) && AvSecondFlourishFile(profession)) {
        // Shares the aura kind with other links, so EndFlourish needs the separate key to remove
        // this one alone.
        LinkModelFile(AV_LINK_AURA, AV_CHAR_FLOURISH_KEY, AvSecondFlourishFile(profession), 1.0f, 0);
        m_charFlags |= AV_CHAR_FLOURISH;
    }
    const u32 ghostFile = AvFlourishGhostFile(profession, (m_charFlags & AV_CHAR_FEMALE) != 0);
    if ((flags & 0x2) && ghostFile && !m_polyTypeId && !(m_charFlags & AV_CHAR_FLOURISH_GHOST)) {
        char16_t name[FILE_ID_NAME_CHARS + 1] = {};
        FileIdToName(ghostFile, name);
        HandleRecord* g = AvGhostCreate(name, AV_FLOURISH_GHOST_SEQUENCE, INFINITY, m_position, 0);
        if (!g) return;  // a ghost that cannot be made is skipped
        AvGhostSetDirection(g, m_facing);
        Array<FlourishGhost>& pairs = FlourishGhosts();
        u32 at = 0;
        while (at < pairs.Count() && pairs[at].agentId < m_agentId) ++at;
        // Goes in before the first larger id, which keeps the order: with 4 and 9 present, id 7
        // lands at index 1.
        pairs.Insert(at, FlourishGhost{m_agentId, g});
        m_charFlags |= AV_CHAR_FLOURISH_GHOST;
    }
}

void CCharAgentView::ReleaseFlourishGhost() {
    Array<FlourishGhost>& pairs = FlourishGhosts();
    for (u32 i = 0; i < pairs.Count(); ++i) {
        if (pairs[i].agentId != m_agentId) continue;
        AvGhostEnd(pairs[i].ghost);
        pairs.RemoveAt(i);
        // LinkFlourish adds no second ghost while the flag is set, so the search can stop at the
        // first match.
        break;
    }
    m_charFlags &= ~AV_CHAR_FLOURISH_GHOST;
}

void CCharAgentView::EndFlourish() {
    if (m_charFlags & AV_CHAR_FLOURISH) {
        UnlinkKind(AV_LINK_FLOURISH);
        UnlinkModel(AV_LINK_AURA, AV_CHAR_FLOURISH_KEY);
    }
    if (m_charFlags & AV_CHAR_FLOURISH_GHOST) ReleaseFlourishGhost();
    m_charFlags &= ~(AV_CHAR_FLOURISH | AV_CHAR_FLOURISH_GHOST);
}

u32 AvCharFlourishGhostCountForTest() {
    return FlourishGhosts().Count();
}

// ---- Sounds -----------------------------------------------------------------------------------------
void CCharAgentView::PlaySound(u32 fileId, u32 flags) {
    // A sound that is still playing is not interrupted and the new request is dropped. One that
    // has ended is closed first, also when file id 0 asks for nothing new.
    if (m_sound && SndIsPlaying(m_sound)) return;
    if (m_sound) HandleClose(m_sound);
    m_sound = nullptr;
    if (fileId == 0) return;
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    FileIdToName(fileId, name);
    u32 play = (flags & ~0x40u) & ~SND_PLAY3D_FORBIDDEN;
    if (IsPlayer()) play |= 0x2000;
    m_sound = SndPlay3d(name, play, m_position, 0);
    // The talk bit is read from the caller's flags, not from the filtered ones passed to the sound
    // call.
    if (m_sound && (flags & 0x10000)) AttachTalkSound(m_sound);
}

void CCharAgentView::AttachTalkSound(HSound sound) {
    // The previous talk sound is stopped first, so attaching null amounts to a detach.
    DetachTalkSound();
    if (!sound) return;
    // A duplicate, because m_sound and m_talkSound are closed separately.
    m_talkSound = HandleDuplicate(sound);
    if (m_model) ModelAddDeformerSequence(m_model, TALK_SEQUENCE, 1.0f, 0);
}

void CCharAgentView::DetachTalkSound() {
    if (!m_talkSound) return;
    if (SndIsPlaying(m_talkSound)) SndStop(m_talkSound, 0);
    HandleClose(m_talkSound);
    m_talkSound = nullptr;
    if (m_model) ModelRemoveDeformerSequence(m_model, TALK_SEQUENCE);
}

void CCharAgentView::TalkSoundUpdate() {
    if (!m_talkSound) return;
    if (!SndIsPlaying(m_talkSound)) {
        DetachTalkSound();
        return;
    }
    const float level = SndGetSoundLevel(m_talkSound);
    // The sound level drives the position of the talk sequence: 0.4 stays 0.4, 1.7 is capped at 1,
    // and a level that is not finite gives 0.
    if (m_model)
        ModelSetDeformerPosition(m_model, TALK_SEQUENCE, std::isfinite(level) ? std::min(level, 1.0f) : 0);
}

void CCharAgentView::AddPositionalSound(HSound sound) {
    if (!sound) return;
    EnsureModelLists();
    // The list has its own duplicate, so the caller still has to close the handle it passed in.
    auto* p = new AvPositionalSound{HandleDuplicate(sound), {}};
    ListInit(&p->link);
    ListNodeLink(&m_sounds, p, LIST_LINK_BEFORE, nullptr);
}

void CCharAgentView::PositionalSoundsUpdate() {
    auto* p = static_cast<AvPositionalSound*>(ListFirst(&m_sounds));
    while (p) {
        // Fetched first, because a finished sound is deleted below together with its link.
        auto* next = static_cast<AvPositionalSound*>(ListNext(&m_sounds, p));
        if (SndIsPlaying(p->sound)) {
            SndSetPosition(p->sound, m_position);
        } else {
            HandleClose(p->sound);
            ListNodeUnlink(&p->link);
            delete p;
        }
        p = next;
    }
}

void CCharAgentView::StopSounds() {
    while (auto* p = static_cast<AvPositionalSound*>(ListFirst(&m_sounds))) {
        SndStop(p->sound, 250);
        HandleClose(p->sound);
        ListNodeUnlink(&p->link);
        delete p;
    }
    DetachTalkSound();
    if (m_sound) HandleClose(m_sound);
    m_sound = nullptr;
}
