/*
 * Runs the diagnostic against loopback peers and small shell commands, then compares the report,
 * the row statuses and the console output with exact text. The fixture sets quiet settings and a
 * folder for each test and puts the process-wide settings and host table back afterwards, so a
 * test sets only what it changes. Whole runs go through RunAll, where a Recorder collects the
 * callbacks and can cancel or interrupt from inside one. Other tests call a single step with their
 * own report array. A peer has to be listening before its port goes into a setting or address.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Net/Diag/DiagApi.h"
#include "Net/Diag/DiagInternal.h"
#include "Net/Diag/tests/DiagTestSettings.h"
#include "Os/OsEvent.h"
#include "Os/OsSystem.h"
#include "Os/OsSock.h"
#include "Os/Platform/Net/OsNet.h"
#include "Os/Settings.h"
#include "Os/tests/OsTestDir.h"

namespace {

// A TCP peer on 127.0.0.1 at a port of the system's choosing. Each connection is answered once
// (the request read up to its blank line, then `reply`, then closed), held open, or closed at once.
class LoopbackPeer {
public:
    enum Mode { Reply, Hold, CloseAtOnce };

    // Binding to port 0 lets the system pick a free port, and getsockname reads the number back.
    // Since listen comes before the return, a client can connect at once, even if the thread
    // hasn't reached accept yet.
    LoopbackPeer(Mode mode, std::string reply = {}) : m_mode(mode), m_reply(std::move(reply)) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listen, 16);
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // Started last, in the body, when the port and the listening socket are set and all
        // members, including those declared after the thread, have been built.
        m_thread = std::thread([this] { Serve(); });
    }
    // Shutting the listening socket down makes the blocked accept fail, which ends Serve. The
    // descriptor is closed only after the join, so the thread can't use a number that has been
    // given out again; the held sockets then need no lock either.
    ~LoopbackPeer() {
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
        for (int fd : m_held) close(fd);
    }
    // A copy under the lock, as the peer's thread writes it. Empty until a request was read; a
    // later connection replaces it.
    std::string Request() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_request;
    }
    u16 port = 0;

private:
    // Serves one connection after another on a single thread, until accept fails.
    void Serve() {
        for (;;) {
            int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0) return;
            if (m_mode == Hold) {
                // Never read and never answered: the client sees an open connection with no data
                // until the peer is destroyed or the client gives up.
                m_held.push_back(fd);
                continue;
            }
            if (m_mode == Reply) {
                std::string got;
                char buffer[1024];
                // The blank line may arrive split over two reads, so the search runs over all that
                // was gathered. A client that closes early ends the loop as well.
                while (got.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = read(fd, buffer, sizeof buffer);
                    if (n <= 0) break;
                    got.append(buffer, static_cast<size_t>(n));
                }
                {
                    std::lock_guard<std::mutex> hold(m_lock);
                    m_request = got;
                }
                size_t sent = 0;
                // A single write may take only part of the data; one test sends a reply of more
                // than 1 MiB.
                while (sent < m_reply.size()) {
                    ssize_t n = write(fd, m_reply.data() + sent, m_reply.size() - sent);
                    if (n <= 0) break;
                    sent += static_cast<size_t>(n);
                }
            }
            // The replies used here carry no Content-Length, so closing is what tells the client
            // that the reply is over.
            close(fd);
        }
    }
    Mode m_mode;
    std::string m_reply;
    int m_listen = -1;
    std::thread m_thread;
    std::vector<int> m_held;
    std::mutex m_lock;
    std::string m_request;
};

// A loopback port with nobody listening: connecting is refused.
u16 ClosedPort() {
    // The socket is bound to get a free port number but never listens, and it is closed before the
    // number is returned.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// Read in binary so that CR LF reaches the checks unchanged. A file that can't be opened gives an
// empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Drops the array's last element, which closes the text, as the worker does when it writes the
// report.
std::string Text(const Array<char>& report) {
    return report.Count() ? std::string(report.Data(), report.Count() - 1) : std::string();
}

// Counts matches that don't overlap, since the search goes on behind each one. `what` must hold at
// least one character, or the search would never advance.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The line above and below each section heading in the report.
const std::string kRule(78, '=');

// A loopback address and port as the connection lines print it: right-aligned in 20 columns.
std::string Padded(u16 port) {
    std::string a = "127.0.0.1:" + std::to_string(port);
    return std::string(a.size() < 20 ? 20 - a.size() : 0, ' ') + a;
}

// Records what the dialog shows; can press its button when a row starts.
struct Recorder {
    std::vector<std::string> statuses;
    std::vector<u32> buttons;
    // A row number arms the action; -1 matches no row and leaves it off.
    int cancelAtRow = -1;
    int interruptAtRow = -1;
    std::string buttonTextAfterCancel;
    bool enabledAfterCancel = true;

    // Called from inside DiagRunWith's message loop, after the dialog has stored the status. Each
    // row comes by twice, at its start and with its result, so the actions also check for
    // "Testing..." to act just once, while the row is running.
    static void OnRow(void* user, DiagDialog* dialog, u32 row, const char* status) {
        auto* r = static_cast<Recorder*>(user);
        r->statuses.push_back(std::to_string(row) + " " + status);
        if (static_cast<int>(row) == r->cancelAtRow && std::string(status) == "Testing...") {
            DiagDlgProc(dialog, DIAG_WM_COMMAND, DIAG_ID_BUTTON, 0);  // the button, as a click
            // The press above was handled before it returned, so the text read here is already the
            // one for canceling.
            r->buttonTextAfterCancel = DiagDialogGetButtonText(dialog);
            r->enabledAfterCancel = DiagDialogButtonEnabled(dialog);
        }
        // Hooks() asks for the interrupt watch whenever this is armed. Without the watch, the
        // signal's default action would end the test process.
        if (static_cast<int>(row) == r->interruptAtRow && std::string(status) == "Testing...") raise(SIGINT);
    }
    static void OnButton(void* user, DiagDialog*, u32 state) {
        static_cast<Recorder*>(user)->buttons.push_back(state);
    }
    // Hands out a pointer to this recorder, which therefore has to outlive the run.
    DiagRunHooks Hooks() { return DiagRunHooks{OnRow, OnButton, this, false, interruptAtRow >= 0}; }
};

class Diag : public testing::Test {
protected:
    void SetUp() override {
        W9xSocketRegister();
        DiagTestQuietSettings();
        report = folder.path + "/NetworkDiag.log";
    }
    // Settings and host entries belong to the whole process and would carry over into the next
    // test.
    void TearDown() override {
        SettingResetAll();
        OsNetHostsReset();
    }
    // The worker writes the file before it reports its finish, so the report is complete once
    // DiagRunWith returns.
    std::string RunAll(Recorder* recorder, u32* result = nullptr) {
        DiagRunHooks hooks = recorder->Hooks();
        u32 r = DiagRunWith(OsTestProgPath(report).c_str(), &hooks);
        if (result) *result = r;
        return ReadFile(report);
    }
    OsTestFolder folder{"diag"};
    std::string report;
};

TEST_F(Diag, ReportHoldsEveryRowAgainstLoopbackServicesAndCommands) {
    LoopbackPeer web(LoopbackPeer::Reply, "HTTP/1.1 200 OK\r\n\r\n<html><BODY>hello</Body></html>");
    LoopbackPeer bare(LoopbackPeer::Reply, "HTTP/1.1 204 No Content\r\n\r\n");
    LoopbackPeer listening(LoopbackPeer::CloseAtOnce);
    const u16 refused = ClosedPort();
    // The web peer answers with a page and the bare one without a body, so the address row gets
    // one success and one failure. The server row likewise gets one open port, one refused port
    // and one name that can't be looked up.
    const std::string webHost = "127.0.0.1:" + std::to_string(web.port);
    SettingSet("diag.cmd.connections", "/bin/sh -c \"exit 2\"");
    SettingSet("diag.http.hosts", (webHost + ";127.0.0.1:" + std::to_string(bare.port)).c_str());
    SettingSet("diag.servers", "127.0.0.1;nohost.vantreth.invalid");
    SettingSet("diag.ports", (std::to_string(listening.port) + ";" + std::to_string(refused)).c_str());
    SettingSet("diag.trace.hosts", "127.0.0.1");

    Recorder rec;
    // Starts at a value that a run doesn't return, so the check below proves that it was set.
    u32 result = 9;
    const std::string file = RunAll(&rec, &result);
    EXPECT_EQ(0u, result);

    // Every line ends in CR LF, and nothing else carries a CR.
    EXPECT_EQ(Count(file, "\n"), Count(file, "\r\n"));
    // Together with the line above: the counts of LF, CR and CR LF are all equal, so neither
    // character stands alone anywhere.
    EXPECT_EQ(Count(file, "\r"), Count(file, "\r\n"));
    std::string t = std::regex_replace(file, std::regex("\r\n"), "\n");

    EXPECT_EQ(0u, t.find("Halberin diagnostic utility [36678]\n\n"));
    for (u32 row = 0; row < DIAG_ROW_COUNT; ++row)
        EXPECT_EQ(1u, Count(t, "\n" + kRule + "\n= " + DiagGetRowLabel(row) + "\n" + kRule + "\n")) << row;
    std::regex completed("Completed in [0-9]+\\.[0-9]{2} seconds\n\n");
    EXPECT_EQ(6, std::distance(std::sregex_iterator(t.begin(), t.end(), completed), std::sregex_iterator()));

    // A command's header line is the command, a space, the target and the closing arrow. With an
    // empty target two spaces remain, here and in the cases below.
    EXPECT_NE(std::string::npos, t.find("*--> /bin/echo adapters  <--*\nadapters\n"));
    // The exit code ends its line and the time follows directly, with no blank line between them.
    EXPECT_NE(std::string::npos, t.find("'/bin/sh -c \"exit 2\" ' exit code 2\nCompleted in "));
    EXPECT_NE(std::string::npos, t.find("\nhello\n\n"));
    // The port is part of the Host line because the setting gave one.
    EXPECT_EQ("GET /index.html HTTP/1.1\r\nHost: " + webHost + "\r\n\r\n", web.Request());
    // This comes from the bare peer: a reply without a body element counts as invalid, whatever
    // its status line says.
    EXPECT_NE(std::string::npos, t.find("Invalid http response\n"));
    EXPECT_NE(std::string::npos, t.find("127.0.0.1\n"));
    EXPECT_NE(std::string::npos, t.find(Padded(listening.port) + " - connect succeeded\n"));
    EXPECT_NE(std::string::npos, t.find(Padded(refused) + " - connect failed\n"));
    EXPECT_NE(std::string::npos, t.find("nohost.vantreth.invalid - address lookup failed\n"));
    EXPECT_NE(std::string::npos, t.find("*--> /bin/echo trace 127.0.0.1 <--*\ntrace 127.0.0.1\n"));
    EXPECT_NE(std::string::npos, t.find("*--> /bin/echo graphics  <--*\ngraphics\n"));

    const std::string tail = "\n" + kRule + "\n= Result\n" + kRule + "\nTest complete\n<EOF>\n";
    ASSERT_GE(t.size(), tail.size());
    EXPECT_EQ(tail, t.substr(t.size() - tail.size()));

    // Each row ends with its result: what failed says so.
    const char* const results[DIAG_ROW_COUNT] = {"Complete", "Failed", "Failed", "Failed", "Complete", "Complete"};
    // Rows 2 and 3 are failed although each also had a success, because one failure outweighs any
    // result. Row 1 fails by its exit code.
    std::vector<std::string> want;
    for (u32 row = 0; row < DIAG_ROW_COUNT; ++row) {
        want.push_back(std::to_string(row) + " Testing...");
        want.push_back(std::to_string(row) + " " + results[row]);
    }
    EXPECT_EQ(want, rec.statuses);
    // A run that completes sends a single button change. Being headless it then ends by itself,
    // hence the result 0 above.
    EXPECT_EQ(std::vector<u32>{DIAG_BUTTON_FINISHED}, rec.buttons);
}

// A command that runs but prints nothing, or a program that is not installed, is not "Complete".
TEST_F(Diag, RowsThatFoundNothingOrFailedSaySo) {
    // This command exits with 0 and prints nothing, so neither a failure nor a byte is counted.
    // Rows 1 to 3 are not set here and show what the quiet settings lead to.
    SettingSet("diag.cmd.adapters", "/bin/true");
    SettingSet("diag.cmd.trace", "/nonexistent/tracer");
    SettingSet("diag.cmd.graphics", "/bin/sh -c \"exit 1\"");
    Recorder rec;
    RunAll(&rec);
    const std::vector<std::string> want = {
        "0 Testing...", "0 Nothing found", "1 Testing...", "1 Nothing found", "2 Testing...", "2 Failed",
        "3 Testing...", "3 Failed",        "4 Testing...", "4 Failed",        "5 Testing...", "5 Failed"};
    EXPECT_EQ(want, rec.statuses);
}

TEST_F(Diag, CancelDuringACommandEndsItSkipsTheRestAndSaysCanceled) {
    // Never ends by itself: the run returns only because cancelling ends the command.
    SettingSet("diag.cmd.adapters", "/bin/sleep infinity");
    Recorder rec;
    // The button is pressed as soon as row 0 shows "Testing...", while its command may be starting
    // or already asleep; the run has to end either way.
    rec.cancelAtRow = 0;
    u32 result = 9;
    std::string t = std::regex_replace(RunAll(&rec, &result), std::regex("\r\n"), "\n");
    EXPECT_EQ(0u, result);  // the dialog closed by itself
    EXPECT_EQ("Canceling", rec.buttonTextAfterCancel);
    EXPECT_FALSE(rec.enabledAfterCancel);
    EXPECT_NE(std::string::npos, t.find("*--> /bin/sleep infinity  <--*\n"));
    // A command ended by the cancel gets no exit code line, unlike one that failed by itself.
    EXPECT_EQ(std::string::npos, t.find("exit code"));
    EXPECT_EQ(std::string::npos, t.find("= " + std::string(DiagGetRowLabel(1))));
    // The row that was cut short still closes with its time, and no other row began.
    EXPECT_EQ(1u, Count(t, "Completed in "));
    const std::string tail = "= Result\n" + kRule + "\nTest canceled\n<EOF>\n";
    ASSERT_GE(t.size(), tail.size());
    EXPECT_EQ(tail, t.substr(t.size() - tail.size()));
    // A cancelled run ends by the close message, so the button never reaches its finished state.
    EXPECT_TRUE(rec.buttons.empty());
}

TEST_F(Diag, InterruptDuringTheRunCancelsItInsteadOfEndingTheProcess) {
    SettingSet("diag.cmd.connections", "/bin/sleep infinity");
    Recorder rec;
    // Row 0 completes and row 1 is interrupted. Both print a time, which makes the two counted
    // below.
    rec.interruptAtRow = 1;
    std::string t = std::regex_replace(RunAll(&rec), std::regex("\r\n"), "\n");
    EXPECT_NE(std::string::npos, t.find("*--> /bin/sleep infinity  <--*\n"));
    EXPECT_EQ(2u, Count(t, "Completed in "));
    EXPECT_NE(std::string::npos, t.find("Test canceled\n<EOF>\n"));
}

// A report that cannot be written is a failure with its path and reason, never a "Report:" line.
TEST_F(Diag, ReportThatCannotBeWrittenIsSaidSoOnStandardError) {
    // An ordinary file used as a folder: a path below it fails with ENOTDIR, whatever rights the
    // test runs with.
    std::ofstream(folder.path + "/plain") << "x";
    struct Case {
        std::string path;
        bool written;
        std::string said;  // on standard error; on standard output "Report: <path>" when written
    };
    const Case cases[] = {
        {folder.path + "/plain/NetworkDiag.log", false,
         "Report not written: " + folder.path + "/plain/NetworkDiag.log: " + std::strerror(ENOTDIR) + "\n"},
        {folder.path + "/NetworkDiag.log", true, ""},
    };
    for (const Case& c : cases) {
        DiagRunHooks hooks = {};
        hooks.toStdout = true;
        // Starts as the opposite of what is expected, so the check fails if the run leaves it
        // alone.
        bool written = !c.written;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The result is 0 in both cases; only `written` and the console text tell them apart.
        EXPECT_EQ(0u, DiagRunWith(OsTestProgPath(c.path).c_str(), &hooks, &written));
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.written, written) << c.path;
        EXPECT_EQ(c.said, err);
        EXPECT_EQ(c.written, out.find("Report: " + c.path + "\n") != std::string::npos) << out;
        EXPECT_EQ(std::string::npos, out.find("Report not written")) << out;
    }
}

// The report's system version is the one the crash report shows; the kernel's release follows as
// text. A command's last line, with or without its line break, stands apart from the row's time.
TEST_F(Diag, SystemVersionAndLineBreaksBeforeEachRowsTime) {
    const OsSystemSnapshot* system = OsSystemSnapshotGet();
    struct Case {
        const char* command;
        std::string before;  // what precedes "Completed in"
    };
    const Case cases[] = {
        {"/bin/sh -c \"exit 4\"", "' exit code 4\n"},
        {"/bin/sh -c \"printf unended\"", "\nunended\n"},
        {"/bin/sh -c \"printf 'two\\nlines'; exit 5\"", "lines\n'/bin/sh -c \"printf 'two\\nlines'; exit 5\" ' exit code 5\n"},
    };
    for (const Case& c : cases) {
        // Each case runs the whole diagnostic again and replaces the same report file.
        SettingSet("diag.cmd.adapters", c.command);
        Recorder rec;
        const std::string t = std::regex_replace(RunAll(&rec), std::regex("\r\n"), "\n");
        // The versions come from the snapshot of the system the test runs on, so the text is put
        // together here instead of being fixed.
        const std::string head = "Halberin diagnostic utility [36678]\n\nWindows version: " +
                                 std::to_string(system->osMajor) + "." + std::to_string(system->osMinor) +
                                 "\nBuild 0\n" + system->osName + "\n\n";
        EXPECT_EQ(0u, t.find(head)) << t.substr(0, 200);
        // The text and the time are searched for as one piece, so a missing line break or an extra
        // blank line between them fails the case.
        EXPECT_NE(std::string::npos, t.find(c.before + "Completed in ")) << c.command << "\n" << t.substr(0, 600);
    }
}

TEST_F(Diag, CommandOutputAndFailures) {
    struct Case {
        const char* command;
        const char* target;
        std::string want;  // the report after the header line
    };
    const std::string longLine(20000, 'x');
    const Case cases[] = {
        {"/bin/echo", "127.0.0.1", "127.0.0.1\n"},
        // Output without newlines is appended whole when the buffer fills, the rest at the end.
        {"/bin/sh -c \"printf '%20000s' '' | tr ' ' x\"", "", longLine},
        {"/bin/sh -c \"echo out; echo err 1>&2; exit 3\"", "", ""},
        {"/nonexistent/diag-tool", "", "Exec() failed 2\n"},
        {"", "", "Exec() failed 2\n"},
    };
    for (const Case& c : cases) {
        Array<char> report;
        // A null event means that these commands can't be cancelled and run to their own end.
        DiagExec(c.command, c.target, &report, nullptr);
        const std::string head = "*--> " + std::string(c.command) + " " + c.target + " <--*\n";
        std::string t = Text(report);
        ASSERT_EQ(0u, t.find(head)) << t;
        t = t.substr(head.size());
        // The two streams may arrive in either order, so each is only looked for. The exit code
        // must be the very end: its position has to equal the total length less its own.
        if (std::string(c.command).find("exit 3") != std::string::npos) {
            // Both streams arrive, by whole lines, before the exit code.
            EXPECT_NE(std::string::npos, t.find("out\n"));
            EXPECT_NE(std::string::npos, t.find("err\n"));
            const std::string code = "'" + std::string(c.command) + " ' exit code 3\n";
            EXPECT_EQ(t.size() - code.size(), t.find(code)) << t;
        } else {
            // A match at 0 means that the report begins with the expected text; what follows is
            // not checked.
            EXPECT_EQ(0u, t.find(c.want)) << c.command << "\n" << t.substr(0, 200);
        }
    }
}

TEST_F(Diag, CommandOnItsOwnThreadEndsWhenCancelled) {
    OsEvent* cancel = OsEventCreate(true, false);
    Array<char> report;
    OsThread* t = DiagExecAsync("/bin/sleep infinity", "", &report, cancel);
    ASSERT_NE(nullptr, t);
    // The thread may not have started its command yet. The event is a manual reset one and stays
    // set, so the cancel isn't lost.
    OsEventSet(cancel);
    EXPECT_TRUE(OsThreadWait(t, OS_WAIT_INFINITE));
    // The order matters: the thread uses both the event and the report, so these are destroyed or
    // read only after the wait.
    OsThreadClose(t);
    OsEventDestroy(cancel);
    EXPECT_EQ("*--> /bin/sleep infinity  <--*\n", Text(report));
}

TEST_F(Diag, RouteTraceAppendsEachAddressInOrder) {
    // Two entries with the same name make one host with two addresses, and the command runs once
    // for each, in the table's order.
    PlatHostEntry two[2] = {};
    std::strcpy(two[0].pattern, "two.test");
    std::strcpy(two[1].pattern, "two.test");
    const u8 a0[4] = {127, 0, 0, 1}, a1[4] = {127, 0, 0, 2};
    std::memcpy(two[0].addr, a0, 4);
    std::memcpy(two[1].addr, a1, 4);
    OsNetHostsSet(two, 2);
    Array<char> report;
    DiagTestTrace("/bin/echo", "two.test", &report, nullptr);
    EXPECT_EQ("*--> /bin/echo 127.0.0.1 <--*\n127.0.0.1\n*--> /bin/echo 127.0.0.2 <--*\n127.0.0.2\n",
              Text(report));
}

TEST_F(Diag, HttpReplyShapes) {
    // The body comes first and more than 1 MiB of filler follows, so the page has to be found
    // however much comes after it.
    std::string big = "HTTP/1.1 200 OK\r\n\r\n<body>hello</body>" + std::string(1 << 20, 'z');
    struct Case {
        LoopbackPeer::Mode mode;
        std::string reply;
        std::string want;
    };
    const Case cases[] = {
        {LoopbackPeer::Reply, big, "hello\n\n"},
        {LoopbackPeer::Reply, "<body>never closed", "Invalid http response\n"},
        {LoopbackPeer::Reply, "", "Invalid http response\n"},
        // Held open past the limit: the socket is closed and the row goes on.
        {LoopbackPeer::Hold, "", "Invalid http response\n"},
    };
    // Only this limit ends the held case, so it also decides how long that case takes.
    SettingSet("diag.timeout", "300");
    for (const Case& c : cases) {
        LoopbackPeer peer(c.mode, c.reply);
        Array<char> report;
        DiagTestHttp(("127.0.0.1:" + std::to_string(peer.port)).c_str(), &report, nullptr);
        EXPECT_EQ(c.want, Text(report)) << c.reply.substr(0, 40);
    }
    Array<char> report;
    // With nobody listening there is no reply to judge, and the text differs from that for an
    // invalid one.
    DiagTestHttp(("127.0.0.1:" + std::to_string(ClosedPort())).c_str(), &report, nullptr);
    EXPECT_EQ("Connect failed\n", Text(report));
}

TEST_F(Diag, ConnectionHeldOpenIsEndedAtTheLimit) {
    LoopbackPeer held(LoopbackPeer::Hold);
    SettingSet("diag.timeout", "300");
    SettingSet("diag.ports", std::to_string(held.port).c_str());
    // Auto reset, the same kind that DiagStart creates for a real run.
    OsEvent* done = OsEventCreate(false, false);
    Array<char> report;
    DiagTestConnect("127.0.0.1", &report, nullptr, done);
    OsEventDestroy(done);
    // The peer accepts and then stays silent. The line still says succeeded, because making the
    // connection is all that counts here.
    EXPECT_EQ("127.0.0.1\n" + Padded(held.port) + " - connect succeeded\n\n", Text(report));
}

TEST_F(Diag, GraphicsReportFromTheToolsFileWhichIsDeletedAfterwards) {
    struct Case {
        const char* command;
        std::string want;  // what follows the command's own output; "<file>" is the temporary file
    };
    // In the first case the shell gets the file name as $0 and writes into it. The second names no
    // file, so its own output is the result. The third deletes the file before it can be read.
    const Case cases[] = {
        {"/bin/sh -c \"echo gfx >$0\" %s", "gfx\n"},
        {"/bin/echo own output", "own output\n"},
        {"/bin/rm %s", "Error 2: unable to read file <file>\n"},
    };
    for (const Case& c : cases) {
        Array<char> report;
        DiagTestGraphics(c.command, &report, nullptr);
        std::string t = Text(report);
        std::string file;
        // The temporary file's name isn't known beforehand, so it is taken from the command's
        // header line, where it stands in place of "%s".
        if (std::string(c.command).find("%s") != std::string::npos) {
            std::smatch m;
            ASSERT_TRUE(std::regex_search(t, m, std::regex("/[^ ]*/QZT[^ \n]*"))) << t;
            file = m.str();
            // access returns 0 for a file that exists, so any other value shows that it is gone.
            EXPECT_NE(0, access(file.c_str(), F_OK)) << file;
        }
        std::string want = std::regex_replace(c.want, std::regex("<file>"), file);
        ASSERT_GE(t.size(), want.size());
        EXPECT_EQ(want, t.substr(t.size() - want.size())) << t;
    }
}

