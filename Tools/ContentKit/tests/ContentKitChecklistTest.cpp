// The checklist: every id the screens name in their file-id header exists in the served set with
// content of its kind, and every text id the shell's code names decodes in languages 0 and 2.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "Base/rtl/Riff.h"

#include "Engine/AgentView/CpsData.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Sound/SndMp3.h"
#include "Text/ConstText.h"
#include "Tools/ContentKit/KitFonts.h"
#include "Tools/ContentKit/KitArt.h"
#include "Tools/ContentKit/KitModels.h"
#include "Tools/ContentKit/KitSounds.h"
#include "Tools/ContentKit/KitTexts.h"
#include "Tools/ContentKit/KitWorld.h"
#include "Tools/ContentKit/tests/ContentKitTestSupport.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {

std::string CklText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The numbers of the header's values (comments, array sizes and hot spots left out, and the blocks
// of values that are not files).
std::set<u32> CklHeaderIds() {
    std::set<u32> ids;
    std::istringstream lines(CklText(std::string(QZ_SOURCE_DIR) + "/Ui/UiFileIds.h"));
    std::string line;
    bool files = true;
    const std::regex sizes(R"(\[[0-9]*\])"), spots(R"(\{[0-9]+, *[0-9]+\})"), number(R"(\b[0-9]+\b)");
    while (std::getline(lines, line)) {
        if (line.rfind("// ----", 0) == 0) files = line.find("(not files)") == std::string::npos;
        if (!files) continue;
        line = line.substr(0, line.find("//"));
        line = std::regex_replace(std::regex_replace(line, sizes, ""), spots, "");
        for (std::sregex_iterator it(line.begin(), line.end(), number), end; it != end; ++it) {
            const u32 v = u32(std::stoul(it->str()));
            if (v >= 10) ids.insert(v);
        }
    }
    return ids;
}

TEST(ContentKitChecklist, EveryIdOfTheScreensHeaderIsServedWithContentOfItsKind) {
    const std::set<u32> ids = CklHeaderIds();
    ASSERT_GT(ids.size(), 50u);
    CkArchiveScope served(CkOutput() + "/" + KIT_ARCHIVE_NAME);
    ASSERT_NE(served.archive, nullptr);
    std::set<u32> art, sounds, models;
    for (const KitArtSpec& s : KitArtList()) art.insert(s.id);
    for (const KitSoundSpec& s : KitSoundList()) sounds.insert(s.id);
    std::map<u32, KitWorldKind> world;
    for (const KitWorldFile& f : KitWorldFiles()) world[f.id] = f.kind;
    for (const auto& [id, kind] : world)
        if (kind == KitWorldKind::PICTURE) art.insert(id);
    for (u32 id : KitStageModels()) models.insert(id);
    std::set<u32> fonts;
    for (const KitFontFile& f : KitFontFiles()) fonts.insert(f.id);
    Mp3Initialize();
    for (u32 id : ids) {
        SCOPED_TRACE(id);
        const std::vector<u8> bytes = served.Read(id);
        ASSERT_FALSE(bytes.empty());
        if (art.count(id)) {
            u32 format = 0, levels = 0;
            ImgSize size{};
            EXPECT_EQ(1u, GrImageLoadFromMemory(u32(bytes.size()), bytes.data(), nullptr, nullptr, &format, &size, &levels));
            EXPECT_GT(size.width, 0u);
        } else if (id == UI_FORM_FILE || fonts.count(id)) {
            continue;  // the forms' and the fonts' own tests read them
        } else if (world.count(id) && world[id] == KitWorldKind::GROUND) {
            EXPECT_EQ(0, std::memcmp(bytes.data(), "ATTX", 4));
        } else if (world.count(id) && world[id] == KitWorldKind::MAP) {
            EXPECT_EQ(3u, RiffGetType(u32(bytes.size()), bytes.data()));
        } else if (world.count(id) && world[id] == KitWorldKind::MODEL) {
            HRiff riff = RiffOpen(0, u32(bytes.size()), bytes.data());
            ASSERT_NE(riff, nullptr);
            u32 size = 0;
            // Served in the stored form, which the client expands on first use.
            const void* anim = RiffReadChunk(riff, MDL_CHUNK_STORED_ANIM, &size);
            EXPECT_NE(anim, nullptr);
            if (anim) RiffReleaseChunk(riff, MDL_CHUNK_STORED_ANIM);
            HandleClose(riff);
        } else if (sounds.count(id)) {
            auto decoder = std::make_unique<Mp3Decoder>();
            EXPECT_EQ(1, Mp3Open(decoder.get(), bytes.data(), u32(bytes.size()), nullptr));
        } else if (models.count(id)) {
            HRiff riff = RiffOpen(0, u32(bytes.size()), bytes.data());
            EXPECT_NE(riff, nullptr);
            if (riff) HandleClose(riff);
        } else if (id == UI_FILE_COMPOSITE_DATA) {
            EXPECT_TRUE(CompositeDataParse(bytes.data(), u32(bytes.size())));
            CompositeDataClear();
        } else {
            // Profile text: the byte-order mark.
            ASSERT_GE(bytes.size(), 2u);
            EXPECT_EQ(0xFF, bytes[0]);
            EXPECT_EQ(0xFE, bytes[1]);
        }
    }
    EXPECT_TRUE(ids.count(UI_FORM_FILE));
}

