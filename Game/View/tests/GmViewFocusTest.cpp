/*
 * Checks who the camera may focus on, using tables run against two functions that take all their
 * facts as arguments, so no view is needed. The own player and agent are always allowed, party
 * members and helpers once the own character is dead, and strangers only while observing.
 */
#include <gtest/gtest.h>

#include "Game/View/GmApi.h"

namespace {

// Party: players 4 and 5; helpers: agents 40 (henchman) and 41 (hero); agent 30 is player 5's.
bool GmvfInParty(u32 p) { return p == 4 || p == 5; }
bool GmvfHelper(u32 a) { return a == 40 || a == 41; }
u32 GmvfPlayerOf(u32 a) { return a == 30 ? 5 : a == 31 ? 9 : 0; }

GmFocusFacts GmvfFacts(bool observing, bool dead) {
    // Player 4 and agent 20 are the viewer's own, which is why both rows are allowed while alive.
    return {observing, 4, 20, dead, GmvfInParty, GmvfHelper, GmvfPlayerOf};
}

TEST(GmViewFocusTest, Players) {
    struct Row {
        bool observing, dead;
        u32 player;
        bool can;
    };
    const Row rows[] = {
        {false, false, 4, true},  {false, false, 5, false}, {false, true, 5, true},
        {false, true, 9, false},  {true, false, 9, true},   {false, false, 0, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GmViewCanFocusPlayerOf(GmvfFacts(r.observing, r.dead), r.player), r.can) << r.player << r.dead;
}

TEST(GmViewFocusTest, Agents) {
    struct Row {
        bool observing, dead;
        u32 agent;
        bool can;
    };
    // Agent 30 is judged through its player 5, a party member, and agent 31 through player 9, a
    // stranger.
    const Row rows[] = {
        {false, false, 20, true},  {false, false, 30, false}, {false, true, 30, true},  {false, false, 40, false},
        {false, true, 40, true},   {false, true, 41, true},   {false, true, 31, false}, {true, false, 31, true},
        {false, false, 0, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GmViewCanFocusAgentOf(GmvfFacts(r.observing, r.dead), r.agent), r.can) << r.agent << r.dead;
}

}  // namespace
