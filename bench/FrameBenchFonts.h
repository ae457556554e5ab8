// The interface's fonts and styles for the frame benchmarks, as the client's start-up defines them.
#pragma once
#include <vector>

#include "Engine/Frame/FrInternal.h"
#include "Text/ConstFont.h"
#include "Text/ConstTxtStyle.h"

namespace {

// The interface's fonts and styles, as its start-up defines them.
void DefineInterfaceFonts() {
    FrFontResetForTest();
    FrTextResetForTest();
    std::vector<FrameFontRange> ranges;
    for (u32 k = 0; k < CONST_FONT_RANGES; ++k)
        ranges.push_back({ConstFontGetRanges()[k].first, ConstFontGetRanges()[k].end});
    for (u32 i = 0; i < CONST_FONT_COUNT; ++i) {
        const ConstFont* f = ConstFontGet(i);
        FrameDefineFont(f->fontSet, f->textSize, f->slot, f->flags, f->glyphWidth, f->glyphHeight,
                        CONST_FONT_RANGES, f->glyphFiles, ranges.data());
    }
    for (u32 i = 0; i < CONST_TXT_STYLE_COUNT; ++i) {
        const ConstTxtStyle* s = ConstTxtStyleGet(i);
        FrameDefineTextStyle(s->index, s->fontSlot, s->flags,
                             0xFF000000u | s->red << 16 | s->green << 8 | s->blue, nullptr);
    }
}

}  // namespace
