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

// The build's shared output of the default seed (Content.dat and peer.ini), "" when this program
// has no kit program to name it by.
inline const std::string& CkShared() {
    static const std::string folder = [] {
#if defined(QZ_CONTENT_KIT_TOOL) && defined(QZ_KIT_CACHE_DIR)
        std::string error;
        const std::string made = ContentKitShared(QZ_KIT_CACHE_DIR, QZ_CONTENT_KIT_TOOL, &error);
        if (made.empty()) std::fprintf(stderr, "the shared content kit: %s (building it here)\n", error.c_str());
        return made;
#else
        return std::string();
#endif
    }();
    return folder;
}

// The kit's files in memory with the default seed: read back from the shared output, or built.
inline const KitFiles& CkFiles() {
    static const KitFiles files = [] {
        KitFiles f;
        std::string error;
        if (!CkShared().empty() &&
            ContentKitReadArchive((CkShared() + "/" + KIT_ARCHIVE_NAME).c_str(), &f, &error))
            return f;
        EXPECT_TRUE(ContentKitBuild(KIT_DEFAULT_SEED, {}, &f, &error)) << error;
        return f;
    }();
    return files;
}

// The folder holding Content.dat and peer.ini of the default seed: the shared one, or written once
// here from CkFiles.
inline const std::string& CkOutput() {
    static const std::string folder = [] {
        if (!CkShared().empty()) return CkShared();
        const std::string dir = CkTempFolder("out");
        std::string error;
        EXPECT_TRUE(ContentKitWriteArchive((dir + "/" + KIT_ARCHIVE_NAME).c_str(), CkFiles(), &error)) << error;
        const std::vector<u8> config = ContentKitPeerConfig(CkFiles(), KIT_DEFAULT_SEED);
        std::ofstream(dir + "/" + KIT_PEER_CONFIG_NAME, std::ios::binary)
            .write(reinterpret_cast<const char*>(config.data()), std::streamsize(config.size()));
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
