// The update scheduler: the window of chunks around the camera, the requests that camera movement
// turns into tasks, and the task pump that runs them within a per-frame cost budget.
#include <algorithm>
#include <climits>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

using namespace ITerrain;

constexpr float HALF_CHUNK_SCALE = 0.0006510417f;  // 1 / 1536
constexpr float CHUNK_SCALE = 0.00032552084f;      // 1 / 3072
// Kept squared so the movement test needs no square root; the test is strict, so a move of exactly
// 1536 units is not a jump.
constexpr double JUMP_SQUARED = 2359296.0;         // 1536 units
constexpr float START_CAMERA_X = -50000.0f, START_CAMERA_Y = 50000.0f;
constexpr float START_VIEW_DISTANCE = 8.138f * TRN_CHUNK_SIZE;
// Offsets beyond this many half chunks all lie off any terrain.
constexpr double CELL_LIMIT = 1 << 28;
// Must name exactly the flags of the three tasks EnqueueBuild queues, since TrnUpdateRelease drops
// a waiting task only if its flag is set.
constexpr u32 BUILD_FLAGS = TRN_CHUNK_BUILD_QUEUED | TRN_CHUNK_PREDECIMATE_QUEUED | TRN_CHUNK_TEXTURE_QUEUED;

// The four chunks (dx, dy) beside the camera's quadrant.
constexpr i32 QUADRANT_CELLS[4][4][2] = {
    {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}},
    {{0, -1}, {1, -1}, {1, 0}, {0, 0}},
    {{-1, 0}, {-1, 1}, {0, 1}, {0, 0}},
    {{1, 0}, {0, 1}, {1, 1}, {0, 0}},
};

// The table must exist and the position lie inside it. The entry may be null, so callers test the
// result unless an earlier stage guarantees the chunk.
TrnChunk* ChunkAt(const TrnTerrain* t, u32 cx, u32 cy) {
    return t->chunks.chunks[TrnChunkIndex(&t->chunks, cx, cy)];
}

bool Loaded(const TrnChunk* c) {
    return c && (c->flags & TRN_CHUNK_LOADED);
}

// All or nothing: a budget that falls short is left untouched. The steps pay before doing the work
// paid for, so a refused step can simply be run again by a later pump.
bool Pay(i32* budget, u32 cost) {
    if (*budget < i32(cost)) return false;
    *budget -= i32(cost);
    return true;
}

