// The world a model benchmark runs in: a private data folder whose archive is the default one, and
// a recording device that keeps nothing.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlFile.h"
#include "Os/Platform/PlatConfig.h"

struct BenchModelWorld {
    std::string dir;
    HArchive archive = nullptr;
    HandleRecord* device = nullptr;

    // folderTemplate ends in "XXXXXX", as mkdtemp wants.
    explicit BenchModelWorld(std::string folderTemplate) {
        dir = mkdtemp(folderTemplate.data());
        setenv("QZ_HOME", dir.c_str(), 1);
        PlatConfigReload();
        GrRecordInstall();
        GrRecordSetKeep(false);
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        std::u16string path;
        for (char c : dir + "/data.arc") path.push_back(c == '/' ? u'\\' : char16_t(c));
        archive = FileOpenArchive(path.c_str(), FILE_READ | FILE_WRITE, nullptr, nullptr);
        FileSetDefaultArchive(archive);
    }
    ~BenchModelWorld() {
        FileSetDefaultArchive(nullptr);
        HandleClose(archive);
        HandleClose(device);
        std::filesystem::remove_all(dir);
    }
    BenchModelWorld(const BenchModelWorld&) = delete;
    BenchModelWorld& operator=(const BenchModelWorld&) = delete;

    // The same bloated model file under ids first .. first + count - 1.
    void WriteModels(const std::vector<u8>& file, u32 first, u32 count) const {
        for (u32 f = 0; f < count; ++f) {
            HFile w = FileOpenArchiveId(archive, first + f, MDL_STREAM_BLOATED_MODEL, FILE_WRITE, nullptr);
            FileWrite(w, file.data(), u32(file.size()));
            HandleClose(w);
        }
    }
};
