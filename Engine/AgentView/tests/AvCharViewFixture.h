// Character views in tests: the views' fixture with the character services answered from tables the
// test fills (type records, names, player records), and helpers that build registered views.
#pragma once
#include <map>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/tests/AvViewFixture.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"

struct AvCharWorld {
    std::map<u32, AvCharTypeInfo> types;
    std::map<u32, u32> playerWord1;
    u32 instanceType = 1;
    u32 playerNumber = 0;
    u32 teams = 1;
    std::map<u32, bool> allies;
};
inline AvCharWorld* g_avCharWorld = nullptr;
// The agents' name: a coded string made once per test.
inline std::vector<TextWord> g_avCharName;
inline const TextWord* AvCharTestName() {
    return g_avCharName.data();
}

class AvCharViewFixture : public AvViewFixture {
protected:
    void SetUp() override {
        AvViewFixture::SetUp();
        // The views' task may touch the graphics device: the character module starts again with
        // its bar resources.
        PropGetCurrent()->notInteractive = 0;
        GrResetForTest();
        GrRecordInstall();
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        AvCharShutdown();
        AvCharStartup();
        g_avCharWorld = &world;
        g_avCharName.clear();
        for (const TextWord* t = TextMakeArgs(8u, TEXT_ARG_STR1, u"Name", TEXT_ARG_END); *t; ++t)
            g_avCharName.push_back(*t);
        g_avCharName.push_back(0);
        AvServices av{};
        av.MsCliGetInstanceType = [] { return g_avCharWorld->instanceType; };
        av.MsCliGetPlayerNumber = [] { return g_avCharWorld->playerNumber; };
        AvSetServices(&av);
        AvCharServices c{};
        c.CharCliGetTypeInfo = [](u32 typeId, AvCharTypeInfo* out) {
            auto it = g_avCharWorld->types.find(typeId);
            if (it == g_avCharWorld->types.end()) return false;
            *out = it->second;
            return true;
        };
        c.CharCliGetAgentName = [](u32) { return AvCharTestName(); };
        c.CharCliGetPlayerInfo = [](u32 number, u32* word1, u32* sex) {
            auto it = g_avCharWorld->playerWord1.find(number);
            if (it == g_avCharWorld->playerWord1.end()) return false;
            *word1 = it->second;
            *sex = 0;
            return true;
        };
        c.CharCliIsAlly = [](u32 agent) { return g_avCharWorld->allies[agent]; };
        c.MsCliGetTeamCount = [] { return g_avCharWorld->teams; };
        AvCharSetServices(&c);
    }
    void TearDown() override {
        AvViewFixture::TearDown();
        if (device) HandleClose(device);
        GrResetForTest();
        AvCharSetServices(nullptr);
        g_avCharWorld = nullptr;
    }
    // A registered character view of an agent at (x, y), radius 10 and height 100.
    template <class View = CCharAgentView>
    View* AddChar(u32 id, float x, float y, u32 typeId = 0x20000001, u8 relation = 3, u32 playerNumber = 0) {
        AgCreate c;
        c.id = id;
        c.x = x;
        c.y = y;
        EXPECT_EQ(Create(c), 1);
        auto* v = new View(id, AV_VIEW_CHARACTER, typeId, relation, playerNumber);
        v->SetBoundsForTest(10, 100);
        AvManagerAddView(v);
        return v;
    }
    AvCharWorld world;
    HandleRecord* device = nullptr;
};
