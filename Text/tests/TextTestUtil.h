// Helpers shared by the text tests.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Text/TextApi.h"

using Words = std::vector<TextWord>;

// The words of a coded string up to and including its final 0.
inline Words WordsOf(const TextWord* coded) {
    return Words(coded, coded + TextGetLength(coded));
}

// Every test runs on a property set of its own, so that scratch pools and settings start empty.
class TextFixture : public testing::Test {
protected:
    void SetUp() override {
        m_set = PropSetCreate(0);
        m_previous = PropGetCurrent();
        PropSetCurrent(m_set);
        s_log.clear();
        LogAddListener(Record);
    }
    void TearDown() override {
        LogRemoveListener(Record);
        PropSetDestroy(m_set);
        PropSetCurrent(m_previous);
    }
    static void Record(int level, const char16_t* text) { s_log.emplace_back(level, text); }
    static u32 LogCount(const std::u16string& text) {
        u32 n = 0;
        for (const auto& entry : s_log) n += entry.second == text;
        return n;
    }
    static inline std::vector<std::pair<int, std::u16string>> s_log;

private:
    PropSet* m_set = nullptr;
    PropSet* m_previous = nullptr;
};
