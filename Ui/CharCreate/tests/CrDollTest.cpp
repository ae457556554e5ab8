// The preview character's dressing: items shown when their files have data, downloads asked for
// once, the waiting slots retried each drawn frame, and the readiness table.
#include <gtest/gtest.h>

#include "Client/Item/ItemCliApi.h"
#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Engine/Frame/FrInternal.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/CharCreate/tests/CrTestSupport.h"
#include "Ui/UiPregame.h"

namespace {

// Checks how the preview doll turns equipped items into scene messages while their model files
// arrive. The doll asks its file questions through kCrdServices, which answers from the maps
// below, and its results reach a scene frame that notes them as text. A test fills the tables with
// Equip, builds the doll with Make, changes g_crdFiles as a download would, and calls Drawn to
// cause a retry. The maps are globals shared by the tests, so SetUp empties them. The closing
// tests drive the download indicator by itself.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Presence and size are kept apart because they take different paths: an absent file cannot be
// opened, while a present file of size 0 is opened and its handle kept until data arrives.
struct CrdFile {
    bool present;
    u32 size;
};
std::map<u32, CrdFile> g_crdFiles;
// Calls counted per file id. Reading with [] adds a zero entry, so a check that an id was never
// touched uses count() and has to come before a [] read of that id.
std::map<u32, u32> g_crdRequests, g_crdOpens, g_crdCloses;
std::map<u32, ItemCliItemInfo> g_crdItems;
std::map<u32, std::vector<u32>> g_crdParts;
bool g_crdAwaiting = false;
std::vector<std::string> g_crdBudget, g_crdScene;

// Builds the handle from the id alone, so the size and close services can recover it: 701 (0x2BD)
// becomes 0x2BD0 and shifts back to 701. It must not be dereferenced. Id 0 would give null, the
// same answer as an absent file.
HandleRecord* CrdHandle(u32 id) {
    return reinterpret_cast<HandleRecord*>(static_cast<uptr>(id) << 4);
}
u32 CrdId(HandleRecord* h) {
    return static_cast<u32>(reinterpret_cast<uptr>(h) >> 4);
}

const CrFileServices kCrdServices = {
    [](u32 id) { ++g_crdRequests[id]; },
    [](u32 id) -> HandleRecord* {
        if (!g_crdFiles.count(id) || !g_crdFiles[id].present) return nullptr;
        ++g_crdOpens[id];
        return CrdHandle(id);
    },
    [](HandleRecord* h) { return g_crdFiles[CrdId(h)].size; },
    [](HandleRecord* h) { ++g_crdCloses[CrdId(h)]; },
    [](u32 item) -> const ItemCliItemInfo* { return g_crdItems.count(item) ? &g_crdItems[item] : nullptr; },
    [](u32 fileId, u32** files, u32* count) {
        // A file without a part list gets an empty one here, hence a count of 0. The pointer leads
        // into the map's own vector and holds until that list is changed or cleared.
        std::vector<u32>& parts = g_crdParts[fileId];
        *files = parts.data();
        *count = static_cast<u32>(parts.size());
    },
    [] { return g_crdAwaiting; },
    [](bool on) { g_crdBudget.push_back(on ? "on" : "off"); },
};

// Notes the messages under test as short strings in arrival order, then passes them to the default
// handler. For a slot item the value points at two words, item then equipment slot, so {502, 2}
// becomes "69 502 2"; item 0 shows the slot as empty.
u32 CrdSceneProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == UI_PREGAME_SET_APPEARANCE) g_crdScene.push_back("68");
    if (msg->code == UI_PREGAME_SET_SLOT_ITEM) {
        const u32* pair = reinterpret_cast<const u32*>(value);
        g_crdScene.push_back("69 " + std::to_string(pair[0]) + " " + std::to_string(pair[1]));
    }
    if (msg->code == UI_PREGAME_SHOW_CREATION) g_crdScene.push_back("70 " + std::to_string(value));
    return FrameDefaultProc(msg, value, out);
}

