// Editable textures: colour adjustment, blits, level removal and unpacking, run at once when both
// textures are ready and the frame's budget allows, else queued on the textures and run later.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrInternal.h"
#include "Engine/Gr/GrTexture.h"

// Changes the pixels of editable 2-D textures, at once or later through per-texture queues. An
// entry point first gets private data from EditTarget, then either runs the matching Process
// function or calls Queue. A queued edit sits in the queues of both its destination and its source
// and runs only when it is at the front of each, which keeps every texture's edits in order.
// GrTextureFrameUpdate works through the pending textures until the frame's budget is spent, while
// a forced GrTextureRunQueue ignores the budget. GrTextureBeginFrame resets the units spent.
enum : u32 {
    GR_TEX_OP_ADJUST_COLOR = 0,
    GR_TEX_OP_BLT = 1,
    GR_TEX_OP_COPY_FROM = 2,
    GR_TEX_OP_REMOVE_LEVEL = 3,
    GR_TEX_OP_UNPACK = 4,
};

// `kind` decides which union member is valid. Only the source is counted: a destination needs no
// reference because its destructor drops the edits that write it.
struct CIGrTextureOp {
    CIGrTexture2dData* source;  // counted; null when the edit has none
    CIGrTexture2dData* dest;
    u32 kind;
    union {
        struct {
            float brightness, contrast, hue, saturation, value;
        } adjust;
        struct {
            u32 x, y;
            u32 rect[4];
            u32 level;
            u32 flags;
        } blt;
        u32 notify;
        u32 key;
    };
};

