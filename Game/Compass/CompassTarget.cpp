// Agent dots, the target ring and the quest marker of the compass.
#include "Game/Compass/CompassTarget.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "Base/rtl/Array.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrModel.h"
#include "Game/Compass/CompassGr.h"

namespace {

// Builds the agent dots, the ring around the target and the animated quest marker, and runs the
// short burst effect shown when a quest point arrives. CompassTarget ties them together: the first
// Layout reads the active quest and creates the models, then each Update rebuilds the dots,
// advances the quest pose and passes both to Draw. Quest messages change the CompassQuest state,
// and a raised burst counter there makes CompassTarget create a child frame. That frame runs on
// its own through CompassQuestEffectProc and destroys itself when its time is over.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kDotHalf = 0.0234375f;
constexpr float kDotRows = 0.484375f;
constexpr float kQuestFadeRadius = 0.1015625f;
constexpr u32 kDotFormat = 0x109;
constexpr u32 kDotTexture = 50465;
constexpr u32 kRingTexture = 50466;
constexpr u32 kQuestTexture = 111829;
constexpr u32 kBurstTexture = 111831;
constexpr u32 kMaterialFlags = 0x3E0;
constexpr u32 kYellow = 0xFFFFFF00u;

void DefaultQuery(u32 mask, std::vector<u32>* ids) {
    Array<u32> found;
    AvQueryAgents(mask, &found);
    ids->assign(found.Data(), found.Data() + found.Count());
}
// Always reports success; CompassBuildDots drops an agent whose coordinates are not finite.
bool DefaultPosition(u32 agent, float out[2]) {
    AgGetAgentPosition2d(agent, out);
    return true;
}
u32 DefaultColor(u32 agent) { return AvGetAgentCompassColor(nullptr, agent, 0); }

const CompassDotSource kDefaultSource = {DefaultQuery, DefaultPosition, DefaultColor};
const CompassDotSource* g_source = &kDefaultSource;

// Halves red, green and blue and keeps alpha, so 0xFFFF8040 becomes 0xFF7F4020. The mask removes
// the bit that each channel's shift pushes into its lower neighbour.
u32 Dim(u32 c) { return (c & 0xFF000000u) | ((c >> 1) & 0x007F7F7Fu); }

}  // namespace

CompassDotSource CompassDefaultDotSource() { return kDefaultSource; }
// Null restores the default. The pointer itself is kept, so the source must stay alive while it is
// set.
void CompassSetDotSourceForTest(const CompassDotSource* source) { g_source = source ? source : &kDefaultSource; }

// Adds four corners and two triangles that share a diagonal. The argument e is the left texture
// coordinate and picks one half of the dot texture. Indices are 16-bit, so the caller must keep
// the vertex count within 65536.
void CompassAppendDotQuad(std::vector<CompassDotVertex>* vertices, std::vector<u16>* indices, float x, float y, float m,
                          u32 color, float e) {
    const u16 n = static_cast<u16>(vertices->size());
    vertices->push_back({x - m, y + m, 0, color, e, 0});
    vertices->push_back({x + m, y + m, 0, color, e + 0.5f, 0});
    vertices->push_back({x - m, y - m, 0, color, e, kDotRows});
    vertices->push_back({x + m, y - m, 0, color, e + 0.5f, kDotRows});
    const u16 quad[6] = {n, static_cast<u16>(n + 1), static_cast<u16>(n + 2),
                         static_cast<u16>(n + 2), static_cast<u16>(n + 1), static_cast<u16>(n + 3)};
    indices->insert(indices->end(), quad, quad + 6);
}

