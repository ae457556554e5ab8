// The sound page of the options window: five volume sliders, background play, output quality,
// hardware 3-D sound and EAX, a reset to defaults and the music plug-in's status icon. Every change
// goes to the sound system at once and is stored as a preference.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Sound/SndApi.h"
#include "Os/PrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Options/DlgOpt.h"
#include "Ui/UiFileIds.h"

namespace {

constexpr u32 SOUND_STYLE = 768;
constexpr u32 SOUND_CHECK_STYLE = 8960;
constexpr u32 SOUND_DEFAULTS_STYLE = 0x88300;
constexpr u32 SOUND_HEADER_TEXT = 1410;
constexpr u32 SOUND_HEADER_TEXT_STYLE = 8;
// Paired by index with DLG_OPT_SOUND_VOLUMES: SoundBuild gives slider i the label at i, so both
// tables must keep the same order.
constexpr u32 SOUND_LABEL_TEXTS[5] = {1413, 1411, 1412, 38705, 38706};
constexpr u32 SOUND_BACKGROUND_TEXT = 50543;
constexpr u32 SOUND_QUALITY_TEXTS[3] = {1414, 50541, 50542};
constexpr u32 SOUND_HARDWARE_TEXT = 38707;
constexpr u32 SOUND_EAX_TEXT = 38708;
constexpr u32 SOUND_DEFAULTS_TEXT = 22;
constexpr i32 SOUND_VOLUME_RANGE[2] = {0, 100};
// Serves twice: as the slider's range and as the clamp bounds in SoundRefresh.
constexpr i32 SOUND_QUALITY_RANGE[2] = {0, 4};
constexpr float SOUND_EAX_GAP = 4;
constexpr float SOUND_MEASURE_HEIGHT = 100000;  // a height the page never reaches
constexpr u32 SOUND_STATUS_LAYER = 1;
constexpr u32 SOUND_ICON_STYLE = 640;
constexpr u32 SOUND_ICON_MOUSE_FLAGS = 16;
constexpr u32 SOUND_TIP_STYLE = 0;
constexpr u32 SOUND_ICON_SIZE = 64;
constexpr u32 SOUND_PICTURE_SIZE = 128;
constexpr u32 SOUND_PICTURE_CELLS = 4;

// Asked once for each status frame, while that frame is being created. A later change of the
// plug-in's state does not alter an icon already shown.
u32 (*g_soundStatusSource)() = SndGetMusicPluginState;

u32 SoundChild(u32 frame, u32 id) {
    return FrameGetChild(frame, id);
}

// The sound system holds a volume as a fraction, the sliders and preferences as whole percent. The
// cast drops what is left over, so 0.755 becomes 75.
u32 SoundVolumeValue(u32 channel) {
    return static_cast<u32>(SndGetVolume(channel) * 100.0f);
}

void SoundCheck(u32 frame, u32 id, bool checked) {
    CtlBtnSetChecked(SoundChild(frame, id), checked ? 1 : 0);
}

// Reads every value back from the sound system rather than from the preferences, so the page shows
// what is in force. All children must exist by now, since each is looked up by its id.
void SoundRefresh(u32 frame) {
    for (const DlgOptSoundVolume& v : DLG_OPT_SOUND_VOLUMES)
        FrameSendMsg(SoundChild(frame, v.child), CTL_SLIDER_SET_VALUE, SoundVolumeValue(v.channel), 0);
    // The box has the opposite sense of the setting: it is checked when background play is off.
    SoundCheck(frame, DLG_OPT_SOUND_BACKGROUND, SndGetPlayInBackground() == 0);
    // A stored quality may lie outside the slider's steps; -1 is shown as 0 and 7 as 4.
    FrameSendMsg(SoundChild(frame, DLG_OPT_SOUND_QUALITY), CTL_SLIDER_SET_VALUE,
                 static_cast<uptr>(std::clamp(SndGetQuality(), SOUND_QUALITY_RANGE[0], SOUND_QUALITY_RANGE[1])), 0);
    const bool can3d = SndHasHardware3d();
    // Hardware mixing may be switched on where there is no 3-D hardware; the box then shows
    // unchecked and is disabled.
    const bool on3d = SndGetHardwareMixing() != 0 && can3d;
    FrameEnable(SoundChild(frame, DLG_OPT_SOUND_HARDWARE), can3d ? 1 : 0);
    SoundCheck(frame, DLG_OPT_SOUND_HARDWARE, on3d);
    FrameEnable(SoundChild(frame, DLG_OPT_SOUND_EAX), SndGetHardwareMixing() != 0 && SndHasEax() ? 1 : 0);
    SoundCheck(frame, DLG_OPT_SOUND_EAX, SndGetHardwareMixing() != 0 && SndGetEnvironmentEffects() != 0);
}

// The defaults are known only to the sound system, so they are restored there first and then read
// back into the preferences. Storing before restoring would save the old values again.
void SoundReset(u32 frame) {
    SndRestoreDefaults();
    PrSetFlag(DLG_OPT_SOUND_FLAG_HARDWARE, SndGetHardwareMixing() ? 1 : 0);
    PrSetFlag(DLG_OPT_SOUND_FLAG_EAX, SndGetEnvironmentEffects() ? 1 : 0);
    PrSetFlag(DLG_OPT_SOUND_FLAG_BACKGROUND, SndGetPlayInBackground() ? 1 : 0);
    for (const DlgOptSoundVolume& v : DLG_OPT_SOUND_VOLUMES) PrSetNumber(v.number, SoundVolumeValue(v.channel));
    // The preference is unsigned: without the lower bound, a quality of -1 would be stored as
    // 4294967295.
    PrSetNumber(DLG_OPT_SOUND_QUALITY_NUMBER, static_cast<u32>(std::max(SndGetQuality(), 0)));
    SoundRefresh(frame);
}

void SoundText(u32 frame, u32 id, u32 text) {
    FrameCreate(frame, SOUND_STYLE, id, CtlTextProc, reinterpret_cast<uptr>(TextMake(text)), nullptr);
}

// The range travels as a pointer in the creation value. Both callers pass namespace constants, so
// the pointer never dangles.
u32 SoundSlider(u32 frame, u32 id, const i32 range[2]) {
    return FrameCreate(frame, SOUND_STYLE, id, UiCtlSliderProc, reinterpret_cast<uptr>(range), nullptr);
}

void SoundBuild(u32 frame) {
    SoundText(frame, DLG_OPT_SOUND_HEADER, SOUND_HEADER_TEXT);
    FrameSetTextStyle(SoundChild(frame, DLG_OPT_SOUND_HEADER), SOUND_HEADER_TEXT_STYLE);
    for (u32 i = 0; i < 5; ++i) {
        // A label's id is one below its slider's. SoundArrange depends on this numbering when it
        // walks the ids in pairs.
        SoundText(frame, DLG_OPT_SOUND_VOLUMES[i].child - 1, SOUND_LABEL_TEXTS[i]);
        SoundSlider(frame, DLG_OPT_SOUND_VOLUMES[i].child, SOUND_VOLUME_RANGE);
    }
    FrameCreate(frame, SOUND_CHECK_STYLE, DLG_OPT_SOUND_BACKGROUND, UiCtlBtnProc,
                reinterpret_cast<uptr>(TextMake(SOUND_BACKGROUND_TEXT)), nullptr);
    // Ids 12, 13 and 14 are the three texts around the quality slider; SoundArrange places them by
    // these same numbers.
    for (u32 i = 0; i < 3; ++i) SoundText(frame, 12 + i, SOUND_QUALITY_TEXTS[i]);
    SoundSlider(frame, DLG_OPT_SOUND_QUALITY, SOUND_QUALITY_RANGE);
    FrameCreate(frame, SOUND_CHECK_STYLE, DLG_OPT_SOUND_HARDWARE, UiCtlBtnProc,
                reinterpret_cast<uptr>(TextMake(SOUND_HARDWARE_TEXT)), nullptr);
    FrameCreate(frame, SOUND_CHECK_STYLE, DLG_OPT_SOUND_EAX, UiCtlBtnProc,
                reinterpret_cast<uptr>(TextMake(SOUND_EAX_TEXT)), nullptr);
    FrameCreate(frame, SOUND_DEFAULTS_STYLE, DLG_OPT_SOUND_DEFAULTS, UiCtlBtnProc,
                reinterpret_cast<uptr>(TextMake(SOUND_DEFAULTS_TEXT)), nullptr);
    const u32 status = FrameCreate(frame, SOUND_STYLE, DLG_OPT_SOUND_STATUS, DlgOptSoundStatusProc, 0, nullptr);
    FrameSetLayer(status, SOUND_STATUS_LAYER);
    // Comes last because it sends values to the children created above.
    SoundRefresh(frame);
}

void SoundNotify(u32 frame, const FrameNotify* n) {
    const i32 number = static_cast<i32>(n->arg);
    // A volume slider is recognised by its id and handled completely here; everything else falls
    // through to the switch.
    for (const DlgOptSoundVolume& v : DLG_OPT_SOUND_VOLUMES)
        if (n->childId == v.child && n->code == CTL_NOTIFY_SECOND) {
            // The reverse of SoundVolumeValue: slider position 40 sets a volume of 0.4, while the
            // preference keeps the 40.
            SndSetVolume(v.channel, static_cast<float>(number) * 0.01f);
            PrSetNumber(v.number, static_cast<u32>(number));
            return;
        }
    // The same code means "checked" from a check box and "moved" from a slider, so the quality
    // case tests only this one. The third code is a box being unchecked.
    const bool on = n->code == CTL_NOTIFY_SECOND;
    const bool toggled = on || n->code == CTL_NOTIFY_THIRD;
    switch (n->childId) {
        case DLG_OPT_SOUND_BACKGROUND:
            // Checked means silent in the background.
            if (!toggled) return;
            SndSetPlayInBackground(on ? 0 : 1);
            PrSetFlag(DLG_OPT_SOUND_FLAG_BACKGROUND, on ? 0 : 1);
            break;
        case DLG_OPT_SOUND_QUALITY:
            if (!on) return;
            SndSetQuality(number);
            PrSetNumber(DLG_OPT_SOUND_QUALITY_NUMBER, static_cast<u32>(number));
            break;
        case DLG_OPT_SOUND_HARDWARE: {
            if (!toggled) return;
            // EAX depends on hardware mixing. Switching mixing off also clears and disables the
            // EAX box; switching it on only enables the box, and only where EAX is present.
            const u32 eax = SoundChild(frame, DLG_OPT_SOUND_EAX);
            if (on) {
                FrameEnable(eax, SndHasEax() ? 1 : 0);
            } else {
                FrameEnable(eax, 0);
                CtlBtnSetChecked(eax, 0);
            }
            SndSetHardwareMixing(on ? 1 : 0);
            PrSetFlag(DLG_OPT_SOUND_FLAG_HARDWARE, on ? 1 : 0);
            break;
        }
        case DLG_OPT_SOUND_EAX:
            if (!toggled) return;
            SndSetEnvironmentEffects(on ? 1 : 0);
            PrSetFlag(DLG_OPT_SOUND_FLAG_EAX, on ? 1 : 0);
            break;
        case DLG_OPT_SOUND_DEFAULTS:
            if (n->code == CTL_NOTIFY_MAIN) SoundReset(frame);
            break;
        default:
            break;
    }
}

// Places (or only measures) the children in the area; the height used.
float SoundArrange(u32 frame, const FrameRect& area, bool apply) {
    // Both callers start the area at x 0, so its right edge is its width. Y grows upwards: rows
    // are taken from the top by lowering box.top.
    const float width = area.right, height = area.top;
    FrameRect box = area;
    const float gap = FrameGetTextHeight(frame) * 0.5f;
    constexpr u32 ROW = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_Y;
    // Each call takes the row's height off box, so the order of the calls is the order on the
    // page. With apply false the box still shrinks but no child is moved, which lets measuring and
    // placing share one path.
    auto row = [&](u32 id) { MarginsLayoutFrame(SoundChild(frame, id), ROW, &box, nullptr, apply); };
    row(0);
    box.top -= gap;
    // Ids 1 to 10 are five pairs of label and slider. The gap follows each even id, so a label
    // stays close to its own slider.
    for (u32 id = 1; id <= 10; ++id) {
        row(id);
        if (id % 2 == 0) box.top -= gap;
    }
    row(DLG_OPT_SOUND_BACKGROUND);
    box.top -= gap;
    // The copy lets texts 12 and 13 start at the same height, one on the left and one on the
    // right.
    FrameRect beside = box;
    MarginsLayoutFrame(SoundChild(frame, 12), MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_Y, &beside, nullptr, apply);
    MarginsLayoutFrame(SoundChild(frame, 13), MARGINS_TOP | MARGINS_RIGHT | MARGINS_CONSUME_Y, &box, nullptr, apply);
    // Goes on below the taller of the two texts: tops of 80 and 76 continue at 76, otherwise the
    // next row would overlap one of them.
    box.top = std::min(box.top, beside.top);
    row(14);
    row(DLG_OPT_SOUND_QUALITY);
    box.top -= gap;
    row(DLG_OPT_SOUND_HARDWARE);
    box.top -= SOUND_EAX_GAP;
    row(DLG_OPT_SOUND_EAX);
    FrameRect bottom = {0, area.bottom, width, box.top};
    // The reset button and the status icon share the bottom strip, so each consumes its own copy
    // and neither pushes the other up.
    FrameRect right = bottom;
    MarginsLayoutFrame(SoundChild(frame, DLG_OPT_SOUND_DEFAULTS), MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_CONSUME_Y,
                       &bottom, nullptr, apply);
    MarginsLayoutFrame(SoundChild(frame, DLG_OPT_SOUND_STATUS), MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_CONSUME_Y,
                       &right, nullptr, apply);
    // The rows' height plus the taller of the two bottom items. With a top of 400, rows ending at
    // 150, a bottom of 0, a button 24 high and an icon 64 high, this gives 250 + 64 = 314.
    return height - box.top + std::max(bottom.bottom, right.bottom) - area.bottom;
}

float SoundMeasure(u32 frame, float width) {
    return SoundArrange(frame, {0, 0, width, SOUND_MEASURE_HEIGHT}, false);
}

// Owned by the status frame through its user data and deleted when that frame is destroyed. The
// tip points at the coded array inside the same record, so the record must not be moved or copied
// while the tooltip exists.
struct SoundStatusRecord {
    UiTipParam tip;
    u32 tipText;
    TextWord coded[16];
};

void SoundStatusCreate(u32 frame) {
    const u32 status = g_soundStatusSource();
    // Only states 1 to 3 have a look. For others no icon and no record are made, and the frame
    // then measures as zero by zero.
    if (status == 0 || status > 3) return;
    const DlgOptSoundStatusLook& look = DLG_OPT_SOUND_STATUS_LOOKS[status];
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(UI_ART_SOUND_STATUS, name);
    const u32 cell[2] = {SOUND_ICON_SIZE, SOUND_ICON_SIZE};
    const u32 picture[2] = {SOUND_PICTURE_SIZE, SOUND_PICTURE_SIZE};
    // The picture loads with the texture: a missing file is the texture's own placeholder, so the
    // icon keeps its place and tip.
    HandleRecord* list =
        FrameImageListCreateFromFile(IMG_FMT_ARGB_8888, 1, 0, cell, picture, name, SOUND_PICTURE_CELLS);
    CtlImageListCell c = {list, look.cell};
    const u32 icon = FrameCreate(frame, SOUND_ICON_STYLE, DLG_OPT_SOUND_STATUS_ICON, CtlImageListProc,
                                 reinterpret_cast<uptr>(&c), nullptr);
    // Gives up this function's own handle, and only after the icon has been created with the list.
    HandleClose(list);
    FrameSetMouseFlags(icon, SOUND_ICON_MOUSE_FLAGS, 0);
    // The braces zero the whole record, so the text copied below always ends in a zero word.
    auto* r = new SoundStatusRecord{};
    const TextWord* coded = TextMake(look.tipText);
    u32 n = 0;
    // Copies at most 15 words and leaves the sixteenth as the terminator; a longer text is cut.
    while (coded[n] && n + 1 < sizeof r->coded / sizeof r->coded[0]) {
        r->coded[n] = coded[n];
        ++n;
    }
    r->tip.text = r->coded;
    r->tipText = look.tipText;
    FrameSetUserData(frame, reinterpret_cast<uptr>(r));
    FrameSetTooltip(icon, SOUND_TIP_STYLE, UiTipProc, reinterpret_cast<uptr>(&r->tip), 0);
}

}  // namespace

