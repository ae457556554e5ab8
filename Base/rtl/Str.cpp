// Strings and bounded formatting. The formatter is our own for both widths: the C library's wide
// printf works on 32-bit wchar_t, and "%s"/"%S" swap meaning with the width of the format.
#include "Base/rtl/Str.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"

namespace {

// Hash picks an entry with h & 15, so the table needs its 16 entries, and changing one changes the
// hash of every text that reaches it.
const u32 HASH_TABLE[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};

// Counts characters, not bytes, and leaves out the terminator. There is no null test and no bound,
// so the text has to be terminated; BoundedLen is the variant for text that may not be.
template <class C>
u32 Len(const C* s) {
    if constexpr (sizeof(C) == 1) {
        return static_cast<u32>(std::strlen(s));
    } else {
        const C* p = s;
        while (*p) ++p;
        return static_cast<u32>(p - s);
    }
}

// Length, reading no further than max characters.
template <class C>
u32 BoundedLen(const C* s, u32 max) {
    // The bound is tested before the character is read, so s[max] is not touched. A result equal
    // to max means that no terminator was found within the bound.
    u32 n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

// Folds just the 26 ASCII letters, independent of locale. Bytes from 0x80 up pass unchanged, so
// UTF-8 sequences survive the folding.
template <class C>
C AsciiLower(C c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<C>(c + ('a' - 'A')) : c;
}

template <class C>
C AsciiUpper(C c) {
    return (c >= 'a' && c <= 'z') ? static_cast<C>(c - ('a' - 'A')) : c;
}

// 8-bit characters compare (and hash) signed, 16-bit unsigned.
template <class C>
i32 CharValue(C c) {
    // The cast through signed char fixes the order whatever the sign of plain char on the
    // platform. The byte 0xE9 becomes -23 and sorts before 'A' (65), while the 16-bit unit 0x00E9
    // is 233 and sorts after it.
    if constexpr (sizeof(C) == 1)
        return static_cast<i32>(static_cast<signed char>(c));
    else
        return static_cast<i32>(static_cast<u16>(c));
}

// The size counts the terminator, so at most size - 1 characters are copied and the result is
// terminated unless size is 0. Returns what was written, not the length of src: "abcdef" into size
// 4 stores "abc" and returns 3.
template <class C>
u32 CopyLen(C* dst, const C* src, u32 size) {
    if (!size) return 0;
    u32 i = 0;
    for (; i + 1 < size && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return i;
}

// Same bounds as CopyLen, with each character folded on the way. The source character is read
// before its place is written, so dst may be the same pointer as src.
template <class C>
void CopyLower(C* dst, const C* src, u32 size) {
    if (!size) return;
    u32 i = 0;
    for (; i + 1 < size && src[i]; ++i) dst[i] = AsciiLower(src[i]);
    dst[i] = 0;
}

template <class C>
void ToLower(C* str, u32 size) {
    // Writing the test as i + 1 < size keeps size 0 harmless, where size - 1 would wrap to a huge
    // bound. The last element of the buffer counts as the terminator's place and is left as it is.
    for (u32 i = 0; i + 1 < size && str[i]; ++i) str[i] = AsciiLower(str[i]);
}

// The size is that of the whole buffer, not of the space left. Returns the address of the new
// terminator, so a caller can append again from there with the size reduced by the same distance.
// "cdef" added to "ab" in size 5 gives "abcd" and returns dst + 4.
template <class C>
C* Cat(C* dst, const C* src, u32 size) {
    if (!size) return dst;
    u32 len = BoundedLen(dst, size);
    if (len == size) {  // no terminator inside the buffer: make it a string first
        len = size - 1;
        dst[len] = 0;
        return dst + len;
    }
    // The loop keeps one element free for the terminator; text that does not fit is cut without a
    // sign to the caller.
    for (; len + 1 < size && *src; ++len, ++src) dst[len] = *src;
    dst[len] = 0;
    return dst + len;
}

// Returns exactly -1, 0 or 1 after comparing at most n characters, so n = 0 makes any two strings
// equal. Folding happens before CharValue, and the order is that of the lower-case forms.
template <class C, bool FOLD>
int Cmp(const C* a, const C* b, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        C ca = a[i], cb = b[i];
        if constexpr (FOLD) {
            ca = AsciiLower(ca);
            cb = AsciiLower(cb);
        }
        i32 va = CharValue(ca), vb = CharValue(cb);
        if (va != vb) return va < vb ? -1 : 1;
        // Both characters are equal here, so testing one of them is enough to know that both
        // strings end.
        if (!ca) break;
    }
    return 0;
}

template <class C>
const C* Chr(const C* str, C ch, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        // The match is tested before the terminator, so a search for 0 finds the terminator if it
        // lies within n. ChrRev differs: its loop ends before the terminator is compared, and a
        // search for 0 gives null.
        if (str[i] == ch) return str + i;
        if (!str[i]) break;
    }
    return nullptr;
}

template <class C>
const C* ChrRev(const C* str, C ch) {
    const C* found = nullptr;
    for (; *str; ++str)
        if (*str == ch) found = str;
    return found;
}

// Plain search that tries each start in turn, so the cost can reach the product of both lengths.
// An empty sub matches at str, even when str is empty too.
template <class C, bool FOLD>
const C* Str(const C* str, const C* sub) {
    if (!*sub) return str;
    // The first character of sub is folded once, outside the loop, and lets most starts be
    // rejected with one comparison.
    C first = FOLD ? AsciiLower(*sub) : *sub;
    for (; *str; ++str) {
        if ((FOLD ? AsciiLower(*str) : *str) != first) continue;
        u32 i = 1;
        for (; sub[i]; ++i) {
            C a = str[i], b = sub[i];
            if (FOLD) {
                a = AsciiLower(a);
                b = AsciiLower(b);
            }
            if (a != b) break;  // also stops at str's terminator, since sub[i] is not 0
        }
        // Reaching sub's terminator means that every character matched; after a break sub[i] is
        // still a nonzero character.
        if (!sub[i]) return str;
    }
    return nullptr;
}

// Returns a heap copy that the caller owns and releases with MemFree. Null is a failed check, not
// an empty copy.
template <class C>
C* Dup(const C* str) {
    ASSERT(str);
    // The size is in bytes and includes the terminator, which memcpy then brings along.
    u32 bytes = (Len(str) + 1) * static_cast<u32>(sizeof(C));
    C* copy = static_cast<C*>(MEM_ALLOC(bytes, 0));
    std::memcpy(copy, str, bytes);
    return copy;
}

// Rolling hash over at most n characters. Here folding goes to upper case while Cmp folds to
// lower; both join the same ASCII letter pairs, so strings that Cmp finds equal with folding also
// hash alike. Empty text returns the start value of result.
template <class C, bool FOLD>
u32 Hash(const C* str, u32 n) {
    u32 result = 0x325D1EAE, h = 0xE2C15C9D, a = 0x2170A28A;
    for (u32 i = 0; i < n && str[i]; ++i) {
        C ch = FOLD ? AsciiUpper(str[i]) : str[i];
        u32 c = static_cast<u32>(CharValue(ch));
        // The shift pushes older characters up while the new one enters at the bottom. With 'A'
        // (0x41) as the first character h becomes 0x160AE4A9, so table entry 9 is added to a. The
        // unsigned sums are meant to wrap.
        h = c ^ (h << 3);
        a += HASH_TABLE[h & 15];
        result ^= a + h;
    }
    return result;
}

// ---- number parsing --------------------------------------------------------------------------

template <class C>
bool IsSpace(C c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

template <class C>
int DigitValue(C c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Any value of at least 36, the largest base, would do: it makes the digit loop in
    // ParseInteger stop, at the terminator as well.
    return 99;
}

// Sign and magnitude are kept apart so that ToInt and ToUnsigned can each apply their own rule for
// values out of range.
struct Parsed {
    u64 value;  // saturated above 0xFFFFFFFF
    bool negative;
    bool overflow;  // the magnitude exceeded 32 bits
    bool any;       // digits were read
};

// Skips spaces, takes one optional sign, settles the base and reads digits. Base 0 picks 16, 8 or
// 10 from the prefix. The end pointer may be null; when no digit is read it gets str itself, not
// the place after the spaces or the sign.
template <class C>
Parsed ParseInteger(const C* str, const C** end, u32 base) {
    Parsed r{0, false, false, false};
    const C* p = str;
    if (base == 1 || base > 36) {
        if (end) *end = str;
        return r;
    }
    while (IsSpace(*p)) ++p;
    // The increment consumes either sign, while the comparison records just the minus.
    if (*p == '-' || *p == '+') r.negative = *p++ == '-';
    // A hex digit must follow the x. For "0xg" the prefix is refused, so the text reads as the
    // number 0 and ends at the x. Each later character is read only if the one before it matched,
    // so the terminator is not passed.
    bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16;
    if (base == 0) {
        if (hexPrefix) {
            base = 16;
            p += 2;
        } else {
            // The leading 0 is not skipped but read again as an octal digit, so that "0" alone
            // counts as a number. "010" gives 8, and "08" gives 0 with the end at the 8.
            base = p[0] == '0' ? 8 : 10;
        }
    } else if (base == 16 && hexPrefix) {
        p += 2;
    }
    for (int d; (d = DigitValue(*p)) < static_cast<int>(base); ++p) {
        r.any = true;
        // After an overflow the remaining digits are still consumed, so the end pointer lands
        // behind the whole number. One step from a 32-bit value in base 36 fits easily in 64 bits,
        // so the test after the addition is soon enough.
        if (!r.overflow) {
            r.value = r.value * base + static_cast<u32>(d);
            if (r.value > 0xFFFFFFFFull) r.overflow = true;
        }
    }
    if (end) *end = r.any ? p : str;
    if (!r.any) r.negative = false;
    return r;
}

// Base 0 rules apply, so "0x10" is 16 and "010" is 8. Values out of range are clamped to the
// nearest i32 limit.
template <class C>
i32 ToInt(const C* str, const C** end) {
    Parsed r = ParseInteger(str, end, 0);
    if (r.negative) {
        // A magnitude of exactly 0x80000000 is allowed through, as it is that of INT32_MIN. The
        // negation below is done unsigned because the signed one would overflow for this value.
        if (r.overflow || r.value > 0x80000000ull) return INT32_MIN;
        return static_cast<i32>(0u - static_cast<u32>(r.value));
    }
    if (r.overflow || r.value > 0x7FFFFFFFull) return INT32_MAX;
    return static_cast<i32>(r.value);
}

// Overflow gives the largest value whatever the sign, while a minus on a value that fits wraps
// around: "-5" returns 4294967291 and "4294967296" returns 0xFFFFFFFF.
template <class C>
u32 ToUnsigned(const C* str, const C** end, u32 base) {
    Parsed r = ParseInteger(str, end, base);
    if (r.overflow) return 0xFFFFFFFFu;
    u32 v = static_cast<u32>(r.value);
    return r.negative ? 0u - v : v;
}

// ---- UTF-8 -----------------------------------------------------------------------------------

inline bool IsHighSurrogate(u32 u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
inline bool IsLowSurrogate(u32 u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}


// Next code point of 16-bit text, reading at most `avail` units: a valid surrogate pair is one
// character, any other unit stands for itself. Sets *used.
u32 NextUtf16(const char16_t* s, u32 avail, u32* used) {
    u32 u = s[0];
    // The count is checked before s[1] is read, so a high surrogate in the last place stands for
    // itself.
    if (IsHighSurrogate(u) && avail >= 2 && IsLowSurrogate(s[1])) {
        *used = 2;
        // Each half carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        return 0x10000 + ((u - 0xD800) << 10) + (static_cast<u32>(s[1]) - 0xDC00);
    }
    *used = 1;
    return u;
}

// Next code point of UTF-8 text, reading at most `avail` bytes (the terminator is never a
// continuation byte, so a sequence cut by it is bad). A bad lead or sequence consumes one byte and
// gives U+FFFD. Encoded surrogates are accepted, so unpaired units survive a round trip.
u32 NextUtf8(const char* s, u32 avail, u32* used) {
    // The unsigned view is needed because the range tests below would fail for bytes from 0x80 up
    // wherever char is signed.
    const u8* p = reinterpret_cast<const u8*>(s);
    u32 b0 = p[0];
    *used = 1;
    if (b0 < 0x80) return b0;
    // The bounds lo and hi apply to the second byte alone; later bytes use the full continuation
    // range 0x80 to 0xBF.
    u32 need, cp, lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 are left out, since they could only begin overlong forms of ASCII characters.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // A second byte below 0xA0 would encode a value under 0x800, which has a two-byte form.
        if (b0 == 0xE0) lo = 0xA0;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        // The same rule for four bytes: below 0x90 the value would fit in three. After 0xF4 the
        // bound 0x8F keeps the result at or under 0x10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0xFFFD;
    }
    if (avail < need + 1) return 0xFFFD;
    for (u32 i = 1; i <= need; ++i) {
        u32 b = p[i];
        // On a bad byte *used is still 1, so the caller goes on with the very next byte and can
        // pick up a good character there.
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return 0xFFFD;
        // Each byte adds six bits. E2 82 AC starts with cp = 2, becomes 0x82 and then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    *used = need + 1;
    return cp;
}

// ---- formatting ------------------------------------------------------------------------------

// Output into a bounded buffer; `total` counts what would have been written without the bound.
template <class C>
struct Sink {
    // The members that write keep pos <= room, so room - pos cannot wrap. Text beyond the room is
    // dropped but still counted in total, which is how Format learns the full length in one pass.
    C* dst;
    size_t room;  // characters available before the terminator
    size_t pos;
    u64 total;

    void Put(C c) {
        if (pos < room) dst[pos++] = c;
        ++total;
    }
    void PutN(const C* s, size_t n) {
        size_t k = room - pos;
        if (k > n) k = n;
        std::memcpy(dst + pos, s, k * sizeof(C));
        pos += k;
        total += n;
    }
    void PutAscii(const char* s, size_t n) {
        if constexpr (sizeof(C) == 1) {
            PutN(s, n);
        } else {
            size_t k = room - pos;
            if (k > n) k = n;
            // Going through u8 stops sign extension: the byte 0xE9 becomes 0x00E9 instead of
            // 0xFFE9.
            for (size_t i = 0; i < k; ++i) dst[pos + i] = static_cast<u8>(s[i]);
            pos += k;
            total += n;
        }
    }
    // The loop runs over the room left, not over n, so a huge field width costs no more than
    // filling the buffer.
    void Pad(C c, u64 n) {
        u64 k = room - pos;
        if (k > n) k = n;
        for (u64 i = 0; i < k; ++i) dst[pos + i] = c;
        pos += static_cast<size_t>(k);
        total += n;
    }
};

enum : u32 {
    FLAG_LEFT = 1,
    FLAG_PLUS = 2,
    FLAG_SPACE = 4,
    FLAG_ALT = 8,
    FLAG_ZERO = 16,
};

// The integer conversions read a plain int for a length without a case of its own, such as LEN_I32
// or LEN_W.
enum Length { LEN_NONE, LEN_HH, LEN_H, LEN_L, LEN_LL, LEN_Z, LEN_J, LEN_T, LEN_BIG_L, LEN_I32, LEN_W };

// Format fills one of these per conversion and hands it to the Put functions. What a missing
// precision means is up to them: one digit for integers, the C library's default for floats, no
// limit for strings.
struct Spec {
    u32 flags;
    u32 width;
    i64 precision;  // -1 when none
    Length length;
};

// Width and precision beyond this are treated as this: no buffer the program uses comes close.
constexpr u32 MAX_FIELD = 1u << 24;

// PadLeft and PadRight test opposite states of FLAG_LEFT, so calling both with the same length
// pads on one side at most. The width is compared before the subtraction because both are
// unsigned.
template <class C>
void PadLeft(Sink<C>& out, const Spec& spec, u64 len) {
    if (!(spec.flags & FLAG_LEFT) && spec.width > len) out.Pad(' ', spec.width - len);
}

template <class C>
void PadRight(Sink<C>& out, const Spec& spec, u64 len) {
    if ((spec.flags & FLAG_LEFT) && spec.width > len) out.Pad(' ', spec.width - len);
}

// Writes left spaces, sign or base prefix, zeros, digits and right spaces, in that order. The
// caller passes the magnitude without its sign, which lets the most negative 64-bit value through.
template <class C>
void PutInteger(Sink<C>& out, const Spec& spec, u64 magnitude, bool negative, bool isSigned, u32 base,
                bool upper, bool pointer) {
    // The longest case is a 64-bit value in octal, which takes 22 digits.
    char digits[24];
    u32 nd = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Zero produces no digits here. The default precision of 1 then supplies the single "0", while
    // an explicit precision of 0 prints nothing for it.
    for (u64 v = magnitude; v; v /= base) digits[nd++] = set[v % base];
    // digits are reversed
    u64 precision = spec.precision < 0 ? 1 : static_cast<u64>(spec.precision);
    u64 zeros = precision > nd ? precision - nd : 0;
    char prefix[2];
    u32 np = 0;
    if (isSigned) {
        if (negative)
            prefix[np++] = '-';
        else if (spec.flags & FLAG_PLUS)
            prefix[np++] = '+';
        else if (spec.flags & FLAG_SPACE)
            prefix[np++] = ' ';
    }
    if (spec.flags & FLAG_ALT) {
        // The alternate octal form asks for one leading zero, so none is added when the precision
        // already gives some.
        if (base == 8 && zeros == 0 && (nd == 0 || digits[nd - 1] != '0')) zeros = 1;
        // A zero in hex gets no "0x" unless it is a pointer.
        if (base == 16 && (magnitude || pointer)) {
            prefix[np++] = '0';
            prefix[np++] = upper ? 'X' : 'x';
        }
    }
    u64 len = np + zeros + nd;
    // Zero fill goes between prefix and digits, and is switched off by '-' or by an explicit
    // precision. "%#06x" of 255 has length 4, gains two zeros and prints 0x00ff. Setting len to
    // the width keeps the space padding out.
    if ((spec.flags & FLAG_ZERO) && !(spec.flags & FLAG_LEFT) && spec.precision < 0 && spec.width > len) {
        zeros += spec.width - len;
        len = spec.width;
    }
    PadLeft(out, spec, len);
    out.PutAscii(prefix, np);
    out.Pad('0', zeros);
    char forward[24];
    for (u32 i = 0; i < nd; ++i) forward[i] = digits[nd - 1 - i];
    out.PutAscii(forward, nd);
    PadRight(out, spec, len);
}

// The flag isLong says which of ld and d carries the value; the other is a dummy. Two arguments
// are needed because the C library reads a different type under the 'L' modifier.
template <class C>
void PutFloat(Sink<C>& out, const Spec& spec, char conv, bool isLong, long double ld, double d) {
    // The number itself comes from the C library; width and zero padding are ours, so that a huge
    // width never sizes a buffer.
    char fmt[16];
    // The format is rebuilt without width, '-' or '0', which are handled below. With all the other
    // parts present it takes 9 characters including the terminator.
    u32 nf = 0;
    fmt[nf++] = '%';
    if (spec.flags & FLAG_PLUS) fmt[nf++] = '+';
    if (spec.flags & FLAG_SPACE) fmt[nf++] = ' ';
    if (spec.flags & FLAG_ALT) fmt[nf++] = '#';
    fmt[nf++] = '.';
    fmt[nf++] = '*';
    if (isLong) fmt[nf++] = 'L';
    fmt[nf++] = conv;
    fmt[nf] = 0;
    // The C library treats a negative precision given through '*' as absent, so one format serves
    // both cases.
    int precision = spec.precision < 0 ? -1 : static_cast<int>(spec.precision);
    char local[512];
    char* text = local;
    int n = isLong ? std::snprintf(local, sizeof(local), fmt, precision, ld)
                   : std::snprintf(local, sizeof(local), fmt, precision, d);
    if (n < 0) n = 0;
    // The first call returned the length it needed, so a second one into an exact heap buffer
    // completes the text. "%.600f" of 1.0 needs 602 characters and takes this path.
    if (static_cast<size_t>(n) >= sizeof(local)) {
        text = static_cast<char*>(MEM_ALLOC(static_cast<u32>(n) + 1, 0));
        n = isLong ? std::snprintf(text, static_cast<size_t>(n) + 1, fmt, precision, ld)
                   : std::snprintf(text, static_cast<size_t>(n) + 1, fmt, precision, d);
    }
    u32 len = static_cast<u32>(n);
    // Zero padding goes after the sign (and after "0x" of %a); not for inf or nan.
    u32 lead = 0;
    if (lead < len && (text[lead] == '-' || text[lead] == '+' || text[lead] == ' ')) ++lead;
    // Infinities and NaNs begin with a letter after the sign, so a digit here marks a finite
    // number.
    bool finite = lead < len && text[lead] >= '0' && text[lead] <= '9';
    if ((conv == 'a' || conv == 'A') && lead + 1 < len && text[lead] == '0' &&
        (text[lead + 1] == 'x' || text[lead + 1] == 'X'))
        lead += 2;
    // "%08.2f" of -3.5 has the text "-3.50" with lead 1, so three zeros go after the sign and the
    // result is -0003.50.
    if (finite && (spec.flags & FLAG_ZERO) && !(spec.flags & FLAG_LEFT) && spec.width > len) {
        out.PutAscii(text, lead);
        out.Pad('0', spec.width - len);
        out.PutAscii(text + lead, len - lead);
    } else {
        PadLeft(out, spec, len);
        out.PutAscii(text, len);
        PadRight(out, spec, len);
    }
    if (text != local) MemFree(text);
}

// A string of either width into the output; `limit` bounds both the source characters read and
// the characters written.
template <class C, class S>
void PutString(Sink<C>& out, const Spec& spec, const S* src) {
    static const char NULL_TEXT[] = "(null)";
    u32 limit = spec.precision < 0 ? 0xFFFFFFFFu : static_cast<u32>(spec.precision);
    if (!src) {
        // The precision cuts the replacement text like any other: "%.3s" with null prints "(nu".
        u32 n = 6 < limit ? 6 : limit;
        PadLeft(out, spec, n);
        out.PutAscii(NULL_TEXT, n);
        PadRight(out, spec, n);
        return;
    }
    if constexpr (sizeof(C) == sizeof(S)) {
        // With equal widths the units are copied as they are, without decoding. The source needs
        // no terminator when the precision ends the reading first.
        u32 n = BoundedLen(src, limit);
        PadLeft(out, spec, n);
        out.PutN(reinterpret_cast<const C*>(src), n);
        PadRight(out, spec, n);
    } else {
        u32 avail = BoundedLen(src, limit);
        // First pass measures (needed for right alignment), second writes.
        u64 measured = 0;
        // Both passes decode the same units and stop at the same place, so the measured length
        // equals what the second one puts out, and the padding on either side agrees with it.
        for (int pass = 0; pass < 2; ++pass) {
            u64 written = 0;
            if (pass == 1) PadLeft(out, spec, measured);
            for (u32 i = 0; i < avail;) {
                u32 used;
                if constexpr (sizeof(C) == 1) {
                    u32 cp = NextUtf16(reinterpret_cast<const char16_t*>(src) + i, avail - i, &used);
                    char bytes[4];
                    u32 nb = StrUtf8EncodeChar(cp, bytes);
                    // A character that would pass the limit is left out whole, so the precision
                    // does not split a UTF-8 sequence: "%.4s" with two three-byte characters
                    // prints just the first. The limit counts output bytes here.
                    if (written + nb > limit) break;
                    if (pass == 1) out.PutN(bytes, nb);
                    written += nb;
                } else {
                    u32 cp = NextUtf8(reinterpret_cast<const char*>(src) + i, avail - i, &used);
                    u32 nu = cp >= 0x10000 ? 2 : 1;
                    if (written + nu > limit) break;
                    if (pass == 1) {
                        if (nu == 2) {
                            // The reverse of the sum in NextUtf16: 0x1F600 less 0x10000 is 0xF600,
                            // whose upper ten bits give D83D and lower ten DE00.
                            out.Put(static_cast<C>(0xD800 + ((cp - 0x10000) >> 10)));
                            out.Put(static_cast<C>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
                        } else {
                            out.Put(static_cast<C>(cp));
                        }
                    }
                    written += nu;
                }
                i += used;
            }
            if (pass == 0) {
                measured = written;
            } else {
                PadRight(out, spec, measured);
            }
        }
    }
}

// The flag ownWidth means that the argument already has the output's width and is stored
// unchanged. The precision has no effect on characters.
template <class C>
void PutChar(Sink<C>& out, const Spec& spec, u32 ch, bool ownWidth) {
    C buf[4];
    u32 n = 1;
    if (ownWidth) {
        buf[0] = static_cast<C>(ch);
    } else if constexpr (sizeof(C) == 1) {
        // A single 16-bit unit takes up to three bytes, so n may exceed 1 and the padding counts
        // bytes.
        n = StrUtf8EncodeChar(ch & 0xFFFF, reinterpret_cast<char*>(buf));
    } else {
        // A byte from 0x80 up is just a piece of a UTF-8 sequence and has no meaning alone, so it
        // becomes U+FFFD.
        buf[0] = static_cast<C>((ch & 0xFF) < 0x80 ? (ch & 0xFF) : 0xFFFD);
    }
    PadLeft(out, spec, n);
    out.PutN(buf, n);
    PadRight(out, spec, n);
}

// Copies literal runs and expands conversions into a Sink. Returns the full length without the
// terminator, whatever fitted, so a result of size or more means the text was cut. With size 0
// nothing is written but the length is still counted. It consumes args, so callers that need them
// again pass a copy.
template <class C>
u64 Format(C* dst, u32 size, const C* format, va_list args) {
    Sink<C> out{dst, size ? size - 1u : 0u, 0, 0};
    const C* p = format;
    for (;;) {
        const C* run = p;
        while (*p && *p != '%') ++p;
        if (p != run) out.PutN(run, static_cast<size_t>(p - run));
        if (!*p) break;
        // The start is kept so that a cut or unknown conversion can be printed with its flags,
        // width and length.
        const C* start = p++;  // at '%'
        Spec spec{0, 0, -1, LEN_NONE};
        // Flags may come in any order and repeat. A '0' here is a flag, so the width that follows
        // begins with another digit.
        for (;; ++p) {
            if (*p == '-')
                spec.flags |= FLAG_LEFT;
            else if (*p == '+')
                spec.flags |= FLAG_PLUS;
            else if (*p == ' ')
                spec.flags |= FLAG_SPACE;
            else if (*p == '#')
                spec.flags |= FLAG_ALT;
            else if (*p == '0')
                spec.flags |= FLAG_ZERO;
            else
                break;
        }
        if (*p == '*') {
            ++p;
            int w = va_arg(args, int);
            if (w < 0) {
                spec.flags |= FLAG_LEFT;
                // A negative width argument means left alignment with its absolute value.
                // INT32_MIN has no positive counterpart in an int, so the largest int stands in,
                // and the clamp below reduces it.
                w = w == INT32_MIN ? INT32_MAX : -w;
            }
            spec.width = static_cast<u32>(w);
        } else {
            // Growth stops once the value reaches MAX_FIELD, which prevents wrapping on long digit
            // strings: the largest step, from 16777215, gives 167772159. The clamp after the loop
            // brings that down.
            for (; *p >= '0' && *p <= '9'; ++p)
                spec.width =
                    spec.width >= MAX_FIELD ? MAX_FIELD : spec.width * 10 + static_cast<u32>(*p - '0');
        }
        if (spec.width > MAX_FIELD) spec.width = MAX_FIELD;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                int pr = va_arg(args, int);
                // A negative precision argument counts as none given, whereas a '.' without digits
                // means 0.
                spec.precision = pr < 0 ? -1 : pr;
            } else {
                spec.precision = 0;
                for (; *p >= '0' && *p <= '9'; ++p)
                    spec.precision =
                        spec.precision >= MAX_FIELD ? MAX_FIELD : spec.precision * 10 + (*p - '0');
            }
            if (spec.precision > MAX_FIELD) spec.precision = MAX_FIELD;
        }
        switch (*p) {
            case 'h':
                ++p;
                spec.length = LEN_H;
                if (*p == 'h') {
                    ++p;
                    spec.length = LEN_HH;
                }
                break;
            case 'l':
                ++p;
                spec.length = LEN_L;
                if (*p == 'l') {
                    ++p;
                    spec.length = LEN_LL;
                }
                break;
            case 'q':
                ++p;
                spec.length = LEN_LL;
                break;
            case 'z':
                ++p;
                spec.length = LEN_Z;
                break;
            case 'j':
                ++p;
                spec.length = LEN_J;
                break;
            case 't':
                ++p;
                spec.length = LEN_T;
                break;
            case 'L':
                ++p;
                spec.length = LEN_BIG_L;
                break;
            case 'w':
                ++p;
                spec.length = LEN_W;
                break;
            // "I64" and "I32" name the size outright, and a bare 'I' stands for a pointer-sized
            // integer. The digits must be consumed here, or they would be taken for the conversion
            // letter.
            case 'I':
                ++p;
                if (p[0] == '6' && p[1] == '4') {
                    p += 2;
                    spec.length = LEN_LL;
                } else if (p[0] == '3' && p[1] == '2') {
                    p += 2;
                    spec.length = LEN_I32;
                } else {
                    spec.length = LEN_Z;
                }
                break;
            default:
                break;
        }
        C conv = *p;
        if (!conv) {  // a cut conversion is printed as it stands
            out.PutN(start, static_cast<size_t>(p - start));
            break;
        }
        ++p;
        switch (conv) {
            case 'd':
            case 'i': {
                i64 v;
                // The type read must match what the caller passed, or every later argument is
                // misread. Types shorter than int arrive promoted, so they are read as int and
                // then narrowed: "%hhd" of 300 prints 44.
                switch (spec.length) {
                    case LEN_HH:
                        v = static_cast<signed char>(va_arg(args, int));
                        break;
                    case LEN_H:
                        v = static_cast<short>(va_arg(args, int));
                        break;
                    case LEN_L:
                        v = va_arg(args, long);
                        break;
                    case LEN_LL:
                        v = va_arg(args, long long);
                        break;
                    case LEN_Z:
                        v = va_arg(args, ptrdiff_t);
                        break;
                    case LEN_J:
                        v = va_arg(args, intmax_t);
                        break;
                    case LEN_T:
                        v = va_arg(args, ptrdiff_t);
                        break;
                    default:
                        v = va_arg(args, int);
                        break;
                }
                // Negating in unsigned arithmetic is defined for the most negative value too, and
                // yields its magnitude 2^63.
                u64 mag = v < 0 ? 0ull - static_cast<u64>(v) : static_cast<u64>(v);
                PutInteger(out, spec, mag, v < 0, true, 10, false, false);
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                u64 v;
                switch (spec.length) {
                    case LEN_HH:
                        v = static_cast<unsigned char>(va_arg(args, unsigned));
                        break;
                    case LEN_H:
                        v = static_cast<unsigned short>(va_arg(args, unsigned));
                        break;
                    case LEN_L:
                        v = va_arg(args, unsigned long);
                        break;
                    case LEN_LL:
                        v = va_arg(args, unsigned long long);
                        break;
                    case LEN_Z:
                        v = va_arg(args, size_t);
                        break;
                    case LEN_J:
                        v = va_arg(args, uintmax_t);
                        break;
                    case LEN_T:
                        v = static_cast<u64>(va_arg(args, ptrdiff_t));
                        break;
                    default:
                        v = va_arg(args, unsigned);
                        break;
                }
                u32 base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
                PutInteger(out, spec, v, false, false, base, conv == 'X', false);
                break;
            }
            case 'p': {
                // Pointers print in upper case with a fixed number of digits, two per byte. The
                // digits come from the precision, so a null pointer shows as all zeros; '#' adds
                // the 0X prefix.
                Spec ps = spec;
                ps.precision = static_cast<i64>(sizeof(void*) * 2);
                ps.flags &= ~static_cast<u32>(FLAG_ZERO);
                u64 v = reinterpret_cast<uptr>(va_arg(args, void*));
                PutInteger(out, ps, v, false, false, 16, true, true);
                break;
            }
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A': {
                // The 'L' length alone selects long double; with 'l' or no length a double is
                // read.
                if (spec.length == LEN_BIG_L)
                    PutFloat(out, spec, static_cast<char>(conv), true, va_arg(args, long double), 0.0);
                else
                    PutFloat(out, spec, static_cast<char>(conv), false, 0.0L, va_arg(args, double));
                break;
            }
            case 'c':
            case 'C': {
                u32 ch = static_cast<u32>(va_arg(args, int));
                // The small letter takes a character of the format's own width and the capital the
                // other width. An explicit 'h' forces 8-bit, 'l' or 'w' forces 16-bit, whichever
                // letter is used. Strings follow the same rule below.
                bool wideArg = conv == 'c' ? sizeof(C) == 2 : sizeof(C) == 1;
                if (spec.length == LEN_H) wideArg = false;
                if (spec.length == LEN_L || spec.length == LEN_W) wideArg = true;
                PutChar(out, spec, ch, wideArg == (sizeof(C) == 2));
                break;
            }
            case 's':
            case 'S': {
                bool wideArg = conv == 's' ? sizeof(C) == 2 : sizeof(C) == 1;
                if (spec.length == LEN_H) wideArg = false;
                if (spec.length == LEN_L || spec.length == LEN_W) wideArg = true;
                if (wideArg)
                    PutString(out, spec, va_arg(args, const char16_t*));
                else
                    PutString(out, spec, va_arg(args, const char*));
                break;
            }
            // The argument is still taken from the list, so that the conversions after it read
            // their own.
            case 'n':
                (void)va_arg(args, void*);
                break;  // never stores
            case '%':
                out.Put('%');
                break;
            default:  // unknown conversion: printed as it stands, no argument taken
                out.PutN(start, static_cast<size_t>(p - start));
                break;
        }
    }
    // Since pos stays at or below size - 1, the terminator fits even when the text was cut.
    if (size) dst[out.pos] = 0;
    return out.total;
}

// Returns the number of characters stored, unlike snprintf, so a cut text gives size - 1: "abcdef"
// into size 4 returns 3. A caller cannot tell a cut from an exact fit.
template <class C>
int BoundedPrintf(C* dst, u32 size, const C* format, va_list args) {
    ASSERT(format);
    if (!size) return 0;
    ASSERT(dst);
    va_list copy;
    // Working on a copy leaves the caller's list unread, and the caller still ends it.
    va_copy(copy, args);
    u64 total = Format(dst, size, format, copy);
    va_end(copy);
    return static_cast<int>(total < size ? total : size - 1);
}

// Appends to the text already in the array, or starts one in an empty array. A filled array must
// end with a terminator, which is dropped first so the new text joins on directly.
template <class C>
void PrintfArray(Array<C>* array, const C* format, va_list args) {
    ASSERT(array && format);
    u32 count = array->Count();
    if (count) {
        ASSERT(array->Last() == 0);
        --count;
        array->Truncate(count);
    }
    u64 room = 128;
    for (;;) {
        ASSERT(count + room <= MEM_MAX_SIZE / sizeof(C));
        array->Reserve(count + static_cast<u32>(room));
        va_list copy;
        // A va_list can be walked once, so each pass needs a fresh copy.
        va_copy(copy, args);
        u64 total = Format(array->Data() + count, static_cast<u32>(room), format, copy);
        va_end(copy);
        // Strictly less, because the terminator needs a place too. A text of 200 characters fails
        // with room 128, and the next pass with room 201 succeeds.
        if (total < room) {
            // Format wrote straight into reserved storage past the count, so the count is raised
            // afterwards, with one more for the terminator.
            array->SetCount(count + static_cast<u32>(total) + 1);
            return;
        }
        room = total + 1;  // the formatter knows the whole length: one more pass is enough
    }
}

// Shared by both tokenisers: calls put(ch) for every character of the next token.
template <class Put>
int Tokenize(const char16_t** cursor, const char16_t* separators, Put put) {
    ASSERT(cursor && *cursor && separators);
    auto isSep = [separators](char16_t c) {
        for (const char16_t* s = separators; *s; ++s)
            if (*s == c) return true;
        return false;
    };
    const char16_t* p = *cursor;
    bool quoted = false;
    // Skips leading separators. A double quote opens a quoted token here only if it is in the
    // separator list, since the loop ends at any other character.
    while (*p && isSep(*p)) {
        if (*p++ == u'"') {
            quoted = true;
            break;
        }
    }
    bool taken = false;
    for (; *p; ++p) {
        // Inside quotes the other separators are ordinary text. With space and quote as
        // separators, "a b" in quotes followed by c gives the tokens a b and c.
        if (quoted ? *p == u'"' : isSep(*p)) break;
        put(*p);
        taken = true;
    }
    // A closing quote is consumed so that it cannot open a token on the next call. A separator
    // that ends an unquoted token stays for that call to skip.
    if (quoted && *p == u'"') ++p;
    *cursor = p;
    // An empty pair of quotes is a real, empty token and returns 1; 0 means that no token was
    // left.
    return taken || quoted ? 1 : 0;
}

}  // namespace

