// Material passes of the Direct3D 8 device on the recording device: compilation and validation,
// the state lists against the shadow, render states, pass pixel programs and command 32.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx8Pass.h"
#include "Engine/Dx/Dx8Shader.h"
#include "Engine/Dx/DxDdi.h"
#include "Engine/Dx/Gx/GxCore.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/Gx/GxShaderToken.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Os/tests/ExeTestReport.h"

namespace {

// Marks an absent reference in a record: no texture, no transform, no pixel or vertex program.
// Zero can't play that part because it is a valid number for them, as the default texture 0 shows.
constexpr u32 NONE = 0xFFFFFFFF;
using Rec = std::array<u32, 9>;

// A texture stage: argument flags, operations, stage flags, texture, source, transform.
Rec Stage(u32 args, u32 colorOp, u32 alphaOp, u32 flags = 0, u32 texture = 0, u32 source = 0, u32 transform = NONE) {
    // A record is nine words, 36 bytes, and the order here must match what the device reads: the
    // source is word 5 and the transform word 6. The last two words stay NONE because only a pass
    // record names programs there.
    return {args, colorOp, alphaOp, flags, texture, source, transform, NONE, NONE};
}
Rec PassRecord(u32 blend, u32 flags = 0, u32 pixel = NONE, u32 vertex = NONE) {
    // Same nine words, read differently: the blend mode is word 1, the flags word 3, the pixel
    // program word 7 and the vertex program word 8.
    return {0, blend, 0, flags, NONE, NONE, NONE, pixel, vertex};
}
// Texture modulated by diffuse, for colour and alpha.
Rec Textured(u32 texture = 0, u32 source = 0, u32 flags = 0, u32 transform = NONE) {
    // Operation 13 is the record's own numbering. Once compiled, it reads back from the device as
    // 4, D3DTOP_MODULATE, which the tests check through Tss(stage, 1).
    return Stage(0x1 | 0x2 | 0x400 | 0x800, 13, 13, flags, texture, source, transform);
}

// One fake material program. Each inner vector is a pass: its stage records first, then exactly
// one pass record at the end. PassRecords relies on that, taking size() - 1 as the stage count, so
// a pass must never be empty.
struct Program {
    std::vector<std::vector<Rec>> passes;
    u32 flags = 0;
};
// The callbacks below are plain functions without a context argument, so what they serve and what
// they note down lives in globals. These outlive a test, and SetUp must clear them.
std::map<u32, Program> g_programs;
std::vector<std::pair<u32, u32>> g_held;
u32 g_passCalls = 0;
std::vector<u8> g_pixelCode;

// The core's answer: the first capacity - 1 stages and the pass record.
u32 PassRecords(u32 id, u32 pass, u32* capacities, void* records, u32* outFlags, u32* outLast) {
    // Counted before the lookup, so a request for an unknown program or pass counts too. A test
    // can therefore prove from this number that the device did not ask at all.
    ++g_passCalls;
    const auto it = g_programs.find(id);
    if (it == g_programs.end() || pass >= it->second.passes.size()) return 0;
    const std::vector<Rec>& recs = it->second.passes[pass];
    // The capacity includes the pass record, so it must be at least 1. With three stages and a
    // capacity of 4, all three are handed over; with 3, only the first two are, and the last stage
    // is the one lost.
    const u32 stages = std::min<u32>(u32(recs.size()) - 1, capacities[pass] - 1);
    auto* out = static_cast<u32*>(records);
    for (u32 i = 0; i < stages; ++i) std::memcpy(out + 9 * i, recs[i].data(), 36);
    // The pass record follows the stages actually copied, not the full list, so it moves forward
    // when stages are cut.
    std::memcpy(out + 9 * stages, recs.back().data(), 36);
    // The capacity goes back as the number of records written: two stages give 3. The tests see
    // the same count as out.recordCount.
    capacities[pass] = stages + 1;
    *outFlags = it->second.flags;
    *outLast = pass + 1 == it->second.passes.size();
    return 1;
}
u32 PixelCode(u32, const void** bytes, u32* nameCount, const char* const** names) {
    static const char* const kNames[] = {"passTint"};
    *bytes = g_pixelCode.data();
    *nameCount = 1;
    *names = kNames;
    // The result is the length in bytes, not tokens. The pointer handed out refers to g_pixelCode
    // itself and stays good only until a test assigns new code to it.
    return u32(g_pixelCode.size());
}
void MarkHeld(u32, u32 type, u32 id) {
    // Keeps the order of the marks, since one test looks at the last entry to see which id was
    // marked last.
    g_held.emplace_back(type, id);
}

std::vector<u8> PixelProgram(u32 version = GX_PS_11_VERSION) {
    // The smallest useful program, mov r0, c0. The 2 is the number of parameter tokens after the
    // instruction, one destination and one source. Reading c0 gives the device a constant to
    // relocate. Passing a vertex shader version makes the same tokens invalid as a pixel program.
    const std::vector<u32> w = {version, GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_TEMP, 0, GX_MASK_ALL),
                                GxTokenSource(GX_REG_CONST, 0, GX_SWIZZLE_IDENTITY, false, false), GX_SHADER_END};
    std::vector<u8> bytes(w.size() * 4);
    std::memcpy(bytes.data(), w.data(), bytes.size());
    return bytes;
}

