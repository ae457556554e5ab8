// Writes effects table files from plain descriptions, for tests, benchmarks and fuzz seeds. Every
// offset points forward; the positions of the offset words a test may want to corrupt come back in
// the layout.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Model/MdlAmet.h"

// A stage is not stored as one block but spread over five parallel arrays, in the order op, kind,
// index, flags, coord. A negative coord goes out as its 32-bit pattern, so -1 becomes 0xFFFFFFFF.
struct AmetTestStage {
    u32 op = 0, kind = AMET_SOURCE_NONE, index = 0, flags = 0;
    i32 coord = 0;
};
struct AmetTestEffect {
    u32 key = 0, flags = 0;
    std::vector<AmetTestStage> stages;
};
// AMET_FLAG_FILE_IDS in the file's flags decides whether replacementId or replacementName is
// written; the other is ignored. The argument lists are split on writing, into one array per
// field.
struct AmetTestMaterialEntry {
    u32 replacementId = 0;                         // id tables
    std::u16string replacementName;                // name tables (empty: offset 0)
    std::vector<std::pair<u32, u32>> textureArgs;  // kind, index
    std::vector<std::array<u32, 3>> constantArgs;  // name index, kind, value index
};
// The writer neither sorts nor checks these lists, so keeping the stated order is up to the
// caller. With AMET_FLAG_FILE_IDS in flags it reads the id lists, otherwise the name lists.
struct AmetTestFile {
    u32 version = AMET_VERSION, flags = 0;
    std::vector<AmetTestEffect> effects;        // in ascending key order
    std::vector<u32> materialIds;               // id tables, ascending
    std::vector<std::u16string> materialNames;  // name tables, sorted without regard to case
    // Per effect, per material; missing entries are zero.
    std::vector<std::vector<AmetTestMaterialEntry>> entries;
    std::vector<u32> textureIds;
    std::vector<std::u16string> textureNames;
    std::vector<u32> colors;
    std::vector<std::string> constantNames;
    std::vector<std::array<float, 4>> constantValues;
};
// Positions count from the start of the file. A record's five offset words begin 8 bytes into it;
// a material entry has offset words at 8, 12, 20, 24 and 28, and in name tables also at 0.
struct AmetTestLayout {
    std::vector<u32> records;     // per effect: position of its record
    std::vector<u32> entryLists;  // per effect: position of its first material entry
};

