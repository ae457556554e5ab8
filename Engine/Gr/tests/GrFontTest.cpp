// Glyph records, colour tables, fonts and text models.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrFontInternal.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrTexSheet.h"
#include "Tools/ContentKit/KitFntWriter.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Engine/Img/ImgApi.h"
#include "Os/tests/OsTestDir.h"

namespace {

using Bytes = std::vector<u8>;

// A w x h glyph at `top`, solid from column `from` to the right edge (mode 15 or 0 as it starts).
Bytes Solid(u32 top, u32 w, u32 h, u32 from = 0) {
    std::vector<uint8_t> px(size_t(w) * h);
    for (u32 i = 0; i < px.size(); ++i) px[i] = i % w >= from ? 255 : 0;
    return fnt_writer::Record(top, w, h, from ? 0 : 15, px);
}

// Records lie back to back with no table of offsets, so a reader finds each one from the size of
// the one before. In a range file the position also gives the code: the first record is the
// range's first code, the next one the code after it.
Bytes Join(const std::vector<Bytes>& records) {
    Bytes all;
    for (const Bytes& r : records) all.insert(all.end(), r.begin(), r.end());
    return all;
}

class GrFontTest : public GrDeviceFixture {
protected:
    // Closes in reverse order of creation, so a model goes before the font it was built from, and
    // all of them go before the base fixture tears down the device.
    void TearDown() override {
        for (auto it = m_handles.rbegin(); it != m_handles.rend(); ++it) HandleClose(*it);
        m_handles.clear();
        GrDeviceFixture::TearDown();
    }
    // Hands the handle to the fixture, which closes it at TearDown, and returns it so that
    // creation can be wrapped in place. A test that closes a kept handle itself must also take it
    // out of m_handles.
    HandleRecord* Keep(HandleRecord* h) {
        m_handles.push_back(h);
        return h;
    }
    std::u16string WriteFile(const std::string& name, const Bytes& bytes) {
        const std::string path = m_dir.path + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a font can open the path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return OsTestProgPath(path);
    }
    std::u16string Missing() { return OsTestProgPath(m_dir.path + "/absent"); }
    // Pixels measured for text at text size = cell height.
    static u32 Measure(HandleRecord* font, const char16_t* text, u32 flags = 0, u32* count = nullptr) {
        const float h = float(GrFontGetSize(font).height);
        u32 n = 0;
        float w = 0;
        // The length of -1 means the text runs to its terminator, and the limit of 1e12 is too
        // wide to cut any text short.
        GrFontMeasureText(font, text, -1, 1e12f, h, flags, &n, &w);
        if (count) *count = n;
        return u32(w + 0.5f);
    }
    std::vector<HandleRecord*> m_handles;
    OsTestFolder m_dir{"grfont"};
};
using GrFontDeathTest = GrFontTest;

// ---- Glyph records ----------------------------------------------------------------------------------

TEST(GrFntRecordTest, RunLengthsContinueWhileTheNibbleIs15) {
    // Builds a 34 x 1 glyph by hand. Width and height are stored less one, so 33 means 34 and 0
    // means 1. The run's nibbles are summed up to and including the first that is not 15, and that
    // sum is also one short: 15 + 15 + 3 = 33 gives a run of 34 pixels.
    fnt_writer::Nibbles n;
    n.Small(0);
    n.Small(33);  // width 34
    n.Small(0);
    n.Put(0);
    for (u32 v : {15u, 15u, 3u}) n.Put(v);
    FntRle rle;
    rle.Init(n.bytes.data(), n.bytes.data() + n.bytes.size());
    u8 v = 1;
    u32 length = 0;
    ASSERT_TRUE(rle.NextRun(&v, &length));
    EXPECT_EQ(v, 0);
    EXPECT_EQ(length, 34u);
    // The single run already covers all 34 x 1 pixels, so there is no second one.
    EXPECT_FALSE(rle.NextRun(&v, &length));
    // Eight nibbles, four bytes.
    EXPECT_EQ(rle.End(), n.bytes.data() + 4);
    EXPECT_EQ(FntRecordSize(n.bytes.data(), u32(n.bytes.size()), 0, 0, nullptr), 4u);
    // A record ending on a low nibble still takes that whole byte.
    fnt_writer::Nibbles odd;
    // Top 0, width 1, height 1, mode 15 and one run of a single pixel: five nibbles, which round
    // up to three bytes.
    for (u32 v : {0u, 0u, 0u, 15u, 0u}) odd.Put(v);
    EXPECT_EQ(FntRecordSize(odd.bytes.data(), u32(odd.bytes.size()), 0, 0, nullptr), 3u);
}

TEST(GrFntRecordTest, BadRecordsStopAtTheirDataAndYieldNoSize) {
    const Bytes good = Solid(1, 3, 2);
    Bytes badMode = good;
    // Nibbles are packed low half first, so the fourth one, the mode, is the high half of byte 1.
    badMode[1] = u8((badMode[1] & 0x0F) | 3 << 4);  // top, width, height take three nibbles; mode is the fourth
    Bytes tooLong = fnt_writer::Record(0, 2, 2, 15, {255, 255, 255, 255});
    tooLong.back() = 0xFF;  // runs continue past the data's end
    struct Case {
        const char* what;
        Bytes data;
    };
    const Case cases[] = {
        {"truncated", Bytes(good.begin(), good.end() - 1)},
        {"mode 3", badMode},
        {"runs past the end", tooLong},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FntRecordSize(c.data.data(), u32(c.data.size()), 0, 0, nullptr), 0u) << c.what;
        FntHist hist;
        // Empty data is exempt here: either answer from Build is accepted for it, while the other
        // cases must be refused.
        EXPECT_FALSE(hist.Build(c.data.data(), c.data.data() + c.data.size()) && !c.data.empty()) << c.what;
    }
    EXPECT_EQ(FntRecordSize(good.data(), u32(good.size()), 0, 0, nullptr), good.size());
}

