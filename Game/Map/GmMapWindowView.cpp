// The map window's two view kinds, the conversions between its coordinate systems and the inset's
// fit and leader.
#include "Game/Map/GmMapWindowView.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Math.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrTrans.h"
#include "Game/View/GmApi.h"
#include "Game/View/GmContext.h"

namespace {

// The in-game window: pans and zooms inside the bounds.
struct WindowView final : GmMapWindowView {
    // Leaves size and centre as the caller filled them, so the window draws exactly what ViewSize
    // and the eased centre give.
    void FitView(float[2], float[2]) const override {}
    float Zoom() const override { return GmMapWindowGetZoom(); }
    bool IsWindow() const override { return true; }
    void SetTarget(const float point[2], bool snap) override {
        float s[2];
        ViewSize(s);
        // The clamp depends on the view size and so on the current zoom; a target set at one zoom
        // is not clamped again until the next call.
        GmMapWindowClampTarget(bounds, s, point, target);
        if (snap) centre[0] = target[0], centre[1] = target[1];
    }
};

// The world map's inset: always the current map's rect, fitted to the part of the frame on screen.
struct InsetView final : GmMapWindowView {
    void FitView(float size[2], float centre[2]) const override {
        const FrameRect r = FrameGetFrameRect(frame);
        // The first corner must map to the low x and y and the second to the high ones, because a
        // is clipped against 0 below and b against the root's size.
        const float corners[2][2] = {{r.left, r.bottom}, {r.right, r.top}};
        float a[2], b[2];
        FrameMapPoint(a, frame, corners[0], 0);
        FrameMapPoint(b, frame, corners[1], 0);
        float root[2] = {0, 0};
        FrameGetGeometry(0, nullptr, root, nullptr, nullptr);
        // The visible part: the screen rect clipped to the root frame.
        const float screen[4] = {std::max(a[0], 0.0f), std::max(a[1], 0.0f), std::min(b[0], root[0]),
                                 std::min(b[1], root[1])};
        GmMapWindowInsetFit(screen, size, centre);
    }
    float Zoom() const override { return 1.0f; }
    bool IsWindow() const override { return false; }
    // Ignores both arguments and sets centre and target together, leaving no distance to ease. It
    // reads mapRect, which must be filled in first.
    void SetTarget(const float[2], bool) override {
        target[0] = centre[0] = (float(mapRect[0]) + float(mapRect[2])) * 0.5f;
        target[1] = centre[1] = (float(mapRect[1]) + float(mapRect[3])) * 0.5f;
    }
};

}  // namespace

// The caller owns the returned object. Only frame is set here; size, bounds and mapRect stay zero
// until filled in.
GmMapWindowView* GmMapWindowViewCreate(u32 frame, bool inset) {
    GmMapWindowView* v = inset ? static_cast<GmMapWindowView*>(new InsetView) : new WindowView;
    v->frame = frame;
    return v;
}

float GmMapWindowGetZoom() {
    if (!GmContextExistsForTest()) return GM_MAP_WINDOW_ZOOM_MIN;
    const float z = GmContextGetMapZoom(GmContextGet());
    // NaN would pass through std::clamp unchanged, so non-finite values are caught first. The
    // result is at least 1, which keeps the division in ViewSize sound.
    return std::isfinite(z) ? std::clamp(z, GM_MAP_WINDOW_ZOOM_MIN, GM_MAP_WINDOW_ZOOM_MAX) : GM_MAP_WINDOW_ZOOM_MIN;
}

void GmMapWindowStoreZoom(float zoom) {
    if (!std::isfinite(zoom)) return;
    if (GmContextExistsForTest())
        GmContextSetMapZoom(GmContextGet(), std::clamp(zoom, GM_MAP_WINDOW_ZOOM_MIN, GM_MAP_WINDOW_ZOOM_MAX));
}

void GmMapWindowView::ViewSize(float out[2]) const {
    const float z = Zoom();
    out[0] = size[0] / z;
    out[1] = size[1] / z;
}

void GmMapWindowView::Step(float dt) {
    const float omega = 2.0f / smoothing, x = omega * dt;
    // Approximates exp(-x) by one over its cubic series: smoothing 1 and dt 0.1 give x = 0.2 and e
    // = 1 / 1.22133, about 0.8188. smoothing must not be zero.
    const float e = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    for (int i = 0; i < 2; ++i) MathSmoothDampApply(&centre[i], target[i], &velocity[i], omega, dt, e);
}

void GmMapWindowView::MouseToView(const float m[2], float out[2]) const {
    float s[2];
    ViewSize(s);
    out[0] = centre[0] + m[0] * s[0] / 2;
    out[1] = centre[1] - m[1] * s[1] / 2;
}

