// Text: building text models against rasterising the same strings with FreeType, glyph decoding
// against filling the same coverage buffer, a colour table build against a cache hit, and sheet
// rectangle packing against stb_rect_pack. CI's smoke run builds 100 models and packs 2,000
// rectangles (several sheets' worth).
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Engine/Gr/GrFontInternal.h"
#include "Engine/Gr/GrTexSheet.h"
#include "Engine/Img/ImgFmt.h"
#include "bench/BenchSmoke.h"

namespace {

// Measures font and sheet work in pairs that do a like amount of work per counted item, so their
// rates can be compared directly. The text pair handles the same string, the glyph pair touches a
// buffer of the same size, the colour pair differs in whether the colour changes between calls,
// and the packing pair takes one seeded list of sizes. Fonts, glyph records and size lists are
// prepared before the timed loops.
const u32 MODELS = bench::SmokeOr(100u, 10000u);
const u32 RECTS = bench::SmokeOr(2000u, 100000u);
constexpr u32 PIXELS = 21;  // the built-in font's cell height
// Both arrays must hold the same 40 characters. The model build is passed the length 40 as a
// literal, while the FreeType loop runs to the terminating zero, so a new text means changing that
// number too.
const char16_t TEXT16[] = u"The quick brown fox jumps over 13 dogs!!";
const char TEXT8[] = "The quick brown fox jumps over 13 dogs!!";

// Each model is closed as soon as it is built, inside the timed loop, so the result includes the
// release and models do not pile up.
void BM_TextModels(benchmark::State& state) {
    HandleRecord* font = GrFontCreateBuiltin();
    const float pos[3] = {0, 0, 0}, clip[4] = {-1e6f, -1e6f, 1e6f, 1e6f};
    for (auto _ : state)
        for (u32 i = 0; i < MODELS; ++i) HandleClose(GrFontBuildModel(font, TEXT16, 40, 21, pos, clip, 0xFFFFFFFF, 0));
    HandleClose(font);
    state.SetItemsProcessed(state.iterations() * MODELS);
}
BENCHMARK(BM_TextModels)->Unit(benchmark::kMillisecond);

void BM_FreeTypeRenderSameStrings(benchmark::State& state) {
    FT_Library lib;
    FT_Face face;
    // FreeType returns zero on success, so the face is opened only once the library is up. Leaving
    // early on failure keeps the code below from using a face that was never set.
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face)) {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, PIXELS);
    std::vector<u8> line(512 * PIXELS);
    for (auto _ : state)
        for (u32 i = 0; i < MODELS; ++i) {
            std::memset(line.data(), 0, line.size());
            int x = 0;
            for (const char* p = TEXT8; *p; ++p) {
                FT_Load_Char(face, FT_ULong(*p), FT_LOAD_RENDER);
                const FT_Bitmap& b = face->glyph->bitmap;
                // Rows stop at 21 and columns at 512, so the last byte written is at most 20 * 512
                // + 511 = 10751, the end of the line buffer. Glyphs all start at row 0 without
                // baseline alignment, because only the cost matters here.
                for (unsigned r = 0; r < b.rows && r < PIXELS; ++r)
                    for (unsigned c = 0; c < b.width && x + c < 512; ++c) line[r * 512 + x + c] |= b.buffer[r * b.pitch + c];
                // The advance is in 1/64 pixel: 832 >> 6 moves 13 pixels.
                x += int(face->glyph->advance.x >> 6);
            }
            benchmark::DoNotOptimize(line.data());
        }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    state.SetItemsProcessed(state.iterations() * MODELS);
}
BENCHMARK(BM_FreeTypeRenderSameStrings)->Unit(benchmark::kMillisecond);

// Every built-in glyph into an 18 x 21 buffer.
void BM_GlyphDecode(benchmark::State& state) {
    std::vector<FntGlyphInfo> glyphs;
    for (u32 off = 0; off < GR_FONT_BUILTIN_SIZE;) {
        FntGlyphInfo g;
        // Records lie back to back, so each one's size leads to the next. The walk ends when the
        // sizes reach the end of the data, which needs every size to be above zero.
        off += FntRecordSize(GR_FONT_BUILTIN_DATA, GR_FONT_BUILTIN_SIZE, off, 0, &g);
        glyphs.push_back(g);
    }
    u8 buffer[18 * 21];
    const u32 clip[4] = {0, 0, 18, 21};
    for (auto _ : state)
        for (const FntGlyphInfo& g : glyphs) {
            // The clear is timed with the decode. The memset benchmark below shows how much of the
            // time it accounts for.
            std::memset(buffer, 0, sizeof buffer);
            DrawGlyph(&g, GR_FONT_BUILTIN_DATA, GR_FONT_BUILTIN_SIZE, buffer, 18, clip);
            benchmark::DoNotOptimize(buffer);
        }
    state.SetItemsProcessed(state.iterations() * glyphs.size());
}
BENCHMARK(BM_GlyphDecode);

