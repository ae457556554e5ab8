// The graphics page of the options window. A change of display mode, refresh rate or multisampling
// goes to the device at once; the lists remember the last accepted selections (as their user data) so
// that a refused or unconfirmed mode can be put back.
#include <iterator>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Map/MapApi.h"
#include "Net/Download/DnAlert.h"
#include "Os/Evt.h"
#include "Os/PrApi.h"
#include "Text/ConstTxtEmb.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Options/UiOptGraphics.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {

constexpr u32 TEXT_STYLE_HEADER = 8;
constexpr u32 STYLE_QUALITY_HIGH = CTL_TEXT_STYLE_RIGHT;
constexpr u32 STYLE_COUNTDOWN = FRAME_STYLE_TOP_LEVEL;
// The error box: a skinned message dialog with an OK button and icon cell 0.
constexpr u32 STYLE_ERROR_BOX = 0x22020;

constexpr u32 TEXT_HEADER = 1349;
constexpr u32 TEXT_RESOLUTION = 1350;
constexpr u32 TEXT_WINDOWED = 1351;
constexpr u32 TEXT_MODE = 1352;  // argument: "<width> x <height>"
constexpr u32 TEXT_REFRESH = 1353;
constexpr u32 TEXT_RATE = 1354;  // argument: the rate
constexpr u32 TEXT_RATE_DEFAULT = 1355;
constexpr u32 TEXT_REFUSED = 1356;
constexpr u32 TEXT_QUALITY = 1357;
constexpr u32 TEXT_QUALITY_LOW = 1358;
constexpr u32 TEXT_QUALITY_HIGH = 1359;
constexpr u32 TEXT_MULTISAMPLE = 1364;
constexpr u32 TEXT_CONFIRM = 1373;
constexpr u32 TEXT_KEEP = 1374;
constexpr u32 TEXT_REVERT = 30;
constexpr u32 TEXT_OK = 23;
constexpr u32 TEXT_SCALE = 1395;
constexpr u32 EMB_TEXT_RESTORE_FAILED = 60;
constexpr u32 LINK_RESTORE_FAILED = 1;

constexpr u32 CHILD_TXT_RESOLUTION = 4;
constexpr u32 CHILD_TXT_REFRESH = 6;
constexpr u32 CHILD_TXT_MULTISAMPLE = 8;
constexpr u32 CHILD_TXT_QUALITY = 10;
constexpr u32 CHILD_TXT_QUALITY_LOW = 11;
constexpr u32 CHILD_TXT_SCALE = 14;

constexpr u32 MULTISAMPLE_LEVELS = 4;
// The row number is the multisampling level itself: it is stored as the list item's value and
// handed to the device unchanged.
struct MultisampleLevel {
    u32 capability;  // bit of device setting 18; 0: always offered
    u32 text;
};
constexpr MultisampleLevel MULTISAMPLE[MULTISAMPLE_LEVELS] = {{0, 1360}, {0x100, 1361}, {0x200, 1362}, {0x400, 1363}};

// The size passes through the drop list as an unsigned item value and is cast back when chosen, so
// -1 survives the trip. FillScale falls back to entry 0, so the automatic size must stay first.
struct ScaleEntry {
    u32 text;
    i32 size;  // text size level; -1 automatic
};
constexpr ScaleEntry SCALE[] = {{1397, -1}, {1396, 0}, {1398, 1}, {1399, 2}};
// The scale is offered only on screens larger than this.
constexpr u32 SCALE_MIN_WIDTH = 800;
constexpr u32 SCALE_MIN_HEIGHT = 600;

constexpr u32 CHOICE_MULTISAMPLE = 1;
constexpr u32 CHOICE_UI_SCALE = 6;
constexpr u32 NUMBER_REFRESH = 13;
constexpr u32 ACTIVATION_KIND_IME = 3;  // the kind word of broadcast 56 that changes multisampling

// Apply's answer.
enum : u32 {
    APPLY_REFUSED = 0x1,
    APPLY_MODE_CHANGED = 0x2,
};

