// The generator programs' body: usage on -h and --help, errors that name the file and the reason,
// a file that would not change left untouched, and no committed source cut short by a failed write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Tools/MatWrite/MatWrite.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int code;
    std::string out, err;
};

Outcome Main(std::vector<std::string> args, const std::string& source = "const u8 kA[] = {1};\n") {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code =
        MatWriteSourceMain(static_cast<int>(args.size()), argv.data(), source, "the test images");
    Outcome r{code, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return r;
}

std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct Folder {
    std::string path;
    Folder() {
        path = (fs::temp_directory_path() / "qz-srcwriter-XXXXXX").string();
        if (!mkdtemp(path.data())) path.clear();
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Only the listed names: no temporary file stays behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(SourceWriter, ArgumentsAndUsage) {
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string cwd = fs::current_path().string();
    fs::current_path(dir.path);  // a file named after an option would land here
    struct Case {
        std::vector<std::string> args;
        int code;
        bool usageOnStdout, usageOnStderr;
        const char* errorLine;  // null: none
    } cases[] = {
        {{"QzGen", "--help"}, 0, true, false, nullptr},
        {{"QzGen", "-h"}, 0, true, false, nullptr},
        {{"QzGen"}, 2, false, true, nullptr},
        {{"QzGen", "a.cpp", "b.cpp"}, 2, false, true, nullptr},
        {{"QzGen", "--out"}, 2, false, true, "QzGen: unknown option '--out'\n"},
        {{"QzGen", ""}, 2, false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
        const Outcome r = Main(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out.rfind("usage: QzGen <output .cpp>\n  Writes the test images as C++ source.", 0) == 0,
                  c.usageOnStdout)
            << r.out;
        EXPECT_EQ(r.err.find("usage: QzGen <output .cpp>") != std::string::npos, c.usageOnStderr) << r.err;
        if (c.errorLine) {
            EXPECT_EQ(r.err.rfind(c.errorLine, 0), 0u) << r.err;
        }
    }
    fs::current_path(cwd);
    EXPECT_TRUE(dir.Names().empty());  // no file named "--help" or anything else
}

TEST(SourceWriter, WriteErrorsNameTheFileAndTheReason) {
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    std::ofstream(dir.path + "/plain") << "x";
    struct Case {
        std::string path;
        std::string line;
    } cases[] = {
        {"/dev/full", "QzGen: cannot write /dev/full: " + std::string(strerror(ENOSPC)) + "\n"},
        {dir.path + "/plain/out.cpp", "QzGen: cannot create a temporary file beside " + dir.path +
                                          "/plain/out.cpp: " + strerror(ENOTDIR) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome r = Main({"QzGen", c.path});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.line);
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"plain"});
}

TEST(SourceWriter, AnUnchangedFileIsLeftUntouchedAndAChangedOneReplacedWhole) {
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string file = dir.path + "/Images.cpp";
    ASSERT_EQ(Main({"QzGen", file}, "one\n").code, 0);
    EXPECT_EQ(Read(file), "one\n");
    // An hour in the past: an untouched file keeps that time, so nothing that depends on it rebuilds.
    const auto old = fs::last_write_time(file) - std::chrono::hours(1);
    fs::last_write_time(file, old);
    const ino_t before = [&] {
        struct stat st {};
        stat(file.c_str(), &st);
        return st.st_ino;
    }();
    ASSERT_EQ(Main({"QzGen", file}, "one\n").code, 0);
    EXPECT_EQ(fs::last_write_time(file), old);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, before);
    // New content: a new file moved over the old one, never the old one rewritten in place.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(Main({"QzGen", file}, "two\n").code, 0);
    EXPECT_EQ(Read(file), "two\n");
    EXPECT_NE(fs::last_write_time(file), old);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, before);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the file keeps its mode
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Images.cpp"});
}

}  // namespace
