// The map window's five layers: the local map image, the world map view, the party and hero flags,
// the map markers and, while observing, the agents.
#include "Game/Map/GmMapWindowLayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgFmt.h"
#include "Game/Compass/CompassGr.h"
#include "Game/Compass/CompassMarker.h"
#include "Game/Compass/CompassParts.h"
#include "Game/Map/GmMapGeometry.h"
#include "Game/Map/GmMapGr.h"
#include "Game/Map/GmMapView.h"
#include "Game/Map/GmMapWindow.h"
#include "Game/Map/GmMapWindowView.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Infinity stands for a position that is not set. It survives being stored and compared, so an
// unplaced marker equals itself from one refresh to the next.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr u32 kDynFormat = 0x109;
constexpr u32 kWhite = 0xFFFFFFFFu;
// A DXT1 block covers 4 by 4 texels in 8 bytes, so image sizes and cuts are counted in blocks
// rather than texels.
constexpr u32 kBlockBytes = 8;
constexpr u32 kBlocksPerSide = GM_MAP_LOCAL_TEXTURE / 4;

// Fetched anew at each call instead of being kept, because GmMapWindowSetHostForTest can replace
// the host while layers are alive.
const GmMapWindowHost& Host() { return GmMapWindowGetHost(); }

bool Finite2(const float p[2]) { return std::isfinite(p[0]) && std::isfinite(p[1]); }
// Set when either coordinate is finite; NaN counts as unset.
bool IsSet(const float p[2]) {
    // Looser than Finite2: {infinity, 5} counts as set, while {infinity, infinity} and {NaN, 5} do
    // not.
    if (std::isnan(p[0]) || std::isnan(p[1])) return false;
    return std::isfinite(p[0]) || std::isfinite(p[1]);
}

// The result keeps the map's own y direction. Picking compares such points as they are, but model
// geometry and transforms in this file take y negated.
void ToWorld(const GmMapWindowView& v, const float game[2], float out[2]) { GmMapGameToWorld(v.mapRect, game, out); }

// A dynamic geometry with the 24-byte vertex of the dots, and a one-part model over it.
struct DynModel {
    HandleRecord* set = nullptr;
    HandleRecord* model = nullptr;
    // Without a device both handles stay null, and the code that writes or draws them checks for
    // that. The caller keeps its own handle to the material and closes it after this call.
    void Create(HandleRecord* material, u32 layer) {
        if (!GrDeviceExists()) return;
        set = GrDynasetCreate(kDynFormat, 0);
        HandleRecord* g = set;
        model = GmMapModel(1, &g);
        if (material) GrModelSetPartMaterial(model, 0, material);
        GrModelSetLayer(model, layer);
    }
    // A copy would close the same two handles a second time, so a DynModel stays a member of its
    // layer and is not copied.
    ~DynModel() {
        HandleCloseSafe(model);
        HandleCloseSafe(set);
    }
};

// Replaces the whole contents of the geometry and works out the bounding box passed on at unlock.
// An empty list writes no vertices and no indices and leaves a zero box at the origin, which is
// how old dots disappear.
void WriteDyn(HandleRecord* set, const std::vector<CompassDotVertex>& vs, const std::vector<u16>& idx) {
    if (!set) return;
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (size_t i = 0; i < vs.size(); ++i) {
        const float p[3] = {vs[i].x, vs[i].y, vs[i].z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = i == 0 ? p[k] : std::min(lo[k], p[k]);
            hi[k] = i == 0 ? p[k] : std::max(hi[k], p[k]);
        }
    }
    // The lock may give null. The copy is then skipped, but the unlock still runs so that the pair
    // stays balanced.
    void* out = GrDynasetLockVertices(set, u32(vs.size()));
    if (out && !vs.empty()) std::memcpy(out, vs.data(), vs.size() * sizeof(CompassDotVertex));
    GrDynasetUnlockVertices(set, lo, hi);
    GrDynasetSetIndices(set, u32(idx.size()), idx.empty() ? nullptr : idx.data());
}

// Appends one square of half size h around (x, y), with y up and v0 on the upper edge. Corners go
// upper left, upper right, lower left, lower right, so a second quad starts at n = 4 and gets
// indices 4, 5, 6, 6, 5, 7. GmMapLayerMarkerState relies on this order and on four vertices per
// quad.
void Quad(std::vector<CompassDotVertex>* vs, std::vector<u16>* idx, float x, float y, float h, u32 color, float u0,
          float v0, float du, float dv) {
    const u16 n = u16(vs->size());
    vs->push_back({x - h, y + h, 0, color, u0, v0});
    vs->push_back({x + h, y + h, 0, color, u0 + du, v0});
    vs->push_back({x - h, y - h, 0, color, u0, v0 + dv});
    vs->push_back({x + h, y - h, 0, color, u0 + du, v0 + dv});
    const u16 q[6] = {n, u16(n + 1), u16(n + 2), u16(n + 2), u16(n + 1), u16(n + 3)};
    idx->insert(idx->end(), q, q + 6);
}

// Draws models through the view's projection.
void DrawModels(const GmMapWindowView& v, u32 count, HandleRecord* const* models) {
    if (!count || !GrDeviceExists()) return;
    // Both transforms are saved before PushProjection and restored in reverse order, so drawing
    // one layer does not change the transforms of what is drawn next.
    GrTransSave(GR_TRANS_VIEW);
    GrTransSave(GR_TRANS_PROJECTION);
    v.PushProjection();
    // The calls below work on a copy of the list. MarkersLayer passes the address of its own
    // handle members here, and nothing done to the list can reach them.
    std::vector<HandleRecord*> list(models, models + count);
    GrModelAttachViewList(count, list.data());
    GrDeviceDrawModels(nullptr, count, list.data(), 0);
    GrTransRestore(GR_TRANS_PROJECTION, 1);
    GrTransRestore(GR_TRANS_VIEW, 1);
}

