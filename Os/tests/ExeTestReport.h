// A process data folder that a test program and its death-test children share (they find it through
// the environment), so that the parent can read the crash reports the children append.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Os/ExeDataDir.h"

inline const std::string& ExeTestDataDir() {
    static const std::string dir = [] {
        const char* inherited = getenv("QZ_THREADS_TEST_DIR");
        std::string d;
        if (inherited && *inherited) {
            d = inherited;
        } else {
            std::string t = "/tmp/qz-threads-XXXXXX";
            if (mkdtemp(t.data())) d = t;
            setenv("QZ_THREADS_TEST_DIR", d.c_str(), 1);
        }
        std::u16string program;
        for (char c : d) program.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
        ExeSetDataDir(program.c_str());
        return d;
    }();
    return dir;
}

inline std::string ExeTestReadLog() {
    std::ifstream in(ExeTestDataDir() + "/Halberin.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text after the last "Crash" title, or "" when there is no report yet.
inline std::string ExeTestLastReport() {
    std::string log = ExeTestReadLog();
    size_t at = log.rfind("*--> Crash <--*");
    return at == std::string::npos ? std::string() : log.substr(at);
}

// Removes the folder when the parent program ends (children end without running this).
class ExeTestDataDirEnvironment : public testing::Environment {
public:
    void SetUp() override { ExeTestDataDir(); }
    void TearDown() override {
        if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(ExeTestDataDir(), ec);
    }
};
