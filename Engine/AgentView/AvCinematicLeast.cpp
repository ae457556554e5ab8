// Least forms of the agent-view calls of the cinematic module: each records its call; the views
// that tests set answer the position and height queries.
#include <map>

#include "Base/rtl/EdError.h"
#include "Engine/AgentView/AvApi.h"

namespace {

// Stands in for the character views when the cinematic module is tested. Each animation, sound,
// fade or weapon call only appends its name and two numbers to a shared call log, and calls with a
// float also store it by name. Position and height come from views the test has set beforehand.
struct LeastView {
    float position[3];
    float height;
};

std::map<u32, LeastView>& Views() {
    static std::map<u32, LeastView> views;
    return views;
}
std::map<std::string, float>& Values() {
    static std::map<std::string, float> values;
    return values;
}

void Record(const char* name, u32 a, u32 b) {
    AvLeastCallsForTest().push_back({name, a, b});
}
// Keeps one value per call name, whatever the agent: a fade to 0.5 on one agent and then 0.2 on
// another leaves 0.2.
void RecordValue(const char* name, u32 a, u32 b, float value) {
    Record(name, a, b);
    Values()[name] = value;
}

}  // namespace

bool AvAgentHasView(u32 agentId) {
    return Views().count(agentId) != 0;
}

void AvGetAgentPosition(float* outPosition3, u32 agentId) {
    auto it = Views().find(agentId);
    // Asking for an agent without a set view is a caller's error, so check AvAgentHasView first.
    ASSERT(it != Views().end());
    for (u32 i = 0; i < 3; ++i) outPosition3[i] = it->second.position[i];
}

float AvGetAgentHeight(u32 agentId) {
    auto it = Views().find(agentId);
    ASSERT(it != Views().end());
    return it->second.height;
}

void AvCharPlayCustomAnimation(u32 agentId, u32 animation, u32 loop, u32 offset) {
    // Looped calls are logged under their own name, and their offset must be looked up with that
    // name too.
    RecordValue(loop ? "AvCharPlayCustomAnimation loop" : "AvCharPlayCustomAnimation", agentId, animation,
                float(offset));
}
void AvCharStopCustomAnimation(u32 agentId) {
    Record("AvCharStopCustomAnimation", agentId, 0);
}
void AvCharPlayModelSequence(u32 agentId, u32 sequence, u32 loop) {
    Record(loop ? "AvCharPlayModelSequence loop" : "AvCharPlayModelSequence", agentId, sequence);
}
void AvCharStopModelSequence(u32 agentId, u32 sequence) {
    Record("AvCharStopModelSequence", agentId, sequence);
}
void AvCharSetModelSequenceTime(u32 agentId, u32 sequence, float value) {
    RecordValue("AvCharSetModelSequenceTime", agentId, sequence, value);
}
void AvCharAttachTalkSound(u32 agentId, HandleRecord* sound) {
    ASSERT(sound);
    Record("AvCharAttachTalkSound", agentId, 0);
}
void AvCharDetachTalkSound(u32 agentId) {
    Record("AvCharDetachTalkSound", agentId, 0);
}
void AvCharFadeTo(u32 agentId, float opacity, u32 ms) {
    RecordValue("AvCharFadeTo", agentId, ms, opacity);
}
void AvCharSetWeaponsHidden(u32 agentId, u32 hidden) {
    Record("AvCharSetWeaponsHidden", agentId, hidden);
}

void AvLeastSetViewForTest(u32 agentId, float x, float y, float z, float height) {
    Views()[agentId] = LeastView{{x, y, z}, height};
}
void AvLeastClearViewsForTest() {
    // Only the views go; the logged calls and stored values remain for the next test.
    Views().clear();
}
float AvLeastLastValueForTest(const char* name) {
    auto it = Values().find(name);
    // A result of 0 can mean either a stored 0 or a name that was never recorded.
    return it == Values().end() ? 0.0f : it->second;
}
