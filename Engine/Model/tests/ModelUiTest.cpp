// The model system's services to the picture loader: unpacking a model file's pictures into their
// archive streams and the white placeholder texture.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrMdlImp.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Model/ModelApi.h"
#include "Os/Platform/PlatConfig.h"
#include "Engine/Model/tests/support/MdlArchiveTest.h"
#include "Os/tests/OsTestDir.h"

namespace {

// A model file holding the chunks given as (id, bytes).
std::vector<u8> ModelFile(const std::vector<std::pair<u32, std::vector<u8>>>& chunks) {
    return GrTestChunkFile(2, chunks);
}

class ModelUiTest : public MdlArchiveTest {
protected:
    ModelUiTest() : MdlArchiveTest("modelui") {}
    void SetUp() override {
        // The home is the test data folder here, but OpenArchive still creates data.arc in the
        // fixture's own temporary folder.
        OpenArchive(ExeTestDataDir());
    }
    void TearDown() override {
        CloseArchive();
    }
};

TEST_F(ModelUiTest, UnpackingCopiesChunk4003AndChunk4010ToStreams1And12) {
    const std::vector<u8> ui = {1, 2, 3, 4, 5}, second = {9, 8, 7};
    // Chunk 4001 is extra: neither expected stream holds its byte 6.
    Write(40, 0, ModelFile({{4003, ui}, {4010, second}, {4001, {6}}}));
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(40), 1u);
    EXPECT_EQ(Read(40, 1), ui);
    EXPECT_EQ(Read(40, 12), second);
    // Without chunk 4010 only stream 1 is written.
    Write(41, 0, ModelFile({{4003, ui}}));
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(41), 1u);
    EXPECT_TRUE(FileIdStreamExists(nullptr, 41, 1));
    EXPECT_FALSE(FileIdStreamExists(nullptr, 41, 12));
}

TEST_F(ModelUiTest, UnpackingFailsWithoutChunk4003AnEntryOrItsData) {
    // Chunk 4003 is required. With 4010 alone the call returns 0 and leaves stream 12 unwritten,
    // so a refusal leaves no half-done result.
    Write(42, 0, ModelFile({{4010, {1}}}));
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(42), 0u);
    EXPECT_FALSE(FileIdStreamExists(nullptr, 42, 12));
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(43), 0u);  // no entry at all
    // Unlike file 43, file 44 has an entry, but its stream 0 holds no bytes. The log gives the
    // file id in hex: 44 is 2c.
    Write(44, 0, {});
    LogCapture log;
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(44), 0u);
    EXPECT_NE(log.All().find(u"IMdlDecompUnpackUiImpostor: unable to lock file 2c"), std::u16string::npos);
    // Eleven bytes of plain text: there is data to read this time, but it is not a chunk file.
    Write(45, 0, {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'e', 'l'});
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(45), 0u);
}

TEST_F(ModelUiTest, PlaceholderIsAWhiteDxt1BlockOnThreeLevelsWithTheCallersFlags) {
    HGrTexture t = ModelCreatePlaceholderTexture(MDL_IMP_PLACEHOLDER_FLAGS);
    ASSERT_NE(t, nullptr);
    auto* data = static_cast<CIGrTexture2dData*>(GrTextureFromHandle(t)->data);
    EXPECT_EQ(data->format, IMG_FMT_DXT1);
    EXPECT_EQ(data->width, 4u);
    // The levels are 4x4, 2x2 and 1x1. DXT1 stores whole 4x4 blocks, so even the 1x1 level takes 8
    // bytes.
    EXPECT_EQ(data->levelCount, 3u);
    EXPECT_TRUE(data->flags & MDL_IMP_PLACEHOLDER_FLAGS);
    // Both 16-bit end colours are FFFF, white. AA is 10 10 10 10 in binary, so all 16 texels use
    // index 2. With equal end colours DXT1 is in its three-colour mode, where index 2 is the
    // average of the two, again white, while index 3 would be transparent black.
    const u8 block[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
    for (u32 level = 0; level < 3; ++level)
        EXPECT_EQ(std::memcmp(ImgLevels(data->pixels)[level], block, 8), 0) << level;
    HandleClose(t);
}

}  // namespace
