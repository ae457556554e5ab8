// The client end to end against the local test peer on 127.0.0.1, up to character selection. Each
// case copies this test program into a fresh folder as "Qz.exe" and runs that copy as the client:
// the client's own start-up, plus a log listener and a frame-tree probe that write into the case
// folder. The test side (LocalPeerE2EHarness.h) runs the peer in this process with the content
// kit's served set, writes the client's starting archive (naming the peer's file port; holding the
// start-up set already, but for the first-run case) and reads what the child wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Mission/MsCliCodec.h"
#include "Game/GmChat.h"
#include "Game/GmChatLog.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrApi.h"
#include "Net/Msg/MsgApi.h"
#include "Net/Session/GcApi.h"
#include "Os/OsIdentity.h"
#include "Os/OsPatch.h"
#include "Os/OsReg.h"
#include "Os/OsWindow.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/Platform/File/PathConv.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Products/Qz/MainCli.h"
#include "Text/ConstManifest.h"
#include "Text/TextApi.h"
#include "Tools/LocalPeer/LocalFileServer.h"
#include "Tools/LocalPeer/LocalPeer.h"
#include "Tools/LocalPeer/LocalPeerConfig.h"
#include "Tools/LocalPeer/main/LocalPeerSummary.h"
#include "Tools/LocalPeer/tests/e2e/LocalPeerE2EHarness.h"
#include "Ui/Account/ActDlgLogin.h"
#include "Ui/Account/ActFrLogin.h"
#include "Ui/Account/ActMotd.h"
#include "Ui/CharSelect/UiChSelect.h"
#include "Ui/CharSelect/UiChSelector.h"
#include "Ui/UiApi.h"
#include "Ui/UiPregame.h"
#if QZ_E2E_CONTENT_KIT
#include "Tools/ContentKit/ContentKit.h"
#include "Tools/ContentKit/KitForms.h"
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;

// ---- The child: the client itself -------------------------------------------------------------------

std::string g_e2eDir;
std::mutex g_e2eWrite;

void E2eAppend(const std::string& name, const std::string& line) {
    std::lock_guard<std::mutex> hold(g_e2eWrite);
    std::ofstream(g_e2eDir + "/" + name, std::ios::app) << line << "\n";
}

// The names the probe reports by name (frames keep only a hash of theirs).
const char16_t* const E2E_NAMES[] = {u"Root",        u"Game",         u"Pregame",      u"Login",
                                     u"Motd",        u"Eula",         u"MatrixCard",   u"Rename",
                                     u"ValidationError", u"BtnLogin", u"HideUi",       u"EditAccount",
                                     u"EditPassword", u"EditSecurity", u"Mission",   u"ServerIp"};

void E2eProbeFrame(CFrame* f, u32 depth, std::string* out) {
    std::string name = "-";
    if (const u32 hash = f->relation.nameHash) {
        name = "#" + std::to_string(hash);
        for (const char16_t* n : E2E_NAMES)
            if (StrHashI(n) == hash) name = E2eUtf8(n);
    }
    const u32 id = FrIdOf(f);
    *out += std::string(depth * 2, ' ') + std::to_string(f->relation.childId) + " " + name + " " +
            (id && FrameIsVisible(id) ? "shown" : "hidden") + (id && id == FrameGetFocus() ? " focus" : "") +
            (f->content.paints ? " painted" : "") + "\n";
    for (CFrame* c = FrFirstChild(f); c; c = FrNextChild(f, c)) E2eProbeFrame(c, depth + 1, out);
}

CFrame* E2eFindFrame(CFrame* f, u32 hash) {
    if (f->relation.nameHash == hash) return f;
    for (CFrame* c = FrFirstChild(f); c; c = FrNextChild(f, c))
        if (CFrame* found = E2eFindFrame(c, hash)) return found;
    return nullptr;
}

// Whole files only: written aside, then renamed.
void E2eWriteWhole(const std::string& name, const std::string& text) {
    const std::string aside = g_e2eDir + "/" + name + ".new";
    std::ofstream(aside) << text;
    fs::rename(aside, g_e2eDir + "/" + name);
}

