// Materials: stage packing through the pass protocol, the four kinds of stage program, sharing,
// sort orders, named constants, material images and their loading, and what a back-end asks.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Os/tests/OsTestDir.h"

namespace {

// An all-ones word marks an empty field in a stage record, such as a stage without texture or
// transform. Amat::Chunk also takes it as "declare the real size", so that writer cannot declare a
// chunk size of 0xFFFFFFFF.
constexpr u32 NONE = 0xFFFFFFFF;
// Appears in the records that close a pass, for instance in word 5, where an ordinary stage
// carries its texture coordinate source.
constexpr u32 FAR = 0x7FFFFFFF;
using Record = std::array<u32, GR_STAGE_WORDS>;

// The repeat filter's clock: each test starts 100 s after the last, so throttled texts of
// one test never hide those of the next.
u32 s_now = 0;
// The log reads its time through this function once SetUp has installed it. Time stands still
// inside a test unless the test adds to s_now itself, so two equal texts logged in a row fall into
// the repeat filter's window. The unit is the millisecond: a step of 100000 is the 100 s named
// above.
u32 TestClock() {
    return s_now;
}

// ---- A small writer of material images --------------------------------------------------------------
void Put32(std::vector<u8>& b, u32 v) {
    // The offset is taken before the resize and the address after it, because growing the vector
    // may move its storage.
    const size_t at = b.size();
    b.resize(at + 4);
    LeWrite32(&b[at], v);
}

// Builds an image in the order a reader walks it: magic, version, then chunks of a four-byte tag,
// a size word and the data, with no padding between them. Magic and version can be overridden to
// get a header that must be refused. A bare Amat() is 8 bytes long and has no chunk.
struct Amat {
    std::vector<u8> bytes;
    explicit Amat(u32 magic = GR_AMAT_MAGIC, u32 version = GR_AMAT_VERSION) {
        Put32(bytes, magic);
        Put32(bytes, version);
    }
    // A declared size other than NONE is written in place of the real one, which makes images
    // whose size word lies: Chunk("DX9S", {1, 2}, 3) announces three bytes and appends two. The
    // reference returned lets calls be chained in file order.
    Amat& Chunk(const char* tag, const std::vector<u8>& data, u32 declared = NONE) {
        bytes.insert(bytes.end(), tag, tag + 4);
        Put32(bytes, declared == NONE ? u32(data.size()) : declared);
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
};

// The head chunk's fields with defaults that load as a valid material: one texture, no transforms,
// sort code 1 (which converts to sort order 2) and masks that admit the first four textures at all
// four levels. Tests change the one field they are about.
struct Head {
    u8 texArrayRange = 1;
    u8 textures = 1;
    u8 transformRange = 0;
    u8 sortCode = 1;
    u16 flags = 0;
    u16 cubeMask = 0;
    std::array<u32, 4> levelMasks{0xF, 0xF, 0xF, 0xF};
    std::vector<u8> Bytes() const {
        // The two 16-bit fields are split low byte first, to agree with the little-endian words
        // that Put32 appends. The result is 8 + 4 * 4 = 24 bytes.
        std::vector<u8> b = {texArrayRange, textures, transformRange, sortCode, u8(flags), u8(flags >> 8),
                             u8(cubeMask), u8(cubeMask >> 8)};
        for (u32 m : levelMasks) Put32(b, m);
        return b;
    }
};

// Five arrays of n words after the count and the five self-relative offsets.
struct Layers {
    std::vector<u32> ops, sources, transforms, flags, slots;
    std::vector<u8> Bytes() const {
        // The count comes from ops alone, and the offsets below are computed from it, so the other
        // four vectors must have the same length.
        const u32 n = u32(ops.size());
        std::vector<u8> b;
        Put32(b, n);
        // An offset counts from its own field. Field j lies at 4 + 4j and array j at 24 + 4nj, so
        // the distance is 0x14 + 4(n - 1)j. With three layers the offsets are 0x14, 0x1C, 0x24,
        // 0x2C and 0x34; with one layer all five are 0x14.
        for (u32 j = 0; j < 5; ++j) Put32(b, 0x14 + 4 * (n - 1) * j);
        for (const auto* a : {&ops, &sources, &transforms, &flags, &slots})
            for (u32 v : *a) Put32(b, v);
        return b;
    }
};

// One answer of DdiMaterialGetPass, copied out of the buffer so that answers can be compared
// later. The records include the closing one, so a pass with a single stage has two.
struct Pass {
    bool ok;
    bool last;
    u32 flags;
    std::vector<Record> records;
};

// What a back-end asks for one pass; the records past the count keep their fill.
Pass AskPass(u32 program, u32 pass, std::vector<u32>& caps) {
    // Room for 16 records, filled with a pattern that shows where writing stopped. The count that
    // comes back must stay below 16, since the check after the loop reads the word following the
    // last record.
    std::vector<u32> buffer(16 * GR_STAGE_WORDS, 0xABABABAB);
    u32 flags = 0, last = 0;
    // caps goes in and comes out: caps[pass] is the capacity offered and is replaced by the number
    // of records in the pass. The entries before it must hold the counts of the earlier passes,
    // because those passes are replayed to reach this one.
    const bool ok = DdiMaterialGetPass(program, pass, caps.data(), buffer.data(), &flags, &last) != 0;
    Pass p{ok, last != 0, flags, {}};
    // caps[pass] now holds the count and no longer the capacity. With a capacity of 8 and a
    // one-stage pass the loop copies two records.
    for (u32 i = 0; i < caps[pass]; ++i) {
        Record r;
        std::memcpy(r.data(), &buffer[i * GR_STAGE_WORDS], sizeof(r));
        p.records.push_back(r);
    }
    // The word just behind the reported records must still hold the fill, which catches a pass
    // that writes more than it reports.
    EXPECT_EQ(buffer[caps[pass] * GR_STAGE_WORDS], 0xABABABABu);
    return p;
}

// The texts taken from the capture without their levels (the repeat filter's writing level is the
// log's own business).
std::u16string Texts(LogCapture& log) {
    // Taking the text also empties the capture, so the next call sees just what was logged since.
    const std::u16string all = log.Take();
    std::u16string texts;
    size_t at = 0;
    while (at < all.size()) {
        // Every captured line must end in a newline, as the search and the step past it depend on
        // finding one.
        const size_t end = all.find(u'\n', at);
        // A line begins with a one-character level and a space. For "2 abc" the newline is at 5,
        // so 3 characters are taken from position 2, giving "abc".
        texts += all.substr(at + 2, end - at - 2) + u"\n";
        at = end + 1;
    }
    return texts;
}

// With DEFAULT_END this forms the two-record pass that comes back when a program cannot deliver
// the pass asked for. Word 4 is NONE, so the stage samples no texture.
const Record DEFAULT_STAGE = {16, 0, 16, 0, NONE, NONE, NONE, NONE, NONE};
// A value of 24 in word 2 tells a closing record from a stage, which has 16 there in the records
// compared in these tests.
const Record DEFAULT_END = {0, 0, 24, 0, NONE, NONE, NONE, NONE, NONE};

// Owns the handles a test makes and checks at the end that nothing outlives them. Helpers pass new
// handles through Keep; TearDown closes them and then requires zero live materials, texture sets,
// programs and file records, so a leaked reference fails the very test that caused it.
class GrMaterialTest : public GrDeviceFixture {
protected:
    void SetUp() override {
        GrDeviceFixture::SetUp();
        // The clock moves before it is installed, so the first text of this test already lies 100
        // s after the last test's time.
        s_now += 100000;
        LogSetClock(TestClock);
    }
    void TearDown() override {
        // Handles are closed newest first, so a material goes before the textures it was made
        // from.
        for (auto it = m_handles.rbegin(); it != m_handles.rend(); ++it) HandleClose(*it);
        m_handles.clear();
        // The counts mean something only after the loop above, since open handles keep their
        // materials and programs alive.
        const GrMaterialCounts c = GrMaterialGetCountsForTest();
        EXPECT_EQ(c.materials, 0u);
        EXPECT_EQ(c.textureSets, 0u);
        EXPECT_EQ(c.stagePrograms, 0u);
        EXPECT_EQ(c.materialPrograms, 0u);
        EXPECT_EQ(c.fileRecords, 0u);
        EXPECT_EQ(c.fileData, 0u);
        LogSetClock(nullptr);
        // The default archive is global, so it is cleared here for the sake of whichever test set
        // one.
        FileSetDefaultArchive(nullptr);
        GrDeviceFixture::TearDown();
    }
    // Hands the closing of h to TearDown and returns it, so creation calls can be wrapped in
    // place. A test that closes a kept handle itself must also take it out of m_handles, or
    // TearDown would close it a second time.
    HandleRecord* Keep(HandleRecord* h) {
        m_handles.push_back(h);
        return h;
    }
    HGrTexture Texture(u32 color = 0xFF808080) { return Keep(GrBuildColorTextureDefault(color)); }
    // The index goes into the colour, so the textures of one call differ: three of them get
    // 0xFF000000, 0xFF000001 and 0xFF000002.
    std::vector<HGrTexture> Textures(u32 n) {
        std::vector<HGrTexture> t;
        for (u32 i = 0; i < n; ++i) t.push_back(Texture(0xFF000000 | i));
        return t;
    }
    // Makes one texture per operation, and the number of operations is the only count passed on.
    // The optional vectors must therefore be empty, which becomes a null pointer, or have an entry
    // for every layer.
    HGrMaterial Layered(std::vector<u32> ops, std::vector<u32> flags = {}, std::vector<i32> sources = {},
                        std::vector<u32> transforms = {}, u32 materialFlags = 0, u32 sort = 0) {
        const std::vector<HGrTexture> t = Textures(u32(ops.size()));
        return Keep(GrMaterialCreate(u32(ops.size()), t.data(), ops.data(), flags.empty() ? nullptr : flags.data(),
                                     sources.empty() ? nullptr : sources.data(),
                                     transforms.empty() ? nullptr : transforms.data(), materialFlags, sort));
    }
    // Passes of one stage each, given operations and pass blend operations.
    HGrMaterial MultiStage(std::vector<u32> passOps, std::vector<i32> sources = {}, std::vector<u32> flags = {},
                           std::vector<HGrTexture> textures = {}) {
        const u32 n = u32(passOps.size());
        // Callers that care about particular textures, such as a null one in the middle, pass
        // their own list with one entry per pass.
        if (textures.empty()) textures = Textures(n);
        // One stage per pass and one texture per stage. Colour 0 and alpha 16 come back as words 1
        // and 2 of the stage records.
        std::vector<u32> stages(n, 1), usage(n, 1), colour(n, 0), alpha(n, 16);
        return Keep(GrMaterialCreateMultiStage(n, passOps.data(), stages.data(), n, usage.data(), textures.data(),
                                               colour.data(), alpha.data(), flags.empty() ? nullptr : flags.data(),
                                               sources.empty() ? nullptr : sources.data(), nullptr, 0, 0));
    }
    // Textures are kept first and the material after them. DamagedImagesNeverReachAFailedCheck
    // relies on this order when it pops the handles of a round from the back.
    HGrMaterial FromMemory(const std::vector<u8>& image, u32 textures = 1, std::vector<u32> transforms = {},
                           u32 flags = 0) {
        const std::vector<HGrTexture> t = Textures(textures);
        return Keep(GrMaterialCreateFromMemory(u32(image.size()), image.data(), textures, t.data(),
                                               u32(transforms.size()), transforms.data(), flags));
    }
    std::u16string WriteFile(const std::string& name, const std::vector<u8>& bytes) {
        const std::string path = m_dir.path + "/" + name;
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before its path is handed out.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return OsTestProgPath(path);
    }
    HGrMaterial FromFile(const std::u16string& path, u32 textures = 1, std::vector<u32> transforms = {}) {
        const std::vector<HGrTexture> t = Textures(textures);
        return Keep(GrMaterialCreateFromFile(path.c_str(), textures, t.data(), u32(transforms.size()),
                                             transforms.data(), 0));
    }
    // Describe is asked for one value at a time, with null for the outputs that are not wanted.
    // ProgramFlags and SortOf do the same for other positions in the argument list.
    static u32 ProgramOf(HGrMaterial m) {
        u32 id = 0;
        GrMaterialDescribe(GrMaterialFromHandle(m), &id, nullptr, nullptr, nullptr, nullptr);
        return id;
    }
    static u32 ProgramFlags(HGrMaterial m) {
        u32 flags = 0;
        GrMaterialDescribe(GrMaterialFromHandle(m), nullptr, &flags, nullptr, nullptr, nullptr);
        return flags;
    }
    static u32 SortOf(HGrMaterial m) {
        u32 sort = 0;
        GrMaterialDescribe(GrMaterialFromHandle(m), nullptr, nullptr, nullptr, nullptr, &sort);
        return sort;
    }
    // Every pass from 0 until the last, at one capacity.
    static std::vector<Pass> AllPasses(u32 program, u32 capacity) {
        std::vector<Pass> passes;
        std::vector<u32> caps;
        // The bound of 16 keeps a program that fails to report its last pass from looping forever;
        // the caller's check on the number of passes then fails instead.
        for (u32 p = 0; p < 16; ++p) {
            caps.push_back(capacity);
            passes.push_back(AskPass(program, p, caps));
            if (passes.back().last) break;
        }
        return passes;
    }

