// The view's timer: a min-heap of timer items by (due time, key), advanced in time order, and the
// cell grid of 2048-unit cells with a body and a reach layer.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgInternal.h"

namespace {

// From the 3072nd event at one instant the timer is congested, and AgTimerSchedule then fails its
// check for anything due at that same instant.
constexpr u32 kCongestedAbove = 3071;
constexpr u32 kMostAtOneInstant = 4095;

// Equal due times are ordered by the lower key, so the run order at one instant doesn't depend on
// the order of scheduling.
bool Before(const AgTimerItem* a, const AgTimerItem* b) {
    const i32 d = AgTimeDiff(a->m_due, b->m_due);
    return d < 0 || (d == 0 && a->m_key < b->m_key);
}

// The heap slot and the item's own index are written together. AgTimerUnschedule finds an item
// through that index, so a heap entry moved by other means would break removal.
void Place(AgTimer* timer, u32 index, AgTimerItem* item) {
    timer->heap[index] = item;
    item->m_queueIndex = index;
}

void SiftUp(AgTimer* timer, u32 index) {
    AgTimerItem* item = timer->heap[index];
    while (index > 0) {
        const u32 parent = (index - 1) / 2;
        if (!Before(item, timer->heap[parent])) break;
        Place(timer, index, timer->heap[parent]);
        index = parent;
    }
    Place(timer, index, item);
}

// Moves the earlier of the two children up until neither child comes before the item. The item
// itself is written once, at its final slot.
void SiftDown(AgTimer* timer, u32 index) {
    const u32 n = timer->heap.Count();
    AgTimerItem* item = timer->heap[index];
    for (;;) {
        u32 child = 2 * index + 1;
        if (child >= n) break;
        if (child + 1 < n && Before(timer->heap[child + 1], timer->heap[child])) ++child;
        if (!Before(timer->heap[child], item)) break;
        Place(timer, index, timer->heap[child]);
        index = child;
    }
    Place(timer, index, item);
}

// Too many events at one instant: those still due run a millisecond later.
void PostponeInstant(AgTimer* timer) {
    LogPrintA(2, "Agent timer: over %u events at time %u, the rest run 1 ms later", kMostAtOneInstant, timer->now);
    // Changing due times in place can break the heap order: an item already due at now + 1 with a
    // lower key may sit below one moved there. The whole heap is therefore rebuilt.
    for (AgTimerItem* item : timer->heap)
        if (item->m_due == timer->now) item->m_due = timer->now + 1;
    // Starts at the last node that has a child and works back to the root. With 5 items it sifts
    // indices 1 and 0; the leaves need nothing.
    for (u32 i = timer->heap.Count() / 2; i-- > 0;) SiftDown(timer, i);
    timer->instantCount = 0;
}

}  // namespace

// An item destroyed while scheduled would leave a dangling pointer in the heap.
AgTimerItem::~AgTimerItem() {
    if (m_queue) AgTimerUnschedule(this);
}

// Due must not lie before the timer's present time. An item already in this timer is moved to its
// new due time; being in another timer is a failed check.
void AgTimerSchedule(AgTimer* timer, AgTimerItem* item, u32 due) {
    ASSERT(timer && item);
    ASSERT(AgTimeDiff(due, timer->now) >= 0);
    if (timer->congested) ASSERT(due != timer->now);
    ++timer->heapOps;
    if (item->m_queue) {
        ASSERT(item->m_queue == timer);
        item->m_due = due;
        // The new due time may be earlier or later, so both directions are tried and at most one
        // moves the item. The index is read again for the second call because the first may have
        // changed it.
        SiftUp(timer, item->m_queueIndex);
        SiftDown(timer, item->m_queueIndex);
        return;
    }
    item->m_due = due;
    item->m_queue = timer;
    timer->heap.Push(item);
    SiftUp(timer, timer->heap.Count() - 1);
}

void AgTimerUnschedule(AgTimerItem* item) {
    AgTimer* timer = item->m_queue;
    if (!timer) return;
    ++timer->heapOps;
    const u32 index = item->m_queueIndex;
    ASSERT(index < timer->heap.Count() && timer->heap[index] == item);
    AgTimerItem* last = timer->heap.Last();
    timer->heap.Truncate(timer->heap.Count() - 1);
    // The last item fills the hole. It may come from another branch of the heap, so it may have to
    // go up as well as down.
    if (last != item) {
        Place(timer, index, last);
        SiftUp(timer, index);
        SiftDown(timer, last->m_queueIndex);
    }
    item->m_queue = nullptr;
    item->m_queueIndex = 0;
}

// Runs every event due within ms, including one due exactly at the end, and returns the time to
// the next event or -1 when none is left. With now 100, ms 50 and items due at 120 and 170: time
// goes to 120 with 30 left, the first runs, 170 is 50 away, so time ends at 150 and the result is
// 20.
i32 AgTimerAdvance(AgTimer* timer, i32 ms) {
    ASSERT(ms >= 0);
    ASSERT(!timer->busy);
    timer->busy = 1;
    u32 left = static_cast<u32>(ms);
    for (;;) {
        // Delivery comes before each look at the heap, so events see the effects of notifications
        // posted by the ones before them.
        AgNotifyDeliver();
        if (timer->heap.IsEmpty()) break;
        AgTimerItem* first = timer->heap[0];
        if (first->m_due == timer->now) {
            if (++timer->instantCount > kMostAtOneInstant) {
                PostponeInstant(timer);
                continue;
            }
            timer->congested = timer->instantCount > kCongestedAbove ? 1 : 0;
        } else {
            const i32 d = AgTimeDiff(first->m_due, timer->now);
            ASSERT(d > 0);
            if (left < static_cast<u32>(d)) break;
            timer->now += static_cast<u32>(d);
            left -= static_cast<u32>(d);
            timer->instantCount = 0;
        }
        ++timer->events;
        // The item is not taken out of the heap here. Update has to reschedule or unschedule it,
        // or the same item is first again on the next round.
        first->Update();
    }
    if (left) {
        timer->congested = 0;
        timer->now += left;
    }
    timer->busy = 0;
    if (timer->heap.IsEmpty()) return -1;
    const i32 next = AgTimeDiff(timer->heap[0]->m_due, timer->now);
    ASSERT(next != 0 || ms == 0);
    return next;
}

