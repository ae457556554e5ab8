// The pre-game scene: the camera's springs, mouse input, framing rule and eye (oracles from the
// formulas themselves), and the frame: its screens, messages, slots, dressing and the fallbacks for
// missing stage files.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Mission/MsCliCodec.h"
#include "Engine/AgentView/CpsData.h"
#include "Engine/Gr/GrModel.h"
#include "Tools/ContentKit/AvBoxModelFile.h"
#include "Tools/ContentKit/CpsDataWriter.h"
#include "Engine/Controls/tests/CtlModelFixture.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Net/Session/GcApi.h"
#include "Net/Session/GcInternal.h"
#include "Os/EvtInput.h"
#include "Os/OsUrl.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Ui/UiMsgIds.h"
#include "Ui/UiApi.h"
#include "Os/tests/InTestHome.h"
#include "Os/tests/PrTestServices.h"
#include "Ui/CharSelect/UiChModel.h"
#include "Ui/UiPregame.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// ---- Camera ---------------------------------------------------------------------------------------------

UiPregameCamera Camera(u32 state) {
    UiPregameCamera c;
    UiPregameCameraInit(&c);
    c.state = state;
    return c;
}

TEST(UiPregameCameraTest, SpringStepIsTheCubicForm) {
    // Smoothing 1, dt 0.1: x = 0.2, k = 1 / (1 + x + x^2/2 + x^3/6) = 0.8187773.
    UiPregameCamera c = Camera(3);
    c.pitch.target = 1;
    UiPregameCameraStep(&c, 0.1f);
    EXPECT_NEAR(c.pitch.current, 0.0174673f, 1e-6);
    EXPECT_NEAR(c.pitch.velocity, 0.3275109f, 1e-6);
    // Every spring moves the same way: the offset's height from 75 towards 35.
    c = Camera(3);
    c.offsetHeight.target = 35;
    UiPregameCameraStep(&c, 0.1f);
    EXPECT_NEAR(c.offsetHeight.current, 75 - 40 * 0.0174673f, 1e-4);
}

TEST(UiPregameCameraTest, LoginStateTurnsSlowlyAndWraps) {
    UiPregameCamera c = Camera(0);
    UiPregameCameraStep(&c, 0.5f);
    EXPECT_NEAR(c.yaw.current, 0.005f, 1e-6);
    EXPECT_NEAR(c.yaw.target, 0.005f, 1e-6);
    c.yaw.current = c.yaw.target = 3.14f;
    UiPregameCameraStep(&c, 1.0f);
    EXPECT_NEAR(c.yaw.current, 3.15f - 6.2831853f, 1e-5);
    // Outside state 0 the yaw stays.
    c = Camera(3);
    UiPregameCameraStep(&c, 1.0f);
    EXPECT_EQ(c.yaw.current, 0.0f);
}

TEST(UiPregameCameraTest, MouseInputFollowsTheStatePermissions) {
    struct Case {
        u32 state;
        u32 buttons;
        float h, v;
        float pitch, yaw, distance;
    };
    const float pi = 3.14159265f;
    const Case cases[] = {
        {0, 6, 0.3f, 0.2f, 0, 0, 100},                        // state 0: nothing
        {1, 4, 0.5f, 0.3f, 0, 0.5f * 2.1048672f, 100},        // state 1: yaw only
        {1, 4, 2.0f, 0, 0, 2.0f * 2.1048672f - 2 * pi, 100},  // wrapped into [-pi, pi]
        {1, 2, 0, -0.1f, 0, 0, 100},                          // no zoom in state 1
        {3, 4, 0, -0.1f, 0.15707964f, 0, 100},                // v x -1.5707964
        {3, 4, 0, -1.0f, 0.9424779f, 0, 100},                 // pitch stops at the top
        {2, 4, 0, 1.0f, -0.24504423f, 0, 100},                // and at the bottom
        {3, 2, 0, 0.02f, 0, 0, 85},                           // zoom: 100 - 15 clamps to 85
        {3, 2, 0, -0.04f, 0, 0, 130},                         // v x -750
        {3, 2, 0, -1.0f, 0, 0, 250},                          // clamps to 250
        {3, 1, 0.4f, 0.4f, 0, 0, 100},                        // the left button does nothing
    };
    for (const Case& k : cases) {
        UiPregameCamera c = Camera(k.state);
        UiPregameCameraTurn(&c, k.buttons, k.h, k.v);
        SCOPED_TRACE(testing::Message()
                     << "state " << k.state << " buttons " << k.buttons << " h " << k.h << " v " << k.v);
        EXPECT_NEAR(c.pitch.current, k.pitch, 1e-5);
        EXPECT_EQ(c.pitch.current, c.pitch.target);
        EXPECT_NEAR(c.yaw.current, k.yaw, 1e-5);
        EXPECT_EQ(c.yaw.current, c.yaw.target);
        EXPECT_NEAR(c.distance.current, k.distance, 1e-4);
        EXPECT_EQ(c.distance.current, c.distance.target);
    }
    // A huge delta still lands in [-pi, pi] at once.
    UiPregameCamera c = Camera(3);
    UiPregameCameraTurn(&c, 4, 1e7f, 0);
    EXPECT_LE(std::fabs(c.yaw.current), pi + 1e-6f);
}

TEST(UiPregameCameraTest, WheelZoomsOutsideTheLoginState) {
    UiPregameCamera c = Camera(0);
    UiPregameCameraWheel(&c, 120);
    EXPECT_EQ(c.distance.current, 100.0f);
    // State 1 may not zoom with the mouse, but the wheel does.
    for (u32 state : {1u, 3u}) {
        c = Camera(state);
        UiPregameCameraWheel(&c, 120);
        EXPECT_NEAR(c.distance.current, 100 - 120 * 0.114583336f, 1e-4);
        EXPECT_EQ(c.distance.target, c.distance.current);
        UiPregameCameraWheel(&c, -100000);
        EXPECT_EQ(c.distance.current, 250.0f);
    }
}

