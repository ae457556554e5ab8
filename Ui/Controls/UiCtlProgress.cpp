// What the animated progress bar skins share: the fade curve, the strip of art laid along the bar with
// its head on the value, the plain bar of no art, pip marks and the status bar's art table.
#include <cmath>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlPaint.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgFmt.h"
#include "Text/ConstColor.h"
#include "Ui/Controls/UiCtl.h"

namespace {

constexpr const char* FILE_PROGRESS = "UiCtlProgress";
constexpr u32 STRIP_MODEL_LAYER = 6;
constexpr u32 PLAIN_FILL = 0xFFFF00FFu;
constexpr u32 PLAIN_REST = 0xFF800080u;
constexpr float PIP_WIDTH_PER_HEIGHT = 10.0f / 16.0f;
constexpr float PIP_DEFAULT_PITCH = 3;  // pip widths
// One past the last art index, 17. The status bar's file defines its own constant with the same
// value and treats indices from there up as no art, so the two have to change together.
constexpr u32 ART_NONE = 18;
constexpr u32 TEXTURE_MATERIAL_FLAGS = 0x3E0;
constexpr u32 TINT_VALUES = 5;  // the adjustment's five floats, as the named colour record holds them
constexpr u32 KIND_COUNT = 10;
constexpr u32 SUBKIND_ANY = 8;
constexpr u32 KIND_TITLE = 5;
constexpr u32 ART_TITLE_FIRST = 10;
// Kinds 0..9 under sub-kind 8.
constexpr u32 KIND_ART[KIND_COUNT] = {0, 1, 2, 3, 4, 5, 6, 8, 9, ART_NONE};
// Position x, y, z and then u, v. The count has to agree with what PutVertex writes and with the
// GR_FVF_FRAME format given to the geoset.
constexpr u32 VERTEX_FLOATS = 5;

constexpr u32 PIP_FILE = 31522;
constexpr u32 PIP_CELL[2] = {10, 16};
constexpr u32 PIP_IMAGE[2] = {32, 16};
constexpr u32 PIP_CELLS = 2;
constexpr u32 PIP_ROOM = 64;  // more than a bar ever fits
constexpr u32 NAME_CHARS = 16;

// One image list shared by the bar classes that draw pips. It is non-null between the first
// acquire and the last release.
HandleRecord* g_pips = nullptr;
u32 g_pipUsers = 0;

u32 ByteAt(u32 color, u32 shift) {
    return (color >> shift) & 0xFF;
}

void PutVertex(float* v, float x, float y, float u, float t) {
    v[0] = x;
    v[1] = y;
    v[2] = 0;
    v[3] = u;
    v[4] = t;
}

}  // namespace

// t is the time left out of T, not the time gone. The result eases from 0 at t = T to 1 at t = 0,
// flat at both ends: half the time left gives 0.5, a quarter left gives 0.84375.
float UiCtlProgressFade(float t, float T) {
    // Written as a negation so that a NaN span also counts as finished; it keeps the division
    // below away from zero too.
    if (!(T > 0)) return 1;
    // The share of the time gone, held to the curve's own span.
    float b = 1 - t / T;
    if (!(b > 0)) b = 0;
    if (b > 1) b = 1;
    return 3 * b * b - 2 * b * b * b;
}

// Each of the four bytes, the top one included, moves on its own from `from` to `to`. With half
// the time left a byte going from 255 to 0 reads 127.
u32 UiCtlProgressFadeColor(u32 from, u32 to, float t, float T) {
    // The two ends return the exact colours, without rounding, and leave the curve a t strictly
    // inside the span.
    if (!(t > 0)) return to;
    if (t >= T) return from;
    const float s = UiCtlProgressFade(t, T);
    u32 out = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        const float a = static_cast<float>(ByteAt(from, shift));
        const float b = static_cast<float>(ByteAt(to, shift));
        // Between the two bytes, so never negative: truncation is the floor.
        out |= static_cast<u32>(a + (b - a) * s) << shift;
    }
    return out;
}

