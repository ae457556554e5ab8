// The model tests' files: a fresh archive in a temporary folder, made the default one, with one
// stream of a file id written or read whole.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/OsTestDir.h"

class MdlArchiveTest : public testing::Test {
protected:
    explicit MdlArchiveTest(const char* tag) : m_dir(tag) {}

    // The home is the test's folder unless the test names another.
    void OpenArchive(const std::string& home = {}) {
        setenv("QZ_HOME", (home.empty() ? m_dir.path : home).c_str(), 1);
        PlatConfigReload();
        m_archive = FileOpenArchive(OsTestProgPath(m_dir.path + "/data.arc").c_str(), FILE_READ | FILE_WRITE,
                                    nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
    }
    void CloseArchive() {
        FileSetDefaultArchive(nullptr);
        if (m_archive) HandleClose(m_archive);
        m_archive = nullptr;
    }
    void Write(u32 id, u32 stream, const std::vector<u8>& bytes) {
        HFile w = FileOpenArchiveId(m_archive, id, stream, FILE_WRITE, nullptr);
        ASSERT_NE(w, nullptr);
        FileWrite(w, bytes.data(), u32(bytes.size()));
        HandleClose(w);
    }
    // Empty when the stream is absent.
    std::vector<u8> Read(u32 id, u32 stream) {
        if (!FileIdStreamExists(m_archive, id, stream)) return {};
        HFile f = FileOpenArchiveId(m_archive, id, stream, FILE_READ, nullptr);
        if (!f) return {};
        u32 size = 0;
        const u8* data = static_cast<const u8*>(FileReadData(f, &size));
        std::vector<u8> out(data, data + (data ? size : 0));
        if (data) FileFreeData(f, data);
        HandleClose(f);
        return out;
    }

    OsTestFolder m_dir;
    HArchive m_archive = nullptr;
};
