// Fonts: ranges loaded on demand, glyph lookup, the metric pass, the pen and measuring, the shared
// glyph page cache and the per-frame upkeep.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrFontInternal.h"
#include "Engine/Gr/GrInternal.h"
#include "Engine/Gr/GrTexSheet.h"
#include "Engine/Img/ImgFmt.h"

namespace {

constexpr GrFontSize BUILTIN_CELL = {18, 21};
// Five minutes without a lookup.
constexpr u32 TRIM_MS = 300000;
constexpr u32 CACHE_SHEET_SIDE = 256;
constexpr u32 GR_PERF_FONT_SHEETS = 3;

constinit u32 s_serial = 0;
// Taken once per frame and used for the lastUse stamps, so lookups within a frame share one time.
constinit u32 s_frameTime = 0;
constinit u32 s_live = 0;
constinit u32 s_created = 0;
constinit std::vector<CIGrFont*>* s_fonts = nullptr;

std::vector<CIGrFont*>& Fonts() {
    if (!s_fonts) s_fonts = new std::vector<CIGrFont*>();
    return *s_fonts;
}

// The glyph page cache: made with the first font, gone with the last.
class GlyphCache final : public HandleObject {
public:
    ~GlyphCache() override {
        for (CIGrTextureSheet* s : sheets) s->Release();
    }
    std::vector<CIGrTextureSheet*> sheets;
};
constinit GlyphCache* s_cache = nullptr;

// Each font holds one reference, taken in its constructor and given back in its destructor.
GlyphCache* CacheRef() {
    if (!s_cache) s_cache = new GlyphCache;
    s_cache->AddRef();
    return s_cache;
}

void CacheRelease() {
    GlyphCache* cache = s_cache;
    // The last reference is about to go, so the global is cleared first and the next font makes a
    // new cache.
    if (cache->RefCount() == 1) s_cache = nullptr;
    cache->Release();
}

// end is exclusive, and a null range covers nothing, which lets callers pass an empty recent or
// previous slot.
bool Covers(const CIGrFontRange* r, u32 code) {
    return r && r->first <= code && code < r->end;
}

// Rounds up to a power of two, at most 0x10000, so that code & mask picks a bucket: 95 codes give
// 128 buckets and a mask of 127.
u32 MaskFor(u32 codes) {
    u32 size = 1;
    while (size < codes && size < 0x10000) size <<= 1;
    return size - 1;
}

// Indexes the records of a range's data from its first code; false when they do not end exactly
// at the data's end or a code reaches `end` (when end is not 0).
bool IndexRange(CIGrFontRange* r, u32 rangeIndex, u32 end, u32* outEnd) {
    const u8* data = r->data.data();
    const u32 size = static_cast<u32>(r->data.size());
    u32 code = r->first;
    u32 offset = 0;
    while (offset < size) {
        // The table stores codes in 16 bits, so one above 0xFFFF fails the range even when end is
        // open.
        if ((end && code >= end) || code > 0xFFFF) return false;
        FntGlyphInfo info;
        const u32 bytes = FntRecordSize(data, size, offset, rangeIndex, &info);
        if (!bytes) return false;
        // Code 0 can't go in the table, but its record still takes up a code and its bytes.
        if (code) r->table.Insert(code, info);
        offset += bytes;
        ++code;
    }
    if (outEnd) *outEnd = code;
    return true;
}

// The index is stored in each glyph for GrFontRangeOf. AppendRange adds at the end only, so
// earlier indexes stay valid.
u32 RangeIndex(const CIGrFont* f, const CIGrFontRange* r) {
    return static_cast<u32>(std::find(f->ranges.begin(), f->ranges.end(), r) - f->ranges.begin());
}

void Fail(CIGrFontRange* r) {
    LogPrintA(2, "Failed to load font range 0x%x - 0x%x", r->first, r->end);
    r->table.Clear();
    // Swapping with an empty vector gives the memory back, which clear() would not.
    std::vector<u8>().swap(r->data);
    // LoadRange refuses this state, so the file isn't tried again on each lookup.
    r->state = FNT_RANGE_FAILED;
}

bool LoadRange(CIGrFont* f, CIGrFontRange* r) {
    if (r->state == FNT_RANGE_FAILED) return false;
    u32 error = 0;
    HandleRecord* file = FileOpen(r->file.c_str(), FILE_READ, &error);
    if (!file) {
        Fail(r);
        return false;
    }
    u32 size = 0;
    const void* bytes = FileReadData(file, &size);
    // The bytes are copied because the file's buffer is freed next, while glyph offsets keep
    // pointing into data.
    r->data.assign(static_cast<const u8*>(bytes), static_cast<const u8*>(bytes) + size);
    FileFreeData(file, bytes);
    HandleClose(file);
    r->table.Clear();
    // Range files are outside data: a record that does not fit its range fails the range.
    if (!IndexRange(r, RangeIndex(f, r), r->end, nullptr)) {
        Fail(r);
        return false;
    }
    r->state = FNT_RANGE_LOADED;
    // The new glyphs have no profiles yet, and automatic levels depend on the data of the ranges,
    // so the metric pass must run again.
    f->metricsDirty = 1;
    return true;
}

// Loads the range if needed and stamps it as used. The result points into the range's table and is
// lost when the range is trimmed or fails.
const FntGlyphInfo* FindIn(CIGrFont* f, CIGrFontRange* r, u32 code) {
    if (r->state != FNT_RANGE_LOADED && r->state != FNT_RANGE_MEMORY) LoadRange(f, r);
    r->lastUse = s_frameTime;
    return r->table.Find(code);
}

// A to Z, a to z and U+00C0 to U+017F, which also takes in the multiplication and division signs.
// These codes get a band profile; the rest are spaced as boxes.
bool IsLetter(u32 code) {
    return (code >= 65 && code <= 90) || (code >= 97 && code <= 122) || (code >= 192 && code <= 383);
}

// Splits the cell's height into four bands and records, for each, the leftmost column and the
// width of the pixels at or above threshold. In a cell 21 high, row 5 falls in band 0 and row 6 in
// band 1.
void BandProfile(const CIGrFont* f, const CIGrFontRange& r, FntGlyphInfo* g, u32 threshold) {
    FntRle rle;
    rle.Init(r.data.data() + g->offset, r.data.data() + r.data.size());
    const u32 top = rle.top, width = rle.width, height = rle.height;
    const u64 cellH = std::max<u64>(f->cell.height, 1);
    u32 lo[4], hi[4];
    std::fill(lo, lo + 4, 0xFFFFFFFFu);
    std::fill(hi, hi + 4, 0u);
    for (u32 i = 0; i < height; ++i) {
        // Rows below the cell count in the last band.
        const u32 band = static_cast<u32>(std::min<u64>(3, (u64(top) + i) * 4 / cellH));
        for (u32 c = 0; c < width; ++c) {
            u8 v;
            if (!rle.NextPixel(&v)) break;
            if (v < threshold) continue;
            lo[band] = std::min(lo[band], c);
            hi[band] = std::max(hi[band], c);
        }
    }
    for (u32 b = 0; b < 4; ++b) {
        // An empty band keeps 0xFFFFFFFF as its left edge and has width 0, so readers must check
        // the width first.
        g->left[b] = lo[b];
        g->width[b] = lo[b] == 0xFFFFFFFFu ? 0 : hi[b] - lo[b] + 1;
    }
    g->hasProfile = 1;
}

void BoxProfile(const CIGrFontRange& r, FntGlyphInfo* g) {
    const FntSize size = FntGlyphSize(g, r.data.data(), static_cast<u32>(r.data.size()));
    for (u32 b = 0; b < 4; ++b) g->left[b] = 0, g->width[b] = size.width;
    // Left 0 and the full width in each band let the pen use such a glyph in its band code too,
    // while the flag still marks it as a box.
    g->hasProfile = 0;
}

CIGrFontRange* AppendRange(CIGrFont* f, u32 state, u32 first, u32 end) {
    auto* r = new CIGrFontRange;
    r->state = state;
    r->first = first;
    r->end = end;
    r->lastUse = s_frameTime;
    f->ranges.push_back(r);
    // Both are shortcuts for GrFontLookup, which then searches the list afresh.
    f->recent = f->previous = nullptr;
    return r;
}

void AddMemoryRange(CIGrFont* f, u32 first, const u8* data, u32 length) {
    // The end isn't known yet; IndexRange finds it by counting records, so it is called with an
    // open end.
    CIGrFontRange* r = AppendRange(f, FNT_RANGE_MEMORY, first, first);
    r->data.assign(data, data + length);
    u32 end = first;
    const bool indexed = IndexRange(r, static_cast<u32>(f->ranges.size() - 1), 0, &end);
    ASSERT(indexed);
    r->end = end;
    f->metricsDirty = 1;
}

HandleRecord* NewFont(u32 autoLevels, GrFontSize size) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    auto* f = new CIGrFont;
    f->cell = size;
    if (autoLevels) {
        // With all bits set, GrFontUpdateMetrics derives the levels, the spacing and the space
        // advance.
        f->desc.flags = 0xFFFFFFFF;
    } else {
        // Only spacing and space advance are derived here. Levels 0, 255, 255, 255 give alpha in
        // proportion to coverage and leave the text colour unchanged across the table.
        f->desc.flags = 0x30;
        f->desc.levels[0] = 0;
        f->desc.levels[1] = f->desc.levels[2] = f->desc.levels[3] = 255;
    }
    return HandleCreate(f, "HGrFont", GR_FONT_HANDLE_KEY);
}

}  // namespace

