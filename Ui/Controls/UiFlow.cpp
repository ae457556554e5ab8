// Page flow of wizard-like screens and the account features that the reward vendors show.
#include "Base/rtl/EdError.h"
#include "Client/Acct/AcctCliApi.h"
#include "Text/ConstItem.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Models a wizard as linked pages: each page holds a back and a next index, and the state holds
// the index of the current page. Initialising sizes the array and clears the links, the setters
// fill them in, and the Go and Jump calls move the current index and mend links on the way.
// Getters and setters reach a page through one asserted accessor. The account feature functions at
// the end share none of that state; they map a small kind number to server feature ids and back.
UiInterfaceStatePage& PageOf(UiInterfaceState* s, i32 page) {
    ASSERT_MSG(UiInterfaceStateIsValid(s, page), "UiInterfaceState: an invalid page");
    return s->pages[u32(page)];
}
const UiInterfaceStatePage& PageOf(const UiInterfaceState* s, i32 page) {
    ASSERT_MSG(UiInterfaceStateIsValid(s, page), "UiInterfaceState: an invalid page");
    return s->pages[u32(page)];
}

// Server feature ids per kind; 0 ends a kind's list.
constexpr u32 FEATURE_IDS[UI_ACCOUNT_FEATURE_KINDS][2] = {{5, 0}, {36, 0}, {4, 0}, {2, 44}, {3, 45}};

}  // namespace

void UiInterfaceStateInitAt(UiInterfaceState* s, u32 count, i32 current) {
    s->count = count;
    s->pages.SetCount(count);
    // Needs both lines above: the clearing loop runs to count and writes into the array.
    UiInterfaceStateClearLinks(s);
    s->current = current;
}

void UiInterfaceStateInit(UiInterfaceState* s, u32 count) {
    UiInterfaceStateInitAt(s, count, UI_PAGE_NONE);
}

void UiInterfaceStateClearLinks(UiInterfaceState* s) {
    for (u32 i = 0; i < s->count; ++i) s->pages[i] = {UI_PAGE_NONE, UI_PAGE_NONE};
}

bool UiInterfaceStateIsValid(const UiInterfaceState* s, i32 page) {
    // The cast joins both range checks: -1 becomes 4294967295, which is below no count.
    return u32(page) < s->count;
}

i32 UiInterfaceStateGetBackOf(const UiInterfaceState* s, i32 page) { return PageOf(s, page).back; }
i32 UiInterfaceStateGetNextOf(const UiInterfaceState* s, i32 page) { return PageOf(s, page).next; }
i32 UiInterfaceStateGetBack(const UiInterfaceState* s) { return UiInterfaceStateGetBackOf(s, s->current); }
i32 UiInterfaceStateGetNext(const UiInterfaceState* s) { return UiInterfaceStateGetNextOf(s, s->current); }

void UiInterfaceStateSetBackOf(UiInterfaceState* s, i32 page, i32 target) {
    ASSERT_MSG(target != page, "UiInterfaceState: a page linked to itself");
    PageOf(s, page).back = target;
}

void UiInterfaceStateSetNextOf(UiInterfaceState* s, i32 page, i32 target) {
    ASSERT_MSG(target != page, "UiInterfaceState: a page linked to itself");
    PageOf(s, page).next = target;
}

void UiInterfaceStateSetBack(UiInterfaceState* s, i32 target) {
    UiInterfaceStateSetBackOf(s, s->current, target);
}

void UiInterfaceStateSetCurrent(UiInterfaceState* s, i32 page) {
    ASSERT_MSG(UiInterfaceStateIsValid(s, page), "UiInterfaceState: an invalid page");
    s->current = page;
}

i32 UiInterfaceStateGoNext(UiInterfaceState* s) {
    UiInterfaceStateSetCurrent(s, UiInterfaceStateGetNext(s));
    return s->current;
}

i32 UiInterfaceStateGoBack(UiInterfaceState* s) {
    const i32 left = s->current;
    const i32 back = UiInterfaceStateGetBack(s);
    // Leaving page 3 for page 1 makes 3 the next of 1, so GoNext returns there. This call also
    // asserts that back is a real page before it becomes current.
    UiInterfaceStateSetNextOf(s, back, left);
    s->current = back;
    return back;
}

u32 UiInterfaceStateJump(UiInterfaceState* s, i32 page) {
    if (page == s->current) return 0;
    // Without a current page there is no next one to splice before.
    const i32 next = UiInterfaceStateIsValid(s, s->current) ? UiInterfaceStateGetNext(s) : UI_PAGE_NONE;
    // With 0 current and 2 as its next, a jump to 1 makes 1 the back of 2 and 2 the next of 1. The
    // back link of page 1 itself is left as it was.
    if (UiInterfaceStateIsValid(s, next)) UiInterfaceStateSetBackOf(s, next, page);
    UiInterfaceStateSetNextOf(s, page, next);
    UiInterfaceStateSetCurrent(s, page);
    return 1;
}

u32 UiGetAccountFeatureBase(u32 kind) {
    ASSERT_MSG(kind < UI_ACCOUNT_FEATURE_KINDS, "Ui: an account feature kind above 4");
    return ConstAccountGetFeatureText(FEATURE_IDS[kind][0]);
}

u32 UiGetAccountFeatureCount(u32 kind) {
    ASSERT_MSG(kind < UI_ACCOUNT_FEATURE_KINDS, "Ui: an account feature kind above 4");
    u32 sum = 0;
    for (u32 id : FEATURE_IDS[kind])
        if (id) sum += AcctCliGetFeatureRemaining(id);
    return sum;
}

// The test of id skips the fillers, or feature id 0 would match kind 0. Id 44 gives kind 3.
u32 UiGetAccountFeatureKind(u32 featureId) {
    for (u32 kind = 0; kind < UI_ACCOUNT_FEATURE_KINDS; ++kind)
        for (u32 id : FEATURE_IDS[kind])
            if (id && id == featureId) return kind;
    return UI_ACCOUNT_FEATURE_NONE;
}
