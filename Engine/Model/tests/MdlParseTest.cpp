// The parse of bloated model streams into the shared records: what it copies and converts, what it
// refuses with which code (the record cleared, one log line), and the borrowed animation sources.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Model/MdlDecompCloth.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlRecord.h"
#include "Tools/ContentKit/MdlTestWriter.h"
#include "Engine/Model/tests/support/MdlVerify.h"
#include "Os/tests/OsTestDir.h"

namespace {

using Chunks = std::vector<std::pair<u32, std::vector<u8>>>;

// A cloth record as the expansion writes it: a locked triangle, so not simulated.
std::vector<u8> ClothRecord() {
    // The record is made by writing the stored form and expanding it, so it has the layout the
    // loader expects. All three vertices are locked and there is one value for each.
    MdlTestStoredCloth c;
    c.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    c.indices = {0, 1, 2};
    c.locked = 3;
    c.values = {1, 2, 3};
    const std::vector<u8> stored = MdlTestWriteStoredCloth(c);
    Array<u8> out;
    u64 used = 0;
    EXPECT_TRUE(MdlClothExpand(stored.data(), stored.size(), &used, &out));
    return std::vector<u8>(out.begin(), out.end());
}

// A model with every section of chunk 4000, valid for the parse with two texture names and one
// material name.
MdlTestData Model() {
    // The smallest counts that still let every refusal below break one rule at a time. The two
    // parts and the effect part are numbered together, so materials 0 to 2 are valid and 3 is the
    // first one past them.
    MdlTestData d;
    d.stageOption = 1;
    // The last number is the part's stage count: 2 + 1 has to equal the three stages listed next.
    d.parts = {{0x9, 0, 0, 0, 2}, {0x2, 11, 7, 1, 1}};
    d.stages = {{0x0001 | 0x0008, 0, 5, 1, 0, 1}, {0, -1, 0, 12, 0x81, 5}, {0x0010, 0, 0, 0, 127, 0}};
    // The counts in the effect part have to add up to the section totals set after it. The
    // refusals below change one of them alone, to 1 or 3, and are turned away.
    d.effectParts = {{2, 2, 2, 0}};
    d.effectStages = 2;
    d.constants = {"c0", "color"};
    d.effectValues = 2;
    d.lights = 2;
    // Animated lights name their light counting from 1, so with two lights the numbers 0 and 3 are
    // out of range.
    d.animLightKeys = {2, 0};
    d.cloth = true;
    d.clothRecords = ClothRecord();
    d.clothCount = 1;
    d.lightning = {{1, 2}, {1, 1}};
    MdlTestMesh mesh;
    mesh.material = 2;
    mesh.format = 0x17;  // two groups: a bone index per vertex
    mesh.groups = 2;
    // The highest bone named by the meshes is 4, from which the loaded record takes a bone count
    // of 5.
    mesh.bones = {4, 1};
    d.meshes = {mesh, MdlTestMesh{}};
    d.posGeosets = {{3, 3}};
    d.streaks = 1;
    d.streakEmitters = 2;
    d.actionLists = {0, 2};
    // The first emitter draws with part 1 and has two shapes, the second draws with material 2,
    // the effect part, and has one. That makes three shapes to sort.
    d.emitters = {{0, 1, 2, 1.0f}, {MDL_TRANSFORM_DEFAULT, 2, 1, 0.0f}};
    d.typed = 2;
    return d;
}

// The two texture names and the one material name are the lists that Model() refers to, so a file
// made without them would not pass the part checks.
std::vector<u8> ModelFile(const std::vector<u8>& data, const Chunks& extra = {}) {
    Chunks chunks = {{MDL_CHUNK_DATA, data},
                     {MDL_CHUNK_TEXTURE_NAMES, MdlTestWriteNames({u"a.tex", u"b.tex"})},
                     {MDL_CHUNK_MATERIAL_NAMES, MdlTestWriteNames({u"m.mat"})}};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    return GrTestChunkFile(MDL_FILE_TYPE_MODEL, chunks);
}

// Deletes the record at the end of a test.
template <typename T>
struct Owned {
    T* r;
    // A new record has a count of 0, so this reference is the one that keeps it. Releasing with 1
    // deletes the record at once when the count reaches 0, where 0 would park it on the release
    // list.
    explicit Owned(T* record) : r(record) { ModelRecordAddRef(r); }
    ~Owned() { ModelRecordRelease(r, 1); }
    T* operator->() const { return r; }
};

// The stream is closed before the caller looks at the record, and the file bytes are often a
// temporary that ends with the call, so the checks read what the record holds by itself.
u32 LoadData(CModelData* d, const std::vector<u8>& file, const char16_t* name = u"model.mdl") {
    HRiff riff = MdlFileOpen(u32(file.size()), file.data());
    EXPECT_NE(riff, nullptr);
    const u32 code = ModelDataLoad(d, riff, name);
    HandleClose(riff);
    return code;
}

// Most of the input comes from Model(). Values that the test needs to tell apart, such as shape
// sort keys and type codes, are patched into the written bytes at offsets found by the scan.
TEST(MdlParseTest, ModelDataIsCopiedAndConverted) {
    MdlTestData m = Model();
    std::vector<u8> bytes = MdlTestWriteData(m);
    MdlDataLayout l;
    ASSERT_EQ(MdlDataScan(bytes.data(), u32(bytes.size()), &l), MDL_OK);
    // Shapes: the first emitter's two with keys 9 and 3, the second's with key 3; unknown type code 7.
    u8* shapes = bytes.data() + l.emitterSpan.offset + 2 * MDL_EMITTER_BYTES;
    shapes[MDL_SHAPE_OFF_SORT_KEY] = 9;
    shapes[MDL_SHAPE_BYTES + MDL_SHAPE_OFF_SORT_KEY] = 3;
    // Marks the second shape. It has key 3 and belongs to the first emitter, so sorting brings it
    // to the front and the mark must show up in the first shape of the record.
    shapes[MDL_SHAPE_BYTES + 20] = 0xAA;
    shapes[2 * MDL_SHAPE_BYTES + MDL_SHAPE_OFF_SORT_KEY] = 3;
    // The two type codes are the last 8 bytes of the emitter section.
    u8* codes = bytes.data() + l.emitterSpan.offset + l.emitterSpan.size - 8;
    LeWrite32(codes, 2);
    LeWrite32(codes + 4, 7);
    LeWrite32(bytes.data() + MDL_DATA_OFF_MODEL_FLAGS, 0x1000);

    Owned<CModelData> d(ModelDataCreate(u"model.mdl"));
    ASSERT_EQ(LoadData(d.r, ModelFile(bytes)), MDL_OK);
    EXPECT_EQ(MdlVerifyData(*d.r), nullptr);
    EXPECT_EQ(d->textureNames.count, 2u);
    EXPECT_EQ(std::u16string(d->textureNames.names[1]), u"b.tex");
    // Each flag has its cause in the input: an emitter with the default transform, animated
    // content, the stage with coordinate source -1, header bit 0x1000 and a name that is a path,
    // not an id.
    EXPECT_EQ(d->flags, MODEL_DATA_FLAG_DEFAULT_TRANSFORM | MODEL_DATA_FLAG_ANIMATED |
                            MODEL_DATA_FLAG_PROJECTION | MODEL_DATA_FLAG_HEADER_1000 | MODEL_DATA_FLAG_PATH);
    EXPECT_EQ(d->boneCount, 5u);  // mesh bone 4
    // Parts: render flags 0x9 give 0xC0; part 1 of sort order 11 is an emitter's: 15 and bit 0x8.
    EXPECT_EQ(d->parts[0].renderWord, 0xC0u);
    EXPECT_EQ(d->parts[0].partWord, 0x1u);  // a stage with colour flag 0x20
    EXPECT_EQ(d->parts[1].sortOrder, 15u);
    EXPECT_EQ(d->parts[1].partWord, 0x2u | 0x8u);
    EXPECT_EQ(d->parts[1].colorTrack, 7u);
    EXPECT_EQ(d->stages[MODEL_STAGE_FLAGS][0], 0x1u | 0x20u);
    // The signed source is stored in an unsigned column, so -1 becomes 0xFFFFFFFF.
    EXPECT_EQ(d->stages[MODEL_STAGE_SOURCE][1], u32(-1));
    // Stored op 12 becomes 6, by the same conversion that MdlLoadTest checks.
    EXPECT_EQ(d->stages[MODEL_STAGE_OP][1], 6u);
    EXPECT_EQ(d->stages[MODEL_STAGE_BLIT][1], 4u);  // file 5
    EXPECT_EQ(d->stages[MODEL_STAGE_FLAGS][2], 0x200000u);
    EXPECT_EQ(d->effectParts[0].partWord & 0x9u, 0x9u);  // always 0x1, and the second emitter's
    EXPECT_EQ(d->effectParts[0].endConstant, 2u);
    EXPECT_STREQ(d->constants[1].name, "color");
    EXPECT_EQ(d->effectValues[1].animId, 1u);
    // Animated light times are ticks: the writer's keys are 0 and 0.25 s.
    EXPECT_EQ(LeRead32(d->animLights.records[0] + MDL_ANIM_LIGHT_HEAD_BYTES + 4), 25000u);
    // The stored format 0x17 has been replaced by the renderer's code 0x107 in the copied record.
    EXPECT_EQ(LeRead32(d->meshes.records[0] + MDL_MESH_OFF_FORMAT), 0x107u);
    EXPECT_EQ(d->posGeosets.size(), 1u);
    EXPECT_NE(d->posGeosets[0], nullptr);
    EXPECT_EQ(d->lightningSourceCount, 2u);
    // Shapes by key, equal keys in emitter order: (3, owner 0), (3, owner 1), (9, owner 0).
    const std::vector<u8> owners{0, 1, 0}, ranks{0, 0, 1};
    EXPECT_EQ(d->shapeOwner, owners);
    EXPECT_EQ(d->shapeRank, ranks);
    EXPECT_EQ(d->shapes[20], 0xAA);
    EXPECT_EQ(LeRead32(d->typeCodes), 2u);
    // A type code outside the known ones is stored as 0; it does not refuse the model.
    EXPECT_EQ(LeRead32(d->typeCodes + 4), 0u);
}

// Covers the two ways a record lets go of its geosets, clearing and deletion. A cleared record can
// be loaded again.
TEST(MdlParseTest, GeosetsGoWithTheRecord) {
    const u32 live = GrGeosetGetLiveCountForTest();
    CModelData* d = ModelDataCreate(u"m");
    ASSERT_EQ(LoadData(d, ModelFile(MdlTestWriteData(Model()))), MDL_OK);
    // Model() has one position-only geoset, and that is the one created by the load.
    EXPECT_EQ(GrGeosetGetLiveCountForTest(), live + 1);
    ModelDataClear(d);
    EXPECT_EQ(GrGeosetGetLiveCountForTest(), live);
    ASSERT_EQ(LoadData(d, ModelFile(MdlTestWriteData(Model()))), MDL_OK);
    delete d;
    EXPECT_EQ(GrGeosetGetLiveCountForTest(), live);
}

// The model data chunk is optional: without it the load succeeds, the name lists are still read
// and the other sections stay empty.
TEST(MdlParseTest, ModelDataWithoutItsChunkLoadsEmpty) {
    Owned<CModelData> d(ModelDataCreate(u"0x"));
    const std::vector<u8> file =
        GrTestChunkFile(MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_TEXTURE_NAMES, MdlTestWriteNames({u"t"})}});
    char16_t id[FILE_ID_NAME_CHARS];
    FileIdToName(0x1234, id);
    ASSERT_EQ(LoadData(d.r, file, id), MDL_OK);
    EXPECT_EQ(d->flags, 0u);  // an id name is no path
    EXPECT_EQ(d->textureNames.count, 1u);
    EXPECT_EQ(d->meshes.count, 0u);
}

