// The report's text and its file.
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Net/Diag/DiagInternal.h"
#include "Os/Platform/File/OsFile.h"
#include "Os/Settings.h"

namespace {

constexpr u32 SECTION_RULE = 78;
constexpr u32 DEFAULT_PROBE_LIMIT_MS = 10000;
constexpr u32 WRITE_PIECE = 65536;

}  // namespace

void DiagAppend(Array<char>* report, const char* format, ...) {
    va_list args;
    va_start(args, format);
    StrVPrintfArrayA(report, format, args);
    va_end(args);
}

void DiagAppendBytes(Array<char>* report, const char* bytes, u32 count) {
    if (!count) return;
    // The old terminator goes before the bytes and a new one follows: "ab" with its zero (count 3)
    // plus "cd" gives "abcd" with its zero (count 5).
    if (report->Count()) report->Truncate(report->Count() - 1);
    report->Append(bytes, count);
    report->Push(0);
}

void DiagEndLine(Array<char>* report) {
    // The last character sits before the terminator, at count - 2; a count of 1 is an empty text.
    if (report->Count() > 1 && (*report)[report->Count() - 2] != '\n') DiagAppendBytes(report, "\n", 1);
}

void DiagAppendSection(Array<char>* report, const char* label) {
    char rule[SECTION_RULE + 1];
    std::memset(rule, '=', SECTION_RULE);
    rule[SECTION_RULE] = 0;
    DiagAppend(report, "\n%s\n= %s\n%s\n", rule, label, rule);
}

bool DiagWriteReport(const char16_t* path, const char* text, u32 count, int* sysError) {
    *sysError = 0;
    u32 error = 0;
    // Cleared so that an open that fails without setting errno reports 0, not a stale error.
    errno = 0;
    int fd = OsFileOpen(path, OS_FILE_ACCESS_WRITE, 0, OS_FILE_CREATE_ALWAYS, &error, nullptr);
    if (fd < 0) {
        // The open's own system call leaves its reason; the mapped code alone would lose it.
        *sysError = errno;
        LogPrint(2, u"Diagnostic report %s not written (%u)", path, error);
        return false;
    }
    Array<char> out;
    // A newline adds two bytes before the size is checked, so a piece can reach 65,537 bytes:
    // 65,535 held plus "\r\n".
    out.Reserve(WRITE_PIECE + 2);
    u64 offset = 0;
    bool ok = true;
    for (u32 i = 0; i < count && ok; ++i) {
        char c = text[i];
        // Dropping each "\r" and adding one before each "\n" keeps an existing "\r\n" from
        // becoming "\r\r\n".
        if (c == '\r' || c == 0) continue;
        if (c == '\n') out.Push('\r');
        out.Push(c);
        if (out.Count() >= WRITE_PIECE) {
            ok = OsFileWriteAt(fd, out.Data(), offset, out.Count(), sysError);
            // Writes go to explicit offsets, so this counts the bytes put out, added "\r"
            // included, not the position in `text`.
            offset += out.Count();
            out.Clear();
        }
    }
    if (ok && out.Count()) ok = OsFileWriteAt(fd, out.Data(), offset, out.Count(), sysError);
    OsFileClose(fd);
    if (!ok) LogPrint(2, u"Diagnostic report %s not written", path);
    return ok;
}

std::vector<std::string> DiagSettingList(const char* name) {
    std::string all = SettingGet(name);
    std::vector<std::string> items;
    size_t pos = 0;
    // The last item has no ";" after it: `end` becomes the size and `pos` then passes it, ending
    // the loop. "a; ;b" gives "a" and "b", and an empty setting gives no items.
    while (pos <= all.size()) {
        size_t end = all.find(';', pos);
        if (end == std::string::npos) end = all.size();
        std::string item = all.substr(pos, end - pos);
        size_t a = item.find_first_not_of(" \t");
        size_t b = item.find_last_not_of(" \t");
        if (a != std::string::npos) items.push_back(item.substr(a, b - a + 1));
        pos = end + 1;
    }
    return items;
}

u32 DiagProbeLimitMs() {
    return SettingGetUnsigned("diag.timeout", DEFAULT_PROBE_LIMIT_MS);
}
