/*
 * Gives text services a locked view of the edit field's text and turns what they do with it into
 * messages for the window's queue. ImeTsStartStore creates the store; RequestLock then calls the
 * sink, which reads and edits while the lock lasts. OnUpdateComposition notes where the
 * composition lies, and OnEndEdit posts the text, selection and clauses as one block. Candidate
 * lists and reading strings bypass the store: the UI element functions build their blocks
 * directly. Both halves share the state in t, whose flags decide what is posted.
 */
#include "Os/ImeTextStore.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Os/OsInput.h"
#include "Os/Platform/Ime/ImePlat.h"

using namespace ImeTs;

namespace {

constexpr u32 UPDATED_STRINGS = 8;
constexpr u32 TS_LOCK_TYPE_MASK = TS_LOCK_READWRITE;
// Tells a read-write lock from a read-only one, which CanRead cannot do.
constexpr u32 LOCK_WRITE_BIT = 4;

struct TsState {
    ImeTextStore* store;
    PlatWindow* window;
    bool shuttingDown;
    bool enabled;
    bool systemUi;
    u32 specialLayout = 1;
    // The UI element sink's candidate-list state.
    u32 elementId;
    bool candidatesShown;
    u32 openCount;
    u32 languageFlag;
};
// The empty braces zero the fields that have no initializer of their own; specialLayout still
// starts at 1.
TsState t = {};

// Only the pointer to the block travels in the queued record, so the block must stay allocated
// after this returns; it belongs to the receiver from here on.
void Post(u32 message, void* block) {
    const OsInputMessage rec = {t.window, message, 0, 0, block};
    OsInputPushRecord(&rec, sizeof(rec));
}

// A ready input record for the queue to pass on as it is.
void PostRecord(u32 kind, i32 x, u32 value, u32 extra) {
    auto* r = static_cast<OsInputRecord*>(MEM_ALLOC(sizeof(OsInputRecord), 2));
    r->kind = kind;
    r->x = x;
    r->value = value;
    r->extra = extra;
    Post(OS_INPUT_MSG_TS_RECORD, r);
}

// Gates the selection and state records only. Composition blocks and the UI element functions test
// shuttingDown themselves and do not look at enabled.
bool Reporting() {
    return t.enabled && !t.shuttingDown;
}

i32 Clamp(i32 v, i32 lo, i32 hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

// ---- The store ------------------------------------------------------------------------------------
ImeTextStore::ImeTextStore(PlatWindow* window) : m_window(window), m_text(64) {
    m_text.Push(0);
}

ImeTextStore::~ImeTextStore() = default;

bool ImeTextStore::CanRead() const {
    return (m_lock & TS_LOCK_READ) != 0;
}

// Writing needs the read-write lock: a reader under a read-only lock must see the text stay put.
bool ImeTextStore::CanWrite() const {
    return (m_lock & LOCK_WRITE_BIT) != 0;
}

// There is room for one sink. Advising the same one again just replaces its mask, while a
// different one is refused until UnadviseSink. The pointer is kept, so the sink must outlive its
// registration.
i32 ImeTextStore::AdviseSink(const ImeTsSink* sink, u32 mask) {
    if (!sink) return E_INVALIDARG;
    if (m_sink && m_sink != sink) return CONNECT_E_ADVISELIMIT;
    m_sink = sink;
    m_sinkMask = mask;
    return S_OK;
}

i32 ImeTextStore::UnadviseSink(const ImeTsSink* sink) {
    if (!sink || sink != m_sink) return CONNECT_E_NOCONNECTION;
    m_sink = nullptr;
    m_sinkMask = 0;
    return S_OK;
}

// The lock lasts exactly as long as the onLockGranted call and is gone when this returns. The
// return value says whether the request was well formed; what became of the lock, or what the
// callback returned, is in *result.
i32 ImeTextStore::RequestLock(u32 flags, i32* result) {
    if (!m_sink) return E_UNEXPECTED;
    if (!result) return E_INVALIDARG;
    if (!m_lock) {
        m_lock = flags & TS_LOCK_TYPE_MASK;
        // A request without a lock type is treated as a read request, since a zero m_lock would
        // mean unlocked during the callback.
        if (!m_lock) m_lock = TS_LOCK_READ;
        *result = m_sink->onLockGranted ? m_sink->onLockGranted(m_sink->user, m_lock) : S_OK;
        Unlock();
        return S_OK;
    }
    // From here on a lock is already held, so this is a request from inside a callback. A
    // synchronous one cannot be met. An upgrade from reading to writing is remembered and granted
    // by Unlock; other requests fail.
    if (flags & TS_LOCK_SYNC)
        *result = TS_E_SYNCHRONOUS;
    else if ((flags & TS_LOCK_TYPE_MASK) == TS_LOCK_READWRITE && !CanWrite()) {
        m_pendingWrite = true;
        *result = TS_S_ASYNC;
    } else {
        *result = E_FAIL;
    }
    return S_OK;
}

void ImeTextStore::Unlock() {
    // The lock is cleared before the postponed request is made, otherwise RequestLock would take
    // its already-locked branch and postpone it again.
    m_lock = 0;
    if (m_pendingWrite && m_sink) {
        // Cleared first because RequestLock ends in a nested Unlock, which would otherwise grant
        // the same request over and over.
        m_pendingWrite = false;
        i32 ignored;
        RequestLock(TS_LOCK_READWRITE, &ignored);
    }
    // The nested Unlock of a postponed write gets here first and resets the flag, so edits made
    // under both locks lead to one layout notice, sent with no lock held.
    if (m_textChanged) {
        m_textChanged = false;
        if (m_sink && m_sink->onLayoutChange) m_sink->onLayoutChange(m_sink->user, 1, 0);
    }
}

i32 ImeTextStore::GetStatus(u32* dynamicFlags, u32* staticFlags) const {
    if (!dynamicFlags || !staticFlags) return E_INVALIDARG;
    *dynamicFlags = 0;
    *staticFlags = 2;
    return S_OK;
}

// Accepts a range as it is or refuses it, without adjusting it and without asking for a lock.
// Length() includes the terminator, so a text of 3 characters allows an end of up to 3.
i32 ImeTextStore::QueryInsert(i32 start, i32 end, u32, i32* outStart, i32* outEnd) const {
    if (!outStart || !outEnd) return E_INVALIDARG;
    if (start < 0 || start > end || end > static_cast<i32>(Length()) - 1) return E_INVALIDARG;
    *outStart = start;
    *outEnd = end;
    return S_OK;
}

i32 ImeTextStore::GetSelection(i32 index, u32 count, ImeTsSelection* out, u32* fetched) const {
    if (!CanRead()) return TS_E_NOLOCK;
    if (index > 1 && index != DEFAULT_SELECTION) return E_INVALIDARG;
    if (index < DEFAULT_SELECTION) return E_INVALIDARG;
    if (!fetched) return E_INVALIDARG;
    *fetched = 0;
    if (count == 0) return S_OK;
    if (!out) return E_INVALIDARG;
    out->start = m_selStart;
    out->end = m_selEnd;
    out->interim = m_interim;
    // An interim selection has no active end. A caret at the start reports the start, which
    // includes an empty selection with the caret on it; other caret positions report the end.
    out->activeEnd = m_interim ? END_NONE : m_caret == m_selStart ? END_START : END_END;
    *fetched = 1;
    return S_OK;
}

// Positions outside the text are pulled in, not refused: 3..9 in a text of 5 characters becomes
// 3..5. A count of 0 succeeds and changes nothing.
i32 ImeTextStore::SetSelection(u32 count, const ImeTsSelection* selection) {
    if (!CanWrite()) return TS_E_NOLOCK;
    if (count > 1 || (count == 1 && !selection)) return E_INVALIDARG;
    if (count == 0) return S_OK;
    const i32 last = static_cast<i32>(Length()) - 1;
    m_selStart = Clamp(selection->start, 0, last);
    m_selEnd = Clamp(selection->end, m_selStart, last);
    m_interim = selection->interim;
    m_caret = (!selection->interim && selection->activeEnd == END_START) ? m_selStart : m_selEnd;
    // During a composition no record is sent, because the block from OnEndEdit carries the
    // selection and caret in its header.
    if (!m_composing && Reporting())
        PostRecord(OS_INPUT_IME_SELECTION, m_caret, static_cast<u32>(m_selStart), static_cast<u32>(m_selEnd));
    return S_OK;
}

// Copies without a terminator. A negative end means the end of the text, and a short buffer cuts
// the copy, with *next telling where to go on: from a text of 10, start 4, end -1 and cap 4 copy
// 4..8 and set *next to 8. Without a buffer the counts are 0 and *next is the start.
i32 ImeTextStore::GetText(i32 start, i32 end, char16_t* out, u32 cap, u32* copied, u32* runLength,
                          i32* next) const {
    if (!CanRead()) return TS_E_NOLOCK;
    const i32 len = static_cast<i32>(Length()) - 1;  // characters before the terminator
    if (start < 0 || start > len) return TS_E_INVALIDPOS;
    const i32 stop = end < 0 ? len : std::min(end, len);
    u32 n = stop > start ? static_cast<u32>(stop - start) : 0;
    n = out ? std::min(n, cap) : 0;
    if (n) std::memcpy(out, m_text.Data() + start, n * sizeof(char16_t));
    if (copied) *copied = n;
    if (runLength) *runLength = n;
    if (next) *next = start + static_cast<i32>(n);
    return S_OK;
}

// Shared by SetText and InsertTextAtSelection, which check the write lock beforehand. Afterwards
// the selection covers the inserted text, and the caret is only kept inside the text.
void ImeTextStore::ReplaceSelection(const char16_t* text, u32 count, ImeTsChange* change) {
    if (!text) count = 0;
    const u32 start = static_cast<u32>(m_selStart), end = static_cast<u32>(m_selEnd);
    char16_t* d = m_text.Data();
    // The tail includes the terminator, so the text stays terminated.
    std::memmove(d + start, d + end, (m_text.Count() - end) * sizeof(char16_t));
    m_text.SetCount(m_text.Count() - (end - start));
    if (count) m_text.Insert(start, text, count);
    // Has to be filled in before m_selEnd is overwritten, as it reports the old end. Replacing
    // 2..5 by one character gives {2, 5, 3} and leaves 2..3 selected.
    if (change) *change = {m_selStart, m_selEnd, m_selStart + static_cast<i32>(count)};
    m_selEnd = m_selStart + static_cast<i32>(count);
    m_caret = std::min(m_caret, static_cast<i32>(Length()) - 1);
    // Makes Unlock send the layout notice once the lock is over.
    m_textChanged = true;
}

// Turns the range into the selection and replaces that, so the former selection is lost even if it
// lay elsewhere.
i32 ImeTextStore::SetText(u32, i32 start, i32 end, const char16_t* text, u32 count, ImeTsChange* change) {
    if (!CanWrite()) return TS_E_NOLOCK;
    const i32 last = static_cast<i32>(Length()) - 1;
    m_selStart = Clamp(start, 0, last);
    m_selEnd = Clamp(end, m_selStart, last);
    ReplaceSelection(text, count, change);
    return S_OK;
}

// The two flags exclude each other. Query-only reports the selection under a read lock and edits
// nothing; the other paths need the write lock, and without the no-query flag they also report
// where the new text lies, to those of start and end that are given.
i32 ImeTextStore::InsertTextAtSelection(u32 flags, const char16_t* text, u32 count, i32* start, i32* end,
                                        ImeTsChange* change) {
    if ((flags & INSERT_NO_QUERY) && (flags & INSERT_QUERY_ONLY)) return E_INVALIDARG;
    if ((flags & INSERT_NO_QUERY) && !text) return E_INVALIDARG;
    if (flags & INSERT_QUERY_ONLY) {
        if (!CanRead()) return TS_E_NOLOCK;
        if (!start || !end) return E_INVALIDARG;
        *start = m_selStart;
        *end = m_selEnd;
        return S_OK;
    }
    if (!CanWrite()) return TS_E_NOLOCK;
    ReplaceSelection(text, count, change);
    if (!(flags & INSERT_NO_QUERY)) {
        if (start) *start = m_selStart;
        if (end) *end = m_selEnd;
    }
    return S_OK;
}

// Hands out the range as plain terminated text in a heap block that becomes the caller's. An empty
// range still gives a block, holding just the terminator; on failure *out is null.
i32 ImeTextStore::GetFormattedText(i32 start, i32 end, char16_t** out) const {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!CanRead()) return TS_E_NOLOCK;
    const i32 len = static_cast<i32>(Length()) - 1;
    if (start < 0 || start > len) return TS_E_INVALIDPOS;
    const i32 stop = end < 0 ? len : std::min(end, len);
    const u32 n = stop > start ? static_cast<u32>(stop - start) : 0;
    auto* s = static_cast<char16_t*>(MEM_ALLOC((n + 1) * sizeof(char16_t), 0));
    if (n) std::memcpy(s, m_text.Data() + start, n * sizeof(char16_t));
    s[n] = 0;
    *out = s;
    return S_OK;
}

i32 ImeTextStore::GetEndACP(i32* out) const {
    if (!out) return E_INVALIDARG;
    if (!CanRead()) return TS_E_NOLOCK;
    *out = m_selEnd;
    return S_OK;
}

// There is a single view, numbered 0; the functions that take a view refuse other numbers.
i32 ImeTextStore::GetActiveView(u32* view) const {
    if (!view) return E_INVALIDARG;
    *view = 0;
    return S_OK;
}

i32 ImeTextStore::GetWnd(u32 view, PlatWindow** out) const {
    if (view != 0 || !out) return E_INVALIDARG;
    *out = m_window;
    return S_OK;
}

// Takes no text range: the answer is the whole field's rectangle, its two corners converted from
// client to screen coordinates.
i32 ImeTextStore::GetTextExt(u32 view, PlatRect* out, bool* clipped) const {
    if (view != 0 || !out) return E_INVALIDARG;
    if (!m_window) return TS_E_NOLAYOUT;
    PlatPoint a = {m_rect.left, m_rect.top}, b = {m_rect.right, m_rect.bottom};
    if (!PlatClientToScreen(m_window, &a) || !PlatClientToScreen(m_window, &b)) return TS_E_NOLAYOUT;
    *out = {a.x, a.y, b.x, b.y};
    // The window layer has no client-size query yet; the field is taken to lie inside.
    if (clipped) *clipped = false;
    return S_OK;
}

i32 ImeTextStore::GetScreenExt(u32 view, PlatRect* out) const {
    if (view != 0 || !out) return E_INVALIDARG;
    if (!m_window) return TS_E_NOLAYOUT;
    return E_NOTIMPL;
}

// Marks add up over several calls until RetrieveRequestedAttrs collects them; unknown attributes
// are skipped without an error.
i32 ImeTextStore::RequestSupportedAttrs(u32 count, const u32* attributes) {
    if (count && !attributes) return E_INVALIDARG;
    for (u32 i = 0; i < count; ++i)
        if (attributes[i] < ATTR_COUNT) m_requested[attributes[i]] = true;
    return S_OK;
}

// The position is only checked, since the attributes are the same throughout the text. The place
// behind the last character counts as valid.
i32 ImeTextStore::RequestAttrsAtPosition(i32 position, u32 count, const u32* attributes) {
    if (!CanRead()) return TS_E_NOLOCK;
    if (position < 0 || position > static_cast<i32>(Length()) - 1) return TS_E_INVALIDPOS;
    return RequestSupportedAttrs(count, attributes);
}

// Delivers in index order and clears just the marks it delivered. If count is too small, the rest
// waits for the next call.
i32 ImeTextStore::RetrieveRequestedAttrs(u32 count, ImeTsAttrValue* out, u32* fetched) {
    if (!fetched || (count && !out)) return E_INVALIDARG;
    u32 n = 0;
    for (u32 a = 0; a < ATTR_COUNT && n < count; ++a) {
        if (!m_requested[a]) continue;
        // Input scope: the atom of the empty scope; orientation 0; vertical writing false.
        out[n++] = {a, 0};
        m_requested[a] = false;
    }
    *fetched = n;
    return S_OK;
}

// A start while a composition is running changes nothing, so its state is not reset halfway.
bool ImeTextStore::OnStartComposition() {
    if (!m_composing) {
        m_composing = true;
        m_attrsValid = false;
        m_interim = false;
    }
    return true;
}

void ImeTextStore::OnUpdateComposition(i32 oldStart, i32 oldLength, i32 newStart, i32 newLength) {
    const i32 len = static_cast<i32>(Length()) - 1;
    // The front of the composition has been finished off: it now begins later and is shorter. The
    // selection end is moved up to the new start if it lay before it. This compares the values as
    // they came in, so it stands before the clamping.
    if (newStart > oldStart && newLength < oldLength) m_selEnd = std::max(m_selEnd, Clamp(newStart, 0, len));
    newStart = Clamp(newStart, 0, len);
    newLength = Clamp(newLength, 0, len - newStart);
    const u32 n = std::min(static_cast<u32>(newLength), IME_MAX_STRING);
    // Only the first 255 characters are kept for comparison. The second test makes a longer
    // composition always count as changed, since a difference behind them would go unnoticed.
    if (n == m_compLength && static_cast<u32>(newLength) == m_compLength &&
        std::memcmp(m_compText, m_text.Data() + newStart, n * sizeof(char16_t)) == 0)
        return;
    std::memcpy(m_compText, m_text.Data() + newStart, n * sizeof(char16_t));
    m_compText[n] = 0;
    m_compLength = n;
    m_compStart = newStart;
    m_compEnd = newStart + newLength;
}

void ImeTextStore::OnEndComposition(i32 start, i32 length) {
    // With text left behind by the composition, the selection collapses to its start.
    if (length > 0) m_selEnd = m_selStart;
    m_composing = false;
    m_compText[0] = 0;
    m_compLength = 0;
    m_attrsValid = false;
    m_interim = false;
    // Leaves an empty range behind the finished text, 7..7 for start 4 and length 3, so that a
    // following OnEndEdit posts no clauses.
    m_compStart = m_compEnd = start + std::max(length, 0);
}

// Spreads the attribute runs over the composition, one value per character, then gathers equal
// neighbours into clauses. For a composition 2..6 with runs 2..4 of attribute 1 and 4..5 of
// attribute 3, the characters get 1, 1, 3, 0 and the clauses are 2..4, 4..5 and 5..6. Runs use
// absolute text positions, and a later run overrides an earlier one.
void ImeTextStore::OnEndEdit(const ImeTsAttrRun* runs, u32 count) {
    if (t.shuttingDown) return;
    const i32 len = static_cast<i32>(Length()) - 1;
    // The composition as it lies in the text now; at most one buffer of attributes.
    const i32 cs = Clamp(m_compStart, 0, len);
    const i32 ce = Clamp(std::min(m_compEnd, cs + static_cast<i32>(IME_MAX_STRING)), cs, len);
    const u32 span = static_cast<u32>(ce - cs);
    std::memset(m_attrs, 0, sizeof(m_attrs));
    for (u32 i = 0; runs && i < count; ++i) {
        const u32 attr = std::min(runs[i].attribute, IME_ATTRIBUTE_OTHER);
        // A run wholly outside the composition ends up with from at or above to, and the loop
        // below does nothing.
        const u32 from = std::max(runs[i].start, static_cast<u32>(cs));
        const u32 to = std::min(runs[i].end, static_cast<u32>(ce));
        for (u32 p = from; p < to; ++p) m_attrs[p - cs] = static_cast<u8>(attr);
    }
    m_attrsValid = true;
    // Clauses: runs of equal attributes inside the composition.
    ImeClause clauses[IME_MAX_CLAUSES];
    u32 n = 0;
    // The span is at most 255, so even a change of attribute at each character fits into the
    // clause array.
    for (u32 p = 0; p < span && n < IME_MAX_CLAUSES;) {
        u32 q = p + 1;
        while (q < span && m_attrs[q] == m_attrs[p]) ++q;
        clauses[n++] = {static_cast<u32>(cs) + p, static_cast<u32>(cs) + q, m_attrs[p]};
        p = q;
    }
    const u32 textBytes = Length() * 2, clauseBytes = n * IME_CLAUSE_BYTES;
    u8* b = static_cast<u8*>(MEM_ALLOC(IME_SNAPSHOT_HEAD_BYTES + textBytes + clauseBytes, 0));
    // Same layout as ImeComposition::Snapshot, but the first two words are the selection here; the
    // composition's place shows only in the clauses.
    const u32 head[8] = {static_cast<u32>(m_selStart),
                         static_cast<u32>(m_selEnd),
                         static_cast<u32>(m_caret),
                         m_composing ? 1u : 0u,
                         m_interim ? 1u : 0u,
                         n,
                         textBytes,
                         clauseBytes};
    for (u32 i = 0; i < 8; ++i) LeWrite32(b + 4 * i, head[i]);
    u8* p = b + IME_SNAPSHOT_HEAD_BYTES;
    for (u32 i = 0; i < Length(); ++i, p += 2) LeWrite16(p, m_text[i]);
    for (u32 i = 0; i < n; ++i, p += IME_CLAUSE_BYTES) {
        LeWrite32(p, clauses[i].start);
        LeWrite32(p + 4, clauses[i].end);
        LeWrite32(p + 8, clauses[i].attribute);
    }
    Post(OS_INPUT_MSG_TS_COMPOSITION, b);
}

void ImeTextStore::SetFieldText(const char16_t* text, u32 count) {
    // Called from inside a sink callback, the lock belongs to the caller further up and must not
    // be released here. m_textChanged is left alone, so text coming from the field causes no
    // layout notice of its own.
    const bool took = !m_lock;
    if (took) m_lock = TS_LOCK_READWRITE;
    if (!text) count = 0;
    m_text.SetCount(0);
    if (count) m_text.Append(text, count);
    m_text.Push(0);
    const i32 last = static_cast<i32>(Length()) - 1;
    m_selStart = Clamp(m_selStart, 0, last);
    m_selEnd = Clamp(m_selEnd, m_selStart, last);
    m_caret = Clamp(m_caret, 0, last);
    if (took) Unlock();
}

// Posts nothing, unlike SetSelection, so the field does not get its own selection back.
void ImeTextStore::SetFieldSelection(u32 caret, u32 start, u32 end) {
    const bool took = !m_lock;
    if (took) m_lock = TS_LOCK_READWRITE;
    const i32 last = static_cast<i32>(Length()) - 1;
    // Limited before the cast: a huge value such as 0xFFFFFFFF would turn negative and land at 0
    // instead of at the end of the text.
    const i32 a = Clamp(static_cast<i32>(std::min<u32>(start, 0x7FFFFFFF)), 0, last);
    const i32 b = Clamp(static_cast<i32>(std::min<u32>(end, 0x7FFFFFFF)), 0, last);
    m_caret = Clamp(static_cast<i32>(std::min<u32>(caret, 0x7FFFFFFF)), 0, last);
    // The ends may come in either order; 7 and 3 give 3..7.
    m_selStart = std::min(a, b);
    m_selEnd = std::max(a, b);
    if (took) Unlock();
}

void ImeTextStore::SetFieldRect(const PlatRect* rect) {
    if (rect) m_rect = *rect;
}

// Drops only the remembered text, so the next non-empty update counts as changed. The composing
// flag and the range stay until OnEndComposition.
void ImeTextStore::ClearComposition() {
    m_compText[0] = 0;
    m_compLength = 0;
}

// ---- The layer's side ---------------------------------------------------------------------------------
void ImeTsStartStore(PlatWindow* window) {
    // Replaces an earlier store, so pointers obtained from ImeTsGetStore do not survive a restart.
    delete t.store;
    t.window = window;
    t.store = new ImeTextStore(window);
}

void ImeTsStopStore() {
    delete t.store;
    t.store = nullptr;
    t.candidatesShown = false;
    t.openCount = 0;
    t.enabled = false;
}

void ImeTsSetEnabled(bool enabled) {
    t.enabled = enabled;
}

void ImeTsSetShuttingDown(bool on) {
    t.shuttingDown = on;
    // Ending a shutdown also returns the candidate and reading display to the game, so
    // ImeTsSetSystemUi(true) has to come after this call, not before it.
    if (!on) t.systemUi = false;
}

void ImeTsSetSystemUi(bool on) {
    t.systemUi = on;
}

bool ImeTsSystemUi() {
    return t.systemUi;
}

void ImeTsSetSpecialLayout(u32 flag) {
    t.specialLayout = flag;
}

void ImeTsEndComposition() {
    // The remembered text is dropped even if no platform is plugged in to end the composition
    // itself.
    if (t.store) t.store->ClearComposition();
    const ImePlatform* plat = ImePlatGet();
    if (plat && plat->tsTerminateCompositions) plat->tsTerminateCompositions();
}

void ImeTsReportCurrentState() {
    const ImePlatform* plat = ImePlatGet();
    if (!plat) return;
    // Callbacks the platform does not supply count as 0.
    const u32 language = plat->tsLanguage ? plat->tsLanguage() : 0;
    const u32 open = plat->tsCompartment ? plat->tsCompartment(0) : 0;
    const u32 korean = plat->tsCompartment ? plat->tsCompartment(1) : 0;
    ImeTsReportState(language, open, korean);
}

ImeTextStore* ImeTsGetStore() {
    return t.store;
}

u32 ImeTsLanguageFlag(u32 language, bool simplifiedAltElement) {
    const u32 mode = ImeLanguageModeOfLanguage(language);
    if (mode == IME_MODE_JAPANESE) return 1;
    // The low ten bits are the primary language, and 4 is Chinese: 0x0404 gives 4. This catches
    // Chinese ids that are not in the simplified mode, including those without a mode of their
    // own.
    if ((language & 0x3FF) == 0x04 && mode != IME_MODE_CHINESE_SIMPLIFIED) return 1;
    if (mode == IME_MODE_CHINESE_SIMPLIFIED) return simplifiedAltElement ? 0 : 1;
    return 0;
}

// Returns true where the system may show the element itself, false for candidate lists and reading
// strings, which are passed on as blocks instead.
bool ImeTsBeginUiElement(u32 kind, u32 id, u32 languageFlag) {
    if (t.systemUi) return true;
    if (kind == IME_TS_ELEMENT_CANDIDATES) {
        t.elementId = id;
        t.languageFlag = languageFlag;
        // Several candidate elements can be open at once; ImeTsEndUiElement counts back and
        // reports the close at zero.
        ++t.openCount;
        return false;
    }
    return kind != IME_TS_ELEMENT_READING;
}

// Chooses between 9 and 10: one page of at least 10 is enough for 10. With 15 candidates, starts 0
// and 10 give 10, while starts 0 and 9 give pages of 9 and 6 and so 9.
u32 ImeTsPageSize(const u32* starts, u32 pages, u32 count) {
    if (!starts || pages == 0) return count >= 10 ? 10 : 9;
    for (u32 i = 0; i < pages; ++i) {
        const u32 from = starts[i];
        const u32 to = i + 1 < pages ? starts[i + 1] : count;
        // The first test keeps the unsigned difference from wrapping when starts are out of order.
        if (to > from && to - from >= 10) return 10;
    }
    return 9;
}

void ImeTsUpdateCandidates(u32, u32 updatedFlags, const ImeTsCandidateSource* src) {
    if (t.systemUi || t.shuttingDown || !src || !src->count || !src->pageStarts || !src->string) return;
    constexpr u32 MAX_PAGES = 1024;
    u32 starts[MAX_PAGES];
    // New strings are first divided into even pages, and the source has to accept them before
    // anything is posted. 23 candidates at 9 a page start at 0, 9 and 18.
    if (updatedFlags & UPDATED_STRINGS) {
        const u32 count = src->count(src->user);
        const u32 pages = std::min(src->pageStarts(src->user, starts, MAX_PAGES), MAX_PAGES);
        const u32 size = ImeTsPageSize(starts, pages, count);
        u32 n = 0;
        for (u32 at = 0; at < count && n < MAX_PAGES; at += size) starts[n++] = at;
        if (!src->setPageIndex || !src->setPageIndex(src->user, starts, n)) return;
    }
    const u32 count = src->count(src->user);
    const i32 selection = src->selection ? src->selection(src->user) : -1;
    const u32 current = src->currentPage ? src->currentPage(src->user) : 0;
    // Read again because the pages may just have been replaced; the current page number refers to
    // the list as it is now.
    const u32 pages = std::min(src->pageStarts(src->user, starts, MAX_PAGES), MAX_PAGES);
    if (current >= pages) return;
    const u32 first = std::min(starts[current], count);
    // The last page runs to the end of the list. Page 2 of the 23 candidates above is 18..23, so 5
    // are taken.
    const u32 stop = current + 1 < pages ? std::clamp(starts[current + 1], first, count) : count;
    const u32 taken = std::min(stop - first, IME_CANDIDATE_PAGE_MAX);
    const char16_t* strings[IME_CANDIDATE_PAGE_MAX] = {};
    for (u32 i = 0; i < taken; ++i) {
        u32 length = 0;
        strings[i] = src->string(src->user, first + i, &length);
    }
    // The builder copies by list index: hand it the page as a list of its own, then put the list's
    // count and the page's position into the header.
    u8* block = static_cast<u8*>(ImeBuildCandidateBlock(t.languageFlag, taken, t.specialLayout, selection, 0,
                                                        std::max(taken, 9u), taken, strings));
    // Words 1 and 4 of the header, which the call filled with the page's own count and 0; in the
    // example they become 23 and 18.
    LeWrite32(block + 4, count);
    LeWrite32(block + 16, first);
    // Stays set until the last candidate element ends or the store stops, so just the first block
    // of a showing goes out under the other message.
    const bool firstTime = !t.candidatesShown;
    t.candidatesShown = true;
    Post(firstTime ? OS_INPUT_MSG_TS_CAND_CHANGE : OS_INPUT_MSG_TS_CAND_OPEN, block);
}

// The builder wants a horizontal flag, hence the negation, and the error index travels in the
// block's cursor word.
void ImeTsUpdateReading(const char16_t* text, u32 length, i32 errorIndex, bool vertical) {
    if (t.systemUi || t.shuttingDown) return;
    Post(OS_INPUT_MSG_TS_READING, ImeBuildReadingBlock(!vertical, text, length, errorIndex));
}

void ImeTsEndUiElement(u32 kind) {
    // ImeTsBeginUiElement counts nothing while the system shows its own elements, so there is
    // nothing to count back.
    if (t.systemUi || t.shuttingDown) return;
    if (kind == IME_TS_ELEMENT_CANDIDATES) {
        // The first test keeps a surplus end from wrapping the count below zero.
        if (t.openCount && --t.openCount == 0) {
            t.candidatesShown = false;
            Post(OS_INPUT_MSG_TS_CAND_CLOSE, nullptr);
        }
    } else if (kind == IME_TS_ELEMENT_READING) {
        Post(OS_INPUT_MSG_TS_READING_END, nullptr);
    }
}

void ImeTsProfileActivated(bool inputProcessor, u32 language, bool plainLayoutProfile) {
    const ImePlatform* plat = ImePlatGet();
    const u32 open = plat && plat->tsCompartment ? plat->tsCompartment(0) : 0;
    const u32 korean = plat && plat->tsCompartment ? plat->tsCompartment(1) : 0;
    // Without an input processor the language is reported as 0, and specialLayout keeps its value.
    if (!inputProcessor) {
        ImeTsReportState(0, open, korean);
        return;
    }
    ImeTsReportState(language, open, korean);
    t.specialLayout = plainLayoutProfile ? 0 : 1;
}

void ImeTsReportState(u32 language, u32 openValue, u32 koreanValue) {
    if (!Reporting()) return;
    // Primary language 0x12 is Korean, where the second compartment decides and only the value 1
    // means open: 0x0412 with open value 1 and Korean value 0 is reported as closed. Other
    // languages go by a non-zero open value.
    const bool korean = (language & 0x3FF) == 0x12;
    const u32 open = korean ? (koreanValue == 1 ? 1 : 0) : (openValue ? 1 : 0);
    PostRecord(OS_INPUT_IME_STATE, 1, open, ImeLanguageModeOfLanguage(language));
}
