// Clustered ground cover: the atlas of the cluster models' textures, their records, the block
// models of the level-0 window with their material, fade and wind.
#include "Engine/Map/ZnMapCluster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Space.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/ZnApi.h"
#include "Engine/Map/ZnMap.h"
#include "Engine/Model/ModelApi.h"

namespace {

// Class k covers 64 << k texels, alternating between square (even k) and twice as wide as high
// (odd k). Two nodes of class k therefore fill one of class k + 1 exactly, which is what lets
// ZnAtlasPack halve its way down from the top class.
constexpr u32 CLASS_COUNT = 17;  // 8 x 8 up to one 2048 x 2048 atlas
constexpr u32 ATLAS_TOP_CLASS = CLASS_COUNT - 1;
constexpr u32 SIDE_MIN = 8, SIDE_MAX = 512;
constexpr u32 ATLAS_FORMAT = IMG_FMT_DXT3;
constexpr u32 DXT3_BLOCK_BYTES = 16;
constexpr u32 DXT_BLOCK_SIDE = 4;
constexpr u32 FALLBACK_TEXTURE_FLAGS = GR_TEX_KEEP_COPY;
constexpr u32 FALLBACK_VERTEX_FORMAT = 0x105;  // position, normal, one texture pair

// Rounds down to a whole power of two. 0 and 1 both give 0, so the loop ends for every input.
u32 Log2(u32 v) {
    u32 n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// Expects a size that has passed ZnAtlasClampSize: 8 x 8 has 64 = 2^6 texels and gives class 0, 32
// x 16 has 512 = 2^9 and gives class 3. A smaller area would wrap below zero in u32 and index
// outside the class tables.
u32 ClassOf(u32 w, u32 h) {
    return Log2(w * h) - 6;
}

}  // namespace

void ZnClusterClassSize(u32 sizeClass, u32* width, u32* height) {
    // The exponent is shared between the sides, with the odd step going to the width: class 3
    // gives 1 << 5 by 1 << 4, that is 32 x 16.
    ASSERT(sizeClass < CLASS_COUNT);
    *width = 1u << (3 + (sizeClass + 1) / 2);
    *height = 1u << (3 + sizeClass / 2);
}

// What passes is exactly one of the class sizes, so ClassOf and ZnClusterClassSize are inverses on
// it. A zero side or one that is no power of two fails the first test; 64 x 16 fails the ratio and
// also becomes 8 x 8.
void ZnAtlasClampSize(u32* width, u32* height) {
    const u32 w = *width, h = *height;
    const bool power = w && h && (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
    if (!(power && w >= SIDE_MIN && h >= SIDE_MIN && w <= SIDE_MAX && h <= SIDE_MAX && h <= w &&
          w <= 2 * h)) {
        *width = SIDE_MIN;
        *height = SIDE_MIN;
    }
}

// Packs by halving: it counts the nodes needed per class from small to large, picks the smallest
// atlas that covers them, then splits nodes from large to small and hands the unsplit ones to the
// textures. With three 8 x 8 and one 16 x 8 the counts become 3, 3, 2, 1, so the atlas is class 3
// (32 x 16), the wide texture goes to (16, 0) and the small ones to (0, 0), (8, 0) and (0, 8).
void ZnAtlasPack(u32 count, const u32* sizes, ZnAtlasPlace* places, u32* atlasSize) {
    u32 classCount[CLASS_COUNT] = {};
    Array<u32> classes(ZN_CLUSTER_SCRATCH_STEP);
    classes.SetCount(count);
    for (u32 i = 0; i < count; ++i) {
        u32 w = sizes[2 * i], h = sizes[2 * i + 1];
        ZnAtlasClampSize(&w, &h);
        classes[i] = ClassOf(w, h);
        ++classCount[classes[i]];
    }
    // After this pass classCount[k] is the textures of class k plus the nodes that must be split
    // to hold everything smaller, rounded up because a half-used node still takes a whole one. It
    // must run upwards, since each step reads the finished total below it.
    for (u32 k = 0; k + 1 < CLASS_COUNT; ++k) classCount[k + 1] += (classCount[k] + 1) / 2;
    if (count == 0) {
        atlasSize[0] = atlasSize[1] = 0;
        return;
    }
    // Any texture at all carries at least one node up to the top class, so a total of 1 there
    // means that everything fits and more than 1 means that it does not.
    if (classCount[ATLAS_TOP_CLASS] > 1) {
        LogPrint(2, u"Maximum groundcover texture budget exceeded");
        for (u32 i = 0; i < count; ++i) places[i] = {0, 0};
        ZnClusterClassSize(ATLAS_TOP_CLASS, &atlasSize[0], &atlasSize[1]);
        return;
    }
    // Two neighbouring totals of 1 mean that the upper node holds no texture of its own and merely
    // wraps the lower one, so it can be dropped. The loop stops at class 1, hence a lone 8 x 8
    // texture still gets a 16 x 8 atlas.
    u32 top = ATLAS_TOP_CLASS;
    while (top > 1 && classCount[top] == 1 && classCount[top - 1] == 1) --top;
    ZnClusterClassSize(top, &atlasSize[0], &atlasSize[1]);

    // Largest class first; ties by index, descending.
    Array<u32> order(ZN_CLUSTER_SCRATCH_STEP);
    order.SetCount(count);
    // The indices start in descending order and the sort is stable, which is what settles ties. An
    // unstable sort could make the layout differ for equal sizes.
    for (u32 i = 0; i < count; ++i) order[i] = count - 1 - i;
    std::stable_sort(order.Data(), order.Data() + count,
                     [&](u32 a, u32 b) { return classes[a] > classes[b]; });

    // Node positions per class; a class-k node's halves are the next class-(k - 1) nodes.
    Array<ZnAtlasPlace> nodes[CLASS_COUNT];
    nodes[top].Push({0, 0});
    u32 next = 0;
    // Classes are visited in the same descending order as the sorted textures, so one running
    // index pairs each unsplit node with a texture of its class. The loop form lets an unsigned k
    // reach 0 and stop.
    for (u32 k = top + 1; k-- > 0;) {
        // The first nodes of a class are split and the rest are left whole. By the totals above,
        // the number left whole equals the textures of that class.
        const u32 splits = k > 0 ? (classCount[k - 1] + 1) / 2 : 0;
        u32 w = 0, h = 0;
        ZnClusterClassSize(k, &w, &h);
        for (u32 n = 0; n < nodes[k].Count(); ++n) {
            const ZnAtlasPlace at = nodes[k][n];
            if (n < splits) {
                nodes[k - 1].Push(at);
                // With an odd total below, the last split gives only one half and the other stays
                // empty. An even class is square and is cut into upper and lower halves, an odd
                // one is wide and is cut into left and right.
                if (nodes[k - 1].Count() < classCount[k - 1])
                    nodes[k - 1].Push(k % 2 == 0 ? ZnAtlasPlace{at.x, at.y + h / 2}
                                                 : ZnAtlasPlace{at.x + w / 2, at.y});
            } else if (next < count) {
                places[order[next++]] = at;
            }
        }
    }
}

// Each row scales a coordinate from 0..1 down to the texture's share of the atlas and then shifts
// it. A 16 x 8 texture at (16, 0) in a 32 x 16 atlas gives u = {0.5, 0, 0.5} and v = {0, 0.5, 0}.
void ZnAtlasUV(const u32* atlasSize, ZnAtlasPlace place, const u32* size, float* u, float* v) {
    const float aw = float(atlasSize[0]), ah = float(atlasSize[1]);
    u[0] = float(size[0]) / aw;
    u[1] = 0.0f;
    u[2] = float(place.x) / aw;
    v[0] = 0.0f;
    v[1] = float(size[1]) / ah;
    v[2] = float(place.y) / ah;
}

// The caller owns the returned atlas and keeps its own handles to the source textures. A null
// entry is skipped, but its place stays reserved in the layout.
HandleRecord* ZnAtlasCreate(u32 count, HandleRecord* const* textures, const ZnAtlasPlace* places,
                            const u32* atlasSize) {
    HGrTexture atlas = GrTextureCreateBlank(ATLAS_FORMAT, atlasSize, 0, GR_TEX_EDITABLE);
    for (u32 i = 0; i < count; ++i) {
        if (!textures[i]) continue;
        const u32 point[2] = {places[i].x, places[i].y};
        GrTextureBlt(atlas, point, textures[i], 0);
    }
    return atlas;
}

// One upright 32 x 32 quad standing on the instance's origin. It reaches to z = -32 because
// ZnClusterRows negates the model's z, so for an upright instance those vertices end 32 units
// above its position.
HandleRecord* ZnClusterFallbackGeoset() {
    struct Vertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    static const Vertex VERTICES[4] = {{-16, 0, 0, 0, 0, -1, 0, 1},
                                       {-16, 0, -32, 0, 0, -1, 0, 0},
                                       {16, 0, 0, 0, 0, -1, 1, 1},
                                       {16, 0, -32, 0, 0, -1, 1, 0}};
    static const u16 INDICES[6] = {0, 1, 2, 2, 1, 3};
    u8 bytes[sizeof VERTICES];
    u8* p = bytes;
    for (const Vertex& vx : VERTICES)
        for (float f : {vx.x, vx.y, vx.z, vx.nx, vx.ny, vx.nz, vx.u, vx.v}) {
            // The vertices are written float by float in little-endian order, so the bytes handed
            // over do not depend on the host. The field order here must match
            // FALLBACK_VERTEX_FORMAT.
            LeWriteF32(p, f);
            p += 4;
        }
    return GrGeosetCreate(4, FALLBACK_VERTEX_FORMAT, bytes, 6, INDICES, 0);
}

// Fills every 4 x 4 block with the same 16 bytes; an 8 x 8 texture has 4 of them. The class
// decides the size, so the fallback fits the atlas place computed for its model.
HandleRecord* ZnClusterFallbackTexture(u32 sizeClass) {
    u32 side[2];
    ZnClusterClassSize(sizeClass, &side[0], &side[1]);
    const ImgSize size{side[0], side[1]};
    void* image = GrImageAlloc(GrPixelFormat(ATLAS_FORMAT), size, 1);
    u8* block = static_cast<u8*>(ImgLevels(image)[0]);
    const u32 blocks = (side[0] / DXT_BLOCK_SIDE) * (side[1] / DXT_BLOCK_SIDE);
    for (u32 b = 0; b < blocks; ++b, block += DXT3_BLOCK_BYTES) {
        std::memset(block, 0xFF, 8);  // every alpha bit set: opaque
        // The first end colour is white in 5:6:5 and the index word is zero, so all 16 texels pick
        // that first colour. The second one is never selected.
        LeWrite16(block + 8, 0xFFFF);
        LeWrite16(block + 10, 0);
        LeWrite32(block + 12, 0);
    }
    HGrTexture texture = GrTextureCreate(image, ATLAS_FORMAT, side, 1, FALLBACK_TEXTURE_FLAGS);
    GrImageFree(image);
    return texture;
}

// ---- Blocks ----------------------------------------------------------------------------------------

namespace {

constexpr float CELL_UNITS = 96.0f;
constexpr float BLOCK_HALF = CELL_UNITS * float(ZN_CLUSTER_BLOCK_SIDE) / 2.0f;  // 192
constexpr i32 CHUNK_CELLS = 32;
constexpr float CHUNK_UNITS = CELL_UNITS * float(CHUNK_CELLS);  // 3072
constexpr float TWO_PI = 6.2831855f;
constexpr u32 WHITE = 0x00FFFFFF;
constexpr u32 MERGED_TWO_TEXTURES = 0x120;  // set 0 from the geoset, set 1 from its x, y
constexpr u32 CAPS_PROGRAMS = 0x80;
constexpr u32 CAPS_PIXEL = 0x1000, CAPS_VERTEX = 0x100000;
constexpr u32 MAP_FLAG_VARIANT = 0x20;
// The fixed material: the atlas alone, modulated by the vertex colour.
constexpr u32 FIXED_OP = 7, FIXED_STAGE = 18, FIXED_FLAGS = 0x10080, FIXED_SORT = 10;
// The image and program forms take the fixed form's flags less those a file-based material refuses.
constexpr u32 SHADED_FLAGS = 0x80;
constexpr float WIND_FREQUENCY = 16.0f, WIND_AMPLITUDE = 0.2f;

const char* const CONSTANT_NAMES[ZN_CLUSTER_CONSTANT_COUNT] = {
    "grConstColor",  "lightAmbient",  "lightDiffusePlusAmbient",
    "znAfs",         "znConst3",      "znConst1",
    "znConst2",      "grZhot",        "grViewProjT0",
    "grViewProjT1",  "grViewProjT2",  "grViewProjT3",
    "grWorldViewT0", "grWorldViewT1", "grWorldViewT2",
    "grTexTrans0T0", "grTexTrans0T1"};

const float CONST1[4] = {6.2831855f, -3.1415927f, 1.0f, -0.5f};
const float CONST2[4] = {-2.5239850e-7f, 2.4760900e-5f, -1.3888397e-3f, 4.1666642e-2f};
const float CONST3[4] = {0.15915494f, 0.25f, 0.001f, 0.0f};
const float ZERO[4] = {0, 0, 0, 0};

// Rounds towards minus infinity, where plain C++ division rounds towards zero: FloorDiv(-1, 32) is
// -1, not 0. Cells left of or above an edge thus land in the neighbouring chunk. b must be
// positive.
i32 FloorDiv(i32 a, i32 b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The alpha goes into the top byte above white. It must be 0 to 255, since higher bits are shifted
// out.
void SetColour(HandleRecord* model, u32 alpha) {
    const u32 colour = WHITE | alpha << 24;
    GrModelSetPartColor(model, 0, &colour);
}

void SetConstant(const char* name, const float* value) {
    GrDeviceSetConstant(nullptr, GrMatConstGetIndex(name), value);
}

HandleRecord* FixedMaterial(HandleRecord* atlas) {
    const u32 op = FIXED_OP, stage = FIXED_STAGE;
    return GrMaterialCreate(1, &atlas, &op, &stage, nullptr, nullptr, FIXED_FLAGS, FIXED_SORT);
}

// Builds a single pass that samples the atlas with texture set 0 and the light texture with set 1.
// The vertex program is added only for two-texture blocks on a device with CAPS_VERTEX. The caller
// owns the material and decides whether it must be validated.
HandleRecord* ProgramMaterial(HandleRecord* atlas, HandleRecord* light, bool twoTextures, u32 caps) {
    u32 size = 0;
    const u8* bytes = ZnClusterProgramBytes(ZN_CLUSTER_PROGRAM_PIXEL, &size);
    HandleRecord* pixel = GrMaterialProgramCreate(0, size, bytes, ZN_CLUSTER_CONSTANT_COUNT, CONSTANT_NAMES);
    HandleRecord* vertex = nullptr;
    if (twoTextures && (caps & CAPS_VERTEX)) {
        bytes = ZnClusterProgramBytes(ZN_CLUSTER_PROGRAM_VERTEX, &size);
        vertex = GrMaterialProgramCreate(1, size, bytes, ZN_CLUSTER_CONSTANT_COUNT, CONSTANT_NAMES);
    }
    HandleRecord* textures[2] = {atlas, light};
    const u32 perPass[1] = {2};
    const u32 samplers[2] = {ZN_CLUSTER_SAMPLER_WORD, ZN_CLUSTER_SAMPLER_WORD};
    const i32 sets[2] = {0, 1};
    const u32 passOps[1] = {0};
    HandleRecord* material =
        GrMaterialCreateFromPrograms(1, &pixel, vertex ? &vertex : nullptr, perPass, textures, samplers, sets,
                                     nullptr, passOps, FIXED_FLAGS, FIXED_SORT);
    // The program handles are needed only to create the material, so the local ones are given up
    // here whatever the result.
    HandleClose(pixel);
    if (vertex) HandleClose(vertex);
    return material;
}

// Only adds bits. A cell starts a build with its flags at zero because ZnClusterCellClose clears
// them.
void MarkLit(IZones::ClusterCell* cell, bool twoTextures) {
    cell->flags |= ZN_CLUSTER_CELL_LIGHT;
    if (twoTextures) cell->flags |= ZN_CLUSTER_CELL_TWO_TEXTURES;
}

}  // namespace

// With forward (0, 1, 0) and up (0, 0, 1) the cross product is (1, 0, 0), and the rows become (-1,
// 0, 0, P.x), (0, 1, 0, P.y) and (0, 0, -1, P.z): model x and z are mirrored, y is kept. The
// inputs are used as given, so any scale in them carries through.
void ZnClusterRows(const Vec3& f, const Vec3& u, const Vec3& p, float* row0, float* row1, float* row2) {
    const Vec3 c{f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    const float r0[4] = {-c.x, c.y, -c.z, p.x}, r1[4] = {-f.x, f.y, -f.z, p.y},
                r2[4] = {-u.x, u.y, -u.z, p.z};
    std::memcpy(row0, r0, sizeof r0);
    std::memcpy(row1, r1, sizeof r1);
    std::memcpy(row2, r2, sizeof r2);
}

// Tries three forms in turn: a material image from memory, a material made from programs, and the
// fixed one. The first two need a light texture and both the pixel and vertex capabilities. The
// flags set here must describe the form returned, as the caller lays out texture sets by them. The
// caller closes the material and still owns atlas and light.
HandleRecord* ZnClusterMaterial(ZnClusterState* state, HandleRecord* atlas, HandleRecord* light,
                                IZones::ClusterCell* cell, bool twoTextures) {
    const u32 caps = GrDeviceGetSetting(nullptr, GR_SETTING_CAPS);
    const bool programmable = (caps & CAPS_PIXEL) && (caps & CAPS_VERTEX);
    if (!(caps & CAPS_PROGRAMS) && programmable && light) {
        MarkLit(cell, twoTextures);
        const bool variant = (state->mapFlags & MAP_FLAG_VARIANT) != 0;
        const u32 which = (twoTextures ? ZN_CLUSTER_IMAGE_TWO : ZN_CLUSTER_IMAGE_ONE) + (variant ? 1 : 0);
        u32 size = 0;
        const u8* bytes = ZnClusterImageBytes(which, &size);
        HandleRecord* textures[2] = {atlas, light};
        return GrMaterialCreateFromMemory(size, bytes, twoTextures ? 2 : 1, textures, 0, nullptr,
                                          SHADED_FLAGS);
    }
    if (state->shaderState != 0 && light && programmable) {
        HandleRecord* material = ProgramMaterial(atlas, light, twoTextures, caps);
        // The first program material decides for the whole map state. If it validates, shaderState
        // goes from 1 to 2 and later blocks skip the test; if not, it becomes 0 and the outer
        // condition keeps every later block on the fixed form.
        if (state->shaderState & ZN_CLUSTER_SHADER_UNTRIED) {
            state->shaderState &= ~ZN_CLUSTER_SHADER_UNTRIED;
            if (material && GrDeviceValidateMaterial(nullptr, material)) {
                state->shaderState |= ZN_CLUSTER_SHADER_VALID;
                // These constants are set once, on the successful trial. znAfs starts at zero and
                // gets its real value from ZnClusterWind.
                SetConstant("znConst1", CONST1);
                SetConstant("znConst2", CONST2);
                SetConstant("znConst3", CONST3);
                SetConstant("znAfs", ZERO);
            } else {
                if (material) HandleClose(material);
                material = nullptr;
                state->shaderState &= ~ZN_CLUSTER_SHADER_VALID;
            }
        }
        if (material) {
            MarkLit(cell, twoTextures);
            return material;
        }
    }
    // Without the light flag the cell must not be passed to ZnClusterCellTexTransform, which
    // asserts it.
    cell->flags &= u8(~ZN_CLUSTER_CELL_LIGHT);
    return FixedMaterial(atlas);
}

// Runs in two passes over the items: the first counts the usable ones and sums their heights, the
// second fills arrays of exactly that length. Both must apply the same number test, or the arrays
// would be overrun or left partly unset. The cell must have no model on entry.
void ZnClusterCellBuildFrom(ZnClusterState* state, i32 bx, i32 by, u32 count, const ZnClusterItem* items,
                            IZones::ClusterCell* cell) {
    ASSERT(state && cell && !cell->model);
    u32 used = 0;
    float altitude = 0;
    for (u32 i = 0; i < count; ++i)
        if (items[i].number != 0 && items[i].number < state->records.Count()) {
            ++used;
            altitude += items[i].position.z;
        }
    // An empty block keeps a null model, which also avoids dividing by zero below. Fading and the
    // texture transform both assert a model, so such cells have to be skipped by their callers.
    if (used == 0) return;

    // Place the block; the light texture's chunk counts from the map's left and top edges.
    cell->centreX = CELL_UNITS * float(bx) + BLOCK_HALF;
    cell->centreY = CELL_UNITS * float(by) + BLOCK_HALF;
    cell->altitude = altitude / float(used);
    const i32 extentX0 = i32(std::floor(state->rect.x / CELL_UNITS));
    const i32 extentY1 = i32(std::floor(state->rect.w / CELL_UNITS));
    const i32 blockY1 = by + i32(ZN_CLUSTER_BLOCK_SIDE);
    // Finds the left cell of the 32-cell chunk, counted from the map's left edge: with extentX0 =
    // -10 and bx = 30, 40 cells lie between, one whole chunk, so cx0 = 22 and the offset is -2112.
    const i32 cx0 = extentX0 + CHUNK_CELLS * FloorDiv(bx - extentX0, CHUNK_CELLS);
    // Rows count down from the top edge, so the block's upper edge is measured and one more chunk
    // is subtracted to reach the chunk's lower edge. With extentY1 = 100 and by = 60, 36 cells lie
    // above the block, so cy0 = 100 - 64 = 36 and the chunk spans cells 36 to 68.
    const i32 cy0 = extentY1 - CHUNK_CELLS * (FloorDiv(extentY1 - blockY1, CHUNK_CELLS) + 1);
    cell->texOffsetX = -CELL_UNITS * float(cx0);
    cell->texOffsetY = -CELL_UNITS * float(cy0);

    auto* geosets = static_cast<HandleRecord**>(SpaceAlloc(used * sizeof(HandleRecord*), false));
    // One allocation of 18 floats per instance: three transform rows of 4, then two texture rows
    // of 3. Each kind is stored contiguously for all instances, so row0 is followed by all of
    // row1, and only the base pointer is freed.
    auto* rows = static_cast<float*>(SpaceAlloc(used * 18 * sizeof(float), false));
    float* row0 = rows;
    float* row1 = row0 + 4 * used;
    float* row2 = row1 + 4 * used;
    float* texU = row2 + 4 * used;
    float* texV = texU + 3 * used;
    u32 flags = 0, n = 0;
    for (u32 i = 0; i < count; ++i) {
        const ZnClusterItem& it = items[i];
        if (it.number == 0 || it.number >= state->records.Count()) continue;
        const IZones::ClusterRecord& rec = state->records[it.number];
        ZnClusterRows(it.forward, it.up, it.position, row0 + 4 * n, row1 + 4 * n, row2 + 4 * n);
        std::memcpy(texU + 3 * n, rec.atlasU, sizeof rec.atlasU);
        std::memcpy(texV + 3 * n, rec.atlasV, sizeof rec.atlasV);
        geosets[n++] = rec.geoset;
        flags |= rec.flags;
    }
    // The whole block shares one material, so a single model asking for two textures switches all
    // of them.
    const bool two = (flags & 1) != 0;

    // The light texture is looked up by the cell at the block's centre, with x counted from the
    // left edge and y downwards from the top edge.
    const i32 sampleX = i32(std::floor((cell->centreX - state->rect.x) / CELL_UNITS));
    const i32 sampleY = i32(std::floor((state->rect.w - cell->centreY) / CELL_UNITS));
    HandleRecord* light = MapGetTerrainLightTexture(sampleX, sampleY, nullptr);
    // The material has to come before the model: it may refuse the two-texture form, and the cell
    // flag it leaves behind selects the vertex layout of the merged model.
    HandleRecord* material = ZnClusterMaterial(state, state->atlas, light, cell, two);
    if (light) HandleClose(light);

    cell->alpha = 255;
    cell->model = GrModelCreateMerged(used, geosets, material, row0, row1, row2, texU, texV,
                                      (cell->flags & ZN_CLUSTER_CELL_TWO_TEXTURES) ? MERGED_TWO_TEXTURES : 0);
    SpaceFree(rows);
    SpaceFree(geosets);
    HandleClose(material);
    // The colour and cell->alpha must start out equal, because ZnClusterCellFade does nothing
    // while the computed alpha matches the stored one.
    SetColour(cell->model, 255);
    GrMatrixRecord identity;
    GrMatrixIdentity(&identity);
    // The instance rows already hold map positions, so the model itself needs no transform of its
    // own.
    GrModelSetTransform(cell->model, 0, identity);
    GrModelSetLayer(cell->model, ZN_CLUSTER_LAYER);
}

// Can be called on a cell without a model. Resetting the flags matters as much as the handle,
// since a rebuild may end with a different material form.
void ZnClusterCellClose(IZones::ClusterCell* cell) {
    ASSERT(cell);
    if (cell->model) HandleClose(cell->model);
    cell->model = nullptr;
    cell->alpha = 0;
    cell->flags = 0;
}

void ZnClusterCellFade(IZones::ClusterCell* cell, float eyeX, float eyeY) {
    ASSERT(cell && cell->model);
    const float dx = cell->centreX - eyeX, dy = cell->centreY - eyeY;
    const float d = std::sqrt(dx * dx + dy * dy);
    u32 alpha = 255;
    // Written as a negated test so that a distance that is not a number also gives alpha 0 rather
    // than reaching the conversion below. In between, alpha falls linearly: at 1632 it is (1 - 192
    // / 768) x 255 = 191.25, rounded to 191.
    if (!(d <= ZN_CLUSTER_FAR))
        alpha = 0;
    else if (d > ZN_CLUSTER_NEAR)
        alpha = u32(std::max(
            0.0f,
            std::nearbyint((1.0f - (d - ZN_CLUSTER_NEAR) / (ZN_CLUSTER_FAR - ZN_CLUSTER_NEAR)) * 255.0f)));
    if (alpha == cell->alpha) return;
    cell->alpha = u8(alpha);
    SetColour(cell->model, alpha);
}

// Maps x to (x + texOffsetX) / 3072 and y to 1 - (y + texOffsetY) / 3072, flipping y because the
// texture's rows run downwards. For x = 3072 and an offset of -2112 the result is 960 / 3072 =
// 0.3125.
void ZnClusterCellTexTransform(IZones::ClusterCell* cell) {
    ASSERT(cell && cell->model && (cell->flags & ZN_CLUSTER_CELL_LIGHT));
    GrTransPushIdentity(GR_TRANS_TEXTURE);
    GrTransPushScaleTranslate(GR_TRANS_TEXTURE, Vec3{1.0f / CHUNK_UNITS, -1.0f / CHUNK_UNITS, 1.0f},
                              Vec3{0.0f, 1.0f, 0.0f});
    GrTransTranslate(GR_TRANS_TEXTURE, Vec3{cell->texOffsetX, cell->texOffsetY, 0.0f});
    GrModelSetTexTransform(cell->model, 0);
}

void ZnClusterWind(ZnClusterState* state, float timeStep, float windSway) {
    ASSERT(state);
    // Wrapping each step keeps the phase small, so float precision does not fade over a long run.
    // fmod keeps the sign of its input, so a negative step needs one turn added back.
    state->windPhase = std::fmod(state->windPhase + timeStep * windSway, TWO_PI);
    if (state->windPhase < 0) state->windPhase += TWO_PI;
    // The phase runs on without a device; the constant waits for one.
    if (!GrDeviceExists()) return;
    // The constant's index is looked up on the first call with a device and then kept; -1 marks it
    // as not yet known.
    if (state->afsIndex < 0) state->afsIndex = i32(GrMatConstGetIndex("znAfs"));
    const float afs[4] = {WIND_FREQUENCY, WIND_AMPLITUDE, 0.0f, state->windPhase};
    GrDeviceSetConstant(nullptr, u32(state->afsIndex), afs);
}

// Releases what the state owns: the block models, the records' geosets and the atlas. Record 0 is
// passed over as it never holds a geoset. shaderState and the wind phase are left as they are.
void ZnClusterDestroy(ZnClusterState* state) {
    ASSERT(state);
    for (IZones::ClusterCell& cell : state->cells) ZnClusterCellClose(&cell);
    for (u32 i = 1; i < state->records.Count(); ++i)
        if (state->records[i].geoset) HandleClose(state->records[i].geoset);
    state->records.Clear();
    if (state->atlas) HandleClose(state->atlas);
    state->atlas = nullptr;
    state->scratch.Free();
}

// ---- Setup ---------------------------------------------------------------------------------------

namespace {

u32 ClassOfSize(u32 w, u32 h) {
    ZnAtlasClampSize(&w, &h);
    return ClassOf(w, h);
}

}  // namespace

// Loads the used models, gives fallbacks to the failed ones, packs all textures into one atlas and
// writes a record per model number. Blocks read these records and the atlas, so this must run
// before any block is built.
void ZnClusterSetup(ZnZones* zones) {
    ASSERT(zones);
    ZnClusterState& state = zones->map.cluster;
    Array<const char16_t*> collected(ZN_CLUSTER_SCRATCH_STEP);
    ZnDefCollectClusterModelNames(&zones->defs, true, &collected);
    // A record goes under the name's registered number; an unregistered name gets none (its
    // instances carry 0 and draw nothing).
    Array<const char16_t*> names(ZN_CLUSTER_SCRATCH_STEP);
    Array<const IZones::ClusterModel*> models(ZN_CLUSTER_SCRATCH_STEP);
    u32 maxNumber = 0;
    for (const char16_t* name : collected)
        if (const IZones::ClusterModel* m = ZnClusterModelFind(&zones->models, name)) {
            names.Push(name);
            models.Push(m);
            maxNumber = std::max(maxNumber, m->number);
        }
    const u32 n = names.Count();
    if (n == 0) return;

    // Each model may add a fallback texture after the distinct ones.
    Array<HandleRecord*> geosets(ZN_CLUSTER_SCRATCH_STEP), textures(ZN_CLUSTER_SCRATCH_STEP);
    Array<u32> textureIndex(ZN_CLUSTER_SCRATCH_STEP), flags(ZN_CLUSTER_SCRATCH_STEP);
    geosets.SetCount(n, true);
    // There can be up to n loaded textures followed by up to n fallbacks, hence twice the model
    // count. The clamp of textureCount below keeps room for the second half.
    textures.SetCount(2 * n, true);
    textureIndex.SetCount(n, true);
    flags.SetCount(n, true);
    u32 textureCount = 0;
    ModelLoadClusters(n, names.Data(), geosets.Data(), &textureCount, textureIndex.Data(), textures.Data(),
                      flags.Data());
    textureCount = std::min(textureCount, n);
    for (u32 k = 0; k < n; ++k) {
        // A model without geometry, or whose texture index names no texture, draws as white quads.
        const bool missing = !geosets[k] || textureIndex[k] >= textureCount;
        if (!missing) continue;
        // A model that has geometry but no texture keeps its geoset and flags. Only a replaced
        // geoset drops its flags, and with them the wish for the two-texture material.
        if (!geosets[k]) {
            geosets[k] = ZnClusterFallbackGeoset();
            flags[k] = 0;
        }
        textures[textureCount] = ZnClusterFallbackTexture(ClassOfSize(models[k]->width, models[k]->height));
        textureIndex[k] = textureCount++;
    }

    // A texture takes the size of the last model using it.
    Array<u32> sizes(ZN_CLUSTER_SCRATCH_STEP);
    sizes.SetCount(2 * textureCount, true);
    for (u32 k = 0; k < n; ++k) {
        u32 w = models[k]->width, h = models[k]->height;
        ZnAtlasClampSize(&w, &h);
        sizes[2 * textureIndex[k]] = w;
        sizes[2 * textureIndex[k] + 1] = h;
    }
    // Clamped sizes are at least 8, so 0 marks a texture that no model uses any more, for example
    // because its model was given a fallback. It still takes a place, as the packer handles the
    // full list.
    for (u32 t = 0; t < textureCount; ++t)
        if (sizes[2 * t] == 0) sizes[2 * t] = sizes[2 * t + 1] = 8;
    Array<ZnAtlasPlace> places(ZN_CLUSTER_SCRATCH_STEP);
    places.SetCount(textureCount, true);
    u32 atlasSize[2] = {};
    ZnAtlasPack(textureCount, sizes.Data(), places.Data(), atlasSize);
    // Running the setup again replaces the atlas, so the earlier one is released first.
    if (state.atlas) HandleClose(state.atlas);
    state.atlas = ZnAtlasCreate(textureCount, textures.Data(), places.Data(), atlasSize);

    // Records are indexed directly by model number, so the array reaches up to the highest one and
    // may have unused entries in between.
    state.records.SetCount(maxNumber + 1, true);
    for (u32 k = 0; k < n; ++k) {
        IZones::ClusterRecord& rec = state.records[models[k]->number];
        // The record takes over the geoset handle. One left from an earlier setup, or from a name
        // that shares the number, is closed before it is overwritten.
        if (rec.geoset) HandleClose(rec.geoset);
        rec.geoset = geosets[k];
        ZnAtlasUV(atlasSize, places[textureIndex[k]], &sizes[2 * textureIndex[k]], rec.atlasU, rec.atlasV);
        rec.flags = flags[k];
    }
    // The atlas holds copies of the texels, so the source textures can go once it has been filled.
    for (u32 t = 0; t < textureCount; ++t)
        if (textures[t]) HandleClose(textures[t]);
}
// Gathers the instances of all 16 cells into the state's scratch array, which is cleared but
// reused from block to block, and builds the model from them. Instances without a cluster number
// are left out here; numbers beyond the records are dropped later by ZnClusterCellBuildFrom.
void ZnClusterCellBuild(ZnMap* map, i32 bx, i32 by, IZones::ClusterCell* cell) {
    ASSERT(map && cell);
    Array<ZnClusterItem>& items = map->cluster.scratch;
    items.Clear();
    for (i32 y = by; y < by + i32(ZN_CLUSTER_BLOCK_SIDE); ++y)
        for (i32 x = bx; x < bx + i32(ZN_CLUSTER_BLOCK_SIDE); ++x) {
            IZones::Instance* run = nullptr;
            u32 taken = 0;
            const u32 n = ZnMapCellRun(map, 0, x, y, &run, &taken);
            for (u32 i = 0; i < n; ++i) {
                const IZones::Instance& in = run[i];
                if (in.model.cluster == 0) continue;
                items.Push({in.model.cluster,
                            {in.position[0], in.position[1], in.position[2]},
                            {in.forward[0], in.forward[1], in.forward[2]},
                            {in.up[0], in.up[1], in.up[2]}});
            }
        }
    ZnClusterCellBuildFrom(&map->cluster, bx, by, items.Count(), items.Data(), cell);
}
