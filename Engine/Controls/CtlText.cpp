// The single-style text label; its variant keeps the models of its text so that they can be recoloured
// without a new layout.
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlTextArray.h"
#include "Engine/Gr/GrModel.h"

namespace {

constexpr u32 TEXT_LAYER_MASK = 1u << CTL_LAYER_TEXT;
constexpr u32 MODEL_STEP = 64;

// Holds the state of one label. CtlTextProc reaches it through the base pointer in the frame's
// instance slot, and the virtual Paint and destructor let the proc and Destroy work without
// knowing which class Create made.
class CtlTextInst {
public:
    virtual ~CtlTextInst() = default;
    virtual void Paint(u32 frame, u32 style, const FrameRepaintedMsg* paint) {
        const char16_t* shown = CtlTextArrayShown(&text);
        if (!shown || !(paint->mask & TEXT_LAYER_MASK)) return;
        FrameAddText(frame, shown, -1, &paint->content, CtlTextLayoutFlags(style), -1, styleWord, color, nullptr,
                     nullptr, CTL_LAYER_TEXT);
    }

    CtlTextArray text;
    u32 color = 0;  // alpha 0: the text style's colour
    u32 styleWord = 0;
};

// Owns the handles in models: they are closed before each repaint of the text layer and again on
// destruction.
class CtlTextKeepInst final : public CtlTextInst {
public:
    ~CtlTextKeepInst() override { CloseModels(); }
    void Paint(u32 frame, u32 style, const FrameRepaintedMsg* paint) override {
        // This test comes before CloseModels: when the text layer is not being repainted, its
        // models are still in use and must stay open for later recolouring.
        if (!(paint->mask & TEXT_LAYER_MASK)) return;
        // Closing comes before the test for text, so a label that has nothing to show does not
        // hold on to the models of its former text.
        CloseModels();
        const char16_t* shown = CtlTextArrayShown(&text);
        if (!shown) return;
        FrameAddText(frame, shown, -1, &paint->content, CtlTextLayoutFlags(style), -1, styleWord, color, nullptr,
                     &models, CTL_LAYER_TEXT);
        // The new models were built with the label's own colour. Without this loop, each repaint
        // would lose the colour set by CTL_TEXT_SET_MODEL_COLOR.
        for (HandleRecord* m : models) GrModelSetColor(m, &modelColor);
    }
    void CloseModels() {
        // The list is emptied after closing, so a later call, such as the one from the destructor,
        // closes no handle twice.
        for (HandleRecord* m : models) HandleClose(m);
        models.Clear();
    }

