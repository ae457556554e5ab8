// Private temporary folders for the OS tests; one of them is the process data folder, so that the
// crash reports of death tests stay out of the build tree.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Os/tests/ExeTestReport.h"

inline std::string OsTestTempDir(const char* tag) {
    std::string t = "/tmp/qz-" + std::string(tag) + "-XXXXXX";
    char* made = mkdtemp(t.data());
    return made ? std::string(made) : std::string();
}

// The program's form of a system path: "/tmp/x" becomes "\tmp\x".
inline std::u16string OsTestProgPath(const std::string& sys) {
    std::u16string p;
    for (char c : sys) p.push_back(c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c)));
    return p;
}

// A folder removed again when the program ends normally (death-test children end without it).
struct OsTestFolder {
    std::string path;
    explicit OsTestFolder(const char* tag) : path(OsTestTempDir(tag)) {}
    ~OsTestFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    OsTestFolder(const OsTestFolder&) = delete;
    OsTestFolder& operator=(const OsTestFolder&) = delete;
};

// The test program's shared data folder (see ExeTestDataDir); the tag is kept for callers.
struct OsTestDataDir {
    std::string path;
    explicit OsTestDataDir(const char*) : path(ExeTestDataDir()) {}
};
