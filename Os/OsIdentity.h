// Identity wrappers: a new GUID, the user and computer names, and the process command line.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// A new random (version 4) GUID in its 16-byte form; false when no random bytes can be had.
bool OsCreateGuid(u8 out[16]);
// The login name (up to 257 characters) and the host name (up to 16 characters) as 16-bit text in
// `size` characters; return the length written. Empty (0) when the name cannot be read.
u32 OsGetUserName(u32 size, char16_t* out);
u32 OsGetComputerName(u32 size, char16_t* out);

// The process command line as 16-bit text, captured once (program name first). The arguments are
// re-joined so that the command-line tokenizer splits them back the same way.
const char16_t* OsCmdGetLine();
// Joins 8-bit (UTF-8) arguments into one 16-bit command line, terminated: an argument that is empty
// or holds a separator (blank, tab, CR, LF, 0x1A) goes in double quotes; double quotes inside an
// argument cannot be carried by the tokenizer and are dropped.
void OsCmdJoinArgs(Array<char16_t>* out, int argc, const char* const* argv);
// The arguments part of a command line: from the first blank after the program name (which may be
// quoted), that blank included; the terminator when there are no arguments.
const char16_t* OsCmdSkipProgram(const char16_t* line);

// Tests: replace the captured command line (null restores it), and the user and host names.
void OsCmdSetLineForTest(const char16_t* line);
void OsIdentitySetNamesForTest(const char* user, const char* computer);