void PlaceScaled(HandleRecord* model, float x, float y, float s) {
    if (!model) return;
    GrTransPushIdentity(GR_TRANS_MODEL);
    GrTransTranslate(GR_TRANS_MODEL, {x, y, 0});
    GrTransPushScale(GR_TRANS_MODEL, s);
    GrModelSetTransform(model, 0, GrTransTop(GR_TRANS_MODEL));
}

// The pointer's pixel position in the frame (y up) from a -1..1 record.
void PointerPixels(const GmMapWindowView& v, const FrameMouseMsg& m, float out[2]) {
    // In a frame 400 pixels wide, m.x = -1 gives 0, 0.5 gives 1.5 * 0.5 * 400 = 300 and 1 gives
    // 400.
    out[0] = (m.x + 1) * 0.5f * v.size[0];
    out[1] = (m.y + 1) * 0.5f * v.size[1];
}

void ShowTip(const GmMapWindowView& v, const FrameMouseMsg& m, const char16_t* text) {
    if (!text) {
        FrameClearTooltip(v.frame);
        return;
    }
    const UiTipParam tip{text};
    FrameSetTooltip(v.frame, 0, UiTipProc, reinterpret_cast<uptr>(&tip), sizeof tip);
    float at[2];
    PointerPixels(v, m, at);
    // 32 pixels to the right of the pointer and, since y points up here, 32 below it.
    const float offset[2] = {at[0] + 32, at[1] - 32};
    FrameSetTooltipAnchor(v.frame, 10, 10, offset);
}

// ---- Local map ----------------------------------------------------------------------------------------
struct LocalLayer final : GmMapWindowLayer {
    LocalLayer(GmMapWindowView* v, u32 file) : GmMapWindowLayer(v) {
        CompassDxtImage img;
        if (!Host().mapImage || !Host().mapImage(file, &img)) return;
        // GmMapLocalCut copies whole blocks without checking the data length, so this is the check
        // it depends on. A 512 by 256 image needs 128 * 64 * 8 = 65536 bytes.
        if (img.width == 0 || img.height == 0 || img.width % 4 || img.height % 4 ||
            img.blocks.size() < size_t(img.width / 4) * (img.height / 4) * kBlockBytes) {
            LogPrintA(1, "MapWindow: map image %u is not whole DXT1 blocks\n", file);
            return;
        }
        // Rounds up, so a partly filled last column or row still gets a texture: a width of 600
        // gives (600 + 255) / 256 = 3 columns.
        columns = (img.width + 255) / 256;
        rows = (img.height + 255) / 256;
        if (columns > GM_MAP_LOCAL_MAX_TEXTURES || rows > GM_MAP_LOCAL_MAX_TEXTURES) {
            LogPrintA(1, "MapWindow: map image %u is larger than 4096 texels\n", file);
            columns = rows = 0;
            return;
        }
        // Set before the device check, so that without a device the grid size and the edge
        // rectangle are still tracked and can be read through GmMapLayerLocalState.
        loaded = true;
        if (!GrDeviceExists()) return;
        std::vector<HandleRecord*> materials;
        std::vector<u8> blocks(size_t(kBlocksPerSide) * kBlocksPerSide * kBlockBytes);
        const u32 side[2] = {GM_MAP_LOCAL_TEXTURE, GM_MAP_LOCAL_TEXTURE};
        for (u32 r = 0; r < rows; ++r)
            for (u32 c = 0; c < columns; ++c) {
                // The same buffer serves each tile. The cut clears it first, so no blocks of the
                // previous tile remain.
                GmMapLocalCut(img, c, r, blocks.data());
                void* image = GrImageAlloc(IMG_FMT_DXT1, {GM_MAP_LOCAL_TEXTURE, GM_MAP_LOCAL_TEXTURE}, 1);
                std::memcpy(ImgLevels(image)[0], blocks.data(), blocks.size());
                HandleRecord* texture = GrTextureCreate(image, IMG_FMT_DXT1, side, 1, 32);
                GrImageFree(image);
                // Materials are gathered row by row, left to right, and handed to the grid model
                // in that order. Changing the loop nesting would put tiles in the wrong places.
                materials.push_back(GmMapMaterial(texture, 7, 410, nullptr, nullptr, 0x3E0, 0));
                HandleCloseSafe(texture);
            }
        // The image's upper left corner is the origin and rows run towards negative y: 3 columns
        // and 2 rows give {0, -512, 768, 0}. The image set below is the member; the loop's local
        // of the same name is out of scope by then.
        const float rect[4] = {0, -float(rows * 256), float(columns * 256), 0};
        image = GmMapBuildGridModel(rect, columns, rows, side, false, materials.data());
        for (HandleRecord* m : materials) HandleCloseSafe(m);
    }
    ~LocalLayer() override {
        HandleCloseSafe(edge);
        HandleCloseSafe(image);
    }
    // Keeps the edge geometry around the map until the view leaves the rectangle it was built for.
    // Zooming in keeps the view inside and costs nothing, while panning or zooming out past that
    // rectangle rebuilds it.
    void Update(float) override {
        if (!loaded) return;
        const float z = view->Zoom();
        const float w = view->size[0] / z, h = view->size[1] / z;
        const float vis[4] = {view->centre[0] - w / 2, -view->centre[1] - h / 2, view->centre[0] + w / 2,
                              -view->centre[1] + h / 2};
        const bool inside = hasEdge && vis[0] >= edgeRect[0] && vis[1] >= edgeRect[1] && vis[2] <= edgeRect[2] &&
                            vis[3] <= edgeRect[3];
        if (inside) return;
        // Stored even without a device, so edgeRect is the last view that went outside the
        // previous rectangle, whether or not a model was built.
        std::copy(vis, vis + 4, edgeRect);
        hasEdge = true;
        const u32* b = view->bounds;
        // The bounds are unsigned, so each is made a float before the minus; negating a u32 would
        // wrap. The negation also swaps upper and lower: {10, 20, 110, 220} becomes {10, -220,
        // 110, -20}.
        const float inner[4] = {float(b[0]), -float(b[3]), float(b[2]), -float(b[1])};
        if (!GrDeviceExists()) return;
        if (!edge)
            edge = GmMapBuildEdgeModel(inner, vis, 32);
        else
            GmMapUpdateEdgeModel(edge, inner, vis, 32);
    }
    void Draw() override {
        if (!edge || !image) return;
        HandleRecord* models[2] = {edge, image};
        DrawModels(*view, 2, models);
    }

