// The client end to end into the test map: the peer's game role on 127.0.0.1 beside its
// authentication and file servers, the client playing the kit's character, entering the outpost,
// turning the camera, walking and leaving; dropped and reconnected; and fed the hostile values.
// Input reaches the child through scripts the test side hands over when the child is ready for them
// ("script.txt", run by the child's probe from that moment on the game window).
//
// Each run reports the entry's performance beside a bare clear-and-present loop: frames per second
// of the game view, the time from Play to the game view and to its first frame, and the download of
// the world files (reported, never checked).
#if __has_include("Tools/LocalPeer/tests/e2e/LocalPeerE2EHarness.h")
#include "Tools/LocalPeer/tests/e2e/LocalPeerE2EHarness.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Base/rtl/tests/PngRead.h"
#include "Client/Mission/MsCliCodec.h"
#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Os/OsInput.h"
#include "Text/ConstKey.h"
#include "Tools/LocalPeer/LocalGameRole.h"
#include "Ui/UiApi.h"
#include "Ui/UiGame.h"
#include "Ui/UiPregame.h"

namespace {

// One game run's waits: each ends as soon as its step is reached; the bound is for a busy machine.
constexpr u32 kGeRunMs = kE2eStartMs;
// The agent-init announcement's frames settle within this before a dump counts.
constexpr u32 kGeSettleMs = 10000;
constexpr u32 kGeFrameEvery = 15;

// A virtual key that the default key map gives an action. The input script presses plain keys
// only (an extended key's code is out of its range), so the arrows give way to the letters.
u32 GeKeyFor(u32 action) {
    const u32* map = ConstKeyGetDefaultMap();
    for (u32 key = 0; key < CONST_KEY_COUNT; ++key) {
        const u32 vk = OsInputVirtualKeyFromKey(key);
        if (map[key] == action && vk != 0 && !(vk & OS_KEY_EXTENDED)) return vk;
    }
    return 0;
}
u32 GeForwardKey() {
    return GeKeyFor(173);
}

// The frame number of a dump ("frame-000123.png"), 0 when the name has none.
u32 GeDumpFrame(const std::string& path) {
    const size_t at = path.rfind("frame-");
    return at == std::string::npos ? 0 : u32(std::strtoul(path.c_str() + at + 6, nullptr, 10));
}

// The plain baseline of the frame rate: a bare clear-and-present loop on the same back-end at the
// game view's size, for `seconds`. 0 when no device can be had here.
double GeBaselineFramesPerSecond(double seconds) {
    IDirect3D9* d3d = GxGlCreate9(D3D9_SDK_VERSION);
    if (!d3d) return 0;
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = 1024;
    pp.BackBufferHeight = 768;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = 1;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* dev = nullptr;
    if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x40, &pp, &dev) != D3D_OK) {
        d3d->Release();
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    u32 frames = 0;
    double elapsed = 0;
    while ((elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()) < seconds) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0);
        dev->Present(nullptr, nullptr, nullptr, nullptr);
        ++frames;
    }
    dev->Release();
    d3d->Release();
    return frames / elapsed;
}

class LocalPeerGameE2E : public LocalPeerE2E {
protected:
    LocalGameRole m_game;
    std::string m_password;

    void SetUp() override {
        LocalPeerE2E::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        LocalPeerMirrorClientTables();
        m_env["QZ_FRAME_DUMP"] = m_dir + "/dump:" + std::to_string(kGeFrameEvery);
        m_env["QZ_GX"] = "gl";
        m_env["LIBGL_ALWAYS_SOFTWARE"] = "1";
        m_env["GALLIUM_DRIVER"] = "llvmpipe";
        m_env["LP_NATIVE_VECTOR_WIDTH"] = "128";
        m_password = E2eUtf8(m_config.password.c_str());
    }
    void TearDown() override {
        m_files.SetGameHandOver(nullptr);
        m_game.Stop();
        LocalPeerE2E::TearDown();
    }

