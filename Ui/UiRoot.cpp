// The root frame: the Game frame, the window buttons, the application dialogs, the per-frame upkeep
// while no world is shown, the application keys and the chat-log relay.
#include <cmath>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Time.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Status/DnStat.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Sound/SndApi.h"
#include "Net/Download/DnFront.h"
#include "Net/Msg/MsgApi.h"
#include "Net/Session/GcApi.h"
#include "Os/AppIdentity.h"
#include "Os/Evt.h"
#include "Os/EvtInput.h"
#include "Os/ExeCpuTest.h"
#include "Os/OsUrl.h"
#include "Os/OsWindow.h"
#include "Os/PrApi.h"
#include "Text/ConstTime.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"
#include "Ui/UiRootInternal.h"

namespace {

// Archive file 4, stream 0: the time the self-test found a fault; its presence marks this machine.
constexpr u32 FAULT_FILE = 4;
// Given to the self-test on each tick until a fault is latched, so it comes out of the frame time.
constexpr u32 SELF_TEST_BUDGET_MS = 5;
constexpr u32 FAULT_WRITE_WAIT_MS = 2000;
constexpr u32 WINDOWED_PROFILE = 2;
constexpr u32 FULL_SCREEN_PROFILE = 0;

// Art of the message dialogs and the six standard cursors.
constexpr u32 DIALOG_ICON_FILE = UI_ART_RECONNECT_ICONS;
constexpr u32 DIALOG_ICON_CELL[2] = {64, 64};
constexpr u32 DIALOG_ICON_IMAGE[2] = {256, 64};
constexpr u32 DIALOG_ICON_CELLS = 4;
// The kinds' art and hot spots are the file table's.
constexpr const UiCursorArt* CURSORS = UI_ART_CURSORS;
static_assert(std::size(UI_ART_CURSORS) == FRAME_CURSOR_KINDS);

// Key registration flags (not the modifier words of the key records).
constexpr u32 KEY_ANY = FRAME_KEY_PRIORITY | FRAME_KEY_ANY_MODS;                       // 5
constexpr u32 KEY_CTRL_SHIFT = FRAME_KEY_PRIORITY | FRAME_KEY_CTRL | FRAME_KEY_SHIFT;  // 41
constexpr u32 KEY_SHIFT = FRAME_KEY_PRIORITY | FRAME_KEY_SHIFT;                        // 33
// Modifier words of the key records that the actions want.
constexpr u32 MODS_GRAPHS = FRAME_MOD_SHIFT;                           // 4
constexpr u32 MODS_HIDE_INTERFACE = FRAME_MOD_CTRL | FRAME_MOD_SHIFT;  // 6

// Creation styles of the children.
constexpr u32 STYLE_BTN_EXIT = 0x8000;
constexpr u32 STYLE_BTN_RESTORE = 0x408000;
constexpr u32 STYLE_BTN_MIN = 0x208000;
constexpr u32 STYLE_RATING = 32;
constexpr u32 STYLE_URL_QUESTION = 0xAC00;
constexpr u32 STYLE_LEAVE_GAME = 0x22400;

// Texts.
constexpr u32 TEXT_OK = 23;
constexpr u32 TEXT_CANCEL = 24;
constexpr u32 TEXT_URL_QUESTION = 68604;
constexpr u32 TEXT_URL_WIKI_GAP = 7;
constexpr u32 TEXT_URL_WIKI = 69099;
constexpr u32 TEXT_URL_DONT_ASK = 68605;
constexpr u32 TEXT_LEAVE_GAME = 87737;
constexpr u32 TEXT_CHAT_LINE = 1643;
constexpr u32 TEXT_CHAT_OBSERVED = 1644;
constexpr u32 TEXT_NAME_WITH_TAG = 2067;
constexpr u32 TEXT_PLAIN = 8;  // shows its first text argument as it is
constexpr u32 TEXT_PLAY_TIME = 31476;
constexpr u32 TEXT_PLAY_TIME_LONG = 31477;

// Preferences.
constexpr u32 FLAG_RATING_NOTICE = 18;
constexpr u32 FLAG_WINDOWED = 46;
constexpr u32 FLAG_WARN_URL_GENERIC = 67;
constexpr u32 FLAG_WARN_URL_WIKI = 68;
constexpr u32 NUMBER_SCREEN_X = 14;
constexpr u32 NUMBER_SCREEN_Y = 15;
constexpr u32 NUMBER_WINDOW_POS_X = 30;
constexpr u32 NUMBER_WINDOW_POS_Y = 31;
constexpr u32 NUMBER_WINDOW_X = 32;
constexpr u32 NUMBER_WINDOW_Y = 33;
constexpr u32 CHOICE_UI_SCALE = 6;
constexpr u32 SETTING_WINDOW_X = 6;
constexpr u32 SETTING_WINDOW_Y = 7;

// Timers of the root frame: the rating notice, the play-time notice.
constexpr i32 TIMER_RATING = 0;
constexpr i32 TIMER_PLAY_TIME = 1;
// The first check comes a second after the start message; OnTimer then repeats it every hour.
constexpr float RATING_FIRST_S = 1;
constexpr float RATING_REPEAT_S = 3600;
constexpr float PLAY_TIME_PERIOD_S = 300;
constexpr u32 PLAY_TIME_GAP_MINUTES = 60;
constexpr u32 PLAY_TIME_LONG_MINUTES = 120;
constexpr u32 PLAY_TIME_CHANNEL = 2;
constexpr u32 TERRITORY_RATED = 1;
constexpr u32 OBSERVER_CHANNEL = 11;
constexpr float PERF_GRAPH_PERIOD_S = 1.0f;

// Below this the interface picks its own text size.
constexpr i32 SMALL_WIDTH = 801;
constexpr i32 SMALL_HEIGHT = 601;

constexpr u32 CHAT_EDIT_REFRESHES[] = {0x100000C8, 0x100000C9, 0x100000D5, 0x100000D6,
                                       0x100000D7, 0x10000111, 0x10000120, 0x10000125};

// The state of the one root frame. OnDestroy clears the frame, the graphs and the URL question,
// but interfaceHidden, leaveWord and faultLatch outlast the frame.
struct RootState {
    u32 created;  // root frames alive: one at most
    u32 frame;
    bool interfaceHidden;
    HGrPerfGraph traffic;
    // Made only when debugging is enabled, so it can be null while the traffic graph exists.
    HGrPerfGraph ping;
    u32 leaveWord;
    bool faultLatch;
    // An owned heap copy. The dialog's user data points at the same memory, so it must live as
    // long as the question does.
    char* pendingUrl;  // the URL question's address
    // Tells which dialog pendingUrl belongs to, so that the end of a replaced dialog does not free
    // the address of its successor.
    u32 urlDialog;
};
RootState s_root = {};

u32 DownloadPump() {
    return DnPump();
}
void ForgetTravelNone() {
    // The mission module keeps no remembered travel words yet.
}
bool DebugEnabled() {
    return MsCliIsDebugEnabled();
}
bool Observing() {
    return MsCliIsObserving();
}
// Filled by position, so the order must match the fields of UiRootServices. The last entry, the
// dialog text hook, is empty here and is therefore tested before each call.
const UiRootServices REAL_SERVICES = {
    DownloadPump,       TextPump,           TextReleaseScratch,
    GcFlushConnections, SndUpdate,          ExeCpuTest,
    GcGetHomeTerritory, MsCliCancelConnect, ForgetTravelNone,
    DebugEnabled,       Observing,          CharCliGetPlayerName,
    GcGetPing,          MsgPerfGetRate,     nullptr,
};
// A copy and not a pointer, so a test can swap the whole table and put the real one back.
UiRootServices s_services = REAL_SERVICES;

// Wraps a raw string as coded text, for argument slots that accept only coded text.
const TextWord* Plain(const char16_t* text) {
    return TextMakeArgs(TEXT_PLAIN, TEXT_ARG_STR1, TextUserText(text), TEXT_ARG_END);
}

// Without a device the answer is the windowed profile, which makes OnLayout hide the full-screen
// buttons.
u32 CurrentProfile() {
    return GrDeviceExists() ? GrDeviceGetProfile(nullptr) : WINDOWED_PROFILE;
}

void SelectProfile(u32 profile) {
    if (!GrDeviceExists()) return;
    GrDeviceSelectProfile(nullptr, profile);
    GrDeviceApplySettings(nullptr);
}

void MinimiseWindow() {
    if (!GrDeviceExists()) return;
    if (PlatWindow* window = GrDeviceGetWindow(nullptr)) OsWindowMinimize(window);
}

// Writes the time of the fault as eight bytes and waits for the commit. Failures are only logged,
// because the caller goes on to report the fault either way. UiRootSetAppName later looks only at
// whether the file opens, not at the time in it.
void SaveFaultTime() {
    u8 stamp[8];
    // A fixed byte order keeps the record independent of the machine that wrote it.
    LeWrite64(stamp, TimeGetSystemFileTime());
    u32 error = 0;
    HFile file = FileOpenId(FAULT_FILE, FILE_WRITE, &error);
    if (!file) {
        LogPrintA(1, "Ui: no archive to record the hardware fault in (%u)\n", error);
        return;
    }
    FileWrite(file, stamp, sizeof stamp);
    HandleClose(file);
    FileSetFlushMode(nullptr, true);  // commit now: the process ends next
    // The writes run on the I/O thread; the process must not end under them.
    if (!FileWaitCommitted(nullptr, FAULT_WRITE_WAIT_MS))
        LogPrintA(1, "Ui: the hardware fault record may be lost\n");
}

// ---- Performance graphs ----------------------------------------------------------------------------

void UpdatePerfGraphs(EvtDispatchState*, const void*) {
    if (s_root.traffic) {
        // Rate 0 is the incoming and rate 1 the outgoing traffic, in the order of the labels in
        // CreatePerfGraphs.
        const float bytes[2] = {static_cast<float>(s_services.trafficRate(0)),
                                static_cast<float>(s_services.trafficRate(1))};
        GrPerfGraphSetSamples(s_root.traffic, bytes);
    }
    if (s_root.ping) {
        u32 latest = 0, average = 0;
        s_services.ping(&latest, &average);
        const float ms[2] = {static_cast<float>(latest), static_cast<float>(average)};
        GrPerfGraphSetSamples(s_root.ping, ms);
    }
    // Each run arms the next, so the updates go on until ReleasePerfGraphs stops the timer.
    EvtTimerStart(UpdatePerfGraphs, 0, PERF_GRAPH_PERIOD_S);
}

void CreatePerfGraphs() {
    static const char16_t* const TRAFFIC[2] = {u"Bytes in", u"Bytes out"};
    static const u32 TRAFFIC_COLORS[2] = {0xFF00CDCD, 0xFFCDCD00};
    static const float TRAFFIC_RANGE[2] = {0, 65536};
    static const char16_t* const PING[2] = {u"Current", u"Average"};
    static const u32 PING_COLORS[2] = {0xFFCDCD00, 0xFF00FFFF};
    static const float PING_RANGE[2] = {0, 1000};
    s_root.traffic =
        GrPerfGraphCreate(u"Network Traffic", 2, TRAFFIC, TRAFFIC_COLORS, TRAFFIC_RANGE, 0, nullptr);
    if (s_services.debugEnabled())
        s_root.ping = GrPerfGraphCreate(u"Ping (ms)", 2, PING, PING_COLORS, PING_RANGE, 0, nullptr);
}

void ReleasePerfGraphs() {
    // With neither graph made the timer was never started, so there is nothing to stop.
    if (!s_root.traffic && !s_root.ping) return;
    HandleCloseSafe(s_root.traffic);
    HandleCloseSafe(s_root.ping);
    // Cleared so that ToggleDebugGraphs makes new graphs for a later root frame.
    s_root.traffic = s_root.ping = nullptr;
    EvtTimerStop(UpdatePerfGraphs, 0);
}

// ---- Creation --------------------------------------------------------------------------------------

void OnWindowMoved(EvtDispatchState*, const void*) {
    if (CurrentProfile() != WINDOWED_PROFILE) return;
    PrSetNumber(NUMBER_WINDOW_POS_X, GrDeviceGetProfileSetting(nullptr, WINDOWED_PROFILE, SETTING_WINDOW_X));
    PrSetNumber(NUMBER_WINDOW_POS_Y, GrDeviceGetProfileSetting(nullptr, WINDOWED_PROFILE, SETTING_WINDOW_Y));
}

void SetDialogIcons() {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(DIALOG_ICON_FILE, name);
    HandleRecord* icons = FrameImageListCreateFromFile(IMG_FMT_ARGB_8888, 1, 0, DIALOG_ICON_CELL,
                                                       DIALOG_ICON_IMAGE, name, DIALOG_ICON_CELLS);
    if (!icons) {
        LogPrintA(1, "Ui: the message box icons (%u) are missing\n", DIALOG_ICON_FILE);
        return;
    }
    DlgMsgSetIcons(icons);
    // Closed straight after it is handed over; this code keeps no claim on the icons.
    HandleClose(icons);
}

void SetCursors() {
    // Runs over the frame system's kinds; the static_assert above keeps the art table at the same
    // length.
    for (u32 kind = 0; kind < FRAME_CURSOR_KINDS; ++kind) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(CURSORS[kind].file, name);
        FrameSetDefaultCursor(kind, name, CURSORS[kind].hotSpot);
    }
}

