// The view manager: one view per agent id in a directly indexed table, the kind lists, the view
// grid for visibility and picking, the per-frame update and draw, picking by a ray, target cycling,
// the controlled agent, overlays and label masks; and the module's start-up, update and shut-down.
#include <cmath>
#include <cstddef>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvInternal.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/AvManagerTest.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapVis.h"

namespace {

// Keeps a view pointer per agent id and carries the views through each frame. The update moves
// them and refiles them in a spatial grid; the draw queries that grid around the camera, stamps
// the views it reaches and records which model handles belong to which view. Picking reads those
// stamps and handles, so it answers for the last draw and must follow one. Target cycling scores
// the same table relative to the controlled agent and links the views it has offered into a list.
// A single Manager instance holds this state, apart from the service callbacks.
constexpr u32 STEP = 64;
constexpr float TWO_PI = 6.2831855f;
// Ten divided by pi: a target directly behind the reference adds 10 to its score, as much as ten
// units of distance, so angle does little more than break near ties.
constexpr float CYCLE_ANGLE_WEIGHT = 3.1830988f;
// One step of priority weighs as much as 750 units of distance, so priority dominates among
// targets that are close together.
constexpr float CYCLE_PRIORITY_WEIGHT = 750.0f;
constexpr float PICK_PRIORITY_WEIGHT = 200.0f;
constexpr float PICK_MODEL_MIN = 20.0f;
constexpr float PICK_MODEL_SPREAD = 0.01f;
// The grid's cells grow (doubling the factor) until a side fits in the partition's 255 cells.
constexpr u32 GRID_MAX_FACTOR = 32;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The list code finds a view's link through these offsets. Two separate links let a view sit in
// its kind list and in the visited list at the same time.
const i32 KIND_OFFSET = i32(offsetof(CAgentView, m_kindLink));
const i32 CYCLE_OFFSET = i32(offsetof(CAgentView, m_cycleLink));
#pragma GCC diagnostic pop

struct Manager {
    Array<CAgentView*> table{STEP};
    ListHead chars;
    ListHead others;
    MapVisPartition grid;
    bool gridReady = false;
    // Raised by each draw that queries the grid. Raising it voids the old stamps at once, without
    // a pass over the views to clear them.
    u32 pass = 0;
    // Counts rectangle queries separately from the draw passes, so such a query cannot disturb
    // visibility.
    u32 queryStamp = 0;
    Array<CAgentView*> hover{STEP};
    // Owns the handles gathered by the last draw. Views refer to them by index range, so the order
    // must not change before the next draw.
    Array<HGrModel> frameModels{STEP};
    // Models whose release waits until the start of the next update.
    Array<HModel> deferred{STEP};
    u32 controlled = 0;
    u32 observedMarker = 0;
    float reference[3] = {0, 0, 0};
    u32 labelA = 0, labelB = 0;
    u32 flags = 0;
    // Zero or above means shown, below zero hidden; nested hides count further down.
    i32 overlays = 0;
    u32 engagements = 0;
    // Either null or a view linked in `visited`; the cycling code steps from its link, so both
    // must change together.
    CAgentView* current = nullptr;
    u32 cycleMask = 0;
    ListHead visited;
    AvModelRayProc modelRay = nullptr;

    Manager() {
        ListConstruct(&chars, KIND_OFFSET);
        ListConstruct(&others, KIND_OFFSET);
        ListConstruct(&visited, CYCLE_OFFSET);
        grid.partition.nodeOffset = 0;
    }
};
Manager& M() {
    static Manager m;
    return m;
}

// Starts with null callbacks, which is why callers test each pointer before using it.
AvServices s_services{};

void CloseAll(Array<HandleRecord*>* handles) {
    for (HandleRecord* h : *handles)
        if (h) HandleClose(h);
    handles->Clear();
}

// Compares stamps rather than positions: a view that has moved since the last draw keeps that
// draw's answer.
bool Visible(const Manager& m, const CAgentView* v) {
    return v->m_stampA == i32(m.pass) || v->m_stampB == i32(m.pass);
}

// A zero mask switches its label off without asking the view.
void EvaluateLabels(const Manager& m, CAgentView* v) {
    v->SetViewFlag(AV_VIEW_FLAG_LABEL_A, m.labelA && v->Query(m.labelA, nullptr));
    v->SetViewFlag(AV_VIEW_FLAG_LABEL_B, m.labelB && v->Query(m.labelB, nullptr));
}

// Serves both the first filing of a view and its later moves. Without a grid it does nothing.
void GridMove(Manager& m, CAgentView* v) {
    if (!m.gridReady) return;
    const float* p = v->Position();
    // Positions that are not finite stay out of the grid.
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) {
        // Leaving the old entry in place would let queries find the view where it no longer is.
        PartitionRemove(&m.grid.partition, &v->m_grid);
        return;
    }
    PartitionInsertRadius(&m.grid.partition, &v->m_grid, p, v->Radius());
}

