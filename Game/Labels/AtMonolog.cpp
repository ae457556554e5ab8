// The text of speech bubbles.
#include "Game/Labels/AtMonolog.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Client/Chat/CtApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Game/Labels/AtAvoid.h"
#include "Game/View/GmApi.h"
#include "Os/PrApi.h"

namespace {

// "[shown;payload]" keeps "[shown]"; the first bracket that does not hold both parts ends it.
std::u16string AtMonologDropPayloads(std::u16string_view s) {
    // Copies up to the semicolon, then resumes at the closing bracket, so the bracket comes along
    // with the next run. "Hi [Sword;12]!" gives "Hi [Sword" and then "]!", together "Hi [Sword]!".
    std::u16string out;
    out.reserve(s.size());
    size_t pos = 0;
    for (;;) {
        const size_t open = s.find(u'[', pos);
        if (open == std::u16string_view::npos) break;
        const size_t semi = s.find(u';', open + 1);
        // An empty shown part, as in "[;x]", stops the search as well; the remaining text is then
        // copied unchanged by the append after the loop.
        if (semi == std::u16string_view::npos || semi == open + 1) break;
        const size_t close = s.find(u']', semi + 1);
        if (close == std::u16string_view::npos || close == semi + 1) break;
        out.append(s.substr(pos, semi - pos));
        pos = close;
    }
    out.append(s.substr(pos));
    return out;
}

// Runs of "<p>" go; from the first "<" that does not start one the rest stays as it is.
std::u16string AtMonologDropParagraphs(std::u16string_view s) {
    // Tests just the places where a "<" stands. "a<p><p>b<i>c<p>" gives "ab<i>c<p>": the last mark
    // survives because copying stops looking at "<i>".
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == u'<') {
            // Near the end substr returns fewer than three characters, so the comparison fails
            // without reading past the text.
            if (s.substr(i, 3) == u"<p>") {
                i += 3;
                continue;
            }
            out.append(s.substr(i));
            break;
        }
        out.push_back(s[i++]);
    }
    return out;
}

constexpr u32 AT_MONOLOG_TEXT_STYLE = 0x40001;
constexpr u32 AT_MONOLOG_WHITE = 0xFFFFFFFFu;
constexpr float AT_MONOLOG_FADE = 1.0f;
constexpr u32 AT_MONOLOG_FADE_FLAGS = 1;
constexpr u32 AT_MONOLOG_CLASS_FLAG = 0x01;
constexpr u32 AT_MONOLOG_TEXTURE_FLAGS = 32;
constexpr u32 AT_MONOLOG_BLEND = 7;
constexpr FrameInsets AT_MONOLOG_INSETS = {4, 4, 4, 10};  // left, bottom, right, top

// Holds the text twice: raw as it arrived and display after filtering, so a new filter level can
// start again from the full text. The material is made at the first paint and closed here.
struct AtMonologLabel : AtAvoidLabel {
    explicit AtMonologLabel(u32 frame) : AtAvoidLabel(frame) {}
    ~AtMonologLabel() override {
        if (material) HandleClose(material);
    }
    Array<char16_t> display{AT_MONOLOG_ARRAY_STEP};
    Array<char16_t> raw{AT_MONOLOG_ARRAY_STEP};
    HandleRecord* material = nullptr;
};

AtMonologLabel* AtMonologOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<AtMonologLabel*>(*msg->instance) : nullptr;
}

// The arrays keep their terminator, so an empty text can still have a count of 1; the first
// character decides.
bool AtMonologHasText(const Array<char16_t>& a) {
    return a.Count() && a.Data()[0];
}

// Sets up the bubble and a text child that receives the coded text. The bubble has nothing to show
// until that child reports back and AtMonologTextReady runs.
void AtMonologCreate(const FrameMsg* msg, const AtMonologRecord* r) {
    // The record is the game view's own.
    ASSERT(r);
    const u32 frame = msg->frameId;
    auto* label = new AtMonologLabel(frame);
    *msg->instance = reinterpret_cast<uptr>(label);
    label->agent = r->agent;
    // Remembered as a flag because the cut is applied again at each filtering, long after the
    // record was read.
    if (r->cut) label->flags |= AT_FLAG_BUBBLE_A;
    // A given duration starts the timer now, 2500 ms as 2.5 s. The flag tells AtMonologTextReady
    // not to replace it with a time worked out from the text.
    if (r->durationMs) {
        FrameSetTimer(frame, 0, static_cast<float>(r->durationMs) * 0.001f);
        label->flags |= AT_FLAG_BUBBLE_B;
    }
    const u32 text =
        FrameCreate(frame, AT_MONOLOG_TEXT_STYLE, AT_MONOLOG_CHILD_TEXT, CtlTextProc, reinterpret_cast<uptr>(r->text), nullptr);
    FrameSendMsg(text, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&AT_MONOLOG_WHITE), 0);
    FrameSubscribe(frame, FRAME_MSG_RENDER_BEGIN);
    // Lets the bubble follow a changed filter level while it is on screen.
    FrameSubscribe(frame, AT_MSG_CHAT_FILTER_CHANGED);
    FrameEnable(frame, 0);
    label->flags |= AT_FLAG_OVER_HEAD;
}

