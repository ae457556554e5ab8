// Interim failed-check routine: replaced by the full crash reporter.
#include <cstdio>
#include <unistd.h>
#include "Base/rtl/EdError.h"

void EdErrorAssert(const char* message, const char* file, i32 line) {
    std::fprintf(stderr, "Assertion: %s\n%s(%d)\n", message ? message : "", file ? file : "EdError.cpp", line);
    _exit(1);
}
void EdErrorAddSection(const char*, const char*) {}
