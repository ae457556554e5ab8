// Composite textures on the recording device: blank kinds, the cache with its companions and
// substitutes, region copies, coloured blits, monster skins, capes and UI textures, read back
// texel by texel.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/AgentView/CpsInternal.h"
#include "Engine/AgentView/tests/CpsArchiveTest.h"
#include "Tools/ContentKit/CpsDataWriter.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelInstance.h"
#include "Engine/Model/tests/support/MdlArchiveTest.h"
#include "Tools/ContentKit/MdlTestWriter.h"
#include "Text/ConstColor.h"
#include "Text/ConstWorld.h"

namespace {

// Writes small texture and model files into a test archive, runs the composite texture functions
// on them and compares the resulting pixels. Most expected values are not stored numbers: a test
// repeats the operation by hand on a second texture and reads both back through Texels(). Data()
// shows whether two handles share one texture. The monster tests steer the service callbacks
// through the s_ variables, which SetUp resets, and the cape tests must empty a shared list of
// draws when they end.
constexpr float AT_ORIGIN[3] = {0, 0, 0};
// Opaque colours whose channels are 0 or 255; the region test compares target texels with them
// exactly.
constexpr u32 RED = 0xFFFF0000, GREEN = 0xFF00FF00, BLUE = 0xFF0000FF;

// A DXT5 DDS file whose every byte is `fill`.
std::vector<u8> Dds(u32 side, u32 levels, u8 fill) {
    // 128 bytes are the four-byte signature and the 124-byte header, and the pixels follow. Only
    // the fields set below are filled; the rest stays zero.
    std::vector<u8> file(128, 0);
    std::memcpy(file.data(), "DDS ", 4);
    LeWrite32(&file[4], 124);
    // The mip count flag is added only when there is more than one level, to agree with the count
    // written at offset 28.
    LeWrite32(&file[8], 0x1007 | (levels > 1 ? 0x20000 : 0));
    LeWrite32(&file[12], side);
    LeWrite32(&file[16], side);
    LeWrite32(&file[28], levels);
    LeWrite32(&file[76], 32);
    LeWrite32(&file[80], 4);
    std::memcpy(&file[84], "DXT5", 4);
    u64 bytes = 0;
    // DXT5 takes 16 bytes for each block of 4 x 4 texels, and at least one block a level. A side
    // of 16 with five levels needs 256 + 64 + 16 + 16 + 16 = 368 bytes. One repeated byte makes
    // the two colour endpoints of a block equal, so the file's colour is flat and the fill byte
    // chooses it.
    for (u32 i = 0; i < levels; ++i) bytes += ImgCalcLevelBytes(IMG_FMT_DXT5, {side, side}, i);
    file.resize(file.size() + bytes, fill);
    return file;
}

// The smallest model these tests need: one part with one stage and one mesh. The part's stage
// count must match the single entry in d.stages.
std::vector<u8> ModelFileBytes() {
    MdlTestData d;
    MdlTestPart part;
    part.stageCount = 1;
    d.parts.push_back(part);
    d.stages.push_back({});
    d.meshes.assign(1, MdlTestMesh{});
    return GrTestChunkFile(MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_TEXTURE_NAMES, MdlTestWriteNames({u"white.dds"})},
                                                 {MDL_CHUNK_DATA, MdlTestWriteData(d)},
                                                 {MDL_CHUNK_ANIM, MdlTestWriteAnim(MdlTestAnim{})}});
}

// Two handles to one cached texture lead to the same data, so the tests compare these pointers to
// tell sharing from a mere equal picture.
CIGrTexture2dData* Data(HGrTexture t) {
    return static_cast<CIGrTexture2dData*>(GrTextureFromHandle(t)->data);
}

// The top level as ARGB 8888, after every queued edit; zeros while there are no pixels.
std::vector<u32> Texels(HGrTexture t) {
    // Copies and colour changes are queued on the texture, so they have to be carried out before
    // its pixels are read.
    GrTextureEnsureReady(GrTextureFromHandle(t));
    CIGrTexture2dData* d = Data(t);
    std::vector<u32> out(size_t(d->width) * d->height, 0);
    if (!d->pixels) return out;
    void* argb = GrImageAlloc(IMG_FMT_ARGB_8888, {d->width, d->height}, 1);
    // Converts from whatever format the texture has, so that textures of different formats can be
    // compared as plain ARGB words. Only the top level is read.
    GrImageBlt(ImgLevels(argb), nullptr, IMG_FMT_ARGB_8888, ImgLevels(d->pixels), nullptr,
               GrPixelFormat(d->format), {d->width, d->height}, 1, 0);
    std::memcpy(out.data(), ImgLevels(argb)[0], out.size() * 4);
    GrImageFree(argb);
    return out;
}

