// The score chart's plot: background, grid, time labels and one ribbon per team, drawn with the
// renderer in plot units and moved by the scroll offset.
#include "Game/Info/ScoreHistory.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliApi.h"
#include "Client/CliFrame.h"
#include "Client/UiMsgIds.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgMem.h"
#include "Text/ConstColor.h"
#include "Ui/UiFileIds.h"

namespace {

// Turns score columns into dynamic ribbons and draws them with prebuilt background, grid and label
// models. The models share one set of plot units; the offset names the unit at the left edge, and
// Render shifts the view by it. Changes of column, offset, size or score set a dirty flag, and the
// ribbons are rebuilt at the next draw begin, while labels and moved models are updated as the
// message arrives. The plot tells its parent how far the samples overrun the width, and the parent
// sends scroll positions back.
constexpr u32 VERTEX_FORMAT = 265;  // position, colour, one texture set
// The arrays go to the renderer as raw memory, so member order and size have to match
// VERTEX_FORMAT: 12 bytes of position, 4 of colour and 8 of texture coordinates, 24 in all.
struct Vertex {
    float x, y, z;
    u32 color;
    float u, v;
};
constexpr u32 WHITE = 0xFFFFFFFFu;
constexpr u32 BACKGROUND = 0xC0000000u;
constexpr u32 LINE_ALPHA = 0xC0000000u;
constexpr u32 LABEL_COLOR = 0xFFFFEAB8u;
constexpr u32 GRID_GREY = 0xFF808080u;
constexpr u32 MATERIAL_FLAGS = 0x3E0;
constexpr u32 TEXTURE_OP = 15, TEXTURE_FLAGS = 154, MATERIAL_SORT = 15;
constexpr float FONT_SIZE = 7.0f;
constexpr u32 FONT_FIRST = 40, FONT_END = 63;  // "(" to ">", the end exclusive
constexpr float TICK_BOTTOM = 7.0f, TICK_TOP = 15.0f;
constexpr float DASH_HALF = 0.5f;  // the dashed lines' thickness is ours
constexpr float GRID_LEVELS[3] = {0.25f, 0.5f, 0.75f};
constexpr u32 DASH_W = 8, DASH_H = 4, TICK_W = 32, TICK_H = 8, TICK_MIDDLE_ROW = 4;
constexpr u32 LABEL_CACHE_STEP = 64;

// A row owns both handles until FreeRows closes them. Samples are fetched by number, while
// visibility messages address a row by its index in the array.
struct Row {
    u32 number;
    u32 visible;
    HandleRecord* model;
    HandleRecord* set;
};

struct CachedLabel {
    u32 seconds;
    HandleRecord* model;
};

struct History {
    u32 frame = 0;
    float width = SCORE_DEFAULT_WIDTH, height = SCORE_DEFAULT_HEIGHT;
    // Set by changes that affect the ribbons and cleared in BuildRows, so several changes between
    // two draws cost one rebuild.
    bool dirty = true;
    bool laidOut = false;
    u32 column = 0;
    u32 offset = 0;
    HandleRecord* background = nullptr;
    HandleRecord* font = nullptr;
    HandleRecord* grid = nullptr;
    // Borrowed from the cache, which owns the models; closing them here as well would release them
    // twice.
    Array<HandleRecord*> labels{64};
    Array<CachedLabel> cache{LABEL_CACHE_STEP};  // sorted by second count
    Array<u32> firstRow{64};
    Array<Row> rows{8};
    // Scratch space that each row overwrites in turn; nothing in it is valid beyond the row being
    // built.
    Array<u32> values{64};
    Array<ScorePoint> points{64};
    Array<u16> indices{64};
    Array<Vertex> vertices{64};
    Array<ScoreLabel> spans{64};
};

// Accepts null and leaves null behind, so the rebuild functions can call it before the first model
// exists and a second close does nothing.
void Close(HandleRecord*& h) {
    if (h) HandleClose(h);
    h = nullptr;
}

// The texels have to number w * h, row after row without gaps, as they are copied in one block.
// The image is just a carrier and is freed once the texture is made.
HandleRecord* Texture(u32 w, u32 h, const u32* texels) {
    const ImgSize size{w, h};
    void* image = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
    std::memcpy(ImgLevels(image)[0], texels, size_t(w) * h * 4);
    const u32 side[2] = {w, h};
    HandleRecord* texture = GrTextureCreate(image, IMG_FMT_ARGB_8888, side, 1, GR_TEX_ONE_LEVEL);
    GrImageFree(image);
    return texture;
}

HandleRecord* TexturedMaterial(HandleRecord* texture) {
    const u32 op = TEXTURE_OP, flags = TEXTURE_FLAGS;
    return GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, MATERIAL_FLAGS, MATERIAL_SORT);
}

