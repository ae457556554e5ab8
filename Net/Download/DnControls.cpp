// The control kinds of the download dialogs and how each draws itself.
#include <algorithm>
#include <cstring>

#include "Base/compress/CmpApi.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Net/Download/DnDialog.h"

namespace {

constexpr DnColor BLACK{0, 0, 0, 255};

// Counts the terminator. Null gives 0, which makes SetData store no block at all, while an empty
// string gives 1.
u32 TextBytes(const char* text) {
    return text ? StrLenA(text) + 1 : 0;
}

}  // namespace

// ---- Base -----------------------------------------------------------------------------------------------

DnControl::DnControl(u32 id_, const DnRect& rect_, u32 flags_)
    : id(id_), flags(flags_), rect(rect_), data(nullptr), dataLength(0) {}

// The control owns its data block, whether SetData or the DnImage constructor allocated it.
DnControl::~DnControl() {
    MemFree(data);
}

// Stores a private copy with one extra zero byte that dataLength does not count. Null with length
// 0 clears the data to null; a non-null pointer with length 0 gives a block holding just the zero.
// The old block is freed only after the copy, so bytes may point into the current data.
void DnControl::SetData(const void* bytes, u32 length) {
    ASSERT(bytes != nullptr || length == 0);
    // Strictly less, which leaves room for the extra byte.
    ASSERT(length < MEM_MAX_SIZE);
    u8* fresh = nullptr;
    if (length != 0 || bytes != nullptr) {
        fresh = static_cast<u8*>(MEM_ALLOC(length + 1, 0));
        if (length) std::memcpy(fresh, bytes, length);
        fresh[length] = 0;
    }
    MemFree(data);
    data = fresh;
    dataLength = length;
}

// ---- Button -------------------------------------------------------------------------------------------

DnButton::DnButton(u32 id_, const DnRect& rect_, DnColor face_, DnColor textColour_, u32 flags_, const char* text)
    : DnControl(id_, rect_, flags_ | DN_CTRL_PUSH | DN_CTRL_TABSTOP), face(face_), textColour(textColour_) {
    SetData(text, TextBytes(text));
}

// The current default button gets a black frame of one pixel, with its face moved in by one (d) to
// make room. Light and dark bevel widths are 1 and 2 when raised; pressed they are 2 and 2, or 1
// and 1 with the frame. A pressed button uses the dark shade on both edges, which makes it look
// sunken.
void DnButton::Draw(DnDrawContext* dc) {
    if (rect.Width() < 2 || rect.Height() < 2) return;
    const i32 d = (flags & DN_CTRL_CURRENT_DEFAULT) ? 1 : 0;
    const bool pressed = (flags & DN_CTRL_PRESSED) != 0;
    const DnRect faceRect{rect.left + d, rect.top + d, rect.right - d, rect.bottom - d};
    const i32 lightWidth = (pressed && !d) ? 2 : 1;
    const i32 darkWidth = (pressed && d) ? 1 : 2;
    DnDrawBevel(dc, face, faceRect, lightWidth, darkWidth, pressed ? -64 : 64, -64);
    if (d) DnDrawFrame(dc, BLACK, rect, 1);
    // Both rectangles have the same size, so pressing moves the caption one pixel right and down.
    const DnRect textRect = pressed ? DnRect{rect.left + 1, rect.top + 1, rect.right, rect.bottom}
                                    : DnRect{rect.left, rect.top, rect.right - 1, rect.bottom - 1};
    DnDrawText(dc, textColour, textRect, DN_TEXT_CENTER | DN_TEXT_VCENTER, Text());
    // The dotted rectangle is 4 pixels in from each side, so a size of 9 is the smallest that
    // leaves anything to draw.
    if ((flags & DN_CTRL_FOCUSED) && rect.Width() > 8 && rect.Height() > 8)
        DnDrawDottedRect(dc, BLACK, DnRect{rect.left + 4, rect.top + 4, rect.right - 4, rect.bottom - 4});
}

// ---- Panel, frame ---------------------------------------------------------------------------------------

DnPanel::DnPanel(u32 id_, const DnRect& rect_, DnColor colour_) : DnControl(id_, rect_, 0), colour(colour_) {}

void DnPanel::Draw(DnDrawContext* dc) {
    DnDrawFill(dc, colour, rect);
}

DnFrame::DnFrame(u32 id_, const DnRect& rect_, DnColor colour_) : DnControl(id_, rect_, 0), colour(colour_) {}

