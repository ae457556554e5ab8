// Frame fonts: resolution with its fall-backs, the cache and its references, text sizes and font
// sets, the constant tables, and the renderer's measures the layout relies on.
#include <cstring>
#include <map>

#include "Base/rtl/tests/TestFileEnv.h"
#include "Engine/Frame/tests/FrTextTestSupport.h"
#include "Os/tests/ExeTestReport.h"
#include "Text/ConstFont.h"
#include "Text/ConstTxtStyle.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

using FrFontTest = FrTextFixture;
using FrFontDeathTest = FrTextFixture;

// What one font number gave, copied out so that it can still be checked once the handle is closed.
struct Resolved {
    // Compared by address. That stays meaningful after Resolve closes its handle, because the font
    // cache still holds the object.
    HandleObject* face;  // not a reference
    GrFontSeen seen;
    float lineHeight;
    u32 flags;
};

// FrFontGet gives the caller a handle to close. The facts are read while it is open, and it is
// closed here so that a later reference count sees the cache's share alone.
Resolved Resolve(u32 number) {
    HandleRecord* font = nullptr;
    Resolved r{};
    FrFontGet(number, &font, &r.lineHeight, &r.flags);
    r.face = font->object;
    r.seen = GrFontGetForTest(font);
    HandleClose(font);
    return r;
}

// Leaves out the file names, so that the ranges can be compared with a list of pairs in one step.
std::vector<std::pair<u32, u32>> Ranges(const GrFontSeen& seen) {
    std::vector<std::pair<u32, u32>> out;
    for (const GrFontRangeSeen& r : seen.ranges) out.emplace_back(r.first, r.end);
    return out;
}

// Each live font is held by the cache entries that name it, and by nothing else.
void ExpectOnlyTheCacheHoldsFonts() {
    // Counted by object and not by handle, since several font numbers may end at one face. Entries
    // without a font are passed over.
    std::map<HandleObject*, u32> held;
    for (u32 n = 0; n < FrFontCacheCountForTest(); ++n)
        if (HandleRecord* f = FrFontCacheEntryForTest(n).font) ++held[f->object];
    // A live font that no entry names would make the left side larger, which is how a leaked font
    // shows.
    EXPECT_EQ(GrFontLiveCountForTest(), held.size());
    for (const auto& [object, entries] : held) EXPECT_EQ(object->RefCount(), entries);
}

// Numbers the fonts from 0 in the order of the list: {10, 12, 14} defines fonts 0, 1 and 2.
// Distinct heights let a test tell from the cell which definition was taken.
void DefineHeights(u32 set, u32 level, std::initializer_list<u32> heights, u32 flags = 0) {
    const char16_t* files[] = {u"glyphs"};
    const FrameFontRange ranges[] = {{0x20, 0x80}};
    u32 number = 0;
    // The cell is half as wide as it is high, so height 12 gives width 6.
    for (u32 h : heights) FrameDefineFont(set, level, number++, flags, h / 2, h, 1, files, ranges);
}

TEST_F(FrFontTest, WithNothingDefinedEveryNumberIsTheBuiltInFaceAt14Pixels) {
    const Resolved first = Resolve(0);
    EXPECT_TRUE(first.seen.builtin);
    // The built-in face has an 18 by 21 cell, yet its text lines are 14 high: cell and line height
    // are separate values.
    EXPECT_EQ(first.seen.cell.width, 18u);
    EXPECT_EQ(first.seen.cell.height, 21u);
    EXPECT_EQ(first.lineHeight, 14);
    for (u32 n : {3u, 100u}) {
        const Resolved r = Resolve(n);
        EXPECT_EQ(r.face, first.face) << n;
        EXPECT_EQ(r.lineHeight, 14) << n;
        EXPECT_EQ(r.flags, 0u);
    }
    EXPECT_EQ(FrameGetTextScale(), 1);
    // Numbers 0, 3 and 100 were resolved, and they share one font object.
    EXPECT_EQ(GrFontLiveCountForTest(), 1u);
    ExpectOnlyTheCacheHoldsFonts();
}

