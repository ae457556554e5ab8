/*
 * Fetches identity data from the system and hands it out in the program's own forms: random bytes
 * become a GUID, and 8-bit names and arguments become 16-bit text. Both name functions end in
 * ToWide, which does the cutting and covers a missing name. The command line is read once, joined
 * by OsCmdJoinArgs and then kept under a lock. Test overrides, when set, are looked at before the
 * system's values.
 */
#include "Os/OsIdentity.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "Base/rtl/Str.h"
#include "Os/OsStr.h"

namespace {

constexpr u32 USER_NAME_CHARS = 257;     // with the terminator
constexpr u32 COMPUTER_NAME_CHARS = 16;  // with the terminator
constexpr u32 CMDLINE_MAX_BYTES = 1u << 20;

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0x1A;
}

// Test overrides of the names (empty: ask the system).
char s_userOverride[USER_NAME_CHARS];
char s_computerOverride[256];
bool s_namesOverridden = false;

// Each way out leaves a terminated string when there is room for one, so callers can pass a null
// name to report a failure. maxChars may not exceed the size of the local buffer, USER_NAME_CHARS.
u32 ToWide(u32 size, char16_t* out, const char* name, u32 maxChars) {
    if (!out || !size) return 0;
    out[0] = 0;
    if (!name || !*name) return 0;
    // The name is cut to what the system buffer holds, then to the caller's size.
    char16_t wide[USER_NAME_CHARS];
    OsStrToWide(wide, name, static_cast<int>(maxChars));
    StrCopy(out, wide, size);
    return StrLen(out);
}

struct CmdLine {
    std::mutex lock;
    Array<char16_t> captured;
    Array<char16_t> override;
    bool haveCapture = false;
    bool haveOverride = false;
};
CmdLine& Cmd() {
    static CmdLine cmd;
    return cmd;
}

// The arguments of this process from the system, re-joined.
void Capture(Array<char16_t>* out) {
    Array<char> raw;
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof(buf));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            // A chunk that would pass the limit is dropped whole and reading stops, which bounds
            // the memory used.
            if (raw.Count() + static_cast<u32>(n) > CMDLINE_MAX_BYTES) break;
            raw.Append(buf, static_cast<u32>(n));
        }
        close(fd);
    }
    // The splitting below relies on a final zero. If nothing could be read, this leaves one empty
    // argument, and the joined line is a pair of double quotes.
    if (raw.IsEmpty() || raw.Last() != 0) raw.Push(0);
    Array<const char*> argv;
    for (u32 at = 0; at < raw.Count();) {
        // The pointers lead into raw, so raw must not grow from here on.
        argv.Push(raw.Data() + at);
        at += StrLenA(raw.Data() + at) + 1;
    }
    OsCmdJoinArgs(out, static_cast<int>(argv.Count()), argv.Data());
}

}  // namespace

bool OsCreateGuid(u8 out[16]) {
    u32 got = 0;
    while (got < 16) {
        // May deliver fewer bytes than asked for, hence the loop; on a failure, part of the output
        // may already be written.
        const ssize_t n = getrandom(out + got, 16 - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<u32>(n);
    }
    // Version 4 in the high nibble of the third group (little-endian in its two bytes), variant 10.
    out[7] = static_cast<u8>((out[7] & 0x0F) | 0x40);
    // Keeps the low six bits: 0xFF becomes 0xBF. Likewise 0xAB in the byte before becomes 0x4B.
    out[8] = static_cast<u8>((out[8] & 0x3F) | 0x80);
    return true;
}

u32 OsGetUserName(u32 size, char16_t* out) {
    if (s_namesOverridden) return ToWide(size, out, s_userOverride, USER_NAME_CHARS);
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    // The name found points into buf, so it is converted before the function returns.
    if (getpwuid_r(geteuid(), &pw, buf, sizeof(buf), &found) != 0 || !found)
        return ToWide(size, out, nullptr, USER_NAME_CHARS);
    return ToWide(size, out, found->pw_name, USER_NAME_CHARS);
}

u32 OsGetComputerName(u32 size, char16_t* out) {
    if (s_namesOverridden) return ToWide(size, out, s_computerOverride, COMPUTER_NAME_CHARS);
    char name[256] = {};
    // The last byte is held back and stays zero, so even a cut host name is terminated.
    if (gethostname(name, sizeof(name) - 1) != 0) return ToWide(size, out, nullptr, COMPUTER_NAME_CHARS);
    return ToWide(size, out, name, COMPUTER_NAME_CHARS);
}

const char16_t* OsCmdGetLine() {
    CmdLine& c = Cmd();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.haveOverride) return c.override.Data();
    if (!c.haveCapture) {
        Capture(&c.captured);
        c.haveCapture = true;
    }
    // The captured text is written only once, so this pointer stays good after the lock is
    // released; an override's pointer lasts until the next OsCmdSetLineForTest.
    return c.captured.Data();
}

void OsCmdJoinArgs(Array<char16_t>* out, int argc, const char* const* argv) {
    out->Clear();
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        bool quote = !*arg;
        for (const char* p = arg; *p; ++p) quote = quote || IsSeparator(*p);
        if (i) out->Push(u' ');
        if (quote) out->Push(u'"');
        const u32 need = OsStrWideLength(arg, OS_CP_DEFAULT);
        const u32 at = out->Count();
        // One place more than the text needs, for the terminator that the conversion writes; the
        // second SetCount takes it off again.
        out->SetCount(at + need + 1);
        OsStrToWide(out->Data() + at, arg, static_cast<int>(need + 1));
        out->SetCount(at + need);
        // The tokenizer has no escape for a double quote inside a token.
        u32 w = at;
        for (u32 r = at; r < out->Count(); ++r)
            if ((*out)[r] != u'"') (*out)[w++] = (*out)[r];
        // The arguments prog and a "b end up as prog "a b": the inner quote is squeezed out, the
        // outer pair added for the blank.
        out->SetCount(w);
        if (quote) out->Push(u'"');
    }
    out->Push(0);
}

const char16_t* OsCmdSkipProgram(const char16_t* line) {
    // For "my prog" -x the result starts at the blank before -x. Anything stuck to the closing
    // quote still counts as the program name.
    const char16_t* p = line;
    if (*p == u'"') {
        ++p;
        while (*p && *p != u'"') ++p;
        if (*p) ++p;
    }
    while (*p && *p != u' ') ++p;
    return p;
}

void OsCmdSetLineForTest(const char16_t* line) {
    CmdLine& c = Cmd();
    std::lock_guard<std::mutex> guard(c.lock);
    c.override.Clear();
    c.haveOverride = line != nullptr;
    if (line) c.override.Append(line, StrLen(line) + 1);
}

void OsIdentitySetNamesForTest(const char* user, const char* computer) {
    // One name given is enough to override both; the other then reads as empty.
    s_namesOverridden = user || computer;
    StrCopyA(s_userOverride, user ? user : "", sizeof(s_userOverride));
    StrCopyA(s_computerOverride, computer ? computer : "", sizeof(s_computerOverride));
}
