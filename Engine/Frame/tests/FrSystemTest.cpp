// Start-up, the time step, the render step, the screen size, activation and application events.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Engine/Frame/tests/FrTestSupport.h"
#include "Engine/Gr/GrCull.h"
#include "Engine/Gr/GrLeast.h"

namespace {

// Most tests queue events or change the window size, run the loop for a given number of
// milliseconds, and then look at what the system broadcast. A listening frame made in FrStepTest
// copies each broadcast into g_broadcasts, and Take picks out those with one code. The device
// tests also read the back-end's call log, and the listener's notes carry that log's length so
// both can be merged into one order. The capture tests instead prepare a folder and playback mode
// before the start and read the written bitmaps. Records pile up across runs, so a test clears
// them before the step it measures.
EXE_TEST_DATA_DIR_ENVIRONMENT();

// What the subscriber heard of the system's broadcasts.
struct HeardBroadcast {
    u32 code;
    // Seconds: two values for a render begin or a time step, one for a draw begin. Other codes
    // leave them at 0.
    float f[2];
    // An activation change fills two words, old value then new; an application event fills three:
    // type, key and byte count.
    u32 w[4];
    std::vector<u8> data;
};
std::vector<HeardBroadcast> g_broadcasts;

// Messages below the broadcast range get default handling. The rest are recorded and answered with
// 0, and codes without a case, such as the screen size, are kept with an empty payload because
// tests just count them.
u32 Listener(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_RENDER_BEGIN) return FrameDefaultProc(msg, value, out);
    HeardBroadcast h = {msg->code, {}, {}, {}};
    // The number after the @ is how many device calls had been executed when the broadcast
    // arrived. A note "61@6" therefore belongs after the sixth call, which is what RenderOrder
    // relies on.
    if (msg->code == FRAME_MSG_DRAW_BEGIN || msg->code == FRAME_MSG_DRAW_DONE)
        FrTestNote(std::to_string(msg->code) + "@" + std::to_string(FrTestDeviceCalls().size()));
    const auto* p = reinterpret_cast<const u8*>(value);
    switch (msg->code) {
        case FRAME_MSG_RENDER_BEGIN:
        case FRAME_MSG_TIME_STEP:
            std::memcpy(h.f, p, 8);
            break;
        case FRAME_MSG_DRAW_BEGIN:
            std::memcpy(h.f, p, 4);
            break;
        case FRAME_MSG_ACTIVATION_CHANGED:
            std::memcpy(h.w, p, 8);
            break;
        case FRAME_MSG_APP_EVENT: {
            std::memcpy(h.w, p, 12);
            const u8* data;
            // The data pointer sits at offset 16, not 12: the three words end at 12 and an 8-byte
            // pointer is aligned to the next multiple of 8.
            std::memcpy(&data, p + 16, sizeof(data));
            // The bytes are copied here because the tests look at them after the run, when the
            // sender's pointer need not be valid.
            h.data.assign(data, data + h.w[2]);
            break;
        }
        default:
            break;
    }
    g_broadcasts.push_back(h);
    return 0;
}

class FrStepTest : public FrSystemTest {
protected:
    // The base comes first, since frames can be made just in a started system. The records are
    // cleared last, so a test begins without anything heard during set-up.
    void SetUp() override {
        FrSystemTest::SetUp();
        listener = FrameCreate(0, 0, 0, Listener, 0, nullptr);
        for (u32 code = FRAME_MSG_RENDER_BEGIN; code <= FRAME_MSG_SCREEN_SIZE; ++code) FrameSubscribe(listener, code);
        g_broadcasts.clear();
    }
    // Copies the matching records in order of arrival and removes nothing; asking twice gives the
    // same answer until g_broadcasts is cleared.
    std::vector<HeardBroadcast> Take(u32 code) {
        std::vector<HeardBroadcast> out;
        for (const HeardBroadcast& h : g_broadcasts)
            if (h.code == code) out.push_back(h);
        return out;
    }
    u32 listener = 0;
};