TEST_F(FrFontTest, ANumberBeyondTheLevelIsAnAliasOfTheNearestDefinedFont) {
    DefineHeights(0, 0, {10, 12, 14});
    FrameDefineFont(0, 0, 3, 0x20, 8, 16, 0, nullptr, nullptr);  // no ranges: the built-in face
    // Leaves 4 and 5 as a gap in the level and makes 6 its last font.
    FrameDefineFont(0, 0, 6, 0x20, 8, 18, 0, nullptr, nullptr);
    const Resolved three = Resolve(3);
    EXPECT_TRUE(three.seen.builtin);
    EXPECT_EQ(three.lineHeight, 16);  // the definition's height, not the face's cell
    EXPECT_EQ(three.flags, 0x20u);
    // 5 is undefined (height 0) in a level that defines 0 to 3 and 6: font 3, flags 0.
    const Resolved five = Resolve(5);
    // Fonts 3 and 6 are both defined without ranges, so it is the line height that proves the
    // choice: 16 comes from font 3, while 18 would come from font 6.
    EXPECT_EQ(five.face, three.face);
    EXPECT_EQ(five.lineHeight, 16);
    EXPECT_EQ(five.flags, 0u);
    // Beyond the level: the last one.
    const Resolved far = Resolve(40);
    EXPECT_EQ(far.lineHeight, 18);
    EXPECT_EQ(far.flags, 0u);
    EXPECT_EQ(Resolve(1).seen.cell.height, 12u);
    EXPECT_EQ(Resolve(1).seen.cell.width, 6u);
    // A second resolution of any number makes no font.
    for (u32 n : {0u, 2u}) Resolve(n);
    // Taken when each number in the next loop has been resolved at least once: 0 and 2 just now,
    // 1, 3, 5 and 40 further up. From here on the cache has to answer.
    const u32 made = GrFontCreatedCountForTest();
    for (u32 n : {0u, 1u, 2u, 3u, 5u, 40u}) Resolve(n);
    EXPECT_EQ(GrFontCreatedCountForTest(), made);
    ExpectOnlyTheCacheHoldsFonts();
}

// A level below zero keeps the level 0 font and takes a tenth off the scale per step, so -1 gives
// 0.9 and -9 gives 0.1. A level above zero has its own fonts, and its scale is the ratio of the
// heights, 30 / 20 = 1.5. Level 7 is undefined and falls back to level 1.
TEST_F(FrFontTest, SizeLevelsScaleTheTextAndFallBack) {
    DefineHeights(0, 0, {20});
    DefineHeights(0, 1, {30});
    struct Case {
        i32 level;
        u32 cell;
        float scale;
    };
    // Ends at level 0 again, to show that the earlier levels leave nothing behind.
    const Case cases[] = {{0, 20, 1}, {-1, 20, 0.9f}, {-9, 20, 0.1f}, {1, 30, 1.5f}, {7, 30, 1.5f}, {0, 20, 1}};
    for (const Case& c : cases) {
        FrameSetTextSize(c.level);
        EXPECT_EQ(FrameGetTextSize(), c.level);
        EXPECT_NEAR(FrameGetTextScale(), c.scale, 1e-6) << c.level;
        // The size of a pixel in text units is the inverse of the scale: at level -9 one pixel is
        // 10 units.
        EXPECT_NEAR(FrameGetPixelSize(), 1 / c.scale, 1e-4) << c.level;
        const Resolved r = Resolve(0);
        EXPECT_EQ(r.seen.cell.height, c.cell) << c.level;
        // The line height is in units, not pixels. Level 1 gives 30 / 1.5 = 20, the same as level
        // 0, while level -1 gives 20 / 0.9, about 22.2.
        EXPECT_NEAR(r.lineHeight, static_cast<float>(c.cell) / c.scale, 1e-3) << c.level;
    }
    EXPECT_EQ(FrameIsTextSizeAuto(), 0u);
}

// Globals, because the frame procedure is a plain function and the test has to read what it saw.
u32 g_fontSetMessages;
FrameFontSetChanged g_lastChange;

// Records the announcement and still passes the message on to the default procedure, like any
// other.
u32 FontSetProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_FONT_SET_CHANGED) {
        ++g_fontSetMessages;
        // The value is a pointer to the change, so its contents are copied for the checks that
        // follow the call.
        g_lastChange = *reinterpret_cast<const FrameFontSetChanged*>(value);
    }
    return FrameDefaultProc(msg, value, out);
}

