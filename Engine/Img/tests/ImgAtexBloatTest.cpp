// Expansion of compact texture files into whole mip chains: one-shot, stepped, abandoned, refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/DebugTrace.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgBloat.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Expands one-level texture files made by CompactFile and checks the grown chain, the number of
// steps, the heap and the traced messages. An expansion either runs in one call, with a null state
// pointer, or in steps: the state starts at 0, stays non-zero while work remains and must be
// passed back with the same data and output. A stepped run ends when the state returns to 0, or
// early through ImgAtexBloatAbandon. Heap checks compare HeapBytes before and after, which only
// means something under AddressSanitizer.
#define BLOAT_TEST_HEAP_BYTES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer through this macro, Clang through __has_feature. If both apply,
// the repeated identical definition is legal.
#define BLOAT_TEST_HEAP_BYTES 1
#endif
#ifdef BLOAT_TEST_HEAP_BYTES
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// Bytes the heap holds, where the build can tell; 0 otherwise (the comparison then proves nothing).
size_t HeapBytes() {
#ifdef BLOAT_TEST_HEAP_BYTES
    return __sanitizer_get_current_allocated_bytes();
#else
    return 0;
#endif
}

// Traced lines, kept off the heap so that the leak checks do not count them.
struct Traced {
    // Room for four lines of 63 characters and a terminator; snprintf cuts longer ones.
    char lines[4][64];
    u32 count;
    std::string Line(u32 i) const { return lines[i]; }
};
// Global because the sink is a plain function pointer, so its lambda can capture nothing.
Traced g_traced;

// Installs the sink for the life of the object and restarts the count. Two at once would share
// g_traced, and the first destroyed would remove the sink for both.
struct Traces {
    Traces() {
        g_traced.count = 0;
        DebugTraceSetSink([](const char* text) {
            if (g_traced.count < 4) std::snprintf(g_traced.lines[g_traced.count++], 64, "%s", text);
        });
    }
    ~Traces() { DebugTraceSetSink(nullptr); }
};

// A compact file: the top level only, random blocks with a few solid and transparent ones.
std::vector<u8> CompactFile(GrPixelFormat format, ImgSize size, u32 seed) {
    void* image = GrImageAlloc(format, size, 1);
    const u32 bytes = u32(ImgCalcLevelBytes(format, size, 0));
    std::mt19937 rng(seed);
    auto* top = static_cast<u8*>(ImgLevels(image)[0]);
    for (u32 i = 0; i < bytes; ++i) top[i] = u8(rng());
    // A block has 16 pixels, so its bytes are bits per pixel x 16 / 8: 8 for DXT1, 16 for DXT3 and
    // DXT5.
    const u32 blockBytes = ImgFmtGetBitsPerPixel(format) * 2;
    u32 solid[2];
    ImgDxtMakeSolidBlock(solid, 0xFF204080, format == IMG_FMT_DXT1);
    for (u32 b = 0; b * blockBytes < bytes; b += 5) {
        // Every fifth block gets a solid colour half, which is the last 8 bytes of a block in all
        // three formats.
        u8* block = top + b * blockBytes + blockBytes - 8;
        LeWrite32(block, solid[0]);
        LeWrite32(block + 4, solid[1]);
    }
    Array<u8> out;
    EXPECT_TRUE(ImgAtexWriteAtex(ImgLevels(image), format, size, 1, &out));
    GrImageFree(image);
    return std::vector<u8>(out.begin(), out.end());
}

TEST(ImgAtexBloatTest, CompactFileGrowsItsChainAndKeepsItsBytes) {
    for (const GrPixelFormat format : {IMG_FMT_DXT1, IMG_FMT_DXT3, IMG_FMT_DXT5}) {
        const std::vector<u8> compact = CompactFile(format, {64, 64}, format);
        Array<u8> out;
        ASSERT_NE(GrImageBloatAtex(u32(compact.size()), compact.data(), &out, nullptr), 0u) << format;
        ASSERT_GE(out.Count(), compact.size());
        // The compact file must remain an exact prefix of the result, with the new levels appended
        // after it.
        EXPECT_EQ(std::memcmp(out.Data(), compact.data(), compact.size()), 0) << format;
        void* image = nullptr;
        u32 got = 0, levels = 0;
        ImgSize size{};
        ASSERT_EQ(GrImageLoadFromMemory(out.Count(), out.Data(), &image, nullptr, &got, &size, &levels), 1u);
        EXPECT_EQ(got, format);
        EXPECT_EQ(size.width, 64u);
        EXPECT_EQ(size.height, 64u);
        // Sides of 64, 32, 16, 8, 4, 2 and 1.
        EXPECT_EQ(levels, 7u);
        GrImageFree(image);
    }
}

