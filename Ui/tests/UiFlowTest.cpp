// Page flow of wizard-like screens (links, back and next, jumps, misuse) and the account feature kinds.
#include "Base/rtl/Prop.h"
#include "Client/Acct/AcctCliApi.h"
#include "Client/Acct/AcctCliInternal.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Exercises page navigation on a state object held by each test, and the account feature queries
// on an account context. In the first group, pages are numbers from 0, each with a next and a back
// link, and moves rewrite those links as well as the current page. The feature queries take no
// context argument, so the fixture puts one into a global slot before the test and removes it
// afterwards.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

TEST(UiFlowTest, NextAndBackKeepTheLinksBetweenPages) {
    UiInterfaceState s;
    UiInterfaceStateInitAt(&s, 4, 0);
    UiInterfaceStateSetNextOf(&s, 0, 2);
    UiInterfaceStateSetBackOf(&s, 2, 0);
    EXPECT_EQ(UiInterfaceStateGoNext(&s), 2);
    UiInterfaceStateSetNextOf(&s, 0, 3);  // the first page's next has moved on meanwhile
    EXPECT_EQ(UiInterfaceStateGoBack(&s), 0);
    // Without the relinking in GoBack this would be 3, the link written while page 2 was current.
    EXPECT_EQ(UiInterfaceStateGetNext(&s), 2);  // back from 2: the page left is next again
    EXPECT_EQ(UiInterfaceStateGetBackOf(&s, 2), 0);
    UiInterfaceStateClearLinks(&s);
    EXPECT_EQ(UiInterfaceStateGetNext(&s), UI_PAGE_NONE);
    EXPECT_EQ(s.current, 0);
}

TEST(UiFlowTest, JumpsSpliceThePageBeforeTheNextOne) {
    UiInterfaceState s;
    UiInterfaceStateInitAt(&s, 4, 0);
    UiInterfaceStateSetNextOf(&s, 0, 1);
    UiInterfaceStateSetBackOf(&s, 1, 0);
    EXPECT_EQ(UiInterfaceStateJump(&s, 0), 0u);  // already current: nothing changes
    EXPECT_EQ(UiInterfaceStateGetNext(&s), 1);
    // Page 3 goes in front of 1: its next becomes 1, and 1's back becomes 3. It gets no back link
    // to 0.
    EXPECT_EQ(UiInterfaceStateJump(&s, 3), 1u);
    EXPECT_EQ(s.current, 3);
    EXPECT_EQ(UiInterfaceStateGetNext(&s), 1);
    EXPECT_EQ(UiInterfaceStateGetBackOf(&s, 1), 3);
    EXPECT_EQ(UiInterfaceStateGetBack(&s), UI_PAGE_NONE);

    UiInterfaceState none;
    UiInterfaceStateInit(&none, 2);
    EXPECT_EQ(UiInterfaceStateJump(&none, 1), 1u);  // from no page at all
    EXPECT_EQ(none.current, 1);
}

TEST(UiFlowTest, ValidityIsUnsignedAndMisuseDies) {
    UiInterfaceState s;
    UiInterfaceStateInit(&s, 3);
    const struct {
        // Taken as unsigned, -1 is 0xFFFFFFFF, so one comparison with the page count rejects
        // negative pages too.
        i32 page;
        bool valid;
    } cases[] = {{-1, false}, {0, true}, {2, true}, {3, false}, {INT32_MIN, false}};
    for (const auto& c : cases) EXPECT_EQ(UiInterfaceStateIsValid(&s, c.page), c.valid) << c.page;
    // Each death runs in a child process, so s is unchanged for the next line. A page can't link
    // to itself.
    EXPECT_DEATH(UiInterfaceStateSetNextOf(&s, 1, 1), "");
    EXPECT_DEATH(UiInterfaceStateSetBackOf(&s, 2, 2), "");
    EXPECT_DEATH(UiInterfaceStateSetNextOf(&s, 3, 1), "");
    EXPECT_DEATH(UiInterfaceStateSetCurrent(&s, -1), "");
    EXPECT_DEATH(UiInterfaceStateGoNext(&s), "");  // no current page, so no next
}

class UiAccountFeatureTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        PropSetValue(ACCT_SLOT, AcctCliContextCreate());
    }
    void TearDown() override {
        // The context is found through the slot, so it has to be destroyed before the slot is
        // cleared.
        AcctCliContextDestroy(PropGetValue(ACCT_SLOT));
        PropSetValue(ACCT_SLOT, nullptr);
        CtlFixture::TearDown();
    }
    // Features in id order, as the account module keeps them.
    static void Have(std::initializer_list<AcctCliFeature> features) {
        for (const AcctCliFeature& f : features) AcctCliGetContext()->features.Push(f);
    }
};

TEST_F(UiAccountFeatureTest, KindsNamesAndCounts) {
    // A count is the second number less the third, summed over the ids of a kind: for kind 3, id 2
    // gives 5 - 1 and id 44 gives 10 - 4.
    Have({{2, 5, 1}, {3, 2, 0}, {4, 1, 1}, {5, 7, 2}, {36, 3, 0}, {44, 10, 4}, {45, 1, 0}});
    const struct {
        u32 kind, name, count;
    } cases[] = {{0, 2076, 5}, {1, 78987, 3}, {2, 2077, 0}, {3, 2074, 4 + 6}, {4, 2075, 2 + 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(UiGetAccountFeatureBase(c.kind), c.name) << c.kind;
        EXPECT_EQ(UiGetAccountFeatureCount(c.kind), c.count) << c.kind;
    }
    const struct {
        u32 id, kind;
    } kinds[] = {{5, 0}, {36, 1}, {4, 2}, {2, 3}, {44, 3}, {3, 4}, {45, 4}, {7, 5}, {0, 5}};
    for (const auto& k : kinds) EXPECT_EQ(UiGetAccountFeatureKind(k.id), k.kind) << k.id;
    // Kind 5 is the answer for ids of no kind, so callers must sort it out before asking for a
    // count or name.
    EXPECT_DEATH(UiGetAccountFeatureCount(5), "");
    EXPECT_DEATH(UiGetAccountFeatureBase(5), "");
}

}  // namespace
