// Model combining over hand-filled part records: batching by material and visibility, pooled
// names, parts left out for another skeleton or unsound contents, the rewritten bone groups, and
// emitters with a link location per shape.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlDecompCloth.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelInstance.h"
#include "Engine/Model/tests/support/MdlAnimFixture.h"

namespace {

constexpr u32 FORMAT = 0x7;  // position, group word, normal
// A vertex is three position floats, the group word and three normal floats: 12 + 4 + 12 bytes.
// The group word is therefore read at byte 12 of a vertex, and the next vertex starts 28 bytes on.
constexpr u32 STRIDE = 28;
// SetUp gives both values to the base and TestPart starts with them, so a part fits the base
// unless a test changes one. Their size means nothing here; they only have to be equal.
constexpr u32 SIG_MODEL = 0x1234, SIG_VIS = 0x77;

// With its defaults a mesh is one triangle of three vertices, each in group 0, which holds bone 1.
// The length of vertexGroups sets the vertex count, so a test that wants six vertices lists six
// group words.
struct TestMesh {
    u32 material = 0;
    u32 format = FORMAT;
    std::vector<u32> vertexGroups = {0, 0, 0};  // group word of each vertex
    std::vector<std::vector<u32>> groups = {{1}};
    std::vector<u16> indices = {0, 1, 2};
    // Each entry is a vertex followed by a key of two words. Vertices of different parts that
    // carry the same two words, such as {2, 7, 7} and {0, 7, 7}, are taken as copies of one seam
    // vertex.
    std::vector<std::array<u32, 3>> seams;  // vertex, seam key
    float z = 0;                            // of every position
};

// Describes a part before it is turned into a record. The defaults give one texture, one part
// record and one mesh with no visibility list, so a test states just what differs. The length of
// stageTexture decides how many part records there are; the other stage lists may be shorter.
struct TestPart {
    u32 sigModel = SIG_MODEL, sigVis = SIG_VIS;
    u32 fileFlags = 0;
    std::vector<std::u16string> textures = {u"skin.dds"};
    std::vector<u32> stageTexture = {0};  // one part record of one stage each
    std::vector<u32> stageBlit = {};      // default 31: no slot
    std::vector<u32> stageAnim = {};      // texture animation ids, default 0
    std::vector<u32> stageFlags = {};
    std::vector<TestMesh> meshes = {TestMesh{}};
    std::vector<std::vector<std::pair<u32, u32>>> actions;  // (kind, index) per list
};

// Appends to a vector that may move its storage, so callers remember byte offsets while they write
// and turn them into pointers once the block has stopped growing.
void Put32(std::vector<u8>* b, u32 v) {
    u8 w[4];
    LeWrite32(w, v);
    b->insert(b->end(), w, w + 4);
}

// Stores the names one after another, each ended by a zero. The table must be empty on entry:
// count is set rather than added to, and growing chars would leave earlier name pointers behind.
void FillNames(ModelNameTable* t, const std::vector<std::u16string>& names) {
    std::vector<size_t> at;
    for (const std::u16string& n : names) {
        at.push_back(t->chars.size());
        t->chars.insert(t->chars.end(), n.begin(), n.end());
        t->chars.push_back(0);
    }
    t->count = u32(names.size());
    // The pointers are taken in a second pass because each insert above may move chars. A pointer
    // taken inside the first loop could be stale by the next name.
    for (size_t a : at) t->names.push_back(t->chars.data() + a);
}

class MdlCombineTest : public MdlAnimFixture {
protected:
    void SetUp() override {
        MdlAnimFixture::SetUp();
        m_base = ModelAnimCreate(u"base");
        Keep(m_base);
        m_base->modelSignature = SIG_MODEL;
        m_base->visSignature = SIG_VIS;
        Fresh();
    }
    // A new output and the base skeleton again: the combine prunes the base's bones.
    void Fresh() {
        // Eight roots: each bone closes the one before it.
        m_base->bones.assign(8, ModelBone{{0, 0, 0}, 1, nullptr});
        // The assign gave every bone the word 1, which closes one open bone before it. Nothing is
        // open before the first bone, so its word has to be 0.
        m_base->bones[0].flags = 0;
        // The earlier output stays referenced in m_records until TearDown, so Fresh can run once
        // per case. It renews just the bones and the output: link locations, deformers and sources
        // set on m_base stay, and a test that changes them per case resets them itself.
        m_out = ModelDataCreate(u"out");
        Keep(m_out);
    }
    // The records go before the fixture's own teardown, each release matching one Keep.
    void TearDown() override {
        for (CModelFileRecord* r : m_records) ModelRecordRelease(r, 1);
        MdlAnimFixture::TearDown();
    }
    // Adds a reference of the test's own, so the pointer stays good through the asserts after a
    // combine, even when one of them leaves the test early.
    void Keep(CModelFileRecord* r) {
        ModelRecordAddRef(r);
        m_records.push_back(r);
    }
    // Fills d (a new record when null) with the part.
    CModelData* Part(const TestPart& t, CModelData* d = nullptr) {
        // A caller that passes its own record, as the rebuild test does with records from the file
        // cache, also keeps it itself. Such a record must still be empty, because everything below
        // appends to it.
        if (!d) {
            d = ModelDataCreate(u"part");
            Keep(d);
        }
        d->signature[0] = t.sigModel;
        d->signature[1] = t.sigVis;
        d->modelFlags = t.fileFlags;
        FillNames(&d->textureNames, t.textures);
        for (size_t i = 0; i < t.stageTexture.size(); ++i) {
            ModelPart p{};
            p.stageCount = 1;
            d->parts.push_back(p);
            // Every stage column gets an entry, also those no test sets, so that the columns stay
            // equally long and one index addresses the same stage in each. The four columns below
            // then overwrite the entry just added.
            for (std::vector<u32>& c : d->stages) c.push_back(0);
            d->stages[MODEL_STAGE_TEXTURE].back() = t.stageTexture[i];
            d->stages[MODEL_STAGE_BLIT].back() = i < t.stageBlit.size() ? t.stageBlit[i] : 31;
            d->stages[MODEL_STAGE_ANIM_ID].back() = i < t.stageAnim.size() ? t.stageAnim[i] : 0;
            d->stages[MODEL_STAGE_FLAGS].back() = i < t.stageFlags.size() ? t.stageFlags[i] : 0;
        }
        d->stageCount = u32(d->stages[0].size());
        std::vector<size_t> at;
        for (const TestMesh& m : t.meshes) {
            at.push_back(d->meshes.bytes.size());
            std::vector<u8>& b = d->meshes.bytes;
            u32 bones = 0;
            for (const auto& g : m.groups) bones += u32(g.size());
            // Written as one little-endian word, a material below 0x10000 fills the low half and
            // leaves the flag in the high half 0. Material 1 becomes the bytes 1, 0, 0, 0.
            Put32(&b, m.material);  // u16 material, u16 flag 0
            // The record head has three index counts in a row, and each gets the full count here.
            Put32(&b, u32(m.indices.size()));
            Put32(&b, u32(m.indices.size()));
            Put32(&b, u32(m.indices.size()));
            Put32(&b, u32(m.vertexGroups.size()));
            Put32(&b, m.format);
            Put32(&b, u32(m.groups.size()));
            Put32(&b, bones);
            Put32(&b, u32(m.seams.size()));
            // Packs two 16-bit indices in a word, the earlier one in the low half. The default {0,
            // 1, 2} gives 0x00010000 and 0x00000002, the second padded with a zero half.
            for (size_t i = 0; i < m.indices.size(); i += 2)
                Put32(&b, m.indices[i] | (i + 1 < m.indices.size() ? u32(m.indices[i + 1]) << 16 : 0));
            // Takes the padding half off again, since the vertices follow the last index directly.
            // Three indices take 6 bytes, not 8, and what comes after them may sit off a 4-byte
            // boundary.
            if (m.indices.size() % 2) b.resize(b.size() - 2);
            for (size_t v = 0; v < m.vertexGroups.size(); ++v) {
                // Gives each vertex a position that tells where it came from: x is its number, y
                // the mesh's place in the part counted from 1, z the mesh's own value. Vertex 1 of
                // the first default mesh lies at (1, 1, 0).
                const float pos[3] = {float(v), float(at.size()), m.z};
                for (float f : pos) Put32(&b, std::bit_cast<u32>(f));
                Put32(&b, m.vertexGroups[v]);
                for (int k = 0; k < 3; ++k) Put32(&b, std::bit_cast<u32>(k == 2 ? 1.0f : 0.0f));
            }
            // After the vertices come the sizes of all groups, then the bones of all groups in the
            // same order, then the seam entries. Groups {5}, {2, 1} are stored as 1, 2, 5, 2, 1,
            // so a group's bones are found by adding up the sizes before it.
            for (const auto& g : m.groups) Put32(&b, u32(g.size()));
            for (const auto& g : m.groups)
                for (u32 bone : g) Put32(&b, bone);
            for (const auto& e : m.seams)
                for (u32 w : e) Put32(&b, w);
        }
        d->meshes.count = u32(at.size());
        // Safe to point into bytes from here on, because the last mesh has been written and the
        // vector no longer grows.
        for (size_t a : at) d->meshes.records.push_back(d->meshes.bytes.data() + a);
        std::vector<size_t> lists;
        for (const auto& list : t.actions) {
            lists.push_back(d->actionLists.bytes.size());
            Put32(&d->actionLists.bytes, u32(list.size()));
            for (auto [kind, index] : list) {
                Put32(&d->actionLists.bytes, kind);
                Put32(&d->actionLists.bytes, index);
            }
        }
        d->actionLists.count = u32(lists.size());
        for (size_t a : lists) d->actionLists.records.push_back(d->actionLists.bytes.data() + a);
        return d;
    }
    // Fills the masks with 0xDEAD first, so an entry the combine never writes cannot pass for the
    // 0 of a part left out. For a part that went in, the tests expect its file flags back.
    std::vector<u32> Combine(const std::vector<CModelData*>& parts, const HGrTexture* slots = nullptr) {
        std::vector<u32> masks(parts.size(), 0xDEAD);
        ModelCombineData(m_out, u32(parts.size()), parts.data(), m_base, slots, masks.data());
        return masks;
    }
    u32 MeshWord(u32 mesh, u32 offset) const { return LeRead32(m_out->meshes.records[mesh] + offset); }

