// Pixel operations of the draw context on the window's 24-bit bitmap.
#include <algorithm>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Net/Download/DnDialog.h"
#include "Os/OsWindow.h"

namespace {

// Only inside a draw, and only rectangles that lie inside the bitmap; empty ones draw nothing.
bool CheckRect(const DnDrawContext* dc, const DnRect& rect) {
    ASSERT_MSG(dc->pixels != nullptr, "drawing outside a paint");
    // The empty test comes before the bounds test, so an empty or inverted rectangle is skipped
    // quietly even when it lies outside the bitmap.
    if (rect.right <= rect.left || rect.bottom <= rect.top) return false;
    ASSERT_MSG(rect.left >= 0 && rect.top >= 0 && u32(rect.right) <= dc->width && u32(rect.bottom) <= dc->height,
               "drawing outside the window");
    return true;
}

// Changes the three colour bytes in place; the bitmap has no alpha byte, so c.a serves only as the
// weight.
inline void BlendPixel(u8* p, DnColor c) {
    p[0] = DnBlendChannel(p[0], c.b, c.a);
    p[1] = DnBlendChannel(p[1], c.g, c.a);
    p[2] = DnBlendChannel(p[2], c.r, c.a);
}

// Blends a rectangle already known to lie inside the bitmap.
void BlendSpan(DnDrawContext* dc, DnColor c, i32 left, i32 top, i32 right, i32 bottom) {
    // An inverted rectangle must stop here: u32(right - left) would otherwise become a huge pixel
    // count. Callers rely on this for bands that shrink to nothing.
    if (right <= left || bottom <= top || c.a == 0) return;
    // Rows follow each other without padding, as in DnPixelAt; a padded bitmap would shear
    // everything drawn here.
    const u32 stride = dc->width * 3;
    u8* row = dc->pixels + u32(top) * stride + u32(left) * 3;
    const u32 n = u32(right - left);
    // An opaque colour replaces the pixels, so the old contents need not be read.
    if (c.a == 255) {
        for (i32 y = top; y < bottom; ++y, row += stride)
            for (u32 i = 0; i < n; ++i) {
                row[i * 3] = c.b;
                row[i * 3 + 1] = c.g;
                row[i * 3 + 2] = c.r;
            }
        return;
    }
    // new x alpha + 128 is the same for every pixel.
    const u32 inv = 255u - c.a;
    // The two weights add up to 255 and 128 rounds the division. Old channel 100, new 200, alpha
    // 128: (100 * 127 + 200 * 128 + 128) / 255 = 150. The largest sum, 255 * 255 + 128, still
    // gives 255, so the cast to u8 loses nothing.
    const u32 addB = c.b * u32(c.a) + 128, addG = c.g * u32(c.a) + 128, addR = c.r * u32(c.a) + 128;
    for (i32 y = top; y < bottom; ++y, row += stride)
        for (u32 i = 0; i < n; ++i) {
            u8* p = row + i * 3;
            p[0] = u8((p[0] * inv + addB) / 255);
            p[1] = u8((p[1] * inv + addG) / 255);
            p[2] = u8((p[2] * inv + addR) / 255);
        }
}

u8 Clamp(i32 v) {
    return u8(std::clamp(v, 0, 255));
}

// Lightens or darkens the three channels equally and keeps the alpha. The sum is clamped, not
// wrapped: 250 with a delta of 10 becomes 255, not 4.
DnColor AddDelta(DnColor c, i32 delta) {
    return DnColor{Clamp(c.b + delta), Clamp(c.g + delta), Clamp(c.r + delta), c.a};
}

}  // namespace

// The row length handed back is in pixels, not bytes: the pixel below is rowLength * 3 bytes
// further on. DnDecodeBc1Block takes its row length in the same unit.
u8* DnPixelAt(DnDrawContext* dc, i32 x, i32 y, u32* rowLength) {
    ASSERT_MSG(dc->pixels != nullptr, "drawing outside a paint");
    ASSERT_MSG(x >= 0 && y >= 0 && u32(x) < dc->width && u32(y) < dc->height, "pixel outside the window");
    if (rowLength) *rowLength = dc->width;
    return dc->pixels + (u32(y) * dc->width + u32(x)) * 3;
}

void DnDrawFill(DnDrawContext* dc, DnColor colour, const DnRect& rect) {
    if (!CheckRect(dc, rect)) return;
    BlendSpan(dc, colour, rect.left, rect.top, rect.right, rect.bottom);
}

