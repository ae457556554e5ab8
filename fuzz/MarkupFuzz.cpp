// Markup from data files, servers and players: the tag reader moves forward and stays inside the
// text, the tag stack and the style it builds never fail a check, and the markup text's layout for
// laying out children, measuring and collecting links (painting is the measuring pass drawn, and
// draws only while the frame system repaints) always finishes, with every log line
// inside the log's line. The input's first unit picks the control's styles (one-line runs, reported
// links); the rectangle alternates between a page and a narrow strip of no height.
#include <cstdlib>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrParts.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Os/Evt.h"
#include "Text/Markup.h"
#include "fuzz/FuzzUtil.h"

namespace {

// Bounded so that one run stays fast under the sanitizers; the layout is linear in the text.
constexpr size_t INPUT_LIMIT = 1 << 15;

u32 g_now = 1000;
HandleRecord* g_device;
u32 g_frames[4];

void StartProc(EvtDispatchState*, const void*) {
    FrameSystemInit(g_device);
}

void CheckLine(int, const char16_t* text) {
    FuzzCheck(StrLenMax(text, LOG_TEXT_CHARS) < LOG_TEXT_CHARS);
}

// The frame system draws on the recording device, as in the tests.
void Start() {
    GrRecordInstall();
    GrRecordSetKeep(false);
    g_device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
    EvtSetPollRegistrationForTest(false);
    EvtSetClockForTest([] { return g_now; });
    EvtSetDefaultFramePeriod(1);
    EvtStartTask(StartProc, 0, nullptr);
    EvtWorkerRun(++g_now, 1);
    const char16_t* files[] = {u"latin"};
    const FrameFontRange ranges[] = {{0x20, 0x10000}};
    FrameDefineFont(0, 0, 0, 0x08, 10, 20, 1, files, ranges);
    FrameDefineFont(0, 0, 2, 0x01, 0, 13, 0, nullptr, nullptr);
    FrameDefineTextStyle(0, 0, 0x02, 0xFFFFFFFFu, u"Body");
    FrameDefineTextStyle(3, 2, 0x40, 0x80FF0000u, u"Header1");
    for (u32 style = 0; style < 4; ++style) g_frames[style] = FrameCreate(0, style << 11, 0, nullptr, 0, nullptr);
    LogAddListener(CheckLine);
}

void ReadTags(const std::u16string& text) {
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
}

}  // namespace

// The frame system lives for the whole run: started before the first input, so the leak check
// of each input does not count it.
extern "C" int FuzzInitialize(int*, char***) {
    Start();
    std::atexit([] {
        FrTextResetForTest();
        FrFontResetForTest();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > INPUT_LIMIT) return 0;
    const std::u16string text = FuzzText16(data, size);
    ReadTags(text);
    const u32 pick = text.empty() ? 0 : text[0];
    const u32 frame = g_frames[pick & 3];
    const FrameRect page = {0, 0, 300, 200}, strip = {0, 0, 40, 0};
    const FrameRect& rect = (pick & 4) ? strip : page;
    for (CtlTextMlUse use : {CtlTextMlUse::Layout, CtlTextMlUse::Measure, CtlTextMlUse::Links}) {
        FrameRect box;
        if (CtlTextMlRunPass(frame, text.c_str(), use, &rect, &box))
            FuzzCheck(box.left <= box.right && box.bottom <= box.top);
    }
    FrameDestroyChildren(frame);
    FrameClearContent(frame);
    return 0;
}
