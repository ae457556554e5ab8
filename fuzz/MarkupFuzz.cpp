// The markup tag reader on text from data files and servers: every tag read moves forward and
// stays inside the text, the tag stack and the style it builds never fail a check.
#include "Text/Markup.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 1 << 14) return 0;
    const std::u16string text = FuzzText16(data, size);
    MarkupStackBegin();
    const char16_t* p = text.c_str();
    const char16_t* end = p + text.size();
    while (p < end && *p) {
        if (*p != u'<') {
            ++p;
            continue;
        }
        const char16_t* before = p;
        MarkupTagParams params;
        u32 value;
        MarkupReadTag(&p, &value, &params);
        FuzzCheck(p > before && p <= end);
        MarkupStackApply(value, &params);
        if (value == MARKUP_TAG_QUOTE) p += MarkupQuoteLength(&params, p);
        FuzzCheck(p <= end);
    }
    MarkupStyle style = {};
    MarkupStyleRebuild(&style, &style);
    return 0;
}
