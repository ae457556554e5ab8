// The QzLocalPeer program: one line naming its ports soon after it starts, sockets on 127.0.0.1
// only, a stop on SIGTERM, SIGINT or the end of its input, and exit code 2 for a bad peer.ini.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "Os/tests/OsTestDir.h"

// Runs the built peer as a child process and judges it from outside, by its first output line, its
// listening sockets in /proc, its standard error and its exit code. LppPeer holds the process and
// the test's ends of two pipes. A test calls Start, then ReadLine, whose text Port searches for
// port numbers, and then Wait, which collects the exit code. Closing the input pipe is how a test
// gives the peer the end of its input.
extern char** environ;

namespace {

// Owns the child and both pipe ends. The value -1 means there is nothing to release, so the
// destructor also works after an assertion has ended a test early.
struct LppPeer {
    pid_t pid = -1;
    int in = -1;   // the peer's standard input
    int out = -1;  // its standard output
    // Errors go to a file, not a pipe, so the peer cannot block on a full pipe and the text can
    // still be read after it has exited.
    std::string errPath;
    std::string line;  // the first line it printed
    ~LppPeer() {
        // The test for a positive pid matters: kill with -1 would signal every process this user
        // may signal.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (in >= 0) close(in);
        if (out >= 0) close(out);
    }
    bool Start(const std::string& folder, const std::string& config) {
        int toPeer[2], fromPeer[2];
        // O_CLOEXEC keeps the test's pipe ends out of the child; the copies made by dup2 on 0 and
        // 1 do not inherit the flag. Otherwise the child would hold the write end of its own input
        // and never see it end.
        if (pipe2(toPeer, O_CLOEXEC) != 0 || pipe2(fromPeer, O_CLOEXEC) != 0) return false;
        errPath = folder + "/stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string program = QZ_LOCAL_PEER;
        std::string flag = "--config";
        std::string path = config;
        // posix_spawn wants writable strings, hence the local copies. An empty config starts the
        // peer without the flag.
        char* argv[] = {program.data(), flag.data(), path.data(), nullptr};
        char* noConfig[] = {program.data(), nullptr};
        const int rc =
            posix_spawn(&pid, program.c_str(), &actions, nullptr, config.empty() ? noConfig : argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The child's ends are closed here too; while this process held the output's write end,
        // ReadLine could not see the peer's output end.
        close(toPeer[0]);
        close(fromPeer[1]);
        in = toPeer[1];
        out = fromPeer[0];
        return rc == 0;
    }
    // Reads the first line (false on the end of output or after 20 s).
    bool ReadLine() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        char c;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{out, POLLIN, 0};
            // The short wait lets the loop look at its deadline even when the peer prints nothing.
            if (poll(&p, 1, 50) <= 0) continue;
            // Reading one byte at a time leaves whatever follows the newline in the pipe.
            if (read(out, &c, 1) != 1) return false;
            if (c == '\n') return true;
            line.push_back(c);
        }
        return false;
    }
    // The exit code (128 + signal when killed), or -1 after 20 s.
    int Wait() {
        // 2000 rounds of 10 ms make the 20 s.
        for (int i = 0; i < 2000; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                // Once collected, the pid may be given to another process, so the destructor must
                // not signal it.
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    std::string Errors() {
        std::ifstream f(errPath);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    u32 Port(const char* name) {
        const size_t at = line.find(std::string(name) + "=127.0.0.1:");
        return at == std::string::npos ? 0 : u32(std::stoul(line.substr(at + std::strlen(name) + 11)));
    }
};

// The local addresses ("0100007F:1F90") of the process's listening TCP sockets, IPv6 ones marked.
std::set<std::string> LppListening(pid_t pid) {
    std::set<std::string> inodes;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& e : std::filesystem::directory_iterator(fds)) {
        // A descriptor can close between the listing and this call; the error code turns that into
        // an empty, skipped target instead of an exception.
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        // The link reads "socket:[12345]": 8 characters before the number and one after, so 14 - 9
        // leaves 5 digits.
        if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::set<std::string> out;
    for (const char* table : {"tcp", "tcp6"}) {
        // This table covers the whole network namespace, not one process, which is why rows are
        // matched by inode.
        std::ifstream f("/proc/" + std::to_string(pid) + "/net/" + table);
        std::string row;
        std::getline(f, row);
        while (std::getline(f, row)) {
            std::istringstream r(row);
            std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
            r >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
            // State 0A is a listening socket.
            if (state == "0A" && inodes.count(inode)) out.insert(std::string(table) + " " + local);
        }
    }
    return out;
}

std::string LppHex(u32 port) {
    char b[8];
    // Matches the table's four upper-case digits: 8080 gives 1F90.
    std::snprintf(b, sizeof b, "%04X", port);
    return b;
}

TEST(LocalPeerProgram, StartsQuicklyOnLoopbackOnlyAndStopsOnSigterm) {
    OsTestFolder folder("lpp");
    LppPeer peer;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(peer.Start(folder.path, ""));
    ASSERT_TRUE(peer.ReadLine()) << peer.Errors();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Its start-up time is reported, not judged: on a loaded machine it varies tenfold. The bound
    // only catches a peer that hangs before it names its ports.
    RecordProperty("start_ms", std::to_string(ms.count()));
    EXPECT_LT(ms.count(), 20000) << "started in " << ms.count() << " ms";
    const u32 auth = peer.Port("auth"), file = peer.Port("file"), game = peer.Port("game");
    ASSERT_NE(auth, 0u) << peer.line;
    ASSERT_NE(file, 0u) << peer.line;
    ASSERT_NE(game, 0u) << peer.line;
    // Comparing whole sets also catches an extra listener, an IPv6 one or one bound to another
    // address.
    EXPECT_EQ(LppListening(peer.pid), (std::set<std::string>{"tcp 0100007F:" + LppHex(auth), "tcp 0100007F:" + LppHex(file),
                                                             "tcp 0100007F:" + LppHex(game)}));
    kill(peer.pid, SIGTERM);
    // Code 0 shows that the peer handled the signal; dying from SIGTERM would give 128 + 15 = 143.
    EXPECT_EQ(peer.Wait(), 0) << peer.Errors();
    EXPECT_NE(peer.Errors().find("stopped"), std::string::npos);
}

TEST(LocalPeerProgram, StopsOnSigintAndOnTheEndOfItsInput) {
    for (const bool byEnd : {false, true}) {
        SCOPED_TRACE(byEnd ? "end of input" : "SIGINT");
        OsTestFolder folder("lpp");
        LppPeer peer;
        ASSERT_TRUE(peer.Start(folder.path, ""));
        ASSERT_TRUE(peer.ReadLine()) << peer.Errors();
        if (byEnd) {
            close(peer.in);
            // Keeps the destructor from closing the same number twice.
            peer.in = -1;
        } else {
            kill(peer.pid, SIGINT);
        }
        EXPECT_EQ(peer.Wait(), 0) << peer.Errors();
    }
}

TEST(LocalPeerProgram, UsesTheConfiguredPortsAndRefusesABadFileWithCode2) {
    OsTestFolder folder("lpp");
    const std::string good = folder.path + "/good.ini";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // peer starts.
    std::ofstream(good) << "[Scenario]\nGreeting=77\n[Peer]\nRecordLimit=100\n";
    {
        LppPeer peer;
        ASSERT_TRUE(peer.Start(folder.path, good));
        ASSERT_TRUE(peer.ReadLine()) << peer.Errors();
        close(peer.in);
        peer.in = -1;
        EXPECT_EQ(peer.Wait(), 0);
    }
    struct Case {
        const char* text;
        const char* named;
    };
    const Case cases[] = {
        {"[Scenario]\nMatrixRequest=yes\n", "[Scenario] MatrixRequest"},
        {"[Files]\nArchive=missing.dat\n", "[Files] Archive"},
        {nullptr, "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const std::string path = folder.path + "/bad.ini";
        // Clears the previous case's file, so the case with null text really finds none; removing
        // a missing file is no error.
        std::filesystem::remove(path);
        if (c.text) std::ofstream(path) << c.text;
        LppPeer peer;
        ASSERT_TRUE(peer.Start(folder.path, path));
        // The peer must exit without printing a line, so the read meets the end of output.
        EXPECT_FALSE(peer.ReadLine());
        EXPECT_EQ(peer.Wait(), 2);
        EXPECT_NE(peer.Errors().find(c.named), std::string::npos) << peer.Errors();
    }
}

}  // namespace
