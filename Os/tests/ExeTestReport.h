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

// The folder is made by the first process and inherited by its death-test children through the
// environment; only the process that made it removes it, at its normal exit.
inline const std::string& ExeTestDataDir() {
    static const std::string dir = [] {
        static pid_t owner = 0;
        const char* inherited = getenv("QZ_TEST_DATA_DIR");
        std::string d;
        if (inherited && *inherited) {
            d = inherited;
        } else {
            std::string t = "/tmp/qz-test-XXXXXX";
            if (mkdtemp(t.data())) {
                d = t;
                owner = getpid();
                setenv("QZ_TEST_DATA_DIR", d.c_str(), 1);
                atexit([] {
                    const char* made = getenv("QZ_TEST_DATA_DIR");
                    std::error_code ec;
                    if (made && getpid() == owner) std::filesystem::remove_all(made, ec);
                });
            }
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

// The death tests' style for the rest of the test: a fork of this process while no other thread is
// about, a fresh start of the program once one is (a fork copies no thread, nor a lock one holds).
// Starting the program afresh for every death was most of a death test's time under the sanitizers.
inline void ExeTestDeathStyle() {
    std::error_code ec;
    size_t threads = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec))
        ++threads;
    GTEST_FLAG_SET(death_test_style, threads == 1 ? "fast" : "threadsafe");
}

// Makes the shared folder the data folder before the first test.
class ExeTestDataDirEnvironment : public testing::Environment {
public:
    void SetUp() override { ExeTestDataDir(); }
};

// Registers it at namespace scope under a name of its own, so that files built together never clash.
#define EXE_TEST_DATA_DIR_NAME2(a, b) a##b
#define EXE_TEST_DATA_DIR_NAME(a, b) EXE_TEST_DATA_DIR_NAME2(a, b)
#define EXE_TEST_DATA_DIR_ENVIRONMENT()                                                            \
    [[maybe_unused]] testing::Environment* const EXE_TEST_DATA_DIR_NAME(g_exeDataDir, __COUNTER__) = \
        testing::AddGlobalTestEnvironment(new ExeTestDataDirEnvironment)
