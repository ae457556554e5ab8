// The program's switches and the parameter slots they fill.
#include "Os/Param.h"

#include <atomic>
#include <cstdarg>

#include "Base/rtl/Array.h"
#include "Base/rtl/CmdParser.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Os/OsIdentity.h"
#include "Os/Platform/PlatTell.h"

namespace {

constexpr u32 STRING_COUNT = PARAM_STRING_LAST - PARAM_STRING_FIRST + 1;
constexpr u32 WORD_COUNT = PARAM_FLAG_COUNT + (PARAM_NUMBER_LAST - PARAM_NUMBER_FIRST + 1);

constexpr u32 FLAG = CMD_TYPE_FLAG;
constexpr u32 STRING = CMD_TYPE_STRING;
constexpr u32 NUMBER = CMD_TYPE_UNSIGNED;

constexpr CmdOptionDef SWITCHES[] = {
    {STRING, u"authsrv", PARAM_AUTHSRV},
    {FLAG, u"bmp", PARAM_BMP},
    {STRING, u"character", PARAM_CHARACTER},
    {FLAG, u"diag", PARAM_DIAG},
    {FLAG, u"dsound", PARAM_DSOUND},
    {FLAG, u"dx8", PARAM_DX8},
    {STRING, u"email", PARAM_EMAIL},
    {FLAG, u"exit", PARAM_EXIT},
    {NUMBER, u"fps", PARAM_FPS},
    {FLAG, u"fqdn", PARAM_FQDN},
    {FLAG, u"lodfull", PARAM_LODFULL},
    {FLAG, u"image", PARAM_IMAGE},
    {STRING, u"map", PARAM_MAP},
    {FLAG, u"mce", PARAM_MCE},
    {FLAG, u"mute", PARAM_MUTE},
    {FLAG, u"newauth", PARAM_NEWAUTH},
    {FLAG, u"oldauth", PARAM_OLDAUTH},
    {STRING, u"password", PARAM_PASSWORD},
    {FLAG, u"perf", PARAM_PERF},
    {NUMBER, u"port", PARAM_PORT},
    {STRING, u"portal", PARAM_PORTAL},
    {STRING, u"portaldll", PARAM_PORTALDLL},
    {FLAG, u"repair", PARAM_REPAIR},
    {FLAG, u"resetmap", PARAM_RESETMAP},
    {FLAG, u"nofqdn", PARAM_NOFQDN},
    {FLAG, u"noshaders", PARAM_NOSHADERS},
    {FLAG, u"nosound", PARAM_NOSOUND},
    {FLAG, u"noui", PARAM_NOUI},
    {FLAG, u"sndasio", PARAM_SNDASIO},
    {FLAG, u"sndfastbuf", PARAM_SNDFASTBUF},
    {FLAG, u"sndwinmm", PARAM_SNDWINMM},
    {FLAG, u"uninstall", PARAM_UNINSTALL},
    {FLAG, u"update", PARAM_UPDATE},
    {FLAG, u"windowed", PARAM_WINDOWED},
};
static_assert(sizeof(SWITCHES) / sizeof(SWITCHES[0]) == 34);

// Flags, then numbers. The session layer writes flags from its task while others read them.
std::atomic<u32> s_words[WORD_COUNT];
char16_t s_strings[STRING_COUNT][PARAM_STRING_CHARS];
std::atomic<bool> s_parsed{false};

// Only the name part of a switch text: the text after it may be a value.
u32 NameLength(const char16_t* text) {
    u32 n = 0;
    while (text[n] && !StrChr(u"-/=:+ \t\"", text[n], 8)) ++n;
    return n;
}

bool IsSwitchChar(char16_t c) {
    return c == u'-' || c == u'/';
}

// A switch token as the person typed it, its switch characters included ("--help", "-bogus"),
// without a value that follows the name.
u32 TypedSwitchLength(const char16_t* token) {
    u32 n = 0;
    while (IsSwitchChar(token[n])) ++n;
    return n + NameLength(token + n);
}

// One line for the person at the terminal and the same line in the log.
void Tell(const char16_t* format, ...) {
    char16_t text[1024];
    va_list args;
    va_start(args, format);
    StrVPrintf(text, sizeof text / sizeof text[0], format, args);
    va_end(args);
    PlatTell("%S", text);
}

// The type of the switch with this name (matched as the parser does, without case).
u32 SwitchType(const char16_t* name) {
    for (const CmdOptionDef& d : SWITCHES)
        if (StrCmpI(d.name, name) == 0) return d.flags & CMD_TYPE_MASK;
    return CMD_TYPE_STRING;
}

// The parse stops at the first token that matches no switch; say which one, so the user knows
// why the switches after it had no effect. A plain token right after an empty password switch
// may be the password itself, so it is not named then.
void OnParseError(const char16_t*, u32 kind, const char16_t* arg1, const char16_t* arg2, void* userData) {
    const CmdOption* password = CmdParserGetOption(static_cast<HCmdParser>(userData), PARAM_PASSWORD);
    const bool mayBePassword = password->given && !password->text[0];
    switch (kind) {
    case CMD_ERROR_INVALID_ARGUMENT:
        // The parser names the switch without its first switch character; the stop at the
        // same token that follows carries the whole token, and reports it.
        break;
    case CMD_ERROR_INVALID_FILE:
        Tell(u"cannot read the response file '%s'; the switches after it are ignored", arg1);
        break;
    case CMD_ERROR_INVALID_VALUE:
        if (SwitchType(arg1) == FLAG)
            Tell(u"switch '%s' has an invalid value '%s'; it is left as it was", arg1, arg2);
        else
            Tell(u"switch '%s' has an invalid value '%s'; the number before the first bad character is used",
                 arg1, arg2);
        break;
    case CMD_ERROR_TOO_MANY:
        if (IsSwitchChar(arg1[0])) {
            if (mayBePassword)
                Tell(u"unknown switch after an empty password; the switches after it are ignored");
            else
                Tell(u"unknown switch '%.*s'; the switches after it are ignored", int(TypedSwitchLength(arg1)), arg1);
        } else if (mayBePassword)
            Tell(u"unexpected argument after an empty password; the switches after it are ignored");
        else
            Tell(u"unexpected argument '%s'; the switches after it are ignored", arg1);
        break;
    default:
        break;
    }
}

// True when the command line ends with this switch: the parser drops a switch still waiting for
// its value at the end without a word.
bool EndsWithSwitch(const char16_t* name) {
    const char16_t* cursor = OsCmdGetLine();
    Array<char16_t> token;
    if (!StrTokenizeArray(&cursor, &token)) return false;  // the program name
    bool last = false;
    for (token.Clear(); StrTokenizeArray(&cursor, &token); token.Clear())
        last = token.Count() > 1 && IsSwitchChar(token[0]) && StrCmpI(token.Data() + 1, name) == 0;
    return last;
}

}  // namespace

