// Draw batches of the Direct3D 8 device on the recording device: the run test with the
// programmable-path flag, fixed-function lights and transforms, the replacement shaders' light and
// matrix constants, the texture factor's constant, vertex blending, guarded draws and the batch end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx8Device.h"
#include "Engine/Dx/Dx8Draw.h"
#include "Engine/Dx/Dx8Pass.h"
#include "Engine/Dx/Dx8Shader.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/Gx/GxShaderToken.h"
#include "Engine/Dx/tests/Dx8RecordFixture.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"

namespace {

// Marks an absent id in pass, stage and draw records, such as a stage without a transform, and is
// also what the draw cache holds for a view id before the first part.
constexpr u32 NONE = 0xFFFFFFFF;
constexpr u32 PROGRAM = 5;
constexpr u32 LIT = 0x80000;
constexpr u32 SHADER_PATH = 0x20000000;
constexpr u32 FVF_LIT = 0x112;       // position, normal, one set
// 0x142 is 322 in decimal. Direct3D 8 takes a format code as the vertex shader for fixed-function
// drawing, so a logged "SetVertexShader(322)" tells the tests that a run of this format used the
// fixed path.
constexpr u32 FVF_COLOURED = 0x142;  // position, colour, one set
constexpr u32 FVF_BLENDED = 0x1112;  // with four-byte bone indices
constexpr u32 RS_TEXTUREFACTOR = 60, RS_LIGHTING = 137, RS_VERTEXBLEND = 151,
              RS_INDEXEDVERTEXBLENDENABLE = 167;
constexpr u32 RS_COLORWRITEENABLE = 168;
constexpr u32 TS_WORLD = 256, TS_TEXTURE0 = 16;

// ---- The core's passes ----

using Rec = std::array<u32, 9>;
// `bits` is the pass's state word.
Rec PassRecord(u32 bits = 0, u32 vertex = NONE) {
    // Word 0 is the state word and word 8 the id of the pass's own vertex program, NONE for a pass
    // without one. This record has to be the last of its pass, because PassRecords copies the
    // final entry as the pass record.
    return {bits, 0, 0, 0, NONE, NONE, NONE, NONE, vertex};
}
// Texture modulated by diffuse, with stage flags and a transform.
Rec Textured(u32 texture, u32 flags = 0, u32 transform = NONE) {
    // Word 3 holds the stage flags, word 4 an index into the material's texture list rather than a
    // texture id, and word 6 the transform. Textured(1) therefore binds 41 from the list {40, 41}.
    return {0x1 | 0x2 | 0x400 | 0x800, 13, 13, flags, texture, 0, transform, NONE, NONE};
}
// Diffuse colour alone, no texture.
Rec Plain() {
    return {0x10 | 0x20, 0, 0, 0, NONE, 0, NONE, NONE, NONE};
}
// What the core answers for each program id: a list of passes, each made of its stage records
// followed by one pass record. A pass must hold at least that record, since PassRecords takes
// size() - 1 and back() without checking for an empty list.
std::map<u32, std::vector<std::vector<Rec>>> g_programs;

// Stands in for the core's pass query. An unknown program or a pass past the last returns 0, which
// the draw code takes as a pass it cannot draw. capacities[pass] is read as the room in records
// and overwritten with the number delivered, so it must be at least 1 on entry.
u32 PassRecords(u32 id, u32 pass, u32* capacities, void* records, u32* outFlags, u32* outLast) {
    const auto it = g_programs.find(id);
    if (it == g_programs.end() || pass >= it->second.size()) return 0;
    const std::vector<Rec>& recs = it->second[pass];
    // The first capacity - 1 stages and the pass record.
    const u32 stages = std::min<u32>(u32(recs.size()) - 1, capacities[pass] - 1);
    auto* out = static_cast<u32*>(records);
    // out counts in words and memcpy in bytes: a record is nine words, or 36 bytes, so record i
    // starts at out + 9 * i.
    for (u32 i = 0; i < stages; ++i) std::memcpy(out + 9 * i, recs[i].data(), 36);
    // The pass record follows directly after the stages that were copied, even when the capacity
    // cut some off. With five stages and room for four records, three stages are copied and the
    // pass record becomes the fourth.
    std::memcpy(out + 9 * stages, recs.back().data(), 36);
    capacities[pass] = stages + 1;
    *outFlags = 0;
    *outLast = pass + 1 == it->second.size();
    return 1;
}

// ---- The core's view, textures and model matrices ----

void ViewMatrices(u32 id, float* view, float* projection, float* eye) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(view, identity, sizeof identity);
    std::memcpy(projection, identity, sizeof identity);
    // Element 12 is the x translation in Direct3D's row-vector layout, so the snapshot id can be
    // read back from the results. Snapshot 3 gives the transposed first register {1, 0, 0, 3}.
    view[12] = static_cast<float>(id);  // each snapshot its own translation
    eye[0] = 7.0f;
    eye[1] = 8.0f;
    eye[2] = 9.0f;
}
u32 TextureList(u32, const u32** ids) {
    // Every texture set has the same two ids, whatever set is asked for, and the static array
    // keeps the returned pointer valid after the call.
    static const u32 list[] = {40, 41};
    *ids = list;
    return 2;
}
// Stage i's texture matrix: the identity scaled by i + 2.
const float* TexMatrices(u32, u32 count, const u32*, const u32*) {
    // Room for seven matrices, so count must not exceed 7. The buffer is shared by all calls: a
    // returned pointer stays valid, but the next call overwrites what it points at.
    static float m[16 * 7];
    for (u32 i = 0; i < count; ++i) {
        std::memset(m + 16 * i, 0, 64);
        // Index 5 * k walks the diagonal 0, 5, 10, 15 of a 4x4 matrix. Stage 1 gets 3 and stage 3
        // gets 5 there, so a test can tell from one float which stage a matrix belongs to.
        for (u32 k = 0; k < 4; ++k) m[16 * i + 5 * k] = static_cast<float>(i + 2);
    }
    return m;
}
const float* BumpMatrices(u32, u32 count, const u32*) {
    static float m[4 * 7];
    for (u32 i = 0; i < 4 * count; ++i) m[i] = 0.25f;
    // With 3.0 in the second element only, the clamp to [-1, 1] shows up in exactly one of the
    // four bump states, while the 0.25 entries must pass through unchanged.
    m[1] = 3.0f;  // past the device's range
    return m;
}
// A pass's own vertex program: oPos from its one named constant.
u32 VertexProgramCode(u32, const void** bytes, u32* nameCount, const char* const** names) {
    // Five tokens: version, mov, destination oPos, source c0 and the end mark. The instruction's
    // length of 2 counts its two operand tokens. The return value is the size in bytes, 20 here,
    // not the number of tokens.
    static const u32 words[] = {
        GX_VS_11_VERSION, GxTokenInstruction(GX_OP_MOV, 2), GxTokenDest(GX_REG_RASTOUT, 0, GX_MASK_ALL),
        GxTokenSource(GX_REG_CONST, 0, GX_SWIZZLE_IDENTITY, false, false), GX_SHADER_END};
    static const char* const named[] = {"grWorldViewProjT0"};
    *bytes = words;
    *nameCount = 1;
    *names = named;
    return sizeof words;
}

// ---- The buffer and texture steps ----

