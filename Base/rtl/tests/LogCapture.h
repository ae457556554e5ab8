// Every log line, with its level, written while a LogCapture lives.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Log.h"

struct LogCapture {
    struct Line {
        int level;
        std::u16string text;
    };
    static inline std::vector<Line> s_lines;
    static void Listen(int level, const char16_t* text) { s_lines.push_back({level, text}); }
    LogCapture() {
        s_lines.clear();
        LogAddListener(Listen);
    }
    ~LogCapture() { LogRemoveListener(Listen); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // "<level> <text>" a line.
    std::u16string All() const {
        std::u16string all;
        for (const Line& l : s_lines) all += char16_t(u'0' + l.level) + std::u16string(u" ") + l.text + u"\n";
        return all;
    }
    // All(), then forgets the lines.
    std::u16string Take() {
        std::u16string all = All();
        s_lines.clear();
        return all;
    }
};
