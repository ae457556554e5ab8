// Shader code checks: framing and the vertex shader 1.1 rules refuse malformed code without reading
// past it; the recording device refuses what the checks refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Os/tests/ExeTestReport.h"

namespace {

// m4x4 oPos, v0, c0 after its declaration.
std::vector<u32> Minimal() {
    // Nine words, and the tests patch them by index: 0 version, 1 to 3 the dcl and its two
    // parameters, 4 the m4x4 instruction, 5 its destination, 6 and 7 its sources, 8 the end token.
    // Inserting or reordering a word here shifts the targets of both case tables and of the device
    // test. Swizzle 0xE4 packs two bits per component from the low end, 0, 1, 2, 3, which is plain
    // xyzw.
    return {GX_VS_11_VERSION,
            GxTokenInstruction(GX_OP_DCL, 2), GxTokenUsage(GX_USAGE_POSITION, 0), GxTokenDest(GX_REG_INPUT, 0, 0xF),
            GxTokenInstruction(GX_OP_M4X4, 3), GxTokenDest(GX_REG_RASTOUT, 0, 0xF),
            GxTokenSource(GX_REG_INPUT, 0, 0xE4, false, false), GxTokenSource(GX_REG_CONST, 0, 0xE4, false, false),
            GX_SHADER_END};
}

TEST(GxShaderCode, MinimalCodeIsFramedValidAndReadable) {
    const std::vector<u32> w = Minimal();
    // The frame result is the length in words with the end token included, so a complete program
    // gives 9 here. Zero is the failure result, which the truncation test relies on.
    EXPECT_EQ(GxShaderFrame(w.data(), u32(w.size()), nullptr), w.size());
    std::string error;
    EXPECT_TRUE(GxShaderValidateVs11(w.data(), u32(w.size()), 96, &error)) << error;
    EXPECT_EQ(GxShaderDisassemble(w.data(), u32(w.size())), "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n");
}

TEST(GxShaderCode, MalformedCodeIsRefused) {
    // Each row overwrites one word of Minimal, so a refusal can be tied to that word. For example,
    // length 9 at index 4 would run to word 13 of a 9-word program, and a matrix at c93 needs c93
    // to c96 when 96 constants end at c95. In the version words the top half is 0xFFFE for vertex
    // code and 0xFFFF for pixel code, with major and minor numbers in the low bytes.
    const struct {
        const char* what;
        u32 at, value;
        u32 constants;
    } cases[] = {
        {"unknown opcode", 4, GxTokenInstruction(0x1234, 3), 96},
        {"length past the code", 4, GxTokenInstruction(GX_OP_M4X4, 9), 96},
        {"wrong length", 4, GxTokenInstruction(GX_OP_M4X4, 2), 96},
        {"r12", 6, GxTokenSource(GX_REG_TEMP, 12, 0xE4, false, false), 96},
        {"v16", 6, GxTokenSource(GX_REG_INPUT, 16, 0xE4, false, false), 96},
        {"matrix past the constants", 7, GxTokenSource(GX_REG_CONST, 93, 0xE4, false, false), 96},
        {"relative temporary", 6, GxTokenSource(GX_REG_TEMP, 0, 0xE4, false, true), 96},
        {"source modifier other than negate", 6, GxTokenSource(GX_REG_INPUT, 0, 0xE4, false, false) | 0x2000000, 96},
        {"oD2", 5, GxTokenDest(GX_REG_ATTROUT, 2, 0xF), 96},
        {"oT8", 5, GxTokenDest(GX_REG_TEXCRDOUT, 8, 0xF), 96},
        {"empty write mask", 5, GxTokenDest(GX_REG_RASTOUT, 0, 0), 96},
        {"saturate", 5, GxTokenDest(GX_REG_RASTOUT, 0, 0xF) | 0x100000, 96},
        {"constant written", 5, GxTokenDest(GX_REG_CONST, 0, 0xF), 96},
        {"pixel version", 0, 0xFFFF0101, 96},
        {"version 2.0", 0, 0xFFFE0200, 96},
        {"no end token", 8, GxTokenInstruction(GX_OP_NOP, 0), 96},
    };
    for (const auto& c : cases) {
        // A fresh copy per row keeps one row's damage out of the next.
        std::vector<u32> w = Minimal();
        w[c.at] = c.value;
        std::string error;
        EXPECT_FALSE(GxShaderValidateVs11(w.data(), u32(w.size()), c.constants, &error)) << c.what;
        // A refusal must also explain itself, so false with an empty message fails too.
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // Relative reads are bounded when run, not here.
    std::vector<u32> w = Minimal();
    // Base 200 lies far beyond the 96 constants, while a plain c93 was refused above, so the
    // relative flag alone makes this acceptable. The null argument also shows that a caller may
    // decline the message.
    w[7] = GxTokenSource(GX_REG_CONST, 200, 0xE4, false, true);
    EXPECT_TRUE(GxShaderValidateVs11(w.data(), u32(w.size()), 96, nullptr));
}

TEST(GxShaderCode, SlotsCountMatrixMacrosByTheirExpansion) {
    // Builds a program with the given number of m4x4 and mov instructions. There are no dcl
    // tokens, so nothing else can add to the slot count.
    auto code = [](u32 m4x4s, u32 movs) {
        std::vector<u32> w = {GX_VS_11_VERSION};
        for (u32 i = 0; i < m4x4s; ++i)
            w.insert(w.end(), {GxTokenInstruction(GX_OP_M4X4, 3), GxTokenDest(GX_REG_RASTOUT, 0, 0xF),
                               GxTokenSource(GX_REG_INPUT, 0, 0xE4, false, false),
                               GxTokenSource(GX_REG_CONST, 0, 0xE4, false, false)});
        for (u32 i = 0; i < movs; ++i)
            w.insert(w.end(), {GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_TEMP, 0, 0xF),
                               GxTokenSource(GX_REG_INPUT, 0, 0xE4, false, false)});
        w.push_back(GX_SHADER_END);
        return w;
    };
    // An m4x4 counts as four slots: 31 * 4 + 4 = 128 passes and 31 * 4 + 5 = 129 does not. Counted
    // as single instructions these would be only 35 and 36, so the pair fails if the expansion is
    // dropped.
    const std::vector<u32> full = code(31, 4), over = code(31, 5);
    EXPECT_TRUE(GxShaderValidateVs11(full.data(), u32(full.size()), 96, nullptr));
    EXPECT_FALSE(GxShaderValidateVs11(over.data(), u32(over.size()), 96, nullptr));
}

TEST(GxShaderCode, FramingNeverReadsPastTheWords) {
    const std::vector<u32> w = Minimal();
    // The end token is the last word, so each prefix from 0 to 8 words lacks it and must be
    // refused. The sweep cuts the program between instructions as well as in the middle of their
    // parameters.
    for (u32 n = 0; n < w.size(); ++n) {
        // Exact-size copies: a read past them is an address-sanitizer failure.
        std::vector<u32> cut(w.begin(), w.begin() + n);
        EXPECT_EQ(GxShaderFrame(cut.data(), n, nullptr), 0u) << n;
        EXPECT_FALSE(GxShaderValidateVs11(cut.data(), n, 96, nullptr)) << n;
        // The text for cut code is not compared; the call is here so that an out-of-bounds read
        // shows up under the sanitizer.
        GxShaderDisassemble(cut.data(), n);
    }
    // A comment's length is honoured.
    const std::vector<u32> comment = {GX_VS_11_VERSION, GX_OP_COMMENT | 2u << 16, GX_SHADER_END, 7, GX_SHADER_END};
    EXPECT_EQ(GxShaderFrame(comment.data(), u32(comment.size()), nullptr), 5u);
}

// Pixel code of `version` with the given body.
std::vector<u32> Pixel(u32 version, std::initializer_list<u32> body) {
    std::vector<u32> w = {version};
    w.insert(w.end(), body);
    w.push_back(GX_SHADER_END);
    return w;
}

TEST(GxShaderCode, PixelShadersKeepToTheirVersion) {
    constexpr u32 T = 3, S = 10, OC = 8;  // texture, sampler, colour output
    // r0 is a destination token and t0 a source token, so they are not interchangeable even though
    // both name a register.
    const u32 r0 = GxTokenDest(GX_REG_TEMP, 0, 0xF), t0 = GxTokenSource(T, 0, 0xE4, false, false);
    // A whole mov r0, t0 in three words, spliced into several rows below and repeated for the
    // instruction limit.
    const u32 movR0T0[] = {GxTokenInstruction(GX_OP_MOV, 2), r0, t0};
    struct Case {
        const char* what;
        std::vector<u32> code;
        bool ok;
    };
    // Opcode 66 changes shape with the version: one parameter in 1.1, two in 1.4, three in 2.0,
    // where the sampler is named explicitly. Destination bits from 24 up hold the result shift, so
    // 0x02100000 is shift 2 (x4) plus the saturate bit, and 0x01000000 is x2. Source bits from 24
    // up hold the modifier, 4 being bx2. The phase token 0xFFFD stands alone without parameters.
    // Several refused rows reuse a form accepted under another version, which proves that the
    // version decides.
    const Case cases[] = {
        {"ps 1.1 tex and mov", Pixel(0xFFFF0101, {GxTokenInstruction(66, 1), GxTokenDest(T, 0, 0xF), movR0T0[0], movR0T0[1], movR0T0[2]}), true},
        {"ps 1.1 saturate, x4 and bx2", Pixel(0xFFFF0101, {GxTokenInstruction(GX_OP_MOV, 2), r0 | 0x02100000, t0 | (4u << 24)}), true},
        // Immediates are float bits: 0.25 and -0.25, whose top bit differs.
        {"ps 1.1 def of positive and negative values", Pixel(0xFFFF0101, {GxTokenInstruction(GX_OP_DEF, 5), GxTokenDest(GX_REG_CONST, 7, 0xF), 0x3E800000, 0xBE800000, 0, 0x3F800000}), true},
        {"ps 1.1 co-issue", Pixel(0xFFFF0101, {GxTokenInstruction(GX_OP_MOV, 2) | 0x40000000, r0, t0}), true},
        {"ps 1.4 texld with a source and phase", Pixel(0xFFFF0104, {GxTokenInstruction(66, 2), r0, t0, 0xFFFD, movR0T0[0], movR0T0[1], movR0T0[2]}), true},
        {"ps 2.0 texld", Pixel(0xFFFF0200, {GxTokenInstruction(GX_OP_DCL, 2), GX_PARAM_BIT | 0x10000000, GxTokenDest(S, 0, 0xF), GxTokenInstruction(66, 3), r0, t0, GxTokenSource(S, 0, 0xE4, false, false), GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(OC, 0, 0xF), GxTokenSource(GX_REG_TEMP, 0, 0xE4, false, false)}), true},
        {"ps 1.3 temp r2", Pixel(0xFFFF0103, {GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_TEMP, 2, 0xF), t0}), false},
        {"ps 1.1 constant c8", Pixel(0xFFFF0101, {GxTokenInstruction(GX_OP_MOV, 2), r0, GxTokenSource(GX_REG_CONST, 8, 0xE4, false, false)}), false},
        {"ps 1.1 phase", Pixel(0xFFFF0101, {0xFFFD}), false},
        {"ps 1.4 two phases", Pixel(0xFFFF0104, {0xFFFD, 0xFFFD}), false},
        {"ps 1.1 rcp", Pixel(0xFFFF0101, {GxTokenInstruction(GX_OP_RCP, 2), r0, t0}), false},
        {"ps 2.0 co-issue", Pixel(0xFFFF0200, {GxTokenInstruction(GX_OP_MOV, 2) | 0x40000000, r0, t0}), false},
        {"ps 2.0 bx2", Pixel(0xFFFF0200, {GxTokenInstruction(GX_OP_MOV, 2), r0, t0 | (4u << 24)}), false},
        {"ps 2.0 x2 shift", Pixel(0xFFFF0200, {GxTokenInstruction(GX_OP_MOV, 2), r0 | 0x01000000, t0}), false},
        {"write to a constant", Pixel(0xFFFF0101, {GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_CONST, 0, 0xF), t0}), false},
        {"colour output in 1.4", Pixel(0xFFFF0104, {GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(OC, 0, 0xF), t0}), false},
        {"ps 1.5", Pixel(0xFFFF0105, {}), false},
        {"ps 3.0", Pixel(0xFFFF0300, {}), false},
        {"wrong length", Pixel(0xFFFF0101, {GxTokenInstruction(GX_OP_MOV, 3), r0, t0, t0}), false},
        {"relative source", Pixel(0xFFFF0200, {GxTokenInstruction(GX_OP_MOV, 2), r0, GxTokenSource(GX_REG_CONST, 0, 0xE4, false, true)}), false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(GxShaderValidatePs(c.code.data(), u32(c.code.size()), &error), c.ok) << c.what << ": " << error;
    }
    // 29 movs are refused, and the same program with one fewer passes, so the two checks together
    // pin the limit at 28.
    std::vector<u32> many = {0xFFFF0101};
    for (u32 i = 0; i < 29; ++i) many.insert(many.end(), std::begin(movR0T0), std::end(movR0T0));
    many.push_back(GX_SHADER_END);
    EXPECT_FALSE(GxShaderValidatePs(many.data(), u32(many.size()), nullptr));
    // Removes words 1 to 3, exactly one mov, leaving the version word in front and the end token
    // at the back.
    many.erase(many.begin() + 1, many.begin() + 4);
    EXPECT_TRUE(GxShaderValidatePs(many.data(), u32(many.size()), nullptr));
}