TEST(DiagDeathTest, RowOutsideTheTableIsAFailedCheck) {
    // Runs in a child process, since the failed check ends the process with code 1. The suffix of
    // the suite's name makes GoogleTest run it ahead of the ordinary tests.
    EXPECT_EXIT(DiagGetRowLabel(DIAG_ROW_COUNT), testing::ExitedWithCode(1), "");
}

TEST(DiagBody, FoundOnlyWithinTheReceivedBytes) {
    struct Case {
        std::string reply;
        u32 count;  // bytes received (the rest of the text lies beyond them)
        bool found;
        std::string body;
    };
    // The 18 characters of "<body>hello</body>" are enough, while 17 cut the close tag and nothing
    // is found. Tags match in either case, the first pair wins, and an empty body still counts as
    // found.
    const Case cases[] = {
        {"<body>hello</body>", 18, true, "hello"}, {"x<BoDy>a b</BODY><body>c</body>", 31, true, "a b"},
        {"<body></body>", 13, true, ""},           {"</body><body>", 13, false, ""},
        {"<body>hello</body>", 17, false, ""},  // the close tag is cut
        {"<body>hello</body>", 5, false, ""},      {"", 0, false, ""},
    };
    for (const Case& c : cases) {
        u32 start = 99, length = 99;
        EXPECT_EQ(c.found, DiagHttpBody(c.reply.data(), c.count, &start, &length)) << c.reply;
        if (c.found) {
            // start is an offset from the beginning of the reply. Both values are checked only
            // when a body was found.
            EXPECT_EQ(c.body, c.reply.substr(start, length));
        }
    }
}

