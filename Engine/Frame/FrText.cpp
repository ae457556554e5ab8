// Frame text: the style table, the layout engine with its line-break rule for spaced and ideographic
// scripts, and the decoding of coded strings for frames.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrFont.h"
#include "Text/TextApi.h"

namespace {

// The working line records live on the stack: no layout makes more lines than this.
constexpr u32 MAX_LINES = 1000;
// Taller rectangles skip the division in FrTextLayout and get the full MAX_LINES.
constexpr float UNLIMITED_HEIGHT = 4194303.0f;
// Of these four flags at most one may stay set, and the order here is the order of preference. The
// mask is their union.
constexpr u32 EXCLUSIVE_FLAGS[] = {0x01, 0x08, 0x40, 0x10};
constexpr u32 EXCLUSIVE_MASK = 0x59;

constexpr char16_t NO_LINE_START[] = {
    0x0021, 0x0022, 0x0025, 0x0027, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D, 0x00B0,
    0x00B7, 0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027, 0x2032, 0x2033, 0x3001, 0x3002,
    0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063,
    0x3083, 0x3085, 0x3087, 0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7,
    0x30EE, 0x30FB, 0x30FC, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D,
    0xFF61, 0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0,
};
// A character may stand in both tables, as 0x2019 does; then no break is made on either side of
// it.
constexpr char16_t NO_LINE_END[] = {
    0x0028, 0x005B, 0x005C, 0x007B, 0x00A5, 0x2018, 0x2019, 0x201C, 0x2035, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0x3014, 0x301D, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6,
};
static_assert(std::size(NO_LINE_START) == 71 && std::size(NO_LINE_END) == 23);
// The comparison is strict, so a duplicate entry fails the build just as a misplaced one does.
template <size_t N>
constexpr bool Sorted(const char16_t (&table)[N]) {
    for (size_t i = 1; i < N; ++i)
        if (table[i - 1] >= table[i]) return false;
    return true;
}
static_assert(Sorted(NO_LINE_START) && Sorted(NO_LINE_END), "the break tables are searched by halves");

template <size_t N>
bool InTable(const char16_t (&table)[N], u32 c) {
    // The range test precedes the cast, which would otherwise cut 0x13002 down to 0x3002 and find
    // a false match.
    return c <= 0xFFFF && std::binary_search(table, table + N, static_cast<char16_t>(c));
}

// ---- Styles ----------------------------------------------------------------------------------------

constexpr FrameTextStyle DEFAULT_STYLE = {0, 0, 0xFFFFFFFFu, nullptr};

Array<FrameTextStyle>& Styles() {
    static Array<FrameTextStyle> styles{16};
    return styles;
}

// ---- Layout ----------------------------------------------------------------------------------------

struct WorkLine {
    const char16_t* start;
    // The characters to draw, without the white space dropped at a break. The next line starts
    // consumed characters after start, so consumed is never smaller than visible.
    u32 visible;
    u32 consumed;
    float width;
};

// What one call fits its lines with.
struct Fitter {
    // FrTextLayout fills this in and closes it once its models are built.
    HandleRecord* font;
    float lineHeight;
    u32 fontFlags;
    bool singleLine;
    // The first line feed at or after the last search (null: none up to the text's end); lines only
    // move forward, so each character is searched once.
    const char16_t* feed = nullptr;
    bool feedKnown = false;

    // Reuses the last answer while it still lies at or after p, and a known null means that no
    // feed is left. This holds only if p never moves backwards within one text.
    const char16_t* FeedFrom(const char16_t* p, u64 remaining) {
        if (feedKnown && (!feed || feed >= p)) return feed;
        feed = nullptr;
        const char16_t* q = p;
        for (u64 i = 0; i < remaining && *q; ++i, ++q)
            if (*q == u'\n') {
                feed = q;
                break;
            }
        feedKnown = true;
        return feed;
    }

