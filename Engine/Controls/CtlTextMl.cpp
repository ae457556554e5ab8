// The multi-line markup text: a decoded text laid out run by run between moving edges, with images
// floating beside the text, list bullets, and links made into text buttons over the text. One layout
// engine serves painting, laying out the children, measuring and collecting link texts.
#include "Engine/Controls/CtlTextMl.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlTextArray.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Text/Markup.h"

namespace {

// Tested against the repaint message's mask, so a repaint that leaves the text layer alone runs no
// pass.
constexpr u32 TEXT_LAYER_MASK = 1u << CTL_LAYER_TEXT;
constexpr u32 LINK_STEP = 32;
constexpr u32 IMAGE_STEP = 8;
constexpr u32 RECORD_STEP = 16;
constexpr u32 FLOAT_STEP = 4;
// Floats kept at once: every release walks them all, so markup from outside could otherwise make a
// pass quadratic. An image past the limit takes its height from the flow instead.
constexpr u32 MAX_FLOATS = 64;

// The base style of a new control.
constexpr u32 LINK_COLOR = 0xFF64BEEB;
constexpr u32 LINK_HOVER_COLOR = 0xFF78D2FF;
constexpr u32 LINK_STYLE_WORD = 256;

// Materials of markup images and of the bullet art: loaded with these flags, drawn with this blend.
constexpr u32 IMAGE_LOAD_FLAGS = 48;
constexpr u32 IMAGE_MATERIAL_OP = 7;
constexpr u32 IMAGE_STAGE_VALUE = 410;
constexpr u32 BULLET_STAGE_VALUE = 18;
constexpr u32 IMAGE_MATERIAL_FLAGS = 992;

// With a line height of 16, one level is 3 * 16 = 48 units.
constexpr float INDENT_LINES = 3;      // an indent level is this many line heights
constexpr float LINE_GAP = 2;          // between lines
constexpr float BREAK_X_LINES = 1.5f;  // "<brx" moves down this many font heights
// A paragraph ends two full line advances, so a font height of 14 gives 2 * (14 + 2) = 32 units
// down.
constexpr u32 PARAGRAPH_LINES = 2;

constexpr u32 BIT(u32 param) {
    return 1u << param;
}

struct BulletArt {
    HandleRecord* material;
    float artSize[2];
    float viewPos[2];
    float offset[2];
    float size[2];
};
// Shared by every markup text. A null material means list items get no bullet.
BulletArt g_bullet = {};

// What one control keeps between messages. It owns the link strings and the image handles; both
// arrays hold raw pointers, so they have to go through FreeLinks and CloseImages.
struct TextMlInst {
    CtlTextArray text;
    // Nonzero lets the parent edit each decoded text before it is shown, and lets
    // CTL_TEXTML_REDECODE ask for the decode again.
    u32 hook = 0;
    MarkupStyle base = {0, 0, -1, 0, false, 0, LINK_COLOR, LINK_HOVER_COLOR};
    u32 linkStyleWord = LINK_STYLE_WORD;
    Array<CtlTextMlLink> links{LINK_STEP};
    // The position here is the index an image tag names. An entry may be null when its file gave
    // no material, which keeps the later indexes right.
    Array<HandleRecord*> images{IMAGE_STEP};

    ~TextMlInst() {
        FreeLinks();
        CloseImages();
    }
    // Each string was allocated by AddLink. The list is emptied as well, so the next collection
    // does not start behind freed pointers.
    void FreeLinks() {
        for (CtlTextMlLink& l : links) MemFree(l.text);
        links.Clear();
    }
    void CloseImages() {
        for (HandleRecord* m : images) HandleCloseSafe(m);
        images.Clear();
    }
};

// What a layout pass placed that becomes a child: a picture or a piece of link text.
struct Placed {
    bool picture;
    // RunPass closes it after the children are made.
    HandleRecord* material;  // a reference of the record's own
    FrameRect box;
    float texScale[2];
    float texOffset[2];
    float natural[2];
    bool link;
    i32 linkId;
    // Points into the text being laid out and has no terminator of its own; count gives the
    // length. That text must outlive MakeChildren.
    const char16_t* text;
    u32 count;
    u32 color;
    u32 hoverColor;
    i32 font;
};

// An image the text flows beside until the text passes its bottom.
struct Float {
    // Nonzero: releasing the float gives the edge back and ends the open line. Zero: the release
    // leaves the edge where the image moved it.
    u32 textFlow;
    FrameRect box;
    // The distance is kept rather than the old edge, because indents and other floats may move the
    // same edge before this one is released.
    float leftShift;   // how far it moved the left edge
    float rightShift;  // how far it moved the right edge
};

// The moving state of one pass. It lives on the stack of RunPass, and the functions above Markup
// change it as text, tags and images are met.
struct Pass {
    u32 frame;
    u32 frameStyle;
    CtlTextMlUse use;
    TextMlInst* inst;
    FrameRect rect;
    float lineHeight;  // H, the frame's
    float indentWidth;

    MarkupStyle style;
    float fontHeight;  // F, the current font's
    // The room still free, with y growing upwards. The top sinks as lines end, the sides move with
    // indents and floats, and the bottom is raised to the highest lower edge among the floats, so
    // that text stops there and the margins can be widened again.
    float left, right, top, bottom;
    float penX;  // 0: nothing on the line yet
    Array<Float> floats{FLOAT_STEP};
    Array<FrameTextLine> lines{RECORD_STEP};
    // Belongs to RunPass and is filled in the Layout use alone.
    Array<Placed>* placed;
    // False until the first run or image is placed; box holds nothing useful before that. It also
    // lets the first line through when the height is too small.
    bool boxed;
    FrameRect box;

