// Model textures: names relative to the model, the slot fill, variant words, the tint colour and the
// mip-level view's recoloured textures.
#include <cmath>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Model/MdlTexInternal.h"
#include "Engine/Model/tests/support/MdlLookFixture.h"

namespace {

using MdlTexTest = MdlLookFixture;

// Returns the result as a string, so a test compares whole names. The return reads the buffer up
// to its terminator, so it relies on MdlTexResolveName having ended the text within
// PATH_MAX_CHARS.
std::u16string Resolve(const std::u16string& model, const std::u16string& name) {
    char16_t out[PATH_MAX_CHARS];
    MdlTexResolveName(model.c_str(), name.c_str(), out, PATH_MAX_CHARS);
    return out;
}

TEST_F(MdlTexTest, TextureNamesResolveAgainstTheModel) {
    char16_t idName[FILE_ID_NAME_CHARS];
    // The first case needs a model named by a file id, not by a path; such a name has no folder
    // that a texture name could be joined to.
    FileIdToName(0x1234, idName);
    struct Case {
        std::u16string model, name, expected;
    };
    // In the last case the name is joined to the folder \home\Art, the ".." removes Art, and only
    // what came from the texture name is lowered: "..\Up\B.dds" ends as "up\b.dds" behind an
    // unchanged "\home".
    const Case cases[] = {
        {idName, u"Tex\\Skin.DDS", u"Tex\\Skin.DDS"},  // id names load as they stand
        {u"\\home\\Art\\Model.mdl", u"Tex\\Skin.DDS",
         u"\\home\\Art\\tex\\skin.dds"},  // only the joined part is lowered
        {u"\\home\\Art\\Model.mdl", u"\\home\\Other\\A.DDS", u"\\home\\Other\\A.DDS"},  // absolute: untouched
        {u"Model.mdl", u"Skin.DDS", u"Skin.DDS"},                             // no folder: untouched
        {u"\\home\\Art\\Model.mdl", u"..\\Up\\B.dds", u"\\home\\up\\b.dds"},  // folded to a full path
    };
    for (const Case& c : cases)
        EXPECT_EQ(Resolve(c.model, c.name), c.expected) << std::string(c.name.begin(), c.name.end());
}

TEST_F(MdlTexTest, AStageAtTheTextureCountDrawsMissingAndLoadsNothing) {
    // The list holds one name, so its only valid index is 0 and the stage's index 1 is the first
    // one past the end. Slot value 6 marks a stage that takes its texture from the shared list and
    // not from a slot.
    CModelData* d = Data(u"\\home\\a\\m.mdl", {u"a.dds"}, {MdlPart({MdlStage(1, 6)})});
    MdlTexDefaultsEnsure();
    HGrTexture slots[MDL_SLOT_COUNT] = {};
    MdlTexFillSlots(d, 0, slots, 0);
    // No stage uses index 0, so a.dds stays unloaded too: the fill goes by what the stages ask
    // for, not by the name list.
    EXPECT_EQ(d->look.shared[0], nullptr);
    EXPECT_EQ(MdlTexStageTexture(d, 1, 6, slots), MdlTexDefault(MDL_TEX_MISSING));
}

TEST_F(MdlTexTest, ACallerSlotIsKeptAndOtherInstancesShareTheDefault) {
    CModelData* d =
        Data(u"\\home\\a\\m.mdl", {u"skin.dds", u"other.dds"}, {MdlPart({MdlStage(0, 2), MdlStage(1, 6)})});
    MdlTexDefaultsEnsure();
    HGrTexture own = GrBuildColorTextureDefault(0xFF112233);
    // The caller fills slot 2 before the call and the other entries start as null. The fill may
    // only write to entries that are null.
    HGrTexture first[MDL_SLOT_COUNT] = {nullptr, nullptr, own};
    MdlTexFillSlots(d, 0, first, 0);
    EXPECT_EQ(first[2], own);
    // The model's default for slot 2 is loaded on demand. As this instance brought its own
    // texture, nothing has asked for the default yet.
    EXPECT_EQ(d->look.slotDefaults[2], nullptr);
    EXPECT_NE(d->look.shared[1], nullptr);  // the slot-less stage loads the shared texture

    // A second instance with nothing in its slots forces the load that the first one avoided.
    HGrTexture second[MDL_SLOT_COUNT] = {};
    MdlTexFillSlots(d, 0, second, 0);
    HGrTexture loaded = d->look.slotDefaults[2];
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(second[2], nullptr);
    EXPECT_NE(second[2], loaded);  // a handle of its own on the model's texture

    HGrTexture third[MDL_SLOT_COUNT] = {};
    MdlTexFillSlots(d, 0, third, 0);
    EXPECT_EQ(d->look.slotDefaults[2], loaded);  // loaded once for the model
    EXPECT_EQ(MdlTexStageTexture(d, 0, 2, first), own);
    // Each instance closes the handles in its own slots. The handle in slotDefaults belongs to the
    // model and is left out; closing it here would take it from the model's other users.
    for (HGrTexture t : {own, second[2], third[2]}) HandleClose(t);
}

TEST_F(MdlTexTest, ACompositeRebuildLoadsNoSlotDefault) {
    CModelData* d = Data(u"\\home\\a\\m.mdl", {u"skin.dds"}, {MdlPart({MdlStage(0, 1)})});
    MdlTexDefaultsEnsure();
    HGrTexture slots[MDL_SLOT_COUNT] = {};
    MdlTexFillSlots(d, 0, slots, MDL_INST_COMPOSITE_REBUILD);
    EXPECT_EQ(d->look.slotDefaults[1], nullptr);
    EXPECT_EQ(slots[1], nullptr);
    // Nothing loaded for the stage: it draws as missing rather than failing.
    EXPECT_EQ(MdlTexStageTexture(d, 0, 1, slots), MdlTexDefault(MDL_TEX_MISSING));
}

TEST(MdlVariantTest, CodesStayDescendingAndAtMostFour) {
    struct Case {
        std::vector<std::pair<bool, u32>> steps;  // add (true) or remove
        u32 expected;
    };
    // The largest code sits in the lowest byte and unused bytes are 0, so 5, 9 and 7 give
    // 0x00050709. With 9, 7, 5 and 3 the word is full: adding 1 changes nothing because it is
    // smaller than all four, while adding 6 pushes out the 3 and gives 0x05060709. A second 9 is
    // ignored, and removing 7 closes the gap. Removing 0 must not mistake an empty byte for a
    // code.
    const Case cases[] = {
        {{{true, 5}, {true, 9}, {true, 7}}, 0x00050709},
        {{{true, 5}, {true, 9}, {true, 7}, {true, 9}}, 0x00050709},
        {{{true, 5}, {true, 9}, {true, 7}, {false, 7}}, 0x00000509},
        {{{true, 9}, {true, 7}, {true, 5}, {true, 3}, {true, 1}}, 0x03050709},
        {{{true, 9}, {true, 7}, {true, 5}, {true, 3}, {true, 6}}, 0x05060709},
        {{{true, 9}, {false, 4}}, 0x00000009},
        {{{true, 9}, {false, 0}}, 0x00000009},
    };
    for (const Case& c : cases) {
        u32 word = 0;
        for (const auto& [add, code] : c.steps)
            word = add ? MdlVariantAdd(word, code) : MdlVariantRemove(word, code);
        EXPECT_EQ(word, c.expected);
    }
}

TEST(MdlTintTest, ParameterZeroBecomesAnOpaqueColour) {
    const float half[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    // Channels are scaled by 255 and truncated: 0.5 gives 127.5 and so 0x7F. The fourth value,
    // 0.25, has no effect, as alpha is 0xFF throughout.
    EXPECT_EQ(MdlTintColor(half), 0xFFFF7F00u);
    const float outside[4] = {2.0f, -1.0f, 0.999f, 0.0f};
    // Values are held to 0 to 1 before scaling: 2.0 gives 0xFF and -1.0 gives 0. 0.999 gives 254.7
    // and so 0xFE, which rounding would have turned into 0xFF.
    EXPECT_EQ(MdlTintColor(outside), 0xFFFF00FEu);
    // Callers' parameters may be no number at all; such a channel is dark, never undefined.
    const float nan[4] = {std::nanf(""), 1.0f, std::nanf(""), 0.0f};
    EXPECT_EQ(MdlTintColor(nan), 0xFF00FF00u);
}

// ---- Mip-level view ----------------------------------------------------------------------------

// An image whose every block has colour 0 above colour 1 (four-colour DXT1 blocks).
void* Blocks(u32 format, ImgSize size, u16 c0, u16 c1) {
    void* image = ImgMemAlloc(format, size, ImgCalcLevelCount(size));
    const u32 blockBytes = format == IMG_FMT_DXT1 ? 8 : 16;
    // DXT1 blocks are 8 bytes and begin with the two colour words. DXT3 and DXT5 blocks are 16
    // bytes and keep 8 bytes of alpha in front of them.
    const u32 wordAt = format == IMG_FMT_DXT1 ? 0 : 8;
    for (u32 level = 0; level < ImgCalcLevelCount(size); ++level) {
        u8* p = static_cast<u8*>(ImgLevels(image)[level]);
        const u64 bytes = ImgCalcLevelBytes(format, size, level);
        // The bound tests the end of the block, so a write never runs past the level's own bytes.
        for (u64 at = 0; at + blockBytes <= bytes; at += blockBytes) {
            LeWrite16(p + at + wordAt, c0);
            LeWrite16(p + at + wordAt + 2, c1);
        }
    }
    // The caller owns the image and frees it with MemFree.
    return image;
}

u32 WordAt(void* image, u32 level, u32 block, u32 format) {
    const u32 blockBytes = format == IMG_FMT_DXT1 ? 8 : 16;
    const u32 wordAt = format == IMG_FMT_DXT1 ? 0 : 8;
    // Both endpoints come back in one value, colour 0 in the low half and colour 1 in the high
    // half: 0x1234 and 0x0001 read as 0x00011234.
    return LeRead32(static_cast<u8*>(ImgLevels(image)[level]) + block * blockBytes + wordAt);
}

TEST(MdlMipLevelTest, LevelsOneOnAreRecolouredWhileTheyHoldWholeBlocks) {
    const ImgSize size{256, 64};
    void* image = Blocks(IMG_FMT_DXT1, size, 0x1234, 0x0001);
    // Level 6 is where the shorter side, 64, has halved to 1. The 32 x 32 images of the next test
    // reach 1 at level 5 and return 5.
    EXPECT_EQ(MdlTexRecolourMipLevels(image, IMG_FMT_DXT1, size), 6u);  // levels 1-6: a texture of 7
    EXPECT_EQ(WordAt(image, 0, 0, IMG_FMT_DXT1), 0x00011234u);
    // Colour 0 is 0xF800 and colour 1 is 0xF000. Keeping colour 0 the larger keeps the block in
    // four-colour mode.
    EXPECT_EQ(WordAt(image, 1, 0, IMG_FMT_DXT1), 0xF000F800u);
    EXPECT_EQ(WordAt(image, 1, 255, IMG_FMT_DXT1), 0xF000F800u);  // 128 x 32: 256 blocks
    // Level 2 is 64 x 16, which makes 64 blocks, so index 63 is the last one. Indices 15 and 3
    // below are likewise the last blocks of 32 x 8 and 16 x 4.
    EXPECT_EQ(WordAt(image, 2, 63, IMG_FMT_DXT1), 0x07D007E0u);
    EXPECT_EQ(WordAt(image, 3, 15, IMG_FMT_DXT1), 0x001E001Fu);
    EXPECT_EQ(WordAt(image, 4, 3, IMG_FMT_DXT1), 0x001E001Fu);
    EXPECT_EQ(WordAt(image, 5, 0, IMG_FMT_DXT1), 0x001E001Fu);  // 8 x 2: one block by the count
    EXPECT_EQ(WordAt(image, 5, 1, IMG_FMT_DXT1), 0x00011234u);
    EXPECT_EQ(WordAt(image, 6, 0, IMG_FMT_DXT1), 0x00011234u);  // 4 x 1: no block
    MemFree(image);
}

TEST(MdlMipLevelTest, EndpointWordsByFormatAndColourMode) {
    const ImgSize size{32, 32};
    struct Case {
        u32 format;
        u16 c0, c1;
        u32 level1, level2, level3;
    };
    // A DXT1 block whose colour 0 is not above colour 1 is in three-colour mode, where one index
    // means transparent. Its new endpoints are therefore written in swapped order, and equal
    // endpoints (5, 5) count as that mode too. DXT3 has no such mode, so its 1, 2 still gets the
    // larger word first.
    const Case cases[] = {
        {IMG_FMT_DXT3, 1, 2, 0xF000F800, 0x07D007E0, 0x001E001F},
        {IMG_FMT_DXT5, 2, 1, 0xF000F800, 0x07D007E0, 0x001E001F},
        {IMG_FMT_DXT1, 2, 1, 0xF000F800, 0x07D007E0, 0x001E001F},
        {IMG_FMT_DXT1, 1, 2, 0xF800F000, 0x07E007D0, 0x001F001E},  // three-colour blocks stay so
        {IMG_FMT_DXT1, 5, 5, 0xF800F000, 0x07E007D0, 0x001F001E},
    };
    for (const Case& c : cases) {
        void* image = Blocks(c.format, size, c.c0, c.c1);
        EXPECT_EQ(MdlTexRecolourMipLevels(image, c.format, size), 5u);
        EXPECT_EQ(WordAt(image, 1, 0, c.format), c.level1) << c.format;
        EXPECT_EQ(WordAt(image, 2, 0, c.format), c.level2) << c.format;
        EXPECT_EQ(WordAt(image, 3, 0, c.format), c.level3) << c.format;
        // 2 x 2 has no whole block: untouched.
        EXPECT_EQ(WordAt(image, 4, 0, c.format), u32(c.c0) | u32(c.c1) << 16) << c.format;
        MemFree(image);
    }
}

TEST_F(MdlTexTest, FilesTheViewCannotUseGiveTheWhiteTexture) {
    MdlTexDefaultsEnsure();
    const std::u16string folder = OsTestProgPath(m_dir.path);
    const std::u16string model = folder + u"\\m.mdl";
    // A 3 x 3 picture, a 4 x 4 one that is not DXT, and a name that opens nothing.
    const ImgSize odd{3, 3}, flat{4, 4};
    void* a = ImgMemAlloc(IMG_FMT_ARGB_8888, odd, 1);
    void* b = ImgMemAlloc(IMG_FMT_ARGB_8888, flat, 1);
    // The sizes are the whole pictures at 4 bytes a pixel: 3 x 3 x 4 = 36 and 4 x 4 x 4 = 64.
    std::memset(ImgLevels(a)[0], 0x40, 36);
    std::memset(ImgLevels(b)[0], 0x40, 64);
    ASSERT_TRUE(
        GrImageSaveFile((folder + u"\\odd.tga").c_str(), ImgLevels(a), nullptr, IMG_FMT_ARGB_8888, odd, 1));
    ASSERT_TRUE(
        GrImageSaveFile((folder + u"\\flat.tga").c_str(), ImgLevels(b), nullptr, IMG_FMT_ARGB_8888, flat, 1));
    MemFree(a);
    MemFree(b);
    struct Case {
        const char16_t* name;
        const char16_t* line;  // empty: no line
    };
    const Case cases[] = {
        {u"odd.tga", u"MdlTex: Invalid texture dimensions for '"},
        {u"none.dds", u"MdlTex: can't load texture '"},
        {u"flat.tga", u""},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps one file's lines from satisfying or failing the check
        // of the next.
        LogCapture log;
        HGrTexture t = MdlTexMipLevel(model.c_str(), c.name);
        // The textures behind the handles are compared, not the handles, because the call hands
        // out a handle that the test closes itself below.
        EXPECT_EQ(GrTextureFromHandle(t), GrTextureFromHandle(MdlTexDefault(MDL_TEX_WHITE)));
        const std::u16string all = log.All();
        if (c.line[0])
            EXPECT_NE(all.find(c.line), std::u16string::npos) << std::string(all.begin(), all.end());
        else
            EXPECT_EQ(all.find(u"MdlTex"), std::u16string::npos);
        HandleClose(t);
    }
}

TEST_F(MdlTexTest, ADxtFileGivesANewTextureOfTheLevelsWalked) {
    MdlTexDefaultsEnsure();
    const std::u16string folder = OsTestProgPath(m_dir.path);
    const ImgSize size{16, 8};
    void* image = Blocks(IMG_FMT_DXT1, size, 2, 1);
    // Five levels are the full chain of 16 x 8: 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
    ASSERT_TRUE(
        GrImageSaveFile((folder + u"\\t.dds").c_str(), ImgLevels(image), nullptr, IMG_FMT_DXT1, size, 5));
    MemFree(image);
    // The upper-case name still finds t.dds, because a name joined to the model's folder is
    // lowered first.
    HGrTexture t = MdlTexMipLevel((folder + u"\\m.mdl").c_str(), u"T.DDS");
    EXPECT_NE(GrTextureFromHandle(t), GrTextureFromHandle(MdlTexDefault(MDL_TEX_WHITE)));
    HandleClose(t);
}

}  // namespace
