// Files over handles, against real files in a temporary folder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Os/OsPath.h"
#include "Os/tests/OsTestDir.h"

namespace {

// Reads the file through the standard library, not the code under test. A missing file gives an
// empty vector, the same as an empty file.
std::vector<u8> ReadDisk(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

void WriteDisk(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Queued writes keep a disk file open after its last handle; wait for them.
void WaitForWrites() {
    // Polls about once a millisecond, for 5000 tries at most. The ASSERT below returns only from
    // this helper, so a caller carries on after a timeout with the failure recorded.
    for (int i = 0; i < 5000 && ExeFileGetOpenCount() != 0; ++i) usleep(1000);
    ASSERT_EQ(0u, ExeFileGetOpenCount());
}

// An id is stored as id - 1 in base 65280, low digit first, with 256 added to each digit. Id 65281
// gives 65280 = 0 + 1 * 65280, hence 256, 257. A stream other than 0 adds a third character of 256
// + stream, so 5 becomes 0x105; stream 0 adds none.
TEST(FileIdName, Encoding) {
    struct Case {
        u32 id, stream;
        std::vector<char16_t> name;
    };
    const Case cases[] = {
        {1, 0, {256, 256, 0}},
        {65281, 0, {256, 257, 0}},
        {65280, 0, {65535, 256, 0}},
        {2, 5, {257, 256, 0x105, 0}},
        {0x80000001u, 255, {char16_t(0x80000000u % 65280 + 256), char16_t(0x80000000u / 65280 + 256), 0x1FF, 0}},
    };
    for (const Case& c : cases) {
        // The 9s make a missing terminator visible, since each expected name includes its final 0.
        char16_t name[FILE_ID_NAME_CHARS] = {9, 9, 9, 9};
        FileIdStreamToName(c.id, c.stream, name);
        EXPECT_EQ(c.name, std::vector<char16_t>(name, name + c.name.size())) << c.id;
        u32 stream = 99;
        EXPECT_EQ(c.id, FileNameToIdStream(name, &stream));
        EXPECT_EQ(c.stream, stream);
    }
}

TEST(FileIdName, OnlyIdsFromOneToTheLastNamedOneHaveANameThatReadsBack) {
    // Two base-65280 digits give 65280 * 65280 = 4261478400 ids, which still fits in a u32. The
    // ids above that, up to 0xFFFFFFFF, have no name, and neither has 0.
    constexpr u32 last = 65280u * 65280u;
    for (const u32 id : {1u, 65280u, last - 1, last}) {
        EXPECT_TRUE(FileIdHasName(id)) << id;
        char16_t name[FILE_ID_NAME_CHARS] = {};
        FileIdToName(id, name);
        EXPECT_EQ(FileNameToId(name), id);
    }
    for (const u32 id : {0u, last + 1, 0xFFFFFFFFu}) EXPECT_FALSE(FileIdHasName(id)) << id;
}

// Anything that is not exactly an id name must read as id 0, and the stream output must be reset
// to 0 as well, not left at the caller's 99.
TEST(FileIdName, OrdinaryPaths) {
    const std::u16string paths[] = {
        {256, 256, 5, 0},       // a third character of 1..255
        {256, 256, 0x105, 7},   // a fourth character
        {255, 256, 0},          // a first character below 256
        {256, 65, 0},
        u"abc",
        u"",
    };
    for (const std::u16string& p : paths) {
        u32 stream = 99;
        EXPECT_EQ(0u, FileNameToIdStream(p.c_str(), &stream));
        EXPECT_EQ(0u, stream);
        EXPECT_EQ(0u, FileNameToId(p.c_str()));
    }
}

// Whatever the file's encoding, the text comes back as little-endian UTF-16 with an FF FE mark in
// front, even for an empty file. For files without a mark the size is 2 + 2 * file bytes: the
// three bytes 41 00 42 give 8, and the two UTF-8 bytes of one character give 6, with zeros filling
// the rest.
TEST(FileText, ByteOrderMarks) {
    OsTestFolder dir("filetext");
    struct Case {
        std::vector<u8> file;
        std::vector<u8> text;  // expected bytes, terminator after them
    };
    const Case cases[] = {
        {{0xFF, 0xFE, 0x41, 0x00}, {0xFF, 0xFE, 0x41, 0x00}},
        {{0xFE, 0xFF, 0x00, 0x41}, {0xFF, 0xFE, 0x41, 0x00}},
        {{0x41, 0x42}, {0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}},
        {{}, {0xFF, 0xFE}},
        {{0x41}, {0xFF, 0xFE, 0x41, 0x00}},
        // up to the first zero byte; the size still counts every byte of the file
        {{0x41, 0x00, 0x42}, {0xFF, 0xFE, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00}},
        // UTF-8 is the system's 8-bit code page
        {{0xC3, 0xA9}, {0xFF, 0xFE, 0xE9, 0x00, 0x00, 0x00}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir.path + "/t" + std::to_string(n++);
        WriteDisk(path, c.file);
        u32 err = 99;
        HFile h = FileOpen(OsTestProgPath(path).c_str(), FILE_READ, &err);
        ASSERT_TRUE(h);
        EXPECT_EQ(0u, err);
        u32 size = 0;
        const u8* text = static_cast<const u8*>(FileReadText(h, &size));
        EXPECT_EQ(c.text.size(), size) << path;
        EXPECT_EQ(c.text, std::vector<u8>(text, text + size)) << path;
        // Two zero bytes must follow the counted size, so callers can treat the text as a
        // terminated 16-bit string.
        EXPECT_EQ(0, text[size] | text[size + 1]);
        FileFreeData(h, text);
        HandleClose(h);
    }
}

TEST(FileHandle, DiskFiles) {
    OsTestFolder dir("filedisk");
    const std::u16string path = OsTestProgPath(dir.path + "/d.bin");
    u32 err = 0;
    // Error 2 is the answer for a file that does not exist; 5, further down, is the one for a file
    // that is in use.
    EXPECT_FALSE(FileOpen(path.c_str(), FILE_READ, &err));
    EXPECT_EQ(2u, err);
    HFile h = FileOpen(path.c_str(), FILE_WRITE | FILE_RESIZE, &err);
    ASSERT_TRUE(h);
    EXPECT_TRUE(FileGetExeFile(h).disk);
    EXPECT_FALSE(FileGetExeFile(h).archive);
    FileWrite(h, "hello world", 11);
    // The second write replaces the first instead of appending to it, so the file must end up with
    // 3 bytes, not 14.
    FileWrite(h, "bye", 3);
    // A file cannot be deleted while a handle to it is open.
    EXPECT_FALSE(FileDelete(path.c_str(), &err));
    EXPECT_EQ(5u, err);
    HandleClose(h);

    h = FileOpen(path.c_str(), FILE_READ, &err);
    ASSERT_TRUE(h);
    u32 size = 0;
    const void* data = FileReadData(h, &size);
    EXPECT_EQ(3u, FileGetSize(h));
    EXPECT_EQ(std::string("bye"), std::string(static_cast<const char*>(data), size));
    // Every buffer from FileReadData has to be given back before its handle is closed; the misuse
    // test below shows that closing first ends the process.
    FileFreeData(h, data);
    // The same path opened as an archive: a sharing violation.
    EXPECT_FALSE(FileOpenArchive(path.c_str(), FILE_WRITE, &err, nullptr));
    EXPECT_EQ(5u, err);
    HandleClose(h);
    // The check on the next line goes round the file layer, so queued writes have to be finished
    // first.
    WaitForWrites();
    EXPECT_EQ(3u, ReadDisk(dir.path + "/d.bin").size());

    EXPECT_TRUE(FileDelete(path.c_str(), &err));
    EXPECT_FALSE(FileDelete(path.c_str(), &err));
    EXPECT_EQ(2u, err);
    // An empty name is a bad path, error 1, and not a missing file.
    EXPECT_FALSE(FileOpen(u"", FILE_READ, &err));
    EXPECT_EQ(1u, err);
    // This is the name of id 1. Such names stand for streams inside an archive, so they cannot
    // name an archive themselves.
    const char16_t idName[] = {256, 256, 0};
    EXPECT_FALSE(FileOpenArchive(idName, FILE_READ, &err, nullptr));
    EXPECT_EQ(1u, err);
}

// Ids named by outside input are looked up before any archive opens.
TEST(FileHandle, NoDefaultArchiveHoldsNoStream) {
    // The default archive is state shared by the whole process, so it is cleared here instead of
    // relying on what an earlier test left.
    FileSetDefaultArchive(nullptr);
    EXPECT_FALSE(FileIdStreamExists(nullptr, 1234, 0));
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(1234, name);
    EXPECT_FALSE(FileNameExistsInArchive(nullptr, name));
}

TEST(FileHandle, ArchiveStreamsThroughTheDefaultArchive) {
    OsTestFolder dir("filearc");
    const std::u16string path = OsTestProgPath(dir.path + "/data.arc");
    u32 err = 99;
    HArchive arc = FileOpenArchive(path.c_str(), FILE_READ | FILE_WRITE, &err, nullptr);
    ASSERT_TRUE(arc);
    EXPECT_EQ(0u, err);
    FileSetDefaultArchive(arc);

    // Writes stream 2 of id 1234 by name, which goes to the default archive, then reads it back by
    // id through the archive handle. Both routes must reach the same stream.
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdStreamToName(1234, 2, name);
    HFile w = FileOpen(name, FILE_WRITE, &err);
    ASSERT_TRUE(w);
    std::string content(5000, 'z');
    FileWrite(w, content.data(), u32(content.size()));
    HandleClose(w);
    // A null archive means the default one.
    EXPECT_TRUE(FileIdStreamExists(nullptr, 1234, 2));
    // Streams exist one by one: stream 2 does not make stream 0 of the same id exist.
    EXPECT_FALSE(FileIdStreamExists(arc, 1234, 0));
    EXPECT_TRUE(FileNameExistsInArchive(nullptr, name));

    HFile r = FileOpenArchiveId(arc, 1234, 2, FILE_READ, &err);
    ASSERT_TRUE(r);
    EXPECT_TRUE(FileGetExeFile(r).archive);
    u32 size = 0;
    const void* data = FileReadData(r, &size);
    EXPECT_TRUE(FileIsReady(r));
    EXPECT_EQ(5000u, FileGetSize(r));
    EXPECT_EQ(content, std::string(static_cast<const char*>(data), size));
    FileFreeData(r, data);
    HandleClose(r);

    EXPECT_FALSE(FileOpenId(77, FILE_READ, &err));
    EXPECT_EQ(2u, err);
    // Starting at 9 shows that a failed lookup sets both ends of the range to 0.
    u32 lo = 9, hi = 9;
    EXPECT_FALSE(FileGetLinkRange(nullptr, 77, &lo, &hi));
    EXPECT_EQ(0u, lo | hi);
    EXPECT_TRUE(FileGetLinkRange(nullptr, 1234, &lo, &hi));
    EXPECT_EQ(1234u, lo);

    // A stream handle keeps its archive open after the archive's own handle is gone.
    FileIdToName(99, name);
    HFile keep = FileOpen(name, FILE_WRITE, &err);
    ASSERT_TRUE(keep);
    // The archive's own handle goes first on purpose; the write after it must still reach the
    // file, which the reopening below confirms.
    HandleClose(arc);
    FileWrite(keep, "late", 4);
    HandleClose(keep);

    // The default archive went with its handle.
    EXPECT_FALSE(FileOpen(name, FILE_READ, &err));
    EXPECT_EQ(1u, err);
    EXPECT_FALSE(FileOpenId(1234, FILE_READ, &err));
    EXPECT_EQ(1u, err);
    EXPECT_FALSE(FileDelete(name, &err));
    EXPECT_EQ(1u, err);

    arc = FileOpenArchive(path.c_str(), FILE_READ, &err, nullptr);
    ASSERT_TRUE(arc);
    r = FileOpenArchiveId(arc, 99, 0, FILE_READ, &err);
    ASSERT_TRUE(r);
    data = FileReadData(r, &size);
    EXPECT_EQ(std::string("late"), std::string(static_cast<const char*>(data), size));
    FileFreeData(r, data);
    HandleClose(r);
    // Closing the default archive's handle must clear the default for a read-only archive too,
    // even with no stream handle left open.
    FileSetDefaultArchive(arc);
    HandleClose(arc);
    EXPECT_FALSE(FileOpenId(99, FILE_READ, &err));
    EXPECT_EQ(1u, err);

    // At once: closing the read-only archive gave up its sharing hold, even if a worker still
    // delivers its last read.
    arc = FileOpenArchive(path.c_str(), FILE_READ | FILE_WRITE, &err, nullptr);
    ASSERT_TRUE(arc) << err;
    FileSetDefaultArchive(arc);
    FileIdToName(1234, name);
    EXPECT_TRUE(FileDelete(name, &err));
    // The first delete succeeds and the second finds nothing, so it reports error 2. FileDeleteId
    // must agree that the id is gone.
    EXPECT_FALSE(FileDelete(name, &err));
    EXPECT_EQ(2u, err);
    EXPECT_FALSE(FileDeleteId(arc, 1234));
    FileSetFlushMode(arc, true);
    HandleClose(arc);
}

// Several threads writing and reading their own streams of one archive while the workers complete
// the I/O: every read sees what its thread wrote last.
TEST(FileHandle, ThreadsShareOneArchive) {
    OsTestFolder dir("filethreads");
    const std::u16string path = OsTestProgPath(dir.path + "/t.arc");
    u32 err = 0;
    HArchive arc = FileOpenArchive(path.c_str(), FILE_READ | FILE_WRITE, &err, nullptr);
    ASSERT_TRUE(arc);
    std::vector<std::thread> threads;
    // Each thread counts failures in its own element, so no lock is needed, and the main thread
    // reads them only after the joins. The gtest checks stay out of the threads.
    std::vector<int> bad(4, 0);
    for (u32 t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (u32 round = 0; round < 60; ++round) {
                // Ids are 1000 + t * 10 + 0..2, so thread 3 uses 1030 to 1032 and no two threads
                // share a stream. Within a thread the same id and stream come round again every 6
                // rounds, so streams are also overwritten.
                const u32 id = 1000 + t * 10 + round % 3;
                std::string content(1000 + round * 37, char('a' + t));
                // Length and this byte differ from round to round, so content left from an earlier
                // write of the same stream cannot pass as the new one.
                content[round] = char(round);
                u32 e = 0;
                HFile w = FileOpenArchiveId(arc, id, round % 2, FILE_WRITE, &e);
                FileWrite(w, content.data(), u32(content.size()));
                HandleClose(w);
                HFile r = FileOpenArchiveId(arc, id, round % 2, FILE_READ, &e);
                if (!r) {
                    ++bad[t];
                    continue;
                }
                u32 size = 0;
                const void* data = FileReadData(r, &size);
                if (std::string(static_cast<const char*>(data), size) != content) ++bad[t];
                FileFreeData(r, data);
                HandleClose(r);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(std::vector<int>(4, 0), bad);
    HandleClose(arc);
    WaitForWrites();
    arc = FileOpenArchive(path.c_str(), FILE_READ, &err, nullptr);
    ASSERT_TRUE(arc);
    // Written by thread 3 in rounds such as 1, where round % 3 and round % 2 are both 1.
    EXPECT_TRUE(FileIdStreamExists(arc, 1031, 1));
    HandleClose(arc);
}

TEST(FileHandle, MisuseIsAFailedCheck) {
    ExeTestDataDir();
    // Starts the program again for each check below instead of forking, so a worker thread running
    // here cannot leave the child with a held lock. gtest puts the flag back after the test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OsTestFolder dir("filemisuse");
    const std::string p = dir.path + "/m.bin";
    WriteDisk(p, {1, 2, 3});
    const std::u16string path = OsTestProgPath(p);
    // Reading through a handle opened only for writing ends the process with code 1; the next
    // check does the reverse, writing through a read handle.
    EXPECT_EXIT(
        {
            HFile h = FileOpen(path.c_str(), FILE_WRITE, nullptr);
            u32 size;
            FileReadData(h, &size);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            HFile h = FileOpen(path.c_str(), FILE_READ, nullptr);
            FileWrite(h, "x", 1);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            HFile h = FileOpen(path.c_str(), FILE_READ, nullptr);
            u32 size;
            FileReadData(h, &size);
            HandleClose(h);  // a buffer still outstanding
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace

// A stream written, read, rewritten and deleted, then written again under the same id: the new
// content gets a fresh chain and every handle of the cycle closes cleanly.
TEST(FileHandle, StreamWrittenAgainAfterItsIdWasDeleted) {
    OsTestFolder dir("filerewrite");
    const std::u16string path = OsTestProgPath(dir.path + "/data.arc");
    u32 err = 99;
    HArchive arc = FileOpenArchive(path.c_str(), FILE_READ | FILE_WRITE, &err, nullptr);
    ASSERT_TRUE(arc);
    FileSetDefaultArchive(arc);
    // An ASSERT in a lambda returns from the lambda only, so the test goes on after a failed write
    // with the failure recorded.
    auto write = [&](const std::string& text) {
        HFile w = FileOpenArchiveId(arc, 2, 1, FILE_WRITE, &err);
        ASSERT_TRUE(w);
        FileWrite(w, text.data(), u32(text.size()));
        HandleClose(w);
    };
    auto read = [&]() {
        HFile r = FileOpenArchiveId(arc, 2, 1, FILE_READ, &err);
        // A missing stream gets its own marker, so it cannot be confused with one that exists but
        // is empty.
        if (!r) return std::string("<none>");
        u32 size = 0;
        const void* data = FileReadData(r, &size);
        std::string s(static_cast<const char*>(data), size);
        FileFreeData(r, data);
        HandleClose(r);
        return s;
    };
    write("first version of the record");
    EXPECT_EQ("first version of the record", read());
    write("second");
    {
        // Stream 2 of the same id is written between the rewrite and the read of stream 1, which
        // must not be disturbed.
        HFile other = FileOpenArchiveId(arc, 2, 2, FILE_WRITE, &err);
        ASSERT_TRUE(other);
        FileWrite(other, "another stream of the id", 24);
        HandleClose(other);
    }
    EXPECT_EQ("second", read());
    char16_t name[FILE_ID_NAME_CHARS];
    // This name carries no stream number, yet the delete must remove the whole id, including
    // stream 1, which the next read looks for.
    FileIdToName(2, name);
    EXPECT_TRUE(FileDelete(name, &err));
    EXPECT_EQ("<none>", read());
    write("third, after the delete");
    EXPECT_EQ("third, after the delete", read());
    FileSetDefaultArchive(nullptr);
    HandleClose(arc);

    // Reading again from a reopened archive shows that the last content was stored in the file and
    // not just held in memory.
    arc = FileOpenArchive(path.c_str(), FILE_READ, &err, nullptr);
    ASSERT_TRUE(arc);
    EXPECT_EQ("third, after the delete", read());
    HandleClose(arc);
}

// Random writes, reads, deletes and links over a few ids and streams, against a model of what
// each (id, stream) must hold; then the same after reopening.
TEST(FileHandle, RandomOperationsMatchAModel) {
    OsTestFolder dir("filemodel");
    const std::u16string path = OsTestProgPath(dir.path + "/data.arc");
    u32 err = 0;
    HArchive arc = FileOpenArchive(path.c_str(), FILE_READ | FILE_WRITE, &err, nullptr);
    ASSERT_TRUE(arc);
    FileSetDefaultArchive(arc);
    std::map<std::pair<u32, u32>, std::string> model;
    // The fixed seed gives the same sequence of operations on each run, so the step number printed
    // on a failure can be reached again.
    std::mt19937 rng(7);
    // Half the operations go through id names and the default archive.
    auto open = [&](u32 id, u32 stream, u32 flags) {
        // Both routes must lead to the same stream, which holds only while arc is also the default
        // archive. The lambda captures arc by reference, so it uses the reopened archive later on.
        if (rng() % 2) return FileOpenArchiveId(arc, id, stream, flags, &err);
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdStreamToName(id, stream, name);
        return FileOpen(name, flags, &err);
    };
    auto read = [&](u32 id, u32 stream) {
        HFile r = open(id, stream, FILE_READ);
        if (!r) return std::string("<none>");
        u32 size = 0;
        const void* data = FileReadData(r, &size);
        std::string s(static_cast<const char*>(data), size);
        FileFreeData(r, data);
        HandleClose(r);
        return s;
    };
    for (int step = 0; step < 1500; ++step) {
        // Only 4 ids with 3 streams each, 12 pairs in all, so 1500 steps keep hitting streams that
        // were written or deleted before.
        const u32 id = 1 + rng() % 4, stream = rng() % 3;
        // Of ten values, 0 to 4 write, 5 to 7 read and 8 to 9 delete.
        const u32 op = rng() % 10;
        if (op < 5) {
            std::string text(rng() % 300, char('a' + rng() % 26));
            HFile w = open(id, stream, FILE_WRITE);
            ASSERT_TRUE(w);
            FileWrite(w, text.data(), u32(text.size()));
            HandleClose(w);
            model[{id, stream}] = text;
        } else if (op < 8) {
            auto it = model.find({id, stream});
            ASSERT_EQ(it == model.end() ? std::string("<none>") : it->second, read(id, stream)) << step;
        } else {
            // A delete takes all streams of the id, whichever stream the name carries. With only
            // stream 2 of id 3 present, deleting by the name of stream 0 must still succeed, so
            // the expected result is whether the id had any stream. It is worked out before the
            // model is changed.
            const bool had = model.count({id, 0}) || model.count({id, 1}) || model.count({id, 2});
            char16_t name[FILE_ID_NAME_CHARS];
            FileIdStreamToName(id, stream, name);
            ASSERT_EQ(had, rng() % 2 ? FileDeleteId(arc, id) : FileDelete(name, &err)) << step;
            for (u32 s = 0; s < 3; ++s) model.erase({id, s});
        }
    }
    HandleClose(arc);
    arc = FileOpenArchive(path.c_str(), FILE_READ, &err, nullptr);
    ASSERT_TRUE(arc);
    // Closing the old handle cleared the default archive, and about half of the reads below go
    // through it.
    FileSetDefaultArchive(arc);
    for (u32 id = 1; id <= 4; ++id)
        for (u32 s = 0; s < 3; ++s) {
            auto it = model.find({id, s});
            EXPECT_EQ(it == model.end() ? std::string("<none>") : it->second, read(id, s));
        }
    FileSetDefaultArchive(nullptr);
    HandleClose(arc);
}

// A response file or any other name from outside whose full path has exactly the longest allowed
// length (260 characters) opens or fails with an error, never a failed check. Found by the
// command-line fuzzer.
TEST(FileHandle, NameWhoseFullPathHasTheLongestLengthFailsCleanly) {
    char16_t cwd[PATH_MAX_CHARS + 1];
    ASSERT_TRUE(PathGetFullName(cwd, u".", PATH_MAX_CHARS + 1));
    const u32 cwdLength = StrLen(cwd);
    for (u32 total : {259u, 260u, 261u, 300u}) {
        // Skips a length that the current folder's own path already uses up, since the name needs
        // at least one character.
        if (total <= cwdLength + 1) continue;
        // The full path is the folder, one separator and the name. With a folder of 20 characters
        // and a total of 260, the name gets 239.
        const std::u16string name(total - cwdLength - 1, u'q');
        u32 err = 0;
        HFile f = FileOpen(name.c_str(), FILE_READ | FILE_READ_ONLY, &err);
        EXPECT_EQ(f, nullptr) << total;
        // Only some error is required, because the reason may differ between lengths within the
        // limit and those above it.
        EXPECT_NE(err, 0u) << total;
    }
    // A server-style root whose full form still changes when made full again is a bad path.
    u32 err = 0;
    EXPECT_EQ(FileOpen(u"\\/<//::\\", FILE_READ | FILE_READ_ONLY, &err), nullptr);
    EXPECT_EQ(err, u32(FILE_ERR_PATH));
}