    float Advance() const { return fontHeight + LINE_GAP; }
};

// Guards the open-element stack of the markup reader, which all passes share.
bool g_passRunning = false;

// Widens the pass's box to cover r. The first rectangle is taken as it is, since joining it with
// the initial zero box would stretch the result to the origin.
void Grow(Pass* p, const FrameRect& r) {
    if (!p->boxed) {
        p->box = r;
        p->boxed = true;
        return;
    }
    p->box.left = std::min(p->box.left, r.left);
    p->box.bottom = std::min(p->box.bottom, r.bottom);
    p->box.right = std::max(p->box.right, r.right);
    p->box.top = std::max(p->box.top, r.top);
}

// Moves down whether or not the line holds anything, so a line break tag on an empty line leaves a
// blank one. Moving down means subtracting, as y grows upwards.
void EndLine(Pass* p, float down) {
    p->top -= down;
    p->penX = 0;
}

// Ends the line only when something is on it.
void BreakLine(Pass* p) {
    if (p->penX > 0) EndLine(p, p->Advance());
}

// Style -1 stands for the frame's own font, whose height was read when the pass began.
float FontHeight(const Pass* p, i32 font) {
    return font == -1 ? p->lineHeight : FrameGetFontHeight(font);
}

// Drops the floats the text has passed; true when any went.
bool ReleaseFloats(Pass* p) {
    bool dropped = false, flowed = false;
    // Walks backwards, so RemoveAt does not shift entries that are still to be visited.
    for (u32 i = p->floats.Count(); i-- > 0;) {
        const Float f = p->floats[i];
        if (f.box.bottom < p->bottom) continue;
        p->floats.RemoveAt(i);
        dropped = true;
        if (f.textFlow) {
            flowed = true;
            p->left -= f.leftShift;
            p->right += f.rightShift;
        }
    }
    if (!dropped) return false;
    p->bottom = p->rect.bottom;
    for (const Float& f : p->floats) p->bottom = std::max(p->bottom, f.box.bottom);
    // The open line was laid out between the old margins, so text for the new ones has to begin on
    // a fresh line.
    if (flowed) {
        BreakLine(p);
        p->penX = 0;
    }
    return true;
}

// Returns a handle the caller must close, or null when the texture cannot be loaded. The texture
// handle is closed here because only the material is passed on.
HandleRecord* MakeMaterial(const char16_t* path, u32 stageValue) {
    HandleRecord* texture = GrTextureCreateFromFile(path, IMAGE_LOAD_FLAGS);
    if (!texture) return nullptr;
    const u32 op = IMAGE_MATERIAL_OP;
    HandleRecord* material =
        GrMaterialCreate(1, &texture, &op, &stageValue, nullptr, nullptr, IMAGE_MATERIAL_FLAGS, 0);
    HandleClose(texture);
    return material;
}

// The format must end in a "%.*s": the context length comes first, then the tag. The length keeps
// the rest of the markup out of the log.
void LogImage(const char16_t* format, const char16_t* tag) {
    LogPrint(2, format, MarkupContextLength(tag), tag);
}

// Counts the box in every use, so measuring sees images too, but records a child only when laying
// out. With own set, the caller's reference is taken over: it moves into the record or is closed
// here. Otherwise the record gets a duplicate and the caller keeps its handle.
void Picture(Pass* p, HandleRecord* material, bool own, const FrameRect& box, const float art[2],
             const float viewPos[2], const float viewSize[2]) {
    Grow(p, box);
    if (p->use != CtlTextMlUse::Layout) {
        if (own) HandleClose(material);
        return;
    }
    Placed r = {};
    r.picture = true;
    r.material = own ? material : (material ? HandleDuplicate(material) : nullptr);
    r.box = box;
    // Scale and offset are fractions of the artwork. Art of 64 by 64 with a view of 32 by 32 at
    // (32, 0) gives scale 0.5, 0.5 and offset 0.5, 0.
    r.texScale[0] = viewSize[0] / art[0];
    r.texScale[1] = viewSize[1] / art[1];
    r.texOffset[0] = viewPos[0] / art[0];
    r.texOffset[1] = viewPos[1] / art[1];
    r.natural[0] = box.right - box.left;
    r.natural[1] = box.top - box.bottom;
    // The style in force at the tag decides, so an image inside a link element becomes clickable
    // with that link's id.
    r.link = p->style.link;
    r.linkId = p->style.linkId;
    p->placed->Push(r);
}

// Checks the tag, finds its material, then places the image on a line of its own and either moves
// the text below it or makes it a float. Warnings let the tag go on; errors drop it before the
// pass state has changed.
void TagImage(Pass* p, const MarkupTagParams& params, const char16_t* tag) {
    // One bit per parameter the tag really gave; a field without its bit must not be read as a
    // value.
    const u32 has = params.present;
    if ((has & BIT(MARKUP_PARAM_VIEW_SIZE)) && !(has & BIT(MARKUP_PARAM_ART_SIZE)))
        LogImage(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a view size without also "
                 u"specifying the artwork size. Context: \"%.*s\".",
                 tag);
    const bool byIndex = has & BIT(MARKUP_PARAM_VALUE);
    const bool byFile = has & BIT(MARKUP_PARAM_FILE_ID);
    const Array<HandleRecord*>& images = p->inst->images;
    if (byIndex) {
        if (byFile)
            LogImage(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both an image index and "
                     u"a file ID. Only one will be used. Context: \"%.*s\".",
                     tag);
        // With an empty list every index is refused, and the message prints 0 as the maximum
        // because count - 1 would wrap.
        const u32 count = images.Count();
        if (params.value >= count) {
            LogPrint(2,
                     u"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is %u, but only %u image "
                     u"filenames have been specified (max image index = %u). Context: \"%.*s\".",
                     params.value, count, count ? count - 1 : 0u, MarkupContextLength(tag), tag);
            return;
        }
    } else if (byFile) {
        if (!params.fileId || !FileIdHasName(params.fileId) || !FileIdStreamExists(nullptr, params.fileId, 0)) {
            LogPrint(2,
                     u"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID %u does not exist "
                     u"in this client's archive. Context: \"%.*s\".",
                     params.fileId, MarkupContextLength(tag), tag);
            return;
        }
    } else {
        LogImage(u"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be "
                 u"specified. Examples: \"img=3\" or \"img fileId=1337\". Context: \"%.*s\".",
                 tag);
        return;
    }
    if (!(has & BIT(MARKUP_PARAM_SIZE))) {
        LogImage(u"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. Example: "
                 u"\"size=(32,32)\" Context: \"%.*s\".",
                 tag);
        return;
    }
    const float* size = params.size;
    // Missing sizes fall back to the placement size. With size 32 alone, the scale is 32 / 32 = 1
    // and the whole picture shows; adding an art size of 64 makes it 32 / 64, so half the art
    // shows in each direction.
    const float* art = (has & BIT(MARKUP_PARAM_ART_SIZE)) ? params.artSize : size;
    const float* viewSize = (has & BIT(MARKUP_PARAM_VIEW_SIZE)) ? params.viewSize : size;
    static constexpr float ORIGIN[2] = {0, 0};
    const float* viewPos = (has & BIT(MARKUP_PARAM_VIEW_POS)) ? params.viewPos : ORIGIN;
    // Asking for "> 0" and negating the whole also refuses NaN. Picture divides by the art size,
    // so a zero must not get past here.
    if (!(size[0] > 0 && size[1] > 0 && art[0] > 0 && art[1] > 0 && viewSize[0] > 0 && viewSize[1] > 0)) {
        LogImage(u"CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions greater than zero. "
                 u"Context: \"%.*s\".",
                 tag);
        return;
    }
    // Only the layout pass shows the image; the others need its place alone.
    HandleRecord* material = nullptr;
    // An indexed material belongs to the control and is lent out; one made from a file id is new
    // and passes to Picture. The index wins when the tag gives both.
    bool own = false;
    const bool needed = p->use == CtlTextMlUse::Layout;
    if (byIndex) {
        material = images[params.value];
    } else if (needed) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(params.fileId, name);
        material = MakeMaterial(name, IMAGE_STAGE_VALUE);
        own = true;
    }
    if (needed && !material) {
        // A file that cannot be made into a material shows nothing rather than failing a check.
        LogPrint(2,
                 u"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID %u does not exist in "
                 u"this client's archive. Context: \"%.*s\".",
                 byIndex ? 0u : params.fileId, MarkupContextLength(tag), tag);
        return;
    }
    // An image starts at the top of a fresh line, so text already on the line is finished first.
    if (p->penX > 0) EndLine(p, p->Advance());
    const float w = size[0], h = size[1];
    const u32 align = (has & BIT(MARKUP_PARAM_HALIGN)) ? params.halign : MARKUP_ALIGN_LEFT;
    float x = p->left;
    // Centered between the current edges, not the control's: edges 40 and 200 with a width of 40
    // give x = 120 - 20 = 100.
    if (align == MARKUP_ALIGN_CENTER) x = (p->left + p->right) / 2 - w / 2;
    if (align == MARKUP_ALIGN_RIGHT) x = p->right - w;
    const FrameRect box = {x, p->top - h, x + w, p->top};
    Picture(p, material, own, box, art, viewPos, viewSize);
    // A tag may ask to take its height from the flow. At the float limit this happens unasked, and
    // the margins then stay as they are.
    const bool consume = ((has & BIT(MARKUP_PARAM_CONSUME_V)) && params.consumeV) || p->floats.Count() >= MAX_FLOATS;
    if (align == MARKUP_ALIGN_CENTER || consume) {
        p->top = box.bottom;
        return;
    }
    Float f = {};
    f.textFlow = (has & BIT(MARKUP_PARAM_TEXT_FLOW)) ? params.textFlow : 1;
    f.box = box;
    // For either side the shift comes out as the image width, since the box touches the edge it
    // moves.
    if (align == MARKUP_ALIGN_RIGHT) {
        f.rightShift = p->right - box.left;
        p->right -= f.rightShift;
    } else {
        f.leftShift = box.right - p->left;
        p->left += f.leftShift;
    }
    p->floats.Push(f);
    // Raising the edge makes the text stop at the foot of the image, which is what leads Markup to
    // call ReleaseFloats.
    p->bottom = std::max(p->bottom, box.bottom);
}

