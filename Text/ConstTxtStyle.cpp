/*
 * Holds the fixed table of text styles and hands out pointers into it, so callers share one
 * read-only record for each index.
 */
#include "Text/ConstTxtStyle.h"

#include "Base/rtl/EdError.h"

namespace {

// The lookup goes by position, so each row must stay at the place its first number names.
constexpr ConstTxtStyle s_styles[CONST_TXT_STYLE_COUNT] = {
    {0, 0, 0, 240, 240, 240, "Body"},
    {1, 1, 0, 255, 255, 255, "Emphasis"},
    {2, 0, 0, 180, 180, 180, "Deemphasis"},
    {3, 0, 66, 255, 234, 184, ""},
    {4, 0, 66, 160, 160, 160, ""},
    {5, 0, 66, 255, 245, 223, ""},
    {6, 2, 64, 255, 241, 215, ""},
    {7, 3, 64, 255, 245, 223, "Header1"},
    {8, 4, 64, 255, 234, 184, "Header2"},
    {9, 6, 16, 235, 215, 160, "BannerSub"},
    {10, 7, 16, 255, 235, 180, ""},
    {11, 5, 64, 240, 240, 240, ""},
    {12, 0, 0, 15, 15, 15, ""},
    {13, 3, 0, 0, 10, 32, ""},
    {14, 4, 0, 0, 21, 71, ""},
};

}  // namespace

const ConstTxtStyle* ConstTxtStyleGet(u32 index) {
    ASSERT(index < CONST_TXT_STYLE_COUNT);
    return &s_styles[index];
}
