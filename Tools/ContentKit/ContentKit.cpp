/*
 * Builds a set of content files from a seed and stores it as an archive, with a peer configuration
 * file beside it. The parts fill one map from file number to bytes, and data ids are then counted
 * off in the map's order. Writing stores the bytes under a data id first, links the file number to
 * it, and ends with a dependency table made from the same ids. A separate, shorter path writes a
 * client archive that holds just a port setting.
 */
#include "Tools/ContentKit/ContentKit.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Base/rtl/Array.h"
#include "Os/ExeFile.h"
#include "Os/ExeIo.h"
#include "Os/Platform/File/PathConv.h"
#include "Tools/ContentKit/KitParts.h"

namespace {

// Always returns false, so that callers can set the reason and give up in one expression. The
// reason is dropped when error is null.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

bool Write(ExeArchiveFile* archive, u32 id, const std::vector<u8>& bytes) {
    u32 marker = 0;
    ExeFileStreamWrite(archive, id, 0, bytes.data(), u32(bytes.size()), 0, &marker);
    ExeFileStreamClose(archive, id, 0, &marker);
    return true;
}

// A fresh archive at `path`; null with a reason.
ExeArchiveFile* Create(const char* path, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Checked first because remove would delete an empty folder. Removing a missing file is no
    // error, so the check of ec below fails only on a real obstacle.
    if (fs::is_directory(path, ec)) return Fail(error, std::string(path) + " is a folder"), nullptr;
    fs::remove(path, ec);
    if (ec) return Fail(error, std::string("cannot replace ") + path + ": " + ec.message()), nullptr;
    char16_t name[PATHCONV_SYS_SIZE];
    if (!PathConvFromSys(name, PATHCONV_SYS_SIZE, path) || !name[0])
        return Fail(error, std::string("bad path ") + path), nullptr;
    u32 err = 0;
    ExeArchiveFile* archive = ExeFileOpenArchive(name, EXE_FILE_WRITE, &err, nullptr);
    if (!archive) Fail(error, std::string("cannot create the archive ") + path + " (error " + std::to_string(err) + ")");
    return archive;
}

// Callers must not use the archive afterwards. The open count is not asked for this archive alone,
// so the wait ends only when the count as a whole is zero.
void Finish(ExeArchiveFile* archive) {
    ExeFileWaitCommitted(archive, 60000);
    ExeFileCloseArchive(archive);
    // Queued writes keep the file open a moment after its handle.
    while (ExeFileGetOpenCount() != 0) ExeIoSleep(1);
}

}  // namespace

bool ContentKitBuild(uint32_t seed, const std::vector<uint32_t>& omit, KitFiles* files, std::string* error) {
    files->clear();
    KitContext kit;
    kit.seed = seed;
    kit.files = files;
    kit.error = error;
    // Later writers do not replace what earlier ones made: fillers come last.
    for (bool (*part)(KitContext&) : {KitAddStrings, KitAddForms, KitAddArt, KitAddFonts, KitAddModels,
                                      KitAddSounds, KitAddProfiles, KitAddWorld, KitAddFillers})
        if (!part(kit)) return false;
    // Omitting comes last, so that the fillers cannot put an omitted id back. An id that is not in
    // the set is ignored.
    for (u32 id : omit) files->erase(id);
    return true;
}

std::map<u32, u32> ContentKitDataIds(const KitFiles& files) {
    // Ids run without gaps: files 5, 9 and 20, in that order, get base, base + 1 and base + 2, and
    // the dependency table then takes base + 3. Omitting a file shifts the ids of those after it.
    std::map<u32, u32> ids;
    u32 next = KIT_DATA_BASE;
    for (const auto& [name, bytes] : files) ids[name] = next++;
    return ids;
}

u32 ContentKitDepTableDataId(const std::map<u32, u32>& dataIds) {
    return KIT_DATA_BASE + u32(dataIds.size());
}

std::vector<u8> ContentKitDepTable(const std::map<u32, u32>& dataIds) {
    KitBytes table;
    KitPut32(&table, 0);
    for (const auto& [name, data] : dataIds) {
        if (name == KIT_DEP_TABLE_NAME) continue;
        KitPut32(&table, data);
        KitPut32(&table, name);
        KitPut32(&table, 0);  // no dependencies
    }
    return table;
}

bool ContentKitWriteArchive(const char* path, const KitFiles& files, std::string* error) {
    ExeArchiveFile* archive = Create(path, error);
    if (!archive) return false;
    ExeFileSetFlushMode(archive, false);
    const std::map<u32, u32> dataIds = ContentKitDataIds(files);
    for (const auto& [name, bytes] : files) {
        const u32 data = dataIds.at(name);
        Write(archive, data, bytes);
        if (!ExeFileLink(archive, name, data)) {
            Finish(archive);
            return Fail(error, "cannot link file " + std::to_string(name) + " in " + path);
        }
    }
    const u32 tableData = ContentKitDepTableDataId(dataIds);
    Write(archive, tableData, ContentKitDepTable(dataIds));
    const bool linked = ExeFileLink(archive, KIT_DEP_TABLE_NAME, tableData);
    ExeFileSetFlushMode(archive, true);
    Finish(archive);
    return linked || Fail(error, std::string("cannot link the dependency table in ") + path);
}

bool ContentKitWrite(const char* outFolder, uint32_t seed, const std::vector<uint32_t>& omit, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(outFolder, ec);
    if (!fs::is_directory(outFolder, ec)) return Fail(error, std::string("cannot make the folder ") + outFolder);
    KitFiles files;
    if (!ContentKitBuild(seed, omit, &files, error)) return false;
    const std::string folder = outFolder;
    if (!ContentKitWriteArchive((folder + "/" + KIT_ARCHIVE_NAME).c_str(), files, error)) return false;
    const std::vector<u8> config = ContentKitPeerConfig(files, seed);
    const std::string configPath = folder + "/" + KIT_PEER_CONFIG_NAME;
    FILE* f = std::fopen(configPath.c_str(), "wb");
    if (!f) return Fail(error, "cannot write " + configPath);
    const bool written = std::fwrite(config.data(), 1, config.size(), f) == config.size();
    // fclose stands first so that the file is closed even after a short write; it can also fail
    // itself while flushing buffered bytes.
    return (std::fclose(f) == 0 && written) || Fail(error, "cannot write " + configPath);
}

bool ContentKitWriteClientArchive(const char* path, uint32_t port, std::string* error) {
    // Checked before Create, which removes the file at path, so a bad port leaves an existing
    // archive in place.
    if (port < 1 || port > 65535) return Fail(error, "port " + std::to_string(port) + " is not 1 to 65535");
    ExeArchiveFile* archive = Create(path, error);
    if (!archive) return false;
    // The form the file client itself writes when it saves a port.
    KitProfileText text;
    text.Section("File");
    text.Key("ClientPort", port);
    Write(archive, KIT_CLIENT_PROFILE_ID, text.Bytes());
    Finish(archive);
    return true;
}
