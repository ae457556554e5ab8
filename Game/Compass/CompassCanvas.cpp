// The compass's canvas: pings, strokes and routes, the flags on the compass and the requests that
// place them.
#include "Game/Compass/CompassCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Client/Char/CharCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Sound/SndApi.h"
#include "Game/Compass/CompassGr.h"
#include "Game/Compass/CompassInt.h"
#include "Game/Compass/CompassMarker.h"
#include "Game/Compass/CompassParts.h"
#include "Text/TextApi.h"
#include "Ui/UiFileIds.h"

namespace {

// Marks a flag slot without a position. Unset() tests for non-finite values, so this passes
// through the same path as a NaN.
constexpr float kInf = std::numeric_limits<float>::infinity();
// World units per map unit, the i16 step in which stroke points are sent. Incoming drawings and
// pings are multiplied by it again.
constexpr float kMapUnit = 96;
constexpr u32 kSampleMs = 25;
constexpr float kPingLife = 3;
constexpr float kStrokeLife = 5;
// A fraction of the square's side, not pixels. Strokes and ping dots are held inside this radius,
// while flags use COMPASS_RADIUS.
constexpr float kStrokeClamp = 0.375f;
constexpr float kDotScale = 19.2f;
constexpr float kHalfWidth = 1.92f;
constexpr u32 kStrokeTexture = 50465;
constexpr u32 kPingDotTexture = 50468;
constexpr u32 kPingRingTexture = 49225;
constexpr u32 kMaterialFlags = 0x3E0;

// ---- Default host -----------------------------------------------------------------------------------
void SendHeroFlag(u32 agent, const AgPosition& p) { CharCliCommandHeroToPoint(agent, p); }
void SendPartyFlag(const AgPosition& p) { CharCliCommandHeroesToPoint(p); }
// Turns a screen point into a world ray from two unprojected points and casts it at the map.
// Returns false when the points give no direction or the map pick finds nothing.
bool PickScreen(float x, float y, float hit[3], u32* plane) {
    Vec3 a{}, b{};
    GrTransViewToWorld(&a, false, x, y);
    GrTransViewToWorld(&b, true, x, y);
    float d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Written as !(len > 0) so that a NaN length is rejected along with zero before the division.
    if (!(len > 0) || !std::isfinite(len)) return false;
    for (float& v : d) v /= len;
    const float o[3] = {a.x, a.y, a.z};
    return MapPickRay(o, d, hit, plane) != 0;
}
HandleRecord* PlayPing() {
    char16_t name[32];
    FileIdToName(COMPASS_PING_SOUND, name);
    return SndPlay(name, 0);
}
const char16_t* TipText(u32 id, const char16_t* name) {
    return name ? TextMakeArgs(id, TEXT_ARG_CODED1, name, TEXT_ARG_END) : TextMake(id);
}

const CompassFlagHost kDefaultFlagHost = {
    TipText,
    SendHeroFlag,
    SendPartyFlag,
    [](u32 id, u32 count, const i16 (*points)[2]) { CharCliSendCompassDrawing(id, count, points); },
    [](u32 slot, const MapGroundPoint& p) { AvFlagPlace(slot, p); },
    [](u32 slot) { AvFlagRemove(slot); },
    PickScreen,
    PlayPing,
    [](u32 frame) { return FrameIsInteractive(frame); },
};
// Never null, because the setter falls back to the default table. H() therefore dereferences it
// without a test.
const CompassFlagHost* g_flagHost = &kDefaultFlagHost;

const CompassFlagHost& H() { return *g_flagHost; }

// A flag is drawn and placed only at a point with two finite coordinates; anything else (the unset
// +infinity pair, a NaN) counts as no position.
bool Unset(float x, float y) { return !std::isfinite(x) || !std::isfinite(y); }

// Replaces the top byte of an ARGB colour: 0xFFFF0000 with alpha 128 gives 0x80FF0000. The alpha
// must be at most 255, as higher bits are lost in the shift.
u32 WithAlpha(u32 color, u32 alpha) { return (color & 0x00FFFFFFu) | (alpha << 24); }

}  // namespace

const CompassFlagHost& CompassGetFlagHost() { return *g_flagHost; }
CompassFlagHost CompassDefaultFlagHost() { return kDefaultFlagHost; }
// Stores the pointer, not a copy, so the table must stay alive until another one, or null for the
// default, is set.
void CompassSetFlagHostForTest(const CompassFlagHost* host) { g_flagHost = host ? host : &kDefaultFlagHost; }

// ---- Helpers -------------------------------------------------------------------------------------------
i16 CompassToMapUnits(float world) {
    // Converting a NaN to an integer is undefined, so it has to be caught before the cast.
    if (std::isnan(world)) return 0;
    // 144 world units are 1.5 map units and give 2; -144 gives -2.
    const float r = std::round(world / kMapUnit);  // halves away from zero
    // The limits are applied while the value is still a float, because casting one outside the i16
    // range is undefined.
    if (r <= -32768.0f) return -32768;
    if (r >= 32767.0f) return 32767;
    return static_cast<i16>(r);
}