// Null when the id lies past the table or its slot is empty. The controlled id can be set before
// its view exists, so callers must handle null.
CAgentView* ControlledView(const Manager& m) {
    return m.controlled < m.table.Count() ? m.table[m.controlled] : nullptr;
}

// ---- Target cycler ----------------------------------------------------------------------------------
struct Reference {
    float x, y, angle;
};

float WrapPositive(float a) {
    // fmod keeps the sign of its input, so -1 stays -1 here and the next line turns it into about
    // 5.283.
    a = std::fmod(a, TWO_PI);
    return a < 0 ? a + TWO_PI : a;
}

// Lower is better. With the reference at the origin facing angle 0, a target at (300, 400) with
// priority 0 has distance 500 and angle 0.927, giving about 502.95; priority 1 would make it
// 1252.95. `out` stays unwritten when the query refuses the view.
bool Score(CAgentView* v, u32 mask, const Reference& r, float* out) {
    float priority = 0;
    if (!v->Query(mask, &priority)) return false;
    const float dx = v->Position()[0] - r.x, dy = v->Position()[1] - r.y;
    const float bearing = WrapPositive(std::atan2(dy, dx));
    float a = WrapPositive(r.angle - bearing);
    // Takes the shorter way round, so targets equally far to the left and right score alike: 5.356
    // becomes 0.927.
    if (a > 3.1415927f) a = TWO_PI - a;
    *out = a * CYCLE_ANGLE_WEIGHT + priority * CYCLE_PRIORITY_WEIGHT + std::sqrt(dx * dx + dy * dy);
    return *out <= AV_CYCLE_MAX_SCORE;
}

bool Qualifies(CAgentView* v, u32 mask, const Reference& r) {
    float s = 0;
    return Score(v, mask, r, &s);
}

bool GetReference(Reference* r) {
    CAgentView* c = ControlledView(M());
    if (!c) return false;
    r->x = c->Position()[0];
    r->y = c->Position()[1];
    r->angle = WrapPositive(std::atan2(c->Facing()[1], c->Facing()[0]));
    return true;
}

// Unlinks the visited views without deleting them; the table's views outlive the list.
void ResetCycle(Manager& m, u32 mask) {
    m.current = nullptr;
    m.cycleMask = mask;
    ListUnlinkAll(&m.visited);
}

void Unvisit(Manager& m, CAgentView* v) {
    ASSERT(ListIsLinked(&v->m_cycleLink));
    ListNodeUnlink(&v->m_cycleLink);
}

// Walks from `from` (exclusive) forwards or backwards, removing members that no longer qualify.
CAgentView* WalkQualifying(Manager& m, CAgentView* from, bool forward, u32 mask, const Reference& r) {
    auto step = [&](CAgentView* v) {
        return static_cast<CAgentView*>(forward ? ListNext(&m.visited, v) : ListPrev(&m.visited, v));
    };
    CAgentView* v =
        from ? step(from) : static_cast<CAgentView*>(forward ? ListFirst(&m.visited) : ListLast(&m.visited));
    while (v) {
        // Fetched before the possible unlinking below, after which v no longer leads to its
        // neighbour.
        CAgentView* next = step(v);
        if (Qualifies(v, mask, r)) return v;
        Unvisit(m, v);
        v = next;
    }
    return nullptr;
}

// Views already in the visited list are passed over. On equal scores the later table entry, the
// higher agent id, wins in both directions.
CAgentView* BestUnvisited(Manager& m, u32 mask, const Reference& r, bool lowest) {
    CAgentView* best = nullptr;
    float bestScore = 0;
    for (CAgentView* v : m.table) {
        if (!v || ListIsLinked(&v->m_cycleLink)) continue;
        float s = 0;
        if (!Score(v, mask, r, &s)) continue;
        if (!best || (lowest ? s <= bestScore : s >= bestScore)) {
            best = v;
            bestScore = s;
        }
    }
    return best;
}

