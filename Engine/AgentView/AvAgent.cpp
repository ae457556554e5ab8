// The agent view base: construction from the agent state, the per-frame follow, turn and fade, the
// ground cache, the orientation basis, markers, labels and announcements, and the ray tests.
#include "Engine/AgentView/AvAgent.h"

#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvInternal.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Map/MapApi.h"
#include "Text/ConstSkill.h"

namespace {

constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;
constexpr float FADE_PER_UNIT = 0.004f;  // the fade band is 250 units wide
// A view whose base opacity is 0 or 1 announces nothing, however near the camera is.
constexpr u32 MIN_ANNOUNCE_OPACITY = 2;

// Marked is tested before target, so a view that is both gets -4. NotifyLabel also compares the
// old and new result to detect a change worth sending.
i32 LabelPriority(u32 flags) {
    if (flags & AV_VIEW_FLAG_MARKED) return -4;
    if (flags & AV_VIEW_FLAG_TARGET) return -5;
    return -6;
}

// The label shows only through being near the camera with label mask B.
bool NearOnly(u32 flags) {
    return CAgentView::ShowsLabel(flags) && !(flags & AV_VIEW_LABEL_BITS);
}

bool Announcing(const CAgentView* view) {
    return AvManagerOverlaysShown() && DistanceToCamera(view->Position()) <= AV_FADE_END;
}

}  // namespace

// Works on a flag word passed in, not on m_flags, so that NotifyLabel can judge the state before
// and after a change. Hidden overlays beat everything; a label bit then shows the label even with
// AV_VIEW_FLAG_NO_LABEL set, which blocks just the near-camera route.
bool CAgentView::ShowsLabel(u32 flags) {
    if (flags & AV_VIEW_FLAG_OVERLAYS_HIDDEN) return false;
    if (flags & AV_VIEW_LABEL_BITS) return true;
    return (flags & AV_VIEW_FLAG_NEAR_CAMERA) && (flags & AV_VIEW_FLAG_LABEL_B) &&
           !(flags & AV_VIEW_FLAG_NO_LABEL);
}

// The infinite cache coordinates equal no real position, so the first GroundHeight call has to ask
// the map. An agentId of 0 skips the agent queries and leaves the member defaults in place.
CAgentView::CAgentView(u32 agentId, u32 viewType)
    : m_agentId(agentId), m_cacheX(INFINITY), m_cacheY(INFINITY), m_viewType(viewType) {
    ListConstruct(&m_attachments);
    ListInit(&m_kindLink);
    ListInit(&m_cycleLink);
    m_grid.view = this;
    if (agentId != 0) {
        const AgPosition p = AgGetAgentPosition(agentId);
        float v[2] = {0, 0}, d[2] = {0, 0};
        AgGetAgentVelocity(agentId, v);
        AgGetAgentFacing(agentId, d);
        m_position[0] = p.x;
        m_position[1] = p.y;
        // The height stays 0 until SetModel or FollowAgent asks for the ground.
        m_position[2] = 0;
        m_plane = p.plane;
        m_velocity[0] = v[0];
        m_velocity[1] = v[1];
        // Turn replaces a zero facing by the same (1, 0), so an agent without a facing does not
        // start by turning.
        if (d[0] == 0 && d[1] == 0) {
            d[0] = 1;
            m_facingAngle = 0;
        } else {
            m_facingAngle = std::atan2(d[1], d[0]);
        }
        m_facing[0] = d[0];
        m_facing[1] = d[1];
        m_forward[0] = d[0];
        m_forward[1] = d[1];
    }
    // Set directly rather than through SetViewFlag, so construction broadcasts no label message.
    if (!AvManagerOverlaysShown()) m_flags |= AV_VIEW_FLAG_OVERLAYS_HIDDEN;
}

CAgentView::~CAgentView() {
    // Whoever put the view on the cycle list must take it off before destroying it.
    ASSERT(!ListIsLinked(&m_cycleLink));
    if (m_model) HandleClose(m_model);
    m_model = nullptr;
    DestroyMarker();
    if (ShowsLabel(m_flags)) FrameBroadcast(AV_MSG_LABEL_REMOVED, m_agentId, 0);
    ListNodeUnlink(&m_cycleLink);
    ListNodeUnlink(&m_kindLink);
    ListUnlinkAll(&m_attachments);
}

