/*
 * Converts text between 16-bit units and 8-bit code pages, one code point at a time. Narrowing
 * feeds NextUnit16 into Encode and widening uses Decode. The loops that write and the loops that
 * only count go through the same helpers, so a length agrees with the uncut conversion. The page
 * is picked once per call by PageOf, nothing is kept between calls, and the helpers' look-ahead
 * relies on the terminator.
 */
#include "Os/OsStr.h"
#include "Base/rtl/Str.h"

#include "Base/rtl/EdError.h"

namespace {

enum class Page { UTF8, WIN_LATIN1, LATIN1, UNKNOWN };

// A number outside the list becomes UNKNOWN. Callers must test for it before Encode or Decode,
// because neither has a branch for it.
Page PageOf(u32 codePage) {
    switch (codePage) {
        case OS_CP_DEFAULT:
        case OS_CP_UTF8:
            return Page::UTF8;
        case OS_CP_WINDOWS_LATIN1:
            return Page::WIN_LATIN1;
        case OS_CP_LATIN1:
            return Page::LATIN1;
        default:
            return Page::UNKNOWN;
    }
}

// Bytes 0x80..0x9F of the Windows Latin-1 page; the five unassigned ones map to themselves.
constexpr char16_t WIN_LATIN1_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char16_t REPLACEMENT = 0xFFFD;

// One code point (or one unpaired surrogate unit) from 16-bit text; advances *i.
u32 NextUnit16(const char16_t* s, u32* i) {
    u32 c = s[*i];
    ++*i;
    if (c >= 0xD800 && c < 0xDC00) {
        // This unit may be the terminator, which fails the range test and leaves *i on it. D83D
        // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        u32 d = s[*i];
        if (d >= 0xDC00 && d < 0xE000) {
            ++*i;
            return 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        }
    }
    return c;
}

// Encodes one code point into out (at least 4 bytes) for the page; returns its byte count.
u32 Encode(Page page, u32 cp, char* out) {
    if (page == Page::UTF8) return StrUtf8EncodeChar(cp, out);  // unpaired surrogates unit by unit
    if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (page == Page::LATIN1) {
        out[0] = cp < 0x100 ? static_cast<char>(cp) : '?';
        return 1;
    }
    // Only the Windows page gets here, with 0x80..0x9F or values from 0x100. The table is searched
    // in reverse: U+20AC sits at index 0 and becomes byte 0x80. A character the page lacks becomes
    // '?'.
    for (u32 k = 0; k < 32; ++k) {
        if (WIN_LATIN1_HIGH[k] == cp) {
            out[0] = static_cast<char>(0x80 + k);
            return 1;
        }
    }
    out[0] = '?';
    return 1;
}

bool IsCont(u8 b) {
    return (b & 0xC0) == 0x80;
}

// One code point from 8-bit text; advances *i. Malformed UTF-8 gives U+FFFD for one byte.
u32 Decode(Page page, const char* src, u32* i) {
    const u8* s = reinterpret_cast<const u8*>(src);
    u8 b = s[*i];
    ++*i;
    if (b < 0x80) return b;
    if (page == Page::LATIN1) return b;
    if (page == Page::WIN_LATIN1) return b < 0xA0 ? WIN_LATIN1_HIGH[b - 0x80] : b;
    // *i already stands after the lead byte and moves further only when the whole sequence checks
    // out, so after a bad sequence the next call resumes right behind the lead.
    u32 at = *i;
    if (b >= 0xC2 && b <= 0xDF) {
        if (IsCont(s[at])) {
            *i = at + 1;
            return ((b & 0x1Fu) << 6) | (s[at] & 0x3Fu);
        }
        return REPLACEMENT;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        // After E0, a second byte below 0xA0 would be an overlong form of a value under 0x800. E2
        // 82 AC passes and gives 0x2000 | 0x80 | 0x2C = 0x20AC.
        u8 lo = b == 0xE0 ? 0xA0 : 0x80;
        if (s[at] >= lo && s[at] <= 0xBF && IsCont(s[at + 1])) {
            *i = at + 2;
            return ((b & 0x0Fu) << 12) | ((s[at] & 0x3Fu) << 6) | (s[at + 1] & 0x3Fu);
        }
        return REPLACEMENT;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // F0 needs at least 0x90 to reach U+10000, and F4 at most 0x8F to stay within U+10FFFF.
        u8 lo = b == 0xF0 ? 0x90 : 0x80;
        u8 hi = b == 0xF4 ? 0x8F : 0xBF;
        // Each test stops at the terminator, so nothing past it is read.
        if (s[at] >= lo && s[at] <= hi && IsCont(s[at + 1]) && IsCont(s[at + 2])) {
            *i = at + 3;
            return ((b & 0x07u) << 18) | ((s[at] & 0x3Fu) << 12) | ((s[at + 1] & 0x3Fu) << 6) |
                   (s[at + 2] & 0x3Fu);
        }
    }
    return REPLACEMENT;
}

}  // namespace