TEST(GrFntRecordTest, OverlappingGlyphsKeepTheLargerCoverage) {
    const Bytes data = Join({fnt_writer::Record(0, 2, 2, 1, {255, 102, 0, 121}), fnt_writer::Record(1, 2, 1, 1, {141, 141})});
    FntGlyphInfo a, b;
    const u32 sizeA = FntRecordSize(data.data(), u32(data.size()), 0, 0, &a);
    // The size of the first record is the offset of the second, which is how the two are told
    // apart in the joined data.
    FntRecordSize(data.data(), u32(data.size()), sizeA, 0, &b);
    u8 buffer[3 * 2] = {};
    const u32 clip[4] = {0, 0, 3, 2};
    DrawGlyph(&a, data.data(), u32(data.size()), buffer, 3, clip);
    DrawGlyph(&b, data.data(), u32(data.size()), buffer + 1, 3, clip);
    // The second glyph is drawn one column to the right and starts on row 1, so the two share only
    // column 1 of that row. There 121 meets 141 and 141 stays; adding would have given 262, beyond
    // a byte.
    EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{255, 102, 0, 0, 141, 141}));
    // Clipped to glyph column 1 and line row 1 only.
    u8 one = 0;
    // The clip is left, top, right, bottom with the last two exclusive. The target pointer stands
    // for the clip's top-left corner, so a single byte is enough to receive the one pixel.
    const u32 corner[4] = {1, 1, 2, 2};
    DrawGlyph(&a, data.data(), u32(data.size()), &one, 1, corner);
    EXPECT_EQ(one, 121);
}

