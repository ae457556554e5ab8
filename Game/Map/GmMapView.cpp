// The world map renderer: layers, tile cache, explored alpha, trail marks, quest markers and drawing.
#include "Game/Map/GmMapView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgApi.h"
#include "Game/Map/GmMapFrontier.h"
#include "Game/Map/GmMapGeometry.h"
#include "Game/Map/GmMapGr.h"
#include "Text/ConstWorld.h"

namespace {

// Draws the world map as a stack of models in a space where map y is negated, so that up is
// positive. Creation builds the lasting models; each update loads, fades and drops the streamed
// tiles; the setters store state and rebuild what depends on it. A draw gathers models with their
// alphas into one flat list cut into groups, submits the groups in order, and leaves behind which
// quest marker to show and how strongly. The marker's own draw call must therefore follow it. The
// host's explored grid feeds both the tiles' fog meshes and the base textures' alpha, so a change
// to it has to refresh both.
constexpr float kInf = std::numeric_limits<float>::infinity();
// Map units along a tile. LoadTile accepts only 512 x 512 images, so one texel covers one unit.
constexpr float kTile = 512;
constexpr float kFade = 0.25f;
// Time a tile may go without a request before GmMapViewUpdate frees it.
constexpr float kTileLife = 10;
constexpr u32 kTileCells = 16;  // explored cells along a tile
constexpr u32 kOverlayTexture = 52024;
constexpr u32 kLayerA[2] = {78881, 78880};
constexpr u32 kLayerB = 72304;
constexpr u32 kPaper = 72168;
constexpr u32 kTrailTexture = 66630;
constexpr u32 kMarkerTexture = 111829;
constexpr u32 kQuadFormat = 257;
constexpr u32 kFogFormat = 769;
// Counted in units of which 96 make one map unit, so a trail cell is 1152 / 96 = 12 map units
// wide.
constexpr float kTrailCell = 1152;
constexpr float kMarkerTurn = 0.3926991f;  // pi / 8 per second
// The cache starts at on. The first decoded tile has its material checked by the device, which
// moves the state to validated or to off; nothing leads back from off.
constexpr u32 kCacheOff = 0, kCacheOn = 1, kCacheValidated = 2;

// A cached tile, owned by the hash table. It stays there even when it has no file or its image was
// rejected; a null model then means there is nothing to draw, and the file is not looked up again
// while the entry lives.
struct Tile {
    u32 x, y;  // the key: the first two words
    HashNode node;
    HFile file = nullptr;
    // Time left of the fade-in, not an alpha: with 0.1 left DrawTiles uses 1 - 0.1 / 0.25 = 0.6,
    // and at 0 or below the tile is at full strength.
    float fade = kFade;
    HandleRecord* model = nullptr;
    float lastUse = 0;
    bool pending = false;
};

// A quest marker in map coordinates. Infinity in both coordinates means there is none.
struct Marker {
    float x = kInf, y = kInf;
    float angle = 0;
    HandleRecord* model = nullptr;
    bool Set() const { return std::isfinite(x) || std::isfinite(y); }
};

// Rounds down, so 0.5 gives 127 and only 1 or more gives 255.
u8 Byte(float v) { return u8(std::floor(std::clamp(v, 0.0f, 1.0f) * 255)); }

// Changes alpha alone and keeps the colour white: 0x80 gives 0x80FFFFFF.
void SetAlpha(HandleRecord* model, u32 alpha) {
    const u32 colour = (alpha << 24) | 0xFFFFFFu;
    GrModelSetColor(model, &colour);
}
// Scales colour and alpha together: 0x80 gives 0x80808080. The value must fit a byte, or the
// multiplication spills from one channel into the next.
void SetAll(HandleRecord* model, u32 v) {
    const u32 colour = v * 0x01010101u;
    GrModelSetColor(model, &colour);
}

// A quad over model rect (x0, y0)-(x1, y1) whose texture runs (0, 0) to (u1, v1) from the top-left.
HandleRecord* QuadGeoset(float x0, float y0, float x1, float y1, float u1, float v1) {
    // Each vertex is x, y, z, u, v, in the order top-left, top-right, bottom-left, bottom-right.
    // Model y points up while v runs down, so v is 0 at y1.
    const float v[20] = {x0, y1, 0, 0, 0, x1, y1, 0, u1, 0, x0, y0, 0, 0, v1, x1, y0, 0, u1, v1};
    const u16 idx[6] = {0, 3, 2, 0, 1, 3};
    return GrGeosetCreate(4, kQuadFormat, v, 6, idx, 0);
}

// Takes over the geoset and closes the caller's handle to it. The material stays the caller's to
// close, which lets several models share one.
HandleRecord* ModelOf(HandleRecord* geoset, HandleRecord* material) {
    HandleRecord* model = GmMapModel(1, &geoset);
    HandleClose(geoset);
    if (material) GrModelSetPartMaterial(model, 0, material);
    return model;
}

// A one-texture material of an archive file.
HandleRecord* FileMaterial(u32 file, u32 op, u32 textureFlags, const i32* sets, const u32* transforms, u32 sort) {
    // The texture handle is needed only until the material exists; the caller owns the material
    // that is returned.
    HandleRecord* texture = GmMapTextureOfFile(file, 16);
    HandleRecord* m = GmMapMaterial(texture, op, textureFlags, sets, transforms, 0x3E0, sort);
    HandleCloseSafe(texture);
    return m;
}

// Starts from a pushed identity, so nothing an earlier caller left on the texture stack enters the
// result.
void TexTransform(HandleRecord* model, u32 slot, float tu, float tv, float su, float sv) {
    GrTransPushIdentity(GR_TRANS_TEXTURE);
    GrTransTranslate(GR_TRANS_TEXTURE, {tu, tv, 0});
    GrTransPushScale3(GR_TRANS_TEXTURE, {su, sv, 1});
    GrModelSetTexTransform(model, slot);
}

}  // namespace