struct Geo {
    // How the stubbed geoset step describes a geoset. The defaults give an indexed, coloured
    // geoset that leaves the part's programmable flag alone, which is why many tests register just
    // Geo{}.
    u32 fvf = FVF_COLOURED;
    bool indexed = true;
    i32 programmable = -1;  // what the geoset set-up makes of the flag; -1 leaves it
};
// Keyed by the geoset id of a draw record. PrepareGeoset looks ids up with operator[], so an id no
// test registered quietly becomes a default Geo instead of failing.
std::map<u32, Geo> g_geos;
// One vertex and one index allocation of the device's own heap serve every part.
DxBufferAlloc* g_vertices = nullptr;
DxBufferAlloc* g_indices = nullptr;
// One entry for each call of the bind step, holding a copy of the ids it was given, so both the
// number of binds and their contents can be checked.
std::vector<std::vector<u32>> g_bound;
u32 g_unbinds = 0;

// Replaces the buffer step, so that a test decides the format, the kind of draw and the shader
// path of each geoset without building real geometry. Three vertices make one triangle, and
// worldSpace lets the fixed path use an identity world matrix.
void PrepareGeoset(DxDevice*, u32, const void* record, u32* programmable, DxDrawBuffers* out) {
    const Geo& g = g_geos[GrCmdGetU32(record, GR_DRAW_OFS_GEOMETRY)];
    out->fvf = g.fvf;
    out->worldSpace = 1;
    out->vertexCount = 3;
    out->vertices = g_vertices;
    // Without an index allocation the part is drawn with DrawPrimitive instead of
    // DrawIndexedPrimitive, which lets tests tell parts apart by the name of the logged call.
    out->indices = g.indexed ? g_indices : nullptr;
    // The flag comes in with the value the walk has already worked out from the program and the
    // haze. It is overwritten only for 0 or 1; with -1 the earlier decision stands.
    if (g.programmable >= 0) *programmable = u32(g.programmable);
}
void BindStages(DxDevice*, u32 count, const u32* ids, float) {
    g_bound.emplace_back(ids, ids + count);
}
void UnbindStages(DxDevice*) {
    ++g_unbinds;
}

// ---- Batches ----

struct Part {
    // Field order matters, because the tests fill parts by position: {1, 3} is geoset 1 under view
    // snapshot 3, and {1, 1, 0x40} adds material flags. A new field belongs at the end.
    u32 geoset = 0;
    u32 view = 1;
    u32 materialFlags = 0;
    u32 colour = 0xFFFFFFFF;
    u32 lights = 0;
};

// Builds a draw batch as one contiguous run of commands: the batch command first, then programs,
// materials and parts in the order they are added. A program or material applies to the parts
// after it, so the order of the chained calls is part of each test.
class Batch {
public:
    explicit Batch(u32 ambient = 0) { Record(GR_CMD_SIZE_DRAW_BATCH, GR_CMD_DRAW_BATCH, {ambient, 0}); }
    Batch& Program(u32 id, u32 flags) {
        Record(GR_CMD_SIZE_STAGE_PROGRAM, GR_CMD_STAGE_PROGRAM, {id, flags});
        return *this;
    }
    Batch& Material(u32 id) {
        Record(GR_CMD_SIZE_TEXTURE_SET, GR_CMD_TEXTURE_SET, {id, 0});
        return *this;
    }
    Batch& Draw(const Part& p) {
        // Word 0 is the model id and word 3 the vertex store. A fixed model 1 and no store are
        // enough here, since the stubbed buffer step reads only the geometry id.
        Record(GR_CMD_SIZE_DRAW_PART, GR_CMD_DRAW_GEOSET,
               {1, 0, p.geoset, NONE, p.view, p.materialFlags, p.colour, 0, p.lights});
        return *this;
    }
    u32 Run(DxDevice* d) {
        // The size can only be filled in now, because each added command makes the buffer longer.
        // It is written again on every run, so a batch could be extended and run once more.
        GrCmdSetU32(bytes.data(), GR_BATCH_OFS_SIZE, static_cast<u32>(bytes.size()));
        return DxDrawBatch(d, bytes.data(), static_cast<u32>(bytes.size()));
    }
    u32 RunThroughEntry() {
        GrCmdSetU32(bytes.data(), GR_BATCH_OFS_SIZE, static_cast<u32>(bytes.size()));
        // Takes the route a command from the core takes: no device is passed, and the entry has to
        // recognise the batch and hand over all its bytes, not just the first command.
        return DxDdiExecute(0, static_cast<u32>(bytes.size()), bytes.data());
    }

private:
    void Record(u32 size, u32 opcode, std::initializer_list<u32> words) {
        // Kept as an offset, not a pointer, because the resize may move the buffer. The resize
        // also zeroes the new bytes, so payload words that are not listed read as 0. The listed
        // words must fit into size, as nothing here checks it.
        const size_t at = bytes.size();
        bytes.resize(at + size);
        GrCmdSetHeader(bytes.data() + at, size, opcode);
        u32 ofs = GR_CMD_OFS_PAYLOAD;
        for (u32 w : words) {
            GrCmdSetU32(bytes.data() + at, ofs, w);
            ofs += 4;
        }
    }
    std::vector<u8> bytes;
};

// Collects the log lines of level 2. Create it before the calls under test, since its reader is
// opened in the constructor, and let it go out of scope to release the reader.
class LevelTwoLines {
public:
    LevelTwoLines() : m_reader(LogQueueCreate(false)) {}
    ~LevelTwoLines() { LogQueueDestroy(m_reader); }
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        int level;
        // Reads until the queue has no more text and drops lines of other levels. Each char16_t is
        // narrowed to a char, which is enough for the plain ASCII messages compared here.
        while (const char16_t* t = LogQueueRead(m_reader, &level))
            if (level == 2) out.emplace_back(t, t + std::char_traits<char16_t>::length(t));
        return out;
    }

private:
    LogReader* m_reader;
};

class Dx8DrawTest : public Dx8RecordFixture {
protected:
    void SetUp() override {
        Dx8RecordFixture::SetUp();
        std::string error;
        // Vertex shaders 1.1 and eight stages on the one adapter.
        ASSERT_TRUE(GxRecordLoadProfile(8, "vs 1.1\nps 1.1\nstages 8\n", &error)) << error;
        // These globals outlive a test, so programs, geosets and bind counts left by the one
        // before must go before anything is drawn.
        g_programs.clear();
        g_geos.clear();
        g_bound.clear();
        g_unbinds = 0;

        m_dev = Ready();
        // The capability is set before DxTellShaders runs, so that call already sees a device with
        // vertex shaders. Without the flag the shader-path tests would not have the device they
        // describe.
        m_dev->adapter.capFlags |= DX8_CAP_VERTEX_SHADERS;
        DxTellShaders(m_dev);

        // The table is a copy of the shared one, so a test can swap a callback for itself alone. A
        // test that changes m_table later calls DxDdiSetCallbacks again, as the vertex program
        // test does.
        m_table = *Dx9TestCore::Table();
        m_table.stagePassRecords = PassRecords;
        m_table.viewGetMatrices = ViewMatrices;
        m_table.textureSetIds = TextureList;
        m_table.modelMatricesForms = TexMatrices;
        m_table.modelMatrices2x2 = BumpMatrices;
        m_table.idMarkHeld = Dx9TestCore::IgnoreHeld;
        DxDdiSetCallbacks(&m_table);

        u32 type = 0;
        g_vertices = DxBufAllocVertices(DxBufHeap(m_dev), m_dev, FVF_COLOURED, 24, 12, &type, false);
        g_indices = DxBufAllocIndices(DxBufHeap(m_dev), m_dev, 3, false);
        ASSERT_TRUE(g_vertices && g_indices);
        DxDrawOps ops = {};
        ops.prepareGeoset = PrepareGeoset;
        ops.bindStages = BindStages;
        ops.unbindStages = UnbindStages;
        DxDrawSetOps(&ops);
        // Drops the calls made while the device and its buffers were set up. The tests count calls
        // exactly, so the log has to start empty here.
        GxRecordClearLog();
    }
    void TearDown() override {
        // Puts the device's own buffer and texture steps back, because the stubs would otherwise
        // stay installed for tests outside this fixture. The base TearDown comes last, as it takes
        // the device away.
        DxDrawSetOps(nullptr);
        // The allocations go with the device.
        g_vertices = g_indices = nullptr;
        Dx8RecordFixture::TearDown();
    }

