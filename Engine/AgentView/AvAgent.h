// The base of every agent view: where the agent stands and faces, its model with bounds, scale and
// opacity, the view flags, the ground marker, the label and the floating-text announcements. It
// follows its agent every frame, fades with the distance to the camera and answers the exact ray
// test of picking. Character, gadget and item views derive from it.
#pragma once
#include <cmath>
#include <cstdint>

#include "Base/rtl/List.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Services/Partition.h"

enum : u32 {
    AV_VIEW_FLAG_GROUND_MISS = 0x1,
    AV_VIEW_FLAG_MODEL_READY = 0x2,
    AV_VIEW_FLAG_OWN_OPACITY = 0x4,
    AV_VIEW_FLAG_NEAR_RAY = 0x8,
    AV_VIEW_FLAG_MARKED = 0x10,
    AV_VIEW_FLAG_NEAR_CAMERA = 0x20,
    AV_VIEW_FLAG_TILT = 0x40,
    AV_VIEW_FLAG_TARGET = 0x80,
    AV_VIEW_FLAG_SECONDARY = 0x100,
    AV_VIEW_FLAG_OVERLAYS_HIDDEN = 0x200,
    AV_VIEW_FLAG_LABEL_A = 0x400,
    AV_VIEW_FLAG_NO_LABEL = 0x800,
    AV_VIEW_FLAG_LABEL_B = 0x1000,
    AV_VIEW_FLAG_TURN_POS = 0x2000,
    AV_VIEW_FLAG_TURN_NEG = 0x4000,
};
// Any of these shows the label (unless overlays are hidden).
inline constexpr u32 AV_VIEW_LABEL_BITS = 0x598;

// UI messages of the views (the second broadcast argument is 0).
enum : u32 {
    AV_MSG_ANNOUNCE_TEXT = 0x1000000D,
    AV_MSG_ANNOUNCE_EFFECT = 0x1000000F,
    AV_MSG_ANNOUNCE_MESSAGE = 0x10000011,
    AV_MSG_LABEL_SHOWN = 0x10000019,
    AV_MSG_LABEL_REMOVED = 0x1000001A,  // value: the agent id itself
    AV_MSG_LABEL_CHANGED = 0x1000001B,
};
inline constexpr float AV_NEAR_CAMERA = 1500.0f;
inline constexpr float AV_TURN_MIN = 0.017453292f;  // one degree: closer turns snap
inline constexpr float AV_TURN_RATE = 6.3661976f;   // 20 / pi per second and radian
inline constexpr float AV_TURN_MIN_RATE = 5.0f;
inline constexpr u32 AV_MARK_TEXTURE_VARIANT = 5;

// A label as GetLabel reports it.
struct AvLabel {
    const TextWord* text;
    u32 word2;
    u32 colour;
    u32 dimColour;
    u32 word5;
};
// The record of 0x10000019 / 0x1000001B (lives only for the broadcast).
struct AvLabelNotice {
    uptr agentId;
    uptr emphasis1, emphasis2;
    const TextWord* mainText;
    std::intptr_t priority;
    uptr mainColour;
    uptr mainWord5;
    uptr marked;  // 256 when marked
    const TextWord* secondText;
    uptr secondColour;
    uptr secondWord5;
};
struct AvAnnounceText {
    uptr agentId, kind;
    const TextWord* text;
    uptr colour, size, flags;
};
struct AvAnnounceRecord {
    uptr words[10];
};

class CAgentView;
// The view's entry in the view grid (the grid finds its node at the start of the object it holds).
struct AvGridEntry {
    PartitionNode node{};
    CAgentView* view = nullptr;
};

class CAgentView {
public:
    CAgentView(u32 agentId, u32 viewType);
    CAgentView(const CAgentView&) = delete;
    CAgentView& operator=(const CAgentView&) = delete;

    // The nine operations, in slot order.
    virtual void GetMarkerStyle(u32 alternative, u32* outColour, u32* outShape);
    virtual void GetLabel(AvLabel* outMain, AvLabel* outSecond);
    virtual ~CAgentView();
    virtual void Update(float dt);
    virtual void Flush() {}
    virtual bool IntersectRay(const float* origin3, const float* direction3, float* outDistance);
    virtual bool Draw(bool notVisible, float dt, Array<HGrModel>* list) { return false; }
    virtual u32 Query(u32 mask, float* outPriority);
    virtual void OnTrigger(AvTrigger* trigger) {}
    // A dead character is not selected again when its view comes back.
    virtual bool IsDead() const { return false; }