    OsTestFolder m_dir{"grmat"};
    // Handles in the order of their creation, closed by TearDown from the back.
    std::vector<HandleRecord*> m_handles;
};

// ---- Packing through the pass protocol ---------------------------------------------------------------

TEST_F(GrMaterialTest, OneOpaqueLayerIsOneStageAndTheLastPass) {
    struct Case {
        u32 stageFlags;
        u32 transform;
        // In a stage record word 3 holds the stage flags, word 4 the index of the texture, word 5
        // the coordinate source and word 6 the transform, as these two rows show with source 1 and
        // transform 5.
        Record stage;
    };
    const Case cases[] = {
        {0, 5, {1, 0, 16, 0, 0, 1, NONE, NONE, NONE}},              // no transform without its flag
        {0x800, 5, {1, 0, 16, 0x800, 0, 1, 5, NONE, NONE}},          // the layer's transform
    };
    for (const Case& c : cases) {
        const HGrMaterial m = Layered({0}, {c.stageFlags}, {1}, {c.transform});
        std::vector<u32> caps = {8};
        const Pass p = AskPass(ProgramOf(m), 0, caps);
        ASSERT_TRUE(p.ok);
        EXPECT_TRUE(p.last);
        // A capacity of 8 went in and 2 came out: one stage and the closing record.
        EXPECT_EQ(caps[0], 2u);
        ASSERT_EQ(p.records.size(), 2u);
        EXPECT_EQ(p.records[0], c.stage);
        EXPECT_EQ(p.records[1], (Record{0, 0, 24, 0, NONE, FAR, NONE, NONE, NONE}));
        EXPECT_EQ(p.flags & GR_PROGRAM_TRANSLUCENT, 0u);
    }
}

TEST_F(GrMaterialTest, SmallCapacitiesSplitPassesAndLaterPassesReplayEarlierOnes) {
    const HGrMaterial m = Layered({0, 4, 4, 4});
    const u32 program = ProgramOf(m);
    // A capacity of 2 has room for one stage and the closing record, so four layers need at least
    // four passes.
    const std::vector<Pass> passes = AllPasses(program, 2);
    ASSERT_GE(passes.size(), 4u);
    for (const Pass& p : passes) {
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(p.records.size(), 2u);
    }
    // Asked alone, pass 2 comes out the same; passes 0 and 1 are counted, not written.
    std::vector<u32> caps = {2, 2, 2};
    const Pass again = AskPass(program, 2, caps);
    EXPECT_EQ(again.records, passes[2].records);
    // Word 4 is the texture index, so pass 2 begins with the third layer.
    EXPECT_EQ(again.records[0][4], 2u);
    // With room the four layers share one pass.
    const std::vector<Pass> wide = AllPasses(program, 8);
    ASSERT_EQ(wide.size(), 1u);
    // Four stages and one closing record.
    EXPECT_EQ(wide[0].records.size(), 5u);
}

TEST_F(GrMaterialTest, AnEndPassLayerStartsANewPass) {
    // Both layers would fit into a capacity of 8, so the split can come only from the flag. It
    // stands on the second layer and makes that layer open pass 1.
    const HGrMaterial m = Layered({0, 4}, {0, GR_STAGE_END_PASS});
    EXPECT_TRUE(ProgramFlags(m) & GR_PROGRAM_EARLY_END);
    const std::vector<Pass> passes = AllPasses(ProgramOf(m), 8);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_FALSE(passes[0].last);
    ASSERT_EQ(passes[1].records.size(), 2u);
    EXPECT_EQ(passes[1].records[0][4], 1u);
    EXPECT_TRUE(passes[1].records[0][3] & GR_STAGE_END_PASS);
    EXPECT_TRUE(passes[1].records[1][3] & GR_STAGE_END_PASS);  // carried to the pass end
}

TEST_F(GrMaterialTest, AWrongCapacityForAnEarlierPassIsAFailedCheck) {
    const HGrMaterial m = Layered({0, 4}, {0, GR_STAGE_END_PASS});
    const u32 program = ProgramOf(m);
    // Asking for pass 1 replays pass 0, which has two records, a stage and the closing one. The 3
    // claimed here disagrees with that. The check ends the process with code 1, so the call runs
    // in a death test's child process.
    std::vector<u32> caps = {3, 8};
    EXPECT_EXIT(AskPass(program, 1, caps), testing::ExitedWithCode(1), "");
}

TEST_F(GrMaterialTest, ACombineLayerPacksItsCombine) {
    // A vertex-colour combine on the base layer: the first stage reads texture and vertex colour.
    const HGrMaterial m = Layered({0}, {GR_STAGE_COMBINE3 | GR_STAGE_READ_COLOR1});
    EXPECT_TRUE(ProgramFlags(m) & GR_PROGRAM_COLOR1);
    const std::vector<Pass> passes = AllPasses(ProgramOf(m), 8);
    ASSERT_EQ(passes.size(), 1u);
    ASSERT_GE(passes[0].records.size(), 2u);
    // A plain replacing layer has 1 and 0 in its first two words. The combine with a vertex colour
    // turns them into 0x101 and 3.
    EXPECT_EQ(passes[0].records[0][0], 0x101u);
    EXPECT_EQ(passes[0].records[0][1], 3u);
    EXPECT_EQ(passes[0].records.back()[2], 24u);
}

TEST_F(GrMaterialTest, BrokenStageFlagsAreAFailedCheck) {
    const std::vector<HGrTexture> t = Textures(2);
    const u32 ops[2] = {0, 4};
    // Each row gives the flags of both layers. Bits 0x1 and 0x2 are combines, 0x8 and 0x20 are
    // colour sources; the rules are one combine at most, and a combine and a source only together.
    // The creation runs in a child process, so no handle is left over in this one.
    for (const std::vector<u32>& flags : std::vector<std::vector<u32>>{
             {0x3 | 0x8, 0},                 // two combine bits
             {0x1 | 0x8 | 0x20, 0},          // both colour sources
             {0x1, 0},                       // a combine without a source
             {0x8, 0},                       // a source without a combine
             {0, GR_STAGE_UNTEXTURED},       // untextured without a combine
             {GR_STAGE_COMBINE7 | 0x1 | 0x8, 0},
             {GR_STAGE_COMBINE7, 0x1 | 0x8}, // combine 7 beside a first vertex colour read
         }) {
        EXPECT_EXIT(GrMaterialCreate(2, t.data(), ops, flags.data(), nullptr, nullptr, 0, 0),
                    testing::ExitedWithCode(1), "")
            << flags[0] << " " << flags[1];
    }
}

// ---- Stage program kinds -----------------------------------------------------------------------------

TEST_F(GrMaterialTest, TranslucencyOfLayeredPrograms) {
    const u32 keep = GR_STAGE_KEEPS_OPAQUE;
    // The flag helps only with a fitting operation: two layers of operation 4 stay opaque with it,
    // while two of operation 3 are translucent all the same.
    const HGrMaterial opaque = Layered({4, 4}, {keep, keep});
    EXPECT_EQ(ProgramFlags(opaque) & GR_PROGRAM_TRANSLUCENT, 0u);
    const HGrMaterial translucent = Layered({3, 3}, {keep, keep});
    EXPECT_TRUE(ProgramFlags(translucent) & GR_PROGRAM_TRANSLUCENT);
    EXPECT_EQ(ProgramFlags(translucent) & GR_PROGRAM_MIXED_BLEND, 0u);
    const std::vector<Pass> passes = AllPasses(ProgramOf(translucent), 8);
    // In a translucent program the flag must not reach the records a back-end gets, in whatever
    // pass they lie.
    for (const Pass& p : passes)
        for (const Record& r : p.records) EXPECT_EQ(r[3] & keep, 0u);
    // A first layer that replaces keeps it opaque; a mixed chain is mixed.
    EXPECT_EQ(ProgramFlags(Layered({0, 7})) & GR_PROGRAM_TRANSLUCENT, 0u);
    // Layers 7 and 4 blend in different ways over a base that is not replaced, which makes the
    // chain mixed. Two layers of operation 3 above do not.
    EXPECT_TRUE(ProgramFlags(Layered({7, 4})) & GR_PROGRAM_MIXED_BLEND);
}

TEST_F(GrMaterialTest, MultiStagePassBlendsDecideTranslucency) {
    struct Case {
        std::vector<u32> passOps;
        bool translucent;
        bool mixed;
    };
    // Mixed asks for two different blends in a translucent chain: 3 with 13 sets both bits, 13
    // with 13 just the translucent one. Operations 1 and 2 differ as well, yet set neither.
    const Case cases[] = {
        {{3, 13}, true, true},
        {{13, 13}, true, false},
        {{0, 13}, false, false},  // a replacing pass ends the walk
        {{1, 2}, false, false},
    };
    for (const Case& c : cases) {
        const u32 f = ProgramFlags(MultiStage(c.passOps));
        EXPECT_EQ((f & GR_PROGRAM_TRANSLUCENT) != 0, c.translucent) << c.passOps[0] << "," << c.passOps[1];
        EXPECT_EQ((f & GR_PROGRAM_MIXED_BLEND) != 0, c.mixed) << c.passOps[0] << "," << c.passOps[1];
    }
}

TEST_F(GrMaterialTest, MultiStageTextureCoordinateSetsMustBeContiguous) {
    // The order of the sets does not matter: sources 1 and 0 together use sets 0 and 1, which
    // makes two. Sources 0 and 2 leave set 1 unused and end the process.
    EXPECT_EQ(GrMaterialGetTexCoordSetCount(GrMaterialFromHandle(MultiStage({3, 3}, {1, 0}))), 2u);
    EXPECT_EXIT(MultiStage({3, 3}, {0, 2}), testing::ExitedWithCode(1), "");
}

TEST_F(GrMaterialTest, MultiStagePassRecordsAreStored) {
    const HGrMaterial m = MultiStage({17, 18, 19, 20, 21, 22});
    const std::vector<Pass> passes = AllPasses(ProgramOf(m), 4);
    ASSERT_EQ(passes.size(), 6u);
    // The pass operations 17 to 22 are not stored as given: 17 becomes 1, 18 becomes 2, 19 becomes
    // 4, and so on. The result is word 1 of the closing record.
    const u32 stored[6] = {1, 2, 4, 5, 7, 8};
    for (u32 i = 0; i < 6; ++i) {
        ASSERT_EQ(passes[i].records.size(), 2u);
        EXPECT_EQ(passes[i].records[0], (Record{1, 0, 16, 0, i, 0, NONE, NONE, NONE}));
        EXPECT_EQ(passes[i].records[1], (Record{FAR, stored[i], 24, 0, NONE, FAR, FAR, NONE, NONE}));
    }
    EXPECT_TRUE(passes[5].last);
    // A capacity below the pass's count gets the default pass.
    std::vector<u32> caps = {1};
    const Pass small = AskPass(ProgramOf(m), 0, caps);
    EXPECT_FALSE(small.ok);
    // The default pass has two records even though a capacity of 1 was offered, so a caller's
    // buffer needs room for two whatever capacity it states.
    EXPECT_EQ(caps[0], 2u);
    EXPECT_EQ(small.records, (std::vector<Record>{DEFAULT_STAGE, DEFAULT_END}));
}

TEST_F(GrMaterialTest, InvalidTexturesInAMultiStageMaterialSampleNothing) {
    const std::vector<HGrTexture> t = Textures(2);
    // The null texture gets no place in the texture set, so indexes close up behind it: the third
    // stage samples index 1, not 2, and the middle one has NONE.
    const HGrMaterial m = MultiStage({3, 3, 3}, {}, {}, {t[0], nullptr, t[1]});
    const std::vector<HandleObject*> set = GrMaterialGetTexturesForTest(GrMaterialFromHandle(m));
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[1], GrTextureFromHandle(t[1]));
    const std::vector<Pass> passes = AllPasses(ProgramOf(m), 4);
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[0].records[0][4], 0u);
    EXPECT_EQ(passes[1].records[0][4], NONE);
    EXPECT_EQ(passes[2].records[0][4], 1u);
}

