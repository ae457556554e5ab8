// Weapon streaks: each frame the sweep of the weapon's two streak points since the last frame is
// cut into quads along a curve, and every quad fades out over the kind's lifetime.
#include "Engine/AgentView/AvStreak.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharEquip.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/ModelApi.h"
#include "Text/ConstWorld.h"

namespace {

// Turns the path of two weapon points into a fading textured ribbon. AvStreakCreate records the
// starting points and puts the streak on the module's list; AvStreakUpdateAll then fades each
// listed streak, adds the segments due by its age and passes its render model to the caller's
// list. A segment is six vertices in a slot of the streak's vertex set, and slots that have faded
// out are reused. The list holds its own reference, released when the streak dies or at
// AvStreakShutdown.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr u32 TEXTURE_FLAGS = 64;
constexpr u32 BUILT_IN_COLOUR = 0xFF4040C0;  // (64, 64, 192, 255)
constexpr u32 BLEND_OP = 7;
constexpr u32 BLEND_VALUE = 66;
constexpr u32 MATERIAL_FLAGS = 194;
constexpr u32 RENDER_LAYER = 2;
// 2 pi / 100, one hue unit in radians.
constexpr float HUE_TURN = 0.06283186f;

// Owns its three handles and closes them when the last reference goes.
class CStreak final : public HandleObject {
public:
    ~CStreak() override {
        if (weapon) HandleClose(weapon);
        if (vertices) HandleClose(vertices);
        if (render) HandleClose(render);
    }

