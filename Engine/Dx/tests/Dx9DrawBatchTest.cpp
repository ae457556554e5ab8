// Draw batches on the recording device: batches of hand-written records over the core's own
// geosets and models, with techniques whose passes the test chooses and stand-ins for the
// callbacks whose answers a case needs to pick (views, texture lists, constants, counters).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Dx/Dx9Buf.h"
#include "Engine/Dx/Dx9Draw.h"
#include "Engine/Dx/Dx9Light.h"
#include "Engine/Dx/Dx9Technique.h"
#include "Engine/Dx/tests/Dx9RecordFixture.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

namespace {

using namespace IDx9;
namespace Core = Dx9TestCore;

// In the fakes NONE marks a stage without a texture slot, transform or descriptor; Named reads the
// same value as "the shader has no such constant".
constexpr u32 NONE = 0xFFFFFFFF;
constexpr u32 PROGRAM = 5;
constexpr u32 LIT = DX_PROG_LIT;
// Key flags of the cases that bring their own shader, so the warm-up's shader is never theirs.
constexpr u32 OWN_KEY = 3;
// Haze value 2 moved to its place in the key word. The key test further down shows that value
// adding 0x80, so OWN_KEY << 8 | HAZE_OFF is the state of a draw without haze and without lights.
constexpr u32 HAZE_OFF = 2 << DX9_VS_HAZE_SHIFT;

// ---- The stand-in parts of the core ----

struct Stand {
    std::vector<u32> views;  // snapshot ids in the order they were read
    // A value needs all 32 floats, because ViewMatrices copies 16 from the start and 16 from the
    // middle without checking the length.
    std::map<u32, std::vector<float>> viewMatrices;  // id -> view (16) then projection (16)
    u32 textureLists = 0;
    std::vector<u32> textures;  // every material's list
    std::vector<float> deviceConstants;
    std::vector<std::string> traced;
    std::vector<std::pair<u32, u32>> passes;  // (program id, pass) begun
};
// The callbacks are plain functions without a context argument, so what they answer and what they
// record sit in this one object. SetUp assigns a fresh Stand, which keeps one test's records out
// of the next.
Stand& S() {
    static Stand s;
    return s;
}

// An id without an entry gets identity matrices, so a test may use made-up view ids such as 100,
// 101, 102 as tags and read the draw order back from S().views. Each copy is 64 bytes, that is 16
// floats.
void ViewMatrices(u32 id, float* view, float* projection, float* eye) {
    S().views.push_back(id);
    static const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    auto it = S().viewMatrices.find(id);
    std::memcpy(view, it == S().viewMatrices.end() ? IDENTITY : it->second.data(), 64);
    std::memcpy(projection, it == S().viewMatrices.end() ? IDENTITY : it->second.data() + 16, 64);
    eye[0] = eye[1] = eye[2] = 0;
}
// Both the id and the owner of the list are ignored: the pointer leads into S().textures, so a
// test must not change that vector while a batch runs. The counter shows how often the draw code
// asked for a list.
u32 TextureList(u32, const u32** out) {
    ++S().textureLists;
    *out = S().textures.data();
    return static_cast<u32>(S().textures.size());
}
// The count is in registers of four floats, so eight floats are reported as two constants, with
// keys 0 and 1.
u32 DeviceConstants(u32, const float** out) {
    *out = S().deviceConstants.data();
    return static_cast<u32>(S().deviceConstants.size() / 4);
}
// Key 1 alone has a name. For another key the null answer appears in the trace text as an empty
// name, which the pixel constant test expects.
const char* ConstName(u32 key) { return key == 1 ? "Glow" : nullptr; }
// The added 0x700 makes the number in a trace line differ from the model id, so a test can tell
// that the text went through this callback.
u32 DebugId(u32 modelId) {
    return 0x700 + modelId;
}
void Trace(const char* text) { S().traced.emplace_back(text); }
std::vector<float> s_bump;
// The arguments are ignored, and the caller reads straight from s_bump, so a test fills it with
// the four floats of a 2x2 matrix before it installs this callback.
const float* Bump(u32, u32, const u32*) { return s_bump.data(); }

// A technique whose passes the case writes; pass flags, key flags, texture slots, a pixel map.
struct FakePass {
    u32 flags = 0;
    u32 keyFlags = 0;
    std::vector<u32> slots;
    const ShaderConstMap* pixelMap = nullptr;
    std::vector<u32> transforms;
    std::vector<u32> descriptors;
    bool refused = false;  // the pass cannot be begun
};
// A technique that takes its answers from a list of FakePass values and notes each begin in
// S().passes. The setup it returns points into its own vectors, which stay unchanged after
// construction.
class FakeTechnique final : public Dx9Technique {
public:
    FakeTechnique(Dx9Device* d, u32 id, std::vector<FakePass> p) : Dx9Technique(d, id), passes(std::move(p)) {
        for (FakePass& f : passes) {
            // Pads with NONE up to one entry per slot, since BeginPass reports the slot count as
            // the length of all three lists. Entries a test wrote itself survive: slots {NONE}
            // with transforms {0x100} keeps the 0x100.
            f.transforms.resize(f.slots.size(), NONE);
            f.descriptors.resize(f.slots.size(), NONE);
        }
    }
    bool BeginPass(u32 pass, Dx9PassSetup* out) override {
        // Recorded before the refusal is looked at, so a failed attempt also counts; the test with
        // a refused pass relies on that.
        S().passes.push_back({programId, pass});
        const FakePass& p = passes[pass];
        if (p.refused) return false;
        out->pixelMap = p.pixelMap;
        out->activeStages = out->stageCount = static_cast<u32>(p.slots.size());
        out->textureSlots = p.slots.data();
        out->descriptors = p.descriptors.data();
        out->transforms = p.transforms.data();
        out->passFlags = p.flags;
        return true;
    }
    u32 PassCount() const override { return static_cast<u32>(passes.size()); }
    // Reports no program and no descriptors, so the shader key is told apart by its flags, format
    // and light counts. Variant fills in the same DX9_PROGRAM_NONE, which lets its entries match
    // these draws.
    void PassInputs(u32 pass, u32* program, u32* keyFlags, u32* count, const u32** descriptors) const override {
        *program = DX9_PROGRAM_NONE;
        *keyFlags = passes[pass].keyFlags;
        *count = 0;
        *descriptors = nullptr;
    }
    bool Valid() const override { return !passes.empty(); }
    std::vector<FakePass> passes;
};

FakePass LitPass() {
    FakePass p;
    p.keyFlags = 1;  // the generated shader lights the vertices
    return p;
}

// Level-2 log lines written while it lives.
class LevelTwoLines {
public:
    // The listener is a plain function, so the lines live in a static vector shared by all
    // instances. It is emptied here; two instances alive together would mix and clear each other's
    // lines.
    LevelTwoLines() {
        Lines().clear();
        LogAddListener(Listen);
    }
    ~LevelTwoLines() { LogRemoveListener(Listen); }
    size_t Count() const { return Lines().size(); }

private:
    static std::vector<std::u16string>& Lines() {
        static std::vector<std::u16string> lines;
        return lines;
    }
    static void Listen(int level, const char16_t* text) {
        if (level == 2) Lines().push_back(text);
    }
};

// ---- Batches ----

struct Part {
    // What one draw record says. The first three ids have no default and come from Shape; the rest
    // start neutral, in group 0 with white colour, no lights and no constants. The lights field is
    // a bit mask, with bit n choosing light slot n.
    u32 model, geoset, store;
    u32 view = 1;
    u32 materialFlags = 0;
    u32 colour = 0xFFFFFFFF;
    u32 group = 0;
    u32 lights = 0;
    const u8* constants = nullptr;
    u32 constantCount = 0;
};

// Builds the byte stream of one batch, record by record. A program or material record holds for
// the draws added after it, so the order of the chained calls is the meaning of the batch. Running
// it only rewrites the size field, so the same batch can be run again.
class Batch {
public:
    explicit Batch(u32 ambient = 0) { Record(GR_CMD_SIZE_DRAW_BATCH, GR_CMD_DRAW_BATCH, {ambient, 0}); }
    Batch& Program(u32 id, u32 flags) {
        Record(GR_CMD_SIZE_STAGE_PROGRAM, GR_CMD_STAGE_PROGRAM, {id, flags});
        return *this;
    }
    Batch& Material(u32 id, float depth = 0) {
        // The record carries the depth as raw float bits in a 32-bit word, so it is copied
        // bytewise and not converted to an integer.
        u32 bits;
        std::memcpy(&bits, &depth, 4);
        Record(GR_CMD_SIZE_TEXTURE_SET, GR_CMD_TEXTURE_SET, {id, bits});
        return *this;
    }
    Batch& Draw(const Part& p) {
        // An offset is kept and not a pointer, because Record grows the vector and may move its
        // storage.
        const size_t at = bytes.size();
        Record(GR_CMD_SIZE_DRAW_PART, GR_CMD_DRAW_GEOSET,
               {p.model, 0, p.geoset, p.store, p.view, p.materialFlags, p.colour, p.group, p.lights});
        GrCmdSetPtr(bytes.data() + at, GR_DRAW_OFS_CONSTANTS_PTR, p.constants);
        GrCmdSetU32(bytes.data() + at, GR_DRAW_OFS_CONSTANT_COUNT, p.constantCount);
        return *this;
    }
    // The raw result of the batch (the entry reports 2 and 3 as 0).
    u32 Run(Dx9Device* d) {
        // The total size is known only once the last record has been added, so it is written into
        // the leading batch record just before the run.
        GrCmdSetU32(bytes.data(), GR_BATCH_OFS_SIZE, static_cast<u32>(bytes.size()));
        u32 consumed = 0;
        const u32 r = Dx9DdiRunCommand(0, d, bytes.data(), static_cast<u32>(bytes.size()), &consumed);
        // The batch is one command to the entry, so it has to consume all its records, even when
        // the walk stops early on an error or a loss.
        EXPECT_EQ(consumed, bytes.size());
        return r;
    }
    // Past the entry, which skips a batch in an open scene while the driver-error state holds.
    u32 RunPastEntry(Dx9Device* d) {
        GrCmdSetU32(bytes.data(), GR_BATCH_OFS_SIZE, static_cast<u32>(bytes.size()));
        return DxDrawBatch(d, bytes.data(), static_cast<u32>(bytes.size()));
    }

private:
    // Growing the vector zeroes the new bytes, so payload fields that are not in the word list
    // read as 0. The words go one after another from the start of the payload, four bytes each.
    void Record(u32 size, u32 opcode, std::initializer_list<u32> words) {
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

class Dx9DrawTest : public Dx9RecordFixture {
protected:
    void SetUp() override {
        Dx9RecordFixture::SetUp();
        S() = Stand{};
        m_dev = Create();
        ASSERT_NE(m_dev, nullptr);
        m_table = *Core::Table();
        m_table.geosetGetIndices = GR_DDI_CALLBACKS.geosetGetIndices;
        m_table.geosetGetVertices = GR_DDI_CALLBACKS.geosetGetVertices;
        m_table.convertFvf = GR_DDI_CALLBACKS.convertFvf;
        m_table.computePlaneDistances = GR_DDI_CALLBACKS.computePlaneDistances;
        m_table.modelMatrices2x2 = GR_DDI_CALLBACKS.modelMatrices2x2;
        m_table.modelMatricesForms = GR_DDI_CALLBACKS.modelMatricesForms;
        m_table.viewGetMatrices = ViewMatrices;
        m_table.textureSetIds = TextureList;
        m_table.deviceGetConstants = DeviceConstants;
        m_table.constGetName = ConstName;
        m_table.modelGetIdentifier = DebugId;
        m_table.idMarkHeld = Dx9TestCore::IgnoreHeld;
        Dx9DdiSetCallbacks(&m_table);
        DebugTraceSetSink(Trace);
        // Sorted parts read depths through a real snapshot.
        m_view = new GrViewSnapshot;
        m_view->AddRef();
        GrIdAssign(GR_ID_VIEW_SNAPSHOT, m_view);
        GrMatrixIdentity(&m_view->view);
        GrMatrixIdentity(&m_view->projection);
    }
    // Runs even when SetUp stopped at its assertion, hence the null check on the view. The models,
    // geosets and snapshot made by the test are given back before the base fixture takes the core
    // down.
    void TearDown() override {
        DebugTraceSetSink(nullptr);
        for (HandleRecord* h : m_handles) HandleClose(h);
        if (m_view) {
            GrIdObjectReleaseId(m_view);
            m_view->Release();
        }
        Dx9RecordFixture::TearDown();
    }
    // Grows the table to id + 1 entries before the technique is constructed with that id; the
    // pointer is not kept here. Tests that loop over cases take a new id each time, so one case
    // does not meet the technique of another.
    void Technique(std::vector<FakePass> passes, u32 id = PROGRAM) {
        if (!m_dev->techniques) m_dev->techniques = new Dx9TechniqueSet;
        if (m_dev->techniques->table.size() <= id) m_dev->techniques->table.resize(id + 1, nullptr);
        new FakeTechnique(m_dev, id, std::move(passes));
    }
    // A one-part model over a triangle geoset of the given vertex format, placed at x = `at`.
    Part Shape(u32 format = 0x105, float at = 0) {
        // All vertex bytes are zero: these tests look at the calls and the state sent, not at
        // positions, so only the stride of the format matters.
        const std::vector<u8> vertices(3 * GrGeosetStride(format), 0);
        const u16 indices[3] = {0, 1, 2};
        HandleRecord* g = GrGeosetCreate(3, format, vertices.data(), 3, indices, 0);
        HandleRecord* m = GrModelCreate(1, &g);
        // The model goes in before its geoset, so TearDown closes the user before the thing it
        // uses. Handles stay open until then, which keeps the ids in the returned Part valid for
        // the whole test.
        m_handles.push_back(m);
        m_handles.push_back(g);
        GrMatrixRecord identity, moved;
        GrMatrixIdentity(&identity);
        GrMatrixTranslateWorld(&moved, {at, 0, 0}, identity);
        GrModelSetTransform(m, 0, moved);
        Part p{};
        p.model = GrModelFromHandle(m)->Id();
        GrGeosetGetIds(GrGeosetFromHandle(g), &p.geoset, &p.store);
        p.view = m_view->Id();
        p.colour = 0xFFFFFFFF;
        return p;
    }
    // Looks at the log since it was last cleared, which includes warm-up draws unless the test
    // calls GxRecordClearLog after them.
    static std::vector<std::string> Calls(const char* name) {
        std::vector<std::string> out;
        for (u32 i = 0; i < GxRecordLogCount(); ++i)
            if (std::string(GxRecordLogAt(i).name) == name) out.push_back(GxRecordLogLine(i));
        return out;
    }
    // Render state values sent, in order.
    static std::vector<u32> States(u32 state) {
        std::vector<u32> out;
        for (u32 i = 0; i < GxRecordLogCount(); ++i) {
            const GxCall& c = GxRecordLogAt(i);
            if (std::string(c.name) == "SetRenderState" && c.args[0] == state) out.push_back(u32(c.args[1]));
        }
        return out;
    }
    static u32 Count(const char* name) { return static_cast<u32>(Calls(name).size()); }
    // The vertex format code a part of `format` is drawn with (a warm-up batch of its own program).
    u32 DrawnFormat(u32 format) {
        Technique({FakePass{}}, WARM_UP);
        EXPECT_EQ(Batch().Program(WARM_UP, 0).Draw(Shape(format)).Run(m_dev), 0u);
        return DxDrawState(m_dev)->cache.vertexFormat;
    }
    // A shader for the key a draw of `format` will look up, with the case's constant map; none
    // stands for a key the cache refused.
    void Variant(u32 state, u32 format, std::initializer_list<u32> pairs, bool refused = false) {
        auto* v = new Dx9VsVariant();  // the key zeroed, as the cache compares it whole
        v->key.state = state;
        v->key.fvf = format;
        v->key.program = DX9_PROGRAM_NONE;
        for (u32 w : pairs) v->map.Push(w);
        // A refused entry keeps its null shader, and the draw code then has nothing to bind for
        // that key.
        if (!refused) {
            Array<u32> tokens(64);
            // The generator needs a map to write to, but its result is dropped: the entry keeps
            // the map from the test, so the registers set by a draw are the ones the test chose.
            ShaderConstMap scratch{DX9_MAP_GROWTH};
            ASSERT_TRUE(Dx9ShaderGenerate(&tokens, &scratch, state, format, 0, nullptr, m_dev->boneCount));
            ASSERT_EQ(m_dev->device->CreateVertexShader(tokens.Data(), &v->shader), D3D_OK);
        }
        // The key must be complete by now, because its hash decides where the entry is found.
        HashAdd(&m_dev->shaderCache->variants, v, Dx9VsKeyHash(v->key));
    }
    std::vector<float> Shadow(u32 reg) const { return {m_dev->constantShadow[reg], m_dev->constantShadow[reg] + 4}; }
    // Lies above the ids the looping tests reach by counting up from PROGRAM (17 at the highest),
    // so the warm-up technique is not replaced and can be drawn with again later.
    static constexpr u32 WARM_UP = 40;
    // The vertex shadow of a named constant's register, or empty when the shader has none.
    std::vector<float> Named(u32 index) const {
        const u32 entry = DxDrawState(m_dev)->cache.registers[index];
        if (entry == NONE) return {};
        // The lower 16 bits are the register; what lies above them must be masked off before
        // indexing the shadow.
        const float* v = m_dev->constantShadow[entry & 0xFFFF];
        return {v, v + 4};
    }
    Dx9Device* m_dev = nullptr;
    GrDdiCallbacks m_table{};
    std::vector<HandleRecord*> m_handles;
    GrViewSnapshot* m_view = nullptr;
};

using Dx9DrawDeathTest = Dx9DrawTest;

// Render state 139 is D3DRS_AMBIENT. Three batches send two values, because the second repeats the
// first and is filtered out. Without a draw record no pass is begun either.
TEST_F(Dx9DrawTest, ABatchWithoutPartsSendsItsAmbientOnceAndDrawsNothing) {
    Technique({FakePass{}});
    EXPECT_EQ(Batch(0xFF102030).Run(m_dev), 0u);
    EXPECT_EQ(Batch(0xFF102030).Run(m_dev), 0u);
    EXPECT_EQ(Batch(0xFF405060).Run(m_dev), 0u);
    EXPECT_EQ(States(139), (std::vector<u32>{0xFF102030, 0xFF405060}));
    EXPECT_EQ(Count("DrawIndexedPrimitive") + Count("DrawPrimitive"), 0u);
    EXPECT_TRUE(S().passes.empty());
}

// Both draws follow one program record and so form one run, with a single pass begun. What differs
// is the number of material records: two lead to two list reads, one shared by both draws leads to
// one.
TEST_F(Dx9DrawTest, TexturesAreBoundOncePerMaterialRecordWithinARun) {
    Technique({FakePass{}});
    const Part a = Shape(), b = Shape();
    struct Case {
        bool sameMaterial;
        u32 bindings;
    };
    for (const Case& c : {Case{false, 2}, Case{true, 1}}) {
        SCOPED_TRACE(c.sameMaterial);
        S().passes.clear();
        S().textureLists = 0;
        Batch batch;
        batch.Program(PROGRAM, 0).Material(10).Draw(a);
        if (!c.sameMaterial) batch.Material(11);
        batch.Draw(b);
        EXPECT_EQ(batch.Run(m_dev), 0u);
        EXPECT_EQ(S().passes.size(), 1u);
        EXPECT_EQ(S().textureLists, c.bindings);
        // Counters add up over the two batches.
        EXPECT_EQ(Core::S().counters[DX_DRAW_COUNTER_DRAWS], c.sameMaterial ? 4u : 2u);
        EXPECT_EQ(Core::S().counters[DX_DRAW_COUNTER_MATERIALS], c.sameMaterial ? 3u : 2u);
        EXPECT_EQ(Core::S().counters[DX_DRAW_COUNTER_STAGES], c.sameMaterial ? 3u : 2u);
    }
}

// The pass is the outer loop and the parts the inner one: three passes over four parts read the
// views as 100 to 103 three times and make 3 * 4 = 12 draws. Each pass is begun once, not once per
// part.
TEST_F(Dx9DrawTest, PassesRunOverTheWholeRunWithEqualDepthAndBiasOnLaterPasses) {
    Technique({FakePass{}, FakePass{}, FakePass{}});
    std::vector<Part> parts;
    Batch batch;
    batch.Program(PROGRAM, DX_PROG_BIAS);
    for (u32 i = 0; i < 4; ++i) {
        parts.push_back(Shape());
        parts.back().view = 100 + i;
        batch.Draw(parts.back());
    }
    EXPECT_EQ(batch.Run(m_dev), 0u);
    EXPECT_EQ(S().passes, (std::vector<std::pair<u32, u32>>{{PROGRAM, 0}, {PROGRAM, 1}, {PROGRAM, 2}}));
    const std::vector<u32> order{100, 101, 102, 103};
    std::vector<u32> want;
    for (u32 p = 0; p < 3; ++p) want.insert(want.end(), order.begin(), order.end());
    EXPECT_EQ(S().views, want);
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 12u);
    EXPECT_EQ(States(23), std::vector<u32>{3});  // EQUAL from pass 1 on
    // The bias is -pass / 65535: pass 1 gives -1.5259022e-05 and pass 2 gives -3.0518044e-05.
    // State 195 (D3DRS_DEPTHBIAS) takes float bits, so the expected values are copied into
    // integers for the comparison.
    const float b1 = -1.5259022e-05f, b2 = -3.0518044e-05f;
    u32 u1, u2;
    std::memcpy(&u1, &b1, 4);
    std::memcpy(&u2, &b2, 4);
    EXPECT_EQ(States(195), (std::vector<u32>{u1, u2}));
}

// Each case draws a plain pass 0 and then a pass 1 with the flags under test, so the cache read
// after the batch holds the depth state of pass 1. The functions are Direct3D's: 3 is EQUAL, 4 is
// LESSEQUAL and 8 is ALWAYS.
TEST_F(Dx9DrawTest, DepthRulesFollowTheTargetThePassAndTheFlags) {
    struct Case {
        const char* name;
        u32 programFlags, passFlags, materialFlags;
        bool withoutDepth;
        u32 func, write, enable;  // of pass 1
    };
    // Some rows show which flag wins. DX_MAT_DEPTH_EQUAL beats a pass that asks for less-equal,
    // DX_PROG_WRITE_KEEP brings back the writes that DX_PROG_WRITE_RULE turns off, and material
    // bit 0x20000 turns them off again. A target without depth still leaves the test enabled, with
    // ALWAYS and no writes.
    const Case cases[] = {
        {"later pass", 0, 0, 0, false, 3, 1, 1},
        {"pass keeps less-equal", 0, DX9_PASS_LESSEQUAL, 0, false, 4, 1, 1},
        {"material keeps less-equal", 0, 0, DX_MAT_LATER_LESSEQUAL, false, 4, 1, 1},
        {"material forces equal", 0, DX9_PASS_LESSEQUAL, DX_MAT_DEPTH_EQUAL, false, 3, 1, 1},
        {"target without depth", 0, 0, 0, true, 8, 0, 1},
        {"no writes", DX_PROG_NO_WRITES, 0, 0, false, 3, 0, 1},
        {"write rule alone", DX_PROG_WRITE_RULE, 0, 0, false, 3, 0, 1},
        {"write rule kept", DX_PROG_WRITE_RULE | DX_PROG_WRITE_KEEP, 0, 0, false, 3, 1, 1},
        {"write rule sorted", DX_PROG_WRITE_RULE | DX_PROG_WRITE_KEEP, 0, 0x20000, false, 3, 0, 1},
        {"pass writes off", 0, DX9_PASS_DEPTH_WRITE_OFF, 0, false, 3, 0, 1},
        {"program test off", DX_PROG_DEPTH_TEST_OFF, 0, 0, false, 3, 1, 0},
        {"pass test off", 0, DX9_PASS_DEPTH_TEST_OFF, 0, false, 3, 1, 0},
    };
    u32 id = PROGRAM;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePass later;
        later.flags = c.passFlags;
        Technique({FakePass{}, later}, ++id);
        Part p = Shape();
        p.materialFlags = c.materialFlags;
        m_dev->targetWithoutDepth = c.withoutDepth;
        EXPECT_EQ(Batch().Program(id, c.programFlags).Draw(p).Run(m_dev), 0u);
        const DxDrawCache& cache = DxDrawState(m_dev)->cache;
        EXPECT_EQ(cache.zFunc, c.func);
        EXPECT_EQ(cache.zWrite, c.write);
        EXPECT_EQ(cache.zEnable, c.enable);
    }
    m_dev->targetWithoutDepth = 0;
}

// Within a group a part moves up behind the earlier parts of its format, and formats keep the
// order in which they first appear. With A B C D A the fifth part is drawn second, giving 0 4 1 2
// 3. Parts do not cross groups: in the last case group 1 stays 0 1 and group 2 becomes 2 4 3.
TEST_F(Dx9DrawTest, PartsOfAGroupGatherByVertexTypeAndGroupsKeepTheirOrder) {
    Technique({FakePass{}});
    const u32 A = 0x105, B = 0x101, C = 0x109, D = 0x10D, E = 0x301;
    struct Case {
        std::vector<u32> formats, groups;
        std::vector<u32> order;  // by part
    };
    const Case cases[] = {
        {{A, B, C, D, A}, {0, 0, 0, 0, 0}, {0, 4, 1, 2, 3}},
        {{A, B, C, D, E}, {0, 0, 0, 0, 0}, {0, 1, 2, 3, 4}},
        {{A, B, A, B, A}, {1, 1, 2, 2, 2}, {0, 1, 2, 4, 3}},
    };
    for (const Case& c : cases) {
        Batch batch;
        batch.Program(PROGRAM, 0);
        for (size_t i = 0; i < c.formats.size(); ++i) {
            Part p = Shape(c.formats[i]);
            p.view = 100 + static_cast<u32>(i);
            p.group = c.groups[i];
            batch.Draw(p);
        }
        S().views.clear();
        EXPECT_EQ(batch.Run(m_dev), 0u);
        std::vector<u32> want;
        for (u32 i : c.order) want.push_back(100 + i);
        EXPECT_EQ(S().views, want);
    }
}

// Ten directional lights compete for eight places, next to one point light in slot 12. The places
// go to the highest slots in falling order, 9 down to 2, but the ambient of slots 0 and 1 still
// counts.
TEST_F(Dx9DrawTest, LightsKeepTheHighestSlotsAndAllAddToTheAmbientSum) {
    Technique({LitPass()});
    Dx9LightSlot* slots = Dx9Lights(m_dev);
    for (u32 s = 0; s < 10; ++s) {
        slots[s] = {};
        slots[s].type = 0;
        slots[s].vector[2] = 1;
        slots[s].ambient[0] = 0.125f;
    }
    slots[12] = {};
    slots[12].type = 1;
    slots[12].vector[0] = 5;
    slots[12].falloff = 32.0f / 64.0f;
    slots[12].range = 64;
    Part p = Shape();
    // Bits 0 to 9 choose the directional lights and bit 12 the point light; slots 10 and 11 are
    // left out.
    p.lights = 0x3FF | 1u << 12;
    EXPECT_EQ(Batch().Program(PROGRAM, LIT).Draw(p).Run(m_dev), 0u);
    const DxDrawCache& c = DxDrawState(m_dev)->cache;
    EXPECT_EQ(c.dirCount, 8u);
    EXPECT_EQ(std::vector<u32>(c.dirSlots, c.dirSlots + 8), (std::vector<u32>{9, 8, 7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(c.pointCount, 1u);
    // Ten lights of 0.125 each give 1.25, where the eight kept ones alone would give only 1.0.
    EXPECT_EQ(Named(DX9_CONST_LIGHT_AMBIENT), (std::vector<float>{1.25f, 0, 0, 0}));
    // The fourth component is the reciprocal of the falloff: 32 / 64 = 0.5 becomes 2. The range of
    // 64 travels in the fourth component of the diffuse constant.
    EXPECT_EQ(Named(DX9_CONST_LIGHT_PT_POS0), (std::vector<float>{5, 0, 0, 2}));
    EXPECT_EQ(Named(DX9_CONST_LIGHT_PT_DIFFUSE0), (std::vector<float>{0, 0, 0, 64}));
}

// The three cases choose the same light in slot 3. It is kept for format 0x105, dropped by the
// material flag, and not taken for format 0x109 even without that flag.
TEST_F(Dx9DrawTest, MaterialFlagsDropDirectionalLightsAndColouredFormatsTakeNone) {
    Technique({LitPass()});
    Dx9LightSlot* slots = Dx9Lights(m_dev);
    slots[3] = {};
    slots[3].type = 0;
    slots[3].ambient[1] = 0.5f;
    struct Case {
        u32 format, materialFlags;
        u32 dirCount;
    };
    for (const Case& c : {Case{0x105, 0, 1}, Case{0x105, DX_MAT_NO_DIRECTIONAL, 0}, Case{0x109, 0, 0}}) {
        SCOPED_TRACE(c.materialFlags);
        Part p = Shape(c.format);
        p.lights = 1u << 3;
        p.materialFlags = c.materialFlags;
        EXPECT_EQ(Batch().Program(PROGRAM, LIT).Draw(p).Run(m_dev), 0u);
        EXPECT_EQ(DxDrawState(m_dev)->cache.dirCount, c.dirCount);
    }
}

// The flags start at bit 8, haze at bit 6, the point count at bit 3 and the directional count at
// bit 0. So 1, 2, 1, 2 gives 0x100 + 0x80 + 0x08 + 0x02 = 0x18A. A directional count of 8 must not
// carry into the point bits.
TEST(Dx9DrawKey, KeyWordPacksFlagsHazeAndLightCounts) {
    struct Case {
        u32 keyFlags, haze, points, dirs, key;
    };
    const Case cases[] = {
        {1, 0, 1, 2, 0x10A},
        {1, 2, 1, 2, 0x18A},
        {1, 2, 0, 8, 0x180},  // eight lights wrap to 0 in three bits
        {9, 0, 0, 0, 0x900},
    };
    for (const Case& c : cases) EXPECT_EQ(Dx9VertexShaderKey(c.keyFlags, c.haze, c.points, c.dirs), c.key);
}

// Entries in the part's list are searched by their key, while the device array is indexed by it.
// Key 0 is in both and takes the list's 1 2 3 4 over the device's 9s, key 1 takes the second
// device register, and key 3 lies past the two registers and is not found.
TEST(Dx9DrawUserConstant, ThePartsListComesFirstThenTheDeviceElseNothing) {
    struct Entry {
        u32 key;
        float v[4];
    };
    const Entry entries[] = {{0, {1, 2, 3, 4}}, {2, {5, 6, 7, 8}}};
    std::vector<u8> list(sizeof entries / sizeof entries[0] * DX_DRAW_CONSTANT_BYTES);
    for (size_t i = 0; i < 2; ++i) {
        GrCmdSetU32(list.data() + i * DX_DRAW_CONSTANT_BYTES, 0, entries[i].key);
        // An entry is the key in its first four bytes and then four floats, so component k sits at
        // byte 4 + 4 * k.
        for (u32 k = 0; k < 4; ++k) GrCmdSetF32(list.data() + i * DX_DRAW_CONSTANT_BYTES, 4 + 4 * k, entries[i].v[k]);
    }
    const std::vector<float> device{9, 9, 9, 9, 10, 11, 12, 13};
    struct Case {
        u32 key;
        bool found;
        std::vector<float> value;
    };
    const Case cases[] = {
        {0, true, {1, 2, 3, 4}},
        {1, true, {10, 11, 12, 13}},
        {2, true, {5, 6, 7, 8}},
        {3, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        float out[4] = {};
        ASSERT_EQ(DxFindUserConstant(list.data(), 2, c.key, device.data(), 2, out), c.found);
        if (c.found) {
            EXPECT_EQ(std::vector<float>(out, out + 4), c.value);
        }
    }
}

// The map sends user constants 1 and 3 to registers 2 and 3 and the model colour to register 4.
// The device list has two registers, so key 1 finds the 7s and key 3 finds nothing.
TEST_F(Dx9DrawTest, AnUnsetPixelConstantIsZeroAndTracedOnce) {
    ShaderConstMap map{DX9_MAP_GROWTH};
    for (u32 w : {DX9_CONST_USER + 1u, 2u, DX9_CONST_USER + 3u, 3u, u32{DX9_CONST_MODEL_COLOR}, 4u}) map.Push(w);
    FakePass pass;
    pass.pixelMap = &map;
    Technique({pass});
    S().deviceConstants = {0, 0, 0, 0, 7, 7, 7, 7};
    // Both registers are filled with ones first, so the zeros expected in register 3 prove that
    // the draw wrote them and did not just leave a cleared shadow.
    for (u32 r : {2u, 3u}) {
        const float junk[4] = {1, 1, 1, 1};
        DxSetPixelConstant(m_dev, r, junk);
    }
    Part p = Shape();
    // The colour is ARGB and arrives as red, green, blue, alpha divided by 255: 0xFF gives 1, 0x40
    // gives 0.2509804, 0x20 gives 0.1254902 and 0x80 gives 0.5019608.
    p.colour = 0x80FF4020;
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw(p).Run(m_dev), 0u);
    EXPECT_EQ(std::vector<float>(m_dev->pixelConstantShadow[2], m_dev->pixelConstantShadow[2] + 4),
              (std::vector<float>{7, 7, 7, 7}));
    EXPECT_EQ(std::vector<float>(m_dev->pixelConstantShadow[3], m_dev->pixelConstantShadow[3] + 4),
              (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<float>(m_dev->pixelConstantShadow[4], m_dev->pixelConstantShadow[4] + 4),
              (std::vector<float>{1.0f, 0.2509804f, 0.1254902f, 0.5019608f}));
    const std::string want = "Shader constant 3 (\"\") has not been set (model=0x" +
                             [&] {
                                 char b[16];
                                 std::snprintf(b, sizeof b, "%x", 0x700 + p.model);
                                 return std::string(b);
                             }() +
                             ".";
    EXPECT_EQ(S().traced, std::vector<std::string>{want});
}

// The second of three draws fails with D3DERR_DRIVERINTERNALERROR. The third is not sent, and the
// reset request then blocks later batches, both at the entry and in DxDrawBatch, until a present
// has cleared it.
TEST_F(Dx9DrawTest, ADriverErrorStopsAfterTheItemAndHoldsUntilCleared) {
    Technique({FakePass{}});
    Batch batch;
    batch.Program(PROGRAM, 0);
    for (u32 i = 0; i < 3; ++i) batch.Draw(Shape());
    std::string error;
    ASSERT_TRUE(GxRecordLoadScript("fail DrawIndexedPrimitive 2 0x88760827", &error)) << error;
    EXPECT_EQ(batch.Run(m_dev), 3u);
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 2u);
    EXPECT_EQ(m_dev->resetRequest, 1u);
    // Clearing the log lets the next counts stand for the later runs only: 0 while the state
    // holds, then 3 once the present has lifted it.
    GxRecordClearLog();
    EXPECT_EQ(batch.Run(m_dev), 0u);  // the entry skips it inside the open scene
    EXPECT_EQ(batch.RunPastEntry(m_dev), 3u);
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 0u);
    EXPECT_EQ(Core::Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0}), 0u);
    EXPECT_EQ(m_dev->resetRequest, 0u);
    EXPECT_EQ(batch.Run(m_dev), 0u);
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 3u);
}