// Owns a log reader for one scope and turns its queued lines into plain strings. Lines() drains
// the queue, so a second call returns just what was logged in between. Each UTF-16 unit is cut to
// one char, which suits ASCII messages only.
class LogCapture {
public:
    LogCapture() : m_reader(LogQueueCreate(false)) {}
    ~LogCapture() { LogQueueDestroy(m_reader); }
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        int level;
        while (const char16_t* t = LogQueueRead(m_reader, &level)) out.emplace_back(t, t + std::char_traits<char16_t>::length(t));
        return out;
    }

private:
    LogReader* m_reader;
};

class Dx8PassTest : public testing::Test {
protected:
    // Puts the shared globals and the recording device back to a known state and installs the fake
    // core. The callback table is static because its address is handed over and must stay valid
    // after this method returns.
    void SetUp() override {
        ExeTestDataDir();
        GxRecordReset();
        g_programs.clear();
        g_held.clear();
        g_passCalls = 0;
        g_pixelCode = PixelProgram();
        static GrDdiCallbacks table = {};
        table.stagePassRecords = PassRecords;
        table.materialProgram0 = PixelCode;
        table.idMarkHeld = MarkHeld;
        DxDdiSetCallbacks(&table);
    }
    // A device whose adapter has `stages` blend stages (the profile) and the given capabilities.
    void Open(u32 stages = 4, u32 caps = DX8_CAP_VERTEX_SHADERS | DX8_CAP_PIXEL_SHADERS, const char* extra = "") {
        std::string error;
        // The profile describes the adapter, so it is loaded before the Direct3D object and device
        // are created. Lines in `extra` are appended to it, for example the texture formats a test
        // needs.
        ASSERT_TRUE(GxRecordLoadProfile(8, (std::string("stages ") + std::to_string(stages) + "\n" + extra).c_str(), &error))
            << error;
        m_d3d = GxRecordCreate8(D3D8_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 32;
        pp.Windowed = 1;
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &m_record.device), D3D_OK);
        m_record.shad = DxShadStateCreate(caps);
        DxShadResetState(&m_record);
        // Set apart from the profile on purpose: the profile says what the recording device
        // accepts, this says how many stages the pass code tries. A test can make the two
        // disagree.
        Passes()->stageLimit = stages;
        // Creation and reset make calls of their own. Clearing the log here lets the tests count
        // from zero.
        GxRecordClearLog();
    }
    void TearDown() override {
        // The shadow goes first, while the device still exists, then the device, then the Direct3D
        // object that made it. The null checks cover a test whose Open stopped halfway.
        DxShadStateDestroy(&m_record);
        if (m_record.device) m_record.device->Release();
        if (m_d3d) m_d3d->Release();
        GxCoreFlushReleased();
        static const GrDdiCallbacks none = {};
        DxDdiSetCallbacks(&none);
    }
    DxPassState* Passes() { return DxShadPasses(&m_record); }
    static u32 Calls(const char* name) {
        // The bracket is part of the prefix so that counting SetTexture does not also count
        // SetTextureStageState.
        const std::string prefix = std::string(name) + "(";
        u32 n = 0;
        for (u32 i = 0; i < GxRecordLogCount(); ++i) n += GxRecordLogLine(i).rfind(prefix, 0) == 0;
        return n;
    }
    static bool Logged(const std::string& line) {
        for (u32 i = 0; i < GxRecordLogCount(); ++i)
            if (GxRecordLogLine(i) == line) return true;
        return false;
    }
    u32 Rs(u32 state) {
        // Asks the device, not the shadow, so a shadow that believes a state was sent when it was
        // not shows up as a failure.
        DWORD v = 0;
        EXPECT_EQ(m_record.device->GetRenderState(state, &v), D3D_OK);
        return v;
    }
    u32 Tss(u32 stage, u32 state) {
        DWORD v = 0;
        EXPECT_EQ(m_record.device->GetTextureStageState(stage, state, &v), D3D_OK);
        return v;
    }
    bool Set(u32 id, u32 pass = 0, bool vs = false, DxPassOut* out = nullptr) {
        DxPassOut local;
        return DxShadSetPass(&m_record, id, pass, vs, out ? out : &local);
    }
    static u32 Validate(DxDevice* device, u32 id) {
        u8 record[GR_CMD_SIZE_VALIDATE_MATERIAL];
        GrCmdSetHeader(record, GR_CMD_SIZE_VALIDATE_MATERIAL, GR_CMD_VALIDATE_MATERIAL);
        // The material id is the only payload, placed directly behind the command header.
        GrCmdSetU32(record, GR_CMD_HEADER_SIZE, id);
        return DxCmdValidateTechnique(device, record);
    }

    IDirect3D8* m_d3d = nullptr;
    DxDevice m_record{0, nullptr, 0, 0, 0, nullptr};
};