// The fixture does not build the doll itself: the doll is dressed during its creation, so a test
// has to fill the tables before it calls Make.
class CrDollTest : public CrFixture {
protected:
    void SetUp() override {
        CrFixture::SetUp();
        CrFileTableFree();
        g_crdFiles.clear();
        g_crdRequests.clear();
        g_crdOpens.clear();
        g_crdCloses.clear();
        g_crdItems.clear();
        g_crdParts.clear();
        g_crdAwaiting = false;
        g_crdBudget.clear();
        g_crdScene.clear();
        CrSetFileServicesForTest(&kCrdServices);
        scene = FrameCreate(parent, 0, 9, CrdSceneProc, 0, nullptr);
        Init(&c, scene);
        c.profession = 1;
        c.step = CR_STEP_BODY;
    }
    void TearDown() override {
        // A test may have destroyed the doll already. Doll and table have to go while kCrdServices
        // is still installed, because their closing calls carry handles made by CrdHandle.
        if (doll && FrameIsValid(doll)) FrameDestroy(doll);
        CrFileTableFree();
        CrSetFileServicesForTest(nullptr);
        CrFixture::TearDown();
    }
    // Item `item` in equipment slot `equip` with model file `file`.
    static void Equip(u32 item, u32 equip, u32 file, u32 flags = 0) {
        g_crItemSlots[item] = equip;
        g_crEquipped[equip] = item;
        ItemCliItemInfo info{};
        info.m_fileId = file;
        info.m_itemFlags = flags;
        g_crdItems[item] = info;
    }
    void Make() {
        doll = FrameCreate(parent, 0, 4, CrAppearanceDollProc, reinterpret_cast<uptr>(&c), nullptr);
    }
    // Announces one drawn frame of 16 ms. Waiting slots are retried on this message, so a change
    // to g_crdFiles has no effect on them before it.
    static void Drawn() {
        const float dt = 0.016f;
        FrameBroadcastDeliver(FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt), 0);
    }
    // Hands over the messages gathered since the last call and empties the list, so several checks
    // on one batch need a saved copy.
    static std::vector<std::string> Scene() {
        std::vector<std::string> out = g_crdScene;
        g_crdScene.clear();
        return out;
    }
    static bool Has(const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    }
    CrContext c{};
    u32 scene = 0, doll = 0;
};

TEST_F(CrDollTest, EditBudgetIsOffWhileTheDollLives) {
    Make();
    EXPECT_EQ(g_crdBudget, (std::vector<std::string>{"off"}));
    FrameDestroy(doll);
    EXPECT_EQ(g_crdBudget, (std::vector<std::string>{"off", "on"}));
}

TEST_F(CrDollTest, ItemWithDataShowsAtOnceAndAMissingOneWaits) {
    g_crdFiles[700] = {true, 10};
    Equip(502, 2, 700);  // torso: creation slot 1
    Equip(503, 3, 701);  // legs: missing
    Make();
    std::vector<std::string> seen = Scene();
    EXPECT_EQ(seen.front(), "68");
    EXPECT_TRUE(Has(seen, "69 502 2"));
    // Until its file has data, the slot is sent as item 0.
    EXPECT_TRUE(Has(seen, "69 0 3"));
    EXPECT_FALSE(Has(seen, "69 503 3"));
    // One bit per equipment slot: the legs are slot 3, so the mask is 8.
    EXPECT_EQ(CrDollWaiting(doll), 1u << 3);
    EXPECT_EQ(g_crdRequests[701], 1u);
    // Retries find nothing new and ask no second time.
    Drawn();
    Drawn();
    EXPECT_EQ(g_crdRequests[701], 1u);
    EXPECT_FALSE(Has(Scene(), "69 503 3"));
    // Present with size 0: opened once, kept open, still waiting.
    g_crdFiles[701] = {true, 0};
    // The first of these frames opens the file and finds no data; the second reuses the kept
    // handle, so the open count stays at 1.
    Drawn();
    Drawn();
    EXPECT_EQ(g_crdOpens[701], 1u);
    EXPECT_EQ(g_crdCloses[701], 0u);
    EXPECT_EQ(CrDollWaiting(doll), 1u << 3);
    // Data arrives: the next drawn frame shows the item.
    g_crdFiles[701].size = 40;
    Drawn();
    EXPECT_TRUE(Has(Scene(), "69 503 3"));
    EXPECT_EQ(CrDollWaiting(doll), 0u);
    EXPECT_EQ(g_crdCloses[701], 1u);
    // Ready stays ready, the table outliving the doll.
    FrameDestroy(doll);
    EXPECT_TRUE(CrFileReady(701, true));
    EXPECT_EQ(g_crdOpens[701], 1u);
}

