/*
 * Runs pieces of music on a recording device and reads the results from its call log, the number
 * of living pieces and the state of each handle. A test creates pieces, then calls UpdateUntil,
 * which advances the engine by 10 ms steps until the decode thread and the update have brought
 * about the awaited call. The fixture keeps the handles and closes them before the base fixture
 * goes down. A derived fixture adds the outside music library, which must be registered before it
 * is loaded and let go once no piece uses it.
 */
#include <string>
#include <vector>

#include "Base/rtl/Path.h"
#include "Engine/Sound/SndInternal.h"
#include "Engine/Sound/tests/SndTestFixture.h"
#include "Os/OsReg.h"
#include "Os/OsStr.h"

namespace {

using sndtest::SndPlayFixture;
using sndtest::WaitFor;

// Music on the recording device, which reports every buffer playing until told otherwise.
class SndMusicTest : public SndPlayFixture {
protected:
    // Handles still owed a close. Close takes a handle out of the list before closing it, so that
    // TearDown does not close it a second time.
    std::vector<HMusic> m_open;

    void TearDown() override {
        for (HMusic h : m_open) HandleClose(h);
        SndPlayFixture::TearDown();
    }
    HMusic Create(const std::u16string& name, u32 flags = 0) {
        SndParams p;
        p.flags = flags;
        HMusic h = SndMusicCreate(name.c_str(), &p);
        m_open.push_back(h);
        return h;
    }
    void Close(HMusic h) {
        std::erase(m_open, h);
        HandleClose(h);
    }
    // Counts over the whole test, so the second piece to be heard is awaited as 2, not as one
    // more.
    u32 Plays() const { return m_device.Count("PlaySound"); }
    // Updates in 10 ms steps until the condition holds.
    template <class F>
    static bool UpdateUntil(F done) {
        return WaitFor([&] {
            Update(10);
            return done();
        });
    }
    std::u16string Piece(const std::string& name) { return WriteFile(name, Mono(16)); }
};

TEST_F(SndMusicTest, ThreeRequestsWhileOnePlaysLeaveOnlyTheLastToFollow) {
    const HMusic first = Create(Piece("a.mp3"));
    ASSERT_TRUE(UpdateUntil([&] { return Plays() == 1; }));
    const HMusic b = Create(Piece("b.mp3"));
    const HMusic c = Create(Piece("c.mp3"));
    const HMusic d = Create(Piece("d.mp3"));
    // Pieces waiting for their turn are counted as well: one is playing and three are queued. When
    // d starts, b and c are dropped unheard and a has ended, which leaves 1.
    EXPECT_EQ(SndMusicCountForTest(), 4u);
    ASSERT_TRUE(UpdateUntil([&] { return Plays() == 2; }));
    EXPECT_FALSE(SndMusicIsPlaying(first));
    EXPECT_FALSE(SndMusicIsPlaying(b));
    EXPECT_FALSE(SndMusicIsPlaying(c));
    EXPECT_TRUE(SndMusicIsPlaying(d));
    EXPECT_EQ(SndMusicCountForTest(), 1u);
    // Only the stream bit reaches the stream: music never loops by itself.
    for (const std::string& call : m_device.Calls())
        if (call.rfind("CreateSound", 0) == 0) {
            EXPECT_EQ(call.rfind("CreateSound 0x40000000 ", 0), 0u) << call;
        }
}

TEST_F(SndMusicTest, AKeptPieceIsNotInterruptedAndTheNextWaits) {
    const HMusic kept = Create(Piece("a.mp3"), SND_FLAG_MUSIC_KEEP);
    ASSERT_TRUE(UpdateUntil([&] { return Plays() == 1; }));
    const HMusic next = Create(Piece("b.mp3"));
    // 200 ms of updates give the second piece ample chance to start. The device goes on reporting
    // the first as playing, so the play count has to stay at 1.
    for (int i = 0; i < 20; ++i) Update(10);
    EXPECT_EQ(Plays(), 1u);
    EXPECT_TRUE(SndMusicIsPlaying(kept));
    // A piece that waits in the queue also counts as playing, so this call does not tell whether
    // it can be heard yet.
    EXPECT_TRUE(SndMusicIsPlaying(next));
    m_device.playing = false;  // the kept piece comes to its end
    ASSERT_TRUE(UpdateUntil([&] { return Plays() == 2; }));
    EXPECT_FALSE(SndMusicIsPlaying(kept));
}

TEST_F(SndMusicTest, FadeAllCapsTheFadeAndClosingTheHandleFades) {
    const HMusic a = Create(Piece("a.mp3"));
    EXPECT_EQ(SndMusicGetFadeTimeForTest(a), 1000u);
    ASSERT_TRUE(UpdateUntil([&] { return Plays() == 1; }));
    SndMusicFadeAll(10000);
    // The fade starts out at 1000 ms. A request for 10000 is cut to 3500, so no fade of all music
    // lasts longer than that.
    EXPECT_EQ(SndMusicGetFadeTimeForTest(a), 3500u);
    ASSERT_TRUE(UpdateUntil([&] { return SndMusicCountForTest() == 0; }));

    const HMusic b = Create(Piece("b.mp3"));
    ASSERT_TRUE(UpdateUntil([&] { return Plays() == 2; }));
    // The first piece's fade may already have sent the silent volume, so the test waits for the
    // count to rise above this value instead of for a fixed number.
    const u32 volumesBefore = m_device.Count("SetSoundVolume -10000");
    Close(b);
    // The fade task brings the piece down to silence on the decode thread.
    ASSERT_TRUE(UpdateUntil([&] { return m_device.Count("SetSoundVolume -10000") > volumesBefore; }));
    ASSERT_TRUE(UpdateUntil([&] { return SndMusicCountForTest() == 0; }));
}

TEST_F(SndMusicTest, AMissingFileIsLoggedAndTheNextPieceFollows) {
    const std::u16string missing = std::u16string(m_home.path.begin(), m_home.path.end()) + u"/none.mp3";
    // The keep flag makes the case harder: a kept piece holds back the next one while it plays,
    // but one that fails to open must not.
    Create(missing, SND_FLAG_MUSIC_KEEP);
    const HMusic next = Create(Piece("b.mp3"));
    ASSERT_TRUE(UpdateUntil([&] { return Plays() == 1; }));
    EXPECT_TRUE(SndMusicIsPlaying(next));
    bool heard = false;
    const std::u16string start = u"Music '" + missing + u"' failed to open (";
    // The text is compared up to the opening bracket, because what follows there is the reason for
    // the failure.
    for (const auto& [level, text] : sndtest::g_log) heard |= level == 2 && text.rfind(start, 0) == 0;
    EXPECT_TRUE(heard);
}

TEST_F(SndMusicTest, AnEmptyFileOrAScriptFileEndsItsPiece) {
    // Five bytes suffice: the four of the RIFF mark, by which the file is known as a script, and
    // one more. Music can't play a script, so the piece ends as the empty file's does.
    const std::vector<u8> script = {RIFF_MAGIC[0], RIFF_MAGIC[1], RIFF_MAGIC[2], RIFF_MAGIC[3], 8};
    for (const auto& bytes : {std::vector<u8>{}, script}) {
        SCOPED_TRACE(bytes.size());
        const HMusic h = Create(WriteFile("x.bin", bytes));
        ASSERT_TRUE(UpdateUntil([&] { return SndMusicCountForTest() == 0; }));
        EXPECT_FALSE(SndMusicIsPlaying(h));
        EXPECT_EQ(Plays(), 0u);
    }
}

TEST_F(SndMusicTest, ChannelAndOwnVolumeReachThePlayingPiece) {
    SndParams p;
    p.flags = SND_CHANNEL_MUSIC;
    const std::u16string name = Piece("a.mp3");
    const HMusic h = SndMusicCreate(name.c_str(), &p);
    m_open.push_back(h);
    ASSERT_TRUE(UpdateUntil([&] { return Plays() == 1; }));
    SndMusicSetVolume(h, 0.5f);
    EXPECT_EQ(m_device.Count("SetSoundVolume " + std::to_string(SndLinearToMb(0.5f))), 1u);
    SndSetVolume(SND_CHANNEL_MUSIC, 0.5f);
    // The two volumes add up in millibels. Half level is -602, so the piece's own 0.5 gives -602
    // and the channel's 0.5 on top gives -1204.
    EXPECT_EQ(m_device.Count("SetSoundVolume " + std::to_string(2 * SndLinearToMb(0.5f))), 1u);
}

TEST_F(SndMusicTest, WithSoundOffAHandleHasNoPiece) {
    SndShutdown();
    const HMusic h = Create(Piece("a.mp3"));
    EXPECT_FALSE(SndMusicIsPlaying(h));
    EXPECT_EQ(SndMusicCountForTest(), 0u);
}

TEST_F(SndMusicTest, CallbacksAreKeptForTheMusicLibrary) {
    auto one = [](u32) -> u32 { return 1; };
    auto two = [](u32) -> u32 { return 2; };
    SndSetMusicCallbacks(one, two, nullptr);
    EXPECT_EQ(SndMusicCallbacksForTest()[0], static_cast<SndCallback>(one));
    EXPECT_EQ(SndMusicCallbacksForTest()[1], static_cast<SndCallback>(two));
    EXPECT_EQ(SndMusicCallbacksForTest()[2], nullptr);
    // The callbacks outlive the test, so they are set back to null here.
    SndSetMusicCallbacks(nullptr, nullptr, nullptr);
}

// The outside music library, found through the registry value of the test home.
class SndMusicLibraryTest : public SndMusicTest {
protected:
    std::string m_module;

