// SIGINT, SIGTERM and SIGHUP (the terminal closed) end the client like the window's quit: a watcher thread calls EvtQuit. The
// signal handler itself only writes one byte into a pipe.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Os/Evt.h"
#include "Os/ExeIo.h"
#include "Os/ExeThread.h"

namespace {

constexpr char BYTE_QUIT = 'q';
constexpr char BYTE_STOP = 's';
constexpr u32 STOP_WAIT_MS = 2000;

int s_pipe[2] = {-1, -1};
OsThread* s_watcher;
std::once_flag s_once;

void OnSignal(int) {
    const int saved = errno;
    const char byte = BYTE_QUIT;
    // Non-blocking: with the pipe full a quit is already pending.
    ssize_t written = write(s_pipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

u32 WatcherMain(ExeThreadRecord*) {
    for (;;) {
        char byte;
        ssize_t got = read(s_pipe[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || byte == BYTE_STOP) return 0;
        LogPrintA(1, "Quit requested by a signal");
        EvtQuit();
    }
}

// Runs before the I/O layer's exit shut-down (entered after it), so that the watcher is gone when
// that looks for threads still running.
void StopWatcher() {
    const char byte = BYTE_STOP;
    ssize_t written;
    do {
        written = write(s_pipe[1], &byte, 1);
    } while (written < 0 && errno == EINTR);
    if (s_watcher) {
        OsThreadWait(s_watcher, STOP_WAIT_MS);
        OsThreadClose(s_watcher);
        s_watcher = nullptr;
    }
}

}  // namespace

void EvtQuitOnSignals() {
    std::call_once(s_once, [] {
        ExeIoEnsureStarted();
        if (pipe2(s_pipe, O_CLOEXEC) != 0) {
            LogPrintA(2, "pipe2() failed %#x", errno);
            return;
        }
        fcntl(s_pipe[1], F_SETFL, fcntl(s_pipe[1], F_GETFL) | O_NONBLOCK);
        s_watcher = ExeThreadCreate(WatcherMain, nullptr, u"EvtQuitSignal");
        ASSERT(s_watcher);
        std::atexit(StopWatcher);
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGHUP, &action, nullptr);
    });
}
