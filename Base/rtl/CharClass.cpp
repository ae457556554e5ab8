/*
 * Classifies single 16-bit characters by fixed numeric ranges, without locale or state. The block
 * lookup searches a table, while the letter test and case changes use their own literal bounds, so
 * an edit to the table does not reach them.
 */
#include "Base/rtl/CharClass.h"

namespace {

struct CharRange {
    char16_t first;
    char16_t last;
};

// Must stay ascending and without overlaps for the binary search; an entry's position is the index
// callers receive.
constexpr CharRange RANGES[STR_CHAR_RANGE_COUNT] = {
    {0x0000, 0x001F}, {0x0020, 0x007E}, {0x00A1, 0x017F}, {0x0391, 0x045F}, {0x2010, 0x20B5},
    {0x2100, 0x266A}, {0x3000, 0x301F}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x3105, 0x3129},
    {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xF900, 0xFA6A}, {0xFF01, 0xFF64},
    {0xFF65, 0xFF9F}, {0xFFE0, 0xFFE6},
};

}  // namespace

i32 StrCharRange(char16_t ch) {
    // First block whose last character is not below ch.
    u32 lo = 0, hi = STR_CHAR_RANGE_COUNT;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (RANGES[mid].last < ch)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The block found may still start above ch: 0x00A0 stops at block 2, which begins at 0x00A1,
    // and gives -1.
    if (lo == STR_CHAR_RANGE_COUNT || ch < RANGES[lo].first) return -1;
    return static_cast<i32>(lo);
}

bool StrIsAlpha(char16_t ch) {
    const u32 c = ch;
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 192 && c <= 383) ||
           (c >= 913 && c <= 1119) || (c >= 12593 && c <= 12686) || (c >= 44032 && c <= 55203) ||
           (c >= 12549 && c <= 12585) || (c >= 12353 && c <= 12436) || (c >= 12449 && c <= 12542) ||
           (c >= 19968 && c <= 40869) || (c >= 63744 && c <= 64106) || (c >= 65313 && c <= 65338) ||
           (c >= 65345 && c <= 65370);
}

char16_t StrCharToUpperAscii(char16_t ch) {
    return (ch >= u'a' && ch <= u'z') ? static_cast<char16_t>(ch - 0x20) : ch;
}

char16_t StrCharToLowerAscii(char16_t ch) {
    return (ch >= u'A' && ch <= u'Z') ? static_cast<char16_t>(ch + 0x20) : ch;
}