    // Returns the full log lines, arguments included, in call order. The name has to match
    // exactly, so "DrawPrimitive" does not pick up "DrawIndexedPrimitive".
    static std::vector<std::string> Calls(const char* name) {
        std::vector<std::string> out;
        for (u32 i = 0; i < GxRecordLogCount(); ++i)
            if (std::string(GxRecordLogAt(i).name) == name) out.push_back(GxRecordLogLine(i));
        return out;
    }
    // Lists the values that reached the device since the log was last cleared. A value the draw
    // cache filtered out as unchanged does not appear, so an empty list means "not sent", not
    // "zero".
    static std::vector<u32> States(u32 state) {
        std::vector<u32> out;
        for (u32 i = 0; i < GxRecordLogCount(); ++i) {
            const GxCall& c = GxRecordLogAt(i);
            if (std::string(c.name) == "SetRenderState" && c.args[0] == state) out.push_back(u32(c.args[1]));
        }
        return out;
    }
    // Reads one four-float register from the device's shadow of the shader constants. It shows
    // what was staged, whether or not it was sent; sent constants have to be looked for in the
    // log.
    std::array<float, 4> Shadow(u32 reg) const {
        const float* v = &m_dev->shad->constants[4 * reg];
        return {v[0], v[1], v[2], v[3]};
    }
    // Writes the slot directly, without a light command, so nothing tells the draw code that a
    // light changed. The diffuse red is a tenth of the slot number, which shows which light landed
    // in a constant: 0.4 is slot 4. Direction and position are both filled, so one helper serves
    // directional and point lights.
    void SetLight(u32 slot, u32 type, float x, float ambientRed, float attenuation = 0.5f) {
        D3DLIGHT8& l = m_dev->lights[slot];
        l = {};
        l.Type = type;
        l.Diffuse = {0.1f * static_cast<float>(slot), 0.2f, 0.3f, 0.0f};
        l.Ambient = {ambientRed, 0.0f, 0.0f, 0.0f};
        l.Direction = {x, 0.0f, 1.0f};
        l.Position = {x, 0.0f, 1.0f};
        l.Attenuation1 = attenuation;
        l.Range = 64.0f;
    }

    DxDevice* m_dev = nullptr;
    GrDdiCallbacks m_table{};
};

using Dx8DrawDeathTest = Dx8DrawTest;

// ---- Results ----

TEST_F(Dx8DrawTest, ABatchWithoutPartsSendsItsAmbientOnceAndDrawsNothing) {
    // The first batch sends the ambient colour and the second finds the same value in the cache,
    // so render state 139 (ambient) appears once for two batches.
    EXPECT_EQ(Batch(0xFF102030).Run(m_dev), 0u);
    EXPECT_EQ(Batch(0xFF102030).Run(m_dev), 0u);
    EXPECT_EQ(States(139), (std::vector<u32>{0xFF102030}));
    EXPECT_TRUE(Calls("DrawPrimitive").empty());
    EXPECT_TRUE(Calls("DrawIndexedPrimitive").empty());
}

TEST_F(Dx8DrawTest, NoDeviceAnswersFourAndALostDeviceTwo) {
    EXPECT_EQ(Batch().Run(nullptr), 4u);
    m_dev->lost = 1;
    m_dev->inScene = 1;
    g_programs[PROGRAM] = {{Plain(), PassRecord()}};
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw({}).Run(m_dev), 2u);
    // Cleared again so that the fixture's TearDown does not meet a device marked as lost.
    m_dev->lost = 0;
}

// ---- The walk ----

TEST_F(Dx8DrawTest, APartsProgrammableFlagStartsARunOfItsOwn) {
    g_programs[PROGRAM] = {{Plain(), PassRecord()}};
    g_geos[1] = Geo{FVF_COLOURED, true, -1};
    g_geos[2] = Geo{FVF_COLOURED, true, 1};  // the geoset set-up asks for the shader path
    // The geosets alternate between fixed, shader and fixed, and parts with different flags cannot
    // share a run. The third part is like the first but must set format 322 again, because the
    // shader run replaced it.
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw({1}).Draw({2}).Draw({1}).Run(m_dev), 0u);
    // Three runs: fixed, shader, fixed again; the fixed path sets its format as the shader.
    EXPECT_EQ(Calls("DrawIndexedPrimitive").size(), 3u);
    const std::vector<std::string> shaders = Calls("SetVertexShader");
    ASSERT_EQ(shaders.size(), 3u);
    EXPECT_EQ(shaders[0], "SetVertexShader(322)");
    EXPECT_NE(shaders[1], "SetVertexShader(322)");
    EXPECT_EQ(shaders[2], "SetVertexShader(322)");
    EXPECT_EQ(g_bound.size(), 3u);
}

TEST_F(Dx8DrawTest, AFirstPassWithItsOwnVertexProgramMakesTheRunProgrammable) {
    constexpr u32 VP = 30;
    // X is indexed, Y is not, so the draw calls show which part each pass drew.
    const std::string X = "DrawIndexedPrimitive", Y = "DrawPrimitive";
    const struct {
        u32 pass0Program, pass1Program;
        u32 yFlag;  // what Y's geoset set-up makes of its flag
        std::vector<std::string> order;
        bool fixedPath;  // some pass drew with the format as its shader
    } cases[] = {
        {NONE, NONE, 0, {X, Y, X, Y}, true},
        // Parts whose own flag is clear leave the run the first pass made programmable: each
        // becomes a run of its own and takes every pass in turn, all on the shader path.
        {VP, NONE, 0, {X, X, Y, Y}, false},
        {VP, VP, 0, {X, X, Y, Y}, false},
        // A part whose own flag is set belongs to such a run.
        {VP, NONE, 1, {X, Y, X, Y}, false},
        // A later pass's program does not change the run: no part is dropped or drawn twice.
        {NONE, VP, 0, {X, Y, X, Y}, true},
    };
    // Only pass records that name a vertex program need this callback, so it is installed for this
    // test alone and the table is registered again afterwards.
    m_table.materialProgramOther = VertexProgramCode;
    DxDdiSetCallbacks(&m_table);
    g_geos[1] = Geo{FVF_COLOURED, true};
    u32 id = PROGRAM;
    for (const auto& c : cases) {
        g_geos[2] = Geo{FVF_COLOURED, false, i32(c.yFlag)};
        // Each case gets a new program id, so its result cannot rest on passes held for an earlier
        // case with different records.
        g_programs[++id] = {{Plain(), PassRecord(0, c.pass0Program)},
                            {Plain(), PassRecord(0, c.pass1Program)}};
        GxRecordClearLog();
        // Drawn as one run, the two parts go through pass 0 and then pass 1: X, Y, X, Y. Drawn as
        // two runs, each part takes both passes before the next one starts: X, X, Y, Y.
        EXPECT_EQ(Batch().Program(id, 0).Draw({1}).Draw({2}).Run(m_dev), 0u);
        ASSERT_EQ(DxDrawItems().Count(), 2u);
        // An item keeps its own part's flag even when the first pass made the run programmable.
        // That mismatch is what splits the run in the cases where Y's flag is 0.
        EXPECT_EQ(DxDrawItems()[0].programmable, 0u);
        EXPECT_EQ(DxDrawItems()[1].programmable, c.yFlag);
        std::vector<std::string> order;
        for (u32 i = 0; i < GxRecordLogCount(); ++i) {
            const std::string name = GxRecordLogAt(i).name;
            if (name == X || name == Y) order.push_back(name);
        }
        EXPECT_EQ(order, c.order) << std::hex << c.pass0Program << " " << c.pass1Program << " " << c.yFlag;
        const std::vector<std::string> shaders = Calls("SetVertexShader");
        EXPECT_EQ(std::count(shaders.begin(), shaders.end(), "SetVertexShader(322)") > 0, c.fixedPath)
            << std::hex << c.pass0Program << " " << c.pass1Program << " " << c.yFlag;
    }
}