// Places the bullet in the indent, half a line height before the item's text. It runs before the
// style rebuild has moved the left edge, so it adds one indent width itself. With left 0, line
// height 16, indent 48, width 8 and no offset, x = 0 - 8 - 8 + 48 = 32, and the bullet ends at 40.
void Bullet(Pass* p, const MarkupTagParams& params) {
    if (!g_bullet.material) return;
    const bool sized = params.present & BIT(MARKUP_PARAM_SIZE);
    const float w = sized ? params.size[0] : g_bullet.size[0];
    const float h = sized ? params.size[1] : g_bullet.size[1];
    if (!(w > 0 && h > 0)) return;
    const float x = p->left - w - p->lineHeight / 2 + g_bullet.offset[0] + p->indentWidth;
    const float y = p->top - h + g_bullet.offset[1];
    const FrameRect box = {x, y, x + w, y + h};
    // The art size is passed as the view size too, so the scale is 1 and the offset alone comes
    // from viewPos. The shared material is lent, not given.
    Picture(p, g_bullet.material, false, box, g_bullet.artSize, g_bullet.viewPos, g_bullet.artSize);
}

// How far a run got. Fewer characters consumed than asked for means the room ran out; box is valid
// only when placed is set.
struct RunResult {
    u32 consumed;
    bool placed;
    FrameRect box;
};

// Copies the run with a terminator added, because the text behind it is a slice of the whole
// markup. The control owns the copy until FreeLinks.
void AddLink(TextMlInst* inst, i32 linkId, const char16_t* text, u32 count) {
    auto* copy = static_cast<char16_t*>(MEM_ALLOC((count + 1) * sizeof(char16_t), 0));
    std::memcpy(copy, text, count * sizeof(char16_t));
    copy[count] = 0;
    inst->links.Push({linkId, copy});
}