namespace {

// Checked before an edit and not against its cost, so a frame can overshoot: at 59 units spent, an
// edit costing 10 still runs and leaves 69.
constexpr u32 BUDGET = 60;
constexpr u32 BUDGET_OFF = 0xFFFFFFFF;
constexpr u32 BIG_SOURCE = 64;

constinit u32 s_spent = 0;
constinit u32 s_limit = BUDGET;
// Data objects with queued edits, in the order they last got one.
constinit std::vector<CIGrTexture2dData*>* s_pending = nullptr;

std::vector<CIGrTexture2dData*>& Pending() {
    if (!s_pending) s_pending = new std::vector<CIGrTexture2dData*>();
    return *s_pending;
}

// The flag mirrors membership in the list. It must be tested first, because erasing the result of
// a failed find would be undefined.
void LeavePending(CIGrTexture2dData* data) {
    if (!data->inPendingEdits) return;
    auto& list = Pending();
    list.erase(std::find(list.begin(), list.end(), data));
    data->inPendingEdits = false;
}

void MoveToBack(CIGrTexture2dData* data) {
    LeavePending(data);
    Pending().push_back(data);
    data->inPendingEdits = true;
}

void Spend(u32 units) {
    s_spent += units;
}

bool BudgetLeft() {
    return s_spent < s_limit;
}

// Searches the whole queue because an edit dropped from the back of its destination's queue may
// stand anywhere in its source's.
void RemoveOp(std::deque<CIGrTextureOp*>& queue, CIGrTextureOp* op) {
    auto it = std::find(queue.begin(), queue.end(), op);
    ASSERT(it != queue.end());
    queue.erase(it);
}

// Unlinks the op from both queues, drops its source reference and frees it.
void FreeOp(CIGrTextureOp* op) {
    RemoveOp(op->dest->queue, op);
    if (op->dest->queue.empty()) LeavePending(op->dest);
    if (CIGrTexture2dData* source = op->source) {
        RemoveOp(source->queue, op);
        if (source->queue.empty()) LeavePending(source);
        delete op;
        // Last, because it may destroy the source; by then the edit is out of both queues and
        // freed.
        source->Release();
        return;
    }
    delete op;
}

void CheckEditable(CIGrTexture2dData* data) {
    ASSERT(data->flags & GR_TEX_EDITABLE);
    ASSERT(!(data->flags & GR_TEX_RENDER_TARGET));
}

ImgSize LevelSize(u32 width, u32 height, u32 level) {
    return {std::max(width >> level, 1u), std::max(height >> level, 1u)};
}

// ---- Processing ---------------------------------------------------------------------------------

void ProcessAdjustColor(CIGrTexture2dData* d, const CIGrTextureOp& op) {
    if (!d->alive) return;
    CheckEditable(d);
    // The format came from a file: one without an adjustment kernel keeps its pixels.
    if (!ImgAdjustHas(d->format)) {
        LogPrint(1, u"ProcessAdjustColor(): %s cannot be adjusted\n", ImgFmtGetName(d->format));
        Spend(1);
        return;
    }
    ImgColorMatrix matrix;
    ImgColorMatrixIdentity(&matrix);
    const auto& a = op.adjust;
    // Neutral values (brightness 0, contrast 1, hue 0, saturation 1, value 1) leave the matrix as
    // identity, so each step is skipped when it would change nothing.
    if (a.brightness != 0.0f || a.contrast != 1.0f) ImgColorMatrixBrightnessContrast(&matrix, a.brightness, a.contrast);
    if (a.hue != 0.0f || a.saturation != 1.0f || a.value != 1.0f)
        ImgColorMatrixHsv(&matrix, a.hue, a.saturation, a.value);
    if (d->pixels) ImgAdjust(ImgLevels(d->pixels), d->format, {d->width, d->height}, d->levelCount, &matrix);
    d->AddChangedRect(0, 0, d->width, d->height);
    Spend(1);
}

void ProcessUnpack(CIGrTexture2dData* d, u32 key) {
    if (!d->alive) return;
    CheckEditable(d);
    // The format came from a file: one without an unpacker keeps its pixels.
    if (!ImgUnpackHas(d->format, key)) {
        LogPrint(1, u"ProcessUnpack(): %s has no unpacker\n", ImgFmtGetName(d->format));
        Spend(1);
        return;
    }
    if (d->pixels) ImgUnpackLevels(ImgLevels(d->pixels), d->format, {d->width, d->height}, d->levelCount, key);
    d->AddChangedRect(0, 0, d->width, d->height);
    Spend(1);
}

// Removes the largest level: 64x32 with 7 levels becomes 32x16 with 6. It refuses when one level
// is left or either side is already one block, so a 256x4 texture in a format with 4x4 blocks
// stays as it is. Costs no budget. With notify 0 the change is not marked here.
void ProcessRemoveLevel(CIGrTexture2dData* d, u32 notify) {
    if (!d->alive) return;
    CheckEditable(d);
    const ImgSize least = ImgFmtGetBlockSize(d->format);
    if (d->levelCount <= 1 || d->width == least.width || d->height == least.height) {
        LogPrint(2, u"ProcessRemoveLevel(): Attempted to remove last level");
        return;
    }
    --d->levelCount;
    d->width = std::max(d->width / 2, 1u);
    d->height = std::max(d->height / 2, 1u);
    if (d->pixels) d->pixels = ImgMemResize(d->pixels, d->format, {d->width, d->height}, d->levelCount);
    if (notify) d->MarkChanged();
}

void ProcessBlt(CIGrTextureOp& op) {
    CIGrTexture2dData* d = op.dest;
    CIGrTexture2dData* s = op.source;
    if (!d->alive) return;
    ASSERT(d->loaded);
    bool created = false;
    if (!d->pixels) {
        // A blank texture gets its levels now; they start cleared so nothing undefined is shown.
        d->pixels = ImgMemAlloc(d->format, {d->width, d->height}, d->levelCount);
        for (u32 i = 0; i < d->levelCount; ++i)
            std::memset(ImgLevels(d->pixels)[i], 0, size_t(ImgCalcLevelBytes(d->format, {d->width, d->height}, i)));
        created = true;
    }
    CheckEditable(d);
    // The source may have dropped its levels since the edit was made, so they are fetched before
    // the asserts rely on them.
    s->ReloadIfDropped();
    ASSERT(s->pixels);
    ASSERT(s->loaded);
    if (!s->alive) return;
    // Formats come from files: a pair without a route (a blend into VU 88, R 32F or DXTN, say)
    // leaves the destination as it is.
    if (!ImgBltHasRoute(d->format, s->format, op.blt.flags, true)) {
        LogPrint(1, u"ProcessBlt(): no blit into %s from %s\n", ImgFmtGetName(d->format),
                 ImgFmtGetName(s->format));
        return;
    }
    const u32 level = op.blt.level;
    if (d->levelCount == 0 || level >= s->levelCount) {
        LogPrint(2, u"ProcessBlt(): Level offset beyond available level data");
        return;
    }
    const ImgSize dSize{d->width ? d->width : 1, d->height ? d->height : 1};
    const ImgSize sSize = LevelSize(s->width, s->height, level);
    // Clamping the destination point first keeps the subtractions below from wrapping. A point
    // beyond the edge becomes the edge itself, which leaves an empty rectangle that is then
    // refused.
    const u32 x = std::min(op.blt.x, dSize.width), y = std::min(op.blt.y, dSize.height);
    u32 x0 = op.blt.rect[0], y0 = op.blt.rect[1];
    u32 x1 = std::min(op.blt.rect[2], sSize.width), y1 = std::min(op.blt.rect[3], sSize.height);
    // Trims the rectangle to the room right of and below the destination point. For a 32x32 source
    // put at x 48, y 0 in a 64x64 destination, x1 becomes 64 + 0 - 48 = 16 and y1 stays 32, so
    // 16x32 texels are copied.
    x1 = std::min(x1, dSize.width + x0 - x);
    y1 = std::min(y1, dSize.height + y0 - y);
    if (x0 >= x1 || y0 >= y1) {
        LogPrint(2, u"ProcessBlt(): Rectangle entirely outside bounds");
        return;
    }
    // Source level `level` feeds destination level 0, the next one level 1 and so on. Level 2 of a
    // 7-level source offers 5 levels, so at most 5 are copied.
    const u32 n = std::min(s->levelCount - level, d->levelCount);
    // The destination point needs no test of its own: with equal sizes, any offset would already
    // have trimmed x1 or y1 below the source's size.
    const bool whole = sSize.width == dSize.width && sSize.height == dSize.height && x0 == 0 && y0 == 0 &&
                       x1 == sSize.width && y1 == sSize.height;
    if (whole) {
        ImgBltChain(ImgLevels(d->pixels), nullptr, d->format, ImgLevels(s->pixels) + level, nullptr, s->format, dSize,
                    n, op.blt.flags, nullptr);
        if (n < d->levelCount) ImgGenerateMips(ImgLevels(d->pixels), d->format, dSize, nullptr, n, d->levelCount);
    } else {
        // Levels past the ones both images have are not touched.
        ImgBltRectChain(ImgLevels(d->pixels), nullptr, d->format, ImgPoint{x, y}, dSize, ImgLevels(s->pixels) + level,
                        nullptr, s->format, ImgRect{x0, y0, x1, y1}, sSize, n, op.blt.flags, nullptr);
    }
    // Newly allocated pixels replace what the devices showed before, so the whole texture counts
    // as changed and not just the copied part.
    if (created)
        d->MarkChanged();
    else if (level != 0)
        d->AddChangedRect(0, 0, dSize.width, dSize.height);
    else
        d->AddChangedRect(x, y, x + x1 - x0, y + y1 - y0);
    // Only blits with flag bit 0 use budget. A 128x32 source costs 10 and a 64x64 one costs 1, so
    // six large ones use up a frame.
    if (op.blt.flags & 1) Spend(s->width > BIG_SOURCE || s->height > BIG_SOURCE ? 10 : 1);
}

// The edit must be at the front of both queues. Running it earlier would read or write pixels
// before the edits made ahead of it.
void Execute(CIGrTextureOp& op) {
    ASSERT(op.dest->queue.front() == &op);
    ASSERT(!op.source || op.source->queue.front() == &op);
    switch (op.kind) {
        case GR_TEX_OP_ADJUST_COLOR: ProcessAdjustColor(op.dest, op); break;
        case GR_TEX_OP_BLT: ProcessBlt(op); break;
        case GR_TEX_OP_COPY_FROM: GrTextureProcessCopyFrom(op.dest, op.source); break;
        case GR_TEX_OP_REMOVE_LEVEL: ProcessRemoveLevel(op.dest, op.notify); break;
        case GR_TEX_OP_UNPACK: ProcessUnpack(op.dest, op.key); break;
        default: FATAL("unknown texture edit");
    }
}

// A destination of COPY_FROM need not be loaded, because the copy is what gives it its pixels;
// demanding it would leave a clone waiting for itself.
bool ReadyFor(CIGrTexture2dData* data, const CIGrTextureOp* op) {
    if (data->queue.empty() || data->queue.front() != op) return false;
    return data->loaded || (op->kind == GR_TEX_OP_COPY_FROM && op->dest == data);
}

// The caller fills in the parameters after this returns, so nothing may run the edit before then.
// Source and destination must differ, since one queue would otherwise hold the edit twice. The
// reference keeps the source alive until FreeOp.
CIGrTextureOp* Queue(u32 kind, CIGrTexture2dData* dest, CIGrTexture2dData* source) {
    ASSERT(dest);
    ASSERT(dest != source);
    ASSERT(!(dest->flags & GR_TEX_RENDER_TARGET));
    ASSERT(!source || !(source->flags & GR_TEX_RENDER_TARGET));
    auto* op = new CIGrTextureOp{};
    op->kind = kind;
    op->dest = dest;
    op->source = source;
    if (source) {
        source->AddRef();
        source->queue.push_back(op);
        MoveToBack(source);
    }
    dest->queue.push_back(op);
    MoveToBack(dest);
    // Devices drop their copy, and the next use asks for the description, which runs the queue.
    dest->MarkChanged();
    return op;
}

// Runs one data object's queue; the other textures that took part are added to `next`, each
// with a reference.
void RunOne(CIGrTexture2dData* d, bool force, std::vector<CIGrTexture2dData*>& next) {
    // Only the front edit is examined; when it cannot run, those behind it wait too. The budget is
    // checked again before each edit, so a long queue may be spread over several frames.
    if (d->queue.empty() || !ReadyFor(d, d->queue.front())) return;
    if (!force && !BudgetLeft()) return;
    // FreeOp releases an edit's source, which may be this object, and the loop still reads the
    // queue afterwards.
    d->AddRef();
    while (!d->queue.empty()) {
        if (!force && !BudgetLeft()) break;
        CIGrTextureOp* op = d->queue.front();
        CIGrTexture2dData* other = op->dest == d ? op->source : op->dest;
        if (other && !ReadyFor(other, op)) {
            // A forced run loads the other texture and then looks at the same edit again, instead
            // of leaving it for a later frame.
            if (force && GrTextureLoadNow(other)) continue;
            break;
        }
        // Taken before FreeOp can drop the edit's own reference. GrTextureRunQueue gives it back
        // after giving the other texture its turn.
        if (other) other->AddRef();
        Execute(*op);
        FreeOp(op);
        if (other) next.push_back(other);
    }
    if (d->queue.empty()) LeavePending(d);
    d->Release();
}

CIGrTexture2dData* EditTarget(HGrTexture handle) {
    CIGrTexture* texture = GrTextureFromHandle(handle);
    ASSERT(texture->data->GetShape() == GR_TEX_SHAPE_2D);
    GrTextureMakePrivate(texture, 0);
    // Read only after GrTextureMakePrivate, which can give the texture different data.
    auto* data = static_cast<CIGrTexture2dData*>(texture->data);
    ASSERT(data->flags & GR_TEX_EDITABLE);
    return data;
}

}  // namespace

