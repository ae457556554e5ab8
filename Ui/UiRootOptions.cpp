// The root frame's options hook: the leave question and the options window, by key or by UI
// message, as the current screen allows; and the question that finds that screen.
#include "Base/rtl/EdError.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Text/ConstKey.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlPanels.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"
#include "Ui/UiRootInternal.h"

namespace {

constexpr u32 KEY_ANY_MODS = FRAME_KEY_ANY_MODS;  // 4
// Both lists drive registration at FRAME_MSG_CREATE and release at FRAME_MSG_DESTROY, so an entry
// added here is paired without further work. It still needs a branch in OnAction, or a case in
// UiOptionsHookProc, to have an effect.
constexpr u32 HOOK_ACTIONS[] = {UI_ACTION_OPTIONS_IN_GAME, UI_ACTION_OPTIONS, UI_ACTION_LEAVE};
constexpr u32 HOOK_MESSAGES[] = {MS_UI_CONNECTING, UI_MSG_OPTIONS_LEAVE, UI_MSG_OPTIONS_TOGGLE};

// Further screen numbers of the Game frame on which the hook keeps quiet.
constexpr u32 SCREEN_0 = 0;
constexpr u32 SCREEN_7 = 7;
constexpr u32 SCREEN_9 = 9;

constexpr u32 STYLE_LEAVE = 0xD5000;
constexpr u32 STYLE_LEAVE_IN_GAME = 0xD5400;
constexpr u32 STYLE_OPTIONS = 1056;
constexpr u32 STYLE_OPTIONS_IN_GAME = 2080;       // action 193
constexpr u32 STYLE_OPTIONS_TOGGLE_IN_GAME = 32;  // action 141
constexpr u32 OPTIONS_SKIN = 89;

constexpr u32 TEXT_LEAVE = 1145;
constexpr u32 TEXT_QUIT = 25;
constexpr u32 TEXT_CANCEL = 26;
constexpr u32 TEXT_LOG_OUT = 58772;
constexpr u32 TEXT_OPTIONS_LABEL = 1345;

// Puts up the leave question unless the screen is one of the four refused below. The buttons
// depend on the screen: in the game view Yes quits, No logs out and Cancel closes, while elsewhere
// No carries the cancel text. OnNotify therefore has to look at the screen again to know what No
// means.
void AskLeave(u32 root) {
    const u32 screen = UiGetScreen();
    if (screen == SCREEN_0 || screen == UI_SCREEN_LOGIN || screen == SCREEN_7 || screen == SCREEN_9) return;
    const bool inGame = screen == UI_SCREEN_GAME_VIEW;
    const u32 dialog = UiRootMessageDialog(root, inGame ? STYLE_LEAVE_IN_GAME : STYLE_LEAVE,
                                           UI_ROOT_CHILD_OPTIONS_LEAVE, TextMake(TEXT_LEAVE));
    UiRootDialogText(dialog, CTL_MSGDLG_SET_YES_TEXT, TextMake(TEXT_QUIT));
    if (inGame) {
        UiRootDialogText(dialog, CTL_MSGDLG_SET_NO_TEXT, TextMake(TEXT_LOG_OUT));
        UiRootDialogText(dialog, CTL_MSGDLG_SET_CANCEL_TEXT, TextMake(TEXT_CANCEL));
    } else {
        UiRootDialogText(dialog, CTL_MSGDLG_SET_NO_TEXT, TextMake(TEXT_CANCEL));
    }
}

// Opens the options window, or closes it when it is already there. The action matters in the game
// view, where it selects the style, and outside it, where UI_ACTION_OPTIONS_IN_GAME does nothing.
void ToggleOptions(u32 root, u32 action) {
    const u32 screen = UiGetScreen();
    if (screen == SCREEN_7 || screen == UI_SCREEN_NONE) return;
    u32 style;
    if (screen == UI_SCREEN_GAME_VIEW)
        style = action == UI_ACTION_OPTIONS_IN_GAME ? STYLE_OPTIONS_IN_GAME : STYLE_OPTIONS_TOGGLE_IN_GAME;
    else if (action == UI_ACTION_OPTIONS_IN_GAME)
        return;
    else
        style = STYLE_OPTIONS;
    // An open window is found by its child id and not by its style, so one opened with action 193
    // is also closed by action 141.
    if (const u32 open = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS)) {
        FrameDestroy(open);
        return;
    }
    const u32 window = FrameCreate(root, style, UI_ROOT_CHILD_OPTIONS, UiOptionsProc, 0, u"Options");
    FramePushHandler(window, UiCtlDlgProc, OPTIONS_SKIN);
    FrameSetLabel(window, TextMake(TEXT_OPTIONS_LABEL));
    // The shortcut shown is the key of UI_ACTION_OPTIONS, even when the other action opened the
    // window. If no key is found for it, the shortcut text is not set.
    u32 cursor = 0, key = 0;
    if (FrameFindKeyForAction(UI_ACTION_OPTIONS, &cursor, &key))
        FrameSetShortcutText(window, ConstKeyGetName(key));
    // The form goes to the root, not to the window, and comes after the window exists as the
    // root's child.
    FrameApplyForm(root, UI_FORM_OPTIONS);
}