    float Measure(const char16_t* start, u64 count, float width, u32* fit) const {
        // An open-ended count, held as UINT64_MAX, does not fit the 32-bit length and is passed as
        // -1.
        const i32 length = count > 0x7FFFFFFF ? -1 : static_cast<i32>(count);
        float w = 0;
        GrFontMeasureText(font, start, length, width, lineHeight, fontFlags, fit, &w);
        return w;
    }
};

// One line from start: at most `remaining` characters into width - indent.
void FrTextFitLine(Fitter* fitter, const char16_t* start, u64 remaining, float width, float indent, WorkLine* line) {
    Fitter& c = *fitter;
    line->start = start;
    // Only what reaches the next line feed can matter; long texts are not measured again per line.
    u64 span = remaining;
    // The feed itself is part of the span, so the line that ends there can consume it.
    if (!c.singleLine)
        if (const char16_t* feed = c.FeedFrom(start, remaining)) span = std::min<u64>(span, feed - start + 1);
    u32 fit = 0;
    const float measured = c.Measure(start, span, width - indent, &fit);
    if (c.singleLine) {
        *line = {start, fit, fit, measured};
        return;
    }
    const char16_t* end = start + fit;
    // The candidate is the first character that does not belong on this line: the line feed if one
    // was measured, otherwise the one after the last that fits.
    const char16_t* candidate = end;
    for (const char16_t* p = start; p < end; ++p)
        if (*p == u'\n') {
            candidate = p;
            break;
        }
    const u64 taken = static_cast<u64>(candidate - start);
    // The count is compared first because a counted text need not end in a null, and the character
    // after its end must not be read. The last line of a text keeps its trailing spaces, so a run
    // that follows with the same pen joins on correctly.
    if (taken == remaining || *candidate == 0) {
        *line = {start, fit, fit, measured};
        return;
    }
    // Searches backwards for the last allowed break. With "hello world" and room for 8 characters
    // the search starts at the r and stops at the space, index 5: 5 characters are visible, 6 are
    // consumed, and the next line begins with the w.
    const char16_t* brk = nullptr;
    for (const char16_t* q = candidate; q > start; --q)
        if (FrTextCanBreakBefore(q, start)) {
            brk = q;
            break;
        }
    // The loop stops short of start because the break rule looks at the previous character. A line
    // that opens with white space or a line feed can still break there, which gives an empty line
    // that consumes one character.
    if (!brk && FrTextCanBreakBefore(start, start)) brk = start;
    u32 visible, consumed;
    if (brk) {
        const char16_t* v = brk;
        while (v > start && v[-1] <= 0x20) --v;
        visible = static_cast<u32>(v - start);
        // One white-space character at the break is swallowed. A break in front of an ideograph
        // swallows nothing, since that character opens the next line.
        consumed = static_cast<u32>(brk - start) + (*brk <= 0x20 ? 1 : 0);
    } else if (indent > 0) {
        // The word moves whole to the next line.
        visible = consumed = 0;
    } else {
        // A word too long for a full line is cut where the width ends. If not even one character
        // fits, this is zero and FrTextLayout stops.
        visible = consumed = static_cast<u32>(taken);
    }
    float w = measured;
    // The first measurement covered characters that are now dropped, and right or centre alignment
    // would be off if it were kept.
    if (visible != fit) w = visible ? c.Measure(start, visible, width, nullptr) : 0;
    *line = {start, visible, consumed, w};
}

// Keeps the first exclusive flag in table order and clears the other three: 0x1A holds 0x08 and
// 0x10, so 0x08 wins and the result is 0x0A.
u32 ExclusiveFlags(u32 flags) {
    for (u32 bit : EXCLUSIVE_FLAGS)
        if (flags & bit) return (flags & ~EXCLUSIVE_MASK) | bit;
    return flags;
}

// Rounds to the nearest multiple of pixel, with halves going up: 10.3 with a pixel of 0.5 gives
// 10.5. A pixel that is zero, negative or not a number leaves the value as it is.
float Snap(float v, float pixel) {
    if (!(pixel > 0)) return v;
    return static_cast<float>(std::floor(static_cast<double>(v) / pixel + 0.5) * pixel);
}

// ---- Requests --------------------------------------------------------------------------------------

struct Request {
    u32 frameId;  // the key: frame id and cookie, in the first two words
    u32 cookie;
    HashNode node;
};

HashTable& RequestTable() {
    static HashTable* table = [] {
        static HashTable t;
        HashConstruct(&t);
        HashInitialize(&t, HASH_NODE_OFFSET(Request, node), 8);
        HashSetLimit(&t, HASH_DEFAULT_LIMIT);
        return &t;
    }();
    return *table;
}

// Hashes the same eight bytes that FrameRequestText looks up, so frameId and cookie must stay
// adjacent and in this order in Request.
u32 KeyHash(const u32 key[2]) {
    return HashBytes(key, 8);
}

void OnDecoded(uptr param, const char16_t* text);

// The decoder holds the request's address as its callback parameter, so the decode is cancelled
// before the memory is freed. The destructor is called by hand because the object was built in
// MemAlloc memory.
void Drop(Request* r) {
    TextCancelDecode(OnDecoded, reinterpret_cast<uptr>(r));
    HashRemove(&RequestTable(), r);
    r->~Request();
    MemFree(r);
}

void OnDecoded(uptr param, const char16_t* text) {
    auto* r = reinterpret_cast<Request*>(param);
    // The frame id and cookie are copied out here because the request is freed before the message
    // is sent.
    const u32 frame = r->frameId;
    const FrameTextDecoded decoded = {r->cookie, text};
    // Gone before the message, so that its handler may ask again with the same cookie.
    HashRemove(&RequestTable(), r);
    r->~Request();
    MemFree(r);
    FrameDeliver(&FrameFromId(frame)->msg, FRAME_MSG_TEXT_READY, reinterpret_cast<uptr>(&decoded), 0);
}

}  // namespace