// Until a form places it (and when the form file lacks it) a frame covers its parent.
void FillParent(u32 frame) {
    // Anchored to all four sides with offsets of zero, so the frame follows every change of the
    // parent's size.
    const FrameAnchors all = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP,
                              0, 0, 0, 0};
    FrameSetAnchors(frame, &all);
}

// These three belong together: UiRootProc drops them all when a world takes over, and calls this
// again when the game is left.
void SubscribePerFrame(u32 frame) {
    FrameSubscribe(frame, UI_MSG_AGENT_INIT_REPORTING);
    FrameSubscribe(frame, AV_MSG_MARKER_OBSERVED);
    FrameSubscribe(frame, FRAME_MSG_RENDER_BEGIN);
}

// Runs on the root's create message. The children must exist before the form is applied, because
// the form places them, and the Game frame is stretched first in case the form has no entry for
// it.
void CreateChildren(u32 frame) {
    ASSERT_MSG(s_root.created == 0, "Ui: a second root frame");
    ++s_root.created;
    s_root.frame = frame;
    // Paired with the unregister call in OnDestroy; both must name the same group and function.
    EvtRegisterHandler(EVT_GROUP_WINDOW_MOVED, OnWindowMoved, 0);
    UiRootSetAppName();
    SetDialogIcons();
    SetCursors();
    FrameRegisterKey(frame, UI_ACTION_SCREENSHOT, KEY_ANY);
    FrameRegisterKey(frame, UI_ACTION_ENGLISH, KEY_ANY);
    FrameRegisterKey(frame, UI_ACTION_HIDE_INTERFACE, KEY_CTRL_SHIFT);
    FrameRegisterKey(frame, UI_ACTION_DEBUG_GRAPHS, KEY_SHIFT);
    SubscribePerFrame(frame);
    for (u32 code : {UI_MSG_CHAT_ACTIVE, UI_MSG_LEAVE_GAME, UI_MSG_RATING_TIMER_START,
                     UI_MSG_RATING_TIMER_STOP, UI_MSG_LEAVE_GAME_ASK, UI_MSG_LEAVE_GAME_QUERY})
        FrameSubscribe(frame, code);
    DnStatSetEnabled(true);
    FrameCreate(frame, STYLE_BTN_EXIT, UI_ROOT_CHILD_BTN_EXIT, UiArtWindowButtonProc, 0, u"BtnExit");
    FrameCreate(frame, STYLE_BTN_RESTORE, UI_ROOT_CHILD_BTN_RESTORE, UiArtWindowButtonProc, 0, u"BtnRestore");
    FrameCreate(frame, STYLE_BTN_MIN, UI_ROOT_CHILD_BTN_MIN, UiArtWindowButtonProc, 0, u"BtnMin");
    const u32 game = FrameCreate(frame, 0, UI_ROOT_CHILD_GAME, UiGameProc, 0, u"Game");
    // The Game frame covers the whole root, so it goes on a lower layer than the window buttons.
    FrameSetLayer(game, -1);
    FillParent(game);
    FramePushHandler(frame, UiOptionsHookProc, 0);
    FrameApplyForm(frame, UI_FORM_ROOT);
    // IsChatEditRefresh searches the same list, so a code added there is both subscribed and
    // handled.
    for (u32 code : CHAT_EDIT_REFRESHES) FrameSubscribe(frame, code);
    FrameSubscribe(frame, UI_MSG_OPEN_URL);
    FrameSubscribe(frame, FRAME_MSG_SCREEN_SIZE);
}