TEST_F(FrStepTest, TimeStepsAreSmoothedWithoutLosingTime) {
    Run(300);
    auto steps = Take(FRAME_MSG_TIME_STEP);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_FLOAT_EQ(steps[0].f[0], 0.3f);  // a long step passes through
    EXPECT_FLOAT_EQ(steps[0].f[1], 0.3f);
    g_broadcasts.clear();
    // After the 0.3 s step the smoothed value may need some steps to settle, so the test checks
    // the last of the 300 and not each one.
    for (int i = 0; i < 300; ++i) Run(16);
    steps = Take(FRAME_MSG_TIME_STEP);
    ASSERT_EQ(steps.size(), 300u);
    EXPECT_FLOAT_EQ(steps.back().f[0], 0.016f);
    // A mixed run: what was handed out sums to what passed once a long step flushes the error.
    g_broadcasts.clear();
    double real = 0;
    // The steps add up to 657 ms. The closing 400 ms matters: it is long enough to pass through
    // and settle what smoothing still owes, without which the sums could differ by the open error.
    for (u32 ms : {16u, 33u, 5u, 100u, 16u, 1u, 70u, 16u, 400u}) {
        Run(ms);
        real += ms * 0.001;
    }
    double handed = 0;
    for (const HeardBroadcast& h : Take(FRAME_MSG_TIME_STEP)) handed += h.f[0];
    EXPECT_NEAR(handed, real, 1e-5);
}

TEST_F(FrStepTest, RenderStepsWaitForAWindowSizeAndCapTheirCarry) {
    Run(16);
    ASSERT_EQ(Take(FRAME_MSG_DRAW_BEGIN).size(), 1u);
    const auto begin = Take(FRAME_MSG_RENDER_BEGIN);
    ASSERT_EQ(begin.size(), 1u);
    EXPECT_FLOAT_EQ(begin[0].f[1], 0.016f);
    EXPECT_EQ(Take(FRAME_MSG_DRAW_DONE).size(), 1u);
    // A zero size: render steps only begin and carry their time.
    Resize(0, 0);
    g_broadcasts.clear();
    for (int i = 0; i < 5; ++i) Run(300);
    EXPECT_EQ(Take(FRAME_MSG_RENDER_BEGIN).size(), 5u);
    EXPECT_TRUE(Take(FRAME_MSG_DRAW_BEGIN).empty());
    float carried = 0;  // the smoothed steps (the first also pays the earlier steps' error)
    for (const HeardBroadcast& h : Take(FRAME_MSG_RENDER_BEGIN)) carried += h.f[0];
    EXPECT_NEAR(carried, 1.5f, 0.02f);
    // The carry has to equal the sum of the steps announced by the render begins, five of about
    // 0.3 s, since none of them drew.
    EXPECT_FLOAT_EQ(FrameGetRenderCarryForTest(), carried);
    Resize(800, 600);
    g_broadcasts.clear();
    Run(300);
    auto draws = Take(FRAME_MSG_DRAW_BEGIN);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FLOAT_EQ(draws[0].f[0], carried);  // the carry, not this step
    // A long stall is capped at 60 s.
    Resize(0, 0);
    Run(EVT_FRAME_DELAY_IDLE);
    Resize(800, 600);
    g_broadcasts.clear();
    Run(16);
    draws = Take(FRAME_MSG_DRAW_BEGIN);
    ASSERT_EQ(draws.size(), 1u);
    // Compared exactly, since a capped carry is the limit itself and not a sum with rounding.
    EXPECT_EQ(draws[0].f[0], 60.0f);
}