// A quad of two triangles with texture coordinates that repeat every `repeat` units across.
void Quad(Array<Vertex>* v, Array<u16>* idx, float x0, float y0, float x1, float y1, float repeat) {
    // Indices count from the vertices already present, so several quads can share the arrays: the
    // second one gets 4, 5, 6, 4, 6, 7. The 16-bit base limits a part to 65536 vertices.
    const u16 b = static_cast<u16>(v->Count());
    // A quad 80 units wide with a repeat of 8 gets u1 = 10, which is ten copies of the texture.
    const float u1 = (x1 - x0) / repeat;
    v->Push({x0, y0, 0, WHITE, 0, 1});
    v->Push({x1, y0, 0, WHITE, u1, 1});
    v->Push({x1, y1, 0, WHITE, u1, 0});
    v->Push({x0, y1, 0, WHITE, 0, 0});
    for (u16 i : {b, u16(b + 1), u16(b + 2), b, u16(b + 2), u16(b + 3)}) idx->Push(i);
}

HandleRecord* Part(Array<Vertex>& v, Array<u16>& idx) {
    return GrGeosetCreate(v.Count(), VERTEX_FORMAT, v.Data(), idx.Count(), idx.Data(), 0);
}

void MakeGrid(History* h) {
    Close(h->grid);
    u32 dash[DASH_W * DASH_H];
    // The left four texels of each eight are grey and the rest transparent. Repeated every 8
    // units, this gives dashes of 4 units with gaps of 4.
    for (u32 y = 0; y < DASH_H; ++y)
        for (u32 x = 0; x < DASH_W; ++x) dash[y * DASH_W + x] = x < DASH_W / 2 ? GRID_GREY : 0;
    u32 tick[TICK_W * TICK_H] = {};
    // Column 0 forms the upright tick and row 4 the line through it; row 0 stays transparent. The
    // quad from 7 to 15 is 8 units high, one for each texel row, and repeats once per label step.
    for (u32 y = 1; y < TICK_H; ++y) tick[y * TICK_W] = WHITE;
    for (u32 x = 0; x < TICK_W; ++x) tick[TICK_MIDDLE_ROW * TICK_W + x] = WHITE;
    // The grid moves in whole label steps and can lag behind the offset by almost one step. The
    // extra step of length keeps the right edge covered.
    const float length = h->width + SCORE_LABEL_STEP;
    Array<Vertex> v(16);
    Array<u16> idx(24);
    for (float level : GRID_LEVELS) {
        const float y = SCORE_PLOT_BOTTOM + (h->height - SCORE_PLOT_BOTTOM) * level;
        Quad(&v, &idx, 0, y - DASH_HALF, length, y + DASH_HALF, static_cast<float>(DASH_W));
    }
    // The dashed lines and the ticks need different textures, so they become two parts of one
    // model. The arrays are cleared between them to make the second part's indices start at 0
    // again.
    HandleRecord* parts[2] = {Part(v, idx), nullptr};
    v.Clear();
    idx.Clear();
    Quad(&v, &idx, 0, TICK_BOTTOM, length, TICK_TOP, static_cast<float>(SCORE_LABEL_STEP));
    parts[1] = Part(v, idx);
    h->grid = GrModelCreate(2, parts);
    HandleRecord* textures[2] = {Texture(DASH_W, DASH_H, dash), Texture(TICK_W, TICK_H, tick)};
    for (u32 i = 0; i < 2; ++i) {
        HandleRecord* m = TexturedMaterial(textures[i]);
        if (m) GrModelSetPartMaterial(h->grid, i, m);
        Close(m);
        Close(textures[i]);
        Close(parts[i]);
    }
}

