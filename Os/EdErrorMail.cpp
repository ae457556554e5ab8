// The SMTP exchange of the mailed error report. It runs after something has already failed, so it
// takes no program heap and no lock of the program: everything it keeps sits in a block at the end
// of the report buffer, and the thread is a bare detached system thread.
#include "Os/EdErrorMail.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Os/Platform/Net/OsNet.h"
#include "Os/Settings.h"

namespace {

constexpr u32 MAX_ADDRS = 16;
constexpr u32 SLICE_MS = 50;             // how often a blocked call looks at the stop request
constexpr u32 TERMINATE_WAIT_MS = 2000;  // a stop waits this long for the thread to leave
constexpr const char* DEFAULT_HELO = "localhost";

// The state names the command to send next and also indexes PATTERNS, so both must keep the same
// order.
enum : u32 {
    STATE_HELO,
    STATE_MAIL_FROM,
    STATE_RCPT_TO,
    STATE_DATA,
    STATE_MESSAGE,
    STATE_QUIT,
};

// The reply each state needs before its command goes out: the greeting before helo, 354 before the
// message text, the answer to the message before quit. The trailing space passes over continuation
// lines, so "250-" does not match and the final "250 " does.
constexpr const char* PATTERNS[] = {"2?? ", "2?? ", "2?? ", "2?? ", "354 ", "2?? "};

}  // namespace

// One exchange, built inside the report buffer. The caller fills it before the thread starts;
// after that only stop and done are shared while it runs, and the exit code is read once done is
// set.
struct EdErrorMailThread {
    // The parameter block.
    const char* report;
    u32 port;
    char host[EDERROR_MAIL_HOST_CHARS];
    char reply[EDERROR_MAIL_ADDRESS_CHARS];
    char subject[EDERROR_MAIL_SUBJECT_CHARS];
    char notes[EDERROR_MAIL_NOTES_BLOCK_CHARS];
    // The configuration, copied before the exchange starts.
    char to[EDERROR_MAIL_ADDRESS_CHARS];
    char from[EDERROR_MAIL_ADDRESS_CHARS];
    char helo[EDERROR_MAIL_ADDRESS_CHARS];
    bool configured;
    u32 timeoutMs;
    // The exchange.
    u64 deadline;  // monotonic ms
    int socket;
    u32 state;
    bool lineStart;  // data: the next byte begins a line
    EdMailReplyReader replies;
    // The thread.
    std::atomic<bool> stop;
    std::atomic<bool> done;
    u32 exitCode;
};

namespace {

bool LineMatches(const char* line, u32 available, const char* pattern) {
    for (u32 i = 0; pattern[i]; ++i) {
        if (i >= available) return false;
        if (pattern[i] != '?' && pattern[i] != line[i]) return false;
    }
    return true;
}

void Consume(EdMailReplyReader* r, u32 count) {
    // Copies from the lowest index up, so no byte is overwritten before it has been moved.
    for (u32 i = count; i < r->used; ++i) r->text[i - count] = r->text[i];
    r->used -= count;
}

}  // namespace

bool EdMailReplyMatch(EdMailReplyReader* r, const char* pattern) {
    u32 patternLen = StrLenA(pattern);
    u32 pos = 0;
    // An earlier call gave up on a line whose end had not arrived. Without a line break here,
    // everything buffered belongs to it and goes too.
    if (r->skipLine) {
        while (pos < r->used && r->text[pos] != '\n') ++pos;
        if (pos < r->used) {
            ++pos;
            r->skipLine = false;
        }
    }
    while (!r->skipLine && pos < r->used) {
        const char* line = r->text + pos;
        u32 available = r->used - pos;
        if (LineMatches(line, available, pattern)) {
            Consume(r, pos + patternLen);
            return true;
        }
        u32 end = 0;
        while (end < available && line[end] != '\n') ++end;
        if (end < available) {
            pos += end + 1;
            continue;
        }
        // An unfinished line as long as the pattern has already failed and can be dropped. A
        // shorter one, such as "25", stays because the next bytes may complete the match.
        if (available >= patternLen) {
            pos = r->used;
            r->skipLine = true;
        }
        break;
    }
    Consume(r, pos);
    return false;
}

