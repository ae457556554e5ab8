// One string file held in memory serves every text a benchmark decodes: the text cache's file access
// opens it whatever the name.
#pragma once
#include <utility>
#include <vector>

#include "Text/TextCache.h"

namespace bench_strings {

inline std::vector<u8>& Bytes() {
    static std::vector<u8> bytes;
    return bytes;
}
inline u32 NameToId(const char16_t*) {
    return 0;
}
inline void* Open(const char16_t*) {
    return &Bytes();
}
inline u32 GetSize(void*) {
    return u32(Bytes().size());
}
inline const void* Read(void*, u32* size) {
    *size = GetSize(nullptr);
    return Bytes().data();
}
inline void FreeData(void*, const void*) {}
inline void Close(void*) {}

}  // namespace bench_strings

// Makes `file` the string file every text reads from now on.
inline void BenchUseStringFile(std::vector<u8> file) {
    bench_strings::Bytes() = std::move(file);
    static const TextFileAccess access = {bench_strings::NameToId, bench_strings::Open,     bench_strings::GetSize,
                                          bench_strings::Read,     bench_strings::FreeData, bench_strings::Close};
    TextCacheSetFileAccess(&access);
}