TEST_F(CrDollTest, CompositeItemsWaitForEveryPartInOrder) {
    // Parts of file 900: 901 has data, 0 is skipped, 902 and 903 are missing at first. File 900
    // itself has no entry in g_crdFiles; the composite flag makes its parts count instead.
    g_crdParts[900] = {901, 0, 902, 903};
    g_crdFiles[901] = {true, 5};
    Equip(503, 3, 900, ITEM_FLAG_COMPOSITE);
    Make();
    EXPECT_EQ(CrDollWaiting(doll), 1u << 3);
    EXPECT_EQ(g_crdRequests[902], 1u);
    EXPECT_EQ(g_crdRequests.count(903), 0u);  // the checks stop at the first missing file
    EXPECT_EQ(g_crdRequests.count(0), 0u);    // id 0 is never asked for
    g_crdFiles[902] = {true, 5};
    // With 902 in place the retry gets one file further and asks for 903.
    Drawn();
    EXPECT_EQ(g_crdRequests[903], 1u);
    EXPECT_EQ(CrDollWaiting(doll), 1u << 3);
    g_crdFiles[903] = {true, 5};
    Scene();
    Drawn();
    EXPECT_TRUE(Has(Scene(), "69 503 3"));
}

TEST_F(CrDollTest, StepsDecideWeaponsAndHead) {
    // The files, such as 1604 for item 604, have data from the start, so the step and the
    // show-head flag alone decide what is held back.
    for (auto [item, equip] : {std::pair{600u, 0u}, std::pair{601u, 1u}, std::pair{604u, 4u}, std::pair{605u, 5u}}) {
        g_crdFiles[item + 1000] = {true, 1};
        Equip(item, equip, item + 1000);
    }
    c.step = CR_STEP_NAME;
    Make();
    std::vector<std::string> seen = Scene();
    for (const char* s : {"69 0 0", "69 0 1", "69 0 4", "69 605 5"}) EXPECT_TRUE(Has(seen, s)) << s;
    c.step = CR_STEP_BODY;
    // Writing c.step tells nobody; the broadcast is what makes the doll dress again.
    FrameBroadcast(CR_MSG_STEP_CHANGED, 0, 0);
    seen = Scene();
    for (const char* s : {"69 600 0", "69 601 1", "69 0 4", "69 605 5"}) EXPECT_TRUE(Has(seen, s)) << s;
    CrSetFlags(&c, CR_FLAG_SHOW_HEAD);
    EXPECT_TRUE(Has(Scene(), "69 604 4"));
}

TEST_F(CrDollTest, UnknownItemIsLoggedAndShownAsNone) {
    // Filled by hand, because Equip would also add the item to g_crdItems and the lookup has to
    // return null.
    g_crItemSlots[777] = 2;
    g_crEquipped[2] = 777;  // the item table does not know it
    Make();
    EXPECT_TRUE(Has(Scene(), "69 0 2"));
    EXPECT_EQ(g_crdRequests.size(), 0u);
}

TEST_F(CrDollTest, SexChangeClearsEverySlotAndAFieldChangeSendsOnlyTheWord) {
    Make();
    Scene();
    // The first dressing counts as a change: the doll starts with no group or sex sent.
    CrSetAppearanceField(&c, CR_FIELD_HEIGHT, (CrGetAppearanceField(&c, CR_FIELD_HEIGHT) + 1) & 0xF);
    EXPECT_EQ(Scene().size(), 9u + 1u + 7u);  // nine clears, the word, seven slots
    // Adding 1 under the mask keeps the height within 0 to 15 and always changes it: 15 becomes 0.
    // Group and sex are known by now, so the word alone is sent.
    CrSetAppearanceField(&c, CR_FIELD_HEIGHT, (CrGetAppearanceField(&c, CR_FIELD_HEIGHT) + 1) & 0xF);
    EXPECT_EQ(Scene(), (std::vector<std::string>{"68"}));
    CrSetSex(&c, c.sex ^ 1);
    const std::vector<std::string> seen = Scene();
    ASSERT_GE(seen.size(), 10u);
    for (u32 e = 0; e < 9; ++e) EXPECT_EQ(seen[e], "69 0 " + std::to_string(e));
    EXPECT_EQ(seen[9], "68");
}

TEST_F(CrDollTest, AwaitingTheAccountNothingIsReadyAndNothingRetries) {
    g_crdFiles[700] = {true, 10};
    Equip(502, 2, 700);
    g_crdAwaiting = true;
    Make();
    EXPECT_EQ(CrDollWaiting(doll), 1u << 2);
    Drawn();
    EXPECT_EQ(g_crdOpens[700], 0u);
    g_crdAwaiting = false;
    Drawn();
    EXPECT_TRUE(Has(Scene(), "69 502 2"));
}

