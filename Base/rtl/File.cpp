/*
 * Opens archive streams, whole archives and disk files behind one kind of handle, then reads,
 * writes and deletes through it. A name is first decoded as a file id, which selects a stream of
 * the default archive; other names become full paths for the disk calls. The object behind a
 * handle records which of the three it is, and reading, sizing and writing branch on that. Blocks
 * handed out by the read functions are counted and must come back before the last handle to the
 * object closes. The default archive is one shared pointer, changed only while no property set is
 * current.
 */
#include "Base/rtl/File.h"

#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Os/OsPath.h"
#include "Os/OsStr.h"

namespace {

constexpr u32 FULL_PATH_CHARS = 261;  // 260 characters and the terminator
constexpr u32 ID_NAME_SPAN = 65280;

// Three shapes share this type: an archive has archive set and id 0, a stream has archive and a
// nonzero id, a disk file has disk alone. Code therefore tests id before archive.
class CFile final : public HandleObject {
public:
    ~CFile() override;

    ExeArchiveFile* archive = nullptr;
    ExeDiskFile* disk = nullptr;
    u32 id = 0;
    u8 stream = 0;
    u32 flags = 0;
    // Filled when the stream opens and passed on to writes and the close; while it is 0,
    // FileGetSize reports 0.
    u32 marker = 0;
    u32 outstanding = 0;
};

// The default archive holds no reference of its own: destroying its CFile clears it.
CFile* g_defaultArchive = nullptr;

CFile::~CFile() {
    ASSERT(outstanding == 0);
    if (g_defaultArchive == this) {
        ASSERT(PropGetCurrent() == nullptr);
        g_defaultArchive = nullptr;
    }
    // A stream also has archive set, so id is tested first. The stream closes before its archive
    // count is dropped, since the close still needs the archive.
    if (id) {
        ExeFileStreamClose(archive, id, stream, &marker);
        ExeFileCloseArchive(archive);  // the count this handle took on its archive
    } else if (archive) {
        ExeFileCloseArchive(archive);
    } else if (disk) {
        ExeFileClose(disk);
    }
}

CFile* Get(HandleRecord* h) {
    // Archives and files share one key, so a match proves a CFile but not its shape; callers check
    // id, archive or disk themselves.
    CFile* f = HandleGet<CFile>(h, FILE_HANDLE_KEY);
    ASSERT(f);
    return f;
}

// The archive of a handle, else the default archive; null when there is neither.
CFile* ArchiveOf(HArchive h) {
    if (!h) return g_defaultArchive;
    CFile* f = Get(h);
    // Stream handles carry an archive too; the id check keeps them from passing as archive
    // handles.
    ASSERT(f->archive && f->id == 0);
    return f;
}

void SetError(u32* error, u32 value) {
    if (error) *error = value;
}

HFile OpenStream(CFile* arc, u32 id, u32 stream, u32 flags, u32* error) {
    // A stream may only ask for the access its archive was opened with.
    ASSERT(!(flags & FILE_WRITE) || ExeFileIsWritable(arc->archive));
    auto* f = new CFile;
    f->archive = arc->archive;
    f->id = id;
    f->stream = u8(stream);
    f->flags = flags;
    if (!ExeFileStreamOpen(f->archive, id, stream, flags & (FILE_READ | FILE_WRITE), &f->marker)) {
        // No stream was opened and no archive count taken, so both fields are cleared to make the
        // destructor skip its closes. The plain delete is allowed because no handle has referenced
        // the object yet.
        f->archive = nullptr;
        f->id = 0;
        delete f;
        SetError(error, FILE_ERR_NOT_FOUND);
        return nullptr;
    }
    // The handle keeps its archive open: closing the archive's own handle first must not leave it
    // pointing at a closed archive.
    ExeFileArchiveAddRef(f->archive);
    SetError(error, 0);
    return HandleCreate(f, "HFile", FILE_HANDLE_KEY);
}

}  // namespace

// ---- Names and ids ----

bool FileIdHasName(u32 id) { return id != 0 && (id - 1) / ID_NAME_SPAN < ID_NAME_SPAN; }