// ---- Font objects -----------------------------------------------------------------------------------

CIGrFont::CIGrFont() : serial(++s_serial) {
    CacheRef();
    Fonts().push_back(this);
    ++s_live;
    ++s_created;
}

CIGrFont::~CIGrFont() {
    // Drops the colour tables of all fonts, not just this one's, so pointers from FntColorGet
    // don't outlive any font's destruction. Later calls rebuild what they need.
    FntColorAgeTables(1);
    CacheRelease();
    auto& fonts = Fonts();
    fonts.erase(std::find(fonts.begin(), fonts.end(), this));
    for (CIGrFontRange* r : ranges) delete r;
    --s_live;
}

CIGrFont* GrFontFromHandle(HandleRecord* font) {
    auto* f = HandleGet<CIGrFont>(font, GR_FONT_HANDLE_KEY);
    ASSERT_MSG(f, "GrFont: no font");
    return f;
}

HandleRecord* GrFontCreate(u32 autoLevels, GrFontSize size) {
    return NewFont(autoLevels, size);
}

HandleRecord* GrFontCreateBuiltin() {
    HandleRecord* h = NewFont(0, BUILTIN_CELL);
    CIGrFont* f = GrFontFromHandle(h);
    f->builtin = true;
    AddMemoryRange(f, 33, GR_FONT_BUILTIN_DATA, GR_FONT_BUILTIN_SIZE);
    return h;
}