// While the select screen exists: writes the session's current character and the selector's cards
// ("card <name>", "card -" for an empty slot), and hands the screen the name the test side asked
// to play (file "play.txt", plain ASCII) as message 65.
void E2eProbeSelect() {
    CFrame* pregame = E2eFindFrame(FrameGetRoot(), StrHashI(u"Pregame"));
    const u32 select = pregame ? FrameGetChild(FrIdOf(pregame), UI_PREGAME_CHILD_SELECT) : 0;
    if (!select) return;
    char16_t current[GC_CHARACTER_NAME_UNITS] = {};
    GcGetSelectedCharacter(current, GC_CHARACTER_NAME_UNITS);
    std::string cards = "current " + E2eUtf8(current) + "\n";
    if (const u32 selector = FrameGetChild(select, UI_CH_SELECT_SELECTOR)) {
        UiChSelectorState state;
        UiChSelectorGetState(selector, &state);
        for (u32 i = 0; i < state.cardCount; ++i) {
            UiChSelectorCardState card;
            UiChSelectorGetCardState(selector, i, &card);
            cards += "card " + (card.portrait ? E2eUtf8(card.name) : std::string("-")) + "\n";
        }
    }
    E2eWriteWhole("cards.txt", cards);
    std::error_code ec;
    // A logout the test side asked for: as the screen's own logout button tells the scene.
    if (fs::exists(g_e2eDir + "/logout.txt", ec)) {
        fs::remove(g_e2eDir + "/logout.txt", ec);
        E2eAppend("sent.txt", "logout");
        FrameNotifyParent(select, UI_CH_SELECT_NOTIFY_LOGOUT, 0, 0);
        return;
    }
    const std::string request = g_e2eDir + "/play.txt";
    if (!fs::exists(request, ec)) return;
    std::string name;
    std::getline(std::ifstream(request), name);
    fs::remove(request, ec);
    std::u16string wide(name.begin(), name.end());
    FrameSendMsg(select, UI_CH_SELECT_PLAY, reinterpret_cast<uptr>(wide.c_str()), 0);
    E2eAppend("sent.txt", "65 " + name);
}

// The leave-game question, when it is up and the test side asked ("leave.txt": "yes" or "no"),
// answered as its button would.
void E2eProbeLeave() {
    const std::string request = g_e2eDir + "/leave.txt";
    std::error_code ec;
    const u32 root = UiRootGetFrame();
    const u32 dialog = root ? FrameGetChild(root, UI_ROOT_CHILD_OPTIONS_LEAVE) : 0;
    if (!dialog || !fs::exists(request, ec)) return;
    std::string answer;
    std::getline(std::ifstream(request), answer);
    fs::remove(request, ec);
    E2eAppend("sent.txt", "leave " + answer);
    FrameNotifyParent(dialog, answer == "yes" ? DLG_MSG_NOTIFY_YES : DLG_MSG_NOTIFY_NO, 0, 0);
}

// An input script the test side handed over ("script.txt") runs on the game window, timed from now.
void E2eProbeScript() {
    const std::string script = g_e2eDir + "/script.txt";
    std::error_code ec;
    PlatWindow* window = FrGetDevice() ? GrDeviceGetWindow(FrGetDevice()) : nullptr;
    if (!fs::exists(script, ec) || !window) return;
    const bool ran = PlatInputScriptRun(window, script.c_str());
    fs::remove(script, ec);
    E2eAppend("sent.txt", ran ? "script" : "script unreadable");
}

// The login dialog of the login screen (slot 1 of the login frame), or 0.
u32 E2eLoginDialog() {
    CFrame* pregame = E2eFindFrame(FrameGetRoot(), StrHashI(u"Pregame"));
    const u32 frame = pregame ? FrameGetChild(FrIdOf(pregame), UI_PREGAME_CHILD_LOGIN) : 0;
    return frame ? FrameGetChild(frame, ACT_FR_LOGIN_CHILD_SLOT_FIRST + ACT_LOGIN_SLOT_LOGIN) : 0;
}

// The login screen as a person sees it: where its fields and button lie in the window (client
// pixels, top-down: "<name> left top right bottom") and which of them holds the focus.
void E2eProbeLogin() {
    const u32 dialog = E2eLoginDialog();
    if (!dialog || !FrameIsShown(dialog)) return;
    PlatRect client{};
    if (!PlatGetClientRect(GrDeviceGetWindow(FrGetDevice()), &client)) return;
    float screenW = 0, screenH = 0;
    FrGetScreenSize(&screenW, &screenH);
    if (screenW <= 0 || screenH <= 0) return;
    const float sx = float(client.right - client.left) / screenW, sy = float(client.bottom - client.top) / screenH;
    std::string text;
    for (const char16_t* name : {u"EditAccount", u"EditPassword", u"BtnLogin"}) {
        CFrame* f = E2eFindFrame(FrameGetRoot(), StrHashI(name));
        if (!f || !FrameIsShown(FrIdOf(f))) return;
        const FrameRect r = FrameGetFrameRect(FrIdOf(f));
        text += E2eUtf8(name) + " " + std::to_string(int(r.left * sx)) + " " + std::to_string(int((screenH - r.top) * sy)) +
                " " + std::to_string(int(r.right * sx)) + " " + std::to_string(int((screenH - r.bottom) * sy)) + "\n";
    }
    text += "focus ";
    const u32 focus = FrameGetFocus();
    for (const char16_t* name : {u"EditAccount", u"EditPassword", u"EditSecurity"})
        if (CFrame* f = E2eFindFrame(FrameGetRoot(), StrHashI(name)); f && FrIdOf(f) == focus) text += E2eUtf8(name);
    E2eWriteWhole("login.txt", text + "\n");
}

