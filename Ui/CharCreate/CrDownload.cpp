// The download indicator: a text and a row of small icons, one per equipment slot whose item files
// are still arriving. Icons slide to their places when one leaves the row.
#include <vector>

#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Text/TextApi.h"
#include "Ui/CharCreate/CharCreate.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

// Keeps a row of icon records beside the child frames that show them: the text is child 0 and an
// equipment slot's icon is child slot + 1. CrDownloadProc takes add and remove messages, which
// change the records and lay the row out anew. LayIcons only sets where each slide starts and
// ends; the draw message moves the slides on by the elapsed time, and Place turns the records into
// frame rectangles.
constexpr u32 TEXT_DOWNLOADING = 684;
constexpr u32 TEXT_STYLE = 0x8800;
constexpr u32 NO_CELL = 0xFFFFFFFFu;
// Picture cell by equipment slot. Slots 0 and 1 have no icon, and slots 2, 7 and 8 share cell 2.
constexpr u32 CELLS[9] = {NO_CELL, NO_CELL, 2, 3, 4, 5, 6, 2, 2};
constexpr float ICON = 24, PITCH = 28, GAP = 4, FADE = 0.5f, CELL = 32, ART_W = 128, ART_H = 64;
constexpr u32 FADE_AWAY = 1;
// The icons: eight 32 x 32 cells of one picture, loaded once for the class.
constexpr UiSkinListSpec ICON_LIST = {UI_ART_CR_DOWNLOAD_ICONS, {u32(CELL), u32(CELL)}, {u32(ART_W), u32(ART_H)}, 8,
                                      {0, 7, 18}};
UiSkinList g_icons;

// One slide: the x position runs from start to target as progress goes from 0 to 1. No two records
// in a row have the same slot, since Add refuses duplicates.
struct Icon {
    float start, target, progress;
    u32 slot;
};

struct Download {
    u32 frame = 0;
    std::vector<Icon> icons;
};

Download* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Download*>(*msg->instance) : nullptr;
}

// Gives each icon its place by its order in the row and starts a new slide. With a text 100 wide
// the targets are 104, 132 and 160; when the first icon leaves, the second slides from 132 to 104.
void LayIcons(Download* d) {
    float size[2] = {0, 0};
    const float offered[2] = {0, 0};
    if (const u32 text = FrameGetChild(d->frame, 0)) FrameCalcSize(size, text, offered);
    float x = size[0] + GAP;
    for (Icon& icon : d->icons) {
        // Where the icon is now: placed frames report their place only after the layout pass.
        icon.start = icon.start + (icon.target - icon.start) * icon.progress;
        icon.target = x;
        icon.progress = 0;
        x += PITCH;
    }
}

void Place(Download* d) {
    for (const Icon& icon : d->icons)
        if (const u32 f = FrameGetChild(d->frame, icon.slot + 1)) {
            const float pos[2] = {icon.start + (icon.target - icon.start) * icon.progress, 0}, size[2] = {ICON, ICON};
            FrameSetRect(f, pos, size);
        }
}

// Ignores slots without a picture and slots already in the row, so a repeated add message changes
// nothing.
void Add(Download* d, u32 slot) {
    if (slot >= 9 || CELLS[slot] == NO_CELL) return;
    for (const Icon& icon : d->icons)
        if (icon.slot == slot) return;
    // The text fades in with the first icon only, so this test must come before the push.
    if (d->icons.empty())
        if (const u32 text = FrameGetChild(d->frame, 0)) FrameFade(text, 0, 0, 1, FADE);
    d->icons.push_back({0, 0, 0, slot});
    // Remove only starts a fade, so an icon that returns may find its earlier frame still under
    // this child id. The id is freed before it is used again.
    if (const u32 old = FrameGetChild(d->frame, slot + 1)) FrameDestroy(old);
    const CtlImageListCell cell = {g_icons.list, static_cast<i32>(CELLS[slot])};
    const u32 f = FrameCreate(d->frame, 0, slot + 1, CtlImageListProc, reinterpret_cast<uptr>(&cell), nullptr);
    if (f) FrameFade(f, 0, 0, 1, FADE);
    LayIcons(d);
    Icon& added = d->icons.back();
    // LayIcons has just given the new record a slide from 0; starting at the target makes the icon
    // appear in its place while the others keep their slides.
    added.start = added.target;
    Place(d);
}

void Remove(Download* d, u32 slot) {
    for (size_t i = 0; i < d->icons.size(); ++i) {
        if (d->icons[i].slot != slot) continue;
        if (const u32 f = FrameGetChild(d->frame, slot + 1)) FrameFade(f, FADE_AWAY, 1, 0, FADE);
        // The frame is not touched again after its fade starts: with the record gone, Place no
        // longer moves it. The erase shifts the vector, which is harmless because the loop returns
        // below.
        d->icons.erase(d->icons.begin() + static_cast<std::ptrdiff_t>(i));
        LayIcons(d);
        if (d->icons.empty())
            if (const u32 text = FrameGetChild(d->frame, 0)) FrameFade(text, 0, 1, 0, FADE);
        return;
    }
}

}  // namespace

u32 CrDownloadProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 f = msg->frameId;
    Download* d = Of(msg);
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED:
            // The icon list belongs to the class, so every indicator uses the one made here until
            // the class is unregistered.
            UiSkinListCreate(&g_icons, ICON_LIST, "CrDownload", __LINE__);
            break;
        case FRAME_MSG_PROC_UNREGISTERED:
            UiSkinListClose(&g_icons);
            break;
        case FRAME_MSG_CREATE: {
            d = new Download;
            d->frame = f;
            *msg->instance = reinterpret_cast<uptr>(d);
            // Created invisible; it shows once Add puts the first icon in an empty row.
            if (const u32 text = FrameCreate(f, TEXT_STYLE, 0, CtlTextProc,
                                             reinterpret_cast<uptr>(TextMake(TEXT_DOWNLOADING)), nullptr))
                FrameSetOpacity(text, 0);
            FrameSubscribe(f, FRAME_MSG_DRAW_BEGIN);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete d;
            *msg->instance = 0;
            break;
        case FRAME_MSG_LAYOUT:
            if (const u32 text = FrameGetChild(f, 0)) {
                float size[2] = {0, 0};
                const float offered[2] = {0, 0}, origin[2] = {0, 0};
                FrameCalcSize(size, text, offered);
                FrameSetRect(text, origin, size);
            }
            // Positions depend only on the records, so a layout pass in mid-slide puts the icons
            // back where they were.
            if (d) Place(d);
            break;
        case FRAME_MSG_DRAW_BEGIN:
            if (d && value) {
                const float dt = *reinterpret_cast<const float*>(value);
                for (Icon& icon : d->icons) {
                    // A negative time step counts as zero and progress stops at 1, so an icon
                    // neither runs backwards nor passes its target.
                    icon.progress += dt > 0 ? dt : 0;
                    if (icon.progress > 1) icon.progress = 1;
                }
                Place(d);
            }
            break;
        case CR_DOWNLOAD_ADD:
            if (d) Add(d, static_cast<u32>(value));
            return 0;
        case CR_DOWNLOAD_REMOVE:
            if (d) Remove(d, static_cast<u32>(value));
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
