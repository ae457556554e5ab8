// Frame tests whose texts the text module decodes: it runs on a property set of the test's own
// (current whenever the test body runs) and reads its string file from memory.
#pragma once
#include <map>

#include "Base/rtl/Prop.h"
#include "Engine/Frame/tests/FrTextTestSupport.h"
#include "Text/TextDecode.h"
#include "Text/tests/TextCacheTestFiles.h"

class FrDecodeFixture : public FrTextFixture {
protected:
    static constexpr u32 PER_FILE = 64;

    // Strings 1, 2, ... of the one string file, in the order given.
    void StartDecoding(std::initializer_list<std::u16string> strings) {
        m_set = PropSetCreate(0);
        PropSetCurrent(m_set);
        m_files = new MemFiles;
        TextSetFileSource(&MemFiles::OnRequest, PER_FILE);
        const auto names = m_files->Names(0, 1);
        TextSetLanguageFiles(0, 1, names.data());
        std::map<u32, Bytes> records;
        u32 id = 1;
        for (const std::u16string& s : strings) records[id++] = TextRecord(s);
        File().data = StringFile(PER_FILE, records);
    }
    // The frames' decodes end while their text context lives.
    void TearDown() override {
        PropSetCurrent(m_set);
        FrameSystemShutdown();
        EndOfDecoding();
        PropSetDestroy(m_set);
        PropSetCurrent(nullptr);
        delete m_files;
        FrTextFixture::TearDown();
    }
    // Runs after the frame system is gone and before the text context goes.
    virtual void EndOfDecoding() {}

    MemFile& File() { return (*m_files)[MemFiles::NameOf(0)]; }
    void Pump() {
        PropSetCurrent(m_set);
        TextPump(32);
    }

    PropSet* m_set = nullptr;
    MemFiles* m_files = nullptr;
};
