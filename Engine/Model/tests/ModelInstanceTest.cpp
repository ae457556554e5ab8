// Model instances: records shared, parked and revived by the clock, the keep-data switch,
// composites and their part rebuild, collision streams, and the build's geosets, colour words,
// placeholder and value mappings.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/File.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlDecompCloth.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelInstance.h"
#include "Tools/ContentKit/MdlStoredWriter.h"
#include "Tools/ContentKit/MdlTestWriter.h"
#include "Engine/Model/tests/support/MdlTraceCapture.h"
#include "Engine/Sound/SndApi.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/OsTestDir.h"

namespace {

// Builds a whole model file in memory from three chunks: one texture name, the data block and the
// animation block. A test that needs another chunk has to list the chunks itself, as the ambient
// sound test does for its sound names.
std::vector<u8> ModelFile(const MdlTestData& d, const MdlTestAnim& a) {
    return GrTestChunkFile(MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_TEXTURE_NAMES, MdlTestWriteNames({u"white.dds"})},
                                                 {MDL_CHUNK_DATA, MdlTestWriteData(d)},
                                                 {MDL_CHUNK_ANIM, MdlTestWriteAnim(a)}});
}

// The result has a single part and stage, and the meshes are copies of one another. A test that
// wants an odd mesh changes or appends to the returned data, as the geoset and combine tests do.
// Empty reduced lists give a mesh whose three detail levels have equal counts.
MdlTestData Meshes(u32 count, std::vector<u16> reduced1 = {}, std::vector<u16> reduced2 = {}) {
    MdlTestData d;
    // One part of one stage drawing texture 0.
    MdlTestPart part;
    part.stageCount = 1;
    d.parts.push_back(part);
    d.stages.push_back({});
    MdlTestMesh mesh;
    mesh.reduced1 = std::move(reduced1);
    mesh.reduced2 = std::move(reduced2);
    d.meshes.assign(count, mesh);
    return d;
}

// The time the record code sees. It moves only when a test adds to it, so a release and a sweep
// can be placed exactly one millisecond apart. It is unsigned 32-bit and wraps like the clock it
// stands for, and SetUp puts it back to 5000 because it outlives each test.
u32 s_now = 5000;
u32 TestClock() {
    return s_now;
}

constexpr float ORIGIN[3] = {0, 0, 0};

