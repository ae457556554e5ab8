// The manifest file, the download file lists and the character summary record as bytes.
#include "Client/Mission/MsCliCodec.h"

#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/RecordUpgrade.h"
#include "Base/rtl/Riff.h"

namespace {

// These indexes are the file order: MsCliManifestBuild begins the chunks as 0, 1, 2 and
// MsCliManifestParse asks for them by the same numbers, so changing one breaks files already
// written.
enum : u32 {
    CHUNK_HEAD = 0,
    CHUNK_KNOWN = 1,
    CHUNK_VALUES = 2,
};
// Two words of reset time, low word first, then one word with the map count.
constexpr u32 HEAD_BYTES = 12;
constexpr u32 VALUE_BYTES = 4 * MS_MANIFEST_MAPS;

// Appends `n` bytes to `out` and returns where they start.
u8* Grow(Array<u8>* out, u32 n) {
    const u32 at = out->Count();
    out->SetCount(at + n, true);
    // The address is taken after the resize, which may move the storage. For the same reason a
    // pointer from here must be used up before the array grows again.
    return out->Data() + at;
}

}  // namespace

bool MsCliManifestParse(const void* data, u32 size, MsCliManifest* out) {
    if (RiffGetType(size, data) != MS_MANIFEST_RIFF_TYPE) return false;
    HRiff riff = RiffOpen(RIFF_FLAG_USER_DATA, size, data);
    if (!riff) return false;
    u32 headSize = 0, knownSize = 0, valueSize = 0;
    const u8* head = static_cast<const u8*>(RiffReadChunk(riff, CHUNK_HEAD, &headSize));
    const u8* known = static_cast<const u8*>(RiffReadChunk(riff, CHUNK_KNOWN, &knownSize));
    const u8* values = static_cast<const u8*>(RiffReadChunk(riff, CHUNK_VALUES, &valueSize));
    // The order of the tests matters: the null checks come first, and the size of the head is
    // settled before its word at offset 8 is read.
    const bool valid = head && known && values && headSize == HEAD_BYTES && LeRead32(head + 8) == MS_MANIFEST_MAPS &&
                       knownSize == MS_MANIFEST_KNOWN_BYTES && valueSize == VALUE_BYTES;
    // Nothing is stored until all three chunks have passed, so a refused file leaves `out` as it
    // was.
    if (valid) {
        out->resetTime = u64(LeRead32(head)) | u64(LeRead32(head + 4)) << 32;
        std::memcpy(out->known, known, MS_MANIFEST_KNOWN_BYTES);
        for (u32 i = 0; i < MS_MANIFEST_MAPS; ++i) out->values[i] = LeRead32(values + 4 * i);
    }
    // Chunks that were read are released on the refusing path too, and before the handle they
    // belong to is closed.
    if (head) RiffReleaseChunk(riff, CHUNK_HEAD);
    if (known) RiffReleaseChunk(riff, CHUNK_KNOWN);
    if (values) RiffReleaseChunk(riff, CHUNK_VALUES);
    HandleClose(riff);
    return valid;
}

void MsCliManifestBuild(const MsCliManifest& m, Array<u8>* out) {
    HRiff riff = RiffCreate(MS_MANIFEST_RIFF_TYPE);
    u8* head = Grow(RiffBeginChunk(riff, CHUNK_HEAD), HEAD_BYTES);
    LeWrite32(head, u32(m.resetTime));
    LeWrite32(head + 4, u32(m.resetTime >> 32));
    // The parser compares this count with its own MS_MANIFEST_MAPS, so a build with a different
    // number of maps refuses the file instead of misplacing values.
    LeWrite32(head + 8, MS_MANIFEST_MAPS);
    RiffEndChunk(riff, CHUNK_HEAD);
    RiffBeginChunk(riff, CHUNK_KNOWN)->Append(m.known, MS_MANIFEST_KNOWN_BYTES);
    RiffEndChunk(riff, CHUNK_KNOWN);
    u8* values = Grow(RiffBeginChunk(riff, CHUNK_VALUES), VALUE_BYTES);
    for (u32 i = 0; i < MS_MANIFEST_MAPS; ++i) LeWrite32(values + 4 * i, m.values[i]);
    RiffEndChunk(riff, CHUNK_VALUES);
    RiffWrite(riff, out);
    HandleClose(riff);
}