// A case changes the model before it is written, the bytes after, or both; a null function means
// no change. Bytes are patched where the writer would compute a consistent value or offers no
// field.
struct Refusal {
    const char* cause;
    std::function<void(MdlTestData*)> edit;
    std::function<void(std::vector<u8>*, const MdlDataLayout&)> patch;
    u32 code;
};

void Put32(std::vector<u8>* b, u64 at, u32 v) {
    LeWrite32(b->data() + at, v);
}

// Where the first cloth record keeps its first particle.
u64 ClothParticle(const std::vector<u8>& b, const MdlDataLayout& l) {
    const u8* r = b.data() + l.clothSpan.offset;
    // There is one value per vertex when the flag is set, otherwise one per locked vertex.
    const u64 values = (r[MDL_CLOTH_OFF_FLAGS] & MDL_CLOTH_FLAG_ALL_VALUES) ? LeRead16(r + MDL_CLOTH_OFF_VERTICES)
                                                                           : LeRead32(r + MDL_CLOTH_OFF_LOCKED);
    // Widening the first term makes the whole sum 64-bit, so large counts cannot wrap.
    return l.clothSpan.offset + MDL_CLOTH_HEAD_BYTES +
           4 * (u64{LeRead32(r + MDL_CLOTH_OFF_N0)} + LeRead32(r + MDL_CLOTH_OFF_N1) + values);
}