// Refills the output from scratch, group by group, so dots stand in the buffers in group order.
// Agents beyond the compass radius are left out, not clamped to the rim as markers are.
void CompassBuildDots(const CompassDotSource& source, const float c[2], const float f[2], const CompassSquare& sq,
                      u32 target, CompassDots* out) {
    out->ids.clear();
    out->positions.clear();
    out->vertices.clear();
    out->indices.clear();
    out->ring = {false, 0, 0, 0, 0};
    const float w = sq.Width(), h = sq.Height();
    // Half the dot's width, taken from the shorter side: 256 * 0.0234375 = 6.
    const float m = kDotHalf * (w < h ? w : h);
    std::vector<u32> found;
    for (const CompassDotGroup& g : COMPASS_DOT_GROUPS) {
        found.clear();
        source.query(g.mask, &found);
        for (const u32 agent : found) {
            float p[2];
            if (!source.position(agent, p) || !std::isfinite(p[0]) || !std::isfinite(p[1])) continue;
            const float dx = (p[0] - c[0]) * COMPASS_RADIUS / COMPASS_RANGE;
            const float dy = (p[1] - c[1]) * COMPASS_RADIUS / COMPASS_RANGE;
            if (dx * dx + dy * dy > COMPASS_RADIUS_SQ) continue;
            // The index buffer is 16-bit: four vertices per dot.
            if (out->ids.size() >= 0x10000 / 4) return;
            const float u = dx * f[1] - dy * f[0] + 0.5f;
            const float v = dx * f[0] + dy * f[1] + 0.5f;
            const float x = u * w, y = v * h;
            // The stored positions leave out the square's top offset, while the vertices and the
            // ring include it.
            out->ids.push_back(agent);
            out->positions.push_back(x);
            out->positions.push_back(y);
            const u32 color = g.dimmed ? Dim(source.color(agent)) : source.color(agent);
            const float e = g.second ? 0.5f : 0.0f;
            CompassAppendDotQuad(&out->vertices, &out->indices, x, y + sq.top, m, color, e);
            // Target 0 means no target. The ring takes the same texture half as the dot and a
            // scale of three half-widths, so 18 for a dot 12 wide.
            if (agent == target && target) out->ring = {true, x, y + sq.top, 3 * m, e};
        }
    }
}

// Infinity in both coordinates stands for no point, which is what IsSet tests and Hide restores.
CompassQuest::CompassQuest() : point{kInf, kInf} {}

bool CompassQuest::IsSet() const { return point[0] != kInf || point[1] != kInf; }

// The burst counter only grows; CompassTarget::OnUiMessage compares it before and after a message
// to learn whether to start an effect.
void CompassQuest::Show(i32 id, const float p[2], bool burst) {
    questId = id;
    point[0] = p[0];
    point[1] = p[1];
    shown = true;
    if (burst) ++bursts;
}

void CompassQuest::Hide() {
    point[0] = point[1] = kInf;
    shown = false;
}

// Advances the spin and fills the pose; without a point it returns false and leaves the pose as it
// was. Inside the radius the marker spins at its place, and outside it becomes an arrow on the
// rim.
bool CompassQuest::Animate(const float c[2], const float f[2], float dt, const CompassSquare& sq, CompassQuestPose* out) {
    if (!IsSet()) return false;
    constexpr float pi = std::numbers::pi_v<float>;
    // One turn takes 16 units of dt. Adding a full turn when the value drops below 0 causes no
    // jump in the pulses, since 8 and 12 times a full turn are whole turns too.
    spin -= dt * pi / 8;
    if (spin < 0) spin += 2 * pi;
    float dx = (point[0] - c[0]) * COMPASS_RADIUS / COMPASS_RANGE;
    float dy = (point[1] - c[1]) * COMPASS_RADIUS / COMPASS_RANGE;
    const float cu = dx * f[1] - dy * f[0], cw = dx * f[0] + dy * f[1];
    const float heading = std::atan2(cw, cu);
    const float r2 = dx * dx + dy * dy;
    const float r = std::sqrt(r2);
    // Clamping keeps the direction, so the heading computed before it still holds. The arrow does
    // not spin, and its pulse swings between 1.4 and 1.6.
    if (r2 > COMPASS_RADIUS_SQ) {
        dx = dx * COMPASS_RADIUS / r;
        dy = dy * COMPASS_RADIUS / r;
        out->arrow = true;
        out->color = 0xFFFFFFFFu;
        out->angle = heading;
        out->pulse = 1.5f + 0.1f * std::sin(12 * spin);
    } else {
        // The marker fades out towards the centre: a distance of 0.05 gives alpha 125, and the
        // factor reaches 255 just at the fade radius.
        const u32 alpha = r < kQuestFadeRadius ? static_cast<u32>(std::floor(r * 2510.7693f)) : 255u;
        out->arrow = false;
        out->color = (alpha << 24) | 0x00FFFFFFu;
        out->angle = heading + spin;
        out->pulse = 1 + 0.2f * std::sin(8 * spin);
    }
    const float w = sq.Width(), h = sq.Height();
    out->x = (dx * f[1] - dy * f[0] + 0.5f) * w;
    out->y = (dx * f[0] + dy * f[1] + 0.5f) * h + sq.top;
    // At a pulse of 1 the marker's scale is a sixteenth of the shorter side, 16 for a side of 256.
    out->scale = (w < h ? w : h) * out->pulse * 0.0625f;
    return true;
}

