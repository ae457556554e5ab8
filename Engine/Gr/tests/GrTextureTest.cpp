// Textures: texture objects and copy-on-write, 2-D data and its changes on the devices, file
// loading with its reports, cube data and the edit queue.
#include <array>
#include <cstring>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Os/tests/OsTestDir.h"

namespace {

// A DDS file: FourCC format, size, levels; six faces for a cube. `fill` is the byte of every level.
std::vector<u8> MakeDds(const char* fourCc, u32 width, u32 height, u32 levels, bool cube = false, u8 fill = 0x5A) {
    // The magic word takes 4 bytes and the header 124, so every offset below is the header field's
    // own offset plus 4.
    std::vector<u8> file(128, 0);
    std::memcpy(file.data(), "DDS ", 4);
    LeWrite32(&file[4], 124);
    // The flag for a level count is set only when there is more than one level, although the count
    // itself is written in either case.
    LeWrite32(&file[8], 0x1007 | (levels > 1 ? 0x20000 : 0));
    LeWrite32(&file[12], height);
    LeWrite32(&file[16], width);
    LeWrite32(&file[28], levels);
    LeWrite32(&file[76], 32);
    LeWrite32(&file[80], 4);
    std::memcpy(&file[84], fourCc, 4);
    // 0xFE00 joins the cube map bit 0x200 with the six face bits 0x400 to 0x8000, so all faces are
    // declared present.
    if (cube) LeWrite32(&file[112], 0xFE00);
    // Anything but DXT1 is sized as DXT5, at 16 bytes per 4 x 4 block instead of 8. An 8 x 8 DXT1
    // level is 4 blocks or 32 bytes, so a one-level cube adds 192 bytes to the 128 of header.
    const u32 format = std::string(fourCc) == "DXT1" ? IMG_FMT_DXT1 : IMG_FMT_DXT5;
    u64 bytes = 0;
    for (u32 i = 0; i < levels; ++i) bytes += ImgCalcLevelBytes(format, {width, height}, i);
    file.resize(file.size() + (cube ? 6 : 1) * bytes, fill);
    return file;
}

// ARGB 8888 image block of one colour.
void* MakeImage(u32 side, u32 levels, u32 color) {
    // The caller owns the block: it either passes it on with GR_TEX_HAND_OVER or frees it.
    void* image = ImgMemAlloc(IMG_FMT_ARGB_8888, {side, side}, levels);
    for (u32 i = 0; i < levels; ++i) {
        // The side halves with each level and stops at 1, as in 8, 4, 2, 1.
        const u32 s = std::max(side >> i, 1u);
        auto* p = static_cast<u32*>(ImgLevels(image)[i]);
        for (u32 k = 0; k < s * s; ++k) p[k] = color;
    }
    return image;
}

// Reads a texel of the top level with the width as row length. This holds only for 2-D data with
// 32-bit texels whose pixels are present, since neither the cast nor the format is checked.
u32 Pixel(HGrTexture texture, u32 x, u32 y) {
    auto* data = static_cast<CIGrTexture2dData*>(GrTextureFromHandle(texture)->data);
    return static_cast<const u32*>(ImgLevels(data->pixels)[0])[y * data->width + x];
}

// Gives the data the texture object points to at this moment. An edit of shared data can move the
// object to a copy, so fetch it again after each edit instead of keeping the pointer.
CIGrTexture2dData* Data(HGrTexture texture) {
    return static_cast<CIGrTexture2dData*>(GrTextureFromHandle(texture)->data);
}

// What a device needing the texture does: asks for its description, which loads it now.
void Describe(HandleRecord* texture) {
    // The null outputs are allowed when only the side effects are wanted. Besides loading, the
    // call runs edits queued for the texture, as far as their order lets them.
    DdiTextureGetInfo(GrTextureGetId(GrTextureFromHandle(texture)), nullptr, nullptr, nullptr);
}

// Waits until the file layer has the loader's disk file ready.
void WaitForFile(HGrTexture texture) {
    // The assertions return from this helper only, so the calling test goes on after a failure
    // here. The loop polls once a millisecond.
    CIGrTextureLoader* loader = GrTextureFromHandle(texture)->data->loader;
    ASSERT_NE(loader, nullptr);
    ASSERT_NE(loader->file, nullptr);
    while (!FileIsReady(loader->file)) usleep(1000);
}

// Adds kept handles, a folder for files and a fresh edit budget to the device fixture.
class GrTextureTest : public GrDeviceFixture {
protected:
    void SetUp() override {
        GrDeviceFixture::SetUp();
        // The edit budget is global state. Switching it on and starting a frame gives every test a
        // count from zero, which the tests of exact unit numbers rely on.
        GrTextureSetEditBudget(true);
        GrTextureBeginFrame();
    }
    void TearDown() override {
        // Textures are closed last-first and before the base class closes the devices. A test that
        // closes a kept handle itself must take it out of m_handles, or it would be closed twice
        // here.
        for (auto it = m_handles.rbegin(); it != m_handles.rend(); ++it) HandleClose(*it);
        m_handles.clear();
        GrDeviceFixture::TearDown();
    }
    HandleRecord* Keep(HandleRecord* handle) {
        m_handles.push_back(handle);
        return handle;
    }
    std::u16string WriteFile(const std::string& name, const std::vector<u8>& bytes) {
        const std::string path = m_dir.path + "/" + name;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anyone can open the returned path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return OsTestProgPath(path);
    }
    // A square one-colour ARGB texture, editable unless other flags are given. The image has one
    // level only; the texture builds the rest of its chain, so a side of 16 gives five levels. The
    // hand-over flag leaves nothing for the test to free.
    HGrTexture Plain(u32 side, u32 color, u32 flags = GR_TEX_EDITABLE) {
        const u32 size[2] = {side, side};
        return Keep(GrTextureCreate(MakeImage(side, 1, color), IMG_FMT_ARGB_8888, size, 1, flags | GR_TEX_HAND_OVER));
    }