void BM_GlyphMemsetSameBuffer(benchmark::State& state) {
    u8 buffer[18 * 21];
    for (auto _ : state)
        for (u32 i = 0; i < 94; ++i) {
            std::memset(buffer, int(i), sizeof buffer);
            benchmark::DoNotOptimize(buffer);
        }
    state.SetItemsProcessed(state.iterations() * 94);
}
BENCHMARK(BM_GlyphMemsetSameBuffer);

void BM_ColorTableBuild(benchmark::State& state) {
    u8 color[4] = {10, 20, 30, 255};
    for (auto _ : state) {
        // Each call asks for a different colour from the one before, so the previous table cannot
        // answer it. The byte wraps after 255 and colours come round again every 256 iterations.
        // The ageing call in the loop is timed too.
        ++color[0];
        benchmark::DoNotOptimize(FntColorGet(IMG_FMT_ARGB_4444, color, 0, 120, 200, 255));
        FntColorAgeTables(1);
    }
}
BENCHMARK(BM_ColorTableBuild);

void BM_ColorTableHit(benchmark::State& state) {
    const u8 color[4] = {10, 20, 30, 255};
    // The colour never changes, so at most the first call builds a table and the rest find it.
    // Ageing waits until after the loop so that it cannot disturb the hits.
    for (auto _ : state) benchmark::DoNotOptimize(FntColorGet(IMG_FMT_ARGB_4444, color, 0, 120, 200, 255));
    FntColorAgeTables(1);
}
BENCHMARK(BM_ColorTableHit);

// Widths run from 4 to 31 and heights from 4 to 15, about 166 pixels on average. The fixed seed
// gives both packers the same list.
std::vector<std::pair<u32, u32>> Sizes() {
    std::mt19937 rng(7);
    std::vector<std::pair<u32, u32>> sizes(RECTS);
    for (auto& s : sizes) s = {4 + rng() % 28, 4 + rng() % 12};
    return sizes;
}

// Each rectangle packed into a 256 x 256 sheet; a full sheet is emptied and packing goes on.
void BM_SheetAllocateRelease(benchmark::State& state) {
    const auto sizes = Sizes();
    std::vector<CIGrRectangleSheet::Node*> held;
    for (auto _ : state) {
        auto sheet = std::make_unique<CIGrRectangleSheet>(256, 256);
        for (const auto& [w, h] : sizes) {
            CIGrRectangleSheet::Node* n = sheet->Allocate(w, h);
            // A null node means the sheet has no room. The largest rectangle is 31 x 15, so the
            // second attempt on the emptied sheet is expected to succeed, and its result is stored
            // unchecked.
            if (!n) {
                for (auto* k : held) sheet->Release(k);
                held.clear();
                n = sheet->Allocate(w, h);
            }
            held.push_back(n);
        }
        // Nodes go back before the sheet is destroyed at the end of the iteration, and the list is
        // cleared so that none is carried into the next sheet.
        for (auto* k : held) sheet->Release(k);
        held.clear();
    }
    state.SetItemsProcessed(state.iterations() * RECTS);
}
BENCHMARK(BM_SheetAllocateRelease)->Unit(benchmark::kMillisecond);

// The same rectangles in batches that fill a sheet, packed by stb_rect_pack (which cannot release).
void BM_StbRectPackSameRects(benchmark::State& state) {
    const auto sizes = Sizes();
    // One node per pixel of sheet width, which lets the packer work without rounding widths up.
    std::vector<stbrp_node> nodes(256);
    std::vector<stbrp_rect> batch;
    for (auto _ : state) {
        stbrp_context ctx;
        stbrp_init_target(&ctx, 256, 256, nodes.data(), int(nodes.size()));
        u32 area = 0;
        for (const auto& [w, h] : sizes) {
            // A batch closes before its area would pass half the sheet, 32,768 pixels, which
            // leaves space for packing waste. At 32,700, a 31 x 15 rectangle would make 33,165, so
            // it starts the next batch.
            if (area + w * h > 256 * 256 / 2) {
                stbrp_pack_rects(&ctx, batch.data(), int(batch.size()));
                stbrp_init_target(&ctx, 256, 256, nodes.data(), int(nodes.size()));
                batch.clear();
                area = 0;
            }
            batch.push_back({0, int(w), int(h), 0, 0, 0});
            area += w * h;
        }
        // Packs the last, partly filled batch, which the area test in the loop never reaches.
        stbrp_pack_rects(&ctx, batch.data(), int(batch.size()));
        batch.clear();
    }
    state.SetItemsProcessed(state.iterations() * RECTS);
}
BENCHMARK(BM_StbRectPackSameRects)->Unit(benchmark::kMillisecond);

}  // namespace
