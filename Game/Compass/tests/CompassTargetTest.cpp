// The compass's agent dots, target ring, quest marker and burst.
#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "Game/Compass/CompassTarget.h"

namespace {

// Agents: id -> position, colour, and the group masks it answers.
struct CtgAgent {
    u32 id;
    float x, y;
    u32 color;
    std::vector<u32> masks;
};
std::vector<CtgAgent> g_ctgAgents;

const CompassDotSource kCtgSource = {
    [](u32 mask, std::vector<u32>* ids) {
        // Masks are compared for equality, not by bits, so an agent answers exactly the groups
        // listed for it; one that lists two drawn groups is reported in both.
        for (const CtgAgent& a : g_ctgAgents)
            for (const u32 m : a.masks)
                if (m == mask) ids->push_back(a.id);
    },
    [](u32 id, float out[2]) {
        for (const CtgAgent& a : g_ctgAgents)
            if (a.id == id) {
                out[0] = a.x, out[1] = a.y;
                return true;
            }
        return false;
    },
    [](u32 id) {
        for (const CtgAgent& a : g_ctgAgents)
            if (a.id == id) return a.color;
        return 0u;
    },
};

const CompassSquare kCtgSquare = CompassGetSquare(110, 121, nullptr);
const float kCtgCentre[2] = {0, 0};
const float kCtgDir[2] = {1, 0};

TEST(CompassDots, RangeEdgeDoublesAndQuads) {
    const float inf = std::numeric_limits<float>::infinity();
    g_ctgAgents = {
        {1, 4500, 0, 0xFF00FF00u, {0x801}},             // exactly at the range: drawn
        {2, 0, 4501, 0xFF00FF00u, {0x801}},             // a little farther: not
        {3, 100, 100, 0xFF6060FFu, {0x140900, 0x5F900}},  // living relation-2 player: twice
        {4, inf, 0, 0xFF00FF00u, {0x801}},              // no finite position: skipped
        {5, -200, 50, 0xFFFF0000u, {0x1F8D0}},          // second shape
    };
    CompassDots dots;
    CompassBuildDots(kCtgSource, kCtgCentre, kCtgDir, kCtgSquare, 0, &dots);
    // Group order: 2 (dimmed 3), 4 (5), 6 (3), 7 (1).
    EXPECT_EQ(dots.ids, (std::vector<u32>{3, 5, 3, 1}));
    ASSERT_EQ(dots.vertices.size(), 16u);
    ASSERT_EQ(dots.indices.size(), 24u);
    // The colour channels are halved with the remainder dropped: 0x60 gives 0x30 and 0xFF gives
    // 0x7F.
    EXPECT_EQ(dots.vertices[0].color, 0xFF30307Fu);  // halved RGB, alpha kept
    EXPECT_EQ(dots.vertices[8].color, 0xFF6060FFu);
    // Vertices 4 to 7 belong to agent 5, whose shape fills the right half of the texture, u from
    // 0.5 to 1.
    EXPECT_EQ(dots.vertices[4].u, 0.5f);
    EXPECT_EQ(dots.vertices[5].u, 1.0f);
    EXPECT_EQ(dots.vertices[2].v, 0.484375f);
    // The pattern 0, 1, 2, 2, 1, 3 is shifted by four for each quad before it.
    const u16 second[6] = {4, 5, 6, 6, 5, 7};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dots.indices[6 + i], second[i]);
    // Half size 0.0234375 x min(width, height); the agent at the range sits at v = 0.90625.
    const float m = 0.0234375f * 110;
    // Agent 1 is the fourth quad, so it starts at vertex 12. With m = 2.578125 its first corner is
    // x = 55 - m = 52.421875 and y = 99.6875 + 11 + m = 113.265625.
    const CompassDotVertex& a = dots.vertices[12];
    EXPECT_FLOAT_EQ(a.x, 0.5f * 110 - m);
    EXPECT_FLOAT_EQ(a.y, 0.90625f * 110 + 11 + m);
    EXPECT_FALSE(dots.ring.shown);
}

TEST(CompassDots, RingOnTheTargetOnlyWhenDrawn) {
    g_ctgAgents = {{1, 1000, 0, 0xFF00FF00u, {0x801}}, {2, 9000, 0, 0xFF00FF00u, {0x801}},
                   {3, 0, 500, 0xFFFF0000u, {0x1F8D0}}};
    CompassDots dots;
    const float m = 0.0234375f * 110;
    struct Case {
        u32 target;
        bool shown;
        float texU;
    };
    // Target 2 is known but 9000 units away, 0 is no target and 99 is no agent; none of them has a
    // dot, so none may have a ring. The one dots object is reused, so the ring left over from
    // target 3 must be cleared.
    const Case cases[] = {{1, true, 0}, {3, true, 0.5f}, {2, false, 0}, {0, false, 0}, {99, false, 0}};
    for (const Case& c : cases) {
        CompassBuildDots(kCtgSource, kCtgCentre, kCtgDir, kCtgSquare, c.target, &dots);
        EXPECT_EQ(dots.ring.shown, c.shown) << c.target;
        if (!c.shown) continue;
        EXPECT_FLOAT_EQ(dots.ring.scale, 3 * m);
        EXPECT_EQ(dots.ring.texU, c.texU);
    }
    CompassBuildDots(kCtgSource, kCtgCentre, kCtgDir, kCtgSquare, 1, &dots);
    // 1000 units ahead are 0.0903 of the square, so v is about 0.5903 and y about 64.93 + 11 =
    // 75.93.
    const float u = 0.5f, v = 1000 * 0.40625f / 4500 + 0.5f;
    EXPECT_FLOAT_EQ(dots.ring.x, u * 110);
    EXPECT_FLOAT_EQ(dots.ring.y, v * 110 + 11);
}