Dx9Device* s_loseAt = nullptr;
// Marks the device lost in the middle of a batch, while the second item reads its textures. The
// callback gets no device, so the test passes it in through s_loseAt and sets that back to null
// afterwards.
u32 LoseOnSecond(u32, const u32** out) {
    *out = nullptr;
    if (++S().textureLists == 2 && s_loseAt) s_loseAt->lost = 1;
    return 0;
}

// Each part has its own material, so each item reads a list and the loss falls into the second
// one. That item is still drawn, the third is not, and the streams, indices and shaders are
// unbound as after a full walk.
TEST_F(Dx9DrawTest, ALossDuringTheWalkStopsBeforeTheNextItemAndStillCleansUp) {
    Technique({FakePass{}});
    m_table.textureSetIds = LoseOnSecond;
    Dx9DdiSetCallbacks(&m_table);
    s_loseAt = m_dev;
    Batch batch;
    batch.Program(PROGRAM, 0);
    for (u32 i = 0; i < 3; ++i) batch.Material(20 + i).Draw(Shape());
    EXPECT_EQ(batch.Run(m_dev), 0u);
    s_loseAt = nullptr;
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 2u);
    EXPECT_EQ(Calls("SetStreamSource").back(), "SetStreamSource(0, 0, 0, 0)");
    EXPECT_EQ(Calls("SetIndices").back(), "SetIndices(0)");
    EXPECT_EQ(Calls("SetPixelShader").back(), "SetPixelShader(0)");
    EXPECT_EQ(Calls("SetVertexShader").back(), "SetVertexShader(0)");
    // The buffer code must also have left its batch state, although the walk was cut short.
    EXPECT_FALSE(DxBufInsideBatch(m_dev));
    // Leaves the device in its normal state for the fixture's teardown.
    m_dev->lost = 0;
}

