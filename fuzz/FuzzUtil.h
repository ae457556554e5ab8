// Helpers shared by the fuzz targets.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// An input that begins with a name list: u16 count of 16-bit units, those units (the list closed
// with two terminators whatever they hold), then the chunk, copied to an exact-size heap block so
// that any read past its end is seen. False when the units run past the input.
inline bool FuzzNamesThenChunk(const u8* data, size_t size, std::u16string* names, std::vector<u8>* chunk) {
    if (size < 2) return false;
    const size_t units = size_t(data[0] | data[1] << 8);
    if (2 + units * 2 > size) return false;
    names->clear();
    for (size_t i = 0; i < units; ++i) names->push_back(char16_t(data[2 + 2 * i] | data[3 + 2 * i] << 8));
    names->append(2, u'\0');
    chunk->assign(data + 2 + units * 2, data + size);
    return true;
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