TEST(UiPregameCameraTest, StatePresets) {
    UiPregameCamera c = Camera(0);
    c.yaw.target = 0.7f;
    UiPregameCameraSetState(&c, 1);
    EXPECT_EQ(c.pitch.target, 0.0190058f);
    EXPECT_EQ(c.distance.target, 120.00001f);
    EXPECT_EQ(c.fov.target, 1.3089969f);
    EXPECT_EQ(c.yaw.target, 0.7f);  // kept
    UiPregameCameraSetState(&c, 2);
    EXPECT_EQ(c.distance.target, 85.0f);
    EXPECT_EQ(c.fov.target, 0.8726646f);
    EXPECT_EQ(c.yaw.target, 0.0f);
    // Selection after creation keeps the creation's view but widens it again.
    c.yaw.target = 0.4f;
    UiPregameCameraSetState(&c, 3);
    EXPECT_EQ(c.distance.target, 85.0f);
    EXPECT_EQ(c.yaw.target, 0.4f);
    EXPECT_EQ(c.fov.target, 1.3089969f);
    // Coming from login it starts over.
    UiPregameCameraSetState(&c, 0);
    EXPECT_EQ(c.pitch.target, 0.0f);
    EXPECT_EQ(c.distance.target, 100.0f);
    UiPregameCameraSetState(&c, 3);
    EXPECT_EQ(c.pitch.target, 0.0190058f);
    EXPECT_EQ(c.yaw.target, 0.0f);
    EXPECT_EQ(c.distance.target, 100.0f);
}

TEST(UiPregameCameraTest, FramingRule) {
    struct Case {
        u32 state;
        float height, heightMax, span;
        float radius, offset;
    };
    const Case cases[] = {
        {3, 70, 70, 200, 0, 35},     // fits: half the height
        {3, 250, 250, 200, 0, 150},  // taller than the view: H - V / 2
        {1, 70, 80, 120, 0, 40},     // 0.8 V >= Hmax: Hmax / 2
        {1, 70, 80, 90, 0, 44},      // else Hmax - 0.4 V
        {2, 100, 0, 100, 0, 50},     // H = V is not taller
        {0, 300, 300, 10, -50, 75},  // login: always the same
    };
    for (const Case& k : cases) {
        float out[2];
        UiPregameFrameOffset(k.state, k.height, k.heightMax, k.span, out);
        EXPECT_FLOAT_EQ(out[0], k.radius) << "state " << k.state << " V " << k.span;
        EXPECT_FLOAT_EQ(out[1], k.offset) << "state " << k.state << " V " << k.span;
    }
}

TEST(UiPregameCameraTest, EyeAndLookAt) {
    const double p = 0.3, y = 0.7, r = 150, a = 10, b = 60;
    const Vec3 s{5, -3, 2};
    const float offset[2] = {float(a), float(b)};
    Vec3 eye, look;
    UiPregameEyeLookAt(float(p), float(y), float(r), offset, s, &eye, &look);
    const double lx = s.x + a * std::sin(y), ly = s.y + a * std::cos(y), lz = s.z - b;
    EXPECT_NEAR(look.x, lx, 1e-4);
    EXPECT_NEAR(look.y, ly, 1e-4);
    EXPECT_NEAR(look.z, lz, 1e-4);
    EXPECT_NEAR(eye.x, lx + r * std::cos(p) * std::sin(y), 1e-3);
    EXPECT_NEAR(eye.y, ly + r * std::cos(p) * std::cos(y), 1e-3);
    EXPECT_NEAR(eye.z, lz - r * std::sin(p), 1e-3);
}

// ---- Frame ------------------------------------------------------------------------------------------------

std::vector<std::u16string> g_log;
void Listen(int level, const char16_t* text) {
    if (level == 2) g_log.emplace_back(text);
}

std::vector<UiPregameDressCall> g_dressed;
void Dressed(const UiPregameDressCall& call) {
    g_dressed.push_back(call);
}

std::vector<std::pair<u32, u32>> g_notified;  // {code, arg} raised to the Game frame
u32 g_pregameScreenAnswer = UI_SCREEN_NONE;     // what the Game frame answers to the screen query
u32 GameProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, UI_MSG_SCREEN_QUERY);
    if (msg->code == UI_MSG_SCREEN_QUERY) {
        if (out && g_pregameScreenAnswer != UI_SCREEN_NONE) *reinterpret_cast<u32*>(out) = g_pregameScreenAnswer;
        return 0;
    }
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code > FRAME_NOTIFY_ACTIVATED || n->code == FRAME_NOTIFY_ACTIVATED)
            g_notified.push_back({n->code, u32(n->arg)});
    }
    return FrameDefaultProc(msg, value, out);
}

std::vector<u32> g_heard;
u32 HearProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE)
        for (u32 code : {UI_MSG_PREGAME_SELECT_OPENED, UI_MSG_PREGAME_LOGGED_OUT})
            FrameSubscribe(msg->frameId, code);
    if (msg->code == UI_MSG_PREGAME_SELECT_OPENED || msg->code == UI_MSG_PREGAME_LOGGED_OUT)
        g_heard.push_back(msg->code);
    return FrameDefaultProc(msg, value, out);
}

constexpr u32 ITEM_FILE_A = 500001, ITEM_FILE_B = 500002, ITEM_FILE_C = 500003;