    // The peer's three roles, then the child logged in with the first character.
    void StartGame() {
        LocalPeerConfigApply(m_config, &m_auth, LocalPeerWriteSummary);
        LocalPeerConfigApplyGame(m_config, &m_auth, &m_game);
        m_game.appearanceOf = LocalPeerSummaryAppearance;
        m_game.SetRecordLimit(0);
        ASSERT_TRUE(m_game.Start());
        // The client opens the game connection on its servers' port, the file server's.
        m_files.SetGameHandOver([this](int fd, const std::vector<u8>& received) { return m_game.Adopt(fd, received); });
        m_auth.gamePort = m_files.Port();
        ASSERT_FALSE(m_auth.account.characters.empty());
        Start(" -email " + E2eUtf8(m_config.email.c_str()) + " -password " + m_password + " -character \"" +
              E2eUtf8(m_auth.account.characters[0].name.c_str()) + "\"");
    }

    // Plays the second character from the select screen and waits for the game view's first
    // position report after the entry.
    void Enter() {
        ASSERT_TRUE(
            WaitFor([&] { return Sampled(PregameShows(UI_PREGAME_CHILD_SELECT)); }, kGeRunMs, "character selection"));
        m_selectDump = NewestDump();
        // The other character: choosing it selects it on the server, then asks for the map server.
        ASSERT_GE(m_auth.account.characters.size(), 2u);
        m_playAt = std::chrono::steady_clock::now();
        Hand("play.txt", E2eUtf8(m_auth.account.characters[1].name.c_str()) + "\n");
        ASSERT_TRUE(WaitFor([&] { return Sampled(m_game.Entries() >= 1); }, kGeRunMs, "the game entry"));
        // Position reports go out when the player stops: the first comes with the walk.
        ASSERT_TRUE(WaitFor([&] { return Sampled(GameViewShown()); }, kGeRunMs, "the game view"));
        m_gameViewAt = SincePlay();
        m_dumpAtView = NewestDump();
        // The select screen's own gaps, up to the press of Play, are the start-up cases' business.
        m_level2AtEntry = LogLines(2).size();
    }

    // The probe's tree shows the game view (child 6 of "Game").
    bool GameViewShown() { return GameChildShown(UI_GAME_CHILD_VIEW); }
    bool GameChildShown(u32 child) {
        const std::string id = std::to_string(child) + " ";
        std::istringstream in(File("frames.txt"));
        std::string line;
        size_t depth = std::string::npos;
        while (std::getline(in, line)) {
            const size_t indent = line.find_first_not_of(' ');
            if (indent == std::string::npos) continue;
            if (depth == std::string::npos) {
                if (E2eContains(line, " Game shown")) depth = indent;
                continue;
            }
            if (indent <= depth) break;
            if (indent == depth + 2 && line.compare(indent, id.size(), id) == 0 && E2eContains(line, " shown"))
                return true;
        }
        return false;
    }

    // The frame reached from the game frame through the child ids `path` has painted.
    bool GamePathPainted(const std::vector<u32>& path) {
        std::istringstream in(File("frames.txt"));
        std::string line;
        size_t depth = std::string::npos, step = 0;
        while (std::getline(in, line) && step < path.size()) {
            const size_t indent = line.find_first_not_of(' ');
            if (indent == std::string::npos) continue;
            if (depth == std::string::npos) {
                if (E2eContains(line, " Game shown")) depth = indent;
                continue;
            }
            if (indent <= depth + 2 * step) return false;
            const std::string id = std::to_string(path[step]) + " ";
            if (indent != depth + 2 * (step + 1) || line.compare(indent, id.size(), id) != 0) continue;
            if (++step == path.size()) return E2eContains(line, " painted");
        }
        return false;
    }