// Undoes CreateChildren. The count drops last, and a new root frame can be made afterwards.
void OnDestroy() {
    CtShutdown();
    ReleasePerfGraphs();
    EvtUnregisterHandler(EVT_GROUP_WINDOW_MOVED, OnWindowMoved);
    MemFree(s_root.pendingUrl);
    s_root.pendingUrl = nullptr;
    s_root.urlDialog = 0;
    s_root.frame = 0;
    --s_root.created;
}

// ---- Keys ------------------------------------------------------------------------------------------

void ToggleDebugGraphs() {
    if (!GrDeviceExists()) return;
    const u32 on = GrDeviceGetDebugMode(nullptr) ? 0 : 1;
    GrDeviceSetDebugMode(nullptr, on);
    if (!on || s_root.traffic) return;
    CreatePerfGraphs();
    // A direct first call puts samples in at once and starts the one-second timer.
    UpdatePerfGraphs(nullptr, nullptr);
}

// The frames and the overlays in the world are both driven by the one flag, so they cannot get out
// of step.
void ToggleInterface() {
    s_root.interfaceHidden = !s_root.interfaceHidden;
    FrameShowInterface(!s_root.interfaceHidden);
    if (s_root.interfaceHidden)
        AvOverlaysHide();
    else
        AvOverlaysShow();
}