TEST_F(GrMaterialTest, ProgramBasedMaterialsNameTheirPrograms) {
    const u8 bytes[4] = {1, 2, 3, 4};
    const char* names[2] = {"grWorld", "waterFresnel"};
    const HGrMaterialProgram pixel = Keep(GrMaterialProgramCreate(0, 4, bytes, 2, names));
    const HGrMaterialProgram vertex = Keep(GrMaterialProgramCreate(1, 4, bytes, 0, nullptr));
    const HGrMaterialProgram again = Keep(GrMaterialProgramCreate(0, 4, bytes, 2, names));
    // Equal bytes and equal names give a second handle to the same program object, not a second
    // program.
    EXPECT_EQ(HandleGetObject(again, GR_MATERIAL_PROGRAM_KEY), HandleGetObject(pixel, GR_MATERIAL_PROGRAM_KEY));
    const u32 pixelId = static_cast<GrIdObject*>(HandleGetObject(pixel, GR_MATERIAL_PROGRAM_KEY))->Id();
    const u32 vertexId = static_cast<GrIdObject*>(HandleGetObject(vertex, GR_MATERIAL_PROGRAM_KEY))->Id();
    const void* got = nullptr;
    u32 nameCount = 0;
    const char* const* gotNames = nullptr;
    // The return value is the program's length in bytes; the bytes and the constant names come
    // back through the pointers.
    EXPECT_EQ(DdiMaterialGetPixelProgram(pixelId, &got, &nameCount, &gotNames), 4u);
    EXPECT_EQ(std::memcmp(got, bytes, 4), 0);
    ASSERT_EQ(nameCount, 2u);
    EXPECT_STREQ(gotNames[1], "waterFresnel");
    EXPECT_EQ(DdiMaterialGetVertexProgram(vertexId, &got, &nameCount, &gotNames), 4u);
    EXPECT_EQ(nameCount, 0u);

    const std::vector<HGrTexture> t = Textures(2);
    const HGrMaterialProgram firsts[2] = {pixel, pixel};
    // The second pass has no second program. Its closing record must then show NONE in word 8,
    // where the first pass has the vertex program's id.
    const HGrMaterialProgram seconds[2] = {vertex, nullptr};
    const u32 perPass[2] = {1, 1};
    const u32 passOps[2] = {7, 3};
    const HGrMaterial m = Keep(GrMaterialCreateFromPrograms(2, firsts, seconds, perPass, t.data(), nullptr, nullptr,
                                                            nullptr, passOps, 0, 0));
    const u32 f = ProgramFlags(m);
    EXPECT_TRUE(f & GR_PROGRAM_PROGRAMS);
    EXPECT_TRUE(f & GR_PROGRAM_SECOND);
    EXPECT_TRUE(f & GR_PROGRAM_TRANSLUCENT);
    EXPECT_TRUE(f & GR_PROGRAM_MIXED_BLEND);
    // Sort order 0 was passed, which asks for a default. Translucent materials get 11, opaque ones
    // 2.
    EXPECT_EQ(SortOf(m), 11u);
    const std::vector<Pass> passes = AllPasses(ProgramOf(m), 4);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].records[0], (Record{3, 0, 16, 0, 0, 0, NONE, NONE, NONE}));
    // Word 1 of the closing record is the pass operation 7, words 7 and 8 are the ids of the two
    // programs.
    EXPECT_EQ(passes[0].records[1], (Record{FAR, 7, 24, 0, NONE, FAR, FAR, pixelId, vertexId}));
    EXPECT_EQ(passes[1].records[1][8], NONE);
}

