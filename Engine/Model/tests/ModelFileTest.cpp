// The model file cache: one parse per name and kind whatever the letter case, the bloated stream
// found or expanded, refused files left as empty entries, the second parse of animation data that
// no longer parses, borrowed sources through the cache, and the small-model rule.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/File.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/tests/support/MdlArchiveTest.h"
#include "Tools/ContentKit/MdlStoredWriter.h"
#include "Tools/ContentKit/MdlTestWriter.h"
#include "Engine/Model/tests/support/MdlTraceCapture.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/OsTestDir.h"

namespace {

using Chunks = std::vector<std::pair<u32, std::vector<u8>>>;

// Puts both kinds of record into one file, so that a single open can parse model data and
// animation from it.
std::vector<u8> ModelFile(const MdlTestData& d, const MdlTestAnim& a) {
    return GrTestChunkFile(MDL_FILE_TYPE_MODEL,
                           {{MDL_CHUNK_DATA, MdlTestWriteData(d)}, {MDL_CHUNK_ANIM, MdlTestWriteAnim(a)}});
}

// Meshes draw with a part's material.
MdlTestData Meshes(u32 count, u32 indices = 3) {
    MdlTestData d;
    d.parts.push_back({});
    MdlTestMesh mesh;
    mesh.indices.clear();
    // The indices repeat 0, 1, 2, so a mesh can have as many as a test wants without needing more
    // than three vertices.
    for (u32 i = 0; i < indices; ++i) mesh.indices.push_back(u16(i % 3));
    d.meshes.assign(count, mesh);
    return d;
}

MdlTestData OneMesh() {
    return Meshes(1);
}

// Cached records are deleted by the test that made them, so that each test starts with an empty
// cache.
class ModelFileTest : public MdlArchiveTest {
protected:
    ModelFileTest() : MdlArchiveTest("modelfile") {}
    void SetUp() override {
        // The archive is opened before the trace sink is set and the old traces are cleared in
        // between, so a test sees only the traces of its own calls.
        OpenArchive();
        g_mdlTestTraces.clear();
        DebugTraceSetSink(MdlTestTraceSink);
    }
    void TearDown() override {
        // The sink goes first, so that nothing traced during cleanup is collected. The records are
        // deleted while the archive is still open.
        DebugTraceSetSink(nullptr);
        for (CModelFileRecord* r : m_made) delete r;
        CloseArchive();
    }
    // Opens with the outputs asked for, keeping the records for deletion.
    void Open(const std::u16string& name, CModelData** data, CModelAnim** anim, HFile* file = nullptr) {
        ModelFileOpen(name.c_str(), data, anim, file);
        // A cached open returns a pointer that is already in the list. Adding it again would make
        // TearDown delete the record twice.
        if (data && *data && !Made(*data)) m_made.push_back(*data);
        if (anim && *anim && !Made(*anim)) m_made.push_back(*anim);
    }
    bool Made(CModelFileRecord* r) const {
        for (CModelFileRecord* m : m_made)
            if (m == r) return true;
        return false;
    }
    // Holds each record once. A test that deletes or releases its records itself must clear this
    // list, or TearDown deletes them again.
    std::vector<CModelFileRecord*> m_made;
};

TEST_F(ModelFileTest, SecondOpenFindsBothRecordsWithoutParsing) {
    const std::u16string name = MdlTestIdName(0x1234);
    Write(0x1234, MDL_STREAM_BLOATED_MODEL, ModelFile(OneMesh(), MdlTestAnim{}));
    CModelData* d1 = nullptr;
    CModelAnim* a1 = nullptr;
    HFile f1 = nullptr;
    Open(name, &d1, &a1, &f1);
    ASSERT_NE(f1, nullptr);
    HandleClose(f1);
    EXPECT_EQ(d1->meshes.count, 1u);
    EXPECT_EQ(a1->bones.size(), 1u);
    EXPECT_EQ(ModelFileIsCached(MODEL_RECORD_DATA, name.c_str()), 1u);
    EXPECT_EQ(ModelFileIsCached(MODEL_RECORD_ANIM, name.c_str()), 1u);

    // Whatever the stream holds now, the cached records answer.
    Write(0x1234, MDL_STREAM_BLOATED_MODEL, {1, 2, 3});
    CModelData* d2 = nullptr;
    CModelAnim* a2 = nullptr;
    // The handle starts as a non-null dummy, so the null found afterwards proves that the open
    // wrote to it. A cache hit opens no file and has no handle to give.
    HFile f2 = reinterpret_cast<HFile>(uptr{1});
    Open(name, &d2, &a2, &f2);
    EXPECT_EQ(d2, d1);
    EXPECT_EQ(a2, a1);
    EXPECT_EQ(f2, nullptr);
    EXPECT_EQ(d2->meshes.count, 1u);
}

TEST_F(ModelFileTest, NamesDifferingInLetterCaseShareEntries) {
    const std::string path = m_dir.path + "/Props/Barrel.mdl";
    std::filesystem::create_directories(m_dir.path + "/Props");
    const std::vector<u8> bytes = ModelFile(OneMesh(), MdlTestAnim{});
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    CModelData* d1 = nullptr;
    CModelAnim* a1 = nullptr;
    Open(OsTestProgPath(path), &d1, &a1);
    EXPECT_EQ(d1->meshes.count, 1u);
    EXPECT_TRUE(d1->flags & MODEL_DATA_FLAG_PATH);
    CModelData* d2 = nullptr;
    CModelAnim* a2 = nullptr;
    // The whole path is raised, folders included, not just the file name. Equal pointers below
    // then show that the lookup ignores case and that no second record was made.
    std::u16string upper = OsTestProgPath(path);
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    Open(upper, &d2, &a2);
    EXPECT_EQ(d2, d1);
    EXPECT_EQ(a2, a1);
}

TEST_F(ModelFileTest, AnimationOnlyRequestMakesNoModelDataEntry) {
    const std::u16string name = MdlTestIdName(0x2345);
    Write(0x2345, MDL_STREAM_BLOATED_MODEL, ModelFile(OneMesh(), MdlTestAnim{}));
    CModelAnim* a = nullptr;
    Open(name, nullptr, &a);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->bones.size(), 1u);
    // The file does hold model data, but only the kinds the caller passes an output for get an
    // entry.
    EXPECT_EQ(ModelFileIsCached(MODEL_RECORD_DATA, name.c_str()), 0u);
    EXPECT_EQ(ModelFileIsCached(MODEL_RECORD_ANIM, name.c_str()), 1u);
}