TEST(DiagReportFile, LinesEndInCrLfWithoutStrayCrOrZero) {
    OsTestFolder folder("diagfile");
    struct Case {
        std::string text;
        std::string file;
    };
    // A lone CR and a zero byte are dropped, and an existing CR LF isn't doubled. The text with
    // the zero needs its explicit length of 4, or the string would end after the "a".
    const Case cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\r\nb\r", "a\r\nb"},
        {std::string("a\0b\n", 4), "ab\r\n"},
        {std::string(70000, 'q') + "\n", std::string(70000, 'q') + "\r\n"},
    };
    const std::string path = folder.path + "/r.log";
    for (const Case& c : cases) {
        // Starts at -1, so the check for 0 below proves that a success sets it.
        int error = -1;
        ASSERT_TRUE(DiagWriteReport(OsTestProgPath(path).c_str(), c.text.data(), static_cast<u32>(c.text.size()),
                                    &error));
        EXPECT_EQ(c.file, ReadFile(path));
        EXPECT_EQ(0, error);
    }
}

// Places no one can write a file at, root included: each failure keeps the system's reason.
TEST(DiagReportFile, UnwritablePlaceGivesTheSystemsReason) {
    OsTestFolder folder("diagfile");
    std::ofstream(folder.path + "/plain") << "x";
    // A folder that already bears the report's name, so opening it for writing fails with EISDIR.
    std::filesystem::create_directory(folder.path + "/NetworkDiag.log");
    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {folder.path + "/missing/r.log", ENOENT},
        {folder.path + "/plain/r.log", ENOTDIR},
        {folder.path + "/NetworkDiag.log", EISDIR},
    };
    for (const Case& c : cases) {
        int error = 0;
        EXPECT_FALSE(DiagWriteReport(OsTestProgPath(c.path).c_str(), "a\n", 2, &error)) << c.path;
        EXPECT_EQ(c.error, error) << c.path;
    }
}

}  // namespace