TEST_F(Dx8DrawTest, AfterAnotherDrawerTheFixedPathSetsItsFormatAgain) {
    g_programs[PROGRAM] = {{Plain(), PassRecord()}};
    g_geos[1] = Geo{FVF_COLOURED, true, -1};
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw({1}).Run(m_dev), 0u);
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw({1}).Run(m_dev), 0u);
    // The second batch finds the format already in the cache and sends nothing. That saving holds
    // only while nobody else sets a shader, which is why the cache has to be told to forget the
    // format below.
    EXPECT_EQ(Calls("SetVertexShader").size(), 1u);
    // The overlay sets formats of its own behind the batch.
    DxDrawCacheForgetFormat(m_dev);
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw({1}).Run(m_dev), 0u);
    EXPECT_EQ(Calls("SetVertexShader"),
              (std::vector<std::string>{"SetVertexShader(322)", "SetVertexShader(322)"}));
}

TEST_F(Dx8DrawTest, HeightHazeSendsPartsWithHazeDownTheShaderPath) {
    g_programs[PROGRAM] = {{Plain(), PassRecord()}};
    g_geos[1] = Geo{};
    m_dev->heightHazeOn = 1;
    Part hazed{1}, clear{1};
    // Material flag 0x100 exempts a part from the haze, so it stays on the fixed path while its
    // neighbour goes to the shaders. The program's shader-path flag still outranks the exemption,
    // as the last batch checks.
    clear.materialFlags = 0x100;
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw(clear).Draw(hazed).Run(m_dev), 0u);
    EXPECT_EQ(DxDrawItems()[0].programmable, 0u);
    EXPECT_EQ(DxDrawItems()[1].programmable, 1u);
    Batch().Program(PROGRAM, SHADER_PATH).Draw(clear).Run(m_dev);
    EXPECT_EQ(DxDrawItems()[0].programmable, 1u);
}

TEST_F(Dx8DrawTest, DrawsTakeTheBaseVertexFromTheIndexBindingAndTheEndUnbindsWithoutShaderCalls) {
    g_programs[PROGRAM] = {{Plain(), PassRecord()}};
    g_geos[1] = Geo{FVF_COLOURED, true};
    g_geos[2] = Geo{FVF_COLOURED, false};
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw({1}).Draw({1}).Draw({2}).Run(m_dev), 0u);
    // The index binding carries the base vertex; the draw starts at the allocation's first index.
    u32 firstVertex = 0, firstIndex = 0, n = 0;
    // In Direct3D 8 an indexed draw has no base vertex argument; SetIndices carries it. A
    // non-indexed draw ignores that binding and takes the first vertex as its own start argument,
    // so the two kinds are checked differently.
    DxBufElementRange(g_vertices, &firstVertex, &n);
    DxBufElementRange(g_indices, &firstIndex, &n);
    std::vector<std::string> sent = Calls("SetIndices");
    ASSERT_EQ(sent.size(), 3u);  // each indexed part, and none at the end
    EXPECT_EQ(sent.back(), "SetIndices(0, 0)");
    // The final SetIndices(0, 0) is the unbinding and has no buffer, so the test on the first
    // argument keeps it out of the base vertex check.
    for (u32 i = 0; i < GxRecordLogCount(); ++i)
        if (std::string(GxRecordLogAt(i).name) == "SetIndices" && GxRecordLogAt(i).args[0]) {
            EXPECT_EQ(GxRecordLogAt(i).args[1], firstVertex);
        }
    EXPECT_EQ(Calls("SetStreamSource").back(), "SetStreamSource(0, 0, 0)");
    // The arguments are triangle list, lowest index 0, three vertices, the first index and one
    // triangle. Both indexed parts use the same allocation, so the two lines are equal.
    const std::string indexed = "DrawIndexedPrimitive(4, 0, 3, " + std::to_string(firstIndex) + ", 1)";
    EXPECT_EQ(Calls("DrawIndexedPrimitive"), (std::vector<std::string>{indexed, indexed}));
    EXPECT_EQ(Calls("DrawPrimitive"),
              (std::vector<std::string>{"DrawPrimitive(4, " + std::to_string(firstVertex) + ", 1)"}));
    const std::vector<std::string> shaders = Calls("SetVertexShader");
    EXPECT_EQ(shaders.size(), 1u);  // the format once; nothing reset at the end
    EXPECT_TRUE(Calls("SetPixelShader").empty());
    EXPECT_EQ(g_unbinds, 1u);
    EXPECT_FALSE(DxBufInsideBatch(m_dev));
}

TEST_F(Dx8DrawTest, AScriptedExceptionInADrawIsLoggedAndSetsTheDriverErrorState) {
    const struct {
        bool indexed;
        const char* call;
        const char* line;
    } cases[] = {
        {true, "DrawIndexedPrimitive", "Exception inside DrawIndexedPrimitive."},
        {false, "DrawPrimitive", "Exception inside DrawPrimitive."},
    };
    for (const auto& c : cases) {
        g_programs[PROGRAM] = {{Plain(), PassRecord()}};
        g_geos[1] = Geo{FVF_COLOURED, c.indexed};
        GxRecordReset();
        std::string error;
        ASSERT_TRUE(GxRecordLoadScript((std::string("throw ") + c.call + " 1\n").c_str(), &error)) << error;
        // The driver error state is kept on the device and would make the next case answer 3
        // before it drew anything, so each case begins and ends with it cleared.
        m_dev->resetRequest = 0;
        LevelTwoLines log;
        // The walk stops after the faulty part.
        EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw({1}).Draw({1}).Run(m_dev), 3u) << c.call;
        EXPECT_EQ(m_dev->resetRequest, 1u);
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{c.line}));
        // The batch has two parts but only the throwing call is logged, which proves that the
        // second part was not tried.
        EXPECT_EQ(Calls(c.call).size(), 1u);
        // Every later batch answers 3 until the state is cleared.
        EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw({1}).Run(m_dev), 3u);
        m_dev->resetRequest = 0;
    }
}