TEST_F(ModelFileTest, LooseFileThatIsNoModelIsRefusedAndNeverExpanded) {
    const std::string path = m_dir.path + "/notes.mdl";
    // A chunk file of another type, then no chunk file at all.
    for (const std::vector<u8>& bytes : {GrTestChunkFile(3, {}), std::vector<u8>{'h', 'i'}}) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        LogCapture log;
        CModelData* d = nullptr;
        CModelAnim* a = nullptr;
        HFile file = nullptr;
        Open(OsTestProgPath(path), &d, &a, &file);
        // The whole log is compared, so a refused file must give exactly this one line.
        EXPECT_EQ(log.Take(), u"2 Model: invalid model file '" + OsTestProgPath(path) + u"'\n");
        // An expansion would have left a "Rebloating" trace. A loose path has no stored stream to
        // rebuild from.
        EXPECT_TRUE(g_mdlTestTraces.empty());
        EXPECT_EQ(d->meshes.count, 0u);
        EXPECT_TRUE(a->bones.empty());
        // The file did open, so its handle reaches the caller although the content was refused,
        // and the caller has to close it.
        ASSERT_NE(file, nullptr);
        HandleClose(file);
        // Both passes use the same path. Without this the empty entries of the first pass would
        // answer the second, and the two-byte file would never be read.
        for (CModelFileRecord* r : m_made) delete r;
        m_made.clear();
    }
}

