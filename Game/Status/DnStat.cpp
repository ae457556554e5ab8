/*
 * Draws a small connection indicator: a quality cell from an image list, a child icon that shows
 * while background data arrives, and a tooltip built from the status host's figures. A one-second
 * timer fetches the timing samples and rebuilds the tooltip, which also picks the cell; the
 * per-frame time step watches the received byte count and drives the icon. The image list, the
 * on/off switch and the tracking flag are shared between indicators, so tracking begun by one may
 * be ended by another. Registration has to make the image list before a cell can be drawn.
 */
#include "Game/Status/DnStat.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include <algorithm>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Game/Status/GmStatusHost.h"
#include "Os/OsSock.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiFileIds.h"

namespace {

constexpr u32 TEXT_FRAME_RATE = 47357;
constexpr u32 TEXT_TIMING = 47339;
constexpr u32 TEXT_ADDRESS = 47338;
constexpr u32 TEXT_KILOBYTES = 47336;
constexpr u32 TEXT_MEGABYTES = 47337;
constexpr u32 TEXT_LINE_BREAK = 2;
constexpr u32 TEXT_CODED = 8;
constexpr u32 ADDRESS_CHARS = 32;
constexpr float SIZE = 16;
constexpr i32 TIMER = 0;
constexpr float TIMER_SECONDS = 1.0f;
constexpr u32 CHILD_DOWNLOAD = 0;

// Belongs to the class registration, not to an instance. Null is allowed and leaves the cell
// undrawn.
HandleRecord* s_icons = nullptr;
u32 s_enabled = 1;
// Set next to trackBegin and cleared next to trackEnd, so several indicators stepping in one frame
// do not repeat either call.
u32 s_tracking = 0;
struct DnStat;
std::vector<DnStat*> s_live;  // for the tests' questions

const GmStatusHost& H() { return GmStatusGetHost(); }

struct DnStat : CtlInstanceBase {
    u32 meanSample = 0;
    u32 bytes = 0;
    u32 newestSample = 0;
    u32 iconShown = 0;
    u32 cell = DN_STAT_CELL_NONE;
    // Seconds since the byte count last changed or tracking began; the linger time is measured
    // against it.
    float sinceChange = 0;
    std::u16string tooltip;  // what the tooltip record points at
    u32 builds = 0;

    static void OnRegistered() {
        const UiSkinListArt& art = UI_ART_DN_STAT_ICONS;
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(art.file, name);
        // A list left from an earlier registration is released first, so registering again does
        // not leak it.
        HandleCloseSafe(s_icons);
        s_icons = FrameImageListCreateFromFile(17, 7, 0, art.cell, art.texture, name, 3);
    }
    static void OnUnregistered() {
        HandleCloseSafe(s_icons);
        s_icons = nullptr;
    }

    void OnCreate(uptr) {
        s_live.push_back(this);
        FrameSetMouseFlags(frameId, FRAME_MOUSE_HOVER, 40);
        iconShown = 0;
        // Infinity is past the linger time and stays infinite when frame times are added, so a new
        // indicator does not show the icon for a change it has not seen.
        sinceChange = std::numeric_limits<float>::infinity();
        // The baseline for the change test: bytes received before this indicator existed are not a
        // change.
        bytes = H().bytesReceived();
        FrameSubscribe(frameId, FRAME_MSG_TIME_STEP);
        const u32 icon = FrameCreate(frameId, 0, CHILD_DOWNLOAD, CtlImgProc, 0, nullptr);
        SetDownloadImage(icon);
        FrameShow(icon, 0);
        FrameSetTimer(frameId, TIMER, TIMER_SECONDS);
        UpdateTooltip();
    }

    void OnDestroy() {
        FrameClearTooltip(frameId);
        FrameUnsubscribe(frameId, FRAME_MSG_TIME_STEP);
        // Relies on OnCreate having added this object: erasing end() would be undefined.
        s_live.erase(std::find(s_live.begin(), s_live.end(), this));
    }

