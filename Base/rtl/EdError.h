// Failed checks: always fatal, in every build type.
#pragma once
#include "Base/rtl/Types.h"

// Ends the process with a crash report; message is "" for ordinary checks, file null reads
// "EdError.cpp".
[[noreturn]] void EdErrorAssert(const char* message, const char* file, i32 line);

// Appends "*--> title <--*" and the body to the crash report's extra sections.
void EdErrorAddSection(const char* title, const char* body);

#define ASSERT(expr)                                              \
    do {                                                          \
        if (!(expr)) [[unlikely]]                                 \
            EdErrorAssert("", __FILE_NAME__, __LINE__);           \
    } while (0)

#define ASSERT_MSG(expr, msg)                                     \
    do {                                                          \
        if (!(expr)) [[unlikely]]                                 \
            EdErrorAssert((msg), __FILE_NAME__, __LINE__);        \
    } while (0)

#define FATAL(msg) EdErrorAssert((msg), __FILE_NAME__, __LINE__)
