// The effects table: the header gate, the load into an appended byte array, the one-time code
// conversion, and lookups that answer nothing rather than follow an offset, count or index out of
// the bytes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Model/MdlAmet.h"
#include "Engine/Model/MdlLoad.h"
#include "Tools/ContentKit/AmetTestWriter.h"
#include "Engine/Model/tests/support/MdlTraceCapture.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/OsTestDir.h"

namespace {

// Keys 3, 7 and 9 in a table by file id; key 7 has two stages, the others one.
AmetTestFile IdFile() {
    AmetTestFile f;
    f.flags = AMET_FLAG_FILE_IDS;
    // A stage lists its op, source kind, source index, flags and coordinate source. The effects
    // stand in ascending key order, and lookups answer with the position in this order, so key 7
    // is effect 1.
    f.effects = {
        {3, 0, {{1, AMET_SOURCE_COLOR, 0, 0x1, 0}}},
        {7, AMET_EFFECT_TINT, {{2, AMET_SOURCE_TEXTURE, 1, 0x2, -1}, {5, AMET_SOURCE_NONE, 0, 0x4, 2}}},
        {9, AMET_EFFECT_PROJECTION, {{0, AMET_SOURCE_TEXTURE, 0, 0, -3}}}};
    f.materialIds = {0x100, 0x200, 0x300};
    AmetTestMaterialEntry e;
    e.replacementId = 0x555;
    // Texture arguments are kind and index pairs. A constant argument starts with an index into
    // constantNames, so the 1 here names "Tint".
    e.textureArgs = {{AMET_ARG_EFFECT_TEXTURE, 1}, {AMET_ARG_PART_TEXTURE, 0}};
    e.constantArgs = {{1, AMET_ARG_CONSTANT_VALUE, 0}};
    // Rows follow the effects and columns the materials: e belongs to key 7 and material 0x200.
    // The row of key 3 is empty, yet its entries still have to read as zero entries.
    f.entries = {{}, {{}, e}};
    f.textureIds = {0x1000, 0x2000};
    f.colors = {0xFF112233};
    f.constantNames = {"Glow", "Tint"};
    f.constantValues = {{1.0f, 2.0f, 3.0f, 4.0f}};
    return f;
}

// The table points into the caller's bytes and copies nothing, so the vector must outlive it and
// must not grow. EXPECT is used because a gtest ASSERT cannot return from a function that has a
// value.
AmetTable Table(const std::vector<u8>& bytes) {
    AmetTable t;
    EXPECT_EQ(AmetValidate(bytes.data(), u32(bytes.size()), &t), 1u);
    return t;
}

class AmetTest : public testing::Test {
protected:
    void SetUp() override {
        // The trace list is global and keeps what earlier tests wrote, so it is emptied before the
        // sink starts filling it again.
        g_mdlTestTraces.clear();
        DebugTraceSetSink(MdlTestTraceSink);
    }
    void TearDown() override { DebugTraceSetSink(nullptr); }
};

TEST_F(AmetTest, HeaderGate) {
    // Thirteen bytes is the smallest size the gate lets through, one more than the three header
    // words it reads.
    std::vector<u8> head(13, 0);
    LeWrite32(head.data(), AMET_MAGIC);
    LeWrite32(head.data() + 4, AMET_VERSION);
    AmetTable t;
    struct Case {
        const char* what;
        u32 size;
        u32 magic, version, sizeWord;
        u32 ok;
    } cases[] = {
        {"more than 12 bytes with a valid head", 13, AMET_MAGIC, 1, 12, 1},
        {"exactly 12 bytes", 12, AMET_MAGIC, 1, 0, 0},
        {"wrong magic", 13, 0x54454D42, 1, 0, 0},
        {"version 0", 13, AMET_MAGIC, 0, 0, 0},
        {"size word equal to the bytes", 13, AMET_MAGIC, 1, 13, 0},
    };
    // The cases share one buffer and one table. The size is passed separately, so the 12-byte case
    // differs from a good one only in the count it is given.
    for (const Case& c : cases) {
        LeWrite32(head.data(), c.magic);
        LeWrite32(head.data() + 4, c.version);
        LeWrite32(head.data() + 8, c.sizeWord);
        EXPECT_EQ(AmetValidate(head.data(), c.size, &t), c.ok) << c.what;
        // The first case leaves a valid pointer in t, so the following refusals also show that a
        // failed validation clears it.
        EXPECT_EQ(t.bytes != nullptr, c.ok == 1) << c.what;
    }
    // A head this short has no lookups: everything answers nothing.
    LeWrite32(head.data(), AMET_MAGIC);
    LeWrite32(head.data() + 4, 1);
    LeWrite32(head.data() + 8, 0);
    ASSERT_EQ(AmetValidate(head.data(), 13, &t), 1u);
    EXPECT_EQ(AmetKeyCount(&t), 0u);
    EXPECT_EQ(AmetFindKey(&t, 0), -1);
    AmetEffect e;
    EXPECT_EQ(AmetGetEffect(&t, 0, &e), 0u);
    // With no effects to convert the fixup still reports success; an empty table is not an error.
    EXPECT_EQ(AmetFixup(head.data(), 13), 1u);
}

TEST_F(AmetTest, OtherVersionOnlyTraces) {
    AmetTestFile f = IdFile();
    f.version = 2;
    const std::vector<u8> bytes = AmetTestWrite(f);
    LogCapture log;
    AmetTable t;
    EXPECT_EQ(AmetValidate(bytes.data(), u32(bytes.size()), &t), 0u);
    ASSERT_EQ(g_mdlTestTraces.size(), 1u);
    EXPECT_NE(g_mdlTestTraces[0].find("Amet: Incorrect data version 2, current version is 1."),
              std::string::npos);
    // The version mismatch goes to the debug trace sink alone, so the ordinary log has to stay
    // empty.
    EXPECT_TRUE(log.All().empty());
}

TEST_F(AmetTest, LoadAppendsAndValidates) {
    OsTestFolder dir{"amet"};
    // The variable is set before the reload, so that the configuration is read again with the test
    // folder in place.
    setenv("QZ_HOME", dir.path.c_str(), 1);
    PlatConfigReload();
    const std::vector<u8> bytes = AmetTestWrite(IdFile());
    const std::string good = dir.path + "/good.amet", bad = dir.path + "/bad.amet";
    // Both streams are temporaries that close at the end of their statement, so the files are
    // complete on disk before the loads below.
    std::ofstream(good, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Four bytes hold the magic and nothing more, which fails the gate on size.
    std::ofstream(bad, std::ios::binary).write("AMET", 4);

    // The three bytes already in the store have to survive the load: the file goes behind them and
    // the table starts at offset 3. Since the table points into the vector, later growth of the
    // store would leave it dangling.
    std::vector<u8> store{1, 2, 3};
    AmetTable t;
    ASSERT_EQ(AmetLoad(OsTestProgPath(good).c_str(), &store, &t), 1u);
    EXPECT_EQ(store.size(), 3 + bytes.size());
    EXPECT_EQ(t.bytes, store.data() + 3);
    EXPECT_EQ(AmetFindKey(&t, 7), 1);

    std::vector<u8> other;
    // t still describes the good file here, so the null check proves that a refused load clears
    // the table instead of leaving the old one in use.
    EXPECT_EQ(AmetLoad(OsTestProgPath(bad).c_str(), &other, &t), 0u);
    EXPECT_EQ(t.bytes, nullptr);
    EXPECT_EQ(AmetLoad(OsTestProgPath(dir.path + "/missing.amet").c_str(), &other, &t), 0u);
    EXPECT_EQ(t.bytes, nullptr);
}

TEST_F(AmetTest, KeyLookup) {
    const std::vector<u8> bytes = AmetTestWrite(IdFile());
    const AmetTable t = Table(bytes);
    // The misses cover a key below the first, one between two keys, one just above the last and
    // the largest possible value.
    const std::pair<u32, i32> cases[] = {{3, 0},  {7, 1},   {9, 2},          {0, -1},
                                         {8, -1}, {10, -1}, {0xFFFFFFFF, -1}};
    for (const auto& [key, at] : cases) EXPECT_EQ(AmetFindKey(&t, key), at) << key;

    AmetEffect e;
    ASSERT_EQ(AmetGetEffect(&t, 1, &e), 1u);
    EXPECT_EQ(e.flags, AMET_EFFECT_TINT);
    ASSERT_EQ(e.stageCount, 2u);
    EXPECT_EQ(e.stages[0].sourceKind, AMET_SOURCE_TEXTURE);
    EXPECT_EQ(e.stages[0].sourceIndex, 1u);
    EXPECT_EQ(e.stages[0].coordSource, -1);
    // The op reads back as stored, because no fixup has run on these bytes.
    EXPECT_EQ(e.stages[1].op, 5u);
    EXPECT_EQ(e.stages[1].coordSource, 2);
    // Three keys give indices 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(AmetGetEffect(&t, 3, &e), 0u);
}

TEST_F(AmetTest, FixupConvertsEachWordOnce) {
    AmetTestFile f = IdFile();
    std::vector<u8> bytes = AmetTestWrite(f);
    // The fixup rewrites the bytes in place, so it runs before the lookups below, which then see
    // converted codes.
    ASSERT_EQ(AmetFixup(bytes.data(), u32(bytes.size())), 1u);
    const AmetTable t = Table(bytes);
    for (u32 k = 0; k < f.effects.size(); ++k) {
        AmetEffect e;
        ASSERT_EQ(AmetGetEffect(&t, k, &e), 1u);
        for (u32 s = 0; s < e.stageCount; ++s) {
            const AmetTestStage& st = f.effects[k].stages[s];
            EXPECT_EQ(e.stages[s].op, MdlConvertTextureOp(st.op));
            EXPECT_EQ(e.stages[s].stageFlags, MdlConvertStageFlags(st.flags));
            // Coordinate sources are range checked but not converted, so they compare with the
            // stored value.
            EXPECT_EQ(e.stages[s].coordSource, st.coord);
        }
    }

    // Two keys sharing one record: the record is converted once, not twice.
    AmetTestFile shared;
    shared.effects = {{1, 0, {{3, AMET_SOURCE_NONE, 0, 0x2, 0}}}, {2, 0, {{3, AMET_SOURCE_NONE, 0, 0x2, 0}}}};
    AmetTestLayout lay;
    bytes = AmetTestWrite(shared, &lay);
    // Offsets count from the position of the word that holds them, so the table lies at the header
    // word's own position plus its value.
    const u32 recordTable = AMET_OFF_RECORDS + LeRead32(bytes.data() + AMET_OFF_RECORDS);
    // Entry 1 of the record table is pointed at the first record. The distance is taken from the
    // entry itself, at recordTable + 4, and not from the start of the table.
    LeWrite32(bytes.data() + recordTable + 4, lay.records[0] - (recordTable + 4));
    ASSERT_EQ(AmetFixup(bytes.data(), u32(bytes.size())), 1u);
    const AmetTable ts = Table(bytes);
    AmetEffect a, b;
    ASSERT_EQ(AmetGetEffect(&ts, 0, &a), 1u);
    ASSERT_EQ(AmetGetEffect(&ts, 1, &b), 1u);
    // A second pass over the shared record would feed an already converted code to the converter,
    // so the expected value applies the conversion to the stored 3 exactly once.
    EXPECT_EQ(a.stages[0].op, MdlConvertTextureOp(3));
    EXPECT_EQ(a.stages[0].stageFlags, MdlConvertStageFlags(0x2));
    EXPECT_EQ(b.stages[0].op, a.stages[0].op);
}

// A record may lie inside another record's op array: its offsets are read before any conversion
// rewrites them, so every write stays on a word that was checked.
TEST_F(AmetTest, FixupReadsEveryOffsetBeforeConverting) {
    AmetTestFile f;
    // Key 1 needs two stages so that its op array is two words long, the same length as the record
    // head it is laid over below.
    f.effects = {{1, 0, {{0, AMET_SOURCE_NONE, 0, 0, 0}, {0, AMET_SOURCE_NONE, 0, 0, 0}}},
                 {2, 0, {{1, AMET_SOURCE_NONE, 0, 0, 0}}}};
    AmetTestLayout lay;
    std::vector<u8> bytes = AmetTestWrite(f, &lay);
    // Key 1's op array becomes key 2's record head (its flags and stage count words).
    LeWrite32(bytes.data() + lay.records[0] + 8, lay.records[1] - (lay.records[0] + 8));
    // The stage count of key 2, which is 1, is also the second op of key 1. It is read before the
    // fixup because the fixup overwrites it.
    const u32 count = LeRead32(bytes.data() + lay.records[1] + 4);
    // A heap block of exactly the file's size lets the address sanitizer catch an access one byte
    // past the end, which spare vector capacity could hide.
    std::unique_ptr<u8[]> exact(new u8[bytes.size()]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    ASSERT_EQ(AmetFixup(exact.get(), u32(bytes.size())), 1u);
    // The count word now holds a converted op. Had key 2's record been read after this write, the
    // converted code would have been taken as its stage count.
    EXPECT_EQ(LeRead32(exact.get() + lay.records[1] + 4), MdlConvertTextureOp(count));
}

TEST_F(AmetTest, CoordinateSourceBelowMinusThreeRefusesUnchanged) {
    AmetTestFile f = IdFile();
    // The fixture's last effect uses -3, the lowest accepted source, so -4 is the first value out
    // of range.
    f.effects[2].stages[0].coord = -4;
    std::vector<u8> bytes = AmetTestWrite(f);
    const std::vector<u8> before = bytes;
    EXPECT_EQ(AmetFixup(bytes.data(), u32(bytes.size())), 0u);
    // The bad stage belongs to the last effect. Unchanged bytes therefore show that the fixup
    // checks the whole table before it writes anything, and does not stop with the earlier effects
    // already converted.
    EXPECT_EQ(bytes, before);
    const AmetTable t = Table(bytes);
    AmetEffect e;
    // The lookup makes the same range check on its own, so the effect is refused even when the
    // fixup's result is ignored.
    EXPECT_EQ(AmetGetEffect(&t, 2, &e), 0u);
}

TEST_F(AmetTest, MoreThanSixteenStagesUseSixteen) {
    AmetTestFile f;
    f.effects = {{1, 0, std::vector<AmetTestStage>(16)}};
    AmetTestLayout lay;
    std::vector<u8> bytes = AmetTestWrite(f, &lay);
    // The stored count says a million; only 16 stages exist, and 16 are used.
    LeWrite32(bytes.data() + lay.records[0] + 4, 1000000);
    ASSERT_EQ(AmetFixup(bytes.data(), u32(bytes.size())), 1u);
    const AmetTable t = Table(bytes);
    AmetEffect e;
    ASSERT_EQ(AmetGetEffect(&t, 0, &e), 1u);
    EXPECT_EQ(e.stageCount, AMET_MAX_STAGES);
}

TEST_F(AmetTest, MaterialsTexturesColoursConstants) {
    const std::vector<u8> bytes = AmetTestWrite(IdFile());
    const AmetTable t = Table(bytes);
    // The table is keyed by file id, so no name is passed and the answer is the position in the
    // material list.
    EXPECT_EQ(AmetFindMaterial(&t, 0x200, nullptr), 1);
    EXPECT_EQ(AmetFindMaterial(&t, 0x201, nullptr), -1);
    AmetMaterialEntry e;
    ASSERT_EQ(AmetGetMaterialEntry(&t, 1, 1, &e), 1u);
    EXPECT_EQ(e.replacement, 0x555u);
    ASSERT_EQ(e.textureArgCount, 2u);
    AmetArgument a;
    // An argument is put together from two parallel arrays, one of kinds and one of indices, that
    // share a single count. Index 2 below equals that count and is refused.
    ASSERT_EQ(AmetGetArgument(&t, e.textureArgs, e.textureIndices, e.textureArgCount, 1, &a), 1u);
    EXPECT_EQ(a.kind, u32{AMET_ARG_PART_TEXTURE});
    EXPECT_EQ(AmetGetArgument(&t, e.textureArgs, e.textureIndices, e.textureArgCount, 2, &a), 0u);
    ASSERT_EQ(e.constantArgCount, 1u);
    u32 nameIndex = 0;
    // The entry does not hold the name itself. Its word is an index into the table's shared name
    // list: word 0 is 1, and name 1 is "Tint".
    ASSERT_EQ(AmetArrayWord(&t, e.constantNames, e.constantArgCount, 0, &nameIndex), 1u);
    char name[16];
    ASSERT_EQ(AmetGetConstantName(&t, nameIndex, name, sizeof name), 1u);
    EXPECT_STREQ(name, "Tint");
    EXPECT_EQ(AmetGetMaterialEntry(&t, 1, 3, &e), 0u);
    ASSERT_EQ(AmetGetMaterialEntry(&t, 0, 2, &e), 1u);  // a zero entry: no replacement, no arguments
    EXPECT_EQ(e.replacement, 0u);

    u32 v = 0;
    EXPECT_EQ(AmetGetTexture(&t, 1, &v), 1u);
    EXPECT_EQ(v, 0x2000u);
    EXPECT_EQ(AmetGetTexture(&t, 2, &v), 0u);
    EXPECT_EQ(AmetGetColor(&t, 0, &v), 1u);
    EXPECT_EQ(v, 0xFF112233u);
    EXPECT_EQ(AmetGetColor(&t, 1, &v), 0u);
    float c[4];
    ASSERT_EQ(AmetGetConstantValue(&t, 0, c), 1u);
    EXPECT_EQ(c[3], 4.0f);
    EXPECT_EQ(AmetGetConstantValue(&t, 1, c), 0u);
    EXPECT_EQ(AmetGetConstantName(&t, 100000, name, sizeof name), 0u);
}

TEST_F(AmetTest, NameTables) {
    AmetTestFile f;
    f.effects = {{1, 0, {}}};
    // Names 1 and 2 differ only in case, so a search that ignores case cannot tell them apart and
    // needs the exact comparison to choose between them.
    f.materialNames = {u"chars\\a.amat", u"Chars\\B.amat", u"chars\\b.amat", u"chars\\c.amat"};
    AmetTestMaterialEntry e;
    e.replacementName = u"fx\\glow.amat";
    // The entry sits in column 2, so it belongs to material 2, "chars\b.amat".
    f.entries = {{{}, {}, e}};
    f.textureNames = {u"fx\\glow.dds"};
    const std::vector<u8> bytes = AmetTestWrite(f);
    const AmetTable t = Table(bytes);
    // Found without regard to case, then confirmed exactly.
    EXPECT_EQ(AmetFindMaterial(&t, 0, u"Chars\\B.amat"), 1);
    EXPECT_EQ(AmetFindMaterial(&t, 0, u"chars\\b.amat"), 2);
    // This spelling equals names 1 and 2 when case is ignored but neither of them exactly, so it
    // is not found.
    EXPECT_EQ(AmetFindMaterial(&t, 0, u"CHARS\\B.AMAT"), -1);
    EXPECT_EQ(AmetFindMaterial(&t, 0, u"chars\\c.amat"), 3);
    EXPECT_EQ(AmetFindMaterial(&t, 0, u"chars\\d.amat"), -1);
    EXPECT_EQ(AmetFindMaterial(&t, 0, nullptr), -1);

    AmetMaterialEntry me;
    ASSERT_EQ(AmetGetMaterialEntry(&t, 0, 2, &me), 1u);
    char16_t name[AMET_MAX_NAME_CHARS];
    ASSERT_EQ(AmetReadName(&t, me.replacementPos, name, AMET_MAX_NAME_CHARS), 1u);
    EXPECT_EQ(std::u16string(name), u"fx\\glow.amat");
    u32 pos = 0;
    // In a table by name the lookup gives the position of the name in the bytes, not a file id,
    // and AmetReadName turns it into text.
    ASSERT_EQ(AmetGetTexture(&t, 0, &pos), 1u);
    ASSERT_EQ(AmetReadName(&t, pos, name, AMET_MAX_NAME_CHARS), 1u);
    EXPECT_EQ(std::u16string(name), u"fx\\glow.dds");
    // A name that does not fit the caller's buffer is not cut.
    EXPECT_EQ(AmetReadName(&t, pos, name, 4), 0u);
    // The buffer still held the full name from the read above, so a zero here shows that a refused
    // read empties it.
    EXPECT_EQ(name[0], 0);
}

// One fixture per header word that sizes or points: a corrupted one answers nothing, never an
// over-read (the sanitizers watch the bytes, copied to a block of exactly their size).
TEST_F(AmetTest, OutOfRangeWordsAnswerNothing) {
    const std::vector<u8> good = AmetTestWrite(IdFile());
    // Some counts are chosen to wrap: 0x40000000 four-byte words come to 0 bytes in 32 bits, and
    // 0x40000001 to 4, so a range check that multiplies without care would accept them.
    struct Case {
        const char* what;
        u32 offset;
        u32 value;
    } cases[] = {
        {"key count", AMET_OFF_KEY_COUNT, 0x40000000},
        {"key array past the end", AMET_OFF_KEYS, 0x7FFFFFF0},
        {"key array before the start", AMET_OFF_KEYS, 0x80000000},
        {"record table", AMET_OFF_RECORDS, 0x7FFFFFF0},
        {"material count", AMET_OFF_MATERIAL_COUNT, 0xFFFFFFFF},
        {"material list", AMET_OFF_MATERIALS, 0xFFFFFF00},
        {"material entry table", AMET_OFF_MATERIAL_ENTRIES, 0x10000000},
        {"constant name list", AMET_OFF_CONSTANT_NAMES, 0x10000000},
        {"texture count", AMET_OFF_TEXTURE_COUNT, 0x40000001},
        {"texture table", AMET_OFF_TEXTURES, 0x10000000},
        {"colour count", AMET_OFF_COLOR_COUNT, 0x40000001},
        {"colour table", AMET_OFF_COLORS, 0x10000000},
        {"constant value list", AMET_OFF_CONSTANT_VALUES, 0x10000000},
    };
    for (const Case& c : cases) {
        std::vector<u8> bytes = good;
        LeWrite32(bytes.data() + c.offset, c.value);
        std::unique_ptr<u8[]> exact(new u8[bytes.size()]);
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        AmetTable t;
        // Validation passes for every case because the gate looks only at the header's first
        // words; each lookup has to check its own counts and offsets.
        ASSERT_EQ(AmetValidate(exact.get(), u32(bytes.size()), &t), 1u) << c.what;
        AmetEffect e;
        AmetMaterialEntry me;
        u32 v;
        float f4[4];
        char name[8];
        const bool keysBad = c.offset == AMET_OFF_KEY_COUNT || c.offset == AMET_OFF_KEYS;
        if (keysBad) {
            EXPECT_EQ(AmetFindKey(&t, 7), -1) << c.what;
        }
        // An effect is reached by index through the record table, so the key count and the record
        // table are the words whose damage must refuse it.
        if (c.offset == AMET_OFF_KEY_COUNT || c.offset == AMET_OFF_RECORDS) {
            EXPECT_EQ(AmetGetEffect(&t, 1, &e), 0u) << c.what;
        }
        if (c.offset == AMET_OFF_MATERIAL_COUNT || c.offset == AMET_OFF_MATERIALS) {
            EXPECT_EQ(AmetFindMaterial(&t, 0x200, nullptr), -1) << c.what;
        }
        if (c.offset == AMET_OFF_MATERIAL_COUNT || c.offset == AMET_OFF_MATERIAL_ENTRIES) {
            EXPECT_EQ(AmetGetMaterialEntry(&t, 1, 1, &me), 0u) << c.what;
        }
        if (c.offset == AMET_OFF_TEXTURE_COUNT || c.offset == AMET_OFF_TEXTURES) {
            EXPECT_EQ(AmetGetTexture(&t, 1, &v), 0u) << c.what;
        }
        if (c.offset == AMET_OFF_COLOR_COUNT || c.offset == AMET_OFF_COLORS) {
            EXPECT_EQ(AmetGetColor(&t, 0, &v), 0u) << c.what;
        }
        if (c.offset == AMET_OFF_CONSTANT_NAMES) {
            EXPECT_EQ(AmetGetConstantName(&t, 0, name, 8), 0u) << c.what;
        }
        if (c.offset == AMET_OFF_CONSTANT_VALUES) {
            EXPECT_EQ(AmetGetConstantValue(&t, 0, f4), 0u) << c.what;
        }
        // Whatever broke, every lookup stays inside the bytes.
        for (u32 k = 0; k < 4; ++k) {
            // Results are ignored here, as only the memory accesses matter. Index 3 goes one past
            // the three keys and the three materials.
            AmetGetEffect(&t, k, &e);
            for (u32 m = 0; m < 4; ++m) AmetGetMaterialEntry(&t, k, m, &me);
        }
        AmetFixup(exact.get(), u32(bytes.size()));
    }
}

TEST_F(AmetTest, OutOfRangeRecordWordsAnswerNothing) {
    AmetTestLayout lay;
    const std::vector<u8> good = AmetTestWrite(IdFile(), &lay);
    // Each of the five stage array offsets of key 7's record, and the offsets of a material entry.
    std::vector<u32> positions;
    // A record is a head of two words followed by five offsets, at bytes 8, 12, 16, 20 and 24.
    for (u32 a = 0; a < 5; ++a) positions.push_back(lay.records[1] + 8 + 4 * a);
    // The entry taken is the second in key 7's list, the one for material 0x200 that has
    // arguments.
    for (u32 w : {8u, 12u, 20u, 24u, 28u})
        positions.push_back(lay.entryLists[1] + AMET_MATERIAL_ENTRY_BYTES + w);
    for (u32 pos : positions) {
        std::vector<u8> bytes = good;
        LeWrite32(bytes.data() + pos, 0x7FFFFF00);
        // The copy is taken after the damage, so the comparison below shows what the fixup did and
        // not the patched word.
        const std::vector<u8> before = bytes;
        const AmetTable t = Table(bytes);
        AmetEffect e;
        AmetMaterialEntry me;
        // The five offsets end at byte 28 of the record. Positions are told apart by this bound
        // alone, which needs the entry list to lie behind the record.
        const bool inRecord = pos < lay.records[1] + 28;
        if (inRecord) {
            EXPECT_EQ(AmetGetEffect(&t, 1, &e), 0u) << pos;
            EXPECT_EQ(AmetFixup(bytes.data(), u32(bytes.size())), 0u) << pos;
            EXPECT_EQ(bytes, before) << pos;
        } else {
            // One bad offset refuses the whole entry, even though its other arrays are still in
            // range.
            EXPECT_EQ(AmetGetMaterialEntry(&t, 1, 1, &me), 0u) << pos;
        }
    }
}

}  // namespace