    OsTestFolder m_dir{"grtex"};
    std::vector<HandleRecord*> m_handles;
};

// ---- Texture objects ------------------------------------------------------------------------------

TEST(GrTextureFormatTest, AlternativesFollowTheFallbackChain) {
    struct Case {
        u32 format;
        std::vector<u32> alternatives;
    };
    // Each row lists the answers for indices 1 and up. ARGB 8888, for example, answers itself at
    // 0, format 2 at 1 and IMG_FMT_NONE at 2.
    const Case cases[] = {
        {IMG_FMT_XRGB_8888, {5, 6, 3, 2, 4, 0}}, {IMG_FMT_RGB_888, {0, 5, 6, 3, 2}}, {IMG_FMT_DXT1, {17, 3, 2, 0}},
        {IMG_FMT_AL_88, {8, 2, 0}},              {IMG_FMT_VU_88, {}},                {IMG_FMT_L_8, {8, 5, 6, 3, 2, 4, 1, 0}},
        {IMG_FMT_RGB_555, {3, 5, 2, 4, 1, 0}},   {IMG_FMT_DXTA, {19, 2, 0}},         {IMG_FMT_ARGB_8888, {2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GrTextureFormatAlternative(c.format, 0), c.format);
        for (u32 n = 0; n < c.alternatives.size(); ++n)
            EXPECT_EQ(GrTextureFormatAlternative(c.format, n + 1), c.alternatives[n]) << c.format << " #" << n + 1;
        EXPECT_EQ(GrTextureFormatAlternative(c.format, u32(c.alternatives.size()) + 1), IMG_FMT_NONE) << c.format;
    }
}

// Normalising both removes and adds bits: 0x1 disappears, 0x4 and 0x10000 each bring in 0x30, and
// 0x40 brings in 0x2.
TEST_F(GrTextureTest, FlagsAreNormalised) {
    EXPECT_EQ(GrTextureNormalizeFlags(0x1), 0u);
    EXPECT_EQ(GrTextureNormalizeFlags(0x4), 0x34u);
    EXPECT_EQ(GrTextureNormalizeFlags(0x10000), 0x10030u);
    EXPECT_EQ(GrTextureNormalizeFlags(0x40), 0x42u);
}

// The DXT1 chain has four alternatives, so index 5 is the first one past its end. There the bit
// count must be overwritten with 0 as well, not left at its last value.
TEST_F(GrTextureTest, FormatEntryAnswersDxt1WithoutPixelsAndNoneBeyondTheChain) {
    HGrTexture file = Keep(GrTextureCreateFromFile(u"\\missing\\x.dds", 0));
    const u32 id = GrTextureGetId(GrTextureFromHandle(file));
    u32 bits = 99;
    EXPECT_EQ(DdiTextureGetFormat(id, 0, &bits), IMG_FMT_DXT1);
    EXPECT_EQ(bits, 4u);
    EXPECT_EQ(DdiTextureGetFormat(id, 1, &bits), IMG_FMT_DXT3);
    EXPECT_EQ(bits, 8u);
    EXPECT_EQ(DdiTextureGetFormat(id, 5, &bits), IMG_FMT_NONE);
    EXPECT_EQ(bits, 0u);
}

// Without the editable flag a duplicate is the same texture object. With it, the duplicate is a
// second object on the same data, and the first edit through either one splits the data.
TEST_F(GrTextureTest, DuplicatesShareOrCopyOnEdit) {
    HGrTexture fixed = Plain(8, 0xFF000000u, 0);
    HGrTexture same = Keep(GrTextureDuplicate(fixed));
    EXPECT_EQ(GrTextureFromHandle(same), GrTextureFromHandle(fixed));

    HGrTexture editable = Plain(8, 0xFF102030u);
    HGrTexture other = Keep(GrTextureDuplicate(editable));
    ASSERT_NE(GrTextureFromHandle(other), GrTextureFromHandle(editable));
    EXPECT_EQ(Data(other), Data(editable));
    // The generation rises by one when an edit makes an object move to new data. The second
    // adjustment below works in place and leaves it as it is.
    const u32 generation = GrTextureGetGeneration();
    GrTextureAdjustColor(other, 0.5f, 1.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_NE(Data(other), Data(editable));
    EXPECT_EQ(GrTextureGetGeneration(), generation + 1);
    EXPECT_EQ(Pixel(editable, 0, 0), 0xFF102030u);
    EXPECT_NE(Pixel(other, 0, 0), 0xFF102030u);
    EXPECT_EQ(Pixel(other, 0, 0), 0xFF90A0B0u);  // brightness 0.5 adds 128 to each channel

    // One object on its data: edited in place.
    CIGrTexture2dData* before = Data(other);
    GrTextureAdjustColor(other, 0.1f, 1.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(Data(other), before);
    EXPECT_EQ(GrTextureGetGeneration(), generation + 1);
}

// A failed check ends the process with code 1. The expression runs in a child process, so the
// texture of this process is not affected.
TEST_F(GrTextureTest, SecondObjectOnNonEditableDataFailsACheck) {
    HGrTexture fixed = Plain(8, 0, 0);
    EXPECT_EXIT(new CIGrTexture(Data(fixed), false), testing::ExitedWithCode(1), "");
}

TEST_F(GrTextureTest, ExistsEntryAnswersZeroBeyondTheTableAndForAFreedId) {
    HGrTexture t = Keep(GrTextureCreateBlank(IMG_FMT_ARGB_8888, std::array<u32, 2>{4, 4}.data(), 0, 0));
    const u32 id = GrTextureGetId(GrTextureFromHandle(t));
    EXPECT_EQ(DdiTextureExists(id), 1u);
    EXPECT_EQ(DdiTextureExists(id + 1000), 0u);
    HandleClose(t);
    // The handle was closed by hand and is the only one kept, so clearing the list stops TearDown
    // from closing it again.
    m_handles.clear();
    EXPECT_EQ(DdiTextureExists(id), 0u);
    // The rectangle blit with an unknown id does nothing.
    u32 out = 0x1234;
    const u32 pt[2] = {0, 0}, sz[2] = {1, 1}, rect[4] = {0, 0, 1, 1};
    DdiTextureBltRect(id, &out, IMG_FMT_ARGB_8888, pt, sz, 4, rect, 1);
    EXPECT_EQ(out, 0x1234u);
}

// ---- 2-D data -----------------------------------------------------------------------------------

TEST_F(GrTextureTest, BlankIgnoresItsLevelCountWithout0x100) {
    // A 64 x 64 texture has 7 levels, from 64 down to 1. The requested 3 is used only with 0x100;
    // with 0x20 there is a single level. With 0x100 the count must not be 0, which fails a check.
    const u32 size[2] = {64, 64};
    EXPECT_EQ(Data(Keep(GrTextureCreateBlank(IMG_FMT_ARGB_8888, size, 3, 0)))->levelCount, 7u);
    EXPECT_EQ(Data(Keep(GrTextureCreateBlank(IMG_FMT_ARGB_8888, size, 3, 0x20)))->levelCount, 1u);
    EXPECT_EQ(Data(Keep(GrTextureCreateBlank(IMG_FMT_ARGB_8888, size, 3, 0x100)))->levelCount, 3u);
    EXPECT_EXIT(GrTextureCreateBlank(IMG_FMT_ARGB_8888, size, 0, 0x100), testing::ExitedWithCode(1), "");
}

TEST_F(GrTextureTest, HandOverAdoptsAFittingBlockAndCopiesAnotherOne) {
    const u32 size[2] = {8, 8};
    // An 8 x 8 chain has the levels 8, 4, 2 and 1, so a block of four levels can be adopted as it
    // is, and the pointer stays the same.
    void* fits = MakeImage(8, 4, 0xFF0000FFu);  // the full chain of 8 x 8
    HGrTexture a = Keep(GrTextureCreate(fits, IMG_FMT_ARGB_8888, size, 4, GR_TEX_HAND_OVER));
    EXPECT_EQ(Data(a)->pixels, fits);
    void* shorter = MakeImage(8, 1, 0xFF00FF00u);  // one level: cannot be the chain
    HGrTexture b = Keep(GrTextureCreate(shorter, IMG_FMT_ARGB_8888, size, 1, GR_TEX_HAND_OVER));
    EXPECT_NE(Data(b)->pixels, shorter);  // copied; the caller's block was freed (the sanitizer sees leaks)
    EXPECT_EQ(Data(b)->levelCount, 4u);
    EXPECT_EQ(Pixel(b, 7, 7), 0xFF00FF00u);
}

TEST_F(GrTextureTest, ChangedRectanglesMergeAndWholeChangesRelease) {
    HGrDevice device = Create();
    HGrTexture t = Plain(64, 0);
    const u32 id = GrTextureGetId(GrTextureFromHandle(t));
    GrDeviceFlush(device);
    DdiTextureGetInfo(id, nullptr, nullptr, nullptr);  // the back-end asked: the whole change is over
    // Marks the id as held by the device, the state in which this test expects changes to reach
    // the device as records.
    GrIdMarkHeld(GrDeviceGetId(device), GR_ID_TEXTURE, id);
    Data(t)->AddChangedRect(10, 20, 30, 40);
    // Two rectangles become one that encloses both: the smaller left and top, 5 and 20, and the
    // larger right and bottom, 30 and 50. The back-end may therefore be told of texels that did
    // not change.
    Data(t)->AddChangedRect(5, 25, 12, 50);
    GrRecordClear();
    GrDeviceFlush(device);
    auto changed = GrRecordOfOpcode(GR_CMD_TEXTURE_CHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].U32(GR_CHANGED_OFS_TEXTURE), id);
    EXPECT_EQ(changed[0].U32(GR_CHANGED_OFS_X0), 5u);
    EXPECT_EQ(changed[0].U32(GR_CHANGED_OFS_Y0), 20u);
    EXPECT_EQ(changed[0].U32(GR_CHANGED_OFS_X1), 30u);
    EXPECT_EQ(changed[0].U32(GR_CHANGED_OFS_Y1), 50u);

    GrRecordClear();
    Data(t)->AddChangedRect(1, 1, 2, 2);
    // A whole change overrides the rectangle added just before it. The device is told to release
    // its copy and gets no rectangle.
    Data(t)->MarkChanged();
    GrDeviceFlush(device);
    EXPECT_TRUE(GrRecordOfOpcode(GR_CMD_TEXTURE_CHANGED).empty());
    EXPECT_EQ(GrRecordOfOpcode(GR_CMD_RELEASE).size(), 1u);
}

TEST_F(GrTextureTest, DevicesTakeCursorsTargetsAndUsedTextures) {
    HGrDevice device = Create();
    LogCapture log;
    const u32 side32[2] = {32, 32}, side16[2] = {16, 16};
    HGrTexture cursor = Keep(GrTextureCreate(MakeImage(32, 1, 0xFFFFFFFFu), IMG_FMT_ARGB_8888, side32, 1, 0x5));
    // The hot spot travels in the cursor record as x and y, here 3 and 4.
    const i32 hot[2] = {3, 4};
    GrRecordClear();
    GrDeviceSetCursor(device, cursor, hot);
    GrDeviceFlush(device);
    auto records = GrRecordOfOpcode(GR_CMD_CURSOR);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].U32(GR_CURSOR_OFS_TEXTURE), GrTextureGetId(GrTextureFromHandle(cursor)));
    EXPECT_EQ(records[0].U32(GR_CURSOR_OFS_X), 3u);
    EXPECT_EQ(records[0].U32(GR_CURSOR_OFS_Y), 4u);

    HGrTexture small = Keep(GrTextureCreate(MakeImage(16, 1, 0), IMG_FMT_ARGB_8888, side16, 1, 0x5));
    // The size is checked at creation, not when the cursor is set. The handle still exists, but
    // its data holds no pixels.
    EXPECT_NE(log.All().find(u"2 Cursor dimensions must be 32x32"), std::u16string::npos);
    EXPECT_EQ(Data(small)->pixels, nullptr);

    HGrTexture target = Keep(GrTextureCreateRenderTarget(side32, 1));
    EXPECT_EQ(Data(target)->flags, 0x10130u);
    GrRecordClear();
    GrDeviceSetRenderTarget(device, target, 1);
    GrDeviceFlush(device);
    records = GrRecordOfOpcode(GR_CMD_RENDER_TARGET);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].U32(GR_TARGET_OFS_TEXTURE), GrTextureGetId(GrTextureFromHandle(target)));
    EXPECT_EQ(records[0].U32(GR_TARGET_OFS_DEPTH), 1u);
    // Takes the target off the device again before the next part looks at its records.
    GrDeviceSetRenderTarget(device, nullptr, 1);

    GrRecordClear();
    GrDeviceMarkTexturesUsed(device, 1, &cursor);
    GrDeviceFlush(device);
    // Either sign is accepted: the id is marked as used on the device, or the flush carried a
    // record of used textures.
    EXPECT_TRUE(GrIdIsUsed(GrDeviceGetId(device), GrTextureGetId(GrTextureFromHandle(cursor))) ||
                !GrRecordOfOpcode(GR_CMD_TEXTURES_USED).empty());
}

