/*
 * Exercises the GrTrans matrix stacks through their top entry, top index and save depth. The
 * stacks are global state, so the fixture resets them around each test and the death test resets
 * them before each case. RigidRows supplies random rotations with a translation, and Same compares
 * two records exactly. ExpectInverseKept multiplies the projection's top by that of stack 5 and
 * expects the identity; the random walk calls it after each step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Engine/Gr/GrTrans.h"

namespace {

// Turns a random axis and angle into a rotation and puts a translation of up to 4 a side in the
// fourth column. Adding 2 to the axis z keeps it at 1 or more, so the vector is never near zero
// length when it is normalised.
void RigidRows(std::mt19937& rng, float rows[3][4]) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Vec3 axis{u(rng), u(rng), u(rng) + 2.0f};
    Vec3NormalizeSelf(&axis);
    const float angle = u(rng) * 3.0f, c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    const float m[3][3] = {{c + x * x * k, x * y * k - z * s, x * z * k + y * s},
                           {y * x * k + z * s, c + y * y * k, y * z * k - x * s},
                           {z * x * k - y * s, z * y * k + x * s, c + z * z * k}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) rows[i][j] = m[i][j];
        rows[i][3] = u(rng) * 4.0f;
    }
}

// Compares without a tolerance, so it suits an entry that was kept or copied, not one that was
// calculated again.
bool Same(const GrMatrixRecord& a, const GrMatrixRecord& b) {
    for (int i = 0; i < 12; ++i)
        if (a.m[i] != b.m[i]) return false;
    return a.flags == b.flags;
}

// The 12 floats are three rows of four, so i % 5 == 0 picks 0, 5 and 10, the diagonal. ASSERT_NEAR
// returns from this helper alone, which is why the caller must look at HasFatalFailure.
void ExpectInverseKept(float tolerance) {
    GrMatrixRecord product;
    // Stack 5 is read through GrTransGetStack because GrTransTop refuses it.
    GrMatrixMultiply(&product, GrTransTop(0), GrTransGetStack(GR_TRANS_INVERSE_PROJECTION).entries[GrTransGetStack(GR_TRANS_INVERSE_PROJECTION).top]);
    for (int i = 0; i < 12; ++i) ASSERT_NEAR(i % 5 == 0 ? 1.0f : 0.0f, product.m[i], tolerance) << i;
}

class GrTransStacks : public ::testing::Test {
protected:
    void SetUp() override { GrTransResetForTests(); }
    void TearDown() override { GrTransResetForTests(); }
};

}  // namespace

TEST_F(GrTransStacks, LoadAfterSaveDiscardsWhatWasPushedSince) {
    std::mt19937 rng(1);
    float rows[3][4];
    RigidRows(rng, rows);
    GrTransPushMatrix(2, rows[0], rows[1], rows[2]);
    const GrMatrixRecord atSave = GrTransTop(2);
    GrTransSave(2);
    GrTransPushMatrix(2, rows[0], rows[1], rows[2]);
    GrTransPushMatrix(2, rows[0], rows[1], rows[2]);
    // The first push made entry 1, the save kept it, and the two pushes since made entries 2 and
    // 3.
    EXPECT_EQ(3u, GrTransGetStack(2).top);
    GrTransPushIdentity(2);
    // The load lands just above the saved entry, replacing both multiplies.
    EXPECT_EQ(2u, GrTransGetStack(2).top);
    EXPECT_EQ(0u, GrTransTop(2).flags);
    GrTransRestore(2, 1);
    EXPECT_TRUE(Same(atSave, GrTransTop(2)));
    EXPECT_EQ(GR_MATRIX_ROTATION, GrTransTop(2).flags);
}

TEST_F(GrTransStacks, TranslateCopiesTheSavedEntryFirst) {
    GrTransSave(2);
    GrTransTranslate(2, Vec3{1, 2, 3});
    EXPECT_EQ(1u, GrTransGetStack(2).top);
    EXPECT_EQ(3.0f, GrTransTop(2).m[11]);
    // Entry 1 already lies above the saved entry 0, so it is edited where it is: x goes from 1 to
    // 2, and the restore still finds entry 0 untouched.
    GrTransTranslate(2, Vec3{1, 0, 0});
    EXPECT_EQ(1u, GrTransGetStack(2).top) << "a second translate edits the copy";
    EXPECT_EQ(2.0f, GrTransTop(2).m[3]);
    GrTransRestore(2, 1);
    EXPECT_EQ(0.0f, GrTransTop(2).m[3]);
    EXPECT_EQ(0.0f, GrTransTop(2).m[11]);

    // Without a save the first entry is the saved one too, so it is never edited in place.
    GrTransTranslate(3, Vec3{5, 0, 0});
    EXPECT_EQ(1u, GrTransGetStack(3).top);
    EXPECT_EQ(0.0f, GrTransGetStack(3).entries[0].m[3]);
}

TEST_F(GrTransStacks, SaveRestoreReturnsToTheLevelsEntry) {
    GrTransSave(2);
    GrTransTranslate(2, Vec3{1, 0, 0});
    const GrMatrixRecord first = GrTransTop(2);
    GrTransSave(2);
    GrTransTranslate(2, Vec3{0, 1, 0});
    // Goes back one level and saves again, so the depth is 2 - 1 + 1 = 2.
    GrTransSaveRestore(2, 1);
    EXPECT_TRUE(Same(first, GrTransTop(2)));
    EXPECT_EQ(2u, GrTransGetStack(2).depth);
    // The count may be one more than the depth: 2 - 3 + 1 = 0, which drops both levels and ends at
    // entry 0.
    GrTransSaveRestore(2, 3);
    EXPECT_EQ(0u, GrTransGetStack(2).depth);
    EXPECT_EQ(0u, GrTransGetStack(2).top);
}

TEST_F(GrTransStacks, StripOnTheProjectionStripsTheInverseToo) {
    std::mt19937 rng(3);
    float rows[3][4];
    RigidRows(rng, rows);
    GrTransPushMatrix(0, rows[0], rows[1], rows[2]);
    GrTransStrip(0, GR_STRIP_TRANSLATION);
    EXPECT_EQ(0.0f, GrTransTop(0).m[3]);
    const GrTransStack& inv = GrTransGetStack(GR_TRANS_INVERSE_PROJECTION);
    EXPECT_EQ(0.0f, inv.entries[inv.top].m[3]);
    EXPECT_EQ(0.0f, inv.entries[inv.top].m[7]);
}

TEST_F(GrTransStacks, PopInverseLoadsTheInverseTimesTheSavedEntry) {
    std::mt19937 rng(5);
    float rows[3][4];
    RigidRows(rng, rows);
    GrTransPushMatrix(2, rows[0], rows[1], rows[2]);
    const GrMatrixRecord saved = GrTransTop(2);
    GrTransSave(2);
    RigidRows(rng, rows);
    GrTransPushMatrix(2, rows[0], rows[1], rows[2]);
    const GrMatrixRecord current = GrTransTop(2);
    GrTransPopInverse(2);
    EXPECT_EQ(0u, GrTransGetStack(2).depth);
    // The result goes just above the saved entry 1, where a load would go.
    EXPECT_EQ(2u, GrTransGetStack(2).top);
    GrMatrixRecord inverse = current, expect;
    GrMatrixInvertOrthogonal(&inverse);
    GrMatrixMultiply(&expect, inverse, saved);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(expect.m[i], GrTransTop(2).m[i], 1e-6f);
}

// Random walks over every operation that keeps stack 5: its top stays the inverse of stack 0's.
TEST_F(GrTransStacks, TheHiddenStackStaysTheInverseOfTheProjection) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> op(0, 8);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    for (int walk = 0; walk < 40; ++walk) {
        GrTransResetForTests();
        float rows[3][4];
        RigidRows(rng, rows);
        // Stack 1 is the view that GrTransPushInverseView inverts, so it gets a matrix other than
        // the identity.
        GrTransPushMatrix(1, rows[0], rows[1], rows[2]);
        for (int step = 0; step < 60; ++step) {
            const GrTransStack& s = GrTransGetStack(0);
            switch (op(rng)) {
            case 0:
                // A load lands above the saved entry whatever the top is, so this guard looks at
                // saved[depth]. The multiplies below look at top, which they raise by one.
                if (s.saved[s.depth] + 1 < 90) GrTransPushIdentity(0);
                break;
            case 1:
            case 2:
                if (s.top + 1 < 90) {
                    RigidRows(rng, rows);
                    GrTransPushMatrix(0, rows[0], rows[1], rows[2]);
                }
                break;
            case 3:
                if (s.top + 1 < 90) GrTransTranslate(0, Vec3{u(rng), u(rng), u(rng)});
                break;
            case 4:
                if (s.top + 1 < 90) GrTransPushInverseView(0);
                break;
            case 5:
                if (s.depth + 1 < 29) GrTransSave(0);
                break;
            case 6:
                // Gives 1 to depth, since restoring 0 levels or more than were saved is a failed
                // check.
                if (s.depth >= 1) GrTransRestore(0, 1 + rng() % s.depth);
                break;
            case 7:
                // Allows one level more than a plain restore, because the save that follows brings
                // the depth back to at least 0.
                if (s.depth + 1 < 29) GrTransSaveRestore(0, 1 + rng() % (s.depth + 1));
                break;
            case 8:
                if (s.depth >= 1 && s.saved[s.depth] + 1 < 90) GrTransPopInverse(0);
                break;
            }
            // Rounding errors add up along a walk; the reset at its start limits that to 60 steps.
            ExpectInverseKept(1e-4f);
            if (HasFatalFailure()) return;
        }
    }
}

// Reaches the last push and the last save that are accepted; the death test goes one further with
// each.
TEST_F(GrTransStacks, LimitsAreExact) {
    const float r0[4] = {1, 0, 0, 0}, r1[4] = {0, 1, 0, 0}, r2[4] = {0, 0, 1, 0};
    for (int i = 0; i < 95; ++i) GrTransPushMatrix(2, r0, r1, r2);
    EXPECT_EQ(95u, GrTransGetStack(2).top);
    for (int i = 0; i < 29; ++i) GrTransSave(3);
    EXPECT_EQ(29u, GrTransGetStack(3).depth);
}

// EXPECT_EXIT runs each case in a child process, which must end with exit code 1. The lambdas
// capture nothing, so they convert to plain function pointers.
TEST(GrTransDeathTest, MisuseIsAFailedCheck) {
    struct Case {
        const char* name;
        void (*run)();
    } cases[] = {
        {"96th multiply",
         [] {
             const float r0[4] = {1, 0, 0, 0}, r1[4] = {0, 1, 0, 0}, r2[4] = {0, 0, 1, 0};
             for (int i = 0; i < 96; ++i) GrTransPushMatrix(2, r0, r1, r2);
         }},
        {"30th save",
         [] {
             for (int i = 0; i < 30; ++i) GrTransSave(2);
         }},
        {"restore of no level",
         [] {
             GrTransSave(2);
             GrTransRestore(2, 0);
         }},
        {"restore of more levels than saved",
         [] {
             GrTransSave(2);
             GrTransRestore(2, 2);
         }},
        {"pop inverse without a save", [] { GrTransPopInverse(2); }},
        {"stack 5", [] { GrTransPushIdentity(5); }},
        {"top of stack 5", [] { (void)GrTransTop(5); }},
        {"inverse view of an uneven scale",
         [] {
             GrMatrixRecord r;
             GrMatrixIdentity(&r);
             r.m[0] = 2;
             r.flags = GR_MATRIX_SCALE | GR_MATRIX_UNEVEN_SCALE;
             GrTransPushMatrixRecord(1, r);
             GrTransPushInverseView(2);
         }},
    };
    for (const Case& c : cases) {
        GrTransResetForTests();
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), "") << c.name;
    }
}