    void SetUp() override {
        SndMusicTest::SetUp();
        sndfake::Library().Reset();
        char16_t path[512];
        PathJoin(path, u"m", u"ds_Vantreth.dll", 512);
        char narrow[1536];
        OsStrToAnsi(narrow, path, sizeof narrow);
        m_module = narrow;
        OsRegKey key = OsRegCreateKey(OsRegHiveKey(OS_REG_CURRENT_USER), u"Software\\Songsmith", OS_REG_KEY_ALL_ACCESS);
        OsRegWriteString(key, u"MusicPath", u"m");
        OsRegCloseKey(key);
        sndfake::RegisterMusicLibrary(m_module.c_str());
        // The load comes last because it needs both the registry value for the folder and a module
        // registered under the joined name.
        ASSERT_TRUE(SndMusicPluginLoad());
    }
    void TearDown() override {
        for (HMusic h : m_open) HandleClose(h);
        // The base TearDown walks the same list, so it is emptied here. The pieces go before the
        // unload because they stream from the library, and the module's name is unregistered last.
        m_open.clear();
        SndMusicDestroyAll();
        SndMusicPluginUnload();
        sndfake::UnregisterMusicLibrary(m_module.c_str());
        SndMusicTest::TearDown();
    }
};

TEST_F(SndMusicLibraryTest, APieceStreamsFromTheLibraryAtItsVolume) {
    sndfake::Library().volume = -300;
    // The name belongs to no file, so a start of the device proves that the sound came from the
    // library. Its volume of -300 is handed on with the play call.
    Create(u"no such file");
    ASSERT_TRUE(UpdateUntil([&] { return Plays() == 1; }));
    EXPECT_EQ(sndfake::Library().startCalls.load(), 1u);
    EXPECT_EQ(m_device.Count("PlaySound 0x40040000 -300"), 1u);
}

TEST_F(SndMusicLibraryTest, TheNoLibraryFlagNeverAsksIt) {
    Create(Piece("a.mp3"), SND_FLAG_NO_PLUGIN);
    ASSERT_TRUE(UpdateUntil([&] { return Plays() == 1; }));
    // The library is loaded and ready in this fixture, so it is the flag that keeps it from being
    // asked.
    EXPECT_EQ(sndfake::Library().startCalls.load(), 0u);
    EXPECT_EQ(m_device.Count("PlaySound 0x50040000 0"), 1u);
}

}  // namespace