// ---- Files --------------------------------------------------------------------------------------

TEST_F(GrTextureTest, FilesAreSharedPerPathAndMipKey) {
    const std::u16string path = WriteFile("a.dds", MakeDds("DXT1", 8, 8, 4));
    HGrTexture a = Keep(GrTextureCreateFromFile(path.c_str(), GR_TEX_RELOADABLE));
    HGrTexture b = Keep(GrTextureCreateFromFile(path.c_str(), GR_TEX_RELOADABLE));
    EXPECT_EQ(Data(a), Data(b));
    // The same path with 0x20 gets data of its own, because the mip choice is part of the key.
    EXPECT_NE(Data(Keep(GrTextureCreateFromFile(path.c_str(), 0x20))), Data(a));
    std::u16string upper = path;
    // Paths are compared with case: changing only the last letter gives other data, even though no
    // file of that name was written.
    upper.back() = u'S';
    EXPECT_NE(Data(Keep(GrTextureCreateFromFile(upper.c_str(), 0))), Data(a));
    EXPECT_TRUE(Data(a)->flags & GR_TEX_RELOADABLE);
    // Opening the path again finds the shared data and changes its flags. One user who needs the
    // copy kept takes the reloadable flag away for all of them.
    Keep(GrTextureCreateFromFile(path.c_str(), GR_TEX_KEEP_COPY));
    EXPECT_FALSE(Data(a)->flags & GR_TEX_RELOADABLE);
}

