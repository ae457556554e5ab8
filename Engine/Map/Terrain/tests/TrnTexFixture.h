// An archive in the fixture's own folder to store generated ground texture files in.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Map/Terrain/tests/TrnTexImages.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Os/tests/OsTestDir.h"

namespace trntest {

// Gives each test an archive in a folder of its own and makes it the default, so that Store and
// Read need only a file id. A failed assertion in SetUp skips the test body but not TearDown,
// hence the null check there.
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
        // The default is cleared before the handle is closed, so that no later open by name can go
        // to a closed archive.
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
        // The bytes are copied before FileFreeData gives the file's buffer back.
        std::vector<u8> out(data, data + size);
        FileFreeData(f, data);
        HandleClose(f);
        return out;
    }
};

}  // namespace trntest
