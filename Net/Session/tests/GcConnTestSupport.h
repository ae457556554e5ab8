// Shared support of the connection tests: a task driven by hand on a fake clock, a recorder of the
// session's group-30 events, and a plain TCP listener on 127.0.0.1.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/Log.h"
#include "Net/Session/GcApi.h"
#include "Os/Evt.h"
#include "Os/ExeIo.h"
#include "Os/OsSock.h"

// Lets a test drive an event task one pass at a time and look at what it posted. StartTestTask
// creates the task, whose start registers the recorder; each RunTask moves the fake clock and runs
// one pass, and recorded events collect in g_events for the query helpers. RunInTask carries a
// piece of work into the task through a single slot and a private event. The recorder's globals
// have no lock, so they belong to the thread that runs the passes, while the listener uses its own
// thread and guards its lists with a mutex.
struct SeenEvent {
    u32 type;
    u32 key;
    std::vector<u8> data;
};

inline std::vector<SeenEvent> g_events;
// Set from inside the task's start, so a value other than null proves that the start ran.
inline EvtTask* g_testTask = nullptr;
inline bool g_markHandled = true;  // stop the events at the recorder (no registry behind it)
inline void (*g_onTaskStart)() = nullptr;
// Starts 256 ms below 0x80000000. With 17 ms passes the 15th reaches 0x7FFFFFFF and the 16th
// 0x80000010, so even short tests cross the sign bit. It is not set back between tests.
inline std::atomic<u32> g_fakeNow{0x7FFFFF00u};

inline u32 TestNow() {
    return g_fakeNow.load();
}

// Work handed to the task (operations that must run on the session task).
inline constexpr u32 TEST_RUN_EVENT = 0x7E57;
// A single slot: it stays filled until the task has taken the work, which is how RunInTask knows
// when to stop.
inline std::function<void()> g_taskWork;

// The payload is a head followed by head.size bytes, copied here so tests can read them after the
// event is gone. Work events are run and consumed without being recorded.
inline void RecordEvent(EvtDispatchState* state, const void* payload) {
    EvtAppHead head;
    std::memcpy(&head, payload, sizeof head);
    if (head.type == TEST_RUN_EVENT) {
        std::function<void()> work = std::move(g_taskWork);
        // A moved-from function has an unspecified value, so the slot is emptied explicitly;
        // RunInTask tests it. Doing so before the call also leaves the slot free while the work
        // runs.
        g_taskWork = nullptr;
        if (work) work();
        *state->handled = 1;
        return;
    }
    const u8* d = static_cast<const u8*>(payload) + sizeof head;
    g_events.push_back({head.type, head.key, std::vector<u8>(d, d + head.size)});
    // Only types 4 to 9 are stopped; others pass on to later handlers even when g_markHandled is
    // set.
    if (g_markHandled && head.type >= 4 && head.type <= 9) *state->handled = 1;
}

// The recorder must see an event before the session's handler, which registers with 1 instead of
// 5, or it could not stop it. The test's own start hook runs last, with the recorder already in
// place.
inline void TaskStart(EvtDispatchState*, const void*) {
    g_testTask = EvtGetCurrentTask();
    EvtRegisterHandler(EVT_GROUP_APP, RecordEvent, 5);
    if (g_onTaskStart) g_onTaskStart();
}

// One pass of the task: the fake clock moves on by `advanceMs`.
inline void RunTask(u32 advanceMs = 17) {
    g_fakeNow += advanceMs;
    EvtWorkerRun(g_fakeNow, 1);
}

// Runs the task (about 1 ms of real time per pass) until `done` holds or `timeoutMs` passed.
inline bool RunUntil(const std::function<bool()>& done, u32 timeoutMs = 5000, u32 advanceMs = 17) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        RunTask(advanceMs);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// The client's frame loop flushes the connections once per frame.
inline void FlushOnFrame(EvtDispatchState*, const void*) {
    GcFlushConnections();
}

inline u32 CountEvents(u32 type) {
    u32 n = 0;
    for (const SeenEvent& e : g_events) n += e.type == type;
    return n;
}

// Null if there is none. The pointer leads into g_events, so it is good only until the next event
// is recorded or the list is cleared.
inline const SeenEvent* FirstEvent(u32 type) {
    for (const SeenEvent& e : g_events)
        if (e.type == type) return &e;
    return nullptr;
}

inline const SeenEvent* LastEvent(u32 type) {
    for (auto it = g_events.rbegin(); it != g_events.rend(); ++it)
        if (it->type == type) return &*it;
    return nullptr;
}

// Runs `work` on the task during its next pass.
inline void RunInTask(std::function<void()> work) {
    g_taskWork = std::move(work);
    EvtPostEvent(g_testTask, 0, TEST_RUN_EVENT, nullptr, 0);
    for (int i = 0; i < 100 && g_taskWork; ++i) RunTask(17);
    ASSERT_FALSE(g_taskWork) << "the task did not run";
}