TEST_F(CrDollTest, ReadinessTableGrowsAndFreesItsHandles) {
    // Size 0 keeps the files unready and their handles open, which leaves 1000 handles to release.
    for (u32 id = 1; id <= 1000; ++id) g_crdFiles[id] = {true, 0};
    for (u32 id = 1; id <= 1000; ++id) EXPECT_FALSE(CrFileReady(id, true));
    EXPECT_EQ(CrFileTableCount(), 1000u);
    EXPECT_GT(CrFileTableBuckets(), 8u);
    EXPECT_LE(CrFileTableBuckets(), 1024u);
    CrFileTableFree();
    EXPECT_EQ(CrFileTableCount(), 0u);
    EXPECT_EQ(g_crdCloses.size(), 1000u);
}

TEST_F(CrDollTest, ArchiveEntriesDecideReadiness) {
    // The file layer's own answers from an archive of the test's: absent, present empty, with data.
    OsTestFolder dir("crdollarc");
    AvTestArchive archive;
    ASSERT_TRUE(archive.Open(dir.path));
    const u8 model[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(archive.Write(40001, model, 0));
    ASSERT_TRUE(archive.Write(40002, model, sizeof model));
    CrFileServices services = CrLandedFileServices();
    services.request = [](u32 id) { ++g_crdRequests[id]; };
    CrSetFileServicesForTest(&services);
    EXPECT_FALSE(CrFileReady(40003, true));
    EXPECT_FALSE(CrFileReady(40003, true));
    EXPECT_EQ(g_crdRequests[40003], 1u);
    EXPECT_FALSE(CrFileReady(40001, true));
    EXPECT_FALSE(CrFileReady(40001, true));
    EXPECT_TRUE(CrFileReady(40002, true));
    EXPECT_TRUE(CrFileReady(40002, false));
    // A request goes out at the first check of an id, even when the file is present, and later
    // checks do not repeat it.
    EXPECT_EQ(g_crdRequests[40001], 1u);
    EXPECT_EQ(g_crdRequests[40002], 1u);
    // Id 0 is no file: ready, never asked for or opened.
    EXPECT_TRUE(CrFileReady(0, true));
    EXPECT_EQ(g_crdRequests.count(0), 0u);
    CrFileTableFree();  // closes the empty entry's kept handle
    // Drops the pointer to the local services before they go out of scope. The table was freed
    // first, so its handle went back to the services that opened it.
    CrSetFileServicesForTest(&kCrdServices);
    archive.Close();
}

TEST_F(CrDollTest, ReleasingTheDollClassFreesTheTable) {
    // Three kinds of entry: 801 is empty and keeps its handle, 802 is ready and already closed,
    // 803 is missing and has none.
    g_crdFiles[801] = {true, 0};
    g_crdFiles[802] = {true, 9};
    EXPECT_FALSE(CrFileReady(801, true));
    EXPECT_TRUE(CrFileReady(802, true));
    EXPECT_FALSE(CrFileReady(803, true));
    EXPECT_EQ(CrFileTableCount(), 3u);
    // The frame system tells each class once its last frame is gone (code 6).
    FrameCallProc(CrAppearanceDollProc, FRAME_MSG_PROC_UNREGISTERED, 0);
    EXPECT_EQ(CrFileTableCount(), 0u);
    EXPECT_EQ(g_crdCloses[801], 1u);  // the handle kept open for the next check
    EXPECT_EQ(g_crdCloses[802], 1u);
    // A new table starts afresh and asks again.
    EXPECT_FALSE(CrFileReady(803, true));
    EXPECT_EQ(g_crdRequests[803], 2u);
}

TEST_F(CrDollTest, ArrivingItemFadesItsIconAndTheOthersSlideLeft) {
    g_crdFiles[720] = {true, 0};
    g_crdFiles[730] = {true, 0};
    Equip(502, 2, 720);  // torso
    Equip(503, 3, 730);  // legs
    Make();
    const u32 indicator = FrameGetChild(doll, 0);
    ASSERT_NE(indicator, 0u);
    Step();
    // An icon's child id is its equipment slot plus 1: torso 2 gives 3, legs 3 gives 4.
    const u32 torso = FrameGetChild(indicator, 3), legs = FrameGetChild(indicator, 4);
    ASSERT_TRUE(torso && legs);
    for (int i = 0; i < 40; ++i) Step();
    const float legsAt = Rect(legs)[0];
    EXPECT_FLOAT_EQ(legsAt - Rect(torso)[0], 28.0f);
    // The torso's model arrives: shown on the next drawn frame, its icon fades out over half a second
    // and the legs' icon slides into its place.
    g_crdFiles[720].size = 12;
    Scene();
    Drawn();
    EXPECT_TRUE(Has(Scene(), "69 502 2"));
    EXPECT_EQ(CrDollWaiting(doll), 1u << 3);
    // Fifteen rounds are 15 x 0.016 = 0.24 s of drawn time, about half the fade, so the opacity
    // must lie between its ends.
    for (int i = 0; i < 15; ++i) {
        Drawn();
        Step();
    }
    EXPECT_GT(FrameGetOpacity(torso), 0.0f);
    EXPECT_LT(FrameGetOpacity(torso), 1.0f);
    // Sixty more bring the total to 75 x 0.016 = 1.2 s, past the end of fade and slide.
    for (int i = 0; i < 60; ++i) {
        Drawn();
        Step();
    }
    EXPECT_FALSE(FrameIsValid(torso));  // gone with its fade
    EXPECT_EQ(FrameGetChild(indicator, 3), 0u);
    EXPECT_FLOAT_EQ(Rect(legs)[0], legsAt - 28.0f);
}

TEST_F(CrDollTest, ShownFlagGoesToTheScene) {
    Make();
    Scene();
    FrameShow(doll, 0);
    FrameShow(doll, 1);
    const std::vector<std::string> seen = Scene();
    EXPECT_TRUE(Has(seen, "70 0"));
    EXPECT_TRUE(Has(seen, "70 1"));
}

}  // namespace