// The login dialog's message box (child 11): its style and the coded text its message shows.
void E2eProbeBox() {
    const u32 dialog = E2eLoginDialog();
    const u32 box = dialog ? FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_BOX) : 0;
    const u32 message = box ? FrameGetChild(box, 0) : 0;
    const u32 view = message ? FrameGetChild(message, 1) : 0;
    const u32 content = view ? CtlViewGetContent(view) : 0;
    if (!content) return;
    Array<char16_t> coded;
    CtlTextMlGetSourceText(content, &coded);
    u32 count = 0;
    while (count < coded.Count() && coded[count]) ++count;
    E2eWriteWhole("box.txt", "style " + std::to_string(FrameTestStyle(box, 0xFFFFFFFFu)) + "\ntext " +
                                 E2eHexWords(coded.Data(), count) + "\n");
}

// The headers of the message-of-the-day entries the login screen shows.
void E2eMotdHeaders(CFrame* f, std::string* out) {
    const u32 id = FrIdOf(f);
    if (id && FrameHasHandler(id, ActMotdEntryProc)) {
        if (const u32 header = FrameGetChild(id, ACT_MOTD_ENTRY_HEADER)) {
            Array<char16_t> text;
            CtlTextMlGetText(header, &text);
            text.Push(0);
            *out += "entry " + E2eUtf8(text.Data()) + "\n";
        }
    }
    for (CFrame* c = FrFirstChild(f); c; c = FrNextChild(f, c)) E2eMotdHeaders(c, out);
}
void E2eProbeMotd() {
    CFrame* motd = E2eFindFrame(FrameGetRoot(), StrHashI(u"Motd"));
    if (!motd) return;
    std::string text = "panel " + std::to_string(FrIdOf(motd)) + "\n";
    E2eMotdHeaders(motd, &text);
    E2eWriteWhole("motd.txt", text);
}

// The first frame under `f` that runs `proc`, or 0.
u32 E2eFindByHandler(CFrame* f, FrameProc proc) {
    const u32 id = FrIdOf(f);
    if (id && FrameHasHandler(id, proc)) return id;
    for (CFrame* c = FrFirstChild(f); c; c = FrNextChild(f, c))
        if (const u32 found = E2eFindByHandler(c, proc)) return found;
    return 0;
}

// The game view's chat window: where its message input lies in the window (client pixels, top-down:
// "input left top right bottom shown|hidden [focus]") and the text each line of its log shows
// ("line <text>", oldest first).
void E2eProbeChat() {
    const u32 chat = E2eFindByHandler(FrameGetRoot(), GmChatProc);
    if (!chat) return;
    PlatRect client{};
    if (!PlatGetClientRect(GrDeviceGetWindow(FrGetDevice()), &client)) return;
    float screenW = 0, screenH = 0;
    FrGetScreenSize(&screenW, &screenH);
    if (screenW <= 0 || screenH <= 0) return;
    const float sx = float(client.right - client.left) / screenW, sy = float(client.bottom - client.top) / screenH;
    std::string text;
    if (const u32 input = FrameGetChild(chat, GM_CHAT_CHILD_MESSAGE)) {
        const FrameRect r = FrameGetFrameRect(input);
        text += "input " + std::to_string(int(r.left * sx)) + " " + std::to_string(int((screenH - r.top) * sy)) + " " +
                std::to_string(int(r.right * sx)) + " " + std::to_string(int((screenH - r.bottom) * sy)) +
                (FrameIsVisible(input) ? " shown" : " hidden") + (input == FrameGetFocus() ? " focus" : "") + "\n";
    }
    const u32 log = FrameGetChild(chat, GM_CHAT_CHILD_LOG);
    const u32 list = log ? GmChatLogGetList(log) : 0;
    u32 line = 0, id = 0;
    if (list) CtlFrameListWalk(list, CTL_FRAMELIST_WALK_FIRST, 0, &line, &id);
    while (line) {
        Array<char16_t> shown;
        CtlTextMlGetText(FrameGetChild(line, 0), &shown);
        shown.Push(0);
        text += "line " + E2eUtf8(shown.Data()) + "\n";
        CtlFrameListWalk(list, CTL_FRAMELIST_WALK_NEXT, id, &line, &id);
    }
    E2eWriteWhole("chat.txt", text);
}

