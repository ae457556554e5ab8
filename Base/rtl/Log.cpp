// The log: formatting, listeners, the message queue and the repeat filter.
#include "Base/rtl/Log.h"
#include "Base/rtl/DebugTrace.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Os/OsLock.h"

// Queue node: a message (kind = its level, 0..3) or a reader (kind LOG_LEVEL_NONE). A message's
// text follows the node; a reader's flag is set while the message right after it is the one it
// handed out last.
struct LogReader {
    LogReader* prev;
    LogReader* next;
    int kind;
    u32 flag;
};

namespace {

using LogNode = LogReader;

// The entry records when its text was let through, and the text itself follows it in the same
// allocation. A dropped repeat does not refresh the time, so a message repeated without pause
// still appears about once every REPEAT_MS.
struct FilterEntry {
    FilterEntry* prev;
    FilterEntry* next;
    const void* key1;
    u32 key2;
    u32 time;
};

constexpr u32 REPEAT_MS = 10000;
constexpr u32 LISTENER_SLOTS = 4;

// The lock guards both rings, the reader count and writes to the listener slots.
struct LogState {
    OsCritSect lock;
    LogNode queue;  // ring sentinel, oldest first
    FilterEntry filter;
    // Going from 0 to 1 installs QueueListener, and going back to 0 removes it.
    u32 readers;
};

// Slots are read without the lock, so they are atomic; constant-initialised.
std::atomic<LogListener> s_listeners[LISTENER_SLOTS];
std::atomic<LogClockFn> s_clock{nullptr};

// node + 1 is the first byte past the header, so one MemFree releases a message together with its
// text.
char16_t* NodeText(LogNode* node) {
    return reinterpret_cast<char16_t*>(node + 1);
}
char16_t* EntryText(FilterEntry* entry) {
    return reinterpret_cast<char16_t*>(entry + 1);
}

template <class N>
void RingInit(N* sentinel) {
    // An empty ring points to itself, so inserting and unlinking need no null checks.
    sentinel->prev = sentinel;
    sentinel->next = sentinel;
}
template <class N>
void RingUnlink(N* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    // Linking the node to itself makes a second unlink harmless.
    node->prev = node;
    node->next = node;
}
template <class N>
void RingInsertBefore(N* node, N* at) {
    // at->prev must be read before the last line overwrites it. Inserting before the sentinel
    // appends at the newest end.
    node->prev = at->prev;
    node->next = at;
    at->prev->next = node;
    at->prev = node;
}

void LogAtExit();

// Built on first use and never destroyed: any thread may log at any time, even during exit.
LogState& State() {
    // The language runs this initialiser once even when threads race to it. Building the state in
    // raw static storage keeps its destructor from being run at exit.
    static LogState* s_state = [] {
        alignas(LogState) static unsigned char storage[sizeof(LogState)];
        LogState* st = new (storage) LogState;
        OsCritSectInit(&st->lock);
        RingInit(&st->queue);
        st->queue.kind = LOG_LEVEL_NONE;
        RingInit(&st->filter);
        st->readers = 0;
        std::atexit(LogAtExit);
        return st;
    }();
    return *s_state;
}

// The filter's entries belong to the log alone; queued messages stay with their readers.
void LogAtExit() {
    LogState& st = State();
    OsCritSectHold hold(&st.lock);
    // The ring is left empty but valid, so a print-once call made later during exit still works.
    while (st.filter.next != &st.filter) {
        FilterEntry* e = st.filter.next;
        RingUnlink(e);
        MemFree(e);
    }
}

u32 Now() {
    LogClockFn clock = s_clock.load(std::memory_order_acquire);
    return clock ? clock() : TimeGetMs();
}

void CheckLevel(int level) {
    ASSERT(level >= 0 && level <= 3);
}

// Frees the messages in front of every reader. Log lock held.
void Purge(LogState& st) {
    // The first reader from the front ends the loop, because everything behind it is still unread
    // or in use by that reader. With M1 R1 M2 R2 only M1 is freed; with no readers the whole queue
    // goes.
    while (st.queue.next != &st.queue && st.queue.next->kind != LOG_LEVEL_NONE) {
        LogNode* n = st.queue.next;
        RingUnlink(n);
        MemFree(n);
    }
}

void QueueListener(int level, const char16_t* text) {
    u32 bytes = StrBytes(text);
    // The text is copied because the caller's buffer lives only for the call. Allocating and
    // copying before taking the lock keeps the locked part short.
    LogNode* node = static_cast<LogNode*>(MEM_ALLOC(static_cast<u32>(sizeof(LogNode)) + bytes, 0));
    node->kind = level;
    node->flag = 0;
    std::memcpy(NodeText(node), text, bytes);
    LogState& st = State();
    {
        OsCritSectHold hold(&st.lock);
        // The last reader may have gone since the slots were read.
        if (st.readers) {
            RingInsertBefore(node, &st.queue);
            return;
        }
    }
    MemFree(node);
}

// Returns true to drop the text. Log lock held, so that entries stay in time order.
bool RepeatFilter(LogState& st, const void* key1, u32 key2, const char16_t* text) {
    u32 now = Now();
    // Entries are in time order, so the first one still young ends the purge. An entry stored at 0
    // still blocks at 9,999 and is freed at 10,000. The subtraction also survives clock wrap:
    // stored at 0xFFFFFF00 and read at 0x100, the age is 512.
    while (st.filter.next != &st.filter) {
        FilterEntry* oldest = st.filter.next;
        // The age is taken unsigned: an entry left unpurged for over 2^31 ms would otherwise look
        // young forever and stop every purge behind it.
        if (now - oldest->time < REPEAT_MS) break;
        RingUnlink(oldest);
        MemFree(oldest);
    }
    // key1 is compared as a pointer, not as a string, so equal file names at different addresses
    // count as different keys.
    for (FilterEntry* e = st.filter.next; e != &st.filter; e = e->next)
        if (e->key1 == key1 && e->key2 == key2 && StrCmp(EntryText(e), text) == 0) return true;
    u32 bytes = StrBytes(text);
    FilterEntry* e = static_cast<FilterEntry*>(MEM_ALLOC(static_cast<u32>(sizeof(FilterEntry)) + bytes, 0));
    e->key1 = key1;
    e->key2 = key2;
    e->time = now;
    std::memcpy(EntryText(e), text, bytes);
    RingInsertBefore(e, &st.filter);
    return false;
}

// 8-bit text is UTF-8: the formatter decodes it.
void Widen(char16_t* out, const char* text) {
    // The text is passed as an argument, so a percent sign in it is not interpreted again.
    StrPrintf(out, LOG_TEXT_CHARS, u"%S", text);
}

void PrintOnce(int level, const void* key1, u32 key2, const char16_t* text) {
    LogState& st = State();
    bool drop;
    {
        // The lock covers only the filter decision; dispatching under it would run listeners with
        // the log lock held.
        OsCritSectHold hold(&st.lock);
        drop = RepeatFilter(st, key1, key2, text);
    }
    if (!drop) LogDispatch(level, text);
}

}  // namespace