void OnKeyDown(u32 frame, const FrameKeyMsg* key) {
    switch (key->action) {
        case UI_ACTION_DEBUG_GRAPHS:
            // Compared for equality, so Ctrl+Shift with this key does nothing, while the
            // screenshot key below tests only the Shift bit.
            if (key->modifiers == MODS_GRAPHS) ToggleDebugGraphs();
            break;
        case UI_ACTION_HIDE_INTERFACE:
            if (key->modifiers == MODS_HIDE_INTERFACE) ToggleInterface();
            break;
        case UI_ACTION_SCREENSHOT:
            UiScreenRequest((key->modifiers & FRAME_MOD_SHIFT) ? 0 : 1);
            // The request is made now but the picture is written by UiRootProc once the frame is
            // drawn, after which it drops this subscription.
            FrameSubscribe(frame, FRAME_MSG_DRAW_DONE);
            break;
        case UI_ACTION_ENGLISH:
            UiLanguageToggleEnglish();
            break;
        default:
            break;
    }
}

// ---- Dialogs ---------------------------------------------------------------------------------------

void OpenUrlNow(const char* url) {
    // Full screen is left first, as the page would otherwise open behind the game.
    if (GrDeviceExists() && GrDeviceGetProfile(nullptr) == FULL_SCREEN_PROFILE) MinimiseWindow();
    OsShellOpen(url);
    FrameBroadcast(UI_MSG_URL_OPENED, reinterpret_cast<uptr>(url), 0);
}

// Wiki addresses and others have separate flags, so turning off one warning leaves the other on.
u32 UrlWarnFlag(const char* url) {
    return UiIsWikiUrl(url) ? FLAG_WARN_URL_WIKI : FLAG_WARN_URL_GENERIC;
}

// Opens the address at once when its kind of warning is off. Otherwise it asks, keeping a copy of
// the address until the dialog is destroyed; OnUrlQuestion finishes the job.
void ConfirmOpenUrl(u32 frame, const char* url) {
    ASSERT_MSG(url && url[0], "Ui: an empty address to open");
    if (!PrGetFlag(UrlWarnFlag(url))) {
        OpenUrlNow(url);
        return;
    }
    // An earlier question's copy goes with it.
    MemFree(s_root.pendingUrl);
    s_root.pendingUrl = nullptr;
    // Zeroed before UiRootMessageDialog destroys an older question, so that its destroyed notice
    // matches nothing in OnUrlQuestion and cannot free the copy made below.
    s_root.urlDialog = 0;
    const TextWord* text = TextMake(TEXT_URL_QUESTION);
    if (UiIsWikiUrl(url)) text = TextConcat(TextConcat(text, TEXT_URL_WIKI_GAP), TEXT_URL_WIKI);
    const u32 dialog = UiRootMessageDialog(frame, STYLE_URL_QUESTION, UI_ROOT_CHILD_URL_QUESTION, text);
    // One more than the length, so the copy takes the terminating zero along.
    const size_t size = std::strlen(url) + 1;
    s_root.pendingUrl = static_cast<char*>(MEM_ALLOC(static_cast<u32>(size), 0));
    std::memcpy(s_root.pendingUrl, url, size);
    FrameSetUserData(dialog, reinterpret_cast<uptr>(s_root.pendingUrl));
    s_root.urlDialog = dialog;
    // The box starts unchecked, so the warning stays on unless the player ticks it.
    FrameSendMsg(dialog, CTL_MSGDLG_SET_CHECKED, 0, 0);
    UiRootDialogText(dialog, CTL_MSGDLG_SET_CHECK_TEXT, TextMake(TEXT_URL_DONT_ASK));
    UiRootDialogText(dialog, CTL_MSGDLG_SET_OK_TEXT, TextMake(TEXT_OK));
    UiRootDialogText(dialog, CTL_MSGDLG_SET_CANCEL_TEXT, TextMake(TEXT_CANCEL));
}