// Chains of textures waiting for one another can be long: the queues run from a list, not by
// recursion.
void GrTextureRunQueue(CIGrTexture2dData* data, bool force) {
    std::vector<CIGrTexture2dData*> work;
    RunOne(data, force, work);
    // RunOne appends to `work` during the loop, so it is walked by index: growth may move the
    // elements and would invalidate an iterator.
    for (size_t i = 0; i < work.size(); ++i) {
        RunOne(work[i], force, work);
        work[i]->Release();
    }
}

// Works from the back, since an edit may go only if nothing later depends on it. An edit that
// writes this data is dropped, as is one that reads it for a destination with no texture attached,
// provided it is that destination's last. The first edit somebody still needs stops the loop,
// because the earlier ones must run before it. The caller must keep the data alive, as dropping an
// edit can release it.
void GrTextureDropEdits(CIGrTexture2dData* data) {
    while (!data->queue.empty()) {
        CIGrTextureOp* tail = data->queue.back();
        const bool dropped = tail->dest == data ||
                             (tail->dest->attached == 0 && !tail->dest->queue.empty() && tail->dest->queue.back() == tail);
        if (!dropped) break;
        FreeOp(tail);
    }
}

// Gives the destination the source's size and format but its own level count: one with
// GR_TEX_ONE_LEVEL, otherwise the count computed from the size. Levels the source lacks are
// generated from the copied ones. A source without pixels yields a destination that is loaded but
// blank.
void GrTextureProcessCopyFrom(CIGrTexture2dData* dest, CIGrTexture2dData* src) {
    if (dest->pixels) GrImageFree(dest->pixels);
    dest->pixels = nullptr;
    dest->width = src->width;
    dest->height = src->height;
    dest->format = src->format;
    const ImgSize size{src->width, src->height};
    dest->levelCount = (dest->flags & GR_TEX_ONE_LEVEL) ? 1 : ImgCalcLevelCount(size);
    dest->alive = src->alive;
    src->ReloadIfDropped();
    if (src->pixels) {
        dest->pixels = ImgMemAlloc(dest->format, size, dest->levelCount);
        const u32 n = std::min(dest->levelCount, src->levelCount);
        ImgBltChain(ImgLevels(dest->pixels), nullptr, dest->format, ImgLevels(src->pixels), nullptr, src->format, size,
                    n, 0, nullptr);
        if (n < dest->levelCount)
            ImgGenerateMips(ImgLevels(dest->pixels), dest->format, size, nullptr, n, dest->levelCount);
    }
    dest->loaded = 1;
    dest->MarkChanged();
}

