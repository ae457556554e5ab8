// Font range files of the font set the kit's languages use: DejaVu Sans (bold for the bold slots)
// rasterised through FreeType into each font's cell, one glyph record per code of the range.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>
#include <set>

#include "Base/rtl/File.h"
#include "Text/ConstFont.h"
#include "Tools/ContentKit/KitFntWriter.h"
#include "Tools/ContentKit/KitFonts.h"
#include "Tools/ContentKit/KitParts.h"
#include "Ui/UiFileIds.h"

namespace {

constexpr u32 KIT_FONT_SET = 0;  // the set of languages 0 and 2 (the sets of other scripts fall back to it)
constexpr const char* KIT_DEJAVU_DIR = "/usr/share/fonts/truetype/dejavu/";

// A glyph of no ink: one empty pixel.
std::vector<u8> EmptyRecord() {
    return fnt_writer::Record(0, 1, 1, 0, {0});
}

class Rasteriser {
public:
    ~Rasteriser() {
        for (FT_Face f : m_faces)
            if (f) FT_Done_Face(f);
        if (m_lib) FT_Done_FreeType(m_lib);
    }
    bool Open(std::string* error) {
        if (FT_Init_FreeType(&m_lib)) return Fail(error, "FreeType cannot start");
        const char* files[2] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"};
        for (u32 i = 0; i < 2; ++i) {
            const std::string path = std::string(KIT_DEJAVU_DIR) + files[i];
            if (!std::filesystem::exists(path))
                return Fail(error, "the DejaVu font " + path + " is missing (fonts-dejavu-core, see scripts/setup.sh)");
            if (FT_New_Face(m_lib, path.c_str(), 0, &m_faces[i])) return Fail(error, "FreeType cannot read " + path);
        }
        return true;
    }
    // The records of codes first..end-1 for a cell of the given size.
    std::vector<u8> Range(u32 first, u32 end, u32 cellWidth, u32 cellHeight, bool bold) {
        FT_Face face = m_faces[bold ? 1 : 0];
        const u32 pixels = std::max(4u, cellHeight * 3 / 4);
        FT_Set_Pixel_Sizes(face, 0, pixels);
        const int baseline = int(cellHeight) - int(cellHeight + 3) / 5;
        std::vector<u8> out;
        for (u32 code = first; code < end; ++code) {
            const std::vector<u8> r = Glyph(face, code, cellWidth, cellHeight, baseline);
            out.insert(out.end(), r.begin(), r.end());
        }
        return out;
    }

private:
    static bool Fail(std::string* error, const std::string& why) {
        *error = why;
        return false;
    }
    static std::vector<u8> Glyph(FT_Face face, u32 code, u32 cw, u32 ch, int baseline) {
        if (code == 32 || !FT_Get_Char_Index(face, code) || FT_Load_Char(face, code, FT_LOAD_RENDER))
            return EmptyRecord();
        const FT_Bitmap& bm = face->glyph->bitmap;
        // Coverage in the cell, quantized as the record holds it; what falls outside is cut.
        std::vector<u8> cell(size_t(cw) * ch, 0);
        const int top = baseline - face->glyph->bitmap_top;
        const int left = std::max(0, int(face->glyph->bitmap_left));
        for (unsigned r = 0; r < bm.rows; ++r)
            for (unsigned c = 0; c < bm.width; ++c) {
                const int y = top + int(r), x = left + int(c);
                if (y < 0 || y >= int(ch) || x >= int(cw)) continue;
                const u8 v = bm.buffer[r * bm.pitch + c];
                cell[size_t(y) * cw + x] = fnt_writer::COVERAGE[fnt_writer::Quantize(v)];
            }
        int y0 = int(ch), y1 = -1, x1 = -1;
        for (int y = 0; y < int(ch); ++y)
            for (int x = 0; x < int(cw); ++x)
                if (cell[size_t(y) * cw + x]) y0 = std::min(y0, y), y1 = std::max(y1, y), x1 = std::max(x1, x);
        if (y1 < 0) return EmptyRecord();
        // The glyph box starts at the cell's left edge: its left bearing stays part of the glyph.
        const int w = x1 + 1, h = y1 - y0 + 1;
        std::vector<u8> px(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = cell[size_t(y0 + y) * cw + x];
        return fnt_writer::Record(u32(y0), u32(w), u32(h), 1, px);
    }

    FT_Library m_lib = nullptr;
    FT_Face m_faces[2] = {nullptr, nullptr};
};

}  // namespace

std::vector<KitFontFile> KitFontFiles() {
    std::vector<KitFontFile> list;
    std::set<u32> seen;
    for (u32 i = 0; i < CONST_FONT_COUNT; ++i) {
        const ConstFont* f = ConstFontGet(i);
        if (f->fontSet != KIT_FONT_SET) continue;
        for (u32 k = 0; k < CONST_FONT_RANGES; ++k) {
            const u32 id = f->glyphFiles[k][0] ? FileNameToId(f->glyphFiles[k]) : 0;
            if (!id || !seen.insert(id).second) continue;
            const ConstFontRange& r = ConstFontGetRanges()[k];
            list.push_back({id, r.first, r.end, f->glyphWidth, f->glyphHeight, (f->flags & 1) != 0});
        }
    }
    // The score chart's time labels: "(" to ">" in cells of 7 x 7.
    if (seen.insert(UI_FILE_SCORE_CHART_FONT).second) list.push_back({UI_FILE_SCORE_CHART_FONT, 40, 63, 7, 7, false});
    return list;
}

bool KitAddFonts(KitContext& kit) {
    Rasteriser raster;
    if (!raster.Open(kit.error)) return false;
    for (const KitFontFile& f : KitFontFiles())
        kit.Add(f.id, raster.Range(f.first, f.end, f.cellWidth, f.cellHeight, f.bold));
    return true;
}
