// Little helpers of the kit's writers: little-endian words and INI-style UTF-16 profile text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

using KitBytes = std::vector<u8>;

inline void KitPut16(KitBytes* out, u32 v) {
    out->push_back(u8(v));
    out->push_back(u8(v >> 8));
}
inline void KitPut32(KitBytes* out, u32 v) {
    for (u32 i = 0; i < 4; ++i) out->push_back(u8(v >> (8 * i)));
}
inline void KitPutF32(KitBytes* out, float f) {
    u32 bits = 0;
    static_assert(sizeof bits == sizeof f);
    __builtin_memcpy(&bits, &f, 4);
    KitPut32(out, bits);
}
inline KitBytes KitBytesOf(const std::string& s) { return KitBytes(s.begin(), s.end()); }

// Profile text as the client's profile reader takes it: a byte-order mark, then "[Section]" and
// "key=value" lines, UTF-16 little-endian. Values are written bare; the writer's callers give none
// that would read back differently (no leading or trailing blanks, no quotes, no ';').
class KitProfileText {
public:
    KitProfileText() { m_text.push_back(0xFEFF); }
    void Section(const std::string& name) {
        if (m_text.size() > 1) Line("");
        Line("[" + name + "]");
    }
    void Key(const std::string& key, const std::string& value) { Line(key + "=" + value); }
    void Key(const std::string& key, u32 value) { Key(key, std::to_string(value)); }
    // The text as UTF-16 (input taken as UTF-8; the kit writes ASCII and a few two-byte letters).
    KitBytes Bytes() const {
        KitBytes out;
        for (char16_t c : m_text) KitPut16(&out, c);
        return out;
    }
    const std::u16string& Text() const { return m_text; }

private:
    void Line(const std::string& line) {
        for (size_t i = 0; i < line.size(); ++i) {
            const u8 c = u8(line[i]);
            if (c < 0x80 || i + 1 >= line.size()) {
                m_text.push_back(c);
            } else {
                m_text.push_back(char16_t((c & 0x1F) << 6 | (u8(line[i + 1]) & 0x3F)));
                ++i;
            }
        }
        m_text.push_back(u'\r');
        m_text.push_back(u'\n');
    }
    std::u16string m_text;
};