// CreateMarker passes 0 for a marked view and 1 for the target; this default gives both the same
// style.
void CAgentView::GetMarkerStyle(u32, u32* outColour, u32* outShape) {
    *outColour = 0;
    *outShape = 2;
}

// Either pointer may be null: NotifyLabel passes no second label for an unmarked view.
void CAgentView::GetLabel(AvLabel* outMain, AvLabel* outSecond) {
    if (outMain) *outMain = AvLabel{};
    if (outSecond) *outSecond = AvLabel{};
}

u32 CAgentView::Query(u32 mask, float* outPriority) {
    if (outPriority) *outPriority = 0;
    return mask & m_viewType;
}

// ---- Flags and labels -------------------------------------------------------------------------------
void CAgentView::SetViewFlag(u32 bits, bool on) {
    // Flags that bear on the label have to change through here for listeners to hear of it. Turn,
    // SetTilt and GroundHeight write m_flags directly and so send nothing.
    const u32 old = m_flags;
    m_flags = on ? (old | bits) : (old & ~bits);
    if (m_flags != old) NotifyLabel(old, m_flags);
}

void CAgentView::NotifyLabel(u32 oldFlags, u32 newFlags) {
    const bool wasShown = ShowsLabel(oldFlags), shown = ShowsLabel(newFlags);
    const bool nearOnly = NearOnly(newFlags);
    if (wasShown && !shown) {
        FrameBroadcast(AV_MSG_LABEL_REMOVED, m_agentId, 0);
        return;
    }
    // A notice goes out just when priority, visibility or the near-only state differs. Marking a
    // shown target moves the priority from -5 to -4 and sends a change, while setting a flag that
    // touches none of the three is silent.
    if (LabelPriority(oldFlags) == LabelPriority(newFlags) && wasShown == shown &&
        NearOnly(oldFlags) == nearOnly)
        return;
    if (!shown) return;
    const bool marked = (newFlags & AV_VIEW_FLAG_MARKED) != 0;
    const bool target = (newFlags & AV_VIEW_FLAG_TARGET) != 0;
    AvLabel main{}, second{};
    GetLabel(&main, marked ? &second : nullptr);
    if (!main.text || !main.text[0]) return;
    // Emphasis is 0 only for a near-only label that is not the target and has word2 equal to 0.
    const uptr emphasis = (main.word2 != 0 || !nearOnly || target) ? 1 : 0;
    // The notice lives on this stack frame and its texts belong to the labels, so a receiver must
    // not keep its address after the broadcast returns.
    AvLabelNotice notice{};
    notice.agentId = m_agentId;
    notice.emphasis1 = notice.emphasis2 = emphasis;
    notice.mainText = main.text;
    notice.priority = LabelPriority(newFlags);
    notice.mainColour = (nearOnly && !target) ? main.dimColour : main.colour;
    notice.mainWord5 = main.word5;
    notice.marked = marked ? 256 : 0;
    notice.secondText = second.text;
    notice.secondColour = second.colour;
    notice.secondWord5 = second.word5;
    FrameBroadcast(wasShown ? AV_MSG_LABEL_CHANGED : AV_MSG_LABEL_SHOWN, reinterpret_cast<uptr>(&notice), 0);
}

