/*
 * Checks that a list of null-terminated names, closed by an empty one, yields one start offset per
 * name, and that looking up a missing name or a null list gives null.
 */
#include <gtest/gtest.h>

#include "Engine/Services/MsPathPack.h"

namespace {

TEST(MsPathPackTest, OffsetsPointAtEachNameOfTheList) {
    const char16_t list[] = u"a.mdl\0bc\0\0";
    Array<u32> offsets(4);
    MsPathPackGetOffsets(list, &offsets);
    ASSERT_EQ(offsets.Count(), 2u);
    EXPECT_EQ(offsets[0], 0u);
    // Five characters and their terminator precede the second name.
    EXPECT_EQ(offsets[1], 6u);
    EXPECT_EQ(std::u16string(MsPathPackName(list, offsets, 1)), u"bc");
    EXPECT_EQ(MsPathPackName(list, offsets, 2), nullptr);
    EXPECT_EQ(MsPathPackName(nullptr, offsets, 0), nullptr);
}

TEST(MsPathPackTest, AnEmptyOrMissingListHasNoNames) {
    for (const char16_t* list : {static_cast<const char16_t*>(u""), static_cast<const char16_t*>(nullptr)}) {
        Array<u32> offsets(4);
        MsPathPackGetOffsets(list, &offsets);
        EXPECT_TRUE(offsets.IsEmpty());
    }
}

}  // namespace