// Writes 1 to 4 bytes without a terminator and returns their number, so out needs room for four.
// Surrogate values are encoded like any other three-byte character, which NextUtf8 accepts back.
// 0x20AC gives E2 82 AC.
u32 StrUtf8EncodeChar(u32 cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

u32 StrLenA(const char* s) {
    return Len(s);
}
u32 StrLen(const char16_t* s) {
    return Len(s);
}
u32 StrBytesA(const char* s) {
    return Len(s) + 1;
}
u32 StrBytes(const char16_t* s) {
    return (Len(s) + 1) * 2;
}
// One unit takes at most three bytes. A surrogate pair needs four as one character or six as two
// units, both within the six allowed for it. The extra byte is for the terminator.
u32 StrUtf8MaxBytes(const char16_t* s) {
    return Len(s) * 3 + 1;
}

void StrCopyA(char* dst, const char* src, u32 size) {
    CopyLen(dst, src, size);
}
void StrCopy(char16_t* dst, const char16_t* src, u32 size) {
    CopyLen(dst, src, size);
}
u32 StrCopyLenA(char* dst, const char* src, u32 size) {
    return CopyLen(dst, src, size);
}
u32 StrCopyLen(char16_t* dst, const char16_t* src, u32 size) {
    return CopyLen(dst, src, size);
}
void StrCopyLowerA(char* dst, const char* src, u32 size) {
    CopyLower(dst, src, size);
}
void StrCopyLower(char16_t* dst, const char16_t* src, u32 size) {
    CopyLower(dst, src, size);
}
void StrToLowerA(char* str, u32 size) {
    ToLower(str, size);
}
void StrToLower(char16_t* str, u32 size) {
    ToLower(str, size);
}

// Goes further than StrToLower, which folds ASCII alone: the capitals from 0xC0 to 0xDD are mapped
// as well, so 0xC9 gives 0xE9. 0xD7 and 0xD8 are returned unchanged.
char16_t StrCharToLower(char16_t ch) {
    if ((ch >= u'A' && ch <= u'Z') || (ch >= 0xC0 && ch <= 0xDD && ch != 0xD7 && ch != 0xD8))
        return static_cast<char16_t>(ch + 0x20);
    return ch;
}

char* StrCatA(char* dst, const char* src, u32 size) {
    return Cat(dst, src, size);
}
char16_t* StrCat(char16_t* dst, const char16_t* src, u32 size) {
    return Cat(dst, src, size);
}

int StrCmpA(const char* a, const char* b, u32 n) {
    return Cmp<char, false>(a, b, n);
}
int StrCmp(const char16_t* a, const char16_t* b, u32 n) {
    return Cmp<char16_t, false>(a, b, n);
}
int StrCmpIA(const char* a, const char* b, u32 n) {
    return Cmp<char, true>(a, b, n);
}
int StrCmpI(const char16_t* a, const char16_t* b, u32 n) {
    return Cmp<char16_t, true>(a, b, n);
}

const char* StrChrA(const char* str, char ch, u32 n) {
    return Chr(str, ch, n);
}
const char16_t* StrChr(const char16_t* str, char16_t ch, u32 n) {
    return Chr(str, ch, n);
}
const char* StrChrRevA(const char* str, char ch) {
    return ChrRev(str, ch);
}
const char16_t* StrChrRev(const char16_t* str, char16_t ch) {
    return ChrRev(str, ch);
}
const char* StrStrA(const char* str, const char* sub) {
    return Str<char, false>(str, sub);
}
const char16_t* StrStr(const char16_t* str, const char16_t* sub) {
    return Str<char16_t, false>(str, sub);
}
const char* StrStrIA(const char* str, const char* sub) {
    return Str<char, true>(str, sub);
}
const char16_t* StrStrI(const char16_t* str, const char16_t* sub) {
    return Str<char16_t, true>(str, sub);
}

char* StrDupA(const char* str) {
    return Dup(str);
}
char16_t* StrDup(const char16_t* str) {
    return Dup(str);
}

// The holder owns its string and must contain null or a heap block before the first call. The old
// string is freed before the copy is made, so text must not point into it. Null text just clears
// the holder.
void OwnedStrSet(char16_t** holder, const char16_t* text) {
    ASSERT(holder);
    if (*holder) MemFree(*holder);
    *holder = text ? StrDup(text) : nullptr;
}

char StrHexDigit(u32 v) {
    return "0123456789ABCDEF"[v & 15];
}

double StrToFloat(const char16_t* str, const char16_t** end) {
    // The C library parses; only ASCII can belong to a number, so the ASCII run is enough.
    u32 n = 0;
    while (str[n] && str[n] < 0x80) ++n;
    char local[256];
    // The strict comparison leaves a place for the terminator; longer runs go to the heap.
    char* text = n < sizeof(local) ? local : static_cast<char*>(MEM_ALLOC(n + 1, 0));
    for (u32 i = 0; i < n; ++i) text[i] = static_cast<char>(str[i]);
    text[n] = 0;
    char* stop = text;
    double v = std::strtod(text, &stop);
    // Each unit became one char, so the distance parsed is valid in the original text too. Without
    // a number strtod leaves stop at the start, and *end becomes str.
    if (end) *end = str + (stop - text);
    if (text != local) MemFree(text);
    return v;
}

i32 StrToIntA(const char* str, const char** end) {
    return ToInt(str, end);
}
i32 StrToInt(const char16_t* str, const char16_t** end) {
    return ToInt(str, end);
}
u32 StrToUnsignedA(const char* str, const char** end, u32 base) {
    return ToUnsigned(str, end, base);
}
u32 StrToUnsigned(const char16_t* str, const char16_t** end, u32 base) {
    return ToUnsigned(str, end, base);
}

// ASCII text hashes to the same value in both widths, because CharValue gives the same numbers.
// Bytes from 0x80 up are sign-extended, so other text differs between them.
u32 StrHashA(const char* str, u32 n) {
    return Hash<char, false>(str, n);
}
u32 StrHash(const char16_t* str, u32 n) {
    return Hash<char16_t, false>(str, n);
}
u32 StrHashIA(const char* str, u32 n) {
    return Hash<char, true>(str, n);
}
u32 StrHashI(const char16_t* str, u32 n) {
    return Hash<char16_t, true>(str, n);
}

int StrVPrintfA(char* dst, u32 size, const char* format, va_list args) {
    return BoundedPrintf(dst, size, format, args);
}
int StrPrintfA(char* dst, u32 size, const char* format, ...) {
    va_list a;
    va_start(a, format);
    int n = BoundedPrintf(dst, size, format, a);
    va_end(a);
    return n;
}
int StrVPrintf(char16_t* dst, u32 size, const char16_t* format, va_list args) {
    return BoundedPrintf(dst, size, format, args);
}
int StrPrintf(char16_t* dst, u32 size, const char16_t* format, ...) {
    va_list a;
    va_start(a, format);
    int n = BoundedPrintf(dst, size, format, a);
    va_end(a);
    return n;
}

// A token too long for the buffer is cut to size - 1 characters, but the cursor still moves past
// all of it, so the rest does not show up as another token.
int StrTokenize(const char16_t** cursor, char16_t* token, u32 size, const char16_t* separators) {
    u32 n = 0;
    int r = Tokenize(cursor, separators, [&](char16_t c) {
        if (n + 1 < size) token[n++] = c;
    });
    if (size) token[n] = 0;
    return r;
}

int StrTokenizeArray(const char16_t** cursor, Array<char16_t>* token, const char16_t* separators) {
    ASSERT(token && token->Count() == 0);
    int r = Tokenize(cursor, separators, [token](char16_t c) { token->Push(c); });
    // The terminator is added even when no token was found, so the array holds at least one
    // element afterwards and must be emptied before it is used again.
    token->Push(0);
    return r;
}

void StrVPrintfArrayA(Array<char>* array, const char* format, va_list args) {
    PrintfArray(array, format, args);
}
void StrPrintfArrayA(Array<char>* array, const char* format, ...) {
    va_list a;
    va_start(a, format);
    PrintfArray(array, format, a);
    va_end(a);
}
void StrVPrintfArray(Array<char16_t>* array, const char16_t* format, va_list args) {
    PrintfArray(array, format, args);
}
void StrPrintfArray(Array<char16_t>* array, const char16_t* format, ...) {
    va_list a;
    va_start(a, format);
    PrintfArray(array, format, a);
    va_end(a);
}

// Encodes unit by unit and returns the bytes written without the terminator. StrUtf8MaxBytes gives
// a size that holds any text in full.
u32 StrToUtf8(char* dst, const char16_t* src, u32 size) {
    if (!size) return 0;
    u32 out = 0;
    for (; *src; ++src) {
        char bytes[4];
        u32 nb = StrUtf8EncodeChar(*src, bytes);
        // A character that does not fit whole ends the copy, so no partial sequence is stored. In
        // size 4, 'a' followed by a three-byte character stores just the 'a' and returns 1.
        if (out + nb > size - 1) break;
        for (u32 i = 0; i < nb; ++i) dst[out++] = bytes[i];
    }
    dst[out] = 0;
    return out;
}

u32 StrLenMax(const char16_t* s, u32 max) {
    return BoundedLen(s, max);
}