void DnDrawFrame(DnDrawContext* dc, DnColor colour, const DnRect& rect, i32 thickness) {
    if (!CheckRect(dc, rect) || thickness <= 0) return;
    const i32 h = rect.Height(), w = rect.Width();
    // Bands that meet are not blended twice.
    const i32 topRows = std::min(thickness, h);
    // The bottom band gets only the rows the top band left. Height 8 with thickness 5 gives 5 rows
    // at the top and 3 at the bottom; midTop then equals midBottom and the side columns draw
    // nothing.
    const i32 bottomRows = std::min(thickness, h - topRows);
    BlendSpan(dc, colour, rect.left, rect.top, rect.right, rect.top + topRows);
    BlendSpan(dc, colour, rect.left, rect.bottom - bottomRows, rect.right, rect.bottom);
    const i32 midTop = rect.top + topRows, midBottom = rect.bottom - bottomRows;
    const i32 leftCols = std::min(thickness, w);
    const i32 rightCols = std::min(thickness, w - leftCols);
    BlendSpan(dc, colour, rect.left, midTop, rect.left + leftCols, midBottom);
    BlendSpan(dc, colour, rect.right - rightCols, midTop, rect.right, midBottom);
}

void DnDrawBevel(DnDrawContext* dc, DnColor colour, const DnRect& rect, i32 lightWidth, i32 darkWidth,
                 i32 lightDelta, i32 darkDelta) {
    if (!CheckRect(dc, rect)) return;
    const DnColor light = AddDelta(colour, lightDelta);
    const DnColor dark = AddDelta(colour, darkDelta);
    const DnColor darkHalf{u8(dark.b / 2), u8(dark.g / 2), u8(dark.r / 2), dark.a};
    const i32 L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
    // Bands wider than the panel are narrowed so that no pixel is blended twice.
    const i32 side = std::min(rect.Width(), rect.Height());
    // The dark band takes its width first and the light band gets what remains. With a shorter
    // side of 4 and both widths 3, c is 3 and b is 1.
    const i32 c = std::clamp(darkWidth, 0, side);
    const i32 b = std::clamp(lightWidth, 0, side - c);
    BlendSpan(dc, colour, L + b, T + b, R - c, B - c);
    BlendSpan(dc, light, L, T, R - c, T + b);
    // The light column runs down to the first row of the bottom band.
    BlendSpan(dc, light, L, T + b, L + b, std::min(B - c + 1, B));
    // Without a dark band the light column already reached the bottom edge and the fill reached
    // the right and bottom edges, so nothing is left to draw.
    if (c == 0) return;
    // The dark column starts on the last row of the top band.
    const i32 darkTop = std::max(T + b - 1, T);
    // A single dark row and column has no inner part to set off from an outer one, so it takes the
    // full dark colour.
    if (c == 1) {
        BlendSpan(dc, dark, R - c, darkTop, R, B);
        BlendSpan(dc, dark, L + b, B - c, R - c, B);
        return;
    }
    // Wider dark bands: the outermost row and column use half of each dark channel.
    BlendSpan(dc, dark, R - c, darkTop, R - 1, B - 1);
    // This column owns the bottom right corner pixel; the pieces below stop at R - 1 or R - c, so
    // a translucent colour is not laid twice on any pixel.
    BlendSpan(dc, darkHalf, R - 1, darkTop, R, B);
    BlendSpan(dc, darkHalf, R - c, B - 1, R - 1, B);
    BlendSpan(dc, dark, L + b, B - c, R - c, B - 1);
    BlendSpan(dc, darkHalf, L + b, B - 1, R - c, B);
}

void DnDrawDottedRect(DnDrawContext* dc, DnColor colour, const DnRect& rect) {
    if (!CheckRect(dc, rect)) return;
    // The pattern is counted from the rectangle's own corner, so it moves along with the
    // rectangle: offsets (0,0), (2,0) and (0,2) are drawn, (1,0) and (0,1) are not.
    auto dot = [&](i32 x, i32 y) {
        if (((x - rect.left) + (y - rect.top)) % 2 == 0)
            BlendPixel(dc->pixels + (u32(y) * dc->width + u32(x)) * 3, colour);
    };
    for (i32 x = rect.left; x < rect.right; ++x) {
        dot(x, rect.top);
        // In a rectangle one pixel high the bottom row is the top row, and a second pass would
        // blend its dots twice.
        if (rect.bottom - 1 > rect.top) dot(x, rect.bottom - 1);
    }
    // The corners were handled by the horizontal pass, so the columns start and end one row
    // further in.
    for (i32 y = rect.top + 1; y < rect.bottom - 1; ++y) {
        dot(rect.left, y);
        if (rect.right - 1 > rect.left) dot(rect.right - 1, y);
    }
}

// Gives an index from 0 to 8 into the context's fonts. The larger size wins, and underline wins
// over bold: large and underlined is 2 * 3 + 2 = 8, medium and bold is 1 * 3 + 1 = 4.
u32 DnFontFor(u32 textFlags) {
    const u32 size = (textFlags & DN_TEXT_LARGE) ? 2 : (textFlags & DN_TEXT_MEDIUM) ? 1 : 0;
    const u32 style = (textFlags & DN_TEXT_UNDERLINE) ? 2 : (textFlags & DN_TEXT_BOLD) ? 1 : 0;
    return size * 3 + style;
}