TEST_F(FrFontTest, FontSetsFallBackToSetZeroAndAnnounceTheirChange) {
    DefineHeights(0, 0, {20});
    DefineHeights(6, 0, {24});
    // The counter lives as long as the program, so it is cleared before the listener exists.
    g_fontSetMessages = 0;
    const u32 listener = FrameCreate(0, 0, 0, FontSetProc, 0, nullptr);
    FrameSubscribe(listener, FRAME_MSG_FONT_SET_CHANGED);
    struct Case {
        i32 set;
        u32 flags;
        u32 cell;
    };
    // Sets 3 and -1 have no fonts and use set 0, height 20. Going back to 6 after them shows that
    // the fall-back does not stick.
    const Case cases[] = {{6, 0, 24}, {3, 2, 20}, {-1, 0, 20}, {6, 0, 24}, {0, 0, 20}};
    for (const Case& c : cases) {
        FrameSetFontSet(c.set, c.flags);
        // The message carries the set that was asked for, even where the fonts come from set 0.
        EXPECT_EQ(g_lastChange.set, c.set);
        EXPECT_EQ(g_lastChange.flag, c.flags ? 1 : 0);
        EXPECT_EQ(Resolve(0).seen.cell.height, c.cell) << c.set;
    }
    EXPECT_EQ(g_fontSetMessages, std::size(cases));

    // Bit 0: the cache stays as it is; only the announcement (and the labels) follow.
    Resolve(2);
    // Number 2 was resolved just before, so the cache holds more than entry 0 and a flush would
    // change the count as well as the entry.
    const FrameFontCacheEntry before = FrFontCacheEntryForTest(0);
    const u32 count = FrFontCacheCountForTest();
    // Flags 3 is bit 0 together with bit 1, the bit that was announced as flag 1 in the cases
    // above.
    FrameSetFontSet(6, 3);
    EXPECT_EQ(FrFontCacheEntryForTest(0).font, before.font);
    EXPECT_EQ(FrFontCacheCountForTest(), count);
    EXPECT_EQ(g_lastChange.set, 6);
    EXPECT_EQ(g_lastChange.flag, 1);
    // Set 6 would give 24. The kept entry still answers with the font of set 0.
    EXPECT_EQ(Resolve(0).seen.cell.height, 20u);
    EXPECT_EQ(g_fontSetMessages, std::size(cases) + 1);
}

TEST_F(FrFontTest, RangesWithoutAFileAreNotRegistered) {
    // An empty name and a null pointer both stand for a range without a file.
    const char16_t* files[] = {u"one", u"", u"three", nullptr, u"five"};
    const FrameFontRange ranges[] = {{0x20, 0x80}, {0xA1, 0x100}, {0x391, 0x460}, {0x3000, 0x3020}, {0x4E00, 0x9FA6}};
    FrameDefineFont(0, 0, 0, 0, 12, 16, 5, files, ranges);
    // Both arrays are moved on by four, so font 1 gets the last range and its file alone.
    FrameDefineFont(0, 0, 1, 0, 12, 16, 1, files + 4, ranges + 4);
    const Resolved r = Resolve(0);
    ASSERT_EQ(r.seen.ranges.size(), 3u);
    EXPECT_EQ(r.seen.ranges[0].file, u"one");
    EXPECT_EQ(r.seen.ranges[1].file, u"three");
    EXPECT_EQ(r.seen.ranges[2].file, u"five");
    // Dropping a range must not shift the others: "three" still belongs to 0x391, not to the 0xA1
    // range whose file is empty.
    EXPECT_EQ(Ranges(r.seen), (std::vector<std::pair<u32, u32>>{{0x20, 0x80}, {0x391, 0x460}, {0x4E00, 0x9FA6}}));
    const Resolved next = Resolve(1);
    ASSERT_EQ(next.seen.ranges.size(), 1u);
    EXPECT_EQ(next.seen.ranges[0].file, u"five");
}