// Just records the range; the file is opened at the first lookup of a code inside it.
void GrFontAddRange(HandleRecord* font, u32 first, u32 end, const char16_t* fileName) {
    CIGrFont* f = GrFontFromHandle(font);
    ASSERT(fileName);
    CIGrFontRange* r = AppendRange(f, FNT_RANGE_NOT_LOADED, first, end);
    r->file = fileName;
    // The count is one more than the range holds, so 128 codes ask for 129 and get 256 buckets.
    r->table.mask = MaskFor(end > first ? end - first + 1 : 1);
}

GrFontSize GrFontGetSize(HandleRecord* font) {
    return GrFontFromHandle(font)->cell;
}

// Null means a space or a code without a glyph. A lookup may load a range and set metricsDirty, so
// callers have to check the flag before using profiles.
const FntGlyphInfo* GrFontLookup(CIGrFont* f, u32 code) {
    if (code == 32) return nullptr;
    if (Covers(f->recent, code)) return FindIn(f, f->recent, code);
    if (Covers(f->previous, code)) {
        // Swapping keeps both ranges at hand for text that alternates between two of them.
        std::swap(f->recent, f->previous);
        return FindIn(f, f->recent, code);
    }
    // The first range covering the code decides: if it lacks the glyph, later ranges aren't
    // searched.
    for (CIGrFontRange* r : f->ranges) {
        if (!Covers(r, code)) continue;
        f->previous = f->recent;
        f->recent = r;
        return FindIn(f, r, code);
    }
    return nullptr;
}