// Tries three sources in order: views already visited beyond the current one, then the best
// unvisited view, then a wrap to the other end of the list. With targets A, B and C in rising
// score, forward calls give A, B, C and then A again. Backward calls take the highest unvisited
// score first.
CAgentView* Cycle(u32 mask, bool forward) {
    Manager& m = M();
    // Views visited under another mask say nothing about this one, so the history and the current
    // target are dropped.
    if (mask != m.cycleMask) ResetCycle(m, mask);
    Reference r{};
    if (!GetReference(&r)) return nullptr;
    if (m.current) {
        if (CAgentView* v = WalkQualifying(m, m.current, forward, mask, r)) return m.current = v;
    }
    if (CAgentView* v = BestUnvisited(m, mask, r, forward)) {
        ListNodeLink(&m.visited, v, forward ? LIST_LINK_BEFORE : LIST_LINK_AFTER, nullptr);
        return m.current = v;
    }
    // Only a running cycle wraps; without a current target there is no position to wrap from.
    if (!m.current || ListIsEmpty(&m.visited)) return nullptr;
    // A null start means the end opposite to the direction of travel. The walk can reach the
    // current target itself, so a lone remaining target is offered again.
    CAgentView* v = WalkQualifying(m, nullptr, forward, mask, r);
    if (!v) {
        m.current = nullptr;
        return nullptr;
    }
    // Moves the view to the end the walk heads for. After A, B, C wraps forward the order is B, C,
    // A, so the next forward call finds nothing beyond A and wraps to B.
    ListNodeUnlink(&v->m_cycleLink);
    ListNodeLink(&m.visited, v, forward ? LIST_LINK_BEFORE : LIST_LINK_AFTER, nullptr);
    return m.current = v;
}

// Must run while the view is still linked. If it is the current target, a qualifying neighbour
// takes over, later ones being tried before earlier ones; without a controlled view the current
// target becomes null.
void LeaveCycle(Manager& m, CAgentView* v) {
    if (!ListIsLinked(&v->m_cycleLink)) return;
    if (m.current == v) {
        Reference r{};
        CAgentView* next = nullptr;
        if (GetReference(&r)) {
            next = WalkQualifying(m, v, true, m.cycleMask, r);
            if (!next) next = WalkQualifying(m, v, false, m.cycleMask, r);
        }
        m.current = next;
    }
    // Comes last because both walks above start from this view's link.
    Unvisit(m, v);
}

void DrawList(Manager& m, ListHead* list, float dt) {
    for (auto* v = static_cast<CAgentView*>(ListFirst(list)); v;
         v = static_cast<CAgentView*>(ListNext(list, v))) {
        // The count before and after Draw bounds what this view appended. Views that are not
        // visible are drawn too, with the flag telling them so.
        const u32 before = m.frameModels.Count();
        const bool drew = v->Draw(!Visible(m, v), dt, &m.frameModels);
        const u32 added = m.frameModels.Count() - before;
        // A view that drew nothing gets an empty range; its old one would point at other views'
        // handles.
        v->m_firstModel = drew ? u16(before) : 0;
        v->m_modelCount = drew ? u16(added) : 0;
    }
}

u32 ModelRay(HGrModel model, const float* origin, const float* direction, float* outDistance) {
    const Manager& m = M();
    if (m.modelRay) return m.modelRay(model, origin, direction, PICK_MODEL_SPREAD, outDistance);
    return GrModelIntersectRay(model, origin, direction, PICK_MODEL_SPREAD, outDistance, 0);
}

}  // namespace

// ---- Services ---------------------------------------------------------------------------------------
void AvSetServices(const AvServices* services) {
    // Copies the table, so the caller's structure need not outlive the call. Null puts the empty
    // callbacks back.
    s_services = services ? *services : AvServices{};
}
const AvServices* AvGetServices() {
    return &s_services;
}

// ---- Module entry points ------------------------------------------------------------------------------
void AvStartup() {
    // Reads the map's rectangle to size the grid, so the map must already be in place.
    AvManagerStartup();
    AvMapStartup();
    AvDecalStartup();
    AvFootprintStartup();
    AvShadowStartup();
    AvCharStartup();
    AvSelectStartup();
    AvSoundStartup();
    AvMusicStartup();
    AvTriggerClockReset();
}

