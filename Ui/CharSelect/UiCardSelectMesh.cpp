// The carousel's shared card mesh, its radial texture and the one model that every card clones.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"
#include "Ui/CharSelect/UiCardSelect.h"

namespace {

// The mesh is six rounded-rectangle rings (outside in: back edge, front edge, rim top, rim bevel,
// rim foot, panel edge) joined by strips, and a panel filled from the innermost ring. Each ring has
// seven vertices per quadrant, the first and last on the quadrant's inner edges, so that the strips
// crossing the axes are the only ones that span groups.
constexpr u32 RINGS = 6;
constexpr u32 RING_STEPS = 7;                              // vertices per ring and quadrant
constexpr u32 LOOP = RING_STEPS * 4;                       // vertices per ring
constexpr u32 QUADRANT_VERTICES = RINGS * RING_STEPS + 4;  // the rings, the inner point and three more
static_assert(QUADRANT_VERTICES * 4 == CARD_SELECT_MESH_VERTICES);
constexpr u32 LOCAL_CENTRE = RINGS * RING_STEPS;  // the quadrant's inner point
constexpr float INNER_EDGE = 0.0913f;

enum NormalKind { BACK_EDGE, OUTWARD, FRONT, BEVEL, INWARD };
struct Ring {
    float extent;  // half width of the rectangle
    float radius;  // of its corners
    float z;
    NormalKind normal;
};
constexpr Ring RING[RINGS] = {
    {0.1946f, 0.04f, 0.0159f, BACK_EDGE}, {0.1946f, 0.04f, -0.0191f, OUTWARD},
    {0.188f, 0.034f, -0.0191f, FRONT},    {0.18f, 0.026f, -0.01f, BEVEL},
    {0.18f, 0.026f, 0.0148f, INWARD},     {0.17f, 0.03f, 0.0148f, FRONT},
};
// Quadrant 1's panel points: the inner point (a little deeper) and three filling the corner.
constexpr float PANEL_POINTS[4][3] = {{INNER_EDGE, INNER_EDGE, 0.0135f},
                                      {0.135f, 0.105f, 0.0148f},
                                      {0.105f, 0.135f, 0.0148f},
                                      {0.135f, 0.135f, 0.0148f}};
// Quadrant 1's panel triangles, counter-clockwise in the x-y plane: ring 5's vertices 0..6, then 7 the
// inner point and 8..10 the filling points.
constexpr u8 PANEL[12][3] = {{7, 0, 8},  {8, 0, 1},  {8, 1, 10}, {10, 1, 2}, {10, 2, 3}, {10, 3, 4},
                             {10, 4, 5}, {9, 10, 5}, {9, 5, 6},  {7, 9, 6},  {7, 8, 10}, {7, 10, 9}};
// Signs of x and y per group.
constexpr float SX[4] = {-1, 1, -1, 1};
constexpr float SY[4] = {1, 1, -1, -1};
// The groups in counter-clockwise order, and whether their ring steps run backwards in that order.
constexpr u32 LOOP_GROUPS[4] = {1, 0, 2, 3};
constexpr bool LOOP_BACKWARDS[4] = {false, true, false, true};

constexpr u32 BASE_TEXTURE_FILE = 164307;
constexpr u32 MATERIAL_FLAGS = 384;
constexpr u32 MATERIAL_SORT = 1;

u16 Vertex(u32 group, u32 local) {
    return static_cast<u16>(group * QUADRANT_VERTICES + local);
}

// Vertex m (0..27) of ring j in counter-clockwise order.
u16 LoopVertex(u32 ring, u32 m) {
    const u32 quarter = m / RING_STEPS, step = m % RING_STEPS;
    const u32 k = LOOP_BACKWARDS[quarter] ? RING_STEPS - 1 - step : step;
    return Vertex(LOOP_GROUPS[quarter], ring * RING_STEPS + k);
}

u32 LoopGroup(u32 m) {
    return LOOP_GROUPS[m / RING_STEPS];
}

void Put(UiCardSelectVertex* v, u32 group, float x, float y, float z, float nx, float ny, float nz) {
    v->position[0] = x * SX[group];
    v->position[1] = y * SY[group];
    v->position[2] = z;
    v->group = group;
    v->normal[0] = nx * SX[group];
    v->normal[1] = ny * SY[group];
    v->normal[2] = nz;
    v->tex[0] = 0.5f + 2.05f * v->position[0];
    v->tex[1] = 0.5f + 2.054f * v->position[1];
}

void BuildQuadrant(UiCardSelectMeshData* mesh, u32 group) {
    constexpr float STEP = 3.14159265f / 8;
    for (u32 j = 0; j < RINGS; ++j) {
        const Ring& r = RING[j];
        for (u32 k = 0; k < RING_STEPS; ++k) {
            float x, y, ox, oy;
            if (k == 0) {
                x = r.extent, y = INNER_EDGE, ox = 1, oy = 0;
            } else if (k == RING_STEPS - 1) {
                x = INNER_EDGE, y = r.extent, ox = 0, oy = 1;
            } else {
                const float a = static_cast<float>(k - 1) * STEP;
                ox = std::cos(a), oy = std::sin(a);
                x = r.extent - r.radius + r.radius * ox;
                y = r.extent - r.radius + r.radius * oy;
            }
            float n[3] = {0, 0, -1};
            switch (r.normal) {
                case BACK_EDGE:  // the sum of the side's and the back's normals: smooth, not unit
                    n[0] = ox, n[1] = oy, n[2] = 1;
                    break;
                case OUTWARD:
                    n[0] = ox, n[1] = oy, n[2] = 0;
                    break;
                case BEVEL:
                    n[0] = -ox * 0.70710678f, n[1] = -oy * 0.70710678f, n[2] = -0.70710678f;
                    break;
                case INWARD:
                    n[0] = -ox, n[1] = -oy, n[2] = 0;
                    break;
                case FRONT:
                    break;
            }
            Put(&mesh->vertices[Vertex(group, j * RING_STEPS + k)], group, x, y, r.z, n[0], n[1], n[2]);
        }
    }
    for (u32 i = 0; i < 4; ++i)
        Put(&mesh->vertices[Vertex(group, LOCAL_CENTRE + i)], group, PANEL_POINTS[i][0], PANEL_POINTS[i][1],
            PANEL_POINTS[i][2], 0, 0, -1);
}

// Takes triangles counter-clockwise in the x-y plane (x right, y up) and writes them clockwise as the
// camera on the negative-z side sees them: front faces, which the ray tests and the device keep.
struct IndexWriter {
    u16* at;
    void Tri(u16 a, u16 b, u16 c) {
        at[0] = a, at[1] = c, at[2] = b;
        at += 3;
    }
};

void BuildIndices(UiCardSelectMeshData* mesh) {
    IndexWriter w{mesh->indices};
    for (u32 j = 0; j + 1 < RINGS; ++j) {
        for (u32 m = 0; m < LOOP; ++m) {
            const u32 n = (m + 1) % LOOP;
            const u16 a0 = LoopVertex(j, m), a1 = LoopVertex(j, n), b0 = LoopVertex(j + 1, m),
                      b1 = LoopVertex(j + 1, n);
            w.Tri(a0, a1, b0);
            w.Tri(b0, a1, b1);
        }
    }
    constexpr u32 PANEL_RING = RINGS - 1;
    for (u32 g = 0; g < 4; ++g) {
        const bool mirrored = SX[g] * SY[g] < 0;
        for (const auto& t : PANEL) {
            u16 v[3];
            for (u32 i = 0; i < 3; ++i)
                v[i] = Vertex(
                    g, t[i] < RING_STEPS ? PANEL_RING * RING_STEPS + t[i] : LOCAL_CENTRE + t[i] - RING_STEPS);
            if (mirrored)
                w.Tri(v[0], v[2], v[1]);
            else
                w.Tri(v[0], v[1], v[2]);
        }
    }
    // The strips along the axes between the quadrants' panels, then the centre.
    for (u32 m = 0; m < LOOP; ++m) {
        const u32 n = (m + 1) % LOOP;
        if (LoopGroup(m) == LoopGroup(n)) continue;
        const u16 ca = Vertex(LoopGroup(m), LOCAL_CENTRE), cb = Vertex(LoopGroup(n), LOCAL_CENTRE);
        w.Tri(LoopVertex(PANEL_RING, m), LoopVertex(PANEL_RING, n), ca);
        w.Tri(ca, LoopVertex(PANEL_RING, n), cb);
    }
    const u16 c0 = Vertex(0, LOCAL_CENTRE), c1 = Vertex(1, LOCAL_CENTRE), c2 = Vertex(2, LOCAL_CENTRE),
              c3 = Vertex(3, LOCAL_CENTRE);
    w.Tri(c1, c0, c2);
    w.Tri(c1, c2, c3);
    ASSERT(w.at == mesh->indices + CARD_SELECT_MESH_INDICES);
}

UiCardSelectMeshData BuildMesh() {
    UiCardSelectMeshData mesh{};
    for (u32 g = 0; g < 4; ++g) BuildQuadrant(&mesh, g);
    BuildIndices(&mesh);
    return mesh;
}

u32 g_cards = 0;
HandleRecord* g_model = nullptr;

HandleRecord* TextureOfFile(u32 fileId) {
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(fileId, name);
    return GrTextureCreateFromFile(name, 0);
}

HandleRecord* RadialTexture() {
    const ImgSize size = {CARD_SELECT_RADIAL_SIZE, CARD_SELECT_RADIAL_SIZE};
    void* image = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
    UiCardSelectRadialImage(static_cast<u8*>(ImgLevels(image)[0]));
    const u32 dims[2] = {size.width, size.height};
    return GrTextureCreate(image, IMG_FMT_ARGB_8888, dims, 1, GR_TEX_HAND_OVER);
}

HandleRecord* CreateModel() {
    const UiCardSelectMeshData& mesh = UiCardSelectMesh();
    const u32 counts[CARD_SELECT_MESH_GROUPS] = {1, 1, 1, 1};
    const u32 transforms[CARD_SELECT_MESH_GROUPS] = {0, 1, 2, 3};
    HandleRecord* geoset = GrGeosetCreateEx(CARD_SELECT_MESH_VERTICES, CARD_SELECT_MESH_FORMAT, mesh.vertices,
                                            CARD_SELECT_MESH_INDICES, mesh.indices, CARD_SELECT_MESH_GROUPS,
                                            counts, CARD_SELECT_MESH_GROUPS, transforms, 0);
    HandleRecord* model = GrModelCreate(1, &geoset);
    HandleClose(geoset);
    HandleRecord* textures[2] = {TextureOfFile(BASE_TEXTURE_FILE), RadialTexture()};
    const u32 ops[2] = {0, 3};
    const u32 stageFlags[2] = {100, 3584};
    const i32 coords[2] = {0, -3};
    const u32 textureTransforms[2] = {0xFFFFFFFFu, 0};
    HandleRecord* material = GrMaterialCreate(2, textures, ops, stageFlags, coords, textureTransforms,
                                              MATERIAL_FLAGS, MATERIAL_SORT);
    for (HandleRecord* t : textures)
        if (t) HandleClose(t);
    if (material) {
        GrModelSetMaterial(model, material);
        HandleClose(material);
    }
    return model;
}

}  // namespace