TEST(GrFntHashTest, ACollidingCodeMovesTheOccupantToTheEnd) {
    FntHash table;
    FntGlyphInfo info{};
    info.offset = 5;
    // Both codes fall on slot 5, since 2053 = 2048 + 5. The second insert takes the slot and
    // pushes the first code to index 2048, just past the 2048 direct slots, which makes 2049
    // records.
    table.Insert(5, info);
    info.offset = 2053;
    table.Insert(2053, info);
    ASSERT_EQ(table.records.size(), 2049u);
    EXPECT_EQ(table.records[5].code, 2053);
    EXPECT_EQ(table.records[2048].code, 5);
    ASSERT_NE(table.Find(5), nullptr);
    EXPECT_EQ(table.Find(5)->offset, 5u);
    EXPECT_EQ(table.Find(2053)->offset, 2053u);
    // 4101 = 2 x 2048 + 5 also falls on slot 5, so the lookup goes through occupied records and
    // must still find no match.
    EXPECT_EQ(table.Find(4101), nullptr);
    // Slot 0 was never filled; an unused record must not pass for a glyph with code 0.
    EXPECT_EQ(table.Find(0), nullptr);
    u32 code = 0, seen = 0;
    // Next steps over unused records, so the walk yields 2 entries out of 2049.
    for (FntHashRecord* r = table.Next(nullptr, &code); r; r = table.Next(r, &code)) ++seen;
    EXPECT_EQ(seen, 2u);
}

TEST(GrFntHistTest, EmptyRangesAnswerTheirLowerBound) {
    FntHist hist{};
    EXPECT_EQ(hist.Percentile(7, 200, 50), 7u);
    EXPECT_EQ(hist.Peak(7, 200), 7u);
    hist.count[10] = 50;
    hist.count[20] = 50;
    // The running count has to exceed the share asked for, not just reach it. Half of 100 is 50,
    // and level 10 brings the count to exactly 50, so the answer moves on to 20. At 49 percent
    // level 10 is already enough.
    EXPECT_EQ(hist.Percentile(0, 255, 50), 20u);
    EXPECT_EQ(hist.Percentile(0, 255, 49), 10u);
    EXPECT_EQ(hist.Peak(0, 255), 10u);  // ties go low
    // Large totals divide first, so the product stays in 32 bits.
    FntHist big{};
    big.count[1] = 50000000;
    big.count[2] = 50000000;
    // The total is 100,000,000, and times 60 that is 6,000,000,000, more than 32 bits hold.
    // Wrapped, it would come to a target of about 17 million and the answer 1. Dividing by 100
    // first gives a target of 60 million, which only level 2 passes.
    EXPECT_EQ(big.Percentile(1, 2, 60), 2u);
}

TEST(GrFntRecordTest, TheBuiltInDataHoldsTheCodesOfItsCell) {
    u32 offset = 0, records = 0, widest = 0, lowest = 0;
    while (offset < GR_FONT_BUILTIN_SIZE) {
        FntGlyphInfo g;
        const u32 size = FntRecordSize(GR_FONT_BUILTIN_DATA, GR_FONT_BUILTIN_SIZE, offset, 0, &g);
        // A size of 0 would leave the offset where it is and the loop would never end, so this has
        // to be an assertion that leaves the test.
        ASSERT_NE(size, 0u) << records;
        FntRle rle;
        rle.Init(GR_FONT_BUILTIN_DATA + offset, GR_FONT_BUILTIN_DATA + GR_FONT_BUILTIN_SIZE);
        if (records == 0) {
            EXPECT_EQ(rle.top, 2u);
            EXPECT_EQ(rle.width, 2u);
            EXPECT_EQ(rle.height, 15u);
            EXPECT_EQ(rle.mode, 1u);
        }
        widest = std::max(widest, rle.width);
        // The last inked row of a glyph. A maximum of 20 means the glyphs need 21 rows, counted
        // from 0, which is the text size the model tests use with this font.
        lowest = std::max(lowest, rle.top + rle.height - 1);
        offset += size;
        ++records;
    }
    // The records must fill the data exactly, with no bytes left over after the last one.
    EXPECT_EQ(offset, GR_FONT_BUILTIN_SIZE);
    EXPECT_EQ(records, 94u);
    EXPECT_EQ(widest, 18u);
    EXPECT_EQ(lowest, 20u);
}

// ---- Colour tables and converters -------------------------------------------------------------------

