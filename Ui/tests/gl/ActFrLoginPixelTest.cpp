// The login frame reaches pixels: the login dialog in its slot beside the message of the day with two
// entries from the test archive's message file (and the week's two rotation entries), in the content
// kit's art (logo, bottom bar, skinned fields and buttons, the message panel's border), drawn by the
// frame system on the OpenGL executor and matched against the golden image beside this test (written
// with QZ_GOLDEN_OUT set, checked by eye). The installed game brings the frames' forms; here the test
// loads small ones of its own that place every part.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Controls/tests/gl/CtlGlFixture.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/FrParts.h"
#include "Net/Session/GcInternal.h"
#include "Os/OsUrl.h"
#include "Os/tests/InTestHome.h"
#include "Os/tests/OsTestDir.h"
#include "Ui/Account/ActFrLogin.h"
#include "Ui/Account/ActMotd.h"
#include "Ui/UiFileIds.h"
#include "Ui/tests/UiPanelsTestSupport.h"
#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Ui/tests/gl/UiGlKit.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

i32 AflpStatus(u32, u32* identity) {
    if (identity) *identity = 1;
    return 0;  // the authentication connection is ready
}
void AflpNoEvent(u32, const void*, u32) {}

// Where the screen's parts stand on a 1024 x 768 screen (x, y from the top, width, height, anchors).
const char16_t AFLP_FORMS[] =
    u"[ActFrLogin]\r\nDefSize=1024,768\r\n"
    u"Login=40,180,430,330,LT\r\n"
    u"Motd=560,170,420,500,RT\r\n"
    u"BottomBar=0,728,1024,40,LRB\r\n"
    u"HideUi=16,736,24,24,LB\r\n"
    u"OptionsBtn=860,734,140,28,RB\r\n"
    u"[ActDlgLogin]\r\nDefSize=430,330\r\n"
    u"Login=15,40,400,200,LT\r\n"
    u"BtnLogin=150,246,130,30,LT\r\n"
    u"TxtTerritory=15,4,150,20,LT\r\n"
    u"DrpTerritory=170,4,150,20,LT\r\n"
    u"BtnCreate=20,284,190,20,LT\r\n"
    u"BtnForgot=220,284,190,20,LT\r\n"
    u"BtnNetDiag=20,306,190,20,LT\r\n"
    u"UrlSupport=220,306,190,20,LT\r\n"
    u"[ActCtlLogin]\r\nDefSize=400,200\r\n"
    u"TxtAccount=10,6,200,20,LT\r\n"
    u"EditAccount=10,28,300,24,LT\r\n"
    u"BtnRemember=320,28,24,24,LT\r\n"
    u"TxtPassword=10,60,200,20,LT\r\n"
    u"EditPassword=10,82,300,24,LT\r\n"
    u"TxtSecurityTitle=10,114,200,20,LT\r\n"
    u"TxtSecurityDesc=10,136,380,20,LT\r\n"
    u"EditSecurity=10,160,150,24,LT\r\n"
    u"[Motd]\r\nDefSize=420,500\r\n"
    u"Announce=10,8,400,28,LRT\r\n"
    u"List=10,44,400,446,LRTB\r\n";

// Two entries for every viewer.
const char16_t AFLP_MOTD[] =
    u"[first]\r\nheader=Servers are up\r\ntext=Welcome back\r\n"
    u"[second]\r\nheader=New season\r\ntext=Starts on Friday\r\n";