// With DX9_COMPAT_OBLIQUE_CLIP a single plane is folded into the projection matrix, so no
// SetClipPlane call is made. The expected matrix comes from DxMatObliqueProjection with the same
// inputs, which makes an exact float comparison possible.
TEST_F(Dx9DrawTest, OneClipPlaneWithObliqueClippingReplacesTheProjection) {
    Technique({FakePass{}});
    const float plane[4] = {0, 0, 1, -2};
    m_dev->clipPlanes = new Dx9ClipPlane[1];
    m_dev->clipPlaneCapacity = 1;
    m_dev->clipPlaneCount = 1;
    std::copy(plane, plane + 4, m_dev->clipPlanes[0].plane);
    m_dev->adapter.compatFlags |= DX9_COMPAT_OBLIQUE_CLIP;
    // The first 16 floats are a view that moves by 3 along z. The other 16 are a perspective
    // projection whose w is the view's z, so leaving out or swapping either matrix changes the
    // result.
    const std::vector<float> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1,
                               2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0};
    S().viewMatrices[m_view->Id()] = m;
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw(Shape()).Run(m_dev), 0u);
    float want[16];
    DxMatObliqueProjection(want, m.data(), m.data() + 16, plane);
    const DxDrawCache& c = DxDrawState(m_dev)->cache;
    EXPECT_EQ(std::vector<float>(c.projection, c.projection + 16), std::vector<float>(want, want + 16));
    EXPECT_EQ(Count("SetClipPlane"), 0u);
}