// An input script the test side wrote once the login screen was up: started from here, so that its
// times count from the moment the screen could take it.
void E2eProbeInput() {
    static bool started = false;
    const std::string script = g_e2eDir + "/input.txt";
    std::error_code ec;
    if (started || !fs::exists(script, ec)) return;
    started = true;
    const bool ran = PlatInputScriptRun(GrDeviceGetWindow(FrGetDevice()), script.c_str());
    E2eAppend("sent.txt", ran ? "input started" : "input unreadable");
}

// Runs on the interface thread with the root's sound update, every tick: looks about four times a
// second. The world takes the root's per-frame work over once its agents report, so the probe also
// looks from a frame of its own under the root, subscribed to every render step.
UiRootServices g_e2eServices;
void (*g_e2eSoundUpdate)() = nullptr;
constexpr u32 kE2eProbeChild = 0xE2E0;

void E2eProbeWork();

u32 E2eProbeFrameProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const u32 result = FrameDefaultProc(msg, value, out);
            FrameSubscribe(msg->frameId, FRAME_MSG_RENDER_BEGIN);
            return result;
        }
        case FRAME_MSG_RENDER_BEGIN:
            E2eProbeWork();
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

void E2eProbe() {
    const u32 root = UiRootGetFrame();
    if (root && !FrameGetChild(root, kE2eProbeChild)) FrameCreate(root, 0, kE2eProbeChild, E2eProbeFrameProc, 0, nullptr);
    E2eProbeWork();
    g_e2eSoundUpdate();
}

void E2eProbeWork() {
    static auto last = std::chrono::steady_clock::now();
    const auto now = std::chrono::steady_clock::now();
    if (now - last >= std::chrono::milliseconds(250) && FrameGetRoot()) {
        last = now;
        std::string tree;
        E2eProbeFrame(FrameGetRoot(), 0, &tree);
        E2eWriteWhole("frames.txt", tree);
        E2eProbeLogin();
        E2eProbeBox();
        E2eProbeMotd();
        E2eProbeInput();
        E2eProbeSelect();
        E2eProbeScript();
        E2eProbeLeave();
        E2eProbeChat();
    }
}

void E2eLog(int level, const char16_t* text) {
    E2eAppend("log.txt", std::to_string(level) + " " + E2eUtf8(text));
}

// Not run by itself: the test's copies run it as the client.
TEST(LocalPeerE2EChild, DISABLED_Run) {
    const char* dir = getenv("QZ_E2E_DIR");
    if (!dir) GTEST_SKIP();
    g_e2eDir = dir;
    const std::u16string line = E2eProgramPath(getenv("QZ_E2E_ARGS") ? getenv("QZ_E2E_ARGS") : "Qz.exe");
    OsCmdSetLineForTest(line.c_str());
    // An installed copy of this build: no install pages, no self-update, nothing started.
    OsPatchSetLauncherForTest([](const char16_t*, const char16_t*, u32*) {
        E2eAppend("launched.txt", "launch");
        return true;
    });
    OsPatchSetLockFolderForTest(dir);
    OsRegKey key = OsRegCreateKey(OsRegHiveKey(OS_REG_CURRENT_USER), u"Software\\Halberin\\Vantreth",
                                  OS_REG_KEY_ALL_ACCESS);
    OsRegWriteString(key, u"Path", E2eProgramPath(g_e2eDir + "/Qz.exe").c_str());
    OsRegCloseKey(key);
    LogAddListener(E2eLog);
    g_e2eServices = *UiRootGetServices();
    g_e2eSoundUpdate = g_e2eServices.soundUpdate;
    g_e2eServices.soundUpdate = E2eProbe;
    UiRootSetServicesForTest(&g_e2eServices);
    const int rc = WinMain();
    E2eAppend("result.txt", "rc=" + std::to_string(rc));
    _exit(rc);
}

// ---- The cases (the test side: LocalPeerE2EHarness.h) -------------------------------------------------

