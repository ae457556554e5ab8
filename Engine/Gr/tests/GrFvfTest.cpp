// Vertex format codes: strides, packing, the texture and plane helpers, and conversion with its fast
// paths checked against the generic path.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/Hash.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

GR_TEST_ENVIRONMENT();

// Fills the matrix as three rows of four, the fourth number of each row being the translation.
// Taking the array by reference makes sizeof cover all twelve floats and rejects longer lists;
// members not set here stay zero.
GrMatrixRecord Rows(const float (&r)[12], u32 flags = 1) {
    GrMatrixRecord m{};
    std::memcpy(m.m, r, sizeof r);
    m.flags = flags;
    return m;
}

std::vector<float> Floats(const std::vector<u8>& bytes) {
    std::vector<float> f(bytes.size() / 4);
    std::memcpy(f.data(), bytes.data(), f.size() * 4);
    return f;
}

TEST(GrFvfFormatTest, Strides) {
    const struct {
        u32 format, stride;
    } cases[] = {{0, 0},       {0x1, 12},  {0x5, 24},    {0x105, 32}, {0x337, 68},
                 {0xF43, 60},  {0xFFFF, 132}, {0x81, 12}, {0x40, 12},  {0xFF00, 64}};
    for (const auto& c : cases) EXPECT_EQ(GrFvfGetStride(c.format), c.stride) << std::hex << c.format;
    // Each table entry is the sum of its bits' sizes.
    const u32 sizes[16] = {12, 4, 12, 4, 12, 12, 12, 0, 8, 8, 8, 8, 8, 8, 8, 8};
    // The step is 4369 / 17 + 1 = 258, so the loop samples 255 codes spread over the 16-bit range.
    for (u32 f = 0; f < 0x10000; f += 0x1111 / 17 + 1) {
        u32 sum = 0;
        for (u32 b = 0; b < 16; ++b)
            if (f & (1u << b)) sum += sizes[b];
        EXPECT_EQ(GrFvfGetStride(f), sum) << std::hex << f;
    }
}

TEST(GrFvfFormatTest, Make) {
    const struct {
        u32 normal, pairs, matrices, format, stride;
    } cases[] = {{0, 0, 1, 0x1, 12}, {1, 1, 1, 0x105, 32}, {1, 2, 2, 0x307, 44}, {0, 8, 0, 0xFF01, 76}};
    for (const auto& c : cases) {
        u32 format = 0, stride = 0;
        // A matrix count of 0 or 1 needs no index word; 2 adds bit 0x2. One normal, two pairs and
        // two matrices give 0x307, or 12 + 4 + 12 + 16 = 44 bytes.
        GrFvfMake(c.normal, c.pairs, c.matrices, &format, &stride);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(stride, c.stride);
    }
}

TEST(GrFvfFormatTest, PackedUnitVectors) {
    const struct {
        float v[3];
        u32 word;
    } cases[] = {{{0, 0, 1}, 0x008080FF}, {{1, 0, 0}, 0x00FF8080}, {{0, -1, 0}, 0x00800080}, {{-1, -1, -1}, 0}};
    // The word holds x in bits 16 to 23, y in bits 8 to 15 and z in the low byte; the top byte
    // stays 0.
    for (const auto& c : cases) EXPECT_EQ(GrFvfPack(c.v), c.word);
    EXPECT_EQ(GrFvfEncode(-0.5f), 64u);
    // The scale lies just under one half, so 0.5 comes to 191.9999 and is cut to 191. The same
    // shortfall keeps 1.0 at 255 instead of spilling over to 256.
    EXPECT_EQ(GrFvfEncode(0.5f), 191u);
    EXPECT_EQ(GrFvfEncode(0.0f), 128u);
    EXPECT_EQ(GrFvfEncode(1.0f), 255u);
    // One rounding: every byte is floor((v x 0.49999952 + 0.5) x 256) computed exactly.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-1, 1);
    for (int i = 0; i < 20000; ++i) {
        const float v = d(rng);
        // Adding 1.5 rather than 0.5 puts the sum between 1 and 2, where the exponent of a float
        // is fixed. The eight highest fraction bits, 15 to 22, are then the encoded byte: 0 gives
        // 1.5, half of the fraction, or 128.
        const double exact = (double(v) * double(0.49999952316284180) + 1.5);
        // The single rounding of the exact sum, then its top fraction bits.
        const float rounded = float(exact);
        u32 bits;
        std::memcpy(&bits, &rounded, 4);
        EXPECT_EQ(GrFvfEncode(v), (bits >> 15) & 0xFF) << v;
    }
}

