// Keyboard input: focus, key registrations and sinks, modal frames and the key map. A key press
// that reaches a frame is remembered so the same frame gets its release.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Frame/FrInternal.h"
#include "Os/EvtInput.h"

namespace {

// Turns decoded input events into frame messages. FrKeyOnEvent checks the size of a record and
// routes it: key records to FrameKeyDown and FrameKeyUp, characters to a sink or the focus,
// input-method records to the focus. A key press gets one receiver, chosen by Better between the
// focused frame and the matching registrations. Everything shares the state in s, which holds
// plain frame pointers, so FrKeyTeardown must clear them before FrKeyDestroy runs. Deliver runs
// frame handlers that may change s or destroy frames, so state is updated before a message goes
// out and ids are checked again after it.
constexpr u32 KEY_COUNT = FRAME_KEY_MAP_COUNT;
constexpr u32 SINK_KEY = 0xFFFFFFFFu;
constexpr u32 FIRST_FUNCTION_KEY = 32;
constexpr u32 LAST_FUNCTION_KEY = 43;
constexpr u32 CHAR_BYTES = 12;
constexpr u32 IME_HEAD_BYTES = 32;
constexpr u32 COMPOSITION_HEAD_BYTES = 16;
constexpr u32 TEXT_INPUT_HEAD_BYTES = 36;
constexpr u32 CLAUSE_BYTES = 12;

// Used for both key registrations and sinks. Each record counts once in its frame's
// input.registrations, so adding or erasing one must adjust that count.
struct Registration {
    u32 key;
    u32 flags;
    CFrame* frame;
};

// action is the value sent with the key-down message, which may be the mapped one, so the release
// reports the same value even if the map changes in between.
struct Pressed {
    u32 action;
    u32 flags;
    CFrame* frame;
};

// down is set by a first press even when no frame takes it, and it stays set after LetGo removes
// the record.
struct KeyEntry {
    bool down = false;
    std::vector<Pressed> records;
};

struct Keys {
    Keys() {
        for (u32 k = 0; k < KEY_COUNT; ++k) map[k] = k;
    }
    u32 map[KEY_COUNT];
    // Looked up by the pressed key and again by its mapped action. RemoveRegistrations and
    // FrameUnregisterAllKeys erase lists that become empty.
    std::unordered_map<u32, std::vector<Registration>> registry;
    std::vector<Registration> sinks;
    KeyEntry pressed[KEY_COUNT];
    CFrame* focus = nullptr;
    std::vector<CFrame*> modal;
    // Parallel to modal: savedFocus[i] is the focus at the time modal[i] was pushed, so both must
    // grow and shrink together.
    std::vector<CFrame*> savedFocus;
    u32 activation = 0;
};

Keys s;

uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}

// A frame counts as within itself; a null f gives false.
bool Within(CFrame* outer, CFrame* f) {
    for (; f; f = FrParentOf(f))
        if (f == outer) return true;
    return false;
}

// Null is accepted and gives false, so callers can pass s.focus unchecked. The focused frame is
// exempt from the modal limit; another frame must lie within the topmost modal frame.
bool Eligible(CFrame* f) {
    if (!f || !FrameIdIsLive(FrIdOf(f)) || FrIsHiddenInTree(f) || !FrameIsEnabledInWindow(FrIdOf(f)))
        return false;
    if (f == s.focus) return true;
    return s.modal.empty() || Within(s.modal.back(), f);
}

bool IsFunctionKey(u32 key) {
    return key >= FIRST_FUNCTION_KEY && key <= LAST_FUNCTION_KEY;
}

// Whether the candidate beats the current receiver.
bool Better(CFrame* current, u32 currentFlags, CFrame* candidate, u32 candidateFlags, u32 key) {
    // The first rule that tells the two apart decides: eligibility, registration for function
    // keys, priority, focus, exact modifiers over any modifiers, then the higher draw key. For key
    // 35 a registration thus beats a focused frame with flags 0, while for key 50 it needs the
    // priority flag to do so. An equal draw key keeps the current receiver.
    if (!Eligible(candidate)) return false;
    if (!current || !Eligible(current)) return true;
    const u32 d = currentFlags ^ candidateFlags;
    if (IsFunctionKey(key) && (d & FRAME_KEY_REGISTERED)) return candidateFlags & FRAME_KEY_REGISTERED;
    if (d & FRAME_KEY_PRIORITY) return candidateFlags & FRAME_KEY_PRIORITY;
    if (current == s.focus) return false;
    if (candidate == s.focus) return true;
    if (d & FRAME_KEY_ANY_MODS) return !(candidateFlags & FRAME_KEY_ANY_MODS);
    return FrCacheGetDrawKey(candidate) > FrCacheGetDrawKey(current);
}