TEST_F(GrTextureTest, DroppedPixelsOfReloadableFilesAreReadAgain) {
    const std::u16string path = WriteFile("r.dds", MakeDds("DXT1", 16, 16, 5));
    HGrTexture t = Keep(GrTextureCreateFromFile(path.c_str(), GR_TEX_RELOADABLE));
    const u32 id = GrTextureGetId(GrTextureFromHandle(t));
    u32 size[2] = {}, levels = 0;
    DdiTextureGetInfo(id, size, &levels, nullptr);
    EXPECT_EQ(size[0], 16u);
    EXPECT_EQ(levels, 5u);
    // Dropping is allowed because the file can supply the pixels again. The next description reads
    // them back in.
    DdiTextureDropData(id);
    EXPECT_EQ(Data(t)->pixels, nullptr);  // no CPU bytes held after upload
    DdiTextureGetInfo(id, size, &levels, nullptr);
    EXPECT_NE(Data(t)->pixels, nullptr);
    // Data that must keep its pixels keeps them.
    HGrTexture kept = Plain(8, 0, GR_TEX_RELOADABLE | GR_TEX_KEEP_COPY);
    DdiTextureDropData(GrTextureGetId(GrTextureFromHandle(kept)));
    EXPECT_NE(Data(kept)->pixels, nullptr);
}

