// Archive images: whatever the bytes, opening (with its checks, scan and repair) never fails a check,
// reads out of bounds or allocates beyond the image; what opens passes its own checks, takes a
// change, and reopens after the commit. Besides raw images, the input may patch a valid archive
// (optionally with its CRCs made to match again), so that the index checks behind the CRCs are
// reached from an empty corpus.
#include <cstdlib>
#include <vector>

#include "Os/ExeArchive.h"
#include "Os/tests/ArchiveMemFile.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size == 0 || size > 1 << 20) return 0;
    std::vector<u8> image;
    const u8 mode = data[0] % 3;
    if (mode == 0) {
        image.assign(data + 1, data + size);
    } else {
        image = BaseImage();
        for (size_t i = 1; i + 3 <= size; i += 3)
            image[(data[i] | (data[i + 1] << 8)) % image.size()] = data[i + 2];
        if (mode == 2) FixCrcs(&image);
    }

    ArchiveMemFile ro(image);
    if (ExeArchive* a = ro.Open(false)) {
        if (!ExeArchiveSelfCheck(a)) std::abort();
        ExeArchiveClose(a);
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