// There is at most one page at a time, living from the frame's creation to its destruction. The
// resolutions are kept because list indices refer into them.
struct Page {
    u32 frame;
    u32 multisampleIndex[MULTISAMPLE_LEVELS];  // drop-list index per level; 0 for one not offered
    UiOptGrResolutions resolutions;
};
// Null while no page exists. The message procedure tests it before calling helpers that use it
// without a check.
Page* g_page = nullptr;

void FatalQuit() {
    EvtQuit();
}
constexpr UiOptGrFatal FATAL_DEFAULT = {AlertShow, FatalQuit};
// What Revert calls when even the old mode is refused; replaceable so that a test can survive that
// case.
const UiOptGrFatal* g_fatal = &FATAL_DEFAULT;

// Needs a live page. It gives 0 for a child that does not exist, which callers use to ask whether
// the countdown or error box is open.
u32 Child(u32 id) {
    return FrameGetChild(g_page->frame, id);
}

u32 Label(u32 parent, u32 id, u32 text, const char16_t* name, u32 style = 0) {
    return FrameCreate(parent, style, id, CtlTextProc, reinterpret_cast<uptr>(TextMake(text)), name);
}

u32 DropList(u32 parent, u32 id, const char16_t* name) {
    return FrameCreate(parent, 0, id, UiCtlDropListProc, 0, name);
}

void Select(u32 list, i32 index) {
    FrameSendMsg(list, CTL_DROPLIST_SELECT, static_cast<uptr>(index), 0);
}

// ---- Lists ----

void FillResolutions() {
    // Each record adds exactly one item, in order, so a list index is also an index into the
    // records. Skipping or sorting items here would break Resolution and Apply.
    g_page->resolutions = UiOptGrBuildResolutions(UiOptGrAdapterMode);
    const u32 list = Child(UI_OPT_GR_CHILD_RESOLUTION);
    FrameSendMsg(list, CTL_DROPLIST_CLEAR, 0, 0);
    const std::vector<UiOptGrResolution>& records = g_page->resolutions.records;
    for (u32 i = 0; i < records.size(); ++i) {
        if (records[i].profile == UI_OPT_GR_PROFILE_WINDOWED) {
            CtlDropListAddItem(list, TextMake(TEXT_WINDOWED), i);
            continue;
        }
        char16_t size[32];
        StrPrintf(size, 32, u"%u x %u", records[i].width, records[i].height);
        CtlDropListAddItem(list, TextMakeArgs(TEXT_MODE, TEXT_ARG_STR1, size, TEXT_ARG_END), i);
    }
}

// The reference points into the page's vector and is good only until the resolutions are built
// again.
const UiOptGrResolution& Resolution(i32 index) {
    ASSERT_MSG(index >= 0 && u32(index) < g_page->resolutions.records.size(), "UiOptGr: no resolution selected");
    return g_page->resolutions.records[u32(index)];
}

// The list follows the resolution's slice of the shared rate array: entry k is
// refresh[firstRefresh + k], and Apply relies on that to find the rate. A rate of 0 is shown as
// the default.
void FillRefresh(i32 resolution) {
    const UiOptGrResolution& r = Resolution(resolution);
    ASSERT_MSG(r.refreshCount, "UiOptGr: a resolution without refresh rates");
    const u32 list = Child(UI_OPT_GR_CHILD_REFRESH);
    FrameSendMsg(list, CTL_DROPLIST_CLEAR, 0, 0);
    for (u32 i = 0; i < r.refreshCount; ++i) {
        const u32 rate = g_page->resolutions.refresh[r.firstRefresh + i];
        CtlDropListAddItem(list, rate ? TextMakeArgs(TEXT_RATE, TEXT_ARG_NUM1, rate, TEXT_ARG_END) : TextMake(TEXT_RATE_DEFAULT),
                           rate);
    }
    // Only a starting point; Refresh and Revert choose another entry afterwards.
    Select(list, 0);
    // A refresh rate can be chosen only in full screen; a windowed page shows the list disabled.
    FrameEnable(list, r.profile == UI_OPT_GR_PROFILE_FULL_SCREEN);
}

