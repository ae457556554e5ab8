// The world set read back by the client's own readers: the test map expands and loads with the map
// loader (terrain with its hill, the path plane, the props), the files the game view opens are
// served with content of their kind, and the mission table's row names them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "Base/rtl/File.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Sound/SndMp3.h"
#include "Text/ConstManifest.h"
#include "Text/ConstSkill.h"
#include "Text/ConstWorld.h"
#include "Tools/ContentKit/KitModels.h"
#include "Tools/ContentKit/KitTexts.h"
#include "Tools/ContentKit/KitWorld.h"
#include "Tools/ContentKit/tests/ContentKitTestSupport.h"
#include "Ui/UiFileIds.h"

namespace {

// FileIdToName fills the buffer, which starts all zero, and the returned string ends at the first
// zero character. The result is the form in which MapLoad and ModelFileOpen take a file.
std::u16string CkwName(u32 id) {
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(id, name);
    return name;
}

// Joins the captured lines of level 2 and up, one per row, with a character outside ASCII shown as
// '?'. An empty result means that no such line was logged, which is what the map test compares
// against.
std::string CkwLines(const LogCapture& log) {
    std::string out;
    for (const LogCapture::Line& l : log.s_lines)
        if (l.level >= 2) {
            for (char16_t c : l.text) out.push_back(c < 0x80 ? char(c) : '?');
            out.push_back('\n');
        }
    return out;
}

// The sequence ids of a served model as the client opens it (expanded into the default archive,
// which must be writable), empty when it does not parse.
std::set<u32> CkwSequences(u32 id) {
    // The set folds repeated ids into one. ModelFileOpen finds the file by name, so a
    // CkArchiveScope has to be alive around the call, and the tests that use this end with
    // ModelRecordReleaseAll.
    std::set<u32> ids;
    CModelAnim* anim = nullptr;
    ModelFileOpen(CkwName(id).c_str(), nullptr, &anim, nullptr);
    if (anim)
        for (const ModelSequence& s : anim->sequences) ids.insert(s.id);
    return ids;
}

using ContentKitWorldMap = GrSceneFixture;

// Expands the stored map by hand first, so that a failure of that step shows up by itself, then
// loads the same file by name and checks the terrain, props and path of the result.
TEST_F(ContentKitWorldMap, TheTestMapExpandsAndLoadsWithTheClientsLoader) {
    CkArchiveScope served(CkOutput() + "/" + KIT_ARCHIVE_NAME, true);
    ASSERT_NE(served.archive, nullptr);
    const std::vector<u8> stored = served.Read(UI_WORLD_MAP_FILE);
    ASSERT_FALSE(stored.empty());
    // The download front end expands chunk files of type 3 as client maps.
    EXPECT_EQ(3u, RiffGetType(u32(stored.size()), stored.data()));
    // Capture starts before the expansion, so a complaint of either step is seen even when the
    // call itself reports success.
    LogCapture log;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    Array<u8> expanded;
    ASSERT_EQ(1u, MapRebloat(UI_WORLD_MAP_FILE, MAP_KIND_CLIENT, u32(stored.size()), stored.data(), &expanded, &progress))
        << CkwLines(log);
    ASSERT_EQ(1u, MapLoad(CkwName(UI_WORLD_MAP_FILE).c_str(), 0, nullptr, nullptr));
    EXPECT_EQ("", CkwLines(log));
    const MapRecord* record = MapGetCurrent();
    ASSERT_NE(record, nullptr);
    float rect[4];
    MapGetRect(rect);
    // Compared as vectors because comparing the arrays themselves would compare addresses; a
    // mismatch also prints all four edges.
    EXPECT_EQ(std::vector<float>(rect, rect + 4), std::vector<float>(KIT_WORLD_RECT, KIT_WORLD_RECT + 4));
    // The hill stands above the arrival (z points down), the arrival's ground is flat.
    const float arrival = MapGetTerrainAltitude({KIT_WORLD_ARRIVAL[0], KIT_WORLD_ARRIVAL[1], 0, 0}, 1.0f);
    // The higher point has the smaller number: with the arrival at 0, the top of the hill has to
    // lie below -150.
    const float top = MapGetTerrainAltitude({KIT_WORLD_HILL[0], KIT_WORLD_HILL[1], 0, 0}, 1.0f);
    EXPECT_EQ(0.0f, arrival);
    EXPECT_LT(top, arrival - 150.0f);
    // Three props, one path plane, and the walk ahead of the arrival on it.
    ASSERT_NE(record->props, nullptr);
    EXPECT_EQ(3u, PropsGetCount(static_cast<const Props*>(record->props)));
    ASSERT_NE(record->path, nullptr);
    EXPECT_EQ(1u, static_cast<const PathComponent*>(record->path)->mapFlags.Count());
    // Each point is the arrival plus the distance times the facing, so 0 is the arrival itself and
    // 600 the farthest step tested.
    for (float ahead : {0.0f, 150.0f, 600.0f}) {
        const PathPosition p{KIT_WORLD_ARRIVAL[0] + ahead * KIT_WORLD_FACING[0],
                             KIT_WORLD_ARRIVAL[1] + ahead * KIT_WORLD_FACING[1], 0, nullptr};
        EXPECT_TRUE(MapIsPointPathable(&p)) << ahead;
    }
    EXPECT_EQ("", CkwLines(log));
    // Lets go of the current map while the archive is still open; the scope closes it when the
    // test returns.
    MapSetCurrent(nullptr);
}

TEST(ContentKitWorld, EveryWorldFileIsServedWithContentOfItsKind) {
    CkArchiveScope served(CkOutput() + "/" + KIT_ARCHIVE_NAME, true);
    ASSERT_NE(served.archive, nullptr);
    Mp3Initialize();
    for (const KitWorldFile& f : KitWorldFiles()) {
        SCOPED_TRACE(f.id);
        const std::vector<u8> bytes = served.Read(f.id);
        ASSERT_FALSE(bytes.empty());
        switch (f.kind) {
        case KitWorldKind::MAP:
            EXPECT_EQ(3u, RiffGetType(u32(bytes.size()), bytes.data()));
            break;
        case KitWorldKind::MODEL:
            // This opens the model through the default archive rather than from bytes, which is
            // why the scope is writable.
            EXPECT_FALSE(CkwSequences(f.id).empty());
            break;
        case KitWorldKind::PICTURE: {
            u32 format = 0, levels = 0;
            ImgSize size{};
            ASSERT_EQ(1u, GrImageLoadFromMemory(u32(bytes.size()), bytes.data(), nullptr, nullptr, &format, &size, &levels));
            if (f.id == UI_WORLD_MINIMAP) {
                // The map window's local layer draws it as it is: DXT1, no conversion.
                EXPECT_EQ(u32(IMG_FMT_DXT1), format);
                EXPECT_EQ(128u, size.width);
                EXPECT_EQ(128u, size.height);
            } else {
                // For the other pictures the format is left open, and only a width of zero fails.
                EXPECT_GT(size.width, 0u);
            }
            break;
        }
        case KitWorldKind::GROUND:
            // The size check comes first and ends the test on failure, so the comparison stays
            // inside the buffer.
            ASSERT_GE(bytes.size(), 4u);
            EXPECT_EQ(0, std::memcmp(bytes.data(), "ATTX", 4));
            break;
        case KitWorldKind::SOUND: {
            auto decoder = std::make_unique<Mp3Decoder>();
            EXPECT_EQ(1, Mp3Open(decoder.get(), bytes.data(), u32(bytes.size()), nullptr));
            break;
        }
        }
    }
    // Runs ahead of the scope's destructor, so the model records go while the archive is still
    // open.
    ModelRecordReleaseAll();
}

TEST(ContentKitWorld, FiguresAndTheNpcCarryTheStandingAndMovingSequences) {
    CkArchiveScope served(CkOutput() + "/" + KIT_ARCHIVE_NAME, true);
    ASSERT_NE(served.archive, nullptr);
    const std::vector<u32> wanted = KitWorldCharacterSequences();
    // Without a lower bound an empty list would let the loop below pass with nothing checked.
    ASSERT_GE(wanted.size(), 8u);
    // One NPC and two figures per profession, so 1 + 2 * KIT_PROFESSIONS models are opened.
    std::vector<u32> models = {UI_WORLD_NPC_MODEL};
    for (u32 profession = 0; profession < KIT_PROFESSIONS; ++profession)
        for (u32 sex = 0; sex < 2; ++sex) models.push_back(KitFigureFile(profession, sex));
    for (u32 id : models) {
        SCOPED_TRACE(id);
        const std::set<u32> has = CkwSequences(id);
        for (u32 s : wanted) EXPECT_TRUE(has.count(s)) << std::hex << s;
    }
    ModelRecordReleaseAll();
}

TEST(ContentKitWorld, TheTestMapsRowIsATownOfWorldZeroNamingTheKitsFiles) {
    const ConstMission* row = ConstMissionFind(UI_WORLD_MAP_ID);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->mapType == 2 || row->mapType == 14 || row->mapType == 18);
    EXPECT_NE(0u, MsCliTownFlag(UI_WORLD_MAP_ID));
    EXPECT_EQ(0u, row->worldId);
    u32 count = 0;
    const u32* list = ConstMissionGetWorldMaps(0, &count);
    // The search gives back the end of the list when the map is missing, so differing from the end
    // means that world 0 lists it.
    EXPECT_NE(list + count, std::find(list, list + count, UI_WORLD_MAP_ID));
    EXPECT_EQ(UI_WORLD_MAP_FILE, row->mapFileId);
    EXPECT_EQ(UI_WORLD_MINIMAP, row->minimapFileId);
    EXPECT_EQ(UI_WORLD_MAP_NAME_TEXT, row->nameTextId);
    EXPECT_NE(nullptr, KitEnglish(row->nameTextId));
    // Rects and icon in world-map units, inside world 0.
    const ConstWorld* world = ConstWorldGet(0);
    ASSERT_NE(world, nullptr);
    // Both rectangles are held as left, top, right, bottom. The values are unsigned, so only the
    // right and bottom edges need a bound, and the icon must lie strictly inside each of the two.
    for (const u32* r : {row->worldRect, row->worldRect2}) {
        EXPECT_LT(r[0], r[2]);
        EXPECT_LT(r[1], r[3]);
        EXPECT_LE(r[2], world->boundsRight);
        EXPECT_LE(r[3], world->boundsBottom);
        EXPECT_TRUE(row->worldX > r[0] && row->worldX < r[2] && row->worldY > r[1] && row->worldY < r[3]);
    }
}