TEST_F(GrFontTest, WhiteOverBlackShowsTheBackgroundThrough) {
    FntColorSetConverter(nullptr);
    const u8 white[4] = {255, 255, 255, 255};
    const u32* t = FntColorGet(IMG_FMT_ARGB_8888, white, 0, 255, 255, 255);
    for (u32 n : {0u, 1u, 100u, 254u, 255u}) EXPECT_EQ(t[n], n << 24 | 0xFFFFFF) << n;
    for (u32 r : {0u, 1u, 8u, 15u})
        for (u32 n : {0u, 17u, 128u, 255u}) {
            // The first 256 entries are plain text; after them come 16 tables of 256, one for each
            // backdrop opacity 16 * r. Here k is the combined opacity and c the share of it that
            // is white. For r = 8 and n = 128, k = 255 - 127 * 127 / 255 = 192 and c = 255 * 128 /
            // 192 = 170.
            const u32 k = 255 - (255 - 16 * r) * (255 - n) / 255;
            // With r = 0 and n = 0 nothing is opaque and k is 0; the colour is then taken as full
            // white instead of dividing by zero.
            const u32 c = k ? 255 * n / k : 255;
            EXPECT_EQ(t[256 + 256 * r + n], k << 24 | c << 16 | c << 8 | c) << r << " " << n;
        }
    // With no backdrop, k equals n and c is 255, so the first backdrop table repeats the plain
    // one.
    EXPECT_EQ(std::memcmp(t, t + 256, 256 * 4), 0);
    // Equal levels take the step: no division by their difference.
    for (const u8* l : {(const u8*)"\0\x80\x80\x80", (const u8*)"\0\0\0\0", (const u8*)"\x10\x10\x10\xFF"}) {
        const u32* e = FntColorGet(IMG_FMT_ARGB_4444, white, l[0], l[1], l[2], l[3]);
        EXPECT_EQ(e[255] >> 24, 0xFFu);
    }
}

TEST_F(GrFontTest, UnusedTablesAgeOutAndFontsFreeThemAll) {
    const u8 red[4] = {0, 0, 255, 255};
    FntColorGet(IMG_FMT_ARGB_4444, red, 0, 255, 255, 255);
    // The build counter tells a table found again from one made anew, which the returned pointer
    // alone would not show.
    const u32 builds = FntColorBuildsForTest();
    for (u32 i = 0; i < 6000; ++i) FntColorAge(0);
    FntColorGet(IMG_FMT_ARGB_4444, red, 0, 255, 255, 255);
    EXPECT_EQ(FntColorBuildsForTest(), builds);  // 6000 frames unused is still kept
    for (u32 i = 0; i < 6001; ++i) FntColorAge(0);
    EXPECT_EQ(FntColorCountForTest(), 0u);
    FntColorGet(IMG_FMT_ARGB_4444, red, 0, 255, 255, 255);
    EXPECT_EQ(FntColorBuildsForTest(), builds + 1);
    HandleRecord* font = GrFontCreate(0, {8, 16});
    HandleClose(font);
    // The table was fetched directly and not through this font, yet closing the font, the only one
    // this test made, frees it.
    EXPECT_EQ(FntColorCountForTest(), 0u);
}

TEST_F(GrFontTest, EffectsWithoutAConverterFallBackToPlain) {
    EXPECT_EQ(FntConvCountForTest(), 13u);  // 16 registrations, three of them repeats
    FntColorSetConverter(nullptr);
    const u8 white[4] = {255, 255, 255, 255};
    const u32* t = FntColorGet(IMG_FMT_ARGB_8888, white, 0, 255, 255, 255);
    // One lit pixel among empty ones: a converter that widens the ink would show up in pixel 2,
    // whose own coverage is 0.
    const u8 src[4] = {0, 200, 0, 0};
    const u8* levels[1] = {src};
    const u32 size[2] = {4, 1}, origin[2] = {0, 0};
    struct Case {
        u32 effects;
        u32 at1;  // pixel 1 (coverage 200)
        u32 at2;  // pixel 2 (coverage 0, 200 on its left)
        bool logs;
    };
    const Case cases[] = {
        {0, t[200], t[0], false},
        {FNT_BOLD, t[200], t[0], true},            // bold has no 4-byte converter
        {FNT_BOLD | FNT_UNDERSCORE | FNT_STRIKE, t[200], t[0], true},
        {FNT_UNDERSCORE | FNT_STRIKE | FNT_UNDERLINE, t[200], t[0], false},  // not converter effects
        {FNT_INVERT, t[55], t[255], false},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so that a message from one set of effects is not counted for
        // the next.
        LogCapture log;
        u32 out[4] = {};
        void* dest[1] = {out};
        FontConvert(dest, origin, 4, levels, size, 1, c.effects, t, 4);
        EXPECT_EQ(out[1], c.at1) << c.effects;
        EXPECT_EQ(out[2], c.at2) << c.effects;
        EXPECT_EQ(log.All().find(u"FontConvert(): No converter available for effects 0x") != std::u16string::npos,
                  c.logs)
            << c.effects;
    }
    // At two bytes bold spreads to the right neighbour.
    u16 out16[4] = {};
    void* dest16[1] = {out16};
    FontConvert(dest16, origin, 4, levels, size, 1, FNT_BOLD, t, 2);
    // Pixel 2 has no coverage of its own, so this value can only come from the lit pixel on its
    // left. The two-byte converter stores the low 16 bits of the table entry.
    EXPECT_EQ(out16[2], u16(t[200]));
}

