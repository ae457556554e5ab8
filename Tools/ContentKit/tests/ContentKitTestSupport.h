// The kit's output, made once per test program into a temporary folder and read back by the
// client's own readers.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Os/ExeFile.h"
#include "Os/ExeIo.h"
#include "Os/tests/OsTestDir.h"
#include "Tools/ContentKit/ContentKit.h"

// Temporary folders, removed when the program ends.
inline std::vector<std::string>* CkFolders() {
    static std::vector<std::string>* folders = [] {
        auto* list = new std::vector<std::string>;
        std::atexit([] {
            std::error_code ec;
            for (const std::string& f : *CkFolders()) std::filesystem::remove_all(f, ec);
        });
        return list;
    }();
    return folders;
}
inline std::string CkTempFolder(const char* tag) {
    std::string t = (std::filesystem::temp_directory_path() / (std::string("qz-kit-") + tag + "-XXXXXX")).string();
    if (!mkdtemp(t.data())) return "";
    CkFolders()->push_back(t);
    return t;
}

// The kit's files in memory, built once with the default seed.
inline const KitFiles& CkFiles() {
    static const KitFiles files = [] {
        KitFiles f;
        std::string error;
        EXPECT_TRUE(ContentKitBuild(KIT_DEFAULT_SEED, {}, &f, &error)) << error;
        return f;
    }();
    return files;
}

// The folder holding Content.dat and peer.ini, written once from CkFiles.
inline const std::string& CkOutput() {
    static const std::string folder = [] {
        const std::string dir = CkTempFolder("out");
        std::string error;
        EXPECT_TRUE(ContentKitWriteArchive((dir + "/" + KIT_ARCHIVE_NAME).c_str(), CkFiles(), &error)) << error;
        return dir;
    }();
    return folder;
}

inline std::vector<u8> CkReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The served archive opened read-only and made the default one while the scope lives.
class CkArchiveScope {
public:
    // Writable: the client's loaders store what they expand (a copy of the served set is opened).
    explicit CkArchiveScope(const std::string& path, bool writable = false) {
        u32 error = 0;
        std::string open = path;
        if (writable) {
            open = CkTempFolder("copy") + "/copy.dat";
            std::filesystem::copy_file(path, open);
        }
        archive = FileOpenArchive(OsTestProgPath(open).c_str(), writable ? FILE_READ | FILE_WRITE : FILE_READ | FILE_READ_ONLY,
                                  &error, nullptr);
        CPropScope outside(nullptr);
        if (archive) FileSetDefaultArchive(archive);
    }
    ~CkArchiveScope() {
        if (!archive) return;
        {
            CPropScope outside(nullptr);
            FileSetDefaultArchive(nullptr);
        }
        HandleClose(archive);
    }
    // Stream 0 of the id (a name id reads its data id's content), empty when absent.
    std::vector<u8> Read(u32 id) const {
        HFile f = FileOpenArchiveId(archive, id, 0, FILE_READ, nullptr);
        if (!f) return {};
        u32 size = 0;
        const void* data = FileReadData(f, &size);
        std::vector<u8> out(static_cast<const u8*>(data), static_cast<const u8*>(data) + size);
        FileFreeData(f, data);
        HandleClose(f);
        return out;
    }
    HArchive archive = nullptr;
};
