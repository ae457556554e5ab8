// The skill image's overlays: one picture each, the animated sheets, the adrenaline fill, the
// duration bar, the key glyph, the loading placeholder, the recharge clock and the requirement
// markers.
#include "Game/Skill/GmCtlSkImageEffect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Game/Skill/GmCtlSkImage.h"
#include "Game/Skill/GmFrameObject.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiFileIds.h"

// The kit serves what the screens' header names.
static_assert(GM_SKART_CAPTURE == UI_ART_SKILL_CAPTURE && GM_SKART_UNAVAILABLE == UI_ART_SKILL_UNAVAILABLE);
static_assert(GM_SKIMAGE_DEFAULT_ICON == UI_ART_SKILL_DEFAULT_ICON &&
              GM_SKIMAGE_BORDER_ATLAS == UI_ART_SKILL_BORDERS);

namespace {

// Bit n of a repaint mask stands for content layer n: bit 0 guards what is added to layer 0, and
// bit 5 guards the markers added to layer 5. The same bits are passed to FrameClearContentLayers
// when a layer has to be drawn again.
constexpr u32 CONTENT_BIT0 = 0x1, CONTENT_BIT5 = 0x20;
// A sixteenth of a second per cell, so the 16 cells of a sheet take at least one second to go
// round.
constexpr float SHEET_STEP = 0.0625f;
constexpr u32 SHEET_CELLS = 16;
// The recharge overlay sends this code to its parent when its clock ends, so the parent has to
// test for the same number.
constexpr u32 NOTIFY_RAN_OUT = 6;
constexpr float INF = std::numeric_limits<float>::infinity();
// One past the last usable key index. It passes the range check of message 64 but has no cell, so
// nothing is drawn for it.
constexpr u32 KEY_NONE = 117;
// Tests read a member's object through a code no owner sends.
constexpr u32 OBJECT_FOR_TEST = 0xFFF0;

// An image list of the archive: file id; image size; cell size; cell count; format, blend, flags.
struct Art {
    u32 file;
    // One number serves for both width and height, so an image described here has to be square.
    u32 image;
    u32 cellW, cellH;
    // The cells have to fit the image: a 256 image with 64 by 64 cells holds 4 by 4, which gives
    // the 16 cells of the animated sheets.
    u32 cells;
    u32 format, blend, flags;
};

HandleRecord* MakeList(const Art& a) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(a.file, name);
    const u32 cell[2] = {a.cellW, a.cellH}, image[2] = {a.image, a.image};
    return FrameImageListCreateFromFile(a.format, a.blend, a.flags, cell, image, name, a.cells);
}

// A class-wide image list made on the procedure's first install and closed when no frame lives.
struct ClassList {
    // Null means not loaded. Both asserts rest on this, so a second Make without a Free between
    // them is caught, as is a Free without a Make.
    HandleRecord* list = nullptr;
    void Make(const Art& a) {
        ASSERT_MSG(!list, "GmCtlSkImage overlay: class art made twice");
        list = MakeList(a);
    }
    void Free() {
        ASSERT_MSG(list, "GmCtlSkImage overlay: class art freed when absent");
        HandleClose(list);
        // Back to null so that a later registration of the procedure can make the list again.
        list = nullptr;
    }
};

const FrameRepaintedMsg* PaintOf(uptr value) {
    return reinterpret_cast<const FrameRepaintedMsg*>(value);
}

// A time step without a value counts as zero seconds, which leaves the timers where they are.
float StepOf(uptr value) {
    return value ? *reinterpret_cast<const float*>(value) : 0.0f;
}

// Allocates the frame's object and records the frame id in it, because the helpers below receive
// just the object and need the id to clear, subscribe or draw. The other fields are set by the
// create handlers.
template <class T>
T* NewObject(const FrameMsg* msg) {
    T* o = GmFrameObjectNew<T>(msg);
    o->frame = msg->frameId;
    return o;
}

struct Plain {
    u32 frame;
};

// The plain members: one cell of the class list over the content.
template <const Art& A, u32 CELL>
u32 PlainProc(const FrameMsg* msg, uptr value, uptr) {
    // A static inside a template exists once per instantiation, so each picture and cell pair has
    // its own list, made and freed by its own procedure's registration messages.
    static ClassList s_list;
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED:
            s_list.Make(A);
            return 0;
        case FRAME_MSG_PROC_UNREGISTERED:
            s_list.Free();
            return 0;
        case FRAME_MSG_CREATE:
            NewObject<Plain>(msg);
            return 0;
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Plain>(msg);
            return 0;
        case FRAME_MSG_REPAINTED: {
            const FrameRepaintedMsg* p = PaintOf(value);
            // Content is added just for layers whose bit is set in the mask. Drawing without this
            // test could add a second copy to a layer that still holds its picture.
            if (p->mask & CONTENT_BIT0)
                FrameAddImageListItem(msg->frameId, &p->content, s_list.list, CELL, 0, nullptr);
            return 0;
        }
        default:
            return 0;
    }
}

