/*
 * Runs commands with their output captured, and holds small file and signal helpers.
 * PlatChildSpawn hands back a pid and the read ends of two output pipes; PlatReadOrStop reads such
 * a pipe until a stop pipe is signalled, PlatChildWait reaps the child and PlatChildKill ends its
 * process group. Separately, an interrupt watch turns SIGINT and SIGTERM into bytes on a pipe, so
 * that its callback runs on an ordinary thread and not inside a signal handler.
 */
#include "Os/Platform/Proc/PlatExec.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

void CloseBoth(int fds[2]) {
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) close(fds[i]);
}

}  // namespace

bool PlatChildSpawn(const char* const* argv, PlatChild* child, const char** call, u32* error) {
    child->pid = -1;
    child->outFd = child->errFd = -1;
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    // Every end is close-on-exec: the child gets only the copies placed on 0, 1 and 2, and
    // commands started by other threads meanwhile inherit none of them.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        *call = "CreatePipe";
        *error = static_cast<u32>(errno);
        // errno is saved first because close may change it. Pipes that were not made still hold -1
        // and are skipped.
        CloseBoth(in);
        CloseBoth(out);
        CloseBoth(err);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_init(&attr);
    // A new program inherits blocked and ignored signals, so the mask is emptied and these three
    // go back to their default action.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // A group of its own, so that cancelling ends what the command started too.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, &attr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The child has its own copies. Closing both stdin ends gives it end of file at once; a write
    // end kept open here would stop the output pipes from ever reaching end of stream.
    close(in[0]);
    close(in[1]);
    close(out[1]);
    close(err[1]);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        *call = "Exec";
        *error = static_cast<u32>(rc);
        close(out[0]);
        close(err[0]);
        return false;
    }
    child->pid = pid;
    child->outFd = out[0];
    child->errFd = err[0];
    return true;
}

// Keeps later files and pipes off numbers 0 to 2, where stray output would reach them or the dup2
// steps of PlatChildSpawn would collide with them. It must therefore run before they are opened.
void PlatStdStreamsEnsure() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower ones are open by now, so the open takes this number.
        const int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got < 0) continue;  // nothing can stand in; the text is lost either way
        if (got != fd) {
            dup2(got, fd);
            close(got);
        }
    }
}

bool PlatChildWait(int pid, i32* exitCode) {
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, 0);
        if (r == pid) break;
        if (r < 0 && errno == EINTR) continue;
        return false;
    }
    // Death by signal gives 128 plus its number, as in shells: SIGKILL, 9, gives 137.
    if (WIFEXITED(status))
        *exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        *exitCode = 128 + WTERMSIG(status);
    else
        *exitCode = -1;
    return true;
}

void PlatChildKill(int pid) {
    // kill takes 0 as the caller's own group and -1 as every process it may signal, so neither may
    // get through.
    if (pid <= 0) return;
    // The negative number addresses the group that PlatChildSpawn made with the child as its
    // leader.
    if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
}

i32 PlatReadOrStop(int fd, int stopFd, void* buffer, u32 size) {
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        int n = poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // Tested first, so a stop wins over waiting output. The byte is not read, so the pipe
        // stays readable and later calls stop too.
        if (fds[1].revents) return -1;
        if (!fds[0].revents) continue;
        ssize_t got = read(fd, buffer, size);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return -1;
        }
        // 0 means end of stream; a stop and an error both give -1.
        return static_cast<i32>(got);
    }
}

bool PlatStopPipeCreate(int fds[2]) {
    return pipe2(fds, O_CLOEXEC) == 0;
}

void PlatStopPipeSignal(int writeFd) {
    const char one = 1;
    while (write(writeFd, &one, 1) < 0 && errno == EINTR) {
    }
}

void PlatChildCloseFd(int fd) {
    if (fd >= 0) close(fd);
}

const char* PlatErrorText(u32 error) {
    return strerror(static_cast<int>(error));
}