// Places the art so that its head columns sit on the value, and clips it to the bar. For a bar
// 0..206, a 256 cell and head 180..186, fraction 0.5 gives g = 100 and start = -80: a single quad
// covers 0..176 and shows columns 80..256. Past the cell's end nothing is drawn.
UiProgressStrip UiCtlProgressStripAt(const FrameRect& bar, float fraction, const UiProgressArt& art) {
    UiProgressStrip s = {};
    const float x0 = bar.left, x1 = bar.right;
    const float hw = art.headEnd - art.headStart;
    // The head's width comes off the travel, so at fraction 1 a 6 wide head starts 6 before the
    // right edge and ends on it. Rounding puts g on a whole unit.
    const float g = MathRoundToFloat(x0 + fraction * (x1 - x0 - hw));
    // Art may give its head edges in reverse, which makes hw negative; the two edges are swapped
    // so that headLeft stays the smaller.
    s.headLeft = hw < 0 ? g + hw : g;
    s.headRight = hw < 0 ? g : g + hw;
    // One texel per unit, the head's start column on g.
    const float start = g - art.headStart;
    const float end = start + art.cellWidth;
    // Texture distance per texel column. A cell of no width gets 0 instead of a division by zero.
    const float du = art.cellWidth > 0 ? (art.u1 - art.u0) / art.cellWidth : 0;
    // When the cell begins inside the bar, its first column is stretched over the space to its
    // left. Start 20 on a bar from 0 fills 0..20 from that one column.
    if (start > x0) {
        const float gapEnd = start < x1 ? start : x1;
        s.quads[s.quadCount++] = {{x0, bar.bottom, gapEnd, bar.top}, art.u0, art.v0, art.u0 + du, art.v1};
    }
    const float left = start > x0 ? start : x0;
    const float right = end < x1 ? end : x1;
    // Skipped when the cell lies wholly outside the bar, so the strip can hold zero, one or two
    // quads.
    if (right > left)
        s.quads[s.quadCount++] = {{left, bar.bottom, right, bar.top}, art.u0 + (left - start) * du, art.v0,
                                  art.u0 + (right - start) * du, art.v1};
    return s;
}

// Builds one model out of the strip's quads, or returns null when there is no quad or no material,
// which callers have to expect. The model is not yet in a frame, and its handle is the caller's to
// close.
HandleRecord* UiCtlProgressStripModel(const UiProgressStrip& strip, HandleRecord* material) {
    if (!strip.quadCount || !material) return nullptr;
    // Room for the two quads a strip can hold: four vertices and six indices apiece.
    float v[8 * VERTEX_FLOATS];
    u16 indices[12];
    for (u32 q = 0; q < strip.quadCount; ++q) {
        const UiProgressQuad& k = strip.quads[q];
        float* p = v + q * 4 * VERTEX_FLOATS;
        // Corners go bottom left, bottom right, top left, top right. The bottom takes v1 and the
        // top v0, because rect heights grow upward while v grows down the image.
        PutVertex(p, k.rect.left, k.rect.bottom, k.u0, k.v1);
        PutVertex(p + VERTEX_FLOATS, k.rect.right, k.rect.bottom, k.u1, k.v1);
        PutVertex(p + 2 * VERTEX_FLOATS, k.rect.left, k.rect.top, k.u0, k.v0);
        PutVertex(p + 3 * VERTEX_FLOATS, k.rect.right, k.rect.top, k.u1, k.v0);
        // The second quad starts at vertex 4, so its triangles are 4, 6, 5 and 5, 6, 7.
        const u16 base = static_cast<u16>(q * 4);
        const u16 quad[6] = {base, static_cast<u16>(base + 2), static_cast<u16>(base + 1), static_cast<u16>(base + 1),
                             static_cast<u16>(base + 2), static_cast<u16>(base + 3)};
        for (u32 i = 0; i < 6; ++i) indices[q * 6 + i] = quad[i];
    }
    HandleRecord* geoset = GrGeosetCreate(strip.quadCount * 4, GR_FVF_FRAME, v, strip.quadCount * 6, indices, 0);
    ASSERT(geoset);
    HandleRecord* model = GrModelCreate(1, &geoset);
    HandleClose(geoset);
    GrModelSetPartMaterial(model, 0, material);
    GrModelSetLayer(model, STRIP_MODEL_LAYER);
    return model;
}