    CModelAnim* m_base = nullptr;
    CModelData* m_out = nullptr;
    std::vector<CModelFileRecord*> m_records;
};

// Each case combines a default part with a second one that differs in at most one respect. Merging
// needs both the same material and the same visibility: the middle case shares the texture, yet
// stays apart because a list names the second mesh.
TEST_F(MdlCombineTest, MeshesShareABatchByMaterialAndVisibility) {
    struct Case {
        const char* what;
        std::vector<std::pair<u32, u32>> secondList;  // actions naming the second part's mesh
        std::u16string secondTexture;
        u32 meshes;
    };
    const Case cases[] = {
        {"same material, always shown", {}, u"skin.dds", 1},
        {"same material, other visibility", {{MDL_ACTION_PART, 0}}, u"skin.dds", 2},
        {"other texture", {}, u"cloth.dds", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        TestPart a, b;
        b.textures = {c.secondTexture};
        // Without an action the part must have no list at all. Assigning the empty vector would
        // give it one list of zero actions, which is a different input.
        if (!c.secondList.empty()) b.actions = {c.secondList};
        Combine({Part(a), Part(b)});
        ASSERT_EQ(m_out->meshes.count, c.meshes);
        EXPECT_EQ(m_out->parts.size(), c.meshes);
        if (c.meshes == 1) {
            EXPECT_EQ(MeshWord(0, MDL_MESH_OFF_VERTICES), 6u);
            EXPECT_EQ(MeshWord(0, MDL_MESH_OFF_INDICES0), 6u);
            // The second mesh's indices move past the first's vertices.
            EXPECT_EQ(LeRead16(m_out->meshes.records[0] + MDL_MESH_HEAD_BYTES + 2 * 3), 3u);
        }
    }
}

// The matching part stands between the two misfits, so the test also shows that a misfit neither
// stops the combine nor shifts the masks: they stay in the order of the input, 0, 0x40, 0. The
// misfits are reported to the trace sink and leave the log empty.
TEST_F(MdlCombineTest, PartForAnotherSkeletonIsLeftOutWithATraceOnly) {
    // The sink lambda captures nothing and can reach the vector only because it is static. Being
    // static it outlives one run of the test, hence the clear.
    static std::vector<std::string> traces;
    traces.clear();
    DebugTraceSetSink([](const char* t) { traces.push_back(t); });
    LogCapture log;
    TestPart good, skeleton, vis;
    good.fileFlags = 0x40;
    skeleton.sigModel = 1;
    vis.sigVis = 2;
    const std::vector<u32> masks = Combine({Part(skeleton), Part(good), Part(vis)});
    // Taken down before the checks, since a failing ASSERT returns from the test at once and would
    // leave the sink in place for the tests that follow.
    DebugTraceSetSink(nullptr);
    EXPECT_EQ(masks, (std::vector<u32>{0, 0x40, 0}));
    EXPECT_EQ(m_out->meshes.count, 1u);
    EXPECT_EQ(m_out->modelFlags, 0x40u);
    EXPECT_EQ(m_out->signature[0], SIG_MODEL);
    EXPECT_EQ(m_out->signature[1], SIG_VIS);
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0], "Unmatched skeletons for 'part' and 'base'");
    EXPECT_EQ(traces[1], "Unmatched visability for 'part' and 'base'");
    EXPECT_EQ(log.All(), u"");
}

// The second part calls hair.dds texture 0, while the pool already has it as 1. Its stage must be
// renumbered before batches are compared; otherwise it would match skin.dds. Three meshes go in
// and two come out.
TEST_F(MdlCombineTest, EachTextureNameIsPooledOnce) {
    TestPart a, b;
    a.textures = {u"skin.dds", u"hair.dds"};
    a.stageTexture = {0, 1};
    a.meshes = {TestMesh{}, TestMesh{}};
    a.meshes[1].material = 1;
    b.textures = {u"hair.dds"};
    Combine({Part(a), Part(b)});
    ASSERT_EQ(m_out->textureNames.count, 2u);
    EXPECT_EQ(std::u16string(m_out->textureNames.names[0]), u"skin.dds");
    EXPECT_EQ(std::u16string(m_out->textureNames.names[1]), u"hair.dds");
    // The second part's hair mesh joins the first part's.
    EXPECT_EQ(m_out->meshes.count, 2u);
    EXPECT_EQ(m_out->stages[MODEL_STAGE_TEXTURE], (std::vector<u32>{0, 1}));
}

// Material 0 blits to slot 2, which is filled, and material 1 to slot 3, which is null. Both the
// mesh and the part record of material 1 must go, leaving a single stage whose slot number is
// still 2.
TEST_F(MdlCombineTest, CompositeLeavesOutMaterialsOfEmptySlots) {
    m_out->flags |= MODEL_DATA_FLAG_COMPOSITE;
    TestPart a;
    a.textures = {u"body.dds", u"face.dds"};
    a.stageTexture = {0, 1};
    a.stageBlit = {2, 3};
    a.meshes = {TestMesh{}, TestMesh{}};
    a.meshes[1].material = 1;
    HGrTexture slots[6] = {};
    // The number 1 is no real texture. It just makes the slot non-null, which is what sets it
    // apart from slot 3 here.
    slots[2] = reinterpret_cast<HGrTexture>(uintptr_t{1});
    Combine({Part(a)}, slots);
    ASSERT_EQ(m_out->meshes.count, 1u);
    ASSERT_EQ(m_out->parts.size(), 1u);
    EXPECT_EQ(m_out->stages[MODEL_STAGE_BLIT], (std::vector<u32>{2}));
}