TEST_F(Dx8DrawTest, TheCommandEntryHandsTheWholeBatchToTheDrawCode) {
    g_programs[PROGRAM] = {{Plain(), PassRecord()}};
    g_geos[1] = Geo{};
    Batch batch;
    batch.Program(PROGRAM, 0).Draw({1}).Draw({1});
    // Two draws from one call show that the parts behind the batch command are handled as part of
    // it and not dropped or executed a second time.
    EXPECT_EQ(batch.RunThroughEntry(), 0u);
    EXPECT_EQ(Calls("DrawIndexedPrimitive").size(), 2u);
}

TEST_F(Dx8DrawTest, APassThatCannotBeDrawnSkipsEveryPartOfItsProgram) {
    g_geos[1] = Geo{};
    g_programs[PROGRAM + 1] = {{Plain(), PassRecord()}};
    // PROGRAM has no passes in the core.
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw({1}).Draw({1}).Program(PROGRAM + 1, 0).Draw({1}).Run(m_dev),
              0u);
    EXPECT_EQ(Calls("DrawIndexedPrimitive").size(), 1u);
}

// ---- States ----

TEST_F(Dx8DrawTest, ColourWritesComeFromTheProgramFlags) {
    const struct {
        // 15 writes all four channels, 8 only alpha and 0 none. The case 0x60 combines 0x20 with
        // 0x40 and expects 0, so the flag that turns all writes off wins over the one for alpha
        // alone.
        u32 flags, writes;
    } cases[] = {{0x20, 0}, {0x800000, 0}, {0x1000000, 0}, {0x40, 8}, {0x60, 0}, {0, 15}};
    g_geos[1] = Geo{};
    for (const auto& c : cases) {
        g_programs[PROGRAM] = {{Plain(), PassRecord()}};
        GxRecordClearLog();
        EXPECT_EQ(Batch().Program(PROGRAM, c.flags).Draw({1}).Run(m_dev), 0u);
        const std::vector<u32> sent = States(RS_COLORWRITEENABLE);
        // The cache is compared rather than the log, because a case with the same mask as the one
        // before sends nothing. The first three cases all end at 0, so only the first of them can
        // need a call.
        const u32 held = m_dev->drawState->cache.colorWrite;
        EXPECT_EQ(held, c.writes) << std::hex << c.flags;
        EXPECT_LE(sent.size(), 1u);
    }
}

TEST_F(Dx8DrawTest, LaterPassesTestEqualUnlessTheProgramOrMaterialSaysOtherwise) {
    const struct {
        u32 programFlags, materialFlags, passBits;
        // Depth function 3 is EQUAL and 4 is LESSEQUAL. EQUAL restricts a later pass to the pixels
        // the first pass left in front; the flags in the table switch that back to LESSEQUAL.
        u32 laterFunc, laterWrite;
    } cases[] = {
        {0, 0, 0, 3, 1},
        {0x40000000, 0, 0, 4, 1},
        {0x4000000 | 0x400000, 0, 0, 4, 1},
        {0, 0x40, 0, 4, 1},
        // The write rule with a pass whose state word asks for it: EQUAL and no writes.
        {0x4000000 | 0x400000, 0, 0x80000, 3, 0},
    };
    g_geos[1] = Geo{};
    u32 id = PROGRAM;
    for (const auto& c : cases) {
        g_programs[++id] = {{Plain(), PassRecord()}, {Plain(), PassRecord(c.passBits)}};
        EXPECT_EQ(Batch().Program(id, c.programFlags).Draw({1, 1, c.materialFlags}).Run(m_dev), 0u);
        // After the batch the cache still holds what the last pass set, and with two passes that
        // is the later pass under test.
        EXPECT_EQ(m_dev->drawState->cache.zFunc, c.laterFunc) << std::hex << c.programFlags;
        EXPECT_EQ(m_dev->drawState->cache.zWrite, c.laterWrite) << std::hex << c.programFlags;
    }
}

TEST_F(Dx8DrawTest, EachTextureFactorChangeAlsoWritesConstantSeventy) {
    g_programs[PROGRAM] = {{Plain(), PassRecord()}};
    g_geos[1] = Geo{};
    Part p{1};
    // The colour is packed as alpha, red, green, blue, while the constant is red, green, blue,
    // alpha. 0x80FF4020 thus becomes 1, 64/255, 32/255, 128/255.
    p.colour = 0x80FF4020;
    EXPECT_EQ(Batch().Program(PROGRAM, 0x20000).Draw(p).Draw(p).Run(m_dev), 0u);
    EXPECT_EQ(States(RS_TEXTUREFACTOR), (std::vector<u32>{0x80FF4020}));
    EXPECT_EQ(Shadow(70), (std::array<float, 4>{1.0f, 64.0f / 255, 32.0f / 255, 128.0f / 255}));
    // Under flag 0x40000 the part's colour is ignored and the factor is 0. The constant has to
    // follow, so that the shader path and the fixed path see the same factor.
    EXPECT_EQ(Batch().Program(PROGRAM, 0x40000).Draw(p).Run(m_dev), 0u);
    EXPECT_EQ(States(RS_TEXTUREFACTOR), (std::vector<u32>{0x80FF4020, 0}));
    EXPECT_EQ(Shadow(70), (std::array<float, 4>{0, 0, 0, 0}));
}

TEST_F(Dx8DrawTest, TheFourByteIndexBitTogglesVertexBlending) {
    g_programs[PROGRAM] = {{Plain(), PassRecord()}};
    g_geos[1] = Geo{FVF_BLENDED};
    g_geos[2] = Geo{FVF_LIT};
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw({1}).Draw({1}).Run(m_dev), 0u);
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw({2}).Run(m_dev), 0u);
    // 256 is the blend mode with no weights, where a single bone index picks the matrix. The
    // second blended part sends nothing, and the lit format, which lacks bit 0x1000, turns both
    // states off again.
    EXPECT_EQ(States(RS_VERTEXBLEND), (std::vector<u32>{256, 0}));
    EXPECT_EQ(States(RS_INDEXEDVERTEXBLENDENABLE), (std::vector<u32>{1, 0}));
}

TEST_F(Dx8DrawTest, SoftwareVertexProcessingRestoresEveryCoordinateIndexAfterADraw) {
    for (const u32 software : {0u, 1u}) {
        g_programs[PROGRAM] = {{Plain(), PassRecord()}};
        g_geos[1] = Geo{};
        m_dev->softwareVertexProcessing = software;
        // Something behind the cache's back moved stage 3's index.
        m_dev->device->SetTextureStageState(3, 11, 5);
        EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw({1}).Run(m_dev), 0u);
        DWORD held = 0;
        m_dev->device->GetTextureStageState(3, 11, &held);
        EXPECT_EQ(held, software ? 3u : 5u);
    }
}

// ---- Lights ----