// Every rule of the model data gate: the code, one log line, and the record left empty.
TEST(MdlParseTest, ModelDataRefusals) {
    // Where an index is tested it is mostly the first invalid one, so the rows also fix the limit:
    // material 3 with three materials, light 2 with two lights, cloth 1 with one cloth.
    const Refusal cases[] = {
        {"three bytes", nullptr, [](std::vector<u8>* b, const MdlDataLayout&) { b->resize(3); },
         MDL_ERR_VERSION},
        {"version 37", [](MdlTestData* d) { d->version = 37; }, nullptr, MDL_ERR_VERSION},
        {"shorter than the header", nullptr, [](std::vector<u8>* b, const MdlDataLayout&) { b->resize(83); },
         MDL_ERR_HEADER_SHORT},
        {"a byte after the last section", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout&) { b->push_back(0); }, MDL_ERR_TRAILING},
        {"part count 255", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout&) { (*b)[MDL_DATA_OFF_PARTS] = 255; }, MDL_ERR_PARTS},
        {"stage count 128", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout&) { (*b)[MDL_DATA_OFF_STAGES] = 128; }, MDL_ERR_PARTS},
        {"stage option 8", [](MdlTestData* d) { d->stageOption = 8; }, nullptr, MDL_ERR_PARTS},
        {"texture 127 of two names", [](MdlTestData* d) { d->stages[0].texture = 127; }, nullptr,
         MDL_ERR_PARTS},
        {"stage kind 3", [](MdlTestData* d) { d->parts[0].stageKind = 3; }, nullptr, MDL_ERR_PARTS},
        {"16 stages in a part",
         [](MdlTestData* d) {
             d->parts[0].stageCount = 16;
             // The other part keeps its one stage, so 16 + 1 = 17 stages make the totals agree and
             // the limit per part is the only rule broken.
             d->stages.resize(17);
         },
         nullptr, MDL_ERR_PARTS},
        {"coordinate source -4", [](MdlTestData* d) { d->stages[0].source = -4; }, nullptr, MDL_ERR_PARTS},
        {"special slot with a value", [](MdlTestData* d) { d->stages[1].value = 1; }, nullptr, MDL_ERR_PARTS},
        {"binding counts not adding up", [](MdlTestData* d) { d->effectParts[0].bindings = 1; }, nullptr,
         MDL_ERR_PARTS},
        {"reference counts not adding up", [](MdlTestData* d) { d->effectParts[0].references = 3; }, nullptr,
         MDL_ERR_PARTS},
        {"material file beyond its list", [](MdlTestData* d) { d->effectParts[0].materialName = 1; }, nullptr,
         MDL_ERR_PARTS},
        {"projection reference without the slot", [](MdlTestData* d) { d->stages[1].source = 0; },
         [](std::vector<u8>* b, const MdlDataLayout& l) {
             // The first reference: flag 0x1 and no id.
             const u64 second = l.effectPartSpan.offset + l.effectPartSpan.size - 8;
             // The section ends with two references of 8 bytes, so the first starts 16 bytes
             // before the end. The edit above took away the coordinate source -1 that gives the
             // model its projection slot.
             Put32(b, second - 8, 1);
             Put32(b, second, 0);
         },
         MDL_ERR_PARTS},
        {"animated light number 0", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) { Put32(b, l.animLightSpan.offset, 0); },
         MDL_ERR_LIGHTS},
        {"animated light number beyond the lights", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) { Put32(b, l.animLightSpan.offset, 3); },
         MDL_ERR_LIGHTS},
        {"cloth iterations 0", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) {
             (*b)[l.clothSpan.offset + MDL_CLOTH_OFF_ITERATIONS] = 0;
         },
         MDL_ERR_CLOTH},
        {"cloth iterations 32", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) {
             (*b)[l.clothSpan.offset + MDL_CLOTH_OFF_ITERATIONS] = 32;
         },
         MDL_ERR_CLOTH},
        {"cloth weight factor NaN", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) {
             // NaN fails every ordered comparison, so a check that refuses only values below or
             // above a limit would let it pass.
             LeWriteF32(b->data() + l.clothSpan.offset + MDL_CLOTH_OFF_WEIGHT_FACTOR, std::nanf(""));
         },
         MDL_ERR_CLOTH},
        // Numbers that are not finite would reach the bound the renderer takes of the particles.
        {"cloth particle position NaN", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) {
             // Four bytes on is the particle's y value.
             LeWriteF32(b->data() + ClothParticle(*b, l) + 4, std::nanf(""));
         },
         MDL_ERR_CLOTH},
        {"cloth particle position beyond the geoset range", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) {
             // This value is finite but outside the range, so it takes the range check to refuse
             // it; a test for finite numbers alone would pass it.
             LeWriteF32(b->data() + ClothParticle(*b, l), -2 * GR_GEOSET_POSITION_LIMIT);
         },
         MDL_ERR_CLOTH},
        {"cloth weight factor 0", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) {
             LeWriteF32(b->data() + l.clothSpan.offset + MDL_CLOTH_OFF_WEIGHT_FACTOR, 0.0f);
         },
         MDL_ERR_CLOTH},
        {"cloth material beyond the parts", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) {
             // Past both parts and the effect part, which are numbers 0 to 2.
             Put32(b, l.clothSpan.offset + MDL_CLOTH_OFF_MATERIAL, 3);
         },
         MDL_ERR_CLOTH},
        {"cloth index reaching its vertices", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) {
             // After the head, three values and three 12-byte vertices.
             LeWrite16(b->data() + l.clothSpan.offset + MDL_CLOTH_HEAD_BYTES + 4 + 12 + 36, 3);
         },
         MDL_ERR_CLOTH},
        {"cloth set shorter than its records", [](MdlTestData* d) { d->clothCount = 2; }, nullptr,
         MDL_ERR_CLOTH},
        {"lightning endpoint sums 0",
         [](MdlTestData* d) {
             // One lightning record whose first endpoint count is 0, where the valid ones in
             // Model() have at least 1 on each side.
             d->lightning = {{0, 1}};
         },
         nullptr, MDL_ERR_LIGHTNING},
        {"lightning part beyond P + Q", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) {
             Put32(b, l.lightningSpan.offset + MDL_LIGHTNING_OFF_MATERIAL, 3);
         },
         MDL_ERR_LIGHTNING},
        {"255 meshes", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout&) { Put32(b, MDL_DATA_OFF_MESHES, 255); },
         MDL_ERR_MESHES},
        {"mesh material beyond P + Q", [](MdlTestData* d) { d->meshes[1].material = 3; }, nullptr,
         MDL_ERR_MESHES},
        {"mesh index reaching its vertices", [](MdlTestData* d) { d->meshes[1].indices[0] = 3; }, nullptr,
         MDL_ERR_MESHES},
        {"mesh format outside the model code", [](MdlTestData* d) { d->meshes[1].format = 0x4015; }, nullptr,
         MDL_ERR_MESHES},
        {"groups without bone indices", [](MdlTestData* d) { d->meshes[0].format = 0x15; }, nullptr,
         MDL_ERR_MESHES},
        {"bone index word beyond the groups", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) {
             // The first vertex's index word, after the head and three indices.
             Put32(b, l.meshSpan.offset + MDL_MESH_HEAD_BYTES + 6 + 12, 2);
         },
         MDL_ERR_MESHES},
        {"vertex position NaN", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) {
             // Past the mesh head and three 2-byte indices lies the first vertex; 8 bytes further
             // is its z value.
             LeWriteF32(b->data() + l.meshSpan.offset + MDL_MESH_HEAD_BYTES + 6 + 8, std::nanf(""));
         },
         MDL_ERR_MESHES},
        {"vertex position not finite", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) {
             // The x value of the first vertex. Infinity is refused just as NaN is.
             LeWriteF32(b->data() + l.meshSpan.offset + MDL_MESH_HEAD_BYTES + 6, INFINITY);
         },
         MDL_ERR_MESHES},
        {"position-only geoset without vertices",
         [](MdlTestData* d) {
             d->posGeosets = {{3, 0}};
         },
         nullptr, MDL_ERR_MESHES},
        {"streaks without streak emitters", [](MdlTestData* d) { d->streakEmitters = 0; }, nullptr,
         MDL_ERR_STREAKS},
        {"streak emitter naming no streak", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) {
             // The streak emitters follow the single streak record, so 0 is the only streak they
             // can name.
             Put32(b, l.streakSpan.offset + MDL_STREAK_BYTES + MDL_STREAK_EMITTER_OFF_STREAK, 1);
         },
         MDL_ERR_STREAKS},
        {"streak material beyond P + Q", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) {
             Put32(b, l.streakSpan.offset + MDL_STREAK_OFF_MATERIAL, 3);
         },
         MDL_ERR_STREAKS},
        {"action kind 6", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) { Put32(b, l.actionSpan.offset + 8, 6); },
         MDL_ERR_ACTIONS},
        {"action naming a part beyond the render parts", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) { Put32(b, l.actionSpan.offset + 12, 8); },
         MDL_ERR_ACTIONS},
        {"action naming a light beyond the lights", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) {
             // The section begins with a 4-byte count for each of the two lists, so the first
             // action's kind is at 8 and its index at 12. The kind is set too, because it decides
             // which list the index is checked against.
             Put32(b, l.actionSpan.offset + 8, MDL_ACTION_LIGHT);
             Put32(b, l.actionSpan.offset + 12, 2);
         },
         MDL_ERR_ACTIONS},
        {"action naming a cloth beyond the cloths", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) {
             // As in the row before, but the index is now checked against the single cloth.
             Put32(b, l.actionSpan.offset + 8, MDL_ACTION_CLOTH);
             Put32(b, l.actionSpan.offset + 12, 1);
         },
         MDL_ERR_ACTIONS},
        {"emitter block size not the record sum", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout&) {
             // The header field alone is lowered by 4; the emitter records keep their size, so the
             // two disagree.
             Put32(b, MDL_DATA_OFF_EMITTER_BYTES, LeRead32(b->data() + MDL_DATA_OFF_EMITTER_BYTES) - 4);
         },
         MDL_ERR_EMITTERS},
        {"optional emitter fields beside an empty block", nullptr,
         [](std::vector<u8>* b, const MdlDataLayout& l) {
             Put32(b, l.emitterSpan.offset + MDL_EMITTER_OFF_OPTIONAL_FIELDS + 12, 1);
         },
         MDL_ERR_EMITTERS},
    };
    for (const Refusal& c : cases) {
        MdlTestData m = Model();
        // The order matters: the edit has to come before writing, and the scan after it, so that
        // the patch gets the offsets of the bytes it is about to change.
        if (c.edit) c.edit(&m);
        std::vector<u8> bytes = MdlTestWriteData(m);
        MdlDataLayout l;
        // The result is not checked, since some edited models are already refused here. The rows
        // that patch by offset leave a model that can still be scanned.
        MdlDataScan(bytes.data(), u32(bytes.size()), &l);
        if (c.patch) c.patch(&bytes, l);
        Owned<CModelData> d(ModelDataCreate(u"bad.mdl"));
        LogCapture log;
        EXPECT_EQ(LoadData(d.r, ModelFile(bytes), u"bad.mdl"), c.code) << c.cause;
        const std::string code = std::to_string(c.code);
        // The whole captured text is compared, so a second line or another code fails the row too.
        EXPECT_EQ(log.Take(),
                  u"2 Model: load failed on 'bad.mdl' (" + std::u16string(code.begin(), code.end()) + u")\n")
            << c.cause;
        EXPECT_TRUE(d->meshes.records.empty() && d->parts.empty() && d->textureNames.count == 0) << c.cause;
        // The path flag comes from the name and not from the chunk, so it is set even when the
        // content is thrown away.
        EXPECT_EQ(d->flags, MODEL_DATA_FLAG_PATH) << c.cause;
    }
}