// Takes the text from the child, keeps an unfiltered copy, filters the shown one and starts the
// timer if none was given. The copy must come before the filter, which shortens and changes the
// text in place.
void AtMonologTextReady(AtMonologLabel* label, u32 child) {
    CtlTextGetDisplayText(child, &label->display);
    // Later calls pass the data as a terminated string with length -1, so a missing terminator is
    // added here.
    if (!label->display.Count() || label->display.Data()[label->display.Count() - 1] != 0) label->display.Push(0);
    label->raw.Clear();
    label->raw.Append(label->display.Data(), label->display.Count());
    AtMonologFilterText(&label->display, PrGetChatFilterLevel(), label->flags & AT_FLAG_BUBBLE_A);
    // Runs after the filter, so that the display time fits the text the player will see, including
    // a cut.
    if (!(label->flags & AT_FLAG_BUBBLE_B))
        FrameSetTimer(label->frame, 0, AtMonologDisplaySeconds(0, label->display.Data()));
    AtLabelShow(label);
    FrameClearContentLayers(label->frame, 0xFFFFFFFFu);
}

// Starts again from raw, as filtering the shown text once more could not bring back what a
// stricter level removed. The running timer is left as it is. Without text, before the child has
// reported, there is nothing to do.
void AtMonologRefilter(AtMonologLabel* label, u32 level) {
    if (!AtMonologHasText(label->display) || !AtMonologHasText(label->raw)) return;
    label->display.Clear();
    label->display.Append(label->raw.Data(), label->raw.Count());
    AtMonologFilterText(&label->display, level, label->flags & AT_FLAG_BUBBLE_A);
    FrameClearContentLayers(label->frame, 0xFFFFFFFFu);
}

void AtMonologMeasure(AtMonologLabel* label, const FrameMeasure* m) {
    m->result[0] = m->result[1] = 0;
    float size[2] = {};
    if (AtMonologHasText(label->display)) {
        // An offered width of 0 or less means no offer, and the fixed limit applies; otherwise the
        // smaller of the two does.
        const float limit = m->width > 0 ? std::min(m->width, AT_MONOLOG_WIDTH_LIMIT) : AT_MONOLOG_WIDTH_LIMIT;
        const FrameRect bounds = {0, 0, limit, 0};
        FrameMeasureText(size, label->frame, label->display.Data(), -1, &bounds, 0, -1, 0, nullptr);
    }
    // Two units are added in each direction, so an empty bubble measures 2 by 2.
    m->result[0] = size[0] + 2;
    m->result[1] = size[1] + 2;
}

// Builds a fresh bubble model for the frame's current rect at each repaint and then adds the text.
// The material alone is kept from one repaint to the next.
void AtMonologPaint(AtMonologLabel* label, const FrameRepaintedMsg* m) {
    if (!(m->mask & 1)) return;
    if (!label->material) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(AT_BUBBLE_TEXTURE_FILE, name);
        HandleRecord* texture = GrTextureCreateFromFile(name, AT_MONOLOG_TEXTURE_FLAGS);
        label->material =
            GrMaterialCreate(1, &texture, &AT_MONOLOG_BLEND, nullptr, nullptr, nullptr, AT_MODEL_MATERIAL_FLAGS, 0);
        if (texture) HandleClose(texture);
    }
    AtBubbleVertex v[AT_BUBBLE_VERTICES];
    u16 idx[AT_BUBBLE_INDICES];
    // The anchor is passed relative to the label's position, so the tail keeps pointing at it when
    // the bubble has been moved aside.
    AtMonologBubbleGeometry(m->frame.left, m->frame.bottom, m->frame.right, m->frame.top,
                            label->anchor[0] - label->position[0], v, idx);
    HandleRecord* geoset = GrGeosetCreate(AT_BUBBLE_VERTICES, GR_FVF_POSITION | GR_FVF_TEX0, v, AT_BUBBLE_INDICES, idx, 0);
    HandleRecord* model = GrModelCreate(1, &geoset);
    if (label->material) GrModelSetPartMaterial(model, 0, label->material);
    GrModelSetLayer(model, AT_MODEL_RENDER_LAYER);
    // The vertices are already in the frame's coordinates, so the model needs no transform of its
    // own.
    GrMatrixRecord identity;
    GrMatrixIdentity(&identity);
    GrModelSetTransform(model, 0, identity);
    // Clamped because the value becomes the top byte of the colour: opacity 0.5 gives 127 and the
    // tint 0x7FFFFFFF, while a value above 1 would spill out of the byte.
    const float opacity = std::clamp(FrameGetOpacity(label->frame), 0.0f, 1.0f);
    const u32 tint = static_cast<u32>(255 * opacity) << 24 | 0xFFFFFFu;
    GrModelSetColor(model, &tint);
    FrameAddModels(label->frame, 1, &model, 0);
    // Model and geoset are made anew at each repaint, so the local handles must be closed each
    // time or they would pile up.
    HandleClose(model);
    HandleClose(geoset);
    if (AtMonologHasText(label->display))
        FrameAddText(label->frame, label->display.Data(), -1, &m->content, 0, -1, 0, AT_MONOLOG_WHITE, nullptr, nullptr,
                     0);
}

}  // namespace