TEST_F(GrTextureTest, BadFilesAreReportedWithThePlaceholder) {
    struct Case {
        std::vector<u8> bytes;
        const char16_t* text;
    };
    // A 64 x 64 DXT1 level needs 256 blocks of 8 bytes, 2048 in all. Cutting the file to 140 bytes
    // leaves 12 after the header.
    std::vector<u8> truncated = MakeDds("DXT1", 64, 64, 1);
    truncated.resize(140);
    std::vector<u8> huge = MakeDds("DXT1", 4, 4, 1);
    LeWrite32(&huge[16], 0x10000);  // declares a side far beyond the bound
    // A texture file whose level chunk reaches past its end.
    std::vector<u8> cutAtex = {'A', 'T', 'E', 'X', 'D', 'X', 'T', '1', 8, 0, 8, 0, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Size faults have messages of their own, while an unknown magic, missing bytes, an oversized
    // side and a bad chunk all count as an unrecognized format. The last file declares a chunk of
    // 40 bytes with only 12 left after its 12-byte header.
    const Case cases[] = {
        {MakeDds("DXT1", 2, 256, 1), u"dimensions too small"},
        {MakeDds("DXT1", 48, 64, 1), u"dimensions not a power of two"},
        {std::vector<u8>(300, 0x41), u"format unrecognized"},
        {truncated, u"format unrecognized"},
        {huge, u"format unrecognized"},
        {cutAtex, u"format unrecognized"},
    };
    u32 n = 0;
    for (const Case& c : cases) {
        LogCapture log;
        // Data is shared per path, so each case needs a file name of its own to be loaded afresh.
        const std::u16string path = WriteFile("bad" + std::to_string(n++) + ".dds", c.bytes);
        HGrTexture t = Keep(GrTextureCreateFromFile(path.c_str(), 0));
        Describe(t);
        EXPECT_NE(log.All().find(u"2 Texture '" + path + u"' " + c.text), std::u16string::npos) << n;
        // The texture stays usable after a failed load: it turns into a 4 x 4 DXT1 placeholder and
        // is marked as no longer alive.
        EXPECT_EQ(Data(t)->alive, 0u);
        EXPECT_EQ(Data(t)->format, IMG_FMT_DXT1);
        EXPECT_EQ(Data(t)->width, 4u);
    }
    LogCapture log;
    HGrTexture missing = Keep(GrTextureCreateFromFile(u"\\nowhere\\gone.dds", 0));
    // A missing file is reported at creation, before any description is asked for, unlike the bad
    // files above.
    EXPECT_NE(log.All().find(u"2 Texture '\\nowhere\\gone.dds' file not found"), std::u16string::npos);
    u32 size[2] = {}, levels = 0;
    DdiTextureGetInfo(GrTextureGetId(GrTextureFromHandle(missing)), size, &levels, nullptr);
    EXPECT_EQ(size[0], 4u);
    EXPECT_EQ(levels, 3u);  // the placeholder's chain follows the level-count rule
    // The block starts as zeros, so 0xFF in its last byte shows that the placeholder's pixels were
    // copied.
    u8 block[8] = {};
    DdiTextureBlt(GrTextureGetId(GrTextureFromHandle(missing)), block, IMG_FMT_DXT1, 8, 2);
    EXPECT_EQ(block[7], 0xFF);
}

TEST_F(GrTextureTest, TextureFilesLoadThroughThePump) {
    // 16 x 16 DXT5, its whole chain; every other block of level 0 one alpha and one colour.
    const ImgSize size{16, 16};
    // A level count of 0 asks for the whole chain, which is five levels for 16 x 16.
    void* image = ImgMemAlloc(IMG_FMT_DXT5, size, 0);
    const u32 levels = ImgCalcLevelCount(size);
    u32 seed = 1;
    for (u32 i = 0; i < levels; ++i) {
        auto* bytes = static_cast<u8*>(ImgLevels(image)[i]);
        for (u64 k = 0; k < ImgCalcLevelBytes(IMG_FMT_DXT5, size, i); ++k) {
            // A generator with a fixed seed gives the same bytes in every run. The upper bits are
            // taken because the low bits of such a generator repeat after a short period.
            seed = seed * 1103515245 + 12345;
            bytes[k] = u8(seed >> 16);
        }
    }
    u32 solid[2];
    ImgDxtMakeSolidBlock(solid, 0xFF20A040, false);
    auto* top = static_cast<u8*>(ImgLevels(image)[0]);
    // Level 0 has 16 blocks of 16 bytes. Overwriting every second one gives the writer both
    // uniform and irregular blocks to encode. The word 0x8080 sets both alpha end points to 0x80,
    // and the zero word after it leaves every code at 0.
    for (u32 b = 0; b < 16; b += 2) {
        const u32 words[4] = {0x8080, 0, solid[0], solid[1]};
        for (u32 w = 0; w < 4; ++w) LeWrite32(top + b * 16 + w * 4, words[w]);
    }
    Array<u8> file;
    ASSERT_TRUE(ImgAtexWriteAtex(ImgLevels(image), IMG_FMT_DXT5, size, levels, &file));
    const std::u16string path = WriteFile("t.atex", std::vector<u8>(file.begin(), file.end()));
    HGrTexture t = Keep(GrTextureCreateFromFile(path.c_str(), 0));
    // The file layer may hand the file over before the first pump or after several: pump until then.
    for (u32 i = 0; i < 5000 && !GrTextureIsReady(GrTextureFromHandle(t)); ++i) {
        GrTextureLoadPump();
        // Sleeping only while the texture is not ready lets the loop end at once. With 5000 rounds
        // the wait is bounded at several seconds.
        if (!GrTextureIsReady(GrTextureFromHandle(t))) usleep(1000);
    }
    ASSERT_TRUE(GrTextureIsReady(GrTextureFromHandle(t)));
    EXPECT_EQ(Data(t)->format, IMG_FMT_DXT5);
    EXPECT_EQ(Data(t)->width, 16u);
    EXPECT_EQ(Data(t)->levelCount, levels);
    // Every level must come back byte for byte, so writing and reading this format loses nothing.
    for (u32 i = 0; i < levels; ++i)
        EXPECT_EQ(std::memcmp(ImgLevels(Data(t)->pixels)[i], ImgLevels(image)[i],
                              size_t(ImgCalcLevelBytes(IMG_FMT_DXT5, size, i))), 0) << i;
    // The image stayed with the test, which only lent it to the writer.
    GrImageFree(image);
}

// A 256 x 128 DXT1 level is 64 x 32 blocks of 8 bytes, or 16384. With the header a file has 16512,
// so three make 49536 and four make 66048. The limit is tested after a file is loaded, so the
// fourth still gets in and the fifth waits.
TEST_F(GrTextureTest, PumpStopsAfterTheFilePast65535Bytes) {
    std::vector<HGrTexture> textures;
    // Each file holds 16 KB of DXT1 (256 x 128) and its header: the fourth takes the count past 65535.
    for (u32 i = 0; i < 5; ++i) {
        const std::u16string path = WriteFile("p" + std::to_string(i) + ".dds", MakeDds("DXT1", 256, 128, 1));
        HGrTexture t = Keep(GrTextureCreateFromFile(path.c_str(), GR_TEX_RELOADABLE));
        textures.push_back(t);
        // Loaded, uploaded and dropped; then asked for again with the file already open and ready.
        Describe(t);
        DdiTextureDropData(GrTextureGetId(GrTextureFromHandle(t)));
        // A new loader is made and its file opened by hand. Every file is then known to be ready,
        // and the number loaded depends on the byte limit alone, not on disk speed.
        Data(t)->Reload(false);
        u32 error = 0;
        Data(t)->loader->file = FileOpen(path.c_str(), FILE_READ, &error);
        WaitForFile(t);
    }
    for (u32 i = 0; i < 9; ++i) GrTextureLoadPump();
    for (HGrTexture t : textures) EXPECT_EQ(Data(t)->pixels, nullptr);  // tried every 10 pumps
    GrTextureLoadPump();
    u32 loaded = 0;
    for (HGrTexture t : textures) loaded += Data(t)->pixels != nullptr;
    EXPECT_EQ(loaded, 4u);
    // The next try comes ten pumps later and picks up the file that was left over.
    for (u32 i = 0; i < 10; ++i) GrTextureLoadPump();
    EXPECT_NE(Data(textures.back())->pixels, nullptr);
}

// An archive name that cannot be opened yet is not an error. The texture shows a one-level
// placeholder, stays alive and logs nothing, whereas a missing disk file is reported at once.
TEST_F(GrTextureTest, ArchiveNamesNotYetOpenableWait) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(321, name);
    LogCapture log;
    HGrTexture t = Keep(GrTextureCreateFromFile(name, 0));
    const u32 id = GrTextureGetId(GrTextureFromHandle(t));
    u32 size[2] = {}, levels = 0, bits = 0;
    DdiTextureGetInfo(id, size, &levels, nullptr);
    EXPECT_EQ(size[0], 4u);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(DdiTextureGetFormat(id, 0, &bits), IMG_FMT_DXT1);
    // The pump count runs on across tests: the retries are counted from the loader's first stamp.
    const u32 created = Data(t)->loader->stamp;
    for (u32 i = 0; i < 25; ++i) GrTextureLoadPump();
    EXPECT_TRUE(log.All().empty());
    EXPECT_EQ(Data(t)->alive, 1u);
    // Tries fall on every tenth pump, so 25 pumps hold two of them, and the last one stamps the
    // loader 20 past its start.
    EXPECT_EQ(Data(t)->loader->stamp - created, 20u);
}