const UiCardSelectMeshData& UiCardSelectMesh() {
    static const UiCardSelectMeshData mesh = BuildMesh();
    return mesh;
}

void UiCardSelectRadialImage(u8 out[CARD_SELECT_RADIAL_SIZE * CARD_SELECT_RADIAL_SIZE * 4]) {
    constexpr float N = static_cast<float>(CARD_SELECT_RADIAL_SIZE);
    for (u32 i = 0; i < CARD_SELECT_RADIAL_SIZE; ++i) {
        for (u32 j = 0; j < CARD_SELECT_RADIAL_SIZE; ++j) {
            const float a = 2 * (static_cast<float>(i) / N - 0.5f),
                        b = 2 * (static_cast<float>(j) / N - 0.5f);
            const float d = std::fmax(0.0f, 1 - std::sqrt(a * a + b * b));
            const u8 c = static_cast<u8>(std::floor(200 * d * d));
            u8* p = out + 4 * (i * CARD_SELECT_RADIAL_SIZE + j);
            p[0] = p[1] = p[2] = c;
            p[3] = 255;
        }
    }
}

HandleRecord* UiCardSelectMeshModelAddRef() {
    if (g_cards++ == 0) g_model = CreateModel();
    return GrModelClone(g_model);
}

void UiCardSelectMeshModelRelease() {
    ASSERT_MSG(g_cards, "UiCardSelect: a card released twice");
    if (--g_cards) return;
    HandleClose(g_model);
    g_model = nullptr;
}

u32 UiCardSelectMeshCardCount() {
    return g_cards;
}

HandleRecord* UiCardSelectMeshModelForTest() {
    return g_model;
}
