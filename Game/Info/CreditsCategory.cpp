// A credits entry: heading, subheading, then the names of text A one a line and those of text B in two
// columns. The names texts are lists of names separated by ";", decoded each time the font set changes.
#include <algorithm>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Info/Credits.h"
#include "Text/ConstWorld.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Builds one credits record as a stack of text labels: heading, subheading, single-column names,
// then names in two columns. OnCreate makes the headings and requests the names texts, whose
// decoded form comes back through OnTextDecoded and is split into one label a name by LayOutNames.
// Child ids are the only record of the lines: each series is numbered without gaps, and the first
// missing id marks its end. Stack walks these ids for both measuring and placing, so the two
// agree.
constexpr u32 LABEL_STYLE = CTL_TEXT_STYLE_ONE_LINE;
constexpr u32 LABEL_STYLE_WORD = 64;
constexpr u32 HEADING_TEXT_STYLE = 9, SUBHEADING_TEXT_STYLE = 8, LINE_TEXT_STYLE = 0;
constexpr u32 STACK_PLACE = MARGINS_CONSUME_Y | MARGINS_FILL_WIDTH | MARGINS_TOP;
constexpr u32 TEXT_HEADING = 0, TEXT_SUBHEADING = 1, TEXT_A = 2, TEXT_B = 3;

// Insets (left, bottom, right, top) the labels answer, added over the label's own.
u32 InsetHook(const FrameMsg* msg, uptr value, uptr out, const FrameInsets& insets) {
    // The default procedure runs first so that the insets written afterwards are the ones left in
    // the answer.
    const u32 result = FrameDefaultProc(msg, value, out);
    if (msg->code == FRAME_MSG_INSETS && out) *reinterpret_cast<FrameInsets*>(out) = insets;
    return result;
}
// Each label kind has its own small procedure because a frame procedure takes no argument through
// which the insets could be passed.
u32 HeadingInsets(const FrameMsg* msg, uptr value, uptr out) {
    return InsetHook(msg, value, out, {0, 64, 0, 16});
}
u32 SubheadingInsets(const FrameMsg* msg, uptr value, uptr out) {
    return InsetHook(msg, value, out, {0, 32, 0, 8});
}
u32 LineInsets(const FrameMsg* msg, uptr value, uptr out) {
    return InsetHook(msg, value, out, {4, 4, 4, 4});
}

// The coded text may be null, as for name lines, which SetLine fills afterwards. Returns 0 if the
// frame could not be created.
u32 MakeLabel(u32 parent, u32 id, const TextWord* coded, u32 textStyle, FrameProc insets) {
    const u32 label = FrameCreate(parent, LABEL_STYLE, id, CtlTextProc, reinterpret_cast<uptr>(coded), nullptr);
    if (!label) return 0;
    FrameSetTextStyle(label, textStyle);
    FrameSendMsg(label, CTL_TEXT_SET_STYLE_WORD, LABEL_STYLE_WORD, 0);
    FramePushHandler(label, insets, 0);
    return label;
}

class Entry : public CUiCtl {
public:
    void OnCreate(uptr value) override {
        // Code 9 carries the address of the creation parameter.
        const auto* record = value ? reinterpret_cast<const ConstCredit*>(*reinterpret_cast<const uptr*>(value)) : nullptr;
        // Without a record both text ids keep CREDITS_NO_TEXT and nothing is subscribed, so the
        // entry stays empty.
        if (!record) return;
        if (record->textIds[TEXT_HEADING] != CREDITS_NO_TEXT)
            MakeLabel(frameId, CREDITS_ENTRY_HEADING, TextMake(record->textIds[TEXT_HEADING]), HEADING_TEXT_STYLE,
                      HeadingInsets);
        if (record->textIds[TEXT_SUBHEADING] != CREDITS_NO_TEXT)
            MakeLabel(frameId, CREDITS_ENTRY_SUBHEADING, TextMake(record->textIds[TEXT_SUBHEADING]),
                      SUBHEADING_TEXT_STYLE, SubheadingInsets);
        // Both ids must be set before the request: RequestNames reads them, and LayOutNames looks
        // at textA when text B arrives.
        textA = record->textIds[TEXT_A];
        textB = record->textIds[TEXT_B];
        RequestNames();
        FrameSubscribe(frameId, FRAME_MSG_FONT_SET_CHANGED);
    }

    void OnFontSetChanged(uptr) override { RequestNames(); }