// Lays out, draws or collects one stretch of text in a single style, starting at the pen, and
// moves the pass on by what it took. In the Links use no layout happens: the run counts as
// consumed, and a link with tags inside gives one entry per run.
RunResult Run(Pass* p, const char16_t* text, u32 count) {
    RunResult r = {count, false, {}};
    const MarkupStyle& st = p->style;
    const bool link = st.link;
    if (p->use == CtlTextMlUse::Links) {
        if (link) AddLink(p->inst, st.linkId, text, count);
        return r;
    }
    // Links that are reported take no space.
    if (link && (p->frameStyle & CTL_TEXTML_STYLE_REPORT_LINKS)) return r;
    // The rectangle is the room left at this moment, so floats and indents act on the run without
    // the text layout knowing of them.
    const FrameRect rc = {p->left, p->bottom, p->right, p->top};
    FrameTextPen pen = {p->penX, 0};
    float bounds[4];
    u32 consumed = 0;
    // Only laying out needs the line boxes: a link that wraps becomes one button per line.
    const bool pieces = link && p->use == CtlTextMlUse::Layout;
    p->lines.Truncate(0);
    FrameTextOutput out = {FRAME_TEXT_OUT_BOUNDS | FRAME_TEXT_OUT_CONSUMED | FRAME_TEXT_OUT_PEN |
                               (pieces ? FRAME_TEXT_OUT_LINES : 0u),
                           bounds, &consumed, &p->lines, &pen};
    const u32 layout = (p->frameStyle & CTL_TEXTML_STYLE_ONE_LINE_RUNS) ? FRAME_TEXT_SINGLE_LINE : 0u;
    const i32 n = static_cast<i32>(count);
    // Link text is not drawn here, as its buttons show it. Painting still lays it out, or the
    // plain text after it would start at the wrong pen position.
    if (p->use == CtlTextMlUse::Paint && !link)
        FrameAddText(p->frame, text, n, &rc, layout, st.textStyle, st.fontFlags, st.color, &out, nullptr,
                     CTL_LAYER_TEXT);
    else
        FrameLayoutText(p->frame, text, n, &rc, layout, st.textStyle, st.fontFlags, 0, &out, nullptr);
    // The pen went in with y at 0, so what comes back is the change to apply to the top.
    p->top += pen.y;
    p->penX = pen.x;
    // Markup advances its text pointer by this and subtracts it from an unsigned quote count, so
    // it must not exceed the run.
    r.consumed = std::min(consumed, count);
    if (r.consumed) {
        r.placed = true;
        r.box = {bounds[0], bounds[1], bounds[2], bounds[3]};
        Grow(p, r.box);
    }
    if (pieces)
        for (const FrameTextLine& line : p->lines) {
            // A line without visible characters would make an empty button.
            if (!line.visible) continue;
            Placed piece = {};
            piece.box = line.box;
            piece.link = true;
            piece.linkId = st.linkId;
            piece.text = line.start;
            piece.count = line.visible;
            piece.color = st.linkColor;
            piece.hoverColor = st.linkHoverColor;
            piece.font = st.textStyle;
            p->placed->Push(piece);
        }
    return r;
}

// Characters of the run at s: to the next '<' or the end.
u32 RunLength(const char16_t* s) {
    const char16_t* e = s;
    while (*e && *e != u'<') ++e;
    return static_cast<u32>(e - s);
}

// Walks the text once. Tags change the style, the edges or the line; the stretches between them go
// to Run. Each turn of the loop reads a tag, consumes text, releases a float or stops, and there
// are finitely many of each, so the walk ends.
void Markup(Pass* p, const char16_t* text) {
    MarkupStackBegin();
    MarkupStyleRebuild(&p->inst->base, &p->style);
    p->indentWidth = INDENT_LINES * p->lineHeight;
    p->fontHeight = FontHeight(p, p->style.textStyle);
    p->left = p->rect.left;
    p->right = p->rect.right;
    p->top = p->rect.top;
    p->bottom = p->rect.bottom;
    p->penX = 0;
    // The level already applied to the left edge. The edge moves by differences, which leaves the
    // shifts of floats in place.
    u32 indent = p->style.indent;
    u32 quoted = 0;
    bool rebuild = false;
    const char16_t* s = text;
    while (*s) {
        // A paired tag only sets the flag; the style is worked out at the start of the next turn,
        // once the element stack has changed.
        if (rebuild) {
            rebuild = false;
            MarkupStyleRebuild(&p->inst->base, &p->style);
            const float font = FontHeight(p, p->style.textStyle);
            if (font != p->fontHeight) {
                // A line has a single font height. The break comes before the new height is
                // stored, so the old line advances by its own.
                BreakLine(p);
                p->fontHeight = font;
            }
            // The levels are unsigned, so they are converted before subtracting: going from 2 to 1
            // gives -1 and moves the edge left by one indent width.
            p->left += (static_cast<float>(p->style.indent) - static_cast<float>(indent)) * p->indentWidth;
            indent = p->style.indent;
        }
        // Inside a quote '<' is ordinary text until the counted characters are used up.
        if (*s == u'<' && !quoted) {
            const char16_t* tag = s;
            u32 value;
            MarkupTagParams params;
            // The loop relies on the reader moving s even for a tag it refuses; otherwise the same
            // tag would be read again on the next turn.
            if (!MarkupReadTag(&s, &value, &params)) continue;
            if (value & MARKUP_TAG_PAIRED) {
                if (!MarkupStackApply(value, &params, tag)) continue;
                rebuild = true;
                // Collecting links needs no positions, so that use skips bullets and images.
                if (value == (MARKUP_TAG_PAIRED | MARKUP_TAG_LI) && p->use != CtlTextMlUse::Links) {
                    BreakLine(p);
                    Bullet(p, params);
                }
                continue;
            }
            switch (value) {
                case MARKUP_TAG_BR:
                    EndLine(p, p->Advance());
                    break;
                case MARKUP_TAG_BRX:
                    EndLine(p, FrameCeilToPixel(BREAK_X_LINES * p->fontHeight));
                    break;
                case MARKUP_TAG_P:
                    EndLine(p, PARAGRAPH_LINES * p->Advance());
                    break;
                case MARKUP_TAG_IMG:
                    if (p->use != CtlTextMlUse::Links) TagImage(p, params, tag);
                    break;
                case MARKUP_TAG_QUOTE:
                    // The length is counted from s, which already stands behind the tag.
                    quoted = MarkupQuoteLength(&params, s);
                    break;
                default:
                    break;
            }
            continue;
        }
        // A line that would reach below the bottom edge is not laid out, unless it is the first
        // thing placed (a text measured with no height still shows its first line).
        if (p->boxed && p->top - p->fontHeight < p->bottom && !ReleaseFloats(p)) break;
        // What is left of a quote is handed over as one run, tags and all. If a run is cut short,
        // the next turn comes back here with the rest.
        const u32 count = quoted ? quoted : RunLength(s);
        const RunResult r = Run(p, s, count);
        s += r.consumed;
        if (quoted) quoted -= r.consumed;
        const bool complete = r.consumed == count;
        // A complete run holds at least one character, so s[-1] is inside the text. The newline
        // closing a run moves the next run to a new line.
        if (complete && s[-1] == u'\n') EndLine(p, p->Advance());
        bool released = false;
        // Releases floats when the run was cut short or no further line fits under it. With the
        // run ending at 30, a font height of 14 and the edge at 20, 30 - 14 = 16 is not above 20,
        // so the floats ending at 20 go.
        if (!complete || (r.placed && r.box.bottom - p->fontHeight <= p->bottom)) released = ReleaseFloats(p);
        // With no float released, a cut run goes on only if it made progress and another line
        // fits. Top 40, font height 14 and edge 12 give 40 - 16 - 14 = 10, below 12, so the walk
        // stops. Stopping at zero consumed also prevents an endless loop.
        if (!complete && !released && (r.consumed == 0 || p->top - p->Advance() - p->fontHeight < p->bottom)) break;
    }
}