// ---- The text part of the frame record ---------------------------------------------------------------

void FrTextInit(CFrame* frame, CFrame* parent) {
    // The index is copied once, so a later change of the parent's style does not reach children
    // that already exist.
    frame->text.styleIndex = parent ? parent->text.styleIndex : 0;
}

void FrTextOnState(CFrame*, u32, u32) {}

void FrTextTeardown(CFrame* frame) {
    const u32 id = FrIdOf(frame);
    HashTable& table = RequestTable();
    for (void* e = HashFirst(&table); e;) {
        auto* r = static_cast<Request*>(e);
        // The next entry is fetched before Drop, which unlinks and frees the current one. Dropping
        // the frame's requests here keeps OnDecoded from looking up a frame that is gone.
        e = HashNext(&table, e);
        if (r->frameId == id) Drop(r);
    }
}

void FrTextStyleDestroy(CFrame*) {}

// ---- Styles ----------------------------------------------------------------------------------------

void FrameDefineTextStyle(u32 index, u32 font, u32 fontFlags, u32 color, const char16_t* name) {
    ASSERT_MSG(color >> 24, "Frame: a text style without alpha");
    Array<FrameTextStyle>& styles = Styles();
    const u32 count = styles.Count();
    if (index >= count) {
        styles.SetCount(index + 1);
        for (u32 i = count; i <= index; ++i) styles[i] = DEFAULT_STYLE;
    }
    FrameTextStyle& s = styles[index];
    MemFree(s.name);
    s = {font, fontFlags, color, name ? StrDup(name) : nullptr};
}

// Ignores case and returns the lowest matching index. The -1 for no match must not be passed on
// unchecked: the layout reads it as the frame's own style, and FrameGetFontHeight asserts on it.
i32 FrameFindTextStyle(const char16_t* name) {
    ASSERT(name);
    const Array<FrameTextStyle>& styles = Styles();
    for (u32 i = 0; i < styles.Count(); ++i)
        if (styles[i].name && StrCmpI(styles[i].name, name) == 0) return static_cast<i32>(i);
    return -1;
}

// Does not fail on an index past the end but takes the last style: with three styles, index 9
// gives style 2. The result points into the table, so use it before another style is defined.
const FrameTextStyle* FrTextGetStyle(u32 index) {
    const Array<FrameTextStyle>& styles = Styles();
    if (styles.IsEmpty()) return &DEFAULT_STYLE;
    u32 i = std::min(index, styles.Count() - 1);
    while (i > 0 && !(styles[i].color >> 24)) --i;
    ASSERT_MSG(styles[i].color >> 24, "Frame: no defined text style");
    return &styles[i];
}

void FrameSetTextStyle(u32 frame, u32 index) {
    FrCheckThread();
    CFrame* f = FrameFromId(frame);
    // The index is stored unchecked; FrTextGetStyle clamps it whenever it is read.
    f->text.styleIndex = index;
    FrameDeliver(&f->msg, FRAME_MSG_TEXT_STYLE, 0, 0);
}

float FrameGetTextHeight(u32 frame) {
    FrCheckThread();
    float height = 0;
    FrFontGet(FrTextGetStyle(FrameFromId(frame)->text.styleIndex)->font, nullptr, &height, nullptr);
    return height;
}

float FrameGetFontHeight(i32 style) {
    ASSERT_MSG(style != -1, "Frame: a font height needs a style");
    float height = 0;
    FrFontGet(FrTextGetStyle(static_cast<u32>(style))->font, nullptr, &height, nullptr);
    return height;
}