// ---- Materials -----------------------------------------------------------------------------------

TEST_F(GrMaterialTest, AReplacingLayerDropsTheLayersBeneathIt) {
    struct Case {
        std::vector<u32> ops;
        std::vector<u32> kept;  // indexes of the textures kept
    };
    // Operation 0 covers what lies below it, so the last layer with 0 becomes the bottom one: {4,
    // 0, 4} loses its first texture, {0, 4, 0} keeps just the third, and {0, 4, 4} loses nothing.
    const Case cases[] = {{{4, 0, 4}, {1, 2}}, {{0, 4, 0}, {2}}, {{0, 4, 4}, {0, 1, 2}}};
    for (const Case& c : cases) {
        const std::vector<HGrTexture> t = Textures(3);
        const HGrMaterial m =
            Keep(GrMaterialCreate(3, t.data(), c.ops.data(), nullptr, nullptr, nullptr, 0, 0));
        const std::vector<HandleObject*> set = GrMaterialGetTexturesForTest(GrMaterialFromHandle(m));
        ASSERT_EQ(set.size(), c.kept.size());
        for (size_t i = 0; i < set.size(); ++i) EXPECT_EQ(set[i], GrTextureFromHandle(t[c.kept[i]]));
        // The start value 99 makes the check below fail if the query leaves its output untouched.
        u32 op = 99, flags = 0;
        GrStageProgramGetLayerForTest(GrMaterialGetProgramForTest(GrMaterialFromHandle(m)), 0, &op, &flags);
        EXPECT_EQ(op, 0u);
    }
}

TEST_F(GrMaterialTest, EqualMaterialsAreOneObject) {
    const std::vector<HGrTexture> t = Textures(2);
    const u32 ops[2] = {0, 4};
    const HGrMaterial a = Keep(GrMaterialCreate(2, t.data(), ops, nullptr, nullptr, nullptr, 0x1, 0));
    const HGrMaterial b = Keep(GrMaterialCreate(2, t.data(), ops, nullptr, nullptr, nullptr, 0x1, 0));
    // A different sort order is enough for a material of its own, while the texture set is still
    // shared. That is why the counts below are one set and two materials.
    const HGrMaterial other = Keep(GrMaterialCreate(2, t.data(), ops, nullptr, nullptr, nullptr, 0x1, 3));
    EXPECT_NE(a, b);
    EXPECT_EQ(GrMaterialFromHandle(a), GrMaterialFromHandle(b));
    EXPECT_NE(GrMaterialFromHandle(a), GrMaterialFromHandle(other));
    EXPECT_EQ(GrMaterialGetCountsForTest().textureSets, 1u);
    EXPECT_EQ(GrMaterialGetCountsForTest().materials, 2u);
}

TEST_F(GrMaterialTest, SortOrders) {
    struct Case {
        std::vector<u32> ops;
        u32 flags;
        u32 sort;
        u32 expected;
        const char16_t* log;
    };
    // With sort order 0 the material flags 0x100000, 0x200000 and 0x400000 give 12, 13 and 14;
    // without them translucency decides between 2 and 11. An order that does not fit the
    // translucency is logged and replaced by that default: 5 on an opaque material becomes 2, and
    // 2 on a translucent one becomes 11.
    const Case cases[] = {
        {{0}, 0x200000, 0, 13, u""},
        {{0}, 0x100000, 0, 12, u""},
        {{0}, 0x400000, 0, 14, u""},
        {{0}, 0, 0, 2, u""},
        {{7}, 0, 0, 11, u""},
        {{0}, 0, 5, 2, u"2 Sort order 5 not valid for opaque material\n"},
        {{0}, 0, 13, 13, u""},
        {{7}, 0, 2, 11, u"2 Sort order 2 not valid for translucent material\n"},
        {{7}, 0, 9, 9, u""},
    };
    for (const Case& c : cases) {
        // A fresh capture per row, so the comparison sees only the texts of this material. It is
        // declared before the material because creation does the logging.
        LogCapture log;
        const HGrMaterial m = Layered(c.ops, {}, {}, {}, c.flags, c.sort);
        EXPECT_EQ(SortOf(m), c.expected) << c.sort;
        EXPECT_EQ(log.All(), c.log);
    }
    const std::vector<HGrTexture> t = Textures(1);
    const u32 op = 0;
    // An order outside the range is a failed check and not a logged replacement like the rows
    // above.
    EXPECT_EXIT(GrMaterialCreate(1, t.data(), &op, nullptr, nullptr, nullptr, 0, 17), testing::ExitedWithCode(1), "");
}

TEST_F(GrMaterialTest, MaterialFlagsBecomeProgramFlags) {
    struct Case {
        u32 flags;
        u32 sort;
        u32 set;    // program bits expected
        u32 clear;  // program bits not expected
    };
    // In the first four rows exactly one of the program bits 0x4, 0x8 and 0x10 is set, and
    // disabled culling wins over 0x200000. In the seventh row 0x100000 turns program bit 0x10000
    // into 0x800000, so the sixth row's bit must be gone.
    const Case cases[] = {
        {0, 0, 0x4, 0x18},
        {GR_MATERIAL_DISABLE_CULLING, 0, 0x10, 0xC},
        {0x200000, 0, 0x8 | 0x1000000, 0x14},
        {0x200000 | GR_MATERIAL_DISABLE_CULLING, 0, 0x10, 0xC},
        {0x400, 0, 0x800 | 0x20000000, 0},
        {0x10000, 0, 0x10000, 0},
        {0x10000 | 0x100000, 0, 0x800000, 0x10000},
        {0x1, 1, 0x2 | 0x2000, 0},
    };
    for (const Case& c : cases) {
        const u32 f = ProgramFlags(Layered({0}, {}, {}, {}, c.flags, c.sort));
        EXPECT_EQ(f & c.set, c.set) << std::hex << c.flags;
        EXPECT_EQ(f & c.clear, 0u) << std::hex << c.flags;
    }
}

TEST_F(GrMaterialTest, ReadinessWaitsForTexturesOnlyWhenAsked) {
    const HGrMaterial plain = Layered({0});
    EXPECT_TRUE(GrMaterialIsReady(GrMaterialFromHandle(plain)));
    const HGrMaterial waiting = Layered({0}, {}, {}, {}, GR_MATERIAL_WAIT_TEXTURES);
    // A freshly built colour texture counts as loaded, so the flag holds nothing back here and
    // both materials are ready at once.
    EXPECT_TRUE(GrMaterialIsReady(GrMaterialFromHandle(waiting)));
    EXPECT_TRUE(GrMaterialIsValid(GrMaterialFromHandle(waiting)));
}

// ---- Named constants -------------------------------------------------------------------------------

TEST_F(GrMaterialTest, NamedConstantsKeepTheirIndexAndTheSmallerCount) {
    // The table of names is global and hands out indexes by order of arrival. The indexes 0, 1, 2
    // and 3 below hold only when it starts empty, and it is emptied again at the end.
    GrMatConstResetForTest();
    LogCapture log;
    // Asking for an unknown name enters it, without a register count. The registration that
    // follows can therefore set the count to 1 with no complaint.
    EXPECT_EQ(GrMatConstGetIndex("lightAmbient"), 0u);
    EXPECT_EQ(GrMatConstRegister("lightAmbient", 1), 0u);
    EXPECT_EQ(log.Take(), u"");
    EXPECT_EQ(GrMatConstRegister("trnConst0", 1), 1u);
    EXPECT_EQ(GrMatConstRegister("trnConst0", 4), 1u);
    EXPECT_EQ(log.Take(), u"2 Constant trnConst0 already specified as 1 registers not 4.\n");
    // The refused count of 4 was not stored, so the same request draws the same complaint again.
    EXPECT_EQ(GrMatConstRegister("trnConst0", 4), 1u);
    EXPECT_EQ(log.Take(), u"2 Constant trnConst0 already specified as 1 registers not 4.\n");
    EXPECT_EQ(GrMatConstRegister("grWorld", 4), 2u);
    GrMatConstRegister("grWorld", 2);
    // Drops whatever the change from 4 to 2 registers has logged. The next request for 4 is then
    // measured against 2, which shows that the smaller count was kept.
    log.Take();
    GrMatConstRegister("grWorld", 4);
    EXPECT_EQ(log.Take(), u"2 Constant grWorld already specified as 2 registers not 4.\n");
    // Names are compared with their case, so this is a fourth name and takes index 3.
    EXPECT_EQ(GrMatConstGetIndex("GRWORLD"), 3u);
    EXPECT_STREQ(GrMatConstGetName(3), "GRWORLD");
    EXPECT_STREQ(GrMatConstGetName(1), "trnConst0");
    // An index past the table, up to NONE, gives an empty string and not a null pointer.
    EXPECT_STREQ(GrMatConstGetName(4), "");
    EXPECT_STREQ(GrMatConstGetName(NONE), "");
    GrMatConstResetForTest();
}