// Creates one child per record, in text order; CopyLinkTexts depends on that order to join the
// pieces of a link.
void MakeChildren(u32 frame, const Array<Placed>& placed, u32 linkStyleWord) {
    for (const Placed& r : placed) {
        u32 child;
        if (r.picture) {
            // This lives on the stack and RunPass closes the record's material soon after, so the
            // picture has to take what it needs while it is being created.
            const CtlImgImage image = {r.material, {r.texScale[0], r.texScale[1]},
                                       {r.texOffset[0], r.texOffset[1]}, {r.natural[0], r.natural[1]}};
            child = FrameCreate(frame, 0, r.link ? CTL_TEXTML_CHILD_LINK_PICTURE : CTL_TEXTML_CHILD_PICTURE,
                                CtlImgProc, reinterpret_cast<uptr>(&image), nullptr);
            if (r.link) {
                // Going through u32 keeps a negative id from filling the upper half of a wider
                // word. CopyLinkTexts converts back the same way.
                FrameSetUserData(child, static_cast<uptr>(static_cast<u32>(r.linkId)));
                FrameSetMouseFlags(child, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
            }
        } else {
            child = FrameCreate(frame, 0, CTL_TEXTML_CHILD_LINK, CtlTextBtnProc, 0, nullptr);
            FrameSetUserData(child, static_cast<uptr>(static_cast<u32>(r.linkId)));
            // Style -1 leaves the button with the font it has by default.
            if (r.font != -1) FrameSetTextStyle(child, static_cast<u32>(r.font));
            const CtlTextBtnLiteral literal = {r.text, r.count};
            FrameSendMsg(child, CTL_TEXTBTN_SET_LITERAL, reinterpret_cast<uptr>(&literal), 0);
            FrameSendMsg(child, CTL_TEXTBTN_SET_COLOR, reinterpret_cast<uptr>(&r.color), 0);
            FrameSendMsg(child, CTL_TEXTBTN_SET_HOVER_COLOR, reinterpret_cast<uptr>(&r.hoverColor), 0);
            FrameSendMsg(child, CTL_TEXTBTN_SET_STYLE_WORD, reinterpret_cast<uptr>(&linkStyleWord), 0);
        }
        // Frames are placed by their bottom-left corner, as y grows upwards.
        const float pos[2] = {r.box.left, r.box.bottom};
        const float size[2] = {r.box.right - r.box.left, r.box.top - r.box.bottom};
        FrameSetRect(child, pos, size);
    }
}

// Sets up and runs one pass, then makes the children if the use is Layout. Returns whether
// anything was placed; if not, box receives zeros, so callers have to look at the result to tell
// an empty text from a real box.
bool RunPass(u32 frame, u32 frameStyle, TextMlInst* inst, const char16_t* text, CtlTextMlUse use,
             const FrameRect& rect, FrameRect* box) {
    // The open-element stack is shared: one pass at a time, never from inside another.
    ASSERT_MSG(!g_passRunning, "CtlTextMl: a markup pass inside another");
    g_passRunning = true;
    // "$name" values name the frame system's text styles.
    MarkupSetStyleFinder(FrameFindTextStyle);
    Array<Placed> placed(RECORD_STEP);
    Pass p;
    p.frame = frame;
    p.frameStyle = frameStyle;
    p.use = use;
    p.inst = inst;
    p.rect = rect;
    p.lineHeight = FrameGetTextHeight(frame);
    p.placed = &placed;
    p.boxed = false;
    p.box = {};
    Markup(&p, text);
    MarkupStackBegin();
    // Cleared before the children are made, or a pass started by one of them would trip the assert
    // above.
    g_passRunning = false;
    // Children are made only now: their creation may start other passes.
    if (use == CtlTextMlUse::Layout) {
        MakeChildren(frame, placed, inst->linkStyleWord);
        // Records of link text carry a null material and pass through the same call.
        for (const Placed& r : placed) HandleCloseSafe(r.material);
    }
    if (box) *box = p.box;
    return p.boxed;
}

}  // namespace