    float age = 0;
    ConstStreak kind{};
    u8 alpha = 0;
    float emissionRate = 0;
    HGrDynaset vertices = nullptr;
    float fadeRate = 0;
    float lifetime = 0;
    HGrModel render = nullptr;
    // Moves on just in frames that add segments, so "previous" means the last emitting frame.
    float history[2][2][3] = {};  // [point][0 previous-but-one, 1 previous]
    // Slot of the newest segment, or -1 when there is none or it has faded out.
    i32 lastSlot = -1;
    // Starts inside out so that the first point widened in sets both ends. The box grows and never
    // shrinks.
    float boxMax[3] = {-INF, -INF, -INF};
    float boxMin[3] = {INF, INF, INF};
    // Slots in use in the vertex set, faded ones included. `emitted` differs: it counts segments
    // over the whole life, reused slots too.
    u32 slotCount = 0;
    HModel weapon = nullptr;
    u32 emitted = 0;
};

struct Module {
    Array<CStreak*> list{16};
    // Scratch for one streak at a time: Update clears it and Fade fills it, because slot numbers
    // mean something just within one vertex set.
    Array<i32> freeSlots{64};
};
Module s_module;

// Fills out6 with the first point in 0..2 and the second in 3..5.
bool ReadPoints(HModel weapon, float* out6) {
    return AvModelGetLinkPoints(weapon, AV_STREAK_LINK_ID, 2, out6);
}

void Widen(CStreak* s, const float* p) {
    for (u32 k = 0; k < 3; ++k) {
        s->boxMin[k] = std::min(s->boxMin[k], p[k]);
        s->boxMax[k] = std::max(s->boxMax[k], p[k]);
    }
}

// Clamps before narrowing, as a plain cast to u8 would wrap 256 to 0.
u8 RoundAlpha(float a) {
    return u8(std::clamp(std::lround(a), 0L, 255L));
}

void SetVertex(AvStreakVertex* v, const float* p, u8 alpha, float u, float vCoord) {
    std::copy_n(p, 3, v->position);
    // The texture's own colour shows: only the alpha varies.
    v->colour[0] = v->colour[1] = v->colour[2] = 255;
    v->colour[3] = alpha;
    v->u = u;
    v->v = vCoord;
}

// Builds the quad from the previous edge to the curve's position at t, where t runs from above 0
// to 1 across the frame. The quad is two triangles, vertices 0 1 2 and 3 4 5; vertices 2 and 5 are
// its leading edge, where the next segment starts.
void BuildSegment(CStreak* s, AvStreakVertex* base, u32 slot, float t, const float* current6) {
    float prev[2][3];
    u8 prevAlpha[2];
    // Continuing from the last leading edge, with its already faded alpha, leaves no gap or
    // brightness step at the seam. With no such segment the ribbon starts at the last recorded
    // points.
    if (s->lastSlot >= 0) {
        const AvStreakVertex* p = base + u32(s->lastSlot) * AV_STREAK_SEGMENT_VERTICES;
        std::copy_n(p[2].position, 3, prev[0]);
        std::copy_n(p[5].position, 3, prev[1]);
        prevAlpha[0] = p[2].colour[3];
        prevAlpha[1] = p[5].colour[3];
    } else {
        for (u32 k = 0; k < 2; ++k) {
            std::copy_n(s->history[k][1], 3, prev[k]);
            prevAlpha[k] = s->alpha;
        }
    }
    float next[2][3];
    u8 nextAlpha[2];
    // The caller passes exactly 1 for the last segment, so it ends on the current points without
    // rounding error.
    if (t == 1.0f) {
        for (u32 k = 0; k < 2; ++k) {
            std::copy_n(current6 + 3 * k, 3, next[k]);
            nextAlpha[k] = s->alpha;
        }
    } else {
        // The three weights sum to 1. At t = 0.5, w is 0.15625 and the weights are 0.40625 for the
        // current point, 0.6875 for the previous and -0.09375 for the one before. That last one
        // bends the path along the earlier motion.
        const float w = 0.75f * t * t - 0.25f * t * t * t;
        for (u32 k = 0; k < 2; ++k) {
            const float* c = current6 + 3 * k;
            const float* h = s->history[k][1];
            const float* g = s->history[k][0];
            for (u32 i = 0; i < 3; ++i)
                next[k][i] = (0.5f * t + w) * c[i] + (1 - 2 * w) * h[i] + (w - 0.5f * t) * g[i];
            // Alpha climbs from the previous edge to full: t = 0.5 between 100 and 200 gives 150.
            nextAlpha[k] = RoundAlpha(t * (float(s->alpha) - float(prevAlpha[k])) + float(prevAlpha[k]));
        }
    }
    Widen(s, next[0]);
    Widen(s, next[1]);
    AvStreakVertex* v = base + slot * AV_STREAK_SEGMENT_VERTICES;
    // Each segment covers a tenth of the texture, so segment 7 runs from 0.7 to 0.8 and ten
    // segments span it once.
    const float u = 0.1f * float(s->emitted);
    SetVertex(&v[0], prev[1], prevAlpha[1], u, 0);
    SetVertex(&v[1], prev[0], prevAlpha[0], u, 1);
    SetVertex(&v[2], next[0], nextAlpha[0], u + 0.1f, 1);
    SetVertex(&v[5], next[1], nextAlpha[1], u + 0.1f, 0);
    // Vertices 3 and 4 repeat 0 and 2, and Fade relies on this pairing when it copies alphas.
    v[3] = v[0];
    v[4] = v[2];
}

// Fades every segment; true when the streak is dead.
bool Fade(CStreak* s, float dt) {
    // Subtracts the same rounded amount from every vertex and collects the slots that reached
    // zero. Faded slots not yet reused are listed again each frame.
    Array<i32>& freeSlots = s_module.freeSlots;
    bool dead = true;
    // No slots counts as dead; Update overrides that for a streak that has not emitted yet.
    if (s->slotCount == 0) return dead;
    // A long frame fades everything; no alpha unit goes past 255.
    const long d = std::lround(std::clamp(dt * s->fadeRate, 0.0f, 255.0f));
    // The old alphas are read back from the locked memory, so the vertex set must keep its
    // contents between frames.
    auto* v = static_cast<AvStreakVertex*>(
        GrDynasetLockVertices(s->vertices, s->slotCount * AV_STREAK_SEGMENT_VERTICES));
    for (u32 slot = 0; slot < s->slotCount; ++slot) {
        AvStreakVertex* q = v + slot * AV_STREAK_SEGMENT_VERTICES;
        for (u32 i : {0u, 1u, 2u, 5u}) q[i].colour[3] = u8(std::max(long(q[i].colour[3]) - d, 0L));
        q[3].colour[3] = q[0].colour[3];
        q[4].colour[3] = q[2].colour[3];
        // Testing the leading edge is enough: it starts at least as bright as the trailing edge
        // and both lose the same amount.
        if (q[2].colour[3] != 0 || q[5].colour[3] != 0) {
            dead = false;
        } else {
            freeSlots.Push(i32(slot));
            // The next segment must not start from a slot that may be overwritten, so it falls
            // back to the recorded points.
            if (s->lastSlot == i32(slot)) s->lastSlot = -1;
        }
    }
    GrDynasetUnlockVertices(s->vertices, s->boxMin, s->boxMax);
    return dead;
}

// One frame of a streak; true when it is dead.
bool Update(CStreak* s, float dt) {
    s_module.freeSlots.Clear();
    // Fading comes before emission so that new segments show at full strength in their first frame
    // and freed slots are ready for them.
    bool dead = Fade(s, dt);
    // A slow emission rate may leave the first frames without a segment, and that must not end the
    // streak.
    if (s->emitted == 0) dead = false;
    s->age += dt;
    ASSERT(s->age >= 0);
    ASSERT(s->emissionRate >= 0);
    // At 40 segments a second and a limit of 20, age 0.13 gives 5.2, so 5 are wanted; age 1 gives
    // 20. Taking the minimum first keeps the conversion in range.
    const u32 wanted = u32(std::floor(std::min(s->emissionRate * s->age, float(s->kind.segmentLimit))));
    if (s->emitted < wanted) {
        float points[6];
        // The weapon's model may change under the streak: without points it ends.
        if (!ReadPoints(s->weapon, points)) {
            LogPrint(2, u"Weapon streak: the weapon lost its streak points");
            return true;
        }
        // An infinite x in the second point is treated as having no points, here and in
        // AvStreakCreate.
        if (points[3] == INF) return true;
        if (s->emitted == 0) {
            Widen(s, points);
            Widen(s, points + 3);
        }
        const u32 n = wanted - s->emitted;
        Array<i32>& freeSlots = s_module.freeSlots;
        // Five new segments with two free slots need three more, so the lock covers the old slots
        // plus three.
        const u32 grow = n > freeSlots.Count() ? n - freeSlots.Count() : 0;
        auto* v = static_cast<AvStreakVertex*>(
            GrDynasetLockVertices(s->vertices, (s->slotCount + grow) * AV_STREAK_SEGMENT_VERTICES));
        const float step = 1.0f / float(n);
        for (u32 i = 1; i <= n; ++i) {
            // The last t is set to 1 outright, since step times n may miss it by rounding and
            // BuildSegment tests for equality.
            const float t = i == n ? 1.0f : step * float(i);
            u32 slot;
            if (freeSlots.Count()) {
                slot = u32(freeSlots[freeSlots.Count() - 1]);
                freeSlots.Pop();
            } else {
                slot = s->slotCount++;
            }
            BuildSegment(s, v, slot, t, points);
            s->lastSlot = i32(slot);
            ++s->emitted;
        }
        // Shifted after the loop, because BuildSegment needs the old points for each segment of
        // this frame.
        for (u32 k = 0; k < 2; ++k) {
            std::copy_n(s->history[k][1], 3, s->history[k][0]);
            std::copy_n(points + 3 * k, 3, s->history[k][1]);
        }
        GrDynasetUnlockVertices(s->vertices, s->boxMin, s->boxMax);
    }
    return dead;
}

HGrTexture KindTexture(const ConstStreak& kind) {
    // File id 0 means no texture file, so a plain coloured texture stands in.
    if (kind.textureFileId == 0) return GrBuildColorTexture(BUILT_IN_COLOUR, TEXTURE_FLAGS);
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(kind.textureFileId, name);
    return GrTextureCreateFromFile(name, TEXTURE_FLAGS);
}

CStreak* FromHandle(HStreak streak) {
    return HandleGet<CStreak>(streak, 0);
}

}  // namespace