void LeaveGameDialog(u32 frame, u32 word) {
    // Stored even when it is zero, because UI_MSG_LEAVE_GAME_QUERY answers with it. A zero word
    // clears the answer and asks nothing.
    s_root.leaveWord = word;
    if (!word) return;
    const u32 dialog =
        UiRootMessageDialog(frame, STYLE_LEAVE_GAME, UI_ROOT_CHILD_LEAVE_GAME, TextMake(TEXT_LEAVE_GAME));
    UiRootDialogText(dialog, CTL_MSGDLG_SET_OK_TEXT, TextMake(TEXT_OK));
    UiRootDialogText(dialog, CTL_MSGDLG_SET_CANCEL_TEXT, TextMake(TEXT_CANCEL));
}

// Handles the answers to the URL question. OK and Cancel both leave the copy alone; it is freed
// only when the dialog goes, since the dialog still points at it.
void OnUrlQuestion(const FrameNotify* n) {
    switch (n->code) {
        case FRAME_NOTIFY_DESTROYED:
            // A dialog that has been replaced no longer owns the stored address.
            if (n->frameId != s_root.urlDialog) break;
            MemFree(s_root.pendingUrl);
            s_root.pendingUrl = nullptr;
            s_root.urlDialog = 0;
            break;
        case DLG_MSG_NOTIFY_CANCEL:
            if (s_root.pendingUrl)
                FrameBroadcast(UI_MSG_URL_DECLINED, reinterpret_cast<uptr>(s_root.pendingUrl), 0);
            break;
        case DLG_MSG_NOTIFY_OK: {
            if (!s_root.pendingUrl) break;
            u32 checked = 0;
            FrameSendMsg(n->frameId, CTL_MSGDLG_GET_CHECKED, 0, reinterpret_cast<uptr>(&checked));
            // A ticked box clears the flag for this kind of address only, and ConfirmOpenUrl then
            // skips the question for it.
            if (checked) PrSetFlag(UrlWarnFlag(s_root.pendingUrl), 0);
            OpenUrlNow(s_root.pendingUrl);
            break;
        }
        default:
            break;
    }
}

void OnChildNotify(const FrameNotify* n) {
    switch (n->childId) {
        case UI_ROOT_CHILD_BTN_EXIT:
            if (n->code == FRAME_NOTIFY_ACTIVATED) EvtQuit();
            break;
        case UI_ROOT_CHILD_BTN_RESTORE:
            if (n->code == FRAME_NOTIFY_ACTIVATED && GrDeviceExists())
                GrDeviceSelectProfile(nullptr, WINDOWED_PROFILE);
            break;
        case UI_ROOT_CHILD_BTN_MIN:
            if (n->code == FRAME_NOTIFY_ACTIVATED) MinimiseWindow();
            break;
        case UI_ROOT_CHILD_URL_QUESTION:
            OnUrlQuestion(n);
            break;
        case UI_ROOT_CHILD_LEAVE_GAME:
            if (n->code != DLG_MSG_NOTIFY_OK) break;
            // Set before the broadcast, so a receiver that asks during it already reads 1.
            s_root.leaveWord = 1;
            UiRootLeaveGame(true);
            break;
        default:
            break;
    }
}

// ---- Layout and text size ------------------------------------------------------------------------------

void WindowSize(i32* width, i32* height) {
    *width = *height = 0;
    EvtGetWindowSize(width, height);
}

// Shows the window buttons only in full screen, where there is no window border to offer them,
// then notes the display mode and size in the preferences.
void OnLayout(u32 frame) {
    const u32 profile = CurrentProfile();
    const bool fullScreen = profile == FULL_SCREEN_PROFILE;
    for (u32 child : {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN})
        if (const u32 button = FrameGetChild(frame, child)) FrameShow(button, fullScreen);
    // The buttons are already right at this point; only the storing has to wait for the
    // preferences.
    if (!PrIsLoaded()) return;
    const bool windowed = profile == WINDOWED_PROFILE;
    PrSetFlag(FLAG_WINDOWED, windowed ? 1 : 0);
    i32 width, height;
    WindowSize(&width, &height);
    // WindowSize gives 0 by 0 when no size was filled in, and that must not replace the last good
    // size.
    if (width <= 0 || height <= 0) return;
    // Windowed and full-screen sizes go to separate pairs, so changing mode does not overwrite the
    // other's size.
    PrSetNumber(windowed ? NUMBER_WINDOW_X : NUMBER_SCREEN_X, static_cast<u32>(width));
    PrSetNumber(windowed ? NUMBER_WINDOW_Y : NUMBER_SCREEN_Y, static_cast<u32>(height));
}