void FillMultisample() {
    const u32 list = Child(UI_OPT_GR_CHILD_MULTISAMPLE);
    FrameSendMsg(list, CTL_DROPLIST_CLEAR, 0, 0);
    const u32 caps = GrDeviceGetSetting(nullptr, GR_SETTING_CAPS);
    for (u32 level = 0; level < MULTISAMPLE_LEVELS; ++level) {
        g_page->multisampleIndex[level] = 0;
        // Levels the device lacks are skipped, so list index and level can differ. Capabilities of
        // 0x500 offer levels 0, 1 and 3 at indices 0, 1 and 2, and multisampleIndex becomes {0, 1,
        // 0, 2}.
        if (MULTISAMPLE[level].capability && !(caps & MULTISAMPLE[level].capability)) continue;
        // Taken before the item is added, when the count equals the index the item will get.
        g_page->multisampleIndex[level] = CtlDropListGetCount(list);
        CtlDropListAddItem(list, TextMake(MULTISAMPLE[level].text), level);
    }
}

void SelectMultisample() {
    const u32 list = Child(UI_OPT_GR_CHILD_MULTISAMPLE);
    const u32 level = GrDeviceGetSetting(nullptr, GR_SETTING_MULTISAMPLE);
    // A level out of range or not offered shows entry 0, which is level 0 because that level needs
    // no capability.
    Select(list, i32(level < MULTISAMPLE_LEVELS ? g_page->multisampleIndex[level] : 0));
    // In full screen with dialog mode on the level cannot be changed, which matches Apply leaving
    // the full-screen profile's level alone in that mode.
    const bool locked = GrDeviceGetProfile(nullptr) == UI_OPT_GR_PROFILE_FULL_SCREEN &&
                        GrDeviceGetProfileSetting(nullptr, UI_OPT_GR_PROFILE_FULL_SCREEN, GR_SETTING_DIALOG_MODE);
    FrameEnable(list, !locked);
}

void FillScale() {
    const u32 list = Child(UI_OPT_GR_CHILD_SCALE);
    FrameSendMsg(list, CTL_DROPLIST_CLEAR, 0, 0);
    const i32 size = FrameGetTextSize();
    i32 selected = 0;
    for (u32 i = 0; i < std::size(SCALE); ++i) {
        CtlDropListAddItem(list, TextMake(SCALE[i].text), u32(SCALE[i].size));
        if (SCALE[i].size == size) selected = i32(i);
    }
    // Both sides must exceed the minimum: 1024 x 768 qualifies, 800 x 600 and 1280 x 600 do not.
    // When the scale is not offered, the list shows the automatic entry and is disabled.
    const bool offered = GrDeviceGetSetting(nullptr, GR_SETTING_WIDTH) > SCALE_MIN_WIDTH &&
                         GrDeviceGetSetting(nullptr, GR_SETTING_HEIGHT) > SCALE_MIN_HEIGHT && !FrameIsTextSizeAuto();
    Select(list, offered ? selected : 0);
    FrameEnable(list, offered);
}

// ---- Showing and keeping the device's state ----

void Refresh() {
    const std::vector<UiOptGrResolution>& records = g_page->resolutions.records;
    const u32 profile = GrDeviceGetProfile(nullptr);
    // Entry 0 is shown for windowed mode, and also when no full-screen record has the device's
    // current size.
    i32 resolution = 0;
    if (profile != UI_OPT_GR_PROFILE_WINDOWED) {
        const u32 width = GrDeviceGetSetting(nullptr, GR_SETTING_WIDTH);
        const u32 height = GrDeviceGetSetting(nullptr, GR_SETTING_HEIGHT);
        for (u32 i = 0; i < records.size(); ++i)
            if (records[i].profile == UI_OPT_GR_PROFILE_FULL_SCREEN && records[i].width == width &&
                records[i].height == height) {
                resolution = i32(i);
                break;
            }
    }
    Select(Child(UI_OPT_GR_CHILD_RESOLUTION), resolution);
    // Must come before the search for the current rate, since it empties the list and selects its
    // first entry. A rate that is not found leaves that first entry selected.
    FillRefresh(resolution);

    const UiOptGrResolution& r = Resolution(resolution);
    const u32 rate = GrDeviceGetSetting(nullptr, GR_SETTING_REFRESH_RATE);
    for (u32 i = 0; i < r.refreshCount; ++i)
        if (g_page->resolutions.refresh[r.firstRefresh + i] == rate) {
            Select(Child(UI_OPT_GR_CHILD_REFRESH), i32(i));
            break;
        }

    SelectMultisample();
    // The slider has no setting of its own; its position is worked out from two map details, the
    // shadow level and post-processing.
    const u32 level = UiOptGrQualityLevel(MapGetDetailPref(2), MapGetDetailPref(1), AvPrefGet(AV_PREF_SHADOW_LEVEL),
                                          PostProcIsEnabled() != 0);
    FrameSendMsg(Child(UI_OPT_GR_CHILD_QUALITY), CTL_SLIDER_SET_VALUE, level, 0);
}

