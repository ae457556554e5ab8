// Authored-shader techniques on the recording device: a stand-in core hands out shader chunks made
// here field by field; the technique chosen, the pass entries, and every refusal falling back to the
// fixed-function kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Dx/Dx9State.h"
#include "Engine/Dx/Dx9Technique.h"
#include "Engine/Dx/tests/Dx9RecordFixture.h"
#include "Engine/Dx/tests/support/Dx9ChunkTestWriter.h"
#include "Engine/Gr/GrDdi.h"

namespace {

using namespace IDx9;
using namespace Dx9ChunkTest;
namespace Core = Dx9TestCore;

// Drives the making of shader techniques from chunks that each test describes, builds into bytes
// and leaves in one shared record. The callbacks below answer from that record when
// Dx9GetTechnique asks for a material's data, and the result is either a Dx9ShaderBinary or the
// fixed-function kind made from one plain stage. Chunk, flags and settings must be in place before
// an id is first fetched, because the device's table keeps the technique made for it. That is why
// the loops take a new id for each case.
struct FakeCore {
    std::vector<u8> chunk;
    bool hasChunk = true;
    u32 flags = 0;
    std::vector<u32> transformMap;
    u32 held = 0;
} s_core;

// The pointers handed out lead into s_core's own vectors, so they hold only until a test assigns
// the next chunk or map. Without a chunk the answer is null with size 0.
const void* FileData(u32, u32 tag, u32* flags, u32* count, const void** transforms, u32* size) {
    EXPECT_EQ(tag, 0x53395844u);
    *flags = s_core.flags;
    *count = u32(s_core.transformMap.size());
    *transforms = s_core.transformMap.empty() ? nullptr : s_core.transformMap.data();
    *size = s_core.hasChunk ? u32(s_core.chunk.size()) : 0;
    return s_core.hasChunk ? s_core.chunk.data() : nullptr;
}
// Says yes for each id, so whether a chunk exists is decided by FileData alone.
u32 FileBased(u32) {
    return 1;
}
// Counts the marks of type 8 and ignores other types; the comparison adds 1 or 0.
void Held(u32, u32 type, u32) {
    s_core.held += type == 8;
}
// One plain stage for the fixed-function kind that takes over.
u32 StagePass(u32, u32 pass, u32* capacities, void* out, u32* flags, u32* last) {
    // Only pass 0 exists, and nothing is written unless the caller has room for two records.
    if (pass != 0 || capacities[0] < 2) return 0;
    const u32 words[18] = {0x3, 13, 13, 0, 0, 0, NONE, NONE, NONE, 0, 0, 0, 0, NONE, 0, NONE, NONE, NONE};
    std::memcpy(out, words, sizeof words);
    // The same word carries the room on entry and the number used on return.
    capacities[0] = 2;
    *flags = 0;
    *last = 1;
    return 1;
}

// A level-2 line "<text> <id>." as the log capture gives it.
std::u16string Line(const char* text, u32 id) {
    // With id 100 and "Invalid shader data for" this gives "2 Invalid shader data for 100." and a
    // newline.
    const std::string s = "2 " + std::string(text) + " " + std::to_string(id) + ".\n";
    return std::u16string(s.begin(), s.end());
}

// Asks for pixel shader 2.0, above the 1.4 that Create gives the adapter, so this technique is
// unsupported in these tests.
TechDesc High() {
    return {"high", 0x0200, 0x0101};
}
// Asks for pixel and vertex shader 1.1, which the adapter meets.
TechDesc Medium() {
    return {"medium", 0x0101, 0x0101};
}

class Dx9ShaderBinaryTest : public Dx9RecordFixture {
protected:
    void SetUp() override {
        Dx9RecordFixture::SetUp();
        // s_core is a global that outlives a test, so flags, map and count from the last one are
        // dropped here.
        s_core = FakeCore{};
    }
    Dx9Device* Create(u32 level = 3) {
        Dx9Device* d = Dx9RecordFixture::Create();
        m_table = *Core::Table();
        m_table.stageFileData = FileData;
        m_table.stageIsFileBased = FileBased;
        m_table.stagePassRecords = StagePass;
        m_table.idMarkHeld = Held;
        Dx9DdiSetCallbacks(&m_table);
        // Fixes the adapter at ps_1_4 and vs_1_1, so the choice of technique does not hang on what
        // the recording adapter reports.
        d->adapter.psVersion = 0xFFFF0104;
        d->adapter.vsVersion = 0xFFFE0101;
        SetSetting(9, level);
        return d;
    }
    // Writes straight into the current profile's settings without an apply command, so a change
    // shows in techniques made after it.
    static void SetSetting(u32 setting, u32 value) { Core::S().settings[Core::S().profile][setting] = value; }
    // Null means that another kind of technique took over; the cast alone does not tell whether
    // that one is usable, so tests ask Valid() as well.
    static Dx9ShaderBinary* Binary(Dx9Device* d, u32 id) {
        return dynamic_cast<Dx9ShaderBinary*>(Dx9GetTechnique(d, id));
    }
    GrDdiCallbacks m_table{};
};

TEST_F(Dx9ShaderBinaryTest, TheTechniqueFollowsTheShaderVersionsAndTheLevel) {
    struct Case {
        std::vector<TechDesc> techs;
        u32 level;
        i32 chosen;  // -1: the fixed-function kind
        bool logged;
    };
    // Techniques beyond the adapter's versions drop out first, then the name is matched to the
    // level. "hurried" is taken at level 3 just as "high" would be, and passed over for "medium"
    // at level 2. Of two equal "low" entries the first wins. "extreme" is logged only where its
    // versions are supported.
    const Case cases[] = {
        {{High(), Medium()}, 3, 1, false},
        {{High(), Medium()}, 2, 1, false},
        {{High(), Medium()}, 1, 1, false},  // no name fits the level: the last supported is taken
        {{High(), Medium()}, 0, -1, false},
        {{{"hurried", 0x0101, 0x0101}, Medium()}, 3, 0, false},
        {{{"hurried", 0x0101, 0x0101}, Medium()}, 2, 1, false},
        {{{"extreme", 0x0101, 0x0101}, Medium()}, 1, 0, true},
        {{{"extreme", 0x0200, 0x0101}, Medium()}, 3, 1, false},  // not supported: never named
        {{{"high", 0x0200, 0x0101}, {"low", 0x0104, 0x0200}}, 3, -1, false},
        {{{"low", 0x0101, 0}, {"low", 0x0101, 0}}, 1, 0, false},
    };
    Dx9Device* d = Create();
    u32 id = 10;
    for (const Case& c : cases) {
        ChunkDesc chunk;
        chunk.techs = c.techs;
        s_core.chunk = Build(chunk);
        SetSetting(9, c.level);
        LogCapture log;
        Dx9ShaderBinary* b = Binary(d, id);
        if (c.chosen < 0) {
            EXPECT_EQ(b, nullptr) << id;
            EXPECT_TRUE(Dx9GetTechnique(d, id)->Valid()) << id;  // the stage kind took over
            EXPECT_EQ(Core::Run(GR_CMD_VALIDATE_MATERIAL, GR_CMD_SIZE_VALIDATE_MATERIAL, {id}), 0u) << id;
        } else {
            ASSERT_NE(b, nullptr) << id;
            EXPECT_EQ(b->technique, c.chosen) << id;
            EXPECT_EQ(b->PassCount(), 1u);
        }
        // Compared last, so a second line from the later fetch or from validation would fail the
        // case too.
        EXPECT_EQ(log.Take(), c.logged ? Line("Invalid shader technique name for", id) : u"") << id;
        ++id;
    }
}

TEST_F(Dx9ShaderBinaryTest, PassEntriesCarryCullKeyTransformsAndAGeneratedVertexShader) {
    Dx9Device* d = Create();
    PassDesc p;
    p.descriptors = {0x100, 2};
    p.transforms = {0x105, NONE};
    p.keyFlags = 0x300;
    p.flags = 0x1;
    struct Case {
        u32 programFlags, mapSize, cull, key, transform0;
    };
    // A transform's low part indexes the map and its 0x100 is kept: 0x105 with eight entries reads
    // entry 5, 0x55, and gives 0x155. With four entries or none, index 5 lies outside and the
    // result is NONE. The last row shows 0x4 overriding the cull mode that 0x10 gives alone.
    const Case cases[] = {
        {0, 4, 3, 0x300, NONE},
        {0x10, 8, 1, 0x300, 0x155},
        {0x8 | 0x1000, 8, 2, 0x310, 0x155},
        {0x4 | 0x10, 0, 3, 0x300, NONE},
    };
    u32 id = 30;
    for (const Case& c : cases) {
        ChunkDesc chunk;
        chunk.techs = {{"high", 0x0101, 0x0101, {p}}};
        s_core.chunk = Build(chunk);
        s_core.flags = c.programFlags;
        s_core.transformMap.clear();
        for (u32 i = 0; i < c.mapSize; ++i) s_core.transformMap.push_back(0x50 + i);
        Dx9ShaderBinary* b = Binary(d, id++);
        ASSERT_NE(b, nullptr);
        const Dx9BinaryPass& e = b->passes[0];
        EXPECT_EQ(e.cullMode, c.cull) << id;
        EXPECT_EQ(e.keyFlags, c.key) << id;
        EXPECT_EQ(e.transforms, (std::vector<u32>{c.transform0, NONE})) << id;
        u32 program = 0, key = 0, count = 0;
        const u32* desc = nullptr;
        b->PassInputs(0, &program, &key, &count, &desc);
        // The pass names no vertex shader, so there is no program to report and the key and
        // descriptors describe the one to generate.
        EXPECT_EQ(program, DX9_PROGRAM_NONE);
        EXPECT_EQ(key, c.key);
        ASSERT_EQ(count, 2u);
        EXPECT_EQ(desc[0], 0x100u);
        EXPECT_EQ(desc[1], 2u);
    }
    // A pass naming its vertex shader registers it beside the pixel shader.
    PassDesc withVertex = p;
    // Shader 2 of the test chunk is a vertex shader.
    withVertex.vertex = 2;
    ChunkDesc chunk;
    chunk.techs = {{"high", 0x0101, 0x0101, {withVertex}}};
    s_core.chunk = Build(chunk);
    Dx9ShaderBinary* b = Binary(d, 40);
    ASSERT_NE(b, nullptr);
    u32 program = NONE, key = 0, count = 0;
    const u32* desc = nullptr;
    b->PassInputs(0, &program, &key, &count, &desc);
    EXPECT_NE(program, DX9_PROGRAM_NONE);
    // Both kinds share one cache indexed by program number; the pixel flag tells them apart.
    EXPECT_FALSE(d->shaderCache->entries[program]->pixel);
    EXPECT_TRUE(d->shaderCache->entries[b->passes[0].pixelProgram]->pixel);
}

TEST_F(Dx9ShaderBinaryTest, ForcedAnisotropyRewritesTheSamplerBlocks) {
    Dx9Device* d = Create();
    ChunkDesc chunk;
    chunk.samplers = {{5, {0xE6, 3, 3, 2, 2, 2}}, {6, {}}};
    PassDesc p;
    p.samplers = {0, 1};
    chunk.techs = {{"high", 0x0101, 0x0101, {p}}};
    s_core.chunk = Build(chunk);
    // The data opens with the sampler count and the word offset of each block, here 3 and 9. A
    // block is a mask of sampler state numbers followed by one value for each set bit: 0xE6 has
    // bits 1, 2, 5, 6 and 7, hence five values. The empty block is a lone 0.
    const std::vector<u32> plain = {2, 3, 9, 0xE6, 3, 3, 2, 2, 2, 0};
    // Forcing sets the minification filter (bit 6) to 3, anisotropic, and adds a maximum
    // anisotropy (bit 10) of 4. The first block grows from six words to seven, so the second
    // starts at 10. The empty block gains bits 6, 7 and 10 with the values 3, 2 and 4.
    const std::vector<u32> forced = {2, 3, 10, 0x4E6, 3, 3, 2, 3, 2, 4, 0x4C0, 3, 2, 4};
    Dx9ShaderBinary* b = Binary(d, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->passes[0].samplerData, plain);
    EXPECT_EQ(b->passes[0].textureSlots, (std::vector<u32>{5, 6}));
    SetSetting(12, 1);
    // A new id is needed here, as id 1 keeps the data made before the setting changed.
    b = Binary(d, 2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->passes[0].samplerData, forced);
}

TEST_F(Dx9ShaderBinaryTest, BeginPassSendsCullShaderAndTheFogColourOfThePassFlags) {
    Dx9Device* d = Create();
    d->hazeColorWord = 0xFF112233;
    d->hazeOn = 1;
    struct Case {
        u32 flags, fog;
    };
    // 0x80 gives black fog and wins over 0x100 when both are set. Without any of 0x80, 0x100 and
    // 0x200 the device's haze colour is used, as in the last row.
    const Case cases[] = {{0x80, 0}, {0x100, 0xFF7F7F7F}, {0x200, 0xFFFFFFFF}, {0x180, 0}, {0x2, 0xFF112233}};
    u32 id = 50;
    for (const Case& c : cases) {
        PassDesc p;
        p.flags = c.flags;
        ChunkDesc chunk;
        chunk.techs = {{"high", 0x0101, 0x0101, {p}}};
        s_core.chunk = Build(chunk);
        ASSERT_NE(Binary(d, id), nullptr);
        // A colour that no case expects, so a pass that left the fog alone would be caught.
        d->fogColor = 0x12345678;
        Dx9PassSetup setup{};
        bool last = false;
        ASSERT_TRUE(Dx9BeginPass(d, id, 0, &setup, &last));
        EXPECT_TRUE(last);
        EXPECT_EQ(d->fogColor, c.fog) << c.flags;
        EXPECT_EQ(setup.passFlags, c.flags);
        EXPECT_NE(setup.pixelMap, nullptr);
        EXPECT_NE(d->pixelShader, nullptr);
        // The technique has one pass, so asking for a second must fail.
        EXPECT_FALSE(Binary(d, id)->BeginPass(1, &setup));
        ++id;
    }
    std::vector<std::string> log;
    for (u32 i = 0; i < GxRecordLogCount(); ++i) log.push_back(GxRecordLogLine(i));
    // Render state 22 is D3DRS_CULLMODE and 2 is D3DCULL_CW. The whole log since Create is
    // searched, so this is not tied to one case.
    EXPECT_NE(std::find(log.begin(), log.end(), "SetRenderState(22, 2)"), log.end());
}

TEST_F(Dx9ShaderBinaryTest, ARefusedPixelShaderLeavesNoneSetAndOneLine) {
    Dx9Device* d = Create();
    std::string error;
    // The first two creations fail with D3DERR_INVALIDCALL and the third goes through.
    ASSERT_TRUE(GxRecordLoadScript("fail CreatePixelShader 1 0x8876086c\nfail CreatePixelShader 2 0x8876086c",
                                   &error))
        << error;
    ChunkDesc chunk;
    chunk.techs = {Medium()};
    s_core.chunk = Build(chunk);
    LogCapture log;
    Dx9PassSetup setup{};
    bool last = false;
    // A refused shader does not fail the pass: BeginPass still returns true and leaves no pixel
    // shader set. Both failing calls together may log one line.
    ASSERT_TRUE(Dx9BeginPass(d, 7, 0, &setup, &last));
    ASSERT_TRUE(Dx9BeginPass(d, 7, 0, &setup, &last));
    EXPECT_EQ(d->pixelShader, nullptr);
    // The program number is given out by the cache, so the expected line is put together from the
    // technique itself.
    const u32 program = Binary(d, 7)->passes[0].pixelProgram;
    const std::string line = "2 Pixel shader program " + std::to_string(program) + " refused (0x8876086c).\n";
    EXPECT_EQ(log.Take(), std::u16string(line.begin(), line.end()));
    ASSERT_TRUE(Dx9BeginPass(d, 7, 0, &setup, &last));  // tried again, and made
    EXPECT_NE(d->pixelShader, nullptr);
}

TEST_F(Dx9ShaderBinaryTest, DestructionReleasesEachPassProgram) {
    Dx9Device* d = Create();
    PassDesc p;
    p.vertex = 2;
    ChunkDesc chunk;
    chunk.techs = {{"high", 0x0101, 0x0101, {p, p}}};
    s_core.chunk = Build(chunk);
    Dx9ShaderBinary* b = Binary(d, 3);
    ASSERT_NE(b, nullptr);
    // One mark for the technique, although it has two passes.
    EXPECT_EQ(s_core.held, 1u);
    // Copied out before the release, since b must not be used once its technique is gone.
    const u32 pixel = b->passes[0].pixelProgram, vertex = b->passes[0].vertexProgram;
    EXPECT_EQ(b->passes[1].pixelProgram, pixel);  // identical records are one program
    // Each of the two passes holds a reference, so the entry empties only if the release gives
    // back both.
    EXPECT_EQ(d->shaderCache->entries[pixel]->refs, 2u);
    Dx9ReleaseTechnique(d, 3);
    EXPECT_EQ(d->techniques->table[3], nullptr);
    EXPECT_EQ(d->shaderCache->entries[pixel], nullptr);
    EXPECT_EQ(d->shaderCache->entries[vertex], nullptr);
}

TEST_F(Dx9ShaderBinaryTest, EveryRefusalIsLoggedAndTheStagesDraw) {
    Dx9Device* d = Create();
    using Mutate = void (*)(ChunkDesc&);
    // Each entry spoils one thing in an otherwise good chunk, so the refusal can be laid to it.
    // The lambdas capture nothing, which lets them convert to plain function pointers.
    const Mutate cases[] = {
        [](ChunkDesc& c) { c.techTableShift = 0x10000; },
        [](ChunkDesc& c) { c.techTableShift = u32(-0x1000); },
        [](ChunkDesc& c) { c.techs[0].passes[0].pixel = 3; },
        [](ChunkDesc& c) { c.techs[0].passes[0].pixel = 2; },   // a vertex shader
        [](ChunkDesc& c) { c.techs[0].passes[0].vertex = 0; },  // a pixel shader
        [](ChunkDesc& c) { c.techs[0].passes[0].tag = "PASX"; },
        [](ChunkDesc& c) { c.techs[0].passes[0].samplers.assign(8, 0); },
        [](ChunkDesc& c) { c.techs[0].passes[0].samplers = {1}; },
        [](ChunkDesc& c) {
            // Both lists grow to eight together, so a difference in length is not what gets the
            // chunk refused.
            c.techs[0].passes[0].descriptors.assign(8, 0);
            c.techs[0].passes[0].transforms.assign(8, NONE);
        },
        [](ChunkDesc& c) {
            c.techs[0].passes[0].render = {0x3, 0, 1};
        },
        [](ChunkDesc& c) { c.techs[0].passes[0].renderWords = 0x40000000; },
        [](ChunkDesc& c) {
            // The mask marks two states but only one value follows; the good block {0x2, 3} has
            // one bit and one value.
            c.samplers[0].block = {0x3, 1};
        },
        [](ChunkDesc& c) { c.samplers[0].words = 0x7FFFFFFF; },
        [](ChunkDesc& c) { c.shaders[0][1] = GxTokenInstruction(GX_OP_LIT, 1); },
        [](ChunkDesc& c) { c.shaders[0].pop_back(); },
        [](ChunkDesc& c) { c.shaders[1][0] = 0xFFFF0300; },
        [](ChunkDesc& c) { c.shaders[2][3] = GxTokenDest(GX_REG_TEMP, 40, 0xF); },
        // States without a default could never be put back: ZENABLE, and a sampler's ADDRESSW.
        [](ChunkDesc& c) { c.techs[0].passes[0].render = {1u << 7, 0, 1}; },
        [](ChunkDesc& c) { c.samplers[0].block = {1u << 3, 1}; },
    };
    u32 id = 100;
    for (Mutate m : cases) {
        ChunkDesc chunk;
        // The mutations reach into samplers[0] and techs[0], so both must exist before m runs.
        // With a single sampler, a pass that names sampler 1 points past the list.
        chunk.samplers = {{0, {0x2, 3}}};
        chunk.techs = {Medium()};
        m(chunk);
        s_core.chunk = Build(chunk);
        LogCapture log;
        EXPECT_EQ(Binary(d, id), nullptr) << id;
        EXPECT_TRUE(Dx9GetTechnique(d, id)->Valid()) << id;
        // The technique was fetched twice by now, yet one line is expected: the fallback stays in
        // the table and the chunk is not judged again.
        EXPECT_EQ(log.Take(), Line("Invalid shader data for", id)) << id;
        EXPECT_EQ(Core::Run(GR_CMD_VALIDATE_MATERIAL, GR_CMD_SIZE_VALIDATE_MATERIAL, {id}), 0u);
        ++id;
    }
    // Every prefix of a good chunk is refused without a read past it.
    ChunkDesc good;
    good.samplers = {{0, {0x2, 3}}};
    good.techs = {Medium()};
    const std::vector<u8> bytes = Build(good);
    // The whole chunk has to pass first, or the refusals below would prove nothing about the cuts.
    EXPECT_TRUE(Dx9ShaderBinaryValidate(bytes.data(), u32(bytes.size())));
    // Steps of 7 give lengths 0, 7, 14 and so on, many of them ending inside a 32-bit word.
    for (size_t n = 0; n < bytes.size(); n += 7) {
        // A copy of exactly n bytes, so a read beyond the cut leaves the vector instead of finding
        // the rest of the good chunk.
        std::vector<u8> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        EXPECT_FALSE(Dx9ShaderBinaryValidate(cut.data(), u32(cut.size()))) << n;
    }
    // A technique or shader record without its tag.
    for (const char* tag : {"TECH", "SHAD"}) {
        std::vector<u8> broken = bytes;
        // Finds the first record with this tag; changing its first letter leaves all sizes and
        // offsets as they were.
        const auto at = std::search(broken.begin(), broken.end(), tag, tag + 4);
        ASSERT_NE(at, broken.end()) << tag;
        *at = 'X';
        s_core.chunk = broken;
        LogCapture log;
        EXPECT_EQ(Binary(d, id), nullptr) << tag;
        EXPECT_EQ(log.Take(), Line("Invalid shader data for", id)) << tag;
        ++id;
    }
    // No chunk at all is no fault and no line.
    s_core.hasChunk = false;
    // Id 200 lies beyond those used above, so the technique is made anew, now without a chunk.
    LogCapture log;
    EXPECT_EQ(Binary(d, 200), nullptr);
    EXPECT_EQ(log.Take(), u"");
}

}  // namespace