// A 64 image split into 32 by 32 cells gives four pictures. The disabled overlay draws cell 3 and
// the active overlay cell 1 of the same file, each through a list of its own.
constexpr Art DISABLED_ART = {GM_SKART_DISABLED, 64, 32, 32, 4, 0, 7, 410};
constexpr Art ACTIVE_ART = {GM_SKART_DISABLED, 64, 32, 32, 4, 0, 7, 410};
constexpr Art MARK_ART = {GM_SKART_MARK, 64, 56, 56, 1, 2, 7, 384};
constexpr Art HOVER_ART = {GM_SKART_HOVER, 64, 64, 64, 1, 21, 14, 1048960};
constexpr Art USABLE_ART = {GM_SKART_USABLE, 64, 64, 64, 1, 21, 14, 1048960};
constexpr Art DROP_ART = {GM_SKART_DROP_TARGET, 64, 56, 56, 1, 2, 7, 410};
constexpr Art PENDING_ART = {GM_SKART_PENDING, 256, 64, 64, 16, 21, 14, 1048960};
constexpr Art ADRENALINE_ART = {GM_SKART_ADRENALINE, 256, 64, 64, 16, 15, 13, 394};
// The 22 cells match the results of GmCtlSkKeyCell, which run from 0 to 21. Adding a key there
// needs a cell here.
constexpr Art KEY_ART = {GM_SKART_KEYS, 128, 24, 24, 22, 17, 7, 10};
constexpr Art LOADING_ART = {GM_SKART_LOADING, 64, 56, 56, 1, 19, 7, 410};
constexpr Art BADGE_ART = {GM_SKART_BADGES, 128, 32, 32, 6, 0, 7, 410};
constexpr Art TARGET_ART = {GM_SKART_TARGETS, 128, 32, 32, 6, 0, 7, 410};
constexpr Art UNMET_ART = {GM_SKART_UNMET, 64, 56, 56, 1, 0, 7, 410};

// ---- The animated sheet ----

struct Sheet {
    u32 frameIndex;
    float frameTime;
};

// Starts at a random cell and a random point within that cell's time, so overlays created together
// do not animate in step. The subscription is what brings the time step messages; without it the
// sheet would stand still.
void SheetStart(Sheet* s, u32 frame) {
    // Masking with 15 gives 0 to 15, which covers the sheet exactly and would have to change along
    // with SHEET_CELLS.
    s->frameIndex = RandomNext() & 15;
    s->frameTime = RandomFloatRange(0.0f, SHEET_STEP);
    FrameSubscribe(frame, FRAME_MSG_TIME_STEP);
}

// Moves on by at most one cell per call and drops the time left over, so a slow frame delays the
// animation instead of skipping cells. A step of 0.5 seconds still advances one cell, and cell 15
// is followed by cell 0.
void SheetStep(Sheet* s, u32 frame, float step) {
    s->frameTime += step;
    if (s->frameTime >= SHEET_STEP) {
        s->frameIndex = (s->frameIndex + 1) % SHEET_CELLS;
        s->frameTime = 0;
        // The picture is added during a repaint, so the layer must be cleared for the new cell to
        // appear.
        FrameClearContentLayers(frame, CONTENT_BIT0);
    }
}

struct Pending {
    u32 frame;
    Sheet sheet;
};

struct Adrenaline {
    u32 frame;
    Sheet sheet;
    // The filled share of the height, 0 to 1; message 64 clamps it.
    float fraction;
    // Seconds until the fill disappears. Infinity means no timer is running, because subtracting a
    // step leaves it infinite; zero also stops the blinking.
    float blinkRemaining;
    // The value of blinkRemaining at which the fill next switches between shown and hidden. It
    // counts down towards zero together with blinkRemaining.
    float nextToggle;
    u32 hidden;
};

struct Duration {
    u32 frame;
    u32 bar;
};

struct Key {
    u32 frame;
    u32 key;
};

struct Loading {
    u32 frame;
    // The file whose arrival ends the placeholder, not the placeholder's own picture.
    u32 file;
};

struct Recharge {
    u32 frame;
    // The clock and the model belong to this object and are released by the destroy handler before
    // the object is freed.
    GmClock clock;
    HGrModel model;
};

struct Requirement {
    u32 frame;
    GmCtlSkRequirement r;
};

ClassList s_pendingList, s_adrenalineList, s_keyList, s_loadingList;
ClassList s_badgeList, s_targetList, s_weaponList, s_unmetList;
// Kept as a plain handle because this list is built cell by cell from a texture, not through
// MakeList.
HandleRecord* s_unavailableList = nullptr;