// ---- Model ------------------------------------------------------------------------------------------
void CAgentView::SetModel(HModel model) {
    if (m_model) HandleClose(m_model);
    // The view holds its own duplicate of the handle, and the caller remains responsible for the
    // one passed in.
    m_model = model ? HandleDuplicate(model) : nullptr;
    if (!m_model) return;
    float b[3];
    // The middle pair starts at m_radius and its second value lands in the float laid out right
    // after it, so those two members must stay adjacent.
    float* pairs[3] = {m_bounds0, &m_radius, m_bounds2};
    for (u32 set = 0; set < 3; ++set) {
        ModelGetBounds(m_model, set, b);
        pairs[set][0] = b[0] * m_scale;
        pairs[set][1] = (b[1] - b[2]) * m_scale;
    }
    // The bounds come first because GroundHeight passes a quarter of m_radius to the map. The
    // basis then follows at once, since Update would leave a resting agent's new model unplaced.
    const MapGroundPoint at{m_position[0], m_position[1], m_plane, m_cacheFourth};
    m_position[2] = GroundHeight(at, m_normal);
    BuildBasis(m_normal);
    ApplyBasis();
    // A new model is taken to start at 255, so just a different opacity needs sending.
    if (m_opacity != 255) ModelSetOpacity(m_model, m_opacity);
}

// Ownership of the handle passes to the manager. Clearing m_model keeps the destructor from
// closing it a second time.
void CAgentView::ReleaseModel() {
    ASSERT(m_model);
    AvManagerReleaseModelLater(m_model);
    m_model = nullptr;
}

// The bounds are stored already scaled, so they change by the ratio of new to old: going from 1 to
// 2 turns a radius of 12 into 24, and going back halves it. Taking 0 as 1 keeps the next division
// valid. With apply false the measurements change but the model does not.
void CAgentView::SetScale(float scale, bool apply) {
    if (scale == 0) scale = 1;
    const float ratio = scale / m_scale;
    for (float* v : {m_bounds0, &m_radius, m_bounds2}) {
        v[0] *= ratio;
        v[1] *= ratio;
    }
    m_scale = scale;
    if (apply && m_model) ModelSetScale(m_model, scale);
}

// ---- Per-frame step ---------------------------------------------------------------------------------
bool CAgentView::Turn(float dt) {
    float d[2] = {0, 0};
    AgGetAgentFacing(m_agentId, d);
    if (d[0] == 0 && d[1] == 0) d[0] = 1;
    // The comparison is exact. It can succeed because the last step of a turn copies the agent's
    // facing unchanged instead of recomputing it from the angle.
    if (d[0] == m_facing[0] && d[1] == m_facing[1]) {
        m_flags &= ~(AV_VIEW_FLAG_TURN_POS | AV_VIEW_FLAG_TURN_NEG);
        return false;
    }
    const float wanted = std::atan2(d[1], d[0]);
    float delta = wanted - m_facingAngle;
    // Takes the shorter way round: from 3.0 to -3.0 the raw difference is -6.0, which becomes
    // about +0.283.
    if (delta > PI)
        delta -= TWO_PI;
    else if (delta < -PI)
        delta += TWO_PI;
    const float size = std::fabs(delta);
    if (size >= AV_TURN_MIN) {
        // The speed is proportional to the angle left, with a minimum rate so that the turn does
        // not crawl at its end. Capping the step at the remaining angle prevents overshoot.
        float step = dt * std::fmax(AV_TURN_MIN_RATE, size * AV_TURN_RATE);
        if (step > size) step = size;
        m_facingAngle += delta > 0 ? step : -step;
        AvWrapAngle(&m_facingAngle);
        m_facing[0] = std::cos(m_facingAngle);
        m_facing[1] = std::sin(m_facingAngle);
    } else {
        m_facing[0] = d[0];
        m_facing[1] = d[1];
        m_facingAngle = wanted;
    }
    m_flags &= ~(AV_VIEW_FLAG_TURN_POS | AV_VIEW_FLAG_TURN_NEG);
    m_flags |= delta > 0 ? AV_VIEW_FLAG_TURN_POS : AV_VIEW_FLAG_TURN_NEG;
    return true;
}