    bool loaded = false;
    u32 columns = 0, rows = 0;
    HandleRecord* image = nullptr;
    HandleRecord* edge = nullptr;
    bool hasEdge = false;
    float edgeRect[4] = {0, 0, 0, 0};
};

// ---- World map ----------------------------------------------------------------------------------------
struct WorldLayer final : GmMapWindowLayer {
    // Sets up the map view completely before the first Update. The active quest is asked for here
    // because the quest messages only report later changes.
    explicit WorldLayer(GmMapWindowView* v) : GmMapWindowLayer(v) {
        map = GmMapViewCreate(v->world, 0);
        GmMapViewSetMapRect(map, v->mapRect);
        const u32* b = v->bounds;
        const float bounds[4] = {float(b[0]), -float(b[3]), float(b[2]), -float(b[1])};
        GmMapViewSetBounds(map, bounds);
        GmMapViewSetFog(map, GmMapShowsFog(GmMapGetHost().instanceType(), Host().mapFlags()));
        GmMapViewSetZoom(map, 1);
        GmMapViewSetOpacity(map, 1);
        i32 id = 0;
        float p[2] = {kInf, kInf};
        if (Host().activeQuest(&id, p)) SetQuest(id, p);
    }
    ~WorldLayer() override { GmMapViewDestroy(map); }
    // Converts the game point to world units only if its x is finite. Otherwise the point is
    // passed on unconverted, so an infinite position reaches the map view as infinity.
    void SetQuest(i32 id, const float position[2]) {
        float at[2] = {position[0], position[1]};
        if (std::isfinite(at[0])) ToWorld(*view, position, at);
        const float none[2] = {kInf, kInf};
        GmMapViewSetQuestMarkers(map, id, none, at);
        quest = id;
    }
    // The window, visible rectangle and player position are passed before GmMapViewUpdate, so that
    // the update works with this frame's values and not the last ones.
    void Update(float dt) override {
        float r[4];
        view->VisibleRect(r);
        GmMapViewSetTileWindow(map, r);
        GmMapViewSetVisibleRect(map, r);
        GmMapViewSetPlayerPosition(map, view->player);
        GmMapViewUpdate(map, dt);
    }
    void Message(u32 code, uptr value) override {
        switch (code) {
            case 0x1000008d: {
                const float* p = view->player;
                // A square around the player, in world units, with GM_MAP_QUEST_REFRESH as half
                // its side.
                const float r[4] = {p[0] - GM_MAP_QUEST_REFRESH, p[1] - GM_MAP_QUEST_REFRESH,
                                    p[0] + GM_MAP_QUEST_REFRESH, p[1] + GM_MAP_QUEST_REFRESH};
                GmMapViewRefreshArea(map, r);
                break;
            }
            case 0x100000ca: GmMapViewRefreshFrontier(map); break;
            case 0x10000147:
            case 0x1000014a:
            case 0x1000014c:
            case 0x1000014d: {
                const auto* q = reinterpret_cast<const CharCliQuestMsg*>(value);
                if (!q) break;
                i32 active = 0;
                float ignored[2];
                // A message about a quest other than the active one must not move the marker. If
                // the host reports no active quest, the quest in the message is taken.
                if (Host().activeQuest(&active, ignored) && active != i32(q->id)) break;
                const float p[2] = {q->x, q->y};
                SetQuest(i32(q->id), p);
                break;
            }
            case 0x10000149:
                GmMapViewClearQuestMarkers(map);
                quest = -1;
                break;
            case 0x1000014b: {
                const u32* id = reinterpret_cast<const u32*>(value);
                // The test for quest >= 0 matters because -1 means none, and an id of 0xFFFFFFFF
                // would turn into -1 and match it.
                if (id && quest >= 0 && i32(*id) == quest) {
                    GmMapViewClearQuestMarkers(map);
                    quest = -1;
                }
                break;
            }
            default: break;
        }
    }
    void Draw() override {
        if (GrDeviceExists()) GmMapViewDraw(map);
    }
    void DrawOver() override {
        if (GrDeviceExists()) GmMapViewDrawQuestMarker(map);
    }

    GmMapView* map = nullptr;
    i32 quest = -1;
};

// ---- Markers -------------------------------------------------------------------------------------
const CompassMarkerSource& Markers() {
    static const CompassMarkerSource fallback = CompassDefaultMarkerSource();
    return Host().markers ? *Host().markers : fallback;
}

