// The client end to end into the test map: the peer's game role on 127.0.0.1 beside its
// authentication and file servers, the client playing the kit's character, entering the outpost,
// turning the camera, walking and leaving; dropped and reconnected; and fed the hostile values.
// Input reaches the child through scripts the test side hands over when the child is ready for them
// ("script.txt", run by the child's probe from that moment on the game window).
//
// Disabled for now: after the map-server answer (address, then result) the client does not yet
// connect to the game server, so no case gets past the entry.
#if __has_include("Tools/LocalPeer/tests/e2e/LocalPeerE2EHarness.h")
#include "Tools/LocalPeer/tests/e2e/LocalPeerE2EHarness.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Base/rtl/tests/PngRead.h"
#include "Client/Mission/MsCliCodec.h"
#include "Os/OsInput.h"
#include "Text/ConstKey.h"
#include "Tools/LocalPeer/LocalGameRole.h"
#include "Ui/UiPregame.h"

namespace {

// One game run: start, login, entry and its checks within the 60 s of an end-to-end case.
constexpr u32 kGeRunMs = 60000;
// The agent-init announcement's frames settle within this before a dump counts.
constexpr u32 kGeSettleMs = 10000;
constexpr u32 kGeFrameEvery = 15;

// The virtual key that the default key map gives the forward action.
u32 GeForwardKey() {
    const u32* map = ConstKeyGetDefaultMap();
    for (u32 key = 0; key < CONST_KEY_COUNT; ++key)
        if (map[key] == 173) return OsInputVirtualKeyFromKey(key);
    return 0;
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
        m_game.Stop();
        LocalPeerE2E::TearDown();
    }

    // The peer's three roles, then the child logged in with the first character.
    void StartGame() {
        LocalPeerConfigApply(m_config, &m_auth, LocalPeerWriteSummary);
        LocalPeerConfigApplyGame(m_config, &m_auth, &m_game);
        m_game.SetRecordLimit(0);
        ASSERT_TRUE(m_game.Start());
        m_auth.gamePort = m_game.Port();
        ASSERT_FALSE(m_auth.account.characters.empty());
        Start(" -email " + E2eUtf8(m_config.email.c_str()) + " -password " + m_password + " -character \"" +
              E2eUtf8(m_auth.account.characters[0].name.c_str()) + "\"");
    }

    // Plays the second character from the select screen and waits for the game view's first
    // position report after the entry.
    void Enter() {
        ASSERT_TRUE(WaitFor([&] { return PregameShows(UI_PREGAME_CHILD_SELECT); }, kGeRunMs, "character selection"));
        m_selectDump = NewestDump();
        // The other character: choosing it selects it on the server, then asks for the map server.
        ASSERT_GE(m_auth.account.characters.size(), 2u);
        Hand("play.txt", E2eUtf8(m_auth.account.characters[1].name.c_str()) + "\n");
        m_level2AtEntry = LogLines(2).size();
        ASSERT_TRUE(WaitFor([&] { return m_game.Entries() >= 1; }, kGeRunMs, "the game entry"));
        ASSERT_TRUE(WaitFor([&] { return m_game.CountOf(75) >= 1; }, kGeRunMs, "the first position report"));
    }

    // Hands a file to the child whole (written aside, then renamed).
    void Hand(const std::string& name, const std::string& text) {
        std::ofstream(m_dir + "/" + name + ".new") << text;
        std::filesystem::rename(m_dir + "/" + name + ".new", m_dir + "/" + name);
    }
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

// Enter, turn the camera in, walk forward for three seconds: one client run.
TEST_F(LocalPeerGameE2E, DISABLED_EntersTheOutpostTurnsTheCameraAndWalks) {
    m_config.world.facing = 0;  // along +x
    StartGame();
    Enter();
    if (HasFatalFailure()) return;
    const double entered = Seconds();
    RecordProperty("play_to_game_view_seconds", std::to_string(entered));
    // Enter: the view draws the world, not the select screen's picture.
    std::this_thread::sleep_for(std::chrono::milliseconds(kGeSettleMs));
    const std::string world = DumpAfter(m_selectDump);
    ASSERT_FALSE(world.empty()) << "no frame dump of the game view";
    const PngImage worldImg = PngReadFile(world);
    ASSERT_TRUE(worldImg.error.empty()) << worldImg.error;
    EXPECT_FALSE(Uniform(worldImg));
    if (!m_selectDump.empty()) EXPECT_TRUE(Differ(world, m_selectDump));
    ExpectNoLevel2();

    // Camera: four notches inward; the view closes in and nobody walks.
    const u32 walksBefore = m_game.CountOf(65);
    Script("0 wheel 120 512 384\n100 wheel 120 512 384\n200 wheel 120 512 384\n300 wheel 120 512 384\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::string closer = DumpAfter(world);
    ASSERT_FALSE(closer.empty());
    EXPECT_TRUE(Differ(closer, world));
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
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const std::string walked = DumpAfter(closer);
    ASSERT_FALSE(walked.empty());
    EXPECT_TRUE(Differ(walked, closer));
    ExpectNoLevel2();
    EXPECT_TRUE(StopCleanly(15000));
    ExpectNoPassword();
}

// The peer drops the game connection in the outpost: the client offers to reconnect, and the
// reconnection enters the map again.
TEST_F(LocalPeerGameE2E, DISABLED_ADroppedConnectionInTheOutpostReconnects) {
    StartGame();
    Enter();
    if (HasFatalFailure()) return;
    const u32 connections = m_game.EstablishedCount();
    ASSERT_TRUE(m_game.DropGame());
    // The offer comes once the client saw the connection end; Yes is its default button (Return).
    WaitQuietly([&] { return m_game.OpenConnectionCount() == 0; }, 10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    Script("0 key 13\n");
    ASSERT_TRUE(WaitFor([&] { return m_game.Entries() >= 2; }, kGeRunMs, "the second entry"));
    EXPECT_GT(m_game.EstablishedCount(), connections);
    ExpectNoLevel2();
    EXPECT_TRUE(StopCleanly(15000));
    ExpectNoPassword();
}

// Each hostile value is refused with its level-2 line, and the client runs on.
TEST_F(LocalPeerGameE2E, DISABLED_HostileValuesAreRefusedAndTheClientRunsOn) {
    m_config.hostile = true;
    m_config.hostileDelayMs = 2000;
    StartGame();
    Enter();
    if (HasFatalFailure()) return;
    const std::vector<LocalGameHostileValue> values = LocalGameRole::DefaultHostile(m_config.world);
    u32 checked = 0;
    for (const LocalGameHostileValue& v : values) {
        if (!WaitQuietly([&] { return m_game.HostileSent() > checked; }, 20000)) break;
        const std::string code = v.name.substr(0, v.name.find(' '));
        EXPECT_TRUE(WaitFor(
            [&] {
                for (const std::string& line : LogLines(2))
                    if (E2eContains(line, code)) return true;
                return false;
            },
            10000, v.name.c_str()));
        ++checked;
        // The client keeps running; the next value needs its next connection.
        std::this_thread::sleep_for(std::chrono::milliseconds(kGeSettleMs));
        ASSERT_GT(m_pid, 0) << "the client ended after " << v.name;
        Script("0 key 13\n");
    }
    EXPECT_GE(checked, 1u);
    RecordProperty("hostile_values_checked", std::to_string(checked));
    EXPECT_TRUE(StopCleanly(15000));
    ExpectNoPassword();
}

}  // namespace
#endif