// ---- Fonts ------------------------------------------------------------------------------------------

TEST_F(GrFontTest, ARangeServesItsCodesBelowItsEnd) {
    std::vector<Bytes> glyphs;
    for (u32 c = 40; c < 62; ++c) glyphs.push_back(Solid(0, 1 + c % 5, 4));
    HandleRecord* font = Keep(GrFontCreate(0, {8, 16}));
    GrFontAddRange(font, 40, 62, WriteFile("r40", Join(glyphs)).c_str());
    CIGrFont* f = GrFontFromHandle(font);
    // The range holds 62 - 40 = 22 codes, rounded up to 32 slots, hence a mask of 31. It is read
    // before any lookup, so the table is sized when the range is added and not when its file is
    // loaded.
    EXPECT_EQ(f->ranges[0]->table.mask, 31u);
    ASSERT_NE(GrFontLookup(f, 61), nullptr);
    EXPECT_EQ(GrFontGetForTest(font).ranges[0].state, u32(FNT_RANGE_LOADED));
    EXPECT_NE(GrFontLookup(f, 40), nullptr);
    EXPECT_EQ(GrFontLookup(f, 62), nullptr);
    EXPECT_EQ(GrFontLookup(f, 39), nullptr);
    EXPECT_EQ(GrFontLookup(f, 32), nullptr);
}

TEST_F(GrFontTest, BadRangeFilesFailOnceAndAdvanceLikeSpaces) {
    struct Case {
        const char* what;
        Bytes data;
        bool missing;
    };
    Bytes badMode = Solid(0, 3, 3);
    badMode[1] = u8((badMode[1] & 0x0F) | 7 << 4);
    const Bytes five = Solid(0, 5, 5);
    const Case cases[] = {
        {"missing", {}, true},
        {"a code reaching the end", Join({Solid(0, 2, 2), Solid(0, 2, 2), Solid(0, 2, 2)}), false},
        {"cut short", Bytes(five.begin(), five.end() - 1), false},
        {"mode 7", badMode, false},
    };
    for (const Case& c : cases) {
        HandleRecord* font = Keep(GrFontCreate(0, {8, 16}));
        const std::u16string path = c.missing ? Missing() : WriteFile(c.what, c.data);
        GrFontAddRange(font, 97, 99, path.c_str());  // 'a' and 'b'
        LogCapture log;
        // The four characters each advance by (16 + 3) / 4 = 4 pixels, the width of a space in a
        // 16-pixel cell, so a failed file changes the look of a line but does not stop its layout.
        EXPECT_EQ(Measure(font, u"abab"), 4u * 4) << c.what;  // (16 + 3) / 4 a character
        EXPECT_EQ(GrFontGetForTest(font).ranges[0].state, u32(FNT_RANGE_FAILED)) << c.what;
        // The comparison covers the whole log: four characters ask for the range and only one line
        // appears, so a failed range is remembered and not tried again.
        EXPECT_EQ(log.All(), u"2 Failed to load font range 0x61 - 0x63\n") << c.what;
    }
}