TEST_F(LocalPeerE2E, AFirstRunDownloadsTheStartupSetAndShowsTheLoginScreen) {
    StartFirstRun();
    ASSERT_TRUE(WaitFor([&] { return LoginShown(); }, kE2eStartMs, "the login screen"));
    EXPECT_TRUE(PregameShows(UI_PREGAME_CHILD_LOGIN));
    const double loginSeconds = Seconds();
    RecordProperty("login_screen_seconds", std::to_string(loginSeconds));
    std::printf("login screen after %.1f s (first download included)\n", loginSeconds);
    u32 listed = 0;
    ConstManifestGetList(0, &listed);
    EXPECT_GE(m_files.DistinctFilesSent(), listed);
    EXPECT_FALSE(m_auth.Opening().empty());
    // The greeting's answers may trail the screen by a moment.
    for (u32 code : {1u, 2u, 35u}) EXPECT_TRUE(m_auth.WaitForMessage(code, 1, kE2eStartMs)) << "C" << code;
    EXPECT_TRUE(E2eContains(File("log.txt"), "Auth server portal use request = 0"));
    // The served set holds everything the start-up and the login screen open: nothing is missing,
    // refused or wrong anywhere in the run. The level-2 lines left are the session layer's own about
    // the portal library, which this platform never loads, and the download layer's about the ground
    // texture, whose expanded form never starts with its stored bytes.
    for (const std::string& line : LogLines(2)) {
        if (line.starts_with("2 Bloating mismatch ") && line.ends_with(" type 6")) continue;
        EXPECT_EQ(line, "2 Portal forced off due to .dll init failure.");
    }
}

#if QZ_E2E_CONTENT_KIT
// The other cases start from the archive a first run left: the client asks for no file of the
// start-up set and reaches the login screen with what it holds.
TEST_F(LocalPeerE2E, AStartFromTheStartedArchiveAsksForNoStartupFile) {
    ASSERT_FALSE(StartedArchive().empty());
    Start();
    ASSERT_TRUE(WaitFor([&] { return LoginShown(); }, kE2eStartMs, "the login screen"));
    KitFiles files;
    std::string error;
    ASSERT_TRUE(ContentKitReadArchive((E2eKit() + "/" + KIT_ARCHIVE_NAME).c_str(), &files, &error)) << error;
    const std::map<u32, u32> dataIds = ContentKitDataIds(files);
    std::set<u32> startup;
    u32 count = 0;
    const u32* names = ConstManifestGetList(0, &count);
    for (u32 i = 0; i < count; ++i)
        if (dataIds.count(names[i])) startup.insert(dataIds.at(names[i]));
    EXPECT_EQ(startup.size(), count);
    u32 asked = 0;
    for (const LocalFileRequest& r : m_files.Requests()) asked += startup.count(r.dataId) ? 1 : 0;
    EXPECT_EQ(0u, asked);
    std::printf("login screen after %.1f s from the started archive\n", Seconds());
}
#endif

TEST_F(LocalPeerE2E, AWrongPasswordIsAnsweredWith227) {
    Start(" -email " + E2eUtf8(m_config.email.c_str()) + " -password wrong-password -character Nobody");
    ASSERT_TRUE(WaitFor([&] { return E2eContains(File("log.txt"), "OnAccountLogin err=227"); }, kE2eStartMs,
                        "the login's error"));
    EXPECT_TRUE(E2eContains(File("log.txt"), "OnAccountLogin err=227; wasPortal=0"));
    EXPECT_GE(m_auth.CountOf(4), 1u);
    // The dialog's box 11 says so: text 89055 with the code, in the wide box.
    const std::string expected = BoxText(UiErrorAppendCode(TextMake(89055), 227));
    EXPECT_TRUE(WaitFor([&] { return BoxShows(2208, expected); }, kE2eStartMs, "box 11 with text 89055"))
        << File("box.txt") << "expected " << expected;
}

// Also: a slot total past what the screen lists (feature 1 at 65,535) is cut to 64 cards with a line.
TEST_F(LocalPeerE2E, TheRightPasswordReachesCharacterSelectionAndStaysOutOfEveryRecord) {
    for (u32& f : m_config.features)
        if ((f & 0xFFFF) == 1) f = 1u | (0xFFFFu << 16);
    const std::string password = E2eUtf8(m_config.password.c_str());
    Start(" -email " + E2eUtf8(m_config.email.c_str()) + " -password " + password + " -character " +
          E2eUtf8(m_auth.account.characters.empty() ? u"Nobody" : m_auth.account.characters[0].name.c_str()));
    // The selection screen replaces the login frame under "Pregame".
    ASSERT_TRUE(WaitFor(
        [&] { return PregameShows(UI_PREGAME_CHILD_SELECT) && !PregameShows(UI_PREGAME_CHILD_LOGIN); }, kE2eStartMs,
        "character selection"));
    EXPECT_EQ(m_auth.CountOf(4), 1u);
    EXPECT_EQ(m_auth.CountOf(10), 0u);  // no character is chosen without the player
    auto cardCount = [&] {
        std::istringstream in(File("cards.txt"));
        std::string line;
        u32 n = 0;
        while (std::getline(in, line)) n += line.rfind("card ", 0) == 0;
        return n;
    };
    EXPECT_TRUE(WaitFor([&] { return cardCount() == 64; }, kE2eStartMs, "64 cards")) << File("cards.txt");
    EXPECT_TRUE(E2eContains(File("log.txt"), "a slot total of 65537 is cut to 64 records"));
    EXPECT_TRUE(Alive());
    Stop();
    // The password's bytes, UTF-8 and UTF-16, in no file of the case folder and no peer record.
    std::string utf16;
    for (char c : password) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    for (const auto& e : fs::recursive_directory_iterator(m_dir)) {
        if (!e.is_regular_file() || e.path().filename() == "Qz.exe") continue;
        const std::string bytes = E2eRead(e.path().string());
        EXPECT_FALSE(E2eContains(bytes, password)) << e.path();
        EXPECT_FALSE(E2eContains(bytes, utf16)) << e.path();
    }
    for (const LocalPeerMessage& m : m_auth.Messages()) {
        const std::string bytes(m.decoded.begin(), m.decoded.end());
        EXPECT_FALSE(E2eContains(bytes, utf16)) << "C" << m.code;
        EXPECT_FALSE(E2eContains(bytes, password)) << "C" << m.code;
    }
}

