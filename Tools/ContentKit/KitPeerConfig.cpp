// The local peer's configuration: where the served set is, the test account, its characters (their
// summaries written by the client's own codec) and the scenario's defaults.
#include "Base/rtl/Array.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Mission/MsCliCodec.h"
#include "Tools/ContentKit/ContentKit.h"
#include "Tools/ContentKit/KitBytes.h"
#include "Tools/ContentKit/KitWorld.h"
#include "Ui/UiFileIds.h"
#include "Ui/CharSelect/UiChSummary.h"

namespace {

struct KitCharacter {
    const char* name;
    u32 profession;
    u32 sex;
    u32 campaign;
    u32 mapId;
};

// Two characters: the select screen then has a choice and an empty slot.
constexpr KitCharacter KIT_CHARACTERS[] = {
    {"Ayla Testrunner", 1, 1, 1, 148},
    {"Borin Loopback", 2, 0, 1, 148},
};

std::string Hex(const u8* bytes, u32 size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (u32 i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

// Whole numbers as the profile reader's integer keys take them (the world's places are whole).
std::string Whole(float v) {
    return std::to_string(i64(v));
}

}  // namespace

std::vector<u8> ContentKitPeerConfig(const KitFiles& files, uint32_t seed) {
    const std::map<u32, u32> dataIds = ContentKitDataIds(files);
    KitProfileText t;
    t.Section("Files");
    t.Key("Archive", KIT_ARCHIVE_NAME);
    t.Key("ProgramId", KIT_PROGRAM_ID);
    t.Key("DepTableNameId", KIT_DEP_TABLE_NAME);
    t.Key("DepTableDataId", ContentKitDepTableDataId(dataIds));
    t.Key("FileCount", u32(files.size()));
    t.Key("Seed", seed);
    // A test account only: the peer checks logins against it, and it opens nothing real.
    t.Section("Account");
    t.Key("Email", "tester@qz.test");
    t.Key("Password", "loopback-only");
    t.Key("CharacterCount", u32(std::size(KIT_CHARACTERS)));
    u32 index = 0;
    for (const KitCharacter& c : KIT_CHARACTERS) {
        MsCliSummary s{};
        s.wordA = CharCliAppearancePack(CHAR_SUMMARY_APP_PROFESSION, c.profession) |
                  CharCliAppearancePack(CHAR_SUMMARY_APP_SEX, c.sex);
        s.valueB = c.campaign;
        s.valueC = index;
        s.mapId = c.mapId;
        Array<u8> record;
        MsCliSummaryWrite(&s, &record);
        t.Section("Character" + std::to_string(index));
        t.Key("Name", c.name);
        t.Key("Summary", Hex(record.Data(), record.Count()));
        ++index;
    }
    // The test map: where the game role sends the player and what it serves on arrival.
    t.Section("World");
    t.Key("MapId", UI_WORLD_MAP_ID);
    t.Key("MapFileId", UI_WORLD_MAP_FILE);
    t.Key("ArrivalX", Whole(KIT_WORLD_ARRIVAL[0]));
    t.Key("ArrivalY", Whole(KIT_WORLD_ARRIVAL[1]));
    t.Key("MinX", Whole(KIT_WORLD_RECT[0]));
    t.Key("MinY", Whole(KIT_WORLD_RECT[1]));
    t.Key("MaxX", Whole(KIT_WORLD_RECT[2]));
    t.Key("MaxY", Whole(KIT_WORLD_RECT[3]));
    t.Key("FacingX", Whole(KIT_WORLD_FACING[0]));
    t.Key("FacingY", Whole(KIT_WORLD_FACING[1]));
    t.Key("NpcModel", UI_WORLD_NPC_MODEL);
    t.Key("NpcX", Whole(KIT_WORLD_NPC[0]));
    t.Key("NpcY", Whole(KIT_WORLD_NPC[1]));
    std::string list;
    for (const KitWorldFile& f : KitWorldFiles()) list += (list.empty() ? "" : ",") + std::to_string(f.id);
    t.Key("Files", list);
    t.Section("Scenario");
    t.Key("AuthDelayMs", 0u);
    t.Key("FileServing", "all");
    return t.Bytes();
}