// Makes the present selections the ones Revert returns to. It must not run while a new mode is
// unconfirmed, or the old mode would be lost.
void Accept() {
    for (u32 id : {UI_OPT_GR_CHILD_RESOLUTION, UI_OPT_GR_CHILD_REFRESH, UI_OPT_GR_CHILD_MULTISAMPLE}) {
        const u32 list = Child(id);
        // No selection, -1, is stored as the largest u32, which SelectRemembered finds out of
        // range and turns into entry 0.
        FrameSetUserData(list, static_cast<uptr>(static_cast<u32>(CtlDropListGetSelection(list))));
    }
}

// The selection kept by Accept; the first entry when the list has changed size since.
void SelectRemembered(u32 id) {
    const u32 list = Child(id);
    const u32 index = static_cast<u32>(FrameGetUserData(list));
    Select(list, index < CtlDropListGetCount(list) ? i32(index) : 0);
}

// Windowed mode always gets the value; the full-screen profile gets it only when the caller
// allows.
void SetBoth(u32 setting, u32 value, bool fullScreenToo) {
    GrDeviceSetSetting(nullptr, UI_OPT_GR_PROFILE_WINDOWED, setting, value);
    if (fullScreenToo) GrDeviceSetSetting(nullptr, UI_OPT_GR_PROFILE_FULL_SCREEN, setting, value);
}

// Sends the selections to the device and reports whether it refused them and whether the display
// mode changed in a way that needs confirming. Going to a window or changing only the
// multisampling does not ask for confirmation. Both flags can be set together, so callers must
// test for refusal first.
u32 Apply() {
    constexpr u32 FULL = UI_OPT_GR_PROFILE_FULL_SCREEN;
    const UiOptGrResolution& r = Resolution(CtlDropListGetSelection(Child(UI_OPT_GR_CHILD_RESOLUTION)));
    const u32 msList = Child(UI_OPT_GR_CHILD_MULTISAMPLE);
    const i32 msEntry = CtlDropListGetSelection(msList);
    ASSERT_MSG(msEntry >= 0, "UiOptGr: no multisample level selected");
    const u32 level = CtlDropListGetItemValue(msList, u32(msEntry));
    // Stays 0 and unused for a windowed record; the stored full-screen rate is then left as it
    // was.
    u32 rate = 0;
    if (r.profile == FULL) {
        const i32 entry = CtlDropListGetSelection(Child(UI_OPT_GR_CHILD_REFRESH));
        ASSERT_MSG(entry >= 0 && u32(entry) < r.refreshCount, "UiOptGr: no refresh rate selected");
        rate = g_page->resolutions.refresh[r.firstRefresh + u32(entry)];
    }
    // Everything is read before anything is set: the device applies what is pending when it is read,
    // and the answer that counts is that of the one apply below.
    const u32 width = GrDeviceGetProfileSetting(nullptr, FULL, GR_SETTING_WIDTH);
    const u32 height = GrDeviceGetProfileSetting(nullptr, FULL, GR_SETTING_HEIGHT);
    const u32 oldRate = GrDeviceGetProfileSetting(nullptr, FULL, GR_SETTING_REFRESH_RATE);
    const u32 profile = GrDeviceGetProfile(nullptr);
    // Compared against the profile being switched to, not the current one, as the two may hold
    // different levels.
    const u32 oldLevel = GrDeviceGetProfileSetting(nullptr, r.profile, GR_SETTING_MULTISAMPLE);
    const bool levelLocked = GrDeviceGetProfileSetting(nullptr, FULL, GR_SETTING_DIALOG_MODE) != 0;

    u32 result = 0;
    // The comparisons use the full-screen profile's stored values even when the device is windowed
    // now. Going from a window to 1280 x 1024 with 1024 x 768 stored sets both sides and then the
    // profile; with 1280 x 1024 already stored, only the profile switch raises the flag.
    if (r.profile == FULL) {
        if (width != r.width) {
            GrDeviceSetSetting(nullptr, FULL, GR_SETTING_WIDTH, r.width);
            result |= APPLY_MODE_CHANGED;
        }
        if (height != r.height) {
            GrDeviceSetSetting(nullptr, FULL, GR_SETTING_HEIGHT, r.height);
            result |= APPLY_MODE_CHANGED;
        }
        if (oldRate != rate) {
            GrDeviceSetSetting(nullptr, FULL, GR_SETTING_REFRESH_RATE, rate);
            PrSetNumber(NUMBER_REFRESH, rate);
            result |= APPLY_MODE_CHANGED;
        }
    }
    // Entering full screen counts as a mode change even at the stored size and rate; leaving it
    // does not.
    if (r.profile != profile) {
        GrDeviceSelectProfile(nullptr, r.profile);
        if (r.profile == FULL) result |= APPLY_MODE_CHANGED;
    }
    if (level != oldLevel) {
        SetBoth(GR_SETTING_MULTISAMPLE, level, !levelLocked);
        PrSetChoice(CHOICE_MULTISAMPLE, i32(level));
    }
    // The single apply for everything set above, so the device accepts or refuses the combination
    // as a whole.
    if (!GrDeviceApplySettings(nullptr)) result |= APPLY_REFUSED;
    return result;
}

