// The texts of the character creation cards.
#include "Base/rtl/EdError.h"
#include "Text/ConstChar.h"
#include "Text/ConstData.h"

namespace {
constexpr u32 kChapterCaption[CONST_CHAPTER_COUNT] = {41844, 41845, 41846, 41847, 57896, 72577};
// Ids run on from 2058 only up to index 8 and then jump to 31556, so a title must be looked up,
// not computed.
constexpr u32 kProfessionTitle[CONST_PROFESSION_COUNT] = {2058, 2059, 2060, 2061, 2062, 2063,
                                                          2064, 2065, 2066, 31556, 34524};
}  // namespace

u32 ConstChapterGetCaption(u32 chapter) {
    // The table is indexed directly, with no fallback entry past the end.
    ASSERT(chapter < CONST_CHAPTER_COUNT);
    return kChapterCaption[chapter];
}

u32 ConstCharGetProfessionTitle(u32 profession) {
    ASSERT(profession < CONST_PROFESSION_COUNT);
    return kProfessionTitle[profession];
}
