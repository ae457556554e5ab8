/*
 * Converts text between UTF-16 and UTF-8 in buffers the caller supplies. Both directions take one
 * character at a time, check that its whole encoding plus the terminator fits, and write it after
 * that check, so a cut falls between characters. The path conversion measures first and refuses a
 * path that would be cut, then swaps the separators in place.
 */
#include "Os/Platform/Crash/CrashText.h"

namespace {

// Code point at src (advancing it); unpaired surrogates come back as themselves.
u32 NextCodePoint(const char16_t*& src) {
    u32 c = *src++;
    // Reading *src is within the string even at its end: the terminator follows the high surrogate
    // and fails the test.
    if (c >= 0xD800 && c <= 0xDBFF && *src >= 0xDC00 && *src <= 0xDFFF) {
        u32 lo = *src++;
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
    }
    return c;
}

u32 EncodedLength(u32 c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

u32 CrashUtf16ToUtf8(char* dst, u32 size, const char16_t* src) {
    if (!size) return 0;
    u32 n = 0;
    while (src && *src) {
        const char16_t* next = src;
        u32 c = NextCodePoint(next);
        u32 len = EncodedLength(c);
        if (n + len + 1 > size) break;
        if (len == 1) {
            dst[n++] = static_cast<char>(c);
        } else if (len == 2) {
            dst[n++] = static_cast<char>(0xC0 | (c >> 6));
            dst[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (len == 3) {
            dst[n++] = static_cast<char>(0xE0 | (c >> 12));
            dst[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            dst[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            dst[n++] = static_cast<char>(0xF0 | (c >> 18));
            dst[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            dst[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            dst[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        src = next;
    }
    dst[n] = 0;
    return n;
}

u32 CrashUtf8Length(const char16_t* src) {
    u32 n = 0;
    while (src && *src) n += EncodedLength(NextCodePoint(src));
    return n;
}

u32 CrashUtf8ToUtf16(char16_t* dst, u32 size, const char* src) {
    if (!size) return 0;
    const u8* s = reinterpret_cast<const u8*>(src);
    u32 n = 0;
    while (s && *s) {
        u32 c = *s;
        // Stray continuation bytes, C0, C1 and F5 upwards get extra 0 and so count as malformed.
        u32 extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
        bool bad = c >= 0x80 && extra == 0;
        if (extra && !bad) {
            c &= 0x3F >> extra;
            for (u32 i = 1; i <= extra; ++i) {
                // The terminator fails this test too, so a sequence cut off by the end of the
                // string is not read past.
                if ((s[i] & 0xC0) != 0x80) {
                    bad = true;
                    break;
                }
                c = (c << 6) | (s[i] & 0x3F);
            }
            // Refuses values above the Unicode range and overlong forms, such as E0 80 80 for 0.
            if (!bad && (c > 0x10FFFF || (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000)))
                bad = true;
        }
        u32 units = bad || c < 0x10000 ? 1 : 2;
        if (n + units + 1 > size) break;
        if (bad) {
            dst[n++] = 0xFFFD;
            // Steps over the lead byte alone, so E2 41 becomes U+FFFD followed by 'A'.
            s += 1;
            continue;
        }
        if (units == 1) {
            dst[n++] = static_cast<char16_t>(c);
        } else {
            c -= 0x10000;
            dst[n++] = static_cast<char16_t>(0xD800 + (c >> 10));
            dst[n++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
        s += 1 + extra;
    }
    dst[n] = 0;
    return n;
}

bool CrashPathToSystem(char* dst, u32 size, const char16_t* path) {
    if (!size) return false;
    u32 need = CrashUtf8Length(path);
    // A cut path would name a different file, so nothing is converted.
    if (need + 1 > size) {
        dst[0] = 0;
        return false;
    }
    CrashUtf16ToUtf8(dst, size, path);
    for (u32 i = 0; dst[i]; ++i)
        if (dst[i] == '\\') dst[i] = '/';
    return true;
}
