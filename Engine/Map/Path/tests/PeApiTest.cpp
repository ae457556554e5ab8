/*
 * Checks creation, destruction, altitude, path finding and walking of path objects against an
 * installed fake library that records the calls reaching it. The usual course is to install the
 * fake, create an object, clear the record, make one request, then compare the output and the
 * exact call order. Strings such as "mesh 18" name the receiver and the number of the recorded
 * call, so a reordered or extra call fails a test even if the result stays right. The fake also
 * steers the answers: positions, heights, paths and walls are set on it before the request. The
 * library's load count and the live path and collision counts show that what was taken is given
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/Path/PeApi.h"
#include "Engine/Map/Path/tests/support/PeFakeEngine.h"

namespace {

using Ops = std::vector<std::string>;

class PeApiTest : public testing::Test {
protected:
    void TearDown() override {
        // The object goes first because its destruction calls the engine's release and unloads the
        // library, both of which need the fake in place. Tests that leave m_object null still pass
        // through here, so PeDestroy must accept null.
        PeDestroy(m_object);
        PeFakeRemove();
    }
    // An object with a loaded mesh over the fake; the record starts empty.
    PeFake& Loaded() {
        PeFake& fake = PeFakeInstall();
        // Static storage keeps the bytes valid after this helper returns; the load call receives
        // the caller's own pointer.
        static const u8 BODY[3] = {1, 2, 3};
        m_object = PeCreateFromData(BODY, 3);
        EXPECT_TRUE(PeHasMesh(m_object));
        // Dropping the calls made while loading lets a test's indexes start at its own first call:
        // calls[0] is then the first one its request makes.
        fake.calls.clear();
        return fake;
    }
    PeObject* m_object = nullptr;
};

TEST_F(PeApiTest, WithoutTheLibraryObjectsHaveNoEngineAndNoMesh) {
    PeFakeRemove();
    PeObject* plain = PeCreate();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->engine, nullptr);
    EXPECT_FALSE(PeHasMesh(plain));
    PeDestroy(plain);
    const u8 body[4] = {};
    m_object = PeCreateFromData(body, 4);
    ASSERT_NE(m_object, nullptr);
    EXPECT_FALSE(PeHasMesh(m_object));
    // Starting from 5 proves that a failed query writes 0 and does not leave the output untouched.
    float z = 5;
    const float p[2] = {1, 2};
    EXPECT_FALSE(PeQueryAltitude(m_object, p, &z));
    EXPECT_EQ(z, 0.0f);
}

TEST_F(PeApiTest, ALibraryWithoutItsEntryIsUnloadedAgain) {
    PeFake& fake = PeFakeInstall(false);
    m_object = PeCreate();
    EXPECT_EQ(m_object->engine, nullptr);
    EXPECT_EQ(m_object->module, nullptr);
    // A count of 0 together with the null module means the load was undone, not merely forgotten.
    EXPECT_EQ(PlatModuleLoadCount(PE_LIBRARY_NAME), 0u);
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(PeApiTest, LoadingCallsTheEntryTheShapeTheMeshAndBothPreparations) {
    PeFake& fake = PeFakeInstall();
    const u8 body[5] = {9, 8, 7, 6, 5};
    m_object = PeCreateFromData(body, 5);
    ASSERT_TRUE(PeHasMesh(m_object));
    EXPECT_EQ(fake.Ops(), (Ops{"entry", "engine 8", "engine 9", "mesh 44", "mesh 45"}));
    EXPECT_EQ(fake.calls[0].args, (std::vector<i64>{1}));
    // After the leading 6 come twelve values that pair up as the corners (0, 10), (10, 3), (10,
    // -3), (0, -10), (-10, -3) and (-10, 3), a six-sided outline around the origin.
    EXPECT_EQ(fake.calls[1].args, (std::vector<i64>{6, 0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3}));
    EXPECT_EQ(fake.calls[2].text, "tok");
    // The 5 is the length of body.
    EXPECT_EQ(fake.calls[2].args, (std::vector<i64>{5, 1}));
    EXPECT_EQ(fake.calls[2].pointer, body);
    EXPECT_EQ(fake.calls[3].args, (std::vector<i64>{1, 1}));
    EXPECT_EQ(fake.calls[4].args, (std::vector<i64>{1, 1}));
    EXPECT_EQ(PlatModuleLoadCount(PE_LIBRARY_NAME), 1u);
}

TEST_F(PeApiTest, WithoutDataTheObjectHasAnEngineButNoMesh) {
    PeFake& fake = PeFakeInstall();
    m_object = PeCreateFromData(nullptr, 0);
    ASSERT_NE(m_object, nullptr);
    EXPECT_NE(m_object->engine, nullptr);
    EXPECT_FALSE(PeHasMesh(m_object));
    // The shape is still registered, but "engine 9", the load itself, and the two mesh
    // preparations are left out.
    EXPECT_EQ(fake.Ops(), (Ops{"entry", "engine 8"}));
}

TEST_F(PeApiTest, AMeshThatDoesNotLoadReleasesEverythingAndGivesNull) {
    PeFake& fake = PeFakeInstall();
    fake.meshLoads = false;
    const u8 body[1] = {0};
    EXPECT_EQ(PeCreateFromData(body, 1), nullptr);
    // After the failed load neither preparation runs; "engine 18" releases the engine before the
    // library is unloaded.
    EXPECT_EQ(fake.Ops(), (Ops{"entry", "engine 8", "engine 9", "engine 18"}));
    EXPECT_EQ(PlatModuleLoadCount(PE_LIBRARY_NAME), 0u);
}

TEST_F(PeApiTest, DestroyReleasesTheEngineThenTheHandlerThenTheLibrary) {
    PeFake& fake = PeFakeInstall();
    // Kept in a local and not in m_object, since the test destroys it itself and TearDown would
    // otherwise destroy it a second time.
    PeObject* object = PeCreate();
    EXPECT_EQ(PlatModuleLoadCount(PE_LIBRARY_NAME), 1u);
    fake.calls.clear();
    // 99 is no possible count here, so the final check for 1 also proves that the replaced destroy
    // ran.
    u32 countAtRelease = 99;
    // The handler's destructor comes after the engine's release and before the unload.
    static u32* s_count;
    // The replacement below captures nothing, so it can reach this test's data only through
    // statics.
    s_count = &countAtRelease;
    static PeErrorHandlerOps ops;
    static const PeErrorHandlerOps* real;
    real = object->errorHandler->ops;
    // Copying the table and changing one entry keeps the handler's other operations working and
    // leaves the shared table as it was.
    ops = *real;
    ops.destroy = [](PeErrorHandler* self, u32 flags) {
        pe_fake_detail::Record("handler destroy", {flags});
        *s_count = PlatModuleLoadCount(PE_LIBRARY_NAME);
        // Forwarding to the real operation still disposes of the handler; the wrapper only adds
        // the record and the count.
        real->destroy(self, flags);
    };
    object->errorHandler->ops = &ops;
    PeDestroy(object);
    EXPECT_EQ(fake.Ops(), (Ops{"engine 18", "handler destroy"}));
    EXPECT_EQ(fake.calls[1].args, (std::vector<i64>{1}));
    // Still 1 inside the handler's destroy and 0 after PeDestroy, which places the unload last.
    EXPECT_EQ(countAtRelease, 1u);
    EXPECT_EQ(PlatModuleLoadCount(PE_LIBRARY_NAME), 0u);
}

TEST_F(PeApiTest, LibraryErrorsAreLoggedAndAnsweredWithZero) {
    PeFake& fake = PeFakeInstall();
    m_object = PeCreate();
    LogCapture log;
    // Calls the handler that the fake holds, as the library would when reporting an error.
    EXPECT_EQ(fake.handler->ops->handle(fake.handler, "Mesh", "bad cell", nullptr), 0u);
    EXPECT_EQ(log.All(), u"2 Path error (Mesh): bad cell\n");
}

TEST_F(PeApiTest, PointsAreRoundedTiesToEvenWithTheFixedThirdCoordinate) {
    PeFake& fake = Loaded();
    // 2.5 goes to 2 but 3.5 to 4, since a tie takes the even neighbour; 0.49 and 10.51 are no ties
    // and go to the nearest, 0 and 11.
    struct Case {
        float x, y;
        i64 rx, ry;
    } cases[] = {{2.5f, 3.5f, 2, 4}, {-2.5f, -3.5f, -2, -4}, {0.49f, 10.51f, 0, 11}, {-0.5f, 1.5f, 0, 2}};
    for (const Case& c : cases) {
        fake.calls.clear();
        const float p[2] = {c.x, c.y};
        float z;
        PeQueryAltitude(m_object, p, &z);
        // The two calls are the position lookup, whose arguments are checked next, and the height
        // query.
        ASSERT_EQ(fake.calls.size(), 2u);
        EXPECT_EQ(fake.calls[0].args, (std::vector<i64>{c.rx, c.ry, 50000})) << c.x << ", " << c.y;
    }
}

TEST_F(PeApiTest, PointsPastTheRoundingRangeReachNoLibraryCall) {
    PeFake& fake = Loaded();
    // The first two points are not finite; the last two are finite but too large to be rounded, so
    // a finiteness check alone would let them through.
    const float bad[][2] = {{NAN, 0}, {0, INFINITY}, {3e6f, 0}, {0, -3e6f}};
    for (const auto& p : bad) {
        float z = 7;
        // The 9 must become 0: a refused request still writes its count, so callers never read a
        // stale one.
        u32 count = 9;
        PathPosition out[4];
        EXPECT_FALSE(PeQueryAltitude(m_object, p, &z));
        EXPECT_EQ(z, 0.0f);
        const float ok[2] = {0, 0};
        PeFindPath(m_object, p, ok, 0, 0, 4, &count, out);
        EXPECT_EQ(count, 0u);
        count = 9;
        PeFindPath(m_object, ok, p, 0, 0, 4, &count, out);
        EXPECT_EQ(count, 0u);
        count = 9;
        PeWalkDirection(m_object, p, ok, 0, 4, &count, out);
        EXPECT_EQ(count, 0u);
        // A movement is no point: only a non-finite one is refused at once.
        if (std::isfinite(p[0]) && std::isfinite(p[1])) continue;
        count = 9;
        PeWalkDirection(m_object, ok, p, 0, 4, &count, out);
        EXPECT_EQ(count, 0u);
    }
    // The record was last cleared in Loaded(), so this covers all passes of the loop.
    EXPECT_TRUE(fake.calls.empty());
    // A target past the range ends the walk after the start's position.
    const float start[2] = {0, 0}, far[2] = {3e6f, 0};
    PathPosition out[2];
    u32 count = 9;
    PeWalkDirection(m_object, start, far, 0, 2, &count, out);
    EXPECT_EQ(count, 0u);
    // The start is looked up, but the target at x = 3e6 is refused before "mesh 63", the call that
    // tests the movement.
    EXPECT_EQ(fake.Ops(), (Ops{"mesh 18"}));
}

TEST_F(PeApiTest, AltitudeIsTheNegatedHeightOnTheMeshAndFalseOffIt) {
    PeFake& fake = Loaded();
    fake.height = 12.5f;
    const float p[2] = {10, 20};
    float z = 0;
    EXPECT_TRUE(PeQueryAltitude(m_object, p, &z));
    EXPECT_EQ(z, -12.5f);
    EXPECT_EQ(fake.Ops(), (Ops{"mesh 18", "mesh 30"}));
    EXPECT_EQ(fake.calls[1].args, (std::vector<i64>{10, 20, 0}));
    // PE_CELL_NONE in the returned position means off the mesh. The height must then not be asked
    // for, and z goes back from -12.5 to 0.
    fake.positionFor = [](i32 x, i32 y) { return PePosition{x, y, PE_CELL_NONE}; };
    fake.calls.clear();
    EXPECT_FALSE(PeQueryAltitude(m_object, p, &z));
    EXPECT_EQ(z, 0.0f);
    EXPECT_EQ(fake.Ops(), (Ops{"mesh 18"}));
}

TEST_F(PeApiTest, FindPathCutsToTheMaximumAndAlwaysReleasesThePath) {
    PeFake& fake = Loaded();
    // Seven points, (0, 0), (10, -1) up to (60, -6), against room for five: the last two must be
    // dropped and out must not be overrun.
    for (i32 i = 0; i < 7; ++i) fake.path.push_back({i * 10, -i, 3});
    const float a[2] = {1.4f, 2}, b[2] = {70, -7};
    PathPosition out[5];
    u32 count = 0;
    PeFindPath(m_object, a, b, 1, 123.0f, 5, &count, out);
    ASSERT_EQ(count, 5u);
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(out[i].x, float(i * 10));
        EXPECT_EQ(out[i].y, -float(i));
        EXPECT_EQ(out[i].plane, 0u);
        EXPECT_EQ(out[i].trap, nullptr);
    }
    // Both ends are located before the path is requested; "path 0" comes last and releases it,
    // after the points have been read.
    EXPECT_EQ(fake.Ops(), (Ops{"mesh 18", "mesh 18", "mesh 66", "path 1", "path 4", "path 0"}));
    // Start (1.4, 2) arrives rounded as (1, 2), and each end carries the cell its lookup gave. The
    // 123 passed above does not appear among the arguments.
    EXPECT_EQ(fake.calls[2].args, (std::vector<i64>{1, 2, 0, 70, -7, 0, 1, 1}));
    EXPECT_EQ(fake.livePaths, 0);

    fake.calls.clear();
    fake.path.resize(2);
    PeFindPath(m_object, a, b, 0, 0, 5, &count, out);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(fake.livePaths, 0);

    fake.pathFound = false;
    count = 9;
    PeFindPath(m_object, a, b, 0, 0, 5, &count, out);
    EXPECT_EQ(count, 0u);
}

TEST_F(PeApiTest, FindPathWithEitherEndOffTheMeshAsksForNoPath) {
    // The values are the x of the start and of the end, so each pass puts one of them off the
    // mesh. Both lookups are made even when the start already fails.
    for (i32 off : {1, 70}) {
        PeFake& fake = Loaded();
        fake.positionFor = [off](i32 x, i32 y) { return PePosition{x, y, x == off ? PE_CELL_NONE : 0}; };
        const float a[2] = {1, 0}, b[2] = {70, 0};
        PathPosition out[2];
        u32 count = 9;
        PeFindPath(m_object, a, b, 0, 0, 2, &count, out);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(fake.Ops(), (Ops{"mesh 18", "mesh 18"}));
        // The next pass overwrites m_object in Loaded(), so this object must be destroyed first;
        // the null afterwards keeps TearDown from destroying it again.
        PeDestroy(m_object);
        m_object = nullptr;
    }
}

using Line = std::array<i32, 4>;
using XY = std::pair<float, float>;

// The waypoints of a walk from (sx, sy) by (mx, my), as pairs.
std::vector<XY> Walk(PeObject* object, float sx, float sy, float mx, float my, u32 stop, u32 max = 4) {
    const float start[2] = {sx, sy}, move[2] = {mx, my};
    // Four entries bound max: a caller must not pass more. The loop below also stops at four, so a
    // count left at 99 gives a wrong result but no read past the array.
    PathPosition out[4];
    u32 count = 99;
    PeWalkDirection(object, start, move, stop, max, &count, out);
    std::vector<XY> points;
    for (u32 i = 0; i < count && i < 4; ++i) points.push_back({out[i].x, out[i].y});
    return points;
}

TEST_F(PeApiTest, AFreeMovementWritesTheRoundedTarget) {
    PeFake& fake = Loaded();
    // 10 + 2.5 and 20 - 7.5 both give 12.5, so the sum is rounded, not the movement before adding.
    EXPECT_EQ(Walk(m_object, 10, 20, 2.5f, -7.5f, 0), (std::vector<XY>{{12, 12}}));  // 12.5 ties to even
    EXPECT_EQ(fake.Ops(), (Ops{"mesh 18", "mesh 63"}));
    EXPECT_EQ(fake.calls[1].args, (std::vector<i64>{10, 20, 0, 12, 12, -1, 1, 1}));
}

TEST_F(PeApiTest, OffTheMeshAWalkWritesNothing) {
    PeFake& fake = Loaded();
    fake.positionFor = [](i32 x, i32 y) { return PePosition{x, y, PE_CELL_NONE}; };
    EXPECT_EQ(Walk(m_object, 0, 0, 5, 5, 0), std::vector<XY>{});
    EXPECT_EQ(fake.Ops(), (Ops{"mesh 18"}));
}

// Contact points: H = (x0, y0) + t v, truncated toward zero, then one unit off the wrong side
// (a = (P.x - x0)(y1 - y0) greater than b = (x1 - x0)(P.y - y0)).
TEST_F(PeApiTest, WithTheStopFlagAWallGivesTheContactPoint) {
    // For "slanted", the path y = 1 meets the line y = x - 10 at (11, 1). There a = 11 * 20 = 220
    // and b = 20 * 11 = 220; a is not greater, so the point stays.
    const struct {
        const char* name;
        float sx, sy, mx, my;
        Line line;
        XY contact;
    } cases[] = {
        {"head-on", 0, 0, 20, 0, {10, -5, 10, 5}, {10, 0}},
        // (10, 3.333) truncates to (10, 3), on the line.
        {"truncated", 0, 0, 30, 10, {10, -50, 10, 50}, {10, 3}},
        // (10, -3.333) truncates toward zero to (10, -3).
        {"toward zero", 0, 0, 30, -10, {10, 50, 10, -50}, {10, -3}},
        {"slanted", 0, 1, 30, 0, {0, -10, 20, 10}, {11, 1}},
        {"slanted lower", 0, 2, 30, 0, {0, -10, 20, 10}, {12, 2}},
        {"shallow", 0, 2, 40, 0, {10, 0, 40, 10}, {16, 2}},
        // (1.5, 5) truncates to (1, 5): a = 10 < b = 15, the right side.
        {"right side", -10, 5, 20, 0, {0, 0, 3, 10}, {1, 5}},
        // The same wall the other way: a = 20 > b = 15; |dx| < |dy| and dy <= 0 move x by +1.
        {"wrong side", -10, 5, 20, 0, {3, 10, 0, 0}, {2, 5}},
        // Along the line (v x m = 0): the position.
        {"parallel", 3, 5, 50, 0, {0, 5, 100, 5}, {3, 5}},
        // Products of 32-bit differences pass 64 bits; the side test stays exact.
        {"huge line", -1000, 1000, 2000, -2000, {-2147483647, -2147483647, 2147483647, 2147483647}, {0, 0}},
    };
    for (const auto& c : cases) {
        PeFake& fake = Loaded();
        fake.collisions = {c.line};
        EXPECT_EQ(Walk(m_object, c.sx, c.sy, c.mx, c.my, 1), std::vector<XY>{c.contact}) << c.name;
        // One wall means one read of its line and one release, and with the stop flag no second
        // lookup or movement follows.
        EXPECT_EQ(fake.Ops(), (Ops{"mesh 18", "mesh 63", "collision 1", "collision 0"})) << c.name;
        EXPECT_EQ(fake.liveCollisions, 0) << c.name;
        PeDestroy(m_object);
        m_object = nullptr;
    }
}

TEST_F(PeApiTest, WithoutTheStopFlagTheWalkSlidesOnceAlongTheWall) {
    PeFake& fake = Loaded();
    // The wall x = 10 met moving (20, 20) from the origin: contact (10, 10); the remaining (20, 20)
    // projects onto the wall as (0, 20), so the slide aims at (10, 30).
    fake.collisions = {Line{10, -100, 10, 100}};
    // The slide projects the whole movement, not just the half left after the contact: 10 + 20
    // gives y = 30, where the leftover would give 20.
    EXPECT_EQ(Walk(m_object, 0, 0, 20, 20, 0), (std::vector<XY>{{10, 10}, {10, 30}}));
    EXPECT_EQ(fake.Ops(), (Ops{"mesh 18", "mesh 63", "collision 1", "collision 0", "mesh 18", "mesh 63"}));
    // The contact point is located afresh before the slide, because the second movement must start
    // from a position on the mesh.
    EXPECT_EQ(fake.calls[4].args, (std::vector<i64>{10, 10, 50000}));
    EXPECT_EQ(fake.calls[5].args, (std::vector<i64>{10, 10, 0, 10, 30, -1, 1, 1}));
}

TEST_F(PeApiTest, SlidesEndAfterTwoPassesAndReleaseEveryCollision) {
    const struct {
        const char* name;
        std::vector<std::optional<Line>> collisions;
        u32 max;
        std::vector<XY> waypoints;
        // Counts the movements tested, not the walls met: "room for one" lists one wall yet
        // expects 2, as the slide is still tried though its waypoint has no room. In "second wall"
        // the slide from (10, 10) towards (10, 30) stops at y = 25, and the third line is never
        // reached.
        u32 collisionCalls;
    } cases[] = {
        {"second wall",
         {Line{10, -100, 10, 100}, Line{-100, 25, 100, 25}, Line{0, 0, 1, 1}},
         4,
         {{10, 10}, {10, 25}},
         2},
        {"room for one", {Line{10, -100, 10, 100}}, 1, {{10, 10}}, 2},
        // A point of a line has no direction to slide along: the walk ends as with the stop flag.
        {"zero-length line", {Line{7, 7, 7, 7}}, 4, {{0, 0}}, 1},
    };
    for (const auto& c : cases) {
        PeFake& fake = Loaded();
        fake.collisions = c.collisions;
        EXPECT_EQ(Walk(m_object, 0, 0, 20, 20, 0, c.max), c.waypoints) << c.name;
        EXPECT_EQ(fake.collisionCalls, c.collisionCalls) << c.name;
        // Holds on all three ways out: a second wall, a full output and a line without direction.
        EXPECT_EQ(fake.liveCollisions, 0) << c.name;
        PeDestroy(m_object);
        m_object = nullptr;
    }
}

}  // namespace