// The visible rect, map rect, player and quest points are in map units with y down; bounds and
// outer are in model space with y up. Code that mixes the two has to negate y and swap top with
// bottom.
struct GmMapView {
    u32 world = 0, flags = 0;
    u32 detailCols = 0, detailRows = 0, baseCols = 0, baseRows = 0, tileCols = 0, tileRows = 0;
    // Texels along one square base texture. A base texel covers 8 map units: 32 tile columns over
    // 4 base columns give 32 * 512 / 8 / 4 = 512.
    u32 S = 0;
    // Tile cache.
    HashTable tiles;
    HandleRecord* overlay = nullptr;
    u32 enabled = kCacheOn;
    // Borrowed pointers into the tile table: tiles still being read, and tiles with a model that
    // are fading in. FreeTile has to take a tile out of both before deleting it.
    std::vector<Tile*> pending, fading;
    // True until a window of nonzero size has been requested. Tiles requested before then are read
    // with waiting and appear without a fade.
    bool firstPass = true;
    GmMapFrontier* frontier = nullptr;
    HandleRecord *detail = nullptr, *base = nullptr, *layerA = nullptr, *layerB = nullptr, *paper = nullptr;
    HandleRecord *vignette = nullptr, *trail = nullptr, *trailSet = nullptr;
    // Row by row, at y * baseCols + x. The view keeps its own handles so that RefreshBase can
    // write into textures the base model is already using.
    std::vector<HandleRecord*> baseTextures;
    Array<HandleRecord*> frontierModels{64};
    Marker markers[2];
    // Set by DrawTiles and DrawBase, read by GmMapViewDrawQuestMarker.
    u32 chosen = 1, chosenAlpha = 0;
    Array<HandleRecord*> drawList{64};
    // End offsets into drawList: 1, 5, 6 means the groups [0, 1), [1, 5) and [5, 6).
    Array<u32> groups{64};
    std::vector<GmMapViewDrawn> drawn;
    float time = 0, opacity = 1, zoom = 1, scale = 1;
    float visible[4] = {0, 0, 0, 0};
    // Size of the last tile window. The negative start makes the first GmMapViewSetTileWindow
    // compute the tile counts.
    float window[2] = {-1, -1};
    u32 visCols = 0, visRows = 0;
    i32 firstX = 0, firstY = 0;
    float winLeft = 0, winTop = 0;
    u32 mapRect[4] = {0, 0, 0, 0};
    u32 fog = 0;
    float player[2] = {0, 0};
    float bounds[4] = {0, 0, 0, 0};  // model space: left, bottom, right, top
    // Outer edge of the vignette. It starts as the world's bounds and only grows, to take in each
    // visible rect that reaches past it.
    float outer[4] = {0, 0, 0, 0};
    i32 questId = -1;
    float questPoint[2] = {kInf, kInf}, questMapPoint[2] = {kInf, kInf};
    // The player's cell when the marks were last built. The start value matches no real cell, so
    // the first draw with fog builds them.
    u32 trailCell[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    std::vector<float> marks;
};

namespace {

// Asked of the host at each use, so a refresh works from the grid as it is then.
GmMapExplored Explored() {
    const CharCliExploredBits b = GmMapGetHost().explored();
    return {b.width, b.height, b.words};
}

// ---- Tiles -------------------------------------------------------------------------------------------------

Tile* FindTile(const GmMapView* v, u32 x, u32 y) {
    const u32 key[2] = {x, y};
    return static_cast<Tile*>(HashFindKey8(&v->tiles, key));
}

// The fog mesh of a tile: 16 x 16 cells with the explored corner values as second coordinates.
HandleRecord* FogGeoset(u32 tx, u32 ty) {
    const GmMapExplored bits = Explored();
    std::vector<float> v;
    std::vector<u16> idx;
    v.reserve(kTileCells * kTileCells * 4 * 7);
    for (u32 r = 0; r < kTileCells; ++r)
        for (u32 c = 0; c < kTileCells; ++c) {
            float k[4];
            // Cells are numbered across the whole map: column 3 of tile 2 is cell 2 * 16 + 3 = 35.
            // Corner values are computed per cell, so neighbouring cells do not share vertices.
            GmMapExploredCorners(GmMapExploredMask(bits, i32(tx * kTileCells + c), i32(ty * kTileCells + r)), k);
            // At most 16 * 16 * 4 = 1024 vertices, well within 16-bit indices.
            const u16 b = u16(v.size() / 7);
            for (u32 corner = 0; corner < 4; ++corner) {
                // Bit 0 of the corner steps right and bit 1 steps down, giving top-left,
                // top-right, bottom-left, bottom-right. The triangles below then wind as in
                // QuadGeoset.
                const u32 cc = c + (corner & 1), rr = r + (corner >> 1);
                const float x = float(tx) * kTile + float(cc) * 32, y = -(float(ty) * kTile + float(rr) * 32);
                const float vertex[7] = {x, y, 0, float(cc) / 16, float(rr) / 16, k[corner], k[corner]};
                v.insert(v.end(), vertex, vertex + 7);
            }
            for (const u16 i : {u16(b), u16(b + 3), u16(b + 2), u16(b), u16(b + 1), u16(b + 3)}) idx.push_back(i);
        }
    return GrGeosetCreate(u32(v.size() / 7), kFogFormat, v.data(), u32(idx.size()), idx.data(), 0);
}

// One pass over two textures: the tile's image is read through the first coordinate set, and the
// overlay all tiles share through the second, where FogGeoset puts the explored corner values.
HandleRecord* TileMaterial(GmMapView* v, HandleRecord* image) {
    const u32 passOps[1] = {7}, perPass[1] = {2};
    const u32 usage[2] = {9, 0x202};
    HandleRecord* textures[2] = {image, v->overlay};
    const u32 colourOps[2] = {0, 0}, alphaOps[2] = {16, 13}, stageFlags[2] = {384, 384};
    const i32 sets[2] = {0, 1};
    const u32 transforms[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    return GrMaterialCreateMultiStage(1, passOps, perPass, 2, usage, textures, colourOps, alphaOps, stageFlags, sets,
                                      transforms, 0x3E0, 0);
}

// Clears the pointer, so a later call, such as the one in FreeTile, does nothing.
void CloseFile(Tile* t) {
    if (t->file) HandleClose(t->file);
    t->file = nullptr;
}

// Decodes a pending tile whose data has arrived; false while it has not. With `wait` the read of
// data already in the archive is waited for (the first pass).
bool LoadTile(GmMapView* v, Tile* t, bool wait = false) {
    // True means the tile is finished with, not that it can be drawn: a failed or rejected image
    // also returns true, with model left null. False leaves it pending for another try.
    if (!t->file || (!wait && FileGetSize(t->file) == 0)) return false;
    u32 size = 0;
    const void* data = FileReadData(t->file, &size);
    if (!size) {
        if (data) FileFreeData(t->file, data);
        return false;
    }
    void* image = nullptr;
    u32 format = 0, levels = 0;
    ImgSize is{};
    const bool decoded = data && GrImageLoadFromMemory(size, data, &image, nullptr, &format, &is, &levels) && image;
    // The data goes back before the file is closed, because FileFreeData needs the open file.
    if (data) FileFreeData(t->file, data);
    CloseFile(t);
    t->pending = false;
    // A tile image of another size is treated as missing.
    if (!decoded || is.width != 512 || is.height != 512) {
        if (decoded) LogPrintA(2, "GmMapView: tile (%u, %u) is %ux%u, not 512x512.\n", t->x, t->y, is.width, is.height);
        if (image) GrImageFree(image);
        return true;
    }
    const u32 side[2] = {is.width, is.height};
    // An earlier tile may have turned the cache off while this one was still being read, so its
    // image is dropped.
    if (v->enabled == kCacheOff) {
        GrImageFree(image);
        return true;
    }
    HandleRecord* texture = GrTextureCreate(image, format, side, levels, 33);  // hands the image over
    HandleRecord* material = TileMaterial(v, texture);
    HandleCloseSafe(texture);
    if (v->enabled == kCacheOn) {
        // Only the first tile to get this far is checked, and its result stands for the rest,
        // since their materials differ only in the image.
        if (!material || !GrDeviceValidateMaterial(nullptr, material)) {
            LogPrintA(1, "GmMapView: the device cannot draw the tile material; tiles are off.\n");
            v->enabled = kCacheOff;
            HandleCloseSafe(material);
            return true;
        }
        v->enabled = kCacheValidated;
    }
    t->model = ModelOf(FogGeoset(t->x, t->y), material);
    HandleCloseSafe(material);
    return true;
}

void Unlink(std::vector<Tile*>& list, Tile* t) {
    list.erase(std::remove(list.begin(), list.end(), t), list.end());
}

// Also serves tiles whose read is unfinished: the file is closed here, and the model may still be
// null.
void FreeTile(GmMapView* v, Tile* t) {
    Unlink(v->pending, t);
    Unlink(v->fading, t);
    HashRemove(&v->tiles, t);
    CloseFile(t);
    HandleCloseSafe(t->model);
    delete t;
}

// Makes sure a tile is in the table and marks it as used now. A known tile only has its time
// renewed, so asking every frame is cheap.
void RequestTile(GmMapView* v, u32 x, u32 y) {
    if (Tile* t = FindTile(v, x, y)) {
        t->lastUse = v->time;
        return;
    }
    if (v->enabled == kCacheOff) return;
    Tile* t = new Tile;
    t->x = x, t->y = y;
    t->lastUse = v->time;
    const u32 key[2] = {x, y};
    // Added before the file is looked up, so that a map position without an image also gets an
    // entry and is not looked up again on each request.
    HashAdd(&v->tiles, t, HashBytes(key, 8));
    const u32 file = ConstWorldMapGetTile0(v->world, x, y);
    t->file = file ? FileOpenId(file, FILE_READ, nullptr) : nullptr;
    if (!t->file) return;
    t->pending = true;
    // On the first pass a finished tile skips the fade. If the waited read still gave no data, the
    // tile joins the pending list like the others.
    if (v->firstPass && LoadTile(v, t, true)) {
        t->fade = 0;
        return;
    }
    v->pending.push_back(t);
}

void RequestWindow(GmMapView* v) {
    for (u32 r = 0; r < v->visRows; ++r)
        for (u32 c = 0; c < v->visCols; ++c) {
            // 64-bit, because the first column or row can be negative and adding an unsigned count
            // to it in 32 bits would wrap.
            const i64 x = i64(v->firstX) + c, y = i64(v->firstY) + r;
            if (x < 0 || y < 0 || x >= i64(v->tileCols) || y >= i64(v->tileRows)) continue;
            RequestTile(v, u32(x), u32(y));
        }
    // GmMapViewCreate runs an update before any window is set; that empty request must not use up
    // the first pass.
    if (v->visCols && v->visRows) v->firstPass = false;
}

// ---- Explored alpha of the base --------------------------------------------------------------------------

u32 PowerOfTwoAtLeast(u32 n) {
    // Starts at 4 because a DXT3 block is 4 x 4 texels: 3 gives 4, 5 gives 8.
    u32 p = 4;
    while (p < n) p <<= 1;
    return p;
}

// Region in base texels [a, c) x [b, d).
void RefreshBase(GmMapView* v, i64 a, i64 b, i64 c, i64 d) {
    const GmMapExplored bits = Explored();
    // An explored cell must cover exactly 4 texels, one DXT3 block. A grid of another width could
    // not be mapped block by block, so the alpha is left as it is.
    if (u64(v->S) * v->baseCols != 4ull * bits.width) {
        LogPrintA(2, "GmMapView: explored grid of width %u does not fit the base of %u x %u texels.\n", bits.width,
                  v->baseCols, v->S);
        return;
    }
    // Moves the start back to a block boundary, 13 to 12. The ends need no rounding, since the
    // block sizes below are rounded up.
    a &= ~i64(3), b &= ~i64(3);
    const i64 S = v->S;
    for (u32 i = 0; i < v->baseRows; ++i)
        for (u32 j = 0; j < v->baseCols; ++j) {
            // The part of the region inside this texture, in texels of the whole base. Regions
            // reaching past the map's edge are cut here, so callers need not clamp the far side.
            const i64 x0 = std::max(a, i64(j) * S), x1 = std::min(c, i64(j + 1) * S);
            const i64 y0 = std::max(b, i64(i) * S), y1 = std::min(d, i64(i + 1) * S);
            if (x0 >= x1 || y0 >= y1) continue;
            u32 w = std::min(PowerOfTwoAtLeast(u32(x1 - x0)), u32(S)), h = std::min(PowerOfTwoAtLeast(u32(y1 - y0)), u32(S));
            i64 lx = x0 - i64(j) * S, ly = y0 - i64(i) * S;
            // Rounding up may run past the texture's edge, so the block is shifted back. With S =
            // 512 and texels 500 to 512, the width 12 becomes 16 and the start moves to 496, which
            // still covers the region.
            lx = std::min(lx, S - i64(w)), ly = std::min(ly, S - i64(h));
            const ImgSize size{w, h};
            void* image = GrImageAlloc(IMG_FMT_DXT3, size, 1);
            const i64 cellX = (i64(j) * S + lx) / 4, cellY = (i64(i) * S + ly) / 4;
            GmMapExploredDxt3(bits, i32(cellX), i32(cellY), w / 4, h / 4, static_cast<u8*>(ImgLevels(image)[0]));
            const u32 side[2] = {w, h};
            HandleRecord* block = GrTextureCreate(image, IMG_FMT_DXT3, side, 1, 50);
            // This texture does not take the image over, unlike the one LoadTile creates, so the
            // image is freed here.
            GrImageFree(image);
            const u32 point[2] = {u32(lx), u32(ly)};
            HandleRecord* dest = v->baseTextures[i * v->baseCols + j];
            if (block && dest) GrTextureBlt(dest, point, block, 4);
            HandleCloseSafe(block);
        }
}

// ---- Vignette -------------------------------------------------------------------------------------------

bool BoundsOverlapWorld(const GmMapView* v) {
    const ConstWorld* w = ConstWorldGet(v->world);
    // Negates y to compare with the world's y-down bounds; bottom is then the larger value. Rects
    // that merely touch do not count as overlapping.
    const float l = v->bounds[0], r = v->bounds[2], b = -v->bounds[1], t = -v->bounds[3];
    const float ox = std::min(r, float(w->boundsRight)) - std::max(l, float(w->boundsLeft));
    const float oy = std::min(b, float(w->boundsBottom)) - std::max(t, float(w->boundsTop));
    return ox > 0 && oy > 0;
}

void VignetteRects(const GmMapView* v, float inner[4], float* band) {
    // 4 units for each detail image beyond the first along the longer side: a 5 x 3 grid moves
    // each inner edge in by 16.
    const float shrink = 4.0f * float(std::max(v->detailCols, v->detailRows) - 1);
    inner[0] = v->bounds[0] + shrink, inner[1] = v->bounds[1] + shrink;
    inner[2] = v->bounds[2] - shrink, inner[3] = v->bounds[3] - shrink;
    *band = BoundsOverlapWorld(v) ? 85.0f : 16.0f;
}

// Has to run after a change to bounds or outer. Once made, the model is updated in place, so its
// handle stays the same.
void RebuildVignette(GmMapView* v) {
    float inner[4], band;
    VignetteRects(v, inner, &band);
    if (v->vignette)
        GmMapUpdateEdgeModel(v->vignette, inner, v->outer, band);
    else
        v->vignette = GmMapBuildEdgeModel(inner, v->outer, band);
}

// ---- Trail marks ------------------------------------------------------------------------------------------

void UpdateTrail(GmMapView* v) {
    u32 size[2] = {0, 0};
    const u16* grid = GmMapGetHost().trailGrid(size);
    const float left = float(v->mapRect[0]), bottom = float(v->mapRect[3]);
    u32 cell[2] = {0, 0};
    if (grid && size[0] && size[1]) {
        // 30 units right of the map's left edge is 30 * 96 / 1152 = 2.5, so column 2. Rows count
        // upwards from the map's bottom edge. A player outside the grid is put in the nearest
        // cell.
        const float cx = std::clamp((v->player[0] - left) * 96 / kTrailCell, 0.0f, float(size[0] - 1));
        const float cy = std::clamp((bottom - v->player[1]) * 96 / kTrailCell, 0.0f, float(size[1] - 1));
        cell[0] = u32(std::floor(cx)), cell[1] = u32(std::floor(cy));
    }
    // The mesh is rebuilt only when the player enters another cell, not on every draw.
    if (cell[0] == v->trailCell[0] && cell[1] == v->trailCell[1]) return;
    v->trailCell[0] = cell[0], v->trailCell[1] = cell[1];
    v->marks.clear();
    for (u32 i = 0; grid && i < size[1]; ++i)
        for (u32 j = 0; j < size[0]; ++j) {
            const u16 w = grid[i * size[0] + j];
            if (!w) continue;
            // The low 6 bits place the mark across its cell and the next 6 up it, in 63rds. In
            // column 2 a low value of 21 gives (21 / 63 + 2) * 12 = 28 units from the left edge. A
            // zero word means the cell has no mark.
            v->marks.push_back((float(w & 63) / 63 + float(j)) * kTrailCell / 96 + left);
            v->marks.push_back(bottom - (float((w >> 6) & 63) / 63 + float(i)) * kTrailCell / 96);
        }
    // Indices are 16-bit: 16383 quads end at index 65531. Marks beyond that are not drawn.
    const u32 n = u32(std::min<size_t>(v->marks.size() / 2, 0xFFFF / 4));
    float* out = static_cast<float*>(GrDynasetLockVertices(v->trailSet, n * 4));
    for (u32 k = 0; k < n; ++k) {
        const float x = v->marks[2 * k], y = -v->marks[2 * k + 1];
        // An 8 x 8 unit quad centred on the mark, laid out like QuadGeoset: 4 vertices of 5
        // floats, hence the step of 20 per quad.
        const float q[20] = {x - 4, y + 4, 0, 0, 0, x + 4, y + 4, 0, 1, 0, x - 4, y - 4, 0, 0, 1, x + 4, y - 4, 0, 1, 1};
        std::memcpy(out + 20 * k, q, sizeof q);
    }
    // The box spans the whole canvas instead of being fitted to the marks.
    const float lo[3] = {0, -float(v->tileRows) * kTile, 0}, hi[3] = {float(v->tileCols) * kTile, 0, 0};
    GrDynasetUnlockVertices(v->trailSet, lo, hi);
    u16* idx = GrDynasetLockIndices(v->trailSet, n * 6);
    for (u32 k = 0; k < n; ++k) {
        const u16 b = u16(4 * k);
        const u16 q[6] = {b, u16(b + 3), u16(b + 2), b, u16(b + 1), u16(b + 3)};
        std::memcpy(idx + 6 * k, q, sizeof q);
    }
    GrDynasetUnlockIndices(v->trailSet);
}

// ---- Quest markers -------------------------------------------------------------------------------------------

void ShowMarker(Marker& m, u32 which) {
    if (!m.model) return;
    if (!m.Set()) {
        GrModelSetVisible(m.model, 0);
        return;
    }
    // The two markers share one texture: marker 0 shows its right half, marker 1 its left half.
    TexTransform(m.model, 0, which == 0 ? 0.5f : 0.0f, 0, 0.5f, 1);
    GrModelSetVisible(m.model, 1);
}

// Copies the quest points into the markers and aims marker 0. The angle of marker 1 is left alone,
// so its spin carries on through a change of quest.
void ApplyQuestMarkers(GmMapView* v) {
    Marker& aimed = v->markers[0];
    Marker& spin = v->markers[1];
    aimed.x = v->questPoint[0], aimed.y = v->questPoint[1];
    spin.x = v->questMapPoint[0], spin.y = v->questMapPoint[1];
    aimed.angle = 0;
    const u32* r = v->mapRect;
    if (aimed.Set() && r[2] > r[0] && r[3] > r[1]) {
        // d runs from the map's centre to the marker and e from the player to it. The marker
        // points along d, outwards, unless the player's way there runs against d; then it points
        // along e. With centre (100, 100) and marker (150, 100), a player at (50, 100) gives angle
        // 0, while one at (200, 100) gives half a turn.
        const float dx = aimed.x - float(r[0] + r[2]) * 0.5f, dy = aimed.y - float(r[1] + r[3]) * 0.5f;
        const float ex = aimed.x - v->player[0], ey = aimed.y - v->player[1];
        const bool toward = ex * dx + ey * dy < 0;
        // y is negated because map y points down while the angle is measured with y up.
        aimed.angle = std::atan2(-(toward ? ey : dy), toward ? ex : dx);
    }
    ShowMarker(aimed, 0);
    ShowMarker(spin, 1);
}

// ---- Drawing --------------------------------------------------------------------------------------------------

void Add(GmMapView* v, HandleRecord* model, u32 alpha) {
    if (!model) return;
    v->drawList.Push(model);
    v->drawn.push_back({model, alpha});
}
// Closes the current group. Calling it with nothing added since the last one adds no further
// entry.
void EndGroup(GmMapView* v) {
    if (!v->groups.Count() || v->groups[v->groups.Count() - 1] != v->drawList.Count()) v->groups.Push(v->drawList.Count());
}

// Puts the detail model down first at full opacity, then the loaded tiles over it, so gaps and
// half-faded tiles show the detail image.
void DrawTiles(GmMapView* v, float x, u8 detailAlpha) {
    SetAlpha(v->detail, detailAlpha);
    Add(v, v->detail, detailAlpha);
    EndGroup(v);
    for (u32 r = 0; r < v->visRows; ++r)
        for (u32 c = 0; c < v->visCols; ++c) {
            const i64 tx = i64(v->firstX) + c, ty = i64(v->firstY) + r;
            // A negative index would wrap in the unsigned key. Indices past the far edge need no
            // test, as RequestWindow does not add such tiles.
            if (tx < 0 || ty < 0) continue;
            Tile* t = FindTile(v, u32(tx), u32(ty));
            if (!t || !t->model) continue;
            const float fade = t->fade > 0 ? 1 - t->fade / kFade : 1;
            const u32 a = Byte(x * v->opacity * fade);
            SetAlpha(t->model, a);
            Add(v, t->model, a);
        }
    EndGroup(v);
    // Holds only if DrawBase does not follow: below zoom 1 that call picks marker 1 instead.
    v->chosen = v->markers[0].Set() ? 0 : 1;
    v->chosenAlpha = Byte(x * v->opacity);
}

void DrawBase(GmMapView* v, float x, u8 detailAlpha) {
    // GmMapViewDraw passes 1 at zoom 0, where DrawTiles is not called, so the detail model has to
    // be added here.
    if (x == 1) {
        SetAlpha(v->detail, detailAlpha);
        Add(v, v->detail, detailAlpha);
        EndGroup(v);
    }
    const u32 a = Byte(x * v->opacity);
    SetAlpha(v->base, a);
    Add(v, v->base, a);
    EndGroup(v);
    v->chosen = 1;
    v->chosenAlpha = a;
}

}  // namespace

GmMapView* GmMapViewCreate(u32 world, u32 flags) {
    ASSERT(world < GM_MAP_WORLD_COUNT);
    GmMapView* v = new GmMapView;
    HashConstruct(&v->tiles);
    HashInitialize(&v->tiles, HASH_NODE_OFFSET(Tile, node), 8);
    v->overlay = GmMapTextureOfFile(kOverlayTexture, 16);
    v->frontier = GmMapFrontierCreate(world);
    const ConstWorld* w = ConstWorldGet(world);
    v->world = world, v->flags = flags;
    v->detailCols = w->columns1, v->detailRows = w->rows1;
    v->baseCols = w->columns2, v->baseRows = w->rows2;
    v->tileCols = w->columns0, v->tileRows = w->rows0;
    // Integer division; the world must have at least one base column.
    v->S = v->tileCols * 512 / 8 / v->baseCols;
    const float canvasW = float(v->tileCols) * kTile, canvasH = float(v->tileRows) * kTile;
    // The world's bounds have y down, so bottom and top are negated for model space.
    v->bounds[0] = float(w->boundsLeft), v->bounds[1] = -float(w->boundsBottom);
    v->bounds[2] = float(w->boundsRight), v->bounds[3] = -float(w->boundsTop);
    std::memcpy(v->outer, v->bounds, sizeof v->outer);
    // Keeps texture repeats square: a canvas of 8 x 4 tiles runs v to 0.5 while u runs to 1.
    const float vRatio = float(v->tileRows) / float(v->tileCols);
    if (flags & GM_MAP_VIEW_ANIMATED) {
        HandleRecord* ta = GmMapTextureOfFile(kLayerA[0], 16);
        HandleRecord* tb = GmMapTextureOfFile(kLayerA[1], 16);
        HandleRecord* textures[2] = {ta, tb};
        // Both textures read the same coordinates but have a transform each, so GmMapViewUpdate
        // can scroll them at different speeds.
        const u32 ops[2] = {7, 7}, stageFlags[2] = {3610, 3610}, transforms[2] = {0, 1};
        const i32 sets[2] = {0, 0};
        HandleRecord* ma = GrMaterialCreate(2, textures, ops, stageFlags, sets, transforms, 0x3E0, 0);
        HandleCloseSafe(ta);
        HandleCloseSafe(tb);
        v->layerA = ModelOf(QuadGeoset(0, -canvasH, canvasW, 0, 1, vRatio), ma);
        HandleCloseSafe(ma);
        const i32 set0[1] = {0};
        const u32 tr0[1] = {0};
        HandleRecord* mb = FileMaterial(kLayerB, 15, 3610, set0, tr0, 0);
        v->layerB = ModelOf(QuadGeoset(0, -canvasH, canvasW, 0, 1, vRatio), mb);
        HandleCloseSafe(mb);
    }
    {
        const i32 set0[1] = {0};
        const u32 tr0[1] = {0};
        HandleRecord* mp = FileMaterial(kPaper, 15, 3610, set0, tr0, 0);
        v->paper = ModelOf(QuadGeoset(0, -canvasH, canvasW, 0, 1, vRatio), mp);
        HandleCloseSafe(mp);
        // Repeats of the paper across the canvas width: 8 x 4 tiles give 4 * 512 / 192, about
        // 10.7.
        const float k = float(std::min(v->tileCols, v->tileRows)) * 512 * (1.0f / 192);
        TexTransform(v->paper, 0, 0, 0, k, k);
    }
    RebuildVignette(v);
    const float model[4] = {0, -canvasH, canvasW, 0};
    // Detail: the world's images, black where it has none.
    std::vector<HandleRecord*> materials;
    for (u32 y = 0; y < v->detailRows; ++y)
        for (u32 x = 0; x < v->detailCols; ++x) {
            const u32 file = ConstWorldMapGetTile1(world, x, y);
            HandleRecord* t = file ? GmMapTextureOfFile(file, 48) : GrBuildColorTexture(0xFF000000u, 0);
            materials.push_back(GmMapMaterial(t, 7, 410, nullptr, nullptr, 0x3E0, 0));
            HandleCloseSafe(t);
        }
    const u32 detailSize[2] = {512, 512};
    v->detail = GmMapBuildGridModel(model, v->detailCols, v->detailRows, detailSize, true, materials.data());
    for (HandleRecord* m : materials) HandleCloseSafe(m);
    materials.clear();
    // Base: blank DXT3 textures with the base images copied in, their alpha from the explored grid.
    const u32 baseSide[2] = {v->S, v->S};
    for (u32 y = 0; y < v->baseRows; ++y)
        for (u32 x = 0; x < v->baseCols; ++x) {
            HandleRecord* t = GrTextureCreateBlank(IMG_FMT_DXT3, baseSide, 1, 368);  // one level (flag 0x100)
            const u32 file = ConstWorldMapGetTile2(world, x, y);
            if (HandleRecord* image = file ? GmMapTextureOfFile(file, 2) : nullptr) {
                const u32 origin[2] = {0, 0};
                if (t) GrTextureBlt(t, origin, image, 0);
                HandleClose(image);
            }
            // Pushed even when null, to keep the row-by-row index RefreshBase relies on.
            v->baseTextures.push_back(t);
            materials.push_back(GmMapMaterial(t, 7, 410, nullptr, nullptr, 0x3E0, 0));
        }
    // Comes after the images are copied in, so that the copy cannot overwrite the explored alpha.
    RefreshBase(v, 0, 0, i64(v->S) * v->baseCols, i64(v->S) * v->baseRows);
    v->base = GmMapBuildGridModel(model, v->baseCols, v->baseRows, baseSide, false, materials.data());
    for (HandleRecord* m : materials) HandleCloseSafe(m);
    GmMapFrontierCollectModels(v->frontier, &v->frontierModels);
    // Trail marks.
    v->trailSet = GrDynasetCreate(kQuadFormat, 0);
    {
        HandleRecord* mt = FileMaterial(kTrailTexture, 7, 402, nullptr, nullptr, 15);
        // Not made through ModelOf, which would close the geoset: the view keeps that handle so
        // UpdateTrail can refill the mesh in place.
        v->trail = GmMapModel(1, &v->trailSet);
        if (mt) GrModelSetPartMaterial(v->trail, 0, mt);
        HandleCloseSafe(mt);
        GrModelSetLayer(v->trail, 6);
    }
    // Quest markers.
    {
        const u32 tr0[1] = {0};
        HandleRecord* mm = FileMaterial(kMarkerTexture, 7, 2458, nullptr, tr0, 0);
        for (Marker& m : v->markers) {
            // A unit quad centred on the origin, so the marker's draw call can turn it about its
            // middle and scale it to size.
            m.model = ModelOf(QuadGeoset(-0.5f, -0.5f, 0.5f, 0.5f, 1, 1), mm);
            GrModelSetVisible(m.model, 0);
            GrModelSetLayer(m.model, 6);
        }
        HandleCloseSafe(mm);
    }
    EndGroup(v);
    // No window is set yet, so this requests no tiles; it gives the animated layers their first
    // texture transforms.
    GmMapViewUpdate(v, 0);
    return v;
}

// Accepts null. Each FreeTile removes its tile from the table, which is how the loop ends and why
// the table is empty when it is destroyed.
void GmMapViewDestroy(GmMapView* v) {
    if (!v) return;
    while (Tile* t = static_cast<Tile*>(HashFirst(&v->tiles))) FreeTile(v, t);
    HashDestroy(&v->tiles);
    for (u32 i = 0; i < v->frontierModels.Count(); ++i) HandleClose(v->frontierModels[i]);
    GmMapFrontierDestroy(v->frontier);
    for (HandleRecord* t : v->baseTextures) HandleCloseSafe(t);
    for (HandleRecord* h : {v->overlay, v->detail, v->base, v->layerA, v->layerB, v->paper, v->vignette, v->trail,
                            v->trailSet, v->markers[0].model, v->markers[1].model})
        HandleCloseSafe(h);
    delete v;
}

void GmMapViewUpdate(GmMapView* v, float dt) {
    v->time += dt;
    for (Tile* t : v->pending) {
        if (LoadTile(v, t)) {
            Unlink(v->pending, t);
            if (t->model) v->fading.push_back(t);
            // One finished tile per update spreads the cost of decoding. The loop must also stop
            // here because Unlink has just changed the vector it walks.
            break;
        }
    }
    for (size_t i = 0; i < v->fading.size();) {
        Tile* t = v->fading[i];
        t->fade -= dt;
        if (t->fade <= 0)
            v->fading.erase(v->fading.begin() + long(i));
        else
            ++i;
    }
    // Renews the tiles in the window before the age test below, so even a long dt does not drop
    // tiles that are in view.
    RequestWindow(v);
    // Collected first and freed afterwards, because freeing removes entries from the table being
    // walked.
    std::vector<Tile*> old;
    for (void* e = HashFirst(&v->tiles); e; e = HashNext(&v->tiles, e)) {
        Tile* t = static_cast<Tile*>(e);
        if (v->time - t->lastUse >= kTileLife) old.push_back(t);
    }
    for (Tile* t : old) FreeTile(v, t);
    if (v->flags & GM_MAP_VIEW_ANIMATED) {
        const float k = float(std::min(v->tileCols, v->tileRows)) * (1.0f / 12);
        TexTransform(v->layerA, 0, v->time * -0.01f, v->time * 0.01f, k, k);
        // Half the speed and 1.5 times the repeats of the first texture, so the two drift against
        // each other.
        TexTransform(v->layerA, 1, v->time * -0.005f, v->time * 0.005f, 1.5f * k, 1.5f * k);
        TexTransform(v->layerB, 0, v->time * -0.01f, v->time * 0.01f, 3 * k, 3 * k);
    }
    Marker& spin = v->markers[1];
    if (spin.Set()) {
        constexpr float kTurn = 2 * std::numbers::pi_v<float>;
        // Keeps the angle within one turn. fmod keeps the sign of its argument, so a negative
        // result is moved up by a full turn. At pi / 8 per second a turn takes 16 seconds.
        spin.angle = std::fmod(spin.angle - dt * kMarkerTurn, kTurn);
        if (spin.angle < 0) spin.angle += kTurn;
    }
}

// Takes left, top, right, bottom in map units with y down, and requests the tiles at once.
void GmMapViewSetTileWindow(GmMapView* v, const float rect[4]) {
    const float w = rect[2] - rect[0], h = rect[3] - rect[1];
    if (std::fabs(w - v->window[0]) > 0.01f || std::fabs(h - v->window[1]) > 0.01f) {
        v->window[0] = w, v->window[1] = h;
        // One more than fits, since a window rarely starts on a tile edge: 1024 units from x = 100
        // touch tiles 0, 1 and 2, and ceil(1024 / 512) + 1 = 3.
        v->visCols = u32(std::ceil(w / kTile)) + 1;
        v->visRows = u32(std::ceil(h / kTile)) + 1;
    }
    // floor, not truncation, so that x = -10 falls in tile -1, which RequestWindow skips, and not
    // in tile 0.
    v->firstX = i32(std::floor(rect[0] / kTile)), v->firstY = i32(std::floor(rect[1] / kTile));
    v->winLeft = rect[0], v->winTop = rect[1];
    RequestWindow(v);
}

void GmMapViewSetVisibleRect(GmMapView* v, const float rect[4]) {
    std::memcpy(v->visible, rect, sizeof v->visible);
    // The same rect in model space: y negated, which swaps top and bottom.
    const float m[4] = {rect[0], -rect[3], rect[2], -rect[1]};
    bool grew = false;
    if (m[0] < v->outer[0]) v->outer[0] = m[0], grew = true;
    if (m[1] < v->outer[1]) v->outer[1] = m[1], grew = true;
    if (m[2] > v->outer[2]) v->outer[2] = m[2], grew = true;
    if (m[3] > v->outer[3]) v->outer[3] = m[3], grew = true;
    if (grew) RebuildVignette(v);
}

// The rect is in model space: left, bottom, right, top. An unchanged one costs no rebuild.
void GmMapViewSetBounds(GmMapView* v, const float rect[4]) {
    if (!std::memcmp(rect, v->bounds, sizeof v->bounds)) return;
    std::memcpy(v->bounds, rect, sizeof v->bounds);
    RebuildVignette(v);
}

// 0 shows the base alone and 1 the tiles alone; values between mix the two in GmMapViewDraw.
void GmMapViewSetZoom(GmMapView* v, float zoom) {
    ASSERT(zoom >= 0 && zoom <= 1);
    v->zoom = zoom;
}
void GmMapViewSetScale(GmMapView* v, float unitsPerPixel) { v->scale = unitsPerPixel; }
void GmMapViewSetOpacity(GmMapView* v, float opacity) {
    ASSERT(opacity >= 0 && opacity <= 1);
    v->opacity = opacity;
}
void GmMapViewSetMapRect(GmMapView* v, const u32 rect[4]) { std::memcpy(v->mapRect, rect, sizeof v->mapRect); }
// Nonzero makes GmMapViewDraw update and draw the trail marks.
void GmMapViewSetFog(GmMapView* v, u32 fog) { v->fog = fog; }

// (0, 0) stands for no position yet. Leaving it aims the quest marker again; later moves keep the
// angle until the markers are next set.
void GmMapViewSetPlayerPosition(GmMapView* v, const float point[2]) {
    const bool wasUnset = v->player[0] == 0 && v->player[1] == 0;
    v->player[0] = point[0], v->player[1] = point[1];
    if (wasUnset) ApplyQuestMarkers(v);
}

// Infinity in both coordinates of a point hides its marker.
void GmMapViewSetQuestMarkers(GmMapView* v, i32 questId, const float point[2], const float mapPoint[2]) {
    v->questId = questId;
    v->questPoint[0] = point[0], v->questPoint[1] = point[1];
    v->questMapPoint[0] = mapPoint[0], v->questMapPoint[1] = mapPoint[1];
    ApplyQuestMarkers(v);
}

void GmMapViewClearQuestMarkers(GmMapView* v) {
    const float none[2] = {kInf, kInf};
    GmMapViewSetQuestMarkers(v, -1, none, none);
}

void GmMapViewRefreshArea(GmMapView* v, const float rect[4]) {
    // The rect is in map units and a base texel covers 8 of them; the margin of 16 texels equals
    // the 128 units used for the tiles below. A left edge of 400 gives 34, which RefreshBase
    // lowers to 32.
    const i64 a = std::max<i64>(0, i64(std::floor(rect[0] / 8 - 16))), b = std::max<i64>(0, i64(std::floor(rect[1] / 8 - 16)));
    const i64 c = i64(std::ceil(rect[2] / 8 + 16)), d = i64(std::ceil(rect[3] / 8 + 16));
    RefreshBase(v, a, b, c, d);
    // First tile and one past the last: 600 to 700 with its margin is 472 to 828, so tiles 0 and
    // 1.
    const float x0 = std::floor((rect[0] - 128) / kTile), x1 = std::ceil((rect[2] + 128) / kTile);
    const float y0 = std::floor((rect[1] - 128) / kTile), y1 = std::ceil((rect[3] + 128) / kTile);
    for (void* e = HashFirst(&v->tiles); e; e = HashNext(&v->tiles, e)) {
        Tile* t = static_cast<Tile*>(e);
        // A tile without a model needs nothing: if it is still loading, LoadTile builds its fog
        // from the grid of that moment.
        if (!t->model || float(t->x) < x0 || float(t->x) >= x1 || float(t->y) < y0 || float(t->y) >= y1) continue;
        HandleRecord* g = FogGeoset(t->x, t->y);
        GrModelSetGeosets(t->model, 1, &g);
        HandleClose(g);
    }
}

// The old handles are closed before the list is emptied, then the models are collected again from
// the refreshed sources.
void GmMapViewRefreshFrontier(GmMapView* v) {
    for (u32 i = 0; i < v->frontierModels.Count(); ++i) HandleClose(v->frontierModels[i]);
    v->frontierModels.SetCount(0);
    GmMapFrontierRefreshSources(v->frontier);
    GmMapFrontierCollectModels(v->frontier, &v->frontierModels);
}

void GmMapViewDraw(GmMapView* v) {
    v->drawn.clear();
    if (v->fog) UpdateTrail(v);
    const float* r = v->visible;
    // The visible rect in model space (y negated) fills the frame: the same as a view moved to its
    // bottom-left corner under a box of its width and height.
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushOrtho(GR_TRANS_PROJECTION, {r[0], -r[3], r[2], -r[1]}, 1);
    const u8 a = Byte(v->opacity);
    if (v->zoom > 0) {
        // The fourth root brings the tiles in early: at zoom 0.0625 they are already at 0.5, while
        // the base, drawn over them, is still at 0.9375.
        DrawTiles(v, std::pow(v->zoom, 0.25f), a);
        if (v->zoom < 1) DrawBase(v, 1 - v->zoom, a);
    } else {
        DrawBase(v, 1, a);
    }
    for (u32 i = 0; i < v->frontierModels.Count(); ++i) {
        SetAlpha(v->frontierModels[i], a);
        Add(v, v->frontierModels[i], a);
    }
    EndGroup(v);
    // The paper, layer B and trail marks fade with zoom and are gone at zoom 0.
    const u8 faded = Byte(v->opacity * v->zoom);
    SetAll(v->paper, faded);
    Add(v, v->paper, faded);
    EndGroup(v);
    if (v->flags & GM_MAP_VIEW_ANIMATED) {
        SetAll(v->layerB, faded);
        Add(v, v->layerB, faded);
        EndGroup(v);
        // Full up to zoom 0.75, then falling to nothing at 0.95: zoom 0.85 gives about 0.5.
        const u8 la = Byte(std::clamp(1 - (v->zoom - 0.75f) * 5.0000005f, 0.0f, 1.0f) * v->opacity);
        SetAlpha(v->layerA, la);
        Add(v, v->layerA, la);
        EndGroup(v);
    }
    if (v->fog) {
        SetAll(v->trail, faded);
        Add(v, v->trail, faded);
        EndGroup(v);
    }
    SetAll(v->vignette, a);
    Add(v, v->vignette, a);
    EndGroup(v);
    u32 start = 0;
    for (u32 g = 0; g < v->groups.Count(); ++g) {
        const u32 end = v->groups[g];
        if (end > start) {
            // Each group is submitted by itself, so a later group is drawn after an earlier one.
            // An empty group, such as the one GmMapViewCreate leaves, is skipped.
            GrModelAttachViewList(end - start, v->drawList.Data() + start);
            GrDeviceDrawModels(nullptr, end - start, v->drawList.Data() + start, 0);
        }
        start = end;
    }
    v->drawList.SetCount(0);
    v->groups.SetCount(0);
}

// Call after GmMapViewDraw, which picks the marker and its alpha and sets up the view and
// projection used here.
void GmMapViewDrawQuestMarker(GmMapView* v) {
    Marker& m = v->markers[v->chosen];
    if (!m.Set() || !m.model) return;
    GrTransPushIdentity(GR_TRANS_MODEL);
    GrTransTranslate(GR_TRANS_MODEL, {m.x, -m.y, 0});
    // 24 pixels at any zoom: with 2 map units per pixel the quad becomes 48 units wide.
    GrTransPushScale(GR_TRANS_MODEL, 24 * v->scale);
    GrTransPushRotation(GR_TRANS_MODEL, {0, 0, -1}, m.angle);
    GrModelSetTransform(m.model, 0, GrTransTop(GR_TRANS_MODEL));
    u32 alpha = v->chosenAlpha;
    if (v->zoom == 1) {
        const float dx = m.x - v->player[0], dy = m.y - v->player[1];
        const float dSq = dx * dx + dy * dy;
        // At full zoom the marker fades out as the player comes within 36 units: at 18 units it
        // has half its alpha, on the spot none.
        if (dSq <= 36 * 36) alpha = u32(std::floor(float(alpha) * std::sqrt(dSq) / 36));
    }
    SetAlpha(m.model, alpha);
    v->drawn.push_back({m.model, alpha});
    GrModelAttachViewList(1, &m.model);
    GrDeviceDrawModels(nullptr, 1, &m.model, 0);
}

std::vector<GmMapViewTile> GmMapViewTilesForTest(const GmMapView* v) {
    std::vector<GmMapViewTile> out;
    for (void* e = HashFirst(&v->tiles); e; e = HashNext(&v->tiles, e)) {
        const Tile* t = static_cast<const Tile*>(e);
        out.push_back({t->x, t->y, t->model != nullptr, t->pending, t->fade, t->lastUse});
    }
    return out;
}

u32 GmMapViewTileCacheState(const GmMapView* v) { return v->enabled; }

std::vector<GmMapViewDrawn> GmMapViewDrawnForTest(const GmMapView* v) { return v->drawn; }

// The handles and the texture list still belong to the view, so the result must not be used after
// GmMapViewDestroy.
GmMapViewParts GmMapViewPartsForTest(const GmMapView* v) {
    return {v->detail, v->base,  v->layerA, v->layerB, v->paper, v->vignette, v->trail,
            {v->markers[0].model, v->markers[1].model}, v->S, u32(v->marks.size() / 2),
            {v->markers[0].angle, v->markers[1].angle}, &v->baseTextures};
}