const CIGrFontRange& GrFontRangeOf(const CIGrFont* font, const FntGlyphInfo* glyph) {
    ASSERT(glyph->range < font->ranges.size());
    return *font->ranges[glyph->range];
}

// Settles the levels first, then the threshold, and then the profiles, which are measured with
// that threshold. Bits 0 to 3 of flags select which levels are derived, bits 4 and 5 the spacing
// and the space advance.
void GrFontUpdateMetrics(CIGrFont* f) {
    ASSERT(f->metricsDirty);
    f->metricsDirty = 0;
    FntDescriptor& d = f->desc;
    u8* l = d.levels;
    if (d.flags & 0xF) {
        // Starting values for a minimum over the ranges; levels 1 and 3 start at 0 because they
        // take a maximum.
        if (d.flags & 0x4) l[2] = 255;
        if (d.flags & 0x2) l[1] = 0;
        if (d.flags & 0x8) l[3] = 0;
        FntHist hist;
        for (const CIGrFontRange* r : f->ranges) {
            hist.Build(r->data.data(), r->data.data() + r->data.size());
            // The most frequent coverage between the median and 254. Empty and full pixels are
            // left out, as they would swamp the partial ones.
            if (d.flags & 0x4) l[2] = static_cast<u8>(std::min<u32>(l[2], hist.Peak(hist.Percentile(1, 254, 50), 254)));
            const u32 lo = l[2] > 1 ? l[2] - 1u : l[2];
            const u32 hi = l[2] < 255 ? l[2] + 1u : l[2];
            if (d.flags & 0x1) l[0] = 0;
            if (d.flags & 0x2) l[1] = static_cast<u8>(std::max<u32>(l[1], hist.Percentile(1, std::max(lo, 1u), 90)));
            if (d.flags & 0x8) l[3] = static_cast<u8>(std::max<u32>(l[3], hist.Percentile(hi, 255, 95)));
        }
    }
    // The midpoint of the alpha ramp: levels 0 and 255 give 127.
    d.threshold = static_cast<u8>((l[0] + l[1]) / 2);
    l[1] = std::max(l[1], l[0]);
    l[3] = std::max(l[3], l[2]);
    // Each record is measured again, since a new threshold can move the edges of glyphs profiled
    // earlier.
    for (CIGrFontRange* r : f->ranges) {
        u32 code = 0;
        for (FntHashRecord* rec = r->table.Next(nullptr, &code); rec; rec = r->table.Next(rec, &code)) {
            if (IsLetter(code))
                BandProfile(f, *r, &rec->info, d.threshold);
            else
                BoxProfile(*r, &rec->info);
        }
    }
    // Both round up: a cell 21 high gives a spacing of 1 and a space advance of 6.
    if (d.flags & 0x10) d.spacing = (f->cell.height + 23) / 24;
    if (d.flags & 0x20) d.spaceAdvance = (f->cell.height + 3) / 4;
}

// ---- Pen and measuring ------------------------------------------------------------------------------