// Without the any-modifiers flag the match is exact: an extra held modifier fails it. Values 0, 1
// and 2 add their own modifier, so value 1 with flags 0 matches only when modifiers is exactly
// FRAME_MOD_CTRL.
bool ModifiersMatch(u32 key, u32 modifiers, u32 flags) {
    if (flags & FRAME_KEY_ANY_MODS) return true;
    u32 expected = 0;
    if ((flags & FRAME_KEY_ALT) || key == 0) expected |= FRAME_MOD_ALT;
    if ((flags & FRAME_KEY_CTRL) || key == 1) expected |= FRAME_MOD_CTRL;
    if ((flags & FRAME_KEY_SHIFT) || key == 2) expected |= FRAME_MOD_SHIFT;
    return expected == modifiers;
}

// The best matching registration of `value`, or null.
const Registration* FindRegistration(u32 value, u32 modifiers, u32 key) {
    // value is what frames registered for, a key or a mapped action; key is the physical key,
    // which Better needs for its function-key rule. The result points into the registry, so it
    // must be used before anything changes that list.
    auto it = s.registry.find(value);
    if (it == s.registry.end()) return nullptr;
    const Registration* best = nullptr;
    for (const Registration& r : it->second) {
        if (!ModifiersMatch(value, modifiers, r.flags)) continue;
        if (Better(best ? best->frame : nullptr, best ? best->flags : 0, r.frame, r.flags, key)) best = &r;
    }
    return best;
}

void Deliver(CFrame* f, u32 code, uptr value) {
    FrameDeliver(&f->msg, code, value, 0);
}

void SetFocus(CFrame* f) {
    if (f == s.focus) return;
    CFrame* old = s.focus;
    const u32 id = f ? FrIdOf(f) : 0;
    // The focus is cleared before the old frame hears of it, so its handlers see no focus. The id
    // was read earlier because f may be gone afterwards.
    s.focus = nullptr;
    if (old) {
        FrameChangeState(old, 0, FRAME_STATE_FOCUS, 0);
        Deliver(old, FRAME_MSG_FOCUS, 0);
    }
    // The old frame's handlers may have focused another frame or destroyed f; then this change is
    // dropped.
    if (old && f && (s.focus || !FrameIdIsLive(id))) return;
    s.focus = f;
    if (!f) return;
    FrameChangeState(f, FRAME_STATE_FOCUS, 0, 0);
    Deliver(f, FRAME_MSG_FOCUS, 1);
}

void RemoveRegistrations(CFrame* f, u32 key, bool (*match)(const Registration&, u32), u32 arg) {
    auto it = s.registry.find(key);
    if (it == s.registry.end()) return;
    auto& list = it->second;
    // Walking backwards keeps the indices still to be visited valid after an erase.
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i].frame != f || !match(list[i], arg)) continue;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        --f->input.registrations;
    }
    if (list.empty()) s.registry.erase(it);
}

void RemoveSink(CFrame* f) {
    for (size_t i = s.sinks.size(); i-- > 0;) {
        if (s.sinks[i].frame != f) continue;
        ASSERT_MSG(s.sinks[i].key == SINK_KEY, "Frame: a sink record without the sink key");
        s.sinks.erase(s.sinks.begin() + static_cast<std::ptrdiff_t>(i));
        --f->input.registrations;
    }
}

// The frame lets go of its pressed keys: code 26 for each, stopping when it dies.
void LetGo(CFrame* f) {
    const u32 id = FrIdOf(f);
    for (u32 k = 0; k < KEY_COUNT && f->input.pressed; ++k) {
        auto& records = s.pressed[k].records;
        // i stays put after an erase because the next record slides into its place.
        for (size_t i = 0; i < records.size();) {
            if (records[i].frame != f) {
                ++i;
                continue;
            }
            // Built before the erase, since the action is read from the record. After the delivery
            // only the id may be tested, as f may no longer exist.
            const FrameKeyMsg m = {records[i].action, 0, 0};
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
            --f->input.pressed;
            Deliver(f, FRAME_MSG_KEY_UP, Addr(&m));
            if (!FrameIdIsLive(id)) return;
        }
    }
}