void AvShutdown() {
    AgRemoveAllAgents(1);
    AvModelPointsShutdown();
    AvGhostShutdown();
    AvStreakShutdown();
    AvProjShutdown();
    AvMusicShutdown();
    AvSoundShutdown();
    AvTriggersShutdown();
    AvSelectShutdown();
    AvFlagsShutdown();
    AvItemShutdown();
    AvCharShutdown();
    AvMannequinShutdown();
    AvCharAnimShutdown();
    AvGadgetShutdown();
    AvShadowShutdown();
    AvFootprintShutdown();
    AvDecalShutdown();
    AvMapShutdown();
    Manager& m = M();
    // Destroying a view can trim several empty slots off the table's end, hence the second bounds
    // check inside the loop.
    for (u32 i = m.table.Count(); i-- > 0;)
        if (i < m.table.Count() && m.table[i]) AvManagerDestroyView(m.table[i]);
    AvPoolsShutdown();
    // The arrays hold bare handles, so these are closed before the storage is freed below.
    CloseAll(&m.deferred);
    CloseAll(&m.frameModels);
    m.table.Free();
    m.hover.Free();
    m.deferred.Free();
    m.frameModels.Free();
    if (m.gridReady) {
        PartitionRemoveAll(&m.grid.partition);
        m.grid.partition.cells.Free();
        m.grid.partition.result.Free();
        m.grid.partition.initialized = 0;
        // From here on GridMove and the grid queries turn into no-ops instead of touching freed
        // cells.
        m.gridReady = false;
    }
}

void AvUpdate(float dt) {
    if (dt == 0) return;
    // The agent clock counts whole milliseconds while the other modules take seconds: a step of
    // 0.016 is passed as 16.
    AgAdvanceTime(MathRound(dt * 1000.0f));
    AvCharLoadLinkedObjects();
    AvDecalUpdate(dt);
    AvMusicUpdate(dt);
    AvTriggerAdvance(dt);
    AvManagerUpdate(dt);
    AvSelectUpdate(dt);
    AvShadowApplyPending();
}

// outFirst and outCount bracket just what AvManagerDraw appends. Footprints and ghosts come before
// that range, projectiles and streaks after it, so the order of these calls is part of the result.
void AvCollectModels(Array<HGrModel>* list, u32* outFirst, float dt, u32* outCount) {
    CompositeUpdateAll();
    AvShadowAssignNearAgent(M().controlled);
    AvFootprintCollect(list);
    AvGhostUpdateAll(dt, list);
    *outFirst = list->Count();
    AvManagerDraw(list, dt);
    *outCount = list->Count() - *outFirst;
    AvProjDraw(list, dt);
    AvStreakUpdateAll(list, dt);
}

// ---- Manager ------------------------------------------------------------------------------------------
void AvManagerStartup() {
    Manager& m = M();
    float rect[4];
    MapGetRect(rect);
    PartitionRect r{rect[0], rect[1], rect[2], rect[3]};
    u32 factor = AV_GRID_CELL_FACTOR, columns = 0, rows = 0;
    // An empty rectangle still gets one cell.
    const float smallest = float(AV_GRID_CELL_FACTOR) * PARTITION_CELL_UNITS;
    // Written as a negated comparison so that a NaN width also takes this branch.
    if (!(r.maxX - r.minX >= smallest)) r.maxX = r.minX + smallest;
    if (!(r.maxY - r.minY >= smallest)) r.maxY = r.minY + smallest;
    while (!PartitionCellsFor(r, factor, &columns, &rows) && factor < GRID_MAX_FACTOR) factor *= 2;
    // Asked again because the loop also ends at the factor limit, where the map may still not fit.
    // In that case the manager runs without a grid.
    m.gridReady = PartitionCellsFor(r, factor, &columns, &rows);
    if (m.gridReady) {
        PartitionInitialize(&m.grid.partition, r, factor);
        const float cell = float(factor) * PARTITION_CELL_UNITS;
        // Rounded up so the queried cells reach the whole fade distance: 2.1 cells would become 3.
        m.grid.queryRadius = u32(std::ceil(AV_FADE_END / cell));
        m.grid.level = MathHighBit(factor) - 1;
    }
    m.controlled = 0;
    m.observedMarker = 0;
    m.labelA = m.labelB = 0;
    m.flags = 0;
    m.overlays = 0;
    m.engagements = 0;
    for (float& c : m.reference) c = 0;
}

// Takes ownership: AvManagerDestroyView deletes the view. The id must be final, since it is the
// table index.
void AvManagerAddView(CAgentView* view) {
    Manager& m = M();
    const u32 id = view->AgentId();
    ASSERT(id < AG_ID_LIMIT);
    // Id 130 in an empty table gives 131 slots. The unused ones must be null, which the loops over
    // the table rely on.
    if (m.table.Count() <= id) m.table.SetCount(id + 1, true);
    m.table[id] = view;
    ListNodeLink(view->ViewType() == AV_VIEW_CHARACTER ? &m.chars : &m.others, view, LIST_LINK_BEFORE,
                 nullptr);
    GridMove(m, view);
    if (m.labelA && view->Query(m.labelA, nullptr)) view->SetViewFlag(AV_VIEW_FLAG_LABEL_A, true);
    if (m.labelB && view->Query(m.labelB, nullptr)) view->SetViewFlag(AV_VIEW_FLAG_LABEL_B, true);
}