// The first four codes carry a quest with its point and share one path. The value is read as a
// pointer whose type depends on the code, and a null one is ignored.
void CompassQuest::OnUiMessage(u32 code, uptr value, bool (*activeQuest)(u32* id)) {
    switch (code) {
        case 0x10000147:
        case 0x1000014a:
        case 0x1000014c:
        case 0x1000014d: {
            const auto* q = reinterpret_cast<const CharCliQuestMsg*>(value);
            if (!q) return;
            u32 active = 0;
            // The message is dropped only when the callback names a different active quest. If
            // there is no callback or it reports none, the message is accepted.
            if (activeQuest && activeQuest(&active) && active != q->id) return;
            // A point with a coordinate that is not finite is no point.
            if (std::isfinite(q->x) && std::isfinite(q->y)) {
                const float p[2] = {q->x, q->y};
                Show(static_cast<i32>(q->id), p, true);
            } else {
                Hide();
            }
            return;
        }
        case 0x10000149: Hide(); return;
        case 0x1000014b: {
            const u32* id = reinterpret_cast<const u32*>(value);
            // Hides the marker only if the id is that of the quest being shown, so word about
            // another quest leaves it alone.
            if (id && shown && static_cast<i32>(*id) == questId) Hide();
            return;
        }
        default: return;
    }
}

// Rises over the first tenth, holds, and falls over the last tenth. The peak is floor(255 * 0.85)
// = 216, and both t = 0.05 and t = 0.95 give 108. Times past 1 count as 1, so the result is then
// 0.
u32 CompassBurstAlpha(float t) {
    if (t > 1) t = 1;
    float a = t <= 0.1f ? 10 * t : t <= 0.9f ? 1.0f : 1 - 10 * (t - 0.9f);
    a = a < 0 ? 0 : a > 1 ? 1 : a;
    return static_cast<u32>(std::floor(255 * 0.85f * a));
}

// ---- The component --------------------------------------------------------------------------------
void CompassTarget::Layout(const CompassSquare& sq) {
    m_square = sq;
    // Later calls place only a hidden quest model, because Draw places a shown one on each update.
    if (m_created) {
        const float side = std::min(sq.Width(), sq.Height());
        if (m_questModel && !m_questShown) CompassPlaceModel(m_questModel, 0, 0, 0.0625f * side);
        return;
    }
    m_created = true;
    u32 id = 0;
    // Starting from infinity means a host that leaves the point unwritten counts as having none.
    // The quest is shown without a burst, so opening the compass starts no effect.
    float p[2] = {kInf, kInf};
    if (CompassGetHost().activeQuest(&id, p) && std::isfinite(p[0]) && std::isfinite(p[1]))
        m_quest.Show(static_cast<i32>(id), p, false);
    else
        m_quest.Hide();
    // Must come after the quest state is set, as it decides whether the quest model starts
    // visible, and after the square is stored, as it sizes the models.
    BuildModels();
}

CompassTarget::~CompassTarget() {
    HandleCloseSafe(m_questModel);
    HandleCloseSafe(m_ringModel);
    HandleCloseSafe(m_dotModel);
    HandleCloseSafe(m_dotSet);
}

// Does nothing without a graphics device. The ring and quest models are made only if their
// materials load, so the other methods test each model before use.
void CompassTarget::BuildModels() {
    if (!GrDeviceExists()) return;
    m_dotSet = GrDynasetCreate(kDotFormat, 0);
    HandleRecord* geometry = m_dotSet;
    m_dotModel = GrModelCreate(1, &geometry);
    if (HandleRecord* mat = CompassFileMaterial(kDotTexture, 7, 482, kMaterialFlags, 10)) {
        GrModelSetPartMaterial(m_dotModel, 0, mat);
        HandleClose(mat);
    }
    GrModelSetLayer(m_dotModel, 6);
    // The dots are written in the frame's own coordinates.
    CompassPlaceModel(m_dotModel, 0, 0, 1);
    HandleRecord* ring = CompassFileMaterial(kRingTexture, 4, 2458, kMaterialFlags, 11);
    m_ringModel = ring ? CompassQuadModel(-0.5f, -0.5f, 0.5f, 0.5f, ring) : nullptr;
    HandleCloseSafe(ring);
    HandleRecord* quest = CompassFileMaterial(kQuestTexture, 7, 2458, kMaterialFlags, 11);
    m_questModel = quest ? CompassQuadModel(-0.5f, -0.5f, 0.5f, 0.5f, quest) : nullptr;
    HandleCloseSafe(quest);
    const float side = std::min(m_square.Width(), m_square.Height());
    if (m_ringModel) {
        const u32 yellow = kYellow;
        GrModelSetColor(m_ringModel, &yellow);
        CompassPlaceModel(m_ringModel, 0, 0, kDotHalf * side);
        CompassSetTexScale(m_ringModel, 0, 0.5f, 0.5f, 0, 0);
        // The ring stays hidden until Draw finds that a dot matched the target.
        GrModelSetVisible(m_ringModel, 0);
    }
    if (m_questModel) {
        CompassPlaceModel(m_questModel, 0, 0, 0.0625f * side);
        GrModelSetVisible(m_questModel, m_quest.IsSet() ? 1 : 0);
    }
}

