#include "Os/Platform/Font/PlatFont.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Log.h"

#include <ft2build.h>
#include FT_FREETYPE_H

struct PlatFontFace {
    FT_Face face;
    PlatFontFamily family;
    i32 height;
    bool bold;
    u32 ascent, cell;
    i32 underlinePos, underlineThick;            // pixels below the baseline, thickness
    std::unordered_map<u32, u16> advances;       // hinted advances by code point
};

namespace {

// One library and its faces for the process; FreeType calls are made under the lock.
std::mutex s_ftLock;
FT_Library s_ft = nullptr;
std::vector<PlatFontFace*> s_faces;
std::string s_fontDir = "/usr/share/fonts/truetype/dejavu";
bool s_missingLogged = false;

const char* FileOf(PlatFontFamily family, bool bold) {
    if (family == PLAT_FONT_MONO) return bold ? "DejaVuSansMono-Bold.ttf" : "DejaVuSansMono.ttf";
    return bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
}

u32 FtAdvanceLocked(PlatFontFace* f, u32 cp) {
    auto it = f->advances.find(cp);
    if (it != f->advances.end()) return it->second;
    u32 advance = 0;
    if (FT_Load_Char(f->face, cp, FT_LOAD_DEFAULT) == 0)
        advance = static_cast<u32>(std::max<FT_Pos>(0, (f->face->glyph->advance.x + 32) >> 6));
    f->advances.emplace(cp, static_cast<u16>(std::min<u32>(advance, 0xFFFF)));
    return advance;
}

// Columns of the printable ASCII glyphs (0x20-0x7E), left to right; bit 0 is the top row.
// clang-format off
constexpr u8 GLYPHS[95][5] = {
    {0x00,0x00,0x00,0x00,0x00}, {0x00,0x00,0x5F,0x00,0x00}, {0x00,0x07,0x00,0x07,0x00}, {0x14,0x7F,0x14,0x7F,0x14},
    {0x24,0x2A,0x7F,0x2A,0x12}, {0x23,0x13,0x08,0x64,0x62}, {0x36,0x49,0x55,0x22,0x50}, {0x00,0x05,0x03,0x00,0x00},
    {0x00,0x1C,0x22,0x41,0x00}, {0x00,0x41,0x22,0x1C,0x00}, {0x14,0x08,0x3E,0x08,0x14}, {0x08,0x08,0x3E,0x08,0x08},
    {0x00,0x50,0x30,0x00,0x00}, {0x08,0x08,0x08,0x08,0x08}, {0x00,0x60,0x60,0x00,0x00}, {0x20,0x10,0x08,0x04,0x02},
    {0x3E,0x51,0x49,0x45,0x3E}, {0x00,0x42,0x7F,0x40,0x00}, {0x42,0x61,0x51,0x49,0x46}, {0x21,0x41,0x45,0x4B,0x31},
    {0x18,0x14,0x12,0x7F,0x10}, {0x27,0x45,0x45,0x45,0x39}, {0x3C,0x4A,0x49,0x49,0x30}, {0x01,0x71,0x09,0x05,0x03},
    {0x36,0x49,0x49,0x49,0x36}, {0x06,0x49,0x49,0x29,0x1E}, {0x00,0x36,0x36,0x00,0x00}, {0x00,0x56,0x36,0x00,0x00},
    {0x08,0x14,0x22,0x41,0x00}, {0x14,0x14,0x14,0x14,0x14}, {0x00,0x41,0x22,0x14,0x08}, {0x02,0x01,0x51,0x09,0x06},
    {0x32,0x49,0x79,0x41,0x3E}, {0x7E,0x11,0x11,0x11,0x7E}, {0x7F,0x49,0x49,0x49,0x36}, {0x3E,0x41,0x41,0x41,0x22},
    {0x7F,0x41,0x41,0x22,0x1C}, {0x7F,0x49,0x49,0x49,0x41}, {0x7F,0x09,0x09,0x01,0x01}, {0x3E,0x41,0x41,0x51,0x32},
    {0x7F,0x08,0x08,0x08,0x7F}, {0x00,0x41,0x7F,0x41,0x00}, {0x20,0x40,0x41,0x3F,0x01}, {0x7F,0x08,0x14,0x22,0x41},
    {0x7F,0x40,0x40,0x40,0x40}, {0x7F,0x02,0x04,0x02,0x7F}, {0x7F,0x04,0x08,0x10,0x7F}, {0x3E,0x41,0x41,0x41,0x3E},
    {0x7F,0x09,0x09,0x09,0x06}, {0x3E,0x41,0x51,0x21,0x5E}, {0x7F,0x09,0x19,0x29,0x46}, {0x46,0x49,0x49,0x49,0x31},
    {0x01,0x01,0x7F,0x01,0x01}, {0x3F,0x40,0x40,0x40,0x3F}, {0x1F,0x20,0x40,0x20,0x1F}, {0x7F,0x20,0x18,0x20,0x7F},
    {0x63,0x14,0x08,0x14,0x63}, {0x03,0x04,0x78,0x04,0x03}, {0x61,0x51,0x49,0x45,0x43}, {0x00,0x7F,0x41,0x41,0x00},
    {0x02,0x04,0x08,0x10,0x20}, {0x00,0x41,0x41,0x7F,0x00}, {0x04,0x02,0x01,0x02,0x04}, {0x40,0x40,0x40,0x40,0x40},
    {0x00,0x01,0x02,0x04,0x00}, {0x20,0x54,0x54,0x54,0x78}, {0x7F,0x48,0x44,0x44,0x38}, {0x38,0x44,0x44,0x44,0x20},
    {0x38,0x44,0x44,0x48,0x7F}, {0x38,0x54,0x54,0x54,0x18}, {0x08,0x7E,0x09,0x01,0x02}, {0x08,0x54,0x54,0x54,0x3C},
    {0x7F,0x08,0x04,0x04,0x78}, {0x00,0x44,0x7D,0x40,0x00}, {0x20,0x40,0x44,0x3D,0x00}, {0x00,0x7F,0x10,0x28,0x44},
    {0x00,0x41,0x7F,0x40,0x00}, {0x7C,0x04,0x18,0x04,0x78}, {0x7C,0x08,0x04,0x04,0x78}, {0x38,0x44,0x44,0x44,0x38},
    {0x7C,0x14,0x14,0x14,0x08}, {0x08,0x14,0x14,0x18,0x7C}, {0x7C,0x08,0x04,0x04,0x08}, {0x48,0x54,0x54,0x54,0x20},
    {0x04,0x3F,0x44,0x40,0x20}, {0x3C,0x40,0x40,0x20,0x7C}, {0x1C,0x20,0x40,0x20,0x1C}, {0x3C,0x40,0x30,0x40,0x3C},
    {0x44,0x28,0x10,0x28,0x44}, {0x0C,0x50,0x50,0x50,0x3C}, {0x44,0x64,0x54,0x4C,0x44}, {0x00,0x08,0x36,0x41,0x00},
    {0x00,0x00,0x7F,0x00,0x00}, {0x00,0x41,0x36,0x08,0x00}, {0x02,0x01,0x02,0x04,0x02},
};
// clang-format on
constexpr u8 BOX[5] = {0x7F, 0x41, 0x41, 0x41, 0x7F};

// The design cell: 5 columns of glyph and one of spacing, 7 rows of glyph and one below.
constexpr u32 CELL_COLUMNS = 6;
constexpr u32 CELL_ROWS = 8;

u32 LineHeight(const PlatFont* f) {
    return std::max<u32>(f->size, 1);
}

// Pixel advance of an ordinary character (bold adds one column).
u32 Advance(const PlatFont* f) {
    const u32 h = LineHeight(f);
    return std::max<u32>(1, (CELL_COLUMNS * h + CELL_ROWS / 2) / CELL_ROWS) + (f->bold ? 1 : 0);
}

const u8* GlyphOf(u32 cp) {
    if (cp >= 0x20 && cp <= 0x7E) return GLYPHS[cp - 0x20];
    return BOX;
}

bool HasWidth(u32 cp) {
    return cp >= 0x20 && cp != 0x7F;
}

}  // namespace

