// Mouse cursors: the six standard kinds, each frame's own cursor, the image cache and the cursor
// frame. The device shows the cursor when its adapter can; otherwise a model is drawn after the
// interface.
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgFmt.h"

namespace {

// Keeps one record of the cursor to show and gets it on screen in one of two ways. Selecting a
// frame points s.shown at that frame's own record, or at a standard one if it has none, and marks
// it changed. FrCursorUpdate then hands a changed image to the device, while FrCursorDraw builds
// and draws a textured quad when the adapter does not report a device cursor. All state sits in s;
// the first FrCursorInit fills it and the last FrCursorDestroy releases it, so the two must be
// paired.
constexpr u32 ARROW_SIZE = 32;
constexpr u32 ARROW_BLOCKS = (ARROW_SIZE / 4) * (ARROW_SIZE / 4);
constexpr u32 ARROW_HEIGHT = 20;
constexpr u32 FILE_FLAGS = GR_TEX_CURSOR | GR_TEX_EDITABLE;
constexpr u32 ADAPTER_DEVICE_CURSOR = 0x10;
constexpr u32 MODEL_MATERIAL_FLAGS = 0x3E0;
constexpr u32 MODEL_BLEND_OP = 7;

struct Image {
    std::u16string name;
    HandleRecord* texture;
};

struct Cursors {
    FrameCursor standard[FRAME_CURSOR_KINDS] = {};
    // Points into standard or at a frame's own record and owns neither, so it must be moved off a
    // record before that record is freed.
    FrameCursor* shown = nullptr;
    // Null means no frame is selected, and then zoneKind picks the standard cursor.
    CFrame* selected = nullptr;
    u32 zoneKind = 0;
    i32 showCount = 0;
    // Mouse position as fractions of the screen, y upward; it may be non-finite, so readers check
    // it before use.
    float point[2] = {0, 0};
    bool drawn = false;  // no device cursor: a model follows the mouse
    HandleRecord* model = nullptr;
    bool modelStale = true;
    u32 parts = 0;
    u32 cursorFrame = 0;
    float cursorHotSpot[2] = {0, 0};
    u32 groupWord = 0;
    std::unordered_map<u32, std::vector<Image>> images;
};

Cursors s;

// Inside the arrow's triangle (tip at the top-left pixel, y downward).
bool InArrow(i32 x, i32 y) {
    // Row y holds x from 0 to 11y/20 rounded down: row 10 gives 0 to 5, row 19 gives 0 to 10.
    return x >= 0 && y >= 0 && y < static_cast<i32>(ARROW_HEIGHT) && x * 20 <= y * 11;
}

// A DXT1 image of 64 blocks: index 0 black, 1 white, 3 transparent (colour 0 not above colour 1).
HandleRecord* MakeArrow() {
    void* image = ImgMemAlloc(IMG_FMT_DXT1, {ARROW_SIZE, ARROW_SIZE}, 1);
    auto* out = static_cast<u8*>(ImgLevels(image)[0]);
    for (u32 block = 0; block < ARROW_BLOCKS; ++block) {
        const i32 bx = static_cast<i32>(block % (ARROW_SIZE / 4)) * 4;
        const i32 by = static_cast<i32>(block / (ARROW_SIZE / 4)) * 4;
        u8* b = out + block * 8;
        b[0] = b[1] = 0x00;  // black
        b[2] = b[3] = 0xFF;  // white
        u32 indices = 0;
        for (i32 py = 0; py < 4; ++py) {
            for (i32 px = 0; px < 4; ++px) {
                const i32 x = bx + px, y = by + py;
                u32 index = 3;
                if (InArrow(x, y)) {
                    // An inside pixel with an outside neighbour on any of four sides is outline:
                    // (0, 4) is black because x = -1 is outside, while (1, 4) has all four
                    // neighbours inside and is white.
                    const bool edge =
                        !InArrow(x - 1, y) || !InArrow(x + 1, y) || !InArrow(x, y - 1) || !InArrow(x, y + 1);
                    index = edge ? 0 : 1;
                }
                // The block's top-left pixel takes the lowest two bits; px 1, py 2 goes to bit 18.
                indices |= index << (2 * (py * 4 + px));
            }
        }
        std::memcpy(b + 4, &indices, 4);
    }
    const u32 size[2] = {ARROW_SIZE, ARROW_SIZE};
    return GrTextureCreate(image, IMG_FMT_DXT1, size, 1, GR_TEX_HAND_OVER | FILE_FLAGS);
}

// A record takes a new handle on the image: copying into its texture would change every record
// and cache entry that shares that texture.
void SetImage(FrameCursor* c, HandleRecord* texture, const u32 hotSpot[2]) {
    HandleRecord* old = c->texture;
    // Duplicated before the old handle is closed, so passing the record's own texture still works.
    c->texture = GrTextureDuplicate(texture);
    if (old) HandleClose(old);
    // The material was made from the old texture; dropping it makes BuildModel create one for the
    // new image.
    if (c->material) {
        HandleClose(c->material);
        c->material = nullptr;
    }
    c->hotSpot[0] = hotSpot[0];
    c->hotSpot[1] = hotSpot[1];
    c->changed = true;
    if (c == s.shown) s.modelStale = true;
}

void ReleaseRecord(FrameCursor* c) {
    if (c->texture) HandleClose(c->texture);
    if (c->material) HandleClose(c->material);
    *c = FrameCursor{};
}

void Select(CFrame* f) {
    // A selected frame without its own cursor gets kind 0, not the zone's kind; the zone's kind
    // counts only when no frame is selected.
    FrameCursor* c = f ? (f->input.cursor ? f->input.cursor : &s.standard[0]) : &s.standard[s.zoneKind];
    if (c != s.shown) {
        s.shown = c;
        c->changed = true;
        s.modelStale = true;
    }
    s.selected = f;
}

// The returned handle stays the cache's: callers pass it to SetImage, which takes its own, and
// must not close it.
HandleRecord* LoadImage(const char16_t* name) {
    const u32 hash = StrHashI(name);
    std::vector<Image>& chain = s.images[hash];
    for (const Image& i : chain)
        if (StrCmpI(i.name.c_str(), name) == 0) return i.texture;
    HandleRecord* texture = GrTextureCreateFromFile(name, FILE_FLAGS);
    ASSERT_MSG(texture, "Frame: a cursor image that cannot be made");
    chain.push_back({name, texture});
    return texture;
}

FrameCursor* OwnCursor(CFrame* f) {
    if (!f->input.cursor) {
        auto* c = static_cast<FrameCursor*>(MEM_ALLOC(sizeof(FrameCursor), 0));
        *c = FrameCursor{};
        f->input.cursor = c;
    }
    return f->input.cursor;
}

void FreeOwnCursor(CFrame* f) {
    if (!f->input.cursor) return;
    // shown would dangle once the record is freed; FrameClearCursor calls Select afterwards to set
    // it again if the frame is selected.
    if (s.shown == f->input.cursor) s.shown = nullptr;
    ReleaseRecord(f->input.cursor);
    MemFree(f->input.cursor);
    f->input.cursor = nullptr;
}

void PlaceCursorFrame() {
    if (!s.cursorFrame || !FrameIdIsLive(s.cursorFrame)) return;
    float w, h;
    FrGetScreenSize(&w, &h);
    const float x = std::isfinite(s.point[0]) ? s.point[0] : 0,
                y = std::isfinite(s.point[1]) ? s.point[1] : 0;
    // The fraction becomes root units, less the hot spot: 0.5 across a width of 800 with a hot
    // spot of 4 puts the left edge at 396.
    const float pos[2] = {x * w - s.cursorHotSpot[0], y * h - s.cursorHotSpot[1]};
    const FrameRect r = FrameGetFrameRect(s.cursorFrame);
    const float size[2] = {r.right - r.left, r.top - r.bottom};
    FrameSetRectAnchored(s.cursorFrame, pos, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

void BuildModel() {
    s.modelStale = false;
    if (s.model) HandleClose(s.model);
    s.model = nullptr;
    FrameCursor* c = s.shown;
    if (!c || !c->texture) return;
    // The material stays on the record, so a mouse move rebuilds only the quad.
    if (!c->material) {
        const u32 op = MODEL_BLEND_OP;
        c->material =
            GrMaterialCreate(1, &c->texture, &op, nullptr, nullptr, nullptr, MODEL_MATERIAL_FLAGS, 0);
    }
    const FrameRect r = FrCursorModelRect();
    const float a[2] = {0, 0}, b[2] = {1, 1};
    s.model = FrModelMakeQuad(&r, a, b, c->material);
}

}  // namespace

// The drawn cursor's square in root units: the centre of the hot-spot pixel on the mouse point.
FrameRect FrCursorModelRect() {
    float w, h;
    FrGetScreenSize(&w, &h);
    const float p = FrameGetPixelSize();
    const FrameCursor* c = s.shown;
    const float hx = c ? static_cast<float>(c->hotSpot[0]) : 0,
                hy = c ? static_cast<float>(c->hotSpot[1]) : 0;
    // y runs upward, so the image's top edge is 32 pixels above y. With p = 1, the mouse at (100,
    // 100) and hot spot (0, 0), x spans 99.5 to 131.5 and y 68.5 to 100.5, which centres the
    // top-left pixel on the mouse.
    const float x = (std::isfinite(s.point[0]) ? s.point[0] : 0) * w - (hx + 0.5f) * p;
    // 31.5 is ARROW_SIZE less half a pixel, so the two must change together.
    const float y = (std::isfinite(s.point[1]) ? s.point[1] : 0) * h - (31.5f - hy) * p;
    return {x, y, x + ARROW_SIZE * p, y + ARROW_SIZE * p};
}

const FrameCursor* FrCursorShownForTest() {
    return s.shown;
}

const FrameCursor* FrCursorStandardForTest(u32 kind) {
    return &s.standard[kind];
}

HandleRecord* FrCursorModelForTest() {
    return s.model;
}

u32 FrCursorGroupWordForTest() {
    return s.groupWord;
}

void FrCursorInit(CFrame*) {
    if (s.parts++) return;
    HandleRecord* arrow = MakeArrow();
    const u32 origin[2] = {0, 0};
    for (FrameCursor& c : s.standard) SetImage(&c, arrow, origin);
    HandleClose(arrow);
    // Without a device the flags stay 0, which selects the drawn model.
    u32 flags = 0;
    if (HandleRecord* device = FrGetDevice())
        GrDeviceQueryAdapter(GrDeviceGetApi(device), 0, 0, nullptr, &flags, nullptr);
    s.drawn = !(flags & ADAPTER_DEVICE_CURSOR);
    // Cleared so that the Select below sees a change and marks the record.
    s.shown = nullptr;
    Select(nullptr);
}

void FrCursorDestroy(CFrame* f) {
    ASSERT_MSG(s.parts, "Frame: more cursor parts destroyed than made");
    if (!s.parts) return;
    // Must come before FreeOwnCursor, so that shown leaves this frame's record while it still
    // exists.
    if (f == s.selected) Select(nullptr);
    if (FrIdOf(f) == s.cursorFrame) s.cursorFrame = 0;
    FreeOwnCursor(f);
    if (--s.parts) return;
    if (s.model) HandleClose(s.model);
    for (FrameCursor& c : s.standard) ReleaseRecord(&c);
    for (auto& [hash, chain] : s.images)
        for (Image& i : chain) HandleClose(i.texture);
    const float point[2] = {s.point[0], s.point[1]};
    const u32 groupWord = s.groupWord;
    // Assignment closes no handles, which is why they are closed above; it also returns showCount
    // and zoneKind to zero.
    s = Cursors();
    // The group word may come before the first part (playback at start-up).
    s.point[0] = point[0];
    s.point[1] = point[1];
    s.groupWord = groupWord;
}

void FrCursorSelect(CFrame* f) {
    Select(f);
}

void FrCursorSetZoneKind(u32 kind) {
    ASSERT_MSG(kind < FRAME_CURSOR_KINDS, "Frame: a cursor kind above 5");
    if (kind >= FRAME_CURSOR_KINDS) return;
    s.zoneKind = kind;
    if (!s.selected) Select(nullptr);
}

void FrCursorOnMove(const FrMouseRecord& r) {
    s.point[0] = r.x;
    s.point[1] = r.y;
    // The quad holds its position in its corners, so a move needs a new one.
    s.modelStale = true;
    PlaceCursorFrame();
}

void FrCursorUpdate() {
    // A change made while hidden stays marked and is sent once the cursor is visible again.
    if (s.drawn || s.showCount < 0 || !s.shown || !s.shown->changed) return;
    const i32 hot[2] = {static_cast<i32>(s.shown->hotSpot[0]), static_cast<i32>(s.shown->hotSpot[1])};
    GrDeviceSetCursor(FrGetDevice(), s.shown->texture, hot);
    s.shown->changed = false;
}

void FrCursorDraw() {
    if (!s.drawn || s.showCount < 0) return;
    if (s.modelStale || !s.model) BuildModel();
    if (!s.model) return;
    // The quad is in root units: it is seen through the root's own view.
    if (FrRootExists()) FrameRectBindOwnView(&FrameGetRoot()->rect);
    GrModelAttachViewList(1, &s.model);
    GrDeviceDrawModels(FrGetDevice(), 1, &s.model, 1);
}

void FrCursorRefresh() {
    s.modelStale = true;
    if (s.shown) s.shown->changed = true;
}

void FrCursorDeviceReset() {
    FrCursorRefresh();
}

void FrCursorOnEvent(u32 word) {
    // Kept for reading; it changes nothing.
    s.groupWord = word;
}

bool FrCursorIsCursorFrame(CFrame* f) {
    return f && s.cursorFrame && FrIdOf(f) == s.cursorFrame && FrameIdIsLive(s.cursorFrame);
}

// ---- API
// -------------------------------------------------------------------------------------------------------

void FrameSetDefaultCursor(u32 kind, const char16_t* image, const u32 hotSpot[2]) {
    FrCheckThread();
    ASSERT_MSG(kind < FRAME_CURSOR_KINDS && image && hotSpot, "Frame: a cursor kind above 5 or no image");
    if (kind >= FRAME_CURSOR_KINDS || !image || !hotSpot || !s.parts) return;
    // Frames that use the standard record see the new image; those that copied it through
    // FrameSetCursor keep the old one.
    SetImage(&s.standard[kind], LoadImage(image), hotSpot);
}

void FrameSetCursor(u32 frame, u32 kind) {
    FrCheckThread();
    CFrame* f = FrameFromId(frame);
    ASSERT_MSG(kind < FRAME_CURSOR_KINDS, "Frame: a cursor kind above 5");
    if (kind >= FRAME_CURSOR_KINDS) return;
    // Read before OwnCursor creates the record: a selected frame without one is showing
    // standard[0] and must be selected again to switch.
    const bool reselect = f == s.selected && !f->input.cursor;
    SetImage(OwnCursor(f), s.standard[kind].texture, s.standard[kind].hotSpot);
    if (reselect) Select(f);
}

void FrameSetCursorImage(u32 frame, const char16_t* image, const u32 hotSpot[2]) {
    FrCheckThread();
    CFrame* f = FrameFromId(frame);
    ASSERT_MSG(image && hotSpot, "Frame: no cursor image");
    if (!image || !hotSpot) return;
    SetImage(OwnCursor(f), LoadImage(image), hotSpot);
    Select(f);
}

void FrameSetCursorByName(u32 frame, const char16_t* image) {
    FrCheckThread();
    CFrame* f = FrameFromId(frame);
    ASSERT_MSG(image, "Frame: no cursor image");
    if (!image) return;
    const bool fresh = !f->input.cursor;
    const bool reselect = f == s.selected && fresh;
    FrameCursor* c = OwnCursor(f);
    // A new record borrows kind 0's hot spot; an existing one keeps its own.
    const u32 hot[2] = {fresh ? s.standard[0].hotSpot[0] : c->hotSpot[0],
                        fresh ? s.standard[0].hotSpot[1] : c->hotSpot[1]};
    SetImage(c, LoadImage(image), hot);
    if (reselect) Select(f);
}

void FrameSetCursorObject(u32 frame, HandleRecord* texture) {
    FrCheckThread();
    CFrame* f = FrameFromId(frame);
    ASSERT_MSG(texture, "Frame: no cursor texture");
    if (!texture) return;
    const bool fresh = !f->input.cursor;
    const bool reselect = f == s.selected && fresh;
    FrameCursor* c = OwnCursor(f);
    SetImage(c, texture, fresh ? s.standard[0].hotSpot : c->hotSpot);
    if (reselect) Select(f);
}

void FrameClearCursor(u32 frame) {
    FrCheckThread();
    CFrame* f = FrameFromId(frame);
    FreeOwnCursor(f);
    if (f == s.selected) Select(f);
}

void FrameShowCursor(u32 show) {
    FrCheckThread();
    const bool wasVisible = s.showCount >= 0;
    // Two hides from 0 give -2, and it takes two shows to reach 0 and be visible again.
    s.showCount += show ? 1 : -1;
    const bool visible = s.showCount >= 0;
    if (!visible && s.model) {
        HandleClose(s.model);
        s.model = nullptr;
        s.modelStale = true;
    }
    if (s.drawn || wasVisible == visible || !FrGetDevice()) return;
    if (!visible)
        GrDeviceSetCursor(FrGetDevice(), nullptr, nullptr);
    else if (s.shown)
        s.shown->changed = true;
}

bool FrameIsCursorShown() {
    return s.showCount >= 0;
}

u32 FrameCreateCursorFrame(u32 style, FrameProc proc, uptr param, const float size[2],
                           const float hotSpot[2]) {
    FrCheckThread();
    ASSERT_MSG(proc && size && hotSpot, "Frame: a cursor frame without a procedure");
    ASSERT_MSG(!s.cursorFrame || !FrameIdIsLive(s.cursorFrame), "Frame: a second cursor frame");
    if (!proc || !size || !hotSpot || (s.cursorFrame && FrameIdIsLive(s.cursorFrame))) return 0;
    const u32 id = FrameCreate(0, style | FRAME_STYLE_TOP_LEVEL, FRAME_CHILD_CURSOR, proc, param, nullptr);
    // The frame can already be gone when FrameCreate returns; its id is returned but not kept as
    // the cursor frame.
    if (!FrameIdIsLive(id)) return id;
    s.cursorFrame = id;
    s.cursorHotSpot[0] = hotSpot[0];
    s.cursorHotSpot[1] = hotSpot[1];
    FrameSetMouseFlags(id, 0, 0xFFFFFFFFu);
    float w, h;
    FrGetScreenSize(&w, &h);
    const float x = std::isfinite(s.point[0]) ? s.point[0] : 0,
                y = std::isfinite(s.point[1]) ? s.point[1] : 0;
    // Placed here rather than by PlaceCursorFrame, which takes the size from the frame's rectangle
    // instead of the size argument.
    const float pos[2] = {x * w - hotSpot[0], y * h - hotSpot[1]};
    FrameSetRectAnchored(id, pos, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    return id;
}

void FrameDestroyCursorFrame() {
    const u32 id = s.cursorFrame;
    // Cleared first, so FrCursorIsCursorFrame is already false for the frame while it is
    // destroyed.
    s.cursorFrame = 0;
    if (id && FrameIdIsLive(id) && !(FrameFromId(id)->state & FRAME_STATE_CLOSING)) FrameDestroy(id);
}