TEST(GxShaderCode, TheDeviceRefusesWhatTheChecksRefuse) {
    ExeTestDataDir();
    GxRecordReset();
    IDirect3D9* d3d = GxRecordCreate9(D3D9_SDK_VERSION);
    // The pointers are dereferenced straight away, so failures here and at CreateDevice must stop
    // the test instead of merely being recorded.
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = 16;
    pp.BackBufferHeight = 16;
    pp.Windowed = 1;
    IDirect3DDevice9* d = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &d), D3D_OK);
    std::vector<u32> w = Minimal();
    IDirect3DVertexShader9* vs = nullptr;
    // CreateVertexShader receives no word count, so the end of the code has to be found from the
    // tokens themselves.
    EXPECT_EQ(d->CreateVertexShader(w.data(), &vs), D3D_OK);
    if (vs) vs->Release();
    // Puts r12 in place of v0, the same damage as the r12 row of the vertex table, so the device
    // and the check are tested on the same code.
    w[6] = GxTokenSource(GX_REG_TEMP, 12, 0xE4, false, false);
    // The pointer still holds the released shader. Clearing it lets the later null check show that
    // a refused call hands nothing back.
    vs = nullptr;
    EXPECT_EQ(d->CreateVertexShader(w.data(), &vs), D3DERR_INVALIDCALL);
    EXPECT_EQ(vs, nullptr);
    IDirect3DPixelShader9* ps = nullptr;
    EXPECT_EQ(d->CreatePixelShader(w.data(), &ps), D3DERR_INVALIDCALL);  // a vertex version
    // A version and an end token with no body are enough for a 2.0 pixel shader to be created.
    const u32 pixel[] = {0xFFFF0200, GX_SHADER_END};
    EXPECT_EQ(d->CreatePixelShader(pixel, &ps), D3D_OK);
    if (ps) ps->Release();
    // The same rcp that the table above refuses for 1.1, now going through the device.
    const u32 badPixel[] = {0xFFFF0101, GxTokenInstruction(GX_OP_RCP, 2), GxTokenDest(GX_REG_TEMP, 0, 0xF),
                            GxTokenSource(3, 0, 0xE4, false, false), GX_SHADER_END};
    ps = nullptr;
    EXPECT_EQ(d->CreatePixelShader(badPixel, &ps), D3DERR_INVALIDCALL);
    EXPECT_EQ(ps, nullptr);
    // The device goes before the interface that created it, and the flush comes last, after both
    // releases.
    d->Release();
    d3d->Release();
    GxCoreFlushReleased();
}

}  // namespace

