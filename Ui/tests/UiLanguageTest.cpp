// Interface and audio languages: the rules per screen, account and installation, what a choice hands
// to the other modules, temporary languages, the start-up choice and the string files.
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Frame/FrParts.h"
#include "Net/Download/DnFront.h"
#include "Net/Session/GcApi.h"
#include "Net/Session/GcInternal.h"
#include "Os/InInstall.h"
#include "Os/OsReg.h"
#include "Os/OsUrl.h"
#include "Os/Platform/Reg/OsPlatReg.h"
#include "Os/tests/InTestHome.h"
#include "Text/ConstText.h"
#include "Text/LangApi.h"
#include "Text/TextCache.h"
#include "Ui/UiApi.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 LANG_MSG_GET_SCREEN = 0x1000016E;

// The Game frame's part: the screen it answers, and the font set announcements it heard.
u32 g_langScreen = 10;
std::vector<std::pair<i32, i32>> g_langFontSets;  // {set, temporary}
u32 LangScreenProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        FrameSubscribe(msg->frameId, LANG_MSG_GET_SCREEN);
        FrameSubscribe(msg->frameId, FRAME_MSG_FONT_SET_CHANGED);
    }
    if (msg->code == LANG_MSG_GET_SCREEN) *reinterpret_cast<u32*>(out) = g_langScreen;
    if (msg->code == FRAME_MSG_FONT_SET_CHANGED) {
        const auto* c = reinterpret_cast<const FrameFontSetChanged*>(value);
        g_langFontSets.push_back({c->set, c->flag});
    }
    return FrameDefaultProc(msg, value, out);
}

// Log lines that contain a piece of text, from construction on.
class LangLogLines {
public:
    LangLogLines() : m_reader(LogQueueCreate(false)) {}
    ~LangLogLines() { LogQueueDestroy(m_reader); }
    u32 Count(const std::u16string& needle) {
        int level;
        while (const char16_t* text = LogQueueRead(m_reader, &level)) m_lines.push_back(text);
        u32 n = 0;
        for (const std::u16string& line : m_lines) n += line.find(needle) != std::u16string::npos;
        return n;
    }

private:
    LogReader* m_reader;
    std::vector<std::u16string> m_lines;
};

// The installation's territory lives in the registry: the test program's own, in its data folder,
// where it stays (empty) for the rest of the run once a test has used it.
class LangInstalledTerritory {
public:
    LangInstalledTerritory() {
        OsPlatRegSetFolder((ExeTestDataDir() + "/registry/").c_str());
        InTestInit();
    }
    ~LangInstalledTerritory() {
        if (OsRegKey key = Open()) {
            OsRegDeleteValue(key, u"Territory");
            OsRegCloseKey(key);
        }
    }
    void Set(i32 territory) {
        OsRegKey key = Open();
        ASSERT_TRUE(key);
        OsRegWriteInt(key, u"Territory", static_cast<u32>(territory));
        OsRegCloseKey(key);
        ASSERT_EQ(InGetTerritory(), territory);
    }

private:
    static OsRegKey Open() {
        return OsRegCreateKey(OsRegHiveKey(OS_REG_CURRENT_USER), IN_TEST_PRODUCT_KEY, OS_REG_KEY_ALL_ACCESS);
    }
};

class UiLanguageTest : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        // The choices run in the test's own set, as in the UI task: the mission module's context and a
        // clock for the preferences' saves.
        PropSetValue(MS_CLI_SLOT, MsCliContextCreate());
        if (!static_cast<RecordedClock*>(PropGetValue(PROP_SLOT_TIME))->ticks)
            TimeSetRecorded(1, TIME_FILE_TIME_2001);
        UiLanguageResetForTest();
        m_system = LangGetSystemLanguage();
        LangSetSystemLanguage(3);
        g_langScreen = 10;
        g_langFontSets.clear();
        Make(LangScreenProc, 0, 0, 0, 0, 1, 1);
    }
    void TearDown() override {
        UiLanguageResetForTest();
        LangSetSystemLanguage(m_system);
        GcGetAccountState()->homeTerritory = -1;
        GcSetLanguage(0);
        MsCliContextDestroy(PropGetValue(MS_CLI_SLOT));
        PropSetValue(MS_CLI_SLOT, nullptr);
        UiPanelsFixture::TearDown();
    }
    static void SetInstance(u32 flags) { MsCliGetContext()->instanceFlags = flags; }
    static std::vector<u32> Allowed(u32 slot) {
        std::vector<u32> out;
        for (u32 language = 0; language <= UI_LANGUAGE_LAST; ++language)
            if (UiLanguageIsAllowed(language, slot, nullptr)) out.push_back(language);
        return out;
    }
    void StoreLanguages(u32 text, u32 audio, bool audioMatchesText) {
        InTask([&] {
            PrSetNumber(10, text);
            PrSetNumber(11, audio);
            PrSetFlag(19, audioMatchesText ? 1 : 0);
        });
    }
    u32 m_system = 0;
};