TEST_F(GrTextureTest, AlphaSamplesClampToTheLastLevel) {
    // The fill of 0 makes alpha 0 throughout level 0. That level is 4 blocks of 16 bytes, which
    // puts level 1 64 bytes after the header.
    std::vector<u8> file = MakeDds("DXT5", 8, 8, 2, false, 0);
    // Level 1 (4 x 4) is one block: alpha 0 and 1 both 0x80, every code 0.
    const size_t level1 = 128 + 64;
    file[level1] = 0x80;
    file[level1 + 1] = 0x80;
    const std::u16string path = WriteFile("alpha.dds", file);
    HGrTexture t = Keep(GrTextureCreateFromFile(path.c_str(), 0));
    const float at[2] = {0.5f, 0.5f};
    EXPECT_EQ(GrTextureSampleAlpha(t, at, 1), 0x80);
    // Level 7 does not exist and must give the same answer as the last level.
    EXPECT_EQ(GrTextureSampleAlpha(t, at, 7), GrTextureSampleAlpha(t, at, Data(t)->levelCount - 1));
    EXPECT_EQ(GrTextureSampleAlpha(t, at, 0), 0);
    // Points outside take the nearest edge and NaN the first texel, never a failed check.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Level 1 has the same alpha in every texel, so the value holds wherever the point is clamped
    // to. What counts is that the call returns.
    for (const auto& point : {std::array<float, 2>{-3.0f, 2.0f}, std::array<float, 2>{nan, nan}})
        EXPECT_EQ(GrTextureSampleAlpha(t, point.data(), 1), 0x80);
}

TEST_F(GrTextureTest, SavingWritesTheTopLevelRaw) {
    HGrTexture t = Plain(4, 0xA1B2C3D4u, 0);
    const std::string path = m_dir.path + "/saved.raw";
    EXPECT_EQ(GrTextureFromHandle(t)->data->SaveToFile(OsTestProgPath(path).c_str()), 1u);
    std::string bytes;
    // The file layer writes in the background.
    for (u32 tries = 0; tries < 2000 && bytes.size() < 64; ++tries) {
        // The file is read whole on each try, replacing the earlier bytes, since a try may see it
        // half written.
        usleep(1000);
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_EQ(bytes.size(), 64u);
    // The raw file has no header: 16 texels of 4 bytes make 64, and the last texel starts at byte
    // 60.
    EXPECT_EQ(LeRead32(bytes.data() + 60), 0xA1B2C3D4u);
    // The ending of the name selects the file format, and an unknown one answers 0.
    EXPECT_EQ(GrTextureFromHandle(t)->data->SaveToFile(OsTestProgPath(m_dir.path + "/saved.xyz").c_str()), 0u);
}

TEST_F(GrTextureTest, SavingAsATextureFileReadsBack) {
    const std::u16string source = WriteFile("s.dds", MakeDds("DXT1", 8, 8, 1, false, 0x3C));
    HGrTexture t = Keep(GrTextureCreateFromFile(source.c_str(), 0));
    // Loads the pixels now, so that there is something to save.
    Describe(t);
    const std::string path = m_dir.path + "/saved.atex";
    EXPECT_EQ(GrTextureFromHandle(t)->data->SaveToFile(OsTestProgPath(path).c_str()), 1u);
    // No block of the level is uniform: the header, a chunk head and the four blocks' words.
    const size_t whole = 12 + 8 + 32;
    std::string bytes;
    for (u32 tries = 0; tries < 2000 && bytes.size() < whole; ++tries) {
        usleep(1000);
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_EQ(bytes.size(), whole);
    void* image = nullptr;
    u32 format = 0, levels = 0;
    ImgSize size{};
    // Reading the file back allocates an image that belongs to the test and is freed at the end.
    ASSERT_EQ(GrImageLoadFromMemory(u32(bytes.size()), bytes.data(), &image, nullptr, &format, &size, &levels), 1u);
    EXPECT_EQ(format, IMG_FMT_DXT1);
    EXPECT_EQ(size.width, 8u);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(std::memcmp(ImgLevels(image)[0], ImgLevels(Data(t)->pixels)[0], 32), 0);
    GrImageFree(image);
}

TEST_F(GrTextureTest, CopyBackBufferWritesItsRecordAndFlushes) {
    HGrDevice device = Create();
    HGrTexture target = Keep(GrTextureCreateRenderTarget(std::array<u32, 2>{64, 64}.data(), 0));
    GrRecordClear();
    GrDeviceCopyBackBuffer(device, target);
    // There is no flush in this test, so finding the record shows that the copy flushes the device
    // itself.
    auto records = GrRecordOfOpcode(GR_CMD_COPY_BACK_BUFFER);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].U32(GR_COPY_OFS_TEXTURE), GrTextureGetId(GrTextureFromHandle(target)));
}

// ---- Cube -----------------------------------------------------------------------------------------

TEST_F(GrTextureTest, CubeFilesAreSharedAndCheckedByShape) {
    const std::u16string path = WriteFile("c.dds", MakeDds("DXT1", 8, 8, 1, true));
    HGrTextureCube a = Keep(GrTextureCubeCreateFromFile(path.c_str(), 0));
    HGrTextureCube b = Keep(GrTextureCubeCreateFromFile(path.c_str(), 0));
    Describe(a);
    // Cubes from one path share the texture object itself, while 2-D files share only the data
    // beneath separate objects.
    EXPECT_EQ(GrTextureFromHandle(a), GrTextureFromHandle(b));
    const u32 id = GrTextureGetId(GrTextureFromHandle(a));
    EXPECT_EQ(DdiTextureGetKind(id), 2u);
    u8 out[32] = {};
    // Asks for the last of the six faces. An 8 x 8 DXT1 face is 32 bytes, so the fill value at
    // index 31 shows that the face was copied to its end.
    DdiTextureCubeBlt(id, 5, out, IMG_FMT_DXT1, 16, 0);
    EXPECT_EQ(out[31], 0x5A);
    HGrTexture flat = Plain(4, 0);
    // The cube entry requires a cube, and handing it a 2-D texture fails a check. The reverse
    // holds for colour adjustment, which is refused for cubes in the same way.
    EXPECT_EXIT(DdiTextureCubeBlt(GrTextureGetId(GrTextureFromHandle(flat)), 0, out, 15, 8, 0),
                testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrTextureAdjustColor(a, 0, 1, 0, 1, 1), testing::ExitedWithCode(1), "");

    LogCapture log;
    const std::u16string flatFile = WriteFile("c2.dds", MakeDds("DXT1", 8, 8, 1, false));
    // A file with one face cannot serve as a cube. The load is reported as failed, yet the texture
    // keeps its cube shape.
    HGrTextureCube bad = Keep(GrTextureCubeCreateFromFile(flatFile.c_str(), 0));
    Describe(bad);
    EXPECT_NE(log.All().find(u"2 Cube texture '" + flatFile + u"' format unrecognized"), std::u16string::npos);
    EXPECT_EQ(GrTextureGetShape(GrTextureFromHandle(bad)), 2u);
}

