// Sequence tables, sequence lookups and the view utilities.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/AgentView/AvApi.h"
#include "Text/tests/TextCacheTestFiles.h"

// Checks the sequence tables and lookups, angle wrapping, the cylinder intersection, the camera
// helpers and the delayed agent log line. Most tests feed literal inputs to one function and
// compare exact results, so a change to the tables has to be matched here. The camera test sets
// the global camera before it reads the direction and distance back. The log test needs a fixture,
// because its text comes from a simulated string file that arrives only when the test says so.
TEST(AvSeq, AlternativesFollowTheRelationTable) {
    struct Case {
        u32 id, number, expected;
    };
    // Number 0 gives back the id itself, even for 0x12345678, which has no alternatives; a missing
    // alternative gives AV_SEQ_NONE.
    const Case cases[] = {
        {0x34D2901F, 1, 0x337C96C1}, {0x34D2901F, 2, 0x3712868A}, {0x337C96C1, 2, AV_SEQ_NONE},
        {0x12345678, 0, 0x12345678}, {0x12345678, 1, AV_SEQ_NONE}, {0x12345678, 2, AV_SEQ_NONE},
        {0x365BE353, 2, 0x337428C9}, {0x35731EB7, 1, AV_SEQ_NONE},  // an alternative with no row of its own
    };
    for (const Case& c : cases) EXPECT_EQ(AvSeqGetAlternative(c.id, c.number), c.expected) << std::hex << c.id;
    EXPECT_EQ(AvSeqGetAlternativeSlotCount(), 128u);
    for (const AvSeqRelation& r : AV_SEQ_RELATIONS) EXPECT_EQ(AvSeqGetAlternative(r.baseId, 1), r.alternative1);
}

TEST(AvSeq, FallbacksPairEveryClassLetterOfRowsWithAFallback) {
    Array<ModelSequenceFallback> pairs(0);
    AvSeqBuildFallbacks(&pairs);
    ASSERT_EQ(pairs.Count(), 296u);
    // The order of the output is pinned as well as its size: these eight ids must come first.
    const u32 first[8] = {0x80318B58, 0x80318B5E, 0x80318B6B, 0x80318B68,
                          0x80318B6A, 0x80318B69, 0x80318B65, 0x80318B5A};
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(pairs[i].id, first[i]) << i;
        EXPECT_EQ(pairs[i].fallback, AV_SEQ_GENERIC_FALLBACK);
    }
}

TEST(AvSeq, WrapAngleCorrectsOnce) {
    struct Case {
        float in, out;
    };
    // One turn is added or removed only beyond half a turn: 7.0 - 6.2831855 = 0.7168145, while
    // exactly 3.1415927 of either sign stays as it is.
    const Case cases[] = {{3.5f, 3.5f - 6.2831855f}, {-3.5f, -3.5f + 6.2831855f}, {7.0f, 0.7168145f},
                          {3.1415927f, 3.1415927f},  {-3.1415927f, -3.1415927f},  {1.0f, 1.0f}};
    for (const Case& c : cases) {
        float a = c.in;
        AvWrapAngle(&a);
        EXPECT_FLOAT_EQ(a, c.out) << c.in;
    }
}

TEST(AvSeq, CylinderTest) {
    const float centre[2] = {100, 0};
    const float radius = 10, top = -50, bottom = 0;
    struct Case {
        const char* name;
        float origin[3], direction[3], maximum;
        bool hit;
        float distance;
    };
    // Height grows towards negative z, so top is less than bottom. The ray along x enters the
    // circle at 100 - 10 = 90; starting from x = 100 that same crossing lies at -10 and still
    // counts as a hit.
    const Case cases[] = {
        {"horizontal between top and bottom", {0, 0, -20}, {1, 0, 0}, 1000, true, 90},
        {"both crossings beyond the maximum", {0, 0, -20}, {1, 0, 0}, 80, false, 80},
        {"origin inside: negative parameter", {100, 0, -20}, {1, 0, 0}, 1000, true, -10},
        {"passes above the top", {0, 0, -60}, {1, 0, 0}, 1000, false, 1000},
        {"passes below the bottom", {0, 0, 5}, {1, 0, 0}, 1000, false, 1000},
        {"misses the circle", {0, 50, -20}, {1, 0, 0}, 1000, false, 1000},
    };
    for (const Case& c : cases) {
        // The limit goes in and the distance comes out through the same variable; a miss leaves
        // the limit in place.
        float d = c.maximum;
        EXPECT_EQ(AvIntersectCylinder(centre, c.origin, radius, top, bottom, c.direction, &d), c.hit) << c.name;
        EXPECT_FLOAT_EQ(d, c.distance) << c.name;
    }
}

TEST(AvSeq, CameraVectorsUseTheFastRoots) {
    const float position[3] = {0, 0, 0}, target[3] = {3, 4, 0};
    AvSetCamera(position, target);
    // 25 is 3 x 3 + 4 x 4. The expected values go through the same fast root, since its result may
    // differ slightly from the exact 1/5.
    float r = 25;
    MathFastRsqrt(&r);
    EXPECT_FLOAT_EQ(AvGetCameraDirection2d()[0], 3 * r);
    EXPECT_FLOAT_EQ(AvGetCameraDirection2d()[1], 4 * r);
    const float point[3] = {0, 0, 100};
    float s = 10000;
    MathFastSqrt(&s);
    EXPECT_FLOAT_EQ(DistanceToCamera(point), s);
}

namespace {
constexpr u32 NAME_TEXT = 1025;  // in the same string file as the line's text

class AvLogDecode : public CacheFixture {
protected:
    static u32 AgentLines() {
        u32 n = 0;
        for (const auto& [level, text] : s_log) n += level == 2 && text.find(u"agent line") != std::u16string::npos;
        return n;
    }
};
}  // namespace

// The agent's line waits for its string file: nothing is logged until the decode completes.
TEST_F(AvLogDecode, TheAgentLineIsLoggedOnlyOnceDecoded) {
    Configure(PER_FILE, 2);
    MemFile& file = File(0, AV_LOG_AGENT_TEXT / PER_FILE);
    // Both texts sit in one file, so a single arrival supplies the line and the name.
    file.data = StringFile(PER_FILE, {{AV_LOG_AGENT_TEXT % PER_FILE, TextRecord(u"agent line")},
                                      {NAME_TEXT % PER_FILE, TextRecord(u"Ann")}});
    file.arrived = false;
    AvLogAgent(2, TextMake(NAME_TEXT), u"step %u", 7u);
    for (u32 i = 0; i < 8; ++i) TextPump(16);
    EXPECT_EQ(AgentLines(), 0u);
    file.arrived = true;
    // Pumping goes on well after the arrival, so a line logged twice would also fail the count.
    for (u32 i = 0; i < 16; ++i) TextPump(16);
    EXPECT_EQ(AgentLines(), 1u);
}