// The parts list the same two bones in different order, {2, 1} and {1, 2}. A group is compared as
// a sorted set, so both become one group, and the vertices of the second part, in group 0 there,
// move to group 1.
TEST_F(MdlCombineTest, BoneGroupsAreSharedAndNumberedInUse) {
    TestPart a, b;
    a.meshes[0].groups = {{5}, {2, 1}};
    a.meshes[0].vertexGroups = {1, 1, 0};
    b.meshes[0].groups = {{1, 2}};
    b.meshes[0].vertexGroups = {0, 0, 0};
    Combine({Part(a), Part(b)});
    ASSERT_EQ(m_out->meshes.count, 1u);
    // Two groups remain out of three, {5} and {1, 2}, which hold 1 + 2 = 3 bones.
    EXPECT_EQ(MeshWord(0, MDL_MESH_OFF_GROUPS), 2u);
    EXPECT_EQ(MeshWord(0, MDL_MESH_OFF_BONES), 3u);
    const u8* vertices = m_out->meshes.records[0] + MDL_MESH_HEAD_BYTES + 2 * 6;
    std::vector<u32> words;
    for (u32 v = 0; v < 6; ++v) words.push_back(LeRead32(vertices + v * STRIDE + 12));
    // {5} was found first, {1, 2} second: the numbers follow the group list.
    EXPECT_EQ(words, (std::vector<u32>{1, 1, 0, 1, 1, 1}));
    // The table starts after six vertices of 28 bytes. Its first two words are the group sizes, so
    // the bones begin at byte 8: one for {5}, then two for {1, 2}.
    const u8* groups = vertices + 6 * STRIDE;
    EXPECT_EQ(LeRead32(groups), 1u);
    EXPECT_EQ(LeRead32(groups + 4), 2u);
    // Bones 1, 2 and 5 alone are kept: their skinning indices are 0, 1 and 2.
    EXPECT_EQ(LeRead32(groups + 8), 2u);
    EXPECT_EQ(LeRead32(groups + 12), 0u);
    EXPECT_EQ(LeRead32(groups + 16), 1u);
    // The base skeleton itself shrinks from eight bones to three. All eight are roots, so no
    // parent has to be kept for the sake of a child.
    EXPECT_EQ(m_base->bones.size(), 3u);
    EXPECT_EQ(m_out->boneCount, 3u);
}

