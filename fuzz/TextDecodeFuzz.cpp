// String files and coded strings from outside, decoded together: a coded string (the input's first
// part) is decoded against two string files (the rest), with enciphered records, nested segments
// and templates. Whatever the bytes, the record walk, the record decoder and the template filler
// never fail a check or read past a record, and every decode ends with one callback.
// Input: u16 word count n, n coded words, u8 enciphered-id bits, then file 0 and file 1 split at
// their u16 length.
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Prop.h"
#include "Text/TextApi.h"
#include "Text/TextCache.h"
#include "Text/TextDecode.h"
#include "Text/TextEncode.h"
#include "fuzz/FuzzUtil.h"

namespace {

constexpr u32 PER_FILE = 16;
std::vector<u8> g_files[2];
u32 g_callbacks = 0;

u32 NameToId(const char16_t* name) {
    return 1000 + (name[1] - u'0');
}
void* Open(const char16_t* name) {
    return &g_files[name[1] - u'0'];
}
u32 GetSize(void* file) {
    return static_cast<u32>(static_cast<std::vector<u8>*>(file)->size());
}
const void* Read(void* file, u32* size) {
    auto* f = static_cast<std::vector<u8>*>(file);
    *size = static_cast<u32>(f->size());
    return f->data();
}
void FreeData(void*, const void*) {}
void Close(void*) {}
void Request(u32) {}
void Done(uptr, const char16_t* text) {
    FuzzCheck(text != nullptr);
    ++g_callbacks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const TextFileAccess access = {NameToId, Open, GetSize, Read, FreeData, Close};
    static const char16_t* const names[] = {u"s0", u"s1"};
    if (size < 3 || size > 1 << 15) return 0;
    const u32 words = LeRead16(data) % 64;
    size_t at = 2;
    std::vector<TextWord> coded;
    for (u32 i = 0; i < words && at + 2 <= size; ++i, at += 2) coded.push_back(LeRead16(data + at));
    coded.push_back(0);
    u32 bits[1] = {at < size ? data[at++] * 0x01010101u : 0};
    u32 first = at + 2 <= size ? LeRead16(data + at) : 0;
    at = std::min(at + 2, size);
    first = std::min<u32>(first, static_cast<u32>(size - at));
    g_files[0].assign(data + at, data + at + first);
    g_files[1].assign(data + at + first, data + size);

    PropSet* set = PropSetCreate(0);
    PropSet* previous = PropGetCurrent();
    PropSetCurrent(set);
    TextCacheSetFileAccess(&access);
    TextSetSecurityBits(2 * PER_FILE, bits);
    TextSetFileSource(Request, PER_FILE);
    TextSetLanguageFiles(0, 2, names);
    // The record decoder alone, on the first record of each file.
    for (const std::vector<u8>& f : g_files)
        if (f.size() >= 6) {
            const std::vector<u8> record(f.begin(), f.begin() + std::min<size_t>(f.size(), LeRead16(f.data())));
            if (record.size() >= 6) TextDecodeRecord(TextGetContext(), record.data(), static_cast<u32>(record.size()), bits[0]);
        }
    g_callbacks = 0;
    u32 asked = 0;
    if (TextIsValid(coded.data())) {
        TextRequestDecode(coded.data(), Done, 1);
        ++asked;
    }
    for (u32 id = 0; id < 2 * PER_FILE; id += 5) {
        TextRequestDecode(TextMake(id), Done, 2);
        ++asked;
    }
    for (int i = 0; i < 4 && g_callbacks < asked; ++i) TextPump(32);  // an empty file never arrives
    FuzzCheck(g_callbacks <= asked);
    // What still waits for a file that never arrives ends as the client ends it.
    TextCancelDecode(Done, 1);
    TextCancelDecode(Done, 2);
    TextReleaseScratch();
    PropSetCurrent(previous);
    PropSetDestroy(set);
    return 0;
}
