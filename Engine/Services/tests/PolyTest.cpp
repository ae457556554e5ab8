// Polygon operations: winding in either direction, the truncated cross product, bounding circles.
#include <gtest/gtest.h>

#include "Engine/Services/Poly.h"

namespace {

// Corners are listed counter-clockwise. For clockwise the index runs backwards, 3 - i, so the same
// square starts at (0, 10) and ends at (0, 0).
Polygon Square(bool clockwise) {
    Polygon p;
    const Vec2 ccw[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (u32 i = 0; i < 4; ++i) p.Push(ccw[clockwise ? 3 - i : i]);
    return p;
}

}  // namespace

TEST(Poly, ContainsPointEitherWinding) {
    const struct {
        Vec2 point;
        u32 inside;
    } cases[] = {
        {{5, 5}, 1},
        {{15, 5}, 0},
        {{5, -1}, 0},
        // The right edge's cross product: 10 x 0.5 = 5 at x 9.5, but 0.5 at 9.95, truncated to 0.
        {{9.5f, 5}, 1},
        {{9.95f, 5}, 0},
    };
    for (bool clockwise : {false, true}) {
        const Polygon square = Square(clockwise);
        for (const auto& c : cases)
            EXPECT_EQ(PolyContainsPoint(c.point, square), c.inside)
                << c.point.x << ", " << c.point.y << (clockwise ? " clockwise" : "");
    }
    // PolyWindingNumber is given the first corner again at the end, so five points describe four
    // edges. The sign tells the direction: 1 for counter-clockwise, -1 for clockwise.
    const Polygon ccw = Square(false), cw = Square(true);
    Polygon closed = ccw;
    closed.Push(ccw[0]);
    EXPECT_EQ(PolyWindingNumber({5, 5}, closed.Data(), closed.Count()), 1);
    closed = cw;
    closed.Push(cw[0]);
    EXPECT_EQ(PolyWindingNumber({5, 5}, closed.Data(), closed.Count()), -1);
}

TEST(Poly, BoundingCircle) {
    Vec2 centre{};
    float r2 = 0;
    PolyBoundingCircle(Square(false), &centre, &r2);
    EXPECT_EQ(centre.x, 5.0f);
    EXPECT_EQ(centre.y, 5.0f);
    // The radius comes back squared: from (5, 5) to a corner is 5 x 5 + 5 x 5 = 50.
    EXPECT_EQ(r2, 50.0f);
}

// An empty polygon breaks a precondition of both functions and must end the process; gtest runs
// each statement in a child process, so the test itself survives.
TEST(PolyDeathTest, EmptyPolygons) {
    EXPECT_DEATH(PolyContainsPoint({0, 0}, Polygon{}), "");
    EXPECT_DEATH(
        {
            Vec2 c;
            float r;
            PolyBoundingCircle(Polygon{}, &c, &r);
        },
        "");
}