// Returns true when the elapsed time uses up the countdown, at most once per call however long the
// gap was. Comparing before subtracting keeps the unsigned countdown from wrapping below zero.
bool CompassStepCountdown(u32* countdown, u32 elapsed) {
    if (*countdown > elapsed) {
        *countdown -= elapsed;
        return false;
    }
    *countdown = COMPASS_SEND_PERIOD_MS - std::min(*countdown, COMPASS_SEND_PERIOD_MS);
    return true;
}

// Maps world point p to the square, with c at the middle and direction f along +y, and pulls
// points beyond r back onto the circle of radius r. f is taken to be a unit vector, since its
// length would scale the result. For p = c + f * COMPASS_RANGE, u is 0 and v is COMPASS_RADIUS.
// The result leaves out sq.top, which callers add when they place a model.
void CompassClampedPosition(const CompassSquare& sq, const float c[2], const float f[2], const float p[2], float r,
                            float out[2]) {
    const float dx = (p[0] - c[0]) * COMPASS_RADIUS / COMPASS_RANGE;
    const float dy = (p[1] - c[1]) * COMPASS_RADIUS / COMPASS_RANGE;
    const float u = dx * f[1] - dy * f[0], v = dx * f[0] + dy * f[1];
    const float w = sq.Width(), h = sq.Height();
    out[0] = (u + 0.5f) * w;
    out[1] = (v + 0.5f) * h;
    // The comparison is in fractions of the side, so r means the same at every size of the square.
    // The direction is kept and only the distance is cut to r.
    if (u * u + v * v > r * r) {
        float nx = out[0] / w - 0.5f, ny = out[1] / h - 0.5f;
        const float len = std::sqrt(nx * nx + ny * ny);
        if (len > 0 && std::isfinite(len)) nx /= len, ny /= len;
        out[0] = (nx * r + 0.5f) * w;
        out[1] = (ny * r + 0.5f) * h;
    }
}

// Draws a Catmull-Rom curve through the points as a textured strip and appends it to the buffers,
// so several strokes can share them. Each point but the last yields four cross-sections and the
// last yields one: 3 points make 9 pairs, thus 18 vertices and 48 indices. Fewer than two points
// add nothing.
void CompassBuildRibbon(const CompassRibbonInput& in, const float centre[2], float radius,
                        std::vector<CompassDotVertex>* vertices, std::vector<u16>* indices) {
    const u32 n = in.count;
    if (n < 2) return;
    const float* P = in.xy;
    float prevL[2] = {0, 0};
    bool first = true;
    for (u32 i = 0; i < n; ++i) {
        // Neighbours past either end repeat the end point, so the curve needs no extra control
        // points.
        const u32 i0 = i ? i - 1 : 0, i2 = std::min(i + 1, n - 1), i3 = std::min(i + 2, n - 1);
        float V[2], U[2], S[2];
        for (int k = 0; k < 2; ++k) {
            const float p0 = P[2 * i0 + k], p1 = P[2 * i + k], p2 = P[2 * i2 + k], p3 = P[2 * i3 + k];
            // V, U and S are the linear, quadratic and cubic coefficients of the segment from p1
            // to p2. At t = 0 the curve is at p1 and at t = 1 it would be at p2, where the next
            // point's segment begins.
            V[k] = (p2 - p0) / 2;
            U[k] = p0 - 2.5f * p1 + 2 * p2 - 0.5f * p3;
            S[k] = (-p0 + 3 * p1 - 3 * p2 + p3) / 2;
        }
        const float alpha = std::clamp(in.alpha[i], 0.0f, 1.0f);
        const u32 color = WithAlpha(in.color, static_cast<u32>(std::floor(255 * alpha)));
        // The texture's ends belong to the stroke's ends. The first cross-section takes 0 and the
        // last 0.5, with 0.25 for all between, so the middle of the strip repeats one row.
        const float texV = i == 0 ? 0.0f : i == n - 1 ? 0.5f : 0.25f;
        const u32 steps = i == n - 1 ? 1 : 4;
        for (u32 s = 0; s < steps; ++s) {
            // 16-bit indices: the ribbon stops before they would overflow.
            if (vertices->size() + 2 > 0x10000) return;
            const float t = 0.25f * static_cast<float>(s);
            float pt[2], L[2];
            for (int k = 0; k < 2; ++k) {
                pt[k] = P[2 * i + k] + V[k] * t + U[k] * t * t + S[k] * t * t * t;
                // The derivative of the curve at t, which gives the direction that the width is
                // laid across.
                L[k] = V[k] + (2 * U[k] + 3 * S[k] * t) * t;
            }
            const float ox = pt[0] - centre[0], oy = pt[1] - centre[1];
            const float r2 = ox * ox + oy * oy;
            // The control points are already inside the circle, but the curve between them can
            // bulge past it, so each sample is clamped again.
            if (r2 > radius * radius) {
                const float k = radius / std::sqrt(r2);
                pt[0] = centre[0] + ox * k;
                pt[1] = centre[1] + oy * k;
            }
            const float len = std::sqrt(L[0] * L[0] + L[1] * L[1]);
            if (len > 0 && std::isfinite(len)) {
                L[0] /= len, L[1] /= len;
            } else {
                // Coincident points have no direction, so the previous one is reused. A new
                // stroke's two equal points have no previous one either, which leaves a strip of
                // zero width.
                L[0] = prevL[0], L[1] = prevL[1];
            }
            // A direction that turns more than 90 degrees from the last would swap the strip's
            // left and right edges and twist the quad, so it is flipped.
            if (!first && L[0] * prevL[0] + L[1] * prevL[1] < 0) L[0] = -L[0], L[1] = -L[1];
            prevL[0] = L[0], prevL[1] = L[1];
            // The direction turned by 90 degrees. The strip reaches kHalfWidth to both sides, 3.84
            // across in all.
            const float wx = -kHalfWidth * L[1], wy = kHalfWidth * L[0];
            const float v = s == 0 ? texV : 0.25f;
            const u16 base = static_cast<u16>(vertices->size());
            vertices->push_back({pt[0] - wx, pt[1] - wy, 0, color, 0, v});
            vertices->push_back({pt[0] + wx, pt[1] + wy, 0, color, 0.5f, v});
            // The first pair has no quad behind it. This also keeps a stroke from being joined to
            // the one before it in the shared buffers.
            if (!first) {
                // m and m + 1 are the previous pair, m + 2 and m + 3 the one just added. With base
                // 10 the triangles are 8, 10, 9 and 9, 10, 11.
                const u16 m = static_cast<u16>(base - 2);
                const u16 tri[6] = {m, static_cast<u16>(m + 2), static_cast<u16>(m + 1),
                                    static_cast<u16>(m + 1), static_cast<u16>(m + 2), static_cast<u16>(m + 3)};
                indices->insert(indices->end(), tri, tri + 6);
            }
            first = false;
        }
    }
}