void Revert() {
    // The order matters: the resolution decides which rates are listed, and refilling that list
    // resets its selection. The remembered rate can be chosen only after the refill.
    SelectRemembered(UI_OPT_GR_CHILD_RESOLUTION);
    FillRefresh(CtlDropListGetSelection(Child(UI_OPT_GR_CHILD_RESOLUTION)));
    SelectRemembered(UI_OPT_GR_CHILD_REFRESH);
    SelectRemembered(UI_OPT_GR_CHILD_MULTISAMPLE);
    // If the device refuses even the last accepted mode, there is nothing left to fall back on:
    // the user is alerted and the program quits.
    if (Apply() & APPLY_REFUSED) {
        g_fatal->alert(ConstTxtEmbGet(EMB_TEXT_RESTORE_FAILED), LINK_RESTORE_FAILED);
        g_fatal->quit();
    }
}

void ApplyAndConfirm() {
    // Three outcomes: a refusal puts the old mode back and shows an error, a changed mode starts
    // the countdown, and anything else is accepted at once.
    const u32 result = Apply();
    if (result & APPLY_REFUSED) {
        Revert();
        // The old mode is back: nothing is left to confirm.
        for (u32 id : {UI_OPT_GR_CHILD_COUNTDOWN, UI_OPT_GR_CHILD_ERROR})
            if (const u32 old = Child(id)) FrameDestroy(old);
        const u32 box = FrameCreate(g_page->frame, STYLE_ERROR_BOX, UI_OPT_GR_CHILD_ERROR, UiCtlMsgDlgProc,
                                    reinterpret_cast<uptr>(TextMake(TEXT_REFUSED)), nullptr);
        FramePushHandler(box, UiCtlDlgProc, 0);
        FrameSendMsg(box, CTL_MSGDLG_SET_OK_TEXT, reinterpret_cast<uptr>(TextMake(TEXT_OK)), 0);
    } else if (result & APPLY_MODE_CHANGED) {
        // Choosing another mode during the countdown starts a fresh one. The remembered selections
        // are not touched: going from A to B and then to C without answering still reverts to A.
        if (const u32 old = Child(UI_OPT_GR_CHILD_COUNTDOWN)) FrameDestroy(old);
        const u32 box = FrameCreate(g_page->frame, STYLE_COUNTDOWN, UI_OPT_GR_CHILD_COUNTDOWN, DlgTimeoutProc,
                                    reinterpret_cast<uptr>(TextMake(TEXT_CONFIRM)), nullptr);
        FrameSendMsg(box, CTL_MSGDLG_SET_NO_TEXT, reinterpret_cast<uptr>(TextMake(TEXT_REVERT)), 0);
        FrameSendMsg(box, CTL_MSGDLG_SET_YES_TEXT, reinterpret_cast<uptr>(TextMake(TEXT_KEEP)), 0);
    } else if (!Child(UI_OPT_GR_CHILD_COUNTDOWN)) {
        // While a new mode waits for its answer, what the page goes back to stays the old mode.
        Accept();
    }
}

