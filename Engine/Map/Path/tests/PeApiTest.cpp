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
        PeDestroy(m_object);
        PeFakeRemove();
    }
    // An object with a loaded mesh over the fake; the record starts empty.
    PeFake& Loaded() {
        PeFake& fake = PeFakeInstall();
        static const u8 BODY[3] = {1, 2, 3};
        m_object = PeCreateFromData(BODY, 3);
        EXPECT_TRUE(PeHasMesh(m_object));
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
    EXPECT_EQ(fake.calls[1].args, (std::vector<i64>{6, 0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3}));
    EXPECT_EQ(fake.calls[2].text, "tok");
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
    EXPECT_EQ(fake.Ops(), (Ops{"entry", "engine 8"}));
}

TEST_F(PeApiTest, AMeshThatDoesNotLoadReleasesEverythingAndGivesNull) {
    PeFake& fake = PeFakeInstall();
    fake.meshLoads = false;
    const u8 body[1] = {0};
    EXPECT_EQ(PeCreateFromData(body, 1), nullptr);
    EXPECT_EQ(fake.Ops(), (Ops{"entry", "engine 8", "engine 9", "engine 18"}));
    EXPECT_EQ(PlatModuleLoadCount(PE_LIBRARY_NAME), 0u);
}

TEST_F(PeApiTest, DestroyReleasesTheEngineThenTheHandlerThenTheLibrary) {
    PeFake& fake = PeFakeInstall();
    PeObject* object = PeCreate();
    EXPECT_EQ(PlatModuleLoadCount(PE_LIBRARY_NAME), 1u);
    fake.calls.clear();
    u32 countAtRelease = 99;
    // The handler's destructor comes after the engine's release and before the unload.
    static u32* s_count;
    s_count = &countAtRelease;
    static PeErrorHandlerOps ops;
    static const PeErrorHandlerOps* real;
    real = object->errorHandler->ops;
    ops = *real;
    ops.destroy = [](PeErrorHandler* self, u32 flags) {
        pe_fake_detail::Record("handler destroy", {flags});
        *s_count = PlatModuleLoadCount(PE_LIBRARY_NAME);
        real->destroy(self, flags);
    };
    object->errorHandler->ops = &ops;
    PeDestroy(object);
    EXPECT_EQ(fake.Ops(), (Ops{"engine 18", "handler destroy"}));
    EXPECT_EQ(fake.calls[1].args, (std::vector<i64>{1}));
    EXPECT_EQ(countAtRelease, 1u);
    EXPECT_EQ(PlatModuleLoadCount(PE_LIBRARY_NAME), 0u);
}

TEST_F(PeApiTest, LibraryErrorsAreLoggedAndAnsweredWithZero) {
    PeFake& fake = PeFakeInstall();
    m_object = PeCreate();
    LogCapture log;
    EXPECT_EQ(fake.handler->ops->handle(fake.handler, "Mesh", "bad cell", nullptr), 0u);
    EXPECT_EQ(log.All(), u"2 Path error (Mesh): bad cell\n");
}

TEST_F(PeApiTest, PointsAreRoundedTiesToEvenWithTheFixedThirdCoordinate) {
    PeFake& fake = Loaded();
    struct Case {
        float x, y;
        i64 rx, ry;
    } cases[] = {{2.5f, 3.5f, 2, 4}, {-2.5f, -3.5f, -2, -4}, {0.49f, 10.51f, 0, 11}, {-0.5f, 1.5f, 0, 2}};
    for (const Case& c : cases) {
        fake.calls.clear();
        const float p[2] = {c.x, c.y};
        float z;
        PeQueryAltitude(m_object, p, &z);
        ASSERT_EQ(fake.calls.size(), 2u);
        EXPECT_EQ(fake.calls[0].args, (std::vector<i64>{c.rx, c.ry, 50000})) << c.x << ", " << c.y;
    }
}

