// The character view's trigger kinds: what event places each, which animation flags it holds while
// pending, whether a flush fires or cancels it, and the dispatch when one fires.
#include <bit>
#include <cmath>

#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharInternal.h"

// Keeps a view's timed triggers in m_triggers, with each kind indexing this table for its event,
// animation flags and flush behaviour. AddTrigger raises the kind's flags; cancelling, flushing
// and firing all end in ClearIdleTriggerFlags, which lowers them once no unfired trigger of that
// kind is left. When a trigger fires, OnTrigger takes it off the list and runs the matching
// action, or passes it to the queue code.
const AvCharTriggerKind AV_CHAR_TRIGGER_TABLE[AV_CHAR_TRIGGER_KINDS] = {
    {1, 0, false},  {22, 0, true}, {19, 0, true},  {22, 0x40, true}, {22, 0x100, true}, {22, 0x200, true},
    {1, 0, true},   {21, 0, true}, {22, 0, true},  {22, 0, false},   {22, 0x80, false}, {22, 0, false},
    {22, 0, false}, {22, 0, true}, {22, 0, true},  {1, 0, true},     {1, 0, true},      {22, 0, false},
    {18, 0, true},  {22, 0, true}, {22, 0, false}, {22, 0, true},
};

namespace {

u32 KindFlags(u32 kind) {
    return kind < AV_CHAR_TRIGGER_KINDS ? AV_CHAR_TRIGGER_TABLE[kind].flags : 0;
}

}  // namespace

AvTrigger* CCharAgentView::AddTrigger(float delay, u32 kind, u32 value, void* data) {
    m_animFlags |= KindFlags(kind);
    AvTrigger* t = AvTriggerCreateForAgent(i32(kind), m_agentId, AvTriggerArgs{delay, value, data});
    ListNodeLink(&m_triggers, t, LIST_LINK_BEFORE, nullptr);
    return t;
}

AvTrigger* CCharAgentView::AddTriggerAtEvent(u32 kind, u32 value, void* data) {
    // Null comes back for an unknown kind and for one without an event, so callers must not assume
    // a trigger was made.
    if (kind >= AV_CHAR_TRIGGER_KINDS) return nullptr;
    const u32 event = AV_CHAR_TRIGGER_TABLE[kind].event;
    if (event == AV_CHAR_EVENT_NONE) return nullptr;
    float delay = 0;
    if (m_model && m_seqIndex >= 0) {
        // A speed of 0 counts as normal speed. An event at 1.2 seconds with speed 2 gives a delay
        // of 0.6.
        const float speed = m_animSpeed == 0 ? 1.0f : m_animSpeed;
        delay = AvSeqGetEventTime(m_model, m_seqIndex, event) / speed;
        // The negated comparison catches NaN as well as negative times; such delays and infinite
        // ones become 0.
        if (!(delay >= 0) || !std::isfinite(delay)) delay = 0;
    }
    return AddTrigger(delay, kind, value, data);
}

AvTrigger* CCharAgentView::FindTrigger(u32 kind) const {
    for (auto* t = static_cast<AvTrigger*>(ListFirst(&m_triggers)); t;
         t = static_cast<AvTrigger*>(ListNext(&m_triggers, t)))
        if (u32(t->kind) == kind && !t->fired) return t;
    return nullptr;
}

// Checking this one kind is enough, because no two kinds in the table share a flag bit.
void CCharAgentView::ClearIdleTriggerFlags(u32 kind) {
    if (!FindTrigger(kind)) m_animFlags &= ~KindFlags(kind);
}

// Cancels just the first pending trigger of the kind; if a second one waits, the flags stay up.
void CCharAgentView::CancelTrigger(u32 kind) {
    if (AvTrigger* t = FindTrigger(kind)) AvTriggerCancel(t);
    ClearIdleTriggerFlags(kind);
}

void CCharAgentView::CancelTriggerIfIdle(u32 kind) {
    AvTrigger* t = FindTrigger(kind);
    // A trigger with followers is left pending, and its flags then stay as well.
    if (t && ListIsEmpty(&t->followers)) AvTriggerCancel(t);
    ClearIdleTriggerFlags(kind);
}

void CCharAgentView::FlushTriggers() {
    // Firing may add or cancel triggers of this view: take the head each round.
    ListHead pending;
    // Moving everything to a local list first means that triggers added while others fire land in
    // m_triggers and are not flushed in this pass.
    ListConstruct(&pending, AvCharTriggerLinkOffset());
    while (auto* t = static_cast<AvTrigger*>(ListFirst(&m_triggers))) {
        ListNodeLink(&pending, t, LIST_LINK_BEFORE, nullptr);
    }
    while (auto* t = static_cast<AvTrigger*>(ListFirst(&pending))) {
        // Read beforehand, since the record may no longer exist after it fires or is cancelled.
        const u32 kind = u32(t->kind);
        if (kind < AV_CHAR_TRIGGER_KINDS && AV_CHAR_TRIGGER_TABLE[kind].flushFires)
            AvTriggerFireNow(t);
        else
            AvTriggerCancel(t);
        ClearIdleTriggerFlags(kind);
    }
    ListDestruct(&pending);
}

void CCharAgentView::CancelAllTriggers() {
    while (auto* t = static_cast<AvTrigger*>(ListFirst(&m_triggers))) {
        const u32 kind = u32(t->kind);
        AvTriggerCancel(t);
        ClearIdleTriggerFlags(kind);
    }
}

void CCharAgentView::OnTrigger(AvTrigger* trigger) {
    const u32 kind = u32(trigger->kind);
    // The firing record is no longer pending: its flags go unless another of its kind waits.
    ListNodeUnlink(&trigger->ownerLink);
    ClearIdleTriggerFlags(kind);
    switch (kind) {
        case AV_TRIGGER_ANIM_END:
            IdleAfter(trigger->value);
            break;
        case AV_TRIGGER_FIDGET:
            Fidget();
            break;
        case AV_TRIGGER_FOOTSTEP:
            Footstep(trigger->value);
            break;
        case AV_TRIGGER_HIT_FLASH:
            HitFlash(false);
            break;
        case AV_TRIGGER_KNOCKDOWN:
            // The value word holds the bits of a float, so whoever adds this trigger must pack it
            // the same way.
            KnockdownRise(std::bit_cast<float>(trigger->value));
            break;
        case AV_TRIGGER_UNLINK_FADED:
            // The data pointer carries a plain 32-bit number here and is never dereferenced.
            RemoveFaded(u32(reinterpret_cast<uptr>(trigger->data)), trigger->value);
            break;
        default:
            OnQueueTrigger(trigger);
            break;
    }
}