// The class query and the creation come before the label lookup because they must work without a
// label. Messages without a case of their own go on to AtLabelProc.
u32 AtMonologProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            if (value && reinterpret_cast<const FrameClassQuery*>(value)->style)
                *reinterpret_cast<const FrameClassQuery*>(value)->style |= AT_MONOLOG_CLASS_FLAG;
            return 0;
        case FRAME_MSG_CREATE:
            AtMonologCreate(msg, *reinterpret_cast<const AtMonologRecord* const*>(value));
            return 0;
        default:
            break;
    }
    AtMonologLabel* label = AtMonologOf(msg);
    if (!label) return 0;
    switch (msg->code) {
        case FRAME_MSG_DESTROY:
            delete label;
            *msg->instance = 0;
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // Checks both the child and the code, so other notifications do not trigger a second
            // reading of the text.
            if (n && n->childId == AT_MONOLOG_CHILD_TEXT && n->code == CTL_NOTIFY_MAIN) AtMonologTextReady(label, n->frameId);
            return 0;
        }
        case AT_MSG_CHAT_FILTER_CHANGED:
            // The value points to the new level; without one, level 0 is used.
            AtMonologRefilter(label, static_cast<u32>(value ? *reinterpret_cast<const uptr*>(value) : 0));
            return 0;
        case FRAME_MSG_TIMER:
            // Both ways of setting the display time use timer 0, so its end starts the fade from 1
            // to 0 in either case.
            if (reinterpret_cast<const FrameTimerMsg*>(value)->id == 0)
                FrameFade(msg->frameId, AT_MONOLOG_FADE_FLAGS, 1, 0, AT_MONOLOG_FADE);
            return 0;
        case FRAME_MSG_INSETS:
            *reinterpret_cast<FrameInsets*>(out) = AT_MONOLOG_INSETS;
            return 0;
        case FRAME_MSG_MEASURE:
            AtMonologMeasure(label, reinterpret_cast<const FrameMeasure*>(value));
            return 0;
        case FRAME_MSG_REPAINTED:
            AtMonologPaint(label, reinterpret_cast<const FrameRepaintedMsg*>(value));
            return 0;
        default:
            return AtLabelProc(msg, value, out);
    }
}

namespace {

// The callback takes a plain context pointer, so the wanted frame and the result travel in a small
// struct. Other label types share the walk, and the cast leaves null for them.
AtMonologLabel* AtMonologFind(u32 frame) {
    struct Want {
        u32 frame;
        AtMonologLabel* found;
    } want = {frame, nullptr};
    AtAvoidForEachForTest(
        [](AtAvoidLabel* l, void* ctx) {
            auto* w = static_cast<Want*>(ctx);
            if (l->frame == w->frame) w->found = dynamic_cast<AtMonologLabel*>(l);
        },
        &want);
    return want.found;
}

}  // namespace

// Points into the label's own array, so it holds until the text is filtered again or the label is
// deleted.
const char16_t* AtMonologDisplayForTest(u32 frame) {
    AtMonologLabel* l = AtMonologFind(frame);
    return l && l->display.Count() ? l->display.Data() : nullptr;
}

const char16_t* AtMonologRawForTest(u32 frame) {
    AtMonologLabel* l = AtMonologFind(frame);
    return l && l->raw.Count() ? l->raw.Data() : nullptr;
}