// Rects are half open: x1 and y1 are the first column and row outside.
bool IsEmpty(const TrnRect& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

i32 FloorCell(double offset, float scale) {
    // Floor, not truncation, so an offset of -1 gives cell -1 rather than 0. The clamp comes
    // before the cast because converting an out-of-range double to an integer is undefined.
    const double v = std::floor(offset * double(scale));
    return i32(std::clamp(v, -CELL_LIMIT, CELL_LIMIT));
}

// The queues keep their current kind when they empty; tasks queued after that (their keys start
// again at 1) are chosen afresh. Returns the current key.
u32 CurrentKey(TrnTaskQueues* q) {
    // The kind is dropped if it is out of range, has no tasks left or its head task belongs to
    // another key. TrnUpdateRelease calls this for that effect on currentKind and ignores the key.
    const u32 k = q->currentKind;
    if (q->total && (k >= TRN_TASK_KINDS || !q->counts[k] || q->headKeys[k] != q->currentKey))
        q->currentKind = TRN_TASK_NONE;
    return TrnTaskCurrentKey(q);
}

// The flag keeps a chunk from being listed twice. Positions are stored, not pointers, so
// TrnUpdateRelease must take a chunk off the list before it goes.
void AddFinished(TrnUpdateState* u, TrnChunk* c) {
    if (c->flags & TRN_CHUNK_LISTED_FINISHED) return;
    c->flags |= TRN_CHUNK_LISTED_FINISHED;
    u->finished.Push({c->cx, c->cy});
}

// Lists the chunk for the index pass, DecimateStep's last stage. However many splits and repairs
// touch it, it is listed once and its indices are built once.
void AddRetriangulate(TrnUpdateState* u, TrnChunk* c) {
    if (c->flags & TRN_CHUNK_LISTED_INDICES) return;
    c->flags |= TRN_CHUNK_LISTED_INDICES;
    u->retriangulate.Push({c->cx, c->cy});
}

// The position is passed in because a newly acquired chunk has none until BuildStep sets its
// origin. The three tasks share one key and so belong to one generation.
void EnqueueBuild(TrnTerrain* t, TrnChunk* c, u32 key, u32 cx, u32 cy) {
    c->flags |= BUILD_FLAGS;
    TrnTaskEnqueue(&t->tasks, TRN_TASK_BUILD, key, cx, cy);
    TrnTaskEnqueue(&t->tasks, TRN_TASK_PREDECIMATE, key, cx, cy);
    TrnTaskEnqueue(&t->tasks, TRN_TASK_TEXTURE, key, cx, cy);
}

// Takes the position from the chunk, so its origin must already be set. Callers check
// TRN_CHUNK_TEXTURE_QUEUED first.
void EnqueueTexture(TrnTerrain* t, TrnChunk* c, u32 key) {
    c->flags |= TRN_CHUNK_TEXTURE_QUEUED;
    TrnTaskEnqueue(&t->tasks, TRN_TASK_TEXTURE, key, c->cx, c->cy);
}

void EnqueueLight(TrnTerrain* t, TrnChunk* c, u32 key, u32 cx, u32 cy) {
    c->flags |= TRN_CHUNK_LIGHT_QUEUED;
    TrnTaskEnqueue(&t->tasks, TRN_TASK_LIGHT, key, cx, cy);
}

// The rect cut to the chunk table (the texture set refreshes "all" chunks, the table may be absent).
bool ClipToTable(const TrnTerrain* t, TrnRect* r) {
    // Only the far ends are cut. A rect starting beyond the table ends up with x0 >= x1 or y0 >=
    // y1 and is reported as empty.
    if (!t->chunks.chunks) return false;
    r->x1 = std::min(r->x1, t->chunks.chunksX);
    r->y1 = std::min(r->y1, t->chunks.chunksY);
    return !IsEmpty(*r);
}

// Queues builds for a rect, acquiring the chunks as it goes. Bit 1 of the flags asks for patch
// data and bit 2 for lighting. The key is the caller's business: it must have been advanced
// already if the work is to form a generation of its own.
void Request(TrnTerrain* t, const TrnRect& rect, u32 flags) {
    const u32 key = t->update.keyCounter;
    bool queued = false;
    for (u32 y = rect.y0; y < rect.y1; ++y)
        for (u32 x = rect.x0; x < rect.x1; ++x) {
            TrnChunk* c = TrnChunkAcquire(&t->chunks, x, y);
            // The flag is cleared when the build's first stage has run, so a chunk between its two
            // stages can be queued again here.
            if (c->flags & TRN_CHUNK_BUILD_QUEUED) continue;
            if (flags & 1) c->flags |= TRN_CHUNK_PATCH_DATA_DUE;
            EnqueueBuild(t, c, key, x, y);
            if (flags & 2) EnqueueLight(t, c, key, x, y);
            queued = true;
        }
    // One decimate task serves the whole rect, as it works from the shared lists rather than from
    // one chunk.
    if (queued) TrnTaskEnqueueDecimate(&t->tasks, TRN_TASK_DECIMATE, key);
}

// Unlike Request this touches existing chunks only and acquires none. The rect is taken by value
// because it is clipped here.
void Refresh(TrnTerrain* t, TrnRect rect, u32 flags) {
    if (!ClipToTable(t, &rect)) return;
    const u32 key = t->update.keyCounter;
    bool built = false;
    for (u32 y = rect.y0; y < rect.y1; ++y)
        for (u32 x = rect.x0; x < rect.x1; ++x) {
            TrnChunk* c = ChunkAt(t, x, y);
            if (!c) continue;
            if (flags & TRN_REFRESH_RELIGHT) EnqueueLight(t, c, key, x, y);
            // A retextured chunk with near geometry goes through a whole build, which includes a
            // texture task; the others get the texture task alone.
            if ((flags & TRN_REFRESH_RETEXTURE) && (c->flags & TRN_CHUNK_NEAR_GEOMETRY) &&
                !(c->flags & TRN_CHUNK_BUILD_QUEUED)) {
                EnqueueBuild(t, c, key, x, y);
                built = true;
            } else if (!(c->flags & TRN_CHUNK_TEXTURE_QUEUED)) {
                EnqueueTexture(t, c, key);
            }
        }
    if (built) TrnTaskEnqueueDecimate(&t->tasks, TRN_TASK_DECIMATE, key);
}

// Rects of `a` outside `b` (which overlap): the columns, then the rows between them.
u32 Difference(const TrnRect& a, const TrnRect& b, TrnRect out[4]) {
    // For a = {0,0,5,5} and b = {1,1,6,6} this gives column {0,0,1,5} and row {1,0,5,1}: 5 + 4
    // chunks, the 25 of a less the 16 shared. The rows span only the shared columns, so no chunk
    // appears twice.
    u32 n = 0;
    if (a.x0 < b.x0) out[n++] = {a.x0, a.y0, std::min(a.x1, b.x0), a.y1};
    if (a.x1 > b.x1) out[n++] = {std::max(a.x0, b.x1), a.y0, a.x1, a.y1};
    const u32 mx0 = std::max(a.x0, b.x0), mx1 = std::min(a.x1, b.x1);
    if (a.y0 < b.y0) out[n++] = {mx0, a.y0, mx1, std::min(a.y1, b.y0)};
    if (a.y1 > b.y1) out[n++] = {mx0, std::max(a.y0, b.y1), mx1, a.y1};
    return n;
}

bool Overlap(const TrnRect& a, const TrnRect& b) {
    // The empty tests are needed: a rect of zero width inside the other would pass the four
    // comparisons. Rects that merely share an edge do not overlap.
    return !IsEmpty(a) && !IsEmpty(b) && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// The listed flag and the list must agree, so a flagged chunk that is not found is fatal. The flag
// itself stays set; the caller releases the chunk straight after.
void RemoveFinished(TrnUpdateState* u, const TrnChunk* c) {
    for (u32 i = 0; i < u->finished.Count(); ++i) {
        if (u->finished[i].cx == c->cx && u->finished[i].cy == c->cy) {
            u->finished.RemoveAt(i);
            return;
        }
    }
    FATAL("TrnUpdate: finished chunk not listed");
}

// ---- Steps: 1 when done or advanced, 0 when the budget could not pay.

void LinkNeighbours(TrnTerrain* t, TrnChunk* c) {
    // Sides pair up as 0 and 1 along x, 2 and 3 along y, so s ^ 1 is the side facing back.
    // Positions are signed 64-bit so that chunk 0 minus 1 is caught as -1 instead of wrapping.
    for (u32 s = 0; s < TRN_SIDES; ++s) {
        const i64 x = i64(c->cx) + (s == 0 ? -1 : s == 1 ? 1 : 0);
        const i64 y = i64(c->cy) + (s == 2 ? -1 : s == 3 ? 1 : 0);
        TrnChunk* n = nullptr;
        if (x >= 0 && y >= 0 && x < t->chunksX && y < t->chunksY) n = ChunkAt(t, u32(x), u32(y));
        if (!Loaded(n)) {
            c->neighbours[s] = nullptr;
            continue;
        }
        c->neighbours[s] = n;
        n->neighbours[s ^ 1] = c;
        // Side sets that either chunk already holds become pending on the chunk across the edge. A
        // set on side 0 of c marks side 1 of its neighbour.
        if (c->sideSets[s].count) n->pendingSides = u8(n->pendingSides | (1 << (s ^ 1)));
        if (n->sideSets[s ^ 1].count) c->pendingSides = u8(c->pendingSides | (1 << s));
    }
}

// Bit 0 of k steps along x and bit 1 along y. With 32 samples to a chunk, corner 3 of chunk (2, 1)
// is sample (96, 64), which is also corner 0 of chunk (3, 2).
void ReadCorners(const TrnTerrain* t, TrnChunk* c) {
    const u32 x0 = c->cx * TRN_CHUNK_SAMPLES, y0 = c->cy * TRN_CHUNK_SAMPLES;
    for (u32 k = 0; k < 4; ++k)
        c->corners[k] = *TrnGridSampleAt(&t->map.heights.tiles, x0 + (k & 1) * TRN_CHUNK_SAMPLES,
                                         y0 + (k >> 1) * TRN_CHUNK_SAMPLES);
}

// Fills the vertices in stage 0 and creates the geometry in stage 1, each paid for separately.
// Between them the task stays at the head of its queue, marked by TRN_CHUNK_BUILD_STAGE1, which
// TrnUpdateRelease depends on.
u32 BuildStep(TrnTerrain* t, i32* budget) {
    auto* task = static_cast<BuildTask*>(TrnTaskHead(&t->tasks, TRN_TASK_BUILD));
    TrnChunk* c = ChunkAt(t, task->chunkX, task->chunkY);
    const bool near = c && (c->flags & TRN_CHUNK_NEAR_GEOMETRY);
    if (task->stage == 0) {
        ASSERT(c);
        if (!Pay(budget, near ? TRN_COST_BUILD0_NEAR : TRN_COST_BUILD0)) return 0;
        // First build only; a rebuild keeps origin, links and corners. The origin must come first,
        // because LinkNeighbours and ReadCorners work from cx and cy.
        if (!(c->flags & TRN_CHUNK_LOADED)) {
            TrnChunkSetOrigin(c, task->chunkX, task->chunkY, t->rect);
            LinkNeighbours(t, c);
            ReadCorners(t, c);
            TrnChunkDistanceClass(c, t, t->update.camera);
            c->flags |= TRN_CHUNK_LOADED;
        }
        // Read from the flags again instead of using near, because TrnChunkDistanceClass has run
        // on the chunk since near was taken.
        if (c->flags & TRN_CHUNK_NEAR_GEOMETRY)
            TrnFillNearVertices(t, c);
        else
            TrnFillSharedVertices(t, c);
        c->flags = (c->flags & ~TRN_CHUNK_BUILD_QUEUED) | TRN_CHUNK_BUILD_STAGE1;
        task->stage = 1;
        return 1;
    }
    ASSERT(task->stage == 1);
    ASSERT(Loaded(c));
    // The due flag survives a refused payment, so the patch data is still made when the stage is
    // tried again. It is made before the geometry.
    const bool patch = c->flags & TRN_CHUNK_PATCH_DATA_DUE;
    const u32 cost = patch ? (near ? TRN_COST_BUILD1_PATCH_NEAR : TRN_COST_BUILD1_PATCH)
                           : (near ? TRN_COST_BUILD1_NEAR : TRN_COST_BUILD1);
    if (!Pay(budget, cost)) return 0;
    if (patch) {
        TrnChunkPatchData(t, c);
        c->flags &= ~TRN_CHUNK_PATCH_DATA_DUE;
    }
    TrnCreatePendingGeometry(t, c);
    c->flags = (c->flags & ~TRN_CHUNK_BUILD_STAGE1) | TRN_CHUNK_FORCE_CHANGE;
    // The new geometry is only pending here. It is swapped in with the rest of its generation by
    // SwapInFinished.
    AddFinished(&t->update, c);
    TrnTaskPop(&t->tasks, TRN_TASK_BUILD);
    return 1;
}

// Lets the level of detail code add to the changed list that DecimateStep walks. A chunk that is
// missing or not loaded still costs the step, but its task is popped without work.
u32 PredecimateStep(TrnTerrain* t, i32* budget) {
    const auto* task = static_cast<const ChunkTask*>(TrnTaskHead(&t->tasks, TRN_TASK_PREDECIMATE));
    if (!Pay(budget, TrnTaskCost(TRN_COST_TYPE_PREDECIMATE, 0))) return 0;
    TrnChunk* c = ChunkAt(t, task->chunkX, task->chunkY);
    if (c) c->flags &= ~TRN_CHUNK_PREDECIMATE_QUEUED;
    if (Loaded(c)) TrnLodUpdateChunk(c, t->update.camera, &t->update.changed);
    TrnTaskPop(&t->tasks, TRN_TASK_PREDECIMATE);
    return 1;
}

// Runs up to three stages in one call: retriangulate changed chunks, repair cracks along their
// sides, then rebuild index lists. Loop counters are references into resume, so when the budget
// runs out the next call continues at the very entry that could not be paid for.
u32 DecimateStep(TrnTerrain* t, i32* budget) {
    TrnUpdateState* u = &t->update;
    auto* task = static_cast<DecimateTask*>(TrnTaskHead(&t->tasks, TRN_TASK_DECIMATE));
    const u32 nx = t->chunksX, ny = t->chunksY;
    if (task->stage == 0) {
        // The list grows while it is walked: retriangulating can list neighbours again.
        for (u32& i = u->resume[0]; i < u->changed.Count(); ++i) {
            // Copied, since the calls below are handed this same list and may grow it. The count
            // is read afresh on every round for the same reason.
            const TrnChunkPos p = u->changed[i];
            TrnChunk* c = ChunkAt(t, p.cx, p.cy);
            // An entry whose chunk has lost the triangulate flag is stale and costs nothing.
            if (!Loaded(c) || !(c->flags & TRN_CHUNK_LISTED_TRIANGULATE)) continue;
            if (!Pay(budget, TrnTaskCost(TRN_COST_TYPE_DECIMATE, c->box->leafCount))) return 0;
            TrnChunkRetriangulate(c, nx, ny, &u->changed, &u->repairs);
            TrnNotifyPendingNeighbours(c, &u->repairs);
            AddRetriangulate(u, c);
            AddFinished(u, c);
        }
        task->stage = u->repairs.IsEmpty() ? 2 : 1;
    }
    if (task->stage == 1) {
        for (u32& i = u->resume[1]; i < u->repairs.Count(); ++i) {
            // Copied as well: TrnApplySideSplits can append further repairs, and this same loop
            // then reaches them.
            const TrnCrackRepair e = u->repairs[i];
            TrnChunk* c = ChunkAt(t, e.cx, e.cy);
            if (!Loaded(c)) continue;
            TrnChunk* n = c->neighbours[e.side];
            if (!Loaded(n)) {
                // Nothing to repair, but the entry is no longer listed.
                c->listedSides = u8(c->listedSides & ~(1 << e.side));
                continue;
            }
            if (!Pay(budget, TrnTaskCost(TRN_COST_TYPE_REPAIR, 0))) return 0;
            TrnApplySideSplits(c, n, e.side, nx, ny, &u->repairs);
            AddRetriangulate(u, n);
            AddFinished(u, n);
        }
        task->stage = 2;
    }
    ASSERT(task->stage == 2);
    // Indices wait until splitting and repairing are over, so no list is built from a
    // triangulation that this pass still changes.
    for (u32& i = u->resume[2]; i < u->retriangulate.Count(); ++i) {
        const TrnChunkPos p = u->retriangulate[i];
        TrnChunk* c = ChunkAt(t, p.cx, p.cy);
        if (!Loaded(c) || !(c->flags & TRN_CHUNK_LISTED_INDICES)) continue;
        if (!Pay(budget, TrnTaskCost(TRN_COST_TYPE_INDICES, c->box->leafCount))) return 0;
        // A list not yet swapped in is superseded by the new one.
        MemFree(c->indices);
        c->indices = nullptr;
        TrnChunkBuildIndices(c);
    }
    // Lists and resume positions are reset together; a leftover position would make the next pass
    // skip its first entries.
    u->changed.Clear();
    u->repairs.Clear();
    u->retriangulate.Clear();
    u->resume[0] = u->resume[1] = u->resume[2] = 0;
    TrnTaskPop(&t->tasks, TRN_TASK_DECIMATE);
    return 1;
}

// Recomputes the intensities of the chunk's samples. Clearing the queued flag first allows a later
// request to queue lighting again.
u32 LightStep(TrnTerrain* t, i32* budget) {
    const auto* task = static_cast<const ChunkTask*>(TrnTaskHead(&t->tasks, TRN_TASK_LIGHT));
    if (!Pay(budget, TrnTaskCost(TRN_COST_TYPE_LIGHT, 0))) return 0;
    TrnChunk* c = ChunkAt(t, task->chunkX, task->chunkY);
    if (c) c->flags &= ~TRN_CHUNK_LIGHT_QUEUED;
    if (Loaded(c)) {
        c->flags |= TRN_CHUNK_LIGHTING;
        const u32 x0 = c->cx * TRN_CHUNK_SAMPLES, y0 = c->cy * TRN_CHUNK_SAMPLES;
        // One sample more than the chunk on the far sides, because the light texture interpolates
        // between cell corners. With 32 samples to a chunk, chunk (1, 0) covers x from 32 to 64
        // inclusive.
        TrnIntensityRect(&t->texSet, t, {x0, y0, x0 + TRN_CHUNK_SAMPLES + 1, y0 + TRN_CHUNK_SAMPLES + 1});
        c->flags &= ~TRN_CHUNK_LIGHTING;
    }
    TrnTaskPop(&t->tasks, TRN_TASK_LIGHT);
    return 1;
}

// The install calls count in unsigned units, so a negative budget is raised to zero first. What
// they leave is copied back, even when they are not done.
u32 Install(TrnTerrain* t, TrnChunk* c, i32* budget) {
    u32 units = *budget > 0 ? u32(*budget) : 0;
    const u32 done =
        (c->flags & TRN_CHUNK_NEAR_GEOMETRY) ? TrnTexInstallNear(t, &units) : TrnTexInstallFar(t, &units);
    *budget = i32(units);
    return done;
}

// Drives one chunk's texture through its stages, with the task at the head of its queue
// throughout. The stage functions set the next stage themselves: after light, a chunk with near
// geometry goes directly to install and others pass through the far stages.
u32 TextureStep(TrnTerrain* t, i32* budget) {
    TrnTexSet* set = &t->texSet;
    auto* task = static_cast<TextureTask*>(TrnTaskHead(&t->tasks, TRN_TASK_TEXTURE));
    TrnChunk* c = ChunkAt(t, task->chunkX, task->chunkY);
    switch (task->stage) {
        case 0:
            // Cleared at the start rather than the end, so a newer texture task can be queued
            // while this one is in progress.
            if (c) c->flags &= ~TRN_CHUNK_TEXTURE_QUEUED;
            if (!Loaded(c)) {
                TrnTaskPop(&t->tasks, TRN_TASK_TEXTURE);
                return 1;
            }
            // The class is fixed for the whole task. The distance class may change between steps,
            // while the scratch sizes and costs of later stages depend on this one.
            c->textureClass = c->distanceClass;
            c->flags |= TRN_CHUNK_TEXTURING;
            TrnTexSortCorners(set, t, c->cx, c->cy);
            task->stage = TRN_TEX_STAGE_SHADOW;
            task->progress = 0;
            return 1;
        case TRN_TEX_STAGE_SHADOW:
            return TrnTexShadowStep(set, t, budget);
        case TRN_TEX_STAGE_LIGHT:
            return TrnTexLightStep(set, t, budget);
        case TRN_TEX_STAGE_FAR_BLEND:
            return TrnFarBlendStep(set, t, budget);
        case TRN_TEX_STAGE_FAR_MIP:
            return TrnFarMipStep(set, t, budget);
        case TRN_TEX_STAGE_INSTALL:
            // Refusal leaves stage and flags as they are, so the install is tried again by a later
            // pump. The chunk is certain to exist, as releasing it would have popped this task.
            if (!Install(t, c, budget)) return 0;
            AddFinished(&t->update, c);
            c->flags &= ~TRN_CHUNK_TEXTURING;
            TrnTaskPop(&t->tasks, TRN_TASK_TEXTURE);
            return 1;
        default:
            FATAL("TrnUpdate: texture task stage");
            return 0;
    }
}

// Called when the task key changes, so the chunks finished under one key change over together
// instead of one by one.
void SwapInFinished(TrnTerrain* t) {
    TrnUpdateState* u = &t->update;
    for (const TrnChunkPos& p : u->finished) {
        TrnChunk* c = ChunkAt(t, p.cx, p.cy);
        ASSERT(Loaded(c) && (c->flags & TRN_CHUNK_LISTED_FINISHED));
        TrnChunkSwapIn(c, t);
    }
    u->finished.Clear();
}

}  // namespace

// Prices a step in the units of TrnUpdatePump, which grants 1000 for each unit of its budget.
u32 TrnTaskCost(u32 type, u32 leaves) {
    switch (type) {
        case TRN_COST_TYPE_PREDECIMATE:
            return TRN_COST_PREDECIMATE;
        case TRN_COST_TYPE_DECIMATE:
            // About 1.4 a leaf plus 200: 100 leaves cost 348100 >> 10 = 339. The cap takes hold
            // from 572 leaves and keeps a large chunk payable from a pump budget of 1.
            return std::min((1433 * leaves + 204800) >> 10, 1000u);
        case TRN_COST_TYPE_REPAIR:
            return TRN_COST_DECIMATE_REPAIR;
        case TRN_COST_TYPE_INDICES:
            // Capped for the same reason, from 900 leaves upwards.
            return std::min(leaves + 100, 1000u);
        case TRN_COST_TYPE_LIGHT:
            return TRN_COST_LIGHT;
        default:
            FATAL("TrnUpdate: cost type");
            return 0;
    }
}

void TrnUpdateStateInit(TrnTerrain* terrain) {
    TrnUpdateState* u = &terrain->update;
    u->generation = 0;
    u->window = {0, 0, 0, 0};
    u->keyCounter = 0;
    u->boost = u->base = TRN_UPDATE_START_BUDGET;
    u->sharedX = u->sharedY = TRN_NO_CHUNK;
    u->camera = {START_CAMERA_X, START_CAMERA_Y, 0.0f};
    u->target[0] = u->target[1] = u->target[2] = 0.0f;
    // FloorCell clamps to 2^28 either way, so it cannot return INT_MIN. The first finite camera
    // therefore counts as having moved and sets up the window.
    u->cameraChunkX = u->cameraChunkY = INT_MIN;
    u->cameraCellX = u->cameraCellY = INT_MIN;
    u->flags = 0;
    u->resume[0] = u->resume[1] = u->resume[2] = 0;
    u->finished.SetStep(TRN_WORK_LIST_STEP);
    u->retriangulate.SetStep(TRN_WORK_LIST_STEP);
    u->changed.SetStep(TRN_WORK_LIST_STEP);
    u->repairs.SetStep(TRN_CRACK_LIST_STEP);
    u->sharedVertices =
        static_cast<u8*>(MEM_ALLOC(TRN_MESH_VERTICES * TRN_SHARED_VERTEX_BYTES, MEM_FLAG_ZERO));
    u->nearVertices = nullptr;
    // With chunks 3072 units wide the starting distance of 8.138 chunks rounds to a radius of 8.
    u->viewRadius = u32(MathRound(START_VIEW_DISTANCE * CHUNK_SCALE));
    u->lastBudget = u->lastSpent = 0;
    u->lastSteps = 0;
}

void TrnUpdateStateFree(TrnTerrain* terrain) {
    TrnUpdateState* u = &terrain->update;
    u->finished.Free();
    u->retriangulate.Free();
    u->changed.Free();
    u->repairs.Free();
    MemFree(u->sharedVertices);
    MemFree(u->nearVertices);
    u->sharedVertices = u->nearVertices = nullptr;
}

// Advances the key, so these tasks form a generation of their own. The rect is not clipped as in
// TrnUpdateRefresh and must lie inside the table.
void TrnUpdateRequest(TrnTerrain* terrain, const TrnRect& chunks, u32 flags) {
    ++terrain->update.keyCounter;
    Request(terrain, chunks, flags);
}

void TrnUpdateRequestWindow(TrnTerrain* terrain, u32 flags) {
    TrnUpdateState* u = &terrain->update;
    ++u->keyCounter;
    if (!IsEmpty(u->window)) Request(terrain, u->window, flags);
    // Set even for an empty window; the pump then measures the loaded chunks' distance classes
    // again.
    u->flags |= TRN_UPDATE_REEVALUATE;
}

void TrnUpdateRefresh(TrnTerrain* terrain, const TrnRect& chunks, u32 flags) {
    ++terrain->update.keyCounter;
    Refresh(terrain, chunks, flags);
}

// A single pump, so work beyond the flush budget stays queued, and while updating is paused
// nothing runs.
void TrnUpdateFlush(TrnTerrain* terrain) {
    if (terrain->tasks.total) TrnUpdatePump(terrain, TRN_FLUSH_BUDGET);
}

// Removes every trace of the rect's chunks from queues, lists, neighbours and the texture set
// before releasing them, since tasks and lists refer to chunks by position.
void TrnUpdateRelease(TrnTerrain* t, const TrnRect& rect) {
    TrnUpdateState* u = &t->update;
    TrnTaskQueues* q = &t->tasks;
    // The decimate lists hold chunk positions: finish the pass before any of them goes.
    while (q->total && (CurrentKey(q), q->currentKind == TRN_TASK_DECIMATE)) {
        i32 budget = TRN_RELEASE_BUDGET;
        if (!DecimateStep(t, &budget)) break;
    }
    if (TrnRectContains(rect, u->sharedX, u->sharedY)) u->sharedX = u->sharedY = TRN_NO_CHUNK;
    TrnTexSet* set = &t->texSet;
    if (TrnRectContains(rect, set->cornerX, set->cornerY)) set->cornerX = set->cornerY = TRN_NO_CHUNK;
    for (u32 y = rect.y0; y < rect.y1; ++y)
        for (u32 x = rect.x0; x < rect.x1; ++x) {
            TrnChunk* c = ChunkAt(t, x, y);
            if (!c) continue;
            // A started build has already lost its queued flag, so the loop over QUEUED would miss
            // it. It has to be the head task and is popped here.
            if (c->flags & TRN_CHUNK_BUILD_STAGE1) {
                const auto* head = static_cast<const ChunkTask*>(TrnTaskHead(q, TRN_TASK_BUILD));
                ASSERT(head && head->chunkX == x && head->chunkY == y);
                TrnTaskPop(q, TRN_TASK_BUILD);
                c->flags &= ~TRN_CHUNK_BUILD_STAGE1;
            } else if (c->flags & TRN_CHUNK_TEXTURING) {
                const auto* head = static_cast<const ChunkTask*>(TrnTaskHead(q, TRN_TASK_TEXTURE));
                ASSERT(head && head->chunkX == x && head->chunkY == y);
                // The half-made images go with the task; a light image left pending would trip the
                // assertion in TrnTexLightCompress for the next chunk.
                TrnTexSetDropImages(set);
                TrnTaskPop(q, TRN_TASK_TEXTURE);
                c->flags &= ~TRN_CHUNK_TEXTURING;
            }
            static constexpr u32 QUEUED[4][2] = {{TRN_CHUNK_BUILD_QUEUED, TRN_TASK_BUILD},
                                                 {TRN_CHUNK_PREDECIMATE_QUEUED, TRN_TASK_PREDECIMATE},
                                                 {TRN_CHUNK_LIGHT_QUEUED, TRN_TASK_LIGHT},
                                                 {TRN_CHUNK_TEXTURE_QUEUED, TRN_TASK_TEXTURE}};
            // Runs after the cases above as well, because a newer task may be waiting behind the
            // one just popped.
            for (const auto& k : QUEUED) {
                if (!(c->flags & k[0])) continue;
                TrnTaskDropChunk(q, k[1], x, y);
                c->flags &= ~k[0];
            }
            // SwapInFinished asserts that every listed chunk is loaded, so the entry must go
            // first.
            if (c->flags & TRN_CHUNK_LISTED_FINISHED) RemoveFinished(u, c);
            for (u32 s = 0; s < TRN_SIDES; ++s) {
                TrnChunk* n = c->neighbours[s];
                if (!n) continue;
                // Clears the link back and the pending bit of the facing side, or the neighbour
                // would keep a pointer to a released chunk.
                n->neighbours[s ^ 1] = nullptr;
                n->pendingSides = u8(n->pendingSides & ~(1 << (s ^ 1)));
            }
            TrnChunkReleaseAt(&t->chunks, x, y);
        }
}

// The window is a square of 2r + 1 chunks cut to the terrain: at cx = 3 with r = 8 the columns are
// 0 to 11. It does not advance the key; TrnUpdate has done so before calling.
void TrnUpdateMoveWindow(TrnTerrain* t, i32 cx, i32 cy) {
    TrnUpdateState* u = &t->update;
    const i64 r = u->viewRadius;
    TrnRect next = {u32(std::max<i64>(cx - r, 0)), u32(std::max<i64>(cy - r, 0)),
                    u32(std::clamp<i64>(cx + r + 1, 0, t->chunksX)),
                    u32(std::clamp<i64>(cy + r + 1, 0, t->chunksY))};
    // All empty windows take one form, so moving about off the terrain compares equal and returns
    // early. TrnCollectModels also asserts x0 <= x1.
    if (IsEmpty(next)) next = {0, 0, 0, 0};
    const TrnRect old = u->window;
    if (old.x0 == next.x0 && old.y0 == next.y0 && old.x1 == next.x1 && old.y1 == next.y1) return;
    // Chunks in both windows are left alone; only those that dropped out are released and only the
    // new ones requested.
    if (Overlap(old, next)) {
        TrnRect parts[4];
        for (u32 n = Difference(old, next, parts), k = 0; k < n; ++k) TrnUpdateRelease(t, parts[k]);
        for (u32 n = Difference(next, old, parts), k = 0; k < n; ++k) Request(t, parts[k], 0);
    } else {
        if (!IsEmpty(old)) TrnUpdateRelease(t, old);
        if (!IsEmpty(next)) Request(t, next, 0);
    }
    u->window = next;
}

// Measures every loaded chunk in the window again from the current camera. Class result 1 leads to
// a full build and 2 to a new texture; otherwise the chunk is only checked for its level of
// detail.
void TrnUpdateReevaluate(TrnTerrain* t) {
    TrnUpdateState* u = &t->update;
    u->flags &= ~TRN_UPDATE_REEVALUATE;
    const u32 key = u->keyCounter;
    bool any = false;
    const TrnRect& w = u->window;
    for (u32 y = w.y0; y < w.y1; ++y)
        for (u32 x = w.x0; x < w.x1; ++x) {
            TrnChunk* c = ChunkAt(t, x, y);
            if (!Loaded(c)) continue;
            any = true;
            const u32 r = TrnChunkDistanceClass(c, t, u->camera);
            if (r == 1 && !(c->flags & TRN_CHUNK_BUILD_QUEUED)) {
                EnqueueBuild(t, c, key, x, y);
            } else if (r == 2 && !(c->flags & TRN_CHUNK_TEXTURE_QUEUED)) {
                EnqueueTexture(t, c, key);
            }
            // A build queued just above has set this flag already, so the chunk does not get a
            // second predecimate task.
            if (!(c->flags & TRN_CHUNK_PREDECIMATE_QUEUED)) {
                c->flags |= TRN_CHUNK_PREDECIMATE_QUEUED;
                TrnTaskEnqueue(&t->tasks, TRN_TASK_PREDECIMATE, key, x, y);
            }
        }
    if (any) TrnTaskEnqueueDecimate(&t->tasks, TRN_TASK_DECIMATE, key);
}

// Runs head tasks until the queues are empty or a step cannot be paid for. A budget of 0 means the
// larger of the mode's base and the current boost.
void TrnUpdatePump(TrnTerrain* t, u32 budget) {
    TrnUpdateState* u = &t->update;
    TrnTaskQueues* q = &t->tasks;
    if (u->flags & TRN_UPDATE_PAUSED) return;
    if (!q->total && (u->flags & TRN_UPDATE_REEVALUATE)) TrnUpdateReevaluate(t);
    if (!q->total) return;
    const u64 units = 1000ull * (budget ? budget : std::max(u->base, u->boost));
    // A jump boost lasts for one pump. Other boosts sink by 1 a pump and stop at the starting
    // budget.
    u->boost = u->boost == TRN_BOOST_JUMP ? TRN_UPDATE_START_BUDGET
                                          : std::max(u->boost, TRN_UPDATE_START_BUDGET + 1) - 1;
    i32 remaining = i32(std::min<u64>(units, INT_MAX));
    u->lastBudget = remaining;
    u->lastSteps = 0;
    for (;;) {
        const u32 key = CurrentKey(q);
        // A new key means the previous generation is complete, so its chunks are shown before more
        // work starts. This comes ahead of the budget test, so a generation finished with the last
        // units still appears in this pump.
        if (key != u->generation) {
            SwapInFinished(t);
            u->generation = key;
            if (u->flags & TRN_UPDATE_REEVALUATE) TrnUpdateReevaluate(t);
        }
        // Tested again because the re-evaluation above may have queued tasks. Once truly empty,
        // the keys start over, and the generation is set to a value meaning none.
        if (!q->total) {
            u->keyCounter = 0;
            u->generation = TRN_NO_GENERATION;
            break;
        }
        if (remaining <= 0) break;
        u32 done;
        switch (q->currentKind) {
            case TRN_TASK_BUILD:
                done = BuildStep(t, &remaining);
                break;
            case TRN_TASK_PREDECIMATE:
                done = PredecimateStep(t, &remaining);
                break;
            case TRN_TASK_DECIMATE:
                done = DecimateStep(t, &remaining);
                break;
            case TRN_TASK_LIGHT:
                done = LightStep(t, &remaining);
                break;
            case TRN_TASK_TEXTURE:
                done = TextureStep(t, &remaining);
                break;
            default:
                FATAL("TrnUpdate: task kind");
                return;
        }
        // Stops instead of trying a cheaper task of another kind, which keeps the order of work.
        // Unspent units are not carried to the next pump.
        if (!done) break;
        ++u->lastSteps;
    }
    u->lastSpent = u->lastBudget - remaining;
}

void TrnUpdate(TrnTerrain* terrain, const Vec3& camera, const float target[3], u32 run) {
    ASSERT(terrain);
    ASSERT(terrain->mode == 0);
    TrnUpdateState* u = &terrain->update;
    // A camera with a NaN or infinite coordinate changes no state, yet the pump below still runs.
    if (std::isfinite(camera.x) && std::isfinite(camera.y) && std::isfinite(camera.z)) {
        const TrnWorldRect& rect = terrain->rect;
        // Chunk rows count downwards from the top edge, hence maxY minus the camera's y.
        const double ox = double(camera.x) - rect.minX, oy = double(rect.maxY) - camera.y;
        const i32 hx = FloorCell(ox, HALF_CHUNK_SCALE), hy = FloorCell(oy, HALF_CHUNK_SCALE);
        bool urgent = false;
        if (camera.x >= rect.minX && camera.x <= rect.maxX && camera.y >= rect.minY &&
            camera.y <= rect.maxY) {
            // The low bits of the half-chunk cell tell which quarter of its chunk the camera is
            // in. At offset (5000, 1000) the cell is (3, 0) and q is 1: chunk (1, 0) and its right
            // neighbour (2, 0) are tested, the two above are off the terrain.
            const u32 q = u32(hx & 1) + 2 * u32(hy & 1);
            for (const auto& d : QUADRANT_CELLS[q]) {
                const i64 x = hx / 2 + d[0], y = hy / 2 + d[1];
                if (x < 0 || y < 0 || x >= terrain->chunksX || y >= terrain->chunksY) continue;
                const TrnChunk* c = ChunkAt(terrain, u32(x), u32(y));
                if (c && (c->flags & TRN_CHUNK_NEAR_WAITING)) urgent = true;
            }
        }
        if (urgent)
            u->flags |= TRN_UPDATE_URGENT;
        else
            u->flags &= ~TRN_UPDATE_URGENT;
        // Measured from the previous camera, so this has to come before u->camera is replaced.
        // Height is ignored.
        const double dx = double(camera.x) - u->camera.x, dy = double(camera.y) - u->camera.y;
        const u32 b = dx * dx + dy * dy > JUMP_SQUARED ? TRN_BOOST_JUMP
                      : urgent                         ? TRN_BOOST_URGENT
                                                       : TRN_UPDATE_START_BUDGET;
        // The last call did not run the pump, so its boost has not been used; the larger of the
        // two is kept.
        if (u->flags & TRN_UPDATE_DEFERRED) {
            u->boost = std::max(u->boost, b);
            u->flags &= ~TRN_UPDATE_DEFERRED;
        } else {
            u->boost = b;
        }
        if (!run) u->flags |= TRN_UPDATE_DEFERRED;
        // Crossing into another half chunk re-evaluates detail under a new key, while the window
        // moves only if the whole chunk changes as well.
        if (hx != u->cameraCellX || hy != u->cameraCellY) {
            u->cameraCellX = hx;
            u->cameraCellY = hy;
            ++u->keyCounter;
            const i32 cx = FloorCell(ox, CHUNK_SCALE), cy = FloorCell(oy, CHUNK_SCALE);
            if (cx != u->cameraChunkX || cy != u->cameraChunkY) {
                u->cameraChunkX = cx;
                u->cameraChunkY = cy;
                TrnUpdateMoveWindow(terrain, cx, cy);
            }
            u->flags |= TRN_UPDATE_REEVALUATE;
        }
        // Set before the pump, whose build, predecimate and re-evaluation steps measure from this
        // camera.
        u->camera = camera;
        if (target) {
            u->target[0] = target[0];
            u->target[1] = target[1];
            u->target[2] = target[2];
        }
    }
    if (run) TrnUpdatePump(terrain, 0);
}

// Appends the models of loaded, visible chunks. The handles are pushed as they are, without the
// HandleDuplicate that TrnGetChunkLightTexture uses.
void TrnCollectModels(TrnTerrain* terrain, const u32* visibility, Array<HandleRecord*>* out) {
    ASSERT(terrain);
    ASSERT(visibility);
    ASSERT(out);
    ASSERT(terrain->mode == 0);
    TrnUpdateState* u = &terrain->update;
    const TrnRect& w = u->window;
    ASSERT(w.x0 <= w.x1 && w.y0 <= w.y1);
    for (u32 y = w.y0; y < w.y1; ++y) {
        // The visibility rows are centred on the camera's chunk: one row above it is at index
        // TRN_VIEW_RADIUS_MAX - 1. Signed 64-bit keeps a negative difference from wrapping.
        const i64 row = i64(y) - u->cameraChunkY + TRN_VIEW_RADIUS_MAX;
        if (row < 0 || row >= TRN_VIS_ROWS) continue;
        for (u32 x = w.x0; x < w.x1; ++x) {
            const i64 bit = i64(x) - u->cameraChunkX + TRN_VIEW_RADIUS_MAX;
            if (bit < 0 || bit >= TRN_VIS_ROWS || !(visibility[row] & (1u << bit))) continue;
            TrnChunk* c = ChunkAt(terrain, x, y);
            if (!Loaded(c) || !c->model) continue;
            TrnChunkBorderModel(c, terrain);
            out->Push(c->model);
            if (c->borderModel) out->Push(c->borderModel);
        }
    }
}

void TrnSetUpdating(TrnTerrain* terrain, u32 enable) {
    ASSERT(terrain);
    ASSERT(terrain->mode == 0);
    // Pausing stops the pump alone; TrnUpdate still follows the camera, moves the window and
    // queues work.
    if (enable)
        terrain->update.flags &= ~TRN_UPDATE_PAUSED;
    else
        terrain->update.flags |= TRN_UPDATE_PAUSED;
}

void TrnSetUpdateMode(TrnTerrain* terrain, u32 mode) {
    ASSERT(terrain);
    ASSERT(terrain->mode == 0);
    ASSERT(mode < TRN_UPDATE_MODES);
    // Matters only for pumps called with budget 0, and there only while it exceeds the boost.
    terrain->update.base = TRN_UPDATE_MODE_BASE[mode];
}

void TrnSetViewRadius(TrnTerrain* terrain, float distance) {
    if (!std::isfinite(distance)) return;
    const float d = std::clamp(distance, 0.0f, float(TRN_VIEW_RADIUS_MAX) * TRN_CHUNK_SIZE);
    // The window is not recomputed here; TrnUpdateMoveWindow uses the new radius when it next
    // runs.
    terrain->update.viewRadius = std::max(u32(MathRound(d * CHUNK_SCALE)), TRN_VIEW_RADIUS_MIN);
}

// Pumps until the chunk has been triangulated, lifting a pause for the duration. After a jump a
// single pump with the flush budget takes the place of the loop.
void TrnUpdateUntilTriangulated(TrnTerrain* terrain, TrnChunk* chunk, u32 budget) {
    TrnUpdateState* u = &terrain->update;
    const u32 paused = u->flags & TRN_UPDATE_PAUSED;
    u->flags &= ~TRN_UPDATE_PAUSED;
    if (u->boost == TRN_BOOST_JUMP) {
        TrnUpdatePump(terrain, TRN_FLUSH_BUDGET);
    } else {
        while ((chunk->flags & TRN_CHUNK_NEVER_TRIANGULATED) && terrain->tasks.total) {
            TrnUpdatePump(terrain, budget);
            // Without this the loop would not end when the budget is too small for the next step.
            if (!u->lastSteps) break;  // a budget that pays for nothing
        }
    }
    // Puts back the caller's pause state and keeps the other flags as the pumps left them.
    u->flags = (u->flags & ~TRN_UPDATE_PAUSED) | paused;
}
