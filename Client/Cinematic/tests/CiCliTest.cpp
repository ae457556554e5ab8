// The cinematic module against the local game peer on 127.0.0.1: script chunks, playback, the end of
// a cinematic, the camera that the game view answers, subtitles, the cinematic agent, the skip
// request and the refusal of bad messages. A test frame records the UI messages and answers the
// camera query.
#include <cmath>
#include <cstring>

#include "Base/rtl/tests/TestFileEnv.h"
#include "Client/Cinematic/CiCliInternal.h"
#include "Client/Cinematic/tests/CiScriptWriter.h"
#include "Client/tests/CliTestFixture.h"
#include "Engine/Agent/tests/AgTestSupport.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Sound/SndApi.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"

namespace {

// Namespace-scope initialisation registers the test data directory before a test body runs; the
// pointer itself is not read again here.
const auto* const g_msgDataDir = QzAddFileEnvironment(new ExeTestDataDirEnvironment, __FILE__);

using clitest::g_heard;
using clitest::Heard;

// The game view's camera as the test frame answers it; silent when not set.
struct GameCamera {
    // While this is false the camera query returns without writing, so whatever the asking code
    // put in its outputs stays there.
    bool answers = false;
    float eye[3] = {};
    float lookAt[3] = {};
};
GameCamera g_camera;

// Subtitle and title texts as the broadcasts carried them.
struct TextSeen {
    u32 code;
    // One entry for a subtitle; two for a title message, the title first and the second text after
    // it.
    std::vector<std::u16string> texts;
    u32 ms;
};
std::vector<TextSeen> g_texts;

// Takes its own copy, so the text can be compared after the broadcast or the task that produced it
// has returned. A null text becomes an empty string.
std::u16string Copy(const TextWord* t) {
    return t ? std::u16string(t, TextGetLength(t)) : std::u16string();
}

// Records the texts and answers the camera query; other codes go on to the default procedure. It
// sees the three module codes only because SetUp subscribes the frame to them.
u32 TestFrameProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case CI_UI_CAMERA_QUERY: {
            if (!g_camera.answers) return 0;
            // The record is const, but its members point at the asker's storage, so the answer is
            // written through them and not through the return value.
            const auto* q = reinterpret_cast<const CiUiCameraQuery*>(value);
            for (u32 i = 0; i < 3; ++i) {
                q->eye[i] = g_camera.eye[i];
                q->lookAt[i] = g_camera.lookAt[i];
            }
            *q->viewAngle = 1.0f;
            return 0;
        }
        case CI_UI_SUBTITLE: {
            const auto* s = reinterpret_cast<const CiUiSubtitle*>(value);
            g_texts.push_back({msg->code, {Copy(s->text)}, s->milliseconds});
            return 0;
        }
        case CI_UI_TITLE: {
            const auto* t = reinterpret_cast<const CiUiTitle*>(value);
            g_texts.push_back({msg->code, {Copy(t->title), Copy(t->second)}, t->milliseconds});
            return 0;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

// Builds an expected broadcast; a code without words is expected with a null payload. Braced
// initialisers are evaluated left to right, so words.empty() is read before the vector is moved
// away.
Heard H(u32 code, std::vector<u32> words = {}) {
    return Heard{code, words.empty(), std::move(words)};
}
u32 Bits(float f) {
    return std::bit_cast<u32>(f);
}
// Milliseconds as the module turns them into seconds.
u32 Seconds(u32 ms) {
    // Must keep the same float expression as the module, since payload words are compared bit by
    // bit. For 1500 ms the word is the bit pattern of float(1500) * 0.001f, about 1.5.
    return Bits(float(ms) * 0.001f);
}
// 0x10000075 carries its value in the payload pointer itself.
Heard Begun(u32 value) {
    // Value 0 looks like a null payload, so the null mark is set although one word is still
    // listed: Begun(0) is {code, true, {0}}, Begun(1) is {code, false, {1}}.
    return Heard{CI_UI_BEGUN, value == 0, {value}};
}

// Drives the module from both ends: Deliver and Load send server messages, Update and Ctx call the
// client inside a task, and the recorders for UI, map, view and sound are read afterwards. Those
// recorders are mostly globals, so SetUp has to empty them for each test.
class CiCliTest : public clitest::CliFixture {
protected:
    void RegisterModule() override { CliRegisterModules(); }
    void MirrorModule() override { clitest::MirrorTablesOnce(CiCliSendTable, CiCliRecvTable); }
    // Tells the recorder how many words to read behind each payload pointer. CI_UI_BEGUN needs the
    // special mark because its payload is the value itself and must not be followed as a pointer.
    std::map<u32, u32> PayloadWords() override {
        return {
            {CI_UI_SHAKE, 2},   {CI_UI_SHAKE_SMOOTH, 3},   {CI_UI_COUNTER, 2},         {CI_UI_ENDED, 0},
            {CI_UI_FADE_IN, 1}, {CI_UI_FADE_TO, 3},        {CI_UI_EMPTY_STARTED, 0},
            {CI_UI_BEGUN, clitest::PAYLOAD_IS_VALUE},
        };
    }

    void SetUp() override {
        AgMsgRegister();  // before the connection holds the channel
        clitest::CliFixture::SetUp();
        // Camera, texts and call lists outlive a single test, so they are emptied before the
        // connection can add anything to them.
        g_camera = GameCamera{};
        g_texts.clear();
        MapCallsForTest().clear();
        SndRecordedCalls().clear();
        InTask([] {
            // The frame has to be there before messages arrive, or a camera query or subtitle
            // broadcast would find no test listener.
            const u32 frame = FrameCreate(0, 0, 0, TestFrameProc, 0, nullptr);
            for (u32 code : {CI_UI_CAMERA_QUERY, CI_UI_SUBTITLE, CI_UI_TITLE}) FrameSubscribe(frame, code);
            const f32 bounds[4] = {0, 0, 20000, 20000};
            AgSetWorldBounds(bounds);
        });
        // A fatal failure inside Connect only leaves Connect; the macro turns it into a fatal
        // failure of SetUp, so the test body is not run without a connection.
        ASSERT_NO_FATAL_FAILURE(Connect());
    }
    void TearDown() override {
        // The reverse of SetUp: the connection goes first, then the agent messages are
        // unregistered.
        clitest::CliFixture::TearDown();
        AgMsgUnregister();
    }

    template <class F>
    auto Ctx(F f) {
        // The null pointer sits in an unevaluated operand and only serves to deduce the result
        // type. That type must be default constructible, so f cannot return void.
        decltype(f(static_cast<CiCliContext*>(nullptr))) out{};
        InTask([&] { out = f(CiCliGetContext()); });
        return out;
    }

    // Sends a script in chunks of at most 1024 bytes, then the empty chunk.
    void Load(const std::vector<u8>& script) {
        // A script of 2065 bytes goes out as 1024, 1024 and 17. An empty script skips the loop and
        // sends only the closing chunk.
        for (u32 at = 0; at < script.size(); at += CI_CHUNK_MAX) {
            const u32 n = std::min<u32>(CI_CHUNK_MAX, u32(script.size()) - at);
            Deliver({261, n, uptr(script.data() + at)});
        }
        // The empty chunk is what turns the buffered bytes into a player; without it the script
        // just stays in the buffer.
        Deliver({261, 0, 0});
    }

    struct Frame {
        float eye[3], lookAt[3], view;
        u32 flags;
    };
    // Starts from a zeroed frame each time, so values from an earlier update cannot pass for
    // output of this one.
    Frame Update(float dt) {
        Frame f{};
        InTask([&] { CiCliUpdate(f.eye, f.lookAt, dt, &f.view, &f.flags); });
        return f;
    }

    static u32 MapCalls(const char* name) {
        u32 n = 0;
        for (const MapCall& c : MapCallsForTest()) n += std::strcmp(c.name, name) == 0;
        return n;
    }
    u32 AvCalls(const char* name) const {
        return avCalls.Count(name);
    }
    AvCallRecorder avCalls;
    static u32 SndCalls(const char* name) {
        u32 n = 0;
        for (const SndCall& c : SndRecordedCalls()) n += std::strcmp(c.name, name) == 0;
        return n;
    }
    u32 Skips() {
        // Flushes what the client has queued, then makes a round trip: the peer sends 12 and waits
        // for the matching 10. A skip request sent earlier has arrived by then, so the count can
        // also prove that none was sent.
        InTask([] { MsgConnFlush(GcGetGameConnection()); });
        EXPECT_TRUE(server.Send({12}));
        // WaitForMessage expects the total number of replies so far, so each extra 12 must be
        // counted or later waits would be satisfied too early.
        ++answered;
        EXPECT_TRUE(server.WaitForMessage(10, answered, 5000, [] { RunTask(1); }));
        return server.CountOf(102);
    }
};

// ---- Tables ------------------------------------------------------------------------------------------------

TEST_F(CiCliTest, EveryCodeIsFiledWithTheFieldsOfItsMessage) {
    // The field lists of the messages, written out by hand.
    const std::vector<std::pair<u32, std::vector<u32>>> server = {
        {255, {}},    {256, {0x104, 0x104}}, {257, {0x104}},  {258, {0x104}},
        {259, {0x404, 0x204, 0x5017}},       {260, {}},       {261, {0x4000B, 0x6}}, {262, {}},
    };
    u32 count = 0;
    const MsgRecvEntry* recv = CiCliRecvTable(&count);
    ASSERT_EQ(count, server.size());
    for (u32 i = 0; i < count; ++i) {
        EXPECT_EQ(recv[i].layout[0], server[i].first);
        // Word 0 of a layout is the message code and wordCount includes it, so the fields are the
        // words from 1 up to wordCount.
        EXPECT_EQ(std::vector<u32>(recv[i].layout + 1, recv[i].layout + recv[i].wordCount), server[i].second);
        EXPECT_NE(recv[i].handler, nullptr);
    }
    const MsgSendEntry* send = CiCliSendTable(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(send[0].layout[0], 102u);
    EXPECT_EQ(send[0].wordCount, 1u);
}

// ---- Loading and playback -------------------------------------------------------------------------------

TEST_F(CiCliTest, ChunksBuildOneScriptAndNothingBeginsBefore260) {
    CiScriptWriter w;
    for (u32 i = 0; i < 187; ++i) w.Cmd(CI_OP_MARKER, 0, 0, {i});
    w.Cmd(28, 0, 0, {});
    // Pins the size so that the script needs three chunks, 1024 + 1024 + 17, and the joining
    // across chunk borders is really exercised.
    ASSERT_EQ(w.Size(), 2065u);
    // Sends the chunks by hand instead of through Load, so the state before the empty chunk can be
    // checked.
    for (u32 at = 0; at < w.Size(); at += CI_CHUNK_MAX)
        Deliver({261, std::min<u32>(CI_CHUNK_MAX, w.Size() - at), uptr(w.Bytes().data() + at)});
    EXPECT_EQ(Ctx([](CiCliContext* c) { return c->scriptBuffer.Count(); }), 2065u);
    EXPECT_EQ(Ctx([](CiCliContext*) { return CiCliIsPlaying(); }), 0u);
    Deliver({261, 0, 0});
    // 187 markers and the one closing command make 188; the buffer is emptied once the player has
    // taken the script.
    EXPECT_EQ(Ctx([](CiCliContext* c) { return c->player->commands.Count(); }), 188u);
    EXPECT_EQ(Ctx([](CiCliContext* c) { return c->scriptBuffer.Count(); }), 0u);
    // Counts as playing as soon as the player exists. The broadcast, the map freeze and the hold
    // wait for 260.
    EXPECT_EQ(Ctx([](CiCliContext*) { return CiCliIsPlaying(); }), 1u);
    EXPECT_TRUE(g_heard.empty());
    EXPECT_EQ(MapCalls("MapFreezeUpdates"), 0u);
    EXPECT_FALSE(DnIsHeld());
    // Before playback, 256 says nothing.
    Deliver({256, 3, 4});
    EXPECT_TRUE(g_heard.empty());

    Deliver({260});
    EXPECT_EQ(g_heard, (std::vector<Heard>{Begun(1)}));
    EXPECT_EQ(MapCalls("MapFreezeUpdates"), 1u);
    EXPECT_EQ(AvCalls("AvCinematicBegin"), 1u);
    EXPECT_TRUE(DnIsHeld());
    EXPECT_TRUE(Ctx([](CiCliContext* c) { return c->player->flags & CI_PLAYER_BEGUN; }));
    g_heard.clear();
    Deliver({256, 3, 4});
    EXPECT_EQ(g_heard, (std::vector<Heard>{H(CI_UI_COUNTER, {3, 4})}));

    // A chunk during playback ends that cinematic first, then is kept.
    g_heard.clear();
    const u8 bytes[3] = {1, 2, 3};
    // Only three bytes and no empty chunk, so they stay in the buffer as the start of the next
    // script and no new player appears.
    Deliver({261, 3, uptr(bytes)});
    EXPECT_EQ(g_heard, (std::vector<Heard>{H(CI_UI_ENDED)}));
    EXPECT_EQ(Ctx([](CiCliContext* c) { return c->scriptBuffer.Count(); }), 3u);
    EXPECT_EQ(Ctx([](CiCliContext*) { return CiCliIsPlaying(); }), 0u);
    EXPECT_FALSE(DnIsHeld());
    EXPECT_EQ(MapCalls("MapUnfreezeUpdates"), 1u);
    EXPECT_EQ(AvCalls("AvCinematicEnd"), 1u);
}

// Message 258 starts a cinematic without a script, which is why the invalid script line is
// expected in the log. Its field decides whether CI_UI_EMPTY_STARTED follows the begin.
TEST_F(CiCliTest, AnEmptyCinematicBeginsWithValueZeroAndItsFlag) {
    LogWatch log;
    Deliver({258, 0});
    EXPECT_EQ(g_heard, (std::vector<Heard>{Begun(0)}));
    EXPECT_EQ(log.Count(u"Invalid cinematic script received"), 1u);
    g_heard.clear();
    Deliver({258, 1});
    // The order matters: the running cinematic is ended before the new one begins, and the flag
    // broadcast comes last.
    EXPECT_EQ(g_heard, (std::vector<Heard>{H(CI_UI_ENDED), Begun(0), H(CI_UI_EMPTY_STARTED)}));
    EXPECT_EQ(log.Count(u"Cinematic already running (map #"), 1u);
    EXPECT_TRUE(DnIsHeld());
}

TEST_F(CiCliTest, TheSkipRequestLeavesOnlyWhileAPlayerExists) {
    InTask([] { CiCliRequestSkip(); });
    EXPECT_EQ(Skips(), 0u);
    // A script without commands is still enough to create a player, and the request needs no 260
    // before it.
    Load(CiScriptWriter().Bytes());
    InTask([] { CiCliRequestSkip(); });
    EXPECT_EQ(Skips(), 1u);
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(102, &m));
}

TEST_F(CiCliTest, AfterTheCommandTrackEmptiesTheNextUpdateEndsTheCinematic) {
    CiScriptWriter w;
    // The marker is due at 500 ms. Two updates of 0.25 s add up to exactly 0.5 in binary floating
    // point, so the first leaves it waiting and the second runs it.
    w.Cmd(CI_OP_MARKER, 0, 500, {1u});
    Load(w.Bytes());
    Deliver({260});
    Deliver({257, 0});
    Deliver({262});
    g_heard.clear();
    Frame f = Update(0.25f);
    EXPECT_EQ(f.flags & CI_OUT_ENDED, 0u);
    EXPECT_TRUE(g_heard.empty());
    f = Update(0.25f);  // the marker runs and the track is empty
    EXPECT_EQ(f.flags & CI_OUT_ENDED, u32(CI_OUT_ENDED));
    EXPECT_EQ(g_heard, (std::vector<Heard>{H(CI_UI_ENDED)}));
    EXPECT_EQ(Ctx([](CiCliContext*) { return CiCliIsPlaying(); }), 0u);
    EXPECT_FALSE(DnIsHeld());
    EXPECT_EQ(MapCalls("MapUnfreezeUpdates"), 1u);
    EXPECT_EQ(AvCalls("AvCinematicEnd"), 1u);
    EXPECT_EQ(SndCalls("SndSetVolume"), 0u);  // no command changed a channel
}

TEST_F(CiCliTest, StopFreesTheKeysAndTheNextUpdateEnds) {
    CiScriptWriter w;
    // The marker lies at 5000 ms and the update advances only 10 ms, so the end must come from
    // message 255 and not from a track that ran out.
    w.Cmd(CI_OP_MARKER, 0, 5000, {1u});
    Load(w.Bytes());
    Deliver({260});
    Deliver({257, 0});
    Deliver({255});
    g_heard.clear();
    EXPECT_EQ(Update(0.01f).flags & CI_OUT_ENDED, u32(CI_OUT_ENDED));
    EXPECT_EQ(g_heard, (std::vector<Heard>{H(CI_UI_ENDED)}));
}

// Runs the same cinematic without and with a channel command. The reset must send no CI_UI_ENDED
// in either case, and may touch the volumes only in the second.
TEST_F(CiCliTest, ANewMapEndsACinematicSilentlyAndLevelsReturnOnlyAfterAChannelFade) {
    for (bool faded : {false, true}) {
        SCOPED_TRACE(faded);
        SndSetVolume(2, 0.6f);
        // Reads the level back instead of using 0.6, because the sound module may already have
        // rounded it when storing.
        const float level = SndGetVolume(2);
        CiScriptWriter w;
        if (faded) w.Cmd(13, 0, 0, {1u, 20u, 100u});
        w.Cmd(CI_OP_MARKER, 0, 5000, {1u});
        Load(w.Bytes());
        Deliver({260});
        Deliver({257, 0});
        Update(0.01f);
        // Cleared after the update, so the calls counted below are those of the reset and not
        // those of the fade command.
        SndRecordedCalls().clear();
        g_heard.clear();
        InTask([] { CiCliResetForMap(); });
        EXPECT_TRUE(g_heard.empty());
        EXPECT_FALSE(DnIsHeld());
        EXPECT_EQ(Ctx([](CiCliContext*) { return CiCliIsPlaying(); }), 0u);
        // The restore makes five volume calls although the script held a single channel command.
        EXPECT_EQ(SndCalls("SndSetVolume"), faded ? 5u : 0u);
        if (faded) {
            // The restored level goes through millibels again: within one of them.
            EXPECT_NEAR(SndGetVolume(2), level, 0.001f);
        }
    }
    // A buffered script and the agent go too.
    const u8 bytes[2] = {1, 1};
    Deliver({261, 2, uptr(bytes)});
    InTask([] { CiCliResetForMap(); });
    EXPECT_EQ(Ctx([](CiCliContext* c) { return c->scriptBuffer.Count(); }), 0u);
}

// ---- The camera --------------------------------------------------------------------------------------------

TEST_F(CiCliTest, TheFirstUpdateAfterPlaybackBeginsGivesBackTheGameCamera) {
    // Set before 260, because beginning playback is when the game camera is captured.
    g_camera = {true, {110.0f, 220.0f, 80.0f}, {100.0f, 200.0f, 40.0f}};
    Load(CiScriptWriter().Bytes());
    Deliver({260});
    const Frame f = Update(0.016f);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_NEAR(f.eye[i], g_camera.eye[i], 1e-3f) << i;
        EXPECT_EQ(f.lookAt[i], g_camera.lookAt[i]);
    }
    EXPECT_NEAR(f.view, CI_DEFAULT_VIEW_ANGLE, 1e-6f);
    EXPECT_EQ(f.flags, 0u);
}

// Three cameras tell the captures apart: x = 10 at 260, y = 30 when scene 1 starts, and one
// straight above its target that must be rejected.
TEST_F(CiCliTest, SceneOneRecapturesTheGameCameraAndAViewThatStaysSilentKeepsIt) {
    CiScriptWriter w;
    w.Cmd(CI_OP_MARKER, 1, 0, {1u});
    Load(w.Bytes());
    g_camera = {true, {10.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    Deliver({260});
    g_camera = {true, {0.0f, 30.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    // Moves the clock on by a second, so that the zero checked after 257 shows that starting a
    // scene resets it.
    Update(1.0f);
    Deliver({257, 1});
    EXPECT_EQ(Ctx([](CiCliContext* c) { return c->player->time; }), 0.0f);
    // A step of zero shows the captured camera without movement. The capture from 260 would give x
    // = 10 and y = 0 here.
    Frame f = Update(0.0f);
    EXPECT_NEAR(f.eye[1], 30.0f, 1e-3f);
    EXPECT_NEAR(f.eye[0], 0.0f, 1e-3f);
    // Straight above is no usable camera: the player keeps what it has.
    g_camera = {true, {0.0f, 0.0f, 50.0f}, {0.0f, 0.0f, 0.0f}};
    Deliver({257, 1});
    f = Update(0.0f);
    // Taking over the rejected camera would give y = 0; 30 shows that the earlier capture was
    // kept.
    EXPECT_NEAR(f.eye[1], 30.0f, 1e-3f);
}

// ---- Commands that tell the windows ------------------------------------------------------------------

TEST_F(CiCliTest, FadesAndShakesBroadcastTheirRecords) {
    CiScriptWriter w;
    // All six commands are due at time 0 of scene 0, so one update of length zero runs them, and
    // the broadcasts must follow script order.
    w.Cmd(12, 0, 0, {1500u, 12u}).Cmd(12, 0, 0, {250u, 3u}).Cmd(11, 0, 0, {100u}).Cmd(10, 0, 0, {2000u});
    w.Cmd(21, 0, 0, {10u, 1500u}).Cmd(22, 0, 0, {4u, 50u, 3000u});
    Load(w.Bytes());
    Deliver({260});
    Deliver({257, 0});
    // Drops the begin broadcast of 260, which would otherwise stand first in the list.
    g_heard.clear();
    Update(0.0f);
    // Times become seconds, the shake strength is scaled by 0.32 (10 gives 3.2), and the second
    // value of the smooth shake by 0.01 (50 gives 0.5), while its first stays 4. The products are
    // spelled out so that their bits match exactly.
    const std::vector<Heard> expected = {
        H(CI_UI_FADE_TO, {Seconds(1500), 0xFF000000, 7}),
        H(CI_UI_FADE_TO, {Seconds(250), 0x23288CFF, 4}),
        H(CI_UI_FADE_TO, {Seconds(100), 0xFF000000, 7}),
        H(CI_UI_FADE_IN, {Seconds(2000)}),
        H(CI_UI_SHAKE, {Bits(10 * 0.32f), Seconds(1500)}),
        H(CI_UI_SHAKE_SMOOTH, {Bits(4.0f), Bits(50 * 0.01f), Seconds(3000)}),
    };
    EXPECT_EQ(g_heard, expected);
    // Checks the number itself, so that an error shared by the module and the expression above
    // would still show.
    EXPECT_NEAR(std::bit_cast<float>(g_heard[4].words[0]), 3.2f, 1e-5f);
}

TEST_F(CiCliTest, SubtitlesCarryTheNameAndTheScriptTextAndTheSoundRepeatsTheStoredLine) {
    std::u16string line, stored, title;
    InTask([&] {
        line = Copy(TextMake(100));
        stored = Copy(TextMake(101));
        title = Copy(TextMake(102));
    });
    ASSERT_FALSE(line.empty());
    const char16_t* invalid = u"\u0001x";
    InTask([&] { EXPECT_EQ(TextIsValid(invalid), 0u); });
    CiScriptWriter w;
    // Command 40 only shows a line. Command 41 shows its first text at once and keeps the second
    // for the sound callback.
    w.Cmd(40, 0, 0, {7u, line.c_str()}).Cmd(41, 0, 0, {7u, line.c_str(), stored.c_str()});
    w.Cmd(34, 0, 0, {title.c_str(), 3u}).Cmd(76, 0, 0, {title.c_str(), line.c_str(), 0u});
    // A text at the nesting limit is valid but cannot become an argument of the subtitle text.
    std::u16string deep;
    // The opening pair and the closing character are each repeated TEXT_MAX_DEPTH times, which
    // keeps the nesting balanced at the limit.
    for (u32 i = 0; i < TEXT_MAX_DEPTH; ++i) deep += u"\x0105\x010A";
    deep += u"\x0106";
    for (u32 i = 0; i < TEXT_MAX_DEPTH; ++i) deep += u"\x0001";
    InTask([&] { EXPECT_EQ(TextIsValid(deep.c_str()), 1u); });
    // These commands must produce nothing: an invalid text, a name number 8 that was never sent,
    // and the text that is too deep. They come after the good ones, so the last 41 would replace
    // the stored line if it were accepted.
    w.Cmd(40, 0, 0, {7u, invalid}).Cmd(34, 0, 0, {invalid, 3u}).Cmd(40, 0, 0, {8u, line.c_str()});
    w.Cmd(40, 0, 0, {7u, deep.c_str()}).Cmd(41, 0, 0, {7u, line.c_str(), deep.c_str()});
    Load(w.Bytes());
    // The name must come after the script, since 259 is refused without a player, and before the
    // update that runs the subtitle commands.
    Deliver({259, 7, 70, uptr(u"Ilse\tVarn")});
    Deliver({260});
    Deliver({257, 0});
    Update(0.0f);
    std::u16string say, sayStored;
    InTask([&] {
        // Builds the expected text from the same pieces: pairs of code and argument, closed by 0.
        // The name goes in as user text.
        say = Copy(TextMakeArgs(754, 7u, TextUserText(u"Ilse\tVarn"), 10u, line.c_str(), 0u));
        sayStored = Copy(TextMakeArgs(754, 7u, TextUserText(u"Ilse\tVarn"), 10u, stored.c_str(), 0u));
    });
    // Only the four good commands leave a record: 40, 41, 34 and 76, in that order.
    ASSERT_EQ(g_texts.size(), 4u);
    EXPECT_EQ(g_texts[0].texts, std::vector<std::u16string>{say});
    EXPECT_EQ(g_texts[0].ms, 10000u);
    EXPECT_EQ(g_texts[1].texts, std::vector<std::u16string>{say});
    EXPECT_EQ(g_texts[2].texts, std::vector<std::u16string>{title});
    EXPECT_EQ(g_texts[2].ms, 3000u);
    EXPECT_EQ(g_texts[3].code, CI_UI_TITLE);
    EXPECT_EQ(g_texts[3].texts, (std::vector<std::u16string>{title, line}));
    g_texts.clear();
    // Calls the callback directly by its number, so the test does not depend on a sound being
    // played.
    InTask([] { SndInvokeCallback(CI_SOUND_CALLBACK_ID); });
    ASSERT_EQ(g_texts.size(), 1u);
    // Still the line from the first 41, so the refused one did not overwrite it.
    EXPECT_EQ(g_texts[0].texts, std::vector<std::u16string>{sayStored});
    // The end empties the stored line and takes the callback away.
    InTask([] { CiCliResetForMap(); });
    g_texts.clear();
    InTask([] { SndInvokeCallback(CI_SOUND_CALLBACK_ID); });
    EXPECT_TRUE(g_texts.empty());
}

// ---- The cinematic agent -----------------------------------------------------------------------------------

TEST_F(CiCliTest, TheCinematicAgentIsKeptFromCreationToRemoval) {
    AgCreate c;
    c.id = 321;
    c.type = CI_AGENT_TYPE;
    const std::vector<u32> words = c.Words();
    // The words are widened to pointer-sized slots, which is the form DeliverSlots takes.
    DeliverSlots(std::vector<uptr>(words.begin(), words.end()));
    EXPECT_EQ(Ctx([](CiCliContext* x) { return x->cinematicAgent; }), 321u);
    Deliver({34, 321});
    EXPECT_EQ(Ctx([](CiCliContext* x) { return x->cinematicAgent; }), 0u);
}

// ---- Bad messages ------------------------------------------------------------------------------------------

TEST_F(CiCliTest, MessagesThatNeedAPlayerAreRefusedWithoutOne) {
    const std::vector<std::vector<uptr>> messages = {
        {257, 0}, {259, 7, 70, uptr(u"Name")}, {260}, {262},
    };
    for (const std::vector<uptr>& m : messages) {
        SCOPED_TRACE(m[0]);
        // A refused message breaks the connection, so every pass after the first has to connect
        // again.
        if (!GcGetGameConnection()) Connect();
        g_heard.clear();
        // A new watch for each pass, so the count of one belongs to this message alone.
        LogWatch log;
        ASSERT_TRUE(server.SendSlots(m.data(), u32(m.size())));
        server.Send({12});
        ExpectBroken();
        EXPECT_TRUE(g_heard.empty());
        EXPECT_EQ(log.Count(u"no cinematic loaded"), 1u);
        EXPECT_FALSE(DnIsHeld());
    }
}

TEST_F(CiCliTest, AScriptPastItsLargestSizeIsRefused) {
    const std::vector<u8> chunk(CI_CHUNK_MAX, 0x5A);
    // Whole chunks fill the buffer exactly to its limit. They are sent without waiting for a reply
    // to each, and one round trip afterwards covers them all.
    for (u32 i = 0; i < CI_SCRIPT_BUFFER_MAX / CI_CHUNK_MAX; ++i)
        ASSERT_TRUE(server.Send({261, CI_CHUNK_MAX, uptr(chunk.data())}));
    // A round trip with room for a slow (sanitizer) build to take in the megabyte.
    ASSERT_TRUE(server.Send({12}));
    ++answered;
    ASSERT_TRUE(server.WaitForMessage(10, answered, 120000, [] { RunTask(1); }));
    // A script of exactly the largest size is accepted; the single byte sent next is the first one
    // too many.
    EXPECT_EQ(Ctx([](CiCliContext* c) { return c->scriptBuffer.Count(); }), CI_SCRIPT_BUFFER_MAX);
    LogWatch log;
    DeliverRefused({261, 1, uptr(chunk.data())});
    EXPECT_EQ(log.Count(u"message 261 refused: script above its largest size"), 1u);
}

}  // namespace