TEST_F(FrStepTest, ScreenSizesInInterfaceUnits) {
    const struct {
        // The expected size after scaling. Below a diagonal of 1280 pixels both sides are divided
        // by 0.9, so 800x600 becomes about 889x667. If a side would then fall under 792x536, the
        // whole is scaled up to fit that minimum: 640x480 would give 711x533, so it is divided by
        // 640/792 instead and becomes 792x594.
        u32 w, h;
        float units[2];
        // Stays 1 where the minimum size decides, as for 640x480 and 2000x300; the 0.9 shows up
        // just in the two rows where that division sets the size.
        float pixel;
    } cases[] = {
        {1600, 1200, {1600, 1200}, 1},
        {1024, 768, {1024, 768}, 1},  // 1024^2 + 768^2 is 1280^2, not below it
        {640, 480, {792, 594}, 1},
        {800, 600, {800 / 0.9f, 600 / 0.9f}, 1 / 0.9f},
        {792, 536, {792 / 0.9f, 536 / 0.9f}, 1 / 0.9f},
        {2000, 300, {2000 / (300 / 536.0f), 536}, 1},
    };
    for (const auto& c : cases) {
        FrameSetScreenSize(c.w, c.h);
        float w, h;
        FrGetScreenSize(&w, &h);
        EXPECT_NEAR(w, c.units[0], 0.01f) << c.w << "x" << c.h;
        EXPECT_NEAR(h, c.units[1], 0.01f) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(FrameGetPixelSize(), c.pixel) << c.w << "x" << c.h;
    }
    g_broadcasts.clear();
    FrameSetScreenSize(1600, 1200);
    FrameSetScreenSize(1600, 1200);
    FrameSetScreenSize(1600, 1201);
    // The first call changes the 2000x300 left by the table, the second repeats it and is silent,
    // and the third differs by one row: two broadcasts.
    EXPECT_EQ(Take(FRAME_MSG_SCREEN_SIZE).size(), 2u);
}

TEST_F(FrStepTest, ANewTextScaleAloneIsAScreenSizeChange) {
    FrameSetScreenSize(1600, 1200);
    g_broadcasts.clear();
    const struct {
        i32 level;
        float pixel;
        // Counted per row, because the records are cleared at the end of each pass. The rows build
        // on each other, so their order matters.
        size_t heard;  // screen-size broadcasts after the call
    } cases[] = {
        {-2, 1 / 0.8f, 1},
        {-2, 1 / 0.8f, 0},  // the same scale again: nothing changed
        {0, 1, 1},
    };
    for (const auto& c : cases) {
        FrameSetTextSize(c.level);
        EXPECT_FLOAT_EQ(FrameGetPixelSize(), c.pixel) << c.level;
        EXPECT_EQ(Take(FRAME_MSG_SCREEN_SIZE).size(), c.heard) << c.level;
        g_broadcasts.clear();
    }
}

TEST_F(FrStepTest, ActivationIsBroadcastOnlyWhenItsValueChanges) {
    Queue(14, {0, 1, 9});
    Run(16);
    // The second word changes but the third stays 9, so this must not be broadcast: the third word
    // is the value that counts.
    Queue(14, {0, 2, 9});
    Run(16);
    Queue(14, {4, 2, 3});
    Run(16);
    auto changes = Take(FRAME_MSG_ACTIVATION_CHANGED);
    ASSERT_GE(changes.size(), 1u);
    EXPECT_EQ(changes.back().w[0], 9u);
    EXPECT_EQ(changes.back().w[1], 3u);
    // The change from 9 to 3 is certain. Whether the first event is a change as well depends on
    // the value held at the start, so one or two broadcasts are accepted.
    EXPECT_LE(changes.size(), 2u);
    if (changes.size() == 2) {
        EXPECT_EQ(changes[0].w[1], 9u);
    }
}

TEST_F(FrStepTest, ApplicationEventsAreBroadcastWithTheirData) {
    const u8 data[5] = {1, 2, 3, 4, 5};
    // The key is passed before the type here, while the broadcast carries the type first, hence 3
    // and then 77 below.
    ASSERT_TRUE(EvtPostEvent(g_frTestTask, 77, 3, data, sizeof(data)));
    Run(16);
    const auto events = Take(FRAME_MSG_APP_EVENT);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].w[0], 3u);   // type
    EXPECT_EQ(events[0].w[1], 77u);  // key
    EXPECT_EQ(events[0].w[2], 5u);
    EXPECT_EQ(events[0].data, (std::vector<u8>{1, 2, 3, 4, 5}));
}