TEST_F(ModelFileTest, MissingFileLeavesEmptyEntriesUntilTheyAreReleased) {
    const std::u16string name = MdlTestIdName(0x3456);
    LogCapture log;
    CModelData* d = nullptr;
    CModelAnim* a = nullptr;
    HFile file = nullptr;
    Open(name, &d, &a, &file);
    EXPECT_EQ(log.Take(), u"2 Model: file '0x003456' could not be opened (2)\n");
    EXPECT_EQ(file, nullptr);
    // Even a failed open gives usable records, so callers get an empty model and not a null
    // pointer.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ModelFileIsCached(MODEL_RECORD_DATA, name.c_str()), 1u);

    // The file arrives: the empty entries still answer until their users let them go.
    Write(0x3456, MDL_STREAM_BLOATED_MODEL, ModelFile(OneMesh(), MdlTestAnim{}));
    CModelData* again = nullptr;
    Open(name, &again, nullptr);
    EXPECT_EQ(again, d);
    EXPECT_EQ(again->meshes.count, 0u);

    // The releases below end these two records, so they must leave the list before TearDown could
    // delete them again.
    m_made.clear();
    for (CModelFileRecord* r : {static_cast<CModelFileRecord*>(d), static_cast<CModelFileRecord*>(a)}) {
        // Taking a reference and giving it back with 1 as the second argument drops the record at
        // once, as the two cache checks below confirm.
        ModelRecordAddRef(r);
        ModelRecordRelease(r, 1);
    }
    EXPECT_EQ(ModelFileIsCached(MODEL_RECORD_DATA, name.c_str()), 0u);
    EXPECT_EQ(ModelFileIsCached(MODEL_RECORD_ANIM, name.c_str()), 0u);
    CModelData* fresh = nullptr;
    Open(name, &fresh, nullptr);
    // With the empty entry gone, the same name is read again and now yields the file's mesh.
    EXPECT_EQ(fresh->meshes.count, 1u);
}

TEST_F(ModelFileTest, MissingBloatedStreamIsExpandedFromTheStoredOne) {
    // The stored file has no chunks, since only the attempt to expand it is tested. The open may
    // therefore still fail, which is why the handle is checked before it is closed.
    Write(0x4567, MDL_STREAM_STORED, GrTestChunkFile(MDL_FILE_TYPE_MODEL, {}));
    LogCapture log;
    HFile f = ModelStreamOpen(MdlTestIdName(0x4567).c_str(), FILE_READ);
    ASSERT_EQ(g_mdlTestTraces.size(), 1u);
    EXPECT_EQ(g_mdlTestTraces[0], "Rebloating model file 0x4567");
    if (f) HandleClose(f);
    // Without any stream there is nothing to expand.
    g_mdlTestTraces.clear();
    EXPECT_EQ(ModelStreamOpen(MdlTestIdName(0x4568).c_str(), FILE_READ), nullptr);
    EXPECT_TRUE(g_mdlTestTraces.empty());
    // The capture also covers the first open, so the line is searched for and the log is not
    // compared as a whole.
    EXPECT_NE(log.Take().find(u"2 Model: file '0x004568' could not be opened (2)\n"), std::u16string::npos);
}

TEST_F(ModelFileTest, AnimationDataThatDoesNotParseIsReexpandedAndParsedAgain) {
    MdlTestAnim stale;
    // This version makes only the animation chunk unreadable. The model data beside it still
    // parses, with one mesh.
    stale.version = 37;
    Write(0x5678, MDL_STREAM_BLOATED_MODEL, ModelFile(OneMesh(), stale));
    // The stored form holds two meshes and two sequences, so the rebuilt stream shows.
    MdlStoredData stored;
    stored.meshes.resize(2);
    MdlStoredAnim storedAnim;
    storedAnim.sequences.resize(2);
    storedAnim.sequences[1].id = 2;
    Write(0x5678, MDL_STREAM_STORED, MdlStoredWriteFile(MDL_FILE_TYPE_MODEL, stored, storedAnim));
    LogCapture log;
    CModelData* d = nullptr;
    CModelAnim* a = nullptr;
    Open(MdlTestIdName(0x5678), &d, &a);
    const std::u16string lines = log.Take();
    EXPECT_NE(lines.find(u"1 Model: rebloating '0x005678'\n"), std::u16string::npos)
        << std::string(lines.begin(), lines.end());
    // Both parse from the rebuilt stream.
    EXPECT_EQ(d->meshes.count, 2u);
    EXPECT_EQ(a->sequences.size(), 2u);
}