    void OnTextDecoded(uptr value) override {
        const auto* d = reinterpret_cast<const FrameTextDecoded*>(value);
        // The cookie is the key given with the request and tells which of the two texts has
        // arrived. The texts use separate id series, so their order of arrival does not matter.
        if (!d || !d->text || (d->cookie != CREDITS_KEY_A && d->cookie != CREDITS_KEY_B)) return;
        LayOutNames(d->cookie, d->text);
        FrameInvalidateLayout(frameId);
        FrameClearContent(frameId);
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (!l) return;
        FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
        Stack(&box, nullptr);
    }

    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        if (!m || !m->result) return;
        FrameRect box = {0, 0, m->width, m->height};
        float total[2] = {0, 0};
        Stack(&box, total);
        // The offered width is returned unchanged; only the height comes from the stacked
        // children.
        m->result[0] = m->width;
        m->result[1] = total[1];
    }

private:
    void RequestNames() {
        if (textA != CREDITS_NO_TEXT) FrameRequestText(frameId, TextMake(textA), CREDITS_KEY_A);
        if (textB != CREDITS_NO_TEXT) FrameRequestText(frameId, TextMake(textB), CREDITS_KEY_B);
    }

    // Each name a line child of the key's series, made when missing; lines past the last are destroyed.
    void LayOutNames(u32 key, const char16_t* text) {
        // For text A, "X;Y;Z" becomes children 2, 3 and 4. For text B the same names become
        // 0x1000003 (left), 0x1000004 (right) and 0x1000005 (left).
        u32 next = key == CREDITS_KEY_A ? CREDITS_ENTRY_FIRST_A : CREDITS_ENTRY_FIRST_B;
        if (key == CREDITS_KEY_B && textA == CREDITS_NO_TEXT && text[0] == u';') {
            // Without text A, a B list that opens with an empty name takes the A lines.
            next = CREDITS_ENTRY_FIRST_A;
            ++text;
        }
        const u32 first = next;
        Array<char16_t> name;
        // The closing zero ends a name just as a semicolon does, so the last name needs no
        // separator after it. Empty names still take a line, and an empty text gives one empty
        // line.
        for (const char16_t* p = text;; ++p) {
            if (*p != u';' && *p != 0) {
                name.Push(*p);
                continue;
            }
            name.Push(0);
            SetLine(next++, name.Data());
            name.Clear();
            if (*p == 0) break;
        }
        // A shorter text leaves lines of the old one behind.
        for (u32 id = next; id - first < 0x1000000u; ++id) {
            const u32 child = FrameGetChild(frameId, id);
            if (!child) break;
            FrameDestroy(child);
        }
    }

    void SetLine(u32 id, const char16_t* name) {
        // Existing labels are reused, so decoding again changes their text without creating new
        // frames.
        u32 line = FrameGetChild(frameId, id);
        if (!line) line = MakeLabel(frameId, id, nullptr, LINE_TEXT_STYLE, LineInsets);
        if (line) CtlTextSetLiteral(line, name);
    }

    void Place(u32 child, FrameRect* box, float* total) {
        // Optional children are passed in without a check; a missing one takes no space.
        if (!child) return;
        if (total)
            MarginsMeasureFrame(child, STACK_PLACE, box, total, nullptr);
        else
            MarginsPlaceFrame(child, STACK_PLACE, box, nullptr);
    }

    // From the top down; measuring when total is given.
    void Stack(FrameRect* box, float* total) {
        Place(FrameGetChild(frameId, CREDITS_ENTRY_HEADING), box, total);
        Place(FrameGetChild(frameId, CREDITS_ENTRY_SUBHEADING), box, total);
        for (u32 id = CREDITS_ENTRY_FIRST_A; id < CREDITS_ENTRY_FIRST_B; ++id) {
            const u32 line = FrameGetChild(frameId, id);
            // Ends the walk after the last line; the id range itself spans about 16 million
            // values.
            if (!line) break;
            Place(line, box, total);
        }
        // The columns start from what the headings and single-column lines have left of the box.
        const float middle = (box->left + box->right) / 2;
        FrameRect columns[2] = {{box->left, box->bottom, middle, box->top}, {middle, box->bottom, box->right, box->top}};
        float heights[2][2] = {{0, 0}, {0, 0}};
        // Stepping by two gives the left column the even places from 0 and the right one the odd:
        // five names split into three and two.
        for (u32 side = 0; side < 2; ++side)
            for (u32 id = CREDITS_ENTRY_FIRST_B + side;; id += 2) {
                const u32 line = FrameGetChild(frameId, id);
                if (!line) break;
                Place(line, &columns[side], total ? heights[side] : nullptr);
            }
        if (total) total[1] += std::max(heights[0][1], heights[1][1]);
        // Placing lowers the top edge, so the smaller top belongs to the longer column.
        box->top = std::min(columns[0].top, columns[1].top);
    }

    u32 textA = CREDITS_NO_TEXT;
    u32 textB = CREDITS_NO_TEXT;
};

}  // namespace

u32 CreditsEntryProc(const FrameMsg* msg, uptr value, uptr out) {
    return UiCtlInstance<Entry>(msg, value, out);
}