u32 PlatFontNextChar(const char* s, u32 bytes, u32* cp) {
    const u8 c = static_cast<u8>(s[0]);
    u32 need, value;
    if (c < 0x80) {
        *cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        need = 1, value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2, value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3, value = c & 0x07;
    } else {
        *cp = 0xFFFD;
        return 1;
    }
    if (need >= bytes) {
        *cp = 0xFFFD;
        return 1;
    }
    for (u32 i = 1; i <= need; ++i) {
        const u8 t = static_cast<u8>(s[i]);
        if ((t & 0xC0) != 0x80) {
            *cp = 0xFFFD;
            return 1;
        }
        value = (value << 6) | (t & 0x3F);
    }
    // Overlong forms and values past the last code point are malformed.
    const u32 minimum = need == 1 ? 0x80 : need == 2 ? 0x800 : 0x10000;
    if (value < minimum || value > 0x10FFFF) {
        *cp = 0xFFFD;
        return 1;
    }
    *cp = value;
    return need + 1;
}

u32 PlatFontCharWidth(const PlatFont* font, u32 cp) {
    if (!HasWidth(cp)) return 0;
    if (font->face) {
        std::lock_guard<std::mutex> guard(s_ftLock);
        return FtAdvanceLocked(const_cast<PlatFontFace*>(font->face), cp);
    }
    return Advance(font);
}