// An ARGB 8888 source: the top-left quadrant red, the bottom-right green, the rest blue.
HGrTexture Quadrants(u32 side) {
    // With a side of 256 the quadrants are 128 texels wide, as large as the squares in the region
    // table, so a whole square takes a single colour. The image remains this function's own and is
    // freed once the texture exists.
    void* image = GrImageAlloc(IMG_FMT_ARGB_8888, {side, side}, 1);
    auto* p = static_cast<u32*>(ImgLevels(image)[0]);
    for (u32 y = 0; y < side; ++y)
        for (u32 x = 0; x < side; ++x)
            p[y * side + x] = (x < side / 2 && y < side / 2)     ? RED
                              : (x >= side / 2 && y >= side / 2) ? GREEN
                                                                 : BLUE;
    const u32 size[2] = {side, side};
    HGrTexture t = GrTextureCreate(image, IMG_FMT_ARGB_8888, size, 1, GR_TEX_EDITABLE);
    GrImageFree(image);
    return t;
}

// The services are plain function pointers and cannot carry state, so a test passes its values to
// them through these variables.
u32 s_colour = 0;
u32 s_typeFlags = 0;
u32 s_skinFile = 0;
u32 s_texPartCount = 0;
u32 AgentColour(u32) {
    return s_colour;
}
// Every monster type uses model 3000, which SetUp writes; only the skin and the flags vary. A skin
// file of 0 stands for a type without a skin.
bool TypeRecord(u32, u32* model, u32* skin, u32* flags) {
    *model = 3000;
    *skin = s_skinFile;
    *flags = s_typeFlags;
    return true;
}
// Writes no more than cap ids but returns the full count. With nine parts and room for seven, the
// caller can see that the list was cut short.
u32 AgentParts(u32, u32* ids, u32 cap) {
    for (u32 i = 0; i < cap && i < s_texPartCount; ++i) ids[i] = 3000;
    return s_texPartCount;
}

class CpsTexTest : public CpsArchiveTest {
protected:
    CpsTexTest() : CpsArchiveTest("cpstex") {}
    void SetUp() override {
        CpsArchiveTest::SetUp();
        ModelSetKeepData(1);
        Write(3000, 0, ModelFileBytes());
        s_colour = 0;
        s_typeFlags = 0;
        // Only the number is set here. A test that wants a skin writes file 3001 itself, with the
        // pixels it needs.
        s_skinFile = 3001;
        s_texPartCount = 0;
        // There is no instance type callback by default; the town creature test installs its own
        // set with one.
        const CpsMonsterServices services{AgentColour, TypeRecord, AgentParts, nullptr};
        CompositeSetMonsterServices(&services);
    }
    void TearDown() override {
        CompositeSetMonsterServices(nullptr);
        ModelSetKeepData(0);
        CpsArchiveTest::TearDown();
    }
    // The model's data and its animation are separate file records under the same name. A test
    // that never made a model has neither, so each is looked up before it is deleted.
    void ReleaseModelFiles() override {
        if (CModelFileRecord* r = ModelFileFind(MODEL_RECORD_DATA, MdlTestIdName(3000).c_str())) delete r;
        if (CModelFileRecord* r = ModelFileFind(MODEL_RECORD_ANIM, MdlTestIdName(3000).c_str())) delete r;
    }
    // A model whose slot `slot` holds the texture.
    HModel ModelWith(u32 slot, HGrTexture texture) {
        // The array covers all six texture slots and leaves the others null, so a blit aimed at
        // another slot finds no texture.
        HGrTexture textures[6] = {};
        textures[slot] = texture;
        return Keep(ModelCreate(MdlTestIdName(3000).c_str(), AT_ORIGIN, 0, textures));
    }
    // The handle that ModelGetTexture gives out has to be released as well, so it goes through
    // Keep like the created ones.
    HGrTexture Slot(HModel model, u32 slot) {
        HGrTexture own = nullptr;
        ModelGetTexture(model, slot, &own, nullptr);
        return Keep(own);
    }
};

// The top bit of a row's first word is no part of the width and is masked off. Shifting by low
// leaves the size alone at 0 and halves it at 1, so 1024 becomes 512. The format stays the same,
// and flag 0x8 marks the low textures only.
TEST_F(CpsTexTest, BlankKindsTakeTheTablesSizeHalvedWhenLow) {
    for (u32 kind = 0; kind < CPS_TEXTURE_KINDS; ++kind) {
        const u32* row = ConstCompositeTextureKinds(kind);
        for (u32 low = 0; low <= 1; ++low) {
            HGrTexture t = Keep(CompositeTextureCreate(kind, low, GR_TEX_EDITABLE));
            EXPECT_EQ(Data(t)->width, (row[0] & 0x7FFFFFFF) >> low) << kind;
            EXPECT_EQ(Data(t)->height, row[1] >> low);
            EXPECT_EQ(Data(t)->format, row[2]);
            EXPECT_EQ((Data(t)->flags & 0x8) != 0, low == 1);
        }
    }
}

