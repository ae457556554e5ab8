// The composite tests' item module: item descriptions the tests set, handed to the composites
// through the views' services.
#pragma once
#include <array>
#include <map>

#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/CpsBase.h"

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