TEST_F(ModelFileTest, BorrowedSourcesOpenThroughTheCache) {
    const std::u16string source = MdlTestIdName(0x6789);
    Write(0x6789, MDL_STREAM_BLOATED_MODEL, ModelFile(MdlTestData{}, MdlTestAnim{}));
    // This file carries animation only, plus the name of the source it borrows from, so opening it
    // has to open the source as well.
    Write(0x678A, MDL_STREAM_BLOATED_MODEL,
          GrTestChunkFile(MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_ANIM, MdlTestWriteAnim(MdlTestAnim{})},
                                                {MDL_CHUNK_ANIM_SOURCE_NAMES, MdlTestWriteNames({source})}}));
    CModelAnim* a = nullptr;
    Open(MdlTestIdName(0x678A), nullptr, &a);
    ASSERT_EQ(a->sources.size(), 1u);
    // The source was opened on behalf of the model and never returned through Open, so it is not
    // in m_made. The test has to release it itself at the end, or it would stay in the cache for
    // the next test.
    CModelAnim* s = static_cast<CModelAnim*>(ModelFileFind(MODEL_RECORD_ANIM, source.c_str()));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(a->sources[0], s);
    // The one reference is the borrowing model's; the lookup just above added none.
    EXPECT_EQ(s->refCount, 1);
    EXPECT_EQ(ModelFileIsCached(MODEL_RECORD_DATA, source.c_str()), 0u);
    // The model's reference parks the source; revived and let go at once, it leaves the cache.
    ModelAnimClear(a);
    ModelRecordAddRef(s);
    ModelRecordRelease(s, 1);
    EXPECT_EQ(ModelFileIsCached(MODEL_RECORD_ANIM, source.c_str()), 0u);
}

TEST_F(ModelFileTest, SmallModelRule) {
    struct Case {
        const char* what;
        u32 meshes;
        u32 indices;
        float height;  // second value of bound set 0 (the third is 0)
        bool both;     // both kinds parsed in the one call
        bool impostor;
    };
    // A model loses its impostor when it is small or when its span is below 2.0. The second row
    // has 240 indices in all, fewer than the third, yet is not small, because it has two meshes.
    // The fourth row is not small either and loses the impostor through its span of 1.5 alone.
    const Case cases[] = {
        {"one mesh of 120 indices is small", 1, 120, 20.0f, true, false},
        {"two such meshes are not", 2, 120, 20.0f, true, true},
        {"one mesh of 300 indices is not", 1, 300, 20.0f, true, true},
        {"a span below 2.0 keeps no impostor", 2, 120, 1.5f, true, false},
        {"a span of 2.0 keeps it", 2, 120, 2.0f, true, true},
        {"only when both kinds are parsed", 1, 120, 20.0f, false, true},
    };
    u32 id = 0x7000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MdlTestData d = Meshes(c.meshes, c.indices);
        MdlTestAnim a;
        a.bounds = {0};
        std::vector<u8> anim = MdlTestWriteAnim(a);
        LeWrite32(anim.data() + MDL_ANIM_OFF_SECTIONS, 0x2);
        // The height is patched into the finished bytes, 8 bytes behind the header. It must come
        // back as bounds[0][1], which is checked below, so a change to the layout shows up there.
        LeWriteF32(anim.data() + MDL_ANIM_HEADER_BYTES + 8, c.height);
        // Each case gets an id of its own, from 0x7001 on; with a shared id the cached records of
        // the case before would answer.
        Write(++id, MDL_STREAM_BLOATED_MODEL,
              GrTestChunkFile(MDL_FILE_TYPE_MODEL,
                              {{MDL_CHUNK_DATA, MdlTestWriteData(d)}, {MDL_CHUNK_ANIM, anim}}));
        CModelData* data = nullptr;
        CModelAnim* anims = nullptr;
        if (c.both) {
            Open(MdlTestIdName(id), &data, &anims);
        } else {
            // The same small model as in the first row, but opened in two calls. Neither call
            // parses both kinds, so the rule is not applied and the impostor flag stays set.
            Open(MdlTestIdName(id), nullptr, &anims);
            Open(MdlTestIdName(id), &data, nullptr);
        }
        ASSERT_EQ(data->meshes.count, c.meshes);
        EXPECT_FLOAT_EQ(anims->bounds[0][1], c.height);
        EXPECT_EQ((anims->flags & MODEL_ANIM_FLAG_IMPOSTOR) != 0, c.impostor);
    }
}

}  // namespace