void DnFrame::Draw(DnDrawContext* dc) {
    DnDrawFrame(dc, colour, rect, 2);
}

// ---- Shine --------------------------------------------------------------------------------------------

DnShine::DnShine(u32 id_, const DnRect& rect_, DnColor bright_, DnColor low_, DnColor limit_, const u32* counter_)
    : DnControl(id_, rect_, 0), bright(bright_), low(low_), limit(limit_), counter(counter_) {
    // Only the pointer is kept and each Draw reads the value anew, so the counter must outlive the
    // control.
    ASSERT(counter != nullptr);
}

// Brightens a diagonal band of what has already been drawn below, so it depends on being drawn
// after it. The band is the 127 diagonals with x + y from m - 127 to m - 1, strongest at m - 64,
// and it moves right and down as the counter grows. It is empty at 0 and again from width + height
// + 126 on.
void DnShine::Draw(DnDrawContext* dc) {
    if (rect.Width() <= 0 || rect.Height() <= 0) return;
    DnPixelAt(dc, rect.left, rect.top, nullptr);  // the rectangle must lie inside the window
    DnPixelAt(dc, rect.right - 1, rect.bottom - 1, nullptr);
    // Step k adds k / 63 of (bright - limit), per channel (blue, green, red).
    i32 table[64][3];
    // With bright 255 and limit 200 the difference is 55, so step 31 adds 27 and step 63 the full
    // 55. A pixel at the limit thus reaches exactly the bright colour at the peak. A negative
    // difference darkens instead.
    const i32 diff[3] = {i32(bright.b) - limit.b, i32(bright.g) - limit.g, i32(bright.r) - limit.r};
    for (i32 k = 0; k < 64; ++k)
        for (int c = 0; c < 3; ++c) table[k][c] = k * diff[c] / 63;
    const u8 lo[3] = {low.b, low.g, low.r};
    const u8 hi[3] = {limit.b, limit.g, limit.r};
    // Signed and 64 bits wide, because the subtractions below go negative while the counter is
    // small.
    const i64 m = *counter;
    const i32 w = rect.Width(), h = rect.Height();
    u32 rowLength = 0;
    u8* base = DnPixelAt(dc, rect.left, rect.top, &rowLength);
    for (i32 y = 0; y < h; ++y) {
        // m - 128 < x + y < m
        const i64 x0 = std::max<i64>(0, m - 127 - y);
        // For m = 200 and y = 10, x runs from 63 to 189, or to the right edge if that comes first.
        // x = 126 lies on the peak.
        const i64 x1 = std::min<i64>(w, m - y);
        u8* row = base + u64(y) * rowLength * 3;
        for (i64 x = x0; x < x1; ++x) {
            u8* p = row + x * 3;
            // All three channels must lie between low and limit, so pixels of other colours, such
            // as a caption, keep theirs. The test comes before any channel is changed.
            if (p[0] < lo[0] || p[0] > hi[0] || p[1] < lo[1] || p[1] > hi[1] || p[2] < lo[2] || p[2] > hi[2])
                continue;
            i64 dist = (x + y) - (m - 64);
            if (dist < 0) dist = -dist;
            // The step falls by one per diagonal: 63 at the peak, 0 at a distance of 63, which is
            // the band's edge.
            const i64 k = std::max<i64>(0, 63 - dist);
            for (int c = 0; c < 3; ++c) p[c] = u8(std::clamp<i32>(p[c] + table[k][c], 0, 255));
        }
    }
}

// ---- Images -------------------------------------------------------------------------------------------

DnImage::DnImage(u32 id_, const DnRect& rect_, const DnImageRecord* image_)
    : DnControl(id_, rect_, 0), image(image_) {
    ASSERT(image != nullptr && image->packed != nullptr);
    ASSERT(image->width != 0 && image->height != 0 && image->width % 4 == 0 && image->height % 4 == 0);
    // Half a byte per pixel, as BC1 stores each 4 by 4 block in 8 bytes: an 8 by 8 image has 4
    // blocks, so 32 bytes. The product is taken in 64 bits so that it cannot wrap.
    ASSERT(u64(image->width) * image->height / 2 == image->unpackedLength);
    ASSERT(image->packedLength <= image->unpackedLength);
    // Unpacked straight into the control's own block, with the same uncounted zero byte that
    // SetData adds.
    data = static_cast<u8*>(MEM_ALLOC(image->unpackedLength + 1, 0));
    dataLength = image->unpackedLength;
    data[dataLength] = 0;
    const int ok = CmpDecompress(data, image->unpackedLength, image->packed, image->packedLength, nullptr, 0);
    ASSERT_MSG(ok, "built-in image does not unpack");
}