TEST_F(FrFontTest, TheConstantTablesDefineEveryStyleAndFont) {
    for (u32 i = 0; i < CONST_TXT_STYLE_COUNT; ++i) {
        const ConstTxtStyle* s = ConstTxtStyleGet(i);
        std::u16string name(s->name, s->name + std::strlen(s->name));
        // The colour is packed with an opaque top byte: red 0x12, green 0x34 and blue 0x56 give
        // 0xFF123456. A style without a name is passed with a null name.
        FrameDefineTextStyle(s->index, s->fontSlot, s->flags, 0xFF000000u | s->red << 16 | s->green << 8 | s->blue,
                             name.empty() ? nullptr : name.c_str());
    }
    std::vector<FrameFontRange> ranges;
    // The constant table has a range type of its own, so it is copied once into the type that
    // FrameDefineFont takes. The fonts share these ranges and differ in their files.
    for (u32 k = 0; k < CONST_FONT_RANGES; ++k) ranges.push_back({ConstFontGetRanges()[k].first, ConstFontGetRanges()[k].end});
    const ConstFont* first = nullptr;
    for (u32 i = 0; i < CONST_FONT_COUNT; ++i) {
        const ConstFont* f = ConstFontGet(i);
        FrameDefineFont(f->fontSet, f->textSize, f->slot, f->flags, f->glyphWidth, f->glyphHeight, CONST_FONT_RANGES,
                        f->glyphFiles, ranges.data());
        // Set 0, level 0, slot 0 is the font that Resolve(0) must find below.
        if (!f->fontSet && !f->textSize && !f->slot) first = f;
    }
    ASSERT_NE(first, nullptr);
    for (const char* name : {"Body", "Emphasis", "Deemphasis", "Header1", "Header2", "BannerSub"}) {
        const std::u16string wide(name, name + std::strlen(name));
        EXPECT_GE(FrameFindTextStyle(wide.c_str()), 0) << name;
    }
    std::vector<std::pair<u32, u32>> expected;
    std::vector<std::u16string> files;
    for (u32 k = 0; k < CONST_FONT_RANGES; ++k) {
        // The expected list leaves out ranges with an empty file name, by the rule that
        // RangesWithoutAFileAreNotRegistered checks.
        if (!*first->glyphFiles[k]) continue;
        expected.emplace_back(ConstFontGetRanges()[k].first, ConstFontGetRanges()[k].end);
        files.emplace_back(first->glyphFiles[k]);
    }
    ASSERT_FALSE(expected.empty());
    const Resolved r = Resolve(0);
    EXPECT_EQ(Ranges(r.seen), expected);
    for (size_t k = 0; k < files.size(); ++k) EXPECT_EQ(r.seen.ranges[k].file, files[k]);
    EXPECT_EQ(r.seen.cell.height, first->glyphHeight);
    // Every style lays out in every set.
    for (i32 set : {0, 1, 6, 7, 8}) {
        FrameSetFontSet(set, 0);
        for (u32 i = 0; i < CONST_TXT_STYLE_COUNT; ++i)
            EXPECT_EQ(Layout(u"Text \u4E00\uAC00", {0, 0, 400, 100}, 0, -1, nullptr, static_cast<i32>(i)).lines, 1u);
    }
}