void GrTextureQueueCopy(CIGrTexture2dData* dest, CIGrTexture2dData* src) {
    Queue(GR_TEX_OP_COPY_FROM, dest, src);
}

// ---- Entry points -----------------------------------------------------------------------------------

void GrTextureAdjustColor(HGrTexture texture, float brightness, float contrast, float hue, float saturation,
                          float value) {
    CIGrTexture2dData* d = EditTarget(texture);
    CIGrTextureOp op{};
    op.adjust = {brightness, contrast, hue, saturation, value};
    // The parameters are the only part of `op` used here, so the local one needs neither kind nor
    // destination. With the budget spent, the same values go into a queued edit.
    if (d->IsReady() && BudgetLeft()) {
        ProcessAdjustColor(d, op);
        return;
    }
    Queue(GR_TEX_OP_ADJUST_COLOR, d, nullptr)->adjust = op.adjust;
}

void GrTextureBltRect(HGrTexture dest, const u32* destPoint, HGrTexture src, const u32* srcRect, u32 srcLevel,
                      u32 flags) {
    CIGrTexture* source = GrTextureFromHandle(src);
    ASSERT(GrTextureFromHandle(dest)->data->GetShape() == GR_TEX_SHAPE_2D);
    ASSERT(source->data->GetShape() == GR_TEX_SHAPE_2D);
    CIGrTexture2dData* d = EditTarget(dest);
    // Read after EditTarget, which may replace the data of the destination texture.
    auto* s = static_cast<CIGrTexture2dData*>(source->data);
    CIGrTextureOp op{};
    op.dest = d;
    op.source = s;
    op.kind = GR_TEX_OP_BLT;
    op.blt.x = destPoint ? destPoint[0] : 0;
    op.blt.y = destPoint ? destPoint[1] : 0;
    std::memcpy(op.blt.rect, srcRect, sizeof(op.blt.rect));
    op.blt.level = srcLevel;
    op.blt.flags = flags;
    if (d->IsReady() && s->IsReady() && BudgetLeft()) {
        ProcessBlt(op);
        return;
    }
    CIGrTextureOp* queued = Queue(GR_TEX_OP_BLT, d, s);
    queued->blt = op.blt;
}