    // The probe's tree shows the loading screen (child 0 of "Game") and, under it, the named child
    // shown; with no name, the loading screen exists at all (shown or fading).
    bool LoadingShows(const char* name) {
        std::istringstream in(File("frames.txt"));
        std::string line;
        const std::string id = std::to_string(UI_GAME_CHILD_LOADING) + " ";
        size_t game = std::string::npos, loading = std::string::npos;
        while (std::getline(in, line)) {
            const size_t indent = line.find_first_not_of(' ');
            if (indent == std::string::npos) continue;
            if (game == std::string::npos) {
                if (E2eContains(line, " Game shown")) game = indent;
                continue;
            }
            if (indent <= game) break;
            if (loading == std::string::npos) {
                if (indent == game + 2 && line.compare(indent, id.size(), id) == 0) {
                    if (!name) return true;
                    loading = indent;
                }
                continue;
            }
            if (indent <= loading) break;
            if (indent == loading + 2 && E2eContains(line, std::string(" ") + name + " shown")) return true;
        }
        return false;
    }

    double SincePlay() { return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_playAt).count(); }
    // Notes when the file server sent files (passes `done` through): the started archive holds
    // every listed file, so what comes down is what the case left out of it.
    bool Sampled(bool done) {
        const u32 sent = m_files.FilesSent();
        if (sent != m_filesSeen) {
            if (m_firstFileAt < 0) m_firstFileAt = Seconds();
            m_lastFileAt = Seconds();
            m_filesSeen = sent;
        }
        return done;
    }
    // Waits `ms`, still noting the files sent.
    void SampleFor(u32 ms) {
        WaitQuietly([&] { return Sampled(false); }, ms);
    }

    // The performance of the entry, reported beside the plain baseline of the same run.
    void ReportPerformance(double baseline) {
        const std::string first = DumpAfter(m_dumpAtView);
        const double firstAt = SincePlay();
        SampleFor(3000);
        const std::string a = NewestDump();
        const auto aAt = std::chrono::steady_clock::now();
        SampleFor(4000);
        const std::string b = NewestDump();
        const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - aAt).count();
        const double fps = GeDumpFrame(b) > GeDumpFrame(a) ? (GeDumpFrame(b) - GeDumpFrame(a)) / span : 0;
        const double download = m_firstFileAt < 0 ? 0 : m_lastFileAt - m_firstFileAt;
        RecordProperty("play_to_game_view_seconds", std::to_string(m_gameViewAt));
        RecordProperty("play_to_first_world_frame_seconds", first.empty() ? "none" : std::to_string(firstAt));
        RecordProperty("world_files_downloaded", std::to_string(m_filesSeen));
        RecordProperty("world_download_seconds", std::to_string(download));
        RecordProperty("game_view_frames_per_second", std::to_string(fps));
        RecordProperty("baseline_clear_present_frames_per_second", std::to_string(baseline));
        std::printf("performance: play to game view %.2f s, to first world frame %.2f s; %u world files in %.3f s; "
                    "game view %.1f frames/s, bare clear-and-present %.1f frames/s (1024 x 768)\n",
                    m_gameViewAt, firstAt, m_filesSeen, download, fps, baseline);
    }
    std::chrono::steady_clock::time_point m_playAt;
    std::string m_dumpAtView;
    double m_gameViewAt = 0, m_firstFileAt = -1, m_lastFileAt = -1;
    u32 m_filesSeen = 0;

    void Script(const std::string& lines) { Hand("script.txt", lines); }

    std::string NewestDump() {
        std::string newest;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(m_dir + "/dump", ec))
            if (e.path().extension() == ".png" && e.path().string() > newest) newest = e.path().string();
        return newest;
    }
    // The newest dump written after `after` (waits up to 10 s for one).
    std::string DumpAfter(const std::string& after) {
        std::string d;
        WaitQuietly([&] { return (d = NewestDump()) > after; }, 10000);
        return d > after ? d : std::string();
    }
    static bool Uniform(const PngImage& img) {
        for (size_t i = img.channels; i < img.pixels.size(); ++i)
            if (img.pixels[i] != img.pixels[i % img.channels]) return false;
        return true;
    }
    static bool Differ(const std::string& a, const std::string& b) {
        const PngImage x = PngReadFile(a), y = PngReadFile(b);
        return x.error.empty() && y.error.empty() && x.pixels != y.pixels;
    }

    // No file of the case folder and no peer record holds the password (UTF-8 or UTF-16).
    void ExpectNoPassword() {
        std::string utf16;
        for (char c : m_password) {
            utf16.push_back(c);
            utf16.push_back('\0');
        }
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_dir)) {
            if (!e.is_regular_file() || e.path().filename() == "Qz.exe") continue;
            const std::string bytes = E2eRead(e.path().string());
            EXPECT_FALSE(E2eContains(bytes, m_password)) << e.path();
            EXPECT_FALSE(E2eContains(bytes, utf16)) << e.path();
        }
        for (LocalPeerServer* server : {static_cast<LocalPeerServer*>(&m_auth), static_cast<LocalPeerServer*>(&m_game)}) {
            for (const LocalPeerMessage& m : server->Messages()) {
                const std::string bytes(m.decoded.begin(), m.decoded.end());
                EXPECT_FALSE(E2eContains(bytes, utf16)) << "C" << m.code;
                EXPECT_FALSE(E2eContains(bytes, m_password)) << "C" << m.code;
            }
            for (const std::string& note : server->Notes()) EXPECT_FALSE(E2eContains(note, m_password)) << note;
        }
    }

    // No level-2 line since the entry (the pre-game content's own gaps are the start-up cases').
    void ExpectNoLevel2() {
        const std::vector<std::string> lines = LogLines(2);
        for (size_t i = m_level2AtEntry; i < lines.size(); ++i) ADD_FAILURE() << lines[i];
    }
    size_t m_level2AtEntry = 0;

    std::string m_selectDump;
};

