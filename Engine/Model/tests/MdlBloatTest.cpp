// The expansion of stored models into their bloated and collision streams: what each stream holds,
// the one-shot, two-step and abandoned forms, failing chunks left out with their report, meshes
// (normals, texture runs, bone runs, reduced lists), key decoding into quaternions, the sections of
// the animation data, and stored bytes cut anywhere never read past.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/File.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Model/MdlAnimCombine.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlBloatInternal.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/tests/support/MdlArchiveTest.h"
#include "Tools/ContentKit/MdlStoredWriter.h"
#include "Engine/Model/tests/support/MdlTraceCapture.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/OsTestDir.h"

namespace {

// Holds one reference for as long as the scope lasts, so that a test left early by a failed ASSERT
// still releases the record.
template <typename T>
struct Owned {
    T* r;
    explicit Owned(T* record) : r(record) { ModelRecordAddRef(r); }
    ~Owned() { ModelRecordRelease(r, 1); }
    T* operator->() const { return r; }
};

// The reductions a test scripts: per parameter the share of the indices kept (0: none answered).
struct Script {
    float keep1 = 1.0f, keep2 = 1.0f;
    u32 calls = 0;
} s_script;
// Stands in for the mesh reduction so that the size of each reduced list is known beforehand.
// False means that no list was made, which is not the same as an empty list.
bool ScriptedReduce(const u16* indices, u32 count, float parameter, Array<u16>* out) {
    ++s_script.calls;
    // A parameter of exactly 1 selects keep1 and any other selects keep2, so a test that scripts
    // both must use 1 for the first reduction and something else for the second.
    const float keep = parameter == 1.0f ? s_script.keep1 : s_script.keep2;
    if (keep == 0.0f) return false;
    // Cut down to whole triangles: 0.95 of 60 is 57 and stays, while 0.25 of 30 is 7.5, rounds to
    // 8 and becomes 6.
    const u32 n = u32(std::lround(count * keep)) / 3 * 3;
    out->Append(indices, n);
    return true;
}

// A square strip of n triangles over n + 2 vertices.
MdlStoredMesh Strip(u32 triangles) {
    // Triangle t uses the vertices t, t + 1 and t + 2, so 20 triangles give 22 vertices and 60
    // indices.
    MdlStoredMesh m;
    m.vertices = triangles + 2;
    m.indices.clear();
    for (u32 t = 0; t < triangles; ++t)
        for (u32 k = 0; k < 3; ++k) m.indices.push_back(u16(t + k));
    return m;
}

MdlStoredData OneMesh(MdlStoredMesh m = MdlStoredMesh{}) {
    MdlStoredData d;
    d.meshes.push_back(std::move(m));
    return d;
}

// Runs stored models through MdlBloat and reads the resulting streams back from the archive. The
// trace list, the script and the reducer are shared by the whole process, so SetUp resets them for
// each test and TearDown takes the sink and the reducer out again.
class MdlBloatTest : public MdlArchiveTest {
protected:
    MdlBloatTest() : MdlArchiveTest("mdlbloat") {}
    void SetUp() override {
        OpenArchive();
        g_mdlTestTraces.clear();
        DebugTraceSetSink(MdlTestTraceSink);
        s_script = Script{};
        MdlBloatSetReducerForTest(ScriptedReduce);
    }
    void TearDown() override {
        MdlBloatSetReducerForTest(nullptr);
        DebugTraceSetSink(nullptr);
        CloseArchive();
    }
    // One chunk of a stream (empty when absent).
    std::vector<u8> Chunk(u32 id, u32 stream, u32 chunk) {
        // A missing stream, one that does not open and a missing chunk all give an empty result,
        // so a test that expects absence cannot tell them apart.
        const std::vector<u8> file = Read(id, stream);
        HRiff riff = file.empty() ? nullptr : RiffOpen(0, u32(file.size()), file.data());
        if (!riff) return {};
        u32 size = 0;
        const u8* p = static_cast<const u8*>(RiffReadChunk(riff, chunk, &size));
        // The bytes are copied out before the chunk is released and the handle closed. With size
        // starting at 0, a null pointer whose size was left alone makes an empty range, and the
        // release is skipped.
        std::vector<u8> out(p, p + size);
        if (p) RiffReleaseChunk(riff, chunk);
        HandleClose(riff);
        return out;
    }
    // The result is 1 when all went well and 0 when something failed. written tells separately
    // whether streams were stored, since a model with one bad chunk is still written. Without a
    // state word the whole work is done in one call.
    u32 Bloat(u32 id, const std::vector<u8>& stored, uptr* state = nullptr, bool* written = nullptr) {
        return MdlBloat(id, u32(stored.size()), stored.data(), state, written);
    }
    // Stream 2 through the readers: both parts parse.
    void ExpectParses(u32 id) {
        // Goes through the loaders for geometry and animation, so a stream that merely looks right
        // by its bytes does not pass. A failed ASSERT ends this helper, not the test that called
        // it.
        const std::vector<u8> file = Read(id, MDL_STREAM_BLOATED_MODEL);
        HRiff riff = MdlFileOpen(u32(file.size()), file.data());
        ASSERT_NE(riff, nullptr);
        Owned<CModelData> d(ModelDataCreate(u"m"));
        Owned<CModelAnim> a(ModelAnimCreate(u"m"));
        EXPECT_EQ(ModelDataLoad(d.r, riff, u"m"), MDL_OK);
        EXPECT_EQ(ModelAnimLoad(a.r, u"m", riff, nullptr, nullptr), MDL_OK);
        HandleClose(riff);
    }
    // The first mesh of chunk 4000 of stream 2.
    std::vector<u8> FirstMesh(u32 id) {
        // Callers must check for an empty result before they read at fixed offsets, since a
        // missing chunk, a failed scan and a model without meshes all end here.
        const std::vector<u8> c = Chunk(id, MDL_STREAM_BLOATED_MODEL, MDL_CHUNK_DATA);
        MdlDataLayout l;
        if (c.empty() || MdlDataScan(c.data(), u32(c.size()), &l) != MDL_OK || !l.meshes) return {};
        return std::vector<u8>(c.begin() + l.meshSpan.offset, c.begin() + l.meshSpan.offset + l.meshSpan.size);
    }

};

TEST_F(MdlBloatTest, ATypeFiveModelOneShotGetsAllFourStreamsThatParse) {
    MdlStoredAnim a;
    a.bounds = {0};
    a.collisionWord = 0x77;
    const std::vector<u8> impostor = {1, 2, 3, 4}, extra = {5, 6};
    const auto stored = MdlStoredWriteFile(
        MDL_FILE_TYPE_IMPOSTOR, OneMesh(), a,
        {{MDL_CHUNK_STORED_TEXTURE_NAMES, MdlStoredWriteList({u"a.tex"})},
         {MDL_CHUNK_IMPOSTOR_IMAGE, impostor},
         {MDL_CHUNK_IMPOSTOR_EXTRA, extra}});
    bool written = false;
    // No state word is given, so the model, the collision and both impostor streams must all come
    // from this one call.
    EXPECT_EQ(Bloat(0x100, stored, nullptr, &written), 1u);
    EXPECT_TRUE(written);
    EXPECT_EQ(Read(0x100, MDL_STREAM_IMPOSTOR_IMAGE), impostor);
    EXPECT_EQ(Read(0x100, MDL_STREAM_IMPOSTOR_EXTRA), extra);
    const std::vector<u8> model = Read(0x100, MDL_STREAM_BLOATED_MODEL);
    ASSERT_FALSE(model.empty());
    // The bloated file keeps the type of the stored one; it does not become an ordinary model.
    EXPECT_EQ(RiffGetType(u32(model.size()), model.data()), MDL_FILE_TYPE_IMPOSTOR);
    ExpectParses(0x100);
    EXPECT_EQ(Chunk(0x100, MDL_STREAM_BLOATED_MODEL, MDL_CHUNK_TEXTURE_NAMES), MdlTestWriteNames({u"a.tex"}));
    // Collision: the flags record and the bound list.
    const std::vector<u8> flags = Chunk(0x100, MDL_STREAM_COLLISION, MDL_CHUNK_COLLISION_FLAGS);
    // The record is three words of 4 bytes; the collision word set above is the third, at offset
    // 8.
    ASSERT_EQ(flags.size(), 12u);
    EXPECT_EQ(LeRead32(flags.data() + 8), 0x77u);
    const std::vector<u8> bounds = Chunk(0x100, MDL_STREAM_COLLISION, MDL_CHUNK_COLLISION_BOUNDS);
    // An 8-byte head with the count at offset 4, then 16 bytes for the single bound.
    ASSERT_EQ(bounds.size(), 8u + 16u);
    EXPECT_EQ(LeRead32(bounds.data() + 4), 1u);
    // Absent stored chunks give absent bloated ones, and no error.
    EXPECT_TRUE(Chunk(0x100, MDL_STREAM_COLLISION, MDL_CHUNK_COLLISION_SHAPES).empty());
    EXPECT_TRUE(Chunk(0x100, MDL_STREAM_COLLISION, MDL_CHUNK_COLLISION_RECORDS).empty());
    EXPECT_TRUE(Chunk(0x100, MDL_STREAM_BLOATED_MODEL, MDL_CHUNK_PAYLOAD).empty());
    EXPECT_TRUE(Chunk(0x100, MDL_STREAM_BLOATED_MODEL, MDL_CHUNK_ANIM_SOURCE_NAMES).empty());
}

TEST_F(MdlBloatTest, PresentCollisionChunksAndPayloadAreCarried) {
    const std::vector<u8> shapes = {2, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::vector<u8> payload = {1, 0, 0, 0, 0xAB};
    // Empty ones count as absent.
    const auto stored = MdlStoredWriteFile(MDL_FILE_TYPE_MODEL, OneMesh(), MdlStoredAnim{},
                                           {{MDL_CHUNK_STORED_COLLISION_SHAPES, shapes},
                                            {MDL_CHUNK_STORED_PAYLOAD, payload},
                                            {MDL_CHUNK_STORED_COLLISION_RECORDS, {1, 0, 0, 0}}});
    EXPECT_EQ(Bloat(0x110, stored), 1u);
    // Shapes and payload pass through byte for byte, so the stored vectors serve as the expected
    // ones. The records chunk has only its first word and nothing behind it, and so no chunk is
    // written for it.
    EXPECT_EQ(Chunk(0x110, MDL_STREAM_COLLISION, MDL_CHUNK_COLLISION_SHAPES), shapes);
    EXPECT_EQ(Chunk(0x110, MDL_STREAM_BLOATED_MODEL, MDL_CHUNK_PAYLOAD), payload);
    EXPECT_TRUE(Chunk(0x110, MDL_STREAM_COLLISION, MDL_CHUNK_COLLISION_RECORDS).empty());
}

TEST_F(MdlBloatTest, TwoStepsWriteTheModelFirstAndTheImpostorSecond) {
    const auto stored = MdlStoredWriteFile(MDL_FILE_TYPE_IMPOSTOR, OneMesh(), MdlStoredAnim{},
                                           {{MDL_CHUNK_IMPOSTOR_IMAGE, {9}}, {MDL_CHUNK_IMPOSTOR_EXTRA, {8}}});
    // Zero means that no work is pending. The first call finds 0, writes the model and collision
    // streams and leaves a nonzero value; the second call with that value writes the impostor
    // streams and sets it back to 0.
    uptr state = 0;
    bool written = false;
    EXPECT_EQ(Bloat(0x200, stored, &state, &written), 1u);
    EXPECT_NE(state, 0u);
    EXPECT_TRUE(written);
    EXPECT_FALSE(Read(0x200, MDL_STREAM_BLOATED_MODEL).empty());
    EXPECT_FALSE(Read(0x200, MDL_STREAM_COLLISION).empty());
    // The impostor must not be there yet, otherwise the split into two steps would gain nothing.
    EXPECT_TRUE(Read(0x200, MDL_STREAM_IMPOSTOR_IMAGE).empty());
    EXPECT_EQ(Bloat(0x200, stored, &state, &written), 1u);
    EXPECT_EQ(state, 0u);
    EXPECT_TRUE(written);
    EXPECT_EQ(Read(0x200, MDL_STREAM_IMPOSTOR_IMAGE), std::vector<u8>{9});
    EXPECT_EQ(Read(0x200, MDL_STREAM_IMPOSTOR_EXTRA), std::vector<u8>{8});

    // Abandoned after the first step: nothing more is written.
    EXPECT_EQ(Bloat(0x201, stored, &state), 1u);
    ASSERT_NE(state, 0u);
    // Whoever does not take the second step has to give the pending work back this way. The word
    // is set to 0, which makes a repeated call harmless.
    MdlBloatAbandon(&state);
    EXPECT_EQ(state, 0u);
    EXPECT_TRUE(Read(0x201, MDL_STREAM_IMPOSTOR_IMAGE).empty());
    MdlBloatAbandon(&state);  // nothing to free

    // An ordinary model finishes in one call even with a state word.
    EXPECT_EQ(Bloat(0x202, MdlStoredWriteFile(MDL_FILE_TYPE_MODEL, OneMesh(), MdlStoredAnim{}), &state), 1u);
    EXPECT_EQ(state, 0u);
}

TEST_F(MdlBloatTest, ANonModelWritesNothing) {
    // A chunk file of another type, two bytes that are too few for a file head, and no bytes at
    // all.
    for (const std::vector<u8>& bytes : {GrTestChunkFile(3, {}), std::vector<u8>{'f', 'f'}, std::vector<u8>{}}) {
        uptr state = 0;
        // Starts as true, so that the false below must have been set by the call.
        bool written = true;
        EXPECT_EQ(Bloat(0x300, bytes, &state, &written), 0u);
        EXPECT_FALSE(written);
        EXPECT_EQ(state, 0u);
        EXPECT_TRUE(Read(0x300, MDL_STREAM_BLOATED_MODEL).empty());
    }
    // back() is the trace of the last input, the empty one. This fault goes to the trace sink and
    // not to the log.
    EXPECT_NE(g_mdlTestTraces.back().find("MdlBloat: invalid model file 0"), std::string::npos);
}

// Expanded chunks written where the stored ones belong expand to an empty model: that is worth a line,
// while a stored model, even an empty one, and stray expanded chunks beside stored ones are not.
TEST_F(MdlBloatTest, ExpandedChunksInPlaceOfStoredOnesAreReported) {
    const std::vector<u8> data = MdlTestWriteData(MdlTestData{}), anim = MdlTestWriteAnim(MdlTestAnim{});
    const std::vector<u8> storedData = MdlStoredWriteData(OneMesh());
    // The line needs an expanded chunk together with the absence of the stored ones. A single
    // stored chunk is enough to keep it away, as the fourth row shows, and so is having no chunk
    // of either kind.
    const struct {
        const char* what;
        MdlStoredChunks chunks;
        bool reported;
    } cases[] = {
        {"both expanded chunks", {{MDL_CHUNK_DATA, data}, {MDL_CHUNK_ANIM, anim}}, true},
        {"the expanded animation alone", {{MDL_CHUNK_ANIM, anim}}, true},
        {"no chunk at all", {}, false},
        {"a stored geometry beside an expanded animation", {{MDL_CHUNK_STORED_DATA, storedData}, {MDL_CHUNK_ANIM, anim}},
         false},
        {"the stored form", {{MDL_CHUNK_STORED_DATA, storedData}, {MDL_CHUNK_STORED_ANIM, MdlStoredWriteAnim({})}},
         false},
    };
    u32 id = 0x380;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        // A new id for each row, from 0x381 on, so that the line names the row's own file.
        Bloat(++id, GrTestChunkFile(MDL_FILE_TYPE_MODEL, c.chunks));
        char line[120];
        std::snprintf(line, sizeof line,
                      "2 MdlBloat: model file %#08x holds expanded chunks where stored ones belong: it stays empty\n", id);
        // The unreported rows require a wholly empty log, so another message would fail them too.
        EXPECT_EQ(log.Take(), c.reported ? std::u16string(line, line + std::strlen(line)) : u"");
    }
}

TEST_F(MdlBloatTest, AFailingChunkIsReportedAndLeftOutWhileTheOthersAreWritten) {
    // The 2 passed beside the names spoils the list, so that this chunk fails while the rest of
    // the file stays good.
    const std::vector<u8> badList = MdlStoredWriteList({u"x"}, 2);
    const auto stored = MdlStoredWriteFile(MDL_FILE_TYPE_MODEL, OneMesh(), MdlStoredAnim{},
                                           {{MDL_CHUNK_STORED_TEXTURE_NAMES, badList},
                                            {MDL_CHUNK_STORED_SOUND_NAMES, MdlStoredWriteList({u"s"})}});
    LogCapture log;
    bool written = false;
    // Both answers matter: 0 says that something failed, written says that the remaining chunks
    // were stored all the same.
    EXPECT_EQ(Bloat(0x400, stored, nullptr, &written), 0u);
    EXPECT_TRUE(written);
    char expect[160];
    // Size and checksum are those of the stored bytes, so they are worked out from badList and not
    // from any expanded form.
    std::snprintf(expect, sizeof expect, "2 Model Decomp failed on '0x000400' chunk 3003 size %u flags 0\n2 checksum %x\n",
                  u32(badList.size()), MdlDecompChecksum(badList.data(), u32(badList.size())));
    EXPECT_EQ(log.Take(), std::u16string(expect, expect + std::strlen(expect)));
    EXPECT_TRUE(Chunk(0x400, MDL_STREAM_BLOATED_MODEL, MDL_CHUNK_TEXTURE_NAMES).empty());
    // The sound names are still expanded although the texture names failed: one bad chunk does not
    // end the work.
    EXPECT_EQ(Chunk(0x400, MDL_STREAM_BLOATED_MODEL, MDL_CHUNK_SOUND_NAMES), MdlTestWriteNames({u"s"}));
    ExpectParses(0x400);
}

TEST_F(MdlBloatTest, MeshVerticesCarryUnpackedNormalsRunCodedCoordinatesAndBoneRuns) {
    MdlStoredMesh m;
    m.vertices = 3;
    m.flags = 0x20;
    m.material = 0x50002;
    // Each component spans 0 to 65535 for -1 to 1, but the second gives its top bit to the sign of
    // z and keeps 15 bits. {0, 16383} is x = -1 with y near 0. {32768, 0x8000 | 16384} has x and y
    // near 0, so z has length 1, and the set bit makes it -1.
    m.normals = {{0, 0x7FFF / 2}, {65535, 0x7FFF / 2}, {32768, 0x8000 | 16384}};
    // Two sets; set 1 continues the runs of set 0 (integer parts 2, 2, 3 | 3, -1, -1).
    m.texSets = {{2.5f, 0.0f, 2.25f, 0.0f, 3.0f, 0.0f}, {3.75f, 0.0f, -0.5f, 0.0f, -0.25f, 0.0f}};
    // Runs of vertices per group: the first two belong to group 0 and the third to group 1, which
    // gives the indices 0, 0, 1 checked below.
    m.groupCounts = {2, 1};
    m.groupValues = {7, 9};
    m.bones = {4};
    MdlStoredData d = OneMesh(m);
    d.parts = 3;
    ASSERT_EQ(Bloat(0x500, MdlStoredWriteFile(MDL_FILE_TYPE_MODEL, d, MdlStoredAnim{})), 1u);
    const std::vector<u8> mesh = FirstMesh(0x500);
    ASSERT_FALSE(mesh.empty());
    // Of the stored 0x50002 this 16-bit field holds the low half, 2.
    EXPECT_EQ(LeRead16(mesh.data() + MDL_MESH_OFF_MATERIAL), 2u);
    EXPECT_EQ(LeRead16(mesh.data() + MDL_MESH_OFF_FLAG), 1u);
    const u32 code = LeRead32(mesh.data() + MDL_MESH_OFF_FORMAT);
    u32 stride = 0;
    EXPECT_EQ(code, MdlFvfMake(true, false, false, false, 2, 2, &stride));
    const u32 renderer = MdlFvfToRenderer(code);
    // The vertices start behind the mesh head and the three 16-bit indices of the one triangle.
    const u8* v = mesh.data() + MDL_MESH_HEAD_BYTES + 3 * 2;
    const u32 normal = MdlFvfOffset(renderer, GR_FVF_NORMAL), tex = MdlFvfOffset(renderer, GR_FVF_TEX0);
    EXPECT_FLOAT_EQ(LeReadF32(v + normal), -1.0f);
    EXPECT_FLOAT_EQ(LeReadF32(v + stride + normal), 1.0f);
    // The z component is 8 bytes into the normal. It is worked out from x and y, with its sign
    // from the stored bit.
    EXPECT_LT(LeReadF32(v + 2 * stride + normal + 8), -0.99f);
    // The negative values check that the integer part is rounded down: -0.25 is stored as -1 with
    // a fraction of 0.75. The 3.75 at the start of set 1 continues the run of 3 that ended set 0,
    // so restarting the runs for each set would misread it.
    const float u[2][3] = {{2.5f, 2.25f, 3.0f}, {3.75f, -0.5f, -0.25f}};
    for (u32 s = 0; s < 2; ++s)
        for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(LeReadF32(v + i * stride + tex + 8 * s), u[s][i], 1e-4) << s << i;
    const u32 bone = MdlFvfOffset(renderer, GR_FVF_MATRIX_INDEX);
    EXPECT_EQ(LeRead32(v + bone), 0u);
    EXPECT_EQ(LeRead32(v + stride + bone), 0u);
    EXPECT_EQ(LeRead32(v + 2 * stride + bone), 1u);
    // Behind the last vertex come the two group values and then the bone list, each entry widened
    // to a 32-bit word.
    const u8* tail = v + 3 * stride;
    EXPECT_EQ(LeRead32(tail), 7u);
    EXPECT_EQ(LeRead32(tail + 4), 9u);
    EXPECT_EQ(LeRead32(tail + 8), 4u);
}

TEST_F(MdlBloatTest, MeshFaultsFailTheGeometryWithItsReport) {
    struct Case {
        const char* what;
        // Each function spoils one thing in a default mesh. In the first row x and y are both 1,
        // so their squares add to 2 and no z can give unit length. In the second the runs 2 + 2
        // cover four vertices, one more than the mesh has.
        void (*spoil)(MdlStoredMesh*);
    } cases[] = {
        {"a normal far from unit length", [](MdlStoredMesh* m) { m->normals = {MDL_STORED_NORMAL_UP, {65535, 0x7FFF}, MDL_STORED_NORMAL_UP}; }},
        {"group runs past the vertex count", [](MdlStoredMesh* m) { m->groupCounts = {2, 2}; m->groupValues = {0, 1}; }},
        {"an index past the vertex count", [](MdlStoredMesh* m) { m->indices = {0, 1, 3}; }},
        {"no indices", [](MdlStoredMesh* m) { m->indices.clear(); }},
        {"nine texture sets", [](MdlStoredMesh* m) { m->texSets.assign(9, {}); }},
    };
    for (const Case& c : cases) {
        MdlStoredMesh m;
        c.spoil(&m);
        MdlStoredData d = OneMesh(m);
        // Set only to be found again in the report, which prints the model flags in hexadecimal.
        d.modelFlags = 0x1000;
        LogCapture log;
        EXPECT_EQ(Bloat(0x600, MdlStoredWriteFile(MDL_FILE_TYPE_MODEL, d, MdlStoredAnim{})), 0u) << c.what;
        EXPECT_NE(log.All().find(u"chunk 3000 size"), std::u16string::npos) << c.what;
        EXPECT_NE(log.All().find(u"flags 1000\n"), std::u16string::npos) << c.what;
        EXPECT_TRUE(Chunk(0x600, MDL_STREAM_BLOATED_MODEL, MDL_CHUNK_DATA).empty()) << c.what;
        // The animation of the same file must survive the loss of its geometry.
        EXPECT_FALSE(Chunk(0x600, MDL_STREAM_BLOATED_MODEL, MDL_CHUNK_ANIM).empty()) << c.what;
    }
}

TEST_F(MdlBloatTest, ReducedListsAreKeptOnlyWhenTheySaveATenth) {
    struct Case {
        const char* what;
        float reduce1, reduce2;
        u32 meshFlags;
        float keep1, keep2;
        // A list that is not made takes the count of the one before it: with flag 0x04 the second
        // count repeats the first, 30. At 95 % the reducer returns 57, which saves 3 of 60 where a
        // tenth would be 6, so 60 stays. The second reduction starts from the full list: 0.25 of
        // 60 is 15, while 0.25 of the first list's 30 would end at 6.
        u32 n1, n2;  // of 60 indices
        // Shows that a parameter of 0 or a mesh flag keeps the reducer from being called at all,
        // instead of dropping its answer afterwards.
        u32 calls;
    } cases[] = {
        {"95 % kept: only the full list", 1.0f, 0.0f, 0, 0.95f, 1.0f, 60, 60, 1},
        {"50 % and 25 %: both stored", 1.0f, 2.0f, 0, 0.5f, 0.25f, 30, 15, 2},
        {"flag 0x02: no first list", 1.0f, 2.0f, 0x02, 0.5f, 0.25f, 60, 15, 1},
        {"flag 0x04: no second list", 1.0f, 2.0f, 0x04, 0.5f, 0.25f, 30, 30, 1},
        {"both parameters 0: nothing reduces", 0.0f, 0.0f, 0, 0.5f, 0.25f, 60, 60, 0},
        {"a reduction answering nothing keeps the full list", 1.0f, 0.0f, 0, 0.0f, 1.0f, 60, 60, 1},
    };
    for (const Case& c : cases) {
        // A new Script also sets the call count back to 0 for this row.
        s_script = Script{c.keep1, c.keep2};
        MdlStoredMesh m = Strip(20);
        m.flags = c.meshFlags;
        MdlStoredData d = OneMesh(m);
        d.reduce1 = c.reduce1;
        d.reduce2 = c.reduce2;
        ASSERT_EQ(Bloat(0x700, MdlStoredWriteFile(MDL_FILE_TYPE_MODEL, d, MdlStoredAnim{})), 1u) << c.what;
        const std::vector<u8> mesh = FirstMesh(0x700);
        ASSERT_FALSE(mesh.empty()) << c.what;
        EXPECT_EQ(LeRead32(mesh.data() + MDL_MESH_OFF_INDICES0), 60u) << c.what;
        EXPECT_EQ(LeRead32(mesh.data() + MDL_MESH_OFF_INDICES1), c.n1) << c.what;
        EXPECT_EQ(LeRead32(mesh.data() + MDL_MESH_OFF_INDICES2), c.n2) << c.what;
        EXPECT_EQ(s_script.calls, c.calls) << c.what;
        ExpectParses(0x700);
    }
}

TEST_F(MdlBloatTest, TheMeshReductionItselfGivesAStoredListThatParses) {
    // Takes out the scripted reducer that SetUp installed, so that the real mesh reduction runs.
    MdlBloatSetReducerForTest(nullptr);
    MdlStoredMesh m;
    // A flat 6 x 6 grid: plenty to collapse.
    const u32 side = 6;
    m.vertices = side * side;
    m.positions.clear();
    for (u32 y = 0; y < side; ++y)
        for (u32 x = 0; x < side; ++x) m.positions.insert(m.positions.end(), {float(x), float(y), 0.0f});
    m.indices.clear();
    for (u32 y = 0; y + 1 < side; ++y)
        for (u32 x = 0; x + 1 < side; ++x) {
            // The corners of one cell, split into two triangles. The first cell has a = 0, b = 1,
            // c = 6 and e = 7 and gives 0 1 6 and 1 7 6; the 25 cells together give 150 indices.
            const u16 a = u16(y * side + x), b = u16(a + 1), c = u16(a + side), e = u16(c + 1);
            m.indices.insert(m.indices.end(), {a, b, c, b, e, c});
        }
    MdlStoredData d = OneMesh(m);
    d.reduce1 = 0.5f;
    ASSERT_EQ(Bloat(0x710, MdlStoredWriteFile(MDL_FILE_TYPE_MODEL, d, MdlStoredAnim{})), 1u);
    const std::vector<u8> mesh = FirstMesh(0x710);
    ASSERT_FALSE(mesh.empty());
    // Equal counts are allowed, because a reduction that saves too little leaves the full list in
    // place.
    EXPECT_LE(LeRead32(mesh.data() + MDL_MESH_OFF_INDICES1), LeRead32(mesh.data() + MDL_MESH_OFF_INDICES0));
    ExpectParses(0x710);
}

TEST_F(MdlBloatTest, RotationKeysBecomeSignContinuousUnitQuaternions) {
    MdlStoredAnim a;
    MdlStoredBone b;
    b.translationTimes = {0, 10};
    b.rotationTimes = {0, 5, 30};
    // The identity, a half turn about x (w = 0 from one side), then a little past it.
    b.rotationWords = {32767, 32767, 32767, 65535, 32767, 32767, 0, 32767, 32767};
    b.scaleTimes = {7};
    a.bones = {b};
    ASSERT_EQ(Bloat(0x800, MdlStoredWriteFile(MDL_FILE_TYPE_MODEL, OneMesh(), a)), 1u);
    const std::vector<u8> c = Chunk(0x800, MDL_STREAM_BLOATED_MODEL, MDL_CHUNK_ANIM);
    MdlAnimLayout l;
    ASSERT_EQ(MdlAnimScan(c.data(), u32(c.size()), &l), MDL_OK);
    ASSERT_EQ(l.bones, 1u);
    // With a single bone its keys start right behind one bone head; more bones would need more
    // heads skipped.
    const u8* k = c.data() + l.boneSpan.offset + MDL_BONE_BYTES;
    // Three 16-bit counts come first: translation, rotation and scale keys.
    EXPECT_EQ(LeRead16(k), 2u);
    EXPECT_EQ(LeRead16(k + 2), 3u);
    EXPECT_EQ(LeRead16(k + 4), 1u);
    k += MDL_BONE_KEYS_HEAD_BYTES;
    EXPECT_EQ(LeRead32(k + 4), 10u);
    // For each kind of key all the times come first and then all the values, so two times and two
    // translations are skipped to reach the rotation times.
    k += 2 * (4 + MDL_TRANSLATION_BYTES);
    EXPECT_EQ(LeRead32(k + 4), 5u);
    EXPECT_EQ(LeRead32(k + 8), 30u);
    const u8* q = k + 3 * 4;
    float prev[4] = {};
    for (u32 i = 0; i < 3; ++i) {
        float v[4], dot = 0, len = 0;
        for (int j = 0; j < 4; ++j) {
            v[j] = LeReadF32(q + i * MDL_ROTATION_BYTES + j * 4);
            dot += v[j] * prev[j];
            len += v[j] * v[j];
        }
        EXPECT_NEAR(len, 1.0f, 1e-3) << i;
        if (i == 0) {
            EXPECT_NEAR(v[3], 1.0f, 1e-4);
        } else {
            // Words 65535 and 0 put x at 1 and then at -1 with w near 0. Taken as they are, keys 1
            // and 2 would have a dot product of -1, and blending between them would go the long
            // way round. A quaternion and its negative are the same rotation, so flipping the
            // later one keeps the product at 0 or above.
            EXPECT_GE(dot, 0.0f) << i;
        }
        std::memcpy(prev, v, sizeof prev);
    }
}

TEST_F(MdlBloatTest, AnimationSectionsAreWidenedAndSoundsResolved) {
    MdlStoredAnim a;
    a.variableValues = {100, 200};
    a.sequences = {{5, 0, 100, 0, 2, 0x11, 0x22}, {9, 100, 300, 2, 2, 0, 0}};
    // The first three become events. The fourth asks for variation 1 of sequence 9, which has no
    // such entry, so it is logged and dropped, and three events remain of four.
    a.sounds = {{40, 9, 0, 3, 0}, {10, 5, 0, 1, 0}, {99, 0xD3BDF2C9, 0, 2, 0}, {0, 9, 1, 0, 0}};
    a.wideSounds = true;
    a.soundTable = 2;
    a.events = {{50, 0, 1}, {60, 0, 0}};
    a.textureAnimTimes = {{0, 3, 9}};
    a.visTracks = {2};
    LogCapture log;
    ASSERT_EQ(Bloat(0x900, MdlStoredWriteFile(MDL_FILE_TYPE_MODEL, OneMesh(), a,
                                              {{MDL_CHUNK_STORED_SOUND_NAMES, MdlStoredWriteList({u"a", u"b", u"c", u"d"})},
                                               {MDL_CHUNK_STORED_EVENT_MODEL_NAMES, MdlStoredWriteList({u"e", u"f"})}})),
              1u);
    EXPECT_NE(log.All().find(u"Sound effect missing sequence 9:1"), std::u16string::npos);
    ExpectParses(0x900);
    const std::vector<u8> c = Chunk(0x900, MDL_STREAM_BLOATED_MODEL, MDL_CHUNK_ANIM);
    MdlAnimLayout l;
    ASSERT_EQ(MdlAnimScan(c.data(), u32(c.size()), &l), MDL_OK);
    // The scan ends exactly at the end of the chunk, so no section is longer than its count says.
    EXPECT_EQ(l.end, c.size());
    const u8* s = c.data() + l.sequenceSpan.offset;
    EXPECT_EQ(s[MDL_SEQUENCE_OFF_SOURCE], 0u);
    EXPECT_EQ(LeRead32(s + MDL_SEQUENCE_OFF_ID), 5u);
    EXPECT_EQ(s[MDL_SEQUENCE_OFF_END_VARIABLE], 2u);
    // The stored sequence holds these two the other way round: 0x11, the extra word, comes before
    // 0x22, the loop start.
    EXPECT_EQ(LeRead32(s + MDL_SEQUENCE_OFF_LOOP_START), 0x22u);
    EXPECT_EQ(LeRead32(s + MDL_SEQUENCE_OFF_EXTRA), 0x11u);
    // Events by sequence index then time; the one of no sequence last, at time 0.
    ASSERT_EQ(l.soundEvents, 3u);
    // A column of three sequence indices comes first, then the records in the same order. Ids have
    // become indices here: id 5 is 0 and id 9 is 1.
    const u8* e = c.data() + l.soundSpan.offset;
    EXPECT_EQ(LeRead32(e), 0u);
    EXPECT_EQ(LeRead32(e + 4), 1u);
    EXPECT_EQ(LeRead32(e + 8), MDL_SOUND_ANY_INDEX);
    const u8* rec = e + 3 * 4;
    EXPECT_EQ(LeRead32(rec), 10u);
    EXPECT_EQ(LeRead32(rec + MDL_SOUND_EVENT_OFF_NAME), 1u);
    // This event was stored with time 99; without a sequence to place it in, its time becomes 0.
    EXPECT_EQ(LeRead32(rec + 2 * MDL_SOUND_EVENT_RECORD_BYTES), 0u);
    EXPECT_EQ(l.soundTable, 2u);
    // Model events: times, then kind and index widened.
    ASSERT_EQ(l.events, 2u);
    const u8* ev = c.data() + l.eventSpan.offset;
    EXPECT_EQ(LeRead32(ev + 4), 60u);
    // The two times take 8 bytes. The first event's kind follows, then its index 1, each as a
    // 32-bit word.
    EXPECT_EQ(LeRead32(ev + 8 + 4), 1u);
    EXPECT_EQ(l.textureAnims, 1u);
    EXPECT_EQ(l.visTracks, 1u);
}

TEST_F(MdlBloatTest, BorrowedSourcesAreMergedAndListed) {
    MdlStoredAnim source;
    source.sequences = {{5, 0, 10}, {7, 0, 20}};
    // The source has to be expanded first, because the merge takes its animation from the bloated
    // stream in the archive.
    ASSERT_EQ(Bloat(0xA01, MdlStoredWriteFile(MDL_FILE_TYPE_MODEL, OneMesh(), source)), 1u);
    char16_t sourceName[FILE_ID_NAME_CHARS + 1];
    FileIdToName(0xA01, sourceName);
    MdlStoredAnim top;
    top.sequences = {{5, 100, 110}};
    ASSERT_EQ(Bloat(0xA00, MdlStoredWriteFile(MDL_FILE_TYPE_MODEL, OneMesh(), top,
                                              {{MDL_CHUNK_STORED_ANIM_SOURCES, MdlStoredWriteList({sourceName})}})),
              1u);
    EXPECT_EQ(Chunk(0xA00, MDL_STREAM_BLOATED_MODEL, MDL_CHUNK_ANIM_SOURCE_NAMES), MdlTestWriteNames({sourceName}));
    const std::vector<u8> c = Chunk(0xA00, MDL_STREAM_BLOATED_MODEL, MDL_CHUNK_ANIM);
    MdlAnimLayout l;
    ASSERT_EQ(MdlAnimScan(c.data(), u32(c.size()), &l), MDL_OK);
    // Two and not three: the source's sequence 5 is dropped because the model has its own, and
    // only 7 is added.
    ASSERT_EQ(l.sequences, 2u);
    const u8* s = c.data() + l.sequenceSpan.offset;
    EXPECT_EQ(s[MDL_SEQUENCE_OFF_SOURCE], 0u);  // the model's own 5 wins
    // The start tells the two apart: the model's own 5 begins at 100, the source's at 0.
    EXPECT_EQ(LeRead32(s + MDL_SEQUENCE_OFF_START), 100u);
    // Source 0 is the model itself and borrowed ones count from 1, so 7 points at the first name
    // in the list of sources.
    EXPECT_EQ(s[MDL_SEQUENCE_BYTES + MDL_SEQUENCE_OFF_SOURCE], 1u);
    EXPECT_EQ(LeRead32(s + MDL_SEQUENCE_BYTES + MDL_SEQUENCE_OFF_ID), 7u);
}

TEST_F(MdlBloatTest, StoredChunksCutAnywhereFailWithoutReadingPast) {
    // Group runs, rotation keys, a variable, a sound and an event are all filled in, so that the
    // cuts fall inside many sections and not just in the headers.
    MdlStoredMesh m = Strip(2);
    m.groupCounts = {4};
    m.groupValues = {1};
    MdlStoredAnim a;
    MdlStoredBone b;
    b.rotationTimes = {0, 70000};
    b.rotationWords = {1, 2, 3, 40000, 5, 6};
    a.bones = {b};
    a.variableValues = {1};
    a.sounds = {{1, 1, 0, 0, 0}};
    a.events = {{1, 0, 0}};
    const std::vector<u8> data = MdlStoredWriteData(OneMesh(m)), anim = MdlStoredWriteAnim(a);
    for (u32 chunk : {u32(MDL_CHUNK_STORED_DATA), u32(MDL_CHUNK_STORED_ANIM)}) {
        const std::vector<u8>& whole = chunk == MDL_CHUNK_STORED_DATA ? data : anim;
        for (size_t cut = 5; cut < whole.size(); ++cut) {
            // Each cut copied alone, so that the sanitizer sees any read past it.
            const std::vector<u8> part(whole.begin(), whole.begin() + cut);
            Array<u8> out(256);
            MdlBloatAnimExtras extras;
            // Called below MdlBloat, directly on the chunk bytes, so that no file wrapper can
            // refuse the cut before the expansion sees it.
            const bool ok = chunk == MDL_CHUNK_STORED_DATA
                                ? MdlBloatGeometry(part.data(), u32(part.size()), &out)
                                : MdlBloatAnimation(1, u"m", nullptr, part.data(), u32(part.size()), &out, &extras);
            EXPECT_FALSE(ok) << chunk << " cut at " << cut;
        }
    }
    // Bones whose keys use up the bytes the later heads were counted in.
    MdlStoredAnim many;
    MdlStoredBone keyed;
    keyed.translationTimes.assign(40, 0);
    many.bones = {keyed, MdlStoredBone{}};
    // While the first bone's 40 keys are still unread, enough bytes remain for two bone heads, and
    // a count check made up front passes. Once the keys are consumed nothing is left for the
    // second head, so the room has to be checked again there.
    std::vector<u8> bones = MdlStoredWriteAnim(many);
    bones.resize(bones.size() - 2 * 22);  // the second head and the sequence
    Array<u8> out(256);
    MdlBloatAnimExtras extras;
    EXPECT_FALSE(MdlBloatAnimation(1, u"m", nullptr, bones.data(), u32(bones.size()), &out, &extras));
    // A chunk whose expansion could outgrow 32-bit sizes is refused before any work.
    std::vector<u8> huge(MDL_BLOAT_STORED_CHUNK_MAX + 1);
    std::copy(data.begin(), data.begin() + MDL_STORED_DATA_HEADER_BYTES, huge.begin());
    EXPECT_FALSE(MdlBloatGeometry(huge.data(), u32(huge.size()), &out));
    EXPECT_FALSE(MdlBloatAnimation(1, u"m", nullptr, huge.data(), u32(huge.size()), &out, &extras));
}

}  // namespace
