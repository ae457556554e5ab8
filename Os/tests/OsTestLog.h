// The log as a test sees it: a listener that keeps every line (narrowed to 8 bits; the texts
// searched for are ASCII) and a search over what it kept. Clear g_testLog when a test starts.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Log.h"

inline std::vector<std::string> g_testLog;

inline void OsTestLogListen(int, const char16_t* text) {
    std::string s;
    for (; *text; ++text) s.push_back(static_cast<char>(*text));
    g_testLog.push_back(s);
}

inline bool OsTestLogged(const std::string& part) {
    for (const std::string& line : g_testLog)
        if (line.find(part) != std::string::npos) return true;
    return false;
}