// ---- Edits ----------------------------------------------------------------------------------------

TEST_F(GrTextureTest, BlitsClipQueueAndSpend) {
    HGrTexture big = Plain(256, 0xFF112233u, 0);
    HGrTexture dest = Plain(128, 0);
    const u32 origin[2] = {0, 0};
    GrTextureBlt(dest, origin, big, 1);
    // The source is twice as wide and high as the destination, so the blit is clipped and still
    // fills the last texel.
    EXPECT_EQ(Pixel(dest, 127, 127), 0xFF112233u);
    // The clipped 128 x 128 copy costs 10 units and the 64 x 64 one below costs 1. Five more large
    // ones bring the total to 61, which is past what a frame allows.
    EXPECT_EQ(GrTextureGetUnitsSpentForTest(), 10u);
    HGrTexture small = Plain(64, 0xFF445566u, 0);
    GrTextureBlt(dest, origin, small, 1);
    EXPECT_EQ(GrTextureGetUnitsSpentForTest(), 11u);

    // Budget spent: queued, run by the destination's next description.
    for (u32 i = 0; i < 5; ++i) GrTextureBlt(dest, origin, big, 1);
    EXPECT_GE(GrTextureGetUnitsSpentForTest(), 60u);
    GrTextureBlt(dest, origin, small, 0);
    EXPECT_EQ(Data(dest)->queue.size(), 1u);
    // A queued blit changes no pixels, so the old colour is still there until the description
    // below runs the queue.
    EXPECT_EQ(Pixel(dest, 0, 0), 0xFF112233u);
    DdiTextureGetInfo(GrTextureGetId(GrTextureFromHandle(dest)), nullptr, nullptr, nullptr);
    EXPECT_TRUE(Data(dest)->queue.empty());
    EXPECT_EQ(Pixel(dest, 0, 0), 0xFF445566u);
}

TEST_F(GrTextureTest, BlitIntoBlankZeroFillsAndWhollyChanges) {
    HGrTexture src = Plain(8, 0xFFFFFFFFu, 0);
    HGrTexture blank = Keep(GrTextureCreateBlank(IMG_FMT_ARGB_8888, std::array<u32, 2>{16, 16}.data(), 0, 0));
    // The description clears the mark that the new texture is wholly changed, so that the blit can
    // be seen to set it again.
    DdiTextureGetInfo(GrTextureGetId(GrTextureFromHandle(blank)), nullptr, nullptr, nullptr);
    EXPECT_EQ(Data(blank)->whollyChanged, 0u);
    const u32 at[2] = {4, 4};
    GrTextureBlt(blank, at, src, 0);
    EXPECT_EQ(Data(blank)->whollyChanged, 1u);
    // The blit gives the blank texture its pixels. Texels outside the copied square from 4 to 11
    // must read 0 and not hold leftover memory.
    EXPECT_EQ(Pixel(blank, 0, 0), 0u);
    EXPECT_EQ(Pixel(blank, 4, 4), 0xFFFFFFFFu);
    // Index 4 is the 1 x 1 level of a 16 x 16 chain, so the zero fill reaches down to the smallest
    // level.
    const u32* level4 = static_cast<const u32*>(ImgLevels(Data(blank)->pixels)[4]);
    EXPECT_EQ(level4[0], 0u);
}

TEST_F(GrTextureTest, QueuesKeepTheirOrderAndRunWhenHeadingBoth) {
    // With the budget off, the file that has not arrived is the only thing that can hold these
    // edits back.
    GrTextureSetEditBudget(false);
    const std::u16string path = WriteFile("late.dds", MakeDds("DXT5", 8, 8, 1));
    // A source whose file is still to come: edits from it wait.
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(654, name);
    HGrTexture waiting = Keep(GrTextureCreateFromFile(name, 0));
    HGrTexture a = Plain(8, 0xFF000001u);
    HGrTexture b = Plain(8, 0xFF000002u);
    const u32 origin[2] = {0, 0};
    GrTextureBlt(a, origin, waiting, 0);  // a waits for the file
    GrTextureBlt(b, origin, a, 0);        // b waits for a's queue
    // A blit stands in the queues of both its source and its destination. The queue of a therefore
    // holds the blit into a and the blit from a to b, while b holds only the latter.
    EXPECT_EQ(Data(a)->queue.size(), 2u);
    EXPECT_EQ(Data(b)->queue.size(), 1u);
    GrTextureFrameUpdate();
    EXPECT_EQ(Data(b)->queue.size(), 1u);  // cannot advance
    // Releasing the last handle of b drops the edit queued into it.
    CIGrTexture2dData* dataA = Data(a);
    HandleClose(b);
    // Takes the closed handle off the list so that TearDown does not close it a second time.
    m_handles.erase(std::find(m_handles.begin(), m_handles.end(), b));
    EXPECT_EQ(dataA->queue.size(), 1u);
    (void)path;
}