size_t CompassCanvas::KeyHash::operator()(u64 key) const {
    // The bytes are taken out by shifting, so the hash input does not depend on the machine's byte
    // order.
    u8 bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<u8>(key >> (8 * i));
    return HashBytes(bytes, 8);
}

// ---- The component -----------------------------------------------------------------------------------
CompassCanvas::CompassCanvas(u32 frame, HandleRecord* images)
    : m_frame(frame), m_images(images ? HandleDuplicate(images) : nullptr) {}

// The canvas owns the handles of its pings, flags and stroke geometry, and its own duplicate of
// the image list. Models can be null here, for example if there was no graphics device when they
// were due to be built.
CompassCanvas::~CompassCanvas() {
    for (CompassPing& p : m_pings) {
        HandleCloseSafe(p.dot);
        HandleCloseSafe(p.ring);
        HandleCloseSafe(p.sound);
    }
    for (CompassFlag& f : m_flags) HandleCloseSafe(f.model);
    HandleCloseSafe(m_strokeModel);
    HandleCloseSafe(m_strokeSet);
    HandleCloseSafe(m_images);
}

// Runs at each change of size, but everything after the m_created test happens once. It must run
// before Update, because it sets the clock and the countdown that Update steps.
void CompassCanvas::Layout(const CompassSquare& sq) {
    m_square = sq;
    if (m_strokeModel) CompassPlaceModel(m_strokeModel, 0, sq.top, 1);
    if (m_created) return;
    m_created = true;
    // Ids for the player's own strokes. StartStroke takes from the front, so 7 goes first, and
    // Free returns ids to the back, which delays reuse. When the pool is empty, m_nextId continues
    // from 8.
    m_freeIds = {7, 6, 5, 4, 3, 2, 1, 0};
    m_nextId = 8;
    m_countdown = COMPASS_SEND_PERIOD_MS;
    m_lastUpdate = CompassGetHost().nowMs();
    if (GrDeviceExists()) {
        // Kept as well as the model built on it, because UpdateStrokes refills this set with new
        // vertices on each update.
        m_strokeSet = GrDynasetCreate(0x109, 0);
        HandleRecord* geometry = m_strokeSet;
        m_strokeModel = GrModelCreate(1, &geometry);
        if (HandleRecord* mat = CompassFileMaterial(kStrokeTexture, 4, 482, kMaterialFlags, 4)) {
            GrModelSetPartMaterial(m_strokeModel, 0, mat);
            HandleClose(mat);
        }
        GrModelSetLayer(m_strokeModel, 6);
        CompassPlaceModel(m_strokeModel, 0, sq.top, 1);
    }
    // The flags already placed, in their plain cells.
    const CompassHost& host = CompassGetHost();
    // Preset to unset, so a host that writes nothing leaves the party flag absent.
    float p[2] = {kInf, kInf};
    host.partyFlag(p);
    if (!Unset(p[0], p[1])) {
        m_flags[0].x = p[0], m_flags[0].y = p[1];
        BuildFlagModel(0, 0);
    }
    for (u32 n = 1; n <= COMPASS_HERO_SLOTS; ++n) {
        p[0] = p[1] = kInf;
        if (!host.heroFlag(n, p) || Unset(p[0], p[1])) continue;
        m_flags[n].x = p[0], m_flags[n].y = p[1];
        // The hero's slot number doubles as its plain image cell; the party flag uses 0 for both.
        BuildFlagModel(n, n);
    }
}