// Visible on the map: flag bit 0, a wholly explored map, or an explored cell (a cell outside the
// grid is not explored; a grid of width 0 explores everything).
bool MarkerVisible(const CompassMarkerRecord& r, const float world[2]) {
    if ((r.flags & 1) || Markers().fullyRevealed()) return true;
    u32 width = 0, height = 0, count = 0;
    const u32* words = nullptr;
    Markers().explored(&width, &height, &words, &count);
    if (width == 0) return true;
    if (!Finite2(world)) return false;
    // Each cell covers 32 by 32 world units. In a grid 10 wide, the point {70, 100} is in cell (2,
    // 3), which is bit 2 + 10 * 3 = 32, the lowest bit of word 1.
    const float cx = std::floor(world[0] / 32), cy = std::floor(world[1] / 32);
    // Must come before the casts, since converting a negative float to an unsigned integer is
    // undefined. The bit number is 64-bit so that a large grid cannot overflow it.
    if (!(cx >= 0 && cy >= 0 && cx < float(width) && cy < float(height))) return false;
    const u64 bit = u64(cx) + u64(width) * u64(cy);
    // Words that end early read as clear.
    if (!words || bit / 32 >= count) return false;
    return (words[bit / 32] >> (bit % 32)) & 1;
}

// The table is indexed by marker id, and an id of 0 here means the marker was never seen. A cell
// of 0xFFFFFFFF means it has no place in the atlas. A cell once given is kept, even after the
// marker is dropped, so it can return to the same place.
struct MarkerEntry {
    u32 id = 0;
    u32 cell = 0xFFFFFFFFu;
    bool visible = false;
    float x = kInf, y = kInf;
};

// Has no destructor on purpose of use: pages are moved when the vector grows, and the handles are
// closed by the destructor of MarkersLayer alone.
struct MarkerPage {
    bool built = false;  // false: geometry to rebuild
    HandleRecord* texture = nullptr;
    HandleRecord* material = nullptr;
    HandleRecord* set = nullptr;
    std::vector<u32> ids;  // by cell within the page
    std::vector<CompassDotVertex> vertices;
    std::vector<u16> indices;
};

