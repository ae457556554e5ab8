// String files in memory for the cache and decoder tests: named files whose content the test sets,
// with "not downloaded yet" (size 0) and "cannot be opened" under its control, and counters of
// what the cache did with them.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Text/TextCache.h"
#include "Text/tests/TextTestUtil.h"
#include "Tools/ContentKit/KitStringFile.h"

using Bytes = std::vector<u8>;

// Strings per string file in the cache and decoder tests.
inline constexpr u32 PER_FILE = 1024;

struct MemFile {
    Bytes data;
    bool arrived = true;   // false: size 0, not downloaded yet
    bool openable = true;  // false: the open fails
    u32 opens = 0, closes = 0, sizePolls = 0, reads = 0;
};

// The file source of the calling thread's cache while it lives. Names "s<n>" are archive id names
// of file id 1000 + n.
class MemFiles {
public:
    MemFiles() {
        s_current = this;
        static const TextFileAccess access = {NameToId, Open, GetSize, Read, FreeData, Close};
        TextCacheSetFileAccess(&access);
    }
    ~MemFiles() { s_current = nullptr; }

    MemFile& operator[](const std::u16string& name) { return m_files[name]; }
    static u32 IdOf(u32 n) { return 1000 + n; }
    static std::u16string NameOf(u32 n) {
        std::u16string name = u"s";
        for (char c : std::to_string(n)) name.push_back(static_cast<char16_t>(c));
        return name;
    }

    // Names of `count` files, for TextSetLanguageFiles; file n of language l is "s<100 l + n>".
    std::vector<const char16_t*> Names(u32 language, u32 count) {
        m_names.emplace_back();
        for (u32 i = 0; i < count; ++i) m_names.back().push_back(NameOf(language * 100 + i));
        std::vector<const char16_t*> out;
        for (const auto& n : m_names.back()) out.push_back(n.c_str());
        return out;
    }

    std::vector<u32> requested;  // file ids given to the request callback

    static MemFiles* Current() { return s_current; }
    static void OnRequest(u32 fileId) { s_current->requested.push_back(fileId); }

private:
    static u32 NameToId(const char16_t* name) {
        if (name[0] != u's') return 0;
        u32 n = 0;
        for (const char16_t* p = name + 1; *p; ++p) n = n * 10 + (*p - u'0');
        return IdOf(n);
    }
    static void* Open(const char16_t* name) {
        MemFile& f = s_current->m_files[name];
        if (!f.openable) return nullptr;
        ++f.opens;
        return &f;
    }
    static u32 GetSize(void* file) {
        auto* f = static_cast<MemFile*>(file);
        ++f->sizePolls;
        return f->arrived ? static_cast<u32>(f->data.size()) : 0;
    }
    static const void* Read(void* file, u32* size) {
        auto* f = static_cast<MemFile*>(file);
        ++f->reads;
        *size = static_cast<u32>(f->data.size());
        return f->data.data();
    }
    static void FreeData(void*, const void*) {}
    static void Close(void* file) { ++static_cast<MemFile*>(file)->closes; }

    std::map<std::u16string, MemFile> m_files;
    std::vector<std::vector<std::u16string>> m_names;
    static inline MemFiles* s_current = nullptr;
};

// Decode results by parameter.
struct Decoded {
    static inline std::map<uptr, std::vector<std::u16string>> texts;
    static void Proc(uptr param, const char16_t* text) { texts[param].push_back(text); }
    static u32 Count(uptr param) { return static_cast<u32>(texts[param].size()); }
    static std::u16string Last(uptr param) { return texts[param].empty() ? u"<none>" : texts[param].back(); }
};

// A text context with an in-memory file source: `files` string files of `perFile` strings for
// language 0 (and more languages on request).
class CacheFixture : public TextFixture {
protected:
    void SetUp() override {
        TextFixture::SetUp();
        Decoded::texts.clear();
        m_files = new MemFiles;
    }
    void TearDown() override {
        // The context goes first: it closes the files it still holds through this source.
        TextFixture::TearDown();
        delete m_files;
    }
    void Configure(u32 perFile, u32 files, u32 language = 0) {
        TextSetFileSource(&MemFiles::OnRequest, perFile);
        const auto names = m_files->Names(language, files);
        TextSetLanguageFiles(language, files, names.data());
    }
    MemFile& File(u32 language, u32 index) { return (*m_files)[MemFiles::NameOf(language * 100 + index)]; }
    std::vector<u32>& Requested() { return m_files->requested; }

    MemFiles* m_files = nullptr;
};
