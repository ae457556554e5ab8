// The built client as a person starts it, each run from a folder of its own (its archive beside it)
// with a home of its own: what it says on stderr and the exit code it ends with when its home cannot
// be used, a copy already holds the lock, the archive's place holds something else, its standard
// streams are closed, or a setting names nothing it knows. No server is reachable: the file
// servers' names stay under ".invalid", so nothing is looked up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr char LOCK_NAME[] = "HB-Mutex-Window-Vantreth.lock";
constexpr char ALREADY_RUNNING[] = "[Vantreth] Already Running: Vantreth is unable to start";

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// This user is bound by file modes (not so for the superuser).
bool ModesBind(const std::string& dir) {
    return access(dir.c_str(), W_OK) != 0;
}

struct Outcome {
    int exitCode = -1;
    bool timedOut = false;
    std::string err;
};

class MainExit : public testing::Test {
protected:
    std::string m_dir, m_home;
    std::map<std::string, std::string> m_env;

    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "qz-exit-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(t.data()));
        m_dir = t;
        m_home = m_dir + "/home";
        fs::copy_file(QZ_CLIENT, m_dir + "/Qz.exe");
        m_env = {{"QZ_HOME", m_home}, {"QZ_VIDEO", "headless"}, {"QZ_AUDIO", "null"}, {"QZ_CRASH", "quiet"}};
    }
    void TearDown() override {
        if (HasFailure()) return;  // kept for a look
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(m_dir, ec))
            if (e.is_directory(ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_dir, ec);
    }

    // Runs the copy with `args`; stderr is read back. With `closeStreams` descriptors 0, 1 and 2 are
    // closed in the child instead. Only the test's own settings reach the child, never the caller's.
    Outcome Start(const std::vector<std::string>& args, bool closeStreams = false) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            const std::string name = v.substr(0, v.find('='));
            if (name.rfind("QZ_", 0) == 0 || name == "DISPLAY" || name.rfind("GTEST_", 0) == 0) continue;
            env.push_back(v);
        }
        for (auto& [k, v] : m_env) env.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& v : env) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string program = m_dir + "/Qz.exe";
        std::vector<std::string> argStrings = {program};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStrings) argv.push_back(a.data());
        argv.push_back(nullptr);

        const std::string errPath = m_dir + "/stderr.txt";
        fs::remove(errPath);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (closeStreams) {
            for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        pid_t pid = 0;
        Outcome o;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return o;
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            // Under ctest's own limit, so that a hang is reported with what the child said.
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(120)) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                o.timedOut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        o.err = Read(errPath);
        return o;
    }
};

// A home or data folder the client cannot use is said as such, with the folder and the system's
// reason, and is no success. Where the lock file cannot be made the single-instance text stays
// (the client cannot tell whether another copy runs), but it no longer stands alone.
TEST_F(MainExit, DataFolderThatCannotBeUsedIsNamedWithTheReasonAndEndsWithOne) {
    struct Case {
        const char* what;
        void (*make)(const std::string& dir, const std::string& home);
        const char* shownPath;  // under the test's folder
        const char* line;       // %s: the path
        const char* reason;
        bool alreadyRunning;
        const char* closedFolder;  // under the home: made unwritable (null: none)
    };
    const Case cases[] = {
        {"home is a file", [](const std::string&, const std::string& home) { std::ofstream(home) << "x"; },
         "/home/HB-Mutex-Window-Vantreth.lock", "Qz: cannot use the lock file %s: ", "Not a directory", true, nullptr},
        {"home lies under a file",
         [](const std::string& dir, const std::string&) { std::ofstream(dir + "/plain") << "x"; },
         "/plain/home/HB-Mutex-Window-Vantreth.lock", "Qz: cannot use the lock file %s: ", "Not a directory", true,
         nullptr},
        {"data folder is a file",
         [](const std::string&, const std::string& home) {
             fs::create_directory(home);
             std::ofstream(home + "/Vantreth") << "x";
         },
         "/home/Vantreth", "Qz: the data folder %s cannot be used: ", "Not a directory", false, nullptr},
        {"home cannot be written",
         [](const std::string&, const std::string& home) {
             fs::create_directory(home);
             fs::permissions(home, fs::perms::owner_read | fs::perms::owner_exec);
         },
         "/home/HB-Mutex-Window-Vantreth.lock", "Qz: cannot use the lock file %s: ", "Permission denied", true, ""},
        {"data folder cannot be written",
         [](const std::string&, const std::string& home) {
             fs::create_directories(home + "/Vantreth");
             fs::permissions(home + "/Vantreth", fs::perms::owner_read | fs::perms::owner_exec);
         },
         "/home/Vantreth", "Qz: the data folder %s cannot be used: ", "Permission denied", false, "/Vantreth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (std::string(c.what) == "home lies under a file") m_env["QZ_HOME"] = m_home = m_dir + "/plain/home";
        c.make(m_dir, m_home);
        if (c.closedFolder && !ModesBind(m_home + c.closedFolder)) continue;
        const Outcome o = Start({});
        ASSERT_FALSE(o.timedOut) << o.err;
        EXPECT_EQ(1, o.exitCode) << o.err;
        std::string line = c.line;
        line.replace(line.find("%s"), 2, m_dir + c.shownPath);
        EXPECT_TRUE(Contains(o.err, line + c.reason + "\n")) << o.err;
        EXPECT_EQ(c.alreadyRunning, Contains(o.err, ALREADY_RUNNING)) << o.err;
        EXPECT_FALSE(Contains(o.err, "\\")) << o.err;  // paths as this system writes them
    }
}

// A true second copy keeps its quiet end (exit code 0) and says which lock file it found held.
TEST_F(MainExit, SecondCopyNamesTheLockFileItFoundHeldAndEndsWithZero) {
    fs::create_directory(m_home);
    const std::string lock = m_home + "/" + LOCK_NAME;
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, flock(fd, LOCK_EX | LOCK_NB));
    const Outcome o = Start({});
    close(fd);
    ASSERT_FALSE(o.timedOut) << o.err;
    EXPECT_EQ(0, o.exitCode) << o.err;
    EXPECT_TRUE(Contains(o.err, ALREADY_RUNNING)) << o.err;
    EXPECT_TRUE(Contains(o.err, "Qz: another copy of the program holds the lock file " + lock + "\n")) << o.err;
    EXPECT_FALSE(fs::exists(m_dir + "/Qz.dat"));  // it ended before the archive
}