u32 OsGetAnsiCodePage() {
    return OS_CP_UTF8;
}

int OsStrToNarrow(char* dst, const char16_t* src, int size, u32 codePage) {
    ASSERT(dst != nullptr && size >= 0);
    ASSERT(src != nullptr);
    if (size == 0) return 0;
    Page page = PageOf(codePage);
    // One place is held back for the terminator. out never passes cap, so cap - out cannot wrap.
    u32 cap = static_cast<u32>(size) - 1;
    u32 out = 0;
    if (page != Page::UNKNOWN) {
        u32 i = 0;
        char buf[4];
        while (src[i]) {
            u32 n = Encode(page, NextUnit16(src, &i), buf);
            // With size 4, "a" and then U+20AC stops after "a": cap is 3, and the second character
            // needs 3 bytes where 2 are left.
            if (n > cap - out) break;
            for (u32 k = 0; k < n; ++k) dst[out++] = buf[k];
        }
    }
    dst[out] = 0;
    return static_cast<int>(out);
}

int OsStrToWideCp(char16_t* dst, const char* src, int size, u32 codePage) {
    ASSERT(dst != nullptr && size >= 0);
    ASSERT(src != nullptr);
    if (size == 0) return 0;
    Page page = PageOf(codePage);
    u32 cap = static_cast<u32>(size) - 1;
    u32 out = 0;
    if (page != Page::UNKNOWN) {
        u32 i = 0;
        while (src[i]) {
            u32 cp = Decode(page, src, &i);
            if (cp >= 0x10000) {
                // Both halves must fit or neither is written. U+1F600 leaves 0xF600 after the
                // subtraction, giving D83D and DE00.
                if (cap - out < 2) break;
                cp -= 0x10000;
                dst[out++] = static_cast<char16_t>(0xD800 + (cp >> 10));
                dst[out++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                if (cap - out < 1) break;
                dst[out++] = static_cast<char16_t>(cp);
            }
        }
    }
    dst[out] = 0;
    return static_cast<int>(out);
}

int OsStrToAnsi(char* dst, const char16_t* src, int size) {
    return OsStrToNarrow(dst, src, size, OS_CP_DEFAULT);
}

int OsStrToWide(char16_t* dst, const char* src, int size) {
    return OsStrToWideCp(dst, src, size, OS_CP_DEFAULT);
}

// Encodes into a scratch buffer and adds up the byte counts; a destination needs one byte more for
// the terminator.
u32 OsStrNarrowLength(const char16_t* src, u32 codePage) {
    ASSERT(src != nullptr);
    Page page = PageOf(codePage);
    if (page == Page::UNKNOWN) return 0;
    u32 n = 0, i = 0;
    char buf[4];
    while (src[i]) n += Encode(page, NextUnit16(src, &i), buf);
    return n;
}

u32 OsStrWideLength(const char* src, u32 codePage) {
    ASSERT(src != nullptr);
    Page page = PageOf(codePage);
    if (page == Page::UNKNOWN) return 0;
    u32 n = 0, i = 0;
    while (src[i]) n += Decode(page, src, &i) >= 0x10000 ? 2 : 1;
    return n;
}