void MakeBackground(History* h) {
    Close(h->background);
    const float rect[4] = {0, 0, h->width, h->height};
    HandleRecord* material = GrBuildColorMaterial(BACKGROUND, MATERIAL_FLAGS, 0);
    h->background = GrBuildQuadModel(rect, 1, 0, material);
    Close(material);
}

// Moves a model to x (the background and grid follow the scroll offset).
void MoveTo(HandleRecord* model, float x) {
    if (!model) return;
    GrTransPushIdentity(GR_TRANS_MODEL);
    GrTransTranslate(GR_TRANS_MODEL, Vec3{x, 0, 0});
    GrModelSetTransform(model, 0, GrTransTop(GR_TRANS_MODEL));
}

// The cache is keyed by seconds alone, and a hit returns the model at the x it was first built
// with. The same second count must therefore come with the same x each time.
HandleRecord* Label(History* h, u32 seconds, float x) {
    u32 lo = 0, hi = h->cache.Count();
    // Finds the first entry not below the wanted count, which is also where a new one belongs.
    // With 10, 20, 30 cached, 20 ends at index 1 and is a hit; 25 ends at index 2 and is inserted
    // before 30.
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (h->cache[mid].seconds < seconds)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < h->cache.Count() && h->cache[lo].seconds == seconds) return h->cache[lo].model;
    char16_t text[SCORE_LABEL_CHARS];
    ScoreHistoryLabelText(seconds, text, SCORE_LABEL_CHARS);
    const float position[3] = {x, 0, 0};
    const float clip[4] = {x, 0, x + SCORE_LABEL_STEP * 4.0f, FONT_SIZE};
    HandleRecord* model = GrFontBuildModel(h->font, text, -1, FONT_SIZE, position, clip, LABEL_COLOR, 0);
    // A failed build is not cached, so the label is tried again the next time the labels are made.
    if (!model) return nullptr;
    h->cache.Insert(lo, CachedLabel{seconds, model});
    return model;
}

void MakeLabels(History* h) {
    h->labels.Clear();
    // The labels depend on offset and width, so both have to be up to date before this runs.
    ScoreHistoryLabels(h->offset, h->width, &h->spans);
    for (const ScoreLabel& l : h->spans)
        if (HandleRecord* m = Label(h, l.seconds, l.x)) h->labels.Push(m);
}

void FreeRows(History* h) {
    for (Row& r : h->rows) {
        Close(r.model);
        Close(r.set);
    }
    h->rows.Clear();
}

// The character module is absent in a bare frame system: no rows then.
bool HasScores() {
    return CliHasContext(PROP_SLOT_CHARACTER);
}

void BuildRow(History* h, Row& r) {
    h->values.Clear();
    if (HasScores()) CharCliGetScoreColumn(r.number, h->column, &h->values);
    ScoreRibbonBuild(h->values.Data(), h->values.Count(), h->offset, h->width, h->height, &h->points,
                     &h->indices);
    const u32 n = h->points.Count();
    // The bounds handed over with the vertices are in plot units, so they start at the offset and
    // not at 0.
    const float lo[3] = {static_cast<float>(h->offset), 0, 0}, hi[3] = {h->offset + h->width, h->height, 0};
    auto* v = static_cast<Vertex*>(GrDynasetLockVertices(r.set, n));
    // The ribbon's material is a plain colour, so the texture coordinates are unused, but the
    // vertex format still has room for them and they are filled with zeros.
    for (u32 i = 0; i < n; ++i) v[i] = {h->points[i].x, h->points[i].y, 0, WHITE, 0, 0};
    GrDynasetUnlockVertices(r.set, lo, hi);
    GrDynasetSetIndices(r.set, h->indices.Count(), h->indices.Data());
}

void BuildRows(History* h) {
    // Hidden rows are rebuilt too, so showing one again needs no new geometry.
    for (Row& r : h->rows) BuildRow(h, r);
    h->dirty = false;
}

