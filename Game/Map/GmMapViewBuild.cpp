// The world map renderer's model builders and explored-area alpha, shared with the map window.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"
#include "Game/Map/GmMapGr.h"
#include "Game/Map/GmMapView.h"

namespace {

// Turns rects, material lists and explored bits into render models and alpha texels for the map
// code. The grid path computes one textured quad per cell and gives each cell its own model part,
// numbered row by row. The vignette path has a build call that also makes the gradient texture and
// material, and an update call that only swaps geometry into a model built earlier. The explored
// path goes from a cell's 3 x 3 neighbourhood mask to four corner values and then to a 4 x 4 alpha
// block looked up in a table.
constexpr u32 kQuadFormat = 257;  // position and one texture set
// Both triangles run clockwise in y-up space over the order top-left, top-right, bottom-left,
// bottom-right, so the winding depends on GmMapGridCell keeping that order.
constexpr u16 kQuadIndices[6] = {0, 3, 2, 0, 1, 3};
constexpr u32 kGradientSide = 32;

// Cells outside the grid, or a null word array, read as unexplored, so callers may ask for
// neighbours of border cells. Bits run from the low end of each word: with width 64, column 5 of
// row 2 is index 133, which is bit 5 of word 4.
bool Bit(const GmMapExplored& bits, i32 column, i32 row) {
    if (column < 0 || row < 0 || u32(column) >= bits.width || u32(row) >= bits.height || !bits.words) return false;
    const u32 index = u32(row) * bits.width + u32(column);
    return (bits.words[index / 32] >> (index % 32)) & 1;
}

HandleRecord* EdgeGeoset(const float inner[4], const float outer[4], float band) {
    float v[80];
    u16 idx[48];
    GmMapEdgeGeometry(inner, outer, band, v, idx);
    return GrGeosetCreate(16, kQuadFormat, v, 48, idx, 0);
}

}  // namespace

// ---- Grid ------------------------------------------------------------------------------------------------

void GmMapGridCell(const float rect[4], u32 columns, const u32 t[2], bool sharedEdge, u32 x, u32 y, float out[20]) {
    const float left = rect[0], right = rect[2], top = rect[3];
    // World units per texel, taken from the width alone and used for the height too, so texels
    // stay square and the rect's bottom is not read.
    const float s = (right - left) / (float(columns) * float(t[0]));
    const float e = sharedEdge ? 1.0f : 0.0f;
    // With a shared edge each cell advances one texel less than its image, so the last texel
    // centre of one cell lies on the first of the next. For a rect 512 wide, 2 columns and
    // 256-texel images, s is 1 and w is 255: cell 1 starts at 255 and the grid ends at 510.
    const float w = s * (float(t[0]) - e), h = s * (float(t[1]) - e);
    const float x0 = left + float(x) * w, y0 = top - float(y) * h;
    // Half a texel of inset puts the quad's corners on texel centres, so filtering does not reach
    // past the image border.
    const float u0 = 0.5f / float(t[0]), u1 = 1 - u0, v0 = 0.5f / float(t[1]), v1 = 1 - v0;
    const float v[20] = {x0, y0, 0, u0, v0, x0 + w, y0, 0, u1, v0, x0, y0 - h, 0, u0, v1, x0 + w, y0 - h, 0, u1, v1};
    std::memcpy(out, v, sizeof v);
}

HandleRecord* GmMapBuildGridModel(const float rect[4], u32 columns, u32 rows, const u32 textureSize[2],
                                  bool sharedEdge, HandleRecord* const* materials) {
    // The materials array must hold columns * rows entries in the same row-major order; a null
    // entry leaves that part without a material. The caller's material handles are not closed
    // here.
    ASSERT(columns && rows);
    std::vector<HandleRecord*> geosets;
    for (u32 y = 0; y < rows; ++y)
        for (u32 x = 0; x < columns; ++x) {
            float v[20];
            GmMapGridCell(rect, columns, textureSize, sharedEdge, x, y, v);
            geosets.push_back(GrGeosetCreate(4, kQuadFormat, v, 6, kQuadIndices, 0));
        }
    HandleRecord* model = GmMapModel(u32(geosets.size()), geosets.data());
    for (u32 i = 0; i < geosets.size(); ++i) {
        HandleClose(geosets[i]);
        if (materials[i]) GrModelSetPartMaterial(model, i, materials[i]);
    }
    return model;
}

// ---- Vignette --------------------------------------------------------------------------------------------

u8 GmMapEdgeGradient(u32 row) {
    // The value falls from 255 at row 0: row 16 gives 131.6, floored to 131, so 124.
    return u8(255 - u32(std::floor(float(row) * (1.0f / 31) * 255)));
}

void GmMapEdgeGeometry(const float inner[4], const float outer[4], float w, float out[80], u16 indices[48]) {
    const float L = inner[0], B = inner[1], R = inner[2], T = inner[3];
    const float OL = outer[0], OB = outer[1], OR = outer[2], OT = outer[3];
    // Texture coordinates of the centres of the first and last gradient rows: d is the opaque end,
    // g the faded one. Vertices use the same value for u and v, which works because every texel in
    // a row is equal.
    const float d = 0.5f / kGradientSide, g = 31.5f / kGradientSide;
    const float v[16][3] = {{L, T, d},      {L + w, T, g},  {L, B, d},      {L + w, B, g},  {R - w, T, g},  {R, T, d},
                            {R - w, B, g},  {R, B, d},      {L, T - w, g},  {R, T - w, g},  {L, B + w, g},  {R, B + w, g},
                            {OL, OT, d},    {OR, OT, d},    {OL, OB, d},    {OR, OB, d}};
    for (u32 i = 0; i < 16; ++i) {
        const float vertex[5] = {v[i][0], v[i][1], 0, v[i][2], v[i][2]};
        std::memcpy(out + 5 * i, vertex, sizeof vertex);
    }
    // The first 24 indices are four strips lying inside the inner rect, fading from its edge
    // towards the middle over a width of w; they overlap at the corners. The last 24 fill the ring
    // between inner and outer rect, where all vertices use d, so it stays at full strength.
    constexpr u16 kEdge[48] = {0,  1,  3, 0,  3, 2,  4,  5,  7, 4, 7, 6, 0, 5, 9,  0, 9, 8, 10, 11, 7,  10, 7,  2,
                               12, 0, 2, 12, 2, 14, 13, 15, 5, 5, 15, 7, 12, 13, 5, 12, 5, 0, 14, 2, 15, 2,  7,  15};
    std::memcpy(indices, kEdge, sizeof kEdge);
}