// The select screen shows one card per slot (feature 1 plus two). Nothing is asked of the server
// until the player plays a character other than the session's current one: then C10 names it, and
// once it is answered the client asks for the mission server.
TEST_F(LocalPeerE2E, PlayingAnotherCharacterSelectsItThenAsksForTheMissionServer) {
    const std::string current = "Ayla Testrunner";  // the first of the peer's two characters
    Start(" -email " + E2eUtf8(m_config.email.c_str()) + " -password " + E2eUtf8(m_config.password.c_str()) +
          " -character \"" + current + "\"");
    u32 slots = 2;
    for (u32 f : m_config.features)
        if ((f & 0xFFFF) == 1) slots += f >> 16;
    // The probe's report: "current <name>", then one "card <name>" or "card -" per card.
    std::vector<std::string> cards;
    std::string reported;
    auto readCards = [&] {
        cards.clear();
        std::istringstream in(File("cards.txt"));
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("current ", 0) == 0) reported = line.substr(8);
            if (line.rfind("card ", 0) == 0) cards.push_back(line.substr(5));
        }
        return cards.size() == slots;
    };
    ASSERT_TRUE(WaitFor([&] { return PregameShows(UI_PREGAME_CHILD_SELECT) && readCards(); }, kE2eStartMs,
                        "a card per slot"));
    std::vector<std::string> named;
    for (const std::string& c : cards)
        if (c != "-") named.push_back(c);
    std::vector<std::string> listed;
    for (const LocalPeerCharacter& c : m_auth.account.characters) listed.push_back(E2eUtf8(c.name.c_str()));
    std::sort(named.begin(), named.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(named, listed);
    EXPECT_EQ(reported, current);
    // Looking at the screen asks nothing of the server.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(m_auth.CountOf(10), 0u);
    std::string other;
    for (const std::string& n : listed)
        if (n != reported) other = n;
    ASSERT_FALSE(other.empty());
    Hand("play.txt", other + "\n");
    ASSERT_TRUE(WaitFor([&] { return m_auth.CountOf(10) >= 1; }, kE2eStartMs, "C10"));
    LocalPeerMessage select;
    ASSERT_TRUE(m_auth.Last(10, &select));
    EXPECT_EQ(E2eUtf8(select.Text(1).c_str()), other);
    EXPECT_TRUE(E2eContains(File("sent.txt"), "65 " + other));
    ASSERT_TRUE(WaitFor([&] { return m_auth.CountOf(37) + m_auth.CountOf(41) >= 1; }, kE2eStartMs,
                        "the mission server request"));
    // The request follows the selection, never precedes it.
    const std::vector<LocalPeerMessage> all = m_auth.Messages();
    size_t at10 = all.size(), atMission = all.size();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].code == 10 && at10 == all.size()) at10 = i;
        if ((all[i].code == 37 || all[i].code == 41) && atMission == all.size()) atMission = i;
    }
    EXPECT_LT(at10, atMission);
    EXPECT_EQ(m_auth.CountOf(10), 1u);
}

TEST_F(LocalPeerE2E, AnUnvalidatedAccountOpensTheValidationSlot) {
    m_config.accountKind = 3;
    Start(" -email " + E2eUtf8(m_config.email.c_str()) + " -password " + E2eUtf8(m_config.password.c_str()) +
          " -character Nobody");
    ASSERT_TRUE(WaitFor([&] { return E2eContains(File("frames.txt"), " ValidationError shown"); }, kE2eStartMs,
                        "the validation slot"));
    EXPECT_FALSE(PregameShows(UI_PREGAME_CHILD_SELECT));
}

