// The crash dialog's text blocks hold their whole text: the layout is measured on the font the
// dialog draws with, so no block's last line is cut at its bottom.
#include <gtest/gtest.h>

#include <string>

#include "Base/rtl/EdError.h"
#include "Os/Platform/Crash/CrashWindow.h"
#include "Os/Platform/Font/PlatFont.h"
#include "Os/Platform/Win/PlatDraw.h"

namespace {

// The lowest row with ink, or -1.
i32 InkBottom(const PlatCanvas& c) {
    for (i32 y = static_cast<i32>(c.height) - 1; y >= 0; --y)
        for (u32 x = 0; x < c.width; ++x)
            if (c.pixels[(static_cast<size_t>(y) * c.width + x) * 3] != 0xFF) return y;
    return -1;
}

TEST(CrashWindowLayout, EveryTextBlockHoldsItsLastLine) {
    struct Case {
        const char* name;
        bool builtIn;  // the built-in design, as without the font files
    };
    const Case cases[] = {{"DejaVu", false}, {"BuiltIn", true}};
    for (const Case& c : cases) {
        CrashWindowFonts fonts = CrashWindowOpenFonts();
        if (c.builtIn) {
            fonts.text.face = nullptr;
            fonts.units.lineHeight = static_cast<i32>(PlatDrawLineHeight(fonts.text));
        } else if (!fonts.text.face) {
            continue;  // no DejaVu here: the built-in case covers the layout
        }
        ASSERT_GT(fonts.units.charWidth, 0);
        ASSERT_GT(fonts.units.lineHeight, 0);
        CrashWindowTextBlock blocks[CRASH_WINDOW_TEXT_BLOCKS];
        CrashWindowTextBlocks(fonts.units, blocks);
        for (const CrashWindowTextBlock& b : blocks) {
            // Drawn without a bottom: where its ink ends is what the block must hold.
            PlatCanvas canvas;
            canvas.Resize(static_cast<u32>(b.rect.right), static_cast<u32>(b.rect.bottom + 10 * fonts.units.lineHeight));
            PlatDrawFill(canvas, {0, 0, static_cast<i32>(canvas.width), static_cast<i32>(canvas.height)},
                         PLAT_RGB_WHITE);
            PlatDrawLines(canvas, fonts.text, {b.rect.left, b.rect.top, b.rect.right, static_cast<i32>(canvas.height)},
                          b.text, PLAT_RGB_INK, false);
            const i32 bottom = InkBottom(canvas);
            ASSERT_GE(bottom, b.rect.top) << c.name << ": " << b.text;
            EXPECT_LT(bottom, b.rect.bottom) << c.name << ": " << b.text;
        }
    }
}

}  // namespace
