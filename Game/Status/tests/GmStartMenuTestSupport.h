// The start menu's tests: the mission, party and character modules fed by the local test peer on
// 127.0.0.1, the preferences started in the test's home, and maps picked from the constant table.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Client/Char/CharCliApi.h"
#include "Client/tests/MsCliInstanceFixture.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Status/GmStartMenu.h"
#include "Os/PrApi.h"
#include "Text/tests/TextCacheTestFiles.h"

namespace gmstart {

using Mask = u32;  // bit n: entry n

// Sets one low bit per entry: a count of 4 would give 0b1111. The shift needs the count to stay
// below 32.
inline Mask All() {
    return (1u << GM_START_MENU_ENTRIES) - 1;
}
// Clears the named bits from the full mask, so Without({11, 13}) leaves every other entry set.
// Naming an entry twice changes nothing.
inline Mask Without(std::initializer_list<u32> entries) {
    Mask m = All();
    for (u32 e : entries) m &= ~(1u << e);
    return m;
}
// Turns a per-entry predicate into a mask, so that a whole menu state can be compared in one
// check.
inline Mask Of(const std::function<bool(u32)>& test) {
    Mask m = 0;
    for (u32 e = 0; e < GM_START_MENU_ENTRIES; ++e)
        if (test(e)) m |= 1u << e;
    return m;
}

// The first map of the test's constant table that fits.
inline u32 MapWhere(const std::function<bool(const ConstMission&)>& fits) {
    // The lowest fitting id wins. If none fits, the failure is recorded but the test runs on with
    // map 0.
    for (u32 id = 0; id < MS_MAP_COUNT; ++id)
        if (fits(*ConstMissionGet(id))) return id;
    ADD_FAILURE() << "no such map in the table";
    return 0;
}
// Both flag bits together, 0xC0000; masking with it shows whether a map has one, both or neither.
constexpr u32 SPECIAL = 0x40000 | 0x80000;
inline bool Plain(const ConstMission& m) {
    return m.mapType != 4 && m.chapter != 5 && !(m.flags & SPECIAL);
}

// Each kind other than PLAIN differs from a plain map in a single trait, so a changed result can
// be put down to that trait.
enum MapKind : u32 { PLAIN, DECK, TYPE_4, FLAG_80000, FLAG_40000 };
inline u32 MapOf(MapKind kind) {
    switch (kind) {
        case DECK:
            return MapWhere([](const ConstMission& m) {
                return m.chapter == 5 && m.mapType != 4 && !(m.flags & SPECIAL);
            });
        case TYPE_4:
            return MapWhere([](const ConstMission& m) {
                return m.mapType == 4 && m.chapter != 5 && !(m.flags & SPECIAL);
            });
        case FLAG_80000:
            return MapWhere([](const ConstMission& m) {
                // Comparing the masked value for equality also demands that the other special bit
                // is clear.
                return m.mapType != 4 && m.chapter != 5 && (m.flags & SPECIAL) == 0x80000;
            });
        case FLAG_40000:
            return MapWhere([](const ConstMission& m) {
                return m.mapType != 4 && m.chapter != 5 && (m.flags & SPECIAL) == 0x40000;
            });
        default:
            return MapWhere(Plain);
    }
}

class StartMenuFixture : public msinst::Fixture {
protected:
    // Property and message registration comes before the base brings up its modules; the files and
    // preferences follow once Do can run work there.
    void SetUp() override {
        AgPropRegister();
        AgMsgRegister();
        CharMsgRegister();
        msinst::Fixture::SetUp();
        m_files = new MemFiles;
        Do([this] {
            PrSetServices(nullptr);
            PrStartup();
            // Titles and key names decode from a string file of no strings.
            TextSetFileSource(&MemFiles::OnRequest, STRINGS);
            const auto names = m_files->Names(0, 1);
            TextSetLanguageFiles(0, 1, names.data());
            (*m_files)[MemFiles::NameOf(0)].data = StringFile(STRINGS, {});
        });
    }
    // The base stops first, while the message tables are still registered. Those are then removed
    // in reverse order, and the string files are freed last.
    void TearDown() override {
        msinst::Fixture::TearDown();
        CharMsgUnregister();
        AgMsgUnregister();
        delete m_files;
    }
    // Shared by the file source and the generated file, so that both agree on the number of
    // strings.
    static constexpr u32 STRINGS = 64;
    MemFiles* m_files = nullptr;
    // Plays the server's message for entering a map; the map is looked up by kind, so tests need
    // no fixed ids.
    void EnterMap(MapKind kind, u32 instanceType, u32 observer = 0) {
        Deliver({408, 1, MapOf(kind), instanceType, 1, 0, observer});
    }
    // The three messages name the same party and are delivered in this order.
    void JoinParty(u32 party) {
        Deliver({464, party});
        Deliver({465, party});
        Deliver({432, party, 1});
    }
    // The first score sample of the character module, for one series.
    void Scores(u32 series) {
        // The series becomes a bit, so it must be below 32. The 3 is the number of words passed.
        Do([series] {
            const u32 words[3] = {1, 2, 3};
            ASSERT_TRUE(CharCliScoresAppend(0, 1u << series, 3, words));
        });
    }
    Mask Listed() {
        return Ctx([] { return Of(GmStartMenuIsEntryListed); });
    }
    Mask Usable() {
        return Ctx([] { return Of(GmStartMenuIsEntryUsable); });
    }
    Mask Enabled() {
        return Ctx([] { return Of(GmStartMenuIsEntryEnabled); });
    }
    // Compares by string id, since the string file holds no text that could be compared.
    u32 Title(u32 entry) {
        return Ctx([entry] { return clitest::DecodeCoded(GmStartMenuGetTitle(entry)).id; });
    }
};

}  // namespace gmstart
