// District counts per (map, territory): asked from the authentication server on request and kept, so
// that opening the district list again does not ask again at once. Answers are application event 27.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Frame/FrApi.h"
#include "Net/Session/GcApi.h"
#include "Os/Evt.h"
#include "Os/Param.h"
#include "Ui/UiApi.h"

namespace {

// An answer this young is not asked again; entries this old go when the game connection is lost.
constexpr u32 DISTRICT_FRESH_MS = 30'000;
constexpr u32 DISTRICT_EXPIRE_MS = 300'000;
constexpr u32 DISTRICT_NEVER = 0xFFFFFFFF;  // received at, before any answer

// The two flags are independent: an entry can hold old counts while a new request is under way.
// Counts start at zero, so they read as 0 until an answer comes.
struct DistrictEntry {
    u32 map;
    i32 territory;
    u32 counts[UI_DISTRICT_LANGUAGES];
    u32 received;
    u32 requested;
    u32 receivedAt;
};

u32 (*g_districtClock)() = nullptr;  // tests: a clock of their own under the session's services
u32 DistrictNow() {
    return g_districtClock ? g_districtClock() : TimeGetMs();
}
bool DistrictIsConnected() {
    return GcIsAuthConnected();
}
void DistrictLogin() {
    GcLogin(nullptr, nullptr, nullptr, nullptr, ParamGetFlag(PARAM_NEWAUTH) != 0);
}
void DistrictAsk(u32 serverKind, u32 map, i32 territory) {
    GcRequestDistrictCounts(serverKind, map, u32(territory));
}
constexpr UiDistrictCountsServices DISTRICT_SESSION = {DistrictNow, DistrictIsConnected, DistrictLogin, DistrictAsk};

// The quiet services of the tests of the district controls: the system clock (they also run outside
// the task), connected, and asking only counts.
bool DistrictQuietConnected() {
    return true;
}
void DistrictQuietLogin() {}
void DistrictQuietAsk(u32, u32, i32) {}
constexpr UiDistrictCountsServices DISTRICT_QUIET = {TimeGetSystemMs, DistrictQuietConnected, DistrictQuietLogin,
                                                     DistrictQuietAsk};

struct DistrictState {
    std::vector<DistrictEntry> entries;
    const UiDistrictCountsServices* services = &DISTRICT_SESSION;
    bool created = false;
    bool listening = false;
    u32 requests = 0;
    UiDistrictCountsLife life = {};
};
// Built on first use, so it can be used before UiDistrictCountsCreate has run.
DistrictState& District() {
    static DistrictState s;
    return s;
}

DistrictEntry* DistrictFind(u32 map, i32 territory) {
    for (DistrictEntry& e : District().entries)
        if (e.map == map && e.territory == territory) return &e;
    return nullptr;
}

// The pointer is good only until entries next grows or shrinks. Callers look for the pair with
// DistrictFind first, since nothing here prevents a duplicate.
DistrictEntry* DistrictAdd(u32 map, i32 territory) {
    DistrictEntry e = {};
    e.map = map;
    e.territory = territory;
    e.receivedAt = DISTRICT_NEVER;
    District().entries.push_back(e);
    return &District().entries.back();
}

// Unsigned subtraction stays right when the clock wraps: now 100 and receivedAt 0xFFFFFF9C give
// 200. Before any answer the result is now + 1, which looks young early on, so freshness checks
// test received first.
u32 DistrictAge(const DistrictEntry& e) {
    return District().services->now() - e.receivedAt;
}

// An answer of the authentication server: the values echoed from the request and the counts.
void DistrictAnswer(const GcDistrictCountsRecord& record) {
    if (record.result != 0) return;  // the entry stays requested
    // The values come back in the order DistrictAsk sent them, so the map is at index 1 and the
    // territory, sent as unsigned, at index 2.
    const u32 map = record.values[1];
    const i32 territory = i32(record.values[2]);
    DistrictEntry* e = DistrictFind(map, territory);
    // The entry may have been cleared since the request; such a late answer is dropped.
    if (!e) return;
    std::copy(record.counts, record.counts + UI_DISTRICT_LANGUAGES, e->counts);
    e->received = 1;
    e->requested = 0;
    e->receivedAt = District().services->now();
    const UiDistrictCountsMsg msg = {map, territory};
    // Sent after the entry is updated, so a receiver that calls UiDistrictCountsGet sees the new
    // counts. msg is a local and lasts only for the broadcast.
    FrameBroadcast(UI_MSG_DISTRICT_COUNTS, reinterpret_cast<uptr>(&msg), 0);
}

}  // namespace