// ---- Frame messages ----

void Create(u32 frame) {
    ASSERT_MSG(!g_page, "UiOptGr: a second graphics page");
    // Allocated with MEM_ALLOC and constructed in place, so Destroy has to run the destructor and
    // free the memory separately; a plain delete would not match.
    g_page = ::new (MEM_ALLOC(sizeof(Page), 0)) Page();
    // Has to be set before any helper that finds children through Child.
    g_page->frame = frame;
    FrameCreate(frame, 0, UI_OPT_GR_CHILD_ADVANCED, DlgGraphicsProc, 0, u"Advanced");
    const u32 header = Label(frame, UI_OPT_GR_CHILD_HEADER, TEXT_HEADER, u"TxtHeader");
    Label(frame, CHILD_TXT_RESOLUTION, TEXT_RESOLUTION, u"TxtResolution");
    DropList(frame, UI_OPT_GR_CHILD_RESOLUTION, u"DropResolution");
    Label(frame, CHILD_TXT_REFRESH, TEXT_REFRESH, u"TxtRefresh");
    DropList(frame, UI_OPT_GR_CHILD_REFRESH, u"DropRefresh");
    Label(frame, CHILD_TXT_MULTISAMPLE, TEXT_MULTISAMPLE, u"TxtMultiSample");
    DropList(frame, UI_OPT_GR_CHILD_MULTISAMPLE, u"DropMultiSample");
    Label(frame, CHILD_TXT_QUALITY, TEXT_QUALITY, u"TxtQualityLabel");
    Label(frame, CHILD_TXT_QUALITY_LOW, TEXT_QUALITY_LOW, u"TxtQualityLow");
    Label(frame, UI_OPT_GR_CHILD_QUALITY_HIGH, TEXT_QUALITY_HIGH, u"TxtQualityHigh", STYLE_QUALITY_HIGH);
    const u32 slider = FrameCreate(frame, 0, UI_OPT_GR_CHILD_QUALITY, UiCtlSliderProc, 0, u"SliderQuality");
    Label(frame, CHILD_TXT_SCALE, TEXT_SCALE, u"TxtScale");
    DropList(frame, UI_OPT_GR_CHILD_SCALE, u"DropScale");
    // The procedure handles these two broadcasts to rebuild the multisampling and scale lists.
    FrameSubscribe(frame, FRAME_MSG_ACTIVATION_CHANGED);
    FrameSubscribe(frame, FRAME_MSG_SCREEN_SIZE);
    FrameApplyForm(frame, UI_FORM_OPTIONS_GRAPHICS);
    FrameSetTextStyle(header, TEXT_STYLE_HEADER);
    // Both ends are included, so the slider has UI_OPT_GR_QUALITY_LEVELS positions counted from 0.
    const i32 range[2] = {0, i32(UI_OPT_GR_QUALITY_LEVELS - 1)};
    FrameSendMsg(slider, CTL_SLIDER_SET_RANGE, reinterpret_cast<uptr>(range), 0);
    // The lists are filled before Refresh, which looks up the current state in the resolution
    // records and the multisampling indices. Accept comes last, so the mode the page opened with
    // is the first one to go back to.
    FillMultisample();
    FillScale();
    FillResolutions();
    Refresh();
    Accept();
}

void Destroy() {
    ASSERT_MSG(g_page, "UiOptGr: no graphics page to destroy");
    g_page->~Page();
    MemFree(g_page);
    // Lets the next page pass the check in Create and makes late messages skip the page's
    // handlers.
    g_page = nullptr;
}