TEST_F(Dx8DrawTest, FixedFunctionLightsEnableOnlyTheSlotsWhoseBitChangedHighestFirst) {
    g_programs[PROGRAM] = {{Plain(), PassRecord()}};
    g_geos[1] = Geo{FVF_LIT};
    m_dev->lightEnableMask = 0x5;  // slots 0 and 2
    Part p{1};
    p.lights = 0x6;  // slots 1 and 2
    EXPECT_EQ(Batch().Program(PROGRAM, LIT).Draw(p).Draw(p).Run(m_dev), 0u);
    // The old mask 0x5 and the new 0x6 differ in bits 0 and 1. Slot 1 is switched on first, then
    // slot 0 off; slot 2 is in both sets and gets no call. The second part has the same set and
    // adds nothing.
    EXPECT_EQ(Calls("LightEnable"), (std::vector<std::string>{"LightEnable(1, 1)", "LightEnable(0, 0)"}));
    EXPECT_EQ(m_dev->lightEnableMask, 0x6u);
    EXPECT_TRUE(States(RS_LIGHTING).empty());  // lit, as the template holds
    // A coloured format is not lit.
    g_geos[2] = Geo{FVF_COLOURED};
    Part coloured{2};
    coloured.lights = 0x1;
    EXPECT_EQ(Batch().Program(PROGRAM, LIT).Draw(coloured).Run(m_dev), 0u);
    // The part asks for light 0, but its format has no normal, so lighting goes off and the light
    // set is not looked at. The mask must keep describing the device, or the next lit part would
    // work out the wrong changes.
    EXPECT_EQ(States(RS_LIGHTING), (std::vector<u32>{0}));
    // With lighting off the enabled lights are left as they were, whatever the part's set.
    EXPECT_EQ(Calls("LightEnable").size(), 2u);
    EXPECT_EQ(m_dev->lightEnableMask, 0x6u);
}

TEST_F(Dx8DrawTest, TheShaderPathUploadsLightConstantsOnlyWhenTheLightSetChanged) {
    g_programs[PROGRAM] = {{Plain(), PassRecord()}};
    g_geos[1] = Geo{FVF_LIT};
    SetLight(1, 3, 0.5f, 0.25f);        // directional
    SetLight(4, 1, 2.0f, 0.5f, 0.25f);  // point
    SetLight(6, 3, -0.5f, 0.125f);      // directional, highest
    Part p{1};
    p.lights = (1u << 1) | (1u << 4) | (1u << 6);
    EXPECT_EQ(Batch().Program(PROGRAM, LIT | SHADER_PATH).Draw(p).Run(m_dev), 0u);
    // The ambients of all three lights are summed: 0.25 + 0.5 + 0.125 = 0.875. Directional lights
    // then fill their registers from the highest slot down, so slot 6 is in 18 and slot 1 in 19.
    EXPECT_EQ(Shadow(17), (std::array<float, 4>{0.875f, 0, 0, 1}));
    EXPECT_EQ(Shadow(18), (std::array<float, 4>{-0.5f, 0, 1, 0}));
    EXPECT_EQ(Shadow(19), (std::array<float, 4>{0.5f, 0, 1, 0}));
    EXPECT_EQ(Shadow(26)[0], 0.6f);
    // The point light's position, with the reciprocal of its linear attenuation in the last
    // component: 1 / 0.25 = 4. Its diffuse colour goes to register 42 with the range, 64, in place
    // of alpha.
    EXPECT_EQ(Shadow(34), (std::array<float, 4>{2, 0, 1, 4}));
    EXPECT_EQ(Shadow(42), (std::array<float, 4>{0.4f, 0.2f, 0.3f, 64}));

    // The same set again: the shadow is left as it is.
    m_dev->shad->constants[4 * 18] = 42.0f;
    EXPECT_EQ(Batch().Program(PROGRAM, LIT | SHADER_PATH).Draw(p).Run(m_dev), 0u);
    EXPECT_EQ(Shadow(18)[0], 42.0f);
    // A light command makes the set go again.
    std::vector<u8> light(GR_CMD_SIZE_LIGHT);
    GrCmdSetHeader(light.data(), GR_CMD_SIZE_LIGHT, GR_CMD_LIGHT);
    // Slot 9 is not in the part's light set. Even so the command makes the whole set go again,
    // because the upload is skipped only while no light has changed at all.
    GrCmdSetU32(light.data(), GR_LIGHT_OFS_SLOT, 9);
    GrCmdSetF32(light.data(), GR_LIGHT_OFS_VECTOR + 8, 1.0f);
    ASSERT_EQ(DxDdiExecute(0, GR_CMD_SIZE_LIGHT, light.data()), 0u);
    EXPECT_EQ(Batch().Program(PROGRAM, LIT | SHADER_PATH).Draw(p).Run(m_dev), 0u);
    EXPECT_EQ(Shadow(18)[0], -0.5f);
}

TEST_F(Dx8DrawTest, APointLightWithoutFalloffGetsNoFalloffConstant) {
    g_programs[PROGRAM] = {{Plain(), PassRecord()}};
    g_geos[1] = Geo{FVF_LIT};
    SetLight(0, 1, 1.0f, 0.0f, 0.0f);
    Part p{1};
    p.lights = 1;
    // With a linear attenuation of 0 the reciprocal has no finite value, so the last component has
    // to stay 0 instead of becoming infinite.
    EXPECT_EQ(Batch().Program(PROGRAM, LIT | SHADER_PATH).Draw(p).Run(m_dev), 0u);
    EXPECT_EQ(Shadow(34)[3], 0.0f);
}

// ---- Transforms ----

TEST_F(Dx8DrawTest, TheFixedPathSetsViewProjectionAndAnIdentityWorldOnce) {
    g_programs[PROGRAM] = {{Plain(), PassRecord()}};
    g_geos[1] = Geo{};
    Part a{1, 1}, b{1, 2};
    // The three parts use snapshots 1, 1 and 2. The view is sent for the first and the third part,
    // while the world matrix stays the identity throughout and is sent once.
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw(a).Draw(a).Draw(b).Run(m_dev), 0u);
    u32 worlds = 0, views = 0;
    for (u32 i = 0; i < GxRecordLogCount(); ++i) {
        const GxCall& c = GxRecordLogAt(i);
        if (std::string(c.name) != "SetTransform") continue;
        worlds += c.args[0] == TS_WORLD;
        views += c.args[0] == 2;
    }
    EXPECT_EQ(worlds, 1u);
    EXPECT_EQ(views, 2u);  // one per snapshot
}