// With its standard streams closed the client's text goes nowhere, never into a file it opened:
// the lock file holds only its own mark, and the diagnostic runs every test to the end.
TEST_F(MainExit, ClosedStandardStreamsNeverReceiveAFileOfTheClient) {
    const Outcome run = Start({}, true);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ("held", Read(m_home + "/" + LOCK_NAME));

    // Harmless commands; every host under ".invalid", so nothing is looked up.
    m_env["QZ_SETTINGS"] =
        "diag.cmd.adapters=/bin/echo adapters;diag.cmd.connections=/bin/true;diag.cmd.trace=/bin/true;"
        "diag.cmd.graphics=/bin/echo graphics;diag.http.hosts=web.vantreth.invalid;"
        "diag.servers=srv.vantreth.invalid;diag.trace.hosts=route.vantreth.invalid";
    const Outcome diag = Start({"-diag"}, true);
    ASSERT_FALSE(diag.timedOut);
    EXPECT_EQ(0, diag.exitCode);
    const std::string report = Read(m_home + "/Vantreth/NetworkDiag.log");
    EXPECT_TRUE(Contains(report, "adapters\r\n")) << report;
    EXPECT_TRUE(Contains(report, "Test complete\r\n")) << report;
    EXPECT_FALSE(Contains(report, "Test canceled")) << report;
}

// Something else at the archive's place is replaced, said in one line with the path and what was
// there, and none of its bytes stay past the new archive's end. A directory there cannot be
// replaced: the archive text names the path as this system writes it.
TEST_F(MainExit, ArchivePlaceHoldingNoArchiveIsSaidAndLeavesNoStaleBytes) {
    struct Case {
        const char* what;
        std::string content;
        const char* line;  // after the path
    };
    const Case cases[] = {
        {"other bytes", std::string(100000, '\x5A'), " holds 100000 bytes that are not an archive: a new empty "
                                                     "archive takes their place\n"},
        {"an empty file", "", " is an empty file, not an archive: a new empty archive takes its place\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(m_dir + "/Qz.dat", std::ios::binary) << c.content;
        const Outcome o = Start({});
        ASSERT_FALSE(o.timedOut) << o.err;
        EXPECT_EQ(0, o.exitCode) << o.err;
        EXPECT_TRUE(Contains(o.err, "Qz: " + m_dir + "/Qz.dat" + c.line)) << o.err;
        // A fresh archive is a header and one small index: the old bytes past it are gone.
        EXPECT_LT(fs::file_size(m_dir + "/Qz.dat"), 4096u);
    }
    fs::remove(m_dir + "/Qz.dat");
    fs::create_directory(m_dir + "/Qz.dat");
    const Outcome o = Start({});
    EXPECT_EQ(1, o.exitCode) << o.err;
    EXPECT_TRUE(Contains(o.err, "Vantreth is unable to access its archive file " + m_dir + "/Qz.dat. Please")) << o.err;
}

// A window setting that cannot be followed is said with what the client does instead.
TEST_F(MainExit, WindowSettingsThatCannotBeFollowedAreSaid) {
    // A display number with no server socket: the connection fails at once, on this machine.
    int n = 4093;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) ++n;
    const std::string display = "unix:" + std::to_string(n);
    struct Case {
        const char* video;  // null: unset
        const char* display;
        std::string line;
    };
    const Case cases[] = {
        {"bogus", nullptr, "Qz: QZ_VIDEO=\"bogus\" is none of x11, headless: the client uses headless\n"},
        {nullptr, display.c_str(),
         "Qz: the display \"" + display + "\" does not answer: windows stay offscreen, as when headless\n"},
        {"x11", nullptr, "Qz: QZ_VIDEO=x11 without DISPLAY: windows stay offscreen, as when headless\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        m_env.erase("QZ_VIDEO");
        m_env.erase("DISPLAY");
        if (c.video) m_env["QZ_VIDEO"] = c.video;
        if (c.display) m_env["DISPLAY"] = c.display;
        const Outcome o = Start({"-exit"});
        ASSERT_FALSE(o.timedOut) << o.err;
        EXPECT_EQ(0, o.exitCode) << o.err;
        EXPECT_TRUE(Contains(o.err, c.line)) << o.err;
    }
}

}  // namespace