// Hue 25 gives a quarter turn, about 1.571; hue -25 becomes 75 and gives about 4.712.
float AvStreakHueTurn(i8 hue) {
    // 100 hue units make a full turn; a negative one counts from the top.
    return float(hue < 0 ? hue + 100 : hue) * HUE_TURN;
}

// Null does not always mean refusal: with AV_STREAK_LIST_ONLY the streak is created and listed,
// yet null is returned.
HStreak AvStreakCreate(u32 kind, HModel weapon, float duration, u32 flags) {
    // Kinds and durations come from server attack data: refused, never a failed check.
    if (kind >= AV_STREAK_KINDS) {
        LogPrint(2, u"Weapon streak: kind %u out of range", kind);
        return nullptr;
    }
    if (duration >= AV_STREAK_MAX_DURATION) {
        LogPrint(2, u"Weapon streak: emission duration %g too long", double(duration));
        return nullptr;
    }
    const ConstStreak& record = *ConstStreakGet(kind);
    // Duration and lifetime are divisors below, so zero must not get through. The negated
    // comparisons also refuse NaN.
    if (!weapon || !(duration > 0) || record.segmentLimit == 0 || !(record.lifetime > 0)) return nullptr;
    float points[6];
    if (!ReadPoints(weapon, points) || points[3] == INF) return nullptr;

    auto* s = new CStreak;
    s->kind = record;
    s->alpha = record.alpha;
    // A limit of 20 over 0.5 seconds gives 40 segments a second.
    s->emissionRate = float(record.segmentLimit) / duration;
    s->lifetime = record.lifetime;
    // Alpha 200 over 0.5 seconds fades 400 units a second; a 0.016 second frame takes 6.4, rounded
    // to 6.
    s->fadeRate = float(record.alpha) / record.lifetime;
    s->weapon = HandleDuplicate(weapon);
    // With both history entries equal, the first frame's curve reduces to a straight line from
    // here to the new points.
    for (u32 k = 0; k < 2; ++k)
        for (u32 h = 0; h < 2; ++h) std::copy_n(points + 3 * k, 3, s->history[k][h]);

    s->vertices = GrDynasetCreate(AV_STREAK_VERTEX_FORMAT, 0);
    HGrTexture texture = KindTexture(record);
    // Saturation and value are percentages added to 1: -20 gives a factor of 0.8.
    GrTextureAdjustColor(texture, 0.0f, 1.0f, AvStreakHueTurn(record.hue),
                         float(record.saturation) * 0.01f + 1, float(record.value) * 0.01f + 1);
    const u32 op = BLEND_OP;
    const u32 stage = BLEND_VALUE;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, MATERIAL_FLAGS, 0);
    HandleClose(texture);
    HandleRecord* geometry = s->vertices;
    s->render = GrModelCreate(1, &geometry);
    GrModelSetPartMaterial(s->render, 0, material);
    HandleClose(material);
    GrModelSetLayer(s->render, RENDER_LAYER);
    // The points are in world space; a model without a transform set draws nothing.
    GrMatrixRecord identity;
    GrMatrixIdentity(&identity);
    GrModelSetTransform(s->render, 0, identity);

    // The list's reference, which keeps a streak alive even when no handle is returned.
    s->AddRef();
    s_module.list.Push(s);
    if (flags & AV_STREAK_LIST_ONLY) return nullptr;
    return HandleCreate(s, "HStreak", 0);
}