// Without the flag the plane is transformed and sent with SetClipPlane, and the projection stays
// as the view gave it. Two parts share a snapshot, so the plane is sent once and clipTransformId
// remembers for which snapshot it was done.
TEST_F(Dx9DrawTest, WithoutObliqueClippingPlanesGoToClipSpaceOncePerSnapshot) {
    Technique({FakePass{}});
    const float plane[4] = {0, 0, 1, -2};
    m_dev->clipPlanes = new Dx9ClipPlane[1];
    m_dev->clipPlaneCapacity = 1;
    m_dev->clipPlaneCount = 1;
    std::copy(plane, plane + 4, m_dev->clipPlanes[0].plane);
    m_dev->adapter.compatFlags &= ~DX9_COMPAT_OBLIQUE_CLIP;
    const std::vector<float> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1,
                               2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0};
    S().viewMatrices[m_view->Id()] = m;
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw(Shape()).Draw(Shape()).Run(m_dev), 0u);
    EXPECT_EQ(Count("SetClipPlane"), 1u);
    EXPECT_EQ(m_dev->clipTransformId, m_view->Id());
    float viewProj[16], inverse[16], want[4] = {};
    DxMatMultiply(viewProj, m.data(), m.data() + 16);
    DxMatInvert(inverse, viewProj);
    // A row-vector plane goes to clip space by the transposed inverse: its dot with each row.
    for (u32 j = 0; j < 4; ++j)
        for (u32 k = 0; k < 4; ++k) want[j] += plane[k] * inverse[4 * j + k];
    float got[4] = {};
    ASSERT_EQ(m_dev->device->GetClipPlane(0, got), D3D_OK);
    EXPECT_EQ(std::vector<float>(got, got + 4), std::vector<float>(want, want + 4));
    const DxDrawCache& c = DxDrawState(m_dev)->cache;
    EXPECT_EQ(std::vector<float>(c.projection, c.projection + 16), std::vector<float>(m.begin() + 16, m.end()));
}