void DeliverToFocus(u32 code, uptr value) {
    if (Eligible(s.focus)) Deliver(s.focus, code, value);
}

void OnChar(const u8* p) {
    u8 copy[CHAR_BYTES];
    std::memcpy(copy, p, CHAR_BYTES);
    const u32 second = LeRead32(p + 4);
    CFrame* best = nullptr;
    u32 bestFlags = 0;
    for (const Registration& r : s.sinks) {
        if (Better(best, bestFlags, r.frame, r.flags, SINK_KEY)) {
            best = r.frame;
            bestFlags = r.flags;
        }
    }
    // A winning sink takes the character away from the focus, even when a nonzero second word and
    // no repeat flag mean that nothing is delivered.
    if (best) {
        if (second == 0 || (bestFlags & FRAME_KEY_REPEATS)) Deliver(best, FRAME_MSG_CHAR, Addr(copy));
        return;
    }
    // The focus gets characters only while it holds a pressed key. If another frame's registration
    // took the press, the focus does not get its character.
    if (Eligible(s.focus) && s.focus->input.pressed) Deliver(s.focus, FRAME_MSG_CHAR, Addr(copy));
}

bool TooShort(u32 group, u32 size, u64 need) {
    if (size >= need) return false;
    LogPrintA(2, "Frame: an input-method record of %u bytes in group %u is dropped\n", size, group);
    return true;
}

void OnImeRecord(u32 group, u32 size, const u8* p) {
    if (TooShort(group, size, IME_HEAD_BYTES)) return;
    FrameImeMsg m;
    for (u32 i = 0; i < 8; ++i) m.head[i] = LeRead32(p + 4 * i);
    // The sum is 64-bit so a huge length cannot wrap: 32 + 0xFFFFFFFF would become 31 in 32 bits
    // and pass the check.
    if (TooShort(group, size, u64{IME_HEAD_BYTES} + m.head[7])) return;
    // Points into the event's payload, not to a copy.
    m.data = p + IME_HEAD_BYTES;
    DeliverToFocus(group == 10 ? FRAME_MSG_IME_OPEN : FRAME_MSG_IME_CHANGE, Addr(&m));
}

void OnComposition(u32 size, const u8* p) {
    if (TooShort(15, size, COMPOSITION_HEAD_BYTES)) return;
    FrameCompositionMsg m;
    for (u32 i = 0; i < 4; ++i) m.head[i] = LeRead32(p + 4 * i);
    if (TooShort(15, size, u64{COMPOSITION_HEAD_BYTES} + m.head[3])) return;
    m.text = reinterpret_cast<const char16_t*>(p + COMPOSITION_HEAD_BYTES);
    // A zero in this word ends the composition, and the text is not passed on.
    if (m.head[1])
        DeliverToFocus(FRAME_MSG_COMPOSITION, Addr(&m));
    else
        DeliverToFocus(FRAME_MSG_COMPOSITION_END, 0);
}

// The text follows the 36-byte head and the clauses follow the text. With 10 text bytes and 2
// clauses the record needs 36 + 10 + 24 = 70 bytes; length becomes 5 and the clauses start at
// offset 46.
void OnTextInput(u32 size, const u8* p) {
    if (TooShort(18, size, TEXT_INPUT_HEAD_BYTES)) return;
    FrameTextInputMsg m;
    for (u32 i = 0; i < 5; ++i) m.head[i] = LeRead32(p + 4 * i);
    const u32 clauseCount = LeRead32(p + 20);
    const u32 textBytes = LeRead32(p + 24);
    const u32 clauseBytes = LeRead32(p + 28);
    // An odd byte count cannot hold whole 16-bit characters, and the clause count must agree with
    // the clause bytes. The product is 64-bit so it cannot wrap into a match.
    if ((textBytes & 1) || u64{clauseCount} * CLAUSE_BYTES != clauseBytes ||
        TooShort(18, size, u64{TEXT_INPUT_HEAD_BYTES} + textBytes + clauseBytes)) {
        LogPrintA(2, "Frame: a text-input record with inconsistent sizes is dropped\n");
        return;
    }
    m.text = reinterpret_cast<const char16_t*>(p + TEXT_INPUT_HEAD_BYTES);
    m.length = textBytes / 2;
    m.clauses = clauseCount ? p + TEXT_INPUT_HEAD_BYTES + textBytes : nullptr;
    m.clauseBytes = clauseBytes;
    DeliverToFocus(FRAME_MSG_TEXT_INPUT, Addr(&m));
}

}  // namespace