class UiPregameSceneTest : public CtlModelFixture {
protected:
    void SetUp() override {
        CtlModelFixture::SetUp();
        // Character selection reads and stores its order preferences; its saves, and the login frame's
        // message of the day, read the body's clock.
        if (TimeGetClockMode() == TIME_MODE_RECORDED) TimeSetRecorded(1000, TIME_FILE_TIME_2001);
        PrTestInstall();
        PrStartup();
        // The login dialog reads the installation's territory and formats its support link.
        OsUrlSetLanguage(OS_URL_LANG_EN);
        InTestInit();
        g_log.clear();
        g_dressed.clear();
        g_notified.clear();
        g_heard.clear();
        g_pregameScreenAnswer = UI_SCREEN_NONE;
        LogAddListener(Listen);
        UiPregameSetDressSinkForTest(Dressed);
        SndRecordedCalls().clear();
        game = FrameCreate(parent, FRAME_STYLE_FILL_PARENT, 2, GameProc, 0, nullptr);
        FrameCreate(parent, 0, 9, HearProc, 0, nullptr);
        // Items: 1 and 2 of kind 14, 3 of kind 17 (shown only with the extra flag), each with one file.
        CpsDataWriter w(1);
        itemA = w.Record(14, 1, {{CPS_WORD_ITEM_GEOMETRY, ITEM_FILE_A}});
        itemB = w.Record(15, 1, {{CPS_WORD_ITEM_GEOMETRY, ITEM_FILE_B}});
        itemHidden = w.Record(17, 1, {{CPS_WORD_ITEM_GEOMETRY, ITEM_FILE_C}});
        ASSERT_TRUE(w.Install());
        // The account has a character, so selection stays up rather than opening creation.
        const GcCharacterEntry listed = Entry(u"Zed", Blob(Appearance(1), 1, {}));
        *GcFindCharacter(listed.name, true) = listed;
    }
    void TearDown() override {
        if (FrameIsValid(scene)) FrameDestroy(scene);
        UiPregameSetDressSinkForTest(nullptr);
        LogRemoveListener(Listen);
        GcResetForTest();
        PrSetServices(nullptr);
        CompositeDataClear();
        // Post-processing keeps what the scene's drawing made (its fallback quad) until shut down.
        PostProcShutdown();
        PostProcResetStateForTest();
        CtlModelFixture::TearDown();
    }
    void Open(const char16_t* account) {
        scene = FrameCreate(game, FRAME_STYLE_FILL_PARENT, 5, UiPregameProc, reinterpret_cast<uptr>(account),
                            nullptr);
        Step();
        // The cases build the stage's slots themselves: the list selection announced is dropped.
        if (Child(UI_PREGAME_CHILD_SELECT)) {
            Notify(UI_PREGAME_CHILD_SELECT, 9);
            g_dressed.clear();
        }
    }
    UiPregameView View() {
        UiPregameView v{};
        EXPECT_TRUE(UiPregameGetViewForTest(&v));
        return v;
    }
    u32 Screen() {
        u32 screen = 0;
        FrameSendMsg(scene, UI_PREGAME_GET_SCREEN, 0, reinterpret_cast<uptr>(&screen));
        return screen;
    }
    u32 Child(u32 id) { return FrameGetChild(scene, id); }
    void Notify(u32 child, u32 code, uptr arg = 0, uptr data = 0) {
        FrameNotifyParent(Child(child), code, arg, data);
    }
    // An entry whose summary blob is given.
    static GcCharacterEntry Entry(const char16_t* name, const std::vector<u8>& blob) {
        GcCharacterEntry e{};
        StrCopy(e.name, name, 20);
        std::memcpy(e.appearance, blob.data(), blob.size());
        e.appearanceLength = u32(blob.size());
        return e;
    }
    static u32 Appearance(u32 profession) {
        return CharCliAppearancePack(3, profession) | CharCliAppearancePack(4, 1);
    }
    static std::vector<u8> Blob(u32 appearance, u32 campaign, std::vector<u32> items, u32 extra = 0) {
        MsCliSummary m{};
        m.wordA = appearance;
        m.valueB = campaign;
        m.itemCount = u32(items.size());
        for (size_t i = 0; i < items.size(); ++i) m.items[i] = {items[i], u32(20 + i), u32(i)};
        m.flagE = extra;
        Array<u8> out;
        MsCliSummaryWrite(&m, &out);
        return {out.Data(), out.Data() + out.Count()};
    }
    // Adds a character through selection's notification 7 with a new figure.
    void AddCharacter(const GcCharacterEntry& entry) {
        HUiChModel figure = UiChModelCreate();
        Notify(UI_PREGAME_CHILD_SELECT, 7, reinterpret_cast<uptr>(&entry), reinterpret_cast<uptr>(figure));
        HandleClose(figure);  // the scene keeps its own reference
    }
    void WriteFile(u32 id) { Write(id, {1, 2, 3, 4}); }
    // Timers run with the drawn frames.
    void Advance(u32 ms) {
        for (u32 t = 0; t < ms; t += 16) Step();
    }
    static u32 SummaryLines() {
        u32 n = 0;
        for (const std::u16string& line : g_log)
            n += line.find(u"Character summary invalid") != std::u16string::npos;
        return n;
    }

    u32 game = 0, scene = 0;
    u32 itemA = 0, itemB = 0, itemHidden = 0;
};

