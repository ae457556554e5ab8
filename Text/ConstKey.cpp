/*
 * Turns key and action codes into coded text and supplies the default map from keys to actions.
 * Text ids are computed from two base numbers, so the game's texts must stay in the order of the
 * codes. Both name functions send actions through one helper that adds the numbers of numbered
 * families. Codes outside the two ranges yield nullptr or 0 rather than a failed check.
 */
#include "Text/ConstKey.h"

#include "Base/rtl/EdError.h"
#include "Os/OsInput.h"

namespace {

// Key-name and action text ids are game data: keys from KEY_TEXT_FIRST by index (116 is the empty
// text 1), actions in pairs from ACTION_TEXT_FIRST, the second text one after the first.
constexpr u32 KEY_TEXT_FIRST = 1700;
constexpr u32 ACTION_TEXT_FIRST = 1840;
constexpr u32 TEXT_EMPTY = 1;
constexpr u32 TEXT_KEY_CHARACTER = 8;

constexpr u32 N = CONST_KEY_NONE;

// clang-format off
constexpr u32 s_defaultMap[CONST_KEY_COUNT] = {
    137, 148, 208, 160, 147,   5,   6,   7,   8, 175,  // 0..9
    158,  11,  12, 149, 195, 192, 174, 161, 190,  19,  // 10..19
    136, 128, 149,  23,  24,  25,  26,  27, 172, 162,  // 20..29
    163, 173, 129, 130, 131, 132, 178, 179, 180, 181,  // 30..39
    184, 228, 141, 135,   N,   N,   N,   N,  48, 164,  // 40..49
    165, 166, 167, 168, 169, 170, 171,  57,   N,   N,  // 50..59
      N,   N,   N,   N,   N, 162, 194, 147, 163, 146,  // 60..69
    160, 186, 138, 139, 218, 143, 142, 140, 185, 189,  // 70..79
    191, 145, 183, 172, 159, 182, 188, 173, 177, 253,  // 80..89
    144,  91,  92,  93,  94,  95,  96,  97,  98,  99,  // 90..99
    100, 101, 102, 103, 104, 136, 106,   N,   N,   N,  // 100..109
    110, 111,   N, 187,   N, 187,   N,                 // 110..116
};
// clang-format on

bool IsAction(u32 code) {
    return code >= CONST_KEY_ACTION_FIRST && code <= CONST_KEY_ACTION_LAST;
}

// Rule shared by an action's two names: numbered families get their number(s), the rest plain.
const TextWord* ActionText(u32 id, u32 code) {
    struct Family {
        u32 first, last, minus, second;
    };
    // `minus` sets where the numbering starts: 198..201 with 189 give 9..12. A nonzero `second` is
    // passed as a second number, so 240 gives 4 and 2.
    static constexpr Family FAMILIES[] = {
        {129, 132, 128, 0}, {150, 157, 149, 0}, {164, 171, 163, 0}, {180, 181, 179, 0},
        {198, 201, 189, 0}, {229, 236, 228, 1}, {237, 244, 236, 2}, {245, 252, 244, 3},
    };
    for (const Family& f : FAMILIES) {
        if (code < f.first || code > f.last) continue;
        if (f.second)
            return TextMakeArgs(id, TEXT_ARG_NUM1, code - f.minus, TEXT_ARG_NUM2, f.second, TEXT_ARG_END);
        return TextMakeArgs(id, TEXT_ARG_NUM1, code - f.minus, TEXT_ARG_END);
    }
    return TextMake(id);
}

}  // namespace

const u32* ConstKeyGetDefaultMap() {
    return s_defaultMap;
}

u32 ConstKeyGetTextId(u32 key) {
    if (key >= CONST_KEY_COUNT) return 0;
    return key == CONST_KEY_NONE ? TEXT_EMPTY : KEY_TEXT_FIRST + key;
}

// Each action owns two neighbouring ids: action 130 with form 1 gives 1840 + 2 * 2 + 1 = 1845.
u32 ConstKeyGetActionTextId(u32 action, u32 form) {
    if (!IsAction(action) || form > 1) return 0;
    return ACTION_TEXT_FIRST + 2 * (action - CONST_KEY_ACTION_FIRST) + form;
}

// Tries actions first, then the character the key produces, then the key's own text. Codes
// 117..127 and those above 261 name nothing.
const TextWord* ConstKeyGetName(u32 code) {
    if (IsAction(code)) return ActionText(ConstKeyGetActionTextId(code, 0), code);
    if (code >= CONST_KEY_COUNT) return nullptr;
    // The keypad keys (91..106) keep their own names whatever the layout prints.
    if (code < 91 || code > 106) {
        const char16_t ch = OsInputKeyToChar(code);
        // Space, control characters and delete have no visible form, so such keys fall through to
        // their text id.
        if (ch > 32 && ch != 127) {
            const char16_t literal[2] = {ch, 0};
            return TextMakeArgs(TEXT_KEY_CHARACTER, TEXT_ARG_STR1, literal, TEXT_ARG_END);
        }
    }
    const u32 id = ConstKeyGetTextId(code);
    // The runs are numbered from their own start: 32..43 give 1..12, 95..104 give 0..9 and
    // 107..111 give 1..5.
    if (code >= 32 && code <= 43) return TextMakeArgs(id, TEXT_ARG_NUM1, code - 31, TEXT_ARG_END);
    if (code >= 95 && code <= 104) return TextMakeArgs(id, TEXT_ARG_NUM1, code - 95, TEXT_ARG_END);
    if (code >= 107 && code <= 111) return TextMakeArgs(id, TEXT_ARG_NUM1, code - 106, TEXT_ARG_END);
    return TextMake(id);
}

const TextWord* ConstKeyGetSpecialName(u32 action) {
    if (!IsAction(action)) return nullptr;
    return ActionText(ConstKeyGetActionTextId(action, 1), action);
}
