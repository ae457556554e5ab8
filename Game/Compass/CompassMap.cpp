// The compass minimap's ring of DXT1 blocks and the background's texture stages.
#include "Game/Compass/CompassMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/MapApi.h"
#include "Game/Compass/CompassGr.h"
#include "Text/ConstSkill.h"
#include "Text/ConstWorld.h"

namespace {

// Keeps the ground around the player as a 128 x 128 texel DXT1 ring shown on a disc, and a
// background quad that turns with the view. CompassMap::Update turns the position into a window of
// map texels, and FillRect writes the newly exposed blocks from the map's own picture, the
// world-map tiles or a fill pattern. A changed window yields a new texture for the disc. The view
// direction goes into texture transforms alone, so turning on the spot copies no blocks. Without a
// graphics device the ring and the transforms are still computed, but there are no models.
constexpr u8 kWhiteBlock[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Texel windows stay within this distance of the map: positions far away cannot overflow.
constexpr double kTexelLimit = 1.0e7;

void DefaultWorldMapRect(float out[4]) {
    const ConstMission* m = ConstMissionFind(MsCliGetMapId());
    if (!m) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    const u32* r = MsCliGetInstanceType() != 0 ? m->worldRect2 : m->worldRect;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(r[i]);
}
u32 DefaultMapImage() {
    const ConstMission* m = ConstMissionFind(MsCliGetMapId());
    return m ? m->minimapFileId : 0;
}
// Level 0 of the world-map tiles; a place outside the world's grid has none.
u32 DefaultTile(i32 column, i32 row) {
    const u32 world = MsCliGetMapRegion();
    // Negative places are refused before the casts below, which would turn -1 into a huge index.
    if (world > 6 || column < 0 || row < 0) return 0;
    return ConstWorldMapFindTile(0, world, static_cast<u32>(column), static_cast<u32>(row));
}

const CompassMapSource kDefaultSource = {MapGetRect, DefaultWorldMapRect, DefaultMapImage, CompassLoadDxtImage,
                                         DefaultTile, 9153};
const CompassMapSource* g_override = nullptr;

const CompassMapSource& Source() {
    // The test override wins, then the host's source, then the default. The choice is made anew on
    // each call, but what CompassMap has already read from a source stays.
    if (g_override) return *g_override;
    const CompassHost& host = CompassGetHost();
    return host.mapSource ? *host.mapSource : kDefaultSource;
}

// 8 & 7 is 0, so 8 passes; 12 & 11 is 8, so 12 fails. Zero is refused separately because 0 &
// anything is 0.
bool PowerOfTwo(u32 v) { return v && !(v & (v - 1)); }

// The clamp comes before the cast because converting a double outside the i64 range is undefined.
i64 FloorTexel(double v) { return static_cast<i64>(std::floor(std::clamp(v, -kTexelLimit, kTexelLimit))); }
i64 CeilTexel(double v) { return static_cast<i64>(std::ceil(std::clamp(v, -kTexelLimit, kTexelLimit))); }

}  // namespace

bool CompassLoadDxtImage(u32 file, CompassDxtImage* out) { return CompassLoadDxtBlocks(file, out, true); }

// `out` is written after the last check, so a false return leaves it as it was. Once the image has
// loaded, each way out frees it.
bool CompassLoadDxtBlocks(u32 file, CompassDxtImage* out, bool convert) {
    // A map without its own picture names file 0, which has no name to load.
    if (!FileIdHasName(file)) return false;
    char16_t name[32] = {};
    FileIdToName(file, name);
    void* image = nullptr;
    u32 format = 0, levels = 0;
    ImgSize size{};
    if (!GrImageLoadFile(name, &image, nullptr, &format, &size, &levels) || !image) return false;
    // Sides below one block or not on the block grid cannot be copied block by block.
    if (size.width < 4 || size.height < 4 || size.width % 4 || size.height % 4) {
        GrImageFree(image);
        return false;
    }
    if (format != IMG_FMT_DXT1 && !convert) {
        LogPrintA(1, "Map image %u is not DXT1; not shown\n", file);
        GrImageFree(image);
        return false;
    }
    if (format != IMG_FMT_DXT1) {
        LogPrintA(1, "Converting world minimap texture to DXT1.\n");
        void* dxt = GrImageAlloc(IMG_FMT_DXT1, size, 1);
        GrImageBlt(ImgLevels(dxt), nullptr, IMG_FMT_DXT1, ImgLevels(image), nullptr, static_cast<GrPixelFormat>(format),
                   size, 1, 0);
        // The source can go only now, after the blit has read it; `image` then names the converted
        // copy, so the code below serves both cases.
        GrImageFree(image);
        image = dxt;
    }
    // DXT1 packs 4 x 4 texels into 8 bytes: a 512 x 512 image takes 128 * 128 * 8 = 131072 bytes.
    const size_t bytes = static_cast<size_t>(size.width / 4) * (size.height / 4) * 8;
    const u8* level0 = static_cast<const u8*>(ImgLevels(image)[0]);
    out->width = size.width;
    out->height = size.height;
    out->blocks.assign(level0, level0 + bytes);
    GrImageFree(image);
    return true;
}

CompassMap::~CompassMap() { HandleCloseSafe(m_disc); }

void CompassMap::Layout(const CompassSquare& sq) {
    m_square = sq;
    // Tried again on each layout while there is no disc, so a device that appears later still gets
    // one. The disc starts black and gets the map's texture in Update.
    if (!m_disc && GrDeviceExists()) {
        const float centre[3] = {0, 0, 0};
        HandleRecord* black = GrBuildColorMaterial(0xFF000000u, 0x3E0, 0);
        m_disc = black ? GrBuildDiscModel(centre, 16, COMPASS_RADIUS, 0, black) : nullptr;
        HandleCloseSafe(black);
        if (m_disc) GrModelSetLayer(m_disc, 6);
    }
    if (m_disc)
        CompassPlaceModel(m_disc, (sq.left + sq.right) / 2, (sq.top + sq.bottom) / 2, std::min(sq.Width(), sq.Height()));
}

void CompassMap::AddModels() {
    if (m_disc) FrameAddModels(m_frame, 1, &m_disc, 4);
}

CompassMapSource CompassDefaultMapSource() { return kDefaultSource; }
void CompassSetMapSourceForTest(const CompassMapSource* source) { g_override = source; }

// Input +y moves the texture point along the view direction, with v running down as world y grows.
// For f = (0, 1) the result is (u + scale x, v - scale y); for f = (1, 0) it is (u + scale y, v +
// scale x).
CompassTexRows CompassTurnRows(const float f[2], float u, float v, float scale) {
    return {{{f[1] * scale, f[0] * scale, 0, u}, {f[0] * scale, -f[1] * scale, 0, v}, {0, 0, scale, 0}}};
}

// Scale and offset 0.5 take the quad's -1..1 to the texture's 0..1 and make the texture's middle
// the centre of the turn.
CompassTexRows CompassBackgroundStage0(const float f[2]) { return CompassTurnRows(f, 0.5f, 0.5f, 0.5f); }
CompassTexRows CompassBackgroundStage1() {
    return {{{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}, {0, 0, 0.5f, 0}}};
}

// A map texel has one fixed place in the ring, so a moving window shifts no data. With 128 texels,
// x = 132 falls in block column 1 and x = -4 in column 31. Texels 128 apart share a block, so a
// window wider than that would overwrite itself.
const u8* CompassMap::RingBlock(i64 x, i64 y) const {
    const i64 bx = CompassMod(x, COMPASS_MAP_N) / 4, by = CompassMod(y, COMPASS_MAP_N) / 4;
    return m_ring.data() + (by * (COMPASS_MAP_N / 4) + bx) * 8;
}

void CompassMap::Put(i64 x, i64 y, const u8* block) {
    std::memcpy(const_cast<u8*>(RingBlock(x, y)), block, 8);
    ++m_blocksWritten;
}

// The corners must lie on the 4-texel block grid. The pattern is anchored at the map's origin, not
// at the rectangle, so areas filled at different times join up.
void CompassMap::FillPattern(i64 x0, i64 y0, i64 x1, i64 y1) {
    const i64 pw = m_pattern.width, ph = m_pattern.height;
    for (i64 y = y0; y < y1; y += 4)
        for (i64 x = x0; x < x1; x += 4) {
            const i64 row = CompassMod(y, ph) / 4, col = CompassMod(x, pw) / 4;
            const i64 index = (pw >= 4 ? row * (pw / 4) + col : 0) * 8;
            Put(x, y, m_pattern.blocks.data() + index);
        }
}

// A missing tile is cached too, so it is not looked up again while its entry lasts. The result
// points into the cache and holds only until a later call reuses the entry.
const CompassDxtImage* CompassMap::Tile(i32 column, i32 row) {
    for (CompassTileEntry& e : m_tiles)
        if (e.column == column && e.row == row) return e.loaded ? &e.image : nullptr;
    CompassTileEntry* victim = &m_tiles[0];
    // The lowest stamp gives way. Unused entries have stamp 0 and Update raises m_changes before
    // any fill, so they go first.
    for (CompassTileEntry& e : m_tiles)
        if (e.stamp < victim->stamp) victim = &e;
    victim->column = column;
    victim->row = row;
    // Set on loading and not renewed by a hit: the tile loaded longest ago is replaced, not the
    // one least recently used.
    victim->stamp = m_changes;
    victim->image = {};
    victim->loaded = false;
    const u32 file = Source().tileFile(column, row);
    if (file && Source().loadImage(file, &victim->image)) {
        // A tile of another size is treated as missing.
        if (victim->image.width == COMPASS_MAP_TILE && victim->image.height == COMPASS_MAP_TILE &&
            victim->image.blocks.size() >= static_cast<size_t>(COMPASS_MAP_TILE / 4) * (COMPASS_MAP_TILE / 4) * 8) {
            victim->loaded = true;
        } else {
            LogPrintA(1, "Compass: world minimap tile %u is not 512 x 512\n", file);
            victim->image = {};
        }
    }
    return victim->loaded ? &victim->image : nullptr;
}

// Tiles are numbered in world-map texels, so the map's corner (ox, oy) is added to find them. With
// ox = 500, map texels 0..32 are world texels 500..532: tile 0 supplies 0..12 and tile 1 supplies
// 12..32. Whole blocks are copied, so ox and oy need to be multiples of 4.
void CompassMap::CopyTiles(i64 x0, i64 y0, i64 x1, i64 y1) {
    const i64 ox = static_cast<i64>(m_worldRect[0]), oy = static_cast<i64>(m_worldRect[1]);
    for (i64 ty = CompassFloorDiv(y0 + oy, COMPASS_MAP_TILE); ty * COMPASS_MAP_TILE < y1 + oy; ++ty)
        for (i64 tx = CompassFloorDiv(x0 + ox, COMPASS_MAP_TILE); tx * COMPASS_MAP_TILE < x1 + ox; ++tx) {
            // The part of the rectangle inside this tile, in map texels.
            const i64 px0 = std::max(x0, tx * COMPASS_MAP_TILE - ox), px1 = std::min(x1, (tx + 1) * COMPASS_MAP_TILE - ox);
            const i64 py0 = std::max(y0, ty * COMPASS_MAP_TILE - oy), py1 = std::min(y1, (ty + 1) * COMPASS_MAP_TILE - oy);
            // Checked on the 64-bit values, before the casts to i32 could change them.
            const bool inGrid = tx >= 0 && ty >= 0 && tx < 0x7FFFFFFF && ty < 0x7FFFFFFF;
            const CompassDxtImage* tile = inGrid ? Tile(static_cast<i32>(tx), static_cast<i32>(ty)) : nullptr;
            if (!tile) {
                FillPattern(px0, py0, px1, py1);
                continue;
            }
            for (i64 y = py0; y < py1; y += 4)
                for (i64 x = px0; x < px1; x += 4) {
                    const i64 row = CompassMod(y + oy, COMPASS_MAP_TILE) / 4, col = CompassMod(x + ox, COMPASS_MAP_TILE) / 4;
                    Put(x, y, tile->blocks.data() + (row * (COMPASS_MAP_TILE / 4) + col) * 8);
                }
        }
}

void CompassMap::FillRect(i64 x0, i64 y0, i64 x1, i64 y1) {
    const i64 cx0 = std::clamp(x0, m_valid[0], m_valid[2]), cx1 = std::clamp(x1, m_valid[0], m_valid[2]);
    const i64 cy0 = std::clamp(y0, m_valid[1], m_valid[3]), cy1 = std::clamp(y1, m_valid[1], m_valid[3]);
    if (cx0 < cx1 && cy0 < cy1) {
        if (Source().mapImageFile()) {
            // One attempt per object: a picture that fails to load or is too small is not asked
            // for again, and the pattern stands in for it.
            if (!m_mapImageTried) {
                m_mapImageTried = true;
                m_mapImageLoaded = Source().loadImage(Source().mapImageFile(), &m_mapImage) && m_mapImage.width >= 4 &&
                                   m_mapImage.height >= 4 &&
                                   m_mapImage.blocks.size() >= static_cast<size_t>(m_mapImage.width / 4) * (m_mapImage.height / 4) * 8;
            }
            if (m_mapImageLoaded) {
                const i64 bw = m_mapImage.width / 4, bh = m_mapImage.height / 4;
                for (i64 y = cy0; y < cy1; y += 4)
                    for (i64 x = cx0; x < cx1; x += 4)
                        Put(x, y, m_mapImage.blocks.data() + (CompassMod(y / 4, bh) * bw + CompassMod(x / 4, bw)) * 8);
            } else {
                FillPattern(cx0, cy0, cx1, cy1);
            }
        } else if (m_worldRect[0] == m_worldRect[2]) {
            // An empty world rectangle, as DefaultWorldMapRect gives for an unknown mission, means
            // there are no tiles to look up.
            FillPattern(cx0, cy0, cx1, cy1);
        } else {
            CopyTiles(cx0, cy0, cx1, cy1);
        }
    }
    // The strips below need a real overlap. A rectangle at x -64..-32 clamps to 0..0, and the left
    // strip would then run on to 0, past the rectangle's edge.
    if (!(cx0 < cx1 && cy0 < cy1)) {
        FillPattern(x0, y0, x1, y1);
        return;
    }
    // The upper and lower strips take the full width and the side strips just the rows between, so
    // no corner is written twice.
    if (y0 < cy0) FillPattern(x0, y0, x1, cy0);
    if (y1 > cy1) FillPattern(x0, cy1, x1, y1);
    if (x0 < cx0) FillPattern(x0, cy0, cx0, cy1);
    if (x1 > cx1) FillPattern(cx1, cy0, x1, cy1);
}

void CompassMap::Update(const float c[2], const float f[2]) {
    // A NaN would pass through the clamp into the integer cast; the last window and transform are
    // kept instead.
    if (!std::isfinite(c[0]) || !std::isfinite(c[1])) return;
    // An empty ring marks the first update. The map's rectangles and the fill pattern are read
    // here once and kept for the object's life.
    if (m_ring.empty()) {
        m_ring.assign(static_cast<size_t>(COMPASS_MAP_N) * COMPASS_MAP_N / 2, 0);
        Source().mapRect(m_mapRect);
        Source().worldMapRect(m_worldRect);
        m_valid[0] = m_valid[1] = 0;
        // One texel covers 96 world units, so a map 9600 wide has 100 columns. The lower bound 0
        // keeps the range in order for the clamps in FillRect.
        m_valid[2] = static_cast<i64>(std::lround(std::clamp((m_mapRect[2] - m_mapRect[0]) / 96.0, 0.0, kTexelLimit)));
        m_valid[3] = static_cast<i64>(std::lround(std::clamp((m_mapRect[3] - m_mapRect[1]) / 96.0, 0.0, kTexelLimit)));
        CompassDxtImage p;
        if (Source().loadImage(Source().fillFile, &p) && PowerOfTwo(p.width) && PowerOfTwo(p.height) && p.width >= 4 &&
            p.height >= 4 && p.blocks.size() >= static_cast<size_t>(p.width / 4) * (p.height / 4) * 8) {
            m_pattern = std::move(p);
        } else {
            // One white block; FillPattern picks block 0 everywhere for this size.
            m_pattern.width = m_pattern.height = 1;
            m_pattern.blocks.assign(kWhiteBlock, kWhiteBlock + 8);
        }
    }
    // Texel rows run downwards, so y is measured from the map's upper edge.
    const double mx = static_cast<double>(c[0]) - m_mapRect[0], my = static_cast<double>(m_mapRect[3]) - c[1];
    // Edges are rounded outwards to multiples of 32 texels: a lower edge at 40.5 becomes 32 and an
    // upper edge at 93.75 becomes 96. Small moves therefore mostly stay in the same window.
    const i64 x0 = CompassFloorDiv(FloorTexel((mx - COMPASS_RANGE) / 96), 32) * 32;
    const i64 y0 = CompassFloorDiv(FloorTexel((my - COMPASS_RANGE) / 96), 32) * 32;
    const i64 x1 = CompassFloorDiv(CeilTexel((mx + COMPASS_RANGE) / 96) + 31, 32) * 32;
    const i64 y1 = CompassFloorDiv(CeilTexel((my + COMPASS_RANGE) / 96) + 31, 32) * 32;
    const i64* w = m_window;
    const bool inside = x0 >= w[0] && y0 >= w[1] && x1 <= w[2] && y1 <= w[3];
    if (!inside) {
        ++m_changes;
        // The overlap with the old window is already in the ring. Going from (0, 0)-(96, 96) to
        // (32, 0)-(128, 96) keeps x 32..96 and fills just (96, 0)-(128, 96).
        i64 ix0 = std::max(x0, w[0]), iy0 = std::max(y0, w[1]), ix1 = std::min(x1, w[2]), iy1 = std::min(y1, w[3]);
        // The empty overlap sits at the new window's first corner, so the second FillRect below
        // covers the whole window and the side fills are skipped.
        if (ix0 >= ix1 || iy0 >= iy1) ix0 = ix1 = x0, iy0 = iy1 = y0;  // no overlap: everything is exposed
        if (y0 < iy0) FillRect(x0, y0, x1, iy0);
        if (y1 > iy1) FillRect(x0, iy1, x1, y1);
        if (iy0 != iy1) {
            if (x0 < ix0) FillRect(x0, iy0, ix0, iy1);
            if (x1 > ix1) FillRect(ix1, iy0, x1, iy1);
        }
        m_window[0] = x0, m_window[1] = y0, m_window[2] = x1, m_window[3] = y1;
        ++m_textures;
        if (m_disc) {
            const u32 size[2] = {COMPASS_MAP_N, COMPASS_MAP_N};
            void* image = GrImageAlloc(IMG_FMT_DXT1, {COMPASS_MAP_N, COMPASS_MAP_N}, 1);
            std::memcpy(ImgLevels(image)[0], m_ring.data(), m_ring.size());
            HandleRecord* texture = GrTextureCreate(image, IMG_FMT_DXT1, size, 1, 16);
            GrImageFree(image);
            if (HandleRecord* mat = texture ? CompassMaterial(texture, 0, 0xE00, 0x3E0, 0) : nullptr) {
                GrModelSetPartMaterial(m_disc, 0, mat);
                HandleClose(mat);
            }
            HandleCloseSafe(texture);
        }
    }
    // Applied on every update, so the picture glides between window changes. The ring is uploaded
    // unshifted and the offset is not wrapped: 18432 units from the map's edge gives 18432 / 12288
    // = 1.5, which relies on the texture repeating.
    const float scale = COMPASS_RANGE / (96.0f * COMPASS_MAP_N);
    m_texRows = CompassTurnRows(f, static_cast<float>(mx / (96.0 * COMPASS_MAP_N)),
                                static_cast<float>(my / (96.0 * COMPASS_MAP_N)), scale);
    if (m_disc) CompassSetTexRows(m_disc, 0, m_texRows);
}

// ---- Background -----------------------------------------------------------------------------------
namespace {
constexpr float kStartDir[2] = {1, 0};
}

CompassModel::CompassModel(u32 frame)
    : m_frame(frame), m_stage0(CompassBackgroundStage0(kStartDir)), m_stage1(CompassBackgroundStage1()) {
    if (!GrDeviceExists()) return;
    constexpr u32 files[3] = {143016, 143015, 143017};
    HandleRecord* textures[3] = {};
    for (u32 i = 0; i < 3; ++i) textures[i] = CompassTextureOfFile(files[i], 0);
    // All three textures are needed; otherwise there is no quad, and the methods below just keep
    // their values.
    if (textures[0] && textures[1] && textures[2]) {
        const u32 ops[3] = {7, 7, 14};
        const u32 flags[3] = {0x980, 0x980, 0x100980};
        const i32 coords[3] = {0, 0, 0};
        // Stage 0 reads the turning transform (slot 1), stage 1 the fixed one (slot 0).
        const u32 slots[3] = {1, 0, 1};
        HandleRecord* mat = GrMaterialCreate(3, textures, ops, flags, coords, slots, 0x3E0, 15);
        if (mat) {
            // The stages' rows centre the texture on the quad's (-1, -1)-(1, 1) coordinates.
            m_quad = CompassQuadModel(0, 0, 1, 1, mat, 0);
            HandleClose(mat);
        }
    }
    // Runs even when only some textures loaded, so a partial set is released too.
    for (HandleRecord* t : textures) HandleCloseSafe(t);
    if (m_quad) {
        // The second argument is the transform slot, not the stage, hence 1 for m_stage0 and 0 for
        // m_stage1.
        CompassSetTexRows(m_quad, 1, m_stage0);
        CompassSetTexRows(m_quad, 0, m_stage1);
    }
}

CompassModel::~CompassModel() { HandleCloseSafe(m_quad); }

void CompassModel::Layout(const CompassSquare& sq) {
    m_square = sq;
    // Both directions are scaled by the width, so the height is taken to be equal.
    if (m_quad) CompassPlaceModel(m_quad, sq.left, sq.top, sq.Width());
}

void CompassModel::AddModels() {
    if (m_quad) FrameAddModels(m_frame, 1, &m_quad, 5);
}

// The position is ignored. Slot 0 keeps the fixed transform set in the constructor, so just slot 1
// is renewed.
void CompassModel::Update(const float*, const float f[2]) {
    m_stage0 = CompassBackgroundStage0(f);
    if (m_quad) CompassSetTexRows(m_quad, 1, m_stage0);
}