TEST_F(PeApiTest, PointsPastTheRoundingRangeReachNoLibraryCall) {
    PeFake& fake = Loaded();
    const float bad[][2] = {{NAN, 0}, {0, INFINITY}, {3e6f, 0}, {0, -3e6f}};
    for (const auto& p : bad) {
        float z = 7;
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
    EXPECT_TRUE(fake.calls.empty());
    // A target past the range ends the walk after the start's position.
    const float start[2] = {0, 0}, far[2] = {3e6f, 0};
    PathPosition out[2];
    u32 count = 9;
    PeWalkDirection(m_object, start, far, 0, 2, &count, out);
    EXPECT_EQ(count, 0u);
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
    fake.positionFor = [](i32 x, i32 y) { return PePosition{x, y, PE_CELL_NONE}; };
    fake.calls.clear();
    EXPECT_FALSE(PeQueryAltitude(m_object, p, &z));
    EXPECT_EQ(z, 0.0f);
    EXPECT_EQ(fake.Ops(), (Ops{"mesh 18"}));
}

TEST_F(PeApiTest, FindPathCutsToTheMaximumAndAlwaysReleasesThePath) {
    PeFake& fake = Loaded();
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
    EXPECT_EQ(fake.Ops(), (Ops{"mesh 18", "mesh 18", "mesh 66", "path 1", "path 4", "path 0"}));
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
    for (i32 off : {1, 70}) {
        PeFake& fake = Loaded();
        fake.positionFor = [off](i32 x, i32 y) { return PePosition{x, y, x == off ? PE_CELL_NONE : 0}; };
        const float a[2] = {1, 0}, b[2] = {70, 0};
        PathPosition out[2];
        u32 count = 9;
        PeFindPath(m_object, a, b, 0, 0, 2, &count, out);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(fake.Ops(), (Ops{"mesh 18", "mesh 18"}));
        PeDestroy(m_object);
        m_object = nullptr;
    }
}

TEST_F(PeApiTest, AFreeMovementWritesTheRoundedTarget) {
    PeFake& fake = Loaded();
    const float start[2] = {10, 20}, move[2] = {2.5f, -7.5f};
    PathPosition out[4];
    u32 count = 0;
    PeWalkDirection(m_object, start, move, 0, 4, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].x, 12.0f);  // 12.5 ties to even
    EXPECT_EQ(out[0].y, 12.0f);
    EXPECT_EQ(fake.Ops(), (Ops{"mesh 18", "mesh 63"}));
    EXPECT_EQ(fake.calls[1].args, (std::vector<i64>{10, 20, 0, 12, 12, -1, 1, 1}));
}

TEST_F(PeApiTest, OffTheMeshAWalkWritesNothing) {
    PeFake& fake = Loaded();
    fake.positionFor = [](i32 x, i32 y) { return PePosition{x, y, PE_CELL_NONE}; };
    const float start[2] = {0, 0}, move[2] = {5, 5};
    PathPosition out[2];
    u32 count = 9;
    PeWalkDirection(m_object, start, move, 0, 2, &count, out);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(fake.Ops(), (Ops{"mesh 18"}));
}

// Contact points: H = (x0, y0) + t v, truncated toward zero, then one unit off the wrong side.
TEST_F(PeApiTest, WithTheStopFlagAWallGivesTheContactPoint) {
    struct Case {
        const char* name;
        float start[2], move[2];
        std::array<i32, 4> line;
        float hx, hy;
    } cases[] = {
        // A vertical wall at x = 10 crossed head-on at y = 0: exact, on the line.
        {"head-on", {0, 0}, {20, 0}, {10, -5, 10, 5}, 10, 0},
        // Hit at (10, 3.333): truncated to 3; (10, 3) lies on the line.
        {"truncated", {0, 0}, {30, 10}, {10, -50, 10, 50}, 10, 3},
        // Wall x = 10 running downward: (10, -3.333) truncates to (10, -3), on the line.
        {"toward zero", {0, 0}, {30, -10}, {10, 50, 10, -50}, 10, -3},
        // A slanted wall y = x - 10 from (0, -10) to (20, 10): the walk along y = 1 hits x = 11 exactly.
        {"slanted", {0, 1}, {30, 0}, {0, -10, 20, 10}, 11, 1},
        // The same wall met along y = 1.5 rounded: hit at (11.4, 1.5)? points are integers: start (0, 2)
        // and target (30, 2) hit x = 12; v x m = 20 * 0 - 20 * 30 != 0.
        {"slanted 2", {0, 2}, {30, 0}, {0, -10, 20, 10}, 12, 2},
        // The wall y = (x - 10) / 3 from (10, 0) to (40, 10), walked along y = 1 from x = 0: the hit
        // x = 13 is exact; a walk along y = 2 hits x = 16.
        {"shallow", {0, 2}, {40, 0}, {10, 0, 40, 10}, 16, 2},
    };
    for (const Case& c : cases) {
        PeFake& fake = Loaded();
        fake.collisions = {c.line};
        PathPosition out[4];
        u32 count = 0;
        PeWalkDirection(m_object, c.start, c.move, 1, 4, &count, out);
        ASSERT_EQ(count, 1u) << c.name;
        EXPECT_EQ(out[0].x, c.hx) << c.name;
        EXPECT_EQ(out[0].y, c.hy) << c.name;
        EXPECT_EQ(fake.Ops(), (Ops{"mesh 18", "mesh 63", "collision 1", "collision 0"})) << c.name;
        EXPECT_EQ(fake.liveCollisions, 0) << c.name;
        PeDestroy(m_object);
        m_object = nullptr;
    }
}