// ---- Key events
// ---------------------------------------------------------------------------------------------

void FrameKeyDown(u32 key, u32 repeat, u32 modifiers) {
    ASSERT_MSG(key < KEY_COUNT, "Frame: a key index above 116");
    if (key >= KEY_COUNT) return;
    // Asked before the entry is touched, so a key taken here is not marked as down.
    if (FrMouseOnCancelKey(key)) return;
    const bool first = repeat == 0;
    KeyEntry& entry = s.pressed[key];
    if (first) {
        // A second first press without a release between is ignored, which keeps at most one
        // record per key.
        if (entry.down) return;
        entry.down = true;
    }
    // The focus starts as receiver with flags 0, and a registration has to beat it.
    CFrame* receiver = Eligible(s.focus) ? s.focus : nullptr;
    u32 action = key;
    u32 flags = 0;
    if (const Registration* r = FindRegistration(key, modifiers, key)) {
        if (Better(receiver, flags, r->frame, r->flags, key)) {
            receiver = r->frame;
            flags = r->flags;
        }
    }
    // The mapped action gets its own lookup and must beat the winner so far. If key 60 maps to 90,
    // a winning registration for 90 receives 90, while the focus would receive 60.
    const u32 mapped = s.map[key];
    if (mapped != key) {
        if (const Registration* r = FindRegistration(mapped, modifiers, key)) {
            if (Better(receiver, flags, r->frame, r->flags, key)) {
                receiver = r->frame;
                action = mapped;
                flags = r->flags;
            }
        }
    }
    if (!receiver) return;
    // Repeats choose their receiver afresh, and go only to the focus or to a registration that
    // asked for them.
    if (!first && receiver != s.focus && !(flags & FRAME_KEY_REPEATS)) return;
    if (first) {
        // Recorded before the delivery, so a handler that disables or destroys the receiver finds
        // the key and lets it go.
        entry.records.push_back({action, flags, receiver});
        ++receiver->input.pressed;
    }
    const FrameKeyMsg m = {action, repeat, modifiers};
    Deliver(receiver, FRAME_MSG_KEY_DOWN, Addr(&m));
}

void FrameKeyUp(u32 key, u32 repeat, u32 modifiers) {
    ASSERT_MSG(key < KEY_COUNT, "Frame: a key index above 116");
    if (key >= KEY_COUNT) return;
    KeyEntry& entry = s.pressed[key];
    if (!entry.down) return;
    std::vector<Pressed> records;
    // Taken out of the entry first, so handlers that press keys or let them go do not alter the
    // list being walked.
    records.swap(entry.records);
    entry.down = false;
    for (const Pressed& p : records) {
        --p.frame->input.pressed;
        const FrameKeyMsg m = {p.action, repeat, modifiers};
        Deliver(p.frame, FRAME_MSG_KEY_UP, Addr(&m));
    }
}

// ---- Hooks of the record and the system -------------------------------------------------------------------

void FrKeyInit(CFrame*) {}

void FrKeyOnStyle(CFrame* f) {
    if (!(f->style & FRAME_STYLE_MODAL)) return;
    s.modal.push_back(f);
    // The focus must be saved before SetFocus clears it.
    s.savedFocus.push_back(s.focus);
    SetFocus(nullptr);
}

void FrKeyOnState(CFrame* f, u32 state, u32 changed) {
    // The test covers ancestors, so hiding a parent also takes the focus from a frame deep inside
    // it.
    if ((changed & FRAME_STATE_NOT_DRAWN) && s.focus && FrIsHiddenInTree(s.focus)) SetFocus(nullptr);
    // True only when the disabled bit has just been set, not when it is cleared.
    if (changed & state & FRAME_STATE_DISABLED) LetGo(f);
}