    static void SetDownloadImage(u32 icon) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(UI_ART_DN_STAT_DOWNLOAD, name);
        HandleRecord* texture = GrTextureCreateFromFile(name, GR_TEX_NO_MIPS_BACKEND);
        if (!texture) return;
        const u32 op = 7, stage = 384;
        HandleRecord* material = GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 0);
        // The local texture handle is closed before the material is tested, so a failed material
        // does not leak it.
        HandleClose(texture);
        if (!material) return;
        const CtlImgImage image = {material, {1, 1}, {0, 0}, {SIZE, SIZE}};
        FrameSendMsg(icon, CTL_IMG_SET_IMAGE, reinterpret_cast<uptr>(&image), 0);
        HandleClose(material);
    }

    // Joins the parts that have data, with two line breaks before each one after the frame rate.
    // The quality cell is chosen here too, so new samples reach the picture through this call.
    void UpdateTooltip() {
        const GmStatusHost& h = H();
        ++builds;
        const TextWord* text = TextMakeArgs(TEXT_FRAME_RATE, TEXT_ARG_NUM1, h.perfCounter(4, 3), TEXT_ARG_END);
        u32 newCell = DN_STAT_CELL_NONE;
        if (newestSample || meanSample) {
            text = TextConcat(TextConcat(text, TEXT_LINE_BREAK), TEXT_LINE_BREAK);
            text = TextConcatArgs(text, TEXT_TIMING, TEXT_ARG_NUM1, newestSample, TEXT_ARG_NUM2, meanSample, TEXT_ARG_END);
            newCell = DnStatQualityCell(newestSample, meanSample);
        }
        // The content is cleared just on a change of cell, so the rebuild each second does not by
        // itself cause a repaint.
        if (newCell != cell) {
            cell = newCell;
            FrameClearContent(frameId);
        }
        // Zeroed first: if the host writes nothing, the first byte stays 0 and the address part is
        // left out.
        u8 raw[EXE_ADDR_BYTES] = {};
        h.serverAddress(raw);
        if (raw[0]) {
            ExeAddr addr;
            ExeAddrRead(&addr, raw);
            // Only an IPv4 record has a dotted form.
            if (addr.family == 2) {
                char16_t address[ADDRESS_CHARS];
                ExeAddrFormat(&addr, address, ADDRESS_CHARS, 0);
                text = TextConcat(TextConcat(text, TEXT_LINE_BREAK), TEXT_LINE_BREAK);
                text = TextConcatArgs(text, TEXT_ADDRESS, TEXT_ARG_STR1, address, TEXT_ARG_END);
            }
        }
        if (bytes) {
            // From 1000 kilobytes on, the amount is given as megabytes and one tenth, cut off and
            // not rounded. 1,600,000 bytes are 1562 kilobytes, which gives 1 and (1562 / 100) % 10
            // = 5.
            const u64 kilobytes = u64{bytes} >> 10;
            const TextWord* amount =
                kilobytes < 1000
                    ? TextMakeArgs(TEXT_KILOBYTES, TEXT_ARG_NUM1, static_cast<u32>(kilobytes), TEXT_ARG_END)
                    : TextMakeArgs(TEXT_MEGABYTES, TEXT_ARG_NUM1, static_cast<u32>(kilobytes / 1000), TEXT_ARG_NUM2,
                                   static_cast<u32>((kilobytes / 100) % 10), TEXT_ARG_END);
            text = TextConcat(TextConcat(text, TEXT_LINE_BREAK), TEXT_LINE_BREAK);
            text = TextConcatArgs(text, TEXT_CODED, TEXT_ARG_CODED1, amount, TEXT_ARG_END);
        }
        if (!text || !*text) {
            tooltip.clear();
            FrameClearTooltip(frameId);
            return;
        }
        // The frame copies only the record: the text it points at must outlive the scratch pool, so
        // the object keeps it until the next rebuild sets a new one.
        tooltip.assign(text);
        const UiTipParam tip{tooltip.c_str()};
        FrameSetTooltip(frameId, 0, UiTipProc, reinterpret_cast<uptr>(&tip), sizeof tip);
        const float offset[2] = {0, 0};
        FrameSetTooltipAnchor(frameId, 3, 12, offset);
    }

    void Timer() {
        // Set again on each run to keep the one-second rhythm going.
        FrameSetTimer(frameId, TIMER, TIMER_SECONDS);
        H().timingSamples(&newestSample, &meanSample);
        UpdateTooltip();
    }

    // Decides whether the icon shows, then acts on the differences: tracking starts when the host
    // has something pending and ends when an icon is hidden. With the switch off, shown stays 0,
    // which hides an icon still on screen.
    void TimeStep(float elapsed) {
        const GmStatusHost& h = H();
        sinceChange += elapsed;
        u32 shown = 0;
        bool changed = false;
        u32 now = bytes;
        if (s_enabled) {
            const bool pending = h.pending();
            bool look = true;
            if (!s_tracking) {
                if (!pending) {
                    // Nothing tracked and nothing pending: the byte count is not read, so neither
                    // a change nor the linger time can bring the icon up.
                    look = false;
                } else {
                    s_tracking = 1;
                    sinceChange = 0;
                    h.trackBegin(false, false);
                }
            }
            if (look) {
                now = h.bytesReceived();
                changed = now != bytes;
                // After the last change the icon lingers: at exactly 3.0 s it still shows, at 3.1
                // s it goes unless data is pending.
                shown = changed || !(sinceChange > DN_STAT_LINGER_SECONDS) || pending;
            }
        }
        if (shown != iconShown) {
            iconShown = shown;
            if (const u32 icon = FrameGetChild(frameId, CHILD_DOWNLOAD)) FrameShow(icon, shown);
            if (!shown && s_tracking) {
                s_tracking = 0;
                h.trackEnd();
            }
        }
        if (changed) {
            bytes = now;
            sinceChange = 0;
            UpdateTooltip();
        }
    }

    void OnMessage(const FrameMsg* msg, uptr value, uptr) {
        switch (msg->code) {
            case FRAME_MSG_REPAINTED:
                // The cell doubles as the index into the image list, so the value for no cell must
                // not get through.
                if (cell < DN_STAT_CELL_NONE && s_icons && value) {
                    const auto* r = reinterpret_cast<const FrameRepaintedMsg*>(value);
                    const FrameRect rect = {0, 0, r->contentWidth, r->contentHeight};
                    FrameAddImageListItem(frameId, &rect, s_icons, cell, 0, nullptr);
                }
                break;
            case FRAME_MSG_LAYOUT:
                if (const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value)) {
                    FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
                    if (const u32 icon = FrameGetChild(frameId, CHILD_DOWNLOAD)) MarginsPlaceFrame(icon, 2, &box, nullptr);
                }
                break;
            case FRAME_MSG_TIMER:
                Timer();
                break;
            case FRAME_MSG_TIME_STEP:
                TimeStep(value ? *reinterpret_cast<const float*>(value) : 0.0f);
                break;
            default:
                break;
        }
    }

    void OnMeasure(FrameMeasure* m) {
        if (m && m->result) {
            m->result[0] = SIZE;
            m->result[1] = SIZE;
        }
    }
};