u32 FntPen::Place(const FntGlyphInfo& g, u32 spacing, bool force) {
    // r holds the right edge reached so far in each band. A box glyph simply starts past the edge;
    // force sends it through the band comparison instead.
    if (!g.hasProfile && !force) {
        x = std::max(x, r[0]) + spacing;
        return x;
    }
    u32 big = 0;
    for (u32 b = 0; b < 4; ++b) {
        if (!g.width[b]) continue;
        const u32 e = g.left[b] > r[b] ? r[b] : r[b] - g.left[b];
        // The band that needs the most room decides. An edge at 20 and a left inset of 3 ask for x
        // = 17.
        x = std::max(x, e);
        big = std::max(big, g.left[b] + g.width[b]);
    }
    x += spacing;
    for (u32 b = 0; b < 4; ++b)
        if (r[b] >= big / 3) x = std::max(x, r[b] - big / 3);
    return x;
}

// Call after Place. Moves the band edges past the glyph, each by at least spacing, and returns the
// furthest one.
u32 FntPen::Advance(const FntGlyphInfo& g, u32 spacing) {
    x += spacing;
    if (g.hasProfile) {
        u32 most = x;
        for (u32 b = 0; b < 4; ++b) {
            r[b] = std::max(x + (g.width[b] ? g.left[b] + g.width[b] : 0), r[b] + spacing);
            most = std::max(most, r[b]);
        }
        return most;
    }
    const u32 edge = std::max(x + g.width[0], r[0] + spacing);
    std::fill(r, r + 4, edge);
    return edge;
}

u32 FntPen::Space(u32 advance) {
    x = std::max({x, r[0], r[1], r[2], r[3]}) + advance;
    // Levelling the edges stops the next glyph from tucking in across the space. The return value
    // is where the space begins: edges up to 30 and an advance of 6 leave x at 36 and return 30.
    std::fill(r, r + 4, x);
    return x - advance;
}

void FntSpacing(const CIGrFont* font, u32 flags, u32* s, u32* s0) {
    *s = font->desc.spacing;
    *s0 = 0;
    // Bold widens strokes by one pixel, so both kinds of glyph get one more.
    if (flags & FNT_BOLD) *s += 1, *s0 = 1;
}

u32 FntMeasure(CIGrFont* f, const char16_t* text, const char16_t* end, u64 maxPixels, u32 flags, u32* outCount) {
    u32 count = 0;
    if (f->metricsDirty) GrFontUpdateMetrics(f);
    u32 s, s0;
    FntSpacing(f, flags, &s, &s0);
    FntPen pen;
    bool last = true;
    u32 w = 0;
    bool underscore = false;
    // A null end never matches p, so the text then runs to its terminator.
    for (const char16_t* p = text; p != end && *p; ++p) {
        // A single underscore is counted but takes no width; the second of a pair is measured as a
        // normal character.
        if ((flags & FNT_UNDERSCORE) && *p == u'_' && !underscore) {
            underscore = true;
            ++count;
            continue;
        }
        underscore = false;
        const FntGlyphInfo* g = GrFontLookup(f, *p);
        // The lookup may have just loaded a range, whose glyphs have no profiles until the metric
        // pass has run.
        if (f->metricsDirty) GrFontUpdateMetrics(f), g = GrFontLookup(f, *p);
        u32 next;
        bool hp;
        if (g) {
            hp = g->hasProfile != 0;
            // Extra space goes in before a profiled glyph that follows a box glyph. Passing last
            // as force makes a box glyph use the band edges at the start or after a profiled glyph
            // or a space.
            pen.Place(*g, hp && !last ? s : 0, last);
            next = pen.Advance(*g, hp ? s : s0);
        } else {
            next = pen.Space(f->desc.spaceAdvance) + f->desc.spaceAdvance;
            hp = true;
        }
        // The character that would pass the limit is left out of both count and width.
        if (next > maxPixels) break;
        w = next;
        ++count;
        last = hp;
    }
    if (outCount) *outCount = count;
    return w;
}