void FrTextResetForTest() {
    for (FrameTextStyle& s : Styles()) MemFree(s.name);
    Styles().Clear();
}

// ---- Line breaking ---------------------------------------------------------------------------------

bool FrTextIsIdeographic(u32 c) {
    // Next to these characters a line may break without a space. The ranges include kana and the
    // Hangul syllables, so Korean text can break inside a word.
    return (c >= 0x3000 && c <= 0x9FAF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFDC);
}

bool FrTextIsNoLineStart(u32 c) {
    return InTable(NO_LINE_START, c);
}

bool FrTextIsNoLineEnd(u32 c) {
    return InTable(NO_LINE_END, c);
}

bool FrTextCanBreakBefore(const char16_t* p, const char16_t* lineStart) {
    const u32 c = *p;
    // At the line's start there is no previous character to read, so only white space or a control
    // character counts as a break.
    if (p == lineStart) return c <= 0x20;
    const u32 b = p[-1];
    // Between two characters of spaced scripts a break needs white space at p, so a line breaks at
    // the space and not after it. If either neighbour is ideographic, only the two tables below
    // can forbid the break.
    if (c > 0x20 && !FrTextIsIdeographic(c) && !FrTextIsIdeographic(b)) return false;
    return !FrTextIsNoLineStart(c) && !FrTextIsNoLineEnd(b);
}

// ---- Layout ----------------------------------------------------------------------------------------