bool PlatTempFileCreate(const char* prefix, char* path, u32 size) {
    const char* dir = getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    int n = snprintf(path, size, "%s/%sXXXXXX", dir, prefix);
    // snprintf returns the full length it wanted, so a cut path, which would lack its closing X's,
    // is caught here.
    if (n < 0 || static_cast<u32>(n) >= size) return false;
    int fd = mkostemp(path, O_CLOEXEC);
    if (fd < 0) {
        path[0] = 0;
        return false;
    }
    // The empty file stays on disk to hold the name; removing it is up to the caller.
    close(fd);
    return true;
}

bool PlatFileReadAll(const char* path, u32 limit, char** data, u32* length, u32* error) {
    *data = nullptr;
    *length = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = static_cast<u32>(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = static_cast<u32>(errno);
        close(fd);
        return false;
    }
    // Compared in 64 bits, before the cast to u32 below could cut the size.
    if (!S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) > limit) {
        *error = S_ISREG(st.st_mode) ? EFBIG : EINVAL;
        close(fd);
        return false;
    }
    u32 want = static_cast<u32>(st.st_size);
    // malloc(0) may return null, which would pass for lack of memory. The buffer goes to the
    // caller, to be freed, and has no terminator.
    char* buffer = static_cast<char*>(malloc(want ? want : 1));
    u32 have = 0;
    while (buffer && have < want) {
        ssize_t got = read(fd, buffer + have, want - have);
        if (got < 0 && errno == EINTR) continue;
        // A file that shrank since fstat ends the loop early; `length` tells how much was read.
        if (got <= 0) break;
        have += static_cast<u32>(got);
    }
    close(fd);
    if (!buffer) {
        *error = ENOMEM;
        return false;
    }
    *data = buffer;
    *length = have;
    return true;
}

void PlatFileDelete(const char* path) {
    unlink(path);
}

// ---- Interrupts ----------------------------------------------------------------------------------

struct PlatInterruptWatch {
    int fds[2];
    void (*proc)(void*);
    void* user;
    pthread_t thread;
    struct sigaction oldInt, oldTerm;
};

namespace {

// A handler gets no user pointer, so it finds the pipe here. There is room for one watch at a
// time.
volatile sig_atomic_t s_interruptFd = -1;

void OnInterrupt(int) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char one = 1;
    if (s_interruptFd >= 0) (void)!write(s_interruptFd, &one, 1);
    errno = saved;
}

void* InterruptThread(void* arg) {
    PlatInterruptWatch* w = static_cast<PlatInterruptWatch*>(arg);
    for (;;) {
        char c = 0;
        ssize_t n = read(w->fds[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // PlatInterruptWatchStop sends the zero; the handler sends ones.
        if (n <= 0 || c == 0) return nullptr;  // stopped
        w->proc(w->user);
    }
}

}  // namespace

PlatInterruptWatch* PlatInterruptWatchStart(void (*proc)(void* user), void* user) {
    auto* w = new PlatInterruptWatch{};
    w->proc = proc;
    w->user = user;
    if (pipe2(w->fds, O_CLOEXEC) != 0) {
        delete w;
        return nullptr;
    }
    if (pthread_create(&w->thread, nullptr, InterruptThread, w) != 0) {
        close(w->fds[0]);
        close(w->fds[1]);
        delete w;
        return nullptr;
    }
    // Set before the handlers go in, so that the first signal already finds the pipe and its
    // thread.
    s_interruptFd = w->fds[1];
    struct sigaction sa = {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &w->oldInt);
    sigaction(SIGTERM, &sa, &w->oldTerm);
    return w;
}

void PlatInterruptWatchStop(PlatInterruptWatch* w) {
    if (!w) return;
    // Handlers and descriptor go before the pipe is closed, since its number may then be reused
    // for another file.
    sigaction(SIGINT, &w->oldInt, nullptr);
    sigaction(SIGTERM, &w->oldTerm, nullptr);
    s_interruptFd = -1;
    const char zero = 0;
    while (write(w->fds[1], &zero, 1) < 0 && errno == EINTR) {
    }
    // Waits for a running callback before `w` is freed, so this must not be called from the
    // callback itself.
    pthread_join(w->thread, nullptr);
    close(w->fds[0]);
    close(w->fds[1]);
    delete w;
}
