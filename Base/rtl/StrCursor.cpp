// Cursors over blocks of consecutive terminated strings.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"

namespace {

// Two calls on a block holding "ab" and "c" return each in turn; the third finds the cursor at end
// and returns null. An empty string is returned as a string, not taken as the end.
template <class C>
const C* CursorNext(const C** cursor, const C* end) {
    ASSERT(cursor);
    const C* start = *cursor;
    if (!start || !end || end <= start)
        return nullptr;
    for (const C* p = start; p != end; ++p) {
        if (*p == 0) {
            *cursor = p + 1;
            return start;
        }
    }
    return nullptr;
}

}  // namespace

const char16_t* StrCursorNext(const char16_t** cursor, const char16_t* end) {
    return CursorNext(cursor, end);
}

const char* StrCursorNextA(const char** cursor, const char* end) {
    return CursorNext(cursor, end);
}