// A suspended account: the peer refuses the login with 45 and S27 carries the minutes and the
// reason; the client reports the error and shows no selection screen.
TEST_F(LocalPeerE2E, ASuspendedAccountIsRefusedWith45) {
    m_config.loginResult = 45;
    m_config.suspensionMinutes = 61;
    m_config.suspensionReason = 1;
    Start(" -email " + E2eUtf8(m_config.email.c_str()) + " -password " + E2eUtf8(m_config.password.c_str()) +
          " -character Nobody");
    ASSERT_TRUE(WaitFor([&] { return E2eContains(File("log.txt"), "OnAccountLogin err=45; wasPortal=0"); },
                        kE2eStartMs, "the suspension"));
    EXPECT_FALSE(PregameShows(UI_PREGAME_CHILD_SELECT));
    // 61 minutes are two hours begun; reason 1 has text 1319.
    const std::string expected = BoxText(UiErrorAppendCode(TextMakeArgs(1319, TEXT_ARG_NUM1, 2u, TEXT_ARG_END), 45));
    EXPECT_TRUE(WaitFor([&] { return BoxShows(160, expected); }, kE2eStartMs, "box 11 with text 1319"))
        << File("box.txt") << "expected " << expected;
}

// Hostile values of the login road in one run: a greeting of 77 names no region (the message of the
// day then shows only what needs no region), and a matrix card cell past the card's 0..80 is
// refused as a cancelled card: back to the login. The client keeps running.
TEST_F(LocalPeerE2E, AMatrixCellPastTheCardIsRefused) {
    m_config.greeting = 77;
    m_config.matrixRequest = true;
    m_config.matrixCells[0] = 3;
    m_config.matrixCells[1] = 81;
    m_config.matrixCells[2] = 7;
    Start(" -email " + E2eUtf8(m_config.email.c_str()) + " -password " + E2eUtf8(m_config.password.c_str()) +
          " -character Nobody");
    ASSERT_TRUE(WaitFor([&] { return E2eContains(File("log.txt"), "matrix cell 81 outside 0..80 refused"); },
                        kE2eStartMs, "the refused cell"));
    EXPECT_FALSE(E2eContains(File("frames.txt"), " MatrixCard shown"));
    EXPECT_FALSE(PregameShows(UI_PREGAME_CHILD_SELECT));
    // The message file's language-only section shows; its section for regions needs a region bit.
    EXPECT_TRUE(WaitFor([&] { return E2eContains(File("motd.txt"), "entry Welcome to the test realm"); }, kE2eStartMs,
                        "the message of the day"))
        << File("motd.txt");
    EXPECT_FALSE(E2eContains(File("motd.txt"), "entry Maintenance")) << File("motd.txt");
    std::this_thread::sleep_for(std::chrono::seconds(10));
    EXPECT_TRUE(Alive());
    EXPECT_TRUE(LoginShown());
}

// A file 10 that differs from the client's is pushed at the greeting and replaces the client's; the
// login frame built after a logout shows its section. From a first run: a client whose archive
// already held the start-up set did not store the push within the case's wait.
TEST_F(LocalPeerE2E, AChangedFile10IsPushedAndStored) {
    // A profile as the client reads one: UTF-16 with its byte-order mark.
    const std::string ascii = "[Pushed]\r\nexact=\r\npartial=\r\nheader=Pushed by the peer\r\ntext=changed\r\n";
    std::string text = "\xFF\xFE";
    for (char c : ascii) text += std::string{c, '\0'};
    m_config.file10Set = true;
    m_config.file10.assign(text.begin(), text.end());
    StartFirstRun(AutoLogin());
    ASSERT_TRUE(WaitFor([&] { return m_auth.File10Pushes() >= 1 && PregameShows(UI_PREGAME_CHILD_SELECT); },
                        kE2eStartMs, "the push of file 10 and the select screen"));
    std::ofstream(m_dir + "/logout.txt") << "logout\n";
    ASSERT_TRUE(WaitFor([&] { return E2eContains(File("motd.txt"), "entry Pushed by the peer"); }, 30000,
                        "the pushed section after the logout"))
        << File("motd.txt");
    EXPECT_TRUE(E2eContains(File("sent.txt"), "logout"));
    // The client stores it from its own queue: looked at until it is there (or 15 s passed).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (ArchiveFile10() != text && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Stop();
    EXPECT_EQ(ArchiveFile10(), text);
}

