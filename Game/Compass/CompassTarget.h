// The compass's agent dots, the ring on the current target and the active quest's marker.
#pragma once
#include <vector>

#include "Game/Compass/Compass.h"

struct HandleRecord;

// One corner of a dot quad (24 bytes: position, colour, one texture pair).
struct CompassDotVertex {
    float x, y, z;
    u32 color;  // ARGB
    float u, v;
};

// The ring on the target: shown only when the target is drawn.
struct CompassRing {
    bool shown;
    float x, y;
    float scale;
    float texU;  // 0, or 0.5 on the second shape
};

// The dots of one frame, in draw order.
struct CompassDots {
    std::vector<u32> ids;
    std::vector<float> positions;  // (u x width, v x height) per agent, before the top offset
    std::vector<CompassDotVertex> vertices;
    std::vector<u16> indices;
    CompassRing ring;
};

// What the dot rebuild reads of the agents.
struct CompassDotSource {
    void (*query)(u32 mask, std::vector<u32>* ids);
    bool (*position)(u32 agent, float out[2]);  // false: no position
    u32 (*color)(u32 agent);
};
CompassDotSource CompassDefaultDotSource();
void CompassSetDotSourceForTest(const CompassDotSource* source);

// The seven query groups in draw order: mask, dimmed, second shape.
struct CompassDotGroup {
    u32 mask;
    bool dimmed;
    bool second;
};
inline constexpr CompassDotGroup COMPASS_DOT_GROUPS[7] = {
    {0xFC0008, true, false}, {0x140900, true, false}, {0x40001, true, false}, {0x1F8D0, false, true},
    {0x1F808, false, false}, {0x5F900, false, false}, {0x801, false, false},
};

// Rebuilds every dot around centre c with view direction f; `target` gets the ring when drawn.
void CompassBuildDots(const CompassDotSource& source, const float c[2], const float f[2], const CompassSquare& sq,
                      u32 target, CompassDots* out);
// Appends one dot quad of half size m at (x, y) with texture column e.
void CompassAppendDotQuad(std::vector<CompassDotVertex>* vertices, std::vector<u16>* indices, float x, float y, float m,
                          u32 color, float e);

// Where and how the quest marker is drawn this frame.
struct CompassQuestPose {
    bool arrow;  // on the rim: the texture's right half
    float x, y;
    float angle;
    float scale;
    u32 color;
    float pulse;
};

// The quest marker's state.
struct CompassQuest {
    i32 questId = -1;
    float point[2];
    float spin = 0;
    bool shown = false;
    u32 bursts = 0;  // bursts started (the 65 x 65 frame and its sound)

    CompassQuest();
    bool IsSet() const;
    void Show(i32 id, const float p[2], bool burst);
    void Hide();
    // Advances the spin and places the marker; false when nothing is shown.
    bool Animate(const float c[2], const float f[2], float dt, const CompassSquare& sq, CompassQuestPose* out);
    // Quest UI messages; `activeQuest` answers the character module's active quest (false: none).
    void OnUiMessage(u32 code, uptr value, bool (*activeQuest)(u32* id));
};

// The burst's alpha at t seconds (t clamped to 1).
u32 CompassBurstAlpha(float t);

// The short burst over a newly shown quest marker, behind a 65 x 65 frame.
struct CompassQuestEffect {
    float size = 65;
    u32 frame = 0;
    float value = 0.0001f;
    float target = 0;
    float velocity = 0;
    float elapsed = 0;
    u32 color = 0;
    float scale[2] = {0, 0};
    float rotation[2] = {0, 0};
    HandleRecord* parts[2] = {nullptr, nullptr};
    // Advances by dt; false once the burst is over.
    bool Step(float dt);
};
u32 CompassQuestEffectProc(const FrameMsg* msg, uptr value, uptr out);
inline constexpr u32 COMPASS_QUEST_SOUND = 122702;

// The component: dots, ring and quest marker of one compass.
struct CompassTarget {
    explicit CompassTarget(u32 frame) : m_frame(frame) {}
    ~CompassTarget();
    CompassTarget(const CompassTarget&) = delete;
    CompassTarget& operator=(const CompassTarget&) = delete;
    void Layout(const CompassSquare& sq);
    // The dots into content layer 4, the quest marker into 8, the ring into 4.
    void AddModels();
    void Update(const float c[2], const float f[2], float dt);
    void OnUiMessage(u32 code, uptr value);
    // The burst's frame (the compass frame's child 0), or 0.
    u32 BurstFrame() const;

    u32 m_frame;
    bool m_created = false;
    CompassSquare m_square{};
    CompassDots m_dots;
    CompassQuest m_quest;
    CompassQuestPose m_pose{};
    bool m_questShown = false;
    // Render models; null without a graphics device.
    HandleRecord* m_dotSet = nullptr;
    HandleRecord* m_dotModel = nullptr;
    HandleRecord* m_ringModel = nullptr;
    HandleRecord* m_questModel = nullptr;

private:
    void BuildModels();
    void Draw();
};
