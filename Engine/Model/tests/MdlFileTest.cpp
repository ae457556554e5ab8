// Bloated model chunks as outside input: every section is checked against its bytes and refused
// with its own code, and nothing is read past the chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Model/MdlFile.h"
#include "Tools/ContentKit/MdlTestWriter.h"

namespace {

// A model with every section of chunk 4000 present.
MdlTestData FullData() {
    // The counts here depend on one another, and the refusal cases break one relation at a time. A
    // change to this model must keep them consistent, or the cases below stop testing what they
    // name.
    MdlTestData d;
    d.stageOption = 1;
    // The stage counts 2 and 1 add up to the three stages; the scan refuses any other sum.
    d.parts = {{0, 0, 0, 0, 2}, {0, 0, 0, 0, 1}};
    d.stages.resize(3);
    // The one effect part claims two constants, which matches the two names in the constants list.
    d.effectParts = {{2}};
    d.effectStages = 2;
    d.constants = {"c0", "color"};
    d.effectValues = 2;
    d.lights = 2;
    d.animLightKeys = {2, 0};
    d.cloth = true;
    // One cloth record takes 46 bytes, so these bytes hold exactly the single record that
    // clothCount claims. A count of 2 would need 92.
    d.clothRecords.resize(46);
    d.clothCount = 1;
    // An entry may have no sources of its own: only the sums matter, here 1 source and 3 targets.
    // Either sum being zero is refused.
    d.lightning = {{1, 2}, {0, 1}};
    MdlTestMesh mesh;
    // Two parts and one effect part give materials 0 to 2, so this is the last valid number and 3
    // is refused.
    mesh.material = 2;
    mesh.reduced1 = {0, 1, 1};
    // Leaves the two indices 0 and 1, so the refusal case that edits reduced1[1] still has an
    // element to change.
    mesh.reduced1.pop_back();
    mesh.groups = 2;
    // The scan reports one past the highest bone, here 5. That is why bone 0xFFFFFFFF is refused:
    // its successor would wrap to 0.
    mesh.bones = {4, 1};
    mesh.fixed = 1;
    d.meshes = {mesh, MdlTestMesh{}};
    d.posGeosets = {{3, 3}};
    // Streaks and streak emitters need each other; a zero in just one of the two is refused.
    d.streaks = 1;
    d.streakEmitters = 2;
    d.actionLists = {0, 2};
    // The shape counts are 2 and 1. The second emitter sits on two limits that are still accepted:
    // material 2 and a value of 0.
    d.emitters = {{0, 1, 2, 1.0f}, {MDL_TRANSFORM_DEFAULT, 2, 1, 0.0f}};
    d.typed = 2;
    return d;
}

MdlTestAnim FullAnim() {
    MdlTestAnim a;
    a.bounds = {0, 2};
    // Exactly as many as the bones below carry; with 2 listed, the scan refuses the bones.
    a.linkLocations = 3;
    a.bones = {{0x200, 2, 1, 0}, {0x100, 0, 0, 3}};
    a.visTracks = {2, 0};
    a.variables = 3;
    // The second sequence starts and ends at 5, so an empty time range is valid. Its variables run
    // from 2 up to but not including 3, the size of the variable table; an end of 4 is refused.
    a.sequences = {{0, 1, 0, 10, 0, 2}, {1, 2, 5, 5, 2, 3}};
    a.deformers = {2};
    a.soundEvents = 2;
    a.soundTable = 1;
    a.textureAnims = {{1, 2}};
    a.tracks80 = {1};
    a.tracks84 = {0};
    a.tracks85 = {2};
    a.tracks86 = {3};
    a.tracks87 = {1};
    a.events = 2;
    return a;
}

// Returns the scan's code. The layout is optional because the refusal cases need only the code,
// while the scan is still given one to fill.
u32 ScanData(const std::vector<u8>& bytes, MdlDataLayout* layout = nullptr) {
    MdlDataLayout local;
    return MdlDataScan(bytes.data(), u32(bytes.size()), layout ? layout : &local);
}

u32 ScanAnim(const std::vector<u8>& bytes) {
    MdlAnimLayout layout;
    return MdlAnimScan(bytes.data(), u32(bytes.size()), &layout);
}

TEST(MdlFileTest, FullModelDataIsWalkedToItsEnd) {
    const std::vector<u8> bytes = MdlTestWriteData(FullData());
    MdlDataLayout l;
    ASSERT_EQ(ScanData(bytes, &l), MDL_OK);
    EXPECT_EQ(l.meshes, 2u);
    // One past the highest bone used by a mesh, from bones 4 and 1.
    EXPECT_EQ(l.maxMeshBone, 5u);
    EXPECT_EQ(l.lightningSources, 1u);
    // Summed over both lightning entries, 2 + 1.
    EXPECT_EQ(l.lightningTargets, 3u);
    EXPECT_EQ(l.clothRecords, 1u);
    EXPECT_EQ(l.clothSpan.size, 46u);
    // The emitters are the last section, so their end meeting the chunk's end shows that the
    // sections before them were walked with the right sizes.
    EXPECT_EQ(l.emitterSpan.offset + l.emitterSpan.size, bytes.size());
    EXPECT_EQ(l.lightSpan.offset, MDL_DATA_HEADER_BYTES);
    // The span covers the plain light records alone; the animated light keys that follow are
    // outside it.
    EXPECT_EQ(l.lightSpan.size, 2 * MDL_LIGHT_BYTES);
    // The first stage array follows the part records.
    EXPECT_EQ(l.partSpan.size, 2 * MDL_PART_BYTES + 3 * (MDL_STAGE_BYTES + 1));
}

TEST(MdlFileTest, EmptyModelDataIsAccepted) {
    // No bytes at all counts as an absent chunk and is valid, unlike one to three bytes, which
    // cannot hold a version.
    EXPECT_EQ(ScanData({}), MDL_OK);
    EXPECT_EQ(ScanData(MdlTestWriteData(MdlTestData{})), MDL_OK);
}

// Every prefix of a full chunk is refused with some code, and none reads past its end (the
// sanitizer sees an overread of the exact-size copy).
TEST(MdlFileTest, EveryTruncationIsRefused) {
    const std::vector<u8> data = MdlTestWriteData(FullData());
    // Starts at 1 because an empty chunk is accepted.
    for (size_t n = 1; n < data.size(); ++n) {
        const std::vector<u8> cut(data.begin(), data.begin() + ptrdiff_t(n));
        EXPECT_NE(ScanData(cut), MDL_OK) << n;
    }
    const std::vector<u8> anim = MdlTestWriteAnim(FullAnim());
    // Without this check the loop below could pass on a chunk that was refused for some other
    // reason at every length.
    ASSERT_EQ(ScanAnim(anim), MDL_OK);
    // The animation scan ignores spare bytes at the end, so this holds only while the last section
    // of FullAnim reaches the end of the chunk.
    for (size_t n = 1; n < anim.size(); ++n) {
        const std::vector<u8> cut(anim.begin(), anim.begin() + ptrdiff_t(n));
        EXPECT_NE(ScanAnim(cut), MDL_OK) << n;
    }
}

// Overwrites four bytes in place without a bounds check, so the offset must lie inside the written
// chunk.
void Put32(std::vector<u8>* b, u32 at, u32 v) { LeWrite32(b->data() + at, v); }

// One way to spoil a valid model. edit changes the description before it is written, so the bytes
// stay consistent with it; patch changes the written bytes, for counts that have no records behind
// them. Either may be null.
struct DataCase {
    const char* name;
    std::function<void(MdlTestData*)> edit;
    std::function<void(std::vector<u8>*)> patch;
    u32 code;
};

TEST(MdlFileTest, ModelDataRefusals) {
    // The version is judged before the header length, so three bytes give the version code and 83
    // bytes the header code. Counts raised in the bytes alone shift everything after them, yet the
    // code expected is that of the section whose count was raised. NaN has its own case beside -1
    // because a plain "less than zero" comparison is false for NaN and would let it through.
    const DataCase cases[] = {
        {"three bytes", nullptr, [](std::vector<u8>* b) { b->resize(3); }, MDL_ERR_VERSION},
        {"version 37", [](MdlTestData* d) { d->version = 37; }, nullptr, MDL_ERR_VERSION},
        {"header of 83 bytes", nullptr, [](std::vector<u8>* b) { b->resize(83); }, MDL_ERR_HEADER_SHORT},
        {"a byte after the last section", nullptr, [](std::vector<u8>* b) { b->push_back(0); },
         MDL_ERR_TRAILING},
        {"indexed-mesh records", nullptr, [](std::vector<u8>* b) { LeWrite16(b->data() + MDL_DATA_OFF_INDEXED_MESHES, 1); },
         MDL_ERR_TRAILING},
        {"five lights", nullptr, [](std::vector<u8>* b) { (*b)[MDL_DATA_OFF_LIGHTS] = 5; }, MDL_ERR_LIGHTS},
        {"animated light keys past the end", nullptr,
         [](std::vector<u8>* b) { Put32(b, MDL_DATA_HEADER_BYTES + 2 * MDL_LIGHT_BYTES + 8, 0xFFFFFFFF); },
         MDL_ERR_LIGHTS},
        {"255 parts", nullptr, [](std::vector<u8>* b) { (*b)[MDL_DATA_OFF_PARTS] = 255; }, MDL_ERR_PARTS},
        {"255 effect parts", nullptr, [](std::vector<u8>* b) { (*b)[MDL_DATA_OFF_EFFECT_PARTS] = 255; },
         MDL_ERR_PARTS},
        {"128 stages", nullptr, [](std::vector<u8>* b) { (*b)[MDL_DATA_OFF_STAGES] = 128; }, MDL_ERR_PARTS},
        {"stage option 8", [](MdlTestData* d) { d->stageOption = 8; }, nullptr, MDL_ERR_PARTS},
        {"256 constants", nullptr, [](std::vector<u8>* b) { LeWrite16(b->data() + MDL_DATA_OFF_CONSTANTS, 256); },
         MDL_ERR_PARTS},
        {"stage counts not adding up", [](MdlTestData* d) { d->parts[0].stageCount = 1; }, nullptr,
         MDL_ERR_PARTS},
        {"constant counts not adding up", [](MdlTestData* d) { d->effectParts[0].constants = 1; }, nullptr,
         MDL_ERR_PARTS},
        {"cloth set shorter than its records", [](MdlTestData* d) { d->clothCount = 2; }, nullptr, MDL_ERR_CLOTH},
        {"lightning without sources", [](MdlTestData* d) { d->lightning = {{0, 1}}; }, nullptr,
         MDL_ERR_LIGHTNING},
        {"lightning without targets", [](MdlTestData* d) { d->lightning = {{1, 0}}; }, nullptr,
         MDL_ERR_LIGHTNING},
        {"255 meshes", nullptr, [](std::vector<u8>* b) { Put32(b, MDL_DATA_OFF_MESHES, 255); }, MDL_ERR_MESHES},
        {"mesh material beyond the parts", [](MdlTestData* d) { d->meshes[0].material = 3; }, nullptr,
         MDL_ERR_MESHES},
        {"mesh format outside the model code", [](MdlTestData* d) { d->meshes[1].format = 0x4015; }, nullptr,
         MDL_ERR_MESHES},
        {"index reaching the vertex count", [](MdlTestData* d) { d->meshes[1].indices[2] = 3; }, nullptr,
         MDL_ERR_MESHES},
        {"reduced index reaching the vertex count", [](MdlTestData* d) { d->meshes[0].reduced1[1] = 3; },
         nullptr, MDL_ERR_MESHES},
        {"bone number without a successor", [](MdlTestData* d) { d->meshes[0].bones[0] = 0xFFFFFFFF; }, nullptr,
         MDL_ERR_MESHES},
        {"position-only geoset without indices", [](MdlTestData* d) { d->posGeosets = {{0, 3}}; }, nullptr,
         MDL_ERR_MESHES},
        {"streaks without streak emitters", [](MdlTestData* d) { d->streakEmitters = 0; }, nullptr,
         MDL_ERR_STREAKS},
        {"streak emitters without streaks", [](MdlTestData* d) { d->streaks = 0; }, nullptr, MDL_ERR_STREAKS},
        {"emitter block size not the record sum", nullptr,
         [](std::vector<u8>* b) { Put32(b, MDL_DATA_OFF_EMITTER_BYTES, LeRead32(b->data() + MDL_DATA_OFF_EMITTER_BYTES) + 4); },
         MDL_ERR_EMITTERS},
        {"emitter fields beside an empty block", nullptr, [](std::vector<u8>* b) { Put32(b, MDL_DATA_OFF_TYPED, 1); },
         MDL_ERR_EMITTERS},
        {"negative emitter value", [](MdlTestData* d) { d->emitters[1].f16 = -1.0f; }, nullptr, MDL_ERR_EMITTERS},
        {"NaN emitter value", [](MdlTestData* d) { d->emitters[1].f16 = std::nanf(""); }, nullptr,
         MDL_ERR_EMITTERS},
        {"emitter material beyond the parts", [](MdlTestData* d) { d->emitters[1].material = 3; }, nullptr,
         MDL_ERR_EMITTERS},
    };
    for (const DataCase& c : cases) {
        // A fresh model for each case, so exactly one change separates it from an accepted chunk
        // and the code can be blamed on that change.
        MdlTestData d = FullData();
        if (c.edit) c.edit(&d);
        std::vector<u8> bytes = MdlTestWriteData(d);
        // Has to follow the writing: it works on the finished bytes, and another write would
        // discard it.
        if (c.patch) c.patch(&bytes);
        EXPECT_EQ(ScanData(bytes), c.code) << c.name;
    }
}

TEST(MdlFileTest, EmitterShapesMustAddUp) {
    MdlTestData d = FullData();
    std::vector<u8> bytes = MdlTestWriteData(d);
    MdlDataLayout l;
    // The scan must succeed first, because its layout supplies the emitter offset that the patches
    // below use.
    ASSERT_EQ(ScanData(bytes, &l), MDL_OK);
    // Move one shape from the first emitter's count to the second's: the sum holds.
    Put32(&bytes, l.emitterSpan.offset + MDL_EMITTER_OFF_SHAPES, 1);
    // Emitter records lie back to back, so the second one's count is one record size further on.
    // Now 1 + 2 is still 3, and the scan checks only the total.
    Put32(&bytes, l.emitterSpan.offset + MDL_EMITTER_BYTES + MDL_EMITTER_OFF_SHAPES, 2);
    EXPECT_EQ(ScanData(bytes), MDL_OK);
    // Now 1 + 1 is 2 while the chunk still holds three shapes.
    Put32(&bytes, l.emitterSpan.offset + MDL_EMITTER_BYTES + MDL_EMITTER_OFF_SHAPES, 1);
    EXPECT_EQ(ScanData(bytes), MDL_ERR_EMITTERS);
}

// The same scheme as DataCase for animation chunks: edit before writing, patch after it, either
// may be null.
struct AnimCase {
    const char* name;
    std::function<void(MdlTestAnim*)> edit;
    std::function<void(std::vector<u8>*)> patch;
    u32 code;
};

TEST(MdlFileTest, AnimationDataRefusals) {
    // Two rules differ from model data: spare bytes after the last section are accepted, and a
    // chunk without bones or without sequences is refused. The tracks at 84 answer with the
    // emitter code, where the other track tables have codes of their own.
    const AnimCase cases[] = {
        {"three bytes", nullptr, [](std::vector<u8>* b) { b->resize(3); }, MDL_ERR_VERSION},
        {"version 37", [](MdlTestAnim* a) { a->version = 37; }, nullptr, MDL_ERR_VERSION},
        {"header of 87 bytes", nullptr, [](std::vector<u8>* b) { b->resize(87); }, MDL_ERR_HEADER_SHORT},
        {"bytes after the last section are left", nullptr, [](std::vector<u8>* b) { b->push_back(1); }, MDL_OK},
        {"bound records past the end", nullptr, [](std::vector<u8>* b) { Put32(b, MDL_ANIM_OFF_BOUNDS, 1u << 28); },
         MDL_ERR_BOUNDS},
        {"link locations past the end", nullptr,
         [](std::vector<u8>* b) { Put32(b, MDL_ANIM_OFF_LINK_LOCATIONS, 0xFFFFFFFF); }, MDL_ERR_ANIM_RECORDS},
        {"no bones", [](MdlTestAnim* a) { a->bones.clear(); }, nullptr, MDL_ERR_BONES},
        {"bones carrying more link locations than listed", [](MdlTestAnim* a) { a->linkLocations = 2; }, nullptr,
         MDL_ERR_BONES},
        {"visibility track of 65536 keys", [](MdlTestAnim* a) { a->visTracks = {65536}; }, nullptr,
         MDL_ERR_VISIBILITY},
        {"variables past the end", nullptr, [](std::vector<u8>* b) { LeWrite16(b->data() + MDL_ANIM_OFF_VARIABLES, 0xFFFF); },
         MDL_ERR_VARIABLES},
        {"no sequences", [](MdlTestAnim* a) { a->sequences.clear(); }, nullptr, MDL_ERR_SEQUENCES},
        {"sequence ending before its start", [](MdlTestAnim* a) { a->sequences[0].end = 0; a->sequences[0].start = 1; },
         nullptr, MDL_ERR_SEQUENCES},
        {"sequence variables past the table", [](MdlTestAnim* a) { a->sequences[1].endVariable = 4; }, nullptr,
         MDL_ERR_SEQUENCES},
        {"sequence variables reversed", [](MdlTestAnim* a) { a->sequences[1].firstVariable = 3; a->sequences[1].endVariable = 2; }, nullptr,
         MDL_ERR_SEQUENCES},
        {"deformers past the end", nullptr, [](std::vector<u8>* b) { LeWrite16(b->data() + MDL_ANIM_OFF_DEFORMERS, 0xFFFF); },
         MDL_ERR_DEFORMERS},
        {"sound events past the end", nullptr, [](std::vector<u8>* b) { Put32(b, MDL_ANIM_OFF_SOUND_EVENTS, 0x10000000); },
         MDL_ERR_SOUNDS},
        {"texture animation keys past the end", nullptr,
         [](std::vector<u8>* b) { Put32(b, MDL_ANIM_OFF_TEXTURE_ANIMS, 0x01000000); }, MDL_ERR_TEXTURE_ANIMS},
        {"tracks at 80 past the end", nullptr, [](std::vector<u8>* b) { LeWrite16(b->data() + MDL_ANIM_OFF_COLOR_TRACKS, 0xFFFF); },
         MDL_ERR_TRACKS_80},
        {"tracks at 84 past the end", nullptr, [](std::vector<u8>* b) { (*b)[MDL_ANIM_OFF_SCALAR_TRACKS] = 255; },
         MDL_ERR_EMITTERS},
        {"tracks at 85 past the end", nullptr, [](std::vector<u8>* b) { (*b)[MDL_ANIM_OFF_SCALE_TRACKS] = 255; },
         MDL_ERR_TRACKS_85},
        {"tracks at 86 past the end", nullptr, [](std::vector<u8>* b) { (*b)[MDL_ANIM_OFF_BYTE_TRACKS] = 255; },
         MDL_ERR_TRACKS_86},
        {"tracks at 87 past the end", nullptr, [](std::vector<u8>* b) { (*b)[MDL_ANIM_OFF_QUAD_TRACKS] = 255; },
         MDL_ERR_TRACKS_87},
        {"model events past the end", nullptr, [](std::vector<u8>* b) { LeWrite16(b->data() + MDL_ANIM_OFF_EVENTS, 0xFFFF); },
         MDL_ERR_EVENTS},
    };
    for (const AnimCase& c : cases) {
        // Rebuilt for each case, so no edit carries over to the next.
        MdlTestAnim a = FullAnim();
        if (c.edit) c.edit(&a);
        std::vector<u8> bytes = MdlTestWriteAnim(a);
        if (c.patch) c.patch(&bytes);
        EXPECT_EQ(ScanAnim(bytes), c.code) << c.name;
    }
}

TEST(MdlFileTest, NameLists) {
    const std::vector<u8> good = MdlTestWriteNames({u"a.tex", u"", u"b"});
    std::vector<u32> offsets(3);
    // Returns the number of strings and writes one offset per string, so the array must already
    // have room for all of them.
    ASSERT_EQ(MdlNameListScan(good.data(), u32(good.size()), offsets.data()), 3u);
    EXPECT_EQ(offsets[0], 4u);
    // Offsets are in bytes from the chunk's start: 4 for the count word, then five characters and
    // a terminator at two bytes each make 16. The empty string takes only its terminator, so the
    // next begins at 18.
    EXPECT_EQ(offsets[1], 16u);
    EXPECT_EQ(offsets[2], 18u);
    struct Case {
        const char* name;
        std::vector<u8> bytes;
    };
    std::vector<u8> unterminated = good;
    // Cuts off just the two-byte terminator of "b"; the character itself is still there.
    unterminated.resize(unterminated.size() - 2);
    std::vector<u8> huge = good;
    // Only the count changes, so the scan runs out of bytes long before it reaches the claimed
    // number.
    LeWrite32(huge.data(), 0xFFFFFFFF);
    std::vector<u8> odd = good;
    odd.pop_back();
    const Case refused[] = {{"absent", {}},
                            {"shorter than 4 bytes", {1, 0, 0}},
                            {"unterminated last string", unterminated},
                            {"half a terminator", odd},
                            {"count beyond the bytes", huge}};
    // A null offset array is allowed and makes the call a pure check. A result of 0 means refused.
    for (const Case& c : refused) EXPECT_EQ(MdlNameListScan(c.bytes.data(), u32(c.bytes.size()), nullptr), 0u) << c.name;
}

// Little-endian words followed by pad more bytes, which stand for records whose contents do not
// matter to the scan.
std::vector<u8> ChunkWords(std::initializer_list<u32> words, size_t pad = 0) {
    std::vector<u8> o;
    for (u32 w : words) MdlTestPut32(&o, w);
    MdlTestPad(&o, pad);
    return o;
}

// A count of 0 is returned both for an empty chunk, which is fine, and for a refused one, so the
// ok flag has to be checked as well.
TEST(MdlFileTest, CollisionChunks) {
    struct Case {
        const char* name;
        u32 id;
        std::vector<u8> bytes;
        bool ok;
        u32 count;
    };
    // Shapes and bounds take 16 bytes each, so two shapes need 32 and 31 are refused. A count of
    // 0x10000000 times 16 is 2^32, which is 0 in 32 bits; a wrapped size would seem to fit the
    // empty rest of the chunk. Collision records vary in length and have to be walked: the refused
    // one ends after the first record's single key, with the second record missing.
    const Case cases[] = {
        {"empty", MDL_CHUNK_COLLISION_SHAPES, {}, true, 0},
        {"shapes", MDL_CHUNK_COLLISION_SHAPES, ChunkWords({2, 2}, 32), true, 2},
        {"shapes of version 1", MDL_CHUNK_COLLISION_SHAPES, ChunkWords({1, 2}, 32), false, 0},
        {"shapes short", MDL_CHUNK_COLLISION_SHAPES, ChunkWords({2, 2}, 31), false, 0},
        {"shapes count overflowing", MDL_CHUNK_COLLISION_SHAPES, ChunkWords({2, 0x10000000}), false, 0},
        {"bounds", MDL_CHUNK_COLLISION_BOUNDS, ChunkWords({1, 1}, 16), true, 1},
        {"bounds with a spare byte", MDL_CHUNK_COLLISION_BOUNDS, ChunkWords({1, 1}, 17), false, 0},
        {"records", MDL_CHUNK_COLLISION_RECORDS, ChunkWords({1, 2, 0, 1, 0, 16, 0, 0}, 0), false, 0},
        {"records walked", MDL_CHUNK_COLLISION_RECORDS, ChunkWords({1, 2, 0, 1, 0, 0, 0, 0, 0, 0}), true, 2},
        {"no records", MDL_CHUNK_COLLISION_RECORDS, ChunkWords({1, 0}), false, 0},
        {"flags", MDL_CHUNK_COLLISION_FLAGS, ChunkWords({1, 0x1000, 7}), true, 1},
        {"flags short", MDL_CHUNK_COLLISION_FLAGS, ChunkWords({1, 0x1000}), false, 0},
        {"not a collision chunk", MDL_CHUNK_DATA, ChunkWords({1, 0}), false, 0},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a scan that forgets to set the flag
        // fails the check below.
        bool ok = !c.ok;
        EXPECT_EQ(MdlCollisionScan(c.id, c.bytes.data(), u32(c.bytes.size()), &ok), c.count) << c.name;
        EXPECT_EQ(ok, c.ok) << c.name;
    }
}

TEST(MdlFileTest, OnlyModelTypesOpen) {
    // Runs over the whole range of types, so a type newly accepted by the open shows up here too.
    for (u32 type = 1; type <= RIFF_TYPE_MAX; ++type) {
        const std::vector<u8> file = GrTestChunkFile(type, {{MDL_CHUNK_DATA, {1, 2, 3, 4}}});
        HRiff riff = MdlFileOpen(u32(file.size()), file.data());
        EXPECT_EQ(riff != nullptr, type == MDL_FILE_TYPE_MODEL || type == MDL_FILE_TYPE_IMPOSTOR) << type;
        // Closed inside the loop body, while the file bytes are still alive, so the handle never
        // outlasts the memory it was opened on.
        if (riff) HandleClose(riff);
    }
    // Five bytes that make up no complete file; the open has to answer with a null handle, which
    // leaves nothing to close.
    const u8 junk[] = {'f', 'f', 'b', 'x', 2};
    EXPECT_EQ(MdlFileOpen(sizeof junk, junk), nullptr);
}

}  // namespace