// Each due time shifts by the same amount, so remaining waits and heap order are unchanged. From
// 100 to 5000, an item due at 130 becomes due at 5030. Unsigned wraparound makes a step backwards
// work too.
void AgTimerSetTime(AgTimer* timer, u32 t) {
    const u32 shift = t - timer->now;
    for (AgTimerItem* item : timer->heap) item->m_due += shift;
    timer->now = t;
}

// ---- Cell grid ------------------------------------------------------------------------------------

namespace {

u32 Width(const AgRect& r) { return static_cast<u32>(r.maxX - r.minX); }
u32 Height(const AgRect& r) { return static_cast<u32>(r.maxY - r.minY); }

i32 ClampTo(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A rectangle wholly outside the grid collapses to an empty one on the edge and so covers no cell.
AgRect Clamp(const AgMapGrid* grid, AgRect r) {
    ASSERT(r.maxX >= r.minX && r.maxY >= r.minY);
    const AgRect& g = grid->rect;
    r.minX = ClampTo(r.minX, g.minX, g.maxX);
    r.maxX = ClampTo(r.maxX, g.minX, g.maxX);
    r.minY = ClampTo(r.minY, g.minY, g.maxY);
    r.maxY = ClampTo(r.maxY, g.minY, g.maxY);
    ASSERT(r.maxX >= r.minX && r.maxY >= r.minY);
    return r;
}

// Cells are stored row by row from the grid's minimum corner, and maxima are exclusive. With minX
// -2, maxX 3 and minY -1, cell (0, 0) is at 1 * 5 + 2 = 7. The cell must lie inside the grid.
BitArray& Cell(AgMapGrid* grid, u32 layer, i32 cx, i32 cy) {
    const AgRect& g = grid->rect;
    return grid->layers[layer][static_cast<u32>(cy - g.minY) * Width(g) + static_cast<u32>(cx - g.minX)];
}

}  // namespace

// Cells shared by the old and new rectangles keep their ids, new ones start empty, and those
// outside the new rectangle are dropped. The rectangle is replaced last because the old layers are
// still indexed by the old one.
void AgGridResize(AgMapGrid* grid, const AgRect& rect) {
    ASSERT(rect.minX >= -128 && rect.maxX <= 127 && rect.minY >= -128 && rect.maxY <= 127);
    ASSERT(rect.maxX >= rect.minX && rect.maxY >= rect.minY);
    const AgRect old = grid->rect;
    for (u32 layer = 0; layer < 2; ++layer) {
        Array<BitArray> cells(64);
        cells.SetCount(Width(rect) * Height(rect));
        for (i32 cy = rect.minY; cy < rect.maxY; ++cy)
            for (i32 cx = rect.minX; cx < rect.maxX; ++cx) {
                if (cx < old.minX || cx >= old.maxX || cy < old.minY || cy >= old.maxY) continue;
                const u32 from = static_cast<u32>(cy - old.minY) * Width(old) + static_cast<u32>(cx - old.minX);
                const u32 to = static_cast<u32>(cy - rect.minY) * Width(rect) + static_cast<u32>(cx - rect.minX);
                cells[to] = std::move(grid->layers[layer][from]);
            }
        grid->layers[layer] = std::move(cells);
    }
    grid->rect = rect;
}

// Returns 1 when the covered cells changed. The clamped rectangle is what gets stored, and it must
// be passed back next time so that the old bits are cleared.
u32 AgGridMove(AgMapGrid* grid, u32 layer, u32 id, AgRect* stored, AgRect next) {
    next = Clamp(grid, next);
    if (next == *stored) return 0;
    // The grid may have shrunk since the rectangle was stored, so it is clamped again before
    // indexing cells.
    const AgRect old = Clamp(grid, *stored);
    for (i32 cy = old.minY; cy < old.maxY; ++cy)
        for (i32 cx = old.minX; cx < old.maxX; ++cx) {
            BitArray& cell = Cell(grid, layer, cx, cy);
            BitArraySetBit(&cell, id, false);
            BitArrayTrim(&cell);
        }
    for (i32 cy = next.minY; cy < next.maxY; ++cy)
        for (i32 cx = next.minX; cx < next.maxX; ++cx) BitArraySetBit(&Cell(grid, layer, cx, cy), id, true);
    *stored = next;
    return 1;
}

// Collects the ids in every cell touched, so the result is a set of candidates: an agent sharing a
// cell may still lie outside the exact area.
void AgGridQuery(const AgMapGrid* grid, u32 layer, AgRect rect, BitArray* out) {
    out->Clear();
    rect = Clamp(grid, rect);
    AgMapGrid* g = const_cast<AgMapGrid*>(grid);
    for (i32 cy = rect.minY; cy < rect.maxY; ++cy)
        for (i32 cx = rect.minX; cx < rect.maxX; ++cx) BitArrayOr(out, Cell(g, layer, cx, cy));
}
