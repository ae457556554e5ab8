// Text layout on texts and rectangles of any shape (decoded server and player texts): no failed
// check, at most 1000 lines, and the lines use up only the text's own characters, in order.
// Slow for its first few thousand inputs: the font caches keep what new characters add, so libFuzzer
// checks for leaks after each such input until it stops doing so.
#include <cstdlib>
#include <cstring>

#include "Base/rtl/Handle.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrParts.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Os/Evt.h"
#include "fuzz/FuzzUtil.h"

namespace {

u32 g_now = 1000;
HandleRecord* g_device;
u32 g_frame;

void StartProc(EvtDispatchState*, const void*) {
    FrameSystemInit(g_device);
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
    const char16_t* files[] = {u"latin", u"", u"cjk"};
    const FrameFontRange ranges[] = {{0x20, 0x250}, {0x391, 0x460}, {0x3000, 0xFFE7}};
    FrameDefineFont(0, 0, 0, 0x08, 10, 20, 3, files, ranges);
    FrameDefineFont(0, 0, 2, 0x01, 0, 13, 0, nullptr, nullptr);
    FrameDefineTextStyle(0, 0, 0x02, 0xFFFFFFFFu, u"Body");
    FrameDefineTextStyle(3, 2, 0x40, 0x80FF0000u, u"Header1");
    g_frame = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
}

struct Head {
    u8 layoutFlags;
    i8 style;
    u8 fontFlags;
    u8 options;  // 1: a pen, 2: counted
    float rect[4];
    float penX;
};

}  // namespace

// The frame system lives for the whole run: started before the first input, so the leak check
// of each input does not count it.
extern "C" int FuzzInitialize(int*, char***) {
    Start();
    // Styles and fonts hold copies of their names; they go with the process.
    std::atexit([] {
        FrTextResetForTest();
        FrFontResetForTest();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < sizeof(Head) || size > (1u << 18)) return 0;
    Head head;
    std::memcpy(&head, data, sizeof(head));
    const std::u16string text = FuzzText16(data + sizeof(head), size - sizeof(head));
    const FrameRect rect = {head.rect[0], head.rect[1], head.rect[2], head.rect[3]};
    FrameTextPen pen = {head.penX, 0};
    float bounds[4];
    u32 consumed = 0;
    Array<FrameTextLine> lines(16);
    Array<HandleRecord*> models(16);
    FrameTextOutput out = {FRAME_TEXT_OUT_BOUNDS | FRAME_TEXT_OUT_CONSUMED | FRAME_TEXT_OUT_LINES, bounds, &consumed,
                           &lines, &pen};
    if (head.options & 1) out.flags |= FRAME_TEXT_OUT_PEN;
    const i32 count = head.options & 2 ? static_cast<i32>(text.size()) : -1;
    FrameLayoutText(g_frame, text.c_str(), count, &rect, head.layoutFlags & 0x1F, head.style, head.fontFlags, 0, &out,
                    &models);
    FuzzCheck(lines.Count() <= 1000 && models.Count() == lines.Count());
    FuzzCheck(consumed <= text.size());
    u32 sum = 0;
    for (const FrameTextLine& l : lines) {
        FuzzCheck(l.start == text.c_str() + sum && l.visible <= l.consumed);
        sum += l.consumed;
    }
    FuzzCheck(sum == consumed);
    for (HandleRecord* m : models) HandleClose(m);
    return 0;
}