// ---- Material images ---------------------------------------------------------------------------------

TEST(GrMaterialImageTest, Conversions) {
    // File operations are numbered differently from stage operations: 6 becomes 7, 14 becomes 15
    // and 15 becomes 6, while numbers from 16 up fall back to 0.
    const std::pair<u32, u32> ops[] = {{0, 0}, {5, 5}, {6, 7}, {14, 15}, {15, 6}, {16, 0}, {NONE, 0}};
    for (auto [file, op] : ops) EXPECT_EQ(GrAmatConvertOp(file), op) << file;
    // Flags do not convert one by one. Adding 0x200000 to 0x1312 changes the result from 0x2622 to
    // 0x2600, yet with 0x201310 it is 0x2624. Some bits, such as 0x1, 0x4 and 0x10 in the sixth
    // pair, yield nothing.
    const std::pair<u32, u32> flags[] = {{0x1312, 0x2622}, {0xCA, 0x192},    {0x201312, 0x2600},
                                         {0x201310, 0x2624}, {0x300, 0x600}, {0x4 | 0x10 | 0x1, 0},
                                         {0x10000 | 0x20000 | 0x8000 | 0x40000 | 0x400000, 0x60000}};
    for (auto [file, stage] : flags) EXPECT_EQ(GrAmatConvertStageFlags(file), stage) << std::hex << file;
    // Sources from -3 up pass unchanged; the ones tested below that, -4 and -7, become -2.
    const std::pair<i32, i32> sources[] = {{0, 0}, {7, 7}, {-1, -1}, {-2, -2}, {-3, -3}, {-4, -2}, {-7, -2}};
    for (auto [file, source] : sources) EXPECT_EQ(GrAmatConvertSource(file), source) << file;
    // Indexed by the file's sort code. Code 12 and the out-of-range 255 both give 2, the default
    // order of an opaque material.
    const u32 orders[13] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9, 2};
    for (u32 code = 0; code < 13; ++code) EXPECT_EQ(GrAmatSortOrder(code), orders[code]);
    EXPECT_EQ(GrAmatSortOrder(255), 2u);
    // The low nine bits all set give this whole union; the bits in 0xFE00 below give nothing.
    EXPECT_EQ(GrAmatProgramFlags(0x1FF), 0x4000u | 0x80000 | 0x300000 | 0x40000000 | 0x20000 | 0x4000000 | 0x400000);
    EXPECT_EQ(GrAmatProgramFlags(0xFE00), 0u);
}

TEST(GrMaterialImageTest, ChunksAreFoundInsideTheImageOnly) {
    Amat image;
    // The three data bytes of the first chunk put the next tag at an odd position, so the walk
    // must work without alignment. Of the two chunks with the wanted tag the first one counts,
    // which the size 1 and the byte 9 prove.
    image.Chunk("XTRA", {1, 2, 3}).Chunk("GRMT", {9}).Chunk("GRMT", {8, 8});
    u32 size = 0;
    const u8* c = GrAmatFindChunk(image.bytes.data(), u32(image.bytes.size()), GrChunkTag("GRMT"), &size);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(c[0], 9);
    EXPECT_EQ(GrAmatFindChunk(image.bytes.data(), u32(image.bytes.size()), GrChunkTag("DX9S"), &size), nullptr);
    // A size running past the image hides it and everything after it.
    Amat past;
    // The 3 declared over two bytes swallows the G of the next tag. The walk then reads "RMT" plus
    // the size byte 0x18 as a tag, and the bytes 0, 0, 0, 1 after it as the size 0x01000000, which
    // runs past the image and ends the search.
    past.Chunk("DX9S", {1, 2}, 3).Chunk("GRMT", Head().Bytes());
    EXPECT_EQ(GrAmatFindChunk(past.bytes.data(), u32(past.bytes.size()), GrChunkTag("GRMT"), &size), nullptr);
    Amat huge;
    // Adding the 8 bytes of tag and size to 0xFFFFFFF8 wraps to 0 in 32 bits, so a bounds check
    // written as a plain sum would accept this chunk.
    huge.Chunk("GRMT", {1}, 0xFFFFFFF8);
    EXPECT_EQ(GrAmatFindChunk(huge.bytes.data(), u32(huge.bytes.size()), GrChunkTag("GRMT"), &size), nullptr);
    // Images under 16 bytes have no chunks.
    Amat tiny;
    // Seven bytes after the 8-byte header make 15, one short of the header plus a chunk's tag and
    // size.
    tiny.bytes.insert(tiny.bytes.end(), {'G', 'R', 'M', 'T', 0, 0, 0});
    EXPECT_EQ(GrAmatFindChunk(tiny.bytes.data(), u32(tiny.bytes.size()), GrChunkTag("GRMT"), &size), nullptr);
    EXPECT_STREQ(GrAmatCheck(image.bytes.data(), 7), "No or insufficient data");
    EXPECT_STREQ(GrAmatCheck(Amat(0x54414D42).bytes.data(), 8), "Incorrect signature");
    EXPECT_STREQ(GrAmatCheck(Amat(GR_AMAT_MAGIC, 3).bytes.data(), 8), "Incorrect version");
    // A null reason means that the header is accepted, even with no chunk behind it.
    EXPECT_EQ(GrAmatCheck(Amat().bytes.data(), 8), nullptr);
}

TEST(GrMaterialImageTest, LayerArraysAreReadThroughTheirOffsets) {
    Layers l{{1, 2, 3}, {0, 1, 2}, {NONE, 0, 1}, {0, 0x1312, 0}, {0, 1, 2}};
    const std::vector<u8> data = l.Bytes();
    for (u32 j = 0; j < 5; ++j) EXPECT_EQ(LeRead32(&data[4 + 4 * j]), 0x14u + 8 * j);
    Amat image;
    image.Chunk("GRSN", data);
    GrAmatLayers layers{};
    ASSERT_TRUE(GrAmatFindLayers(image.bytes.data(), u32(image.bytes.size()), &layers));
    EXPECT_EQ(layers.count, 3u);
    // The arrays come back as pointers to raw bytes inside the image, so entries are read by byte
    // offset with LeRead32: offset 8 is the third layer.
    EXPECT_EQ(LeRead32(layers.arrays[0] + 8), 3u);
    EXPECT_EQ(LeRead32(layers.arrays[3] + 4), 0x1312u);
    EXPECT_EQ(LeRead32(layers.arrays[4] + 8), 2u);
    // A count or an offset pointing outside the chunk makes the layers absent.
    std::vector<u8> bad = data;
    // The chunk has 24 + 5 * 12 = 84 bytes and its last array begins at 72. With four layers that
    // array would end at 88, outside the chunk.
    LeWrite32(&bad[0], 4);
    Amat badCount;
    badCount.Chunk("GRSN", bad);
    EXPECT_FALSE(GrAmatFindLayers(badCount.bytes.data(), u32(badCount.bytes.size()), &layers));
    // The field changed is the fifth offset, at byte 20. From there 0x40 leads to 84, exactly the
    // end of the chunk, and 0xFFFFFF00 would wrap to a place before it if added in 32 bits.
    for (const u32 offset : {0x7FFFFFF0u, 0xFFFFFF00u, 0x40u}) {
        bad = data;
        LeWrite32(&bad[20], offset);
        Amat badOffset;
        badOffset.Chunk("GRSN", bad);
        EXPECT_FALSE(GrAmatFindLayers(badOffset.bytes.data(), u32(badOffset.bytes.size()), &layers)) << offset;
    }
}

TEST_F(GrMaterialTest, HeadsFromMemoryImages) {
    LogCapture log;
    // Eight bytes: no chunk, so no head.
    EXPECT_FALSE(GrMaterialIsValid(GrMaterialFromHandle(FromMemory(Amat().bytes))));
    // The first of two heads counts.
    Head first, second;
    first.sortCode = 4;
    second.sortCode = 9;
    const HGrMaterial two = FromMemory(Amat().Chunk("GRMT", first.Bytes()).Chunk("GRMT", second.Bytes()).bytes);
    // Sort code 4 converts to order 7. The second head's code 9 would have given 15.
    EXPECT_EQ(SortOf(two), 7u);
    Head h;
    h.sortCode = 12;
    // Eight is the largest range accepted; the same head with 9 is refused further down.
    h.texArrayRange = 8;
    const HGrMaterial eight = FromMemory(Amat().Chunk("GRMT", h.Bytes()).bytes);
    EXPECT_TRUE(GrMaterialIsValid(GrMaterialFromHandle(eight)));
    EXPECT_EQ(SortOf(eight), 2u);
    EXPECT_EQ(GrMaterialGetTexCoordSetCount(GrMaterialFromHandle(eight)), 8u);
    EXPECT_EQ(log.Take(), u"");
    h.texArrayRange = 9;
    EXPECT_FALSE(GrMaterialIsValid(GrMaterialFromHandle(FromMemory(Amat().Chunk("GRMT", h.Bytes()).bytes))));
    h.sortCode = 3;  // another image, the same text
    EXPECT_FALSE(GrMaterialIsValid(GrMaterialFromHandle(FromMemory(Amat().Chunk("GRMT", h.Bytes()).bytes))));
    // Two materials failed with the same text but one line was written. The clock has not moved
    // between them, so the repeat filter holds the second one back.
    EXPECT_EQ(Texts(log), u"Material texArrayRange 9 invalid.\n");
    // The texture range is made valid again, so that the transform range is the only thing left to
    // complain about.
    h.texArrayRange = 0;
    h.transformRange = 9;
    EXPECT_FALSE(GrMaterialIsValid(GrMaterialFromHandle(FromMemory(Amat().Chunk("GRMT", h.Bytes()).bytes))));
    EXPECT_EQ(Texts(log), u"Material texTransformRange 9 invalid.\n");
    // Head flags join the program's flags.
    Head flagged;
    flagged.flags = 0x80;
    const HGrMaterial translucent = FromMemory(Amat().Chunk("GRMT", flagged.Bytes()).bytes);
    EXPECT_TRUE(ProgramFlags(translucent) & GR_PROGRAM_TRANSLUCENT);
}