namespace {

std::vector<u32> WithBody(std::initializer_list<u32> body) {
    std::vector<u32> w = {GX_VS_11_VERSION};
    w.insert(w.end(), body);
    w.push_back(GX_SHADER_END);
    return w;
}

TEST(GxShaderGlsl, TranslationGivesDirect3DResults) {
    // 1.7 tells flooring from rounding: the address register must become 1, not 2. Its bits,
    // 0x3FD9999A, reappear in the expected GLSL.
    const float one = 1.7f;
    u32 bits;
    std::memcpy(&bits, &one, 4);
    // In order: def c4, dcl_position v0, mov a0.x from c4.x, rsq r0.x from v0.x, m4x4 oPos, and
    // mov oD0 from the negated c[a0 + 0]. Source swizzle 0 selects x for all four components. Here
    // c4 is read directly, while the last mov reads constants through a0, so both kinds of
    // constant access get translated.
    const std::vector<u32> w = WithBody({
        GxTokenInstruction(GX_OP_DEF, 5), GxTokenDest(GX_REG_CONST, 4, 0xF), bits, 0, 0, 0,
        GxTokenInstruction(GX_OP_DCL, 2), GxTokenUsage(GX_USAGE_POSITION, 0), GxTokenDest(GX_REG_INPUT, 0, 0xF),
        GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_ADDR, 0, 1), GxTokenSource(GX_REG_CONST, 4, 0, false, false),
        GxTokenInstruction(GX_OP_RSQ, 2), GxTokenDest(GX_REG_TEMP, 0, 1), GxTokenSource(GX_REG_INPUT, 0, 0, false, false),
        GxTokenInstruction(GX_OP_M4X4, 3), GxTokenDest(GX_REG_RASTOUT, 0, 0xF),
        GxTokenSource(GX_REG_INPUT, 0, 0xE4, false, false), GxTokenSource(GX_REG_CONST, 0, 0xE4, false, false),
        GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_ATTROUT, 0, 0xF),
        GxTokenSource(GX_REG_CONST, 0, 0xE4, true, true),
    });
    std::string glsl;
    ASSERT_TRUE(GxShaderVs11ToGlsl(w.data(), u32(w.size()), 96, &glsl));
    // A constant set by def becomes d4 for direct reads, and the indexed lookup must return it for
    // index 4 as well, otherwise relative reads would see the uniform instead. Indices outside 0
    // to 95 give zero. The reciprocal helpers return gxInf for zero instead of dividing by it. The
    // pixel shift is multiplied by oPos.w because the later divide by w cancels it, leaving a
    // constant offset on screen.
    const char* const expected[] = {
        "#version 330 core\n",
        "uniform vec4 c[96];\n",
        "layout(location = 0) in vec4 v0;\n",
        "const vec4 d4 = uintBitsToFloat(uvec4(0x3FD9999Au, 0x00000000u, 0x00000000u, 0x00000000u));\n",
        "    if (i == 4) return d4;\n",
        "return i >= 0 && i < 96 ? c[i] : vec4(0.0);",
        "    a0 = int(floor((d4.xxxx).x));\n",
        "    r0.x = (vec4(gxRsq((v0.xxxx).w))).x;\n",
        "    oPos.xyzw = (vec4(dot(v0, c[0]), dot(v0, c[1]), dot(v0, c[2]), dot(v0, c[3]))).xyzw;\n",
        "    oD0.xyzw = ((-gxC(a0 + 0))).xyzw;\n",
        "    gxD0 = clamp(oD0, 0.0, 1.0);\n",
        "gl_Position = vec4(oPos.xy + gxPixelShift * oPos.w, oPos.zw);",
        "float gxRsq(float x) { x = abs(x); return x == 0.0 ? gxInf : inversesqrt(x); }",
        "float gxRcp(float x) { return x == 0.0 ? gxInf : 1.0 / x; }",
    };
    // These are substring searches, so neither the order of the pieces nor the text between them
    // is checked.
    for (const char* e : expected) EXPECT_NE(glsl.find(e), std::string::npos) << e << "\n" << glsl;
    // Refused code gives no translation.
    std::vector<u32> bad = w;
    // Counting back from the end token: the source is at size - 2 and the destination of the last
    // mov at size - 3. That destination becomes r12, which is out of range.
    bad[bad.size() - 3] = GxTokenDest(GX_REG_TEMP, 12, 0xF);
    EXPECT_FALSE(GxShaderVs11ToGlsl(bad.data(), u32(bad.size()), 96, &glsl));
}

}  // namespace

