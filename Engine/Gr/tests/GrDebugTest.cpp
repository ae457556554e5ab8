// Debug drawing modes: the overlay switch, the replacement materials of modes 2-5 and their solid
// textures, the forced clear, the replacement entry a part would take, and lights for every part.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDeviceObject.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Engine/Img/ImgApi.h"

namespace {

GR_TEST_ENVIRONMENT();

// The pointer is borrowed from the device and null in modes without replacement materials; no
// reference is added, which the count of 1 checked below depends on.
HandleObject* DebugOf(HGrDevice device) {
    return GrDeviceFromHandle(device)->debug;
}

// The colour a 4 x 4 DXT1 texture was filled with, recognised by its solid block.
u32 SolidColorOf(HandleObject* texture, const std::vector<u32>& candidates) {
    // A 4 x 4 DXT1 image is a single 8-byte block, so two words hold the whole texture.
    u32 size[2] = {}, levels = 0, flags = 0;
    const u32 id = GrTextureGetId(texture);
    DdiTextureGetInfo(id, size, &levels, &flags);
    EXPECT_EQ(size[0], 4u);
    EXPECT_EQ(size[1], 4u);
    EXPECT_EQ(DdiTextureGetFormat(id, 0, nullptr), u32(IMG_FMT_DXT1));
    u32 block[2] = {};
    DdiTextureBlt(id, block, IMG_FMT_DXT1, 8, 0);
    // The candidates are encoded and compared as blocks, since DXT1 keeps its end colours in 16
    // bits and the original 32-bit value cannot be read back.
    for (u32 color : candidates) {
        u32 solid[2];
        ImgDxtMakeSolidBlock(solid, color, true);
        if (solid[0] == block[0] && solid[1] == block[1]) return color;
    }
    // No candidate is 0, so an unknown block shows up as a mismatch in the caller's list.
    return 0;
}

class GrDebugFixture : public GrSceneFixture {};
using GrDebugTest = GrDebugFixture;
using GrDebugDeathTest = GrDebugFixture;

// The steps also go straight from one debug object to another, as from mode 3 with 2 entries to
// mode 5 with 6, and from mode 5 to mode 1, which has none.
TEST_F(GrDebugTest, EveryModeChangeSwitchesTheOverlayThroughBufferOne) {
    struct Step {
        u32 mode;
        u32 on;
        u32 entries;  // 0: no debug object
    };
    const u32 id = GrDeviceGetId(m_device);
    for (const Step& s : {Step{1, 1, 0}, Step{0, 0, 0}, Step{3, 0, 2}, Step{5, 0, 6}, Step{1, 1, 0}, Step{2, 0, 2},
                          Step{4, 0, 2}, Step{0, 0, 0}}) {
        SCOPED_TRACE(s.mode);
        GrRecordClear();
        GrDeviceSetDebugMode(m_device, s.mode);
        EXPECT_EQ(GrDeviceGetDebugMode(m_device), s.mode);
        HandleObject* debug = DebugOf(m_device);
        EXPECT_EQ(debug ? GrDebugGetEntryCount(debug) : 0u, s.entries);
        if (debug) {
            EXPECT_EQ(debug->RefCount(), 1u);  // the device's
        }
        // The record waits in buffer 1, ahead of anything the frame draws.
        const u32 clear = 0;
        GrDeviceClear(m_device, 1, &clear);
        GrDeviceFlush(m_device);
        // The exact list also shows that changing the mode leaves no settings pending: otherwise
        // an apply record would appear here.
        ASSERT_EQ(GrRecordOpcodes(id), (std::vector<u32>{GR_CMD_PERF_OVERLAY, GR_CMD_CLEAR}));
        const GrRecorded overlay = GrRecordOfOpcode(GR_CMD_PERF_OVERLAY)[0];
        EXPECT_EQ(overlay.Size(), GR_CMD_SIZE_PERF_OVERLAY);
        EXPECT_EQ(overlay.U32(GR_PERF_OVERLAY_OFS_ON), s.on);
    }
}

// In modes 2 and 3 flag 1 is added to the caller's flags, 2 | 1 = 3, and the colour is replaced.
// Modes 4 and 5 own a debug object too but pass the clear through, so the mode number decides and
// not the object.
TEST_F(GrDebugTest, OnlyModesTwoAndThreeForceTheClearColour) {
    struct Case {
        u32 mode;
        u32 flags, color;  // what the clear record carries for flags 2 and colour 0x11223344
    };
    for (const Case& c : {Case{0, 2, 0x11223344}, Case{1, 2, 0x11223344}, Case{2, 3, 0x00000080},
                          Case{3, 3, 0x00000080}, Case{4, 2, 0x11223344}, Case{5, 2, 0x11223344}}) {
        SCOPED_TRACE(c.mode);
        GrDeviceSetDebugMode(m_device, c.mode);
        GrRecordClear();
        const u32 color = 0x11223344;
        GrDeviceClear(m_device, 2, &color);
        GrDeviceFlush(m_device);
        const auto clears = GrRecordOfOpcode(GR_CMD_CLEAR);
        ASSERT_EQ(clears.size(), 1u);
        EXPECT_EQ(clears[0].U32(GR_CLEAR_OFS_FLAGS), c.flags);
        EXPECT_EQ(clears[0].U32(GR_CLEAR_OFS_COLOR), c.color);
    }
}

// Mode 5 is the highest. The check ends a child process, so the device of this test is left as it
// was.
TEST_F(GrDebugDeathTest, ModeSixIsAFailedCheck) {
    EXPECT_EXIT(GrDeviceSetDebugMode(m_device, 6), testing::ExitedWithCode(1), "");
}

TEST_F(GrDebugTest, EntriesAreMaterialsOfSolidDxt1Textures) {
    struct Case {
        u32 mode;
        std::vector<std::vector<u32>> colors;  // the textures each entry's material draws with
    };
    // The list includes 0xFFE0E0FF, which no entry below expects to be drawn, so a layer that
    // should stay hidden would be recognised by its colour.
    const std::vector<u32> all = {0xFF202020, 0xFFE0E0FF, 0xFF303040, 0xFFE0E0E0, 0xFF00A0FF, 0xFFFF0000, 0xFFE000E0};
    const Case cases[] = {
        {2, {{0xFF202020}, {0xFF202020}}},
        {3, {{0xFF202020, 0xFF202020}, {0xFF202020, 0xFF202020}}},
        {4, {{0xFF303040}, {0xFF303040}}},  // the second layer's operation 0 hides the first
        {5, {{0xFFE0E0E0}, {0xFF00A0FF}, {0xFFFF0000}, {0xFFFF0000}, {0xFFE000E0}, {0xFFE000E0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        GrDeviceSetDebugMode(m_device, c.mode);
        HandleObject* debug = DebugOf(m_device);
        ASSERT_NE(debug, nullptr);
        ASSERT_EQ(GrDebugGetEntryCount(debug), c.colors.size());
        for (u32 e = 0; e < c.colors.size(); ++e) {
            SCOPED_TRACE(e);
            const GrDebugEntry& entry = GrDebugGetEntry(debug, e);
            u32 program = 0, programFlags = 0, set = 0, flags = 0, sort = 0;
            GrMaterialDescribe(entry.material, &program, &programFlags, &set, &flags, &sort);
            // An entry keeps a copy of what its material describes, and a replacement reads the
            // copy. The two have to agree, or a part would be drawn with a mixture of materials.
            EXPECT_EQ(entry.programId, program);
            EXPECT_EQ(entry.programFlags, programFlags);
            EXPECT_EQ(entry.textureSetId, set);
            EXPECT_EQ(entry.materialFlags, flags);
            // Entries come in pairs that differ in bit 0x80 of the material flags. A part that has
            // the bit is given the odd entry, so the bit survives the replacement.
            EXPECT_EQ(flags & 0x180, e % 2 ? 0x180u : 0x100u);
            std::vector<u32> seen;
            for (HandleObject* t : GrMaterialGetTexturesForTest(entry.material)) seen.push_back(SolidColorOf(t, all));
            EXPECT_EQ(seen, c.colors[e]);
        }
    }
}

TEST_F(GrDebugTest, LeavingAModeReleasesItsMaterialsAndTextures) {
    // The counts are compared with this starting point and not with zero, as the scene may own
    // materials and textures of its own.
    const u32 materials = GrMaterialGetCountsForTest().materials;
    const u32 textures = GrTextureGetLiveCount();
    for (u32 mode : {2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(mode);
        GrDeviceSetDebugMode(m_device, mode);
        EXPECT_GT(GrMaterialGetCountsForTest().materials, materials);
        EXPECT_GT(GrTextureGetLiveCount(), textures);
        GrDeviceSetDebugMode(m_device, 0);
        EXPECT_EQ(DebugOf(m_device), nullptr);
        EXPECT_EQ(GrMaterialGetCountsForTest().materials, materials);
        EXPECT_EQ(GrTextureGetLiveCount(), textures);
    }
    // A device destroyed in a debug mode lets its object go too.
    GrDeviceSetDebugMode(m_device, 5);
    Close(m_device);
    // The handle is closed already, so the fixture must not find it again when it tears down.
    m_device = nullptr;
    EXPECT_EQ(GrMaterialGetCountsForTest().materials, materials);
    EXPECT_EQ(GrTextureGetLiveCount(), textures);
}

// In modes 2 to 4 the entry is 1 if material flag 0x80 is set and 0 otherwise. Mode 5 doubles a
// group number and adds that bit: group 2 for material flag 0x20000 or 0x40000, else group 1 for
// program flag 0x4000000, else group 0. Flags 0x4000000 and 0x20080 give 2 * 2 + 1 = 5, so the
// material's group wins over the program's.
TEST_F(GrDebugTest, ReplacementEntryFollowsTheMaterialFlagsAndInModeFiveTheGroup) {
    struct Case {
        u32 mode;
        u32 programFlags, materialFlags;
        u32 entry;
    };
    for (const Case& c : {
             Case{2, 0, 0, 0}, Case{2, 0x4000000, 0x80, 1}, Case{3, 0, 0xE0080, 1}, Case{4, 0xFFFFFFFF, 0x7F, 0},
             Case{5, 0, 0, 0}, Case{5, 0, 0x80, 1}, Case{5, 0x4000000, 0, 2}, Case{5, 0x4000000, 0x80, 3},
             Case{5, 0, 0x40000, 4}, Case{5, 0x4000000, 0x20080, 5}, Case{5, 0, 0x20080, 5},
         }) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << std::hex << c.programFlags << " " << c.materialFlags);
        GrDeviceSetDebugMode(m_device, c.mode);
        HandleObject* debug = DebugOf(m_device);
        // The flags go in to choose the entry and come out replaced by it. The ids 1234 and 5678
        // are mere starting values that have to be gone afterwards.
        u32 program = 1234, programFlags = c.programFlags, set = 5678, materialFlags = c.materialFlags;
        GrDebugReplaceMaterialInfo(debug, &program, &programFlags, &set, &materialFlags);
        const GrDebugEntry& want = GrDebugGetEntry(debug, c.entry);
        EXPECT_EQ(program, want.programId);
        EXPECT_EQ(programFlags, want.programFlags);
        EXPECT_EQ(set, want.textureSetId);
        EXPECT_EQ(materialFlags, want.materialFlags);
    }
}

// Part 0 draws static geometry, part 1 dynamic geometry with normals and part 2 the same without.
// A debug object lights the first two although their materials do not ask for it; part 2 stays
// unlit, and mode 1, having no object, changes nothing.
TEST_F(GrDebugTest, WithADebugObjectUnlitPartsAreLitToo) {
    const u32 white = 0xFFFFFFFF;
    Keep(GrLightCreate(GR_LIGHT_POINT, &white, 1));
    HGrModel model = Keep(GrModelCreateForTest(3, 7, nullptr, nullptr));
    HandleRecord* withNormals = Keep(GrDynasetCreateForTest(0x101 | GR_DYNASET_NORMALS));
    HandleRecord* withoutNormals = Keep(GrDynasetCreateForTest(0x101));
    for (u32 i = 0; i < 3; ++i) {
        GrModelPart* p = GrModelGetPart(model, i);
        p->bucket = 1;
        p->stageProgramId = 1;
        p->textureSetId = 1;
        p->geosetId = 40;
    }
    GrModelPart* p1 = GrModelGetPart(model, 1);
    p1->dynasetId = GrDynasetGetId(withNormals);
    // With no static geometry named, the part is drawn from its dynamic geometry and gives the
    // other draw opcode.
    p1->geosetId = GR_ID_NONE;
    GrModelPart* p2 = GrModelGetPart(model, 2);
    p2->dynasetId = GrDynasetGetId(withoutNormals);
    p2->geosetId = GR_ID_NONE;
    struct Case {
        u32 mode;
        bool lit[3];
    };
    for (const Case& c : {Case{0, {false, false, false}}, Case{1, {false, false, false}},
                          Case{2, {true, true, false}}, Case{5, {true, true, false}}}) {
        SCOPED_TRACE(c.mode);
        GrDeviceSetDebugMode(m_device, c.mode);
        GrRecordClear();
        GrDeviceDrawModels(m_device, 1, &model, 0);
        GrDeviceFlush(m_device);
        const auto batches = GrRecordOfOpcode(GR_CMD_DRAW_BATCH);
        ASSERT_FALSE(batches.empty());
        for (const auto& batch : batches)
            for (const GrRecorded& r : GrRecordBatchRecords(batch)) {
                // A batch also carries records that change state, and those have no part or light
                // mask to read.
                if (r.Opcode() != GR_CMD_DRAW_GEOSET && r.Opcode() != GR_CMD_DRAW_DYNASET) continue;
                const u32 part = r.U32(GR_DRAW_OFS_PART);
                // The test is for a mask of zero or not, so it does not depend on the slot the
                // light was given.
                EXPECT_EQ(r.U32(GR_DRAW_OFS_LIGHT_MASK) != 0, c.lit[part]) << part;
            }
    }
    GrDeviceSetDebugMode(m_device, 0);
}

}  // namespace
