/*
 * Formats a message once, logs it as it stands, then flattens it to one line for stderr behind the
 * program's short name.
 */
#include "Os/Platform/PlatTell.h"

#include <cstdarg>
#include <cstdio>

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Os/AppIdentity.h"

namespace {

constexpr u32 LINE_BYTES = 3072;

}  // namespace

void PlatTell(const char* format, ...) {
    char text[LINE_BYTES];
    va_list args;
    va_start(args, format);
    StrVPrintfA(text, sizeof text, format, args);
    va_end(args);
    LogPrintA(1, "%s", text);
    for (char& c : text) {
        if (!c) break;
        // Without the cast, UTF-8 bytes from 0x80 up could be negative and turn into spaces.
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    char name[16];
    StrToUtf8(name, AppGetShortName(), sizeof name);
    std::fprintf(stderr, "%s: %s\n", name, text);
    std::fflush(stderr);
}