struct MarkersLayer final : GmMapWindowLayer {
    explicit MarkersLayer(GmMapWindowView* v) : GmMapWindowLayer(v) {
        if (GrDeviceExists())
            if (HandleRecord* mat = CompassFileMaterial(GM_MAP_MARKER_HIGHLIGHT, 4, 0, 0x3E0, 0)) {
                // A square of side 1 around its centre, so the scale given to PlaceScaled is
                // directly its width.
                highlight = CompassQuadModel(-0.5f, -0.5f, 0.5f, 0.5f, mat);
                HandleClose(mat);
            }
        RefreshAll();
        if (v->frame) FrameSubscribe(v->frame, 0x1000008e);
    }
    ~MarkersLayer() override {
        HandleCloseSafe(highlight);
        HandleCloseSafe(model);
        for (MarkerPage& p : pages) {
            HandleCloseSafe(p.set);
            HandleCloseSafe(p.material);
            HandleCloseSafe(p.texture);
        }
    }
    // Takes in the current markers, then visits known ones whose record is gone so that Refresh
    // can hide them. The second loop can walk the table while calling Refresh because those ids
    // already lie within it, so it is not resized. The guard ends the first loop even if the
    // enumeration does not.
    void RefreshAll() {
        u32 cursor = 0;
        CompassMarkerRecord r{};
        for (u32 guard = 0; guard < GM_MAP_MARKER_MAX_ID && Markers().enumerate(&cursor, &r); ++guard)
            if (r.id) Refresh(r.id);
        // Entries the character module dropped.
        for (MarkerEntry& e : table)
            if (e.id && !Markers().get(e.id, &r)) Refresh(e.id);
    }
    // Only marks the page. The geometry is rebuilt in the next Update, so several changes in one
    // frame cost one rebuild.
    void Dirty(const MarkerEntry& e) {
        if (e.cell != 0xFFFFFFFFu) pages[e.cell / GM_MAP_MARKER_CELLS_PER_PAGE].built = false;
    }
    void AddPage() {
        MarkerPage page;
        if (GrDeviceExists()) {
            // Room for 4 by 4 icons of 32 texels, the layout that BuildPage uses for its texture
            // coordinates.
            const u32 size[2] = {128, 128};
            page.texture = GrTextureCreateBlank(IMG_FMT_ARGB_8888, size, 1, 112);
            if (page.texture) page.material = GmMapMaterial(page.texture, 7, 66, nullptr, nullptr, 0x3E0, 0);
            page.set = GrDynasetCreate(kDynFormat, 0);
        }
        pages.push_back(std::move(page));
        // The model has one part per page, so a new page needs a new model.
        rebuildModel = true;
    }
    // Brings one entry in line with its record: hides it if the record is gone, gives it a cell
    // when first seen, marks its page if position or visibility changed, and copies its icon. Ids
    // of 0 or from GM_MAP_MARKER_MAX_ID up are ignored.
    void Refresh(u32 id) {
        if (id == 0 || id >= GM_MAP_MARKER_MAX_ID) return;
        // The table must grow before the reference below is taken, because resizing moves the
        // entries.
        if (table.size() <= id) table.resize(id + 1);
        MarkerEntry& e = table[id];
        CompassMarkerRecord r{};
        if (!Markers().get(id, &r) || r.id != id) {
            if (e.id && e.visible) {
                e.visible = false;
                Dirty(e);
            }
            return;
        }
        const float game[2] = {r.x, r.y};
        float world[2] = {kInf, kInf};
        if (Finite2(game)) ToWorld(*view, game, world);
        const bool visible = Finite2(world) && MarkerVisible(r, world);
        if (e.id == 0) {
            e.id = id;
            // Cells are not reused, so the count only grows. A marker that finds the atlas full
            // keeps its entry without a cell, is neither drawn nor picked, and the log line
            // appears once per layer.
            if (cellsUsed >= GM_MAP_MARKER_MAX_PAGES * GM_MAP_MARKER_CELLS_PER_PAGE) {
                if (!atlasFullLogged) LogPrintA(1, "MapWindow: the marker atlas is full; marker %u is not drawn\n", id);
                atlasFullLogged = true;
            } else {
                // Cells are handed out in sequence, so the first cell of a page is the moment to
                // add that page, before it is indexed below. Appending to ids then keeps the
                // position in the list equal to the cell within the page.
                e.cell = cellsUsed++;
                if (e.cell % GM_MAP_MARKER_CELLS_PER_PAGE == 0) AddPage();
                pages[e.cell / GM_MAP_MARKER_CELLS_PER_PAGE].ids.push_back(id);
                Dirty(e);
            }
        }
        if (visible != e.visible || world[0] != e.x || world[1] != e.y) Dirty(e);
        e.visible = visible;
        e.x = world[0], e.y = world[1];
        if (e.cell == 0xFFFFFFFFu) return;
        const u32 page = e.cell / GM_MAP_MARKER_CELLS_PER_PAGE;
        // Copied on each refresh, even if the geometry is unchanged, because the icon or its
        // colour may differ while the marker stays in place.
        if (Markers().copyIcon)
            Markers().copyIcon(e.cell, r.iconFile, r.colorIndex);
        else
            CompassCopyIcon(pages[page].texture, e.cell, r.iconFile, r.colorIndex);
    }
    void BuildPage(MarkerPage& p) {
        p.vertices.clear();
        p.indices.clear();
        // Half of 32 pixels in world units: at zoom 2 this is 8, a quad 16 units wide that covers
        // 32 pixels.
        const float h = 16 / view->Zoom();
        for (const u32 id : p.ids) {
            const MarkerEntry& e = table[id];
            const u32 n = e.cell % GM_MAP_MARKER_CELLS_PER_PAGE;
            // Cell 6 of a page is column 2, row 1, which gives u0 = 64 / 128 = 0.5 and v0 = 32 /
            // 128 = 0.25.
            const float u0 = float(32 * (n % 4)) / 128, v0 = float(32 * (n / 4)) / 128;
            // A hidden marker keeps its quad with alpha 0, so quad i still belongs to ids[i]. An
            // unplaced one sits at the origin, because infinite vertices would spoil the bounding
            // box in WriteDyn.
            const u32 color = e.visible ? kWhite : 0x00FFFFFFu;
            const bool placed = std::isfinite(e.x) && std::isfinite(e.y);
            const float x = placed ? e.x : 0, y = placed ? e.y : 0;
            Quad(&p.vertices, &p.indices, x, -y, h, color, u0, v0, 0.25f, 0.25f);
        }
        WriteDyn(p.set, p.vertices, p.indices);
        p.built = true;
        ++rebuilds;
    }
    void Update(float) override {
        for (MarkerPage& p : pages)
            if (!p.built) BuildPage(p);
        // Parts are listed in page order, so part i takes the material of page i. The old model is
        // closed first, as it has too few parts.
        if (rebuildModel && GrDeviceExists()) {
            HandleCloseSafe(model);
            std::vector<HandleRecord*> sets;
            for (MarkerPage& p : pages) sets.push_back(p.set);
            model = sets.empty() ? nullptr : GmMapModel(u32(sets.size()), sets.data());
            for (u32 i = 0; model && i < pages.size(); ++i)
                if (pages[i].material) GrModelSetPartMaterial(model, i, pages[i].material);
            if (model) GrModelSetLayer(model, 6);
        }
        rebuildModel = false;
        focus = Host().focusMarker();
        float game[2];
        if (focus && Host().markerPosition(focus, game) && Finite2(game)) {
            float w[2];
            ToWorld(*view, game, w);
            PlaceScaled(highlight, w[0], -w[1], 32 / view->Zoom());
        } else {
            // Without a usable position the focus is dropped for this frame, and Draw then leaves
            // out the highlight.
            focus = 0;
        }
    }
    void ZoomChanged() override {
        // The quad size in world units is written into the vertices, so a new zoom needs new
        // geometry on each page.
        for (MarkerPage& p : pages) p.built = false;
    }
    u32 Pick(const FrameMouseMsg& m) const {
        std::vector<float> pts;
        std::vector<u32> ids;
        for (const MarkerEntry& e : table)
            if (e.id && e.visible && e.cell != 0xFFFFFFFFu) {
                pts.push_back(e.x), pts.push_back(e.y);
                ids.push_back(e.id);
            }
        const i32 i = GmMapLayerPick(*view, m, pts.data(), u32(ids.size()), GM_MAP_MARKER_PICK);
        return i < 0 ? 0 : ids[size_t(i)];
    }
    // Returns 1 for a hit on a marker even if no request is sent, as when the player is not
    // observing or the id is too large.
    u32 MouseDown(const FrameMouseMsg& m) override {
        const u32 id = Pick(m);
        if (!id) return 0;
        if (GmMapGetHost().observing()) {
            // Message 71 carries the id in 8 bits.
            if (id > 255)
                LogPrintA(1, "MapWindow: marker %u does not fit the observe request\n", id);
            else
                Host().observeMarker(id);
        }
        return 1;
    }
    void Hover(const FrameMouseMsg& m) override {
        const u32 id = Pick(m);
        // The tip changes only when another marker, or none, comes under the pointer. While it
        // stays on one marker, the tip keeps its first place.
        if (id == hovered) return;
        hovered = id;
        CompassMarkerRecord r{};
        ShowTip(*view, m, id && Markers().get(id, &r) ? r.text : nullptr);
    }
    void Message(u32 code, uptr value) override {
        if (code == 0x1000008d) RefreshAll();
        if (code == 0x1000008e) Refresh(u32(value));
    }
    void Draw() override {
        if (focus && highlight) DrawModels(*view, 1, &highlight);
        if (model) DrawModels(*view, 1, &model);
    }

