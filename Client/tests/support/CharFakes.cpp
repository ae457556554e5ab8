#include "Client/tests/support/CharFakes.h"

#include <algorithm>
#include <cmath>

namespace {

CharFakes* g_current = nullptr;

CharFakes& F() {
    EXPECT_NE(g_current, nullptr);
    return *g_current;
}

void CreateView(u32 agent, u32 ref, const std::string& line) {
    EXPECT_FALSE(F().HasView(agent)) << "view of agent " << agent << " made twice";
    F().views[agent] = ref;
    F().pending.erase(agent);
    F().calls.push_back(line);
}

void RequireView(u32 agent, const char* what) {
    EXPECT_TRUE(F().HasView(agent)) << what << ": agent " << agent << " has no view";
}

void Walk(const AgPosition* s, const f32* d, u32, u32 limit, u32* count, AgPosition* out) {
    *count = std::min(limit, F().walkCount);
    for (u32 i = 0; i < *count; ++i) out[i] = AgPosition{s->x + (i + 2) * d[0], s->y + (i + 2) * d[1], s->plane, 0};
}

f32 Length(const AgPosition* a, const AgPosition* b, f32) {
    const f32 dx = b->x - a->x, dy = b->y - a->y;
    return std::sqrt(dx * dx + dy * dy);
}

void Find(const AgPosition* s, const AgPosition* g, f32, u32 limit, u32* count, AgPosition* out) {
    *count = limit ? 1 : 0;
    if (limit) out[0] = AgPosition{g->x, g->y, s->plane, 0};
}

}  // namespace

CharFakes::CharFakes() {
    EXPECT_EQ(g_current, nullptr) << "one set of fakes at a time";
    g_current = this;
}

CharFakes::~CharFakes() { g_current = nullptr; }

void CharFakes::RunDeferred() {
    for (size_t i = 0; i < deferred.size(); ++i) deferred[i].first(deferred[i].second);
    deferred.clear();
}

CharServices CharFakes::Services() const {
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
    s.ItemCliGetItemInfo = [](u32 item) -> const u8* {
        auto it = F().items.find(item);
        return it == F().items.end() ? nullptr : it->second.data();
    };
    s.SndStop = [](u32 h, u32 fade) {
        EXPECT_EQ(std::count(F().stopped.begin(), F().stopped.end(), h), 0) << "sound " << h << " stopped twice";
        F().stopped.push_back(h);
        F().fades.push_back(fade);
    };
    s.SndClose = [](u32 h) {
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
    s.FriendCliIsIgnored = [](const char16_t* name) {
        return std::find(F().ignored.begin(), F().ignored.end(), name) != F().ignored.end();
    };
    s.DnRequestFiles = [](u32 count, const u32* ids, u32 flags) {
        F().downloads.emplace_back(std::vector<u32>(ids, ids + count), flags);
        return u32(F().downloads.size());
    };
    s.MapGetAltitude = [](const f32* p, f32) {
        F().altitudePoints.push_back({p[0], p[1], p[2]});
        return F().altitude;
    };
    s.SndPlay3d = [](const char16_t* name, u32 flags, const f32* at, u32) {
        F().sounds3d.push_back({name, flags, at[0], at[1], at[2]});
        return u32(99 + F().sounds3d.size());
    };
    s.PartyCliSetCallValue = [](u32 player, u32 value) { F().callValues.emplace_back(player, value); };
    return s;
}

AgServices CharFakes::MapServices() const {
    AgServices s{};
    s.mapWalkDirection = Walk;
    s.mapGetPathLength = Length;
    s.mapFindPath = Find;
    return s;
}
