// The selection highlight and the small control variants.
#include "Game/Skill/GmCtlSelection.h"

#include <new>
#include <string>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// Handles frame messages for a selection highlight, an edit field that gives up the focus on
// certain notifications, and a button with a default label. The highlight keeps a small object in
// its frame's instance slot; control messages change its two state bits and the repaint message
// reads them. The other two keep no state and name a base control in the class query.
constexpr u32 HOVER = 1, SELECTED = 2;
constexpr u32 NOTIFY_ENTER = 9, NOTIFY_LAST = 11;

struct GmCtlSelection {
    u32 frame;
    u32 state;
};

// An unchanged state returns early, so repeated messages leave the drawn content alone. With state
// 2, switching hover on gives 3 and clears the content.
void SetBit(GmCtlSelection* o, u32 bit, uptr on) {
    const u32 state = on ? (o->state | bit) : (o->state & ~bit);
    if (state == o->state) return;
    o->state = state;
    FrameClearContent(o->frame);
}

// The default label: the literal "+", made once.
const char16_t* PlusLabel() {
    // The static string outlives the call, so the pointer handed to a button as its parameter
    // stays valid.
    static const std::u16string label = [] {
        std::u16string s;
        for (const TextWord* t = TextMakeArgs(8, TEXT_ARG_STR1, u"+", TEXT_ARG_END); *t; ++t)
            s.push_back(static_cast<char16_t>(*t));
        return s;
    }();
    return label.c_str();
}

}  // namespace

void GmCtlIgnoreMouse(u32 frame) {
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
}

u32 GmCtlSelectionProc(const FrameMsg* msg, uptr value, uptr out) {
    auto* o = msg->instance ? reinterpret_cast<GmCtlSelection*>(*msg->instance) : nullptr;
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            ASSERT_MSG(!o, "GmCtlSelection: a second object for the frame");
            o = ::new (MEM_ALLOC(sizeof(GmCtlSelection), 0)) GmCtlSelection{msg->frameId, 0};
            *msg->instance = reinterpret_cast<uptr>(o);
            GmCtlIgnoreMouse(msg->frameId);
            break;
        case FRAME_MSG_DESTROY:
            if (o) {
                // The memory is freed without a destructor call, which is enough only while the
                // struct holds plain numbers.
                MemFree(o);
                *msg->instance = 0;
            }
            break;
        case FRAME_MSG_REPAINTED: {
            const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
            if (o && m && (m->mask & 1))
                UiArtDrawSelectionFrame(msg->frameId, &m->content, 0, (o->state & SELECTED) ? 1 : 0,
                                        (o->state & HOVER) ? 1 : 0, nullptr);
            break;
        }
        case CTL_SELECTION_SET_HOVER:
            if (o) SetBit(o, HOVER, value);
            break;
        case CTL_SELECTION_SET_SELECTED:
            if (o) SetBit(o, SELECTED, value);
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 GmEditDropFocusProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CLASS_QUERY) {
        reinterpret_cast<FrameClassQuery*>(value)->base = UiCtlEditProc;
    } else if (msg->code == FRAME_MSG_NOTIFY && value) {
        // The handler's own flags keep the focus for the codes they name.
        const u32 code = reinterpret_cast<const FrameNotify*>(value)->code;
        // The range test must come first, as it keeps the shift within 0 to 2. Code 10, for
        // example, tests bit 1 of the handler flags, and the focus is dropped only if that bit is
        // clear.
        if (code >= NOTIFY_ENTER && code <= NOTIFY_LAST && !(msg->handlerFlags & (1u << (code - NOTIFY_ENTER))))
            FrameSetFocus(0);
    }
    return FrameDefaultProc(msg, value, out);
}

u32 GmCtlPlusButtonProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CLASS_QUERY) {
        auto* q = reinterpret_cast<FrameClassQuery*>(value);
        *q->style |= GM_PLUS_BUTTON_STYLE;
        q->base = UiCtlBtnProc;
        q->baseFlags |= 1;
        // A label supplied by the creator wins over the plus sign.
        if (!q->baseParam) q->baseParam = reinterpret_cast<uptr>(PlusLabel());
        return 0;
    }
    // The default handling runs before the measure step, so the extra width is added to the size
    // it has already written.
    const u32 r = FrameDefaultProc(msg, value, out);
    if (msg->code == FRAME_MSG_MEASURE && value) {
        const auto* m = reinterpret_cast<const FrameMeasure*>(value);
        if (m->result) m->result[0] += GM_PLUS_BUTTON_EXTRA;
    }
    return r;
}
