/*
 * Masks filter words in a chat line by walking a character tree over a normalised copy. A new
 * state starts at each non-space character, and open states advance together, one tree level per
 * character. When a state finds no child, its longest accepted match is written to the original
 * text as dashes, which works because copy and text share positions.
 */
#include "Text/ConstFilter.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Text/ConstData.h"

namespace {

constexpr u32 kNone = 0xFFFFFFFF;
constexpr u32 kLocalChars = 512;

// Half-width katakana U+FF66..U+FF9F as offsets from U+3041 (hiragana).
constexpr u8 kHalfKana[58] = {
    81, 0,  2,  4,  6,  8,  66, 68, 70, 34, 187, 1,  3,  5,  7,  9,  10, 12, 14, 16,
    18, 20, 22, 24, 26, 28, 30, 32, 35, 37, 39,  41, 42, 43, 44, 45, 46, 49, 52, 55,
    58, 61, 62, 63, 64, 65, 67, 69, 71, 72, 73,  74, 75, 76, 78, 82, 90, 91,
};

// A walk in progress: start is kNone when the slot is free, end is one past the longest match
// accepted so far, or kNone, and first and count give the children to search next.
struct State {
    u32 start;
    u32 end;
    u32 first;
    u32 count;
    bool wordStart;
    bool spanHasSpace;
};

}  // namespace

char16_t ConstFilterNormalize(char16_t c) {
    // The result goes on through the tests below, so full-width U+FF21 becomes 'A' and then 'a'.
    if (c >= 0xFF01 && c <= 0xFF5E) c = char16_t(c - 0xFEE0);
    if (c <= 255) {
        if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
        if ((c >= 32 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 191))
            return u' ';
        return c;
    }
    if ((c >= 0x2010 && c <= 0x2670) || (c >= 0x3000 && c <= 0x301F) || (c >= 0xFF61 && c <= 0xFF65)) return u' ';
    if (c >= 0x30A1 && c <= 0x30F6) return char16_t(c - 96);
    // U+FF71 has offset 1 and becomes U+3042, the same as full-width U+30A2 above.
    if (c >= 0xFF66 && c <= 0xFF9F) return char16_t(kHalfKana[c - 0xFF66] + 12353);
    return c;
}

void ConstFilterChatWith(const ConstFilterNode* nodes, u32 nodeCount, u32 rootCount, char16_t* text, i32 level) {
    ASSERT(level >= 0);
    if (level == 0 || level > 3 || !text) return;
    ASSERT(nodes && rootCount <= nodeCount);
    u32 length = 0;
    while (text[length]) ++length;

    // The normalised copy, with its terminating zero; positions match the text.
    char16_t local[kLocalChars];
    Array<char16_t> heap;
    char16_t* copy = local;
    if (length + 1 > kLocalChars) {
        heap.SetCount(length + 1);
        copy = heap.Data();
    }
    for (u32 i = 0; i < length; ++i) copy[i] = ConstFilterNormalize(text[i]);
    copy[length] = 0;

    const u32 action = u32(level - 1);
    State states[CONST_FILTER_SLOTS];
    for (State& s : states) s.start = kNone;
    u32 ring = 0;

    // The terminating zero is included, so that a match reaching the end of the line is still
    // masked.
    for (u32 pos = 0; pos <= length; ++pos) {
        const char16_t c = copy[pos];
        if (c == u' ') {
            for (State& s : states)
                if (s.start != kNone) s.spanHasSpace = true;
            continue;
        }
        // A walk still open 17 non-space characters later is overwritten here and its match lost,
        // so CONST_FILTER_SLOTS must exceed the deepest path in the tree.
        states[ring] = {pos, kNone, 0, rootCount, pos == 0 || copy[pos - 1] == u' ', false};
        ring = (ring + 1) % CONST_FILTER_SLOTS;
        for (State& s : states) {
            if (s.start == kNone) continue;
            // First child whose character is not below c.
            u32 lo = s.first, hi = s.first + s.count;
            if (hi > nodeCount) hi = lo;  // a broken link finds nothing
            // The search needs siblings sorted by character.
            while (lo < hi) {
                const u32 mid = (lo + hi) / 2;
                if (nodes[mid].character < c)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            if (lo < s.first + s.count && lo < nodeCount && nodes[lo].character == c) {
                const ConstFilterNode& n = nodes[lo];
                s.first = n.firstChild;
                s.count = n.childCount;
                bool record = false;
                // For a word "bad", 1 also masks inside "xbadx", 2 accepts "b.a.d" as well, 3
                // needs a word start as in "badly", and 4 takes only the whole word.
                switch (n.action[action]) {
                    case 1: record = !s.spanHasSpace; break;
                    case 2: record = true; break;
                    case 3: record = !s.spanHasSpace && s.wordStart; break;
                    case 4:
                        record = !s.spanHasSpace && s.wordStart && (copy[pos + 1] == u' ' || copy[pos + 1] == 0);
                        break;
                    default: break;
                }
                if (record) s.end = pos + 1;
                continue;
            }
            // Only text is changed: the copy stays whole for overlapping walks, and separators
            // survive, so "b.a.d" turns into "-.-.-".
            if (s.end != kNone)
                for (u32 j = s.start; j < s.end; ++j)
                    if (copy[j] != u' ') text[j] = u'-';
            s.start = kNone;
        }
    }
}

void ConstFilterChat(char16_t* text, i32 level) {
    ConstFilterChatWith(ConstData::kFilterNodes, CONST_FILTER_NODE_COUNT, CONST_FILTER_ROOT_CHILDREN, text, level);
}

const ConstFilterNode* ConstFilterGetNodes(u32* count) {
    if (count) *count = CONST_FILTER_NODE_COUNT;
    return ConstData::kFilterNodes;
}
