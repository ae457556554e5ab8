// The chat window: children, modes, the channel tab strip, the filter row, the inputs' hook and the
// warning panel; then the typing side: composing, checking, sending and the local commands.
#include "Game/GmChat.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/TokenTable.h"
#include "Client/CliFrame.h"
#include "Client/Chat/CtApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/GmChatBtn.h"
#include "Game/GmChatLog.h"
#include "Game/GmChatPage.h"
#include "Game/Skill/GmFrameObject.h"
#include "Net/Session/GcApi.h"
#include "Os/OsUrl.h"
#include "Os/PrApi.h"
#include "Text/GmNameApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {

// Runs the chat window. GmChatProc creates the children and turns keys, child notifications and
// subscribed messages into calls on one GmChat object. After creation GmChatSetMode alone changes
// the mode and tab, and it shows, hides and informs the children to match. Both inputs carry
// GmChatEditHook, which passes keys up to MessageKey or NameKey and draws the text in the window's
// colour. GmChatCheckInput records faults in inputCheck, and the send key does nothing while that
// is nonzero. Sending composes a prefixed line, tries the local commands, then hands the line to
// the chat module.
void ReadInput(u32 input, Array<char16_t>* out);
void SetInputText(u32 input, const char16_t* text);
void SetLimitChars(u32 input, u32 chars);
bool MessageKey(GmChat* c, const FrameKeyMsg* key);
bool NameKey(GmChat* c, const FrameKeyMsg* key);
u32 PageBodyProc(const FrameMsg* msg, uptr value, uptr out);

uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}

// Strip order; the action keys and labels are the window's, the channels the chat module's.
constexpr GmChatTabRow kTabs[GM_CHAT_TAB_COUNT] = {
    {0, 3, u'!', 722, 722, true, false, 49},   {2, 9, u'@', 723, 723, false, true, 50},
    {3, 11, u'#', 725, 724, false, false, 51}, {4, 12, u'$', 726, 726, true, false, 52},
    {1, 0, u'%', 16194, 16194, false, true, 53}, {5, 14, u'"', 727, 727, false, false, 3},
};
// Registered in this order: tabs 0 to 5.
constexpr u32 kTabActionFlags = 32;
// OnKey tests this action before the tab actions; it opens the input with a slash already typed.
constexpr u32 kCommandAction = 192;
constexpr u32 kCommandActionFlags = 4;

// Indexed by channel. The last entry serves channel 15 and everything above it, so the table must
// keep 16 entries.
constexpr u32 kTextColor[16] = {
    0xFFE0E0E0, 0xFFE0E0E0, 0xFFC0D0FF, 0xFFFFFFFF, 0xFFB0B0B0, 0xFF50FFDF, 0xFFFFFFFF, 0xFFCCCCCC,
    0xFF50FFDF, 0xFFE0E0E0, 0xFF80FF80, 0xFFE0E0E0, 0xFFFFC4C0, 0xFFFF9020, 0xFFE0E0E0, 0xFFCCCCCC,
};
constexpr u32 kNameColor[16] = {
    0xFFFFC060, 0xFF60A0FF, 0xFFC0D0FF, 0xFFFFFF80, 0xFFCCCCCC, 0xFF50FFDF, 0xFFFFFFFF, 0xFFCCCCCC,
    0xFFCCCCCC, 0xFF00FF60, 0xFF80FF80, 0xFF80C0FF, 0xFFFFC0C4, 0xFFFF9020, 0xFF80C0FF, 0xFFCCCCCC,
};

// One filter button: the channel it shows or hides, and its label for playing and for observing.
struct FilterRow {
    u32 channel;
    u32 label;
    u32 observerLabel;
};
// The row index is also the button's child id and its place from the left, so reordering the rows
// moves the buttons. The channels match the tabs' except in the last row, which has 6 where the
// tab has 14.
constexpr FilterRow kFilters[GM_CHAT_TAB_COUNT] = {
    {3, 718, 718}, {9, 717, 717}, {11, 720, 719}, {12, 721, 721}, {0, 27504, 27504}, {6, 716, 716},
};

// The background hook's variant.
constexpr u32 kBackgroundHook = 4;
// The hint texts of the message input.
constexpr u32 kHintFirstChat = 728;
constexpr u32 kHintWhisper = 729;
constexpr u32 kHintName = 730;
// Content layer of the input's text in the window's colour.
constexpr u32 kInputTextLayer = 6;

constexpr const char16_t* kFormMain = UI_FORM_CHAT;
constexpr const char16_t* kFormMessage = UI_FORM_CHAT_MESSAGE;
constexpr const char16_t* kFormWhisper = UI_FORM_CHAT_WHISPER;

// The mission module is asked only when its context exists; without one the player counts as not
// observing.
bool Observing() {
    return CliHasContext(MS_CLI_SLOT) && MsCliIsObserving();
}

// Callers test the result for 0, since the setup and the rebuilding of the tab strip run while
// some children do not exist.
u32 Child(const GmChat* c, u32 id) {
    return FrameGetChild(c->frame, id);
}

// Shown itself and every parent up to the root.
bool ShownUp(u32 frame) {
    for (u32 f = frame; f; f = FrameGetParent(f))
        if (!FrameIsVisible(f)) return false;
    // Frame 0 never enters the loop, and must count as not shown.
    return frame != 0;
}

// Saves an input's text and focus in the chat module when the input is destroyed, so that
// RestoreText can bring both back when the window is created again.
void KeepText(u32 input, bool name) {
    if (!input || !FrameIsValid(input)) return;
    Array<char16_t> text;
    ReadInput(input, &text);
    const u32 focus = FrameHasFocus(input) ? 1 : 0;
    if (name)
        CtChatEditSetPendingName(text.Data(), focus);
    else
        CtChatEditSetPendingMessage(text.Data(), focus);
}

// A kept text back into its input; true when it had the focus.
void RestoreText(u32 input, bool name) {
    Array<char16_t> text;
    u32 focus = 0;
    if (name)
        CtChatEditGetPendingName(&text, &focus);
    else
        CtChatEditGetPendingMessage(&text, &focus);
    // With no kept text the message input stays empty, but the name input falls back to the most
    // recent name.
    if (text.IsEmpty() || text[0] == 0) {
        if (name) {
            if (const char16_t* recent = CtChatEditGetRecentName()) SetInputText(input, recent);
        }
        return;
    }
    SetInputText(input, text.Data());
    if (focus && FrameSetFocus(input)) {
        // The caret goes behind the restored text, so typing carries on where it stopped.
        const u32 end = CtlEditGetLength(input);
        CtlEditSetSelection(input, end, end);
    }
}

// The record points straight into the names array and copies nothing, so the array has to live
// through the send.
void GiveNames(const GmChat* c, const Array<char16_t>* names) {
    const u32 input = Child(c, GM_CHAT_CHILD_NAME);
    if (!input || !names) return;
    const CtlEditAutoCompleteWords words = {names->Data(), 0, names->Count()};
    FrameSendMsg(input, CTL_EDITAC_SET_WORDS, Addr(&words), 0);
}

