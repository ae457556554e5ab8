// The archive tool on sound and damaged archives: damage is reported on stderr and ends the tool
// with exit code 1, error numbers come with words, and a bad id gets a message of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Os/ExeArchive.h"
#include "Os/ExeFile.h"
#include "Os/ExeIo.h"
#include "Os/Platform/File/PathConv.h"

namespace {

namespace fs = std::filesystem;

struct Result {
    int code;
    std::string out, err;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class QzArcTest : public testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "qzarc-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(t.data()));
        m_dir = t;
        m_payload.resize(3000);
        std::mt19937 rng(5);
        for (u8& b : m_payload) b = u8(rng());  // does not pack: stored as it is
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // An archive with file 7 stream 0 holding the payload.
    std::string MakeArchive() {
        const std::string path = m_dir + "/a.dat";
        char16_t wide[PATHCONV_SYS_SIZE];
        EXPECT_TRUE(PathConvFromSys(wide, PATHCONV_SYS_SIZE, path.c_str()));
        u32 error = 0;
        HArchive arc = FileOpenArchive(wide, FILE_WRITE, &error, nullptr);
        EXPECT_NE(arc, nullptr) << error;
        HFile f = FileOpenArchiveId(arc, 7, 0, FILE_WRITE, &error);
        EXPECT_NE(f, nullptr) << error;
        FileWrite(f, m_payload.data(), u32(m_payload.size()));
        HandleClose(f);
        HandleClose(arc);
        // The close finishes on the I/O thread; on a loaded machine it can take seconds, and the
        // header it writes last must not land after the test has damaged the file.
        for (int i = 0; i < 120000 && ExeFileGetOpenCount() != 0; ++i) ExeIoSleep(1);
        EXPECT_EQ(ExeFileGetOpenCount(), 0u);
        return path;
    }
    // Flips one byte of the payload where it lies in the file; optionally asks the next open to
    // verify every stream (the header's flag word is outside its CRC).
    void Damage(const std::string& path, bool verify) {
        std::string bytes = ReadAll(path);
        const size_t at = bytes.find(std::string(m_payload.begin(), m_payload.begin() + 64));
        ASSERT_NE(at, std::string::npos);
        bytes[at + 100] ^= 0x5A;
        if (verify) LeWrite32(reinterpret_cast<u8*>(bytes.data()) + 28, LeRead32(reinterpret_cast<u8*>(bytes.data()) + 28) | ARCHIVE_HEADER_VERIFY);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    Result Tool(const std::string& args) {
        const std::string out = m_dir + "/out.txt", err = m_dir + "/err.txt";
        const int status = std::system((std::string(QZ_ARC_TOOL) + " " + args + " >" + out + " 2>" + err).c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
    }

    std::string m_dir;
    std::vector<u8> m_payload;
};

TEST_F(QzArcTest, SoundArchiveListsAndExtractsWithExitZero) {
    const std::string a = MakeArchive();
    Result r = Tool("list " + a);
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_NE(r.out.find("1 streams"), std::string::npos) << r.out;
    r = Tool("extract " + a + " 7 0 " + m_dir + "/x.bin");
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ(ReadAll(m_dir + "/x.bin"), std::string(m_payload.begin(), m_payload.end()));
}

TEST_F(QzArcTest, StreamFailingItsCrcIsReportedAndEndsNonZero) {
    const std::string a = MakeArchive();
    Damage(a, false);
    Result r = Tool("list " + a);
    EXPECT_EQ(1, r.code);
    EXPECT_NE(r.err.find("QzArc: stream 0 of file 7 is damaged (CRC mismatch)\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("QzArc: 1 damaged stream\n"), std::string::npos) << r.err;
    r = Tool("extract " + a + " 7 0 " + m_dir + "/x.bin");
    EXPECT_EQ(1, r.code);
    EXPECT_NE(r.err.find("is damaged (CRC mismatch); nothing written"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(m_dir + "/x.bin"));
}

TEST_F(QzArcTest, EntriesDroppedByTheOpenCheckAreReportedAndEndNonZero) {
    const std::string a = MakeArchive();
    Damage(a, true);
    const Result r = Tool("list " + a);
    EXPECT_EQ(1, r.code);
    EXPECT_NE(r.err.find("is damaged: the check dropped 1 entry\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("0 streams"), std::string::npos) << r.out;
}

TEST_F(QzArcTest, BadArgumentsAndErrorsAreExplainedInWords) {
    const std::string a = MakeArchive();
    const struct {
        std::string args;
        int code;
        std::string err;
    } cases[] = {
        {"extract " + a + " seven 0 x.bin", 2, "QzArc: bad file id seven (a number from 1 to 4294967295)\n"},
        {"extract " + a + " 0 0 x.bin", 2, "QzArc: bad file id 0 (a number from 1 to 4294967295)\n"},
        {"extract " + a + " 7 256 x.bin", 2, "QzArc: bad stream 256 (a number from 0 to 255)\n"},
        {"extract " + a + " 8 0 x.bin", 1, "QzArc: no stream 0 of file 8\n"},
        {"list " + m_dir + "/none.dat", 1,
         "QzArc: cannot open " + m_dir + "/none.dat: not found (error 2)\n"},
        {"list " + m_dir, 1, "QzArc: cannot open " + m_dir + ": is a folder\n"},
        // Every argument error ends with 2, the output path's too.
        {"extract " + a + " 1 0 ''", 2, "QzArc: bad path \n"},
        {"list", 2, "usage: QzArc list <archive>\n       QzArc extract <archive> <id> <stream> <out-file>\n"},
    };
    for (const auto& c : cases) {
        const Result r = Tool(c.args);
        EXPECT_EQ(c.code, r.code) << c.args;
        EXPECT_EQ(c.err, r.err) << c.args;
    }
}

// Asked for, the usage goes to stdout and the tool ends with 0.
TEST_F(QzArcTest, HelpPrintsTheUsageOnStdout) {
    for (const char* ask : {"--help", "-h"}) {
        const Result r = Tool(ask);
        EXPECT_EQ(0, r.code) << ask;
        EXPECT_EQ("usage: QzArc list <archive>\n       QzArc extract <archive> <id> <stream> <out-file>\n",
                  r.out)
            << ask;
        EXPECT_EQ("", r.err) << ask;
    }
}

}  // namespace
