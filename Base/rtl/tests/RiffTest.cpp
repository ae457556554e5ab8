// Chunk files: header tests, reading downloaded images (bad sizes, zero-size and repeated chunks),
// building and rewriting chunks, the written bytes, misuse; and the string cursors that walk
// string blocks kept in chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/tests/LogCapture.h"

namespace {

using Bytes = std::vector<u8>;

// Five bytes: the four magic letters, then the type. The type goes in unchecked, so a test can
// also build headers that must be refused, such as type 0 or 9.
Bytes Header(u8 type) {
    return {'f', 'f', 'b', 'h', type};
}

// Appends a chunk head claiming `claimed` bytes, then the bytes actually given.
void PutChunk(Bytes* image, u32 id, u32 claimed, const Bytes& data) {
    // The head is eight bytes, id first and size second, both little-endian. The claimed size is
    // written as given and may disagree with data.size(); the damaged images below depend on that.
    u8 head[8];
    LeWrite32(head, id);
    LeWrite32(head + 4, claimed);
    image->insert(image->end(), head, head + 8);
    image->insert(image->end(), data.begin(), data.end());
}
void PutChunk(Bytes* image, u32 id, const Bytes& data) {
    PutChunk(image, id, u32(data.size()), data);
}

Bytes Written(HRiff riff) {
    Array<u8> out;
    RiffWrite(riff, &out);
    return Bytes(out.begin(), out.end());
}

// What RiffReadChunk gives for an id (releasing what it took).
struct Chunk {
    bool found;
    Bytes data;
    bool operator==(const Chunk&) const = default;
};
Chunk Read(HRiff riff, u32 id) {
    // A value a missing chunk may not leave behind: the check below passes only if RiffReadChunk
    // itself sets the size to 0.
    u32 size = 0xDEAD;
    const void* p = RiffReadChunk(riff, id, &size);
    if (!p) {
        EXPECT_EQ(0u, size);
        return {false, {}};
    }
    const u8* b = static_cast<const u8*>(p);
    Chunk c{true, Bytes(b, b + size)};
    // Without this the chunk would keep a reader, and a later RiffBeginChunk for the same id would
    // be a failed check.
    RiffReleaseChunk(riff, id);
    return c;
}

// The result is the type byte itself, or 0 for a refused header. The magic without a type byte
// gives 0; bytes after the fifth are ignored.
TEST(Riff, GetTypeAcceptsOnlyMagicAndTypeOneToEight) {
    struct Case {
        Bytes data;
        u32 type;
    } cases[] = {
        {Header(8), 8},
        {Header(9), 0},
        {Header(1), 1},
        {Header(0), 0},
        {Header(255), 0},
        {{'f', 'f', 'b', 'h'}, 0},
        {{'f', 'f', 'b', 'H', 1}, 0},
        {{'h', 'b', 'f', 'f', 1}, 0},
        {{'f', 'f', 'b', 'h', 3, 0xAA, 0xBB}, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(c.type, RiffGetType(u32(c.data.size()), c.data.data())) << int(c.data.back());
    // Null is accepted with size 0; with a size of 5 it is a failed check, as the misuse test
    // shows.
    EXPECT_EQ(0u, RiffGetType(0, nullptr));
}

TEST(Riff, CreateOneChunkWritesSeventeenBytes) {
    HRiff riff = RiffCreate(3);
    EXPECT_EQ(5u, RiffGetSize(riff));
    Array<u8>* buf = RiffBeginChunk(riff, 1);
    const u8 four[] = {0xDE, 0xAD, 0xBE, 0xEF};
    buf->Append(four, 4);
    RiffEndChunk(riff, 1);
    const Bytes expect = {'f', 'f', 'b', 'h', 3, 1, 0, 0, 0, 4, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(expect, Written(riff));
    EXPECT_EQ((Chunk{true, {0xDE, 0xAD, 0xBE, 0xEF}}), Read(riff, 1));
    HandleClose(riff);

    // What was written opens again to the same chunk.
    HRiff again = RiffOpen(0, u32(expect.size()), expect.data());
    ASSERT_TRUE(again);
    EXPECT_EQ((Chunk{true, {0xDE, 0xAD, 0xBE, 0xEF}}), Read(again, 1));
    EXPECT_EQ(expect, Written(again));
    HandleClose(again);
}

// Downloaded images: what opens, what the file then holds and what it writes back.
TEST(Riff, OpenTakesOnlyWholeChunks) {
    struct Case {
        const char* name;
        Bytes image;
        std::vector<std::pair<u32, Chunk>> chunks;
        Bytes written;  // empty: the image itself
        // How many log lines about discarded zero-size chunks the image must cause.
        u32 zeroLogs = 0;
    };
    std::vector<Case> cases;
    {
        Case c{"two chunks"};
        c.image = Header(2);
        PutChunk(&c.image, 10, {1, 2, 3});
        PutChunk(&c.image, 20, {4});
        c.chunks = {{10, {true, {1, 2, 3}}}, {20, {true, {4}}}, {30, {false, {}}}};
        cases.push_back(c);
    }
    {
        Case c{"last chunk claims more than remains"};
        c.image = Header(2);
        PutChunk(&c.image, 10, {1, 2});
        // Claims 5 bytes where 4 remain. The chunk is dropped whole rather than shortened, and the
        // one before it stays.
        PutChunk(&c.image, 20, 5, {7, 7, 7, 7});
        c.chunks = {{10, {true, {1, 2}}}, {20, {false, {}}}};
        c.written = Header(2);
        PutChunk(&c.written, 10, {1, 2});
        cases.push_back(c);
    }
    // The chunk's data begins at offset 5 + 8 = 13. In 32 bits 13 + 0xFFFFFFFF gives 12 and 13 +
    // 0xFFFFFFF8 gives 5, which would both pass a plain comparison with the image size of 29. The
    // other two sums, 0xFFFFFFFD and 0x8000000D, are large as unsigned numbers but negative as
    // signed ones.
    for (u32 huge : {0xFFFFFFFFu, 0xFFFFFFF8u, 0xFFFFFFF0u, 0x80000000u}) {
        // offset + 8 + size wraps around to a small number in 32 bits
        Case c{"size wraps around"};
        c.image = Header(2);
        PutChunk(&c.image, 20, huge, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
        c.chunks = {{20, {false, {}}}};
        c.written = Header(2);
        cases.push_back(c);
    }
    {
        Case c{"partial chunk head at the end"};
        c.image = Header(4);
        PutChunk(&c.image, 10, {9});
        // Seven of the eight head bytes: a whole id of 1 and three bytes of its size. The id can
        // be read, yet no chunk 1 may appear.
        c.image.insert(c.image.end(), {1, 0, 0, 0, 1, 0, 0});
        c.chunks = {{10, {true, {9}}}, {1, {false, {}}}};
        c.written = Header(4);
        PutChunk(&c.written, 10, {9});
        cases.push_back(c);
    }
    {
        Case c{"zero-size chunk dropped", {}, {}, {}, 1};
        c.image = Header(5);
        PutChunk(&c.image, 10, {1});
        PutChunk(&c.image, 77, {});
        PutChunk(&c.image, 20, {2});
        c.chunks = {{10, {true, {1}}}, {77, {false, {}}}, {20, {true, {2}}}};
        c.written = Header(5);
        PutChunk(&c.written, 10, {1});
        PutChunk(&c.written, 20, {2});
        cases.push_back(c);
    }
    {
        Case c{"repeated id: the later data counts once, at the first place"};
        c.image = Header(1);
        PutChunk(&c.image, 10, {1, 1, 1, 1});
        PutChunk(&c.image, 20, {2});
        // Replaces the four bytes of the first chunk 10 but takes over its position, so 5 + 10 + 9
        // = 24 bytes are written against 36 in the image.
        PutChunk(&c.image, 10, {3, 3});
        c.chunks = {{10, {true, {3, 3}}}, {20, {true, {2}}}};
        c.written = Header(1);
        PutChunk(&c.written, 10, {3, 3});
        PutChunk(&c.written, 20, {2});
        cases.push_back(c);
    }
    {
        Case c{"repeated id then zero size keeps the data", {}, {}, {}, 1};
        c.image = Header(1);
        PutChunk(&c.image, 10, {5});
        // The zero-size chunk is discarded and does not replace the earlier data, so the byte 5
        // stays readable.
        PutChunk(&c.image, 10, {});
        c.chunks = {{10, {true, {5}}}};
        cases.push_back(c);
        // c has already been copied into the vector, so the expected output has to be set on the
        // stored element.
        cases.back().written = Header(1);
        PutChunk(&cases.back().written, 10, {5});
    }
    {
        Case c{"header only"};
        c.image = Header(8);
        c.chunks = {{0, {false, {}}}};
        cases.push_back(c);
    }

    for (const Case& c : cases) {
        for (u32 flags : {0u, u32(RIFF_FLAG_USER_DATA)}) {
            SCOPED_TRACE(std::string(c.name) + (flags ? " (in place)" : " (copied)"));
            LogCapture log;
            // An exact-size heap copy, so the sanitizer sees any read past the end.
            std::vector<u8> image(c.image);
            // With RIFF_FLAG_USER_DATA the handle refers to the bytes of image, so image has to
            // outlive it; HandleClose comes before the end of the loop body.
            HRiff riff = RiffOpen(flags, u32(image.size()), image.data());
            ASSERT_TRUE(riff);
            for (const auto& [id, chunk] : c.chunks) EXPECT_EQ(chunk, Read(riff, id)) << id;
            // An empty vector can stand for the image itself, because a written file has at least
            // its five header bytes.
            const Bytes& expect = c.written.empty() ? c.image : c.written;
            EXPECT_EQ(expect, Written(riff));
            // The size must follow the chunks that were kept, not the length of the image that was
            // opened.
            EXPECT_EQ(u32(expect.size()), RiffGetSize(riff));
            u32 zeroLogs = 0;
            for (const auto& line : log.s_lines) {
                if (line.text == u"Riff: Discarding zero byte chunk 77" ||
                    line.text == u"Riff: Discarding zero byte chunk 10") {
                    EXPECT_EQ(1, line.level);
                    ++zeroLogs;
                }
            }
            EXPECT_EQ(c.zeroLogs, zeroLogs);
            HandleClose(riff);
        }
    }
}

TEST(Riff, OpenRefusesBadHeadersWithoutFailing) {
    // Types below and above the range, an image shorter than the magic, and a wrong first letter.
    // Each gives a null handle and exactly one log line of level 2, not a failed check.
    const Bytes images[] = {Header(0), Header(9), Header(0xFF), {'f', 'f', 'b'}, {'x', 'f', 'b', 'h', 1, 0, 0, 0, 0}};
    for (const Bytes& image : images) {
        LogCapture log;
        EXPECT_EQ(nullptr, RiffOpen(RIFF_FLAG_USER_DATA, u32(image.size()), image.data()));
        ASSERT_EQ(1u, log.s_lines.size());
        EXPECT_EQ(2, log.s_lines[0].level);
    }
    EXPECT_EQ(nullptr, RiffOpen(0, 0, nullptr));
}

TEST(Riff, InPlaceReadsTheCallersBytesAndCopyDoesNot) {
    Bytes image = Header(2);
    PutChunk(&image, 4003, {1, 2, 3});
    for (u32 flags : {0u, u32(RIFF_FLAG_USER_DATA)}) {
        HRiff riff = RiffOpen(flags, u32(image.size()), image.data());
        u32 size = 0;
        const void* p = RiffReadChunk(riff, 4003, &size);
        EXPECT_EQ(3u, size);
        // 13 = 5 header bytes + 8 of chunk head. In place, the pointer must be exactly there in
        // the caller's image; with a copy it must not.
        EXPECT_EQ(flags != 0, p == image.data() + 13);
        RiffReleaseChunk(riff, 4003);
        HandleClose(riff);
    }
}

TEST(Riff, RewritingAChunkChangesTheTotalByTheDifference) {
    Bytes image = Header(2);
    PutChunk(&image, 1, Bytes(10, 0x11));
    PutChunk(&image, 2, Bytes(6, 0x22));
    PutChunk(&image, 3, Bytes(3, 0x33));
    HRiff riff = RiffOpen(RIFF_FLAG_USER_DATA | RIFF_FLAG_WRITABLE, u32(image.size()), image.data());
    // 5 + 18 + 14 + 11 = 48 bytes. Rewriting chunk 2 brings this to 44, and without chunk 3 but
    // with chunk 9 it ends at 42.
    const u32 before = RiffGetSize(riff);
    EXPECT_EQ(u32(image.size()), before);

    // Fewer bytes: the total drops by 6 - 2; the chunk keeps its place.
    Array<u8>* buf = RiffBeginChunk(riff, 2);
    // Beginning an existing chunk hands out an empty array, not the old bytes; what is pushed
    // replaces them whole.
    EXPECT_EQ(0u, buf->Count());
    buf->Push(0xA);
    buf->Push(0xB);
    RiffEndChunk(riff, 2);
    EXPECT_EQ(before - 4, RiffGetSize(riff));

    // Emptied: the chunk leaves the file; a new chunk goes last.
    RiffBeginChunk(riff, 3);
    RiffEndChunk(riff, 3);
    RiffBeginChunk(riff, 9)->Push(0x99);
    RiffEndChunk(riff, 9);

    Bytes expect = Header(2);
    PutChunk(&expect, 1, Bytes(10, 0x11));
    PutChunk(&expect, 2, {0xA, 0xB});
    PutChunk(&expect, 9, {0x99});
    EXPECT_EQ(expect, Written(riff));
    EXPECT_EQ((Chunk{false, {}}), Read(riff, 3));
    // The caller's bytes are never written to.
    EXPECT_EQ(Bytes(6, 0x22), Bytes(image.begin() + 5 + 18 + 8, image.begin() + 5 + 18 + 14));
    HandleClose(riff);
}

TEST(Riff, NewChunksOnlyFileTakesNewChunks) {
    Bytes image = Header(6);
    PutChunk(&image, 1, {1});
    // This flag alone lets ids be added that the image lacks; beginning the existing chunk 1 would
    // be a failed check.
    HRiff riff = RiffOpen(RIFF_FLAG_NEW_CHUNKS, u32(image.size()), image.data());
    RiffBeginChunk(riff, 2)->Push(2);
    RiffEndChunk(riff, 2);
    Bytes expect = image;
    PutChunk(&expect, 2, {2});
    EXPECT_EQ(expect, Written(riff));
    HandleClose(riff);
}

TEST(Riff, ManyChunksAreFoundAndWrittenInOrder) {
    // Enough chunks to grow the table to its bucket limit and past it.
    Bytes image = Header(7);
    // The multiplier is odd, so the ids stay distinct when the products wrap at 32 bits. The data
    // is i in two bytes, 5999 giving 0x6F 0x17, so a lookup that lands on the wrong chunk shows.
    for (u32 i = 0; i < 6000; ++i) PutChunk(&image, i * 2654435761u, {u8(i), u8(i >> 8)});
    HRiff riff = RiffOpen(RIFF_FLAG_USER_DATA, u32(image.size()), image.data());
    for (u32 i = 0; i < 6000; ++i) ASSERT_EQ((Chunk{true, {u8(i), u8(i >> 8)}}), Read(riff, i * 2654435761u)) << i;
    EXPECT_EQ(image, Written(riff));
    // RiffWrite appends after what the array holds.
    Array<u8> out;
    out.Push(0x55);
    RiffWrite(riff, &out);
    EXPECT_EQ(image.size() + 1, out.Count());
    EXPECT_EQ(0x55, out[0]);
    HandleClose(riff);
}

TEST(Riff, ReadersCountAndBlockRewriting) {
    Bytes image = Header(2);
    PutChunk(&image, 5, {1});
    HRiff riff = RiffOpen(RIFF_FLAG_WRITABLE, u32(image.size()), image.data());
    u32 size;
    ASSERT_TRUE(RiffReadChunk(riff, 5, &size));
    ASSERT_TRUE(RiffReadChunk(riff, 5, &size));
    // Two reads need two releases: one reader is left, so the rewrite is still refused.
    RiffReleaseChunk(riff, 5);
    // The check runs in a child process, so here the chunk stays unopened and the test can go on.
    EXPECT_EXIT(RiffBeginChunk(riff, 5), testing::ExitedWithCode(1), "");
    RiffReleaseChunk(riff, 5);
    RiffBeginChunk(riff, 5)->Push(2);
    RiffEndChunk(riff, 5);
    EXPECT_EQ((Chunk{true, {2}}), Read(riff, 5));
    HandleClose(riff);
}

TEST(Riff, MisuseIsAFailedCheck) {
    Bytes image = Header(2);
    PutChunk(&image, 5, {1});
    const u32 n = u32(image.size());
    const u8* d = image.data();
    struct Case {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"create type 0", [] { RiffCreate(0); }},
        {"create type 9", [] { RiffCreate(9); }},
        {"open null data with a size", [] { RiffOpen(0, 5, nullptr); }},
        {"open unknown flag", [&] { RiffOpen(8, n, d); }},
        {"type of null data with a size", [] { RiffGetType(5, nullptr); }},
        {"read without size output", [&] { RiffReadChunk(RiffOpen(0, n, d), 5, nullptr); }},
        {"release without readers", [&] { RiffReleaseChunk(RiffOpen(0, n, d), 5); }},
        {"release a missing chunk", [&] { RiffReleaseChunk(RiffOpen(0, n, d), 6); }},
        {"write a read-only file", [&] { RiffBeginChunk(RiffOpen(0, n, d), 6); }},
        {"rewrite under new-chunks-only", [&] { RiffBeginChunk(RiffOpen(RIFF_FLAG_NEW_CHUNKS, n, d), 5); }},
        {"end a chunk not begun",
         [&] {
             // The file is writable, so the missing RiffBeginChunk is the one thing wrong.
             HRiff r = RiffOpen(RIFF_FLAG_WRITABLE, n, d);
             RiffEndChunk(r, 5);
         }},
        {"read a chunk open for writing",
         [] {
             HRiff r = RiffCreate(1);
             RiffBeginChunk(r, 1);
             u32 size;
             RiffReadChunk(r, 1, &size);
         }},
        {"begin a chunk twice",
         [] {
             HRiff r = RiffCreate(1);
             RiffBeginChunk(r, 1);
             RiffBeginChunk(r, 1);
         }},
        {"a handle of another kind",
         [] {
             // A real handle, but made from another HandleObject type; the call must notice the
             // kind instead of using the object as a chunk file.
             struct Other : HandleObject {};
             RiffGetSize(HandleCreate(new Other, "Other", 0));
         }},
    };
    // Each case runs in a child process that must end with exit code 1; a call that simply returns
    // fails the test.
    for (const Case& c : cases) EXPECT_EXIT(c.run(), testing::ExitedWithCode(1), "") << c.name;
}

// ---- String cursors ---------------------------------------------------------------------------

TEST(StrCursor, WalksTerminatedStringsUpToTheEnd) {
    const char16_t block[] = {u'a', u'b', 0, u'c', 0, 0, u'd', u'e'};
    const char16_t* cursor = block;
    const char16_t* const end = block + 8;
    std::vector<std::u16string> got;
    while (const char16_t* s = StrCursorNext(&cursor, end)) got.push_back(s);
    // An empty string is an entry of its own, not the end of the block; a null result is what ends
    // the walk.
    EXPECT_EQ((std::vector<std::u16string>{u"ab", u"c", u""}), got);
    EXPECT_EQ(block + 6, cursor);  // "de" has no terminator before the end

    const char narrow[] = {'x', 0, 'y', 'z', 0};
    const char* c8 = narrow;
    EXPECT_STREQ("x", StrCursorNextA(&c8, narrow + 5));
    EXPECT_STREQ("yz", StrCursorNextA(&c8, narrow + 5));
    EXPECT_EQ(nullptr, StrCursorNextA(&c8, narrow + 5));
    EXPECT_EQ(narrow + 5, c8);
    // The end bounds the search even when a terminator follows it.
    c8 = narrow + 2;
    // Index 4 holds the terminator of yz and is the end itself, hence outside the range; the
    // failed search leaves the cursor at 2.
    EXPECT_EQ(nullptr, StrCursorNextA(&c8, narrow + 4));
    EXPECT_EQ(narrow + 2, c8);
}

}  // namespace