TEST(GrFvfTexTest, TransformTexCoords) {
    // Format 0x305: position, normal, two pairs; stride 40, pairs at 24 and 32.
    const u32 format = 0x305;
    std::vector<float> v(10 * 3);
    for (size_t i = 0; i < v.size(); ++i) v[i] = float(i);
    // Flags 0 without translation writes nothing, however large the count (the array is too short).
    const GrMatrixRecord none = Rows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0}, 0);
    GrFvfTransformTexCoords(v.data(), 0, format, 1, 0x7FFFFFFF, &none);
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], float(i));

    const GrMatrixRecord translate = Rows({5, 6, 0, 1, 7, 8, 0, 2, 9, 9, 9, 9}, 0);
    // The flags decide which entries are read. With 0 only the translation counts, with 2 the
    // diagonal as well, and with 9 the full two rows. So (3, 4) becomes (2 * 3 + 1, 3 * 4 + 2) =
    // (7, 14) here, and the 6 and 7 off the diagonal must have no effect.
    const GrMatrixRecord scale = Rows({2, 6, 0, 1, 7, 3, 0, 2, 9, 9, 9, 9}, 2);
    const GrMatrixRecord general = Rows({2, 6, 0, 1, 7, 3, 0, 2, 9, 9, 9, 9}, 9);
    const struct {
        const GrMatrixRecord* m;
        u32 pair;
        float u, v;  // from (3, 4)
    } cases[] = {{&translate, 0, 4, 6}, {&scale, 1, 7, 14}, {&general, 0, 6 + 24 + 1, 21 + 12 + 2}};
    for (const auto& c : cases) {
        std::vector<float> w(20, 0.0f);
        // In floats: position and normal take 6, each pair 2 more. The 10 added below skips vertex
        // 0, since the call starts at vertex 1.
        const u32 off = 6 + 2 * c.pair;
        w[10 + off] = 3;
        w[10 + off + 1] = 4;
        GrFvfTransformTexCoords(w.data(), 1, format, c.pair, 1, c.m);
        EXPECT_EQ(w[10 + off], c.u);
        EXPECT_EQ(w[10 + off + 1], c.v);
        // Everything but the chosen pair of vertex 1 must still be zero, including vertex 0 and
        // the other pair.
        for (u32 i = 0; i < 20; ++i) {
            if (i != 10 + off && i != 10 + off + 1) {
                EXPECT_EQ(w[i], 0.0f) << i;
            }
        }
    }
}

TEST(GrFvfDeathTest, PairBeyondTheSlots) {
    std::vector<float> v(40);
    const GrMatrixRecord m = Rows({1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0}, 0);
    GrFvfTransformTexCoords(v.data(), 0, 0x301, 1, 1, &m);  // the last slot is fine
    EXPECT_EXIT(GrFvfTransformTexCoords(v.data(), 0, 0x301, 2, 1, &m), testing::ExitedWithCode(1), "");
    // Without any pair in the format even slot 0 is out of range. The check expects an orderly
    // exit with code 1, not a crash.
    EXPECT_EXIT(GrFvfTransformTexCoords(v.data(), 0, 0x001, 0, 1, &m), testing::ExitedWithCode(1), "");
}

TEST(GrFvfPlaneTest, PlaneByWholeIndexWord) {
    // Format 0x3: position and index word.
    struct {
        float p[3];
        u32 index;
    } verts[2] = {{{1, 2, 3}, 0x101}, {{1, 2, 3}, 0}};
    std::vector<float> planes(0x102 * 4, 0.0f);
    // Each plane is picked so that a wrong choice shows. For (1, 2, 3) the whole word 0x101 gives
    // z + 0.5 = 3.5, while its low byte alone would pick plane 1 and give y = 2.
    planes[0] = 1;             // plane 0: x
    planes[1 * 4 + 1] = 1;     // plane 1 (the low byte): y
    planes[0x101 * 4 + 2] = 1; // plane 0x101: z + 0.5
    planes[0x101 * 4 + 3] = 0.5f;
    float out[2] = {};
    DdiComputePlaneDistances(out, verts, 0x3, 2, planes.data());
    EXPECT_EQ(out[0], 3.5f);
    EXPECT_EQ(out[1], 1.0f);
    // Without index words every vertex takes plane 0.
    const float plain[6] = {4, 5, 6, 7, 8, 9};
    DdiComputePlaneDistances(out, plain, 0x1, 2, planes.data());
    // Plane 0 returns x, so the results are the first coordinates of the two packed positions, 4
    // and 7.
    EXPECT_EQ(out[0], 4.0f);
    EXPECT_EQ(out[1], 7.0f);
}