// Two flat rects meet at the value: fraction 0.25 on a bar 0..200 splits it at 50. `models` is
// null or has room for two handles.
void UiCtlProgressDrawPlain(u32 frame, const FrameRect& bar, float fraction, u32 layer, HandleRecord** models) {
    const float split = bar.left + fraction * (bar.right - bar.left);
    const FrameRect fill = {bar.left, bar.bottom, split, bar.top};
    const FrameRect rest = {split, bar.bottom, bar.right, bar.top};
    CtlPaintFlat(frame, &fill, PLAIN_FILL, layer, models ? &models[0] : nullptr);
    CtlPaintFlat(frame, &rest, PLAIN_REST, layer, models ? &models[1] : nullptr);
}

// The sign of count picks the end: positive pips start at the right edge and run left, negative
// ones start at the left and run right. On a bar 0..100 with size 16 a pip is 10 wide and the
// default pitch 30, so count 3 gives left edges 90, 60, 30 and count -3 gives 0, 30, 60. Returns
// how many rects were written.
u32 UiCtlProgressPips(const FrameRect& bar, i32 count, float size, float gap, FrameRect* out, u32 room) {
    const float width = size * PIP_WIDTH_PER_HEIGHT;
    // A nonzero gap is the distance from one pip's left edge to the next one's, not the empty
    // space between them.
    const float pitch = gap != 0 ? gap : PIP_DEFAULT_PITCH * width;
    const float bottom = (bar.bottom + bar.top) / 2 - size / 2;
    // In 64 bits: the count's magnitude may be that of INT32_MIN.
    const i64 n = count < 0 ? -static_cast<i64>(count) : count;
    u32 written = 0;
    for (i64 i = 0; i < n && written < room; ++i) {
        const float offset = static_cast<float>(i) * pitch;
        const float left = count > 0 ? bar.right - width - offset : bar.left + offset;
        // Farther pips only go farther out.
        if (left < bar.left || left + width > bar.right) break;
        out[written++] = {left, bottom, left + width, bottom + size};
    }
    return written;
}

// Takes the material and texture window of the list's first item. The list handle stays in the
// result beside the material, and UiCtlProgressFreeArt closes both.
UiProgressArtFile UiCtlProgressLoadArt(u32 file, float cellWidth, float cellHeight, float headStart, float headEnd) {
    char16_t name[NAME_CHARS];
    FileIdToName(file, name);
    const u32 cell[2] = {static_cast<u32>(cellWidth), static_cast<u32>(cellHeight)};
    UiProgressArtFile a = {};
    a.list = FrameImageListCreateFromFile(IMG_FMT_ARGB_8888, 1, 0, cell, cell, name, 1);
    float size[2] = {0, 0}, origin[2] = {0, 0};
    a.art.material = FrameImageListGetMaterial(a.list, 0, size, origin);
    a.art.u0 = origin[0];
    a.art.v0 = origin[1];
    a.art.u1 = origin[0] + size[0];
    a.art.v1 = origin[1] + size[1];
    a.art.cellWidth = cellWidth;
    a.art.cellHeight = cellHeight;
    a.art.headStart = headStart;
    a.art.headEnd = headEnd;
    return a;
}

// Here the whole texture is the art: u and v run 0..1, the cell is square and `list` stays null.
UiProgressArtFile UiCtlProgressLoadTextureArt(u32 file, const UiProgressTextureWords& words, float cell,
                                              float headStart, float headEnd, const ConstColorRecord* tint) {
    char16_t name[NAME_CHARS];
    FileIdToName(file, name);
    // A tint edits the texture: it gets a copy of its own, and the other users of the file keep theirs.
    HandleRecord* texture = GrTextureCreateFromFile(name, words.textureFlags | (tint ? u32{GR_TEX_EDITABLE} : 0u));
    ASSERT_MSG(texture, "UiCtlProgress: a texture that cannot be made");
    if (tint) {
        float v[TINT_VALUES];
        // The record holds raw bytes, so the floats are read as little-endian values instead of
        // through a cast pointer.
        for (u32 i = 0; i < TINT_VALUES; ++i) v[i] = LeReadF32(tint->bytes + i * sizeof(float));
        GrTextureAdjustColor(texture, v[0], v[1], v[2], v[3], v[4]);
    }
    UiProgressArtFile a = {};
    a.art.material = GrMaterialCreate(1, &texture, &words.blendOp, &words.stageFlags, nullptr, nullptr,
                                      TEXTURE_MATERIAL_FLAGS, 0);
    HandleClose(texture);
    ASSERT_MSG(a.art.material, "UiCtlProgress: a material that cannot be made");
    a.art.u1 = 1;
    a.art.v1 = 1;
    a.art.cellWidth = cell;
    a.art.cellHeight = cell;
    a.art.headStart = headStart;
    a.art.headEnd = headEnd;
    return a;
}