// Only file 1001 exists, so a low request for 1000 must have gone to the id after it. The
// companion is a regular result in low mode: substitute starts as true and has to come back false.
TEST_F(CpsTexTest, LowModeLoadsTheCompanionUnderAFlaggedKeyAndSharesIt) {
    Write(1001, 0, Dds(32, 1, 0x11));
    bool substitute = true;
    HGrTexture a = Keep(CompositeTextureGet(1000, CPS_TEX_LOW, &substitute));
    EXPECT_FALSE(substitute);
    GrTextureEnsureReady(GrTextureFromHandle(a));
    EXPECT_EQ(Data(a)->width, 32u);
    HGrTexture b = Keep(CompositeTextureGet(1000, CPS_TEX_LOW, nullptr));
    EXPECT_EQ(Data(a), Data(b));
    EXPECT_EQ(CompositeTextureCacheCount(), 1u);

    LogCapture log;
    // A file that is missing still takes a cache entry, so the count rises to 2 along with the log
    // line.
    Keep(CompositeTextureGet(1000, 0, nullptr));  // the full file is another key, and missing
    EXPECT_EQ(CompositeTextureCacheCount(), 2u);
    EXPECT_NE(log.All().find(u"2 Composite texture file 1000 missing.\n"), std::u16string::npos);
}

// Word 2 names texture 0, here file 2000, of which only the companion 2001 exists. The 16-texel
// companion is doubled to 32 with a full chain of six levels: 32, 16, 8, 4, 2 and 1.
TEST_F(CpsTexTest, AMissingFullTextureIsAnUpscaledSubstituteUntilTheFileArrives) {
    Write(2001, 0, Dds(16, 5, 0x22));
    CpsDataWriter w(0);
    const u32 id = w.Record(14, 0, {{1, 77}, {2, 2000}});
    const std::vector<u8> bytes = w.Bytes();
    ASSERT_TRUE(CompositeDataParse(bytes.data(), u32(bytes.size())));

    CompositeComponent c;
    ASSERT_TRUE(c.Set(id, false, false));
    EXPECT_TRUE(c.flags & CPS_COMP_SUBSTITUTE0);
    GrTextureEnsureReady(GrTextureFromHandle(c.textures[0]));
    EXPECT_EQ(Data(c.textures[0])->width, 32u);
    EXPECT_EQ(Data(c.textures[0])->levelCount, 6u);
    EXPECT_TRUE(c.Refresh());  // still only the companion

    Write(2000, 0, Dds(64, 1, 0x33));
    // Refresh() returns true while a substitute is still in use and false once none is left. The
    // component then holds the real file, as the width of 64 shows.
    EXPECT_FALSE(c.Refresh());
    EXPECT_FALSE(c.flags & CPS_COMP_SUBSTITUTE0);
    GrTextureEnsureReady(GrTextureFromHandle(c.textures[0]));
    EXPECT_EQ(Data(c.textures[0])->width, 64u);
    // Starts as true so that the false below is known to come from the call: the record has no
    // keep-base flag.
    bool keep = true;
    EXPECT_EQ(c.GetGeometry(&keep), 77u);
    EXPECT_FALSE(keep);
}

// The two squares span a union from 128 to 384, the 256 texels of the source. The first square
// then falls on the source's top-left quadrant and the second on its bottom-right one. In low mode
// the rectangles, the source and the target are all halved, so the same colours must appear at
// half the coordinates.
TEST_F(CpsTexTest, RegionCopiesLandAtTheTablesRectanglesDividedWhenLow) {
    // Profession 0, sex 0, blit id 1, component 1: two 128-texel squares at (128, 128) and (256, 256).
    u32 count = 0;
    const ConstRect* rects = ConstCompositeGetRects(0, 0, 1, 1, &count);
    ASSERT_EQ(count, 2u);
    ASSERT_EQ(rects[0].left, 128u);
    ASSERT_EQ(rects[1].left, 256u);
    for (u32 low = 0; low <= 1; ++low) {
        HGrTexture target = Keep(CompositeTextureCreate(1, low, GR_TEX_EDITABLE));
        HModel model = ModelWith(1, target);
        const u32 d = low ? 2 : 1;
        CompositeTextureCopyRegions(model, Keep(Quadrants(256 / d)), 0, 0, 1, 1, low, 0);
        const std::vector<u32> texels = Texels(target);
        const u32 side = 1024 / d;
        auto at = [&](u32 x, u32 y) { return texels[size_t(y) * side + x]; };
        // The source's corner at the union's corner: the first square takes its red quadrant,
        // the second its green one.
        for (u32 y = 128 / d; y < 256 / d; y += 8 / d)
            for (u32 x = 128 / d; x < 256 / d; x += 8 / d)
                ASSERT_EQ(at(x, y), RED) << low << " " << x << "," << y;
        for (u32 y = 256 / d; y < 384 / d; y += 8 / d)
            for (u32 x = 256 / d; x < 384 / d; x += 8 / d)
                ASSERT_EQ(at(x, y), GREEN) << low << " " << x << "," << y;
        EXPECT_NE(at(0, 0), RED);
        // This point is in the union but in neither square. It falls on the source's blue
        // top-right quadrant, so copying the union as one rectangle would show here.
        EXPECT_NE(at(256 / d, 128 / d), BLUE);  // between the squares nothing is copied
    }
}