TEST_F(GrFontTest, RangesUnusedForFiveMinutesUnloadAndComeBack) {
    HandleRecord* font = Keep(GrFontCreate(0, {8, 16}));
    GrFontAddRange(font, 97, 98, WriteFile("a", Solid(0, 4, 16)).c_str());
    // The clock is set before measuring, since measuring marks the range as used at the current
    // frame time. From 1000, the time 301000 is exactly 300000 later and still within the limit;
    // 301001 is the first beyond it.
    GrFontSetFrameTimeForTest(1000);
    const u32 width = Measure(font, u"a");
    EXPECT_EQ(GrFontGetForTest(font).ranges[0].state, u32(FNT_RANGE_LOADED));
    GrFontSetFrameTimeForTest(301000);
    GrFontTrimRanges();
    EXPECT_EQ(GrFontGetForTest(font).ranges[0].state, u32(FNT_RANGE_LOADED));
    GrFontSetFrameTimeForTest(301001);
    GrFontTrimRanges();
    EXPECT_EQ(GrFontGetForTest(font).ranges[0].state, u32(FNT_RANGE_UNLOADED));
    // Measuring loads the range again from its path, so the file has to outlive the first load.
    EXPECT_EQ(Measure(font, u"a"), width);
    EXPECT_EQ(GrFontGetForTest(font).ranges[0].state, u32(FNT_RANGE_LOADED));
}

TEST_F(GrFontTest, UnderscoresMarkTheNextCharacter) {
    HandleRecord* font = Keep(GrFontCreateBuiltin());
    u32 count = 0;
    const u32 ab = Measure(font, u"ab");
    // Flag 2 makes a single underscore a mark: it adds no width but is still counted as a
    // character consumed, hence 3. A doubled underscore draws one real underscore and consumes
    // both, hence 4.
    EXPECT_EQ(Measure(font, u"a_b", 2, &count), ab);
    EXPECT_EQ(count, 3u);
    EXPECT_GT(Measure(font, u"a__b", 2, &count), ab);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(Measure(font, u"a__b", 2), Measure(font, u"a_b"));
    EXPECT_GT(Measure(font, u"a_b"), ab);
}

TEST_F(GrFontTest, AFontWithoutRangesMeasuresSpaces) {
    HandleRecord* font = Keep(GrFontCreate(0, {10, 21}));
    u32 count = 0;
    // Six characters at (21 + 3) / 4 = 6 pixels each. The unpaired surrogate at the end counts as
    // one character like the rest.
    EXPECT_EQ(Measure(font, u"xy z\u00E9\xD800", 0, &count), 6u * 6);
    EXPECT_EQ(count, 6u);
    const GrFontSeen seen = GrFontGetForTest(font);
    EXPECT_EQ(seen.spaceAdvance, 6u);
    EXPECT_EQ(seen.spacing, 1u);
}

TEST_F(GrFontTest, LettersTuckButNeverPastAThirdOfTheirInk) {
    HandleRecord* font = Keep(GrFontCreateBuiltin());
    CIGrFont* f = GrFontFromHandle(font);
    const u32 a = Measure(font, u"A"), v = Measure(font, u"V");
    const u32 av = Measure(font, u"AV");
    EXPECT_LT(av, a + v);
    // The pen rule itself: V starts at most a third of its ink left of A's right edge in any band.
    const FntGlyphInfo* ga = GrFontLookup(f, 'A');
    const FntGlyphInfo* gv = GrFontLookup(f, 'V');
    FntPen pen;
    pen.Place(*ga, 0, true);
    pen.Advance(*ga, f->desc.spacing);
    // The copy keeps the right edges of A in each band as they were when V was placed, because the
    // pen goes on to place V itself.
    const FntPen before = pen;
    const u32 x = pen.Place(*gv, 0, true);
    u32 big = 0;
    for (u32 b = 0; b < 4; ++b) big = std::max(big, gv->left[b] + gv->width[b]);
    for (u32 b = 0; b < 4; ++b) {
        // All of this is unsigned, so the subtraction below would wrap for a band whose right edge
        // is less than a third of the ink. Such a band sets no limit anyway.
        if (before.r[b] >= big / 3) {
            EXPECT_GE(x, before.r[b] - big / 3) << b;
        }
    }
}