TEST_F(Dx8PassTest, OneTextureStageIsNeverValidated) {
    Open();
    g_programs[1].passes = {{Textured(), PassRecord(0)}};
    DxPassOut out;
    ASSERT_TRUE(Set(1, 0, false, &out));
    EXPECT_EQ(Calls("ValidateDevice"), 0u);
    EXPECT_EQ(out.recordCount, 2u);
    EXPECT_TRUE(out.lastPass);
    EXPECT_EQ(g_held, (std::vector<std::pair<u32, u32>>{{GR_ID_STAGE_PROGRAM, 1}}));
    // Compiled once: later uses apply the stored lists.
    ASSERT_TRUE(Set(1));
    EXPECT_EQ(g_passCalls, 1u);
}

TEST_F(Dx8PassTest, ADeviceOfTwoStagesMakesAThreeStagePassLoseItsLastStage) {
    // The adapter takes two stages while the limit below allows more. The first request delivers
    // three stages and validation refuses them; the second delivers two and passes. That makes two
    // validations and two requests, and a record count of 3: two stages and the pass record.
    Open(2);
    Passes()->stageLimit = 4;  // the record asks for more than the device draws at once
    g_programs[2].passes = {{Textured(0), Textured(1), Textured(2), PassRecord(0)}};
    DxPassOut out;
    ASSERT_TRUE(Set(2, 0, false, &out));
    EXPECT_EQ(Calls("ValidateDevice"), 2u);
    EXPECT_EQ(g_passCalls, 2u);
    EXPECT_EQ(out.recordCount, 3u);
    EXPECT_EQ(Tss(1, 1), 4u);  // the second stage modulates
    EXPECT_EQ(Tss(2, 1), 1u);  // the third is disabled again
}