    Array<HandleRecord*> models{MODEL_STEP};
    u32 modelColor = 0xFFFFFFFFu;
};

// The slot pointer itself must not be null. The result is null once Destroy has zeroed the slot.
CtlTextInst* InstOf(const FrameMsg* msg) {
    return reinterpret_cast<CtlTextInst*>(*msg->instance);
}

void Create(const FrameMsg* msg, uptr value) {
    // On creation the value points to a slot that holds the text pointer, hence the two
    // dereferences; CTL_TEXT_SET_TEXT passes the text pointer directly. A null in the slot means a
    // label without text.
    const auto* coded = reinterpret_cast<const char16_t*>(*reinterpret_cast<const uptr*>(value));
    CtlTextInst* inst;
    // The class is fixed here by the style bit, and CTL_TEXT_SET_MODEL_COLOR later casts on the
    // strength of the same bit, so the bit must not change while the frame lives.
    if (msg->style & CTL_TEXT_STYLE_KEEP_MODELS) {
        inst = ::new (MEM_ALLOC(sizeof(CtlTextKeepInst), 0)) CtlTextKeepInst();
    } else {
        inst = ::new (MEM_ALLOC(sizeof(CtlTextInst), 0)) CtlTextInst();
    }
    *msg->instance = reinterpret_cast<uptr>(inst);
    // The source has to be in place before the request below, because the answer,
    // FRAME_MSG_TEXT_READY, puts the decoded text behind it.
    CtlTextArraySet(&inst->text, coded, CTL_MARK_WAITING);
    FrameSetMouseFlags(msg->frameId, 0, 0xFFFFFFFFu);
    FrameSubscribe(msg->frameId, FRAME_MSG_FONT_SET_CHANGED);
    if (coded) FrameRequestText(msg->frameId, coded, 0);
}

void Destroy(const FrameMsg* msg) {
    CtlTextInst* inst = InstOf(msg);
    if (!inst) return;
    // The object was built by placement new, so it is destroyed by hand and its memory given back
    // separately. The virtual destructor closes any kept models.
    inst->~CtlTextInst();
    MemFree(inst);
    *msg->instance = 0;
}

void Measure(const FrameMsg* msg, const CtlTextInst* inst, FrameMeasure* m) {
    const char16_t* shown = CtlTextArrayShown(&inst->text);
    if (!shown) {
        m->result[0] = 0;
        // A one-line label keeps the height of a line even without text, so its row does not
        // collapse while decoding is pending.
        m->result[1] = (msg->style & CTL_TEXT_STYLE_ONE_LINE) ? FrameGetTextHeight(msg->frameId) : 0;
        return;
    }
    const FrameRect offered = {0, 0, m->width, m->height};
    // Uses the same layout flags and style word as Paint, so that the measured size matches what
    // is drawn.
    FrameMeasureText(m->result, msg->frameId, shown, -1, &offered, CtlTextLayoutFlags(msg->style), -1,
                     inst->styleWord, nullptr);
}

// Pass true for `layout` when the change can alter the size of the text, false when it alters only
// its look.
void Repaint(u32 frame, bool layout) {
    FrameClearContentLayers(frame, TEXT_LAYER_MASK);
    if (layout) FrameInvalidateLayout(frame);
}

void Control(const FrameMsg* msg, CtlTextInst* inst, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case CTL_TEXT_GET_TEXT:
            if (!out) EdErrorAssert("", "CtlText", 189);
            CtlTextArrayCopyOut(CtlTextArraySource(&inst->text), reinterpret_cast<Array<char16_t>*>(out));
            break;
        case CTL_TEXT_GET_COLOR:
            if (!out) EdErrorAssert("", "CtlText", 204);
            *reinterpret_cast<u32*>(out) = inst->color;
            break;
        // Gives the decoded text where CTL_TEXT_GET_TEXT gives the coded source. For a literal
        // both are the same; while decoding is pending only the terminator comes back.
        case CTL_TEXT_GET_DISPLAY_TEXT:
            ASSERT(out);
            CtlTextArrayCopyOut(CtlTextArrayShown(&inst->text), reinterpret_cast<Array<char16_t>*>(out));
            break;
        case CTL_TEXT_SET_MODEL_COLOR: {
            if (!(msg->style & CTL_TEXT_STYLE_KEEP_MODELS)) EdErrorAssert("", "CtlText", 474);
            auto* keep = static_cast<CtlTextKeepInst*>(inst);
            const u32 color = *reinterpret_cast<const u32*>(value);
            if (color == keep->modelColor) break;
            keep->modelColor = color;
            // Recolours the models on screen in place, with no repaint. The stored colour serves
            // the models that the next Paint creates.
            for (HandleRecord* m : keep->models) GrModelSetColor(m, &color);
            break;
        }
        case CTL_TEXT_SET_COLOR: {
            const u32 color = *reinterpret_cast<const u32*>(value);
            if (color == inst->color) break;
            inst->color = color;
            Repaint(frame, false);
            break;
        }
        // The word travels in the value itself, whereas the colour messages pass a pointer.
        case CTL_TEXT_SET_STYLE_WORD:
            if (static_cast<u32>(value) == inst->styleWord) break;
            inst->styleWord = static_cast<u32>(value);
            Repaint(frame, true);
            break;
        case CTL_TEXT_SET_TEXT: {
            const auto* coded = reinterpret_cast<const char16_t*>(value);
            // The old text stays on screen until the new one arrives.
            CtlTextArraySet(&inst->text, coded, CTL_MARK_WAITING);
            if (coded) FrameRequestText(frame, coded, 0);
            break;
        }
        // A literal needs no decoding, so it is repainted at once instead of on
        // FRAME_MSG_TEXT_READY.
        case CTL_TEXT_SET_LITERAL:
            CtlTextArraySet(&inst->text, reinterpret_cast<const char16_t*>(value), CTL_MARK_LITERAL);
            Repaint(frame, true);
            break;
        default:
            break;
    }
}

}  // namespace