void LogVPrintA(int level, const char* format, va_list args) {
    ASSERT(format);
    CheckLevel(level);
    char narrow[LOG_TEXT_CHARS];
    StrVPrintfA(narrow, LOG_TEXT_CHARS, format, args);
    char16_t text[LOG_TEXT_CHARS];
    Widen(text, narrow);
    LogDispatch(level, text);
}

void LogPrintA(int level, const char* format, ...) {
    va_list a;
    va_start(a, format);
    LogVPrintA(level, format, a);
    va_end(a);
}

void LogVPrint(int level, const char16_t* format, va_list args) {
    ASSERT(format);
    CheckLevel(level);
    char16_t text[LOG_TEXT_CHARS];
    StrVPrintf(text, LOG_TEXT_CHARS, format, args);
    LogDispatch(level, text);
}

void LogPrint(int level, const char16_t* format, ...) {
    va_list a;
    va_start(a, format);
    LogVPrint(level, format, a);
    va_end(a);
}

namespace {

// Traces go to this one sink only and bypass the listeners, the queue and the repeat filter.
std::atomic<DebugTraceSink> s_traceSink{nullptr};

}  // namespace

void DebugTraceSetSink(DebugTraceSink sink) {
    s_traceSink.store(sink);
}

void DebugTrace(const char*, u32, const char* format, ...) {
    // One load serves both the test and the call, so a concurrent change to null cannot slip in
    // between. Without a sink nothing is formatted.
    const DebugTraceSink sink = s_traceSink.load();
    if (!sink) return;
    char text[LOG_TEXT_CHARS];
    va_list a;
    va_start(a, format);
    StrVPrintfA(text, LOG_TEXT_CHARS, format, a);
    va_end(a);
    sink(text);
}

// The filter compares the finished text, so one call site with different arguments produces
// separate entries. The formatting cost is paid even when the message is dropped.
void LogPrintOnceA(int level, const void* key1, u32 key2, const char* format, ...) {
    ASSERT(format);
    CheckLevel(level);
    char narrow[LOG_TEXT_CHARS];
    va_list a;
    va_start(a, format);
    StrVPrintfA(narrow, LOG_TEXT_CHARS, format, a);
    va_end(a);
    char16_t text[LOG_TEXT_CHARS];
    Widen(text, narrow);
    PrintOnce(level, key1, key2, text);
}

void LogPrintOnce(int level, const void* key1, u32 key2, const char16_t* format, ...) {
    ASSERT(format);
    CheckLevel(level);
    char16_t text[LOG_TEXT_CHARS];
    va_list a;
    va_start(a, format);
    StrVPrintf(text, LOG_TEXT_CHARS, format, a);
    va_end(a);
    PrintOnce(level, key1, key2, text);
}

void LogSetClock(LogClockFn clock) {
    s_clock.store(clock, std::memory_order_release);
}