// Typed login: the fields and the button sit where the kit's forms put them; an input script types
// the account and the password and clicks "BtnLogin" there; the peer checks the account's digest
// and the select screen follows. The password's bytes reach no file of the case.
TEST_F(LocalPeerE2E, TypedLoginReachesCharacterSelection) {
    Start();
    std::string focus;
    std::map<std::string, std::vector<int>> rects;
    ASSERT_TRUE(WaitFor(
        [&] {
            rects = LoginRects(&focus);
            return LoginShown() && rects.count("BtnLogin") && focus == "EditAccount";
        },
        kE2eStartMs, "the login screen with the account field focused"))
        << File("login.txt");
    // The button has the kit's size (whole pixels of a 1:1 interface, a pixel of rounding).
    const KitFormControl* button = KitFindFormControl(u"ActDlgLogin", "BtnLogin");
    ASSERT_NE(button, nullptr);
    const std::vector<int>& b = rects["BtnLogin"];
    EXPECT_NEAR(b[2] - b[0], int(button->width), 1);
    EXPECT_NEAR(b[3] - b[1], int(button->height), 1);
    auto centre = [&](const std::string& name) {
        const std::vector<int>& r = rects[name];
        return std::to_string((r[0] + r[2]) / 2) + " " + std::to_string((r[1] + r[3]) / 2);
    };
    Hand("input.txt", "0 char " + E2eUtf8(m_config.email.c_str()) + "\n" +
                          "600 move " + centre("EditPassword") + "\n" +
                          "650 down left " + centre("EditPassword") + "\n" +
                          "700 up left " + centre("EditPassword") + "\n" +
                          "900 char " + E2eUtf8(m_config.password.c_str()) + "\n" +
                          "1500 move " + centre("BtnLogin") + "\n" +
                          "1550 down left " + centre("BtnLogin") + "\n" +
                          "1600 up left " + centre("BtnLogin") + "\n");
    // The script is read whole when it starts; it holds the password, so it goes at once.
    ASSERT_TRUE(WaitFor([&] { return E2eContains(File("sent.txt"), "input started"); }, kE2eStartMs, "the script"));
    fs::remove(m_dir + "/input.txt");
    ASSERT_TRUE(WaitFor([&] { return m_auth.CountOf(4) >= 1; }, 30000, "C4")) << File("sent.txt");
    LocalPeerMessage login;
    ASSERT_TRUE(m_auth.Last(4, &login));
    EXPECT_EQ(login.Text(3), m_config.email);
    u8 hash[20], digest[20];
    GcLoginHash(m_config.email.c_str(), m_config.password.c_str(), hash);
    GcAuthDigest(login.U32(1), m_auth.nonce, hash, digest);
    const std::vector<u8> proof = login.Bytes(2);
    ASSERT_EQ(proof.size(), 20u);
    EXPECT_EQ(0, std::memcmp(proof.data(), digest, 20));
    ASSERT_TRUE(WaitFor(
        [&] { return PregameShows(UI_PREGAME_CHILD_SELECT) && !PregameShows(UI_PREGAME_CHILD_LOGIN); }, kE2eStartMs,
        "character selection"));
    Stop();
    const std::string password = E2eUtf8(m_config.password.c_str());
    std::string utf16;
    for (char c : password) utf16 += std::string{c, '\0'};
    for (const auto& e : fs::recursive_directory_iterator(m_dir)) {
        if (!e.is_regular_file() || e.path().filename() == "Qz.exe") continue;
        const std::string bytes = E2eRead(e.path().string());
        EXPECT_FALSE(E2eContains(bytes, password)) << e.path();
        EXPECT_FALSE(E2eContains(bytes, utf16)) << e.path();
    }
}

// The peer's characters carry summaries that the client's own codec reads back, field for field.
TEST(LocalPeerSummaries, DecodeWithTheClientsCodec) {
    LocalPeerConfig config;
    LocalAuthServer server;
    LocalPeerConfigApply(config, &server, LocalPeerWriteSummary);
    ASSERT_EQ(server.account.characters.size(), 2u);
    for (const LocalPeerCharacter& c : server.account.characters) {
        MsCliSummary s{};
        u32 upgraded = 0;
        ASSERT_EQ(MsCliSummaryRead(u32(c.appearance.size()), c.appearance.data(), &s, &upgraded), 1u);
        EXPECT_EQ(s.mapId, 148u);
        EXPECT_EQ(s.pvp, 0u);
    }
    LocalPeerSummaryFields pvp;
    pvp.pvp = 1;
    const std::vector<u8> bytes = LocalPeerWriteSummary(pvp, 3);
    MsCliSummary s{};
    u32 upgraded = 0;
    ASSERT_EQ(MsCliSummaryRead(u32(bytes.size()), bytes.data(), &s, &upgraded), 1u);
    EXPECT_EQ(s.pvp, 1u);
    EXPECT_EQ(s.valueC, 3u);
}

}  // namespace