void AvManagerDestroyView(CAgentView* view) {
    Manager& m = M();
    // Goes first, as it needs the view still linked and may query its neighbours for a new current
    // target.
    LeaveCycle(m, view);
    // The hover list holds plain pointers that the next pick dereferences, so the view must be
    // taken out before it is deleted.
    if (view->Flags() & AV_VIEW_FLAG_NEAR_RAY)
        for (u32 i = 0; i < m.hover.Count(); ++i)
            if (m.hover[i] == view) {
                m.hover.RemoveAt(i);
                break;
            }
    AvSelectAgentGone(view->AgentId(), view->ViewType() == AV_VIEW_CHARACTER && !view->IsDead());
    if (view->ViewType() == AV_VIEW_CHARACTER) AvItemPickerGone(view->AgentId());
    view->Flush();
    ListNodeUnlink(&view->m_kindLink);
    const u32 id = view->AgentId();
    // Clears the slot only if it still holds this view; another view may have been stored under
    // the same id.
    if (id < m.table.Count() && m.table[id] == view) {
        m.table[id] = nullptr;
        if (id + 1 == m.table.Count()) {
            // Trims the empty tail. With views 3 and 9, destroying 9 lowers the count from 10 to
            // 4.
            u32 n = id;
            while (n > 0 && !m.table[n - 1]) --n;
            m.table.SetCount(n);
        }
    }
    // The grid cells point at an entry inside the view, so it has to leave them before the delete.
    if (m.gridReady) PartitionRemove(&m.grid.partition, &view->m_grid);
    delete view;
}

CAgentView* AvGetView(u32 agentId) {
    const Manager& m = M();
    return agentId < m.table.Count() ? m.table[agentId] : nullptr;
}

namespace {
// An id held by a view of another kind gives null, as does an unknown id.
CAgentView* ViewOfType(u32 agentId, u32 type) {
    CAgentView* v = AvGetView(agentId);
    return v && v->ViewType() == type ? v : nullptr;
}
}  // namespace

CAgentView* AvGetCharView(u32 agentId) {
    return ViewOfType(agentId, AV_VIEW_CHARACTER);
}
CAgentView* AvGetGadgetView(u32 agentId) {
    return ViewOfType(agentId, AV_VIEW_GADGET);
}
CAgentView* AvGetItemView(u32 agentId) {
    return ViewOfType(agentId, AV_VIEW_ITEM);
}
u32 AvManagerGetViewTableCount() {
    return M().table.Count();
}

// Appends to `ids` without clearing it, in rising id order and regardless of visibility.
void AvManagerQuery(u32 mask, Array<u32>* ids) {
    for (CAgentView* v : M().table)
        if (v && v->Query(mask, nullptr)) ids->Push(v->AgentId());
}

// Works by whole cells: positions are not compared with the rectangle, so views somewhat outside
// it can be included.
void AvManagerQueryRect(const float* rect4, u32 mask, Array<u32>* ids) {
    Manager& m = M();
    if (!m.gridReady) return;
    Partition* p = &m.grid.partition;
    // The draw's query uses the same result array, so each user must leave it empty.
    ASSERT(p->result.Count() == 0);
    const u32 stamp = ++m.queryStamp;
    PartitionQueryRect(p, PartitionRectToCells(p, {rect4[0], rect4[1], rect4[2], rect4[3]}));
    for (PartitionCell* cell : p->result)
        for (PartitionTag* t = cell->tags; t; t = t->cellNext) {
            auto* entry = static_cast<AvGridEntry*>(t->object);
            // A view is filed in each cell its radius touches. One spanning four cells is met four
            // times but reported once.
            if (entry->node.word1 == stamp) continue;
            entry->node.word1 = stamp;
            if (entry->view->Query(mask, nullptr)) ids->Push(entry->view->AgentId());
        }
    p->result.Clear();
}

void AvManagerUpdate(float dt) {
    Manager& m = M();
    // Models handed over since the last update have now lived through any draw in between.
    CloseAll(&m.deferred);
    AvCharPendingAdvance(dt);
    if (AvCharQueueCongested()) {
        LogPrint(2, u"Sequence queue congestion");
        AvCharFlushSink();
        for (auto* v = static_cast<CAgentView*>(ListFirst(&m.chars)); v;
             v = static_cast<CAgentView*>(ListNext(&m.chars, v)))
            v->Flush();
    }
    // Indexed, with the count read afresh each turn, so a table resized during an Update does not
    // invalidate the loop.
    for (u32 i = 0; i < m.table.Count(); ++i)
        if (CAgentView* v = m.table[i]) {
            v->Update(dt);
            // Follows the Update so the next draw's query sees the new position.
            GridMove(m, v);
        }
}

