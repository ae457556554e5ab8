// The program's command-line parameters: 50 numbered slots read once at start-up from the
// process command line: flags 0..34, strings 35..46 (260 characters with the terminator) and
// numbers 47..49. Any module may query them afterwards.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 PARAM_FLAG_COUNT = 35;
inline constexpr u32 PARAM_STRING_FIRST = 35;
inline constexpr u32 PARAM_STRING_LAST = 46;
inline constexpr u32 PARAM_NUMBER_FIRST = 47;
inline constexpr u32 PARAM_NUMBER_LAST = 49;
inline constexpr u32 PARAM_STRING_CHARS = 260;

// Slots by switch. Flags 7, 14, 15, 21 and number 49 are read but no switch fills them.
enum : u32 {
    PARAM_BMP = 1,
    PARAM_DIAG = 3,
    PARAM_DSOUND = 4,
    PARAM_IMAGE = 5,
    PARAM_DX8 = 6,
    PARAM_NOFQDN = 8,
    PARAM_FQDN = 9,  // also written by the session layer
    PARAM_LODFULL = 11,
    PARAM_MUTE = 13,
    PARAM_NOSHADERS = 16,
    PARAM_NOSOUND = 17,
    PARAM_NOUI = 18,
    PARAM_PERF = 19,
    PARAM_OLDAUTH = 20,  // also written by the session layer
    PARAM_MCE = 22,
    PARAM_REPAIR = 23,
    PARAM_RESETMAP = 24,
    PARAM_SNDASIO = 25,
    PARAM_SNDFASTBUF = 26,
    PARAM_SNDWINMM = 27,
    PARAM_UNINSTALL = 30,
    PARAM_UPDATE = 31,
    PARAM_NEWAUTH = 32,  // also written by the session layer
    PARAM_WINDOWED = 33,
    PARAM_EXIT = 34,

    PARAM_AUTHSRV = 36,
    PARAM_CHARACTER = 37,
    PARAM_EMAIL = 38,
    PARAM_MAP = 39,
    PARAM_PASSWORD = 41,  // a secret: never logged
    PARAM_PORTALDLL = 44,
    PARAM_PORTAL = 45,

    PARAM_PORT = 47,
    PARAM_FPS = 48,
};

// Parses the process command line (OsCmdGetLine) once; later calls do nothing. A token that
// matches no switch ends the parse (one warning names it); the values before it are kept.
void ParamParse();
// A slot outside its range is a failed check.
u32 ParamGetFlag(u32 slot);
// Stores 0 or 1 (any non-zero value is 1); returns 1.
u32 ParamSetFlag(u32 slot, u32 value);
// The slot's buffer: zero-terminated, never null.
const char16_t* ParamGetString(u32 slot);
u32 ParamGetNumber(u32 slot);
// Number 49 has no switch: whoever chooses the start map sets it here. Returns 1.
u32 ParamSetNumber(u32 slot, u32 value);

// Tests: empties every slot and allows ParamParse to run again.
void ParamResetForTest();