// Not a case: the set-up entry of the end-to-end cases, so that none of them spends its minute on the
// first run that the others start from.
class LocalPeerE2EStartedArchive : public LocalPeerE2E {
public:
    static std::string Make() { return StartedArchive(); }
};
TEST(LocalPeerE2EStartedArchive, DISABLED_Make) {
#if QZ_E2E_CONTENT_KIT
    ASSERT_FALSE(LocalPeerE2EStartedArchive::Make().empty());
#else
    GTEST_SKIP() << "the content kit is not part of this build";
#endif
}

// Enter, turn the camera in, walk forward for three seconds: one client run.
TEST_F(LocalPeerGameE2E, EntersTheOutpostTurnsTheCameraAndWalks) {
    m_config.world.facing = 0;  // along +x
    // The world's files come down in this run, to time their download.
    m_leaveOut = m_config.world.files;
    const double baseline = GeBaselineFramesPerSecond(2.0);
    StartGame();
    Enter();
    if (HasFatalFailure()) return;
    // Enter: the view draws the world, not the select screen's picture.
    ReportPerformance(baseline);
    SampleFor(kGeSettleMs - 7000);
    const std::string world = DumpAfter(m_selectDump);
    ASSERT_FALSE(world.empty()) << "no frame dump of the game view";
    const PngImage worldImg = PngReadFile(world);
    ASSERT_TRUE(worldImg.error.empty()) << worldImg.error;
    EXPECT_FALSE(Uniform(worldImg));
    if (!m_selectDump.empty()) {
        EXPECT_TRUE(Differ(world, m_selectDump));
    }
    ExpectNoLevel2();

    // Camera: four notches inward; the view closes in and nobody walks.
    const u32 walksBefore = m_game.CountOf(65);
    Script("0 wheel 120 512 384\n100 wheel 120 512 384\n200 wheel 120 512 384\n300 wheel 120 512 384\n");
    // On a loaded machine a frame can take seconds: wait for the first one that shows the change.
    std::string closer;
    EXPECT_TRUE(WaitFor([&] { return (closer = NewestDump()) > world && Differ(closer, world); }, 30000,
                        "a closer view"));
    ASSERT_FALSE(closer.empty());
    EXPECT_EQ(m_game.CountOf(65), walksBefore);

    // Walk: the forward action held for 3 s moves the peer's copy along the arrival facing.
    float from[2], to[2];
    m_game.PlayerPosition(from);
    const u32 reportsBefore = m_game.CountOf(75);
    const u32 forward = GeForwardKey();
    ASSERT_NE(forward, 0u);
    Script("0 hold " + std::to_string(forward) + " 3000\n");
    ASSERT_TRUE(WaitFor([&] { return m_game.CountOf(65) > walksBefore; }, 10000, "a walk request"));
    ASSERT_TRUE(WaitFor([&] { return m_game.CountOf(75) > reportsBefore; }, 15000, "the report after the walk"));
    m_game.PlayerPosition(to);
    EXPECT_GT(to[0] - from[0], 100.0f);
    EXPECT_LT(std::fabs(to[1] - from[1]), to[0] - from[0]);
    LocalPeerMessage report;
    ASSERT_TRUE(m_game.Last(75, &report));
    float reported;
    const u32 bits = report.U32(0);
    std::memcpy(&reported, &bits, 4);
    EXPECT_NEAR(reported, to[0], 1.0f);
    std::string walked;
    EXPECT_TRUE(WaitFor([&] { return (walked = NewestDump()) > closer && Differ(walked, closer); }, 30000,
                        "a view after the walk"));
    ExpectNoLevel2();
    EXPECT_TRUE(StopCleanly(15000));
    ExpectNoPassword();
}