TEST_F(Dx8PassTest, ValidationLostOrRefusedDownToOneStage) {
    Open(4);
    g_programs[3].passes = {{Textured(0), Textured(1), Textured(2), PassRecord(0)}};
    std::string error;
    // Both refusals carry the same code, and each costs the pass one stage: three, then two, then
    // one. A single stage is not validated, so there is no third call.
    ASSERT_TRUE(GxRecordLoadScript("fail ValidateDevice 1 0x88760841\nfail ValidateDevice 2 0x88760841\n", &error));
    DxPassOut out;
    ASSERT_TRUE(Set(3, 0, false, &out));
    EXPECT_EQ(Calls("ValidateDevice"), 2u);  // three stages, two, then one without asking
    EXPECT_EQ(out.recordCount, 2u);
    GxRecordReset();
    g_programs[4].passes = g_programs[3].passes;
    // This code is handled differently: the first refusal ends the compilation instead of dropping
    // a stage. The row must be left empty, so that a later use starts afresh and finds no
    // half-built data.
    ASSERT_TRUE(GxRecordLoadScript("fail ValidateDevice 1 0x88760868\n", &error));
    EXPECT_FALSE(Set(4));
    EXPECT_EQ(Passes()->rows[4].data.Count(), 0u);
}

TEST_F(Dx8PassTest, AlphaBlendReturnsToItsDefaultWhenTheNextPassDoesNotNameIt) {
    Open();
    g_programs[5].passes = {{Textured(), PassRecord(4)}};
    g_programs[6].passes = {{Textured(), PassRecord(0)}};
    ASSERT_TRUE(Set(5));
    EXPECT_EQ(Rs(27), 1u);
    GxRecordClearLog();
    ASSERT_TRUE(Set(6));
    // Pass 6 does not list the blend state, so the device must notice that pass 5 did and send the
    // default itself. Without that, blending would leak from one pass into the next.
    EXPECT_TRUE(Logged("SetRenderState(27, 0)"));
    EXPECT_EQ(Rs(27), 0u);
    // Applying the same pass again sends nothing.
    GxRecordClearLog();
    ASSERT_TRUE(Set(6));
    EXPECT_EQ(Calls("SetRenderState") + Calls("SetTextureStageState"), 0u);
}

TEST_F(Dx8PassTest, AVertexShaderPassLeavesEveryStageOnItsOwnCoordinates) {
    Open(6);
    // Set 1 on stage 0 and a projected camera-space position on stage 1, with a transform.
    g_programs[7].passes = {{Textured(0, 1), Textured(1, u32(-1), 0x1000 | 0x1000000, 0), PassRecord(0)}};
    // Without a vertex shader the source decides: set 1 reads back as 1, and source -1 as 0x20000,
    // camera-space position. The flags are 259, which is 256 for projected plus 3 for three
    // coordinates.
    ASSERT_TRUE(Set(7));
    EXPECT_EQ(Tss(0, 11), 1u);
    EXPECT_EQ(Tss(1, 11), 0x20000u);
    EXPECT_EQ(Tss(1, 24), 259u);
    ASSERT_TRUE(Set(7, 0, true));
    for (u32 s = 0; s < 7; ++s) EXPECT_EQ(Tss(s, 11), s) << s;
    // Of 0x103 only the projected bit 0x100 remains. The coordinate count belongs to the
    // fixed-function transform, which a vertex shader replaces.
    EXPECT_EQ(Tss(1, 24), 0x100u);
    // Without vertex shaders on the adapter such a pass cannot be drawn.
    m_record.shad->capFlags = 0;
    EXPECT_FALSE(Set(7, 0, true));
}

TEST_F(Dx8PassTest, InvalidMaskBitsAreLoggedAndThePassIsNotDrawn) {
    Open();
    const struct {
        u32 list;  // 0: the first stage's list, 1, 2: the render masks
        u32 bit;
        const char* line;
    } cases[] = {
        {0, 0x1, "Invalid bits 0x00000001 in TSS mask 0x00070059"},
        {1, 0x1, "Invalid bits 0x00000001 in RS0 mask 0x00400001"},
        {2, 0x1, "Invalid bits 0x00000001 in RS1 mask 0x00800001"},
    };
    for (const auto& c : cases) {
        g_programs[8].passes = {{Textured(), PassRecord(0)}};
        // Must succeed in every round: the failure at the end of the previous round emptied the
        // row, so this compiles a clean copy to damage.
        ASSERT_TRUE(Set(8));
        // Pass data: four header words, five lists of two, the stage list (mask, six values), the
        // pass record's empty list, then the render masks.
        DxPassRow& row = Passes()->rows[8];
        // The stage mask is at 4 + 5 * 2 = 14. Its uncorrupted value 0x00070058 has six bits set,
        // hence six values and seven words in all. One word for the empty list follows, so the
        // render masks are at 22 and 23. Another stage record in this test would shift these
        // positions.
        const u32 at = c.list == 0 ? 14 : 14 + 7 + 1 + (c.list - 1);
        row.data[at] |= c.bit;
        LogCapture log;
        EXPECT_FALSE(Set(8));
        EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(Passes()->rows[8].data.Count(), 0u);
    }
}