// Gives each test a recording graphics device, a fresh archive in its own folder as the default
// archive, captured traces and a clock set by hand. Tests write files with Write, make instances
// with Create and close the handles they get. TearDown then removes the records, which live in
// global lists and would otherwise reach the next test.
class ModelInstanceTest : public testing::Test {
protected:
    void SetUp() override {
        // The variable is set ahead of the reload so that the configuration is read again with the
        // test's own folder in place.
        setenv("QZ_HOME", m_dir.path.c_str(), 1);
        PlatConfigReload();
        GrResetForTest();
        // The recording back end goes in after the reset and before the device is made, so that
        // the device is created on it.
        GrRecordInstall();
        m_device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        m_archive = FileOpenArchive(OsTestProgPath(m_dir.path + "/data.arc").c_str(), FILE_READ | FILE_WRITE,
                                    nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // Models are opened by name alone, with no archive passed, so the archive the tests write
        // to has to be the default one.
        FileSetDefaultArchive(m_archive);
        g_mdlTestTraces.clear();
        DebugTraceSetSink(MdlTestTraceSink);
        s_now = 5000;
        ModelRecordSetClock(TestClock);
        // With keep-data on, records without a user stay parked after the last instance closes.
        // The sharing and parking tests depend on this; the test that needs the other behaviour
        // turns it off itself.
        ModelSetKeepData(1);
    }
    void TearDown() override {
        // The order matters: parked records go first, then unused cached ones, and only then are
        // the clock, the trace sink and the archive taken away. The default archive is cleared
        // before its handle is closed, so the global setting never names a closed archive.
        ModelSetKeepData(0);
        ModelRecordReleaseAll();
        // Records the cache still holds with no user are the test's to delete.
        for (u32 id : m_ids)
            for (u32 kind : {MODEL_RECORD_DATA, MODEL_RECORD_ANIM})
                if (CModelFileRecord* r = ModelFileFind(kind, MdlTestIdName(id).c_str())) delete r;
        ModelRecordSetClock(nullptr);
        DebugTraceSetSink(nullptr);
        FileSetDefaultArchive(nullptr);
        if (m_archive) HandleClose(m_archive);
        if (m_device) HandleClose(m_device);
        GrResetForTest();
    }
    // Stores one stream of a file id and notes the id for TearDown. The writer is closed before
    // returning, so the stream can be opened for reading straight away. A failed assertion here
    // leaves only this helper, not the calling test, and the id is then not noted.
    void Write(u32 id, u32 stream, const std::vector<u8>& bytes) {
        HFile w = FileOpenArchiveId(m_archive, id, stream, FILE_WRITE, nullptr);
        ASSERT_NE(w, nullptr);
        FileWrite(w, bytes.data(), u32(bytes.size()));
        HandleClose(w);
        m_ids.push_back(id);
    }
    // Goes through the public creation call with the name made from the id, so the file is found
    // through the default archive. The caller owns the handle and has to close it.
    HModel Create(u32 id, u32 options = 0, const HGrTexture* textures = nullptr) {
        return ModelCreate(MdlTestIdName(id).c_str(), ORIGIN, options, textures);
    }
    OsTestFolder m_dir{"modelinst"};
    HArchive m_archive = nullptr;
    HandleRecord* m_device = nullptr;
    std::vector<u32> m_ids;
};

TEST_F(ModelInstanceTest, InstancesShareRecordsParkAndRevive) {
    Write(0x1234, MDL_STREAM_BLOATED_MODEL, ModelFile(Meshes(1), MdlTestAnim{}));
    HModel a = Create(0x1234);
    HModel b = Create(0x1234);
    CModelInstance* ia = ModelFromHandle(a);
    CModelInstance* ib = ModelFromHandle(b);
    EXPECT_EQ(ia->data, ib->data);
    EXPECT_EQ(ia->anim, ib->anim);
    CModelData* data = ia->data;
    CModelAnim* anim = ia->anim;
    // One reference for each of the two instances. The cache holds the record without being
    // counted.
    EXPECT_EQ(data->refCount, 2);
    EXPECT_EQ(ModelInstanceCount(), 2u);

    HandleClose(a);
    // Closing one instance must not disturb the other: its render model remains, the count falls
    // to 1 and nothing is parked, since a record is parked only when its last reference goes.
    EXPECT_NE(ib->renderModel, nullptr);
    EXPECT_EQ(data->refCount, 1);
    EXPECT_EQ(ModelRecordReleaseListHead(), nullptr);
    HandleClose(b);
    EXPECT_EQ(ModelInstanceCount(), 0u);
    // Both records lost their last user at clock 5000 and wait in the list with the data record
    // ahead of the animation record.
    ASSERT_EQ(ModelRecordReleaseListHead(), data);
    EXPECT_EQ(data->releaseNext, anim);

    // The file goes; within the second a new instance revives both records without reading it.
    ASSERT_TRUE(FileDeleteId(m_archive, 0x1234));
    // The records were released at 5000 and are due at 6001, so this sweep at 6000 must leave
    // them. With the file already deleted, the creation below can only succeed by taking the
    // parked records back, which the equal pointers confirm.
    s_now += 1000;
    ModelRecordSweep();
    HModel c = Create(0x1234);
    EXPECT_EQ(ModelFromHandle(c)->data, data);
    EXPECT_EQ(ModelFromHandle(c)->anim, anim);
    EXPECT_EQ(data->meshes.count, 1u);
    EXPECT_TRUE(ModelFromHandle(c)->flags & MODEL_FLAG_CONTENT);
    // Revived records have to leave the release list. If they stayed on it, a later sweep could
    // delete them while the new instance was using them.
    EXPECT_EQ(ModelRecordReleaseListHead(), nullptr);
    HandleClose(c);
}

// A record goes at the first sweep at or after its release time + 1001 ms, also across the wrap of
// the millisecond clock.
TEST_F(ModelInstanceTest, SweepWaitsOneSecondBySignOfDifference) {
    // The second start lies 512 ms before the wrap. Adding 1000 gives 488 and adding 1001 gives
    // 489, which is also the wrapped due time. Taken as signed differences from the due time, the
    // two sweeps stand at -1 and 0, so the first keeps the record and the second removes it.
    for (u32 start : {5000u, 0xFFFFFE00u}) {
        s_now = start;
        CModelData* d = ModelDataCreate(u"sweep");
        // The record is made without a user, so it is given a reference first; the release then
        // takes away the last one and parks it. After the second sweep the record is gone and d
        // must not be used again.
        ModelRecordAddRef(d);
        ModelRecordRelease(d, 0);
        ASSERT_EQ(ModelRecordReleaseListHead(), d) << start;
        s_now = start + 1000;
        ModelRecordSweep();
        EXPECT_EQ(ModelRecordReleaseListHead(), d) << start;
        s_now = start + 1001;
        ModelRecordSweep();
        EXPECT_EQ(ModelRecordReleaseListHead(), nullptr) << start;
    }
}

TEST_F(ModelInstanceTest, SweepStopsAtFirstRecordNotDue) {
    CModelData* first = ModelDataCreate(u"first");
    CModelData* second = ModelDataCreate(u"second");
    ModelRecordAddRef(first);
    ModelRecordAddRef(second);
    ModelRecordRelease(first, 0);
    s_now += 500;
    ModelRecordRelease(second, 0);
    s_now += 501;
    // The first record was released at 5000 and is due at 6001; the second was released at 5500
    // and is due at 6501. This sweep runs at exactly 6001, so it takes the first and leaves the
    // second at the head. The next runs at 6501 and empties the list.
    ModelRecordSweep();
    EXPECT_EQ(ModelRecordReleaseListHead(), second);
    s_now += 500;
    ModelRecordSweep();
    EXPECT_EQ(ModelRecordReleaseListHead(), nullptr);
}

TEST_F(ModelInstanceTest, KeepDataOffDeletesParkedRecordsWithLastInstance) {
    Write(0x1234, MDL_STREAM_BLOATED_MODEL, ModelFile(Meshes(1), MdlTestAnim{}));
    Write(0x1235, MDL_STREAM_BLOATED_MODEL, ModelFile(Meshes(2), MdlTestAnim{}));
    // The clock stays at 5000 for the rest of this test, so no record can go because its time is
    // up. What disappears below does so because the instance count reaches zero.
    ModelSetKeepData(0);
    HModel a = Create(0x1234);
    HModel b = Create(0x1235);
    HandleClose(a);
    // With keep-data off a parked record still waits as long as some instance exists. The other
    // model's instance is what holds the first model's records here.
    EXPECT_NE(ModelRecordReleaseListHead(), nullptr);
    HandleClose(b);
    EXPECT_EQ(ModelRecordReleaseListHead(), nullptr);
    // The data record of one file and the animation record of the other are checked, so both kinds
    // and both files are covered: the one parked earlier and the one released last.
    EXPECT_EQ(ModelFileIsCached(MODEL_RECORD_DATA, MdlTestIdName(0x1234).c_str()), 0u);
    EXPECT_EQ(ModelFileIsCached(MODEL_RECORD_ANIM, MdlTestIdName(0x1235).c_str()), 0u);
}

TEST_F(ModelInstanceTest, CreationTexturesAreDuplicatedEmptyEntriesStayEmpty) {
    Write(0x1234, MDL_STREAM_BLOATED_MODEL, ModelFile(Meshes(1), MdlTestAnim{}));
    struct Tex : HandleObject {};
    // A bare handle object is enough, because the test looks only at handle identity and lifetime
    // and draws nothing with the texture.
    HGrTexture mine = HandleCreate(new Tex, "HGrTexture", 0);
    const HGrTexture list[MDL_SLOT_COUNT] = {nullptr, nullptr, mine, nullptr, nullptr, nullptr};
    HModel m = Create(0x1234, 0, list);
    HandleClose(mine);  // the instance holds its own duplicate
    CModelInstance* inst = ModelFromHandle(m);
    ASSERT_NE(inst->look.slots[2], nullptr);
    // The slot must hold a handle of a different value that still resolves to an object although
    // the caller's handle is closed. Storing the caller's handle as it came would fail both
    // checks.
    EXPECT_NE(inst->look.slots[2], mine);
    EXPECT_NE(HandleGetObject(inst->look.slots[2], 0), nullptr);
    for (u32 s : {0u, 1u, 3u, 4u, 5u}) EXPECT_EQ(inst->look.slots[s], nullptr) << s;
    HandleClose(m);
}

TEST_F(ModelInstanceTest, ConstructionDefaults) {
    Write(0x1234, MDL_STREAM_BLOATED_MODEL, ModelFile(Meshes(1), MdlTestAnim{}));
    const float at[3] = {1, 2, 3};
    HModel m = ModelCreate(MdlTestIdName(0x1234).c_str(), at, 0x14, nullptr);
    CModelInstance* inst = ModelFromHandle(m);
    // The creation options are kept in the low byte of flags, while the bits set by construction
    // are checked separately through their own mask.
    EXPECT_EQ(inst->flags & 0xFF, 0x14u);
    EXPECT_EQ(inst->flags & MODEL_FLAGS_CONSTRUCTED, u32{MODEL_FLAGS_CONSTRUCTED});
    EXPECT_EQ(inst->position[2], 3.0f);
    // One component is enough to tell each default axis: forward is +y and up is -z. The ambient
    // sound test starts from this frame and replaces only up.
    EXPECT_EQ(inst->forward[1], 1.0f);
    EXPECT_EQ(inst->up[2], -1.0f);
    EXPECT_EQ(inst->current.sequence, 0);
    EXPECT_EQ(inst->impostor, 0u);
    // No finite squared distance exceeds infinity, so an instance without an impostor has a limit
    // that no viewing distance passes.
    EXPECT_EQ(inst->impostorDistanceSq, std::numeric_limits<float>::infinity());
    EXPECT_EQ(inst->detailFlags & MODEL_DETAIL_LEVEL_MASK, 1u);
    HandleClose(m);
}

TEST_F(ModelInstanceTest, CompositeNeverMakesImpostorAndKeepsPlaceholderUntilCombined) {
    Write(0x2000, MDL_STREAM_BLOATED_MODEL, ModelFile(Meshes(1), MdlTestAnim{}));
    CModelAnim* anim = nullptr;
    // Opening the file first hands the test the cached animation record. The flag set on it next
    // is therefore already there when the composite is made, and the instance has to ignore it.
    ModelFileOpen(MdlTestIdName(0x2000).c_str(), nullptr, &anim, nullptr);
    anim->flags |= MODEL_ANIM_FLAG_IMPOSTOR;
    HModel m = ModelCreateComposite(MdlTestIdName(0x2000).c_str(), ORIGIN, 0, nullptr);
    CModelInstance* inst = ModelFromHandle(m);
    EXPECT_TRUE(inst->flags & MODEL_OPT_NO_IMPOSTOR);
    EXPECT_FALSE(inst->flags & MODEL_FLAG_HAS_IMPOSTOR);
    // A composite works on a clone that points back to the cached record. Its own animation data
    // can then change without touching other instances of the same file.
    EXPECT_EQ(inst->anim->cloneOf, anim);
    EXPECT_EQ(inst->data->name[0], u'\0');
    EXPECT_FALSE(inst->flags & MODEL_FLAG_CONTENT);
    EXPECT_NE(inst->renderModel, nullptr);  // the placeholder
    HandleClose(m);
}

TEST_F(ModelInstanceTest, CombinePartsKeepsChildrenOfLocationsStillThere) {
    MdlTestAnim base;
    base.linkLocations = 2;
    Write(0x2000, MDL_STREAM_BLOATED_MODEL, ModelFile(Meshes(1), base));
    Write(0x2001, MDL_STREAM_BLOATED_MODEL, ModelFile(Meshes(1), MdlTestAnim{}));
    CModelAnim* anim = nullptr;
    ModelFileOpen(MdlTestIdName(0x2000).c_str(), nullptr, &anim, nullptr);
    // This flag is what lets a skeleton combine parts; without it ModelCombinePartIds refuses, as
    // the refusal test shows. It must be set before the composite is created from the record.
    anim->flags |= MODEL_ANIM_FLAG_HEADER_1;
    // The id is the first word of each link location record, so the two locations become 11 and
    // 12.
    LeWrite32(anim->linkLocations.data(), 11);
    LeWrite32(anim->linkLocations.data() + MDL_LINK_LOCATION_BYTES, 12);

    HModel m = ModelCreateComposite(MdlTestIdName(0x2000).c_str(), ORIGIN, 0, nullptr);
    CModelInstance* inst = ModelFromHandle(m);
    ASSERT_EQ(inst->linkLocations.size(), 2u);
    HModel kept = Create(0x2001);
    HModel dropped = Create(0x2001);
    CModelInstance* childKept = ModelFromHandle(kept);
    CModelInstance* childDropped = ModelFromHandle(dropped);
    // Links the two children by hand. The id, child list, reference, linked flag and child count
    // have to agree, because unlinking undoes them together: it gives back the reference and
    // clears the flag. Each child now has two references, one from its handle and one from the
    // link.
    for (u32 i = 0; i < 2; ++i) {
        CModelInstance* c = i == 0 ? childKept : childDropped;
        inst->linkLocations[i].id = 11 + i;
        inst->linkLocations[i].children.push_back(c);
        c->AddRef();
        c->flags |= MODEL_FLAG_LINKED;
        ++inst->linkedChildCount;
    }
    // The source loses location 12: its child is let go, 11's stays.
    LeWrite32(anim->linkLocations.data() + MDL_LINK_LOCATION_BYTES, 13);
    const u32 ids[] = {0x2001};
    // The composite's clone was taken while the ids were 11 and 12. Only by going back to the
    // source record can the combine see 13 in place of 12, and so know that the second child has
    // lost its place.
    ModelCombinePartIds(m, 1, ids, nullptr);
    ASSERT_EQ(inst->linkLocations.size(), 2u);
    // The locations are rebuilt from the source, yet the child under id 11 is carried over because
    // that id is still present. Children are matched by location id.
    ASSERT_EQ(inst->linkLocations[0].children.size(), 1u);
    EXPECT_EQ(inst->linkLocations[0].children[0], childKept);
    EXPECT_EQ(inst->linkLocations[0].shown, 1u);
    EXPECT_TRUE(inst->linkLocations[1].children.empty());
    EXPECT_TRUE(childKept->flags & MODEL_FLAG_LINKED);
    EXPECT_FALSE(childDropped->flags & MODEL_FLAG_LINKED);
    // The one reference left belongs to the test's own handle, so the link's reference was given
    // back exactly once.
    EXPECT_EQ(childDropped->RefCount(), 1u);
    EXPECT_EQ(inst->visibility, 0xFFFFFFFFu);
    EXPECT_TRUE(inst->flags & MODEL_FLAG_CHANGED);
    HandleClose(m);  // unlinks the kept child
    EXPECT_FALSE(childKept->flags & MODEL_FLAG_LINKED);
    HandleClose(kept);
    HandleClose(dropped);
}

TEST_F(ModelInstanceTest, CombinePartsRefusesWithoutFlagFourOrComposite) {
    Write(0x2000, MDL_STREAM_BLOATED_MODEL, ModelFile(Meshes(1), MdlTestAnim{}));
    HModel composite = ModelCreateComposite(MdlTestIdName(0x2000).c_str(), ORIGIN, 0, nullptr);
    HModel plain = Create(0x2000);
    // Capture starts after both instances exist, so the comparison below covers only the two
    // refusals. The composite is refused because its skeleton lacks the flag and the plain
    // instance is refused as well; each keeps the render model it had.
    LogCapture log;
    const u32 ids[] = {0x2000};
    ModelCombinePartIds(composite, 1, ids, nullptr);
    ModelCombinePartIds(plain, 1, ids, nullptr);
    EXPECT_EQ(log.All(),
              u"2 Model: '0x002000' cannot combine parts\n2 Model: '0x002000' cannot combine parts\n");
    EXPECT_NE(ModelFromHandle(plain)->renderModel, nullptr);
    HandleClose(composite);
    HandleClose(plain);
}

TEST_F(ModelInstanceTest, OpenCollision) {
    Write(0x3000, MDL_STREAM_COLLISION, {1, 2, 3, 4});
    // Given a value no call here is expected to report, so the variable is not mistaken for a
    // result before the first open.
    u32 error = 99;
    HFile f = ModelOpenCollision(MdlTestIdName(0x3000).c_str(), &error);
    ASSERT_NE(f, nullptr);
    HandleClose(f);
    EXPECT_TRUE(g_mdlTestTraces.empty());

    // An id name without stream 11 but with its stored model: one expansion, one retry that opens
    // what the expansion wrote.
    MdlStoredData stored;
    stored.meshes.push_back({});
    // Only the stored form is written and no collision stream, so the first open must fail and
    // lead to an expansion.
    Write(0x3001, MDL_STREAM_STORED, MdlStoredWriteFile(MDL_FILE_TYPE_MODEL, stored, MdlStoredAnim{}));
    LogCapture log;
    HFile expanded = ModelOpenCollision(MdlTestIdName(0x3001).c_str(), &error);
    ASSERT_NE(expanded, nullptr);
    HandleClose(expanded);
    // Exactly one trace means exactly one expansion. The empty log after it shows that a retry
    // that succeeds is not reported as an error.
    ASSERT_EQ(g_mdlTestTraces.size(), 1u);
    EXPECT_NE(g_mdlTestTraces[0].find("missing collision data for model file '0x003001'.  Rebloating."),
              std::string::npos);
    EXPECT_EQ(log.Take(), u"");

    // Nothing stored: nothing to expand, and the line says so.
    g_mdlTestTraces.clear();
    EXPECT_EQ(ModelOpenCollision(MdlTestIdName(0x3002).c_str(), &error), nullptr);
    EXPECT_TRUE(g_mdlTestTraces.empty());
    EXPECT_EQ(log.Take(), u"2 Model: collision data for model file '0x003002' could not be opened (2)\n");

    // A plain path never expands; without an error pointer the code shown is 0.
    g_mdlTestTraces.clear();
    // The name is a file path and not an id name, so there is no id whose stored model could be
    // expanded. The null error pointer must also be accepted.
    EXPECT_EQ(ModelOpenCollision(OsTestProgPath(m_dir.path + "/none.mdl").c_str(), nullptr), nullptr);
    EXPECT_TRUE(g_mdlTestTraces.empty());
    const std::u16string line = log.Take();
    EXPECT_NE(line.find(u"none.mdl' could not be opened (0)"), std::u16string::npos);
}

// A combine that cannot run leaves the placeholder, and the log says why.
TEST_F(ModelInstanceTest, ACombineLeftUndoneSaysWhy) {
    MdlTestAnim still;
    still.sequences.clear();
    // Skinned to bone 0, as a combined part must be.
    MdlTestData skinned = Meshes(1);
    // This format bit, the group count and the bone list together make the mesh usable as a
    // combined part. File 0x2103 below keeps the plain mesh and is refused for its vertex format.
    skinned.meshes[0].format |= 0x2;
    skinned.meshes[0].groups = 1;
    skinned.meshes[0].bones = {0};
    Write(0x2100, MDL_STREAM_BLOATED_MODEL, ModelFile(skinned, MdlTestAnim{}));
    Write(0x2101, MDL_STREAM_BLOATED_MODEL, ModelFile(skinned, still));
    // Default data has no meshes, which gives a part file that loads but has nothing to draw.
    Write(0x2102, MDL_STREAM_BLOATED_MODEL, ModelFile(MdlTestData{}, MdlTestAnim{}));
    Write(0x2103, MDL_STREAM_BLOATED_MODEL, ModelFile(Meshes(1), MdlTestAnim{}));
    // An empty line stands for a combine that works: the log must then not contain the word
    // combine at all. In the other rows the given line has to appear somewhere in the log.
    const struct {
        u32 skeleton, part;
        const char16_t* line;
    } cases[] = {
        {0x2100, 0x2100, u""},
        {0x2100, 0x2102, u"2 Model: combine for '0x002100' shows nothing: part '0x002102' has nothing to draw\n"},
        {0x2101, 0x2100, u"2 Model: combine for '0x002101' shows nothing: the skeleton has no sequences\n"},
        // The combine runs and refuses the part: named as messages name models.
        {0x2100, 0x2103,
         u"2 Model: combine leaves out '0x002103': vertex format without position, group word and normal\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.skeleton << " " << c.part);
        CModelAnim* anim = nullptr;
        ModelFileOpen(MdlTestIdName(c.skeleton).c_str(), nullptr, &anim, nullptr);
        ASSERT_NE(anim, nullptr);
        // The flag is set for every skeleton so that no case ends early in the refusal for models
        // that cannot combine. The cases then reach the reasons they are meant to show.
        anim->flags |= MODEL_ANIM_FLAG_HEADER_1;
        HModel m = ModelCreateComposite(MdlTestIdName(c.skeleton).c_str(), ORIGIN, 0, nullptr);
        LogCapture log;
        ModelCombinePartIds(m, 1, &c.part, nullptr);
        // The model file names a texture the test does not write: only the combine's lines count.
        const std::u16string all = log.Take();
        if (c.line[0])
            EXPECT_NE(all.find(c.line), std::u16string::npos);
        else
            EXPECT_EQ(all.find(u"combine"), std::u16string::npos);
        // Only the first row ends with content. In the last row the combine does run, but it
        // leaves out its only part, so the instance has no content there either.
        EXPECT_EQ((ModelFromHandle(m)->flags & MODEL_FLAG_CONTENT) != 0, c.part == 0x2100 && c.skeleton == 0x2100);
        HandleClose(m);
    }
}

TEST_F(ModelInstanceTest, MeshesWithoutSequencesBuildPlaceholder) {
    MdlTestAnim noSequences;
    noSequences.sequences.clear();
    Write(0x1234, MDL_STREAM_BLOATED_MODEL, ModelFile(Meshes(1), noSequences));
    HModel m = Create(0x1234);
    CModelInstance* inst = ModelFromHandle(m);
    EXPECT_FALSE(inst->flags & MODEL_FLAG_CONTENT);
    ASSERT_NE(inst->renderModel, nullptr);
    // No geosets are made for meshes that will not be shown, even though the file does contain
    // one.
    EXPECT_TRUE(inst->data->geosets[0].empty());
    HandleClose(m);
}

// Placeholders come often (every missing or empty file): they share one shape and one material, yet
// what a caller changes on one model stays its own, and the shared parts go with the records.
TEST_F(ModelInstanceTest, PlaceholdersShareShapeAndMaterialButNotTheirLook) {
    MdlTestAnim noSequences;
    noSequences.sequences.clear();
    Write(0x1234, MDL_STREAM_BLOATED_MODEL, ModelFile(Meshes(1), noSequences));
    Write(0x1235, MDL_STREAM_BLOATED_MODEL, ModelFile(Meshes(2), noSequences));
    // The counters are read through a pointer, so they move on as materials are made and dropped.
    // The starting values are copied because the test compares differences and not totals.
    const GrColorMaterialSeen* seen = GrGetColorMaterialSeenForTest();
    const u32 liveBefore = seen->live;
    const u32 builtBefore = seen->built;
    // Two files, one of them twice.
    const HModel models[3] = {Create(0x1234), Create(0x1235), Create(0x1234)};
    // Three placeholders from two files raise the count by one, so the sharing spans all files and
    // not just instances of the same file.
    EXPECT_EQ(seen->built, builtBefore + 1);
    EXPECT_TRUE(ModelPlaceholderIsShared());
    HGrModel render[3];
    for (u32 i = 0; i < 3; ++i) {
        CModelInstance* inst = ModelFromHandle(models[i]);
        EXPECT_FALSE(inst->flags & MODEL_FLAG_CONTENT);
        render[i] = inst->renderModel;
        ASSERT_NE(render[i], nullptr);
        ASSERT_EQ(GrModelFromHandle(render[i])->parts.Count(), 1u);
    }
    // Copied by value, so the later change to the second model cannot alter what the others are
    // compared with.
    const GrModelPart first = *GrModelGetPart(render[0], 0);
    for (u32 i = 1; i < 3; ++i) {
        // Each instance has a render model of its own, and only the geoset and the material inside
        // are shared. That split is what allows a colour or a material to be set on one model
        // alone.
        EXPECT_NE(render[i], render[0]);
        EXPECT_EQ(GrModelGetPart(render[i], 0)->geoset, first.geoset);
        EXPECT_EQ(GrModelGetPart(render[i], 0)->material, first.material);
    }

    // A colour and a material given to one placeholder leave the others as they were.
    const u32 red = 0xFFFF0000;
    GrModelSetColor(render[1], &red);
    HandleRecord* other = GrBuildColorMaterialDefault(0xFF00FF00);
    GrModelSetPartMaterial(render[1], 0, other);
    // The test drops its handle at once. The part must keep the material by itself, or the
    // comparison below would look at a dead one.
    HandleClose(other);
    EXPECT_EQ(GrModelGetPart(render[1], 0)->color, red);
    EXPECT_NE(GrModelGetPart(render[1], 0)->material, first.material);
    for (u32 i : {0u, 2u}) {
        EXPECT_EQ(GrModelGetPart(render[i], 0)->color, first.color);
        EXPECT_EQ(GrModelGetPart(render[i], 0)->material, first.material);
    }

    for (HModel m : models) HandleClose(m);
    // Closing the models is not enough to free the shared shape and material. They go when the
    // records are released, after which the live count is back at its starting value.
    ModelRecordReleaseAll();
    EXPECT_FALSE(ModelPlaceholderIsShared());
    EXPECT_EQ(seen->live, liveBefore);
    // The next placeholder makes them again.
    const u32 builtAfter = seen->built;
    HModel again = Create(0x1234);
    EXPECT_EQ(seen->built, builtAfter + 1);
    EXPECT_TRUE(ModelPlaceholderIsShared());
    HandleClose(again);
}

// Instances and render models come from free lists outside the sanitizers: the one made where
// another was dropped starts as new, whatever the old one had been given.
TEST_F(ModelInstanceTest, AnInstanceMadeInTheBlockOfAClosedOneStartsAsNew) {
    Write(0x1234, MDL_STREAM_BLOATED_MODEL, ModelFile(Meshes(1), MdlTestAnim{}));

    // A flat copy of what creation is expected to set, along with the addresses of both objects.
    // It holds values because the objects are gone, or their blocks in use again, by the time the
    // snapshots are compared.
    struct Seen {
        const CModelInstance* inst;
        const CGrModel* render;
        float position[3], forward[3], up[3], scale, blendScale;
        i32 blendTimer;
        u32 visibility, requested, applied, flags, detail, linked, impostor, variables;
        u32 layer, debugId, color, partCount, transforms, dirty, queued, cached;
        const void* view;
    };
    auto look = [](HModel m) {
        const CModelInstance* inst = ModelFromHandle(m);
        const CGrModel* r = GrModelFromHandle(inst->renderModel);
        // The initialisers follow the order of the fields in Seen, so a new field has to go into
        // both lists at the same place. The three vectors start as zeros and are copied in below.
        // Reading parts[0] requires a render model with at least one part.
        Seen s{inst,
               r,
               {},
               {},
               {},
               inst->scale,
               inst->blendScale,
               inst->blendTimer,
               inst->visibility,
               inst->requestedOpacity,
               inst->appliedOpacity,
               inst->flags,
               inst->detailFlags,
               inst->linkedChildCount,
               inst->impostor,
               u32(inst->soundVariables.size()),
               r->layer,
               r->debugId,
               r->parts[0].color,
               r->parts.Count(),
               r->texTransforms.Count(),
               r->combiner.dirty,
               r->queueCount,
               r->cacheCount,
               r->view};
        std::copy(inst->position, inst->position + 3, s.position);
        std::copy(inst->forward, inst->forward + 3, s.forward);
        std::copy(inst->up, inst->up + 3, s.up);
        return s;
    };

    HModel first = Create(0x1234);
    const Seen fresh = look(first);
    // Everything the old pair can be given that creation sets.
    CModelInstance* inst = ModelFromHandle(first);
    // From here on the values are set away from their defaults, partly through the public calls
    // and partly straight into the objects. A field that creation forgets to set would then show
    // its old value in the second instance.
    ModelSetOpacity(first, 40);
    ModelSetSoundVariable(first, 7, 9);
    ModelSetLayer(first, 3);
    inst->position[0] = inst->forward[2] = inst->up[1] = 5.0f;
    inst->scale = inst->blendScale = 2.5f;
    inst->blendTimer = 11;
    inst->visibility = 0;
    inst->detailFlags |= MODEL_DETAIL_MESHES_HIDDEN;
    const u32 red = 0xFFFF0000;
    GrModelSetColor(inst->renderModel, &red);
    GrModelSetDebugId(inst->renderModel, 0x77);
    GrModelFromHandle(inst->renderModel)->combiner.dirty = 0;
    const Seen given = look(first);
    // If these setters had no effect, the comparison at the end would pass without proving
    // anything, so the test first makes sure that the values really changed.
    ASSERT_NE(given.requested, fresh.requested);
    ASSERT_NE(given.variables, fresh.variables);
    ASSERT_NE(given.color, fresh.color);
    // This frees the instance and its render model. The records are only parked, so the next
    // creation builds from the same data and has to give the same result as the first.
    HandleClose(first);

    HModel second = Create(0x1234);
    const Seen again = look(second);
#ifndef QZ_SANITIZE
    // The same blocks serve, or this test would not look at reuse at all.
    EXPECT_EQ(again.inst, fresh.inst);
    EXPECT_EQ(again.render, fresh.render);
#endif
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(again.position[i], fresh.position[i]) << i;
        EXPECT_EQ(again.forward[i], fresh.forward[i]) << i;
        EXPECT_EQ(again.up[i], fresh.up[i]) << i;
    }
    EXPECT_EQ(again.scale, fresh.scale);
    EXPECT_EQ(again.blendScale, fresh.blendScale);
    EXPECT_EQ(again.blendTimer, fresh.blendTimer);
    EXPECT_EQ(again.visibility, fresh.visibility);
    EXPECT_EQ(again.requested, fresh.requested);
    EXPECT_EQ(again.applied, fresh.applied);
    EXPECT_EQ(again.flags, fresh.flags);
    EXPECT_EQ(again.detail, fresh.detail);
    EXPECT_EQ(again.linked, fresh.linked);
    EXPECT_EQ(again.impostor, fresh.impostor);
    EXPECT_EQ(again.variables, 0u);
    EXPECT_EQ(again.layer, fresh.layer);
    EXPECT_EQ(again.debugId, fresh.debugId);
    EXPECT_EQ(again.color, fresh.color);
    EXPECT_EQ(again.partCount, fresh.partCount);
    EXPECT_EQ(again.transforms, fresh.transforms);
    EXPECT_EQ(again.dirty, fresh.dirty);
    EXPECT_EQ(again.queued, 0u);
    EXPECT_EQ(again.cached, 0u);
    EXPECT_EQ(again.view, fresh.view);
    HandleClose(second);
}

TEST_F(ModelInstanceTest, GeosetsOfEqualCountsAreDuplicates) {
    // Mesh 0: three equal counts; the writer's reduced lists of mesh 1 differ at level 2.
    MdlTestData d = Meshes(1);
    MdlTestMesh reduced;
    // Mesh 1 has six indices at full detail and three at level 1, so level 1 needs an object of
    // its own. Its second reduced list stays empty, and level 2 ends up sharing the object of
    // level 1.
    reduced.indices = {0, 1, 2, 0, 2, 1};
    reduced.reduced1 = {0, 1, 2};
    d.meshes.push_back(reduced);
    Write(0x1234, MDL_STREAM_BLOATED_MODEL, ModelFile(d, MdlTestAnim{}));
    HModel m = Create(0x1234);
    CModelData* data = ModelFromHandle(m)->data;
    ASSERT_EQ(data->geosets[0].size(), 2u);
    // Duplicated handles differ in value even when they stand for the same geoset. Sharing can
    // therefore only be seen by comparing the objects behind them.
    const auto object = [](HGrGeoset g) { return HandleGetObject(g, HandleKey("grgm")); };
    for (u32 level = 1; level < 3; ++level) {
        EXPECT_NE(data->geosets[level][0], data->geosets[0][0]);
        EXPECT_EQ(object(data->geosets[level][0]), object(data->geosets[0][0]));
    }
    EXPECT_NE(object(data->geosets[1][1]), object(data->geosets[0][1]));
    EXPECT_EQ(object(data->geosets[2][1]), object(data->geosets[1][1]));

    // A second instance makes no geosets and resolves nothing again.
    const std::vector<HGrGeoset> before = data->geosets[0];
    HModel again = Create(0x1234);
    EXPECT_EQ(data->geosets[0], before);
    HandleClose(again);
    HandleClose(m);
}

TEST_F(ModelInstanceTest, ColourWordsFromParameterThreeAndOpacity) {
    Write(0x1234, MDL_STREAM_BLOATED_MODEL, ModelFile(Meshes(2), MdlTestAnim{}));
    HModel m = Create(0x1234);
    CModelInstance* inst = ModelFromHandle(m);
    ASSERT_TRUE(inst->flags & MODEL_FLAG_CONTENT);
    // The top byte FF is full alpha and the lower three bytes are the colour. The second half of
    // this test expects the same 66667F with another alpha.
    for (u32 p = 0; p < 2; ++p) EXPECT_EQ(GrModelGetPart(inst->renderModel, p)->color, 0xFF66667Fu) << p;
    // The debug id is the file id with the top four bits set: 0x1234 becomes 0xF0001234.
    EXPECT_EQ(GrModelObjectGetDebugId(GrModelFromHandle(inst->renderModel)), 0x1234u | 0xF0000000u);
    HandleClose(m);

    // Built at opacity 200: alpha 200 from the translucent set.
    CModelData* data = nullptr;
    CModelAnim* anim = nullptr;
    ModelFileOpen(MdlTestIdName(0x1234).c_str(), &data, &anim, nullptr);
    // Built by hand because the applied opacity has to be set between construction and build, and
    // ModelCreate does both in one call. The reference taken here is given back at the end and
    // frees the instance.
    auto* built = new CModelInstance;
    built->AddRef();
    ModelInstanceConstruct(built, anim, data, 0, ORIGIN);
    built->appliedOpacity = 200;
    ModelBuild(built);
    // Opacity 200 is C8 in hexadecimal and replaces the FF alpha, while the colour bytes stay as
    // they were.
    EXPECT_EQ(GrModelGetPart(built->renderModel, 0)->color, 0xC866667Fu);
    EXPECT_NE(built->look.translucentSet, nullptr);
    built->Release();
}

// Part order: meshes, emitters, lightning, streaks. A cloud or bolt the renderer refuses for its
// stored fields (all zero here) keeps its part number through an empty stand-in.
TEST_F(ModelInstanceTest, EffectPartsFollowMeshesInOrder) {
    // One mesh, one emitter, one lightning record and one streak make the four parts counted
    // below. The two lights take no part number.
    MdlTestData d = Meshes(1);
    d.emitters.push_back({});
    d.lightning.push_back({1, 1});
    d.streaks = 1;
    d.streakEmitters = 1;
    d.lights = 2;
    Write(0x1234, MDL_STREAM_BLOATED_MODEL, ModelFile(d, MdlTestAnim{}));
    HModel m = Create(0x1234);
    CModelInstance* inst = ModelFromHandle(m);
    ASSERT_TRUE(inst->flags & MODEL_FLAG_CONTENT);
    ASSERT_EQ(inst->emitters.size(), 1u);
    EXPECT_EQ(inst->emitters[0].enabled, 1u);
    // The list entry stays with a null cloud so that the emitter lists keep matching the file's
    // order. Code that walks the emitters has to allow for null here, and likewise for the null
    // bolt below.
    EXPECT_EQ(inst->emitters[0].cloud, nullptr);
    ASSERT_EQ(inst->lightning.size(), 1u);
    EXPECT_EQ(inst->lightning[0], nullptr);
    ASSERT_EQ(inst->streaks.size(), 1u);
    EXPECT_NE(inst->streaks[0], nullptr);
    ASSERT_EQ(inst->streakEnds.size(), 1u);
    EXPECT_EQ(inst->streakEnds[0].colorTrack, 0u);
    EXPECT_EQ(GrModelFromHandle(inst->renderModel)->parts.Count(), 4u);
    EXPECT_EQ(inst->look.partMaterial.size(), 4u);
    EXPECT_EQ(inst->lights.size(), 2u);
    EXPECT_TRUE(inst->flags & MODEL_FLAG_ANIMATED);
    for (u32 p = 0; p < 4; ++p) EXPECT_EQ(GrModelGetPart(inst->renderModel, p)->color, 0xFF66667Fu) << p;
    HandleClose(m);
}

// A render transform number the skeleton lacks (one bone here) would size the render model's
// transforms by file data: it becomes the default transform, with a line.
TEST_F(ModelInstanceTest, TransformNumbersBeyondSkeletonBecomeDefault) {
    MdlTestData d = Meshes(1);
    d.streaks = 1;
    d.streakEmitters = 1;
    Write(0x1234, MDL_STREAM_BLOATED_MODEL, ModelFile(d, MdlTestAnim{}));
    CModelData* data = nullptr;
    ModelFileOpen(MdlTestIdName(0x1234).c_str(), &data, nullptr, nullptr);
    // The bad number is written into the cached record after loading, so it is the build and not
    // the loader that has to catch it. 0xFFFFFFF0 is the 4294967280 in the expected line, and the
    // 1 there is the number of bones.
    LeWrite32(data->streaks.data() + MDL_STREAK_OFF_TRANSFORM, 0xFFFFFFF0);
    LogCapture log;
    HModel m = Create(0x1234);
    EXPECT_NE(ModelFromHandle(m)->streaks[0], nullptr);
    EXPECT_NE(log.All().find(u"2 Model: render transform 4294967280 beyond the skeleton's 1"),
              std::u16string::npos);
    HandleClose(m);
}

// The cloth gets its first constraints, then the reduced level with the second level's constraints
// after it (the level exists only then), unless the record is not simulated.
TEST_F(ModelInstanceTest, ClothsGetBothLevelsInOrder) {
    for (const bool simulated : {true, false}) {
        MdlTestStoredCloth stored = MdlTestClothGrid(6, 0);
        stored.texSets = 1;
        stored.sections = {1};
        stored.transforms = {0};
        if (!simulated) stored.flags = MDL_CLOTH_FLAG_UNSIMULATED;
        const std::vector<u8> bytes = MdlTestWriteStoredCloth(stored);
        Array<u8> record;
        u64 used = 0;
        // The stored form is expanded into the record the model file carries. The cloth tests hand
        // that record to the file writer unchanged, and the expected counts are read from it.
        ASSERT_TRUE(MdlClothExpand(bytes.data(), bytes.size(), &used, &record));
        const u8 flags = record[MDL_CLOTH_OFF_FLAGS];
        // The flag is read from the expanded record and not from the stored input, so the test
        // stops here if the expansion did not give the kind of cloth this pass is about.
        ASSERT_EQ(!(flags & MDL_CLOTH_FLAG_UNSIMULATED), simulated) << "the grid reduces";
        MdlTestData d = Meshes(1);
        d.cloth = true;
        d.clothCount = 1;
        d.clothRecords.assign(record.begin(), record.end());
        // Each pass needs its own id. With the same one, the second creation would get the first
        // pass's parked records and never read the new file.
        const u32 id = simulated ? 0x1234 : 0x1235;
        Write(id, MDL_STREAM_BLOATED_MODEL, ModelFile(d, MdlTestAnim{}));
        LogCapture log;
        HModel m = Create(id);
        CModelInstance* inst = ModelFromHandle(m);
        // Checked by hand and not with an assertion, so that the log can be put into the failure
        // message and the handle closed before the test ends.
        if (inst->cloths.size() != 1 || !inst->cloths[0]) {
            const std::u16string all = log.All();
            HandleClose(m);
            FAIL() << "no cloth: " << std::string(all.begin(), all.end());
        }
        const CGrCloth* c = GrClothFromHandle(inst->cloths[0]);
        // The expected counts come from the record's two edge fields: the first for level 0, the
        // second for level 1, which is there only when the cloth is simulated.
        EXPECT_EQ(c->levels[0].constraints.size(), LeRead16(&record[MDL_CLOTH_OFF_EDGES1]));
        EXPECT_EQ(c->levelCount, simulated ? 2u : 1u);
        if (simulated) {
            EXPECT_GT(c->levels[1].constraints.size(), 0u);
            EXPECT_EQ(c->levels[1].constraints.size(), LeRead16(&record[MDL_CLOTH_OFF_EDGES2]));
        }
        EXPECT_EQ(log.All().find(u"GrCloth"), std::u16string::npos) << simulated;
        HandleClose(m);
    }
}

// Section lists the renderer's section walk would run past make no cloth (the part draws nothing).
TEST_F(ModelInstanceTest, ClothSectionsBeyondTheirTransformListMakeNoCloth) {
    // Read as counts, the first two rows ask for more transforms than they list: 171 of none and 2
    // of one. The last two do not, asking for 1 of one and 5 of five, yet they are refused too.
    // The check is therefore stricter than comparing a total with the list's length.
    const struct {
        std::vector<u32> sections, transforms;
    } cases[] = {{{0xAB}, {}}, {{2}, {0}}, {{0, 1}, {0}}, {{5}, {0, 0, 0, 0, 0}}};
    u32 id = 0x1300;
    for (const auto& c : cases) {
        MdlTestStoredCloth stored = MdlTestClothGrid(4, 0);
        stored.texSets = 1;
        stored.flags = MDL_CLOTH_FLAG_UNSIMULATED;
        stored.sections = c.sections;
        stored.transforms = c.transforms;
        const std::vector<u8> bytes = MdlTestWriteStoredCloth(stored);
        Array<u8> record;
        u64 used = 0;
        ASSERT_TRUE(MdlClothExpand(bytes.data(), bytes.size(), &used, &record));
        MdlTestData d = Meshes(1);
        d.cloth = true;
        d.clothCount = 1;
        d.clothRecords.assign(record.begin(), record.end());
        Write(++id, MDL_STREAM_BLOATED_MODEL, ModelFile(d, MdlTestAnim{}));
        LogCapture log;
        HModel m = Create(id);
        // The cloth keeps its place in the list with a null handle, so the numbering does not
        // shift when a record is refused.
        ASSERT_EQ(ModelFromHandle(m)->cloths.size(), 1u);
        EXPECT_EQ(ModelFromHandle(m)->cloths[0], nullptr) << c.sections[0];
        EXPECT_NE(log.All().find(u"2 Model: cloth 0 has sections its"), std::u16string::npos)
            << c.sections[0];
        HandleClose(m);
    }
}

// Holds copies of everything it needs, so that the entries stay valid after the hook returns.
struct SoundNote {
    std::string call;
    u32 flags;
    float position[3];
    float parameter;
};
std::vector<SoundNote> s_sounds;
void OnSoundCall(const SndCallNote& n) {
    const std::string call = n.name;
    // Other sound calls are ignored, which lets the test compare the number of entries with the
    // number of sounds started.
    if (call != "SndPlay3d" && call != "SndSetPosition") return;
    s_sounds.push_back({call, n.a, {n.position[0], n.position[1], n.position[2]}, n.value});
}

// Sound events past the last sequence start with the build, at their point carried through the
// model frame, the one the update moves them by later; creation option 4 starts none.
TEST_F(ModelInstanceTest, AmbientSoundsStartAtBuildInTheModelFrame) {
    MdlTestAnim anim;
    anim.soundEvents = 3;
    // The file is put together here because it needs a fourth chunk with the name of the sound
    // that the events refer to.
    Write(0x1234, MDL_STREAM_BLOATED_MODEL,
          GrTestChunkFile(MDL_FILE_TYPE_MODEL,
                          {{MDL_CHUNK_TEXTURE_NAMES, MdlTestWriteNames({u"white.dds"})},
                           {MDL_CHUNK_DATA, MdlTestWriteData(Meshes(1))},
                           {MDL_CHUNK_ANIM, MdlTestWriteAnim(anim)},
                           {MDL_CHUNK_SOUND_NAMES, MdlTestWriteNames({MdlTestIdName(0x777)})}}));
    CModelData* data = nullptr;
    CModelAnim* a = nullptr;
    ModelFileOpen(MdlTestIdName(0x1234).c_str(), &data, &a, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->soundEventCount, 3u);
    // Event 0 belongs to sequence 0; events 1 and 2 to none (index 1 and 5 of one sequence).
    const u32 sequenceOf[3] = {0, 1, 5};
    for (u32 e = 0; e < 3; ++e) {
        LeWrite32(a->sounds.data() + 4 * e, sequenceOf[e]);
        // The block starts with one index entry per event, and the event records follow after all
        // three of them. Inside a record the test sets a float at byte 8, used as the sound's
        // parameter, and three 16-bit coordinates at byte 12, which are 1, 2 and 3 for each event.
        u8* ev = a->sounds.data() + 3 * MDL_SOUND_EVENT_INDEX_BYTES + e * MDL_SOUND_EVENT_RECORD_BYTES;
        LeWriteF32(ev + 8, float(e));
        for (u32 k = 0; k < 3; ++k) LeWrite16(ev + 12 + 2 * k, u16(k + 1));
    }
    SndSetCallHookForTest(OnSoundCall);
    for (u32 options : {0u, u32{MODEL_OPT_NO_SOUNDS}}) {
        s_sounds.clear();
        auto* inst = new CModelInstance;
        inst->AddRef();
        const float at[3] = {10, 0, 0};
        // Construction and build are separate here so that the up axis can be changed between
        // them. The sounds start inside the build, so a later change would miss their first
        // position.
        ModelInstanceConstruct(inst, a, data, options, at);
        // Forward along y and up along x: the frame takes (1, 2, 3) to (3, 2, -1) about the position.
        const float up[3] = {1, 0, 0};
        std::copy_n(up, 3, inst->up);
        ModelBuild(inst);
        if (options) {
            EXPECT_TRUE(s_sounds.empty());
            EXPECT_FALSE(inst->flags & MODEL_FLAG_SOUNDS_PLAYING);
            inst->Release();
            continue;
        }
        // Events 1 and 2 start, while event 0 belongs to a sequence and waits for it. The
        // parameters checked below are 1 and 2, the event numbers written above, which shows that
        // the right two were chosen.
        ASSERT_EQ(s_sounds.size(), 2u);
        EXPECT_EQ(inst->ambientSounds.size(), 2u);
        EXPECT_TRUE(inst->flags & MODEL_FLAG_SOUNDS_PLAYING);
        for (u32 i = 0; i < 2; ++i) {
            EXPECT_EQ(s_sounds[i].flags, 0x811u);
            EXPECT_EQ(s_sounds[i].parameter, float(i + 1));
            // The point (1, 2, 3) becomes (3, 2, -1) in the model's frame, and adding the position
            // (10, 0, 0) gives (13, 2, -1).
            EXPECT_EQ(s_sounds[i].position[0], 13.0f);
            EXPECT_EQ(s_sounds[i].position[1], 2.0f);
            EXPECT_EQ(s_sounds[i].position[2], -1.0f);
        }
        // The list is emptied so that only the update's calls are seen. With the instance unmoved,
        // the update must arrive at the same point as the build; a different transform in either
        // place would make the sound jump.
        s_sounds.clear();
        ModelUpdateSoundPositions(inst);
        ASSERT_FALSE(s_sounds.empty());
        EXPECT_EQ(s_sounds[0].call, "SndSetPosition");
        EXPECT_EQ(s_sounds[0].position[0], 13.0f);
        EXPECT_EQ(s_sounds[0].position[2], -1.0f);
        inst->Release();
    }
    SndSetCallHookForTest(nullptr);
}

// Collision planes are handed out in emitter order like shapes; an emitter whose cloud the
// renderer refuses still takes its share, and a count past the records gives none.
TEST_F(ModelInstanceTest, EmittersTakeTheirCollisionPlanesInOrder) {
    // The last number of each emitter is how many planes it takes: 1, 2, 0 and 1 from a total of
    // three. The first takes plane 0 although its cloud is refused, the second takes planes 1 and
    // 2, and the last finds none left.
    MdlTestData d = Meshes(1);
    d.emitters = {{MDL_TRANSFORM_DEFAULT, 0, 1, 0.0f, 0.0f, 1},  // refused cloud: plane 0 skipped
                  {MDL_TRANSFORM_DEFAULT, 0, 1, 0.0f, 1.0f, 2},
                  {MDL_TRANSFORM_DEFAULT, 0, 1, 0.0f, 1.0f, 0},
                  {MDL_TRANSFORM_DEFAULT, 0, 1, 0.0f, 1.0f, 1}};  // none left
    d.typed = 3;
    // Each entry is the four plane numbers a, b, c, d followed by the factor. The nines of plane 0
    // belong to the refused emitter and would show up below if the others did not move past its
    // share.
    d.planes = {{9, 9, 9, 9, 9}, {0, 0, 1, -2, 0.5f}, {1, 0, 0, 3, 0.25f}};
    d.planeKinds = {1, 3, 7};  // 7 is no obstacle type: bounce
    Write(0x1234, MDL_STREAM_BLOATED_MODEL, ModelFile(d, MdlTestAnim{}));
    LogCapture log;
    HModel m = Create(0x1234);
    CModelInstance* inst = ModelFromHandle(m);
    ASSERT_EQ(inst->emitters.size(), 4u);
    EXPECT_EQ(inst->emitters[0].cloud, nullptr);
    ASSERT_NE(inst->emitters[1].cloud, nullptr);
    const auto& planes = GrCloudFromHandle(inst->emitters[1].cloud)->planes;
    ASSERT_EQ(planes.Count(), 2u);
    EXPECT_EQ(planes[0].plane.c, 1.0f);
    EXPECT_EQ(planes[0].plane.d, -2.0f);
    EXPECT_EQ(planes[0].kind, u32{GR_PLANE_KILL});
    EXPECT_EQ(planes[0].factor, 0.5f);
    EXPECT_EQ(planes[1].plane.a, 1.0f);
    EXPECT_EQ(planes[1].kind, u32{GR_PLANE_BOUNCE});
    EXPECT_EQ(planes[1].factor, 0.25f);
    // Emitters 2 and 3 both end with no planes, but only the one that asked for one causes a line
    // in the log.
    EXPECT_EQ(GrCloudFromHandle(inst->emitters[2].cloud)->planes.Count(), 0u);
    EXPECT_EQ(GrCloudFromHandle(inst->emitters[3].cloud)->planes.Count(), 0u);
    EXPECT_NE(log.All().find(u"2 Model: emitter asks for 1 planes, 0 left"), std::u16string::npos);
    HandleClose(m);
}

// A lightning record's part number below the part count names a part record, whose colour track it
// takes; numbers from the part count on name the effect parts.
TEST_F(ModelInstanceTest, LightningTakesTheColourTrackOfThePartItNames) {
    CModelData* d = ModelDataCreate(u"bolts");
    // There is one part record, so part number 0 names it and number 1 names the first effect
    // part. Their colour track numbers are 1 and 2 and count from one: they pick the first and
    // second track of the list built below.
    d->parts.push_back({0, 0x1, 0, 0, 0, 1, 0});
    d->effectParts.push_back({0, 0x1, 0, 0, 0, 2, 0, 0, 0});
    d->lightningCount = 2;
    d->lightning.assign(2 * MDL_LIGHTNING_BYTES, 0);
    for (u32 i = 0; i < 2; ++i) {
        u8* r = d->lightning.data() + i * MDL_LIGHTNING_BYTES;
        LeWrite32(r + MDL_LIGHTNING_OFF_MATERIAL, i);
        LeWriteF32(r + 8, 1.0f);  // life bounds
        LeWriteF32(r + 12, 1.0f);
        LeWrite32(r + 20, 4);  // interior points
    }
    // Two one-key colour tracks: {id, key count, time, colour}.
    std::vector<u8> tracks(2 * 16, 0);
    ModelRecordList list;
    for (u32 t = 0; t < 2; ++t) {
        u8* r = tracks.data() + 16 * t;
        LeWrite32(r, 0x50 + t);
        LeWrite32(r + 4, 1);
        LeWrite32(r + 12, t ? 0xFF00FF00u : 0xFF0000FFu);
        // The list stores pointers into the tracks vector. The vector got its full size up front
        // and must neither grow nor go away while the list is in use.
        list.records.push_back(r);
    }
    list.count = 2;
    const std::vector<HGrLightning> bolts = ModelBuildLightning(d, list);
    ASSERT_EQ(bolts.size(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        ASSERT_NE(bolts[i], nullptr);
        const CGrLightning* l = GrLightningFromHandle(bolts[i]);
        ASSERT_EQ(l->ramp.Count(), 1u);
        EXPECT_EQ(l->ramp[0], i ? 0xFF00FF00u : 0xFF0000FFu) << i;
        // The bolts are handed to the caller, who closes each of them. There is no instance here
        // that would do it.
        HandleClose(bolts[i]);
    }
    // The record was never given a reference, so no release will park or free it and the test
    // deletes it directly.
    delete d;
}

// A model without animated content only takes its detail level and goes on the list: once the pose
// of its first sequence start is written, the update writes nothing into its render model.
TEST_F(ModelInstanceTest, StaticModelUpdateOnlyAppends) {
    MdlTestAnim still;
    still.sequences[0].end = 0;  // a sequence of no length never moves
    Write(0x1234, MDL_STREAM_BLOATED_MODEL, ModelFile(Meshes(1), still));
    ModelImmediateMaterials(1);
    HModel m = Create(0x1234);
    CModelInstance* inst = ModelFromHandle(m);
    ASSERT_TRUE(inst->flags & MODEL_FLAG_CONTENT);
    Array<HGrModel> list(4);
    // The first update writes the starting pose. The list is cleared afterwards so that only the
    // two later updates are counted.
    ModelUpdate(m, &list, 0.5f, 0);
    list.Clear();
    EXPECT_EQ(inst->flags & 0xFC000000u, 0u);
    const u32 sentinel = 0x12345678;
    // The colour and the transform are set to values the model would not produce by itself. If a
    // later update wrote either of them, the checks at the end would find something else.
    GrModelSetPartColor(inst->renderModel, 0, &sentinel);
    GrMatrixRecord moved;
    GrMatrixIdentity(&moved);
    moved.m[3] = 5.0f;
    ModelSetRenderTransform(inst->renderModel, 0, moved);
    // Each update appends the render model without looking for an earlier entry, so two updates
    // leave it in the list twice.
    for (int frame = 0; frame < 2; ++frame) ModelUpdate(m, &list, 0.5f, 0);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0], inst->renderModel);
    EXPECT_EQ(GrModelGetPart(inst->renderModel, 0)->color, sentinel);
    EXPECT_EQ(GrModelGetTransformRecord(inst->renderModel, 0)->m[3], 5.0f);
    HandleClose(m);
    ModelImmediateMaterials(0);
}