// Repeats the image over the rectangle in whole 4 by 4 blocks and hands each to put with its
// target pixel and the row length. A remainder below 4 pixels is left undrawn: a width of 10 draws
// 8.
template <class Put>
void DnImage::Tile(DnDrawContext* dc, Put put) {
    ASSERT_MSG(dc->pixels != nullptr, "drawing outside a paint");
    const i32 blocksX = rect.Width() / 4, blocksY = rect.Height() / 4;
    if (blocksX <= 0 || blocksY <= 0) return;
    // The drawn part must lie inside the window.
    DnPixelAt(dc, rect.left, rect.top, nullptr);
    // Checks the last pixel really drawn rather than the rectangle's corner, so an undrawn
    // remainder may reach past the window.
    DnPixelAt(dc, rect.left + blocksX * 4 - 1, rect.top + blocksY * 4 - 1, nullptr);
    const u32 imageBlocksX = image->width / 4, imageBlocksY = image->height / 4;
    for (i32 by = 0; by < blocksY; ++by) {
        // Rows wrap at the image's height. For an 8 by 8 image, block row 3 uses image row 1,
        // which starts at byte 16.
        const u8* blockRow = data + (u32(by) % imageBlocksY) * imageBlocksX * 8;
        for (i32 bx = 0; bx < blocksX; ++bx) {
            u32 rowLength = 0;
            u8* out = DnPixelAt(dc, rect.left + bx * 4, rect.top + by * 4, &rowLength);
            put(blockRow + (u32(bx) % imageBlocksX) * 8, out, rowLength);
        }
    }
}

void DnImage::Draw(DnDrawContext* dc) {
    Tile(dc, [](const u8* block, u8* out, u32 rowLength) { DnDecodeBc1Block(block, out, rowLength); });
}

DnShadeImage::DnShadeImage(u32 id_, const DnRect& rect_, const DnImageRecord* image_) : DnImage(id_, rect_, image_) {}

void DnShadeImage::Draw(DnDrawContext* dc) {
    Tile(dc, [](const u8* block, u8* out, u32 rowLength) {
        // Transparent texels stay white, which keeps what is below.
        u8 texels[4 * 4 * 3];
        std::memset(texels, 255, sizeof texels);
        // Decoded into the small buffer, whose rows are 4 pixels long, because the window's own
        // pixels are still needed for the multiplication.
        DnDecodeBc1Block(block, texels, 4);
        // Multiplies each channel by the texel over 255, rounding to nearest. White leaves 200 at
        // 200, a texel of 128 turns it into 100, and black gives 0.
        for (u32 y = 0; y < 4; ++y)
            for (u32 i = 0; i < 12; ++i) {
                u8* p = out + y * rowLength * 3 + i;
                *p = u8((u32(*p) * texels[y * 12 + i] + 127) / 255);
            }
    });
}

// ---- Pattern --------------------------------------------------------------------------------------------

DnPattern::DnPattern(u32 id_, const DnRect& rect_, u32 count, const DnColor* colours) : DnControl(id_, rect_, 0) {
    ASSERT_MSG(count >= 1 && colours != nullptr, "pattern without colours");
    // Keeps the byte count below from overflowing and within the limit SetData asserts.
    ASSERT(count < MEM_MAX_SIZE / sizeof(DnColor));
    SetData(colours, count * u32(sizeof(DnColor)));
}

