// Archive images: whatever the bytes, opening (with its checks, scan and repair) never fails a check,
// reads out of bounds or allocates beyond the image; what opens passes its own checks, takes a
// change, and reopens after the commit. Besides raw images, the input may patch a valid archive
// (optionally with its CRCs made to match again), so that the index checks behind the CRCs are
// reached from an empty corpus, or an archive written by the file layer with packed streams.
// What opens read-only is also read through the file layer from a real file: every stream's
// stored bytes, trailer and unpacked contents (a few hundred inputs a second: real file I/O).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Os/ExeFile.h"
#include "Os/ExeIo.h"
#include "Os/FileBackend.h"
#include "Os/Platform/File/PathConv.h"

#include "Os/ExeArchive.h"
#include "Os/tests/ArchiveMemFile.h"
#include "fuzz/FuzzUtil.h"

namespace {

const std::vector<u8>& BaseImage() {
    static const std::vector<u8> image = [] {
        ArchiveMemFile mem;
        ExeArchive* a = mem.Open(true);
        const u8 bytes[700] = {1, 2, 3};
        ExeArchiveWriteStream(a, 1, 0, bytes, 700, 0);
        ExeArchiveWriteStream(a, 1, 1, bytes, 40, 8);
        ExeArchiveWriteStream(a, 1, 2, bytes, 0, 0);
        ExeArchiveWriteStream(a, 2, 0, bytes, 300, 0);
        ExeArchiveWriteStream(a, 3, 5, bytes, 600, 0);
        ExeArchiveLink(a, 4, 3);
        ExeArchiveLink(a, 0x80000001u, 1);
        mem.Pump(a);
        ExeArchiveClose(a);
        return mem.Image();
    }();
    return image;
}

// Makes the header, MFT and directory CRCs match the patched bytes again, where the index lies
// inside the image.
void FixCrcs(std::vector<u8>* img) {
    LeWrite32(img->data() + 12, CrcCompute(0, img->data(), 12));
    ArchiveImageIndex idx;
    if (!ArchiveImageRead(*img, &idx) || idx.entries.size() < 16) return;
    const ArchiveMftEntry& d = idx.entries[2];
    const ArchiveMftEntry& m = idx.entries[3];
    if (d.offset > img->size() || idx.dir.size() * 8 > img->size() - d.offset) return;
    if (m.offset > img->size() || idx.entries.size() * 24 > img->size() - m.offset) return;
    ArchiveImageWrite(img, idx, true);
}

const std::string& Folder() {
    static const std::string dir = [] {
        W9xFileRegister();
        return FuzzScratchFolder("fuzz_archive_");
    }();
    return dir;
}

std::u16string WidePath(const std::string& path) {
    char16_t wide[PATHCONV_SYS_SIZE];
    if (!PathConvFromSys(wide, PATHCONV_SYS_SIZE, path.c_str())) std::abort();
    return wide;
}

void WaitClosed() {
    for (int i = 0; i < 10000 && ExeFileGetOpenCount() != 0; ++i) ExeIoSleep(1);
}

// An archive as the file layer writes it: packed and stored streams with their trailers.
const std::vector<u8>& FileLayerImage() {
    static const std::vector<u8> image = [] {
        const std::string path = Folder() + "/base.dat";
        u32 error = 0;
        ExeArchiveFile* a = ExeFileOpenArchive(WidePath(path).c_str(), EXE_FILE_WRITE, &error, nullptr);
        if (!a) std::abort();
        std::vector<u8> text(5000);
        for (size_t i = 0; i < text.size(); ++i) text[i] = u8("packed text, "[i % 13]);
        const u32 sizes[] = {5000, 300, 1, 0};
        for (u32 k = 0; k < 4; ++k) {
            u32 marker = 0;
            ExeFileStreamWrite(a, 10 + k, k, text.data(), sizes[k], k == 1 ? u32(EXE_STREAM_STORE_RAW) : 0u, &marker);
            ExeFileStreamClose(a, 10 + k, k, &marker);
        }
        ExeFileCloseArchive(a);
        WaitClosed();
        std::vector<u8> bytes;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(f)) != EOF) bytes.push_back(u8(c));
            std::fclose(f);
        }
        return bytes;
    }();
    return image;
}

// Opens the image from a real file read-only and reads every stream through the file layer.
void ReadThroughFileLayer(const std::vector<u8>& image) {
    const std::string path = Folder() + "/input.dat";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    u32 error = 0;
    ExeArchiveFile* a = ExeFileOpenArchive(WidePath(path).c_str(), EXE_FILE_READ_ONLY, &error, nullptr);
    if (!a) return;
    Array<ArchiveEnumRecord> records;
    ExeFileEnumerate(a, &records);
    for (const ArchiveEnumRecord& r : records) {
        u32 marker = 0;
        if (!ExeFileStreamOpen(a, r.lowId, r.stream, EXE_STREAM_READ, &marker)) continue;
        u32 raw = 0, trailer = 0;
        const u8* stored = static_cast<const u8*>(ExeFileStreamReadRaw(a, r.lowId, r.stream, &raw, &trailer));
        if (stored && trailer <= raw) {
            bool hasSize = false;
            u32 unpacked = 0;
            ExeFileParseTrailer(stored + raw - trailer, trailer, &hasSize, &unpacked);
        }
        ExeFileStreamFree(stored);
        u32 size = 0;
        ExeFileStreamFree(ExeFileStreamRead(a, r.lowId, r.stream, &size));
        ExeFileStreamClose(a, r.lowId, r.stream, &marker);
    }
    ExeFileCloseArchive(a);
    WaitClosed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size == 0 || size > 1 << 20) return 0;
    std::vector<u8> image;
    const u8 mode = data[0] % 4;
    if (mode == 0) {
        image.assign(data + 1, data + size);
    } else {
        image = mode == 3 ? FileLayerImage() : BaseImage();
        for (size_t i = 1; i + 3 <= size; i += 3)
            image[(data[i] | (data[i + 1] << 8)) % image.size()] = data[i + 2];
        if (mode >= 2) FixCrcs(&image);
    }

    ArchiveMemFile ro(image);
    if (ExeArchive* a = ro.Open(false)) {
        if (!ExeArchiveSelfCheck(a)) std::abort();
        ArchiveTestForEachStream(a, [](u32, u8, const std::vector<u8>&, bool) {});
        ExeArchiveClose(a);
        ReadThroughFileLayer(image);
    }

    ArchiveMemFile rw(image);
    ExeArchive* a = rw.Open(true);
    if (!a || !ExeArchiveSelfCheck(a)) std::abort();
    const u8 payload[3] = {1, 2, 3};
    ExeArchiveWriteStream(a, 0x1234, 7, payload, sizeof payload, 0);
    Array<u32> ids;
    ExeArchiveGetFileIds(a, &ids);
    if (ids.Count() > 1) ExeArchiveDelete(a, ids[0] == 0x1234 ? ids[1] : ids[0]);
    rw.Pump(a);
    ExeArchiveClose(a);

    ArchiveMemFile again(rw.Image());
    ExeArchive* b = again.Open(false);
    if (!b || !ExeArchiveSelfCheck(b) || ExeArchiveFindStream(b, 0x1234, 7) == 0) std::abort();
    ExeArchiveClose(b);
    return 0;
}