bool MsCliManifestDecodeList(const u8* data, u32 size, Array<u32>* out) {
    LeReader r(data, size);
    // The count only sizes the reservation below and marks the empty list; the loop runs until the
    // bytes end, not until `count` ids are read.
    const u32 count = r.U16();
    if (r.error) return false;
    if (count == 0) return true;
    u32 id = r.U32();
    if (r.error) return false;
    // Every further id takes at least one byte: the count reserves no more than the bytes can hold.
    const u32 most = 1 + u32(r.Remaining());
    // With a count of 65535 and 3 bytes left, `most` is 4 and room for 4 ids is reserved.
    out->Reserve(out->Count() + (count < most ? count : most));
    if (id) out->Push(id);
    while (r.Remaining()) {
        const u8 b = r.U8();
        u32 step;
        // The three forms cover steps 1 to 254, 255 to 65790, and any 32-bit step. Byte 253 adds
        // 254, while byte 254 followed by 0 adds 255.
        if (b < 254)
            step = b + 1u;
        else if (b == 254)
            step = r.U16() + 255u;
        else
            step = r.U32();
        // A step cut off in the middle is caught before it is added, so no id is made from partial
        // bytes.
        if (r.error) return false;
        id += step;
        // A 0 is not stored but stays the base of the next step, so the ids after it still come
        // out right.
        if (id) out->Push(id);
    }
    return true;
}

void MsCliManifestEncodeList(const u32* ids, u32 count, Array<u8>* out) {
    // Two bytes of count, plus four of first id when there is one. `head` is filled before the
    // loop grows the array again.
    u8* head = Grow(out, count ? 6 : 2);
    LeWrite16(head, u16(count));
    if (!count) return;
    LeWrite32(head + 2, ids[0]);
    for (u32 i = 1; i < count; ++i) {
        // The subtraction wraps: going from 10 to 5 gives 0xFFFFFFFB, which the decoder adds back
        // to reach 5. Such falling ids, and a repeated id with step 0, take the five-byte form.
        const u32 step = ids[i] - ids[i - 1];
        if (step >= 1 && step <= 254) {
            // Stored less one, so step 254 becomes byte 253 and the bytes 254 and 255 stay free as
            // markers.
            out->Push(u8(step - 1));
        } else if (step >= 255 && step <= 255u + 0xFFFF) {
            u8* p = Grow(out, 3);
            p[0] = 254;
            LeWrite16(p + 1, u16(step - 255));
        } else {
            u8* p = Grow(out, 5);
            p[0] = 255;
            LeWrite32(p + 1, step);
        }
    }
}

// ---- Character summary record ---------------------------------------------------------------------
namespace {

// The first 28 bytes are laid out alike in all versions handled here: version, map id, two words
// and the four-word guild key.
constexpr u32 OFF_PACKED = 28;
constexpr u32 OFF_COUNT = 32;
constexpr u32 OFF_V3_ITEMS = 33;  // version 3: right after the count

// The item count of a record of at least 37 bytes whose items of `itemBytes` start at `itemsAt`,
// or -1 when the count is above 5 or the items run past the size.
// The head ends where the items start: 33 bytes in version 3, whose record of no item is that
// short, and 37 bytes from version 4 on.
i32 CheckedCount(u32 size, const u8* data, u32 itemsAt, u32 itemBytes) {
    // Items start at 33 or later, so passing this test also makes the count byte at 32 readable.
    if (size < itemsAt) return -1;
    const u32 count = data[OFF_COUNT];
    // The count is bounded before it is multiplied. A version-4 record with 2 items needs 37 + 4 *
    // 2 = 45 bytes; longer records are accepted.
    if (count > MS_SUMMARY_MAX_ITEMS || size < itemsAt + itemBytes * count) return -1;
    return i32(count);
}

// Version 3 has no packed word and its 4-byte items start at 33.
bool Upgrade3(u32 size, const u8* data, void* context, Array<u8>* out) {
    const i32 count = CheckedCount(size, data, OFF_V3_ITEMS, 4);
    if (count < 0 || LeRead16(data) != 3) return false;
    u8* p = Grow(out, MS_SUMMARY_HEAD_BYTES + 4 * u32(count));
    std::memcpy(p, data, OFF_PACKED);
    LeWrite16(p, 4);
    const u32 kind = (LeRead32(data + 8) >> 20) & 0xF;
    // The packed word is new in version 4, so its low four bits, read later as valueB, are derived
    // from bits 20 to 23 of wordA: 2 for kinds 7 and 8, otherwise 1. The other packed fields start
    // at 0.
    LeWrite32(p + OFF_PACKED, kind == 7 || kind == 8 ? 1u << 1 : 1u << 0);
    p[OFF_COUNT] = u8(count);
    std::memcpy(p + MS_SUMMARY_HEAD_BYTES, data + OFF_V3_ITEMS, 4 * u32(count));
    *static_cast<u32*>(context) = 1;
    return true;
}

bool Upgrade4(u32 size, const u8* data, void*, Array<u8>* out) {
    const i32 count = CheckedCount(size, data, MS_SUMMARY_HEAD_BYTES, 4);
    if (count < 0) return false;
    const u32 bytes = MS_SUMMARY_HEAD_BYTES + 4 * u32(count);
    u8* p = Grow(out, bytes);
    std::memcpy(p, data, bytes);
    LeWrite16(p, 5);
    // Keeps bits 0 to 13, clears what lies above and sets bit 14, so a record from before version
    // 5 reads back with flagE 1.
    LeWrite32(p + OFF_PACKED, (LeRead32(data + OFF_PACKED) & 0x3FFF) | 1u << 14);
    return true;
}

bool Upgrade5(u32 size, const u8* data, void*, Array<u8>* out) {
    const i32 count = CheckedCount(size, data, MS_SUMMARY_HEAD_BYTES, 4);
    if (count < 0) return false;
    u8* p = Grow(out, MS_SUMMARY_HEAD_BYTES + 5 * u32(count));
    std::memcpy(p, data, MS_SUMMARY_HEAD_BYTES);
    LeWrite16(p, 6);
    // Items widen from 4 to 5 bytes with a last byte of 0, so item 1 moves from offset 41 to 42.
    for (i32 i = 0; i < count; ++i) {
        std::memcpy(p + MS_SUMMARY_HEAD_BYTES + 5 * i, data + MS_SUMMARY_HEAD_BYTES + 4 * i, 4);
        p[MS_SUMMARY_HEAD_BYTES + 5 * i + 4] = 0;
    }
    return true;
}

// Indexed by the version a step starts from; each step writes the next version number. Versions 0
// to 2 have no step.
constexpr RecordUpgradeStep kUpgrades[MS_SUMMARY_VERSION] = {nullptr, nullptr, nullptr, Upgrade3, Upgrade4, Upgrade5};

}  // namespace