// The slot that projected effect stages name: after the texture animations and the environment
// slot. A model with its own projection transform (flag 8) has it at that very slot, so flag 8 adds
// nothing to the count.
TEST(ModelProjectionSlotTest, FlagEightAddsNothing) {
    // No fixture is needed: the slot is worked out from the two records alone, without a device,
    // an archive or an instance.
    CModelData* d = ModelDataCreate(u"m");
    CModelAnim* a = ModelAnimCreate(u"m");
    a->textureAnims.resize(2);
    const struct {
        u32 flags, slot;
    } cases[] = {{0, 2},
                 {MODEL_DATA_FLAG_ENVIRONMENT, 3},
                 {MODEL_DATA_FLAG_PROJECTION, 2},
                 {MODEL_DATA_FLAG_ENVIRONMENT | MODEL_DATA_FLAG_PROJECTION, 3}};
    for (const auto& c : cases) {
        d->flags = c.flags;
        EXPECT_EQ(MdlTexProjectionSlot(d, a), c.slot) << c.flags;
    }
    // The data record still has both flags from the last case. Without an animation record there
    // are no texture animations to count, so only the environment slot remains and the answer is
    // 1.
    EXPECT_EQ(MdlTexProjectionSlot(d, nullptr), 1u);
    delete a;
    delete d;
}