inline void StartTestTask(bool markHandled, void (*onStart)() = nullptr) {
    W9xSocketRegister();
    EvtSetPollRegistrationForTest(false);
    EvtSetClockForTest(TestNow);
    EvtSetFrameRate(0);
    EvtSetDefaultFramePeriod(17);
    g_events.clear();
    g_testTask = nullptr;
    // Both values must be in place before the first pass, because the task's start and the
    // recorder read them.
    g_markHandled = markHandled;
    g_onTaskStart = onStart;
    EvtTask* task = EvtTaskCreate(EVT_TASK_BOUND, TaskStart, 0, nullptr);
    ASSERT_TRUE(EvtTaskSchedule(task));
    // Runs the start without moving the clock.
    RunTask(0);
    ASSERT_NE(g_testTask, nullptr);
}

// The quit needs passes to take effect: up to eight, each 1 second of task time. The fake clock is
// taken away only after the last of them.
inline void StopTestTask() {
    if (EvtGetLiveTaskCountForTest()) {
        EvtQuit();
        for (int i = 0; i < 8 && EvtGetLiveTaskCountForTest(); ++i) RunTask(1000);
    }
    EvtResetForTest();
    ExeIoResetQuitForTest();
    EvtSetClockForTest(nullptr);
    g_testTask = nullptr;
}

// Counts log lines containing `needle` that arrive after construction.
class LogWatch {
public:
    LogWatch() : reader_(LogQueueCreate(false)) {}
    ~LogWatch() { LogQueueDestroy(reader_); }
    // Moves newly queued lines into lines_ and counts over all of them, so repeated calls give a
    // running total. A line that holds the text twice counts once.
    u32 Count(const std::u16string& needle) {
        int level;
        while (const char16_t* text = LogQueueRead(reader_, &level)) lines_.push_back(text);
        u32 n = 0;
        for (const std::u16string& l : lines_) n += l.find(needle) != std::u16string::npos;
        return n;
    }

private:
    LogReader* reader_;
    std::vector<std::u16string> lines_;
};

// A plain listener on 127.0.0.1 (ephemeral port) that accepts on its own thread and keeps what each
// connection sends.
class TestListener {
public:
    // Binding to port 0 lets the system choose, and getsockname tells which port it was. The
    // socket listens before the thread starts, so a client can connect at once and wait in the
    // backlog.
    TestListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 16);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    // The thread is joined before any descriptor is closed, so it never polls a closed one. Its 5
    // ms poll limit keeps the join short.
    ~TestListener() {
        stop_ = true;
        thread_.join();
        for (int c : clients_) close(c);
        close(fd_);
    }
    u16 Port() const { return port_; }
    u32 Accepted() const { return accepted_.load(); }
    // Connections are numbered in the order accepted. One not yet accepted gives an empty result,
    // so a test can poll this from the start.
    std::vector<u8> Received(u32 index) {
        std::lock_guard lock(mutex_);
        return index < received_.size() ? received_[index] : std::vector<u8>{};
    }
    void SendTo(u32 index, const void* bytes, u32 length) {
        std::lock_guard lock(mutex_);
        if (index < clients_.size()) (void)!write(clients_[index], bytes, length);
    }
    // Shuts the connection down but keeps the descriptor, which the thread still polls and the
    // destructor closes once. The peer sees the end of the stream.
    void CloseClient(u32 index) {
        std::lock_guard lock(mutex_);
        if (index < clients_.size()) shutdown(clients_[index], SHUT_RDWR);
    }

private:
    void Run() {
        while (!stop_) {
            std::vector<pollfd> fds{{fd_, POLLIN, 0}};
            {
                std::lock_guard lock(mutex_);
                // Polls a copy of the list, so the mutex is not held while waiting and the test's
                // calls are not blocked.
                for (int c : clients_) fds.push_back({c, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), 5) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                int c = accept(fd_, nullptr, nullptr);
                if (c >= 0) {
                    std::lock_guard lock(mutex_);
                    // Both lists grow together under one lock, so an index means the same
                    // connection in each.
                    clients_.push_back(c);
                    received_.emplace_back();
                    accepted_++;
                }
            }
            // Entry 0 is the listener, so entry i belongs to client i - 1. Clients are never
            // removed, so this still holds after an accept in the same round; the new client is
            // polled from the next round on.
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                u8 buf[4096];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    std::lock_guard lock(mutex_);
                    received_[i - 1].insert(received_[i - 1].end(), buf, buf + n);
                }
            }
        }
    }
    int fd_ = -1;
    u16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<u32> accepted_{0};
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<std::vector<u8>> received_;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens: connecting to it is refused.
inline u16 RefusingPort() {
    // The socket is bound only to learn a free port and never listens.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

inline ExeAddr Loopback(u16 port) {
    ExeAddr a;
    ExeAddrMake(&a, 0x7F000001u, port);
    return a;
}
