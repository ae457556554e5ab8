// Least form of the shell's district counts: the answers a test sets. A request is answered (UI message
// 0x1000016C) when the test answers it.
#include <map>
#include <utility>

#include "Base/rtl/EdError.h"
#include "Engine/Frame/FrApi.h"
#include "Ui/UiApi.h"

namespace {

// The defaults match what the readers return for a pair with no entry: unknown state and zero
// counts.
struct Counts {
    u32 state = UI_DISTRICT_COUNTS_UNKNOWN;
    u32 count[UI_DISTRICT_LANGUAGES] = {};
};
std::map<std::pair<u32, i32>, Counts> g_counts;
// An entry is true from a counted request until the answer, a clear, a destroy or a reset removes
// it.
std::map<std::pair<u32, i32>, bool> g_pending;
u32 g_requests = 0;
bool g_created = false;
UiDistrictCountsLife g_life = {};

}  // namespace

u32 UiDistrictCountsGet(u32 map, i32 territory, u32 districtLanguage) {
    ASSERT_MSG(districtLanguage < UI_DISTRICT_LANGUAGES, "UiDistrict: a district language out of range");
    const auto it = g_counts.find({map, territory});
    return it == g_counts.end() ? 0 : it->second.count[districtLanguage];
}

void UiDistrictCountsRequest(u32 map, i32 territory) {
    // Two requests in a row for one unanswered pair raise g_requests once. After a fresh answer a
    // third is ignored too, but after a clear the next one counts again.
    if (UiDistrictCountsState(map, territory) == UI_DISTRICT_COUNTS_FRESH || g_pending[{map, territory}]) return;
    g_pending[{map, territory}] = true;
    ++g_requests;
}

u32 UiDistrictCountsState(u32 map, i32 territory) {
    const auto it = g_counts.find({map, territory});
    return it == g_counts.end() ? UI_DISTRICT_COUNTS_UNKNOWN : it->second.state;
}

void UiDistrictCountsCreate() {
    ASSERT_MSG(!g_created, "UiDistrict: counts created twice");
    g_created = true;
    ++g_life.created;
}

void UiDistrictCountsClear() {
    g_counts.clear();
    g_pending.clear();
    ++g_life.cleared;
}

void UiDistrictCountsDestroy() {
    g_counts.clear();
    g_pending.clear();
    g_created = false;
    ++g_life.destroyed;
}

void UiDistrictCountsSetForTest(u32 map, i32 territory, const u32* counts, u32 state) {
    Counts& c = g_counts[{map, territory}];
    c.state = state;
    // A null counts pointer stores zeros, so a state can be set without figures.
    for (u32 i = 0; i < UI_DISTRICT_LANGUAGES; ++i) c.count[i] = counts ? counts[i] : 0;
}

void UiDistrictCountsAnswerForTest(u32 map, i32 territory, const u32* counts) {
    // The counts are stored and the pending mark is gone before the broadcast, so a receiver that
    // reads them back finds the fresh answer.
    UiDistrictCountsSetForTest(map, territory, counts, UI_DISTRICT_COUNTS_FRESH);
    g_pending.erase({map, territory});
    // This is a local, so its address is good only until the function returns; a receiver must
    // copy what it wants to keep.
    const UiDistrictCountsMsg msg = {map, territory};
    FrameBroadcast(UI_MSG_DISTRICT_COUNTS, reinterpret_cast<uptr>(&msg), 0);
}

u32 UiDistrictCountsRequestsForTest() {
    return g_requests;
}

// The created flag and the life counters stay as they are: creating again after a reset still
// asserts unless a destroy came between.
void UiDistrictResetForTest() {
    g_counts.clear();
    g_pending.clear();
    g_requests = 0;
    UiLanguageResetForTest();
}

UiDistrictCountsLife UiDistrictCountsLifeForTest() {
    return g_life;
}

namespace {
u32 g_expireCalls = 0;
u32 g_expireAge = 0;
}  // namespace

// Drops no counts; it only records the call and its age for the test.
void UiDistrictCountsExpire(u32 maxAgeSeconds) {
    ++g_expireCalls;
    g_expireAge = maxAgeSeconds;
}

u32 UiDistrictCountsExpireCallsForTest(u32* lastAge) {
    if (lastAge) *lastAge = g_expireAge;
    const u32 calls = g_expireCalls;
    // Reading the number of calls starts it again from zero, while the last age stays.
    g_expireCalls = 0;
    return calls;
}
