/*
 * Builds the service tables that a test hands to the character module and the agent engine. The
 * entries are plain function pointers without room for a context argument, so they reach the live
 * `CharFakes` through one file-wide pointer, which the constructor sets and the destructor clears.
 * An instance must therefore be alive whenever an entry that uses its state is called. Calls leave
 * text lines or values in that instance for the test to compare, while queries answer from fields
 * the test fills in. Failed checks are gtest expectations, so the test is marked failed but the
 * entry still goes on to do its work.
 */
#include "Client/tests/support/CharFakes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/File.h"

namespace {

// Null whenever no `CharFakes` is alive; not owned here.
CharFakes* g_current = nullptr;

CharFakes& F() {
    EXPECT_NE(g_current, nullptr);
    return *g_current;
}

// `ref` goes into `views` only, so a test that cares about the owner reference must look there and
// not in the recorded line. A second creation for the same agent fails the test, yet still
// replaces the reference and adds its line.
void CreateView(u32 agent, u32 ref, const std::string& line) {
    EXPECT_FALSE(F().HasView(agent)) << "view of agent " << agent << " made twice";
    F().views[agent] = ref;
    // The entries store pending values only for an agent without a view, so dropping them here
    // means they never leave an agent with both a view and a pending entry.
    F().pending.erase(agent);
    F().calls.push_back(line);
}

void RequireView(u32 agent, const char* what) {
    EXPECT_TRUE(F().HasView(agent)) << what << ": agent " << agent << " has no view";
}

// The incoming `*count` is ignored; `limit` alone caps the output. Steps are measured in lengths
// of `d`: from (10, 0) with direction (1, 0) and `walkCount` 2 the waypoints are (12, 0) and (13,
// 0), but direction (3, 0) gives (16, 0) and (19, 0).
void Walk(const AgPosition* s, const f32* d, u32, u32 limit, u32* count, AgPosition* out) {
    *count = std::min(limit, F().walkCount);
    for (u32 i = 0; i < *count; ++i) out[i] = AgPosition{s->x + (i + 2) * d[0], s->y + (i + 2) * d[1], s->plane, 0};
}

// Planes and the limit play no part: from (0, 0) to (3, 4) is 5 whatever they are.
f32 Length(const AgPosition* a, const AgPosition* b, f32) {
    const f32 dx = b->x - a->x, dy = b->y - a->y;
    return std::sqrt(dx * dx + dy * dy);
}

// The single waypoint takes its x and y from the goal but its plane from the start. With `limit` 0
// the count is 0 and `out` is not touched.
void Find(const AgPosition* s, const AgPosition* g, f32, u32 limit, u32* count, AgPosition* out) {
    *count = limit ? 1 : 0;
    if (limit) out[0] = AgPosition{g->x, g->y, s->plane, 0};
}

// One line per view call: its name, then each argument in decimal.
std::string Line(const char* name, std::initializer_list<u32> args) {
    std::string line = name;
    for (u32 a : args) line += " " + std::to_string(a);
    return line;
}
void Call(const char* name, std::initializer_list<u32> args) { F().calls.push_back(Line(name, args)); }
// The entries that need an existing view.
void CallOnView(const char* name, u32 agent, std::initializer_list<u32> args) {
    RequireView(agent, name);
    Call(name, args);
}
// The entries that take no agent 0 and, without a view, leave their values in the pending entry.
void CallPending(const char* name, u32 agent, std::initializer_list<u32> args, std::initializer_list<u32> kept) {
    EXPECT_NE(agent, 0u) << name << ": agent 0";
    Call(name, args);
    // The assignment replaces the whole entry, whichever service wrote it before. For an agent
    // without a view, value241 with 5 leaves {5, 1}, and a later kind33 with 2 and 9 leaves just
    // {2, 9}.
    if (!F().HasView(agent)) F().pending[agent] = kept;
}
// The same where agent 0 is allowed.
void CallKept(const char* name, u32 agent, std::initializer_list<u32> args, std::initializer_list<u32> kept) {
    Call(name, args);
    if (!F().HasView(agent)) F().pending[agent] = kept;
}
// Gives the bit pattern of the float, so that positions fit into lines of integers and compare
// exactly, without rounding: 1.0f is recorded as 1065353216. Copying the bytes avoids reading a
// float through an integer pointer.
u32 Word(f32 v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

// Fills in the entries whose calls are recorded through `Line`. The helper each one uses states
// its rule for an agent without a view: `Call` accepts it silently, `CallOnView` fails the test,
// and `CallPending` and `CallKept` store values for it.
void AddViewServices(CharServices& s) {
    s.AvGetCharView = [](u32 a) { return F().HasView(a) ? 1u : 0u; };
    s.AvCharSetValue54 = [](u32 a, u32 x, u32 y) { CallOnView("value54", a, {a, x, y}); };
    s.AvCharSetValue72 = [](u32 a, u32 v) { Call("value72", {a, v}); };
    s.AvCharOnValue92 = [](u32 a, u32 v) { Call("value92", {a, v}); };
    s.AvCharSetEquipment = [](u32 a, u32 slot, u32 item) { CallOnView("equip", a, {a, slot, item}); };
    s.AvCharClearEquipment = [](u32 a, u32 slot) { CallOnView("unequip", a, {a, slot}); };
    s.AvCharSetAura = [](u32 a, u32 aura, u32 on) { Call("aura", {a, aura, on}); };
    s.AvCharRefreshModel = [](u32 a) { Call("refresh model", {a}); };
    s.AvCharRefreshAppearance = [](u32 a) { Call("refresh appearance", {a}); };
    s.AvCharQueueEvent = [](u32 a, u32 e) { Call("event", {a, e}); };
    s.AvCharSetOwnerRef = [](u32 a, u32 r) { CallOnView("owner", a, {a, r}); };
    s.AvCharClearOwnerRef = [](u32 a) { CallOnView("no owner", a, {a}); };
    s.AvPlayAgentSound = [](u32 a, const char16_t* name, u32 flags) {
        // A line holds only numbers after its name, so the sound name is recorded as its file id.
        Call("sound", {a, FileNameToId(name), flags});
    };
    s.AvSetSelectedAgent = [](u32 a) {
        // `AvGetSelectedAgent` reads the same field, so a selection made through this entry is
        // visible to later queries.
        F().selectedAgent = a;
        Call("select", {a});
    };
    // Only elements 0 and 4 of each array are recorded. The caller must pass at least five
    // elements in each, and a difference in elements 1 to 3 does not show in the line.
    s.AvShadowOnValue135 = [](u32 a, u32 b, u32 c, const u32* d, const u16* e, const u8* f) {
        Call("shadow135", {a, b, c, d[0], d[4], e[0], e[4], f[0], f[4]});
    };
    s.AvOnValue136 = [](u32 a) { Call("value136", {a}); };
    s.AvShadowOnValue137 = [](u32 a, const u32* p, const u32* q) { Call("shadow137", {a, p[0], p[1], p[2], q[0], q[1]}); };
    // The line has all the arguments but the pending entry leaves out `z`: agent 10 with 0, 3, 4
    // records "value158 10 0 3 4" and keeps {3, 4}.
    s.AvCharOnValue158 = [](u32 a, u32 z, u32 x, u32 y) { CallPending("value158", a, {a, z, x, y}, {x, y}); };
    // The position comes before the agent here, and after it in value165; each line follows the
    // argument order of its own entry.
    s.AvCharOnValue162 = [](const AgPosition* p, u32 a, u32 x, u32 y, u32 z) {
        Call("value162", {Word(p->x), Word(p->y), p->plane, p->fourth, a, x, y, z});
    };
    s.AvCharOnValue165 = [](u32 a, const AgPosition* p, u32 x, u32 y, u32 z) {
        Call("value165", {a, Word(p->x), Word(p->y), p->plane, x, y, z});
    };
    s.AvGadgetOnValue165 = [](u32 a, const AgPosition* p, u32 x, u32 y, u32 z) {
        Call("gadget165", {a, Word(p->x), Word(p->y), p->plane, x, y, z});
    };
    s.AvCharOnValue168 = [](u32 a, u32 x, u32 y) { Call("value168", {a, x, y}); };
    s.AvGadgetOnValue168 = [](u32 a, u32 x, u32 y) { Call("gadget168", {a, x, y}); };
    // The 1 in the pending entry is a constant added here; the recorded line does not contain it.
    s.AvCharOnValue241 = [](u32 a, u32 v) { CallPending("value241", a, {a, v}, {v, 1}); };
    s.AvCharOnValue242 = [](u32 a, u32 v) { CallPending("value242", a, {a, v}, {v, 1}); };
    s.AvCharOnKind4 = [](u32 a, u32 b, u32 z) { Call("kind4", {a, b, z}); };
    s.AvCharOnKind9 = [](u32 a) { Call("kind9", {a}); };
    s.AvCharOnKind11 = [](u32 a, u32 v) { Call("kind11", {a, v}); };
    s.AvCharOnKind12 = [](u32 a) { Call("kind12", {a}); };
    // Only `v` and `k` are kept for an agent without a view; `b` and `p` appear in the line alone.
    s.AvCharOnKind16 = [](u32 a, u32 b, u32 v, u32 p, u32 k) { CallPending("kind16", a, {a, b, v, p, k}, {v, k}); };
    s.AvCharOnKind19 = [](u32 a) { Call("kind19", {a}); };
    s.AvCharOnKind20 = [](u32 a, u32 b, u32 v) { Call("kind20", {a, b, v}); };
    s.AvCharOnKind22 = [](u32 a, u32 v, u32 p2, u32 p1) { Call("kind22", {a, v, p2, p1}); };
    s.AvCharOnKind22A = [](u32 a, u32 v, u32 p) { Call("kind22A", {a, v, p}); };
    s.AvCharOnKind22B = [](u32 a, u32 v, u32 p) { Call("kind22B", {a, v, p}); };
    s.AvCharOnKind22C = [](u32 a, u32 v, u32 p) { Call("kind22C", {a, v, p}); };
    s.AvCharOnKind29 = [](u32 a, u32 v) { Call("kind29", {a, v}); };
    s.AvCharOnKind30 = [](u32 a, u32 v) { CallKept("kind30", a, {a, v}, {v}); };
    s.AvCharOnKind31 = [](u32 a, u32 v) { Call("kind31", {a, v}); };
    s.AvCharOnKind33 = [](u32 a, u32 k, u32 v) { CallPending("kind33", a, {a, k, v}, {k, v}); };
    s.AvCharOnKind36 = [](u32 a, u32 v) { CallKept("kind36", a, {a, v}, {v}); };
    s.AvCharOnKind37 = [](u32 a, u32 v) { CallKept("kind37", a, {a, v}, {v}); };
    s.AvCharOnKind38 = [](u32 a, u32 b, u32 v) { Call("kind38", {a, b, v}); };
    s.AvCharOnKind39 = [](u32 a, u32 v) { Call("kind39", {a, v}); };
    s.AvCharOnKind41 = [](u32 a, u32 k, u32 v) { CallPending("kind41", a, {a, k, v}, {k, v}); };
    s.AvCharOnKind43 = [](u32 a, u32 k, u32 v) { CallPending("kind43", a, {a, k, v}, {k, v}); };
    s.AvCharOnKind50 = [](u32 a, u32 b, u32 v) { Call("kind50", {a, b, v}); };
    s.AvCharOnKind52 = [](u32 a, u32 b, u32 k, u32 v, u32 p, u32 flag) {
        CallPending("kind52", a, {a, b, k, v, p, flag}, {k, v, flag});
    };
    s.AvCharOnKind54 = [](u32 a, u32 z, u32 v) { Call("kind54", {a, z, v}); };
    s.AvCharOnKind60 = [](u32 a, u32 b, u32 v) { Call("kind60", {a, b, v}); };
    s.AvCharOnKind61 = [](u32 a, u32 v) { Call("kind61", {a, v}); };
    s.AvCharOnKind62 = [](u32 a, u32 z, u32 v) { Call("kind62", {a, z, v}); };
    s.AvCharOnKind63 = [](u32 a, u32 v) { Call("kind63", {a, v}); };
    s.AvCharOnKind65 = [](u32 a, u32 v) { CallPending("kind65", a, {a, v}, {v}); };
    s.AvCharOnKind66 = [](u32 a, u32 v) { CallPending("kind66", a, {a, v}, {v}); };
}

}  // namespace

CharFakes::CharFakes() {
    // A second instance would take over the calls meant for the first, and the destruction of
    // either would leave the other unreachable.
    EXPECT_EQ(g_current, nullptr) << "one set of fakes at a time";
    g_current = this;
}

CharFakes::~CharFakes() { g_current = nullptr; }

void CharFakes::RunDeferred() {
    // The index and the size are read afresh on each turn because a running call may append to
    // `deferred`, which can move its storage and would invalidate iterators. The queue is cleared
    // only after the last call, so indices stay valid throughout.
    for (size_t i = 0; i < deferred.size(); ++i) deferred[i].first(deferred[i].second);
    deferred.clear();
}

CharServices CharFakes::Services() const {
    // Entries not assigned below stay null. The table holds no pointer to this instance, which is
    // why a const method can return entries that change its state.
    CharServices s{};
    s.AvCreatePlayerView = [](u32 a, u32 r, u32 n) {
        CreateView(a, r, "player " + std::to_string(a) + " " + std::to_string(n));
    };
    s.AvCreateNpcView = [](u32 a, u32 r) { CreateView(a, r, "npc " + std::to_string(a)); };
    s.AvDestroyView = [](u32 a) {
        RequireView(a, "AvDestroyView");
        F().views.erase(a);
        F().calls.push_back("destroy " + std::to_string(a));
    };
    s.AvSetControlledAgent = [](u32 a) { F().calls.push_back("controlled " + std::to_string(a)); };
    s.AvClearAgentLook = [](u32 a) { F().calls.push_back("clear look " + std::to_string(a)); };
    s.AvSetViewRelation = [](u32 a, u32 relation) {
        RequireView(a, "AvSetViewRelation");
        F().calls.push_back("relation " + std::to_string(a) + " " + std::to_string(relation));
    };
    s.AvGetViewFlag1 = [] { return F().viewFlags; };
    s.AvQueueCallback = [](void (*call)(void*), void* arg) {
        if (F().deferCalls)
            F().deferred.emplace_back(call, arg);
        else
            call(arg);
    };
    s.AvCharShowGain = [](u32 a, u32 d) {
        F().calls.push_back("gain " + std::to_string(a) + " " + std::to_string(d));
    };
    // The word "kind" keeps these lines apart from those of `AvCharShowGain`: "gain 10 5" against
    // "gain 10 kind 2 5".
    s.AvCharShowGainKind = [](u32 a, u32 k, u32 d) {
        F().calls.push_back("gain " + std::to_string(a) + " kind " + std::to_string(k) + " " + std::to_string(d));
    };
    s.CommCliPostText = [](u32 channel, const char16_t* coded) { F().posted.emplace_back(channel, coded); };
    s.AvCharSetValues167 = [](u32 a, u32 x, u32 y) {
        F().calls.push_back("values167 " + std::to_string(a) + " " + std::to_string(x) + " " + std::to_string(y));
    };
    s.AvCharResetPending = [](u32 a) {
        F().pending.erase(a);
        F().calls.push_back("reset pending " + std::to_string(a));
    };
    s.MsCliGetTeamMember = [](u32 group, u32 i) {
        const auto it = F().teams.find(group);
        // An unknown group and an index past the end both answer 0: for a team {10, 11}, index 1
        // gives 11 and index 2 gives 0.
        return it != F().teams.end() && i < it->second.size() ? it->second[i] : 0u;
    };
    s.PartyCliOnTeamAgentJoined = [](u32 v, u32 a) {
        F().calls.push_back("joined " + std::to_string(v) + " " + std::to_string(a));
    };
    s.PartyCliOnTeamAgentLeft = [](u32 v, u32 a) {
        F().calls.push_back("left " + std::to_string(v) + " " + std::to_string(a));
    };
    s.MsCliGetInstanceType = [] { return F().instanceType; };
    s.MsCliGetPlayerNumber = [] { return F().playerNumber; };
    // The pointer leads into the record held in `items`, so it lasts only as long as the test
    // leaves that record in place. An unknown item gives null.
    s.ItemCliGetItemInfo = [](u32 item) -> const u8* {
        auto it = F().items.find(item);
        return it == F().items.end() ? nullptr : it->second.data();
    };
    // Stops and closes are tracked in separate lists, so one handle may be stopped and then
    // closed. `fades` grows together with `stopped`, so equal indices belong to the same call.
    s.SndStop = [](HSound sound, u32 fade) {
        const uptr h = reinterpret_cast<uptr>(sound);
        EXPECT_EQ(std::count(F().stopped.begin(), F().stopped.end(), h), 0) << "sound " << h << " stopped twice";
        F().stopped.push_back(h);
        F().fades.push_back(fade);
    };
    s.SndClose = [](HSound sound) {
        const uptr h = reinterpret_cast<uptr>(sound);
        EXPECT_EQ(std::count(F().closed.begin(), F().closed.end(), h), 0) << "sound " << h << " closed twice";
        F().closed.push_back(h);
    };
    s.ModelPreload = [](const char16_t* name) { F().preloaded.emplace_back(name); };
    s.ItemCliGetInventoryOwner = [] { return F().inventoryOwner; };
    s.ItemCliGetEquippedItem = [](u32 owner, u32 slot) {
        EXPECT_LE(slot, 8u);
        auto it = F().equipped.find({owner, slot});
        return it == F().equipped.end() ? 0u : it->second;
    };
    s.AvFollowMarker = [](u32 marker) { F().followed.push_back(marker); };
    s.AvGetSelectedAgent = [] { return F().selectedAgent; };
    AddViewServices(s);
    s.FriendCliIsIgnored = [](const char16_t* name) {
        // Compares the text of the names, not the pointers.
        return std::find(F().ignored.begin(), F().ignored.end(), name) != F().ignored.end();
    };
    s.DnRequestFiles = [](u32 count, const u32* ids, u32 flags) {
        F().downloads.emplace_back(std::vector<u32>(ids, ids + count), flags);
        // The number of requests so far serves as the result, so the first request returns 1 and
        // none returns 0.
        return u32(F().downloads.size());
    };
    s.MapGetAltitude = [](const f32* p, f32) {
        F().altitudePoints.push_back({p[0], p[1], p[2]});
        return F().altitude;
    };
    // Handles the fakes hand out are numbers, never used as addresses.
    s.SndPlay3d = [](const char16_t* name, u32 flags, const f32* at, f32) {
        F().sounds3d.push_back({name, flags, at[0], at[1], at[2]});
        // The sound is already in the list when its handle is made, so the first gets 99 + 1 = 100
        // and `sounds3d[i]` belongs to handle 100 + i. That lets a test match it with the values
        // in `stopped` and `closed`.
        return reinterpret_cast<HSound>(uptr(99 + F().sounds3d.size()));
    };
    s.PartyCliSetCallValue = [](u32 player, u32 value) { F().callValues.emplace_back(player, value); };
    s.PartyCliFindMemberByAgent = [](u32 party, u32 agent) -> const void* {
        F().partiesAsked.push_back(party);
        const auto& m = F().partyAgents;
        // The address of the fakes serves merely as a non-null answer for "found"; it does not
        // point to a member record.
        return std::find(m.begin(), m.end(), agent) != m.end() ? &F() : nullptr;
    };
    s.PartyCliFindMemberByPlayer = [](u32 party, u32 player) -> const void* {
        F().partiesAsked.push_back(party);
        const auto& m = F().partyPlayers;
        return std::find(m.begin(), m.end(), player) != m.end() ? &F() : nullptr;
    };
    s.ItemCliGetItemQuantity = [](u32 item) {
        const auto it = F().quantities.find(item);
        return it == F().quantities.end() ? 0u : it->second;
    };
    return s;
}

AgServices CharFakes::MapServices() const {
    // `mapTraceObstacles` is left null, which the engine's interface defines as a plane without
    // walls.
    AgServices s{};
    s.mapWalkDirection = Walk;
    s.mapGetPathLength = Length;
    s.mapFindPath = Find;
    // The point is ignored: `pathable` answers for the whole map at the moment of the call.
    s.mapIsPointPathable = [](const AgPosition*) { return F().pathable ? 1u : 0u; };
    return s;
}
