// Model combining over hand-filled part records: batching by material and visibility, pooled
// names, parts left out for another skeleton or unsound contents, and the rewritten bone groups.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelInstance.h"
#include "Engine/Model/tests/support/MdlAnimFixture.h"

namespace {

constexpr u32 FORMAT = 0x7;  // position, group word, normal
constexpr u32 STRIDE = 28;
constexpr u32 SIG_MODEL = 0x1234, SIG_VIS = 0x77;

struct TestMesh {
    u32 material = 0;
    u32 format = FORMAT;
    std::vector<u32> vertexGroups = {0, 0, 0};  // group word of each vertex
    std::vector<std::vector<u32>> groups = {{1}};
    std::vector<u16> indices = {0, 1, 2};
    u32 fixed = 0;
};

struct TestPart {
    u32 sigModel = SIG_MODEL, sigVis = SIG_VIS;
    u32 fileFlags = 0;
    std::vector<std::u16string> textures = {u"skin.dds"};
    std::vector<u32> stageTexture = {0};  // one part record of one stage each
    std::vector<u32> stageBlit = {};      // default 31: no slot
    std::vector<TestMesh> meshes = {TestMesh{}};
    std::vector<std::vector<std::pair<u32, u32>>> actions;  // (kind, index) per list
};

void Put32(std::vector<u8>* b, u32 v) {
    u8 w[4];
    LeWrite32(w, v);
    b->insert(b->end(), w, w + 4);
}

void FillNames(ModelNameTable* t, const std::vector<std::u16string>& names) {
    std::vector<size_t> at;
    for (const std::u16string& n : names) {
        at.push_back(t->chars.size());
        t->chars.insert(t->chars.end(), n.begin(), n.end());
        t->chars.push_back(0);
    }
    t->count = u32(names.size());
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
        m_base->bones.resize(8);
        m_out = ModelDataCreate(u"out");
        Keep(m_out);
    }
    void TearDown() override {
        for (CModelFileRecord* r : m_records) ModelRecordRelease(r, 1);
        MdlAnimFixture::TearDown();
    }
    void Keep(CModelFileRecord* r) {
        ModelRecordAddRef(r);
        m_records.push_back(r);
    }
    CModelData* Part(const TestPart& t) {
        CModelData* d = ModelDataCreate(u"part");
        Keep(d);
        d->signature[0] = t.sigModel;
        d->signature[1] = t.sigVis;
        d->modelFlags = t.fileFlags;
        FillNames(&d->textureNames, t.textures);
        for (size_t i = 0; i < t.stageTexture.size(); ++i) {
            ModelPart p{};
            p.stageCount = 1;
            d->parts.push_back(p);
            for (std::vector<u32>& c : d->stages) c.push_back(0);
            d->stages[MODEL_STAGE_TEXTURE].back() = t.stageTexture[i];
            d->stages[MODEL_STAGE_BLIT].back() = i < t.stageBlit.size() ? t.stageBlit[i] : 31;
        }
        d->stageCount = u32(d->stages[0].size());
        std::vector<size_t> at;
        for (const TestMesh& m : t.meshes) {
            at.push_back(d->meshes.bytes.size());
            std::vector<u8>& b = d->meshes.bytes;
            u32 bones = 0;
            for (const auto& g : m.groups) bones += u32(g.size());
            Put32(&b, m.material);  // u16 material, u16 flag 0
            Put32(&b, u32(m.indices.size()));
            Put32(&b, u32(m.indices.size()));
            Put32(&b, u32(m.indices.size()));
            Put32(&b, u32(m.vertexGroups.size()));
            Put32(&b, m.format);
            Put32(&b, u32(m.groups.size()));
            Put32(&b, bones);
            Put32(&b, m.fixed);
            for (size_t i = 0; i < m.indices.size(); i += 2)
                Put32(&b, m.indices[i] | (i + 1 < m.indices.size() ? u32(m.indices[i + 1]) << 16 : 0));
            if (m.indices.size() % 2) b.resize(b.size() - 2);
            for (size_t v = 0; v < m.vertexGroups.size(); ++v) {
                const float pos[3] = {float(v), float(at.size()), 0.0f};
                for (float f : pos) Put32(&b, std::bit_cast<u32>(f));
                Put32(&b, m.vertexGroups[v]);
                for (int k = 0; k < 3; ++k) Put32(&b, std::bit_cast<u32>(k == 2 ? 1.0f : 0.0f));
            }
            for (const auto& g : m.groups) Put32(&b, u32(g.size()));
            for (const auto& g : m.groups)
                for (u32 bone : g) Put32(&b, bone);
            b.resize(b.size() + size_t{m.fixed} * MDL_FIXED_VERTEX_BYTES);
        }
        d->meshes.count = u32(at.size());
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
        m_out = ModelDataCreate(u"out");
        Keep(m_out);
        TestPart a, b;
        b.textures = {c.secondTexture};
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

TEST_F(MdlCombineTest, PartForAnotherSkeletonIsLeftOutWithATraceOnly) {
    static std::vector<std::string> traces;
    traces.clear();
    DebugTraceSetSink([](const char* t) { traces.push_back(t); });
    LogCapture log;
    TestPart good, skeleton, vis;
    good.fileFlags = 0x40;
    skeleton.sigModel = 1;
    vis.sigVis = 2;
    const std::vector<u32> masks = Combine({Part(skeleton), Part(good), Part(vis)});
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

TEST_F(MdlCombineTest, CompositeLeavesOutMaterialsOfEmptySlots) {
    m_out->flags |= MODEL_DATA_FLAG_COMPOSITE;
    TestPart a;
    a.textures = {u"body.dds", u"face.dds"};
    a.stageTexture = {0, 1};
    a.stageBlit = {2, 3};
    a.meshes = {TestMesh{}, TestMesh{}};
    a.meshes[1].material = 1;
    HGrTexture slots[6] = {};
    slots[2] = reinterpret_cast<HGrTexture>(uintptr_t{1});
    Combine({Part(a)}, slots);
    ASSERT_EQ(m_out->meshes.count, 1u);
    ASSERT_EQ(m_out->parts.size(), 1u);
    EXPECT_EQ(m_out->stages[MODEL_STAGE_BLIT], (std::vector<u32>{2}));
}

TEST_F(MdlCombineTest, BoneGroupsAreSharedAndNumberedInUse) {
    TestPart a, b;
    a.meshes[0].groups = {{5}, {2, 1}};
    a.meshes[0].vertexGroups = {1, 1, 0};
    b.meshes[0].groups = {{1, 2}};
    b.meshes[0].vertexGroups = {0, 0, 0};
    Combine({Part(a), Part(b)});
    ASSERT_EQ(m_out->meshes.count, 1u);
    EXPECT_EQ(MeshWord(0, MDL_MESH_OFF_GROUPS), 2u);
    EXPECT_EQ(MeshWord(0, MDL_MESH_OFF_BONES), 3u);
    const u8* vertices = m_out->meshes.records[0] + MDL_MESH_HEAD_BYTES + 2 * 6;
    std::vector<u32> words;
    for (u32 v = 0; v < 6; ++v) words.push_back(LeRead32(vertices + v * STRIDE + 12));
    // {5} was found first, {1, 2} second: the numbers follow the group list.
    EXPECT_EQ(words, (std::vector<u32>{1, 1, 0, 1, 1, 1}));
    const u8* groups = vertices + 6 * STRIDE;
    EXPECT_EQ(LeRead32(groups), 1u);
    EXPECT_EQ(LeRead32(groups + 4), 2u);
    EXPECT_EQ(LeRead32(groups + 8), 5u);
    EXPECT_EQ(LeRead32(groups + 12), 1u);
    EXPECT_EQ(LeRead32(groups + 16), 2u);
}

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
        {"seam vertices", [](TestPart* p) { p->meshes[0].fixed = 1; }, u"seam vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_out = ModelDataCreate(u"out");
        Keep(m_out);
        LogCapture log;
        TestPart good, bad;
        good.fileFlags = 1;
        bad.fileFlags = 2;
        c.spoil(&bad);
        const std::vector<u32> masks = Combine({Part(bad), Part(good)});
        EXPECT_EQ(masks, (std::vector<u32>{0, 1}));
        EXPECT_EQ(m_out->meshes.count, 1u);
        EXPECT_NE(log.All().find(c.line), std::u16string::npos) << std::string(log.All().begin(), log.All().end());
    }
}

TEST_F(MdlCombineTest, SortClassZeroComesFirst) {
    TestPart a;
    a.textures = {u"late.dds", u"early.dds"};
    a.stageTexture = {0, 1};
    a.meshes = {TestMesh{}, TestMesh{}};
    a.meshes[1].material = 1;
    CModelData* p = Part(a);
    p->parts[0].sortOrder = 1;
    Combine({p});
    ASSERT_EQ(m_out->meshes.count, 2u);
    EXPECT_EQ(m_out->parts[0].sortOrder, 0u);
    EXPECT_EQ(m_out->stages[MODEL_STAGE_TEXTURE], (std::vector<u32>{1, 0}));
    EXPECT_EQ(LeRead16(m_out->meshes.records[0] + MDL_MESH_OFF_MATERIAL), 0u);
    EXPECT_EQ(LeRead16(m_out->meshes.records[1] + MDL_MESH_OFF_MATERIAL), 1u);
}

TEST_F(MdlCombineTest, VisibilityListsNameTheOutputMeshes) {
    TestPart a, b;
    b.textures = {u"other.dds"};
    b.actions = {{}, {{MDL_ACTION_LINK_LOCATION, 0}, {MDL_ACTION_PART, 0}}};
    Combine({Part(a), Part(b)});
    ASSERT_EQ(m_out->actionLists.count, 2u);
    EXPECT_EQ(LeRead32(m_out->actionLists.records[0]), 0u);
    const u8* l = m_out->actionLists.records[1];
    ASSERT_EQ(LeRead32(l), 1u);
    EXPECT_EQ(LeRead32(l + 4), u32{MDL_ACTION_PART});
    EXPECT_EQ(LeRead32(l + 8), 1u);
}

TEST_F(MdlCombineTest, CombinedModelBuildsAndPosesOnTheBaseSkeleton) {
    HModel h = Make({{1, 0, 100}}, {}, false);
    CModelInstance* inst = ModelFromHandle(h);
    inst->anim->modelSignature = SIG_MODEL;
    inst->anim->visSignature = SIG_VIS;
    static const u8 noKeys[MDL_BONE_KEYS_HEAD_BYTES] = {};
    inst->anim->bones.assign(4, ModelBone{{0, 0, 0}, 0, noKeys});
    TestPart a, b;
    a.meshes[0].groups = {{3}};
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

}  // namespace