    std::vector<MarkerEntry> table;
    std::vector<MarkerPage> pages;
    HandleRecord* model = nullptr;
    HandleRecord* highlight = nullptr;
    bool rebuildModel = false;
    u32 cellsUsed = 0;
    u32 hovered = 0;
    u32 focus = 0;
    u32 rebuilds = 0;
    bool atlasFullLogged = false;
};

// ---- Flags ---------------------------------------------------------------------------------------
struct FlagsLayer final : GmMapWindowLayer {
    // Slot 0 is the party's flag and slots 1 to 3 those of the first three active heroes. The slot
    // also selects the image column.
    struct Flag {
        DynModel dyn;
        bool set = false;
        float game[2] = {kInf, kInf};
        float world[2] = {0, 0};
        float v0 = 0;
        float scale = 1;
    };
    explicit FlagsLayer(GmMapWindowView* v) : GmMapWindowLayer(v) {
        images = GrDeviceExists() ? CompassOpenImageList(GM_MAP_FLAG_IMAGES, 8, 32, 32, 128, 64, 17) : nullptr;
        for (u32 s = 0; s < 4; ++s) {
            HandleRecord* mat = nullptr;
            if (images) {
                float size[2], origin[2];
                mat = FrameImageListGetMaterial(images, s, size, origin);
            }
            flags[s].dyn.Create(mat, 6);
            HandleCloseSafe(mat);
        }
        float p[2] = {kInf, kInf};
        Host().partyFlag(p);
        Set(0, p);
        for (u32 n = 1; n < 4; ++n) {
            float q[2] = {kInf, kInf};
            // The point is reset on failure, so that anything the host wrote before returning
            // false does not show as a flag.
            if (!Host().heroFlag(n, q)) q[0] = q[1] = kInf;
            Set(n, q);
        }
    }
    ~FlagsLayer() override { HandleCloseSafe(images); }
    // Tells whether a flag stands on a visible marker. Distance is measured in game units, while
    // visibility needs the world point, so both are used.
    bool OnMarker(const float game[2]) const {
        u32 cursor = 0;
        CompassMarkerRecord r{};
        for (u32 guard = 0; guard < GM_MAP_MARKER_MAX_ID && Markers().enumerate(&cursor, &r); ++guard) {
            const float mg[2] = {r.x, r.y};
            if (!Finite2(mg)) continue;
            float w[2];
            ToWorld(*view, mg, w);
            if (!MarkerVisible(r, w)) continue;
            const float dx = mg[0] - game[0], dy = mg[1] - game[1];
            if (dx * dx + dy * dy < GM_MAP_FLAG_ON_MARKER_SQ) return true;
        }
        return false;
    }
    // Stores the point and shows or hides the flag. An unset flag stops there and keeps its old
    // geometry, which does no harm as its model is hidden.
    void Set(u32 slot, const float game[2]) {
        Flag& f = flags[slot];
        f.set = IsSet(game);
        f.game[0] = game[0], f.game[1] = game[1];
        if (f.dyn.model) GrModelSetVisible(f.dyn.model, f.set ? 1 : 0);
        if (!f.set) return;
        // The images form 4 columns and 2 rows, and a flag on a marker takes the second row. Slot
        // 2 on a marker starts at u0 = 0.5, v0 = 0.5.
        f.v0 = OnMarker(game) ? 0.5f : 0.0f;
        std::vector<CompassDotVertex> vs;
        std::vector<u16> idx;
        const float u0 = float(slot) * 0.25f;
        const u16 n = 0;
        // Unlike the markers, the corners are in pixels around the origin. Place scales them by 1
        // / zoom, so a zoom change only needs a new transform and no new vertices.
        vs.push_back({-16, 16, 0, kWhite, u0, f.v0});
        vs.push_back({16, 16, 0, kWhite, u0 + 0.25f, f.v0});
        vs.push_back({-16, -16, 0, kWhite, u0, f.v0 + 0.5f});
        vs.push_back({16, -16, 0, kWhite, u0 + 0.25f, f.v0 + 0.5f});
        const u16 q[6] = {n, 1, 2, 2, 1, 3};
        idx.assign(q, q + 6);
        WriteDyn(f.dyn.set, vs, idx);
        Place(f);
    }
    void Place(Flag& f) {
        ToWorld(*view, f.game, f.world);
        f.scale = 1 / view->Zoom();
        PlaceScaled(f.dyn.model, f.world[0], -f.world[1], f.scale);
    }
    void ZoomChanged() override {
        for (Flag& f : flags)
            if (f.set) Place(f);
    }
    void Message(u32 code, uptr value) override {
        if (!value) return;
        if (code == UI_MSG_VIEW_POINT) {
            const float* p = reinterpret_cast<const float*>(value);
            Set(0, p);
        } else if (code == UI_MSG_HERO_MOVE_POINT) {
            const u32 agent = *reinterpret_cast<const u32*>(value);
            // The message holds the agent in its first 4 bytes and the point in the two floats
            // after it.
            float p[2];
            std::memcpy(p, reinterpret_cast<const u8*>(value) + 4, sizeof p);
            // Only the first three active heroes have a flag.
            for (u32 n = 1; agent && n < 4; ++n)
                if (Host().activeHero(n) == agent) {
                    Set(n, p);
                    break;
                }
        }
    }
    void Draw() override {
        HandleRecord* models[4];
        u32 count = 0;
        for (Flag& f : flags)
            if (f.dyn.model) models[count++] = f.dyn.model;
        DrawModels(*view, count, models);
    }