// Bars taller than wide are built lying down; this turns finished models upright. Run it once per
// model, on the layers just rebuilt.
void UiCtlProgressTurnBackAll(const Array<HandleRecord*>& models) {
    for (HandleRecord* m : models) CtlProgressTurnBack(m);
}

// Works for both loaders, since a null handle is skipped. The reset makes a second call harmless.
void UiCtlProgressFreeArt(UiProgressArtFile* a) {
    if (a->art.material) HandleClose(a->art.material);
    if (a->list) HandleClose(a->list);
    *a = {};
}

// Unlike a strip model, this one is placed in the frame by the call itself, so callers just store
// the returned handle.
HandleRecord* UiCtlProgressAddFrameArt(u32 frame, const FrameRect& rect, u32 file, float cell, u32 operation,
                                       u32 layer) {
    char16_t name[NAME_CHARS];
    FileIdToName(file, name);
    const float borders[4] = {cell, cell, cell, cell};
    // Two border cells a side: the middle stretches.
    const float texture[2] = {2 * cell, 2 * cell};
    HandleRecord* model = nullptr;
    FrameAddNineSlice(frame, &rect, borders, name, texture, operation, 0, layer, &model);
    return model;
}

// The first user loads the list and later ones share it. Pair each call with one
// UiCtlProgressPipsRelease; the last release closes it.
HandleRecord* UiCtlProgressPipsAcquire() {
    if (!g_pipUsers++) {
        char16_t name[NAME_CHARS];
        FileIdToName(PIP_FILE, name);
        g_pips = FrameImageListCreateFromFile(IMG_FMT_ARGB_8888, 1, 0, PIP_CELL, PIP_IMAGE, name, PIP_CELLS);
    }
    return g_pips;
}

void UiCtlProgressPipsRelease() {
    ASSERT(g_pipUsers);
    if (--g_pipUsers) return;
    HandleClose(g_pips);
    g_pips = nullptr;
}

// Appends the handles of the pips it made to `models`, and the owner of that array closes them.
// With a null array no handles are asked for.
void UiCtlProgressDrawPips(u32 frame, const FrameRect& bar, i32 count, float size, u32 layer,
                           Array<HandleRecord*>* models) {
    if (!count || !g_pips) return;
    FrameRect cells[PIP_ROOM];
    const u32 n = UiCtlProgressPips(bar, count, size, 0, cells, PIP_ROOM);
    for (u32 i = 0; i < n; ++i) {
        HandleRecord* model = nullptr;
        FrameAddImageListItem(frame, &cells[i], g_pips, 0, layer, models ? &model : nullptr);
        if (model) models->Push(model);
    }
}

// Sub-kind 8 looks the kind up in the table, so kind 7 gives art 8 and kind 9 gives none. A
// specific sub-kind has art under kind 5 alone: sub-kind 2 there gives 12, while kind 3 with
// sub-kind 0 gives ART_NONE.
u32 UiCtlProgressStatusArt(u32 kind, u32 subKind) {
    if (kind >= KIND_COUNT) EdErrorAssert("", FILE_PROGRESS, 601);
    if (subKind > SUBKIND_ANY) EdErrorAssert("", FILE_PROGRESS, 602);
    if (subKind == SUBKIND_ANY) return KIND_ART[kind];
    return kind == KIND_TITLE ? ART_TITLE_FIRST + subKind : ART_NONE;
}