// The blit id picks the model's texture slot. The model has only slot 1, so id 3 ends in a log
// line, and id 1 reaches the target.
TEST_F(CpsTexTest, ColouredBlitsNeedTheModelsTextureAndColourTheCopyOnly) {
    HGrTexture target = Keep(CompositeTextureCreate(1, 0, GR_TEX_EDITABLE));
    HModel model = ModelWith(1, target);
    HGrTexture source = Keep(Quadrants(256));
    const std::vector<u32> before = Texels(source);
    const float values[5] = {0.1f, 1.0f, 2.0f, 0.5f, 0.9f};
    CompositeColor colour(values);

    LogCapture log;
    Composite::ITextureBlit(model, source, 0, 0, 3, 1, 0, 0, &colour, nullptr);
    EXPECT_EQ(log.Take(), u"2 Composite::ITextureBlit(): ModelGetTexture() with blit id 3 failed\n");

    Composite::ITextureBlit(model, source, 0, 0, 1, 1, 0, 0, &colour, nullptr);
    EXPECT_EQ(Texels(source), before);  // the cached source keeps its colour
    // Colouring a duplicate by hand gives the expected result and leaves the source as it was for
    // the comparison above.
    HGrTexture reference = Keep(GrTextureDuplicate(source));
    colour.Apply(reference);
    // Through the target's own format, so that both sides are quantised alike.
    const u32 size[2] = {256, 256};
    HGrTexture quantised = Keep(GrTextureCreateBlank(Data(target)->format, size, 0, GR_TEX_EDITABLE));
    GrTextureBlt(quantised, nullptr, reference, 0);
    const std::vector<u32> expected = Texels(quantised);
    const std::vector<u32> texels = Texels(target);
    // Makes sure that the colouring changes red at all; otherwise the checks below would also pass
    // for an uncoloured copy.
    ASSERT_NE(expected[0], before[0]);
    // The source starts at (128, 128) in the target, so (130, 130) is its texel (2, 2). In the
    // second square (300, 300) is its texel (172, 172).
    EXPECT_EQ(texels[size_t(130) * 1024 + 130], expected[2 * 256 + 2]);
    EXPECT_EQ(texels[size_t(300) * 1024 + 300], expected[size_t(300 - 128) * 256 + (300 - 128)]);
}

// The type id is the cache key here: both monsters are of type 44, so the second is given the
// first one's skin although its own colour differs.
TEST_F(CpsTexTest, AMonstersHueShiftIsDoneOnceAndItsSkinShared) {
    Write(3001, 0, Dds(16, 1, 0x5C));
    // Three signed bytes in one word. Going through u8 makes -20 the single byte 0xEC; a wider
    // negative value would fill the bits above it. The whole word is 0x05EC0A.
    s_colour = 10 | u32(u8(i8(-20))) << 8 | 5 << 16;
    HModel first = Keep(CompositeMonsterModelGet(1, 44, AT_ORIGIN));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CompositeMonsterCacheCount(), 1u);

    HGrTexture reference = Keep(GrTextureCreateFromFile(MdlTestIdName(3001).c_str(), GR_TEX_EDITABLE));
    // The same bytes as adjustments: 10 becomes a hue angle of 0.628, -20 a saturation of 0.8 and
    // 5 a last factor of 1.05.
    GrTextureAdjustColor(reference, 0.0f, 1.0f, 0.628f, 0.8f, 1.05f);
    HGrTexture skin = Slot(first, 0);
    EXPECT_EQ(Texels(skin), Texels(reference));
    // An unshifted copy of the file, to show that the shift is visible in the pixels.
    HGrTexture plain = Keep(GrTextureCreateFromFile(MdlTestIdName(3001).c_str(), GR_TEX_EDITABLE));
    EXPECT_NE(Texels(skin), Texels(plain));

    s_colour = 0x7F7F7F;  // the second monster of the type takes the cached skin as it is
    HModel second = Keep(CompositeMonsterModelGet(2, 44, AT_ORIGIN));
    EXPECT_EQ(Data(Slot(second, 0)), Data(skin));
    EXPECT_EQ(CompositeMonsterCacheCount(), 1u);
}