    Flag flags[4];
    HandleRecord* images = nullptr;
};

// ---- Agents ---------------------------------------------------------------------------------------
u32 Dim(u32 c) { return (c & 0xFF000000u) | ((c >> 1) & 0x007F7F7Fu); }

struct AgentsLayer final : GmMapWindowLayer {
    explicit AgentsLayer(GmMapWindowView* v) : GmMapWindowLayer(v) {
        if (GrDeviceExists()) {
            HandleRecord* mat = CompassFileMaterial(GM_MAP_AGENT_DOTS, 7, 482, 0x3E0, 10);
            dots.Create(mat, 6);
            HandleCloseSafe(mat);
            if (HandleRecord* r = CompassFileMaterial(GM_MAP_AGENT_RING, 4, 2458, 0x3E0, 11)) {
                ring = CompassQuadModel(-0.5f, -0.5f, 0.5f, 0.5f, r);
                HandleClose(r);
                const u32 clear = 0;
                GrModelSetColor(ring, &clear);
                CompassPlaceModel(ring, 0, 0, 7);
                CompassSetTexScale(ring, 0, 0.5f, 0.5f, 0, 0);
            }
        }
        if (v->frame) FrameSubscribe(v->frame, 0x10000022);
    }
    ~AgentsLayer() override { HandleCloseSafe(ring); }
    // Rebuilds the dots from scratch each frame, as agents move and come and go. ids[i] belongs to
    // positions 2i and 2i + 1, which Pick relies on; positions keep the map's y, while the
    // vertices have it negated.
    void Update(float) override {
        target = GmMapGetHost().controlledAgent();
        out.ids.clear();
        out.positions.clear();
        out.vertices.clear();
        out.indices.clear();
        out.ring = {false, 0, 0, 0, 0};
        if (ring) {
            const u32 clear = 0;
            GrModelSetColor(ring, &clear);
        }
        const float m = 7 / view->Zoom();
        for (const CompassDotGroup& g : COMPASS_DOT_GROUPS) {
            found.clear();
            Host().queryAgents(g.mask, &found);
            for (const u32 agent : found) {
                float p[2];
                if (!Host().agentPoint(agent, p) || std::isnan(p[0]) || std::isnan(p[1])) continue;
                // 65536 / 4 = 16384 quads. The break leaves only the current group, and later
                // groups stop at their first usable agent in the same way.
                if (out.ids.size() >= 0x10000 / 4) break;  // 16-bit indices
                float w[2];
                ToWorld(*view, p, w);
                out.ids.push_back(agent);
                out.positions.push_back(w[0]);
                out.positions.push_back(w[1]);
                const u32 c = Host().agentColor(agent);
                const float e = g.second ? 0.5f : 0.0f;
                CompassAppendDotQuad(&out.vertices, &out.indices, w[0], -w[1], m, g.dimmed ? Dim(c) : c, e);
                // A target of 0 means none. The ring is three times the 7 used for the dots, and
                // it takes the dot's texture offset e so that the two match.
                if (agent == target && target) out.ring = {true, w[0], -w[1], 21 / view->Zoom(), e};
            }
        }
        WriteDyn(dots.set, out.vertices, out.indices);
        if (ring && out.ring.shown) {
            CompassPlaceModel(ring, out.ring.x, out.ring.y, out.ring.scale);
            CompassSetTexScale(ring, 0, 0.5f, 0.5f, out.ring.texU, 0);
            const u32 yellow = 0xFFFFFF00u;
            GrModelSetColor(ring, &yellow);
        }
    }
    u32 Pick(const FrameMouseMsg& m) const {
        std::vector<float> pts;
        std::vector<u32> ids;
        for (size_t i = 0; i < out.ids.size(); ++i)
            if (GmMapGetHost().agentHasView(out.ids[i])) {
                pts.push_back(out.positions[2 * i]), pts.push_back(out.positions[2 * i + 1]);
                ids.push_back(out.ids[i]);
            }
        const i32 i = GmMapLayerPick(*view, m, pts.data(), u32(ids.size()), GM_MAP_AGENT_PICK);
        return i < 0 ? 0 : ids[size_t(i)];
    }
    u32 MouseDown(const FrameMouseMsg& m) override {
        const u32 agent = Pick(m);
        if (!agent) return 0;
        // The record lives on the stack, so its address is valid only while broadcast runs.
        const u32 rec[2] = {(m.flag & 1) ? 3u : 6u, agent};
        Host().broadcast(GM_MAP_AGENT_CLICKED, reinterpret_cast<uptr>(rec));
        handled = true;
        return 1;
    }
    void Hover(const FrameMouseMsg& m) override {
        const u32 agent = Pick(m);
        if (agent == hovered) return;
        hovered = agent;
        ShowTip(*view, m, agent ? Host().agentName(agent) : nullptr);
    }
    void Message(u32 code, uptr) override {
        if (code != 0x10000022) return;
        // A click on an agent sets handled, which makes the next such message leave the view
        // alone. Otherwise the message brings the view back to the player. The flag serves for one
        // message only.
        if (!handled) view->SetTarget(view->player, false);
        handled = false;
    }
    void Draw() override {
        HandleRecord* models[2];
        u32 n = 0;
        if (dots.model) models[n++] = dots.model;
        if (ring) models[n++] = ring;
        DrawModels(*view, n, models);
    }

    DynModel dots;
    HandleRecord* ring = nullptr;
    CompassDots out;
    std::vector<u32> found;  // kept: the per-frame query allocates nothing once grown
    u32 target = 0;
    u32 hovered = 0;
    bool handled = false;
};

}  // namespace