TEST_F(Dx8DrawTest, TheShaderPathStagesTheMatricesItsShaderUses) {
    g_programs[PROGRAM] = {{Plain(), PassRecord()}};
    g_geos[1] = Geo{FVF_COLOURED};
    EXPECT_EQ(Batch().Program(PROGRAM, SHADER_PATH).Draw({1, 3}).Run(m_dev), 0u);
    // World-view-projection of a world-space part under snapshot 3: x moved by 3, transposed.
    EXPECT_EQ(Shadow(0), (std::array<float, 4>{1, 0, 0, 3}));
    EXPECT_EQ(Shadow(3), (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_FALSE(Calls("SetVertexShaderConstant").empty());
    EXPECT_TRUE(Calls("SetTransform").size() == 2u);  // view and projection only
}

TEST_F(Dx8DrawTest, APartWhoseShaderTheDeviceRefusedIsNotDrawnAndNotTriedAgain) {
    g_programs[PROGRAM] = {{Plain(), PassRecord()}};
    g_geos[1] = Geo{FVF_COLOURED};
    std::string error;
    ASSERT_TRUE(GxRecordLoadScript("fail CreateVertexShader 1 0x8876086c\n", &error)) << error;
    LevelTwoLines log;
    // A refused shader is not an error of the batch, which still returns 0. The second round finds
    // the refusal remembered, so there is no second creation and no further log line.
    for (u32 i = 0; i < 2; ++i) EXPECT_EQ(Batch().Program(PROGRAM, SHADER_PATH).Draw({1}).Run(m_dev), 0u);
    EXPECT_EQ(Calls("CreateVertexShader").size(), 1u);
    EXPECT_TRUE(Calls("DrawIndexedPrimitive").empty());
    EXPECT_EQ(log.Lines().size(), 2u);  // the refusal's two lines, once
}

TEST_F(Dx8DrawTest, ClipPlanesFollowTheShaderPathIntoClipSpaceAndReturnForTheFixedOne) {
    g_programs[PROGRAM] = {{Plain(), PassRecord()}};
    g_geos[1] = Geo{};
    // The command payload is written as 32-bit words, so the plane's floats have to go in as their
    // bit patterns; an ordinary conversion would store 2 instead of 0x40000000.
    auto bits = [](float f) {
        u32 b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    ASSERT_EQ(Dx9TestCore::Run8(GR_CMD_CLIP_PLANES, GR_CMD_SIZE_CLIP_PLANES + 16,
                                {1, 1, bits(1), bits(0), bits(0), bits(2)}),
              0u);
    GxRecordClearLog();
    // Snapshot 3 moves x by 3: the plane x + 2 = 0 is x - 1 = 0 in clip space.
    EXPECT_EQ(Batch().Program(PROGRAM, SHADER_PATH).Draw({1, 3}).Draw({1, 3}).Run(m_dev), 0u);
    EXPECT_EQ(Calls("SetClipPlane"), (std::vector<std::string>{"SetClipPlane(0, 1, 0, 0, -1)"}));
    EXPECT_EQ(m_dev->clipTransformId, 3u);
    GxRecordClearLog();
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw({1, 3}).Run(m_dev), 0u);
    EXPECT_EQ(Calls("SetClipPlane"), (std::vector<std::string>{"SetClipPlane(0, 1, 0, 0, 2)"}));
    // With no snapshot noted, the planes count as world-space ones, so a later shader run has to
    // transform them again.
    EXPECT_EQ(m_dev->clipTransformId, DX8_NO_ID);
}

TEST_F(Dx8DrawTest, TheCacheStartsFromThisFormsTemplate) {
    const DxDrawCache& c = DxDrawStateGet(m_dev)->cache;
    EXPECT_EQ(c.vertexBlend, 0u);
    // A colour write mask uses four bits, so NONE equals no real mask and the first part's mask
    // counts as a change.
    EXPECT_EQ(c.colorWrite, NONE);
    EXPECT_EQ(c.textureFactor, NONE);
    EXPECT_EQ(c.zFunc, 4u);
    EXPECT_EQ(c.zWrite, 1u);
    EXPECT_EQ(c.zEnable, 1u);
    EXPECT_EQ(c.viewId, NONE);
    EXPECT_EQ(c.lighting, 1u);
    EXPECT_EQ(c.fogBits, 0x100u);
    EXPECT_EQ(c.camera[3], 1.0f);
    // Haze off and no anti-aliasing change: the first part sends no fog state.
    g_programs[PROGRAM] = {{Plain(), PassRecord()}};
    g_geos[1] = Geo{};
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw({1}).Run(m_dev), 0u);
    EXPECT_TRUE(States(28).empty());
}

TEST_F(Dx8DrawTest, TextureTransformsGoToTheirConstantsOrTheFixedTransforms) {
    g_geos[1] = Geo{FVF_COLOURED};
    // Five stages: the fifth cannot be transformed by a shader.
    const std::vector<Rec> pass = {Textured(0, 0, 0), Textured(0, 0, 1), Textured(0, 0, NONE),
                                   Textured(0, 0, 2), Textured(0, 0, 3), PassRecord()};
    g_programs[PROGRAM] = {pass};
    LevelTwoLines log;
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Material(7).Draw({1}).Run(m_dev), 0u);
    std::vector<u64> fixedStages;
    for (u32 i = 0; i < GxRecordLogCount(); ++i)
        if (std::string(GxRecordLogAt(i).name) == "SetTransform" && GxRecordLogAt(i).args[0] >= TS_TEXTURE0 &&
            GxRecordLogAt(i).args[0] < TS_TEXTURE0 + 8)
            fixedStages.push_back(GxRecordLogAt(i).args[0] - TS_TEXTURE0);
    // Stage 2 is missing because its record names no transform. The other four, including the
    // fifth stage, can be set on the fixed path.
    EXPECT_EQ(fixedStages, (std::vector<u64>{0, 1, 3, 4}));

    g_programs[PROGRAM + 1] = {pass};
    EXPECT_EQ(Batch().Program(PROGRAM + 1, SHADER_PATH).Material(7).Draw({1}).Run(m_dev), 0u);
    // Each stage's texture matrix takes four registers from 50 on, so stage 1 starts at 54 and
    // stage 3 at 62. Stage 3 reads 5 although its record names transform 2: the test matrices are
    // scaled by stage, not by transform.
    EXPECT_EQ(Shadow(50 + 4 * 1)[0], 3.0f);  // stage 1, scaled by 3
    EXPECT_EQ(Shadow(50 + 4 * 3)[0], 5.0f);
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);  // the generator's
    EXPECT_NE(lines[0].find("stage 4"), std::string::npos) << lines[0];
}

TEST_F(Dx8DrawTest, BumpMatricesNeedTheProgramFlagAndTheStageBit) {
    g_geos[1] = Geo{FVF_COLOURED};
    g_programs[PROGRAM] = {{Textured(0, 0x800000, 0), Textured(1, 0, 1), PassRecord()}};
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Material(7).Draw({1}).Run(m_dev), 0u);
    auto bumps = [] {
        std::vector<std::string> out;
        for (u32 i = 0; i < GxRecordLogCount(); ++i) {
            const GxCall& c = GxRecordLogAt(i);
            if (std::string(c.name) == "SetTextureStageState" && c.args[1] >= 7 && c.args[1] <= 10)
                out.push_back(GxRecordLogLine(i));
        }
        return out;
    };
    // Stage 0 carries the bump flag but the program does not, so nothing is sent. With program
    // flag 0x4000 in the next batch, stage 1 still gets nothing, because its own flag is clear.
    // The states take float bits: 1048576000 is 0.25 and 1065353216 is 1.0.
    EXPECT_TRUE(bumps().empty());
    EXPECT_EQ(Batch().Program(PROGRAM, 0x4000).Material(7).Draw({1}).Run(m_dev), 0u);
    // Stage 0 only; the value past [-1, 1] is clamped.
    EXPECT_EQ(bumps(),
              (std::vector<std::string>{
                  "SetTextureStageState(0, 7, 1048576000)", "SetTextureStageState(0, 8, 1065353216)",
                  "SetTextureStageState(0, 9, 1048576000)", "SetTextureStageState(0, 10, 1048576000)"}));
}

TEST_F(Dx8DrawTest, TexturesAreMappedThroughThePassesSlots) {
    g_geos[1] = Geo{FVF_COLOURED};
    g_programs[PROGRAM] = {{Textured(1), Textured(0), PassRecord()}};
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Material(7).Draw({1}).Draw({1}).Material(8).Draw({1}).Run(m_dev),
              0u);
    // Slots 1 and 0 turn the list {40, 41} into {41, 40}. The two parts of material 7 share one
    // bind. Material 8 binds again although its ids are the same, so a bind follows the change of
    // material, not of textures.
    EXPECT_EQ(g_bound, (std::vector<std::vector<u32>>{{41, 40}, {41, 40}}));
}

}  // namespace