class ActFrLoginPixelTest : public CtlGlFixture {
protected:
    void SetUp() override {
        CtlGlFixture::SetUp();
        if (IsSkipped()) return;
        m_open = true;
        FrFormResetForTest();
        ASSERT_TRUE(m_archive.Open(m_dir.path));
        if (!static_cast<RecordedClock*>(PropGetValue(PROP_SLOT_TIME))->ticks)
            TimeSetRecorded(1, TIME_FILE_TIME_2001);
        PrTestInstall();
        PrServices services = *PrGetServices();
        services.frameBroadcast = FrameBroadcast;
        PrSetServices(&services);
        InTask([] { PrStartup(); });
        // The login dialog reads the installation's territory and formats its support link.
        OsUrlSetLanguage(OS_URL_LANG_EN);
        InTestInit();
        GcResetForTest();
        GcSetStatusHookForTest(AflpStatus);
        GcSetEventHookForTest(AflpNoEvent);
        GcSetGreeting(2);
    }
    // Not IsSkipped(): writing the golden skips the test, and the frame system must still go.
    void TearDown() override {
        if (!m_open) return;
        GcSetStatusHookForTest(nullptr);
        GcSetEventHookForTest(nullptr);
        GcResetForTest();
        PrSetServices(nullptr);
        m_archive.Close();
        CtlGlFixture::TearDown();
        FrFormResetForTest();
    }
    void InTask(std::function<void()> work) {
        g_uiPanelsInTask = std::move(work);
        const u32 f = Make(UiPanelsInTaskProc, 0, 0, 0, 0, 1, 1);
        FrameSetTimer(f, 1, 0);
        Step();
        Step();
        FrameDestroy(f);
        ASSERT_FALSE(g_uiPanelsInTask);
    }
    // A UTF-16 file with its byte-order mark.
    static std::vector<u8> Utf16(const std::u16string& text) {
        std::vector<u8> bytes = {0xFF, 0xFE};
        for (char16_t c : text) bytes.push_back(u8(c)), bytes.push_back(u8(c >> 8));
        return bytes;
    }
    // Every text shows its id (the literal text its argument): string files of language 1 for ids
    // below 102,400, which becomes the language.
    void TextsShowTheirIds() {
        constexpr u32 FILES = 1600;
        for (u32 f = 0; f < FILES; ++f) {
            std::map<u32, Bytes> records;
            for (u32 i = 0; i < PER_FILE; ++i) {
                const u32 id = f * PER_FILE + i;
                std::u16string text = u"%str1%";
                if (id != ACT_MOTD_LITERAL_TEXT && id != 5) {
                    text.clear();
                    for (char c : std::to_string(id)) text.push_back(char16_t(c));
                }
                records[i] = TextRecord(text);
            }
            (*m_files)[MemFiles::NameOf(100 + f)].data = StringFile(PER_FILE, records);
        }
        const auto names = m_files->Names(1, FILES);
        TextSetLanguageFiles(1, FILES, names.data());
        TextSetLanguage(1);
    }
    void LoadForms() {
        const std::string path = m_dir.path + "/forms.ini";
        const std::vector<u8> bytes = Utf16(AFLP_FORMS);
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                       std::streamsize(bytes.size()));
        FrameLoadFormFile(OsTestProgPath(path).c_str());
    }

    bool m_open = false;
    OsTestFolder m_dir{"actfrlogingl"};
    AvTestArchive m_archive;
};

TEST_F(ActFrLoginPixelTest, TheLoginScreenMatchesTheGolden) {
    TextsShowTheirIds();
    LoadForms();
    ASSERT_TRUE(m_archive.Write(UI_FILE_MOTD, Utf16(AFLP_MOTD)));
    ASSERT_TRUE(UiGlKitInstallArt(&m_archive));
    Move(1000, 300);
    const u32 host = Make(CtlDefProc, 0, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    const u32 login = FrameCreate(host, FRAME_STYLE_FILL_PARENT, 0, ActFrLoginProc, 0, nullptr);
    ASSERT_NE(ActFrLoginGetSlot(login, ACT_LOGIN_SLOT_LOGIN), 0u);
    // The message panel fades in.
    for (int i = 0; i < 90; ++i) Step();
    // The whole screen: logo, dialog, message panel and bottom bar.
    Dx9TestFrame::MatchGolden(Shot(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT), SCREEN_WIDTH, SCREEN_HEIGHT,
                              "ActFrLoginScreen.png", "Ui/tests/gl");
    FrameDestroy(login);
    Step();
}

}  // namespace