void GrTextureBlt(HGrTexture dest, const u32* destPoint, HGrTexture src, u32 flags) {
    // The oversized right and bottom edges stand for the full source; ProcessBlt cuts them to its
    // real width and height.
    static constexpr u32 WHOLE[4] = {0, 0, 0xFFFFFFFF, 0xFFFFFFFF};
    GrTextureBltRect(dest, destPoint, src, WHOLE, 0, flags);
}

void GrTextureRemoveLevel(HGrTexture texture, u32 notify) {
    CIGrTexture2dData* d = EditTarget(texture);
    // No budget test, unlike the other edits, because removing a level spends no units.
    if (d->IsReady()) {
        ProcessRemoveLevel(d, notify);
        return;
    }
    Queue(GR_TEX_OP_REMOVE_LEVEL, d, nullptr)->notify = notify;
}

void GrTextureUnpack(HGrTexture texture, u32 key) {
    CIGrTexture2dData* d = EditTarget(texture);
    if (d->IsReady() && BudgetLeft()) {
        // Any nonzero key counts as 1, both here and in the queued edit.
        ProcessUnpack(d, key != 0);
        return;
    }
    Queue(GR_TEX_OP_UNPACK, d, nullptr)->key = key != 0;
}

// Turning the budget off raises the limit and leaves the units already spent; turning it on again
// applies them to the limit of 60 at once.
void GrTextureSetEditBudget(bool on) {
    s_limit = on ? BUDGET : BUDGET_OFF;
}

u32 GrTextureGetUnitsSpentForTest() {
    return s_spent;
}

void GrTextureBeginFrame() {
    GrLeastTrace("GrTextureBeginFrame", 0);
    s_spent = 0;
}

void GrTextureFrameUpdate() {
    GrLeastTrace("GrTextureFrameUpdate", 0);
    // Loads are advanced first, so that textures whose pixels arrive now can have their edits run
    // in the same frame.
    GrTextureLoadPump();
    auto& pending = Pending();
    std::vector<CIGrTexture2dData*> side;
    while (!pending.empty()) {
        CIGrTexture2dData* first = pending.front();
        GrTextureRunQueue(first, false);
        if (!BudgetLeft()) break;
        // The run may have destroyed `first`, so its address is compared before anything is read
        // through it. A destroyed object has already left the list.
        if (!pending.empty() && pending.front() == first) {
            // Its queue could not advance: passed over for the rest of the frame.
            pending.erase(pending.begin());
            first->inPendingEdits = false;
            side.push_back(first);
        }
    }
    // Textures that could not advance return at the back, so next frame they do not stand ahead of
    // those the budget left unserved.
    for (CIGrTexture2dData* data : side) {
        pending.push_back(data);
        data->inPendingEdits = true;
    }
}