bool CAgentView::FollowAgent(float* outNormal3) {
    const AgPosition p = AgGetAgentPosition(m_agentId);
    // Averaging with the previous velocity smooths changes: from rest, an agent at 100 reads 50,
    // 75 and 87.5 on successive moving frames. The first frame without movement zeroes the
    // velocity and still reports true. On a nonzero plane even a resting agent goes on to
    // GroundHeight, which lets a failed query be tried again.
    if (p.x != m_position[0] || p.y != m_position[1]) {
        float v[2] = {0, 0};
        AgGetAgentVelocity(m_agentId, v);
        m_velocity[0] = (v[0] + m_velocity[0]) * 0.5f;
        m_velocity[1] = (v[1] + m_velocity[1]) * 0.5f;
    } else if (m_velocity[0] != 0 || m_velocity[1] != 0 || m_velocity[2] != 0 || p.plane != 0) {
        m_velocity[0] = m_velocity[1] = m_velocity[2] = 0;
    } else {
        // The normal is filled in on this path too, because Update may need it when the agent has
        // merely turned.
        for (u32 i = 0; i < 3; ++i) outNormal3[i] = m_normal[i];
        return false;
    }
    m_plane = p.plane;
    m_position[0] = p.x;
    m_position[1] = p.y;
    m_position[2] = GroundHeight({p.x, p.y, p.plane, p.fourth}, outNormal3);
    return true;
}

// Caches the last successful answer by x, y and plane; the fourth value is stored but does not
// cause a new query. After a failed query the old height and normal are returned and the old key
// stays, so the missed point is asked again on the next call.
float CAgentView::GroundHeight(const MapGroundPoint& point, float* outNormal3) {
    const bool moved = point.x != m_cacheX || point.y != m_cacheY || i32(point.plane) != m_cachePlane;
    // Covers a return to the cached point after a miss elsewhere, where the key matches but the
    // flag is still set. On plane 0 the cached answer is used instead.
    const bool retry = point.plane != 0 && (m_flags & AV_VIEW_FLAG_GROUND_MISS);
    if (moved || retry) {
        float altitude = 0, normal[3] = {0, 0, -1};
        if (MapQueryAltitude(point, &altitude, m_radius * 0.25f, normal)) {
            m_cacheX = point.x;
            m_cacheY = point.y;
            m_cachePlane = i32(point.plane);
            m_cacheFourth = point.fourth;
            for (u32 i = 0; i < 3; ++i) m_normal[i] = normal[i];
            // Up is negative z here, so subtracting 1 raises the view one unit above the ground.
            m_groundHeight = altitude - 1;
            m_flags &= ~AV_VIEW_FLAG_GROUND_MISS;
        } else {
            m_flags |= AV_VIEW_FLAG_GROUND_MISS;
        }
    }
    if (outNormal3)
        for (u32 i = 0; i < 3; ++i) outNormal3[i] = m_normal[i];
    return m_groundHeight;
}

// Produces one of three bases: level, with up at (0, 0, -1); tilted, with up equal to the ground
// normal; or, for a model with file flag 0x100, pitched along the facing without sideways roll.
// The tilt flag wins over the file flag. m_model must be set before the call for the file flag to
// count.
void CAgentView::BuildBasis(const float* n) {
    float f[3] = {m_facing[0], m_facing[1], 0};
    float u[3] = {0, 0, -1};
    const bool align = m_model && (ModelGetFileFlags(m_model) & 0x100);
    if (align || (m_flags & AV_VIEW_FLAG_TILT)) {
        if (m_flags & AV_VIEW_FLAG_TILT) {
            for (u32 i = 0; i < 3; ++i) u[i] = n[i];
        } else {
            const float lengthSq = f[0] * f[0] + f[1] * f[1];
            // Keeps just the part of the normal along the facing. Facing (1, 0) with normal (0.6,
            // 0, -0.8) gives k = 0.6 and up (0.6, 0, -0.8); the forward vector below becomes (0.8,
            // 0, 0.6), pointing downhill.
            const float k = lengthSq > 0 ? (f[0] * n[0] + f[1] * n[1]) / lengthSq : 0.0f;
            u[0] = f[0] * k;
            u[1] = f[1] * k;
            // A normal that is not unit length must not give the root a negative argument.
            const float rest = std::fmax(0.0f, 1.0f - (u[0] * u[0] + u[1] * u[1]));
            u[2] = -std::sqrt(rest);
        }
        // Makes forward perpendicular to up while keeping its heading. A zero length leaves the
        // plain facing in place.
        const float fx = -f[0] * u[2], fy = -f[1] * u[2], fz = f[1] * u[1] + f[0] * u[0];
        const float len = std::sqrt(fx * fx + fy * fy + fz * fz);
        if (len > 0) {
            f[0] = fx / len;
            f[1] = fy / len;
            f[2] = fz / len;
        }
    }
    for (u32 i = 0; i < 3; ++i) {
        m_forward[i] = f[i];
        m_up[i] = u[i];
    }
}