// Id 65281 with stream 2 gives 65280 % 65280 + 256 = 256, then 65280 / 65280 + 256 = 257, then 258
// and the terminator. The buffer needs room for four characters, or three when the stream is 0.
void FileIdStreamToName(u32 id, u32 stream, char16_t* name) {
    ASSERT(name && stream < 256);
    ASSERT(FileIdHasName(id));
    // Ids start at 1, hence the - 1. Adding 256 keeps the characters out of 0 to 255, so none is a
    // terminator and FileNameToIdStream can recognise the name.
    name[0] = char16_t((id - 1) % ID_NAME_SPAN + 256);
    name[1] = char16_t((id - 1) / ID_NAME_SPAN + 256);
    if (stream) {
        name[2] = char16_t(stream | 0x100);
        name[3] = 0;
    } else {
        name[2] = 0;
    }
}

void FileIdToName(u32 id, char16_t* name) { FileIdStreamToName(id, 0, name); }

void FileIdStreamToNameU8(u32 id, u8 stream, char16_t* name) { FileIdStreamToName(id, stream, name); }

// Reverses FileIdStreamToName: the characters 256, 257, 258 give 1 * 65280 + 0 + 1 = 65281 and
// stream 2.
u32 FileNameToIdStream(const char16_t* name, u32* stream) {
    ASSERT(name && stream);
    *stream = 0;
    // An empty name stops at the first test, so nothing behind its terminator is read.
    if (name[0] <= 255 || name[1] <= 255) return 0;
    u32 s = 0;
    if (name[2] == 0) {
        s = 0;
    } else if (name[2] >= 256 && name[3] == 0) {
        s = name[2] & 0xFF;
    } else {
        return 0;
    }
    *stream = s;
    // The largest name, 65535 twice, gives 65280 * 65280 = 4261478400, which still fits 32 bits.
    return u32(name[1] - 256) * ID_NAME_SPAN + u32(name[0] - 256) + 1;
}

u32 FileNameToId(const char16_t* name) {
    u32 stream;
    return FileNameToIdStream(name, &stream);
}

// ---- Opening ----

HFile FileOpenArchiveId(HArchive archive, u32 id, u32 stream, u32 flags, u32* error) {
    CFile* arc = ArchiveOf(archive);
    if (!arc || id == 0) {
        SetError(error, FILE_ERR_NAME);
        return nullptr;
    }
    return OpenStream(arc, id, stream, flags, error);
}

HFile FileOpenId(u32 id, u32 flags, u32* error) { return FileOpenArchiveId(nullptr, id, 0, flags, error); }

namespace {

// The full path of a name from outside; false when it cannot be made or does not name itself
// once made (such a path is refused as a bad path rather than handed to the I/O layer).
bool FullPath(char16_t* full, const char16_t* name) {
    char16_t again[FULL_PATH_CHARS];
    return PathGetFullName(full, name, FULL_PATH_CHARS) && PathGetFullName(again, full, FULL_PATH_CHARS) &&
           StrCmp(again, full) == 0;
}

}  // namespace

HFile FileOpen(const char16_t* name, u32 flags, u32* error) {
    if (!name || !name[0]) {
        SetError(error, FILE_ERR_NAME);
        return nullptr;
    }
    u32 stream = 0;
    if (const u32 id = FileNameToIdStream(name, &stream)) return FileOpenArchiveId(nullptr, id, stream, flags, error);
    char16_t full[FULL_PATH_CHARS];
    if (!FullPath(full, name)) {
        SetError(error, FILE_ERR_PATH);
        return nullptr;
    }
    u32 err = 0;
    ExeDiskFile* disk = ExeFileOpen(full, flags & (FILE_READ | FILE_WRITE | FILE_RESIZE | FILE_READ_ONLY), &err);
    SetError(error, err);
    if (!disk) return nullptr;
    auto* f = new CFile;
    f->disk = disk;
    // The flags are kept unmasked, as FileReadData and FileWrite test them later, FILE_RESIZE
    // included.
    f->flags = flags;
    return HandleCreate(f, "HFile", FILE_HANDLE_KEY);
}