TEST(ImgAtexBloatTest, SteppedExpansionReturnsOneUntilItsLastCall) {
    const std::vector<u8> compact = CompactFile(IMG_FMT_DXT1, {64, 64}, 7);
    Array<u8> whole;
    ASSERT_EQ(ImgAtexBloat(u32(compact.size()), compact.data(), &whole, nullptr), 1u);
    Array<u8> out;
    uptr state = 0;
    u32 calls = 0, result = 0;
    do {
        result = GrImageBloatAtex(u32(compact.size()), compact.data(), &out, &state);
        ++calls;
        if (state) {
            EXPECT_EQ(result, 1u);
        }
    } while (state && calls < 100);
    // The loop also stops at 100 calls, so a state still set here means the expansion never
    // finished.
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(result, 1u);
    // Load, the work image, six levels resampled, six converted back, the writer.
    EXPECT_EQ(calls, 15u);
    ASSERT_EQ(out.Count(), whole.Count());
    EXPECT_EQ(std::memcmp(out.Data(), whole.Data(), whole.Count()), 0);
}

TEST(ImgAtexBloatTest, EveryLevelMadeIsAStepOfItsOwn) {
    // An expansion of a one-level 4 x 4 file: the chain has three levels.
    const std::vector<u8> compact = CompactFile(IMG_FMT_DXT5, {4, 4}, 3);
    Array<u8> out;
    uptr state = 0;
    u32 calls = 0;
    while (GrImageBloatAtex(u32(compact.size()), compact.data(), &out, &state) && state) ++calls;
    // The last call clears the state and ends the loop uncounted, hence the + 1. Two levels are
    // made, 2 x 2 and 1 x 1, each resampled and converted: 7 calls.
    EXPECT_EQ(calls + 1, 1u + 1u + 2u + 2u + 1u);
}

TEST(ImgAtexBloatTest, AbandoningHalfWayFreesEverything) {
    const std::vector<u8> compact = CompactFile(IMG_FMT_DXT5, {64, 64}, 9);
    // All four counts are below the 15 calls of a 64 x 64 chain, so the state is still set when
    // abandoned.
    for (const u32 steps : {1u, 2u, 5u, 11u}) {
        const size_t before = HeapBytes();
        Array<u8> out;
        uptr state = 0;
        for (u32 i = 0; i < steps; ++i) ASSERT_EQ(ImgAtexBloat(u32(compact.size()), compact.data(), &out, &state), 1u);
        ASSERT_NE(state, 0u) << steps;
        ImgAtexBloatAbandon(&state);
        EXPECT_EQ(state, 0u);
        // The output's own storage must go before the heap is compared.
        out.Clear();
        EXPECT_EQ(HeapBytes(), before) << steps;
    }
    uptr cleared = 0;
    // Abandoning a state of 0, or a null pointer, must do nothing.
    ImgAtexBloatAbandon(&cleared);
    ImgAtexBloatAbandon(nullptr);
}

TEST(ImgAtexBloatTest, DataThatDoesNotLoadIsTracedAndFreesItsState) {
    std::vector<u8> broken = CompactFile(IMG_FMT_DXT1, {64, 64}, 1);
    // Byte 12 follows the file head and starts the first chunk with its size.
    LeWrite32(&broken[12], 4);  // a chunk size below the least
    const size_t before = HeapBytes();
    Traces traces;
    Array<u8> out;
    uptr state = 0;
    EXPECT_EQ(GrImageBloatAtex(u32(broken.size()), broken.data(), &out, &state), 0u);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(GrImageBloatAtex(u32(broken.size()), broken.data(), &out, nullptr), 0u);
    // Compared before Line builds its strings, which could allocate.
    EXPECT_EQ(HeapBytes(), before);
    ASSERT_EQ(g_traced.count, 2u);
    EXPECT_EQ(g_traced.Line(0), "DnBloat: load failed");
    EXPECT_EQ(g_traced.Line(1), "DnBloat: load failed");
}

TEST(ImgAtexBloatTest, OnlyTheAtexMagicIsExpanded) {
    std::vector<u8> terrain = CompactFile(IMG_FMT_DXT1, {16, 16}, 2);
    // Only the magic changes, so the rest of the file would still load.
    std::memcpy(terrain.data(), "ATTX", 4);
    Traces traces;
    Array<u8> out;
    uptr state = 0;
    EXPECT_EQ(GrImageBloatAtex(u32(terrain.size()), terrain.data(), &out, &state), 0u);
    EXPECT_EQ(GrImageBloatAtex(3, "ATE", &out, &state), 0u);
    EXPECT_EQ(GrImageBloatAtex(4, nullptr, &out, &state), 0u);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(g_traced.count, 0u);  // refused before any load
}

}  // namespace