class FrNoWindowTest : public FrStepTest {
protected:
    // Reports an empty window to the base fixture, so the system starts without a usable size.
    void WindowSize(i32* width, i32* height) override { *width = *height = 0; }
};

TEST_F(FrNoWindowTest, WithoutAWindowSizeTheScreenIs1024x768AndNothingDraws) {
    float w, h;
    FrGetScreenSize(&w, &h);
    EXPECT_EQ(w, 1024.0f);
    EXPECT_EQ(h, 768.0f);
    Run(16);
    // The render step still begins, which keeps its time counted, but goes no further.
    EXPECT_EQ(Take(FRAME_MSG_RENDER_BEGIN).size(), 1u);
    EXPECT_TRUE(Take(FRAME_MSG_DRAW_BEGIN).empty());
}

TEST_F(FrStepTest, TheWindowSizeAtStartUpIsTheScreen) {
    float w, h;
    FrGetScreenSize(&w, &h);
    // The fixture's window is 800x600, whose diagonal of 1000 is below 1280, so the 0.9 scale
    // applies from the start without any size event.
    EXPECT_NEAR(w, 800 / 0.9f, 0.01f);
    EXPECT_NEAR(h, 600 / 0.9f, 0.01f);
}

// Device calls of the runs since `from`, with the two broadcasts in their places.
std::vector<std::string> RenderOrder(size_t from) {
    const std::vector<std::string> calls = FrTestDeviceCalls();
    std::vector<std::string> out;
    size_t next = from;
    for (const std::string& note : FrTestLog()) {
        // Expects each note in the log to have the "code@count" form; a note without a number
        // there would make the conversion throw.
        const size_t at = std::stoul(note.substr(note.find('@') + 1));
        if (at < from) continue;
        // Calls executed before the broadcast go out first. With from 5, notes 61@6 and 62@6 and
        // eight calls in all, the result is call 5, 61, 62, call 6, call 7.
        for (; next < at; ++next) out.push_back(calls[next]);
        out.push_back(note.substr(0, note.find('@')));
    }
    for (; next < calls.size(); ++next) out.push_back(calls[next]);
    return out;
}

// A setting change that the next render step applies.
void ChangeASetting() {
    // The setting is stored per profile, so a device without one gets a profile first.
    if (GrDeviceGetProfile(g_frTestDevice) == GR_DEVICE_PROFILE_NONE) GrDeviceSelectProfile(g_frTestDevice, 2);
    const u32 profile = GrDeviceGetProfile(g_frTestDevice);
    // Adding 1 to the present value makes each call a real change; writing the same value again
    // might leave nothing to apply.
    GrDeviceSetSetting(g_frTestDevice, profile, 3, GrDeviceGetProfileSetting(g_frTestDevice, profile, 3) + 1);
}

// The device applies its settings at once; the depth clear is written into the frame's commands
// before broadcast 62 and reaches the back-end with them when the frame is measured (present).
TEST_F(FrStepTest, TheRenderStepDrivesTheDeviceInOrder) {
    Run(16);  // the start-up size event's clear
    const struct {
        bool change;
        bool resize;
        std::vector<std::string> order;
    } steps[] = {
        // The draw's closing whole-target viewport is applied with the frame.
        {true, false, {"apply", "61", "62", "apply", "present"}},
        {true, true, {"apply", "61", "62", "clear 2 0", "present"}},
        {false, false, {"61", "62", "apply", "present"}},
    };
    for (const auto& step : steps) {
        if (step.change) ChangeASetting();
        if (step.resize) Resize(1024, 768);
        FrTestLog().clear();
        // The notes were cleared but the device log keeps growing over the steps, so this marks
        // where the calls of the coming run begin.
        const size_t from = FrTestDeviceCalls().size();
        Run(16);
        EXPECT_EQ(RenderOrder(from), step.order);
    }
}

