// Stage-program keys of the OpenGL executor, built from render and texture-stage states without a
// context: drawing that looks the same shares a key (and so a program), what changes pixels does
// not, and states a file or caller may set wrongly end in a drawable key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxGlStage.h"

namespace {

// A fresh device's states: stage 0 modulates its texture by the diffuse colour and takes the
// texture's alpha, later stages are off, no alpha test, no fog.
struct States {
    std::vector<DWORD> rs = std::vector<DWORD>(256, 0);
    std::vector<DWORD> ss = std::vector<DWORD>(GX_STAGES * GX_STAGE_STATES, 0);
    States() {
        rs[25] = 8;
        for (u32 s = 0; s < GX_STAGES; ++s) {
            DWORD* t = &ss[s * GX_STAGE_STATES];
            t[1] = s == 0 ? 4 : 1, t[2] = 2, t[3] = 1, t[4] = s == 0 ? 2 : 1, t[5] = 2, t[6] = 1, t[11] = s;
        }
    }
    DWORD& Stage(u32 stage, u32 state) { return ss[stage * GX_STAGE_STATES + state]; }
    GxGlStageKey Key(u32 textured = 1) const { return GxGlStageKeyOf(rs.data(), ss.data(), textured); }
};

bool Same(const GxGlStageKey& a, const GxGlStageKey& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(GxGlStageKey, AFreshDeviceSamplesStageZeroAndEndsAtStageOne) {
    const GxGlStageKey k = States().Key();
    EXPECT_EQ(k.stages[0].colourOp, 4);
    EXPECT_EQ(k.stages[0].colourArg1, 2);
    EXPECT_EQ(k.stages[0].colourArg2, 1);
    EXPECT_EQ(k.stages[0].alphaOp, 2);
    EXPECT_EQ(k.stages[0].alphaArg1, 2);
    EXPECT_EQ(k.stages[0].alphaArg2, 0);  // SELECTARG1 reads no second argument
    EXPECT_EQ(k.stages[0].flags, GX_GL_STAGE_TEXTURED);
    EXPECT_EQ(k.stages[1].colourOp, 1);
    EXPECT_EQ(k.alphaFunc, 0);
    EXPECT_EQ(k.fog, 0);
}

// Changes that leave the pixels alone keep the key; the others give a new one.
TEST(GxGlStageKey, OnlyStatesThatChangePixelsChangeTheKey) {
    struct Case {
        const char* name;
        void (*change)(States*);
        u32 textured, baseTextured;
        bool same;
    };
    const Case cases[] = {
        {"second argument of SELECTARG1", [](States* s) { s->Stage(0, 6) = 3; }, 1, 1, true},
        {"a stage after the first one off", [](States* s) { s->Stage(2, 1) = 4; }, 1, 1, true},
        {"coordinates of a stage that samples nothing", [](States* s) { s->Stage(0, 11) = 3; }, 0, 0, true},
        {"alpha test with ALWAYS", [](States* s) { s->rs[15] = 1; }, 1, 1, true},
        {"alpha test enabled off", [](States* s) { s->rs[25] = 2; }, 1, 1, true},
        {"alpha test with an unknown comparison", [](States* s) { s->rs[15] = 1, s->rs[25] = 9; }, 1, 1, true},
        {"the coordinate set's generation bits", [](States* s) { s->Stage(0, 11) = 0x10000; }, 1, 1, true},
        {"the texture factor (a uniform)", [](States* s) { s->rs[60] = 0x12345678; }, 1, 1, true},
        {"a complemented texture argument", [](States* s) { s->Stage(0, 2) = 0x12; }, 1, 1, false},
        {"the texture unbound", [](States*) {}, 0, 1, false},
        {"alpha test LESS", [](States* s) { s->rs[15] = 1, s->rs[25] = 2; }, 1, 1, false},
        {"fog", [](States* s) { s->rs[28] = 1; }, 1, 1, false},
        {"stage 1 on", [](States* s) { s->Stage(1, 1) = 2; }, 1, 1, false},
        {"projected coordinates", [](States* s) { s->Stage(0, 24) = 0x103; }, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        States s;
        c.change(&s);
        EXPECT_EQ(Same(s.Key(c.textured), States().Key(c.baseTextured)), c.same);
    }
}

TEST(GxGlStageKey, BadOperationsAndCoordinateSetsStillGiveADrawableKey) {
    States s;
    s.Stage(0, 1) = 0x104;  // no such operation: the chain ends before stage 0
    EXPECT_EQ(s.Key().stages[0].colourOp, 1);
    s = States();
    s.Stage(0, 4) = 1;  // alpha off under a colour operation: the current alpha passes on
    EXPECT_EQ(s.Key().stages[0].alphaOp, 2);
    EXPECT_EQ(s.Key().stages[0].alphaArg1, 1);
    s = States();
    s.Stage(0, 11) = 9;  // past the eight sets the vertex side writes
    EXPECT_EQ(s.Key().stages[0].texCoord, 0);
    s.Stage(0, 11) = 0x30002;
    EXPECT_EQ(s.Key().stages[0].texCoord, 2);
    s.Stage(0, 24) = 0x100;  // projected without a count: divided by the fourth component
    EXPECT_EQ(s.Key().stages[0].flags,
              GX_GL_STAGE_TEXTURED | GX_GL_STAGE_PROJECTED | 3 << GX_GL_STAGE_DIVIDE_SHIFT);
}

// A program reads the vertex side's specular colour and fog factor only when its key uses them, so
// it links with vertex sides that do not write them.
TEST(GxGlStageKey, ProgramsReadSpecularAndFogOnlyWhenTheKeyUsesThem) {
    States s;
    const std::string plain = GxGlStageSource(s.Key());
    EXPECT_EQ(plain.find("gxD1"), std::string::npos);
    EXPECT_EQ(plain.find("gxFog;"), std::string::npos);
    EXPECT_EQ(plain.find("gxFog,"), std::string::npos);
    s.Stage(0, 3) = 4;  // specular as the second argument
    s.rs[28] = 1;
    const std::string both = GxGlStageSource(s.Key());
    EXPECT_NE(both.find("in vec4 gxD1;"), std::string::npos);
    EXPECT_NE(both.find("in float gxFog;"), std::string::npos);
}

}  // namespace