// A growing buffer that hands out positions rather than pointers, since growth may move its bytes.
// Offset words are reserved as zero and patched with Point once the target's position is known.
// They are relative to the offset word itself: a word at 40 that leads to 100 holds 60.
class AmetTestBlob {
public:
    std::vector<u8> bytes;
    u32 Pos() const { return u32(bytes.size()); }
    u32 Word(u32 v) {
        const u32 at = Pos();
        bytes.resize(bytes.size() + 4);
        LeWrite32(bytes.data() + at, v);
        return at;
    }
    void Set(u32 at, u32 v) { LeWrite32(bytes.data() + at, v); }
    // The offset word at `at` leads to `to`.
    void Point(u32 at, u32 to) { Set(at, to - at); }
    // Returns where the text starts. Units are stored low byte first, then a two-byte zero, then
    // padding: "ab" takes 4 + 2 + 2 = 8 bytes, an empty string 4.
    u32 Text16(const std::u16string& s) {
        const u32 at = Pos();
        for (char16_t c : s) {
            bytes.push_back(u8(c));
            bytes.push_back(u8(c >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
        Align();
        return at;
    }
    u32 Text8(const std::string& s) {
        const u32 at = Pos();
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        Align();
        return at;
    }
    // Word appends at the current end, so texts must pad to a multiple of 4 for later words to
    // stay aligned.
    void Align() {
        while (bytes.size() % 4) bytes.push_back(0);
    }
};

inline std::vector<u8> AmetTestWrite(const AmetTestFile& f, AmetTestLayout* layout = nullptr) {
    AmetTestBlob b;
    for (u32 i = 0; i < AMET_HEADER_BYTES / 4; ++i) b.Word(0);
    b.Set(AMET_OFF_MAGIC, AMET_MAGIC);
    b.Set(AMET_OFF_VERSION, f.version);
    b.Set(AMET_OFF_FLAGS, f.flags);
    const u32 n = u32(f.effects.size());
    const bool ids = f.flags & AMET_FLAG_FILE_IDS;
    AmetTestLayout lay;

    b.Set(AMET_OFF_KEY_COUNT, n);
    b.Point(AMET_OFF_KEYS, b.Pos());
    for (const AmetTestEffect& e : f.effects) b.Word(e.key);

    b.Point(AMET_OFF_RECORDS, b.Pos());
    const u32 recordTable = b.Pos();
    for (u32 i = 0; i < n; ++i) b.Word(0);
    for (u32 i = 0; i < n; ++i) {
        const AmetTestEffect& e = f.effects[i];
        const u32 record = b.Pos();
        lay.records.push_back(record);
        b.Point(recordTable + 4 * i, record);
        b.Word(e.flags);
        b.Word(u32(e.stages.size()));
        for (u32 a = 0; a < 5; ++a) b.Word(0);
        // A record is 7 words, so with 2 stages its arrays start at record + 28, 36, 44, 52 and
        // 60. Without stages all five offsets lead to record + 28, where whatever is written next
        // begins.
        for (u32 a = 0; a < 5; ++a) {
            b.Point(record + 8 + 4 * a, b.Pos());
            for (const AmetTestStage& s : e.stages) {
                const u32 v[5] = {s.op, s.kind, s.index, s.flags, u32(s.coord)};
                b.Word(v[a]);
            }
        }
    }

    const u32 materials = u32(ids ? f.materialIds.size() : f.materialNames.size());
    b.Set(AMET_OFF_MATERIAL_COUNT, materials);
    b.Point(AMET_OFF_MATERIALS, b.Pos());
    const u32 materialList = b.Pos();
    for (u32 m = 0; m < materials; ++m) b.Word(ids ? f.materialIds[m] : 0);
    if (!ids)
        for (u32 m = 0; m < materials; ++m) b.Point(materialList + 4 * m, b.Text16(f.materialNames[m]));

    b.Point(AMET_OFF_MATERIAL_ENTRIES, b.Pos());
    const u32 entryTable = b.Pos();
    for (u32 i = 0; i < n; ++i) b.Word(0);
    for (u32 i = 0; i < n; ++i) {
        const u32 list = b.Pos();
        lay.entryLists.push_back(list);
        b.Point(entryTable + 4 * i, list);
        // The whole list is zeroed before any arguments are appended, because entries must lie
        // side by side. A skipped entry keeps zero counts and zero offsets, while a described
        // entry without arguments has zero counts but non-zero argument offsets.
        for (u32 m = 0; m < materials * (AMET_MATERIAL_ENTRY_BYTES / 4); ++m) b.Word(0);
        for (u32 m = 0; m < materials; ++m) {
            if (i >= f.entries.size() || m >= f.entries[i].size()) continue;
            const AmetTestMaterialEntry& e = f.entries[i][m];
            const u32 at = list + m * AMET_MATERIAL_ENTRY_BYTES;
            if (ids)
                b.Set(at, e.replacementId);
            else if (!e.replacementName.empty())
                b.Point(at, b.Text16(e.replacementName));
            b.Set(at + 4, u32(e.textureArgs.size()));
            b.Point(at + 8, b.Pos());
            for (const auto& a : e.textureArgs) b.Word(a.first);
            b.Point(at + 12, b.Pos());
            for (const auto& a : e.textureArgs) b.Word(a.second);
            b.Set(at + 16, u32(e.constantArgs.size()));
            for (u32 c = 0; c < 3; ++c) {
                b.Point(at + 20 + 4 * c, b.Pos());
                for (const auto& a : e.constantArgs) b.Word(a[c]);
            }
        }
    }

    // No count is stored for the constant names or values; the header gets only their offsets.
    b.Point(AMET_OFF_CONSTANT_NAMES, b.Pos());
    const u32 nameList = b.Pos();
    for (size_t i = 0; i < f.constantNames.size(); ++i) b.Word(0);
    for (size_t i = 0; i < f.constantNames.size(); ++i)
        b.Point(nameList + 4 * u32(i), b.Text8(f.constantNames[i]));

    const u32 textures = u32(ids ? f.textureIds.size() : f.textureNames.size());
    b.Set(AMET_OFF_TEXTURE_COUNT, textures);
    b.Point(AMET_OFF_TEXTURES, b.Pos());
    const u32 textureList = b.Pos();
    for (u32 i = 0; i < textures; ++i) b.Word(ids ? f.textureIds[i] : 0);
    if (!ids)
        for (u32 i = 0; i < textures; ++i) b.Point(textureList + 4 * i, b.Text16(f.textureNames[i]));

    b.Set(AMET_OFF_COLOR_COUNT, u32(f.colors.size()));
    b.Point(AMET_OFF_COLORS, b.Pos());
    for (u32 c : f.colors) b.Word(c);

    b.Point(AMET_OFF_CONSTANT_VALUES, b.Pos());
    for (const auto& v : f.constantValues)
        for (float x : v) {
            // The data pointer is taken only after Word has grown the buffer, as an earlier one
            // could dangle.
            const u32 at = b.Word(0);
            LeWriteF32(b.bytes.data() + at, x);
        }
    // The size word counts the bytes after the first three words.
    b.Set(AMET_OFF_SIZE, b.Pos() - AMET_MIN_BYTES);
    if (layout) *layout = lay;
    return b.bytes;
}