constexpr Art WEAPON_ART = {GM_SKART_WEAPONS, 128, 21, 64, 9, 19, 7, 410};

// Starts or restarts the blinking. The fill stays steady until four seconds are left: with 10
// seconds nextToggle is 4, while with 2 seconds it is 2 and the very next step toggles. Zero or a
// negative time ends the blinking with the fill shown. No layer is cleared here, since the next
// change of sheet cell redraws it.
void AdrenalineTimer(Adrenaline* a, float seconds) {
    a->blinkRemaining = std::max(seconds, 0.0f);
    a->nextToggle = std::min(a->blinkRemaining, 4.0f);
    a->hidden = 0;
}

// Blinks faster as the end nears. The gap to the next toggle is an eighth of the time left, held
// between a sixteenth and a third of a second: 4 seconds left gives 0.5, cut to 0.333, so the next
// toggle is at about 3.667; 2 seconds left gives 0.25; 0.4 seconds left gives 0.05, raised to
// 0.0625.
void AdrenalineStep(Adrenaline* a, float step) {
    if (!(a->blinkRemaining > 0)) return;
    a->blinkRemaining -= step;
    // Tested before the toggle so that the fill ends hidden whichever phase it was in. From then
    // on the guard at the top returns early, and the fill stays hidden until a new timer is set.
    if (a->blinkRemaining <= 0) {
        a->hidden = 1;
        FrameClearContentLayers(a->frame, CONTENT_BIT0);
    } else if (a->blinkRemaining <= a->nextToggle) {
        a->hidden = a->hidden ? 0 : 1;
        const float d = std::clamp(a->blinkRemaining * 0.125f, 0.0625f, 0.33333334f);
        a->nextToggle = std::max(0.0f, a->blinkRemaining - d);
        FrameClearContentLayers(a->frame, CONTENT_BIT0);
    }
}

// Splits the content at height h and draws two quads from the current cell. With a content 56 high
// starting at 0 and a fraction of 0.25, h is 14: the lower quad covers 0 to 14 and the upper one
// 14 to 56. While hidden, h is 0, so the upper quad takes the whole height.
void AdrenalinePaint(const Adrenaline* a, const FrameRepaintedMsg* p) {
    if (!(p->mask & CONTENT_BIT0)) return;
    float size[2], origin[2];
    HandleRecord* material =
        FrameImageListGetMaterial(s_adrenalineList.list, a->sheet.frameIndex, size, origin);
    const FrameRect& c = p->content;
    const float h = a->hidden ? 0.0f : (c.top - c.bottom) * a->fraction;
    // The part above the fill shows the cell's first texel row, stretched.
    const FrameRect top = {c.left, h, c.right, c.top};
    const float topSize[2] = {size[0], 0.0f};
    FrameAddQuad(a->frame, &top, material, topSize, origin, 0, nullptr);
    const FrameRect fill = {c.left, c.bottom, c.right, h};
    // The texture height shrinks with the quad, so the cell keeps its scale and is cut off at the
    // fill level instead of being squeezed. At 0.25 the quad shows a quarter of the cell, starting
    // from the row the upper quad stretches.
    const float fillSize[2] = {size[0], size[1] * a->fraction};
    FrameAddQuad(a->frame, &fill, material, fillSize, origin, 0, nullptr);
    // The list returned a handle for this paint; keeping it open would leak one per repaint.
    HandleClose(material);
}

// Message values are read directly through this struct, so senders must lay out their pair the
// same way, with remaining first.
struct Times {
    float remaining;
    float total;
};

// Turns a time pair into a bar position and a speed. With a maximum of 10000, 3 seconds of 12 give
// floor(10000 * 3 / 12) = 2500 and a rate of about -833.3, which empties the bar in the remaining
// 3 seconds. An infinite remaining time gives a full bar that does not move, and a zero total
// gives an empty one.
void DurationPair(const Duration* d, const Times& t) {
    u32 current = 0, maximum = 0;
    FrameSendMsg(d->bar, CTL_PROGRESS_GET_VALUE, 0, reinterpret_cast<uptr>(&current));
    FrameSendMsg(d->bar, CTL_PROGRESS_GET_MAX, 0, reinterpret_cast<uptr>(&maximum));
    u32 target = 0;
    float rate = 0;
    if (t.remaining == INF) {
        target = maximum;
    } else if (t.total != 0) {
        // Owners sanitise the pair; a value off the bar still lands on it rather than in a bad conversion.
        const float v = std::floor(static_cast<float>(maximum) * t.remaining / t.total);
        // The comparisons are ordered so that NaN and negative values give 0 and anything at or
        // above the maximum gives the maximum. The conversion to u32 is reached just for values in
        // range.
        target = v > 0 ? (v < static_cast<float>(maximum) ? static_cast<u32>(v) : maximum) : 0;
        rate = -(static_cast<float>(maximum) / t.total);
    }
    // Flashes when the bar is about to rise, as on a renewed duration. The current value has to be
    // read before SET_VALUE replaces it.
    if (target > current) FrameSendMsg(d->bar, CTL_PROGRESS_FLASH, 0, 0);
    FrameSendMsg(d->bar, CTL_PROGRESS_SET_VALUE, target, 0);
    FrameSendMsg(d->bar, CTL_PROGRESS_SET_RATE, reinterpret_cast<uptr>(&rate), 0);
}