TEST_F(GrMaterialTest, CountsThatDisagreeWithTheHead) {
    LogCapture log;
    Head h;
    h.textures = 4;
    h.transformRange = 2;
    const std::vector<u8> image = Amat().Chunk("GRMT", h.Bytes()).bytes;
    // Fewer textures than the head asks for make the material invalid, while more, as with five
    // below, are reported and accepted. The transform indices follow the same rule.
    EXPECT_FALSE(GrMaterialIsValid(GrMaterialFromHandle(FromMemory(image, 3, {0, 1}))));
    EXPECT_EQ(Texts(log), u"Material expected 4 textures but got 3.\n");
    // Moves past the repeat filter's window, so the next mismatch is written out and can be
    // compared.
    s_now += 100000;
    const HGrMaterial five = FromMemory(image, 5, {0, 1});
    EXPECT_TRUE(GrMaterialIsValid(GrMaterialFromHandle(five)));
    EXPECT_EQ(Texts(log), u"Material expected 4 textures but got 5.\n");
    s_now += 100000;
    // An image in memory has no file name to show.
    EXPECT_FALSE(GrMaterialIsValid(GrMaterialFromHandle(FromMemory(image, 4, {3}))));
    EXPECT_EQ(Texts(log), u"Material  expected 2 texture transform indices but got 1.\n");
    EXPECT_TRUE(GrMaterialIsValid(GrMaterialFromHandle(FromMemory(image, 4, {3, 4, 5}))));
    EXPECT_EQ(Texts(log), u"Material  expected 2 texture transform indices but got 3.\n");
    // A cube mask that differs is only reported.
    h.textures = 1;
    h.transformRange = 0;
    h.cubeMask = 1;
    EXPECT_TRUE(GrMaterialIsValid(GrMaterialFromHandle(FromMemory(Amat().Chunk("GRMT", h.Bytes()).bytes))));
    EXPECT_EQ(Texts(log), u"Embedded material texture types 0x1 don't match collage 0x0!\n");
}

TEST_F(GrMaterialTest, FileLayersPackAndBrokenOnesGetTheDefaultPass) {
    Head h;
    h.textures = 2;
    h.transformRange = 1;
    // Chosen so that each field changes on its way: the slots are swapped, source -7 lies below
    // the known range, and the flag is given in the file's numbering, where 0x400 stands for stage
    // flag 0x800.
    Layers good{{0, 4}, {1, u32(-7)}, {NONE, 0}, {0, 0x800 >> 1}, {1, 0}};
    const HGrMaterial m = FromMemory(Amat().Chunk("GRMT", h.Bytes()).Chunk("GRSN", good.Bytes()).bytes, 2, {6});
    // The layer's transform 0 is an index into the caller's list {6}. The highest transform used
    // is therefore 6, which makes a count of 7.
    EXPECT_EQ(GrMaterialGetTexTransformCount(GrMaterialFromHandle(m)), 7u);
    const u32 program = ProgramOf(m);
    EXPECT_TRUE(DdiMaterialProgramIsFileBased(program));
    const std::vector<Pass> passes = AllPasses(program, 8);
    ASSERT_EQ(passes.size(), 1u);
    ASSERT_EQ(passes[0].records.size(), 3u);
    EXPECT_EQ(passes[0].records[0], (Record{1, 0, 16, 0, 1, 1, NONE, NONE, NONE}));
    // Slot 0 is in word 4, source -7 has become -2 with the generated flag added, and transform 0
    // has been looked up as the caller's 6.
    EXPECT_EQ(passes[0].records[1], (Record{1, 4, 16, 0x800 | GR_STAGE_GENERATED, 0, u32(-2), 6, NONE, NONE}));

    struct Case {
        const char* what;
        Layers layers;
        const char16_t* log;
    };
    // One transform and two textures are declared in the head, so transform 1 and slot 2 are each
    // the first index out of range.
    const Case broken[] = {
        {"transform beyond the caller's", {{0}, {0}, {1}, {0}, {0}}, u"Material layer description invalid.\n"},
        {"slot beyond the head's", {{0}, {0}, {NONE}, {0}, {2}}, u"Material layer description invalid.\n"},
        {"untextured without combine", {{0}, {0}, {NONE}, {0x100000}, {0}}, u"Material layer description invalid.\n"},
    };
    for (const Case& c : broken) {
        LogCapture log;
        // The three cases log the same text, so the clock has to move for the repeat filter to let
        // each one through.
        s_now += 100000;
        const HGrMaterial b =
            FromMemory(Amat().Chunk("GRMT", h.Bytes()).Chunk("GRSN", c.layers.Bytes()).bytes, 2, {6});
        for (u32 pass : {0u, 1u}) {
            // Pass 1 is asked with 8 for pass 0, though that pass reported 2. For a working
            // program this would be a failed check; broken layers give the default pass without
            // comparing earlier counts.
            std::vector<u32> caps = {8, 8};
            const Pass p = AskPass(ProgramOf(b), pass, caps);
            EXPECT_FALSE(p.ok) << c.what;
            EXPECT_EQ(p.records, (std::vector<Record>{DEFAULT_STAGE, DEFAULT_END})) << c.what;
        }
        EXPECT_EQ(Texts(log), c.log) << c.what;
    }
}

TEST_F(GrMaterialTest, FilesWithoutLayersAnswerTheDefaultPass) {
    const HGrMaterial m = FromMemory(Amat().Chunk("GRMT", Head().Bytes()).Chunk("DX9S", {1, 2, 3, 4, 5}).bytes);
    const u32 program = ProgramOf(m);
    for (u32 pass : {0u, 1u, 5u}) {
        // Six entries, so that pass 5 has one of its own. As with broken layers, the earlier
        // entries may keep their capacity.
        std::vector<u32> caps(6, 8);
        const Pass p = AskPass(program, pass, caps);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(caps[pass], 2u);
        EXPECT_EQ(p.records, (std::vector<Record>{DEFAULT_STAGE, DEFAULT_END}));
    }
    // The transform count starts at 9, so the 0 expected below must have been written by the call.
    u32 flags = 0, transformCount = 9, size = 0;
    const void* transforms = nullptr;
    const void* chunk = DdiMaterialProgramGetChunk(program, GrChunkTag("DX9S"), &flags, &transformCount, &transforms,
                                                   &size);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(static_cast<const u8*>(chunk)[4], 5);
    EXPECT_EQ(transformCount, 0u);
    EXPECT_EQ(flags, ProgramFlags(m));
    // Outputs that are not wanted may be null here too.
    EXPECT_EQ(DdiMaterialProgramGetChunk(program, GrChunkTag("GRSN"), nullptr, nullptr, nullptr, &size), nullptr);
}

TEST_F(GrMaterialTest, FileBasedMaterialsRefuseCodeOnlyFlags) {
    const std::vector<u8> image = Amat().Chunk("GRMT", Head().Bytes()).bytes;
    // These flags are for materials built in code; on an image each of them ends the process,
    // hence one child process per flag. Disabling culling is the flag shown to work with both
    // kinds.
    for (u32 f : {0x8u, 0x10u, 0x400u, 0x8000u, 0x10000u, 0x100000u, 0x200000u, 0x400000u})
        EXPECT_EXIT(FromMemory(image, 1, {}, f), testing::ExitedWithCode(1), "") << std::hex << f;
    EXPECT_TRUE(ProgramFlags(FromMemory(image, 1, {}, GR_MATERIAL_DISABLE_CULLING)) & 0x10);
}

// ---- Loading -----------------------------------------------------------------------------------------

TEST_F(GrMaterialTest, AMissingFileGivesAHandleThatResolvesInvalid) {
    LogCapture log;
    const std::u16string path = OsTestProgPath(m_dir.path + "/none.amat");
    const HGrMaterial m = FromFile(path);
    ASSERT_NE(m, nullptr);
    // The text is already there although nothing has asked about the material yet: a missing file
    // is noticed at creation, whereas bad contents show up only when the material is resolved.
    EXPECT_EQ(log.Take(), u"2 Material '" + path + u"' file not found\n");
    EXPECT_EQ(GrMaterialGetCountsForTest().fileRecords, 0u);
    EXPECT_FALSE(GrMaterialIsValid(GrMaterialFromHandle(m)));
    EXPECT_FALSE(GrMaterialIsReady(GrMaterialFromHandle(m)));
    EXPECT_FALSE(GrDeviceValidateMaterial(Create(), m));
}