// Works in a fixed order: drop payloads, drop paragraph marks, apply the chat filter, then cut.
// The cut comes last so that it counts the characters that will be shown and cannot split a
// bracket before its payload is gone.
void AtMonologFilterText(Array<char16_t>* text, u32 filterLevel, bool cut) {
    ASSERT(text);
    std::u16string_view in;
    if (text->Count()) in = std::u16string_view(text->Data(), text->Count());
    // The text ends at its first terminator (or at the array's end without one).
    if (const size_t end = in.find(u'\0'); end != std::u16string_view::npos) in = in.substr(0, end);
    std::u16string s = AtMonologDropParagraphs(AtMonologDropPayloads(in));
    // The filter gets a bare pointer, so the terminator must be part of the string's contents.
    s.push_back(u'\0');
    CtFilterText(s.data(), filterLevel);
    // Trims to the first terminator, which removes the one pushed above and also allows for a
    // filter that shortened the text.
    s.resize(std::u16string_view(s.data()).size());
    if (cut && s.size() > AT_MONOLOG_CUT_ABOVE) {
        s.resize(AT_MONOLOG_CUT_KEEP);
        s += u"...";
    }
    text->SetStep(AT_MONOLOG_ARRAY_STEP);
    text->Clear();
    // The terminator is copied too, so even an empty result leaves one element, which
    // AtMonologHasText reports as no text.
    text->Append(s.c_str(), static_cast<u32>(s.size() + 1));
}

// A given duration wins; otherwise the time comes from the text, with null treated as an empty
// one.
float AtMonologDisplaySeconds(u32 durationMs, const char16_t* processedText) {
    if (durationMs) return static_cast<float>(durationMs) * 0.001f;
    return GmApiTextDisplayTime(processedText ? processedText : u"");
}

// Returns the tail's left edge, measured from x0, so that the 8 wide tail is centred on the
// anchor. At width 100, anchor 50 gives 46; anchor 0 gives 4 and anchor 100 gives 88, which keeps
// the tail off the 4 wide corners.
float AtMonologTailColumn(float anchorX, float x0, float x1) {
    const float width = x1 - x0;
    const float a = std::clamp(anchorX, 0.0f, std::max(width, 0.0f));
    // std::clamp needs low <= high; a bubble narrower than 16 keeps the tail at 4.
    return std::max(4.0f, std::min(a - 4, width - 12));
}

// Lays the bubble out as a grid whose corners and tail keep their size while the columns and rows
// between them stretch with the rect.
void AtMonologBubbleGeometry(float x0, float y0, float x1, float y1, float anchorX,
                             AtBubbleVertex vertices[AT_BUBBLE_VERTICES], u16 indices[AT_BUBBLE_INDICES]) {
    const float t = AtMonologTailColumn(anchorX, x0, x1);
    // The tail's 8 wide column moves with t, and the columns on either side take up the
    // difference. The texture columns below stay fixed, so the tail's picture is not stretched.
    const float xs[AT_BUBBLE_COLUMNS] = {x0, x0 + 4, x0 + t, x0 + t + 8, x1 - 4, x1};
    const float us[AT_BUBBLE_COLUMNS] = {0, 0.0625f, 0.4375f, 0.5625f, 0.9375f, 1};
    // Rows run from y1 down to y0. The last one is 10 high and holds the tail.
    const float ys[AT_BUBBLE_ROWS] = {y1, y1 - 4, y0 + 10, y0};
    const float vs[AT_BUBBLE_ROWS] = {0, 0.0625f, 0.84375f, 1};
    for (u32 r = 0; r < AT_BUBBLE_ROWS; ++r)
        for (u32 c = 0; c < AT_BUBBLE_COLUMNS; ++c)
            vertices[r * AT_BUBBLE_COLUMNS + c] = {xs[c], ys[r], 0, us[c], vs[r]};
    // Two triangles for each grid cell, sharing the edge from b to d. With six columns the first
    // cell has a = 0, b = 1, d = 6, e = 7 and gives 0, 1, 6, 6, 1, 7.
    u32 n = 0;
    for (u32 r = 0; r + 1 < AT_BUBBLE_ROWS; ++r) {
        for (u32 c = 0; c + 1 < AT_BUBBLE_COLUMNS; ++c) {
            const u16 a = static_cast<u16>(r * AT_BUBBLE_COLUMNS + c), b = static_cast<u16>(a + 1);
            const u16 d = static_cast<u16>(a + AT_BUBBLE_COLUMNS), e = static_cast<u16>(d + 1);
            const u16 quad[6] = {a, b, d, d, b, e};
            for (u16 i : quad) indices[n++] = i;
        }
    }
}