TEST_F(Dx8PassTest, RenderStatesOfThePassRecord) {
    Open();
    const struct {
        u32 blend, materialFlags, stageFlags;
        u32 alphaTest, func, ref;
    } cases[] = {
        {2, 0, 0, 1, 4, 127},        {8, 0, 0, 1, 4, 254},         {12, 0x2, 0, 1, 4, 254},
        {1, 0, 0, 1, 7, 128},        {5, 0, 0, 1, 7, 0},           {7, 0, 0x40000, 1, 7, 192},
        {3, 0x2, 0, 1, 7, 1},        {3, 0, 0, 0, 8, 0},           {0, 0x2, 0, 0, 8, 0},
    };
    // Every case takes a fresh id, because compiled passes are stored and a reused id would test
    // the old lists. The second table carries on from where the first one stops.
    u32 id = 100;
    for (const auto& c : cases) {
        g_programs[id].passes = {{Textured(0, 0, c.stageFlags), PassRecord(c.blend)}};
        g_programs[id].flags = c.materialFlags;
        ASSERT_TRUE(Set(id));
        // Functions 4, 7 and 8 are less-equal, greater-equal and always. Blend 3 appears twice to
        // show that material flag 0x2 alone switches its alpha test on, while blend 0 stays
        // untested even with that flag.
        EXPECT_EQ(Rs(15), c.alphaTest) << c.blend;
        EXPECT_EQ(Rs(25), c.func) << c.blend;
        EXPECT_EQ(Rs(24), c.ref) << c.blend;
        ++id;
    }
    const struct {
        u32 materialFlags, cull, stencilPass, stencilFunc;
    } culls[] = {{0x4, 3, 3, 8}, {0x8, 2, 3, 8}, {0, 1, 3, 8}, {0x800000, 1, 4, 8}, {0x1000000, 1, 5, 8}, {0x2000000, 1, 1, 2}};
    for (const auto& c : culls) {
        g_programs[id].passes = {{Textured(), PassRecord(0)}};
        g_programs[id].flags = c.materialFlags;
        ASSERT_TRUE(Set(id));
        // Cull modes 1, 2 and 3 are none, clockwise and counter-clockwise. Stencil passes 1, 3, 4
        // and 5 are keep, replace, and increment and decrement with saturation.
        EXPECT_EQ(Rs(22), c.cull) << c.materialFlags;
        EXPECT_EQ(Rs(55), c.stencilPass) << c.materialFlags;
        EXPECT_EQ(Rs(56), c.stencilFunc) << c.materialFlags;
        ++id;
    }
    // Wireframe: fill mode 2 and the pass number as depth bias.
    g_programs[id].passes = {{Textured(), PassRecord(0)}, {Textured(), PassRecord(0, 0x400000)}};
    ASSERT_TRUE(Set(id, 0));
    EXPECT_EQ(Rs(8), 3u);
    DxPassOut out;
    ASSERT_TRUE(Set(id, 1, false, &out));
    EXPECT_EQ(Rs(8), 2u);
    EXPECT_EQ(Rs(47), 1u);
    EXPECT_TRUE(out.lastPass);
}

