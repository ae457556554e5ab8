// Least forms of post-processing: they record what the cinematic module asks for.
#include "Engine/Gr/GrLeast.h"

// A function-local static, so the list exists from the first call on, and every recorder below
// appends to the same one in call order; nothing in these functions empties it.
std::vector<GrPostProcCall>& GrPostProcCallsForTest() {
    static std::vector<GrPostProcCall> calls;
    return calls;
}

void PostProcFadeIn(float seconds) {
    GrPostProcCallsForTest().push_back({"PostProcFadeIn", 0, seconds, 0.0f});
}
void PostProcFadeOut(float seconds) {
    GrPostProcCallsForTest().push_back({"PostProcFadeOut", 0, seconds, 0.0f});
}
void PostProcSetLevel(float level) {
    GrPostProcCallsForTest().push_back({"PostProcSetLevel", 0, level, 0.0f});
}
void PostProcSetRange(float first, float second) {
    GrPostProcCallsForTest().push_back({"PostProcSetRange", 0, first, second});
}
// The only recorder that fills the second field from an argument.
void PostProcSetTint(u32 color, float first, float second) {
    GrPostProcCallsForTest().push_back({"PostProcSetTint", color, first, second});
}
