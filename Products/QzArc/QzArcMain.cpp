// QzArc: inspect a data archive.
//   QzArc list <archive>                         one line per stream: ids, stream, stored, unpacked
//   QzArc extract <archive> <id> <stream> <out>  writes the stream's unpacked bytes to <out>
// The archive is opened read-only; nothing in it changes. Damage (entries that the open's checks
// dropped, streams whose CRC fails) is reported on stderr and ends the tool with exit code 1.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Os/ExeFile.h"
#include "Os/ExeIo.h"
#include "Os/OsPath.h"
#include "Os/Platform/File/PathConv.h"

namespace {

// On stdout when asked for (exit 0), on stderr after a wrong call (exit 2).
int Usage(bool asked) {
    std::fprintf(asked ? stdout : stderr,
                 "usage: QzArc list <archive>\n"
                 "       QzArc extract <archive> <id> <stream> <out-file>\n");
    return asked ? 0 : 2;
}

// The file layer's error numbers in words.
const char* ErrorText(u32 error) {
    switch (error) {
        case EXE_FILE_ERR_NAME:
            return "no file name";
        case EXE_FILE_ERR_NOT_FOUND:
            return "not found";
        case EXE_FILE_ERR_PATH:
            return "bad path or system error";
        case EXE_FILE_ERR_ACCESS:
            return "access denied";
        case EXE_FILE_ERR_SHARING:
            return "in use";
        case EXE_FILE_ERR_ARCHIVE:
            return "not a usable archive";
        default:
            return "unknown error";
    }
}

bool ToPath(char16_t* out, u32 size, const char* arg) { return PathConvFromSys(out, size, arg) && out[0]; }

bool ParseU32(const char* s, u32 limit, u32* out) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 0);
    if (!*s || *s == '-' || *end || v > limit) return false;
    *out = u32(v);
    return true;
}

HArchive OpenArchive(const char* arg) {
    char16_t path[PATHCONV_SYS_SIZE];
    if (!ToPath(path, PATHCONV_SYS_SIZE, arg)) {
        std::fprintf(stderr, "QzArc: bad path %s\n", arg);
        return nullptr;
    }
    // The file layer reads a folder as a missing file: say what it is.
    struct stat st;
    if (stat(arg, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "QzArc: cannot open %s: is a folder\n", arg);
        return nullptr;
    }
    u32 error = 0;
    HArchive a = FileOpenArchive(path, FILE_READ | FILE_READ_ONLY, &error, nullptr);
    if (!a) std::fprintf(stderr, "QzArc: cannot open %s: %s (error %u)\n", arg, ErrorText(error), error);
    return a;
}

// Says what the open's checks dropped; true when the archive is damaged.
bool ReportDropped(HArchive arc, const char* archivePath) {
    const u32 dropped = ExeFileGetDroppedCount(FileGetExeFile(arc).archive);
    if (dropped)
        std::fprintf(stderr, "QzArc: %s is damaged: the check dropped %u entr%s\n", archivePath, dropped,
                     dropped == 1 ? "y" : "ies");
    return dropped != 0;
}

// Unpacked size of a stream, or -1 when its stored bytes fail their CRC.
long long UnpackedSize(ExeArchiveFile* archive, u32 id, u32 stream, u32 storedSize) {
    u32 marker = 0;
    if (!ExeFileStreamOpen(archive, id, stream, EXE_STREAM_READ, &marker)) return -1;
    u32 raw = 0, trailer = 0;
    const void* stored = ExeFileStreamReadRaw(archive, id, stream, &raw, &trailer);
    ExeFileStreamFree(stored);
    long long result = -1;
    if (raw != 0 || storedSize == 0) {
        u32 size = 0;
        const void* data = ExeFileStreamRead(archive, id, stream, &size);
        ExeFileStreamFree(data);
        result = size;
    }
    ExeFileStreamClose(archive, id, stream, &marker);
    return result;
}

