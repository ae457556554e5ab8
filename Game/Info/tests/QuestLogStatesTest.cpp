// The groups' open states: by exact coded title, open when first seen, kept for the whole run.
#include <gtest/gtest.h>

#include "Game/Info/QuestLog.h"

namespace quest_states_test {

TEST(QuestLogStates, ATitleSeenFirstIsOpenAndKeepsWhatWasSet) {
    const char16_t a[] = {0x101, 0x2A, 0};
    const char16_t b[] = {0x101, 0x2B, 0};
    const u32 before = QuestEntryGroupStateCount();
    EXPECT_EQ(QuestEntryGroupStateGet(a), 1u);
    QuestEntryGroupStateSet(a, 0);
    EXPECT_EQ(QuestEntryGroupStateGet(a), 0u);
    EXPECT_EQ(QuestEntryGroupStateGet(b), 1u);
    EXPECT_EQ(QuestEntryGroupStateCount(), before + 2);
}

}  // namespace quest_states_test