void GrFontMeasureText(HandleRecord* font, const char16_t* text, i32 length, float maxWidth, float textSize,
                       u32 flags, u32* outCount, float* outWidth) {
    CIGrFont* f = GrFontFromHandle(font);
    ASSERT(text);
    ASSERT(textSize > 0);
    ASSERT(outCount || outWidth);
    const double h = f->cell.height;
    // Converts the width to cell pixels, rounded to nearest: height 21, width 100 and text size
    // 10.5 give 200.5, cut to 200.
    const double limit = (h * maxWidth + textSize / 2.0) / textSize;
    u64 maxPixels = UINT64_MAX;
    // Limits of 2^32 or more stay unlimited, which keeps the cast in range. The negated test sends
    // a NaN to the second branch, where it becomes 0.
    if (!(limit >= 4294967296.0)) maxPixels = limit > 0 ? static_cast<u64>(limit) : 0;
    const char16_t* end = length < 0 ? nullptr : text + length;
    const u32 pixels = FntMeasure(f, text, end, maxPixels, flags, outCount);
    if (outWidth) *outWidth = h > 0 ? static_cast<float>(textSize * static_cast<double>(pixels) / h) : 0;
}

// ---- Upkeep -----------------------------------------------------------------------------------------

void GrFontFrameUpdate() {
    GrLeastTrace("GrFontFrameUpdate", 0);
    if (s_cache) GrPerfAdd(GR_PERF_FONT_SHEETS, static_cast<u32>(s_cache->sheets.size()));
    s_frameTime = TimeGetMs();
}

// Frees file ranges that have been idle too long; FindIn loads them again on demand. Ranges added
// from memory have no file to return from and are kept. Glyph pointers into a trimmed range become
// invalid.
void GrFontTrimRanges() {
    for (CIGrFont* f : Fonts()) {
        for (CIGrFontRange* r : f->ranges) {
            // The unsigned difference stays right when the millisecond clock wraps.
            if (r->state != FNT_RANGE_LOADED || s_frameTime - r->lastUse <= TRIM_MS) continue;
            r->table.Clear();
            std::vector<u8>().swap(r->data);
            r->state = FNT_RANGE_UNLOADED;
        }
    }
}

// Tries the sheets in order and opens a new one when none takes the image. At least one font must
// be alive, since the fonts keep the cache in existence.
CIGrTexture* GrFontCacheAddImage(const u32 size[2], void* const* levels, u32 format, const u32 imageSize[2],
                                 u32 levelCount, u32 outRect[4]) {
    ASSERT(s_cache);
    for (CIGrTextureSheet* s : s_cache->sheets)
        if (CIGrTexture* t = s->AddImage(size[0], size[1], levels, format, imageSize, levelCount, outRect)) return t;
    auto* sheet = new CIGrTextureSheet(CACHE_SHEET_SIDE, CACHE_SHEET_SIDE, IMG_FMT_ARGB_4444, GR_TEX_ONE_LEVEL);
    // This reference belongs to the cache and is released in its destructor.
    sheet->AddRef();
    s_cache->sheets.push_back(sheet);
    return sheet->AddImage(size[0], size[1], levels, format, imageSize, levelCount, outRect);
}

CIGrTextureSheet* GrFontCacheSheetForTest(u32 index) {
    return s_cache && index < s_cache->sheets.size() ? s_cache->sheets[index] : nullptr;
}

u32 GrFontCacheSheetCountForTest() {
    return s_cache ? static_cast<u32>(s_cache->sheets.size()) : 0;
}

// ---- Tests ------------------------------------------------------------------------------------------

GrFontSeen GrFontGetForTest(HandleRecord* font) {
    const CIGrFont* f = GrFontFromHandle(font);
    GrFontSeen seen{f->builtin, f->cell, {}, f->RefCount(), {}, f->desc.spacing, f->desc.spaceAdvance};
    std::memcpy(seen.levels, f->desc.levels, 4);
    for (const CIGrFontRange* r : f->ranges) seen.ranges.push_back({r->first, r->end, r->file, r->state});
    return seen;
}

u32 GrFontLiveCountForTest() {
    return s_live;
}

u32 GrFontCreatedCountForTest() {
    return s_created;
}

// Lets a test move past TRIM_MS without waiting; the next GrFontFrameUpdate overwrites the value.
void GrFontSetFrameTimeForTest(u32 ms) {
    s_frameTime = ms;
}
