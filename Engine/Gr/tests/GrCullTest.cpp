/*
 * Checks how a view volume is turned into spans of ground grid cells, from single outline lines up
 * to the current view of the device. The first tests build a volume from an eye and four far
 * corners, pass its planes and points to the cull, and compare the half-open column span of each
 * row and the bounding rectangle with values worked out by hand. The snapshot tests reach the same
 * result through the transform stacks. The last two tests bind a device to an event task and
 * follow its reference count, driving the task by hand with a clock of their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Gr/GrCull.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Os/Evt.h"
#include "Os/ExeIo.h"

namespace {

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Planes of the volume from the eye and four far corners (in order around), normals pointing out.
struct Volume {
    // Planes 0 to 3 are the side faces through the eye and plane 4 is the far face; point 0 is the
    // eye and points 1 to 4 are the corners.
    Plane planes[5];
    Vec3 points[5];
};

// The cross product gives the normal but not its side, so a point known to be inside decides the
// sign. The three points must not lie on one line, or the length divided by is zero.
Plane Through(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& inside) {
    const Vec3 u = Sub(b, a), v = Sub(c, a);
    Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = {n.x / len, n.y / len, n.z / len};
    Plane p{n.x, n.y, n.z, -(n.x * a.x + n.y * a.y + n.z * a.z)};
    // All four numbers change sign together: the plane stays where it is and just faces the other
    // way.
    if (p.a * inside.x + p.b * inside.y + p.c * inside.z + p.d > 0) p = {-p.a, -p.b, -p.c, -p.d};
    return p;
}

// The mean of the five points lies inside the volume whatever the winding of the corners, so the
// callers need to give them in order around but not in a set direction.
Volume MakeVolume(Vec3 eye, Vec3 c1, Vec3 c2, Vec3 c3, Vec3 c4) {
    Volume v{{}, {eye, c1, c2, c3, c4}};
    Vec3 mid{0, 0, 0};
    for (const Vec3& p : v.points) mid = {mid.x + p.x / 5, mid.y + p.y / 5, mid.z + p.z / 5};
    // Side face k joins the eye to corners k and k + 1, and face 0 closes the ring with corners 4
    // and 1.
    for (u32 k = 0; k < 4; ++k) v.planes[k] = Through(eye, v.points[k == 0 ? 4 : k], v.points[k + 1], mid);
    v.planes[4] = Through(c1, c2, c3, mid);
    return v;
}

// Looking straight down from above a trapezoid of far corners on the ground.
Volume DownOnTrapezoid() {
    return MakeVolume({0, 0, 10}, {-4, -2, 0}, {4, -2, 0}, {2.2f, 2, 0}, {-2.2f, 2, 0});
}

std::vector<GrCullSpan> Cull(const Volume& v, Vec2 cell, i32 first, i32 end, GrCullRect* rect) {
    // The rows start at -99, a value no expected span holds, so a row the cull leaves unwritten
    // fails its comparison.
    std::vector<GrCullSpan> spans(static_cast<size_t>(end - first), GrCullSpan{-99, -99});
    GrCullGridVolume(v.planes, v.points, cell, first, end, spans.data(), rect);
    return spans;
}

}  // namespace

TEST(GrCull, StraightDownGivesOnlyTheFarEdgesLines) {
    const Volume v = DownOnTrapezoid();
    GrCullLine lines[GR_CULL_MAX_LINES];
    u32 count = 0;
    // A line comes from an edge between a face looking up and one looking down. The first four
    // edges join two side faces; the next four join a side face to the far face, which looks down.
    for (u32 e = 0; e < 4; ++e) GrCullAddEdgeLine(&count, lines, v.planes, v.points, GR_CULL_EDGES[e]);
    EXPECT_EQ(0u, count) << "both faces at an eye edge look up";
    for (u32 e = 4; e < 8; ++e) GrCullAddEdgeLine(&count, lines, v.planes, v.points, GR_CULL_EDGES[e]);
    // The front and back edges run along X and bound no column.
    EXPECT_EQ(2u, count);
    for (u32 i = 0; i < count; ++i) {
        EXPECT_NEAR(1.0f, std::hypot(lines[i].a, lines[i].b), 0.005f);
        // Outward: the centre of the ground shadow is inside.
        EXPECT_LT(lines[i].c, 0.0f);
    }
}

// The right edge runs along x = 3.1 - 0.45y. Row -1 is widest at y = -1, where x is 3.55, so its
// span ends at column 4, exclusive; rows -4, -3, 2 and 3 lie outside the rectangle and stay empty.
TEST(GrCull, SpansFollowTheFarRectangleRowByRow) {
    GrCullRect rect{};
    const std::vector<GrCullSpan> spans = Cull(DownOnTrapezoid(), {1, 1}, -4, 4, &rect);
    EXPECT_EQ(-4, rect.firstColumn);
    EXPECT_EQ(-2, rect.firstRow);
    EXPECT_EQ(4, rect.endColumn);
    EXPECT_EQ(2, rect.endRow);
    // Each row takes its widest Y: row 0 (x <= 3.1) still reaches column 4, row 1 (2.65) not.
    const GrCullSpan expect[8] = {{0, 0}, {0, 0}, {-4, 4}, {-4, 4}, {-4, 4}, {-3, 3}, {0, 0}, {0, 0}};
    for (u32 i = 0; i < 8; ++i) {
        // The window starts at row -4, so entry i belongs to row i - 4.
        EXPECT_EQ(expect[i].first, spans[i].first) << "row " << static_cast<int>(i) - 4;
        EXPECT_EQ(expect[i].end, spans[i].end) << "row " << static_cast<int>(i) - 4;
    }
}

TEST(GrCull, WindowsOutsideTheRectangleAreEmpty) {
    struct Case {
        i32 first, end;
    };
    // The last two windows touch the rectangle without entering it: row 2 is its exclusive end and
    // row -3 is the one before its first.
    for (const Case c : {Case{-20, -10}, Case{5, 9}, Case{2, 3}, Case{-3, -2}}) {
        for (const GrCullSpan& s : Cull(DownOnTrapezoid(), {1, 1}, c.first, c.end, nullptr)) {
            EXPECT_EQ(0, s.first) << c.first;
            EXPECT_EQ(0, s.end) << c.first;
        }
    }
}

// The points are left alone, so the extent from -4 to 4 is still known although no edge yields a
// line.
TEST(GrCull, RowWithoutLinesTakesTheWholeExtent) {
    Volume v = DownOnTrapezoid();
    for (Plane& p : v.planes) p.c = 1;  // every face looks up: no edge is on the outline
    const std::vector<GrCullSpan> spans = Cull(v, {3, 1}, 0, 1, nullptr);
    EXPECT_EQ(-2, spans[0].first);  // floor(-4 / 3)
    EXPECT_EQ(2, spans[0].end);     // ceil(4 / 3)
}

TEST(GrCull, EqualLinesAreStoredOnce) {
    const Volume v = DownOnTrapezoid();
    GrCullLine lines[GR_CULL_MAX_LINES];
    u32 count = 0;
    GrCullAddEdgeLine(&count, lines, v.planes, v.points, GR_CULL_EDGES[4]);
    GrCullAddEdgeLine(&count, lines, v.planes, v.points, GR_CULL_EDGES[4]);
    EXPECT_EQ(1u, count);
}

TEST(GrCull, VerticalFaceKeepsOnlyTheEdgeSpanningIt) {
    // Plane A stands vertical; its further point lies within the edge's reach or beyond it.
    struct Case {
        Vec3 further;
        u32 lines;
    };
    for (const Case c : {Case{{1, 1, 0}, 1}, Case{{9, 9, 0}, 0}}) {
        // Seen from above, the edge runs from (0, 0) to (4, 3) and lies in plane A, as 0.6 * 4 -
        // 0.8 * 3 = 0. Along its direction (0.8, 0.6) it covers 0 to 5; the point (1, 1) falls at
        // 1.4, within it, and (9, 9) at 12.6, beyond.
        Plane planes[5] = {{0.6f, -0.8f, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}, {}, {}};
        const Vec3 points[5] = {{0, 0, 0}, {4, 3, 0}, {4, 3, 3}, c.further, {0, 0, 3}};
        const GrCullEdge edge{0, 2, 0, 1, {3, 3}, {4, 4}};
        GrCullLine lines[GR_CULL_MAX_LINES];
        u32 count = 0;
        GrCullAddEdgeLine(&count, lines, planes, points, edge);
        EXPECT_EQ(c.lines, count) << c.further.x;
    }
}

TEST(GrCull, RectangleAloneWithoutSpans) {
    const Volume v = DownOnTrapezoid();
    GrCullRect rect{};
    // An empty window needs no span array as long as a rectangle is asked for. Cells of 2 by 0.5
    // turn x from -4 to 4 into columns -2 to 2, and y from -2 to 2 into rows -4 to 4.
    EXPECT_EQ(&rect, GrCullGridVolume(v.planes, v.points, {2, 0.5f}, 3, 3, nullptr, &rect));
    EXPECT_EQ(-2, rect.firstColumn);
    EXPECT_EQ(-4, rect.firstRow);
    EXPECT_EQ(2, rect.endColumn);
    EXPECT_EQ(4, rect.endRow);
}

// One corner too far out empties the whole view, not just its own side. The rectangle starts at
// ones to show that it is overwritten.
TEST(GrCull, OutOfRangeViewSeesNothing) {
    const Volume v = MakeVolume({0, 0, 10}, {-4e7f, -2, 0}, {4, -2, 0}, {2, 2, 0}, {-2, 2, 0});
    GrCullRect rect{1, 1, 1, 1};
    for (const GrCullSpan& s : Cull(v, {1, 1}, -2, 2, &rect)) EXPECT_EQ(0, s.end);
    EXPECT_EQ(0, rect.endColumn);
    EXPECT_EQ(0, rect.firstColumn);
}

// The three refused calls have a cell of zero width, a window with rows but no array for them, and
// no output at all.
TEST(GrCullDeathTest, CallerMisuseFailsItsCheck) {
    const Volume v = DownOnTrapezoid();
    GrCullSpan span;
    GrCullRect rect;
    EXPECT_DEATH(GrCullGridVolume(v.planes, v.points, {0, 1}, 0, 1, &span, &rect), "");
    EXPECT_DEATH(GrCullGridVolume(v.planes, v.points, {1, 1}, 0, 1, nullptr, &rect), "");
    EXPECT_DEATH(GrCullGridVolume(v.planes, v.points, {1, 1}, 0, 0, nullptr, nullptr), "");
}

using GrCullSnapshotFixture = GrViewFixture;

TEST_F(GrCullSnapshotFixture, ReadsTheCurrentView) {
    // Identity stacks: far corners at (+-1, +-1, 1).
    GrCullRect rect{};
    GrCullSpan spans[4];
    // With cells of 0.5 the corners at 1 reach column and row 2, and the square shape gives the
    // four rows the same span.
    GrCullGrid({0.5f, 0.5f}, -2, 2, spans, &rect);
    EXPECT_EQ(-2, rect.firstColumn);
    EXPECT_EQ(-2, rect.firstRow);
    EXPECT_EQ(2, rect.endColumn);
    EXPECT_EQ(2, rect.endRow);
    for (const GrCullSpan& s : spans) {
        EXPECT_EQ(-2, s.first);
        EXPECT_EQ(2, s.end);
    }
}

TEST_F(GrCullSnapshotFixture, NonFiniteViewSeesNothing) {
    GrMatrixRecord bad;
    GrMatrixIdentity(&bad);
    bad.m[0] = std::numeric_limits<float>::quiet_NaN();
    GrTransPushMatrixRecord(GR_TRANS_VIEW, bad);
    // Without this a snapshot taken before the push could still answer, and the matrix holding the
    // NaN would go unread.
    GrViewSnapshotInvalidate();
    GrCullRect rect{1, 1, 1, 1};
    GrCullSpan spans[3] = {{5, 5}, {5, 5}, {5, 5}};
    GrCullGrid({1, 1}, 0, 3, spans, &rect);
    for (const GrCullSpan& s : spans) EXPECT_EQ(0, s.first + s.end);
    EXPECT_EQ(0, rect.firstColumn + rect.firstRow + rect.endColumn + rect.endRow);
}

namespace {

// Time for the event system, moved on by hand before each worker run. It is a global because the
// clock lambda captures nothing.
u32 g_bindNow = 1000;
HGrDevice g_bindDevice;

void BindStart(EvtDispatchState*, const void*) { EvtGrBindDevice(g_bindDevice); }

class GrBindFixture : public GrDeviceFixture {
protected:
    void SetUp() override {
        GrDeviceFixture::SetUp();
        EvtSetPollRegistrationForTest(false);
        EvtSetClockForTest([] { return g_bindNow; });
        EvtSetDefaultFramePeriod(1);
        g_bindDevice = Create();
        ASSERT_NE(nullptr, g_bindDevice);
    }
    // The tasks have to end before the base class tears the devices down, since a running task may
    // still hold a reference to one. The loop is bounded so that a task that refuses to end cannot
    // hang the run.
    void TearDown() override {
        EvtQuit();
        for (int i = 0; i < 4 && EvtGetLiveTaskCountForTest(); ++i) EvtWorkerRun(++g_bindNow, 1);
        EvtResetForTest();
        ExeIoResetQuitForTest();
        EvtSetClockForTest(nullptr);
        EvtSetDefaultFramePeriod(17);
        g_bindDevice = nullptr;
        GrDeviceFixture::TearDown();
    }
};

}  // namespace

TEST_F(GrBindFixture, TheStartTaskHoldsTheDeviceUntilItEnds) {
    HandleObject* object = g_bindDevice->object;
    GrRecordClear();
    EvtStartTask(BindStart, 0, nullptr);
    EvtWorkerRun(++g_bindNow, 1);
    ASSERT_NE(nullptr, GrGetBoundDeviceForTest());
    EXPECT_EQ(object, GrGetBoundDeviceForTest()->object);
    // One reference belongs to the handle from Create and one to the binding; when the task has
    // ended, the count is back at 1.
    EXPECT_EQ(2u, object->RefCount());
    EXPECT_EQ(1u, GrRecordOfOpcode(GR_CMD_APPLY_CHANGES).size()) << "settings applied once";
    EXPECT_DEATH(EvtGrBindDevice(g_bindDevice), "") << "a second binding";
    EvtQuit();
    for (int i = 0; i < 4 && EvtGetLiveTaskCountForTest(); ++i) EvtWorkerRun(++g_bindNow, 1);
    EXPECT_EQ(nullptr, GrGetBoundDeviceForTest());
    EXPECT_EQ(1u, object->RefCount());
}

TEST_F(GrBindFixture, MisuseAndFailedValidationStopTheProgram) {
    EXPECT_DEATH(EvtGrBindDevice(nullptr), "");
    EXPECT_DEATH(EvtGrReleaseDevice(nullptr), "") << "nothing bound";
    GrRecordSetResult(GR_API_DX9, GR_CMD_APPLY_CHANGES, GR_RESULT_FAILED);
    EXPECT_EXIT(EvtGrBindDevice(g_bindDevice), testing::ExitedWithCode(1), "");
    EXPECT_NE(std::string::npos, ExeTestLastReport().find("Failed to validate Gr device"));
    GrRecordSetResult(GR_API_DX9, GR_CMD_APPLY_CHANGES, GR_RESULT_OK);
}