// Returns 0 without a place to write, so the caller can tell that no state was given.
u32 StateOf(GmChat* c, uptr out) {
    if (!out) return 0;
    *reinterpret_cast<GmChatState*>(out) = {c->mode, c->tab, c->inputCheck, c->inGuild, c->firstLineSent};
    return 1;
}

// ---- Creation ---------------------------------------------------------------------------------------

void Create(GmChat* c) {
    const u32 f = c->frame;
    FrameCreate(f, GM_CHAT_MODE_BUTTON_STYLE, GM_CHAT_CHILD_MODE_BUTTON, GmChatBtnProc, 0, u"BtnStateSwitch");
    const u32 message = FrameCreate(f, GM_CHAT_MESSAGE_STYLE, GM_CHAT_CHILD_MESSAGE, UiCtlEditProc, 0, u"EditMessage");
    // The hook is what sends this input's keys to the window and lets the window choose the text
    // colour.
    FramePushHandler(message, GmChatEditHook, 0);
    const u32 name = FrameCreate(f, GM_CHAT_NAME_STYLE, GM_CHAT_CHILD_NAME, UiCtlAutoCompleteProc, 0, u"EditName");
    FramePushHandler(name, GmChatEditHook, 0);
    SetLimitChars(name, GM_CHAT_NAME_CHARS);
    FrameSendMsg(name, CTL_EDIT_SET_HINT, Addr(TextMake(kHintName)), 0);
    FrameCreate(f, 0, GM_CHAT_CHILD_FILTERS, GmChatFiltersProc, 0, u"Filters");
    const u32 log = FrameCreate(f, 0, GM_CHAT_CHILD_LOG, GmChatLogProc, 0, u"Log");
    FrameSetLayer(log, -1);
    // Hidden only until the first GmChatSetMode, which shows the log in every mode.
    FrameShow(log, 0);
    FrameApplyForm(f, kFormMain);

    // Restored before the tab is chosen below, because the whisper tab is kept only when the name
    // input holds something.
    RestoreText(message, false);
    RestoreText(name, true);

    // Needed before the tab is chosen, since availability is asked of the strip. The mode is still
    // GM_CHAT_MODE_BUILDING, so this call does not set a mode itself.
    GmChatBuildTabs(c);

    FramePushHandler(f, UiCtlBackgroundProc, kBackgroundHook);
    // An empty slot that GmChatSetMode later fills with GmChatPassiveProc or empties again,
    // without pushing another handler each time.
    c->handlerSlot = FramePushHandler(f, nullptr, 0);

    const u32 savedMode = PrIsLoaded() ? PrGetNumber(GM_CHAT_PREF_MODE) : 0;
    // A stored number outside the real modes falls back to closed, and the tab below falls back to
    // 0 in the same way.
    i32 mode = savedMode < GM_CHAT_MODE_BUILDING ? i32(savedMode) : GM_CHAT_MODE_CLOSED;
    const u32 savedTab = PrIsLoaded() ? PrGetNumber(GM_CHAT_PREF_TAB) : 0;
    i32 tab = savedTab < u32(GM_CHAT_TAB_COUNT) ? i32(savedTab) : 0;
    if (tab == GM_CHAT_TAB_WHISPER && CtlEditGetLength(name) == 0) tab = 0;
    tab = GmChatFirstAvailableTab(c, tab);
    // While the first-chat hint is active a closed window opens its input, because the hint is
    // shown inside it.
    if (mode == GM_CHAT_MODE_CLOSED && GmChatFirstHintActive()) mode = GM_CHAT_MODE_INPUT;
    // The object starts with the building mode and no tab, so this call always differs from the
    // current state and does its full work.
    GmChatSetMode(c, mode, tab);

    Array<char16_t> names;
    // The completion names are fetched once here; later changes arrive with UI_MSG_CHAT_NAMES.
    CtChatEditGetNames(&names);
    GiveNames(c, &names);

    // The row is used without a test for null, so every tab number from 0 up needs a row in kTabs.
    for (i32 t = 0; t < GM_CHAT_TAB_COUNT; ++t) FrameRegisterKey(f, GmChatTabRowOf(t)->action, kTabActionFlags);
    FrameRegisterKey(f, kCommandAction, kCommandActionFlags);
    // Each code subscribed here has a case of its own in GmChatProc; a new one needs both.
    for (u32 code : {UI_MSG_CHAT_NAMES, 0x100000C8u, 0x100000C9u, 0x1000013Du, GM_UI_CHAT_INSERT})
        FrameSubscribe(f, code);
}

// ---- Notifications ----------------------------------------------------------------------------------

u32 OnChild(GmChat* c, FrameNotify* n) {
    // The result goes back to the child that notified. For a key it says whether the window used
    // it, for the colour request whether a colour was given.
    switch (n->childId) {
        case GM_CHAT_CHILD_MODE_BUTTON:
            if (n->code == GM_CHAT_NOTIFY_CLICKED)
                GmChatSetMode(c, c->mode == GM_CHAT_MODE_CLOSED ? GM_CHAT_MODE_EXPANDED : GM_CHAT_MODE_CLOSED, c->tab);
            return 0;
        case GM_CHAT_CHILD_MESSAGE:
            switch (n->code) {
                // The text is read through the id in the notification, at the last moment the
                // input can still be asked.
                case FRAME_NOTIFY_DESTROYED: KeepText(n->frameId, false); return 0;
                case CTL_EDIT_NOTIFY_CHANGED: GmChatCheckInput(c, c->tab); return 0;
                case GM_CHAT_NOTIFY_COLOR:
                    if (n->data) *reinterpret_cast<u32*>(n->data) = GmChatInputColor(c);
                    return 1;
                case GM_CHAT_NOTIFY_KEY:
                    return MessageKey(c, reinterpret_cast<const FrameKeyMsg*>(n->arg)) ? 1 : 0;
                default: return 0;
            }
        case GM_CHAT_CHILD_NAME:
            switch (n->code) {
                case FRAME_NOTIFY_DESTROYED: KeepText(n->frameId, true); return 0;
                case CTL_EDIT_NOTIFY_CHANGED:
                    // The name's length counts against the length of a whisper, so the message
                    // limit follows each change of the name.
                    GmChatSetInputLimit(c, c->tab);
                    GmChatCheckInput(c, c->tab);
                    return 0;
                case GM_CHAT_NOTIFY_KEY:
                    return NameKey(c, reinterpret_cast<const FrameKeyMsg*>(n->arg)) ? 1 : 0;
                default: return 0;
            }
        case GM_CHAT_CHILD_LOG:
            if (n->code == GM_CHAT_NOTIFY_CLICKED) GmChatWhisper(c, reinterpret_cast<const char16_t*>(n->arg));
            return 0;
        case GM_CHAT_CHILD_TABS:
            if (n->code == GM_CHAT_NOTIFY_CLICKED) {
                const i32 tab = i32(u32(n->arg));
                ASSERT_MSG(tab >= 0 && tab < GM_CHAT_TAB_COUNT, "GmChat: a tab the strip does not have");
                GmChatSetMode(c, c->mode, tab);
                const u32 name = Child(c, GM_CHAT_CHILD_NAME);
                // A whisper without a name cannot go anywhere, so the empty name input gets the
                // focus first; in other cases the message does.
                if (tab == GM_CHAT_TAB_WHISPER && name && CtlEditGetLength(name) == 0)
                    FrameSetFocus(name);
                else
                    FrameSetFocus(Child(c, GM_CHAT_CHILD_MESSAGE));
            }
            return 0;
        default: return 0;
    }
}

