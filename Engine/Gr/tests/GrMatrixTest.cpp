/*
 * Checks the 3x4 matrix routines by building records from literal rows or from an axis and angle,
 * running one routine, and comparing elements and flag bits with expected values. A record holds
 * twelve floats row by row, with the translation in elements 3, 7 and 11, and a flags word that
 * describes the 3x3 part. Several routines trust that word instead of measuring the elements, so
 * many tests set it by hand. Inverses are verified by multiplying back to the identity, and misuse
 * is run in a child process that has to exit.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Gr/GrMatrix.h"

namespace {

// Stores the given flags without looking at the elements, so a test can pair any matrix with any
// flags. Elements not listed stay zero; more than twelve values would run past the array.
GrMatrixRecord Rows(std::initializer_list<float> v, u32 flags = 0) {
    GrMatrixRecord r{};
    int i = 0;
    for (float f : v) r.m[i++] = f;
    r.flags = flags;
    return r;
}

// Lets GrMatrixFromRows work out the flags. The row pointers are four floats apart because each
// row carries its translation as a fourth element.
GrMatrixRecord Classified(std::initializer_list<float> v) {
    const GrMatrixRecord raw = Rows(v);
    GrMatrixRecord r;
    GrMatrixFromRows(&r, raw.m, raw.m + 4, raw.m + 8);
    return r;
}

// Rotation about an arbitrary axis, scaled.
GrMatrixRecord Rotation(float angle, Vec3 axis, float scale, Vec3 t) {
    // The formula needs a unit axis; the axis is a by-value copy, so the caller's vector is
    // untouched. For angle 90 degrees about z, c is 0 and s and k are 1, which gives the rows 0 -1
    // 0, 1 0 0 and 0 0 1.
    Vec3NormalizeSelf(&axis);
    const float c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    return Rows({scale * (c + x * x * k), scale * (x * y * k - z * s), scale * (x * z * k + y * s), t.x,
                 scale * (y * x * k + z * s), scale * (c + y * y * k), scale * (y * z * k - x * s), t.y,
                 scale * (z * x * k - y * s), scale * (z * y * k + x * s), scale * (c + z * z * k), t.z},
                scale == 1.0f ? GR_MATRIX_ROTATION : GR_MATRIX_ROTATION | GR_MATRIX_SCALE);
}

// Elements 0, 5 and 10 are the diagonal and are expected to be 1; the rest, translation included,
// are expected to be 0. A failure prints the element index.
void ExpectIdentity(const GrMatrixRecord& r, float tolerance) {
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(i % 5 == 0 && i != 15 ? 1.0f : 0.0f, r.m[i], tolerance) << i;
}

}  // namespace

// Flag 1 marks rotation, 2 a scale, and 6 a scale that differs between rows. Squared row lengths
// are what the odd values probe: 1.004 squared is about 1.008, still taken as 1, and 1.509 and
// 1.491 each lie 0.009 from 1.5, still taken as even.
TEST(GrMatrix, ClassificationFromRows) {
    struct Case {
        const char* name;
        GrMatrixRecord rows;
        u32 flags;
    } cases[] = {
        {"rotation about z by 90", Classified({0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7}), 1},
        {"uniform scale 2", Classified({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0}), 2},
        {"scale 1 2 2", Classified({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0}), 6},
        {"scale 2 1 1", Classified({2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}), 6},
        {"scale 1 1 2", Classified({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0}), 6},
        {"scale 1 2 1", Classified({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0}), 6},
        // Rows 1 and 2 differ by 0.018 but are never compared with each other.
        {"row 0 against rows 1 and 2 only",
         Classified({std::sqrt(1.5f), 0, 0, 0, 0, std::sqrt(1.509f), 0, 0, 0, 0, std::sqrt(1.491f), 0}), 2},
        {"within the tolerance", Classified({1.004f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}), 0},
        {"identity", Classified({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.flags, c.rows.flags) << c.name;
}

TEST(GrMatrix, From2DBuildsRowsAndClassifiesThe2x2Part) {
    // The third entry of each input row is a translation and lands in element 3 or 7, while the
    // third matrix row is filled in as 0 0 1 0.
    const float u[3] = {2, 0.5f, 7}, v[3] = {0.25f, 3, 8};
    GrMatrixRecord r;
    GrMatrixFrom2D(&r, u, v);
    const float expect[12] = {2, 0.5f, 0, 7, 0.25f, 3, 0, 8, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(expect[i], r.m[i]) << i;
    EXPECT_EQ(7u, r.flags);
    // Translations of 3 and 4 leave the flags at 0, so they play no part in the classification.
    const float iu[3] = {1, 0, 3}, iv[3] = {0, 1, 4};
    GrMatrixFrom2D(&r, iu, iv);
    EXPECT_EQ(0u, r.flags);
    // The full 3x3 part has row lengths 2, 2 and 1, which would count as uneven. The result is 2,
    // not 6, because just the upper 2x2 part is measured.
    const float su[3] = {2, 0, 0}, sv[3] = {0, 2, 0};
    GrMatrixFrom2D(&r, su, sv);
    EXPECT_EQ(2u, r.flags);
}

TEST(GrMatrix, ProductsAndTranslations) {
    // The two operands carry different flags, so the union in the product can be told from either
    // one alone.
    const GrMatrixRecord a = Rotation(0.7f, {1, 2, 3}, 1.0f, {1, -2, 3});
    const GrMatrixRecord b = Rows({2, 0, 0, 4, 0, 2, 0, 5, 0, 0, 2, 6}, GR_MATRIX_SCALE | GR_MATRIX_ORTHO);
    GrMatrixRecord ab;
    EXPECT_EQ(&ab, GrMatrixMultiply(&ab, a, b));
    EXPECT_EQ(GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_ORTHO, ab.flags);
    const Vec3 p{0.5f, -1.5f, 2};
    const Vec3 viaProduct = GrMatrixTransformPoint(ab, p);
    // The right operand acts first: b takes p to (5, 2, 10), and a is then applied to that point.
    const Vec3 viaSteps = GrMatrixTransformPoint(a, GrMatrixTransformPoint(b, p));
    EXPECT_NEAR(viaSteps.x, viaProduct.x, 1e-5f);
    EXPECT_NEAR(viaSteps.y, viaProduct.y, 1e-5f);
    EXPECT_NEAR(viaSteps.z, viaProduct.z, 1e-5f);

    GrMatrixRecord rows1, rows2;
    // The operand given as three row pointers has no record, so the caller passes its flags, here
    // 8. They are combined with the flags of the other operand as they stand; the rows are not
    // classified again.
    GrMatrixMultiplyRows(&rows1, a, b.m, b.m + 4, b.m + 8, 8);
    GrMatrixRowsMultiply(&rows2, a.m, a.m + 4, a.m + 8, 8, b);
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(ab.m[i], rows1.m[i]);
    EXPECT_EQ(8u | a.flags, rows1.flags);
    EXPECT_EQ(8u | b.flags, rows2.flags);
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(ab.m[i], rows2.m[i]);

    GrMatrixRecord local, world;
    // A local translation acts before the matrix, so q becomes (1.5, -0.5, 3) and then goes
    // through a. A world translation acts after it and simply adds p to the transformed point.
    // Neither changes the flags.
    GrMatrixTranslateLocal(&local, a, p);
    GrMatrixTranslateWorld(&world, p, a);
    const Vec3 q{1, 1, 1};
    const Vec3 l = GrMatrixTransformPoint(local, q), la = GrMatrixTransformPoint(a, Vec3{q.x + p.x, q.y + p.y, q.z + p.z});
    EXPECT_NEAR(la.x, l.x, 1e-5f);
    EXPECT_NEAR(la.y, l.y, 1e-5f);
    EXPECT_NEAR(la.z, l.z, 1e-5f);
    const Vec3 w = GrMatrixTransformPoint(world, q), wa = GrMatrixTransformPoint(a, q);
    EXPECT_FLOAT_EQ(wa.x + p.x, w.x);
    EXPECT_FLOAT_EQ(wa.y + p.y, w.y);
    EXPECT_FLOAT_EQ(wa.z + p.z, w.z);
    EXPECT_EQ(a.flags, local.flags);
    EXPECT_EQ(a.flags, world.flags);
}

TEST(GrMatrix, InvertZeroesSmallOrNegativeDeterminantsAndKeepsFlags) {
    // The determinant is 1e-9, too small to divide by, so all twelve elements become zero,
    // translation included. The flags survive, so they cannot tell a caller that the inversion
    // failed.
    GrMatrixRecord tiny = Rows({1e-3f, 0, 0, 1, 0, 1e-3f, 0, 2, 0, 0, 1e-3f, 3}, 2);
    GrMatrixInvert(&tiny);
    for (float v : tiny.m) EXPECT_EQ(0.0f, v);
    EXPECT_EQ(2u, tiny.flags);
    // The determinant is -1: a mirror matrix is invertible in theory but is zeroed like a singular
    // one.
    GrMatrixRecord mirror = Rows({-1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3}, 6);
    GrMatrixInvert(&mirror);
    for (float v : mirror.m) EXPECT_EQ(0.0f, v);
    EXPECT_EQ(6u, mirror.flags);
    // Comparisons with NaN are false, so the determinant test has to be written so that a NaN ends
    // on the zeroing side.
    GrMatrixRecord broken = Rows({NAN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
    GrMatrixInvert(&broken);
    for (float v : broken.m) EXPECT_EQ(0.0f, v);

    // A general matrix with determinant 8.58. The product is checked in both orders and goes to a
    // separate record, since the output may not be one of the operands.
    const GrMatrixRecord a = Rows({2, 0.5f, 0.25f, 1, 0.1f, 3, 0.2f, -2, 0.3f, 0.4f, 1.5f, 4}, 15);
    GrMatrixRecord inv = a, product;
    GrMatrixInvert(&inv);
    EXPECT_EQ(15u, inv.flags);
    ExpectIdentity(*GrMatrixMultiply(&product, a, inv), 1e-5f);
    ExpectIdentity(*GrMatrixMultiply(&product, inv, a), 1e-5f);
}

TEST(GrMatrix, InvertOrthogonal) {
    const GrMatrixRecord a = Rotation(1.1f, {0.3f, -1, 0.5f}, 2.0f, {4, 5, -6});
    GrMatrixRecord inv = a, product;
    GrMatrixInvertOrthogonal(&inv);
    EXPECT_EQ(a.flags, inv.flags);
    // The 3x3 part of the inverse is the transpose divided by the squared scale. With scale 2 that
    // factor is 1/4, hence 0.25.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.m[4 * j + i] * 0.25f, inv.m[4 * i + j], 1e-6f);
    ExpectIdentity(*GrMatrixMultiply(&product, a, inv), 1e-5f);
    ExpectIdentity(*GrMatrixMultiply(&product, inv, a), 1e-5f);
}

TEST(GrMatrix, Strip) {
    const GrMatrixRecord a = Rotation(0.6f, {1, 1, 0}, 3.0f, {1, 2, 3});
    GrMatrixRecord r = a;
    // Removing the rotation leaves the scale on the diagonal, within 0.4 percent (0.012 here), and
    // does not touch the translation.
    GrMatrixStrip(&r, GR_STRIP_ROTATION);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(i == j ? 3.0f : 0.0f, r.m[4 * i + j], 3.0f * 0.004f);
    EXPECT_EQ(GR_MATRIX_SCALE, r.flags);
    EXPECT_EQ(1.0f, r.m[3]);

    r = a;
    GrMatrixStrip(&r, GR_STRIP_SCALE);
    for (int i = 0; i < 3; ++i) {
        // This is the squared length of a row without its translation element; it was 9 before the
        // scale was removed.
        const float len = r.m[4 * i] * r.m[4 * i] + r.m[4 * i + 1] * r.m[4 * i + 1] + r.m[4 * i + 2] * r.m[4 * i + 2];
        EXPECT_NEAR(1.0f, len, 0.01f);
    }
    EXPECT_EQ(GR_MATRIX_ROTATION, r.flags);

    r = a;
    GrMatrixStrip(&r, GR_STRIP_ROTATION | GR_STRIP_SCALE | GR_STRIP_TRANSLATION);
    // Zero tolerance: with all three parts stripped the result has to be the exact identity, not a
    // computed approximation.
    ExpectIdentity(r, 0.0f);
    EXPECT_EQ(0u, r.flags);
}

// The flags choose how much is measured. Without a scale bit the answer is 1 even though the rows
// hold 5. With an even scale the first row stands for all, giving 2 despite the 7s. With an uneven
// scale the largest is taken, 7.
TEST(GrMatrix, MaxScale) {
    EXPECT_EQ(1.0f, GrMatrixMaxScale(Rows({5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 5, 0}, 1)));
    EXPECT_NEAR(2.0f, GrMatrixMaxScale(Rows({2, 0, 0, 0, 0, 7, 0, 0, 0, 0, 7, 0}, 2)), 0.01f);
    EXPECT_NEAR(7.0f, GrMatrixMaxScale(Rows({2, 0, 0, 0, 0, 7, 0, 0, 0, 0, 3, 0}, 6)), 0.03f);
}

TEST(GrMatrix, RayFrameMapsTheRayOntoZ) {
    Vec3 d{1, 2, -0.5f};
    // A unit direction makes the mapped z equal to the distance t along the ray.
    Vec3NormalizeSelf(&d);
    const Vec3 o{10, -4, 3};
    GrMatrixRecord r;
    GrMatrixRayFrame(&r, o, d, Vec3{0, 0, 1});
    EXPECT_EQ(GR_MATRIX_ROTATION, r.flags);
    for (float t : {0.0f, 1.0f, 25.0f}) {
        const Vec3 p = GrMatrixTransformPoint(r, Vec3{o.x + t * d.x, o.y + t * d.y, o.z + t * d.z});
        EXPECT_NEAR(0.0f, p.x, 1e-4f);
        EXPECT_NEAR(0.0f, p.y, 1e-4f);
        EXPECT_NEAR(t, p.z, 1e-4f);
    }
    // Up maps to +y.
    const Vec3 up = GrMatrixTransformPoint(r, Vec3{o.x, o.y, o.z + 1});
    // The up vector is not perpendicular to the ray, so part of it falls on z; only the sign of y
    // is fixed.
    EXPECT_GT(up.y, 0.0f);
}

// The lambdas capture nothing, so they convert to plain function pointers. Each runs in a child
// process and has to end it with exit code 1; a call that returns normally fails the test.
TEST(GrMatrixDeathTest, MisuseIsAFailedCheck) {
    struct Case {
        const char* name;
        void (*run)();
    } cases[] = {
        {"product into its left operand",
         [] {
             GrMatrixRecord a;
             GrMatrixIdentity(&a);
             // The copy keeps the other operand separate, so the output aliases exactly one input.
             GrMatrixRecord b = a;
             GrMatrixMultiply(&a, a, b);
         }},
        {"product into its right operand",
         [] {
             GrMatrixRecord a;
             GrMatrixIdentity(&a);
             GrMatrixRecord b = a;
             GrMatrixMultiply(&b, a, b);
         }},
        {"orthogonal inverse of uneven scale",
         [] {
             GrMatrixRecord a;
             GrMatrixIdentity(&a);
             // The elements are still the identity, so it is the flag alone that gets the call
             // refused.
             a.flags = GR_MATRIX_UNEVEN_SCALE;
             GrMatrixInvertOrthogonal(&a);
         }},
        {"orthogonal inverse of a general part",
         [] {
             GrMatrixRecord a;
             GrMatrixIdentity(&a);
             a.flags = GR_MATRIX_GENERAL;
             GrMatrixInvertOrthogonal(&a);
         }},
    };
    for (const Case& c : cases) EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), "") << c.name;
}