// ---- Conversion
std::vector<u8> Convert(u32 dstFormat, const void* src, u32 srcFormat, u32 count, const GrMatrixRecord* m,
                        u32 transform, u8 fill = 0xCD) {
    // Allocates one vertex more than is converted and writes from vertex 1 on. Callers therefore
    // look for results one stride in, and vertex 0 keeps the fill value as a guard against writes
    // that start too early.
    std::vector<u8> out(GrFvfGetStride(dstFormat) * (count + 1), fill);
    ConvertFvf(out.data(), 1, dstFormat, src, srcFormat, count, m, transform);
    return out;
}

const GrMatrixRecord kShift = Rows({1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30});

TEST(GrFvfConvertTest, EqualFormatsCopyWithoutTheRegistry) {
    const float src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<u8> out = Convert(0x105, src, 0x105, 1, nullptr, 0);
    EXPECT_EQ(std::memcmp(out.data() + 32, src, 32), 0);
    // The whole first stride must still hold the fill value.
    for (u32 i = 0; i < 32; ++i) EXPECT_EQ(out[i], 0xCD);  // vertex 0 untouched: dstFirst 1
    // Odd formats without a fast path copy the same way.
    const u32 word = 0xDEADBEEF;
    std::vector<u8> one(4);
    ConvertFvf(one.data(), 0, 0x8, &word, 0x8, 1, nullptr, 0);
    EXPECT_EQ(std::memcmp(one.data(), &word, 4), 0);
}

TEST(GrFvfConvertTest, TransformedPositionAndNormal) {
    const float src[8] = {1, 2, 3, 0, 0, 1, 0.25f, 0.75f};
    // The matrix moves the position by (10, 20, 30); the normal must not pick up the translation,
    // and the pair passes through unchanged.
    const std::vector<float> out = Floats(Convert(0x105, src, 0x105, 1, &kShift, 1));
    const float want[8] = {11, 22, 33, 0, 0, 1, 0.25f, 0.75f};
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(out[8 + i], want[i]) << i;
}

TEST(GrFvfConvertTest, DroppingTheIndexSkins) {
    struct {
        float p[3];
        u32 index;
        float n[3];
        float uv[2];
    } src[2] = {{{1, 2, 3}, 0x201, {0, 0, 1}, {5, 6}}, {{1, 2, 3}, 0, {0, 1, 0}, {7, 8}}};
    GrMatrixRecord palette[2] = {Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}),
                                 Rows({0, -1, 0, 100, 1, 0, 0, 0, 0, 0, 1, 0})};
    // Transform 0 still skins; only the index word's low byte selects (0x201 -> 1).
    const std::vector<float> out = Floats(Convert(0x105, src, 0x107, 2, palette, 0));
    // Matrix 1 turns the first position (1, 2, 3) into (-2 + 100, 1, 3) = (98, 1, 3). The palette
    // has just two entries, so taking 0x201 as a whole would read beyond it. The second vertex
    // uses the identity.
    const float want[16] = {98, 1, 3, 0, 0, 1, 5, 6, 1, 2, 3, 0, 1, 0, 7, 8};
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(out[8 + i], want[i]) << i;
}