// Returns 1 only for an action it carried out; GmChatProc passes other keys on to the default
// handling.
u32 OnKey(GmChat* c, const FrameKeyMsg* key) {
    if (!key) return 0;
    if (key->action == kCommandAction) {
        GmChatOpenCommand(c);
        return 1;
    }
    for (i32 t = 0; t < GM_CHAT_TAB_COUNT; ++t) {
        if (GmChatTabRowOf(t)->action == key->action) {
            GmChatSelectTab(c, t);
            return 1;
        }
    }
    return 0;
}

void Focus(GmChat* c) {
    const u32 name = Child(c, GM_CHAT_CHILD_NAME);
    // ShownUp is used because an input can be marked visible while a parent is hidden, and focus
    // there would swallow typing.
    if (name && ShownUp(name) && CtlEditGetLength(name) == 0) {
        FrameSetFocus(name);
        return;
    }
    const u32 message = Child(c, GM_CHAT_CHILD_MESSAGE);
    if (message && ShownUp(message)) FrameSetFocus(message);
}

// ---- Warning panel ----------------------------------------------------------------------------------

void PlaceWarning(u32 input) {
    // Runs after the panel is created and again on each layout of the input, so the panel follows
    // when the input moves or changes size.
    const u32 panel = FrameGetChild(input, GM_CHAT_WARNING_CHILD);
    if (!panel) return;
    float pos[2] = {}, size[2] = {}, screen[2] = {};
    FrameGetGeometry(input, pos, size, nullptr, nullptr);
    FrameGetGeometry(0, nullptr, screen, nullptr, nullptr);
    float panelSize[2] = {};
    // The panel is measured against a limited width. If the root has no height yet, 1000 stands in
    // so that the text can still be measured.
    const float offered[2] = {GM_CHAT_WARNING_MAX_WIDTH, screen[1] > 0 ? screen[1] : 1000.0f};
    FrameCalcSize(panelSize, panel, offered);
    if (panelSize[0] > GM_CHAT_WARNING_MAX_WIDTH) panelSize[0] = GM_CHAT_WARNING_MAX_WIDTH;
    const float mid[2] = {size[0] / 2, size[1] / 2};
    // The middle of the input in root coordinates, compared with the middle of the root to find
    // the roomier side.
    float centre[2] = {};
    FrameMapPoint(centre, input, mid, 0);
    // Beside the input on the side with more room, below it in the upper half (y grows upward).
    const float x = centre[0] < screen[0] / 2 ? size[0] : -panelSize[0];
    const float y = centre[1] >= screen[1] / 2 ? -panelSize[1] : size[1];
    // Relative to the input. With a 1000 by 800 root and a 300 by 20 input centred at (200, 100),
    // the panel goes to (300, 20), to the right and above.
    const float at[2] = {x, y};
    FrameSetRect(panel, at, panelSize);
}

// Replaces the warning under an input. The old panel goes first because both use the same child
// id, and GM_CHAT_NO_TEXT only removes it.
void Warn(u32 input, u32 textId) {
    if (const u32 old = FrameGetChild(input, GM_CHAT_WARNING_CHILD)) FrameDestroy(old);
    if (textId == GM_CHAT_NO_TEXT) return;
    const u32 panel =
        FrameCreate(input, GM_CHAT_WARNING_STYLE, GM_CHAT_WARNING_CHILD, CtlTextMlProc, Addr(TextMake(textId)), nullptr);
    FramePushHandler(panel, UiCtlTipProc, 0);
    PlaceWarning(input);
}

// ---- Inputs ---------------------------------------------------------------------------------------------

void ReadInput(u32 input, Array<char16_t>* out) {
    out->SetCount(0);
    const u32 length = input ? CtlEditGetLength(input) : 0;
    out->SetCount(length + 1);
    if (input) CtlEditGetText(input, length + 1, out->Data());
    (*out)[length] = 0;
}

// Input 0 is ignored and a null text clears the input, so callers can pass a lookup's result
// directly.
void SetInputText(u32 input, const char16_t* text) {
    if (input) CtlEditSetText(input, text ? text : u"");
}

void SetLimitChars(u32 input, u32 chars) {
    // The edit control counts its terminator.
    if (input) FrameSendMsg(input, CTL_EDIT_SET_MAX_LENGTH, chars + 1, 0);
}

// The strip's pages have no content; they are there so that each tab has one, and creating or
// destroying them needs no work.
u32 PageBodyProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE || msg->code == FRAME_MSG_DESTROY) return 0;
    return FrameDefaultProc(msg, value, out);
}

}  // namespace

// ---- Tables -------------------------------------------------------------------------------------------

const GmChatTabRow* GmChatTabRows() {
    return kTabs;
}

// Searched by tab number because the rows are in strip order: the second row is tab 2, and tab 1
// comes fifth.
const GmChatTabRow* GmChatTabRowOf(i32 tab) {
    for (const GmChatTabRow& r : kTabs)
        if (r.tab == tab) return &r;
    return nullptr;
}

// An unknown tab gives 15, the channel whose colours are the fallback entries.
u32 GmChatTabChannel(i32 tab) {
    const GmChatTabRow* r = GmChatTabRowOf(tab);
    return r ? r->channel : 15;
}

// Returns 0 for an unknown tab, which GmChatComposeLine treats as a failed check.
char16_t GmChatTabPrefix(i32 tab) {
    const GmChatTabRow* r = GmChatTabRowOf(tab);
    return r ? r->prefix : 0;
}

u32 GmChatChannelTextColor(u32 channel) {
    return kTextColor[channel < 15 ? channel : 15];
}

u32 GmChatChannelNameColor(u32 channel) {
    return kNameColor[channel < 15 ? channel : 15];
}

u32 GmChatFilterChannel(u32 button) {
    ASSERT_MSG(button < GM_CHAT_TAB_COUNT, "GmChat: a filter button the row does not have");
    return kFilters[button].channel;
}

// Needs both the mission context and the loaded preferences. The flag is cleared by the first
// message sent, which ends the hint for good.
bool GmChatFirstHintActive() {
    if (!CliHasContext(MS_CLI_SLOT) || !PrIsLoaded()) return false;
    return MsCliGetInstanceType() == 0 && PrGetFlag(GM_CHAT_PREF_FIRST_HINT) != 0;
}

// ---- Tabs -----------------------------------------------------------------------------------------------

bool GmChatTabAvailable(const GmChat* c, i32 tab) {
    // A value that is no tab gives false instead of a failed check, so a remembered selection can
    // be passed in untested.
    if (tab < 0 || tab >= GM_CHAT_TAB_COUNT) return false;
    const u32 strip = Child(c, GM_CHAT_CHILD_TABS);
    if (!strip) return false;
    // Starts at 0 so that a strip that does not answer counts as having no such page.
    u32 page = 0;
    FrameSendMsg(strip, CTL_PAGE_GET_PAGE, u32(tab), Addr(&page));
    if (!page) return false;
    u32 enabled = 0;
    FrameSendMsg(strip, CTL_PAGE_IS_TAB_ENABLED, u32(tab), Addr(&enabled));
    return enabled != 0;
}