TEST_F(GrFontTest, ABandWithoutInkConstrainsNothing) {
    // 'a': ink in the top band only, right half; 'b': ink in the bottom band only.
    HandleRecord* font = Keep(GrFontCreate(0, {16, 16}));
    // The cell's 16 rows make four bands of 4. The first glyph fills rows 0 to 3, band 0, and the
    // second starts at row 12 and fills band 3.
    GrFontAddRange(font, 97, 99, WriteFile("ab", Join({Solid(0, 8, 4), Solid(12, 8, 4)})).c_str());
    CIGrFont* f = GrFontFromHandle(font);
    Measure(font, u"a");
    const FntGlyphInfo* a = GrFontLookup(f, 'a');
    const FntGlyphInfo* b = GrFontLookup(f, 'b');
    EXPECT_EQ(a->width[0], 8u);
    EXPECT_EQ(a->width[3], 0u);
    // A band without ink is marked by a left edge of all ones together with a width of 0.
    EXPECT_EQ(a->left[3], 0xFFFFFFFFu);
    EXPECT_EQ(b->width[0], 0u);
    FntPen pen;
    pen.Place(*a, 0, true);
    pen.Advance(*a, 0);
    // b's ink is all in band 3, where a left nothing: only the third-of-ink rule holds it back.
    EXPECT_EQ(pen.Place(*b, 0, true), 8u - 8 / 3);
}

// ---- Text models ------------------------------------------------------------------------------------

struct Built {
    u32 parts;
    std::vector<float> vertices;  // of part 0
    HandleObject* material;
    u32 layer;
    bool texReset;
};

Built Inspect(HandleRecord* model) {
    const GrLeastModelView v = GrLeastGetModel(model);
    return {v.parts, v.vertices, v.material, v.layer, v.texTransformReset0};
}

TEST_F(GrFontTest, ALongLineGoesInBandsOfOnePage) {
    HandleRecord* font = Keep(GrFontCreate(0, {8, 14}));  // every character 4 pixels
    const std::u16string text(150, u'x');
    const float pos[3] = {0, 0, 0.5f}, clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
    HandleRecord* model = Keep(GrFontBuildModel(font, text.c_str(), -1, 14, pos, clip, 0xFFFFFFFF, 0));
    const Built b = Inspect(model);
    EXPECT_EQ(b.parts, 1u);
    EXPECT_EQ(b.layer, 6u);
    EXPECT_TRUE(b.texReset);
    // 150 characters of 4 pixels make 600, cut every 255 pixels into quads of 255, 255 and 90.
    // Each quad has 4 corners of 5 floats: position, then texture coordinates.
    ASSERT_EQ(b.vertices.size(), 3u * 4 * 5);
    for (u32 j = 0; j < 3; ++j) {
        EXPECT_FLOAT_EQ(b.vertices[j * 20 + 0], 255.0f * j) << j;  // top-left x
        EXPECT_FLOAT_EQ(b.vertices[j * 20 + 2], 0.5f);
    }
    // Bands stack 16 rows apart in the page: v of band 1's top is 16 texels below band 0's.
    EXPECT_FLOAT_EQ(b.vertices[20 + 4] - b.vertices[4], 16.0f / 256);
    const GrLeastMaterialView m = GrLeastGetMaterialObject(b.material);
    EXPECT_EQ(m.blendOp, 7u);
    EXPECT_EQ(m.textures, 1u);
    // The whole 256 x 64 page went into the glyph cache.
    ASSERT_EQ(GrFontCacheSheetCountForTest(), 1u);
    EXPECT_EQ(GrFontCacheSheetForTest(0)->packer.FreeArea(), 65536u - 256 * 64);
    HandleClose(model);
    // The model was the last handle kept, so this drops its entry and TearDown does not close it
    // twice. Closing it must have given its area back to the sheet.
    m_handles.pop_back();
    EXPECT_EQ(GrFontCacheSheetForTest(0)->packer.FreeArea(), 65536u);
}

