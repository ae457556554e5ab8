// The mission clock and the progress entries of a map instance: messages 385-389 and 414-417, the
// windows' queries and the per-frame advance of the progress fractions.
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/Mission/MsCliInstance.h"

namespace mscli {
namespace {

// Keeps the mission clock and the indexed progress entries in the mission context and tells the
// windows about them by broadcasts. ClockHandler maps a message code to the handler that creates,
// changes or removes a record, while the public functions at the end answer queries and move the
// fractions each frame. The clock's time field has two meanings: a start tick while
// MS_CLOCK_RUNNING is set, and elapsed milliseconds once it is clear. A progress entry sits both
// in a slot and in a linked list, so adding or removing one must update both.
MsCliClock& Clock() {
    return MsCliGetContext()->clock;
}
MsCliProgress& Progress() {
    return MsCliGetContext()->progress;
}

void FreeClock(MsCliClockRecord* r) {
    MemFree(r->caption);
    MemFree(r);
}

void BroadcastShown(const MsCliClockRecord* r) {
    // The shift moves the second flag down one bit for the payload. The caption is the record's
    // own pointer, and 389 or a removal frees it, so a receiver must not keep it.
    CliBroadcast(MS_UI_CLOCK_SHOWN, MsCliClockShown{r->flags & MS_CLOCK_SHOW_0, (r->flags & MS_CLOCK_SHOW_1) >> 1,
                                                    r->caption});
}

i32 On387(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    MsCliClock& clock = Clock();
    if (clock.record) {
        // A new clock replaces the old one, and windows hear the removal before the new clock is
        // shown. The old record is still in place during this broadcast, unlike in On385, which
        // clears it first.
        CliBroadcast(MS_UI_CLOCK_REMOVED);
        FreeClock(clock.record);
        clock.record = nullptr;
    }
    auto* r = static_cast<MsCliClockRecord*>(MemAlloc(sizeof(MsCliClockRecord), MEM_FLAG_ZERO, "MsCliApi", __LINE__));
    r->limit = f.Word(64);
    r->flags = f.Word(62) | MS_CLOCK_RUNNING;
    // Backdates the start by the time already elapsed: at tick 100000 with 30000 elapsed it stores
    // 70000, and a query at once gives 30000 again. The unsigned subtraction also holds when the
    // tick counter wraps.
    r->time = TimeGetMs() - f.Word(63);
    r->caption = CaptionCopy(f.Text(1), 387);
    clock.record = r;
    BroadcastShown(r);
    return 1;
}

i32 On386(const MsgRecvEntry*, void*, const void* m) {
    MsCliClockRecord* r = Clock().record;
    if (!r) return 1;
    const u32 elapsed = MsgFields(m).Word(1);
    if (r->flags & MS_CLOCK_RUNNING) {
        // The shown time may only be pulled back: a later zero tick.
        const u32 zero = TimeGetMs() - elapsed;
        // With a start of 70000 at tick 105000 the clock shows 35000. An elapsed value of 34000
        // gives zero tick 71000 and is taken; 36000 gives 69000 and is ignored. The signed
        // difference keeps the comparison right across a wrap of the tick counter.
        if (i32(zero - r->time) <= 0) return 1;
        r->time = zero;
    } else {
        // A stopped clock holds the elapsed time itself, so it may move either way; an equal value
        // causes no broadcast.
        if (r->time == elapsed) return 1;
        r->time = elapsed;
    }
    BroadcastShown(r);
    return 1;
}

i32 On388(const MsgRecvEntry*, void*, const void* m) {
    if (MsCliClockRecord* r = Clock().record) {
        // The value and the flag must change together, since clearing MS_CLOCK_RUNNING turns time
        // from a start tick into elapsed milliseconds. No broadcast goes out here.
        r->time = MsgFields(m).Word(1);
        r->flags &= ~MS_CLOCK_RUNNING;
    }
    return 1;
}

i32 On389(const MsgRecvEntry*, void*, const void* m) {
    MsCliClockRecord* r = Clock().record;
    if (!r) return 1;
    const MsgFields f(m);
    // Only MS_CLOCK_SHOW_0 changes; the other flags stay as 387 set them.
    if (f.Word(62))
        r->flags |= MS_CLOCK_SHOW_0;
    else
        r->flags &= ~MS_CLOCK_SHOW_0;
    MemFree(r->caption);
    r->caption = CaptionCopy(f.Text(1), 389);
    BroadcastShown(r);
    return 1;
}

i32 On385(const MsgRecvEntry*, void*, const void*) {
    MsCliClock& clock = Clock();
    if (!clock.record) return 1;
    FreeClock(clock.record);
    clock.record = nullptr;
    CliBroadcast(MS_UI_CLOCK_REMOVED);
    return 1;
}

// ---- Progress ----
MsCliProgressEntry* EntryAt(u32 index) {
    const MsCliProgress& p = Progress();
    // The slot array grows only as far as the highest index used, so an index past its end simply
    // means no entry.
    return index < p.slots.Count() ? p.slots[index] : nullptr;
}

void FreeEntry(MsCliProgressEntry* e) {
    MemFree(e->caption1);
    MemFree(e->caption2);
    MemFree(e);
}

void SetNumbers(MsCliProgressEntry* e, const MsgFields& f, u32 first) {
    // Only the low byte counts, and it is signed: 0xFF becomes -1 and 0x7F stays 127.
    e->kind = i32(i8(u8(f.Word(first))));
    e->rate = f.Float(first + 1);
    e->fraction = f.Float(first + 2);
    e->values[0] = f.Word(first + 3);
    e->values[1] = f.Word(first + 4);
}

// A caption whose first two characters are both 0 is absent.
TextWord* ProgressCaption(const char16_t* field, u32 code) {
    if (!field[0] && !field[1]) return nullptr;
    return CaptionCopy(field, code);
}

// The two captions start 61 fields apart. In a 414 they are at 2 and 63, and the numbers follow at
// 124. On a new entry both old captions are still null, so MemFree must accept null.
void SetCaptions(MsCliProgressEntry* e, const MsgFields& f, u32 first, u32 code) {
    MemFree(e->caption1);
    MemFree(e->caption2);
    e->caption1 = ProgressCaption(f.Text(first), code);
    e->caption2 = ProgressCaption(f.Text(first + 61), code);
}

i32 On414(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    const u32 index = f.Word(1);
    if (index >= MS_PROGRESS_COUNT) return CliRefuse(414, "progress index above 31");
    // An occupied index is refused rather than overwritten, which would leave the old entry in the
    // list with no slot pointing to it.
    if (EntryAt(index)) return CliRefuse(414, "progress index already holds an entry");
    auto* e = static_cast<MsCliProgressEntry*>(
        MemAlloc(sizeof(MsCliProgressEntry), MEM_FLAG_ZERO, "MsCliApi", __LINE__));
    e->index = index;
    SetCaptions(e, f, 2, 414);
    SetNumbers(e, f, 124);
    MsCliProgress& p = Progress();
    // Slots skipped by the growth must read as null, because EntryAt and ResetClock take any other
    // value for a live entry.
    if (p.slots.Count() <= index) p.slots.SetCount(index + 1, true);
    p.slots[index] = e;
    ListInit(&e->link);
    ListNodeLink(&p.list, e, LIST_LINK_BEFORE, nullptr);
    CliBroadcast(MS_UI_PROGRESS_ADDED, MsCliValues{{index, 0, 0}});
    return 1;
}

i32 On415(const MsgRecvEntry*, void*, const void* m) {
    const u32 index = MsgFields(m).Word(1);
    MsCliProgressEntry* e = EntryAt(index);
    if (!e) return CliRefuse(415, "progress index holds no entry");
    // Windows still read the entry while they hear of its removal.
    CliBroadcast(MS_UI_PROGRESS_REMOVED, MsCliValues{{index, 0, 0}});
    // Slot and list link both go before the memory does; otherwise EntryAt or the walk in
    // MsCliProgressAdvance would reach a freed entry.
    Progress().slots[index] = nullptr;
    ListNodeUnlink(&e->link);
    FreeEntry(e);
    return 1;
}

i32 On416(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    const u32 index = f.Word(1);
    MsCliProgressEntry* e = EntryAt(index);
    if (!e) return CliRefuse(416, "progress index holds no entry");
    // Replaces the kind, rate, fraction and values but leaves the captions, which 417 changes on
    // its own.
    SetNumbers(e, f, 2);
    CliBroadcast(MS_UI_PROGRESS_CHANGED, MsCliValues{{index, 0, 0}});
    return 1;
}

i32 On417(const MsgRecvEntry*, void*, const void* m) {
    const MsgFields f(m);
    const u32 index = f.Word(1);
    MsCliProgressEntry* e = EntryAt(index);
    if (!e) return CliRefuse(417, "progress index holds no entry");
    SetCaptions(e, f, 2, 417);
    CliBroadcast(MS_UI_PROGRESS_CHANGED, MsCliValues{{index, 0, 0}});
    return 1;
}

}  // namespace

MsgRecvHandler ClockHandler(u32 code) {
    switch (code) {
        case 385: return On385;
        case 386: return On386;
        case 387: return On387;
        case 388: return On388;
        case 389: return On389;
        case 414: return On414;
        case 415: return On415;
        case 416: return On416;
        case 417: return On417;
        default: return nullptr;
    }
}

// Works on the context it is given instead of asking for the current one, and sends no broadcasts.
// Entries are unlinked one by one, so the list is consistent again before the slots are freed.
void ResetClock(MsCliContext* c) {
    if (c->clock.record) FreeClock(c->clock.record);
    c->clock.record = nullptr;
    for (MsCliProgressEntry* e : c->progress.slots)
        if (e) {
            ListNodeUnlink(&e->link);
            FreeEntry(e);
        }
    c->progress.slots.Free();
}

}  // namespace mscli