void CompassTarget::AddModels() {
    if (m_dotModel) FrameAddModels(m_frame, 1, &m_dotModel, 4);
    if (m_questModel) FrameAddModels(m_frame, 1, &m_questModel, 8);
    if (m_ringModel) FrameAddModels(m_frame, 1, &m_ringModel, 4);
}

// Uploads what Update has just computed, so it must run after the dots and the pose are ready.
// Zero vertices and indices are uploaded as well, which clears the dots of the update before.
void CompassTarget::Draw() {
    if (!m_dotSet) return;
    const u32 n = static_cast<u32>(m_dots.vertices.size());
    void* out = GrDynasetLockVertices(m_dotSet, n);
    if (out && n) std::memcpy(out, m_dots.vertices.data(), n * sizeof(CompassDotVertex));
    const float lo[3] = {0, 0, 0}, hi[3] = {256, 256, 256};
    GrDynasetUnlockVertices(m_dotSet, lo, hi);
    GrDynasetSetIndices(m_dotSet, static_cast<u32>(m_dots.indices.size()), m_dots.indices.data());
    if (m_ringModel) {
        const CompassRing& r = m_dots.ring;
        if (r.shown) {
            CompassPlaceModel(m_ringModel, r.x, r.y, r.scale);
            CompassSetTexScale(m_ringModel, 0, 0.5f, 0.5f, r.texU, 0);
        }
        GrModelSetVisible(m_ringModel, r.shown ? 1 : 0);
    }
    if (m_questModel) {
        GrModelSetVisible(m_questModel, m_questShown ? 1 : 0);
        if (m_questShown) {
            CompassPlaceModel(m_questModel, m_pose.x, m_pose.y, m_pose.scale, m_pose.angle);
            // The texture holds two images side by side: the arrow is taken from the right half,
            // the spinning marker from the left.
            CompassSetTexScale(m_questModel, 0, 0.5f, 1, m_pose.arrow ? 0.5f : 0.0f, 0);
            GrModelSetColor(m_questModel, &m_pose.color);
        }
    }
}

void CompassTarget::Update(const float c[2], const float f[2], float dt) {
    const CompassHost& host = CompassGetHost();
    // While observing, the ring marks the controlled agent in place of the current target.
    const u32 target = host.observing() ? host.controlledAgent() : host.currentTarget();
    CompassBuildDots(*g_source, c, f, m_square, target, &m_dots);
    m_questShown = m_quest.Animate(c, f, dt, m_square, &m_pose);
    Draw();
    if (const u32 burst = m_questShown ? BurstFrame() : 0) {
        // Half of 65 is 32.5, so the burst frame stays centred on the quest marker as it moves.
        const float pos[2] = {m_pose.x - 32.5f, m_pose.y - 32.5f}, size[2] = {65, 65};
        FrameSetRect(burst, pos, size);
    }
}

// The handler check makes sure that child 0 is a burst frame before the callers move or destroy
// it.
u32 CompassTarget::BurstFrame() const {
    const u32 f = FrameGetChild(m_frame, 0);
    return f && FrameHasHandler(f, CompassQuestEffectProc) ? f : 0;
}

void CompassTarget::OnUiMessage(u32 code, uptr value) {
    // Remembered so that a fresh quest point can be told from a message that changed nothing, even
    // when the same quest is shown again.
    const u32 bursts = m_quest.bursts;
    m_quest.OnUiMessage(code, value, [](u32* id) {
        float p[2];
        return CompassGetHost().activeQuest(id, p);
    });
    if (!m_quest.shown) {
        if (const u32 f = BurstFrame()) FrameDestroy(f);
        return;
    }
    if (m_quest.bursts == bursts) return;
    // The new effect uses child id 0 again, so a burst still running is removed first.
    if (const u32 f = BurstFrame()) FrameDestroy(f);
    // Static because its address is handed to the frame procedure, which reads the size through
    // it.
    static const float kSize = 65.0f;
    const u32 f = FrameCreate(m_frame, 0, 0, CompassQuestEffectProc, reinterpret_cast<uptr>(&kSize), nullptr);
    if (f) {
        FrameSetLayer(f, 1);
        // A temporary position; the next Update moves the frame onto the quest marker.
        const float pos[2] = {0, 0}, size[2] = {65, 65};
        FrameSetRect(f, pos, size);
    }
    CompassGetHost().playSound(COMPASS_QUEST_SOUND);
}