    void SetViewFlag(u32 bits, bool on);
    void SetModel(HModel model);
    void ReleaseModel();
    void SetScale(float scale, bool apply);
    void SetBaseOpacity(u32 value) { m_baseOpacity = u8(value); }
    void SetOwnOpacity(bool on) { SetViewFlag(AV_VIEW_FLAG_OWN_OPACITY, on); }
    void SetMarked(bool on);
    void SetTarget(bool on);
    void SetSecondary(bool on) { SetViewFlag(AV_VIEW_FLAG_SECONDARY, on); }
    void SetTilt(bool on);
    void GetCentre(u32 linkId, float* out3);
    void GetVelocity(float* out3);
    void UpdateFade();
    bool NearRay(const float* origin3, const float* direction3, float length, float tolerance) const;
    void AnnounceText(u32 kind, const TextWord* text, const u32* colour, u32 size, u32 flags);
    void AnnounceEffect(u32 kind, u32 agent, u32 flag);
    void AnnounceSkill(u32 skillId, u32 value, u32 agent, u32 flag);
    void AnnounceMessage(const TextWord* text, u32 colour, u32 size, u32 style);
    // Whether a flag word shows the label.
    static bool ShowsLabel(u32 flags);

    u32 AgentId() const { return m_agentId; }
    u32 ViewType() const { return m_viewType; }
    u32 Flags() const { return m_flags; }
    const float* Position() const { return m_position; }
    const float* Facing() const { return m_facing; }
    float FacingAngle() const { return m_facingAngle; }
    float Radius() const { return m_radius; }
    float Height() const { return m_height; }
    u32 Opacity() const { return m_opacity; }
    u32 Plane() const { return m_plane; }
    HModel Model() const { return m_model; }
    const float* Forward() const { return m_forward; }
    const float* Up() const { return m_up; }
    float GroundHeight(const MapGroundPoint& point, float* outNormal3);
    void BuildBasis(const float* normal3);
    void SetBoundsForTest(float radius, float height) {
        m_radius = radius;
        m_height = height;
    }
    void SetFacingForTest(float angle) {
        m_facingAngle = angle;
        m_facing[0] = std::cos(angle);
        m_facing[1] = std::sin(angle);
    }
    void SetPositionForTest(float x, float y, float z) {
        m_position[0] = x;
        m_position[1] = y;
        m_position[2] = z;
    }

    // Manager bookkeeping.
    ListHead m_attachments;
    i32 m_stampA = -1, m_stampB = -1;
    ListLink m_kindLink;
    ListLink m_cycleLink;
    u16 m_modelCount = 0, m_firstModel = 0;
    AvGridEntry m_grid;

protected:
    bool Turn(float dt);
    bool FollowAgent(float* outNormal3);
    void ApplyBasis();
    void CreateMarker(u32 alternative);
    void DestroyMarker();
    void NotifyLabel(u32 oldFlags, u32 newFlags);

    u32 m_agentId;
    float m_groundHeight = 0;
    float m_bounds0[2] = {0, 0};
    float m_radius = 0, m_height = 0;
    float m_bounds2[2] = {0, 0};
    float m_facingAngle = 0;
    float m_facing[2] = {1, 0};
    u32 m_flags = 0;
    u32 m_plane = 0;
    HModel m_model = nullptr;
    float m_normal[3] = {0, 0, -1};
    u8 m_opacity = 255;
    u8 m_baseOpacity = 255;
    float m_cacheX, m_cacheY;
    i32 m_cachePlane = -1;
    u32 m_cacheFourth = 0;
    float m_position[3] = {0, 0, 0};
    float m_scale = 1;
    HMapOverlay m_marker = nullptr;
    u32 m_viewType;
    float m_velocity[3] = {0, 0, 0};
    float m_forward[3] = {1, 0, 0};
    float m_up[3] = {0, 0, -1};
};