// Marks the flag as shown even when no model can be made, so flag state works without a device or
// images. The old model is replaced in either case.
void CompassCanvas::BuildFlagModel(u32 slot, u32 cell) {
    m_flags[slot].cell = cell;
    m_flags[slot].shown = true;
    HandleRecord* model = nullptr;
    if (GrDeviceExists() && m_images) {
        float size[2] = {0, 0}, origin[2] = {0, 0};
        if (HandleRecord* mat = FrameImageListGetMaterial(m_images, cell, size, origin)) {
            model = CompassQuadModel(-0.5f, -0.5f, 0.5f, 0.5f, mat);
            HandleClose(mat);
            // Narrows the texture to the one cell, since the material holds the size and origin of
            // a part of the image.
            if (model) CompassSetTexScale(model, 0, size[0], size[1], origin[0], origin[1]);
        }
    }
    HandleCloseSafe(m_flags[slot].model);
    m_flags[slot].model = model;
}

// Hands the present models to the frame again: strokes in content layer 4, pings and flags in 8.
// The methods that add or remove a ping or flag call FrameClearContent, as the set of models has
// then changed.
void CompassCanvas::AddModels() {
    if (m_strokeModel) FrameAddModels(m_frame, 1, &m_strokeModel, 4);
    for (CompassPing& p : m_pings) {
        if (p.ring) FrameAddModels(m_frame, 1, &p.ring, 8);
        if (p.dot) FrameAddModels(m_frame, 1, &p.dot, 8);
    }
    for (CompassFlag& f : m_flags)
        if (f.model) FrameAddModels(m_frame, 1, &f.model, 8);
}

// ---- Flags -----------------------------------------------------------------------------------------------
void CompassCanvas::Send(u32 slot, const AgPosition& p) {
    // Flags go to the server only in a combat instance.
    if (CompassGetHost().instanceType() != 1) return;
    if (slot == 0) {
        H().sendPartyFlag(p);
    } else if (slot <= COMPASS_HERO_SLOTS) {
        // An empty hero slot has agent 0, and the request is dropped.
        if (const u32 agent = CompassGetHost().heroAgent(slot)) H().sendHeroFlag(agent, p);
    }
}

// Only sends a request for slot 0..3. m_flags stays as it is until a message reaches FlagMoved.
void CompassCanvas::PlaceFlag(u32 mode, const float world[2]) {
    if (mode >= 4 || !world || !std::isfinite(world[0]) || !std::isfinite(world[1])) return;
    Send(mode, AgPosition{world[0], world[1], 0, 0});
}

void CompassCanvas::PlaceFlagAtScreen(u32 mode, const float screen[2]) {
    if (mode >= 4 || !screen) return;
    float hit[3] = {0, 0, 0};
    u32 plane = 0;
    if (!H().pickScreen(screen[0], screen[1], hit, &plane)) return;
    // The height is not tested because Send passes on just x, y and the plane.
    if (!std::isfinite(hit[0]) || !std::isfinite(hit[1])) return;
    Send(mode, AgPosition{hit[0], hit[1], plane, 0});
}

// Slot 0..3 clears one flag and 4 clears all. Clearing is a placement at infinity, sent only for
// flags that are set: with flags 0 and 2 set, slot 4 sends two requests.
void CompassCanvas::ClearFlag(u32 slot) {
    const AgPosition unset{kInf, kInf, 0, 0};
    for (u32 s = 0; s < 4; ++s)
        if ((slot == 4 || slot == s) && CompassIsFlagSet(s)) Send(s, unset);
}

// Applies a flag's new position to the compass and, through the host, to the world. Slot 0 is the
// party flag and 1..3 are the heroes.
void CompassCanvas::FlagMoved(u32 slot, const AgPosition& p, bool onMarker) {
    if (slot >= 4) return;
    CompassFlag& f = m_flags[slot];
    // A position that is not set (or not a number) takes the flag away.
    if (Unset(p.x, p.y)) {
        // A repeated removal ends here, so the host is not told twice and the frame is not cleared
        // for nothing.
        if (!f.shown) return;
        H().flagRemove(slot);
        HandleCloseSafe(f.model);
        f.model = nullptr;
        f.shown = false;
        f.x = f.y = kInf;
        FrameClearContent(m_frame);
        return;
    }
    // The cell is chosen when the flag appears: slot 2 gets cell 6 on a marker and 2 elsewhere. A
    // flag that is already shown keeps its model and cell when it moves.
    if (!f.shown) BuildFlagModel(slot, slot + (onMarker ? 4 : 0));
    CompassGetHost().playSound(UI_SOUND_COMPASS_FLAG);
    f.x = p.x;
    f.y = p.y;
    H().flagPlace(slot, MapGroundPoint{p.x, p.y, p.plane, 0});
    FrameClearContent(m_frame);
}

void CompassCanvas::UpdateFlags() {
    const float side = std::min(m_square.Width(), m_square.Height());
    for (CompassFlag& f : m_flags) {
        if (!f.shown) continue;
        const float p[2] = {f.x, f.y};
        CompassClampedPosition(m_square, m_c, m_f, p, COMPASS_RADIUS, f.pos);
        // A flag is an eighth of the shorter side: 32 on a square of 256.
        if (f.model) CompassPlaceModel(f.model, f.pos[0], f.pos[1] + m_square.top, 32.0f / 256.0f * side);
    }
}

