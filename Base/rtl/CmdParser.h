// Command-line parser: turns a 16-bit command line into typed option values by a table that the
// caller supplies. Switches start with "-" or "/", "@name" reads a response file (16-bit text),
// other tokens fill the positional entries or go to the caller's surplus hook. The parser lives
// behind an "HCmdParser" handle; close it with HandleClose.
#pragma once
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

using HCmdParser = HandleRecord*;

inline constexpr u32 CMD_PARSER_HANDLE_KEY = HandleKey("cmdp");

// Option flags of a table entry.
enum : u32 {
    // Bits 0-7, kind: 0 a named switch, 2 a required positional argument, any other value an
    // optional positional argument. Positional entries have no name.
    CMD_KIND_MASK = 0xFF,
    CMD_KIND_SWITCH = 0,
    CMD_KIND_OPTIONAL = 1,
    CMD_KIND_REQUIRED = 2,
    // Bits 8-15, value type.
    CMD_TYPE_MASK = 0xFF00,
    CMD_TYPE_FLAG = 0x000,
    CMD_TYPE_FLOAT = 0x100,
    CMD_TYPE_INT = 0x200,
    CMD_TYPE_STRING = 0x300,
    CMD_TYPE_UNSIGNED = 0x400,
    CMD_FLAG_DEFAULT_ON = 1u << 17,  // a flag's default value
    CMD_FLAG_EXACT_CASE = 1u << 24,  // otherwise ASCII letters match either case
};

// Error kinds handed to the error callback.
enum : u32 {
    CMD_ERROR_INVALID_ARGUMENT = 0,  // "Invalid argument: %s" (an unknown switch)
    CMD_ERROR_INVALID_FILE = 1,      // "Invalid file: %s" (a response file)
    CMD_ERROR_INVALID_VALUE = 2,     // "Argument %s invalid value: %s"
    CMD_ERROR_TOO_FEW = 3,           // "Too few arguments"
    CMD_ERROR_TOO_MANY = 4,          // "Too many arguments: %s"
};

// One table entry. The name is kept by pointer: the table's texts must outlive the parser.
struct CmdOptionDef {
    u32 flags;
    const char16_t* name;  // null for positional entries
    u32 id;
};

// The parser's record of one entry, in table order.
struct CmdOption {
    u32 flags;
    const char16_t* name;
    u32 id;
    u32 value;       // flag 0/1, signed or unsigned integer, or the float's bits
    char16_t* text;  // string value: a heap copy, never null ("" by default)
    u32 nameLength;
    u32 given;  // 1 once the command line supplied a value
};

// (message, kind, argument text, second argument text or null, user data). The message is
// formatted from the kind's text and freed once the callback returns.
using CmdErrorProc = void (*)(const char16_t* message, u32 kind, const char16_t* arg1, const char16_t* arg2,
                              void* userData);
// (argument text, user data) -> non-zero when it takes the surplus argument.
using CmdSurplusProc = int (*)(const char16_t* arg, void* userData);

// Response files nest at most this deep; deeper ones are refused as invalid files.
inline constexpr u32 CMD_RESPONSE_DEPTH_MAX = 16;

// A positional entry with a name is a failed check.
HCmdParser CmdParserCreate(const CmdOptionDef* table, u32 count);
// 1 for success, 0 for failure. A null line parses the process's command line without its first
// token (the program name). Values accumulate over several calls. A handle that is no parser is
// a failed check.
int CmdParserParse(HCmdParser parser, CmdSurplusProc surplus, CmdErrorProc error, const char16_t* line,
                   void* userData);
// The record of an id; an unknown id is a failed check.
const CmdOption* CmdParserGetOption(HCmdParser parser, u32 id);
// Typed views of the record's value.
u32 CmdParserGetFlag(HCmdParser parser, u32 id);
i32 CmdParserGetInt(HCmdParser parser, u32 id);
u32 CmdParserGetUnsigned(HCmdParser parser, u32 id);
float CmdParserGetFloat(HCmdParser parser, u32 id);
const char16_t* CmdParserGetString(HCmdParser parser, u32 id);
