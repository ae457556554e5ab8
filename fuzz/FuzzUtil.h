// Helpers shared by the fuzz targets.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Os/Platform/Crash/OsCrash.h"

// A failed check ends the process through a trap, so that libFuzzer keeps the input that did it.
inline const bool g_fuzzFailedCheckTraps = [] {
    OsCrashSetExitHookForTest([] { __builtin_trap(); });
    return true;
}();

// Holds one handle for the whole run: the pool frees its blocks when its last handle closes, and
// an input that opens and closes handles would otherwise pay for a fresh block every time.
inline void FuzzHoldHandlePool() {
    struct Held : HandleObject {};
    static HandleRecord* const s_held = HandleCreate(new Held, "FuzzHeld", 0);
    (void)s_held;
}

inline void FuzzCheck(bool ok) {
    if (!ok) std::abort();
}

// The input as 16-bit units (little-endian pairs; an odd last byte is dropped), zero-terminated.
inline std::u16string FuzzText16(const u8* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    return text;
}

// A private scratch folder for one fuzz process, under TMPDIR (or /tmp), removed at exit.
inline std::string FuzzScratchFolder(const char* prefix) {
    static std::string s_folder;
    if (!s_folder.empty()) return s_folder;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    s_folder = pattern;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(s_folder, ec);
    });
    return s_folder;
}
