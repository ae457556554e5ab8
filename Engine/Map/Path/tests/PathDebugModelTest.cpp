// The path component's debug model on the recording back-end: wall batches, obstacle cylinders, the
// material swap and the model's place among the map's models.
#include <gtest/gtest.h>

#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/Path/PathApi.h"
#include "Tools/ContentKit/PathTestWriter.h"
#include "Tools/ContentKit/MapTestMap.h"

namespace {

GR_TEST_ENVIRONMENT();

constexpr PartitionRect MODEL_EXTENT = {0, 0, 8192, 8192};

class PathDebugModelTest : public GrSceneFixture {
protected:
    void TearDown() override {
        m_path.reset();
        MapSetCurrent(nullptr);
        GrSceneFixture::TearDown();
    }
    // columns x rows lone boxes (four wall pieces each); the first `portals` get a left portal,
    // which takes one piece off each.
    PathComponent* Boxes(u32 columns, u32 rows, u32 portals, std::vector<MathCircle> circles = {}) {
        PathTestSet s = PathTestSetOf({PathTestGridPlane(columns, rows, 0, 0, 100)});
        if (!circles.empty()) {
            PathObstacleGrid grid;
            PathObstacleBuild(MODEL_EXTENT, circles.data(), u32(circles.size()), &grid);
            Array<u8> bytes;
            PathObstacleWrite(&grid, &bytes);
            PathObstacleFree(&grid);
            s.obstacles.assign(bytes.begin(), bytes.end());
        }
        m_path = PathTestImport(s);
        EXPECT_TRUE(m_path);
        for (u32 i = 0; i < portals; ++i) m_path->set->maps[0].traps[i].leftPortal = 0;
        return m_path.get();
    }
    static std::vector<u32> IndexCounts(HandleRecord* model) {
        std::vector<u32> counts;
        for (u32 i = 0; i < GrModelFromHandle(model)->parts.Count(); ++i)
            counts.push_back(GrGeosetGetIndexCount(GrModelGetPart(model, i)->geoset));
        return counts;
    }
    PathTestComponent m_path;
};

TEST_F(PathDebugModelTest, WallBatchesCloseAboveSixtyThousandIndices) {
    // 41 x 61 boxes make 10,004 pieces.
    const struct {
        u32 portals;
        std::vector<u32> indices;
    } cases[] = {{3, {60006}}, {2, {60006, 6}}, {4, {60000}}};
    for (const auto& k : cases) {
        PathComponent* c = Boxes(41, 61, k.portals);
        PathSetDebugModel(c, 1, 0xFF00FF00);
        ASSERT_NE(c->debugModel, nullptr);
        EXPECT_EQ(IndexCounts(c->debugModel), k.indices) << k.portals;
        EXPECT_EQ(GrGeosetGetVertexCount(GrModelGetPart(c->debugModel, 0)->geoset), k.indices[0] / 6 * 4);
        PathSetDebugModel(c, 0, 0);
        EXPECT_EQ(c->debugModel, nullptr);
    }
}

TEST_F(PathDebugModelTest, WallsStandAroundTheAltitudeAndObstaclesBecomeCylinders) {
    // The walls stand on the current map's ground, flat on a default map.
    MapTestInstallDefault();
    const float za = MapGetAltitude(MapGroundPoint{50, 50, 0, 0}, PATH_DEBUG_ALTITUDE_RADIUS);
    ASSERT_EQ(za, MapGetAltitude(MapGroundPoint{300, 300, 0, 0}, PATH_DEBUG_ALTITUDE_RADIUS));
    PathComponent* c = Boxes(1, 1, 0, {{50, 50, 20}, {300, 300, 5}});
    PathSetDebugModel(c, 1, 0xFFFFFFFF);
    HandleRecord* model = c->debugModel;
    ASSERT_NE(model, nullptr);
    // One wall geoset of four pieces, then two cylinders of 16 segments (4n + 6 vertices, 12n indices).
    EXPECT_EQ(IndexCounts(model), (std::vector<u32>{24, 192, 192}));
    EXPECT_EQ(GrGeosetGetVertexCount(GrModelGetPart(model, 1)->geoset), 70u);
    GrBound walls{}, round{};
    ASSERT_GE(GrGeosetSectionBounds(GrModelGetPart(model, 0)->geoset, &walls), 1u);
    EXPECT_FLOAT_EQ(walls.z, za);  // from za - 100 to za + 100
    EXPECT_FLOAT_EQ(walls.hz, 100.0f);
    ASSERT_GE(GrGeosetSectionBounds(GrModelGetPart(model, 1)->geoset, &round), 1u);
    EXPECT_FLOAT_EQ(round.z, za - 50.0f);  // from z - 100 to z
    EXPECT_FLOAT_EQ(round.hz, 50.0f);
    EXPECT_FLOAT_EQ(round.x, 50.0f);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(GrModelGetPart(model, i)->material, GrModelGetPart(model, 0)->material);
    EXPECT_NE(GrModelGetPart(model, 0)->material, nullptr);
}

TEST_F(PathDebugModelTest, ASecondCallOnlyReplacesTheMaterial) {
    PathComponent* c = Boxes(2, 1, 0, {{50, 50, 20}});
    PathSetDebugModel(c, 1, 0xFFFF0000);
    HandleRecord* model = c->debugModel;
    ASSERT_NE(model, nullptr);
    const CGrGeoset* walls = GrModelGetPart(model, 0)->geoset;
    const HandleObject* red = GrModelGetPart(model, 0)->material;
    PathSetDebugModel(c, 1, 0xFF0000FF);
    EXPECT_EQ(c->debugModel, model);
    EXPECT_EQ(GrModelGetPart(model, 0)->geoset, walls);
    EXPECT_NE(GrModelGetPart(model, 0)->material, red);
    EXPECT_EQ(GrModelGetPart(model, 1)->material, GrModelGetPart(model, 0)->material);
}

TEST_F(PathDebugModelTest, TheModelIsCollectedWithTheMapsModelsUntilItIsClosed) {
    PathComponent* c = Boxes(1, 1, 0);
    Array<HandleRecord*> models;
    PathDrawCollect(c, &models);
    EXPECT_EQ(models.Count(), 0u);
    PathSetDebugModel(c, 1, 0xFF00FF00);
    PathDrawCollect(c, &models);
    ASSERT_EQ(models.Count(), 1u);
    EXPECT_EQ(models[0], c->debugModel);
    PathSetDebugModel(c, 0, 0);
    models.SetCount(0);
    PathDrawCollect(c, &models);
    EXPECT_EQ(models.Count(), 0u);
}

TEST_F(PathDebugModelTest, NothingIsBuiltWithoutPlanesOrWithoutPieces) {
    const float seed[2] = {0, 0};
    PathComponent* empty = PathCreate(PATH_TEST_PARAMS, 1, seed);
    PathSetDebugModel(empty, 1, 0xFF00FF00);
    EXPECT_EQ(empty->debugModel, nullptr);
    PathDestroy(empty);
    // A box whose four sides are open makes no wall and, without obstacles, no model.
    PathComponent* c = Boxes(1, 1, 1);
    PathTrapezoid& t = c->set->maps[0].traps[0];
    t.rightPortal = 0;
    t.upper[0] = t.lower[0] = &t;
    PathSetDebugModel(c, 1, 0xFF00FF00);
    EXPECT_EQ(c->debugModel, nullptr);
}

}  // namespace