TEST_F(GrFontTest, ClippedTextRasterisesOnlyWhatShows) {
    HandleRecord* font = Keep(GrFontCreate(0, {8, 10}));  // 3 pixels a character
    const std::u16string text(50, u'x');                   // 150 pixels
    // The text starts at x = 10 and is 150 wide, so a left clip edge of 110 hides its first 100
    // columns and leaves 50.
    const float pos[3] = {10, 0, 0}, clip[4] = {110, -100, 1000, 100};
    HandleRecord* model = Keep(GrFontBuildModel(font, text.c_str(), -1, 10, pos, clip, 0xFFFFFFFF, 0));
    const Built b = Inspect(model);
    ASSERT_EQ(b.vertices.size(), 20u);
    EXPECT_FLOAT_EQ(b.vertices[0], 110);
    // Columns 100 to 150 and one more on either side: a quad 51 pixels wide.
    EXPECT_FLOAT_EQ(b.vertices[5] - b.vertices[0], 51);
    // One short band: kept 12 rows high ((10 + 4) rounded down to 4), not the page's 16.
    EXPECT_EQ(GrFontCacheSheetForTest(0)->packer.FreeArea(), 65536u - 64 * 12);
}

TEST_F(GrFontTest, AnUnderscoreUnderlinesTheNextCharacterInTheBottomRow) {
    HandleRecord* font = Keep(GrFontCreateBuiltin());
    const float pos[3] = {0, 0, 0}, clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
    HandleRecord* model = Keep(GrFontBuildModel(font, u"_-", -1, 21, pos, clip, 0xFFFFFFFF, 2));
    (void)model;
    CIGrTextureSheet* sheet = GrFontCacheSheetForTest(0);
    ASSERT_NE(sheet, nullptr);
    auto* data = static_cast<CIGrTexture2dData*>(sheet->Texture()->data);
    const auto* px = static_cast<const u16*>(ImgLevels(data->pixels)[0]);
    // The page sits at the sheet's corner; the '-' (6 columns from column 1) is underlined in row 20.
    auto alpha = [&](u32 x, u32 y) { return px[y * 256 + x] >> 12; };
    u32 bottom = 0, above = 0;
    // Row 20 is the last of the 21-row cell. Counting fully opaque texels there gives the 6
    // columns of the underline, and none in row 19 shows that it is one row thick.
    for (u32 x = 0; x < 32; ++x) bottom += alpha(x, 20) == 0xF, above += alpha(x, 19) == 0xF;
    EXPECT_EQ(bottom, 6u);
    EXPECT_EQ(above, 0u);
}

TEST_F(GrFontTest, HostileTextStaysBounded) {
    HandleRecord* font = Keep(GrFontCreateBuiltin());
    std::u16string text;
    // Every third character is printable, from 33 up; the others are 0xD800 to 0xD806, all first
    // halves of surrogate pairs that never meet a second half.
    for (u32 i = 0; i < 200000; ++i) text.push_back(char16_t(i % 3 ? 0xD800 + i % 7 : 33 + i % 90));
    const float pos[3] = {0, 0, 0}, clip[4] = {0, 0, 300, 21};
    HandleRecord* model = Keep(GrFontBuildModel(font, text.c_str(), -1, 21, pos, clip, 0xFF00FF00, 0x1FF));
    EXPECT_EQ(Inspect(model).parts, 1u);
    // A clip rectangle the text cannot reach, and below it an empty string, still have to give a
    // model with one part and not a failure.
    const float nowhere[4] = {5000, 5000, 6000, 6000};
    EXPECT_EQ(Inspect(Keep(GrFontBuildModel(font, u"abc", -1, 21, pos, nowhere, 0xFFFFFFFF, 0))).parts, 1u);
    EXPECT_EQ(Inspect(Keep(GrFontBuildModel(font, u"", -1, 21, pos, clip, 0xFFFFFFFF, 0))).parts, 1u);
}

}  // namespace