// The rows depend on their order: the draw cache lives on between them, so each row lists only the
// values that differ from what the rows before it left behind. An empty list means that nothing
// may be sent.
TEST_F(Dx9DrawTest, ColourWritesTextureFactorFogAndAntiAliasingGoOnChangeOnly) {
    struct Case {
        const char* name;
        u32 programFlags, passFlags, materialFlags, multisample;
        std::vector<u32> colorWrite, factor, fog, antiAliasing;  // values sent by this case
    };
    // For example, colour writes go 15 (all channels), 0, 8 (alpha only) and back to 15.
    // Anti-aliasing is not sent while the device is single-sampled, so the DX_MAT_NO_AA row sends
    // nothing and the value 1 appears only with multisample type 4.
    const Case cases[] = {
        {"defaults", 0, 0, 0, 0, {15}, {}, {}, {}},
        {"same again", 0, 0, 0, 0, {}, {}, {}, {}},
        {"no colour, factor colour", DX_PROG_FACTOR_COLOUR, DX9_PASS_NO_COLOR, 0, 0, {0}, {0x80FF4020}, {}, {}},
        {"alpha only, factor zero", DX_PROG_FACTOR_ZERO, DX9_PASS_ALPHA_ONLY, 0, 0, {8}, {0}, {}, {}},
        {"factor zero kept", DX_PROG_FACTOR_ZERO, DX9_PASS_ALPHA_ONLY, 0, 0, {}, {}, {}, {}},
        {"no haze, no aa, single-sampled", 0, 0, DX_MAT_NO_HAZE | DX_MAT_NO_AA, 0, {15}, {}, {0}, {}},
        {"aa back, multisampled", 0, 0, DX_MAT_NO_HAZE, 4, {}, {}, {}, {1}},
    };
    m_dev->hazeOn = 1;
    u32 id = PROGRAM;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePass pass;
        pass.flags = c.passFlags;
        Technique({pass}, ++id);
        m_dev->multisampleType = c.multisample;
        Part p = Shape();
        p.colour = 0x80FF4020;
        p.materialFlags = c.materialFlags;
        // Cleared after the shape is built and before the batch runs, so the lists hold what this
        // row sent and nothing from earlier rows.
        GxRecordClearLog();
        EXPECT_EQ(Batch().Program(id, c.programFlags).Draw(p).Run(m_dev), 0u);
        EXPECT_EQ(States(168), c.colorWrite);
        EXPECT_EQ(States(60), c.factor);
        EXPECT_EQ(States(28), c.fog);
        EXPECT_EQ(States(161), c.antiAliasing);
    }
    m_dev->hazeOn = 0;
    m_dev->multisampleType = 0;
}

