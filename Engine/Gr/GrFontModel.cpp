// Text models: a line of text rasterised in bands of at most 256 pixels, converted with its colour
// and effects, stacked into pages that go into the shared glyph page cache, one textured part per
// page and one quad per band.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrFontInternal.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Img/ImgApi.h"

namespace {

constexpr u32 TEXT_LAYER = 6;
constexpr u32 TEXT_BLEND_OP = 7;
constexpr u32 TEXT_STAGE_FLAGS = 410;
constexpr u32 TEXT_MATERIAL_FLAGS = 992;
constexpr u32 SHEET_SIDE = 256;
// Text models are numbered in their debug id from here, clear of the frame models' tag.
constexpr u32 TEXT_MODEL_BASE = 0x10000000u;
constexpr u32 TEXT_MODEL_KEPT = 4096;

u32 s_built;
GrTextModelSeen s_models[TEXT_MODEL_KEPT];
u32 s_modelSerial[TEXT_MODEL_KEPT];

// Gives 1 for 0 and 1, and 8 for 5. The argument must not pass 2^31, or the shift would run out of
// bits and the loop would not end; the callers here stay within 256.
u32 Pow2AtLeast(u32 n) {
    u32 p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Rounds down: 6 gives 2, and both 0 and 1 give 0. The argument must be below 2^31 to keep the
// shift in range.
u32 Log2(u32 n) {
    u32 l = 0;
    while ((1u << (l + 1)) <= n) ++l;
    return l;
}

// The visible part of the line in text pixels, columns x0 to x1 and rows y0 to y1 counted from the
// top, plus one coverage buffer that is reused for band after band.
struct FntBand {
    u32 w = 0, h = 0;  // band size W x H
    std::vector<u8> buffer;
    u32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // One spare column on each side of the visible ones, matching Span, which starts at x0 - 1 and
    // ends at x1 + 1.
    u32 Ew() const { return x1 - x0 + 2; }
    u32 Eh() const { return y1 - y0 + 1; }
    // Text columns [start, end) of band i; false past the last band.
    bool Span(u32 i, i64* start, i64* end) const {
        // Bands advance by w - 1, so neighbours share a column. With w 256, x0 0 and x1 600 they
        // cover [-1, 255), [254, 510) and [509, 601). The signed 64-bit type is needed because the
        // first start can be -1.
        const i64 s = i64(x0) + i64(i) * (w - 1);
        if (s - 1 >= i64(x1)) return false;
        *start = s - 1;
        *end = std::min<i64>(s - 1 + w, i64(x1) + 1);
        return true;
    }
};

// The negated test also sends a NaN to 0, and large or infinite values stop at most, so the cast
// stays in range.
u32 ClampPixels(double v, u32 most) {
    if (!(v > 0)) return 0;
    return v >= most ? most : static_cast<u32>(v);
}

// Turns the clip rectangle into a pixel window of the line, then sizes the band buffer for it.
// Text of zero width or height skips the clipping.
void Layout(FntBand* b, float size, const float pos[3], const float clip[4], u32 w, u32 h) {
    b->x0 = 0, b->y0 = 0, b->x1 = w, b->y1 = h;
    const double e = double(w) * size / (h ? h : 1);
    if (w && h && e != 0 && size != 0) {
        // Left edges round down and right edges up, so partly visible pixel columns stay. For w
        // 200 and h 40 at size 20 the line is 100 units wide; a clip edge 10 units inside it gives
        // x0 = 20.
        if (clip[0] > pos[0]) b->x0 = ClampPixels(std::floor((double(clip[0]) - pos[0]) * w / e), w);
        if (pos[0] + e > clip[2]) b->x1 = ClampPixels(std::ceil(std::max(double(clip[2]) - pos[0], 0.0) * w / e), w);
        // Rows count downwards while positions grow upwards, so the clip's lower edge trims y1 and
        // its upper edge trims y0.
        if (clip[1] > pos[1]) b->y1 = h - ClampPixels(std::floor((double(clip[1]) - pos[1]) * h / size), h);
        if (pos[1] + size > clip[3]) b->y0 = ClampPixels(std::floor((double(pos[1]) + size - clip[3]) * h / size), h);
        // A line wholly outside the clip becomes an empty window. Ew is then 2, which still makes
        // one small band, so the caller gets a model as usual.
        if (b->x0 >= b->x1 || b->y0 >= b->y1) b->x0 = b->y0 = b->x1 = b->y1 = 0;
    }
    // Both sides are powers of two from 4 to 256. The height must divide the sheet side so that
    // whole bands stack into a page; the width is 256 as soon as more than one band is needed.
    b->w = std::max(4u, Pow2AtLeast(std::min(b->Ew(), 256u)));
    b->h = std::max(4u, Pow2AtLeast(std::min(b->Eh(), 256u)));
    b->buffer.assign(size_t(b->w) * b->h, 0);
}

// Carried from band to band, so each continues at the character where the previous one left off
// instead of walking the line again. The top and bottom rows gather the extent of what was
// rendered.
struct BandState {
    const char16_t* resume;
    u32 penX = 0;
    u32 top = 0xFFFFFFFF;
    u32 bottom = 0;
};

bool RenderBand(FntBand* b, u32 i, CIGrFont* f, const char16_t* end, u32 flags, BandState* st) {
    u32 s, s0;
    FntSpacing(f, flags, &s, &s0);
    i64 start, bandEnd;
    if (!b->Span(i, &start, &bandEnd)) return false;
    // The buffer still holds the previous band's pixels.
    std::fill(b->buffer.begin(), b->buffer.end(), 0);
    FntPen pen(st->penX);
    i64 ulStart = 0;
    u32 ulWidth = 0;
    // Rows beyond the band buffer are not drawn.
    const u32 rows = std::min({b->y1, f->cell.height, b->y0 + b->h});
    // penX is the already placed x of the character to resume at, so the first one is placed with
    // spacing 0 and force set.
    bool last = true;
    bool underscore = false;
    const u32 cellW = f->cell.width;
    for (const char16_t* p = st->resume; p != end && *p; ++p) {
        if ((flags & FNT_UNDERSCORE) && *p == u'_' && !underscore) {
            underscore = true;
            continue;
        }
        const FntGlyphInfo* g = GrFontLookup(f, *p);
        // Checked after the lookup and before the pen uses spaceAdvance, so a pending metrics
        // update is not missed for this character.
        if (f->metricsDirty) GrFontUpdateMetrics(f);
        u32 x;
        bool hp;
        if (g) {
            hp = g->hasProfile != 0;
            x = pen.Place(*g, hp && !last ? s : 0, last);
            if (i64(cellW) + x > start && i64(x) < bandEnd) {
                const CIGrFontRange& r = GrFontRangeOf(f, g);
                // Columns of the glyph that lie left of the band. With start 254 and x 250 it
                // skips 4 and draws at buffer column 0; a glyph starting inside the band skips
                // none and lands at x - start.
                const u32 cl = i64(x) < start ? static_cast<u32>(start - x) : 0;
                const i64 col = i64(x) + cl - start;
                // In the glyph's own coordinates: first column, first row, end column, end row.
                // The right limit keeps drawing from running over the end of the buffer row.
                const u32 clip[4] = {cl, b->y0, static_cast<u32>(bandEnd - x), rows};
                if (rows > b->y0)
                    DrawGlyph(g, r.data.data(), static_cast<u32>(r.data.size()), b->buffer.data() + col, b->w, clip);
                if (underscore && !ulWidth) {
                    ulStart = col;
                    ulWidth = FntGlyphSize(g, r.data.data(), static_cast<u32>(r.data.size())).width;
                }
            }
            pen.Advance(*g, hp ? s : s0);
        } else {
            // Reached for a space and also for a code without a glyph; both only move the pen.
            x = pen.Space(f->desc.spaceAdvance);
            hp = true;
        }
        underscore = false;
        // The band's last column is the next band's first, so the last character beginning at or
        // before it must be visited again; a glyph that crosses the border is drawn in both bands.
        if (i64(x) <= bandEnd - 1) {
            st->resume = p;
            st->penX = x;
        }
        if (i64(x) >= bandEnd) break;
        last = hp;
    }
    // Underlines go in the bottom row of the line as the band holds it.
    const bool hasRows = rows > b->y0;
    u8* bottomRow = hasRows ? b->buffer.data() + size_t(b->w) * (rows - 1 - b->y0) : nullptr;
    if (ulWidth && !(flags & FNT_UNDERLINE) && hasRows) {
        // Cut at the buffer's edge; the rest of a wide glyph's line would spill into memory past
        // the row.
        const u32 n = static_cast<u32>(std::min<i64>(ulWidth, i64(b->w) - ulStart));
        std::memset(bottomRow + ulStart, 255, n);
    }
    // For later bands bandEnd lies beyond the buffer width, so the whole row is filled; the quad
    // later shows only the band's own columns.
    const u32 lineBytes = static_cast<u32>(std::clamp<i64>(bandEnd, 0, b->w));
    if ((flags & FNT_UNDERLINE) && hasRows) std::memset(bottomRow, 255, lineBytes);
    if ((flags & FNT_STRIKE) && hasRows) std::memset(b->buffer.data() + size_t(b->w) * ((rows - b->y0) / 2), 255, lineBytes);
    st->top = std::min(st->top, b->y0);
    st->bottom = std::max(st->bottom, rows);
    return true;
}

u32 ConvertPixel(u32 format, u32 argb) {
    return ImgFmtConvertColor(format, IMG_FMT_ARGB_8888, argb);
}

// The image is a scratch buffer, freed once the cache has taken it; texture and rect then say
// where the page ended up in a sheet.
struct Page {
    u32 w = SHEET_SIDE, h = SHEET_SIDE;
    void* image = nullptr;
    CIGrTexture* texture = nullptr;
    u32 rect[4] = {};
};

void RecordForTest(HandleRecord* model, const CIGrFont* f, const char16_t* text, const char16_t* end,
                   float textSize, const float position[3], const float clip[4], u32 color, u32 flags) {
    const u32 serial = s_built++;
    GrModelSetDebugId(model, TEXT_MODEL_BASE + serial);
    GrTextModelSeen& seen = s_models[serial % TEXT_MODEL_KEPT];
    s_modelSerial[serial % TEXT_MODEL_KEPT] = serial;
    seen.font = f;
    seen.text.clear();
    seen.length = 0;
    for (const char16_t* p = text; p != end && *p; ++p, ++seen.length)
        if (seen.length < GR_TEXT_MODEL_TEXT_KEPT) seen.text.push_back(*p);
    seen.textSize = textSize;
    std::copy(position, position + 3, seen.position);
    std::copy(clip, clip + 4, seen.clip);
    seen.color = color;
    seen.flags = flags;
}

}  // namespace

HandleRecord* GrFontBuildModel(HandleRecord* font, const char16_t* text, i32 length, float textSize,
                               const float position[3], const float clip[4], u32 color, u32 flags) {
    CIGrFont* f = GrFontFromHandle(font);
    ASSERT(text);
    ASSERT(textSize > 0);
    // Null stands for "up to the 0": no character pointer equals it, so the loops that test p !=
    // end stop at the terminator alone.
    const char16_t* end = length < 0 ? nullptr : text + length;
    const u32 w = FntMeasure(f, text, end, UINT64_MAX, flags, nullptr);
    const u32 h = f->cell.height;

    FntBand band;
    Layout(&band, textSize, position, clip, w, h);
    // Bands advance 255 columns and overlap by one, so 256 columns need one band, 257 need two and
    // 602 need three.
    const u32 nb = (band.Ew() + 253) / 255;
    const u32 c = SHEET_SIDE / band.h;
    ASSERT(band.h * c == SHEET_SIDE);
    // Rounded up: with 8 bands to a page, 9 bands take two pages and leave one band on the last.
    const u32 pageCount = (c + nb - 1) / c;
    std::vector<Page> pages(pageCount);
    Page& lastPage = pages.back();
    const u32 inLast = nb - (pageCount - 1) * c;
    // A lone band may use a narrower page. For 602 columns the third band holds 602 - 510 = 92, so
    // the page becomes 128 wide, or as wide as the band is high if that is more.
    if (inLast == 1) {
        const u32 lastWidth = band.Ew() > 256 ? band.Ew() - 255 * (nb - 1) : band.Ew();
        lastPage.w = std::max({Pow2AtLeast(lastWidth), band.h, 4u});
        lastPage.h = band.h;
    } else {
        lastPage.w = SHEET_SIDE;
        lastPage.h = std::max(Pow2AtLeast(band.h * inLast), 4u);
    }
    while (Log2(lastPage.w) > Log2(lastPage.h) + 3) lastPage.h *= 2;
    // The loop above has limited the width to eight times the height, for example by growing 256 x
    // 16 to 256 x 32. Pages take two bytes a pixel and are cleared because the bands need not fill
    // them.
    for (Page& p : pages) {
        p.image = ImgMemAlloc(IMG_FMT_ARGB_4444, {p.w, p.h}, 1);
        std::memset(ImgLevels(p.image)[0], 0, size_t(p.w) * p.h * 2);
    }

    // The converter is set before the colour table is asked for.
    FntColorSetConverter(ConvertPixel);
    const u8 colorBytes[4] = {u8(color), u8(color >> 8), u8(color >> 16), u8(color >> 24)};
    const u8* l = f->desc.levels;
    const u32* table = FntColorGet(IMG_FMT_ARGB_4444, colorBytes, l[0], l[1], l[2], l[3]);

    BandState st;
    st.resume = text;
    u32 rendered = 0;
    std::vector<u8> compact;
    for (u32 i = 0; i < nb; ++i) {
        if (!RenderBand(&band, i, f, end, flags, &st)) break;
        ++rendered;
        // With 8 bands of 32 rows to a page, band 10 goes to page 1, slot 2, at row 64.
        Page& p = pages[i / c];
        const u32 origin[2] = {0, band.h * (i % c)};
        // A page narrower than the band takes the band's left part, rows packed to that width.
        const u32 srcW = std::min(band.w, p.w);
        const u8* src = band.buffer.data();
        if (srcW < band.w) {
            compact.resize(size_t(srcW) * band.h);
            for (u32 r = 0; r < band.h; ++r)
                std::memcpy(compact.data() + size_t(r) * srcW, band.buffer.data() + size_t(r) * band.w, srcW);
            src = compact.data();
        }
        const u32 srcSize[2] = {srcW, std::min(band.h, p.h - origin[1])};
        FontConvert(ImgLevels(p.image), origin, p.w, &src, srcSize, 1, flags, table, 2);
    }

    for (Page& p : pages) {
        u32 keep = p.h;
        // A single band gives up its unused rows, rounded to a multiple of 4 above the rows used:
        // 21 rows keep 24, and 20 also keep 24. If nothing was rendered, top is still above bottom
        // and the page keeps its height.
        if (rendered < 2 && st.bottom >= st.top) keep = std::min(p.h, std::max(4u, (st.bottom - st.top + 4) / 4 * 4));
        const u32 size[2] = {p.w, keep};
        const u32 imageSize[2] = {p.w, p.h};
        p.texture = GrFontCacheAddImage(size, ImgLevels(p.image), IMG_FMT_ARGB_4444, imageSize, 1, p.rect);
        GrImageFree(p.image);
        p.image = nullptr;
    }

    // Quads, in the sheets' texture space.
    const float x0 = position[0] <= clip[0] ? clip[0] : position[0];
    const float y0 = position[1] <= clip[1] ? clip[1] : position[1];
    const float z = position[2];
    // Units per text pixel; an empty cell height gives 0 instead of a division by zero.
    const float scale = h ? textSize / static_cast<float>(h) : 0;
    std::vector<std::vector<float>> vertices(pageCount);
    std::vector<std::vector<u16>> indices(pageCount);
    float x = x0;
    const u32 bh = band.y1 - band.y0;
    for (u32 j = 0; j < rendered; ++j) {
        i64 start = 0, bandEnd = 0;
        band.Span(j, &start, &bandEnd);
        const u32 bw = static_cast<u32>(bandEnd - start);
        const u32 pi = j / c;
        const Page& p = pages[pi];
        const float ox = 0, oy = float(band.h * (j % c));
        // Half a texel is 1/512 of a 256 sheet. Moving the left edge in and the right edge back
        // puts both on texel centres, so the quad spans bw - 1 texels, the same count as its width
        // in pixels.
        const float uL = (p.w * (ox / p.w) + p.rect[0]) / SHEET_SIDE + 1.0f / 512;
        const float uR = (p.w * ((ox + bw) / p.w) + p.rect[0]) / SHEET_SIDE - 1.0f / 512;
        const float vT = (p.h * (oy / p.h) + p.rect[1]) / SHEET_SIDE + 1.0f / 512;
        const float vB = (p.h * ((oy + bh) / p.h) + p.rect[1]) / SHEET_SIDE + 1.0f / 512;
        // The next quad starts at this right edge, on the column both bands hold, so the line
        // continues without a gap: a band of 256 columns advances 255 pixels.
        const float xr = x + scale * (float(bw) - 1), yt = y0 + scale * float(bh);
        std::vector<float>& v = vertices[pi];
        // Indices are relative to the page's own vertex list, so the second quad of a page starts
        // at 4.
        const u16 b = static_cast<u16>(v.size() / 5);
        v.insert(v.end(), {x, yt, z, uL, vT, xr, yt, z, uR, vT, x, y0, z, uL, vB, xr, y0, z, uR, vB});
        indices[pi].insert(indices[pi].end(),
                           {b, u16(b + 1), u16(b + 2), u16(b + 2), u16(b + 1), u16(b + 3)});
        x = xr;
    }

    std::vector<GrIdObject*> geosets;
    std::vector<HandleObject*> materials;
    for (u32 pi = 0; pi < pageCount; ++pi) {
        HandleObject* texture = pages[pi].texture;
        const u32 op = TEXT_BLEND_OP, stageFlags = TEXT_STAGE_FLAGS;
        materials.push_back(
            IGrMaterialCreate(1, &texture, &op, &stageFlags, nullptr, nullptr, TEXT_MATERIAL_FLAGS, 0));
        if (vertices[pi].empty()) {
            // A page whose band was never rendered still gets an empty quad.
            vertices[pi].assign(20, 0.0f);
            indices[pi] = {0, 1, 2, 2, 1, 3};
        }
        // Four vertices and six indices a quad, hence 3/2 indices a vertex.
        const u32 count = static_cast<u32>(vertices[pi].size() / 5);
        geosets.push_back(GrGeosetNew(count, GR_FVF_FRAME, vertices[pi].data(), count * 3 / 2, indices[pi].data(), 0));
    }
    CGrModel* object = GrModelNew(pageCount, geosets.data(), materials.data(), nullptr, nullptr);
    for (u32 pi = 0; pi < pageCount; ++pi) {
        // These are the references this function got when it created the parts and took the
        // textures; they are given back only after the model has been made from them.
        materials[pi]->Release();
        geosets[pi]->Release();
        pages[pi].texture->Release();
    }
    GrModelObjectSetLayer(object, TEXT_LAYER);
    GrModelObjectResetTransform(object, 0);
    HandleRecord* model = GrModelMakeHandle(object);
    RecordForTest(model, f, text, end, textSize, position, clip, color, flags);
    return model;
}

const GrTextModelSeen* GrFontGetModelForTest(HandleRecord* model) {
    const u32 id = GrLeastGetModel(model).debugId;
    if (id < TEXT_MODEL_BASE) return nullptr;
    const u32 serial = id - TEXT_MODEL_BASE;
    // The unsigned age s_built - serial is meaningful only because the first test has ruled out
    // serials not yet given out.
    if (serial >= s_built || s_built - serial > TEXT_MODEL_KEPT) return nullptr;
    return s_modelSerial[serial % TEXT_MODEL_KEPT] == serial ? &s_models[serial % TEXT_MODEL_KEPT] : nullptr;
}

u32 GrFontBuildCountForTest() {
    return s_built;
}
