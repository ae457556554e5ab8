// The process data folder: where the crash report ("Halberin.log") and other process files go.
// The first setting is kept; without one it is the program's folder. Paths use "\" (program form).
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 EXE_DATA_DIR_CHARS = 260;

// Keeps the path (cut to 259 characters) unless a folder is already set, and creates it with its
// missing parents. A null path is a failed check.
void ExeSetDataDir(const char16_t* path);
// The program's folder joined with `name`, with the same first-setting rule.
void ExeSetDataDirInModule(const char16_t* name);
// Copies the folder out (cut and terminated; size 0 writes nothing); sets it to the program's
// folder first when nothing was set. Takes no lock and allocates nothing: reports call it.
void ExeGetDataDir(char16_t* buffer, u32 size);
// Tests: the folder that stands for the program's own (null: the program's). Test programs point it
// at their QZ_HOME, so that a report made before any setting stays out of the build folder.
void ExeSetProgramDirForTest(const char16_t* dir);