// Centres the bar at 85 percent of the width and lets the bar choose its own height. For a content
// 64 wide the bar is 54.4 wide and starts at 4.8.
void DurationLayout(const Duration* d, const FrameLayoutMsg* l) {
    const float offered[2] = {l->contentWidth, l->contentHeight};
    float size[2] = {0, 0};
    FrameCalcSize(size, d->bar, offered);
    const float width = l->contentWidth * 0.85f;
    const float p = FrameGetPixelSize();
    const float pos[2] = {l->contentWidth * 0.5f - width * 0.5f,
                          std::floor(l->contentHeight * 0.04f / p) * p};
    const float rect[2] = {width, size[1]};
    FrameSetRect(d->bar, pos, rect);
}

// Badge, weapon and target cells by index.
constexpr u32 BADGE_CELLS[6] = {3, 0, 1, 2, 4, 5};
constexpr u32 WEAPON_CELLS[9] = {3, 0, 4, 2, 5, 7, 8, 6, 1};
constexpr u32 TARGET_CELLS[5] = {3, 0, 1, 2, 4};

// Draws the unmet picture on layer 0 and the corner markers on layer 5, each under its own mask
// bit. The badge takes the top right corner; a weapon or a target takes the top left.
void RequirementPaint(const Requirement* q, const FrameRepaintedMsg* p) {
    const FrameRect& c = p->content;
    if ((p->mask & CONTENT_BIT0) && q->r.unmet)
        FrameAddImageListItem(q->frame, &c, s_unmetList.list, 0, 0, nullptr);
    if (!(p->mask & CONTENT_BIT5)) return;
    const float w = c.right - c.left, h = c.top - c.bottom;
    ASSERT_MSG(q->r.badge <= 6, "GmCtlSkRequirement: badge out of range");
    if (q->r.badge != 6) {
        // Sized in sevenths so that a content of 56 shows the cell at its own size: 4 * 56 / 7 =
        // 32.
        const FrameRect r = {c.right - 4 * w / 7, c.top - 4 * h / 7, c.right, c.top};
        FrameAddImageListItem(q->frame, &r, s_badgeList.list, BADGE_CELLS[q->r.badge], 5, nullptr);
    }
    if (q->r.weapon != 9) {
        // For a content of 56 this is 21 wide and 64 high, the size of a weapon cell. It is taller
        // than the content and reaches a seventh of the height below it.
        const FrameRect r = {0, c.top - 8 * h / 7, 0.375f * w, c.top};
        FrameAddImageListItem(q->frame, &r, s_weaponList.list, WEAPON_CELLS[q->r.weapon], 5, nullptr);
        // A weapon and a target would overlap in the same corner, so the weapon wins and the
        // target is skipped.
        return;
    }
    // The table has five entries and 6 means none, so 5 is rejected here before it could index
    // past the end.
    ASSERT_MSG(q->r.target <= 4 || q->r.target == 6, "GmCtlSkRequirement: target index out of range");
    if (q->r.target != 6) {
        const FrameRect r = {0, c.top - 4 * h / 7, 4 * w / 7, c.top};
        FrameAddImageListItem(q->frame, &r, s_targetList.list, TARGET_CELLS[q->r.target], 5, nullptr);
    }
}

}  // namespace

// Maps a key index to a cell of the key sheet. Two ranges share cells 0 to 8, so 50 and 97 both
// give 1; 48 and 95 share cell 9, and 32 to 43 give 10 to 21. Any other index, including the none
// value 117, gives 0xFFFFFFFF and draws nothing.
u32 GmCtlSkKeyCell(u32 key) {
    if (key >= 49 && key <= 57) return key - 49;
    if (key >= 96 && key <= 104) return key - 96;
    if (key == 48 || key == 95) return 9;
    if (key >= 32 && key <= 43) return key - 32 + 10;
    return 0xFFFFFFFFu;
}