void LogAddListener(LogListener listener) {
    ASSERT(listener);
    LogState& st = State();
    OsCritSectHold hold(&st.lock);
    // Holding the lock keeps two callers from claiming the same free slot. Duplicates are not
    // detected: a listener added twice is called twice and needs two removals.
    for (auto& slot : s_listeners) {
        if (!slot.load(std::memory_order_relaxed)) {
            slot.store(listener, std::memory_order_release);
            return;
        }
    }
}

void LogRemoveListener(LogListener listener) {
    ASSERT(listener);
    LogState& st = State();
    OsCritSectHold hold(&st.lock);
    // A dispatch on another thread that has already loaded the pointer may still call the listener
    // after this returns, so the function must stay callable.
    for (auto& slot : s_listeners) {
        if (slot.load(std::memory_order_relaxed) == listener) {
            slot.store(nullptr, std::memory_order_release);
            return;
        }
    }
}

void LogDispatch(int level, const char16_t* text) {
    // Level 4 marks readers in the queue: such a message would pass for one and never be freed.
    CheckLevel(level);
    ASSERT(text);
    for (auto& slot : s_listeners) {
        LogListener fn = slot.load(std::memory_order_acquire);
        if (fn) fn(level, text);
    }
}

LogReader* LogQueueCreate(bool fromStart) {
    LogReader* reader = static_cast<LogReader*>(MEM_ALLOC(sizeof(LogReader), 0));
    reader->kind = LOG_LEVEL_NONE;
    reader->flag = 0;
    LogState& st = State();
    OsCritSectHold hold(&st.lock);
    // From the start means in front of the oldest node; otherwise the reader goes to the back,
    // behind every message queued so far.
    RingInsertBefore(reader, fromStart ? st.queue.next : &st.queue);
    // LogAddListener takes the log lock again on this thread, so the lock must be re-entrant.
    if (++st.readers == 1) LogAddListener(QueueListener);
    return reader;
}

// The reader stays in front of the message it hands out, which keeps Purge away from that text.
// With R M1 M2, the first read returns M1 and moves nothing; the second skips M1, gives M1 R M2,
// frees M1 and returns M2; the third moves R to the back and frees M2.
const char16_t* LogQueueRead(LogReader* reader, int* level) {
    ASSERT(reader);
    LogState& st = State();
    OsCritSectHold hold(&st.lock);
    bool skip = reader->flag != 0;
    LogNode* found = nullptr;
    for (LogNode* n = reader->next; n != &st.queue; n = n->next) {
        if (n->kind == LOG_LEVEL_NONE) continue;
        if (skip) {
            skip = false;
            continue;
        }
        found = n;
        break;
    }
    RingUnlink(reader);
    RingInsertBefore(reader, found ? found : &st.queue);
    // Purging has to follow the move, since until then the reader still shields the messages it
    // has passed.
    Purge(st);
    // With nothing found the flag must be cleared, or the next message to arrive would be skipped
    // as already read.
    reader->flag = found ? 1 : 0;
    if (level) *level = found ? found->kind : LOG_LEVEL_NONE;
    return found ? NodeText(found) : nullptr;
}

void LogQueueDestroy(LogReader* reader) {
    ASSERT(reader);
    LogState& st = State();
    {
        OsCritSectHold hold(&st.lock);
        RingUnlink(reader);
        // This frees what only this reader was holding back, including the text it returned last.
        Purge(st);
        ASSERT(st.readers);
        if (--st.readers == 0) LogRemoveListener(QueueListener);
    }
    MemFree(reader);
}

u32 LogQueueWalkNewest(LogQueueVisitor visit, void* context) {
    ASSERT(visit);
    LogState& st = State();
    OsCritSectHold hold(&st.lock);
    u32 visited = 0;
    for (LogNode* n = st.queue.prev; n != &st.queue; n = n->prev) {
        if (n->kind == LOG_LEVEL_NONE) continue;
        // The message on which the visitor stops is counted too.
        ++visited;
        if (!visit(context, n->kind, NodeText(n))) break;
    }
    return visited;
}

u32 LogQueueWalkTail(u32 count, LogQueueVisitor visit, void* context) {
    ASSERT(visit);
    LogState& st = State();
    OsCritSectHold hold(&st.lock);
    // The first pass walks back to the oldest message wanted, the second prints forward from it. A
    // count above the queue's size visits everything; a count of 0 leaves this at the sentinel and
    // visits nothing.
    LogNode* first = &st.queue;
    u32 found = 0;
    for (LogNode* n = st.queue.prev; n != &st.queue && found < count; n = n->prev) {
        if (n->kind == LOG_LEVEL_NONE) continue;
        first = n;
        ++found;
    }
    u32 visited = 0;
    for (LogNode* n = first; n != &st.queue && visited < found; n = n->next) {
        if (n->kind == LOG_LEVEL_NONE) continue;
        ++visited;
        if (!visit(context, n->kind, NodeText(n))) break;
    }
    return visited;
}