// From Play to the world the loading screen covers the game frame: the map's name over its art and the
// map server's address once the client knows it; it fades out after the game view came, and nothing
// of it is refused on the way. (Its few seconds can fall between two frame dumps of a loaded machine:
// its pixels are the pixel test's.)
TEST_F(LocalPeerGameE2E, TheLoadingScreenShowsTheMapAndItsServerWhileTheMapLoads) {
    StartGame();
    ASSERT_TRUE(
        WaitFor([&] { return Sampled(PregameShows(UI_PREGAME_CHILD_SELECT)); }, kGeRunMs, "character selection"));
    ASSERT_GE(m_auth.account.characters.size(), 2u);
    Hand("play.txt", E2eUtf8(m_auth.account.characters[1].name.c_str()) + "\n");
    ASSERT_TRUE(WaitFor([&] { return Sampled(LoadingShows("Mission")); }, kGeRunMs, "the loading screen"));
    // The address comes once the mission module has the map server's; the screen stays up at least
    // until the world is ready and its fade has run.
    ASSERT_TRUE(WaitFor([&] { return Sampled(LoadingShows("ServerIp")); }, kGeRunMs, "the map server's address"));
    ASSERT_TRUE(WaitFor([&] { return Sampled(GameViewShown()); }, kGeRunMs, "the game view"));
    EXPECT_TRUE(WaitFor([&] { return !LoadingShows(nullptr); }, 30000, "the loading screen's fade"));
    for (const std::string& line : LogLines(2)) EXPECT_FALSE(E2eContains(line, "LdFrame")) << line;
    EXPECT_TRUE(StopCleanly(15000));
}

// The peer drops the game connection in the outpost: the client offers to reconnect, and the
// reconnection enters the map again. The game view's own level-2 lines are the entry case's to check.
TEST_F(LocalPeerGameE2E, ADroppedConnectionInTheOutpostReconnects) {
    StartGame();
    Enter();
    if (HasFatalFailure()) return;
    const u32 connections = m_game.EstablishedCount();
    ASSERT_TRUE(m_game.DropGame());
    // The offer comes once the client saw the connection end; Yes is its default button (Return).
    ASSERT_TRUE(WaitFor([&] { return GameChildShown(UI_GAME_CHILD_RECONNECT_LOST); }, 20000, "the offer to reconnect"));
    Script("0 key 13\n");
    ASSERT_TRUE(WaitFor([&] { return m_game.Entries() >= 2; }, kGeRunMs, "the second entry"));
    EXPECT_GT(m_game.EstablishedCount(), connections);
    EXPECT_TRUE(WaitFor([&] { return GameViewShown(); }, kGeRunMs, "the new game view"));
    EXPECT_TRUE(StopCleanly(15000));
    ExpectNoPassword();
}

