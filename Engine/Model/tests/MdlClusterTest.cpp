// Cluster models: the texture table shared by folder and name whatever the letter case, the slots
// left empty, and what GetClusterInfo accepts.
#include <filesystem>
#include <fstream>
#include <string>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/tests/support/MdlAnimFixture.h"
#include "Tools/ContentKit/MdlTestWriter.h"

namespace {

// One mesh drawn by one part of one stage with texture op 7 (stored as 4), culling off (stored 0x1).
MdlTestData Cluster() {
    MdlTestData d;
    MdlTestPart part;
    part.renderFlags = 0x1;
    part.stageCount = 1;
    d.parts.push_back(part);
    MdlTestStage stage;
    stage.op = 4;
    d.stages.push_back(stage);
    d.meshes.push_back({});
    return d;
}

// Loads cluster files through ModelLoadClusters and keeps what it returns. Geosets, indices and
// flags have one slot per file, while textures are numbered by their own count and reached through
// m_index. The fixture owns the returned handles, and TearDown closes them before the base class
// tears down its part.
class MdlClusterTest : public MdlAnimFixture {
protected:
    void TearDown() override {
        for (HGrGeoset g : m_geosets) HandleCloseSafe(g);
        for (HGrTexture t : m_textures) HandleCloseSafe(t);
        MdlAnimFixture::TearDown();
    }
    // A model file at the folder-relative path; its program path back.
    std::u16string WriteFile(const std::string& rel, const MdlTestData& d, const std::u16string& texture) {
        const std::string path = m_dir.path + "/" + rel;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const std::vector<u8> bytes =
            GrTestChunkFile(MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_TEXTURE_NAMES, MdlTestWriteNames({texture})},
                                                  {MDL_CHUNK_DATA, MdlTestWriteData(d)},
                                                  {MDL_CHUNK_ANIM, MdlTestWriteAnim({})}});
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return OsTestProgPath(path);
    }
    void Load(const std::vector<std::u16string>& files) {
        const u32 n = u32(files.size());
        std::vector<const char16_t*> names;
        for (const std::u16string& f : files) names.push_back(f.c_str());
        // Null here, unlike the garbage in the other arrays, because a refused file leaves its
        // geoset slot as it was and TearDown closes whatever the slots hold. The values 99 and 77
        // show later whether a slot was written.
        m_geosets.assign(n, nullptr);
        m_textures.assign(n, reinterpret_cast<HGrTexture>(1));  // callers' garbage, to see the clearing
        m_index.assign(n, 99);
        m_flags.assign(n, 77);
        m_count = 99;
        ModelLoadClusters(n, names.data(), m_geosets.data(), &m_count, m_index.data(), m_textures.data(),
                          m_flags.data());
        // Slots past the count must have been cleared by the loader. Cutting the array to the
        // count then keeps TearDown from closing the made-up handle, should one of them have
        // survived.
        for (u32 i = m_count; i < n; ++i) EXPECT_EQ(m_textures[i], nullptr) << "slot " << i;
        m_textures.resize(m_count);
    }
    std::vector<HGrGeoset> m_geosets;
    std::vector<HGrTexture> m_textures;
    std::vector<u32> m_index, m_flags;
    u32 m_count = 0;
};

TEST_F(MdlClusterTest, TexturesAreSharedByFolderAndNameIgnoringCase) {
    LogCapture log;
    const std::u16string a = WriteFile("a/one.mdl", Cluster(), u"grass.dds");
    const std::u16string b = WriteFile("A/two.mdl", Cluster(), u"GRASS.dds");
    const std::u16string c = WriteFile("b/three.mdl", Cluster(), u"grass.dds");
    const std::u16string d = WriteFile("b/four.mdl", Cluster(), u"Grass.DDS");
    const std::u16string e = WriteFile("a/five.mdl", Cluster(), u"grass.dds");
    Load({a, b, c, d, e});
    // "a" and "A" are one folder only to the program; on this disk they differ, so both parse.
    EXPECT_EQ(m_count, 2u);
    // Texture numbers follow first use: the first file brings in grass.dds of folder a as 0, the
    // third brings in that of folder b as 1, and the other files reuse these two.
    EXPECT_EQ(m_index, (std::vector<u32>{0, 0, 1, 1, 0}));
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_NE(m_geosets[i], nullptr) << i;
        EXPECT_EQ(m_flags[i], 2u) << "one texture set in the format";
    }
    EXPECT_NE(m_textures[0], nullptr);
    EXPECT_NE(m_textures[1], nullptr);
    EXPECT_NE(m_textures[0], m_textures[1]);
}