// ---- Pings -----------------------------------------------------------------------------------------------
void CompassCanvas::PingAgent(u32 agent) {
    const CompassHost& host = CompassGetHost();
    if (!agent || !host.agentHasView(agent)) return;
    float p[3] = {0, 0, 0};
    host.agentPosition(agent, p);
    AddPing(1, agent, p[0], p[1], COMPASS_RED);
}

void CompassCanvas::AddPing(u32 kind, u32 agent, float x, float y, u32 color) {
    // At the limit the new ping is dropped and the running ones are kept.
    if (m_pings.size() >= COMPASS_MAX_PINGS) return;
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    // Zeroed so that the age starts at 0 and the handles are null if no model or sound is made
    // below.
    CompassPing p{};
    p.kind = kind;
    p.agent = agent;
    p.color = color;
    p.x = x;
    p.y = y;
    if (GrDeviceExists()) {
        if (HandleRecord* mat = CompassFileMaterial(kPingDotTexture, 4, 410, kMaterialFlags, 0)) {
            p.dot = CompassQuadModel(-0.5f, -0.5f, 0.5f, 0.5f, mat);
            HandleClose(mat);
        }
        if (HandleRecord* mat = CompassFileMaterial(kPingRingTexture, 4, 2458, kMaterialFlags, 0)) {
            const float w = m_square.Width(), h = m_square.Height();
            const float centre[3] = {w / 2, h / 2, 0};
            // The disc covers the whole compass circle. UpdatePings makes the ring grow and move
            // by changing the texture mapping, not the geometry.
            p.ring = GrBuildDiscModel(centre, 16, COMPASS_RADIUS * std::min(w, h), 1, mat);
            HandleClose(mat);
            if (p.ring) {
                GrModelSetLayer(p.ring, 6);
                CompassPlaceModel(p.ring, 0, m_square.top, 1);
            }
        }
    }
    if (H().interactive(m_frame)) p.sound = H().playPing();
    m_pings.push_back(p);
    FrameClearContent(m_frame);
}

// Works in two passes: the first ages pings and removes the finished ones, the second computes
// position, size and fading for those left.
void CompassCanvas::UpdatePings(float dt) {
    const CompassHost& host = CompassGetHost();
    for (size_t i = 0; i < m_pings.size();) {
        CompassPing& p = m_pings[i];
        p.age += dt;
        if (p.age > kPingLife || (p.kind == 1 && !host.agentHasView(p.agent))) {
            HandleCloseSafe(p.dot);
            HandleCloseSafe(p.ring);
            HandleCloseSafe(p.sound);
            // The last ping fills the gap, so order is not kept. The index stays where it is,
            // because the moved ping has not been aged yet. The handles must be closed before this
            // overwrites them.
            p = m_pings.back();
            m_pings.pop_back();
            FrameClearContent(m_frame);
            continue;
        }
        ++i;
    }
    const float w = m_square.Width(), h = m_square.Height();
    for (CompassPing& p : m_pings) {
        if (p.kind == 1) {
            // Starts from the last known position, which is also kept if the host reports a
            // non-finite one.
            float pos[3] = {p.x, p.y, 0};
            host.agentPosition(p.agent, pos);
            if (std::isfinite(pos[0]) && std::isfinite(pos[1])) p.x = pos[0], p.y = pos[1];
        }
        // The fraction of the current second, so the ring pulses once a second over the ping's
        // life of three.
        const float e = p.age - std::floor(p.age);
        const u32 alpha = p.color >> 24;
        // Fades slowly at first and faster later: alpha 255 at e = 0.5 gives 255 * 0.75, cut to
        // 191.
        p.ringAlpha = static_cast<u32>(std::floor(static_cast<float>(alpha) * (1 - e * e)));
        float s = e;
        // The first pulse grows to full size, the later ones to 0.4 of it.
        if (p.age > 1) s *= 0.4f;
        // e is 0 at the start of a pulse, and q below divides by s.
        s = std::max(s, 0.001f);
        const float dx = p.x - m_c[0], dy = p.y - m_c[1];
        // The same rotation as in CompassClampedPosition but with x negated, because this shifts
        // the texture and not the model. COMPASS_RANGE maps to 1 here.
        const float ox = (dy * m_f[0] - dx * m_f[1]) / COMPASS_RANGE;
        const float oy = (dx * m_f[0] + dy * m_f[1]) / COMPASS_RANGE;
        // The scale is the inverse of the size, so a larger q draws a smaller ring. At s = 0.5 a
        // fixed ping has q = 2 and an agent ping q = 4, half as wide.
        const float q = (p.kind == 1 ? 2.0f : 1.0f) / s;
        p.texScale = q;
        // Scales about the texture's middle. With q = 2 and ox = 0 the offset is -0.5, and 0.5 * 2
        // - 0.5 is again 0.5, so a ping at the centre stays centred.
        p.texOffset[0] = 0.5f + q * (0.5f * ox - 0.5f);
        p.texOffset[1] = 0.5f + q * (0.5f * oy - 0.5f);
        const float world[2] = {p.x, p.y};
        CompassClampedPosition(m_square, m_c, m_f, world, kStrokeClamp, p.dotPos);
        float dotAlpha = static_cast<float>(alpha);
        // The dot keeps its full alpha for two seconds and fades in the third: at age 2.5, 255
        // becomes 191.
        if (p.age > 2) dotAlpha *= 1 - e * e;
        p.dotAlpha = static_cast<u32>(dotAlpha);
        if (p.ring) {
            const u32 c = WithAlpha(p.color, p.ringAlpha);
            GrModelSetColor(p.ring, &c);
            CompassSetTexScale(p.ring, 0, q, q, p.texOffset[0], p.texOffset[1]);
        }
        if (p.dot) {
            CompassPlaceModel(p.dot, p.dotPos[0], p.dotPos[1] + m_square.top, kDotScale);
            const u32 c = WithAlpha(p.color, p.dotAlpha);
            GrModelSetColor(p.dot, &c);
        }
    }
    (void)w, (void)h;
}