void ParamParse() {
    if (s_parsed.exchange(true)) return;
    HCmdParser parser = CmdParserCreate(SWITCHES, sizeof(SWITCHES) / sizeof(SWITCHES[0]));
    ASSERT(parser);
    CmdParserParse(parser, nullptr, OnParseError, nullptr, parser);
    // Values the parser takes but nothing can use: one line each, as a bad number gets.
    if (const CmdOption* o = CmdParserGetOption(parser, PARAM_AUTHSRV);
        (o->given && !o->text[0]) || EndsWithSwitch(u"authsrv"))
        Tell(u"switch 'authsrv' has no value; the authentication servers are looked up as without it");
    if (const CmdOption* o = CmdParserGetOption(parser, PARAM_PORT);
        o->given && CmdParserGetUnsigned(parser, PARAM_PORT) > 0xFFFF)
        Tell(u"switch 'port' has an invalid value '%u'; a port is at most 65535, the switch is ignored",
             CmdParserGetUnsigned(parser, PARAM_PORT));
    for (const CmdOptionDef& d : SWITCHES) {
        switch (d.flags & CMD_TYPE_MASK) {
        case CMD_TYPE_FLAG:
            ASSERT(d.id < PARAM_FLAG_COUNT);
            s_words[d.id].store(CmdParserGetFlag(parser, d.id), std::memory_order_relaxed);
            break;
        case CMD_TYPE_STRING:
            ASSERT(d.id >= PARAM_STRING_FIRST && d.id <= PARAM_STRING_LAST);
            StrCopy(s_strings[d.id - PARAM_STRING_FIRST], CmdParserGetString(parser, d.id), PARAM_STRING_CHARS);
            break;
        case CMD_TYPE_UNSIGNED:
            ASSERT(d.id >= PARAM_NUMBER_FIRST && d.id <= PARAM_NUMBER_LAST);
            s_words[d.id - PARAM_NUMBER_FIRST + PARAM_FLAG_COUNT].store(
                d.id == PARAM_PORT && CmdParserGetUnsigned(parser, d.id) > 0xFFFF
                    ? 0
                    : CmdParserGetUnsigned(parser, d.id),
                std::memory_order_relaxed);
            break;
        default:
            FATAL("");
        }
    }
    HandleClose(parser);
}

u32 ParamGetFlag(u32 slot) {
    ASSERT(slot < PARAM_FLAG_COUNT);
    return s_words[slot].load(std::memory_order_relaxed);
}

u32 ParamSetFlag(u32 slot, u32 value) {
    ASSERT(slot < PARAM_FLAG_COUNT);
    s_words[slot].store(value ? 1 : 0, std::memory_order_relaxed);
    return 1;
}

const char16_t* ParamGetString(u32 slot) {
    ASSERT(slot >= PARAM_STRING_FIRST && slot <= PARAM_STRING_LAST);
    return s_strings[slot - PARAM_STRING_FIRST];
}

u32 ParamGetNumber(u32 slot) {
    ASSERT(slot >= PARAM_NUMBER_FIRST && slot <= PARAM_NUMBER_LAST);
    return s_words[slot - PARAM_NUMBER_FIRST + PARAM_FLAG_COUNT].load(std::memory_order_relaxed);
}

u32 ParamSetNumber(u32 slot, u32 value) {
    ASSERT(slot >= PARAM_NUMBER_FIRST && slot <= PARAM_NUMBER_LAST);
    s_words[slot - PARAM_NUMBER_FIRST + PARAM_FLAG_COUNT].store(value, std::memory_order_relaxed);
    return 1;
}

void ParamResetForTest() {
    for (auto& w : s_words) w.store(0, std::memory_order_relaxed);
    for (auto& s : s_strings) s[0] = 0;
    s_parsed.store(false);
}
