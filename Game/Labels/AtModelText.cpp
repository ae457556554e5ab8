// Floating 3-D texts: a decoded text laid out into a model that rises and fades.
#include <algorithm>
#include <string_view>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Labels/AtModelFloat.h"
#include "Text/TextApi.h"

namespace {

// Allowance per UTF-16 unit for the layout bounds, not the real glyph width; the measured size
// replaces it as the label's width.
constexpr float AT_TEXT_GLYPH_WIDTH = 32;
constexpr float AT_TEXT_HEIGHT = 32;

// The decoded flag means that no text is awaited any more. It is also set for a text that cannot
// be decoded, and together with a null model it marks the frame for removal.
struct AtModelText : AtModelLabel {
    u32 colour = 0;
    u32 textStyle = 0;
    bool decoded = false;
};

AtModelText* AtTextOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<AtModelText*>(*msg->instance) : nullptr;
}

// Stores the record's fields and asks for the text. The model cannot be built yet, so placement
// and joining the floating list wait for AtTextReady.
void AtTextCreate(const FrameMsg* msg, const AtModelTextRecord* r) {
    // The record is the game view's own.
    ASSERT(r);
    auto* label = new AtModelText;
    *msg->instance = reinterpret_cast<uptr>(label);
    label->frame = msg->frameId;
    label->agent = static_cast<u32>(r->words[0]);
    label->style = static_cast<u32>(r->words[1]);
    label->colour = static_cast<u32>(r->words[3]);
    label->textStyle = static_cast<u32>(r->words[4]);
    label->relationAgent = static_cast<u32>(r->words[5]);
    label->time = 0;
    label->value = 0;
    label->curveKind = AT_CURVE_KIND_TEXT;
    // Set on the frame before the text is requested, so it is in place when AtTextReady measures
    // and lays out with the same frame.
    FrameSetTextStyle(msg->frameId, label->textStyle);
    const auto* coded = reinterpret_cast<const TextWord*>(r->words[2]);
    // A text that does not decode never gets a model: its frame goes at the next frame's start.
    if (coded && TextIsValid(coded)) {
        FrameRequestText(msg->frameId, coded, 0);
    } else {
        // Looks the same to the frame procedure as a text that gave no model, so both end through
        // one path.
        label->decoded = true;
        FrameSubscribe(msg->frameId, FRAME_MSG_RENDER_BEGIN);
    }
}

// Turns the first usable text into a model. The flag makes later deliveries do nothing, which
// keeps a model already held from being replaced without being closed.
void AtTextReady(AtModelText* label, const FrameTextDecoded* d) {
    if (label->decoded || !d || !d->text) return;
    label->decoded = true;
    const std::u16string_view text(d->text);
    // A generous single line: ten units get 320 by 32. Measuring and layout share these bounds, so
    // the size belongs to the model.
    const FrameRect bounds = {0, 0, static_cast<float>(text.size()) * AT_TEXT_GLYPH_WIDTH, AT_TEXT_HEIGHT};
    float size[2] = {};
    FrameMeasureText(size, label->frame, d->text, -1, &bounds, 0, -1, 0, nullptr);
    // Must be known before AtModelLabelFinish, which uses the width to keep the new label clear of
    // the others.
    label->modelWidth = size[0];
    label->modelHeight = size[1];
    Array<HandleRecord*> models{8};
    FrameLayoutText(label->frame, d->text, -1, &bounds, 0, -1, 0, label->colour, nullptr, &models);
    // The layout may hand back several models, but the label carries one. The first is kept and
    // closed by the label's destructor; the rest are closed here, or their handles would leak.
    for (u32 i = 0; i < models.Count(); ++i) {
        if (i == 0) label->model = models.Data()[0];
        else HandleClose(models.Data()[i]);
    }
    // Finishing also subscribes to the render message, so both branches lead to it: one to
    // animate, the other to remove the frame.
    if (label->model) AtModelLabelFinish(label);
    else FrameSubscribe(label->frame, FRAME_MSG_RENDER_BEGIN);
}

}  // namespace

// Until the text is ready the label exists without a model, so painting checks for one and the
// size is measured as zero.
u32 AtModelTextProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        AtTextCreate(msg, *reinterpret_cast<const AtModelTextRecord* const*>(value));
        return 0;
    }
    AtModelText* label = AtTextOf(msg);
    if (!label) return 0;
    switch (msg->code) {
        case FRAME_MSG_DESTROY:
            delete label;
            *msg->instance = 0;
            return 0;
        case FRAME_MSG_TEXT_READY:
            AtTextReady(label, reinterpret_cast<const FrameTextDecoded*>(value));
            return 0;
        case FRAME_MSG_REPAINTED:
            // The model is handed over just when bit 2 of the mask is set; the label keeps its own
            // handle for Step to scale.
            if ((reinterpret_cast<const FrameRepaintedMsg*>(value)->mask & 2) && label->model)
                FrameAddModels(msg->frameId, 1, &label->model, 1);
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasure*>(value);
            m->result[0] = label->modelWidth * label->baseScale;
            m->result[1] = label->modelHeight * label->baseScale;
            return 0;
        }
        case FRAME_MSG_RENDER_BEGIN:
            // Decoded without a model (an empty text): nothing to show.
            if (!label->model) {
                // A text still being decoded keeps its frame and waits for the next message.
                if (label->decoded) FrameDestroy(msg->frameId);
                return 0;
            }
            label->Step(value ? *reinterpret_cast<const float*>(value) : 0.0f);
            return 0;
        default:
            return AtLabelProc(msg, value, out);
    }
}
