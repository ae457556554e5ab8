// Commands of the diagnostic: started with an argument vector, their output and error read by
// two "Reader" threads into the report, ended by the cancel event.
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Base/rtl/Str.h"
#include "Net/Diag/DiagApi.h"
#include "Net/Diag/DiagInternal.h"
#include "Os/ExeThread.h"
#include "Os/OsEvent.h"
#include "Os/Platform/Proc/PlatExec.h"

namespace {

constexpr u32 READ_PIECE = 8192;
constexpr u32 ENOENT_CODE = 2;

struct ExecRun {
    std::mutex lock;  // each command run has its own
    Array<char>* report;
};

struct Reader {
    ExecRun* run;
    int fd;
    int stopFd;
};

u32 ReaderProc(ExeThreadRecord* record) {
    Reader* r = static_cast<Reader*>(record->param);
    char buffer[READ_PIECE];
    u32 kept = 0;
    for (;;) {
        i32 n = PlatReadOrStop(r->fd, r->stopFd, buffer + kept, READ_PIECE - kept);
        if (n <= 0) break;
        kept += static_cast<u32>(n);
        // Whole lines only, so that output and error interleave by lines; a full buffer without
        // a newline goes whole.
        u32 end = kept;
        while (end && buffer[end - 1] != '\n') --end;
        if (!end && kept == READ_PIECE) end = kept;
        if (!end) continue;
        {
            std::lock_guard<std::mutex> hold(r->run->lock);
            DiagAppendBytes(r->run->report, buffer, end);
        }
        DiagNoteResult(end);
        std::memmove(buffer, buffer + end, kept - end);
        kept -= end;
    }
    if (kept) {
        std::lock_guard<std::mutex> hold(r->run->lock);
        DiagAppendBytes(r->run->report, buffer, kept);
        DiagNoteResult(kept);
    }
    return 0;
}

struct Waiter {
    int pid;
    i32 exitCode;
    bool ok;
    OsEvent* ended;
};

u32 WaiterProc(void* arg) {
    Waiter* w = static_cast<Waiter*>(arg);
    w->ok = PlatChildWait(w->pid, &w->exitCode);
    OsEventSet(w->ended);
    return 0;
}

void AppendFailure(Array<char>* report, const char* call, u32 error) {
    DiagAppend(report, "%s() failed %u\n%s\n", call, error, PlatErrorText(error));
    DiagNoteFailure();
}

// The command's words (double quotes group) and the target as one more when it is not empty.
std::vector<std::string> ArgumentsOf(const char* command, const char* target) {
    std::vector<std::string> args;
    Array<char16_t> wide;
    StrPrintfArray(&wide, u"%S", command);
    const char16_t* cursor = wide.Data();
    for (;;) {
        Array<char16_t> token;
        if (!StrTokenizeArray(&cursor, &token)) break;
        Array<char> narrow;
        StrPrintfArrayA(&narrow, "%S", token.Data());
        args.emplace_back(narrow.Data());
    }
    if (*target) args.emplace_back(target);
    return args;
}

struct AsyncRecord {
    std::string command;
    std::string target;
    Array<char>* report;
    OsEvent* cancel;
};

u32 AsyncProc(ExeThreadRecord* record) {
    AsyncRecord* a = static_cast<AsyncRecord*>(record->param);
    DiagExec(a->command.c_str(), a->target.c_str(), a->report, a->cancel);
    delete a;
    return 0;
}

}  // namespace

void DiagExec(const char* command, const char* target, Array<char>* report, OsEvent* cancel) {
    ASSERT(command && target && report);
    std::string line = std::string(command) + " " + target;
    DiagAppend(report, "*--> %s <--*\n", line.c_str());

    std::vector<std::string> args = ArgumentsOf(command, target);
    if (args.empty()) {
        AppendFailure(report, "Exec", ENOENT_CODE);
        return;
    }
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    int stop[2];
    if (!PlatStopPipeCreate(stop)) {
        AppendFailure(report, "CreatePipe", static_cast<u32>(errno));
        return;
    }
    PlatChild child;
    const char* call = "";
    u32 error = 0;
    if (!PlatChildSpawn(argv.data(), &child, &call, &error)) {
        AppendFailure(report, call, error);
        PlatChildCloseFd(stop[0]);
        PlatChildCloseFd(stop[1]);
        return;
    }

    ExecRun run;
    run.report = report;
    Reader readers[2] = {{&run, child.outFd, stop[0]}, {&run, child.errFd, stop[0]}};
    OsThread* threads[2] = {};
    for (u32 i = 0; i < 2; ++i) {
        threads[i] = ExeThreadCreate(ReaderProc, &readers[i], u"Reader");
        if (!threads[i]) {
            u32 e = static_cast<u32>(errno);
            // Nobody drains this pipe: closing it keeps the command from blocking on it.
            PlatChildCloseFd(readers[i].fd);
            readers[i].fd = -1;
            std::lock_guard<std::mutex> hold(run.lock);
            AppendFailure(report, "ThreadCreate", e);
        }
    }

    Waiter waiter = {child.pid, 0, false, OsEventCreate(true, false)};
    OsThread* waitThread = OsThreadCreate(WaiterProc, &waiter, false);
    bool selfEnded = false;
    bool terminated = false;
    if (!waitThread) {
        // Without a waiter the cancel event could not end the command: end it now.
        PlatChildKill(child.pid);
        terminated = true;
        waiter.ok = PlatChildWait(child.pid, &waiter.exitCode);
    } else {
        OsEvent* events[2] = {waiter.ended, cancel};
        u32 which = OsEventWaitAny(events, cancel ? 2 : 1, OS_WAIT_INFINITE);
        if (which == 0) {
            if (waiter.ok) {
                selfEnded = true;
            } else {
                std::lock_guard<std::mutex> hold(run.lock);
                DiagAppend(report, "'%s' failed to end\n", line.c_str());
                DiagNoteFailure();
            }
        } else {
            PlatChildKill(child.pid);
            terminated = true;
            OsEventWait(waiter.ended, OS_WAIT_INFINITE);
        }
        OsThreadWait(waitThread, OS_WAIT_INFINITE);
        OsThreadClose(waitThread);
    }
    OsEventDestroy(waiter.ended);

    // Something the command started may still hold its output open: after a termination, or once
    // cancelled, the readers are told to stop.
    bool stopped = false;
    for (OsThread* t : threads) {
        if (!t) continue;
        while (!OsThreadWait(t, 1000)) {
            if (!stopped && (terminated || (cancel && OsEventWait(cancel, 0)))) {
                PlatStopPipeSignal(stop[1]);
                stopped = true;
            }
        }
        OsThreadClose(t);
    }
    PlatChildCloseFd(readers[0].fd);
    PlatChildCloseFd(readers[1].fd);
    PlatChildCloseFd(stop[0]);
    PlatChildCloseFd(stop[1]);

    if (selfEnded && waiter.exitCode != 0) {
        // Its own line: the next command's header or the row's time follows.
        DiagEndLine(report);
        DiagAppend(report, "'%s' exit code %d\n", line.c_str(), waiter.exitCode);
        DiagNoteFailure();
    }
}

OsThread* DiagExecAsync(const char* command, const char* target, Array<char>* report, OsEvent* cancel) {
    ASSERT(command && target && report);
    AsyncRecord* a = new AsyncRecord{command, target, report, cancel};
    OsThread* t = ExeThreadCreate(AsyncProc, a, u"Exec");
    if (!t) {
        u32 e = static_cast<u32>(errno);
        delete a;
        AppendFailure(report, "ThreadCreate", e);
    }
    return t;
}