TEST_F(UiLanguageTest, RulesFollowScreenAccountAndInstallation) {
    struct Case {
        u32 screen;
        i32 home;
        bool debug;
        u32 slot, language;
        bool allowed;
        u32 reason;
    };
    const Case cases[] = {
        {10, -1, false, 0, 8, true, 0},  // no screen, no territory recorded: anything the text system shows
        {1, 5, false, 0, 3, true, 0},    // the login screen ignores the account
        {6, 0, false, 0, 6, false, 3},   // the store
        {6, 0, false, 0, 11, false, 3}, {6, 0, false, 0, 5, true, 0},
        {2, 6, false, 0, 0, false, 4},  // home territory 6
        {2, 6, false, 1, 0, true, 0},   {2, 6, false, 1, 7, true, 0},
        {2, 6, true, 0, 3, true, 0},                                    // debug mode overrides the account
        {2, 2, false, 1, 7, false, 1},                                  // language 7 elsewhere
        {2, 2, false, 0, 7, false, 2},                                  // never an interface language
        {2, 2, false, 1, 8, false, 2},                                  // not spoken
        {2, 2, false, 0, 3, true, 0},   {2, 2, false, 2, 0, false, 2},  // no such slot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "screen " << c.screen << " home " << c.home << " slot " << c.slot
                                        << " language " << c.language);
        g_langScreen = c.screen;
        GcGetAccountState()->homeTerritory = c.home;
        SetInstance(c.debug ? u32(MS_INSTANCE_DEBUG) : 0u);
        u32 reason = 99;
        EXPECT_EQ(UiLanguageIsAllowed(c.language, c.slot, &reason), c.allowed);
        EXPECT_EQ(reason, c.reason);
    }
}

TEST_F(UiLanguageTest, TerritoriesFiveAndSixInstalledAllowNoInterfaceLanguageBeforeLogin) {
    LangInstalledTerritory installed;
    installed.Set(5);
    for (u32 screen : {10u, 1u}) {
        g_langScreen = screen;
        EXPECT_EQ(Allowed(1), (std::vector<u32>{0, 7})) << screen;
        EXPECT_TRUE(Allowed(0).empty()) << screen;
    }
    installed.Set(2);
    EXPECT_EQ(Allowed(0).size(), 17u);  // all but 7
}

TEST_F(UiLanguageTest, ARefusalChangesNeitherTheChosenNorTheTemporaryLanguage) {
    UiLanguageSet(4, 0);
    UiLanguageToggleEnglish();
    ASSERT_EQ(UiLanguageGet(0), 0u);
    g_langScreen = 6;
    g_langFontSets.clear();
    EXPECT_FALSE(UiLanguageSetChecked(6, 0));
    UiLanguageToggleTemporary(6, 6, 0);
    EXPECT_EQ(UiLanguageGet(0), 0u);
    EXPECT_EQ(UiLanguageGetChosen(0), 4u);
    EXPECT_TRUE(g_langFontSets.empty());
    EXPECT_TRUE(UiLanguageSetChecked(5, 0));
    EXPECT_EQ(UiLanguageGet(0), 5u);  // a choice drops the temporary language
}