TEST_F(MdlClusterTest, AbsentAndRefusedClustersGetIndexZero) {
    MdlTestData two = Cluster();
    // The second mesh is the only difference from the good file, so it alone causes the refusal.
    two.meshes.push_back({});
    const std::u16string good = WriteFile("x/good.mdl", Cluster(), u"leaf.dds");
    const std::u16string bad = WriteFile("x/two.mdl", two, u"leaf.dds");
    const std::u16string missing = OsTestProgPath(m_dir.path + "/x/none.mdl");
    LogCapture log;
    Load({missing, bad, good});
    EXPECT_EQ(m_count, 1u);
    EXPECT_EQ(m_geosets[0], nullptr);
    // Index 0 is also the number of the one real texture, so the index cannot tell a failed
    // cluster from a loaded one. The null geoset does.
    EXPECT_EQ(m_index[0], 0u);
    EXPECT_EQ(m_flags[0], 77u) << "an absent cluster's flag word is left alone";
    EXPECT_EQ(m_index[1], 0u);
    EXPECT_EQ(m_geosets[1], nullptr) << "left as the caller passed it";
    EXPECT_EQ(m_flags[1], 77u);
    EXPECT_NE(m_geosets[2], nullptr);
    const std::u16string lines = log.Take();
    EXPECT_NE(lines.find(u"Model: GetClusterInfo failed on '"), std::u16string::npos) << std::string(lines.begin(), lines.end());
    EXPECT_NE(lines.find(u"two.mdl' (undefined)"), std::u16string::npos);
    EXPECT_EQ(ModelFileFind(MODEL_RECORD_DATA, good.c_str()), nullptr) << "every record released at once";
}

// The render word goes to whichever kind of part the row builds; stageFlags and op are used only
// when effect is false.
struct InfoCase {
    const char* what;
    u32 renderWord;
    u32 stageFlags;
    u32 op;
    bool effect;
    bool accepted;
    int warning;  // level of the line, 0 for none
};

TEST_F(MdlClusterTest, InfoAcceptsOnlyPlainMaterials) {
    // Level 1 goes with acceptance and level 2 with refusal. Not every stage flag is refused:
    // 0x40000 in the first row passes without a line, while 0x1 fails. The effect row carries a
    // render word that differs from the plain ones and still passes silently.
    const InfoCase cases[] = {
        {"culling off, op 7", GR_MATERIAL_DISABLE_CULLING, 0x40000, 7, false, true, 0},
        {"culling on is only a warning", 0, 0, 7, false, true, 1},
        {"another render flag", GR_MATERIAL_DISABLE_CULLING | 0x1, 0, 7, false, false, 2},
        {"another stage flag", GR_MATERIAL_DISABLE_CULLING, 0x1, 7, false, false, 2},
        {"another op", GR_MATERIAL_DISABLE_CULLING, 0, 6, false, false, 2},
        {"an effect part, without the check", 0x1234, 0, 0, true, true, 0},
    };
    for (const InfoCase& c : cases) {
        CModelData* d = ModelDataCreate(u"\\m\\cluster.mdl");
        d->meshes.count = 1;
        d->textureNames.count = 1;
        d->textureNames.chars = {u't', u'.', u'd', u'd', u's', 0};
        // The name points into the chars buffer, so chars must be filled first and must not be
        // reallocated afterwards.
        d->textureNames.names = {d->textureNames.chars.data()};
        if (c.effect) {
            d->effectParts.push_back({c.renderWord, 1, 0, 0, 0, 0, 0, 0, 0});
        } else {
            d->parts.push_back({c.renderWord, 0, 1, 0, 0, 0, 0});
            d->stages[MODEL_STAGE_FLAGS] = {c.stageFlags};
            d->stages[MODEL_STAGE_OP] = {c.op};
        }
        LogCapture log;
        // Both pointers start out non-null, so the null expected after a refusal proves that the
        // function cleared them.
        const char16_t* file = u"x";
        const char16_t* texture = u"x";
        EXPECT_EQ(GetClusterInfo(d, &file, &texture), c.accepted) << c.what;
        if (c.accepted) {
            // The strings are compared before d is deleted below, so it does not matter whether
            // the returned pointers lead into it.
            EXPECT_EQ(std::u16string(file), u"\\m\\cluster.mdl") << c.what;
            EXPECT_EQ(std::u16string(texture), u"t.dds") << c.what;
        } else {
            EXPECT_EQ(file, nullptr) << c.what;
            EXPECT_EQ(texture, nullptr) << c.what;
        }
        ASSERT_EQ(LogCapture::s_lines.size(), c.warning ? 1u : 0u) << c.what;
        if (c.warning) {
            EXPECT_EQ(LogCapture::s_lines[0].level, c.warning) << c.what;
        }
        delete d;
    }
}

}  // namespace