// Uses level -1, the automatic size, for small windows and while the preferences are not loaded.
// At 1024 by 600 the height is under 601, so the player's choice is passed over.
void ApplyTextSize() {
    i32 width, height;
    WindowSize(&width, &height);
    const bool small = width < SMALL_WIDTH || height < SMALL_HEIGHT;
    const i32 level = small || !PrIsLoaded() ? -1 : PrGetOption(CHOICE_UI_SCALE);
    // Set only on a real change, since this runs on every screen size message.
    if (FrameGetTextSize() != level) FrameSetTextSize(level);
}

// ---- Timers --------------------------------------------------------------------------------------------

void ShowRatingNotice(u32 frame) {
    u32 notice = FrameGetChild(frame, UI_ROOT_CHILD_RATING);
    if (!notice)
        notice =
            FrameCreate(frame, STYLE_RATING, UI_ROOT_CHILD_RATING, UiRatingNoticeProc, 0, u"RatingKorea");
    FrameSetLayer(notice, 1);
    FrameFade(notice, UI_RATING_FADE_JUMP, 0, 1, UI_RATING_FADE_S);
    // The form is applied again because a notice made just now has not been placed yet.
    FrameApplyForm(frame, UI_FORM_ROOT);
}

// Posts the play-time line at most once an hour, though its timer runs every five minutes. With
// login and last notice both at minute 1000, lines come at about 1060 and 1120 with the ordinary
// text, since 120 is still within the limit, and at 1180 with the long-session text.
void PostPlayTime() {
    UiContext* context = UiContextGet();
    const u32 now = TimeGetMinutes();
    if (now - context->noticeMinutes < PLAY_TIME_GAP_MINUTES) return;
    context->noticeMinutes = now;
    const u32 session = now - context->loginMinutes;
    const u32 text = session <= PLAY_TIME_LONG_MINUTES ? TEXT_PLAY_TIME : TEXT_PLAY_TIME_LONG;
    // The session is counted in minutes and the formatter is given seconds.
    const TextWord* elapsed = ConstTimeFormatApprox(session * 60);
    CommCliPostText(PLAY_TIME_CHANNEL, TextMakeArgs(text, TEXT_ARG_CODED1, elapsed, TEXT_ARG_END));
}

void OnTimer(u32 frame, u32 timer) {
    if (timer == TIMER_RATING) {
        // Armed again before the conditions are checked, so a notice held back now, for example
        // because the preferences are not loaded, gets another chance an hour later.
        FrameSetTimer(frame, TIMER_RATING, RATING_REPEAT_S);
        if (s_services.homeTerritory() == static_cast<i32>(TERRITORY_RATED) && PrIsLoaded() &&
            PrGetFlag(FLAG_RATING_NOTICE))
            ShowRatingNotice(frame);
    } else if (timer == TIMER_PLAY_TIME) {
        FrameSetTimer(frame, TIMER_PLAY_TIME, PLAY_TIME_PERIOD_S);
        PostPlayTime();
    }
}

// ---- Chat ---------------------------------------------------------------------------------------------

void OnChatActive(u32 frame, const UiChatActiveMsg* m) {
    CommCliClearSent();
    FrameKillTimer(frame, TIMER_PLAY_TIME);
    if (!m || (!m->active && !m->kind)) return;
    CtStartup();
    // Relies on the chat line codes being consecutive from the first to the last.
    for (u32 code = UI_MSG_CHAT_LINE; code <= UI_MSG_CHAT_PLAYER_LINE; ++code) FrameSubscribe(frame, code);
    FrameSetTimer(frame, TIMER_PLAY_TIME, PLAY_TIME_PERIOD_S);
}

// Server texts are checked here: a malformed one is dropped with a line.
bool Valid(const char16_t* coded, u32 code) {
    if (coded && TextIsValid(coded)) return true;
    LogPrintA(1, "Ui: a chat line of %#x without a valid text is dropped\n", code);
    return false;
}

// Turns a message into one coded line for the chat log. The code decides which record the value
// points to, so a pair that does not match would be misread. Missing names become empty strings,
// but a missing or malformed text drops the line.
void AddChatLine(u32 code, uptr value) {
    switch (code) {
        case UI_MSG_CHAT_LINE: {
            const auto* m = reinterpret_cast<const CtChatText*>(value);
            if (Valid(m->text, code)) CtChatLogAdd(m->text, m->channel);
            break;
        }
        case UI_MSG_CHAT_AGENT_LINE: {
            const auto* m = reinterpret_cast<const CharCliChatAgentLineMsg*>(value);
            if (!Valid(m->text, code)) break;
            // The name is raw text while the slot takes coded text, hence the wrapping.
            const TextWord* name = Plain(m->extra ? m->extra : u"");
            CtChatLogAdd(
                TextMakeArgs(TEXT_CHAT_LINE, TEXT_ARG_CODED1, name, TEXT_ARG_CODED2, m->text, TEXT_ARG_END),
                m->channel);
            break;
        }
        case UI_MSG_CHAT_NAMED_LINE: {
            const auto* m = reinterpret_cast<const CharCliChatNamedLineMsg*>(value);
            if (!Valid(m->text, code)) break;
            const char16_t* name = TextUserText(m->name ? m->name : u"");
            const TextWord* line;
            // With a tag, name and tag are first joined into a coded part, which goes in as a
            // coded argument; without one the name goes in directly as a string argument.
            if (m->tag && m->tag[0]) {
                const TextWord* part = TextMakeArgs(TEXT_NAME_WITH_TAG, TEXT_ARG_STR1, name, TEXT_ARG_STR2,
                                                    TextUserText(m->tag), TEXT_ARG_END);
                line = TextMakeArgs(TEXT_CHAT_LINE, TEXT_ARG_CODED1, part, TEXT_ARG_CODED2, m->text,
                                    TEXT_ARG_END);
            } else {
                line =
                    TextMakeArgs(TEXT_CHAT_LINE, TEXT_ARG_STR1, name, TEXT_ARG_CODED2, m->text, TEXT_ARG_END);
            }
            CtChatLogAdd(line, m->channel);
            break;
        }
        case UI_MSG_CHAT_PLAYER_LINE: {
            const auto* m = reinterpret_cast<const CharCliChatPlayerLineMsg*>(value);
            if (!Valid(m->text, code)) break;
            const char16_t* player = s_services.playerName(m->player);
            // The observer wording needs both the observer channel and a player who is observing
            // now.
            const u32 text = m->channel == OBSERVER_CHANNEL && s_services.observing() ? TEXT_CHAT_OBSERVED
                                                                                      : TEXT_CHAT_LINE;
            CtChatLogAdd(TextMakeArgs(text, TEXT_ARG_CODED1, Plain(player ? player : u""), TEXT_ARG_CODED2,
                                      m->text, TEXT_ARG_END),
                         m->channel);
            break;
        }
        default:
            break;
    }
}

