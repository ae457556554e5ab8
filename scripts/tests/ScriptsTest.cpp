// The scripts run on a copy of themselves in a temporary folder of their own: asked for help they
// print their usage and change nothing; a wrong call gets the usage and exit code 2; the test run
// removes the data folder it made.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Every file under the folder with its contents.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(root))
        all[fs::relative(e.path(), root).string()] = e.is_regular_file() ? ReadFile(e.path()) : "<folder>";
    return all;
}

struct Ran {
    int code = -1;
    std::string out, err;
};

// A copy of scripts/ and .ci/ in a folder of its own, with its own home and temporary folder.
class Scripts : public testing::Test {
protected:
    void SetUp() override {
        std::string t = "/tmp/qz-scripts-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(t.data()));
        m_top = t;
        m_tree = m_top / "tree";
        fs::create_directories(m_tree / "scripts");
        fs::create_directories(m_tree / ".ci");
        for (const auto& e : fs::directory_iterator(fs::path(QZ_SOURCE_DIR) / "scripts"))
            if (e.is_regular_file()) fs::copy_file(e.path(), m_tree / "scripts" / e.path().filename());
        fs::copy_file(fs::path(QZ_SOURCE_DIR) / ".ci" / "run", m_tree / ".ci" / "run");
        fs::create_directories(m_top / "home");
        fs::create_directories(m_top / "tmp");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_top, ec);
    }
    // Runs `interpreter script args...` from the copy's root; its temporary files go to tmp/.
    Ran Run(const std::string& interpreter, const std::string& script, std::vector<std::string> args) {
        std::vector<std::string> argv = {interpreter, (m_tree / script).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + (m_top / "home").string(),
                                        "TMPDIR=" + (m_top / "tmp").string(), "QZ_HOME=" + (m_top / "home").string(),
                                        "QZ_JOBS=1", "LANG=C"};
        std::vector<char*> a, e;
        for (std::string& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (std::string& s : env) e.push_back(s.data());
        e.push_back(nullptr);
        const std::string out = (m_top / "out.txt").string(), err = (m_top / "err.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, m_tree.c_str());
        Ran r;
        pid_t pid;
        if (posix_spawnp(&pid, interpreter.c_str(), &actions, nullptr, a.data(), e.data()) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        r.out = ReadFile(out);
        r.err = ReadFile(err);
        fs::remove(out);
        fs::remove(err);
        return r;
    }
    fs::path m_top, m_tree;
};

struct Call {
    const char* interpreter;
    const char* script;
    std::vector<std::string> args;
    int code;
    bool usageOnStdout;  // else on stderr
};

TEST_F(Scripts, HelpPrintsTheUsageAndChangesNothingAndAWrongCallIsRefused) {
    const Call calls[] = {
        {"bash", "scripts/build.sh", {"--help"}, 0, true},
        {"bash", "scripts/build.sh", {}, 2, false},
        {"bash", "scripts/run.sh", {"--help"}, 0, true},
        {"bash", "scripts/test.sh", {"--help"}, 0, true},
        {"bash", "scripts/test.sh", {"build"}, 2, false},
        {"bash", "scripts/screenshots.sh", {"--help"}, 0, true},
        {"bash", "scripts/screenshots.sh", {"now"}, 2, false},
        {"bash", "scripts/setup.sh", {"--help"}, 0, true},
        {"bash", "scripts/setup.sh", {"-y"}, 2, false},
        {"bash", "scripts/optimised.sh", {"--help"}, 0, true},
        {"bash", "scripts/make-goldens.sh", {"--help"}, 0, true},
        {"bash", "scripts/make-goldens.sh", {"all"}, 2, false},
        {"sh", "scripts/gen_builtin_font.sh", {"--help"}, 0, true},
        {"python3", "scripts/gen_const_tables.py", {"--help"}, 0, true},
        {"python3", "scripts/gen_const_tables.py", {"Text"}, 2, false},
        {"python3", "scripts/gen_char_cjk.py", {"--help"}, 0, true},
        {"python3", "scripts/gen_model_records.py", {"--help"}, 0, true},
        {"python3", "scripts/gen_model_records.py", {"Engine"}, 2, false},
        {"python3", "scripts/gen_sky_programs.py", {"--help"}, 0, true},
        {"python3", "scripts/gen_sky_programs.py", {"Engine"}, 2, false},
        {"python3", "scripts/gen_terrain_programs.py", {"--help"}, 0, true},
        {"python3", "scripts/gen_terrain_programs.py", {"Engine"}, 2, false},
        {"python3", "scripts/gen_cluster_programs.py", {"--help"}, 0, true},
        {"python3", "scripts/gen_cluster_programs.py", {"Engine"}, 2, false},
        {"bash", ".ci/run", {"--help"}, 0, true},
        {"bash", ".ci/run", {"fast"}, 2, false},
    };
    const bool python = access("/usr/bin/python3", X_OK) == 0;
    const auto before = Snapshot(m_top);
    std::set<std::string> helped;
    for (const Call& c : calls) {
        if (std::string(c.interpreter) == "python3" && !python) continue;
        const std::string name = std::string(c.script) + (c.args.empty() ? "" : " " + c.args[0]);
        const Ran r = Run(c.interpreter, c.script, c.args);
        EXPECT_EQ(c.code, r.code) << name << "\n" << r.out << r.err;
        const std::string& usage = c.usageOnStdout ? r.out : r.err;
        EXPECT_EQ(0u, usage.find("usage: ")) << name << "\n" << r.out << r.err;
        EXPECT_EQ(before, Snapshot(m_top)) << name;
        if (c.code == 0) helped.insert(c.script);
    }
    // A script added later needs its own help.
    for (const auto& e : fs::directory_iterator(m_tree / "scripts")) {
        const std::string ext = e.path().extension().string();
        if (ext != ".sh" && ext != ".py") continue;
        if (ext == ".py" && !python) continue;
        EXPECT_TRUE(helped.count("scripts/" + e.path().filename().string())) << e.path();
    }
    EXPECT_TRUE(helped.count(".ci/run"));
}

// The constant tables in Text/ are the generator's output, byte for byte: a hand edit of one, or a
// change of the generator without its tables, fails here.
TEST_F(Scripts, ConstantTablesAreTheGeneratorsOutput) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3";
    fs::create_directories(m_tree / "Text");
    const Ran r = Run("python3", "scripts/gen_const_tables.py", {});
    ASSERT_EQ(0, r.code) << r.out << r.err;
    std::set<std::string> committed, made;
    for (const auto& e : fs::directory_iterator(fs::path(QZ_SOURCE_DIR) / "Text")) {
        const std::string name = e.path().filename().string();
        if (name.rfind("Const", 0) == 0 && name.size() > 8 && name.substr(name.size() - 8) == "Data.cpp")
            committed.insert(name);
    }
    for (const auto& e : fs::directory_iterator(m_tree / "Text")) made.insert(e.path().filename().string());
    EXPECT_EQ(committed, made);
    for (const std::string& name : made) {
        const std::string want = ReadFile(m_tree / "Text" / name);
        EXPECT_TRUE(want == ReadFile(fs::path(QZ_SOURCE_DIR) / "Text" / name))
            << "Text/" << name << " differs from what scripts/gen_const_tables.py writes";
    }
}

// The test run makes a data folder for the tests; it is gone when the run ends, failed or stopped.
TEST_F(Scripts, TestRunRemovesTheDataFolderItMade) {
    struct Case {
        const char* name;
        std::string then;  // what the first build does after noting its data folder
        int code;          // the run's exit code; -1: any failure
    };
    const Case cases[] = {
        {"BuildFails", "exit 1\n", -1},
        {"Terminated", "kill -TERM $PPID\nexit 0\n", 143},
    };
    const fs::path told = m_top / "told.txt";
    WriteFile(m_tree / "scripts/setup.sh", "exit 0\n");
    for (const Case& c : cases) {
        WriteFile(m_tree / "scripts/build.sh", "echo \"$QZ_HOME\" > '" + told.string() + "'\n" + c.then);
        const Ran r = Run("bash", "scripts/test.sh", {});
        if (c.code < 0)
            EXPECT_NE(0, r.code) << c.name << "\n" << r.out << r.err;
        else
            EXPECT_EQ(c.code, r.code) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(std::string::npos, r.out.find("FAILED")) << c.name << "\n" << r.out;
        std::string home = ReadFile(told);
        ASSERT_FALSE(home.empty()) << c.name;
        home.pop_back();
        EXPECT_EQ(0u, home.find((m_top / "tmp").string())) << home;
        EXPECT_FALSE(fs::exists(home)) << c.name << ": " << home;
        EXPECT_TRUE(fs::is_empty(m_top / "tmp")) << c.name;
        fs::remove(told);
    }
}

}  // namespace
