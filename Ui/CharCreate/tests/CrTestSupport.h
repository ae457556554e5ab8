// Character creation's tests: the creation state's neighbours stood in for (the game connection as a
// list of sent messages, an injected clock, an item table), on the controls' headless frame system
// with the preference store running.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Time.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Game/Items/GmCtlItemImage.h"
#include "Ui/CharCreate/CharCreate.h"
#include "Ui/UiFileIds.h"
#include "Ui/tests/UiPanelsTestSupport.h"

// "99 chapter profession", "135 slot colour", "142 name word zero".
inline std::vector<std::string> g_crSent;
inline u32 g_crNow = 1000;
inline u32 g_crAgent = 77;
inline std::map<u32, u32> g_crItemSlots;     // item -> equipment slot
inline std::map<u32, u32> g_crEquipped;      // equipment slot -> item
inline u32 g_crFaces = 3, g_crStyles = 4;   // composite parts of every group
inline u32 g_crEmptyGroup = 99;             // a group whose part lists are empty

inline std::string CrNarrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out += char(*s);
    return out;
}

// The screens run without the item module: the pickers' item images know no item.
inline const GmCtlItemImageWorld kCrNoItems = {
    [](u32) -> const ItemCliItemInfo* { return nullptr; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
};

inline const CrServices kCrTestServices = {
    [](u32 chapter, u32 p) { g_crSent.push_back("99 " + std::to_string(chapter) + " " + std::to_string(p)); },
    [](u32 slot, u32 colour) {
        g_crSent.push_back("135 " + std::to_string(slot) + " " + std::to_string(colour));
    },
    [](const char16_t* name, u32 word, u32 zero) {
        g_crSent.push_back("142 " + CrNarrow(name) + " " + std::to_string(word) + " " + std::to_string(zero));
    },
    [] { return g_crNow; },
    [] { return g_crAgent; },
    [](u32 item) { return g_crItemSlots.count(item) != 0; },
    [](u32 item) { return g_crItemSlots.at(item); },
    [](u32 slot) { return g_crEquipped.count(slot) ? g_crEquipped[slot] : 0u; },
    [](u32 list, u32 group, u32) -> u32 {
        if (group == g_crEmptyGroup) return 0;
        return list < 12 ? g_crFaces : g_crStyles;
    },
};

class CrFixture : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        if (TimeGetClockMode() == TIME_MODE_RECORDED) TimeSetRecorded(1000, 1);
        g_crSent.clear();
        g_crNow = 1000;
        g_crAgent = 77;
        g_crItemSlots.clear();
        g_crEquipped.clear();
        g_crFaces = 3;
        g_crStyles = 4;
        g_crEmptyGroup = 99;
        CrSetServicesForTest(&kCrTestServices);
        GmCtlItemImageSetWorldForTest(&kCrNoItems);
        SndRecordedCalls().clear();
    }
    void TearDown() override {
        CrSetServicesForTest(nullptr);
        GmCtlItemImageSetWorldForTest(nullptr);
        UiPanelsFixture::TearDown();
    }
    // A state as the window starts it, drawing from the test body's generator.
    void Init(CrContext* c, u32 scene = 0) {
        CrContextInit(c, scene);
        g_crSent.clear();
    }
    static u32 Clicks() {
        char16_t click[FILE_ID_NAME_CHARS] = {};
        FileIdToName(UI_SOUND_CLICK, click);
        u32 n = 0;
        for (const SndCall& call : SndRecordedCalls("SndPlay")) n += call.file == click;
        return n;
    }
    static std::vector<std::string> Sent() {
        std::vector<std::string> out = g_crSent;
        g_crSent.clear();
        return out;
    }
    // What applying a profession sends.
    static std::vector<std::string> ProfessionMessages(const CrContext& c, u32 chapter, u32 p) {
        std::vector<std::string> out = {"99 " + std::to_string(chapter) + " " + std::to_string(p)};
        const u32 equip[7] = {4, 2, 3, 6, 5, 0, 1};
        for (u32 s = 0; s < 7; ++s)
            out.push_back("135 " + std::to_string(equip[s]) + " " + std::to_string(c.slotColours[s]));
        return out;
    }
};