bool AvStreakUpdateAll(Array<HGrModel>* list, float dt) {
    Array<CStreak*>& streaks = s_module.list;
    const u32 first = list->Count();
    u32 kept = 0;
    for (u32 i = 0; i < streaks.Count(); ++i) {
        CStreak* s = streaks[i];
        if (Update(s, dt)) {
            s->Release();
            continue;
        }
        // Survivors move down over dead entries, keeping their order; `kept` never passes i, so no
        // unread entry is overwritten.
        streaks[kept++] = s;
        list->Push(s->render);
    }
    streaks.Truncate(kept);
    const u32 appended = list->Count() - first;
    // Attaches just the models added here, not what the caller's list already held. Data() is read
    // after the pushes, which may have moved the array.
    if (appended) GrModelAttachViewList(appended, list->Data() + first);
    return appended != 0;
}

void AvStreakShutdown() {
    for (u32 i = 0; i < s_module.list.Count(); ++i) s_module.list[i]->Release();
    s_module.list.Free();
    s_module.freeSlots.Free();
}

void AvStreakStart(u32 agentId, u32 kind, float seconds) {
    CCharAgentView* view = AvCharGetView(agentId);
    // Kind 0 starts no streak from here, although AvStreakCreate accepts it.
    if (!view || !kind) return;
    // The swung weapon carries the streak points; without one the body's own (claws, fists) serve.
    HModel weapon = view->LinkedModel(AV_LINK_MAIN_HAND, 0);
    if (!weapon) weapon = view->Model();
    AvStreakCreate(kind, weapon, seconds, AV_STREAK_LIST_ONLY);
}

u32 AvStreakListCount() {
    return s_module.list.Count();
}

// Expects a live streak handle; the result is used without a null check.
HandleRecord* AvStreakVertexSet(HStreak streak) {
    return FromHandle(streak)->vertices;
}

HandleRecord* AvStreakListVertexSet(u32 index) {
    // Indexes shift when dead streaks are dropped, so one is good just until the next
    // AvStreakUpdateAll.
    return index < s_module.list.Count() ? s_module.list[index]->vertices : nullptr;
}