TEST_F(Dx8PassTest, CoordinatesAndTransformFlagsPerRecord) {
    Open(6);
    // One stage for each kind of source: a mesh set, the three generated sources -1, -2 and -3,
    // and a stage without texture. Stage 2 is also projected, which is allowed because its
    // coordinates are generated.
    g_programs[9].passes = {{Textured(0, 3), Textured(1, u32(-1), 0, 2), Textured(2, u32(-2), 0x1000 | 0x1000000, 0),
                             Textured(3, u32(-3)), Stage(0x10 | 0x20 | 0x400 | 0x800, 13, 13, 0, NONE), PassRecord(0)}};
    DxPassOut out;
    ASSERT_TRUE(Set(9, 0, false, &out));
    const u32 index[] = {3, 0x20000, 0x10000, 0x30000, 4, 5};
    // The 2 for stage 1 means two transformed coordinates. It only happens to equal that record's
    // transform number, which is checked separately in out.transforms.
    const u32 flags[] = {0, 2, 259, 0, 0, 0};
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(out.texIndex[i], index[i]) << i;
        EXPECT_EQ(out.texFlags[i], flags[i]) << i;
    }
    EXPECT_TRUE(out.hasTransforms);
    EXPECT_EQ(out.transforms[1], 2u);
    EXPECT_EQ(out.textures[4], NONE);
    for (u32 s = 0; s < 4; ++s) EXPECT_EQ(Tss(s, 11), index[s]) << s;
    EXPECT_EQ(Tss(4, 11), 4u);  // a stage without texture keeps its own coordinates
    // Sources the table does not know, and projection without a generated source, fail the pass.
    const Rec bad[] = {Textured(0, 8), Textured(0, u32(-4)), Textured(0, 0, 0x1000 | 0x1000000, 0),
                       Stage(0, 13, 13), Stage(0x1, 30, 13), Stage(0x1, 1, 13)};
    u32 id = 200;
    for (const Rec& r : bad) {
        g_programs[id].passes = {{r, PassRecord(0)}};
        EXPECT_FALSE(Set(id)) << id;
        ++id;
    }
    // An unknown blend mode in the pass record fails the pass just as a bad stage does.
    g_programs[id].passes = {{Textured(), PassRecord(23)}};
    EXPECT_FALSE(Set(id));
}

TEST_F(Dx8PassTest, HazeColourFollowsTheBlendModeOverride) {
    Open();
    m_record.shad->hazeOn = true;
    Passes()->hazeColor = 0xFF204060;
    g_programs[10].passes = {{Textured(), PassRecord(10)}};
    g_programs[11].passes = {{Textured(), PassRecord(7)}};
    g_programs[12].passes = {{Textured(), PassRecord(3)}};
    // The three passes run in a row so that each has to replace the fog colour of the one before:
    // white for blend 10, the haze colour for 7, black for 3.
    ASSERT_TRUE(Set(10));
    EXPECT_EQ(Rs(34), 0xFFFFFFFFu);
    ASSERT_TRUE(Set(11));
    EXPECT_EQ(Rs(34), 0xFF204060u);
    GxRecordClearLog();
    ASSERT_TRUE(Set(11));
    EXPECT_EQ(Calls("SetRenderState"), 0u);
    ASSERT_TRUE(Set(12));
    EXPECT_EQ(Rs(34), 0u);
}

TEST_F(Dx8PassTest, PassPixelProgramsAreRelocatedBoundAndReleased) {
    Open();
    g_programs[13].passes = {{Textured(), PassRecord(0, 0, 40)}};
    g_programs[14].passes = {{Textured(), PassRecord(0)}};
    DxPassOut out;
    ASSERT_TRUE(Set(13, 0, false, &out));
    ASSERT_TRUE(out.pixelMap);
    EXPECT_EQ(out.pixelMap->Count(), 2u);
    // A 1.1 pixel shader has eight constant registers, c0 to c7, so a relocated constant must land
    // below 8.
    EXPECT_LT((*out.pixelMap)[1], 8u);
    EXPECT_EQ(Calls("CreatePixelShader"), 1u);
    EXPECT_TRUE(Logged("SetPixelShader(1)"));
    EXPECT_EQ(g_held.back(), (std::pair<u32, u32>{GR_ID_STAGE_PROGRAM, 13}));
    EXPECT_NE(std::find(g_held.begin(), g_held.end(), std::pair<u32, u32>{GR_ID_MATERIAL_PROGRAM_0, 40}), g_held.end());
    ASSERT_TRUE(Set(14));
    // A pass without a pixel program has to unbind the last one explicitly, or its stage states
    // would have no effect.
    EXPECT_TRUE(Logged("SetPixelShader(0)"));
    ASSERT_TRUE(Set(13));
    EXPECT_EQ(Calls("CreatePixelShader"), 1u);
    GxRecordClearLog();
    DxShadReleasePixelShader(&m_record, 40);
    EXPECT_TRUE(Logged("DeletePixelShader(1)"));
    ASSERT_TRUE(Set(13));
    // The log was cleared before the release, so this 1 is a second creation, not the first one
    // counted again.
    EXPECT_EQ(Calls("CreatePixelShader"), 1u);
    EXPECT_EQ(Calls("SetPixelShader"), 1u);  // the old handle is gone: bound again
}