TEST_F(UiPregameSceneTest, MissingStageFilesTakeTheFallbacks) {
    Open(u"account");
    const UiPregameView v = View();
    // No stage model, so no link 36543: the stand is at the origin.
    EXPECT_EQ(v.stand.x, 0.0f);
    EXPECT_EQ(v.stand.y, 0.0f);
    EXPECT_EQ(v.stand.z, 0.0f);
    EXPECT_EQ(v.camera->state, 0u);
    EXPECT_NE(Child(UI_PREGAME_CHILD_LOGIN), 0u);
    EXPECT_NE(Child(UI_PREGAME_CHILD_DNSTAT), 0u);
    EXPECT_EQ(Child(UI_PREGAME_CHILD_SELECT), 0u);
    // Frames draw with nothing in the archive, in a wind of 5.6 along the ground.
    for (int i = 0; i < 3; ++i) Step();
    const float* wind = ModelGetWind();
    EXPECT_NEAR(std::hypot(wind[0], wind[1]), 5.6f, 1e-4);
    EXPECT_EQ(wind[2], 0.0f);
    // The music is not there: nothing plays; once it arrives, the next retry plays it.
    const std::u16string music = CtlIdName(UI_PREGAME_FILE_MUSIC);
    auto played = [&] {
        u32 n = 0;
        for (const SndCall& c : SndRecordedCalls("SndPlay"))
            if (c.file == music && c.a == 67) ++n;
        return n;
    };
    EXPECT_EQ(played(), 0u);
    Advance(1100);
    EXPECT_EQ(played(), 0u);
    WriteFile(UI_PREGAME_FILE_MUSIC);
    Advance(1100);
    EXPECT_EQ(played(), 1u);
}

TEST_F(UiPregameSceneTest, ScreenNumberAndLoginDone) {
    Open(u"account");
    EXPECT_EQ(Screen(), UI_PREGAME_SCREEN_LOGIN);
    g_heard.clear();
    FrameSendMsg(scene, UI_PREGAME_LOGIN_DONE, 0, 0);
    const u32 login = Child(UI_PREGAME_CHILD_LOGIN);
    ASSERT_NE(login, 0u);
    EXPECT_FALSE(FrameIsEnabled(login));
    EXPECT_EQ(FrameGetOpacity(login), 1.0f);  // the fade starts at 1
    Run(300);
    PropSetCurrent(m_set);
    EXPECT_EQ(FrameGetOpacity(login), 0.0f);
    EXPECT_EQ(g_heard, std::vector<u32>{UI_MSG_PREGAME_SELECT_OPENED});
    EXPECT_NE(Child(UI_PREGAME_CHILD_SELECT), 0u);
    EXPECT_EQ(View().camera->state, 3u);
    EXPECT_EQ(Screen(), UI_PREGAME_SCREEN_SELECT);
    // A new character: the PvP/PvE choice is up.
    Notify(UI_PREGAME_CHILD_SELECT, 7);  // an empty slot
    Notify(UI_PREGAME_CHILD_SELECT, 8, 0);
    EXPECT_EQ(Screen(), UI_PREGAME_SCREEN_PVP);
    EXPECT_FALSE(FrameIsVisible(Child(UI_PREGAME_CHILD_SELECT)));
    EXPECT_EQ(View().camera->state, 0u);
    // Back: selection again.
    Notify(UI_PREGAME_CHILD_PVP, 6);
    Step();
    EXPECT_EQ(Screen(), UI_PREGAME_SCREEN_SELECT);
    EXPECT_EQ(View().camera->state, 3u);
    // Without any screen: 5.
    FrameDestroy(Child(UI_PREGAME_CHILD_SELECT));
    FrameDestroy(Child(UI_PREGAME_CHILD_LOGIN));
    EXPECT_EQ(Screen(), UI_PREGAME_SCREEN_NONE);
}

TEST_F(UiPregameSceneTest, LeaveRequestEndsAtTheLoginFrame) {
    Open(nullptr);  // straight into selection
    EXPECT_EQ(Screen(), UI_PREGAME_SCREEN_SELECT);
    AddCharacter(Entry(u"Ann", Blob(Appearance(1), 1, {})));
    Notify(UI_PREGAME_CHILD_SELECT, 8, 0);
    ASSERT_EQ(Screen(), UI_PREGAME_SCREEN_PVP);
    g_heard.clear();
    // An inactive request does nothing.
    const u32 idle[2] = {0, 0};
    FrameBroadcast(UI_MSG_LEAVE_REQUEST, reinterpret_cast<uptr>(idle), 0);
    EXPECT_EQ(Screen(), UI_PREGAME_SCREEN_PVP);
    EXPECT_EQ(GcGetCharacterCount(), 1u);
    const u32 leave[2] = {1, 0};
    FrameBroadcast(UI_MSG_LEAVE_REQUEST, reinterpret_cast<uptr>(leave), 0);
    Step();
    EXPECT_EQ(Screen(), UI_PREGAME_SCREEN_LOGIN);
    // The session went with the character list: the login starts afresh.
    EXPECT_EQ(GcGetCharacterCount(), 0u);
    EXPECT_EQ(Child(UI_PREGAME_CHILD_PVP), 0u);
    EXPECT_EQ(Child(UI_PREGAME_CHILD_SELECT), 0u);
    const UiPregameView v = View();
    EXPECT_EQ(v.camera->state, 0u);
    EXPECT_EQ(v.slotCount, 0u);
    EXPECT_EQ(v.shownSlot, -1);
    EXPECT_EQ(v.creationSlot, -1);
    EXPECT_EQ(g_heard, std::vector<u32>{UI_MSG_PREGAME_LOGGED_OUT});
    // 0x1000016F asks everyone to leave with an inactive request: the login frame stays.
    FrameBroadcast(UI_MSG_PREGAME_LEAVE, 0, 0);
    EXPECT_EQ(Screen(), UI_PREGAME_SCREEN_LOGIN);
}