MsCliProgress::MsCliProgress() {
    // The list is told where the link lies inside an entry, so that walking it yields entries and
    // not links; MsCliProgressAdvance relies on this in its cast.
    ListConstruct(&list, LIST_OFFSET(MsCliProgressEntry, link));
}

bool MsCliGetClockRemaining(u32* out) {
    const MsCliClockRecord* r = MsCliGetContext()->clock.record;
    if (!r) {
        *out = 0;
        return false;
    }
    // With a limit of 60000 and 45000 elapsed the result is 15000. At 70000 elapsed it is 0, as
    // the plain unsigned difference would wrap to a huge number. A limit of 0 means counting up.
    // An expired clock still returns true, which sets it apart from no clock.
    const u32 t = (r->flags & MS_CLOCK_RUNNING) ? TimeGetMs() - r->time : r->time;
    *out = r->limit ? (t < r->limit ? r->limit - t : 0) : t;
    return true;
}

bool MsCliGetProgress(u32 index, MsCliProgressRecord* out) {
    const MsCliProgress& p = MsCliGetContext()->progress;
    const MsCliProgressEntry* e = index < p.slots.Count() ? p.slots[index] : nullptr;
    if (!e) {
        *out = MsCliProgressRecord{};
        return false;
    }
    *out = {e->index, e->caption1, e->caption2, e->kind, e->rate, e->fraction, {e->values[0], e->values[1]}};
    return true;
}

void MsCliProgressAdvance(float seconds) {
    MsCliProgress& p = MsCliGetContext()->progress;
    for (void* n = ListFirst(&p.list); n; n = ListNext(&p.list, n)) {
        MsCliProgressEntry* e = static_cast<MsCliProgressEntry*>(n);
        // A fraction of 0.9 with rate 0.25 reaches 1.025 after half a second and is cut to 1; a
        // negative rate runs down to 0. Windows get no message for this movement.
        float f = seconds * e->rate + e->fraction;
        // Also a result that is not a number becomes 0.
        if (!(f >= 0.0f))
            f = 0.0f;
        else if (f > 1.0f)
            f = 1.0f;
        e->fraction = f;
    }
}
