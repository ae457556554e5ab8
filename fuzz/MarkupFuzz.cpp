// Markup from data files, servers and players: the tag reader moves forward and stays inside the
// text, the tag stack and the style it builds never fail a check, and the markup text's layout for
// laying out children, measuring and collecting links always finishes, and so does painting, which
// draws only while the frame system repaints: each input is painted in one repaint of its frame. Every
// log line stays inside the log's line. The input's first unit picks the control's styles (one-line
// runs, reported links); the rectangle alternates between a page and a narrow strip of no height.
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
#include "Base/rtl/ByteOrder.h"
#include "Os/Evt.h"
#include "Os/EvtQueue.h"
#include "Text/Markup.h"
#include "fuzz/FuzzUtil.h"

namespace {

// Bounded so that one run stays fast under the sanitizers; the layout is linear in the text.
constexpr size_t INPUT_LIMIT = 1 << 15;

// The screen-size event of the frame system: without a window, it makes the frame system ready to draw.
constexpr u32 SCREEN_SIZE_GROUP = 32;
constexpr u32 SCREEN_SIZE[2] = {800, 600};

u32 g_now = 1000;
HandleRecord* g_device;
EvtTask* g_task = nullptr;
u32 g_frames[4];
const char16_t* g_painted = nullptr;  // the input while its repaint runs

// Paints the input into the text layer when the frame system repaints the frame.
u32 PaintProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED && g_painted) {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        if (m->mask & (1u << CTL_LAYER_TEXT)) {
            const FrameRect whole = {0, 0, m->contentWidth, m->contentHeight};
            FrameRect box;
            if (CtlTextMlRunPass(msg->frameId, g_painted, CtlTextMlUse::Paint, &whole, &box))
                FuzzCheck(box.left <= box.right && box.bottom <= box.top);
        }
    }
    return FrameDefaultProc(msg, value, out);
}

void StartProc(EvtDispatchState*, const void*) {
    g_task = EvtGetCurrentTask();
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
    u8 size[8];
    LeWrite32(size, SCREEN_SIZE[0]);
    LeWrite32(size + 4, SCREEN_SIZE[1]);
    EvtQueueWrite(EvtTaskGetQueue(g_task), SCREEN_SIZE_GROUP, size, sizeof size);
    EvtWorkerRun(++g_now, 1);
    const char16_t* files[] = {u"latin"};
    const FrameFontRange ranges[] = {{0x20, 0x10000}};
    FrameDefineFont(0, 0, 0, 0x08, 10, 20, 1, files, ranges);
    FrameDefineFont(0, 0, 2, 0x01, 0, 13, 0, nullptr, nullptr);
    FrameDefineTextStyle(0, 0, 0x02, 0xFFFFFFFFu, u"Body");
    FrameDefineTextStyle(3, 2, 0x40, 0x80FF0000u, u"Header1");
    for (u32 style = 0; style < 4; ++style) g_frames[style] = FrameCreate(0, style << 11, 0, PaintProc, 0, nullptr);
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
    // The paint pass, in a repaint of the frame at the rectangle's size.
    const float pos[2] = {0, 0}, extent[2] = {rect.right - rect.left, rect.top - rect.bottom};
    FrameSetRect(frame, pos, extent);
    FrameClearContent(frame);
    g_painted = text.c_str();
    EvtWorkerRun(++g_now, 1);
    g_painted = nullptr;
    FrameDestroyChildren(frame);
    FrameClearContent(frame);
    return 0;
}
