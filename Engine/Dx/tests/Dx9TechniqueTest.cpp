// Fixed-function techniques on the recording device: the stage records a stand-in core hands out
// become state blocks and shader inputs, with one stage fewer while the device cannot draw them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Engine/Dx/Dx9State.h"
#include "Engine/Dx/Dx9Technique.h"
#include "Engine/Dx/tests/Dx9RecordFixture.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMaterial.h"

namespace {

using namespace IDx9;
namespace Core = Dx9TestCore;

// The all-ones word means that a field is not used. As a coordinate source the same bits read as
// -1, which is a source of its own in the cases below.
constexpr u32 NONE = 0xFFFFFFFF;
using StageRecord = std::vector<u32>;  // nine words

// Builds a record in the word order the back-end reads. The defaults give slot 0, coordinate
// source 0 and no transform, so a test names only the words it is about.
StageRecord Stage(u32 a, u32 colorOp, u32 alphaOp, u32 b = 0, u32 slot = 0, u32 source = 0,
                  u32 transform = NONE) {
    return {a, colorOp, alphaOp, b, slot, source, transform, NONE, NONE};
}
// The record that closes a pass has the blend mode where a stage has its colour operation, and no
// slot.
StageRecord End(u32 blend, u32 b = 0) {
    return {0, blend, 0, b, NONE, 0, NONE, NONE, NONE};
}

// The stand-in core's passes: asked for fewer records than a pass has, it hands the first stages
// and the terminating record, as packing would.
struct TechniqueCore {
    std::vector<std::vector<StageRecord>> passes;
    u32 flags = 0;
    bool neverLast = false;
    // The capacity of each request in order, failed ones included, which lets a test see the
    // back-end retry with fewer records.
    std::vector<u32> asked;
    u32 held = 0;
} s_technique;

// Stands in for the core's record callback. The capacity for the pass is read on entry and
// replaced by the count written, and 0 means that the pass could not be given.
u32 PassRecords(u32, u32 pass, u32* capacities, void* out, u32* flags, u32* last) {
    s_technique.asked.push_back(capacities[pass]);
    if (pass >= s_technique.passes.size()) return 0;
    const std::vector<StageRecord>& recs = s_technique.passes[pass];
    const u32 n = std::min<u32>(capacities[pass], u32(recs.size()));
    // Fewer than two records cannot hold a stage and the terminator, so the core gives up here.
    if (n < 2) return 0;
    auto* words = static_cast<u32*>(out);
    // The first n - 1 stages are copied and the terminator goes into the last place. With three
    // records and room for two, the middle stage is dropped.
    for (u32 i = 0; i + 1 < n; ++i) std::copy(recs[i].begin(), recs[i].end(), words + 9 * i);
    std::copy(recs.back().begin(), recs.back().end(), words + 9 * (n - 1));
    capacities[pass] = n;
    *flags = s_technique.flags;
    *last = !s_technique.neverLast && pass + 1 == s_technique.passes.size();
    return 1;
}
u32 NotFileBased(u32) {
    return 0;
}
// Counts only marks of type 8, the same type the release command further down uses for a
// technique.
void CountHeld(u32, u32 type, u32) {
    s_technique.held += type == 8;
}

// Reads a block of one or two mask words into state and value pairs. Values follow the masks in
// rising bit order, so bit 23 of the second word becomes state 55.
std::map<u32, u32> Values(const u32* block, u32 halves) {
    std::map<u32, u32> out;
    const u32* v = block + halves;
    for (u32 h = 0; h < halves; ++h)
        for (u32 s = 0; s < 32; ++s)
            if (block[h] & (1u << s)) out[32 * h + s] = *v++;
    return out;
}

// The blocks of one pass: per stage its stage and sampler block, then the render block.
struct PassView {
    u32 blend, passFlags, keyFlags, n;
    std::vector<u32> descriptors, slots, transforms;
    std::vector<std::vector<u32>> stageBlocks, samplerBlocks;
    std::map<u32, u32> render;
};
// Unpacks one pass from the technique's flat data: three header words, three arrays of n words, a
// stage and a sampler block for each row, and last the render block.
PassView View(const Dx9ShaderStage* t, u32 pass) {
    PassView v{};
    // The count includes the terminating row, so a pass with one textured stage has two rows.
    const u32 n = t->stageCount[pass];
    const u32* p = t->data.data() + t->offset[pass];
    v.blend = p[0];
    v.passFlags = p[1];
    v.keyFlags = p[2];
    v.n = n;
    v.descriptors.assign(p + 3, p + 3 + n);
    v.slots.assign(p + 3 + n, p + 3 + 2 * n);
    v.transforms.assign(p + 3 + 2 * n, p + 3 + 3 * n);
    const u32* b = p + 3 + 3 * n;
    for (u32 s = 0; s < n; ++s) {
        // A block does not store its length. It is the mask word plus one word for each set bit,
        // and each block must be measured before the pointer can move to the next.
        const u32 sw = 1 + u32(__builtin_popcount(b[0]));
        v.stageBlocks.emplace_back(b, b + sw);
        b += sw;
        const u32 mw = 1 + u32(__builtin_popcount(b[0]));
        v.samplerBlocks.emplace_back(b, b + mw);
        b += mw;
    }
    v.render = Values(b, 2);
    return v;
}

class Dx9TechniqueTest : public Dx9RecordFixture {
protected:
    void SetUp() override {
        Dx9RecordFixture::SetUp();
        s_technique = TechniqueCore{};
    }
    // Makes a device, applies its settings through the command path, and only then swaps in the
    // technique callbacks. The log is cleared last so that tests see none of the calls made during
    // creation.
    Dx9Device* Create(u32 stages = 4) {
        u32 result = 1;
        Dx9Device* d = Core::CreateDevice(DX9_PROFILE_WINDOWED, &result);
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(Core::Run(GR_CMD_APPLY_CHANGES, GR_CMD_SIZE_APPLY_CHANGES, {DX9_APPLY_ALL_BITS}), 0u);
        // The shared table is constant, so the fixture works on its own copy, and a test can
        // change an entry and set the callbacks again.
        m_table = *Core::Table();
        m_table.stagePassRecords = PassRecords;
        m_table.stageIsFileBased = NotFileBased;
        m_table.idMarkHeld = CountHeld;
        Dx9DdiSetCallbacks(&m_table);
        // The stage limit decides how many records are asked for first: the limit plus one for the
        // terminator, so 2 stages ask for 3 records.
        d->adapter.textureStages = stages;
        d->trilinear = 0;
        GxRecordClearLog();
        return d;
    }
    static Dx9ShaderStage* Build(Dx9Device* d, u32 id) {
        return static_cast<Dx9ShaderStage*>(Dx9GetTechnique(d, id));
    }
    // Runs the validate command on one id. The result is 0 for a technique that could be built and
    // 7 for one that failed.
    static u32 Validate(u32 id) {
        return Core::Run(GR_CMD_VALIDATE_MATERIAL, GR_CMD_SIZE_VALIDATE_MATERIAL, {id});
    }
    GrDdiCallbacks m_table{};
};

TEST_F(Dx9TechniqueTest, OneTexturedStageDropsEveryDefaultFromItsBlocks) {
    Dx9Device* d = Create();
    s_technique.passes = {{Stage(0x1, 13, 16), End(0)}};
    Dx9ShaderStage* t = Build(d, 3);
    ASSERT_EQ(t->PassCount(), 1u);
    const PassView v = View(t, 0);
    // Only state 4 is in the block. Colour operation 13 becomes 4, which is already stage 0's
    // default for state 1, and so it is left out.
    EXPECT_EQ(v.stageBlocks[0], (std::vector<u32>{0x10, 3}));
    // 0xE0 is bits 5, 6 and 7, with the values 2, 2 and 1. States 1 and 2 keep their default and
    // do not appear.
    EXPECT_EQ(v.samplerBlocks[0], (std::vector<u32>{0xE0, 2, 2, 1}));
    // The terminating row has blocks too. Both are just an empty mask, which returns that stage
    // and sampler to their defaults when the pass is applied.
    EXPECT_EQ(v.stageBlocks[1], std::vector<u32>{0});
    EXPECT_EQ(v.samplerBlocks[1], std::vector<u32>{0});
    EXPECT_EQ(v.render, (std::map<u32, u32>{{22, 1}, {55, 3}}));
    EXPECT_EQ(v.descriptors, (std::vector<u32>{0, NONE}));
    EXPECT_EQ(Validate(3), 0u);
    EXPECT_EQ(s_technique.held, 1u);
    // The second look finds the same object and marks nothing again.
    EXPECT_EQ(Build(d, 3), t);
    EXPECT_EQ(s_technique.held, 1u);
}

TEST_F(Dx9TechniqueTest, TheCoresOwnRecordsOfOneTexturedStageThroughCommand32) {
    Dx9Device* d = Create();
    m_table.stagePassRecords = DdiMaterialGetPass;
    Dx9DdiSetCallbacks(&m_table);
    const u32 usage[] = {0x1}, colourOps[] = {13}, alphaOps[] = {16}, passOps[] = {0}, stages[] = {1};
    const i32 slots[] = {0}, sources[] = {0};
    GrStageProgram* program = GrStageProgramMultiStage(1, passOps, stages, 1, usage, slots, colourOps,
                                                       alphaOps, nullptr, sources, nullptr, 0);
    const u32 id = program->Id();
    EXPECT_EQ(Validate(id), 0u);
    // Validation has already built the technique, so it can be read straight from the table under
    // the program's id.
    const auto* t = static_cast<const Dx9ShaderStage*>(d->techniques->table[id]);
    ASSERT_NE(t, nullptr);
    const PassView v = View(t, 0);
    EXPECT_EQ(v.stageBlocks[0], (std::vector<u32>{0x10, 3}));
    EXPECT_EQ(v.samplerBlocks[0], (std::vector<u32>{0xE0, 2, 2, 1}));
    EXPECT_EQ(v.render, (std::map<u32, u32>{{22, 1}, {55, 3}}));
    EXPECT_EQ(v.transforms, (std::vector<u32>{NONE, NONE}));
    EXPECT_EQ(v.passFlags, 0u);
    Dx9ReleaseTechnique(d, id);
    program->Release();
}

TEST_F(Dx9TechniqueTest, AlphaTestReferenceAndFunctionByBlendMode) {
    Dx9Device* d = Create();
    struct Case {
        u32 blend;
        bool reference;
        std::map<u32, u32> alpha;  // states 15, 24, 25
    };
    // Bit 0x40000 of the fourth word is set where the second column is true. Mode 3 gets no alpha
    // test even with it, and mode 5 has no entry for state 24 because a block leaves out values
    // equal to the default.
    const Case cases[] = {
        {7, true, {{15, 1}, {24, 192}, {25, 7}}},
        {8, false, {{15, 1}, {24, 254}, {25, 4}}},
        {2, false, {{15, 1}, {24, 127}, {25, 4}}},
        {1, false, {{15, 1}, {24, 128}, {25, 7}}},
        {5, false, {{15, 1}, {25, 7}}},
        {3, true, {}},
    };
    // Each case takes a new id, since a built technique is kept and the same id would answer with
    // the first case's object.
    u32 id = 10;
    for (const Case& c : cases) {
        s_technique.passes = {{Stage(0x3, 13, 13, c.reference ? 0x40000 : 0), End(c.blend)}};
        const PassView v = View(Build(d, id++), 0);
        std::map<u32, u32> alpha;
        for (u32 s : {15u, 24u, 25u})
            if (v.render.count(s)) alpha[s] = v.render.at(s);
        EXPECT_EQ(alpha, c.alpha) << c.blend;
        EXPECT_EQ(v.render.at(27), 1u) << c.blend;
    }
}

TEST_F(Dx9TechniqueTest, CoordinateDescriptorsAndTransformWords) {
    Dx9Device* d = Create();
    struct Case {
        u32 source, b, transform;
        u32 descriptor, transformWord, passFlags;
    };
    // A transform adds 0x8000 to a plain source's descriptor and 0x800 to the pass flags. With
    // 0x1000000 it adds 0x10000 instead, so the first row is 44 + 65536 = 65580. 0x1000 adds 0x100
    // to the descriptor, while 0x800000 adds 0x100 to the transform word and 0x400 to the flags.
    const Case cases[] = {
        {NONE, 0x1000000, 2, 65580, 2, 0x800},     {u32(-2), 0, NONE, 43 + 0x200, NONE, 0},
        {u32(-3), 0, NONE, 8232 + 0x200, NONE, 0}, {u32(-1), 0x1001000, 1, 44 + 0x100 + 0x10000, 1, 0x800},
        {1, 0, 4, 1 + 0x8000, 4, 0x800},           {0, 0x800000, 3, 0x8000, 0x103, 0xC00},
    };
    u32 id = 20;
    for (const Case& c : cases) {
        s_technique.passes = {{Stage(0x3, 13, 13, c.b, 0, c.source, c.transform), End(0)}};
        const PassView v = View(Build(d, id++), 0);
        EXPECT_EQ(v.descriptors[0], c.descriptor) << id;
        EXPECT_EQ(v.transforms[0], c.transformWord) << id;
        EXPECT_EQ(v.passFlags, c.passFlags) << id;
    }
}

TEST_F(Dx9TechniqueTest, StagesAreLoweredUntilTheDeviceCanDrawThemAndAFailedProgramAnswersSeven) {
    Dx9Device* d = Create(2);
    // The second stage is a disabled row: two records next; the core then gives up.
    s_technique.passes = {{Stage(0x3, 13, 13), Stage(0x3, 1, 13), End(0)}};
    // Since no pass is reported as the last, the back-end asks for one beyond the single pass
    // listed. It gets 0, and the whole program ends up with no passes.
    s_technique.neverLast = true;
    d->adapter.compatFlags = 0;
    Dx9ShaderStage* t = Build(d, 5);
    ASSERT_GE(s_technique.asked.size(), 2u);
    EXPECT_EQ(s_technique.asked[0], 3u);
    EXPECT_EQ(s_technique.asked[1], 2u);
    EXPECT_EQ(t->PassCount(), 0u);
    EXPECT_EQ(Validate(5), 7u);
    // The failed technique stays in its slot, so later lookups find the failure, and beginning a
    // pass on it answers false.
    EXPECT_EQ(d->techniques->table[5], t);
    Dx9PassSetup setup{};
    bool last = false;
    EXPECT_FALSE(Dx9BeginPass(d, 5, 0, &setup, &last));
    // Bump mapping under the compatibility flag fails the same way.
    s_technique = TechniqueCore{};
    d->adapter.compatFlags = 0x400;
    s_technique.passes = {{Stage(0x3, 13, 13), Stage(0x3, 23, 13), End(0)}};
    EXPECT_EQ(Build(d, 6)->PassCount(), 1u);
    // Three records include the operation that this flag rules out, two do not. The pass then
    // reports itself as the last, so there is no further request.
    EXPECT_EQ(s_technique.asked, (std::vector<u32>{3, 2}));
    EXPECT_EQ(Build(d, 6)->stageCount[0], 2u);
}

TEST_F(Dx9TechniqueTest, RecordsFromAFileThatBreakTheTablesFailTheirPass) {
    Dx9Device* d = Create(1);
    // Each entry breaks one rule: an operation or blend mode past its table, a source below -3, a
    // projection without what it needs, or a terminator with a value in its eighth word. Any of
    // them must leave the technique without passes.
    const std::vector<StageRecord> bad[] = {
        {Stage(0x3, 24, 13), End(0)},
        {Stage(0x3, 13, 30), End(0)},
        {Stage(0x3, 13, 13), End(24)},
        {Stage(0x0, 13, 13), End(0)},  // current colour on stage 0
        {Stage(0x3, 13, 13, 0, 0, u32(-4)), End(0)},
        {Stage(0x3, 13, 13, 0x1000, 0, u32(-1), 1), End(0)},  // projected without a 3-D transform
        {Stage(0x3, 13, 13, 0x1001000, 0, 2, 1), End(0)},     // projected from a plain source
        {Stage(0x3, 13, 13), StageRecord{0, 0, 0, 0, NONE, 0, NONE, 4, NONE}},
    };
    u32 id = 40;
    for (const auto& pass : bad) {
        s_technique.passes = {pass};
        EXPECT_EQ(Build(d, id)->PassCount(), 0u) << id;
        EXPECT_EQ(Validate(id), 7u) << id;
        ++id;
    }
    // A program that never reports its last pass stops at the eighth.
    s_technique.passes.assign(9, {Stage(0x3, 13, 13), End(0)});
    s_technique.neverLast = true;
    s_technique.asked.clear();
    EXPECT_EQ(Build(d, 60)->PassCount(), 0u);
    EXPECT_EQ(s_technique.asked.size(), 8u);
}

TEST_F(Dx9TechniqueTest, PassFlagsAndKeyFlags) {
    Dx9Device* d = Create();
    struct Case {
        u32 programFlags, b, a;
        u32 pass1Flags, keyFlags;
    };
    // Some flags depend on others: 0x40 alone gives 0x8, but together with 0x1000000 it gives 0x4.
    // The key flag comes from the stage record, through 0x20 in the fourth word or 0x10 in the
    // first.
    const Case cases[] = {
        {0x4000000, 0, 0x3, 0x10, 0}, {0x40000000, 0x80000, 0x3, 0, 0}, {0x20, 0, 0x3, 0x4, 0},
        {0x40, 0, 0x3, 0x8, 0},       {0x1000040, 0, 0x3, 0x4, 0},      {0, 0x20, 0x3, 0, 1},
        {0, 0, 0x13, 0, 1},
    };
    u32 id = 70;
    for (const Case& c : cases) {
        // Two equal passes are needed because 0x4000000 sets 0x10 on the second pass only.
        s_technique.passes = {{Stage(c.a, 13, 13, c.b), End(0)}, {Stage(c.a, 13, 13, c.b), End(0)}};
        s_technique.flags = c.programFlags;
        Dx9ShaderStage* t = Build(d, id++);
        ASSERT_EQ(t->PassCount(), 2u);
        EXPECT_EQ(View(t, 0).passFlags & 0x10, 0u) << id;
        EXPECT_EQ(View(t, 1).passFlags, c.pass1Flags) << id;
        EXPECT_EQ(View(t, 1).keyFlags, c.keyFlags) << id;
        // The key starts at 9, a value no case expects, so an output left unwritten would show.
        u32 program = 0, key = 9, count = 0;
        const u32* desc = nullptr;
        t->PassInputs(1, &program, &key, &count, &desc);
        EXPECT_EQ(program, DX9_PROGRAM_NONE);
        EXPECT_EQ(key, c.keyFlags);
        // The inputs count textured stages only, without the terminating row that the stored stage
        // count includes.
        EXPECT_EQ(count, 1u);
    }
}

TEST_F(Dx9TechniqueTest, BeginningAPassAppliesOnlyWhatDiffersFromThePreviousOne) {
    Dx9Device* d = Create();
    s_technique.passes = {{Stage(0x3, 13, 16), End(7)}, {Stage(0x3, 3, 13, 0x80), End(0)}};
    Dx9PassSetup setup{};
    bool last = true;
    ASSERT_TRUE(Dx9BeginPass(d, 2, 0, &setup, &last));
    EXPECT_FALSE(last);
    EXPECT_EQ(setup.stageCount, 1u);
    EXPECT_EQ(setup.pixelMap, nullptr);
    const u32 first = GxRecordLogCount();
    EXPECT_GT(first, 0u);
    GxRecordClearLog();
    ASSERT_TRUE(Dx9BeginPass(d, 2, 0, &setup, &last));
    // The caches already hold everything this pass wants, so beginning it again makes no device
    // call at all.
    EXPECT_EQ(GxRecordLogCount(), 0u);
    ASSERT_TRUE(Dx9BeginPass(d, 2, 1, &setup, &last));
    EXPECT_TRUE(last);
    std::vector<std::string> log;
    for (u32 i = 0; i < GxRecordLogCount(); ++i) log.push_back(GxRecordLogLine(i));
    // Colour becomes ADD, alpha becomes modulate, U clamps; blending and the alpha test go.
    for (const char* line : {"SetTextureStageState(0, 1, 7)", "SetTextureStageState(0, 4, 4)",
                             "SetSamplerState(0, 1, 3)", "SetRenderState(27, 0)", "SetRenderState(15, 0)"})
        EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
}

TEST_F(Dx9TechniqueTest, ReleasesEmptyTheSlotAndTheShaderCacheGoesWithAll) {
    Dx9Device* d = Create();
    s_technique.passes = {{Stage(0x3, 13, 13), End(0)}};
    Build(d, 1);
    Build(d, 4);
    // The table is indexed by id and grows to fit the highest one, so ids 1 and 4 give five
    // entries with empty slots between.
    EXPECT_EQ(d->techniques->table.size(), 5u);
    EXPECT_EQ(s_technique.held, 2u);
    Dx9DdiRelease(d, [] {
        // The buffer is static because the lambda returns a pointer into it, which must still be
        // valid when the release runs.
        static std::vector<u8> r(GR_CMD_SIZE_RELEASE);
        GrCmdSetHeader(r.data(), GR_CMD_SIZE_RELEASE, GR_CMD_RELEASE);
        GrCmdSetU32(r.data(), GR_RELEASE_OFS_TYPE, 8);
        GrCmdSetU32(r.data(), GR_RELEASE_OFS_ID, 4);
        return r.data();
    }());
    // A release empties its slot without shifting the others, so the remaining ids stay valid.
    EXPECT_EQ(d->techniques->table[4], nullptr);
    EXPECT_NE(d->techniques->table[1], nullptr);
    Dx9ReleaseTechnique(d, 99);  // beyond the table: nothing
    // This takes down the table and the shader cache together. The state reset below then makes a
    // new cache.
    Dx9ReleaseAllTechniques(d);
    EXPECT_EQ(d->techniques, nullptr);
    EXPECT_EQ(d->shaderCache, nullptr);
    Dx9ResetStates(d);
    EXPECT_NE(d->shaderCache, nullptr);
}

TEST_F(Dx9TechniqueTest, FogColourFollowsTheBlendModeOnlyWhileHazeIsOn) {
    Dx9Device* d = Create();
    d->hazeColorWord = 0xFF112233;
    d->fogColor = 0;
    // Mode 10 would ask for white, which differs from the current 0, but with haze off nothing is
    // sent.
    Dx9SetFogColor(d, 10);
    EXPECT_EQ(GxRecordLogCount(), 0u);
    d->hazeOn = 1;
    struct Case {
        u32 mode, colour;
    };
    // The order matters, because each case starts from the colour the one before it left. Modes 10
    // and 13 both give white, so the second makes no call, and the same holds for 0 and 7 and for
    // 19 and 20.
    const Case cases[] = {
        {10, 0xFFFFFFFF}, {13, 0xFFFFFFFF}, {14, 0xFF7F7F7F}, {3, 0},           {0, 0xFF112233},
        {7, 0xFF112233},  {19, 0},          {20, 0},          {21, 0xFF112233}, {9, 0}};
    for (const Case& c : cases) {
        GxRecordClearLog();
        const u32 before = d->fogColor;
        Dx9SetFogColor(d, c.mode);
        EXPECT_EQ(d->fogColor, c.colour) << c.mode;
        EXPECT_EQ(GxRecordLogCount(), before == c.colour ? 0u : 1u) << c.mode;
    }
}

}  // namespace
