// Generated data for the compressed-stream tests and the large round trip of the benchmarks: text
// made of words, fixed-size binary records, random bytes and runs, and a changed copy to serve as a
// dictionary.
#pragma once
#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/Types.h"

namespace cmpcorpus {

using Bytes = std::vector<u8>;

inline Bytes TextCorpus(u32 size, u32 seed) {
    static const char* words[] = {"the ",   "client ",  "draws ", "agents ", "and ",   "every ",  "window ",
                                  "frame ", "of ",      "game ",  "world ",  "map ",   "server ", "sends ",
                                  "a ",     "message ", "to ",    "player ", "skill ", "item ",   "guild "};
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        const char* w = words[rng() % (sizeof(words) / sizeof(words[0]))];
        for (const char* p = w; *p && out.size() < size; ++p) out.push_back(static_cast<u8>(*p));
        if (rng() % 13 == 0 && out.size() < size) out.push_back('\n');
    }
    return out;
}

inline Bytes BinaryCorpus(u32 size, u32 seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    u32 counter = seed;
    for (u32 i = 0; i + 16 <= size; i += 16) {
        u32 rec[4] = {counter++, 0x3F800000u + static_cast<u32>(rng() & 0xFFF), static_cast<u32>(rng() % 100),
                      0xFFFF0000u | (i >> 4)};
        std::memcpy(&out[i], rec, 16);
    }
    for (u32 i = size & ~15u; i < size; ++i) out[i] = static_cast<u8>(rng());
    return out;
}

inline Bytes RandomCorpus(u32 size, u32 seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<u8>(rng());
    return out;
}

inline Bytes RunCorpus(u32 size, u32 seed) {
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        u8 b = static_cast<u8>(rng() % 4);
        u32 run = 1 + rng() % 600;
        for (u32 i = 0; i < run && out.size() < size; ++i) out.push_back(b);
    }
    return out;
}

// A changed copy for dictionary tests: about 1 % of the bytes altered, some inserted and removed.
inline Bytes Changed(const Bytes& data, u32 seed) {
    std::mt19937 rng(seed);
    Bytes out = data;
    for (u32 i = 0; i < data.size() / 100; ++i) out[rng() % out.size()] ^= static_cast<u8>(1 + rng() % 255);
    if (out.size() > 1000) {
        out.erase(out.begin() + 100, out.begin() + 150);
        out.insert(out.begin() + 500, 30, 'x');
    }
    return out;
}

}  // namespace cmpcorpus