TEST_F(FrStepTest, TheClassicInputMethodGetsDialogModeAndNoMultisampling) {
    // Setting 5 gets a value other than 0, so that its reset by the event further down can be
    // seen.
    GrDeviceSetSetting(g_frTestDevice, 0, 5, 4);
    Queue(14, {1, 0, 3});  // word 0 not 0: nothing
    Run(16);
    EXPECT_EQ(FrTestDeviceSetting(g_frTestDevice, 0, 2), 0u);
    Queue(14, {0, 6, 3});
    Run(16);
    EXPECT_EQ(FrTestDeviceSetting(g_frTestDevice, 0, 2), 1u);
    EXPECT_EQ(FrTestDeviceSetting(g_frTestDevice, 0, 5), 0u);
    // Raised again to show that the reset goes with the switch of setting 2 from 0 to 1. With 2
    // already at 1, the same event leaves the 4 in place.
    GrDeviceSetSetting(g_frTestDevice, 0, 5, 4);
    Queue(14, {0, 6, 3});  // setting 2 already 1: left alone
    Run(16);
    EXPECT_EQ(FrTestDeviceSetting(g_frTestDevice, 0, 5), 4u);
}

// Playback with a "Capture" folder in the current directory (a folder of the test's own).
class FrCaptureTest : public FrSystemTest {
protected:
    // Lets a derived fixture run the same start without the folder.
    virtual bool WithFolder() { return true; }
    void BeforeStart() override {
        GrRecordSetReporting(false);  // the settings stay as the frame system sets them
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // made.
        char pattern[] = "/tmp/qz-frame-capture-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // Taken before the change of directory, as TearDown needs it to get back.
        saved = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        if (WithFolder()) std::filesystem::create_directory(dir / "Capture");
        EvtSetPlaybackForTest(true);
    }
    // The system ends while the test's folder is still the current one. The old directory is
    // restored before the removal, so the process is not left standing in a deleted folder.
    void TearDown() override {
        FrSystemTest::TearDown();
        EvtSetPlaybackForTest(false);
        std::filesystem::current_path(saved);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::filesystem::path saved;
};

TEST_F(FrCaptureTest, PlaybackWritesEachRenderedFrameAsABitmap) {
    const bool records = true;
    if (records) {
        EXPECT_EQ(FrTestDeviceSetting(g_frTestDevice, 1, 10), 640u);
    }
    if (records) {
        EXPECT_EQ(FrTestDeviceSetting(g_frTestDevice, 1, 11), 480u);
    }
    if (records) {
        EXPECT_EQ(FrTestDeviceProfile(g_frTestDevice), 1u);
    }
    Run(16);
    Run(16);
    // The pixels sit at the data offset the header names (56: the header rounded up to 4).
    constexpr size_t FILE_BYTES = 56u + 640u * 480u * 3u;
    // Names count from 0, one per rendered frame, so two runs give these two files.
    for (const char* name : {"00000000.bmp", "00000001.bmp"}) {
        // The file layer writes in the background: a loaded machine may still be at it.
        std::vector<u8> bytes;
        // Reads the file afresh on each try, up to 10000 times with about 1 ms between, so a file
        // that stays short fails after some ten seconds and does not hang. The loop also ends on a
        // file that is too long, which the size check after it catches.
        for (u32 tries = 0; tries < 10000 && bytes.size() < FILE_BYTES; ++tries) {
            if (tries) usleep(1000);
            std::ifstream in(dir / "Capture" / name, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        ASSERT_EQ(bytes.size(), FILE_BYTES) << name;
        EXPECT_EQ(bytes[0], 'B');
        // Fields of the bitmap header: width at 18, height at 22, bits per pixel at 28 and the
        // start of the pixels at 10. With 24 bits, a row takes 1920 bytes, already a multiple of
        // 4, so rows need no padding.
        EXPECT_EQ(LeRead32(bytes.data() + 18), 640u);
        EXPECT_EQ(LeRead32(bytes.data() + 22), 480u);
        EXPECT_EQ(LeRead16(bytes.data() + 28), 24u);
        const u32 dataOffset = LeRead32(bytes.data() + 10);
        ASSERT_EQ(dataOffset + 640u * 480u * 3u, FILE_BYTES);
        // Rows are stored bottom-up; every pixel is the device's B, G, R.
        if (!records) continue;
        for (u32 y : {0u, 1u, 479u}) {
            for (u32 x : {0u, 7u, 639u}) {
                u8 want[4];
                FrTestDevicePattern(x, y, want);
                // The last row, 479, lies first in the file: pixel (7, 479) starts at 56 + 21 =
                // 77. For (639, 1) the pattern gives B 127, G 1 and R 126, each cut to a byte. The
                // pattern's fourth byte is not in the file.
                const u8* got = bytes.data() + dataOffset + (479 - y) * 640 * 3 + x * 3;
                EXPECT_EQ(std::vector<u8>(got, got + 3), std::vector<u8>(want, want + 3)) << x << "," << y;
            }
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "Capture" / "00000002.bmp"));
}

class FrNoCaptureFolderTest : public FrCaptureTest {
protected:
    bool WithFolder() override { return false; }
};

TEST_F(FrNoCaptureFolderTest, WithoutTheFolderNothingIsWritten) {
    Run(16);
    Run(16);
    // Neither a bitmap nor the folder itself may appear: a missing folder turns capturing off and
    // is not created.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    {
        EXPECT_NE(FrTestDeviceProfile(g_frTestDevice), 1u);
    }
    for (const std::string& call : FrTestDeviceCalls()) EXPECT_NE(call, "capture");
}

TEST_F(FrStepTest, TheDeviceIsHeldByTheSystemAndByTheTaskUntilEachEnds) {
    HandleObject* device = g_frTestDevice->object;
    ASSERT_NE(GrGetBoundDeviceForTest(), nullptr);
    EXPECT_EQ(GrGetBoundDeviceForTest()->object, device);
    // The test's own handle outlives the other two, which keeps the object pointer valid for the
    // counts below.
    EXPECT_EQ(device->RefCount(), 3u);  // the test's handle, the frame system's and the task's
    FrameSystemShutdown();
    EXPECT_EQ(device->RefCount(), 2u);
    EvtQuit();
    // Quitting takes effect while the loop runs, so it gets up to four short turns for the task to
    // end and drop its hold. The bound is there so that a task that stays alive fails the checks
    // and does not loop forever.
    for (int i = 0; i < 4 && EvtGetLiveTaskCountForTest(); ++i) Run(1);
    EXPECT_EQ(GrGetBoundDeviceForTest(), nullptr);
    EXPECT_EQ(device->RefCount(), 1u);
}

using FrStepDeathTest = FrStepTest;

TEST_F(FrStepDeathTest, EventsOfTheWrongSizeAndSecondStartsAreFailedChecks) {
    ExeTestDeathStyle();
    const auto badTimeStep = [this] {
        // Two words are 8 bytes where a time step takes 4; the size event below has the opposite
        // fault, 4 bytes for 8.
        Queue(1, {1, 2});
        Run(16);
    };
    EXPECT_EXIT(badTimeStep(), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("time step without its 4 bytes"), std::string::npos);
    const auto badSize = [this] {
        Queue(32, {1});
        Run(16);
    };
    EXPECT_EXIT(badSize(), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("screen size without its 8 bytes"), std::string::npos);
    // The fixture has already started the system, so this one call is the second start. The
    // failing calls exit in a child process, which leaves this process's system running for the
    // next case.
    EXPECT_EXIT(FrameSystemInit(g_frTestDevice), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("started twice"), std::string::npos);
}

}  // namespace