TEST_F(UiPregameSceneTest, LeavingAfterLoginGivesAFreshLoginFrame) {
    Open(u"account");
    FrameSendMsg(scene, UI_PREGAME_LOGIN_DONE, 0, 0);
    Run(300);
    PropSetCurrent(m_set);
    const u32 faded = Child(UI_PREGAME_CHILD_LOGIN);
    ASSERT_FALSE(FrameIsEnabled(faded));
    Notify(UI_PREGAME_CHILD_SELECT, 11);  // selection's log-out
    Step();
    const u32 login = Child(UI_PREGAME_CHILD_LOGIN);
    ASSERT_NE(login, 0u);
    EXPECT_TRUE(FrameIsEnabled(login));
    EXPECT_EQ(FrameGetOpacity(login), 1.0f);
    EXPECT_EQ(Screen(), UI_PREGAME_SCREEN_LOGIN);
    EXPECT_EQ(View().camera->state, 0u);
    EXPECT_EQ(View().camera->offsetRadius.target, -50.0f);
}

TEST_F(UiPregameSceneTest, NotificationsReachTheGameFrame) {
    Open(u"account");
    const std::pair<u32, u32> login[] = {{6, 11}, {7, 6}, {8, 9}};
    for (auto [code, to] : login) {
        g_notified.clear();
        Notify(UI_PREGAME_CHILD_LOGIN, code, 77);
        EXPECT_EQ(g_notified, (std::vector<std::pair<u32, u32>>{{to, 77}})) << "login " << code;
    }
    FrameSendMsg(scene, UI_PREGAME_LOGIN_DONE, 0, 0);
    const std::pair<u32, u32> select[] = {{6, 7}, {12, 10}, {14, 12}, {16, 13}};
    for (auto [code, to] : select) {
        g_notified.clear();
        Notify(UI_PREGAME_CHILD_SELECT, code, 55);
        EXPECT_EQ(g_notified, (std::vector<std::pair<u32, u32>>{{to, 55}})) << "selection " << code;
    }
    AddCharacter(Entry(u"Ann", Blob(Appearance(1), 1, {})));
    Notify(UI_PREGAME_CHILD_SELECT, 8, 0);
    g_notified.clear();
    Notify(UI_PREGAME_CHILD_PVP, 7, 1);
    EXPECT_EQ(g_notified, (std::vector<std::pair<u32, u32>>{{14, 1}}));
}

TEST_F(UiPregameSceneTest, CreationInAnOccupiedSlotUsesTheFirstEmptyOne) {
    Open(nullptr);
    AddCharacter(Entry(u"Ann", Blob(Appearance(1), 1, {})));
    Notify(UI_PREGAME_CHILD_SELECT, 7);  // slot 1 empty
    Notify(UI_PREGAME_CHILD_SELECT, 7);  // slot 2 empty
    Notify(UI_PREGAME_CHILD_SELECT, 8, 0);
    FrameSendMsg(scene, UI_PREGAME_CREATION_BEGINS, 0, 0);
    UiPregameView v = View();
    EXPECT_EQ(v.creationSlot, 1);
    EXPECT_EQ(v.shownSlot, -1);
    EXPECT_NE(UiPregameGetSlotFigureForTest(1), nullptr);
    EXPECT_FALSE(FrameIsVisible(Child(UI_PREGAME_CHILD_PVP)));
    i32 slot = 0;
    FrameSendMsg(scene, UI_PREGAME_GET_CREATION_SLOT, 0, reinterpret_cast<uptr>(&slot));
    EXPECT_EQ(slot, 1);
    // A second begin keeps the slot.
    FrameSendMsg(scene, UI_PREGAME_CREATION_BEGINS, 0, 0);
    EXPECT_EQ(View().creationSlot, 1);
    // Ended: the slot is empty again and the choice is back.
    FrameSendMsg(scene, UI_PREGAME_CREATION_ENDED, 0, 0);
    v = View();
    EXPECT_EQ(v.creationSlot, -1);
    EXPECT_EQ(UiPregameGetSlotFigureForTest(1), nullptr);
    EXPECT_NE(UiPregameGetSlotFigureForTest(0), nullptr);
    EXPECT_TRUE(FrameIsVisible(Child(UI_PREGAME_CHILD_PVP)));
    // An empty chosen slot is used as it is.
    Notify(UI_PREGAME_CHILD_PVP, 6);
    Notify(UI_PREGAME_CHILD_SELECT, 8, 2);
    FrameSendMsg(scene, UI_PREGAME_CREATION_BEGINS, 0, 0);
    EXPECT_EQ(View().creationSlot, 2);
}

TEST_F(UiPregameSceneTest, ShowingACharacterPlacesTheHighlightAtItsFallback) {
    Open(nullptr);
    AddCharacter(Entry(u"Ann", Blob(Appearance(1), 1, {})));
    Notify(UI_PREGAME_CHILD_SELECT, 15, reinterpret_cast<uptr>(u"Ann"));
    UiPregameView v = View();
    EXPECT_EQ(v.shownSlot, 0);
    // A figure without link 39456 (here without a model at all).
    EXPECT_EQ(v.highlight.x, 0.0f);
    EXPECT_EQ(v.highlight.y, 0.0f);
    EXPECT_EQ(v.highlight.z, -60.0f);
    EXPECT_EQ(v.highlightDirection.x, 1.0f);
    EXPECT_EQ(v.highlightDirection.y, 0.0f);
    Notify(UI_PREGAME_CHILD_SELECT, 15, reinterpret_cast<uptr>(u"Nobody"));
    EXPECT_EQ(View().shownSlot, -1);
    for (int i = 0; i < 2; ++i) Step();
}

