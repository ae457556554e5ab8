// The composite tests' item module: item descriptions the tests set, handed to the composites
// through the views' services.
#pragma once
#include <array>
#include <map>
#include <vector>

#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/CpsBase.h"
#include "Tools/ContentKit/CpsDataWriter.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Model/MdlFile.h"
#include "Tools/ContentKit/MdlTestWriter.h"

// Every list that a player composite of the race and profession needs, each of one record of the
// words given (both sexes' geometry at least).
inline void CpsTestAssets(CpsDataWriter* w, u32 race, u32 profession, const std::map<u32, u32>& words) {
    const auto record = [&](u32 type) { return u16(w->Record(type, profession, words)); };
    w->List(race, profession, 1, {record(1)});
    for (u32 list : {10u, 11u}) w->List(race, profession, list, {record(10)});
    for (u32 list : {12u, 13u}) w->List(race, profession, list, {record(12)});
    for (u32 list : {3u, 4u, 5u, 6u}) w->List(race, profession, list, {record(list)});
}

// A model of one triangle, one texture and the given bound sets.
inline std::vector<u8> CpsTestModelFile(std::vector<u32> bounds = {}) {
    MdlTestData d;
    MdlTestPart part;
    part.stageCount = 1;
    d.parts.push_back(part);
    d.stages.push_back({});
    d.meshes.assign(1, MdlTestMesh{});
    MdlTestAnim a;
    a.bounds = std::move(bounds);
    return GrTestChunkFile(MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_TEXTURE_NAMES, MdlTestWriteNames({u"white.dds"})},
                                                 {MDL_CHUNK_DATA, MdlTestWriteData(d)},
                                                 {MDL_CHUNK_ANIM, MdlTestWriteAnim(a)}});
}

struct CpsTestItems {
    static inline std::map<u32, std::array<u32, 4>> s_items;
    static inline u32 s_appearance = 0;
    static const u32* Info(u32 itemId) {
        auto it = s_items.find(itemId);
        return it == s_items.end() ? nullptr : it->second.data();
    }
    static u32 Appearance(u32) { return s_appearance; }
    CpsTestItems() {
        s_items.clear();
        s_appearance = 0;
        AvServices s{};
        s.ItemCliGetItemInfo = Info;
        s.CharCliGetAgentAppearance = Appearance;
        AvSetServices(&s);
    }
    ~CpsTestItems() {
        AvSetServices(nullptr);
        s_items.clear();
    }
    // file, item type, dye byte, flags
    static void Item(u32 id, u32 file, u32 type, u32 flags = 0, u32 dyeBytes = 0) {
        s_items[id] = {file, type | dyeBytes << 8, 0, flags};
    }
};