// ---- Strokes ------------------------------------------------------------------------------------------
CompassStroke* CompassCanvas::Find(u32 drawer, u32 id) {
    const auto it = m_strokes.find(Key(drawer, id));
    return it == m_strokes.end() ? nullptr : &it->second;
}

// Empties an existing entry of the same key but always appends the key to m_order. Callers must
// first take an old key out of m_order, or the stroke would be updated twice per frame.
CompassStroke* CompassCanvas::Create(u32 drawer, u32 id, u32 color) {
    const u64 key = Key(drawer, id);
    CompassStroke& s = m_strokes[key];
    s.drawer = drawer;
    s.id = id;
    s.color = color;
    s.points.clear();
    m_order.push_back(key);
    return &s;
}

// Takes the key by value, because the last step erases it from m_order. Ids of the player's own
// strokes, drawer 0, go back to the pool.
void CompassCanvas::Free(u64 key) {
    const auto it = m_strokes.find(key);
    if (it == m_strokes.end()) return;
    if (it->second.drawer == 0) m_freeIds.push_back(it->second.id);
    m_strokes.erase(it);
    std::erase(m_order, key);
}

void CompassCanvas::ToWorld(float x, float y, float out[2]) const { CompassScreenPointToWorld(m_square, x, y, out); }

// Keeps m_pending as x, y pairs, so its size is always twice the number of points.
void CompassCanvas::Queue(const CompassStrokePoint& p) {
    m_pending.push_back(CompassToMapUnits(p.x));
    m_pending.push_back(CompassToMapUnits(p.y));
}

void CompassCanvas::StartStroke(float x, float y) {
    // SendPending sends the queue under m_ownId, so a new stroke must wait until the previous
    // one's points have gone out, or they would be sent under the new id.
    if (!m_pending.empty()) return;
    u32 id;
    if (!m_freeIds.empty()) {
        id = m_freeIds.front();
        m_freeIds.erase(m_freeIds.begin());
    } else {
        id = m_nextId++;
    }
    // An id still drawn by an earlier own stroke starts that stroke afresh.
    if (Find(0, id)) std::erase(m_order, Key(0, id));
    CompassStroke* s = Create(0, id, COMPASS_WHITE);
    m_ownId = id;
    float w[2];
    ToWorld(x, y, w);
    // Two equal points: the first stays as the start and the second follows the cursor until a
    // sample is taken. Their time is 0 because own strokes fade by age alone.
    s->points.push_back({0, 0, w[0], w[1]});
    s->points.push_back({0, 0, w[0], w[1]});
    m_lastPointTime = CompassGetHost().nowMs();
    m_drawing = true;
}

void CompassCanvas::ExtendStroke(float x, float y) {
    if (!m_drawing) return;
    CompassStroke* s = Find(0, m_ownId);
    // The stroke may have aged out and been freed by UpdateStrokes while the button was held.
    if (!s || s->points.empty()) {
        m_drawing = false;
        return;
    }
    float w[2];
    ToWorld(x, y, w);
    const u32 now = CompassGetHost().nowMs();
    // The unsigned difference stays right when the millisecond clock wraps.
    if (now - m_lastPointTime > kSampleMs) {
        m_lastPointTime = now;
        // The first sample also queues the start point. After a send the queue is empty again, but
        // the stroke then has more than two points, so the start is not queued twice.
        if (m_pending.empty() && s->points.size() == 2) Queue(s->points[0]);
        s->points.push_back({0, 0, w[0], w[1]});
        Queue(s->points.back());
    } else {
        // Between samples the newest point follows the cursor, which keeps the line attached to it
        // without sending more.
        s->points.back().x = w[0];
        s->points.back().y = w[1];
    }
}