HandleRecord* GmMapBuildEdgeModel(const float inner[4], const float outer[4], float band) {
    const ImgSize size{kGradientSide, kGradientSide};
    void* image = GrImageAlloc(IMG_FMT_A_8, size, 1);
    u8* texels = static_cast<u8*>(ImgLevels(image)[0]);
    for (u32 y = 0; y < kGradientSide; ++y) std::memset(texels + y * kGradientSide, GmMapEdgeGradient(y), kGradientSide);
    const u32 side[2] = {kGradientSide, kGradientSide};
    HandleRecord* texture = GrTextureCreate(image, IMG_FMT_A_8, side, 1, 32);
    GrImageFree(image);
    HandleRecord* material = GmMapMaterial(texture, 15, 154, nullptr, nullptr, 0x3E0, 15);
    HandleCloseSafe(texture);
    HandleRecord* geoset = EdgeGeoset(inner, outer, band);
    HandleRecord* model = GmMapModel(1, &geoset);
    HandleClose(geoset);
    if (material) GrModelSetPartMaterial(model, 0, material);
    HandleCloseSafe(material);
    return model;
}

// The new geoset has the same 16 vertices and 48 indices, so bounds or band can change without
// making the gradient texture again.
void GmMapUpdateEdgeModel(HandleRecord* model, const float inner[4], const float outer[4], float band) {
    HandleRecord* geoset = EdgeGeoset(inner, outer, band);
    GrModelSetGeosets(model, 1, &geoset);
    HandleClose(geoset);
}

// ---- Explored area -----------------------------------------------------------------------------------------

u32 GmMapExploredMask(const GmMapExplored& bits, i32 column, i32 row) {
    u32 mask = 0;
    for (i32 dr = -1; dr <= 1; ++dr)
        for (i32 dc = -1; dc <= 1; ++dc)
            if (Bit(bits, column + dc, row + dr)) mask |= 1u << (3 * (dr + 1) + (dc + 1));
    return mask;
}

void GmMapExploredCorners(u32 mask, float out[4]) {
    constexpr u32 kCorner[4] = {0x1B, 0x36, 0xD8, 0x1B0};  // bits {0,1,3,4} {1,2,4,5} {3,4,6,7} {4,5,7,8}
    // Each corner counts the four cells that meet there, this cell included. Neighbouring cells
    // count the same four at a common corner, so the alpha has no jump between blocks. With the
    // left and middle columns explored (mask 0xDB) the top-left corner is 1 and the top-right 0.5.
    for (int i = 0; i < 4; ++i) out[i] = float(std::popcount(mask & kCorner[i])) / 4;
}

namespace {

// The 4-bit alpha block of a neighbourhood: 8 bytes, one per two texels, for each of the 512 masks.
struct AlphaBlocks {
    u8 bytes[512][8] = {};
    // Mask 0 keeps its zeroed block, so the loop starts at 1.
    AlphaBlocks() {
        for (u32 mask = 1; mask < 512; ++mask) {
            float k[4];
            GmMapExploredCorners(mask, k);
            for (u32 ty = 0; ty < 4; ++ty)
                for (u32 tx = 0; tx < 4; ++tx) {
                    // Samples lie at 0, 1/4, 1/2 and 3/4 and leave out the far corner, which is
                    // the first sample of the next cell.
                    const float u = float(tx) * 0.25f, v = float(ty) * 0.25f;
                    const float top = k[0] + (k[1] - k[0]) * u, bottom = k[2] + (k[3] - k[2]) * u;
                    const u32 a = u32(std::floor((top + (bottom - top) * v) * 15));
                    const u32 texel = ty * 4 + tx;
                    // The even texel takes the low nibble. For mask 0xDB the top row is 15, 13,
                    // 11, 9, stored as bytes 0xDF and 0x9B; for a lone explored cell (0x10) every
                    // texel is 3.
                    bytes[mask][texel / 2] |= u8(a << (4 * (texel % 2)));
                }
        }
    }
};

}  // namespace

void GmMapExploredDxt3(const GmMapExplored& bits, i32 column, i32 row, u32 w, u32 h, u8* blocks) {
    // Built once, on the first call, so later refreshes only look masks up.
    static const AlphaBlocks table;
    // The clear supplies the colour half of every block and the alpha of unexplored cells; below,
    // only the first 8 bytes, DXT3's alpha half, are written.
    std::memset(blocks, 0, size_t(w) * h * 16);
    for (u32 r = 0; r < h; ++r)
        for (u32 c = 0; c < w; ++c) {
            const u32 mask = GmMapExploredMask(bits, column + i32(c), row + i32(r));
            if (mask) std::memcpy(blocks + (size_t(r) * w + c) * 16, table.bytes[mask], 8);
        }
}