// The oblique projection takes one plane, so with two the draw code ends the process with exit
// code 1. The check runs in a child process and leaves this one's device as it was.
TEST_F(Dx9DrawDeathTest, TwoClipPlanesWithObliqueClippingAreAFailedCheck) {
    Technique({FakePass{}});
    m_dev->clipPlanes = new Dx9ClipPlane[2]{};
    m_dev->clipPlaneCapacity = 2;
    m_dev->clipPlaneCount = 2;
    m_dev->adapter.compatFlags |= DX9_COMPAT_OBLIQUE_CLIP;
    const Part p = Shape();
    EXPECT_EXIT(Batch().Program(PROGRAM, 0).Draw(p).Run(m_dev), testing::ExitedWithCode(1), "");
}

// A pass that begins is begun once for the run, but after a refusal the next item tries again:
// three items give three attempts and no draw. The following program in the same batch is not
// affected and makes the single draw.
TEST_F(Dx9DrawTest, APassThatCannotBeBegunSkipsEveryItemWithOneAttemptEach) {
    FakePass refused;
    refused.refused = true;
    Technique({refused});
    Technique({FakePass{}}, PROGRAM + 1);
    Batch batch;
    batch.Program(PROGRAM, 0);
    for (u32 i = 0; i < 3; ++i) batch.Draw(Shape());
    batch.Program(PROGRAM + 1, 0).Draw(Shape());
    EXPECT_EQ(batch.Run(m_dev), 0u);
    EXPECT_EQ(S().passes, (std::vector<std::pair<u32, u32>>{{PROGRAM, 0}, {PROGRAM, 0}, {PROGRAM, 0}, {PROGRAM + 1, 0}}));
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 1u);
}

