// A camera host over a flat or ridged test ground, one agent and recorded calls.
#pragma once
#include <cmath>
#include <vector>

#include "Game/Camera/GmCam.h"

namespace gmcamtest {

// State behind the fake host. Its callbacks take their answers from here and append what the
// camera asks for to alphas, hidden and facings, so a test sets fields before a call and reads the
// lists after it.
struct World {
    u32 agent = 7;
    bool hasView = true;
    float pos[3] = {1000, 1000, 0};
    float dir[2] = {1, 0};
    float height = 100;
    float facing[2] = {1, 0};
    std::vector<float> randoms;  // cycled
    u32 randomAt = 0;
    u32 mapId = 1;
    float ground = 0;  // flat ground z
    float rect[4] = {0, 0, 64 * 96, 64 * 96};
    std::vector<std::pair<u32, u32>> alphas;
    std::vector<u32> hidden;
    std::vector<std::vector<float>> facings;
    u32 markers = 0;  // markers below this exist
};

inline World& W() {
    static World w;
    return w;
}

inline const GmCamHost& Host() {
    // The entries are positional and must follow the member order of GmCamHost. The lambdas
    // capture nothing and reach the state through W(), so a world replaced by Start is seen at
    // once.
    static const GmCamHost host = {
        [](u32 a) { return a == W().agent && W().hasView; },
        [](u32, float* o) { for (int i = 0; i < 3; ++i) o[i] = W().pos[i]; },
        [](u32, float* o) { o[0] = W().dir[0]; o[1] = W().dir[1]; },
        [](u32) { return W().height; },
        [](u32) { return 0u; },
        []() { return W().agent; },
        [](u32 a, u32 alpha) { W().alphas.push_back({a, alpha}); },
        [](float* o) { o[0] = W().facing[0]; o[1] = W().facing[1]; },
        [](const float* d) { W().facings.push_back({d[0], d[1]}); },
        []() { return false; },
        [](u32 h) { W().hidden.push_back(h); },
        [](u32 m) { return m < W().markers; },
        []() { return W().mapId; },
        []() {
            World& w = W();
            // An empty list gives a constant 0.5; with two entries the calls return entry 0, 1, 0
            // and so on.
            if (w.randoms.empty()) return 0.5f;
            return w.randoms[w.randomAt++ % w.randoms.size()];
        },
        [](const float* from, const float* to, Array<Vec3>* pts) {
            // Nine points with both ends included: from x 0 to x 80 they lie 10 apart. The height
            // is the ground's, not that of the two ends.
            for (int i = 0; i <= 8; ++i) {
                const float t = i / 8.0f;
                pts->Push({from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t, W().ground});
            }
        },
        [](const float*, const float*, float*) { return 0u; },
        [](float, float) { return W().ground; },
        [](float, float) { return W().ground; },
        [](float* o) { for (int i = 0; i < 4; ++i) o[i] = W().rect[i]; },
        [](u32* o) { o[0] = 0; o[1] = 0; o[2] = 65; o[3] = 65; },
        [](const u32* r, float* out, u32 cap) {
            // The cell range excludes its upper ends, so 0, 0, 65, 65 covers 4225 cells. A smaller
            // cap gets a partly filled buffer and false.
            const u32 n = (r[2] - r[0]) * (r[3] - r[1]);
            for (u32 i = 0; i < n && i < cap; ++i) out[i] = W().ground;
            return n <= cap;
        },
    };
    return host;
}

// Fresh world and camera following the agent.
inline void Start() {
    // The host goes in before GmCamInit so that whatever the camera asks while starting is
    // answered from the fresh world.
    W() = World{};
    GmCamSetHostForTest(&Host());
    GmCamSetFactoryForTest(nullptr);
    GmCamInit();
}

inline void Stop() {
    GmCamReset();
    GmCamSetFactoryForTest(nullptr);
    GmCamSetHostForTest(nullptr);
}

}  // namespace gmcamtest