TEST_F(UiPregameSceneTest, DressingAtOnceWhenEveryFileIsThere) {
    Open(nullptr);
    for (u32 f : {ITEM_FILE_A, ITEM_FILE_B, ITEM_FILE_C}) WriteFile(f);
    const u32 appearance = Appearance(2);
    AddCharacter(Entry(u"Ann", Blob(appearance, 2, {itemA, itemHidden, 0, itemB})));
    AddCharacter(Entry(u"Bob", Blob(appearance, 2, {itemHidden, itemA}, 1)));
    using C = UiPregameDressCall;
    ASSERT_EQ(g_dressed.size(), 6u);
    EXPECT_EQ(g_dressed[0].kind, C::APPEARANCE);
    EXPECT_EQ(g_dressed[0].a, appearance);
    // Kind 17 is left off without the extra flag; the zero entry is no item.
    EXPECT_EQ(g_dressed[1].kind, C::ITEM);
    EXPECT_EQ((std::vector<u32>{g_dressed[1].a, g_dressed[1].b, g_dressed[1].c}),
              (std::vector<u32>{itemA, 20, 0}));
    EXPECT_EQ(g_dressed[2].kind, C::ITEM);
    EXPECT_EQ((std::vector<u32>{g_dressed[2].a, g_dressed[2].b, g_dressed[2].c}),
              (std::vector<u32>{itemB, 23, 3}));
    // With the extra flag it is worn.
    EXPECT_EQ(g_dressed[3].kind, C::APPEARANCE);
    EXPECT_EQ(g_dressed[4].a, itemHidden);
    EXPECT_EQ(g_dressed[5].a, itemA);
    EXPECT_EQ(g_dressed[5].slot, 1u);
    EXPECT_EQ(View().pendingCount, 0u);
}

TEST_F(UiPregameSceneTest, DressingWaitsInTheCampaignOutfitForMissingFiles) {
    Open(nullptr);
    WriteFile(ITEM_FILE_A);
    using C = UiPregameDressCall;
    struct Case {
        u32 profession, campaign, expected;
    };
    // The summary's campaign; else its profession's; else 1 (above 5 counts as none).
    const Case cases[] = {{1, 4, 4}, {7, 0, 2}, {9, 0, 3}, {1, 0, 1}, {7, 9, 2}};
    for (const Case& k : cases) {
        g_dressed.clear();
        AddCharacter(Entry(u"Ann", Blob(Appearance(k.profession), k.campaign, {itemA, itemHidden})));
        ASSERT_EQ(g_dressed.size(), 2u);
        EXPECT_EQ(g_dressed[1].kind, C::CAMPAIGN_SET);
        EXPECT_EQ(g_dressed[1].a, k.expected) << "profession " << k.profession << " campaign " << k.campaign;
        EXPECT_EQ(g_dressed[1].b, UI_PREGAME_WAITING_DYE);
    }
    EXPECT_EQ(View().pendingCount, 5u);
    // Timer 1 after a second: still missing, nothing changes.
    g_dressed.clear();
    Advance(1100);
    EXPECT_TRUE(g_dressed.empty());
    // The file arrives: every item goes on, kind 17 included, and the list empties.
    WriteFile(ITEM_FILE_C);
    Advance(1100);
    ASSERT_EQ(g_dressed.size(), 15u);
    EXPECT_EQ(g_dressed[0].kind, C::CLEAR);
    EXPECT_EQ(g_dressed[1].a, itemA);
    EXPECT_EQ(g_dressed[2].a, itemHidden);
    EXPECT_EQ(View().pendingCount, 0u);
}

TEST_F(UiPregameSceneTest, UndecodableSummaryIsLoggedAndNotDressed) {
    Open(nullptr);
    AddCharacter(Entry(u"Cara", {7, 1, 2, 3}));
    ASSERT_EQ(SummaryLines(), 1u);
    const std::u16string line =
        u"Character summary invalid for 'Cara'.  Please log in with this character to correct the problem.";
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), line), g_log.end());
    EXPECT_TRUE(g_dressed.empty());
    EXPECT_EQ(View().slotCount, 1u);
    // An appearance whose field 4 is above 2 is none either.
    AddCharacter(Entry(u"Dan", Blob(CharCliAppearancePack(4, 3), 1, {itemA})));
    EXPECT_TRUE(g_dressed.empty());
}

TEST_F(UiPregameSceneTest, CreationMessagesWithoutAMeasuredFigure) {
    Open(nullptr);
    AddCharacter(Entry(u"Ann", Blob(Appearance(1), 1, {})));
    Notify(UI_PREGAME_CHILD_SELECT, 15, reinterpret_cast<uptr>(u"Ann"));
    // No creation slot: height 0 and the head range (0, 0).
    u32 height = 99;
    float range[2] = {5, 5};
    FrameSendMsg(scene, UI_PREGAME_GET_HEIGHT, 0, reinterpret_cast<uptr>(&height));
    FrameSendMsg(scene, UI_PREGAME_GET_HEAD_RANGE, 0, reinterpret_cast<uptr>(range));
    EXPECT_EQ(height, 0u);
    EXPECT_EQ(range[0], 0.0f);
    EXPECT_EQ(range[1], 0.0f);
    // Disabling selection hides the shown character until it is enabled again.
    FrameSendMsg(scene, UI_PREGAME_ENABLE_SCREEN, 0, 0);
    EXPECT_EQ(View().shownSlot, -1);
    EXPECT_FALSE(FrameIsEnabled(Child(UI_PREGAME_CHILD_SELECT)));
    FrameSendMsg(scene, UI_PREGAME_ENABLE_SCREEN, 1, 0);
    EXPECT_EQ(View().shownSlot, 0);
    EXPECT_TRUE(FrameIsEnabled(Child(UI_PREGAME_CHILD_SELECT)));
    // A figure being created: message 70 shows it, or nothing; its height is 0 while it has no model.
    Notify(UI_PREGAME_CHILD_SELECT, 7);
    Notify(UI_PREGAME_CHILD_SELECT, 8, 1);
    FrameSendMsg(scene, UI_PREGAME_CREATION_BEGINS, 0, 0);
    FrameSendMsg(scene, UI_PREGAME_SHOW_CREATION, 1, 0);
    EXPECT_EQ(View().shownSlot, 1);
    FrameSendMsg(scene, UI_PREGAME_GET_HEIGHT, 0, reinterpret_cast<uptr>(&height));
    EXPECT_EQ(height, 0u);
    FrameSendMsg(scene, UI_PREGAME_SHOW_CREATION, 0, 0);
    EXPECT_EQ(View().shownSlot, -1);
    // The creation window's states keep their presets.
    FrameSendMsg(scene, UI_PREGAME_SET_STATE, 2, 0);
    EXPECT_EQ(View().camera->distance.target, 85.0f);
    for (int i = 0; i < 2; ++i) Step();
}