bool IsChatEditRefresh(u32 code) {
    for (u32 c : CHAT_EDIT_REFRESHES)
        if (c == code) return true;
    return false;
}

}  // namespace

// ---- Interfaces -----------------------------------------------------------------------------------------

void UiRootCreate() {
    // The frame system runs on the graphics device: without one there is no interface to hold.
    if (!GrDeviceExists()) {
        LogPrintA(1, "Ui: no graphics device, so no root frame\n");
        return;
    }
    // The create message builds the children through UiRootProc; the root then covers the screen
    // until the screen form places it.
    const u32 root = FrameCreate(0, 0, 0, UiRootProc, 0, u"Root");
    FillParent(root);
    FrameApplyForm(0, UI_FORM_SCREEN);
}

// Zero while there is no root frame.
u32 UiRootGetFrame() {
    return s_root.frame;
}

void UiRootSetAppName() {
    // Opened rather than asked for: without a default archive this simply finds nothing.
    u32 error = 0;
    HFile file = FileOpenId(FAULT_FILE, FILE_READ, &error);
    if (file) HandleClose(file);
    // The flag is 1 when an earlier run left a fault record, whatever the record holds.
    ExeSetAppInfo("Vantreth", file ? 1 : 0);
}

// The upkeep of one frame while no world is shown. After the regular services the self-test gets
// its slice; false from it means a fault, which is recorded and reported once.
void UiRootTick(float elapsedSeconds) {
    s_services.downloadPump();
    // Zero, negative, NaN or an hour and more all count as 0 ms, which keeps the conversion to u32
    // in range. A frame of 0.0166 seconds gives 17.
    const float ms = elapsedSeconds > 0 && elapsedSeconds < 3600 ? std::round(elapsedSeconds * 1000) : 0;
    s_services.textClock(static_cast<u32>(ms));
    s_services.releaseScratch();
    s_services.flushConnections();
    s_services.soundUpdate();
    // The latch is tested first, so the self-test does not run again after a fault.
    if (s_root.faultLatch || s_services.selfTest(SELF_TEST_BUDGET_MS)) return;
    // Set before the steps below, so a tick that arrives during them does not start them again.
    s_root.faultLatch = true;
    SaveFaultTime();
    // The display is windowed and the record written before the failure is raised, because nothing
    // after that call can be relied on.
    SelectProfile(WINDOWED_PROFILE);
    ExeCpuTestFail();
}

// The hook sees every text, even a null one. A null is withheld from the dialog only for its main
// text; the other messages are sent with it.
void UiRootDialogText(u32 dialog, u32 message, const char16_t* coded) {
    if (s_services.dialogText) s_services.dialogText(FrameGetChildId(dialog), message, coded);
    if (message != CTL_MSGDLG_SET_TEXT || coded)
        FrameSendMsg(dialog, message, reinterpret_cast<uptr>(coded), 0);
}

u32 UiRootMessageDialog(u32 root, u32 style, u32 childId, const char16_t* coded) {
    // One dialog for each child id: a new question replaces the one still open.
    if (const u32 old = FrameGetChild(root, childId)) FrameDestroy(old);
    const u32 dialog =
        FrameCreate(root, style, childId, UiCtlMsgDlgProc, reinterpret_cast<uptr>(coded), nullptr);
    // The main text travels as the creation value, so the hook is told of it here as if it had
    // been set by a message.
    if (s_services.dialogText) s_services.dialogText(childId, CTL_MSGDLG_SET_TEXT, coded);
    FramePushHandler(dialog, UiCtlDlgProc, 0);
    return dialog;
}

void UiRootLeaveGame(bool forgetTravel) {
    if (forgetTravel) s_services.forgetTravel();
    // Lives on the stack, so receivers must read it during the broadcast and not keep the pointer.
    const UiLeaveGameMsg leave = {1, forgetTravel ? 1u : 0u};
    FrameBroadcast(UI_MSG_LEAVE_GAME, reinterpret_cast<uptr>(&leave), 0);
}

