// A first copy of the program in a child process: it passes the single-instance check, holds the
// mutex and stays until killed, the hard way, so that it never releases the mutex itself.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Os/OsSingleInstance.h"

struct OsFirstCopy {
    pid_t pid = -1;
    explicit OsFirstCopy(const char* title) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            bool another = false;
            const char answer = OsCheckSingleInstance(title, &another) ? '1' : '0';
            if (write(fds[1], &answer, 1) != 1) _exit(2);
            for (;;) pause();
        }
        close(fds[1]);
        char answer = 0;
        if (pid < 0 || read(fds[0], &answer, 1) != 1 || answer != '0') Kill();
        close(fds[0]);
    }
    OsFirstCopy(const OsFirstCopy&) = delete;
    OsFirstCopy& operator=(const OsFirstCopy&) = delete;
    ~OsFirstCopy() { Kill(); }
    bool Running() const { return pid > 0; }
    void Kill() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};