void FrKeyTeardown(CFrame* f) {
    const u32 id = FrIdOf(f);
    if (f->style & FRAME_STYLE_MODAL) {
        auto it = std::find(s.modal.rbegin(), s.modal.rend(), f);
        ASSERT_MSG(it != s.modal.rend(), "Frame: a modal frame missing from the modal stack");
        if (it != s.modal.rend()) {
            // Turns the reverse position into an index: with 3 modal frames and the match one
            // below the top, 3 - 1 - 1 = 1.
            const auto level = static_cast<std::ptrdiff_t>(s.modal.size()) - 1 - (it - s.modal.rbegin());
            CFrame* saved = s.savedFocus[static_cast<size_t>(level)];
            s.modal.erase(s.modal.begin() + level);
            s.savedFocus.erase(s.savedFocus.begin() + level);
            if (saved && FrIsHiddenInTree(saved)) saved = nullptr;
            SetFocus(saved);
        }
    } else if (s.focus == f) {
        SetFocus(nullptr);
    }
    // The focus change ran handlers, which may have ended this frame already.
    if (!FrameIdIsLive(id)) return;
    // Otherwise a modal frame closing later would give the focus back to a destroyed frame.
    for (CFrame*& saved : s.savedFocus)
        if (saved == f) saved = nullptr;
    FrameUnregisterAllKeys(id);
    LetGo(f);
}

void FrKeyDestroy(CFrame* f) {
    ASSERT_MSG(!f->input.pressed && !f->input.registrations && f != s.focus,
               "Frame: a key part destroyed while it holds keys, registrations or the focus");
}

void FrKeyFocusAfterFade(CFrame* f) {
    if (!FrIsHiddenInTree(f)) SetFocus(f);
}

u32 FrKeyOnActivation(u32 word1, u32 value) {
    const u32 old = s.activation;
    // Stored before the delivery, so a handler that asks for the activation gets the new value.
    s.activation = value;
    const u32 m[2] = {word1, value};
    DeliverToFocus(FRAME_MSG_ACTIVATION, Addr(m));
    return old;
}

u32 FrKeyGetActivation() {
    return s.activation;
}

void FrKeyOnEvent(u32 group, u32 size, const void* payload) {
    const u8* p = static_cast<const u8*>(payload);
    switch (group) {
        case 20:
        case 21:
        case 3:
        case 13:
        case 17:
            // These groups are read as exactly three 32-bit words. Groups with variable sizes
            // check their own length, and 11 and 16 read no payload.
            if (size != CHAR_BYTES) {
                LogPrintA(2, "Frame: a key record of %u bytes in group %u is dropped\n", size, group);
                return;
            }
            break;
        default:
            break;
    }
    switch (group) {
        case 20:
            FrameKeyDown(LeRead32(p), LeRead32(p + 4), LeRead32(p + 8));
            break;
        case 21:
            FrameKeyUp(LeRead32(p), LeRead32(p + 4), LeRead32(p + 8));
            break;
        case 3:
            OnChar(p);
            break;
        // Goes straight to the focus, without the sinks and the pressed-key condition of OnChar.
        case 13: {
            u8 copy[CHAR_BYTES];
            std::memcpy(copy, p, CHAR_BYTES);
            DeliverToFocus(FRAME_MSG_CHAR, Addr(copy));
            break;
        }
        case 10:
        case 12:
            OnImeRecord(group, size, p);
            break;
        case 11:
            DeliverToFocus(FRAME_MSG_IME_CLOSE, 0);
            break;
        case 15:
            OnComposition(size, p);
            break;
        case 16:
            DeliverToFocus(FRAME_MSG_COMPOSITION_END, 0);
            break;
        case 17: {
            u8 copy[CHAR_BYTES];
            std::memcpy(copy, p, CHAR_BYTES);
            DeliverToFocus(FRAME_MSG_INPUT_RECORD, Addr(copy));
            break;
        }
        case 18:
            OnTextInput(size, p);
            break;
        default:
            break;
    }
}

void FrKeyResetGlobals() {
    u32 map[KEY_COUNT];
    // A fresh Keys has the identity map, so the current map is carried across the reset.
    std::memcpy(map, s.map, sizeof(map));
    s = Keys();
    std::memcpy(s.map, map, sizeof(map));
}

// ---- API
// -------------------------------------------------------------------------------------------------------

u32 FrameSetFocus(u32 frame) {
    FrCheckThread();
    CFrame* f = frame ? FrameFromId(frame) : nullptr;
    // Comes before the hidden test, so a frame that already has the focus reports 1 even while
    // hidden. Id 0 clears the focus.
    if (f == s.focus) return 1;
    if (f && FrIsHiddenInTree(f)) return 0;
    SetFocus(f);
    return 1;
}

u32 FrameGetFocus() {
    return s.focus ? FrIdOf(s.focus) : 0;
}