PlatFontFamily PlatFontFamilyOf(const char* faceName) {
    return faceName && std::strcmp(faceName, "Courier New") == 0 ? PLAT_FONT_MONO : PLAT_FONT_SANS;
}

const PlatFontFace* PlatFontOpenFace(PlatFontFamily family, i32 height, bool bold) {
    if (height == 0 || height < -4096 || height > 4096) return nullptr;
    std::lock_guard<std::mutex> guard(s_ftLock);
    for (PlatFontFace* f : s_faces)
        if (f->family == family && f->height == height && f->bold == bold) return f;
    if (!s_ft && FT_Init_FreeType(&s_ft) != 0) {
        s_ft = nullptr;
        return nullptr;
    }
    const std::string path = s_fontDir + "/" + FileOf(family, bold);
    FT_Face face;
    if (FT_New_Face(s_ft, path.c_str(), 0, &face) != 0) {
        if (!s_missingLogged) LogPrintA(1, "No font file %s: plain windows use the built-in font", path.c_str());
        s_missingLogged = true;
        return nullptr;
    }
    // Cell height = ascender + descender of the design; a positive height asks for that cell.
    const double units = face->units_per_EM;
    const double designCell = static_cast<double>(face->ascender) - face->descender;
    const double em = height < 0 ? -height : height * units / designCell;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::max(1.0, std::round(em))));
    auto* f = new PlatFontFace{face, family, height, bold, 0, 0, 0, 0, {}};
    const FT_Size_Metrics& m = face->size->metrics;
    f->ascent = static_cast<u32>((m.ascender + 63) >> 6);
    f->cell = f->ascent + static_cast<u32>((-m.descender + 63) >> 6);
    const double scale = m.y_ppem / units;
    f->underlinePos = std::max(1, static_cast<i32>(std::lround(-face->underline_position * scale)));
    f->underlineThick = std::max(1, static_cast<i32>(std::lround(face->underline_thickness * scale)));
    s_faces.push_back(f);
    return f;
}

u32 PlatFontAscent(const PlatFontFace* face) {
    return face->ascent;
}

u32 PlatFontCellHeight(const PlatFontFace* face) {
    return face->cell;
}

void PlatFontSetDirForTest(const char* dir) {
    std::lock_guard<std::mutex> guard(s_ftLock);
    s_fontDir = dir ? dir : "/usr/share/fonts/truetype/dejavu";
    s_missingLogged = false;
}

u32 PlatFontTextWidth(const PlatFont* font, const char* text, u32 bytes) {
    u32 width = 0;
    for (u32 at = 0; at < bytes;) {
        u32 cp;
        at += PlatFontNextChar(text + at, bytes - at, &cp);
        width += PlatFontCharWidth(font, cp);
    }
    return width;
}

u32 PlatFontFit(const PlatFont* font, const char* text, u32 bytes, u32 maxWidth, u32* fitBytes) {
    u32 width = 0, count = 0, at = 0;
    while (at < bytes) {
        u32 cp;
        const u32 len = PlatFontNextChar(text + at, bytes - at, &cp);
        const u32 w = PlatFontCharWidth(font, cp);
        if (width + w > maxWidth) break;
        width += w;
        at += len;
        ++count;
    }
    if (fitBytes) *fitBytes = at;
    return count;
}