// Reads 8 bytes and writes a 4 by 4 pixel square, with rowLength in pixels. There is no clipping,
// so the output needs room for the whole square even at an image's edge.
void DnDecodeBc1Block(const u8* block, u8* out, u32 rowLength) {
    const u32 c0 = LeRead16(block), c1 = LeRead16(block + 2);
    u32 bits = LeRead32(block + 4);
    // Palette as blue, green, red per entry.
    u8 pal[4][3];
    auto widen = [](u32 c, u8* p) {
        // The top bits are repeated in the low ones so that the range is filled: a 5-bit 31
        // becomes 248 | 7 = 255, and 0 stays 0.
        const u32 r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
        p[0] = u8((b << 3) | (b >> 2));
        p[1] = u8((g << 2) | (g >> 4));
        p[2] = u8((r << 3) | (r >> 2));
    };
    widen(c0, pal[0]);
    widen(c1, pal[1]);
    // The order of the two raw 16-bit colours selects the mode: four colours, or three colours and
    // a transparent index.
    const bool opaque = c0 > c1;
    for (int i = 0; i < 3; ++i) {
        const u32 a = pal[0][i], b = pal[1][i];
        if (opaque) {
            // Adding 1 before the division by 3 rounds to nearest: 255 and 0 give 170 here and 85
            // for the next entry.
            pal[2][i] = u8((2 * a + b + 1) / 3);
            pal[3][i] = u8((a + 2 * b + 1) / 3);
        } else {
            pal[2][i] = u8((a + b + 1) / 2);
            pal[3][i] = 0;
        }
    }
    for (u32 y = 0; y < 4; ++y) {
        u8* row = out + y * rowLength * 3;
        for (u32 x = 0; x < 4; ++x, bits >>= 2) {
            const u32 index = bits & 3;
            // A transparent pixel leaves the output as it was, so the caller decides what shows
            // through. The loop header still moves on to the next two bits.
            if (index == 3 && !opaque) continue;
            row[x * 3] = pal[index][0];
            row[x * 3 + 1] = pal[index][1];
            row[x * 3 + 2] = pal[index][2];
        }
    }
}

DnRect DnCenterImageRect(const DnRect& area, const DnImageRecord* image, i32 windowWidth, i32 windowHeight) {
    const i32 w = i32(image->width), h = i32(image->height);
    i32 left = area.left + area.Width() / 2 - w / 2;
    i32 top = area.top + area.Height() / 2 - h / 2;
    // The upper limit is applied first and 0 last, so an image wider than the window starts at 0
    // and its rectangle reaches past the right edge.
    left = std::max(0, std::min(left, windowWidth - w));
    top = std::max(0, std::min(top, windowHeight - h));
    return DnRect{left, top, left + w, top + h};
}

// ---- Text ---------------------------------------------------------------------------------------------

u32 DnFontSize(DnDrawContext* dc, u32 textFlags) {
    return OsWindowFontSize(dc->dialog, dc->fonts[DnFontFor(textFlags)]);
}

u32 DnTextWidth(DnDrawContext* dc, u32 textFlags, const char* text) {
    return OsWindowTextWidth(dc->dialog, dc->fonts[DnFontFor(textFlags)], text);
}

void DnDrawText(DnDrawContext* dc, DnColor colour, const DnRect& rect, u32 textFlags, const char* text) {
    if (!CheckRect(dc, rect) || text == nullptr) return;
    const u32 font = dc->fonts[DnFontFor(textFlags)];
    OsWindowText t{};
    t.font = font;
    t.color = OsWindowColor{colour.b, colour.g, colour.r};
    t.rect = PlatRect{rect.left, rect.top, rect.right, rect.bottom};
    // Only the layout flags are passed on; size, bold and underline have already done their work
    // in choosing the font.
    t.flags = textFlags & (DN_TEXT_CENTER | DN_TEXT_RIGHT | DN_TEXT_VCENTER | DN_TEXT_BOTTOM | DN_TEXT_LINES);
    t.text = text;
    const char* next = text;
    // The loop below reads this pointer after a draw to learn where the following line begins.
    t.next = &next;
    if (!(textFlags & DN_TEXT_LINES)) {
        OsWindowDrawText(dc->dialog, &t);
        return;
    }
    const i32 step = i32(OsWindowFontSize(dc->dialog, font) + OsWindowFontClass(dc->dialog, font));
    for (;;) {
        const char* line = t.text;
        OsWindowDrawText(dc->dialog, &t);
        // A line that consumed nothing would repeat forever.
        if (*next == '\0' || next == line || step <= 0) break;
        // Only the top moves down while the bottom stays fixed, so a last line that fits in part
        // is still handed over.
        t.rect.top += step;
        if (t.rect.top >= rect.bottom) break;
        t.text = next;
    }
}