u32 GmCtlSkDisabledProc(const FrameMsg* msg, uptr value, uptr out) {
    return PlainProc<DISABLED_ART, 3>(msg, value, out);
}
u32 GmCtlSkActiveProc(const FrameMsg* msg, uptr value, uptr out) {
    return PlainProc<ACTIVE_ART, 1>(msg, value, out);
}
u32 GmCtlSkMarkProc(const FrameMsg* msg, uptr value, uptr out) {
    return PlainProc<MARK_ART, 0>(msg, value, out);
}
u32 GmCtlSkHoverProc(const FrameMsg* msg, uptr value, uptr out) {
    return PlainProc<HOVER_ART, 0>(msg, value, out);
}
u32 GmCtlSkUsableProc(const FrameMsg* msg, uptr value, uptr out) {
    return PlainProc<USABLE_ART, 0>(msg, value, out);
}
u32 GmCtlSkDropTargetProc(const FrameMsg* msg, uptr value, uptr out) {
    return PlainProc<DROP_ART, 0>(msg, value, out);
}

u32 GmCtlSkUnavailableProc(const FrameMsg* msg, uptr value, uptr) {
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED: {
            ASSERT_MSG(!s_unavailableList, "GmCtlSkUnavailable: class art made twice");
            s_unavailableList = FrameImageListCreate(56, 56, 15, 7, 410);
            // The paint handler draws cell 0, so this has to stay the first cell allocated in the
            // list.
            const u32 cell = FrameImageListAllocCell(s_unavailableList);
            char16_t name[FILE_ID_NAME_CHARS];
            FileIdToName(GM_SKART_UNAVAILABLE, name);
            HGrTexture texture = GrTextureCreateFromFile(name, 0);
            const u32 origin[2] = {0, 0};
            FrameImageListSetCell(s_unavailableList, cell, texture, origin, 0, 0);
            // Closes the local handle once the cell has been set; the list is what later paints
            // use.
            HandleClose(texture);
            return 0;
        }
        case FRAME_MSG_PROC_UNREGISTERED:
            ASSERT_MSG(s_unavailableList, "GmCtlSkUnavailable: class art freed when absent");
            HandleClose(s_unavailableList);
            s_unavailableList = nullptr;
            return 0;
        case FRAME_MSG_CREATE:
            NewObject<Plain>(msg);
            return 0;
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Plain>(msg);
            return 0;
        case FRAME_MSG_REPAINTED: {
            const FrameRepaintedMsg* p = PaintOf(value);
            if (!(p->mask & CONTENT_BIT0)) return 0;
            HandleRecord* model = nullptr;
            // Asks for the added model so that its colour can be changed afterwards. The handle
            // received this way must be closed here.
            FrameAddImageListItem(msg->frameId, &p->content, s_unavailableList, 0, 0, &model);
            if (model) {
                const u32 colour = 0x80FFFFFFu;
                GrModelSetColor(model, &colour);
                HandleClose(model);
            }
            return 0;
        }
        default:
            return 0;
    }
}

u32 GmCtlSkPendingProc(const FrameMsg* msg, uptr value, uptr out) {
    // Class messages, creation and destruction are dealt with before the object is looked up,
    // because the object does not exist yet or is about to be freed. The rest needs it and returns
    // 0 when there is none.
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED:
            s_pendingList.Make(PENDING_ART);
            return 0;
        case FRAME_MSG_PROC_UNREGISTERED:
            s_pendingList.Free();
            return 0;
        case FRAME_MSG_CREATE:
            SheetStart(&NewObject<Pending>(msg)->sheet, msg->frameId);
            return 0;
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Pending>(msg);
            return 0;
        default:
            break;
    }
    Pending* o = GmFrameObject<Pending>(msg);
    if (!o) return 0;
    if (msg->code == OBJECT_FOR_TEST) {
        *reinterpret_cast<const void**>(out) = o;
        return 0;
    }
    if (msg->code == FRAME_MSG_TIME_STEP) {
        SheetStep(&o->sheet, o->frame, StepOf(value));
    } else if (msg->code == FRAME_MSG_REPAINTED) {
        const FrameRepaintedMsg* p = PaintOf(value);
        if (p->mask & CONTENT_BIT0)
            FrameAddImageListItem(o->frame, &p->content, s_pendingList.list, o->sheet.frameIndex, 0, nullptr);
    }
    return 0;
}

u32 GmCtlSkAdrenalineProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED:
            s_adrenalineList.Make(ADRENALINE_ART);
            return 0;
        case FRAME_MSG_PROC_UNREGISTERED:
            s_adrenalineList.Free();
            return 0;
        case FRAME_MSG_CREATE: {
            Adrenaline* a = NewObject<Adrenaline>(msg);
            a->fraction = 1.0f;
            // A new overlay shows a full, steady fill until messages 64 and 65 supply a fraction
            // or a timer.
            a->blinkRemaining = INF;
            a->nextToggle = 0;
            a->hidden = 0;
            SheetStart(&a->sheet, msg->frameId);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Adrenaline>(msg);
            return 0;
        default:
            break;
    }
    Adrenaline* a = GmFrameObject<Adrenaline>(msg);
    if (!a) return 0;
    if (msg->code == OBJECT_FOR_TEST) {
        *reinterpret_cast<const void**>(out) = a;
        return 0;
    }
    switch (msg->code) {
        case FRAME_MSG_TIME_STEP: {
            const float step = StepOf(value);
            SheetStep(&a->sheet, a->frame, step);
            AdrenalineStep(a, step);
            return 0;
        }
        case FRAME_MSG_REPAINTED:
            AdrenalinePaint(a, PaintOf(value));
            return 0;
        case 64: {
            ASSERT(value);
            // The value is the address of a float. Clamping keeps both quads of the paint inside
            // the content, and the comparison below avoids a redraw when nothing changed.
            const float f = std::clamp(*reinterpret_cast<const float*>(value), 0.0f, 1.0f);
            if (f != a->fraction) {
                a->fraction = f;
                FrameClearContentLayers(a->frame, CONTENT_BIT0);
            }
            return 0;
        }
        case 65:
            ASSERT(value);
            AdrenalineTimer(a, *reinterpret_cast<const float*>(value));
            return 0;
        default:
            return 0;
    }
}

u32 GmCtlSkDurationProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            Duration* d = NewObject<Duration>(msg);
            d->bar = FrameCreate(d->frame, 0x100, 0, UiCtlProgressThinProc, 0, nullptr);
            // The maximum gives the bar steps of a hundredth of a percent. DurationPair reads it
            // back from the bar, so it can be changed here alone.
            FrameSendMsg(d->bar, CTL_PROGRESS_SET_MAX, 10000, 0);
            FrameSendMsg(d->bar, CTL_PROGRESS_SET_VALUE, 0, 0);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Duration>(msg);
            return 0;
        default:
            break;
    }
    Duration* d = GmFrameObject<Duration>(msg);
    if (!d) return 0;
    if (msg->code == OBJECT_FOR_TEST) {
        *reinterpret_cast<const void**>(out) = d;
        return 0;
    }
    switch (msg->code) {
        case FRAME_MSG_LAYOUT:
            DurationLayout(d, reinterpret_cast<const FrameLayoutMsg*>(value));
            return 0;
        case 64:
            FrameSendMsg(d->bar, CTL_PROGRESS_SET_COLOR, value, 0);
            return 0;
        case 65:
            ASSERT(value);
            DurationPair(d, *reinterpret_cast<const Times*>(value));
            return 0;
        default:
            return 0;
    }
}

u32 GmCtlSkKeyProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED:
            s_keyList.Make(KEY_ART);
            return 0;
        case FRAME_MSG_PROC_UNREGISTERED:
            s_keyList.Free();
            return 0;
        case FRAME_MSG_CREATE:
            NewObject<Key>(msg)->key = KEY_NONE;
            return 0;
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Key>(msg);
            return 0;
        default:
            break;
    }
    Key* k = GmFrameObject<Key>(msg);
    if (!k) return 0;
    if (msg->code == OBJECT_FOR_TEST) {
        *reinterpret_cast<const void**>(out) = k;
        return 0;
    }
    switch (msg->code) {
        case 64:
            // Message 64 carries the index itself, not an address. 117 is accepted and removes the
            // glyph at the next repaint.
            ASSERT_MSG(value <= KEY_NONE, "GmCtlSkKey: key index out of range");
            if (value != k->key) {
                k->key = static_cast<u32>(value);
                FrameClearContent(k->frame);
            }
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasure*>(value);
            if (m->result) {
                // Asks for no more than the 24 by 24 size of a key cell, and for less when less is
                // offered.
                m->result[0] = std::min(m->width, 24.0f);
                m->result[1] = std::min(m->height, 24.0f);
            }
            return 0;
        }
        case FRAME_MSG_REPAINTED: {
            const FrameRepaintedMsg* p = PaintOf(value);
            const u32 cell = GmCtlSkKeyCell(k->key);
            if ((p->mask & CONTENT_BIT0) && cell != 0xFFFFFFFFu)
                FrameAddImageListItem(k->frame, &p->content, s_keyList.list, cell, 0, nullptr);
            return 0;
        }
        default:
            return 0;
    }
}