// The leave question answered with its log-out button returns to character selection: the game
// server hears the leave, and the authentication role the summary upload of the character, whose
// record now names the test map. The game view's own level-2 lines are the entry case's to check.
TEST_F(LocalPeerGameE2E, LeavingReturnsToCharacterSelectionAndUploadsTheSummary) {
    StartGame();
    Enter();
    if (HasFatalFailure()) return;
    const std::u16string played = m_auth.account.characters[1].name;
    const std::vector<u8> stored = m_auth.account.characters[1].appearance;
    const u32 uploads = m_auth.CountOf(9);
    const u32 leaveKey = GeKeyFor(UI_ACTION_LEAVE);
    ASSERT_NE(leaveKey, 0u);
    Hand("leave.txt", "no\n");
    Script("0 key " + std::to_string(leaveKey) + "\n");
    ASSERT_TRUE(WaitFor([&] { return m_game.CountOf(8) >= 1; }, 20000, "the leave"));
    ASSERT_TRUE(WaitFor([&] { return PregameShows(UI_PREGAME_CHILD_SELECT); }, 30000, "character selection again"));
    ASSERT_TRUE(WaitFor([&] { return m_auth.CountOf(9) > uploads; }, 20000, "the summary upload"));
    LocalPeerMessage upload;
    ASSERT_TRUE(m_auth.Last(9, &upload));
    EXPECT_EQ(upload.Text(1), played);
    const std::vector<u8> blob = upload.Bytes(2);
    EXPECT_NE(blob, stored) << "the update reports a change";
    MsCliSummary summary{};
    u32 upgraded = 0;
    ASSERT_EQ(MsCliSummaryRead(u32(blob.size()), blob.data(), &summary, &upgraded), 1u);
    EXPECT_EQ(summary.mapId, m_config.world.mapId);
    MsCliSummary before{};
    ASSERT_EQ(MsCliSummaryRead(u32(stored.size()), stored.data(), &before, &upgraded), 1u);
    EXPECT_NE(before.mapId, summary.mapId);
    // The appearance is the character's own, as stored before the play.
    EXPECT_EQ(summary.wordA, before.wordA);
    EXPECT_EQ(summary.itemCount, before.itemCount);
    EXPECT_TRUE(StopCleanly(15000));
    ExpectNoPassword();
}

// Each hostile value is refused with its line (level 2 naming the message and the rule, from the
// module that takes it or from the game view that the module relays it to; level 1 for the cinematic
// overlay's mended order and the compass's ignored stroke), and the client runs on: it enters again
// for the next value (one a connection) and still runs 10 s after the last. A value that needs the
// player's input waits after its lead until that input is given.
TEST_F(LocalPeerGameE2E, HostileValuesAreRefusedAndTheClientRunsOn) {
    m_config.hostile = true;
    m_config.hostileDelayMs = 100;
    StartGame();
    Enter();
    if (HasFatalFailure()) return;
    const std::vector<LocalGameHostileValue> values = LocalGameRole::DefaultHostile(m_config.world);
    ASSERT_FALSE(values.empty());
    // The first value goes out soon after the entry, which can be before Enter() sees the game view:
    // its refusal is looked for from the log's start.
    size_t seen = 0;
    for (u32 i = 0; i < values.size(); ++i) {
        const LocalGameHostileValue& v = values[i];
        if (!v.paintedFirst.empty()) {
            ASSERT_TRUE(WaitFor([&] { return m_game.HostileHeld(); }, 20000, v.name.c_str()));
            ASSERT_TRUE(WaitFor([&] { return GamePathPainted(v.paintedFirst); }, kGeRunMs,
                                ("the first paint before " + v.name).c_str()));
            m_game.ReleaseHostile();
        }
        if (!v.hand.empty()) {
            ASSERT_TRUE(WaitFor([&] { return m_game.HostileHeld(); }, 20000, v.name.c_str()));
            // The lead's effect first, then the input and the frames that take it.
            WaitQuietly([] { return false; }, 1500);
            Script(v.hand);
            WaitQuietly([] { return false; }, 2000);
            m_game.ReleaseHostile();
        }
        ASSERT_TRUE(WaitFor([&] { return m_game.HostileSent() > i; }, 20000, v.name.c_str()));
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::vector<std::string> lines = LogLines(v.level);
                for (size_t k = seen; k < lines.size(); ++k)
                    if (E2eContains(lines[k], v.refusal)) return true;
                return false;
            },
            // A value that comes after many others (the 65th live stroke) is refused only once the
            // client has taken them all, which under the sanitizers on a loaded machine can take long.
            kGeRunMs, ("the refusal of " + v.name).c_str()));
        seen = i + 1 < values.size() ? LogLines(values[i + 1].level).size() : 0;
        if (i + 1 == values.size()) break;
        // The next value comes on the next connection: a refusal that kept this one open is ended
        // from the peer's side; the client offers to reconnect, or falls back to the select screen.
        if (!WaitQuietly([&] { return m_game.OpenConnectionCount() == 0; }, 1000)) {
            ASSERT_TRUE(m_game.DropGame());
        }
        bool offered = false;
        ASSERT_TRUE(WaitFor(
            [&] {
                offered = GameChildShown(UI_GAME_CHILD_RECONNECT_LOST);
                return offered || PregameShows(UI_PREGAME_CHILD_SELECT);
            },
            kGeRunMs, ("the way back after " + v.name).c_str()));
        if (offered) {
            Script("0 key 13\n");
        } else {
            Hand("play.txt", E2eUtf8(m_auth.account.characters[1].name.c_str()) + "\n");
        }
        ASSERT_TRUE(WaitFor([&] { return m_game.Entries() > i + 1; }, kGeRunMs, ("the entry after " + v.name).c_str()));
    }
    RecordProperty("hostile_values_checked", std::to_string(m_game.HostileSent()));
    EXPECT_FALSE(WaitQuietly([&] { return !Alive(); }, 10000)) << "the client ended after the last value";
    EXPECT_TRUE(StopCleanly(15000));
    ExpectNoPassword();
}