void ChildNotify(const FrameNotify* n) {
    switch (n->childId) {
        case UI_OPT_GR_CHILD_COUNTDOWN:
            // Keeping the mode needs no device call, as it is already in force; only the
            // remembered selections move forward.
            if (n->code == UI_DLG_TIMEOUT_KEEP) Accept();
            if (n->code == UI_DLG_TIMEOUT_REVERT) Revert();
            break;
        case UI_OPT_GR_CHILD_ADVANCED:
            // Reads the device and the detail preferences again, so this page matches them after
            // the advanced dialog's notification.
            if (n->code == CTL_NOTIFY_MAIN) Refresh();
            break;
        case UI_OPT_GR_CHILD_RESOLUTION:
            if (n->code != CTL_DROPLIST_NOTIFY_SELECTED) break;
            // The rates must belong to the new resolution before Apply reads them. With the old
            // list, a selected entry could lie beyond the new record's refreshCount and fail the
            // assertion.
            FillRefresh(i32(static_cast<u32>(n->arg)));
            ApplyAndConfirm();
            break;
        case UI_OPT_GR_CHILD_REFRESH:
        case UI_OPT_GR_CHILD_MULTISAMPLE:
            if (n->code == CTL_DROPLIST_NOTIFY_SELECTED) ApplyAndConfirm();
            break;
        case UI_OPT_GR_CHILD_QUALITY:
            if (n->code != CTL_NOTIFY_SECOND) break;
            UiOptGrApplyPreset(static_cast<u32>(n->arg));
            // The preset changes settings behind the advanced dialog's back, so the dialog is told
            // to show them again.
            FrameSendMsg(Child(UI_OPT_GR_CHILD_ADVANCED), UI_DLG_GR_REFRESH, 0, 0);
            break;
        case UI_OPT_GR_CHILD_SCALE: {
            if (n->code != CTL_DROPLIST_NOTIFY_SELECTED) break;
            // The notification carries the list index; the size comes from the item's value, where
            // the cast turns the stored -1 back into the automatic size.
            const i32 size = i32(CtlDropListGetItemValue(Child(UI_OPT_GR_CHILD_SCALE), static_cast<u32>(n->arg)));
            FrameSetTextSize(size);
            PrSetChoice(CHOICE_UI_SCALE, size);
            break;
        }
        default:
            break;
    }
}

}  // namespace

// Every message also goes on to the default procedure, after the page has done its part.
u32 DlgOptGrProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(msg->frameId);
            break;
        case FRAME_MSG_DESTROY:
            Destroy();
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            // Guards against a child reporting while there is no page, since the handlers use
            // g_page unchecked.
            if (g_page) ChildNotify(reinterpret_cast<const FrameNotify*>(value));
            break;
        case FRAME_MSG_LAYOUT:
            if (!g_page) break;
            Refresh();
            // During a countdown the lists show the unconfirmed mode; accepting it here would make
            // Revert return to that mode instead of the old one.
            if (!Child(UI_OPT_GR_CHILD_COUNTDOWN)) Accept();
            break;
        case FRAME_MSG_ACTIVATION_CHANGED:
            // The record {old kind, new kind}.
            if (g_page && reinterpret_cast<const u32*>(value)[1] == ACTIVATION_KIND_IME) {
                // Refilling clears the list and its selection, so the current level has to be
                // selected again straight afterwards.
                FillMultisample();
                SelectMultisample();
            }
            break;
        case FRAME_MSG_SCREEN_SIZE:
            if (g_page) FillScale();
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Only the pointer is kept, so the caller's record must outlive its use; null restores the default
// pair.
void UiOptGrSetFatalForTest(const UiOptGrFatal* fatal) {
    g_fatal = fatal ? fatal : &FATAL_DEFAULT;
}

// Compares item values, not indices. On a tie the earlier item wins: with 60, 75 and 85 and a
// wanted value of 80, the distances are 20, 5 and 5, and 75 is selected. An empty list is left
// alone.
void UiOptGrSelectNearest(u32 dropList, i32 value) {
    const u32 count = CtlDropListGetCount(dropList);
    i32 best = -1;
    i64 bestDistance = 0;
    for (u32 i = 0; i < count; ++i) {
        // Worked out in 64 bits because two i32 values can lie further apart than an i32 holds,
        // such as 2000000000 and -2000000000.
        const i64 d = i64(i32(CtlDropListGetItemValue(dropList, i))) - value;
        const i64 distance = d < 0 ? -d : d;
        if (best < 0 || distance < bestDistance) {
            best = i32(i);
            bestDistance = distance;
        }
    }
    if (best >= 0) Select(dropList, best);
}