// The creation figure measured: a 72-unit box for every part of profession 2.
TEST_F(UiPregameSceneTest, CreationMessagesMeasureTheCreationFigure) {
    constexpr u32 body = 3100, profession = 2;
    MdlTestAnim anim;
    anim.bounds = {0};
    anim.sequences.clear();
    MdlTestSequence idle;
    idle.id = 1;
    idle.start = 0;
    idle.end = 100000;
    anim.sequences.push_back(idle);
    Write(body, AvBoxModelFile(10, 72, &anim));
    CpsDataWriter w(1);
    const std::map<u32, u32> words = {{1, body}, {6, body}};
    const auto record = [&](u32 type) { return u16(w.Record(type, profession, words)); };
    for (u32 list : {1u, 2u}) w.List(0, profession, list, {record(1)});
    for (u32 list : {10u, 11u}) w.List(0, profession, list, {record(10)});
    for (u32 list : {12u, 13u}) w.List(0, profession, list, {record(12)});
    for (u32 list : {3u, 4u, 5u, 6u}) w.List(0, profession, list, {record(list)});
    ASSERT_TRUE(w.Install());
    // The stand effect the scene scales with the figure.
    MdlTestAnim still;
    still.bounds = {0};
    Write(UI_PREGAME_FILE_STAND, AvBoxModelFile(5, 1, &still));

    Open(nullptr);
    ASSERT_NE(View().standModel, nullptr);
    Notify(UI_PREGAME_CHILD_SELECT, 7);  // an empty slot, 0
    Notify(UI_PREGAME_CHILD_SELECT, 8, 0);
    FrameSendMsg(scene, UI_PREGAME_CREATION_BEGINS, 0, 0);
    const i32 slot = View().creationSlot;
    ASSERT_GE(slot, 0);
    // 68: the appearance reaches the creation figure, which is built and stepped once.
    const u32 appearance =
        CharCliAppearancePack(3, profession) | CharCliAppearancePack(6, 1) | CharCliAppearancePack(5, 3);
    FrameSendMsg(scene, UI_PREGAME_SET_APPEARANCE, reinterpret_cast<uptr>(&appearance), 0);
    HUiChModel figure = UiPregameGetSlotFigureForTest(u32(slot));
    ASSERT_NE(figure, nullptr);
    ASSERT_NE(UiChModelGetModel(figure), nullptr);
    EXPECT_EQ(UiChModelGetAppearance(figure), appearance);
    // The stand effect takes the figure's scale: profession 2 (base 1.0), female, height 3 ranges
    // from 1 - 0.08 - 0.06 to 1 + 0.08 - 0.06 over the sixteen heights.
    const float low = 1.0f - 0.08f - 0.06f, high = 1.0f + 0.08f - 0.06f;
    const float figureScale = low + (3 + 8) * (high - low) / 15;
    EXPECT_NEAR(UiChModelGetScale(figure), figureScale, 1e-5);
    EXPECT_NEAR(ModelGetScale(View().standModel), figureScale, 1e-5);

    // 66: the height the drawn models stand.
    Array<HGrModel> drawn;
    UiChModelGetRenderModels(figure, &drawn);
    ASSERT_GT(drawn.Count(), 0u);
    const float point[2] = {0, 0};
    float radius = 0, z[2] = {0, 0};
    GrModelsBoundingCylinder(drawn.Count(), drawn.Data(), point, &radius, z);
    ASSERT_GT(z[1] - z[0], 0.0f);
    u32 bits = 0;
    FrameSendMsg(scene, UI_PREGAME_GET_HEIGHT, 0, reinterpret_cast<uptr>(&bits));
    float height = 0;
    std::memcpy(&height, &bits, sizeof height);
    EXPECT_FLOAT_EQ(height, z[1] - z[0]);

    // 67: the head tops of the shortest and the tallest body on screen, smaller first, apart. The
    // shown figure is measured when the camera re-frames: here at the creation window's next state.
    FrameSendMsg(scene, UI_PREGAME_SHOW_CREATION, 1, 0);
    FrameSendMsg(scene, UI_PREGAME_SET_STATE, 2, 0);
    float range[2] = {5, 5};
    FrameSendMsg(scene, UI_PREGAME_GET_HEAD_RANGE, 0, reinterpret_cast<uptr>(range));
    EXPECT_LT(range[0], range[1]);
    EXPECT_TRUE(std::isfinite(range[0]) && std::isfinite(range[1]));
    // The pair measured: the same figure at the smallest and the largest body height, whose scales
    // stand as low to high.
    const UiPregameView v = View();
    const float hMin = v.camera->heightMin, hMax = v.camera->heightMax;
    ASSERT_GT(hMin, 0.0f);
    EXPECT_NEAR(hMax / hMin, high / low, 1e-4);
    // The oracle: state 2's targets (pitch 0.0190058, distance 85, yaw 0, field of view 0.8726646) with
    // the re-framed offset target, eye and look-at by the scene's formulas, the view from the eye to
    // the look-at with up (0, 0, -1), and the perspective whose field of view spans the frame's
    // diagonal; each head top projected to view y.
    const float p = 0.0190058f, yaw = 0, r = 85, fov = 0.8726646f;
    EXPECT_NEAR(v.camera->pitch.target, p, 1e-6);
    EXPECT_NEAR(v.camera->distance.target, r, 1e-4);
    EXPECT_NEAR(v.camera->fov.target, fov, 1e-6);
    const double a = v.camera->offsetRadius.target, b = v.camera->offsetHeight.target;
    const double look[3] = {v.stand.x + a * std::sin(yaw), v.stand.y + a * std::cos(yaw), v.stand.z - b};
    const double eye[3] = {look[0] + r * std::cos(p) * std::sin(yaw), look[1] + r * std::cos(p) * std::cos(yaw),
                           look[2] - r * std::sin(p)};
    double f[3] = {look[0] - eye[0], look[1] - eye[1], look[2] - eye[2]};
    const double fn = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (double& c : f) c /= fn;
    const double up[3] = {0, 0, -1};
    // Right = up x forward; the view's up = forward x right.
    double right[3] = {up[1] * f[2] - up[2] * f[1], up[2] * f[0] - up[0] * f[2], up[0] * f[1] - up[1] * f[0]};
    const double rn = std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
    for (double& c : right) c /= rn;
    const double viewUp[3] = {f[1] * right[2] - f[2] * right[1], f[2] * right[0] - f[0] * right[2],
                              f[0] * right[1] - f[1] * right[0]};
    const FrameRect clip = FrameGetClipRect(scene);
    const double aspect = (clip.right - clip.left) / (clip.top - clip.bottom);
    const double scaleY = std::sqrt(aspect * aspect + 1) / std::tan(fov / 2.0);
    double expected[2];
    const float heights[2] = {hMin, hMax};
    for (u32 i = 0; i < 2; ++i) {
        const double top[3] = {v.stand.x - eye[0], v.stand.y - eye[1], v.stand.z - heights[i] - eye[2]};
        const double rise = top[0] * viewUp[0] + top[1] * viewUp[1] + top[2] * viewUp[2];
        const double depth = top[0] * f[0] + top[1] * f[1] + top[2] * f[2];
        expected[i] = rise * scaleY / depth;
    }
    if (expected[1] < expected[0]) std::swap(expected[0], expected[1]);
    EXPECT_NEAR(range[0], expected[0], 1e-4);
    EXPECT_NEAR(range[1], expected[1], 1e-4);
}