namespace {

class CrDownloadTest : public CrFixture {};

TEST_F(CrDownloadTest, IconsLineUpAfterTheTextAndSlideWhenOneLeaves) {
    const u32 f = FrameCreate(parent, 0, 0, CrDownloadProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {400, 40};
    FrameSetRect(f, pos, size);
    Step();
    const float w = SizeOf(FrameGetChild(f, 0), 0, 0).first;
    // Slot 3 is added twice to show that a duplicate makes no second icon: slot 5 would otherwise
    // stand at w + 88 instead of w + 60.
    for (u32 slot : {0u, 1u, 2u, 3u, 5u, 3u}) FrameSendMsg(f, CR_DOWNLOAD_ADD, slot, 0);
    Step();
    ASSERT_NE(FrameGetChild(f, 3), 0u);
    EXPECT_EQ(FrameGetChild(f, 1), 0u);  // weapons have no icon
    EXPECT_EQ(FrameGetChild(f, 2), 0u);
    auto x = [&](u32 slot) { return Rect(FrameGetChild(f, slot + 1))[0]; };
    EXPECT_FLOAT_EQ(x(2), w + 4);
    EXPECT_FLOAT_EQ(x(3), w + 32);
    EXPECT_FLOAT_EQ(x(5), w + 60);
    EXPECT_EQ(Rect(FrameGetChild(f, 6))[2], 24.0f);
    FrameSendMsg(f, CR_DOWNLOAD_REMOVE, 3, 0);
    // Half a second moves the icon 14 of its 28 pixels, from w + 60 to w + 46.
    const float half = 0.5f;
    FrameBroadcastDeliver(FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&half), 0);
    Step();
    EXPECT_FLOAT_EQ(x(5), w + 46);
    // At that rate three seconds would carry it 84 pixels; it must stop at its new place, w + 32.
    const float big = 3;
    FrameBroadcastDeliver(FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&big), 0);
    Step();
    EXPECT_FLOAT_EQ(x(5), w + 32);
    EXPECT_FLOAT_EQ(x(2), w + 4);
}

TEST_F(CrDownloadTest, IconPictureLoadsOnceForTheClass) {
    const u32 before = UiSkinListCreatedForTest();
    const u32 f = FrameCreate(parent, 0, 0, CrDownloadProc, 0, nullptr);
    const u32 g = FrameCreate(parent, 0, 1, CrDownloadProc, 0, nullptr);
    EXPECT_EQ(UiSkinListCreatedForTest() - before, 1u);
    FrameSendMsg(f, CR_DOWNLOAD_ADD, 4, 0);
    const u32 icon = FrameGetChild(f, 5);
    ASSERT_NE(icon, 0u);
    EXPECT_TRUE(FrameHasHandler(icon, CtlImageListProc));
    // A second load while the class is up is the program's own mistake.
    EXPECT_DEATH(FrameCallProc(CrDownloadProc, FRAME_MSG_PROC_REGISTERED, 0), "");
    FrameDestroy(g);
    FrameDestroy(f);
}

}  // namespace
