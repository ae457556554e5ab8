// Tooltip windows: a fixed markup text, or one a tip object keeps current from the UI messages it names.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Engine/Controls/CtlApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {
// Ties a tip frame to its object. The frame's instance value points here from create to destroy,
// and the object is deleted along with it.
struct TipObjectFrame {
    u32 frame;
    UiTipObject* object;
};

// The text becomes child 0 of the tip, the id by which Measure and later text updates find it.
u32 MakeText(u32 frame, const char16_t* coded) {
    const u32 text = FrameCreate(frame, UI_TIP_TEXT_STYLE, 0, CtlTextMlProc, 0, nullptr);
    FrameSetMouseFlags(text, 0, 0xFFFFFFFFu);
    CtlTextMlSetText(text, coded);
    return text;
}

// The tip takes the size of its text, measured within the smaller of the offered width and the
// style's limit.
void Measure(const FrameMsg* msg, FrameMeasure* m) {
    const float offered[2] = {std::min(UiTipWidthLimit(msg->style), m->width), m->height};
    FrameCalcSize(m->result, FrameGetChild(msg->frameId, 0), offered);
}
}  // namespace

float UiTipWidthLimit(u32 style) {
    // Narrow is tested first, so it wins if both style bits are set.
    if (style & UI_TIP_STYLE_NARROW) return UI_TIP_WIDTH_NARROW;
    if (style & UI_TIP_STYLE_WIDE) return UI_TIP_WIDTH_WIDE;
    return UI_TIP_WIDTH_NORMAL;
}

u32 UiTipProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = UiCtlTipProc;
            break;
        case FRAME_MSG_CREATE: {
            // value points to a slot that holds the parameter's address, hence the double read.
            const auto* p = reinterpret_cast<const UiTipParam*>(*reinterpret_cast<const uptr*>(value));
            ASSERT_MSG(p && p->text, "UiTip: a tooltip without text");
            *msg->instance = msg->frameId;
            MakeText(msg->frameId, p->text);
            break;
        }
        case FRAME_MSG_DESTROY:
            *msg->instance = 0;
            break;
        case FRAME_MSG_MEASURE:
            Measure(msg, reinterpret_cast<FrameMeasure*>(value));
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 UiTipObjectProc(const FrameMsg* msg, uptr value, uptr out) {
    // tip is null until the create message has stored it, so messages that arrive earlier must not
    // rely on it.
    auto* tip = reinterpret_cast<TipObjectFrame*>(msg->instance ? *msg->instance : 0);
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = UiCtlTipProc;
            break;
        case FRAME_MSG_CREATE: {
            const auto* p = reinterpret_cast<const UiTipObjectParam*>(*reinterpret_cast<const uptr*>(value));
            ASSERT_MSG(p && p->factory && p->factory->make, "UiTip: a tip object without a factory");
            UiTipObject* object = p->factory->make(p->factory);
            ASSERT_MSG(object, "UiTip: the factory made no tip object");
            tip = new (MemAlloc(sizeof(TipObjectFrame), 0, "UiTip", __LINE__)) TipObjectFrame{msg->frameId, object};
            *msg->instance = reinterpret_cast<uptr>(tip);
            // The text child is made before any subscription, because a subscribed message may
            // already want to replace its text.
            MakeText(msg->frameId, object->GetText());
            Array<u32> codes;
            object->GetSubscriptions(&codes);
            for (u32 code : codes) FrameSubscribe(msg->frameId, code);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (tip) {
                delete tip->object;
                // The memory came from MemAlloc, so it goes back through MemFree. The struct holds
                // only plain values and needs no destructor call.
                MemFree(tip);
                *msg->instance = 0;
            }
            break;
        case FRAME_MSG_MEASURE:
            Measure(msg, reinterpret_cast<FrameMeasure*>(value));
            break;
        default:
            // Messages not handled above are offered to the tip object. A true answer means its
            // text must be read again and shown; either way the message goes on to the default
            // handling.
            if (tip && tip->object->OnMessage(msg, value, out))
                CtlTextMlSetText(FrameGetChild(msg->frameId, 0), tip->object->GetText());
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