u32 DlgOptSoundProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            // Creation goes on to the default procedure, whereas notifications, layout and
            // measuring are answered here.
            SoundBuild(msg->frameId);
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            SoundNotify(msg->frameId, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            // Offered less than it needs, the page keeps its top at the top and runs off the bottom
            // (an area turned inside out would be a failed check of the placement).
            const float needed = SoundMeasure(msg->frameId, l->contentWidth);
            // Offered 300 when 340 is needed, the bottom edge becomes -40; offered 400, it stays
            // at 0 and the spare 60 lies between the rows and the bottom items.
            SoundArrange(msg->frameId, {0, std::min(0.0f, l->contentHeight - needed), l->contentWidth, l->contentHeight},
                         true);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            m->result[0] = m->width;
            m->result[1] = SoundMeasure(msg->frameId, m->width);
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 DlgOptSoundStatusProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            SoundStatusCreate(msg->frameId);
            break;
        case FRAME_MSG_DESTROY:
            // The user data is zero when no icon was made, and deleting null does nothing.
            // Clearing it afterwards keeps a later read from finding a dead record.
            delete reinterpret_cast<SoundStatusRecord*>(FrameGetUserData(msg->frameId));
            FrameSetUserData(msg->frameId, 0);
            break;
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            // The icon's existence decides the size, so without a plug-in state to show the frame
            // takes no room on the page.
            const bool shown = FrameGetChild(msg->frameId, DLG_OPT_SOUND_STATUS_ICON) != 0;
            m->result[0] = shown ? SOUND_ICON_SIZE : 0;
            m->result[1] = shown ? SOUND_ICON_SIZE : 0;
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Null puts the real source back. Only status frames created afterwards see the change.
void DlgOptSoundSetStatusSourceForTest(u32 (*source)()) {
    g_soundStatusSource = source ? source : SndGetMusicPluginState;
}

// Returns 0 when the frame made no icon, as it then has no record.
u32 DlgOptSoundStatusTipForTest(u32 statusFrame) {
    const auto* r = reinterpret_cast<const SoundStatusRecord*>(FrameGetUserData(statusFrame));
    return r ? r->tipText : 0;
}