// Pictures cut into cells: the served texture, read back, holds as many cells as the screens draw
// from it (cells fill each row of the texture from the left, rows from the top).
TEST(ContentKitChecklist, EveryCellPictureHoldsItsCells) {
    struct Cells {
        u32 id;
        u32 cell[2];
        u32 count;
    };
    std::vector<Cells> cells = {
        {UI_ART_RECONNECT_ICONS, {64, 64}, 4}, {UI_ART_WINDOW_BUTTONS, {21, 21}, 6},
        {UI_ART_TOGGLE, {32, 16}, 3},          {UI_ART_LOGIN_RATING, {85, 128}, 3},
        {UI_ART_ACCOUNT_STATUS, {32, 32}, 4},  {UI_ART_CR_STEP_MARKS, {32, 32}, 4},
        {UI_ART_CR_DOWNLOAD_ICONS, {32, 32}, 8},
        {UI_ART_TARGET_CLEAR, {16, 16}, 3},
        {UI_ART_DN_STAT_ICONS.file, {UI_ART_DN_STAT_ICONS.cell[0], UI_ART_DN_STAT_ICONS.cell[1]}, 3},
        {UI_ART_TEMPLATE_MENU_BACKGROUNDS.file, {24, 24}, 2},
        {UI_ART_TEMPLATE_MENU_ICONS.file, {24, 24}, 10},
        {UI_ART_TEMPLATE_MENU_HOVER.file, {32, 32}, 1},
        {UI_ART_COLOR_SWATCH.file, {32, 32}, 4},
        {UI_ART_SALVAGE_PLACEHOLDER.file, {64, 64}, 11},
    };
    // The selection art's cells up to the one a selected choice draws.
    for (const UiSkinListArt& a : UI_ART_SALVAGE_SELECTION) cells.push_back({a.file, {a.cell[0], a.cell[1]}, 14});
    for (const UiSkinListArt& a : UI_ART_CONTROL_SKIN_LISTS) cells.push_back({a.file, {a.cell[0], a.cell[1]}, 1});
    CkArchiveScope served(CkOutput() + "/" + KIT_ARCHIVE_NAME);
    ASSERT_NE(served.archive, nullptr);
    for (const Cells& c : cells) {
        SCOPED_TRACE(c.id);
        const std::vector<u8> bytes = served.Read(c.id);
        ASSERT_FALSE(bytes.empty());
        u32 format = 0, levels = 0;
        ImgSize size{};
        ASSERT_EQ(1u, GrImageLoadFromMemory(u32(bytes.size()), bytes.data(), nullptr, nullptr, &format, &size, &levels));
        const u32 perRow = size.width / c.cell[0], rows = size.height / c.cell[1];
        EXPECT_GE(perRow * rows, c.count) << size.width << " x " << size.height;
    }
}

// The loading frame samples its art half a texel inside a 1024 x 512 texture, and stretches the strip
// from its 8 x 32 picture.
TEST(ContentKitChecklist, TheLoadingScreensPicturesHaveTheSizesItSamples) {
    std::vector<std::pair<u32, ImgSize>> sizes;
    for (u32 id : UI_ART_LOADING_ARTS) sizes.push_back({id, {1024, 512}});
    sizes.push_back({UI_ART_LOADING_STRIP, {8, 32}});
    sizes.push_back({UI_ART_DN_STAT_DOWNLOAD, {16, 16}});
    CkArchiveScope served(CkOutput() + "/" + KIT_ARCHIVE_NAME);
    ASSERT_NE(served.archive, nullptr);
    for (const auto& [id, want] : sizes) {
        SCOPED_TRACE(id);
        const std::vector<u8> bytes = served.Read(id);
        ASSERT_FALSE(bytes.empty());
        u32 format = 0, levels = 0;
        ImgSize size{};
        ASSERT_EQ(1u, GrImageLoadFromMemory(u32(bytes.size()), bytes.data(), nullptr, nullptr, &format, &size, &levels));
        EXPECT_EQ(size.width, want.width);
        EXPECT_EQ(size.height, want.height);
    }
}

TEST(ContentKitChecklist, EveryTextIdTheShellNamesHasATextInBothLanguages) {
    const std::regex constant(R"(constexpr u32 [A-Z0-9_]*TEXT[A-Z0-9_]* = ([0-9]+);)");
    std::set<u32> ids;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(QZ_SOURCE_DIR) + "/Ui")) {
        const std::string path = entry.path().string();
        if (path.find("/tests/") != std::string::npos || entry.path().extension() != ".cpp") continue;
        const std::string text = CklText(path);
        for (std::sregex_iterator it(text.begin(), text.end(), constant), end; it != end; ++it) {
            const u32 v = u32(std::stoul((*it)[1].str()));
            if (v > 30 && v < CONST_TEXT_ID_COUNT) ids.insert(v);  // small values are styles and limits
        }
    }
    ASSERT_GT(ids.size(), 20u);
    for (u32 id : ids)
        for (u32 language : KIT_LANGUAGES) EXPECT_FALSE(KitTextFor(language, id).empty()) << id;
    // The login screen's words are English, not placeholders.
    for (u32 id : {171u, 172u, 173u, 174u, 23u, 24u}) EXPECT_NE(u'#', KitTextFor(0, id)[0]) << id;
    // And so are the message of the day's built-in announcements.
    for (u32 id : {99835u, 99860u, 100057u, 100086u}) EXPECT_NE(u'#', KitTextFor(0, id)[0]) << id;
}

}  // namespace