// The type asks for a hue shift with colour 3 but has no skin file to put into the model, so there
// is nothing to shift. The nine parts overrun the limit of seven. Both cases only log: the model
// is still made, and no skin enters the cache. The logged bb8 is file 3000 in hexadecimal.
TEST_F(CpsTexTest, AMonsterWithoutASkinSlotLogsItsHueShift) {
    s_skinFile = 0;
    s_colour = 3;
    s_typeFlags = 0x4;
    s_texPartCount = 9;
    LogCapture log;
    HModel model = Keep(CompositeMonsterModelGet(1, 45, AT_ORIGIN));
    ASSERT_NE(model, nullptr);
    const std::u16string all = log.Take();
    EXPECT_NE(
        all.find(u"1 CharCliCharacterEnumCompositeData() returned more than 7 composite ids and the model "
                 u"geometry was truncated.\n"),
        std::u16string::npos);
    EXPECT_NE(all.find(u"2 Monster class 45 specifies a hue shift but model does not use "
                       u"MODEL_TEX_BLITID_SKIN.  FileId=bb8.\n"),
              std::u16string::npos);
    EXPECT_EQ(CompositeMonsterCacheCount(), 0u);
}

TEST_F(CpsTexTest, TownCreaturesMakeNoSoundsAndAreHueShiftedAsEveryMonsterIs) {
    Write(3001, 0, Dds(16, 1, 0x5C));
    HGrTexture plain = Keep(GrTextureCreateFromFile(MdlTestIdName(3001).c_str(), GR_TEX_EDITABLE));
    // Static because the callback below must turn into a plain function pointer, and a lambda that
    // captures a local cannot.
    static u32 s_instanceType = 0;
    const CpsMonsterServices services{AgentColour, TypeRecord, AgentParts, [] { return s_instanceType; }};
    CompositeSetMonsterServices(&services);
    s_colour = 10 | u32(u8(i8(-20))) << 8 | 5 << 16;
    // Sounds are dropped only when the type has flag 0x8000 and the instance type is 0. The other
    // two cases each change one of these conditions. The hue shift is expected in all three.
    const struct {
        u32 typeFlags, instanceType;
        bool noSounds;
    } cases[] = {{0x8000, 0, true}, {0x8000, 1, false}, {0, 0, false}};
    u32 typeId = 60;  // one type per case, so that no case takes another's cached skin
    for (const auto& c : cases) {
        s_typeFlags = c.typeFlags;
        s_instanceType = c.instanceType;
        HModel model = Keep(CompositeMonsterModelGet(1, typeId++, AT_ORIGIN));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ((ModelFromHandle(model)->flags & MODEL_OPT_NO_SOUNDS) != 0, c.noSounds) << c.typeFlags;
        EXPECT_NE(Texels(Slot(model, 0)), Texels(plain)) << c.typeFlags << " " << c.instanceType;
    }
}

// Trim 14 must give the same picture as trim 0 and log a line. The check with trim 5 gives that
// equality its meaning: it shows that a known trim does change these pixels.
TEST_F(CpsTexTest, CapeTrimsAboveThirteenDrawNoTrim) {
    const ConstGuildPattern* pattern = ConstGuildGetPattern(1);
    Write(pattern->fileIds[0], 0, Dds(64, 1, 0x41));
    Write(pattern->fileIds[1], 0, Dds(64, 1, 0x93));
    auto draw = [&](u32 trim) {
        const u32 cape[CPS_CAPE_WORDS] = {0x12, 0x34, 0x56, 1, 0, 0xFFFF, trim};
        HGrTexture t = Keep(CompositeCapeTextureCreate(1));
        CompositeCapeTextureDraw(t, 1, cape, 0);
        return Texels(t);
    };
    const std::vector<u32> none = draw(0);
    LogCapture log;
    EXPECT_EQ(draw(14), none);
    EXPECT_NE(log.All().find(u"2 Cape trim type 14 is unknown; no trim is drawn.\n"), std::u16string::npos);
    EXPECT_NE(draw(5), none);
    // Each cape draw is recorded in a list that outlives the test. It is emptied here because a
    // later test expects to find exactly one draw in it.
    CompositeCapeTakeDrawsForTest();
}

// There are two ways to fall back. A missing file id gives the default texture, undyed here
// because the dye argument is 0. A composite record without a geometry word gives a white texture
// instead.
TEST_F(CpsTexTest, UiTexturesFallBackToTheDefaultPairAndWhite) {
    Write(CPS_UI_DEFAULT_TEXTURE, 0, Dds(64, 1, 0x6A));
    Write(CPS_UI_DEFAULT_MASK, 0, Dds(64, 1, 0x00));
    LogCapture log;
    HGrTexture icon = Keep(LoadUiTexture(0x4321, CPS_UI_FILE, 0, 0));
    EXPECT_NE(log.Take().find(u"2 LoadUiTexture(): Model (fileId = 0x4321) missing ui texture.\n"),
              std::u16string::npos);
    HGrTexture expected = Keep(GrTextureCreateFromFile(MdlTestIdName(CPS_UI_DEFAULT_TEXTURE).c_str(), 112));
    EXPECT_EQ(Texels(icon), Texels(expected));

    CpsDataWriter w(0);
    const u32 id = w.Record(14, 0, {{2, 600}});
    const std::vector<u8> bytes = w.Bytes();
    ASSERT_TRUE(CompositeDataParse(bytes.data(), u32(bytes.size())));
    HGrTexture white = Keep(LoadUiTexture(id, CPS_UI_COMPOSITE_ID, 0, 0));
    EXPECT_EQ(log.Take(), u"2 LoadUiTexture(): Composite 1 does not have geometry.\n");
    for (u32 texel : Texels(white)) ASSERT_EQ(texel, 0xFFFFFFFFu);
}

}  // namespace