DnStat* Find(u32 frame) {
    for (DnStat* d : s_live)
        if (d->frameId == frame) return d;
    return nullptr;
}

}  // namespace

u32 DnStatQualityCell(u32 newest, u32 mean) {
    if (!newest && !mean) return DN_STAT_CELL_NONE;
    // The mean counts just for the test above: 300 with a mean of 900 gives cell 1, and 0 with a
    // mean of 900 gives cell 0.
    if (newest < 250) return 0;
    if (newest < 750) return 1;
    return 2;
}

u32 DnStatProc(const FrameMsg* msg, uptr value, uptr out) {
    return CtlInstanceProc<DnStat>(msg, value, out);
}

// Tracking ends at once, while the icons are hidden by each indicator's next time step. That step
// finds the flag already cleared and does not call trackEnd again.
void DnStatSetEnabled(bool on) {
    s_enabled = on ? 1 : 0;
    if (!on && s_tracking) {
        s_tracking = 0;
        H().trackEnd();
    }
}

bool DnStatIsEnabledForTest() { return s_enabled != 0; }
u32 DnStatCellForTest(u32 frame) {
    const DnStat* d = Find(frame);
    return d ? d->cell : DN_STAT_CELL_NONE;
}
bool DnStatIconShownForTest(u32 frame) {
    const DnStat* d = Find(frame);
    return d && d->iconShown;
}
const char16_t* DnStatTooltipForTest(u32 frame) {
    const DnStat* d = Find(frame);
    return d ? d->tooltip.c_str() : u"";
}
u32 DnStatTooltipBuildsForTest(u32 frame) {
    const DnStat* d = Find(frame);
    return d ? d->builds : 0;
}
bool DnStatIsTrackingForTest() { return s_tracking != 0; }
void DnStatResetForTest() {
    s_enabled = 1;
    s_tracking = 0;
}