u32 FrTextLayout(CFrame* frame, const char16_t* text, i32 count, const FrameRect* rect, u32 layoutFlags, i32 style,
                 u32 fontFlags, u32 color, FrameTextOutput* output, Array<HandleRecord*>* models) {
    ASSERT_MSG(text, "Frame: no text to lay out");
    ASSERT_MSG(output || models, "Frame: a layout without output or models");
    ASSERT(rect);
    const FrameTextOutput none{};
    const FrameTextOutput& out = output ? *output : none;
    ASSERT(!(out.flags & FRAME_TEXT_OUT_BOUNDS) || out.bounds);
    ASSERT(!(out.flags & FRAME_TEXT_OUT_CONSUMED) || out.consumed);
    ASSERT(!(out.flags & FRAME_TEXT_OUT_LINES) || out.lines);
    ASSERT(!(out.flags & FRAME_TEXT_OUT_PEN) || out.pen);

    u32 styleIndex = static_cast<u32>(style);
    // A style of -1 means the frame's own. With an explicit style the frame is not used and may be
    // null.
    if (style == -1) {
        ASSERT(frame);
        styleIndex = frame->text.styleIndex;
    }
    const FrameTextStyle* st = FrTextGetStyle(styleIndex);
    Fitter fitter{};
    u32 ownFlags = 0;
    FrFontGet(st->font, &fitter.font, &fitter.lineHeight, &ownFlags);
    const float lh = fitter.lineHeight;
    ASSERT_MSG(lh > 0, "Frame: a font with no line height");
    fitter.fontFlags = ExclusiveFlags(fontFlags | st->flags | ownFlags);
    fitter.singleLine = layoutFlags & FRAME_TEXT_SINGLE_LINE;
    // A colour with zero alpha means the style's colour, which is why FrameAddTextRec can pass 0.
    const u32 textColor = (color >> 24) ? color : st->color;

    FrameTextPen* pen = (out.flags & FRAME_TEXT_OUT_PEN) ? out.pen : nullptr;
    FrameRect r = *rect;
    // The vertical axis points up, and pen->y is zero or negative after earlier runs, so this
    // moves the top down to the line the pen is on, but not below the bottom.
    if (pen) r.top = std::max(r.top + pen->y, r.bottom);
    float width = r.right - r.left, height = r.top - r.bottom;
    // Written as negated tests so that a size that is not a number is treated like an inverted
    // rectangle: both sides become zero.
    if (!(width >= 0) || !(height >= 0)) width = height = 0;

    u32 maxLines = 1;
    if (fitter.singleLine) {
        maxLines = 1;
    } else if (height > UNLIMITED_HEIGHT) {
        maxLines = MAX_LINES;
    } else {
        // Lines are 2 units apart, hence the 2 added on both sides, and a part line of half or
        // more counts. With a line height of 14, a height of 46 gives 48 / 16 = 3 lines; 38 gives
        // 2.5, which rounds to 3; 37 gives 2. At least one line is always allowed.
        const double q = (static_cast<double>(height) + 2) / (static_cast<double>(lh) + 2);
        maxLines = q >= MAX_LINES ? MAX_LINES : std::max<u32>(1, static_cast<u32>(std::lround(q)));
    }

    WorkLine lines[MAX_LINES];
    u32 n = 0;
    u64 remaining = count < 0 ? UINT64_MAX : static_cast<u64>(count);
    const char16_t* pos = text;
    u32 total = 0;
    while (n < maxLines && remaining && *pos) {
        // Only the first line continues an earlier run. If its word does not fit behind the
        // indent, that line consumes nothing and the next one tries again with the full width.
        const float indent = n == 0 && pen ? pen->x : 0;
        WorkLine& line = lines[n++];
        FrTextFitLine(&fitter, pos, remaining, width, indent, &line);
        pos += line.consumed;
        remaining -= line.consumed;
        total += line.consumed;
        // Nothing fits and nothing can move on: the next lines would repeat this one.
        if (!line.consumed && !(indent > 0)) break;
    }

    if (out.flags & FRAME_TEXT_OUT_LINES) out.lines->Reserve(out.lines->Count() + n);
    if (out.flags & FRAME_TEXT_OUT_CONSUMED) *out.consumed = total;
    float* bounds = (out.flags & FRAME_TEXT_OUT_BOUNDS) ? out.bounds : nullptr;
    if (bounds) {
        // Starts inside out, left at the right edge and bottom at the top, so that the first
        // line's box replaces every value that matters. If there are no lines it stays inside out,
        // and FrameMeasureText therefore tests the line count.
        bounds[0] = r.right;
        bounds[1] = r.top;
        bounds[2] = r.left;
        bounds[3] = r.bottom;
    }

    const float pixel = FrameGetPixelSize();
    const float step = lh + 2 * pixel;
    // This is the bottom edge of the first line. For a rectangle from 0 to 100, line height 14 and
    // three lines it is 32 with the bottom flag, 59 with the middle flag and 86 otherwise.
    float y;
    if (layoutFlags & FRAME_TEXT_BOTTOM) {
        y = r.bottom + (lh + 2) * static_cast<float>(n - 1);
    } else if (layoutFlags & FRAME_TEXT_MIDDLE) {
        y = ((r.bottom + r.top) + (lh + 2) * static_cast<float>(n) - 2) / 2 - lh;
    } else {
        y = r.top - lh;
    }
    if (y > r.top) y = r.top;
    // If both flags are set, right alignment wins, so the halved pen offset must not apply.
    const bool centring = (layoutFlags & (FRAME_TEXT_CENTER | FRAME_TEXT_RIGHT)) == FRAME_TEXT_CENTER;
    for (u32 i = 0; i < n; ++i) {
        const WorkLine& line = lines[i];
        float x = r.left;
        if (layoutFlags & FRAME_TEXT_RIGHT) {
            x = r.right - line.width;
        } else if (layoutFlags & FRAME_TEXT_CENTER) {
            x = (r.left + r.right) / 2 - line.width / 2;
        }
        if (pen) {
            if (i == 0) {
                if (bounds) bounds[0] = x;
                // A centred line moves by half the indent, which centres it in the space that is
                // left: from 0 to 100 with an indent of 20, a width of 40 starts at 40 and ends at
                // 80.
                x += centring ? pen->x / 2 : pen->x;
            } else {
                pen->y -= step;
            }
            // Left relative to the rectangle, at the end of the last line, so that another call
            // with the same rectangle and pen carries on from there.
            pen->x = x + line.width - r.left;
        }
        const float sx = Snap(x, pixel), sy = Snap(y, pixel);
        const FrameRect box = {sx, sy, sx + line.width, sy + lh};
        if (bounds) {
            bounds[0] = std::min(bounds[0], box.left);
            bounds[1] = std::min(bounds[1], box.bottom);
            bounds[2] = std::max(bounds[2], box.right);
            bounds[3] = std::max(bounds[3], box.top);
        }
        // Entries are appended to what the caller's array already holds, and start points into the
        // caller's text, which must outlive them.
        if (out.flags & FRAME_TEXT_OUT_LINES) out.lines->Push({line.start, line.visible, line.consumed, box});
        if (models) {
            const float position[3] = {sx, sy, 0};
            const float clip[4] = {box.left, box.bottom, box.right, box.top};
            models->Push(GrFontBuildModel(fitter.font, line.start, static_cast<i32>(line.visible), lh, position,
                                          clip, textColor, fitter.fontFlags));
        }
        y -= step;
    }
    HandleClose(fitter.font);
    return n;
}