namespace {

// A record holds five words for each sex, so a female component reads every word five places
// further on: geometry from word 6 in place of word 1. In the fourth case words 8 and 10, which
// are 3 + 5 and 5 + 5, have their top bit set and bring both colour flags; there is no word 6, so
// the geometry is 0.
TEST_F(CpsTexTest, ComponentFlagsFollowTheRecordsTypeWordsAndHeader) {
    struct Case {
        u32 type, flags;
        std::map<u32, u32> words;
        bool female, low;
        u32 expected, geometry;
    };
    const Case cases[] = {
        {3, 0, {{1, 10}}, false, false, CPS_COMP_COLOUR_TEX0 | CPS_COMP_COLOUR_TEX2, 10},  // base parts: both
        {14, 0, {{1, 10}}, false, false, 0, 10},
        {14, 0, {{3, 0x80000001}, {6, 20}}, true, false, 0, 20},  // male texture 1 means nothing to a female
        {14,
         0,
         {{8, 0x80000001}, {10, 0x80000002}},
         true,
         true,
         CPS_COMP_COLOUR_TEX0 | CPS_COMP_COLOUR_TEX2 | CPS_COMP_LOW,
         0},
        {15,
         CPS_HDR_DYE_TEXTURE2 | CPS_HDR_KEEP_BASE,
         {{1, 7}},
         false,
         false,
         CPS_COMP_COLOUR_TEX2 | CPS_COMP_KEEP_BASE,
         7},
    };
    for (const Case& c : cases) {
        CpsDataWriter w(0);
        const u32 id = w.Record(c.type, 2, c.words, c.flags);
        // Each case installs a table of one record in place of the last one, so the component is
        // set, read and cleared before the next turn.
        ASSERT_TRUE(w.Install());
        CompositeComponent component;
        ASSERT_TRUE(component.Set(id, c.female, c.low));
        EXPECT_EQ(component.flags, c.expected) << c.type;
        EXPECT_EQ(component.sexOffset, c.female ? 5u : 0u);
        bool keep = false;
        EXPECT_EQ(component.GetGeometry(&keep), c.geometry);
        EXPECT_EQ(keep, (c.flags & CPS_HDR_KEEP_BASE) != 0);
        component.Clear();
        EXPECT_FALSE(component.IsSet());
    }
    // Catches whatever the refused id 0 may log; only the refusal and the empty component are
    // checked.
    LogCapture log;
    CompositeComponent none;
    EXPECT_FALSE(none.Set(0, false, false));
    EXPECT_FALSE(none.IsSet());
}

// Blit() spreads one component over two textures of the model: file 5002, from word 4, goes to the
// skin in slot 0, and file 5000, from word 2, to the cloth in slot 1.
TEST_F(CpsTexTest, AComponentLaysTextureTwoIntoTheSkinAndTextureZeroIntoTheClothSlot) {
    Write(5000, 0, Dds(256, 1, 0x5A));  // texture 0
    Write(5002, 0, Dds(256, 1, 0xFF));  // texture 2
    CpsDataWriter w(0);
    const u32 id = w.Record(3, 0, {{1, 9}, {2, 5000}, {4, 5002}});
    ASSERT_TRUE(w.Install());
    CompositeComponent c;
    ASSERT_TRUE(c.Set(id, false, false));
    HGrTexture skin = Keep(CompositeTextureCreate(0, 0, GR_TEX_EDITABLE));
    HGrTexture cloth = Keep(CompositeTextureCreate(1, 0, GR_TEX_EDITABLE));
    HGrTexture textures[6] = {skin, cloth};
    HModel model = Keep(ModelCreate(MdlTestIdName(3000).c_str(), AT_ORIGIN, 0, textures));
    c.Blit(model, 1, 0, 0, 0);

    const u32 texture0 = Texels(c.textures[0])[0], texture2 = Texels(c.textures[2])[0];
    // If both files decoded to the same texel, the checks below could not tell a swapped pair of
    // textures from the right one.
    ASSERT_NE(texture0, texture2);
    // Blit id 0 of component 1 is one square at (128, 0); blit id 1 two squares from (128, 128).
    const std::vector<u32> s = Texels(skin), k = Texels(cloth);
    EXPECT_EQ(s[size_t(5) * 1024 + 130], texture2);
    EXPECT_EQ(k[size_t(130) * 1024 + 130], texture0);
    EXPECT_EQ(k[size_t(300) * 1024 + 300], texture0);
    // This point belongs to the regions of blit id 1 only, so the skin must not have received
    // texture 2 there.
    EXPECT_NE(s[size_t(130) * 1024 + 130], texture2);
}

}  // namespace