i32 GmChatFirstAvailableTab(const GmChat* c, i32 preferred) {
    if (GmChatTabAvailable(c, preferred)) return preferred;
    // Tries the tabs in number order, not strip order, so tab 1 is preferred to tab 2.
    for (i32 t = 0; t < GM_CHAT_TAB_COUNT; ++t)
        if (GmChatTabAvailable(c, t)) return t;
    EdErrorAssert("no chat tab available", "GmChat", 1);
    return 0;
}

// Makes the strip anew, since labels and disabled tabs are settled only while it is being filled.
// It therefore runs again when guild membership or the observing state may have changed.
void GmChatBuildTabs(GmChat* c) {
    const u32 f = c->frame;
    i32 remembered = GM_CHAT_TAB_NONE;
    bool shown = true;
    if (const u32 old = Child(c, GM_CHAT_CHILD_TABS)) {
        // The selection and visibility are read before the old strip is destroyed, as the new one
        // starts without them.
        FrameSendMsg(old, CTL_PAGE_GET_CURRENT, 0, Addr(&remembered));
        shown = FrameIsVisible(old);
        FrameDestroy(old);
    }
    const u32 strip = FrameCreate(f, 0, GM_CHAT_CHILD_TABS, GmChatPageProc, 0, u"Tabs");
    FrameSetLayer(strip, -1);
    FrameApplyForm(f, kFormMain);
    const bool observing = Observing();
    for (const GmChatTabRow& r : kTabs) {
        CtlPageAdd(strip, TextMake(observing ? r.observerLabel : r.label), 0, r.tab, PageBodyProc, 0);
        // A tab can be shut for two separate reasons. It keeps its place in the strip and is only
        // disabled, so GmChatTabAvailable has to ask for both the page and its state.
        if ((r.notWhileObserving && observing) || (r.needsGuild && !c->inGuild))
            FrameSendMsg(strip, CTL_PAGE_DISABLE_TAB, u32(r.tab), 0);
    }
    // The old selection returns only if that tab is still usable.
    if (GmChatTabAvailable(c, remembered)) FrameSendMsg(strip, CTL_PAGE_SELECT, u32(remembered), 0);
    FrameShow(strip, shown ? 1 : 0);
    // The new strip learns the mode it is drawn for.
    if (c->mode != GM_CHAT_MODE_BUILDING) FrameSendMsg(strip, CTL_CHATPAGE_SET_MODE, u32(c->mode), 0);
    // The mode is unchanged here, so this does something only when the current tab has become
    // unavailable and another must take over.
    if (c->mode != GM_CHAT_MODE_BUILDING) GmChatSetMode(c, c->mode, GmChatFirstAvailableTab(c, c->tab));
}

// ---- Modes ------------------------------------------------------------------------------------------

void GmChatSetMode(GmChat* c, i32 mode, i32 tab) {
    // Nothing is sent again when both are unchanged, so code that replaces a child must bring that
    // child up to date itself, as GmChatBuildTabs does.
    if (mode == c->mode && tab == c->tab) return;
    ASSERT_MSG(mode >= GM_CHAT_MODE_CLOSED && mode <= GM_CHAT_MODE_INPUT, "GmChat: a mode outside 0..2");
    // A closed window accepts any tab value, because none of its tab-dependent children are shown.
    ASSERT_MSG(mode == GM_CHAT_MODE_CLOSED || (tab >= 0 && tab < GM_CHAT_TAB_COUNT), "GmChat: a tab above 5");
    const u32 f = c->frame;
    const bool open = mode != GM_CHAT_MODE_CLOSED;
    const bool expanded = mode == GM_CHAT_MODE_EXPANDED;
    const bool whisper = tab == GM_CHAT_TAB_WHISPER;

    const u32 message = Child(c, GM_CHAT_CHILD_MESSAGE);
    // The filter row belongs to the expanded mode only, while the inputs and tabs show in both
    // open modes.
    if (const u32 w = Child(c, GM_CHAT_CHILD_FILTERS)) FrameShow(w, expanded ? 1 : 0);
    if (message) FrameShow(message, open ? 1 : 0);
    if (const u32 w = Child(c, GM_CHAT_CHILD_NAME)) FrameShow(w, open && whisper ? 1 : 0);
    if (const u32 w = Child(c, GM_CHAT_CHILD_TABS)) FrameShow(w, open ? 1 : 0);
    // The log is visible even when the window is closed; only its expanded state changes.
    if (const u32 log = Child(c, GM_CHAT_CHILD_LOG)) {
        FrameShow(log, 1);
        FrameSendMsg(log, CTL_CHATLOG_SET_EXPANDED, expanded ? 1 : 0, 0);
    }

    FrameApplyForm(f, !open ? u"" : whisper ? kFormWhisper : kFormMessage);
    // Outside the expanded mode the passive handler sits in the window's slot, so the window
    // itself takes no mouse hits and the log does not block what lies behind it.
    FrameSetHandler(f, c->handlerSlot, expanded ? nullptr : GmChatPassiveProc, 0);
    FrameClearContent(f);
    FrameInvalidateLayout(f);

    if (const u32 w = Child(c, GM_CHAT_CHILD_MODE_BUTTON)) FrameSendMsg(w, CTL_CHATBTN_SET_MODE, u32(mode), 0);
    if (const u32 w = Child(c, GM_CHAT_CHILD_TABS)) FrameSendMsg(w, CTL_CHATPAGE_SET_MODE, u32(mode), 0);

    if (message) {
        // The whisper hint takes precedence over the first-chat hint, and a closed window has
        // none.
        u32 hint = GM_CHAT_NO_TEXT;
        if (open) hint = whisper ? kHintWhisper : GmChatFirstHintActive() ? kHintFirstChat : GM_CHAT_NO_TEXT;
        FrameSendMsg(message, CTL_EDIT_SET_HINT, hint == GM_CHAT_NO_TEXT ? 0 : Addr(TextMake(hint)), 0);
        FrameSendMsg(message, GM_CHAT_EDIT_REPAINT, 0, 0);
    }

    // The new tab is passed along because c->tab still holds the old one until the end of this
    // function.
    GmChatSetInputLimit(c, tab);
    GmChatCheckInput(c, tab);

    if (tab != c->tab && tab >= 0 && tab < GM_CHAT_TAB_COUNT)
        if (const u32 strip = Child(c, GM_CHAT_CHILD_TABS)) FrameSendMsg(strip, CTL_PAGE_SELECT, u32(tab), 0);

    // Only real changes are stored. The first call, made while c->tab is still GM_CHAT_TAB_NONE,
    // leaves the saved tab alone, so a fallback chosen at creation does not replace the player's
    // choice.
    if (PrIsLoaded()) {
        if (mode != GM_CHAT_MODE_BUILDING && mode != c->mode) PrSetNumber(GM_CHAT_PREF_MODE, u32(mode));
        if (c->tab != GM_CHAT_TAB_NONE && tab != c->tab) PrSetNumber(GM_CHAT_PREF_TAB, u32(tab));
    }
    // Assigned last, since the comparisons above need the previous mode and tab.
    c->mode = mode;
    c->tab = tab;
}