TEST_F(Dx8PassTest, PixelProgramsThatCannotBeMadeMakeThePassUndrawable) {
    Open();
    g_programs[15].passes = {{Textured(), PassRecord(0, 0, 41)}};
    g_pixelCode = PixelProgram(GX_VS_11_VERSION);
    {
        LogCapture log;
        EXPECT_FALSE(Set(15));
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"Pixel program 41 cannot be drawn: malformed code."});
    }
    g_pixelCode = PixelProgram();
    std::string error;
    ASSERT_TRUE(GxRecordLoadScript("fail CreatePixelShader 1 0x8876086c\n", &error));
    EXPECT_FALSE(Set(15));
    // The script fails the first creation only. Success here shows that a failed pass is tried
    // again and not remembered as undrawable.
    EXPECT_TRUE(Set(15));
    m_record.shad->capFlags = DX8_CAP_VERTEX_SHADERS;
    // Both the shader and the compiled pass are dropped, so the next use has to build everything
    // under the reduced capabilities.
    DxShadReleasePixelShader(&m_record, 41);
    DxShadReleasePasses(&m_record, 15);
    EXPECT_FALSE(Set(15));
}

TEST_F(Dx8PassTest, BumpStagesGetDummyTexturesForValidationWhereTheAdapterWantsThem) {
    Open(4, DX8_CAP_VERTEX_SHADERS, "formats 21 60\n");
    Passes()->compatFlags = DX8_COMPAT_BUMP_DUMMIES;
    const Rec bump = Stage(0x1 | 0x2 | 0x400 | 0x800, 23, 13, 0, 0);
    g_programs[16].passes = {{Textured(0), bump, PassRecord(0)}};
    ASSERT_TRUE(Set(16));
    EXPECT_EQ(Calls("ValidateDevice"), 1u);
    EXPECT_EQ(Calls("CreateTexture"), 1u);
    // The arguments are width, height, levels, usage, format and pool. Three levels are the full
    // chain of a 4 by 4 texture: 4, 2, 1. Format 60 is V8U8, a bump format, which the profile line
    // above makes available.
    EXPECT_TRUE(Logged("CreateTexture(4, 4, 3, 0, 60, 1)"));
    EXPECT_EQ(Calls("SetTexture"), 3u + 1u + 3u);  // off, the dummy, off again
    // Adapters that cannot bump map refuse such passes.
    Passes()->compatFlags = DX8_COMPAT_NO_BUMP;
    // The same records under a new id, because program 16 is already compiled and would not show
    // the changed flag.
    g_programs[17].passes = g_programs[16].passes;
    EXPECT_FALSE(Set(17));
}

TEST_F(Dx8PassTest, ValidateTechniqueCommand) {
    Open();
    EXPECT_EQ(Validate(nullptr, 20), 4u);
    m_record.lost = 1;
    EXPECT_EQ(Validate(&m_record, 20), 2u);
    m_record.lost = 0;
    g_programs[20].passes = {{Textured(), PassRecord(0)}, {Textured(), PassRecord(4)}, {Textured(), PassRecord(7)}};
    EXPECT_EQ(Validate(&m_record, 20), 0u);
    EXPECT_EQ(Passes()->rows[20].passCount, 3u);
    // Exactly one request per pass. As misses are counted too, this also shows that the calls with
    // a null and a lost device returned before asking for records.
    EXPECT_EQ(g_passCalls, 3u);
    EXPECT_EQ(Validate(&m_record, 20), 0u);
    EXPECT_EQ(g_passCalls, 3u);
    // A later pass that cannot be drawn empties the row.
    g_programs[21].passes = {{Textured(), PassRecord(0)}, {Textured(), PassRecord(99)}};
    // Pass 0 compiles and pass 1 fails on its blend mode. The good pass is discarded as well, so a
    // technique is kept whole or not at all.
    EXPECT_EQ(Validate(&m_record, 21), 7u);
    EXPECT_EQ(Passes()->rows[21].passCount, 0u);
    EXPECT_EQ(Passes()->rows[21].data.Count(), 0u);
    // Released: compiled again on the next use.
    DxShadReleasePasses(&m_record, 20);
    EXPECT_EQ(Validate(&m_record, 20), 0u);
    // Three requests for program 20, two for program 21 up to its failing pass, and three more
    // after the release.
    EXPECT_EQ(g_passCalls, 3u + 2u + 3u);
}