namespace {

// The default mask is filled with 0xFF and so is opaque everywhere, which lets the dye reach the
// whole icon. The dyed icon is a new DXT3 texture of the same width, and the undyed one must still
// equal the default file.
TEST_F(CpsTexTest, ADyedIconIsTheTextureWithItsColouredCopyOverIt) {
    Write(CPS_UI_DEFAULT_TEXTURE, 0, Dds(64, 1, 0x6A));
    Write(CPS_UI_DEFAULT_MASK, 0, Dds(64, 1, 0xFF));
    LogCapture log;
    HGrTexture plain = Keep(LoadUiTexture(0x4321, CPS_UI_FILE, 0, 0));
    HGrTexture dyed = Keep(LoadUiTexture(0x4321, CPS_UI_FILE, 3, 0));
    GrTextureEnsureReady(GrTextureFromHandle(dyed));
    EXPECT_EQ(Data(dyed)->format, u32(IMG_FMT_DXT3));
    EXPECT_EQ(Data(dyed)->width, 64u);
    EXPECT_NE(Data(dyed), Data(plain));
    // The default file itself keeps its colour.
    HGrTexture expected = Keep(GrTextureCreateFromFile(MdlTestIdName(CPS_UI_DEFAULT_TEXTURE).c_str(), 112));
    EXPECT_EQ(Texels(plain), Texels(expected));
}

// Quadrants() is opaque in every texel, so as a mask it lets the coloured copy through everywhere.
// The source must come out unchanged, as it may be shared through the cache.
TEST_F(CpsTexTest, AMaskedBlitLaysTheSourceThenItsColouredCopy) {
    HGrTexture target = Keep(CompositeTextureCreate(1, 0, GR_TEX_EDITABLE));
    HModel model = ModelWith(1, target);
    HGrTexture source = Keep(Quadrants(256));
    HGrTexture mask = Keep(Quadrants(256));
    const std::vector<u32> before = Texels(source);
    const float values[5] = {0.1f, 1.0f, 2.0f, 0.5f, 0.9f};
    CompositeColor colour(values);
    Composite::ITextureBlit(model, source, 0, 0, 1, 1, 0, 1, &colour, mask);
    EXPECT_EQ(Texels(source), before);
    const std::vector<u32> texels = Texels(target);
    EXPECT_NE(texels[size_t(130) * 1024 + 130], 0u);
    EXPECT_EQ(texels[0], 0u);  // outside the regions nothing lands
}

// A dyed armour texture (DXT5, as model files hold them) with a mask takes the dye only where the
// mask is opaque; without one the whole texture is tinted.
TEST_F(CpsTexTest, AnArmourDyeGoesThroughTheMaskOnly) {
    constexpr u32 SIDE = 64;
    const u32 size[2] = {SIDE, SIDE};
    void* image = GrImageAlloc(IMG_FMT_ARGB_8888, {SIDE, SIDE}, 1);
    auto* p = static_cast<u32*>(ImgLevels(image)[0]);
    // The left half is fully transparent and the right half opaque. The border at 32 is a multiple
    // of 4, so no DXT5 block holds texels of both halves and the undyed side can be compared
    // exactly.
    for (u32 y = 0; y < SIDE; ++y)
        for (u32 x = 0; x < SIDE; ++x) p[y * SIDE + x] = x < SIDE / 2 ? 0u : 0xFFFFFFFFu;
    HGrTexture mask = Keep(GrTextureCreate(image, IMG_FMT_ARGB_8888, size, 1, GR_TEX_EDITABLE));
    GrImageFree(image);
    const std::vector<u32> maskBefore = Texels(mask);
    // The tint changes the texture in place, so each of the two runs needs a fresh one.
    const auto armour = [&] {
        HGrTexture t = Keep(GrTextureCreateBlank(IMG_FMT_DXT5, size, 0, GR_TEX_EDITABLE));
        GrTextureBlt(t, nullptr, Keep(Quadrants(SIDE)), 0);
        return t;
    };
    const ConstColorTransform dye{0.1f, 1.0f, 2.0f, 0.5f, 0.9f};

    HGrTexture plain = armour();
    const std::vector<u32> before = Texels(plain);
    // With a null mask the tint covers the whole texture; this result serves as the expected value
    // for the opaque half below.
    CompositeTintArmor(plain, nullptr, dye);
    const std::vector<u32> tinted = Texels(plain);
    HGrTexture masked = armour();
    CompositeTintArmor(masked, mask, dye);
    const std::vector<u32> after = Texels(masked);
    EXPECT_EQ(Texels(mask), maskBefore);
    // A step of 7 is no multiple of 4, so the samples fall on different places within the blocks.
    // The nearest ones to the border are x = 28, still undyed, and x = 35, dyed.
    for (u32 y = 0; y < SIDE; y += 7)
        for (u32 x = 0; x < SIDE; x += 7) {
            const size_t i = size_t(y) * SIDE + x;
            EXPECT_NE(tinted[i], before[i]) << x << "," << y;
            EXPECT_EQ(after[i], x < SIDE / 2 ? before[i] : tinted[i]) << x << "," << y;
        }
}

// A null cape with colour 3 still draws the background of pattern 0, whose first file is the only
// one written. The blank texture shows that something was drawn.
TEST_F(CpsTexTest, ACapeInANamedColourNeedsNoRecord) {
    const ConstGuildPattern* pattern = ConstGuildGetPattern(0);
    Write(pattern->fileIds[0], 0, Dds(64, 1, 0x41));
    HGrTexture blank = Keep(CompositeCapeTextureCreate(0));
    HGrTexture t = Keep(CompositeCapeTextureCreate(0));
    CompositeCapeTextureDraw(t, 0, nullptr, 3);
    EXPECT_NE(Texels(t), Texels(blank));
    // Takes the recorded draws and empties the list. The count of one holds only if earlier cape
    // tests have emptied it too.
    const auto draws = CompositeCapeTakeDrawsForTest();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FALSE(draws[0].hasCape);
    EXPECT_EQ(draws[0].colour, 3u);
}

}  // namespace

