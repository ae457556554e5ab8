// A test's own archive in its folder, made the program's default one (the default archive is the
// program's, not the views' task's), with files written into it by id.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Os/tests/OsTestDir.h"

struct AvTestArchive {
    HArchive archive = nullptr;

    ~AvTestArchive() { Close(); }
    bool Open(const std::string& folder) {
        archive = FileOpenArchive(OsTestProgPath(folder + "/data.arc").c_str(), FILE_READ | FILE_WRITE,
                                  nullptr, nullptr);
        if (archive) SetDefault(archive);
        return archive != nullptr;
    }
    void Close() {
        if (!archive) return;
        SetDefault(nullptr);
        HandleClose(archive);
        archive = nullptr;
    }
    bool Write(u32 id, const void* bytes, u32 size) {
        HFile w = FileOpenArchiveId(archive, id, 0, FILE_WRITE, nullptr);
        if (!w) return false;
        FileWrite(w, bytes, size);
        HandleClose(w);
        return true;
    }
    bool Write(u32 id, const std::vector<u8>& bytes) { return Write(id, bytes.data(), u32(bytes.size())); }
    bool Has(u32 id) const { return FileIdStreamExists(archive, id, 0); }

private:
    static void SetDefault(HArchive a) {
        CPropScope outside(nullptr);
        FileSetDefaultArchive(a);
    }
};