void GmMapWindowView::ViewToGame(const float v[2], const float g[4], float out[2]) const {
    // One world-map unit is 96 game units. The y axis flips: with a rect top of 10 and g[3] of
    // 1000, view y 12 becomes 1000 - 192 = 808.
    out[0] = (v[0] - float(mapRect[0])) * 96 + g[0];
    out[1] = g[3] - (v[1] - float(mapRect[1])) * 96;
}

void GmMapWindowView::VisibleRect(float out[4]) const {
    float s[2], c[2] = {centre[0], centre[1]};
    ViewSize(s);
    // Works on copies, so the fit never alters the stored centre.
    FitView(s, c);
    out[0] = c[0] - s[0] / 2;
    out[1] = c[1] - s[1] / 2;
    out[2] = c[0] + s[0] / 2;
    out[3] = c[1] + s[1] / 2;
}

void GmMapWindowView::PushProjection() const {
    float s[2], c[2] = {centre[0], centre[1]};
    ViewSize(s);
    FitView(s, c);
    GrTransPushIdentity(GR_TRANS_VIEW);
    // Model y is negated, so the view's bottom edge lies at -(c[1] + s[1] / 2); this shift brings
    // the lower left corner to the origin, where the ortho rect starts. Nothing is popped here, so
    // the caller must do it.
    GrTransTranslate(GR_TRANS_VIEW, {-(c[0] - s[0] / 2), c[1] + s[1] / 2, 0});
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushOrtho(GR_TRANS_PROJECTION, {0, 0, s[0], s[1]}, 1);
}

void GmMapWindowClampTarget(const u32 bounds[4], const float s[2], const float p[2], float out[2]) {
    for (int i = 0; i < 2; ++i) {
        const float lo = float(bounds[i]), hi = float(bounds[i + 2]);
        // With bounds 0 to 1000 and a view of 200, a point at 950 is held at 900; a view of 1200
        // takes the middle, 500. The strict test keeps the two limits from crossing.
        if (hi - lo > s[i]) {
            float v = p[i];
            if (v > hi - s[i] / 2) v = hi - s[i] / 2;
            if (v < lo + s[i] / 2) v = lo + s[i] / 2;
            out[i] = v;
        } else {
            out[i] = (lo + hi) * 0.5f;
        }
    }
}

void GmMapWindowInsetFit(const float screen[4], float size[2], float centre[2]) {
    const float l = screen[0], t = screen[1], r = screen[2], b = screen[3];
    const float entryX = centre[0];
    const float w = r - l, h = b - t;
    // A cut at the low x edge first moves the centre by the whole loss, and the width step then
    // takes half back: size 200 with 150 visible gives +50 - 25 = +25. A cut at the other edge
    // gives only -25.
    if (l < 1) centre[0] += size[0] - w;
    if (t < 1) centre[1] -= size[1] - h;
    if (w < size[0]) centre[0] += (w - size[0]) * (centre[0] < entryX ? -1.5f : 0.5f);
    if (h < size[1]) centre[1] += (h - size[1]) * -0.5f;
    // Stored last, since the shifts above need the unclipped size.
    size[0] = w;
    size[1] = h;
}

u32 GmMapWindowLeader(const float p[2], const float c[4], float v[8], u16 idx[6]) {
    const float il = c[0] + 5, it = c[1] + 4, ir = c[2] - 4, ib = c[3] + 3;
    const bool outV = p[1] > ib || p[1] < it;
    const bool outH = p[0] > ir || p[0] < il;
    const bool right = p[0] >= (c[0] + c[2]) * 0.5f;
    const bool lower = p[1] >= (c[1] + c[3]) * 0.5f;
    const float farX = right ? il : ir, nearX = right ? ir : il;
    const float farY = lower ? ib : it, nearY = lower ? it : ib;
    // Vertex 1 is the corner nearest the point, 2 the other corner on the same horizontal edge and
    // 3 the other on the same vertical edge; farY is thus the edge on the point's own side.
    const float pts[8] = {p[0], p[1], nearX, farY, farX, farY, nearX, nearY};
    std::copy(pts, pts + 8, v);
    u32 n = 0;
    // For content {0, 0, 100, 100} the edges are 5, 4, 96 and 103. Point (50, 150) is outside only
    // vertically and gives one triangle to (5, 103) and (96, 103); (150, 150) gives both, and a
    // point inside gives none.
    if (outV) idx[n++] = 0, idx[n++] = 2, idx[n++] = 1;
    if (outH) idx[n++] = 0, idx[n++] = 1, idx[n++] = 3;
    return n;
}