HArchive FileOpenArchive(const char16_t* path, u32 flags, u32* error, ExeFileProgressProc progress) {
    if (!path || !path[0] || FileNameToId(path) != 0) {
        SetError(error, FILE_ERR_NAME);
        return nullptr;
    }
    char16_t full[FULL_PATH_CHARS];
    if (!FullPath(full, path)) {
        SetError(error, FILE_ERR_PATH);
        return nullptr;
    }
    u32 err = 0;
    ExeArchiveFile* a = ExeFileOpenArchive(full, flags & (FILE_READ | FILE_WRITE), &err, progress);
    SetError(error, err);
    if (!a) return nullptr;
    auto* f = new CFile;
    f->archive = a;
    f->flags = flags | FILE_READ;
    return HandleCreate(f, "HArchive", FILE_HANDLE_KEY);
}

void FileSetDefaultArchive(HArchive archive) {
    ASSERT(PropGetCurrent() == nullptr);
    // ArchiveOf turns null into the present default, so null is handled here to clear it instead.
    // No reference is taken: the caller keeps the archive's handle open for as long as it should
    // stay the default.
    g_defaultArchive = archive ? ArchiveOf(archive) : nullptr;
}

// ---- Reading and writing ----

bool FileIsReady(HFile file) {
    CFile* f = Get(file);
    ASSERT(f->flags & FILE_READ);
    if (f->id) return ExeFileStreamIsReady(f->archive, f->id, f->stream);
    ASSERT(f->disk);
    return ExeFileIsReady(f->disk);
}

u32 FileGetSize(HFile file) {
    CFile* f = Get(file);
    if (f->id) return f->marker ? ExeFileStreamGetSize(f->archive, f->id, f->stream) : 0;
    ASSERT(f->disk);
    if (!ExeFileIsReady(f->disk)) return 0;
    const u64 size = ExeFileGetSize(f->disk);
    // A file of 4 GiB or more reports 0xFFFFFFFF instead of a wrapped size.
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(size);
}

const void* FileReadData(HFile file, u32* size) {
    ASSERT(size);
    CFile* f = Get(file);
    ASSERT(f->flags & FILE_READ);
    const void* data;
    if (f->id) {
        data = ExeFileStreamRead(f->archive, f->id, f->stream, size);
    } else {
        ASSERT(f->disk);
        data = ExeFileGetData(f->disk, size);
    }
    // Each call counts once whatever came back, and FileFreeData takes it off again; the
    // destructor checks for 0.
    ++f->outstanding;
    return data;
}

// Text already marked little-endian is returned as read, big-endian text is copied with its bytes
// swapped, and the rest is taken as 8-bit text and widened behind a new mark. The caller owes one
// FileFreeData in all three cases.
const void* FileReadText(HFile file, u32* size) {
    ASSERT(size);
    u32 n = 0;
    const u8* data = static_cast<const u8*>(FileReadData(file, &n));
    if (n >= 2 && LeRead16(data) == 0xFEFF) {
        *size = n;
        return data;
    }
    u8* out;
    if (n >= 2 && LeRead16(data) == 0xFFFE) {
        out = static_cast<u8*>(ExeFileAllocData(n));
        // With n = 5 the loop swaps bytes 0 with 1 and 2 with 3; the odd fifth byte is then copied
        // as it is.
        for (u32 i = 0; i + 1 < n; i += 2) {
            out[i] = data[i + 1];
            out[i + 1] = data[i];
        }
        if (n & 1) out[n - 1] = data[n - 1];
        *size = n;
    } else {
        // The mark, then the text up to the first zero byte; the block's zero tail terminates it.
        ASSERT(n <= (MEM_MAX_SIZE - 64) / 2);
        out = static_cast<u8*>(ExeFileAllocData(2 * n + 2));
        // The size counts every byte of the file even when a zero ends the text early: the rest
        // is zeros, never stale heap bytes.
        std::memset(out, 0, 2 * n + 2);
        auto* text = reinterpret_cast<char16_t*>(out);
        text[0] = 0xFEFF;
        OsStrToWide(text + 1, reinterpret_cast<const char*>(data), int(n + 1));
        *size = 2 * n + 2;
    }
    // The raw block goes back to the layer directly, not through FileFreeData: the count
    // FileReadData took now stands for the converted block.
    ExeFileStreamFree(data);
    return out;
}