// Each style bit is translated on its own and they combine freely: CENTER with ONE_LINE gives
// FRAME_TEXT_CENTER | FRAME_TEXT_SINGLE_LINE.
u32 CtlTextLayoutFlags(u32 style) {
    u32 flags = 0;
    if (style & CTL_TEXT_STYLE_CENTER) flags |= FRAME_TEXT_CENTER;
    if (style & CTL_TEXT_STYLE_RIGHT) flags |= FRAME_TEXT_RIGHT;
    if (style & CTL_TEXT_STYLE_MIDDLE) flags |= FRAME_TEXT_MIDDLE;
    if (style & CTL_TEXT_STYLE_BOTTOM) flags |= FRAME_TEXT_BOTTOM;
    if (style & CTL_TEXT_STYLE_ONE_LINE) flags |= FRAME_TEXT_SINGLE_LINE;
    return flags;
}

u32 CtlTextProc(const FrameMsg* msg, uptr value, uptr out) {
    CtlTextInst* inst = msg->instance ? InstOf(msg) : nullptr;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlDefProc;
            break;
        case FRAME_MSG_CREATE:
            Create(msg, value);
            break;
        case FRAME_MSG_DESTROY:
            Destroy(msg);
            break;
        case FRAME_MSG_REPAINTED:
            if (inst) inst->Paint(msg->frameId, msg->style, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        case FRAME_MSG_MEASURE:
            if (inst) Measure(msg, inst, reinterpret_cast<FrameMeasure*>(value));
            break;
        case FRAME_MSG_TEXT_STYLE:
            FrameClearContent(msg->frameId);
            FrameInvalidateLayout(msg->frameId);
            break;
        case FRAME_MSG_TEXT_READY: {
            if (!inst) break;
            const auto* decoded = reinterpret_cast<const FrameTextDecoded*>(value);
            CtlTextArrayPlaceDecoded(&inst->text, decoded->text);
            Repaint(msg->frameId, true);
            // Sent last, so a parent that asks for the display text in its handler already gets
            // the new one.
            FrameNotifyParent(msg->frameId, CTL_NOTIFY_MAIN, decoded->cookie, 0);
            break;
        }
        case FRAME_MSG_FONT_SET_CHANGED: {
            if (!inst || !CtlTextArrayIsDecoded(&inst->text)) break;
            const auto* change = reinterpret_cast<const FrameFontSetChanged*>(value);
            // The flag serves as the cookie and comes back to the parent in the notification
            // above; first requests use cookie 0.
            CtlTextArrayRequestAgain(msg->frameId, &inst->text, static_cast<u32>(change->flag));
            break;
        }
        default:
            // The range test needs the codes to stay consecutive, with GET_TEXT lowest and
            // SET_LITERAL highest. A code added outside it would not reach Control.
            if (msg->code >= CTL_TEXT_GET_TEXT && msg->code <= CTL_TEXT_SET_LITERAL) {
                ASSERT(inst);
                Control(msg, inst, value, out);
            }
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

void CtlTextGetText(u32 frame, Array<char16_t>* out) {
    FrameSendMsg(frame, CTL_TEXT_GET_TEXT, 0, reinterpret_cast<uptr>(out));
}

void CtlTextGetDisplayText(u32 frame, Array<char16_t>* out) {
    if (!out) EdErrorAssert("", "CtlText", 513);
    // Leaves the array empty if the frame does not answer; an answer holds at least a terminator.
    out->Clear();
    FrameSendMsg(frame, CTL_TEXT_GET_DISPLAY_TEXT, 0, reinterpret_cast<uptr>(out));
}

void CtlTextSetText(u32 frame, const char16_t* coded) {
    if (!coded) EdErrorAssert("", "CtlText", 531);
    FrameSendMsg(frame, CTL_TEXT_SET_TEXT, reinterpret_cast<uptr>(coded), 0);
}

void CtlTextSetLiteral(u32 frame, const char16_t* text) {
    if (!text) EdErrorAssert("", "CtlText", 537);
    FrameSendMsg(frame, CTL_TEXT_SET_LITERAL, reinterpret_cast<uptr>(text), 0);
}
