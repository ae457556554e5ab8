// Decoding: decodes of cached strings with one argument (goal: 10,000 distinct ids a second and
// far more), record unpacking against memcpy bandwidth, the fix-up pass per KB of text, and
// end-to-end plural formatting against ICU's MessageFormat.
#include <benchmark/benchmark.h>

#include <unicode/msgfmt.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Prop.h"
#include "Text/TextApi.h"
#include "Text/TextCache.h"
#include "Text/TextDecode.h"
#include "Text/TextEncode.h"
#include "Text/TextFixup.h"

namespace {

// Ten files of 1,024 ids give 10,240 distinct ids, 0 to 10,239; the warm-up and the measured loop
// both take their range from this product.
constexpr u32 PER_FILE = 1024;
constexpr u32 FILES = 10;

// Builds one stored record: a 6-byte header, then the text as little-endian 16-bit units. The
// first field is the whole size, header included, so the 20 characters of the sword text give 6 +
// 40 = 46 bytes. That field has 16 bits, which limits the text to 32,764 characters. Byte 4 is the
// bits per code, 16 for characters stored unpacked.
std::vector<u8> RawRecord(const std::u16string& text) {
    std::vector<u8> r(6 + text.size() * 2);
    LeWrite16(r.data(), static_cast<u16>(r.size()));
    LeWrite16(r.data() + 2, 0);
    r[4] = 16;
    for (size_t i = 0; i < text.size(); ++i) LeWrite16(r.data() + 6 + 2 * i, text[i]);
    return r;
}

// String files in memory: every id holds "Item %num1% sword[s]".
std::vector<std::vector<u8>> s_files;

u32 NameToId(const char16_t*) {
    return 0;
}
// The handle is a pointer to the vector itself, picked by the digit after the first letter: "s3"
// gives s_files[3]. Nothing is allocated, so Close is empty, and s_files must not be resized while
// a handle is in use.
void* Open(const char16_t* name) {
    return &s_files[name[1] - u'0'];
}
u32 GetSize(void* f) {
    return static_cast<u32>(static_cast<std::vector<u8>*>(f)->size());
}
// Hands out the vector's own bytes without a copy, so FreeData has nothing to release.
const void* Read(void* f, u32* size) {
    *size = GetSize(f);
    return static_cast<std::vector<u8>*>(f)->data();
}
void FreeData(void*, const void*) {}
void Close(void*) {}

u64 s_decoded = 0;
void OnText(uptr, const char16_t* text) {
    s_decoded += text[0] != 0;
}

class CDecodeSetup {
public:
    CDecodeSetup() : m_set(PropSetCreate(0)), m_scope(m_set) {
        const std::vector<u8> record = RawRecord(u"Item %num1% sword[s]");
        // A benchmark function can be called several times while the iteration count is settled;
        // assign empties the files so that a later set-up does not append to earlier records.
        s_files.assign(FILES, {});
        for (auto& file : s_files)
            for (u32 i = 0; i < PER_FILE; ++i) file.insert(file.end(), record.begin(), record.end());
        static const TextFileAccess access = {NameToId, Open, GetSize, Read, FreeData, Close};
        TextCacheSetFileAccess(&access);
        TextSetFileSource([](u32) {}, PER_FILE);
        for (u32 i = 0; i < FILES; ++i) m_names.push_back(std::u16string(u"s") + char16_t(u'0' + i));
        std::vector<const char16_t*> names;
        // Pointers are taken only once m_names has its final size, since short strings can keep
        // their characters inside the vector's elements, which growth would move.
        for (auto& n : m_names) names.push_back(n.c_str());
        TextSetLanguageFiles(0, FILES, names.data());
        // Requests each id once before any timing, so that the measured loop meets strings already
        // cached.
        for (u32 id = 0; id < FILES * PER_FILE; ++id) TextRequestDecode(TextMake(id), OnText, 0);
        TextReleaseScratch();
    }
    ~CDecodeSetup() { PropSetDestroy(m_set); }

private:
    PropSet* m_set;
    // Must stay below m_set: members are initialised in declaration order, and the scope is built
    // from the set.
    CPropScope m_scope;
    std::vector<std::u16string> m_names;
};

void BM_TextDecodeCachedIds(benchmark::State& state) {
    CDecodeSetup setup;
    u32 n = 0;
    // The warm-up went through OnText too, so its count is cleared before the loop.
    s_decoded = 0;
    for (auto _ : state) {
        // The id wraps after 10,240 steps while the number argument keeps growing, so a repeated
        // id still formats a new number.
        const u32 id = n % (FILES * PER_FILE);
        TextRequestDecode(TextMakeArgs(id, TEXT_ARG_NUM1, n, TEXT_ARG_END), OnText, n);
        if ((++n & 15) == 0) TextReleaseScratch();
    }
    // OnText counts non-empty texts, so one empty or still pending decode makes the totals differ.
    if (s_decoded != n) state.SkipWithError("a decode did not complete");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextDecodeCachedIds);

// The same text through ICU's plural rules.
void BM_IcuMessageFormatPlural(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    icu::MessageFormat format(icu::UnicodeString(u"Item {0, plural, one{# sword} other{# swords}}"),
                              icu::Locale::getEnglish(), status);
    if (U_FAILURE(status)) {
        state.SkipWithError("ICU MessageFormat failed");
        return;
    }
    u32 n = 0;
    for (auto _ : state) {
        icu::Formattable args[1] = {icu::Formattable(static_cast<int32_t>(n++ & 0xFFFF))};
        icu::UnicodeString out;
        icu::FieldPosition pos;
        format.format(args, 1, out, pos, status);
        benchmark::DoNotOptimize(out.getBuffer());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IcuMessageFormatPlural);

// Unpacking a 4 KB record of 7-bit codes.
void BM_TextRecordUnpack(benchmark::State& state) {
    PropSet* set = PropSetCreate(0);
    CPropScope scope(set);
    std::vector<u8> record(6 + 4096);
    LeWrite16(record.data(), static_cast<u16>(record.size()));
    LeWrite16(record.data() + 2, 0x40);
    record[4] = 7;
    // The OR sets bits 0 and 5 of each byte, so any seven consecutive bits hold a set bit and no
    // 7-bit code is zero.
    for (size_t i = 6; i < record.size(); ++i) record[i] = static_cast<u8>(0x5A + i * 7) | 0x21;
    TextContext* context = TextGetContext();
    for (auto _ : state) {
        const char16_t* text = TextDecodeRecord(context, record.data(), static_cast<u32>(record.size()), 0);
        benchmark::DoNotOptimize(text);
    }
    // Counts the packed input, the same 4,096 bytes as the memcpy below, not the wider text that
    // comes out.
    state.SetBytesProcessed(state.iterations() * 4096);
    PropSetDestroy(set);
}
BENCHMARK(BM_TextRecordUnpack);

void BM_Memcpy4K(benchmark::State& state) {
    std::vector<u8> from(4096, 1), to(4096);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_Memcpy4K);

// The fix-up pass over about 1 KB of text with a number and a plural ending every ~40 characters.
void BM_TextFixupPerKB(benchmark::State& state) {
    PropSet* set = PropSetCreate(0);
    CPropScope scope(set);
    std::u16string text;
    while (text.size() < 1024) text += u"You found 1[sep]234[plur] sword[s] here, ";
    // Frames the text as a coded string: the literal opener, one word per character, the literal's
    // terminator, then the closing zero.
    std::vector<TextWord> words{CONCAT_LITERAL};
    words.insert(words.end(), text.begin(), text.end());
    words.push_back(TERM_INTERMEDIATE);
    words.push_back(0);
    TextWordArray out;
    for (auto _ : state) {
        out.Clear();
        TextFixupRun(&out, words.data(), 0, 0);
        benchmark::DoNotOptimize(out.Data());
    }
    // The phrase has 41 characters, so 25 copies reach 1,025, or 2,050 bytes a pass; the framing
    // words are not counted.
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
    PropSetDestroy(set);
}
BENCHMARK(BM_TextFixupPerKB);

}  // namespace