TEST(GrFvfConvertTest, GenericFieldRules) {
    const float n105[8] = {1, 2, 3, 0, 0, 1, 5, 6};
    // 0x105 -> 0x107: the index word is 0.
    {
        const std::vector<u8> out = Convert(0x107, n105, 0x105, 1, nullptr, 0);
        u32 index;
        // The first 36 is the stride of 0x107, which skips the guard vertex; the 12 skips the
        // position in front of the index word.
        std::memcpy(&index, out.data() + 36 + 12, 4);
        EXPECT_EQ(index, 0u);
        const std::vector<float> f = Floats(out);
        EXPECT_EQ(f[9 + 4], 0.0f);
        EXPECT_EQ(f[9 + 6], 1.0f);
        EXPECT_EQ(f[9 + 7], 5.0f);
    }
    // 0x105 -> 0x141: packed words 0 (no tangent and binormal), normal dropped.
    {
        const std::vector<u8> out = Convert(0x141, n105, 0x105, 1, nullptr, 0);
        const std::vector<float> f = Floats(out);
        const u8* v = out.data() + 32;
        // Bytes 12 to 23 are the three packed words. The source's normal is not packed into them
        // even though it has one.
        for (u32 i = 12; i < 24; ++i) EXPECT_EQ(v[i], 0) << i;
        EXPECT_EQ(f[8 + 6], 5.0f);
    }
    // 0x141 -> 0x105: the normal is zero; the packed words are not unpacked.
    {
        struct {
            float p[3];
            u32 packed[3];
            float uv[2];
        } src = {{1, 2, 3}, {0x008080FF, 0x00FF8080, 0x00800080}, {5, 6}};
        const std::vector<float> f = Floats(Convert(0x105, &src, 0x141, 1, nullptr, 0));
        // The three zeros in the middle are the normal: the packed words are there in the source,
        // but the generic path does not decode them.
        const float want[8] = {1, 2, 3, 0, 0, 0, 5, 6};
        for (u32 i = 0; i < 8; ++i) EXPECT_EQ(f[8 + i], want[i]) << i;
    }
    // 0x105 -> 0x135 (no fast path): tangent and binormal zero.
    {
        const std::vector<float> f = Floats(Convert(0x135, n105, 0x105, 1, nullptr, 0));
        // Normal first, then six zeros for tangent and binormal, then the pair: 14 floats, the
        // 56-byte stride of 0x135.
        const float want[14] = {1, 2, 3, 0, 0, 1, 0, 0, 0, 0, 0, 0, 5, 6};
        for (u32 i = 0; i < 14; ++i) EXPECT_EQ(f[14 + i], want[i]) << i;
    }
    // 0x303 -> 0x301 (no fast path) skins by the index.
    {
        struct {
            float p[3];
            u32 index;
            float uv[4];
        } src = {{1, 2, 3}, 1, {5, 6, 7, 8}};
        // Matrix 0 is all zeros, so ignoring the index word would collapse the position to the
        // origin instead of giving (11, 22, 33).
        GrMatrixRecord palette[2] = {Rows({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), kShift};
        const std::vector<float> f = Floats(Convert(0x301, &src, 0x303, 1, palette, 0));
        const float want[7] = {11, 22, 33, 5, 6, 7, 8};
        for (u32 i = 0; i < 7; ++i) EXPECT_EQ(f[7 + i], want[i]) << i;
    }
    // Confirms that the cases above really went through the generic path. Registered paths that
    // drop the index word carry transform 1, so that is the value to look up here, although the
    // conversion was asked for with 0.
    EXPECT_EQ(GrFvfFindConverter(0x301, 0x303, 1), nullptr);
    EXPECT_EQ(GrFvfFindConverter(0x135, 0x105, 0), nullptr);
}

TEST(GrFvfConvertTest, CountZeroWritesNothing) {
    // Each row is destination, source and transform. Together they reach the plain copy, the fast
    // paths and the generic path, with and without skinning.
    const u32 formats[][3] = {{0x105, 0x105, 0}, {0x105, 0x105, 1}, {0x101, 0x105, 0}, {0x135, 0x105, 0},
                              {0x105, 0x107, 0}, {0x301, 0x303, 0}};
    // Four bytes are less than one vertex of any format listed, so a count of 0 must also read
    // nothing.
    const u8 src[4] = {};
    for (const auto& f : formats) {
        const std::vector<u8> out = Convert(f[0], src, f[1], 0, &kShift, f[2]);
        for (u8 b : out) EXPECT_EQ(b, 0xCD) << std::hex << f[0] << " " << f[1];
    }
}

TEST(GrFvfDeathTest, TransformIntoAnIndexWord) {
    const float src[9] = {1, 2, 3, 0, 0, 0, 1, 0, 0};
    std::vector<u8> out(64);
    // A destination that keeps an index word cannot be combined with a transform, whether the
    // source has no index word, as here, or has one, as in the next call.
    EXPECT_EXIT(ConvertFvf(out.data(), 0, 0x107, src, 0x105, 1, &kShift, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConvertFvf(out.data(), 0, 0x107, src, 0x107, 1, &kShift, 1), testing::ExitedWithCode(1), "");
}

TEST(GrFvfRegistryTest, FortyFourFastPathsInOrder) {
    // Destination, source and transform of each fast path, in the order the table is walked. A
    // path added or moved in the registry has to be added or moved here as well.
    const u32 order[44][3] = {
        {0x0001, 0x0005, 0}, {0x0005, 0x0001, 0}, {0x0005, 0x0007, 1}, {0x0101, 0x0105, 0}, {0x0105, 0x0101, 0},
        {0x0105, 0x0105, 1}, {0x0101, 0x0103, 1}, {0x0105, 0x0107, 1}, {0x0301, 0x0305, 0}, {0x0305, 0x0301, 0},
        {0x0305, 0x0305, 1}, {0x0305, 0x0307, 1}, {0x0701, 0x0705, 0}, {0x0705, 0x0701, 0}, {0x0705, 0x0705, 1},
        {0x0705, 0x0707, 1}, {0x0F01, 0x0F05, 0}, {0x0F05, 0x0F01, 0}, {0x0F05, 0x0F05, 1}, {0x0F05, 0x0F07, 1},
        {0x0005, 0x0105, 0}, {0x0005, 0x0305, 0}, {0x0005, 0x0705, 0}, {0x0005, 0x0F05, 0}, {0x0005, 0x0107, 1},
        {0x0005, 0x0307, 1}, {0x0005, 0x0707, 1}, {0x0005, 0x0F07, 1}, {0x0705, 0x0105, 0}, {0x0705, 0x0305, 0},
        {0x0105, 0x0305, 0}, {0x0705, 0x0105, 1}, {0x0705, 0x0305, 1}, {0x0105, 0x0305, 1}, {0x0141, 0x0135, 0},
        {0x0341, 0x0335, 0}, {0x0341, 0x0337, 1}, {0x0343, 0x0337, 0}, {0x0741, 0x0735, 0}, {0x0741, 0x0737, 1},
        {0x0743, 0x0737, 0}, {0x0F41, 0x0F37, 1}, {0x0F43, 0x0F37, 0}, {0x0F41, 0x0F35, 0}};
    const HashTable* table = GrFvfConverterTable();
    ASSERT_EQ(HashCount(table), 44u);
    u32 i = 0;
    for (void* e = HashFirst(table); e; e = HashNext(table, e), ++i) {
        const auto* c = static_cast<const GrFvfConverter*>(e);
        EXPECT_EQ(c->dstFormat, order[i][0]) << i;
        EXPECT_EQ(c->srcFormat, order[i][1]) << i;
        EXPECT_EQ(c->transform, order[i][2]) << i;
        EXPECT_EQ(c->key, GrFvfKey(order[i][0], order[i][1], order[i][2]));
        // The lookup must return the very entry found by walking the table, which also shows that
        // no two entries share a key.
        EXPECT_EQ(GrFvfFindConverter(order[i][0], order[i][1], order[i][2]), c);
    }

    // Every fast path gives the generic path's output for random vertices.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> d(-1, 1);
    // One matrix for each value a byte can take, because skinning selects by the low byte of the
    // index word.
    GrMatrixRecord palette[256];
    for (auto& m : palette) {
        for (float& x : m.m) x = d(rng) * 4;
        m.flags = 1;
    }
    const u32 count = 37;
    for (const auto& t : order) {
        const u32 srcStride = GrFvfGetStride(t[1]);
        std::vector<u8> src(srcStride * count);
        for (u32 n = 0; n < count; ++n)
            for (u32 w = 0; w < srcStride / 4; ++w) {
                const float f = d(rng);
                std::memcpy(&src[n * srcStride + 4 * w], &f, 4);
            }
        if (t[1] & GR_FVF_MATRIX_INDEX)
            for (u32 n = 0; n < count; ++n) {
                // The random float bits at offset 12, right after the position, give way to a
                // plain index from 0 to 255, so every index written has a matrix in the palette.
                const u32 index = u32(rng()) & 0xFF;
                std::memcpy(&src[n * srcStride + 12], &index, 4);
            }
        const u32 dstStride = GrFvfGetStride(t[0]);
        // Both buffers start with the same fill, so a byte that one path writes and the other
        // leaves alone shows up as a difference.
        std::vector<u8> fast(dstStride * count, 0xAB), generic(dstStride * count, 0xAB);
        const GrFvfConverter* c = GrFvfFindConverter(t[0], t[1], t[2]);
        ASSERT_NE(c, nullptr);
        // Called directly with the start and end of the output, so that ConvertFvf cannot pick
        // another path.
        c->convert(fast.data(), fast.data() + fast.size(), src.data(), count, palette);
        GrFvfConvertGeneric(generic.data(), t[0], src.data(), t[1], count, palette, t[2]);
        // The comparison is byte for byte with no tolerance. A fast path must therefore do its
        // arithmetic so that it rounds just as the generic path does, not merely come close.
        EXPECT_EQ(fast, generic) << std::hex << t[0] << " " << t[1] << " " << t[2];
    }
}

}  // namespace