// Chat in the outpost: the input script clicks the chat's message input, types "hello" and Enter;
// the peer receives message 103 with "!hello" (the default tab's prefix) and word 0, and the line it
// echoes shows in the chat log.
TEST_F(LocalPeerGameE2E, ChatTypedInTheOutpostReachesThePeerAndItsEchoTheLog) {
    StartGame();
    Enter();
    if (HasFatalFailure()) return;
    // "input left top right bottom shown|hidden [focus]" and "line <text>" from the child's probe.
    std::vector<int> input;
    auto inputShown = [&] {
        std::istringstream in(File("chat.txt"));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string kind, shown;
            std::vector<int> r(4);
            if (!(words >> kind >> r[0] >> r[1] >> r[2] >> r[3] >> shown) || kind != "input") continue;
            input = r;
            return shown == "shown" && r[2] > r[0] && r[3] > r[1];
        }
        return false;
    };
    ASSERT_TRUE(WaitFor(inputShown, kGeRunMs, "the chat's message input")) << File("chat.txt");
    const std::string at = std::to_string((input[0] + input[2]) / 2) + " " + std::to_string((input[1] + input[3]) / 2);
    const u32 before = m_game.CountOf(103);
    Script("0 move " + at + "\n50 down left " + at + "\n100 up left " + at + "\n600 char hello\n1200 key 13\n");
    ASSERT_TRUE(WaitFor([&] { return m_game.CountOf(103) > before; }, 30000, "the chat line at the peer"))
        << File("chat.txt");
    LocalPeerMessage said;
    ASSERT_TRUE(m_game.Last(103, &said));
    EXPECT_EQ(said.Text(0), u"!hello");
    EXPECT_EQ(said.U32(1), 0u);
    EXPECT_TRUE(WaitFor(
        [&] {
            std::istringstream in(File("chat.txt"));
            std::string line;
            while (std::getline(in, line))
                if (line.rfind("line ", 0) == 0 && E2eContains(line, "hello")) return true;
            return false;
        },
        30000, "the echo in the chat log"))
        << File("chat.txt");
    EXPECT_TRUE(StopCleanly(15000));
}

}  // namespace
#endif