TEST_F(GrMaterialTest, BadFilesAreLoggedAndInvalid) {
    struct Case {
        std::vector<u8> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {{'A', 'M', 'A', 'T'}, "No or insufficient data"},
        {Amat(0x54414D42).bytes, "Incorrect signature"},
        {Amat(GR_AMAT_MAGIC, 5).bytes, "Incorrect version"},
    };
    u32 n = 0;
    for (const Case& c : cases) {
        LogCapture log;
        // Each case gets its own file name. The handles live until TearDown, and a path whose
        // material is alive is not read again, so a reused name would bring back the first case's
        // data.
        const std::u16string path = WriteFile("bad" + std::to_string(n++) + ".amat", c.bytes);
        const HGrMaterial m = FromFile(path);
        // Resolving the material makes the file be read, so the log can be compared only after
        // this line.
        EXPECT_FALSE(GrMaterialIsValid(GrMaterialFromHandle(m)));
        const std::string reason = c.reason;
        EXPECT_EQ(log.All(), u"2 Failed to load material from '" + path + u"': " +
                                 std::u16string(reason.begin(), reason.end()) + u"\n");
    }
}

TEST_F(GrMaterialTest, OnePathIsReadOnceWhileItsMaterialsLive) {
    Head h;
    h.sortCode = 5;
    const std::u16string path = WriteFile("one.amat", Amat().Chunk("GRMT", h.Bytes()).bytes);
    // The number of reads runs on from test to test, so the checks compare against the value found
    // here.
    const u32 readsBefore = GrMaterialGetCountsForTest().fileReads;
    const HGrMaterial a = FromFile(path);
    const HGrMaterial b = FromFile(path, 1);
    EXPECT_EQ(GrMaterialGetCountsForTest().fileRecords, 1u);
    // Created with sort order 2; the head's order comes with the first query.
    EXPECT_EQ(SortOf(a), 5u);
    EXPECT_EQ(SortOf(b), 5u);
    EXPECT_EQ(GrMaterialGetCountsForTest().fileReads, readsBefore + 1);
    HandleClose(a);
    HandleClose(b);
    // Both handles are closed already and must leave the list, or TearDown would close them again.
    m_handles.erase(std::remove(m_handles.begin(), m_handles.end(), a), m_handles.end());
    m_handles.erase(std::remove(m_handles.begin(), m_handles.end(), b), m_handles.end());
    EXPECT_EQ(GrMaterialGetCountsForTest().fileRecords, 0u);
    const HGrMaterial c = FromFile(path);
    EXPECT_EQ(SortOf(c), 5u);
    // With the last material of the path gone its record went too, so the new material reads the
    // file a second time.
    EXPECT_EQ(GrMaterialGetCountsForTest().fileReads, readsBefore + 2);
}

TEST_F(GrMaterialTest, ThePollReadsPendingFilesOnceTheirSizeIsKnown) {
    const std::u16string path = WriteFile("polled.amat", Amat().Chunk("GRMT", Head().Bytes()).bytes);
    const u32 before = GrMaterialGetCountsForTest().fileReads;
    const HGrMaterial m = FromFile(path);
    // The file's size arrives some time after creation, so the poll is repeated for up to 2000
    // rounds with a pause of 1 ms. Nothing here resolves the material, as that would read the file
    // and hide whether the poll did.
    for (u32 i = 0; i < 2000 && GrMaterialGetCountsForTest().fileReads == before; ++i) {
        GrMaterialFilePoll();
        usleep(1000);
    }
    EXPECT_EQ(GrMaterialGetCountsForTest().fileReads, before + 1);
    // A file that has been read is no longer pending, so another poll leaves the number unchanged.
    GrMaterialFilePoll();
    EXPECT_EQ(GrMaterialGetCountsForTest().fileReads, before + 1);
    EXPECT_TRUE(GrMaterialIsValid(GrMaterialFromHandle(m)));
}

TEST_F(GrMaterialTest, ArchiveEntriesLoadByIdNameAndMissingOnesAreSilent) {
    const std::u16string arcPath = OsTestProgPath(m_dir.path + "/data.arc");
    u32 error = 0;
    HArchive archive = FileOpenArchive(arcPath.c_str(), FILE_READ | FILE_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr);
    // Must come before the opens below, as an id name is looked up in the default archive.
    // TearDown clears the setting.
    FileSetDefaultArchive(archive);
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(0x1234, name);
    Head h;
    h.sortCode = 6;
    const std::vector<u8> image = Amat().Chunk("GRMT", h.Bytes()).bytes;
    HFile w = FileOpen(name, FILE_WRITE, &error);
    ASSERT_NE(w, nullptr);
    FileWrite(w, image.data(), u32(image.size()));
    // The entry is closed before a material asks for it.
    HandleClose(w);
    LogCapture log;
    const HGrMaterial m = FromFile(name);
    EXPECT_EQ(SortOf(m), 6u);
    char16_t missing[FILE_ID_NAME_CHARS];
    FileIdToName(0x4321, missing);
    const HGrMaterial gone = FromFile(missing);
    // A missing entry is as invalid as a missing file, but nothing is logged for it, as the empty
    // log in the next line shows.
    EXPECT_FALSE(GrMaterialIsValid(GrMaterialFromHandle(gone)));
    EXPECT_EQ(log.All(), u"");
    // An id name is shown as its id.
    const std::vector<u8> bad = Amat(GR_AMAT_MAGIC, 1).bytes;
    FileIdToName(0x99, name);
    w = FileOpen(name, FILE_WRITE, &error);
    FileWrite(w, bad.data(), u32(bad.size()));
    HandleClose(w);
    EXPECT_FALSE(GrMaterialIsValid(GrMaterialFromHandle(FromFile(name))));
    EXPECT_EQ(log.All(), u"2 Failed to load material from '0x000099': Incorrect version\n");
    HandleClose(archive);
}

// ---- What a back-end and a device see ------------------------------------------------------------------

TEST_F(GrMaterialTest, ValidationAsksTheBackEndWithTheStageProgram) {
    const HGrDevice device = Create();
    const HGrMaterial m = Layered({0, 4});
    const u32 program = ProgramOf(m);
    u32 passes = 0;
    // The hook refers to this test's locals, so it has to be removed before they go out of scope.
    // It runs inside GrDeviceValidateMaterial and asks through the callback table, as a back-end
    // does.
    GrRecordSetHook(GR_CMD_VALIDATE_MATERIAL, [&](u32 dev, const u8* record) {
        // As a back-end would: the kind, the passes and the textures.
        const GrDdiCallbacks* t = GrRecordCallbacks(dev);
        const u32 id = GrCmdGetU32(record, GR_VALIDATE_OFS_STAGE_PROGRAM);
        EXPECT_EQ(t->stageIsFileBased(id), 0u);
        u32 caps[4] = {8, 8, 8, 8}, buffer[8 * GR_STAGE_WORDS], flags = 0, last = 0;
        // The loop ends at the last pass or after four, the size of caps. The buffer's eight
        // records match the capacity offered for each pass.
        for (u32 p = 0; !last && p < 4; ++p, ++passes) EXPECT_TRUE(t->stagePassRecords(id, p, caps, buffer, &flags, &last));
        u32 setId = 0;
        GrMaterialDescribe(GrMaterialFromHandle(m), nullptr, nullptr, &setId, nullptr, nullptr);
        const u32* ids = nullptr;
        EXPECT_EQ(t->textureSetIds(setId, &ids), 2u);
    });
    GrRecordClear();
    // A result of 0 lets the material be drawn; the 1 set further down refuses it.
    GrRecordSetResult(GR_API_DX9, GR_CMD_VALIDATE_MATERIAL, 0);  // drawable
    EXPECT_TRUE(GrDeviceValidateMaterial(device, m));
    EXPECT_EQ(passes, 1u);
    const std::vector<GrRecorded> asked = GrRecordOfOpcode(GR_CMD_VALIDATE_MATERIAL);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].U32(GR_VALIDATE_OFS_STAGE_PROGRAM), program);
    GrRecordSetResult(GR_API_DX9, GR_CMD_VALIDATE_MATERIAL, 1);
    EXPECT_FALSE(GrDeviceValidateMaterial(device, m));
    GrRecordSetResult(GR_API_DX9, GR_CMD_VALIDATE_MATERIAL, 0);
    // An invalid material never reaches the back-end.
    GrRecordClear();
    EXPECT_FALSE(GrDeviceValidateMaterial(device, FromMemory(Amat().bytes)));
    EXPECT_TRUE(GrRecordOfOpcode(GR_CMD_VALIDATE_MATERIAL).empty());
    GrRecordSetHook(GR_CMD_VALIDATE_MATERIAL, nullptr);
    // Asked while a frame draws (a figure rebuilt by a screen's per-frame update): what the frame
    // recorded so far reaches the back-end first, then the material is asked about as outside a frame.
    GrRecordClear();
    const u32 black = 0;
    GrDeviceClear(device, 1, &black);
    // The clear has been recorded into the frame and has not reached the back-end yet. The
    // validation below must push it out first, after which one clear and one validation are on
    // record.
    EXPECT_TRUE(GrRecordOfOpcode(GR_CMD_CLEAR).empty());
    EXPECT_TRUE(GrDeviceValidateMaterial(device, m));
    EXPECT_EQ(GrRecordOfOpcode(GR_CMD_CLEAR).size(), 1u);
    EXPECT_EQ(GrRecordOfOpcode(GR_CMD_VALIDATE_MATERIAL).size(), 1u);
}

