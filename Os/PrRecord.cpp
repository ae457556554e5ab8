// The binary preference records of the account and character stores: building, upgrading old
// versions and applying. Records come from the game servers, so every read is bounded by the
// record's end; damage stops the parse where it is found.
#include <cstring>

#include "Base/compress/BitStream.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/RecordUpgrade.h"
#include "Base/rtl/Str.h"
#include "Os/PrInternal.h"
#include "Os/PrRecord.h"

namespace {

// Converts the account and character preferences in g_pr to and from a versioned byte record. A
// record is a 16-bit version followed by sections, each with a tag byte, a 16-bit length and a
// payload. Building writes flags, key map (account only), strings and numbers first, then fits the
// window placements into the bytes left under the store's limit. Parsing first raises an older
// record to the current version one step at a time, then applies its sections through the shared
// setters without scheduling saves. Builder and parser must agree on the order of entries, since
// most payloads carry no ids.
constexpr u32 MAP_BYTES_MAX = 32;       // 8 × 32 bits covers every record bit in use
constexpr u32 RECORD_CAPACITY = 256;    // first capacity of a record being built
constexpr u32 RECORD_STRING_CHARS = 254;  // the count byte must also cover the terminator

// Window placements that a record holds only when they differ from this pair of bits.
constexpr u32 WINDOW_UNSAVED_BITS = PR_WINDOW_SHOWN | PR_WINDOW_ANCHOR_FLAG;

// Placement entry flags byte.
enum : u8 {
    ENTRY_SHOWN = 0x01,
    ENTRY_ANCHORS = 0x1E,  // PrWindow flag bits 2-5, moved down by one
    ENTRY_H_SHORT = 0x20,
    ENTRY_V_SHORT = 0x40,
};

u16 CurrentVersion(u32 store) { return store == PR_STORE_ACCOUNT ? PR_ACCOUNT_VERSION : PR_CHARACTER_VERSION; }

// Bytes of a bit map whose highest set bit is `highest` (-1: empty).
u32 MapBytes(i32 highest) { return highest < 0 ? 0 : 4 * (static_cast<u32>(highest) / 32 + 1); }

void SetBit(u8* map, u32 bit) { map[bit / 8] = static_cast<u8>(map[bit / 8] | (1u << (bit % 8))); }
bool TestBit(const u8* map, u32 bit) { return (map[bit / 8] >> (bit % 8)) & 1; }

void Put8(Array<u8>* out, u32 v) { out->Push(static_cast<u8>(v)); }
void Put16(Array<u8>* out, u32 v) {
    u8 b[2];
    LeWrite16(b, static_cast<u16>(v));
    out->Append(b, 2);
}

// A section's tag and a length field to be filled in by EndSection.
u32 BeginSection(Array<u8>* out, char tag) {
    Put8(out, static_cast<u8>(tag));
    const u32 at = out->Count();
    Put16(out, 0);
    return at;
}
void EndSection(Array<u8>* out, u32 lengthAt) {
    // The length excludes the tag and the length field itself, hence the 2 taken off.
    LeWrite16(out->Data() + lengthAt, static_cast<u16>(out->Count() - lengthAt - 2));
}

// ---- Placement entries -------------------------------------------------------------------------

struct Pair {
    i32 first;
    i32 second;
};

// Turns two edges into an offset and a second value whose meaning depends on the anchors. Near
// edge anchored, 10 and 110 give {10, 100}; only the far edge anchored, near 205 and far 5 give
// {5, 200}; neither, 10 and 20 give {10, 30}, the sum. With both anchors set the near one wins.
// DecodePair must test the anchors in the same order.
Pair EncodePair(bool nearAnchor, bool farAnchor, i32 nearEdge, i32 farEdge) {
    Pair p;
    if (nearAnchor)
        p = {nearEdge, farEdge - nearEdge};
    else if (farAnchor)
        p = {farEdge, nearEdge - farEdge};
    else
        p = {nearEdge, nearEdge + farEdge};
    if (p.second < 0) p.second = 0;
    return p;
}

// Decides both the size bits in the flags byte and the bytes PutPair writes, so the two cannot
// disagree. A second value of 254 is still short and 255 is long; a first value of 127 is long
// too, although it would fit a signed byte.
bool IsShort(const Pair& p) { return p.second < 255 && p.first >= -126 && p.first <= 126; }

// A long pair holds a signed and an unsigned 16-bit value; larger offsets are cut to those.
void PutPair(Array<u8>* out, const Pair& p) {
    if (IsShort(p)) {
        Put8(out, static_cast<u8>(static_cast<i8>(p.first)));
        Put8(out, static_cast<u8>(p.second));
        return;
    }
    // Clamped before the casts, so that 40000 is stored as 32767 and does not wrap to a negative
    // offset.
    const i32 first = p.first < -32768 ? -32768 : (p.first > 32767 ? 32767 : p.first);
    const i32 second = p.second > 65535 ? 65535 : p.second;
    Put16(out, static_cast<u16>(static_cast<i16>(first)));
    Put16(out, static_cast<u16>(second));
}

struct Entry {
    u8 flags;
    Pair h;
    Pair v;
};

Entry EncodeWindow(const PrWindow& w) {
    const i32 left = MathRound(w.left), right = MathRound(w.right);
    const i32 bottom = MathRound(w.bottom), top = MathRound(w.top);
    Entry e;
    e.h = EncodePair(w.flags & PR_WINDOW_LEFT, w.flags & PR_WINDOW_RIGHT, left, right);
    e.v = EncodePair(w.flags & PR_WINDOW_BOTTOM, w.flags & PR_WINDOW_TOP, bottom, top);
    // The shown bit stays in place and the four anchor bits move down by one, which leaves room
    // for the two size bits. Flags 0x0D (shown, left, bottom) become 0x07. PR_WINDOW_ANCHOR_FLAG
    // would land on bit 0 and is masked out, so an entry does not carry it.
    e.flags = static_cast<u8>((w.flags & PR_WINDOW_SHOWN) | ((w.flags >> 1) & ENTRY_ANCHORS));
    if (IsShort(e.h)) e.flags |= ENTRY_H_SHORT;
    if (IsShort(e.v)) e.flags |= ENTRY_V_SHORT;
    return e;
}

// One flags byte plus 2 or 4 bytes per axis: 5, 7 or 9 in all.
u32 EntryBytes(const Entry& e) { return 1 + (IsShort(e.h) ? 2 : 4) + (IsShort(e.v) ? 2 : 4); }

// Bytes of an entry starting at p (flags byte only read); 0 when the flags byte is missing.
u32 EntryBytesAt(const u8* p, const u8* end) {
    if (p >= end) return 0;
    return 1 + ((*p & ENTRY_H_SHORT) ? 2 : 4) + ((*p & ENTRY_V_SHORT) ? 2 : 4);
}

// Reads in the order PutPair writes. The error flag is checked once after both reads, so the pair
// must not be used when this returns false.
bool ReadPair(LeReader* r, bool isShort, Pair* p) {
    if (isShort) {
        p->first = static_cast<i8>(r->U8());
        p->second = r->U8();
    } else {
        p->first = static_cast<i16>(r->U16());
        p->second = r->U16();
    }
    return !r->error;
}

// Inverse of EncodePair. With no anchor the far edge is the stored sum less the near edge: {10,
// 30} gives 10 and 20.
void DecodePair(bool nearAnchor, bool farAnchor, const Pair& p, float* nearEdge, float* farEdge) {
    if (nearAnchor) {
        *nearEdge = static_cast<float>(p.first);
        *farEdge = static_cast<float>(p.first + p.second);
    } else if (farAnchor) {
        *farEdge = static_cast<float>(p.first);
        *nearEdge = static_cast<float>(p.first + p.second);
    } else {
        *nearEdge = static_cast<float>(p.first);
        *farEdge = static_cast<float>(p.second - p.first);
    }
}

bool ReadEntry(LeReader* r, PrWindow* out) {
    const u8 flags = r->U8();
    Pair h, v;
    if (r->error || !ReadPair(r, flags & ENTRY_H_SHORT, &h) || !ReadPair(r, flags & ENTRY_V_SHORT, &v)) return false;
    // Moves the anchor bits back up: 0x07 becomes 0x0D. The output is written only after both
    // pairs were read, so a truncated entry leaves it untouched.
    out->flags = (flags & ENTRY_SHOWN) | (static_cast<u32>(flags & ENTRY_ANCHORS) << 1);
    DecodePair(out->flags & PR_WINDOW_LEFT, out->flags & PR_WINDOW_RIGHT, h, &out->left, &out->right);
    DecodePair(out->flags & PR_WINDOW_BOTTOM, out->flags & PR_WINDOW_TOP, v, &out->bottom, &out->top);
    return true;
}

// ---- Building ------------------------------------------------------------------------------------

void PutMap(Array<u8>* out, const u8* map, u32 n) {
    Put8(out, n);
    out->Append(map, n);
}

// Writes two maps of equal size behind one size byte. The first marks which flags the record
// knows, the second holds their values, so a flag that is 0 can be told from one the record does
// not mention.
void BuildFlags(Array<u8>* out, u32 store) {
    u8 present[MAP_BYTES_MAX] = {}, values[MAP_BYTES_MAX] = {};
    i32 highest = -1;
    for (u32 id = 0; id < PR_FLAG_COUNT; ++id) {
        const PrFlagDesc& d = g_prFlagDesc[id];
        if (d.store != store) continue;
        SetBit(present, d.bit);
        if (g_pr.flags[id] != 0) SetBit(values, d.bit);
        if (static_cast<i32>(d.bit) > highest) highest = static_cast<i32>(d.bit);
    }
    const u32 n = MapBytes(highest);
    const u32 at = BeginSection(out, 'f');
    PutMap(out, present, n);
    out->Append(values, n);
    EndSection(out, at);
}

// Holds only keys that differ from the default map, as (index, value) byte pairs. A map equal to
// the default gives a section with a count of 0.
void BuildKeyMap(Array<u8>* out) {
    const u32* defaults = PrDefaultKeyMap();
    const u32 at = BeginSection(out, 'k');
    const u32 countAt = out->Count();
    // Placeholder for the pair count, which is known only after the loop. It fits a byte because
    // there are 117 keys at most.
    Put8(out, 0);
    u32 count = 0;
    for (u32 i = 0; i < PR_KEY_COUNT; ++i) {
        if (g_pr.keyMap[i] == defaults[i]) continue;
        Put8(out, i);
        // Only the low byte of an entry is stored, although the comparison above uses all 32 bits.
        Put8(out, g_pr.keyMap[i] & 0xFF);
        ++count;
    }
    (*out)[countAt] = static_cast<u8>(count);
    EndSection(out, at);
}

// Strings are written in id order without ids, and ParseStrings walks the same table in the same
// order. Adding a string to a store or moving one therefore changes the record format.
void BuildStrings(Array<u8>* out, u32 store) {
    const u32 at = BeginSection(out, 's');
    for (u32 id = 0; id < PR_STRING_COUNT; ++id) {
        if (g_prStringDesc[id].store != store) continue;
        const char16_t* s = g_pr.strings[id];
        u32 len = StrLen(s);
        if (len > RECORD_STRING_CHARS) len = RECORD_STRING_CHARS;
        // The count includes the terminator, so an empty string is written as 1 followed by a zero
        // unit. A 255-character string is cut to 254, which makes the count 255, the largest a
        // byte holds.
        Put8(out, len + 1);
        for (u32 i = 0; i < len; ++i) Put16(out, s[i]);
        Put16(out, 0);
    }
    EndSection(out, at);
}

// Picks the narrowest of four widths, 4, 8, 16 or 32 bits, that holds the value.
u32 WidthClass(u32 v) {
    if (v < (1u << 4)) return 0;
    if (v < (1u << 8)) return 1;
    if (v < (1u << 16)) return 2;
    return 3;
}

void BuildNumbers(Array<u8>* out, u32 store) {
    u8 map[MAP_BYTES_MAX] = {};
    i32 highest = -1;
    for (u32 id = 0; id < PR_NUMBER_COUNT; ++id) {
        const PrNumberDesc& d = g_prNumberDesc[id];
        if (d.store != store) continue;
        SetBit(map, d.bit);
        if (static_cast<i32>(d.bit) > highest) highest = static_cast<i32>(d.bit);
    }
    const u32 n = MapBytes(highest);
    const u32 at = BeginSection(out, 'v');
    PutMap(out, map, n);
    BitWriter w;
    BitWriterInit(&w, out);
    // Values go out in ascending record-bit order, not id order, because the reader has only the
    // map to tell which number comes next.
    for (u32 bit = 0; bit < n * 8; ++bit) {
        if (!TestBit(map, bit)) continue;
        const i32 id = PrFindNumberByBit(store, bit);
        ASSERT(id >= 0);
        const u32 value = g_prNumberDesc[id].codes ? PrNumberToCode(static_cast<u32>(id), g_pr.numbers[id])
                                                   : g_pr.numbers[id];
        const u32 c = WidthClass(value);
        // Two bits of width class, then 4 << class bits of value. The value 5 takes 2 + 4 bits,
        // 200 takes 2 + 8, and 70000 takes 2 + 32.
        BitWriterWrite(&w, 2, c);
        BitWriterWrite(&w, 4u << c, value);
    }
    // Must come before EndSection, so that the last partly filled byte is written and counted in
    // the length.
    BitWriterFlush(&w);
    EndSection(out, at);
}

// A candidate for the placement section. BoundWindows clears kept or replaces entry, while id and
// bit stay fixed so that the order holds.
struct WindowEntry {
    u32 id;
    u32 bit;
    Entry entry;
    bool kept;
    bool fallenBack;  // already what its placement falls back to
};

// The placements of the store that the record holds, in record-bit order.
u32 CollectWindows(u32 store, WindowEntry* entries) {
    // Indexes ids by record bit first, so that the second loop yields entries in ascending bit
    // order. The size sum and BuildWindows rely on that order.
    i32 byBit[MAP_BYTES_MAX * 8];
    for (i32& id : byBit) id = -1;
    for (u32 id = 0; id < PR_WINDOW_COUNT; ++id)
        if (g_prWindowDesc[id].store == store) byBit[g_prWindowDesc[id].bit] = static_cast<i32>(id);
    u32 count = 0;
    for (u32 bit = 0; bit < MAP_BYTES_MAX * 8; ++bit) {
        const i32 id = byBit[bit];
        if (id < 0) continue;
        const PrWindow& w = g_pr.windows[id];
        if ((w.flags & WINDOW_UNSAVED_BITS) == WINDOW_UNSAVED_BITS) continue;
        entries[count++] = {static_cast<u32>(id), bit, EncodeWindow(w), true, false};
    }
    return count;
}

// Must match what BuildWindows writes: 3 bytes of tag and length, 1 size byte, the map and the
// entries. The last kept entry has the highest bit, so dropping it can shorten the map as well.
u32 WindowSectionBytes(const WindowEntry* entries, u32 count) {
    i32 highest = -1;
    u32 bytes = 0;
    for (u32 i = 0; i < count; ++i) {
        if (!entries[i].kept) continue;
        highest = static_cast<i32>(entries[i].bit);
        bytes += EntryBytes(entries[i].entry);
    }
    return 3 + 1 + MapBytes(highest) + bytes;
}

// Bytes-first choice among the kept entries, fallen back or not (the later record bit among equals).
i32 LongestEntry(const WindowEntry* entries, u32 count, bool fallenBack) {
    i32 pick = -1;
    for (u32 i = 0; i < count; ++i) {
        if (!entries[i].kept || entries[i].fallenBack != fallenBack) continue;
        if (pick < 0 || EntryBytes(entries[i].entry) >= EntryBytes(entries[pick].entry)) pick = static_cast<i32>(i);
    }
    return pick;
}

// Keeps the record within its limit by putting the longest placement entries first back to their
// defaults: a placement shown by default leaves the record, any other gets its default's entry.
// Merely leaving the latter out would bring its default back at the next load, which is written,
// so a client that loads the record would not build it again. Only when every entry is a default
// and the record is still too long do default entries leave it, in the same order, so that a client
// that loads it comes to the same choice.
void BoundWindows(WindowEntry* entries, u32 count, u32 otherBytes, u32 limit) {
    // The size is worked out again on each pass, since a fallback entry may be shorter, equal or
    // longer than the one it replaces. The loop ends because a pass either marks an entry as
    // fallen back or removes one, and neither is undone.
    while (otherBytes + WindowSectionBytes(entries, count) > limit) {
        i32 pick = LongestEntry(entries, count, false);
        if (pick >= 0) {
            WindowEntry& e = entries[pick];
            PrWindow fallback;
            PrDefaultWindow(e.id, &fallback);
            if ((fallback.flags & WINDOW_UNSAVED_BITS) == WINDOW_UNSAVED_BITS)
                e.kept = false;
            else
                e.entry = EncodeWindow(fallback);
            // Keeps the entry from being picked again in the first stage. Entries that already
            // equal their default start out unmarked, so picking one merely marks it.
            e.fallenBack = true;
            continue;
        }
        pick = LongestEntry(entries, count, true);
        // Nothing is left to remove; the caller checks the finished size against the limit again.
        if (pick < 0) return;
        entries[pick].kept = false;
    }
}

// The section is written even with no entries, as a size byte of 0. Entries must follow the map's
// bit order, which the array already has.
void BuildWindows(Array<u8>* out, const WindowEntry* entries, u32 count) {
    u8 map[MAP_BYTES_MAX] = {};
    i32 highest = -1;
    for (u32 i = 0; i < count; ++i) {
        if (!entries[i].kept) continue;
        SetBit(map, entries[i].bit);
        highest = static_cast<i32>(entries[i].bit);
    }
    const u32 at = BeginSection(out, 'w');
    PutMap(out, map, MapBytes(highest));
    for (u32 i = 0; i < count; ++i) {
        if (!entries[i].kept) continue;
        const Entry& e = entries[i].entry;
        Put8(out, e.flags);
        PutPair(out, e.h);
        PutPair(out, e.v);
    }
    EndSection(out, at);
}

// ---- Applying ------------------------------------------------------------------------------------

// Reads a bit map (byte n, n bytes) into `map`; false when it runs past the end.
bool ReadMap(LeReader* r, u8* map, u32* bits) {
    const u32 n = r->U8();
    const u8* p = r->Take(n);
    if (!p) return false;
    // Clears the whole buffer, so callers must pass 256 bytes. The size byte is at most 255, so
    // the copy always fits.
    std::memset(map, 0, 256);
    std::memcpy(map, p, n);
    *bits = n * 8;
    return true;
}

bool ParseFlags(LeReader* r, u32 store) {
    const u32 n = r->U8();
    const u8* present = r->Take(n);
    const u8* values = r->Take(n);
    if (!present || !values) return false;
    for (u32 bit = 0; bit < n * 8; ++bit) {
        if (!TestBit(present, bit)) continue;
        const i32 id = PrFindFlagByBit(store, bit);
        // Bits without a flag in this store are skipped, so a retired record bit does no harm.
        // Flags are applied as they are read and stay applied if a later section is damaged.
        if (id >= 0) PrApplyFlag(static_cast<u32>(id), TestBit(values, bit), false);
    }
    return true;
}

bool ParseKeyMap(LeReader* r, u32 store) {
    u32 copy[PR_KEY_COUNT];
    // The pairs are laid over the current map, so keys the section does not name keep their
    // present value.
    std::memcpy(copy, g_pr.keyMap, sizeof copy);
    const u32 count = r->U8();
    bool ok = !r->error;
    for (u32 i = 0; ok && i < count; ++i) {
        const u8* pair = r->Take(2);
        // An index of 117 or more counts as damage and ends the loop. The pairs before it are
        // still applied below, while the result reports the failure.
        if (!pair || pair[0] >= PR_KEY_COUNT) {
            ok = false;
            break;
        }
        copy[pair[0]] = pair[1];
    }
    // The character record carries a key map of old, which nothing uses any more.
    if (store == PR_STORE_ACCOUNT) PrApplyKeyMap(copy, false);
    return ok;
}

bool ParseStrings(LeReader* r, u32 store) {
    for (u32 id = 0; id < PR_STRING_COUNT; ++id) {
        if (g_prStringDesc[id].store != store) continue;
        const u32 count = r->U8();
        if (r->error) return false;
        // A count of 0 has no characters after it, not even a terminator, and leaves the current
        // string unchanged.
        if (count == 0) continue;
        const u8* chars = r->Take(2 * count);
        if (!chars) return false;
        char16_t text[PR_STRING_CHARS];
        for (u32 i = 0; i + 1 < count; ++i) text[i] = static_cast<char16_t>(LeRead16(chars + 2 * i));
        // The last unit of the record is ignored and a terminator set in its place, so the text
        // ends even if the record's did not. The largest count, 255, still fits the 256-unit
        // buffer.
        text[count - 1] = 0;
        PrApplyString(id, text, false);
    }
    return true;
}

bool ParseNumbers(LeReader* r, u32 store) {
    u8 map[256];
    u32 bits;
    if (!ReadMap(r, map, &bits)) return false;
    BitReader br;
    // The bit reader starts at the byte reader's position and may run to the end of the record.
    BitReaderInit(&br, r->pos, static_cast<u32>(r->Remaining()));
    for (u32 bit = 0; bit < bits; ++bit) {
        if (!TestBit(map, bit)) continue;
        const u32 c = BitReaderRead(&br, 2);
        // Read even when no number has this bit, because skipping it would shift all values after
        // it.
        const u32 code = BitReaderRead(&br, 4u << c);
        if (br.error) return false;
        const i32 id = PrFindNumberByBit(store, bit);
        if (id >= 0) PrApplyNumberCode(static_cast<u32>(id), code, false);
    }
    // Moves the byte reader past the bytes the bit reader consumed, so that the next section's tag
    // is found.
    r->Take(BitReaderBytesUsed(&br));
    return true;
}

bool ParseWindows(LeReader* r, u32 store) {
    u8 map[256];
    u32 bits;
    if (!ReadMap(r, map, &bits)) return false;
    for (u32 bit = 0; bit < bits; ++bit) {
        if (!TestBit(map, bit)) continue;
        PrWindow w;
        // The entry must be read before its id is looked up: its length lies in its own flags
        // byte, and an unknown placement still has to be stepped over.
        if (!ReadEntry(r, &w)) return false;
        const i32 id = PrFindWindowByBit(store, bit);
        if (id >= 0) PrApplyWindow(static_cast<u32>(id), &w, false);
    }
    return true;
}

// Expects at least 2 bytes. The length field is used only to skip unknown tags; a known section
// ends where its parser stops, so each parser must consume exactly what its builder writes.
bool ParseSections(u32 store, const u8* data, u32 size) {
    LeReader r(data + 2, size - 2);
    while (r.Remaining() > 0) {
        if (r.Remaining() < 3) return false;
        const u8 tag = r.U8();
        const u16 length = r.U16();
        bool ok;
        switch (tag) {
            case 'f': ok = ParseFlags(&r, store); break;
            case 'k': ok = ParseKeyMap(&r, store); break;
            case 's': ok = ParseStrings(&r, store); break;
            case 'v': ok = ParseNumbers(&r, store); break;
            case 'w': ok = ParseWindows(&r, store); break;
            default: ok = r.Take(length) != nullptr; break;
        }
        if (!ok) return false;
    }
    return true;
}

// An account record that arrived in an older version gets the placements of that version's
// layout changes back at their defaults.
void ResetPlacementsOfVersion(u32 version) {
    switch (version) {
        case 4:
            PrSetWindowDefault(17, false);
            PrSetWindowDefault(55, false);
            break;
        case 5: PrSetWindowDefault(6, false); break;
        case 6: PrSetWindowDefault(72, false); break;
        case 7: PrSetWindowDefault(54, false); break;
        default: break;
    }
}

// ---- Upgrade steps -------------------------------------------------------------------------------

void PutVersion(Array<u8>* out, const u8* data, u32 size) { Put16(out, static_cast<u32>(LeRead16(data)) + 1u); }

// Copies `n` bytes from the reader; false when they run past the end.
bool CopyBytes(LeReader* r, Array<u8>* out, u32 n) {
    const u8* p = r->Take(n);
    if (!p) return false;
    out->Append(p, n);
    return true;
}

// A payload of byte n followed by 2n bytes (old key maps, flag maps and strings).
bool CopyCounted(LeReader* r, Array<u8>* out) {
    const u32 n = r->U8();
    if (r->error) return false;
    Put8(out, n);
    return CopyBytes(r, out, 2 * n);
}

// Version 1 held flags as one 16-bit word. The result has a map of present bits (3 to 6) and a
// word of values, with bit 6 inverted: an old word of 0x08 becomes 0x48, and 0x48 becomes 0x08.
bool AccountStep1(u32 size, const u8* data, void*, Array<u8>* out) {
    if (size < 2) return false;
    PutVersion(out, data, size);
    LeReader r(data + 2, size - 2);
    while (r.Remaining() > 0) {
        const u8 tag = r.U8();
        Put8(out, tag);
        if (tag == 'f') {
            const u32 old = r.U16();
            if (r.error) return false;
            Put16(out, 0x0078);
            Put16(out, (old & 0x38) | (~old & 0x40));
        } else if (tag == 'k') {
            if (!CopyCounted(&r, out)) return false;
        } else {
            // Sections have no length at this version, so an unknown tag cannot be skipped and the
            // upgrade fails.
            return false;
        }
    }
    return true;
}

// Puts the map size in front of the flags: 2, then the two present bytes and two value bytes that
// were already there.
bool AccountStep2(u32 size, const u8* data, void*, Array<u8>* out) {
    if (size < 2) return false;
    PutVersion(out, data, size);
    LeReader r(data + 2, size - 2);
    while (r.Remaining() > 0) {
        const u8 tag = r.U8();
        Put8(out, tag);
        if (tag == 'f') {
            Put8(out, 2);
            if (!CopyBytes(&r, out, 4)) return false;
        } else if (tag == 'k') {
            if (!CopyCounted(&r, out)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Gives each section its length field. Placement sections are copied entry by entry, not as a
// block, because some of their flags bytes change.
bool AccountStep3(u32 size, const u8* data, void*, Array<u8>* out) {
    if (size < 2) return false;
    PutVersion(out, data, size);
    LeReader r(data + 2, size - 2);
    while (r.Remaining() > 0) {
        const u8 tag = r.U8();
        const u32 at = BeginSection(out, static_cast<char>(tag));
        if (tag == 'f' || tag == 'k' || tag == 's') {
            if (!CopyCounted(&r, out)) return false;
        } else if (tag == 'w') {
            u8 map[256];
            u32 bits;
            if (!ReadMap(&r, map, &bits)) return false;
            PutMap(out, map, bits / 8);
            for (u32 bit = 0; bit < bits; ++bit) {
                if (!TestBit(map, bit)) continue;
                const u32 bytes = EntryBytesAt(r.pos, r.end);
                // Kept as an index because the append may move the storage.
                const u32 first = out->Count();
                if (bytes == 0 || !CopyBytes(&r, out, bytes)) return false;
                const i32 id = PrFindWindowByBit(PR_STORE_ACCOUNT, bit);
                // Placements 44 to 72 come out hidden. Clearing the shown bit leaves the size bits
                // alone, so the entry's length is still right. An unknown bit gives -1 and is
                // copied unchanged.
                if (id >= 44 && id <= 72) (*out)[first] = static_cast<u8>((*out)[first] & ~ENTRY_SHOWN);
            }
        } else {
            return false;
        }
        EndSection(out, at);
    }
    return true;
}

// For versions whose layout did not change: copies the payload as it is and raises only the
// version.
bool VersionOnlyStep(u32 size, const u8* data, void*, Array<u8>* out) {
    if (size < 2) return false;
    PutVersion(out, data, size);
    out->Append(data + 2, size - 2);
    return true;
}

bool CharacterStep2(u32 size, const u8* data, void*, Array<u8>* out) {
    // A flags byte, then (index, value) pairs to the end.
    if (size < 3 || (size - 3) % 2 != 0) return false;
    const u32 pairs = (size - 3) / 2;
    // The pair count has to fit the single byte written in front of the pairs.
    if (pairs > 255) return false;
    PutVersion(out, data, size);
    const u8 old = data[2];
    Put8(out, 'f');
    // Old bits 0, 1 and 2 move to bits 3, 4 and 5: a flags byte of 5 becomes 0x28.
    Put16(out, ((old & 1) << 3) | ((old & 2) << 3) | ((old & 4) << 3));
    if (pairs) {
        Put8(out, 'k');
        Put8(out, pairs);
        out->Append(data + 3, 2 * pairs);
    }
    return true;
}

bool CharacterStep3(u32 size, const u8* data, void*, Array<u8>* out) {
    if (size < 2) return false;
    PutVersion(out, data, size);
    LeReader r(data + 2, size - 2);
    while (r.Remaining() > 0) {
        const u8 tag = r.U8();
        Put8(out, tag);
        if (tag == 'f') {
            const u32 flags = r.U16();
            if (r.error) return false;
            // The same word serves as present map and as values, so only flags that were set are
            // mentioned. A word of 0x28 sets bits 3 and 5, and a flag that was clear keeps
            // whatever value it has at load.
            Put16(out, flags);
            Put16(out, flags);
        } else if (tag == 'k') {
            if (!CopyCounted(&r, out)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Version 4 placement sections: byte n, then n entries of an id byte and a placement entry.
bool SkipOldWindows(LeReader* r) {
    const u32 n = r->U8();
    if (r->error) return false;
    for (u32 i = 0; i < n; ++i) {
        r->U8();
        if (r->error) return false;
        const u32 bytes = EntryBytesAt(r->pos, r->end);
        if (bytes == 0 || !r->Take(bytes)) return false;
    }
    return true;
}

// Adds section lengths and the flag map size. Key map and placement sections are dropped, yet
// still walked, since only their contents tell where the next tag begins. The tag is therefore not
// copied up front as in the earlier steps.
bool CharacterStep4(u32 size, const u8* data, void*, Array<u8>* out) {
    if (size < 2) return false;
    PutVersion(out, data, size);
    LeReader r(data + 2, size - 2);
    while (r.Remaining() > 0) {
        const u8 tag = r.U8();
        if (tag == 'f') {
            const u32 at = BeginSection(out, 'f');
            Put8(out, 2);
            if (!CopyBytes(&r, out, 4)) return false;
            EndSection(out, at);
        } else if (tag == 'k') {
            const u32 n = r.U8();
            if (r.error || !r.Take(2 * n)) return false;
        } else if (tag == 'w') {
            if (!SkipOldWindows(&r)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Indexed by the version a step reads, so raising PR_ACCOUNT_VERSION needs one more entry here.
const RecordUpgradeStep s_accountSteps[PR_ACCOUNT_VERSION] = {
    nullptr,  // version 0 was never used
    AccountStep1, AccountStep2, AccountStep3, VersionOnlyStep, VersionOnlyStep, VersionOnlyStep, VersionOnlyStep,
};

const RecordUpgradeStep s_characterSteps[PR_CHARACTER_VERSION] = {
    nullptr, nullptr,  // versions 0 and 1 were never used
    CharacterStep2, CharacterStep3, CharacterStep4,
};

}  // namespace

void PrBuildRecord(u32 store) {
    ASSERT(store == PR_STORE_ACCOUNT || store == PR_STORE_CHARACTER);
    Array<u8> record(RECORD_CAPACITY);
    record.Reserve(RECORD_CAPACITY);
    Put16(&record, CurrentVersion(store));
    BuildFlags(&record, store);
    if (store == PR_STORE_ACCOUNT) BuildKeyMap(&record);
    BuildStrings(&record, store);
    BuildNumbers(&record, store);

    WindowEntry entries[PR_WINDOW_COUNT];
    const u32 count = CollectWindows(store, entries);
    const u32 limit = store == PR_STORE_ACCOUNT ? PR_ACCOUNT_RECORD_LIMIT : PR_CHARACTER_RECORD_LIMIT;
    // Placements come last because they are the only part that can give way; the bytes already
    // written count against the limit.
    BoundWindows(entries, count, record.Count(), limit);
    BuildWindows(&record, entries, count);

    // Without placements every store's record stays well below its limit; this only guards the
    // senders' checks.
    if (record.Count() > limit) {
        LogPrintA(2, "Pref: record of store %u too large (%u bytes), not sent", store, record.Count());
        return;
    }
    const PrServices* services = PrGetServices();
    if (store == PR_STORE_ACCOUNT) {
        // The buffer belongs to this function and is gone when it returns.
        if (services->gcSetAccountPrefs) services->gcSetAccountPrefs(record.Count(), record.Data());
    } else {
        if (services->charSendPrefs) services->charSendPrefs(record.Count(), record.Data());
    }
}

// Returns the version reached; PrParseRecord takes anything but the current version as failure.
u32 PrUpgradeRecord(u32 store, u32 size, const void* record, Array<u8>* out) {
    ASSERT(store == PR_STORE_ACCOUNT || store == PR_STORE_CHARACTER);
    ASSERT(size >= 2 && record != nullptr);
    const u8* data = static_cast<const u8*>(record);
    const RecordUpgradeStep* steps = store == PR_STORE_ACCOUNT ? s_accountSteps : s_characterSteps;
    return RecordUpgrade(size, data, LeRead16(data), CurrentVersion(store), steps, nullptr, out);
}

bool PrParseRecord(u32 store, u32 size, const void* record) {
    ASSERT(store == PR_STORE_ACCOUNT || store == PR_STORE_CHARACTER);
    if (!record || size < 2) return false;
    const u8* data = static_cast<const u8*>(record);
    const u16 current = CurrentVersion(store);
    const u16 version = LeRead16(data);
    // A record from a newer version is ignored whole, as its layout is unknown here.
    if (version > current) return false;

    // Declared outside the branch because data points into it until the sections are parsed.
    Array<u8> upgraded(RECORD_CAPACITY);
    if (version < current) {
        if (PrUpgradeRecord(store, size, data, &upgraded) != current) return false;
        ASSERT(upgraded.Count() >= 2 && LeRead16(upgraded.Data()) == current);
        data = upgraded.Data();
        size = upgraded.Count();
    }
    if (!ParseSections(store, data, size)) return false;
    // Uses the version the record arrived with, not the upgraded one, and runs after the parse,
    // which would otherwise overwrite the defaults. A record already at the current version
    // matches no case.
    if (store == PR_STORE_ACCOUNT) ResetPlacementsOfVersion(version);
    return true;
}

void PrLoadAccountData(u32 size, const void* record) {
    // Zero with a null record is allowed: nothing is parsed, and the current key map is still
    // handed over.
    ASSERT(size != 0 || record == nullptr);
    PrParseRecord(PR_STORE_ACCOUNT, size, record);
    const PrServices* services = PrGetServices();
    if (services->frameSetKeyMap) services->frameSetKeyMap(PR_KEY_COUNT, g_pr.keyMap);
}

void PrLoadCharacterData(u32 size, const void* record) {
    ASSERT(size != 0 || record == nullptr);
    PrParseRecord(PR_STORE_CHARACTER, size, record);
}
