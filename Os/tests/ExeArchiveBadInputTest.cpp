// Damaged archive indexes: each one is repaired or refused, never a failed check or a crash.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Os/ExeArchive.h"
#include "Os/tests/ArchiveMemFile.h"

namespace {

// Id 1: streams 0, 1, 2 in entries 16 -> 18 -> 17; id 2: entry 19; ids 3 and 4: entry 20.
std::vector<u8> Base() {
    ArchiveMemFile mem;
    ExeArchive* a = mem.Open(true);
    // The stream sizes all differ, and so do the last arguments for the contents, so streams mixed
    // up by a repair do not look alike.
    ArchiveTestWrite(a, 1, 0, ArchiveTestBytes(900, 1));
    ArchiveTestWrite(a, 1, 1, ArchiveTestBytes(800, 2));
    ArchiveTestWrite(a, 1, 2, ArchiveTestBytes(700, 3));
    ArchiveTestWrite(a, 2, 0, ArchiveTestBytes(600, 4));
    ArchiveTestWrite(a, 3, 0, ArchiveTestBytes(500, 5));
    // The link lets id 4 share the entry of id 3, so five written streams give four files.
    ExeArchiveLink(a, 4, 3);
    mem.Pump(a);
    ExeArchiveClose(a);
    // The image is taken after the close, so it includes what closing wrote.
    return mem.Image();
}

// Every stream present reads back with its CRC.
bool StreamsIntact(ExeArchive* a, ArchiveMemFile*) {
    // Starts true and is cleared by any stream whose CRC does not match. Streams that a repair
    // dropped are not visited, so losing them is accepted, and an archive without streams counts
    // as intact.
    bool intact = true;
    ArchiveTestForEachStream(a, [&](u32, u8, const std::vector<u8>&, bool crcMatches) { intact &= crcMatches; });
    return intact;
}

// damage gets the decoded index and the raw image. With rewriteIndex false, just its changes to
// the image count; with true, the index is written back with fitting CRCs, so the checks of the
// structure have to catch the fault.
struct Case {
    const char* name;
    std::function<void(ArchiveImageIndex*, std::vector<u8>*)> damage;
    bool rewriteIndex;  // re-encode the index (CRCs made to match) after the damage
    bool keepsAll;      // the repair finds the untouched index again
};

TEST(ExeArchiveBadInput, DamagedIndexIsRepairedOrRefused) {
    const std::vector<u8> base = Base();
    // Some values aim at overflow. An offset of ~0 - 8 plus a 24-byte entry wraps to 15, and
    // 0x0AAAAAAA entries of 24 bytes make 0xFFFFFFF0 bytes, the largest table size that still fits
    // 32 bits. The first three cases damage just the header fields at bytes 16 and 24, so the
    // table itself survives and all files must come back.
    const std::vector<Case> cases = {
        {"mft size not a multiple of 24",
         [](ArchiveImageIndex*, std::vector<u8>* i) { LeWrite32(&(*i)[24], LeRead32(&(*i)[24]) + 1); }, false,
         true},
        {"mft size of billions",
         [](ArchiveImageIndex*, std::vector<u8>* i) { LeWrite32(&(*i)[24], 0xFFFFFFF0u); }, false, true},
        {"mft offset past the file",
         [](ArchiveImageIndex*, std::vector<u8>* i) { LeWrite64(&(*i)[16], ~0ull - 8); }, false, true},
        {"mft crc", [](ArchiveImageIndex* x, std::vector<u8>* i) { (*i)[x->mftOffset + 17 * 24 + 3] ^= 1; },
         false, false},
        {"directory crc", [](ArchiveImageIndex* x, std::vector<u8>* i) { (*i)[x->entries[2].offset] ^= 1; },
         false, false},
        {"count of billions", [](ArchiveImageIndex* x, std::vector<u8>*) { x->count = 0x0AAAAAAAu; }, true,
         false},
        {"stream past the file",
         [](ArchiveImageIndex* x, std::vector<u8>*) { x->entries[16].offset = 1ull << 40; }, true, false},
        {"stream size past the file",
         [](ArchiveImageIndex* x, std::vector<u8>*) { x->entries[17].size = ~0u; }, true, false},
        {"stream off the block grid",
         [](ArchiveImageIndex* x, std::vector<u8>*) { x->entries[16].offset += 1; }, true, false},
        {"overlapping runs",
         [](ArchiveImageIndex* x, std::vector<u8>*) { x->entries[17].offset = x->entries[16].offset; }, true,
         false},
        {"reserved entry over the header",
         [](ArchiveImageIndex* x, std::vector<u8>*) { x->entries[5] = {0, 32, 0, 3, 0, 0, 0}; }, true, false},
        {"next past the table", [](ArchiveImageIndex* x, std::vector<u8>*) { x->entries[16].next = 1000; },
         true, false},
        {"next into a system entry", [](ArchiveImageIndex* x, std::vector<u8>*) { x->entries[16].next = 2; },
         true, false},
        {"next into another head", [](ArchiveImageIndex* x, std::vector<u8>*) { x->entries[17].next = 19; },
         true, false},
        {"two chains share an entry",
         [](ArchiveImageIndex* x, std::vector<u8>*) { x->entries[19].next = 17; }, true, false},
        {"loop between two streams", [](ArchiveImageIndex* x, std::vector<u8>*) { x->entries[17].next = 18; },
         true, false},
        {"entry linked to itself", [](ArchiveImageIndex* x, std::vector<u8>*) { x->entries[18].next = 18; },
         true, false},
        {"stream number twice in a chain",
         [](ArchiveImageIndex* x, std::vector<u8>*) { x->entries[17].stream = x->entries[18].stream; }, true,
         false},
        {"trailer above the stored size",
         [](ArchiveImageIndex* x, std::vector<u8>*) { x->entries[18].trailerLength = 701; }, true, false},
        {"header entry moved", [](ArchiveImageIndex* x, std::vector<u8>*) { x->entries[1].offset = 512; },
         true, false},
        {"empty stream with a trailer",
         [](ArchiveImageIndex* x, std::vector<u8>*) {
             // Offset 0 and size 0 describe an empty stream, so even a trailer of one byte is
             // longer than what is stored.
             x->entries[18].offset = 0;
             x->entries[18].size = 0;
             x->entries[18].trailerLength = 1;
         },
         true, false},
        {"directory entry with a trailer",
         [](ArchiveImageIndex* x, std::vector<u8>*) { x->entries[2].trailerLength = 1; }, true, false},
        {"mft entry not its own", [](ArchiveImageIndex* x, std::vector<u8>*) { x->entries[3].size += 24; },
         true, false},
        {"duplicate ids in the directory",
         [](ArchiveImageIndex* x, std::vector<u8>*) { x->dir[1].first = x->dir[0].first; }, true, false},
        {"directory index past the table",
         [](ArchiveImageIndex* x, std::vector<u8>*) { x->dir[0].second = 0xFFFFFFFFu; }, true, false},
        {"directory index of a reserved entry",
         [](ArchiveImageIndex* x, std::vector<u8>*) { x->dir[0].second = 3; }, true, false},
        {"head not in use", [](ArchiveImageIndex* x, std::vector<u8>*) { x->entries[19].flags = 2; }, true,
         false},
        {"head demoted to a stray stream",
         [](ArchiveImageIndex* x, std::vector<u8>*) { x->entries[19].flags = 1; }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> img = base;
        ArchiveImageIndex idx;
        // The index is decoded anew from the clean copy for every case, so damage does not add up.
        ASSERT_TRUE(ArchiveImageRead(img, &idx));
        c.damage(&idx, &img);
        if (c.rewriteIndex) ArchiveImageWrite(&img, idx, true);

        // A read-only open may repair or refuse. If it opens, the archive must be consistent, and
        // a case with keepsAll must open with all four files.
        ArchiveMemFile ro(img);
        ExeArchive* a = ro.Open(false);
        if (a) {
            EXPECT_TRUE(ExeArchiveSelfCheck(a));
            EXPECT_TRUE(StreamsIntact(a, &ro));
            if (c.keepsAll) {
                EXPECT_EQ(ExeArchiveGetFileCount(a), 4u);
            }
            ExeArchiveClose(a);
        } else {
            EXPECT_FALSE(c.keepsAll);
        }
        // Holds after a repair as well: the read-only open may mend the index in memory but must
        // leave the file's bytes alone.
        EXPECT_EQ(ro.Image(), img);

        // Starts again from the damaged image, not from the result above. Opened for writing, the
        // archive must come back in every case, even where the read-only open refused.
        ArchiveMemFile rw(img);
        ExeArchive* b = rw.Open(true);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(ExeArchiveSelfCheck(b));
        EXPECT_TRUE(StreamsIntact(b, &rw));
        // A new file shows that the repaired archive still takes writes. Its id 99 is not used in
        // the base image, so finding it later proves that this write arrived.
        ArchiveTestWrite(b, 99, 0, ArchiveTestBytes(100, 99));
        rw.Pump(b);
        ExeArchiveClose(b);
        // Opens the written bytes as a new file, so the check depends on what was stored and not
        // on the state of the first archive object.
        ArchiveMemFile again(rw.Image());
        ExeArchive* d = again.Open(false);
        ASSERT_NE(d, nullptr);
        EXPECT_NE(ExeArchiveFindStream(d, 99, 0), 0u);
        ExeArchiveClose(d);
    }
}

}  // namespace
