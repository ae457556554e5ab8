// The views' test fixture: an agent engine with agents made from decoded records, the manager
// started with every visibility bit set, a current map whose ground is a flat terrain of
// the test's chosen height, and a view whose query, exact ray answer and models the test decides.
#pragma once
#include <gtest/gtest.h>

#include <new>

#include "Base/rtl/Mem.h"
#include "Engine/Agent/tests/AgTestSupport.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvInternal.h"
#include "Engine/AgentView/AvManagerTest.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/tests/TrnQueryFixture.h"
#include "Tools/ContentKit/MapTestMap.h"

// Model sequence times count this many ticks a second.
inline constexpr u32 AV_TEST_TICKS_PER_SECOND = 100000;
// The sequence letter of stance 0.
inline constexpr u32 AV_TEST_STANCE0_CODE = 19;

class AvTestView : public CAgentView {
public:
    AvTestView(u32 agentId, u32 viewType) : CAgentView(agentId, viewType) {}
    u32 Query(u32 mask, float* outPriority) override {
        if (outPriority) *outPriority = priority;
        return mask & ViewType();
    }
    bool IntersectRay(const float* origin3, const float* direction3, float* outDistance) override {
        if (!exactHit) return CAgentView::IntersectRay(origin3, direction3, outDistance);
        if (exactDistance > *outDistance) return false;
        *outDistance = exactDistance;
        return true;
    }
    bool Draw(bool, float, Array<HGrModel>* list) override {
        for (HGrModel m : models) list->Push(m);
        return models.Count() != 0;
    }
    // The handles are the view's own; the manager keeps duplicates of what Draw listed.
    ~AvTestView() override {
        for (HGrModel m : models) HandleClose(m);
    }
    float priority = 0;
    bool exactHit = false;
    float exactDistance = 0;
    Array<HGrModel> models{4};
    using CAgentView::m_baseOpacity;
};

class AvViewFixture : public AgEngineFixture {
protected:
    void SetUp() override {
        AgEngineFixture::SetUp();
        MapVisSetAll();
        AvSetServices(nullptr);
        AvStartup();
        // After the start-up, so that the view grid stays the one built without a map.
        // A bare record: the components of a loaded map would want the renderer's own task.
        const float rect[4] = {0, 0, MAP_DEFAULT_EXTENT, MAP_DEFAULT_EXTENT};
        map = MapTestInstallBare(rect);
        SetGround(0);
    }
    void TearDown() override {
        AvManagerSetModelRayForTest(nullptr);
        AvShutdown();
        map->terrain = nullptr;
        MapTestRemoveBare();
        AgEngineFixture::TearDown();
    }
    // The map's ground becomes a flat terrain at altitude z over (0, 0) - (3072, 3072).
    void SetGround(float z) {
        ground.Destroy();
        ground.Create(1, 1, [z](u32, u32) { return z; });
        map->terrain = &ground.terrain;
    }
    // The map has no terrain: every ground query misses.
    void RemoveGround() { map->terrain = nullptr; }
    // An agent and its registered view.
    template <class View = AvTestView>
    View* AddView(u32 id, float x, float y, u32 type = AV_VIEW_GADGET, float fx = 1, float fy = 0) {
        AgCreate c;
        c.id = id;
        c.x = x;
        c.y = y;
        c.fx = fx;
        c.fy = fy;
        EXPECT_EQ(Create(c), 1);
        auto* v = new View(id, type);
        v->SetBoundsForTest(10, 100);
        AvManagerAddView(v);
        return v;
    }
    // One draw pass, so that every view in a visible cell is stamped. The listed handles stay
    // the manager's.
    void DrawPass() {
        Array<HGrModel> list(64);
        AvManagerDraw(&list, 0.0166f);
    }
    void Camera(float x, float y, float z) {
        const float p[3] = {x, y, z}, t[3] = {x + 1, y, z};
        AvSetCamera(p, t);
    }
    MapRecord* map = nullptr;
    trntest::GridWorld ground;
};
