// An agent's log lines go through the text layer: the line's own text and the agent's coded name
// wait for their string files. These hold both (the name as text 8, the line as "name: line"), so a
// test reads the whole line as the log gets it. Make it after the fixture's text context and delete
// it after the context.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/AvApi.h"
#include "Text/TextApi.h"
#include "Text/tests/TextCacheTestFiles.h"

class AvAgentLineFiles {
public:
    explicit AvAgentLineFiles(const char16_t* agentName) {
        TextSetFileSource(&MemFiles::OnRequest, PER_FILE);
        const auto names = m_files.Names(0, 2);
        TextSetLanguageFiles(0, 2, names.data());
        m_files[MemFiles::NameOf(0)].data = StringFile(PER_FILE, {{NAME_TEXT, TextRecord(u"%str1%")}});
        m_files[MemFiles::NameOf(1)].data =
            StringFile(PER_FILE, {{AV_LOG_AGENT_TEXT % PER_FILE, TextRecord(u"%str1%: %str2%")}});
        for (const TextWord* t = TextMakeArgs(NAME_TEXT, TEXT_ARG_STR1, agentName, TEXT_ARG_END); *t; ++t)
            m_name.push_back(*t);
        m_name.push_back(0);
    }
    // The agent's name as the character module codes it.
    const TextWord* Name() const { return m_name.data(); }
    // Runs the text decodes, then the lines logged so far.
    static std::u16string Logged(LogCapture& log) {
        for (u32 i = 0; i < 16; ++i) TextPump(16);
        return log.All();
    }

private:
    static constexpr u32 PER_FILE = 1024;
    static constexpr u32 NAME_TEXT = 8;
    MemFiles m_files;
    std::vector<TextWord> m_name;
};