// A server's summary for a figure the composites cannot build never reaches the figure's checks.
TEST_F(UiPregameSceneTest, FiguresAreDressedOnlyWithAComposite) {
    UiPregameSetDressSinkForTest(nullptr);
    Open(nullptr);
    for (u32 f : {ITEM_FILE_A, ITEM_FILE_B}) WriteFile(f);
    AddCharacter(Entry(u"Ann", Blob(Appearance(1), 1, {itemA, itemB})));
    AddCharacter(Entry(u"Bob", Blob(Appearance(1), 1, {itemA, 777})));  // one item unknown
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_EQ(View().slotCount, 2u);
    EXPECT_NE(UiPregameGetSlotFigureForTest(1), nullptr);
}

std::vector<u32> g_pregameKeys;  // actions of the key-down messages the scene saw
u32 PregameKeyRecorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_KEY_DOWN) g_pregameKeys.push_back(reinterpret_cast<const FrameKeyMsg*>(value)->action);
    return FrameDefaultProc(msg, value, out);
}

TEST_F(UiPregameSceneTest, SelectionRegistersTheArrowKeysAndLeavingDropsThem) {
    Open(u"account");
    FramePushHandler(scene, PregameKeyRecorder, 0);
    g_pregameKeys.clear();
    const std::vector<u32> arrows = {KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_UP};
    for (u32 key : arrows) Tap(key);
    EXPECT_TRUE(g_pregameKeys.empty());
    FrameSendMsg(scene, UI_PREGAME_LOGIN_DONE, 0, 0);
    Step();
    for (u32 key : arrows) Tap(key);
    EXPECT_EQ(g_pregameKeys, arrows);
    // Logging out unregisters them with the selection.
    Notify(UI_PREGAME_CHILD_SELECT, 11);
    Step();
    g_pregameKeys.clear();
    for (u32 key : arrows) Tap(key);
    EXPECT_TRUE(g_pregameKeys.empty());
}

TEST_F(UiPregameSceneTest, OnTheStoreScreenTheWheelAndTheCursorLockDoNothing) {
    Open(nullptr);  // selection: state 3
    // Over the stage, away from the selection's controls.
    const float x = 512, y = 700;
    Move(x, y);
    auto wheel = [&] {
        PlatInjectMessage(window, PLAT_WM_MOUSEWHEEL, static_cast<uptr>(120u << 16),
                          PlatMakeParam(i32(x), HEIGHT - i32(y)));
        Step();
    };
    const float start = View().camera->distance.target;
    g_pregameScreenAnswer = 6;
    wheel();
    EXPECT_EQ(View().camera->distance.target, start);
    // A held right button locks the cursor elsewhere, never on screen 6.
    Post(PLAT_WM_RBUTTONDOWN, x, y);
    Step();
    EXPECT_EQ(EvtOsGetCapturedForTest(), 0u);
    Post(PLAT_WM_RBUTTONUP, x, y);
    g_pregameScreenAnswer = 2;
    wheel();
    EXPECT_NE(View().camera->distance.target, start);
    Post(PLAT_WM_RBUTTONDOWN, x, y);
    Step();
    EXPECT_NE(EvtOsGetCapturedForTest(), 0u);
    Post(PLAT_WM_RBUTTONUP, x, y);
}

TEST_F(UiPregameSceneTest, ASecondSceneIsAFailedCheck) {
    Open(u"account");
    EXPECT_DEATH(FrameCreate(game, 0, 6, UiPregameProc, 0, nullptr), "");
}

}  // namespace
