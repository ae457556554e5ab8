// Least forms of the view queries of the cinematic module: the views that tests set answer whether
// an agent has a view, where it stands and how tall it is.
#include <map>

#include "Base/rtl/EdError.h"
#include "Engine/AgentView/AvApi.h"

namespace {

struct LeastView {
    float position[3];
    float height;
};

std::map<u32, LeastView>& Views() {
    static std::map<u32, LeastView> views;
    return views;
}
}  // namespace

bool AvAgentHasView(u32 agentId) {
    return Views().count(agentId) != 0;
}

void AvGetAgentPosition(float* outPosition3, u32 agentId) {
    auto it = Views().find(agentId);
    ASSERT(it != Views().end());
    for (u32 i = 0; i < 3; ++i) outPosition3[i] = it->second.position[i];
}

float AvGetAgentHeight(u32 agentId) {
    auto it = Views().find(agentId);
    ASSERT(it != Views().end());
    return it->second.height;
}

void AvLeastSetViewForTest(u32 agentId, float x, float y, float z, float height) {
    Views()[agentId] = LeastView{{x, y, z}, height};
}
void AvLeastClearViewsForTest() {
    Views().clear();
}