void MsCliSummaryWrite(const MsCliSummary* s, Array<u8>* out) {
    ASSERT(s && s->itemCount <= MS_SUMMARY_MAX_ITEMS);
    const u32 bytes = MS_SUMMARY_HEAD_BYTES + 5 * s->itemCount;
    LeWriter w(Grow(out, bytes), bytes);
    w.U16(u16(MS_SUMMARY_VERSION));
    w.U16(u16(s->mapId));
    w.U32(s->summaryValue);
    w.U32(s->wordA);
    for (u32 k : s->guildKey) w.U32(k);
    // Bits 15-31 are read by no one: zeros, as are the four bytes after the count.
    w.U32((s->valueB & 0xF) | (s->valueC & 0x1F) << 4 | (s->pvp & 1) << 9 | (s->valueD & 0xF) << 10 |
          (s->flagE & 1) << 14);
    w.U8(u8(s->itemCount));
    w.U32(0);
    for (u32 i = 0; i < s->itemCount; ++i) {
        w.U16(u16(s->items[i].first));
        w.U16(u16(s->items[i].second));
        w.U8(u8(s->items[i].third));
    }
    // The room made above and the fields written must match to the byte: 37 + 5 * 2 = 47 for two
    // items.
    ASSERT(!w.error && w.pos == w.end);
}

u32 MsCliSummaryRead(u32 size, const u8* bytes, MsCliSummary* out, u32* upgraded) {
    *upgraded = 0;
    if (size < 2 || !bytes) return 0;
    const u32 version = LeRead16(bytes);
    // A newer version is refused at once, since the steps only lead upwards.
    if (version > MS_SUMMARY_VERSION) return 0;
    Array<u8> record;
    u32 stepped = 0;
    if (RecordUpgrade(size, bytes, version, MS_SUMMARY_VERSION, kUpgrades, &stepped, &record) != MS_SUMMARY_VERSION)
        return 0;
    const u8* d = record.Data();
    // No step takes a version-6 record, so a record that arrives as version 6 has its count and
    // size checked here.
    const i32 count = CheckedCount(record.Count(), d, MS_SUMMARY_HEAD_BYTES, 5);
    if (count < 0) return 0;
    // Filled locally from zero: unused items stay 0, and `out` is not touched by a refused record.
    MsCliSummary s{};
    s.mapId = LeRead16(d + 2);
    s.summaryValue = LeRead32(d + 4);
    s.wordA = LeRead32(d + 8);
    for (u32 k = 0; k < 4; ++k) s.guildKey[k] = LeRead32(d + 12 + 4 * k);
    // A packed word of 0x4232 gives valueB 2, valueC 3, pvp 1, valueD 0 and flagE 1.
    // MsCliSummaryWrite uses the same shifts, so both must change together.
    const u32 packed = LeRead32(d + OFF_PACKED);
    s.valueB = packed & 0xF;
    s.valueC = (packed >> 4) & 0x1F;
    s.pvp = (packed >> 9) & 1;
    s.valueD = (packed >> 10) & 0xF;
    s.flagE = (packed >> 14) & 1;
    s.itemCount = u32(count);
    for (u32 i = 0; i < s.itemCount; ++i) {
        const u8* item = d + MS_SUMMARY_HEAD_BYTES + 5 * i;
        s.items[i] = {LeRead16(item), LeRead16(item + 2), item[4]};
    }
    *out = s;
    *upgraded = stepped;
    return 1;
}