void AvManagerDraw(Array<HGrModel>* list, float dt) {
    Manager& m = M();
    AvCharBarPhaseAdvance(dt);
    AvShadowSetFrameStep(dt);
    // From here the views' stored ranges are stale until DrawList rewrites them.
    CloseAll(&m.frameModels);
    if (m.gridReady) {
        const float* cam = AvGetCameraPosition();
        PartitionQueryVisible(&m.grid, cam, MapVisGetBits(0, m.grid.level), MapVisGetBits(1, m.grid.level));
        const i32 pass = i32(++m.pass);
        for (PartitionCell* cell : m.grid.partition.result)
            for (PartitionTag* t = cell->tags; t; t = t->cellNext) {
                CAgentView* v = static_cast<AvGridEntry*>(t->object)->view;
                // The two visibility bits answer the two bit sets passed to the query. Each has
                // its own stamp, and either one makes the view visible.
                if (cell->visibility & 1) v->m_stampA = pass;
                if (cell->visibility & 2) v->m_stampB = pass;
            }
        m.grid.partition.result.Clear();
    }
    if (!ListIsEmpty(&m.chars)) {
        // Both transforms are saved because drawing the character views may change them; they are
        // restored before the other kinds are drawn.
        GrTransSave(1);
        GrTransSave(0);
        const u32 first = m.frameModels.Count();
        DrawList(m, &m.chars, dt);
        AvRestoreBackBuffer();
        GrTransRestore(1, 1);
        GrTransRestore(0, 1);
        const u32 added = m.frameModels.Count() - first;
        if (added) GrModelAttachViewList(added, m.frameModels.Data() + first);
    }
    DrawList(m, &m.others, dt);
    // Appended after the views' models, so no view's range covers a mannequin and picking cannot
    // hit one.
    AvMannequinCollect(AvGetCameraPosition(), &m.frameModels);
    list->Reserve(list->Count() + m.frameModels.Count());
    for (HGrModel& h : m.frameModels) {
        // The next draw closes the handles kept here, so the caller's list needs a reference of
        // its own.
        h = HandleDuplicate(h);
        list->Push(h);
    }
}

