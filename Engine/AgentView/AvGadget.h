// The gadget view: a chest, door, lever or siege device of the world with a model of its own. It
// opens and closes with the gadget's animations, throws the gadget's projectiles, wears its team's
// colour or guild cape and releases the items the gadget dropped once it has opened.
#pragma once
#include "Engine/AgentView/AvAgent.h"

// ---- Services: what the view asks of the gadget and mission modules, which link this module. Filled
// by start-up; a null entry gives the least answer noted.
struct AvGadgetType {
    u32 modelFileId;  // 0: no model
    u32 flags;
    u32 scalePercent;  // 100 unscaled
};
struct AvGadgetServices {
    // The row of the gadget type table; false (or null): the empty type.
    bool (*GdCliGetGadgetType)(u32 typeIndex, AvGadgetType* out);
    const TextWord* (*GdCliGetGadgetName)(u32 agentId);  // null: the empty text
    // The n-th party of a mission team (0: none) and a party's colour and guild cape (seven words).
    u32 (*MsCliGetTeamMember)(u32 team, u32 n);             // null: 0
    u32 (*MsCliGetAgentTeamColor)(u32 party);               // null: 0
    const u32* (*MsCliGetAgentTeamGuildEmblem)(u32 party);  // null: none
};
void AvGadgetSetServices(const AvGadgetServices* services);  // copies; null clears every entry
const AvGadgetServices* AvGadgetGetServices();

// ---- The view ---------------------------------------------------------------------------------------
enum : u32 {
    AV_GADGET_FLAG_OPEN = 0x8000,
    AV_GADGET_FLAG_CLEARED = 0x10000,
    AV_GADGET_FLAG_INACTIVE = 0x20000,
};
// Activation flags as the gadget module passes them (its state flags).
enum : u32 {
    AV_GADGET_ACT_KEEP_BLEND = 0x2,    // opening: the low blend bits stay clear
    AV_GADGET_DEACT_KEEP_BLEND = 0x4,  // closing: likewise
    AV_GADGET_ACT_NO_FADE = 0x8,       // blend 0 instead of 4
};
// Type flags that make a gadget answer queries.
inline constexpr u32 AV_GADGET_TYPE_QUERY = 0x2 | 0x4;
inline constexpr u32 AV_GADGET_SEQ_CLOSED = 0x36F05E31;
inline constexpr u32 AV_GADGET_SEQ_OPEN = 0x35E6AE29;
inline constexpr u32 AV_GADGET_SEQ_LAUNCH = 0x6EBF21C4;
// The trigger kinds of the gadget view.
enum : u32 {
    AV_GADGET_TRIGGER_OPEN = 0,
    AV_GADGET_TRIGGER_IMPACT = 14,
    AV_GADGET_TRIGGER_LAUNCH = 15,
};
// Launches start at this link location of the model.
inline constexpr u32 AV_GADGET_LAUNCH_LINK = 34894;
inline constexpr float AV_GADGET_TARGET_RADIUS = 5.0f;
inline constexpr u32 AV_GADGET_DROPS_GROWTH = 32;

class CGadgetAgentView : public CAgentView {
public:
    CGadgetAgentView(u32 agentId, u32 typeIndex);
    ~CGadgetAgentView() override;

    void GetMarkerStyle(u32 alternative, u32* outColour, u32* outShape) override;
    void GetLabel(AvLabel* outMain, AvLabel* outSecond) override;
    void Flush() override;
    bool Draw(bool notVisible, float dt, Array<HGrModel>* list) override;
    u32 Query(u32 mask, float* outPriority) override;
    void OnTrigger(AvTrigger* trigger) override;

    void Activate(u32 flags);
    void Deactivate(u32 flags);
    u32 GetKind() const { return m_gadgetFlags; }
    u32 TypeIndex() const { return m_typeIndex; }
    // Flight time in seconds; the location is {x, y, plane}.
    void QueueLaunch(const float* point2, u32 plane, float flightTime, u32 effectId, u32 value);
    void QueueImpact(u32 value, u32 second);
    void Launch();
    void SetVariant(u32 colourIndex);
    void SetOwner(u32 team);
    void SetBusy(bool on);

private:
    AvTrigger* TriggerOfKind(u32 kind);
    AvTrigger* AddTrigger(float delay, u32 kind, u32 value);
    void ReleaseDrops();
    void FireLaunch(AvTrigger* trigger);

    ListHead m_actions;  // AvAction records (queue link)
    u32 m_typeIndex;
    u32 m_gadgetFlags;
    ListHead m_triggers;  // AvTrigger records (owner link)
};

// An item the gadget dropped: it appears once the gadget has opened.
void AvGadgetAddDrop(u32 itemAgentId, u32 gadgetAgentId);
u32 AvGadgetDropCountForTest();
