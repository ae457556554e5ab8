// One-shot frame timers. Walks over the timers and over the frames that have them put a cursor
// record into the list, so that a handler may set, kill or tear down timers while it is told.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Frame/FrInternal.h"

struct FrTimer {
    FrTimer* prev;
    FrTimer* next;
    i32 id;
    float delay;
    float elapsed;
    bool cursor;
};

namespace {

BlockPool s_pool;
FrTimerList* s_first;  // frames in the order of their latest timer, the most recent last
FrTimerList* s_last;

void Unlink(FrTimerList* list, FrTimer* t) {
    (t->prev ? t->prev->next : list->first) = t->next;
    (t->next ? t->next->prev : list->last) = t->prev;
    t->prev = t->next = nullptr;
}

void Append(FrTimerList* list, FrTimer* t) {
    t->prev = list->last;
    t->next = nullptr;
    (list->last ? list->last->next : list->first) = t;
    list->last = t;
}

void InsertBefore(FrTimerList* list, FrTimer* t, FrTimer* before) {
    t->next = before;
    t->prev = before->prev;
    (before->prev ? before->prev->next : list->first) = t;
    before->prev = t;
}

void Release(FrTimerList* list, FrTimer* t) {
    Unlink(list, t);
    if (t->cursor) t->cursor = false;  // the walk sees it taken out
    else PoolFree(&s_pool, t);
}

void GlobalUnlink(FrTimerList* l) {
    if (!l->linked) return;
    (l->prev ? l->prev->next : s_first) = l->next;
    (l->next ? l->next->prev : s_last) = l->prev;
    l->prev = l->next = nullptr;
    l->linked = false;
}

void GlobalAppend(FrTimerList* l) {
    GlobalUnlink(l);
    l->prev = s_last;
    l->next = nullptr;
    (s_last ? s_last->next : s_first) = l;
    s_last = l;
    l->linked = true;
}

void GlobalInsertBefore(FrTimerList* l, FrTimerList* before) {
    GlobalUnlink(l);
    l->next = before;
    l->prev = before->prev;
    (before->prev ? before->prev->next : s_first) = l;
    before->prev = l;
    l->linked = true;
}

bool HasTimers(const FrTimerList* list) {
    for (const FrTimer* t = list->first; t; t = t->next)
        if (!t->cursor) return true;
    return false;
}

void AdvanceFrame(CFrame* frame, float seconds) {
    FrTimerList* list = &frame->timers;
    if (!list->last) return;
    // The cursor's own flag marks it as linked; a teardown clears it.
    FrTimer cursor{nullptr, nullptr, 0, 0, 0, true};
    Append(list, &cursor);
    while (cursor.prev) {
        FrTimer* t = cursor.prev;
        Unlink(list, &cursor);
        InsertBefore(list, &cursor, t);
        if (t->cursor) continue;
        t->elapsed += seconds;
        if (t->elapsed < t->delay) continue;
        const FrameTimerMsg msg{t->id, t->elapsed};
        Release(list, t);
        FrameDeliver(&frame->msg, FRAME_MSG_TIMER, reinterpret_cast<uptr>(&msg), 0);
        if (!cursor.cursor) return;  // the frame's timers were torn down
    }
    Unlink(list, &cursor);
}

}  // namespace

void FrTimersInit(CFrame* frame) {
    frame->timers.frame = frame;
}

void FrTimersDestroy(CFrame* frame) {
    FrTimerList* list = &frame->timers;
    while (list->first) Release(list, list->first);
    GlobalUnlink(list);
}

void FrTimersAdvance(float seconds) {
    // Only the render step advances timers, so one cursor serves every walk.
    static FrTimerList cursor;
    ASSERT_MSG(!cursor.linked, "Frame: timers advanced from a timer message");
    GlobalAppend(&cursor);
    while (cursor.prev) {
        FrTimerList* l = cursor.prev;
        GlobalInsertBefore(&cursor, l);
        if (l->frame) AdvanceFrame(l->frame, seconds);
    }
    GlobalUnlink(&cursor);
}

void FrameSetTimer(u32 frame, i32 id, float seconds) {
    FrCheckThread();
    ASSERT_MSG(seconds >= 0 && seconds < INFINITY, "Frame: a negative, infinite or undefined timer time");
    CFrame* f = FrameFromId(frame);
    auto* t = static_cast<FrTimer*>(PoolAlloc(&s_pool, sizeof(FrTimer), __FILE_NAME__));
    *t = {nullptr, nullptr, id, seconds, 0, false};
    Append(&f->timers, t);
    GlobalAppend(&f->timers);
}

void FrameKillTimer(u32 frame, i32 id) {
    FrCheckThread();
    CFrame* f = FrameFromId(frame);
    FrTimerList* list = &f->timers;
    for (FrTimer* t = list->first; t;) {
        FrTimer* next = t->next;
        if (!t->cursor && t->id == id) Release(list, t);
        t = next;
    }
    if (!HasTimers(list)) GlobalUnlink(list);
}
