// QzArc: inspect a data archive.
//   QzArc list <archive>                         one line per stream: ids, stream, stored, unpacked
//   QzArc extract <archive> <id> <stream> <out>  writes the stream's unpacked bytes to <out>
// The archive is opened read-only; nothing in it changes.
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

int Usage() {
    std::fprintf(stderr,
                 "usage: QzArc list <archive>\n"
                 "       QzArc extract <archive> <id> <stream> <out-file>\n");
    return 2;
}

bool ToPath(char16_t* out, u32 size, const char* arg) { return PathConvFromSys(out, size, arg) && out[0]; }

bool ParseU32(const char* s, u32 limit, u32* out) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 0);
    if (!*s || *end || v > limit) return false;
    *out = u32(v);
    return true;
}

HArchive OpenArchive(const char* arg) {
    char16_t path[PATHCONV_SYS_SIZE];
    if (!ToPath(path, PATHCONV_SYS_SIZE, arg)) {
        std::fprintf(stderr, "QzArc: bad path %s\n", arg);
        return nullptr;
    }
    u32 error = 0;
    HArchive a = FileOpenArchive(path, FILE_READ | FILE_READ_ONLY, &error, nullptr);
    if (!a) std::fprintf(stderr, "QzArc: cannot open %s (error %u)\n", arg, error);
    return a;
}

// Unpacked size of a stream, or -1 when it cannot be read.
long long UnpackedSize(HArchive arc, u32 id, u32 stream) {
    u32 error = 0;
    HFile f = FileOpenArchiveId(arc, id, stream, FILE_READ, &error);
    if (!f) return -1;
    u32 size = 0;
    const void* data = FileReadData(f, &size);
    FileFreeData(f, data);
    HandleClose(f);
    return size;
}

int List(const char* archivePath) {
    HArchive arc = OpenArchive(archivePath);
    if (!arc) return 1;
    Array<ArchiveEnumRecord> records;
    ExeFileEnumerate(FileGetExeFile(arc).archive, &records);
    std::printf("%-23s %6s %12s %12s\n", "ids", "stream", "stored", "unpacked");
    for (u32 i = 0; i < records.Count(); ++i) {
        const ArchiveEnumRecord& r = records[i];
        char ids[32];
        if (r.lowId == r.highId)
            std::snprintf(ids, sizeof ids, "%u", r.lowId);
        else
            std::snprintf(ids, sizeof ids, "%u..%u", r.lowId, r.highId);
        const long long unpacked = UnpackedSize(arc, r.lowId, r.stream);
        if (unpacked < 0)
            std::printf("%-23s %6u %12u %12s\n", ids, r.stream, r.size, "?");
        else
            std::printf("%-23s %6u %12u %12lld\n", ids, r.stream, r.size, unpacked);
    }
    std::printf("%u streams\n", records.Count());
    HandleClose(arc);
    return 0;
}

int Extract(const char* archivePath, const char* idText, const char* streamText, const char* outPath) {
    u32 id = 0, stream = 0;
    if (!ParseU32(idText, 0xFFFFFFFFu, &id) || id == 0 || !ParseU32(streamText, 255, &stream)) return Usage();
    char16_t out[PATHCONV_SYS_SIZE];
    if (!ToPath(out, PATHCONV_SYS_SIZE, outPath)) {
        std::fprintf(stderr, "QzArc: bad path %s\n", outPath);
        return 1;
    }
    HArchive arc = OpenArchive(archivePath);
    if (!arc) return 1;
    u32 error = 0;
    HFile in = FileOpenArchiveId(arc, id, stream, FILE_READ, &error);
    if (!in) {
        std::fprintf(stderr, "QzArc: no stream %u of file %u\n", stream, id);
        HandleClose(arc);
        return 1;
    }
    u32 size = 0;
    const void* data = FileReadData(in, &size);
    int rc = 0;
    HFile dst = FileOpen(out, FILE_WRITE | FILE_RESIZE, &error);
    if (dst) {
        FileWrite(dst, data, size);
        HandleClose(dst);
        std::printf("%u bytes\n", size);
    } else {
        std::fprintf(stderr, "QzArc: cannot write %s (error %u)\n", outPath, error);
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
    if (argc == 3 && std::strcmp(argv[1], "list") == 0) return List(argv[2]);
    if (argc == 6 && std::strcmp(argv[1], "extract") == 0) return Extract(argv[2], argv[3], argv[4], argv[5]);
    return Usage();
}