namespace {

TEST(GxShaderDecode, FieldsOfEveryParameterKindAndEncodingGivesTheWordsBack) {
    const u32 half = 0x3F000000;
    // The values are chosen to be easy to lose: an end token inside a comment, an immediate of all
    // ones, a partial write mask, a reversed swizzle, and negate and relative set on different
    // sources.
    const std::vector<u32> w = {
        GX_VS_11_VERSION,
        GX_OP_COMMENT | 2u << 16, 0x12345678, GX_SHADER_END,  // a comment may hold any word
        GxTokenInstruction(GX_OP_DEF, 5), GxTokenDest(GX_REG_CONST, 9, 0xF), half, 0, half, 0xFFFFFFFF,
        GxTokenInstruction(GX_OP_DCL, 2), GxTokenUsage(GX_USAGE_TEXCOORD, 3), GxTokenDest(GX_REG_INPUT, 7, 0xF),
        GxTokenInstruction(GX_OP_MAD, 4), GxTokenDest(GX_REG_TEMP, 2, 0x5),
        GxTokenSource(GX_REG_INPUT, 7, 0x1B, true, false), GxTokenSource(GX_REG_CONST, 40, 0xE4, false, true),
        GxTokenSource(GX_REG_TEMP, 11, GxSwizzleReplicate(3), false, false),
        GxTokenInstruction(GX_OP_NOP, 0),
        GX_SHADER_END};
    GxShaderProgram p;
    std::string error;
    ASSERT_TRUE(GxShaderDecode(w.data(), u32(w.size()), &p, &error)) << error;
    // Comment, def, dcl, mad and nop. The version and end tokens do not become entries, and the
    // comment does, since the indices below start from it.
    ASSERT_EQ(p.code.size(), 5u);
    EXPECT_EQ(p.code[0].comment, (std::vector<u32>{0x12345678, GX_SHADER_END}));
    EXPECT_EQ(p.code[1].dest.number, 9u);
    EXPECT_EQ(p.code[1].values[3], 0xFFFFFFFFu);
    EXPECT_EQ(p.code[2].usage, u32(GX_USAGE_TEXCOORD));
    EXPECT_EQ(p.code[2].usageIndex, 3u);
    const GxShaderInstruction& mad = p.code[3];
    // One field serves both kinds of parameter: for a destination it is the write mask, here 0x5
    // for x and z.
    EXPECT_EQ(mad.dest.maskOrSwizzle, 0x5u);
    ASSERT_EQ(mad.sources.size(), 3u);
    EXPECT_TRUE(mad.sources[0].negate);
    // 0x1B read from the low bits gives 3, 2, 1, 0, so the swizzle is wzyx.
    EXPECT_EQ(mad.sources[0].maskOrSwizzle, 0x1Bu);
    EXPECT_TRUE(mad.sources[1].relative);
    EXPECT_EQ(mad.sources[1].number, 40u);
    EXPECT_EQ(mad.sources[2].type, u32(GX_REG_TEMP));
    // Equality over the whole vector means decoding may drop nothing, not even comment words or
    // the exact bits of immediates.
    EXPECT_EQ(GxShaderEncode(p), w);
}

TEST(GxShaderDecode, WordsTheFieldsCannotHoldAreRefusedWithoutReadingPastTheCode) {
    // The indices are those of Minimal. Rows such as the instruction controls, the modifiers and
    // the extra usage bit set bits that the decoded form has no field for; accepting them would
    // lose them silently and encoding would give different words.
    const struct {
        const char* what;
        u32 at, value;
    } cases[] = {
        {"unknown opcode", 4, GxTokenInstruction(0x1234, 3)},
        {"wrong length", 4, GxTokenInstruction(GX_OP_M4X4, 2)},
        {"instruction controls", 4, GxTokenInstruction(GX_OP_M4X4, 3) | 0x10000},
        {"destination modifier", 5, GxTokenDest(GX_REG_RASTOUT, 0, 0xF) | 0x100000},
        {"source modifier other than negate", 6, GxTokenSource(GX_REG_INPUT, 0, 0xE4, false, false) | 0x2000000},
        {"usage bits", 2, GxTokenUsage(GX_USAGE_POSITION, 0) | 0x100},
        {"parameter bit clear", 7, GxTokenSource(GX_REG_CONST, 0, 0xE4, false, false) & ~GX_PARAM_BIT},
        {"no end token", 8, GxTokenInstruction(GX_OP_NOP, 0)},
    };
    for (const auto& c : cases) {
        std::vector<u32> w = Minimal();
        w[c.at] = c.value;
        GxShaderProgram p;
        std::string error;
        EXPECT_FALSE(GxShaderDecode(w.data(), u32(w.size()), &p, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    const std::vector<u32> w = Minimal();
    // Covers lengths 0 to 8, none of which reaches the end token, and passes a null message
    // pointer to the refusal path.
    for (u32 n = 0; n < w.size(); ++n) {
        std::vector<u32> cut(w.begin(), w.begin() + n);  // exact size: a read past it fails under ASan
        GxShaderProgram p;
        EXPECT_FALSE(GxShaderDecode(cut.data(), n, &p, nullptr)) << n;
    }
}

}  // namespace