// The stored bone word already holds the walk's packing (low byte: open ancestors to close before
// the bone); the parents come from it and the kept bones are packed the same way again.
TEST_F(MdlCombineTest, UnusedBonesGoAndTheRestArePackedAgain) {
    // Both cases use the same six bones and the same two meshes, on bones 2 and 4. They differ in
    // whether bone 3, which no mesh uses, has a reason to stay. Bone 0 stays in both as the parent
    // of bone 2, and its 0x10000000 marks a kept bone without a skinning index.
    struct Case {
        const char* what;
        bool composite;
        std::vector<float> pivots;  // the kept bones' input numbers
        std::vector<u32> words;
        u32 links;
        std::vector<u32> targets;  // the deformer's after the combine
    };
    const Case cases[] = {
        {"link location kept", false, {0, 2, 3, 4}, {0x10000000, 0, 0x10000100, 0x40000003}, 1, {2, 0, 0, 4, 0}},
        // A composite keeps none of the base's link locations, so their carriers can go too.
        {"composite", true, {0, 2, 4}, {0x10000000, 0, 0x40000002}, 0, {2, 0, 0, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        if (c.composite) m_out->flags |= MODEL_DATA_FLAG_COMPOSITE;
        // 0 root; 1 under 0 (unused); 2 under 0; 3 under 2 carrying a link location; 4 a root
        // with a top flag; 5 under 4 (unused).
        const u32 words[6] = {0, 0, 1, 0x100, 0x40000003, 0};
        // Read as a walk, bone 2 closes bone 1 and lands under bone 0, and bone 4 closes 3, 2 and
        // 0 and becomes a root. Without bone 3 it has two to close, so its word drops from
        // 0x40000003 to 0x40000002 while the top flag stays.
        m_base->bones.clear();
        // The input number goes into pivot x, which is how the kept bones are recognised after
        // they have been renumbered.
        for (u32 j = 0; j < 6; ++j) m_base->bones.push_back(ModelBone{{float(j), 0, 0}, words[j], nullptr});
        m_base->linkLocationCount = 1;
        m_base->linkLocations.assign(MDL_LINK_LOCATION_BYTES, 0);
        // A mark in the record's first word, to show that the location was carried over and not
        // rebuilt as zeros.
        LeWrite32(m_base->linkLocations.data(), 0xAB);
        m_base->deformers = {};
        // Four head words, the last being the number of targets, then five targets counted from 1:
        // bones 2, 1, 5 and 4, and one past the skeleton. With bones 0, 2, 3 and 4 kept, bone 2
        // becomes entry 2 and bone 4 entry 4. The removed bones and the 99 become 0, which names
        // no bone.
        for (u32 w : {0u, 7u, 0u, 5u, 3u, 2u, 6u, 5u, 99u}) Put32(&m_base->deformers.bytes, w);
        m_base->deformers.count = 1;
        m_base->deformers.records = {m_base->deformers.bytes.data()};
        TestPart a, b;
        a.meshes[0].groups = {{2}};
        b.meshes[0].groups = {{4}};
        Combine({Part(a), Part(b)});
        std::vector<float> pivots;
        std::vector<u32> kept;
        for (const ModelBone& bone : m_base->bones) {
            pivots.push_back(bone.pivot[0]);
            kept.push_back(bone.flags);
        }
        EXPECT_EQ(pivots, c.pivots);
        EXPECT_EQ(kept, c.words);
        ASSERT_EQ(m_base->linkLocationCount, c.links);
        EXPECT_EQ(m_base->linkLocations.size(), c.links * MDL_LINK_LOCATION_BYTES);
        if (c.links) {
            EXPECT_EQ(LeRead32(m_base->linkLocations.data()), 0xABu);
        }
        // Only skinned bones take skinning indices: bone 2 is 0, bone 4 is 1.
        ASSERT_EQ(m_out->meshes.count, 1u);
        // One mesh holds both triangles: six indices, then six vertices, then two group sizes. The
        // bones of the two groups are thus at bytes 8 and 12.
        const u8* groups = m_out->meshes.records[0] + MDL_MESH_HEAD_BYTES + 2 * 6 + 6 * STRIDE;
        EXPECT_EQ(LeRead32(groups + 8), 0u);
        EXPECT_EQ(LeRead32(groups + 12), 1u);
        EXPECT_EQ(m_out->boneCount, 2u);
        std::vector<u32> targets;
        // The targets start at byte 16, behind the four head words. The record keeps its length of
        // five, also where an entry no longer names a bone.
        for (u32 k = 0; k < 5; ++k) targets.push_back(LeRead32(m_base->deformers.records[0] + 16 + 4 * k));
        EXPECT_EQ(targets, c.targets);
    }
}

// An animation source must keep the same bones as the base, or its entries would drive the wrong
// ones. With bones 3 and 5 in use, the clone goes from eight bones to two, recognised by their
// pivots 13 and 15.
TEST_F(MdlCombineTest, AnimationSourcesLoseTheSameBones) {
    CModelAnim* source = ModelAnimCreate(u"source");
    Keep(source);
    for (u32 j = 0; j < 8; ++j) source->bones.push_back(ModelBone{{float(10 + j), 0, 0}, j ? 1u : 0u, nullptr});
    source->bones[5].flags |= 0x80000000;
    // The base gets a clone because the combine cuts the source it is given. The check at the end
    // that the original still has eight bones shows that the two do not share the bone list.
    CModelAnim* clone = ModelAnimClone(source);
    Keep(clone);
    m_base->sources = {clone};
    TestPart a;
    a.meshes[0].groups = {{5}, {3}};
    a.meshes[0].vertexGroups = {0, 1, 1};
    Combine({Part(a)});
    // The list was given a bare pointer with no reference of its own. It is emptied before the
    // first ASSERT can return, so the base does not carry the clone into TearDown.
    m_base->sources.clear();
    ASSERT_EQ(clone->bones.size(), 2u);
    EXPECT_EQ(clone->bones[0].pivot[0], 13.0f);
    EXPECT_EQ(clone->bones[1].pivot[0], 15.0f);
    // The base's packing with the source's own top bits.
    EXPECT_EQ(clone->bones[0].flags, 0u);
    EXPECT_EQ(clone->bones[1].flags, 0x80000001u);
    EXPECT_EQ(source->bones.size(), 8u);
}

// In a chain the last bone needs every bone above it, so a mesh on that bone alone keeps the whole
// skeleton. 255 bones pass and 300 do not. When refused, the base must keep its old bone count:
// the check has to come before anything is pruned.
TEST_F(MdlCombineTest, SkeletonThatCannotBeKeptLeavesTheOutputEmpty) {
    struct Case {
        const char* what;
        u32 bones;        // a chain: every bone under the one before
        u32 sourceBones;  // 0: no source
        const char16_t* line;
    };
    const Case cases[] = {
        {"256 bones kept", 300, 0, u"more than 255 bones"},
        {"255 bones kept", 255, 0, nullptr},
        {"source of another skeleton", 8, 7, u"another skeleton"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        m_base->bones.assign(c.bones, ModelBone{{0, 0, 0}, 0, nullptr});
        CModelAnim* clone = nullptr;
        if (c.sourceBones) {
            CModelAnim* source = ModelAnimCreate(u"source");
            Keep(source);
            // Seven bones against the base's eight: removing bones by the base's numbers would not
            // fit this source, so the combine refuses as a whole.
            source->bones.assign(c.sourceBones, ModelBone{{0, 0, 0}, 0, nullptr});
            clone = ModelAnimClone(source);
            Keep(clone);
            m_base->sources = {clone};
        }
        LogCapture log;
        TestPart a;
        a.meshes[0].groups = {{c.bones - 1}};
        Combine({Part(a)});
        m_base->sources.clear();
        if (c.line) {
            EXPECT_EQ(m_out->meshes.count, 0u);
            EXPECT_EQ(m_base->bones.size(), c.bones);
            EXPECT_NE(log.All().find(c.line), std::u16string::npos);
        } else {
            EXPECT_EQ(m_out->meshes.count, 1u);
            EXPECT_EQ(m_base->bones.size(), c.bones);
            EXPECT_EQ(m_base->bones.back().flags, 0u);
        }
    }
}

// Each case spoils one thing in an otherwise good part, mostly a number just past its range: bone
// 8 where the skeleton has 0 to 7, or index 3 where the mesh has three vertices. The spoiled part
// comes first, to show that the sound one after it still goes in.
TEST_F(MdlCombineTest, UnsoundPartIsLeftOutWithALine) {
    struct Case {
        const char* what;
        void (*spoil)(TestPart*);
        const char16_t* line;
    };
    const Case cases[] = {
        {"light in an action list", [](TestPart* p) { p->actions = {{{MDL_ACTION_LIGHT, 0}}}; }, u"unsupported visobject"},
        {"format without a group word", [](TestPart* p) { p->meshes[0].format = 0x3; }, u"vertex format"},
        {"format holding 0x8", [](TestPart* p) { p->meshes[0].format = 0xF; }, u"vertex format"},
        {"five bones in a group", [](TestPart* p) { p->meshes[0].groups = {{1, 2, 3, 4, 5}}; }, u"more than 4 bones"},
        {"bone past the skeleton", [](TestPart* p) { p->meshes[0].groups = {{8}}; }, u"outside the skeleton"},
        {"vertex group past the groups", [](TestPart* p) { p->meshes[0].vertexGroups = {0, 1, 0}; },
         u"vertex group outside"},
        {"index past the vertices", [](TestPart* p) { p->meshes[0].indices = {0, 1, 3}; }, u"index outside"},
        {"texture past the names", [](TestPart* p) { p->stageTexture = {4}; }, u"texture number outside"},
        {"material past the parts", [](TestPart* p) { p->meshes[0].material = 3; }, u"mesh material outside"},
        {"seam entry past the vertices", [](TestPart* p) { p->meshes[0].seams = {{3, 1, 1}}; }, u"seam entry outside"},
        {"texture animation without flag 0x800", [](TestPart* p) { p->stageAnim = {6}; }, u"flag 0x800"},
        {"seam entry named twice", [](TestPart* p) { p->meshes[0].seams = {{0, 1, 1}, {0, 2, 2}}; },
         u"seam entry named twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        LogCapture log;
        TestPart good, bad;
        good.fileFlags = 1;
        bad.fileFlags = 2;
        // Spoils the description before the record is built, so Part writes the bad value out in
        // full. File flag 2 on this part must not appear in the masks, which read 0 and 1.
        c.spoil(&bad);
        const std::vector<u32> masks = Combine({Part(bad), Part(good)});
        EXPECT_EQ(masks, (std::vector<u32>{0, 1}));
        EXPECT_EQ(m_out->meshes.count, 1u);
        const std::u16string all = log.All();
        EXPECT_NE(all.find(c.line), std::u16string::npos) << std::string(all.begin(), all.end());
    }
}

// Two parts meet at one seam vertex: its copies take one position and one group of both parts'
// bones, whether the parts share a mesh or not.
TEST_F(MdlCombineTest, SeamVertexCopiesShareAGroupOfBothBones) {
    // In the one-mesh case groups 0 and 1 are {1} and {2}, and the seam adds group 2, {1, 2}. The
    // sizes 1, 1, 2 are followed by the skinning indices 0, then 1, then 0, 1. With a mesh each,
    // the shared group is needed in both tables and is number 1 in each.
    struct Case {
        const char* what;
        std::u16string secondTexture;
        std::vector<std::vector<u32>> words;   // vertex group words per output mesh
        std::vector<std::vector<u32>> tables;  // group values, then skinning indices
    };
    const Case cases[] = {
        {"one mesh", u"skin.dds", {{0, 0, 2, 2, 1, 1}}, {{1, 1, 2, 0, 1, 0, 1}}},
        {"a mesh each", u"cloth.dds", {{0, 0, 1}, {1, 0, 0}}, {{1, 2, 0, 0, 1}, {1, 2, 1, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        TestPart a, b;
        a.meshes[0].groups = {{1}};
        a.meshes[0].seams = {{2, 7, 7}};
        b.meshes[0].groups = {{2}};
        b.meshes[0].seams = {{0, 7, 7}};
        // Lifts the second part away from the first, so that a copy moved onto the first part's
        // vertex shows: its z goes from 5 to 0.
        b.meshes[0].z = 5;
        b.textures = {c.secondTexture};
        Combine({Part(a), Part(b)});
        ASSERT_EQ(m_out->meshes.count, c.words.size());
        std::vector<std::vector<u32>> words, tables;
        for (u32 i = 0; i < m_out->meshes.count; ++i) {
            const u32 n = MeshWord(i, MDL_MESH_OFF_VERTICES), groups = MeshWord(i, MDL_MESH_OFF_GROUPS);
            const u8* v = m_out->meshes.records[i] + MDL_MESH_HEAD_BYTES + 2 * MeshWord(i, MDL_MESH_OFF_INDICES0);
            words.emplace_back();
            for (u32 k = 0; k < n; ++k) words.back().push_back(LeRead32(v + k * STRIDE + 12));
            tables.emplace_back();
            for (u32 k = 0; k < groups + MeshWord(i, MDL_MESH_OFF_BONES); ++k)
                tables.back().push_back(LeRead32(v + n * STRIDE + 4 * k));
        }
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(tables, c.tables);
        // The second part's copy (its vertex 0) takes the first part's position (2, 0, 0).
        const u8* second = m_out->meshes.records[c.words.size() - 1] + MDL_MESH_HEAD_BYTES +
                           2 * MeshWord(u32(c.words.size() - 1), MDL_MESH_OFF_INDICES0) +
                           (c.words.size() == 1 ? 3 * STRIDE : 0);
        // The pointer goes to the last output mesh and, where both parts share it, past the first
        // part's three vertices. In either case it stands on the second part's vertex 0.
        EXPECT_EQ(LeReadF32(second), 2.0f);
        EXPECT_EQ(LeReadF32(second + 8), 0.0f);
        EXPECT_EQ(LeReadF32(second + STRIDE + 8), 5.0f);  // its other vertices stay
    }
}

// The two copies bring bone 5 and bones 1 to 4 together, five bones where a group holds four. Bone
// 4 is met last and is dropped with a line in the log. Unlike a five-bone group in the input, this
// does not leave the part out.
TEST_F(MdlCombineTest, SeamVertexKeepsFourBones) {
    LogCapture log;
    TestPart a, b;
    a.meshes[0].groups = {{1}, {2}, {3}, {4}, {5}};
    // The sixth vertex is there just for the seam. It starts in the group of bone 5 like its
    // neighbour, so giving it a new group must not alter vertex 4.
    a.meshes[0].vertexGroups = {0, 1, 2, 3, 4, 4};
    a.meshes[0].seams = {{5, 9, 9}};
    b.meshes[0].groups = {{1, 2, 3, 4}};
    b.meshes[0].seams = {{0, 9, 9}};
    Combine({Part(a), Part(b)});
    EXPECT_NE(log.All().find(u"too many seam groups for combine"), std::u16string::npos);
    ASSERT_EQ(m_out->meshes.count, 1u);
    const u32 n = MeshWord(0, MDL_MESH_OFF_VERTICES), groups = MeshWord(0, MDL_MESH_OFF_GROUPS);
    const u8* v = m_out->meshes.records[0] + MDL_MESH_HEAD_BYTES + 2 * MeshWord(0, MDL_MESH_OFF_INDICES0);
    // Both copies sit in the last group: bones 5, 1, 2 and 3 (the first four met), sorted.
    EXPECT_EQ(LeRead32(v + 5 * STRIDE + 12), groups - 1);
    EXPECT_EQ(LeRead32(v + 6 * STRIDE + 12), groups - 1);
    const u8* table = v + n * STRIDE;
    EXPECT_EQ(LeRead32(table + 4 * (groups - 1)), 4u);
    std::vector<u32> last;
    // The last group has four bones, so they are the last four words of the bone table. Bones 1,
    // 2, 3 and 5 have the skinning indices 0, 1, 2 and 4, as bone 4 is still used by other
    // vertices and keeps index 3.
    for (u32 k = MeshWord(0, MDL_MESH_OFF_BONES) - 4; k < MeshWord(0, MDL_MESH_OFF_BONES); ++k)
        last.push_back(LeRead32(table + 4 * (groups + k)));
    EXPECT_EQ(last, (std::vector<u32>{0, 1, 2, 4}));
}

TEST_F(MdlCombineTest, TextureAnimationsNoStageNamesAreDropped) {
    // Of these four ids, stages name 6 and 7. Id 5 goes because nothing refers to it and id 0 goes
    // too; the rest keep their order.
    for (u32 id : {5u, 6u, 0u, 7u}) m_base->textureAnims.push_back(ModelTextureAnim{{0, 0, 0}, 0, id, nullptr});
    TestPart a, b;
    a.stageAnim = {6};
    a.stageFlags = {0x800};
    // Another texture keeps the two meshes in separate batches, so that both stages, and with them
    // both animation ids, reach the output.
    b.textures = {u"other.dds"};
    b.stageAnim = {7};
    b.stageFlags = {0x801};
    Combine({Part(a), Part(b)});
    ASSERT_EQ(m_out->meshes.count, 2u);
    std::vector<u32> kept;
    for (const ModelTextureAnim& t : m_base->textureAnims) kept.push_back(t.id);
    EXPECT_EQ(kept, (std::vector<u32>{6, 7}));
}

// One effect part (material file, one stage, one constant, one value) after the part records.
void AddEffect(CModelData* d, const std::u16string& material, u32 texture) {
    // The texture argument is the part's own number for the name, not a pooled one. The two parts
    // of the test call the same fx.dds 1 and 0.
    FillNames(&d->materialNames, {material});
    ModelEffectPart e{};
    e.stageCount = 1;
    e.endConstant = 1;
    e.valueCount = 1;
    d->effectParts.push_back(e);
    d->effectStages.push_back(ModelEffectStage{0, texture, 6});
    // The characters must be in place before the constant below takes a pointer to them.
    d->constantNames = {'g', 'l', 'o', 'w', 0};
    d->constants.push_back(ModelShaderConstant{0, 0, 0, 3, d->constantNames.data()});
    d->effectValues.push_back(ModelEffectValue{0, 0, 9});
}

// Material numbers run on from the part records into the effect parts. The first part has one part
// record, so its material 1 is the effect; the second has none, so its material 0 is the effect
// already. Equal material file names merge the two meshes into one of six vertices.
TEST_F(MdlCombineTest, EffectPartMeshesMergeByMaterialFile) {
    struct Case {
        const char* what;
        std::u16string secondMaterial;
        u32 effects;
    };
    const Case cases[] = {{"same material file", u"fx.amet", 1}, {"other material file", u"other.amet", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        TestPart a, b;
        a.textures = {u"skin.dds", u"fx.dds"};
        a.meshes = {TestMesh{}, TestMesh{}};
        a.meshes[1].material = 1;  // past the one part record: the effect part
        b.textures = {u"fx.dds"};
        b.stageTexture = {};
        CModelData* pa = Part(a);
        CModelData* pb = Part(b);
        AddEffect(pa, u"fx.amet", 1);
        AddEffect(pb, c.secondMaterial, 0);
        const std::vector<u32> masks = Combine({pa, pb});
        // Neither part sets a file flag, so 0 does not mean left out here. That both went in is
        // shown by the counts below.
        EXPECT_EQ(masks, (std::vector<u32>{0, 0}));
        ASSERT_EQ(m_out->meshes.count, 1 + c.effects);
        ASSERT_EQ(m_out->parts.size(), 1u);
        ASSERT_EQ(m_out->effectParts.size(), c.effects);
        EXPECT_EQ(m_out->materialNames.count, c.effects);
        EXPECT_EQ(std::u16string(m_out->materialNames.names[0]), u"fx.amet");
        EXPECT_EQ(LeRead16(m_out->meshes.records[1] + MDL_MESH_OFF_MATERIAL), 1u);
        EXPECT_EQ(MeshWord(1, MDL_MESH_OFF_VERTICES), c.effects == 1 ? 6u : 3u);
        ASSERT_EQ(m_out->textureNames.count, 2u);
        ASSERT_EQ(m_out->effectStages.size(), c.effects);
        for (u32 i = 0; i < c.effects; ++i) {
            EXPECT_EQ(m_out->effectParts[i].materialName, i);
            // Each effect owns the constants from firstConstant up to but not including
            // endConstant. The second effect came in as 0 to 1 and must move to 1 to 2 behind the
            // first one's.
            EXPECT_EQ(m_out->effectParts[i].firstConstant, i);
            EXPECT_EQ(m_out->effectParts[i].endConstant, i + 1);
            EXPECT_EQ(m_out->effectStages[i].texture, 1u);  // "fx.dds", pooled once
            EXPECT_STREQ(m_out->constants[i].name, "glow");
            EXPECT_EQ(m_out->effectValues[i].animId, 9u);
        }
        // The names live in the output, not in the parts.
        EXPECT_EQ(m_out->constants[0].name, m_out->constantNames.data());
    }
}

// Cloth records of one locked, unsimulated vertex: one section of two transforms, one value.
void AddCloths(CModelData* d, const std::vector<std::array<u32, 4>>& cloths) {  // material, 2 transforms, value
    std::vector<size_t> at;
    for (const auto& c : cloths) {
        at.push_back(d->cloths.bytes.size());
        // Each record is built in a vector of its own, so the offsets count from its start and not
        // from wherever it lands in the block.
        std::vector<u8> r(MDL_CLOTH_HEAD_BYTES, 0);
        LeWrite32(r.data() + MDL_CLOTH_OFF_N0, 1);
        LeWrite32(r.data() + MDL_CLOTH_OFF_N1, 2);
        LeWrite32(r.data() + MDL_CLOTH_OFF_MATERIAL, c[0]);
        r[MDL_CLOTH_OFF_FLAGS] = MDL_CLOTH_FLAG_UNSIMULATED;
        LeWrite16(r.data() + MDL_CLOTH_OFF_VERTICES, 1);
        LeWrite32(r.data() + MDL_CLOTH_OFF_LOCKED, 1);
        // The words behind the head are the section's transform count 2, its two transforms and
        // the value, followed by three zeros for the position.
        for (u32 w : {2u, c[1], c[2], c[3], 0u, 0u, 0u}) Put32(&r, w);  // then one position
        d->cloths.bytes.insert(d->cloths.bytes.end(), r.begin(), r.end());
    }
    d->cloths.count = u32(at.size());
    for (size_t a : at) d->cloths.records.push_back(d->cloths.bytes.data() + a);
}

TEST_F(MdlCombineTest, ClothsJoinTheBatchOfTheirMaterial) {
    TestPart a;
    a.textures = {u"skin.dds", u"cloth.dds"};
    a.stageTexture = {0, 1};
    a.meshes[0].groups = {{1}};
    a.actions = {{{MDL_ACTION_PART, 0}, {MDL_ACTION_CLOTH, 0}}};
    CModelData* p = Part(a);
    AddCloths(p, {{0, 3, 5, 3}, {1, 5, 1, 6}});
    Combine({p});
    // Two batches for one mesh: the first cloth shares the mesh's material and list, while the
    // second needs a batch of its own that holds no mesh.
    ASSERT_EQ(m_out->parts.size(), 2u);
    ASSERT_EQ(m_out->meshes.count, 1u);
    ASSERT_EQ(m_out->cloths.count, 2u);
    // Bones 1, 3, 5 and 6 are skinned: 0, 1, 2 and 3.
    const std::vector<std::vector<u32>> words = {{0, 2, 1, 2, 1}, {1, 2, 2, 0, 3}};
    // The transforms and the value are bone numbers and are renumbered like a mesh's bones. The
    // first cloth's 3, 5, 3 become 1, 2, 1 and the second's 5, 1, 6 become 2, 0, 3, while the
    // count 2 in front stays as it is.
    for (u32 c = 0; c < 2; ++c) {
        const u8* r = m_out->cloths.records[c];
        std::vector<u32> got = {LeRead32(r + MDL_CLOTH_OFF_MATERIAL)};
        for (u32 k = 0; k < 4; ++k) got.push_back(LeRead32(r + MDL_CLOTH_HEAD_BYTES + 4 * k));
        EXPECT_EQ(got, words[c]);
    }
    // The cloth shares the mesh's list; the other one is always shown.
    ASSERT_EQ(m_out->actionLists.count, 1u);
    const u8* l = m_out->actionLists.records[0];
    ASSERT_EQ(LeRead32(l), 2u);
    EXPECT_EQ(LeRead32(l + 4), u32{MDL_ACTION_PART});
    EXPECT_EQ(LeRead32(l + 12), u32{MDL_ACTION_CLOTH});
    EXPECT_EQ(LeRead32(l + 16), 0u);
}

// Emitters with their shapes (sort key and offset each) and typed records, laid out as the parse
// leaves them: shapes sorted by key with their owner and rank arrays.
struct TestShape {
    u8 key;
    std::array<float, 3> offset;
};
// The planes value says how many typed records the emitter takes from the part's common row. Two
// emitters with one each use records 0 and 1, so the part needs at least as many typed records as
// its emitters ask for together.
struct TestEmitter {
    u32 transform, material;
    std::vector<TestShape> shapes;
    u32 planes = 0;
};

// The block holds all emitters, then all shapes, then the typed records, then their type codes.
// Shapes are written emitter by emitter without a mark of their owner, so the count in each
// emitter is what divides them up. Meant to be called once per part, as shapeCount is added to.
void AddEmitters(CModelData* d, const std::vector<TestEmitter>& emitters, u32 typed) {
    std::vector<u8>& b = d->emitterBlock;
    for (const TestEmitter& e : emitters) {
        std::vector<u8> r(MDL_EMITTER_BYTES, 0);
        LeWrite32(r.data() + MDL_EMITTER_OFF_TRANSFORM, e.transform);
        LeWrite32(r.data() + MDL_EMITTER_OFF_MATERIAL, e.material);
        LeWriteF32(r.data() + MDL_EMITTER_OFF_CREATION + 32, 1.0f);  // a life the renderer takes
        LeWriteF32(r.data() + MDL_EMITTER_OFF_CREATION + 36, 1.0f);
        LeWrite32(r.data() + MDL_EMITTER_OFF_OPTIONAL_COUNT, e.planes);
        LeWrite32(r.data() + MDL_EMITTER_OFF_SHAPES, u32(e.shapes.size()));
        b.insert(b.end(), r.begin(), r.end());
        d->shapeCount += u32(e.shapes.size());
    }
    for (const TestEmitter& e : emitters)
        for (const TestShape& sh : e.shapes) {
            std::vector<u8> r(MDL_SHAPE_BYTES, 0);
            for (u32 k = 0; k < 3; ++k) LeWriteF32(r.data() + MDL_SHAPE_OFF_LINK_LOCATION + 4 * k, sh.offset[k]);
            r[MDL_SHAPE_OFF_SORT_KEY] = sh.key;
            b.insert(b.end(), r.begin(), r.end());
        }
    for (u32 i = 0; i < typed; ++i) {
        std::vector<u8> r(MDL_TYPED_BYTES, 0);
        // Numbers the records 1, 2 and so on, and the codes below 100, 101, so that a record that
        // ends up with the wrong emitter can be told.
        LeWriteF32(r.data(), float(i + 1));
        b.insert(b.end(), r.begin(), r.end());
    }
    for (u32 i = 0; i < typed; ++i) Put32(&b, 100 + i);
    d->emitterCount = u32(emitters.size());
    d->typedCount = typed;
    // Comes last, when the counts are set and the block no longer grows.
    MdlIndexEmitterBlock(d);
}

std::vector<float> Floats(const u8* p, u32 n) {
    std::vector<float> out;
    for (u32 i = 0; i < n; ++i) out.push_back(LeReadF32(p + 4 * i));
    return out;
}

// Emitter 0 (two shapes, on bone 5, shown by list 1) and emitter 1 (one shape, on the default
// transform) of another material; a mesh on bone 1; the base's one link location sits on bone 3.
TEST_F(MdlCombineTest, EmittersJoinTheirBatchAndTakeALinkLocationPerShape) {
    // The count in the bone word and linkLocationCount describe the same records and are set
    // together: one location, carried by bone 3.
    m_base->bones[3].flags |= 1u << MDL_BONE_LINK_SHIFT;
    m_base->linkLocationCount = 1;
    m_base->linkLocations.assign(MDL_LINK_LOCATION_BYTES, 0);
    LeWrite32(m_base->linkLocations.data(), 0xAB);
    TestPart a;
    a.textures = {u"skin.dds", u"spark.dds"};
    a.stageTexture = {0, 1};
    a.actions = {{{MDL_ACTION_EMITTER, 0}}};
    CModelData* p = Part(a);
    AddEmitters(p,
                {{5, 0, {{7, {1, 2, 3}}, {2, {4, 5, 6}}}, 1}, {MDL_TRANSFORM_DEFAULT, 1, {{4, {7, 8, 9}}}, 1}},
                2);
    Combine({p});

    // Bones 1 and 5 are skinned (0 and 1), bone 3 carries the base's location, and bone 5 its
    // emitter's two shapes.
    ASSERT_EQ(m_base->bones.size(), 3u);
    // Bone 3 became bone 1: 0x10000000 for a bone without a skinning index, 0x100 for its one
    // location, and 1 to close the bone before it. Bone 5 became bone 2 with two locations and the
    // same closing count, 0x201.
    EXPECT_EQ(m_base->bones[1].flags, 0x10000101u);
    EXPECT_EQ(m_base->bones[2].flags, 0x201u);
    EXPECT_EQ(m_out->boneCount, 2u);
    // The base's location, the shapes of emitter 0 in their sorted order, then the shape on no bone.
    ASSERT_EQ(m_base->linkLocationCount, 4u);
    const u8* links = m_base->linkLocations.data();
    EXPECT_EQ(LeRead32(links), 0xABu);
    // Emitter 0 was given its shapes with keys 7 and 2. The offsets of key 2 come first, so they
    // are not in the order they were listed.
    const std::vector<std::vector<float>> offsets = {{4, 5, 6}, {1, 2, 3}, {7, 8, 9}};
    for (u32 i = 1; i < 4; ++i) {
        EXPECT_EQ(LeRead32(links + i * MDL_LINK_LOCATION_BYTES), 0u);
        EXPECT_EQ(Floats(links + i * MDL_LINK_LOCATION_BYTES + 4, 3), offsets[i - 1]);
    }

    // Batches in creation order: emitter 0's (list 1), emitter 1's, then the mesh's.
    ASSERT_EQ(m_out->emitterCount, 2u);
    ASSERT_EQ(m_out->shapeCount, 3u);
    ASSERT_EQ(m_out->typedCount, 2u);
    ASSERT_EQ(m_out->parts.size(), 3u);
    ASSERT_EQ(m_out->meshes.count, 1u);
    EXPECT_EQ(LeRead16(m_out->meshes.records[0] + MDL_MESH_OFF_MATERIAL), 2u);
    std::vector<u32> words;
    for (u32 e = 0; e < 2; ++e)
        for (u32 off : {MDL_EMITTER_OFF_TRANSFORM, MDL_EMITTER_OFF_MATERIAL, MDL_EMITTER_OFF_SHAPES})
            words.push_back(LeRead32(m_out->emitters + e * MDL_EMITTER_BYTES + off));
    EXPECT_EQ(words, (std::vector<u32>{1, 0, 2, MDL_TRANSFORM_DEFAULT, 1, 1}));
    // Shapes sorted by key again, each naming its own location.
    std::vector<u32> shapes;
    for (u32 k = 0; k < 3; ++k) {
        const u8* sh = m_out->shapes + k * MDL_SHAPE_BYTES;
        // In a part this field holds the three floats of an offset; in the output its first word
        // is the number of a link location, and the offset has moved there. Key 4 names location 3
        // and belongs to emitter 1 as its shape 0.
        shapes.insert(shapes.end(), {sh[MDL_SHAPE_OFF_SORT_KEY], LeRead32(sh + MDL_SHAPE_OFF_LINK_LOCATION),
                                     m_out->shapeOwner[k], m_out->shapeRank[k]});
    }
    EXPECT_EQ(shapes, (std::vector<u32>{2, 1, 0, 0, 4, 3, 1, 0, 7, 2, 0, 1}));
    // Each emitter keeps its own typed record and type code.
    EXPECT_EQ(LeReadF32(m_out->typed), 1.0f);
    EXPECT_EQ(LeReadF32(m_out->typed + MDL_TYPED_BYTES), 2.0f);
    EXPECT_EQ(LeRead32(m_out->typeCodes + 4), 101u);
    // List 1 hides the locations of emitter 0's shapes, then the emitter.
    ASSERT_EQ(m_out->actionLists.count, 1u);
    const u8* l = m_out->actionLists.records[0];
    std::vector<u32> actions;
    // Each action is a pair of words behind the count, hence two reads per action. Location 3 is
    // missing from the list because its emitter is always shown.
    for (u32 i = 0; i < 2 * LeRead32(l); ++i) actions.push_back(LeRead32(l + 4 + 4 * i));
    EXPECT_EQ(actions, (std::vector<u32>{MDL_ACTION_LINK_LOCATION, 1, MDL_ACTION_LINK_LOCATION, 2,
                                         MDL_ACTION_EMITTER, 0}));
}

// Lightning and streaks are never combined: the part's other contents are, and the output has none.
TEST_F(MdlCombineTest, LightningAndStreaksOfAPartAreDropped) {
    // An empty log at the end shows the drop is silent, unlike unsound contents, which cost the
    // whole part and leave a line.
    LogCapture log;
    TestPart a;
    CModelData* p = Part(a);
    p->lightningCount = 1;
    p->lightning.assign(MDL_LIGHTNING_BYTES, 0);
    p->streakCount = 1;
    p->streakEmitterCount = 1;
    p->streaks.assign(MDL_STREAK_BYTES + MDL_STREAK_EMITTER_BYTES, 0);
    const std::vector<u32> masks = Combine({p});
    EXPECT_EQ(m_out->meshes.count, 1u);
    EXPECT_EQ(m_out->lightningCount, 0u);
    EXPECT_EQ(m_out->streakCount, 0u);
    EXPECT_EQ(m_out->streakEmitterCount, 0u);
    EXPECT_EQ(log.All(), u"");
}

// One bad emitter leaves out the part's mesh as well: the single mesh counted below is the good
// part's. Each case is sound but for one thing, so the line found in the log belongs to that
// check.
TEST_F(MdlCombineTest, PartWithUnsoundEmittersIsLeftOutWithALine) {
    struct Case {
        const char* what;
        std::vector<TestEmitter> emitters;
        u32 typed;
        void (*spoil)(CModelData*);
        const char16_t* line;
    };
    const TestShape shape{0, {0, 0, 0}};
    // One more than the 31 locations a bone may carry.
    const std::vector<TestShape> many(32, shape);
    const Case cases[] = {
        {"material past the parts", {{1, 3, {shape}}}, 0, nullptr, u"emitter material outside"},
        {"bone past the skeleton", {{8, 0, {shape}}}, 0, nullptr, u"bone outside the skeleton"},
        {"planes past the typed records", {{1, 0, {shape}, 2}}, 1, nullptr, u"typed records missing"},
        {"32 locations on one bone", {{1, 0, many}}, 0, nullptr, u"more than 31 link locations"},
        {"block cut short", {{1, 0, {shape}}}, 0, [](CModelData* d) { d->emitterBlock.resize(MDL_EMITTER_BYTES); },
         u"emitter block does not fit"},
        {"shape count off its owners", {{1, 0, {shape}}}, 0,
         [](CModelData* d) { LeWrite32(d->emitterBlock.data() + MDL_EMITTER_OFF_SHAPES, 2); }, u"shapes do not add up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        LogCapture log;
        TestPart good, bad;
        good.fileFlags = 1;
        CModelData* p = Part(bad);
        AddEmitters(p, c.emitters, c.typed);
        // Runs on the finished record, since these cases need a block that disagrees with counts
        // already set: a shape cut off the end, or an emitter claiming two shapes where one was
        // written.
        if (c.spoil) c.spoil(p);
        const std::vector<u32> masks = Combine({p, Part(good)});
        EXPECT_EQ(masks, (std::vector<u32>{0, 1}));
        EXPECT_EQ(m_out->meshes.count, 1u);
        EXPECT_EQ(m_out->emitterCount, 0u);
        const std::u16string all = log.All();
        EXPECT_NE(all.find(c.line), std::u16string::npos) << std::string(all.begin(), all.end());
    }
}

// The part lists its late material first. The output puts class 0 in front and numbers the
// materials anew, so the first mesh has material 0 again. The texture pool keeps the order in
// which names were met, which is why the stages read 1, 0.
TEST_F(MdlCombineTest, SortClassZeroComesFirst) {
    TestPart a;
    a.textures = {u"late.dds", u"early.dds"};
    a.stageTexture = {0, 1};
    a.meshes = {TestMesh{}, TestMesh{}};
    a.meshes[1].material = 1;
    CModelData* p = Part(a);
    // Set on the finished record because TestPart has no field for it.
    p->parts[0].sortOrder = 1;
    Combine({p});
    ASSERT_EQ(m_out->meshes.count, 2u);
    EXPECT_EQ(m_out->parts[0].sortOrder, 0u);
    EXPECT_EQ(m_out->stages[MODEL_STAGE_TEXTURE], (std::vector<u32>{1, 0}));
    EXPECT_EQ(LeRead16(m_out->meshes.records[0] + MDL_MESH_OFF_MATERIAL), 0u);
    EXPECT_EQ(LeRead16(m_out->meshes.records[1] + MDL_MESH_OFF_MATERIAL), 1u);
}

// The second part's mesh is number 0 in that part but 1 in the output, and its list has to say 1.
TEST_F(MdlCombineTest, VisibilityListsNameTheOutputMeshes) {
    TestPart a, b;
    b.textures = {u"other.dds"};
    // The empty list must keep its place, or the second list would answer to another number. The
    // action on a link location is dropped, which leaves one action of the two.
    b.actions = {{}, {{MDL_ACTION_LINK_LOCATION, 0}, {MDL_ACTION_PART, 0}}};
    Combine({Part(a), Part(b)});
    ASSERT_EQ(m_out->actionLists.count, 2u);
    EXPECT_EQ(LeRead32(m_out->actionLists.records[0]), 0u);
    const u8* l = m_out->actionLists.records[1];
    ASSERT_EQ(LeRead32(l), 1u);
    EXPECT_EQ(LeRead32(l + 4), u32{MDL_ACTION_PART});
    EXPECT_EQ(LeRead32(l + 8), 1u);
}

// Combines straight into the data and skeleton of an instance, then builds and poses it, which
// shows that the rewritten records are good enough for the code that reads them next. Slots and
// masks are both null here.
TEST_F(MdlCombineTest, CombinedModelBuildsAndPosesOnTheBaseSkeleton) {
    HModel h = Make({{1, 0, 100}}, {}, false);
    CModelInstance* inst = ModelFromHandle(h);
    inst->anim->modelSignature = SIG_MODEL;
    inst->anim->visSignature = SIG_VIS;
    // Static because the bones store its address, and the instance may outlive the test body.
    static const u8 noKeys[MDL_BONE_KEYS_HEAD_BYTES] = {};
    inst->anim->bones.assign(4, ModelBone{{0, 0, 0}, 0, noKeys});
    TestPart a, b;
    a.meshes[0].groups = {{3}};
    // The four bones are a chain, so bone 1 is used by no mesh but has to stay as the parent of
    // bone 2.
    b.meshes[0].groups = {{0, 2}};
    b.textures = {u"other.dds"};
    CModelData* parts[2] = {Part(a), Part(b)};
    ModelCombineData(inst->data, 2, parts, inst->anim, nullptr, nullptr);
    ModelBuild(inst);
    EXPECT_TRUE(inst->flags & MODEL_FLAG_CONTENT);
    ASSERT_EQ(inst->data->geosets[0].size(), 2u);
    EXPECT_NE(inst->data->geosets[0][0], nullptr);
    EXPECT_NE(inst->data->geosets[0][1], nullptr);
    ModelEvaluatePose(inst, 0.0f);
}

// Every combined shape sits on a location the skeleton walk reaches, so the pose frames them all.
TEST_F(MdlCombineTest, CombinedEmittersBuildAndPoseOnTheirLocations) {
    HModel h = Make({{1, 0, 100}}, {}, false);
    CModelInstance* inst = ModelFromHandle(h);
    inst->anim->modelSignature = SIG_MODEL;
    inst->anim->visSignature = SIG_VIS;
    static const u8 noKeys[MDL_BONE_KEYS_HEAD_BYTES] = {};
    inst->anim->bones.assign(4, ModelBone{{0, 0, 0}, 1, noKeys});
    TestPart a, b;
    a.meshes[0].groups = {{0}};
    // This part has emitters and no mesh, and must still be combined.
    b.meshes.clear();
    CModelData* pb = Part(b);
    AddEmitters(pb, {{2, 0, {{3, {0, 0, 1}}, {1, {0, 0, 2}}}, 1}, {3, 0, {{2, {0, 1, 0}}}}}, 1);
    CModelData* parts[2] = {Part(a), pb};
    LogCapture log;
    ModelCombineData(inst->data, 2, parts, inst->anim, nullptr, nullptr);
    ASSERT_EQ(inst->anim->linkLocationCount, 3u);
    // The direct call to the combine changes the skeleton's locations but is given no instance, so
    // the instance's own array is sized here, one entry for each of the 2 + 1 shapes.
    inst->linkLocations.assign(3, ModelLinkLocation{{0, 0, 0}, {0, 0, 0}, 1, 0, {}});
    ModelBuild(inst);
    EXPECT_TRUE(inst->flags & MODEL_FLAG_CONTENT);
    ASSERT_EQ(inst->emitters.size(), 2u);
    EXPECT_NE(inst->emitters[0].cloud, nullptr);
    ModelEvaluatePose(inst, 0.0f);
    EXPECT_EQ(log.All().find(u"emitter shapes"), std::u16string::npos);
}

// A rebuild prunes and renumbers bones: the deformers running before it come back on the bones
// their records name in the new skeleton, not on the old numbers.
TEST_F(MdlCombineTest, RebuildTakesDeformerTargetsFromTheNewSkeleton) {
    m_base->flags |= MODEL_ANIM_FLAG_HEADER_1;
    m_base->sequences.push_back({7, 0, 0, 1000, 0, 0, 0, nullptr});
    // Sequence 7, sub-index 0: bones 5 and 2 (1-based 6 and 3).
    for (u32 w : {0u, 7u, 0u, 2u, 6u, 3u}) Put32(&m_base->deformers.bytes, w);
    m_base->deformers.count = 1;
    m_base->deformers.records = {m_base->deformers.bytes.data()};
    // Parts found in the file cache by name, as a rebuild opens them.
    const char16_t* names[2] = {u"combine-part-a", u"combine-part-b"};
    CModelData* cached[2] = {};
    // Opening the names still gives records, to be filled below by Part. The capture takes up what
    // is logged about the absent files.
    LogCapture log;  // the names have no files behind them
    for (u32 i = 0; i < 2; ++i) {
        ModelFileOpen(names[i], &cached[i], nullptr, nullptr);
        ASSERT_NE(cached[i], nullptr);
        Keep(cached[i]);
    }
    TestPart both, one;
    both.meshes[0].groups = {{2}, {5}};
    both.meshes[0].vertexGroups = {0, 1, 1};
    one.meshes[0].groups = {{5}};
    // Filling the cached records in place is what lets ModelCombineParts find this content when it
    // is given just the names.
    Part(both, cached[0]);
    Part(one, cached[1]);

    auto* inst = new CModelInstance;
    const float origin[3] = {0, 0, 0};
    // The instance gets a clone of the base together with an empty output, and takes its first
    // bones from that clone unpruned. That is why the deformer checked below still has target 5.
    ModelInstanceConstruct(inst, ModelAnimClone(m_base), ModelDataCreate(u""), MODEL_OPT_NO_IMPOSTOR, origin);
    HModel h = HandleCreate(inst, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY);
    m_handles.push_back(h);
    // Started once, before the loop. The weight and the frozen flag are not in the record, so each
    // rebuild has to carry them over from the running deformers.
    ModelAddDeformerSequence(h, 7, 0.5f, MODEL_SEQ_FLAG_FROZEN);
    ASSERT_EQ(inst->deformers.size(), 2u);
    EXPECT_EQ(inst->deformers[1].target, 5u);

    // The second case needs bone 5 although the first left a skeleton of two bones, so a rebuild
    // has to start from the full skeleton again. In both cases the targets stand in ascending
    // order, with the entry that drives no bone last.
    struct Case {
        u32 part;
        u32 bones;
        std::vector<u32> targets;
    } cases[] = {
        {0, 2, {0, 1}},           // bones 2 and 5 kept as 0 and 1
        {1, 1, {0, 0xFFFFFFFF}},  // bone 5 alone as 0; bone 2 went, so its entry drives none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        ModelCombineParts(h, 1, &names[c.part], nullptr);
        ASSERT_EQ(inst->anim->bones.size(), c.bones);
        std::vector<u32> targets;
        // Both deformers must still be there, including the one without a bone. Their sequence
        // reads 0, not the id 7 they were started with.
        for (const ModelDeformer& d : inst->deformers) {
            targets.push_back(d.target);
            EXPECT_EQ(d.sequence, 0);
            EXPECT_EQ(d.weight, 0.5f);
            EXPECT_EQ(d.flags, u32{MODEL_SEQ_FLAG_FROZEN});
        }
        EXPECT_EQ(targets, c.targets);
    }
}

}  // namespace