// The colour depends only on the column, so the pattern is vertical stripes repeating every n
// pixels. Counting starts at the control's left edge, so moving the control moves the stripes with
// it.
void DnPattern::Draw(DnDrawContext* dc) {
    const u32 n = dataLength / u32(sizeof(DnColor));
    ASSERT(n >= 1);
    if (rect.Width() <= 0 || rect.Height() <= 0) return;
    DnPixelAt(dc, rect.left, rect.top, nullptr);
    DnPixelAt(dc, rect.right - 1, rect.bottom - 1, nullptr);
    DnColor colours[64];
    // At most 64 colours fit the local array; later ones are copied from data one at a time, so
    // longer patterns still draw correctly.
    const u32 cached = std::min<u32>(n, 64);
    std::memcpy(colours, data, cached * sizeof(DnColor));
    for (i32 y = rect.top; y < rect.bottom; ++y) {
        u8* p = DnPixelAt(dc, rect.left, y, nullptr);
        for (i32 x = 0; x < rect.Width(); ++x, p += 3) {
            const u32 i = u32(x) % n;
            DnColor c;
            if (i < cached)
                c = colours[i];
            else
                std::memcpy(&c, data + i * sizeof(DnColor), sizeof c);
            // Pixels are three bytes in the order blue, green, red; the colour's alpha is not
            // used.
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    }
}

// ---- Progress ----------------------------------------------------------------------------------------

DnProgressFill::DnProgressFill(u32 id_, const DnRect& rect_, DnColor colour_, const u32* value_)
    : DnControl(id_, rect_, 0), colour(colour_), value(value_) {
    ASSERT(value != nullptr);
}

// The value is a fraction of 4096: 1024 in a control 200 wide fills 50 pixels. Larger values count
// as full, and the product is taken in 64 bits so that a wide control cannot overflow it.
void DnProgressFill::Draw(DnDrawContext* dc) {
    const u32 v = std::min<u32>(*value, 4096);
    const i32 right = rect.left + i32(i64(std::max(rect.Width(), 0)) * v / 4096);
    DnDrawFill(dc, colour, DnRect{rect.left, rect.top, right, rect.bottom});
}

DnPercentBar::DnPercentBar(u32 id_, const DnRect& rect_, DnColor bar_, DnColor textColour_, const u32* percent_)
    : DnControl(id_, rect_, 0), bar(bar_), textColour(textColour_), percent(percent_) {
    ASSERT(percent != nullptr);
}

// The frame takes 2 pixels on each side and the fill gets the rest, rounded to the nearest pixel:
// a width of 54 leaves 50, where 1 percent already fills 1. The caption is drawn last so that it
// stays on top of the fill.
void DnPercentBar::Draw(DnDrawContext* dc) {
    const u32 p = std::min<u32>(*percent, 100);
    DnDrawFrame(dc, bar, rect, 2);
    const DnRect inside{rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 2};
    const i64 fill = (i64(rect.Width() - 4) * p + 50) / 100;
    // Also skips controls too narrow for the frame, whose inner width is negative.
    if (fill >= 1 && inside.Height() >= 1) {
        const i32 right = i32(std::min<i64>(inside.left + fill, inside.right));
        DnDrawFill(dc, bar, DnRect{inside.left, inside.top, right, inside.bottom});
    }
    char caption[16];
    StrPrintfA(caption, sizeof caption, "%u%%", p);
    DnDrawText(dc, textColour, rect, DN_TEXT_CENTER | DN_TEXT_VCENTER | DN_TEXT_BOLD, caption);
}

// ---- Text, link ---------------------------------------------------------------------------------------

DnText::DnText(u32 id_, const DnRect& rect_, DnColor colour_, u32 textFlags_, const char* text)
    : DnControl(id_, rect_, 0), colour(colour_), textFlags(textFlags_) {
    SetData(text, TextBytes(text));
}

void DnText::Draw(DnDrawContext* dc) {
    // Null text leaves data null, so that is tested before the first character is read.
    if (data == nullptr || data[0] == 0) return;
    DnDrawText(dc, colour, rect, textFlags, Text());
}

DnLink::DnLink(u32 id_, const DnRect& rect_, DnColor colour_, DnColor focusColour_, u32 textFlags_, u32 flags_,
               const char* text)
    : DnControl(id_, rect_, flags_ | DN_CTRL_PUSH | DN_CTRL_HOVER | DN_CTRL_TABSTOP),
      colour(colour_),
      focusColour(focusColour_),
      textFlags(textFlags_) {
    isLink = true;
    SetData(text, TextBytes(text));
}

// Focus changes the colour and the mouse adds an underline, so both states can show at once.
void DnLink::Draw(DnDrawContext* dc) {
    const DnColor c = (flags & DN_CTRL_FOCUSED) ? focusColour : colour;
    const u32 tf = textFlags | ((flags & DN_CTRL_UNDER_MOUSE) ? u32(DN_TEXT_UNDERLINE) : 0u);
    DnDrawText(dc, c, rect, tf, Text());
}