TEST_F(Dx8PassTest, LaterPassesOfAProgramThatEndsPassesEarlyAreBiasedByTheirNumber) {
    Open();
    const std::vector<std::vector<Rec>> three = {
        {Textured(), PassRecord(0)}, {Textured(), PassRecord(3)}, {Textured(), PassRecord(3)}};
    // Both programs have the same passes and differ in the material flag alone, so the bias can
    // come from nothing else. Running 31 after 30 also checks that the last bias of 2 goes back to
    // 0.
    g_programs[30] = {three, 0x40000000};
    g_programs[31] = {three, 0};
    for (u32 pass : {0u, 1u, 2u}) {
        ASSERT_TRUE(Set(30, pass));
        EXPECT_EQ(Rs(47), pass);
    }
    for (u32 pass : {0u, 1u, 2u}) {
        ASSERT_TRUE(Set(31, pass));
        EXPECT_EQ(Rs(47), 0u) << pass;
    }
}

TEST_F(Dx8PassTest, ThePlainStateModulatesOneTextureAndBlendsByItsAlpha) {
    Open();
    // A frame's pass left behind: two stages, additive blending, alpha test, a bias.
    g_programs[32].passes = {{Textured(), Textured(), PassRecord(0)},
                             {Textured(), Textured(), PassRecord(4, 0x400000)}};
    ASSERT_TRUE(Set(32, 0));
    ASSERT_TRUE(Set(32, 1));
    ASSERT_EQ(Tss(1, 1), 4u);
    // Must go through the shadow's record of what the previous pass set; otherwise the second
    // stage, the bias and the blend factors would survive into the plain state.
    DxShadSetPlainStates(&m_record);
    const u32 stage0[][2] = {{1, 4}, {2, 2}, {3, 0}, {4, 4}, {5, 2}};
    for (const auto& c : stage0) EXPECT_EQ(Tss(0, c[0]), c[1]) << c[0];
    EXPECT_EQ(Tss(1, 1), 1u);  // the second stage is disabled again
    // Blending on with source alpha and inverse source alpha, alpha test off, solid fill, no depth
    // bias.
    const u32 render[][2] = {{27, 1}, {19, 5}, {20, 6}, {15, 0}, {8, 3}, {47, 0}};
    for (const auto& c : render) EXPECT_EQ(Rs(c[0]), c[1]) << c[0];
}

TEST_F(Dx8PassTest, DefaultsAndResetState) {
    Open();
    DxShadApplyDefaults(&m_record);
    EXPECT_EQ(Tss(0, 1), 2u);
    EXPECT_EQ(Tss(0, 2), 4u);
    EXPECT_EQ(Rs(19), 1u);
    EXPECT_EQ(Rs(20), 6u);
    EXPECT_EQ(Rs(27), 5u);
    g_programs[22].passes = {{Textured(), PassRecord(0)}};
    ASSERT_TRUE(Set(22));
    EXPECT_EQ(Rs(27), 0u);
    EXPECT_EQ(Rs(19), 2u);
    DxShadResetState(&m_record);
    EXPECT_EQ(Passes()->stageMask[0], 0u);
    EXPECT_GE(Passes()->rows.capacity(), 512u);
    // Room for 96 vertex shader constants of four floats each. Index 4 * 73 below is therefore the
    // x component of constant 73.
    EXPECT_EQ(m_record.shad->constants.Count(), 4u * 96u);
    EXPECT_EQ(m_record.shad->constants[4 * 73], 1.0f);
}

}  // namespace