TEST_F(PeApiTest, AContactOnTheWrongSideMovesOneUnit) {
    // Wall from (10, 10) down to (0, -10)... side(P) = (P.x - x0)(y1 - y0) - (x1 - x0)(P.y - y0) > 0 is
    // wrong. The line x = 10.5 cannot be stated in integers; use the slanted wall from (0, 0) to (3, 10):
    // walking along y = 5 from x = -10 hits x = 1.5, truncated to 1: a = (1 - 0) * 10 = 10,
    // b = 3 * 5 = 15, a < b: the right side, kept.
    {
        PeFake& fake = Loaded();
        fake.collisions = {std::array<i32, 4>{0, 0, 3, 10}};
        const float start[2] = {-10, 5}, move[2] = {20, 0};
        PathPosition out[2];
        u32 count = 0;
        PeWalkDirection(m_object, start, move, 1, 2, &count, out);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(out[0].x, 1.0f);
        EXPECT_EQ(out[0].y, 5.0f);
        PeDestroy(m_object);
        m_object = nullptr;
    }
    // The same wall stated the other way round, from (3, 10) to (0, 0): now 1 lies on the wrong side
    // (a = (1 - 3)(-10) = 20 > b = (-3)(5 - 10) = 15); |dx| < |dy| and dy <= 0 move x by +1.
    {
        PeFake& fake = Loaded();
        fake.collisions = {std::array<i32, 4>{3, 10, 0, 0}};
        const float start[2] = {-10, 5}, move[2] = {20, 0};
        PathPosition out[2];
        u32 count = 0;
        PeWalkDirection(m_object, start, move, 1, 2, &count, out);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(out[0].x, 2.0f);
        EXPECT_EQ(out[0].y, 5.0f);
    }
}

TEST_F(PeApiTest, AParallelLineGivesThePosition) {
    PeFake& fake = Loaded();
    fake.collisions = {std::array<i32, 4>{0, 5, 100, 5}};
    const float start[2] = {3, 5}, move[2] = {50, 0};
    PathPosition out[2];
    u32 count = 0;
    PeWalkDirection(m_object, start, move, 1, 2, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].x, 3.0f);
    EXPECT_EQ(out[0].y, 5.0f);
}

TEST_F(PeApiTest, WithoutTheStopFlagTheWalkSlidesOnceAlongTheWall) {
    PeFake& fake = Loaded();
    // A wall x = 10 from (10, -100) to (10, 100), met moving (20, 20) from the origin: contact
    // (10, 10); the remaining (20, 20) projects onto the wall as (0, 20), so the slide aims at (10, 30).
    fake.collisions = {std::array<i32, 4>{10, -100, 10, 100}};
    const float start[2] = {0, 0}, move[2] = {20, 20};
    PathPosition out[4];
    u32 count = 0;
    PeWalkDirection(m_object, start, move, 0, 4, &count, out);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(out[0].x, 10.0f);
    EXPECT_EQ(out[0].y, 10.0f);
    EXPECT_EQ(out[1].x, 10.0f);
    EXPECT_EQ(out[1].y, 30.0f);
    EXPECT_EQ(fake.Ops(), (Ops{"mesh 18", "mesh 63", "collision 1", "collision 0", "mesh 18", "mesh 63"}));
    EXPECT_EQ(fake.calls[4].args, (std::vector<i64>{10, 10, 50000}));
    EXPECT_EQ(fake.calls[5].args, (std::vector<i64>{10, 10, 0, 10, 30, -1, 1, 1}));
}

TEST_F(PeApiTest, AtMostTwoMovementsAreWrittenAndEveryCollisionIsReleased) {
    PeFake& fake = Loaded();
    fake.collisions = {std::array<i32, 4>{10, -100, 10, 100}, std::array<i32, 4>{-100, 25, 100, 25},
                       std::array<i32, 4>{0, 0, 1, 1}};
    const float start[2] = {0, 0}, move[2] = {20, 20};
    PathPosition out[4];
    u32 count = 0;
    PeWalkDirection(m_object, start, move, 0, 4, &count, out);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(fake.collisionCalls, 2u);
    EXPECT_EQ(fake.liveCollisions, 0);
    EXPECT_EQ(out[1].x, 10.0f);
    EXPECT_EQ(out[1].y, 25.0f);
}

TEST_F(PeApiTest, RoomForOneWaypointKeepsTheWalkInBounds) {
    PeFake& fake = Loaded();
    fake.collisions = {std::array<i32, 4>{10, -100, 10, 100}};
    const float start[2] = {0, 0}, move[2] = {20, 20};
    PathPosition out[1];
    u32 count = 0;
    PeWalkDirection(m_object, start, move, 0, 1, &count, out);
    EXPECT_EQ(count, 1u);
}

TEST_F(PeApiTest, AZeroLengthCollidingLineEndsTheWalk) {
    PeFake& fake = Loaded();
    fake.collisions = {std::array<i32, 4>{7, 7, 7, 7}};
    const float start[2] = {0, 0}, move[2] = {20, 20};
    PathPosition out[2];
    u32 count = 0;
    PeWalkDirection(m_object, start, move, 0, 2, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].x, 0.0f);
    EXPECT_EQ(fake.collisionCalls, 1u);
}

TEST_F(PeApiTest, HugeLibraryLinesAreSidedExactly) {
    // Products of 32-bit differences overflow 64 bits on the way; the side test stays exact.
    PeFake& fake = Loaded();
    fake.collisions = {std::array<i32, 4>{-2147483647, -2147483647, 2147483647, 2147483647}};
    const float start[2] = {-1000, 1000}, move[2] = {2000, -2000};
    PathPosition out[2];
    u32 count = 0;
    PeWalkDirection(m_object, start, move, 1, 2, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].x, 0.0f);
    EXPECT_EQ(out[0].y, 0.0f);
}

}  // namespace
