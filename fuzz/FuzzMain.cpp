// Linked into every fuzz target. The client's crash reporter installs its fault handlers before
// main, and libFuzzer keeps a handler it finds in place of its own, so a crash or a failed check
// ended the process without keeping the input that caused it. The handlers go back to the default
// here, before libFuzzer installs its own.
#include "Os/Platform/Crash/OsCrash.h"

// A target that needs set-up before the first input defines this.
extern "C" __attribute__((weak)) int FuzzInitialize(int* argc, char*** argv);

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    OsCrashRemoveHandlersForTest();
    return FuzzInitialize ? FuzzInitialize(argc, argv) : 0;
}