// A name that encodes a file id is logged as a number with six hex digits, because its characters
// would mean nothing in a log.
TEST(MdlParseTest, FailuresNameAnIdModelByItsId) {
    Owned<CModelData> d(ModelDataCreate(u""));
    char16_t id[FILE_ID_NAME_CHARS];
    FileIdToName(0x1234, id);
    LogCapture log;
    EXPECT_EQ(LoadData(d.r, ModelFile({1, 2, 3}), id), MDL_ERR_VERSION);
    EXPECT_EQ(log.Take(), u"2 Model: load failed on '0x001234' (6)\n");
}

// ---- Animation data

MdlTestAnim Anim() {
    // Uses all the sections, and the counts are chosen so that the refusals need few edits: tracks
    // with two or more keys can be put out of order directly, those with fewer are enlarged first.
    MdlTestAnim a;
    // Bound set 1 is left out on purpose, to see what the loader puts in its place.
    a.bounds = {0, 2};
    a.linkLocations = 3;
    // The low part of the flag word says how many levels to go back up before the bone is added. A
    // 1 takes back the level of the first bone, so the second is its sibling and not its child.
    a.bones = {{0x200, 2, 1, 0}, {0x101, 0, 0, 3}};  // a sibling of the first
    a.visTracks = {2, 0};
    a.variables = 3;
    // The first number is the source: 0 is the model itself and 1 the first name in the source
    // list. The last two are a half-open range of variables, 2 for the first sequence and none for
    // the second, which also starts and ends at 5.
    a.sequences = {{0, 1, 0, 10, 0, 2}, {1, 2, 5, 5, 2, 2}};
    // Deformer targets count from 1, so with two bones 0 and 3 are both refused.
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

// The names the animation chunk's indexes need: one sound, one spawned model, one source.
Chunks AnimNames(const std::u16string& source = u"src.mdl") {
    // Index 0 is the only valid one in the sound and event model lists, so the refusals use index
    // 1 to go past them.
    return {{MDL_CHUNK_SOUND_NAMES, MdlTestWriteNames({u"s.wav"})},
            {MDL_CHUNK_EVENT_MODEL_NAMES, MdlTestWriteNames({u"e.mdl"})},
            {MDL_CHUNK_ANIM_SOURCE_NAMES, MdlTestWriteNames({source})}};
}

std::vector<u8> AnimFile(const std::vector<u8>& anim, const Chunks& names) {
    Chunks chunks = {{MDL_CHUNK_ANIM, anim}};
    chunks.insert(chunks.end(), names.begin(), names.end());
    return GrTestChunkFile(MDL_FILE_TYPE_MODEL, chunks);
}

// Sources opened by name from a table of prepared records, the names asked for kept.
struct Sources {
    std::map<std::u16string, CModelAnim*> byName;
    std::vector<std::u16string> asked;
    // The callback handed to ModelAnimLoad, with the table passed through user. An unknown name
    // gives null, which the loader treats as a source that did not open.
    static CModelAnim* Open(const char16_t* name, void* user) {
        auto* s = static_cast<Sources*>(user);
        // Noted before the search, so a name that is not in the table is kept as well.
        s->asked.push_back(name);
        const auto it = s->byName.find(name);
        return it == s->byName.end() ? nullptr : it->second;
    }
};

// The sources table is passed on as the opener's user pointer. Tests whose model borrows nothing
// pass an empty one, which would answer null if it were asked.
u32 LoadAnim(CModelAnim* a, const std::vector<u8>& file, Sources* sources,
             const char16_t* name = u"model.mdl") {
    HRiff riff = MdlFileOpen(u32(file.size()), file.data());
    EXPECT_NE(riff, nullptr);
    const u32 code = ModelAnimLoad(a, name, riff, Sources::Open, sources);
    HandleClose(riff);
    return code;
}

// A source with the skeleton of Anim() and one sequence.
CModelAnim* Source(const char16_t* name) {
    MdlTestAnim s;
    // The flag words differ from those in Anim() in their upper bits, 0x200 and 0x100, and the
    // source is still accepted. The bone count and the level steps 0 and 1 agree.
    s.bones = {{0, 0, 0, 0}, {1, 0, 0, 0}};
    CModelAnim* a = ModelAnimCreate(name);
    Sources none;
    EXPECT_EQ(LoadAnim(a, AnimFile(MdlTestWriteAnim(s), {}), &none, name), MDL_OK);
    // The record comes back with a count of 0; the caller takes the first reference, usually
    // through Owned.
    return a;
}

TEST(MdlParseTest, AnimationDataIsCopiedWithItsSource) {
    // Declared before the borrowing record so that it is destroyed after it. By then the borrower
    // has dropped its reference and this release is the last.
    Owned<CModelAnim> src(Source(u"src.mdl"));
    Sources sources;
    sources.byName[u"src.mdl"] = src.r;
    Owned<CModelAnim> a(ModelAnimCreate(u"model.mdl"));
    ASSERT_EQ(LoadAnim(a.r, AnimFile(MdlTestWriteAnim(Anim()), AnimNames()), &sources), MDL_OK);
    EXPECT_EQ(MdlVerifyAnim(*a.r), nullptr);
    EXPECT_EQ(a->sources[0], src.r);
    EXPECT_EQ(src->refCount, 2);  // the test's and the model's
    EXPECT_EQ(a->flags, MODEL_ANIM_FLAG_ANIMATED);
    ASSERT_EQ(a->sequences.size(), 2u);
    // The range 0 to 2 is stored as a first variable and a count.
    EXPECT_EQ(a->sequences[0].variableCount, 2u);
    EXPECT_EQ(a->sequences[1].variableCount, 0u);  // end variable = first variable
    EXPECT_EQ(a->sequences[1].source, 1u);
    // The flag word is stored unchanged, with the level step still in its low part.
    EXPECT_EQ(a->bones[1].flags, 0x101u);
    EXPECT_EQ(LeRead16(a->bones[1].keys + 4), 3u);
    // Bound set 1 is missing: it takes the first record's values; set 2 is its own.
    EXPECT_EQ(a->bounds[1][1], 20.0f);
    EXPECT_EQ(a->impostorDistance, 3000.0f);  // max(20, 20) x 6.79 is below 3000
    EXPECT_EQ(a->colorTracks.count, 1u);
    EXPECT_EQ(a->eventTimes.size(), 2u);
}

// Lists what makes a model count as animated: keys on a bone, a second sequence, a visibility or
// colour track, or a texture animation, even with no keys in it. A scalar track does not count,
// even with two keys.
TEST(MdlParseTest, StaticAnimationData) {
    struct Case {
        const char* name;
        std::function<void(MdlTestAnim*)> edit;
        bool animated;
    };
    const Case cases[] = {
        {"one sequence and one key-less bone", nullptr, false},
        {"a key", [](MdlTestAnim* a) { a->bones[0].nS = 1; }, true},
        {"two sequences", [](MdlTestAnim* a) { a->sequences.push_back({}); }, true},
        {"a visibility track", [](MdlTestAnim* a) { a->visTracks = {0}; }, true},
        {"a colour track", [](MdlTestAnim* a) { a->tracks80 = {0}; }, true},
        {"a texture animation",
         [](MdlTestAnim* a) {
             a->textureAnims = {{0, 0}};
         },
         true},
        {"a scalar track only", [](MdlTestAnim* a) { a->tracks84 = {2}; }, false},
    };
    for (const Case& c : cases) {
        // The default model has one sequence and one bone without keys, so each row shows the
        // effect of its own edit.
        MdlTestAnim m;
        if (c.edit) c.edit(&m);
        Owned<CModelAnim> a(ModelAnimCreate(u"m"));
        Sources none;
        ASSERT_EQ(LoadAnim(a.r, AnimFile(MdlTestWriteAnim(m), {}), &none), MDL_OK) << c.name;
        EXPECT_EQ((a->flags & MODEL_ANIM_FLAG_ANIMATED) != 0, c.animated) << c.name;
    }
    // A negative bone set word keeps the data animated.
    std::vector<u8> bytes = MdlTestWriteAnim(MdlTestAnim{});
    // The writer is not used for this value; the word is patched in the header to read as -1.
    LeWrite32(bytes.data() + MDL_ANIM_OFF_BONE_SET, 0xFFFFFFFF);
    Owned<CModelAnim> a(ModelAnimCreate(u"m"));
    Sources none;
    ASSERT_EQ(LoadAnim(a.r, AnimFile(bytes, {}), &none), MDL_OK);
    EXPECT_EQ(a->flags, MODEL_ANIM_FLAG_ANIMATED);
}

// Checks the two steps together, because the distance is computed from the bounds once the missing
// sets have been filled in. With no records the default (36, 72, 0) gives 72 * 6.79, about 489,
// which is raised to 3000.
TEST(MdlParseTest, BoundSetsAndImpostorDistance) {
    struct Case {
        const char* name;
        std::vector<u32> sets;
        float header;
        float y1;  // bound set 1's second value
        float distance;
    };
    // The writer's records are (10, 20, 0).
    const Case cases[] = {
        {"no records", {}, 0.0f, 72.0f, 3000.0f},
        {"set 1 missing takes the first record", {0, 2}, 0.0f, 20.0f, 3000.0f},
        {"header distance kept", {0}, 5000.0f, 20.0f, 5000.0f},
        {"large bound kept within 16000", {0}, 0.0f, 1e6f, 16000.0f},
    };
    for (const Case& c : cases) {
        MdlTestAnim m;
        m.bounds = c.sets;
        std::vector<u8> bytes = MdlTestWriteAnim(m);
        LeWriteF32(bytes.data() + MDL_ANIM_OFF_IMPOSTOR_DISTANCE, c.header);
        // A bound record is its set number followed by its values, so the second value is 8 bytes
        // in. 1e6 * 6.79 is far past the upper limit, hence 16000, and the missing set 1 copies
        // the same 1e6.
        if (c.distance == 16000.0f) LeWriteF32(bytes.data() + MDL_ANIM_HEADER_BYTES + 8, 1e6f);
        Owned<CModelAnim> a(ModelAnimCreate(u"m"));
        Sources none;
        ASSERT_EQ(LoadAnim(a.r, AnimFile(bytes, {}), &none), MDL_OK) << c.name;
        EXPECT_EQ(a->bounds[1][1], c.y1) << c.name;
        EXPECT_EQ(a->impostorDistance, c.distance) << c.name;
    }
}

// Works like Refusal, with the animation model and its layout in place of the model data.
struct AnimRefusal {
    const char* cause;
    std::function<void(MdlTestAnim*)> edit;
    std::function<void(std::vector<u8>*, const MdlAnimLayout&)> patch;
    u32 code;
};

// The first key time of the first keyed track in span: made larger than the second.
void FirstTrackTime(std::vector<u8>* b, MdlSpan span) {
    // The track needs at least two keys, since a single time cannot be out of order. Rows whose
    // track in Anim() has fewer first enlarge it in their edit.
    LeWrite32(b->data() + span.offset + MDL_TRACK_HEAD_BYTES, 5);
}

// Every rule of the animation data gate: the code and the record cleared, bound sets (36, 72, 0).
TEST(MdlParseTest, AnimationDataRefusals) {
    // The two rows on depth rest on the second bone being a sibling: 26 bones nest 24 levels below
    // the first one and make 25, which is too deep, while 25 bones make 24. Those pass the walk
    // and fail later, against a source with two bones.
    const AnimRefusal cases[] = {
        {"version 37", [](MdlTestAnim* a) { a->version = 37; }, nullptr, MDL_ERR_VERSION},
        {"no bones", [](MdlTestAnim* a) { a->bones.clear(); }, nullptr, MDL_ERR_BONES},
        {"first bone unwinding", [](MdlTestAnim* a) { a->bones[0].flags |= 1; }, nullptr, MDL_ERR_BONES},
        {"unwinding past the walk's levels", [](MdlTestAnim* a) { a->bones[1].flags = 0x102; }, nullptr,
         MDL_ERR_BONES},
        {"25 levels at once", [](MdlTestAnim* a) { a->bones.resize(26); }, nullptr, MDL_ERR_BONES},
        {"24 levels pass the walk, but the source has another skeleton",
         [](MdlTestAnim* a) { a->bones.resize(25); }, nullptr, MDL_ERR_TRAILING},
        {"translation times decreasing", nullptr,
         [](std::vector<u8>* b, const MdlAnimLayout& l) {
             // The first bone's first translation time, after the records and the key counts.
             LeWrite32(b->data() + l.boneSpan.offset + 2 * MDL_BONE_BYTES + MDL_BONE_KEYS_HEAD_BYTES, 5);
         },
         MDL_ERR_BONES},
        {"link locations beyond the list", [](MdlTestAnim* a) { a->linkLocations = 2; }, nullptr,
         MDL_ERR_BONES},
        {"visibility times decreasing", nullptr,
         [](std::vector<u8>* b, const MdlAnimLayout& l) {
             // The first visibility track has two keys, so raising its first time to 5 puts them
             // out of order.
             LeWrite32(b->data() + l.visSpan.offset + MDL_VIS_TRACK_HEAD_BYTES, 5);
         },
         MDL_ERR_VISIBILITY},
        {"no sequences", [](MdlTestAnim* a) { a->sequences.clear(); }, nullptr, MDL_ERR_SEQUENCES},
        {"sequence source beyond list 4008", [](MdlTestAnim* a) { a->sequences[1].source = 2; }, nullptr,
         MDL_ERR_SEQUENCES},
        {"sequence ending before its start", [](MdlTestAnim* a) { a->sequences[1].end = 4; }, nullptr,
         MDL_ERR_SEQUENCES},
        {"sequence variables past the table", [](MdlTestAnim* a) { a->sequences[1].endVariable = 4; },
         nullptr, MDL_ERR_SEQUENCES},
        {"deformer target 0", nullptr,
         [](std::vector<u8>* b, const MdlAnimLayout& l) {
             // The first target follows the deformer head. Targets count from 1, so 0 names no
             // bone.
             LeWrite32(b->data() + l.deformerSpan.offset + MDL_DEFORMER_HEAD_BYTES, 0);
         },
         MDL_ERR_DEFORMERS},
        {"deformer target beyond the bones", [](MdlTestAnim* a) { a->deformers = {3}; }, nullptr,
         MDL_ERR_DEFORMERS},
        {"sound event name beyond list 4006", nullptr,
         [](std::vector<u8>* b, const MdlAnimLayout& l) {
             // The two index entries come before the event records, and the name is a field of the
             // first record. There is one sound name, so 1 is past the list.
             LeWrite32(
                 b->data() + l.soundSpan.offset + 2 * MDL_SOUND_EVENT_INDEX_BYTES + MDL_SOUND_EVENT_OFF_NAME,
                 1);
         },
         MDL_ERR_SOUNDS},
        {"sound table name beyond list 4006", nullptr,
         [](std::vector<u8>* b, const MdlAnimLayout& l) {
             // The sound table starts after both events have been counted in full, index entry and
             // record.
             LeWrite32(b->data() + l.soundSpan.offset + 2 * MDL_SOUND_EVENT_BYTES, 1);
         },
         MDL_ERR_SOUNDS},
        {"texture animation scale times decreasing", nullptr,
         [](std::vector<u8>* b, const MdlAnimLayout& l) {
             // One offset key, then the first of two scale keys.
             LeWrite32(b->data() + l.textureAnimSpan.offset + MDL_TEXTURE_ANIM_BYTES +
                           MDL_TEXTURE_ANIM_KEYS_HEAD_BYTES + MDL_TEXTURE_ANIM_KEY_BYTES,
                       5);
         },
         MDL_ERR_TEXTURE_ANIMS},
        {"colour track times decreasing", [](MdlTestAnim* a) { a->tracks80 = {2}; },
         [](std::vector<u8>* b, const MdlAnimLayout& l) { FirstTrackTime(b, l.track80Span); },
         MDL_ERR_TRACKS_80},
        {"scalar track times decreasing", [](MdlTestAnim* a) { a->tracks84 = {2}; },
         [](std::vector<u8>* b, const MdlAnimLayout& l) { FirstTrackTime(b, l.track84Span); },
         MDL_ERR_EMITTERS},
        {"scale track times decreasing", nullptr,
         [](std::vector<u8>* b, const MdlAnimLayout& l) { FirstTrackTime(b, l.track85Span); },
         MDL_ERR_TRACKS_85},
        {"byte track times decreasing", nullptr,
         [](std::vector<u8>* b, const MdlAnimLayout& l) { FirstTrackTime(b, l.track86Span); },
         MDL_ERR_TRACKS_86},
        {"four-float track times decreasing", [](MdlTestAnim* a) { a->tracks87 = {2}; },
         [](std::vector<u8>* b, const MdlAnimLayout& l) { FirstTrackTime(b, l.track87Span); },
         MDL_ERR_TRACKS_87},
        {"model event index beyond list 4014", nullptr,
         [](std::vector<u8>* b, const MdlAnimLayout& l) {
             // The two event times come first, then the records. One model name is listed, so
             // index 1 is past it.
             LeWrite32(b->data() + l.eventSpan.offset + 2 * MDL_EVENT_TIME_BYTES + MDL_EVENT_OFF_INDEX, 1);
         },
         MDL_ERR_EVENTS},
    };
    for (const AnimRefusal& c : cases) {
        MdlTestAnim m = Anim();
        if (c.edit) c.edit(&m);
        std::vector<u8> bytes = MdlTestWriteAnim(m);
        MdlAnimLayout l;
        MdlAnimScan(bytes.data(), u32(bytes.size()), &l);
        if (c.patch) c.patch(&bytes, l);
        Owned<CModelAnim> src(Source(u"src.mdl"));
        Sources sources;
        // The source is made available so that a row fails by its own rule and not because the
        // source could not be opened.
        sources.byName[u"src.mdl"] = src.r;
        Owned<CModelAnim> a(ModelAnimCreate(u"bad.mdl"));
        LogCapture log;
        const u32 code = LoadAnim(a.r, AnimFile(bytes, AnimNames()), &sources, u"bad.mdl");
        EXPECT_EQ(code, c.code) << c.cause;
        EXPECT_EQ(log.s_lines.size(), 1u) << c.cause;
        EXPECT_TRUE(a->bones.empty() && a->sequences.empty() && a->sources.empty()) << c.cause;
        // Set 2 was in the file with 20 as its second value, so 72 shows that the defaults were
        // put back and not the values already read.
        EXPECT_EQ(a->bounds[2][1], 72.0f) << c.cause;
        // One reference, the test's own: a refused load must not keep a source it had already
        // taken.
        EXPECT_EQ(src->refCount, 1) << c.cause;
    }
}

// A model borrowing from one source, with the source table and the names the opener was asked for.
struct Borrow {
    // Starts empty, so the opener would answer null; what matters to the callers is whether it was
    // asked at all.
    Sources sources;
    u32 code = 0;
    std::u16string log;
};

Borrow LoadBorrowing(CModelAnim* a, const std::u16string& source, const char16_t* name = u"model.mdl") {
    Borrow b;
    LogCapture log;
    MdlTestAnim m;
    m.bones = {{0, 0, 0, 0}, {1, 0, 0, 0}};
    // The sequence names source 1, which is what makes the model depend on the listed name.
    m.sequences = {{1, 1, 0, 10, 0, 0}};
    b.code = LoadAnim(
        a, AnimFile(MdlTestWriteAnim(m), {{MDL_CHUNK_ANIM_SOURCE_NAMES, MdlTestWriteNames({source})}}),
        &b.sources, name);
    b.log = log.Take();
    return b;
}

// The opener can return a record that does not suit the model. Each kind of mismatch has to fail
// the load, clear the borrower and leave the source's count as it was.
TEST(MdlParseTest, RefusedSourcesFailTheLoadWithCode4) {
    struct Case {
        const char* cause;
        std::function<CModelAnim*(CModelAnim* self)> source;  // what the opener answers
    };
    // These records are not wrapped in Owned, because the end of the test checks that their count
    // is still 0 and then deletes them.
    CModelAnim* empty = ModelAnimCreate(u"src.mdl");  // never loaded: no sequences
    CModelAnim* other = ModelAnimCreate(u"src.mdl");
    {
        MdlTestAnim m;  // one bone
        Sources none;
        ASSERT_EQ(LoadAnim(other, AnimFile(MdlTestWriteAnim(m), {}), &none), MDL_OK);
    }
    CModelAnim* signature = Source(u"src.mdl");
    // Its skeleton fits, so the signature is the only thing left that differs from the borrowing
    // model.
    signature->modelSignature = 7;
    const Case cases[] = {
        {"a source that does not open", [](CModelAnim*) { return nullptr; }},
        {"a source without sequences", [empty](CModelAnim*) { return empty; }},
        {"a source with another bone count", [other](CModelAnim*) { return other; }},
        {"a source with another model signature", [signature](CModelAnim*) { return signature; }},
        {"the model itself", [](CModelAnim* self) { return self; }},
    };
    for (const Case& c : cases) {
        Owned<CModelAnim> a(ModelAnimCreate(u"model.mdl"));
        LogCapture log;
        MdlTestAnim m;
        m.bones = {{0, 0, 0, 0}, {1, 0, 0, 0}};
        m.sequences = {{1, 1, 0, 10, 0, 0}};
        // The loader takes a plain function pointer, so the lambda below cannot capture. The case
        // and the borrowing record reach it through the user pointer; the record is needed for the
        // row where the model is its own source.
        struct Ctx {
            const Case* c;
            CModelAnim* self;
        } ctx{&c, a.r};
        const std::vector<u8> file =
            AnimFile(MdlTestWriteAnim(m), {{MDL_CHUNK_ANIM_SOURCE_NAMES, MdlTestWriteNames({u"src.mdl"})}});
        HRiff riff = MdlFileOpen(u32(file.size()), file.data());
        const u32 code = ModelAnimLoad(
            a.r, u"model.mdl", riff,
            [](const char16_t*, void* user) {
                auto* x = static_cast<Ctx*>(user);
                return x->c->source(x->self);
            },
            &ctx);
        HandleClose(riff);
        EXPECT_EQ(code, MDL_ERR_TRAILING) << c.cause;
        EXPECT_EQ(log.Take(), u"2 Model: load failed on 'model.mdl' (2)\n") << c.cause;
        EXPECT_TRUE(a->sequences.empty() && a->sources.empty()) << c.cause;
    }
    // The refused sources stay their opener's, unreferenced.
    for (CModelAnim* r : {empty, other, signature}) {
        EXPECT_EQ(r->refCount, 0);
        delete r;
    }
}

// A loads B as its source, B names A: B's load finds A in progress and fails, so A fails too; both
// records are left whole for their owner.
TEST(MdlParseTest, SourceCycleIsRefused) {
    // Carries both records through the user pointer, plus the codes of the nested loads, which
    // happen inside the opener and cannot be returned from it.
    struct Pair {
        CModelAnim* a;
        CModelAnim* b;
        std::vector<u32> codes;
    } pair{ModelAnimCreate(u"a.mdl"), ModelAnimCreate(u"b.mdl"), {}};
    MdlTestAnim m;
    m.sequences = {{1, 1, 0, 10, 0, 0}};
    const std::vector<u8> fileA =
        AnimFile(MdlTestWriteAnim(m), {{MDL_CHUNK_ANIM_SOURCE_NAMES, MdlTestWriteNames({u"b.mdl"})}});
    // Static because the opener is a static member of a local struct and cannot use the automatic
    // variables of the function around it.
    static std::vector<u8> s_fileB;
    s_fileB = AnimFile(MdlTestWriteAnim(m), {{MDL_CHUNK_ANIM_SOURCE_NAMES, MdlTestWriteNames({u"a.mdl"})}});
    LogCapture log;
    HRiff riff = MdlFileOpen(u32(fileA.size()), fileA.data());
    struct Opener {
        static CModelAnim* Open(const char16_t* name, void* user) {
            auto* p = static_cast<Pair*>(user);
            // This is the second request, made while a.mdl is still being loaded. It gets the
            // unfinished record, and the loading flag on it is what ends the recursion.
            if (std::u16string(name) == u"a.mdl") return p->a;
            HRiff r = MdlFileOpen(u32(s_fileB.size()), s_fileB.data());
            // Loads the second model inside the first one's load, with the same opener and
            // context. It fails, and the record returned afterwards has no sequences, so the outer
            // load fails in turn.
            p->codes.push_back(ModelAnimLoad(p->b, u"b.mdl", r, Open, p));
            HandleClose(r);
            return p->b;
        }
    };
    EXPECT_EQ(ModelAnimLoad(pair.a, u"a.mdl", riff, Opener::Open, &pair), MDL_ERR_TRAILING);
    HandleClose(riff);
    EXPECT_EQ(pair.codes, std::vector<u32>{MDL_ERR_TRAILING});
    // The inner load finishes first, so its line comes first.
    EXPECT_EQ(log.Take(), u"2 Model: load failed on 'b.mdl' (2)\n2 Model: load failed on 'a.mdl' (2)\n");
    // A failed load must clear the flag as well, otherwise the record would be taken for one in
    // progress from then on.
    EXPECT_FALSE(pair.a->loading || pair.b->loading);
    EXPECT_EQ(pair.a->refCount + pair.b->refCount, 0);
    delete pair.a;
    delete pair.b;
}

TEST(MdlParseTest, SourceNamesResolveBesideTheModel) {
    OsTestFolder dir("mdlparse");
    const std::u16string folder = OsTestProgPath(dir.path);
    const std::u16string model = folder + u"\\model.mdl";
    char16_t id[FILE_ID_NAME_CHARS];
    FileIdToName(0x4567, id);
    {
        // A relative name is made full against the model's folder; an id name is asked for as it is.
        Owned<CModelAnim> src(Source(u"src"));
        // The first name goes into a subfolder and back out again, so it must be reduced to
        // src.mdl beside the model. The second is an id name, which has no folder.
        for (const std::u16string& name : {std::u16string(u"sub\\..\\src.mdl"), std::u16string(id)}) {
            Owned<CModelAnim> a(ModelAnimCreate(model.c_str()));
            // Only the sources table of this struct is used, registered under both names by which
            // the source may be asked for.
            Borrow b;
            b.sources.byName[folder + u"\\src.mdl"] = src.r;
            b.sources.byName[id] = src.r;
            LogCapture log;
            MdlTestAnim m;
            m.bones = {{0, 0, 0, 0}, {1, 0, 0, 0}};
            EXPECT_EQ(LoadAnim(a.r,
                               AnimFile(MdlTestWriteAnim(m),
                                        {{MDL_CHUNK_ANIM_SOURCE_NAMES, MdlTestWriteNames({name})}}),
                               &b.sources, model.c_str()),
                      MDL_OK);
            ASSERT_EQ(b.sources.asked.size(), 1u);
            EXPECT_EQ(b.sources.asked[0], name == id ? std::u16string(id) : folder + u"\\src.mdl");
            EXPECT_EQ(a->sources[0], src.r);
        }
    }
    // An absolute name, or one beside a model in a folder that does not exist, is the load's fault.
    for (const std::u16string& name : {folder + u"\\src.mdl", std::u16string(u"src.mdl")}) {
        Owned<CModelAnim> a(ModelAnimCreate(u"m"));
        // The relative name is the one that starts with s, and it is paired with a model in a
        // folder that does not exist. The absolute name is paired with the valid model path, so
        // each row has a single fault.
        const std::u16string owner = name[0] == u's' ? folder + u"\\missing\\m.mdl" : model;
        Borrow b = LoadBorrowing(a.r, name, owner.c_str());
        EXPECT_EQ(b.code, MDL_ERR_TRAILING);
        // The name is refused before the opener is called, so no file would have been touched.
        EXPECT_TRUE(b.sources.asked.empty());
        EXPECT_EQ(b.log, u"2 Model: load failed on '" + owner + u"' (4)\n");
    }
}

TEST(MdlParseTest, NameListsWithoutAWholeTableAreEmpty) {
    std::vector<u8> unterminated = MdlTestWriteNames({u"ab"});
    // Cuts off the last 2 bytes, the terminator of the only name, so the text runs to the end of
    // the chunk.
    unterminated.resize(unterminated.size() - 2);
    struct Case {
        const char* name;
        Chunks chunks;
        u32 count;
    };
    const Case cases[] = {
        {"absent", {}, 0},
        {"shorter than 4 bytes", {{MDL_CHUNK_TEXTURE_NAMES, {2, 0, 0}}}, 0},
        {"unterminated", {{MDL_CHUNK_TEXTURE_NAMES, unterminated}}, 0},
        {"two names", {{MDL_CHUNK_TEXTURE_NAMES, MdlTestWriteNames({u"ab", u""})}}, 2},
    };
    for (const Case& c : cases) {
        const std::vector<u8> file = GrTestChunkFile(MDL_FILE_TYPE_MODEL, c.chunks);
        HRiff riff = MdlFileOpen(u32(file.size()), file.data());
        ModelNameTable t;
        // A stale count from before, so the rows that expect 0 show that the reader resets the
        // table and does not just leave it alone.
        t.count = 9;
        MdlReadNameList(riff, MDL_CHUNK_TEXTURE_NAMES, &t);
        HandleClose(riff);
        EXPECT_EQ(t.count, c.count) << c.name;
        EXPECT_EQ(t.names.size(), c.count) << c.name;
        // An empty name still counts as a name. If it were skipped, the indexes of those after it
        // would shift.
        if (c.count == 2) {
            EXPECT_EQ(std::u16string(t.names[0]), u"ab");
            EXPECT_EQ(std::u16string(t.names[1]), u"");
        }
    }
}

// The second argument of ModelRecordRelease decides what happens at 0: with 0 the record is parked
// on the release list, from which a new reference takes it back, and with 1 it is deleted at once.
TEST(MdlParseTest, RecordsAreCountedAndParked) {
    CModelData* d = ModelDataCreate(u"a name");
    EXPECT_EQ(d->kind, u32{MODEL_RECORD_DATA});
    EXPECT_EQ(std::u16string(d->name), u"a name");
    EXPECT_EQ(d->refCount, 0);
    ModelRecordAddRef(d);
    ModelRecordAddRef(d);
    ModelRecordRelease(d, 0);
    // The first release leaves a count of 1, so nothing has been parked yet.
    EXPECT_EQ(ModelRecordReleaseListHead(), nullptr);
    ModelRecordRelease(d, 0);  // parked at 0
    EXPECT_EQ(ModelRecordReleaseListHead(), d);
    ModelRecordAddRef(d);  // revived
    EXPECT_EQ(ModelRecordReleaseListHead(), nullptr);
    ModelRecordRelease(d, 1);  // deleted at once

    CModelAnim* a = ModelAnimCreate(u"");
    EXPECT_EQ(a->kind, u32{MODEL_RECORD_ANIM});
    EXPECT_EQ(a->bounds[2][0], 36.0f);
    EXPECT_EQ(a->bounds[2][1], 72.0f);
    // Changed by hand so that the clear has something to undo: the bounds return to the default
    // set, not to zero, and the bones go.
    a->bounds[0][0] = 1.0f;
    a->bones.resize(3);
    ModelAnimClear(a);
    EXPECT_EQ(a->bounds[0][0], 36.0f);
    EXPECT_TRUE(a->bones.empty());
    EXPECT_EQ(std::u16string(a->name), u"");
    // No reference was ever taken, so the record is deleted directly and not released.
    delete a;
}

}  // namespace