namespace {

// The cape's steps done by hand, with the values the table is meant to hold.
void DrawCapeByHand(HGrTexture target, const u32* cape, const float* trimValues) {
    const ConstGuildPattern* pattern = ConstGuildGetPattern(cape[CPS_CAPE_PATTERN]);
    ConstColorTransform t{};
    HGrTexture background = CompositeTextureGet(pattern->fileIds[0], 3, nullptr);
    GrTextureBlt(target, nullptr, background, 0);
    HandleClose(background);
    // The background is coloured on the target itself, before the trim and the emblem are laid
    // over it, so this colour cannot touch them.
    ConstColorFromByte(cape[CPS_CAPE_BACKGROUND_COLOUR], &t);
    GrTextureAdjustColor(target, t.lightness, t.scale1, t.hueAngle, t.saturation, t.scale4);
    // Lays the file down twice: first as it is, then coloured on top. The first blit has to come
    // before the colour change, since both use the same copy. A null point means that no offset is
    // given.
    auto overlay = [&](u32 file, const u32* point, const float* v) {
        HGrTexture copy = CompositeTextureGet(file, 3, nullptr);
        GrTextureBlt(target, point, copy, 5);
        GrTextureAdjustColor(copy, v[0], v[1], v[2], v[3], v[4]);
        GrTextureUnpack(copy, 1);
        GrTextureBlt(target, point, copy, 3);
        HandleClose(copy);
    };
    overlay(pattern->fileIds[1], nullptr, trimValues);
    ConstColorFromByte(cape[CPS_CAPE_EMBLEM_COLOUR], &t);
    const float emblem[5] = {t.lightness, t.scale1, t.hueAngle, t.saturation, t.scale4};
    // In whole numbers 1024 / 6 is 170, and four of these make 680, about two thirds of the width.
    // Taking off 64 leaves 616, and half of that puts the emblem at x = 308, y = 0.
    const u32 point[2] = {(1024 / 6 * 4 - 64) / 2, 0};
    overlay(ConstEmblemGetFileId(cape[CPS_CAPE_EMBLEM]), point, emblem);
}

// The cape words choose pattern 2, emblem 7 and trim type 5. The trim's colours come from the
// preset for its type; DrawCapeByHand() is given them directly and reads only the background and
// emblem colours from the cape.
TEST_F(CpsTexTest, TrimTypeFiveTakesItsPresetAndTheEmblemSitsAtTwoThirds) {
    const ConstGuildPattern* pattern = ConstGuildGetPattern(2);
    Write(pattern->fileIds[0], 0, Dds(64, 1, 0x41));
    Write(pattern->fileIds[1], 0, Dds(64, 1, 0x93));
    Write(ConstEmblemGetFileId(7), 0, Dds(64, 1, 0xC6));
    const u32 cape[CPS_CAPE_WORDS] = {0x12, 0x34, 0x56, 2, 0, 7, 5};
    HGrTexture drawn = Keep(CompositeCapeTextureCreate(1));
    CompositeCapeTextureDraw(drawn, 1, cape, 0);
    const float preset5[5] = {0.15f, 1.0f, 3.8f, 0.8f, 0.5f};
    HGrTexture byHand = Keep(CompositeCapeTextureCreate(1));
    DrawCapeByHand(byHand, cape, preset5);
    EXPECT_EQ(Texels(drawn), Texels(byHand));
    // A different set of trim values must give a different picture, or the match above would not
    // prove which preset was used.
    const float preset6[5] = {0.15f, 0.8f, 2.2f, 0.6f, 0.7f};
    HGrTexture other = Keep(CompositeCapeTextureCreate(1));
    DrawCapeByHand(other, cape, preset6);
    EXPECT_NE(Texels(drawn), Texels(other));
    // Leaves the shared list of draws empty for the next test that counts them.
    CompositeCapeTakeDrawsForTest();
}

}  // namespace