void CompassCanvas::EndStroke(float x, float y) {
    if (!m_drawing) return;
    m_drawing = false;
    CompassStroke* s = Find(0, m_ownId);
    if (!s || s->points.empty()) return;
    float w[2];
    ToWorld(x, y, w);
    s->points.back().x = w[0];
    s->points.back().y = w[1];
    Queue(s->points.back());
    // Two drawn points and one queued point mean that no sample was taken, so it was a click. It
    // becomes a ping here, and the single queued point is still sent, which RemoteStroke turns
    // into a ping too.
    if (s->points.size() <= 2 && m_pending.size() == 2) {
        const CompassStrokePoint p = s->points.back();
        AddPing(0, 0, p.x, p.y, COMPASS_RED);
        Free(Key(0, m_ownId));
    }
}

void CompassCanvas::SendPending() {
    const u32 total = static_cast<u32>(m_pending.size() / 2);
    i16 points[COMPASS_STROKE_POINTS_PER_SEND][2];
    // A queue longer than one message allows is split. The parts share the id, so the receiver
    // appends them to one stroke.
    for (u32 at = 0; at < total; at += COMPASS_STROKE_POINTS_PER_SEND) {
        const u32 n = std::min(total - at, COMPASS_STROKE_POINTS_PER_SEND);
        for (u32 i = 0; i < n; ++i) {
            points[i][0] = m_pending[2 * (at + i)];
            points[i][1] = m_pending[2 * (at + i) + 1];
        }
        H().sendStroke(m_ownId, n, points);
    }
    m_pending.clear();
}

// Adds received points to a stroke, creating it if needed. One point for an unknown stroke is a
// ping, while one for a known stroke extends it.
void CompassCanvas::RemoteStroke(u32 drawer, u32 id, u32 count, const i32* pairs) {
    if (count > COMPASS_STROKE_POINTS_PER_SEND) count = COMPASS_STROKE_POINTS_PER_SEND;
    if (count == 0 || !pairs) return;
    CompassStroke* s = Find(drawer, id);
    if (!s) {
        if (count == 1) {
            AddPing(0, 0, static_cast<float>(pairs[0]) * kMapUnit, static_cast<float>(pairs[1]) * kMapUnit,
                    COMPASS_RED);
            return;
        }
        if (m_strokes.size() >= COMPASS_MAX_STROKES) {
            // Logged the first time only, since the counter is no longer zero afterwards.
            if (!m_strokeCapLogged++) LogPrintA(1, "Compass: stroke %u of drawer %u ignored: %u strokes live", id,
                                                drawer, COMPASS_MAX_STROKES);
            return;
        }
        s = Create(drawer, id, COMPASS_WHITE);
    }
    const u32 now = CompassGetHost().nowMs();
    // The points are dated 25 ms apart in the future, so four appear at 25, 50, 75 and 100 ms and
    // the line seems to be drawn live.
    for (u32 i = 0; i < count; ++i)
        s->points.push_back({now + 25 * (i + 1), 0, static_cast<float>(pairs[2 * i]) * kMapUnit,
                             static_cast<float>(pairs[2 * i + 1]) * kMapUnit});
}

// Replaces the current route. Null leaves it alone, while a route without points removes it. The
// points are dated now, so the whole line shows at once.
void CompassCanvas::ShowRoute(const CompassRoute* route) {
    if (!route) return;
    const u64 key = Key(COMPASS_ROUTE_DRAWER, COMPASS_ROUTE_DRAWER);
    Free(key);
    CompassStroke* s = Create(COMPASS_ROUTE_DRAWER, COMPASS_ROUTE_DRAWER, COMPASS_YELLOW);
    const u32 now = CompassGetHost().nowMs();
    if (route->points)
        for (u32 i = 0; i < route->count; ++i)
            s->points.push_back({now, 0, route->points[2 * i], route->points[2 * i + 1]});
}