void CAgentView::ApplyBasis() {
    if (!m_model) return;
    const float* f = m_forward;
    const float* u = m_up;
    float r[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
    const float len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (len > 0)
        for (float& c : r) c /= len;
    // The model takes the y components of right, forward and up as one vector and their z
    // components as the other. For a level unit facing these equal m_forward and m_up.
    const float forward[3] = {r[1], f[1], u[1]};
    const float up[3] = {r[2], f[2], u[2]};
    ModelSetPositionUp(m_model, m_position, forward, up);
}

void CAgentView::Update(float dt) {
    // Both steps run before the basis is built, so a frame that turns and moves places the model
    // once, with the new facing and the new ground.
    const bool turned = Turn(dt);
    float normal[3];
    const bool moved = FollowAgent(normal);
    if ((turned || moved) && m_model) {
        BuildBasis(normal);
        ApplyBasis();
    }
    const float* cam = AvGetCameraPosition();
    float sq = 0;
    for (u32 i = 0; i < 3; ++i) sq += (m_position[i] - cam[i]) * (m_position[i] - cam[i]);
    // Passing through SetViewFlag makes crossing this distance show or hide a near-only label.
    SetViewFlag(AV_VIEW_FLAG_NEAR_CAMERA, sq < AV_NEAR_CAMERA * AV_NEAR_CAMERA);
    if (m_marker) MapOverlaySetPosition(m_marker, {m_position[0], m_position[1], m_plane, 0}, m_facing);
}

void CAgentView::UpdateFade() {
    const float d = DistanceToCamera(m_position);
    if (d > AV_FADE_END) {
        // The opacity is recorded even without a model, so that SetModel can apply it later.
        if (m_opacity != 0) {
            if (m_model) ModelSetOpacity(m_model, 0);
            m_opacity = 0;
        }
        return;
    }
    u32 b = m_baseOpacity;
    if (AvManagerTestFlags(AV_MANAGER_FLAG_CINEMATIC) && !(m_flags & AV_VIEW_FLAG_OWN_OPACITY)) b = 255;
    if (d > AV_FADE_START) {
        // With a base of 200, a view 100 units into the band loses 100 * 200 * 0.004 = 80 and is
        // drawn at 120. The test below keeps the unsigned subtraction from wrapping.
        const u32 cut = MathRoundUnsigned((d - AV_FADE_START) * float(b) * FADE_PER_UNIT);
        b = cut >= b ? 0 : b - cut;
    }
    if (b != m_opacity) {
        m_opacity = u8(b);
        if (m_model) ModelSetOpacity(m_model, b);
    }
}

void CAgentView::SetTilt(bool on) {
    if (((m_flags & AV_VIEW_FLAG_TILT) != 0) == on) return;
    m_flags = on ? (m_flags | AV_VIEW_FLAG_TILT) : (m_flags & ~AV_VIEW_FLAG_TILT);
    float normal[3];
    // Rebuilt at once, because Update skips the basis for an agent that neither moves nor turns.
    GroundHeight({m_position[0], m_position[1], m_plane, m_cacheFourth}, normal);
    BuildBasis(normal);
    ApplyBasis();
}

// ---- Markers ----------------------------------------------------------------------------------------
void CAgentView::SetMarked(bool on) {
    // Returning on an unchanged state keeps the texture variant's additions and removals paired.
    if (((m_flags & AV_VIEW_FLAG_MARKED) != 0) == on) return;
    const bool controlled = m_agentId == AvManagerGetControlledAgent();
    if (on) {
        if (!controlled && m_model) ModelAddTextureVariant(m_model, AV_MARK_TEXTURE_VARIANT);
        // There is one marker handle, and the target's marker has precedence: marking or unmarking
        // a target leaves it alone.
        if (!(m_flags & AV_VIEW_FLAG_TARGET)) CreateMarker(0);
        SetViewFlag(AV_VIEW_FLAG_MARKED, true);
    } else {
        if (!controlled && m_model) ModelRemoveTextureVariant(m_model, AV_MARK_TEXTURE_VARIANT);
        if (!(m_flags & AV_VIEW_FLAG_TARGET)) DestroyMarker();
        SetViewFlag(AV_VIEW_FLAG_MARKED, false);
    }
}

void CAgentView::SetTarget(bool on) {
    if (((m_flags & AV_VIEW_FLAG_TARGET) != 0) == on) return;
    if (on) {
        if (m_flags & AV_VIEW_FLAG_MARKED) DestroyMarker();
        CreateMarker(1);
        SetViewFlag(AV_VIEW_FLAG_TARGET, true);
    } else {
        SetViewFlag(AV_VIEW_FLAG_TARGET, false);
        DestroyMarker();
        // A view that is still marked gets back the marker that the target's had replaced.
        if (m_flags & AV_VIEW_FLAG_MARKED) CreateMarker(0);
    }
}

void CAgentView::CreateMarker(u32 alternative) {
    if (!AvManagerOverlaysShown()) return;
    u32 colour = 0, shape = 0;
    GetMarkerStyle(alternative, &colour, &shape);
    // The old handle must be closed before m_marker is overwritten, or it would leak.
    DestroyMarker();
    m_marker = AvSelectCreateMarker(shape, m_radius);
    if (!m_marker) return;
    MapOverlaySetPosition(m_marker, {m_position[0], m_position[1], m_plane, 0}, m_facing);
    MapOverlaySetColor(m_marker, colour);
}

void CAgentView::DestroyMarker() {
    if (m_marker) HandleClose(m_marker);
    m_marker = nullptr;
}

// ---- Queries ----------------------------------------------------------------------------------------
void CAgentView::GetCentre(u32 linkId, float* out3) {
    if ((m_flags & AV_VIEW_FLAG_MODEL_READY) && m_model && AvModelGetLinkPoint(m_model, linkId, out3)) return;
    out3[0] = m_position[0];
    out3[1] = m_position[1];
    // Half the height above the feet, up being negative: z -100 with height 80 gives -140.
    out3[2] = m_position[2] - m_height * 0.5f;
}

void CAgentView::GetVelocity(float* out3) {
    out3[0] = m_velocity[0];
    out3[1] = m_velocity[1];
    // The vertical part is ten times the offset from the ground, not a measured speed: at z -30
    // over ground at -10 it is -200. The call can query the map and refresh the cache.
    out3[2] =
        (m_position[2] - GroundHeight({m_position[0], m_position[1], m_plane, m_cacheFourth}, nullptr)) *
        10.0f;
}

bool CAgentView::NearRay(const float* o, const float* d, float length, float tolerance) const {
    if (m_opacity == 0) return false;
    const float s = -(d[0] * d[0] + d[1] * d[1]);
    // A vertical ray from the camera has no closest approach in the ground plane: no hover.
    if (s == 0) return false;
    const float dx = o[0] - m_position[0], dy = o[1] - m_position[1];
    // The ray parameter of the closest approach in the ground plane. From (0, 0) along (1, 0), a
    // view at (100, 5) gives t = 100 and a sideways distance of 5.
    const float t = (dx * d[0] + dy * d[1]) / s;
    if (t > length) return false;
    // The margin grows with distance: a tolerance of 0.1 at t = 100 adds 10 to the radius and to
    // both ends of the height range.
    const float g = t * tolerance;
    if (m_radius + g < std::fabs(d[0] * dy - d[1] * dx) / -s) return false;
    const float h = o[2] + t * d[2];
    return m_position[2] - m_height - g <= h && h <= m_position[2] + g;
}

// The view is treated as an upright cylinder. The caller must set *outDistance to its nearest hit
// so far or its range limit; it is read as a bound and overwritten only on a hit.
bool CAgentView::IntersectRay(const float* origin3, const float* direction3, float* outDistance) {
    if (m_opacity == 0) return false;
    const MathCircle circle{m_position[0], m_position[1], m_radius};
    float t1 = 0, t2 = 0;
    if (!MathLineCircleIntersect2d(circle, {origin3[0], origin3[1]}, {direction3[0], direction3[1]}, &t1,
                                   &t2))
        return false;
    if (t1 > *outDistance && *outDistance < t2) return false;
    // The ray misses if it is above the top or below the feet at both crossings. With feet at 0
    // and height 80, crossings at -100 and -90 miss, while -100 and -40 hit. The distance reported
    // is then the first crossing of the circle, even when the ray enters through the top.
    const float h1 = origin3[2] + t1 * direction3[2], h2 = origin3[2] + t2 * direction3[2];
    const float top = m_position[2] - m_height, bottom = m_position[2];
    if (h1 <= top && h2 <= top) return false;
    if (h1 >= bottom && h2 >= bottom) return false;
    *outDistance = t1;
    return true;
}

// ---- Announcements ----------------------------------------------------------------------------------
void CAgentView::AnnounceText(u32 kind, const TextWord* text, const u32* colour, u32 size, u32 flags) {
    // Tests the base opacity, not the current one, so fading with distance does not silence a view
    // before AV_FADE_END.
    if (!Announcing(this) || m_baseOpacity < MIN_ANNOUNCE_OPACITY) return;
    ASSERT(text);
    // The record is a local and holds the caller's text pointer, so receivers must copy what they
    // want to keep. A null colour becomes 0.
    const AvAnnounceText record{m_agentId, kind, text, colour ? colour[0] : 0u, size, flags};
    FrameBroadcast(AV_MSG_ANNOUNCE_TEXT, reinterpret_cast<uptr>(&record), 0);
}

void CAgentView::AnnounceEffect(u32 kind, u32 agent, u32 flag) {
    if (!Announcing(this) || m_baseOpacity < MIN_ANNOUNCE_OPACITY) return;
    const AvAnnounceRecord record{{m_agentId, flag, 0, 0, 0, 0, 0, 0, agent, kind}};
    FrameBroadcast(AV_MSG_ANNOUNCE_EFFECT, reinterpret_cast<uptr>(&record), 0);
}

void CAgentView::AnnounceSkill(u32 skillId, u32 value, u32 agent, u32 flag) {
    if (!Announcing(this) || m_baseOpacity < MIN_ANNOUNCE_OPACITY) return;
    // Skill ids come from the server: one without a record announces nothing.
    const ConstSkill* skill = ConstSkillFind(skillId);
    if (!skill) return;
    const TextWord* name = TextMake(skill->nameTextId);
    // Shares its message with AnnounceEffect, which leaves the name, the skill id and the style at
    // 0. The order of the ten values is the contract with the receivers.
    const AvAnnounceRecord record{{m_agentId, flag, reinterpret_cast<uptr>(name), 0, 7, 0, skillId,
                                   AvGetAnnounceStyle() ? 2u : 1u, agent, value}};
    FrameBroadcast(AV_MSG_ANNOUNCE_EFFECT, reinterpret_cast<uptr>(&record), 0);
}

void CAgentView::AnnounceMessage(const TextWord* text, u32 colour, u32 size, u32 style) {
    if (!Announcing(this) || m_baseOpacity < MIN_ANNOUNCE_OPACITY) return;
    // Same record type as the effects but a different layout: the second value is the style here
    // and a flag there, so receivers must go by the message.
    const AvAnnounceRecord record{
        {m_agentId, style, reinterpret_cast<uptr>(text), colour, size, 0, 0, 0, 0, 0}};
    FrameBroadcast(AV_MSG_ANNOUNCE_MESSAGE, reinterpret_cast<uptr>(&record), 0);
}