namespace {

TextMlInst* InstOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<TextMlInst*>(*msg->instance) : nullptr;
}

// The layout is redone and the content cleared.
void Refresh(u32 frame) {
    FrameClearContent(frame);
    FrameInvalidateLayout(frame);
    FrameRelayout(frame);
}

// Marks the text as waiting, which keeps the control from painting, and asks for the decode. The
// answer arrives as FRAME_MSG_TEXT_READY and ends in Decoded. A null text is stored without a
// request.
void SetText(u32 frame, TextMlInst* t, const char16_t* coded) {
    CtlTextArraySet(&t->text, coded, CTL_MARK_WAITING);
    if (coded) FrameRequestText(frame, coded, 0);
}

// The instance is built in memory from MEM_ALLOC, so Destroy has to run the destructor by hand
// before freeing it. The value points to a word that holds the coded text's address, which may be
// null.
void Create(const FrameMsg* msg, uptr value) {
    auto* t = ::new (MEM_ALLOC(sizeof(TextMlInst), 0)) TextMlInst();
    *msg->instance = reinterpret_cast<uptr>(t);
    FrameSubscribe(msg->frameId, FRAME_MSG_FONT_SET_CHANGED);
    const auto* coded = reinterpret_cast<const char16_t*>(*reinterpret_cast<const uptr*>(value));
    if (coded) SetText(msg->frameId, t, coded);
}

void Destroy(const FrameMsg* msg) {
    TextMlInst* t = InstOf(msg);
    if (!t) return;
    t->~TextMlInst();
    MemFree(t);
    *msg->instance = 0;
}

// The origin is the bottom-left corner, so the height becomes the top edge where layout starts.
FrameRect Whole(float w, float h) {
    return {0, 0, w, h};
}

// Draws plain text alone; pictures and links are child frames and paint themselves.
void Paint(const FrameMsg* msg, TextMlInst* t, const FrameRepaintedMsg* paint) {
    const char16_t* shown = CtlTextArrayShown(&t->text);
    if (!shown || !(paint->mask & TEXT_LAYER_MASK)) return;
    RunPass(msg->frameId, msg->style, t, shown, CtlTextMlUse::Paint, Whole(paint->contentWidth, paint->contentHeight),
            nullptr);
}

void Layout(const FrameMsg* msg, TextMlInst* t, const FrameLayoutMsg* l) {
    // Layout makes all children anew, so the old ones go first, even when there is no text to
    // replace them.
    FrameDestroyChildren(msg->frameId);
    const char16_t* shown = CtlTextArrayShown(&t->text);
    if (!shown) return;
    RunPass(msg->frameId, msg->style, t, shown, CtlTextMlUse::Layout, Whole(l->contentWidth, l->contentHeight),
            nullptr);
}

// The size reaches from the rectangle's top-left corner to the far edges of what was placed.
void Measure(const FrameMsg* msg, TextMlInst* t, FrameMeasure* m) {
    // Set first, so a missing text or one that places nothing measures as zero.
    m->result[0] = m->result[1] = 0;
    const char16_t* shown = CtlTextArrayShown(&t->text);
    if (!shown) return;
    const FrameRect rect = Whole(m->width, m->height);
    FrameRect box;
    if (!RunPass(msg->frameId, msg->style, t, shown, CtlTextMlUse::Measure, rect, &box)) return;
    // Measured from the rectangle's corner, an indent counts too: a box from 48 to 148 is 148
    // wide. With a height of 0, a first line reaching down to -14 gives 0 + 14 = 14.
    m->result[0] = std::max(0.f, box.right - rect.left);
    m->result[1] = std::max(0.f, rect.top - box.bottom);
}

// Stores the decoded text, lets the parent edit it if the hook is on, lays it out again and
// reports it. Every notification may end in this frame being destroyed, and t with it, so validity
// is checked before t is used again.
void Decoded(const FrameMsg* msg, TextMlInst* t, const FrameTextDecoded* decoded) {
    const u32 frame = msg->frameId;
    CtlTextArrayPlaceDecoded(&t->text, decoded->text);
    if (t->hook) {
        Array<char16_t> copy(CTL_TEXT_STEP);
        CtlTextArrayCopyOut(CtlTextArrayShown(&t->text), &copy);
        FrameNotifyParent(frame, CTL_TEXTML_NOTIFY_DECODED, 0, reinterpret_cast<uptr>(&copy));
        if (!FrameIsValid(frame)) return;
        // The parent may return the array empty or without its terminator; the text stored next
        // must end in one.
        if (copy.IsEmpty() || copy[copy.Count() - 1] != 0) copy.Push(0);
        CtlTextArrayPlaceDecoded(&t->text, copy.Data());
    }
    Refresh(frame);
    // The parent may destroy the text when its size changes or the text is placed.
    if (!FrameIsValid(frame)) return;
    FrameNotifyParent(frame, CTL_TEXTML_NOTIFY_PLACED, decoded->cookie, 0);
    if (!FrameIsValid(frame) || !FrameTestStyle(frame, CTL_TEXTML_STYLE_REPORT_LINKS)) return;
    // Links of the previous text go first, so the report covers this text alone. The strings stay
    // owned by the control, and the parent must copy what it wants to keep beyond the next decode.
    t->FreeLinks();
    const char16_t* shown = CtlTextArrayShown(&t->text);
    // An empty rectangle is enough: collecting links places nothing, so the test for the bottom
    // edge in Markup does not stop the walk.
    if (shown) RunPass(frame, CTL_TEXTML_STYLE_REPORT_LINKS, t, shown, CtlTextMlUse::Links, Whole(0, 0), nullptr);
    const CtlTextMlLinks links = {t->links.IsEmpty() ? nullptr : t->links.Data(), t->links.Count()};
    FrameNotifyParent(frame, CTL_TEXTML_NOTIFY_LINKS, reinterpret_cast<uptr>(&links), 0);
}

