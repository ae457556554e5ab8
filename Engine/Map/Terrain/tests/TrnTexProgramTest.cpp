/*
 * Checks the embedded terrain shader programs as streams of 32-bit words. Pixel programs go to the
 * validator whole, while the two vertex programs end in a fog tail that has to be checked and cut
 * off first. Disassembly is printed only with a failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

// A trailing partial word is reported but dropped by the division, so the loop stays inside the
// byte array.
std::vector<u32> Words(u32 which) {
    u32 size = 0;
    const u8* bytes = TrnProgramBytes(which, &size);
    EXPECT_EQ(size % 4, 0u);
    std::vector<u32> words(size / 4);
    for (u32 i = 0; i < words.size(); ++i) words[i] = LeRead32(bytes + 4 * i);
    return words;
}

// Enough for c0 .. c14.
constexpr u32 VS_CONSTANTS = 16;

}  // namespace

TEST(TrnTexPrograms, PixelProgramsAreShaderModel11) {
    for (u32 p : {TRN_PROGRAM_P1, TRN_PROGRAM_P2, TRN_PROGRAM_P3, TRN_PROGRAM_P4}) {
        const std::vector<u32> w = Words(p);
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(w[0], GX_PS_11_VERSION) << p;
        std::string error;
        EXPECT_TRUE(GxShaderValidatePs(w.data(), u32(w.size()), &error)) << p << ": " << error << "\n"
                                                                         << GxShaderDisassemble(w.data(), u32(w.size()));
    }
}

TEST(TrnTexPrograms, ShineVertexProgramsAreShaderModel11WithTheFogTail) {
    const struct {
        u32 program, mask;
    } cases[] = {{TRN_PROGRAM_V1, 15}, {TRN_PROGRAM_V2, 7}};
    for (const auto& c : cases) {
        std::vector<u32> w = Words(c.program);
        // Must stop the test here: with fewer words than the tail, the pointer arithmetic below
        // would start before the buffer.
        ASSERT_GT(w.size(), TRN_PROGRAM_FOG_TAIL_WORDS);
        const u32* tail = w.data() + w.size() - TRN_PROGRAM_FOG_TAIL_WORDS;
        EXPECT_EQ(tail[0], 0x0000F000u);
        EXPECT_EQ(tail[1], c.mask);
        EXPECT_EQ(tail[2], 0xC00F0001u);
        // The body as the material program layer sees it before it adds the fog output.
        w.resize(w.size() - TRN_PROGRAM_FOG_TAIL_WORDS);
        // Cutting the tail leaves the body without an end token, so one is added to give the
        // validator a complete program.
        w.push_back(GX_SHADER_END);
        std::string error;
        EXPECT_TRUE(GxShaderValidateVs11(w.data(), u32(w.size()), VS_CONSTANTS, &error))
            << c.program << ": " << error << "\n"
            << GxShaderDisassemble(w.data(), u32(w.size()));
    }
}
