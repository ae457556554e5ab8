// Writes string files: one record per text id in id order, each a 6-byte header (u16 size, u16
// base character, u8 code width, u8 unused) and its payload.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Text/TextCache.h"

// One record: header, then the payload.
inline std::vector<u8> MakeRecord(u16 base, u8 width, const std::vector<u8>& payload = {}) {
    std::vector<u8> r(TEXT_RECORD_HEADER);
    LeWrite16(r.data(), static_cast<u16>(TEXT_RECORD_HEADER + payload.size()));
    LeWrite16(r.data() + 2, base);
    r[4] = width;
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

// A record that holds the text as raw UTF-16.
inline std::vector<u8> TextRecord(const std::u16string& text) {
    std::vector<u8> payload;
    for (char16_t c : text) {
        payload.push_back(static_cast<u8>(c));
        payload.push_back(static_cast<u8>(c >> 8));
    }
    return MakeRecord(0, 16, payload);
}

// A whole string file of `count` records: the given ones, empty records elsewhere.
inline std::vector<u8> StringFile(u32 count, const std::map<u32, std::vector<u8>>& records) {
    std::vector<u8> file;
    for (u32 i = 0; i < count; ++i) {
        auto it = records.find(i);
        const std::vector<u8> r = it != records.end() ? it->second : MakeRecord(0, 1);
        file.insert(file.end(), r.begin(), r.end());
    }
    return file;
}