// A linked picture and a link button report a click with different codes. Both reach the parent as
// the same notification with the link id; anything else from the children is dropped.
void ChildNotify(const FrameMsg* msg, const FrameNotify* n) {
    const bool picture = n->childId == CTL_TEXTML_CHILD_LINK_PICTURE && n->code == CTL_NOTIFY_SECOND;
    const bool button = n->childId == CTL_TEXTML_CHILD_LINK && n->code == CTL_NOTIFY_MAIN;
    if (!picture && !button) return;
    const uptr linkId = FrameGetUserData(n->frameId);
    FrameNotifyParent(msg->frameId, CTL_TEXTML_NOTIFY_LINK, linkId, 0);
}

// Joins the pieces of one link, which may be several buttons after wrapping. The length includes
// the terminator: with room for 10 and "abc" copied, the next piece gets 7. The walk ends when
// only the terminator still fits, and a length of 0 leaves the buffer untouched.
void CopyLinkTexts(u32 frame, const CtlTextMlLinkQuery* q, char16_t* buffer) {
    if (!q->length) return;
    buffer[0] = 0;
    u32 used = 0;
    for (u32 c = FrameGetRelative(frame, FRAME_REL_FIRST_CREATED, 0); c && used + 1 < q->length;
         c = FrameGetRelative(frame, FRAME_REL_NEXT_CREATED, c)) {
        if (FrameGetChildId(c) != CTL_TEXTML_CHILD_LINK) continue;
        if (static_cast<i32>(static_cast<u32>(FrameGetUserData(c))) != q->linkId) continue;
        CtlTextBtnGetText(c, buffer + used, q->length - used);
        used += StrLen(buffer + used);
    }
}

// Setting the value already in force costs no new layout.
void SetBaseWord(u32 frame, u32* word, u32 value) {
    if (*word == value) return;
    *word = value;
    Refresh(frame);
}

void SetImages(TextMlInst* t, const CtlTextMlTextImages* x) {
    if (!x->coded) EdErrorAssert("", "CtlTextMl", 2072);
    if (x->count && !x->files) EdErrorAssert("", "CtlTextMl", 2073);
    // The old handles are closed before the new list is built, so the indexes start again at 0.
    t->CloseImages();
    for (u32 i = 0; i < x->count; ++i) {
        if (!x->files[i]) EdErrorAssert("", "CtlTextMl", 2082);
        // A file the loader refuses leaves an empty entry: its image tags log and show nothing.
        t->images.Push(MakeMaterial(x->files[i], IMAGE_STAGE_VALUE));
    }
}

// Serves the control's own messages. Colors arrive by address, while the style word, the format
// flags and the hook arrive in the value itself.
void Control(const FrameMsg* msg, TextMlInst* t, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case CTL_TEXTML_REDECODE:
            // A decode already on its way makes another request pointless, and without the hook
            // nothing would change the result.
            if (t->hook && CtlTextArrayHasSource(&t->text) && t->text.mark != CTL_MARK_WAITING)
                CtlTextArrayRequestAgain(frame, &t->text, 0);
            break;
        // Reads rather than sets: the link's text is copied into out.
        case CTL_TEXTML_SET_LINK_TEXT:
            if (!out) EdErrorAssert("", "CtlTextMl", 1894);
            CopyLinkTexts(frame, reinterpret_cast<const CtlTextMlLinkQuery*>(value), reinterpret_cast<char16_t*>(out));
            break;
        case CTL_TEXTML_GET_TEXT:
            CtlTextArrayCopyOut(CtlTextArrayShown(&t->text), reinterpret_cast<Array<char16_t>*>(out));
            break;
        case CTL_TEXTML_GET_SOURCE: {
            auto* a = reinterpret_cast<Array<char16_t>*>(out);
            // Cleared first, so a control without a source hands back an empty array.
            a->Clear();
            if (CtlTextArrayHasSource(&t->text)) CtlTextArrayCopyOut(CtlTextArraySource(&t->text), a);
            break;
        }
        case CTL_TEXTML_SET_COLOR:
            SetBaseWord(frame, &t->base.linkColor, *reinterpret_cast<const u32*>(value));
            break;
        case CTL_TEXTML_SET_WORD:
            SetBaseWord(frame, &t->linkStyleWord, static_cast<u32>(value));
            break;
        case CTL_TEXTML_SET_COLOR2:
            SetBaseWord(frame, &t->base.linkHoverColor, *reinterpret_cast<const u32*>(value));
            break;
        case CTL_TEXTML_SET_COLOR3:
            SetBaseWord(frame, &t->base.color, *reinterpret_cast<const u32*>(value));
            break;
        case CTL_TEXTML_SET_AUTO_REDECODE:
            // Causes no refresh; it takes effect with the next decode.
            t->hook = static_cast<u32>(value);
            break;
        case CTL_TEXTML_SET_FORMAT:
            SetBaseWord(frame, &t->base.fontFlags, static_cast<u32>(value));
            break;
        case CTL_TEXTML_SET_TEXT:
            // A text set this way comes without images, so indexes in it must not reach those of
            // the previous text.
            t->CloseImages();
            SetText(frame, t, reinterpret_cast<const char16_t*>(value));
            break;
        case CTL_TEXTML_SET_TEXT_IMAGES: {
            const auto* x = reinterpret_cast<const CtlTextMlTextImages*>(value);
            // The images come first, so they are in place when the decoded text is laid out.
            SetImages(t, x);
            SetText(frame, t, x->coded);
            break;
        }
        default:
            break;
    }
}

}  // namespace