// A program or material record has to be followed by something to draw; the walk checks this and
// does not accept the end of the batch in its place.
TEST_F(Dx9DrawDeathTest, ABatchEndingAfterAProgramOrMaterialRecordIsAFailedCheck) {
    Technique({FakePass{}});
    EXPECT_EXIT(Batch().Program(PROGRAM, 0).Run(m_dev), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(Batch().Program(PROGRAM, 0).Material(3).Run(m_dev), testing::ExitedWithCode(1), "");
}

// Slot 5 lies beyond a list of one texture and the other stage has no slot, so neither binds a
// texture, yet both parts are drawn. The log line is remembered per material, so the second batch
// with material 31 adds none.
TEST_F(Dx9DrawTest, ATextureSlotBeyondTheListBindsNothingAndIsLoggedOncePerMaterial) {
    FakePass pass;
    pass.slots = {NONE, 5};
    Technique({pass});
    S().textures = {77};
    const Part p = Shape();
    LevelTwoLines lines;
    for (u32 i = 0; i < 2; ++i) EXPECT_EQ(Batch().Program(PROGRAM, 0).Material(31).Draw(p).Run(m_dev), 0u);
    EXPECT_EQ(lines.Count(), 1u);
    EXPECT_EQ(Count("SetTexture"), 0u);
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 2u);
}