TEST_F(UiLanguageTest, AChoiceReachesEveryModuleOnceAndTheGameServerInAMap) {
    SetInstance(MS_INSTANCE_IN_GAME);
    LangLogLines log;
    UiLanguageSet(3, 0);
    EXPECT_EQ(PrGetNumber(10), 3u);
    EXPECT_EQ(TextGetLanguage(), 3u);
    EXPECT_EQ(GcGetLanguage(), 3u);
    EXPECT_EQ(OsUrlGetLanguage(), 3);
    EXPECT_EQ(g_langFontSets, (std::vector<std::pair<i32, i32>>{{3, 0}}));
    // No game connection here: the mission module's own line shows that message 152 went out.
    EXPECT_EQ(log.Count(u"message 152 dropped"), 1u);
    UiLanguageSet(3, 0);
    EXPECT_EQ(g_langFontSets.size(), 1u);
    EXPECT_EQ(log.Count(u"message 152 dropped"), 1u);

    UiLanguageSet(2, 1);
    EXPECT_EQ(PrGetNumber(11), 2u);
    EXPECT_EQ(UiLanguageGet(1), 2u);
    EXPECT_EQ(log.Count(u"message 153 dropped"), 1u);
    EXPECT_EQ(TextGetLanguage(), 3u);
    EXPECT_EQ(g_langFontSets.size(), 1u);

    // Out of a map the server is not told.
    SetInstance(0);
    UiLanguageSet(4, 0);
    EXPECT_EQ(log.Count(u"message 152 dropped"), 1u);
    EXPECT_EQ(OsUrlGetLanguage(), 4);
}

TEST_F(UiLanguageTest, TheFirstChoiceAlwaysReachesTheModules) {
    TextSetLanguage(5);
    UiLanguageSet(0, 0);
    EXPECT_EQ(TextGetLanguage(), 0u);
    EXPECT_EQ(g_langFontSets, (std::vector<std::pair<i32, i32>>{{0, 0}}));

    // The district tests' hooks act on the slots: set without handing on, and unset.
    UiLanguageSetForTest(4);
    EXPECT_EQ(UiLanguageGet(0), 4u);
    EXPECT_EQ(TextGetLanguage(), 0u);
    UiDistrictResetForTest();
    EXPECT_EQ(UiLanguageGet(0), 0u);
    UiLanguageSet(0, 0);
    EXPECT_EQ(g_langFontSets.size(), 2u);
}

TEST_F(UiLanguageTest, TheLanguageKeyTogglesEnglishAndReleasingItReturns) {
    UiLanguageSet(0, 0);
    g_langFontSets.clear();
    UiLanguageToggleEnglish();  // on English: the system language
    EXPECT_EQ(UiLanguageGet(0), 3u);
    EXPECT_EQ(UiLanguageGetChosen(0), 0u);
    EXPECT_EQ(TextGetLanguage(), 3u);
    UiLanguageRevertAll();
    EXPECT_EQ(UiLanguageGet(0), 0u);
    EXPECT_EQ(TextGetLanguage(), 0u);
    EXPECT_EQ(g_langFontSets, (std::vector<std::pair<i32, i32>>{{3, 1}, {0, 1}}));

    UiLanguageSet(4, 0);
    Layout(u"fonts", {0, 0, 200, 40});
    const u32 cached = FrFontCacheCountForTest();
    ASSERT_GT(cached, 0u);
    g_langFontSets.clear();
    UiLanguageToggleEnglish();  // elsewhere: English, drawn with the fonts in use
    EXPECT_EQ(UiLanguageGet(0), 0u);
    EXPECT_EQ(TextGetLanguage(), 0u);
    EXPECT_EQ(FrFontCacheCountForTest(), cached);
    UiLanguageRevertAll();
    EXPECT_EQ(UiLanguageGet(0), 4u);
    EXPECT_EQ(TextGetLanguage(), 4u);
    EXPECT_EQ(g_langFontSets, (std::vector<std::pair<i32, i32>>{{0, 1}, {4, 1}}));
    EXPECT_EQ(PrGetNumber(10), 4u);  // the choice never changed
    UiLanguageRevertAll();
    EXPECT_EQ(g_langFontSets.size(), 2u);  // nothing to revert
}

TEST_F(UiLanguageTest, TheStoreShowsTheSystemLanguageUntilReverted) {
    UiLanguageSet(4, 0);
    g_langScreen = 6;
    UiLanguageUseSystem();
    EXPECT_EQ(UiLanguageGet(0), 3u);
    UiLanguageUseSystem();  // already on
    EXPECT_EQ(UiLanguageGet(0), 3u);
    UiLanguageRevert(0);
    EXPECT_EQ(UiLanguageGet(0), 4u);
}