TEST_F(GrMaterialTest, DrawnMaterialsMarkTheirLevelsTextures) {
    const HGrDevice device = Create();
    const u32 deviceId = GrDeviceGetId(device);
    Head h;
    h.textures = 2;
    // One mask per level with one bit per texture. Level 1 has 0x2, so drawing at that level marks
    // the second texture and leaves the first alone.
    h.levelMasks = {0x1, 0x2, 0x3, 0x0};
    const HGrMaterial m = FromMemory(Amat().Chunk("GRMT", h.Bytes()).bytes, 2);
    const std::vector<HandleObject*> set = GrMaterialGetTexturesForTest(GrMaterialFromHandle(m));
    const u32 first = GrTextureGetId(set[0]), second = GrTextureGetId(set[1]);
    GrMaterialNoteDrawn(GrMaterialFromHandle(m), deviceId, 1, 1.0f);
    EXPECT_FALSE(GrIdIsUsed(deviceId, first));
    EXPECT_TRUE(GrIdIsUsed(deviceId, second));
    GrIdClearUsed(deviceId);
    // A material built in code has no level masks, so drawing it marks all its textures. The marks
    // were cleared just before, so these are new.
    const HGrMaterial code = Layered({0, 4});
    GrMaterialNoteDrawn(GrMaterialFromHandle(code), deviceId, 3, 1.0f);
    for (HandleObject* t : GrMaterialGetTexturesForTest(GrMaterialFromHandle(code)))
        EXPECT_TRUE(GrIdIsUsed(deviceId, GrTextureGetId(t)));
    u32 setId = 0;
    GrMaterialDescribe(GrMaterialFromHandle(m), nullptr, nullptr, &setId, nullptr, nullptr);
    const u32* ids = nullptr;
    ASSERT_EQ(DdiMaterialGetTextures(setId, &ids), 2u);
    EXPECT_EQ(ids[1], second);
}

}  // namespace

namespace {

// Damaged images: every query and every pass a back-end asks for answers without a failed check.
TEST_F(GrMaterialTest, DamagedImagesNeverReachAFailedCheck) {
    Head h;
    h.textures = 2;
    h.transformRange = 1;
    Layers l{{0, 4, 15}, {0, 1, u32(-2)}, {NONE, 0, 0}, {0x12, 0x1312, 0x300}, {0, 1, 1}};
    const std::vector<u8> good =
        Amat().Chunk("GRMT", h.Bytes()).Chunk("GRSN", l.Bytes()).Chunk("DX9S", {1, 2, 3}).bytes;
    u32 seed = 12345;
    // A fixed seed makes every run damage the same bytes, so a failure can be repeated. The shift
    // drops the lowest bits, which repeat after very few steps in a generator of this kind.
    const auto next = [&seed] { return seed = seed * 1103515245 + 12345, seed >> 8; };
    for (u32 round = 0; round < 1500; ++round) {
        std::vector<u8> image = good;
        // Between one and four bytes are damaged. Each is replaced by a random value or has one
        // bit flipped, so small changes to sizes and counts occur as well as wild ones.
        for (u32 k = 1 + next() % 4; k-- > 0;) {
            const u32 at = next() % u32(image.size());
            image[at] = (next() & 1) ? u8(next()) : u8(image[at] ^ (1u << (next() % 8)));
        }
        // One image in eight is also cut short, to any length from 0 up to one byte less than it
        // had.
        if (next() % 8 == 0) image.resize(next() % image.size());
        const HGrMaterial m = FromMemory(image, 2, {0});
        HandleObject* o = GrMaterialFromHandle(m);
        GrMaterialIsValid(o);
        GrMaterialIsReady(o);
        GrMaterialGetTexCoordSetCount(o);
        const u32 program = ProgramOf(m);
        std::vector<u32> caps;
        for (u32 p = 0; p < 8; ++p) {
            // Capacities run from 2, enough for a stage and the closing record, to 8. The call
            // replaces the entry by the real count, which keeps the replay for the next pass
            // valid.
            caps.push_back(2 + next() % 7);
            std::vector<u32> buffer(16 * GR_STAGE_WORDS);
            u32 last = 0;
            // Stops at the default pass as well as at the last one.
            if (!DdiMaterialGetPass(program, p, caps.data(), buffer.data(), nullptr, &last) || last) break;
        }
        u32 size = 0;
        DdiMaterialProgramGetChunk(program, GrChunkTag("DX9S"), nullptr, nullptr, nullptr, &size);
        HandleClose(m);
        // Handles are closed within the round, so 1500 rounds do not pile up. FromMemory kept two
        // textures and then the material, so the material is popped first and the two textures in
        // the loop.
        m_handles.pop_back();
        for (u32 i = 0; i < 2; ++i) {
            HandleClose(m_handles.back());
            m_handles.pop_back();
        }
    }
}

}  // namespace

namespace {

// The model gather marks the textures its device's technique level needs: 3 on a fresh device,
// else the current profile's setting 9.
TEST_F(GrMaterialTest, TheModelGatherMarksTheTexturesOfItsLevel) {
    const HGrDevice device = Create();
    const u32 deviceId = GrDeviceGetId(device);
    GrDeviceFlush(device);
    // The first round uses a fresh device as it is. The second sets level 1, and the check below
    // reads it after the profile has been selected and the device flushed.
    for (const u32 want : {3u, 1u}) {
        if (want != 3) {
            GrDeviceSetSetting(device, 0, GR_SETTING_TECHNIQUE, want);
            GrDeviceSelectProfile(device, 0);
            GrDeviceFlush(device);
        }
        const u32 level = GrDeviceGetTechniqueLevel(deviceId);
        ASSERT_EQ(level, want);
        Head h;
        h.textures = 2;
        h.levelMasks = {0x1, 0x1, 0x1, 0x1};
        // Only the current level's mask names the second texture and the other three name the
        // first, so a gather working with the wrong level would mark the wrong texture and fail
        // both checks.
        h.levelMasks[level] = 0x2;
        const HGrMaterial m = FromMemory(Amat().Chunk("GRMT", h.Bytes()).bytes, 2);
        const float vertices[15] = {};
        const u16 indices[3] = {0, 1, 2};
        HandleRecord* geoset = GrGeosetCreate(3, GR_FVF_FRAME, vertices, 3, indices, 0);
        const HGrModel model = Keep(GrModelCreate(1, &geoset));
        // The model goes on using the geoset, so it must hold a reference of its own; the test's
        // handle is not needed any more.
        HandleClose(geoset);
        GrModelSetPartMaterial(model, 0, m);
        // Bucket 2 is the sort order that the head's default code 1 converts to.
        EXPECT_EQ(GrModelGetPart(model, 0)->bucket, 2u);
        const std::vector<HandleObject*> set = GrMaterialGetTexturesForTest(GrMaterialFromHandle(m));
        GrTestAttachBoxView(1, &model);
        GrDeviceDrawModels(device, 1, &model, 0);
        EXPECT_FALSE(GrIdIsUsed(deviceId, GrTextureGetId(set[0]))) << want;
        EXPECT_TRUE(GrIdIsUsed(deviceId, GrTextureGetId(set[1]))) << want;
        GrDeviceFlush(device);
    }
}

}  // namespace

namespace {

// One-layer materials of every operation and combine pack into one pass of their own.
TEST_F(GrMaterialTest, OneLayerOfAnyOperationPacksIntoOnePass) {
    // Flag sets that obey the rules tested in BrokenStageFlagsAreAFailedCheck, with 0 for a plain
    // layer. 0x9, for example, is combine 0x1 with colour source 0x8.
    const u32 combines[] = {0, 0x12, 0x192, 0x9, 0x24, GR_STAGE_COMBINE7, GR_STAGE_COMBINE14 | 0x40};
    for (u32 op = 0; op <= 15; ++op)
        for (u32 flags : combines) {
            const HGrMaterial m = Layered({op}, {flags});
            const std::vector<Pass> passes = AllPasses(ProgramOf(m), 8);
            // A capacity of 8 must hold all the stages that one layer turns into, so no
            // combination may spill into a second pass.
            ASSERT_EQ(passes.size(), 1u) << op << " " << flags;
            EXPECT_TRUE(passes[0].ok);
            EXPECT_EQ(passes[0].records.back()[2], 24u);
            EXPECT_EQ(passes[0].records[0][4], 0u) << op << " " << flags;  // the layer's texture first
        }
}


// Two plain layers of any operations: every layer is sampled once, in order, over the passes.
TEST_F(GrMaterialTest, TwoPlainLayersOfAnyOperationsSampleEachLayerOnce) {
    for (u32 a = 0; a <= 15; ++a)
        for (u32 b = 1; b <= 15; ++b) {
            const HGrMaterial m = Layered({a, b});
            std::vector<u32> sampled;
            for (const Pass& p : AllPasses(ProgramOf(m), 8)) {
                EXPECT_TRUE(p.ok) << a << " " << b;
                // Closing records, with 24 in word 2, and stages without a texture are skipped;
                // what remains is the order in which the layers are sampled across the passes.
                for (const Record& r : p.records)
                    if (r[2] != 24 && r[4] != NONE) sampled.push_back(r[4]);
            }
            EXPECT_EQ(sampled, (std::vector<u32>{0, 1})) << a << " " << b;
        }
}

}  // namespace