void FileFreeData(HFile file, const void* buffer) {
    CFile* f = Get(file);
    ASSERT(f->flags & FILE_READ);
    ASSERT(f->outstanding != 0);
    --f->outstanding;
    ExeFileStreamFree(buffer);
}

void FileWrite(HFile file, const void* data, u32 size) {
    CFile* f = Get(file);
    ASSERT(f->flags & FILE_WRITE);
    if (f->id) {
        ExeFileStreamWrite(f->archive, f->id, f->stream, data, size, 0, &f->marker);
    } else {
        ASSERT(f->disk);
        ExeFileWriteData(f->disk, data, size, (f->flags & FILE_RESIZE) != 0);
    }
}

bool FileIsWritable(HFile file) {
    return (Get(file)->flags & FILE_WRITE) != 0;
}

// ---- Archive operations ----

bool FileIdStreamExists(HArchive archive, u32 id, u32 stream) {
    CFile* a = ArchiveOf(archive);
    ASSERT(id);
    // Names from outside (markup, server texts) are checked before any archive is open.
    if (!a) return false;
    return ExeFileExists(a->archive, id, stream);
}

// The name must be an id name: an ordinary path decodes to id 0, which fails the check in
// FileIdStreamExists.
bool FileNameExistsInArchive(HArchive archive, const char16_t* name) {
    ASSERT(name);
    u32 stream = 0;
    const u32 id = FileNameToIdStream(name, &stream);
    return FileIdStreamExists(archive, id, stream);
}

bool FileDeleteId(HArchive archive, u32 id) {
    CFile* a = ArchiveOf(archive);
    ASSERT(a && id);
    return ExeFileDelete(a->archive, id);
}

bool FileDelete(const char16_t* name, u32* error) {
    if (!name || !name[0]) {
        SetError(error, FILE_ERR_NAME);
        return false;
    }
    // The stream part of an id name is dropped; the delete goes by id alone. Unlike in
    // FileDeleteId, a missing default archive is reported and is not a failed check.
    if (const u32 id = FileNameToId(name)) {
        if (!g_defaultArchive) {
            SetError(error, FILE_ERR_NAME);
            return false;
        }
        const bool ok = ExeFileDelete(g_defaultArchive->archive, id);
        SetError(error, ok ? 0u : u32(FILE_ERR_NOT_FOUND));
        return ok;
    }
    char16_t full[FULL_PATH_CHARS];
    if (!FullPath(full, name)) {
        SetError(error, FILE_ERR_PATH);
        return false;
    }
    u32 err = 0;
    const bool ok = ExeFileDeleteDisk(full, &err);
    SetError(error, err);
    return ok;
}

bool FileGetLinkRange(HArchive archive, u32 id, u32* lowest, u32* highest) {
    ASSERT(lowest && highest);
    *lowest = 0;
    *highest = 0;
    CFile* a = ArchiveOf(archive);
    ASSERT(a && id);
    return ExeFileGetLinkRange(a->archive, id, lowest, highest);
}

void FileSetFlushMode(HArchive archive, bool writeThrough) {
    CFile* a = ArchiveOf(archive);
    ASSERT(a);
    ExeFileSetFlushMode(a->archive, writeThrough);
}

bool FileWaitCommitted(HArchive archive, u32 timeoutMs) {
    CFile* a = ArchiveOf(archive);
    ASSERT(a);
    return ExeFileWaitCommitted(a->archive, timeoutMs);
}

// For a stream this is its archive, without the id. No reference is taken, so the pointers must
// not outlive the handle.
FileExeRef FileGetExeFile(HFile file) {
    CFile* f = Get(file);
    return FileExeRef{f->archive, f->disk};
}