void UiDistrictCountsOnEvent(EvtDispatchState* state, const void* payload) {
    // Copied out, not cast, so the payload needs no particular alignment.
    EvtAppHead head;
    std::memcpy(&head, payload, sizeof head);
    if (head.type != GC_EVENT_DISTRICT_COUNTS) return;
    u32 size = head.size;
    // Cuts the size stated in the head to the bytes that follow it in the event. The first
    // comparison keeps the subtraction from wrapping below zero.
    if (state && state->size >= sizeof head && size > state->size - sizeof head) size = state->size - sizeof head;
    if (size < sizeof(GcDistrictCountsRecord)) {
        LogPrintA(2, "UiDistrictCountsOnEvent: a record of %u bytes is too short", size);
        return;
    }
    const u8* data = static_cast<const u8*>(payload) + sizeof head;
    GcDistrictCountsRecord record;
    record.result = LeRead32(data);
    for (u32 i = 0; i < 3; ++i) record.values[i] = LeRead32(data + 4 + 4 * i);
    for (u32 i = 0; i < UI_DISTRICT_LANGUAGES; ++i) record.counts[i] = LeRead32(data + 16 + 4 * i);
    // The fixed offsets leave 60 - 16 = 44 bytes, or 11 counts, before the total; a different
    // number of languages would move it.
    record.total = LeRead32(data + 60);
    DistrictAnswer(record);
}

// Needs an entry, so UiDistrictCountsRequest must have been called for this pair and the entry not
// cleared or expired since.
u32 UiDistrictCountsGet(u32 map, i32 territory, u32 districtLanguage) {
    ASSERT_MSG(districtLanguage < UI_DISTRICT_LANGUAGES, "UiDistrict: a district language out of range");
    const DistrictEntry* e = DistrictFind(map, territory);
    ASSERT_MSG(e, "UiDistrict: counts of a map never requested");
    return e->counts[districtLanguage];
}

// Adds the entry before asking, because DistrictAnswer ignores pairs it does not find. A request
// under way, or an answer up to 30,000 ms old, ends the call without asking.
void UiDistrictCountsRequest(u32 map, i32 territory) {
    DistrictEntry* e = DistrictFind(map, territory);
    if (!e) e = DistrictAdd(map, territory);
    if (e->requested || (e->received && DistrictAge(*e) <= DISTRICT_FRESH_MS)) return;
    const UiDistrictCountsServices* services = District().services;
    if (!services->isConnected()) services->login();
    // e is used after this call, so the services must not add or remove entries before they
    // return.
    services->request(MsCliGetServerKind(map, MsCliTownFlag(map)), map, territory);
    e->requested = 1;
    ++District().requests;
}

u32 UiDistrictCountsState(u32 map, i32 territory) {
    const DistrictEntry* e = DistrictFind(map, territory);
    if (!e) return UI_DISTRICT_COUNTS_UNKNOWN;
    // No answer is never fresh, even in the first 30 s of the clock.
    return !e->received || DistrictAge(*e) > DISTRICT_FRESH_MS ? UI_DISTRICT_COUNTS_STALE : UI_DISTRICT_COUNTS_FRESH;
}

void UiDistrictCountsCreate() {
    DistrictState& s = District();
    ASSERT_MSG(!s.created, "UiDistrict: counts created twice");
    s.created = true;
    s.entries.clear();
    // Outside any task (the context's own tests) no event can arrive.
    s.listening = PropGetCurrent() && EvtGetCurrentTask();
    if (s.listening) EvtRegisterHandler(EVT_GROUP_APP, UiDistrictCountsOnEvent, 0);
    ++s.life.created;
}