TEST_F(UiLanguageTest, DefaultsFollowTheSystemLanguageWhereAllowed) {
    EXPECT_EQ(UiLanguageSystemDefault(), 3u);
    LangSetSystemLanguage(6);
    EXPECT_EQ(UiLanguageSystemDefault(), 6u);
    g_langScreen = 6;  // the store refuses 6: the first allowed
    EXPECT_EQ(UiLanguageSystemDefault(), 0u);

    LangSetSystemLanguage(2);
    UiLanguageSet(8, 0);  // may not be spoken: the system language is
    EXPECT_EQ(UiLanguageAudioDefault(), 2u);
    UiLanguageSet(4, 0);
    EXPECT_EQ(UiLanguageAudioDefault(), 4u);
    LangSetSystemLanguage(9);  // shown, not spoken
    UiLanguageResetDefaults();
    EXPECT_EQ(UiLanguageGetChosen(0), 9u);
    EXPECT_EQ(UiLanguageGetChosen(1), 0u);
}

TEST_F(UiLanguageTest, StartUpFallsBackToTheFirstAllowedLanguage) {
    struct Case {
        u32 screen;
        u32 text, audio;
        bool audioMatchesText;
        u32 chosenText, chosenAudio;
    };
    const Case cases[] = {
        {10, 4, 2, false, 4, 2}, {10, 3, 2, true, 3, 3},  // audio follows text
        {10, 8, 2, true, 8, 0},                           // ... when it may be spoken
        {6, 6, 5, false, 0, 5},                           // the store refuses 6: 0 is the first allowed
        {6, 9, 5, false, 9, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << c.text << " audio " << c.audio);
        UiLanguageResetForTest();
        g_langScreen = 10;
        StoreLanguages(c.text, c.audio, c.audioMatchesText);
        g_langScreen = c.screen;
        UiLanguageChooseAtStartup();
        EXPECT_EQ(UiLanguageGetChosen(0), c.chosenText);
        EXPECT_EQ(UiLanguageGetChosen(1), c.chosenAudio);
        EXPECT_EQ(TextGetLanguage(), c.chosenText);
    }
}

TEST_F(UiLanguageTest, WithNoInterfaceLanguageAllowedStartUpKeepsTheStoredOne) {
    LangInstalledTerritory installed;
    StoreLanguages(4, 3, false);
    installed.Set(6);
    LangLogLines log;
    UiLanguageChooseAtStartup();
    EXPECT_EQ(UiLanguageGetChosen(0), 4u);
    EXPECT_EQ(UiLanguageGetChosen(1), 0u);  // the audio slot allows 0 and 7 there
    EXPECT_EQ(log.Count(u"UiLanguage: no language allowed in slot 0; using 4"), 1u);
    EXPECT_EQ(UiLanguageSystemDefault(), 4u);
}

// The string files: languages 0..10 and 17, each with its 99 files; a missing one is asked for.
struct LangFcSeen {
    std::vector<u32> ids;
    u32 flags;
};
std::vector<LangFcSeen> g_langFcRequests;
const DnFileClientOps kLangFileClient = {
    [](ExeArchiveFile*, u32) {},
    [] {},
    [](const u32* ids, u32 count, u32 flags) {
        g_langFcRequests.push_back({std::vector<u32>(ids, ids + count), flags});
        return 1u;
    },
    [](u32) {},
    [](u32) { return 0u; },
    [](FcProgress*) { return 0u; },
    [](u32) {},
    [] { return 0u; },
};

TEST(UiLanguageFiles, EveryLanguageWithStringFilesIsRegisteredAndMissingFilesAreRequested) {
    DnResetForTest();
    DnSetFileClientForTest(&kLangFileClient);
    DnInit(true);
    DnSetStage(0);
    g_langFcRequests.clear();
    PropSet* set = PropSetCreate(0);
    PropSetCurrent(set);
    UiLanguageRegisterFiles();
    const TextCache* cache = TextGetCache();
    for (u32 language = 0; language < TEXT_LANGUAGE_COUNT; ++language) {
        const bool listed = language <= 10 || language == 17;
        EXPECT_EQ(cache->fileCount[language], listed ? CONST_TEXT_LANGUAGE_FILES : 0u) << language;
    }
    EXPECT_EQ(cache->perFile, 1024u);
    ASSERT_TRUE(cache->fileRequest);
    cache->fileRequest(0x10005);
    ASSERT_EQ(g_langFcRequests.size(), 1u);
    EXPECT_EQ(g_langFcRequests[0].ids, (std::vector<u32>{0x10005}));
    EXPECT_EQ(g_langFcRequests[0].flags, 2u);  // flag 16 is the file client's priority 2
    PropSetDestroy(set);
    PropSetCurrent(nullptr);
    DnResetForTest();
    DnSetFileClientForTest(nullptr);
}

}  // namespace