// Ages the strokes, drops old points and rebuilds the geometry of all strokes into one vertex set.
// Strokes are taken in the order they were created.
void CompassCanvas::UpdateStrokes(float dt, u32 now) {
    m_vertices.clear();
    m_indices.clear();
    const float w = m_square.Width(), h = m_square.Height();
    const float centre[2] = {w / 2, h / 2};
    bool drawn = false;
    for (size_t k = 0; k < m_order.size();) {
        // A copy, because Free erases this element from m_order.
        const u64 key = m_order[k];
        CompassStroke& s = m_strokes[key];
        for (CompassStrokePoint& p : s.points) p.age += dt;
        size_t gone = 0;
        while (gone < s.points.size() && s.points[gone].age > kStrokeLife) ++gone;
        // Points are appended in time order and age together, so the expired ones are all at the
        // front.
        s.points.erase(s.points.begin(), s.points.begin() + static_cast<std::ptrdiff_t>(gone));
        if (s.points.empty()) {
            // Stops the drawing state too, or it would refer to a stroke that no longer exists.
            if (m_drawing && s.drawer == 0 && s.id == m_ownId) m_drawing = false;
            Free(key);
            // Free has moved the next key into position k, so k must not advance.
            continue;
        }
        ++k;
        // A single point makes no strip, but the stroke stays alive so that later points can join
        // it.
        if (s.points.size() < 2) continue;
        m_xy.clear();
        m_alpha.clear();
        for (const CompassStrokePoint& p : s.points) {
            float pos[2];
            const float world[2] = {p.x, p.y};
            CompassClampedPosition(m_square, m_c, m_f, world, kStrokeClamp, pos);
            m_xy.push_back(pos[0]);
            m_xy.push_back(pos[1]);
            float a;
            // The signed difference tells future from past even across a wrap of the clock.
            const i32 ahead = static_cast<i32>(p.time - now);
            if (s.drawer != 0 && ahead > 0)
                a = 1 - 0.04f * static_cast<float>(ahead);
            else
                a = 1 - (0.2f * p.age) * (0.2f * p.age);
            // Received points fade in over their last 25 ms: 10 ms ahead gives 0.6, and 25 or more
            // gives 0 or less, cut to 0 here. After that they fade by age, with 0.75 at 2.5 s and
            // 0 at 5 s.
            m_alpha.push_back(std::max(a, 0.0f));
        }
        const CompassRibbonInput in{m_xy.data(), m_alpha.data(), static_cast<u32>(s.points.size()), s.color};
        CompassBuildRibbon(in, centre, kStrokeClamp * w, &m_vertices, &m_indices);
        drawn = true;
    }
    // Without a device there is no set to fill, but the ageing above has still been done.
    if (!m_strokeSet) return;
    const u32 n = static_cast<u32>(m_vertices.size());
    void* out = GrDynasetLockVertices(m_strokeSet, n);
    if (out && n) std::memcpy(out, m_vertices.data(), n * sizeof(CompassDotVertex));
    // With nothing to draw both corners are the same, so the extent handed over is empty.
    const float lo[3] = {0, 0, 0}, hi[3] = {256, 256, 256};
    if (drawn && n)
        GrDynasetUnlockVertices(m_strokeSet, lo, hi);
    else
        GrDynasetUnlockVertices(m_strokeSet, lo, lo);
    GrDynasetSetIndices(m_strokeSet, static_cast<u32>(m_indices.size()), m_indices.data());
}

// ---- Update and messages --------------------------------------------------------------------------------
void CompassCanvas::Update(const float c[2], const float f[2]) {
    m_c[0] = c[0], m_c[1] = c[1];
    m_f[0] = f[0], m_f[1] = f[1];
    const u32 now = CompassGetHost().nowMs();
    const u32 elapsed = now - m_lastUpdate;
    m_lastUpdate = now;
    // The countdown stands first so that it is stepped even with nothing queued. With the operands
    // swapped it would stop while the queue is empty.
    if (CompassStepCountdown(&m_countdown, elapsed) && !m_pending.empty()) SendPending();
    const float dt = static_cast<float>(elapsed) / 1000.0f;
    UpdatePings(dt);
    UpdateFlags();
    UpdateStrokes(dt, now);
}

bool CompassCanvas::InDisc(float x, float y) const {
    const float w = m_square.Width(), h = m_square.Height();
    // Also false for NaN sizes, and it keeps the divisions below from dividing by zero.
    if (!(w > 0) || !(h > 0)) return false;
    const float dx = x / w - 0.5f, dy = (y - m_square.top) / h - 0.5f;
    return dx * dx + dy * dy < COMPASS_RADIUS_SQ;
}

// The value is a pointer whose layout depends on the code, so a new case must match its sender's
// structure exactly.
void CompassCanvas::OnUiMessage(u32 code, uptr value) {
    if (!value) return;
    switch (code) {
        case UI_MSG_COMPASS_DRAWING: {
            const auto* m = reinterpret_cast<const CharCliCompassDrawingMsg*>(value);
            RemoteStroke(m->a, m->b, m->count, m->pairs);
            return;
        }
        case UI_MSG_COMPASS_PING: {
            const auto* m = reinterpret_cast<const i32*>(value);
            // Arrives in whole map units: 2 becomes 192 in the world. The third word is the
            // colour.
            AddPing(0, 0, static_cast<float>(m[0]) * kMapUnit, static_cast<float>(m[1]) * kMapUnit,
                    static_cast<u32>(m[2]));
            return;
        }
        case UI_MSG_HERO_MOVE_POINT: {
            const auto* m = reinterpret_cast<const u32*>(value);
            AgPosition p{};
            // Words 1 and 2 hold the bits of floats, so they are copied and not converted as
            // numbers.
            std::memcpy(&p.x, &m[1], 4);
            std::memcpy(&p.y, &m[2], 4);
            p.plane = m[3];
            const u32 slot = CompassAgentToSlot(m[0], CompassGetHost().heroAgent);
            // Slot 0 is the party flag, which this message must not move, so agents that match no
            // hero slot are ignored.
            if (slot == 0 || slot > COMPASS_HERO_SLOTS) return;
            const float q[2] = {p.x, p.y};
            // The marker pick is skipped for an unset position, which has no place to search
            // around.
            FlagMoved(slot, p, m_markers && !Unset(p.x, p.y) && m_markers->PickNearWorld(q) != 0);
            return;
        }
        case UI_MSG_VIEW_POINT: {
            const auto* p = reinterpret_cast<const AgPosition*>(value);
            const float q[2] = {p->x, p->y};
            FlagMoved(0, *p, m_markers && !Unset(p->x, p->y) && m_markers->PickNearWorld(q) != 0);
            return;
        }
        default: return;
    }
}