// Moves the size along a damped spring: towards 1 for the first half unit of time, then towards
// nearly 0. The two parts turn in opposite directions, and the result is false once more than 1
// has elapsed.
bool CompassQuestEffect::Step(float dt) {
    constexpr float pi = std::numbers::pi_v<float>;
    elapsed += dt;
    const float t = elapsed < 1 ? elapsed : 1;
    target = elapsed < 0.5f ? 1.0f : 0.0001f;
    const float omega = 2.0f / 0.5f, x = omega * dt;
    // Approximates exp(-x) by a short series, which keeps the spring stable for large steps. For
    // dt = 0.05, x is 0.2 and the factor is about 0.819.
    const float e = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    const float temp = (velocity + omega * (value - target)) * dt;
    value = target + (value - target + temp) * e;
    velocity = (velocity - omega * temp) * e;
    color = (CompassBurstAlpha(t) << 24) | 0x00FF8019u;
    scale[0] = size * value;
    scale[1] = size * 1.65f * value;
    rotation[0] = -0.9f * pi * t;
    rotation[1] = 1.5f * pi * t;
    return elapsed <= 1;
}

// The effect object lives in the frame's instance slot: creation stores it there and destruction
// clears the slot before deleting it. Messages not handled here go to the default procedure.
u32 CompassQuestEffectProc(const FrameMsg* msg, uptr value, uptr out) {
    CompassQuestEffect* fx = msg->instance ? reinterpret_cast<CompassQuestEffect*>(*msg->instance) : nullptr;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            fx = new CompassQuestEffect;
            const float* size = reinterpret_cast<const float*>(value);
            // A null, non-finite or non-positive size leaves the object's default in place.
            if (size && std::isfinite(*size) && *size > 0) fx->size = *size;
            fx->frame = msg->frameId;
            *msg->instance = reinterpret_cast<uptr>(fx);
            // Needed for the draw messages that drive Step; without them the effect would neither
            // move nor end.
            FrameSubscribe(msg->frameId, FRAME_MSG_DRAW_BEGIN);
            // The mouse passes through.
            FrameSetMouseFlags(msg->frameId, 0, 0xFFFFFFFFu);
            if (GrDeviceExists()) {
                if (HandleRecord* mat = CompassFileMaterial(kBurstTexture, 4, 410, kMaterialFlags, 0)) {
                    // The parts are separate models built from one material, so each can have its
                    // own scale and rotation. The local material handle is closed once they are
                    // made.
                    for (HandleRecord*& part : fx->parts) part = CompassQuadModel(-1, -1, 1, 1, mat);
                    HandleClose(mat);
                }
            }
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (fx) {
                *msg->instance = 0;
                for (HandleRecord* part : fx->parts) HandleCloseSafe(part);
                delete fx;
            }
            return 0;
        case FRAME_MSG_REPAINTED:
            if (fx)
                for (HandleRecord* part : fx->parts)
                    if (part) FrameAddModels(msg->frameId, 1, &part, 4);
            return FrameDefaultProc(msg, value, out);
        case FRAME_MSG_DRAW_BEGIN:
            if (!fx) return 0;
            // The value points to the elapsed time, and null counts as 0. Destroying the frame
            // leads to the deletion of the effect object, so the code returns at once without
            // touching it again.
            if (!fx->Step(value ? *reinterpret_cast<const float*>(value) : 0.0f)) {
                FrameDestroy(msg->frameId);
                return 0;
            }
            for (u32 i = 0; i < 2; ++i) {
                // Without a device the parts are missing, yet the effect still ages and ends on
                // time.
                if (!fx->parts[i]) continue;
                CompassPlaceModel(fx->parts[i], fx->size / 2, fx->size / 2, fx->scale[i], fx->rotation[i]);
                GrModelSetColor(fx->parts[i], &fx->color);
            }
            return 0;
        default: return FrameDefaultProc(msg, value, out);
    }
}