// Also forgets requests under way, so the same pair can be asked again at once.
// UiContextSetAccount calls this when the account changes.
void UiDistrictCountsClear() {
    District().entries.clear();
    ++District().life.cleared;
}

void UiDistrictCountsDestroy() {
    DistrictState& s = District();
    // The flag pairs this with the registration in UiDistrictCountsCreate, which is skipped
    // outside a task.
    if (s.listening) EvtUnregisterHandler(EVT_GROUP_APP, UiDistrictCountsOnEvent);
    s.listening = false;
    s.entries.clear();
    s.entries.shrink_to_fit();
    s.created = false;
    ++s.life.destroyed;
}

namespace {
u32 g_expireCalls = 0;  // for the Game frame's tests
}  // namespace

// An answer exactly 300,000 ms old stays; one of 300,001 ms goes.
void UiDistrictCountsExpire() {
    ++g_expireCalls;
    auto& entries = District().entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const DistrictEntry& e) { return DistrictAge(e) > DISTRICT_EXPIRE_MS; }),
                  entries.end());
}

void UiDistrictCountsSetServicesForTest(const UiDistrictCountsServices* services) {
    District().services = services ? services : &DISTRICT_SESSION;
}

void UiDistrictCountsSetClockForTest(u32 (*now)()) {
    g_districtClock = now;
}

// The unknown state removes the entry; the others write an answered one directly, with no
// broadcast. Null counts mean zeros.
void UiDistrictCountsSetForTest(u32 map, i32 territory, const u32* counts, u32 state) {
    DistrictState& s = District();
    if (state == UI_DISTRICT_COUNTS_UNKNOWN) {
        s.entries.erase(std::remove_if(s.entries.begin(), s.entries.end(),
                                       [&](const DistrictEntry& e) { return e.map == map && e.territory == territory; }),
                        s.entries.end());
        return;
    }
    DistrictEntry* e = DistrictFind(map, territory);
    if (!e) e = DistrictAdd(map, territory);
    for (u32 i = 0; i < UI_DISTRICT_LANGUAGES; ++i) e->counts[i] = counts ? counts[i] : 0;
    e->received = 1;
    e->requested = 0;
    // A stale entry is dated 30,001 ms back, just past the fresh limit. Should that wrap early in
    // the clock, DistrictAge wraps back.
    e->receivedAt = s.services->now() - (state == UI_DISTRICT_COUNTS_STALE ? DISTRICT_FRESH_MS + 1 : 0);
}

// Takes the path of a real answer, broadcast included, and so does nothing unless the pair has an
// entry. The zeroed record already carries the result 0 that DistrictAnswer requires.
void UiDistrictCountsAnswerForTest(u32 map, i32 territory, const u32* counts) {
    GcDistrictCountsRecord record = {};
    record.values[1] = map;
    record.values[2] = u32(territory);
    for (u32 i = 0; i < UI_DISTRICT_LANGUAGES; ++i) record.counts[i] = counts ? counts[i] : 0;
    DistrictAnswer(record);
}

u32 UiDistrictCountsRequestsForTest() {
    return District().requests;
}

// Leaves the quiet services in place; UiDistrictCountsSetServicesForTest with null brings the
// session's back. The created and listening flags and the life counts are kept.
void UiDistrictResetForTest() {
    DistrictState& s = District();
    s.entries.clear();
    s.requests = 0;
    s.services = &DISTRICT_QUIET;
    UiLanguageResetForTest();
}

UiDistrictCountsLife UiDistrictCountsLifeForTest() {
    return District().life;
}

// Reading resets the count. lastAge receives the expiry limit in seconds, 300,000 / 1000 = 300,
// not the age of an entry.
u32 UiDistrictCountsExpireCallsForTest(u32* lastAge) {
    if (lastAge) *lastAge = DISTRICT_EXPIRE_MS / 1000;
    const u32 calls = g_expireCalls;
    g_expireCalls = 0;
    return calls;
}