void PlatFontDraw(const PlatFont* font, u8* pixels, u32 width, u32 height, const PlatRect* clip, i32 x,
                  i32 y, const char* text, u32 bytes, u8 blue, u8 green, u8 red) {
    const i32 left = std::max(clip->left, 0), top = std::max(clip->top, 0);
    const i32 right = std::min<i32>(clip->right, static_cast<i32>(width));
    const i32 bottom = std::min<i32>(clip->bottom, static_cast<i32>(height));
    if (left >= right || top >= bottom) return;
    if (font->face) {
        // Coverage blended over what the bitmap holds, glyph by glyph along the baseline.
        auto* f = const_cast<PlatFontFace*>(font->face);
        const u8 ink[3] = {blue, green, red};
        auto blend = [&](i64 px, i64 py, u32 alpha) {
            if (px < left || px >= right || py < top || py >= bottom || !alpha) return;
            u8* p = pixels + (static_cast<u64>(py) * width + static_cast<u64>(px)) * 3;
            for (int i = 0; i < 3; ++i) p[i] = static_cast<u8>((p[i] * (255 - alpha) + ink[i] * alpha + 127) / 255);
        };
        std::lock_guard<std::mutex> guard(s_ftLock);
        const i64 baseline = static_cast<i64>(y) + f->ascent;
        i64 penX = x;
        for (u32 at = 0; at < bytes;) {
            u32 cp;
            at += PlatFontNextChar(text + at, bytes - at, &cp);
            if (!HasWidth(cp)) continue;
            if (penX >= right) break;
            const u32 advance = FtAdvanceLocked(f, cp);
            if (penX + static_cast<i64>(advance) + 8 > left && FT_Load_Char(f->face, cp, FT_LOAD_RENDER) == 0) {
                const FT_GlyphSlot g = f->face->glyph;
                const FT_Bitmap& b = g->bitmap;
                if (b.pixel_mode == FT_PIXEL_MODE_GRAY)
                    for (u32 row = 0; row < b.rows; ++row)
                        for (u32 col = 0; col < b.width; ++col)
                            blend(penX + g->bitmap_left + col, baseline - g->bitmap_top + row,
                                  b.buffer[static_cast<i64>(row) * b.pitch + col]);
            }
            if (font->underline)
                for (i32 t = 0; t < f->underlineThick; ++t)
                    for (u32 tx = 0; tx < advance; ++tx) blend(penX + tx, baseline + f->underlinePos + t, 255);
            penX += advance;
        }
        return;
    }
    const u32 h = LineHeight(font);
    const u32 advance = Advance(font);
    auto plot = [&](i64 px, i64 py) {
        if (px < left || px >= right || py < top || py >= bottom) return;
        u8* p = pixels + (static_cast<u64>(py) * width + static_cast<u64>(px)) * 3;
        p[0] = blue, p[1] = green, p[2] = red;
    };
    i64 penX = x;
    for (u32 at = 0; at < bytes;) {
        u32 cp;
        at += PlatFontNextChar(text + at, bytes - at, &cp);
        if (!HasWidth(cp)) continue;
        if (penX >= right) break;
        const u8* glyph = GlyphOf(cp);
        if (penX + static_cast<i64>(advance) > left) {
            for (u32 ty = 0; ty < h; ++ty) {
                const u32 row = ty * CELL_ROWS / h;
                if (row >= 7) continue;
                const u32 plainAdvance = advance - (font->bold ? 1 : 0);
                for (u32 tx = 0; tx < plainAdvance; ++tx) {
                    const u32 col = tx * CELL_COLUMNS / plainAdvance;
                    if (col >= 5 || !(glyph[col] & (1u << row))) continue;
                    plot(penX + tx, static_cast<i64>(y) + ty);
                    if (font->bold) plot(penX + tx + 1, static_cast<i64>(y) + ty);
                }
            }
        }
        if (font->underline) {
            // One row (thicker for large sizes) just below the glyphs.
            const u32 thick = std::max<u32>(1, h / 12);
            const u32 row0 = std::min(h - 1, 7 * h / CELL_ROWS);
            for (u32 t = 0; t < thick && row0 + t < h; ++t)
                for (u32 tx = 0; tx < advance; ++tx) plot(penX + tx, static_cast<i64>(y) + row0 + t);
        }
        penX += advance;
    }
}
