// Recording fakes of the services that the character module reaches through `CharServices`: views
// kept in order with the rule that a view must exist before it is used or destroyed, a deferred-call
// queue the test runs by hand, the mission and item answers, map walks and paths, and sound handles
// that fail the test when stopped or closed twice, and the model files asked to be preloaded. One instance at a time; the test owns it.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Client/Char/CharCliApi.h"
#include "Engine/Agent/AgApi.h"

struct CharFakes {
    // Agent views: one line per call in order ("player 10 3", "npc 11", "destroy 10", ...).
    std::vector<std::string> calls;
    std::map<u32, u32> views;  // agent -> owner reference of its live view
    // Values handed to an agent without a view wait in its pending entry.
    std::map<u32, std::vector<u32>> pending;
    // Deferred calls wait here while `deferCalls` is set; otherwise they run at once.
    bool deferCalls = false;
    std::vector<std::pair<void (*)(void*), void*>> deferred;
    u32 viewFlags = 0;
    // Mission and items.
    u32 instanceType = 0;
    u32 playerNumber = 0;
    std::map<u32, std::vector<u8>> items;  // item id -> its record (byte 4 the type)
    u32 inventoryOwner = 0;
    std::map<std::pair<u32, u32>, u32> equipped;  // (owner, slot) -> item id
    // Views: the markers followed and the selected agent.
    std::vector<u32> followed;
    u32 selectedAgent = 0;
    // Map: a walk finds `walkCount` waypoints one unit apart from two units out; a path goes straight.
    u32 walkCount = 1;
    // Sounds.
    std::vector<uptr> stopped, closed;  // the handles' values
    std::vector<u32> fades;
    // Model files asked to be preloaded, by id name, in order.
    std::vector<std::u16string> preloaded;
    // Chat lines posted: {channel, coded text}.
    std::vector<std::pair<u32, std::u16string>> posted;
    // Team members by group, in order; joins and leaves are recorded in `calls`.
    std::map<u32, std::vector<u32>> teams;
    // Display names that the friends list ignores.
    std::vector<std::u16string> ignored;
    // Download requests: {file ids, flags}.
    std::vector<std::pair<std::vector<u32>, u32>> downloads;
    // The map's altitude, and the points it was asked for {x, y, plane}.
    f32 altitude = 0;
    std::vector<std::vector<f32>> altitudePoints;
    // World sounds started: {name, flags, x, y, z}; handles count up from 100.
    struct Sound3d {
        std::u16string name;
        u32 flags;
        f32 x, y, z;
    };
    std::vector<Sound3d> sounds3d;
    // Party call values set: {player, value}.
    std::vector<std::pair<u32, u32>> callValues;
    // The own party's members, by agent and by player number; the party asked is recorded in order.
    std::vector<u32> partyAgents, partyPlayers, partiesAsked;
    // Item quantities by item id (absent: 0), and whether the map's path data hold a point.
    std::map<u32, u32> quantities;
    bool pathable = true;

    CharFakes();
    ~CharFakes();
    CharFakes(const CharFakes&) = delete;

    bool HasView(u32 agent) const { return views.count(agent) != 0; }
    void RunDeferred();  // in order, including calls queued while running
    CharServices Services() const;
    AgServices MapServices() const;  // the agent engine's map entries
};