u32 GmCtlSkLoadingProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED:
            s_loadingList.Make(LOADING_ART);
            return 0;
        case FRAME_MSG_PROC_UNREGISTERED:
            s_loadingList.Free();
            return 0;
        case FRAME_MSG_CREATE: {
            // The creation value is the address of a pointer-sized file id, which must not be zero
            // because the timer looks for that file.
            const uptr file = value ? *reinterpret_cast<const uptr*>(value) : 0;
            ASSERT_MSG(file, "GmCtlSkLoading: no file id");
            NewObject<Loading>(msg)->file = static_cast<u32>(file);
            FrameSetTimer(msg->frameId, 0, 1.0f);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Loading>(msg);
            return 0;
        default:
            break;
    }
    Loading* o = GmFrameObject<Loading>(msg);
    if (!o) return 0;
    if (msg->code == OBJECT_FOR_TEST) {
        *reinterpret_cast<const void**>(out) = o;
        return 0;
    }
    switch (msg->code) {
        case FRAME_MSG_TIMER:
            // Checks for the file on timer 0, first one second after creation even if the file is
            // already present. While it is missing, the timer is set for another second; once it
            // exists, the fade begins and no new timer is set.
            if (reinterpret_cast<const FrameTimerMsg*>(value)->id != 0) return 0;
            if (FileIdStreamExists(nullptr, o->file, 0))
                FrameFade(o->frame, 1, 1.0f, 0.0f, 1.5f);
            else
                FrameSetTimer(o->frame, 0, 1.0f);
            return 0;
        case FRAME_MSG_REPAINTED: {
            const FrameRepaintedMsg* p = PaintOf(value);
            if (p->mask & CONTENT_BIT0)
                FrameAddImageListItem(o->frame, &p->content, s_loadingList.list, 0, 0, nullptr);
            return 0;
        }
        default:
            return 0;
    }
}

u32 GmCtlSkRechargeProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            Recharge* r = NewObject<Recharge>(msg);
            GmClockInit(&r->clock, 0.0f);
            // The clock's model is built once in a unit square and scaled at each repaint, so a
            // change of size needs no new model.
            const float unit[4] = {0, 0, 1, 1};
            r->model = GmClockCreateModel(&r->clock, unit);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            // The model and the clock are reached through the object, so they must be released
            // before GmFrameObjectFree.
            if (Recharge* r = GmFrameObject<Recharge>(msg)) {
                HandleClose(r->model);
                GmClockDestroy(&r->clock);
            }
            GmFrameObjectFree<Recharge>(msg);
            return 0;
        default:
            break;
    }
    Recharge* r = GmFrameObject<Recharge>(msg);
    if (!r) return 0;
    if (msg->code == OBJECT_FOR_TEST) {
        *reinterpret_cast<const void**>(out) = r;
        return 0;
    }
    switch (msg->code) {
        case 64: {
            ASSERT(value);
            const Times t = *reinterpret_cast<const Times*>(value);
            float elapsed = t.total - t.remaining;
            // Elapsed time starts the clock part way: 3 seconds left of 10 gives 7. A remaining
            // time above the total would be negative and becomes 0. Two infinite values subtract
            // to NaN, which the equality test catches, and the negated comparison catches any
            // other NaN.
            if (t.remaining == t.total || !(elapsed >= 0)) elapsed = 0;
            GmClockSet(&r->clock, elapsed, t.total);
            // Time steps are wanted just while the clock runs, so the subscription is made here
            // and dropped when the clock ends. Another message 64 starts it again.
            FrameSubscribe(r->frame, FRAME_MSG_TIME_STEP);
            return 0;
        }
        case FRAME_MSG_TIME_STEP:
            if (!GmClockAdvance(&r->clock, StepOf(value))) {
                FrameUnsubscribe(r->frame, FRAME_MSG_TIME_STEP);
                // The parent is told last, after the subscription has gone. Nothing reads r
                // afterwards, which matters if the parent destroys this overlay in answer.
                FrameNotifyParent(r->frame, NOTIFY_RAN_OUT, 0, 0);
            }
            return 0;
        case FRAME_MSG_REPAINTED: {
            const FrameRepaintedMsg* p = PaintOf(value);
            if (!(p->mask & CONTENT_BIT0)) return 0;
            // Stretches the unit square to the content size, with width and height on the diagonal
            // and depth left at 1.
            const GrMatrixRecord scale = {{p->contentWidth, 0, 0, 0, 0, p->contentHeight, 0, 0, 0, 0, 1, 0},
                                          GR_MATRIX_SCALE};
            GrModelSetTransform(r->model, 0, scale);
            FrameAddModels(r->frame, 1, &r->model, 0);
            return 0;
        }
        default:
            return 0;
    }
}

