// Ground texture files for the texture tests: generated 256 x 256 DXT3 images encoded by the
// program's own "attx" encoder, stored in an archive the fixture makes in its own folder.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Os/tests/OsTestDir.h"

namespace trntest {

inline u8* LevelOf(const void* image, u32 level) {
    return static_cast<u8*>(ImgLevels(image)[level]);
}

// Every block different: alphas, colours and indices from the block's place and level.
inline void* NoisyImage(u32 side, u32 seed = 1) {
    const ImgSize size = {side, side};
    void* image = GrImageAlloc(IMG_FMT_DXT3, size, 0);
    const u32 levels = GrImageGetLevelCount(size);
    u32 x = seed * 2654435761u;
    for (u32 k = 0; k < levels; ++k) {
        u8* p = LevelOf(image, k);
        const u64 bytes = ImgCalcLevelBytes(IMG_FMT_DXT3, size, k);
        for (u64 o = 0; o < bytes; ++o) {
            x = x * 1664525u + 1013904223u;
            p[o] = u8(x >> 24);
        }
    }
    return image;
}

inline std::vector<u8> EncodeImage(const void* image, u32 side, const char16_t* extension = u"attx") {
    Array<u8> out;
    const ImgSize size = {side, side};
    EXPECT_EQ(GrImageEncodeToMemory(&out, extension, ImgLevels(image), nullptr, IMG_FMT_DXT3, size, 0), 1u);
    return {out.begin(), out.end()};
}

inline std::vector<u8> TextureFile(u32 side, u32 seed = 1) {
    void* image = NoisyImage(side, seed);
    std::vector<u8> bytes = EncodeImage(image, side);
    GrImageFree(image);
    return bytes;
}

struct TexArchiveFixture : ::testing::Test {
    OsTestFolder m_dir{"trntex"};
    HArchive m_archive = nullptr;

    void SetUp() override {
        setenv("QZ_HOME", m_dir.path.c_str(), 1);
        u32 error = 0;
        m_archive = FileOpenArchive(OsTestProgPath(m_dir.path + "/data.arc").c_str(), FILE_READ | FILE_WRITE,
                                    &error, nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
    }
    void TearDown() override {
        FileSetDefaultArchive(nullptr);
        if (m_archive) HandleClose(m_archive);
    }

    std::u16string Name(u32 id) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(id, name);
        return name;
    }
    void Store(u32 id, const std::vector<u8>& bytes) {
        u32 error = 0;
        HFile w = FileOpen(Name(id).c_str(), FILE_WRITE, &error);
        ASSERT_NE(w, nullptr);
        FileWrite(w, bytes.data(), u32(bytes.size()));
        HandleClose(w);
    }
    std::vector<u8> Read(u32 id) {
        u32 error = 0, size = 0;
        HFile f = FileOpen(Name(id).c_str(), FILE_READ, &error);
        EXPECT_NE(f, nullptr);
        if (!f) return {};
        const u8* data = static_cast<const u8*>(FileReadData(f, &size));
        std::vector<u8> out(data, data + size);
        FileFreeData(f, data);
        HandleClose(f);
        return out;
    }
};

}  // namespace trntest
