// The scripts run on a copy of themselves in a temporary folder of their own: asked for help they
// print their usage and change nothing; a wrong call gets the usage and exit code 2; the test run
// removes the data folder it made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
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
        {"bash", "scripts/run-local.sh", {"--help"}, 0, true},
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
        {"python3", "scripts/write_if_changed.py", {"--help"}, 0, true},
        {"python3", "scripts/write_if_changed.py", {}, 2, false},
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
    // The start-up list follows the screens' file ids.
    fs::create_directories(m_tree / "Ui");
    fs::copy_file(fs::path(QZ_SOURCE_DIR) / "Ui" / "UiFileIds.h", m_tree / "Ui" / "UiFileIds.h");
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

// The generators' writer leaves a file that already holds the text untouched (nothing that depends
// on it rebuilds), replaces any other whole, and leaves nothing behind when it cannot write.
TEST_F(Scripts, GeneratedSourcesAreWrittenOnlyWhenTheyChangeAndNeverCutShort) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3";
    WriteFile(m_tree / "scripts/drive.py",
              "import os, sys\n"
              "sys.dont_write_bytecode = True\n"
              "sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))\n"
              "from write_if_changed import write_if_changed\n"
              "print(write_if_changed(sys.argv[1], sys.argv[2]))\n");
    const fs::path out = m_top / "gen" / "Data.cpp";
    fs::create_directories(out.parent_path());
    Ran r = Run("python3", "scripts/drive.py", {out.string(), "one\n"});
    EXPECT_EQ(r.out, "True\n") << r.err;
    EXPECT_EQ(ReadFile(out), "one\n");
    const auto old = fs::last_write_time(out) - std::chrono::hours(1);
    fs::last_write_time(out, old);
    r = Run("python3", "scripts/drive.py", {out.string(), "one\n"});
    EXPECT_EQ(r.out, "False\n") << r.err;
    EXPECT_EQ(fs::last_write_time(out), old);
    r = Run("python3", "scripts/drive.py", {out.string(), "two\n"});
    EXPECT_EQ(r.out, "True\n") << r.err;
    EXPECT_EQ(ReadFile(out), "two\n");
    // A folder that cannot take the temporary file: the old file stays whole, nothing is left over.
    WriteFile(m_top / "gen" / "plain", "x");
    r = Run("python3", "scripts/drive.py", {(m_top / "gen" / "plain" / "Data.cpp").string(), "three\n"});
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("Not a directory"), std::string::npos) << r.err;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(m_top / "gen")) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Data.cpp", "plain"}));
}

// Every golden image beside a test (found by looking, so goldens added later count too) is remade by
// scripts/make-goldens.sh: a "golden" line writes into its folder with a test program of its module
// and a filter that selects a test of the file that names it; the script's opening comment names it.
struct GoldenRun {
    std::string folder, program, filter;
};

// gtest's filter: patterns between ':' with '*' and '?'; a negative part is not used by the script.
bool Wild(const char* p, const char* s) {
    if (!*p) return !*s;
    if (*p == '*') return Wild(p + 1, s) || (*s && Wild(p, s + 1));
    return *s && (*p == '?' || *p == *s) && Wild(p + 1, s + 1);
}
bool FilterSelects(const std::string& filter, const std::string& test) {
    std::stringstream parts(filter);
    for (std::string p; std::getline(parts, p, ':');)
        if (Wild(p.c_str(), test.c_str())) return true;
    return false;
}

TEST(Goldens, EveryGoldenIsRemadeByTheScript) {
    const fs::path root = QZ_SOURCE_DIR;
    const std::string script = ReadFile(root / "scripts/make-goldens.sh");
    std::vector<GoldenRun> runs;
    std::string opening;
    {
        std::stringstream lines(script);
        bool inOpening = true;
        for (std::string line; std::getline(lines, line);) {
            if (inOpening && line.rfind("#", 0) == 0) {
                opening += line + "\n";
                continue;
            }
            inOpening = false;
            std::stringstream words(line);
            std::string first, folder, program, filter;
            if (!(words >> first) || first != "golden" || !(words >> folder >> program)) continue;
            std::getline(words >> std::ws, filter);
            if (filter.size() >= 2 && filter.front() == '\'' && filter.back() == '\'')
                filter = filter.substr(1, filter.size() - 2);
            runs.push_back({folder, program, filter});
        }
    }
    ASSERT_FALSE(runs.empty());
    const std::regex testDef(R"(^TEST(_F|_P)?\(\s*(\w+)\s*,\s*(\w+)\s*\))");
    std::vector<fs::path> goldens;
    for (const char* top :
         {"Base", "Os", "Text", "Engine", "Net", "Client", "Ui", "Game", "Tools", "Products"}) {
        if (!fs::exists(root / top)) continue;
        for (const auto& e : fs::recursive_directory_iterator(root / top)) {
            const fs::path& p = e.path();
            const std::string rel = fs::relative(p, root).string();
            if (p.extension() == ".png" && rel.find("/tests/") != std::string::npos) goldens.push_back(p);
        }
    }
    EXPECT_GE(goldens.size(), 26u);
    for (const fs::path& golden : goldens) {
        const std::string name = golden.filename().string();
        const std::string folder = fs::relative(golden.parent_path(), root).string();
        SCOPED_TRACE(folder + "/" + name);
        EXPECT_NE(opening.find(name), std::string::npos) << "the opening comment does not name it";
        // The module: the folder before "/tests"; its pixel tests' programs end in "_gl_tests".
        const std::string module = folder.substr(0, folder.find("/tests"));
        const bool gl = folder.size() > 3 && folder.compare(folder.size() - 3, 3, "/gl") == 0;
        // The tests of the files beside it that name it.
        std::vector<std::string> tests;
        for (const auto& e : fs::directory_iterator(golden.parent_path())) {
            if (e.path().extension() != ".cpp") continue;
            const std::string source = ReadFile(e.path());
            // Named as a string of its own or at the end of a path.
            const size_t named = source.find(name + "\"");
            if (named == std::string::npos || named == 0 ||
                (source[named - 1] != '"' && source[named - 1] != '/'))
                continue;
            std::stringstream lines(source);
            std::smatch m;
            for (std::string line; std::getline(lines, line);)
                if (std::regex_search(line, m, testDef)) tests.push_back(m[2].str() + "." + m[3].str());
        }
        ASSERT_FALSE(tests.empty()) << "no test beside it names it";
        bool remade = false;
        for (const GoldenRun& r : runs) {
            const std::string programFolder = r.program.substr(0, r.program.rfind('/'));
            const std::string program = r.program.substr(r.program.rfind('/') + 1);
            const bool glProgram = program.find("_gl_") != std::string::npos;
            if (r.folder != folder || programFolder != module || glProgram != gl) continue;
            for (const std::string& t : tests) remade |= FilterSelects(r.filter, t);
        }
        EXPECT_TRUE(remade) << "no \"golden\" line of scripts/make-goldens.sh remakes it";
    }
    // And each program the script runs is one it builds.
    const std::string key = "QZ_BUILD_TARGET=\"";
    const size_t at = script.find(key);
    ASSERT_NE(at, std::string::npos);
    const std::string targets =
        " " + script.substr(at + key.size(), script.find('"', at + key.size()) - at - key.size()) + " ";
    for (const GoldenRun& r : runs) {
        const std::string program = r.program.substr(r.program.rfind('/') + 1);
        EXPECT_NE(targets.find(" " + program + " "), std::string::npos) << program;
    }
}

}  // namespace