u32 GmCtlSkRequirementProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED:
            // The four lists are made and freed together, because one repaint may draw from
            // several of them.
            s_badgeList.Make(BADGE_ART);
            s_targetList.Make(TARGET_ART);
            s_weaponList.Make(WEAPON_ART);
            s_unmetList.Make(UNMET_ART);
            return 0;
        case FRAME_MSG_PROC_UNREGISTERED:
            s_badgeList.Free();
            s_targetList.Free();
            s_weaponList.Free();
            s_unmetList.Free();
            return 0;
        case FRAME_MSG_CREATE:
            // The values 6, 6 and 9 mean none, so no corner marker appears until message 65 brings
            // real ones.
            NewObject<Requirement>(msg)->r = {6, 6, 9, 1};
            return 0;
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<Requirement>(msg);
            return 0;
        default:
            break;
    }
    Requirement* q = GmFrameObject<Requirement>(msg);
    if (!q) return 0;
    if (msg->code == OBJECT_FOR_TEST) {
        *reinterpret_cast<const void**>(out) = q;
        return 0;
    }
    switch (msg->code) {
        case 64:
            // Answers whether the requirement is unmet; a caller that passes no address gets no
            // answer.
            if (out) *reinterpret_cast<u32*>(out) = q->r.unmet;
            return 0;
        case 65: {
            ASSERT(value);
            const GmCtlSkRequirement r = *reinterpret_cast<const GmCtlSkRequirement*>(value);
            // Checked on arrival because the paint uses the weapon as a table index without a test
            // of its own. Badge and target are checked while painting.
            ASSERT_MSG(r.weapon <= 9, "GmCtlSkRequirement: weapon index out of range");
            const bool changed = r.badge != q->r.badge || r.target != q->r.target ||
                                 r.weapon != q->r.weapon || r.unmet != q->r.unmet;
            if (changed) {
                q->r = r;
                // One change may affect both the unmet picture and the markers, so both layers are
                // cleared. An identical record clears nothing and reports 0 to the caller.
                FrameClearContentLayers(q->frame, CONTENT_BIT0 | CONTENT_BIT5);
            }
            if (out) *reinterpret_cast<u32*>(out) = changed ? 1 : 0;
            return 0;
        }
        case FRAME_MSG_REPAINTED:
            RequirementPaint(q, PaintOf(value));
            return 0;
        default:
            return 0;
    }
}

namespace {
// Fetches a member's object by message. The pointer stays null for frame 0 and for procedures that
// do not answer the code, such as the plain ones. The answer carries no type, so the caller must
// ask for the one that matches the frame's procedure.
template <class T>
const T* TestObject(u32 frame) {
    const void* o = nullptr;
    if (frame) FrameSendMsg(frame, OBJECT_FOR_TEST, 0, reinterpret_cast<uptr>(&o));
    return static_cast<const T*>(o);
}
}  // namespace

// Tells the two animated overlays apart by their handler and treats any frame that is not pending
// as adrenaline, so just these two kinds may be passed. Cell 0xFFFFFFFF means there was no object.
GmCtlSkSheetState GmCtlSkSheetStateOf(u32 frame) {
    if (FrameHasHandler(frame, GmCtlSkPendingProc)) {
        if (const Pending* o = TestObject<Pending>(frame)) return {o->sheet.frameIndex, o->sheet.frameTime};
    } else if (const Adrenaline* a = TestObject<Adrenaline>(frame)) {
        return {a->sheet.frameIndex, a->sheet.frameTime};
    }
    return {0xFFFFFFFFu, 0};
}

GmCtlSkAdrenalineState GmCtlSkAdrenalineStateOf(u32 frame) {
    const Adrenaline* a = TestObject<Adrenaline>(frame);
    return a ? GmCtlSkAdrenalineState{a->fraction, a->blinkRemaining, a->nextToggle, a->hidden}
             : GmCtlSkAdrenalineState{0, 0, 0, 0};
}

// The pointer leads into the overlay's own object and is valid just as long as that frame lives.
const GmClock* GmCtlSkRechargeClockOf(u32 frame) {
    const Recharge* r = TestObject<Recharge>(frame);
    return r ? &r->clock : nullptr;
}

// Separates a frame without an object, 0xFFFFFFFF, from a key overlay with no key set, 117.
u32 GmCtlSkKeyOf(u32 frame) {
    const Key* k = TestObject<Key>(frame);
    return k ? k->key : 0xFFFFFFFFu;
}

u32 GmCtlSkDurationBarOf(u32 frame) {
    const Duration* d = TestObject<Duration>(frame);
    return d ? d->bar : 0;
}

// A missing object gives 0xFFFFFFFF in every field, which differs from the none values 6 and 9 of
// a live one.
GmCtlSkRequirement GmCtlSkRequirementOf(u32 frame) {
    const Requirement* q = TestObject<Requirement>(frame);
    return q ? q->r : GmCtlSkRequirement{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
}
