// A home of the test file's own for the whole program (registry, user data), so that start-up never
// touches the developer's home.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Makes /tmp/<prefix>-XXXXXX, names it in QZ_HOME and in `variable`, through which death-test
// children inherit it instead of making their own; "" when it cannot be made. Only the process
// that made it removes it, at exit.
inline std::string MainTestMakeHome(const char* variable, const char* prefix) {
    const char* inherited = getenv(variable);
    if (inherited && *inherited) return std::string(inherited);
    std::string t = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(t.data())) return std::string();
    setenv(variable, t.c_str(), 1);
    setenv("QZ_HOME", t.c_str(), 1);
    struct Made {
        pid_t owner;
        std::string dir;
        ~Made() {
            std::error_code ec;
            if (getpid() == owner) std::filesystem::remove_all(dir, ec);
        }
    };
    static std::vector<Made> made;
    made.push_back({getpid(), t});
    return t;
}