CAgentView* AvPickAgent(u32 mask, const float* screenPoint2) {
    Vec3 nearPoint{}, farPoint{};
    GrTransViewToWorld(&nearPoint, false, screenPoint2[0], screenPoint2[1]);
    GrTransViewToWorld(&farPoint, true, screenPoint2[0], screenPoint2[1]);
    float d[3] = {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    float r = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Rejects a zero-length ray, and a NaN one too because the test is negated.
    if (!(r > 0)) return nullptr;
    // r goes in as the squared length and comes out as the reciprocal of the length, which scales
    // d to a unit vector.
    MathFastRsqrt(&r);
    for (float& c : d) c *= r;
    const float origin[3] = {nearPoint.x, nearPoint.y, nearPoint.z};
    return AvPickAgentRay(mask, origin, d);
}

// Runs two contests over the visible views, one by the view's own ray test and one by its drawn
// models. The model result counts only when no view wins the first.
CAgentView* AvPickAgentRay(u32 mask, const float* origin, const float* direction) {
    Manager& m = M();
    float length = AV_PICK_LENGTH;
    // The ground shortens the ray, so agents behind terrain are out of reach.
    MapPickTerrain(origin, direction, &length);
    float bestExact = length, bestModel = length;
    float minimum = AV_PICK_MIN_FREE;
    if (CAgentView* c = ControlledView(m)) {
        const float* p = c->Position();
        const float dx = p[0] - origin[0], dy = p[1] - origin[1], dz = p[2] - origin[2];
        // Hits closer to the eye than this share of the distance to the controlled agent are
        // ignored, which keeps things right in front of the camera from blocking the pick.
        minimum = AV_PICK_MIN_SHARE * std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    const bool shown = m.overlays >= 0;
    for (CAgentView* v : m.hover) {
        // Views already near the ray are tested with the leave distance, new ones below with the
        // enter distance, so the two limits can differ and a view on the edge need not flicker.
        const bool keep = Visible(m, v) && v->Query(mask, nullptr) && shown &&
                          v->NearRay(origin, direction, length, AV_HOVER_LEAVE);
        if (!keep) v->SetViewFlag(AV_VIEW_FLAG_NEAR_RAY, false);
    }
    m.hover.Clear();
    CAgentView* exact = nullptr;
    CAgentView* byModel = nullptr;
    for (CAgentView* v : m.table) {
        if (!v || !Visible(m, v)) continue;
        float priority = 0;
        if (!v->Query(mask, &priority)) continue;
        if (shown && !(m.flags & AV_MANAGER_FLAG_NO_HOVER)) {
            // The flag survived the loop above, so the view stays without a second ray test.
            if (v->Flags() & AV_VIEW_FLAG_NEAR_RAY) {
                m.hover.Push(v);
            } else if (v->NearRay(origin, direction, length, AV_HOVER_ENTER)) {
                m.hover.Push(v);
                v->SetViewFlag(AV_VIEW_FLAG_NEAR_RAY, true);
            }
        }
        float d = length;
        if (v->IntersectRay(origin, direction, &d)) {
            // Priority acts as extra distance: priority 1 at 500 units counts as 700. The cap at
            // the ray's length keeps such a view pickable, so with a length of 600 it counts as
            // 600 and still passes the comparison below.
            const float w = std::fmin(priority * PICK_PRIORITY_WEIGHT + d, length);
            if (w > minimum && w <= bestExact) {
                bestExact = w;
                exact = v;
            }
        }
        // Once an exact hit exists the model result can no longer matter, so the costlier test is
        // skipped.
        if (exact || v->Opacity() == 0 || !(v->Flags() & AV_VIEW_FLAG_MODEL_READY)) continue;
        for (u32 i = v->m_firstModel; i < u32(v->m_firstModel) + v->m_modelCount && i < m.frameModels.Count();
             ++i) {
            float md = 0;
            if (!ModelRay(m.frameModels[i], origin, direction, &md)) continue;
            const float w = std::fmin(priority * PICK_PRIORITY_WEIGHT + md, length);
            if (w > PICK_MODEL_MIN && w <= bestModel) {
                bestModel = w;
                byModel = v;
            }
            // The first model hit decides for this view, whether or not its weight won.
            break;
        }
    }
    return exact ? exact : byModel;
}

// Returns 0 while the controlled id has no view, although the id itself stays stored.
u32 AvManagerGetControlledAgent() {
    const Manager& m = M();
    return ControlledView(m) ? m.controlled : 0;
}

void AvManagerSetControlledAgent(u32 agentId) {
    Manager& m = M();
    // Switching off before switching on leaves the flag set when both ids are the same.
    if (CAgentView* old = AvGetCharView(m.controlled)) AvCharSetControlled(old, false);
    if (CAgentView* now = AvGetCharView(agentId)) AvCharSetControlled(now, true);
    const u32 oldId = m.controlled;
    m.controlled = agentId;
    m.observedMarker = 0;
    const u32 player = s_services.MsCliGetPlayerNumber ? s_services.MsCliGetPlayerNumber() : 0;
    const u32 own = s_services.CharCliGetPlayerAgentId ? s_services.CharCliGetPlayerAgentId(player) : 0;
    // With no services set, `own` is 0, so any other id counts as following someone else.
    if (agentId != own)
        m.flags |= AV_MANAGER_FLAG_FOLLOW_OTHER;
    else
        m.flags &= ~AV_MANAGER_FLAG_FOLLOW_OTHER;
    // Runs after the new id is stored, so the item views refresh against the new controlled agent.
    for (CAgentView* v : m.table)
        if (v && v->ViewType() == AV_VIEW_ITEM) AvItemRefreshView(v);
    if (CAgentView* v = AvGetView(agentId)) EvaluateLabels(m, v);
    if (CAgentView* v = AvGetView(oldId)) EvaluateLabels(m, v);
}

u32 AvManagerGetObservedMarker() {
    return M().observedMarker;
}

// The counterpart of setting a controlled agent: one clears the marker, the other the agent, so
// the two never stand together.
void AvManagerObserveMarker(u32 marker) {
    Manager& m = M();
    if (CAgentView* c = AvGetCharView(m.controlled)) AvCharSetControlled(c, false);
    const u32 oldId = m.controlled;
    m.controlled = 0;
    m.flags |= AV_MANAGER_FLAG_FOLLOW_OTHER;
    m.observedMarker = marker;
    AvMarkerPoint point{};
    const bool found = s_services.CharCliGetMarker && s_services.CharCliGetMarker(marker, &point);
    ASSERT(found);
    m.reference[0] = point.x;
    m.reference[1] = point.y;
    // The marker supplies x and y; the height is taken from the map.
    m.reference[2] = MapGetAltitude({point.x, point.y, 0, 0}, AV_MARKER_ALTITUDE_RADIUS);
    for (CAgentView* v : m.table)
        if (v && v->ViewType() == AV_VIEW_ITEM) AvItemRefreshView(v);
    if (CAgentView* v = AvGetView(oldId)) EvaluateLabels(m, v);
}

void AvManagerSetReferencePoint(const float* point3) {
    for (u32 i = 0; i < 3; ++i) M().reference[i] = point3[i];
}
const float* AvManagerGetReferencePoint() {
    return M().reference;
}

void AvManagerSetFlags(u32 bits) {
    M().flags |= bits;
}
void AvManagerClearFlags(u32 bits) {
    M().flags &= ~bits;
}
u32 AvManagerTestFlags(u32 bits) {
    return M().flags & bits;
}
bool AvManagerIsObserving() {
    return (s_services.MsCliIsObserving && s_services.MsCliIsObserving()) ||
           (M().flags & AV_MANAGER_FLAG_FOLLOW_OTHER);
}

void AvManagerOverlaysHide() {
    Manager& m = M();
    // Only the step from 0 to -1 does the work. After two hides the first show reaches -1 and
    // changes nothing; the second reaches 0, clears the flags and restores the selection.
    if (m.overlays == 0) {
        AvSelectSaveAndClear();
        for (CAgentView* v : m.table)
            if (v) v->SetViewFlag(AV_VIEW_FLAG_OVERLAYS_HIDDEN, true);
    }
    --m.overlays;
}

void AvManagerOverlaysShow() {
    Manager& m = M();
    if (++m.overlays == 0) {
        for (CAgentView* v : m.table)
            if (v) v->SetViewFlag(AV_VIEW_FLAG_OVERLAYS_HIDDEN, false);
        AvSelectRestore();
    }
}

bool AvManagerOverlaysShown() {
    return M().overlays >= 0;
}

// An unchanged mask returns early, so a view whose own answers changed must go through
// AvManagerEvaluateLabels instead.
void AvManagerSetLabelMaskA(u32 mask) {
    Manager& m = M();
    if (mask == m.labelA) return;
    for (CAgentView* v : m.table)
        if (v) v->SetViewFlag(AV_VIEW_FLAG_LABEL_A, mask && v->Query(mask, nullptr));
    m.labelA = mask;
}

void AvManagerSetLabelMaskB(u32 mask) {
    Manager& m = M();
    if (mask == m.labelB) return;
    for (CAgentView* v : m.table)
        if (v) v->SetViewFlag(AV_VIEW_FLAG_LABEL_B, mask && v->Query(mask, nullptr));
    m.labelB = mask;
}

// Character views: a view whose query answers changed re-evaluates its label flags.
void AvManagerEvaluateLabels(CAgentView* view) {
    EvaluateLabels(M(), view);
}

void AvManagerAddEngagement() {
    ++M().engagements;
}
void AvManagerRemoveEngagement() {
    ASSERT(M().engagements != 0);
    --M().engagements;
}
bool AvManagerIsEngaged() {
    return M().engagements != 0;
}

// Takes over the caller's handle; the caller must not close it as well.
void AvManagerReleaseModelLater(HModel model) {
    M().deferred.Push(model);
}

// Starts a new cycle whose first visited view is the best one, so AvManagerTargetNext continues
// from there. The strict comparison lets the lower agent id win a tie, unlike BestUnvisited.
CAgentView* AvManagerTargetNearest(u32 mask) {
    Manager& m = M();
    ResetCycle(m, mask);
    Reference r{};
    if (!GetReference(&r)) return nullptr;
    CAgentView* best = nullptr;
    float bestScore = 0;
    for (CAgentView* v : m.table) {
        float s = 0;
        if (v && Score(v, mask, r, &s) && (!best || s < bestScore)) {
            best = v;
            bestScore = s;
        }
    }
    if (best) ListNodeLink(&m.visited, best, LIST_LINK_BEFORE, nullptr);
    return m.current = best;
}

CAgentView* AvManagerTargetNext(u32 mask) {
    return Cycle(mask, true);
}
CAgentView* AvManagerTargetPrevious(u32 mask) {
    return Cycle(mask, false);
}

// ---- Tests ------------------------------------------------------------------------------------------
CAgentView* AvManagerGetTargetForTest() {
    return M().current;
}
u32 AvManagerGetHoverCountForTest() {
    return M().hover.Count();
}
u32 AvManagerGetGridPassForTest() {
    return M().pass;
}
void AvManagerSetModelRayForTest(AvModelRayProc proc) {
    M().modelRay = proc;
}
// Null while no grid is set up, so callers must check.
const MapVisPartition* AvManagerGetGridForTest() {
    return M().gridReady ? &M().grid : nullptr;
}
