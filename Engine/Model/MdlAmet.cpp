/*
 * Looks up texture stages, material entries and constants in a binary table without unpacking it.
 * AmetValidate, directly or through AmetLoad, fills an AmetTable that points into the caller's
 * bytes, so those must outlive it and stay put. AmetFindKey turns a key into the position that the
 * keyIndex arguments expect. The file-local helpers hold most range checks, and failure is a 0
 * result, or -1 from the two finders. AmetFixup alone rewrites the bytes.
 */
#include "Engine/Model/MdlAmet.h"

#include <algorithm>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Str.h"
#include "Engine/Model/MdlLoad.h"

namespace {

// Every position below is a byte position in the table's bytes, checked in 64 bits.
bool Fits(const AmetTable* t, u64 pos, u64 bytes) {
    // Testing pos first keeps size - pos from wrapping. With size 100, four bytes fit at 96 but
    // not at 97, and an empty array may sit at 100.
    return t && t->bytes && pos <= t->size && bytes <= t->size - pos;
}

// Outside the bytes the answer is 0, just like a stored 0, so a header cut short reads as having
// no keys or materials.
u32 Word(const AmetTable* t, u64 pos) {
    return Fits(t, pos, 4) ? LeRead32(t->bytes + pos) : 0;
}

// Follows the offset word at pos to an array of count elements of the size; false when the word
// or the array lies outside the bytes. Offsets are taken as signed, so a table may point back.
bool Follow(const AmetTable* t, u64 pos, u64 count, u64 elemBytes, u64* target) {
    if (!Fits(t, pos, 4)) return false;
    // The offset counts from its own word: 48 stored at position 28 leads to 76, and -8 there
    // leads to 20. Summing in i64 makes a target before the table negative instead of wrapping.
    const i64 to = i64(pos) + i32(LeRead32(t->bytes + pos));
    if (to < 0 || !Fits(t, u64(to), count * elemBytes)) return false;
    *target = u64(to);
    return true;
}

// The position of element i of the array whose offset is at the header word.
bool HeaderArray(const AmetTable* t, u32 headerOff, u64 count, u64 elemBytes, u64 i, u64* pos) {
    u64 base;
    if (i >= count || !Follow(t, headerOff, count, elemBytes, &base)) return false;
    *pos = base + i * elemBytes;
    return true;
}

// The record of key position i: its seven words and the five stage arrays of at most 16 stages.
struct RecordView {
    u32 flags;
    u32 stages;
    u64 arrays[5];  // ops, source kinds, source indices, stage flags, coordinate sources
};

// Takes two hops: the key's element in the records array is itself an offset word, counted from
// that element, and leads to the record with the five array offsets at +8 to +24.
bool ReadRecord(const AmetTable* t, u32 keyIndex, RecordView* out) {
    u64 entry, record;
    if (!HeaderArray(t, AMET_OFF_RECORDS, AmetKeyCount(t), 4, keyIndex, &entry)) return false;
    if (!Follow(t, entry, AMET_RECORD_WORDS, 4, &record)) return false;
    out->flags = Word(t, record);
    // Clamped before the arrays are checked: a record stating 20 stages yields 16, and its arrays
    // need to hold only 16 words.
    out->stages = std::min(Word(t, record + 4), AMET_MAX_STAGES);
    for (u32 a = 0; a < 5; ++a)
        if (!Follow(t, record + 8 + 4 * a, out->stages, 4, &out->arrays[a])) return false;
    return true;
}

// Binary search over count sorted u32 words at base: the first not below the value.
u64 LowerBound(const AmetTable* t, u64 base, u32 count, u32 value) {
    // Searching 20 in {10, 20, 30}: mid 1 is not below, so hi becomes 1; mid 0 is below, so lo
    // becomes 1, the answer. If every word is below the value the result is count, which callers
    // must test for.
    u64 lo = 0, hi = count;
    while (lo < hi) {
        const u64 mid = lo + (hi - lo) / 2;
        if (Word(t, base + 4 * mid) < value)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

u32 AmetValidate(const void* bytes, u32 size, AmetTable* out) {
    *out = AmetTable{};
    if (!bytes || size <= AMET_MIN_BYTES) return 0;
    const u8* p = static_cast<const u8*>(bytes);
    if (LeRead32(p + AMET_OFF_MAGIC) != AMET_MAGIC) return 0;
    const u32 version = LeRead32(p + AMET_OFF_VERSION);
    if (version != AMET_VERSION) {
        DebugTrace(__FILE__, __LINE__, "Amet: Incorrect data version %u, current version is %u.", version,
                   AMET_VERSION);
        return 0;
    }
    // The stated size must be strictly smaller, so 100 bytes may state at most 99. Later checks
    // use the real size, not this word.
    if (LeRead32(p + AMET_OFF_SIZE) >= size) return 0;
    out->bytes = p;
    out->size = size;
    return 1;
}

u32 AmetLoad(const char16_t* path, std::vector<u8>* fileBytes, AmetTable* out) {
    ASSERT(path && fileBytes && out);
    *out = AmetTable{};
    HFile file = FileOpen(path, FILE_READ | FILE_READ_ONLY, nullptr);
    if (!file) return 0;
    u32 size = 0;
    const void* data = FileReadData(file, &size);
    const size_t start = fileBytes->size();
    if (data) {
        const u8* b = static_cast<const u8*>(data);
        fileBytes->insert(fileBytes->end(), b, b + size);
        FileFreeData(file, data);
    }
    HandleClose(file);
    if (!data) return 0;
    // The address is taken only now because the insert may have moved the buffer. Growing
    // *fileBytes later can leave *out dangling. The bytes of a refused file stay appended.
    return AmetValidate(fileBytes->data() + start, size, out);
}

// Call this once per table: the marks for converted words last only for the call, so a second one
// would convert the converted codes again.
u32 AmetFixup(u8* bytes, u32 size) {
    AmetTable t;
    if (!AmetValidate(bytes, size, &t)) return 0;
    const u32 keys = AmetKeyCount(&t);
    // Every word to convert is found before anything changes: a conversion may rewrite bytes that
    // another record's offsets are read from.
    std::vector<u64> ops, flags;
    for (u32 k = 0; k < keys; ++k) {
        RecordView r;
        if (!ReadRecord(&t, k, &r)) return 0;
        for (u32 s = 0; s < r.stages; ++s) {
            // Compared as signed: 0xFFFFFFFD is -3 and passes, 0xFFFFFFFC is -4 and refuses the
            // whole table.
            if (i32(Word(&t, r.arrays[4] + 4 * s)) < AMET_MIN_COORD_SOURCE) return 0;
            ops.push_back(r.arrays[0] + 4 * s);
            flags.push_back(r.arrays[3] + 4 * s);
        }
    }
    // Records and arrays may be shared between keys: each word is converted once.
    std::vector<bool> done(size);
    const auto convert = [&](u64 pos, u32 (*fn)(u32)) {
        if (done[pos]) return;
        done[pos] = true;
        LeWrite32(bytes + pos, fn(LeRead32(bytes + pos)));
    };
    for (u64 pos : ops) convert(pos, MdlConvertTextureOp);
    // Only the low 16 bits of the stored word reach the conversion.
    for (u64 pos : flags) convert(pos, [](u32 v) { return MdlConvertStageFlags(v & 0xFFFF); });
    return 1;
}

u32 AmetFlags(const AmetTable* t) {
    return Word(t, AMET_OFF_FLAGS);
}

u32 AmetKeyCount(const AmetTable* t) {
    return Word(t, AMET_OFF_KEY_COUNT);
}

i32 AmetFindKey(const AmetTable* t, u32 key) {
    const u32 count = AmetKeyCount(t);
    u64 base;
    // The position is returned as i32 with -1 for absent, so a count above INT32_MAX is refused.
    if (count == 0 || count > u32(INT32_MAX) || !Follow(t, AMET_OFF_KEYS, count, 4, &base)) return -1;
    const u64 at = LowerBound(t, base, count, key);
    if (at >= count || Word(t, base + 4 * at) != key) return -1;
    return i32(at);
}

u32 AmetGetEffect(const AmetTable* t, u32 keyIndex, AmetEffect* out) {
    *out = AmetEffect{};
    RecordView r;
    if (!ReadRecord(t, keyIndex, &r)) return 0;
    out->flags = r.flags;
    out->stageCount = r.stages;
    for (u32 s = 0; s < r.stages; ++s) {
        AmetStage& st = out->stages[s];
        st.op = Word(t, r.arrays[0] + 4 * s);
        st.sourceKind = Word(t, r.arrays[1] + 4 * s);
        st.sourceIndex = Word(t, r.arrays[2] + 4 * s);
        st.stageFlags = Word(t, r.arrays[3] + 4 * s);
        st.coordSource = i32(Word(t, r.arrays[4] + 4 * s));
        if (st.coordSource < AMET_MIN_COORD_SOURCE) return 0;
    }
    return 1;
}

u32 AmetMaterialCount(const AmetTable* t) {
    return Word(t, AMET_OFF_MATERIAL_COUNT);
}

u32 AmetGetMaterial(const AmetTable* t, u32 index, u32* out) {
    *out = 0;
    u64 pos;
    // With file ids the result is the id itself; otherwise it is the position of the name's offset
    // word, to be passed to AmetReadName as offsetPosition.
    if (!HeaderArray(t, AMET_OFF_MATERIALS, AmetMaterialCount(t), 4, index, &pos)) return 0;
    *out = (AmetFlags(t) & AMET_FLAG_FILE_IDS) ? Word(t, pos) : u32(pos);
    return 1;
}

i32 AmetFindMaterial(const AmetTable* t, u32 id, const char16_t* name) {
    const u32 count = AmetMaterialCount(t);
    u64 base;
    if (count == 0 || count > u32(INT32_MAX) || !Follow(t, AMET_OFF_MATERIALS, count, 4, &base)) return -1;
    if (AmetFlags(t) & AMET_FLAG_FILE_IDS) {
        const u64 at = LowerBound(t, base, count, id);
        return at < count && Word(t, base + 4 * at) == id ? i32(at) : -1;
    }
    if (!name) return -1;
    // Sorted without regard to case: find the first equal name that way, then confirm exactly.
    char16_t entry[AMET_MAX_NAME_CHARS];
    const auto nameAt = [&](u64 i) { return AmetReadName(t, u32(base + 4 * i), entry, AMET_MAX_NAME_CHARS); };
    u64 lo = 0, hi = count;
    while (lo < hi) {
        const u64 mid = lo + (hi - lo) / 2;
        if (!nameAt(mid)) return -1;
        if (StrCmpI(entry, name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Names differing only in case are neighbours. For "b" in {a, B, b, c} the search stops at B,
    // position 1, and the scan goes on to the exact match at 2. It ends at the first name that
    // differs beyond case.
    for (u64 i = lo; i < count && nameAt(i) && StrCmpI(entry, name) == 0; ++i)
        if (StrCmp(entry, name) == 0) return i32(i);
    return -1;
}

u32 AmetGetMaterialEntry(const AmetTable* t, u32 keyIndex, u32 materialIndex, AmetMaterialEntry* out) {
    *out = AmetMaterialEntry{};
    const u32 materials = AmetMaterialCount(t);
    u64 listPos, list;
    if (materialIndex >= materials) return 0;
    if (!HeaderArray(t, AMET_OFF_MATERIAL_ENTRIES, AmetKeyCount(t), 4, keyIndex, &listPos)) return 0;
    if (!Follow(t, listPos, materials, AMET_MATERIAL_ENTRY_BYTES, &list)) return 0;
    const u64 e = list + u64{materialIndex} * AMET_MATERIAL_ENTRY_BYTES;
    out->replacement = Word(t, e);
    out->replacementPos = u32(e);
    out->textureArgCount = Word(t, e + 4);
    out->constantArgCount = Word(t, e + 16);
    u64 a[5];
    // The two texture arrays share one count and the three constant arrays another. All five must
    // fit, or the entry is cleared and refused as a whole.
    if (!Follow(t, e + 8, out->textureArgCount, 4, &a[0]) ||
        !Follow(t, e + 12, out->textureArgCount, 4, &a[1]) ||
        !Follow(t, e + 20, out->constantArgCount, 4, &a[2]) ||
        !Follow(t, e + 24, out->constantArgCount, 4, &a[3]) ||
        !Follow(t, e + 28, out->constantArgCount, 4, &a[4])) {
        *out = AmetMaterialEntry{};
        return 0;
    }
    out->textureArgs = u32(a[0]);
    out->textureIndices = u32(a[1]);
    out->constantNames = u32(a[2]);
    out->constantKinds = u32(a[3]);
    out->constantIndices = u32(a[4]);
    return 1;
}

u32 AmetGetArgument(const AmetTable* t, u32 kinds, u32 indices, u32 count, u32 i, AmetArgument* out) {
    *out = AmetArgument{};
    // The positions and count come from the caller, so they are checked again. In 32 bits a count
    // of 0x40000000 times 4 would wrap to 0.
    if (i >= count || !Fits(t, kinds, u64{count} * 4) || !Fits(t, indices, u64{count} * 4)) return 0;
    out->kind = Word(t, u64{kinds} + 4 * u64{i});
    out->index = Word(t, u64{indices} + 4 * u64{i});
    return 1;
}

u32 AmetArrayWord(const AmetTable* t, u32 array, u32 count, u32 i, u32* out) {
    *out = 0;
    if (i >= count || !Fits(t, array, u64{count} * 4)) return 0;
    *out = Word(t, u64{array} + 4 * u64{i});
    return 1;
}

u32 AmetTextureCount(const AmetTable* t) {
    return Word(t, AMET_OFF_TEXTURE_COUNT);
}

u32 AmetGetTexture(const AmetTable* t, u32 index, u32* out) {
    *out = 0;
    u64 pos;
    if (!HeaderArray(t, AMET_OFF_TEXTURES, AmetTextureCount(t), 4, index, &pos)) return 0;
    *out = (AmetFlags(t) & AMET_FLAG_FILE_IDS) ? Word(t, pos) : u32(pos);
    return 1;
}

u32 AmetColorCount(const AmetTable* t) {
    return Word(t, AMET_OFF_COLOR_COUNT);
}

u32 AmetGetColor(const AmetTable* t, u32 index, u32* out) {
    *out = 0;
    u64 pos;
    if (!HeaderArray(t, AMET_OFF_COLORS, AmetColorCount(t), 4, index, &pos)) return 0;
    *out = Word(t, pos);
    return 1;
}

u32 AmetGetConstantName(const AmetTable* t, u32 index, char* out, u32 outChars) {
    if (outChars) out[0] = 0;
    u64 list, name;
    // The list has no count: an index is bounded by the bytes it would need.
    if (!Follow(t, AMET_OFF_CONSTANT_NAMES, u64{index} + 1, 4, &list)) return 0;
    if (!Follow(t, list + 4 * u64{index}, 1, 1, &name)) return 0;
    // The terminating zero must fit too: a name of 4 characters needs outChars of at least 5. A
    // name cut short by either limit is cleared, not returned in part.
    for (u32 i = 0; i < outChars && name + i < t->size; ++i) {
        out[i] = char(t->bytes[name + i]);
        if (out[i] == 0) return 1;
    }
    if (outChars) out[0] = 0;
    return 0;
}

u32 AmetGetConstantValue(const AmetTable* t, u32 index, float out[4]) {
    u64 base;
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    // The check asks for room for index + 1 values: index 2 needs 48 bytes and reads the last 16.
    // Widening first keeps the largest index from wrapping to 0.
    if (!Follow(t, AMET_OFF_CONSTANT_VALUES, u64{index} + 1, AMET_CONSTANT_VALUE_BYTES, &base)) return 0;
    const u64 pos = base + u64{index} * AMET_CONSTANT_VALUE_BYTES;
    for (u32 i = 0; i < 4; ++i) out[i] = LeReadF32(t->bytes + pos + 4 * i);
    return 1;
}

u32 AmetReadName(const AmetTable* t, u32 offsetPosition, char16_t* out, u32 outChars) {
    if (outChars) out[0] = 0;
    u64 name;
    if (!Follow(t, offsetPosition, 1, 2, &name)) return 0;
    for (u32 i = 0; i < outChars && Fits(t, name + 2 * u64{i}, 2); ++i) {
        out[i] = char16_t(LeRead16(t->bytes + name + 2 * u64{i}));
        if (out[i] == 0) return 1;
    }
    if (outChars) out[0] = 0;
    return 0;
}