void OnAction(u32 root, u32 action) {
    if (action == UI_ACTION_LEAVE)
        AskLeave(root);
    else if (action == UI_ACTION_OPTIONS || action == UI_ACTION_OPTIONS_IN_GAME)
        ToggleOptions(root, action);
}

// Answers to the leave question. Yes leaves the game with forgetTravel false; No in the game view
// leaves with forgetTravel true; No on the other screens that get this far, and Cancel, just close
// the dialog.
void OnNotify(u32 root, const FrameNotify* n) {
    if (n->childId != UI_ROOT_CHILD_OPTIONS_LEAVE) return;
    const u32 screen = UiGetScreen();
    if (screen == UI_SCREEN_LOGIN || screen == SCREEN_7 || screen == SCREEN_9) return;
    // The screen is read when the answer arrives, not when the question was asked, so No follows
    // the screen current at that moment.
    const bool logOut = n->code == DLG_MSG_NOTIFY_NO && screen == UI_SCREEN_GAME_VIEW;
    if (n->code == DLG_MSG_NOTIFY_YES || logOut) {
        FrameDestroy(n->frameId);
        UiRootLeaveGame(n->code == DLG_MSG_NOTIFY_NO);
        // The options window may be open beside the question, and leaving takes it down as well.
        if (const u32 options = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS)) FrameDestroy(options);
    } else if (n->code == DLG_MSG_NOTIFY_CANCEL || n->code == DLG_MSG_NOTIFY_NO) {
        FrameDestroy(n->frameId);
    }
}

}  // namespace

// Asks by broadcast: the address of the local goes out and a receiver writes its number there. The
// answer must arrive before FrameBroadcast returns, and without one the result stays
// UI_SCREEN_NONE, which ToggleOptions treats as a reason to do nothing.
u32 UiGetScreen() {
    u32 screen = UI_SCREEN_NONE;
    FrameBroadcast(UI_MSG_SCREEN_QUERY, 0, reinterpret_cast<uptr>(&screen));
    return screen;
}

u32 UiOptionsHookProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 root = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            for (u32 action : HOOK_ACTIONS) FrameRegisterKey(root, action, KEY_ANY_MODS);
            for (u32 code : HOOK_MESSAGES) FrameSubscribe(root, code);
            break;
        case FRAME_MSG_DESTROY:
            for (u32 action : HOOK_ACTIONS) FrameUnregisterKey(root, action, KEY_ANY_MODS);
            for (u32 code : HOOK_MESSAGES) FrameUnsubscribe(root, code);
            break;
        case FRAME_MSG_KEY_DOWN:
            OnAction(root, reinterpret_cast<const FrameKeyMsg*>(value)->action);
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            OnNotify(root, reinterpret_cast<const FrameNotify*>(value));
            break;
        // Connecting closes both windows directly, without the screen checks that the key and
        // message paths go through.
        case MS_UI_CONNECTING:
            for (u32 child : {UI_ROOT_CHILD_OPTIONS_LEAVE, UI_ROOT_CHILD_OPTIONS})
                if (const u32 f = FrameGetChild(root, child)) FrameDestroy(f);
            break;
        case UI_MSG_OPTIONS_LEAVE:
            OnAction(root, UI_ACTION_LEAVE);
            break;
        // Handled like the UI_ACTION_OPTIONS key, so in the game view this message opens the
        // window with style 32 and not 2080.
        case UI_MSG_OPTIONS_TOGGLE:
            OnAction(root, UI_ACTION_OPTIONS);
            break;
        default:
            break;
    }
    // The cases above break instead of returning, so handled messages reach the default procedure
    // too.
    return FrameDefaultProc(msg, value, out);
}