// Series 0 with samples answers 0 on the first call, with the cursor moved to 1: the walk goes on;
// any other 0 ends it. Series 0 is never drawn.
void ReadRows(History* h) {
    // The old rows go first, even when there are no scores to replace them. New rows start
    // visible, so a fresh list forgets which ones were hidden.
    FreeRows(h);
    if (!HasScores()) return;
    u32 cursor = 0;
    for (bool first = true;; first = false) {
        const u32 number = CharCliEnumScoreSeries(&cursor);
        if (number == 0) {
            if (first && cursor == 1) continue;
            break;
        }
        Row r{number, 1, nullptr, GrDynasetCreate(VERTEX_FORMAT, 0)};
        HandleRecord* set = r.set;
        r.model = GrModelCreate(1, &set);
        HandleRecord* material =
            GrBuildColorMaterial((ConstColorGetRgb(number) & 0x00FFFFFFu) | LINE_ALPHA, MATERIAL_FLAGS, 0);
        if (material) GrModelSetPartMaterial(r.model, 0, material);
        Close(material);
        h->rows.Push(r);
    }
    BuildRows(h);
}

u32 SampleCount(History* h) {
    // The first row stands for all of them when samples are counted; without rows the count is 0.
    if (h->rows.IsEmpty() || !HasScores()) return 0;
    h->firstRow.Clear();
    CharCliGetScoreColumn(h->rows[0].number, h->column, &h->firstRow);
    return h->firstRow.Count();
}

void TellOverflow(History* h, u32 samples) {
    FrameNotifyParent(h->frame, 6, ScoreHistoryOverflow(samples, h->width), 0);
}

void Render(History* h) {
    if (!GrDeviceExists()) return;
    GrTransSave(GR_TRANS_VIEW);
    // Shifting the view left by the offset brings plot units to the window: at offset 100, a point
    // at 130 appears at 30. Saving before and restoring after keeps the shift from reaching later
    // drawing.
    GrTransTranslate(GR_TRANS_VIEW, Vec3{-static_cast<float>(h->offset), 0, 0});
    Array<HandleRecord*> models(64);
    if (h->background) models.Push(h->background);
    if (h->grid) models.Push(h->grid);
    for (HandleRecord* l : h->labels) models.Push(l);
    // Visibility is read at each draw, which is why changing it does not set the dirty flag.
    for (const Row& r : h->rows)
        if (r.visible && r.model) models.Push(r.model);
    if (!models.IsEmpty()) {
        GrModelAttachViewList(models.Count(), models.Data());
        GrDeviceDrawModels(nullptr, models.Count(), models.Data(), 0);
    }
    GrTransRestore(GR_TRANS_VIEW, 1);
}

void Scroll(History* h, i32 position) {
    ASSERT_MSG(position >= 0, "ScoreHistory: a negative scroll position");
    // The lowest bit is dropped to keep the offset even, so position 37 scrolls to 36. The steps
    // below use this rounded offset.
    h->offset = static_cast<u32>(position) & ~1u;
    h->dirty = true;
    MakeLabels(h);
    MoveTo(h->background, static_cast<float>(h->offset));
    // The background follows the offset exactly, but the grid moves by whole label steps, so its
    // ticks stay at fixed plot positions and scroll along with the ribbons.
    MoveTo(h->grid, static_cast<float>(h->offset / SCORE_LABEL_STEP * SCORE_LABEL_STEP));
}

void Create(History* h, u32 frame, u32 column) {
    h->frame = frame;
    h->column = column;
    h->font = GrFontCreate(0, GrFontSize{7, 7});
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(UI_FILE_SCORE_CHART_FONT, name);
    // The labels' digits and colon, codes 48 to 58, lie inside this range. The font has to be
    // ready before MakeLabels builds text with it.
    GrFontAddRange(h->font, FONT_FIRST, FONT_END, name);
    MakeBackground(h);
    MakeGrid(h);
    MakeLabels(h);
    // Reading the rows also builds their ribbons, so the column must be stored and the plot size
    // set by now.
    ReadRows(h);
    FrameSubscribe(frame, UI_MSG_SCORE_LIST);
    FrameSubscribe(frame, UI_MSG_SCORE_VALUE);
    FrameSubscribe(frame, FRAME_MSG_DRAW_BEGIN);
}