// These functions return a layer made with new, which the caller must delete. The layer goes on
// using the view, so the view must outlive it.
GmMapWindowLayer* GmMapLayerLocalCreate(GmMapWindowView* view, u32 imageFile) { return new LocalLayer(view, imageFile); }
GmMapWindowLayer* GmMapLayerWorldCreate(GmMapWindowView* view) { return new WorldLayer(view); }
GmMapWindowLayer* GmMapLayerFlagsCreate(GmMapWindowView* view) { return new FlagsLayer(view); }
GmMapWindowLayer* GmMapLayerMarkersCreate(GmMapWindowView* view) { return new MarkersLayer(view); }
GmMapWindowLayer* GmMapLayerAgentsCreate(GmMapWindowView* view) { return new AgentsLayer(view); }

// Returns the index of the nearest point within r pixels, or -1. With r = 10 and zoom 2 the reach
// is 5 units, so a point at a squared distance of 25 just misses. On a tie the earlier point wins.
i32 GmMapLayerPick(const GmMapWindowView& view, const FrameMouseMsg& m, const float* points, u32 count, float r) {
    const float mouse[2] = {m.x, m.y};
    float v[2];
    view.MouseToView(mouse, v);
    const float reach = r / view.Zoom();
    float best = reach * reach;
    i32 found = -1;
    for (u32 i = 0; i < count; ++i) {
        const float dx = v[0] - points[2 * i], dy = v[1] - points[2 * i + 1];
        const float d = dx * dx + dy * dy;
        if (d < best) best = d, found = i32(i);
    }
    return found;
}

void GmMapLocalCut(const CompassDxtImage& image, u32 column, u32 row, u8* out) {
    const u32 bw = image.width / 4, bh = image.height / 4;
    const u32 x0 = column * kBlocksPerSide, y0 = row * kBlocksPerSide;
    std::memset(out, 0, size_t(kBlocksPerSide) * kBlocksPerSide * kBlockBytes);
    // Keeps the subtractions below from wrapping, as they are unsigned. A tile wholly outside the
    // image stays zeroed.
    if (x0 >= bw || y0 >= bh) return;
    const u32 across = std::min(kBlocksPerSide, bw - x0), down = std::min(kBlocksPerSide, bh - y0);
    // Copies row by row because the image and the tile differ in width. With 64 blocks per side
    // and an image 150 blocks wide, column 2 starts at block 128 and copies 22 blocks per row; the
    // rest stays zero.
    for (u32 y = 0; y < down; ++y)
        std::memcpy(out + size_t(y) * kBlocksPerSide * kBlockBytes,
                    image.blocks.data() + (size_t(y0 + y) * bw + x0) * kBlockBytes, size_t(across) * kBlockBytes);
}

GmMapLocalState GmMapLayerLocalState(const GmMapWindowLayer* layer) {
    // Null or a layer of another kind fails the cast and yields an empty state, so callers may
    // pass any layer.
    const auto* l = dynamic_cast<const LocalLayer*>(layer);
    if (!l) return {};
    return {l->loaded, l->columns, l->rows, l->hasEdge, {l->edgeRect[0], l->edgeRect[1], l->edgeRect[2], l->edgeRect[3]}};
}

GmMapFlagState GmMapLayerFlagState(const GmMapWindowLayer* layer, u32 slot) {
    const auto* l = dynamic_cast<const FlagsLayer*>(layer);
    if (!l || slot >= 4) return {};
    const auto& f = l->flags[slot];
    return {f.set, f.world[0], f.world[1], f.v0, f.scale};
}

GmMapMarkerState GmMapLayerMarkerState(const GmMapWindowLayer* layer, u32 id) {
    const auto* l = dynamic_cast<const MarkersLayer*>(layer);
    // Alpha runs from 0 to 255, so 256 tells that the marker has no quad yet.
    if (!l || id >= l->table.size() || !l->table[id].id) return {false, false, 0xFFFFFFFFu, 256, 0};
    const MarkerEntry& e = l->table[id];
    GmMapMarkerState s{true, e.visible, e.cell, 256, 0};
    if (e.cell == 0xFFFFFFFFu) return s;
    const MarkerPage& p = l->pages[e.cell / GM_MAP_MARKER_CELLS_PER_PAGE];
    // A new id is in the list before its quad is built in the next Update, hence the second bound
    // on the vertices.
    for (size_t i = 0; i < p.ids.size() && 4 * i < p.vertices.size(); ++i)
        if (p.ids[i] == id) {
            s.alpha = p.vertices[4 * i].color >> 24;
            s.halfSize = (p.vertices[4 * i + 1].x - p.vertices[4 * i].x) / 2;
        }
    return s;
}

u32 GmMapLayerMarkerPages(const GmMapWindowLayer* layer) {
    const auto* l = dynamic_cast<const MarkersLayer*>(layer);
    return l ? u32(l->pages.size()) : 0;
}

u32 GmMapLayerMarkerRebuilds(const GmMapWindowLayer* layer) {
    const auto* l = dynamic_cast<const MarkersLayer*>(layer);
    return l ? l->rebuilds : 0;
}

GmMapAgentsState GmMapLayerAgentsState(const GmMapWindowLayer* layer) {
    const auto* l = dynamic_cast<const AgentsLayer*>(layer);
    if (!l) return {};
    // Points into the layer itself: it changes with the next Update and ends with the layer.
    return {&l->out, l->target, l->handled};
}

GmMapView* GmMapLayerWorldView(const GmMapWindowLayer* layer) {
    const auto* l = dynamic_cast<const WorldLayer*>(layer);
    // The layer still owns the view and destroys it in its destructor.
    return l ? l->map : nullptr;
}
