// The gadget view and the dropped items its opening releases.
#include "Engine/AgentView/AvGadget.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharInternal.h"
#include "Engine/AgentView/AvCharQueue.h"
#include "Engine/AgentView/AvInternal.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/AgentView/CpsInternal.h"
#include "Engine/Gr/GrTexture.h"

namespace {

constexpr u32 CREATE_FLAGS = 2;
constexpr u32 LAYER = 3;
constexpr u32 BLEND_CREATE = 7;
constexpr u32 BLEND_LAUNCH = 4;
constexpr u32 BLEND_FADE = 4;
constexpr u32 BLEND_LOW = 3;
// The open sequence's event that releases the drops.
constexpr u32 OPEN_EVENT = 1;
constexpr u32 MARKER_TARGET = 0xFF00FF00;
constexpr u32 MARKER_OTHER = 0x6000FF00;
constexpr u32 MARKER_SHAPE = 1;
constexpr u32 LABEL_COLOUR = 0xFFFFFF00;
constexpr u32 LABEL_DIM = 0xC0FFFF00;
// The team colour lives in texture slot 2, else 1; a guild cape only in slot 2.
constexpr u32 TEAM_SLOT = 2;
constexpr u32 TEAM_SLOT_FALLBACK = 1;

// Functions supplied from outside. An entry may be null, so each use tests it first and falls back
// to an empty answer.
AvGadgetServices s_services{};

struct Drop {
    u32 item;
    u32 gadget;
};
// Pairs waiting for their gadget to open. They are held by agent number and not by view, so
// neither view needs to exist when a pair is added.
Array<Drop> s_drops(AV_GADGET_DROPS_GROWTH);

// Set by the module's shut-down: the trigger pool is gone, so the views left over forget their lists.
bool s_recordsGone = false;

// Takes the low 32 bits as a float's bit pattern, not as a number to convert.
float WordFloat(uptr word) {
    const u32 bits = u32(word);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
// Server times: what is no number or negative counts as none.
float Seconds(float f) {
    return std::isfinite(f) && f > 0 ? f : 0.0f;
}

// The fade part is left out on request, the low part when keepBit is set. No flags give 7, the
// no-fade flag alone 3, keepBit alone 4, and both together 0.
u32 Blend(u32 flags, u32 keepBit) {
    u32 b = (flags & AV_GADGET_ACT_NO_FADE) ? 0 : BLEND_FADE;
    if (!(flags & keepBit)) b |= BLEND_LOW;
    return b;
}

// The model's texture of the slot, or null.
HGrTexture SlotTexture(HModel model, u32 slot) {
    HGrTexture own = nullptr, second = nullptr;
    ModelGetTexture(model, slot, &own, &second);
    if (second) HandleClose(second);
    return own;
}

// A copy of the slot's texture that this model alone shows (the file's one is shared by every
// instance); the caller closes it.
HGrTexture OwnTexture(HModel model, u32 slot, HGrTexture shared) {
    // The handle passed in is used up here even when copying fails. In that case the model keeps
    // its old texture and null comes back.
    HGrTexture copy = GrTextureDuplicate(shared);
    HandleClose(shared);
    if (copy) ModelSetTexture(model, slot, copy);
    return copy;
}

void Recolour(HGrTexture texture, u32 colourIndex) {
    // Colour 0 means no recolouring, so the texture stays as loaded.
    if (!texture || colourIndex == 0) return;
    float v[5];
    CompositeNamedColourValues(colourIndex, v);
    GrTextureAdjustColor(texture, v[0], v[1], v[2], v[3], v[4]);
}

}  // namespace

// The table is copied, so the caller's need not outlive the call; null clears all entries.
void AvGadgetSetServices(const AvGadgetServices* services) {
    s_services = services ? *services : AvGadgetServices{};
}
const AvGadgetServices* AvGadgetGetServices() {
    return &s_services;
}

// ---- The view ---------------------------------------------------------------------------------------
CGadgetAgentView::CGadgetAgentView(u32 agentId, u32 typeIndex)
    : CAgentView(agentId, AV_VIEW_GADGET), m_typeIndex(typeIndex), m_gadgetFlags(0) {
    s_recordsGone = false;
    // The two lists run through different link fields. An action can thus sit in this list and in
    // a trigger's followers at once.
    ListConstruct(&m_actions, LIST_OFFSET(AvAction, queueLink));
    ListConstruct(&m_triggers, AvCharTriggerLinkOffset());
    AvGadgetType type{};
    // A failed lookup may have written part of the record, so it is reset before use.
    if (!s_services.GdCliGetGadgetType || !s_services.GdCliGetGadgetType(typeIndex, &type))
        type = AvGadgetType{};
    m_gadgetFlags = type.flags;
    m_flags &= ~(AV_GADGET_FLAG_OPEN | AV_GADGET_FLAG_CLEARED);
    // A type without a model file still gets a view, so the other methods have to allow for a null
    // m_model.
    if (type.modelFileId == 0) return;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(type.modelFileId, name);
    HModel model = ModelCreate(name, m_position, CREATE_FLAGS, nullptr);
    if (!model) return;
    SetModel(model);
    ModelSetLayer(model, LAYER);
    // Gives up the handle from ModelCreate. The view goes on using m_model, so it depends on the
    // reference SetModel took.
    HandleClose(model);
    if (type.scalePercent != 100) SetScale(float(type.scalePercent) * 0.01f, true);
    ModelPlaySequence(m_model, AV_GADGET_SEQ_CLOSED, BLEND_CREATE);
}

CGadgetAgentView::~CGadgetAgentView() {
    if (s_recordsGone) {
        // The list heads are set up afresh without following any link, since the nodes they point
        // at are gone.
        ListConstruct(&m_actions, LIST_OFFSET(AvAction, queueLink));
        ListConstruct(&m_triggers, AvCharTriggerLinkOffset());
        return;
    }
    ListUnlinkAll(&m_actions);
    ListUnlinkAll(&m_triggers);
}

void CGadgetAgentView::GetMarkerStyle(u32 alternative, u32* outColour, u32* outShape) {
    *outColour = alternative ? MARKER_TARGET : MARKER_OTHER;
    *outShape = MARKER_SHAPE;
}

void CGadgetAgentView::GetLabel(AvLabel* outMain, AvLabel* outSecond) {
    if (outMain) {
        // An unknown name gives an empty label, not a null pointer.
        const TextWord* name =
            s_services.GdCliGetGadgetName ? s_services.GdCliGetGadgetName(m_agentId) : nullptr;
        *outMain = AvLabel{name ? name : u"", 0, LABEL_COLOUR, LABEL_DIM, 0};
    }
    if (outSecond) *outSecond = AvLabel{};
}

bool CGadgetAgentView::Draw(bool notVisible, float dt, Array<HGrModel>* list) {
    if (notVisible) return false;
    // The fade is brought up to date before the opacity is tested, so a view that has just faded
    // out is skipped in this same frame.
    UpdateFade();
    if (m_opacity == 0 || !m_model) return false;
    ModelUpdate(m_model, list, dt, 0);
    SetViewFlag(AV_VIEW_FLAG_MODEL_READY, true);
    return true;
}

// A gadget answers only when its view type is in the mask, its type allows queries and SetBusy has
// not made it inactive.
u32 CGadgetAgentView::Query(u32 mask, float* outPriority) {
    if (outPriority) *outPriority = 0;
    return (mask & m_viewType) && (m_gadgetFlags & AV_GADGET_TYPE_QUERY) &&
           !(m_flags & AV_GADGET_FLAG_INACTIVE);
}

// ---- Triggers and actions -------------------------------------------------------------------------------
AvTrigger* CGadgetAgentView::TriggerOfKind(u32 kind) {
    // Finds the first trigger of the kind that has not fired yet, so a request joins the animation
    // already running. If there is none, a new trigger without delay carries the request out on
    // its own.
    for (auto* t = static_cast<AvTrigger*>(ListFirst(&m_triggers)); t;
         t = static_cast<AvTrigger*>(ListNext(&m_triggers, t)))
        if (u32(t->kind) == kind && !t->fired) return t;
    return AddTrigger(0, kind, 0);
}

AvTrigger* CGadgetAgentView::AddTrigger(float delay, u32 kind, u32 value) {
    AvTrigger* t = AvTriggerCreateForAgent(i32(kind), m_agentId, AvTriggerArgs{delay, value, nullptr});
    // Linked at the end of the list; Flush relies on new triggers landing behind the ones it is
    // walking.
    ListNodeLink(&m_triggers, t, LIST_LINK_BEFORE, nullptr);
    return t;
}

void CGadgetAgentView::QueueLaunch(const float* point2, u32 plane, float flightTime, u32 effectId,
                                   u32 value) {
    // The request waits as an action on the launch trigger, so the projectile leaves at the moment
    // the animation says and not when the message arrives.
    AvTrigger* t = TriggerOfKind(AV_GADGET_TRIGGER_LAUNCH);
    AvAction* a = AvActionAlloc();
    a->code = AV_ACT_PROJECTILE;
    a->agentId = m_agentId;
    a->time = float(AvTriggerGetClock());
    // The order of these arguments is a contract with FireLaunch, which reads them back by index.
    // Floats travel as their bit patterns and return through WordFloat.
    a->args[0] = value;
    a->args[1] = AvCallWord(flightTime);
    a->args[2] = effectId;
    a->args[3] = AvCallWord(point2[0]);
    a->args[4] = AvCallWord(point2[1]);
    a->args[5] = plane;
    ListNodeLink(&m_actions, a, LIST_LINK_BEFORE, nullptr);
    ListNodeLink(&t->followers, a, LIST_LINK_BEFORE, nullptr);
}

void CGadgetAgentView::QueueImpact(u32 value, u32 second) {
    // Joins the impact trigger that FireLaunch added if it is still waiting, so the impact is
    // reported when the flight ends. Otherwise a trigger without delay is made for it.
    AvTrigger* t = TriggerOfKind(AV_GADGET_TRIGGER_IMPACT);
    AvAction* a = AvActionAlloc();
    a->code = AV_ACT_PROJECTILE_IMPACT;
    a->agentId = m_agentId;
    a->time = float(AvTriggerGetClock());
    a->args[0] = value;
    ListNodeLink(&m_actions, a, LIST_LINK_BEFORE, nullptr);
    ListNodeLink(&t->followers, a, LIST_LINK_BEFORE, nullptr);
    AvCharSinkQueueProjectileImpact(value, second);
}

// Where this view's triggers take effect: an opening releases the drops, a launch sends the
// projectile and adds the impact trigger, and an impact reports the arrival.
void CGadgetAgentView::OnTrigger(AvTrigger* trigger) {
    switch (u32(trigger->kind)) {
        case AV_GADGET_TRIGGER_OPEN:
            if (trigger->value == AV_GADGET_SEQ_OPEN) ReleaseDrops();
            break;
        case AV_GADGET_TRIGGER_IMPACT:
            if (auto* a = static_cast<AvAction*>(ListFirst(&trigger->followers))) {
                // The value is read out first, because the action is gone once it is freed.
                const u32 value = u32(a->args[0]);
                AvActionFree(a);
                AvCharProjectileArrived(value);
            }
            break;
        case AV_GADGET_TRIGGER_LAUNCH:
            FireLaunch(trigger);
            break;
        default:
            break;
    }
}

void CGadgetAgentView::FireLaunch(AvTrigger* trigger) {
    auto* a = static_cast<AvAction*>(ListFirst(&trigger->followers));
    // A launch trigger can fire before any request was queued, and then nothing happens. A later
    // QueueLaunch skips fired triggers and makes its own.
    if (!a) return;
    // Everything needed is copied out of the action before it is freed below.
    const float flight = Seconds(WordFloat(a->args[1]));
    const u32 effect = u32(a->args[2]);
    const float x = WordFloat(a->args[3]), y = WordFloat(a->args[4]);
    const u32 plane = u32(a->args[5]);
    AvActionFree(a);
    // Effects past the table have no model, and a target that is no number no ground: nothing flies,
    // the impact still comes.
    const u32 file = AvEffectGetFile(effect);
    if (file && std::isfinite(x) && std::isfinite(y)) {
        float start[3];
        GetCentre(AV_GADGET_LAUNCH_LINK, start);
        const float end[3] = {x, y, MapGetAltitude(MapGroundPoint{x, y, plane, 0}, AV_GADGET_TARGET_RADIUS)};
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(file, name);
        AvProjLaunch(name, start, end, flight, 0);
    }
    // Added even when no projectile was launched, so the arrival is still reported; a flight time
    // of 0 makes it due without delay.
    AddTrigger(flight, AV_GADGET_TRIGGER_IMPACT, 0);
}

void CGadgetAgentView::Flush() {
    if (s_recordsGone) return;
    // The last trigger is noted before any fires. A launch fired here adds an impact trigger at
    // the end, and the walk must stop short of it; the loops at the bottom cancel it instead.
    auto* last = static_cast<AvTrigger*>(ListLast(&m_triggers));
    for (auto* t = static_cast<AvTrigger*>(ListFirst(&m_triggers)); t;) {
        const bool end = t == last;
        // Firing may add triggers behind the last one and unlinks this one.
        auto* next = end ? nullptr : static_cast<AvTrigger*>(ListNext(&m_triggers, t));
        const u32 kind = u32(t->kind);
        // The trigger table decides which kinds still take effect when flushed. A kind outside the
        // table is cancelled.
        if (kind < AV_CHAR_TRIGGER_KINDS && AV_CHAR_TRIGGER_TABLE[kind].flushFires)
            AvTriggerFireNow(t);
        else
            AvTriggerCancel(t);
        if (end) break;
        t = next;
    }
    while (auto* a = static_cast<AvAction*>(ListFirst(&m_actions))) AvActionFree(a);
    while (auto* t = static_cast<AvTrigger*>(ListFirst(&m_triggers))) AvTriggerCancel(t);
}

// ---- Requests -------------------------------------------------------------------------------------------
void CGadgetAgentView::Activate(u32 flags) {
    const u32 blend = Blend(flags, AV_GADGET_ACT_KEEP_BLEND);
    // Stays 0 without a model or an open sequence, so the drops are still released, only without a
    // delay.
    float at = 0;
    if (m_model) {
        const i32 index = AvSeqChoose(m_model, AV_GADGET_SEQ_OPEN, 0);
        if (index >= 0) {
            ModelPlaySequenceIndex(m_model, u32(index), blend);
            at = AvSeqGetEventTime(m_model, index, OPEN_EVENT);
        }
    }
    // Seconds also turns the infinite time of a sequence without the event into 0. The value
    // passed is what OnTrigger checks before it releases the drops.
    AddTrigger(Seconds(at), AV_GADGET_TRIGGER_OPEN, AV_GADGET_SEQ_OPEN);
    SetViewFlag(AV_GADGET_FLAG_OPEN, true);
}

void CGadgetAgentView::Deactivate(u32 flags) {
    const u32 blend = Blend(flags, AV_GADGET_DEACT_KEEP_BLEND);
    if (m_model) {
        i32 index = AvSeqChoose(m_model, AV_GADGET_SEQ_CLOSED, 0);
        // A model without a closed sequence falls back to sequence 0; if that is missing too, the
        // current one plays on.
        if (index < 0) index = AvSeqChoose(m_model, 0, 0);
        if (index >= 0) ModelPlaySequenceIndex(m_model, u32(index), blend);
    }
    SetViewFlag(AV_GADGET_FLAG_OPEN, false);
}

void CGadgetAgentView::Launch() {
    i32 index = m_model ? AvSeqChoose(m_model, AV_GADGET_SEQ_LAUNCH, 0) : -1;
    // A model without the launch sequence plays its first one instead, so the launch still goes
    // ahead.
    if (index < 0) {
        AvLog(2, u"Gadget lacks launch animation");
        index = 0;
    }
    if (m_model) ModelPlaySequenceIndex(m_model, u32(index), BLEND_LAUNCH);
    // The execute point is the event that places the launch trigger.
    const u32 event = AV_CHAR_TRIGGER_TABLE[AV_GADGET_TRIGGER_LAUNCH].event;
    // Infinity stands for no execute event, and a missing model is treated the same way: the
    // trigger is added with no delay.
    float at = m_model ? AvSeqGetEventTime(m_model, index, event) : INFINITY;
    if (at == INFINITY) {
        AvLog(2, u"Gadget launch animation lacks execute trigger");
        at = 0;
    }
    AddTrigger(Seconds(at), AV_GADGET_TRIGGER_LAUNCH, 0);
}

void CGadgetAgentView::SetVariant(u32 colourIndex) {
    if (!m_model) return;
    u32 slot = TEAM_SLOT;
    HGrTexture shared = SlotTexture(m_model, slot);
    // slot is changed inside the call so that the copy goes back into the slot where the texture
    // was found.
    if (!shared) shared = SlotTexture(m_model, slot = TEAM_SLOT_FALLBACK);
    if (!shared) return;
    HGrTexture texture = OwnTexture(m_model, slot, shared);
    Recolour(texture, colourIndex);
    if (texture) HandleClose(texture);
}

void CGadgetAgentView::SetOwner(u32 team) {
    // The look is taken from the team's first member: that member gives both the colour and the
    // guild emblem.
    const u32 party = s_services.MsCliGetTeamMember ? s_services.MsCliGetTeamMember(team, 0) : 0;
    if (party == 0) {
        // The server names teams; one the mission does not know has no look to give.
        AvLog(2, u"AvGadget: team %u has no member", team);
        return;
    }
    const u32 colour = s_services.MsCliGetAgentTeamColor ? s_services.MsCliGetAgentTeamColor(party) : 0;
    if (!m_model) return;
    HGrTexture shared = SlotTexture(m_model, TEAM_SLOT);
    // Only slot 2 can carry a cape. Without it the team colour alone is applied through
    // SetVariant, which then tries slot 1.
    if (!shared) {
        SetVariant(colour);
        return;
    }
    HGrTexture texture = OwnTexture(m_model, TEAM_SLOT, shared);
    if (!texture) return;
    const u32* cape =
        s_services.MsCliGetAgentTeamGuildEmblem ? s_services.MsCliGetAgentTeamGuildEmblem(party) : nullptr;
    // With an emblem the cape is drawn into this model's own copy of the texture; without one the
    // copy is only recoloured.
    if (cape)
        CompositeCapeTextureDraw(texture, 0, cape, colour);
    else
        Recolour(texture, colour);
    HandleClose(texture);
}

void CGadgetAgentView::SetBusy(bool on) {
    SetViewFlag(AV_GADGET_FLAG_INACTIVE, on);
    // Becoming busy also takes away the target and secondary marks; becoming free again does not
    // bring them back.
    if (!on) return;
    SetTarget(false);
    SetSecondary(false);
}

// ---- Dropped items ----------------------------------------------------------------------------------------
void CGadgetAgentView::ReleaseDrops() {
    // Showing an item may drop or add pairs: take them out first.
    Array<u32> items(AV_GADGET_DROPS_GROWTH);
    // The index moves on only when nothing was removed, since RemoveAt puts another pair in the
    // same place. Stepping past it would leave a drop behind.
    for (u32 i = 0; i < s_drops.Count();) {
        if (s_drops[i].gadget != m_agentId) {
            ++i;
            continue;
        }
        items.Push(s_drops[i].item);
        s_drops.RemoveAt(i);
    }
    // An item whose view has not come yet shows as soon as it does.
    for (u32 i = 0; i < items.Count(); ++i) AvItemShowDropped(items[i], 1);
}

void AvGadgetAddDrop(u32 itemAgentId, u32 gadgetAgentId) {
    s_drops.Push(Drop{itemAgentId, gadgetAgentId});
}

u32 AvGadgetDropCountForTest() {
    return s_drops.Count();
}

// Views still alive after this are told through the flag that their triggers and actions are gone,
// and then neither Flush nor the destructor touches them.
void AvGadgetShutdown() {
    s_drops.Free();
    s_recordsGone = true;
}

// ---- Interface rows ---------------------------------------------------------------------------------------
namespace {

CGadgetAgentView* GadgetView(u32 agentId) {
    return static_cast<CGadgetAgentView*>(AvGetGadgetView(agentId));
}

// The rows the gadget module calls only for gadgets it gave a view.
CGadgetAgentView* ViewedGadget(u32 agentId) {
    CGadgetAgentView* v = GadgetView(agentId);
    ASSERT(v);
    return v;
}

}  // namespace

void AvCreateGadgetView(u32 agentId, u32 typeIndex) {
    AvReport("AvCreateGadgetView", agentId, typeIndex);
    // A view kept for a pick-up may still stand for the agent: the gadget takes its place.
    if (CAgentView* old = AvGetView(agentId)) {
        AvLog(2, u"Agentview type %d replaced by gadget", i32(old->ViewType()));
        AvManagerDestroyView(old);
    }
    // The manager takes over the new view; from here on it is destroyed through
    // AvManagerDestroyView.
    AvManagerAddView(new CGadgetAgentView(agentId, typeIndex));
}

void AvDestroyGadgetView(u32 agentId) {
    AvReport("AvDestroyGadgetView", agentId);
    AvManagerDestroyView(ViewedGadget(agentId));
}

void AvGadgetActivate(u32 agentId, u32 flags) {
    AvReport("AvGadgetActivate", agentId, flags);
    ViewedGadget(agentId)->Activate(flags);
}

void AvGadgetDeactivate(u32 agentId, u32 flags) {
    AvReport("AvGadgetDeactivate", agentId, flags);
    ViewedGadget(agentId)->Deactivate(flags);
}

u32 AvGadgetGetKind(u32 agentId) {
    AvReport("AvGadgetGetKind", agentId);
    return ViewedGadget(agentId)->GetKind();
}

void AvGadgetAction11(u32 agentId, const AgPosition* point, u32 flightTime, u32 effect, u32 value) {
    AvReport("AvGadgetAction11", agentId, point, flightTime, effect, value);
    // Unlike the calls that go through ViewedGadget, this one ignores an agent without a gadget
    // view, as do the impact and launch calls below.
    CGadgetAgentView* v = GadgetView(agentId);
    if (!v || !point) return;
    const float xy[2] = {point->x, point->y};
    // The flight time arrives as a float's bit pattern in a u32, so it is reinterpreted and not
    // converted.
    v->QueueLaunch(xy, point->plane, WordFloat(flightTime), effect, value);
}

void AvGadgetAction12(u32 agentId, u32 value, u32 second) {
    AvReport("AvGadgetAction12", agentId, value, second);
    if (CGadgetAgentView* v = GadgetView(agentId)) v->QueueImpact(value, second);
}

void AvGadgetLaunch(u32 agentId) {
    AvReport("AvGadgetLaunch", agentId);
    if (CGadgetAgentView* v = GadgetView(agentId)) v->Launch();
}

void AvGadgetSetVariant(u32 agentId, u32 colourIndex) {
    AvReport("AvGadgetSetVariant", agentId, colourIndex);
    ViewedGadget(agentId)->SetVariant(colourIndex);
}

void AvGadgetSetOwner(u32 agentId, u32 team) {
    AvReport("AvGadgetSetOwner", agentId, team);
    ViewedGadget(agentId)->SetOwner(team);
}

void AvGadgetSetBusy(u32 agentId, u32 on) {
    AvReport("AvGadgetSetBusy", agentId, on);
    ViewedGadget(agentId)->SetBusy(on != 0);
}