// Adds its text anew at each repaint, so fonts are also fetched by painting and not just by the
// tests' direct calls.
u32 RepaintingTextProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED) {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        FrameTextRec rec = {u"several words of text in a frame", -1, m->content, 0, 0, 0, nullptr, nullptr};
        FrameAddTextRec(msg->frameId, &rec);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

TEST_F(FrFontTest, OnlyTheCacheHoldsFontsAndShutDownReleasesThem) {
    DefineHeights(0, 0, {20, 24});
    DefineHeights(6, 0, {22});
    const u32 painter = FrameCreate(0, 0, 0, RepaintingTextProc, 0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {100, 200};
    FrameSetRect(painter, pos, size);
    Run(1);
    // Makes sure that text was really painted, or the reference checks below would say nothing
    // about painting.
    EXPECT_GT(LayerOf(painter, 6).Count(), 1u);
    // Fonts 0 and 1 are defined, so 5 is an alias of 1, and two cache entries may share one face.
    Resolve(5);
    float measured[2];
    const FrameRect small = {0, 0, 50, 50};
    FrameMeasureText(measured, frame, u"abc", -1, &small, 0, 1, 0, nullptr);
    EXPECT_EQ(measured[0], 15);  // the glyph file is missing: three spaces of (20 + 3) / 4
    ExpectOnlyTheCacheHoldsFonts();
    // Changes the set while painted text exists. After the repaint, a font of the old set that was
    // still held elsewhere would show in the next check.
    FrameSetFontSet(6, 0);
    Run(1);
    Resolve(1);
    ExpectOnlyTheCacheHoldsFonts();
    // Without a live font here, the zero counts after the shutdown would prove nothing.
    EXPECT_GT(GrFontLiveCountForTest(), 0u);
    FrameSystemShutdown();
    EXPECT_EQ(FrFontCacheCountForTest(), 0u);
    EXPECT_EQ(GrFontLiveCountForTest(), 0u);
}

TEST_F(FrFontTest, TheRendererMeasuresInCellsAndConvertsWidths) {
    // Made directly by the renderer, outside the cache, so the test owns this handle and closes
    // it.
    HandleRecord* font = GrFontCreate(0, {10, 20});
    struct Case {
        const char16_t* text;
        i32 length;
        float width;
        u32 flags;
        // Characters taken from the text, including a marker that has no width: "a_b" with flag 2
        // counts 3 but measures two advances, 10 pixels or 20 units.
        u32 count;
        float measured;
    };
    // No ranges: every character advances like a space, (20 + 3) / 4 = 5 pixels. Text size 40: two
    // units per pixel; a width of w units is (20 w + 20) / 40 pixels.
    const Case cases[] = {
        {u"abcdef", -1, 22, 0, 2, 20},      // 11 pixels
        {u"abcdef", -1, 29, 0, 3, 30},      // 15 pixels (14.5 rounded)
        {u"abcdef", 4, 1e12f, 0, 4, 40},    // unlimited
        {u"ab\0cd", -1, 1e12f, 0, 2, 20},
        {u"a_b", -1, 1000, 2, 3, 20},       // the marker takes no room
        {u"a__b", -1, 1000, 2, 4, 30},      // a second one is drawn
        {u"a_b", -1, 1000, 0, 3, 30},
        {u"abc", -1, -5, 0, 0, 0},
    };
    // Width 22 gives (440 + 20) / 40 = 11.5, so 11 pixels and two characters. Width 29 gives 600 /
    // 40 = 15 and a third one fits. Width -5 comes out below zero and takes none.
    for (const Case& c : cases) {
        // Start values that no case expects, so an output left unwritten fails, even where the
        // right answer is 0.
        u32 count = 99;
        float width = -1;
        GrFontMeasureText(font, c.text, c.length, c.width, 40, c.flags, &count, &width);
        EXPECT_EQ(count, c.count) << c.width;
        EXPECT_FLOAT_EQ(width, c.measured) << c.width;
    }
    HandleClose(font);
}

// Each statement runs in a child process, so fonts defined in one case are not there for the next.
// The empty pattern accepts any message; the exit code is what is checked.
TEST_F(FrFontDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    const char16_t* files[] = {u"f"};
    const FrameFontRange ranges[] = {{0x20, 0x80}};
    // Height 0 marks an undefined number in a level, so it cannot be given as a definition.
    EXPECT_EXIT(FrameDefineFont(0, 0, 0, 0, 8, 0, 0, nullptr, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FrameDefineFont(0, 0, 0, 0, 8, 16, 1, nullptr, ranges), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FrameDefineFont(0, 0, 0, 0, 8, 16, 1, files, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            FrameDefineFont(0, 0, 0, 0, 8, 16, 1, files, ranges);
            FrameDefineFont(0, 0, 0, 0, 8, 16, 1, files, ranges);
        },
        testing::ExitedWithCode(1), "");
    // One step below the lowest level used above: a tenth less than the 0.1 of level -9 would
    // leave a scale of 0.
    EXPECT_EXIT(FrameSetTextSize(-10), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            FrameDefineFont(0, 0, 2, 0, 8, 16, 0, nullptr, nullptr);
            Resolve(1);  // nothing defined at or below 1
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
