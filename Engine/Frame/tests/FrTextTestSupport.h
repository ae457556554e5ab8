// The fixture of the text and font tests: the paint fixture's 1280 x 1024 screen (one unit per
// pixel), empty style and font tables, and layouts whose lines and models are read back.
#pragma once
#include <string>
#include <vector>

#include "Engine/Frame/tests/FrPaintTestSupport.h"
#include "Engine/Gr/GrFont.h"

// What one layout call gave.
struct FrLaidText {
    u32 lines = 0;
    std::vector<FrameTextLine> records;
    std::vector<std::u16string> visible;  // each line's visible characters
    float bounds[4] = {};
    u32 consumed = 0;
    std::vector<GrTextModelSeen> models;
};

class FrTextFixture : public FrPaintTest {
protected:
    void SetUp() override {
        FrFontResetForTest();
        FrTextResetForTest();
        FrPaintTest::SetUp();
        frame = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    }
    void TearDown() override {
        FrPaintTest::TearDown();
        FrFontResetForTest();
        FrTextResetForTest();
    }

    // A font of (width x height)-pixel cells served by one glyph file, as font `number`.
    static void DefineCellFont(u32 number = 0, u32 width = 10, u32 height = 20, u32 flags = 0, u32 set = 0,
                               u32 level = 0) {
        const char16_t* files[] = {u"glyphs"};
        const FrameFontRange ranges[] = {{0x20, 0x10000}};
        FrameDefineFont(set, level, number, flags, width, height, 1, files, ranges);
    }

    FrLaidText Layout(const std::u16string& text, FrameRect rect, u32 flags = 0, i32 count = -1,
                      FrameTextPen* pen = nullptr, i32 style = 0, u32 fontFlags = 0, u32 color = 0) {
        return LayoutRaw(text.c_str(), rect, flags, count, pen, style, fontFlags, color);
    }

    FrLaidText LayoutRaw(const char16_t* text, FrameRect rect, u32 flags = 0, i32 count = -1,
                         FrameTextPen* pen = nullptr, i32 style = 0, u32 fontFlags = 0, u32 color = 0) {
        FrLaidText laid;
        Array<FrameTextLine> lines(8);
        Array<HandleRecord*> models(8);
        FrameTextOutput out = {FRAME_TEXT_OUT_BOUNDS | FRAME_TEXT_OUT_CONSUMED | FRAME_TEXT_OUT_LINES,
                               laid.bounds, &laid.consumed, &lines, pen};
        if (pen) out.flags |= FRAME_TEXT_OUT_PEN;
        FrameLayoutText(frame, text, count, &rect, flags, style, fontFlags, color, &out, &models);
        laid.lines = lines.Count();
        for (const FrameTextLine& l : lines) {
            laid.records.push_back(l);
            laid.visible.emplace_back(l.start, l.visible);
        }
        for (u32 i = 0; i < models.Count(); ++i) {
            const GrTextModelSeen* seen = GrFontGetModelForTest(models[i]);
            EXPECT_NE(seen, nullptr);
            if (seen) {
                laid.models.push_back(*seen);
                // One model per line, of exactly its visible characters.
                if (i < lines.Count()) {
                    EXPECT_EQ(seen->length, lines[i].visible);
                }
            }
            HandleClose(models[i]);
        }
        EXPECT_EQ(laid.models.size(), laid.lines);
        return laid;
    }

    u32 frame = 0;
};