void FrameRegisterKey(u32 frame, u32 key, u32 flags) {
    FrCheckThread();
    CFrame* f = FrameFromId(frame);
    // The added bit tells a registration from the plain focus, whose flags are 0 in FrameKeyDown.
    const u32 stored = flags | FRAME_KEY_REGISTERED;
    auto& list = s.registry[key];
    // Nothing is added for an exact duplicate, or when the frame already takes this key with any
    // modifiers.
    for (const Registration& r : list)
        if (r.frame == f && (r.flags == stored || (r.flags & FRAME_KEY_ANY_MODS))) return;
    // An any-modifiers registration replaces the frame's narrower ones for this key.
    if (flags & FRAME_KEY_ANY_MODS)
        RemoveRegistrations(
            f, key, [](const Registration&, u32) { return true; }, 0);
    // Looked up again because RemoveRegistrations may have erased the list that the reference
    // named.
    s.registry[key].push_back({key, stored, f});
    ++f->input.registrations;
}

// Removes only records whose flags equal the given ones, leaving aside the bit that
// FrameRegisterKey adds.
void FrameUnregisterKey(u32 frame, u32 key, u32 flags) {
    FrCheckThread();
    RemoveRegistrations(
        FrameFromId(frame), key,
        [](const Registration& r, u32 wanted) { return (r.flags & ~FRAME_KEY_REGISTERED) == wanted; }, flags);
}

void FrameUnregisterAllKeys(u32 frame) {
    FrCheckThread();
    CFrame* f = FrameFromId(frame);
    RemoveSink(f);
    // The loop can stop early because the count reaches zero with the frame's last record.
    for (auto it = s.registry.begin(); it != s.registry.end() && f->input.registrations;) {
        auto& list = it->second;
        for (size_t i = list.size(); i-- > 0;) {
            if (list[i].frame != f) continue;
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            --f->input.registrations;
        }
        it = list.empty() ? s.registry.erase(it) : std::next(it);
    }
}

void FrameRegisterKeySink(u32 frame, u32 flags) {
    FrCheckThread();
    CFrame* f = FrameFromId(frame);
    // Keeps one sink per frame; registering again replaces its flags.
    RemoveSink(f);
    s.sinks.push_back({SINK_KEY, flags, f});
    ++f->input.registrations;
}

void FrameUnregisterKeySink(u32 frame) {
    FrCheckThread();
    RemoveSink(FrameFromId(frame));
}

void FrameSetKeyMap(u32 count, const u32* entries) {
    ASSERT_MSG(count == KEY_COUNT && entries, "Frame: a key map of other than 117 entries");
    if (count != KEY_COUNT || !entries) return;
    std::memcpy(s.map, entries, sizeof(s.map));
    // The map can be set before the system starts; then it is stored without a broadcast.
    if (FrSystemIsStarted()) {
        FrCheckThread();
        FrameBroadcastDeliver(FRAME_MSG_KEY_MAP_CHANGED, 0, 0);
    }
}

void FrameGetKeyMap(u32 count, u32* out) {
    ASSERT_MSG(count == KEY_COUNT && out, "Frame: a key map of other than 117 entries");
    if (count != KEY_COUNT || !out) return;
    std::memcpy(out, s.map, sizeof(s.map));
}

// Steps through the keys mapped to an action. Start with the cursor at 0: if keys 10 and 60 map to
// it, the calls give 10 (cursor 11), 60 (cursor 61), then 0 with both outputs unchanged.
u32 FrameFindKeyForAction(u32 action, u32* cursor, u32* key) {
    ASSERT_MSG(cursor && key, "Frame: no cursor or key out");
    if (!cursor || !key) return 0;
    for (u32 k = *cursor; k < KEY_COUNT; ++k) {
        if (s.map[k] != action) continue;
        *key = k;
        *cursor = k + 1;
        return 1;
    }
    return 0;
}

bool FrameIsKeyDown(u32 key) {
    if (key >= KEY_COUNT) {
        ASSERT_MSG(false, "Frame: a key index above 116");
        return false;
    }
    // Asks the event layer, not s.pressed, so the answer does not depend on which frame took the
    // press.
    return EvtKeyIsDown(key);
}

bool FrameIsKeyToggled(u32 key) {
    if (key >= KEY_COUNT) {
        ASSERT_MSG(false, "Frame: a key index above 116");
        return false;
    }
    return EvtKeyIsToggled(key);
}