// ---- Procedures -------------------------------------------------------------------------------------

u32 GmChatProc(const FrameMsg* msg, uptr value, uptr out) {
    GmChat* c = GmFrameObject<GmChat>(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            c = GmFrameObjectNew<GmChat>(msg);
            *c = GmChat{msg->frameId, 0, GM_CHAT_MODE_BUILDING, GM_CHAT_TAB_NONE, 0, 0, 1};
            // The object is filled in first, because Create and everything it calls read the frame
            // id and mode from it.
            Create(c);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<GmChat>(msg);
            return 0;
        case FRAME_MSG_CHAR:
            // The character of a tab key that selected a tab from the input.
            FrameUnregisterKeySink(msg->frameId);
            return 1;
        case FRAME_MSG_KEY_DOWN:
            // A key the window does not use falls through to the default handling.
            if (c && OnKey(c, reinterpret_cast<const FrameKeyMsg*>(value))) return 1;
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            if (c && value) return OnChild(c, reinterpret_cast<FrameNotify*>(value));
            break;
        case FRAME_MSG_MEASURE:
            FrameMeasureAsOffered(value);
            return 1;
        case GM_CHAT_CLOSE:
            GmChatSetMode(c, GM_CHAT_MODE_CLOSED, c->tab);
            return 0;
        case GM_CHAT_FOCUS:
            Focus(c);
            return 0;
        // The answer is given twice, through the out pointer if there is one and as the return
        // value.
        case GM_CHAT_IS_CLOSED:
            if (out) *reinterpret_cast<u32*>(out) = c->mode == GM_CHAT_MODE_CLOSED ? 1 : 0;
            return c->mode == GM_CHAT_MODE_CLOSED ? 1 : 0;
        // Opens a closed window but leaves an open one as it is, so an open input is not expanded
        // by this message; the next case works the same way.
        case GM_CHAT_EXPAND:
            if (c->mode == GM_CHAT_MODE_CLOSED) GmChatSetMode(c, GM_CHAT_MODE_EXPANDED, c->tab);
            return 0;
        case GM_CHAT_OPEN_INPUT:
            if (c->mode == GM_CHAT_MODE_CLOSED) GmChatSetMode(c, GM_CHAT_MODE_INPUT, c->tab);
            return 0;
        case GM_CHAT_WHISPER:
            GmChatWhisper(c, reinterpret_cast<const char16_t*>(value));
            return 0;
        case GM_CHAT_GET_STATE:
            return StateOf(c, out);
        case UI_MSG_CHAT_NAMES:
            GiveNames(c, reinterpret_cast<const Array<char16_t>*>(value));
            return 0;
        // Membership decides which tabs are disabled, so the strip is rebuilt each time the flag
        // changes.
        case 0x100000C8:
            c->inGuild = 1;
            GmChatBuildTabs(c);
            return 0;
        case 0x100000C9:
            c->inGuild = 0;
            GmChatBuildTabs(c);
            return 0;
        case 0x1000013D: {
            const auto* w = reinterpret_cast<const u32*>(value);
            // Only these values of the first word lead to a rebuild, which costs the strip its
            // frames; the rest are ignored.
            if (w && (w[0] == 4 || (w[0] >= 7 && w[0] <= 10))) GmChatBuildTabs(c);
            return 0;
        }
        case GM_UI_CHAT_INSERT:
            if (value) GmChatInsertText(c, reinterpret_cast<const char16_t*>(value));
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Stands in the window's handler slot while the window is not expanded. It skips the default
// drawing step and reports no hit, and passes the remaining messages on.
u32 GmChatPassiveProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE:
        case FRAME_MSG_DESTROY:
        case FRAME_MSG_REPAINTED:
            return 0;
        case FRAME_MSG_HIT_CONTENT:
        case FRAME_MSG_HIT_FRAME: {
            const auto* h = reinterpret_cast<const FrameHitMsg*>(value);
            // Writing 0 says that the point does not belong to the window.
            if (h && h->hit) *h->hit = 0;
            return 0;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

// Pushed on both inputs. It adds the window's key handling, text colour and warning panel to the
// ordinary edit control, and leaves everything else to it.
u32 GmChatEditHook(const FrameMsg* msg, uptr value, uptr out) {
    const u32 f = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE:
        case FRAME_MSG_DESTROY:
            return 0;
        case FRAME_MSG_KEY_DOWN:
            // The window sees the key first; a nonzero answer means it was used and the edit
            // control must not get it as well.
            if (FrameNotifyParent(f, GM_CHAT_NOTIFY_KEY, value, 0)) return 1;
            break;
        case FRAME_MSG_LAYOUT: {
            // The default layout runs first because the warning is placed from the input's
            // finished geometry.
            const u32 r = FrameDefaultProc(msg, value, out);
            PlaceWarning(f);
            return r;
        }
        case CTL_EDIT_DRAW_TEXT: {
            u32 color = 0;
            const auto* p = reinterpret_cast<const FramePaintMsg*>(value);
            // Without a colour from the window the edit control draws the text itself.
            if (!p || !FrameNotifyParent(f, GM_CHAT_NOTIFY_COLOR, 0, Addr(&color))) break;
            FrameTextRec rec = {};
            rec.text = reinterpret_cast<const char16_t*>(p->words[0]);
            rec.count = static_cast<i32>(p->words[1]);
            rec.rect = p->rect;
            rec.layoutFlags = p->word0;
            UiSkinTextRec(f, &rec, 0, 0, color, kInputTextLayer);
            return 1;
        }
        case GM_CHAT_EDIT_REPAINT:
            // Throws away the drawn text so that it is drawn again, asking for the colour anew
            // after a change of tab or mode.
            FrameClearContent(f);
            return 0;
        // The value is the text id of the warning; GM_CHAT_NO_TEXT takes the warning away.
        case GM_CHAT_EDIT_WARN:
            Warn(f, u32(value));
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// ---- Filter row -------------------------------------------------------------------------------------

u32 GmChatFiltersProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 f = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const bool observing = Observing();
            // Created from last to first, but each button's id is its row index, so layout and
            // notifications do not depend on the creation order.
            for (i32 i = GM_CHAT_TAB_COUNT - 1; i >= 0; --i) {
                const FilterRow& r = kFilters[i];
                const u32 b = FrameCreate(f, GM_CHAT_FILTER_STYLE, u32(i), UiCtlBtnProc,
                                          Addr(TextMake(observing ? r.observerLabel : r.label)), nullptr);
                // Without loaded preferences no channel counts as hidden, and all buttons start
                // checked.
                const bool hidden = PrIsLoaded() && CtChatLogIsChannelHidden(r.channel);
                FrameSendMsg(b, CTL_BTN_SET_CHECKED, hidden ? 0 : 1, 0);
            }
            return 0;
        }
        case FRAME_MSG_DESTROY:
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (!l) break;
            // The buttons share the width equally: in a row 600 wide with six buttons, button 2
            // starts at 200 and is 100 wide.
            const float width = l->contentWidth / GM_CHAT_TAB_COUNT;
            for (u32 i = 0; i < u32(GM_CHAT_TAB_COUNT); ++i) {
                if (const u32 b = FrameGetChild(f, i)) {
                    const float pos[2] = {width * float(i), 0}, size[2] = {width, l->contentHeight};
                    FrameSetRect(b, pos, size);
                }
            }
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // Only codes 7 and 8 are the button's change of state; 8 sets the channel's flag and 7
            // clears it.
            if (!n || n->childId >= u32(GM_CHAT_TAB_COUNT) || (n->code != 7 && n->code != 8)) break;
            // A channel can be without a preference, and then the click is accepted but nothing is
            // stored.
            const u32 pref = CtChatLogGetChannelPref(kFilters[n->childId].channel);
            if (pref != CT_PREF_NONE && PrIsLoaded()) PrSetFlag(pref, n->code == 8 ? 1 : 0);
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// ---- The typing side ------------------------------------------------------------------------------

namespace {

// Characters that name a channel or a command at the start of a typed message.
bool IsChosenPrefix(char16_t ch) {
    switch (ch) {
        case u'!': case u'"': case u'#': case u'$': case u'%': case u'/': case u'@': return true;
        default: return false;
    }
}

bool IsWhite(char16_t ch) {
    return ch == u'\t' || ch == u'\n' || ch == u'\v' || ch == u'\f' || ch == u'\r' || ch == u' ';
}

// Writes the tab only when it returns true, so the caller's value survives a miss.
bool IsTabAction(u32 action, i32* tab) {
    for (const GmChatTabRow& r : kTabs) {
        if (r.action == action) {
            *tab = r.tab;
            return true;
        }
    }
    return false;
}

// Mode 0 opens the input; any other mode stays.
i32 OpenedMode(const GmChat* c) {
    return c->mode == GM_CHAT_MODE_CLOSED ? GM_CHAT_MODE_INPUT : c->mode;
}

// Takes the focus away and closes the window if it was open only for typing. An expanded window
// stays open.
void DropFocus(GmChat* c) {
    FrameSetFocus(0);
    if (c->mode == GM_CHAT_MODE_INPUT) GmChatSetMode(c, GM_CHAT_MODE_CLOSED, c->tab);
}

void ClearMessage(GmChat* c) {
    SetInputText(Child(c, GM_CHAT_CHILD_MESSAGE), u"");
}

// A key no table names: on an empty input a tab key selects its tab, and its character is swallowed.
bool TabKey(GmChat* c, u32 input, const FrameKeyMsg* key) {
    i32 tab = 0;
    // The tab keys are also ordinary characters, so they select a tab only while the input is
    // empty; after the first character they are typed as usual.
    if (CtlEditGetLength(input) != 0 || !(key->modifiers & 4) || !IsTabAction(key->action, &tab)) return false;
    GmChatSelectTab(c, tab);
    // The key still produces a character after this. The sink sends it to the window, whose
    // FRAME_MSG_CHAR case drops it and removes the sink, so it does not land in the newly focused
    // input.
    FrameRegisterKeySink(c->frame, 5);
    return true;
}

void HistoryText(GmChat* c, const char16_t* text) {
    // At either end of the history there is no text, and what is in the input stays.
    if (!text) return;
    SetInputText(Child(c, GM_CHAT_CHILD_MESSAGE), text);
    GmChatCheckInput(c, c->tab);
}

// Returns true when the key is used up, even if nothing visible happens; the edit control then
// never sees it.
bool MessageKey(GmChat* c, const FrameKeyMsg* key) {
    const u32 input = Child(c, GM_CHAT_CHILD_MESSAGE);
    if (!key || !input) return false;
    switch (key->action) {
        case 9:
            // Gives up the message: the text goes, the history position starts over and the focus
            // is dropped.
            ClearMessage(c);
            CtChatEditHistoryReset();
            DropFocus(c);
            return true;
        case 20:
        case 105:
            // Text with a fault is not sent, and it stays in the input to be corrected. The key is
            // still used up.
            if (c->inputCheck != 0) return true;
            // Must come before the clearing, because sending reads the text from the input again.
            GmChatSendInput(c);
            ClearMessage(c);
            CtChatEditHistoryReset();
            DropFocus(c);
            return true;
        case 22:
            FrameSetFocus(Child(c, GM_CHAT_CHILD_NAME));
            return true;
        case 28:
            HistoryText(c, CtChatEditHistoryPrev());
            return true;
        case 31:
            HistoryText(c, CtChatEditHistoryNext());
            return true;
        default:
            return TabKey(c, input, key);
    }
}

bool NameKey(GmChat* c, const FrameKeyMsg* key) {
    const u32 input = Child(c, GM_CHAT_CHILD_NAME);
    if (!key || !input) return false;
    switch (key->action) {
        case 9:
            DropFocus(c);
            return true;
        case 20:
        case 105:
            // With a name entered this key moves on to the message; with none there is nothing to
            // continue with, so typing ends.
            if (CtlEditGetLength(input) == 0)
                DropFocus(c);
            else
                FrameSetFocus(Child(c, GM_CHAT_CHILD_MESSAGE));
            return true;
        case 22:
            FrameSetFocus(Child(c, GM_CHAT_CHILD_MESSAGE));
            return true;
        default:
            return TabKey(c, input, key);
    }
}

// The command word of a "/" message and what follows its white space.
struct Command {
    char16_t word[GM_CHAT_LINE_CHARS];
    const char16_t* argument;
};
// Splits "/wiki  iron ore" into the word "wiki" and the argument "iron ore". The argument points
// into the message, so the message must outlive the command; without an argument it points at the
// terminator and is never null.
bool ParseCommand(const char16_t* message, Command* cmd) {
    if (!message || message[0] != u'/') return false;
    const char16_t* cursor = message + 1;
    cmd->word[0] = 0;
    StrTokenize(&cursor, cmd->word, GM_CHAT_LINE_CHARS, u" ");
    while (*cursor && IsWhite(*cursor)) ++cursor;
    cmd->argument = cursor;
    return true;
}

enum : i32 { DEV_DUMP, DEV_EXAMINE, DEV_TOGGLE_EXAMINE };
enum : i32 { LINK_WIKI, LINK_HELP };

// Built on the first call and kept for the rest of the run. The pairs are static too, so the table
// may go on referring to them.
const TokenTable* DeveloperTable() {
    static const TokenTablePair pairs[] = {
        {u".chatDump", DEV_DUMP}, {u".examine", DEV_EXAMINE}, {u".toggleexamine", DEV_TOGGLE_EXAMINE}};
    static TokenTable* table = [] {
        auto* t = new TokenTable;
        TokenTableInit(t, sizeof pairs / sizeof pairs[0], pairs);
        return t;
    }();
    return table;
}

// Several words lead to the same LINK_HELP value, so another spelling needs only a new pair. The
// table is built once, like the developer table.
const TokenTable* LinkTable() {
    static const TokenTablePair pairs[] = {
        {u"wiki", LINK_WIKI},   {u"help", LINK_HELP},  {u"\uB3C4\uC6C0", LINK_HELP},
        {u"\uB3C4\uC6C0\uC918", LINK_HELP}, {u"aide", LINK_HELP}, {u"hilfe", LINK_HELP},
        {u"aiuto", LINK_HELP},  {u"ayuda", LINK_HELP}, {u"\u5E6B\u52A9", LINK_HELP},
        {u"\u5E2E\u52A9", LINK_HELP}, {u"\u30D8\u30EB\u30D7", LINK_HELP}, {u"pomoc", LINK_HELP},
    };
    static TokenTable* table = [] {
        auto* t = new TokenTable;
        TokenTableInit(t, sizeof pairs / sizeof pairs[0], pairs);
        return t;
    }();
    return table;
}

}  // namespace

void GmChatComposeLine(const GmChat* c, i32 tab, Array<char16_t>* line) {
    Array<char16_t> message;
    ReadInput(Child(c, GM_CHAT_CHILD_MESSAGE), &message);
    line->SetCount(0);
    line->Reserve(GM_CHAT_LINE_CHARS);
    // A message with its own prefix goes out as typed and overrides the tab: "#hi" stays "#hi" on
    // tab 0, while plain "hi" becomes "!hi".
    if (IsChosenPrefix(message[0])) {
        line->Append(message.Data(), message.Count());
        return;
    }
    const char16_t prefix = GmChatTabPrefix(tab);
    ASSERT_MSG(prefix != 0, "GmChat: a line composed for a tab without a prefix");
    line->Push(prefix);
    if (tab == GM_CHAT_TAB_WHISPER) {
        Array<char16_t> name;
        ReadInput(Child(c, GM_CHAT_CHILD_NAME), &name);
        // One less than the count leaves out the name's terminator, which would otherwise end the
        // line before the comma. Name "Ann" and message "hi" give the prefix followed by "Ann,hi".
        line->Append(name.Data(), name.Count() - 1);
        line->Push(u',');
    }
    // The count includes the message's terminator, so the finished line is terminated without a
    // further step.
    line->Append(message.Data(), message.Count());
}

// Returns true only when a command ran. On false GmChatSendInput goes on to the link commands and
// then to ordinary chat, so a developer word typed without debugging enabled is sent like other
// text.
bool GmChatDeveloperCommand(const char16_t* message) {
    Command cmd;
    if (!ParseCommand(message, &cmd) || !CliHasContext(MS_CLI_SLOT) || !MsCliIsDebugEnabled()) return false;
    i32 which = -1;
    if (!cmd.word[0] || !TokenTableFind(DeveloperTable(), cmd.word, &which)) return false;
    switch (which) {
        case DEV_DUMP:
            CtChatLogDump();
            return true;
        case DEV_EXAMINE:
            // Needs a selected agent and no argument; otherwise the text is not treated as this
            // command.
            if (!AvGetSelectedAgent() || cmd.argument[0]) return false;
            FrameBroadcast(GM_UI_CHAT_EXAMINE, 0, 0);
            return true;
        case DEV_TOGGLE_EXAMINE:
            FrameBroadcast(GM_UI_CHAT_TOGGLE_EXAMINE, 0, 0);
            return true;
        default:
            return false;
    }
}

bool GmChatLinkCommand(const char16_t* message) {
    Command cmd;
    if (!ParseCommand(message, &cmd)) return false;
    i32 which = -1;
    if (!cmd.word[0] || !TokenTableFind(LinkTable(), cmd.word, &which)) return false;
    // Help ignores any argument and is left to whoever listens for the broadcast.
    if (which == LINK_HELP) {
        FrameBroadcast(GM_UI_CHAT_HELP, 0, 0);
        return true;
    }
    // Room for the address and the argument escaped: three bytes for each of its UTF-8 bytes.
    char address[GM_CHAT_LINE_CHARS * 9 + 256];
    // With an argument the address is a search for it, otherwise the fixed link.
    if (cmd.argument[0])
        OsUrlSearchWiki(cmd.argument, sizeof address, address);
    else
        OsUrlFormat(GM_CHAT_WIKI_LINK, sizeof address, address);
    // An empty address opens nothing, but the command still counts as handled and is not sent as
    // chat.
    if (address[0]) UiOpenUrl(address);
    return true;
}

void GmChatSendInput(GmChat* c) {
    Array<char16_t> line;
    GmChatComposeLine(c, c->tab, &line);
    Array<char16_t> message;
    ReadInput(Child(c, GM_CHAT_CHILD_MESSAGE), &message);
    // An empty message ends here, before the history or the hint is touched.
    if (message[0] == 0) return;
    bool content = false;
    // Starts behind the prefix character, so "!" followed only by spaces has no content and is not
    // sent.
    for (u32 i = 1; i < line.Count() && line[i]; ++i)
        if (!IsWhite(line[i])) content = true;
    if (!content) return;
    // The history keeps the text as typed, without the tab's prefix, so a recalled message goes to
    // the tab that is current then.
    CtChatEditAddHistory(message.Data());
    // The commands get the typed message, since only that starts with the slash they look for; the
    // chat module gets the composed line.
    if (!GmChatDeveloperCommand(message.Data()) && !GmChatLinkCommand(message.Data())) {
        // A target is passed only with slash messages, and only while an agent is selected;
        // otherwise it is 0.
        const u32 target = message[0] == u'/' && AvGetSelectedAgent() ? AvGetCurrentTarget() : 0;
        if (!c->firstLineSent) {
            if (PrIsLoaded()) PrSetNumber(GM_CHAT_PREF_TAB, u32(c->tab));
            c->firstLineSent = 1;
        }
        CommCliSendChat(line.Data(), target);
    }
    // The first message ends the hint, whether it was chat or a local command. The flag is cleared
    // first, and the hint already in the input is then removed by hand.
    if (GmChatFirstHintActive()) {
        PrSetFlag(GM_CHAT_PREF_FIRST_HINT, 0);
        if (const u32 input = Child(c, GM_CHAT_CHILD_MESSAGE)) FrameSendMsg(input, CTL_EDIT_SET_HINT, 0, 0);
    }
}

// Filters a copy of the text, marks the characters the filter would not keep, and updates
// inputCheck. The input's own text is never altered. The tab is a parameter because GmChatSetMode
// calls this before storing the new one.
void GmChatCheckInput(GmChat* c, i32 tab) {
    if (tab == GM_CHAT_TAB_NONE) return;
    const u32 input = Child(c, GM_CHAT_CHILD_MESSAGE);
    if (!input) return;
    Array<char16_t> text;
    ReadInput(input, &text);
    const u32 channel = GmChatTabChannel(tab);
    // Only channels 3, 11 and 12 follow the chat rule, and only while not observing; elsewhere, or
    // without a mission context, any script is accepted.
    bool anyScript = true;
    if ((channel == 3 || channel == 11 || channel == 12) && !Observing())
        anyScript = CliHasContext(MS_CLI_SLOT) ? MsCliTestChatRule() : true;
    char16_t checked[GM_CHAT_LINE_CHARS];
    u32 faults = 0;
    GmChatTextFilter(checked, text.Data(), GM_CHAT_LINE_CHARS, GcGetTerritory(), anyScript, &faults);
    const u32 before = c->inputCheck;
    // Other fault bits are dropped, so they neither block sending nor cause a warning.
    c->inputCheck = faults & (GM_CHAT_CHECK_CUT | GM_CHAT_CHECK_INVALID | GM_CHAT_CHECK_SCRIPT);

    const u32 length = text.Count() - 1;
    u32 checkedLength = 0;
    while (checkedLength < GM_CHAT_LINE_CHARS && checked[checkedLength]) ++checkedLength;
    Array<u32> marks;
    marks.SetCount(length);
    bool any = false;
    for (u32 i = 0; i < length; ++i) {
        // A character is marked when the filter changed it or cut it off: "abcd" filtered to "ab?"
        // gives the marks 0, 0, 1, 1.
        marks[i] = i < checkedLength && checked[i] == text[i] ? 0 : 1;
        any = any || marks[i];
    }
    // With nothing to mark, a count of 0 and a null pointer are sent, which replaces marks from an
    // earlier check.
    const CtlEditCharAttrs attrs = {any ? length : 0, any ? marks.Data() : nullptr};
    FrameSendMsg(input, CTL_EDIT_SET_CHAR_ATTRS, Addr(&attrs), 0);

    // This runs on every edit, so the panel is rebuilt only when the faults differ from last time.
    if (c->inputCheck != before) {
        // The invalid fault wins over the script fault when both are set. A cut alone shows no
        // warning, although it still stops the text from being sent.
        const u32 warning = (c->inputCheck & GM_CHAT_CHECK_INVALID)  ? 715
                            : (c->inputCheck & GM_CHAT_CHECK_SCRIPT) ? 714
                                                                      : GM_CHAT_NO_TEXT;
        FrameSendMsg(input, GM_CHAT_EDIT_WARN, warning, 0);
    }
}

void GmChatSetInputLimit(const GmChat* c, i32 tab) {
    const u32 input = Child(c, GM_CHAT_CHILD_MESSAGE);
    if (!input || tab < 0 || tab >= GM_CHAT_TAB_COUNT) return;
    u32 chars = GM_CHAT_MESSAGE_CHARS;
    if (tab == GM_CHAT_TAB_WHISPER) {
        const u32 name = Child(c, GM_CHAT_CHILD_NAME);
        const u32 nameLength = name ? CtlEditGetLength(name) : 0;
        // Name and message share one allowance, so a name of 10 characters shortens the message by
        // 10. The comparison keeps the unsigned subtraction from wrapping for a name that uses it
        // all up.
        chars = nameLength < GM_CHAT_WHISPER_CHARS ? GM_CHAT_WHISPER_CHARS - nameLength : 0;
    }
    SetLimitChars(input, chars);
}

// Does nothing for an unavailable tab, so a key for a disabled tab has no effect.
void GmChatSelectTab(GmChat* c, i32 tab) {
    if (!GmChatTabAvailable(c, tab)) return;
    if (tab == GM_CHAT_TAB_WHISPER) {
        GmChatWhisper(c, nullptr);
        return;
    }
    // The mode is set first because the message input is hidden in a closed window and could not
    // take the focus.
    GmChatSetMode(c, OpenedMode(c), tab);
    ClearMessage(c);
    FrameSetFocus(Child(c, GM_CHAT_CHILD_MESSAGE));
}

// Opens the whisper tab and finds a name in a fixed order: the one given, the one already in the
// input, then the most recent one. If there is one the message gets the focus, otherwise the name
// input does.
void GmChatWhisper(GmChat* c, const char16_t* name) {
    if (!GmChatTabAvailable(c, GM_CHAT_TAB_WHISPER)) return;
    GmChatSetMode(c, OpenedMode(c), GM_CHAT_TAB_WHISPER);
    ClearMessage(c);
    const u32 nameInput = Child(c, GM_CHAT_CHILD_NAME);
    const u32 message = Child(c, GM_CHAT_CHILD_MESSAGE);
    if (name && name[0]) {
        char16_t base[GM_CHAT_NAME_CHARS + 1];
        // Reduces the name to its base form; the size passed includes the terminator.
        CtCopyNameBase(base, name, GM_CHAT_NAME_CHARS + 1);
        SetInputText(nameInput, base);
        // A new name changes how much room is left for the message.
        GmChatSetInputLimit(c, c->tab);
        FrameSetFocus(message);
        return;
    }
    if (nameInput && CtlEditGetLength(nameInput) != 0) {
        FrameSetFocus(message);
        return;
    }
    if (const char16_t* recent = CtChatEditGetRecentName()) {
        SetInputText(nameInput, recent);
        GmChatSetInputLimit(c, c->tab);
        FrameSetFocus(message);
        return;
    }
    FrameSetFocus(nameInput);
}

void GmChatOpenCommand(GmChat* c) {
    GmChatSetMode(c, OpenedMode(c), c->tab);
    const u32 input = Child(c, GM_CHAT_CHILD_MESSAGE);
    SetInputText(input, u"/");
    // The caret is put behind the slash, so the command word can be typed straight on.
    if (input && FrameSetFocus(input)) CtlEditSetSelection(input, 1, 1);
}

// Adds text behind what is already typed. The text goes in whole or not at all; a refusal leaves
// the input unchanged and posts a message in the chat.
void GmChatInsertText(GmChat* c, const char16_t* text) {
    if (c->mode == GM_CHAT_MODE_CLOSED) GmChatSetMode(c, GM_CHAT_MODE_EXPANDED, c->tab);
    const u32 input = Child(c, GM_CHAT_CHILD_MESSAGE);
    if (!input) return;
    Array<char16_t> current;
    ReadInput(input, &current);
    const u32 have = current.Count() - 1;
    // Counting stops as soon as the total passes the limit, so a long text is not read to its end.
    // With 2 characters of room and a text of 5, it stops at 3 and the text is refused.
    u32 adding = 0;
    while (text[adding] && have + adding <= GM_CHAT_INSERT_CHARS) ++adding;
    if (have + adding > GM_CHAT_INSERT_CHARS) {
        CommCliPostText(GM_CHAT_INSERT_REFUSED_CHANNEL, TextMake(GM_CHAT_INSERT_REFUSED_TEXT));
        return;
    }
    // Cuts off the terminator so that the new text follows directly; a new one is pushed
    // afterwards.
    current.SetCount(have);
    current.Append(text, adding);
    current.Push(0);
    SetInputText(input, current.Data());
    GmChatSetInputLimit(c, c->tab);
    GmChatCheckInput(c, c->tab);
}

u32 GmChatInputColor(const GmChat* c) {
    Array<char16_t> text;
    ReadInput(Child(c, GM_CHAT_CHILD_MESSAGE), &text);
    // Text with faults and slash commands take the neutral colour of channel 3 on every tab, since
    // neither will go out as a line of that tab's channel.
    if (c->inputCheck != 0 || text[0] == u'/') return GmChatChannelTextColor(3);
    // These channels repeat those in kTabs, so a tab that changes its channel there needs the same
    // change here.
    switch (c->tab) {
        case 1: return GmChatChannelNameColor(0);
        case 2: return GmChatChannelNameColor(9);
        case 3: return GmChatChannelNameColor(11);
        case 4: return GmChatChannelNameColor(12);
        case 5: return GmChatChannelTextColor(14);
        default: return GmChatChannelTextColor(3);
    }
}