namespace {

// ---- Through the buffer step ----

// A one-part model over a geoset of four boned vertices in eight sections, the last vertex on
// matrix `last`, drawn with the buffer and texture steps themselves.
class Dx8DrawModelTest : public Dx8DrawTest {
protected:
    static constexpr u32 BONED = 0x107;
    // The vertices are handed over as raw memory together with BONED, so the order and size of the
    // fields must match that format: position, matrix index, normal and one texture set.
    struct Vertex {
        float p[3];
        u32 matrix;
        float n[3];
        float uv[2];
    };
    void SetUp() override {
        Dx8DrawTest::SetUp();
        // Must follow the base SetUp, which installs the stubs. The device's own steps then need
        // the real geoset callbacks, while programs, views and textures still come from the test's
        // functions.
        DxDrawSetOps(nullptr);
        m_table.geosetGetIndices = GR_DDI_CALLBACKS.geosetGetIndices;
        m_table.geosetGetVertices = GR_DDI_CALLBACKS.geosetGetVertices;
        m_table.convertFvf = GR_DDI_CALLBACKS.convertFvf;
        DxDdiSetCallbacks(&m_table);
    }
    void TearDown() override {
        // The handles are closed while the device still exists, the model before the geoset it was
        // made from. Either one is null if Build did not get that far.
        if (m_model) HandleClose(m_model);
        if (m_geoset) HandleClose(m_geoset);
        Dx8DrawTest::TearDown();
    }
    Part Build(u32 last) {
        std::vector<Vertex> v;
        // Three vertices follow matrix 0 and only the fourth follows `last`. That one index
        // decides whether the device can skin the part or the processor has to.
        for (u32 i = 0; i < 4; ++i) v.push_back({{float(i), 0, 0}, i == 3 ? last : 0u, {0, 0, 1}, {0, 0}});
        const u32 transforms[8] = {};
        m_geoset = GrGeosetCreateEx(4, BONED, v.data(), 0, nullptr, 8, nullptr, 8, transforms, 0);
        EXPECT_NE(m_geoset, nullptr);
        // Two triangles that share an edge, which is where the primitive count of 2 in the tests
        // comes from.
        const u16 indices[6] = {0, 1, 2, 2, 1, 3};
        GrGeosetSetIndices(m_geoset, 6, indices, 4, 0);
        u32 geosetId = 0, storeId = 0;
        GrGeosetGetIds(GrGeosetFromHandle(m_geoset), &geosetId, &storeId);
        m_model = GrModelCreate(1, &m_geoset);
        GrMatrixRecord identity;
        GrMatrixIdentity(&identity);
        GrModelSetTransform(m_model, 0, identity);
        m_modelId = GrModelFromHandle(m_model)->Id();
        m_storeId = storeId;
        Part p;
        p.geoset = geosetId;
        return p;
    }
    // Record 24 of the part as the core writes it: model and vertex store filled in.
    u32 Run(const Part& p, u32 programFlags = 0) {
        std::vector<u8> bytes;
        auto add = [&bytes](u32 size, u32 opcode, std::initializer_list<u32> words) {
            // An offset again, as the resize can move the buffer that all the commands share.
            const size_t at = bytes.size();
            bytes.resize(at + size);
            GrCmdSetHeader(bytes.data() + at, size, opcode);
            u32 ofs = GR_CMD_OFS_PAYLOAD;
            for (u32 w : words) {
                GrCmdSetU32(bytes.data() + at, ofs, w);
                ofs += 4;
            }
        };
        add(GR_CMD_SIZE_DRAW_BATCH, GR_CMD_DRAW_BATCH, {0, 0});
        add(GR_CMD_SIZE_STAGE_PROGRAM, GR_CMD_STAGE_PROGRAM, {PROGRAM, programFlags});
        add(GR_CMD_SIZE_DRAW_PART, GR_CMD_DRAW_GEOSET,
            {m_modelId, 0, p.geoset, m_storeId, p.view, p.materialFlags, p.colour, 0, p.lights});
        GrCmdSetU32(bytes.data(), GR_BATCH_OFS_SIZE, static_cast<u32>(bytes.size()));
        return DxDrawBatch(m_dev, bytes.data(), static_cast<u32>(bytes.size()));
    }
    static std::vector<u64> Args(const char* name, u32 arg) {
        std::vector<u64> out;
        for (u32 i = 0; i < GxRecordLogCount(); ++i)
            if (std::string(GxRecordLogAt(i).name) == name) out.push_back(GxRecordLogAt(i).args[arg]);
        return out;
    }
    HandleRecord* m_geoset = nullptr;
    HandleRecord* m_model = nullptr;
    u32 m_modelId = 0, m_storeId = 0;
};

TEST_F(Dx8DrawModelTest, BonesKeptForTheDeviceDrawThroughTheShaderWithThePaletteFromSeventyFive) {
    g_programs[PROGRAM] = {{Plain(), PassRecord()}};
    // With three registers per matrix from 75 on, matrix 6 fills 93 to 95. Register 95 is the last
    // of the 96 that vertex shader 1.1 guarantees, so 6 is the highest matrix a part can use
    // there.
    const Part p = Build(6);
    EXPECT_EQ(Run(p), 0u);
    ASSERT_EQ(DxDrawItems().Count(), 1u);
    EXPECT_EQ(DxDrawItems()[0].programmable, 1u);
    // Eight sections, three registers each, in one call; then what the skinned shader reads of the
    // shadow: view-projection, grZhot and the bone index scale.
    EXPECT_EQ(Args("SetVertexShaderConstant", 0), (std::vector<u64>{75, 13, 71, 74}));
    EXPECT_EQ(Args("SetVertexShaderConstant", 2), (std::vector<u64>{24, 4, 1, 1}));
    EXPECT_EQ(Args("DrawIndexedPrimitive", 4), (std::vector<u64>{2}));
    // The shader path sets no world transform.
    for (u64 state : Args("SetTransform", 0)) EXPECT_NE(state, TS_WORLD);
}

TEST_F(Dx8DrawModelTest, BonesSkinnedOnTheProcessorDrawThroughTheFixedPipelineInWorldSpace) {
    g_programs[PROGRAM] = {{Plain(), PassRecord()}};
    // Matrix 7 would begin at 75 + 3 * 7 = 96, one past that limit. The vertices are then skinned
    // before they reach the buffer and are already in world space, so no shader constants are
    // sent.
    const Part p = Build(7);  // past the device's bones
    EXPECT_EQ(Run(p), 0u);
    ASSERT_EQ(DxDrawItems().Count(), 1u);
    EXPECT_EQ(DxDrawItems()[0].programmable, 0u);
    EXPECT_EQ(DxDrawItems()[0].buffers.worldSpace, 1u);
    EXPECT_TRUE(Args("SetVertexShaderConstant", 0).empty());
    // World space: the identity world once.
    u32 worlds = 0;
    for (u64 state : Args("SetTransform", 0)) worlds += state == TS_WORLD;
    EXPECT_EQ(worlds, 1u);
    EXPECT_EQ(Args("DrawIndexedPrimitive", 4), (std::vector<u64>{2}));
}

}  // namespace