int List(const char* archivePath) {
    HArchive arc = OpenArchive(archivePath);
    if (!arc) return 1;
    const bool dropped = ReportDropped(arc, archivePath);
    ExeArchiveFile* archive = FileGetExeFile(arc).archive;
    Array<ArchiveEnumRecord> records;
    ExeFileEnumerate(archive, &records);
    std::printf("%-23s %6s %12s %12s\n", "ids", "stream", "stored", "unpacked");
    u32 bad = 0;
    for (u32 i = 0; i < records.Count(); ++i) {
        const ArchiveEnumRecord& r = records[i];
        char ids[32];
        if (r.lowId == r.highId)
            std::snprintf(ids, sizeof ids, "%u", r.lowId);
        else
            std::snprintf(ids, sizeof ids, "%u..%u", r.lowId, r.highId);
        const long long unpacked = UnpackedSize(archive, r.lowId, r.stream, r.size);
        if (unpacked < 0) {
            ++bad;
            std::printf("%-23s %6u %12u %12s\n", ids, r.stream, r.size, "?");
            std::fprintf(stderr, "QzArc: stream %u of file %u is damaged (CRC mismatch)\n", r.stream, r.lowId);
        } else {
            std::printf("%-23s %6u %12u %12lld\n", ids, r.stream, r.size, unpacked);
        }
    }
    std::printf("%u streams\n", records.Count());
    if (bad) std::fprintf(stderr, "QzArc: %u damaged stream%s\n", bad, bad == 1 ? "" : "s");
    HandleClose(arc);
    return dropped || bad ? 1 : 0;
}

int Extract(const char* archivePath, const char* idText, const char* streamText, const char* outPath) {
    u32 id = 0, stream = 0;
    if (!ParseU32(idText, 0xFFFFFFFFu, &id) || id == 0) {
        std::fprintf(stderr, "QzArc: bad file id %s (a number from 1 to 4294967295)\n", idText);
        return 2;
    }
    if (!ParseU32(streamText, 255, &stream)) {
        std::fprintf(stderr, "QzArc: bad stream %s (a number from 0 to 255)\n", streamText);
        return 2;
    }
    char16_t out[PATHCONV_SYS_SIZE];
    if (!ToPath(out, PATHCONV_SYS_SIZE, outPath)) {
        std::fprintf(stderr, "QzArc: bad path %s\n", outPath);
        return 2;  // an argument error, as a bad id or stream is
    }
    HArchive arc = OpenArchive(archivePath);
    if (!arc) return 1;
    const bool dropped = ReportDropped(arc, archivePath);
    ExeArchiveFile* archive = FileGetExeFile(arc).archive;
    u32 storedSize = 0;
    if (!ExeFileExists(archive, id, stream)) {
        std::fprintf(stderr, "QzArc: no stream %u of file %u\n", stream, id);
        HandleClose(arc);
        return 1;
    }
    Array<ArchiveEnumRecord> records;
    ExeFileEnumerate(archive, &records);
    for (const ArchiveEnumRecord& r : records)
        if (r.lowId <= id && id <= r.highId && r.stream == stream) storedSize = r.size;
    if (UnpackedSize(archive, id, stream, storedSize) < 0) {
        std::fprintf(stderr, "QzArc: stream %u of file %u is damaged (CRC mismatch); nothing written\n", stream, id);
        HandleClose(arc);
        return 1;
    }
    u32 error = 0;
    HFile in = FileOpenArchiveId(arc, id, stream, FILE_READ, &error);
    if (!in) {
        std::fprintf(stderr, "QzArc: cannot read stream %u of file %u: %s (error %u)\n", stream, id,
                     ErrorText(error), error);
        HandleClose(arc);
        return 1;
    }
    u32 size = 0;
    const void* data = FileReadData(in, &size);
    int rc = dropped ? 1 : 0;
    HFile dst = FileOpen(out, FILE_WRITE | FILE_RESIZE, &error);
    if (dst) {
        FileWrite(dst, data, size);
        HandleClose(dst);
        std::printf("%u bytes\n", size);
    } else {
        std::fprintf(stderr, "QzArc: cannot write %s: %s (error %u)\n", outPath, ErrorText(error), error);
        rc = 1;
    }
    FileFreeData(in, data);
    HandleClose(in);
    HandleClose(arc);
    // Queued writes of the output keep it open a moment after its handle.
    while (ExeFileGetOpenCount() != 0) ExeIoSleep(1);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))
        return Usage(true);
    if (argc == 3 && std::strcmp(argv[1], "list") == 0) return List(argv[2]);
    if (argc == 6 && std::strcmp(argv[1], "extract") == 0) return Extract(argv[2], argv[3], argv[4], argv[5]);
    return Usage(false);
}