void Destroy(History* h) {
    FreeRows(h);
    // Closing the cached models covers the label list too, since that list just borrows them.
    for (CachedLabel& c : h->cache) Close(c.model);
    h->cache.Clear();
    h->labels.Clear();
    Close(h->background);
    Close(h->grid);
    Close(h->font);
}

}  // namespace

u32 ScoreHistoryProc(const FrameMsg* msg, uptr value, uptr out) {
    // These two messages are handled before the object is looked up, because they arrive when
    // there is none yet; any other message without an object goes to the default handler.
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            if (value) *reinterpret_cast<FrameClassQuery*>(value)->style |= FRAME_STYLE_UNIT_MOUSE;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_MSG(!*msg->instance, "ScoreHistory: a second object for the frame");
            auto* h = ::new (MEM_ALLOC(sizeof(History), 0)) History{};
            *msg->instance = reinterpret_cast<uptr>(h);
            // The value points to the creation parameter and is not the column itself; without one
            // the plot starts with column 0.
            const u32 column = value ? static_cast<u32>(*reinterpret_cast<const uptr*>(value)) : 0;
            ASSERT_MSG(column <= 2, "ScoreHistory: no such column");
            Create(h, msg->frameId, column);
            return 0;
        }
        default:
            break;
    }
    auto* h = msg->instance ? reinterpret_cast<History*>(*msg->instance) : nullptr;
    if (!h) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_DESTROY:
            Destroy(h);
            // The object was built by placement new in raw memory, so its destructor is called by
            // hand to release the arrays before the memory is freed.
            h->~History();
            MemFree(h);
            *msg->instance = 0;
            return 0;
        case FRAME_MSG_RENDER:
            Render(h);
            return 0;
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (!l) return 0;
            if (l->contentWidth != h->width || l->contentHeight != h->height) {
                h->width = l->contentWidth;
                h->height = l->contentHeight;
                MakeBackground(h);
                MakeGrid(h);
                // Freshly built models stand at 0, so they have to be moved to the current scroll
                // offset again.
                MoveTo(h->background, static_cast<float>(h->offset));
                MoveTo(h->grid, static_cast<float>(h->offset / SCORE_LABEL_STEP * SCORE_LABEL_STEP));
                MakeLabels(h);
                h->dirty = true;
            }
            // The overflow is first reported here, once the real width has replaced the default
            // one.
            if (!h->laidOut) {
                h->laidOut = true;
                TellOverflow(h, SampleCount(h));
            }
            return 0;
        }
        case FRAME_MSG_DRAW_BEGIN:
            // Rebuilding at draw begin puts the new ribbons in place before Render gathers the
            // models.
            if (h->dirty) BuildRows(h);
            return 0;
        case SCORE_HISTORY_SET_ROW_VISIBLE: {
            const auto* w = reinterpret_cast<const u32*>(value);
            if (!w) return 0;
            ASSERT_MSG(w[0] < h->rows.Count(), "ScoreHistory: no such row");
            // The message carries two numbers: the row's index and its new visible state.
            h->rows[w[0]].visible = w[1];
            return 0;
        }
        case SCORE_HISTORY_SET_COLUMN:
            ASSERT_MSG(value <= 2, "ScoreHistory: no such column");
            h->column = static_cast<u32>(value);
            h->dirty = true;
            MakeLabels(h);
            return 0;
        case SCORE_HISTORY_SCROLL:
            Scroll(h, static_cast<i32>(value));
            return 0;
        case UI_MSG_SCORE_LIST:
            ReadRows(h);
            return 0;
        case UI_MSG_SCORE_VALUE: {
            h->dirty = true;
            const auto* count = reinterpret_cast<const u32*>(value);
            // The message may bring the sample count; without it, the first row's samples are
            // counted.
            TellOverflow(h, count ? *count : SampleCount(h));
            return 0;
        }
        default:
            return FrameDefaultProc(msg, value, out);
    }
}