// The frame procedure. Messages that may arrive without an instance test t first; the control's
// own messages require one.
u32 CtlTextMlProc(const FrameMsg* msg, uptr value, uptr out) {
    TextMlInst* t = InstOf(msg);
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(msg, value);
            break;
        case FRAME_MSG_DESTROY:
            Destroy(msg);
            break;
        case FRAME_MSG_REPAINTED:
            // A text still waiting for its decode is not painted.
            if (t && t->text.mark != CTL_MARK_WAITING)
                Paint(msg, t, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            ChildNotify(msg, reinterpret_cast<const FrameNotify*>(value));
            break;
        case FRAME_MSG_LAYOUT:
            if (t) Layout(msg, t, reinterpret_cast<const FrameLayoutMsg*>(value));
            break;
        case FRAME_MSG_MEASURE:
            if (t) Measure(msg, t, reinterpret_cast<FrameMeasure*>(value));
            break;
        case FRAME_MSG_TEXT_STYLE:
            // A new text style changes sizes but not the text, so the layout is redone without a
            // new decode.
            FrameClearContent(msg->frameId);
            FrameInvalidateLayout(msg->frameId);
            break;
        case FRAME_MSG_TEXT_READY:
            if (t) Decoded(msg, t, reinterpret_cast<const FrameTextDecoded*>(value));
            break;
        case FRAME_MSG_FONT_SET_CHANGED:
            // Texts marked literal, or without a source, are not requested again.
            if (t && CtlTextArrayHasSource(&t->text) && t->text.mark != CTL_MARK_LITERAL) {
                const auto* change = reinterpret_cast<const FrameFontSetChanged*>(value);
                CtlTextArrayRequestAgain(msg->frameId, &t->text, static_cast<u32>(change->flag));
            }
            break;
        default:
            // The control's own codes form one range, apart from the code just before
            // CTL_TEXTML_SET_TEXT, which is ignored.
            if (msg->code >= CTL_TEXTML_REDECODE && msg->code <= CTL_TEXTML_SET_TEXT_IMAGES &&
                msg->code != CTL_TEXTML_SET_TEXT - 1) {
                ASSERT(t);
                Control(msg, t, value, out);
            }
            break;
    }
    return 0;
}

// Runs a pass over any text using an existing frame's font and style, leaving that frame's own
// control state out of it. Image tags that name an index are refused because the temporary
// instance has none; those with a file id work. The box may be null.
bool CtlTextMlRunPass(u32 frame, const char16_t* text, CtlTextMlUse use, const FrameRect* rect, FrameRect* box) {
    ASSERT(text && rect);
    // The base style of a new control, without images.
    TextMlInst plain;
    return RunPass(frame, FrameTestStyle(frame, 0xFFFFFFFFu), &plain, text, use, *rect, box);
}

// Has an effect only while auto refresh is on.
void CtlTextMlRefresh(u32 frame) {
    FrameSendMsg(frame, CTL_TEXTML_REDECODE, 0, 0);
}

void CtlTextMlSetLinkText(u32 frame, i32 linkId, char16_t* buffer, u32 length) {
    const CtlTextMlLinkQuery q = {linkId, length};
    FrameSendMsg(frame, CTL_TEXTML_SET_LINK_TEXT, reinterpret_cast<uptr>(&q), reinterpret_cast<uptr>(buffer));
}

void CtlTextMlGetText(u32 frame, Array<char16_t>* out) {
    if (!out) EdErrorAssert("", "CtlTextMl", 2390);
    FrameSendMsg(frame, CTL_TEXTML_GET_TEXT, 0, reinterpret_cast<uptr>(out));
}

void CtlTextMlGetSourceText(u32 frame, Array<char16_t>* out) {
    if (!out) EdErrorAssert("", "CtlTextMl", 2396);
    FrameSendMsg(frame, CTL_TEXTML_GET_SOURCE, 0, reinterpret_cast<uptr>(out));
}

// The address of the parameter is passed, so the message has to be handled before this returns.
void CtlTextMlSetColor(u32 frame, u32 color) {
    FrameSendMsg(frame, CTL_TEXTML_SET_COLOR, reinterpret_cast<uptr>(&color), 0);
}

void CtlTextMlSetColor3(u32 frame, u32 color) {
    FrameSendMsg(frame, CTL_TEXTML_SET_COLOR3, reinterpret_cast<uptr>(&color), 0);
}

void CtlTextMlSetAutoRefresh(u32 frame, u32 on) {
    FrameSendMsg(frame, CTL_TEXTML_SET_AUTO_REDECODE, on, 0);
}

void CtlTextMlSetFormat(u32 frame, u32 flags) {
    FrameSendMsg(frame, CTL_TEXTML_SET_FORMAT, flags, 0);
}

void CtlTextMlSetText(u32 frame, const char16_t* coded) {
    if (!coded) EdErrorAssert("", "CtlTextMl", 2432);
    FrameSendMsg(frame, CTL_TEXTML_SET_TEXT, reinterpret_cast<uptr>(coded), 0);
}

// Replaces the bullet art for all markup texts; a null file turns bullets off. No control is
// refreshed here, so new art shows at the next layout. Picture divides by artSize, so neither part
// may be zero.
void CtlTextMlSetBulletArt(const char16_t* file, const float artSize[2], const float viewPos[2],
                           const float offset[2], const float bulletSize[2]) {
    HandleCloseSafe(g_bullet.material);
    // Cleared right after the close, so no dead handle or old measurement stays behind when the
    // function returns early.
    g_bullet = {};
    if (!file) return;
    ASSERT(artSize && viewPos && offset && bulletSize);
    g_bullet.material = MakeMaterial(file, BULLET_STAGE_VALUE);
    ASSERT_MSG(g_bullet.material, "CtlTextMl: no material for the bullet art");
    for (u32 i = 0; i < 2; ++i) {
        g_bullet.artSize[i] = artSize[i];
        g_bullet.viewPos[i] = viewPos[i];
        g_bullet.offset[i] = offset[i];
        g_bullet.size[i] = bulletSize[i];
    }
}