TEST(CompassQuestMarker, ArrowOnTheRimStarInside) {
    CompassQuest q;
    CompassQuestPose pose{};
    // No quest has been shown yet, so Animate reports that there is no pose to draw.
    EXPECT_FALSE(q.Animate(kCtgCentre, kCtgDir, 0.1f, kCtgSquare, &pose));
    const float far[2] = {0, 10000};
    q.Show(3, far, false);
    // Fifty steps of 0.037 s cover 1.85 s, so the pulse limits are checked at many phases and not
    // at a single moment.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(q.Animate(kCtgCentre, kCtgDir, 0.037f, kCtgSquare, &pose));
        EXPECT_TRUE(pose.arrow);
        EXPECT_GE(pose.pulse, 1.4f);
        EXPECT_LE(pose.pulse, 1.6f);
        EXPECT_EQ(pose.color, 0xFFFFFFFFu);
    }
    // On the rim, to the left of the view direction (+y of the world is -x of the compass).
    EXPECT_NEAR(pose.x, (0.5f - 0.40625f) * 110, 1e-3f);
    EXPECT_NEAR(pose.y, 0.5f * 110 + 11, 1e-3f);
    // Inside near the centre the marker fades.
    struct Case {
        float dist;
        u32 alpha;
    };
    for (const Case& c : {Case{500, 0}, Case{1000, 0}, Case{4000, 255}}) {
        const float p[2] = {c.dist, 0};
        q.Show(3, p, false);
        ASSERT_TRUE(q.Animate(kCtgCentre, kCtgDir, 0, kCtgSquare, &pose));
        EXPECT_FALSE(pose.arrow);
        // A distance of 500 gives r = 0.0451 and alpha 113, and 1000 gives 0.0903 and 226. The
        // ramp reaches 255 at r = 0.1015625, so 4000, at r = 0.361, is opaque.
        const float r = c.dist * 0.40625f / 4500;
        const u32 want = r < 0.1015625f ? static_cast<u32>(std::floor(r * 2510.7693f)) : 255u;
        EXPECT_EQ(pose.color >> 24, want) << c.dist;
        EXPECT_EQ(pose.color & 0xFFFFFFu, 0xFFFFFFu);
    }
}

TEST(CompassQuestMarker, SpinFallsByAnEighthOfPiPerSecond) {
    CompassQuest q;
    const float p[2] = {100, 0};
    q.Show(1, p, false);
    CompassQuestPose pose{};
    q.Animate(kCtgCentre, kCtgDir, 1, kCtgSquare, &pose);
    // The spin starts from 2 pi and falls with elapsed time: by pi / 8 after 1 s, and by 3 pi / 8
    // in total after 2 s more.
    EXPECT_NEAR(q.spin, 2 * std::numbers::pi_v<float> - std::numbers::pi_v<float> / 8, 1e-5f);
    q.Animate(kCtgCentre, kCtgDir, 2, kCtgSquare, &pose);
    EXPECT_NEAR(q.spin, 2 * std::numbers::pi_v<float> - 3 * std::numbers::pi_v<float> / 8, 1e-5f);
}

TEST(CompassQuestMarker, BurstAlpha) {
    // 255 * 0.85 = 216.75 is the level expected at 0.5 s; half of it at 0.05 s is 108.375, stored
    // as 108.
    EXPECT_EQ(CompassBurstAlpha(0.05f), static_cast<u32>(std::floor(255 * 0.85f * 0.5f)));
    EXPECT_EQ(CompassBurstAlpha(0), 0u);
    EXPECT_EQ(CompassBurstAlpha(0.5f), static_cast<u32>(std::floor(255 * 0.85f)));
    EXPECT_EQ(CompassBurstAlpha(1.0f), 0u);
    EXPECT_EQ(CompassBurstAlpha(3.0f), 0u);
}

TEST(CompassQuestMarker, BurstGrowsShrinksAndEnds) {
    CompassQuestEffect fx;
    EXPECT_TRUE(fx.Step(0.05f));
    EXPECT_EQ(fx.color, (static_cast<u32>(std::floor(255 * 0.85f * 0.5f)) << 24) | 0xFF8019u);
    EXPECT_GT(fx.value, 0.0001f);
    EXPECT_FLOAT_EQ(fx.scale[1], fx.scale[0] * 1.65f);
    // steps holds the time of the last Step that returned true. Adding the step that returned
    // false must pass 1 s, and the burst may overrun by less than 0.1 s.
    float steps = 0.05f;
    while (fx.Step(0.05f)) steps += 0.05f;
    EXPECT_GT(steps + 0.05f, 1.0f);
    EXPECT_LT(steps, 1.1f);
}

}  // namespace