TEST_F(GrTextureTest, OpsRunWhenHeadingBothQueuesAndInOrder) {
    HGrTexture big = Plain(128, 0, 0);
    HGrTexture sink = Plain(128, 0);
    const u32 origin[2] = {0, 0};
    // Six blits of 128 x 128 use up the frame's units, so the edits below are queued and do not
    // run at once.
    for (u32 i = 0; i < 6; ++i) GrTextureBlt(sink, origin, big, 1);  // the frame's budget is spent
    HGrTexture a = Plain(8, 0xFF000001u), b = Plain(8, 0xFF000002u), c = Plain(8, 0xFF000003u);
    GrTextureBlt(b, origin, a, 0);
    GrTextureBlt(c, origin, b, 0);
    GrTextureAdjustColor(b, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
    // The queue of b holds, in order, the blit from a, the blit to c and the adjustment.
    EXPECT_EQ(Data(b)->queue.size(), 3u);
    // c's edit waits behind b's first one even when a device needs c.
    Describe(c);
    // An edit runs only when it is first in both of its queues. The blit to c is first for c but
    // second for b, so asking for c alone cannot run it.
    EXPECT_EQ(Data(c)->queue.size(), 1u);
    EXPECT_EQ(Pixel(c, 0, 0), 0xFF000003u);
    // Budget off: the upkeep runs every queue to the end, each in its order.
    GrTextureSetEditBudget(false);
    GrTextureBeginFrame();
    GrTextureFrameUpdate();
    EXPECT_TRUE(Data(a)->queue.empty());
    EXPECT_TRUE(Data(b)->queue.empty());
    EXPECT_TRUE(Data(c)->queue.empty());
    // The colour of a has passed through b into c, which is possible only if the blit into b ran
    // before the blit out of it.
    EXPECT_EQ(Pixel(c, 0, 0), 0xFF000001u);
}

TEST_F(GrTextureTest, RemovingTheLastLevelLogs) {
    const std::u16string path = WriteFile("r4.dds", MakeDds("DXT1", 4, 4, 3));
    HGrTexture t = Keep(GrTextureCreateFromFile(path.c_str(), GR_TEX_EDITABLE));
    Describe(t);
    LogCapture log;
    // A 4 x 4 DXT1 texture gives up no level, even though its file has three. The request is
    // logged, while the 16 x 16 ARGB texture below shrinks to 8 x 8 and goes from five levels to
    // four.
    GrTextureRemoveLevel(t, 1);
    EXPECT_NE(log.All().find(u"2 ProcessRemoveLevel(): Attempted to remove last level"), std::u16string::npos);
    HGrTexture big = Plain(16, 0xFF0000FFu);
    GrTextureRemoveLevel(big, 1);
    EXPECT_EQ(Data(big)->width, 8u);
    EXPECT_EQ(Data(big)->levelCount, 4u);
}

TEST_F(GrTextureTest, UnpackWidensAlphaAndSkipsFormatsWithoutAnUnpacker) {
    HGrTexture argb = Plain(4, 0x7F112233u);
    GrTextureUnpack(argb, 1);
    // Alpha doubles and keeps its low byte: 0x7F becomes 0xFE, and the second call turns 0xFE into
    // 0x1FC, which leaves 0xFC. The colour channels stay.
    EXPECT_EQ(Pixel(argb, 3, 3), 0xFE112233u);
    GrTextureUnpack(argb, 0);
    EXPECT_EQ(Pixel(argb, 0, 0), 0xFC112233u);

    const std::u16string path = WriteFile("u1.dds", MakeDds("DXT1", 8, 8, 2));
    HGrTexture dxt1 = Keep(GrTextureCreateFromFile(path.c_str(), GR_TEX_EDITABLE));
    Describe(dxt1);
    ASSERT_NE(Data(dxt1)->pixels, nullptr);
    // Copies the 32 bytes of the top level first, because unpacking works on the texture's own
    // pixels.
    const std::vector<u8> before(static_cast<const u8*>(ImgLevels(Data(dxt1)->pixels)[0]),
                                 static_cast<const u8*>(ImgLevels(Data(dxt1)->pixels)[0]) + 32);
    LogCapture log;
    GrTextureUnpack(dxt1, 1);
    EXPECT_NE(log.All().find(u"1 ProcessUnpack(): DXT1 has no unpacker"), std::u16string::npos);
    EXPECT_EQ(std::memcmp(before.data(), ImgLevels(Data(dxt1)->pixels)[0], before.size()), 0);
}

TEST_F(GrTextureTest, AdjustColorSkipsFormatsWithoutAKernel) {
    // A file's format without colour: its pixels and change marks stay, one line says so.
    for (const char* fourCc : {"DXTA", "DXTN"}) {
        const std::u16string path = WriteFile(std::string("adj") + fourCc + ".dds", MakeDds(fourCc, 8, 8, 1));
        HGrTexture t = Keep(GrTextureCreateFromFile(path.c_str(), GR_TEX_EDITABLE));
        Describe(t);
        CIGrTexture2dData* d = Data(t);
        ASSERT_NE(d->pixels, nullptr);
        const u8* level = static_cast<const u8*>(ImgLevels(d->pixels)[0]);
        const std::vector<u8> before(level, level + 32);
        // The change marks are saved along with the pixels. A skipped edit that still set them
        // would announce a change to the devices although no texel differs.
        const bool listed = d->inChangedList;
        const std::array<u32, 4> marks{d->changed[0], d->changed[1], d->changed[2], d->changed[3]};
        LogCapture log;
        GrTextureAdjustColor(t, 0.5f, 1.0f, 0.0f, 1.0f, 1.0f);
        const std::u16string line = u"1 ProcessAdjustColor(): " + std::u16string(fourCc, fourCc + 4) +
                                    u" cannot be adjusted\n";
        EXPECT_EQ(log.All(), line + u"\n");  // one line; All() ends each with a newline of its own
        EXPECT_EQ(std::memcmp(before.data(), ImgLevels(d->pixels)[0], before.size()), 0);
        EXPECT_EQ(d->inChangedList, listed);
        EXPECT_EQ((std::array<u32, 4>{d->changed[0], d->changed[1], d->changed[2], d->changed[3]}), marks);
    }
}

TEST_F(GrTextureTest, BlitsWithoutARouteLeaveTheDestination) {
    // A file's DXTN texture has no blend: the blit is dropped with a line, the pixels stay.
    const std::u16string path = WriteFile("blend.dds", MakeDds("DXTN", 8, 8, 1));
    HGrTexture dest = Keep(GrTextureCreateFromFile(path.c_str(), GR_TEX_EDITABLE));
    Describe(dest);
    ASSERT_NE(Data(dest)->pixels, nullptr);
    const u8* level = static_cast<const u8*>(ImgLevels(Data(dest)->pixels)[0]);
    // MakeDds sizes this format at 16 bytes per block, so the four blocks of 8 x 8 make the 64
    // bytes compared.
    const std::vector<u8> before(level, level + 64);
    HGrTexture src = Plain(8, 0x80FF0000u);
    const u32 origin[2] = {0, 0};
    LogCapture log;
    GrTextureBlt(dest, origin, src, IMG_BLT_BLEND);
    // Comparing the whole log also shows that the dropped blit is reported only once.
    EXPECT_EQ(log.All(), u"1 ProcessBlt(): no blit into DXTN from ARGB 8888\n\n");
    EXPECT_EQ(std::memcmp(before.data(), ImgLevels(Data(dest)->pixels)[0], before.size()), 0);
}

}  // namespace