// Plants a shader whose map names one constant of each kind and compares the registers after the
// draw. A user constant that is not found keeps its old value here and is not traced, unlike in
// the pixel map, where it becomes zero.
TEST_F(Dx9DrawTest, TheVertexMapTakesLightsTimeAndUserConstantsOrLeavesAnUnsetOne) {
    const u32 format = DrawnFormat(0x105);
    // Registers inside the shadow, so what was sent can be read back.
    constexpr u32 TIME = 40, DIR = 41, DIFFUSE = 42, SET = 43, UNSET = 44;
    Variant(OWN_KEY << 8 | HAZE_OFF, format,
            {DX9_CONST_TIME, TIME | 1u << 16, DX9_CONST_LIGHT_DIR_DIR0, DIR | 1u << 16, DX9_CONST_LIGHT_DIR_DIFFUSE0,
             DIFFUSE | 1u << 16, DX9_CONST_USER + 0, SET, DX9_CONST_USER + 5, UNSET});
    FakePass pass;
    pass.keyFlags = OWN_KEY;
    Technique({pass});
    const float junk[4] = {9, 9, 9, 9};
    // These registers start at 9, so the zeros in the two light registers are known to be written
    // and the 9s in UNSET are known to be left alone.
    for (u32 r : {DIR, DIFFUSE, UNSET}) DxSetVertexConstant(m_dev, r, junk);
    std::vector<u8> list(DX_DRAW_CONSTANT_BYTES);
    // The key word of this single entry stays 0 from the vector's initial value, so it answers
    // DX9_CONST_USER + 0 with 1 2 3 4.
    for (u32 k = 0; k < 4; ++k) GrCmdSetF32(list.data(), 4 + 4 * k, float(k + 1));
    Part p = Shape();
    p.constants = list.data();
    p.constantCount = 1;

    // Nine hours and 1.5 s past a cycle start, on the running task's recorded clock.
    const u64 ticks = 5 * DX_DRAW_TIME_CYCLE + 3600ull * 10'000'000 + 15'000'000;
    // The recorded clock belongs to the current property set, so the test makes its own set
    // current and afterwards restores both the system clock and the saved set, to keep the fixed
    // time away from other tests.
    PropSet* saved = PropGetCurrent();
    PropSet* task = PropSetCreate(PROP_FLAG_INTERACTIVE);
    PropSetCurrent(task);
    TimeUseRecordedClock();
    TimeSetRecorded(1, ticks);
    EXPECT_EQ(Batch().Program(PROGRAM, LIT).Draw(p).Run(m_dev), 0u);
    TimeUseSystemClock();
    PropSetCurrent(saved);
    PropSetDestroy(task);

    // One draw comes from the warm-up in DrawnFormat and one from this batch.
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 2u);
    const float t = 3601.5f;
    EXPECT_EQ(Shadow(TIME), (std::vector<float>{t, t, t, t}));
    EXPECT_EQ(Shadow(DIR), std::vector<float>(4, 0.0f));  // lit, with no directional light
    EXPECT_EQ(Shadow(DIFFUSE), std::vector<float>(4, 0.0f));
    EXPECT_EQ(Shadow(SET), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(Shadow(UNSET), std::vector<float>(4, 9.0f));
    EXPECT_TRUE(S().traced.empty());
}

// A bone count of 0 leaves no room for the part's one matrix, so nothing is written and the
// register keeps its 9s. The part is still drawn in both batches, which with the warm-up makes
// three draws, and the log line comes once for the model.
TEST_F(Dx9DrawTest, MoreSectionMatricesThanBonesSendOnlyThoseThatFitAndLogOncePerModel) {
    // Set before the warm-up and the planted shader, because Variant hands the bone count to the
    // shader generator.
    m_dev->boneCount = 0;
    const u32 format = DrawnFormat(0x105);
    constexpr u32 BONES = 20;
    Variant(OWN_KEY << 8 | HAZE_OFF, format, {DX9_CONST_BONES, BONES | 3u << 16});
    FakePass pass;
    pass.keyFlags = OWN_KEY;
    Technique({pass});
    const float junk[4] = {9, 9, 9, 9};
    DxSetVertexConstant(m_dev, BONES, junk);
    const Part p = Shape(0x105, 7);
    LevelTwoLines lines;
    for (u32 i = 0; i < 2; ++i) EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw(p).Run(m_dev), 0u);
    EXPECT_EQ(lines.Count(), 1u);
    EXPECT_EQ(Shadow(BONES), std::vector<float>(4, 9.0f));
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 3u);
}

// The planted entry has a null shader, so the first draw finds its key but has nothing to bind and
// is left out. The second program uses the warm-up's shader and is drawn, which shows that the
// batch goes on.
TEST_F(Dx9DrawTest, APartWithoutAShaderIsSkippedForThatPass) {
    const u32 format = DrawnFormat(0x105);
    Variant(OWN_KEY << 8 | HAZE_OFF, format, {}, true);
    FakePass pass;
    pass.keyFlags = OWN_KEY;
    Technique({pass});
    // Removes the warm-up draw from the log, so the count of one belongs to this batch alone.
    GxRecordClearLog();
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw(Shape()).Program(WARM_UP, 0).Draw(Shape()).Run(m_dev), 0u);
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 1u);
}

// The lit pass gives key flag 1, hence 0x100. DX_MAT_KEY_BIT adds flag 8, for 0x900. Haze switched
// off by the material or by the device puts 2 into the haze bits, for 0x180.
TEST_F(Dx9DrawTest, MaterialFlagsReachTheShaderKey) {
    Technique({LitPass()});
    struct Case {
        u32 materialFlags, hazeOn;
        u32 state;
    };
    const Case cases[] = {
        {0, 1, 0x100},
        {DX_MAT_KEY_BIT, 1, 0x900},
        {DX_MAT_NO_HAZE, 1, 0x180},
        {0, 0, 0x180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        m_dev->hazeOn = c.hazeOn;
        Part p = Shape();
        p.materialFlags = c.materialFlags;
        EXPECT_EQ(Batch().Program(PROGRAM, LIT).Draw(p).Run(m_dev), 0u);
        bool found = false;
        // The key is not returned by the draw, so the test walks the whole shader cache for an
        // entry with the expected state.
        for (void* e = HashFirst(&m_dev->shaderCache->variants); e; e = HashNext(&m_dev->shaderCache->variants, e))
            found |= static_cast<Dx9VsVariant*>(e)->key.state == c.state;
        EXPECT_TRUE(found);
    }
    m_dev->hazeOn = 0;
}

TEST_F(Dx9DrawTest, BumpMatricesAreClampedIntoTheirRange) {
    FakePass pass;
    pass.flags = DX9_PASS_BUMP;
    pass.slots = {NONE};
    // Names a transform for the stage; without it the constructor would fill in NONE.
    pass.transforms = {0x100};
    Technique({pass});
    s_bump = {2.0f, -3.0f, 0.5f, -0.25f};
    m_table.modelMatrices2x2 = Bump;
    Dx9DdiSetCallbacks(&m_table);
    EXPECT_EQ(Batch().Program(PROGRAM, 0).Draw(Shape()).Run(m_dev), 0u);
    std::vector<std::pair<u64, float>> sent;
    for (u32 i = 0; i < GxRecordLogCount(); ++i) {
        const GxCall& c = GxRecordLogAt(i);
        // Stage states 7 to 10 are the four entries of Direct3D's bump matrix, D3DTSS_BUMPENVMAT00
        // to D3DTSS_BUMPENVMAT11. Their values are float bits in an integer argument and are
        // copied back into a float below.
        if (std::string(c.name) != "SetTextureStageState" || c.args[1] < 7 || c.args[1] > 10) continue;
        const u32 bits = u32(c.args[2]);
        float f;
        std::memcpy(&f, &bits, 4);
        sent.push_back({c.args[1], f});
    }
    EXPECT_EQ(sent, (std::vector<std::pair<u64, float>>{{7, 1.0f}, {8, -1.0f}, {9, 0.5f}, {10, -0.25f}}));
}

}  // namespace