void FrameLayoutText(u32 frame, const char16_t* text, i32 count, const FrameRect* rect, u32 layoutFlags, i32 style,
                     u32 fontFlags, u32 color, FrameTextOutput* output, Array<HandleRecord*>* models) {
    FrCheckThread();
    ASSERT(text);
    FrTextLayout(FrameFromId(frame), text, count, rect, layoutFlags, style, fontFlags, color, output, models);
}

void FrameMeasureText(float out[2], u32 frame, const char16_t* text, i32 count, const FrameRect* rect,
                      u32 layoutFlags, i32 style, u32 fontFlags, FrameTextOutput* output) {
    FrCheckThread();
    ASSERT(out && text);
    // Works on a copy, so the caller's flags and bounds pointer stay untouched. The other pointers
    // in the copy still lead to the caller's data, so a pen does move on during a measurement.
    FrameTextOutput local = output ? *output : FrameTextOutput{};
    float bounds[4];
    if (!(local.flags & FRAME_TEXT_OUT_BOUNDS)) {
        local.flags |= FRAME_TEXT_OUT_BOUNDS;
        local.bounds = bounds;
    }
    const u32 n = FrTextLayout(FrameFromId(frame), text, count, rect, layoutFlags, style, fontFlags, 0, &local,
                               nullptr);
    out[0] = n ? local.bounds[2] - local.bounds[0] : 0;
    out[1] = n ? local.bounds[3] - local.bounds[1] : 0;
}

u32 FrameAddText(u32 frame, const char16_t* text, i32 count, const FrameRect* rect, u32 layoutFlags, i32 style,
                 u32 fontFlags, u32 color, FrameTextOutput* output, Array<HandleRecord*>* models, u32 layer) {
    FrCheckThread();
    ASSERT(text);
    ASSERT_MSG(layer < FRAME_LAYER_COUNT, "Frame: no such content layer");
    CFrame* f = FrameFromId(frame);
    Array<HandleRecord*> temporary(64);
    Array<HandleRecord*>* list = models ? models : &temporary;
    // The caller's array may already hold models from earlier calls; only those added from here on
    // go to the layer.
    const u32 first = list->Count();
    FrTextLayout(f, text, count, rect, layoutFlags, style, fontFlags, color, output, list);
    const u32 made = list->Count() - first;
    if (!made) return 0;
    // The temporary array's references go to the layer; the caller keeps its own.
    return FrContentAddModels(f, made, list->Data() + first, layer, !models);
}

u32 FrameAddTextRec(u32 frame, const FrameTextRec* rec) {
    ASSERT(rec);
    // Uses the frame's own style and that style's colour, and puts the models on layer 6.
    return FrameAddText(frame, rec->text, rec->count, &rec->rect, rec->layoutFlags, -1, rec->fontFlags, 0,
                        rec->output, rec->models, 6);
}

// ---- Requests --------------------------------------------------------------------------------------

void FrameRequestText(u32 frame, const char16_t* coded, u32 cookie) {
    FrCheckThread();
    ASSERT_MSG(coded, "Frame: no coded string to decode");
    FrameFromId(frame);
    HashTable& table = RequestTable();
    const u32 key[2] = {frame, cookie};
    const u32 hash = KeyHash(key);
    while (auto* old = static_cast<Request*>(HashFindKeyBytes(&table, key, 8))) Drop(old);
    // Labels come from servers and files: a malformed one is refused here, not by the decoder's check.
    if (!TextIsValid(coded)) {
        LogPrint(2, u"Frame: a malformed coded string for frame %u (cookie %u) is not decoded", frame, cookie);
        return;
    }
    auto* r = new (MemAlloc(sizeof(Request), 0, __FILE__, __LINE__)) Request{frame, cookie, {}};
    // The request is in the table before decoding starts, because OnDecoded removes it from there.
    // That callback also frees it, so r must not be used after the decode call.
    HashAdd(&table, r, hash);
    TextRequestDecode(coded, OnDecoded, reinterpret_cast<uptr>(r));
}

u32 FrTextRequestCount() {
    return HashCount(&RequestTable());
}