TEST_F(ModelInstanceTest, ValueMappings) {
    // A null trace means that the value is known and must be mapped in silence. Stored emitter
    // shapes 3 and 4 change places, as do light types 0 and 1. Unknown values get a trace and a
    // fallback: 4 for emitter shapes, 1 for light types and 0 for endpoint shapes.
    struct Case {
        u32 (*map)(u32);
        u32 stored, mapped;
        const char* trace;
    } cases[] = {
        {ModelMapEmitterShape, 0, 0, nullptr},
        {ModelMapEmitterShape, 2, 2, nullptr},
        {ModelMapEmitterShape, 3, 4, nullptr},
        {ModelMapEmitterShape, 4, 3, nullptr},
        {ModelMapEmitterShape, 7, 4, "Model: Unknown emitter shape 7"},
        {ModelMapLightType, 0, 1, nullptr},
        {ModelMapLightType, 1, 0, nullptr},
        {ModelMapLightType, 2, 1, "Model: Unknown light type 2"},
        {ModelMapEndpointShape, 2, 2, nullptr},
        {ModelMapEndpointShape, 3, 0, "Model: Unknown endpoint shape 3"},
    };
    for (const Case& c : cases) {
        // The traces are cleared for each row, so the count of one below belongs to this row's
        // call alone.
        g_mdlTestTraces.clear();
        EXPECT_EQ(c.map(c.stored), c.mapped) << c.stored;
        if (c.trace) {
            ASSERT_EQ(g_mdlTestTraces.size(), 1u) << c.trace;
            EXPECT_NE(g_mdlTestTraces[0].find(c.trace), std::string::npos);
        } else {
            EXPECT_TRUE(g_mdlTestTraces.empty()) << c.stored;
        }
    }
}

}  // namespace