namespace {

std::atomic<u32> s_mapFrom{0};
std::atomic<u32> s_mapTo{0};

u64 NowMs() {
    timespec ts{};
    // The monotonic clock keeps the deadline steady when the system time is changed.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<u64>(ts.tv_sec) * 1000 + static_cast<u64>(ts.tv_nsec) / 1000000;
}

const char* FileNamePart(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

// Waits until the socket is ready for `events` (or hung up); false on time-out or a stop request.
bool WaitReady(EdErrorMailThread* m, short events) {
    for (;;) {
        if (m->stop.load(std::memory_order_acquire)) return false;
        u64 now = NowMs();
        if (now >= m->deadline) return false;
        // The deadline covers the whole exchange, so each wait gets only what is left, cut into
        // slices so that a stop is noticed within about 50 ms.
        u64 left = m->deadline - now;
        pollfd p{m->socket, events, 0};
        int n = poll(&p, 1, static_cast<int>(left < SLICE_MS ? left : SLICE_MS));
        // An error or hang-up also counts as ready; the socket call that follows then reports it.
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

bool SendBytes(EdErrorMailThread* m, const char* bytes, u32 length) {
    while (length) {
        if (!WaitReady(m, POLLOUT)) return false;
        u32 error = 0;
        i32 n = OsNetSend(m->socket, bytes, length, &error);
        if (n < 0) {
            // Nothing was taken, so it waits again; WaitReady's deadline keeps this loop finite.
            if (error == OS_WSAEWOULDBLOCK) continue;
            return false;
        }
        bytes += n;
        length -= static_cast<u32>(n);
    }
    return true;
}

bool SendText(EdErrorMailThread* m, const char* text) { return SendBytes(m, text, StrLenA(text)); }

// Message text: a line that begins with "." gets a second one, so that no text from the report, the
// log or the notes can end the message early and be read as commands.
bool SendData(EdErrorMailThread* m, const char* text) {
    const char* run = text;
    for (const char* p = text; *p; ++p) {
        // Text is sent in runs that break only before a leading dot: "a\n.b" goes out as "a\n",
        // "." and ".b". The flag lives in the record because a line may span several calls.
        if (m->lineStart && *p == '.') {
            if (!SendBytes(m, run, static_cast<u32>(p - run)) || !SendBytes(m, ".", 1)) return false;
            run = p;
        }
        m->lineStart = *p == '\n';
    }
    return SendBytes(m, run, static_cast<u32>(StrLenA(run)));
}

// Reads until a buffered line starts with the pattern. False when the connection closes or fails
// first.
bool ReadReply(EdErrorMailThread* m, const char* pattern) {
    EdMailReplyReader* r = &m->replies;
    for (;;) {
        if (EdMailReplyMatch(r, pattern)) return true;
        if (!WaitReady(m, POLLIN)) return false;
        u32 error = 0;
        // The length is never 0, which would make a 0 result look like a closed connection: a
        // failed match leaves fewer bytes than the pattern has.
        i32 n = OsNetRecv(m->socket, r->text + r->used, EDERROR_MAIL_REPLY_BYTES - 1 - r->used, &error);
        if (n == 0) return false;
        if (n < 0) {
            if (error == OS_WSAEWOULDBLOCK) continue;
            return false;
        }
        r->used += static_cast<u32>(n);
    }
}

bool Connect(EdErrorMailThread* m) {
    u32 ips[MAX_ADDRS];
    u32 count = 0;
    if (OsNetResolve(m->host, ips, MAX_ADDRS, &count) != 0) return false;
    u32 port = m->port;
    // Only the port used for connecting is replaced; m->port keeps its value, so Exchange still
    // applies the rules of the port that was asked for.
    if (s_mapFrom.load() && port == s_mapFrom.load()) port = s_mapTo.load();
    for (u32 i = 0; i < count; ++i) {
        if (m->stop.load(std::memory_order_acquire)) return false;
        u32 error = 0;
        int s = OsNetSocketCreate(&error);
        if (s == OS_NET_INVALID) return false;
        m->socket = s;
        error = OsNetConnect(s, AF_INET, htons(static_cast<u16>(port)), ips[i]);
        // A connect that would block is still in progress. Once the socket turns writable, its
        // error value tells the outcome, 0 meaning connected. If the wait fails, the error stays
        // set and the address is given up.
        if (error == OS_WSAEWOULDBLOCK && WaitReady(m, POLLOUT)) error = OsNetGetSocketError(s);
        // The socket stays open in the record; Exchange closes it.
        if (!error) return true;
        OsNetClose(s);
        m->socket = OS_NET_INVALID;
    }
    return false;
}

// The recipient that state 2 sends next; moves `pos` behind it. True while more follow.
bool NextRecipient(const char* list, u32* pos, char* out, u32 size) {
    // For "a; b" the first call gives "a" and true with the position at 2; the second skips the
    // space and gives "b" and false.
    u32 p = *pos;
    while (list[p] == ' ') ++p;
    u32 end = p;
    while (list[end] && list[end] != ';') ++end;
    u32 n = end - p < size - 1 ? end - p : size - 1;
    for (u32 i = 0; i < n; ++i) out[i] = list[p + i];
    out[n] = 0;
    bool more = list[end] == ';';
    *pos = more ? end + 1 : end;
    return more;
}

// Sends the current state's command and moves the state on, so that the next ReadReply waits for
// the answer this command needs.
bool SendCommand(EdErrorMailThread* m, u32* recipientPos) {
    switch (m->state) {
    case STATE_HELO:
        m->state = STATE_MAIL_FROM;
        return SendText(m, "helo ") && SendText(m, m->helo) && SendText(m, "\r\n");
    case STATE_MAIL_FROM:
        m->state = STATE_RCPT_TO;
        *recipientPos = 0;
        return SendText(m, "mail from:<") && SendText(m, m->from) && SendText(m, ">\r\n");
    case STATE_RCPT_TO: {
        char address[EDERROR_MAIL_ADDRESS_CHARS];
        // The state stays here while recipients remain, so each is accepted before the next is
        // sent; the last one moves on to data.
        if (!NextRecipient(m->to, recipientPos, address, sizeof address)) m->state = STATE_DATA;
        return SendText(m, "rcpt to:<") && SendText(m, address) && SendText(m, ">\r\n");
    }
    case STATE_DATA:
        m->state = STATE_MESSAGE;
        return SendText(m, "data\r\n");
    case STATE_MESSAGE: {
        m->lineStart = true;
        // The closing dot goes through SendText, because SendData would double it and the message
        // would not end.
        bool ok = SendData(m, "From: ") && SendData(m, m->from) && SendData(m, " <") && SendData(m, m->from) &&
                  SendData(m, ">\r\nTo: ") && SendData(m, m->to) && SendData(m, "\r\nSubject: ") &&
                  SendData(m, m->subject) && SendData(m, "\r\nContent-Type: text/plain; charset=\"utf-8\"") &&
                  SendData(m, "\r\n\r\n") && SendData(m, m->report) && SendData(m, "\r\n*--> Email from <--*\r\n") &&
                  SendData(m, m->reply) && SendData(m, "\r\n\r\n") && SendData(m, m->notes) &&
                  SendText(m, "\r\n.\r\n");
        // Moves on only when the whole message went out, since Exchange takes this state to mean
        // delivered.
        if (ok) m->state = STATE_QUIT;
        return ok;
    }
    default:
        // The state stays put, so the loop in Exchange runs on until a read or a send fails, as
        // when the server closes the connection.
        return SendText(m, "quit\r\n");
    }
}

u32 Exchange(EdErrorMailThread* m) {
    // Set before the name lookup, so time spent there counts against the limit as well.
    m->deadline = NowMs() + m->timeoutMs;
    if (!m->configured || !m->port || m->port > 0xFFFF || !Connect(m)) return EDERROR_MAIL_NOT_DELIVERED;
    bool ok = true;
    if (m->port != EDERROR_MAIL_DEFAULT_PORT) ok = SendBytes(m, reinterpret_cast<const char*>(&EDERROR_MAIL_LEADING_BYTE), 1);
    u32 recipientPos = 0;
    while (ok && ReadReply(m, PATTERNS[m->state])) ok = SendCommand(m, &recipientPos);
    OsNetShutdown(m->socket);
    OsNetClose(m->socket);
    m->socket = OS_NET_INVALID;
    // Judged by the state and not by ok: a connection that breaks after the message was sent still
    // counts as delivered.
    return m->state == STATE_QUIT ? EDERROR_MAIL_DELIVERED : EDERROR_MAIL_NOT_DELIVERED;
}

void* ThreadMain(void* param) {
    auto* m = static_cast<EdErrorMailThread*>(param);
    // Written before done is set, so whoever sees done also sees the code.
    m->exitCode = Exchange(m);
    // The last touch of the block: after this the buffer may go away.
    m->done.store(true, std::memory_order_release);
    return nullptr;
}

void CopyCut(char* dst, const char* src, u32 size) { StrCopyA(dst, src ? src : "", size); }

}  // namespace

u32 EdErrorMailBlockBytes() { return sizeof(EdErrorMailThread); }

EdErrorMailThread* EdErrorMailReport(const char* programName, const char* serverText, const char* kind,
                                     const char* sourceFile, i32 line, const char* notesUtf8, u32 bufferSize,
                                     char* reportText, bool synchronous, bool includeReplyAddress,
                                     u32* syncExitCode) {
    ASSERT(reportText && bufferSize > sizeof(EdErrorMailThread) + alignof(EdErrorMailThread));
    const char* file = FileNamePart(sourceFile ? sourceFile : "");
    // The block goes as far back as it fits, then down to its alignment: an address of 1003 with
    // 8-byte alignment becomes 1000, and byte 999 takes the terminating zero.
    uptr end = reinterpret_cast<uptr>(reportText) + bufferSize - sizeof(EdErrorMailThread);
    end &= ~static_cast<uptr>(alignof(EdErrorMailThread) - 1);
    reinterpret_cast<char*>(end)[-1] = 0;  // the report text ends where the block starts
    // The empty parentheses zero the block: the notes start empty, the reply reader holds nothing,
    // and stop and done are false.
    auto* m = new (reinterpret_cast<void*>(end)) EdErrorMailThread();
    m->report = reportText;
    m->socket = OS_NET_INVALID;
    m->state = STATE_HELO;

    // The server text: host, then an optional ":port".
    CopyCut(m->host, serverText, sizeof m->host);
    m->port = EDERROR_MAIL_DEFAULT_PORT;
    for (char* p = m->host; *p; ++p) {
        // The first colon splits the text: "mail:2525" gives host "mail" and port 2525, while
        // "mail:" or "mail:25x" gives port 0, which Exchange refuses before connecting.
        if (*p != ':') continue;
        *p = 0;
        const char* digits = p + 1;
        const char* stop = nullptr;
        m->port = StrToUnsignedA(digits, &stop, 10);
        if (stop == digits || (stop && *stop)) m->port = 0;  // not a port: nothing to connect to
        break;
    }

    // Configuration: the report mailbox, the no-reply sender and the mail domain after "helo".
    CopyCut(m->to, SettingGet("report.to"), sizeof m->to);
    CopyCut(m->from, SettingGet("report.from"), sizeof m->from);
    m->timeoutMs = SettingGetUnsigned("report.timeout", EDERROR_MAIL_TIMEOUT_MS);
    m->configured = m->host[0] && m->to[0] && m->from[0];
    const char* at = nullptr;
    // Keeps the last "@", so the domain is what follows it; with none, or nothing behind it, the
    // default name is used.
    for (const char* p = m->from; *p; ++p)
        if (*p == '@') at = p + 1;
    CopyCut(m->helo, at && *at ? at : DEFAULT_HELO, sizeof m->helo);

    const char* userReply = EdErrorGetReplyAddress();
    CopyCut(m->reply, includeReplyAddress && userReply[0] ? userReply : m->from, sizeof m->reply);
    bool hasNotes = notesUtf8 && notesUtf8[0];
    StrPrintfA(m->subject, sizeof m->subject, "Error:%s %s (%s:%u)%s", kind ? kind : "", programName ? programName : "",
               file, static_cast<u32>(line), hasNotes ? " (notes)" : "");
    if (hasNotes) {
        // Cut before formatting, so the heading and closing line break still fit: 13 + 1536 + 2
        // characters and the zero make 1552 of 1554.
        char notes[EDERROR_MAIL_NOTES_BYTES + 1];
        CopyCut(notes, notesUtf8, sizeof notes);
        StrPrintfA(m->notes, sizeof m->notes, "User notes:\r\n%s\r\n", notes);
    }

    if (synchronous) {
        u32 code = Exchange(m);
        if (syncExitCode) *syncExitCode = code;
        return nullptr;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody joins the thread, so its end shows only through the done flag.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int error = pthread_create(&thread, &attr, ThreadMain, m);
    pthread_attr_destroy(&attr);
    if (error) return nullptr;
    return m;
}

bool EdErrorMailThreadDone(const EdErrorMailThread* thread, u32* exitCode) {
    if (!thread || !thread->done.load(std::memory_order_acquire)) return false;
    // Read only after the acquire load of done has returned true; before that the thread may still
    // be writing it.
    if (exitCode) *exitCode = thread->exitCode;
    return true;
}

bool EdErrorMailThreadWait(EdErrorMailThread* thread, u32 timeoutMs, u32* exitCode) {
    u64 until = NowMs() + timeoutMs;
    for (;;) {
        // Tested before the clock, so a time-out of 0 still checks once.
        if (EdErrorMailThreadDone(thread, exitCode)) return true;
        if (NowMs() >= until) return false;
        usleep(2000);
    }
}

void EdErrorMailThreadTerminate(EdErrorMailThread* thread) {
    if (!thread) return;
    // Only asks: the thread sees the flag in its waits and between addresses, closes its own
    // socket and sets done.
    thread->stop.store(true, std::memory_order_release);
    EdErrorMailThreadWait(thread, TERMINATE_WAIT_MS, nullptr);
}

void EdErrorMailSetPortMapForTest(u32 fromPort, u32 toPort) {
    // The target is stored first, so a Connect that sees the new fromPort also finds its toPort.
    s_mapTo.store(toPort);
    s_mapFrom.store(fromPort);
}
