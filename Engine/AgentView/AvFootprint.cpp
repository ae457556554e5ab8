// Footprints and the trail grid. Each footprint is cut so that every piece lies on one terrain
// triangle, then stored in the vertex ring of the terrain chunk it falls in; chunks are kept in a
// hash by key and evicted least recently used.
#include "Engine/AgentView/AvFootprint.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Fifo.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/Path/PathApi.h"

namespace {

// One over the square root of two, which makes the diagonal planes' normals unit length, so
// Builder::Distance gives a real distance for them as it does for the axis planes.
constexpr float DIAGONAL = 0.70710677f;
constexpr float EPSILON = 1e-8f;
constexpr u32 PROGRAMMABLE_NEED = 0x1000 | 0x100000;
constexpr u32 PROGRAMMABLE_REFUSE = 0x80;
constexpr u32 TEXTURE_LIT = 191423;
constexpr u32 TEXTURE_PLAIN = 87548;
constexpr u32 TEXTURE_FLAGS = 16;
constexpr u32 MATERIAL_OP = 14;
constexpr u32 MATERIAL_VALUE = 384;
// The prints' corners run the other way round from the terrain's triangles, so seen from above
// they are back faces: both faces are drawn, or no footprint would ever show.
constexpr u32 MATERIAL_FLAGS = 64 | GR_MATERIAL_DISABLE_CULLING;
constexpr u32 MATERIAL_SORT = 4;
constexpr u32 MODEL_LAYER = 2;

// One footprint's share of a chunk. The counts tell Append how many ring slots and how many
// leading indices come free when that footprint is dropped.
struct Batch {
    u32 indexCount;
    u32 vertexCount;
};

// Key first: the table's 8-byte lookup compares the element's first two words.
struct Chunk {
    AvFootChunkKey key;
    HandleRecord* dynaset;
    Fifo<Batch> batches;
    // Ring slots already freed by dropped footprints but not yet written again. They start at
    // writePosition, and the next footprint uses them before it drops anything more.
    u32 slack;
    // These bounds only ever widen: dropping old footprints does not draw them in again.
    float zMin, zMax;
    u32 indexCount;
    u32 writePosition;
    bool wrapped;
    u32 vertexCount;
    HGrModel model;
    HashNode node;
    // Links of the use-order list that runs from State::oldest to State::newest. A chunk is in
    // this list and in the hash table for its whole life.
    Chunk* older;
    Chunk* newer;
    // The CPU copy the ring is rewritten from.
    Array<AvFootVertex> vertices;
    // Kept in order of age, footprint by footprint, so dropping the oldest footprints means
    // cutting from the front.
    Array<u16> indices;
};

// Vertex indices into the scratch vertices, in order around the polygon.
using Polygon = std::vector<u32>;

// The module's single state. The vertices, indices and slots arrays are scratch space reused by
// each footprint: AvFootprintBuild fills the first two, and Append reads them and records in slots
// where each vertex landed in the ring.
struct State {
    bool started = false;
    bool headless = false;
    u32 headlessBit = 0;
    bool programmable = false;
    HGrMaterial material = nullptr;
    HashTable table;
    Chunk* oldest = nullptr;
    Chunk* newest = nullptr;
    u32 chunkCount = 0;
    bool hasLast = false;
    float last[3] = {};
    Array<AvFootVertex> vertices{64};
    Array<u16> indices{64};
    Array<u32> slots{64};
    // Trail grid.
    float rect[4] = {};
    u32 columns = 0, rows = 0;
    u16* grid = nullptr;
};
State s;

bool Finite3(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The result is worked out in locals first, so out may be the same array as a or b.
void Cross(const float* a, const float* b, float* out) {
    const float x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// ---- Geometry ---------------------------------------------------------------------------------------
struct Builder {
    AvFootAltitudeProc altitude;
    void* user;
    Array<AvFootVertex>* vertices;
    bool finite = true;

    // A height that is not finite only clears the flag; the vertex is still stored, so the
    // returned index stays valid and cutting can go on. AvFootprintBuild looks at the flag
    // afterwards.
    u32 Add(AvFootVertex v) {
        if (!std::isfinite(v.z)) finite = false;
        vertices->Push(v);
        return vertices->Count() - 1;
    }
    float Distance(const AvFootPlane& p, u32 i) const {
        const AvFootVertex& v = (*vertices)[i];
        return p.nx * v.x + p.ny * v.y + p.nz * v.z + p.d;
    }
    static int Side(float d) { return d > EPSILON ? 1 : d < -EPSILON ? -1 : 0; }

    // True when the polygon was cut; front and back receive the two parts.
    bool Cut(const Polygon& poly, const AvFootPlane& plane, Polygon* front, Polygon* back) {
        ASSERT(poly.size() != 0);
        bool anyFront = false, anyBack = false;
        for (u32 i = 0; i < poly.size(); ++i) {
            const int side = Side(Distance(plane, poly[i]));
            anyFront |= side > 0;
            anyBack |= side < 0;
        }
        // A polygon that merely touches the plane stays whole. Cutting it would give one part with
        // no area.
        if (!anyFront || !anyBack) return false;
        front->clear();
        back->clear();
        for (u32 i = 0; i < poly.size(); ++i) {
            const u32 a = poly[i], b = poly[(i + 1) % poly.size()];
            const float da = Distance(plane, a), db = Distance(plane, b);
            const int sa = Side(da), sb = Side(db);
            // A corner on the plane belongs to both parts, and no crossing is worked out for the
            // edge leaving it, because the corner itself is the crossing.
            if (sa == 0) {
                front->push_back(a);
                back->push_back(a);
                continue;
            }
            (sa > 0 ? front : back)->push_back(a);
            // Only an edge whose ends lie strictly on opposite sides gets a new point. With da =
            // 30 and db = -10, t is 30 / 40 = 0.75, three quarters of the way from a to b.
            if (sb != 0 && sb != sa) {
                const float t = da / (da - db);
                const AvFootVertex va = (*vertices)[a], vb = (*vertices)[b];
                AvFootVertex n;
                n.x = va.x + (vb.x - va.x) * t;
                n.y = va.y + (vb.y - va.y) * t;
                n.u = va.u + (vb.u - va.u) * t;
                n.v = va.v + (vb.v - va.v) * t;
                // The height is asked of the terrain again instead of being interpolated, with the
                // same offset of 1 as the quad's corners, so that the cut edge follows the ground.
                n.z = altitude(n.x, n.y, user) - 1;
                const u32 k = Add(n);
                front->push_back(k);
                back->push_back(k);
            }
        }
        return true;
    }
};

// Turns a polygon of n corners into n - 2 triangles that share its first corner; a quad 0 1 2 3
// gives 0 1 2 and 0 2 3. This needs convex polygons, which holds because each one comes from
// cutting a convex quad with straight planes.
void Fan(const Polygon& poly, u32 base, Array<u16>* indices) {
    for (u32 i = 2; i < poly.size(); ++i) {
        indices->Push(u16(base + poly[0]));
        indices->Push(u16(base + poly[i - 1]));
        indices->Push(u16(base + poly[i]));
    }
}

// ---- Chunks -----------------------------------------------------------------------------------------
void Unlink(Chunk* c) {
    (c->older ? c->older->newer : s.oldest) = c->newer;
    (c->newer ? c->newer->older : s.newest) = c->older;
    c->older = c->newer = nullptr;
}

// The chunk must not be in the list at this point: its links are overwritten without a look at its
// old neighbours, so an existing chunk goes through Unlink first.
void LinkNewest(Chunk* c) {
    c->older = s.newest;
    c->newer = nullptr;
    (s.newest ? s.newest->newer : s.oldest) = c;
    s.newest = c;
}

// The key is hashed as raw bytes, which works because two i32 fields leave no padding between
// them.
u32 KeyHash(AvFootChunkKey key) {
    return HashBytes(&key, sizeof key);
}

Chunk* Find(AvFootChunkKey key) {
    return static_cast<Chunk*>(HashFindKey8(&s.table, &key));
}

// Undoes CreateChunk. The chunk was built with placement new in MEM_ALLOC memory, so its
// destructor is called by hand to release the arrays before the block itself is freed; it leaves
// the table and the list while its fields are still valid.
void FreeChunk(Chunk* c) {
    HashRemove(&s.table, c);
    Unlink(c);
    if (c->dynaset) HandleClose(c->dynaset);
    if (c->model) HandleClose(c->model);
    FifoDestroy(&c->batches);
    c->~Chunk();
    MemFree(c);
    --s.chunkCount;
}

// Footprint vertices are stored in world coordinates, so the model must add no transform of its
// own. The push sits between save and restore to leave the shared matrix stack as it was.
void SetIdentity(HGrModel model) {
    GrTransSave(GR_TRANS_MODEL);
    GrTransPushIdentity(GR_TRANS_MODEL);
    GrModelSetTransform(model, 0, GrTransTop(GR_TRANS_MODEL));
    GrTransRestore(GR_TRANS_MODEL, 1);
}

Chunk* CreateChunk(AvFootChunkKey key) {
    // At the limit the least recently used chunk goes before the new one is made, so the count
    // stays within AV_FOOT_CHUNKS. A pointer to a chunk held across this call may therefore be
    // dead.
    if (s.chunkCount >= AV_FOOT_CHUNKS && s.oldest) FreeChunk(s.oldest);
    Chunk* c = new (MEM_ALLOC(sizeof(Chunk), MEM_FLAG_ZERO)) Chunk{};
    c->key = key;
    // Without a material, as in headless use, the chunk has only its CPU copy, and dynaset and
    // model stay null.
    if (s.material) {
        // The format chosen here has to match what Upload writes: 14 floats a vertex when lit, the
        // 5 floats of AvFootVertex when plain.
        c->dynaset = GrDynasetCreate(s.programmable ? AV_FOOT_FORMAT_LIT : AV_FOOT_FORMAT_PLAIN, 0);
        HandleRecord* geometry = c->dynaset;
        c->model = GrModelCreate(1, &geometry);
        GrModelSetPartMaterial(c->model, 0, s.material);
        GrModelSetLayer(c->model, MODEL_LAYER);
        SetIdentity(c->model);
    }
    HashAdd(&s.table, c, KeyHash(key));
    ++s.chunkCount;
    LinkNewest(c);
    return c;
}

// Sends the CPU copy to the vertex set.
void Upload(Chunk* c, const float* normal3, const float* side3, const float* back3, const u32* slots,
            u32 count) {
    if (!c->dynaset) return;
    // In x and y the box is the chunk's whole square, whatever the footprints cover. Key (1, -2)
    // gives x from 3072 to 6144 and y from -6144 to -3072.
    const float boxMin[3] = {c->key.x * AV_FOOT_CHUNK_SIZE, c->key.y * AV_FOOT_CHUNK_SIZE, c->zMin};
    const float boxMax[3] = {boxMin[0] + AV_FOOT_CHUNK_SIZE, boxMin[1] + AV_FOOT_CHUNK_SIZE, c->zMax};
    if (s.programmable) {
        // The lit format keeps per-vertex frames: only the new slots change.
        auto* out = static_cast<float*>(GrDynasetLockVertices(c->dynaset, c->vertexCount));
        // The CPU copy holds no normals, so the frame passed in is right for the current footprint
        // alone; older slots could not be rebuilt from here. Each record is 14 floats, the 56
        // bytes of AV_FOOT_LIT_STRIDE.
        for (u32 i = 0; i < count; ++i) {
            const AvFootVertex& v = c->vertices[slots[i]];
            float* o = out + 14 * slots[i];
            const float rec[14] = {v.x,      v.y,      v.z,      normal3[0], normal3[1], normal3[2], side3[0],
                                   side3[1], side3[2], back3[0], back3[1],   back3[2],   v.u,        v.v};
            std::memcpy(o, rec, sizeof rec);
        }
        GrDynasetUnlockVertices(c->dynaset, boxMin, boxMax);
    } else {
        void* out = GrDynasetLockVertices(c->dynaset, c->vertexCount);
        // The CPU records already have the plain format's layout, so the whole ring is copied as
        // it stands.
        std::memcpy(out, c->vertices.Data(), c->vertexCount * sizeof(AvFootVertex));
        GrDynasetUnlockVertices(c->dynaset, boxMin, boxMax);
    }
    // All indices are sent again, since dropping old footprints moves those that remain.
    GrDynasetSetIndices(c->dynaset, c->indexCount, c->indices.Data());
}

// Writes the new footprint into the chunk, dropping its oldest footprints when it is full; false
// when the footprint cannot fit the ring at all.
bool Append(Chunk* c, const float* normal3, const float* side3, const float* back3) {
    // The scratch indices were built with indexBase equal to this chunk's vertexCount, so they
    // count from v. Both branches below depend on that.
    const u32 v = c->vertexCount, n = s.vertices.Count(), i = s.indices.Count();
    s.slots.SetCount(n);
    // Once wrapped the ring keeps its size: growing it would put new vertices out of the ring's
    // order, and dropping the oldest batches would then free slots other footprints still use.
    if (!c->wrapped && v + n <= AV_FOOT_CHUNK_VERTICES) {
        for (u32 k = 0; k < n; ++k) {
            c->vertices.Push(s.vertices[k]);
            s.slots[k] = v + k;
        }
        // These already name the slots just pushed, because they count from v, and can be stored
        // unchanged.
        for (u32 k = 0; k < i; ++k) c->indices.Push(s.indices[k]);
        c->vertexCount = v + n;
        c->indexCount += i;
    } else {
        // A large scale can ask for more than the whole ring: drop such a footprint.
        const u32 position = c->wrapped ? c->writePosition : 0;
        if (position >= v || n >= v) return false;
        // Adds up whole footprints, oldest first, until the new one fits. With slack 2, n = 9 and
        // oldest footprints of 6 and 4 vertices, freed goes 2, 8, 12: both are dropped and 3 slots
        // are left as slack.
        u32 freed = c->slack, dropped = 0, batches = 0;
        for (u32 k = 0; freed < n && k < FifoCount(&c->batches); ++k, ++batches) {
            const Batch b = FifoPeekAt(&c->batches, k);
            freed += b.vertexCount;
            dropped += b.indexCount;
        }
        // Up to here the footprints were only peeked at, so giving up leaves the chunk's contents
        // untouched.
        if (freed < n) return false;
        for (u32 k = 0; k < batches; ++k) FifoPop(&c->batches);
        c->slack = freed - n;
        c->wrapped = true;
        c->writePosition = position;
        for (u32 k = 0; k < n; ++k) {
            c->vertices[c->writePosition] = s.vertices[k];
            s.slots[k] = c->writePosition;
            // The write position runs round at v, so one footprint may lie partly at the end of
            // the ring and partly at its start. That is why slots records each vertex's place.
            if (++c->writePosition == v) c->writePosition = 0;
        }
        const u32 keep = c->indexCount - dropped;
        // The dropped footprints' indices are the first ones in the array. Source and target
        // overlap, hence memmove.
        std::memmove(c->indices.Data(), c->indices.Data() + dropped, keep * sizeof(u16));
        c->indices.SetCount(keep);
        // Taking v off gives the number in the scratch array, and slots turns that into a ring
        // place. With v = 505 and writing begun at 504, scratch vertices 0, 1, 2 lie in slots 504,
        // 0, 1, so index 507 becomes 1.
        for (u32 k = 0; k < i; ++k) c->indices.Push(u16(s.slots[s.indices[k] - v]));
        c->indexCount = keep + i;
    }
    // The queue has to keep the order in which ring slots were written, because the drop loop
    // takes its oldest entry to be the footprint lying next after the slack.
    FifoPush(&c->batches, Batch{i, n});
    Upload(c, normal3, side3, back3, s.slots.Data(), n);
    return true;
}

float TerrainAltitude(float x, float y, void*) {
    return MapGetAltitude(MapGroundPoint{x, y, 0, 0}, 0);
}

u32 RandomBit() {
    return s.headless ? s.headlessBit : RandomNext() & 1;
}

// Frees the old grid and makes an empty one for the current map rectangle. On each early return
// the grid is null and both sizes are zero.
void ResetTrail() {
    if (s.grid) MemFree(s.grid);
    s.grid = nullptr;
    s.columns = s.rows = 0;
    MapGetRect(s.rect);
    const float w = s.rect[2] - s.rect[0], h = s.rect[3] - s.rect[1];
    // An empty or broken rectangle leaves no grid: every mark is refused.
    if (!(w > 0 && h > 0) || !std::isfinite(w) || !std::isfinite(h)) return;
    // The added one covers the part cell at the far edge: a map 3000 wide gives floor(2.6) + 1 = 3
    // columns. Doubles keep the product below from overflowing before it is tested.
    const double cols = std::floor(w / AV_TRAIL_CELL_SIZE) + 1, rows = std::floor(h / AV_TRAIL_CELL_SIZE) + 1;
    if (cols * rows > 1 << 24) return;
    s.columns = u32(cols);
    s.rows = u32(rows);
    s.grid = static_cast<u16*>(MEM_ALLOC(s.columns * s.rows * sizeof(u16), MEM_FLAG_ZERO));
}

HGrMaterial CreateMaterial(bool lit) {
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(lit ? TEXTURE_LIT : TEXTURE_PLAIN, name);
    HGrTexture texture = GrTextureCreateFromFile(name, TEXTURE_FLAGS);
    HGrMaterial material = nullptr;
    if (lit) {
        const AvFootprintImage image = AvFootprintMaterialImage();
        material =
            GrMaterialCreateFromMemory(image.size, image.bytes, 1, &texture, 0, nullptr, MATERIAL_FLAGS);
    } else {
        const u32 op = MATERIAL_OP, value = MATERIAL_VALUE;
        material =
            GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, MATERIAL_FLAGS, MATERIAL_SORT);
    }
    // The texture handle from this function is closed whether or not the material was made; the
    // material's handle passes to the caller.
    if (texture) HandleClose(texture);
    return material;
}

}  // namespace

// Kinds share an entry in groups of four. Kind 24 reads entry 6, with factor 0.1, and kind 48
// reads entry 12, the one entry with row 1.
AvFootSurface AvFootprintSurface(u32 kind) {
    static const AvFootSurface TABLE[13] = {{0, 0}, {1, 0}, {1, 0}, {4, 0}, {4, 0},     {1, 0}, {0.1f, 0},
                                            {4, 0}, {1, 0}, {1, 0}, {2, 0}, {0.15f, 0}, {4, 1}};
    return kind < 52 ? TABLE[kind / 4] : AvFootSurface{0, 0};
}

bool AvFootprintBuild(const AvFootprintInput& in, AvFootAltitudeProc altitude, void* user,
                      Array<AvFootVertex>* vertices, Array<u16>* indices) {
    vertices->SetCount(0);
    indices->SetCount(0);
    const float* c = in.centre;
    float sideDir[3];
    Cross(in.forward, in.normal, sideDir);
    const float side[3] = {sideDir[0] * AV_FOOT_HALF_WIDTH * in.scale,
                           sideDir[1] * AV_FOOT_HALF_WIDTH * in.scale,
                           sideDir[2] * AV_FOOT_HALF_WIDTH * in.scale};
    const float fwd[3] = {in.forward[0] * AV_FOOT_HALF_LENGTH * in.scale,
                          in.forward[1] * AV_FOOT_HALF_LENGTH * in.scale,
                          in.forward[2] * AV_FOOT_HALF_LENGTH * in.scale};
    // Each print is a quarter of the texture wide. Kinds 0 and 1 take the right half, 2 and 3 the
    // left, and the random bit picks one of the two quarters there. Kinds 1 and 3 swap left and
    // right: kind 1 with the bit set runs from u = 1.0 to 0.75.
    float u0 = in.kind < 2 ? 0.5f : 0.0f;
    if (in.randomBit) u0 += 0.25f;
    const bool mirrored = in.kind == 1 || in.kind == 3;
    const float uLeft = mirrored ? u0 + 0.25f : u0, uRight = mirrored ? u0 : u0 + 0.25f;
    const float vFront = in.row ? 0.5f : 0.0f, vBack = vFront + 0.5f;
    // The corners go round the quad: front left, front right, back right, back left. Cut and Fan
    // need them in order around the outline.
    const float sx[4] = {-1, 1, 1, -1}, fx[4] = {1, 1, -1, -1};
    const float us[4] = {uLeft, uRight, uRight, uLeft}, vs[4] = {vFront, vFront, vBack, vBack};
    Builder b{altitude, user, vertices};
    Polygon quad;
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (u32 k = 0; k < 4; ++k) {
        AvFootVertex v;
        v.x = c[0] + sx[k] * side[0] + fx[k] * fwd[0];
        v.y = c[1] + sx[k] * side[1] + fx[k] * fwd[1];
        // Only x and y come from the tilted foot vectors; the height is the terrain's own.
        v.z = altitude(v.x, v.y, user) - 1;
        v.u = us[k];
        v.v = vs[k];
        quad.push_back(b.Add(v));
        minX = std::fmin(minX, v.x);
        minY = std::fmin(minY, v.y);
        maxX = std::fmax(maxX, v.x);
        maxY = std::fmax(maxY, v.y);
    }
    // This has to come before the casts below, since turning a float that is not finite into an
    // integer is undefined.
    if (!b.finite || !std::isfinite(minX + minY + maxX + maxY)) return false;
    // The range of grid lines around the quad. An x extent from 90 to 100 gives x0 = 0, x1 = 2 and
    // nx = 2, so the line at 96 will cut it.
    const i32 x0 = i32(std::floor(minX / AV_FOOT_CELL_SIZE)), y0 = i32(std::floor(minY / AV_FOOT_CELL_SIZE));
    const i32 x1 = i32(std::ceil(maxX / AV_FOOT_CELL_SIZE)), y1 = i32(std::ceil(maxY / AV_FOOT_CELL_SIZE));
    const i32 nx = x1 - x0, ny = y1 - y0;
    std::vector<Polygon> polys{quad};
    // The plane of the diagonal through grid corner (m, y0), on which x - y = (m - y0) * 96. It
    // runs on through the cells above, so one plane serves a whole slanting row of cells.
    auto diagonal = [&](i32 m) {
        return AvFootPlane{-DIAGONAL, DIAGONAL, 0, float(m - y0) * AV_FOOT_CELL_SIZE * DIAGONAL};
    };
    Array<AvFootPlane> planes(16);
    // A quad inside one cell can only be crossed by that cell's own diagonal.
    if (nx < 2 && ny < 2) {
        planes.Push(diagonal(x0));
    } else {
        for (i32 i = x0; i <= x1; ++i) planes.Push({1, 0, 0, -AV_FOOT_CELL_SIZE * float(i)});
        for (i32 j = y0; j <= y1; ++j) planes.Push({0, 1, 0, -AV_FOOT_CELL_SIZE * float(j)});
        // Cell (i, j) has its diagonal at m = i - (j - y0), so the range covers each cell under
        // the quad. For two by two cells from the origin m runs from -2 to 1; planes that miss the
        // quad cut nothing.
        for (i32 m = x0 - ny; m <= x1 - 1; ++m) planes.Push(diagonal(m));
    }
    for (const AvFootPlane& plane : planes) {
        // The count is taken before the loop because the back parts added during it already lie on
        // one side of this plane. They are left for the planes that follow.
        const size_t present = polys.size();
        for (size_t p = 0; p < present; ++p) {
            Polygon front, back;
            if (!b.Cut(polys[p], plane, &front, &back)) continue;
            polys[p] = std::move(front);
            polys.push_back(std::move(back));
        }
    }
    // Cutting asked for more heights, so the flag is tested a second time before any index is
    // written.
    if (!b.finite) return false;
    for (const Polygon& p : polys) Fan(p, in.indexBase, indices);
    return true;
}

// A second start without a shutdown shuts down first. The headless setting is left alone, so it
// has to be made before this call to keep graphics objects from being created.
void AvFootprintStartup() {
    if (s.started) AvFootprintShutdown();
    s.started = true;
    HashConstruct(&s.table);
    HashInitialize(&s.table, HASH_NODE_OFFSET(Chunk, node), 8);
    HashSetLimit(&s.table, 1u << 16);
    s.hasLast = false;
    s.programmable = false;
    if (!s.headless && PropIsInteractive()) {
        const u32 caps = GrDeviceGetSetting(nullptr, GR_SETTING_CAPS);
        // Both needed bits must be present and the refused one absent for the lit path.
        s.programmable = (caps & PROGRAMMABLE_NEED) == PROGRAMMABLE_NEED && !(caps & PROGRAMMABLE_REFUSE);
        s.material = CreateMaterial(s.programmable);
        // A device that refuses the lit image still draws the plain prints.
        if (!s.material && s.programmable) {
            s.programmable = false;
            s.material = CreateMaterial(false);
        }
    }
    ResetTrail();
}

void AvFootprintShutdown() {
    if (!s.started) return;
    if (s.grid) MemFree(s.grid);
    s.grid = nullptr;
    s.columns = s.rows = 0;
    while (s.oldest) FreeChunk(s.oldest);
    // The chunks are freed before the table because FreeChunk removes each one from it.
    HashDestroy(&s.table);
    if (s.material) HandleClose(s.material);
    s.material = nullptr;
    s.vertices.SetCount(0);
    s.indices.SetCount(0);
    s.slots.SetCount(0);
    s.started = false;
}

// Checks the step, finds or makes the chunk under the foot, builds the cut print into scratch and
// appends it. position3 serves to look up the surface and its normal, while foot3 is where the
// print lies. A refused step simply returns.
void AvFootprintAdd(const float* position3, u32 plane, const float* foot3, const float* facing2, float scale,
                    u32 kind) {
    if (!s.started || (!s.material && !s.headless) || !foot3 || !position3 || !facing2) return;
    // Written as !(scale > 0) so that zero and negative scales are both refused. Kinds above 3
    // have no place in the texture.
    if (!Finite3(foot3) || !std::isfinite(scale) || !(scale > 0) || kind > 3) return;
    const float half = AV_FOOT_HALF_LENGTH * scale;
    float rect[4];
    MapGetRect(rect);
    // The print must fit the map rectangle by its half length on all sides. The test is negated as
    // a whole so that a bound that is not a number also refuses the print.
    if (!(foot3[0] - half >= rect[0] && foot3[0] + half <= rect[2] && foot3[1] - half >= rect[1] &&
          foot3[1] + half <= rect[3]))
        return;
    // One last position serves all callers. A step of (2, 2, 0) has a squared length of 8, below
    // 9, and is dropped.
    if (s.hasLast) {
        const float dx = foot3[0] - s.last[0], dy = foot3[1] - s.last[1], dz = foot3[2] - s.last[2];
        if (dx * dx + dy * dy + dz * dz < AV_FOOT_SPACING * AV_FOOT_SPACING) return;
    }
    // Remembered before the plane and surface tests, so a step that leaves no print there still
    // counts for the spacing.
    s.hasLast = true;
    std::memcpy(s.last, foot3, sizeof s.last);
    // Heights are taken from the terrain on plane 0, so a step on another plane gets no print.
    if (plane != 0) return;
    PathPosition at{position3[0], position3[1], plane, nullptr};
    const u32 surface = MapGetSurfaceKind(&at);
    if (surface == 8 || surface == 12 || surface == 28 || surface == 40) return;
    // The plain path uses texture row 1 except for the three kinds below. The lit path takes its
    // row from the table, and row 1 for kinds from 52 up.
    AvFootSurface look = s.programmable && surface < 52 ? AvFootprintSurface(surface) : AvFootSurface{1, 1};
    if (!s.programmable && (surface == 24 || surface == 44 || surface == 48)) look.row = 0;

    float n[3];
    MapGetSurfaceNormal(&at, n, 0);
    if (!Finite3(n) || !std::isfinite(facing2[0]) || !std::isfinite(facing2[1])) return;
    const float d[3] = {facing2[0], facing2[1], 0};
    float dn[3], f[3];
    // The double cross product lays the facing into the ground plane. Facing (1, 0, 0) on normal
    // (0.6, 0, 0.8) gives (0.64, 0, -0.48), which has length 0.8 and becomes (0.8, 0, -0.6).
    Cross(d, n, dn);
    Cross(n, dn, f);
    const float len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    // The length is zero when the facing is zero or runs along the normal, and then no direction
    // exists to lay the print in.
    if (!(len > 0) || !std::isfinite(len)) return;
    for (float& x : f) x /= len;

    // The foot's position alone picks the chunk; a print reaching over the border is still stored
    // there whole.
    const AvFootChunkKey key = AvFootprintChunkKey(foot3[0], foot3[1]);
    Chunk* c = Find(key);
    if (!c) c = CreateChunk(key);
    AvFootprintInput in{};
    std::memcpy(in.centre, foot3, sizeof in.centre);
    std::memcpy(in.forward, f, sizeof in.forward);
    std::memcpy(in.normal, n, sizeof in.normal);
    in.scale = scale;
    in.kind = kind;
    in.row = look.row;
    in.randomBit = RandomBit();
    // Must be the chunk's current vertex count, as Append works out ring places from it.
    in.indexBase = c->vertexCount;
    if (!AvFootprintBuild(in, TerrainAltitude, nullptr, &s.vertices, &s.indices)) return;
    if (s.vertices.Count() == 0) return;
    float side[3], back[3];
    Cross(f, n, side);
    // Kinds 1 and 3 show the texture mirrored, so the frame's side vector is turned round with it.
    const float sign = (kind == 1 || kind == 3) ? -1.0f : 1.0f;
    for (u32 k = 0; k < 3; ++k) {
        side[k] *= AV_FOOT_HALF_WIDTH * scale * sign * look.factor;
        back[k] = -f[k] * AV_FOOT_HALF_LENGTH * scale * look.factor;
    }
    // Widened before Append, because Upload passes these bounds on with the vertices.
    c->zMin = std::fmin(c->zMin, foot3[2] - AV_FOOT_HALF_LENGTH);
    c->zMax = std::fmax(c->zMax, foot3[2] + AV_FOOT_HALF_LENGTH);
    Append(c, n, side, back);
}

// Gathers the models of the three by three chunks around the camera and moves those chunks to the
// newest end, so they are the last to be evicted. With a null list it only does the latter.
void AvFootprintCollect(Array<HGrModel>* list) {
    if (!s.started || !s.chunkCount) return;
    const float* camera = AvGetCameraPosition();
    if (!camera || !std::isfinite(camera[0]) || !std::isfinite(camera[1])) return;
    const double cx = std::floor(camera[0] / AV_FOOT_CHUNK_SIZE),
                 cy = std::floor(camera[1] / AV_FOOT_CHUNK_SIZE);
    // Keeps the casts to i32, and the neighbour one further on, within range.
    if (std::fabs(cx) > 1e9 || std::fabs(cy) > 1e9) return;
    for (i32 dy = -1; dy <= 1; ++dy)
        for (i32 dx = -1; dx <= 1; ++dx) {
            Chunk* c = Find({i32(cx) + dx, i32(cy) + dy});
            if (!c) continue;
            if (c->model && list) list->Push(c->model);
            Unlink(c);
            LinkNewest(c);
        }
}

// Records a point unless its cell already has one or a recorded point lies closer than one cell
// size. Looking at the eight neighbours is enough, since anything beyond them is at least a full
// cell away.
void AvTrailMark(float x, float y) {
    if (!s.grid) return;
    if (!(x >= s.rect[0] && x < s.rect[2] && y >= s.rect[1] && y < s.rect[3])) return;
    const float gx = (x - s.rect[0]) / AV_TRAIL_CELL_SIZE, gy = (y - s.rect[1]) / AV_TRAIL_CELL_SIZE;
    const u32 cx = u32(gx), cy = u32(gy);
    if (cx >= s.columns || cy >= s.rows) return;
    if (s.grid[cy * s.columns + cx]) return;
    const u32 r0 = cy ? cy - 1 : 0, r1 = cy + 1 < s.rows ? cy + 1 : s.rows - 1;
    const u32 c0 = cx ? cx - 1 : 0, c1 = cx + 1 < s.columns ? cx + 1 : s.columns - 1;
    for (u32 r = r0; r <= r1; ++r)
        for (u32 col = c0; col <= c1; ++col) {
            const u16 m = s.grid[r * s.columns + col];
            if (!m) continue;
            // Undoes the packing at the end of this function: six bits of x and six of y, in 63rds
            // of a cell.
            const float mx = ((float(col) + float(m & 63) / 63) * AV_TRAIL_CELL_SIZE) + s.rect[0];
            const float my = ((float(r) + float((m >> 6) & 63) / 63) * AV_TRAIL_CELL_SIZE) + s.rect[1];
            const float dx = mx - x, dy = my - y;
            if (dx * dx + dy * dy < AV_TRAIL_CELL_SIZE * AV_TRAIL_CELL_SIZE) return;
        }
    const float fx = gx - float(cx), fy = gy - float(cy);
    // The top bit marks the cell as used even when both fractions are zero. Fractions 0.5 in x and
    // 0.25 in y give 31 and 15, stored as 0x83DF.
    s.grid[cy * s.columns + cx] = u16(0x8000 | (u32(std::floor(fy * 63)) << 6) | u32(std::floor(fx * 63)));
}

// The grid stays owned by this module, and the pointer is good only until the next startup or
// shutdown. Without a grid the answer is null and both sizes are zero.
const u16* AvTrailGetGrid(u32* outSize2) {
    if (outSize2) {
        outSize2[0] = s.columns;
        outSize2[1] = s.rows;
    }
    return s.grid;
}

u32 AvFootprintChunkCount() {
    return s.chunkCount;
}

// The view points into the chunk's own arrays, so it must not be kept past the next footprint or
// eviction.
bool AvFootprintChunkInfo(AvFootChunkKey key, AvFootChunkView* out) {
    const Chunk* c = s.started ? Find(key) : nullptr;
    if (!c) return false;
    *out = {c->vertexCount, c->indexCount,     FifoCount(&c->batches), c->slack, c->writePosition,
            c->wrapped,     c->indices.Data(), c->vertices.Data(),     c->zMin,  c->zMax,
            c->dynaset};
    return true;
}

bool AvFootprintChunkExists(AvFootChunkKey key) {
    return s.started && Find(key);
}

void AvFootprintChunkMakeForTest(AvFootChunkKey key) {
    if (s.started && !Find(key)) CreateChunk(key);
}

void AvFootprintChunkOrder(Array<AvFootChunkKey>* out) {
    out->SetCount(0);
    for (const Chunk* c = s.oldest; c; c = c->newer) out->Push(c->key);
}

bool AvFootprintIsLit() {
    return s.started && s.programmable;
}

void AvFootprintSetHeadlessForTest(bool on, u32 randomBit) {
    s.headless = on;
    s.headlessBit = randomBit & 1;
}