// Sorts the root's messages to the functions above. Every message, handled or not, then goes on to
// FrameDefaultProc, so no case may return early without losing the default handling.
u32 UiRootProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            CreateChildren(frame);
            break;
        case FRAME_MSG_DESTROY:
            OnDestroy();
            break;
        case FRAME_MSG_KEY_DOWN:
            OnKeyDown(frame, reinterpret_cast<const FrameKeyMsg*>(value));
            break;
        case FRAME_MSG_KEY_UP:
            // The key press switched to English, so letting go of the key ends it.
            if (reinterpret_cast<const FrameKeyMsg*>(value)->action == UI_ACTION_ENGLISH)
                UiLanguageRevertAll();
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            OnChildNotify(reinterpret_cast<const FrameNotify*>(value));
            break;
        case FRAME_MSG_LAYOUT:
            OnLayout(frame);
            break;
        case FRAME_MSG_TIMER:
            OnTimer(frame, static_cast<u32>(value));
            break;
        case FRAME_MSG_RENDER_BEGIN:
            // The record starts with the frame time in seconds.
            UiRootTick(value ? *reinterpret_cast<const float*>(value) : 0.0f);
            break;
        case FRAME_MSG_DRAW_DONE:
            UiScreenWrite();
            // One request gives one write; the next screenshot subscribes again.
            FrameUnsubscribe(frame, FRAME_MSG_DRAW_DONE);
            break;
        case FRAME_MSG_SCREEN_SIZE:
            ApplyTextSize();
            break;
        // Whichever of the two comes first ends the upkeep, and the other is dropped with it so
        // that the handover happens once. UiRootTick then no longer runs from here.
        case UI_MSG_AGENT_INIT_REPORTING:
        case AV_MSG_MARKER_OBSERVED:
            // The world takes over the per-frame work.
            FrameUnsubscribe(frame, FRAME_MSG_RENDER_BEGIN);
            FrameUnsubscribe(frame, UI_MSG_AGENT_INIT_REPORTING);
            FrameUnsubscribe(frame, AV_MSG_MARKER_OBSERVED);
            break;
        case UI_MSG_CHAT_ACTIVE:
            OnChatActive(frame, reinterpret_cast<const UiChatActiveMsg*>(value));
            break;
        case UI_MSG_CHAT_LINE:
        case UI_MSG_CHAT_AGENT_LINE:
        case UI_MSG_CHAT_NAMED_LINE:
        case UI_MSG_CHAT_PLAYER_LINE:
            // AddChatLine reads through the value unchecked, so a null is stopped here.
            if (value) AddChatLine(msg->code, value);
            break;
        case UI_MSG_LEAVE_GAME:
            s_services.leaveGameServer();
            // With the world gone, the root takes the per-frame work back.
            SubscribePerFrame(frame);
            break;
        case UI_MSG_RATING_TIMER_START:
            FrameSetTimer(frame, TIMER_RATING, RATING_FIRST_S);
            break;
        case UI_MSG_RATING_TIMER_STOP:
            FrameKillTimer(frame, TIMER_RATING);
            break;
        case UI_MSG_OPEN_URL:
            ConfirmOpenUrl(frame, reinterpret_cast<const char*>(value));
            break;
        case UI_MSG_LEAVE_GAME_ASK:
            // A message without a value counts as word 0, which clears the stored word and asks
            // nothing.
            LeaveGameDialog(frame, value ? *reinterpret_cast<const u32*>(value) : 0);
            break;
        case UI_MSG_LEAVE_GAME_QUERY:
            if (out) *reinterpret_cast<u32*>(out) = s_root.leaveWord;
            break;
        default:
            if (IsChatEditRefresh(msg->code)) CtChatEditRefreshNames();
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Runs the notice from its creation: a timer measures how long it is shown, and when that ends it
// fades from 1 to 0.
u32 UiRatingNoticeProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_REPAINTED: {
            const auto* r = reinterpret_cast<const FrameRepaintedMsg*>(value);
            char16_t name[FILE_ID_NAME_CHARS];
            FileIdToName(UI_ART_LOGIN_RATING, name);
            const float size[2] = {256, 128};
            const float origin[2] = {0, 0};
            // Drawn at 256 by 128 from the image's origin, with the same size given for the frame
            // area and the image.
            FrameAddImage(msg->frameId, &r->content, name, size, origin, size, 1, 0, UI_RATING_LAYER,
                          nullptr);
            break;
        }
        case FRAME_MSG_CREATE:
            // Timer 0 of this frame, separate from the root's rating timer although both use the
            // number 0.
            FrameSetTimer(msg->frameId, 0, UI_RATING_SHOWN_S);
            FrameSetMouseFlags(msg->frameId, 0, 0xFFFFFFFFu);
            break;
        case FRAME_MSG_TIMER:
            FrameFade(msg->frameId, UI_RATING_FADE_OUT, 1, 0, UI_RATING_FADE_S);
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// The table is copied, so the caller's own need not outlive the call; null brings the real
// services back.
void UiRootSetServicesForTest(const UiRootServices* services) {
    s_services = services ? *services : REAL_SERVICES;
}

// Points at the live table, so a later swap shows through a pointer obtained earlier.
const UiRootServices* UiRootGetServices() {
    return &s_services;
}

// Resets just the flags that OnDestroy leaves alone; the frame, the graphs and the stored address
// are not touched.
void UiRootResetForTest() {
    s_root.faultLatch = false;
    s_root.leaveWord = 0;
    s_root.interfaceHidden = false;
}