TEST(ContentKitWorld, TheWorldFilesAreInTheStartDownloadAndInThePeersList) {
    u32 count = 0;
    const u32* ids = ConstManifestGetList(0, &count);
    const std::string config = [] {
        const std::vector<u8> bytes = ContentKitPeerConfig(CkFiles(), KIT_DEFAULT_SEED);
        std::string text;
        // Starts behind the first two bytes and keeps the first byte of each pair, which turns
        // two-byte characters of the ASCII range into plain text: the bytes 4D 00 70 00 give "Mp".
        // An odd last byte is left out.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) text.push_back(char(bytes[i]));
        return text;
    }();
    std::string files;
    for (const KitWorldFile& f : KitWorldFiles()) {
        // The search needs the manifest list in ascending order; out of order it could miss an id
        // that is there.
        EXPECT_TRUE(std::binary_search(ids, ids + count, f.id)) << f.id;
        // Builds the expected value in list order, with a comma before each id but the first: 7
        // and 9 become "7,9". The peer's list has to keep the same order.
        files += (files.empty() ? "" : ",") + std::to_string(f.id);
    }
    // The line ends on both sides tie the match to a whole line, so a longer list or a key that
    // merely ends in the same letters does not count.
    EXPECT_NE(std::string::npos, config.find("\r\nFiles=" + files + "\r\n")) << config;
    EXPECT_NE(std::string::npos, config.find("\r\nMapId=" + std::to_string(UI_WORLD_MAP_ID) + "\r\n"));
    EXPECT_NE(std::string::npos, config.find("\r\nMapFileId=" + std::to_string(UI_WORLD_MAP_FILE) + "\r\n"));
}

}  // namespace
